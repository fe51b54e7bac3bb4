// The local upgrade's supervision inside the running main frame, against emulated
// devices: a device that hangs times out at its last tick, one that drops after its
// whole file ends as offline, one that drops mid-transfer comes back and starts over.
// The drops and returns reach the scheduler through the frame's own callbacks; the
// tick is fired by hand.
#include <gtest/gtest.h>

#include "FrameTestKit.h"
#include "UpgradeTestKit.h"

#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "emu_fixture.h"
#include "UpgradeEventImp.h"
#include "UpgradeUILogic.h"
#include "search/DeviceListUILogic.h"
#include "qxnetsdk.h"

#include <stdlib.h>
#include <unistd.h>

using namespace upgradetest;

namespace {

ShellTestApp* g_app = nullptr;
const char kPassword[] = "admin123";

// A device that takes the whole file and then never reports again.
Json::Value HangsAfterTransfer()
{
    Json::Value d = UpgradeDeviceJson("hang");
    d["upgrade"]["at"] = 1 << 30;
    return d;
}

class UpgradeInFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
        char tmpl[] = "/tmp/orv_upgrade_frame_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = WriteUpgradeImage(dir, 256 * 1024, "7.1.0-made-up");
        CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
        CConfigRegistry::Instance().nUpdateTimeout_Minute = 5;
    }
    void TearDown() override
    {
        QXNet_Cleanup(); // no callback may reach a frame that is gone
        frame.reset();
        CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    // The fleet, the frame on page 5 and the devices' rows; queue: each row's task queued.
    void Open(const Json::Value& devices, bool queue = true)
    {
        fleet = std::make_unique<emutest::Fleet>(0, std::vector<std::string>{}, devices);
        ASSERT_TRUE(fleet->started);
        frame = CMainFrameEventImp::Create();
        static_cast<QWidget*>(frame->GetUIWnd())->installEventFilter(&catcher);
        frame->SwitchPage(5);
        page = frame->GetUpgradeEventImp();
        logic = page->GetUpgradeUILogic();
        // The first search may list the fleet too: once it has ended, the page shows
        // exactly the rows the tasks name.
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
        page->ResetDeviceList();
        for (int r = 0; r < static_cast<int>(devices.size()); ++r) {
            DEVICE_INFO_PTR d = NewDeviceInfo();
            d->stuSearchInfo.iIPVersion = 4;
            std::snprintf(d->stuSearchInfo.szIP, sizeof d->stuSearchInfo.szIP, "%s", fleet->Ip(r).c_str());
            std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "%s", fleet->Mac(r).c_str());
            std::snprintf(d->stuSearchInfo.szDeviceType, sizeof d->stuSearchInfo.szDeviceType, "IPC");
            std::snprintf(d->szUserName, sizeof d->szUserName, "admin");
            std::snprintf(d->szPassword, sizeof d->szPassword, "%s", kPassword);
            d->stuSearchInfo.nPort = 37777;
            records.push_back(d);
            page->AddDeviceInfo(d.get());
            page->InsertDevice(&d->stuSearchInfo, false);
            if (queue)
                logic->AddUpgradeTask(37777, fleet->Ip(r).c_str(), "admin", kPassword, fleet->Mac(r).c_str(), r, file,
                                      0);
        }
        ASSERT_EQ(page->GetListCtrl()->GetItemCount(), static_cast<int>(devices.size()));
    }
    CUpgradeTaskInfo& Task(int i) { return *logic->GetTaskList()[static_cast<size_t>(i)]; }
    int Code(int row) { return static_cast<int>(page->GetListCtrl()->GetItemData(row, 0)); }
    std::wstring Note(int row)
    {
        wchar_t buf[128] = {};
        page->GetListCtrl()->GetItemText(row, CUpgradeUILogic::kNoteColumn, buf, 127);
        return buf;
    }
    bool Said(const std::wstring& text)
    {
        for (const auto& m : catcher.messages) {
            if (m.text == text)
                return true;
        }
        return false;
    }

    std::string dir, file;
    std::unique_ptr<emutest::Fleet> fleet;
    std::shared_ptr<CMainFrameEventImp> frame;
    std::shared_ptr<CUpgradeEventImp> page;
    std::shared_ptr<CUpgradeUILogic> logic;
    std::vector<DEVICE_INFO_PTR> records;
    MessageCatcher catcher;
};

} // namespace

