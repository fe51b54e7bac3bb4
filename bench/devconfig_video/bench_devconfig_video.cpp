// The configuration window's live video in a real window: the encode page plays an emulated
// camera's channel through the real UI logic and worker (UI loop under Qt, the SDK loop on
// its own thread) with the focus data on and the focus curve recording, for some seconds;
// then the same page for the same time with the play stopped.
//   bench_devconfig_video [seconds=10]
// Prints pictures drawn per second, focus values per second and the longest gap between
// two ticks of a 1 ms timer on the GUI thread, for both runs.
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../gui_gap.h"
#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "LoginUILogic.h"
#include "SFBase.h"
#include "SFMessageLoop.h"
#include "VideoInfocus.h"
#include "backend/SFQtProcess.h"
#include "devconfig_fleet.h"
#include "devemu/emulator.h"
#include "feed.h"
#include "video/SFQTScenes.h"

namespace {

using namespace LumivoBase;

struct RunFigures {
    double picturesPerSecond = 0;
    double focusPerSecond = 0;
    double longestGapMs = 0;
};

// Runs the GUI for ms and measures what the page drew meanwhile.
RunFigures Run(QApplication& app, CCodeVideoCfgEventImp& page, int ms)
{
    CSFQTVideoInFocus* curve = dynamic_cast<CSFQTVideoInFocus*>(page.GetFocusDlg()->GetCurve());
    page.GetFocusDlg()->SetFocusMode(0);
    page.GetFocusDlg()->SetFocusMode(1);
    const uint64_t shown = qxplay::PicturesShown();
    qint64 endAt = qint64(ms) * 1000000;
    benchgui::GapMeter gaps([&](qint64 now) {
        if (now >= endAt)
            app.quit();
    });
    gaps.Start();
    app.exec();
    gaps.Stop();
    RunFigures f;
    const double seconds = ms / 1000.0;
    f.picturesPerSecond = double(qxplay::PicturesShown() - shown) / seconds;
    f.focusPerSecond = curve ? curve->Count() / seconds : 0;
    f.longestGapMs = gaps.LongestMs();
    page.GetFocusDlg()->SetFocusMode(0);
    return f;
}

bool Await(QApplication& app, const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) {
        app.processEvents(QEventLoop::AllEvents, 5);
        usleep(5000);
    }
    return done();
}

} // namespace

int main(int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_devconfig_video [seconds=10]\n");
        return 2;
    }
    QApplication app(argc, argv);
    SFSetApplication(&app);
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    devemu::Emulator emu;
    devemu::FleetOptions opts;
    opts.count = 1;
    opts.kinds = {"IPC"};
    const unsigned pid = unsigned(getpid());
    opts.start = "127.78." + std::to_string(pid % 250) + ".1";
    opts.searchPort = uint16_t(30000 + pid % 10000);
    std::string err;
    if (!emu.Start(opts, &err)) {
        std::fprintf(stderr, "emulator: %s\n", err.c_str());
        return 1;
    }
    QXNet_Init(nullptr, nullptr);
    auto uiLoop = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(uiLoop, ML_MAIN);
    auto sdk = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    if (sdk->Start() != 0)
        return 1;
    CSFMessageLoopManager::Instance()->AddMessageLoop(sdk->GetMessageLoop(), ML_SDK);

    auto host = std::make_shared<devcfgtest::FleetHost>();
    host->logic = CLoginUILogic::Create(host);
    host->page = CDevConfigEventImp::Create(host);
    host->logic->SetVideoWindow(host->page->GetCodeVideoCfg()->GetVideoWindow());
    QWidget* view = static_cast<QWidget*>(host->page->GetUIWnd());
    host->page->GetView()->MoveWindow(0, 0, 930, 616);
    view->show();
    host->page->OnSize(0, 930, 616);
    std::shared_ptr<CCodeVideoCfgEventImp> page = host->page->GetCodeVideoCfg();
    // The load ends on the IMAGE tab.
    page->CurrentTab = 1;

    const Json::Value d = emu.Device(0);
    host->page->SetLoading(1);
    host->logic->LoginDevice(d["ip"].asString(), 37777, "admin", "admin123", 1, d["mac"].asString(), false, 0);
    if (!Await(app, [&] { return host->page->IsLoading() == 0 && host->page->GetPendingRequests() == 0; })
        || host->logic->GetLoginHandle() == 0) {
        std::fprintf(stderr, "no login\n");
        return 1;
    }
    page->StartLiveVideo(true);
    if (!Await(app, [&] { return page->GetPlayHandle() > 0; })) {
        std::fprintf(stderr, "no play\n");
        return 1;
    }
    // Warm-up of both sides, then the measured runs.
    Run(app, *page, 1000);
    const RunFigures video = Run(app, *page, seconds * 1000);
    host->page->StopRealPlay(page->GetPlayHandle());
    host->page->CancelVideoInFocus();
    Run(app, *page, 1000);
    const RunFigures idle = Run(app, *page, seconds * 1000);

    std::printf("live video with focus data, %d s: %.1f pictures drawn/s (sent: 10/s), %.1f focus values/s "
                "(sent: 5/s), longest GUI-thread gap between timer ticks %.1f ms\n",
                seconds, video.picturesPerSecond, video.focusPerSecond, video.longestGapMs);
    std::printf("same page without video, %d s: %.1f pictures drawn/s, %.1f focus values/s, longest gap %.1f ms\n",
                seconds, idle.picturesPerSecond, idle.focusPerSecond, idle.longestGapMs);

    host->logic->LogoutDev();
    Await(app, [&] { return !host->stopped.empty(); });
    QXNet_Cleanup();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_SDK);
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    sdk->GetMessageLoop()->GetControl()->Stop();
    SF_SOFT_BASE::SFWaitForThread(sdk->GetThreadHandle(), 20000);
    page.reset();
    host->page.reset();
    host->logic.reset();
    emu.Stop();
    return 0;
}
