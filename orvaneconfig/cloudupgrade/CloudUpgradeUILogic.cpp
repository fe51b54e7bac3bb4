/*
 * Runs the UI-loop half of the cloud upgrade. It copies each request into a job posted to the
 * worker (CCloudUpgradeLogic) on the ML_HELPER or ML_SDK loop, and it takes the worker's answers
 * back through the Task_*_Ret methods. The download list is used on the UI loop without a lock,
 * while the upgrade queue is guarded by m_mutex because the worker's stop and disconnect jobs read
 * it too. Each posted job carries the batch number of its list, so an answer that arrives after
 * the list was cleared fails DownloadOf or TaskOfLocked and only cleans up. Create must build the
 * object so that the worker exists before any post.
 */
#include "CloudUpgradeUILogic.h"

#include "common/TextHelper.h"
#include "host/PageHost.h"

#include "SFMessageLoop.h"

#include <sys/stat.h>

#include <cstring>

using namespace LumivoBase;

namespace {

// Zero-fills the whole field, then copies at most N-1 bytes, so the field always ends in NUL.
// Example: N = 16 and a 20-character text copy 15 bytes, and byte 15 stays 0. Null text leaves the
// field empty.
template <size_t N> void CopyText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    if (text)
        std::memcpy(field, text, strnlen(text, N - 1));
}

// True only for an existing regular file: an empty path returns before stat, and a directory at
// the path gives false.
bool IsFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Init runs after make_shared because weak_from_this is empty until a shared_ptr owns the object,
// so calling it from the constructor would give the worker an expired pointer.
std::shared_ptr<CCloudUpgradeUILogic> CCloudUpgradeUILogic::Create(std::weak_ptr<ICloudUpgradePage> page,
                                                                   std::weak_ptr<IPageHost> host,
                                                                   CloudUpgradeWaits waits,
                                                                   std::unique_ptr<IUpgradeTickSource> tick)
{
    auto logic = std::make_shared<CCloudUpgradeUILogic>(std::move(page), std::move(host), waits, std::move(tick));
    logic->Init();
    return logic;
}

// A null tick source is replaced by MakeSFTimerTick().
CCloudUpgradeUILogic::CCloudUpgradeUILogic(std::weak_ptr<ICloudUpgradePage> page, std::weak_ptr<IPageHost> host,
                                           CloudUpgradeWaits waits, std::unique_ptr<IUpgradeTickSource> tick)
    : m_page(std::move(page)), m_host(std::move(host)), m_waits(waits),
      m_pTick(tick ? std::move(tick) : MakeSFTimerTick())
{
}

int CCloudUpgradeUILogic::Init()
{
    // The worker holds only a weak reference back, so it never keeps this object alive.
    m_pWorker = std::make_shared<CCloudUpgradeLogic>(weak_from_this(), m_waits);
    return 1;
}

// All fields are filled before the lock is taken, since no other thread can see the new record
// yet. The index and batch are then taken under the lock: the index is the queue position at the
// moment of the push.
void CCloudUpgradeUILogic::AddUpgradeTask(int port, const char* ip, const char* user, const char* password,
                                          const char* mac, const char* sn, int row, std::string path,
                                          const CLOUD_REMOTE_BLOCK* remote, const char* version)
{
    auto task = std::make_shared<CCloudUpgradeTaskInfo>();
    task->nPort = port;
    CopyText(task->szIP, ip);
    CopyText(task->szMac, mac);
    CopyText(task->szUser, user);
    CopyText(task->szPassword, password);
    CopyText(task->szSN, sn);
    task->nRow = row;
    task->strFilePath = std::move(path);
    if (remote) {
        task->remote = *remote;
        // A copied device ID may not be terminated in its source, so its last byte is forced to
        // NUL.
        task->remote.szDeviceID[sizeof task->remote.szDeviceID - 1] = '\0';
    }
    if (version)
        CopyText(task->szVersion, version);
    std::lock_guard<std::mutex> lock(m_mutex);
    task->nIndex = static_cast<int>(m_tasks.size());
    task->nBatch = m_nUpgradeBatch;
    m_tasks.push_back(std::move(task));
}

