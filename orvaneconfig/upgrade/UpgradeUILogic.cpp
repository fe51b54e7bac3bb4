#include "UpgradeUILogic.h"

#include "UpgradeLogic.h"

#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFStyle.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/TextHelper.h"
#include "qxnetsdk.h"
#include "timer/SFTimer.h"

#include <cstring>

using namespace LumivoBase;

namespace {

class CSFTimerTick : public IUpgradeTickSource {
public:
    int SetTimer(int interval, TickProc callback, void* user) override
    {
        return m_timer.SetTimer(interval, callback, user);
    }
    void KillTimer() override { m_timer.KillTimer(); }

private:
    CSFTimer m_timer;
};

template <size_t N>
void CopyText(char (&field)[N], const char* text)
{
    // The shared copy fills all it is given: one below the field keeps the terminator.
    std::memset(field, 0, N);
    SafeStrCpy(field, static_cast<int>(N - 1), text ? text : "");
}

} // namespace

std::unique_ptr<IUpgradeTickSource> MakeSFTimerTick()
{
    return std::make_unique<CSFTimerTick>();
}

const wchar_t* UpgradeErrorText(int code)
{
    static const wchar_t* const kTexts[] = {
        L"Success",
        L"Start to upgrade failed.",
        L"Send file failed.",
        L"Upgrade failed.",
        L"Upgrade timeout.",
        L"Device is offline.",
        L"Upgrade Canceled.",
        L"Login failed.",
        L"Incorrect password.",
        L"Account doesn't exist.",
        L"Login over time.",
        L"Account has been registered.",
        L"Account has been locked.",
        L"Account is in the blacklist.",
        L"System is busy.",
        L"Connection failed.",
        L"Connection failed.",
        L"Exceeded the maximum connections.",
    };
    if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        return L"Login failed.";
    return kTexts[code];
}

int UpgradeLoginErrorCode(int loginError)
{
    // Values the library does not document read as a plain failed login (an overflow of
    // error + 7 included).
    if (loginError < 0 || loginError > UPGRADE_LOGIN_MAX_CONNECTIONS - UPGRADE_LOGIN_FAILED)
        return UPGRADE_LOGIN_FAILED;
    return loginError + UPGRADE_LOGIN_FAILED;
}

std::shared_ptr<CUpgradeUILogic> CUpgradeUILogic::Create(std::weak_ptr<IUpgradePage> page,
                                                         std::unique_ptr<IUpgradeTickSource> tick,
                                                         WorkerFactory worker)
{
    auto logic = std::make_shared<CUpgradeUILogic>(std::move(page), std::move(tick));
    logic->Init(worker);
    return logic;
}

CUpgradeUILogic::CUpgradeUILogic(std::weak_ptr<IUpgradePage> page, std::unique_ptr<IUpgradeTickSource> tick)
    : m_page(std::move(page)), m_pTick(tick ? std::move(tick) : std::make_unique<CSFTimerTick>())
{
}

CUpgradeUILogic::~CUpgradeUILogic() = default;

bool CUpgradeUILogic::Init(const WorkerFactory& worker)
{
    m_pWorker = worker ? worker(weak_from_this()) : std::make_shared<CUpgradeLogic>(weak_from_this());
    return m_pWorker != nullptr;
}

CUpgradeTaskInfo* CUpgradeUILogic::TaskAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_tasks.size()))
        return nullptr;
    return m_tasks[static_cast<size_t>(index)].get();
}

CUpgradeTaskInfo* CUpgradeUILogic::TaskOfJob(int index, unsigned job) const
{
    if (job == 0)
        return nullptr;
    CUpgradeTaskInfo* task = TaskAt(index);
    if (task && task->nJob == job)
        return task;
    // Job numbers are never reused: an index that names another task now (a new queue) is
    // no match, and the job's own task, if any, is found by its number.
    for (const auto& t : m_tasks)
        if (t->nJob == job)
            return t.get();
    return nullptr;
}

std::vector<std::shared_ptr<CUpgradeTaskInfo>> CUpgradeUILogic::GetTaskList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks;
}

