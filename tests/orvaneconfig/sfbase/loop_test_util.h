// Helpers shared by the message-loop tests.
#pragma once

#include "SFMessageLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace LumivoBase;
using SF_SOFT_BASE::CSFEvent;
using SF_SOFT_BASE::SFWaitForThread;

// Pause function that counts pauses instead of sleeping, so many tasks stay quick.
inline std::atomic<int> g_pauses{0};
inline void CountPause(int ms)
{
    if (ms == CSFMessageControl_Default::kTaskPauseMs)
        ++g_pauses;
}

// Records real pauses and sleeps them.
inline std::atomic<int> g_realPauses{0};
inline void SleepAndCount(int ms)
{
    ++g_realPauses;
    SF_SOFT_BASE::CSFSystem::Sleep(ms);
}

inline std::shared_ptr<CSFMessageControl_Default> WorkerControl(const std::shared_ptr<CSFMessageLoop>& loop)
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
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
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