// NewBatchLocked gives the emptied queue a new batch number, so late results of the cleared tasks
// no longer match any task.
void CCloudUpgradeUILogic::ClearUpgradeVecTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.clear();
    NewBatchLocked();
}

std::vector<std::shared_ptr<CCloudUpgradeTaskInfo>> CCloudUpgradeUILogic::GetTaskList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The vector is copied under the lock; the records themselves stay shared with the queue.
    return m_tasks;
}

CCloudUpgradeUILogic::StopDecision CCloudUpgradeUILogic::DecideStopUpgrade(int index, UPGRADE_ERROR_NUMBER reason,
                                                                           int batch)
{
    StopDecision decision;
    std::lock_guard<std::mutex> lock(m_mutex);
    // With nothing queued, the decision only clears the stop-pending flag.
    if (m_tasks.empty()) {
        m_nStopPending = 0;
        decision.queueEmpty = true;
        return decision;
    }
    CCloudUpgradeTaskInfo* found = TaskOfLocked(index, batch);
    if (!found) {
        decision.noTask = true;
        return decision;
    }
    CCloudUpgradeTaskInfo& task = *found;
    decision.upgradeHandle = task.lUpgradeHandle;
    // Taking and zeroing the handle here means that a second decision for the same task returns 0.
    task.lUpgradeHandle = 0;
    const bool closeLogins = m_nUserStop != 0 || task.nStopped != 0;
    // Before the file is sent, the login closes only on the user's stop or a stop of this task
    // alone. Example: a plain failure with nFileSent 0 keeps the login.
    if (task.nFileSent != 1)
        decision.logout = closeLogins; // else kept for the reconnection
    else
        decision.logout = task.remote.nRemoteTarget >= 0; // a device itself: closed after its reboot
    // A device that reported success keeps its followers waiting for its return; a task
    // that has ended decided its followers' lot when it ended.
    if (reason == UPGRADE_SUCCESS || task.nSuccess || task.nState == CCloudUpgradeTaskInfo::STATE_FINISHED)
        return decision;
    // Only unfinished tasks whose nSameFilePredecessor is this index are changed; the task itself
    // is skipped. Each one's login is listed for closing only when closeLogins holds and it has a
    // login.
    for (const std::shared_ptr<CCloudUpgradeTaskInfo>& other : m_tasks) {
        if (other.get() == &task || other->nState == CCloudUpgradeTaskInfo::STATE_FINISHED
            || other->nSameFilePredecessor != index)
            continue;
        other->lUpgradeHandle = 0;
        other->nState = CCloudUpgradeTaskInfo::STATE_RUNNING;
        if (closeLogins && other->lLoginHandle != 0)
            decision.followerLogouts.push_back(other->lLoginHandle);
    }
    return decision;
}

bool CCloudUpgradeUILogic::GetDisconnectHandles(int index, int batch, LONG& upgradeHandle, LONG& loginHandle,
                                                int& remoteTarget) const
{
    // All three values are read under one lock, so they come from a single state of the task; on
    // false the outputs are left untouched.
    std::lock_guard<std::mutex> lock(m_mutex);
    const CCloudUpgradeTaskInfo* found = TaskOfLocked(index, batch);
    if (!found)
        return false;
    const CCloudUpgradeTaskInfo& task = *found;
    upgradeHandle = task.lUpgradeHandle;
    loginHandle = task.lLoginHandle;
    remoteTarget = task.remote.nRemoteTarget;
    return true;
}

// ---- Version checks ---------------------------------------------------------------

void CCloudUpgradeUILogic::CloudUpgradeCheck(std::string ip, int port, std::string user, std::string password,
                                             std::string mac, const tagNET_IN_CLOUD_UPGRADER_CHECK* request,
                                             std::string serial, unsigned char flag)
{
    // The request is copied into a shared block before the post, so the caller's buffer may go
    // away; a null request becomes zeros.
    auto copy = std::make_shared<tagNET_IN_CLOUD_UPGRADER_CHECK>();
    if (request)
        std::memcpy(copy.get(), request, sizeof *copy);
    else
        std::memset(copy.get(), 0, sizeof *copy);
    SF_POST_TASK(ML_HELPER, &CCloudUpgradeLogic::Task_CloudUpgradeCheck, "CCloudUpgradeUILogic::CloudUpgradeCheck",
                 m_pWorker, ip, port, user, password, mac, copy, serial, flag);
}