void CUpgradeUILogic::AddUpgradeTask(int port, const char* ip, const char* user, const char* password,
                                     const char* mac, int row, std::string path, int p2p)
{
    auto task = std::make_shared<CUpgradeTaskInfo>();
    task->nPort = port;
    CopyText(task->szIP, ip);
    CopyText(task->szMac, mac);
    CopyText(task->szUser, user);
    CopyText(task->szPassword, password);
    task->nRow = row;
    task->strFilePath = std::move(path);
    task->nP2P = p2p;
    std::lock_guard<std::mutex> lock(m_mutex);
    task->nIndex = static_cast<int>(m_tasks.size());
    m_tasks.push_back(std::move(task));
}

void CUpgradeUILogic::ClearUpgradeVecTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.clear();
    m_nCurIndex = -1;
}

void CUpgradeUILogic::LogoutAll()
{
    std::vector<LONG> handles;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& task : m_tasks) {
            if (task->lLoginHandle != 0) {
                handles.push_back(task->lLoginHandle);
                task->lLoginHandle = 0;
            }
        }
    }
    for (LONG handle : handles)
        QXNet_Logout(handle);
    ClearUpgradeVecTask();
}

void CUpgradeUILogic::PostJob(CUpgradeTaskInfo& task)
{
    {
        // A task that holds its place already keeps it; its earlier job is no longer its own.
        std::lock_guard<std::mutex> lock(m_mutex);
        task.nJob = ++m_nLastJob;
        if (task.nJob == 0)
            task.nJob = ++m_nLastJob;
        task.lJobLogin = 0;
        task.lJobUpgrade = 0;
    }
    SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_StartUpgrade, "CUpgradeUILogic::UpgradeNext", m_pWorker,
                 std::string(task.szIP), std::string(task.szUser), std::string(task.szPassword), task.nPort,
                 std::string(task.szMac), task.strFilePath, task.nIndex, task.nP2P, task.nJob);
}

void CUpgradeUILogic::ReleasePlace(CUpgradeTaskInfo& task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    task.nJob = 0;
}

void CUpgradeUILogic::SetState(CUpgradeTaskInfo& task, int state)
{
    task.nState = state;
    if (state == CUpgradeTaskInfo::STATE_FINISHED)
        ReleasePlace(task);
}

int CUpgradeUILogic::GetRunningCount() const
{
    // An ended task holds none, whatever job number it still carries.
    int places = 0;
    for (const auto& task : m_tasks)
        places += task->nJob != 0 && task->nState != CUpgradeTaskInfo::STATE_FINISHED ? 1 : 0;
    return places;
}

bool CUpgradeUILogic::IsJobWanted(int index, unsigned job) const
{
    // An ended task holds no job: its number went with its place.
    std::lock_guard<std::mutex> lock(m_mutex);
    const CUpgradeTaskInfo* task = TaskOfJob(index, job);
    return task && !task->nStopped && !m_nStop;
}

bool CUpgradeUILogic::HandOver(int index, unsigned job, LONG loginHandle, LONG upgradeHandle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CUpgradeTaskInfo* task = TaskOfJob(index, job);
    if (!task || task->nStopped || m_nStop)
        return false;
    task->lJobLogin = loginHandle;
    task->lJobUpgrade = upgradeHandle;
    return true;
}

bool CUpgradeUILogic::Startable(const CUpgradeTaskInfo& task)
{
    // Only a task still waiting starts, and never one a stop went over.
    return task.nState == CUpgradeTaskInfo::STATE_WAITING && task.nJob == 0 && !task.nStopped;
}

void CUpgradeUILogic::RestartTick()
{
    m_pTick->KillTimer();
    m_pTick->SetTimer(kTickMs, [](int id, void* user) { CUpgradeUILogic::OnTimer(id, user); }, this);
}

void CUpgradeUILogic::StartUpgrade(LONG loginHandle, BOOL restart)
{
    if (restart) {
        Restart(loginHandle);
        return;
    }
    m_nBatchRunning = 1;
    {
        // Clears the flag of a stop that has done its work; the tasks it went over stay
        // stopped (their own mark), so nothing here revives them.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStop = 0;
    }
    RestartTick();
    // A device that a stop left installing still holds its place.
    bool started = false;
    for (int j = m_nCurIndex + 1; j < static_cast<int>(m_tasks.size()) && GetRunningCount() < kMaxRunning; ++j) {
        m_nCurIndex = j;
        if (!Startable(*m_tasks[static_cast<size_t>(j)]))
            continue;
        PostJob(*m_tasks[static_cast<size_t>(j)]);
        started = true;
    }
    // Nothing to start: the batch ends here instead of staying marked running.
    if (!started)
        UpgradeNext();
}

