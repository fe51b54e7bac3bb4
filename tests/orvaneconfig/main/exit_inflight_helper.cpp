// A run of the program's loops that ends as main does while cloud work is in flight: device
// checks on loop 2, a remote check, a package download and an upgrade on loop 3. After
// the given delay the cloud module is stopped and the device library cleaned up, as the
// frame's close does, and the run ends through the program's own end.
//
// Prints "ending <ms>" (CLOCK_MONOTONIC) with what was still unfinished when the end began,
// and "exit-handlers <ms>" from an exit handler that runs before every other one; that
// handler ends the process with kWorkerAtExit when a worker loop's thread still runs.
//
// exit_inflight_helper --url U --check-ms N --package U --save DIR --firmware F --delay MS
//                      [--after-work 1] --upgrade IP,MAC --device IP,MAC,SERIAL [--device ...]
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFFactory.h"
#include "SFMessageLoop.h"
#include "backend/SFQtProcess.h"
#include "qxnetsdk.h"
#include "startup/AppStartup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

using namespace LumivoBase;

namespace {

constexpr int kWorkerAtExit = 86;
constexpr char kPassword[] = "admin123";

long long MonotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(',', from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// What the worker posted back, counted on loop 1.
class CountingScheduler : public CCloudUpgradeUILogic {
public:
    using CCloudUpgradeUILogic::CCloudUpgradeUILogic;
    void Task_CloudUpgradeCheck_Ret(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK>,
                                    std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>, int, std::string, std::string,
                                    LONG, int) override
    {
        ++checks;
    }
    void Task_RemoteUpgraderCheck_Ret(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>, int, std::string, std::string,
                                      int) override
    {
        ++remotes;
    }
    void Task_StartDownloadFile_Ret(std::string, LONG handle, int, int) override { downloadStarted = handle > 1; }
    void Task_DownLoadCallBack_Ret(LONG, tagemCloudDownloadState state, unsigned long, int, DOWNLOADUSER*, int) override
    {
        if (state != 3) // 3: progress; anything else ends the download
            downloadEnded = true;
    }
    void Task_SendFile_Ret(std::string, std::string, int ok, int, int) override { upgradeSending = ok != 0; }
    void Task_UpgradeCallBack_Ret(LONG, LONG, int total, int sent) override
    {
        if (total > 0 && sent >= total)
            upgradeSent = true;
    }

    // The upgrade job asks for its task before each device call: task 0 is queued and its
    // job requested, as the queue leaves it when it posts one.
    void QueueUpgrade(const std::string& ip, const std::string& mac, const std::string& firmware)
    {
        AddUpgradeTask(37777, ip.c_str(), "admin", kPassword, mac.c_str(), "SN-EXIT", 0, firmware, nullptr);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (CCloudUpgradeTaskInfo* t = TaskAtLocked(0)) {
            t->nState = CCloudUpgradeTaskInfo::STATE_RUNNING;
            t->lUpgradeHandle = 1;
        }
    }

    int checks = 0, remotes = 0;
    bool downloadStarted = false, downloadEnded = false, upgradeSending = false, upgradeSent = false;
};

std::vector<HANDLE>* g_workerThreads = nullptr;

// Runs first of all exit handlers (registered last): the libraries' clean-up comes after it.
void NoWorkerRunsAtExit()
{
    for (HANDLE thread : *g_workerThreads) {
        if (!SF_SOFT_BASE::SFGetThreadExitCode(thread, nullptr)) {
            std::fprintf(stderr, "a worker loop's thread runs into the exit clean-up\n");
            std::fflush(nullptr);
            _exit(kWorkerAtExit);
        }
    }
    std::printf("exit-handlers %lld\n", MonotonicMs());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    std::string url, package, save, firmware, upgradeTarget;
    std::vector<std::string> devices;
    int checkMs = 15000, delayMs = 0;
    bool afterWork = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--url")
            url = value;
        else if (key == "--check-ms")
            checkMs = std::atoi(value.c_str());
        else if (key == "--package")
            package = value;
        else if (key == "--save")
            save = value;
        else if (key == "--firmware")
            firmware = value;
        else if (key == "--delay")
            delayMs = std::atoi(value.c_str());
        else if (key == "--after-work")
            afterWork = value == "1";
        else if (key == "--upgrade")
            upgradeTarget = value;
        else if (key == "--device")
            devices.push_back(value);
    }
    const std::vector<std::string> upgrade = Split(upgradeTarget);
    if (url.empty() || package.empty() || save.empty() || firmware.empty() || devices.empty() || upgrade.size() != 2) {
        std::fprintf(stderr, "exit_inflight_helper: missing arguments\n");
        return 2;
    }

    SetAppAttributes();
    int code = 0;
    {
        QApplication app(argc, argv);
        SFSetApplication(&app);
        CConfigRegistry& settings = CConfigRegistry::Instance();
        settings.CloudURL = std::wstring(url.begin(), url.end());
        settings.CloudCheckTemplate1 = L"orv-invented-1:%s";
        settings.CloudCheckTemplate2 = L"orv-invented-2:%s";
        settings.nUpdateWaittime_Sec = 3;
        settings.nUpdateTimeout_Minute = 5;

        // The program's loops; their thread objects stay for the exit handler's look.
        auto* loops = new ShellLoops(CreateMessageLoops());
        g_workerThreads = new std::vector<HANDLE>{loops->helper->GetThreadHandle(), loops->sdk->GetThreadHandle(),
                                                  loops->log->GetThreadHandle()};
        if (!QXNet_Init(nullptr, nullptr)) {
            std::fprintf(stderr, "exit_inflight_helper: no device library\n");
            return 2;
        }
        CloudUpgradeWaits waits;
        waits.checkMs = checkMs;
        waits.remoteCheckMs = checkMs;
        auto ui = std::make_shared<CountingScheduler>(std::weak_ptr<ICloudUpgradePage>(), std::weak_ptr<IPageHost>(),
                                                      waits);
        ui->Init();
        std::shared_ptr<CCloudUpgradeLogic> worker = ui->GetWorker();

        // Loop 3: the download and the upgrade start, then remote checks behind them.
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartDownloadFile, "exit helper", worker, package,
                     save + "/package.bin", std::string("mac-d"), 0, 1);
        ui->QueueUpgrade(upgrade[0], upgrade[1], firmware);
        SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_StartUpgrade, "exit helper", worker, upgrade[0],
                     std::string("admin"), std::string(kPassword), 37777, upgrade[1], firmware, 0,
                     ui->GetUpgradeBatch());
        constexpr int kRemoteChecks = 20;
        for (int i = 0; i < kRemoteChecks; ++i) {
            auto device = std::make_shared<strudevice>();
            std::memset(device.get(), 0, sizeof *device);
            std::strcpy(device->Type, "IPC");
            std::strcpy(device->DetailType, "Invented Cam 7");
            std::strcpy(device->Tag2, "English");
            std::snprintf(device->SN, sizeof device->SN, "ORV-REMOTE-%02d", i);
            std::strcpy(device->SWVersion, "1.2.3");
            SF_POST_TASK(ML_SDK, &CCloudUpgradeLogic::Task_RemoteUpgraderCheck, "exit helper", worker, device,
                         std::string("AA:BB:CC:00:00:01"), i);
        }
        // Loop 2: device checks, each a login, the device's firmware entry and the service.
        constexpr int kRounds = 5;
        int posted = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string& d : devices) {
                const std::vector<std::string> f = Split(d);
                if (f.size() != 3)
                    continue;
                auto copy = std::make_shared<tagNET_IN_CLOUD_UPGRADER_CHECK>();
                std::memset(copy.get(), 0, sizeof *copy);
                SF_POST_TASK(ML_HELPER, &CCloudUpgradeLogic::Task_CloudUpgradeCheck, "exit helper", worker, f[0], 37777,
                             std::string("admin"), std::string(kPassword), f[1], copy, f[2],
                             static_cast<unsigned char>(0));
                ++posted;
            }
        }

        // The user closes the window: the frame stops the cloud module and cleans up the
        // device library before the event loop returns.
        const auto end = [&] {
            std::printf("ending %lld checks-open %d remotes-open %d download-open %d upgrade-open %d\n", MonotonicMs(),
                        posted - ui->checks, kRemoteChecks - ui->remotes,
                        ui->downloadStarted && !ui->downloadEnded ? 1 : 0,
                        ui->upgradeSending && !ui->upgradeSent ? 1 : 0);
            std::fflush(stdout);
            ui->StopUpgrade();
            QXNet_Cleanup();
            app.quit();
        };
        // With --after-work 1 the delay counts from when the download and the upgrade's send
        // are both under way (a loaded machine takes a while to get there), 30 s at most.
        QElapsedTimer sinceStart;
        sinceStart.start();
        QTimer underWay;
        QObject::connect(&underWay, &QTimer::timeout, [&] {
            if ((ui->downloadStarted && ui->upgradeSending) || sinceStart.elapsed() > 30000) {
                underWay.stop();
                QTimer::singleShot(delayMs, end);
            }
        });
        if (afterWork)
            underWay.start(10);
        else
            QTimer::singleShot(delayMs, end);
        app.exec();

        // The program's end, as OrvaneconfigMain has it after its event loop.
        EndWorkerLoops();
        SFUninitialize();
        worker.reset();
        ui.reset();
        SFSetApplication(nullptr);
    }
    code = LeaveProcess(code);
    std::atexit(&NoWorkerRunsAtExit);
    return code;
}
