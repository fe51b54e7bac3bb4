// The sending half against a peer played by hand: RTT and timeout arithmetic,
// congestion window, fast retransmit and recovery, the quarter-window rule, marked
// resends, zero-window probing.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include "Infra3/Time.h"
#include "PTCP/PtcpCounters.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ptcptest;
using namespace Vantor::Qel;
using Vantor::Infra::advanceClockMs;
using Vantor::Infra::CLogCapture;

namespace {
// a of a link whose datagrams go nowhere; the test answers as the peer.
class PtcpSend : public testing::Test {
protected:
    void SetUp() override
    {
        link.dropIf = [](int, const Bytes&) { return true; };
    }
    CPhonyTcp& tcp() { return link.a.tcp; }
    std::vector<Bytes>& sent() { return link.a.sent; }
    bool feed(const Bytes& d) { return tcp().notifyPacket(d.data(), static_cast<uint32_t>(d.size())); }
    // a opens; the peer's connect comes echoMs later and announces window wnd.
    void establish(uint64_t echoMs = 0, uint16_t wnd = 0xFFFF)
    {
        ASSERT_EQ(tcp().connect(), 0);
        const uint32_t tsval = header(sent()[0]).tsval;
        advanceClockMs(echoMs);
        ASSERT_TRUE(feed(segment(0, 4, PTCP_FLAG_CONTROL, {0, 3, 1, 0}, wnd, 1, tsval)));
        ASSERT_EQ(tcp().state(), TCP_ESTABLISHED);
        sent().clear();
    }
    void ack(uint32_t ackNo, uint16_t wnd = 0xFFFF, uint32_t tsecr = 0)
    {
        ASSERT_TRUE(feed(segment(4, ackNo, 0, {}, wnd, 1, tsecr)));
    }
    void sendPacket(uint32_t n)
    {
        Vantor::Memory::CPacket p(n);
        std::fill(p.getBuffer(), p.getBuffer() + n, 0x5A);
        ASSERT_EQ(tcp().send(p), static_cast<int>(n));
    }
    void tick(uint64_t ms)
    {
        advanceClockMs(ms);
        tcp().notifyClock(link.now());
    }
    // Data segments among what a sent, as (seq, length).
    std::vector<std::pair<uint32_t, size_t>> dataSent() const
    {
        std::vector<std::pair<uint32_t, size_t>> out;
        for (const Bytes& d : link.a.sent) {
            if (d.size() > PTCP_HEADER_SIZE)
                out.emplace_back(header(d).seq, d.size() - PTCP_HEADER_SIZE);
        }
        return out;
    }
    // One RTT sample of ms: a packet goes out and is acknowledged ms later.
    void sample(uint64_t ms)
    {
        sendPacket(10);
        const uint32_t tsval = header(sent().back()).tsval;
        advanceClockMs(ms);
        ack(tcp().sndNxt(), 0xFFFF, tsval);
    }
    // An acknowledgement whose gap list names base+start .. base+end.
    void gapAck(uint32_t start, uint32_t end)
    {
        const uint32_t una = tcp().sndUna();
        uint8_t block[PTCP_SACK_AREA] = {};
        const uint32_t len = buildSackBlock(una, {PtcpRange{una + end + 1, 1}}, block);
        block[7] = static_cast<uint8_t>(start);
        block[8] = static_cast<uint8_t>(start >> 8);
        ASSERT_TRUE(feed(withExtension(segment(4, una, 0), Bytes(block, block + len))));
    }

    PtcpLink link;
};
} // namespace

TEST_F(PtcpSend, FirstRttSampleBelowTwentyIsHalved)
{
    establish(10);
    EXPECT_EQ(tcp().srtt(), 5u);
    EXPECT_EQ(tcp().rttvar(), 2u);
    EXPECT_EQ(tcp().rto(), 250u);
}

TEST_F(PtcpSend, RttSamplesMoveSmoothedRttVariationAndTimeout)
{
    establish(100);
    struct {
        uint64_t rtt;
        uint32_t srtt;
        uint32_t rttvar;
        uint32_t rto;
    } steps[] = {{100, 100, 37, 250}, {100, 100, 27, 250}, {100, 100, 20, 250}, {300, 125, 65, 385},
                 {20, 111, 75, 411},  {19, 98, 81, 422}};
    EXPECT_EQ(tcp().srtt(), 100u);
    EXPECT_EQ(tcp().rttvar(), 50u);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.rtt);
        sample(s.rtt);
        EXPECT_EQ(tcp().srtt(), s.srtt);
        EXPECT_EQ(tcp().rttvar(), s.rttvar);
        EXPECT_EQ(tcp().rto(), s.rto);
        EXPECT_EQ(tcp().stats().perf.srtt, s.srtt);
        EXPECT_EQ(tcp().stats().perf.rto, s.rto);
    }
}

TEST_F(PtcpSend, EchoFromTheFutureClosesTheConnection)
{
    establish();
    sendPacket(10);
    CLogCapture log;
    EXPECT_FALSE(feed(segment(4, tcp().sndNxt(), 0, {}, 0xFFFF, 1, static_cast<uint32_t>(link.now()) + 5)));
    EXPECT_EQ(tcp().state(), TCP_CLOSED);
    EXPECT_EQ(link.a.closeReason, PTCP_ECONNABORTED);
    EXPECT_EQ(log.countContaining("rtt lower zero! process crushed!"), 1);
}

