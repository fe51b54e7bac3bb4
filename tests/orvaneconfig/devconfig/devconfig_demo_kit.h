// What the configuration page's demos share besides the screens' demo kit: the page over an
// emulated fleet in a window of its own.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DemoKit.h"
#include "common/LangText.h"
#include "devconfig_fleet.h"

namespace devcfgdemo {

// A demo of the page: the program's start-up, the fleet, and the page with its UI logic
// shown at 930 x 616 as a window titled as the page (taken down before the SDK).
class PageDemo : public demokit::Demo {
public:
    using Demo::Demo;
    ~PageDemo()
    {
        if (!host)
            return;
        page.reset();
        host->page.reset();
        host->logic.reset();
    }

    // Starts the fleet (see StartFleet), then shows the page; false when the fleet cannot start.
    bool Start(const char* start, uint16_t searchPort, std::vector<std::string> kinds)
    {
        if (!StartFleet(start, searchPort, std::move(kinds)))
            return false;
        host = std::make_shared<devcfgtest::FleetHost>();
        devcfgtest::MakeShownPage(host);
        page = host->page;
        view = dynamic_cast<QWidget*>(page->GetView());
        view->setWindowTitle(QString::fromWCharArray(GetLangText(L"Device Config")));
        return true;
    }

    std::shared_ptr<devcfgtest::FleetHost> host;
    std::shared_ptr<CDevConfigEventImp> page;
    QWidget* view = nullptr;
};

} // namespace devcfgdemo
