#include "Proxy/ProxyChannelServer.h"

#include <arpa/inet.h>

#include <cstring>

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "Proxy/ProxyPacket.h"

namespace Vantor {
namespace Qel {

using Memory::CPacket;
using Memory::TSharedPtr;

namespace {
// Upper bounds for what a remote command may set; a local caller is not limited.
constexpr int kMaxRemoteBuffer = 16 * 1024 * 1024;
constexpr int kMaxRemoteThreads = 16;
// Lower bounds likewise: an MTU of 1 or 1-byte buffers would stall every user of the device.
constexpr int kMinRemoteMtu = 576;
constexpr int kMinRemoteBuffer = 4096;
} // namespace

CProxyChannelServer::CProxyChannelServer(const std::string& peerId, const TSharedPtr<NATTraver::Socket>& socket,
                                         const NATTraver::ConnInfo& connInfo, int streamType,
                                         const TSharedPtr<CProxyServerConfig>& config, int linkType,
                                         const ChannelSwitchHandler& switchHandler)
    : m_streamType(streamType), m_switchHandler(switchHandler), m_pairedChannelId(0),
      m_config(config), m_peerAddress(connInfo.remote.address)
{
    PtcpChannelPtr ptcp = openPtcp(
        m_config->getConfig(PROXY_OPTION_PTCP_THREAD_NUM), m_config->getConfig(PROXY_OPTION_PTCP_SEND_BUFFER),
        m_config->getConfig(PROXY_OPTION_PTCP_RECV_BUFFER), PtcpReadCallback(&CProxyChannelServer::onPtcpRead, this),
        connInfo, socket, peerId, linkType);
    if (ptcp)
        ptcp->listen();
    m_startTime = Infra::getElapsedMs();
}

CProxyChannelServer::~CProxyChannelServer()
{
    QEL_LOG_TRACE("~~CProxyChannelServer [%p]\r\n", static_cast<void*>(this));
    stopMain();
    {
        Infra::CMutexGuard g(m_sessionLock);
        m_config->addSessions(-m_reportedSessions);
        m_reportedSessions = 0;
    }
    m_config.reset();
}

uint32_t CProxyChannelServer::getChannelId()
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    return m_ptcp ? m_ptcp->getId() : 0;
}

void CProxyChannelServer::getPTCPInfo(PTCPInfo& info)
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (!m_ptcp)
        return;
    m_ptcp->getPTCPInfo(info);
    info.ownerValue = m_streamType;
}

void CProxyChannelServer::setSwitchChannelId(uint32_t id)
{
    Infra::CMutexGuard g(m_switchLock);
    m_pairedChannelId = id;
    switch (m_switchState) {
    case switchStatePauseAck:
        m_switchState = switchStatePaired;
        break;
    case switchStateResume:
        m_switchState = switchStatePeerPaired;
        break;
    case switchStateWaitSwitchAgain:
        m_switchState = switchStateSwitchBack;
        break;
    case switchStateResumeAck:
        m_switchState = switchStatePairedBack;
        break;
    default:
        QEL_LOG_ERROR("setSwitchChannelId::error switch state[%d]\r\n", m_switchState);
        break;
    }
}

int CProxyChannelServer::pairPhaseAsOld(uint32_t newId)
{
    Infra::CMutexGuard g(m_switchLock);
    if (m_switchState == switchStatePauseAck)
        return 1;
    if (m_switchState == switchStateResumeAck && m_pairedChannelId == newId)
        return 2;
    return 0;
}

int CProxyChannelServer::pairPhaseAsNew(uint32_t oldId)
{
    Infra::CMutexGuard g(m_switchLock);
    if (m_switchState == switchStateResume)
        return 1;
    if (m_switchState == switchStateWaitSwitchAgain && m_pairedChannelId == oldId)
        return 2;
    return 0;
}

void CProxyChannelServer::onPtcpRead(uint64_t, uint32_t)
{
    readPtcp(0, PacketHandler(&CProxyChannelServer::onQelPacket, this));
}