void CUpgradeUILogic::Restart(LONG loginHandle)
{
    // A device that came back before its whole file arrived starts over on a new login. A
    // running task holds one of the places and starts over on it (with three counted, the
    // dropped one is among them); an ended one whose login was kept needs a free place and
    // takes it. Once the user has stopped, a return restarts nothing: the stop ends every
    // task it found.
    CUpgradeTaskInfo* found = nullptr;
    for (const auto& task : m_tasks) {
        if (task->lLoginHandle == loginHandle) {
            found = task.get();
            break;
        }
    }
    if (!found || loginHandle == 0 || m_nStop || found->nStopped || found->nFileSent != 0)
        return;
    CUpgradeTaskInfo& task = *found;
    const bool holdsPlace = task.nJob != 0 && task.nState != CUpgradeTaskInfo::STATE_FINISHED;
    if (!holdsPlace && GetRunningCount() >= kMaxRunning)
        return;
    // An ended task whose device was queued again since (its row's own Upgrade) stays ended:
    // the later task is the device's, and two would upgrade one device at once.
    if (!holdsPlace) {
        for (const auto& other : m_tasks) {
            if (other->nIndex > task.nIndex &&
                (other->nRow == task.nRow || std::strcmp(other->szIP, task.szIP) == 0))
                return;
        }
    }
    std::shared_ptr<IUpgradePage> page = m_page.lock();
    if (page) {
        page->SetBtnState(task.nRow, false);
        page->SetStartState(true);
    }
    if (!m_nBatchRunning) {
        // The batch had ended: it runs again for this device, with its own tick.
        m_nBatchRunning = 1;
        RestartTick();
        if (page)
            page->SetHeaderSortEnable(false);
    }
    if (page) {
        page->ResetUpgradeResult(task.nRow);
        page->SetProgress(task.nRow, 0);
    }
    task.nState = CUpgradeTaskInfo::STATE_RUNNING;
    // Nothing of the lost attempt is kept: a stop goes to the new upgrade, and the time-out
    // counts from this start.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        task.lLoginHandle = 0;
    }
    task.lUpgradeHandle = 0;
    task.nPhase = CUpgradeTaskInfo::PHASE_IDLE;
    task.nProgress = 0;
    task.uMinute = 0;
    QXNet_Logout(loginHandle);
    PostJob(task);
}

void CUpgradeUILogic::UpgradeNext()
{
    while (!m_nStop && GetRunningCount() < kMaxRunning && m_nCurIndex + 1 < static_cast<int>(m_tasks.size())) {
        ++m_nCurIndex;
        CUpgradeTaskInfo& task = *m_tasks[static_cast<size_t>(m_nCurIndex)];
        if (!Startable(task))
            continue;
        task.nState = CUpgradeTaskInfo::STATE_RUNNING;
        if (task.szMac[0] == '\0')
            CopyText(task.szMac, "NULL");
        PostJob(task);
        return;
    }
    EndBatchIfDone();
}

void CUpgradeUILogic::EndBatchIfDone()
{
    // The stop's answers end their tasks; until the last is in, the stop is not done.
    if (m_bBarrier || !m_stopsOut.empty())
        return;
    for (const auto& task : m_tasks) {
        // Waiting, or holding a place (a device a stop left installing among them).
        if (task->nState != CUpgradeTaskInfo::STATE_FINISHED) {
            // The stop has done its work and only devices it could not stop remain: the
            // batch button comes back, and the page refuses new work as while any upgrade runs.
            if (IsLeftInstalling())
                if (std::shared_ptr<IUpgradePage> page = m_page.lock())
                    page->SetInstallWait();
            return;
        }
    }
    if (!m_nBatchRunning && !m_bReportDue)
        return;
    std::shared_ptr<IUpgradePage> page = m_page.lock();
    for (const auto& task : m_tasks) {
        if (task->nSuccess && page)
            page->MarkDeviceUpgraded(task->szIP, task->szMac);
    }
    m_pTick->KillTimer();
    m_nBatchRunning = 0;
    const bool stopped = m_bReportDue;
    m_bReportDue = false;
    if (page) {
        page->ResetBatchCaption();
        // After a stop: the batch button, disabled by it, comes back, and module 1 is
        // reported stopped (the program's close waits for it).
        if (stopped)
            page->SetStopState(true);
        page->SetHeaderSortEnable(true);
    }
}

