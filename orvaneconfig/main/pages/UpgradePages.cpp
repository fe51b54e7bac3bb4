#include "UpgradePages.h"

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
