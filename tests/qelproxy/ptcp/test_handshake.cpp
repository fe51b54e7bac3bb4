// Two connections over the in-memory link: the handshake segment by segment, a lost
// connect, and packets both ways on a clean link, also across the sequence wrap.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include "Infra3/Time.h"

#include <gtest/gtest.h>

using namespace ptcptest;
using namespace Vantor::Qel;
using Vantor::Infra::advanceClockMs;


TEST(PtcpHandshake, GoldenSegmentsStepByStep)
{
    PtcpLink link;
    ASSERT_EQ(link.b.tcp.setOption(2, 131072), 0); // b announces scale 2
    const uint32_t t0 = static_cast<uint32_t>(link.now());

    // 1. a opens: seq 0, ack 0, flags 02, its whole window, connect with scale 0
    ASSERT_EQ(link.a.tcp.connect(), 0);
    EXPECT_EQ(link.a.tcp.state(), TCP_SYN_SENT);
    ASSERT_EQ(link.a.sent.size(), 1u);
    EXPECT_EQ(link.a.sent[0], concat({{0x50, 0x54, 0x43, 0x50}, be32(0), be32(0), {0x00, 0x02, 0xFF, 0xFF}, be32(t0),
                                      be32(0), {0x00, 0x03, 0x01, 0x00}}));
    EXPECT_EQ(link.a.tcp.sndNxt(), 4u);

    // 2. b answers with its own connect, which acknowledges a's: seq 0, ack 4,
    //    window 131072 >> 2, echo of a's time stamp, connect with scale 2.
    advanceClockMs(5);
    link.deliver();
    ASSERT_EQ(link.b.sent.size(), 1u);
    EXPECT_EQ(link.b.sent[0], concat({{0x50, 0x54, 0x43, 0x50}, be32(0), be32(4), {0x00, 0x02, 0x80, 0x00},
                                      be32(t0 + 5), be32(t0), {0x00, 0x03, 0x01, 0x02}}));
    EXPECT_EQ(link.b.tcp.state(), TCP_SYN_RECEIVED);
    EXPECT_EQ(link.b.tcp.rcvNxt(), 4u);
    EXPECT_EQ(link.b.tcp.swndScale(), 0u);

    // 3. a is established at once and owes a delayed acknowledgement
    EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.a.connected, 1);
    EXPECT_EQ(link.a.tcp.swndScale(), 2u);
    EXPECT_EQ(link.a.tcp.sndWnd(), 131072u);
    EXPECT_EQ(link.a.tcp.sndUna(), 4u);
    EXPECT_EQ(link.a.tcp.retransLength(), 0u);
    EXPECT_EQ(link.a.tcp.tsAck(), t0 + 5);
    EXPECT_EQ(link.a.tcp.srtt(), 2u); // 5 ms, halved below 20
    EXPECT_EQ(link.a.tcp.rto(), 250u);
    ASSERT_EQ(link.a.sent.size(), 1u);

    advanceClockMs(79);
    link.a.tcp.notifyClock(link.now());
    EXPECT_EQ(link.a.sent.size(), 1u);
    advanceClockMs(1);
    link.a.tcp.notifyClock(link.now());
    ASSERT_EQ(link.a.sent.size(), 2u);
    EXPECT_EQ(link.a.sent[1], concat({{0x50, 0x54, 0x43, 0x50}, be32(4), be32(4), {0x00, 0x00, 0xFF, 0xFF},
                                      be32(t0 + 85), be32(t0 + 5)}));
    EXPECT_EQ(link.a.tcp.tsAck(), 0u);

    // 4. b takes the acknowledgement and is established
    EXPECT_EQ(link.b.connected, 0);
    link.deliver();
    EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.b.connected, 1);
    EXPECT_EQ(link.b.tcp.sndUna(), 4u);
    EXPECT_EQ(link.b.tcp.srtt(), 80u);
    EXPECT_EQ(link.b.tcp.rto(), 250u);
    EXPECT_EQ(link.b.sent.size(), 1u); // an acknowledgement without payload is not answered

    EXPECT_EQ(link.a.tcp.mss(), 1428u);
    EXPECT_EQ(link.b.tcp.mss(), 1428u);
    // a grows to 4 x MSS before its connect is acknowledged (one MSS of slow start);
    // b's acknowledgement comes first (244 more), then the MSS adjustment.
    EXPECT_EQ(link.a.tcp.cwnd(), 5u * 1428u);
    EXPECT_EQ(link.b.tcp.cwnd(), 4u * 1428u);
    EXPECT_EQ(link.a.tcp.ssthresh(), 65535u);
    EXPECT_EQ(link.b.tcp.ssthresh(), 131072u);
}

TEST(PtcpHandshake, LostConnectIsRepeatedAfterThreeSecondsThenEveryHundredMs)
{
    PtcpLink link;
    int dropped = 0;
    link.dropIf = [&](int from, const Bytes&) { return from == 0 && dropped++ < 2; };
    const uint64_t t0 = link.now();
    ASSERT_TRUE(link.handshake(5000));
    ASSERT_GE(link.a.sent.size(), 3u);
    std::vector<uint64_t> times;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(payloadOf(link.a.sent[i]), (Bytes{0x00, 0x03, 0x01, 0x00}));
        EXPECT_EQ(header(link.a.sent[i]).flags, PTCP_FLAG_CONTROL);
        EXPECT_EQ(header(link.a.sent[i]).seq, 0u);
        times.push_back(header(link.a.sent[i]).tsval - static_cast<uint32_t>(t0));
    }
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 3000, 3100}));
    EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
}

