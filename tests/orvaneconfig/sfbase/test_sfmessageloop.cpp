#include "loop_test_util.h"
#include "CallHolds.h"
#include "SFFileReplace.h"
#include "SFProgramEnd.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- manager ------------------------------------------------------------------

TEST(SFMessageLoopManager, AddReplacesAndUnknownIdsAreEmpty)
{
    auto manager = CSFMessageLoopManager::Instance();
    EXPECT_EQ(manager, CSFMessageLoopManager::Instance());
    EXPECT_EQ(manager->GetMessageLoop(7), nullptr);

    auto first = CSFMessageLoop::Create(5); // no driver
    auto second = CSFMessageLoop::Create(5);
    std::weak_ptr<CSFMessageLoop> watchFirst = first;
    manager->AddMessageLoop(first, 4);
    first.reset();
    EXPECT_FALSE(watchFirst.expired());
    manager->AddMessageLoop(second, 4);
    EXPECT_TRUE(watchFirst.expired()); // the replaced loop was released by the map
    EXPECT_EQ(manager->GetMessageLoop(4), second);
    EXPECT_TRUE(CSFMessageLoopManager::Uninit(0)); // no worker thread runs a registered loop
    EXPECT_EQ(manager->GetMessageLoop(4), second); // Uninit releases nothing
    EXPECT_EQ(manager->GetMessageLoop(7), nullptr);
}

// The end of a run: each worker finishes the task it is in, runs nothing queued behind it
// and its thread ends before Uninit returns; a post afterwards is never run.
TEST(SFMessageLoopManager, UninitEndsEveryWorkerAfterItsTaskAndWaitsForIt)
{
    WorkerLoop idle(ML_LOG, &CountPause), busy(ML_SDK, &CountPause), helper(ML_HELPER, &CountPause);
    CSFEvent gate;
    gate.Create(0, 1);
    std::atomic<bool> inTask{false}, taskDone{false};
    std::atomic<int> queuedRan{0};
    busy.Loop()->PostTask(CreateTask([&] {
        inTask = true;
        gate.Wait(20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // still busy when the stop comes
        taskDone = true;
    }));
    for (int i = 0; i < 5; ++i) {
        busy.Loop()->PostTask(CreateTask([&] { ++queuedRan; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return inTask.load(); }));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.Set();
    });
    EXPECT_TRUE(CSFMessageLoopManager::Uninit(20000));
    EXPECT_TRUE(taskDone.load()) << "Uninit returned before the running task ended";
    for (const WorkerLoop* w : {&idle, &busy, &helper}) {
        EXPECT_TRUE(SF_SOFT_BASE::SFGetThreadExitCode(w->Loop()->GetThreadHandle(), nullptr))
            << "a worker's thread still runs";
    }
    EXPECT_EQ(queuedRan.load(), 0);
    PostTaskToLoop(ML_HELPER, CreateTask([&] { ++queuedRan; }), __FILE__, __LINE__, "late", "test");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queuedRan.load(), 0);
    opener.join();
}

