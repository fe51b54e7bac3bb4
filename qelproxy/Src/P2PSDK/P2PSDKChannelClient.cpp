/*
 * Sends channel set-up requests and collects their answers over a socket shared with the caller.
 * packChannelRequest draws a CSeq, picks GET or POST, signs and packs the request, and sendRequest
 * sends it to the server without waiting. onRecv and recvResponse each read one datagram, parse
 * it, and append it under m_lock to a bounded queue that popResponse drains oldest first. m_offset
 * is updated from a server Date in onRecv and read by each later sendRequest to shift the signed
 * Created time.
 */
#include "P2PSDK/P2PSDKChannelClient.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "P2PSDK/HttpQuery.h"
#include "P2PSDK/UdpSend.h"

#include <string>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::Socket;

int packChannelRequest(const ServerInfo& to, P2PChannelRequest& req, bool authenticate, int offsetSeconds, char* buf,
                       int size)
{
    // A loop, because makeRandomId can return 0; the drawn value is written back into req so the
    // caller can match the answer.
    while (req.CSeq == 0)
        req.CSeq = makeRandomId();
    P2PRequest r;
    r.CSeq = req.CSeq;
    r.method = req.params.empty() ? P2P_MSG_GET : P2P_MSG_POST;
    // id "abc" with op "open" gives "/device/abc/open", and an empty id sends op as the whole
    // path.
    r.path = req.id.empty() ? req.op : "/device/" + req.id + "/" + req.op;
    r.authenticate = authenticate;
    r.user = to.name;
    r.key = to.key;
    r.body = req.params;
    P2PServerMessage m;
    std::string bodyText;
    requestToMessage(r, m, bodyText, offsetSeconds);
    return packMessage(m, buf, size);
}

CP2PSDKChannelClient::CP2PSDKChannelClient(TSharedPtr<Socket>& sock) : m_socket(sock) {}

bool CP2PSDKChannelClient::sendRequest(const ServerInfo& to, P2PChannelRequest& req, bool authenticate)
{
    char buf[kDatagramBufferSize];
    // The offset is read once, so a concurrent onRecv update affects only later requests.
    const int n = packChannelRequest(to, req, authenticate, m_offset.load(), buf, sizeof buf);
    Address peer;
    // A pack failure (-1), a missing socket or an unresolvable server address all return false
    // before anything is sent.
    if (n <= 0 || !m_socket || !makePeerAddress(to.ip.c_str(), static_cast<int>(to.port), peer))
        return false;
    return sendDatagram(*m_socket, buf, n, peer) >= 0;
}

void CP2PSDKChannelClient::queue(const P2PResponse& resp)
{
    CMutexGuard guard(m_lock);
    // At kMaxQueued (256) answers the oldest is dropped, so a flood keeps the newest.
    if (m_responses.size() >= kMaxQueued) {
        QEL_LOG_WARN("channel answer queue full, dropping answer[%d]\n", m_responses.front().CSeq);
        m_responses.pop_front();
    }
    m_responses.push_back(resp);
}

void CP2PSDKChannelClient::onRecv(const Address* onlyFrom)
{
    if (!m_socket)
        return;
    char buf[kDatagramBufferSize];
    Address from;
    P2PServerMessage m;
    if (!parseReceived(buf, m_socket->recvFrom(buf, sizeof buf - 1, from, 0), m))
        return;
    // Both the port and the ip text must match.
    if (onlyFrom && (from.getPort() != onlyFrom->getPort() || std::string(from.getIP()) != onlyFrom->getIP())) {
        QEL_LOG_DEBUG("answer[%d] from [%s:%d], not the server, dropped\n", static_cast<int>(m.cseq), from.getIP(),
                      static_cast<int>(from.getPort()));
        return;
    }
    // The offset before the answer shows in the queue.
    int offset = 0;
    if (serverTimeOffset(m, offset))
        m_offset.store(offset);
    P2PResponse resp;
    fillResponse(m, resp, true);
    queue(resp);
}

bool CP2PSDKChannelClient::recvResponse(Address& from)
{
    if (!m_socket)
        return false;
    char buf[kDatagramBufferSize];
    Address sender;
    P2PServerMessage m;
    if (!parseReceived(buf, m_socket->recvFrom(buf, sizeof buf - 1, sender, 0), m))
        return false;
    P2PResponse resp;
    fillResponse(m, resp, false);
    queue(resp);
    // from is written only when an answer was queued.
    from = sender;
    return true;
}

bool CP2PSDKChannelClient::popResponse(P2PResponse& out)
{
    CMutexGuard guard(m_lock);
    if (m_responses.empty())
        return false;
    // First in, first out.
    out = m_responses.front();
    m_responses.pop_front();
    return true;
}

} // namespace Qel
} // namespace Vantor