void CProxyChannelServer::onQelPacket(CPacket& packet, bool& consumed)
{
    if (!checkQelPacket(packet))
        return;
    const int type = qelPacketType(packet);
    const uint8_t* bytes = static_cast<const uint8_t*>(packet.getBuffer());
    switch (type) {
    case qelTypeData:
    case qelTypeAck:
        toSession(packet, consumed);
        break;
    case qelTypeSyn: {
        uint16_t port;
        uint32_t addr;
        std::memcpy(&port, bytes + 14, 2);
        std::memcpy(&addr, bytes + 16, 4);
        char ip[INET_ADDRSTRLEN] = {0};
        in_addr a;
        a.s_addr = addr;
        inet_ntop(AF_INET, &a, ip, sizeof ip);
        const uint32_t id = qelSessionId(packet);
        // The peer names the target: the device must not become its door to other hosts.
        if (!m_config->targetAllowed(addr, ntohs(port))) {
            QEL_LOG_WARN("session[%u] target <%s:%d> not allowed, refused\n", id, ip, static_cast<int>(ntohs(port)));
            sendAck(id, qelAckDisc);
            break;
        }
        createTcpSession(ip, ntohs(port), id);
        break;
    }
    case qelTypeKeepAlive:
    case qelTypeDataExt:
        break;
    case qelTypeClose:
        setState(ProxyChannelDisconnect);
        break;
    case qelTypeCommand: {
        uint16_t option;
        uint32_t value;
        std::memcpy(&option, bytes + 12, 2);
        std::memcpy(&value, bytes + 16, 4);
        onQelCommand(ntohs(option), static_cast<int>(ntohl(value)));
        break;
    }
    case qelTypePause:
        QEL_LOG_WARN("recv qelTypePause\r\n");
        setSwitchState(switchStatePause);
        break;
    case qelTypeResume:
        onResume(qelChannelId(packet));
        break;
    case qelTypeResumeSuccess:
        QEL_LOG_WARN("recv qelTypeResumeSuccess.\r\n");
        {
            Infra::CMutexGuard g(m_switchLock);
            if (m_switchState == switchStateResumeAck)
                m_switchState = switchStateResumeSuccess;
            else
                QEL_LOG_ERROR("recv qelTypeResumeSuccess in error state[%d].\r\n", m_switchState);
        }
        break;
    default:
        QEL_LOG_ERROR("invalid qel message[%d].\r\n", type);
        break;
    }
}

void CProxyChannelServer::onResume(uint32_t channelId)
{
    const LinkSwitchState state = getSwitchState();
    const uint32_t own = getChannelId();
    if (state == switchStateInit) {
        QEL_LOG_WARN("recv qelTypeResume in p2p channel in switch state [switchStateInit].\r\n");
        CProxyThreadPool::instance(1)->detach(readTask());
        setSwitchState(switchStateResume);
        if (m_switchHandler.empty() || !m_switchHandler(channelId, own)) {
            QEL_LOG_ERROR("call m_switchHandler failed.[%u][%u]\r\n", channelId, own);
            // Nothing pairs this channel now and nothing on this side would end the wait:
            // it goes on as it was, reading its local connections.
            bool restored = false;
            {
                Infra::CMutexGuard g(m_switchLock);
                if (m_switchState == switchStateResume) {
                    m_switchState = switchStateInit;
                    restored = true;
                }
            }
            if (restored)
                CProxyThreadPool::instance(1)->attach(readTask());
        }
    } else if (state == switchStatePauseAck) {
        QEL_LOG_WARN("recv qelTypeResume in relay channel in switch state [switchStatePauseAck].\r\n");
        sendResumeAck(own);
        setSwitchState(switchStateResumeAck);
    } else if (state == switchStateWaitSwitchAgain) {
        QEL_LOG_WARN("recv qelTypeResume in relay channel in switch state [switchStateWaitSwitchAgain].\r\n");
        uint32_t paired;
        {
            Infra::CMutexGuard g(m_switchLock);
            paired = m_pairedChannelId;
        }
        if (!m_switchHandler.empty() && !m_switchHandler(paired, own))
            QEL_LOG_ERROR("call m_switchHandler failed.[%u][%u]\r\n", channelId, own);
    } else {
        QEL_LOG_ERROR("state[%d] is not correct.\r\n", static_cast<int>(getState()));
    }
}

