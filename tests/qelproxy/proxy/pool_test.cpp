// The channel thread pool: where tasks go, dropping finished ones, detach and the pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Proxy/ProxyThreadPool.h"

using namespace Vantor;
using namespace Vantor::Qel;

namespace {

struct Counter {
    std::atomic<int> runs{0};
    std::atomic<bool> inside{false};
    int stopAfter = -1; // returns false on this run (-1: never)
    int sleepMs = 0;
    bool run()
    {
        inside = true;
        int n = ++runs;
        if (sleepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        inside = false;
        return n != stopAfter;
    }
    ProxyTask task() { return ProxyTask(&Counter::run, this); }
};

bool waitFor(const std::function<bool()>& cond, int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

TEST(ProxyThreadPool, TasksGoToTheLeastLoadedThreadFirstOnATie)
{
    CProxyThreadPool pool(2);
    Counter a, b, c;
    pool.attach(a.task());
    pool.attach(b.task());
    pool.attach(c.task());
    EXPECT_TRUE(pool.thread(0)->hasTask(a.task()));
    EXPECT_TRUE(pool.thread(1)->hasTask(b.task()));
    EXPECT_TRUE(pool.thread(0)->hasTask(c.task()));
    EXPECT_TRUE(waitFor([&] { return a.runs > 3 && b.runs > 3 && c.runs > 3; }, 5000));
    Counter never;
    EXPECT_FALSE(pool.detach(never.task()));
    EXPECT_TRUE(pool.detach(b.task()));
    EXPECT_EQ(pool.thread(1)->taskCount(), 0u);
    pool.stop();
}

TEST(ProxyThreadPool, ATaskReturningFalseIsNotRunAgain)
{
    CProxyThreadPool pool(1);
    Counter once, steady;
    once.stopAfter = 2;
    pool.attach(once.task());
    pool.attach(steady.task());
    EXPECT_TRUE(waitFor([&] { return steady.runs > 10; }, 5000));
    EXPECT_EQ(once.runs.load(), 2);
    EXPECT_FALSE(pool.thread(0)->hasTask(once.task()));
    pool.stop();
}

// The passes run about every 10 ms, each after a sleep: ten of them take at least about
// 100 ms (a broken sleep runs them within a millisecond), and a busy machine still gets
// them well within two seconds (a period of 200 ms or more does not).
TEST(ProxyThreadPool, PassesComeAboutEveryTenMilliseconds)
{
    CProxyThreadPool pool(1);
    Counter c;
    pool.attach(c.task());
    ASSERT_TRUE(waitFor([&] { return c.runs > 0; }, 5000));
    const int start = c.runs;
    const auto begin = std::chrono::steady_clock::now();
    const bool ten = waitFor([&] { return c.runs >= start + 10; }, 2000);
    const auto took
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_TRUE(ten) << "passes in 2 s: " << c.runs - start;
    EXPECT_GE(took, 85) << "ten passes in " << took << " ms";
    pool.stop();
}

TEST(ProxyThreadPool, DetachReturnsOnlyAfterTheRunningPassEnded)
{
    CProxyThreadPool pool(1);
    Counter slow;
    slow.sleepMs = 50;
    pool.attach(slow.task());
    ASSERT_TRUE(waitFor([&] { return slow.inside.load(); }, 5000));
    ASSERT_TRUE(pool.detach(slow.task()));
    EXPECT_FALSE(slow.inside.load());
    int runs = slow.runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(slow.runs.load(), runs);
    pool.stop();
}

TEST(ProxyThreadPool, TheFirstInstanceCallFixesTheThreadCount)
{
    CProxyThreadPool* one = CProxyThreadPool::instance(1);
    EXPECT_EQ(CProxyThreadPool::instance(4), one);
    EXPECT_EQ(one->threadCount(), 1u);
}

} // namespace
