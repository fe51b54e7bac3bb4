/*
 * Exercises CThread through its whole life. It starts, stops and restarts one object, and checks
 * the refusals printed to stdout when a running thread is started or a thread that is not running
 * is stopped. It also covers a body that ends or destroys itself, name truncation, a start the
 * platform refuses, the priority mapping table, concurrent start and stop, and per-thread values.
 * LoopThread's body counts its runs and turns and loops until keepRunning turns false, so a test
 * waits for loops > 0 to know the body is live. Refusal messages are caught by running the call
 * under captureStdout and searching the text.
 */
#include "Infra3/Log.h"
#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace Vantor::Infra;

namespace {
using qeltest::waitFor;
// Returns everything written to stdout while the given callable runs.
const auto capture = qeltest::captureStdout;

class LoopThread : public CThread {
public:
    explicit LoopThread(const char* name = "loop", unsigned stack = 0) : CThread(name, 64, 0, stack) {}
    // Stops a still-running body before the members it updates go away. A stopped thread is
    // skipped, which keeps a refusal message out of the output.
    ~LoopThread() override
    {
        if (!isStopped())
            DestroyThread();
    }
    std::atomic<int> loops{0};
    std::atomic<int> runs{0};
    std::atomic<bool> destroySelfAt{false};
    std::atomic<bool> selfDestroyResult{false};
    std::atomic<int> loopsAfterSelfDestroy{0};
    // 16 bytes is the buffer pthread_getname_np fills for a Linux thread name: at most 15
    // characters plus the NUL.
    char sysName[16] = {};

protected:
    void threadProc() override
    {
        ++runs;
        // Reads back the name the system holds for this thread, so
        // NamesAreCutForTheRecordAndTheSystem can compare it.
        pthread_getname_np(pthread_self(), sysName, sizeof sysName);
        bool destroyed = false;
        while (keepRunning()) {
            ++loops;
            if (destroyed)
                ++loopsAfterSelfDestroy;
            // The body calls DestroyThread on itself only once. loopsAfterSelfDestroy counts turns
            // that still ran after that call, and BodyDestroysItself expects none.
            if (destroySelfAt && !destroyed) {
                selfDestroyResult = DestroyThread();
                destroyed = true;
            }
            CThread::sleep(1);
        }
    }
};

class OneShot : public CThread {
public:
    OneShot() : CThread("oneshot") {}
    std::atomic<int> runs{0};

protected:
    // Returns at once, so the thread ends without DestroyThread and later counts as exited.
    void threadProc() override { ++runs; }
};
} // namespace

TEST(CThreadTest, StartStopRestart)
{
    LoopThread t;
    EXPECT_TRUE(t.isStopped());
    EXPECT_EQ(t.getThreadId(), -1);
    // The manager's count is taken before the first start. It must be one higher while the body
    // runs and return to this value after each destroy.
    const int before = ThreadManagerInternal::instance()->count();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(t.CreateThread());
        EXPECT_FALSE(t.isStopped());
        ASSERT_TRUE(waitFor([&] { return t.loops.load() > 0; }));
        EXPECT_GT(t.getThreadId(), 0);
        EXPECT_NE(t.getThreadId(), getCurrentThreadId());
        EXPECT_EQ(ThreadManagerInternal::instance()->count(), before + 1);
        EXPECT_TRUE(t.DestroyThread());
        // DestroyThread waits for the body to leave.
        EXPECT_TRUE(t.isStopped());
        EXPECT_EQ(t.runs.load(), round);
        // Reset so that the next round's waitFor sees a turn of the new body, not one left over
        // from this round.
        t.loops = 0;
    }
    EXPECT_EQ(ThreadManagerInternal::instance()->count(), before);
}

TEST(CThreadTest, CreateOnRunningThreadIsRefused)
{
    LoopThread t("busy");
    ASSERT_TRUE(t.CreateThread());
    std::string out = capture([&] { EXPECT_FALSE(t.CreateThread()); });
    EXPECT_NE(out.find("CThread::CreateThread() thread 'busy' is still running!"), std::string::npos) << out;
    EXPECT_FALSE(t.isStopped());
    EXPECT_TRUE(waitFor([&] { return t.loops.load() > 0; }));
    EXPECT_EQ(t.runs.load(), 1);
}

TEST(CThreadTest, DestroyRefusals)
{
    LoopThread never("never");
    std::string out = capture([&] { EXPECT_FALSE(never.DestroyThread()); });
    EXPECT_NE(out.find("thread 'never' has exited!"), std::string::npos) << out;

    LoopThread twice("twice");
    ASSERT_TRUE(twice.CreateThread());
    EXPECT_TRUE(twice.DestroyThread());
    out = capture([&] { EXPECT_FALSE(twice.DestroyThread()); });
    EXPECT_NE(out.find("thread 'twice' has been destroyed!"), std::string::npos) << out;
    // A new start clears the refusal.
    ASSERT_TRUE(twice.CreateThread());
    EXPECT_TRUE(twice.DestroyThread());
}

TEST(CThreadTest, BodyThatEndsByItselfCountsAsExited)
{
    OneShot t;
    ASSERT_TRUE(t.CreateThread());
    ASSERT_TRUE(waitFor([&] { return t.isStopped(); }));
    EXPECT_EQ(t.runs.load(), 1);
    std::string out = capture([&] { EXPECT_FALSE(t.DestroyThread()); });
    EXPECT_NE(out.find("has exited!"), std::string::npos);
    ASSERT_TRUE(t.CreateThread());
    ASSERT_TRUE(waitFor([&] { return t.isStopped(); }));
    EXPECT_EQ(t.runs.load(), 2);
}