bool CProxyChannelServer::createTcpSession(const char* ip, uint16_t port, uint32_t id)
{
    {
        Infra::CMutexGuard g(m_sessionLock);
        if (m_sessions.find(id) != m_sessions.end() || m_openingSessions.count(id) != 0) {
            QEL_LOG_ERROR("repeat key, recreate session id[%d]\n", static_cast<int>(id));
            sendAck(id, qelAckSinv);
            return false;
        }
        // Every session costs a descriptor, and past 1024 the reactor takes no new socket:
        // one channel gets a share, all channels together keep a reserve for new links.
        const size_t share = static_cast<size_t>(m_config->getConfig(PROXY_OPTION_MAX_CHANNEL_SESSIONS));
        const int deviceLimit = m_config->getConfig(PROXY_OPTION_MAX_SESSIONS);
        const size_t held = m_sessions.size() + m_openingSessions.size();
        if (held >= kMaxSessions) {
            QEL_LOG_ERROR("session limit[%d] reached, refuse session id[%u]\n", static_cast<int>(kMaxSessions), id);
            sendAck(id, qelAckDisc);
            return false;
        }
        // Counted now, so Syns in a row cannot all pass before the next heartbeat, and in
        // one step with the check, as channels on other threads take from the same count.
        if (held >= share || !m_config->tryAddSession(deviceLimit)) {
            QEL_LOG_ERROR("session bound reached (channel %d, device %d), refuse session id[%u]\n",
                          static_cast<int>(held), m_config->sessions(), id);
            sendAck(id, qelAckDisc);
            return false;
        }
        ++m_reportedSessions;
        // Still counted by a heartbeat while it connects outside the lock.
        m_openingSessions.insert(id);
    }
    TSharedPtr<CProxySession> session
        = createSession(id, static_cast<unsigned>(m_config->getConfig(PROXY_OPTION_MTU)), ip, port);
    const bool ok = session->connect(ip, port, m_config->getConfig(PROXY_OPTION_SESSION_RECV_BUFFER),
                                     m_config->getConfig(PROXY_OPTION_SESSION_SEND_BUFFER));
    Infra::CMutexGuard g(m_sessionLock);
    m_sessions[id] = session;
    m_openingSessions.erase(id);
    return ok;
}

void CProxyChannelServer::reportSessions()
{
    Infra::CMutexGuard g(m_sessionLock);
    const int now = static_cast<int>(m_sessions.size() + m_openingSessions.size());
    m_config->addSessions(now - m_reportedSessions);
    m_reportedSessions = now;
}

void CProxyChannelServer::onQelCommand(int option, int value)
{
    // Option 11 too: a peer must not be able to switch remote commands back on.
    if (m_config->getConfig(PROXY_OPTION_REMOTE_COMMAND) == 0) {
        QEL_LOG_WARN("Remote Command Disable\n");
        return;
    }
    // A peer may tune sizes, not make the device allocate or spawn without bound.
    const bool buffer = option == PROXY_OPTION_SESSION_RECV_BUFFER || option == PROXY_OPTION_PTCP_SEND_BUFFER
        || option == PROXY_OPTION_PTCP_RECV_BUFFER || option == PROXY_OPTION_SESSION_SEND_BUFFER;
    if ((buffer && value > kMaxRemoteBuffer) || (option == PROXY_OPTION_PTCP_THREAD_NUM && value > kMaxRemoteThreads)) {
        QEL_LOG_WARN("Remote Command option[%d] value[%d] too large\n", option, value);
        return;
    }
    // The device's own bounds on what peers hold are not theirs to move.
    if (option >= PROXY_OPTION_MAX_CHANNELS) {
        QEL_LOG_WARN("Remote Command option[%d] not allowed\n", option);
        return;
    }
    const int least = option == PROXY_OPTION_MTU ? kMinRemoteMtu : buffer ? kMinRemoteBuffer : 0;
    if (value < least) {
        QEL_LOG_WARN("Remote Command option[%d] value[%d] raised to [%d]\n", option, value, least);
        value = least;
    }
    m_config->setConfig(static_cast<ProxyOption>(option), value);
}

