#include "nattraver/iceagent/ICESession.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Vantor {
namespace NATTraver {

CICESession::CICESession(const char* address, int port, unsigned int number, const Memory::TSharedPtr<Socket>& socket,
                         const Memory::TSharedPtr<CSCLink>& link, uint64_t timeoutMs, bool invert)
    : CICESession(address, port, number, socket, link, timeoutMs, invert, Infra::getElapsedMs())
{
}

CICESession::CICESession(const char* address, int port, unsigned int number, const Memory::TSharedPtr<Socket>& socket,
                         const Memory::TSharedPtr<CSCLink>& link, uint64_t timeoutMs, bool invert, uint64_t nowMs)
    : m_remote(address, static_cast<unsigned short>(port)), m_number(number), m_state(STATE_NEW), m_socket(socket),
      m_link(link), m_timeout(timeoutMs), m_synAckInterval(kFirstSynAckIntervalMs), m_invert(invert)
{
    init(nowMs);
}

void CICESession::init(uint64_t nowMs)
{
    std::memset(m_transactionId, 0, sizeof m_transactionId);
    m_start = nowMs;
    m_lastSend = m_start + static_cast<uint64_t>(m_number) * kFirstSynSpacingMs - m_timeout / 10;
}

int CICESession::getFd() const
{
    return m_socket ? m_socket->getFd() : -1;
}

namespace {

// now > base + delta, read as a signed distance: the last-send time of a new session
// lies before its start and, on a clock that began with the library, before zero.
bool isAfter(uint64_t now, uint64_t base, uint64_t delta)
{
    return static_cast<int64_t>(now - (base + delta)) > 0;
}

bool sameEndpoint(const Address& a, const Address& b)
{
    if (a.getKind() != b.getKind() || a.getPort() != b.getPort())
        return false;
    if (a.getKind() != Address::KIND_IPV4)
        return a.getLength() == b.getLength() && std::memcmp(a.getStorage(), b.getStorage(), a.getLength()) == 0;
    const char* ip = a.getIP(); // per-thread buffer: copy before the second call
    std::string first = ip ? ip : "";
    ip = b.getIP();
    return first == (ip ? ip : "");
}

} // namespace

bool CICESession::tick(uint64_t now)
{
    switch (m_state) {
    case STATE_NEW:
        if (isAfter(now, m_lastSend, m_timeout / 10)) {
            sendSynMessage();
            m_lastSend = now;
        }
        break;
    case STATE_SYN_SENT:
        if (isAfter(now, m_lastSend, m_timeout / 3)) {
            sendSynMessage();
            m_lastSend = now;
        }
        break;
    case STATE_SYN_RECEIVED:
        if (isAfter(now, m_lastSend, static_cast<uint64_t>(m_synAckInterval))) {
            m_synAckInterval *= 2;
            sendSynAckMessage();
            m_lastSend = now;
        }
        break;
    case STATE_SYNACK_RECEIVED:
        for (int i = 0; i < kAckCount; ++i)
            sendAckMessage();
        // Connected even when an Ack failed: the peer may have had the others.
        m_state = STATE_CONNECTED;
        break;
    case STATE_ACK_RECEIVED:
        m_state = STATE_CONNECTED;
        break;
    default:
        m_state = STATE_FINISHED;
        return false;
    }
    if (isAfter(now, m_start, m_timeout) && m_state != STATE_FINISHED)
        m_state = STATE_TIMED_OUT;
    return true;
}

void CICESession::sendFailed()
{
    QEL_LOG_ERROR("<ICE> send message fail, dos or socket close?");
    m_state = STATE_SEND_FAILED;
}

void CICESession::sendSynMessage()
{
    char id[kStunTransactionIdSize];
    if (!m_link || m_link->sendContrRequest(m_remote, id, m_invert) != 0) {
        sendFailed();
        return;
    }
    m_state = STATE_SYN_SENT;
}

void CICESession::sendSynAckMessage()
{
    // The link is shared by the sessions of one socket: the id must be this session's.
    if (m_link)
        m_link->setTransactionId(m_transactionId, kStunTransactionIdSize);
    if (!m_link || m_link->sendContrAddrResponse(m_remote, m_invert) != 0)
        sendFailed();
}

void CICESession::sendAckMessage()
{
    if (m_link)
        m_link->setTransactionId(m_transactionId, kStunTransactionIdSize);
    if (!m_link || m_link->sendContrResponse(m_remote, m_invert) != 0)
        sendFailed();
}

void CICESession::onMessage(const CStunMSG& msg, const Address& from)
{
    // Once answering one peer socket, or answered by it, the session stays with it. The
    // peer may probe us from several sockets; a SynAck from another one would move our
    // Acks there while the socket we answered connects with us, and each side would
    // then report a different pair.
    if (m_state >= STATE_SYN_RECEIVED && m_state <= STATE_CONNECTED && !sameEndpoint(from, m_remote))
        return;
    if (msg.getType() == STUN_BINDING_RESPONSE) {
        msg.getMessageId(m_transactionId);
        if (msg.getAttribute(STUN_ATTR_SOURCE_ADDRESS)) {
            // SynAck: the peer tells us how it sees us.
            m_remote = from;
            if (m_link)
                m_link->getLocalAddr(msg, m_addr);
            m_state = m_state == STATE_SYNACK_RECEIVED ? STATE_CONNECTED : STATE_SYNACK_RECEIVED;
        } else if (msg.getAttribute(STUN_ATTR_ICE_CONTROLLED)) {
            m_state = STATE_ACK_RECEIVED;
        }
        return;
    }
    if (msg.getMethod() != STUN_BINDING_REQUEST) {
        QEL_LOG_WARN("<ICE> recv unkown message! drop it");
        return;
    }
    if (msg.getAttribute(STUN_ATTR_SOURCE_ADDRESS) && msg.getAttribute(STUN_ATTR_ICE_CONTROLLING)) {
        // Syn.
        msg.getMessageId(m_transactionId);
        if (m_state <= STATE_SYN_SENT) {
            m_synAckInterval = kFirstSynAckIntervalMs;
            m_state = STATE_SYN_RECEIVED;
            if (m_link)
                m_link->getLocalAddr(msg, m_addr);
            m_remote = from;
        }
    }
}

void CICESession::stopIfPending()
{
    if (m_state <= STATE_SYN_SENT)
        m_state = STATE_FINISHED;
}

static void copyCandidate(IceCandidate& out, const char* ip, unsigned short port)
{
    std::snprintf(out.address, sizeof out.address, "%s", ip);
    out.port = port;
}

void CICESession::getConnInfo(ConnInfo& out)
{
    out.fd = getFd();
    const char* ip = m_addr.getIP();
    if (!ip) {
        QEL_LOG_ERROR("m_addr.getIP() is NULL");
        return;
    }
    copyCandidate(out.local, ip, m_addr.getPort());
    ip = m_remote.getIP();
    if (!ip) {
        QEL_LOG_ERROR("m_remote.getIP() is NULL");
        return;
    }
    copyCandidate(out.remote, ip, m_remote.getPort());
    QEL_LOG_WARN("ConnInfo:fd[%d], lca port[%d], rca port[%d]", out.fd, out.local.port, out.remote.port);
}

} // namespace NATTraver
} // namespace Vantor