// Three devices hang after their transfer: at the fifth tick all three end with code 4 and
// the fourth device starts in that same tick, then succeeds.
TEST_F(UpgradeInFrame, HangingDevicesTimeOutAtTheFifthTick)
{
    Json::Value devices(Json::arrayValue);
    for (int i = 0; i < 3; ++i)
        devices.append(HangsAfterTransfer());
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nFileSent && Task(1).nFileSent && Task(2).nFileSent; }, 20000));
    for (int t = 1; t <= 4; ++t) {
        logic->SetTime();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_RUNNING) << "tick " << t << " task " << i;
    }
    EXPECT_EQ(Task(3).nState, CUpgradeTaskInfo::STATE_WAITING);
    logic->SetTime();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << i;
        EXPECT_EQ(Code(i), UPGRADE_TIMEOUT) << i;
        EXPECT_EQ(Note(i), L"Upgrade timeout") << i;
    }
    EXPECT_EQ(Task(3).nState, CUpgradeTaskInfo::STATE_RUNNING);
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
    EXPECT_EQ(Code(3), UPGRADE_SUCCESS);
    // The stops after the time-outs close the logins (the whole file had arrived).
    EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Calls("logout", 2).size() == 1; }, 10000));
}

// A device that drops once its whole file arrived ends as offline, and the user is told to
// check its version.
TEST_F(UpgradeInFrame, DropAfterTheTransferEndsOffline)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("dropAfterTransfer"));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nState == CUpgradeTaskInfo::STATE_FINISHED; }, 20000));
    EXPECT_EQ(Code(0), UPGRADE_OFFLINE);
    EXPECT_EQ(Note(0), L"Device is offline");
    EXPECT_TRUE(PumpUntil([&] { return Said(L"Device is offline,please check device version."); }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 10000));
}

// A device that drops mid-transfer and comes back starts over on a new login and succeeds.
TEST_F(UpgradeInFrame, DropMidTransferAndBackStartsOver)
{
    Json::Value devices(Json::arrayValue);
    Json::Value d = UpgradeDeviceJson("dropTransfer");
    d["upgrade"]["speed"] = 512 * 1024;
    d["upgrade"]["backMs"] = 300;
    devices.append(d);
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    const std::string ip = fleet->Ip(0);
    ASSERT_TRUE(PumpUntil([&] { return Said(L"Device is offline:" + std::wstring(ip.begin(), ip.end())); }, 20000));
    EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING);
    Json::Value ok;
    ok["upgrade"]["outcome"] = "ok";
    ASSERT_TRUE(fleet->emu.Set(0, ok));
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
    EXPECT_EQ(Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(fleet->emu.Calls("upgrade", 0).size(), 2u) << "a second transfer";
    // The restart closed the old login before the new job logged in again.
    const std::vector<Json::Value> logouts = fleet->emu.Calls("logout", 0);
    const std::vector<Json::Value> logins = fleet->emu.Calls("login", 0);
    ASSERT_FALSE(logouts.empty());
    ASSERT_GE(logins.size(), 2u);
    const Json::UInt64 dropped = fleet->emu.Calls("upgrade", 0).front()["seq"].asUInt64();
    const Json::UInt64 closed = logouts.front()["seq"].asUInt64();
    EXPECT_GT(dropped, 0u);
    EXPECT_GT(closed, dropped);
    EXPECT_LT(closed, logins.back()["seq"].asUInt64());
}

// The user's stop with one device sending, two whose file is sent and one waiting: each row
// shows its note with code 6, the waiting device is never contacted, and the frame hears
// that module 1 stopped once the stop answer is back. The two past their transfer are not
// stopped: they keep their logins for the result they still owe.
TEST_F(UpgradeInFrame, StopMidBatchReportsTheModuleStopped)
{
    Json::Value devices(Json::arrayValue);
    Json::Value slow = UpgradeDeviceJson("ok");
    slow["upgrade"]["speed"] = 32 * 1024;
    devices.append(slow);
    for (int i = 0; i < 2; ++i)
        devices.append(HangsAfterTransfer());
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Task(1).nFileSent && Task(2).nFileSent && Task(0).nPhase == CUpgradeTaskInfo::PHASE_SENDING &&
                   Task(0).nProgress > 0;
        },
        20000));
    ASSERT_LT(Task(0).nProgress, 100) << "the slow device finished before the stop";
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE), -1);

    logic->Stop();
    ASSERT_TRUE(PumpUntil([&] { return frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE) == 1; }, 20000));
    EXPECT_EQ(logic->IsUpgrading(), 0);
    const wchar_t* notes[] = {L"Stop upgrading", L"Can't stop upgrading", L"Can't stop upgrading",
                              L"Cancel Operation"};
    for (int i = 0; i < 4; ++i) {
        const bool owesResult = i == 1 || i == 2;
        EXPECT_EQ(Note(i), notes[i]) << i;
        EXPECT_EQ(Code(i), UPGRADE_CANCELED) << i;
        EXPECT_EQ(Task(i).nState, owesResult ? CUpgradeTaskInfo::STATE_RUNNING : CUpgradeTaskInfo::STATE_FINISHED)
            << i;
        if (!owesResult)
            EXPECT_EQ(page->GetBtnState(i), 1) << i;
    }
    for (int i : {1, 2})
        EXPECT_TRUE(fleet->emu.Calls("upgrade", i).empty()) << "device " << i << " was stopped or cut off";
    EXPECT_TRUE(fleet->emu.Calls("login", 3).empty());
    // The sending device's upgrade ends without installing: stopped, or cut by the logout
    // that follows the stop at once.
    EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Calls("upgrade", 0).size() == 1; }, 10000));
    const std::string result = fleet->emu.Calls("upgrade", 0).front()["result"].asString();
    EXPECT_TRUE(result == "stopped" || result == "sessionLost") << result;
}

