// The cloud upgrade queue: order of starts (five at a time, same device, same file, remote
// tasks after their recorder), results and progress, the time-out, the stops and results of
// an emptied queue, driven by hand on loop 1 with the device loop held; then eight emulated
// devices through the real worker, and a stop while a job is logging in.
#include "CloudTestKit.h"

#include "../../emulator/emu_fixture.h"
#include "qxnetsdk.h"

#include <algorithm>

using namespace cloudtest;
using namespace LumivoBase;

namespace {

typedef CCloudUpgradeTaskInfo Task;

struct QueueRow {
    const char* sn;
    const char* file;
    int remoteTarget; // -1 a device itself
    int parent;
    int lead, predecessor;
};

class CloudQueue : public ::testing::Test {
protected:
    void Make(bool realDeviceLoop, int rows = 16, CloudUpgradeWaits waits = {})
    {
        main = std::make_unique<TestLoop>(ML_MAIN, 2);
        sdk = std::make_unique<TestLoop>(ML_SDK, realDeviceLoop ? 1 : 2);
        page = std::make_shared<RecordingCloudPage>(rows);
        tick = std::make_shared<upgradetest::HandTick::State>();
        ui = CCloudUpgradeUILogic::Create(page, std::weak_ptr<IPageHost>(), waits,
                                          std::make_unique<upgradetest::HandTick>(tick));
    }
    void TearDown() override
    {
        QXNet_Cleanup();
        ui.reset();
    }
    // A fresh page and scheduler with the device loop held; the old loops go before the new
    // take their ids.
    void Remake()
    {
        ui.reset();
        sdk.reset();
        main.reset();
        Make(false);
    }
    void Build(const std::vector<QueueRow>& queue)
    {
        for (size_t i = 0; i < queue.size(); ++i) {
            const QueueRow& s = queue[i];
            CLOUD_REMOTE_BLOCK block = {s.remoteTarget, s.parent, "", 0};
            const std::string ip = "127.0.99." + std::to_string(s.remoteTarget >= 0 ? s.parent + 1 : int(i) + 1);
            const std::string mac = "00:0a:00:00:00:" + std::to_string(s.remoteTarget >= 0 ? s.parent : int(i));
            ui->AddUpgradeTask(37777, ip.c_str(), "admin", "pw", mac.c_str(), s.sn, int(i), s.file, &block);
        }
        std::vector<std::shared_ptr<Task>> tasks = ui->GetTaskList();
        for (size_t i = 0; i < queue.size(); ++i) {
            tasks[i]->nSameDeviceLead = queue[i].lead;
            tasks[i]->nSameFilePredecessor = queue[i].predecessor;
        }
    }
    Task& T(int i) { return *ui->GetTaskList()[static_cast<size_t>(i)]; }
    // Emulated devices whose upgrades succeed, each installing for its time, with the device
    // library started; bytesPerSecond > 0: each takes the file at that speed.
    std::unique_ptr<emutest::Fleet> Devices(const std::vector<int>& installMs, int bytesPerSecond = 0)
    {
        Json::Value devices(Json::arrayValue);
        for (int ms : installMs) {
            devices.append(upgradetest::UpgradeDeviceJson("ok", ms));
            if (bytesPerSecond > 0)
                devices[devices.size() - 1]["upgrade"]["speed"] = bytesPerSecond;
        }
        auto fleet = std::make_unique<emutest::Fleet>(0, std::vector<std::string>{}, devices);
        EXPECT_TRUE(fleet->started);
        EXPECT_TRUE(QXNet_Init(nullptr, nullptr));
        CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
        return fleet;
    }
    // Tasks holding one of the five places (read under the scheduler's lock: the worker's
    // stop jobs change task fields).
    int Running() { return ui->GetRunningCount(); }
    std::vector<int> States()
    {
        std::vector<int> s;
        for (const auto& t : ui->GetTaskList())
            s.push_back(t->nState);
        return s;
    }
    int B() { return ui->GetUpgradeBatch(); }
    // Task 0, an emulated recorder at ip, upgrades as its job reports it, on a login of its
    // own that the read of its cameras' versions then uses; it comes back, and the read the
    // scheduler posted to the held device loop is run by its worker here.
    void RecorderUpgradedAndBack(const std::string& ip)
    {
        int error = 0;
        const LONG login = QXNet_Login(ip.c_str(), 37777, "admin", "admin123", nullptr, &error);
        ASSERT_NE(login, 0) << error;
        Started(0, login, 2001);
        ui->Task_UpgradeCallBack_Ret(login, 2001, 0, -1);
        ui->Task_StopUpgrade_Ret(0, UPGRADE_SUCCESS, B());
        ASSERT_TRUE(ui->MarkRebooted(login));
        ui->UpgradeNext_Reboot(login, ip);
        CCloudUpgradeUILogic& logic = *ui;
        logic.GetWorker()->Task_ReadRemoteVersions(login, 0, B());
        RunQueued(main->Loop());
    }
    // A job's results as the worker would post them.
    void Started(int i, LONG login, LONG handle)
    {
        ui->Task_Login_Ret(T(i).szIP, T(i).szMac, login, i, 0, B());
        ui->Task_StartUpgrade_Ret(T(i).szIP, T(i).szMac, handle, i, B());
        ui->Task_SendFile_Ret(T(i).szIP, T(i).szMac, 1, i, B());
    }

    std::unique_ptr<TestLoop> main, sdk;
    std::shared_ptr<RecordingCloudPage> page;
    std::shared_ptr<upgradetest::HandTick::State> tick;
    std::shared_ptr<CCloudUpgradeUILogic> ui;
};

} // namespace

// Starts and shared results: the first five independent devices; a failed login ends its
// SN's group; a success holds the recorder's cameras and the same-file follower until the
// device came back; progress on the bar; five at most at every step.
TEST_F(CloudQueue, OrderAndResults)
{
    Make(false);
    Build({
        {"SN0", "/p/f0", -1, -1, -1, -1}, // 0: a recorder
        {"CAM0", "/p/c0", 0, 0, -1, -1}, // 1: a camera behind it
        {"SN1", "/p/f0", -1, -1, -1, 0}, // 2: same file as 0
        {"SN3", "/p/f3", -1, -1, -1, -1}, // 3
        {"SN4", "/p/f4", -1, -1, -1, -1}, // 4
        {"SN5", "/p/f5", -1, -1, -1, -1}, // 5
        {"SN6", "/p/f6", -1, -1, -1, -1}, // 6
        {"SN7", "/p/f7", -1, -1, -1, -1}, // 7
        {"SN3", "/p/f3", -1, -1, 3, -1}, // 8: the same device as 3
        {"SN9", "/p/f9", -1, -1, -1, -1}, // 9
    });
    ui->StartUpgrade(0, 0);
    EXPECT_EQ(States(), (std::vector<int>{1, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(Running(), 5);
    EXPECT_EQ(ui->IsUpgrading(), 1);
    EXPECT_TRUE(tick->running);
    EXPECT_EQ(tick->interval, 60000);

    // Task 3's login fails with a wrong password: it and task 8 end with 1 + 7; 7 starts.
    ui->Task_Login_Ret(T(3).szIP, T(3).szMac, 0, 3, QXNET_LOGIN_PASSWORD, B());
    EXPECT_EQ(page->Code(3), UPGRADE_LOGIN_PASSWORD);
    EXPECT_EQ(page->Code(8), UPGRADE_LOGIN_PASSWORD);
    EXPECT_EQ(T(7).nState, Task::STATE_RUNNING);
    EXPECT_LE(Running(), 5);

    // Task 0 runs: transfer 50 of 100 shows 25, the device's 40 percent 70.
    Started(0, 1001, 2001);
    EXPECT_EQ(T(0).nSending, 1);
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 50);
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, 7); // neither success nor failure: nothing
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
    EXPECT_EQ(T(0).nFileSent, 1);
    ui->Task_UpgradeCallBack_Ret(1001, 2001, -1, 40);
    ui->Task_UpgradeCallBack_Ret(999, 2001, -1, 60); // no such task
    EXPECT_EQ(page->bars[0], (std::vector<int>{0, 25, 50, 70}));
    // Success: the stop job is posted, the device marked; its result ends the group.
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -1);
    EXPECT_EQ(ui->IsStopPending(), 1);
    EXPECT_EQ(page->upgraded.size(), 1u);
    ui->Task_StopUpgrade_Ret(0, UPGRADE_SUCCESS, B());
    EXPECT_EQ(ui->IsStopPending(), 0);
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(T(0).nFileSent, 2);
    // Task 9 took the place; the same-file follower waits for the reboot, the camera runs
    // (the recorder upgrades it; the time-out bounds a recorder that never comes back).
    EXPECT_EQ(T(9).nState, Task::STATE_RUNNING);
    EXPECT_EQ(T(1).nState, Task::STATE_RUNNING);
    EXPECT_EQ(T(1).lUpgradeHandle, 0) << "a remote task gets no job";
    EXPECT_EQ(T(2).nState, Task::STATE_WAITING);
    // Task 4's start fails (code 1): a place is free, but nothing may start yet.
    ui->Task_Login_Ret(T(4).szIP, T(4).szMac, 1004, 4, 0, B());
    ui->Task_StartUpgrade_Ret(T(4).szIP, T(4).szMac, 0, 4, B());
    EXPECT_EQ(page->Code(4), UPGRADE_START_FAILED);
    EXPECT_EQ(T(2).nState, Task::STATE_WAITING);
    // The recorder came back: the follower goes on, the camera waits for the recorder's word.
    ui->SetRebooted(0);
    ui->UpgradeNext_Reboot(1001, T(0).szIP);
    EXPECT_EQ(T(0).lLoginHandle, 0);
    EXPECT_EQ(T(1).nState, Task::STATE_RUNNING);
    EXPECT_EQ(T(2).nState, Task::STATE_RUNNING);
    EXPECT_EQ(T(2).lUpgradeHandle, 1);
    EXPECT_LE(Running(), 5);
    // The follower fails on the device (after a whole transfer): code 3 for it.
    Started(2, 1002, 2002);
    ui->Task_UpgradeCallBack_Ret(1002, 2002, 0, -2);
    ui->Task_StopUpgrade_Ret(2, UPGRADE_FAILED, B());
    EXPECT_EQ(page->Code(2), UPGRADE_FAILED);
}

