/*
 * Multiplexes TCP sessions, keyed by a 32-bit id, over a PTCP channel. Sessions send through
 * callbacks bound in createSession; readPtcp hands incoming packets to a handler under m_readGate;
 * readTcp serves the session sockets in turn from a pool task. Heartbeat and long-task passes age
 * the sessions and turn the PTCP state into the channel state. The client subclass adds a link
 * switch: while its main channel is relayed it asks a shared prober for permission, builds a
 * direct channel beside the main one, pauses the device, and then resumes either on the direct
 * link or back on the relay, holding new Syns until the switch ends. Locks: m_ptcpLock guards the
 * two PTCP pointers, m_sessionLock the session and target maps, m_switchLock the switch state and
 * its times; each PTCP channel is destroyed only after its pointer is cleared and the lock
 * released.
 */
#include "Proxy/ProxyChannel.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <vector>

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "LinkThrough/LinkThroughClient.h"
#include "LinkThrough/MultiStunClient.h"
#include "Proxy/ProxyP2PClient.h"
#include "Proxy/ProxyPacket.h"
#include "Utils/Random.h"

namespace Vantor {
namespace Qel {

using Memory::CPacket;
using Memory::TSharedPtr;

// m_startTime is the start of the connect time limit that stepState checks; the client constructor
// sets it again after its connect call.
CProxyChannel::CProxyChannel()
    : m_state(ProxyChannelInit), m_switchState(0), m_startTime(Infra::getElapsedMs()), m_tick(0), m_lastServed(0)
{
    // The read task is attached here for the channel's whole life; the client detaches it during a
    // switch and attaches it again when the switch ends.
    CProxyThreadPool::instance(1)->attach(readTask());
}

CProxyChannel::~CProxyChannel()
{
    QEL_LOG_TRACE("~~CProxyChannel [%p]\r\n", static_cast<void*>(this));
    // The pool task first: once detach returns it is not running and never runs again.
    CProxyThreadPool::instance(1)->detach(readTask());
    {
        Infra::CMutexGuard g(m_sessionLock);
        m_sessions.clear();
    }
    // The pointer is taken out under the write lock and destroyed after unlocking, so no reader
    // holding the read lock can see a channel that is being destroyed.
    PtcpChannelPtr ptcp;
    m_ptcpLock.lockWrite();
    ptcp = m_ptcp;
    m_ptcp.reset();
    m_ptcpLock.unlock();
    if (ptcp)
        CPtcpChannelMng::destroyByChannel(ptcp);
}

ProxyChannelState CProxyChannel::getState()
{
    Infra::CMutexGuard g(m_stateLock);
    return m_state;
}

void CProxyChannel::setState(ProxyChannelState state)
{
    Infra::CMutexGuard g(m_stateLock);
    m_state = state;
}

LinkSwitchState CProxyChannel::getSwitchState()
{
    Infra::CMutexGuard g(m_switchLock);
    return m_switchState;
}

void CProxyChannel::setSwitchState(LinkSwitchState state)
{
    Infra::CMutexGuard g(m_switchLock);
    m_switchState = state;
}

size_t CProxyChannel::sessionCount()
{
    Infra::CMutexGuard g(m_sessionLock);
    return m_sessions.size();
}

// Disconnect is sticky: once the channel state is Disconnect, no later PTCP state brings it back.
// Init and ConnStart map to Init; ConnFail and Disconnect map to Disconnect; ConnSuccess maps to
// ConnSuccess; anything else is logged and leaves the state unchanged.
void CProxyChannel::transferState(PtcpChannelState ptcpState)
{
    Infra::CMutexGuard g(m_stateLock);
    if (m_state == ProxyChannelDisconnect)
        return;
    switch (ptcpState) {
    case PtcpChannelInit:
    case PtcpChannelConnStart:
        m_state = ProxyChannelInit;
        break;
    case PtcpChannelConnFail:
    case PtcpChannelDisconnect:
        m_state = ProxyChannelDisconnect;
        break;
    case PtcpChannelConnSuccess:
        m_state = ProxyChannelConnSuccess;
        break;
    default:
        QEL_LOG_ERROR("error state[%d]\r\n", static_cast<int>(ptcpState));
        break;
    }
}

void CProxyChannel::queryRate(MapPortRate& rate)
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (m_ptcp)
        m_ptcp->query(rate);
}

void CProxyChannel::queryRemoteInfo(MapPortStat& stat)
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (m_ptcp)
        m_ptcp->query(stat);
}

int CProxyChannel::sendData(CPacket& packet)
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (!m_ptcp) {
        QEL_LOG_WARN("ptcp channel has closed!\n");
        return 0;
    }
    const int ret = m_ptcp->send(packet);
    if (ret == -1)
        QEL_LOG_ERROR("send ret == -1, error!!!!\n");
    return ret;
}

// Reports the send space less a 256-byte margin, clamped at zero. Example: space 1000 gives 744,
// and space 200 gives 0. With no channel it returns 0, so a session sees no room.
int CProxyChannel::queryBuf()
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (!m_ptcp) {
        QEL_LOG_WARN("ptcp channel has closed!\n");
        return 0;
    }
    const int room = m_ptcp->getSendSpace() - 256;
    return room < 0 ? 0 : room;
}

// written is cleared first, so callers see 0 on every early return, including when the channel is
// not yet connected.
int CProxyChannel::writev(CPacket* packets, int count, int& written)
{
    written = 0;
    if (getState() != ProxyChannelConnSuccess)
        return 0;
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (!m_ptcp) {
        QEL_LOG_WARN("ptcp channel has closed!\n");
        return 0;
    }
    const int ret = m_ptcp->writev(packets, count, written);
    if (ret == -1)
        QEL_LOG_ERROR("send ret == -1, error!!!!\n");
    return ret;
}

