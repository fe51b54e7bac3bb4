// The IMAGE tab of an emulated camera, for looking at under Xvfb: the profile in force shown,
// the level slider of WDR, the device's defaults applied, and a display whose backlight read
// failed (its controls disabled).
//   devconfig_image_demo [--lang 0|1] [--grab <folder>]
// With --grab the states are saved as <folder>/image_<n>.png and the program ends.
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "devconfig_demo_kit.h"
#include "devconfig_fleet.h"

using demokit::Wait;

int main(int argc, char* argv[])
{
    devcfgdemo::PageDemo demo(argc, argv);
    const QString folder = demo.Arg("--grab");
    if (!demo.Start("127.79.1.1", 47126, {"IPC"}))
        return 1;
    CDevConfigEventImp* page = demo.page.get();
    std::shared_ptr<CCodeVideoCfgEventImp> encode = page->GetCodeVideoCfg();
    page->AddDevice(devcfgtest::FleetRecord(demo.emulator.Device(0), demo.options.password.c_str()), 0, 0);
    dynamic_cast<QTreeWidget*>(page->GetDevTree()->GetTreeCtrl())->expandAll();
    Wait(200);
    devcfgtest::DoubleClickDevice(*page, demo.emulator.Device(0)["ip"].asString());
    Wait(8000, [&] { return page->IsLoading() == 0 && page->GetPendingRequests() == 0; });

    demokit::Shots shots(folder, "image");
    auto grab = [&] { shots(demo.view); };
    const CodeVideoCfgControls& c = encode->Controls();
    auto idle = [&] { return page->GetPendingRequests() == 0 && encode->IsSetting() == 0; };
    auto* tab = dynamic_cast<QWidget*>(c.m_pTabImage);
    QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, QPoint(tab->width() / 2, tab->height() / 2));
    Wait(3000, idle);
    Wait(300);
    if (folder.isEmpty()) {
        demo.app.exec();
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
        demo.emulator.InjectFault(0, "getConfigByType", "error", 1, 0, 1, backlight);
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
    return 0;
}