void CUpgradeUILogic::ShowResult(int row, int code)
{
    std::shared_ptr<IUpgradePage> page = m_page.lock();
    CSFListCtrl* list = page ? page->GetListCtrl() : nullptr;
    if (!list)
        return;
    ImageButtonStyle icons = dlgkit::ResultButtonImages(code == UPGRADE_SUCCESS);
    list->AddOneOperateBtn(row, kResultColumn, kResultIconId, GetLangText(L"Result"), icons, kResultIconSize,
                           kResultIconSize, kResultIconLayout);
    list->SetItemData(row, static_cast<unsigned long>(code), 0);
}

void CUpgradeUILogic::SetNote(int row, const wchar_t* key)
{
    std::shared_ptr<IUpgradePage> page = m_page.lock();
    if (CSFListCtrl* list = page ? page->GetListCtrl() : nullptr)
        list->SetItemText(row, kNoteColumn, GetLangText(key));
}

void CUpgradeUILogic::EndTask(CUpgradeTaskInfo& task, int code)
{
    ShowResult(task.nRow, code);
    SetState(task, CUpgradeTaskInfo::STATE_FINISHED);
    task.nSuccess = code == UPGRADE_SUCCESS ? 1 : 0;
    if (std::shared_ptr<IUpgradePage> page = m_page.lock())
        page->SetBtnState(task.nRow, true);
    UpgradeNext();
}

void CUpgradeUILogic::Task_Login_Ret(std::string, std::string, LONG loginHandle, int index, int error, unsigned job)
{
    // Not its task's current job (the task ended, started over, or the queue is another
    // batch's now): nothing changes. The job closes the login itself at its next check, or
    // its start result reports both handles to be closed.
    CUpgradeTaskInfo* task = TaskOfJob(index, job);
    if (!task || task->nState == CUpgradeTaskInfo::STATE_FINISHED)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        task->lLoginHandle = loginHandle > 0 ? loginHandle : 0;
    }
    task->lUpgradeHandle = 0;
    if (loginHandle <= 0) {
        EndTask(*task, UpgradeLoginErrorCode(error));
        return;
    }
    task->nState = CUpgradeTaskInfo::STATE_RUNNING;
}

void CUpgradeUILogic::Task_StartUpgrade_Ret(std::string, std::string, LONG upgradeHandle, int index, unsigned job,
                                            LONG loginHandle)
{
    CUpgradeTaskInfo* task = TaskOfJob(index, job);
    if (!task || task->nState == CUpgradeTaskInfo::STATE_FINISHED) {
        // Its job started the upgrade before it heard that it was no longer wanted: stopped
        // and logged out, so that no fourth device runs beside three.
        if (upgradeHandle > 0) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const auto& t : m_tasks)
                    if (loginHandle != 0 && t->lLoginHandle == loginHandle)
                        t->lLoginHandle = 0;
            }
            SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_CloseStray, "CUpgradeUILogic::Task_StartUpgrade_Ret", m_pWorker,
                         loginHandle, upgradeHandle);
        }
        return;
    }
    task->lUpgradeHandle = upgradeHandle;
    if (upgradeHandle <= 0)
        EndTask(*task, UPGRADE_START_FAILED);
}

void CUpgradeUILogic::Task_SendFile_Ret(std::string, std::string, int result, int index, unsigned job)
{
    // A stray send result: what ended the task, or the stray start result, stops the upgrade.
    CUpgradeTaskInfo* task = TaskOfJob(index, job);
    if (!task || task->nState == CUpgradeTaskInfo::STATE_FINISHED)
        return;
    if (result <= 0) {
        EndTask(*task, UPGRADE_SEND_FAILED);
        return;
    }
    task->nPhase = CUpgradeTaskInfo::PHASE_SENDING;
    SetNote(task->nRow, L"Upgrading");
}

