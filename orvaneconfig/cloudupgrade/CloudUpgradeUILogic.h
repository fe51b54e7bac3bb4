// UI-thread half of the cloud upgrade: forwards version checks to the worker, keeps the
// package downloads and the upgrade queue, and receives the worker's results on loop 1.
#pragma once

#include "CloudUpgradeLogic.h"
#include "CloudUpgradeTypes.h"
#include "ICloudUpgradePage.h"
#include "UpgradeTypes.h"
#include "UpgradeUILogic.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class IPageHost;

// One package download of the scheduler's list.
struct DOWNLOADTASK {
    enum State : int { STATE_WAITING = 0, STATE_DOWNLOADING = 1, STATE_REQUESTED = 2, STATE_ENDED = 3 };

    std::string strIP;
    std::string strMac;
    LONG lDownloadHandle = 0; // 1 while the start is requested
    int nLastPercent = 0;
    int nIndex = 0;
    int nOk = 0; // 1 once the package is complete in the download folder
    int nState = STATE_WAITING;
    int nRow = 0;
    std::string strSavePath; // UTF-8
    std::string strUrl;
    int nSameFileLink = -1; // an earlier unfinished entry with the same save path; -1 none
    int nBatch = 0; // the list's batch when the entry was added
    int nStopAsked = 0; // the user stopped this entry alone: its reports change nothing more
};

class CCloudUpgradeUILogic : public std::enable_shared_from_this<CCloudUpgradeUILogic> {
public:
    static constexpr int kMaxDownloads = 5;
    static constexpr int kMaxUpgrades = 5;
    static constexpr int kTickMs = 60000;

    // page may be empty (nothing is shown); host hears of module 4's stop. The minute tick
    // is a CSFTimer unless one is given.
    static std::shared_ptr<CCloudUpgradeUILogic> Create(std::weak_ptr<ICloudUpgradePage> page,
                                                        std::weak_ptr<IPageHost> host, CloudUpgradeWaits waits = {},
                                                        std::unique_ptr<IUpgradeTickSource> tick = nullptr);
    CCloudUpgradeUILogic(std::weak_ptr<ICloudUpgradePage> page, std::weak_ptr<IPageHost> host, CloudUpgradeWaits waits,
                         std::unique_ptr<IUpgradeTickSource> tick = nullptr);
    virtual ~CCloudUpgradeUILogic() = default;
    // Creates the worker; 1.
    int Init();

    // Flags written on loop 1 and read by the worker's jobs on loops 2 and 3.
    void SetStopCheck(int stop) { m_nStopCheck = stop; }
    int IsStopCheck() const { return m_nStopCheck; }
    // The stop belongs to the batch it was given in and is never taken back: 0 changes
    // nothing; a new batch has a stop of its own.
    void SetStopUpgrade(int stop);
    int IsStopUpgrade() const { return m_nStoppedBatch == m_nUpgradeBatch ? 1 : 0; }
    // For an upgrade job before each device call: its task still runs that job (batch,
    // index), was not stopped alone, and its batch was not stopped. Virtual so that tests
    // can land other events while a job is between its device calls.
    virtual bool IsJobLive(int index, int batch) const;
    int IsUserStopping() const { return m_nUserStop; }
    int IsStopPending() const { return m_nStopPending; }

    // Version checks: the request block (2416 bytes, may be null) and the remote device
    // are copied into the job now.
    void CloudUpgradeCheck(std::string ip, int port, std::string user, std::string password, std::string mac,
                           const tagNET_IN_CLOUD_UPGRADER_CHECK* request, std::string serial, unsigned char flag);
    void RemoteUpgraderCheck(const strudevice* device, std::string recorderMac, int row);

