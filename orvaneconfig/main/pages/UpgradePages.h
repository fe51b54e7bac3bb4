// The cloud upgrade page, standing in until its screens land.
#pragma once

#include <memory>

#include "CloudUpgradeUILogic.h"
#include "PageStandIn.h"

class CCloudUpgradeEventImp : public CStandInPage {
public:
    static std::shared_ptr<CCloudUpgradeEventImp> Create(std::weak_ptr<IPageHost> host);
    std::shared_ptr<CCloudUpgradeUILogic> GetCloudUpgradeUILogic() const { return m_pCloudUILogic; }

private:
    std::shared_ptr<CCloudUpgradeUILogic> m_pCloudUILogic;
};