TEST(CThreadTest, BodyDestroysItself)
{
    LoopThread t;
    t.destroySelfAt = true;
    ASSERT_TRUE(t.CreateThread());
    ASSERT_TRUE(waitFor([&] { return t.isStopped(); }));
    EXPECT_TRUE(t.selfDestroyResult.load());
    // The call returned at once and the loop ended at its next check.
    EXPECT_EQ(t.loopsAfterSelfDestroy.load(), 0);
}

TEST(CThreadTest, DeleteFromOwnBodyDoesNotHang)
{
    struct SelfDeleting : CThread {
        std::atomic<bool>* done;
        explicit SelfDeleting(std::atomic<bool>* d) : CThread("selfdel"), done(d) {}
        void threadProc() override
        {
            // The pointer is copied out first because the member is gone after delete this; only
            // the local copy may be written.
            std::atomic<bool>* d = done;
            delete this;
            *d = true;
        }
    };
    std::atomic<bool> done{false};
    auto* t = new SelfDeleting(&done);
    ASSERT_TRUE(t->CreateThread());
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    // Let the body wrapper finish with its own reference to the state.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(CThreadTest, NamesAreCutForTheRecordAndTheSystem)
{
    // Each case gives the name passed in, the name getName keeps (cut to 31 characters, with null
    // giving "Nonamed") and the name the system keeps (cut to 15). For example, the 16-character
    // "Nat Event Driver" stays whole in the record but loses its last 'r' in the system.
    struct {
        const char* given;
        const char* full;
        const char* sys;
    } cases[] = {{"0123456789abcdefghijklmnopqrstuvwxyzABCD", "0123456789abcdefghijklmnopqrstu", "0123456789abcde"},
                 {nullptr, "Nonamed", "Nonamed"},
                 {"Nat Event Driver", "Nat Event Driver", "Nat Event Drive"}};
    for (const auto& c : cases) {
        LoopThread t(c.given);
        EXPECT_STREQ(t.getName(), c.full);
        ASSERT_TRUE(t.CreateThread());
        ASSERT_TRUE(waitFor([&] { return t.loops.load() > 0; }));
        EXPECT_STREQ(t.sysName, c.sys);
        t.DestroyThread();
    }
    LoopThread t("before");
    t.setName("after");
    EXPECT_STREQ(t.getName(), "after");
    t.setName(nullptr);
    EXPECT_STREQ(t.getName(), "Nonamed");
}

TEST(CThreadTest, PlatformRefusalLeavesThreadStoppedAndRetryable)
{
    LoopThread t("tiny", 1); // a stack far below the platform's minimum
    // Two rounds show that a refused start leaves the object stopped, and that a retry fails the
    // same way instead of reporting the thread as still running.
    for (int i = 0; i < 2; ++i) {
        std::string out = capture([&] { EXPECT_FALSE(t.CreateThread()); });
        EXPECT_NE(out.find("create thread failed,errno="), std::string::npos) << out;
        EXPECT_TRUE(t.isStopped());
    }
}

TEST(CThreadTest, PriorityMappingTable)
{
    // Cases sit on both sides of each step of the policy-0 mapping (5/6, 59/60, 63/64, 68/69,
    // 72/73, 126/127) and well past the top at 500, so moving any edge fails a case. Policies 1
    // and 2 are each checked at one priority.
    struct {
        int policy, priority, win;
    } cases[] = {{1, 64, 15}, {0, 1, 15},  {0, 5, 15},   {0, 6, 2},    {0, 59, 2},   {0, 60, 1},
                 {0, 63, 1},  {0, 64, 0},  {0, 68, 0},   {0, 69, -1},  {0, 72, -1},  {0, 73, -2},
                 {0, 126, -2}, {0, 127, -15}, {0, 500, -15}, {2, 64, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(mapThreadPriority(c.policy, c.priority), c.win) << c.policy << "/" << c.priority;
}

TEST(CThreadTest, ManyThreadsStartAndStopConcurrently)
{
    std::vector<std::unique_ptr<LoopThread>> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back(new LoopThread("many"));
    std::vector<std::thread> drivers;
    // Each driver thread owns one LoopThread, so starts and stops run concurrently across objects
    // but never on the same object. Five rounds per object give runs == 5.
    for (auto& t : ts)
        drivers.emplace_back([&t] {
            for (int k = 0; k < 5; ++k) {
                ASSERT_TRUE(t->CreateThread());
                ASSERT_TRUE(t->DestroyThread());
            }
        });
    for (auto& d : drivers)
        d.join();
    for (auto& t : ts) {
        EXPECT_TRUE(t->isStopped());
        EXPECT_EQ(t->runs.load(), 5);
    }
}

TEST(ThreadLocalValueTest, OneValuePerThread)
{
    // Values set here must stay invisible to the new thread, which starts from 0, and that
    // thread's own setLastError must not reach back into this one.
    setLastError(0x10030001);
    setCurrentFunctionTag(77);
    std::thread other([] {
        EXPECT_EQ(getLastError(), 0u);
        setLastError(0x1003000D);
        EXPECT_EQ(getLastError(), 0x1003000Du);
        EXPECT_EQ(getCurrentFunctionTag(), 0u);
    });
    other.join();
    EXPECT_EQ(getLastError(), 0x10030001u);
    EXPECT_EQ(getCurrentFunctionTag(), 77u);
    CThreadLocalValue v;
    EXPECT_TRUE(v.store(42));
    EXPECT_EQ(v.load(), 42);
}
