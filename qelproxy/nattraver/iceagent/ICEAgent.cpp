/*
 * Implements the ICE agent. Guessing ranges and a count of reserved sessions are kept for the
 * whole process. setConfig copies and bounds the caller's configuration, wraps the caller's socket
 * as key 0, and, depending on the local and remote values, reserves sessions and opens extra
 * sockets under keys 1 to n. startConnectCheck turns the plan into sessions and attaches heartbeat
 * to the agent's own event driver. On each heartbeat it ticks the sessions, reads the sockets and,
 * once one session connects or all have ended, calls the handler once. setConfig and
 * setConnInfoHandler are refused once the checks have started.
 */
#include "nattraver/iceagent/ICEAgent.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "Utils/Random.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vantor {
namespace NATTraver {

namespace {

// Read only by the constructor, so a change reaches agents made afterwards. Atomic, so the setters
// below need no lock.
std::atomic<int> s_rangeD{16};
std::atomic<int> s_rangeR{400};
std::atomic<int> s_rangeS{16};

// Guessed sessions reserved by all agents of the process.
struct Reservations {
    // Guarded by its own lock, separate from any agent's m_lock, since every agent adds to and
    // takes from total.
    Infra::CMutex lock;
    int total = 0;
};

Reservations& reservations()
{
    static Reservations r;
    return r;
}

const int kRecvBufferSize = 2048;

} // namespace

bool IICEAgent::generateID(char* buf, unsigned len)
{
    if (!buf || len < 8) {
        QEL_LOG_ERROR("<ICE>CICEAgent::generateID len mast >= 8!");
        return false;
    }
    if (!stunRandomId(buf, len)) {
        QEL_LOG_ERROR("<ICE>CICEAgent::generateID no random bytes!");
        return false;
    }
    return true;
}

void IICEAgent::setDefaultRange(int range)
{
    // Stores the range only after clamping it. Running agents keep the range they copied when they
    // were made.
    s_rangeD = clampDefaultRange(range);
}

void IICEAgent::setConeVsSymmRange(int range)
{
    s_rangeR = clampConeVsSymmRange(range);
}

void IICEAgent::setSymmVsSymmRange(int range)
{
    s_rangeS = clampSymmVsSymmRange(range);
}

int IICEAgent::getDefaultRange()
{
    return s_rangeD;
}

int IICEAgent::getConeVsSymmRange()
{
    return s_rangeR;
}

int IICEAgent::getSymmVsSymmRange()
{
    return s_rangeS;
}

CICEAgent::CFactory::CFactory()
{
    registerFactory("ICEAgent");
}

CICEAgent::CFactory::~CFactory()
{
    unregisterFactory("ICEAgent");
}

Component::IUnknown* CICEAgent::CFactory::create()
{
    return new (std::nothrow) CICEAgent();
}

void registerIceAgentFactory()
{
    // The function-local static registers the factory on the first call only; it is unregistered
    // when the process's statics are destroyed.
    static CICEAgent::CFactory factory;
    (void)factory;
}

// Snapshots the ranges and derives the budgets from that snapshot, so the sockets, the reservation
// and the plan all agree even if a setter runs later.
CICEAgent::CICEAgent()
    : m_userValue(0), m_state(STATE_IDLE), m_nextSession(0), m_driver(new CNATEventDriver()), m_invert(false),
      m_reserved(0), m_rangeD(s_rangeD), m_rangeR(s_rangeR), m_rangeS(s_rangeS)
{
    std::memset(&m_config, 0, sizeof m_config);
    std::memset(&m_connInfo, 0, sizeof m_connInfo);
    m_budgetA = iceBudgetA(m_rangeR);
    m_budgetB = iceBudgetB(m_rangeS);
}

CICEAgent::~CICEAgent()
{
    // The driver, whose heartbeat uses the sessions and sockets, is stopped and dropped before the
    // reservation and the maps go.
    m_driver->stop();
    m_driver.reset();
    releaseReservation();
    QEL_LOG_INFO("<ICE> CICEAgent::~CICEAgent() this [%p]!!!", static_cast<void*>(this));
    m_knownPeers.clear();
    m_links.clear();
    m_sessions.clear();
    m_sockets.clear();
}

void CICEAgent::getVersion(Infra::CBuildVersion* out)
{
    if (out)
        *out = Infra::CBuildVersion("ICEAgent", 1, 1, 1, "$Version$", "May 16 2019");
}

int CICEAgent::getState()
{
    Infra::CMutexGuard guard(m_lock);
    return m_state;
}

void CICEAgent::setState(int state)
{
    Infra::CMutexGuard guard(m_lock);
    m_state = state;
}

int CICEAgent::getReservedTotal()
{
    Reservations& r = reservations();
    Infra::CMutexGuard guard(r.lock);
    return r.total;
}

void CICEAgent::releaseReservation()
{
    // Repeatable: m_reserved is zeroed, so calling it from both setConfig and the destructor
    // returns the agent's share only once.
    Reservations& r = reservations();
    Infra::CMutexGuard guard(r.lock);
    r.total -= m_reserved;
    m_reserved = 0;
}

bool CICEAgent::reserve(int n)
{
    Reservations& r = reservations();
    Infra::CMutexGuard guard(r.lock);
    // The limit is 800 including a headroom of 256. With 0 reserved, 400 is accepted (656 ≤ 800);
    // a second agent asking for 400 then sees 1056 and is refused.
    if (kMaxSessions < r.total + n + kSessionHeadroom) {
        QEL_LOG_ERROR("Too many sessions, curSessionNum: %d, maxSessionNum: %d", r.total, kMaxSessions);
        // On refusal the configuration falls back to the no-guess value, which the plan later
        // reads from m_config. m_reserved keeps its value, zero after setConfig's release.
        m_config.localValueT = kIceNatOldFlow;
        return false;
    }
    // Assigned, not added: the caller must have released any earlier share.
    m_reserved = n;
    r.total += n;
    return true;
}

void CICEAgent::openSockets(int count)
{
    // Keys start at 1 because 0 is the caller's socket; the plan's keys must fall in 1..count, or
    // addSession drops those sessions.
    for (int key = 1; key <= count; ++key) {
        Memory::TSharedPtr<Socket> socket(new Socket(true));
        Address any("0.0.0.0", 0);
        // A failed bind goes unreported: the first send then takes a port from the system.
        socket->bind(any);
        m_sockets[key] = socket;
        Memory::TSharedPtr<CSCLink> link(new CSCLink());
        link->setFd(socket->getFd());
        link->setIdentity(m_config.ownIdentity);
        m_links[key] = link;
    }
}

bool CICEAgent::setConfig(const IceConfig* config)
{
    // The state is read before the lock is taken below.
    if (getState() >= STATE_CHECKING) {
        QEL_LOG_ERROR("CICEAgent::setConfig have already setConfig!");
        return false;
    }
    if (!config)
        return false;
    Infra::CMutexGuard guard(m_lock);
    m_config = *config;
    if (m_config.timeout > kMaxTimeoutMs)
        m_config.timeout = kMaxTimeoutMs;
    // Counts outside the array would read past it when the plan picks the last record.
    if (m_config.candidateCount < 0)
        m_config.candidateCount = 0;
    if (m_config.candidateCount > kIceMaxCandidates)
        m_config.candidateCount = kIceMaxCandidates;
    for (IceCandidate& c : m_config.candidates)
        c.address[sizeof c.address - 1] = '\0';

    // A new configuration replaces the earlier one's sockets and reservation; adding to
    // the reservation would take that budget from the process for good.
    releaseReservation();
    m_sockets.clear();
    m_links.clear();
    // Key 0 always wraps the caller's fd, so the plan has a socket even when nothing is guessed.
    m_sockets[0] = Memory::TSharedPtr<Socket>(new Socket(m_config.fd, false));
    Memory::TSharedPtr<CSCLink> link(new CSCLink());
    link->setFd(m_config.fd);
    link->setIdentity(m_config.ownIdentity);
    m_links[0] = link;

    const int nl = m_config.localValueT;
    const int nr = m_config.remoteValueT;
    // The special values ask for no guessing: nothing to reserve or open.
    const bool noGuess = nr == kIceNatOldFlow || nl == kIceNatOldFlow || nl == kIceNatNoGuess || nl == kIceNatOldFlowAlt;
    bool ok = true;
    // Examples: local 0 and remote 2 reserves 400 sessions but opens no sockets; local 3 and
    // remote 0 reserves 400 and opens sockets 1..400; both positive reserves the symmetric count
    // for 16 and opens 16 sockets. Any other combination, both zero for instance, reserves nothing
    // and succeeds.
    if (!noGuess && nl == 0 && nr > 0) {
        ok = reserve(m_rangeR);
    } else if (!noGuess && nl > 0 && nr == 0) {
        ok = reserve(m_rangeR);
        if (ok)
            openSockets(m_rangeR);
    } else if (!noGuess && nl > 0 && nr > 0) {
        ok = reserve(iceSymmSessionCount(m_rangeS));
        if (ok)
            openSockets(m_rangeS);
    }
    return ok;
}

bool CICEAgent::setConnInfoHandler(const ConnectionInfoHandler& handler, int userValue)
{
    Infra::CMutexGuard guard(m_lock);
    if (m_state >= STATE_CHECKING) {
        QEL_LOG_ERROR("CICEAgent::setConnInfoHandler have already set ConnectionInfoHandler!");
        return false;
    }
    m_handler = handler;
    m_userValue = userValue;
    return true;
}

bool CICEAgent::enableInvert()
{
    // Sessions read the flag when created, so it must be set before startConnectCheck to cover the
    // planned sessions; receiveOn applies it to every datagram.
    m_invert = true;
    return true;
}

void CICEAgent::getSessionConfig(std::vector<IceSessionConfig>& plan)
{
    IcePlanInput in;
    in.config = m_config;
    in.rangeD = m_rangeD;
    in.rangeR = m_rangeR;
    in.rangeS = m_rangeS;
    in.budgetA = m_budgetA;
    in.budgetB = m_budgetB;
    auto it = m_sockets.find(0);
    if (it != m_sockets.end()) {
        Address local;
        // If the caller's socket has no readable local address, the plan input keeps its default
        // port.
        if (it->second->getLocalAddress(local) == 0)
            in.localPort0 = local.getPort();
    }
    Address::getLocalIP(in.localIps);
    CIcePlanner planner(in, [] { return Utils::randomInt(); });
    planner.getSessionConfig(plan);
}

void CICEAgent::addSession(int key, const char* address, int port, uint64_t timeoutMs, uint64_t now)
{
    // Skips any plan entry whose key has no opened socket.
    auto socket = m_sockets.find(key);
    auto link = m_links.find(key);
    if (socket == m_sockets.end() || link == m_links.end())
        return; // no such socket: never configured
    // The session number staggers each first Syn by 40 ms per session. m_knownPeers records only
    // the IP, so receiveOn adds no second session for another port of the same host.
    SessionPtr session(new CICESession(address, port, static_cast<unsigned>(m_nextSession), socket->second,
                                       link->second, timeoutMs, m_invert, now));
    m_sessions[m_nextSession] = session;
    ++m_nextSession;
    m_knownPeers.insert(address);
}

bool CICEAgent::startConnectCheck()
{
    {
        Infra::CMutexGuard guard(m_lock);
        if (m_handler.empty()) {
            QEL_LOG_ERROR("<ICE> ConnectionInfoHandler not set!");
            return false;
        }
        if (m_state >= STATE_CHECKING) {
            QEL_LOG_ERROR("<ICE> ice is running!");
            return false;
        }
        // Set under the lock before the plan is built, so a concurrent second start is refused.
        m_state = STATE_CHECKING;
    }
    m_nextSession = 0;
    std::vector<IceSessionConfig> plan;
    getSessionConfig(plan);
    // One start time for every session, so their first Syns differ only by their numbers.
    uint64_t now = Infra::getElapsedMs();
    for (const IceSessionConfig& c : plan)
        addSession(c.key, c.address.c_str(), c.port, static_cast<uint64_t>(c.timeout), now);
    QEL_LOG_WARN("Session count: %d", static_cast<int>(m_sessions.size()));
    m_driver->attach(TimeHandler(&CICEAgent::heartbeat, this));
    m_driver->start();
    return true;
}

bool CICEAgent::heartbeat(uint64_t now)
{
    int state = getState();
    // Keeps returning true while checking. After that the handler runs at most once, and states
    // other than connected or failed end without calling it.
    if (state == STATE_CHECKING) {
        checkPass(now);
        return true;
    }
    if (state == STATE_CONNECTED)
        m_handler(true, &m_connInfo, m_userValue);
    else if (state == STATE_FAILED)
        m_handler(false, &m_connInfo, m_userValue);
    setState(STATE_FINISHED);
    QEL_LOG_INFO("<ICE> heartbeat exit this[%p]!!!", static_cast<void*>(this));
    return false;
}

void CICEAgent::checkPass(uint64_t now)
{
    bool connected = false;
    // Sessions are ticked in key order; the first connected one decides the reported pair.
    for (auto& entry : m_sessions) {
        entry.second->tick(now);
        if (entry.second->getState() == CICESession::STATE_CONNECTED) {
            entry.second->getConnInfo(m_connInfo);
            setState(STATE_CONNECTED);
            connected = true;
            break;
        }
    }
    if (connected) {
        // Unanswered sessions are ended, and the winning socket is kept open when the agent is
        // destroyed.
        for (auto& entry : m_sessions)
            entry.second->stopIfPending();
        for (auto& entry : m_sockets) {
            if (entry.second->getFd() == m_connInfo.fd)
                entry.second->setCloseOnDestroy(false); // the caller owns it from now on
        }
    }
    // Only finished sessions are removed. One that timed out or failed to send turns finished at
    // its next tick and goes then, so failure is declared one tick later.
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second->getState() == CICESession::STATE_FINISHED)
            it = m_sessions.erase(it);
        else
            ++it;
    }
    if (connected)
        return; // what comes next on the socket is the peer's first data: its user reads it
    if (m_sessions.empty())
        setState(STATE_FAILED);
    receivePass(now);
}

