// The receiving half on a connection fed raw segments: acceptance, holes and their
// filling, acknowledgements with and without gap list, the window and reading.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include "Infra3/Time.h"

#include <gtest/gtest.h>

using namespace ptcptest;
using namespace Vantor::Qel;
using Vantor::Infra::advanceClockMs;
using Vantor::Infra::CLogCapture;

namespace {
Bytes fill(size_t n, uint8_t v) { return Bytes(n, v); }

// b of a link whose datagrams go nowhere; the test plays the peer by hand.
class PtcpReceive : public testing::Test {
protected:
    void SetUp() override
    {
        link.dropIf = [](int, const Bytes&) { return true; };
    }
    CPhonyTcp& tcp() { return link.b.tcp; }
    std::vector<Bytes>& sent() { return link.b.sent; }
    bool feed(const Bytes& d) { return tcp().notifyPacket(d.data(), static_cast<uint32_t>(d.size())); }
    // Peer connect (scale 0) and the acknowledgement of ours.
    void establish()
    {
        ASSERT_TRUE(feed(segment(0, 0, PTCP_FLAG_CONTROL, {0, 3, 1, 0})));
        ASSERT_TRUE(feed(segment(4, 4, 0)));
        ASSERT_EQ(tcp().state(), TCP_ESTABLISHED);
        sent().clear();
    }
    bool data(uint32_t seq, const Bytes& payload) { return feed(segment(seq, 4, 0, payload)); }
    void tickAfter(uint64_t ms)
    {
        advanceClockMs(ms);
        tcp().notifyClock(link.now());
    }
    Bytes readOne()
    {
        Vantor::Memory::CPacket p;
        if (tcp().recv(p, false) < 0)
            return {};
        return Bytes(p.getBuffer(), p.getBuffer() + p.size());
    }

    PtcpLink link;
};
} // namespace

TEST_F(PtcpReceive, DelayedAcknowledgementEverySecondSegmentOrByTheTimer)
{
    establish();
    ASSERT_EQ(tcp().setOption(1, 10), 0);
    ASSERT_TRUE(data(4, fill(1000, 1)));
    EXPECT_TRUE(sent().empty());
    advanceClockMs(5);
    ASSERT_TRUE(data(1004, fill(1000, 2)));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(header(sent()[0]).ack, 2004u);
    EXPECT_EQ(sent()[0].size(), PTCP_HEADER_SIZE);

    ASSERT_TRUE(data(2004, fill(1000, 3)));
    tickAfter(9);
    EXPECT_EQ(sent().size(), 1u);
    tickAfter(1);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(header(sent()[1]).ack, 3004u);
    EXPECT_EQ(header(sent()[1]).seq, 4u);
}

TEST_F(PtcpReceive, HoleIsReportedWithAGapListAndFilled)
{
    establish();
    ASSERT_TRUE(data(1004, fill(1000, 'B')));
    ASSERT_EQ(tcp().outOfOrder().size(), 1u);
    EXPECT_EQ(tcp().outOfOrder().front().seq, 1004u);
    EXPECT_EQ(tcp().outOfOrder().front().len, 1000u);
    ASSERT_EQ(sent().size(), 1u);
    // immediate: ack 4, extension 10, kind 0, length 8, base 4, gap 0..999
    const Bytes& ack = sent()[0];
    EXPECT_EQ(header(ack).ack, 4u);
    EXPECT_EQ(header(ack).control, 1u);
    EXPECT_EQ(Bytes(ack.begin() + 24, ack.end()), (Bytes{10, 0, 8, 4, 0, 0, 0, 0x00, 0x00, 0xE7, 0x03}));
    EXPECT_TRUE(readOne().empty());
    EXPECT_EQ(tcp().getError(), PTCP_EWOULDBLOCK);

    const uint32_t wnd = tcp().rcvWnd();
    ASSERT_TRUE(data(4, fill(1000, 'A')));
    EXPECT_EQ(tcp().rcvNxt(), 2004u);
    EXPECT_EQ(tcp().rcvWnd(), wnd - 2000);
    EXPECT_TRUE(tcp().outOfOrder().empty());
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1].size(), PTCP_HEADER_SIZE); // joined ranges: immediate, no gap list
    EXPECT_EQ(header(sent()[1]).ack, 2004u);
    EXPECT_EQ(readOne(), fill(1000, 'A'));
    EXPECT_EQ(readOne(), fill(1000, 'B'));
    EXPECT_TRUE(readOne().empty());
}

