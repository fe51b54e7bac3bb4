// Connection record, states, handshake, the entry path of a datagram and options.
#include "PTCP/PhonyTcp.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "PTCP/PtcpGuard.h"

#include <cstring>
#include <set>
#include <vector>

namespace Vantor {
namespace Qel {

using namespace Infra;

// The connection's clock never reads 0. A peer echoes 0 for "no timestamp taken", so a segment
// stamped 0 would never give a round-trip sample: an opening right after the library loads (or
// at a wrap of the 32-bit clock) left the connection without one until a later clean answer.
// 0 also marks a stopped timer, so a timer started from this clock always runs out.
// It reads the millisecond before instead, so a round trip timed from it comes out a
// millisecond long, never short (samples under 20 ms are halved).
uint32_t CPhonyTcp::connectionTime(uint64_t ms)
{
    // Truncation keeps the low 32 bits: 4294967296 ms gives t = 0 and so returns 4294967295, while
    // 4294967297 ms gives 1.
    const uint32_t t = static_cast<uint32_t>(ms);
    return t != 0 ? t : 0xFFFFFFFFu;
}

// Every timestamp the connection stamps or compares comes from here, so all of them share the same
// nonzero mapping.
uint32_t CPhonyTcp::clockNow() { return connectionTime(getElapsedMs()); }

CPhonyTcp::CPhonyTcp(IPhonyTcpNotify* transport) : m_transport(transport)
{
    // Zeroing the counters before setting start makes the first period that perform measures begin
    // at construction.
    std::memset(&m_stats, 0, sizeof m_stats);
    m_stats.start = getElapsedMs();
    // Send, receive and silence clocks all start at construction, so a peer that never answers is
    // timed from creation.
    m_last_send = clockNow();
    m_last_recv = clockNow();
    m_silent_since = m_last_recv;
    std::memset(m_header, 0, sizeof m_header);
    std::memset(m_sack, 0, sizeof m_sack);
}

CPhonyTcp::~CPhonyTcp() { QEL_LOG_TRACE("~~CPhonyTcp [%p]\r\n", static_cast<void*>(this)); }

void CPhonyTcp::setStartSequence(uint32_t seq)
{
    CPtcpGuard hold(m_lock);
    // Only a fresh listener with all sequences still 0 takes a start; a later call is ignored
    // without an error.
    if (m_state != TCP_LISTEN || m_snd_nxt != 0 || m_rcv_nxt != 0)
        return;
    // snd_una equal to snd_nxt means nothing counts as outstanding.
    m_snd_nxt = m_snd_una = m_rcv_nxt = seq;
}

int CPhonyTcp::connect()
{
    CPtcpGuard hold(m_lock);
    // Only a listener can open; any other state leaves PTCP_EINVAL for getError and returns -1.
    if (m_state != TCP_LISTEN) {
        m_error = PTCP_EINVAL;
        return -1;
    }
    m_state = TCP_SYN_SENT;
    QEL_LOG_TRACE("%s %d Ptcp current state--tcpStateSynSent\n", __FUNCTION__, __LINE__);
    queueConnectSegment();
    // The connect segment queued just above goes out here; no acknowledgement is asked for.
    attemptSend(PTCP_ACK_NONE);
    return 0;
}

void CPhonyTcp::queueConnectSegment()
{
    // The layout is the control code, then optionally a window-scale option of kind 3 with length
    // 1 and the scale value, which is what the peer's parseOptions and applyOption read back.
    uint8_t message[4] = {PTCP_CTL_CONNECT, 0, 0, 0};
    uint32_t len = 1;
    if (m_support_wnd_scale) {
        message[1] = 3;
        message[2] = 1;
        message[3] = m_rwnd_scale;
        len = 4;
    }
    CPacket connectPacket(len);
    if (!connectPacket.valid())
        return;
    std::memcpy(connectPacket.getBuffer(), message, len);
    // The send window starts at 1, so it is widened to the segment's own length (1 or 4) to let
    // the connect segment go out before the peer has announced any window.
    m_snd_wnd = len;
    queue(connectPacket, true);
}

void CPhonyTcp::adjustMss()
{
    // With the default advice of 1480 the MSS is 1428, and both windows are raised to at least 4 *
    // 1428 = 5712; the default cwnd of 488 therefore becomes 5712.
    m_mss = m_mtu_advise - 52;
    if (m_ssthresh < 4 * m_mss)
        m_ssthresh = 4 * m_mss;
    if (m_cwnd < 4 * m_mss)
        m_cwnd = 4 * m_mss;
}

void CPhonyTcp::closedown(int reason)
{
    QEL_LOG_TRACE("%s %d State: TCP_CLOSED\n", __FUNCTION__, __LINE__);
    {
        // State and reason are set under the lock, but the lock is released before OnTcpClosed so
        // the handler runs without it.
        CPtcpGuard hold(m_lock);
        m_state = TCP_CLOSED;
        m_error = reason;
    }
    if (m_transport)
        m_transport->OnTcpClosed(this, reason);
}

int CPhonyTcp::readv(CPacket*, int*)
{
    // Packet mode has no vectored read; nothing is written to the arguments.
    QEL_LOG_ERROR("%s %d readv is not support!\n", __FUNCTION__, __LINE__);
    return -1;
}

bool CPhonyTcp::notifyPacket(const uint8_t* data, uint32_t size)
{
    // Returning false here asks the transport to stop receiving on this connection.
    if (size >= 65536) {
        QEL_LOG_WARN("%s %d packet too large!\n", __FUNCTION__, __LINE__);
        return false;
    }
    return parse(data, size);
}

bool CPhonyTcp::parse(const uint8_t* data, uint32_t size)
{
    // Null or short datagrams are dropped with true, so the transport keeps receiving.
    if (!data || size < PTCP_HEADER_SIZE) {
        QEL_LOG_WARN("%s %d invalid buffer size:%d, we ignore this error!\n", __FUNCTION__, __LINE__,
                     static_cast<int>(size));
        return true;
    }
    const PtcpSegmentHeader h = readSegmentHeader(data);
    if (h.conv != m_conv)
        return true;

    uint32_t payloadAt = PTCP_HEADER_SIZE;
    // A nonzero control byte means an extension block follows the header: byte 24 holds its total
    // length and the options start at byte 25. For example, extLen 6 with one kind-0 option of
    // length 4 needs a datagram of at least 31 bytes; off goes from 0 to 6 and the payload begins
    // at 31.
    if (h.control != 0) {
        CPtcpGuard hold(m_lock);
        // A bare header that announces an extension has no length byte to read.
        const int extByte = size > PTCP_HEADER_SIZE ? data[24] : -1;
        const uint32_t extLen = extByte < 0 ? 0 : static_cast<uint32_t>(extByte);
        if (extByte < 0 || size < extLen + 25) {
            QEL_LOG_WARN("invalid TotalExtLength:%d, we ignore this error!\n", extByte);
            return false;
        }
        uint32_t off = 0;
        while (off < extLen) {
            const uint32_t at = 25 + off;
            // kind and length byte, then the value, all inside the datagram
            const uint32_t optLen = at + 1 < size ? data[at + 1] : 0;
            if (at + 2 > size || at + 2 + optLen > size) {
                QEL_LOG_WARN("invalid data len :%d, we ignore this error!\n", static_cast<int>(optLen));
                return false;
            }
            const uint8_t* value = data + at + 2;
            // Kind 0 is a gap list, and each entry goes to markGap; options of any other kind are
            // skipped by their length.
            if (data[at] == 0)
                forEachGap(value, optLen, [this](uint32_t base, uint32_t entry) { markGap(base, entry); });
            off += 2 + optLen;
        }
        payloadAt = 25 + extLen;
    }

    PtcpSegment seg;
    seg.conv = h.conv;
    seg.seq = h.seq;
    seg.ack = h.ack;
    seg.flags = h.flags;
    seg.wnd = h.window;
    seg.tsval = h.tsval;
    seg.tsecr = h.tsecr;
    seg.data = data + payloadAt;
    seg.len = size - payloadAt;
    seg.gapList = h.control != 0;
    return process(seg);
}

bool CPhonyTcp::process(const PtcpSegment& seg)
{
    // The lock is taken by hand because it is dropped around each transport callback and then
    // taken again; every return path unlocks it first.
    m_lock.lock();
    // The receive clocks and the probe count are refreshed before any check, so even a segment
    // rejected below counts as an answer.
    const uint32_t now = clockNow();
    m_last_recv = now;
    m_silent_since = now;
    m_probe_unanswered = 0; // whatever it is, the peer answered

    if (m_state == TCP_CLOSED) {
        QEL_LOG_ERROR("%s %d ptcp is close!\n", __FUNCTION__, __LINE__);
        m_lock.unlock();
        return false;
    }
    // The lock is released before closedown, which takes it again itself and then calls
    // OnTcpClosed.
    if (seg.flags & PTCP_FLAG_RESET) {
        m_lock.unlock();
        QEL_LOG_ERROR("%s %d recv rst segment!\n", __FUNCTION__, __LINE__);
        closedown(PTCP_ECONNRESET);
        return false;
    }
    if (seg.flags & PTCP_FLAG_CONTROL) {
        if (seg.len < 2) {
            QEL_LOG_ERROR("%s %d Missing control code\n", __FUNCTION__, __LINE__);
            m_lock.unlock();
            return false;
        }
        // The first payload byte is the control code; only CONNECT is accepted, and its options
        // follow it.
        if (seg.data[0] != PTCP_CTL_CONNECT) {
            QEL_LOG_WARN("%s %d Unknown control code:%d\n", __FUNCTION__, __LINE__, seg.data[0]);
            m_lock.unlock();
            return false;
        }
        parseOptions(seg.data + 1, seg.len - 1);
        // A listener answers with its own connect segment, and an opener that receives the reply
        // is established; in any other state only the options are read again.
        if (m_state == TCP_LISTEN) {
            m_state = TCP_SYN_RECEIVED;
            QEL_LOG_TRACE("%s %d State:TCP_SYN_RECEIVED, this:%p\n", __FUNCTION__, __LINE__, static_cast<void*>(this));
            queueConnectSegment();
        } else if (m_state == TCP_SYN_SENT) {
            m_state = TCP_ESTABLISHED;
            QEL_LOG_TRACE("%s %d State: TCP_ESTABLISHED, this:%p\n", __FUNCTION__, __LINE__, static_cast<void*>(this));
            adjustMss();
            m_lock.unlock();
            if (m_transport)
                m_transport->OnTcpConnected(this);
            m_lock.lock();
        }
    }

    if (!processSender(seg, now)) {
        m_lock.unlock();
        QEL_LOG_ERROR("%s %d process sender failed!\n", __FUNCTION__, __LINE__);
        closedown(PTCP_ECONNABORTED);
        return false;
    }

    // The passive side becomes established on the first non-control segment after its reply.
    if (m_state == TCP_SYN_RECEIVED && !(seg.flags & PTCP_FLAG_CONTROL)) {
        m_state = TCP_ESTABLISHED;
        QEL_LOG_TRACE("%s %d State: TCP_ESTABLISHED\n", __FUNCTION__, __LINE__);
        adjustMss();
        m_lock.unlock();
        if (m_transport)
            m_transport->OnTcpConnected(this);
        m_lock.lock();
    }

    uint32_t held = 0;
    m_sbuf.getDataLength(held);
    // With the default sizes, (131072 + 65535) / 2 = 98303, so writing is enabled again once fewer
    // than 98303 bytes are held.
    if (m_write_blocked && held < (m_sbuf_len + m_rbuf_len) / 2) {
        m_write_blocked = false;
        m_lock.unlock();
        if (m_transport)
            m_transport->OnTcpWriteEnable(this);
        m_lock.lock();
    }

    int mode = PTCP_ACK_NONE;
    bool newData = false;
    // processReceiver chooses the acknowledgement mode, and attemptSend then sends data and any
    // acknowledgement in one pass.
    processReceiver(seg, mode, newData, now);
    attemptSend(mode);

    m_lock.unlock();
    // Read-enable is reported after every accepted segment, whether or not it carried new data.
    if (m_transport)
        m_transport->OnTcpReadEnable(this);
    return true;
}

void CPhonyTcp::parseOptions(const uint8_t* data, uint32_t len)
{
    const std::vector<uint8_t> bytes(data, data + len);
    std::set<uint8_t> seen;
    uint32_t i = 0;
    // Kind 0 ends the list, and kind 1 is a one-byte pad; every other kind carries a length byte,
    // which is taken as 0 when it is missing.
    while (i < len) {
        const uint8_t kind = bytes[i++];
        if (kind == 0)
            break;
        if (kind == 1)
            continue;
        uint32_t optLen = 0;
        if (i < len)
            optLen = bytes[i++];
        if (optLen > len - i) {
            QEL_LOG_ERROR("%s %d Invalid option length received\n", __FUNCTION__, __LINE__);
            // A bad length stops parsing before the window-scale fallback below is checked.
            return;
        }
        applyOption(kind, bytes.data() + i, optLen);
        seen.insert(kind);
        i += optLen;
    }
    // The peer announced no scale; if this side offered one, the receive buffer drops to 65535 so
    // that a scale of 0 fits, and the peer's window is taken unscaled.
    if (seen.count(3) == 0) {
        QEL_LOG_WARN("%s %d Peer doesn't support window scaling\n", __FUNCTION__, __LINE__);
        if (m_rwnd_scale > 0) {
            resizeReceiveBuffer(65535);
            m_swnd_scale = 0;
        }
    }
}

void CPhonyTcp::applyOption(uint8_t kind, const uint8_t* value, uint32_t len)
{
    if (kind == 2) {
        QEL_LOG_WARN("%s %d Peer specified MSS option which is not supported\n", __FUNCTION__, __LINE__);
    } else if (kind == 3) {
        // A window-scale option must be exactly one byte; options of kinds other than 2 and 3 are
        // ignored.
        if (len == 1)
            m_swnd_scale = value[0];
        else
            QEL_LOG_WARN("%s %d Invalid window scale option received\n", __FUNCTION__, __LINE__);
    }
}

bool CPhonyTcp::resizeReceiveBuffer(uint32_t size)
{
    CPtcpGuard hold(m_lock);
    uint8_t scale = 0;
    // This finds the smallest shift that brings the size within 16 bits, then rounds the capacity
    // down to a multiple of 2^scale. For example, 200001 gives scale 2 (50000) and a capacity of
    // 200000.
    while ((size >> scale) > 65535)
        ++scale;
    const uint32_t capacity = (size >> scale) << scale;
    if (!m_rbuf.setCapacity(capacity)) {
        QEL_LOG_ERROR("%s %d set capacity failed!\n", __FUNCTION__, __LINE__);
        return false;
    }
    m_rbuf_len = capacity;
    m_rwnd_scale = scale;
    m_ssthresh = capacity;
    // The receive window becomes whatever the resized buffer can still take.
    m_rcv_wnd = m_rbuf.writeRemaining();
    return true;
}

void CPhonyTcp::resizeSendBuffer(uint32_t size)
{
    CPtcpGuard hold(m_lock);
    // m_sbuf_len changes only when the buffer accepted the new capacity.
    if (m_sbuf.setCapacity(size))
        m_sbuf_len = size;
    else
        QEL_LOG_ERROR("%s %d set capacity failed!\n", __FUNCTION__, __LINE__);
}

int CPhonyTcp::setOption(int option, int value)
{
    switch (option) {
    case 0:
        // A nonzero value turns Nagle off; getOption reports it back the same way.
        m_nagle = value == 0;
        return 0;
    case 1:
        m_ack_delay = static_cast<uint32_t>(value);
        return 0;
    case 2:
        // A size below 1 cannot be a buffer; it fails like a zero size.
        if (value <= 0 || !resizeReceiveBuffer(static_cast<uint32_t>(value))) {
            QEL_LOG_ERROR("%s %d resize recv buffer[%d] failed!\n", __FUNCTION__, __LINE__, value);
            return -1;
        }
        return 0;
    case 3:
        // Sizes of zero or less reach the buffer as 0.
        resizeSendBuffer(value > 0 ? static_cast<uint32_t>(value) : 0);
        return 0;
    case 6:
        QEL_LOG_TRACE("%s %d phony tcp only support packet mode!\n", __FUNCTION__, __LINE__);
        return 0;
    default:
        QEL_LOG_ERROR("%s %d ptcp is not support opt[%d]\n", __FUNCTION__, __LINE__, option);
        return -1;
    }
}

int CPhonyTcp::getOption(int option, int* value)
{
    // A null output pointer fails before the lock is taken.
    if (!value)
        return -1;
    CPtcpGuard hold(m_lock);
    uint32_t n = 0;
    switch (option) {
    case 0:
        *value = m_nagle ? 0 : 1;
        return 0;
    case 1:
        *value = static_cast<int>(m_ack_delay);
        return 0;
    case 2:
        *value = static_cast<int>(m_rbuf_len);
        return 0;
    case 3:
        *value = static_cast<int>(m_sbuf_len);
        return 0;
    case 4:
        // Option 4 reports the bytes waiting in the receive buffer, and option 5 the free space in
        // the send buffer.
        m_rbuf.getDataLength(n);
        *value = static_cast<int>(n);
        return 0;
    case 5:
        *value = static_cast<int>(m_sbuf.writeRemaining());
        return 0;
    default:
        QEL_LOG_ERROR("%s %d ptcp is not support opt[%d]\n", __FUNCTION__, __LINE__, option);
        return -1;
    }
}

PtcpSequences CPhonyTcp::sequences() const
{
    CPtcpGuard hold(m_lock);
    // Reading all five values under one hold keeps them consistent with each other.
    return PtcpSequences{m_snd_una, m_snd_nxt, m_rcv_nxt, m_rcv_wnd, m_rwnd_scale};
}

void CPhonyTcp::perform(PtcpPerform& out, bool reset)
{
    CPtcpGuard hold(m_lock);
    const uint64_t now = getElapsedMs();
    // Rates are in kbit/s and are computed only on the copy: 128000 bytes over 1000 ms gives
    // 128000 * 8 * 1000 / (1000 * 1024) = 1000.
    out = m_stats.perf;
    const uint64_t elapsed = now > m_stats.start ? now - m_stats.start : 0;
    // Under one millisecond there is no period to measure over.
    out.sendRate
        = elapsed == 0 ? 0.0 : static_cast<double>(out.bytesSent) * 8 * 1000 / (static_cast<double>(elapsed) * 1024);
    out.recvRate
        = elapsed == 0 ? 0.0 : static_cast<double>(out.bytesRecv) * 8 * 1000 / (static_cast<double>(elapsed) * 1024);
    // A reset clears the byte counters, reserved words and rates, and starts the next period now;
    // the other fields of perf are kept.
    if (reset) {
        m_stats.start = now;
        m_stats.perf.bytesSent = 0;
        m_stats.perf.bytesRecv = 0;
        m_stats.perf.reserved64[0] = 0;
        m_stats.perf.reserved64[1] = 0;
        m_stats.perf.sendRate = 0;
        m_stats.perf.recvRate = 0;
    }
}

void CPhonyTcp::getPTCPInfo(PTCPInfo& info)
{
    CPtcpGuard hold(m_lock);
    const uint64_t now = getElapsedMs();
    info.sendRate = m_rate;
    info.srtt = m_rx_srtt;
    info.oldestUnackedAge = 0;
    // The age is that of the record at the front of the retransmit list, and it stays 0 when that
    // list is empty.
    if (!m_retrans_list.empty() && now > m_retrans_list.front().queued)
        info.oldestUnackedAge = now - m_retrans_list.front().queued;
    info.sendBufSize = m_sbuf_len;
    info.sendBufFree = m_sbuf.writeRemaining();
}

} // namespace Qel
} // namespace Vantor
