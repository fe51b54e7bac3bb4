// Process-wide figures of where PTCP transfers spend their time: loss repair, waits on
// windows and on the timer tick. Benchmarks read them to find stalls; the protocol never
// reads them. Cheap enough to stay on: relaxed atomic adds on events, not per byte.
#pragma once

#include <cstdint>

namespace Vantor {
namespace Qel {

struct PtcpCounterValues {
    // sending side
    uint64_t segmentsSent;      // data segments, first transmissions
    uint64_t fastRetransmits;   // third duplicate acknowledgement
    uint64_t markedResends;     // retransmissions of marked records (gap list, fast retransmit, partial ack)
    uint64_t marksDropped;      // marks dropped because the record was resent too recently
    uint64_t timeouts;          // retransmission timer ran out
    uint64_t timeoutWaitMs;     // from the timer's start to the tick that found it run out
    uint64_t oversizeSends; // a whole packet sent although it exceeds the usable window or segment size
    uint64_t tooLargeRefused; // packets send or writev refused: larger than a peer reads (PTCP_MAX_PACKET_SIZE)
    uint64_t windowFullMs;      // data waiting while min(peer window, cwnd) is used up
    uint64_t peerWindowFullMs;  // the part of it where the peer's window was the smaller one
    uint64_t peerLimitedSends; // send attempts stopped by the peer's window
    uint64_t peerLimitedWindowBytes; // the sum of the window the peer offered at those attempts
    uint64_t recoveryMs;        // in fast recovery
    uint64_t markWaitMs;        // a marked record waiting for the tick that resends it
    uint64_t zeroWindowProbes;
    // receiving side
    uint64_t segmentsReceived;  // with payload
    uint64_t duplicateSegments; // payload already received (a retransmission that was not needed)
    uint64_t outOfOrderSegments;
    uint64_t immediateAcks;
    uint64_t delayedAcksByTick; // delayed acknowledgements the tick sent
    uint64_t delayedAckLateMs;  // how far past the delay the tick sent them
    uint64_t windowDrops;       // payload beyond the free receive space
    uint64_t quietWindowOpens; // reads that raised a window below half the buffer, unannounced
    uint64_t windowUpdates; // acknowledgements sent only to announce a window a read reopened
    // timer thread
    uint64_t ticks;
    uint64_t tickLateUs;        // how far ticks woke after the 10 ms since the previous tick's start, microseconds
    uint64_t tickLateMaxUs;
};

enum PtcpCounter {
    kPtcpSegmentsSent,
    kPtcpFastRetransmits,
    kPtcpMarkedResends,
    kPtcpMarksDropped,
    kPtcpTimeouts,
    kPtcpTimeoutWaitMs,
    kPtcpOversizeSends,
    kPtcpTooLargeRefused,
    kPtcpWindowFullMs,
    kPtcpPeerWindowFullMs,
    kPtcpPeerLimitedSends,
    kPtcpPeerLimitedWindowBytes,
    kPtcpRecoveryMs,
    kPtcpMarkWaitMs,
    kPtcpZeroWindowProbes,
    kPtcpSegmentsReceived,
    kPtcpDuplicateSegments,
    kPtcpOutOfOrderSegments,
    kPtcpImmediateAcks,
    kPtcpDelayedAcksByTick,
    kPtcpDelayedAckLateMs,
    kPtcpWindowDrops,
    kPtcpQuietWindowOpens,
    kPtcpWindowUpdates,
    kPtcpTicks,
    kPtcpTickLateUs,
    kPtcpTickLateMaxUs,
    kPtcpCounterCount
};

void ptcpCount(PtcpCounter which, uint64_t n = 1);
void ptcpCountMax(PtcpCounter which, uint64_t value);
PtcpCounterValues ptcpCounters();
// "name=value ..." of every counter, for benchmark output.
const char* ptcpCountersText(char* buf, unsigned size);

} // namespace Qel
} // namespace Vantor