void CCloudUpgradeUILogic::RemoteUpgraderCheck(const strudevice* device, std::string recorderMac, int row)
{
    // The device record is copied for the same reason; a null device becomes a zero record.
    auto copy = std::make_shared<strudevice>();
    if (device)
        std::memcpy(copy.get(), device, sizeof *copy);
    else
        std::memset(copy.get(), 0, sizeof *copy);
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_RemoteUpgraderCheck, "CCloudUpgradeUILogic::RemoteUpgraderCheck",
                 m_pWorker, copy, recorderMac, row);
}

void CCloudUpgradeUILogic::Task_CloudUpgradeCheck_Ret(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request,
                                                      std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer,
                                                      int result, std::string ip, std::string mac, LONG loginHandle,
                                                      int checkCode)
{
    // A result that arrives after the page is gone is dropped.
    if (std::shared_ptr<ICloudUpgradePage> page = m_page.lock())
        page->OnCheckResult(request, answer, result, ip, mac, loginHandle, checkCode);
}

void CCloudUpgradeUILogic::Task_RemoteUpgraderCheck_Ret(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer,
                                                        int result, std::string sn, std::string recorderMac, int row)
{
    if (std::shared_ptr<ICloudUpgradePage> page = m_page.lock())
        page->RemoteCheckResult(answer, result, sn, recorderMac, row);
}

// ---- Package downloads ------------------------------------------------------------

void CCloudUpgradeUILogic::AddDownloadTask(const char* ip, const char* mac, int row, std::string savePath,
                                           std::string url)
{
    DOWNLOADTASK task;
    // Null ip or mac becomes an empty string. The index is the list position at the time the entry
    // is added.
    task.strIP = ip ? ip : "";
    task.strMac = mac ? mac : "";
    task.nIndex = static_cast<int>(m_downloads.size());
    task.nRow = row;
    task.strSavePath = std::move(savePath);
    task.strUrl = std::move(url);
    task.nBatch = m_nDownloadBatch;
    m_downloads.push_back(std::move(task));
}

void CCloudUpgradeUILogic::LinkSameFileDownloads()
{
    // Only waiting entries are relinked. The backward scan picks the nearest earlier entry that
    // has not ended. Example: entries 0, 1 and 2 share a path and all wait: 1 links to 0 and 2
    // links to 1, a chain that FollowsDownload walks.
    for (size_t i = 0; i < m_downloads.size(); ++i) {
        DOWNLOADTASK& task = m_downloads[i];
        if (task.nState != DOWNLOADTASK::STATE_WAITING)
            continue;
        const std::string path = UpperCopy(task.strSavePath);
        // Counts j down from i-1 to 0 without an unsigned wrap; for i = 0 the body never runs.
        for (size_t j = i; j-- > 0;) {
            const DOWNLOADTASK& earlier = m_downloads[j];
            if (earlier.nState != DOWNLOADTASK::STATE_ENDED && UpperCopy(earlier.strSavePath) == path) {
                task.nSameFileLink = static_cast<int>(j);
                break;
            }
        }
    }
}

