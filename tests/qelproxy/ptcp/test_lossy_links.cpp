// Links that lose much or go away for a while, over the in-memory link under the frozen
// clock (seeded: every run the same). What the link lets through arrives whole and in order;
// a peer that is really gone is given up within its bound; the sender never sits long
// without trying, and its time-out never reaches the give-up.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// A bulk transfer from a to b whose link goes down once b has read a fifth of it; or, with
// the reader paused, once b's window has been shut for 3 s (only probes are then unanswered),
// the reader coming back 5 s after the link.
void runOutage(const OutageCase& c, uint32_t seed, bool readerPaused = false)
{
    SCOPED_TRACE(std::string(c.name) + (readerPaused ? ", reader paused" : "") + ", seed " + std::to_string(seed));
    PtcpLink link(seed);
    useChannelAckDelay(link);
    if (readerPaused) {
        ASSERT_EQ(link.b.tcp.setOption(2, 64000), 0); // 64 packets of 1000 fill it exactly
    }
    ASSERT_TRUE(link.handshake());
    const Impairment delay{0, 0, 0, c.delayMinMs, c.delayMaxMs};
    link.setImpairment(0, delay);
    link.setImpairment(1, delay);
    bool down = false;
    link.dropIf = [&](int, const Bytes&) { return down; };

    const std::vector<Bytes> fromA
        = readerPaused ? std::vector<Bytes>(200, Bytes(1000, static_cast<uint8_t>(seed))) : mixedPackets(1500, seed);
    size_t next = 0;
    bool reading = !readerPaused;
    uint32_t highestRto = 0;
    uint64_t closedAt = 0;
    auto step = [&] {
        while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
            ++next;
        link.tick();
        if (reading)
            link.b.drain();
        highestRto = std::max(highestRto, link.a.tcp.rto());
        if (closedAt == 0 && link.a.closed != 0)
            closedAt = link.now();
    };
    uint64_t shutAt = 0;
    auto ready = [&] {
        if (!readerPaused)
            return link.b.received.size() >= 300;
        if (shutAt == 0 && link.a.tcp.sndWnd() == 0 && link.a.tcp.sndNxt() == link.a.tcp.sndUna())
            shutAt = link.now();
        return shutAt != 0 && link.now() >= shutAt + 3000;
    };
    const uint64_t start = link.now(); // the clock runs on from earlier tests
    while (!ready() && link.now() < start + 600000)
        step();
    ASSERT_TRUE(ready());
    ASSERT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
    down = true;
    const uint64_t wentDown = link.now();
    while (link.now() < wentDown + c.outageMs && link.a.closed == 0)
        step();
    down = false;
    const uint64_t cameBack = link.now();
    while (!reading && link.a.closed == 0 && link.now() < cameBack + 5000)
        step();
    reading = true;
    while (link.a.closed == 0 && link.b.received.size() < fromA.size() && link.now() < cameBack + 600000)
        step();

    EXPECT_FALSE(link.endless);
    EXPECT_LT(highestRto, kSilenceGiveUpMs);
    // Tries go on all through the outage (the first second still holds what left before it);
    // probes of a shut window at most a second apart.
    const uint64_t triesUntil = closedAt != 0 ? std::min(closedAt, cameBack) : cameBack;
    if (readerPaused) {
        EXPECT_LE(longestQuiet(link.a, wentDown + c.delayMaxMs, triesUntil), 1010u);
    } else {
        EXPECT_LE(longestQuiet(link.a, wentDown + 1000, triesUntil), kLongestTryGapMs);
    }
    if (c.survives) {
        EXPECT_TRUE(sameStream(link.b.received, fromA));
        EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
        EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
        EXPECT_EQ(link.a.closed, 0);
        EXPECT_EQ(link.b.closed, 0);
        return;
    }
    // given up after the same silence, whether data or probes went unanswered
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

namespace {

// Seeds of the long seeded runs; PTCP_LOSS_SEEDS asks for more (the figures stated for the
// give-up rates come from 100 and more).
uint32_t lossSeeds(uint32_t ci)
{
    const char* more = std::getenv("PTCP_LOSS_SEEDS");
    return more != nullptr && std::atoi(more) > 0 ? static_cast<uint32_t>(std::atoi(more)) : ci;
}

struct RequestRun {
    int done = 0; // requests answered
    uint64_t endedAt = 0; // the clock when a side closed, 0 = none
    uint32_t highestRto = 0;
};

// count requests one at a time from a over a link with the given loss and delay each way,
// each answered by b, or only acknowledged (b then owes a's tries every answer and sends
// nothing of its own); stops at the first that is not answered or at a close.
RequestRun runRequests(PtcpLink& link, int count, double loss, uint32_t delayMinMs, uint32_t delayMaxMs,
                       bool answered = true)
{
    RequestRun run;
    const Impairment imp{loss, 0, 0, delayMinMs, delayMaxMs};
    link.setImpairment(0, imp);
    link.setImpairment(1, imp);
    std::vector<Bytes> requests, answers;
    for (; run.done < count && link.a.closed == 0 && link.b.closed == 0; ++run.done) {
        requests.push_back(Bytes(40 + run.done % 200, static_cast<uint8_t>(run.done)));
        answers.push_back(Bytes(600 + run.done % 700, static_cast<uint8_t>(run.done * 3)));
        if (link.a.tcp.send(toPacket(requests.back())) <= 0)
            break;
        bool done = false, asked = false;
        for (int t = 0; t < 20000 && !done && link.a.closed == 0 && link.b.closed == 0; ++t) {
            link.tick();
            run.highestRto = std::max({run.highestRto, link.a.tcp.rto(), link.b.tcp.rto()});
            link.b.drain();
            if (answered && !asked && link.b.received.size() == requests.size())
                asked = link.b.tcp.send(toPacket(answers.back())) > 0;
            link.a.drain();
            done = answered ? link.a.received.size() == answers.size()
                            : link.b.received.size() == requests.size() && link.a.tcp.sndUna() == link.a.tcp.sndNxt();
        }
        if (!done)
            break;
    }
    if (!answered)
        answers.clear();
    if (link.a.closed != 0 || link.b.closed != 0) {
        run.endedAt = link.now();
    }
    // A session given up may have left its last request with the peer, the acknowledgement lost.
    const size_t reached = link.b.received.size();
    EXPECT_TRUE(reached == static_cast<size_t>(run.done)
                || (run.endedAt != 0 && reached == static_cast<size_t>(run.done) + 1 && reached <= requests.size()))
        << reached << " requests reached the peer, " << run.done << " finished";
    EXPECT_TRUE(sameStream(link.b.received,
                           std::vector<Bytes>(requests.begin(), requests.begin() + std::min(reached, requests.size()))));
    EXPECT_TRUE(
        sameStream(link.a.received, std::vector<Bytes>(answers.begin(), answers.begin() + (answered ? run.done : 0))));
    return run;
}

} // namespace

// The same outages while the reader has paused: a shut window outlasts what data in flight
// outlasts, and a peer gone for good is given up within the same bound.
TEST(PtcpLossyLink, OutageWhileTheReaderPausesSurvivesUntilTheSilenceGiveUp)
{
    const OutageCase cases[] = {
        {"20 ms, down 10 s", 10, 10, 10000, true},         {"20 ms, down 17 s", 10, 10, 17000, true},
        {"20 ms, down 25 s", 10, 10, 25000, true},         {"20 ms, down for good", 10, 10, 120000, false},
        {"400-1200 ms, down 10 s", 200, 600, 10000, true}, {"400-1200 ms, down 17 s", 200, 600, 17000, true},
        {"400-1200 ms, down 25 s", 200, 600, 25000, true}, {"400-1200 ms, down for good", 200, 600, 120000, false},
    };
    for (const OutageCase& c : cases) {
        for (uint32_t seed = 1; seed <= 2; ++seed)
            runOutage(c, seed, true);
    }
}

// 300 requests one at a time, as a port-proxy session asks a device, over a link that loses
// 20, 30 or 40 % each way with round trips of 400 to 1200 ms: every session gets all its
// answers. A session is lost only when every try within the 30 s silence goes unanswered;
// hardest when the peer only acknowledges, so that its own retries never break the silence.
TEST(PtcpLossyLink, RequestsOneAtATimeOnALossyLinkAllFinish)
{
    const int kRequests = 300;
    const uint32_t seeds = lossSeeds(10);
    for (bool answered : {true, false}) {
        for (double loss : {0.2, 0.3, 0.4}) {
            int lost = 0;
            for (uint32_t seed = 1; seed <= seeds; ++seed) {
                SCOPED_TRACE(std::string(answered ? "answered" : "acknowledged only") + ", loss " + std::to_string(loss)
                             + ", seed " + std::to_string(seed));
                PtcpLink link(seed);
                useChannelAckDelay(link);
                ASSERT_TRUE(link.handshake());
                const uint64_t start = link.now();
                const RequestRun run = runRequests(link, kRequests, loss, 200, 600, answered);
                if (run.done < kRequests) {
                    ++lost;
                    ADD_FAILURE() << "ended after " << run.done << " requests, " << (run.endedAt - start) / 1000
                                  << " s in";
                }
                EXPECT_LT(run.highestRto, kSilenceGiveUpMs);
            }
            std::printf("%s, loss %.0f %%: %d of %u sessions of %d requests given up\n",
                        answered ? "answered" : "acknowledged only", loss * 100, lost, seeds, kRequests);
        }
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
// after the same silence as a peer that leaves data unanswered, and keeps probing every
// second or so until then.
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
        EXPECT_GE(closedAt - link.a.lastHeard, kSilenceGiveUpMs);
        EXPECT_LE(closedAt - link.a.lastHeard, kSilenceGiveUpMs + 1000);
        EXPECT_LE(longestQuiet(link.a, goneAt, closedAt), 1010u);
    }
}

namespace {

struct SlowCase {
    const char* name;
    uint32_t oneWayMs;
    bool openedSlow; // else opened on a fast link that then slows (its first sample is ~0)
};

const SlowCase kSlowCases[] = {
    {"2.5 s, opened on it", 1250, true},
    {"2.5 s, slowed after the opening", 1250, false},
    {"4 s, opened on it", 2000, true},
    {"4 s, slowed after the opening", 2000, false},
};

void openSlow(PtcpLink& link, const SlowCase& c)
{
    useChannelAckDelay(link);
    const Impairment slow{0, 0, 0, c.oneWayMs, c.oneWayMs};
    if (c.openedSlow) {
        link.setImpairment(0, slow);
        link.setImpairment(1, slow);
    }
    ASSERT_TRUE(link.handshake(60000));
    link.setImpairment(0, slow);
    link.setImpairment(1, slow);
}

size_t dataSegments(const PtcpEnd& e)
{
    return static_cast<size_t>(
        std::count_if(e.sent.begin(), e.sent.end(), [](const Bytes& d) { return d.size() > PTCP_HEADER_SIZE; }));
}

// The smoothed round trip is within a fifth of the link's.
testing::AssertionResult followsTheLink(uint32_t srtt, uint32_t roundTripMs)
{
    if (5ull * srtt >= 4ull * roundTripMs && 5ull * srtt <= 6ull * roundTripMs)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "srtt " << srtt << " against a round trip of " << roundTripMs;
}

} // namespace

// Round trips above 2 s, with nothing lost: the time-out follows them, so a first copy is
// answered before it would be resent once the round trip is measured, and few packets go twice.
TEST(PtcpLossyLink, RequestsOverRoundTripsAboveTwoSecondsAreMeasuredAndNotResent)
{
    const int kRequests = 40;
    for (const SlowCase& c : kSlowCases) {
        SCOPED_TRACE(c.name);
        PtcpLink link(7);
        openSlow(link, c);
        const size_t before = dataSegments(link.a) + dataSegments(link.b);
        const RequestRun run = runRequests(link, kRequests, 0, c.oneWayMs, c.oneWayMs);
        EXPECT_EQ(run.done, kRequests);
        EXPECT_TRUE(followsTheLink(link.a.tcp.srtt(), 2 * c.oneWayMs));
        EXPECT_TRUE(followsTheLink(link.b.tcp.srtt(), 2 * c.oneWayMs));
        // a request and an answer each, at most a fifth more
        const size_t sent = dataSegments(link.a) + dataSegments(link.b) - before;
        EXPECT_LE(sent * 5, 2u * kRequests * 6) << sent << " data segments";
    }
}

// A bulk transfer at such round trips: the window the receiver offers is the limit, the
// sender is not held to four segments after every wait for an answer, and little goes twice.
TEST(PtcpLossyLink, BulkOverRoundTripsAboveTwoSecondsKeepsTheWindow)
{
    const std::vector<Bytes> fromA = mixedPackets(2800, 3); // about 2 MiB
    size_t bytes = 0;
    for (const Bytes& p : fromA)
        bytes += p.size();
    for (const SlowCase& c : kSlowCases) {
        SCOPED_TRACE(c.name);
        PtcpLink link(7);
        openSlow(link, c);
        const size_t before = dataSegments(link.a);
        // Timed from the first quarter's arrival to the end: past the slow start.
        size_t next = 0;
        uint64_t quarterAt = 0, quarterBytes = 0, got = 0;
        for (int t = 0; t < 400000 && link.b.received.size() < fromA.size() && link.a.closed == 0; ++t) {
            while (next < fromA.size() && link.a.tcp.send(toPacket(fromA[next])) > 0)
                ++next;
            link.tick();
            const size_t had = link.b.received.size();
            link.b.drain();
            for (size_t i = had; i < link.b.received.size(); ++i)
                got += link.b.received[i].size();
            if (quarterAt == 0 && 4 * got >= bytes) {
                quarterAt = link.now();
                quarterBytes = got;
            }
        }
        ASSERT_TRUE(sameStream(link.b.received, fromA));
        const double seconds = static_cast<double>(link.now() - quarterAt) / 1000;
        // what the receiver's window lets through per round trip
        const double windowRate = static_cast<double>(link.b.tcp.rbufLen()) / (2.0 * c.oneWayMs / 1000);
        const double rate = static_cast<double>(bytes - quarterBytes) / seconds;
        std::printf("%s: %.0f bytes/s, %.2f of the window's; %zu data segments for %zu\n", c.name, rate,
                    rate / windowRate, dataSegments(link.a) - before, fromA.size());
        EXPECT_GE(rate, 0.75 * windowRate);
        EXPECT_LE((dataSegments(link.a) - before) * 5, fromA.size() * 6);
        EXPECT_TRUE(followsTheLink(link.a.tcp.srtt(), 2 * c.oneWayMs));
        EXPECT_EQ(link.a.closed, 0);
    }
}

namespace {

// Moves the frozen clock on to where its low 32 bits read 0: the opening's segments are then
// written at 0, as in a process that opens just after the library loads.
void openAtClockZero(PtcpLink& link)
{
    const uint64_t wrap = 1ull << 32;
    Vantor::Infra::advanceClockMs(wrap - link.now() % wrap);
}

// A young connection: the link is cut 300 ms after the opening, before its first request
// leaves, so the request waits out the outage.
struct YoungCase {
    const char* name;
    bool retriedOpening; // the listener hears nothing for the first 3.5 s (a NAT drops the first tries)
    uint64_t outageMs;   // 0: the link never comes back
};

// Tries come at most this far apart at an 800 ms round trip: max(1 s, 1.5 round trips).
constexpr uint64_t kTryGapAt800Ms = 1200;

void runYoung(const YoungCase& c)
{
    SCOPED_TRACE(c.name);
    const uint32_t oneWayMs = 400;
    PtcpLink link(1);
    useChannelAckDelay(link);
    openAtClockZero(link);
    const uint64_t opened = link.now();
    bool down = false;
    link.dropIf = [&](int from, const Bytes&) {
        return down || (c.retriedOpening && from == 0 && link.now() < opened + 3500);
    };
    const Impairment delay{0, 0, 0, oneWayMs, oneWayMs};
    link.setImpairment(0, delay);
    link.setImpairment(1, delay);
    ASSERT_TRUE(link.handshake(10000)); // the channel's connect limit
    link.run(300);
    down = true;
    const uint64_t cutAt = link.now();
    const Bytes request(100, 0x51), answer(700, 0xA5);
    ASSERT_GT(link.a.tcp.send(toPacket(request)), 0);
    uint64_t closedAt = 0, answeredAt = 0;
    bool asked = false;
    auto step = [&] {
        link.tick();
        link.b.drain();
        if (!asked && link.b.received.size() == 1)
            asked = link.b.tcp.send(toPacket(answer)) > 0;
        link.a.drain();
        if (answeredAt == 0 && link.a.received.size() == 1)
            answeredAt = link.now();
        if (closedAt == 0 && link.a.closed != 0)
            closedAt = link.now();
    };
    const uint64_t outage = c.outageMs != 0 ? c.outageMs : 120000;
    while (link.now() < cutAt + outage && closedAt == 0)
        step();
    if (c.outageMs != 0)
        down = false;
    const uint64_t cameBack = link.now();
    while (answeredAt == 0 && closedAt == 0 && link.now() < cameBack + 60000)
        step();

    EXPECT_FALSE(link.endless);
    // the first wait is the time-out the opening left; later tries keep coming
    EXPECT_LE(longestQuiet(link.a, cutAt, closedAt != 0 ? std::min(closedAt, cameBack) : cameBack),
              kLongestTryGapMs);
    if (c.outageMs != 0) {
        ASSERT_NE(answeredAt, 0u) << "given up " << (closedAt - cutAt) << " ms after the cut";
        EXPECT_LE(answeredAt - cameBack, kTryGapAt800Ms + 2 * oneWayMs + 100);
        EXPECT_EQ(link.a.closed, 0);
        EXPECT_EQ(link.b.closed, 0);
        EXPECT_TRUE(sameStream(link.b.received, {request}));
        return;
    }
    // a dead peer, before any answer gave a sample: the same silence gives it up
    ASSERT_NE(closedAt, 0u);
    EXPECT_EQ(link.a.closeReason, PTCP_ECONNABORTED);
    EXPECT_GE(closedAt - link.a.lastHeard, kSilenceGiveUpMs);
    EXPECT_LE(closedAt - link.a.lastHeard, kSilenceGiveUpMs + 1000);
}

} // namespace

// An 800 ms round trip, cut right after the opening with the first request on its way: the
// request's tries come as often as on an older connection, whether or not the opening gave a
// round-trip sample (a resent opening gives none), so a link back within the silence
// keeps the connection and the answer comes within a try and a round trip of its return.
TEST(PtcpLossyLink, OutageBeforeTheFirstAnswerSurvivesUntilTheSilenceGiveUp)
{
    const YoungCase cases[] = {
        {"normal opening, down 23 s", false, 23000},
        {"normal opening, down 27 s", false, 27000},
        {"retried opening, down 23 s", true, 23000},
        {"retried opening, down 27 s", true, 27000},
        {"retried opening, peer gone", true, 0},
        {"normal opening, peer gone", false, 0},
    };
    for (const YoungCase& c : cases)
        runYoung(c);
}

// 40 % loss each way from the first datagram, so many openings are resent and give no sample:
// 300 requests one at a time to a peer that only acknowledges. Fewer than 1 session in 100 is
// given up.
TEST(PtcpLossyLink, RequestsOnALinkLossyFromTheOpeningAllFinish)
{
    const int kRequests = 300;
    const uint32_t seeds = lossSeeds(100);
    int lost = 0, unsampled = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        PtcpLink link(seed);
        useChannelAckDelay(link);
        const Impairment lossy{0.4, 0, 0, 200, 600};
        link.setImpairment(0, lossy);
        link.setImpairment(1, lossy);
        ASSERT_TRUE(link.handshake(10000));
        unsampled += link.a.tcp.srtt() == 0 ? 1 : 0;
        const RequestRun run = runRequests(link, kRequests, 0.4, 200, 600, false);
        if (run.done < kRequests) {
            ++lost;
            std::printf("seed %u: given up after %d requests\n", seed, run.done);
        }
        EXPECT_LT(run.highestRto, kSilenceGiveUpMs);
    }
    std::printf("40 %% loss from the opening: %d of %u sessions of %d requests given up; %d openings gave no "
                "sample\n",
                lost, seeds, kRequests, unsampled);
    EXPECT_LT(lost * 100u, seeds);
    EXPECT_GT(unsampled, 0); // the case this is about was met
}

