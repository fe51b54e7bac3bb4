// The list logic's Stop during a search of a wide range: clicks land in seeded random
// orders while the batches wait for silent addresses, and each Stop must be answered
// within moments, not after the batches' 5 s wait.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "../../emulator/emu_fixture.h"
#include "SFConfigRegistry.h"
#include "search/DeviceListUILogic.h"
#include "search/SearchDevLogic.h"
#include "search_test_util.h"

using namespace searchtest;
using Clock = std::chrono::steady_clock;

namespace {

// Screens that note what the user would see: devices listed per search, the search's
// busy state and the stop's answer. Called on loop 1, read by the test thread.
class WatchedScreens : public IDeviceListScreens {
public:
    void Home_ResetDeviceList() override
    {
        std::lock_guard<std::mutex> l(mu);
        listed.clear();
    }
    void Home_ClearDeviceList() override {}
    bool Home_IsMatchFilter(const DEVICE_SEARCH_INFO*) override { return true; }
    void Home_InsertDevice(const DEVICE_SEARCH_INFO* r, bool) override
    {
        std::lock_guard<std::mutex> l(mu);
        if (!listed.insert(r->szIP).second)
            ++listedTwice;
    }
    void Home_HighlightDevice(const std::string&, const std::string&) override {}
    void ToolBar_SetDeviceCount(int) override {}
    void ToolBar_ShowSearching(bool on) override
    {
        std::lock_guard<std::mutex> l(mu);
        searching = on;
    }
    void Upgrade_ResetDeviceList() override {}
    bool Upgrade_IsMatchFilter(const DEVICE_SEARCH_INFO*) override { return true; }
    void Upgrade_InsertDevice(const DEVICE_SEARCH_INFO*, bool, int) override {}
    void Cloud_ShowEmptyTip(bool) override {}
    void Sys_ClearDeviceTree() override {}
    void Sys_DeleteAllTreeItems() override {}
    bool Sys_IsDeviceInFilter(const std::string&, int, const std::string&) override { return true; }
    void Sys_AddDevice(const DEVICE_SEARCH_INFO*, bool, int) override {}
    void Sys_ExpandDeviceTree() override {}
    void DevCfg_AddDevice(const DEVICE_INFO_PTR&, bool, int) override {}
    void DevCfg_LogoutDevice() override {}
    void Pwd_ResetDeviceList() override {}
    bool Pwd_IsMatchFilter(const DEVICE_SEARCH_INFO*) override { return true; }
    int Pwd_AddDeviceInfo(const DEVICE_INFO*) override { return 1; }
    void Pwd_InsertDevice(const DEVICE_SEARCH_INFO*, bool, int) override {}
    void Frame_PostMessage(const std::wstring&, const std::wstring&) override {}
    void Frame_OnModuleStopped(int m) override
    {
        std::lock_guard<std::mutex> l(mu);
        if (m == 0)
            ++stopsAnswered;
    }
    bool LoginDlg_GetUserPwd(std::string&, std::string&) override { return false; }

    int StopsAnswered()
    {
        std::lock_guard<std::mutex> l(mu);
        return stopsAnswered;
    }
    bool Searching()
    {
        std::lock_guard<std::mutex> l(mu);
        return searching;
    }
    size_t Listed()
    {
        std::lock_guard<std::mutex> l(mu);
        return listed.size();
    }

    std::mutex mu;
    std::set<std::string> listed;
    int listedTwice = 0;
    int stopsAnswered = 0;
    bool searching = false;
};

// The clicks, run on loop 1 as the page runs them.
struct Clicks {
    std::shared_ptr<CDeviceListUILogic> logic;
    std::string start;
    int count = 0;
    std::atomic<int> accepted{0};

    void Start()
    {
        if (logic->StartSearch(SF_SEARCH_IPRANGE, count, start))
            ++accepted;
    }
    void Stop() { logic->StopSearch(0); }
};

int ThreadsOfThisProcess()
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

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Each Stop is answered within a second under load, with slack for a loaded machine that
// a batch waiting out its 5 s crosses: every Stop lands within 1.5 s of its search's start.
constexpr int kStopAnsweredMs = 2000;
// From the stop's answer until the batch threads have left the process: a search that goes
// on after its stop keeps them for its 5 s.
constexpr int kThreadsGoneMs = 3000;

class SearchStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CConfigRegistry::Instance().User = L"searchuser";
        CConfigRegistry::Instance().LoginPassword = L"searchpass";
        CConfigRegistry::Instance().CloudEnable = false;
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    }
    void TearDown() override { QXNet_Cleanup(); }

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    TestLoop ui{ML_MAIN, 1};
    TestLoop sdk{ML_SDK, 1};
};

