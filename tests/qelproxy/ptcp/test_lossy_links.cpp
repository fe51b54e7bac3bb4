// Links that lose much or go away for a while, over the in-memory link under the frozen
// clock (seeded: every run the same). What the link lets through arrives whole and in order;
// a peer that is really gone is given up within its bound; the sender never sits long
// without trying, and its time-out never reaches the give-up.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ptcptest;
using namespace Vantor::Qel;

namespace {

// A silent peer with data outstanding is given up after this.
constexpr uint64_t kSilenceGiveUpMs = 30000;
// "A few seconds": the longest a sender with something unanswered may go without a try.
constexpr uint64_t kLongestTryGapMs = 3500;

// The longest stretch in [from, to] in which side e wrote nothing.
uint64_t longestQuiet(const PtcpEnd& e, uint64_t from, uint64_t to)
{
    uint64_t last = from, longest = 0;
    for (uint64_t at : e.sentAt) {
        if (at < from)
            continue;
        if (at > to)
            break;
        longest = std::max(longest, at - last);
        last = at;
    }
    return std::max(longest, to - last);
}

void useChannelAckDelay(PtcpLink& link)
{
    ASSERT_EQ(link.a.tcp.setOption(1, 10), 0);
    ASSERT_EQ(link.b.tcp.setOption(1, 10), 0);
}

struct OutageCase {
    const char* name;
    uint32_t delayMinMs, delayMaxMs; // one way
    uint64_t outageMs;               // every datagram either way is lost this long
    bool survives;
};

// A bulk transfer from a to b whose link goes down once b has read a fifth of it.
void runOutage(const OutageCase& c, uint32_t seed)
{
    SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
    PtcpLink link(seed);
    useChannelAckDelay(link);
    ASSERT_TRUE(link.handshake());
    const Impairment delay{0, 0, 0, c.delayMinMs, c.delayMaxMs};
    link.setImpairment(0, delay);
    link.setImpairment(1, delay);
    bool down = false;
    link.dropIf = [&](int, const Bytes&) { return down; };

    const std::vector<Bytes> fromA = mixedPackets(1500, seed);
    size_t next = 0;
    uint32_t highestRto = 0;
    uint64_t closedAt = 0;
    auto step = [&] {
        while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
            ++next;
        link.tick();
        link.b.drain();
        highestRto = std::max(highestRto, link.a.tcp.rto());
        if (closedAt == 0 && link.a.closed != 0)
            closedAt = link.now();
    };
    while (link.b.received.size() < 300 && link.now() < 600000)
        step();
    ASSERT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
    down = true;
    const uint64_t wentDown = link.now();
    while (link.now() < wentDown + c.outageMs && link.a.closed == 0)
        step();
    down = false;
    const uint64_t cameBack = link.now();
    while (link.a.closed == 0 && link.b.received.size() < fromA.size() && link.now() < cameBack + 600000)
        step();

    EXPECT_FALSE(link.endless);
    EXPECT_LT(highestRto, kSilenceGiveUpMs);
    // Tries go on all through the outage (the first second still holds what left before it).
    const uint64_t triesUntil = closedAt != 0 ? std::min(closedAt, cameBack) : cameBack;
    EXPECT_LE(longestQuiet(link.a, wentDown + 1000, triesUntil), kLongestTryGapMs);
    if (c.survives) {
        EXPECT_TRUE(sameStream(link.b.received, fromA));
        EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
        EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
        EXPECT_EQ(link.a.closed, 0);
        EXPECT_EQ(link.b.closed, 0);
        return;
    }
    ASSERT_NE(closedAt, 0u);
    EXPECT_EQ(link.a.closeReason, PTCP_ECONNABORTED);
    EXPECT_GE(closedAt - link.a.lastHeard, kSilenceGiveUpMs);
    EXPECT_LE(closedAt - link.a.lastHeard, kSilenceGiveUpMs + 1000);
    // what did arrive is the stream's beginning, in order
    ASSERT_LT(link.b.received.size(), fromA.size());
    EXPECT_TRUE(sameStream(link.b.received,
                           std::vector<Bytes>(fromA.begin(), fromA.begin() + link.b.received.size())));
}

} // namespace

TEST(PtcpLossyLink, OutageMidTransferSurvivesUntilTheSilenceGiveUp)
{
    const OutageCase cases[] = {
        {"20 ms, down 10 s", 10, 10, 10000, true},
        {"20 ms, down 17 s", 10, 10, 17000, true},
        {"20 ms, down 25 s", 10, 10, 25000, true},
        {"20 ms, down 35 s", 10, 10, 35000, false},
        {"400-1200 ms, down 10 s", 200, 600, 10000, true},
        {"400-1200 ms, down 17 s", 200, 600, 17000, true},
        {"400-1200 ms, down 25 s", 200, 600, 25000, true},
        {"400-1200 ms, down 35 s", 200, 600, 35000, false},
    };
    for (const OutageCase& c : cases) {
        for (uint32_t seed = 1; seed <= 2; ++seed)
            runOutage(c, seed);
    }
}

