/*
 * Tests the infra locks, semaphore and clocks. CMutex and CReentrantMutex let the owning thread
 * lock again, and another thread gets the lock only after the last unlock. CReadWriteMutex lets
 * readers share and makes writers exclude everyone. CSemaphore counts, with a non-blocking tryPend
 * and a blocking pend. getElapsedMs and getElapsedUs must never go backwards. CTime clamps, orders
 * and loads calendar values. Thread tests use short sleeps to show that a waiter is still blocked,
 * and waitFor with a timeout where the outcome depends on scheduling.
 */
#include "Infra3/Mutex.h"
#include "Infra3/Time.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Vantor::Infra;

namespace {
using qeltest::waitFor;
} // namespace

TEST(CMutexTest, OwnerMayLockAgainAndOthersWaitForTheLastUnlock)
{
    CMutex m;
    m.lock();
    // Locked twice by this thread. The first unlock below still leaves one level held, so the
    // helper thread must still be waiting after the sleep.
    m.lock();
    std::atomic<bool> got{false};
    std::thread t([&] {
        CMutexGuard g(m);
        got = true;
    });
    m.unlock();
    // Gives the helper time to take the lock if it wrongly could. A false result shows only that
    // it did not.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got.load());
    m.unlock();
    t.join();
    EXPECT_TRUE(got.load());
}

TEST(CReentrantMutexTest, OtherThreadGetsTheLockOnlyAfterTheLastUnlock)
{
    // The check runs before each unlock, so with depth 3 the other thread must be shut out after
    // 0, 1 and 2 unlocks and may get in only after the third.
    for (int depth : {1, 3}) {
        SCOPED_TRACE(depth);
        CReentrantMutex m;
        for (int i = 0; i < depth; ++i)
            EXPECT_TRUE(m.lock());
        std::atomic<bool> got{false};
        std::thread t([&] {
            m.lock();
            got = true;
            m.unlock();
        });
        for (int i = 0; i < depth; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(got.load()) << "after " << i << " unlocks";
            EXPECT_TRUE(m.unlock());
        }
        t.join();
        EXPECT_TRUE(got.load());
    }
}

TEST(CReentrantMutexTest, GuardsCounterUnderContention)
{
    CReentrantMutex m;
    long counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            // Each increment sits inside two nested locks, which tests reentrancy and exclusion
            // together. Four threads times 2000 gives 8000 only if no increment is lost.
            for (int k = 0; k < 2000; ++k) {
                m.lock();
                m.lock();
                ++counter;
                m.unlock();
                m.unlock();
            }
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(counter, 8000);
}

TEST(CReadWriteMutexTest, ReadersShareWritersExclude)
{
    CReadWriteMutex rw;
    long a = 0, b = 0; // written together under the write lock
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            while (!stop) {
                rw.lockRead();
                // A reader that sees a != b ran between a writer's two increments, which the write
                // lock must prevent.
                if (a != b)
                    ++torn;
                rw.unlock();
                ++reads;
            }
        });
    // The writers start once the readers read (a loaded machine may start them late).
    EXPECT_TRUE(waitFor([&] { return reads.load() > 0; }, 5000));
    for (int i = 0; i < 2; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 300; ++k) {
                rw.lockWrite();
                ++a;
                // Yielding widens the window between the two increments, so a reader that slipped
                // in would see them differ.
                std::this_thread::yield();
                ++b;
                EXPECT_TRUE(rw.unlock());
            }
        });
    // The writers are ts[3] and ts[4], because the three readers were pushed first. Readers stop
    // only after both writers finish, so reading overlaps the whole of writing.
    ts[3].join();
    ts[4].join();
    stop = true;
    for (int i = 0; i < 3; ++i)
        ts[i].join();
    EXPECT_EQ(torn.load(), 0);
    // 2 writers times 300 increments each.
    EXPECT_EQ(a, 600);
    EXPECT_EQ(b, 600);
    EXPECT_GT(reads.load(), 0);
}

TEST(CReadWriteMutexTest, TwoReadersInsideAtOnce)
{
    CReadWriteMutex rw;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    auto reader = [&] {
        rw.lockRead();
        int n = ++inside;
        int m = maxInside.load();
        // Raises maxInside to n only if n is larger. A failed compare_exchange reloads m and the
        // loop tests again.
        while (n > m && !maxInside.compare_exchange_weak(m, n)) {
        }
        // Each reader stays inside its read lock until the other is also inside. If read locks
        // excluded each other, this would time out after 5000 ms and maxInside would stay 1.
        waitFor([&] { return maxInside.load() == 2; }, 5000);
        --inside;
        rw.unlock();
    };
    std::thread t1(reader), t2(reader);
    t1.join();
    t2.join();
    EXPECT_EQ(maxInside.load(), 2);
}

