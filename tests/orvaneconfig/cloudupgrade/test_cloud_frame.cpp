// The cloud upgrade queue inside the running main frame, against emulated devices: the
// frame's disconnect and reconnect callbacks reach the queue whatever page is current (a
// success's reboot ignored, its return letting the same-file follower go on and ending the
// tasks of the cameras behind a recorder; a drop after the transfer ending the task as
// offline with the frame's notice), and the close's stop reports module 4.
#include <gtest/gtest.h>

#include "FrameTestKit.h"
#include "UpgradeTestKit.h"

#include "CloudTestKit.h"
#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "emu_fixture.h"
#include "pages/UpgradePages.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <set>

using namespace upgradetest;

namespace {

ShellTestApp* g_app = nullptr;
const char kPassword[] = "admin123";
const char kVersion[] = "7.3.0-cloud-frame";
typedef CCloudUpgradeTaskInfo Task;

class CloudInFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
        char tmpl[] = "/tmp/orv_cloud_frame_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = WriteUpgradeImage(dir, 128 * 1024, kVersion);
        CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    }
    void TearDown() override
    {
        QXNet_Cleanup();
        frame.reset();
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    void Open(const Json::Value& devices)
    {
        fleet = std::make_unique<emutest::Fleet>(0, std::vector<std::string>{}, devices);
        ASSERT_TRUE(fleet->started);
        frame = CMainFrameEventImp::Create();
        static_cast<QWidget*>(frame->GetUIWnd())->installEventFilter(&catcher);
        frame->SwitchPage(8);
        logic = frame->GetCloudUpgradeEventImp()->GetCloudUpgradeUILogic();
    }
    void Add(int i, int predecessor = -1)
    {
        logic->AddUpgradeTask(37777, fleet->Ip(i).c_str(), "admin", kPassword, fleet->Mac(i).c_str(),
                              ("SN" + std::to_string(i)).c_str(), i, file, nullptr);
        Task(i).nSameFilePredecessor = predecessor;
    }
    void SameFileFollowerAfterTheRebootOn(int page);
    ::Task& Task(int i) { return *logic->GetTaskList()[static_cast<size_t>(i)]; }
    bool Said(const std::wstring& text)
    {
        for (const auto& m : catcher.messages)
            if (m.text == text)
                return true;
        return false;
    }

    std::string dir, file;
    std::unique_ptr<emutest::Fleet> fleet;
    std::shared_ptr<CMainFrameEventImp> frame;
    std::shared_ptr<CCloudUpgradeUILogic> logic;
    MessageCatcher catcher;
};

} // namespace

// A found device of the frame's device list, invented.
DEVICE_INFO_PTR Found(int n, const std::string& ip, int ipVersion, uint8_t searchNo)
{
    DEVICE_INFO_PTR d = NewDeviceInfo();
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    r.iIPVersion = ipVersion;
    std::snprintf(r.szIP, sizeof r.szIP, "%s", ip.c_str());
    std::snprintf(r.szMac, sizeof r.szMac, "02:5d:00:00:00:%02x", n);
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "IPC");
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-F%d", n);
    r.byInitStatus = 0x82;
    d->nSearchSource = 1;
    d->bySearchNo = searchNo;
    return d;
}

