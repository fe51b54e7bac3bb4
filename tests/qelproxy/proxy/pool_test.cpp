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

// The passes run about every 10 ms: a broken sleep would run hundreds in this window.
TEST(ProxyThreadPool, PassesComeAboutEveryTenMilliseconds)
{
    CProxyThreadPool pool(1);
    Counter c;
    pool.attach(c.task());
    ASSERT_TRUE(waitFor([&] { return c.runs > 0; }, 5000));
    int start = c.runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int passes = c.runs - start;
    EXPECT_GE(passes, 3);
    EXPECT_LE(passes, 31);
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
