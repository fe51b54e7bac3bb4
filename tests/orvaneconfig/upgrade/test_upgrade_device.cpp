// The worker and the scheduler against emulated devices: a batch of five with scripted
// endings, the P2P login through a plain forwarder, the network parameter block on
// every path, the stop job's logouts and the stop barrier. Loop 3 runs on its own
// thread; loop 1 is driven by the test thread (it stands for the GUI thread).
#include "UpgradeTestKit.h"

#include "UpgradeLogic.h"

#include "../../devsdk/forwarder.h"
#include "../../emulator/emu_fixture.h"
#include "SFConfigRegistry.h"
#include "qxnetsdk.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

using namespace upgradetest;
using namespace LumivoBase;
using searchtest::TestLoop;

namespace {

const char kPassword[] = "admin123";
const char kVersion[] = "6.6.6-bench";

std::string WriteImage(const std::string& dir, size_t size)
{
    return WriteUpgradeImage(dir, size, kVersion);
}

int Quiet(LONG, LONG, LONG, LONG, void*)
{
    return 0;
}

Json::Value Device(const char* outcome, int installMs = 100)
{
    return UpgradeDeviceJson(outcome, installMs);
}

class UpgradeDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orv_upgrade_engine_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = WriteImage(dir, 256 * 1024);
        CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    }
    void TearDown() override
    {
        // Nothing of the library calls back once it is cleaned up.
        QXNet_Cleanup();
        ui.reset();
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    void Open(const Json::Value& devices, int rows)
    {
        fleet = std::make_unique<emutest::Fleet>(0, std::vector<std::string>{}, devices);
        ASSERT_TRUE(fleet->started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        page = std::make_shared<RecordingPage>(rows);
        tick = std::make_shared<HandTick::State>();
        ui = CUpgradeUILogic::Create(page, std::make_unique<HandTick>(tick));
    }
    void Add(int i, const char* password = kPassword)
    {
        ui->AddUpgradeTask(37777, fleet->Ip(i).c_str(), "admin", password, fleet->Mac(i).c_str(), i, file, 0);
    }
    bool Pump(const std::function<bool()>& done, int ms = 30000)
    {
        return searchtest::WaitUntil(
            [&] {
                RunQueued(main.Loop());
                return done();
            },
            ms);
    }
    size_t Calls(const char* op, int i) { return fleet->emu.Calls(op, i).size(); }
    // Device i's calls logged after seq that start something: a login, an upgrade, a file.
    std::vector<std::string> StartsSince(Json::UInt64 seq, int i)
    {
        std::vector<std::string> ops;
        for (const Json::Value& e : fleet->emu.Log(seq)["entries"]) {
            const std::string op = e["op"].asString();
            if (e["device"].asInt() == i && (op == "login" || op == "upgradeStart" || op == "upgradeSend"))
                ops.push_back(op);
        }
        return ops;
    }
    // Runs what the device loop still holds and then what that posted to loop 1.
    void Drain()
    {
        LoopGate drained;
        drained.Hold(sdk.Loop());
        drained.Open();
        RunQueued(main.Loop());
    }
    // A new Upgrade of device i after a stop runs as usual: the stop left no flag and no
    // upgrade behind on the device.
    void UpgradeAgain(int i)
    {
        ui->LogoutAll();
        Add(i);
        ui->StartUpgrade(0, FALSE);
        ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0; }));
        EXPECT_EQ(page->Code(i), UPGRADE_SUCCESS);
        EXPECT_TRUE(Pump([&] { return fleet->emu.Device(i)["version"].asString() == kVersion; }, 10000));
    }
    CUpgradeTaskInfo& Task(int i) { return *ui->GetTaskList()[static_cast<size_t>(i)]; }

    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 1};
    std::string dir, file;
    std::unique_ptr<emutest::Fleet> fleet;
    std::shared_ptr<RecordingPage> page;
    std::shared_ptr<HandTick::State> tick;
    std::shared_ptr<CUpgradeUILogic> ui;
};

} // namespace

