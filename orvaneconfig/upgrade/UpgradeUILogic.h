// UI-thread half of the local firmware upgrade: the queue of devices, at most three of
// them handed to the worker at a time, their results and progress shown on the page's
// rows, and the one-minute tick that ends devices running too long.
#pragma once

#include "IUpgradePage.h"
#include "UpgradeTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CSFTimer;
class CUpgradeLogic;

// The periodic tick of the scheduler; a CSFTimer unless a test hands in its own.
class IUpgradeTickSource {
public:
    typedef void (*TickProc)(int id, void* user);
    virtual ~IUpgradeTickSource() = default;
    virtual int SetTimer(int interval, TickProc callback, void* user) = 0;
    virtual void KillTimer() = 0;
};

// The one-minute tick of the program: a CSFTimer.
std::unique_ptr<IUpgradeTickSource> MakeSFTimerTick();

class CUpgradeUILogic : public std::enable_shared_from_this<CUpgradeUILogic> {
public:
    static constexpr int kMaxRunning = 3;
    static constexpr int kTickMs = 60000;
    static constexpr int kResultColumn = 3;
    static constexpr int kNoteColumn = 8;
    static constexpr int kResultIconId = 1156;
    static constexpr int kResultIconSize = 16;
    static constexpr int kResultIconLayout = 100;

    // Makes the device-loop worker; tests hand in one that records its jobs.
    using WorkerFactory = std::function<std::shared_ptr<CUpgradeLogic>(std::weak_ptr<CUpgradeUILogic>)>;

    // The tick is a CSFTimer when tick is null, the worker a CUpgradeLogic without factory.
    static std::shared_ptr<CUpgradeUILogic> Create(std::weak_ptr<IUpgradePage> page,
                                                   std::unique_ptr<IUpgradeTickSource> tick = nullptr,
                                                   WorkerFactory worker = nullptr);
    CUpgradeUILogic(std::weak_ptr<IUpgradePage> page, std::unique_ptr<IUpgradeTickSource> tick);
    ~CUpgradeUILogic();
    bool Init(const WorkerFactory& worker = nullptr);

    // Queue (UI thread).
    void AddUpgradeTask(int port, const char* ip, const char* user, const char* password, const char* mac, int row,
                        std::string path, int p2p);
    void ClearUpgradeVecTask();
    void LogoutAll();
    void StartUpgrade(LONG loginHandle, BOOL restart);
    void UpgradeNext();
    // The user's stop: the first phase waits for the jobs already on the device loop,
    // the second (StopUpgrade, from Task_Stop_Ret) stops what runs and cancels the rest.
    // A device past its transfer keeps its place until it reports; closing: the program
    // ends, so it is let go at once and the close waits for nothing the device does.
    void Stop(bool closing = false);
    void StopUpgrade();
    // Ends task index as offline after its whole file was sent; with a login, only if the
    // task still holds it.
    void DisConnect(int index, LONG loginHandle = 0);

    // Upgrading while a batch runs and while any task holds a place, whatever the stop.
    int IsUpgrading() const { return m_nBatchRunning || GetRunningCount() > 0 ? 1 : 0; }
    int IsSendingFile() const;
    int IsStopping() const { return m_nStop; }
    // The stop is under way: its barrier or stop answers are still out.
    int IsStopPending() const { return m_bBarrier || !m_stopsOut.empty() ? 1 : 0; }
    // The user's stop has done its work and left devices past their transfer installing:
    // nothing is left to stop, and they hold their places until they report.
    int IsLeftInstalling() const { return m_nStop && !IsStopPending() && GetRunningCount() > 0 ? 1 : 0; }

    // Look-ups (UI thread).
    int FindTask(const char* ip, const char* mac, LONG loginHandle) const;
    int FindTaskByUpgradeHandle(LONG upgradeHandle) const;
    // A task still running (also one past its transfer that a stop left to report).
    bool AnyTaskRunning() const;
    // A copy of the queue for readers on loop 1; the records are shared.
    std::vector<std::shared_ptr<CUpgradeTaskInfo>> GetTaskList() const;

