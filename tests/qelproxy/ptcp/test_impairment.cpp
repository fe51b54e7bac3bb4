// Streams over an impaired link: every packet arrives exactly once, in order and
// whole, whatever the link drops, duplicates, reorders or delays.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include "PTCP/PtcpCounters.h"

#include <gtest/gtest.h>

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

TEST(PtcpImpairment, StoppedReaderClosesTheWindowAndTheSenderProbes)
{
    PtcpLink link(5);
    ASSERT_EQ(link.b.tcp.setOption(2, 64000), 0); // 64 packets fill it exactly
    ASSERT_TRUE(link.handshake());
    const std::vector<Bytes> fromA(200, Bytes(1000, 0x3C));
    size_t next = 0;
    bool closedSeen = false;
    // 10 s without reading. (Probes back off; once they are more than 15 s apart the
    // peer counts as silent, so a much longer pause ends the connection.)
    for (int t = 0; t < 1000; ++t) {
        while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
            ++next;
        link.tick();
        closedSeen = closedSeen || link.a.tcp.sndWnd() == 0;
    }
    EXPECT_TRUE(closedSeen);
    size_t probes = 0;
    for (const Bytes& d : link.a.sent)
        probes += d.size() == PTCP_HEADER_SIZE && header(d).seq == link.a.tcp.sndNxt() - 1 ? 1 : 0;
    EXPECT_GT(probes, 2u);
    EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED); // b answers every probe
    // reading again: the next probe learns the open window
    for (int t = 0; t < 12000 && link.b.received.size() < fromA.size(); ++t) {
        while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
            ++next;
        link.tick();
        link.b.drain();
    }
    EXPECT_TRUE(sameStream(link.b.received, fromA));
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
