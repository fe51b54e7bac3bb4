// A site upgrade as the user waits for it: N emulated devices upgraded from one firmware
// file through the real scheduler and worker (three at a time, install and reboot times
// 0), side by side with pushing the same bytes to N plain loopback TCP receivers three at
// a time.
//   bench_upgrade_engine [devices=200] [MiB=16]
// Prints total wall time, devices per minute, the emulator's peak of simultaneous
// upgrades, the longest single task on the UI loop, and the ratio to the plain side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "UpgradeUILogic.h"
#include "devemu/emulator.h"
#include "lists/SFQTListCtrl.h"
#include "qxnetsdk.h"
#include "../devsdk/bench_firmware.h"
#include "../devsdk/bench_result_list.h"
#include "wire.h"

namespace {

using benchfw::Clock;
using benchfw::Ms;
using namespace LumivoBase;

// A page without a window: the list control exists so that rows get their results.
struct BenchPage : IUpgradePage {
    explicit BenchPage(int rows) : list(benchfw::MakeResultList(rows)) {}
    CSFListCtrl* GetListCtrl() override { return list.get(); }
    void SetBtnState(int, bool) override {}
    void SetProgress(int, int) override { ++progress; }
    void ResetBatchCaption() override {}
    void SetHeaderSortEnable(bool) override {}
    void MarkDeviceUpgraded(const char*, const char*) override {}
    void SetStopState(bool) override {}
    void ResetUpgradeResult(int) override {}
    void SetStartState(bool) override {}
    std::unique_ptr<CSFListCtrl> list;
    long progress = 0;
};

struct EngineFigures {
    double ms = 0;
    double longestUiTaskMs = 0;
    int ok = 0;
    int peak = 0;
    long progress = 0;
};

EngineFigures EngineRound(devemu::Emulator& emu, int first, int count, const std::string& file,
                          const std::shared_ptr<CSFMessageLoop>& ui)
{
    auto page = std::make_shared<BenchPage>(count);
    auto logic = CUpgradeUILogic::Create(page);
    for (int i = 0; i < count; ++i) {
        Json::Value d = emu.Device(first + i);
        logic->AddUpgradeTask(d["port"].asInt(), d["ip"].asCString(), "admin", "admin123", d["mac"].asCString(), i,
                              file, 0);
    }
    emu.ClearLog();
    EngineFigures f;
    const auto start = Clock::now();
    logic->StartUpgrade(0, FALSE);
    while (logic->IsUpgrading()) {
        const auto t0 = Clock::now();
        if (ui->ProcessTask()) {
            f.longestUiTaskMs = std::max(f.longestUiTaskMs, Ms(t0, Clock::now()));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        QCoreApplication::processEvents();
    }
    f.ms = Ms(start, Clock::now());
    for (int i = 0; i < count; ++i)
        f.ok += page->list->GetItemData(i, 0) == UPGRADE_SUCCESS ? 1 : 0;
    f.peak = emu.Log()["upgradePeak"].asInt();
    f.progress = page->progress;
    // Let the logouts of the stop jobs run before the next round.
    const auto settle = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < settle) {
        if (!ui->ProcessTask())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f;
}

// The floor: the same bytes to count plain loopback receivers, three copies at a time.
double PlainRound(int count, const std::string& file, int64_t size)
{
    std::atomic<int> next{0};
    auto start = Clock::now();
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < 3; ++lane) {
        lanes.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                int lsn = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof a);
                listen(lsn, 1);
                socklen_t len = sizeof a;
                getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &len);
                std::thread receiver([&] {
                    int c = accept(lsn, nullptr, nullptr);
                    std::vector<char> buf(65536);
                    for (int64_t got = 0; got < size;) {
                        ssize_t n = recv(c, buf.data(), buf.size(), 0);
                        if (n <= 0)
                            break;
                        got += n;
                    }
                    close(c);
                });
                int s = socket(AF_INET, SOCK_STREAM, 0);
                connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
                benchfw::SendFile(s, file, size);
                close(s);
                receiver.join();
                close(lsn);
            }
        });
    }
    for (auto& t : lanes)
        t.join();
    return Ms(start, Clock::now());
}

} // namespace

int main(int argc, char** argv)
{
    const int devices = argc > 1 ? atoi(argv[1]) : 200;
    const int mib = argc > 2 ? atoi(argv[2]) : 16;
    if (devices < 1 || devices > 1000 || mib < 1 || mib > 1024) {
        fprintf(stderr, "usage: bench_upgrade_engine [devices=200] [MiB=16]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int warm = 6;
    const int64_t size = int64_t(mib) * 1024 * 1024;
    const std::string path = benchfw::WriteFirmware(mib, "bench-engine");
    if (path.empty())
        return 1;
    devemu::Emulator emu;
    if (!benchfw::StartFleet(emu, devices + warm, 45))
        return 1;
    QXNet_Init(nullptr, nullptr);
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;

    auto ui = CSFMessageLoop::Create(2);
    CSFMessageLoopManager::Instance()->AddMessageLoop(ui, ML_MAIN);
    auto sdkThread = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    if (sdkThread->Start() != 0)
        return 1;
    CSFMessageLoopManager::Instance()->AddMessageLoop(sdkThread->GetMessageLoop(), ML_SDK);

    // Warm up both sides once on devices of their own.
    EngineRound(emu, devices, warm, path, ui);
    PlainRound(warm, path, size);

    const EngineFigures e = EngineRound(emu, 0, devices, path, ui);
    const double plain = PlainRound(devices, path, size);
    printf("%d devices x %d MiB, three at a time\n", devices, mib);
    printf("engine: %.0f ms (%.1f devices/min), %d succeeded, peak %d upgrades at once, longest UI task %.2f ms, "
           "%ld bar updates\n",
           e.ms, devices * 60000.0 / e.ms, e.ok, e.peak, e.longestUiTaskMs, e.progress);
    printf("plain TCP copies: %.0f ms (%.1f copies/min)\n", plain, devices * 60000.0 / plain);
    printf("ratio engine / plain: %.2f\n", e.ms / plain);

    QXNet_Cleanup();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_SDK);
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    sdkThread->GetMessageLoop()->GetControl()->Stop();
    SF_SOFT_BASE::SFWaitForThread(sdkThread->GetThreadHandle(), 20000);
    emu.Stop();
    unlink(path.c_str());
    return 0;
}
