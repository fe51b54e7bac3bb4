// What the home page suites share: the application object and the list logic's home
// screen forwarding to the page under test (the other screens take nothing).
#pragma once

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "DevInitUILogic.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "home/HomeHost.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListScreens.h"
#include "search/DeviceListUILogic.h"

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

// Runs on the next modal widget: records its label texts, then presses the key (Enter).
inline void AnswerNextModal(std::vector<std::string>* texts, Qt::Key key = Qt::Key_Return)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, texts, key]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        std::string all;
        for (QLabel* l : modal->findChildren<QLabel*>())
            all += l->text().toStdString() + "|";
        texts->push_back(all);
        QTest::keyClick(modal, key);
    });
    timer->start();
}

// A host with a window, a list logic and its device initialisation, busy with nothing.
class PlainHost : public IHomeHost {
public:
    void* GetMainWnd() override { return window; }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() override { return logic; }
    std::shared_ptr<CDevInitUILogic> GetDevInitUILogic() override { return devInit; }
    QWidget* window = nullptr;
    std::shared_ptr<CDeviceListUILogic> logic;
    std::shared_ptr<CDevInitUILogic> devInit;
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

// A page under the host's window, fed by a new list logic through screens, shown at the
// size the page tests use.
inline std::shared_ptr<CSearchDevEventImp> ShowPage(QWidget& window, const std::shared_ptr<PlainHost>& host,
                                                    const std::shared_ptr<HomeScreens>& screens)
{
    window.resize(1100, 700);
    host->window = &window;
    host->logic = CDeviceListUILogic::Create(screens);
    host->devInit = CDevInitUILogic::Create(host->logic);
    std::shared_ptr<CSearchDevEventImp> page = CSearchDevEventImp::CreateWithHost(host);
    screens->page = page.get();
    page->GetView()->MoveWindow(0, 0, 1100, 700);
    window.show();
    return page;
}

} // namespace hometest
