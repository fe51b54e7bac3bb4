// The upgrade queue of the cloud scheduler: at most five upgrades at once, tasks of one
// device sharing every result, tasks of one package file one after another, remote tasks
// after their recorder, the minute time-out and the stops. Runs on loop 1; the queue and
// the task fields are changed under the one mutex the worker's stop jobs take too, and
// page calls, posts and SDK calls run after it is released.
#include "CloudUpgradeUILogic.h"

#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFStyle.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "host/PageHost.h"

#include <QHash>
#include <QString>

using namespace LumivoBase;

namespace {

typedef CCloudUpgradeTaskInfo Task;

bool IsRemote(const Task& t)
{
    return t.remote.nRemoteTarget >= 0;
}

// Whether a task lets the task that waits for its package file start.
bool Releases(const Task& p)
{
    return p.nRebooted || (p.nFileSent == 0 && p.nState == Task::STATE_FINISHED)
        || (IsRemote(p) && p.nState == Task::STATE_FINISHED && p.nSuccess);
}

// One of the five places: a running task whose upgrade is requested or under way (its handle
// above 0), or a task gone offline whose drop job has not yet stopped that upgrade.
bool HoldsPlace(const Task& t)
{
    return (t.lUpgradeHandle > 0 && t.nState == Task::STATE_RUNNING) || t.nDropJobOut > 0;
}

} // namespace

void CCloudUpgradeUILogic::RunEffects(Effects& effects)
{
    for (std::function<void()>& f : effects)
        f();
    effects.clear();
}

void CCloudUpgradeUILogic::Page(Effects& fx, std::function<void(ICloudUpgradePage&)> call)
{
    std::weak_ptr<ICloudUpgradePage> weak = m_page;
    fx.push_back([weak, call] {
        if (std::shared_ptr<ICloudUpgradePage> page = weak.lock())
            call(*page);
    });
}

Task* CCloudUpgradeUILogic::TaskAtLocked(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_tasks.size())
        return nullptr;
    return m_tasks[static_cast<size_t>(index)].get();
}

Task* CCloudUpgradeUILogic::TaskOfLocked(int index, int batch) const
{
    return batch == m_nUpgradeBatch ? TaskAtLocked(index) : nullptr;
}

Task* CCloudUpgradeUILogic::LiveTaskLocked(int index, int batch) const
{
    Task* t = TaskOfLocked(index, batch);
    if (!t || t->nState == Task::STATE_FINISHED || t->nStopped || m_nStoppedBatch == batch)
        return nullptr;
    // Its job acts only while its task holds the place the job was posted with: once a stop
    // decided its end (its own, or its predecessor's for a follower), what the job still
    // reports only cleans up.
    if (IsRemote(*t) || !MayHoldPlaceLocked(*t))
        return nullptr;
    return t;
}

bool CCloudUpgradeUILogic::IsJobLive(int index, int batch) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return LiveTaskLocked(index, batch) != nullptr;
}

bool CCloudUpgradeUILogic::MayHoldPlaceLocked(const Task& t) const
{
    if (HoldsPlace(t))
        return true;
    return t.nState == Task::STATE_WAITING && RunningLocked() < kMaxUpgrades;
}

void CCloudUpgradeUILogic::SetStopUpgrade(int stop)
{
    if (stop)
        m_nStoppedBatch = m_nUpgradeBatch.load();
}

void CCloudUpgradeUILogic::NewBatchLocked()
{
    // Results still out for the tasks before belong to the batch before: they only clean up.
    ++m_nUpgradeBatch;
    m_offlineNoticed.clear();
}

std::vector<int> CCloudUpgradeUILogic::GroupLocked(int index) const
{
    std::vector<int> group;
    for (size_t i = 0; i < m_tasks.size(); ++i)
        if (static_cast<int>(i) == index || m_tasks[i]->nSameDeviceLead == index)
            group.push_back(static_cast<int>(i));
    return group;
}

int CCloudUpgradeUILogic::RunningLocked() const
{
    int running = 0;
    for (const std::shared_ptr<Task>& t : m_tasks)
        if (HoldsPlace(*t))
            ++running;
    return running;
}

bool CCloudUpgradeUILogic::IsUpgradeFullLocked() const
{
    return RunningLocked() >= kMaxUpgrades;
}

int CCloudUpgradeUILogic::GetRunningCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return RunningLocked();
}

bool CCloudUpgradeUILogic::IsUpgradeFull() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return IsUpgradeFullLocked();
}

