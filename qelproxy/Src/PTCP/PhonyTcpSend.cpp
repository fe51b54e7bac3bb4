// Sending half: queueing, transmission, acknowledgement bookkeeping and the timer.
#include "PTCP/PhonyTcp.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "PTCP/PtcpCounters.h"
#include "PTCP/PtcpGuard.h"

#include <algorithm>

namespace Vantor {
namespace Qel {

namespace {
// Peers announce a scale byte; beyond 16 a 16-bit window no longer fits 32 bits.
uint32_t scaledWindow(uint16_t window, uint8_t scale)
{
    return static_cast<uint32_t>(window) << std::min<uint8_t>(scale, 16);
}
} // namespace

int CPhonyTcp::packet(uint32_t seq, uint8_t flags, uint32_t offset, uint32_t len, uint32_t now, bool withSack)
{
    PtcpSegmentHeader h;
    h.conv = m_conv;
    h.seq = seq;
    h.ack = m_rcv_nxt;
    h.flags = flags;
    h.window = static_cast<uint16_t>(std::min<uint32_t>(m_rcv_wnd >> m_rwnd_scale, 0xFFFF));
    h.tsval = now;
    h.tsecr = m_ts_recent;
    m_ts_lastack = m_rcv_nxt;
    m_rcv_edge_sent = m_rcv_nxt + (static_cast<uint32_t>(h.window) << m_rwnd_scale);

    int count = 1;
    if (len > 0) {
        uint32_t parts = 0;
        uint32_t readLen = 0;
        if (m_sbuf.readOffset(&m_parts[1], &parts, len, offset, &readLen) != FIFO_DONE) {
            QEL_LOG_ERROR("%s %d packet failed!\n", __FUNCTION__, __LINE__);
            return 2;
        }
        if (readLen != len) {
            QEL_LOG_ERROR("%s %d read length is not equal, read len:%u need len:%u\n!\n", __FUNCTION__, __LINE__,
                          readLen, len);
            return 2;
        }
        count = 2;
    } else if (withSack && !m_out_of_order.empty()) {
        m_parts[1].data = m_sack;
        m_parts[1].len = buildSackBlockOf(m_rcv_nxt, m_out_of_order, m_sack);
        h.control = 1;
        count = 2;
    }
    int r = 0;
    if (m_batching && count == 2 && len > 0) {
        // The payload's bytes stay put in the send buffer until the batch has left: nothing
        // is acknowledged or written while attemptSend runs.
        PendingDatagram& d = m_batch[m_batched++];
        writeSegmentHeader(h, d.header);
        d.parts[0].data = d.header;
        d.parts[0].len = PTCP_HEADER_SIZE;
        d.parts[1] = m_parts[1];
        if (m_batched == kSendBatch)
            flushBatch();
    } else {
        flushBatch();
        writeSegmentHeader(h, m_header);
        m_parts[0].data = m_header;
        m_parts[0].len = PTCP_HEADER_SIZE;
        r = m_transport ? m_transport->TcpWritePacket(this, m_parts, count) : 0;
    }
    if (r != 0 && len > 0) {
        QEL_LOG_ERROR("%s %d TcpWritePacket failed!\n", __FUNCTION__, __LINE__);
        return r;
    }
    if (len > 0)
        m_last_send = now;
    m_ts_ack = 0;
    return 0;
}

uint32_t CPhonyTcp::queue(const CPacket& data, bool control)
{
    if (m_sbuf.writeRemaining() < data.size()) {
        if (control)
            QEL_LOG_ERROR("%s %d control segment length must zero!\n", __FUNCTION__, __LINE__);
        return 0;
    }
    uint32_t held = 0;
    m_sbuf.getDataLength(held);
    uint32_t written = 0;
    if (m_sbuf.write(data, &written) != FIFO_DONE)
        return 0;
    m_send_queue.push_back(PtcpSegmentRecord{m_snd_una + held, written, 0, 0, control, false, Infra::getElapsedMs()});
    m_stats.perf.sendBufFree = m_sbuf.writeRemaining();
    return written;
}

// Every packet leaves whole as one datagram, and a peer drops a datagram longer than it reads:
// a larger packet would be resent until the peer is given up, holding up all behind it. It is
// refused before anything is queued, whatever the state, and the connection goes on.
bool CPhonyTcp::refuseTooLarge(const CPacket* packets, int count)
{
    for (int i = 0; i < count; ++i) {
        if (packets[i].size() > static_cast<size_t>(PTCP_MAX_PACKET_SIZE)) {
            ptcpCount(kPtcpTooLargeRefused);
            QEL_LOG_WARN("%s %d packet of %u bytes exceeds %d, refused\n", __FUNCTION__, __LINE__,
                         static_cast<unsigned>(packets[i].size()), PTCP_MAX_PACKET_SIZE);
            m_error = PTCP_EMSGSIZE;
            return true;
        }
    }
    return false;
}

int CPhonyTcp::send(const CPacket& data)
{
    if (refuseTooLarge(&data, 1))
        return -1;
    CPtcpGuard hold(m_lock);
    if (m_state != TCP_ESTABLISHED) {
        m_error = PTCP_ENOTCONN;
        return -1;
    }
    const uint32_t free = m_sbuf.writeRemaining();
    if (free == 0 || free < data.size()) {
        m_write_blocked = true;
        m_error = PTCP_EWOULDBLOCK;
        return -1;
    }
    const uint32_t queued = queue(data, false);
    attemptSend(PTCP_ACK_NONE);
    m_stats.perf.bytesSent += queued;
    return static_cast<int>(queued);
}

void CPhonyTcp::flushBatch()
{
    if (m_batched == 0)
        return;
    PtcpDatagram out[kSendBatch];
    for (int i = 0; i < m_batched; ++i)
        out[i] = PtcpDatagram{m_batch[i].parts, 2};
    const int n = m_batched;
    m_batched = 0;
    if (m_transport)
        m_transport->TcpWritePackets(this, out, n);
}

void CPhonyTcp::attemptSend(int mode)
{
    // Re-entered (closedown's report may call back in): the outer call flushes.
    if (m_batching) {
        attemptSendNow(mode);
        return;
    }
    m_batching = true;
    attemptSendNow(mode);
    m_batching = false;
    flushBatch();
}

void CPhonyTcp::attemptSendNow(int mode)
{
    const uint32_t now = clockNow();
    // Idle is judged against the round trip: a sender that waits one for its answers is not
    // idle, whatever a shortened retry wait says.
    if (now - m_last_send > std::max(m_rx_rto, rtoEstimate()))
        m_cwnd = 4 * m_mss;

    bool windowLimited = false, byPeer = false;
    for (;;) {
        uint32_t cwnd = m_cwnd;
        if (m_dup_acks == 1 || m_dup_acks == 2)
            cwnd += m_dup_acks * m_mss;
        const uint32_t window = std::min(m_snd_wnd, cwnd);
        const uint32_t inFlight = m_snd_nxt - m_snd_una;
        m_stats.perf.inFlight = inFlight;
        const uint32_t usable = inFlight >= window ? 0 : window - inFlight;
        uint32_t held = 0;
        m_sbuf.getDataLength(held);
        uint32_t available = std::min(held - inFlight, m_mss);
        if (available > usable) {
            windowLimited = !m_send_queue.empty();
            byPeer = m_snd_wnd <= cwnd;
            if (4ull * usable < window)
                break;
            available = usable;
        }
        if (available == 0 || m_send_queue.empty())
            break;
        PtcpSegmentRecord& next = m_send_queue.front();
        const uint32_t nextLen = next.len;
        // A whole packet may pass the congestion window, which is this side's own guess, but
        // never the window the peer offered: its receiver drops what lies beyond its room,
        // and at a short round trip nothing else would make the sender repeat it before the
        // retransmission timer.
        if (nextLen > (inFlight >= m_snd_wnd ? 0 : m_snd_wnd - inFlight)) {
            windowLimited = true;
            byPeer = true;
            break;
        }
        windowLimited = false;
        const bool oversize = nextLen > available;
        if (oversize) {
            ptcpCount(kPtcpOversizeSends);
            QEL_LOG_TRACE("%s:%d, unenough space! segmentLen: %u nAvailable:%u nUseable:%u dataLen:%u nInFlight:%u "
                          "m_snd_wnd:%u cwnd:%u\n",
                          __FUNCTION__, __LINE__, nextLen, available, usable, held, inFlight, m_snd_wnd, cwnd);
        }
        if (!transmit(next, now)) {
            QEL_LOG_ERROR("%s %d transmit failed\n", __FUNCTION__, __LINE__);
            closedown(PTCP_ECONNABORTED);
            return;
        }
        mode = PTCP_ACK_NONE;
        if (oversize)
            break;
    }
    noteWindow(windowLimited, byPeer, now);

    if (mode == PTCP_ACK_DELAYED) {
        if (m_ts_ack != 0)
            packet(m_snd_nxt, 0, 0, 0, now, false);
        else
            m_ts_ack = now;
    }
}

bool CPhonyTcp::transmit(PtcpSegmentRecord& record, uint32_t now)
{
    if (packet(record.seq, record.control ? PTCP_FLAG_CONTROL : 0, record.seq - m_snd_una, record.len, now, false) ==
        2) {
        QEL_LOG_ERROR("%s %d packet failed\n", __FUNCTION__, __LINE__);
        return false;
    }
    if (record.xmit == 0) {
        if (!record.control)
            ptcpCount(kPtcpSegmentsSent);
        // first transmission: the record is the front of the send queue
        PtcpSegmentRecord sent = record;
        sent.xmit = 1;
        sent.marked = false;
        sent.lastSent = now;
        sent.firstSent = now;
        m_snd_nxt += sent.len;
        m_send_queue.pop_front();
        m_probe_wait = 0; // the window let data go: the next wait starts short again
        m_retrans_list.push_back(sent);
    } else {
        record.xmit = record.xmit == 255 ? 1 : static_cast<uint8_t>(record.xmit + 1);
        record.lastSent = now;
    }
    if (m_rto_base == 0) {
        m_rto_base = now;
        m_silent_since = now;
    }
    return true;
}

void CPhonyTcp::updateRtt(uint32_t rtt)
{
    if (rtt < 20)
        rtt /= 2;
    if (m_rx_srtt == 0) {
        m_rx_srtt = rtt;
        m_rx_rttvar = rtt / 2;
    } else {
        const uint32_t delta = rtt > m_rx_srtt ? rtt - m_rx_srtt : m_rx_srtt - rtt;
        m_rx_rttvar = static_cast<uint32_t>((3ull * m_rx_rttvar + delta) / 4);
        m_rx_srtt = static_cast<uint32_t>((7ull * m_rx_srtt + rtt) / 8);
    }
    // The low round trip drops at once and climbs slowly: a sample stretched by the peer's own
    // retransmission of its answer moves it little.
    m_rtt_low = rtt < m_rtt_low ? rtt : m_rtt_low + (rtt - m_rtt_low) / 8;
    setRto(rtoEstimate());
}

// An answer echoes the first copy of a segment resent before it came: either the round trip
// grew past the time-out, or the first copy's answer was lost and later copies' answers echo
// it. Either way the next segment's first wait is at least that echo's age and a quarter, so
// its answer gives a sample; should that copy be lost, its tries come at the usual spacing.
// The echo of a long run of lost answers would make that wait eat the silence the tries have
// before the give-up: it grows to kStretchMs at once, past that only by doubling, as a round
// trip that really grew that far shows again with the next segment.
void CPhonyTcp::stretchFirstWait(uint32_t echoAge)
{
    const uint64_t limit = std::max<uint64_t>(kStretchMs, 2ull * m_rx_rto);
    setRto(std::max<uint64_t>(m_rx_rto, std::min<uint64_t>(limit, echoAge + echoAge / 4ull)));
}

uint32_t CPhonyTcp::rtoEstimate() const
{
    const uint64_t rto = std::max<uint64_t>(250, m_rx_srtt + std::max<uint64_t>(1, 4ull * m_rx_rttvar));
    return static_cast<uint32_t>(std::min<uint64_t>(kRtoMaxMs, rto));
}

// How far the back-off goes: a try at least every kRetryGapMs, or as often as the round trip
// lets an answer come. The low round trip, not the smoothed one: under loss, samples stretched
// by the peer's retransmissions would space the tries out just when more of them count.
// Before any sample the round trip is unknown, and the tries are spaced as after a short one:
// a young connection whose opening was resent meets the same outages as any other. Should its
// round trip be long, the echo of a first copy stretches the next first wait (stretchFirstWait).
uint32_t CPhonyTcp::retryCeiling() const
{
    if (m_rtt_low == kNoRoundTrip)
        return kRetryGapMs;
    const uint64_t trip = m_rtt_low + m_rtt_low / 2ull;
    return static_cast<uint32_t>(std::min<uint64_t>(kRtoMaxMs, std::max<uint64_t>(kRetryGapMs, trip)));
}

// Every change of the time-out comes through here, so it never passes its ceiling.
void CPhonyTcp::setRto(uint64_t rto)
{
    m_rx_rto = static_cast<uint32_t>(std::min<uint64_t>(kRtoMaxMs, rto));
}

bool CPhonyTcp::processSender(const PtcpSegment& seg, uint32_t now)
{
    if (m_ts_lastack - seg.seq < seg.len)
        m_ts_recent = seg.tsval;

    const uint32_t acked = seg.ack - m_snd_una;
    if (acked != 0 && acked <= m_snd_nxt - m_snd_una) {
        if (seg.tsecr != 0) {
            const int32_t rtt = static_cast<int32_t>(now - seg.tsecr);
            if (rtt < 0) {
                QEL_LOG_ERROR("%s %d rtt lower zero! process crushed!\n", __FUNCTION__, __LINE__);
                return false;
            }
            // The echo of a copy sent before the latest one (the peer had the first, its answer
            // was lost) would hold every wait since then: no sample from it.
            if (!m_retrans_list.empty()) {
                const PtcpSegmentRecord& front = m_retrans_list.front();
                if (static_cast<int32_t>(seg.tsecr - front.lastSent) >= 0)
                    updateRtt(static_cast<uint32_t>(rtt));
                else if (seg.tsecr == front.firstSent)
                    stretchFirstWait(static_cast<uint32_t>(rtt));
            }
        }
        m_snd_wnd = scaledWindow(seg.wnd, m_swnd_scale);
        m_snd_una = seg.ack;
        m_rto_base = seg.ack == m_snd_nxt ? 0 : now;
        if (!m_sbuf.consumeReadData(acked)) {
            QEL_LOG_ERROR("call consumeReadData failed, nAcked[%u]!\n", acked);
            return false;
        }
        m_stats.perf.sendBufFree = m_sbuf.writeRemaining();
        m_stats.perf.sendWnd = m_snd_wnd;
        m_stats.perf.srtt = m_rx_srtt;
        m_stats.perf.rto = m_rx_rto;
        uint32_t left = acked;
        while (left > 0) {
            if (m_retrans_list.empty()) {
                QEL_LOG_ERROR("%s %d retrans list is crushed empty!\n", __FUNCTION__, __LINE__);
                return false;
            }
            left -= std::min(left, m_retrans_list.front().len);
            m_retrans_list.pop_front();
        }
        if (m_dup_acks >= 3 && !seqLess(m_snd_una, m_recover)) {
            // the whole window of the loss is acknowledged: recovery ends
            if (m_recovery_since != 0)
                ptcpCount(kPtcpRecoveryMs, now - m_recovery_since);
            m_recovery_since = 0;
            m_cwnd = std::max(m_snd_nxt - m_snd_una, m_ssthresh) + 8 * m_mss;
            m_dup_acks = 0;
        } else if (m_dup_acks >= 3) {
            // partial acknowledgement: the next hole is the first record now
            if (!m_retrans_list.empty()) {
                m_retrans_list.front().marked = true;
                noteMark(now);
            }
            m_cwnd += std::max(m_mss * m_mss / m_cwnd, m_mss / 16);
        } else {
            m_dup_acks = 0;
            if (m_cwnd < m_ssthresh)
                m_cwnd += m_mss;
            else
                m_cwnd += std::max(m_mss * m_mss / m_cwnd, m_mss / 4);
        }
    } else if (seg.ack == m_snd_una) {
        const uint32_t heard = m_snd_wnd;
        m_snd_wnd = scaledWindow(seg.wnd, m_swnd_scale);
        if (seg.len > 0) {
            // data carries its own acknowledgement; not a duplicate
        } else if (m_snd_una == m_snd_nxt) {
            m_dup_acks = 0;
        } else if (!seg.gapList && m_snd_wnd > heard) {
            // The peer's reader made room and says so: a window update, no sign of loss. An
            // arrival beyond a hole is answered with a gap list and still counts.
        } else {
            ++m_dup_acks;
            if (m_dup_acks == 3) {
                ptcpCount(kPtcpFastRetransmits);
                m_recovery_since = now;
                m_recover = m_snd_nxt;
                if (!m_retrans_list.empty()) {
                    m_retrans_list.front().marked = true;
                    noteMark(now);
                }
                m_ssthresh = std::max(m_snd_nxt - m_snd_una, 8 * m_mss);
                m_cwnd = m_ssthresh + 8 * m_mss;
            } else if (m_dup_acks > 3) {
                m_cwnd += std::max(m_mss * m_mss / m_cwnd, m_mss / 4);
            }
        }
    }
    sampleRate(now);
    return true;
}

void CPhonyTcp::sampleRate(uint32_t now)
{
    if (m_rate_una == 0) {
        m_rate_time = now;
        m_rate_una = m_snd_una;
        return;
    }
    const uint32_t elapsed = now - m_rate_time;
    if (elapsed < 100)
        return;
    const double bits = static_cast<double>(m_snd_una - m_rate_una) * 8 / (elapsed / 1000.0);
    const uint32_t sample = bits >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bits);
    if (m_rate_avg == 0 && m_rate == 0) {
        m_rate_avg = sample;
        m_rate = sample;
    } else {
        m_rate_avg = static_cast<uint32_t>((7ull * m_rate_avg + sample) / 8);
        m_rate = static_cast<uint32_t>((7ull * m_rate + m_rate_avg) / 8);
    }
    m_rate_time = now;
    m_rate_una = m_snd_una;
}

bool CPhonyTcp::retransAckSegment(uint32_t now)
{
    const uint32_t spacing = std::min<uint32_t>(m_rx_srtt, 200);
    if (m_mark_since == 0)
        return true; // nothing marked since the last round
    bool resent = false;
    for (PtcpSegmentRecord& r : m_retrans_list) {
        if (!r.marked)
            continue;
        r.marked = false;
        if (r.lastMarkedResend != 0 && now - r.lastMarkedResend <= spacing) {
            ptcpCount(kPtcpMarksDropped);
            continue;
        }
        if (!transmit(r, now)) {
            QEL_LOG_ERROR("%s:%d, close down.\n", __FUNCTION__, __LINE__);
            return false;
        }
        ptcpCount(kPtcpMarkedResends);
        resent = true;
        r.lastMarkedResend = now;
    }
    // signed: a mark made on the reactor thread may be newer than the tick's clock reading
    if (resent && static_cast<int32_t>(now - m_mark_since) > 0)
        ptcpCount(kPtcpMarkWaitMs, now - m_mark_since);
    m_mark_since = 0;
    return true;
}

int CPhonyTcp::writev(const CPacket* packets, int count, int* written)
{
    if (written)
        *written = 0;
    if (packets && refuseTooLarge(packets, count))
        return -1;
    CPtcpGuard hold(m_lock);
    if (m_state != TCP_ESTABLISHED) {
        m_error = PTCP_ENOTCONN;
        return -1;
    }
    uint32_t bytes = 0;
    int queued = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t free = m_sbuf.writeRemaining();
        if (free == 0 || free < packets[i].size()) {
            m_write_blocked = true;
            m_error = PTCP_EWOULDBLOCK;
            break;
        }
        bytes += queue(packets[i], false);
        ++queued;
    }
    attemptSend(PTCP_ACK_NONE);
    m_stats.perf.bytesSent += bytes;
    if (written)
        *written = queued;
    return static_cast<int>(bytes);
}