TEST(PtcpHandshake, ConnectTwiceIsRefusedWithEinval)
{
    PtcpLink link;
    ASSERT_EQ(link.a.tcp.connect(), 0);
    EXPECT_EQ(link.a.tcp.connect(), -1);
    EXPECT_EQ(link.a.tcp.getError(), PTCP_EINVAL);
    link.deliver();
    EXPECT_EQ(link.b.tcp.connect(), -1);
    EXPECT_EQ(link.b.tcp.getError(), PTCP_EINVAL);
}

TEST(PtcpCleanLink, PacketsBothWaysKeepOrderAndBoundaries)
{
    PtcpLink link;
    ASSERT_TRUE(link.handshake());
    const auto fromA = mixedPackets(200, 1);
    const auto fromB = mixedPackets(150, 2);
    link.exchange(fromA, fromB, 20000);
    EXPECT_TRUE(sameStream(link.b.received, fromA));
    EXPECT_TRUE(sameStream(link.a.received, fromB));
    EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
    link.run(200);
    EXPECT_EQ(link.a.tcp.sndUna(), link.a.tcp.sndNxt());
    EXPECT_EQ(link.b.tcp.rcvNxt(), link.a.tcp.sndNxt());
    EXPECT_EQ(link.a.tcp.retransLength(), 0u);
    EXPECT_EQ(link.b.tcp.retransLength(), 0u);
}

TEST(PtcpCleanLink, StreamCarriesAcrossTheSequenceWrap)
{
    PtcpLink link;
    const uint32_t start = 0xFFFFFFFFu - 50000u;
    link.a.tcp.setStartSequence(start);
    link.b.tcp.setStartSequence(start);
    ASSERT_TRUE(link.handshake());
    EXPECT_EQ(header(link.a.sent[0]).seq, start);
    EXPECT_EQ(header(link.b.sent[0]).ack, start + 4);
    const auto fromA = mixedPackets(300, 3);
    const auto fromB = mixedPackets(300, 4);
    link.exchange(fromA, fromB, 30000);
    EXPECT_TRUE(sameStream(link.b.received, fromA));
    EXPECT_TRUE(sameStream(link.a.received, fromB));
    link.run(200);
    // both directions ran past 2^32 and everything is acknowledged
    EXPECT_LT(link.a.tcp.sndNxt(), start);
    EXPECT_LT(link.b.tcp.sndNxt(), start);
    EXPECT_EQ(link.a.tcp.sndUna(), link.a.tcp.sndNxt());
    EXPECT_EQ(link.b.tcp.sndUna(), link.b.tcp.sndNxt());
    EXPECT_EQ(link.a.tcp.rcvNxt(), link.b.tcp.sndNxt());
}

TEST(PtcpHandshake, ConnectSentWhenTheClockReadsZeroIsStillRepeated)
{
    PtcpLink link;
    // move the 32-bit clock to 0, where a time of 0 also means "timer stopped"
    advanceClockMs((uint64_t{1} << 32) - (link.now() & 0xFFFFFFFFu));
    ASSERT_EQ(static_cast<uint32_t>(link.now()), 0u);
    bool first = true;
    link.dropIf = [&](int from, const Bytes&) {
        const bool drop = from == 0 && first;
        first = false;
        return drop;
    };
    ASSERT_TRUE(link.handshake(5000));
    ASSERT_GE(link.a.sent.size(), 2u);
    // the connection's clock reads the millisecond before 0, so its timer runs out on time
    EXPECT_EQ(header(link.a.sent[0]).tsval, 0xFFFFFFFFu);
    EXPECT_EQ(header(link.a.sent[1]).tsval, 3000u);
}

// A time stamp of 0 is echoed as "none taken": a connect written when the clock reads 0 is
// stamped the millisecond before, and its answer gives both ends a round-trip sample.
TEST(PtcpHandshake, ConnectWrittenWhenTheClockReadsZeroGivesARoundTripSample)
{
    PtcpLink link;
    advanceClockMs((uint64_t{1} << 32) - (link.now() & 0xFFFFFFFFu));
    ASSERT_EQ(static_cast<uint32_t>(link.now()), 0u);
    const Impairment delay{0, 0, 0, 50, 50};
    link.setImpairment(0, delay);
    link.setImpairment(1, delay);
    ASSERT_TRUE(link.handshake(5000));
    ASSERT_GE(link.b.sent.size(), 1u);
    EXPECT_EQ(header(link.a.sent[0]).tsval, 0xFFFFFFFFu);
    EXPECT_EQ(header(link.b.sent[0]).tsecr, 0xFFFFFFFFu);
    EXPECT_EQ(link.a.tcp.srtt(), 101u); // a millisecond long, never short
    EXPECT_EQ(link.a.tcp.retransLength(), 0u);
    EXPECT_EQ(link.b.tcp.srtt(), 180u); // with a's delayed acknowledgement (80 ms)
}