bool CCloudUpgradeUILogic::PostJobLocked(Effects& fx, Task& t)
{
    // A remote task runs on its recorder's upgrade and takes no place.
    if (!IsRemote(t) && !MayHoldPlaceLocked(t))
        return false;
    t.nState = Task::STATE_RUNNING;
    t.nMinute = 0; // what it waited counts no more: its run has its whole bound
    const int row = t.nRow;
    Page(fx, [row](ICloudUpgradePage& p) { p.SetRowUpgrading(row); });
    if (IsRemote(t))
        return true;
    t.lUpgradeHandle = 1;
    std::shared_ptr<CCloudUpgradeLogic> worker = m_pWorker;
    const std::string ip = t.szIP, user = t.szUser, password = t.szPassword, mac = t.szMac, path = t.strFilePath;
    const int port = t.nPort, index = t.nIndex, batch = m_nUpgradeBatch;
    fx.push_back([=] {
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartUpgrade, "CCloudUpgradeUILogic::StartUpgrade", worker, ip,
                     user, password, port, mac, path, index, batch);
    });
    return true;
}

void CCloudUpgradeUILogic::PostStopLocked(Effects& fx, const Task& t, UPGRADE_ERROR_NUMBER reason)
{
    m_nStopPending = 1;
    std::shared_ptr<CCloudUpgradeLogic> worker = m_pWorker;
    const LONG login = t.lLoginHandle, handle = t.lUpgradeHandle;
    const int index = t.nIndex, batch = m_nUpgradeBatch;
    fx.push_back([=] {
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StopUpgrade, "CCloudUpgradeUILogic::PostStop", worker, login,
                     handle, index, reason, batch);
    });
}

void CCloudUpgradeUILogic::PostCleanUp(Effects& fx, LONG login, LONG handle)
{
    std::shared_ptr<CCloudUpgradeLogic> worker = m_pWorker;
    fx.push_back([=] {
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_CleanUpUpgrade, "CCloudUpgradeUILogic::PostCleanUp", worker,
                     login, handle);
    });
}

void CCloudUpgradeUILogic::StartUpgrade(LONG /*loginHandle*/, int /*restart*/)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Rows queued after a stopped batch ended run as a batch of their own: the stop
        // stays with the batch it ended.
        if (m_nStoppedBatch == m_nUpgradeBatch && !m_nUpgrading)
            NewBatchLocked();
        m_nUpgrading = 1;
        m_nUserStop = 0;
        IUpgradeTickSource* tick = m_pTick.get();
        void* user = this;
        fx.push_back([tick, user] {
            tick->KillTimer();
            tick->SetTimer(kTickMs, &CCloudUpgradeUILogic::TickProc, user);
        });
        StartUpgrade_FirstFiveLocked(fx);
        PostEndUncarriedLocked(fx);
    }
    RunEffects(fx);
}

bool CCloudUpgradeUILogic::IsUncarriedLocked(const Task& t) const
{
    if (t.nState != Task::STATE_WAITING || !IsRemote(t))
        return false;
    const Task* recorder = TaskAtLocked(t.remote.nParentTask);
    return !recorder || IsRemote(*recorder) || recorder->nState == Task::STATE_FINISHED;
}

void CCloudUpgradeUILogic::PostEndUncarriedLocked(Effects& fx)
{
    bool any = false;
    for (const std::shared_ptr<Task>& t : m_tasks)
        any = any || IsUncarriedLocked(*t);
    if (!any)
        return;
    // Through loop 1: the page that started the batch finishes its own steps first.
    std::shared_ptr<CCloudUpgradeUILogic> self = shared_from_this();
    const int batch = m_nUpgradeBatch;
    fx.push_back([self, batch] {
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::EndUncarriedRemotes, "CCloudUpgradeUILogic::StartUpgrade", self,
                     batch);
    });
}

void CCloudUpgradeUILogic::EndUncarriedRemotes(int batch)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (batch != m_nUpgradeBatch || m_nUserStop)
            return;
        for (size_t i = 0; i < m_tasks.size(); ++i)
            if (IsUncarriedLocked(*m_tasks[i]))
                SetUpgradeResultLocked(fx, static_cast<int>(i), UPGRADE_START_FAILED);
    }
    RunEffects(fx);
}

int CCloudUpgradeUILogic::StartUpgrade_FirstFiveLocked(Effects& fx)
{
    if (m_nStoppedBatch == m_nUpgradeBatch)
        return 0;
    int posted = 0;
    for (const std::shared_ptr<Task>& t : m_tasks) {
        if (t->nState != Task::STATE_WAITING || IsRemote(*t) || t->nSameDeviceLead >= 0 || t->nSameFilePredecessor >= 0)
            continue;
        if (!PostJobLocked(fx, *t))
            break;
        ++posted;
    }
    return posted;
}

