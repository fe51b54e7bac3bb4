// Streams over an impaired link: every packet arrives exactly once, in order and
// whole, whatever the link drops, duplicates, reorders or delays.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include "PTCP/PtcpCounters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace ptcptest;
using namespace Vantor::Qel;

namespace {
struct LinkCase {
    const char* name;
    Impairment imp;
    int burstAfter; // drop this many data datagrams of a in a row after 50, 0 = none
};

void runStream(const LinkCase& c, uint32_t seed, uint32_t start)
{
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
    PtcpLink link(seed);
    link.a.tcp.setStartSequence(start);
    link.b.tcp.setStartSequence(start);
    // the channel's delayed acknowledgement
    ASSERT_EQ(link.a.tcp.setOption(1, 10), 0);
    ASSERT_EQ(link.b.tcp.setOption(1, 10), 0);
    ASSERT_TRUE(link.handshake(20000));
    link.setImpairment(0, c.imp);
    link.setImpairment(1, c.imp);
    int dataSeen = 0;
    if (c.burstAfter > 0) {
        link.dropIf = [&](int from, const Bytes& d) {
            if (from != 0 || d.size() <= PTCP_HEADER_SIZE + 1)
                return false;
            ++dataSeen;
            return dataSeen > 50 && dataSeen <= 50 + c.burstAfter;
        };
    }
    const auto fromA = mixedPackets(400, seed);
    const auto fromB = mixedPackets(100, seed + 100);
    link.exchange(fromA, fromB, 300000);
    EXPECT_FALSE(link.endless);
    EXPECT_TRUE(sameStream(link.b.received, fromA));
    EXPECT_TRUE(sameStream(link.a.received, fromB));
    EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.a.closed, 0);
    EXPECT_EQ(link.b.closed, 0);
}

const LinkCase kCases[] = {
    {"drop 5%", {0.05, 0, 0, 0, 0}, 0},
    {"reorder 20%", {0, 0, 0.2, 0, 0}, 0},
    {"duplicate 20%", {0, 0.2, 0, 0, 0}, 0},
    {"delay 5-40 ms", {0, 0, 0, 5, 40}, 0},
    {"all at once", {0.03, 0.05, 0.1, 1, 20}, 0},
    {"burst of 25 lost", {0, 0, 0, 2, 2}, 25},
};
} // namespace

TEST(PtcpImpairment, EveryPacketOnceInOrderForManySeeds)
{
    for (const LinkCase& c : kCases) {
        for (uint32_t seed = 1; seed <= 4; ++seed)
            runStream(c, seed, 0);
    }
}

TEST(PtcpImpairment, ImpairedStreamAcrossTheSequenceWrap)
{
    runStream(kCases[4], 7, 0xFFFFFFFFu - 100000u);
    runStream(kCases[5], 8, 0xFFFFFFFFu - 60000u);
}

namespace {

// One side's calls: each a send or a writev of a few packets, some of them larger than a peer
// reads. A call with such a packet must be refused whole and change nothing; the others are
// tried again while the send buffer is full, and writev's unqueued rest goes again.
struct SizedCalls {
    struct Call {
        bool writev;
        std::vector<Bytes> packets;
        bool tooLarge;
    };
    std::vector<Call> calls;
    size_t next = 0;
    std::vector<Bytes> accepted;

    SizedCalls(std::mt19937& rng, int count)
    {
        std::uniform_int_distribution<int> pick(0, 99);
        auto size = [&]() -> size_t {
            const int p = pick(rng);
            const size_t most = PTCP_MAX_PACKET_SIZE;
            if (p < 10)
                return most;
            if (p < 15)
                return most - 1;
            if (p < 20)
                return most + 1;
            if (p < 28)
                return std::uniform_int_distribution<size_t>(most + 2, 65536)(rng);
            return std::uniform_int_distribution<size_t>(1, most)(rng);
        };
        for (int i = 0; i < count; ++i) {
            Call c{pick(rng) < 40, {}, false};
            const int n = c.writev ? std::uniform_int_distribution<int>(1, 5)(rng) : 1;
            for (int k = 0; k < n; ++k) {
                Bytes b(size());
                for (size_t j = 0; j < b.size(); ++j)
                    b[j] = static_cast<uint8_t>(i * 7 + k * 3 + j);
                c.tooLarge = c.tooLarge || b.size() > static_cast<size_t>(PTCP_MAX_PACKET_SIZE);
                c.packets.push_back(std::move(b));
            }
            calls.push_back(std::move(c));
        }
    }

