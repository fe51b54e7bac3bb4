// One PTCP connection: a TCP-like, packet-mode stream over a connected UDP socket.
// Every packet handed in becomes exactly one segment and comes out whole on the
// other side. The connection never reads a socket itself: the transport hands
// datagrams and clock ticks in and sends what TcpWritePacket gives it.
#pragma once

#include "Infra3/Mutex.h"
#include "Memory/Packet.h"
#include "PTCP/FifoBuffer.h"
#include "PTCP/PtcpSegment.h"
#include "QelPtcp.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>

namespace Vantor {
namespace Qel {

class CPhonyTcp;

// One datagram of a batch: count parts sent as one.
struct PtcpDatagram {
    const PtcpPart* parts;
    int count;
};

class IPhonyTcpNotify {
public:
    virtual void OnTcpConnected(CPhonyTcp* tcp) = 0;
    virtual void OnTcpReadEnable(CPhonyTcp* tcp) = 0;
    virtual void OnTcpWriteEnable(CPhonyTcp* tcp) = 0;
    virtual void OnTcpClosed(CPhonyTcp* tcp, int reason) = 0;
    // One datagram made of count parts; 0 when sent.
    virtual int TcpWritePacket(CPhonyTcp* tcp, const PtcpPart* parts, int count) = 0;
    // Datagrams in order, as if each went by TcpWritePacket; a transport may send them with
    // one system call.
    virtual void TcpWritePackets(CPhonyTcp* tcp, const PtcpDatagram* datagrams, int count)
    {
        for (int i = 0; i < count; ++i)
            TcpWritePacket(tcp, datagrams[i].parts, datagrams[i].count);
    }
    virtual ~IPhonyTcpNotify() = default;
};

enum PtcpState { TCP_LISTEN = 0, TCP_SYN_SENT = 1, TCP_SYN_RECEIVED = 2, TCP_ESTABLISHED = 3, TCP_CLOSED = 4 };

// How an arrival wants to be acknowledged.
enum PtcpAckMode { PTCP_ACK_NONE = 0, PTCP_ACK_DELAYED = 1, PTCP_ACK_IMMEDIATE = 2 };

// Error numbers: PtcpError in QelPtcp.h.
static_assert(PTCP_MAX_PACKET_SIZE == PTCP_MAX_DATAGRAM - PTCP_HEADER_SIZE,
              "the largest packet and its header fill the largest datagram a peer reads");

// A decoded segment as the receiving path sees it.
struct PtcpSegment {
    uint32_t conv;
    uint32_t seq;
    uint32_t ack;
    uint8_t flags;
    uint16_t wnd;
    uint32_t tsval;
    uint32_t tsecr;
    const uint8_t* data;
    uint32_t len;
    bool gapList; // the segment carried an extension block (a gap list)
};

// One queued packet; the bytes stay in the send buffer.
struct PtcpSegmentRecord {
    uint32_t seq;
    uint32_t len;
    uint32_t lastMarkedResend; // 0 = none
    uint8_t xmit;              // 0 = never sent
    bool control;
    bool marked;
    uint64_t queued;
    uint32_t lastSent = 0; // clock of the latest transmission: an echo older than it is of an earlier copy
    uint32_t firstSent = 0; // clock of the first transmission
};

// Sequence space and windows read together under the lock, for observers on other threads.
struct PtcpSequences {
    uint32_t sndUna;
    uint32_t sndNxt;
    uint32_t rcvNxt;
    uint32_t rcvWnd;
    uint8_t rwndScale;
};

struct PtcpStats {
    uint64_t start;
    PtcpPerform perf;
};

class CPhonyTcp {
public:
    explicit CPhonyTcp(IPhonyTcpNotify* transport);
    ~CPhonyTcp();
    CPhonyTcp(const CPhonyTcp&) = delete;
    CPhonyTcp& operator=(const CPhonyTcp&) = delete;

    int connect();
    // false asks the transport to stop receiving on this connection.
    bool notifyPacket(const uint8_t* data, uint32_t size);
    int setOption(int option, int value);
    int getOption(int option, int* value);
    void closedown(int reason);
    int getError() const { return m_error; }
    int readv(CPacket* packets, int* count);

    // Packets larger than PTCP_MAX_PACKET_SIZE are refused (PTCP_EMSGSIZE), nothing queued.
    int send(const CPacket& packet);
    // Queues packets while they fit; written gets how many did. None when any is too large.
    int writev(const CPacket* packets, int count, int* written);
    int recv(CPacket& packet, bool peek);
    void pop();
    // Timer tick, every 10 ms.
    void notifyClock(uint64_t now);