void CPhonyTcp::markGap(uint32_t base, uint32_t entry)
{
    const uint32_t start = base + (entry & 0xFFFF);
    const uint32_t end = base + (entry >> 16);
    for (PtcpSegmentRecord& r : m_retrans_list) {
        if (seqLess(end, r.seq))
            break;
        if (seqLessEq(start, r.seq) && seqLessEq(r.seq + r.len - 1, end)) {
            r.marked = true;
            if (m_mark_since == 0)
                noteMark(clockNow());
        }
    }
}

void CPhonyTcp::noteMark(uint32_t now)
{
    if (m_mark_since == 0)
        m_mark_since = now;
}

void CPhonyTcp::noteWindow(bool limited, bool byPeer, uint32_t now)
{
    // A stretch of waiting is split where the smaller window changes sides, so the peer's
    // share is its own time, not whatever limited the stretch's first send.
    if (limited) {
        if (byPeer) {
            ptcpCount(kPtcpPeerLimitedSends);
            ptcpCount(kPtcpPeerLimitedWindowBytes, m_snd_wnd);
        }
        if (m_wnd_full_since == 0) {
            m_wnd_full_since = now;
            m_wnd_part_since = now;
            m_wnd_full_by_peer = byPeer;
        } else if (byPeer != m_wnd_full_by_peer) {
            if (m_wnd_full_by_peer)
                ptcpCount(kPtcpPeerWindowFullMs, now - m_wnd_part_since);
            m_wnd_part_since = now;
            m_wnd_full_by_peer = byPeer;
        }
    } else if (m_wnd_full_since != 0) {
        ptcpCount(kPtcpWindowFullMs, now - m_wnd_full_since);
        if (m_wnd_full_by_peer)
            ptcpCount(kPtcpPeerWindowFullMs, now - m_wnd_part_since);
        m_wnd_full_since = 0;
    }
}