// Only a positive byte count counts as success; a return of 0 (no channel) and -1 both give false.
bool CProxyChannel::sendPacket(CPacket& packet)
{
    if (sendData(packet) > 0)
        return true;
    QEL_LOG_ERROR("call sendData failed.\r\n");
    return false;
}

bool CProxyChannel::sendSyn(uint32_t sessionId, const char* ipText, uint16_t port)
{
    QEL_LOG_TRACE("connect remote [%s:%u] sessoin[%u].\r\n", ipText, static_cast<unsigned>(port), sessionId);
    CPacket p = makeSynPacket(sessionId, ipText, port);
    return sendPacket(p);
}

bool CProxyChannel::sendAck(uint32_t sessionId, int codeIndex)
{
    CPacket p = makeAckPacket(sessionId, codeIndex);
    return sendPacket(p);
}

bool CProxyChannel::sendKeepAlive()
{
    CPacket p = makeQelPacket(qelTypeKeepAlive, 0, nullptr, 0);
    return sendPacket(p);
}

bool CProxyChannel::sendPause()
{
    CPacket p = makeQelPacket(qelTypePause, 0, nullptr, 0);
    return sendPacket(p);
}

bool CProxyChannel::sendPauseAck(uint32_t channelId)
{
    CPacket p = makeChannelIdPacket(qelTypePauseAck, channelId);
    return sendPacket(p);
}

bool CProxyChannel::sendResume(uint32_t channelId)
{
    CPacket p = makeChannelIdPacket(qelTypeResume, channelId);
    return sendPacket(p);
}

bool CProxyChannel::sendResumeAck(uint32_t channelId)
{
    CPacket p = makeChannelIdPacket(qelTypeResumeAck, channelId);
    return sendPacket(p);
}

bool CProxyChannel::sendResumeSuccess()
{
    CPacket p = makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0);
    return sendPacket(p);
}

// The session holds this channel's sendData, queryBuf and writev as callbacks, so every send from
// the session goes through m_ptcpLock and whichever PTCP channel is main at that moment.
TSharedPtr<CProxySession> CProxyChannel::createSession(uint32_t id, unsigned mtu, const char* ip, uint16_t port)
{
    return TSharedPtr<CProxySession>(new CProxySession(id, mtu, CProxySession::SendProc(&CProxyChannel::sendData, this),
                                                       CProxySession::RoomProc(&CProxyChannel::queryBuf, this),
                                                       CProxySession::SendManyProc(&CProxyChannel::writev, this), ip,
                                                       port));
}

TSharedPtr<CProxySession> CProxyChannel::findSession(uint32_t id)
{
    Infra::CMutexGuard g(m_sessionLock);
    auto it = m_sessions.find(id);
    return it == m_sessions.end() ? TSharedPtr<CProxySession>() : it->second;
}

// Packets for an unknown session id are dropped, and consumed keeps its incoming value.
void CProxyChannel::toSession(CPacket& packet, bool& consumed)
{
    TSharedPtr<CProxySession> session = findSession(qelSessionId(packet));
    if (session)
        session->onData(packet, consumed);
}

void CProxyChannel::flushSessions()
{
    Infra::CMutexGuard g(m_sessionLock);
    for (auto& entry : m_sessions)
        entry.second->flushPending();
}