    // Package downloads (UI thread): at most five at a time; entries that share a save
    // path download it once.
    void AddDownloadTask(const char* ip, const char* mac, int row, std::string savePath, std::string url);
    // Links every waiting entry to the last earlier entry not ended with the same save
    // path (letters in any case), which it then follows.
    void LinkSameFileDownloads();
    void StartAllDownloads();
    void StartRowDownload(int row);
    // Starts waiting entries while fewer than five run (an entry added to a running batch);
    // the number started.
    int DownloadNext();
    void BatchStopDownload();
    // The first entry with this MAC (any case) holding a handle, of this row unless row is
    // negative, is stopped; true when a stop was posted, whose answer ends the entry.
    bool StopSingleDownload(std::string ip, std::string mac, int row = -1);
    void ClearDownVecTask();
    int IsDownloading() const { return m_nDownloading; }
    int IsStoppingDownload() const { return m_nStopAllDownloads; }
    const std::vector<DOWNLOADTASK>& GetDownloadList() const { return m_downloads; }
    int GetDownloadBatch() const { return m_nDownloadBatch; }

    // The upgrade batch (UI thread). StartUpgrade is always called with (0, 0).
    void StartUpgrade(LONG loginHandle, int restart);
    // The user's stop of the whole batch (also the staged close's): waiting tasks end at
    // once, running ones when their stops answer; then module 4 reports stopped.
    void StopUpgrade();
    void StopUpgradeSingle(int row);
    // Starts what may start now (a task added to a running batch).
    void UpgradeNext();
    // A camera behind a recorder gets no job of its own: the recorder's task carries it. One
    // queued without that task (its recorder not in the batch, or already ended) ends with
    // "Start to upgrade failed." (posted by StartUpgrade and UpgradeNext; batch: the queue's).
    void EndUncarriedRemotes(int batch);
    // The device of running task index went offline, its login with it: posted where the drop
    // is seen, so the queue may have been replaced meanwhile, and the task at index then holds
    // another login (or none) and is left alone.
    void DisConnect(int index, LONG loginHandle);
    // The device of a succeeded task came back: its old login closes, its followers go on.
    void UpgradeNext_Reboot(LONG loginHandle, std::string ip);
    void SetRebooted(int index);
    // For the main frame's device callbacks (loop 1): the task that holds a login; index -1
    // when none does.
    struct LoginTask {
        int index = -1;
        bool success = false;
        bool finished = false;
    };
    LoginTask FindTaskByLogin(LONG loginHandle) const;
    // A device came back: a succeeded task holding the login (finished, or its stop's result
    // still on the way) is marked rebooted;
    // true when its reboot lets others go on (it is a device itself, or a waiting task
    // follows it for the same file).
    bool MarkRebooted(LONG loginHandle);
    // A drop of the device of task index is told to the user at most once per device and
    // batch, and not for an ended task nor after the user's own stop; true when to tell.
    bool TakeOfflineNotice(int index);
    // Closes every login, empties the queue and the download list.
    void ResetTasks();
    int IsUpgrading() const { return m_nUpgrading; }
    bool IsUpgradeFull() const;
    // Tasks holding one of the five places (any thread; takes the lock).
    int GetRunningCount() const;
    int GetUpgradeBatch() const { return m_nUpgradeBatch; }
    // The minute tick (posts SetTime to loop 1) and its work.
    static void TickProc(int timerId, void* user);
    void SetTime();

    // The upgrade queue (UI thread).
    // version: a remote device's firmware now (its success is a change of it).
    void AddUpgradeTask(int port, const char* ip, const char* user, const char* password, const char* mac,
                        const char* sn, int row, std::string path, const CLOUD_REMOTE_BLOCK* remote,
                        const char* version = nullptr);
    void ClearUpgradeVecTask();
    // Links every waiting task to the first earlier unfinished task of the same serial
    // number (its group lead), or else of the same package path (letters in any case),
    // which it then follows.
    void LinkSameDeviceUpgrades();
    // A copy of the queue for readers; the records are shared (their fields under the lock).
    std::vector<std::shared_ptr<CCloudUpgradeTaskInfo>> GetTaskList() const;

