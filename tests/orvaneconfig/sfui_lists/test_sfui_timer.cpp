/*
 * Tests of CSFTimer run through the Qt event loop. Each test arms one or more timers with a
 * callback that appends the timer id and user pointer to the shared g_firings vector. It then
 * pumps events with RunEventsFor or RunEventsUntil and checks what was recorded. Firings are only
 * observed after events have been pumped, and SetUp empties g_firings before every test so records
 * never carry over from one test to the next.
 */
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "SFListTestKit.h"
#include "timer/SFTimer.h"

namespace {

// One callback call, as Record saw it.
struct Firing {
    int id;
    void* user;
};

// Written by Record and read by the tests. Emptied in SetUp and again whenever a test needs a
// fresh count.
std::vector<Firing> g_firings;

// Has the (id, user) shape that SetTimer takes, so any timer can report into g_firings.
void Record(int id, void* user)
{
    g_firings.push_back({id, user});
}

// Pumps events for a fixed time, so tests can prove that nothing fires. Each processEvents call is
// capped at 5 ms, so the elapsed time is checked often and the window overshoots by only a few
// milliseconds.
void RunEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits for firings that must come; a loaded machine may hold the loop up for a while,
// so the limit is generous and only a fault reaches it.
bool RunEventsUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a condition that already holds returns true
    // without pumping.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Linear scan, so Saw is true as soon as any record carries the id.
bool Saw(int id)
{
    for (const Firing& f : g_firings) {
        if (f.id == id)
            return true;
    }
    return false;
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SFListTestApp();
        g_firings.clear();
    }
};

TEST_F(TimerTest, RepeatsWithItsIdAndUserUntilKilled)
{
    auto timer = std::make_shared<CSFTimer>();
    int user = 0;
    const int id = timer->SetTimer(20, Record, &user);
    // An id of 0 would mean the timer did not start.
    ASSERT_NE(id, 0);
    // Two firings are needed to show that the timer repeats rather than firing once.
    ASSERT_TRUE(RunEventsUntil([] { return g_firings.size() >= 2; }));
    for (const Firing& f : g_firings) {
        EXPECT_EQ(f.id, id);
        EXPECT_EQ(f.user, &user);
    }
    timer->KillTimer();
    g_firings.clear();
    // 80 ms is four 20 ms intervals, with no firing allowed after the kill.
    RunEventsFor(80);
    EXPECT_TRUE(g_firings.empty());
}

// The period itself: over a fixed window the firing count stays near window / interval
// (a loaded machine may delay or drop firings, never add them; coarse timers move by at
// most 5 %), and the first firing does not come before the interval.
TEST_F(TimerTest, FiresAtItsIntervalAndNotBefore)
{
    struct Case {
        int interval;
        int window;
    };
    // With 20 ms over 300 ms, expected is 15, so 5 to 16 firings pass and the first may come at 19
    // ms. With 50 ms, expected is 6, so 2 to 7 pass and the first may come at 47 ms (integer
    // division).
    for (const Case c : {Case{20, 300}, Case{50, 300}}) {
        struct Times {
            QElapsedTimer clock;
            std::vector<qint64> at;
        } times;
        CSFTimer timer;
        // The clock starts before SetTimer, so each stamp is measured from arming.
        times.clock.start();
        // Has no captures, so its state reaches it only through the user pointer.
        const auto stamp = [](int, void* user) {
            auto* t = static_cast<Times*>(user);
            t->at.push_back(t->clock.elapsed());
        };
        ASSERT_NE(timer.SetTimer(c.interval, stamp, &times), 0);
        RunEventsFor(c.window);
        // Killed before the checks, so the vector no longer grows while it is read.
        timer.KillTimer();
        const std::vector<qint64>& at = times.at;
        const int expected = c.window / c.interval;
        SCOPED_TRACE(testing::Message() << c.interval << " ms over " << c.window << " ms: " << at.size() << " firings");
        ASSERT_FALSE(at.empty());
        EXPECT_GE(at.front(), c.interval * 95 / 100) << "first firing early";
        EXPECT_LE(static_cast<int>(at.size()), expected + 1) << "fires faster than its interval";
        EXPECT_GE(static_cast<int>(at.size()), expected / 3) << "fires far slower than its interval";
    }
}

TEST_F(TimerTest, KillOnIdleTimerDoesNothingAndLaterStartWorks)
{
    CSFTimer timer;
    timer.KillTimer();
    timer.KillTimer();
    // Two kills on a timer that was never armed must leave it able to start.
    EXPECT_NE(timer.SetTimer(10, Record, nullptr), 0);
    EXPECT_TRUE(RunEventsUntil([] { return !g_firings.empty(); }));
}

TEST_F(TimerTest, SecondStartRunsBothWithNewestCallbackAndKillStopsOnlySecond)
{
    CSFTimer timer;
    int first = 1, second = 2;
    // Any call of this callback fails the test, which proves the second SetTimer replaced it.
    const int id1 = timer.SetTimer(15, [](int, void*) { FAIL() << "replaced callback ran"; }, &first);
    const int id2 = timer.SetTimer(15, Record, &second);
    ASSERT_NE(id1, id2);
    // Both ids must show up, yet every record must carry the second user pointer.
    EXPECT_TRUE(RunEventsUntil([&] { return Saw(id1) && Saw(id2); }));
    for (const Firing& f : g_firings)
        EXPECT_EQ(f.user, &second);

    timer.KillTimer();
    g_firings.clear();
    // After KillTimer, firings keep coming and must all carry id1, so the kill stopped only the
    // newest timer.
    ASSERT_TRUE(RunEventsUntil([&] { return g_firings.size() >= 2; }));
    RunEventsFor(50); // room for a firing of the killed timer to show
    for (const Firing& f : g_firings)
        EXPECT_EQ(f.id, id1);
}

TEST_F(TimerTest, OneCallbackTellsTwoTimersApart)
{
    CSFTimer a, b;
    // Each timer passes its own address as user, so a firing can be matched to its timer by id and
    // pointer together.
    const int idA = a.SetTimer(15, Record, &a);
    const int idB = b.SetTimer(15, Record, &b);
    EXPECT_TRUE(RunEventsUntil([&] { return Saw(idA) && Saw(idB); }));
    bool sawA = false, sawB = false;
    for (const Firing& f : g_firings) {
        if (f.id == idA) {
            EXPECT_EQ(f.user, &a);
            sawA = true;
        } else {
            EXPECT_EQ(f.id, idB);
            EXPECT_EQ(f.user, &b);
            sawB = true;
        }
    }
    EXPECT_TRUE(sawA && sawB);
}

TEST_F(TimerTest, DestroyingStopsTheTimer)
{
    auto timer = std::make_unique<CSFTimer>();
    timer->SetTimer(10, Record, nullptr);
    timer.reset();
    // Six 10 ms intervals pass with no firing after destruction.
    RunEventsFor(60);
    EXPECT_TRUE(g_firings.empty());
}

} // namespace