// A worker held in its task past the bound is given up on at the bound, not waited for;
// once its task ends it runs nothing more and its thread ends.
TEST(SFMessageLoopManager, UninitGivesUpOnAWorkerHeldPastItsBound)
{
    WorkerLoop held(ML_SDK, &CountPause), idle(ML_HELPER, &CountPause);
    CSFEvent gate;
    gate.Create(0, 1);
    std::atomic<bool> inTask{false};
    std::atomic<int> queuedRan{0};
    held.Loop()->PostTask(CreateTask([&] {
        inTask = true;
        gate.Wait(30000);
    }));
    held.Loop()->PostTask(CreateTask([&] { ++queuedRan; }));
    ASSERT_TRUE(WaitUntil([&] { return inTask.load(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CSFMessageLoopManager::Uninit(300));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250)); // it waited (the clock's rounding aside)
    // A wait for the task would last until the gate's 30 s.
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(SF_SOFT_BASE::SFGetThreadExitCode(idle.Loop()->GetThreadHandle(), nullptr));
    gate.Set();
    EXPECT_EQ(SFWaitForThread(held.Loop()->GetThreadHandle(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_TRUE(CSFMessageLoopManager::Uninit(0));
}

TEST(SFMessageLoop, WithoutDriverPostQueuesAndEmptyTaskIsIgnored)
{
    auto loop = CSFMessageLoop::Create(9);
    EXPECT_EQ(loop->GetControl(), nullptr);
    EXPECT_TRUE(loop->IsIdle());
    loop->PostTask(std::shared_ptr<CSFTask>());
    EXPECT_TRUE(loop->IsIdle());
    int ran = 0;
    loop->PostTask(CreateTask([&ran] { ++ran; }));
    EXPECT_FALSE(loop->IsIdle());
    loop->Run(); // nothing drives it
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop->ProcessReserved(), 0);
    EXPECT_EQ(loop->ProcessSecondTask(), 0);
    EXPECT_EQ(loop->ProcessTask(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(loop->IsIdle());
}

// ---- worker loops -------------------------------------------------------------

TEST(SFWorkerLoop, RunsOnItsOwnThreadAndRecordsIt)
{
    WorkerLoop worker(ML_SDK, &CountPause);
    auto loop = worker.Loop();
    EXPECT_NE(loop->GetThreadHandle(), nullptr);
    std::atomic<unsigned> ranOn{0};
    PostTaskToLoop(ML_SDK, CreateTask([&] { ranOn = SF_SOFT_BASE::SFGetCurrentThreadId(); }), __FILE__, __LINE__, "t", "c");
    ASSERT_TRUE(WaitUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), loop->GetThreadId());
    EXPECT_NE(ranOn.load(), SF_SOFT_BASE::SFGetCurrentThreadId());
}

TEST(SFWorkerLoop, StressFromFourThreadsRunsEachTaskOnceInPerThreadOrder)
{
    g_pauses = 0;
    WorkerLoop worker(ML_SDK, &CountPause);
    constexpr int kThreads = 4, kPerThread = 25000; // 100 000 tasks
    std::vector<int> next(kThreads, 0);
    std::atomic<int> outOfOrder{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                CSFMessageLoopManager::Instance()->GetMessageLoop(ML_SDK)->PostTask(CreateTask([&, t, i] {
                    // Tasks run one at a time on the worker, so the plain vector is safe.
                    if (next[t] != i)
                        ++outOfOrder;
                    next[t] = i + 1;
                    ++ran;
                }));
        });
    for (auto& p : posters)
        p.join();
    ASSERT_TRUE(WaitUntil([&] { return ran.load() >= kThreads * kPerThread; }, 60000)) << ran.load();
    // Give a duplicate run the chance to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), kThreads * kPerThread);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(g_pauses.load(), kThreads * kPerThread); // one pause after every task
    EXPECT_TRUE(worker.Loop()->IsIdle());
}

TEST(SFWorkerLoop, PostRacingTheWorkersSleepIsNeverLost)
{
    WorkerLoop worker(ML_SDK, &CountPause);
    auto loop = worker.Loop();
    // Each task is posted the moment the previous one finished, while the worker is on its
    // way to sleep; a lost wake-up leaves a task unrun and the wait below times out.
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    for (int i = 0; i < 3000; ++i) {
        loop->PostTask(CreateTask([&] {
            std::lock_guard<std::mutex> lock(m);
            ++done;
            cv.notify_one();
        }));
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == i + 1; })) << "lost at " << i;
    }
}

