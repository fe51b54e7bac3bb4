// The device configuration page over a small emulated fleet on loopback, for looking at
// under Xvfb: the tree by family, a device opened (its load waits for the encode items of a
// later part), the filter, and a refused account with its dialog.
//   devconfig_page_demo [--lang 0|1] [--grab <folder>]
// With --grab the states are saved as <folder>/page_<n>.png and the program ends.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "AcountDlg.h"
#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "DevConfigHost.h"
#include "LoginUILogic.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "devconfig_demo_kit.h"
#include "devconfig_fleet.h"
#include "devemu/emulator.h"
#include "startup/AppStartup.h"

using devcfgdemo::Arg;
using devcfgdemo::Wait;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const QStringList args = app.arguments();
    g_nLangIndex = Arg(args, "--lang") == "1" ? 1 : 0;
    const QString folder = Arg(args, "--grab");
    SFSetApplication(&app);
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    ShellLoops loops = CreateMessageLoops();

    // Invented devices of four families on a loopback block of their own.
    devemu::FleetOptions options;
    options.count = 5;
    options.start = "127.79.0.1";
    options.searchPort = 47125;
    options.kinds = {"IPC", "SD", "NVR-ch32", "DVR", "IPC"};
    setenv("QXSDK_SEARCH_PORT", "47125", 1);
    devemu::Emulator emulator;
    std::string error;
    if (!emulator.Start(options, &error)) {
        std::printf("emulator: %s\n", error.c_str());
        return 1;
    }
    QXNet_Init(nullptr, nullptr);

    std::shared_ptr<devcfgtest::FleetHost> host = devcfgdemo::ShowPage();
    std::shared_ptr<CDevConfigEventImp> page = host->page;
    auto* view = dynamic_cast<QWidget*>(page->GetView());
    // The last device is listed with a password it does not have.
    for (int i = 0; i < emulator.Count(); ++i)
        page->AddDevice(
            devcfgtest::FleetRecord(emulator.Device(i), i == 4 ? "not-its-password" : options.password.c_str()), 0, i);
    auto* tree = dynamic_cast<QTreeWidget*>(page->GetDevTree()->GetTreeCtrl());
    tree->expandAll();
    Wait(200);

    int shot = 0;
    auto grab = [&](QWidget* w) {
        if (folder.isEmpty())
            return;
        const QString png = folder + QString("/page_%1.png").arg(++shot);
        std::printf("%s %s\n", w->grab().save(png) ? "saved" : "could not save", qPrintable(png));
    };
    auto open = [&](int i) {
        const QString ip = QString::fromStdString(emulator.Device(i)["ip"].asString());
        tree->expandAll();
        Wait(100);
        QTreeWidgetItem* item = tree->findItems(ip, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        if (!item)
            return;
        const QRect row = tree->visualItemRect(item);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 40, row.center().y()));
    };
    if (folder.isEmpty()) {
        app.exec();
    } else {
        grab(view);
        // The refused account first: the failure panel with the account dialog over it.
        QWidget* account = dynamic_cast<QWidget*>(page->GetCodeVideoCfg()->GetAccountDlg()->GetDialog());
        bool asked = false;
        QTimer::singleShot(1500, [&] {
            asked = account->isVisible();
            grab(view);
            grab(account);
            QTest::keyClick(account, Qt::Key_Escape);
        });
        open(4);
        Wait(2500);
        std::printf("account dialog shown: %s\n", asked ? "yes" : "no");
        // Then devices that load to their Encode tab, one after the other.
        for (int i : {2, 1}) {
            open(i);
            Wait(8000, [&] { return page->IsLoading() == 0 && page->GetPendingRequests() == 0; });
            std::printf("%s loaded: %s, pending %d\n", emulator.Device(i)["kind"].asCString(),
                        page->IsLoading() == 0 ? "yes" : "no", page->GetPendingRequests());
            Wait(300);
            grab(view);
        }
        auto* filter = dynamic_cast<QLineEdit*>(page->GetDevTree()->GetFilterEdit());
        QTest::keyClicks(filter, "ipc");
        QTest::keyClick(filter, Qt::Key_Return);
        Wait(200);
        grab(view);
        page->LogoutDevice();
        Wait(300);
    }
    page.reset();
    host->page.reset();
    host->logic.reset();
    QXNet_Cleanup();
    SFSetApplication(nullptr);
    return 0;
}