void CUpgradeUILogic::Task_Logout_Ret(LONG loginHandle, int index)
{
    CUpgradeTaskInfo* task = TaskAt(index);
    if (!task || loginHandle == 0)
        return;
    // Otherwise the next batch's LogoutAll would close it a second time.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (task->lLoginHandle == loginHandle)
        task->lLoginHandle = 0;
}

void CUpgradeUILogic::Task_UpgradeCallBack_Ret(LONG loginHandle, LONG upgradeHandle, int total, int sent)
{
    if (loginHandle == 0)
        return;
    const int i = FindTask("", "", loginHandle);
    if (i < 0)
        return;
    CUpgradeTaskInfo& task = *m_tasks[static_cast<size_t>(i)];
    // A stopped task hears only its device's own result, and only once it is past its
    // transfer: the stop could not undo that install, so the row shows what it reports.
    const bool isResult = total == 0 && (sent == -1 || sent == -2);
    if (task.nStopped || m_nStop) {
        // The transfer's bar stays as the stop left it, but a transfer report that reached
        // the end (sent before the stop, heard after it) is noted: the device installs now,
        // and its install percent and result are shown as for any installing device.
        if (!isResult && total > 0 && sent == total) {
            std::lock_guard<std::mutex> lock(m_mutex);
            task.nFileSent = 1;
        }
        if (!(isResult || total == -1) || task.nFileSent != 1)
            return;
    }
    std::shared_ptr<IUpgradePage> page = m_page.lock();
    if (total == 0) {
        // Only the two results come with total 0; anything else has no percentage.
        if (!isResult)
            return;
        SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_StopUpgrade, "CUpgradeUILogic::Task_UpgradeCallBack_Ret", m_pWorker,
                     loginHandle, upgradeHandle, true);
        if (sent == -1) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                task.nFileSent = 1;
            }
            EndTask(task, UPGRADE_SUCCESS);
        } else {
            EndTask(task, UPGRADE_FAILED);
        }
        return;
    }
    if (total == -1) {
        // The device's own install percent.
        if (sent < 0 || sent > 100 || sent == task.nProgress)
            return;
        task.nProgress = sent;
        if (page)
            page->SetProgress(task.nRow, static_cast<int>(sent * 0.5 + 50));
        return;
    }
    if (total < 0 || sent < 0 || sent > total)
        return;
    task.nState = CUpgradeTaskInfo::STATE_RUNNING;
    const int percent = static_cast<int>(static_cast<float>(sent) / static_cast<float>(total) * 100.0f);
    if (percent != task.nProgress) {
        task.nProgress = percent;
        if (page)
            page->SetProgress(task.nRow, static_cast<int>(percent * 0.5));
    }
    if (percent == 100) {
        task.nPhase = CUpgradeTaskInfo::PHASE_SENT;
        std::lock_guard<std::mutex> lock(m_mutex);
        task.nFileSent = 1;
    }
}

int CUpgradeUILogic::FindTask(const char* ip, const char* mac, LONG loginHandle) const
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const CUpgradeTaskInfo& task = *m_tasks[i];
        if (loginHandle != 0) {
            if (task.lLoginHandle == loginHandle && task.nState != CUpgradeTaskInfo::STATE_FINISHED)
                return static_cast<int>(i);
        } else if (std::strcmp(task.szMac, mac ? mac : "") == 0 && std::strcmp(task.szIP, ip ? ip : "") == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CUpgradeUILogic::FindTaskByUpgradeHandle(LONG upgradeHandle) const
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const CUpgradeTaskInfo& task = *m_tasks[i];
        if (task.lUpgradeHandle == upgradeHandle && task.nState != CUpgradeTaskInfo::STATE_FINISHED)
            return static_cast<int>(i);
    }
    return -1;
}

CUpgradeUILogic::LogoutDecision CUpgradeUILogic::DecideStopLogout(LONG loginHandle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& task : m_tasks) {
        if (task->lLoginHandle == loginHandle)
            return task->nFileSent == 1 || m_nStop || task->nStopped ? LOGOUT : KEEP_LOGIN;
    }
    return NO_TASK;
}