    // For the worker's stop job (any thread; each takes the lock once).
    struct StopDecision {
        bool queueEmpty = false; // the stop-pending flag was cleared
        bool noTask = false; // another batch's or an unknown index
        LONG upgradeHandle = 0; // the task's when its end was decided (1: its job had not answered)
        bool logout = false;
        std::vector<LONG> followerLogouts;
    };
    // The task's upgrade handle goes to 0 and its place is given back (the upgrade to stop is
    // the one it held then); the logout of its login is decided; with a reason, its unfinished
    // same-file followers are set running without handle and the logins to close among them
    // are named.
    StopDecision DecideStopUpgrade(int index, UPGRADE_ERROR_NUMBER reason, int batch);
    // For the read of a recorder's list (any thread): task index of this batch still has
    // remote tasks that wait for it, and the batch was not stopped.
    bool WaitsForRemoteVersions(int index, int batch) const;
    // For the disconnect job: the task's handles; false when there is no such task.
    bool GetDisconnectHandles(int index, int batch, LONG& upgradeHandle, LONG& loginHandle, int& remoteTarget) const;

    // Results of the worker and the SDK callbacks, on loop 1.
    virtual void Task_CloudUpgradeCheck_Ret(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request,
                                            std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result,
                                            std::string ip, std::string mac, LONG loginHandle, int checkCode);
    virtual void Task_RemoteUpgraderCheck_Ret(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result,
                                              std::string sn, std::string recorderMac, int row);
    virtual void Task_StartDownloadFile_Ret(std::string mac, LONG downloadHandle, int index, int batch);
    virtual void Task_StopDownloadFile_Ret(int stopResult, LONG downloadHandle, int index, int ok, int batch);
    // user is only a tag here: the worker owns and releases it.
    virtual void Task_DownLoadCallBack_Ret(LONG downloadHandle, tagemCloudDownloadState state, unsigned long progress,
                                           int index, DOWNLOADUSER* user, int batch);
    virtual void Task_Login_Ret(std::string ip, std::string mac, LONG loginHandle, int index, int loginError,
                                int batch);
    virtual void Task_StartUpgrade_Ret(std::string ip, std::string mac, LONG upgradeHandle, int index, int batch);
    virtual void Task_SendFile_Ret(std::string ip, std::string mac, int ok, int index, int batch);
    virtual void Task_StopUpgrade_Ret(int index, UPGRADE_ERROR_NUMBER reason, int batch);
    virtual void Task_DisconnectStopUpgrade_Ret(int index, int batch);
    virtual void Task_UpgradeCallBack_Ret(LONG loginHandle, LONG upgradeHandle, int total, int sent);
    // What the devices behind the recorder of task index run now that it is back (ok 0: it
    // did not tell): each of its remote tasks ends, with success where its version changed,
    // failed where it did not, and timed out where it could not be read.
    virtual void Task_ReadRemoteVersions_Ret(int index, int ok, std::vector<RemoteVersion> versions, int batch);

