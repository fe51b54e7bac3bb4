// What the home page suites share: the application object and the list logic's home
// screen forwarding to the page under test (the other screens take nothing).
#pragma once

#include <QApplication>

#include <string>

#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListScreens.h"

namespace hometest {

struct App {
    App()
    {
        g_nLangIndex = 0; // the English texts, as the settings file of a fresh start has it
        SFSetApplication(&app);
    }
    ~App() { SFSetApplication(nullptr); }
    int argc = 1;
    char name[5] = "home";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

class HomeScreens : public IDeviceListScreens {
public:
    void Home_ResetDeviceList() override { page->ResetDeviceList(); }
    void Home_ClearDeviceList() override { page->ClearDeviceList(); }
    bool Home_IsMatchFilter(const DEVICE_SEARCH_INFO* r) override { return page->IsMatchFilter(r); }
    void Home_InsertDevice(const DEVICE_SEARCH_INFO* r, bool hl) override { page->InsertDevice(r, hl); }
    void Home_HighlightDevice(const std::string& mac, const std::string& ip) override
    {
        page->HighlightDevice(mac, ip);
    }
    CSearchDevEventImp* page = nullptr;
};

} // namespace hometest
