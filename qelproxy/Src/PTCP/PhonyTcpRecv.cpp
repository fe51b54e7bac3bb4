// Receiving half: acceptance, reassembly, acknowledgement and the offered window.
#include "PTCP/PhonyTcp.h"

#include "Infra3/Log.h"
#include "PTCP/PtcpCounters.h"
#include "PTCP/PtcpGuard.h"

#include <algorithm>
#include <cstring>

namespace Vantor {
namespace Qel {

// Peers of this system resend a lost packet with the bytes and boundaries it had,
// so held pieces never overlap. A piece that cuts into a held one would let the
// reassembly count bytes that no stored packet carries.
bool CPhonyTcp::overlapsHeldRange(uint32_t seq, uint32_t len) const
{
    return m_out_of_order.overlaps(seq, len);
}

bool CPhonyTcp::processReceiver(const PtcpSegment& seg, int& mode, bool& newData, uint32_t now)
{
    const bool control = (seg.flags & PTCP_FLAG_CONTROL) != 0;
    // A segment without payload from beyond a hole carries nothing to acknowledge.
    // Answering it would make two ends that both miss data trade acknowledgements
    // without end; probes and old segments (behind m_rcv_nxt) are still answered.
    if (seg.seq != m_rcv_nxt && !(seg.len == 0 && seqLess(m_rcv_nxt, seg.seq)))
        mode = PTCP_ACK_IMMEDIATE;
    else if (seg.seq == m_rcv_nxt && seg.len > 0)
        mode = m_ack_delay != 0 ? PTCP_ACK_DELAYED : PTCP_ACK_IMMEDIATE;

    bool withSack = true;
    uint32_t len = seg.len;
    if (len > 0 && !control)
        ptcpCount(kPtcpSegmentsReceived);
    if (seqLess(seg.seq, m_rcv_nxt)) {
        if (len > 0)
            ptcpCount(kPtcpDuplicateSegments);
        len = 0;
        withSack = false;
    }

    const uint32_t free = m_rbuf.writeRemaining();
    m_stats.perf.recvBufFree = free;
    const uint32_t offset = seg.seq - m_rcv_nxt;
    if (len > 0 && static_cast<uint64_t>(offset) + len > free) {
        QEL_LOG_WARN("%s %d exceed receiver capacity! discard this packet,seq:%u\n", __FUNCTION__, __LINE__, seg.seq);
        ptcpCount(kPtcpWindowDrops);
        len = 0;
    }
    if (len > 0 && (overlapsHeldRange(seg.seq, len) || (control && !m_out_of_order.empty()))) {
        QEL_LOG_WARN("%s %d segment overlaps held data, discard it,seq:%u len:%u\n", __FUNCTION__, __LINE__, seg.seq,
                     len);
        len = 0;
    }

    if (len > 0) {
        if (control) {
            if (offset == 0)
                m_rcv_nxt += len;
        } else {
            CPacket data(len);
            if (!data.valid()) {
                QEL_LOG_ERROR("%s %d process write offset falied!\n", __FUNCTION__, __LINE__);
                return false;
            }
            std::memcpy(data.getBuffer(), seg.data, len);
            uint32_t stored = 0;
            if (m_rbuf.writeOffset(data, offset, &stored) != FIFO_DONE) {
                QEL_LOG_ERROR("%s %d process write offset falied!\n", __FUNCTION__, __LINE__);
                return false;
            }
            if (offset == 0) {
                m_rbuf.consumeWriteBuffer(len);
                m_rcv_nxt += len;
                // An oversize first packet may exceed the window offered; the window
                // closes then, it never wraps round to a huge one.
                m_rcv_wnd -= std::min(len, m_rcv_wnd);
                newData = true;
                while (!m_out_of_order.empty() && seqLessEq(m_out_of_order.front().seq, m_rcv_nxt)) {
                    const PtcpRange r = m_out_of_order.front();
                    if (seqLess(m_rcv_nxt, r.seq + r.len)) {
                        mode = PTCP_ACK_IMMEDIATE;
                        const uint32_t extra = r.seq + r.len - m_rcv_nxt;
                        m_rbuf.consumeWriteBuffer(extra);
                        m_rcv_nxt += extra;
                        m_rcv_wnd -= std::min(extra, m_rcv_wnd);
                    }
                    m_out_of_order.popFront();
                }
                m_stats.perf.recvBufFree = m_rbuf.writeRemaining();
            } else {
                ptcpCount(kPtcpOutOfOrderSegments);
                m_out_of_order.insert(seg.seq, len);
            }
        }
    }

    if (mode == PTCP_ACK_IMMEDIATE) {
        ptcpCount(kPtcpImmediateAcks);
        packet(m_snd_nxt, 0, 0, 0, now, withSack);
    }
    return true;
}

int CPhonyTcp::recv(CPacket& out, bool peek)
{
    CPtcpGuard hold(m_lock);
    if (m_state != TCP_ESTABLISHED) {
        m_error = PTCP_ENOTCONN;
        return -1;
    }
    const int r = m_rbuf.read(out, peek);
    if (r == FIFO_EMPTY_OR_FULL) {
        m_error = PTCP_EWOULDBLOCK;
        return -1;
    }
    if (r != FIFO_DONE) {
        QEL_LOG_ERROR("%s %d recv buffer read error!\n", __FUNCTION__, __LINE__);
        m_error = PTCP_ECONNABORTED;
        return -1;
    }
    openWindow();
    m_stats.perf.bytesRecv += out.size();
    m_stats.perf.recvBufFree = m_rbuf.writeRemaining();
    return static_cast<int>(out.size());
}

void CPhonyTcp::pop()
{
    CPtcpGuard hold(m_lock);
    m_rbuf.pop();
    // A reader that peeks frees the room here; waiting for its next recv would keep a
    // window closed while nothing more arrives to be read.
    if (m_state == TCP_ESTABLISHED)
        openWindow();
}

// Raises the offered window to the free space once that grew by a segment (or half a small
// buffer), and tells the peer when its sender may be held up: a window the peer last heard of
// as under half the buffer is announced at once when it has reached half and at least doubled,
// instead of waiting for the peer's next segment. A peer held up by the window sends none
// but a zero-window probe, a retransmission time-out later (250 ms at the least); at LAN
// round trips that wait, not the line, set the pace.
void CPhonyTcp::openWindow()
{
    const uint32_t free = m_rbuf.writeRemaining();
    if (free - m_rcv_wnd < std::min(m_rbuf_len / 2, m_mss))
        return;
    const uint32_t old = m_rcv_wnd;
    m_rcv_wnd = free;
    if (old == 0)
        attemptSend(PTCP_ACK_IMMEDIATE); // queued data carries the window if there is any
    const uint32_t heard = seqLess(m_rcv_nxt, m_rcv_edge_sent) ? m_rcv_edge_sent - m_rcv_nxt : 0;
    const uint32_t half = m_rbuf_len / 2;
    if (heard < half && m_rcv_wnd >= half && m_rcv_wnd / 2 >= heard) {
        ptcpCount(kPtcpWindowUpdates);
        packet(m_snd_nxt, 0, 0, 0, clockNow(), false);
    } else if (old != 0 && old < half) {
        ptcpCount(kPtcpQuietWindowOpens);
    }
}

} // namespace Qel
} // namespace Vantor