TEST_F(PtcpSend, FastRetransmitPartialAcknowledgementAndEndOfRecovery)
{
    establish();
    for (int i = 0; i < 5; ++i) { // slow start: one MSS per acknowledgement
        sendPacket(1000);
        ack(tcp().sndNxt());
    }
    ASSERT_EQ(tcp().cwnd(), 10u * 1428u);
    sent().clear();
    for (int i = 0; i < 10; ++i)
        sendPacket(1000);
    ASSERT_EQ(tcp().sndNxt() - tcp().sndUna(), 10000u);
    const uint32_t una = tcp().sndUna();
    ack(una);
    ack(una);
    EXPECT_EQ(tcp().dupAcks(), 2u);
    EXPECT_EQ(tcp().markedCount(), 0u);
    ack(una);
    EXPECT_EQ(tcp().dupAcks(), 3u);
    EXPECT_EQ(tcp().ssthresh(), 11424u); // 8 x MSS is more than the 10000 in flight
    EXPECT_EQ(tcp().cwnd(), 22848u);
    EXPECT_EQ(tcp().recover(), tcp().sndNxt());
    EXPECT_EQ(tcp().markedCount(), 1u);
    sent().clear();
    tick(10);
    ASSERT_EQ(dataSent().size(), 1u);
    EXPECT_EQ(dataSent()[0], std::make_pair(una, size_t{1000}));
    EXPECT_EQ(tcp().markedCount(), 0u);

    ack(una); // a fourth grows the window by max(MSS^2 / cwnd, MSS / 4)
    EXPECT_EQ(tcp().cwnd(), 22848u + 357u);
    ack(una + 1000); // partial: the next record is the hole, growth max(.., MSS / 16)
    EXPECT_EQ(tcp().dupAcks(), 4u);
    EXPECT_EQ(tcp().cwnd(), 23205u + 89u);
    EXPECT_EQ(tcp().markedCount(), 1u);
    ack(tcp().sndNxt()); // recovery ends
    EXPECT_EQ(tcp().dupAcks(), 0u);
    EXPECT_EQ(tcp().cwnd(), 11424u + 8u * 1428u);
    EXPECT_EQ(tcp().retransLength(), 0u);
}

// The benchmark's figures of where a transfer's time goes count what really happened.
TEST_F(PtcpSend, StallCountersFollowRecoveryMarksTimeoutsAndWindowWaits)
{
    establish();
    const PtcpCounterValues before = ptcpCounters();
    ack(4, 2000); // the peer offers 2000 bytes: one packet fits, the next waits for the window
    sendPacket(1000);
    sendPacket(1000);
    sendPacket(1000);
    const uint32_t una = tcp().sndUna();
    advanceClockMs(30);
    ack(una, 0xFFFF); // the window opens: the third goes
    for (int i = 0; i < 3; ++i)
        ack(una);
    tick(7);
    const uint32_t rto = tcp().rto();
    tick(rto); // the retransmission timer started with the third packet's first sending
    const PtcpCounterValues after = ptcpCounters();
    EXPECT_EQ(after.segmentsSent - before.segmentsSent, 3u);
    EXPECT_EQ(after.fastRetransmits - before.fastRetransmits, 1u);
    EXPECT_EQ(after.markedResends - before.markedResends, 1u);
    EXPECT_EQ(after.markWaitMs - before.markWaitMs, 7u);
    EXPECT_EQ(after.windowFullMs - before.windowFullMs, 30u);
    EXPECT_EQ(after.peerWindowFullMs - before.peerWindowFullMs, 30u);
    EXPECT_EQ(after.timeouts - before.timeouts, 1u);
    EXPECT_GE(after.timeoutWaitMs - before.timeoutWaitMs, rto);
    ack(tcp().sndNxt()); // recovery ends
    EXPECT_EQ(ptcpCounters().recoveryMs - before.recoveryMs, 7u + rto);
}

// A wait that the congestion window starts and the peer's window continues counts only the
// second part as the peer's, and what the peer offered then.
TEST_F(PtcpSend, WindowWaitIsSplitBetweenTheWindowsThatLimitedIt)
{
    establish();
    const PtcpCounterValues before = ptcpCounters();
    size_t segments = 0;
    do { // fill the congestion window; the peer offers far more
        segments = dataSent().size();
        sendPacket(1400);
    } while (dataSent().size() > segments);
    ASSERT_LT(tcp().cwnd(), 0xFFFFu);
    const uint32_t una = tcp().sndUna();
    advanceClockMs(20);
    ack(una, 1000); // nothing new acknowledged; the peer's window is now the smaller
    advanceClockMs(30);
    ack(tcp().sndNxt(), 0xFFFF); // all acknowledged: the waiting packet goes, nothing waits
    const PtcpCounterValues after = ptcpCounters();
    EXPECT_EQ(dataSent().size(), segments + 1);
    EXPECT_EQ(after.windowFullMs - before.windowFullMs, 50u);
    EXPECT_EQ(after.peerWindowFullMs - before.peerWindowFullMs, 30u);
    ASSERT_EQ(after.peerLimitedSends - before.peerLimitedSends, 1u);
    EXPECT_EQ(after.peerLimitedWindowBytes - before.peerLimitedWindowBytes, 1000u);
}

TEST_F(PtcpSend, DuplicatesWithNothingOutstandingOrWithDataAreNotCounted)
{
    establish();
    ack(4);
    ack(4);
    ack(4);
    EXPECT_EQ(tcp().dupAcks(), 0u);
    sendPacket(100);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(feed(segment(4 + static_cast<uint32_t>(i), 4, 0, {1}))); // data from the peer
    EXPECT_EQ(tcp().dupAcks(), 0u);
}

// Side a of a fresh link, whose datagrams go nowhere, opened towards a peer played by hand
// that answers echoMs later and offers window.
testing::AssertionResult openTowards(PtcpLink& fresh, uint16_t window, uint64_t echoMs = 0)
{
    fresh.dropAll();
    if (fresh.a.tcp.connect() != 0)
        return testing::AssertionFailure() << "connect refused";
    const uint32_t tsval = header(fresh.a.sent.back()).tsval;
    advanceClockMs(echoMs);
    if (!fresh.a.feed(segment(0, 4, PTCP_FLAG_CONTROL, {0, 3, 1, 0}, window, 1, tsval)))
        return testing::AssertionFailure() << "answer refused";
    return testing::AssertionSuccess();
}