// Five devices, one file: three start at once, the others as places free; each row ends
// with its own result and the successful device comes back with the new version.
TEST_F(UpgradeDevice, FiveDevicesEndWithTheirResults)
{
    Json::Value devices(Json::arrayValue);
    devices.append(Device("ok"));          // wrong password given below
    devices.append(Device("refuseStart"));
    devices.append(Device("refuseSend"));
    devices.append(Device("failInstall"));
    devices.append(Device("ok"));
    Open(devices, 5);
    Add(0, "not-the-password");
    for (int i = 1; i < 5; ++i)
        Add(i);
    ui->StartUpgrade(0, FALSE);
    ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0; }));

    const int expected[] = {UPGRADE_LOGIN_PASSWORD, UPGRADE_START_FAILED, UPGRADE_SEND_FAILED, UPGRADE_FAILED,
                            UPGRADE_SUCCESS};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(page->Code(i), expected[i]) << i;
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << i;
        EXPECT_EQ(page->buttons[i], true) << i;
    }
    EXPECT_EQ(page->upgraded, std::vector<std::string>{fleet->Ip(4) + "/" + fleet->Mac(4)});
    EXPECT_FALSE(tick->running);
    EXPECT_LE(fleet->emu.Log()["upgradePeak"].asInt(), 3);
    EXPECT_GE(fleet->emu.Log()["upgradePeak"].asInt(), 1);
    EXPECT_TRUE(Pump([&] { return fleet->emu.Device(4)["version"].asString() == kVersion; }, 10000));
    EXPECT_NE(fleet->emu.Device(3)["version"].asString(), kVersion);

    // Logouts: after a refused start at once; after a refused send the login stays for
    // the page's logout of all; after an install result once the stop job ran.
    EXPECT_TRUE(Pump([&] { return Calls("logout", 1) == 1 && Calls("logout", 3) == 1; }, 10000));
    EXPECT_TRUE(Pump([&] { return Task(1).lLoginHandle == 0; }, 10000)) << "its task still holds the closed login";
    EXPECT_EQ(Calls("logout", 2), 0u);
    EXPECT_EQ(Calls("logout", 0), 0u);
    ui->LogoutAll();
    EXPECT_TRUE(Pump([&] { return Calls("logout", 2) == 1; }, 10000));
    EXPECT_TRUE(ui->GetTaskList().empty());
    EXPECT_EQ(ui->GetCurrentIndex(), -1);
}

// Eight quick devices ending in whatever order their installs take: the emulator never
// sees more than three upgrades at once.
TEST_F(UpgradeDevice, NeverMoreThanThreeInFlight)
{
    Json::Value devices(Json::arrayValue);
    const int installs[] = {400, 50, 250, 10, 300, 120, 30, 200};
    for (int ms : installs)
        devices.append(Device("ok", ms));
    Open(devices, 8);
    for (int i = 0; i < 8; ++i)
        Add(i);
    ui->StartUpgrade(0, FALSE);
    ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0; }));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(page->Code(i), UPGRADE_SUCCESS) << i;
    EXPECT_EQ(page->upgraded.size() >= 8u, true);
    const int peak = fleet->emu.Log()["upgradePeak"].asInt();
    EXPECT_LE(peak, 3);
    EXPECT_GE(peak, 2);
}

// A P2P task logs in at 127.0.0.1 on its mapped port whatever IP it names.
TEST_F(UpgradeDevice, P2PTaskGoesThroughTheLocalPort)
{
    Json::Value devices(Json::arrayValue);
    devices.append(Device("ok"));
    Open(devices, 1);
    devtest::Forwarder fwd(fleet->Ip(0), 37777);
    ui->AddUpgradeTask(fwd.localPort, "192.0.2.77", "admin", kPassword, fleet->Mac(0).c_str(), 0, file, 1);
    ui->StartUpgrade(0, FALSE);
    ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0; }));
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    ASSERT_EQ(Calls("login", 0), 1u);
    EXPECT_TRUE(Pump([&] { return fleet->emu.Device(0)["version"].asString() == kVersion; }, 10000));
}