// A camera behind a recorder ends with the recorder: with its code whenever it fails, before
// or after its whole file; after its success, with what the recorder back from its reboot
// says the camera runs (the version it was queued with: code 3; none: its word never came,
// code 4).
TEST_F(CloudQueue, CamerasEndWithTheirRecorder)
{
    enum Way { kLogin, kStart, kSend, kTimeOutMidTransfer, kOffline, kStoppedAlone, kSuccess };
    struct Case {
        const char* name;
        Way way;
        int told; // after a success: 1 the recorder answered, 0 it did not
        std::vector<RemoteVersion> versions;
        int recorderCode, cameraCode;
    };
    const Case cases[] = {
        {"login refused", kLogin, 0, {}, UPGRADE_LOGIN_PASSWORD, UPGRADE_LOGIN_PASSWORD},
        {"start refused", kStart, 0, {}, UPGRADE_START_FAILED, UPGRADE_START_FAILED},
        {"send refused", kSend, 0, {}, UPGRADE_SEND_FAILED, UPGRADE_SEND_FAILED},
        {"time-out before the whole file", kTimeOutMidTransfer, 0, {}, UPGRADE_TIMEOUT, UPGRADE_TIMEOUT},
        {"offline before the whole file", kOffline, 0, {}, UPGRADE_OFFLINE, UPGRADE_OFFLINE},
        {"the recorder stopped alone", kStoppedAlone, 0, {}, UPGRADE_CANCELED, UPGRADE_CANCELED},
        {"camera upgraded", kSuccess, 1, {{"OTHER", "9"}, {"cam", "2.1.0"}}, UPGRADE_SUCCESS, UPGRADE_SUCCESS},
        {"camera still on its version", kSuccess, 1, {{"CAM", "2.0.0"}}, UPGRADE_SUCCESS, UPGRADE_FAILED},
        {"camera not listed", kSuccess, 1, {{"OTHER", "2.1.0"}}, UPGRADE_SUCCESS, UPGRADE_TIMEOUT},
        {"listed twice, upgraded first",
         kSuccess,
         1,
         {{"Cam", "2.1.0"}, {"CAM", "2.0.0"}},
         UPGRADE_SUCCESS,
         UPGRADE_SUCCESS},
        {"listed twice, upgraded second",
         kSuccess,
         1,
         {{"CAM", "2.0.0"}, {"cam", "2.1.0"}},
         UPGRADE_SUCCESS,
         UPGRADE_FAILED},
        {"the recorder does not tell", kSuccess, 0, {{"CAM", "2.1.0"}}, UPGRADE_SUCCESS, UPGRADE_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        const CLOUD_REMOTE_BLOCK device = {-1, -1, "", 0};
        const CLOUD_REMOTE_BLOCK camera = {0, 0, "channel-1", 0};
        ui->AddUpgradeTask(37777, "127.0.99.1", "admin", "pw", "00:0a:00:00:00:01", "NVR1", 0, "/p/r", &device);
        ui->AddUpgradeTask(37777, "127.0.99.1", "admin", "pw", "00:0a:00:00:00:01", "CAM", 1, "/p/c", &camera, "2.0.0");
        ui->StartUpgrade(0, 0);
        EXPECT_EQ(T(1).nState, Task::STATE_WAITING);
        switch (c.way) {
        case kLogin:
            ui->Task_Login_Ret(T(0).szIP, T(0).szMac, 0, 0, QXNET_LOGIN_PASSWORD, B());
            break;
        case kStart:
            ui->Task_Login_Ret(T(0).szIP, T(0).szMac, 1001, 0, 0, B());
            ui->Task_StartUpgrade_Ret(T(0).szIP, T(0).szMac, 0, 0, B());
            break;
        case kSend:
            ui->Task_Login_Ret(T(0).szIP, T(0).szMac, 1001, 0, 0, B());
            ui->Task_StartUpgrade_Ret(T(0).szIP, T(0).szMac, 2001, 0, B());
            ui->Task_SendFile_Ret(T(0).szIP, T(0).szMac, 0, 0, B());
            break;
        case kTimeOutMidTransfer:
            Started(0, 1001, 2001);
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 50);
            ui->Task_StopUpgrade_Ret(0, UPGRADE_TIMEOUT, B());
            break;
        case kOffline:
            Started(0, 1001, 2001);
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 50);
            ui->DisConnect(0, 1001);
            // The batch ends once the disconnect job has stopped the device's upgrade.
            EXPECT_EQ(ui->IsUpgrading(), 1) << "the disconnect job is out";
            ui->Task_DisconnectStopUpgrade_Ret(0, B());
            break;
        case kStoppedAlone:
            Started(0, 1001, 2001);
            ui->StopUpgradeSingle(0);
            ui->Task_StopUpgrade_Ret(0, UPGRADE_CANCELED, B());
            break;
        case kSuccess:
            Started(0, 1001, 2001);
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -1);
            ui->Task_StopUpgrade_Ret(0, UPGRADE_SUCCESS, B());
            EXPECT_EQ(T(1).nState, Task::STATE_RUNNING) << "waits for the recorder's word";
            ASSERT_TRUE(ui->MarkRebooted(1001));
            ui->UpgradeNext_Reboot(1001, T(0).szIP);
            EXPECT_EQ(T(1).nState, Task::STATE_RUNNING);
            ui->Task_ReadRemoteVersions_Ret(0, c.told, c.versions, B());
            break;
        }
        EXPECT_EQ(T(0).nState, Task::STATE_FINISHED);
        EXPECT_EQ(page->Code(0), c.recorderCode);
        EXPECT_EQ(T(1).nState, Task::STATE_FINISHED);
        EXPECT_EQ(page->Code(1), c.cameraCode);
        EXPECT_EQ(ui->IsUpgrading(), 0) << "the batch ended";
        const bool upgraded = c.cameraCode == UPGRADE_SUCCESS;
        EXPECT_EQ(page->remoteUpgrades,
                  upgraded ? std::vector<std::string>{"1/CAM/2.1.0"} : std::vector<std::string>{});
    }
}

// A recorder that lists as many devices behind it as the device library takes: the 256
// cameras of the batch, listed last, end with what the recorder says of each, read by the
// worker on the recorder's login (the read stopped at 1024, and all 256 ended code 3
// although the recorder had upgraded them). One of them still runs its old version.
TEST_F(CloudQueue, CamerasListedLastAmongAFullListAreJudgedByIt)
{
    const int listed = QXNET_MAX_REMOTE_DEVICES, cameras = 256, unchanged = 100;
    Make(false, cameras + 1);
    emutest::Fleet fleet(1, {"NVR"});
    ASSERT_TRUE(fleet.started);
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    auto sn = [](int i) { return "ZQ-REM-" + std::to_string(i); };
    Json::Value remotes(Json::arrayValue);
    for (int i = 0; i < listed; ++i) {
        Json::Value r;
        r["deviceId"] = "channel-" + std::to_string(i + 1);
        r["sn"] = sn(i);
        r["version"] = i >= listed - cameras && i != listed - unchanged ? "2.1.0" : "2.0.0";
        remotes.append(r);
    }
    Json::Value state;
    state["remotes"] = remotes;
    ASSERT_TRUE(fleet.emu.Set(0, state));

    const CLOUD_REMOTE_BLOCK device = {-1, -1, "", 0};
    const std::string ip = fleet.Ip(0), mac = fleet.Mac(0);
    ui->AddUpgradeTask(37777, ip.c_str(), "admin", "admin123", mac.c_str(), "NVR1", 0, "/p/r", &device);
    for (int c = 0; c < cameras; ++c) {
        CLOUD_REMOTE_BLOCK camera = {c, 0, "", 0};
        const std::string id = "channel-" + std::to_string(listed - cameras + c + 1);
        std::snprintf(camera.szDeviceID, sizeof camera.szDeviceID, "%s", id.c_str());
        ui->AddUpgradeTask(37777, ip.c_str(), "admin", "admin123", mac.c_str(), sn(listed - cameras + c).c_str(), c + 1,
                           "/p/c", &camera, "2.0.0");
    }
    ui->StartUpgrade(0, 0);
    ASSERT_NO_FATAL_FAILURE(RecorderUpgradedAndBack(ip));
    int succeeded = 0;
    for (int c = 0; c < cameras; ++c) {
        const bool upgraded = listed - cameras + c != listed - unchanged;
        EXPECT_EQ(page->Code(c + 1), upgraded ? UPGRADE_SUCCESS : UPGRADE_FAILED) << sn(listed - cameras + c);
        succeeded += page->Code(c + 1) == UPGRADE_SUCCESS ? 1 : 0;
    }
    EXPECT_EQ(succeeded, cameras - 1);
    EXPECT_EQ(page->remoteUpgrades.size(), size_t(cameras - 1));
    EXPECT_EQ(ui->IsUpgrading(), 0) << "the batch ended";
}