bool CCloudUpgradeUILogic::StartUpgrade_SameFileLocked(Effects& fx, int index, int predecessor)
{
    // A device back from its reboot after the stop starts nothing.
    if (m_nStoppedBatch == m_nUpgradeBatch)
        return false;
    const Task* p = TaskAtLocked(predecessor);
    Task* t = TaskAtLocked(index);
    if (!p || !t)
        return false;
    if (!Releases(*p) || t->nState != Task::STATE_WAITING)
        return false;
    return PostJobLocked(fx, *t);
}

int CCloudUpgradeUILogic::UpgradeNext_SameFileLocked(Effects& fx)
{
    if (IsUpgradeFullLocked())
        return 0;
    int started = 0;
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (StartUpgrade_SameFileLocked(fx, static_cast<int>(i), m_tasks[i]->nSameFilePredecessor))
            ++started;
        if (IsUpgradeFullLocked())
            break;
    }
    return started;
}

// Remote tasks directly after task index with its MAC start (they get no job).
bool CCloudUpgradeUILogic::StartRemotesAfterLocked(Effects& fx, size_t index)
{
    const Task& device = *m_tasks[index];
    for (size_t j = index + 1; j < m_tasks.size(); ++j) {
        Task& r = *m_tasks[j];
        if (!IsRemote(r) || std::string(r.szMac) != device.szMac)
            break;
        if (r.nState == Task::STATE_WAITING && r.nSameFilePredecessor < 0)
            PostJobLocked(fx, r);
        if (IsUpgradeFullLocked())
            return false;
    }
    return true;
}

void CCloudUpgradeUILogic::UpgradeNextLocked(Effects& fx)
{
    if (IsUpgradeFullLocked() || m_nUserStop || m_nStoppedBatch == m_nUpgradeBatch)
        return;
    StartUpgrade_FirstFiveLocked(fx);
    if (!IsUpgradeFullLocked()) {
        for (size_t i = 0; i < m_tasks.size(); ++i) {
            const Task& t = *m_tasks[i];
            if (t.nState != Task::STATE_FINISHED || IsRemote(t) || !(t.nRebooted || t.nFileSent == 0))
                continue;
            if (!StartRemotesAfterLocked(fx, i))
                break;
        }
    }
    UpgradeNext_SameFileLocked(fx);
}

void CCloudUpgradeUILogic::SetUpgradeResultLocked(Effects& fx, int index, UPGRADE_ERROR_NUMBER code)
{
    Task* t = TaskAtLocked(index);
    // An ended task's row keeps what it says: a later result (a second stop's answer, a
    // result of its predecessor) is of a job that no longer decides it.
    if (!t || t->nState == Task::STATE_FINISHED)
        return;
    // A row says what its device did: one that reported success installed, whatever
    // ended it since.
    if (t->nSuccess)
        code = UPGRADE_SUCCESS;
    t->nState = Task::STATE_FINISHED;
    t->nSuccess = code == UPGRADE_SUCCESS ? 1 : 0;
    t->lUpgradeHandle = 0;
    if (code == UPGRADE_SUCCESS)
        t->nFileSent = 2;
    const int row = t->nRow;
    Page(fx, [row, code](ICloudUpgradePage& p) {
        p.ResetRowOperation(row, false);
        if (CSFListCtrl* list = p.GetListCtrl()) {
            ImageButtonStyle icons = dlgkit::ResultButtonImages(code == UPGRADE_SUCCESS);
            list->AddOneOperateBtn(row, ICloudUpgradePage::kResultColumn, ICloudUpgradePage::kResultButtonId,
                                   GetLangText(L"Result"), icons, 16, 16, 100);
            list->SetItemData(row, static_cast<unsigned long>(code), 0);
            int rows[] = {row};
            list->SetItemSelected(rows, 1, true);
        }
        p.EnableRowButtons(row, true, false);
    });
    // Whatever way a task ends, the later tasks of its device (those it leads, and theirs)
    // share the result, and after a failure the cameras its recorder task carries end with
    // it: none of them runs a job that would end it otherwise.
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const Task& x = *m_tasks[i];
        if (x.nState != Task::STATE_FINISHED
            && (x.nSameDeviceLead == index
                || (code != UPGRADE_SUCCESS && IsRemote(x) && x.remote.nParentTask == index)))
            SetUpgradeResultLocked(fx, static_cast<int>(i), code);
    }
    CheckUpgradeFinishLocked(fx);
}

void CCloudUpgradeUILogic::CheckUpgradeFinishLocked(Effects& fx)
{
    bool held = false;
    for (const std::shared_ptr<Task>& t : m_tasks) {
        if (t->nState != Task::STATE_FINISHED) {
            UpgradeNextLocked(fx);
            return;
        }
        held = held || t->nDropJobOut > 0;
    }
    // A dropped device's upgrade is stopped by its disconnect job, whose result gives its row
    // back (a later batch's would not find it): the batch ends after that.
    if (!m_nUpgrading || held)
        return; // once per batch
    m_nUpgrading = 0;
    IUpgradeTickSource* tick = m_pTick.get();
    fx.push_back([tick] { tick->KillTimer(); });
    Page(fx, [](ICloudUpgradePage& p) {
        p.EndUpgradeBatch(true);
        p.EnableHeaderSort(true);
    });
    if (m_nUserStop)
        ReportStoppedLocked(fx);
}