// A path in UTF-8 with spaces reaches the library byte for byte.
TEST_F(UpgradeDevice, Utf8PathGoesThroughUnchanged)
{
    Json::Value devices(Json::arrayValue);
    devices.append(Device("ok"));
    Open(devices, 1);
    const std::string named = dir + "/Firmwäre für Kamera ü.bin";
    ASSERT_EQ(rename(file.c_str(), named.c_str()), 0);
    file = named;
    Add(0);
    ui->StartUpgrade(0, FALSE);
    ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0; }));
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    EXPECT_TRUE(Pump([&] { return fleet->emu.Device(0)["version"].asString() == kVersion; }, 10000));
}

// Every job path leaves the parameter block from the current setting in the library.
TEST_F(UpgradeDevice, ParameterBlockOnEveryPath)
{
    Json::Value devices(Json::arrayValue);
    devices.append(Device("ok"));
    devices.append(Device("refuseStart"));
    devices.append(Device("refuseSend"));
    devices.append(Device("ok"));
    Open(devices, 4);
    struct Case {
        int device;
        const char* password;
        int seconds;
        int code;
    };
    const Case cases[] = {
        {0, "wrong-one", 6, UPGRADE_LOGIN_PASSWORD},
        {1, kPassword, 7, UPGRADE_START_FAILED},
        {2, kPassword, 8, UPGRADE_SEND_FAILED},
        {3, kPassword, 9, UPGRADE_SUCCESS},
    };
    for (const Case& c : cases) {
        CConfigRegistry::Instance().nUpdateWaittime_Sec = c.seconds;
        QXNET_PARAM other;
        std::memset(&other, 0, sizeof other);
        other.nWaittime = 1234;
        QXNet_SetNetworkParam(&other);
        ui->ClearUpgradeVecTask();
        Add(c.device, c.password);
        ui->StartUpgrade(0, FALSE);
        ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0; })) << c.device;
        EXPECT_EQ(page->Code(c.device), c.code);
        QXNET_PARAM seen;
        QXNetTest_LastNetworkParam(&seen);
        const QXNET_PARAM want = CUpgradeLogic::MakeNetworkParam(c.seconds * 1000);
        EXPECT_EQ(std::memcmp(&seen, &want, sizeof seen), 0) << c.device;
        EXPECT_EQ(seen.nWaittime, c.seconds * 1000);
        EXPECT_EQ(seen.nGetDevInfoTime, 7000);
    }
    EXPECT_EQ(sizeof(QXNET_PARAM), 48u);
}

// The block is applied before the login: a device that answers its login after 1 s is
// reached although the library's previous block waited only 300 ms.
TEST_F(UpgradeDevice, BlockAppliedBeforeTheLogin)
{
    Json::Value devices(Json::arrayValue);
    devices.append(Device("ok"));
    Open(devices, 1);
    ASSERT_TRUE(fleet->emu.InjectFault(0, "login", "delay", 0, 1000));
    QXNET_PARAM shortWait;
    std::memset(&shortWait, 0, sizeof shortWait);
    shortWait.nWaittime = 300;
    QXNet_SetNetworkParam(&shortWait);
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    Add(0);
    ui->StartUpgrade(0, FALSE);
    ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0; }));
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(fleet->emu.Calls("login", 0).size(), 1u);
}

