// "Sync PC" over a fleet as the user waits for it: N emulated devices get the PC's time
// through the real scheduler and worker (five jobs queued, the SDK loop on its own
// thread, the UI loop driven by Qt), side by side with N bare login-and-logout round
// trips through the same library in the same run.
//   bench_sysconfig_sync [devices=500]
// Prints both times, their ratio, the devices set, and the longest gap between two ticks
// of a 1 ms timer on the GUI thread while the batch runs.
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../devsdk/bench_firmware.h"
#include "../gui_gap.h"
#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "SFBase.h"
#include "SFMessageLoop.h"
#include "devemu/emulator.h"
#include "qxnetsdk.h"

namespace {

using namespace LumivoBase;
using Clock = std::chrono::steady_clock;

struct NoMarks : IConfigUIHost {
    void SetItemResult(void*, int) override {}
};

struct BatchFigures {
    double ms = 0;
    double longestGapMs = 0;
    int succeeded = 0;
};

BatchFigures SyncBatch(QApplication& app, devemu::Emulator& emu, int first, int count)
{
    auto host = std::make_shared<NoMarks>();
    auto logic = CConfigUILogic::Create(host);
    for (int i = 0; i < count; ++i) {
        Json::Value d = emu.Device(first + i);
        logic->AddJob(d["port"].asInt(), d["ip"].asCString(), "admin", "admin123", d["mac"].asCString(), 0, "IPC",
                      reinterpret_cast<void*>(uintptr_t(i + 1)), "", "");
    }
    BatchFigures f;
    qint64 doneAt = -1;
    benchgui::GapMeter gaps([&](qint64 now) {
        if (doneAt < 0 && !logic->IsConfiguring()) {
            doneAt = now;
            app.quit();
        }
    });
    QTimer::singleShot(600000, &app, &QApplication::quit);
    QTimer::singleShot(0, [&] {
        gaps.Start();
        logic->SetConfigType(SYSCONFIG_PCSYNC);
        logic->StartConfig(1, SYSCONFIG_PCSYNC);
    });
    app.exec();
    gaps.Stop();
    f.ms = doneAt >= 0 ? doneAt / 1e6 : -1;
    f.longestGapMs = gaps.LongestMs();
    for (const auto& job : logic->GetJobs())
        f.succeeded += job->result == SYSCONFIG_ERROR_SUCCESS ? 1 : 0;
    return f;
}

// The floor: login and logout one device after another, as the one SDK loop runs jobs.
double BareRoundTrips(devemu::Emulator& emu, int first, int count)
{
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        Json::Value d = emu.Device(first + i);
        QXNET_DEVICEINFO info{};
        int error = 0;
        LONG h = QXNet_Login(d["ip"].asCString(), WORD(d["port"].asInt()), "admin", "admin123", &info, &error);
        if (h)
            QXNet_Logout(h);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int devices = argc > 1 ? atoi(argv[1]) : 500;
    if (devices < 1 || devices > 2000) {
        fprintf(stderr, "usage: bench_sysconfig_sync [devices=500]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int warm = 20;
    devemu::Emulator emu;
    if (!benchfw::StartFleet(emu, (devices + warm) * 2, 46))
        return 1;
    QXNet_Init(nullptr, nullptr);
    auto uiLoop = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(uiLoop, ML_MAIN);
    auto sdk = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    if (sdk->Start() != 0)
        return 1;
    CSFMessageLoopManager::Instance()->AddMessageLoop(sdk->GetMessageLoop(), ML_SDK);

    // Each side on devices of its own; both warmed up first.
    const int batchFirst = 0, bareFirst = devices + warm;
    SyncBatch(app, emu, devices, warm);
    BareRoundTrips(emu, bareFirst + devices, warm);

    const BatchFigures b = SyncBatch(app, emu, batchFirst, devices);
    const double bare = BareRoundTrips(emu, bareFirst, devices);
    printf("%d devices\n", devices);
    printf("Sync PC batch: %.0f ms, %d clocks set, longest GUI-thread gap between timer ticks %.1f ms\n", b.ms,
           b.succeeded, b.longestGapMs);
    printf("bare login + logout round trips: %.0f ms\n", bare);
    printf("ratio batch / bare: %.2f\n", b.ms / bare);

    QXNet_Cleanup();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_SDK);
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    sdk->GetMessageLoop()->GetControl()->Stop();
    SF_SOFT_BASE::SFWaitForThread(sdk->GetThreadHandle(), 20000);
    emu.Stop();
    return b.ms >= 0 ? 0 : 1;
}
