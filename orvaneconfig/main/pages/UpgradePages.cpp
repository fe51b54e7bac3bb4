#include "UpgradePages.h"

#include "SFListTree.h"
#include "lists/SFQTListCtrl.h"


std::shared_ptr<CUpgradeEventImp> CUpgradeEventImp::Create(std::weak_ptr<IPageHost> host)
{
    auto page = std::make_shared<CUpgradeEventImp>();
    page->m_host = host;
    page->m_pList = CreateSFListCtrl(nullptr);
    page->m_pUpgradeUILogic = CUpgradeUILogic::Create(page);
    page->CreatePageView(host, L"Upgrade", 0, false);
    return page;
}

CUpgradeEventImp::~CUpgradeEventImp()
{
    delete m_pList;
}

int CUpgradeEventImp::IsSendingFile() const
{
    return m_pUpgradeUILogic->IsSendingFile();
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

void CUpgradeEventImp::SetStopState(bool enable)
{
    if (enable)
        PostStandInModuleStopped(m_host, IPageHost::MODULE_UPGRADE, "CUpgradeEventImp::SetStopState");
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