void CCloudUpgradeUILogic::ReportStoppedLocked(Effects& fx)
{
    // Through the device loop, as every stop's result: the frame hears of module 4 after
    // the jobs posted before.
    std::weak_ptr<IPageHost> host = m_host;
    fx.push_back(
        [host] { PostModuleStopped(host, IPageHost::MODULE_CLOUD_UPGRADE, "CCloudUpgradeUILogic::StopUpgrade"); });
}

void CCloudUpgradeUILogic::SetGroupResultLocked(Effects& fx, int index, UPGRADE_ERROR_NUMBER code)
{
    if (!TaskAtLocked(index))
        return;
    std::vector<int> group;
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const Task& x = *m_tasks[i];
        const int at = static_cast<int>(i);
        if (x.nState != Task::STATE_FINISHED && (at == index || x.nSameDeviceLead == index))
            group.push_back(at);
    }
    // Those waiting for the file of any task of the group: the group's every task ends with
    // this code, and a follower would otherwise wait for its time-out.
    std::vector<int> followers = FollowersOfLocked(index);
    for (int g : group)
        if (g != index)
            for (int f : FollowersOfLocked(g))
                followers.push_back(f);
    // A recorder's remote tasks end with it whenever it fails, also before its whole file
    // was sent: nothing else would end them (a waiting task has no time-out).
    const std::vector<int> remotes = RemotesOfLocked(index);
    for (int i : group)
        SetUpgradeResultLocked(fx, i, code);
    if (code == UPGRADE_SUCCESS) {
        // They run now, waiting for the recorder's word after its reboot; the time-out
        // ends them when it never comes back.
        for (int i : remotes) {
            Task& r = *m_tasks[static_cast<size_t>(i)];
            if (r.nState == Task::STATE_WAITING)
                PostJobLocked(fx, r);
        }
        return;
    }
    // A task can be on both lists (a camera with the recorder's file): it ends once.
    const std::vector<int>& waiting = followers;
    for (const std::vector<int>* list : {&waiting, &remotes})
        for (int i : *list)
            if (m_tasks[static_cast<size_t>(i)]->nState != Task::STATE_FINISHED)
                SetUpgradeResultLocked(fx, i, code);
}

std::vector<int> CCloudUpgradeUILogic::FollowersOfLocked(int index) const
{
    std::vector<int> followers;
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const Task& x = *m_tasks[i];
        if (x.nState == Task::STATE_FINISHED || x.nSameFilePredecessor != index)
            continue;
        // A follower's own device's later tasks share its results: they wait with it.
        for (int g : GroupLocked(static_cast<int>(i)))
            if (m_tasks[static_cast<size_t>(g)]->nState != Task::STATE_FINISHED)
                followers.push_back(g);
    }
    return followers;
}

std::vector<int> CCloudUpgradeUILogic::RemotesOfLocked(int index) const
{
    std::vector<int> remotes;
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const Task& x = *m_tasks[i];
        if (x.nState != Task::STATE_FINISHED && IsRemote(x) && x.remote.nParentTask == index)
            remotes.push_back(static_cast<int>(i));
    }
    return remotes;
}

void CCloudUpgradeUILogic::EndRemotesLocked(Effects& fx, int index, UPGRADE_ERROR_NUMBER code)
{
    for (int i : RemotesOfLocked(index))
        SetUpgradeResultLocked(fx, i, code);
}

// ---- Worker results -----------------------------------------------------------------

