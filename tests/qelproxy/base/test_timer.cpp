#include "Infra3/Mutex.h"
#include "Infra3/Time.h"
#include "Infra3/Timer.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Vantor::Infra;
using qeltest::waitFor;

namespace {
// Counts calls and how many run at once; a call may be held until released.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> lastArg{-1};
    std::atomic<bool> hold{false};
    std::atomic<bool> finished{false};
    std::atomic<int> callerTid{0};

    void on(int arg)
    {
        int n = ++inside;
        int m = maxInside.load();
        while (n > m && !maxInside.compare_exchange_weak(m, n)) {
        }
        lastArg = arg;
        callerTid = getCurrentThreadId();
        ++calls;
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
        --inside;
    }
    CTimer::Callback cb() { return CTimer::Callback(&Probe::on, this); }
};
} // namespace

TEST(CTimerTest, DelayZeroFiresAtOnceOnAPooledThread)
{
    Probe p;
    CTimer t("now");
    EXPECT_TRUE(t.Start(p.cb(), 0, 0, 42));
    ASSERT_TRUE(waitFor([&] { return p.calls.load() == 1; }, 5000));
    EXPECT_EQ(p.lastArg.load(), 42);
    EXPECT_NE(p.callerTid.load(), getCurrentThreadId());
    EXPECT_FALSE(t.isStarted()); // one-shot
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.calls.load(), 1);
}

TEST(CTimerTest, OneShotWithDelayFiresOnceAfterIt)
{
    Probe p;
    CTimer t("later");
    const uint64_t start = getElapsedMs();
    EXPECT_TRUE(t.Start(p.cb(), 60, 0, 1));
    EXPECT_TRUE(t.isStarted());
    ASSERT_TRUE(waitFor([&] { return p.calls.load() == 1; }));
    EXPECT_GE(getElapsedMs() - start, 50u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(p.calls.load(), 1);
}

TEST(CTimerTest, PeriodicDropsFiringsWhileCallbackRuns)
{
    Probe p;
    p.hold = true;
    CTimer t("periodic");
    EXPECT_TRUE(t.Start(p.cb(), 20, 20, 7));
    const uint64_t grid = t.nextDue();
    ASSERT_TRUE(waitFor([&] { return p.calls.load() == 1; }));
    // Several periods pass while the first call is held: none of them starts a call.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(p.calls.load(), 1);
    // The next due time stays on the period grid, ahead of the manager's last tick (the
    // clock it compares with; a busy machine may hold that tick back).
    TimerManagerInternal* m = TimerManagerInternal::existing();
    ASSERT_NE(m, nullptr);
    m->lock().lock();
    const uint64_t tick = m->now();
    m->lock().unlock();
    const uint64_t due = t.nextDue();
    EXPECT_GE(due, tick);
    EXPECT_GT(due, grid); // moved on by the firing that started the held call
    EXPECT_EQ((due - grid) % 20, 0u);
    p.hold = false;
    ASSERT_TRUE(waitFor([&] { return p.calls.load() >= 4; }));
    EXPECT_TRUE(t.Stop());
    EXPECT_EQ(p.maxInside.load(), 1);
    const int after = p.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(p.calls.load(), after);
}

TEST(CTimerTest, StopWaitsForTheRunningCallback)
{
    Probe p;
    p.hold = true;
    CTimer t("stopwait");
    EXPECT_TRUE(t.Start(p.cb(), 0, 30));
    ASSERT_TRUE(waitFor([&] { return p.calls.load() == 1; }));
    std::atomic<bool> stopped{false};
    std::atomic<bool> finishedAtReturn{false};
    std::thread stopper([&] {
        t.Stop();
        finishedAtReturn = p.finished.load();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_FALSE(stopped.load());
    p.hold = false;
    stopper.join();
    EXPECT_TRUE(finishedAtReturn.load());
    EXPECT_FALSE(t.isStarted());
}

TEST(CTimerTest, CancelResults)
{
    Probe p;
    CTimer idle("idle");
    EXPECT_FALSE(idle.Cancel(false));
    EXPECT_FALSE(idle.Cancel(true));

    CTimer oneShot("oneshot");
    EXPECT_TRUE(oneShot.Start(p.cb(), 100000, 0, 3));
    EXPECT_TRUE(oneShot.Cancel(true)); // fires now
    ASSERT_TRUE(waitFor([&] { return p.calls.load() == 1; }));
    EXPECT_EQ(p.lastArg.load(), 3);
    EXPECT_FALSE(oneShot.isStarted());
    EXPECT_FALSE(oneShot.Cancel(true));

    Probe q;
    CTimer periodic("periodic");
    EXPECT_TRUE(periodic.Start(q.cb(), 100000, 10, 0));
    EXPECT_TRUE(periodic.Cancel(true)); // periodic timers are not called on cancel
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(q.calls.load(), 0);
    EXPECT_FALSE(periodic.isStarted());
}

TEST(CTimerTest, StartAgainMovesTheTimer)
{
    Probe p;
    CTimer t("moved");
    EXPECT_TRUE(t.Start(p.cb(), 100000, 0, 1));
    EXPECT_TRUE(t.Start(p.cb(), 20, 0, 2));
    ASSERT_TRUE(waitFor([&] { return p.calls.load() == 1; }));
    EXPECT_EQ(p.lastArg.load(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(p.calls.load(), 1);
}

namespace {
struct SelfStopper {
    std::unique_ptr<CTimer> timer;
    std::atomic<int> calls{0};
    std::atomic<bool> deleted{false};
    void on(int)
    {
        ++calls;
        timer->Stop(); // must not wait for itself
        timer.reset(); // nor may the pooled thread touch the timer afterwards
        deleted = true;
    }
};
} // namespace

TEST(CTimerTest, CallbackStopsAndDeletesItsOwnTimer)
{
    SelfStopper s;
    s.timer.reset(new CTimer("self"));
    EXPECT_TRUE(s.timer->Start(CTimer::Callback(&SelfStopper::on, &s), 10, 10));
    ASSERT_TRUE(waitFor([&] { return s.deleted.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(s.calls.load(), 1);
}

TEST(CTimerTest, ManyTimersRunInParallelEachNeverWithItself)
{
    const int n = 12;
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<std::unique_ptr<CTimer>> timers;
    for (int i = 0; i < n; ++i) {
        probes.emplace_back(new Probe);
        timers.emplace_back(new CTimer("many"));
        EXPECT_TRUE(timers.back()->Start(probes.back()->cb(), 10, 10, i));
    }
    ASSERT_TRUE(waitFor([&] {
        for (auto& p : probes)
            if (p->calls.load() < 3)
                return false;
        return true;
    }));
    for (auto& t : timers)
        t->Stop();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(probes[i]->maxInside.load(), 1);
        EXPECT_EQ(probes[i]->lastArg.load(), i);
    }
    // Pooled threads are reused. A thread that is still handing back its last callback
    // can make a busy machine start a few more than ran at once, but without reuse every
    // one of the 3n or more callbacks would have had its own.
    TimerManagerInternal* m = TimerManagerInternal::existing();
    ASSERT_NE(m, nullptr);
    EXPECT_LE(m->pooledCount(), 2 * n);
    EXPECT_TRUE(waitFor([&] { return m->idleCount() == m->pooledCount(); }));
}