    // The worker's stop job asks whether to log out (any thread; takes the lock).
    enum LogoutDecision { NO_TASK, KEEP_LOGIN, LOGOUT };
    LogoutDecision DecideStopLogout(LONG loginHandle) const;
    // A job asks before each device call whether it is still its task's own: the task
    // has not ended, no later job replaced it and its batch was not stopped (any thread;
    // takes the lock).
    bool IsJobWanted(int index, unsigned job) const;
    // A job hands over what it just opened (the login, then also the upgrade): false when it
    // is no longer its task's own, and the job closes them itself (any thread; takes the lock).
    bool HandOver(int index, unsigned job, LONG loginHandle, LONG upgradeHandle);

    // Results from the worker and the library, on loop 1. A job's result counts only while
    // the job is its task's own; any other changes nothing, and an upgrade it reports started
    // is stopped and its login closed.
    void Task_Login_Ret(std::string ip, std::string mac, LONG loginHandle, int index, int error, unsigned job);
    void Task_StartUpgrade_Ret(std::string ip, std::string mac, LONG upgradeHandle, int index, unsigned job,
                               LONG loginHandle);
    void Task_SendFile_Ret(std::string ip, std::string mac, int result, int index, unsigned job);
    // The job closed a login it had reported: the task no longer holds it.
    void Task_Logout_Ret(LONG loginHandle, int index);
    void Task_UpgradeCallBack_Ret(LONG loginHandle, LONG upgradeHandle, int total, int sent);
    void Task_Stop_Ret();
    void Task_StopUpgrade_Ret(LONG upgradeHandle, int stopResult, bool flag);

    // The tick: posts SetTime to loop 1.
    static int OnTimer(int timerId, void* user);
    void SetTime();

    int GetCurrentIndex() const { return m_nCurIndex; }
    // Tasks holding one of the three places (a device past its transfer that a stop left
    // installing among them).
    int GetRunningCount() const;
    std::shared_ptr<CUpgradeLogic> GetWorker() const { return m_pWorker; }

private:
    CUpgradeTaskInfo* TaskAt(int index) const;
    // The task whose current job is job (index first); null when none is.
    CUpgradeTaskInfo* TaskOfJob(int index, unsigned job) const;
    // Gives the task a place and posts its job.
    void PostJob(CUpgradeTaskInfo& task);
    void ReleasePlace(CUpgradeTaskInfo& task);
    static bool Startable(const CUpgradeTaskInfo& task);
    void SetState(CUpgradeTaskInfo& task, int state);
    void Restart(LONG loginHandle);
    void ShowResult(int row, int code);
    void EndTask(CUpgradeTaskInfo& task, int code);
    void SetNote(int row, const wchar_t* key);
    // The one place a batch ends: nothing holds a place or waits, the stop has done its
    // work; then the tick stops, the buttons come back and module 1 is reported.
    void EndBatchIfDone();
    void RestartTick();

    std::weak_ptr<IUpgradePage> m_page;
    std::shared_ptr<CUpgradeLogic> m_pWorker;
    std::unique_ptr<IUpgradeTickSource> m_pTick;
    // Guards the queue and the task fields against the worker's stop job; the UI thread
    // holds it only while it changes them, never across a library call or a post.
    mutable std::mutex m_mutex;
    int m_nStop = 0;
    int m_nCurIndex = -1;
    // The upgrades the stop asked to stop and whose answer is not back: each counts once,
    // whatever stop asked, and its answer counts also when its task ended meanwhile.
    std::set<LONG> m_stopsOut;
    int m_nBatchRunning = 0;
    bool m_bBarrier = false;   // the stop's first phase waits for the device loop
    bool m_bReportDue = false; // a stop reports module 1 once its batch has ended
    bool m_bClosing = false;   // the program ends: a device past its transfer is let go
    unsigned m_nLastJob = 0;
    std::vector<std::shared_ptr<CUpgradeTaskInfo>> m_tasks;
};