// Seeded random orders of Start, Stop, Start again right after a Stop, and Close (a Stop
// after which the list logic goes, as the window's end lets it go), each Stop landing at
// a random moment of a search of 65 000 addresses, most of them silent. After each Stop:
// the stop is answered and the search has ended within the bound, no batch thread is
// left, and no device was listed twice.
TEST_F(SearchStopTest, StopDuringAWideRangeIsAnsweredAtOnceInAnyOrder)
{
    emutest::Fleet fleet(16, {"IPC"});
    ASSERT_TRUE(fleet.started);
    const std::string first = fleet.Ip(0);
    const int baseThreads = ThreadsOfThisProcess();
    double slowestMs = 0;

    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto screens = std::make_shared<WatchedScreens>();
        auto clicks = std::make_shared<Clicks>();
        clicks->logic = CDeviceListUILogic::Create(screens);
        clicks->start = first;
        clicks->count = 65000;
        auto click = [&](void (Clicks::*what)()) { SF_POST_TASK(ML_MAIN, what, "test", clicks); };

        bool closed = false, running = false;
        for (int round = 0; round < 5 && !closed; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // In the same turn of loop 1 as the Start (before the search reaches the SDK
            // loop), or while its batches wait.
            const int delayMs = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                ? 0
                : std::uniform_int_distribution<int>(50, 1500)(rng);
            const int acceptedBefore = clicks->accepted;
            if (!running) {
                click(&Clicks::Start);
                if (delayMs > 0) {
                    ASSERT_TRUE(WaitUntil([&] { return clicks->accepted > acceptedBefore; }, 5000)) << "start refused";
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            // 0 Stop; 1 Stop, then Start again the moment it is answered; 2 Close (the
            // seed's last round).
            const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
            const int action = pick < 4 ? 0 : pick < 8 ? 1 : 2;
            SCOPED_TRACE("stop " + std::to_string(delayMs) + " ms in, action " + std::to_string(action));
            if (getenv("SEARCH_STOP_TRACE"))
                std::cout << "seed " << seed << " round " << round << ": stop " << delayMs << " ms in, action "
                          << action << "\n";

            const int stopsBefore = screens->StopsAnswered();
            const auto clicked = Clock::now();
            click(&Clicks::Stop);
            ASSERT_TRUE(WaitUntil([&] { return screens->StopsAnswered() > stopsBefore; }, 20000));
            const auto answered = Clock::now();
            slowestMs = std::max(slowestMs, MsSince(clicked));
            if (!running) {
                EXPECT_EQ(clicks->accepted, acceptedBefore + 1) << "the search stopped was never started";
            }
            EXPECT_LT(MsSince(clicked), kStopAnsweredMs) << "the stop waited behind the batches";
            ASSERT_TRUE(WaitUntil([&] { return !screens->Searching(); }, 20000));
            EXPECT_LT(MsSince(clicked), kStopAnsweredMs) << "the search went on after its stop";
            {
                std::lock_guard<std::mutex> l(screens->mu);
                EXPECT_EQ(screens->listedTwice, 0);
                EXPECT_LE(screens->listed.size(), 16u);
            }
            running = false;
            if (action == 1) {
                // Before the stopped search's threads are counted out: the new one's batches
                // must not be mistaken for them, so it is stopped in the next round.
                const int acceptedBefore = clicks->accepted;
                click(&Clicks::Start);
                ASSERT_TRUE(WaitUntil([&] { return clicks->accepted > acceptedBefore; }, 5000)) << "start refused";
                running = true;
                continue;
            }
            // No batch thread runs past its Stop: their searches have returned by the answer,
            // and what is left is their exit, slow only on a crowded machine.
            ASSERT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() <= baseThreads; }, 20000));
            EXPECT_LT(MsSince(answered), kThreadsGoneMs) << "a batch thread outlived the stop";
            if (action == 2) {
                closed = true;
                clicks->logic.reset();
            }
        }
        if (running) {
            // The search started again in the last round stops too.
            const int stopsBefore = screens->StopsAnswered();
            const auto clicked = Clock::now();
            click(&Clicks::Stop);
            ASSERT_TRUE(WaitUntil([&] { return screens->StopsAnswered() > stopsBefore; }, 20000));
            EXPECT_LT(MsSince(clicked), kStopAnsweredMs);
            const auto answered = Clock::now();
            ASSERT_TRUE(WaitUntil([&] { return !screens->Searching(); }, 20000));
            ASSERT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() <= baseThreads; }, 20000));
            EXPECT_LT(MsSince(answered), kThreadsGoneMs);
        }
        clicks.reset();
    }
    std::cout << "slowest stop answered " << int(slowestMs) << " ms after its click\n";
}

