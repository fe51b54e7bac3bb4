/*
 * Registers the device with a P2P server and keeps it online through a state machine driven by the
 * UDP client's one-shot timer: idle, get server (asks the main server for the assigned server's
 * "DS" address), setup (a signed GET to that server from the device's own socket), then online
 * with heartbeats and an offline clock. start and stop only set atomic flags and arm a zero-second
 * timer, and onTimer acts on them. While online, onPacket accepts datagrams only from the assigned
 * server. It treats CSeq-less answers as heartbeat replies, forwards each new request CSeq to the
 * target once, and resends an answer already stored in m_filter. onBroadCast answers LAN queries,
 * m_addrLock guards the main and assigned server, and m_infoLock guards the device information.
 */
#include "P2PSDK/P2PDevice.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "P2PSDK/HttpQuery.h"
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/UdpSend.h"

#include <cstdlib>
#include <vector>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::Socket;

namespace {
// A text shorter than prefix compares unequal, and an empty prefix matches any text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The serial as a whole word at the start of text: a longer serial that merely begins
// with it is another device.
bool namesSerial(const std::string& text, const std::string& serial)
{
    // With serial "AB12", "AB12" and "AB12 x" match, while "AB123" does not.
    return startsWith(text, serial) && (text.size() == serial.size() || text[serial.size()] == ' ');
}

std::string jsonAnswer(const std::string& info)
{
    // A complete 200 answer whose Content-Length is the byte count of info.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(info.size()) +
           "\r\n\r\n" + info;
}
} // namespace

IP2PDevice* createP2PDevice(const char* serial, INotify* target, TSharedPtr<CProxyServerConfig> config)
{
    // The switch is process-wide, so every request packed afterwards gets the "QX" method words,
    // and it is set even when the call returns null.
    setMethodPrefix(1);
    if (!serial || !target)
        return nullptr;
    // The object has a private destructor and is freed only by the delete this in onClose.
    return new CP2PDeviceImpl(serial, target, config);
}

CP2PDeviceImpl::CP2PDeviceImpl(const char* serial, INotify* target, TSharedPtr<CProxyServerConfig> config)
    : m_serial(serial), m_target(target), m_config(config), m_udp(new CUdpClient(this))
{
    m_server.name = "P2PDevice";
    // The LAN port is bound only when the local option is positive, and onBroadCast re-checks the
    // option on each event.
    if (m_config && m_config->getConfig(PROXY_OPTION_LOCAL) > 0)
        m_broadcastBound = m_udp->bindBroadCastPort();
    m_udp->init();
}

CP2PDeviceImpl::~CP2PDeviceImpl() { delete m_udp; }

// Only closes the UDP client; onClose does the event report and the deletion.
void CP2PDeviceImpl::release() { m_udp->close(); }

void CP2PDeviceImpl::onClose()
{
    // Event 0 goes out before delete this, and no member may be touched after it.
    m_target->onEvent(0);
    delete this;
}

bool CP2PDeviceImpl::start(const ServerInfo& server)
{
    // Only an idle device accepts a start, so a start while registering or online returns false.
    if (m_state.load() != STATE_IDLE)
        return false;
    {
        // A start racing a registration in progress must not change the server under it.
        CMutexGuard guard(m_addrLock);
        m_server = server;
    }
    // The flag is set before the zero-second arming, which armTimer relies on to detect a start it
    // would otherwise override.
    m_startRequested = true;
    m_udp->setTimer(0);
    return true;
}

bool CP2PDeviceImpl::stop()
{
    // Accepted in any state; the next onTimer reports event 2 and returns the device to idle.
    m_stopRequested = true;
    m_udp->setTimer(0);
    return true;
}

void CP2PDeviceImpl::reportRefusal(int status)
{
    // 401 becomes event 3 and 403 becomes event 4; any other status, including 0 for a failed
    // transport, reports nothing.
    if (status == 401)
        m_target->onEvent(3);
    else if (status == 403)
        m_target->onEvent(4);
}