    std::shared_ptr<CCloudUpgradeLogic> GetWorker() const { return m_pWorker; }

protected:
    // What a queue change leads to (page calls, posts, timer calls), run once the lock is
    // released.
    typedef std::vector<std::function<void()>> Effects;
    static void RunEffects(Effects& fx);
    void Page(Effects& fx, std::function<void(ICloudUpgradePage&)> call);
    // With the lock held:
    CCloudUpgradeTaskInfo* TaskAtLocked(int index) const;
    CCloudUpgradeTaskInfo* TaskOfLocked(int index, int batch) const;
    // The task of a job result while that job may still act: not ended, not stopped alone,
    // its batch not stopped; else null.
    CCloudUpgradeTaskInfo* LiveTaskLocked(int index, int batch) const;
    // A new batch identity for what the queue holds (its stop and notices start afresh).
    void NewBatchLocked();
    std::vector<int> GroupLocked(int index) const;
    bool IsUpgradeFullLocked() const;
    int RunningLocked() const;
    // The five places, decided here alone: whether task may hold one. A task that holds one
    // keeps it; a waiting task takes one while fewer than five are held; a task that gave its
    // place back (a stop decided its end, or it ended) never takes one again.
    bool MayHoldPlaceLocked(const CCloudUpgradeTaskInfo& task) const;
    // Sets the task running and posts its job; false, with nothing changed, when it may not
    // take a place (a remote task takes none).
    bool PostJobLocked(Effects& fx, CCloudUpgradeTaskInfo& task);
    void PostStopLocked(Effects& fx, const CCloudUpgradeTaskInfo& task, UPGRADE_ERROR_NUMBER reason);
    void PostCleanUp(Effects& fx, LONG login, LONG handle);
    int StartUpgrade_FirstFiveLocked(Effects& fx);
    bool StartUpgrade_SameFileLocked(Effects& fx, int index, int predecessor);
    int UpgradeNext_SameFileLocked(Effects& fx);
    bool StartRemotesAfterLocked(Effects& fx, size_t index);
    void UpgradeNextLocked(Effects& fx);
    void SetUpgradeResultLocked(Effects& fx, int index, UPGRADE_ERROR_NUMBER code);
    void SetGroupResultLocked(Effects& fx, int index, UPGRADE_ERROR_NUMBER code);
    // The unfinished tasks that wait for task index's file: its same-file followers, each
    // with the later tasks of its own device.
    std::vector<int> FollowersOfLocked(int index) const;
    // A waiting task whose same-file predecessor or same-device lead has ended.
    bool WaitsForEndedLocked(const CCloudUpgradeTaskInfo& task) const;
    // The unfinished remote tasks whose recorder's own task is index.
    std::vector<int> RemotesOfLocked(int index) const;
    // A recorder's task ended without success: its remote tasks end with its code.
    void EndRemotesLocked(Effects& fx, int index, UPGRADE_ERROR_NUMBER code);
    void CheckUpgradeFinishLocked(Effects& fx);
    void ReportStoppedLocked(Effects& fx);
    // A waiting remote task whose recorder's own task is not in the queue or has ended.
    bool IsUncarriedLocked(const CCloudUpgradeTaskInfo& task) const;
    // Posts EndUncarriedRemotes when the queue holds such a task.
    void PostEndUncarriedLocked(Effects& fx);

    bool IsDownloadFull() const;
    // Starts waiting entries in list order while fewer than five run; the number started.
    int StartWaitingDownloads();
    // Whether entry i waits for the file entry leader downloads: its same-file links lead
    // there, also through other followers (a third row of one package links to the second).
    bool FollowsDownload(size_t i, int leader) const;
    void StartDownloadFile(int index);
    void FinishDownload(int index, int ok, int state, LONG handle);
    void CheckDownloadFinish();
    // The entry of a result, or null for another batch's or an unknown index.
    DOWNLOADTASK* DownloadOf(int index, int batch);
    void PostStopDownload(LONG handle, int index, int ok, int batch);
    // After an entry ended: the next ones start, or the batch ends.
    void AfterDownloadEnded();

    std::weak_ptr<ICloudUpgradePage> m_page;
    std::weak_ptr<IPageHost> m_host;
    const CloudUpgradeWaits m_waits;
    std::shared_ptr<CCloudUpgradeLogic> m_pWorker;
    // Guards the queue and the task fields against the worker's stop jobs; held only while
    // they are read or changed, never across an SDK call or a post.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CCloudUpgradeTaskInfo>> m_tasks;
    std::unique_ptr<IUpgradeTickSource> m_pTick;
    int m_nUpgrading = 0;
    std::atomic<int> m_nUpgradeBatch{1};
    // The last batch the user stopped (0 none): its jobs touch no device any more.
    std::atomic<int> m_nStoppedBatch{0};
    // Devices (upper-case MAC) whose drop was told in this batch.
    std::set<std::string> m_offlineNoticed;
    // Logins a job opened for a task already ended (or of an emptied queue), by (batch,
    // index), closed with the job's start result.
    std::map<std::pair<int, int>, LONG> m_strayLogins;
    std::vector<DOWNLOADTASK> m_downloads;
    int m_nDownloadBatch = 1;
    int m_nDownloading = 0;
    int m_nStopAllDownloads = 0;
    std::atomic<int> m_nUserStop{0};
    std::atomic<int> m_nStopCheck{0};
    std::atomic<int> m_nStopPending{0};
};
