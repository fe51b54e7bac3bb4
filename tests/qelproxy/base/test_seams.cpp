#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

using namespace Vantor::Infra;

namespace {
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
} // namespace

TEST(ClockSeamTest, FrozenClockMovesOnlyByHand)
{
    CFrozenClock frozen;
    ASSERT_TRUE(isClockFrozen());
    const uint64_t us = getElapsedUs();
    const uint64_t ms = getElapsedMs();
    const int64_t cal = getCalendarSeconds();
    sleepMs(30);
    EXPECT_EQ(getElapsedUs(), us);
    EXPECT_EQ(getElapsedMs(), ms);
    EXPECT_EQ(getCalendarSeconds(), cal);

    advanceClockMs(1500);
    EXPECT_EQ(getElapsedUs(), us + 1500000u);
    EXPECT_EQ(getElapsedMs(), (us + 1500000u) / 1000u);
    advanceClockUs(3500000);
    EXPECT_EQ(getElapsedUs(), us + 5000000u);
    EXPECT_EQ(getCalendarSeconds(), cal + 5);
}

TEST(ClockSeamTest, ThawRunsOnFromTheFrozenReading)
{
    uint64_t frozenAt = 0;
    std::chrono::steady_clock::time_point thawing;
    {
        CFrozenClock frozen;
        advanceClockMs(10000);
        frozenAt = getElapsedUs();
        sleepMs(20);
        thawing = std::chrono::steady_clock::now();
    }
    EXPECT_FALSE(isClockFrozen());
    const uint64_t after = getElapsedUs();
    const auto sinceThaw = std::chrono::steady_clock::now() - thawing;
    EXPECT_GE(after, frozenAt);
    // The 20 ms spent frozen are not made up: the clock goes on from where it stood, and
    // has run since by no more than real time (however late a loaded machine read it).
    EXPECT_LE(after - frozenAt,
              static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(sinceThaw).count() + 10));
    sleepMs(5);
    EXPECT_GT(getElapsedUs(), after);
}

TEST(ClockSeamTest, OffsetOnTheRunningClock)
{
    CRestoredClock restored;
    const uint64_t ms = getElapsedMs();
    const int64_t cal = getCalendarSeconds();
    advanceClockMs(7000);
    EXPECT_GE(getElapsedMs(), ms + 7000u);
    EXPECT_LT(getElapsedMs(), ms + 7000u + 2000u);
    const int64_t cal2 = getCalendarSeconds();
    EXPECT_GE(cal2, cal + 7);
    EXPECT_LE(cal2, cal + 9);
}

// Tests of one process run one after another: the steps one took must not stay in the dates
// the next signs (the elapsed clock keeps them, as it never runs backwards).
TEST(ClockSeamTest, ScopesLeaveTheCalendarWhereTheyFoundIt)
{
    const auto fromWall = [] { return getCalendarSeconds() - static_cast<int64_t>(::time(nullptr)); };
    const int64_t found = fromWall();
    const uint64_t ms = getElapsedMs();
    {
        CFrozenClock frozen;
        advanceClockMs(53000);
        {
            CFrozenClock inner;
            advanceClockMs(2000);
        }
        EXPECT_TRUE(isClockFrozen());
        EXPECT_NEAR(fromWall(), found + 55, 1) << "an inner scope keeps the outer one's steps";
    }
    EXPECT_NEAR(fromWall(), found, 1);
    EXPECT_GE(getElapsedMs(), ms + 55000u);
    {
        CRestoredClock restored;
        advanceClockMs(7000);
        EXPECT_NEAR(fromWall(), found + 7, 1);
        CFrozenClock frozen;
        advanceClockMs(4000);
    }
    EXPECT_NEAR(fromWall(), found, 1);
    EXPECT_GE(getElapsedMs(), ms + 66000u);
}

TEST(ClockSeamTest, ReadersNeverSeeTheClockRunBackwards)
{
    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            uint64_t lastUs = 0, lastMs = 0;
            while (!stop.load()) {
                const uint64_t us = getElapsedUs();
                const uint64_t ms = getElapsedMs();
                if (us < lastUs || ms < lastMs)
                    backwards.fetch_add(1);
                lastUs = us;
                lastMs = ms;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        freezeClock();
        if (i % 3 == 0)
            advanceClockUs(50);
        thawClock();
        if (i % 5 == 0)
            advanceClockUs(10);
    }
    stop.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(backwards.load(), 0);
}

// Threads of the library read the clock all the time; a test that freezes it, reads it and
// moves it by a limit must see exactly that step, or a check of "just past the limit" fails.
TEST(ClockSeamTest, AStepByHandIsExactWhileOtherThreadsRead)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                getElapsedUs();
                getElapsedMs();
            }
        });
    }
    int inexactUs = 0, inexactMs = 0;
    for (int i = 0; i < 3000; ++i) {
        {
            CFrozenClock frozen;
            const uint64_t us = getElapsedUs();
            const uint64_t ms = getElapsedMs();
            advanceClockMs(5);
            inexactUs += getElapsedUs() != us + 5000u;
            inexactMs += getElapsedMs() != ms + 5u;
        }
        // Let the running clock cross a millisecond between freezes.
        if (i % 16 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(inexactUs, 0);
    EXPECT_EQ(inexactMs, 0);
}

TEST(LogSeamTest, ObserverSeesLinesThePrintersHide)
{
    CLogCapture capture;
    const std::string out = qeltest::captureStdout([] {
        QEL_LOG_INFO("info %d\n", 3);
        QEL_LOG_TRACE("trace line");
        QEL_LOG_DEBUG("debug\n");
        QEL_LOG_ERROR("bad %s\n", "thing");
    });
    // The product prints only the error line, as before.
    EXPECT_EQ(out.find("info 3"), std::string::npos);
    EXPECT_NE(out.find("bad thing"), std::string::npos);

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, LOG_INFO);
    EXPECT_EQ(lines[0].text, "info 3\n");
    EXPECT_EQ(lines[0].file, "test_seams.cpp");
    EXPECT_EQ(lines[0].func, "operator()"); // logged from the lambda
    EXPECT_GT(lines[0].line, 0);
    EXPECT_EQ(lines[1].text, "trace line");
    EXPECT_TRUE(capture.has("debug\n", LOG_DEBUG));
    EXPECT_FALSE(capture.has("debug\n", LOG_INFO));
    EXPECT_EQ(capture.countContaining("thing"), 1);
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LogSeamTest, ThresholdStillFiltersAndRemovalEndsObservation)
{
    {
        CLogCapture capture;
        setLogLevel(2);
        QEL_LOG_INFO("hidden\n");
        QEL_LOG_WARN("kept\n");
        setLogLevel(5);
        EXPECT_FALSE(capture.has("hidden\n"));
        EXPECT_TRUE(capture.has("kept\n", LOG_WARN));
    }
    CLogCapture later;
    qeltest::captureStdout([] { QEL_LOG_ERROR("late\n"); });
    EXPECT_EQ(later.count("late\n"), 1);
    EXPECT_EQ(later.count("kept\n"), 0);
}

TEST(LogSeamTest, ObserversFromManyThreads)
{
    CLogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                QEL_LOG_TRACE("t%d %d\n", t, i);
        });
    }
    // Observers come and go while lines are logged.
    for (int i = 0; i < 50; ++i) {
        CLogCapture shortLived;
        (void)shortLived.lines();
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(capture.countContaining("t"), 400);
}