TEST_F(PtcpSend, TimeoutDoublesUpToItsLimitAndLeavesTheWindowAlone)
{
    {
        PtcpLink before;
        before.dropIf = [](int, const Bytes&) { return true; };
        ASSERT_EQ(before.a.tcp.connect(), 0);
        advanceClockMs(3000);
        before.a.tcp.notifyClock(before.now());
        EXPECT_EQ(before.a.sent.size(), 2u);
        EXPECT_EQ(before.a.tcp.rto(), 100u); // before establishment: at most 100
    }
    {
        PtcpLink slow; // an estimate above the ceiling (a peer holding its answers) is held to it
        ASSERT_EQ(slow.a.tcp.connect(), 0);
        const uint32_t tsval = header(slow.a.sent.back()).tsval;
        advanceClockMs(13334); // one sample: 13334 + 4 x 6667
        ASSERT_TRUE(slow.a.feed(segment(0, 4, PTCP_FLAG_CONTROL, {0, 3, 1, 0}, 0xFFFF, 1, tsval)));
        EXPECT_EQ(slow.a.tcp.rto(), 10000u);
    }
    struct {
        const char* name;
        uint64_t echoMs; // the opening's one sample
        uint32_t firstWait, laterWait;
    } cases[] = {
        {"400 ms", 400, 1200, 1000}, // 400 + 4 x 200; then the retry gap
        {"3 s", 3000, 9000, 4500}, // 3000 + 4 x 1500; then one and a half round trips
        {"5 s", 5000, 10000, 7500}, // the ceiling; then one and a half round trips
        {"10 ms", 10, 250, 1000}, // the floor, doubled; then the retry gap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        ASSERT_TRUE(openTowards(fresh, 0xFFFF, c.echoMs));
        CPhonyTcp& t = fresh.a.tcp;
        ASSERT_EQ(t.rto(), c.firstWait);
        Vantor::Memory::CPacket p(100);
        ASSERT_EQ(t.send(p), 100);
        fresh.a.sent.clear();
        const uint32_t cwnd = t.cwnd();
        const uint32_t ssthresh = t.ssthresh();
        // The peer hears none of it but still speaks (a byte of its own data, no duplicate
        // acknowledgement) within every 30 s, so it is never given up for silence.
        uint32_t peerSeq = 4;
        uint64_t spoke = fresh.now();
        auto tickTo = [&](uint64_t until) {
            while (fresh.now() < until) {
                advanceClockMs(10);
                if (fresh.now() >= spoke + 20000) {
                    ASSERT_TRUE(fresh.a.feed(segment(peerSeq++, t.sndUna(), 0, {1})));
                    spoke = fresh.now();
                }
                t.notifyClock(fresh.now());
            }
        };
        const uint64_t start = fresh.now();
        tickTo(start + c.firstWait - 10);
        EXPECT_EQ(fresh.a.sent.size(), 0u);
        tickTo(start + c.firstWait);
        ASSERT_EQ(fresh.a.sent.size(), 1u);
        EXPECT_EQ(t.cwnd(), cwnd);
        EXPECT_EQ(t.ssthresh(), ssthresh);
        // The waits double up to laterWait and stay there, with no retry limit while the peer
        // lives.
        uint64_t last = fresh.now();
        uint64_t gap = 0;
        size_t tries = 1;
        while (fresh.now() < start + 120000) {
            tickTo(fresh.now() + 10);
            size_t data = 0;
            for (const Bytes& d : fresh.a.sent)
                data += d.size() > PTCP_HEADER_SIZE ? 1 : 0;
            if (data == tries)
                continue;
            ASSERT_EQ(data, tries + 1);
            EXPECT_GE(fresh.now() - last, gap);
            gap = fresh.now() - last;
            EXPECT_LE(gap, c.laterWait);
            ++tries;
            last = fresh.now();
        }
        EXPECT_EQ(gap, c.laterWait);
        EXPECT_GE(tries, 120000 / c.laterWait - 2);
        EXPECT_EQ(t.rto(), c.laterWait);
        EXPECT_EQ(t.cwnd(), cwnd);
        EXPECT_EQ(t.ssthresh(), ssthresh);
        EXPECT_EQ(t.state(), TCP_ESTABLISHED);
    }
}