// The stop barrier answers after everything posted to the device loop before it. Jobs
// queued before the user's Stop that run only after it (the loop was busy with another
// device's send) touch no device: their rows end cancelled, the batch button is held while
// the stop completes and then given back, and nothing is upgrading after.
TEST_F(UpgradeDevice, StopAnswersAfterEarlierJobs)
{
    Json::Value devices(Json::arrayValue);
    devices.append(Device("ok"));
    devices.append(Device("ok"));
    Open(devices, 2);
    Add(0);
    Add(1);
    LoopGate busy;
    busy.Hold(sdk.Loop());
    ui->StartUpgrade(0, FALSE);
    // A mark behind the two jobs: it reaches loop 1 before the stop's answer does.
    size_t stopStatesAtMark = 99;
    sdk.Loop()->PostTask(
        CreateTask([&] { main.Loop()->PostTask(CreateTask([&] { stopStatesAtMark = page->stopStates.size(); })); }));
    const Json::UInt64 stopSeq = fleet->emu.Log()["next"].asUInt64();
    ui->Stop();
    busy.Open();
    ASSERT_TRUE(Pump([&] { return !page->stopStates.empty(); }));
    EXPECT_EQ(stopStatesAtMark, 0u) << "the stop answered before what was posted ahead of it";
    // The button is held while the stop completes, then given back.
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui->IsUpgrading(), 0);
    EXPECT_EQ(ui->GetRunningCount(), 0);
    Drain();
    for (int i : {0, 1}) {
        EXPECT_EQ(page->Code(i), UPGRADE_CANCELED) << i;
        EXPECT_TRUE(page->buttons[i]) << i;
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << i;
        EXPECT_EQ(StartsSince(stopSeq, i), std::vector<std::string>{}) << "device " << i << " after the stop";
        EXPECT_EQ(fleet->emu.Device(i)["upgradeState"].asString(), "idle") << i;
    }
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
    UpgradeAgain(0);
}

// The user's Stop comes while a job is inside a device call (the answer is late): once the
// call returns the job makes no further one. A login it made is closed once and no longer
// held by its task, an upgrade it started is stopped before the stop is reported, and the
// row ends cancelled with its buttons back.
TEST_F(UpgradeDevice, StopWhileAJobIsInsideACall)
{
    // The answer comes long after the test's Stop however busy the machine, within the wait.
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 10;
    const char* const calls[] = {"login", "upgradeStart"};
    Json::Value devices(Json::arrayValue);
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i)
        devices.append(Device("ok"));
    Open(devices, 2);
    int i = 0;
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        ui->ClearUpgradeVecTask();
        page->stopStates.clear();
        ASSERT_TRUE(fleet->emu.InjectFault(i, call, "delay", 0, 3000));
        Add(i);
        ui->StartUpgrade(0, FALSE);
        ASSERT_TRUE(Pump([&] { return Calls(call, i) == 1; }, 10000)) << "the job is inside the call";
        const Json::UInt64 stopSeq = fleet->emu.Log()["next"].asUInt64();
        ui->Stop();
        ASSERT_TRUE(Pump([&] { return !page->stopStates.empty(); }));
        // The job has closed what it opened before the stop is reported.
        EXPECT_EQ(Calls("logout", i), 1u);
        EXPECT_EQ(fleet->emu.Device(i)["upgradeState"].asString(), "idle");
        EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
        EXPECT_EQ(ui->IsUpgrading(), 0);
        EXPECT_EQ(ui->GetRunningCount(), 0);
        Drain();
        EXPECT_EQ(StartsSince(stopSeq, i), std::vector<std::string>{}) << "after the stop";
        EXPECT_EQ(Calls("upgradeSend", i), 0u);
        EXPECT_EQ(Calls("logout", i), 1u);
        EXPECT_EQ(Task(0).lLoginHandle, 0) << "a closed login held by its task is closed again later";
        EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_FINISHED);
        EXPECT_EQ(page->Code(i), UPGRADE_CANCELED);
        EXPECT_TRUE(page->buttons[i]);
        EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
        UpgradeAgain(i);
        ++i;
    }
}