// A recorder slow to list what runs behind it (the answer later than the read waits) is
// asked once more, waiting longer: cameras it upgraded end upgraded (all ended "Upgrade
// failed." when the list came late). One whose version the recorder never told in time ends
// timed out, not failed. The device loop is held; its worker reads here.
TEST_F(CloudQueue, SlowRecordersCamerasEndWithWhatItSays)
{
    struct Case {
        const char* name;
        int lateReads; // answers later than their read waits
        UPGRADE_ERROR_NUMBER upgraded, unchanged;
    };
    const Case cases[] = {
        {"first answer late", 1, UPGRADE_SUCCESS, UPGRADE_FAILED},
        {"every answer late", CCloudUpgradeLogic::kRemoteVersionReads, UPGRADE_TIMEOUT, UPGRADE_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXNet_Cleanup();
        ui.reset();
        sdk.reset();
        main.reset();
        CloudUpgradeWaits waits;
        waits.remoteCheckMs = 1000; // reads wait 1 s, then 2 s
        Make(false, 3, waits);
        emutest::Fleet fleet(1, {"NVR"});
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        Json::Value state;
        for (int i = 0; i < 2; ++i) {
            Json::Value r;
            r["deviceId"] = "channel-" + std::to_string(i + 1);
            r["sn"] = "ZQ-SLOW-" + std::to_string(i);
            r["version"] = i == 0 ? "2.1.0" : "2.0.0";
            state["remotes"].append(r);
        }
        ASSERT_TRUE(fleet.emu.Set(0, state));
        // Later than the first read waits, within what the second does even when a device
        // answers one request after the other; the last late one outlasts both.
        const int delay = c.lateReads < CCloudUpgradeLogic::kRemoteVersionReads ? 1500 : 3500;
        ASSERT_TRUE(fleet.emu.InjectFault(0, "remoteUpgradeInfo", "delay", 0, delay, c.lateReads));
        const CLOUD_REMOTE_BLOCK device = {-1, -1, "", 0};
        const std::string ip = fleet.Ip(0), mac = fleet.Mac(0);
        ui->AddUpgradeTask(37777, ip.c_str(), "admin", "admin123", mac.c_str(), "NVR1", 0, "/p/r", &device);
        for (int i = 0; i < 2; ++i) {
            const CLOUD_REMOTE_BLOCK camera = {i, 0, "", 0};
            ui->AddUpgradeTask(37777, ip.c_str(), "admin", "admin123", mac.c_str(),
                               ("ZQ-SLOW-" + std::to_string(i)).c_str(), i + 1, "/p/c", &camera, "2.0.0");
        }
        ui->StartUpgrade(0, 0);
        ASSERT_NO_FATAL_FAILURE(RecorderUpgradedAndBack(ip));
        EXPECT_EQ(page->Code(1), c.upgraded);
        EXPECT_EQ(page->Code(2), c.unchanged);
        EXPECT_EQ(ui->IsUpgrading(), 0) << "the batch ended";
        EXPECT_EQ(fleet.emu.Calls("remoteUpgradeInfo", 0).size(), size_t(CCloudUpgradeLogic::kRemoteVersionReads))
            << "asked again once, never more";
    }
}

// A camera behind a recorder is upgraded only through its recorder's task. Queued without
// it (its recorder not in the batch, or already ended when the camera joined the running
// batch), it ends with code 1 once loop 1 runs, never counted as upgrading, and the rest of
// the batch goes on or the batch ends; a camera whose recorder's task waits waits with it.
TEST_F(CloudQueue, CameraWithoutItsRecordersTaskEndsAtOnce)
{
    struct Case {
        const char* name;
        std::vector<QueueRow> queue; // the camera is the last row
        bool joinsLater; // the camera joins the running batch after task 0 failed its login
        int cameraCode;
        bool batchRuns;
    };
    const Case cases[] = {
        {"its recorder not in the batch",
         {{"SN0", "/p/f0", -1, -1, -1, -1}, {"CAM", "/p/c", 0, -1, -1, -1}},
         false,
         UPGRADE_START_FAILED,
         true},
        {"cameras only",
         {{"CAM1", "/p/c", 0, -1, -1, -1}, {"CAM2", "/p/c", 1, -1, -1, -1}},
         false,
         UPGRADE_START_FAILED,
         false},
        {"joins after its recorder ended",
         {{"NVR0", "/p/r", -1, -1, -1, -1}, {"SN1", "/p/f1", -1, -1, -1, -1}, {"CAM", "/p/c", 0, -1, -1, -1}},
         true,
         UPGRADE_START_FAILED,
         true},
        {"its recorder's task waits",
         {{"NVR0", "/p/r", -1, -1, -1, -1}, {"CAM", "/p/c", 0, 0, -1, -1}},
         false,
         -1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        std::vector<QueueRow> first = c.queue;
        if (c.joinsLater)
            first.pop_back();
        Build(first);
        ui->StartUpgrade(0, 0);
        const int camera = int(c.queue.size()) - 1;
        if (c.joinsLater) {
            ui->Task_Login_Ret(T(0).szIP, T(0).szMac, 0, 0, QXNET_LOGIN_PASSWORD, B());
            ASSERT_EQ(T(0).nState, Task::STATE_FINISHED);
            const QueueRow& r = c.queue.back();
            const CLOUD_REMOTE_BLOCK block = {r.remoteTarget, r.parent, "channel-1", 0};
            ui->AddUpgradeTask(37777, T(0).szIP, "admin", "pw", T(0).szMac, r.sn, camera, r.file, &block, "2.0.0");
            ui->UpgradeNext();
        }
        RunQueued(main->Loop());
        EXPECT_EQ(page->Code(camera), c.cameraCode);
        EXPECT_EQ(T(camera).nState, c.cameraCode < 0 ? Task::STATE_WAITING : Task::STATE_FINISHED);
        EXPECT_EQ(std::count(page->upgrading.begin(), page->upgrading.end(), camera), 0);
        EXPECT_EQ(ui->IsUpgrading(), c.batchRuns ? 1 : 0);
        EXPECT_EQ(page->upgradeEnds, c.batchRuns ? std::vector<bool>{} : std::vector<bool>{true});
        EXPECT_EQ(tick->running, c.batchRuns);
    }
}

// A same-file follower (and a later task of its own device, which shares its results)
// waits for its predecessor to come back upgraded. A predecessor that went offline before its
// whole file lets it start; one gone after it will not report again, so the follower ends
// with it (code 5), as it does with a predecessor's time-out (code 4), and the batch ends.
TEST_F(CloudQueue, FollowersOfALeaderThatFails)
{
    struct Case {
        const char* name;
        int sent; // of 100, before the end
        bool offline; // else the time-out
        int followerCode; // -1: it runs
    };
    const Case cases[] = {
        {"gone mid-transfer", 50, true, -1},
        {"gone after its whole file", 100, true, UPGRADE_OFFLINE},
        {"timed out after its whole file", 100, false, UPGRADE_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        Build({{"SN0", "/p/f", -1, -1, -1, -1}, {"SN1", "/P/F", -1, -1, -1, 0}, {"SN1", "/p/f", -1, -1, 1, -1}});
        ui->StartUpgrade(0, 0);
        Started(0, 1001, 2001);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, c.sent);
        if (c.offline) {
            ui->DisConnect(0, 1001);
            ui->Task_DisconnectStopUpgrade_Ret(0, B()); // the disconnect job's result
        } else {
            ui->Task_StopUpgrade_Ret(0, UPGRADE_TIMEOUT, B());
        }
        RunQueued(main->Loop());
        EXPECT_EQ(page->Code(0), c.offline ? UPGRADE_OFFLINE : UPGRADE_TIMEOUT);
        const bool runs = c.followerCode < 0;
        for (int i : {1, 2}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(page->Code(i), c.followerCode);
            EXPECT_EQ(T(i).nState, !runs ? Task::STATE_FINISHED : i == 1 ? Task::STATE_RUNNING : Task::STATE_WAITING);
        }
        EXPECT_EQ(T(1).lUpgradeHandle, runs ? 1 : 0) << "a job only for a follower that runs";
        EXPECT_EQ(ui->IsUpgrading(), runs ? 1 : 0);
        EXPECT_EQ(page->upgradeEnds, runs ? std::vector<bool>{} : std::vector<bool>{true});
    }
}

// A device queued twice (one SN), its later task with another package that a third device
// follows: when the device fails after its whole file, its later task shares the code and so
// does that follower, at once (it waited for its time-out, and then ended code 4), and the
// batch ends.
TEST_F(CloudQueue, FollowerOfAGroupsLaterTaskEndsWithTheGroup)
{
    for (UPGRADE_ERROR_NUMBER code : {UPGRADE_FAILED, UPGRADE_TIMEOUT}) {
        SCOPED_TRACE(code);
        Remake();
        Build({{"SN0", "/p/a", -1, -1, -1, -1}, {"SN0", "/p/b", -1, -1, 0, -1}, {"SN2", "/p/b", -1, -1, -1, 1}});
        ui->StartUpgrade(0, 0);
        Started(0, 1001, 2001);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
        if (code == UPGRADE_FAILED)
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -2);
        ui->Task_StopUpgrade_Ret(0, code, B());
        for (int i : {0, 1, 2}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(T(i).nState, Task::STATE_FINISHED);
            EXPECT_EQ(page->Code(i), code);
        }
        EXPECT_EQ(ui->IsUpgrading(), 0);
    }
}

// Whatever ends a task ends what shares its result: a device queued three times, each
// later task led by the one before, ends whole when the first one's start fails; a recorder
// that follows another device for its file ends with that device's failure, and so does the
// camera behind it. (The third task and the camera waited for their time-out.)
TEST_F(CloudQueue, WhatEndsATaskEndsWhatSharesIt)
{
    Remake();
    Build({{"SN0", "/p/a", -1, -1, -1, -1}, {"SN0", "/p/b", -1, -1, 0, -1}, {"SN0", "/p/c", -1, -1, 1, -1}});
    ui->StartUpgrade(0, 0);
    ui->Task_Login_Ret(T(0).szIP, T(0).szMac, 1001, 0, 0, B());
    ui->Task_StartUpgrade_Ret(T(0).szIP, T(0).szMac, 0, 0, B());
    for (int i : {0, 1, 2})
        EXPECT_EQ(page->Code(i), UPGRADE_START_FAILED) << i;
    EXPECT_EQ(ui->IsUpgrading(), 0);

    Remake();
    Build({{"SN0", "/p/a", -1, -1, -1, -1}, {"NVR1", "/p/a", -1, -1, -1, 0}, {"CAM1", "/p/c", 0, 1, -1, -1}});
    ui->StartUpgrade(0, 0);
    Started(0, 1001, 2001);
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
    ui->Task_StopUpgrade_Ret(0, UPGRADE_TIMEOUT, B());
    for (int i : {0, 1, 2})
        EXPECT_EQ(page->Code(i), UPGRADE_TIMEOUT) << i;
    EXPECT_EQ(ui->IsUpgrading(), 0);
}

// A device queued twice (one SN) whose device goes off line while the first of its tasks
// runs: the later task shares that end, before, during or after the transfer. Both rows end
// with code 5, and the batch ends (KeyUpgrade leaves its stop mode) instead of waiting for
// the later task's time-out.
TEST_F(CloudQueue, SameDeviceTaskEndsWithItsOfflineLead)
{
    const struct {
        const char* name;
        int sent; // of 100 before the drop; -1 no transfer report yet
    } cases[] = {
        {"before the transfer", -1},
        {"mid-transfer", 50},
        {"after the whole file", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        Build({{"SN0", "/p/f", -1, -1, -1, -1}, {"SN0", "/p/f", -1, -1, 0, -1}});
        ui->StartUpgrade(0, 0);
        Started(0, 1001, 2001);
        if (c.sent >= 0)
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, c.sent);
        ASSERT_EQ(T(1).nState, Task::STATE_RUNNING);
        ui->DisConnect(0, 1001);
        ui->Task_DisconnectStopUpgrade_Ret(0, B()); // the disconnect job's result
        RunQueued(main->Loop());
        for (int i : {0, 1}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(page->Code(i), UPGRADE_OFFLINE);
            EXPECT_EQ(T(i).nState, Task::STATE_FINISHED);
            EXPECT_EQ(T(i).nSuccess, 0);
        }
        EXPECT_EQ(ui->IsUpgrading(), 0);
        EXPECT_EQ(page->upgradeEnds, std::vector<bool>{true});
        EXPECT_FALSE(tick->running);
        // A tick finds nothing left to time out.
        tick->callback(1, tick->user);
        RunQueued(main->Loop());
        EXPECT_EQ(ui->IsStopPending(), 0);
        EXPECT_EQ(page->Code(1), UPGRADE_OFFLINE);
    }
}

// Device A queued twice with two packages; device B takes the file of A's second task and so
// waits for that one. A goes off line while its first task runs: gone after the whole file,
// B ends with A (a waiting task has no time-out: it waited for ever and the batch with it);
// gone mid-transfer, A's second task ended with nothing sent and B starts.
TEST_F(CloudQueue, FollowerOfALaterTaskEndsWithItsOfflineDevice)
{
    const struct {
        const char* name;
        int sent; // of 100 before the drop
        int followerCode; // -1: it runs
    } cases[] = {
        {"after the whole file", 100, UPGRADE_OFFLINE},
        {"mid-transfer", 50, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        Build({{"SNA", "/p/a1", -1, -1, -1, -1}, {"SNA", "/p/b", -1, -1, 0, -1}, {"SNB", "/P/B", -1, -1, -1, 1}});
        ui->StartUpgrade(0, 0);
        ASSERT_EQ(T(2).nState, Task::STATE_WAITING);
        Started(0, 1001, 2001);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, c.sent);
        ui->DisConnect(0, 1001);
        ui->Task_DisconnectStopUpgrade_Ret(0, B()); // the disconnect job's result
        RunQueued(main->Loop());
        for (int i : {0, 1})
            EXPECT_EQ(page->Code(i), UPGRADE_OFFLINE) << i;
        const bool runs = c.followerCode < 0;
        EXPECT_EQ(page->Code(2), c.followerCode);
        EXPECT_EQ(T(2).nState, runs ? Task::STATE_RUNNING : Task::STATE_FINISHED);
        EXPECT_EQ(T(2).lUpgradeHandle, runs ? 1 : 0) << "a job only for a follower that runs";
        EXPECT_EQ(ui->IsUpgrading(), runs ? 1 : 0);
        EXPECT_EQ(page->upgradeEnds, runs ? std::vector<bool>{} : std::vector<bool>{true});
        EXPECT_EQ(tick->running, runs);
    }
}

// Predecessor release: rebooted; finished with nothing sent; a remote predecessor finished
// and successful; otherwise held.
TEST_F(CloudQueue, PredecessorRelease)
{
    Make(false);
    struct Case {
        const char* name;
        int remote, state, fileSent, success, rebooted;
        bool starts;
    } cases[] = {
        {"rebooted", -1, Task::STATE_FINISHED, 2, 1, 1, true},
        {"finished, nothing sent", -1, Task::STATE_FINISHED, 0, 0, 0, true},
        {"finished, sent, not back", -1, Task::STATE_FINISHED, 2, 1, 0, false},
        {"remote, finished, successful", 0, Task::STATE_FINISHED, 2, 1, 0, true},
        {"remote, finished, failed", 0, Task::STATE_FINISHED, 1, 0, 0, false},
        {"running", -1, Task::STATE_RUNNING, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->ClearUpgradeVecTask();
        Build({{"SNA", "/p/f", c.remote, c.remote >= 0 ? 5 : -1, -1, -1},
               {"SNB", "/p/f", -1, -1, -1, 0},
               {"SNC", "/p/g", -1, -1, -1, -1}});
        ui->StartUpgrade(0, 0);
        T(0).nState = c.state;
        T(0).nFileSent = c.fileSent;
        T(0).nSuccess = c.success;
        T(0).nRebooted = c.rebooted;
        T(0).lUpgradeHandle = 0;
        EXPECT_EQ(T(1).nState, Task::STATE_WAITING);
        // Another task's end lets the queue look at its waiting tasks again.
        ui->Task_StopUpgrade_Ret(2, UPGRADE_FAILED, B());
        EXPECT_EQ(T(1).nState == Task::STATE_RUNNING, c.starts);
        ui->StopUpgrade();
    }
}

// The time-out: a running task reaching nUpdateTimeout_Minute ticks is stopped with 4.
TEST_F(CloudQueue, TimeOut)
{
    Make(false);
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 2;
    Build({{"SN0", "/p/f0", -1, -1, -1, -1}});
    ui->StartUpgrade(0, 0);
    Started(0, 1001, 2001);
    tick->callback(1, tick->user);
    RunQueued(main->Loop());
    EXPECT_EQ(ui->IsStopPending(), 0);
    tick->callback(1, tick->user);
    RunQueued(main->Loop());
    EXPECT_EQ(ui->IsStopPending(), 1);
    ui->Task_StopUpgrade_Ret(0, UPGRADE_TIMEOUT, B());
    EXPECT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(page->upgradeEnds, std::vector<bool>{true});
    EXPECT_FALSE(tick->running);
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// The user's stop: waiting tasks, requested ones (handle 1) and remote tasks end at once;
// a task with a real handle when its stop answers; later reports change nothing.
TEST_F(CloudQueue, StopTable)
{
    Make(false);
    Build({
        {"SN0", "/p/f0", -1, -1, -1, -1}, // requested, handle 1
        {"SN1", "/p/f1", -1, -1, -1, -1}, // real handle, not yet sending
        {"SN2", "/p/f2", -1, -1, -1, -1}, // real handle, sending
        {"CAM", "/p/c", 0, 2, -1, -1}, // remote, running
        {"SN4", "/p/f4", -1, -1, -1, -1},
        {"SN5", "/p/f5", -1, -1, -1, -1},
        {"SN6", "/p/f6", -1, -1, -1, -1}, // waiting
    });
    ui->StartUpgrade(0, 0);
    ui->Task_Login_Ret(T(1).szIP, T(1).szMac, 1001, 1, 0, B());
    ui->Task_StartUpgrade_Ret(T(1).szIP, T(1).szMac, 2001, 1, B());
    Started(2, 1002, 2002);
    T(3).nState = Task::STATE_RUNNING;
    ui->StopUpgrade();
    EXPECT_EQ(page->upgradeEnds, std::vector<bool>{false});
    EXPECT_EQ(page->Code(0), UPGRADE_CANCELED);
    EXPECT_EQ(page->Code(1), -1) << "waits for its stop";
    EXPECT_EQ(page->Code(2), UPGRADE_CANCELED) << "sending: at once";
    EXPECT_EQ(page->Code(3), UPGRADE_CANCELED);
    EXPECT_EQ(page->Code(6), UPGRADE_CANCELED);
    EXPECT_EQ(ui->IsStopPending(), 1);
    EXPECT_EQ(ui->IsUserStopping(), 1);
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 80);
    EXPECT_TRUE(page->bars[1].size() <= 1);
    ui->Task_StopUpgrade_Ret(1, UPGRADE_CANCELED, B());
    EXPECT_EQ(page->Code(1), UPGRADE_CANCELED);
    EXPECT_EQ(page->upgradeEnds, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui->IsUpgrading(), 0);

    // A single row: a device gets a stop job and its stopped flag; a remote task only the flag.
    ui->ClearUpgradeVecTask();
    Build({{"SN0", "/p/f0", -1, -1, -1, -1}, {"CAM", "/p/c", 0, 0, -1, -1}});
    ui->StartUpgrade(0, 0);
    Started(0, 1001, 2001);
    T(1).nState = Task::STATE_RUNNING;
    T(1).lUpgradeHandle = 1;
    ui->StopUpgradeSingle(1);
    EXPECT_EQ(T(1).nStopped, 1);
    EXPECT_EQ(ui->IsStopPending(), 0);
    ui->StopUpgradeSingle(0);
    EXPECT_EQ(T(0).nStopped, 1);
    EXPECT_EQ(ui->IsStopPending(), 1);
}

// A disconnect is judged where it is seen, and its DisConnect runs later on loop 1: by then
// the device's success report or its task's end may have been handled (the device reports
// success and reboots at once). A succeeded or finished task keeps its result, and the
// succeeded one still lets its same-file follower go when the device is back; a task still
// installing ends offline.
TEST_F(CloudQueue, DisconnectAfterTheEndKeepsTheResult)
{
    Make(false);
    enum { NONE = -99 };
    struct Case {
        const char* name;
        int report; // the device's last report before the drop: sent of (0, sent), or NONE
        int stopResult; // the stop job's result before DisConnect runs, or NONE
        int stopAfter; // ... or after it, or NONE
        int code; // row 0 at the end
        bool followerAfterReturn;
    } cases[] = {
        {"success report, then the drop", -1, NONE, UPGRADE_SUCCESS, UPGRADE_SUCCESS, true},
        {"success ended, then the drop", -1, UPGRADE_SUCCESS, NONE, UPGRADE_SUCCESS, true},
        {"failure ended, then the drop", -2, UPGRADE_FAILED, NONE, UPGRADE_FAILED, false},
        {"drop while installing", NONE, NONE, NONE, UPGRADE_OFFLINE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->ClearUpgradeVecTask();
        Build({{"SN0", "/p/f", -1, -1, -1, -1}, {"SN1", "/p/f", -1, -1, -1, 0}});
        ui->StartUpgrade(0, 0);
        Started(0, 1001, 2001);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, -1, 100);
        if (c.report != NONE)
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, c.report);
        if (c.stopResult != NONE)
            ui->Task_StopUpgrade_Ret(0, static_cast<UPGRADE_ERROR_NUMBER>(c.stopResult), B());
        ui->DisConnect(0, 1001);
        if (c.code == UPGRADE_OFFLINE) // the disconnect job's result, posted for that task only
            ui->Task_DisconnectStopUpgrade_Ret(0, B());
        if (c.stopAfter != NONE)
            ui->Task_StopUpgrade_Ret(0, static_cast<UPGRADE_ERROR_NUMBER>(c.stopAfter), B());
        EXPECT_EQ(page->Code(0), c.code);
        EXPECT_EQ(T(0).nState, Task::STATE_FINISHED);
        EXPECT_EQ(T(0).nSuccess, c.code == UPGRADE_SUCCESS ? 1 : 0);
        // The device comes back.
        if (ui->MarkRebooted(1001))
            ui->UpgradeNext_Reboot(1001, T(0).szIP);
        EXPECT_EQ(T(1).nState == Task::STATE_RUNNING, c.followerAfterReturn);
        ui->StopUpgrade();
    }
}

// Results of an emptied queue reach no task of the next one at the same index.
TEST_F(CloudQueue, OlderBatchResultsChangeNothing)
{
    Make(false);
    Build({{"SN0", "/p/f0", -1, -1, -1, -1}});
    ui->StartUpgrade(0, 0);
    const int old = B();
    ui->StopUpgrade();
    ui->ClearUpgradeVecTask();
    Build({{"SN9", "/p/f9", -1, -1, -1, -1}});
    ui->Task_StopUpgrade_Ret(0, UPGRADE_CANCELED, old);
    ui->Task_Login_Ret(T(0).szIP, T(0).szMac, 1001, 0, 0, old);
    ui->Task_StartUpgrade_Ret(T(0).szIP, T(0).szMac, 2001, 0, old);
    ui->Task_DisconnectStopUpgrade_Ret(0, old);
    EXPECT_EQ(T(0).nState, Task::STATE_WAITING);
    EXPECT_EQ(T(0).lLoginHandle, 0);
    EXPECT_EQ(T(0).lUpgradeHandle, 0);
}

// Eight devices through the real worker: five at a time on the devices, every row ends 0,
// every device runs the new version.
TEST_F(CloudQueue, EightDevicesFiveAtATime)
{
    Make(true);
    Json::Value devices(Json::arrayValue);
    // The first five install long enough to overlap however slowly a loaded machine starts
    // their jobs one after another (with 2 s each, the first was done before the fifth
    // began); the last three, which start as places come free, briefly.
    for (int i = 0; i < 8; ++i)
        devices.append(upgradetest::UpgradeDeviceJson("ok", i < 5 ? 8000 : 300));
    emutest::Fleet fleet(0, {}, devices);
    ASSERT_TRUE(fleet.started);
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    TempDir dir;
    const std::string file = upgradetest::WriteUpgradeImage(dir.path, 256 * 1024, "8.8.8-queue");
    for (int i = 0; i < 8; ++i)
        ui->AddUpgradeTask(37777, fleet.Ip(i).c_str(), "admin", "admin123", fleet.Mac(i).c_str(),
                           ("SN" + std::to_string(i)).c_str(), i, file, nullptr);
    ui->StartUpgrade(0, 0);
    int peak = 0;
    ASSERT_TRUE(Pump(
        *main,
        [&] {
            peak = std::max(peak, Running());
            return ui->IsUpgrading() == 0;
        },
        90000));
    EXPECT_LE(peak, 5);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(page->Code(i), UPGRADE_SUCCESS) << i;
    EXPECT_EQ(fleet.emu.Log()["upgradePeak"].asInt(), 5);
    EXPECT_EQ(page->upgraded.size(), 8u);
    EXPECT_TRUE(Pump(
        *main,
        [&] {
            for (int i = 0; i < 8; ++i)
                if (fleet.emu.Device(i)["version"].asString() != "8.8.8-queue")
                    return false;
            return true;
        },
        20000));
}

// A stop while the job is logging in: the late login and start do not revive the task;
// the upgrade so started is stopped, its login closed, the device keeps its version.
TEST_F(CloudQueue, StopWhileLoggingInUpgradesNothing)
{
    Make(true);
    Json::Value devices(Json::arrayValue);
    Json::Value slow = upgradetest::UpgradeDeviceJson("ok", 300);
    slow["upgrade"]["speed"] = 16 * 1024; // the stop lands during the transfer
    devices.append(slow);
    emutest::Fleet fleet(0, {}, devices);
    ASSERT_TRUE(fleet.started);
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    ASSERT_TRUE(fleet.emu.InjectFault(0, "login", "delay", 0, 600));
    const std::string before = fleet.emu.Device(0)["version"].asString();
    TempDir dir;
    const std::string file = upgradetest::WriteUpgradeImage(dir.path, 64 * 1024, "9.9.9-late");
    ui->AddUpgradeTask(37777, fleet.Ip(0).c_str(), "admin", "admin123", fleet.Mac(0).c_str(), "SN0", 0, file, nullptr);
    ui->StartUpgrade(0, 0);
    // The job has passed its stop-upgrade check once its login reached the device.
    ASSERT_TRUE(Pump(*main, [&] { return !fleet.emu.Calls("login", 0).empty() || T(0).lLoginHandle != 0; }));
    ui->StopUpgrade();
    EXPECT_EQ(page->Code(0), UPGRADE_CANCELED);
    ASSERT_TRUE(Pump(
        *main, [&] { return fleet.emu.Calls("logout", 0).size() == 1; }, 20000));
    EXPECT_EQ(T(0).nState, Task::STATE_FINISHED);
    EXPECT_EQ(page->Code(0), UPGRADE_CANCELED);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    RunQueued(main->Loop());
    EXPECT_EQ(fleet.emu.Device(0)["version"].asString(), before);
    EXPECT_EQ(page->upgraded.size(), 0u);
}

// The device loop run by hand against emulated devices: a device that succeeded comes back
// while the user's stop is under way; the job queued before the stop for another device
// touches nothing.
TEST_F(CloudQueue, ReturnDuringTheStopStartsNoQueuedJob)
{
    Make(false);
    // Device 0 installs at once; 1 to 4 hold their places; 5 waits for one.
    std::unique_ptr<emutest::Fleet> devices = Devices({100, 60000, 60000, 60000, 60000, 100});
    ASSERT_TRUE(devices->started);
    emutest::Fleet& fleet = *devices;
    TempDir dir;
    const std::string file = upgradetest::WriteUpgradeImage(dir.path, 16 * 1024, "9.3.1-return");
    const std::string before = fleet.emu.Device(5)["version"].asString();
    for (int i = 0; i < 6; ++i)
        ui->AddUpgradeTask(37777, fleet.Ip(i).c_str(), "admin", "admin123", fleet.Mac(i).c_str(),
                           ("SN" + std::to_string(i)).c_str(), i, file, nullptr);
    ui->StartUpgrade(0, 0);
    EXPECT_EQ(RunQueued(sdk->Loop()), 5);
    ASSERT_TRUE(Pump(*main, [&] { return !page->upgraded.empty(); }));
    // Device 0's success ends its task; device 5's job is queued for the freed place.
    RunQueued(sdk->Loop());
    ASSERT_TRUE(Pump(*main, [&] { return T(0).nState == Task::STATE_FINISHED; }));
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    ASSERT_EQ(T(5).nState, Task::STATE_RUNNING);
    const LONG login = T(0).lLoginHandle;
    ASSERT_NE(login, 0) << "kept for the device's return";
    ui->StopUpgrade();
    EXPECT_EQ(page->Code(5), UPGRADE_CANCELED);
    // Back from its reboot, as the main frame reports it.
    if (ui->MarkRebooted(login))
        ui->UpgradeNext_Reboot(login, T(0).szIP);
    RunQueued(sdk->Loop());
    ASSERT_TRUE(Pump(*main, [&] { return ui->IsUpgrading() == 0; }));
    RunQueued(sdk->Loop());
    EXPECT_EQ(fleet.emu.Calls("login", 5).size(), 0u) << "device 5 was logged in after the stop";
    // Time for an install that should not have started.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(fleet.emu.Device(5)["version"].asString(), before);
    EXPECT_EQ(fleet.emu.Device(0)["version"].asString(), "9.3.1-return");
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(page->Code(i), UPGRADE_CANCELED) << i;
    EXPECT_LE(fleet.emu.Log()["upgradePeak"].asInt(), 5);
}

// A stopped batch whose jobs still wait on the device loop, then the next batch: the old
// jobs log in nowhere, and only the new batch's device runs the new firmware.
TEST_F(CloudQueue, NextBatchDoesNotReviveAStoppedOne)
{
    Make(false);
    std::unique_ptr<emutest::Fleet> devices = Devices({100, 100, 100});
    ASSERT_TRUE(devices->started);
    emutest::Fleet& fleet = *devices;
    TempDir oldDir, newDir;
    const std::string oldFile = upgradetest::WriteUpgradeImage(oldDir.path, 16 * 1024, "9.4.0-old");
    const std::string newFile = upgradetest::WriteUpgradeImage(newDir.path, 16 * 1024, "9.4.1-new");
    std::vector<std::string> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(fleet.emu.Device(i)["version"].asString());
    for (int i = 0; i < 2; ++i)
        ui->AddUpgradeTask(37777, fleet.Ip(i).c_str(), "admin", "admin123", fleet.Mac(i).c_str(),
                           ("SN" + std::to_string(i)).c_str(), i, oldFile, nullptr);
    ui->StartUpgrade(0, 0);
    ui->StopUpgrade();
    EXPECT_EQ(ui->IsUpgrading(), 0) << "nothing held a place: the batch ended";
    // The next batch, as the page builds it.
    ui->ClearUpgradeVecTask();
    ui->AddUpgradeTask(37777, fleet.Ip(2).c_str(), "admin", "admin123", fleet.Mac(2).c_str(), "SN2", 2, newFile,
                       nullptr);
    ui->LinkSameDeviceUpgrades();
    ui->StartUpgrade(0, 0);
    RunQueued(sdk->Loop());
    ASSERT_TRUE(Pump(*main, [&] { return fleet.emu.Device(2)["version"].asString() == "9.4.1-new"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fleet.emu.Calls("login", i).size(), 0u) << "stopped device " << i << " logged in";
        EXPECT_EQ(fleet.emu.Device(i)["version"].asString(), before[size_t(i)]) << i;
    }
    EXPECT_EQ(page->Code(0), UPGRADE_CANCELED);
    EXPECT_EQ(page->Code(1), UPGRADE_CANCELED);
}

// A task waiting for the package file of a device that succeeded: released when the device
// is back (also when the task it follows is the device's later task, or the device comes
// back on another address), and ended by the time-out when it never comes back.
TEST_F(CloudQueue, FollowerOfASucceededDeviceEndsWithinItsBound)
{
    Make(false);
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 3;
    enum Return { SAME_ADDRESS, OTHER_ADDRESS, NEVER };
    const struct Case {
        const char* name;
        int predecessor; // of task 2: the device's first task (0) or its later one (1)
        Return back;
    } cases[] = {
        {"follows the device's later task", 1, SAME_ADDRESS},
        {"back on another address", 0, OTHER_ADDRESS},
        {"never back, follows its first task", 0, NEVER},
        {"never back, follows its later task", 1, NEVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->ClearUpgradeVecTask();
        page->upgradeEnds.clear();
        Build({
            {"SN0", "/p/f1", -1, -1, -1, -1}, // 0
            {"SN0", c.predecessor == 1 ? "/p/f2" : "/p/f3", -1, -1, 0, -1}, // 1: the same device
            {"SN1", c.predecessor == 1 ? "/p/f2" : "/p/f1", -1, -1, -1, c.predecessor}, // 2
        });
        ui->StartUpgrade(0, 0);
        Started(0, 1001, 2001);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -1);
        ui->Task_StopUpgrade_Ret(0, UPGRADE_SUCCESS, B());
        EXPECT_EQ(page->Code(1), UPGRADE_SUCCESS);
        ASSERT_EQ(T(2).nState, Task::STATE_WAITING);
        if (c.back != NEVER) {
            ASSERT_TRUE(ui->MarkRebooted(1001));
            ui->UpgradeNext_Reboot(1001, c.back == SAME_ADDRESS ? T(0).szIP : "127.0.98.77");
            EXPECT_EQ(T(2).nState, Task::STATE_RUNNING);
            EXPECT_EQ(T(2).lUpgradeHandle, 1) << "its job posted";
        } else {
            for (int minute = 0; minute < 3; ++minute) {
                ASSERT_TRUE(tick->running) << minute;
                tick->callback(1, tick->user);
                RunQueued(main->Loop());
            }
            EXPECT_EQ(page->Code(2), UPGRADE_TIMEOUT);
            EXPECT_EQ(ui->IsUpgrading(), 0);
            EXPECT_EQ(page->upgradeEnds, std::vector<bool>{true});
            EXPECT_FALSE(tick->running);
        }
        ui->StopUpgrade();
    }
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// The user's stop right after a device reported success: its row says what it did.
TEST_F(CloudQueue, StopAfterASuccessKeepsTheSuccess)
{
    Make(false);
    Build({{"SN0", "/p/f0", -1, -1, -1, -1}, {"SN1", "/p/f1", -1, -1, -1, -1}});
    ui->StartUpgrade(0, 0);
    Started(0, 1001, 2001);
    Started(1, 1002, 2002);
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
    ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -1);
    ui->StopUpgrade();
    EXPECT_EQ(page->Code(0), -1) << "its success's stop is on its way";
    EXPECT_EQ(page->Code(1), UPGRADE_CANCELED);
    ui->Task_StopUpgrade_Ret(0, UPGRADE_SUCCESS, B());
    ui->Task_StopUpgrade_Ret(1, UPGRADE_CANCELED, B());
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(page->Code(1), UPGRADE_CANCELED);
    EXPECT_EQ(ui->IsUpgrading(), 0);
    EXPECT_EQ(page->upgradeEnds, (std::vector<bool>{false, true}));
}

// A second stop crosses a device's success (a row's stop, or a failure report after the
// success report): its answer comes after the success's own, when the task has ended and its
// same-file follower, let go by the device's return, runs its own upgrade. That late answer
// neither ends the follower nor changes a row: both say what their devices did (the follower
// showed code 6 or 3 although its device installed).
TEST_F(CloudQueue, LateStopOfASucceededDeviceLeavesItsFollowerAlone)
{
    struct Case {
        const char* name;
        bool rowStop; // else the device's failure report after its success
        UPGRADE_ERROR_NUMBER late;
    };
    const Case cases[] = {{"row stop", true, UPGRADE_CANCELED}, {"failure report", false, UPGRADE_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        Build({{"SN0", "/p/f", -1, -1, -1, -1}, {"SN1", "/p/f", -1, -1, -1, 0}});
        ui->StartUpgrade(0, 0);
        Started(0, 1001, 2001);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 100);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -1);
        if (c.rowStop)
            ui->StopUpgradeSingle(0);
        else
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -2);
        ui->Task_StopUpgrade_Ret(0, UPGRADE_SUCCESS, B());
        EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
        ASSERT_TRUE(ui->MarkRebooted(1001));
        ui->UpgradeNext_Reboot(1001, T(0).szIP);
        ASSERT_EQ(T(1).nState, Task::STATE_RUNNING) << "the device's return lets the follower go";
        Started(1, 1002, 2002);
        ui->Task_StopUpgrade_Ret(0, c.late, B());
        EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
        EXPECT_EQ(T(1).nState, Task::STATE_RUNNING) << "the follower runs on its own";
        EXPECT_EQ(page->Code(1), -1);
        ui->Task_UpgradeCallBack_Ret(1002, 2002, 100, 100);
        ui->Task_UpgradeCallBack_Ret(1002, 2002, 0, -1);
        ui->Task_StopUpgrade_Ret(1, UPGRADE_SUCCESS, B());
        EXPECT_EQ(page->Code(1), UPGRADE_SUCCESS);
        EXPECT_EQ(ui->IsUpgrading(), 0);
    }
}

