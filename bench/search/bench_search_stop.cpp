// Timed driver: the list logic's Stop during an address-range search whose addresses are
// nearly all silent. Each round starts a search of N addresses, clicks Stop a fixed time
// into it and prints the time from the click until the stop is answered (what the close
// waits for), until the search has ended, and until its batch threads have left the
// process.
#include <QCoreApplication>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SFMessageLoop.h"
#include "devemu/emulator.h"
#include "search/DeviceListScreens.h"
#include "search/DeviceListUILogic.h"

using namespace LumivoBase;
using Clock = std::chrono::steady_clock;

namespace {

// Records the two callbacks the driver polls; the fields are atomics because the callbacks run on
// loop threads while the main thread reads them. Only module 0 stops are counted.
class Screens : public IDeviceListScreens {
public:
    void ToolBar_ShowSearching(bool on) override { searching = on; }
    void Frame_OnModuleStopped(int module) override
    {
        if (module == 0)
            ++stops;
    }
    std::atomic<bool> searching{false};
    std::atomic<int> stops{0};
};

// Start and Stop are posted to the ML_MAIN loop, so the list logic sees them on that loop's thread
// as it would a click; accepted counts the starts StartSearch took.
struct Clicks {
    std::shared_ptr<CDeviceListUILogic> logic;
    int count = 0;
    std::string start;
    std::atomic<int> accepted{0};
    void Start()
    {
        if (logic->StartSearch(SF_SEARCH_IPRANGE, count, start))
            ++accepted;
    }
    void Stop() { logic->StopSearch(0); }
};

// One entry of /proc/self/task per thread of the process, skipping "." and ".."; the result is 0
// if the folder can't be opened.
int Threads()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// Polls done every 1 ms; returns false once ms have passed. The waits after the click ignore that
// result, so a timeout is recorded as about 60000 ms.
template <class F> bool WaitFor(F done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double MsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Starts a thread with its own task loop and registers the loop under id; the thread is handed
// back so main can wait for it at shutdown.
std::shared_ptr<CSFMessageLoop> WorkerLoop(int id, std::shared_ptr<CSFThreadEx_Qt>& thread)
{
    thread = CSFThreadEx_Qt::Create(CSFThreadEx_Qt::CreateParam{1});
    thread->Start();
    auto loop = thread->GetMessageLoop();
    CSFMessageLoopManager::Instance()->AddMessageLoop(loop, id);
    return loop;
}

// Sorts a copy; for an even count the median is the upper middle value (index 2 of 4). rounds is
// at least 1, so v is never empty.
void Print(const char* what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    printf("  %-34s min %7.1f  median %7.1f  max %7.1f ms\n", what, v.front(), v[v.size() / 2], v.back());
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 65000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int stopAfterMs = argc > 3 ? std::max(0, atoi(argv[3])) : 500;
    QCoreApplication app(argc, argv);

    devemu::FleetOptions opts;
    // Only 16 emulated devices answer; every other address in the range stays silent.
    opts.count = 16;
    const unsigned pid = unsigned(getpid());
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
    std::shared_ptr<CSFThreadEx_Qt> uiThread, sdkThread;
    // No Qt event loop runs: both loops live on their own threads, and the main thread only waits.
    auto ui = WorkerLoop(ML_MAIN, uiThread);
    auto sdk = WorkerLoop(ML_SDK, sdkThread);

    auto screens = std::make_shared<Screens>();
    auto clicks = std::make_shared<Clicks>();
    clicks->logic = CDeviceListUILogic::Create(screens);
    clicks->count = count;
    clicks->start = opts.start;
    // Taken after both loop threads have started and before any search, so "gone" means the
    // search's threads have exited.
    const int baseThreads = Threads();

    std::vector<double> answered, ended, gone;
    for (int r = 0; r < rounds; ++r) {
        // The earlier accepted count keeps a start from a previous round from satisfying this
        // round's wait.
        const int before = clicks->accepted;
        SF_POST_TASK(ML_MAIN, &Clicks::Start, "bench", clicks);
        if (!WaitFor([&] { return clicks->accepted > before && screens->searching; }, 10000)) {
            fprintf(stderr, "the search did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        // Snapshot taken before the click, so only this round's stop is counted.
        const int stops = screens->stops;
        const auto click = Clock::now();
        SF_POST_TASK(ML_MAIN, &Clicks::Stop, "bench", clicks);
        // All three waits are measured from the same click, so each recorded time is at least the
        // one before it.
        WaitFor([&] { return screens->stops > stops; }, 60000);
        answered.push_back(MsSince(click));
        WaitFor([&] { return !screens->searching; }, 60000);
        ended.push_back(MsSince(click));
        WaitFor([&] { return Threads() <= baseThreads; }, 60000);
        gone.push_back(MsSince(click));
    }
    printf("Stop %d ms into a search of %d addresses (16 answer), %d rounds:\n", stopAfterMs, count, rounds);
    Print("click to the stop's answer", answered);
    Print("click to the search's end", ended);
    Print("click to its threads gone", gone);

    clicks.reset();
    // Loops are unregistered before they are stopped, and each thread gets up to 5 s to finish
    // before the network layer is cleaned up.
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_SDK);
    ui->GetControl()->Stop();
    sdk->GetControl()->Stop();
    SF_SOFT_BASE::SFWaitForThread(uiThread->GetThreadHandle(), 5000);
    SF_SOFT_BASE::SFWaitForThread(sdkThread->GetThreadHandle(), 5000);
    QXNet_Cleanup();
    return 0;
}