void CCloudUpgradeUILogic::Task_Login_Ret(std::string, std::string, LONG loginHandle, int index, int loginError,
                                          int batch)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Task* t = LiveTaskLocked(index, batch);
        if (!t) {
            // Its start result closes this login (a stopped task is never revived); after
            // that result no other comes to close it.
            const Task* ended = TaskOfLocked(index, batch);
            if (loginHandle > 0 && !(ended && ended->nStartAnswered))
                m_strayLogins[std::make_pair(batch, index)] = loginHandle;
        } else {
            t->lLoginHandle = loginHandle;
            t->lUpgradeHandle = 1;
            if (loginHandle <= 0) {
                const auto code = static_cast<UPGRADE_ERROR_NUMBER>(UpgradeLoginErrorCode(loginError));
                for (int i : GroupLocked(index)) {
                    SetUpgradeResultLocked(fx, i, code);
                    EndRemotesLocked(fx, i, code);
                }
                UpgradeNextLocked(fx);
            } else {
                for (int i : GroupLocked(index)) {
                    m_tasks[static_cast<size_t>(i)]->nProgress = 0;
                    const int row = m_tasks[static_cast<size_t>(i)]->nRow;
                    Page(fx, [row](ICloudUpgradePage& p) {
                        p.SetRowProgress(row, 0, ICloudUpgradePage::kUpgradeProgressId);
                    });
                }
            }
        }
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::Task_StartUpgrade_Ret(std::string, std::string, LONG upgradeHandle, int index, int batch)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Task* t = LiveTaskLocked(index, batch);
        if (!t) {
            t = TaskOfLocked(index, batch);
            LONG login = 0;
            auto stray = m_strayLogins.find(std::make_pair(batch, index));
            if (stray != m_strayLogins.end()) {
                login = stray->second;
                m_strayLogins.erase(stray);
            } else if (t && !t->nStartAnswered) { // its login result came before the task ended
                login = t->lLoginHandle;
                t->lLoginHandle = 0;
            }
            if (t)
                t->nStartAnswered = 1;
            if (login != 0 || upgradeHandle > 0)
                PostCleanUp(fx, login, upgradeHandle);
        } else {
            t->nStartAnswered = 1;
            t->lUpgradeHandle = upgradeHandle;
            if (upgradeHandle <= 0) {
                for (int i : GroupLocked(index)) {
                    SetUpgradeResultLocked(fx, i, UPGRADE_START_FAILED);
                    EndRemotesLocked(fx, i, UPGRADE_START_FAILED);
                }
                UpgradeNextLocked(fx);
            } else {
                for (int i : GroupLocked(index)) {
                    m_tasks[static_cast<size_t>(i)]->nState = Task::STATE_RUNNING;
                    const int row = m_tasks[static_cast<size_t>(i)]->nRow;
                    Page(fx, [row](ICloudUpgradePage& p) { p.EnableRowButtons(row, true, false); });
                }
            }
        }
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::Task_SendFile_Ret(std::string, std::string, int ok, int index, int batch)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After a stop the stop's own result tells the row.
        Task* t = LiveTaskLocked(index, batch);
        if (t) {
            if (ok < 1) {
                for (int i : GroupLocked(index)) {
                    SetUpgradeResultLocked(fx, i, UPGRADE_SEND_FAILED);
                    EndRemotesLocked(fx, i, UPGRADE_SEND_FAILED);
                }
                UpgradeNextLocked(fx);
            } else {
                for (int i : GroupLocked(index))
                    m_tasks[static_cast<size_t>(i)]->nSending = 1;
            }
        }
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::Task_StopUpgrade_Ret(int index, UPGRADE_ERROR_NUMBER reason, int batch)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (batch == m_nUpgradeBatch && !m_tasks.empty()) {
            // A row says what its device did: one that reported success installed, whatever
            // stop (the user's, a row's, the time-out) crossed its report, also when the
            // success already ended it; its followers then wait for its return, not its stop.
            const Task* t = TaskAtLocked(index);
            if (t && t->nSuccess)
                reason = UPGRADE_SUCCESS;
            // A task that has ended (gone off line, stopped with the batch) had its end and
            // its followers' decided then: a stop that was still out decides nothing more.
            if (t && t->nState != Task::STATE_FINISHED) {
                SetGroupResultLocked(fx, index, reason);
                CheckUpgradeFinishLocked(fx);
            }
        }
        m_nStopPending = 0;
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::Task_DisconnectStopUpgrade_Ret(int index, int batch)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Task* t = TaskOfLocked(index, batch)) {
            t->nDropJobOut = 0;
            const int row = t->nRow;
            Page(fx, [row](ICloudUpgradePage& p) {
                p.ResetRowOperation(row, false);
                p.EnableRowButtons(row, true, false);
            });
            t->lUpgradeHandle = 0;
            t->lLoginHandle = 0;
            t->nState = Task::STATE_FINISHED;
            // Its later tasks of the same device run no job of their own and share its every
            // result: nothing else would end them but the time-out. Each task the drop ends
            // holds its same-file followers until it comes back upgraded. Gone before its
            // whole file, it has already let them start; gone after it, its outcome is
            // unknown and it never reports back, and a waiting follower has no time-out: they
            // end with it.
            for (int i : GroupLocked(index)) {
                const Task& ended = *m_tasks[static_cast<size_t>(i)];
                if (i != index && ended.nState != Task::STATE_FINISHED) {
                    SetUpgradeResultLocked(fx, i, UPGRADE_OFFLINE);
                    EndRemotesLocked(fx, i, UPGRADE_OFFLINE);
                }
                if (ended.nFileSent != 0)
                    for (int f : FollowersOfLocked(i))
                        SetUpgradeResultLocked(fx, f, UPGRADE_OFFLINE);
            }
            CheckUpgradeFinishLocked(fx);
        }
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::Task_UpgradeCallBack_Ret(LONG loginHandle, LONG upgradeHandle, int total, int sent)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nUserStop)
            return;
        Task* t = nullptr;
        for (const std::shared_ptr<Task>& x : m_tasks)
            if (x->lLoginHandle == loginHandle && x->lUpgradeHandle == upgradeHandle
                && x->nState != Task::STATE_FINISHED) {
                t = x.get();
                break;
            }
        if (!t)
            return;
        const std::vector<int> group = GroupLocked(t->nIndex);
        if (total == 0 && sent == -1) {
            // Succeeded from now on: the device reboots at once, and its disconnect may come
            // before the stop's result.
            for (int i : group)
                m_tasks[static_cast<size_t>(i)]->nSuccess = 1;
            PostStopLocked(fx, *t, UPGRADE_SUCCESS);
            const std::string ip = t->szIP, mac = t->szMac;
            Page(fx, [ip, mac](ICloudUpgradePage& p) { p.MarkDeviceUpgraded(ip.c_str(), mac.c_str()); });
            UpgradeNextLocked(fx);
        } else if (total == 0 && sent == -2) {
            PostStopLocked(fx, *t, UPGRADE_FAILED);
            UpgradeNextLocked(fx);
        } else if (total == -1) {
            if (sent != t->nProgress) {
                for (int i : group) {
                    Task& m = *m_tasks[static_cast<size_t>(i)];
                    m.nProgress = sent;
                    const int row = m.nRow, bar = static_cast<int>(sent * 0.5 + 50);
                    Page(fx, [row, bar](ICloudUpgradePage& p) {
                        p.SetRowProgress(row, bar, ICloudUpgradePage::kUpgradeProgressId);
                    });
                }
            }
        } else if (total > 0) {
            const int percent = static_cast<int>(static_cast<float>(sent) / static_cast<float>(total) * 100.0f);
            for (int i : group) {
                Task& m = *m_tasks[static_cast<size_t>(i)];
                m.nState = Task::STATE_RUNNING;
                if (m.nProgress != percent) {
                    m.nProgress = percent;
                    const int row = m.nRow, bar = static_cast<int>(percent * 0.5);
                    Page(fx, [row, bar](ICloudUpgradePage& p) {
                        p.SetRowProgress(row, bar, ICloudUpgradePage::kUpgradeProgressId);
                    });
                }
                if (percent == 100) {
                    m.nSending = 2;
                    m.nFileSent = 1;
                }
            }
        }
    }
    RunEffects(fx);
}