// Returns false only when the channel is disconnected. While the switch state is at or past
// heldFrom, keepalives and reaping are skipped, so the session map stays unchanged during a
// switch.
bool CProxyChannel::secondPass(uint64_t now, LinkSwitchState heldFrom)
{
    ptcpLongTask(now);
    const ProxyChannelState state = getState();
    if (state == ProxyChannelDisconnect)
        return false;
    if (state != ProxyChannelConnSuccess || getSwitchState() >= heldFrom)
        return true;
    // Sends a keepalive on the calls where the counter is 0, 5, 10 and so on. The call is
    // qualified so that it uses the main channel, not the client's override, which sends on the
    // switch channel.
    const uint32_t c = m_tick++;
    if (c % 5 == 0)
        CProxyChannel::sendKeepAlive();
    Infra::CMutexGuard g(m_sessionLock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // A session closed by the peer still owes its last packet to TCP.
        if (it->second->getState() == SessionDisconnect && it->second->hasNoPending()) {
            sendAck(it->first, qelAckDisc);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

// Beats every session once, then removes the ones that failed or are fully closed. Sessions whose
// id the peer reported as repeated are handed to the caller so they can be opened again under a
// new id.
void CProxyChannel::checkSessions(std::vector<TSharedPtr<CProxySession>>* repeated)
{
    Infra::CMutexGuard g(m_sessionLock);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        CProxySession& s = *it->second;
        s.heartbeat();
        const int state = s.getState();
        bool remove = false;
        if (state == SessionConnRepeatId) {
            QEL_LOG_WARN("repeat session id[%u], recreate session!\n", it->first);
            if (repeated)
                repeated->push_back(it->second);
            remove = true;
        } else if (state == SessionConnTimeout) {
            QEL_LOG_TRACE("session[%u] connect timeout!\n", it->first);
            remove = true;
        } else if (state == SessionDisconnect && s.hasNoPending()) {
            QEL_LOG_TRACE("session[%u] connect disconnected!\n", it->first);
            remove = true;
        }
        // erase returns the next element, so the loop never touches an erased iterator.
        it = remove ? m_sessions.erase(it) : std::next(it);
    }
}

void CProxyChannel::ptcpHeartbeat(uint64_t now)
{
    // Starts as Disconnect, so a missing PTCP channel drives the proxy state to Disconnect.
    PtcpChannelState ptcpState = PtcpChannelDisconnect;
    {
        m_ptcpLock.lockRead();
        Infra::CRWLockGuard g(m_ptcpLock);
        if (m_ptcp) {
            m_ptcp->heartbeat(now);
            ptcpState = m_ptcp->getState();
        }
    }
    transferState(ptcpState);
}

ProxyChannelState CProxyChannel::stepState(uint64_t now)
{
    ptcpHeartbeat(now);
    const ProxyChannelState state = getState();
    // Example: with m_startTime at 1000 ms, a channel still in Init when now passes 1000 +
    // kConnectLimitMs is declared disconnected.
    if (state == ProxyChannelInit && now > m_startTime + kConnectLimitMs) {
        setState(ProxyChannelDisconnect);
        return ProxyChannelDisconnect;
    }
    if (state != ProxyChannelInit && state != ProxyChannelDisconnect && state != ProxyChannelConnSuccess)
        QEL_LOG_ERROR("error state[%d].\r\n", static_cast<int>(state));
    return state;
}

PtcpChannelPtr CProxyChannel::openPtcp(int threads, int sendBuffer, int recvBuffer, const PtcpReadCallback& onRead,
                                       const NATTraver::ConnInfo& connInfo, const TSharedPtr<NATTraver::Socket>& socket,
                                       const std::string& peerId, int linkType)
{
    // The channel is published under the write lock only after the manager has created it. If
    // creation fails, the stored pointer is empty, and callers must check it.
    PtcpChannelPtr ptcp;
    CPtcpChannelMng::create(ptcp, threads, sendBuffer, recvBuffer, onRead, connInfo, socket, peerId, linkType);
    m_ptcpLock.lockWrite();
    m_ptcp = ptcp;
    m_ptcpLock.unlock();
    return ptcp;
}

// Closing the gate under m_readGate waits for a running readPtcp loop to finish, and every later
// readPtcp then returns at once.
void CProxyChannel::stopMain()
{
    {
        Infra::CMutexGuard gate(m_readGate);
        m_readOpen = false;
    }
    setState(ProxyChannelDisconnect);
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (m_ptcp)
        m_ptcp->stopRecvTimer();
}

void CProxyChannel::ptcpLongTask(uint64_t now)
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (m_ptcp)
        m_ptcp->longTimeTaskDeal(now);
}

// onlyId 0 reads the main channel; any other id reads whichever of the main and switch channels
// has that id. Packets that are not session data are popped before the handler runs. Session data
// is popped only after the handler reports it consumed, so a session that cannot take it leaves it
// at the head and the loop stops. The handler runs with no PTCP lock held.
void CProxyChannel::readPtcp(uint32_t onlyId, const PacketHandler& handler)
{
    Infra::CMutexGuard gate(m_readGate);
    if (!m_readOpen || getState() == ProxyChannelDisconnect)
        return;
    flushSessions();
    for (;;) {
        CPacket packet;
        bool popped = false;
        uint32_t readFrom = 0;
        {
            m_ptcpLock.lockRead();
            Infra::CRWLockGuard g(m_ptcpLock);
            const PtcpChannelPtr& from = pickPtcp(onlyId);
            if (!from)
                return;
            readFrom = from->getId();
            const int ret = from->recv(packet);
            // A negative return ends this read pass without a state change; a return of 0 marks
            // the whole channel disconnected.
            if (ret < 0)
                return;
            if (ret == 0) {
                setState(ProxyChannelDisconnect);
                return;
            }
            if (!isSessionData(packet)) {
                from->pop();
                popped = true;
            }
        }
        bool consumed = true;
        handler(packet, consumed);
        if (popped)
            continue;
        if (!consumed)
            return;
        m_ptcpLock.lockRead();
        Infra::CRWLockGuard g(m_ptcpLock);
        // After a swap in between, the packet stays with the channel it came from.
        const PtcpChannelPtr& from = pickPtcp(onlyId);
        if (!from || from->getId() != readFrom)
            return;
        from->pop();
    }
}

// Returns a reference to a member or to a static empty pointer. The caller must hold m_ptcpLock
// for as long as it uses the reference.
const PtcpChannelPtr& CProxyChannel::pickPtcp(uint32_t onlyId)
{
    static const PtcpChannelPtr none;
    if (m_ptcp && (onlyId == 0 || m_ptcp->getId() == onlyId))
        return m_ptcp;
    if (onlyId != 0 && m_switchPtcp && m_switchPtcp->getId() == onlyId)
        return m_switchPtcp;
    return none;
}

// Serves sessions in turn, starting at the one that blocked last time. Example: with sessions 3, 7
// and 9 and m_lastServed 7, the order is 7, 9, 3. It stops at the first session that blocks and
// remembers it. If that id has been erased, it starts from the first session. It always returns
// true.
bool CProxyChannel::readTcp()
{
    Infra::CMutexGuard g(m_sessionLock);
    if (m_sessions.empty())
        return true;
    auto start = m_sessions.find(m_lastServed);
    if (start == m_sessions.end())
        start = m_sessions.begin();
    auto it = start;
    do {
        if (it->second->getState() == SessionConnSuccess) {
            bool blocked = false;
            it->second->readTcp(blocked);
            if (blocked) {
                m_lastServed = it->first;
                return true;
            }
        }
        if (++it == m_sessions.end())
            it = m_sessions.begin();
    } while (it != start);
    return true;
}

// ---- client side ----

namespace {
// Shared by every client channel, so ids are drawn from one sequence process-wide.
Infra::CMutex g_sessionIdLock;
uint32_t g_sessionId = 0;

uint32_t randPair()
{
    // Each value is below 0x8000, so their XOR is in [0, 0x7FFF].
    const uint32_t r1 = Utils::randomU32() & 0x7FFF;
    const uint32_t r2 = Utils::randomU32() & 0x7FFF;
    return r1 ^ r2;
}
} // namespace

// Each id mixes three random values into the previous id; shifts past bit 31 are lost. Example
// from 0 with draws 1, 2 and 3: 0x00010000, then 0x01000000, then 0x01000003 + 1 = 0x01000004. The
// same id can still come back, so createTcpSession checks for duplicates.
uint32_t CProxyChannelClient::createSessionId()
{
    uint32_t g;
    {
        Infra::CMutexGuard lock(g_sessionIdLock);
        g = g_sessionId;
        g = (randPair() | g) << 16;
        g = ((randPair() | g) & ~0xFFu) << 8;
        g = (randPair() | g) + 1;
        g_sessionId = g;
    }
    QEL_LOG_TRACE("CProxyChannelClient::createSessionId: createSessionId:[%u]\n", g);
    return g;
}

// A report is pending only when a handler was given, so reportTraversalInfo does nothing without
// one.
CProxyChannelClient::CProxyChannelClient(const P2PLinkThroughInfo& info, LinkThroughType type, const ServerInfo& server,
                                         const TSharedPtr<CProxyClientConfig>& config,
                                         const TraversalInfoHandler& handler)
    : m_peerSupportsSwitch(false), m_config(config), m_handler(handler), m_reportPending(!handler.empty()),
      m_server(server), m_streamType(info.streamType), m_deviceId(info.deviceId)
{
    PtcpChannelPtr ptcp = openPtcp(
        m_config->getConfig(PROXY_OPTION_PTCP_THREAD_NUM), m_config->getConfig(PROXY_OPTION_PTCP_SEND_BUFFER),
        m_config->getConfig(PROXY_OPTION_PTCP_RECV_BUFFER), PtcpReadCallback(&CProxyChannelClient::onPtcpRead, this),
        info.connInfo, info.socket, info.deviceId, static_cast<int>(type));
    if (ptcp)
        ptcp->connect();
    // Reset after connect so the connect time limit in stepState runs from this point.
    m_startTime = Infra::getElapsedMs();
    m_peerSupportsSwitch = isPeerSupportLinkSwitchAndLocalP2P(info.peerVersion);
}

CProxyChannelClient::~CProxyChannelClient()
{
    QEL_LOG_TRACE("~~CProxyChannelClient [%p]\r\n", static_cast<void*>(this));
    stopMain();
    {
        m_ptcpLock.lockRead();
        Infra::CRWLockGuard g(m_ptcpLock);
        if (m_switchPtcp)
            m_switchPtcp->stopRecvTimer();
    }
    // Waits out a grant running on the prober's thread. A channel that never asked leaves the
    // prober alone (nor starts it only to find nothing).
    if (m_switchRequested)
        switchQueue()->delLinkSwitchTask(LinkSwitchTask(&CProxyChannelClient::onLinkSwitchPermit, this));
    // Runs after the prober task is removed, so a late permit cannot start a new switch on a
    // half-destroyed channel.
    destroySwitchPtcp();
    dropSwitchLinkThrough();
    m_config.reset();
}

bool CProxyChannelClient::createTcpSession(int fd, const char* targetIp, uint16_t targetPort)
{
    TSharedPtr<CProxySession> session;
    uint32_t id = createSessionId();
    // Each pass draws a new id until one is not in the map.
    for (;;) {
        {
            // Looked up and stored under one lock, so two openings never take the same id,
            // and stored before the Syn leaves, so a fast answer finds its session.
            Infra::CMutexGuard g(m_sessionLock);
            if (m_sessions.find(id) == m_sessions.end()) {
                session = createSession(id, static_cast<unsigned>(m_config->getConfig(PROXY_OPTION_MTU)), targetIp,
                                        targetPort);
                session->attachSocket(fd);
                m_sessions[id] = session;
                m_targets[id] = Target{targetIp, targetPort};
                break;
            }
        }
        QEL_LOG_WARN("repeat key[%d], recreate session id\n", static_cast<int>(id));
        id = createSessionId();
    }
    // From the Pause on, a Syn on the relay link may reach the device after the swap, or be
    // answered on a link this side then drops: it waits for the link the switch ends on.
    // Decided and sent under the switch lock, so a Syn sent now never follows the Pause.
    Infra::CMutexGuard g(m_switchLock);
    if (m_switchState >= switchStatePause)
        m_heldSyns.push_back(id);
    else
        sendSyn(id, targetIp, targetPort);
    return true;
}

// Runs only once the switch has returned to Init. The list is swapped out under the lock, so Syns
// held after this call wait for the next call. Ids whose sessions have since been removed are
// skipped.
void CProxyChannelClient::sendHeldSyns()
{
    std::vector<uint32_t> ids;
    {
        Infra::CMutexGuard g(m_switchLock);
        if (m_switchState != switchStateInit)
            return;
        ids.swap(m_heldSyns);
    }
    for (uint32_t id : ids) {
        Target target;
        {
            Infra::CMutexGuard g(m_sessionLock);
            auto it = m_sessions.find(id);
            if (it == m_sessions.end())
                continue;
            // The wait for the answer starts when the Syn goes.
            it->second->restartConnectLimit();
            target = m_targets[id];
        }
        sendSyn(id, target.ip.c_str(), target.port);
    }
}

// The timestamp is ignored; the channel id limits reading to the channel that signalled.
void CProxyChannelClient::onPtcpRead(uint64_t, uint32_t ptcpChannelId)
{
    // The switch channel comes with the link switch; until then only the main one reads.
    readPtcp(ptcpChannelId, PacketHandler(&CProxyChannelClient::onQelPacket, this));
}

void CProxyChannelClient::onQelPacket(CPacket& packet, bool& consumed)
{
    // Packets that fail the check are dropped, and consumed stays true, so readPtcp pops them.
    if (!checkQelPacket(packet))
        return;
    const int type = qelPacketType(packet);
    switch (type) {
    case qelTypeData:
    case qelTypeAck:
        toSession(packet, consumed);
        break;
    case qelTypeSyn:
        QEL_LOG_WARN("CProxyChannelClient::onQelPacket: recv error msg[qelTypeSyn]!\n");
        break;
    case qelTypeKeepAlive:
    case qelTypeDataExt:
        break;
    case qelTypeClose:
        setState(ProxyChannelDisconnect);
        break;
    case qelTypePauseAck: {
        QEL_LOG_WARN("recv qelTypePauseAck\r\n");
        Infra::CMutexGuard g(m_switchLock);
        // The PauseAck carries the channel id that the later Resume must name; it is accepted only
        // while waiting in Pause, and other states only log it.
        if (m_switchState == switchStatePause) {
            m_pauseAckId = qelChannelId(packet);
            m_switchState = switchStatePauseAck;
        } else {
            QEL_LOG_ERROR("recv qelTypePauseAck in switch state[%d].\r\n", m_switchState);
        }
        break;
    }
    case qelTypeResumeAck: {
        QEL_LOG_WARN("recv qelTypeResumeAck\r\n");
        Infra::CMutexGuard g(m_switchLock);
        // A ResumeAck while in Resume ends the switch on the direct link; one after the direct
        // attempt timed out means the relay resumed. In any other state it is ignored.
        if (m_switchState == switchStateResume)
            m_switchState = switchStateSwitchResumed;
        else if (m_switchState == switchStateResumeAckTimeout)
            m_switchState = switchStateRelayResumed;
        break;
    }
    default:
        QEL_LOG_ERROR("invalid qel message[%d]\r\n", type);
        break;
    }
}

// Targets are copied before the map is pruned, because pruning removes the entries of sessions
// that checkSessions has just erased.
void CProxyChannelClient::sessionCheck()
{
    std::vector<TSharedPtr<CProxySession>> again;
    checkSessions(&again);
    std::vector<Target> targets;
    {
        Infra::CMutexGuard g(m_sessionLock);
        for (auto& session : again)
            targets.push_back(m_targets[session->getId()]);
        // Targets live exactly as long as their sessions.
        for (auto it = m_targets.begin(); it != m_targets.end();)
            it = m_sessions.count(it->first) ? std::next(it) : m_targets.erase(it);
    }
    for (size_t i = 0; i < again.size(); ++i) {
        const TSharedPtr<CProxySession>& session = again[i];
        const Target& target = targets[i];
        // The new session owns the TCP connection; the old one only says DISC for its id.
        session->setHandedOver(true);
        createTcpSession(session->getFd(), target.ip.c_str(), target.port);
    }
}

// The switch channel is beaten before stepState, so a direct channel that failed before a Pause is
// already gone when the switch state is read. Sessions are checked, and info is reported, only
// while connected.
void CProxyChannelClient::heartbeat()
{
    const uint64_t now = Infra::getElapsedMs();
    switchPtcpHeartbeat(now);
    const ProxyChannelState state = stepState(now);
    if (state == ProxyChannelDisconnect)
        return;
    if (state == ProxyChannelConnSuccess)
        sessionCheck();
    queryLinkState();
    // Read again: setting up the direct channel takes time, and the Pause's wait for its
    // answer starts when the Pause goes.
    procLinkSwitch(Infra::getElapsedMs());
    if (state == ProxyChannelConnSuccess)
        reportTraversalInfo();
}

// Accepts a link from outside only while the channel is connected. The link is stored only while
// the switch state is below 2; otherwise it is only logged, and true is still returned.
bool CProxyChannelClient::replaceLink(const TSharedPtr<CLinkThroughClient>& linkThrough)
{
    if (getState() != ProxyChannelConnSuccess)
        return false;
    Infra::CMutexGuard g(m_switchLock);
    if (m_switchState < 2) {
        {
            Infra::CMutexGuard l(m_linkLock);
            m_switchLinkThrough = linkThrough;
        }
        m_switchState = 1;
        // The link-through's time limit runs from here, as for one the channel starts.
        m_switchStartTime = Infra::getElapsedMs();
        QEL_LOG_WARN("Replace LinkThroughClient[%p]\n", static_cast<void*>(linkThrough.get()));
    } else {
        QEL_LOG_WARN("Channel Switching[%p]\n", static_cast<void*>(linkThrough.get()));
    }
    return true;
}

void CProxyChannelClient::notifyFirstP2PFinish()
{
    QEL_LOG_TRACE("First P2P Finished\n");
    Infra::CMutexGuard l(m_linkLock);
    m_firstP2PFinished = true;
}

bool CProxyChannelClient::firstP2PFinished()
{
    Infra::CMutexGuard l(m_linkLock);
    return m_firstP2PFinished;
}

// The switch channel gets its long task first. Passing switchStateLinked stops keepalives and
// session reaping from the Linked state on; a new switch is requested only below Linked.
bool CProxyChannelClient::longTimeTaskDeal(uint64_t now)
{
    {
        m_ptcpLock.lockRead();
        Infra::CRWLockGuard g(m_ptcpLock);
        if (m_switchPtcp)
            m_switchPtcp->longTimeTaskDeal(now);
    }
    if (!secondPass(now, switchStateLinked))
        return false;
    if (getState() == ProxyChannelConnSuccess && getSwitchState() < switchStateLinked)
        requestLinkSwitch(now);
    return true;
}

// ---- link switch ----

namespace {
std::atomic<CMultiStunClient*> g_switchQueue{nullptr};
}

// Lets a caller set the prober; when none is set, switchQueue falls back to the shared instance.
void CProxyChannelClient::setSwitchQueue(CMultiStunClient* queue)
{
    g_switchQueue.store(queue);
}

CMultiStunClient* CProxyChannelClient::switchQueue()
{
    CMultiStunClient* queue = g_switchQueue.load();
    return queue ? queue : CMultiStunClient::instance();
}

// Compare-and-set: the state moves only if it still equals from. procLinkSwitch uses it to undo
// its own step without overwriting a state set by a packet in the meantime.
bool CProxyChannelClient::moveSwitchState(LinkSwitchState from, LinkSwitchState to)
{
    Infra::CMutexGuard g(m_switchLock);
    if (m_switchState != from)
        return false;
    m_switchState = to;
    return true;
}

int CProxyChannelClient::mainLinkType()
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    return m_ptcp ? m_ptcp->getLinkType() : -1;
}