    // Makes the calls the connection takes now; false at a broken rule.
    testing::AssertionResult step(CPhonyTcp& t)
    {
        while (next < calls.size()) {
            Call& c = calls[next];
            std::vector<Vantor::Memory::CPacket> ps;
            for (const Bytes& b : c.packets)
                ps.push_back(toPacket(b));
            const PtcpSequences before = t.sequences();
            const size_t queued = t.sendQueueLength(), unacked = t.retransLength();
            int written = -1;
            const int r = c.writev ? t.writev(ps.data(), static_cast<int>(ps.size()), &written) : t.send(ps[0]);
            if (c.tooLarge) {
                const PtcpSequences after = t.sequences();
                if (r != -1 || t.getError() != PTCP_EMSGSIZE || (c.writev && written != 0)
                    || t.sendQueueLength() != queued || t.retransLength() != unacked || after.sndNxt != before.sndNxt)
                    return testing::AssertionFailure()
                        << "call " << next << " with a packet above the largest: " << r << ", error " << t.getError();
                ++next;
                continue;
            }
            if (!c.writev) {
                if (r < 0)
                    return t.getError() == PTCP_EWOULDBLOCK ? testing::AssertionSuccess()
                                                            : testing::AssertionFailure() << "send: " << t.getError();
                accepted.push_back(c.packets[0]);
                ++next;
                continue;
            }
            if (r < 0)
                return testing::AssertionFailure() << "writev: " << t.getError();
            accepted.insert(accepted.end(), c.packets.begin(), c.packets.begin() + written);
            c.packets.erase(c.packets.begin(), c.packets.begin() + written);
            if (!c.packets.empty())
                return testing::AssertionSuccess(); // the send buffer is full: the rest waits
            ++next;
        }
        return testing::AssertionSuccess();
    }
    bool done() const { return next == calls.size(); }
};

// Seeds of each link of the table; PTCP_SIZE_SEEDS asks for more.
uint32_t sizeSeeds()
{
    const char* more = std::getenv("PTCP_SIZE_SEEDS");
    return more != nullptr && std::atoi(more) > 0 ? static_cast<uint32_t>(std::atoi(more)) : 8;
}

} // namespace

// Both sides call send and writev in seeded orders with packets of every size up to the
// largest and beyond it, over each impaired link: every call with a packet above the largest
// is refused whole, and all else arrives once, in order and whole.
TEST(PtcpImpairment, PacketsAboveTheLargestAmongOthersAreRefusedAndTheRestArrive)
{
    const uint32_t seeds = sizeSeeds();
    for (const LinkCase& c : kCases) {
        for (uint32_t seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed * 7919u + static_cast<uint32_t>(c.burstAfter));
            PtcpLink link(seed);
            ASSERT_EQ(link.a.tcp.setOption(1, 10), 0);
            ASSERT_EQ(link.b.tcp.setOption(1, 10), 0);
            ASSERT_TRUE(link.handshake(20000));
            link.setImpairment(0, c.imp);
            link.setImpairment(1, c.imp);
            SizedCalls fromA(rng, 150), fromB(rng, 50);
            for (uint64_t t = 0; t < 300000; t += 10) {
                ASSERT_TRUE(fromA.step(link.a.tcp));
                ASSERT_TRUE(fromB.step(link.b.tcp));
                link.tick();
                link.a.drain();
                link.b.drain();
                if (fromA.done() && fromB.done() && link.b.received.size() >= fromA.accepted.size()
                    && link.a.received.size() >= fromB.accepted.size())
                    break;
            }
            EXPECT_TRUE(fromA.done() && fromB.done());
            EXPECT_GT(fromA.accepted.size(), 100u);
            EXPECT_TRUE(sameStream(link.b.received, fromA.accepted));
            EXPECT_TRUE(sameStream(link.a.received, fromB.accepted));
            EXPECT_EQ(link.tooLong, 0u);
            EXPECT_EQ(link.a.closed, 0);
            EXPECT_EQ(link.b.closed, 0);
        }
    }
}