// Before a search, manually added devices flagged for it have their version read again,
// one login each, on the SDK loop. A Stop during those logins ends the search before the
// next one: it waits for the login under way, not for all of them. The devices here take
// the connection and never answer, so each login waits out its 1 s.
TEST_F(SearchStopTest, StopWhileManualDevicesAreReadAgainSkipsTheRest)
{
    QXNET_PARAM waits{};
    waits.nWaittime = 1000;
    QXNet_SetNetworkParam(&waits);
    struct Restore {
        ~Restore()
        {
            QXNET_PARAM defaults{};
            QXNet_SetNetworkParam(&defaults);
        }
    } restore;

    const std::string deaf = emutest::BaseAddress(900);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, deaf.c_str(), &at.sin_addr), 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    socklen_t len = sizeof at;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);

    auto screens = std::make_shared<WatchedScreens>();
    auto clicks = std::make_shared<Clicks>();
    clicks->logic = CDeviceListUILogic::Create(screens);
    clicks->start = emutest::BaseAddress(600);
    clicks->count = 255;
    std::vector<DEVICE_INFO_PTR> kept;
    for (int i = 0; i < 4; ++i) {
        DevSpec spec;
        spec.ip = deaf.c_str();
        std::string mac = "02:00:5e:00:00:0" + std::to_string(i);
        spec.mac = mac.c_str();
        DEVICE_INFO_PTR d = MakeDevice(spec);
        d->stuSearchInfo.nPort = ntohs(at.sin_port);
        d->bManualAdd = 1;
        d->bRefreshVersion = true;
        strcpy(d->stuSearchInfo.szDevSoftVersion, "1.000.0000000.0.R");
        kept.push_back(d);
    }
    clicks->logic->GetDeviceList() = kept; // loop 1 runs nothing yet

    SF_POST_TASK(ML_MAIN, &Clicks::Start, "test", clicks);
    // The first login is under way once its connection waits at the listener.
    pollfd first{listener, POLLIN, 0};
    ASSERT_EQ(poll(&first, 1, 10000), 1);
    const auto clicked = Clock::now();
    SF_POST_TASK(ML_MAIN, &Clicks::Stop, "test", clicks);
    ASSERT_TRUE(WaitUntil([&] { return screens->StopsAnswered() == 1; }, 30000));
    // One login's wait, not four of them nor the batches' 5 s after them.
    EXPECT_LT(MsSince(clicked), kStopAnsweredMs);
    ASSERT_TRUE(WaitUntil([&] { return !screens->Searching(); }, 30000));
    EXPECT_LT(MsSince(clicked), kStopAnsweredMs) << "the search went on after its stop";
    int loggedInTo = 0, stillFlagged = 0;
    for (const DEVICE_INFO_PTR& d : kept) {
        loggedInTo += d->stuSearchInfo.szDevSoftVersion[0] == '\0';
        stillFlagged += d->bRefreshVersion;
    }
    EXPECT_EQ(stillFlagged, 4) << "a device not read lost its flag";
    EXPECT_LE(loggedInTo, 2) << "logins went on after the stop"; // a failed login empties the version
    close(listener);
}

// A search nobody stops still searches the whole range: every device answers once, and
// the search ends when its batches have waited their time.
TEST_F(SearchStopTest, AnUnstoppedWideSearchListsEveryDeviceOnce)
{
    emutest::Fleet fleet(16, {"IPC"});
    ASSERT_TRUE(fleet.started);
    auto screens = std::make_shared<WatchedScreens>();
    auto clicks = std::make_shared<Clicks>();
    clicks->logic = CDeviceListUILogic::Create(screens);
    clicks->start = fleet.Ip(0);
    clicks->count = 65000;
    const auto t0 = Clock::now();
    SF_POST_TASK(ML_MAIN, &Clicks::Start, "test", clicks);
    ASSERT_TRUE(WaitUntil([&] { return clicks->accepted == 1; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return screens->Searching(); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return !screens->Searching(); }, 30000));
    EXPECT_GE(MsSince(t0), 4500.0) << "ended before its batches waited their time";
    std::lock_guard<std::mutex> l(screens->mu);
    EXPECT_EQ(screens->listed.size(), 16u);
    EXPECT_EQ(screens->listedTwice, 0);
}

} // namespace