bool CProxyChannelClient::hasSwitchChannel()
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    return static_cast<bool>(m_switchPtcp);
}

// A switch is tried only from a relayed main channel, with the option on, no switch running, a
// peer that supports it, no attempt counted yet and the first P2P attempt finished. Each failure
// adds to m_attempts, so after one failed attempt this stays false.
bool CProxyChannelClient::canLinkSwitch()
{
    return mainLinkType() == linkThroughRelay && m_config->getConfig(PROXY_OPTION_LINK_SWITCH) != 0
        && getSwitchState() == switchStateInit && m_peerSupportsSwitch && m_attempts.load() < 1 && firstP2PFinished();
}

// Called on the prober's thread; requestLinkSwitch takes the permit on the channel's thread.
void CProxyChannelClient::onLinkSwitchPermit()
{
    Infra::CMutexGuard g(m_permitLock);
    m_switchPermitted = true;
}

// Enqueues at most one request at a time. The permit is consumed whether or not a switch then
// starts, and consuming it clears the request flag so a new request can be made.
void CProxyChannelClient::requestLinkSwitch(uint64_t now)
{
    if (canLinkSwitch() && !m_switchRequested
        && switchQueue()->addLinkSwitchTask(now, LinkSwitchTask(&CProxyChannelClient::onLinkSwitchPermit, this)))
        m_switchRequested = true;
    bool permitted;
    {
        Infra::CMutexGuard g(m_permitLock);
        permitted = m_switchPermitted;
        if (permitted) {
            m_switchPermitted = false;
            m_switchRequested = false;
        }
    }
    // A link handed in by the core meanwhile already runs: that one is kept.
    if (permitted && getSwitchState() == switchStateInit)
        startLinkSwitch();
}

