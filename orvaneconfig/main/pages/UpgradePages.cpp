/*
 * Creates the cloud upgrade page: first its upgrade logic, given the host but no page to report
 * to, then its hidden view.
 */
#include "UpgradePages.h"

std::shared_ptr<CCloudUpgradeEventImp> CCloudUpgradeEventImp::Create(std::weak_ptr<IPageHost> host)
{
    auto page = std::make_shared<CCloudUpgradeEventImp>();
    page->m_pCloudUILogic = CCloudUpgradeUILogic::Create(std::weak_ptr<ICloudUpgradePage>(), host);
    page->CreatePageView(host, L"CloudUpgrade", 0, false);
    return page;
}