int CUpgradeUILogic::IsSendingFile() const
{
    for (const auto& task : m_tasks) {
        if (task->nPhase == CUpgradeTaskInfo::PHASE_SENDING)
            return 1;
    }
    return 0;
}

void CUpgradeUILogic::Stop(bool closing)
{
    {
        // The stop belongs to the tasks it goes over: no later start clears it for them.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStop = 1;
        for (const auto& task : m_tasks)
            task->nStopped = 1;
    }
    m_bClosing = m_bClosing || closing;
    m_bBarrier = true;
    m_pTick->KillTimer();
    SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_Stop, "CUpgradeUILogic::Stop", m_pWorker);
}

void CUpgradeUILogic::Task_Stop_Ret()
{
    // Every job posted before the stop has ended: the second phase sees final handles.
    StopUpgrade();
}

void CUpgradeUILogic::StopUpgrade()
{
    m_bBarrier = false;
    std::shared_ptr<IUpgradePage> page = m_page.lock();
    if (page)
        page->SetStopState(false);
    bool awaiting = false;
    for (const auto& task : m_tasks) {
        if (task->nState == CUpgradeTaskInfo::STATE_RUNNING) {
            const bool pastTransfer =
                task->nFileSent == 1 || task->nPhase == CUpgradeTaskInfo::PHASE_SENT ||
                (task->nPhase == CUpgradeTaskInfo::PHASE_SENDING && task->nProgress == 100);
            const bool leftInstalling = task->lUpgradeHandle > 0 && pastTransfer && !m_bClosing;
            if (leftInstalling) {
                // The device installs whatever we do; a stop would only close its login
                // and lose the result it is about to report (Task_UpgradeCallBack_Ret). It
                // keeps its place until then, and its row stays that of an installing device
                // (no result yet, its bar going on) instead of saying it was cancelled.
                awaiting = true;
                std::lock_guard<std::mutex> lock(m_mutex);
                task->nFileSent = 1;
            } else if (task->lUpgradeHandle > 0 && !pastTransfer) {
                // Asked once: a second stop (the close during the user's) waits for the same answer.
                if (m_stopsOut.insert(task->lUpgradeHandle).second)
                    SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_StopUpgrade, "CUpgradeUILogic::StopUpgrade", m_pWorker,
                                 task->lLoginHandle, task->lUpgradeHandle, false);
                // Its job saw the stop before it sent the file: nothing below marks the row.
                if (task->nPhase == CUpgradeTaskInfo::PHASE_IDLE)
                    ShowResult(task->nRow, UPGRADE_CANCELED);
            } else {
                // No stop answer will come for it: it ends here, or the next Upgrade would
                // start it again. At the program's end a device past its transfer is let go
                // too: it installs without us, and the close waits for nothing.
                SetState(*task, CUpgradeTaskInfo::STATE_FINISHED);
                if (page)
                    page->SetBtnState(task->nRow, true);
                ShowResult(task->nRow, UPGRADE_CANCELED);
            }
            // A transfer whose end was heard after the stop (its bar short of 100) installs too.
            if (leftInstalling) {
                if (task->nPhase != CUpgradeTaskInfo::PHASE_IDLE)
                    SetNote(task->nRow, L"Can't stop upgrading");
            } else if (task->nPhase == CUpgradeTaskInfo::PHASE_SENDING && task->nProgress != 100) {
                SetNote(task->nRow, L"Stop upgrading");
                ShowResult(task->nRow, UPGRADE_CANCELED);
            } else if (task->nPhase != CUpgradeTaskInfo::PHASE_IDLE) {
                SetNote(task->nRow, L"Can't stop upgrading");
                ShowResult(task->nRow, UPGRADE_CANCELED);
            }
        } else if (task->nState == CUpgradeTaskInfo::STATE_WAITING) {
            // Cancelled for good: the next single-row Upgrade must not pick it up.
            SetState(*task, CUpgradeTaskInfo::STATE_FINISHED);
            if (page)
                page->SetBtnState(task->nRow, true);
            ShowResult(task->nRow, UPGRADE_CANCELED);
            SetNote(task->nRow, L"Cancel Operation");
        }
        task->nPhase = CUpgradeTaskInfo::PHASE_IDLE;
        std::lock_guard<std::mutex> lock(m_mutex);
        task->nStopped = 1;
    }
    m_nCurIndex = static_cast<int>(m_tasks.size()) - 1;
    // The time-out still bounds the wait for a device past its transfer.
    if (awaiting)
        RestartTick();
    // Module 1 is reported when the batch has ended: at once, after the stop answers, or
    // when the last device left installing has ended.
    m_bReportDue = true;
    EndBatchIfDone();
}