// ---- Time-out and stops -------------------------------------------------------------

void CCloudUpgradeUILogic::TickProc(int /*id*/, void* user)
{
    auto* self = static_cast<CCloudUpgradeUILogic*>(user);
    if (!self)
        return;
    if (std::shared_ptr<CCloudUpgradeUILogic> owner = self->weak_from_this().lock())
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::SetTime, "CCloudUpgradeUILogic::OnTimer", owner);
}

void CCloudUpgradeUILogic::SetTime()
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int limit = CConfigRegistry::Instance().nUpdateTimeout_Minute;
        for (size_t i = 0; i < m_tasks.size(); ++i) {
            Task& t = *m_tasks[i];
            // A task that waits for an ended one (its device's return after a success) has
            // the same bound: a device that never comes back holds nobody for ever.
            if (t.nState == Task::STATE_WAITING && WaitsForEndedLocked(t)) {
                if (++t.nMinute >= limit)
                    SetGroupResultLocked(fx, static_cast<int>(i), UPGRADE_TIMEOUT);
                continue;
            }
            // A succeeded task's stop is already on its way.
            if (t.nState != Task::STATE_RUNNING || t.nSuccess)
                continue;
            if (++t.nMinute < limit)
                continue;
            t.nMinute = 0;
            PostStopLocked(fx, t, UPGRADE_TIMEOUT);
            UpgradeNextLocked(fx);
        }
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::StopUpgrade()
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool running = m_nUpgrading != 0;
        m_nUserStop = 1;
        m_nStoppedBatch = m_nUpgradeBatch.load();
        IUpgradeTickSource* tick = m_pTick.get();
        fx.push_back([tick] { tick->KillTimer(); });
        Page(fx, [](ICloudUpgradePage& p) { p.EndUpgradeBatch(false); });
        for (size_t i = 0; i < m_tasks.size(); ++i) {
            Task& t = *m_tasks[i];
            const int at = static_cast<int>(i);
            // The device reported success: its row says so once that stop answers.
            if (t.nState == Task::STATE_RUNNING && t.nSuccess)
                continue;
            if (t.nState == Task::STATE_RUNNING) {
                if (!IsRemote(t)) {
                    if (t.lUpgradeHandle == 1)
                        t.lUpgradeHandle = 0;
                    if (t.lUpgradeHandle < 1)
                        SetUpgradeResultLocked(fx, at, UPGRADE_CANCELED);
                    else
                        PostStopLocked(fx, t, UPGRADE_CANCELED);
                } else if (t.lUpgradeHandle < 1) {
                    SetUpgradeResultLocked(fx, at, UPGRADE_CANCELED);
                }
                if (t.nSending != 0 && t.nState != Task::STATE_FINISHED)
                    SetUpgradeResultLocked(fx, at, UPGRADE_CANCELED);
            } else if (t.nState == Task::STATE_WAITING) {
                SetUpgradeResultLocked(fx, at, UPGRADE_CANCELED);
            }
            t.nSending = 0;
        }
        CheckUpgradeFinishLocked(fx);
        if (!running) // no batch: the stop is done at once
            ReportStoppedLocked(fx);
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::StopUpgradeSingle(int row)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<Task>& t : m_tasks) {
            if (t->lUpgradeHandle == 0 || t->nState != Task::STATE_RUNNING || t->nRow != row)
                continue;
            t->nStopped = 1;
            Page(fx, [row](ICloudUpgradePage& p) { p.EnableRowButtons(row, false, false); });
            if (!IsRemote(*t))
                PostStopLocked(fx, *t, UPGRADE_CANCELED);
            break;
        }
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::UpgradeNext()
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        UpgradeNextLocked(fx);
        PostEndUncarriedLocked(fx);
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::DisConnect(int index, LONG loginHandle)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Task* t = TaskAtLocked(index);
        // Judged where the drop was seen: the success report (the device reboots at once)
        // or the task's end may have been handled here since, or a new queue put another
        // task at index (it would end offline, and its drop job hold a sixth place). A stop
        // that decided its end (its handle went to 0 there) ends it when it answers, as after
        // its end: the drop job would take back the place it gave, maybe to a task started since.
        if (!t || loginHandle == 0 || t->lLoginHandle != loginHandle || t->nSuccess || t->nState == Task::STATE_FINISHED
            || !MayHoldPlaceLocked(*t))
            return;
        const int row = t->nRow;
        Page(fx, [row](ICloudUpgradePage& p) {
            if (CSFListCtrl* list = p.GetListCtrl()) {
                ImageButtonStyle icons = dlgkit::ResultButtonImages(false);
                list->AddOneOperateBtn(row, ICloudUpgradePage::kResultColumn, ICloudUpgradePage::kResultButtonId,
                                       GetLangText(L"Result"), icons, 16, 16, 100);
                list->SetItemData(row, static_cast<unsigned long>(UPGRADE_OFFLINE), 0);
            }
            p.EnableRowButtons(row, true, false);
            p.EnableRowButtons(row, false, false);
        });
        t->nState = Task::STATE_FINISHED;
        t->nSuccess = 0;
        t->nStopped = 1;
        t->nDropJobOut = 1;
        std::shared_ptr<CCloudUpgradeLogic> worker = m_pWorker;
        const int batch = m_nUpgradeBatch;
        fx.push_back([worker, index, batch] {
            SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_DisconnectStopUpgrade, "CCloudUpgradeUILogic::DisConnect",
                         worker, index, batch);
        });
        EndRemotesLocked(fx, index, UPGRADE_OFFLINE);
        UpgradeNextLocked(fx);
    }
    RunEffects(fx);
}

