// What the home-page benchmarks share: a host with a window and the list logic, and the
// list logic's home screen forwarding to the page (the other screens take nothing).
#pragma once

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>

#include "home/HomeHost.h"
#include "home/SearchDevEventImp.h"
#include "SFWindow.h"
#include "search/DeviceListScreens.h"
#include "search/DeviceListUILogic.h"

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

// The home page on a shown 1200 x 800 window with its list logic, as the program lays it out.
struct ShownPage {
    explicit ShownPage(QApplication& app)
    {
        window.resize(1200, 800);
        host->window = &window;
        host->logic = CDeviceListUILogic::Create(screens);
        page = CSearchDevEventImp::CreateWithHost(host);
        screens->page = page.get();
        page->GetView()->MoveWindow(0, 0, 1200, 800);
        window.show();
        app.processEvents();
    }
    QWidget window;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<CSearchDevEventImp> page;
};

} // namespace benchhome
