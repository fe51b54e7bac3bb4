/*
 * Runs one process-wide prober thread. It asks the P2P server for a STUN host and port range,
 * probes every port of that range from one fresh socket, and derives the value T from the spread
 * of the public ports the answers report; the measurement repeats every kMeasureEveryMs. The state
 * machine is guarded by m_stateLock and by a generation counter that setServerInfo raises, so a
 * step begun before a restart cannot move the new run. On each pass the same thread also runs at
 * most one queued link-switch task, under m_queueLock.
 */
#include "LinkThrough/MultiStunClient.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/P2PServerMessage.h"
#include "Proxy/DomainParse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vantor {
namespace Qel {

namespace {

// Request for the STUN host sent to the P2P server; dealServerMessage reads the STUN and PortNum
// values of the answer.
const char kStunServerRequest[] = "QXGET /online/stun HTTP/1.1\r\n\r\n";
// A flood must not hold the thread: the rest waits for the next pass.
const int kMaxDatagramsPerPass = 64;
// The stored gap keeps doubling past the cap; stopping it here keeps it from wrapping.
const uint64_t kMaxStoredInterval = uint64_t(1) << 40;

Infra::CMutex& instanceLock()
{
    // Allocated once and never freed, so instance() and the exit handler stop() can still take it
    // however late stop runs.
    static Infra::CMutex* lock = new Infra::CMutex;
    return *lock;
}
CMultiStunClient* g_prober = nullptr;

// Whole text as a decimal number in [min, max]; an optional sign, nothing else.
bool readNumber(const std::string& text, long long min, long long max, long long& out)
{
    // Text longer than 20 characters cannot be a long long and is refused before strtoll; "+80"
    // reads 80, while "-" alone or "8a" is refused.
    if (text.empty() || text.size() > 20)
        return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size())
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || v < min || v > max)
        return false;
    out = v;
    return true;
}

uint64_t doubled(uint64_t interval)
{
    // A reset gap starts at one pass and then doubles: 0 becomes 100, then 200, 400, 800 and so
    // on.
    if (interval == 0)
        return CMultiStunClient::kPassMs;
    return interval < kMaxStoredInterval ? interval * 2 : interval;
}

// A 200 answer with a body; its values by key.
bool readAnswer(const char* data, int len, BodyMap& body)
{
    P2PServerMessage m;
    // Anything but a well-formed 200 response with a non-empty body is ignored on both the server
    // path and the STUN answer path.
    if (parseMessage(m, data, len) < 0 || m.kind != P2P_MSG_RESPONSE || m.status != 200 || m.contentLength <= 0 ||
        !m.body)
        return false;
    const std::string text(m.body, static_cast<size_t>(m.contentLength));
    onXmlParse(text.c_str(), body);
    return true;
}

} // namespace

CMultiStunClient* CMultiStunClient::instance()
{
    Infra::CMutexGuard guard(instanceLock());
    // The first call makes the prober and starts its thread; a failed atexit registration is only
    // logged.
    if (!g_prober) {
        g_prober = new CMultiStunClient(true);
        if (atexit(&CMultiStunClient::stop) != 0)
            QEL_LOG_ERROR("CMultiStunClient atexit failed\n");
    }
    return g_prober;
}

void CMultiStunClient::stop()
{
    CMultiStunClient* prober;
    {
        Infra::CMutexGuard guard(instanceLock());
        // The pointer is read under the lock, but DestroyThread runs outside it.
        prober = g_prober;
    }
    if (!prober)
        return;
    if (!prober->isStopped())
        prober->DestroyThread();
    QEL_LOG_WARN("Stop CMultiStunClient\n");
}

CMultiStunClient::CMultiStunClient(bool startThread) : CThread("multi stun client thread", 64, 0, 0)
{
    makeSocket();
    if (startThread)
        CreateThread();
    QEL_LOG_TRACE("Construct CMultiStunClient\n");
}

CMultiStunClient::~CMultiStunClient()
{
    if (!isStopped())
        DestroyThread();
    QEL_LOG_TRACE("~Destruct CMultiStunClient\n");
}

void CMultiStunClient::makeSocket()
{
    Memory::TSharedPtr<NATTraver::Socket> socket(new NATTraver::Socket(true));
    NATTraver::Address any("0.0.0.0", 0);
    socket->bind(any);
    m_socket = socket;
}

unsigned short CMultiStunClient::getLocalPort()
{
    NATTraver::Address local;
    if (m_socket->getLocalAddress(local) != 0)
        return 0;
    return local.getPort();
}

