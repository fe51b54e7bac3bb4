/*
 * Implements the P2P client: online checks and device information are blocking exchanges, each on
 * a fresh socket, while channel requests go out on the CUdpClient and their answers reach
 * INotify::onResponse through onPacket. onPacket and sendRequest share m_offset, which a 401
 * answer's Date sets and later requests are packed with. The object ends only through release: the
 * UDP client closes, and onClose reports event 0 and deletes it.
 */
#include "P2PSDK/P2PClient.h"

#include "Infra3/Log.h"
#include "P2PSDK/HttpQuery.h"
#include "P2PSDK/P2PSDKChannelClient.h"
#include "P2PSDK/UdpSend.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Vantor {
namespace Qel {

using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::Socket;

namespace {
P2PRequest signedGet(const ServerInfo& server, const std::string& path)
{
    P2PRequest req;
    req.method = P2P_MSG_GET;
    req.path = path;
    req.authenticate = true;
    req.user = server.name;
    req.key = server.key;
    return req;
}

// The body of a 200 answer into buf. Callers read buf as text without a length, so a
// shorter body gets a terminating NUL; one of exactly bufSize bytes fills it.
bool copyBody(const P2PServerMessage& answer, int bufSize, void* buf)
{
    // With bufSize 10, a 10-byte body fills buf with no NUL, a 4-byte body gets a NUL at index 4,
    // and an 11-byte body is refused with buf untouched.
    if (answer.contentLength > bufSize) {
        QEL_LOG_ERROR("Buffer Overflow\n");
        return false;
    }
    if (answer.contentLength > 0)
        memcpy(buf, answer.body, static_cast<size_t>(answer.contentLength));
    if (answer.contentLength < bufSize)
        static_cast<char*>(buf)[answer.contentLength] = '\0';
    return true;
}

bool parseInfoAnswer(const char* data, int len, P2PServerMessage& answer)
{
    // A failed or empty receive (0 or -1) fails before parsing; any status but 200, 401 included,
    // counts as no information.
    return len > 0 && parseMessage(answer, data, len) > 0 && answer.status == 200;
}
} // namespace

IP2PClient* createP2PClient(INotify* notify)
{
    // This is set before the null check, so the method words change even when no client is
    // created.
    setMethodPrefix(1);
    if (!notify)
        return nullptr;
    return new CP2PClientImpl(notify);
}

CP2PClientImpl::CP2PClientImpl(INotify* notify) : m_notify(notify), m_udp(new CUdpClient(this))
{
    m_udp->init();
}

CP2PClientImpl::~CP2PClientImpl() { delete m_udp; }

void CP2PClientImpl::release()
{
    // close ends in onClose, which deletes this object.
    m_udp->close();
}

void CP2PClientImpl::onClose()
{
    // The target hears event 0 while the object still exists; after delete this no member may be
    // touched.
    m_notify->onEvent(0);
    delete this;
}

bool CP2PClientImpl::isServerOnline(const ServerInfo& server, int timeoutMs)
{
    P2PRequest req = signedGet(server, "/probe/p2psrv");
    P2PResponse resp;
    // A server still answering 401 after the signed retries makes HttpQuery return true but counts
    // as offline here.
    if (!HttpQuery(TSharedPtr<Socket>(), req, server.ip.c_str(), static_cast<int>(server.port), resp, timeoutMs))
        return false;
    if (resp.status == 200) {
        QEL_LOG_TRACE("server<%s:%d> is online\n", server.ip.c_str(), static_cast<int>(server.port));
        return true;
    }
    QEL_LOG_TRACE("server<%s:%d> is offline\n", server.ip.c_str(), static_cast<int>(server.port));
    return false;
}

bool CP2PClientImpl::findUserServer(const ServerInfo& server, const char* id, int timeoutMs, std::string& host,
                                    int& port)
{
    if (!id)
        return false;
    P2PRequest req = signedGet(server, std::string("/online/p2psrv/") + id);
    P2PResponse resp;
    if (!HttpQuery(TSharedPtr<Socket>(), req, server.ip.c_str(), static_cast<int>(server.port), resp, timeoutMs))
        return false;
    const std::string us = resp.body["US"];
    if (us.empty())
        return false;
    QEL_LOG_TRACE("find device<%s> @ p2psrv us[%s]\n", id, us.c_str());
    const size_t colon = us.find(':');
    if (colon == std::string::npos)
        return false;
    host = colon == 0 ? server.ip : us.substr(0, colon);
    port = atoi(us.c_str() + colon + 1);
    return port > 0 && port <= 65535;
}

bool CP2PClientImpl::isDeviceOnline(const ServerInfo& server, const char* id, int timeoutMs)
{
    std::string host;
    int port = 0;
    if (!findUserServer(server, id, timeoutMs, host, port))
        return false;
    // The probe goes to the user server found above, signed with the first server's name and key;
    // each of the two exchanges may take up to timeoutMs.
    P2PRequest req = signedGet(server, std::string("/probe/device/") + id);
    P2PResponse resp;
    if (!HttpQuery(TSharedPtr<Socket>(), req, host.c_str(), port, resp, timeoutMs))
        return false;
    if (resp.status == 200) {
        QEL_LOG_TRACE("device<%s> is online\n", id);
        return true;
    }
    QEL_LOG_TRACE("device<%s> is offline\n", id);
    return false;
}

bool CP2PClientImpl::getFromServer(const ServerInfo& server, const char* id, int bufSize, void* buf, int timeoutMs)
{
    if (!buf) {
        QEL_LOG_ERROR("Invalid parameter\n");
        return false;
    }
    std::string host;
    int port = 0;
    if (!findUserServer(server, id, timeoutMs, host, port))
        return false;
    P2PRequest req = signedGet(server, std::string("/info/device/") + id);
    // Without HttpQuery nothing draws the CSeq, so it is drawn here.
    req.CSeq = makeRandomId();
    P2PServerMessage m;
    std::string bodyText;
    requestToMessage(req, m, bodyText, 0);
    char out[kDatagramBufferSize];
    const int n = packMessage(m, out, sizeof out);
    if (n <= 0)
        return false;
    // No 401 retry on this exchange.
    char in[kDatagramBufferSize];
    // The request is resent before each wait of 200, 300, ... ms, and the first datagram on the
    // fresh socket is taken.
    const int got = sendAndReceive(TSharedPtr<Socket>(), out, n, host.c_str(), port, in, sizeof in, timeoutMs);
    P2PServerMessage answer;
    if (!parseInfoAnswer(in, got, answer) || !copyBody(answer, bufSize, buf))
        return false;
    QEL_LOG_TRACE("Get From Server Success\n");
    return true;
}

bool CP2PClientImpl::getFromDevice(const char* id, int bufSize, void* buf, int timeoutMs)
{
    if (!buf || !id) {
        QEL_LOG_ERROR("Invalid parameter\n");
        return false;
    }
    // This is an unsigned request broadcast on the LAN. Only the first datagram to arrive is
    // parsed, so a non-200 answer from any peer ends the query with false.
    const std::string text = std::string("QXGET /info/device/") + id + " HTTP/1.1\r\n\r\n";
    TSharedPtr<Socket> sock(new Socket(true));
    Address any("0.0.0.0", 0);
    if (sock->bind(any) != 0)
        return false;
    sock->setOption(NATTraver::SOCKOPT_BROADCAST, 1);
    sock->setConnected(true);
    char in[kDatagramBufferSize];
    const int got = sendAndReceive(sock, text.data(), static_cast<int>(text.size()), kLanBroadcastIp,
                                   kLanBroadcastPort, in, sizeof in, timeoutMs);
    P2PServerMessage answer;
    if (!parseInfoAnswer(in, got, answer) || !copyBody(answer, bufSize, buf))
        return false;
    QEL_LOG_TRACE("Get From Device Success\n");
    return true;
}

bool CP2PClientImpl::getDeviceInfo(const ServerInfo& server, const char* id, int bufSize, void* buf, int timeoutMs)
{
    if (!buf) {
        QEL_LOG_ERROR("Invalid parameter\n");
        return false;
    }
    // Both sources are always asked: the server with the full timeout, then the LAN for 300 ms. A
    // LAN failure leaves the server's body in buf, because copyBody runs only after a 200 has
    // parsed.
    const bool fromServer = getFromServer(server, id, bufSize, buf, timeoutMs);
    // The LAN answer, when one comes, is written last.
    const bool fromDevice = getFromDevice(id, bufSize, buf, kLanWaitMs);
    return fromServer || fromDevice;
}

bool CP2PClientImpl::sendRequest(const ServerInfo& server, P2PChannelRequest& request, bool authenticate)
{
    char out[kDatagramBufferSize];
    // The offset last stored by onPacket goes into the packing, so signing follows the server's
    // clock.
    const int n = packChannelRequest(server, request, authenticate, m_offset.load(), out, sizeof out);
    Address to;
    if (n <= 0 || !makePeerAddress(server.ip.c_str(), static_cast<int>(server.port), to))
        return false;
    // This is true once the request is handed to the UDP client; any answer arrives later through
    // onPacket.
    return m_udp->sendTo(out, n, to) >= 0;
}

void CP2PClientImpl::onPacket()
{
    char in[kDatagramBufferSize];
    Address from;
    P2PServerMessage answer;
    // One byte is held back so parseReceived can write the NUL at in[n]; datagrams from any sender
    // are parsed.
    if (!parseReceived(in, m_udp->recvFrom(in, sizeof in - 1, from), answer))
        return;
    // The offset first: a target that resends on the 401 then signs on the server's clock.
    int offset = 0;
    if (serverTimeOffset(answer, offset))
        m_offset.store(offset);
    P2PResponse resp;
    fillResponse(answer, resp, true);
    m_notify->onResponse(resp);
}

} // namespace Qel
} // namespace Vantor
