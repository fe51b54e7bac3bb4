// The configuration page's live video over one emulated camera on loopback, for looking at
// under Xvfb: the IMAGE tab playing, the same a second later, full screen and back, and the
// focus assistant recording the camera's focus values.
//   devconfig_video_demo [--lang 0|1] [--grab <folder>]
// With --grab the states are saved as <folder>/video_<n>.png and the program ends.
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "VideoInfocus.h"
#include "devconfig_demo_kit.h"
#include "devconfig_fleet.h"

using demokit::Wait;

int main(int argc, char* argv[])
{
    devcfgdemo::PageDemo demo(argc, argv);
    const QString folder = demo.Arg("--grab");
    // One invented two-channel camera on a loopback block of its own.
    if (!demo.Start("127.79.1.1", 47126, {"IPC-ch2"}))
        return 1;
    CDevConfigEventImp* page = demo.page.get();
    std::shared_ptr<CCodeVideoCfgEventImp> video = page->GetCodeVideoCfg();
    page->AddDevice(devcfgtest::FleetRecord(demo.emulator.Device(0), demo.options.password.c_str()), 0, 0);

    // The load ends on the IMAGE tab; its image answer starts the play.
    video->CurrentTab = 1;
    const Json::Value d = demo.emulator.Device(0);
    page->SetLoading(1);
    page->ShowLoading(true);
    demo.host->logic->LoginDevice(d["ip"].asString(), 37777, "admin", demo.options.password, 1, d["mac"].asString(),
                                  false, 0);
    Wait(10000, [&] { return page->IsLoading() == 0 && page->GetPendingRequests() == 0; });
    video->StartLiveVideo(true);
    Wait(1500);

    demokit::Shots grab(folder, "video");
    if (folder.isEmpty()) {
        demo.app.exec();
    } else {
        grab(demo.view);
        Wait(1000);
        grab(demo.view);
        // Full screen by its button, then back.
        video->OnBtnFullScreen();
        Wait(800);
        grab(demo.view);
        video->OnBtnFullScreen();
        Wait(500);
        grab(demo.view);
        // The focus assistant: Sample, a few seconds of values, then closed by Esc.
        QWidget* dialog = dynamic_cast<QWidget*>(video->GetFocusDlg()->GetDialog());
        int step = 0;
        QTimer driver;
        driver.setInterval(500);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!dialog->isVisible())
                return;
            if (step == 0)
                QTest::keyClick(dialog, Qt::Key_Return);
            if (step == 8)
                grab(dialog);
            if (step == 9)
                QTest::keyClick(dialog, Qt::Key_Escape);
            ++step;
        });
        driver.start();
        video->OnBtnEasyFocus();
        driver.stop();
        std::printf("focus assistant closed after %d steps\n", step);
        page->LogoutDevice();
        Wait(300);
    }
    video.reset();
    return 0;
}