TEST_F(PtcpReceive, ArrivalTable)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, Bytes>> before; // data segments fed first
        uint32_t seq;
        Bytes payload;
        uint8_t flags;
        uint32_t rcvNxt;      // afterwards
        size_t held;          // out-of-order ranges afterwards
        int acks;             // acknowledgements sent by the arrival itself
        bool gapList;         // the last of them carries one
        const char* log;      // part of a line it logs, or null
    };
    const Case cases[] = {
        {"duplicate of acknowledged data", {{4, fill(100, 1)}}, 4, fill(100, 9), 0, 104, 0, 1, false, nullptr},
        {"old data reaching past rcv_nxt", {{4, fill(100, 1)}}, 54, fill(100, 9), 0, 104, 0, 1, false, nullptr},
        {"beyond the free space", {}, 4 + 65000, fill(1000, 1), 0, 4, 0, 1, false,
         "exceed receiver capacity! discard this packet,seq:65004"},
        {"in order beyond the free space", {{4, fill(1000, 1)}}, 1004, fill(65000, 1), 0, 1004, 0, 1, false,
         "exceed receiver capacity! discard this packet,seq:1004"},
        {"exact duplicate of a held range", {{1004, fill(10, 1)}}, 1004, fill(10, 1), 0, 4, 1, 1, true, nullptr},
        {"second hole", {{1004, fill(10, 1)}}, 2004, fill(10, 1), 0, 4, 2, 1, true, nullptr},
        {"pure acknowledgement from beyond a hole", {}, 500, {}, 0, 4, 0, 0, false, nullptr},
        {"zero-window probe", {}, 3, {}, 0, 4, 0, 1, false, nullptr},
        {"in order without payload", {}, 4, {}, 0, 4, 0, 0, false, nullptr},
        // mended: pieces that cut into held data are refused, so nothing is counted twice
        {"piece overlapping a held range", {{1004, fill(1000, 1)}}, 4, fill(1500, 2), 0, 4, 1, 1, true,
         "segment overlaps held data"},
        {"control while data is held", {{1004, fill(1000, 1)}}, 4, {0, 3, 1, 0}, PTCP_FLAG_CONTROL, 4, 1, 1, true,
         "segment overlaps held data"},
        {"control in order", {}, 4, {0, 3, 1, 0}, PTCP_FLAG_CONTROL, 8, 0, 1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        fresh.dropIf = [](int, const Bytes&) { return true; };
        CPhonyTcp& t = fresh.b.tcp;
        auto feedTo = [&](const Bytes& d) { return t.notifyPacket(d.data(), static_cast<uint32_t>(d.size())); };
        ASSERT_TRUE(feedTo(segment(0, 0, PTCP_FLAG_CONTROL, {0, 3, 1, 0})));
        ASSERT_TRUE(feedTo(segment(4, 4, 0)));
        ASSERT_EQ(t.setOption(1, 0), 0); // every data segment acknowledged at once
        for (const auto& b : c.before)
            ASSERT_TRUE(feedTo(segment(b.first, 4, 0, b.second)));
        fresh.b.sent.clear();
        CLogCapture log;
        EXPECT_TRUE(feedTo(segment(c.seq, 4, c.flags, c.payload)));
        EXPECT_EQ(t.rcvNxt(), c.rcvNxt);
        EXPECT_EQ(t.outOfOrder().size(), c.held);
        ASSERT_EQ(static_cast<int>(fresh.b.sent.size()), c.acks);
        if (c.acks > 0) {
            EXPECT_EQ(header(fresh.b.sent.back()).control != 0, c.gapList);
            EXPECT_EQ(header(fresh.b.sent.back()).ack, c.rcvNxt);
        }
        if (c.log) {
            EXPECT_EQ(log.countContaining(c.log), 1);
        }
    }
}