// Stopped after both transfers, while the devices install: each row ends with what its
// device reports (one installs, one fails its install), not with the stop's mark.
TEST_F(UpgradeInFrame, StopAfterTheTransfersShowsWhatTheDevicesReport)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok", 1500));
    devices.append(UpgradeDeviceJson("failInstall", 1500));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nFileSent && Task(1).nFileSent; }, 20000));
    ASSERT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING) << "installed before the stop";
    logic->Stop();
    ASSERT_TRUE(PumpUntil([&] { return frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE) == 1; }, 20000));
    EXPECT_EQ(Note(0), L"Can't stop upgrading");
    ASSERT_TRUE(PumpUntil([&] { return Code(0) == UPGRADE_SUCCESS && Code(1) == UPGRADE_FAILED; }, 20000))
        << Code(0) << " " << Code(1);
    for (int i : {0, 1}) {
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << i;
        EXPECT_EQ(page->GetBtnState(i), 1) << i;
    }
    ASSERT_TRUE(PumpUntil([&] { return fleet->emu.Calls("upgrade", 0).size() == 1; }, 10000));
    EXPECT_EQ(fleet->emu.Calls("upgrade", 0).front()["result"].asString(), "installed");
    EXPECT_EQ(logic->IsUpgrading(), 0);
}

// A batch from the page as the user starts it: five checked rows, three at a time (the
// fourth and fifth wait with "Waiting..."), a refused transfer, a wrong password; the next
// batch first closes the login the refused device kept for a reconnection.
TEST_F(UpgradeInFrame, BatchFromThePage)
{
    Json::Value devices(Json::arrayValue);
    for (const char* outcome : {"ok", "ok", "refuseSend", "ok", "ok"}) {
        Json::Value d = UpgradeDeviceJson(outcome, 300);
        d["upgrade"]["speed"] = 256 * 1024;
        devices.append(d);
    }
    Open(devices, false);
    // The last device's record holds a password it does not take.
    std::snprintf(records[4]->szPassword, sizeof records[4]->szPassword, "not-its-password");
    page->ResetDeviceList();
    for (const DEVICE_INFO_PTR& d : records) {
        page->AddDeviceInfo(d.get());
        page->InsertDevice(&d->stuSearchInfo, false);
    }
    CSFListCtrl* list = page->GetListCtrl();
    for (int r = 0; r < 5; ++r)
        list->SetCheck(r, 1);
    page->StartBatchUpgrade(file);
    ASSERT_EQ(logic->GetTaskList().size(), 5u);
    EXPECT_EQ(Note(3), L"Waiting...");
    EXPECT_EQ(Note(4), L"Waiting...");
    EXPECT_EQ(page->GetBtnState(4), 0);
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 60000));
    const int codes[]
        = {UPGRADE_SUCCESS, UPGRADE_SUCCESS, UPGRADE_SEND_FAILED, UPGRADE_SUCCESS, UPGRADE_LOGIN_PASSWORD};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(Code(r), codes[r]) << r;
        EXPECT_EQ(page->GetBtnState(r), 1) << r;
    }
    EXPECT_EQ(fleet->emu.Log()["upgradePeak"].asInt(), 3);
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE), -1) << "no close was asked for";
    EXPECT_TRUE(page->GetStartState());

    // The refused device kept its login for a reconnection; the next batch closes it first.
    ASSERT_NE(Task(2).lLoginHandle, 0);
    const size_t logoutsBefore = fleet->emu.Calls("logout", 2).size();
    PumpFor(1000); // the upgraded devices restart
    for (int r = 0; r < 5; ++r)
        list->SetCheck(r, r == 0 ? 1 : 0);
    page->StartBatchUpgrade(file);
    EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Calls("logout", 2).size() > logoutsBefore; }, 10000))
        << "the old login is closed";
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 60000));
    EXPECT_EQ(Code(0), UPGRADE_SUCCESS);
}