void CCloudUpgradeUILogic::LinkSameDeviceUpgrades()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first earlier task not finished that matches; -1 when none.
    auto firstEarlier = [this](size_t i, const std::function<bool(const CCloudUpgradeTaskInfo&)>& same) {
        for (size_t k = 0; k < i; ++k)
            if (m_tasks[k]->nState != CCloudUpgradeTaskInfo::STATE_FINISHED && same(*m_tasks[k]))
                return static_cast<int>(k);
        return -1;
    };
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        CCloudUpgradeTaskInfo& task = *m_tasks[i];
        if (task.nState != CCloudUpgradeTaskInfo::STATE_WAITING)
            continue;
        const std::string sn = UpperCopy(FieldString(task.szSN));
        task.nSameDeviceLead
            = firstEarlier(i, [&sn](const CCloudUpgradeTaskInfo& k) { return UpperCopy(FieldString(k.szSN)) == sn; });
    }
    // The second pass sets a same-file predecessor only for waiting tasks without a same-device
    // lead. Example: A (sn X, path P), B (sn X, path Q), C (sn Y, path P): B gets lead 0 and C
    // gets predecessor 0.
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        CCloudUpgradeTaskInfo& task = *m_tasks[i];
        if (task.nState != CCloudUpgradeTaskInfo::STATE_WAITING || task.nSameDeviceLead >= 0)
            continue;
        const std::string path = UpperCopy(task.strFilePath);
        task.nSameFilePredecessor
            = firstEarlier(i, [&path](const CCloudUpgradeTaskInfo& k) { return UpperCopy(k.strFilePath) == path; });
    }
}

// Counts only leaders, because followers ride on their leader's transfer. A requested entry holds
// the placeholder handle 1, so it takes a place before the worker answers. Example: five requested
// leaders make the list full.
bool CCloudUpgradeUILogic::IsDownloadFull() const
{
    int running = 0;
    for (const DOWNLOADTASK& task : m_downloads)
        if (task.nSameFileLink < 0 && task.lDownloadHandle > 0
            && (task.nState == DOWNLOADTASK::STATE_DOWNLOADING || task.nState == DOWNLOADTASK::STATE_REQUESTED))
            ++running;
    return running >= kMaxDownloads;
}

bool CCloudUpgradeUILogic::FollowsDownload(size_t i, int leader) const
{
    int link = m_downloads[i].nSameFileLink;
    // The walk is bounded by the list size, so a link cycle cannot loop forever; a link out of
    // range ends the walk with false.
    for (size_t steps = 0; link >= 0 && steps < m_downloads.size(); ++steps) {
        if (link == leader)
            return true;
        if (static_cast<size_t>(link) >= m_downloads.size())
            return false;
        link = m_downloads[static_cast<size_t>(link)].nSameFileLink;
    }
    return false;
}

int CCloudUpgradeUILogic::StartWaitingDownloads()
{
    int started = 0;
    // Fullness is checked again before each start, because each started leader takes a place at
    // once.
    for (size_t i = 0; i < m_downloads.size() && !IsDownloadFull(); ++i) {
        if (m_downloads[i].nState != DOWNLOADTASK::STATE_WAITING)
            continue;
        m_downloads[i].nState = DOWNLOADTASK::STATE_REQUESTED;
        m_downloads[i].lDownloadHandle = 1;
        ++started;
        // StartDownloadFile may end the entry at once (its file already exists, or its leader
        // ended), which frees the place again.
        StartDownloadFile(static_cast<int>(i));
    }
    return started;
}

void CCloudUpgradeUILogic::StartAllDownloads()
{
    m_nDownloading = 1;
    m_nStopAllDownloads = 0;
    StartWaitingDownloads();
    // Reports the batch ended at once when nothing was left to download, for example when every
    // package was already present.
    CheckDownloadFinish();
}

void CCloudUpgradeUILogic::StartRowDownload(int row)
{
    // When no place is free, nothing changes, not even the flags.
    if (IsDownloadFull())
        return;
    m_nDownloading = 1;
    m_nStopAllDownloads = 0;
    for (size_t i = 0; i < m_downloads.size(); ++i) {
        if (m_downloads[i].nState == DOWNLOADTASK::STATE_WAITING && m_downloads[i].nRow == row) {
            m_downloads[i].nState = DOWNLOADTASK::STATE_REQUESTED;
            m_downloads[i].lDownloadHandle = 1;
            StartDownloadFile(static_cast<int>(i));
            break;
        }
    }
    CheckDownloadFinish();
}

int CCloudUpgradeUILogic::DownloadNext()
{
    // Returns 0 without checking for the end while the list is full or stopping;
    // AfterDownloadEnded covers that case.
    if (IsDownloadFull() || m_nStopAllDownloads)
        return 0;
    const int started = StartWaitingDownloads();
    if (started == 0)
        CheckDownloadFinish();
    return started;
}