void CUpgradeUILogic::Task_StopUpgrade_Ret(LONG upgradeHandle, int, bool flag)
{
    if (flag) {
        // A stop after a result, a time-out or a disconnection: once every task has ended,
        // the batch is finished and module 1 reported.
        bool allEnded = true;
        for (const auto& task : m_tasks)
            allEnded = allEnded && task->nState == CUpgradeTaskInfo::STATE_FINISHED;
        if (m_nBatchRunning && allEnded)
            m_bReportDue = true;
        EndBatchIfDone();
        return;
    }
    const bool asked = m_stopsOut.erase(upgradeHandle) > 0;
    if (m_nStop && !asked) {
        // No stop asked for it: it changes nothing.
        EndBatchIfDone();
        return;
    }
    const int i = FindTaskByUpgradeHandle(upgradeHandle);
    if (i >= 0) {
        CUpgradeTaskInfo& task = *m_tasks[static_cast<size_t>(i)];
        if (std::shared_ptr<IUpgradePage> page = m_page.lock())
            page->SetBtnState(task.nRow, true);
        SetState(task, CUpgradeTaskInfo::STATE_FINISHED);
        task.lUpgradeHandle = 0;
    }
    if (!m_nStop) {
        if (i >= 0)
            UpgradeNext();
        return;
    }
    // Every answer of the stop counts, also one for a task that ended meanwhile (its own
    // result, or the time-out of the tick kept for a device past its transfer): otherwise
    // the batch would never finish.
    EndBatchIfDone();
}

void CUpgradeUILogic::DisConnect(int index, LONG loginHandle)
{
    CUpgradeTaskInfo* task = TaskAt(index);
    // The frame checked the state before posting; a tick or a result may have ended the
    // task since, and ending it again would free a second running place.
    if (!task || task->nState == CUpgradeTaskInfo::STATE_FINISHED)
        return;
    if (loginHandle != 0 && task->lLoginHandle != loginHandle)
        return;
    SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_StopUpgrade, "CUpgradeUILogic::DisConnect", m_pWorker,
                 task->lLoginHandle, task->lUpgradeHandle, true);
    SetNote(task->nRow, L"Device is offline");
    EndTask(*task, UPGRADE_OFFLINE);
}

int CUpgradeUILogic::OnTimer(int, void* user)
{
    auto* self = static_cast<CUpgradeUILogic*>(user);
    std::shared_ptr<CUpgradeUILogic> logic = self ? self->weak_from_this().lock() : nullptr;
    if (logic)
        SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::SetTime, "CUpgradeUILogic::OnTimer", logic);
    return 0;
}

void CUpgradeUILogic::SetTime()
{
    const unsigned limit = static_cast<unsigned>(CConfigRegistry::Instance().nUpdateTimeout_Minute);
    // Index walk: each ending may start the next task, which appends nothing but may
    // change states behind the cursor.
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        CUpgradeTaskInfo& task = *m_tasks[i];
        if (task.nState != CUpgradeTaskInfo::STATE_RUNNING)
            continue;
        ++task.uMinute;
        if (task.uMinute < limit)
            continue;
        task.uMinute = 0;
        LONG login = task.lLoginHandle;
        LONG upgrade = task.lUpgradeHandle;
        {
            // Its job may have opened them with the results still on their way here.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (login == 0)
                login = task.lJobLogin;
            if (upgrade == 0)
                upgrade = task.lJobUpgrade;
        }
        SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_StopUpgrade, "CUpgradeUILogic::SetTime", m_pWorker, login, upgrade,
                     true);
        SetNote(task.nRow, L"Upgrade timeout");
        EndTask(task, UPGRADE_TIMEOUT);
    }
}
