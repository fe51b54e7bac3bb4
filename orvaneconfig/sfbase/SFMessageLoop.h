// Message loops: loop 1 is driven by the Qt event loop of the GUI thread, loops 2 to 4
// each by a worker thread that sleeps until a task arrives. The manager maps ids to loops.
#pragma once

#include "SFBase.h"
#include "SFTask.h"

#include <QObject>

#include <atomic>
#include <map>
#include <memory>

class QTimer;
class QEvent;

namespace LumivoBase {

class CSFThreadEx_Qt;

enum MESSAGE_LOOP_ID : int { ML_MAIN = 1, ML_HELPER = 2, ML_SDK = 3, ML_LOG = 4 };

class CSFMessageControl {
public:
    class CDelegate {
    public:
        virtual int ProcessTask() = 0;
        virtual int ProcessReserved() = 0;
        virtual int ProcessSecondTask() = 0;
        virtual int IsIdle() = 0;

    protected:
        ~CDelegate() = default;
    };

    virtual ~CSFMessageControl() = default;
    virtual void Run() = 0;
    virtual void Notify() = 0;
    virtual void Stop() = 0;
    virtual void Wake() {}
};

// Worker-thread driver: runs tasks one after another with a pause after each and sleeps
// on its event when there is nothing to do.
class CSFMessageControl_Default : public CSFMessageControl {
public:
    explicit CSFMessageControl_Default(std::weak_ptr<CDelegate> delegate);
    ~CSFMessageControl_Default() override;

    void Run() override;
    void Notify() override;
    void Stop() override;
    void Wake() override { Notify(); }

    // Pause after each task (5 ms). The pause function is CSFSystem::Sleep; tests replace it
    // to count pauses without spending the time.
    static constexpr int kTaskPauseMs = 5;
    typedef void (*PauseFunction)(int milliseconds);
    void SetPauseFunction(PauseFunction pause) { m_pause = pause; }

private:
    std::weak_ptr<CDelegate> m_delegate;
    std::atomic<int> m_running;
    SF_SOFT_BASE::CSFEvent m_wakeEvent;
    SF_SOFT_BASE::CSFToolMutex m_lock;
    PauseFunction m_pause;
};

// GUI-thread driver: one task per tick of a zero-interval timer that runs only while there
// is work; a post from any thread to an idle loop restarts it through an event of type 9393.
class CSFMessageControl_Qt : public CSFMessageControl {
public:
    static constexpr int kWakeEventType = 9393;

    class MsgQObject : public QObject {
    public:
        void SetTimer(QTimer* timer) { m_pTimer = timer; }
        bool event(QEvent* e) override;
        bool eventFilter(QObject* watched, QEvent* e) override;

    private:
        QTimer* m_pTimer = nullptr;
    };

    explicit CSFMessageControl_Qt(std::weak_ptr<CDelegate> delegate);
    ~CSFMessageControl_Qt() override;

    void Run() override;
    void Notify() override;
    void Stop() override;
    void Wake() override { Notify(); }

private:
    std::weak_ptr<CDelegate> m_delegate;
    MsgQObject m_eventObject;
    QTimer* m_pTimer;
    // Set while the timer runs or a wake event is on its way: further posts then need no
    // event of their own, so a burst of posts wakes Qt once.
    std::atomic<bool> m_bArmed{true};
};

class CSFMessageLoop : public CSFMessageControl::CDelegate {
public:
    // Control kind 0: GUI driver (needs the Qt application object); 1: worker driver;
    // anything else: no driver.
    static std::shared_ptr<CSFMessageLoop> Create(int controlKind);
    CSFMessageLoop() = default;
    virtual ~CSFMessageLoop();

    // An empty task is ignored.
    void PostTask(const std::shared_ptr<CSFTask>& task);
    void Run();
    void SetThreadId(unsigned id) { m_nThreadId = id; }
    void SetThreadHandle(HANDLE handle) { m_hThread = handle; }
    unsigned GetThreadId() const { return m_nThreadId; }
    HANDLE GetThreadHandle() const { return m_hThread; }
    std::shared_ptr<CSFMessageControl> GetControl() const { return m_control; }
    // The worker thread object that runs this loop; empty for loop 1, and once the object is
    // gone (its thread holds it until it ends).
    std::shared_ptr<CSFThreadEx_Qt> GetWorkerThread() const { return m_worker.lock(); }