// The peer's window holds the sender up with nothing in flight, so no acknowledgement will
// come to move it: closed, or too small for the whole packet that goes next. A probe asks.
bool CPhonyTcp::blockedByPeerWindow() const
{
    if (m_snd_wnd == 0)
        return true;
    return m_snd_nxt == m_snd_una && !m_send_queue.empty() && m_send_queue.front().len > m_snd_wnd;
}

// Probes go a round trip or two apart, and at least a tick, backing off from there while
// the window stays shut. The retransmission time-out, at least 250 ms even on a LAN, would
// stall a sender whose peer reopens its window in a millisecond but never says so.
uint32_t CPhonyTcp::probeWait() const
{
    if (m_probe_wait != 0)
        return m_probe_wait;
    return std::min({m_rx_rto, kProbeMaxWaitMs, std::max<uint32_t>(kProbeMinMs, 2 * m_rx_srtt)});
}

// A peer is dead when it sends nothing for kSilentPeerGiveUpMs while it owes an answer: to
// data outstanding or to the probes of a held-up window, one bound whatever waits. Silence
// alone is no sign: a peer whose reader pauses answers only probes, and one with nothing
// outstanding owes no answer at all. Signed throughout: the tick's clock reading may be older
// than a segment processed since.
bool CPhonyTcp::peerGivenUp(uint32_t now) const
{
    if (m_state < TCP_SYN_RECEIVED)
        return false; // no peer heard of yet: the opener's limit rules
    const bool probed = blockedByPeerWindow() && m_probe_unanswered != 0;
    if (m_rto_base == 0 && !probed)
        return false;
    if (static_cast<int32_t>(now - m_silent_since) < static_cast<int32_t>(kSilentPeerGiveUpMs))
        return false;
    if (probed) {
        QEL_LOG_WARN("%s:%d, now=%u, last_recv=%u, snd_wnd=%d, last_send=%u, rx_rto=%u\n", __FUNCTION__, __LINE__, now,
                     m_last_recv, static_cast<int>(m_snd_wnd), m_last_send, m_rx_rto);
        return true;
    }
    QEL_LOG_WARN("%s:%d, peer silent since %u with %u bytes outstanding, now=%u, rx_rto=%u\n", __FUNCTION__, __LINE__,
                 m_silent_since, m_snd_nxt - m_snd_una, now, m_rx_rto);
    return true;
}