void CCloudUpgradeUILogic::UpgradeNext_Reboot(LONG loginHandle, std::string)
{
    Effects fx;
    bool readRemotes = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_tasks.size(); ++i) {
            Task& t = *m_tasks[i];
            // By its login alone: the device may come back on another address.
            if (loginHandle == 0 || t.lLoginHandle != loginHandle)
                continue;
            t.lLoginHandle = 0;
            // A recorder back from its upgrade says what the devices behind it run now; the
            // read closes the login.
            if (!RemotesOfLocked(t.nIndex).empty()) {
                readRemotes = true;
                std::shared_ptr<CCloudUpgradeLogic> worker = m_pWorker;
                const int index = t.nIndex, batch = m_nUpgradeBatch;
                fx.push_back([worker, loginHandle, index, batch] {
                    SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_ReadRemoteVersions,
                                 "CCloudUpgradeUILogic::UpgradeNext_Reboot", worker, loginHandle, index, batch);
                });
            }
            if (!IsUpgradeFullLocked()) {
                StartRemotesAfterLocked(fx, i);
                UpgradeNext_SameFileLocked(fx);
            }
            break;
        }
    }
    if (!readRemotes)
        QXNet_Logout(loginHandle);
    RunEffects(fx);
}

void CCloudUpgradeUILogic::Task_ReadRemoteVersions_Ret(int index, int ok, std::vector<RemoteVersion> versions,
                                                       int batch)
{
    Effects fx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (batch != m_nUpgradeBatch)
            return;
        // The first entry of each serial number, letters of either case alike: a recorder may
        // list thousands of devices, and its cameras in the batch as many.
        QHash<QString, const RemoteVersion*> bySn;
        bySn.reserve(int(versions.size()));
        for (const RemoteVersion& v : versions) {
            const QString sn = QString::fromStdString(v.sn).toCaseFolded();
            if (!bySn.contains(sn))
                bySn.insert(sn, &v);
        }
        for (int i : RemotesOfLocked(index)) {
            const Task& r = *m_tasks[static_cast<size_t>(i)];
            const RemoteVersion* now = bySn.value(QString::fromUtf8(r.szSN).toCaseFolded(), nullptr);
            // Still what it ran: the recorder did not upgrade it. Not told (the recorder too
            // slow to answer, or silent on it): whether it upgraded is unknown, the wait for
            // its word is over.
            const bool read = ok && now && !now->version.empty();
            const bool changed = read && now->version != r.szVersion;
            if (changed) {
                const int row = r.nRow;
                const std::string sn = r.szSN, version = now->version;
                Page(fx, [row, sn, version](ICloudUpgradePage& p) {
                    p.RemoteDeviceUpgraded(row, sn.c_str(), version.c_str());
                });
            }
            SetUpgradeResultLocked(fx, i, changed ? UPGRADE_SUCCESS : read ? UPGRADE_FAILED : UPGRADE_TIMEOUT);
        }
    }
    RunEffects(fx);
}