void CCloudUpgradeUILogic::StartDownloadFile(int index)
{
    DOWNLOADTASK& task = m_downloads[static_cast<size_t>(index)];
    // A file already present ends the entry, and its followers, as complete without any download.
    if (IsFile(task.strSavePath)) { // the library puts only complete packages there
        FinishDownload(index, 1, DOWNLOADTASK::STATE_ENDED, 0);
        return;
    }
    const int link = task.nSameFileLink;
    // A leader, or a link out of range, asks the worker for the transfer, tagged with its batch.
    if (link < 0 || static_cast<size_t>(link) >= m_downloads.size()) {
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartDownloadFile, "CCloudUpgradeUILogic::StartDownloadFile",
                     m_pWorker, task.strUrl, task.strSavePath, task.strMac, index, task.nBatch);
        return;
    }
    const DOWNLOADTASK& leader = m_downloads[static_cast<size_t>(link)];
    std::shared_ptr<ICloudUpgradePage> page = m_page.lock();
    if (leader.nState == DOWNLOADTASK::STATE_ENDED) {
        // A leader that ended ends its followers with it; this one only if it came later.
        task.nState = DOWNLOADTASK::STATE_ENDED;
        task.nOk = leader.nOk;
        task.lDownloadHandle = 0;
        if (page)
            page->OnDownloadResult(task.nRow, leader.nOk != 0);
    } else if (leader.nState == DOWNLOADTASK::STATE_DOWNLOADING) {
        task.nState = DOWNLOADTASK::STATE_DOWNLOADING;
        task.nLastPercent = leader.nLastPercent;
        if (page) {
            page->EnableRowButton(task.nRow, ICloudUpgradePage::kDownloadButtonId, false);
            page->SetRowProgress(task.nRow, task.nLastPercent, ICloudUpgradePage::kDownloadProgressId);
        }
    }
}

void CCloudUpgradeUILogic::FinishDownload(int index, int ok, int state, LONG handle)
{
    std::shared_ptr<ICloudUpgradePage> page = m_page.lock();
    // The index entry is always updated, even if it had already ended. Followers that have already
    // ended keep their own result.
    for (size_t i = 0; i < m_downloads.size(); ++i) {
        DOWNLOADTASK& member = m_downloads[i];
        const bool inGroup
            = static_cast<int>(i) == index || (FollowsDownload(i, index) && member.nState != DOWNLOADTASK::STATE_ENDED);
        if (!inGroup)
            continue;
        member.nOk = ok;
        member.nState = state;
        member.lDownloadHandle = handle;
        if (page)
            page->OnDownloadResult(member.nRow, ok != 0);
    }
}

void CCloudUpgradeUILogic::CheckDownloadFinish()
{
    // Once per batch: only a batch under way (or stopping) is reported ended.
    if (!m_nDownloading && !m_nStopAllDownloads)
        return;
    // An empty list also counts as all ended. Clearing both flags afterwards makes a second call
    // return early, so the page hears of the end once.
    for (const DOWNLOADTASK& task : m_downloads)
        if (task.nState != DOWNLOADTASK::STATE_ENDED)
            return;
    m_nDownloading = 0;
    m_nStopAllDownloads = 0;
    if (std::shared_ptr<ICloudUpgradePage> page = m_page.lock()) {
        page->EndDownloadBatch(true);
        page->EnableHeaderSort(true);
    }
}

void CCloudUpgradeUILogic::AfterDownloadEnded()
{
    // DownloadNext already checks for the end when it starts nothing; calling again here is
    // harmless because the first report clears the flags.
    if (DownloadNext() == 0)
        CheckDownloadFinish();
}

DOWNLOADTASK* CCloudUpgradeUILogic::DownloadOf(int index, int batch)
{
    // A batch mismatch means ClearDownVecTask has run since the job was posted, so the index
    // refers to an old list.
    if (batch != m_nDownloadBatch || index < 0 || static_cast<size_t>(index) >= m_downloads.size())
        return nullptr;
    return &m_downloads[static_cast<size_t>(index)];
}