// The frame feeds its page 8 as the device list feeds it: nothing while "CloudEnable" is
// off, IPv4 devices only while it is on, none while the page's stop-check flag is set;
// the home page's questions reach the page.
TEST_F(CloudInFrame, HiddenPageIsFedOnlyWhenEnabled)
{
    frame = CMainFrameEventImp::Create();
    static_cast<QWidget*>(frame->GetUIWnd())->installEventFilter(&catcher);
    std::shared_ptr<CDeviceListUILogic> list = frame->GetDeviceListUILogic();
    ASSERT_TRUE(PumpUntil([&] { return !list->IsSearching(); }, 15000));
    std::shared_ptr<CCloudUpgradeEventImp> page = frame->GetCloudUpgradeEventImp();
    page->ResetDeviceList();
    auto ips = [&] {
        std::vector<std::string> v;
        for (const DEVICE_INFO& d : page->GetDevices())
            v.push_back(d.stuSearchInfo.szIP);
        return v;
    };
    struct Step {
        bool enabled;
        int stopCheck;
        std::string ip;
        int ipVersion;
        size_t rows; // page rows afterwards
    };
    const Step steps[] = {
        {false, 0, "127.203.0.1", 4, 0},
        {true, 0, "127.203.0.2", 4, 1},
        {true, 0, "fd00::203:3", 6, 1},
        {true, 1, "127.203.0.4", 4, 1},
        {true, 0, "127.203.0.5", 4, 2},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ip);
        CConfigRegistry::Instance().CloudEnable = s.enabled;
        page->SetStopCheck(s.stopCheck);
        list->Task_InsertDevice(Found(++n, s.ip, s.ipVersion, list->GetSearchNo()));
        EXPECT_EQ(size_t(page->GetListCtrl()->GetItemCount()), s.rows);
    }
    CConfigRegistry::Instance().CloudEnable = false;
    // The IPv6 device is stored but gets no row.
    EXPECT_EQ(ips(), (std::vector<std::string>{"127.203.0.2", "fd00::203:3", "127.203.0.5"}));
    EXPECT_FALSE(page->IsEmptyTipShown());

    EXPECT_FALSE(frame->IsCloudChecking());
    EXPECT_FALSE(frame->IsCloudUpgrading());
    page->GetCloudUpgradeUILogic()->AddUpgradeTask(37777, "127.203.0.2", "admin", kPassword, "02:5d:00:00:00:02",
                                                    "SN2", 0, "", nullptr);
    page->GetCloudUpgradeUILogic()->StartUpgrade(0, 0);
    EXPECT_TRUE(frame->IsCloudUpgrading());
    frame->ResetCloudUpgradeWork();
    EXPECT_TRUE(page->GetCloudUpgradeUILogic()->GetTaskList().empty());
    EXPECT_EQ(page->GetStopCheck(), 0);
}

// Two devices of one package: the second starts only once the first has succeeded,
// rebooted and come back, and its old login is closed then; on whatever page is current.
void CloudInFrame::SameFileFollowerAfterTheRebootOn(int page)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok", 200));
    devices.append(UpgradeDeviceJson("ok", 200));
    Open(devices);
    frame->SwitchPage(page);
    Add(0);
    Add(1, 0);
    logic->StartUpgrade(0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nState == Task::STATE_FINISHED; }, 20000));
    EXPECT_EQ(Task(0).nSuccess, 1);
    EXPECT_EQ(Task(1).nState, Task::STATE_WAITING) << "the follower waits for the reboot";
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 30000));
    EXPECT_EQ(Task(0).nRebooted, 1);
    EXPECT_EQ(Task(1).nSuccess, 1);
    const std::string ip0 = fleet->Ip(0);
    EXPECT_FALSE(Said(L"Device is offline:" + std::wstring(ip0.begin(), ip0.end())))
        << "a succeeded device's reboot is no loss";
    // The follower's upgrade came after the first device's return, whose login was closed.
    const Json::UInt64 first = fleet->emu.Calls("upgrade", 0).front()["seq"].asUInt64();
    const Json::UInt64 second = fleet->emu.Calls("upgrade", 1).front()["seq"].asUInt64();
    EXPECT_LT(first, second);
    EXPECT_GE(fleet->emu.Calls("logout", 0).size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Device(1)["version"].asString() == kVersion; }, 20000));
}

TEST_F(CloudInFrame, SameFileFollowerStartsAfterTheReboot)
{
    SameFileFollowerAfterTheRebootOn(IToolBarHost::PAGE_CLOUDUPGRADE);
}

// The left bar switched to the home page meanwhile: the return still reaches the queue.
TEST_F(CloudInFrame, SameFileFollowerStartsAfterTheRebootOnAnotherPage)
{
    SameFileFollowerAfterTheRebootOn(IToolBarHost::PAGE_HOME);
}