namespace {

// Sends one packet from one end and has the other answer it; true once the answer is read.
bool askOnce(PtcpLink& link, PtcpEnd& from, PtcpEnd& to, uint64_t limitMs)
{
    const size_t had = from.received.size(), got = to.received.size();
    if (from.tcp.send(toPacket(Bytes(60, 0x3C))) <= 0)
        return false;
    bool asked = false;
    for (uint64_t t = 0; t < limitMs && from.received.size() == had; t += 10) {
        link.tick();
        to.drain();
        if (!asked && to.received.size() > got)
            asked = to.tcp.send(toPacket(Bytes(300, 0xC3))) > 0;
        from.drain();
    }
    return from.received.size() > had;
}

} // namespace

// The opening measures the round trip when its connect went once (20 and 800 ms), also when it
// was written as the clock read 0. At 4 s the connect goes again after 3 s and then every
// 100 ms until answered, so the opening gives no sample; the peer's answers to those late
// copies come as duplicates and have the first request resent, whose answer then echoes an
// older copy and stretches the next first wait: the second request is measured. The
// listener's sample holds the opener's delayed acknowledgement (10 ms).
TEST(PtcpLossyLink, RoundTripAfterTheOpeningFollowsTheLink)
{
    const struct {
        uint32_t oneWayMs;
        bool sampledByTheOpening;
    } cases[] = {{10, true}, {400, true}, {2000, false}};
    for (const auto& c : cases) {
        for (bool atZero : {false, true}) {
            SCOPED_TRACE(std::to_string(2 * c.oneWayMs) + " ms" + (atZero ? ", opened at clock 0" : ""));
            PtcpLink link(3);
            useChannelAckDelay(link);
            if (atZero)
                openAtClockZero(link);
            const Impairment delay{0, 0, 0, c.oneWayMs, c.oneWayMs};
            link.setImpairment(0, delay);
            link.setImpairment(1, delay);
            ASSERT_TRUE(link.handshake(10000));
            const uint32_t trip = 2 * c.oneWayMs;
            if (c.sampledByTheOpening) {
                EXPECT_TRUE(followsTheLink(link.a.tcp.srtt(), trip));
                EXPECT_TRUE(followsTheLink(link.b.tcp.srtt(), trip + 10));
            }
            for (int ask = c.sampledByTheOpening ? 1 : 2; ask > 0; --ask) {
                ASSERT_TRUE(askOnce(link, link.a, link.b, 30000));
                ASSERT_TRUE(askOnce(link, link.b, link.a, 30000));
            }
            EXPECT_TRUE(followsTheLink(link.a.tcp.srtt(), trip));
            EXPECT_TRUE(followsTheLink(link.b.tcp.srtt(), trip + 10));
        }
    }
}