void CMultiStunClient::setServerInfo(const ServerInfo& info)
{
    {
        Infra::CMutexGuard guard(m_stateLock);
        m_serverInfo = info;
    }
    Infra::CMutexGuard guard(m_stateLock);
    // Restarting at STATE_REQUEST_SERVER and raising m_generation makes moveTo ignore any step of
    // the old run that finishes afterwards.
    m_state = STATE_REQUEST_SERVER;
    ++m_generation;
}

int CMultiStunClient::getState()
{
    Infra::CMutexGuard guard(m_stateLock);
    return m_state;
}

void CMultiStunClient::moveTo(unsigned generation, int state)
{
    Infra::CMutexGuard guard(m_stateLock);
    // Example: a step that read generation 3 after setServerInfo raised it to 4 leaves the state
    // as the restart set it.
    if (generation == m_generation)
        m_state = state;
}

void CMultiStunClient::threadProc()
{
    while (keepRunning()) {
        const uint64_t now = Infra::getElapsedMs();
        dealState(now);
        dealLinkSwitchTask(now);
        CThread::sleep(static_cast<unsigned>(kPassMs));
    }
}

void CMultiStunClient::dealState(uint64_t now)
{
    // Datagrams are drained before the state is read, so an answer received in this pass moves the
    // state before its step runs.
    recvMessage();
    int state;
    unsigned generation;
    {
        Infra::CMutexGuard guard(m_stateLock);
        state = m_state;
        generation = m_generation;
    }
    runAction(state, generation, now);
    // A wait that has ended takes its next step in the same pass, so a resend or the end
    // of a measurement is late by one pass at most.
    if (state != STATE_WAIT_SERVER && state != STATE_WAIT_PROBE && state != STATE_WAIT_NEXT)
        return;
    int next;
    {
        Infra::CMutexGuard guard(m_stateLock);
        if (generation != m_generation)
            return;
        next = m_state;
    }
    // Example: in STATE_WAIT_SERVER with the deadline passed, onWaitStunServer moves to
    // STATE_REQUEST_SERVER and the request goes out again in this same pass.
    if (next != state)
        runAction(next, generation, now);
}

void CMultiStunClient::runAction(int state, unsigned generation, uint64_t now)
{
    switch (state) {
    case STATE_REQUEST_SERVER: requestStunServer(generation, now); return;
    case STATE_WAIT_SERVER: onWaitStunServer(generation, now); return;
    case STATE_SEND_PROBE: sendStunProbe(generation, now); return;
    case STATE_WAIT_PROBE: onWaitNatInfo(generation, now); return;
    case STATE_CALCULATE: calculateValueT(generation); return;
    case STATE_WAIT_NEXT: onWaitNextProbe(generation, now); return;
    default: return;
    }
}

void CMultiStunClient::recvMessage()
{
    std::string serverIp;
    unsigned generation;
    {
        Infra::CMutexGuard guard(m_stateLock);
        serverIp = m_serverInfo.ip;
        generation = m_generation;
    }
    char buf[2048];
    // The loop stops after 64 datagrams, when recvFrom returns 0, or when the socket has no
    // descriptor.
    for (int i = 0; i < kMaxDatagramsPerPass && m_socket->getFd() >= 0; ++i) {
        NATTraver::Address from;
        const int n = m_socket->recvFrom(buf, sizeof buf - 1, from, 0);
        if (n == 0)
            break;
        if (n < 0)
            continue; // an empty datagram, or an error the socket reported once
        buf[n] = '\0';
        const char* ip = from.getIP();
        if (!ip)
            continue;
        const std::string sender(ip);
        // The state is read for each datagram, because an answer earlier in the loop may already
        // have moved it.
        const int state = getState();
        // Senders are known by address alone: the service may answer from another port.
        if (sender == serverIp && state == STATE_WAIT_SERVER)
            dealServerMessage(generation, buf, n);
        else if (sender == m_stunHost && state == STATE_WAIT_PROBE)
            dealStunMessage(generation, buf, n);
    }
}

void CMultiStunClient::sendTo(const std::string& text, const std::string& ip, unsigned port)
{
    NATTraver::Address to(ip.c_str(), static_cast<unsigned short>(port));
    m_socket->sendTo(text.data(), static_cast<int>(text.size()), to);
}