// A device that drops after its whole file ends with 5 and the frame's notice; the device
// waiting to take the same file after it ends with it, never contacted; the batch ends.
TEST_F(CloudInFrame, DropAfterTheTransferEndsOffline)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("dropAfterTransfer"));
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices);
    Add(0);
    Add(1, 0);
    logic->StartUpgrade(0, 0);
    const std::string ip = fleet->Ip(0);
    ASSERT_TRUE(PumpUntil([&] { return Said(L"Device is offline:" + std::wstring(ip.begin(), ip.end())); }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
    EXPECT_EQ(Task(0).nState, Task::STATE_FINISHED);
    EXPECT_EQ(Task(0).nSuccess, 0);
    EXPECT_EQ(Task(0).nStopped, 1);
    EXPECT_EQ(Task(0).lLoginHandle, 0);
    EXPECT_EQ(Task(0).lUpgradeHandle, 0);
    EXPECT_EQ(Task(1).nState, Task::STATE_FINISHED);
    EXPECT_EQ(Task(1).nSuccess, 0);
    EXPECT_TRUE(fleet->emu.Calls("login", 1).empty());
}

// Drops told by the frame: once per device and batch (a second drop of the same login, a
// drop of the device's other task), not after the user's own stop.
TEST_F(CloudInFrame, OfflineNoticeOncePerDeviceAndBatch)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok"));
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices);
    Add(0);
    Add(1);
    // The device's second task (another package), and invented logins the tasks hold.
    logic->AddUpgradeTask(37777, fleet->Ip(0).c_str(), "admin", kPassword, fleet->Mac(0).c_str(), "SN0-B", 2, file,
                          nullptr);
    for (int i = 0; i < 3; ++i) {
        Task(i).nState = Task::STATE_RUNNING;
        Task(i).lLoginHandle = 9001 + i;
        Task(i).lUpgradeHandle = 5001 + i;
    }
    const std::string ip0 = fleet->Ip(0), ip1 = fleet->Ip(1);
    auto notices = [&](const std::string& ip) {
        size_t n = 0;
        for (const auto& m : catcher.messages)
            n += m.text == L"Device is offline:" + std::wstring(ip.begin(), ip.end()) ? 1 : 0;
        return n;
    };
    frame->Task_DeviceDisconnect(9001, ip0);
    frame->Task_DeviceDisconnect(9001, ip0);
    frame->Task_DeviceDisconnect(9003, ip0);
    logic->StopUpgrade();
    ASSERT_EQ(Task(1).nState, Task::STATE_RUNNING) << "its stop's answer is still out";
    frame->Task_DeviceDisconnect(9002, ip1);
    ASSERT_TRUE(PumpUntil([&] { return notices(ip0) >= 1 && logic->IsStopPending() == 0; }, 20000));
    PumpUntil([] { return false; }, 300); // what else was posted arrives
    EXPECT_EQ(notices(ip0), 1u);
    EXPECT_EQ(notices(ip1), 0u) << "the user stopped it";
}

// The frame runs with the program's own upgrade time-out: the first minute's tick leaves a
// running upgrade alone, and it ends with the device's success.
TEST_F(CloudInFrame, FirstMinuteTickLeavesARunningUpgradeAlone)
{
    Json::Value devices(Json::arrayValue);
    Json::Value slow = UpgradeDeviceJson("ok");
    slow["upgrade"]["speed"] = 16 * 1024;
    devices.append(slow);
    Open(devices);
    Add(0);
    logic->StartUpgrade(0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).lUpgradeHandle > 1 && Task(0).nSending == 1; }, 20000));
    ASSERT_EQ(logic->IsStopPending(), 0);
    logic->SetTime();
    EXPECT_EQ(logic->IsStopPending(), 0) << "no stop for a time-out";
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 60000));
    EXPECT_EQ(Task(0).nSuccess, 1);
    EXPECT_EQ(fleet->emu.Device(0)["version"].asString(), kVersion);
}

// The close's stop during a batch: the frame hears of module 4 once the running upgrade's
// stop has answered.
TEST_F(CloudInFrame, StopReportsModuleFour)
{
    Json::Value devices(Json::arrayValue);
    Json::Value slow = UpgradeDeviceJson("ok");
    slow["upgrade"]["speed"] = 16 * 1024;
    devices.append(slow);
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices);
    Add(0);
    Add(1, 0);
    logic->StartUpgrade(0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).lUpgradeHandle > 1 && Task(0).nSending == 1; }, 20000));
    logic->StopUpgrade();
    EXPECT_EQ(Task(1).nState, Task::STATE_FINISHED);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetModuleState(CMainFrameEventImp::MODULE_CLOUD_UPGRADE) == 1; }, 20000));
    EXPECT_EQ(logic->IsUpgrading(), 0);
    EXPECT_TRUE(fleet->emu.Calls("login", 1).empty());
}

// ---- cameras behind a recorder ------------------------------------------------------------

namespace {

// One recorder of the fleet and the two cameras behind it, as the page lists them.
struct RecorderCase {
    const char* name;
    const char* outcome; // the recorder's upgrade
    bool wrongPassword; // the page's account for it is refused
    const char* after[2]; // what each camera runs once the recorder installed ("": unchanged)
    int codes[3]; // the rows' results: recorder, camera A, camera B
};

const char kCameraBefore[] = "2.0.0";
const char kCameraAfter[] = "2.1.0";

std::string CameraSn(int recorder, int camera)
{
    return "CAMFRAME" + std::to_string(recorder) + char('A' + camera);
}

std::wstring CellText(CSFListCtrl* list, int row, int col)
{
    wchar_t buf[128] = {};
    list->GetItemText(row, col, buf, 127);
    return buf;
}

} // namespace