// The acknowledgement of a segment that went more than once gives a round-trip sample only
// when it echoes the latest copy: an echo of an earlier one (the peer had it, its answers
// to the retries were lost) would hold all the waiting since then.
TEST_F(PtcpSend, RetransmittedSegmentGivesASampleOnlyFromTheEchoOfItsLatestCopy)
{
    struct {
        const char* name;
        int retries;      // timeouts before the answer
        bool echoFirst;   // else the latest copy's send time is echoed
        uint32_t srtt, rttvar;
    } cases[] = {
        {"sent once", 0, true, 91, 33},
        {"answers to 4 s of retries lost, the first copy echoed", 6, true, 91, 45},
        {"answers to two retries lost, the first copy echoed", 2, true, 91, 45},
        {"the first copies lost, the latest echoed", 6, false, 91, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        fresh.dropAll();
        CPhonyTcp& t = fresh.a.tcp;
        ASSERT_EQ(t.connect(), 0);
        const uint32_t connectTs = header(fresh.a.sent.back()).tsval;
        advanceClockMs(91);
        ASSERT_TRUE(fresh.a.feed(segment(0, 4, PTCP_FLAG_CONTROL, {0, 3, 1, 0}, 0xFFFF, 1, connectTs)));
        ASSERT_EQ(t.srtt(), 91u);
        ASSERT_EQ(t.rttvar(), 45u);
        Vantor::Memory::CPacket p(100);
        ASSERT_EQ(t.send(p), 100);
        const uint32_t firstTs = header(fresh.a.sent.back()).tsval;
        uint32_t latestTs = firstTs;
        int retries = 0;
        while (retries < c.retries) {
            const size_t seen = fresh.a.sent.size();
            advanceClockMs(10);
            t.notifyClock(fresh.now());
            if (fresh.a.sent.size() > seen) {
                ++retries;
                latestTs = header(fresh.a.sent.back()).tsval;
            }
        }
        if (c.retries == 6) {
            EXPECT_GE(latestTs - firstTs, 4000u);
        }
        advanceClockMs(91);
        ASSERT_TRUE(fresh.a.feed(segment(4, t.sndNxt(), 0, {}, 0xFFFF, 1, c.echoFirst ? firstTs : latestTs)));
        EXPECT_EQ(t.srtt(), c.srtt);
        EXPECT_EQ(t.rttvar(), c.rttvar);
        if (!c.echoFirst || c.retries == 0) {
            EXPECT_EQ(t.rto(), std::max(250u, 91u + 4 * c.rttvar));
        } else {
            // no sample: the next first wait is the first copy's echo age and a quarter more,
            // at once up to a limit that leaves most of the silence to the tries
            EXPECT_EQ(t.rto(), std::min<uint64_t>((fresh.now() - firstTs) * 5 / 4, 5000));
        }
    }
}

// With data outstanding a live peer answers the retransmissions; one that sends nothing for
// 30 s is given up. The silence counts from its last segment, or from when the data went out
// if that came later: with nothing outstanding a peer owes no answer at all.
TEST_F(PtcpSend, PeerSilentThirtySecondsWithDataOutstandingIsGivenUp)
{
    struct {
        const char* name;
        uint64_t quietMs; // nothing outstanding and the peer quiet, before the packet goes
        uint64_t speaksAtMs; // after the packet went, the peer sends a byte of its own; 0 = never
        uint64_t endsAtMs; // after the packet went
    } cases[] = {
        {"silent from the send on", 0, 0, 30000},
        {"quiet 60 s before the send", 60000, 0, 30000},
        {"speaks once 20 s after the send", 0, 20000, 50000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        ASSERT_TRUE(openTowards(fresh, 0xFFFF));
        CPhonyTcp& t = fresh.a.tcp;
        for (uint64_t ms = 0; ms < c.quietMs; ms += 10) {
            advanceClockMs(10);
            t.notifyClock(fresh.now());
        }
        ASSERT_EQ(t.state(), TCP_ESTABLISHED);
        Vantor::Memory::CPacket p(100);
        ASSERT_EQ(t.send(p), 100);
        const uint64_t sentAt = fresh.now();
        CLogCapture log;
        while (t.state() == TCP_ESTABLISHED && fresh.now() < sentAt + c.endsAtMs + 30000) {
            advanceClockMs(10);
            if (c.speaksAtMs != 0 && fresh.now() == sentAt + c.speaksAtMs) {
                ASSERT_TRUE(fresh.a.feed(segment(4, 4, 0, {1})));
            }
            t.notifyClock(fresh.now());
        }
        EXPECT_EQ(t.state(), TCP_CLOSED);
        EXPECT_EQ(fresh.now() - sentAt, c.endsAtMs);
        EXPECT_EQ(fresh.a.closeReason, PTCP_ECONNABORTED);
        EXPECT_EQ(log.countContaining("bytes outstanding"), 1);
    }
}

// A packet waits while the usable part of the window is under a quarter of it; it may go
// whole past the congestion window, this side's own limit, but never past the window the
// peer offered, since the peer's receiver has no room beyond it.
TEST_F(PtcpSend, QuarterWindowRuleTable)
{
    struct {
        const char* name;
        bool byPeer; // the peer's window (100 bytes) limits; else the congestion window
        uint32_t usable; // of the window that limits, the rest already in flight
        uint32_t next; // the waiting packet
        bool goes;
    } cases[] = {
        {"peer window, the packet fills it", true, 100, 100, true},
        {"peer window, the packet fills the last quarter", true, 25, 25, true},
        {"peer window, a 3-byte packet in 3 bytes", true, 3, 3, true},
        {"peer window, a packet larger than the window", true, 100, 1000, false},
        {"peer window, a quarter usable, a larger packet", true, 25, 1000, false},
        {"peer window, under a quarter usable", true, 24, 1000, false},
        {"congestion window, one segment usable, the largest packet", false, 1428, PTCP_MAX_PACKET_SIZE, true},
        {"congestion window, under a quarter and a segment usable", false, 1427, PTCP_MAX_PACKET_SIZE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        ASSERT_TRUE(openTowards(fresh, c.byPeer ? 100 : 0xFFFF));
        CPhonyTcp& t = fresh.a.tcp;
        const uint32_t window = c.byPeer ? 100u : t.cwnd();
        ASSERT_EQ(t.sndWnd(), c.byPeer ? 100u : 0xFFFFu);
        ASSERT_LT(window, c.byPeer ? t.cwnd() : t.sndWnd());
        const uint32_t first = window - c.usable;
        // in packets of one segment at most, each of which the window lets go at once
        for (uint32_t left = first; left > 0;) {
            const uint32_t n = std::min(left, t.mss());
            Vantor::Memory::CPacket p(n);
            ASSERT_EQ(t.send(p), static_cast<int>(n));
            left -= n;
        }
        ASSERT_EQ(t.sndNxt() - t.sndUna(), first);
        Vantor::Memory::CPacket next(c.next);
        CLogCapture log;
        const uint64_t oversize = ptcpCounters().oversizeSends;
        ASSERT_EQ(t.send(next), static_cast<int>(c.next));
        const bool whole = c.goes && c.next > c.usable;
        EXPECT_EQ(ptcpCounters().oversizeSends - oversize, whole ? 1u : 0u);
        EXPECT_EQ(fresh.a.sent.back().size() == PTCP_HEADER_SIZE + c.next, c.goes);
        EXPECT_EQ(t.sndNxt() - t.sndUna(), first + (c.goes ? c.next : 0u));
        EXPECT_EQ(log.countContaining("unenough space! segmentLen: " + std::to_string(c.next)), whole ? 1 : 0);
        // nothing more goes once the window is used up
        ASSERT_EQ(t.send(next), static_cast<int>(c.next));
        EXPECT_EQ(t.sendQueueLength(), c.goes ? 1u : 2u);
    }
}

// The segments one acknowledgement releases leave as one batch, in sequence order, each
// with its own header; a send that releases one segment makes a batch of one.
TEST_F(PtcpSend, SegmentsReleasedTogetherLeaveAsOneBatchInOrder)
{
    establish();
    const uint32_t window = tcp().cwnd();
    const uint32_t first = tcp().sndNxt();
    uint32_t queued = 0;
    for (int i = 0; i < 12; ++i, queued += 1000)
        sendPacket(1000);
    const size_t early = link.a.batches.size();
    const uint32_t out = tcp().sndNxt() - first;
    ASSERT_GT(early, 0u);
    for (int b : link.a.batches)
        EXPECT_EQ(b, 1);
    ASSERT_LT(out, queued); // the rest waits for the window
    ASSERT_LE(out, window);

    sent().clear();
    ack(tcp().sndNxt());
    ASSERT_EQ(link.a.batches.size(), early + 1);
    const std::vector<std::pair<uint32_t, size_t>> data = dataSent();
    EXPECT_GE(data.size(), 2u);
    EXPECT_EQ(static_cast<size_t>(link.a.batches.back()), data.size());
    EXPECT_EQ(data.size(), sent().size()); // nothing else went
    uint32_t seq = first + out;
    for (const auto& d : data) {
        EXPECT_EQ(d.first, seq);
        EXPECT_EQ(d.second, 1000u);
        seq += static_cast<uint32_t>(d.second);
    }
    EXPECT_EQ(tcp().sndNxt(), seq);
}

TEST_F(PtcpSend, AcknowledgementInsideAPacketClosesTheConnection)
{
    establish();
    sendPacket(1000);
    CLogCapture log;
    EXPECT_FALSE(feed(segment(4, tcp().sndUna() + 500, 0)));
    EXPECT_EQ(tcp().state(), TCP_CLOSED);
    EXPECT_EQ(link.a.closed, 1);
    EXPECT_EQ(link.a.closeReason, PTCP_ECONNABORTED);
    EXPECT_EQ(log.countContaining("call consumeReadData failed, nAcked[500]!"), 1);
    EXPECT_EQ(log.countContaining("process sender failed!"), 1);
}

TEST_F(PtcpSend, AcknowledgementsOutsideTheSentRangeChangeNothing)
{
    establish();
    sendPacket(100);
    const uint32_t una = tcp().sndUna();
    ack(una - 1);
    ack(tcp().sndNxt() + 1);
    EXPECT_EQ(tcp().sndUna(), una);
    EXPECT_EQ(tcp().retransLength(), 1u);
    EXPECT_EQ(tcp().state(), TCP_ESTABLISHED);
}

TEST_F(PtcpSend, MarkedRecordIsNotResentAgainWithinTheSpacing)
{
    establish(50);
    ASSERT_EQ(tcp().srtt(), 50u);
    sendPacket(100);
    sendPacket(100);
    sent().clear();
    gapAck(0, 99); // the first packet is missing
    EXPECT_EQ(tcp().markedCount(), 1u);
    tick(10);
    ASSERT_EQ(dataSent().size(), 1u);
    gapAck(0, 99);
    tick(50); // 50 after the resend: within min(srtt, 200)
    EXPECT_EQ(dataSent().size(), 1u);
    EXPECT_EQ(tcp().markedCount(), 0u); // the new mark is dropped
    gapAck(0, 99);
    tick(10);
    EXPECT_EQ(dataSent().size(), 2u);
    // a gap over both packets marks both
    gapAck(0, 199);
    EXPECT_EQ(tcp().markedCount(), 2u);
}

// Side a of link connected to a peer that offers a closed window, 100 bytes waiting to go;
// the link drops everything a writes.
template <typename Feed> testing::AssertionResult openIntoClosedWindow(PtcpLink& link, const Feed& feed)
{
    link.dropIf = [](int, const Bytes&) { return true; };
    CPhonyTcp& t = link.a.tcp;
    if (t.connect() != 0 || !feed(segment(0, 4, PTCP_FLAG_CONTROL, {0, 3, 1, 0}, 0)))
        return testing::AssertionFailure() << "no connection";
    if (t.sndWnd() != 0u)
        return testing::AssertionFailure() << "window " << t.sndWnd();
    Vantor::Memory::CPacket p(100);
    if (t.send(p) != 100)
        return testing::AssertionFailure() << "send refused";
    return testing::AssertionSuccess();
}

// The peer of a shut window answers probes for as long as its reader pauses, however far
// apart they are; it is given up only when probes have gone unanswered for 30 s, the bound of
// data in flight. Probes back off to 1 s at most, so by then about thirty went unanswered.
TEST_F(PtcpSend, ShutWindowIsGivenUpOnlyWhenProbesGoThirtySecondsUnanswered)
{
    struct {
        const char* name;
        uint64_t answersMs; // the peer answers every probe this long, then falls silent
    } cases[] = {
        {"silent from the first probe", 0},
        {"silent after 30 s of answers", 30000},
        {"silent after 100 s of answers", 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        CPhonyTcp& t = fresh.a.tcp;
        auto feedTo = [&](const Bytes& d) { return t.notifyPacket(d.data(), static_cast<uint32_t>(d.size())); };
        ASSERT_TRUE(openIntoClosedWindow(fresh, feedTo));
        ASSERT_EQ(t.sndNxt(), 4u); // nothing goes into a closed window
        const uint64_t start = fresh.now();
        uint64_t lastAnswer = start; // the peer's connect
        uint64_t lastProbe = start;
        uint64_t longestGap = 0;
        uint64_t firstUnanswered = 0;
        int unanswered = 0;
        CLogCapture log;
        while (t.state() == TCP_ESTABLISHED && fresh.now() < start + c.answersMs + 60000) {
            const size_t seen = fresh.a.sent.size();
            advanceClockMs(10);
            t.notifyClock(fresh.now());
            if (fresh.a.sent.size() == seen)
                continue;
            ASSERT_EQ(fresh.a.sent.size(), seen + 1);
            ASSERT_EQ(fresh.a.sent.back().size(), PTCP_HEADER_SIZE);
            ASSERT_EQ(header(fresh.a.sent.back()).seq, t.sndNxt() - 1);
            longestGap = std::max(longestGap, fresh.now() - lastProbe);
            lastProbe = fresh.now();
            if (fresh.now() - start <= c.answersMs) {
                ASSERT_TRUE(feedTo(segment(4, 4, 0, {}, 0)));
                lastAnswer = fresh.now();
            } else if (unanswered++ == 0) {
                firstUnanswered = fresh.now();
            }
        }
        ASSERT_EQ(t.state(), TCP_CLOSED);
        EXPECT_EQ(fresh.a.closeReason, PTCP_ECONNABORTED);
        EXPECT_EQ(log.countContaining("snd_wnd=0"), 1);
        ASSERT_NE(firstUnanswered, 0u);
        EXPECT_EQ(fresh.now(), firstUnanswered + 30000);
        EXPECT_GE(unanswered, 29);
        EXPECT_LE(longestGap, 1000u);
        EXPECT_LE(fresh.now() - lastAnswer, 31000u);
    }
}

// A window that holds the sender up with nothing in flight, shut or too small for the whole
// packet next in line, is probed a round trip or two after the last send (a tick at least),
// the waits doubling while it stays so; the answer that opens it lets the packet go.
TEST_F(PtcpSend, WindowThatHoldsTheSenderUpIsProbedWithinRoundTrips)
{
    struct {
        const char* name;
        uint64_t echoMs; // the handshake's round trip
        uint16_t window;
        uint32_t packet;
        uint64_t firstWait; // after the last send
    } cases[] = {
        {"closed, LAN round trip", 0, 0, 100, 10},
        {"smaller than the packet, LAN round trip", 0, 100, 1000, 10},
        {"closed, 60 ms round trip", 60, 0, 100, 120},
        {"smaller than the packet, 60 ms round trip", 60, 100, 1000, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        const uint64_t lastSend = fresh.now(); // the connect segment
        ASSERT_TRUE(openTowards(fresh, c.window, c.echoMs));
        CPhonyTcp& t = fresh.a.tcp;
        ASSERT_EQ(t.rto(), 250u);
        Vantor::Memory::CPacket p(c.packet);
        ASSERT_EQ(t.send(p), static_cast<int>(c.packet));
        EXPECT_EQ(t.sndNxt(), 4u); // nothing goes past the peer's window
        std::vector<uint64_t> probes;
        while (probes.size() < 3 && fresh.now() < lastSend + 2000) {
            const size_t seen = fresh.a.sent.size();
            advanceClockMs(10);
            t.notifyClock(fresh.now());
            for (size_t i = seen; i < fresh.a.sent.size(); ++i) {
                ASSERT_EQ(fresh.a.sent[i].size(), PTCP_HEADER_SIZE);
                ASSERT_EQ(header(fresh.a.sent[i]).seq, 3u);
                probes.push_back(fresh.now() - lastSend);
            }
        }
        const std::vector<uint64_t> want = {c.firstWait, 3 * c.firstWait, 7 * c.firstWait};
        EXPECT_EQ(probes, want);
        ASSERT_TRUE(fresh.a.feed(segment(4, 4, 0, {}, 0xFFFF))); // the answer to the third opens it
        EXPECT_EQ(t.sndNxt(), 4u + c.packet);
        EXPECT_EQ(fresh.a.sent.back().size(), PTCP_HEADER_SIZE + c.packet);
    }
}

// Only an acknowledgement that may tell of a loss is a duplicate: one that only widens the
// window (the peer's reader made room) is not, one with a gap list always is.
TEST_F(PtcpSend, WindowUpdateIsNoDuplicate)
{
    struct {
        const char* name;
        uint16_t window; // the last one heard was 30000
        bool gapList;
        uint8_t counted;
    } cases[] = {
        {"the same window", 30000, false, 1},
        {"a smaller window", 20000, false, 1},
        {"a wider window", 40000, false, 0},
        {"a wider window with a gap list", 40000, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        ASSERT_TRUE(openTowards(fresh, 30000));
        CPhonyTcp& t = fresh.a.tcp;
        Vantor::Memory::CPacket p(100);
        ASSERT_EQ(t.send(p), 100);
        ASSERT_EQ(t.sndNxt() - t.sndUna(), 100u);
        Bytes ack = segment(4, 4, 0, {}, c.window);
        if (c.gapList) {
            uint8_t block[PTCP_SACK_AREA] = {};
            const uint32_t len = buildSackBlock(4, {PtcpRange{105, 1}}, block);
            ack = withExtension(ack, Bytes(block, block + len));
        }
        ASSERT_TRUE(fresh.a.feed(ack));
        EXPECT_EQ(t.dupAcks(), c.counted);
        EXPECT_EQ(t.sndWnd(), c.window);
    }
}

// The timer thread reads the clock before it takes the connection's lock, so a segment
// processed meanwhile can be newer than the tick: that is no silence at all.
TEST_F(PtcpSend, ZeroWindowTickOlderThanTheLastSegmentProbesInsteadOfGivingUp)
{
    PtcpLink fresh;
    CPhonyTcp& t = fresh.a.tcp;
    auto feedTo = [&](const Bytes& d) { return t.notifyPacket(d.data(), static_cast<uint32_t>(d.size())); };
    ASSERT_TRUE(openIntoClosedWindow(fresh, feedTo));
    advanceClockMs(t.rto() + 10); // a probe is due
    const uint64_t tick = fresh.now();
    advanceClockMs(1);
    ASSERT_TRUE(feedTo(segment(4, 4, 0, {}, 0))); // the peer's window, still closed
    const size_t seen = fresh.a.sent.size();
    t.notifyClock(tick);
    EXPECT_EQ(t.state(), TCP_ESTABLISHED);
    EXPECT_EQ(fresh.a.closed, 0);
    ASSERT_EQ(fresh.a.sent.size(), seen + 1);
    EXPECT_EQ(header(fresh.a.sent.back()).seq, t.sndNxt() - 1);
}

TEST_F(PtcpSend, WritevQueuesWhatFitsAndBlocksTheRest)
{
    Vantor::Memory::CPacket packets[4] = {Vantor::Memory::CPacket(1000), Vantor::Memory::CPacket(1000),
                                          Vantor::Memory::CPacket(1500), Vantor::Memory::CPacket(10)};
    int written = -1;
    EXPECT_EQ(tcp().writev(packets, 4, &written), -1);
    EXPECT_EQ(tcp().getError(), PTCP_ENOTCONN);
    establish(0, 0); // closed window: everything stays queued
    ASSERT_EQ(tcp().setOption(3, 2500), 0);
    EXPECT_EQ(tcp().writev(packets, 4, &written), 2000);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(tcp().getError(), PTCP_EWOULDBLOCK);
    EXPECT_TRUE(tcp().writeBlocked());
    EXPECT_EQ(tcp().stats().perf.bytesSent, 2000u);
    EXPECT_EQ(tcp().send(packets[2]), -1);
    EXPECT_EQ(tcp().send(packets[3]), 10);
    EXPECT_EQ(tcp().stats().perf.sendBufFree, 490u);
}

TEST_F(PtcpSend, SendRateFollowsAcknowledgedBytes)
{
    establish();
    EXPECT_EQ(tcp().rate(), 0u);
    // 12500 bytes acknowledged per 100 ms: 1 Mbit/s
    for (int i = 0; i < 40; ++i) {
        Vantor::Memory::CPacket p(1250);
        for (int k = 0; k < 10; ++k)
            ASSERT_EQ(tcp().send(p), 1250);
        advanceClockMs(100);
        ack(tcp().sndNxt());
    }
    EXPECT_GT(tcp().rate(), 900000u);
    EXPECT_LE(tcp().rate(), 1000000u);
}

TEST_F(PtcpSend, BlockedWriterIsToldWhenTheBufferDrains)
{
    establish();
    ASSERT_EQ(tcp().setOption(3, 3000), 0);
    sendPacket(1000);
    sendPacket(1000);
    sendPacket(1000);
    Vantor::Memory::CPacket more(1000);
    EXPECT_EQ(tcp().send(more), -1);
    EXPECT_EQ(tcp().getError(), PTCP_EWOULDBLOCK);
    EXPECT_TRUE(tcp().writeBlocked());
    const uint32_t una = tcp().sndUna();
    // (3000 + 65535) / 2 is far above what is held: the first acknowledgement reports it
    ack(una + 1000);
    EXPECT_EQ(link.a.writeEnable, 1);
    EXPECT_FALSE(tcp().writeBlocked());
    ack(una + 2000);
    EXPECT_EQ(link.a.writeEnable, 1);
    EXPECT_EQ(tcp().stats().perf.sendBufFree, 2000u);
    EXPECT_EQ(tcp().stats().perf.sendWnd, 65535u);
    EXPECT_EQ(tcp().stats().perf.bytesSent, 3000u);
}

// Idle is judged against the time-out the round trip gives: at a long round trip, a wait for
// answers is no idle stretch.
TEST_F(PtcpSend, IdleLongerThanTheTimeoutRestartsAtFourSegments)
{
    struct {
        const char* name;
        uint64_t echoMs; // the opening's one sample
        uint64_t idleMs;
        bool restarts;
    } cases[] = {
        {"LAN, one time-out idle", 0, 250, false},
        {"LAN, longer", 0, 251, true},
        {"3 s round trip, a round trip and more idle", 3000, 4000, false},
        {"3 s round trip, one time-out idle", 3000, 9000, false},
        {"3 s round trip, longer", 3000, 9001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        ASSERT_TRUE(openTowards(fresh, 0xFFFF, c.echoMs));
        CPhonyTcp& t = fresh.a.tcp;
        auto sendAndAck = [&](uint32_t n) {
            Vantor::Memory::CPacket p(n);
            ASSERT_EQ(t.send(p), static_cast<int>(n));
            ASSERT_TRUE(fresh.a.feed(segment(4, t.sndNxt(), 0, {})));
        };
        for (int i = 0; i < 6; ++i)
            sendAndAck(1000);
        ASSERT_EQ(t.cwnd(), 11u * 1428u);
        advanceClockMs(c.idleMs);
        Vantor::Memory::CPacket p(10);
        ASSERT_EQ(t.send(p), 10);
        EXPECT_EQ(t.cwnd(), (c.restarts ? 4u : 11u) * 1428u);
        EXPECT_EQ(t.stats().perf.inFlight, 10u); // as the send loop last saw it
    }
}

namespace {
Bytes filledBytes(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 29);
    return b;
}

// What a refused call must leave as it was.
struct SendSide {
    size_t queued, unacked, written;
    uint32_t sndNxt, sndUna;
    uint64_t bytesSent;
    int room;
    bool blocked;
    int state;
    bool operator==(const SendSide& o) const
    {
        return queued == o.queued && unacked == o.unacked && written == o.written && sndNxt == o.sndNxt
            && sndUna == o.sndUna && bytesSent == o.bytesSent && room == o.room && blocked == o.blocked
            && state == o.state;
    }
};

SendSide sendSide(PtcpEnd& end)
{
    SendSide s;
    s.queued = end.tcp.sendQueueLength();
    s.unacked = end.tcp.retransLength();
    s.written = end.sent.size();
    s.sndNxt = end.tcp.sndNxt();
    s.sndUna = end.tcp.sndUna();
    s.bytesSent = end.tcp.stats().perf.bytesSent;
    s.room = -1;
    end.tcp.getOption(5, &s.room);
    s.blocked = end.tcp.writeBlocked();
    s.state = end.tcp.state();
    return s;
}
} // namespace

// A peer reads datagrams of at most 2048 bytes, and every packet leaves whole in one behind
// its 24-byte header: a larger packet is refused at send and writev, whatever the state,
// before anything is queued. Packets queued before it and sent after it arrive as ever.
TEST(PtcpLargestPacket, LargerOnesAreRefusedBeforeAnythingIsQueuedAndTheStreamGoesOn)
{
    {
        PtcpLink fresh; // before the connection opens, the size decides first
        Vantor::Memory::CPacket big(15400), small(10);
        EXPECT_EQ(fresh.a.tcp.send(big), -1);
        EXPECT_EQ(fresh.a.tcp.getError(), PTCP_EMSGSIZE);
        EXPECT_EQ(fresh.a.tcp.send(small), -1);
        EXPECT_EQ(fresh.a.tcp.getError(), PTCP_ENOTCONN);
    }
    for (bool byWritev : {false, true}) {
        SCOPED_TRACE(byWritev ? "writev" : "send");
        PtcpLink link;
        ASSERT_TRUE(link.handshake());
        CPhonyTcp& t = link.a.tcp;
        auto put = [&](std::vector<Bytes> packets) {
            std::vector<Vantor::Memory::CPacket> ps;
            for (const Bytes& b : packets)
                ps.push_back(toPacket(b));
            if (!byWritev)
                return t.send(ps[0]);
            int written = -1;
            const int r = t.writev(ps.data(), static_cast<int>(ps.size()), &written);
            EXPECT_EQ(written, r < 0 ? 0 : static_cast<int>(ps.size()));
            return r;
        };
        // More than the congestion window lets go at once: some wait in the queue.
        std::vector<Bytes> want;
        for (uint8_t i = 0; i < 6; ++i) {
            want.push_back(filledBytes(1400, i));
            ASSERT_EQ(put({want.back()}), 1400);
        }
        ASSERT_GT(t.sendQueueLength(), 0u);
        ASSERT_GT(t.retransLength(), 0u);

        const SendSide before = sendSide(link.a);
        const PtcpCounterValues counted = ptcpCounters();
        CLogCapture log;
        for (size_t size : {static_cast<size_t>(PTCP_MAX_PACKET_SIZE) + 1, size_t{15400}}) {
            SCOPED_TRACE(size);
            // by writev the refused packet goes behind one that fits, which stays out too
            const std::vector<Bytes> call = byWritev ? std::vector<Bytes>{filledBytes(50, 9), filledBytes(size, 8)}
                                                     : std::vector<Bytes>{filledBytes(size, 8)};
            EXPECT_EQ(put(call), -1);
            EXPECT_EQ(t.getError(), PTCP_EMSGSIZE);
            EXPECT_TRUE(sendSide(link.a) == before);
            EXPECT_EQ(log.countContaining("packet of " + std::to_string(size) + " bytes exceeds 2024, refused"), 1);
        }
        EXPECT_EQ(ptcpCounters().tooLargeRefused - counted.tooLargeRefused, 2u);
        EXPECT_EQ(ptcpCounters().oversizeSends - counted.oversizeSends, 0u);

        want.push_back(filledBytes(PTCP_MAX_PACKET_SIZE, 20));
        EXPECT_EQ(put({want.back()}), PTCP_MAX_PACKET_SIZE);
        want.push_back(filledBytes(10, 21));
        EXPECT_EQ(put({want.back()}), 10);
        for (int i = 0; i < 500 && link.b.received.size() < want.size(); ++i) {
            link.tick();
            link.b.drain();
        }
        EXPECT_TRUE(sameStream(link.b.received, want));
        EXPECT_EQ(link.tooLong, 0u);
        // the largest packet went whole, in a datagram of the largest size a peer reads
        EXPECT_EQ(std::count_if(link.a.sent.begin(), link.a.sent.end(),
                                [](const Bytes& d) { return d.size() == PTCP_MAX_DATAGRAM; }),
                  1);
        EXPECT_EQ(t.state(), TCP_ESTABLISHED);
        EXPECT_EQ(link.a.closed, 0);
    }
}

// A closed connection is ticked until its user closes it, which may be long after (a channel
// waits for its owner): it says it is closed once, and its ticks pass in silence.
TEST(PtcpClosed, ClosedStateIsToldOnceHoweverLongTheTicksGoOn)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "the peer reset the connection" : "the peer went silent and was given up");
        PtcpLink link;
        ASSERT_TRUE(link.handshake());
        CLogCapture log;
        link.dropAll(); // the peer is gone
        CPhonyTcp& t = link.a.tcp;
        auto tickA = [&] {
            advanceClockMs(10);
            t.notifyClock(link.now());
        };
        if (reset) {
            EXPECT_FALSE(link.a.feed(segment(link.b.tcp.sndNxt(), t.sndNxt(), PTCP_FLAG_RESET)));
        } else {
            Vantor::Memory::CPacket p(100);
            ASSERT_EQ(t.send(p), 100);
            for (uint64_t ms = 0; ms <= CPhonyTcp::kSilentPeerGiveUpMs + 1000 && t.state() != TCP_CLOSED; ms += 10)
                tickA();
        }
        ASSERT_EQ(t.state(), TCP_CLOSED);
        EXPECT_EQ(link.a.closed, 1);
        tickA();
        EXPECT_EQ(log.countContaining("ptcp enter Closed status!"), 1);
        const size_t lines = log.lines().size();
        for (int i = 0; i < 500; ++i) // five seconds more
            tickA();
        EXPECT_EQ(log.countContaining("ptcp enter Closed status!"), 1);
        EXPECT_EQ(log.lines().size(), lines);
        EXPECT_EQ(link.a.closed, 1);
    }
}