void CCloudUpgradeUILogic::PostStopDownload(LONG handle, int index, int ok, int batch)
{
    // The ok value travels with the stop and becomes the entry's result in
    // Task_StopDownloadFile_Ret.
    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StopDownloadFile, "CCloudUpgradeUILogic::PostStopDownload",
                 m_pWorker, handle, index, ok, batch);
}

void CCloudUpgradeUILogic::Task_StartDownloadFile_Ret(std::string /*mac*/, LONG downloadHandle, int index, int batch)
{
    // A negative index carries no entry; only the wait box is hidden.
    if (index < 0) {
        if (std::shared_ptr<ICloudUpgradePage> page = m_page.lock())
            page->HideWaitBox();
        return;
    }
    DOWNLOADTASK* task = DownloadOf(index, batch);
    if (!task || task->nState == DOWNLOADTASK::STATE_ENDED) {
        // An emptied list's or an ended entry's download: only stopped, its record released.
        if (downloadHandle > 0)
            PostStopDownload(downloadHandle, index, 0, batch);
        return;
    }
    if (downloadHandle == 0) {
        // No handle, no report will come: the entry ends failed now.
        FinishDownload(index, 0, DOWNLOADTASK::STATE_ENDED, 0);
        AfterDownloadEnded();
        return;
    }
    // The real handle replaces the placeholder 1.
    task->lDownloadHandle = downloadHandle;
    if (std::shared_ptr<ICloudUpgradePage> page = m_page.lock())
        page->EnableRowButton(task->nRow, ICloudUpgradePage::kDownloadButtonId, true);
}

void CCloudUpgradeUILogic::Task_DownLoadCallBack_Ret(LONG downloadHandle, tagemCloudDownloadState state,
                                                     unsigned long progress, int index, DOWNLOADUSER* /*user*/,
                                                     int batch)
{
    // While the whole list is stopping, reports are dropped; the stop answers end the entries.
    if (m_nStopAllDownloads)
        return;
    DOWNLOADTASK* task = DownloadOf(index, batch);
    if (!task || task->nState == DOWNLOADTASK::STATE_ENDED || task->nStopAsked)
        return;
    std::shared_ptr<ICloudUpgradePage> page = m_page.lock();
    switch (state) {
    case EM_CLOUD_DOWNLOAD_FINISHED:
        // The entry ends complete only when this stop answers; until then it still holds a place.
        PostStopDownload(downloadHandle, index, 1, batch);
        DownloadNext();
        break;
    case EM_CLOUD_DOWNLOAD_NOTHING:
        break;
    case EM_CLOUD_DOWNLOAD_PROGRESS: {
        if (page)
            page->EnableRowButton(task->nRow, ICloudUpgradePage::kDownloadButtonId, true);
        // Progress is clamped to 100; the leader and each follower not yet ended take the leader's
        // handle and state.
        const int percent = static_cast<int>(progress > 100 ? 100 : progress);
        for (size_t i = 0; i < m_downloads.size(); ++i) {
            DOWNLOADTASK& member = m_downloads[i];
            if (static_cast<int>(i) != index
                && (!FollowsDownload(i, index) || member.nState == DOWNLOADTASK::STATE_ENDED))
                continue;
            member.nState = DOWNLOADTASK::STATE_DOWNLOADING;
            member.lDownloadHandle = downloadHandle;
            if (page)
                page->SetRowDownloading(member.nRow);
            // The page's progress is set only when the percent changed.
            if (percent != member.nLastPercent) {
                member.nLastPercent = percent;
                if (page)
                    page->SetRowProgress(member.nRow, percent, ICloudUpgradePage::kDownloadProgressId);
            }
        }
        break;
    }
    case EM_CLOUD_DOWNLOAD_NO_SPACE:
        PostStopDownload(downloadHandle, index, 0, batch);
        if (page)
            page->ShowAttention(L"insufficient download path diskspace.");
        break;
    default: {
        // Ended otherwise: complete only when the package is in its place.
        const int ok = IsFile(task->strSavePath) ? 1 : 0;
        m_pWorker->StopDownloadAndRelease(downloadHandle);
        FinishDownload(index, ok, DOWNLOADTASK::STATE_ENDED, 0);
        AfterDownloadEnded();
        break;
    }
    }
}

