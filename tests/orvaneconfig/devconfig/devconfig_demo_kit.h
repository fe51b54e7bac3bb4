// What the configuration page's demos share besides the screens' demo kit: the page over an
// emulated fleet in a window of its own.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "DemoKit.h"
#include "common/LangText.h"
#include "devconfig_fleet.h"

namespace devcfgdemo {

// The page with its UI logic, shown at 930 x 616 as a window titled as the page.
inline std::shared_ptr<devcfgtest::FleetHost> ShowPage()
{
    auto host = std::make_shared<devcfgtest::FleetHost>();
    devcfgtest::MakeShownPage(host);
    dynamic_cast<QWidget*>(host->page->GetView())
        ->setWindowTitle(QString::fromWCharArray(GetLangText(L"Device Config")));
    return host;
}

} // namespace devcfgdemo
