#include "P2PSDK/HttpQuery.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/UdpSend.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

namespace Vantor {
namespace Qel {

using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::Socket;

namespace {
const int kFirstWaitMs = 200;
const int kWaitStepMs = 100;

// The given socket, or a fresh connected datagram socket for this exchange.
TSharedPtr<Socket> exchangeSocket(const TSharedPtr<Socket>& sock)
{
    if (sock)
        return sock;
    TSharedPtr<Socket> fresh(new Socket(true));
    fresh->setConnected(true);
    return fresh;
}

// The exchange whose answer is awaited on a socket that other exchanges use too: there an
// earlier exchange's late answer (a resent request answered twice, say) may come first.
struct Exchange {
    int32_t cseq;
};

// From the server the request went to, and an answer echoing the exchange's CSeq.
bool answersExchange(const Exchange& x, const Address& to, const Address& from, const char* buf, int n)
{
    if (!from.sameEndpoint(to))
        return false;
    P2PServerMessage m;
    return parseMessage(m, buf, n) > 0 && m.kind == P2P_MSG_RESPONSE && m.cseq == x.cseq;
}

// Waits up to waitMs for the answer; with an exchange given, other datagrams are dropped
// and the rest of the wait goes on. The bytes received, or a result at or below 0.
int waitForAnswer(Socket& s, const Address& to, char* buf, int size, int waitMs, const Exchange* x)
{
    if (!x) {
        const int n = s.recv(buf, size - 1, waitMs);
        if (n > 0)
            buf[n] = '\0';
        return n;
    }
    if (!s.isConnected())
        return -1;
    // Real time: the library clock may stand still.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        Address from;
        const int n = s.recvFrom(buf, size - 1, from, left > 0 ? static_cast<int>(left) : 0);
        if (n <= 0)
            return n;
        buf[n] = '\0';
        if (answersExchange(*x, to, from, buf, n))
            return n;
        QEL_LOG_DEBUG("datagram of %d bytes from [%s:%d] is not the answer of Request[%d], dropped\n", n, from.getIP(),
                      from.getPort(), x->cseq);
        // Bounded by the wait, also while a sender keeps the socket full.
        if (left <= 0)
            return 0;
    }
}

// One send and one wait; the bytes received, or the last result at or below 0.
int sendThenWait(Socket& s, const char* data, int len, const Address& to, char* buf, int size, int waitMs, bool& sent,
                 const Exchange* x)
{
    sent = sendDatagram(s, data, len, to) > 0;
    if (!sent)
        return -1;
    return waitForAnswer(s, to, buf, size, waitMs, x);
}

bool argumentsUsable(const char* data, int len, char* buf, int size)
{
    return data && len > 0 && buf && size > 1;
}

int resendUntilAnswered(TSharedPtr<Socket> sock, const char* data, int len, const char* ip, int port, char* buf,
                        int size, int timeoutMs, const Exchange* x)
{
    if (timeoutMs <= 0 || !argumentsUsable(data, len, buf, size))
        return -1;
    Address to;
    if (!makePeerAddress(ip, port, to))
        return -1;
    TSharedPtr<Socket> s = exchangeSocket(sock);
    int elapsed = 0;
    int wait = kFirstWaitMs;
    int result = -1;
    do {
        bool sent = false;
        result = sendThenWait(*s, data, len, to, buf, size, wait, sent, x);
        if (!sent || result > 0)
            break;
        wait += kWaitStepMs;
        elapsed += wait;
    } while (elapsed < timeoutMs);
    return result;
}

int sendOnceThenWait(TSharedPtr<Socket> sock, const char* data, int len, const char* ip, int port, char* buf, int size,
                     int waitMs, const Exchange* x)
{
    if (!argumentsUsable(data, len, buf, size))
        return -1;
    Address to;
    if (!makePeerAddress(ip, port, to))
        return -1;
    TSharedPtr<Socket> s = exchangeSocket(sock);
    bool sent = false;
    return sendThenWait(*s, data, len, to, buf, size, waitMs, sent, x);
}
} // namespace

int sendAndReceive(TSharedPtr<Socket> sock, const char* data, int len, const char* ip, int port, char* buf, int size,
                   int timeoutMs)
{
    return resendUntilAnswered(sock, data, len, ip, port, buf, size, timeoutMs, nullptr);
}

int sendOnceAndReceive(TSharedPtr<Socket> sock, const char* data, int len, const char* ip, int port, char* buf,
                       int size, int waitMs)
{
    return sendOnceThenWait(sock, data, len, ip, port, buf, size, waitMs, nullptr);
}

void fillResponse(const P2PServerMessage& m, P2PResponse& out, bool withBody)
{
    out.CSeq = m.cseq;
    out.status = m.status;
    out.reason = m.reason;
    if (withBody && m.contentLength > 0 && m.body)
        onXmlParse(std::string(m.body, static_cast<size_t>(m.contentLength)).c_str(), out.body);
}

bool serverTimeOffset(const P2PServerMessage& m, int& offsetSeconds)
{
    if (m.status != 401 || !m.date[0])
        return false;
    // A Date far off the calendar must not wrap the offset round.
    const int64_t offset = Infra::getCalendarSeconds() - parseIsoTime(m.date);
    offsetSeconds = static_cast<int>(offset > INT_MAX ? INT_MAX : offset < -INT_MAX ? -INT_MAX : offset);
    return true;
}

bool parseReceived(char* buf, int n, P2PServerMessage& m)
{
    if (n <= 0)
        return false;
    buf[n] = '\0';
    if (parseMessage(m, buf, n) > 0)
        return true;
    QEL_LOG_TRACE("unparsable answer of %d bytes dropped\n", n);
    return false;
}

bool HttpQuery(TSharedPtr<Socket> sock, P2PRequest& req, const char* ip, int port, P2PResponse& resp, int timeoutMs)
{
    const uint64_t start = Infra::getElapsedMs();
    // Never 0: on a shared socket that is the CSeq of answers to requests without one.
    do
        req.CSeq = makeRandomId();
    while (req.CSeq == 0);
    P2PServerMessage m;
    std::string bodyText;
    requestToMessage(req, m, bodyText, 0);
    if (ip)
        QEL_LOG_TRACE("Send Request[%d] to [%s:%d] %s\n", req.CSeq, ip, port, m.uri);
    else
        QEL_LOG_TRACE("Send Request[%d] %s\n", req.CSeq, m.uri);

    char out[kDatagramBufferSize];
    int n = packMessage(m, out, sizeof out);
    if (n <= 0)
        return false;
    char in[kDatagramBufferSize];
    // A fresh socket hears only this exchange; a shared one may hold an earlier one's answers.
    const Exchange exchange{req.CSeq};
    const Exchange* x = sock ? &exchange : nullptr;
    int got = resendUntilAnswered(sock, out, n, ip, port, in, sizeof in, timeoutMs, x);
    if (got <= 0)
        return false;
    P2PServerMessage answer;
    if (parseMessage(answer, in, got) <= 0)
        return false;

    if (answer.status == 401) {
        QEL_LOG_TRACE("Response 401 with ServerTime[%s]\n", answer.date);
        // Same Nonce and CSeq, Created from the server's clock. The retries end with the
        // query's time-out too, so a server that refuses once and then stays silent does
        // not hold the caller for the sum of all the growing waits.
        const uint64_t deadline = start + static_cast<uint64_t>(timeoutMs);
        for (int wait = kFirstWaitMs; answer.status == 401 && wait < timeoutMs; wait += kWaitStepMs) {
            // At the deadline itself no time is left to wait for an answer: a resend then
            // only went out again and again within that millisecond.
            const uint64_t now = Infra::getElapsedMs();
            if (now >= deadline)
                break;
            const int left = static_cast<int>(deadline - now);
            m.authenticate = 1;
            snprintf(m.created, sizeof m.created, "%s", answer.date);
            signUsernameToken(m, req.key.c_str());
            n = packMessage(m, out, sizeof out);
            if (n <= 0)
                return false;
            // A missing answer leaves the buffer and the earlier 401 as they were.
            got = sendOnceThenWait(sock, out, n, ip, port, in, sizeof in, wait < left ? wait : left, x);
            if (got > 0 && parseMessage(answer, in, got) <= 0)
                return false;
        }
    }

    QEL_LOG_TRACE("Send Request[%d] Return %d %s\n", req.CSeq, answer.status, answer.reason);
    fillResponse(answer, resp, true);
    return true;
}

} // namespace Qel
} // namespace Vantor