void CCloudUpgradeUILogic::Task_StopDownloadFile_Ret(int stopResult, LONG /*downloadHandle*/, int index, int ok,
                                                     int batch)
{
    // The answer of an old batch changes nothing.
    DOWNLOADTASK* task = DownloadOf(index, batch);
    if (!task)
        return;
    if (task->nState != DOWNLOADTASK::STATE_ENDED) {
        if (stopResult != 0)
            task->lDownloadHandle = 0;
        FinishDownload(index, ok, DOWNLOADTASK::STATE_ENDED, 0);
    }
    // Whatever the stop answered, the entry has ended: the next ones start.
    AfterDownloadEnded();
    if (std::shared_ptr<ICloudUpgradePage> page = m_page.lock()) {
        page->HideWaitBox();
        page->KillWaitTimer();
    }
}

void CCloudUpgradeUILogic::BatchStopDownload()
{
    // Set first, so callbacks already queued are dropped by Task_DownLoadCallBack_Ret.
    m_nStopAllDownloads = 1;
    std::shared_ptr<ICloudUpgradePage> page = m_page.lock();
    if (page)
        page->EndDownloadBatch(false);
    bool stopsOut = false;
    for (size_t i = 0; i < m_downloads.size(); ++i) {
        DOWNLOADTASK& task = m_downloads[i];
        // Running and requested entries with a handle get a stop tagged with their own batch;
        // waiting entries end failed at once.
        if ((task.nState == DOWNLOADTASK::STATE_DOWNLOADING || task.nState == DOWNLOADTASK::STATE_REQUESTED)
            && task.lDownloadHandle > 0) {
            PostStopDownload(task.lDownloadHandle, static_cast<int>(i), 0, task.nBatch);
            stopsOut = true;
        } else if (task.nState == DOWNLOADTASK::STATE_WAITING) {
            task.nState = DOWNLOADTASK::STATE_ENDED;
            if (page)
                page->OnDownloadResult(task.nRow, false);
        }
    }
    // Without a stop to answer, the batch ends here.
    if (!stopsOut)
        CheckDownloadFinish();
}

bool CCloudUpgradeUILogic::StopSingleDownload(std::string /*ip*/, std::string mac, int row)
{
    // The MAC is upper-cased once, so the comparison with UpperCopy ignores case. Entries without
    // a handle are skipped.
    StrToUpper(mac);
    for (size_t i = 0; i < m_downloads.size(); ++i) {
        DOWNLOADTASK& task = m_downloads[i];
        // Remote devices of one recorder may share a MAC text (or have none): the row
        // tells their downloads apart.
        if (task.lDownloadHandle == 0 || UpperCopy(task.strMac) != mac || (row >= 0 && task.nRow != row))
            continue;
        if (task.nSameFileLink >= 0) {
            // A follower holds its leader's handle: stopping that would strand the
            // leader and its other rows. The follower alone ends, incomplete.
            FinishDownload(static_cast<int>(i), 0, DOWNLOADTASK::STATE_ENDED, 0);
            AfterDownloadEnded();
            return false;
        }
        // Reports already on their way would show the row downloading again.
        task.nStopAsked = 1;
        PostStopDownload(task.lDownloadHandle, static_cast<int>(i), 0, task.nBatch);
        return true;
    }
    return false;
}

void CCloudUpgradeUILogic::ClearDownVecTask()
{
    // The stops are posted before the clear, while the handles can still be read, and they carry
    // the old batch. After the increment below, their answers fail DownloadOf and change nothing.
    for (size_t i = 0; i < m_downloads.size(); ++i)
        if (m_downloads[i].lDownloadHandle > 0)
            PostStopDownload(m_downloads[i].lDownloadHandle, static_cast<int>(i), 1, m_downloads[i].nBatch);
    m_downloads.clear();
    // Results still out for these entries belong to the old batch: they only clean up.
    ++m_nDownloadBatch;
    m_nDownloading = 0;
    m_nStopAllDownloads = 0;
}