// Five recorders, each with two cameras behind it, upgraded from the page in one batch. A
// recorder back from its reboot says what its cameras run: each camera row ends at once,
// with success where its version changed (its record takes the version, the service is
// asked again) and "Upgrade failed." where it did not. A recorder that fails, before or
// after its whole file was sent, takes its cameras with it, with its own code. The batch
// ends, the KeyUpgrade button is back, and no camera counts as upgrading any more.
TEST_F(CloudInFrame, CamerasBehindARecorderEndWithTheirOwnResult)
{
    const RecorderCase cases[] = {
        {"both cameras take the new firmware", "ok", false, {kCameraAfter, kCameraAfter}, {0, 0, 0}},
        {"one camera keeps its firmware", "ok", false, {kCameraAfter, ""}, {0, 0, UPGRADE_FAILED}},
        {"the recorder's install fails",
         "failInstall",
         false,
         {kCameraAfter, kCameraAfter},
         {UPGRADE_FAILED, UPGRADE_FAILED, UPGRADE_FAILED}},
        {"the recorder refuses the file",
         "refuseSend",
         false,
         {kCameraAfter, kCameraAfter},
         {UPGRADE_SEND_FAILED, UPGRADE_SEND_FAILED, UPGRADE_SEND_FAILED}},
        {"the recorder refuses the password",
         "ok",
         true,
         {kCameraAfter, kCameraAfter},
         {UPGRADE_LOGIN_PASSWORD, UPGRADE_LOGIN_PASSWORD, UPGRADE_LOGIN_PASSWORD}},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    Json::Value devices(Json::arrayValue);
    Json::Value offers(Json::arrayValue);
    for (int r = 0; r < n; ++r) {
        Json::Value d = UpgradeDeviceJson(cases[r].outcome, 200);
        d["kind"] = "NVR";
        for (int c = 0; c < 2; ++c) {
            Json::Value camera;
            camera["deviceId"] = "channel-" + std::to_string(c + 1);
            camera["sn"] = CameraSn(r, c);
            camera["version"] = kCameraBefore;
            camera["afterUpgrade"] = cases[r].after[c];
            d["remotes"].append(camera);
            Json::Value offer;
            offer["sn"] = CameraSn(r, c);
            offer["version"] = kCameraAfter;
            offer["file"] = "cam" + std::to_string(r) + ".bin";
            offers.append(offer);
        }
        devices.append(d);
    }
    Json::Value catalogue;
    catalogue["offers"] = offers;
    cloudtest::Service service(qxwire::ToText(catalogue));
    ASSERT_TRUE(service.started);
    CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir).toStdWString();
    Open(devices);
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
    std::shared_ptr<CCloudUpgradeEventImp> page = frame->GetCloudUpgradeEventImp();
    page->ResetDeviceList();
    CSFListCtrl* list = page->GetListCtrl();

    // Each recorder's row with its package downloaded, its cameras' rows below it.
    std::vector<std::string> macs;
    for (int r = 0; r < n; ++r) {
        const std::string package = "rec" + std::to_string(r) + ".bin";
        ASSERT_EQ(std::rename(WriteUpgradeImage(dir, 128 * 1024, kVersion).c_str(), (dir + "/" + package).c_str()), 0);
        DEVICE_INFO d{};
        DEVICE_SEARCH_INFO& rec = d.stuSearchInfo;
        rec.iIPVersion = 4;
        rec.nPort = 37777;
        std::snprintf(rec.szIP, sizeof rec.szIP, "%s", fleet->Ip(r).c_str());
        std::snprintf(rec.szMac, sizeof rec.szMac, "%s", fleet->Mac(r).c_str());
        std::snprintf(rec.szDeviceType, sizeof rec.szDeviceType, "NVR");
        std::snprintf(rec.szSerialNo, sizeof rec.szSerialNo, "%s", fleet->emu.Device(r)["serial"].asString().c_str());
        std::snprintf(d.szUserName, sizeof d.szUserName, "admin");
        std::snprintf(d.szPassword, sizeof d.szPassword, "%s", cases[r].wrongPassword ? "not-its-password" : kPassword);
        d.byCloudCheckOk = 1;
        d.byCloudHasNewVersion = 1;
        std::snprintf(d.szCloudNewestVersion, sizeof d.szCloudNewestVersion, "%s", kVersion);
        std::snprintf(d.szCloudPackageFile, sizeof d.szCloudPackageFile, "%s", package.c_str());
        d.nCloudUpgradeState = 3;
        page->AddDeviceInfo(&d);
        const int recorderRow = list->GetItemCount();
        page->InsertStoredDevice(&d, false);
        ASSERT_EQ(list->GetItemCount(), recorderRow + 1);
        macs.push_back(QString::fromStdString(fleet->Mac(r)).toUpper().toStdString());
        std::vector<strudevice>& cameras = page->GetRemoteMap()[macs.back()];
        for (int c = 0; c < 2; ++c) {
            strudevice s{};
            std::snprintf(s.Type, sizeof s.Type, "IPC");
            std::snprintf(s.DetailType, sizeof s.DetailType, "DEMO-CAM");
            std::snprintf(s.DeviceID, sizeof s.DeviceID, "channel-%d", c + 1);
            std::snprintf(s.SN, sizeof s.SN, "%s", CameraSn(r, c).c_str());
            std::snprintf(s.SWVersion, sizeof s.SWVersion, "%s", kCameraBefore);
            std::snprintf(s.NewVersion, sizeof s.NewVersion, "%s", kCameraAfter);
            std::snprintf(s.UpgradeFileName, sizeof s.UpgradeFileName, "cam%d.bin", r);
            s.CheckResult = 1;
            s.HasNewVersion = 1;
            s.DownLoadStatus = 3;
            cameras.push_back(s);
        }
        for (const strudevice& s : cameras)
            page->InsertRemoteDevice(&s, recorderRow + 1);
    }
    ASSERT_EQ(list->GetItemCount(), 3 * n);
    for (int row = 0; row < 3 * n; ++row)
        list->SetCheck(row, 1);

    page->StartBatchUpgrade();
    ASSERT_EQ(logic->GetTaskList().size(), size_t(3 * n));
    auto finished = [&](int row) { return logic->GetTaskList()[size_t(row)]->nState == Task::STATE_FINISHED; };
    // When each recorder came back, and when its cameras had both ended.
    std::vector<qint64> back(size_t(n), -1), ended(size_t(n), -1);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int r = 0; r < n; ++r) {
                if (back[size_t(r)] < 0 && logic->GetTaskList()[size_t(3 * r)]->nRebooted)
                    back[size_t(r)] = clock.elapsed();
                if (ended[size_t(r)] < 0 && finished(3 * r + 1) && finished(3 * r + 2))
                    ended[size_t(r)] = clock.elapsed();
            }
            return logic->IsUpgrading() == 0;
        },
        90000))
        << "the batch did not end";
    for (int r = 0; r < n; ++r) {
        SCOPED_TRACE(cases[r].name);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(finished(3 * r + k)) << k;
            EXPECT_EQ(int(list->GetItemData(3 * r + k, 0)), cases[r].codes[k]) << k;
        }
        if (cases[r].codes[0] == UPGRADE_SUCCESS) {
            // Within seconds of the recorder's return, not at the time-out.
            ASSERT_GE(back[size_t(r)], 0);
            EXPECT_LT(ended[size_t(r)] - back[size_t(r)], 15000);
        }
        for (int c = 0; c < 2; ++c) {
            const strudevice& s = page->GetRemoteMap()[macs[size_t(r)]][size_t(c)];
            const bool upgraded = cases[r].codes[1 + c] == UPGRADE_SUCCESS;
            EXPECT_STREQ(s.SWVersion, upgraded ? kCameraAfter : kCameraBefore) << c;
        }
        EXPECT_FALSE(page->IsRemoteUpgrading(fleet->Mac(r)));
    }
    wchar_t caption[64] = {};
    page->GetToolButton(CCloudUpgradeEventImp::ID_BTN_KEYUPGRADE)->GetWindowTextW(caption, 63);
    EXPECT_EQ(std::wstring(caption), L"KeyUpgrade");

    // The upgraded cameras were checked again with what they run now: nothing newer.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int row : {1, 2, 4})
                if (CellText(list, row, CCloudUpgradeEventImp::COL_CHECKSTATE) != L"no new version")
                    return false;
            return true;
        },
        20000));
    std::set<std::string> rechecked;
    for (const Json::Value& e : service.Log())
        if (e["version"].asString() == kCameraAfter)
            rechecked.insert(e["sn"].asString());
    EXPECT_EQ(rechecked, (std::set<std::string>{CameraSn(0, 0), CameraSn(0, 1), CameraSn(1, 0)}));
    EXPECT_EQ(CellText(list, 5, CCloudUpgradeEventImp::COL_CHECKSTATE), L"2.1.0") << "not upgraded: as it was";
    CConfigRegistry::Instance().DownloadPath.clear();
}
