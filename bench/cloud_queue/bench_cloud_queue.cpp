// The cost of the cloud upgrade's same-file rule: N emulated devices upgraded headless
// through the real queue and worker, once with N different packages (five at a time) and
// once all with one package (one after another, each waiting for the previous device's
// reboot and return), with small transfer, install and reboot times on the emulator.
//   bench_cloud_queue [devices=50] [MiB=1] [installMs=300] [rebootMs=300] [KiB/s=4096]
// Prints wall time and devices per minute of both, the emulator's peak of simultaneous
// upgrades, and the ratio same-file / different packages.
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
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
struct BenchPage : ICloudUpgradePage {
    explicit BenchPage(int rows) : list(benchfw::MakeResultList(rows)) {}
    void OnCheckResult(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK>, std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>,
                       int, std::string, std::string, LONG, int) override
    {
    }
    void RemoteCheckResult(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>, int, std::string, std::string,
                           int) override
    {
    }
    void OnDownloadResult(int, bool) override {}
    void EndDownloadBatch(bool) override {}
    void SetRowDownloading(int) override {}
    void SetRowProgress(int, int, int) override {}
    void EnableRowButton(int, int, bool) override {}
    void EnableHeaderSort(bool) override {}
    void HideWaitBox() override {}
    void KillWaitTimer() override {}
    void ShowAttention(const wchar_t*) override {}
    CSFListCtrl* GetListCtrl() override { return list.get(); }
    void SetRowUpgrading(int) override {}
    void EnableRowButtons(int, bool, bool) override {}
    void ResetRowOperation(int, bool) override {}
    void MarkDeviceUpgraded(const char*, const char*) override { ++upgraded; }
    void EndUpgradeBatch(bool) override {}
    void RemoteDeviceUpgraded(int, const char*, const char*) override {}
    std::unique_ptr<CSFListCtrl> list;
    int upgraded = 0;
};

// The queue of the running round, for the device library's callbacks (its threads).
std::mutex g_mu;
std::shared_ptr<CCloudUpgradeUILogic> g_queue;

std::shared_ptr<CCloudUpgradeUILogic> Queue()
{
    std::lock_guard<std::mutex> l(g_mu);
    return g_queue;
}

// The main frame's cloud branches: the device library's callbacks post to loop 1 and the
// task is looked up there, after the reports the device sent before it dropped.
struct FrameBranches {
    void Disconnect(LONG login)
    {
        std::shared_ptr<CCloudUpgradeUILogic> q = Queue();
        if (!q)
            return;
        const CCloudUpgradeUILogic::LoginTask task = q->FindTaskByLogin(login);
        if (task.index >= 0 && !task.success && !task.finished)
            SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::DisConnect, "Disconnet", q, task.index, login);
    }
    void Reconnect(LONG login, std::string ip)
    {
        std::shared_ptr<CCloudUpgradeUILogic> q = Queue();
        if (q && q->MarkRebooted(login))
            SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::UpgradeNext_Reboot, "Reconnet", q, login, ip);
    }
};
const std::shared_ptr<FrameBranches> g_frame = std::make_shared<FrameBranches>();

void OnReconnect(LONG login, const char* ip, LONG, void*)
{
    SF_POST_TASK(ML_MAIN, &FrameBranches::Reconnect, "Reconnet", g_frame, login, std::string(ip ? ip : ""));
}

void OnDisconnect(LONG login, const char*, LONG, void*)
{
    SF_POST_TASK(ML_MAIN, &FrameBranches::Disconnect, "Disconnet", g_frame, login);
}

struct Figures {
    double ms = 0;
    int upgraded = 0; // success reported to the page
    int onVersion = 0; // devices running their package's version afterwards
    int peak = 0;
    bool timedOut = false;
};

// files holds one package per device, or one for all (then in same-file order).
Figures Round(devemu::Emulator& emu, int first, int count, const std::vector<std::string>& files,
              const std::vector<std::string>& versions, const std::shared_ptr<CSFMessageLoop>& ui)
{
    const bool sameFile = files.size() == 1;
    auto page = std::make_shared<BenchPage>(count);
    auto queue = CCloudUpgradeUILogic::Create(page, std::weak_ptr<IPageHost>());
    for (int i = 0; i < count; ++i) {
        Json::Value d = emu.Device(first + i);
        queue->AddUpgradeTask(d["port"].asInt(), d["ip"].asCString(), "admin", "admin123", d["mac"].asCString(),
                              ("BQ" + std::to_string(i)).c_str(), i, files[sameFile ? 0 : size_t(i)], nullptr);
    }
    if (sameFile) {
        // The page's marking for tasks of one package: each follows the one before.
        std::vector<std::shared_ptr<CCloudUpgradeTaskInfo>> tasks = queue->GetTaskList();
        for (size_t i = 1; i < tasks.size(); ++i)
            tasks[i]->nSameFilePredecessor = int(i) - 1;
    }
    {
        std::lock_guard<std::mutex> l(g_mu);
        g_queue = queue;
    }
    emu.ClearLog();
    Figures f;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(30 + 10 * count);
    queue->StartUpgrade(0, 0);
    while (queue->IsUpgrading()) {
        if (Clock::now() > deadline) {
            f.timedOut = true;
            queue->StopUpgrade();
            break;
        }
        if (!ui->ProcessTask())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        QCoreApplication::processEvents();
    }
    f.ms = Ms(start, Clock::now());
    // Every task that did not succeed, for the report.
    for (const auto& t : queue->GetTaskList())
        if (t->nState != CCloudUpgradeTaskInfo::STATE_FINISHED || !t->nSuccess)
            printf("  task %d: state %d code %ld success %d rebooted %d login %ld; device logins %zu logouts %zu\n",
                   t->nIndex, t->nState, long(page->list->GetItemData(t->nRow, 0)), t->nSuccess, t->nRebooted,
                   long(t->lLoginHandle), emu.Calls("login", first + t->nIndex).size(),
                   emu.Calls("logout", first + t->nIndex).size());
    f.upgraded = page->upgraded;
    f.peak = emu.Log()["upgradePeak"].asInt();
    // Let the last reboots, returns and logouts run before the next round.
    const auto settle = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < settle) {
        if (!ui->ProcessTask())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < count; ++i)
        f.onVersion += emu.Device(first + i)["version"].asString() == versions[sameFile ? 0 : size_t(i)] ? 1 : 0;
    {
        std::lock_guard<std::mutex> l(g_mu);
        g_queue.reset();
    }
    queue->ResetTasks();
    return f;
}

