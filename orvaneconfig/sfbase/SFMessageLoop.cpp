#include "SFMessageLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <vector>

namespace LumivoBase {

using SF_SOFT_BASE::CSFToolAutoMutexLock;

// ---- worker driver ----------------------------------------------------------

CSFMessageControl_Default::CSFMessageControl_Default(std::weak_ptr<CDelegate> delegate)
    : m_delegate(std::move(delegate)), m_running(1), m_pause(&SF_SOFT_BASE::CSFSystem::Sleep)
{
    m_wakeEvent.Create(1, 1);
}

CSFMessageControl_Default::~CSFMessageControl_Default()
{
    if (m_running)
        Stop();
    m_wakeEvent.Close();
}

void CSFMessageControl_Default::Run()
{
    if (m_delegate.expired())
        return;
    while (m_running) {
        std::shared_ptr<CDelegate> loop = m_delegate.lock();
        if (!loop)
            return;
        if (loop->ProcessTask() || loop->ProcessSecondTask()) {
            m_pause(kTaskPauseMs);
            continue;
        }
        // Going to sleep and Notify take the same lock, so a post that lands after the
        // last ProcessTask either shows in IsIdle or sets the event after our reset.
        // Stop is checked under the lock too: its wake-up may have come just before our reset.
        CSFToolAutoMutexLock lock(&m_lock);
        if (m_running && loop->IsIdle()) {
            m_wakeEvent.Reset();
            lock.Unlock();
            m_wakeEvent.Wait(static_cast<int>(INFINITE));
        }
    }
}

void CSFMessageControl_Default::Notify()
{
    CSFToolAutoMutexLock lock(&m_lock);
    m_wakeEvent.Set();
}

void CSFMessageControl_Default::Stop()
{
    m_running = 0;
    CSFToolAutoMutexLock lock(&m_lock);
    m_wakeEvent.Set();
}

// ---- GUI driver -------------------------------------------------------------

bool CSFMessageControl_Qt::MsgQObject::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(kWakeEventType) && m_pTimer && !m_pTimer->isActive())
        m_pTimer->start(0);
    return false;
}

bool CSFMessageControl_Qt::MsgQObject::eventFilter(QObject* /*watched*/, QEvent* e)
{
    if (e->type() != QEvent::Timer || !m_pTimer || static_cast<QTimerEvent*>(e)->timerId() != m_pTimer->timerId())
        return false;
    std::shared_ptr<CSFMessageLoop> loop = CSFMessageLoopManager::Instance()->GetMessageLoop(ML_MAIN);
    if (!loop)
        return false;
    loop->Run();
    return true;
}

CSFMessageControl_Qt::CSFMessageControl_Qt(std::weak_ptr<CDelegate> delegate)
    : m_delegate(std::move(delegate)), m_pTimer(new QTimer(&m_eventObject))
{
    m_eventObject.SetTimer(m_pTimer);
    m_pTimer->start(0);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(&m_eventObject);
}

CSFMessageControl_Qt::~CSFMessageControl_Qt()
{
    m_pTimer->stop();
    m_eventObject.SetTimer(nullptr);
    delete m_pTimer;
}

void CSFMessageControl_Qt::Run()
{
    std::shared_ptr<CDelegate> loop = m_delegate.lock();
    if (!loop)
        return;
    if (loop->ProcessTask() || loop->ProcessSecondTask())
        return;
    // Disarm before the last look at the queues: a post that still saw the flag set has
    // pushed its task already and shows here; a later one finds the flag clear and wakes us.
    m_bArmed.store(false);
    if (!loop->IsIdle() && !m_bArmed.exchange(true))
        return;
    m_pTimer->stop();
}

void CSFMessageControl_Qt::Notify()
{
    if (m_bArmed.exchange(true))
        return;
    QCoreApplication::postEvent(&m_eventObject, new QEvent(static_cast<QEvent::Type>(kWakeEventType)));
}

void CSFMessageControl_Qt::Stop()
{
    m_pTimer->stop();
    m_bArmed.store(false);
}

// ---- loop -------------------------------------------------------------------

std::shared_ptr<CSFMessageLoop> CSFMessageLoop::Create(int controlKind)
{
    auto loop = std::make_shared<CSFMessageLoop>();
    std::weak_ptr<CSFMessageControl::CDelegate> self = loop;
    if (controlKind == 0)
        loop->m_control = std::make_shared<CSFMessageControl_Qt>(self);
    else if (controlKind == 1)
        loop->m_control = std::make_shared<CSFMessageControl_Default>(self);
    return loop;
}

CSFMessageLoop::~CSFMessageLoop()
{
    m_control.reset();
}

void CSFMessageLoop::PostTask(const std::shared_ptr<CSFTask>& task)
{
    if (!task)
        return;
    m_firstQueue.PushTask(task);
    if (m_control)
        m_control->Notify();
}

void CSFMessageLoop::Run()
{
    if (m_control)
        m_control->Run();
}

int CSFMessageLoop::ProcessTask()
{
    return m_firstQueue.ProcessOne();
}

int CSFMessageLoop::ProcessSecondTask()
{
    return m_secondQueue.ProcessOne();
}

int CSFMessageLoop::IsIdle()
{
    return m_firstQueue.IsEmpty() && m_secondQueue.IsEmpty();
}