void CProxyChannelServer::heartbeat()
{
    const ProxyChannelState state = stepState(Infra::getElapsedMs());
    // The device side never recreates a session. Once the PauseAck is out, a session's
    // answer waits for the end of the switch: on the relay link it could follow the PauseAck
    // onto a link the client drops as soon as the direct one answers.
    if (state == ProxyChannelConnSuccess && getSwitchState() < switchStatePauseAck)
        checkSessions(nullptr);
    reportSessions();
    if (state == ProxyChannelInit || state == ProxyChannelConnSuccess)
        procLinkSwitch();
}

bool CProxyChannelServer::longTimeTaskDeal(uint64_t now)
{
    return secondPass(now, switchStatePause);
}

void CProxyChannelServer::procLinkSwitch()
{
    const LinkSwitchState state = getSwitchState();
    switch (state) {
    case switchStatePause:
        CProxyThreadPool::instance(1)->detach(readTask());
        sendPauseAck(getChannelId());
        setSwitchState(switchStatePauseAck);
        break;
    case switchStatePaired:
    case switchStatePairedBack:
        if (switchChannel()) {
            sendResumeAck(getChannelId());
            setSwitchState(switchStateResumeAck);
        }
        break;
    case switchStatePeerPaired:
        if (switchChannel())
            setSwitchState(switchStateWaitSwitchAgain);
        break;
    case switchStateSwitchBack:
        if (switchChannel())
            setSwitchState(switchStateInit);
        break;
    case switchStateResumeSuccess:
        CProxyThreadPool::instance(1)->attach(readTask());
        setSwitchState(switchStateInit);
        break;
    case switchStateInit:
    case switchStatePauseAck:
    case switchStateResume:
    case switchStateWaitSwitchAgain:
    case switchStateResumeAck:
        break;
    default:
        QEL_LOG_ERROR("error link switch state[%d]\r\n", state);
        break;
    }
}

bool CProxyChannelServer::switchChannel()
{
    uint32_t paired;
    {
        Infra::CMutexGuard g(m_switchLock);
        paired = m_pairedChannelId;
    }
    m_ptcpLock.lockWrite();
    QEL_LOG_WARN("switch channel  to %u\r\n", paired);
    const uint32_t old = m_ptcp ? m_ptcp->getId() : 0;
    // The channel given up may outlive this one (its peer takes it, or nobody does when the
    // pairing failed): it must not call back into this channel any more.
    if (m_ptcp)
        m_ptcp->clearReadCallback(PtcpReadCallback(&CProxyChannelServer::onPtcpRead, this));
    m_ptcp.reset();
    PtcpChannelPtr next;
    if (!CPtcpChannelMng::getPtcpChannel(paired, next) || !next) {
        QEL_LOG_ERROR("switch channel failed.\r\n");
        setState(ProxyChannelDisconnect);
        m_ptcpLock.unlock();
        return false;
    }
    next->setReadCallback(PtcpReadCallback(&CProxyChannelServer::onPtcpRead, this));
    m_ptcp = next;
    m_ptcpLock.unlock();
    Infra::CMutexGuard g(m_switchLock);
    m_pairedChannelId = old;
    return true;
}

} // namespace Qel
} // namespace Vantor