TEST(SFWorkerLoop, PausesFiveMillisecondsAfterEachTaskAndThenSleeps)
{
    g_realPauses = 0;
    WorkerLoop worker(ML_SDK, &SleepAndCount);
    std::vector<std::chrono::steady_clock::time_point> at;
    std::mutex m;
    auto stamp = [&] {
        std::lock_guard<std::mutex> lock(m);
        at.push_back(std::chrono::steady_clock::now());
    };
    auto loop = worker.Loop();
    loop->PostTask(CreateTask(stamp));
    loop->PostTask(CreateTask(stamp));
    ASSERT_TRUE(WaitUntil([&] { return g_realPauses.load() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE(at[1] - at[0], std::chrono::milliseconds(CSFMessageControl_Default::kTaskPauseMs));
    EXPECT_EQ(g_realPauses.load(), 2); // no pause while idle
}

TEST(SFWorkerLoop, DefaultPauseIsTheRealSleep)
{
    WorkerLoop worker(ML_LOG);
    std::vector<std::chrono::steady_clock::time_point> at;
    std::mutex m;
    auto stamp = [&] {
        std::lock_guard<std::mutex> lock(m);
        at.push_back(std::chrono::steady_clock::now());
    };
    for (int i = 0; i < 3; ++i)
        PostTaskToLoop(ML_LOG, CreateTask(stamp), __FILE__, __LINE__, "stamp", "test");
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return at.size() == 3;
    }));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_GE(at[2] - at[0], std::chrono::milliseconds(2 * CSFMessageControl_Default::kTaskPauseMs));
}

TEST(SFWorkerLoop, TaskPostingToItsOwnLoopDoesNotDeadlock)
{
    std::atomic<int> depth{0};
    std::function<void()> step = [&] {
        if (++depth < 50)
            PostTaskToLoop(ML_HELPER, CreateTask(step), __FILE__, __LINE__, "step", "step");
    };
    WorkerLoop worker(ML_HELPER, &CountPause); // stopped before what its tasks use goes
    PostTaskToLoop(ML_HELPER, CreateTask(step), __FILE__, __LINE__, "step", "test");
    EXPECT_TRUE(WaitUntil([&] { return depth.load() == 50; }));
}

TEST(SFWorkerLoop, TargetLivesUntilItsLastTaskRan)
{
    struct Logic {
        std::atomic<bool>* destroyed;
        std::atomic<int> calls{0};
        ~Logic() { *destroyed = true; }
        void Task_Step(int) { ++calls; }
    };
    std::atomic<bool> destroyed{false};
    WorkerLoop worker(ML_SDK, &CountPause);
    CSFEvent gate;
    gate.Create(0, 1);
    auto loop = worker.Loop();
    loop->PostTask(CreateTask([&gate] { gate.Wait(10000); })); // hold the worker
    std::atomic<int>* calls;
    {
        auto logic = std::make_shared<Logic>();
        logic->destroyed = &destroyed;
        calls = &logic->calls;
        for (int i = 0; i < 3; ++i)
            loop->PostTask(CreateTask(&Logic::Task_Step, logic, i));
    }
    EXPECT_FALSE(destroyed.load());
    gate.Set();
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    (void)calls;
}

TEST(SFThreadEx, StartFailsInsteadOfWaitingWhenNoThreadCanBeMade)
{
    // A default stack larger than any address space makes thread creation fail.
    pthread_attr_t old;
    ASSERT_EQ(pthread_getattr_default_np(&old), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    auto thread = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    // A Start that waited for a thread that never came would hang here (and time out).
    std::atomic<int> result{thread->Start()};
    pthread_setattr_default_np(&old);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&old);
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(thread->GetThreadHandle(), nullptr);
    EXPECT_EQ(thread->GetMessageLoop()->GetThreadHandle(), nullptr);
}

// ---- the program's end ----------------------------------------------------------

// A call beside a loop runs to its end unless the program's end begins: then the waiter
// returns at once and the call, abandoned, finishes on its own, counted until it has.
TEST(SFProgramEnd, ACallIsWaitedForUntilTheEndBeginsAndThenAbandoned)
{
    using Clock = std::chrono::steady_clock;
    LumivoBase::ForgetProgramEnd();
    int done = 0;
    EXPECT_TRUE(LumivoBase::RunUnlessProgramEnds([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done = 1;
    }));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(LumivoBase::AbandonedCallsRunning(), 0);

    // The end begins while the call waits on a gate that opens only later.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread ender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        LumivoBase::NoteProgramEnd();
    });
    const Clock::time_point start = Clock::now();
    const bool waited = LumivoBase::RunUnlessProgramEnds([opened, returned] {
        opened.wait_for(std::chrono::seconds(10));
        *returned = true;
    });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ender.join();
    EXPECT_FALSE(waited);
    // A waiter that waits for the call stays until the gate's 10 s.
    EXPECT_LT(took, 3000);
    EXPECT_FALSE(*returned);
    EXPECT_EQ(LumivoBase::AbandonedCallsRunning(), 1);
    gate.set_value();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (LumivoBase::AbandonedCallsRunning() != 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(LumivoBase::AbandonedCallsRunning(), 0) << "an abandoned call that returned still counts";
    EXPECT_TRUE(*returned);

    // Once the end has begun, no call starts.
    auto started = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(LumivoBase::RunUnlessProgramEnds([started] { *started = true; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(*started);
    LumivoBase::ForgetProgramEnd();
}

// The writer's staging folders in dir.
std::vector<std::string> StagingIn(const std::string& dir)
{
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name).find(".new-") != std::string::npos)
                found.push_back(e->d_name);
        ::closedir(d);
    }
    return found;
}