// A device goes off line before its whole file while a row stop is out for it: the drop ends
// its task (nothing sent) and lets its same-file follower start its own upgrade. The stop's
// answer, or a failure's, comes after that: the task it names has ended, and the answer
// decides nothing, neither its row nor the follower that runs.
TEST_F(CloudQueue, LateStopOfAnEndedTaskLeavesItsFollowerAlone)
{
    const UPGRADE_ERROR_NUMBER lates[] = {UPGRADE_CANCELED, UPGRADE_FAILED};
    for (UPGRADE_ERROR_NUMBER late : lates) {
        SCOPED_TRACE(late);
        Remake();
        Build({{"SN0", "/p/f", -1, -1, -1, -1}, {"SN1", "/p/f", -1, -1, -1, 0}});
        ui->StartUpgrade(0, 0);
        Started(0, 1001, 2001);
        ui->Task_UpgradeCallBack_Ret(1001, 2001, 100, 50);
        ui->StopUpgradeSingle(0);
        ui->DisConnect(0, 1001);
        ui->Task_DisconnectStopUpgrade_Ret(0, B());
        RunQueued(main->Loop());
        ASSERT_EQ(page->Code(0), UPGRADE_OFFLINE);
        ASSERT_EQ(T(1).nState, Task::STATE_RUNNING) << "gone before its whole file, it lets the follower go";
        Started(1, 1002, 2002);
        ui->Task_StopUpgrade_Ret(0, late, B());
        RunQueued(main->Loop());
        EXPECT_EQ(page->Code(0), UPGRADE_OFFLINE);
        EXPECT_EQ(T(1).nState, Task::STATE_RUNNING) << "the follower runs on its own";
        EXPECT_EQ(T(1).lUpgradeHandle, 2002);
        EXPECT_EQ(page->Code(1), -1);
        EXPECT_EQ(ui->IsUpgrading(), 1);
        ui->Task_UpgradeCallBack_Ret(1002, 2002, 100, 100);
        ui->Task_UpgradeCallBack_Ret(1002, 2002, 0, -1);
        ui->Task_StopUpgrade_Ret(1, UPGRADE_SUCCESS, B());
        EXPECT_EQ(page->Code(1), UPGRADE_SUCCESS);
        EXPECT_EQ(ui->IsUpgrading(), 0);
    }
}