void CP2PDeviceImpl::armTimer(int seconds)
{
    m_udp->setTimer(seconds);
    // start and stop set their flag before arming 0 s: seen here, this arming must not
    // have replaced theirs.
    if (m_startRequested.load() || m_stopRequested.load())
        m_udp->setTimer(0);
}

void CP2PDeviceImpl::onTimer()
{
    // A start is consumed before a stop, so when both are pending in one tick the stop wins and
    // the state ends idle.
    if (m_startRequested.exchange(false)) {
        QEL_LOG_TRACE("device start!\n");
        m_state = STATE_GET_SERVER;
        // Marking the heartbeat answered makes the first online tick send a fresh heartbeat rather
        // than count resends.
        m_heartbeatAnswered = true;
    }
    if (m_stopRequested.exchange(false)) {
        QEL_LOG_TRACE("device stop!\n");
        m_target->onEvent(2);
        m_state = STATE_IDLE;
    }
    if (m_state.load() == STATE_GET_SERVER) {
        int status = 0;
        // On failure the state stays at get server and the query is retried after kRetrySeconds
        // (10 s).
        if (!getServer(status)) {
            reportRefusal(status);
            QEL_LOG_TRACE("get server fail, retrying...\n");
            armTimer(kRetrySeconds);
            return;
        }
        m_state = STATE_SETUP;
    }
    if (m_state.load() == STATE_SETUP) {
        int status = 0;
        setup(status);
        QEL_LOG_TRACE("device setup return %d\n", status);
        // A failed setup does not retry setup; it asks for a server again, because the assigned
        // one may have changed.
        if (status != 200) {
            reportRefusal(status);
            QEL_LOG_TRACE("setup fail, re-get server\n");
            m_state = STATE_GET_SERVER;
            armTimer(kRetrySeconds);
            return;
        }
        m_state = STATE_ONLINE;
        m_target->onEvent(1);
        // The offline clock starts at registration, so the device is online for up to
        // kOfflineSeconds before any heartbeat answer.
        m_lastAnswer = Infra::getCalendarSeconds();
    }
    if (m_state.load() != STATE_ONLINE)
        return;
    // After 75 s without a 200 heartbeat answer, the device reports event 2 and re-registers at
    // once.
    if (Infra::getCalendarSeconds() - m_lastAnswer >= kOfflineSeconds) {
        QEL_LOG_TRACE("device disconnected!\n");
        m_target->onEvent(2);
        m_state = STATE_GET_SERVER;
        armTimer(0);
        return;
    }
    // Trace from answered with count 0: send (count 1, answered false), then two more sends at 1 s
    // intervals (count 2, then 3), then count 4 stops the resends. At most three heartbeats per
    // cycle, then a 20 s wait.
    if (!m_heartbeatAnswered) {
        if (m_heartbeatCount++ < 3) {
            sendHeatbeat();
            armTimer(1);
            return;
        }
        m_heartbeatAnswered = true;
    } else if (m_heartbeatCount == 0) {
        sendHeatbeat();
        armTimer(1);
        m_heartbeatCount = 1;
        return;
    }
    // Several cycles of 20 s fit into the 75 s offline limit, so a few lost cycles do not drop the
    // device.
    armTimer(20);
    m_heartbeatCount = 0;
}

ServerInfo CP2PDeviceImpl::mainServer()
{
    CMutexGuard guard(m_addrLock);
    // A copy is returned, so callers query without holding m_addrLock.
    return m_server;
}

P2PRequest CP2PDeviceImpl::signedGet(const ServerInfo& server, const char* path) const
{
    P2PRequest req;
    req.method = P2P_MSG_GET;
    // The path ends in the serial, for example "/online/p2psrv/" followed by it.
    req.path = path + m_serial;
    req.authenticate = true;
    req.user = server.name;
    req.key = server.key;
    return req;
}