// The stop job stops the upgrade and logs out only when the whole file had arrived or
// the user stopped; for a login no task holds it answers nothing.
TEST_F(UpgradeDevice, StopJobLogsOutByTheTable)
{
    struct Case {
        int fileSent;
        bool stopFlag;
        bool holdTask;
        bool logout, answered;
    };
    const Case cases[] = {
        {0, false, true, false, true},
        {1, false, true, true, true},
        {0, true, true, true, true},
        {0, false, false, false, false},
    };
    Json::Value devices(Json::arrayValue);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        devices.append(Device("hang"));
    Open(devices, 4);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        int err = 0;
        const LONG login = QXNet_Login(fleet->Ip(n).c_str(), 37777, "admin", kPassword, nullptr, &err);
        ASSERT_NE(login, 0);
        const LONG up = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), &Quiet, nullptr);
        ASSERT_GT(up, 1);
        ui->ClearUpgradeVecTask();
        ui->AddUpgradeTask(37777, fleet->Ip(n).c_str(), "admin", kPassword, fleet->Mac(n).c_str(), n, file, 0);
        if (c.holdTask) {
            Task(0).lLoginHandle = login;
            Task(0).nFileSent = c.fileSent;
        }
        page->stopStates.clear();
        if (c.stopFlag) {
            ui->Stop();
            ASSERT_TRUE(Pump([&] { return !page->stopStates.empty(); }));
        }
        page->stopStates.clear();
        SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_StopUpgrade, "test", ui->GetWorker(), login, up, true);
        // The barrier behind it tells when the stop job has run.
        SF_POST_TASK(ML_SDK, &CUpgradeLogic::Task_Stop, "test", ui->GetWorker());
        int ran = 0;
        ASSERT_TRUE(searchtest::WaitUntil([&] {
            ran += RunQueued(main.Loop());
            return !page->stopStates.empty();
        }));
        EXPECT_EQ(ran, c.answered ? 2 : 1);
        EXPECT_TRUE(Pump([&] { return fleet->emu.Device(n)["upgradeState"].asString() == "idle"; }, 10000));
        EXPECT_EQ(Calls("logout", n), c.logout ? 1u : 0u);
        if (!c.logout)
            QXNet_Logout(login);
        ++n;
    }
}

// A device comes back before its whole file arrived and starts over; the tick times it out
// before its new job has logged in (the job waited behind another, or its login was slow).
// Its place has gone to another device: the job makes no further device call. Waiting, it
// logs in no more; logging in, it logs out again at once. The device sees no second upgrade.
TEST_F(UpgradeDevice, JobOfATimedOutRestartUpgradesNothing)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 1;
    Json::Value devices(Json::arrayValue);
    for (int i = 0; i < 2; ++i) {
        Json::Value d = Device("ok");
        d["upgrade"]["speed"] = 32 * 1024; // about 8 s for the image
        devices.append(d);
    }
    Open(devices, 2);
    for (int i : {0, 1}) {
        const bool duringLogin = i == 1;
        SCOPED_TRACE(duringLogin ? "timed out during its login" : "timed out before its login");
        ui->ClearUpgradeVecTask();
        Add(i);
        ui->StartUpgrade(0, FALSE);
        ASSERT_TRUE(Pump([&] { return Task(0).nPhase == CUpgradeTaskInfo::PHASE_SENDING; }, 20000));
        const LONG login = Task(0).lLoginHandle;
        ASSERT_NE(login, 0);

        LoopGate gate;
        if (duringLogin) {
            // Long enough for the tick to come first however busy the machine; below the wait.
            CConfigRegistry::Instance().nUpdateWaittime_Sec = 10;
            ASSERT_TRUE(fleet->emu.InjectFault(i, "login", "delay", 0, 4000));
        } else {
            gate.Hold(sdk.Loop());
        }
        ui->StartUpgrade(login, TRUE); // the device is back
        if (duringLogin) {
            ASSERT_TRUE(Pump([&] { return Calls("login", i) == 2; }, 20000)) << "the new login under way";
        }
        tick->callback(tick->starts, tick->user);
        ASSERT_TRUE(Pump([&] { return page->Code(i) == UPGRADE_TIMEOUT; }, 10000));
        gate.Open();
        const size_t logouts = duringLogin ? 2 : 1; // the restart closes the old login, the job its own
        ASSERT_TRUE(Pump([&] { return ui->IsUpgrading() == 0 && Calls("logout", i) == logouts; }));
        // Whatever the job had still to answer has come back.
        LoopGate barrier;
        barrier.Hold(sdk.Loop());
        barrier.Open();
        RunQueued(main.Loop());
        EXPECT_EQ(Calls("login", i), duringLogin ? 2u : 1u);
        EXPECT_EQ(Calls("upgradeStart", i), 1u);
        EXPECT_EQ(Calls("logout", i), logouts);
        EXPECT_EQ(page->Code(i), UPGRADE_TIMEOUT);
        EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_FINISHED);
        EXPECT_EQ(ui->GetRunningCount(), 0);
    }
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}