// One request at a time, as a port-proxy session asks a device, over a link that loses 40 %
// each way with round trips of 400 to 1200 ms: every request gets its answer.
TEST(PtcpLossyLink, RequestsOneAtATimeAtFortyPercentLossAllFinish)
{
    const int kRequests = 300;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        PtcpLink link(seed);
        useChannelAckDelay(link);
        ASSERT_TRUE(link.handshake());
        const Impairment lossy{0.4, 0, 0, 200, 600};
        link.setImpairment(0, lossy);
        link.setImpairment(1, lossy);
        std::vector<Bytes> requests, answers;
        uint32_t highestRto = 0;
        int done = 0;
        for (; done < kRequests && link.a.closed == 0 && link.b.closed == 0; ++done) {
            requests.push_back(Bytes(40 + done % 200, static_cast<uint8_t>(done)));
            answers.push_back(Bytes(600 + done % 700, static_cast<uint8_t>(done * 3)));
            if (link.a.tcp.send(toPacket(requests.back())) <= 0)
                break;
            bool answered = false, asked = false;
            for (int t = 0; t < 20000 && !answered && link.a.closed == 0 && link.b.closed == 0; ++t) {
                link.tick();
                highestRto = std::max({highestRto, link.a.tcp.rto(), link.b.tcp.rto()});
                link.b.drain();
                if (!asked && link.b.received.size() == requests.size()) {
                    asked = link.b.tcp.send(toPacket(answers.back())) > 0;
                }
                link.a.drain();
                answered = link.a.received.size() == answers.size();
            }
            if (!answered)
                break;
        }
        EXPECT_EQ(done, kRequests);
        EXPECT_TRUE(sameStream(link.b.received, requests));
        EXPECT_TRUE(sameStream(link.a.received, answers));
        EXPECT_EQ(link.a.closed, 0);
        EXPECT_EQ(link.b.closed, 0);
        EXPECT_LT(highestRto, kSilenceGiveUpMs);
    }
}

// A reader that pauses 60 s behind a lossy link: its window shuts, the sender probes, and a
// lost probe or answer, even several in a row, never ends the connection.
TEST(PtcpLossyLink, ReaderPausedSixtySecondsBehindALossyLinkKeepsItsConnection)
{
    for (double loss : {0.2, 0.3}) {
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE("loss " + std::to_string(loss) + ", seed " + std::to_string(seed));
            PtcpLink link(seed);
            useChannelAckDelay(link);
            ASSERT_EQ(link.b.tcp.setOption(2, 64000), 0); // 64 packets of 1000 fill it exactly
            ASSERT_TRUE(link.handshake());
            const Impairment lossy{loss, 0, 0, 10, 10};
            link.setImpairment(0, lossy);
            link.setImpairment(1, lossy);
            const std::vector<Bytes> fromA(200, Bytes(1000, static_cast<uint8_t>(seed)));
            size_t next = 0;
            auto send = [&] {
                while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
                    ++next;
            };
            bool shut = false;
            for (uint64_t t = 0; t < 60000; t += 10) {
                send();
                link.tick();
                shut = shut || link.a.tcp.sndWnd() == 0;
            }
            EXPECT_TRUE(shut);
            EXPECT_EQ(link.b.received.size(), 0u);
            EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
            for (int t = 0; t < 30000 && link.b.received.size() < fromA.size() && link.a.closed == 0; ++t) {
                send();
                link.tick();
                link.b.drain();
            }
            EXPECT_TRUE(sameStream(link.b.received, fromA));
            EXPECT_EQ(link.a.closed, 0);
            EXPECT_EQ(link.b.closed, 0);
        }
    }
}

// The peer of a shut window goes away for good behind a lossy link: the sender gives it up
// once enough probes in a row went unanswered, 15 s after the first of them, and keeps
// probing every second or so until then.
TEST(PtcpLossyLink, PeerThatStopsAnsweringProbesIsGivenUp)
{
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        PtcpLink link(seed);
        useChannelAckDelay(link);
        ASSERT_EQ(link.b.tcp.setOption(2, 64000), 0);
        ASSERT_TRUE(link.handshake());
        const Impairment lossy{0.2, 0, 0, 10, 10};
        link.setImpairment(0, lossy);
        link.setImpairment(1, lossy);
        bool gone = false;
        link.dropIf = [&](int, const Bytes&) { return gone; };
        const std::vector<Bytes> fromA(200, Bytes(1000, 0x5A));
        size_t next = 0;
        uint64_t closedAt = 0, goneAt = 0;
        for (uint64_t t = 0; t < 120000 && closedAt == 0; t += 10) {
            while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
                ++next;
            link.tick();
            if (!gone && t >= 20000) {
                gone = true;
                goneAt = link.now();
            }
            if (link.a.closed != 0)
                closedAt = link.now();
        }
        ASSERT_NE(closedAt, 0u);
        EXPECT_EQ(link.a.tcp.sndWnd(), 0u);
        EXPECT_EQ(link.a.closeReason, PTCP_ECONNABORTED);
        EXPECT_GE(closedAt - link.a.lastHeard, 15000u);
        EXPECT_LE(closedAt - link.a.lastHeard, 17000u);
        EXPECT_LE(longestQuiet(link.a, goneAt, closedAt), 1010u);
    }
}