TEST(PtcpImpairment, BurstLossBringsTheGapListIntoPlay)
{
    PtcpLink link(3);
    ASSERT_TRUE(link.handshake());
    int data = 0;
    size_t gapLists = 0;
    link.dropIf = [&](int from, const Bytes& d) {
        if (from == 1) {
            gapLists += d[12] != 0 ? 1 : 0;
            return false;
        }
        if (d.size() <= PTCP_HEADER_SIZE)
            return false;
        ++data;
        return data > 5 && data <= 15;
    };
    const auto fromA = mixedPackets(60, 5);
    link.exchange(fromA, {}, 60000);
    EXPECT_TRUE(sameStream(link.b.received, fromA));
    EXPECT_GT(gapLists, 0u);
}

// A reader that stops reading shuts its window (at exactly 0 with 1000-byte packets into a
// 64 000-byte buffer; below the next packet with mixed sizes). The sender probes and the
// reader's connection answers every probe: however long the pause, the connection stays, and
// once the reader reads again the stream arrives whole.
TEST(PtcpImpairment, PausedReaderKeepsItsConnectionWhileThePeerAnswers)
{
    struct {
        const char* name;
        uint64_t pauseMs;
        bool mixed; // else 1000-byte packets into a 64 000-byte buffer
    } cases[] = {
        {"10 s, shut at 0", 10000, false},  {"20 s, shut at 0", 20000, false},  {"45 s, shut at 0", 45000, false},
        {"60 s, shut at 0", 60000, false},  {"20 s, mixed sizes", 20000, true}, {"45 s, mixed sizes", 45000, true},
        {"60 s, mixed sizes", 60000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink link(5);
        if (!c.mixed) {
            ASSERT_EQ(link.b.tcp.setOption(2, 64000), 0); // 64 packets fill it exactly
        }
        ASSERT_TRUE(link.handshake());
        const std::vector<Bytes> fromA = c.mixed ? mixedPackets(400, 13) : std::vector<Bytes>(200, Bytes(1000, 0x3C));
        size_t next = 0;
        bool shutAtZero = false;
        for (uint64_t t = 0; t < c.pauseMs; t += 10) {
            while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
                ++next;
            link.tick();
            shutAtZero = shutAtZero || link.a.tcp.sndWnd() == 0;
        }
        EXPECT_EQ(shutAtZero, !c.mixed);
        size_t probes = 0;
        for (const Bytes& d : link.a.sent)
            probes += d.size() == PTCP_HEADER_SIZE && header(d).seq == link.a.tcp.sndNxt() - 1 ? 1 : 0;
        EXPECT_GT(probes, 2u);
        EXPECT_EQ(link.b.received.size(), 0u);
        EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED); // b answers every probe
        // reading again: the reopened window reaches the sender
        for (int t = 0; t < 12000 && link.b.received.size() < fromA.size(); ++t) {
            while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
                ++next;
            link.tick();
            link.b.drain();
        }
        EXPECT_TRUE(sameStream(link.b.received, fromA));
        EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
        EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
        EXPECT_EQ(link.a.closed, 0);
        EXPECT_EQ(link.b.closed, 0);
    }
}