bool CP2PDeviceImpl::getServer(int& status)
{
    const ServerInfo server = mainServer();
    P2PRequest req = signedGet(server, "/online/p2psrv/");
    P2PResponse resp;
    // An empty socket pointer is passed here, whereas setup passes the device's main socket.
    if (!HttpQuery(TSharedPtr<Socket>(), req, server.ip.c_str(), static_cast<int>(server.port), resp,
                   kQueryTimeoutMs))
        return false;
    // status is set only when the query completed, so a transport failure leaves the caller's 0.
    status = resp.status;
    const std::string ds = resp.body["DS"];
    if (ds.empty())
        return false;
    QEL_LOG_TRACE("get p2psrv ds %s\n", ds.c_str());
    const size_t colon = ds.find(':');
    if (colon == std::string::npos)
        return false;
    const int port = atoi(ds.c_str() + colon + 1);
    Address resolved;
    if (!makePeerAddress(colon == 0 ? server.ip.c_str() : ds.substr(0, colon).c_str(), port, resolved))
        return false;
    CMutexGuard guard(m_addrLock);
    // The resolved address's text is stored, so onPacket can compare it directly with a sender's
    // getIP.
    m_assignedIp = resolved.getIP();
    m_assignedPort = port;
    return true;
}

bool CP2PDeviceImpl::assignedAddress(Address& out)
{
    CMutexGuard guard(m_addrLock);
    // Without an assigned server nothing resolves, and callers skip sending.
    return !m_assignedIp.empty() && makePeerAddress(m_assignedIp.c_str(), m_assignedPort, out);
}

bool CP2PDeviceImpl::setup(int& status)
{
    P2PRequest req = signedGet(mainServer(), "/setup/device/");
    P2PResponse resp;
    std::string ip;
    int port = 0;
    {
        CMutexGuard guard(m_addrLock);
        ip = m_assignedIp;
        port = m_assignedPort;
    }
    // From the main socket, so that the server registers its public address.
    const bool ok = HttpQuery(m_udp->getSocket(), req, ip.c_str(), port, resp, kQueryTimeoutMs);
    // Transport failure reports status 0, which onTimer treats as a failed setup.
    status = ok ? resp.status : 0;
    return ok;
}

std::string CP2PDeviceImpl::heartbeatText(const std::string& serial, const std::string& info)
{
    // Built by hand rather than through packMessage, so the method word never gets the "QX" prefix
    // and no CSeq header is added.
    const std::string head = "GET /heartbeat/device/" + serial;
    if (info.empty())
        return head + " HTTP/1.1\r\n\r\n";
    return head + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(info.size()) +
           "\r\n\r\n" + info;
}

void CP2PDeviceImpl::sendHeatbeat()
{
    std::string text;
    {
        CMutexGuard guard(m_infoLock);
        text = heartbeatText(m_serial, m_info);
        // Oversized information is cleared, and this heartbeat is skipped without changing
        // m_heartbeatAnswered.
        if (text.size() > kMaxText) {
            m_info.clear();
            QEL_LOG_ERROR("Info length is out of range, reset deviceInfo\n");
            return;
        }
    }
    Address to;
    if (assignedAddress(to))
        m_udp->sendTo(text.data(), static_cast<int>(text.size()), to);
    // Cleared even when no address resolved, so the onTimer cycle still counts the attempt.
    m_heartbeatAnswered = false;
    QEL_LOG_TRACE("send heartbeat\n");
}

bool CP2PDeviceImpl::setDeviceInfo(const char* info)
{
    if (!info) {
        QEL_LOG_ERROR("Invalid parameter\n");
        return false;
    }
    // Information no heartbeat could carry would only be thrown away later.
    if (heartbeatText(m_serial, info).size() > kMaxText) {
        QEL_LOG_ERROR("DeviceInfo length is out of range\n");
        return false;
    }
    CMutexGuard guard(m_infoLock);
    m_info = info;
    return true;
}

