/*
 * Checks the timer driver: handlers attached to CNATEventDriver are called once per pass with the
 * pass time until they return false, when they are dropped. Ticker records each call's time under
 * its own lock, because the driver's thread writes while the test thread reads, and it can attach
 * a child handler during its first call. waitFor polls a condition every 5 ms until it holds or a
 * deadline passes. start and stop each succeed only once per run.
 */
#include "nattraver/net/NATEventDriver.h"

#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"
#include "Infra3/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace Vantor::NATTraver;
using Vantor::Infra::CMutex;
using Vantor::Infra::CMutexGuard;
using Vantor::Infra::getElapsedMs;

namespace {

struct Ticker {
    CMutex lock;
    std::vector<uint64_t> times;
    // tick returns times.size() < stopAfter, so with 3 calls one and two return true and call
    // three returns 3 < 3, false, which detaches the handler.
    int stopAfter = 3;
    CNATEventDriver* driver = nullptr;
    Ticker* child = nullptr;

    bool tick(uint64_t now)
    {
        CMutexGuard g(lock);
        times.push_back(now);
        // The child is attached only on the first call, so it is registered once even though tick
        // keeps running.
        if (child && times.size() == 1)
            driver->attach(TimeHandler(&Ticker::tick, child)); // attach from inside a pass
        return static_cast<int>(times.size()) < stopAfter;
    }
    size_t count()
    {
        CMutexGuard g(lock);
        return times.size();
    }
    std::vector<uint64_t> snapshot()
    {
        CMutexGuard g(lock);
        return times;
    }
};

// Returns false once more than ms milliseconds have passed without done() holding. With 5 ms
// sleeps, a 2000 ms wait checks about 400 times.
bool waitFor(const std::function<bool()>& done, int ms)
{
    uint64_t t0 = getElapsedMs();
    while (!done()) {
        if (getElapsedMs() - t0 > static_cast<uint64_t>(ms))
            return false;
        Vantor::Infra::CThread::sleep(5);
    }
    return true;
}

} // namespace

TEST(NATEventDriver, HandlerLeavingOnItsThirdCallRunsExactlyThreeTimes)
{
    Ticker t;
    CNATEventDriver driver;
    driver.attach(TimeHandler(&Ticker::tick, &t));
    ASSERT_TRUE(driver.start());
    EXPECT_FALSE(driver.start()); // already running
    ASSERT_TRUE(waitFor([&] { return driver.getHandlerCount() == 0; }, 2000));
    // The pause gives a fourth call the chance to happen, so the size check below would catch it.
    Vantor::Infra::CThread::sleep(50);
    std::vector<uint64_t> times = t.snapshot();
    ASSERT_EQ(times.size(), 3u);
    // The passes are expected to be at least 10 ms apart.
    EXPECT_GE(times[1] - times[0], 10u);
    EXPECT_GE(times[2] - times[1], 10u);
    EXPECT_TRUE(driver.stop());
    EXPECT_FALSE(driver.stop());
}

TEST(NATEventDriver, HandlersOfOnePassSeeOneTimeAndMayAttachOthers)
{
    Ticker a, b, late;
    a.stopAfter = b.stopAfter = 1000;
    late.stopAfter = 2;
    CNATEventDriver driver;
    a.driver = &driver;
    a.child = &late;
    driver.attach(TimeHandler(&Ticker::tick, &a));
    driver.attach(TimeHandler(&Ticker::tick, &b));
    ASSERT_TRUE(driver.start());
    ASSERT_TRUE(waitFor([&] { return b.count() >= 5 && late.count() >= 2; }, 3000));
    driver.stop();
    std::vector<uint64_t> ta = a.snapshot(), tb = b.snapshot();
    // Handlers called in the same pass get the same time, so the first five recorded times of a
    // and b match.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(ta[i], tb[i]) << i;
    EXPECT_EQ(late.count(), 2u);
    // late detached itself after two calls, so only a and b remain.
    EXPECT_EQ(driver.getHandlerCount(), 2);
}

TEST(NATEventDriver, DestructionStopsARunningDriver)
{
    Ticker t;
    t.stopAfter = 1 << 30;
    {
        CNATEventDriver driver;
        driver.attach(TimeHandler(&Ticker::tick, &t));
        ASSERT_TRUE(driver.start());
        ASSERT_TRUE(waitFor([&] { return t.count() >= 2; }, 2000));
    }
    size_t after = t.count();
    // If the destructor did not stop the thread, more ticks would arrive during this pause.
    Vantor::Infra::CThread::sleep(50);
    EXPECT_EQ(t.count(), after);
}
