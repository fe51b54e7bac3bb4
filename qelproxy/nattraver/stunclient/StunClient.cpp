/*
 * Runs a STUN binding for a caller's UDP socket as a state machine guarded by one mutex. setConfig
 * moves idle to configured, sendBindingRequest moves it to binding, and heartbeat advances it on
 * each tick. While binding, a tick retransmits a request every tenth of the time-out, drains
 * answers and may move to found or timed-out. The next tick reports through the handler and
 * returns to idle. Blocking mode drives heartbeat from sendBindingRequest every 10 ms;
 * asynchronous mode attaches it to a CNATEventDriver.
 */
#include "nattraver/stunclient/StunClient.h"

#include "Infra3/Log.h"
#include "Infra3/Thread.h"
#include "Infra3/Time.h"

#include <netinet/in.h>

#include <cstring>
#include <new>

namespace Vantor {
namespace NATTraver {

// Sent as the SOFTWARE attribute of every binding request.
const char* const CStunClient::kSoftware = "vantorstunclient";

namespace {
// Poll period of the blocking loop and of the destructor's wait.
const unsigned kStepMs = 10;
}

CStunClient::CFactory::CFactory()
{
    registerFactory("StunClient");
}

CStunClient::CFactory::~CFactory()
{
    unregisterFactory("StunClient");
}

Component::IUnknown* CStunClient::CFactory::create()
{
    return new (std::nothrow) CStunClient();
}

void registerStunClientFactory()
{
    // A function-local static is constructed on the first call only, so the factory registers once
    // and unregisters when the static is destroyed.
    static CStunClient::CFactory factory;
    (void)factory;
}

CStunClient::CStunClient()
    : m_link(new CSCLink()), m_state(STATE_IDLE), m_lastSent(0), m_start(0), m_sentAny(false),
      m_driver(new CNATEventDriver()), m_clock(&Infra::getElapsedMs)
{
    std::memset(&m_result, 0, sizeof m_result);
}

CStunClient::~CStunClient()
{
    // Polls until heartbeat has brought the state below binding, so the driver is not stopped
    // while a binding is still in progress.
    while (getState() >= STATE_BINDING)
        Infra::CThread::sleep(kStepMs);
    m_driver->stop();
    m_driver.reset();
    QEL_LOG_INFO("CStunClient::~CStunClient()[%p] !!!", static_cast<void*>(this));
}

void CStunClient::getVersion(Infra::CBuildVersion* out)
{
    if (out)
        *out = Infra::CBuildVersion("StunClient", 1, 1, 1, "$Version$", "May 16 2019");
}

int CStunClient::getState()
{
    Infra::CMutexGuard guard(m_lock);
    return m_state;
}

int CStunClient::setState(int state)
{
    Infra::CMutexGuard guard(m_lock);
    int old = m_state;
    m_state = state;
    return old;
}

bool CStunClient::setConfig(const StunClientConfig* config)
{
    // Refused while a binding runs; a configured client may be configured again.
    if (getState() > STATE_CONFIGURED) {
        QEL_LOG_ERROR("StunClient is on binding!");
        return false;
    }
    Infra::CMutexGuard guard(m_lock);
    if (!config || config->fd <= 0) {
        QEL_LOG_ERROR("CStunClient::setConfig fd is error!");
        return false;
    }
    m_socket = Memory::TSharedPtr<Socket>(new Socket(config->fd, false));
    m_socket->setConnected(true);
    m_config = *config;
    m_config.serverAddress[sizeof m_config.serverAddress - 1] = '\0';
    // E.g. a time-out of 30000 runs as kMaxTimeoutMs.
    if (m_config.timeout > kMaxTimeoutMs)
        m_config.timeout = kMaxTimeoutMs;
    m_server.setIp(m_config.serverAddress);
    m_server.setPort(static_cast<unsigned short>(m_config.serverPort));
    // The generator's first draw in a process seeds it, which can take tens of ms on a
    // busy host: done here, so that it does not delay the first request of a binding
    // behind the time its retransmissions are counted from.
    char seed[1];
    stunRandomId(seed, sizeof seed);
    m_state = STATE_CONFIGURED;
    return true;
}

bool CStunClient::sendBindingRequest()
{
    {
        Infra::CMutexGuard guard(m_lock);
        // The check and the move to binding share one lock, so two concurrent calls cannot both
        // start.
        if (m_state >= STATE_BINDING) {
            QEL_LOG_WARN("StunClient is on binding!");
            return false;
        }
        if (m_config.handler.empty() || !m_socket) {
            QEL_LOG_ERROR("CStunClient::sendBindingRequest NOT set Handler!");
            return false;
        }
        m_state = STATE_BINDING;
        // A zero m_lastSent and a false m_sentAny make the first tick send at once; clearing the
        // ids makes late answers from an earlier binding fail isOurs.
        m_lastSent = 0;
        m_sentAny = false;
        m_sentIds.clear();
        // The time-out and the retransmission distances are measured from here.
        m_start = m_clock();
    }
    if (m_config.async) {
        m_driver->attach(TimeHandler(&CStunClient::heartbeat, this));
        m_driver->start();
        return true;
    }
    bool found = false;
    for (;;) {
        heartbeat(m_clock());
        int state = getState();
        // found latches, because the loop goes on until the handler has run and the state is back
        // to idle.
        found = found || state == STATE_FOUND;
        if (state == STATE_IDLE)
            break;
        Infra::CThread::sleep(kStepMs);
    }
    return found;
}

void CStunClient::sendRequest(uint64_t now)
{
    m_lastSent = now;
    m_sentAny = true;
    CStunMSG msg;
    msg.createMsg(STUN_BINDING_REQUEST);
    msg.addSoftware(kSoftware, static_cast<unsigned>(std::strlen(kSoftware)));
    std::vector<char> id(kStunTransactionIdSize);
    // The id is kept only when it can be read. All ids of this binding stay accepted, so an answer
    // to an earlier retransmission still counts.
    if (msg.getMessageId(id.data()) == 0)
        m_sentIds.push_back(id);
    if (CSCLink::sendMessage(msg, *m_socket, m_server, m_config.invert) < 0) {
        QEL_LOG_ERROR("CStunClient::sendBindingRequest: send error!");
        // The failed state is reported by the next tick.
        setState(STATE_SEND_FAILED);
    }
}

bool CStunClient::isOurs(const CStunMSG& msg, const Address& from) const
{
    // A third host that guesses an id must not set our public address: only the
    // server the requests went to may answer.
    if (!from.sameEndpoint(m_server))
        return false;
    if (msg.getType() != STUN_BINDING_RESPONSE || msg.getCookie() != kStunMagicCookie)
        return false;
    char id[kStunTransactionIdSize];
    if (msg.getMessageId(id) != 0)
        return false;
    for (const std::vector<char>& sent : m_sentIds) {
        if (std::memcmp(sent.data(), id, sizeof id) == 0)
            return true;
    }
    return false;
}

void CStunClient::receive()
{
    char buf[kStunMaxDatagram];
    const uint64_t deadline = m_start + m_config.timeout;
    // At most kMaxDatagramsPerStep datagrams per tick, so a steady stream cannot hold one tick
    // indefinitely.
    for (int n = 0; n < kMaxDatagramsPerStep; ++n) {
        // Past the deadline the rest waits: the next step ends the binding.
        if (n > 0 && static_cast<int64_t>(m_clock() - deadline) > 0)
            return;
        Address from;
        // A zero time-out returns at once when nothing is queued; a length of 0 or less ends the
        // drain.
        int len = m_socket->recvFrom(buf, sizeof buf, from, 0);
        if (len <= 0)
            return;
        if (m_config.invert) {
            // Undoes the byte inversion that the sending side applies when invert is set.
            for (int i = 0; i < len; ++i)
                buf[i] = static_cast<char>(~buf[i]);
        }
        CStunMSG msg;
        if (msg.parse(buf, len) != 0)
            continue; // not STUN: dropped
        // Stale or foreign answers are dropped too; only ours end the binding.
        if (isOurs(msg, from) && msg.getAttribute(STUN_ATTR_MAPPED_ADDRESS)
            && m_link->dealMappedAddress(msg, m_result, *m_socket) == 0) {
            // The result stays in m_result until the next tick reports it.
            setState(STATE_FOUND);
            return;
        }
    }
}

bool CStunClient::heartbeat(uint64_t now)
{
    int state = getState();
    if (state == STATE_BINDING) {
        // E.g. a time-out of 10000 resends after more than 1000 ms, about ten requests in all; a
        // time-out under 10 gives 0 and a resend on every tick that time has moved.
        const int64_t interval = static_cast<int64_t>(m_config.timeout / 10);
        // Signed distances: the driver's time can be taken a moment before a binding starts.
        const int64_t sinceStart = static_cast<int64_t>(now - m_start);
        const int64_t sinceSent = static_cast<int64_t>(now - m_lastSent);
        // Strictly greater, so a tick at exactly the time-out still sends when due and drains.
        if (sinceStart > static_cast<int64_t>(m_config.timeout)) {
            setState(STATE_TIMED_OUT);
        } else if (!m_sentAny || sinceSent > interval) {
            sendRequest(now);
        }
        // Runs even on the tick that timed out or failed to send, so an answer already queued can
        // still turn the result into found.
        receive();
        return true;
    }
    if (state == STATE_FOUND) {
        // The handler is called outside the lock.
        m_config.handler(true, &m_result, m_config.userValue);
    } else if (state == STATE_SEND_FAILED || state == STATE_TIMED_OUT) {
        m_result.fd = m_socket->getFd();
        std::strcpy(m_result.address, "0.0.0.0");
        m_config.handler(false, &m_result, m_config.userValue);
    }
    // Every tick outside binding ends in idle and returns false, which the blocking loop sees as
    // the end.
    setState(STATE_IDLE);
    QEL_LOG_INFO("CStunClient::~leave()[%p] !!!", static_cast<void*>(this));
    return false;
}

} // namespace NATTraver
} // namespace Vantor