bool CP2PDeviceImpl::sendStored(const MsgFilterEntry& e, const Address& sender)
{
    const int len = static_cast<int>(e.text.size());
    // With descriptor -1, the device's own socket sends to sender; otherwise the caller's socket
    // sends to the stored e.to and sender is ignored.
    if (e.descriptor == -1)
        return m_udp->sendTo(e.text.data(), len, sender) >= 0;
    Socket borrowed(e.descriptor, false);
    if (sendDatagram(borrowed, e.text.data(), len, e.to) < 0) {
        QEL_LOG_ERROR("ReUse m_qel handle sendTo failed!\n");
        return false;
    }
    return true;
}

void CP2PDeviceImpl::onPacket()
{
    // Outside the online state the datagram is left unread.
    if (m_state.load() != STATE_ONLINE)
        return;
    char in[kDatagramBufferSize];
    Address from;
    // One byte of the buffer is kept spare.
    const int n = m_udp->recvFrom(in, sizeof in - 1, from);
    if (n <= 0)
        return;
    {
        CMutexGuard guard(m_addrLock);
        // Anything not from the assigned server's exact ip and port is dropped.
        if (m_assignedIp != from.getIP() || m_assignedPort != from.getPort())
            return;
    }
    P2PServerMessage m;
    if (!parseReceived(in, n, m))
        return;
    if (m.kind == P2P_MSG_RESPONSE) {
        // Heartbeats carry no CSeq: an answer with one belongs to a setup (a resent one
        // answered twice) and says nothing about the heartbeat.
        if (m.cseq != 0) {
            QEL_LOG_DEBUG("answer %d with CSeq[%d] is no heartbeat's, dropped\n", m.status, m.cseq);
            return;
        }
        QEL_LOG_TRACE("recv %d %s\n", m.status, m.reason);
        // A 401 only logs, a 200 refreshes the offline clock, and any other status sets the start
        // flag directly, bypassing start()'s idle check, so the next tick re-registers.
        if (m.status == 401) {
            QEL_LOG_WARN("Not heartbeat recv!\n");
        } else if (m.status == 200) {
            m_lastAnswer = Infra::getCalendarSeconds();
            m_heartbeatAnswered = true;
        } else {
            QEL_LOG_TRACE("device heartbeat fail, will re-get server right now!\n");
            m_startRequested = true;
            m_udp->setTimer(0);
        }
        return;
    }
    if (m.kind != P2P_MSG_POST && m.kind != P2P_MSG_GET)
        return;
    MsgFilterEntry stored;
    // A repeated request whose answer was already stored gets that answer again and is not
    // forwarded.
    if (m_filter.findResponse(m.cseq, stored)) {
        sendStored(stored, from);
        return;
    }
    std::vector<std::string> parts;
    // At least three parts are needed; the second is the device id and the third the operation.
    if (splitString(m.uri, '/', parts) <= 2)
        return;
    P2PChannelRequest req;
    req.CSeq = m.cseq;
    req.id = parts[1];
    req.op = parts[2];
    if (m.contentLength > 0 && m.body)
        onXmlParse(std::string(m.body, static_cast<size_t>(m.contentLength)).c_str(), req.params);
    // A request seen but not yet answered is dropped, so the target gets each CSeq once.
    if (m_filter.hasRequest(m.cseq)) {
        QEL_LOG_TRACE("request exist[%d]: op[%s] dev_id[%s]\n", m.cseq, req.op.c_str(), req.id.c_str());
        return;
    }
    m_filter.addRequest(m.cseq);
    QEL_LOG_TRACE("onRequest[%d]: op[%s] dev_id[%s]\n", m.cseq, req.op.c_str(), req.id.c_str());
    m_target->onRequest(req);
}

