#include "SFMessageLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace LumivoBase;
using SF_SOFT_BASE::CSFEvent;
using SF_SOFT_BASE::SFWaitForThread;

namespace {

// Pause function that counts pauses instead of sleeping, so many tasks stay quick.
std::atomic<int> g_pauses{0};
void CountPause(int ms)
{
    if (ms == CSFMessageControl_Default::kTaskPauseMs)
        ++g_pauses;
}

// Records real pauses and sleeps them.
std::atomic<int> g_realPauses{0};
void SleepAndCount(int ms)
{
    ++g_realPauses;
    SF_SOFT_BASE::CSFSystem::Sleep(ms);
}

std::shared_ptr<CSFMessageControl_Default> WorkerControl(const std::shared_ptr<CSFMessageLoop>& loop)
{
    return std::dynamic_pointer_cast<CSFMessageControl_Default>(loop->GetControl());
}

// A worker loop registered under an id, stopped and joined at the end of the test.
class WorkerLoop {
public:
    explicit WorkerLoop(int id, CSFMessageControl_Default::PauseFunction pause = nullptr)
    {
        m_thread = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
        if (pause)
            WorkerControl(m_thread->GetMessageLoop())->SetPauseFunction(pause);
        EXPECT_EQ(m_thread->Start(), 0);
        CSFMessageLoopManager::Instance()->AddMessageLoop(m_thread->GetMessageLoop(), id);
    }
    ~WorkerLoop()
    {
        HANDLE h = m_thread->GetThreadHandle();
        m_thread->GetMessageLoop()->GetControl()->Stop();
        EXPECT_EQ(SFWaitForThread(h, 10000), WAIT_OBJECT_0);
    }
    std::shared_ptr<CSFMessageLoop> Loop() const { return m_thread->GetMessageLoop(); }

private:
    std::shared_ptr<CSFThreadEx_Qt> m_thread;
};

// Waits until a counter reaches a value, with an upper bound so a lost task fails the test
// instead of hanging it.
bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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
    CSFMessageLoopManager::Uninit();
    EXPECT_EQ(manager->GetMessageLoop(4), second); // Uninit releases nothing
    EXPECT_EQ(manager->GetMessageLoop(7), nullptr);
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
    WorkerLoop worker(ML_HELPER, &CountPause);
    std::atomic<int> depth{0};
    std::function<void()> step = [&] {
        if (++depth < 50)
            PostTaskToLoop(ML_HELPER, CreateTask(step), __FILE__, __LINE__, "step", "step");
    };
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

// ---- GUI loop -----------------------------------------------------------------

// Receives the other events that must be handled between two loop-1 ticks.
class Recorder : public QObject {
public:
    std::vector<std::string>* journal = nullptr;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            journal->push_back("E");
            return true;
        }
        return QObject::event(e);
    }
};

// Counts timer events on the GUI thread, to see whether the loop's timer runs.
class TimerCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

class GuiLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_loop = CSFMessageLoop::Create(0);
        m_loop->SetThreadId(SF_SOFT_BASE::SFGetCurrentThreadId());
        CSFMessageLoopManager::Instance()->AddMessageLoop(m_loop, ML_MAIN);
        m_recorder.journal = &m_journal;
        // Let the first tick find nothing and stop the timer.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
        m_loop.reset();
    }
    std::shared_ptr<CSFMessageLoop> m_loop;
    std::vector<std::string> m_journal;
    Recorder m_recorder;
};

TEST_F(GuiLoopTest, TasksFromAWorkerRunOnePerTickInOrderOnTheGuiThread)
{
    const unsigned guiThread = SF_SOFT_BASE::SFGetCurrentThreadId();
    std::atomic<int> ran{0};
    std::atomic<int> wrongThread{0};
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            PostTaskToLoop(ML_MAIN, CreateTask([&, i] {
                               if (SF_SOFT_BASE::SFGetCurrentThreadId() != guiThread)
                                   ++wrongThread;
                               m_journal.push_back("T" + std::to_string(i));
                               // An event posted now is handled before the next tick.
                               QCoreApplication::postEvent(&m_recorder, new QEvent(QEvent::User));
                               ++ran;
                           }),
                           __FILE__, __LINE__, "gui", "worker");
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return ran.load() == 10 && m_journal.size() == 20; }));
    std::vector<std::string> expect;
    for (int i = 0; i < 10; ++i) {
        expect.push_back("T" + std::to_string(i));
        expect.push_back("E");
    }
    EXPECT_EQ(m_journal, expect);
    EXPECT_EQ(wrongThread.load(), 0);
}

TEST_F(GuiLoopTest, TimerRunsOnlyWhileThereIsWork)
{
    TimerCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(counter.count, 0); // idle: no ticks

    int ran = 0;
    m_loop->PostTask(CreateTask([&ran] { ++ran; }));
    m_loop->PostTask(CreateTask([&ran] { ++ran; })); // while the timer runs: no change
    ASSERT_TRUE(WaitUntil([&] { return ran == 2; }));
    // Two ticks ran tasks and one more found nothing and stopped the timer.
    idle.restart();
    while (idle.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(counter.count, 3);

    // The next post starts it again.
    m_loop->PostTask(CreateTask([&ran] { ++ran; }));
    EXPECT_TRUE(WaitUntil([&] { return ran == 3; }));
    QCoreApplication::instance()->removeEventFilter(&counter);
}

TEST_F(GuiLoopTest, TickWithoutRegisteredLoopIsPassedOn)
{
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    int ran = 0;
    m_loop->PostTask(CreateTask([&ran] { ++ran; }));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ran, 0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(m_loop, ML_MAIN);
    EXPECT_TRUE(WaitUntil([&] { return ran == 1; }));
}

TEST_F(GuiLoopTest, WorkerResultRoundTrip)
{
    // The program's pattern: the UI posts work to loop 3, the worker posts its result to loop 1.
    WorkerLoop sdk(ML_SDK, &CountPause);
    const unsigned guiThread = SF_SOFT_BASE::SFGetCurrentThreadId();
    std::atomic<unsigned> workOn{0};
    unsigned resultOn = 0;
    std::string result;
    struct UiLogic {
        unsigned* resultOn;
        std::string* result;
        void Task_Ret(std::string text)
        {
            *resultOn = SF_SOFT_BASE::SFGetCurrentThreadId();
            *result = text;
        }
    };
    auto ui = std::make_shared<UiLogic>(UiLogic{&resultOn, &result});
    PostTaskToLoop(ML_SDK, CreateTask([&, ui] {
                       workOn = SF_SOFT_BASE::SFGetCurrentThreadId();
                       SF_POST_TASK(ML_MAIN, &UiLogic::Task_Ret, "Logic::Task_Work", ui, "done");
                   }),
                   __FILE__, __LINE__, "work", "ui");
    ASSERT_TRUE(WaitUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, "done");
    EXPECT_EQ(resultOn, guiThread);
    EXPECT_NE(workOn.load(), guiThread);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