    bool resizeReceiveBuffer(uint32_t size);
    void resizeSendBuffer(uint32_t size);

    // Tests start both ends of a pair at the same point below the wrap; the product
    // always starts at 0. Only before the connection has sent or received anything.
    void setStartSequence(uint32_t seq);

    // Read-only views for the transport and tests.
    int state() const { return m_state; }
    uint32_t mss() const { return m_mss; }
    uint32_t rcvNxt() const { return m_rcv_nxt; }
    uint32_t rcvWnd() const { return m_rcv_wnd; }
    uint32_t sndNxt() const { return m_snd_nxt; }
    uint32_t sndUna() const { return m_snd_una; }
    uint32_t sndWnd() const { return m_snd_wnd; }
    uint32_t cwnd() const { return m_cwnd; }
    uint32_t ssthresh() const { return m_ssthresh; }
    uint32_t rto() const { return m_rx_rto; }
    // How long after the last send the next probe of a window that holds the sender up goes.
    uint32_t probeWait() const;
    // The first probe's wait when the round trip is shorter than a timer tick.
    static constexpr uint32_t kProbeMinMs = 10;
    // Probes back off to this, so many go out before the give-up below: lost probes or
    // answers, even many in a row, never end a connection whose peer is alive.
    static constexpr uint32_t kProbeMaxWaitMs = 1000;
    // A peer that owes an answer (data outstanding, or probes of a window that holds the
    // sender up) and sends nothing this long is given up, whatever it owes.
    static constexpr uint32_t kSilentPeerGiveUpMs = 30000;
    // After a time-out, tries come at most this far apart unless the round trip needs longer
    // (retryCeiling), so loss alone rarely leaves all tries within the silence unanswered.
    static constexpr uint32_t kRetryGapMs = 1000;
    // The time-out, estimated or backed off, never passes this: far above any real link's
    // round trip, it bounds what a peer that holds back its answers can make a sender wait.
    static constexpr uint32_t kRtoMaxMs = 10000;
    // How far one echo of a resent segment's first copy stretches the next first wait at once
    // (stretchFirstWait).
    static constexpr uint32_t kStretchMs = 5000;
    uint32_t srtt() const { return m_rx_srtt; }
    uint32_t rttvar() const { return m_rx_rttvar; }
    uint8_t rwndScale() const { return m_rwnd_scale; }
    uint8_t swndScale() const { return m_swnd_scale; }
    uint32_t rbufLen() const { return m_rbuf_len; }
    uint32_t sbufLen() const { return m_sbuf_len; }
    uint32_t tsAck() const { return m_ts_ack; }
    uint8_t dupAcks() const { return m_dup_acks; }
    uint32_t recover() const { return m_recover; }
    uint32_t rate() const { return m_rate; }
    bool writeBlocked() const { return m_write_blocked; }
    const PtcpRangeSet& outOfOrder() const { return m_out_of_order; }
    size_t sendQueueLength() const { return m_send_queue.size(); }
    size_t retransLength() const { return m_retrans_list.size(); }
    size_t markedCount() const;
    const PtcpStats& stats() const { return m_stats; }

    PtcpSequences sequences() const;

    // Counters with the period's rates; reset starts a new period.
    void perform(PtcpPerform& out, bool reset);
    // Leaves the owner's value and the reserved word as they are.
    void getPTCPInfo(PTCPInfo& info);

private:
    bool parse(const uint8_t* data, uint32_t size);
    bool process(const PtcpSegment& seg);
    void parseOptions(const uint8_t* data, uint32_t len);
    void applyOption(uint8_t kind, const uint8_t* value, uint32_t len);
    void queueConnectSegment();
    void adjustMss();
    void markGap(uint32_t base, uint32_t entry);

    // Receiving half.
    bool processReceiver(const PtcpSegment& seg, int& mode, bool& newData, uint32_t now);
    void openWindow();
    bool overlapsHeldRange(uint32_t seq, uint32_t len) const;

    // Sending half.
    bool refuseTooLarge(const CPacket* packets, int count);
    int packet(uint32_t seq, uint8_t flags, uint32_t offset, uint32_t len, uint32_t now, bool withSack);
    uint32_t queue(const CPacket& packet, bool control);
    void attemptSend(int mode);
    void attemptSendNow(int mode);
    bool transmit(PtcpSegmentRecord& record, uint32_t now);
    bool processSender(const PtcpSegment& seg, uint32_t now);
    bool blockedByPeerWindow() const;
    bool peerGivenUp(uint32_t now) const;
    void updateRtt(uint32_t rtt);
    void stretchFirstWait(uint32_t echoAge);
    void setRto(uint64_t rto);
    uint32_t retryCeiling() const;
    uint32_t rtoEstimate() const;
    void sampleRate(uint32_t now);
    bool retransAckSegment(uint32_t now);

