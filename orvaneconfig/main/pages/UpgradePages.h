// The cloud upgrade page, standing in until its screens land.
#pragma once

#include <memory>

#include "PageStandIn.h"

class CCloudUpgradeUILogic : public std::enable_shared_from_this<CCloudUpgradeUILogic> {
public:
    explicit CCloudUpgradeUILogic(std::weak_ptr<IPageHost> host) : m_host(std::move(host)) {}
    // Nothing runs here: the stop reports module 4 stopped through the device loop.
    void StopUpgrade();

private:
    std::weak_ptr<IPageHost> m_host;
    bool m_bStop = false;
};

class CCloudUpgradeEventImp : public CStandInPage {
public:
    static std::shared_ptr<CCloudUpgradeEventImp> Create(std::weak_ptr<IPageHost> host);
    std::shared_ptr<CCloudUpgradeUILogic> GetCloudUpgradeUILogic() const { return m_pCloudUILogic; }

private:
    std::shared_ptr<CCloudUpgradeUILogic> m_pCloudUILogic;
};