void CICEAgent::receivePass(uint64_t now)
{
    // What is waiting, up to a bound: the peer's sessions all probe the same socket, and at
    // one datagram a pass a slow machine answers them only after the checks have ended.
    for (auto& entry : m_sockets) {
        // Stops early on a socket once it is empty or once receiveOn reports a session waiting to
        // send its Acks.
        for (int n = 0; n < kMaxDatagramsPerPass && receiveOn(entry.first, now); ++n) {
        }
    }
}

bool CICEAgent::receiveOn(int key, uint64_t now)
{
    Socket& socket = *m_sockets[key];
    char buf[kRecvBufferSize];
    Address from;
    int len = socket.recvFrom(buf, sizeof buf, from, 0);
    if (len <= 0)
        return false;
    if (m_invert) {
        for (int i = 0; i < len; ++i)
            buf[i] = static_cast<char>(~buf[i]);
    }
    CStunMSG msg;
    if (msg.parse(buf, len) != 0)
        return true; // not STUN: dropped
    const StunAttribute* identity = msg.getAttribute(STUN_ATTR_ICE_CONTROLLED);
    if (!identity)
        identity = msg.getAttribute(STUN_ATTR_ICE_CONTROLLING);
    // Only the first kIceIdentitySize bytes of the identity are compared; a shorter attribute is
    // dropped.
    if (!identity || identity->length < kIceIdentitySize
        || std::memcmp(identity->value, m_config.peerIdentity, kIceIdentitySize) != 0)
        return true; // not our peer's: dropped

    const char* ip = from.getIP();
    std::string sender = ip ? ip : "";
    const int fd = socket.getFd();
    // A sender not in the plan gets its own session on the receiving socket, with the full
    // configured timeout.
    if (!sender.empty() && m_knownPeers.count(sender) == 0)
        addSession(key, sender.c_str(), from.getPort(), m_config.timeout, now);

    if (msg.getMethod() == STUN_BINDING_REQUEST && m_sessions.size() > 1) {
        // One session per socket answers the peer from now on: the lowest-numbered.
        bool kept = false;
        // The map is ordered, so among sessions 3, 7 and 9 on this fd, session 3 stays and 7 and 9
        // are erased.
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->second->getFd() != fd) {
                ++it;
            } else if (!kept) {
                kept = true;
                ++it;
            } else {
                it = m_sessions.erase(it);
            }
        }
    }
    bool more = true;
    // Every remaining session on this fd sees the message; each filters by its own state and the
    // sender.
    for (auto& entry : m_sessions) {
        if (entry.second->getFd() == fd) {
            entry.second->onMessage(msg, from);
            // Its Acks go in the next tick, before any further message reaches it. After the
            // peer's Ack the peer has finished and may already send its data here (the first
            // PTCP segment): that stays on the socket for the link's user.
            const int state = entry.second->getState();
            if (state == CICESession::STATE_SYNACK_RECEIVED || state == CICESession::STATE_ACK_RECEIVED)
                more = false;
        }
    }
    return more;
}

} // namespace NATTraver
} // namespace Vantor
