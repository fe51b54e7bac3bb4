#include "UpgradePages.h"


void CUpgradeUILogic::StartUpgrade(void*, bool)
{
    m_bRunning = true;
}

void CUpgradeUILogic::DisConnect(int index)
{
    if (index < 0 || index >= static_cast<int>(m_tasks.size()) || !m_tasks[index])
        return;
    m_tasks[index]->nState = CUpgradeTaskInfo::STATE_ENDED;
    m_tasks[index]->lLoginHandle = 0;
}

void CUpgradeUILogic::Stop()
{
    m_bStop = true;
    m_bRunning = false;
    PostStandInModuleStopped(m_host, IPageHost::MODULE_UPGRADE, "CUpgradeUILogic::Stop");
}

std::shared_ptr<CUpgradeEventImp> CUpgradeEventImp::Create(std::weak_ptr<IPageHost> host)
{
    auto page = std::make_shared<CUpgradeEventImp>();
    page->m_pUpgradeUILogic = std::make_shared<CUpgradeUILogic>(host);
    page->CreatePageView(host, L"Upgrade", 0, false);
    return page;
}

int CUpgradeEventImp::IsSendingFile() const
{
    for (const auto& task : m_pUpgradeUILogic->GetTaskList()) {
        if (task && task->nState == CUpgradeTaskInfo::STATE_SENDING)
            return 1;
    }
    return 0;
}

void CUpgradeEventImp::DisConnect(int index)
{
    m_pUpgradeUILogic->DisConnect(index);
}

int CUpgradeEventImp::GetBtnState(int row) const
{
    const auto it = m_rowButtons.find(row);
    return it == m_rowButtons.end() ? -1 : (it->second ? 1 : 0);
}

void CCloudUpgradeUILogic::StopUpgrade()
{
    m_bStop = true;
    PostStandInModuleStopped(m_host, IPageHost::MODULE_CLOUD_UPGRADE, "CCloudUpgradeUILogic::StopUpgrade");
}

std::shared_ptr<CCloudUpgradeEventImp> CCloudUpgradeEventImp::Create(std::weak_ptr<IPageHost> host)
{
    auto page = std::make_shared<CCloudUpgradeEventImp>();
    page->m_pCloudUILogic = std::make_shared<CCloudUpgradeUILogic>(host);
    page->CreatePageView(host, L"CloudUpgrade", 0, false);
    return page;
}