TEST_F(PtcpReceive, OverlapRefusedThenTheRealPieceJoins)
{
    establish();
    ASSERT_TRUE(data(1004, fill(1000, 'B')));
    ASSERT_TRUE(data(4, fill(1500, 'X')));
    ASSERT_TRUE(data(4, fill(1000, 'A')));
    EXPECT_EQ(tcp().rcvNxt(), 2004u);
    EXPECT_EQ(readOne(), fill(1000, 'A'));
    EXPECT_EQ(readOne(), fill(1000, 'B'));
    EXPECT_TRUE(readOne().empty());
    EXPECT_EQ(tcp().getError(), PTCP_EWOULDBLOCK);
    int held = -1;
    ASSERT_EQ(tcp().getOption(4, &held), 0);
    EXPECT_EQ(held, 0);
}

TEST_F(PtcpReceive, WindowRaisedAtOneMssFreedNotBefore)
{
    establish();
    ASSERT_EQ(tcp().mss(), 1428u);
    ASSERT_TRUE(data(4, fill(1427, 1)));
    ASSERT_TRUE(data(4 + 1427, fill(1, 2)));
    EXPECT_EQ(tcp().rcvWnd(), 65535u - 1428u);
    EXPECT_EQ(readOne().size(), 1427u);
    EXPECT_EQ(tcp().rcvWnd(), 65535u - 1428u);
    EXPECT_EQ(readOne().size(), 1u);
    EXPECT_EQ(tcp().rcvWnd(), 65535u);
}

TEST_F(PtcpReceive, PeekKeepsThePacketUntilPop)
{
    establish();
    ASSERT_TRUE(data(4, fill(1428, 7)));
    ASSERT_TRUE(data(4 + 1428, fill(10, 8)));
    Vantor::Memory::CPacket p;
    EXPECT_EQ(tcp().recv(p, true), 1428);
    EXPECT_EQ(tcp().recv(p, true), 1428);
    EXPECT_EQ(tcp().rcvWnd(), 65535u - 1438u); // nothing freed by a peek
    tcp().pop();
    EXPECT_EQ(tcp().rcvWnd(), 65535u - 10u); // pop frees a segment's room and raises
    EXPECT_EQ(tcp().recv(p, false), 10);
    EXPECT_EQ(tcp().rcvWnd(), 65535u - 10u); // 10 bytes are less than a segment
    EXPECT_EQ(tcp().stats().perf.bytesRecv, 2u * 1428u + 10u);
    tcp().pop(); // empty: nothing happens
    EXPECT_EQ(tcp().recv(p, false), -1);
    EXPECT_EQ(tcp().getError(), PTCP_EWOULDBLOCK);
}

