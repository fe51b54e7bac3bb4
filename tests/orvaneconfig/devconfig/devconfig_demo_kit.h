// What the configuration page's demos share: their arguments, waiting with the GUI running,
// and the page over an emulated fleet in a window of its own.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <functional>
#include <memory>

#include "DevConfigEventImp.h"
#include "LoginUILogic.h"
#include "SFWindow.h"
#include "common/LangText.h"
#include "devconfig_fleet.h"

namespace devcfgdemo {

// The value after name (--lang, --grab), empty without one.
inline QString Arg(const QStringList& args, const char* name)
{
    const int at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// Lets the GUI run for ms, or until done.
inline void Wait(
    int ms, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// The page with its UI logic, shown at 930 x 616 as a window titled as the page.
inline std::shared_ptr<devcfgtest::FleetHost> ShowPage()
{
    auto host = std::make_shared<devcfgtest::FleetHost>();
    host->logic = CLoginUILogic::Create(host);
    host->page = CDevConfigEventImp::Create(host);
    host->logic->SetVideoWindow(host->page->GetCodeVideoCfg()->GetVideoWindow());
    auto* view = dynamic_cast<QWidget*>(host->page->GetView());
    view->setWindowTitle(QString::fromWCharArray(GetLangText(L"Device Config")));
    host->page->GetView()->MoveWindow(0, 0, 930, 616);
    view->show();
    host->page->OnSize(0, 930, 616);
    return host;
}

} // namespace devcfgdemo