bool CCloudUpgradeUILogic::WaitsForRemoteVersions(int index, int batch) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return TaskOfLocked(index, batch) && m_nStoppedBatch != batch && !RemotesOfLocked(index).empty();
}

void CCloudUpgradeUILogic::SetRebooted(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Task* t = TaskAtLocked(index))
        t->nRebooted = 1;
}

CCloudUpgradeUILogic::LoginTask CCloudUpgradeUILogic::FindTaskByLogin(LONG loginHandle) const
{
    LoginTask found;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<Task>& t : m_tasks) {
        if (loginHandle == 0 || t->lLoginHandle != loginHandle)
            continue;
        found.index = t->nIndex;
        found.success = t->nSuccess != 0;
        found.finished = t->nState == Task::STATE_FINISHED;
        break;
    }
    return found;
}

bool CCloudUpgradeUILogic::MarkRebooted(LONG loginHandle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<Task>& t : m_tasks) {
        // Succeeded: finished, or its stop's result still on the way.
        if (loginHandle == 0 || t->lLoginHandle != loginHandle || !t->nSuccess)
            continue;
        // The later tasks of the device share its every result, its return too: a task that
        // follows one of them for its file goes on as well.
        bool followed = false;
        for (int g : GroupLocked(t->nIndex)) {
            m_tasks[static_cast<size_t>(g)]->nRebooted = 1;
            for (const std::shared_ptr<Task>& w : m_tasks)
                followed = followed || (w->nState == Task::STATE_WAITING && w->nSameFilePredecessor == g);
        }
        return !IsRemote(*t) || followed;
    }
    return false;
}

bool CCloudUpgradeUILogic::WaitsForEndedLocked(const Task& t) const
{
    // Released, it only waits for a place, which running tasks give back within their bound.
    const Task* p = TaskAtLocked(t.nSameFilePredecessor);
    if (p && p->nState == Task::STATE_FINISHED && !Releases(*p))
        return true;
    const Task* lead = TaskAtLocked(t.nSameDeviceLead);
    return lead && lead->nState == Task::STATE_FINISHED;
}

bool CCloudUpgradeUILogic::TakeOfflineNotice(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Task* t = TaskAtLocked(index);
    if (!t || t->nState == Task::STATE_FINISHED || m_nUserStop || m_nStoppedBatch == m_nUpgradeBatch)
        return false;
    return m_offlineNoticed.insert(CloudMacKey(t->szMac, sizeof t->szMac)).second;
}

void CCloudUpgradeUILogic::ResetTasks()
{
    std::vector<LONG> logins;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<Task>& t : m_tasks)
            if (t->lLoginHandle != 0) {
                logins.push_back(t->lLoginHandle);
                t->lLoginHandle = 0;
            }
    }
    for (LONG login : logins)
        QXNet_Logout(login);
    ClearUpgradeVecTask();
    // Downloads still under way are stopped (their records released), not left running.
    ClearDownVecTask();
}