TEST(CReadWriteMutexTest, WriterWaitsForReaderAndBlocksNewReaders)
{
    CReadWriteMutex rw;
    // The main thread holds a read lock, so the writer has to wait for it.
    rw.lockRead();
    std::atomic<bool> writing{false};
    std::atomic<bool> writerDone{false};
    std::thread w([&] {
        rw.lockWrite();
        writing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        writerDone = true;
        rw.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_FALSE(writing.load());
    rw.unlock();
    ASSERT_TRUE(waitFor([&] { return writing.load(); }));
    // The writer is known to hold the lock, so this read lock can only be granted after the writer
    // unlocks. writerDone being true shows that order.
    rw.lockRead(); // must wait for the writer
    EXPECT_TRUE(writerDone.load());
    rw.unlock();
    w.join();
}

TEST(CReadWriteMutexTest, UnlockWithoutLockFailsAndLockStaysUsable)
{
    CReadWriteMutex rw;
    testing::internal::CaptureStdout();
    // Unlocking a lock that is not held returns false and prints a message to stdout.
    EXPECT_FALSE(rw.unlock());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No lock, maybe err\n"), std::string::npos) << out;
    // After the stray unlock both kinds of lock still work, and a second stray unlock fails again.
    EXPECT_TRUE(rw.lockWrite());
    EXPECT_TRUE(rw.unlock());
    EXPECT_TRUE(rw.lockRead());
    EXPECT_TRUE(rw.unlock());
    EXPECT_FALSE(rw.unlock());
}

TEST(CSemaphoreTest, TryPendAndPost)
{
    CSemaphore s(0);
    // With a count of zero, tryPend returns -1 instead of blocking. post returns 0 on success.
    EXPECT_EQ(s.tryPend(), -1);
    EXPECT_EQ(s.post(), 0);
    EXPECT_EQ(s.tryPend(), 0);
    EXPECT_EQ(s.tryPend(), -1);

    CSemaphore two(2);
    EXPECT_EQ(two.tryPend(), 0);
    EXPECT_EQ(two.tryPend(), 0);
    EXPECT_EQ(two.tryPend(), -1);
}

TEST(CSemaphoreTest, PostAtMaximumFails)
{
    // The count starts at the largest int, so post fails with -1. After one tryPend there is room
    // for a post again.
    CSemaphore s(2147483647);
    EXPECT_EQ(s.post(), -1);
    EXPECT_EQ(s.tryPend(), 0);
    EXPECT_EQ(s.post(), 0);
}

TEST(CSemaphoreTest, PendWakesOnPostFromOtherThread)
{
    CSemaphore s(0);
    std::atomic<bool> woke{false};
    std::thread t([&] {
        EXPECT_EQ(s.pend(), 0);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    s.post();
    t.join();
    EXPECT_TRUE(woke.load());
}

TEST(ElapsedTimeTest, NeverGoesBackUnderConcurrentCallers)
{
    std::atomic<int> backwards{0};
    std::vector<std::thread> ts;
    const uint64_t start = getElapsedMs();
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            // Each thread checks only its own readings, both millisecond and microsecond, for a
            // drop.
            uint64_t last = 0, lastUs = 0;
            for (int k = 0; k < 20000; ++k) {
                uint64_t v = getElapsedMs();
                uint64_t us = getElapsedUs();
                if (v < last || us < lastUs)
                    ++backwards;
                last = v;
                lastUs = us;
            }
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GE(getElapsedMs(), start);
}

TEST(ElapsedTimeTest, AdvancesWithRealTime)
{
    const uint64_t ms0 = getElapsedMs();
    const uint64_t us0 = getElapsedUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // One millisecond below the sleep allows for readings truncated to whole milliseconds.
    EXPECT_GE(getElapsedMs() - ms0, 29u);
    EXPECT_GE(getElapsedUs() - us0, 29000u);
    // Both read one clock: a millisecond reading lies between the microsecond readings
    // taken around it, however long the thread is held up between the calls.
    const uint64_t usBefore = getElapsedUs();
    const uint64_t ms = getElapsedMs();
    const uint64_t usAfter = getElapsedUs();
    EXPECT_LE(usBefore / 1000, ms);
    EXPECT_LE(ms, usAfter / 1000);
}

// An input time and the fields expected after normalize.
struct NormCase {
    CTime in;
    int year, month, day, hour, minute, second;
};

TEST(CTimeTest, NormalizeTable)
{
    // Fields are clamped, not carried. Years go into 1970 to 2038. Month and day go into the
    // month's real length, with leap years by the century rule, so 1900 is not a leap year and
    // 2000 is. Seconds 61 become 59 and minute -5 becomes 0. An hour past 23 also sets minute and
    // second to 59.
    const NormCase cases[] = {
        {{2019, 2, 29, 0, 10, 0, 0, 0}, 2019, 2, 28, 10, 0, 0},
        {{2020, 2, 29, 0, 10, 0, 0, 0}, 2020, 2, 29, 10, 0, 0},
        {{1900, 2, 29, 0, 1, 2, 3, 0}, 1970, 2, 28, 1, 2, 3},
        {{2000, 2, 29, 0, 1, 2, 3, 0}, 2000, 2, 29, 1, 2, 3},
        {{2021, 6, 1, 0, 25, 10, 10, 0}, 2021, 6, 1, 23, 59, 59},
        {{1969, 0, 0, 0, -1, -5, 61, 0}, 1970, 1, 1, 0, 0, 59},
        {{2040, 13, 31, 0, 12, 60, -1, 0}, 2038, 12, 31, 12, 59, 0},
        {{2021, 4, 31, 0, 0, 0, 0, 0}, 2021, 4, 30, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CTime t = c.in;
        t.normalize();
        SCOPED_TRACE(testing::Message() << c.in.year << "-" << c.in.month << "-" << c.in.day);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
    }
}

TEST(CTimeTest, WeekdayFromDate)
{
    struct {
        int y, m, d, wday;
    } cases[] = {{1970, 1, 1, 4}, {2000, 1, 1, 6}, {2000, 2, 29, 2}, {2000, 3, 1, 3},
                 {2019, 5, 16, 4}, {2024, 1, 1, 1}, {2038, 1, 1, 5}};
    // Weekdays count from Sunday as 0, so a Thursday gives 4 and a Monday 1.
    for (const auto& c : cases)
        EXPECT_EQ(computeWeekday(c.y, c.m, c.d), c.wday) << c.y << "-" << c.m << "-" << c.d;
}

TEST(CTimeTest, OrderingIgnoresWeekdayAndMilliseconds)
{
    CTime a{2020, 5, 6, 0, 7, 8, 9, 0};
    CTime b = a;
    b.wday = 3;
    b.millisecond = 999;
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(a == b);
    // Pointers to members let each field be bumped in turn. A rise in any single field must make
    // the time later.
    int CTime::*fields[] = {&CTime::year, &CTime::month, &CTime::day, &CTime::hour, &CTime::minute,
                                  &CTime::second};
    for (auto f : fields) {
        CTime later = a;
        later.*f += 1;
        EXPECT_TRUE(a < later);
        EXPECT_FALSE(later < a);
    }
    // Year is compared before month, so a later month in an earlier year still sorts first.
    CTime earlierYearLaterMonth{2019, 12, 31, 0, 23, 59, 59, 0};
    EXPECT_TRUE(earlierYearLaterMonth < a);
}

TEST(CTimeTest, LocalTimeMatchesSystemClock)
{
    CTime t;
    CTime::loadLocalTime(t);
    time_t now = time(nullptr);
    tm lt;
    localtime_r(&now, &lt);
    // Only year and month are compared with the system reading, which keeps a clock turnover
    // between the two reads from failing the test.
    EXPECT_EQ(t.year, lt.tm_year + 1900);
    EXPECT_EQ(t.month, lt.tm_mon + 1);
    EXPECT_EQ(t.wday, computeWeekday(t.year, t.month, t.day));
}

TEST(CTimeTest, SetCurrentTimeWithinToleranceLeavesClockAlone)
{
    CTime now;
    CTime::loadLocalTime(now);
    // Within the tolerance nothing is done; the clock is not touched (no privilege needed).
    EXPECT_TRUE(CTime::setCurrentTime(now, 3600));
    CTime after;
    CTime::loadLocalTime(after);
    // Allows up to two seconds for the time between the two reads.
    EXPECT_LE(after.toSeconds() - now.toSeconds(), 2);
}