// Seeded orders of a writer run as the pages run theirs (its staged file held by what the
// call captured, as their jobs hold it; put in place, failed and left uncancelled, or
// stopped by the program's end) against the program's end, the threads held at random at
// the seam's points: when the waiter is told the call's end, and whenever the process may
// leave once the end has begun, no staging folder is beside the target (later either).
TEST(SFProgramEnd, AWritersFolderIsGoneBeforeItsEndIsToldOrTheProcessMayLeave)
{
    const char* orders = std::getenv("ORV_RANDOM_ORDERS");
    const int seeds = orders ? std::max(1, std::atoi(orders)) : 40;
    char tmpl[] = "/tmp/orv_writer_end_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    calltest::Holding holding;
    int told = 0, abandoned = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random{unsigned(seed)};
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        LumivoBase::ForgetProgramEnd();
        calltest::HoldAtRandom(random, 60);
        const int how = pick(3); // 0 put in place, 1 failed, 2 runs until the end stops it
        const int endAfterMs = pick(80);

        auto holder = std::make_shared<std::unique_ptr<CSFStagedFile>>();
        auto call = [holder, how, target = dir + "/list.bin"] {
            *holder = std::make_unique<CSFStagedFile>(target);
            CSFStagedFile& staged = **holder;
            if (!staged.IsOpen())
                return;
            FILE* f = std::fopen(staged.StagedPath().c_str(), "wb");
            for (int step = 0; f && step < (how == 2 ? 400 : 3); ++step) {
                if (LumivoBase::ProgramEnding())
                    break;
                std::fputs("rows\n", f);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (f)
                std::fclose(f);
            if (how == 0)
                staged.Commit();
        };
        holder.reset();
        std::atomic<bool> done{false};
        std::vector<std::string> atTheTelling;
        bool wasTold = false;
        std::thread runner([&] {
            wasTold = LumivoBase::RunUnlessProgramEnds(std::move(call));
            if (wasTold)
                atTheTelling = StagingIn(dir);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(endAfterMs));
        LumivoBase::NoteProgramEnd();
        bool mayLeave = false;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < bound) {
            const bool may = LumivoBase::ProcessMayLeave();
            mayLeave = mayLeave || may;
            const std::vector<std::string> left = StagingIn(dir);
            if (mayLeave && !left.empty()) {
                ADD_FAILURE() << "the process may leave beside " << left[0];
                break;
            }
            if (done && LumivoBase::CallsRunning() == 0 && left.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(3)));
        }
        runner.join();
        EXPECT_EQ(atTheTelling, std::vector<std::string>()) << "told of the end beside a staging folder";
        EXPECT_EQ(LumivoBase::CallsRunning(), 0);
        EXPECT_TRUE(StagingIn(dir).empty());
        (wasTold ? told : abandoned)++;
        ::unlink((dir + "/list.bin").c_str());
    }
    LumivoBase::ForgetProgramEnd();
    ::rmdir(dir.c_str());
    // Both ends were met.
    EXPECT_GT(told, 0);
    EXPECT_GT(abandoned, 0);
}

