// The IMAGE tab of an emulated camera, for looking at under Xvfb: the profile in force shown,
// the level slider of WDR, the device's defaults applied, and a display whose backlight read
// failed (its controls disabled).
//   devconfig_image_demo [--lang 0|1] [--grab <folder>]
// With --grab the states are saved as <folder>/image_<n>.png and the program ends.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "LoginUILogic.h"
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

    devemu::FleetOptions options;
    options.count = 1;
    options.start = "127.79.1.1";
    options.searchPort = 47126;
    options.kinds = {"IPC"};
    setenv("QXSDK_SEARCH_PORT", "47126", 1);
    devemu::Emulator emulator;
    std::string error;
    if (!emulator.Start(options, &error)) {
        std::printf("emulator: %s\n", error.c_str());
        return 1;
    }
    QXNet_Init(nullptr, nullptr);

    std::shared_ptr<devcfgtest::FleetHost> host = devcfgdemo::ShowPage();
    std::shared_ptr<CDevConfigEventImp> page = host->page;
    std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg();
    auto* view = dynamic_cast<QWidget*>(page->GetView());
    page->AddDevice(devcfgtest::FleetRecord(emulator.Device(0), options.password.c_str()), 0, 0);
    auto* tree = dynamic_cast<QTreeWidget*>(page->GetDevTree()->GetTreeCtrl());
    tree->expandAll();
    Wait(200);
    QTreeWidgetItem* item = tree->findItems(QString::fromStdString(emulator.Device(0)["ip"].asString()),
                                            Qt::MatchExactly | Qt::MatchRecursive)
                                .value(0);
    if (item) {
        const QRect row = tree->visualItemRect(item);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 40, row.center().y()));
    }
    Wait(8000, [&] { return page->IsLoading() == 0 && page->GetPendingRequests() == 0; });

    int shot = 0;
    auto grab = [&] {
        if (folder.isEmpty())
            return;
        const QString png = folder + QString("/image_%1.png").arg(++shot);
        std::printf("%s %s\n", view->grab().save(png) ? "saved" : "could not save", qPrintable(png));
    };
    const CodeVideoCfgControls& c = encode->Controls();
    auto idle = [&] { return page->GetPendingRequests() == 0 && encode->IsSetting() == 0; };
    auto* tab = dynamic_cast<QWidget*>(c.m_pTabImage);
    QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, QPoint(tab->width() / 2, tab->height() / 2));
    Wait(3000, idle);
    Wait(300);
    if (folder.isEmpty()) {
        app.exec();
    } else {
        grab();
        // WDR shows the level slider.
        dynamic_cast<QComboBox*>(c.m_pCmbBLCMode)->setCurrentIndex(2);
        Wait(2000, idle);
        Wait(300);
        grab();
        auto* def = dynamic_cast<QWidget*>(c.m_pBtnDefault);
        QTest::mouseClick(def, Qt::LeftButton, Qt::NoModifier, QPoint(def->width() / 2, def->height() / 2));
        Wait(2000, idle);
        Wait(300);
        grab();
        // The backlight read fails once: the tab shown again keeps its controls disabled.
        Json::Value backlight;
        backlight["type"] = 1309;
        emulator.InjectFault(0, "getConfigByType", "error", 1, 0, 1, backlight);
        auto* encodeTab = dynamic_cast<QWidget*>(c.m_pTabEncode);
        for (QWidget* t : {encodeTab, tab}) {
            QTest::mouseClick(t, Qt::LeftButton, Qt::NoModifier, QPoint(t->width() / 2, t->height() / 2));
            Wait(3000, idle);
        }
        Wait(300);
        grab();
        page->LogoutDevice();
        Wait(300);
    }
    encode.reset();
    page.reset();
    host->page.reset();
    host->logic.reset();
    QXNet_Cleanup();
    SFSetApplication(nullptr);
    return 0;
}