// A reader that reopens a window the peer last heard of as under half the buffer tells the
// peer as soon as it offers half and at least twice that: one bare acknowledgement, whether it
// takes packets out or peeks and pops them. The peer's sender may be waiting for just that.
TEST_F(PtcpReceive, ReopenedWindowIsAnnouncedOnce)
{
    struct {
        const char* name;
        uint32_t last; // size of the last packet: 1275 fills the window exactly
        bool peek;
    } cases[] = {
        {"1275 bytes left, recv", 0, false},
        {"1275 bytes left, peek and pop", 0, true},
        {"closed, recv", 1275, false},
        {"closed, peek and pop", 1275, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink fresh;
        fresh.dropAll();
        CPhonyTcp& t = fresh.b.tcp;
        ASSERT_TRUE(fresh.b.feed(segment(0, 0, PTCP_FLAG_CONTROL, {0, 3, 1, 0})));
        ASSERT_TRUE(fresh.b.feed(segment(4, 4, 0)));
        uint32_t seq = 4;
        std::vector<uint32_t> sizes(45, 1428);
        if (c.last > 0)
            sizes.push_back(c.last);
        for (uint32_t n : sizes) {
            ASSERT_TRUE(fresh.b.feed(segment(seq, 4, 0, fill(n, 9))));
            seq += n;
        }
        advanceClockMs(100);
        t.notifyClock(fresh.now()); // the delayed acknowledgement, if one is pending
        const uint32_t left = 65535u - 45u * 1428u - c.last;
        ASSERT_EQ(t.rcvWnd(), left);
        ASSERT_EQ(header(fresh.b.sent.back()).window, left); // what the peer heard
        fresh.b.sent.clear();
        uint32_t freed = left;
        for (size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(i);
            Vantor::Memory::CPacket p;
            ASSERT_EQ(t.recv(p, c.peek), static_cast<int>(sizes[i]));
            if (c.peek)
                t.pop();
            const uint32_t before = freed;
            freed += sizes[i];
            const bool announce = before < 32767 && freed >= 32767;
            ASSERT_EQ(fresh.b.sent.size(), announce ? 1u : 0u);
            if (announce) {
                const Bytes& update = fresh.b.sent[0];
                EXPECT_EQ(update.size(), PTCP_HEADER_SIZE);
                EXPECT_EQ(header(update).ack, seq);
                EXPECT_EQ(header(update).window, freed);
                EXPECT_EQ(t.rcvWnd(), freed);
                fresh.b.sent.clear();
            }
        }
    }
}

TEST_F(PtcpReceive, RecvBeforeEstablishedAndOnEmptyBuffer)
{
    Vantor::Memory::CPacket p;
    EXPECT_EQ(tcp().recv(p, false), -1);
    EXPECT_EQ(tcp().getError(), PTCP_ENOTCONN);
    ASSERT_TRUE(feed(segment(0, 0, PTCP_FLAG_CONTROL, {0, 3, 1, 0})));
    ASSERT_EQ(tcp().state(), TCP_SYN_RECEIVED);
    EXPECT_EQ(tcp().recv(p, false), -1);
    EXPECT_EQ(tcp().getError(), PTCP_ENOTCONN);
    // any segment without the control flag completes the handshake, data too
    ASSERT_TRUE(data(4, fill(10, 1)));
    ASSERT_EQ(tcp().state(), TCP_ESTABLISHED);
    EXPECT_EQ(tcp().recv(p, false), 10);
    EXPECT_EQ(tcp().recv(p, false), -1);
    EXPECT_EQ(tcp().getError(), PTCP_EWOULDBLOCK);
}

// Mended: a packet larger than the window still offered (the sender may send its
// first record whole) closes the window instead of wrapping it to a huge value.
TEST_F(PtcpReceive, OversizePacketClosesTheWindowWithoutWrapping)
{
    establish();
    ASSERT_TRUE(data(4, fill(1427, 1)));
    EXPECT_EQ(readOne().size(), 1427u); // freed, but below one MSS: window stays lower
    ASSERT_EQ(tcp().rcvWnd(), 65535u - 1427u);
    ASSERT_TRUE(data(4 + 1427, fill(65000, 2)));
    EXPECT_EQ(tcp().rcvWnd(), 0u);
    tickAfter(100); // the delayed acknowledgement announces it
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(header(sent().back()).window, 0u);
    EXPECT_EQ(readOne().size(), 65000u);
    EXPECT_EQ(tcp().rcvWnd(), 65535u);
}

TEST(PtcpBothLose, AcknowledgementsDoNotBounceForever)
{
    PtcpLink link;
    ASSERT_TRUE(link.handshake());
    // the first data segment of each side is lost
    bool lostA = false;
    bool lostB = false;
    link.dropIf = [&](int from, const Bytes& d) {
        if (d.size() <= PTCP_HEADER_SIZE)
            return false;
        bool& lost = from == 0 ? lostA : lostB;
        const bool drop = !lost;
        lost = true;
        return drop;
    };
    Vantor::Memory::CPacket p(100);
    std::fill(p.getBuffer(), p.getBuffer() + 100, 5);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(link.a.tcp.send(p), 100);
        ASSERT_EQ(link.b.tcp.send(p), 100);
    }
    const uint64_t before = link.delivered;
    link.deliver();
    EXPECT_FALSE(link.endless);
    EXPECT_LT(link.delivered - before, 20u);
    link.run(1000);
    link.a.drain();
    link.b.drain();
    EXPECT_EQ(link.a.received.size(), 3u);
    EXPECT_EQ(link.b.received.size(), 3u);
}