// The switch state moves to Linking last, after the link and its start time are stored, because
// queryLinkState and the Linking time limit read both.
void CProxyChannelClient::startLinkSwitch()
{
    TSharedPtr<CProxyP2PClient> p2p(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
    p2p->setConfig(m_server);
    TSharedPtr<CLinkThroughClient> link(new CLinkThroughClient(
        p2p, m_server, false, m_config->getConfig(PROXY_OPTION_PORT_GUESS) != 0, false,
        m_config->getConfig(PROXY_OPTION_LINK_SWITCH) != 0, m_config->getConfig(PROXY_OPTION_MULTI_HOLE_PUNCH) != 0,
        m_deviceId.c_str(), 0, static_cast<uint32_t>(m_streamType), true));
    {
        Infra::CMutexGuard l(m_linkLock);
        m_switchLinkThrough = link;
    }
    m_switchStartTime = Infra::getElapsedMs();
    setSwitchState(switchStateLinking);
}

void CProxyChannelClient::dropSwitchLinkThrough()
{
    TSharedPtr<CLinkThroughClient> link;
    {
        Infra::CMutexGuard l(m_linkLock);
        link = m_switchLinkThrough;
        m_switchLinkThrough.reset();
    }
    // Released outside the lock: its teardown stops set-ups.
    link.reset();
}

void CProxyChannelClient::destroySwitchPtcp()
{
    PtcpChannelPtr retired;
    m_ptcpLock.lockWrite();
    retired = m_switchPtcp;
    m_switchPtcp.reset();
    m_ptcpLock.unlock();
    if (retired)
        CPtcpChannelMng::destroyByChannel(retired);
}

// A direct channel that disconnects before the Pause is dropped, and the switch goes back to Init.
// From Pause on it is kept, and the time limits in procLinkSwitchException settle the switch
// instead.
void CProxyChannelClient::switchPtcpHeartbeat(uint64_t now)
{
    PtcpChannelState state = PtcpChannelInit;
    {
        m_ptcpLock.lockRead();
        Infra::CRWLockGuard g(m_ptcpLock);
        if (!m_switchPtcp)
            return;
        m_switchPtcp->heartbeat(now);
        state = m_switchPtcp->getState();
    }
    // Once the device is paused the time limits bring it back over the relay; a switch
    // state of 0 there would leave the device paused and local reading stopped for good.
    if (state != PtcpChannelDisconnect || getSwitchState() >= switchStatePause)
        return;
    destroySwitchPtcp();
    setSwitchState(switchStateInit);
}

// Acts only in Linking. While the link is still running, nothing changes and the Linking time
// limit applies.
void CProxyChannelClient::queryLinkState()
{
    if (getSwitchState() != switchStateLinking)
        return;
    TSharedPtr<CLinkThroughClient> link;
    {
        Infra::CMutexGuard l(m_linkLock);
        link = m_switchLinkThrough;
    }
    if (!link)
        return;
    const LinkThroughState state = link->getLinkState();
    if (state.p2pState == linkThroughSucceeded) {
        QEL_LOG_WARN("ice success, begin to link switch!\n");
        const P2PLinkThroughInfo& info = state.p2pInfo;
        PtcpChannelPtr ptcp;
        CPtcpChannelMng::create(ptcp, m_config->getConfig(PROXY_OPTION_PTCP_THREAD_NUM),
                                m_config->getConfig(PROXY_OPTION_PTCP_SEND_BUFFER),
                                m_config->getConfig(PROXY_OPTION_PTCP_RECV_BUFFER),
                                PtcpReadCallback(&CProxyChannelClient::onPtcpRead, this), info.connInfo, info.socket,
                                info.deviceId, linkThroughP2P);
        // Reachable by the read handler before the first segment can arrive.
        m_ptcpLock.lockWrite();
        m_switchPtcp = ptcp;
        m_ptcpLock.unlock();
        if (!ptcp || !ptcp->connect()) {
            QEL_LOG_ERROR("connect failed.\r\n");
            destroySwitchPtcp();
            setSwitchState(switchStateInit);
        } else {
            {
                Infra::CMutexGuard g(m_switchLock);
                // Cleared so that the Resume cannot carry an id left over from an earlier switch.
                m_pauseAckId = 0;
            }
            setSwitchState(switchStateLinked);
        }
        // The link-through is released on success as well, because the new PTCP channel now holds
        // what the connection needs.
        dropSwitchLinkThrough();
    } else if (state.p2pState == linkThroughFailed) {
        // A failed attempt is counted, which keeps canLinkSwitch false from now on.
        ++m_attempts;
        QEL_LOG_TRACE("Link Through Notify Exception! localPort:%d\n", static_cast<int>(state.p2pInfo.localPort));
        setSwitchState(switchStateInit);
        dropSwitchLinkThrough();
    }
}

// One step per heartbeat: Linked sends the Pause; PauseAck sends the Resume over the direct
// channel; the two resumed states end the switch on one link, return to Init and release the held
// Syns. The waiting states only check their time limits.
void CProxyChannelClient::procLinkSwitch(uint64_t now)
{
    const LinkSwitchState state = getSwitchState();
    switch (state) {
    case switchStateInit:
        break;
    case switchStateLinking:
    case switchStatePause:
    case switchStateResume:
    case switchStateResumeAckTimeout:
        procLinkSwitchException(now, state);
        break;
    case switchStateLinked:
        // No local data is read until the sessions run on the link they end on.
        CProxyThreadPool::instance(1)->detach(readTask());
        // The state moves first: the PauseAck may come back before sendPause returns.
        {
            Infra::CMutexGuard g(m_switchLock);
            m_pauseTime = now;
            m_switchState = switchStatePause;
        }
        QEL_LOG_TRACE("set switch state to switchStatePause\r\n");
        sendPause();
        break;
    case switchStatePauseAck: {
        // If the wait has already run out, fallBackToRelay has moved the state, and no Resume is
        // sent.
        if (procLinkSwitchException(now, state))
            break;
        uint32_t id;
        {
            Infra::CMutexGuard g(m_switchLock);
            id = m_pauseAckId;
            m_switchState = switchStateResume;
        }
        if (sendResume(id))
            QEL_LOG_WARN("set switch state switchStateResume\r\n");
        else
            moveSwitchState(switchStateResume, switchStatePauseAck);
        break;
    }
    case switchStateRelayResumed:
        QEL_LOG_WARN("resume channel to relay.\r\n");
        resumeRelayLink();
        setSwitchState(switchStateInit);
        sendHeldSyns();
        break;
    case switchStateSwitchResumed:
        finishLinkSwitch();
        setSwitchState(switchStateInit);
        QEL_LOG_WARN("link switch success.\r\n");
        sendHeldSyns();
        break;
    default:
        QEL_LOG_ERROR("error link switch state[%d]\r\n", state);
        break;
    }
}

// Sends the Resume over the main (relay) channel through the base-class sendResume, because the
// client override would use the direct channel.
void CProxyChannelClient::fallBackToRelay(uint64_t now, LinkSwitchState from)
{
    uint32_t id;
    {
        Infra::CMutexGuard g(m_switchLock);
        // A ResumeAck on the direct link may have won the race.
        if (m_switchState != from)
            return;
        m_switchState = switchStateResumeAckTimeout;
        m_relayResumeTime = now;
        id = m_pauseAckId;
    }
    // A fallback counts as an attempt, so no further switch is requested.
    ++m_attempts;
    CProxyChannel::sendResume(id);
}

// Returns true when the limit has run out and the state was changed. PauseAck and Resume are both
// measured from the Pause, so the time spent in PauseAck shortens the wait for the ResumeAck.
// Example: if the Pause went at 5000 ms, both give up once now passes 5000 + kSwitchAckLimitMs.
bool CProxyChannelClient::procLinkSwitchException(uint64_t now, LinkSwitchState state)
{
    uint64_t pauseTime, relayResumeTime;
    {
        Infra::CMutexGuard g(m_switchLock);
        pauseTime = m_pauseTime;
        relayResumeTime = m_relayResumeTime;
    }
    switch (state) {
    case switchStateLinking:
        if (now <= m_switchStartTime + kSwitchLinkLimitMs)
            return false;
        QEL_LOG_ERROR("ice check timeout, set switch state to switchStateInit.\r\n");
        dropSwitchLinkThrough();
        destroySwitchPtcp();
        setSwitchState(switchStateInit);
        ++m_attempts;
        return true;
    case switchStatePause:
        if (now <= pauseTime + kSwitchAckLimitMs)
            return false;
        QEL_LOG_ERROR("recv qelTypePauseAck timeout, set state to Disconnect.\r\n");
        // With no PauseAck, the device's pause state is not known, so the whole channel is dropped
        // instead of resuming on the relay.
        setState(ProxyChannelDisconnect);
        return true;
    case switchStatePauseAck:
        if (now <= pauseTime + kSwitchAckLimitMs)
            return false;
        QEL_LOG_WARN("send qelTypeResume timeout, set switch state to switchStateResumeAckTimeout.\r\n");
        fallBackToRelay(now, state);
        return true;
    case switchStateResume:
        if (now <= pauseTime + kSwitchAckLimitMs)
            return false;
        QEL_LOG_WARN("recv qelTypeResumeAck in p2p channel timeout, set switch state to "
                     "linkSwitchStateSwitchResumeTimeout.\r\n");
        fallBackToRelay(now, state);
        return true;
    case switchStateResumeAckTimeout:
        if (now <= relayResumeTime + kSwitchAckLimitMs)
            return false;
        QEL_LOG_ERROR("recv qelTypeResumeAck in relay channel timeout, set state to disconnect.\r\n");
        setState(ProxyChannelDisconnect);
        return true;
    default:
        QEL_LOG_ERROR("error state[%d]\r\n", state);
        return false;
    }
}

// The direct channel becomes the main one under the write lock, and the old main is destroyed by
// its id outside the lock. ResumeSuccess then goes out on the new main channel, and local reading
// starts again. With no direct channel, nothing is swapped, but ResumeSuccess is still sent.
void CProxyChannelClient::finishLinkSwitch()
{
    uint32_t oldId = 0;
    PtcpChannelPtr retired;
    m_ptcpLock.lockWrite();
    if (m_switchPtcp) {
        retired = m_ptcp;
        oldId = m_ptcp ? m_ptcp->getId() : 0;
        m_ptcp = m_switchPtcp;
        m_switchPtcp.reset();
    }
    m_ptcpLock.unlock();
    if (retired) {
        retired->stopRecvTimer();
        CPtcpChannelMng::destroy(oldId);
        retired.reset();
    }
    sendResumeSuccess();
    CProxyThreadPool::instance(1)->attach(readTask());
}

// Drops the direct channel, tells the device through the relay, and starts local reading again.
void CProxyChannelClient::resumeRelayLink()
{
    PtcpChannelPtr retired;
    m_ptcpLock.lockWrite();
    retired = m_switchPtcp;
    m_switchPtcp.reset();
    m_ptcpLock.unlock();
    if (retired) {
        retired->stopRecvTimer();
        CPtcpChannelMng::destroy(retired->getId());
        retired.reset();
    }
    sendResumeSuccess();
    CProxyThreadPool::instance(1)->attach(readTask());
}

// Reports at most once. After a successful switch the main link is no longer relayed, so the
// report goes out even though no attempt was counted.
void CProxyChannelClient::reportTraversalInfo()
{
    if (!m_reportPending)
        return;
    // A relayed channel that may still move waits for its attempt, to report the link it keeps.
    if (m_attempts.load() < 1 && mainLinkType() == linkThroughRelay && m_peerSupportsSwitch
        && m_config->getConfig(PROXY_OPTION_LINK_SWITCH) != 0)
        return;
    PtcpTraversalInfo info;
    // Zeroed so that fields getTraversalInfo leaves unset are reported as zero.
    std::memset(&info, 0, sizeof info);
    {
        m_ptcpLock.lockRead();
        Infra::CRWLockGuard g(m_ptcpLock);
        if (!m_ptcp)
            return;
        m_ptcp->getTraversalInfo(info);
    }
    m_handler(info.peerId, info.peerIp, info.peerPort, info.localIp, info.localPort, info.linkType);
    m_reportPending = false;
    QEL_LOG_TRACE("[%s] LinkType: %d\n", info.peerId, info.linkType);
}

// Returns 0 when there is no direct channel or it is not yet connected, so callers treat the
// packet as not sent.
int CProxyChannelClient::sendDataInSwitchChannel(CPacket& packet)
{
    m_ptcpLock.lockRead();
    Infra::CRWLockGuard g(m_ptcpLock);
    if (!m_switchPtcp) {
        QEL_LOG_ERROR("switch channel is close.\r\n");
        return 0;
    }
    if (m_switchPtcp->getState() != PtcpChannelConnSuccess) {
        QEL_LOG_ERROR("switch channel is not connect success.\r\n");
        return 0;
    }
    const int ret = m_switchPtcp->send(packet);
    if (ret == -1)
        QEL_LOG_ERROR("send ret == -1, error!!!!\n");
    return ret;
}

bool CProxyChannelClient::sendResume(uint32_t channelId)
{
    CPacket p = makeChannelIdPacket(qelTypeResume, channelId);
    if (sendDataInSwitchChannel(p) > 0)
        return true;
    QEL_LOG_ERROR("send qelTypeResume failed.\r\n");
    return false;
}

// Unlike the base version, this one sends only over the direct channel and returns false while
// that channel is absent or not connected.
bool CProxyChannelClient::sendKeepAlive()
{
    QEL_LOG_WARN("send keep alive.\r\n");
    CPacket p = makeQelPacket(qelTypeKeepAlive, 0, nullptr, 0);
    if (sendDataInSwitchChannel(p) > 0)
        return true;
    QEL_LOG_ERROR("call sendDataInSwitchChannel failed.\r\n");
    return false;
}

} // namespace Qel
} // namespace Vantor