    static uint32_t connectionTime(uint64_t ms);
    static uint32_t clockNow();

    IPhonyTcpNotify* m_transport;
    // read without the lock by getError, state and the tick
    std::atomic<int> m_error{0};
    uint32_t m_conv = PTCP_CONV;
    std::atomic<int> m_state{TCP_LISTEN};
    std::atomic<bool> m_closed_told{false}; // a tick has logged the closed state
    bool m_write_blocked = false;
    PtcpRangeSet m_out_of_order;

    uint32_t m_rbuf_len = 65535;
    uint32_t m_rcv_nxt = 0;
    uint32_t m_rcv_wnd = 65535;
    uint32_t m_last_recv;
    uint8_t m_rwnd_scale = 0;
    // Right edge of the window in the last segment sent: what the peer may fill.
    uint32_t m_rcv_edge_sent = 65535;
    CReceiverBuffer m_rbuf{65535};

    std::deque<PtcpSegmentRecord> m_send_queue;
    uint32_t m_sbuf_len = 131072;
    uint32_t m_snd_nxt = 0;
    uint32_t m_snd_wnd = 1;
    uint32_t m_last_send;
    uint32_t m_snd_una = 0;
    uint8_t m_swnd_scale = 0;
    CUdpSendBuffer m_sbuf{131072};
    std::deque<PtcpSegmentRecord> m_retrans_list;

    uint32_t m_mss = 244;
    uint32_t m_mtu_advise = 1480;
    uint32_t m_rto_base = 0;
    uint32_t m_ts_recent = 0;
    uint32_t m_ts_lastack = 0;
    uint32_t m_rx_rttvar = 0;
    uint32_t m_rx_srtt = 0;
    uint32_t m_rx_rto = 3000;
    uint32_t m_probe_wait = 0; // backed-off probe wait; 0 = start from probeWait()'s first
    // First probe sent since the peer's last segment, 0 = none.
    uint32_t m_probe_unanswered = 0;
    // Where the silence that counts against a peer began: its last segment, or when it came
    // to owe an answer (data outstanding, a first probe) if that came later.
    uint32_t m_silent_since;
    static constexpr uint32_t kNoRoundTrip = 0xFFFFFFFFu;
    uint32_t m_rtt_low = kNoRoundTrip; // round trip of the fastest answers lately (updateRtt)
    uint32_t m_ssthresh = 65535;
    uint32_t m_cwnd = 488;
    uint8_t m_dup_acks = 0;
    uint32_t m_recover = 0;
    uint32_t m_ts_ack = 0;
    bool m_nagle = true;
    uint32_t m_ack_delay = 80;
    bool m_support_wnd_scale = true;

    uint8_t m_header[PTCP_HEADER_SIZE];
    PtcpPart m_parts[2];
    // Segments one attemptSend emits wait here and leave together before it returns, still
    // under the lock, so nothing can be sent between them and their order holds.
    static const int kSendBatch = 16;
    struct PendingDatagram {
        uint8_t header[PTCP_HEADER_SIZE];
        PtcpPart parts[2];
    };
    PendingDatagram m_batch[kSendBatch];
    int m_batched = 0;
    bool m_batching = false;
    void flushBatch();
    mutable Infra::CReentrantMutex m_lock;
    PtcpStats m_stats;
    uint8_t m_sack[PTCP_SACK_AREA];
    // send-rate estimate in bits per second and its sampler
    uint32_t m_rate = 0;
    uint32_t m_rate_avg = 0;
    uint32_t m_rate_time = 0;
    uint32_t m_rate_una = 0;

    // Where the time goes (PtcpCounters): starts of the intervals being measured, 0 = none.
    void noteWindow(bool limited, bool byPeer, uint32_t now);
    void noteMark(uint32_t now);
    uint32_t m_wnd_full_since = 0;
    uint32_t m_wnd_part_since = 0; // start of the part of it with the same smaller window
    bool m_wnd_full_by_peer = false;
    uint32_t m_recovery_since = 0;
    uint32_t m_mark_since = 0;
};

} // namespace Qel
} // namespace Vantor
