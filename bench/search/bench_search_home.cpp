// Timed driver: an address-range search of 1000 emulated devices into the home page.
// Prints the time from the search start until the last row is shown, and the longest
// gap between two ticks of a 1 ms timer on the GUI thread while the answers arrive
// (how long the GUI thread was blocked at most).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../gui_gap.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "bench_home_kit.h"
#include "common/LangText.h"
#include "devemu/emulator.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListUILogic.h"

using namespace LumivoBase;

namespace {

using benchhome::Host;
using benchhome::Screens;

} // namespace

int main(int argc, char** argv)
{
    const int devices = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QApplication app(argc, argv);
    SFSetApplication(&app);
    // As the program does: the skin folder beside the executable, so that every row's
    // images are really loaded.
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    g_nLangIndex = 0;

    devemu::FleetOptions opts;
    opts.count = devices;
    unsigned pid = unsigned(getpid());
    opts.start = "127." + std::to_string(16 + pid % 224) + "." + std::to_string((pid / 224) % 60 * 4) + ".1";
    opts.searchPort = uint16_t(20000 + pid % 10000);
    setenv("QXSDK_SEARCH_PORT", std::to_string(opts.searchPort).c_str(), 1);
    devemu::Emulator emu;
    std::string err;
    if (!emu.Start(opts, &err)) {
        fprintf(stderr, "emulator: %s\n", err.c_str());
        return 1;
    }
    QXNet_Init(nullptr, nullptr);
    auto uiLoop = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(uiLoop, ML_MAIN);
    auto sdk = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    sdk->Start();
    CSFMessageLoopManager::Instance()->AddMessageLoop(sdk->GetMessageLoop(), ML_SDK);

    benchhome::ShownPage shown(app);
    auto& page = shown.page;

    qint64 lastRowAt = -1;
    benchgui::GapMeter gaps([&](qint64 now) {
        if (lastRowAt < 0 && page->GetListCtrl()->GetItemCount() >= devices) {
            lastRowAt = now;
            app.quit();
        }
    });
    QTimer::singleShot(30000, &app, &QApplication::quit);
    gaps.Start();
    page->SetSearchRange(SF_SEARCH_IPRANGE, devices, opts.start);
    page->RefreshSearch();
    app.exec();

    int rows = page->GetListCtrl()->GetItemCount();
    printf("devices %d, rows shown %d\n", devices, rows);
    if (lastRowAt >= 0)
        printf("search start to last row shown: %.1f ms\n", lastRowAt / 1e6);
    else
        printf("not every row was shown within 30 s\n");
    printf("longest GUI-thread block between timer ticks: %.1f ms\n", gaps.LongestMs());
    page.reset();
    QXNet_Cleanup();
    emu.Stop();
    return lastRowAt >= 0 ? 0 : 1;
}