// A peer that dies is given up with 10053 within 31 s of its last segment: once the probes
// of its shut window go unanswered for 15 s, or after 30 s without a segment while data is
// outstanding. A link that comes back while the sender still retransmits keeps it.
TEST(PtcpImpairment, DeadPeerIsGivenUpWithinThirtyOneSecondsOfItsLastSegment)
{
    struct {
        const char* name;
        bool reads; // else the reader pauses and the peer goes once its window is shut
        uint64_t backAfterMs; // the link comes back after this; 0 = never
        uint64_t earliestMs; // the end comes no sooner after the peer's last segment
    } cases[] = {
        {"peer dies once the window is shut", false, 0, 15000},
        {"peer dies with data in flight", true, 0, 30000},
        {"link down 15 s with data in flight, then back", true, 15000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink link(7);
        if (!c.reads) {
            ASSERT_EQ(link.b.tcp.setOption(2, 64000), 0);
        }
        bool down = false;
        uint64_t lastFromB = 0;
        link.dropIf = [&](int from, const Bytes&) {
            if (from == 1 && !down)
                lastFromB = link.now();
            return down;
        };
        ASSERT_TRUE(link.handshake());
        const std::vector<Bytes> fromA = c.reads ? mixedPackets(3000, 17) : std::vector<Bytes>(200, Bytes(1000, 0x3C));
        size_t next = 0;
        auto step = [&] {
            while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
                ++next;
            link.tick();
            if (c.reads)
                link.b.drain();
        };
        // the stream under way: a tenth read, or the window shut
        for (int t = 0; t < 3000 && (c.reads ? link.b.received.size() < 300 : link.a.tcp.sndWnd() != 0); ++t)
            step();
        ASSERT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
        ASSERT_LT(link.b.received.size(), fromA.size());
        down = true;
        step(); // whatever a sends now is lost
        ASSERT_EQ(link.a.tcp.sndWnd() == 0, !c.reads);
        ASSERT_EQ(link.a.tcp.sndNxt() != link.a.tcp.sndUna(), c.reads);
        const uint64_t wentDown = link.now();
        while (link.a.tcp.state() == TCP_ESTABLISHED && link.now() < lastFromB + 40000
               && link.b.received.size() < fromA.size()) {
            down = c.backAfterMs == 0 || link.now() < wentDown + c.backAfterMs;
            step();
        }
        if (c.backAfterMs != 0) {
            EXPECT_TRUE(sameStream(link.b.received, fromA));
            EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
            EXPECT_EQ(link.a.closed, 0);
            continue;
        }
        ASSERT_EQ(link.a.tcp.state(), TCP_CLOSED);
        EXPECT_EQ(link.a.closeReason, PTCP_ECONNABORTED);
        EXPECT_GE(link.now() - lastFromB, c.earliestMs);
        EXPECT_LE(link.now() - lastFromB, 31000u);
        // The error list's word: getError says why until a call fails, and every call then
        // finds the connection not established.
        EXPECT_EQ(link.a.tcp.getError(), PTCP_ECONNABORTED);
        const CPacket more = toPacket(Bytes(100, 0x3D));
        EXPECT_EQ(link.a.tcp.send(more), -1);
        EXPECT_EQ(link.a.tcp.getError(), PTCP_ENOTCONN);
        int written = -1;
        EXPECT_EQ(link.a.tcp.writev(&more, 1, &written), -1);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(link.a.tcp.getError(), PTCP_ENOTCONN);
        CPacket in;
        EXPECT_EQ(link.a.tcp.recv(in, false), -1);
        EXPECT_EQ(link.a.tcp.getError(), PTCP_ENOTCONN);
    }
}

// A reader slower than the writer, on a link without delay: the sender fills the window the
// receiver offers and never more, so no segment is dropped for lack of room, and the window
// the reader reopens is announced while the reader still has half a buffer to take, so once
// data flows the reader never finds the buffer empty.
TEST(PtcpSlowReader, NothingDroppedAndTheReaderNeverRunsDry)
{
    PtcpLink link(9);
    ASSERT_EQ(link.a.tcp.setOption(1, 10), 0);
    ASSERT_EQ(link.b.tcp.setOption(1, 10), 0);
    ASSERT_TRUE(link.handshake());
    const std::vector<Bytes> fromA = mixedPackets(1200, 11);
    Vantor::Infra::CLogCapture log;
    const uint64_t dropsBefore = ptcpCounters().windowDrops;
    size_t next = 0;
    int dryTicks = 0;
    for (int t = 0; t < 3000 && link.b.received.size() < fromA.size(); ++t) {
        while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
            ++next;
        link.tick();
        // three packets a tick at most, far fewer than the sender could send
        const size_t had = link.b.received.size();
        Vantor::Memory::CPacket p;
        for (int i = 0; i < 3 && link.b.tcp.recv(p, false) >= 0; ++i)
            link.b.received.emplace_back(p.getBuffer(), p.getBuffer() + p.size());
        if (had > 0 && link.b.received.size() == had && had < fromA.size())
            ++dryTicks;
    }
    EXPECT_TRUE(sameStream(link.b.received, fromA));
    EXPECT_EQ(ptcpCounters().windowDrops - dropsBefore, 0u);
    EXPECT_EQ(log.countContaining("exceed receiver capacity"), 0);
    EXPECT_EQ(dryTicks, 0);
}