// ---- manager ----------------------------------------------------------------

std::shared_ptr<CSFMessageLoopManager> CSFMessageLoopManager::Instance()
{
    // Never destroyed: a worker still in its task when the end's wait is over may post
    // while static objects go away.
    static auto* manager = new std::shared_ptr<CSFMessageLoopManager>(std::make_shared<CSFMessageLoopManager>());
    return *manager;
}

bool CSFMessageLoopManager::Uninit(int waitMs)
{
    std::shared_ptr<CSFMessageLoopManager> manager = Instance();
    std::vector<std::shared_ptr<CSFThreadEx_Qt>> workers;
    {
        CSFToolAutoMutexLock lock(&manager->m_mutex);
        for (const auto& entry : manager->m_loops) {
            if (std::shared_ptr<CSFThreadEx_Qt> worker = entry.second ? entry.second->GetWorkerThread() : nullptr)
                workers.push_back(std::move(worker));
        }
    }
    // All are told first, so they finish their tasks side by side; the waits are outside the
    // lock, as a worker's last task may still post.
    for (const auto& worker : workers) {
        if (std::shared_ptr<CSFMessageControl> control = worker->GetMessageLoop()->GetControl())
            control->Stop();
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    const unsigned self = SF_SOFT_BASE::SFGetCurrentThreadId();
    bool ended = true;
    for (const auto& worker : workers) {
        if (worker->GetMessageLoop()->GetThreadId() == self) { // a task cannot outwait its own thread
            ended = false;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        ended = worker->WaitEnded(static_cast<int>(std::max<long long>(left, 0))) && ended;
    }
    return ended;
}

void CSFMessageLoopManager::AddMessageLoop(const std::shared_ptr<CSFMessageLoop>& loop, int id)
{
    std::shared_ptr<CSFMessageLoop> replaced;
    CSFToolAutoMutexLock lock(&m_mutex);
    auto it = m_loops.find(id);
    if (it != m_loops.end()) {
        replaced = std::move(it->second);
        m_loops.erase(it);
    }
    m_loops[id] = loop;
    lock.Unlock();
    // The replaced loop goes here, outside the lock, in case its tasks post on release.
}

std::shared_ptr<CSFMessageLoop> CSFMessageLoopManager::GetMessageLoop(int id)
{
    CSFToolAutoMutexLock lock(&m_mutex);
    auto it = m_loops.find(id);
    return it == m_loops.end() ? std::shared_ptr<CSFMessageLoop>() : it->second;
}

// ---- worker thread ----------------------------------------------------------

CSFThreadEx_Qt::CSFThreadEx_Qt() : m_handle(std::make_shared<CThreadHandle>()) {}

std::shared_ptr<CSFThreadEx_Qt> CSFThreadEx_Qt::Create(const CreateParam& param)
{
    auto thread = std::make_shared<CSFThreadEx_Qt>();
    thread->m_data = std::make_shared<CSFThreadData>();
    thread->m_data->param = param;
    thread->m_loop = CSFMessageLoop::Create(param.nControlKind);
    thread->m_loop->m_worker = thread;
    return thread;
}

bool CSFThreadEx_Qt::WaitEnded(int milliseconds) const
{
    const HANDLE thread = GetThreadHandle();
    return !thread || SF_SOFT_BASE::SFWaitForThread(thread, milliseconds) == WAIT_OBJECT_0;
}

int CSFThreadEx_Qt::Start()
{
    if (m_handle->hThread)
        return 0;
    SF_SOFT_BASE::CSFEvent& started = m_data->startEvent;
    started.Create(1, 1);
    started.Reset();
    // The new thread copies this pointer before it signals; it stays valid until then.
    std::shared_ptr<CSFThreadEx_Qt> self = shared_from_this();
    if (!m_thread.Start(0, &CSFThreadEx_Qt::ThreadRoutine, &self, 0, nullptr)) {
        // Nothing would ever signal the start event.
        started.Close();
        return -1;
    }
    m_handle->hThread = m_thread.GetThreadInfo()->hThread;
    started.Wait(static_cast<int>(INFINITE));
    started.Close();
    m_loop->SetThreadHandle(m_handle->hThread);
    return 0;
}

unsigned CSFThreadEx_Qt::ThreadRoutine(void* arg)
{
    std::shared_ptr<CSFThreadEx_Qt> self = *static_cast<std::shared_ptr<CSFThreadEx_Qt>*>(arg);
    self->ThreadProc();
    self.reset();
    return 0;
}

void CSFThreadEx_Qt::ThreadProc()
{
    m_data->startEvent.Set();
    m_loop->SetThreadId(SF_SOFT_BASE::SFGetCurrentThreadId());
    m_loop->Run();
}

// ---- posting ----------------------------------------------------------------

void PostTaskToLoop(int loopId, const std::shared_ptr<CSFTask>& task, const char* file, int line,
                    const char* taskName, const char* callerName)
{
    if (task)
        task->RecordPostSite(loopId, file ? file : "", line, taskName ? taskName : "", callerName ? callerName : "", 1);
    if (std::shared_ptr<CSFMessageLoop> loop = CSFMessageLoopManager::Instance()->GetMessageLoop(loopId))
        loop->PostTask(task);
}

} // namespace LumivoBase
