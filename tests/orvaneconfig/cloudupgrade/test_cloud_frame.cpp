// The cloud upgrade queue inside the running main frame with the cloud page current,
// against emulated devices: the frame's disconnect and reconnect callbacks reach the queue
// (a success's reboot ignored, its return letting the same-file follower go on; a drop
// after the transfer ending the task as offline with the frame's notice), and the close's
// stop reports module 4.
#include <gtest/gtest.h>

#include "FrameTestKit.h"
#include "UpgradeTestKit.h"

#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "emu_fixture.h"
#include "pages/UpgradePages.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

#include <unistd.h>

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

// A device that drops after its whole file ends with 5 and the frame's notice; the batch ends.
TEST_F(CloudInFrame, DropAfterTheTransferEndsOffline)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("dropAfterTransfer"));
    Open(devices);
    Add(0);
    logic->StartUpgrade(0, 0);
    const std::string ip = fleet->Ip(0);
    ASSERT_TRUE(PumpUntil([&] { return Said(L"Device is offline:" + std::wstring(ip.begin(), ip.end())); }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
    EXPECT_EQ(Task(0).nState, Task::STATE_FINISHED);
    EXPECT_EQ(Task(0).nSuccess, 0);
    EXPECT_EQ(Task(0).nStopped, 1);
    EXPECT_EQ(Task(0).lLoginHandle, 0);
    EXPECT_EQ(Task(0).lUpgradeHandle, 0);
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
