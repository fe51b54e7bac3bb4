// The cloud page as its offscreen tests and benchmarks show it: fed by a device list logic
// of its own through the screens the frame gives the page, on a shown 1000 x 620 view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CloudUpgradeEventImp.h"
#include "SFWindow.h"
#include "search/DeviceListScreens.h"
#include "search/DeviceListUILogic.h"

namespace cloudtest {

// The cloud page's part of the frame's screens; the checks the device list asks for are
// noted (MAC).
class CloudScreens : public IDeviceListScreens {
public:
    void Cloud_ResetDeviceList() override { page->ResetDeviceList(); }
    void Cloud_SetStopCheck(int stop) override { page->SetStopCheck(stop); }
    int Cloud_GetStopCheck() override { return page->GetStopCheck(); }
    void Cloud_ShowEmptyTip(bool empty) override { page->ShowEmptyTip(empty); }
    void Cloud_AddDeviceInfo(const DEVICE_INFO* d) override { page->AddDeviceInfo(d); }
    void Cloud_SetRowColorByIp(const std::string& ip) override { page->SetRowColorByIp(ip); }
    bool Cloud_IsIPv4(const DEVICE_SEARCH_INFO* r) override { return CCloudUpgradeEventImp::IsIPv4(r); }
    void Cloud_InsertDevice(const DEVICE_SEARCH_INFO* r, bool hl, int) override { page->InsertDevice(r, hl); }
    void Cloud_InsertCheckingDevice(const DEVICE_SEARCH_INFO* r, bool hl, int) override
    {
        page->InsertCheckingDevice(r, hl);
    }
    void Cloud_CheckNewDevice(DEVICE_INFO* d) override
    {
        checked.push_back(d->stuSearchInfo.szMac);
        page->CheckNewDevice(d);
    }
    CCloudUpgradeEventImp* page = nullptr;
    std::vector<std::string> checked;
};

// The page of host (whose logic it sets), shown and empty.
template <class Host>
std::shared_ptr<CCloudUpgradeEventImp> ShowCloudPage(const std::shared_ptr<Host>& host,
                                                     const std::shared_ptr<CloudScreens>& screens)
{
    host->logic = CDeviceListUILogic::Create(screens);
    std::shared_ptr<CCloudUpgradeEventImp> page = CCloudUpgradeEventImp::Create(host);
    screens->page = page.get();
    page->GetView()->MoveWindow(0, 0, 1000, 620);
    page->GetView()->ShowWindow(1);
    page->ResetDeviceList();
    return page;
}

} // namespace cloudtest
