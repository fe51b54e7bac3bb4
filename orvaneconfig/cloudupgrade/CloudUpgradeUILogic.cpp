#include "CloudUpgradeUILogic.h"

#include "host/PageHost.h"

#include <cstring>

namespace {

template <size_t N> void CopyText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    if (text)
        std::memcpy(field, text, strnlen(text, N - 1));
}

} // namespace

std::shared_ptr<CCloudUpgradeUILogic> CCloudUpgradeUILogic::Create(std::weak_ptr<IPageHost> host,
                                                                   CloudUpgradeWaits waits)
{
    auto logic = std::make_shared<CCloudUpgradeUILogic>(std::move(host), waits);
    logic->Init();
    return logic;
}

CCloudUpgradeUILogic::CCloudUpgradeUILogic(std::weak_ptr<IPageHost> host, CloudUpgradeWaits waits)
    : m_host(std::move(host)), m_waits(waits)
{
}

int CCloudUpgradeUILogic::Init()
{
    m_pWorker = std::make_shared<CCloudUpgradeLogic>(weak_from_this(), m_waits);
    return 1;
}

void CCloudUpgradeUILogic::StopUpgrade()
{
    PostStandInModuleStopped(m_host, IPageHost::MODULE_CLOUD_UPGRADE, "CCloudUpgradeUILogic::StopUpgrade");
}

void CCloudUpgradeUILogic::AddUpgradeTask(int port, const char* ip, const char* user, const char* password,
                                          const char* mac, const char* sn, int row, std::string path,
                                          const CLOUD_REMOTE_BLOCK* remote)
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
        task->remote.szDeviceID[sizeof task->remote.szDeviceID - 1] = '\0';
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    task->nIndex = static_cast<int>(m_tasks.size());
    m_tasks.push_back(std::move(task));
}

void CCloudUpgradeUILogic::ClearUpgradeVecTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.clear();
}

std::vector<std::shared_ptr<CCloudUpgradeTaskInfo>> CCloudUpgradeUILogic::GetTaskList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks;
}

bool CCloudUpgradeUILogic::ClearStopPendingIfQueueEmpty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_tasks.empty())
        return false;
    m_nStopPending = 0;
    return true;
}

CCloudUpgradeUILogic::StopDecision CCloudUpgradeUILogic::DecideStopUpgrade(int index, UPGRADE_ERROR_NUMBER reason)
{
    StopDecision decision;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.empty()) {
        m_nStopPending = 0;
        decision.queueEmpty = true;
        return decision;
    }
    if (index < 0 || static_cast<size_t>(index) >= m_tasks.size())
        return decision;
    CCloudUpgradeTaskInfo& task = *m_tasks[static_cast<size_t>(index)];
    task.lUpgradeHandle = 0;
    const bool closeLogins = m_nUserStop != 0 || task.nStopped != 0;
    if (task.nFileSent != 1)
        decision.logout = closeLogins; // else kept for the reconnection
    else
        decision.logout = task.remote.nRemoteTarget >= 0; // a device itself: closed after its reboot
    if (reason == UPGRADE_SUCCESS)
        return decision;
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

bool CCloudUpgradeUILogic::GetDisconnectHandles(int index, LONG& upgradeHandle, LONG& loginHandle,
                                                int& remoteTarget) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= m_tasks.size())
        return false;
    const CCloudUpgradeTaskInfo& task = *m_tasks[static_cast<size_t>(index)];
    upgradeHandle = task.lUpgradeHandle;
    loginHandle = task.lLoginHandle;
    remoteTarget = task.remote.nRemoteTarget;
    return true;
}

// The handlers below are filled in by the scheduler's download list and upgrade queue.

void CCloudUpgradeUILogic::Task_CloudUpgradeCheck_Ret(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK>,
                                                      std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>, int,
                                                      std::string, std::string, LONG, int)
{
}

void CCloudUpgradeUILogic::Task_RemoteUpgraderCheck_Ret(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>, int,
                                                        std::string, std::string, int)
{
}

void CCloudUpgradeUILogic::Task_StartDownloadFile_Ret(std::string, LONG, int) {}

void CCloudUpgradeUILogic::Task_StopDownloadFile_Ret(int, LONG, int, int) {}

void CCloudUpgradeUILogic::Task_DownLoadCallBack_Ret(LONG, tagemCloudDownloadState, unsigned long, int, DOWNLOADUSER*)
{
}

void CCloudUpgradeUILogic::Task_Login_Ret(std::string, std::string, LONG, int, int) {}

void CCloudUpgradeUILogic::Task_StartUpgrade_Ret(std::string, std::string, LONG, int) {}

void CCloudUpgradeUILogic::Task_SendFile_Ret(std::string, std::string, int, int) {}

void CCloudUpgradeUILogic::Task_StopUpgrade_Ret(int, UPGRADE_ERROR_NUMBER) {}

void CCloudUpgradeUILogic::Task_DisconnectStopUpgrade_Ret(int) {}

void CCloudUpgradeUILogic::Task_UpgradeCallBack_Ret(LONG, LONG, int, int) {}
