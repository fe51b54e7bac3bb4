#include "loop_test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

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

// Counts the loop's wake events (type 9393) delivered on the GUI thread.
class WakeCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(CSFMessageControl_Qt::kWakeEventType))
            ++count;
        return false;
    }
};

TEST_F(GuiLoopTest, ABurstOfPostsWakesQtOnceAndStillRunsOneTaskPerTick)
{
    WakeCounter wakes;
    TimerCounter ticks;
    QCoreApplication::instance()->installEventFilter(&wakes);
    QCoreApplication::instance()->installEventFilter(&ticks);
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i)
            m_loop->PostTask(CreateTask([&order, i] { order.push_back(i); }));
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 500; }));
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(wakes.count, 1);
    // One tick per task and the one that found nothing.
    EXPECT_EQ(ticks.count, 501);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[i], i);

    // Idle again: the next post wakes it once more.
    int ran = 0;
    m_loop->PostTask(CreateTask([&ran] { ++ran; }));
    EXPECT_TRUE(WaitUntil([&] { return ran == 1; }));
    EXPECT_EQ(wakes.count, 2);
    QCoreApplication::instance()->removeEventFilter(&ticks);
    QCoreApplication::instance()->removeEventFilter(&wakes);
}

TEST_F(GuiLoopTest, PostsRacingTheLastTickAreNeverLost)
{
    // Posts land while the GUI thread drains and stops its timer over and over: each must
    // either be seen by the tick that would stop or wake the loop again.
    constexpr int kPosts = 3000;
    std::atomic<int> ran{0};
    std::thread worker([&] {
        for (int i = 0; i < kPosts; ++i) {
            m_loop->PostTask(CreateTask([&ran] { ++ran; }));
            if (i % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const bool all = WaitUntil([&] { return ran.load() == kPosts; });
    worker.join();
    EXPECT_TRUE(all) << ran.load() << " of " << kPosts;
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