bool CP2PDeviceImpl::sendResponse(P2PResponse& response, int descriptor, const Address* to)
{
    P2PServerMessage m;
    std::string bodyText;
    responseToMessage(response, m, bodyText);
    char out[kDatagramBufferSize];
    const int n = packMessage(m, out, sizeof out);
    if (n <= 0)
        return false;
    QEL_LOG_TRACE("sendResponse[%d]: %d %s\n", response.CSeq, response.status, response.reason.c_str());
    // A caller's descriptor without an address fails before anything is stored.
    if (descriptor != -1 && !to)
        return false;
    // Stored before sending, so a repeated request finds the answer even if this send fails.
    m_filter.addResponse(response.CSeq, out, descriptor, to);
    MsgFilterEntry e;
    e.text.assign(out, static_cast<size_t>(n));
    e.descriptor = descriptor;
    if (descriptor != -1) {
        e.to = *to;
        return sendStored(e, *to);
    }
    Address server;
    // Descriptor -1 answers the assigned server, and fails when none is known.
    return assignedAddress(server) && sendStored(e, server);
}

LanRequestKind lanRequestKind(const char* text, const std::string& serial)
{
    std::vector<std::string> parts;
    if (splitString(text, '/', parts) <= 2)
        return lanRequestNone;
    // An info query needs parts starting with "info" and "device" and a third naming the serial as
    // a whole word; a local-channel request needs the second part exactly equal to the serial.
    if (startsWith(parts[0], "info") && startsWith(parts[1], "device") && namesSerial(parts[2], serial))
        return lanRequestInfo;
    if (startsWith(parts[0], "device") && parts[1] == serial && startsWith(parts[2], "local-channel"))
        return lanRequestLocalChannel;
    return lanRequestNone;
}

void CP2PDeviceImpl::answerInfoQuery(const Address& to)
{
    std::string answer;
    {
        CMutexGuard guard(m_infoLock);
        // No information gives 404, and an answer over kMaxText gives 507 instead.
        if (m_info.empty())
            answer = "HTTP/1.1 404 Not Found\r\n\r\n";
        else
            answer = jsonAnswer(m_info);
    }
    if (answer.size() > kMaxText)
        answer = "HTTP/1.1 507 Insufficient Storage\r\n\r\n";
    if (m_udp->sendTo(answer.data(), static_cast<int>(answer.size()), to) < 0)
        QEL_LOG_ERROR("Send BroadCast Response Failed\n");
    else
        QEL_LOG_TRACE("Send BroadCast Response Success\n");
}

void CP2PDeviceImpl::onBroadCast()
{
    // The option is re-read on every event. Turning it off closes the port and returns without
    // reading, while turning it on binds and reads at once.
    const bool wanted = m_config && m_config->getConfig(PROXY_OPTION_LOCAL) > 0;
    if (wanted != m_broadcastBound) {
        if (m_broadcastBound) {
            m_udp->closeBroadCastPort();
            m_broadcastBound = false;
            return;
        }
        m_broadcastBound = m_udp->bindBroadCastPort();
    }
    if (!m_broadcastBound)
        return;
    char in[kDatagramBufferSize];
    Address from;
    const int n = m_udp->recvBroadCast(in, sizeof in - 1, from, 0);
    if (n <= 0)
        return;
    // n is at most sizeof in - 1, so the terminator stays inside the buffer.
    in[n] = '\0';
    const LanRequestKind kind = lanRequestKind(in, m_serial);
    if (kind == lanRequestInfo) {
        answerInfoQuery(from);
        return;
    }
    if (kind == lanRequestLocalChannel) {
        P2PChannelRequest req;
        req.op = "local-channel";
        req.id = m_serial;
        // Echoed in the answer; a broadcast without one gets 0 as before.
        P2PServerMessage m;
        // Only a fully parsed message (0 or more) supplies the CSeq; a short body (-2) or bad text
        // leaves it unset.
        if (parseMessage(m, in, n) >= 0)
            req.CSeq = m.cseq;
        // The sender's address goes to the target, so the answer can go straight back over the
        // LAN.
        req.params["ClientIP"] = from.getIP();
        req.params["ClientPort"] = std::to_string(from.getPort());
        m_target->onRequest(req);
    }
}

} // namespace Qel
} // namespace Vantor
