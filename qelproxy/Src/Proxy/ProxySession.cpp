/*
 * Bridges one local TCP connection and one session id of a proxy channel. Incoming data packets
 * have their Qel header skipped and their payload written to the socket, and any unwritten tail is
 * kept in m_pending. TCP reads are cut into mtu-sized data packets, as many as the channel's free
 * room allows, and handed to the send-many callback; what it refuses is kept in m_unsent. A
 * device-side connect is non-blocking and finished by heartbeat, which also ends any session not
 * connected within 5000 ms of m_start. The state lives under m_stateLock.
 */
#include "Proxy/ProxySession.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "Proxy/ProxyConfig.h"
#include "Proxy/ProxyPacket.h"

namespace Vantor {
namespace Qel {

using Memory::CPacket;
using NATTraver::Address;
using NATTraver::Socket;

static_assert(kMaxProxyMtu + static_cast<int>(kQelHeaderSize) == PTCP_MAX_PACKET_SIZE,
              "a full data packet is the largest PTCP takes");
namespace {
const unsigned kMtuLimit = static_cast<unsigned>(kMaxProxyMtu);
} // namespace

CProxySession::CProxySession(uint32_t id, unsigned mtu, const SendProc& send, const RoomProc& room,
                             const SendManyProc& sendMany, const char* targetIp, uint16_t targetPort)
    : m_id(id), m_start(Infra::getElapsedMs()), m_state(SessionInit), m_send(send), m_room(room), m_sendMany(sendMany),
      m_readBuffer(new char[kReadBufferSize]), m_targetIp(targetIp ? targetIp : ""), m_targetPort(targetPort),
      // A larger data packet would be refused by PTCP, and the session would wait on it for ever.
      m_mtu(mtu == 0 ? kDefaultMtu : (mtu > kMtuLimit ? kMtuLimit : mtu)), m_pendingOffset(0), m_handedOver(false),
      m_closedByPeer(false)
{
    QEL_LOG_TRACE("CProxySession MTU :%d\n", static_cast<int>(m_mtu));
}

// Always tells the peer the session is over with a Disc ack, then closes the socket unless another
// session took it over.
CProxySession::~CProxySession()
{
    sendAck(qelAckDisc);
    char text[64];
    QEL_LOG_TRACE("[%p][%u]CProxySession::~CProxySession state:[%s]()\n", static_cast<void*>(this), m_id,
                  stateText(getState(), text, sizeof text));
    if (m_socket.get() && !m_handedOver)
        m_socket->close();
}

// strncpy leaves no terminator when the text fills the buffer, so the last byte is forced to zero:
// with size 8, a longer text is cut to 7 characters.
const char* CProxySession::stateText(int state, char* buf, unsigned size)
{
    if (!buf || size == 0)
        return "";
    if (!CStateHelp::instance()->state2String(static_cast<SessionState>(state), buf, size))
        strncpy(buf, "unkown state", size);
    buf[size - 1] = '\0';
    return buf;
}

bool CProxySession::attachSocket(int fd)
{
    // The descriptor is closed by this session's teardown, unless it was handed over.
    m_socket.reset(new Socket(fd, false));
    m_socket->setOption(NATTraver::SOCKOPT_RCVBUF, 0x80000);
    m_socket->setOption(NATTraver::SOCKOPT_SNDBUF, 0x80000);
    m_socket->setConnected(true);
    return true;
}

bool CProxySession::connect(const char* ip, uint16_t port, int recvBuffer, int sendBuffer)
{
    QEL_LOG_TRACE("session connect <%s:%d>\n", ip ? ip : "", port);
    m_socket.reset(new Socket(false));
    Address to(ip ? ip : "", port);
    m_socket->connect(to, 0); // completion is seen by heartbeat
    m_socket->setOption(NATTraver::SOCKOPT_RCVBUF, recvBuffer);
    m_socket->setOption(NATTraver::SOCKOPT_SNDBUF, sendBuffer);
    // The 5000 ms connect limit checked in heartbeat runs from here, not from construction.
    m_start = Infra::getElapsedMs();
    setState(SessionConn);
    return true;
}

int CProxySession::getState()
{
    Infra::CMutexGuard g(m_stateLock);
    return m_state;
}

void CProxySession::setState(int state)
{
    Infra::CMutexGuard g(m_stateLock);
    m_state = state;
}

int CProxySession::getFd() const
{
    return m_socket.get() ? m_socket->getFd() : -1;
}

// Also true when the pending bytes can no longer be written: after a timeout, or after a
// disconnect not started by the peer. These are the same states in which sendMessage refuses to
// write.
bool CProxySession::hasNoPending()
{
    if (!m_pending.valid())
        return true;
    int state = getState();
    return state == SessionConnTimeout || (state == SessionDisconnect && !m_closedByPeer);
}

void CProxySession::sendAck(int codeIndex)
{
    CPacket ack = makeAckPacket(m_id, codeIndex);
    if (ack.valid() && !m_send.empty())
        m_send(ack);
}

void CProxySession::heartbeat()
{
    int state = getState();
    if (state == SessionConnSuccess)
        return;
    if (state == SessionConnAcked) {
        QEL_LOG_TRACE("session [%u] connect success.\r\n", m_id);
        setState(SessionConnSuccess);
        return;
    }
    // Every state other than ConnAcked and ConnSuccess times out here. This includes a peer-closed
    // session whose pending tail has not drained within its 5000 ms; the timeout then lets
    // hasNoPending report true.
    uint64_t now = Infra::getElapsedMs();
    if (now > m_start + kConnectLimitMs) {
        QEL_LOG_WARN("connect time out, session[%u], current state[%d]\n", m_id, state);
        sendAck(qelAckDisc);
        setState(SessionConnTimeout);
        return;
    }
    if (state != SessionConn || !m_socket.get())
        return;
    timeval none = {0, 0};
    // A zero timeout makes this a poll, so heartbeat never blocks.
    if (m_socket->select(NATTraver::SOCK_WAIT_WRITE, &none) <= 0)
        return;
    // A refused connect shows as writable on Linux too: only a socket with a peer counts.
    int err = 0;
    socklen_t len = sizeof err;
    sockaddr_storage peer;
    socklen_t peerLen = sizeof peer;
    // A failed check leaves the state at SessionConn, so a refused connect ends only through the
    // timeout above.
    if (::getsockopt(m_socket->getFd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0
        || ::getpeername(m_socket->getFd(), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
        return;
    sendAck(qelAckConn);
    m_socket->setConnected(true);
    setState(SessionConnSuccess);
    QEL_LOG_TRACE("session [%u] connect success.\r\n", m_id);
}

void CProxySession::restartConnectLimit()
{
    m_start = Infra::getElapsedMs();
}

// Returns true only for the Sinv and Conn acks; data always returns false. consumed is changed
// only when an older tail still blocks.
bool CProxySession::onData(CPacket& packet, bool& consumed)
{
    if (!packet.valid() || !packet.getBuffer()) {
        QEL_LOG_ERROR("packet get buffer is NULL!\n");
        return false;
    }
    int type = qelPacketType(packet);
    if (type == qelTypeSyn) {
        QEL_LOG_ERROR("error message! syn message deal must on p2pchannel!\n");
        return false;
    }
    if (type == qelTypeAck) {
        switch (qelAckCode(packet)) {
        case qelAckSinv:
            setState(SessionConnRepeatId);
            return true;
        case qelAckConn:
            setState(SessionConnAcked);
            return true;
        default:
            QEL_LOG_WARN("recv dissconn qel message![%d]\n", getFd());
            // What is still pending goes out before the close: it is the tail of the
            // peer's reply. It gets its own 5000 ms from now to drain.
            m_closedByPeer = true;
            if (m_pending.valid())
                m_start = Infra::getElapsedMs();
            setState(SessionDisconnect);
            return false;
        }
    }
    // The older tail must reach TCP before this packet to keep the byte order. If it is still not
    // written, consumed = false leaves this packet with PTCP to be offered again.
    if (m_pending.valid()) {
        flushPending();
        if (m_pending.valid()) {
            consumed = false;
            return false;
        }
    }
    unsigned offset = 0;
    sendMessage(packet, offset);
    // On a partial write the same packet is kept with its offset. For example, with 1000 payload
    // bytes of which 600 are written, offset is the header size plus 600 and 400 bytes stay
    // pending.
    if (offset < packet.size()) {
        m_pending = packet;
        m_pendingOffset = offset;
    }
    return false;
}

void CProxySession::sendMessage(CPacket& packet, unsigned& offset)
{
    int state = getState();
    if (state == SessionConnTimeout || (state == SessionDisconnect && !m_closedByPeer)) {
        QEL_LOG_WARN("socket has closed!\n");
        return;
    }
    // Offset 0 marks a packet not yet started; its Qel header is never written to TCP.
    if (offset == 0)
        offset = kQelHeaderSize;
    sendNode(packet, offset);
}

int CProxySession::sendNode(CPacket& packet, unsigned& offset)
{
    if (offset >= packet.size())
        return 0;
    int rc = m_socket.get() ? m_socket->send(reinterpret_cast<const char*>(packet.getBuffer()) + offset,
                                             static_cast<int>(packet.size() - offset), 0)
                            : -1;
    if (rc != -1) {
        offset += static_cast<unsigned>(rc);
        return 0;
    }
    if (getState() != SessionDisconnect)
        QEL_LOG_WARN("send message fail![%d]\n", getFd());
    QEL_LOG_WARN("CProxySession::sendNode sessionDisconnect !\n");
    // With m_closedByPeer false, hasNoPending reports true and sendMessage refuses to write, so
    // any pending tail is dropped.
    m_closedByPeer = false; // nothing more can be written
    setState(SessionDisconnect);
    return -1;
}

void CProxySession::flushPending()
{
    if (!m_pending.valid())
        return;
    sendMessage(m_pending, m_pendingOffset);
    if (m_pendingOffset >= m_pending.size()) {
        m_pending = CPacket();
        m_pendingOffset = 0;
    }
}

bool CProxySession::sendUnsent()
{
    if (m_unsent.empty())
        return true;
    int written = 0;
    m_sendMany(m_unsent.data(), static_cast<int>(m_unsent.size()), written);
    if (written < 0)
        written = 0;
    if (static_cast<size_t>(written) > m_unsent.size())
        written = static_cast<int>(m_unsent.size());
    m_unsent.erase(m_unsent.begin(), m_unsent.begin() + written);
    return m_unsent.empty();
}

bool CProxySession::readTcp(bool& blocked)
{
    if (getState() == SessionDisconnect) {
        QEL_LOG_WARN("session disconnect!\n");
        return false;
    }
    // Packets the send path did not take last time go first, in order; nothing more is
    // read until they are gone, so the byte stream stays whole.
    if (!sendUnsent()) {
        blocked = true;
        return true;
    }
    bool readAny = false;
    const unsigned unit = m_mtu + kQelHeaderSize;
    for (;;) {
        int room = m_room.empty() ? 0 : m_room();
        // Room is clamped to the read buffer. A payload of want bytes fills n full units, plus one
        // partial packet when the remainder exceeds a header. With mtu 1280 and room of 3 units
        // plus a header plus 100 bytes, want is 3840 + 100 = 3940, which the loop below cuts into
        // four packets.
        unsigned avail = room <= 0 ? 0u : (static_cast<unsigned>(room) < kReadBufferSize ? room : kReadBufferSize);
        unsigned n = avail / unit, r = avail % unit;
        unsigned want;
        if (r > kQelHeaderSize) {
            want = n * m_mtu + (r - kQelHeaderSize);
            ++n;
        } else {
            want = n * m_mtu;
        }
        // Less than half an mtu of payload is not worth a read (640 bytes with mtu 1280). blocked
        // is set only when this call has read nothing.
        if (want < m_mtu / 2) {
            if (!readAny)
                blocked = true;
            return true;
        }
        readAny = true;
        int got = m_socket.get() ? m_socket->recv(m_readBuffer.get(), static_cast<int>(want), 0) : -1;
        if (got < 0) {
            QEL_LOG_WARN("[%u] CProxySession::read recv < 0 !\n", m_id);
            setState(SessionDisconnect);
            return false;
        }
        if (got == 0)
            return true;
        std::vector<CPacket> packets;
        for (unsigned at = 0; at < static_cast<unsigned>(got); at += m_mtu) {
            unsigned len = static_cast<unsigned>(got) - at < m_mtu ? static_cast<unsigned>(got) - at : m_mtu;
            packets.push_back(makeQelPacket(qelTypeData, m_id, m_readBuffer.get() + at, len));
        }
        int written = 0;
        m_sendMany(packets.data(), static_cast<int>(packets.size()), written);
        // The packets not taken go to m_unsent in order, and sendUnsent offers them first on the
        // next call.
        if (written != static_cast<int>(packets.size())) {
            QEL_LOG_ERROR("not send complete, need send %d, actual send %d\r\n", static_cast<int>(packets.size()), written);
            if (written < 0)
                written = 0;
            if (written < static_cast<int>(packets.size()))
                m_unsent.assign(packets.begin() + written, packets.end());
            return true;
        }
        // A short read means the socket had no more data for now; a full read loops to ask the
        // channel for its room again.
        if (static_cast<unsigned>(got) < want)
            return true;
    }
}

} // namespace Qel
} // namespace Vantor