void CMultiStunClient::requestStunServer(unsigned generation, uint64_t now)
{
    ServerInfo server;
    {
        Infra::CMutexGuard guard(m_stateLock);
        server = m_serverInfo;
    }
    sendTo(kStunServerRequest, server.ip, server.port);
    // The gap doubles on each send while the wait is capped: 100, 200, 400, 800, 1600, then 3000
    // ms for every later try.
    m_retryInterval = doubled(m_retryInterval);
    m_retryDeadline = now + std::min(m_retryInterval, kMaxRetryMs);
    moveTo(generation, STATE_WAIT_SERVER);
}

void CMultiStunClient::onWaitStunServer(unsigned generation, uint64_t now)
{
    if (now > m_retryDeadline)
        moveTo(generation, STATE_REQUEST_SERVER);
}

bool CMultiStunClient::dealServerMessage(unsigned generation, const char* data, int len)
{
    BodyMap body;
    if (!readAnswer(data, len, body))
        return false;
    auto stun = body.find("STUN");
    auto portNum = body.find("PortNum");
    if (stun == body.end() || portNum == body.end())
        return false;
    const size_t colon = stun->second.find(':');
    if (colon == std::string::npos || colon + 1 == stun->second.size())
        return false;
    long long base = 0, count = 0;
    if (!readNumber(stun->second.substr(colon + 1), 0, 65535, base) ||
        !readNumber(portNum->second, 0, kMaxPortNum, count))
        return false;
    // With count 0 no port is used, so base goes unchecked; otherwise base 3478 and count 3 give
    // ports 3478 to 3480, and a range that starts at 0 or passes 65535 is refused.
    if (count > 0 && (base < 1 || base + count - 1 > 65535))
        return false;
    char host[64] = {0};
    const std::string name = stun->second.substr(0, colon);
    // The host name is resolved here; probes and answer matching both use the dotted address kept
    // in m_stunHost.
    if (!CDomainParse::getDomainIP(name.c_str(), 0, host) || host[0] == '\0')
        return false;
    m_stunHost.assign(host, strnlen(host, sizeof host));
    m_stunPorts.clear();
    for (long long i = 0; i < count; ++i)
        m_stunPorts.push_back(static_cast<uint32_t>(base + i));
    QEL_LOG_WARN("StunIP:%s, StunPort:%d, PortNum:%d\n", m_stunHost.c_str(), static_cast<int>(base),
                 static_cast<int>(count));
    // resetStunProbe replaces the socket, so every probe of one measurement leaves from the same
    // new local port.
    resetStunProbe();
    moveTo(generation, STATE_SEND_PROBE);
    m_probeStart = Infra::getElapsedMs();
    return true;
}

void CMultiStunClient::resetStunProbe()
{
    makeSocket();
    m_probes.clear();
    // Sequence numbers are a random base plus the port's index, so each pending probe has its own
    // number.
    const uint32_t base = static_cast<uint32_t>(makeRandomId());
    for (size_t i = 0; i < m_stunPorts.size(); ++i)
        m_probes[m_stunPorts[i]] = static_cast<int32_t>(base + static_cast<uint32_t>(i));
    m_retryInterval = 0;
}

void CMultiStunClient::sendStunProbe(unsigned generation, uint64_t now)
{
    for (const auto& probe : m_probes) {
        BodyMap params;
        params["seq"] = std::to_string(probe.second);
        params["replacePort"] = "0";
        params["replaceHost"] = "0";
        std::string body;
        buildXmlBody(params, body);
        const std::string text = "GET /p2p/stun/probe HTTP/1.1\r\nContent-Type: \r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
        sendTo(text, m_stunHost, probe.first);
    }
    m_retryInterval = doubled(m_retryInterval);
    // Unlike the server request, this gap has no cap; kProbeTimeoutMs ends the measurement first.
    m_retryDeadline = now + m_retryInterval;
    moveTo(generation, STATE_WAIT_PROBE);
}

bool CMultiStunClient::dealStunMessage(unsigned generation, const char* data, int len)
{
    BodyMap body;
    if (!readAnswer(data, len, body))
        return false;
    auto ip = body.find("ip");
    auto port = body.find("port");
    auto seq = body.find("seq");
    if (ip == body.end() || port == body.end() || seq == body.end())
        return false;
    long long natPort = 0, seqValue = 0;
    if (!readNumber(port->second, 0, 65535, natPort) || !readNumber(seq->second, INT32_MIN, INT32_MAX, seqValue))
        return false;
    for (auto it = m_probes.begin(); it != m_probes.end(); ++it) {
        // Only a pending sequence number counts, and it is erased on a match, so a repeated answer
        // adds nothing.
        if (it->second != static_cast<int32_t>(seqValue))
            continue;
        m_natPorts.push_back(static_cast<uint32_t>(natPort));
        m_probes.erase(it);
        QEL_LOG_TRACE("NAT Port: %d\n", static_cast<int>(natPort));
        break;
    }
    // Once all ports have answered, the calculation runs without waiting for the timeout; with no
    // ports this never happens and the timeout ends the wait.
    if (m_natPorts.size() == m_stunPorts.size())
        moveTo(generation, STATE_CALCULATE);
    return true;
}