// Packages of mib MiB, versions tag-0 .. tag-(n-1); false when one cannot be written.
bool WritePackages(int n, int mib, const std::string& tag, std::vector<std::string>& files,
                   std::vector<std::string>& versions)
{
    for (int i = 0; i < n; ++i) {
        versions.push_back(tag + "-" + std::to_string(i));
        files.push_back(benchfw::WriteFirmware(mib, versions.back()));
        if (files.back().empty())
            return false;
    }
    return true;
}

void Print(const char* name, int devices, const Figures& f)
{
    printf("%s: %.0f ms (%.1f devices/min), %d succeeded, %d on the new version, peak %d upgrades at once%s\n", name,
           f.ms, devices * 60000.0 / f.ms, f.upgraded, f.onVersion, f.peak, f.timedOut ? ", TIMED OUT" : "");
}

} // namespace

int main(int argc, char** argv)
{
    const int devices = argc > 1 ? atoi(argv[1]) : 50;
    const int mib = argc > 2 ? atoi(argv[2]) : 1;
    const int installMs = argc > 3 ? atoi(argv[3]) : 300;
    const int rebootMs = argc > 4 ? atoi(argv[4]) : 300;
    const int kibPerSec = argc > 5 ? atoi(argv[5]) : 4096;
    if (devices < 1 || devices > 500 || mib < 1 || mib > 64 || installMs < 0 || rebootMs < 0 || kibPerSec < 1) {
        fprintf(stderr, "usage: bench_cloud_queue [devices=50] [MiB=1] [installMs=300] [rebootMs=300] [KiB/s=4096]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come
    QApplication app(argc, argv);
    const int warm = 5;
    Json::Value upgrade;
    upgrade["installMs"] = installMs;
    upgrade["rebootMs"] = rebootMs;
    upgrade["speed"] = Json::Int64(kibPerSec) * 1024;
    devemu::Emulator emu;
    if (!benchfw::StartFleet(emu, devices + warm, 46, upgrade))
        return 1;
    std::vector<std::string> files, versions, warmFiles, warmVersions, oneFile, oneVersion, warmOne, warmOneVersion;
    const bool written = WritePackages(devices, mib, "bench-many", files, versions)
        && WritePackages(warm, mib, "bench-warm", warmFiles, warmVersions)
        && WritePackages(1, mib, "bench-one", oneFile, oneVersion)
        && WritePackages(1, mib, "bench-warm-one", warmOne, warmOneVersion);
    QXNet_Init(&OnDisconnect, nullptr);
    QXNet_SetAutoReconnect(&OnReconnect, nullptr);
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    // The program's default: the registry is not loaded here, and at 0 the first minute's
    // tick would time out whichever task is running then (and its same-file follower).
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;

    auto ui = CSFMessageLoop::Create(2);
    CSFMessageLoopManager::Instance()->AddMessageLoop(ui, ML_MAIN);
    auto sdkThread = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    if (!written || sdkThread->Start() != 0)
        return 1;
    CSFMessageLoopManager::Instance()->AddMessageLoop(sdkThread->GetMessageLoop(), ML_SDK);

    // Warm up both sides once on devices of their own.
    Print("warm-up, different packages", warm, Round(emu, devices, warm, warmFiles, warmVersions, ui));
    Print("warm-up, one package", warm, Round(emu, devices, warm, warmOne, warmOneVersion, ui));

    const Figures many = Round(emu, 0, devices, files, versions, ui);
    const Figures one = Round(emu, 0, devices, oneFile, oneVersion, ui);
    printf("%d devices x %d MiB at %d KiB/s, install %d ms, reboot %d ms\n", devices, mib, kibPerSec, installMs,
           rebootMs);
    Print("different packages (five at a time)", devices, many);
    Print("one package (same-file order)", devices, one);
    printf("ratio same-file / different: %.2f\n", one.ms / many.ms);

    QXNet_Cleanup();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_SDK);
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    sdkThread->GetMessageLoop()->GetControl()->Stop();
    SF_SOFT_BASE::SFWaitForThread(sdkThread->GetThreadHandle(), 20000);
    emu.Stop();
    for (const auto* list : {&files, &warmFiles, &oneFile, &warmOne})
        for (const std::string& p : *list)
            unlink(p.c_str());
    return many.timedOut || one.timedOut ? 1 : 0;
}