// No end, and nothing left of earlier calls running.
void QuietStart()
{
    LumivoBase::ForgetProgramEnd();
    EXPECT_TRUE(WaitUntil([] { return LumivoBase::ProcessMayLeave(); })) << "an earlier call still runs";
}

// A fresh folder for a writer's target.
std::string FreshFolder()
{
    char tmpl[] = "/tmp/orv_call_end_XXXXXX";
    EXPECT_NE(::mkdtemp(tmpl), nullptr);
    return tmpl;
}

// The end begins just after a call looked at it and found none, before the call's thread
// exists: the call goes on and makes its folder, so the process may not leave meanwhile.
TEST(SFProgramEnd, AnEndJustAfterACallLookedFindsItCounted)
{
    QuietStart();
    const std::string dir = FreshFolder();
    auto made = std::make_shared<std::atomic<bool>>(false);
    bool mayLeave = true;
    {
        calltest::Gate gate(LumivoBase::CallPoint::Looked);
        std::thread runner([made, target = dir + "/list.bin"] {
            LumivoBase::RunUnlessProgramEnds([made, target] {
                CSFStagedFile staged(target);
                *made = staged.IsOpen();
            });
        });
        EXPECT_TRUE(gate.Reached());
        LumivoBase::NoteProgramEnd();
        mayLeave = LumivoBase::ProcessMayLeave();
        gate.Open();
        runner.join();
    }
    EXPECT_TRUE(WaitUntil([] { return LumivoBase::CallsRunning() == 0; }));
    EXPECT_FALSE(mayLeave) << "the process may leave before a call that found no end has run";
    EXPECT_TRUE(*made) << "the call that found no end did not run";
    EXPECT_TRUE(StagingIn(dir).empty());
    LumivoBase::ForgetProgramEnd();
    ::rmdir(dir.c_str());
}

// The waiter lets go of its lock where the seam holds it: a call that returned meanwhile is
// told as returned though the end began meanwhile too, and never counts as abandoned.
TEST(SFProgramEnd, ACallThatReturnedWhileItsWaiterWasHeldIsToldAsReturned)
{
    QuietStart();
    bool wasTold = false;
    {
        calltest::Gate gate(LumivoBase::CallPoint::Looking);
        std::thread runner([&wasTold] {
            // Returns only once its waiter is held, so that the waiter is in its loop.
            wasTold = LumivoBase::RunUnlessProgramEnds([] { calltest::Gate::Reached(); });
        });
        EXPECT_TRUE(gate.Reached());
        // Returned, its captures gone and its end counted.
        EXPECT_TRUE(WaitUntil([] { return LumivoBase::CallsRunning() == 0; }));
        LumivoBase::NoteProgramEnd();
        gate.Open();
        runner.join();
    }
    EXPECT_TRUE(wasTold) << "a call that had returned was abandoned";
    EXPECT_EQ(LumivoBase::AbandonedCallsRunning(), 0) << "a call that had returned counts as abandoned";
    LumivoBase::ForgetProgramEnd();
}

// A writer that runs as no call (on a thread of its own) is counted nowhere: its staging
// folder alone keeps the process until it has gone.
TEST(SFProgramEnd, AFolderOfAWriterOutsideACallKeepsTheProcess)
{
    QuietStart();
    const std::string dir = FreshFolder();
    std::promise<bool> made;
    std::promise<void> looked;
    std::thread writer([&made, done = looked.get_future(), target = dir + "/list.bin"] {
        CSFStagedFile staged(target);
        made.set_value(staged.IsOpen());
        done.wait();
    });
    EXPECT_TRUE(made.get_future().get());
    LumivoBase::NoteProgramEnd();
    EXPECT_EQ(LumivoBase::CallsRunning(), 0);
    EXPECT_FALSE(LumivoBase::ProcessMayLeave())
        << "the process may leave beside " << testing::PrintToString(StagingIn(dir));
    looked.set_value();
    writer.join();
    EXPECT_TRUE(StagingIn(dir).empty());
    EXPECT_TRUE(LumivoBase::ProcessMayLeave()) << "the writer's folder has gone, yet the process may not leave";
    LumivoBase::ForgetProgramEnd();
    ::rmdir(dir.c_str());
}

} // namespace