void CMultiStunClient::onWaitNatInfo(unsigned generation, uint64_t now)
{
    int next = -1;
    // The timeout is checked second, so it wins when both deadlines have passed in the same pass.
    if (now > m_retryDeadline)
        next = STATE_SEND_PROBE;
    if (now > m_probeStart + kProbeTimeoutMs) {
        QEL_LOG_ERROR("Http stun timeout\n");
        next = STATE_CALCULATE;
    }
    if (next >= 0)
        moveTo(generation, next);
}

void CMultiStunClient::calculateValueT(unsigned generation)
{
    // Fewer than two answers keep the last value T, or kValueTUnknown if none was ever measured.
    if (m_natPorts.size() >= 2) {
        std::sort(m_natPorts.begin(), m_natPorts.end());
        uint32_t smallest = UINT32_MAX;
        for (size_t i = 1; i < m_natPorts.size(); ++i)
            smallest = std::min(smallest, m_natPorts[i] - m_natPorts[i - 1]);
        // The smallest gap between sorted public ports decides: 40001, 40003, 40005 give 2; 40001
        // and 40050 give 49, which is over 9 and stored as 1; two equal ports give 0.
        const int valueT = smallest <= 9 ? static_cast<int>(smallest) : 1;
        m_valueT.store(valueT);
        QEL_LOG_TRACE("Value T is %d\n", valueT);
    }
    m_natPorts.clear();
    // The next measurement starts kMeasureEveryMs after this one began, not after it ended.
    m_probeStart += kMeasureEveryMs;
    moveTo(generation, STATE_WAIT_NEXT);
}

void CMultiStunClient::onWaitNextProbe(unsigned generation, uint64_t now)
{
    if (now <= m_probeStart)
        return;
    resetStunProbe();
    moveTo(generation, STATE_SEND_PROBE);
    m_probeStart = now;
}

void CMultiStunClient::setLinkSwitchSpace(int64_t ms)
{
    Infra::CMutexGuard guard(m_queueLock);
    m_linkSwitchSpace = ms;
}

int64_t CMultiStunClient::getLinkSwitchSpace()
{
    Infra::CMutexGuard guard(m_queueLock);
    return m_linkSwitchSpace;
}

bool CMultiStunClient::addLinkSwitchTask(uint64_t requestTime, const LinkSwitchTask& task)
{
    Infra::CMutexGuard guard(m_queueLock);
    // Request times are the keys, so each request time holds at most one task and tasks run in
    // order of request time.
    if (task.empty() || m_linkSwitchTasks.count(requestTime) != 0)
        return false;
    m_linkSwitchTasks[requestTime] = task;
    return true;
}

void CMultiStunClient::delLinkSwitchTask(const LinkSwitchTask& task)
{
    Infra::CMutexGuard guard(m_queueLock);
    for (auto it = m_linkSwitchTasks.begin(); it != m_linkSwitchTasks.end(); ++it) {
        if (it->second == task) {
            m_linkSwitchTasks.erase(it);
            return;
        }
    }
}

void CMultiStunClient::dealLinkSwitchTask(uint64_t now)
{
    // The task runs under the queue lock: a channel that removes its entry waits here
    // until its running task has returned.
    Infra::CMutexGuard guard(m_queueLock);
    if (m_linkSwitchTasks.empty())
        return;
    // The first task runs at once; each later one waits until more than m_linkSwitchSpace ms have
    // passed since the last one ran (120000 by default).
    if (m_linkSwitchRun && static_cast<int64_t>(now - m_lastLinkSwitch) <= m_linkSwitchSpace)
        return;
    // The task is taken off the queue before it runs, so it is gone from the queue while it runs.
    const LinkSwitchTask task = m_linkSwitchTasks.begin()->second;
    m_linkSwitchTasks.erase(m_linkSwitchTasks.begin());
    task();
    m_linkSwitchRun = true;
    m_lastLinkSwitch = now;
}

} // namespace Qel
} // namespace Vantor