size_t CPhonyTcp::markedCount() const
{
    CPtcpGuard hold(m_lock);
    size_t n = 0;
    for (const PtcpSegmentRecord& r : m_retrans_list)
        n += r.marked ? 1 : 0;
    return n;
}

void CPhonyTcp::notifyClock(uint64_t now64)
{
    // The tick goes on until the user closes the connection, which may be long after: the
    // closed state is told once, not every 10 ms.
    if (m_state == TCP_CLOSED) {
        if (!m_closed_told.exchange(true))
            QEL_LOG_WARN("%s %d ptcp enter Closed status!\n", __FUNCTION__, __LINE__);
        return;
    }
    const uint32_t now = connectionTime(now64);
    m_lock.lock();
    if (peerGivenUp(now)) {
        m_lock.unlock();
        closedown(PTCP_ECONNABORTED);
        return;
    }
    if (m_rto_base != 0 && static_cast<int32_t>(m_rto_base + m_rx_rto - now) <= 0) {
        ptcpCount(kPtcpTimeouts);
        ptcpCount(kPtcpTimeoutWaitMs, now - m_rto_base);
        if (m_retrans_list.empty()) {
            m_lock.unlock();
            QEL_LOG_ERROR("%s %d retrans list is empty, process crushed!\n", __FUNCTION__, __LINE__);
            closedown(PTCP_ECONNABORTED);
            return;
        }
        if (!transmit(m_retrans_list.front(), now)) {
            QEL_LOG_ERROR("%s %d retransmit segments failed!\n", __FUNCTION__, __LINE__);
            m_lock.unlock();
            closedown(PTCP_ECONNABORTED);
            return;
        }
        // The copy is taken as lost: the next waits double, but only up to what the round trip
        // needs, so tries keep coming within the silence that gives the peer up.
        const uint32_t limit = m_state < TCP_ESTABLISHED ? 100 : retryCeiling();
        setRto(std::min<uint64_t>(limit, 2ull * m_rx_rto));
        m_rto_base = now;
    }
    if (blockedByPeerWindow() && static_cast<int32_t>(m_last_send + probeWait() - now) <= 0) {
        // The old sequence number makes the peer answer at once with its window.
        ptcpCount(kPtcpZeroWindowProbes);
        packet(m_snd_nxt - 1, 0, 0, 0, now, false);
        m_last_send = now;
        if (m_probe_unanswered == 0) {
            m_probe_unanswered = now;
            if (m_rto_base == 0)
                m_silent_since = now; // from here the peer owes an answer
        }
        m_probe_wait = std::min<uint32_t>(2 * probeWait(), kProbeMaxWaitMs);
    }
    if (m_ts_ack != 0 && static_cast<int32_t>(m_ts_ack + m_ack_delay - now) <= 0) {
        ptcpCount(kPtcpDelayedAcksByTick);
        ptcpCount(kPtcpDelayedAckLateMs, now - (m_ts_ack + m_ack_delay));
        packet(m_snd_nxt, 0, 0, 0, now, false);
    }
    if (!retransAckSegment(now)) {
        QEL_LOG_ERROR("%s %d retransmit sack node failed!\n", __FUNCTION__, __LINE__);
        m_lock.unlock();
        closedown(PTCP_ECONNABORTED);
        return;
    }
    m_lock.unlock();
}

} // namespace Qel
} // namespace Vantor
