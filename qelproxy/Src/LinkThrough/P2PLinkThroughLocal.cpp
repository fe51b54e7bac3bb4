/*
 * Runs a LAN link set-up on one UDP socket bound to any port with broadcast enabled, wrapped in a
 * channel client. The owner calls heartbeat with the current time: while the state is Init or Wait
 * it first drains the queued answers, then Init broadcasts a request, Wait checks the resend and
 * overall deadlines, and Success is reported once. sendRequest moves to Wait, and waitStep drops
 * back to Init when the retry time passes, so the next heartbeat broadcasts again. The state word
 * is kept under m_lock.
 */
#include "LinkThrough/P2PLinkThroughLocal.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "P2PSDK/UdpSend.h"
#include "nattraver/net/Address.h"

#include <algorithm>
#include <cstring>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::Socket;

namespace {
void copyAddress(NATTraver::IceCandidate& out, const char* ip, int port)
{
    // Zeroing first means the bounded copy always leaves a terminator, and a null ip leaves an
    // empty address.
    std::memset(out.address, 0, sizeof out.address);
    if (ip)
        std::strncpy(out.address, ip, sizeof out.address - 1);
    out.port = port;
}
} // namespace

CP2PLinkThroughLocal::CP2PLinkThroughLocal(const std::string& deviceId, const LinkThroughNotify& notify,
                                           int streamType, uint16_t localPort)
    : m_socket(new Socket(true)), m_deviceId(deviceId), m_notify(notify), m_streamType(streamType),
      m_localPort(localPort), m_createTime(Infra::getElapsedMs()), m_retryTime(m_createTime)
{
    // Zeroed so a local address that cannot be read stays empty in the reported record.
    std::memset(&m_connInfo, 0, sizeof m_connInfo);
    Address any("0.0.0.0", 0);
    // A failed bind is only logged; the object is still built and its sends may fail.
    if (m_socket->bind(any) != 0)
        QEL_LOG_ERROR("local channel socket bind failed!\n");
    m_socket->setOption(NATTraver::SOCKOPT_BROADCAST, 1);
    m_channelClient = TSharedPtr<CP2PSDKChannelClient>(new CP2PSDKChannelClient(m_socket));
}

CP2PLinkThroughLocal::~CP2PLinkThroughLocal()
{
    QEL_LOG_TRACE("[%p]release CP2PLinkThroughLocal state[%s]! localPort:%d\n", static_cast<void*>(this),
                  stateTextOf<LocalChannelState>(getState()).c_str(), static_cast<int>(m_localPort));
}

int CP2PLinkThroughLocal::getState()
{
    CMutexGuard guard(m_lock);
    return m_state;
}

void CP2PLinkThroughLocal::setState(int state)
{
    CMutexGuard guard(m_lock);
    m_state = state;
}

void CP2PLinkThroughLocal::heartbeat(uint64_t now)
{
    // The socket is read only before a result; afterwards it belongs to the link and answers are
    // left alone.
    const int before = getState();
    if (before == LocalChannelInit || before == LocalChannelWait)
        readAnswer();
    // Read again so a success found by readAnswer is reported in this same heartbeat.
    switch (getState()) {
    case LocalChannelInit:
        sendRequest(now);
        break;
    case LocalChannelWait:
        waitStep(now);
        break;
    case LocalChannelSuccess:
        // Once, even for an owner that drives us on after the report.
        if (!m_reported) {
            QEL_LOG_TRACE("Local Channel Success\n");
            notifyResult(true);
        }
        break;
    default:
        break;
    }
}

void CP2PLinkThroughLocal::readAnswer()
{
    // A 200 counts only when it echoes the CSeq of one of our broadcasts: anyone on the LAN
    // can answer, and its sender becomes the peer that gets the device login.
    Address from;
    const bool read = m_channelClient->recvResponse(from);
    P2PResponse answer;
    while (m_channelClient->popResponse(answer)) {
        if (answer.status != 200)
            continue;
        // Without a sender address there is no peer to adopt, so every answer is dropped; if
        // several answers match, the last one's sender becomes the peer.
        if (!read || std::find(m_sentCSeqs.begin(), m_sentCSeqs.end(), answer.CSeq) == m_sentCSeqs.end()) {
            QEL_LOG_DEBUG("local channel answer CSeq[%d] from [%s:%d] is not ours, dropped\n",
                          static_cast<int>(answer.CSeq), read ? from.getIP() : "", read ? from.getPort() : 0);
            continue;
        }
        copyAddress(m_connInfo.remote, from.getIP(), from.getPort());
        Address local;
        if (m_socket->getLocalAddress(local) == 0)
            copyAddress(m_connInfo.local, local.getIP(), local.getPort());
        // Buffers grow only once the socket is the link's socket.
        m_socket->setOption(NATTraver::SOCKOPT_RCVBUF, kLinkBufferBytes);
        m_socket->setOption(NATTraver::SOCKOPT_SNDBUF, kLinkBufferBytes);
        setState(LocalChannelSuccess);
    }
}

void CP2PLinkThroughLocal::sendRequest(uint64_t now)
{
    ServerInfo lan;
    lan.ip = kLanBroadcastIp;
    lan.port = kLanBroadcastPort;
    lan.name = "P2PClient";
    P2PChannelRequest request;
    request.op = "local-channel";
    request.id = m_deviceId;
    request.CSeq = 0; // a new one for every broadcast
    // A failed send is covered by the resend.
    if (!m_channelClient->sendRequest(lan, request, true))
        QEL_LOG_WARN("local channel request not sent\n");
    else if (m_sentCSeqs.size() < kMaxBroadcasts)
        m_sentCSeqs.push_back(request.CSeq);
    setState(LocalChannelWait);
    // Doubling from 100 gives intervals of 100, 200, 400 and 800 ms, each counted from the
    // broadcast that set it.
    m_resendInterval = m_resendInterval == 0 ? kFirstResendMs : m_resendInterval * 2;
    m_retryTime = now + static_cast<uint64_t>(m_resendInterval);
}

void CP2PLinkThroughLocal::waitStep(uint64_t now)
{
    // Only a strictly later time triggers a resend, so a heartbeat exactly at m_retryTime keeps
    // waiting.
    if (now > m_retryTime)
        setState(LocalChannelInit);
    // Checked after the resend, so Fail wins over Init, and the default case keeps a failure from
    // being reported twice.
    if (now >= m_createTime + kTimeoutMs) {
        QEL_LOG_WARN("wait local channel response timeout!\n");
        setState(LocalChannelFail);
        notifyResult(false);
    }
}

void CP2PLinkThroughLocal::notifyResult(bool ok)
{
    // Set before the callback so a success is not announced again by later heartbeats.
    m_reported = true;
    // The record names the link's descriptor, not a zero that reads as standard input.
    m_connInfo.fd = m_socket->getFd();
    P2PLinkThroughInfo info
        = linkResultInfo(ok, m_localPort, m_deviceId, m_socket, m_connInfo, m_streamType, std::string());
    if (!m_notify.empty())
        m_notify(ok ? linkThroughSucceeded : linkThroughFailed, info, linkThroughLan);
}

} // namespace Qel
} // namespace Vantor