// A drop is seen on one queue and its DisConnect runs later: the user has stopped and started
// a new batch meanwhile, whose task at that index holds another login or none yet. It runs
// on: ended offline, its drop job would hold a sixth place while the task after it starts.
TEST_F(CloudQueue, DropOfAnEarlierQueueLeavesTheNewOneAlone)
{
    Make(false);
    Build({{"SN0", "/p/f0", -1, -1, -1, -1}});
    ui->StartUpgrade(0, 0);
    Started(0, 1001, 2001);
    const CCloudUpgradeUILogic::LoginTask seen = ui->FindTaskByLogin(1001);
    ASSERT_EQ(seen.index, 0);
    ui->StopUpgrade();
    ui->Task_StopUpgrade_Ret(0, UPGRADE_CANCELED, B());
    ASSERT_EQ(ui->IsUpgrading(), 0);
    ui->ClearUpgradeVecTask();
    Build({{"SN0", "/p/f0", -1, -1, -1, -1},
           {"SN1", "/p/f1", -1, -1, -1, -1},
           {"SN2", "/p/f2", -1, -1, -1, -1},
           {"SN3", "/p/f3", -1, -1, -1, -1},
           {"SN4", "/p/f4", -1, -1, -1, -1},
           {"SN5", "/p/f5", -1, -1, -1, -1}});
    ui->StartUpgrade(0, 0);
    ASSERT_EQ(Running(), 5);
    const int shown = page->Code(0); // the row's last result, of the stop
    for (LONG login : {0L, 1003L}) {
        SCOPED_TRACE(login);
        if (login)
            Started(0, login, 2003);
        ui->DisConnect(seen.index, 1001);
        RunQueued(main->Loop());
        EXPECT_EQ(T(0).nState, Task::STATE_RUNNING);
        EXPECT_EQ(T(0).nDropJobOut, 0);
        EXPECT_EQ(page->Code(0), shown);
        EXPECT_EQ(Running(), 5);
        EXPECT_EQ(T(5).nState, Task::STATE_WAITING);
    }
    // Its own login's drop ends it; the next task takes its place once the drop job answered.
    ui->DisConnect(0, 1003);
    EXPECT_EQ(page->Code(0), UPGRADE_OFFLINE);
    EXPECT_EQ(Running(), 5);
    ui->Task_DisconnectStopUpgrade_Ret(0, B());
    RunQueued(main->Loop());
    EXPECT_EQ(T(5).nState, Task::STATE_RUNNING);
    EXPECT_EQ(Running(), 5);
}