    int ProcessTask() override;
    int ProcessReserved() override { return 0; }
    int ProcessSecondTask() override;
    int IsIdle() override;

private:
    CSFTaskQueue m_firstQueue;
    CSFTaskQueue m_secondQueue;
    std::shared_ptr<CSFMessageControl> m_control;
    std::atomic<unsigned> m_nThreadId{0};
    std::atomic<HANDLE> m_hThread{nullptr};
    // Set once, before the thread starts; the thread object owns the loop, not the reverse.
    std::weak_ptr<CSFThreadEx_Qt> m_worker;
    friend class CSFThreadEx_Qt;
};

class CSFMessageLoopManager {
public:
    static std::shared_ptr<CSFMessageLoopManager> Instance();
    // The end of the run: every worker loop stops after the task it is running (tasks queued
    // behind it never run, posts from now on are only queued) and is waited for, waitMs at
    // most in all. True when no worker loop's thread runs any more. Loop 1 is left alone and
    // nothing is released.
    static bool Uninit(int waitMs);

    void AddMessageLoop(const std::shared_ptr<CSFMessageLoop>& loop, int id);
    // An id never added gives an empty pointer; callers must not post through it.
    std::shared_ptr<CSFMessageLoop> GetMessageLoop(int id);

private:
    std::map<int, std::shared_ptr<CSFMessageLoop>> m_loops;
    SF_SOFT_BASE::CSFToolMutex m_mutex;
};

class CSFThreadEx {
public:
    class CDelegate {
    public:
        virtual void ThreadProc() = 0;
        virtual ~CDelegate() = default;
    };
};

struct CThreadHandle {
    HANDLE hThread = nullptr;
};

// A worker thread that owns a message loop.
class CSFThreadEx_Qt : public CSFThreadEx::CDelegate, public std::enable_shared_from_this<CSFThreadEx_Qt> {
public:
    struct CreateParam {
        int nControlKind = 1;
    };
    struct CSFThreadData {
        SF_SOFT_BASE::CSFEvent startEvent;
        CreateParam param;
    };

    static std::shared_ptr<CSFThreadEx_Qt> Create(const CreateParam& param);
    CSFThreadEx_Qt();

    // Starts the thread and returns once it runs: 0 on success, -1 when the thread cannot
    // be created.
    int Start();
    std::shared_ptr<CSFMessageLoop> GetMessageLoop() const { return m_loop; }
    HANDLE GetThreadHandle() const { return m_handle ? m_handle->hThread : nullptr; }
    // Waits up to milliseconds (negative: without end) for the thread to end; true once it
    // has, or when it never started.
    bool WaitEnded(int milliseconds) const;

    void ThreadProc() override;

private:
    static unsigned ThreadRoutine(void* arg);

    std::shared_ptr<CThreadHandle> m_handle;
    std::shared_ptr<CSFThreadData> m_data;
    std::shared_ptr<CSFMessageLoop> m_loop;
    SF_SOFT_BASE::CSFThread m_thread;
};

// Posts a task to a loop by id; with the trace on, the task first records where it was
// posted from and prints its "PostMessage" line.
void PostTaskToLoop(int loopId, const std::shared_ptr<CSFTask>& task, const char* file, int line,
                    const char* taskName, const char* callerName);

} // namespace LumivoBase

// Builds and posts a task in one statement, for example
//   SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_StartUpgrade, "CUpgradeUILogic::StartUpgrade", logic, dev);
#define SF_POST_TASK(loopId, method, callerName, target, ...)                                             \
    ::LumivoBase::PostTaskToLoop((loopId), ::LumivoBase::CreateTask(method, target, ##__VA_ARGS__), __FILE__, \
                                 __LINE__, #method, (callerName))
