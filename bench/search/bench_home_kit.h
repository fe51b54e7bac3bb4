// What the home-page benchmarks share: a host with a window and the list logic, and the
// list logic's home screen forwarding to the page (the other screens take nothing).
#pragma once

#include <memory>
#include <string>

#include "home/HomeHost.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListScreens.h"

namespace benchhome {

class Host : public IHomeHost {
public:
    void* GetMainWnd() override { return window; }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() override { return logic; }
    QWidget* window = nullptr;
    std::shared_ptr<CDeviceListUILogic> logic;
};

class Screens : public IDeviceListScreens {
public:
    void Home_ResetDeviceList() override { page->ResetDeviceList(); }
    void Home_ClearDeviceList() override { page->ClearDeviceList(); }
    bool Home_IsMatchFilter(const DEVICE_SEARCH_INFO* r) override { return page->IsMatchFilter(r); }
    void Home_InsertDevice(const DEVICE_SEARCH_INFO* r, bool hl) override { page->InsertDevice(r, hl); }
    void Home_HighlightDevice(const std::string& mac, const std::string& ip) override { page->HighlightDevice(mac, ip); }
    CSearchDevEventImp* page = nullptr;
};

} // namespace benchhome