// Five places held; task 0's stop decides its end (the worker's stop job sets its handle to
// 0 before its answer comes) and task 5 takes the place it gave back. Nothing of task 0 that
// comes after takes a place again, the close included: its device's drop, its job's results
// still on their way (its stop came with the time-out, before the job had answered), a close
// meanwhile; its stop's answer then ends it with its reason.
TEST_F(CloudQueue, APlaceGivenBackIsNeverTakenAgain)
{
    enum Then { DROP, LATE_RESULTS, CLOSE_THEN_DROP, CLOSE_THEN_LATE_RESULTS };
    const struct Case {
        const char* name;
        UPGRADE_ERROR_NUMBER reason; // what ended task 0: the device's failure or the time-out
        Then then;
        int code; // row 0 at the end
    } cases[] = {
        {"failure, then the drop", UPGRADE_FAILED, DROP, UPGRADE_FAILED},
        {"time-out, then the drop", UPGRADE_TIMEOUT, DROP, UPGRADE_TIMEOUT},
        {"time-out before the job answered, then its results", UPGRADE_TIMEOUT, LATE_RESULTS, UPGRADE_TIMEOUT},
        {"failure, the close, then the drop", UPGRADE_FAILED, CLOSE_THEN_DROP, UPGRADE_CANCELED},
        {"time-out, the close, then the job's results", UPGRADE_TIMEOUT, CLOSE_THEN_LATE_RESULTS, UPGRADE_CANCELED},
    };
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        const bool late = c.then == LATE_RESULTS || c.then == CLOSE_THEN_LATE_RESULTS;
        const bool close = c.then == CLOSE_THEN_DROP || c.then == CLOSE_THEN_LATE_RESULTS;
        auto places = [&](const char* step) { EXPECT_LE(Running(), 5) << step; };
        // Task 0 runs a minute before tasks 1 to 5 are queued, so the time-out takes it alone.
        Build({{"SN0", "/p/f0", -1, -1, -1, -1}});
        ui->StartUpgrade(0, 0);
        if (!late)
            Started(0, 1001, 2001);
        tick->callback(1, tick->user);
        RunQueued(main->Loop());
        for (int i = 1; i <= 5; ++i) {
            const std::string sn = "SN" + std::to_string(i), file = "/p/f" + std::to_string(i);
            const std::string ip = "127.0.99." + std::to_string(i + 1), mac = "00:0a:00:00:00:" + std::to_string(i);
            ui->AddUpgradeTask(37777, ip.c_str(), "admin", "pw", mac.c_str(), sn.c_str(), i, file, nullptr);
        }
        ui->UpgradeNext();
        for (int i = 1; i <= 4; ++i)
            Started(i, LONG(1001 + i), LONG(2001 + i));
        ASSERT_EQ(Running(), 5);
        ASSERT_EQ(T(5).nState, Task::STATE_WAITING);
        // Task 0's end: the device's failure or the second minute; its stop is posted.
        if (c.reason == UPGRADE_FAILED) {
            ui->Task_UpgradeCallBack_Ret(1001, 2001, 0, -2);
        } else {
            tick->callback(1, tick->user);
            RunQueued(main->Loop());
        }
        ASSERT_EQ(ui->IsStopPending(), 1);
        places("the stop posted");
        // The stop job decides on the device loop; its answer is still to come. A row added
        // meanwhile lets the queue start what may start: task 5 takes the place.
        ui->DecideStopUpgrade(0, c.reason, B());
        ui->UpgradeNext();
        EXPECT_EQ(T(5).nState, Task::STATE_RUNNING);
        EXPECT_EQ(Running(), 5);
        if (close) {
            ui->StopUpgrade();
            places("the close");
        }
        if (late) {
            Started(0, 1001, 2001);
            RunQueued(main->Loop());
            places("the job's results");
            EXPECT_EQ(T(0).lUpgradeHandle, 0) << "the job's start revived the task";
            EXPECT_EQ(T(0).lLoginHandle, 0) << "the job's login was given to a task whose end was decided";
        } else {
            const CCloudUpgradeUILogic::LoginTask seen = ui->FindTaskByLogin(1001);
            if (seen.index >= 0 && !seen.finished)
                ui->DisConnect(seen.index, 1001);
            RunQueued(main->Loop());
            places("the drop");
            EXPECT_EQ(T(0).nDropJobOut, 0);
        }
        ui->Task_StopUpgrade_Ret(0, c.reason, B());
        RunQueued(main->Loop());
        places("the stop's answer");
        EXPECT_EQ(page->Code(0), c.code);
        EXPECT_EQ(T(0).nState, Task::STATE_FINISHED);
        if (!close) {
            EXPECT_EQ(T(5).nState, Task::STATE_RUNNING);
            EXPECT_EQ(Running(), 5);
        }
    }
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// The device loop run by hand against an emulated device: the time-out's stop is posted
// while the task's job has not yet run (its handle 1, no upgrade yet), the job then logs in
// and starts the upgrade, and its results are taken before the stop job runs. The stop job
// stops the upgrade the task holds then: the place it gives back holds no upgrade running on.
TEST_F(CloudQueue, ATimeOutStopsTheUpgradeItsJobBeganMeanwhile)
{
    Make(false);
    // Still taking the file when its stop comes: a device past its transfer installs whatever
    // is done.
    std::unique_ptr<emutest::Fleet> devices = Devices({3600000}, 1);
    ASSERT_TRUE(devices->started);
    emutest::Fleet& fleet = *devices;
    TempDir dir;
    const std::string file = upgradetest::WriteUpgradeImage(dir.path, 64 * 1024, "9.5.0-timeout");
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 1;
    ui->AddUpgradeTask(37777, fleet.Ip(0).c_str(), "admin", "admin123", fleet.Mac(0).c_str(), "SN0", 0, file, nullptr);
    ui->StartUpgrade(0, 0);
    tick->callback(1, tick->user);
    RunQueued(main->Loop());
    ASSERT_EQ(ui->IsStopPending(), 1);
    ASSERT_EQ(T(0).lUpgradeHandle, 1) << "the stop came before the job";
    ASSERT_TRUE(sdk->Loop()->ProcessTask()); // the job
    RunQueued(main->Loop());
    ASSERT_GT(T(0).lUpgradeHandle, 1);
    ASSERT_EQ(fleet.emu.Calls("upgradeStart", 0).size(), 1u);
    ASSERT_TRUE(sdk->Loop()->ProcessTask()); // the stop job
    EXPECT_TRUE(searchtest::WaitUntil([&] { return fleet.emu.Calls("upgradeStop", 0).size() == 1u; }, 5000))
        << "the upgrade the job began runs on";
    RunQueued(main->Loop());
    EXPECT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(ui->IsUpgrading(), 0);
    EXPECT_EQ(Running(), 0);
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// The user's stop ends a sending task at once and with it the batch, while its stop job still
// waits on the device loop; a new batch is built and stopped, and Refresh empties the queue.
// The old stop job then finds no queue, and still stops the upgrade it names and closes its
// login: the device would upgrade on, unknown to any task.
TEST_F(CloudQueue, AStopOfAnEmptiedQueueStillStopsItsUpgrade)
{
    Make(false);
    // Still taking the file when its stop comes: a device past its transfer installs whatever
    // is done.
    std::unique_ptr<emutest::Fleet> devices = Devices({3600000, 3600000}, 1);
    ASSERT_TRUE(devices->started);
    emutest::Fleet& fleet = *devices;
    TempDir dir;
    const std::string file = upgradetest::WriteUpgradeImage(dir.path, 64 * 1024, "9.5.1-emptied");
    ui->AddUpgradeTask(37777, fleet.Ip(0).c_str(), "admin", "admin123", fleet.Mac(0).c_str(), "SN0", 0, file, nullptr);
    ui->StartUpgrade(0, 0);
    ASSERT_EQ(RunQueued(sdk->Loop()), 1);
    RunQueued(main->Loop());
    ASSERT_EQ(T(0).nSending, 1);
    ui->StopUpgrade();
    ASSERT_EQ(ui->IsUpgrading(), 0) << "the sending task ended at the stop";
    ASSERT_EQ(ui->IsStopPending(), 1);
    ui->ClearUpgradeVecTask();
    ui->AddUpgradeTask(37777, fleet.Ip(1).c_str(), "admin", "admin123", fleet.Mac(1).c_str(), "SN1", 1, file, nullptr);
    ui->StartUpgrade(0, 0);
    ui->StopUpgrade();
    ui->ResetTasks();
    ASSERT_TRUE(ui->GetTaskList().empty());
    RunQueued(sdk->Loop());
    RunQueued(main->Loop());
    EXPECT_TRUE(searchtest::WaitUntil([&] { return fleet.emu.Device(0)["upgradeState"].asString() == "idle"; }, 5000))
        << "the upgrade runs on: " << fleet.emu.Device(0)["upgradeState"].asString();
    EXPECT_EQ(fleet.emu.Calls("logout", 0).size(), 1u);
    EXPECT_EQ(fleet.emu.Calls("login", 1).size(), 0u);
    EXPECT_EQ(ui->IsStopPending(), 0);
}
