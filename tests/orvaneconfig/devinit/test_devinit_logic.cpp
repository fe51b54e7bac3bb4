// Activation of uninitialised devices against an emulated fleet: one task per device in
// selection order, the reset-way refusal, the failures of either step, and a result that
// finds its device again after the found list was rebuilt.
#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <string>
#include <vector>

#include "SFWindow.h"
#include "../home/home_test_kit.h"
#include "../search/search_test_util.h"
#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "DevInitUILogic.h"
#include "InitDevCloudEventImp.h"
#include "InitDevEventImp.h"
#include "SFControl.h"
#include "common/TextHelper.h"
#include "emu_fixture.h"
#include "search/DeviceListUILogic.h"

using namespace searchtest;
using hometest::App;

namespace {

// Holds the four arguments of one Task_DevInit_Ret call, so a test can check each report in the
// order it arrived.
struct Report {
    int row, account, params;
    unsigned long error;
};

// Result page with no widgets: it keeps the total it was given, the IP of each added row and every
// report, for the tests to read afterwards.
class ResultPage : public IDevInitResultPage {
public:
    void SetTotal(int n) override { total = n; }
    void AddRow(const DEVICE_SEARCH_INFO* record) override { rows.push_back(record->szIP); }
    void Task_DevInit_Ret(int row, int account, int params, unsigned long error) override
    {
        reports.push_back(Report{row, account, params, error});
    }
    int total = 0;
    std::vector<std::string> rows;
    std::vector<Report> reports;
};

// Records which devices the list was told are initialised.
class Screens : public IDeviceListScreens {
public:
    // Keeps only the MAC of each record it is told about, so tests compare against fleet.Mac(i) in
    // the order the marks came in.
    void Home_SetDeviceInitialized(DEVICE_SEARCH_INFO* rec, bool) override { marked.push_back(rec->szMac); }
    std::vector<std::string> marked;
};

// Each test gets fresh logic objects over an empty device list. The settings hold only the
// username and password set here; each test fills in the rest before StartDevInit.
class DevInitLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        listLogic = CDeviceListUILogic::Create(screens);
        // The activation logic is built over the list logic, so a result can mark the matching
        // entry of that same device list.
        logic = CDevInitUILogic::Create(listLogic);
        ASSERT_NE(logic, nullptr);
        logic->SetResultPage(page);
        strcpy(settings.stuAccount.szUserName, "admin");
        strcpy(settings.stuAccount.szPwd, "Quokka#77");
    }
    void TearDown() override
    {
        // Only the list logic is released by hand, before the network library is cleaned up; the
        // other members are destroyed after TearDown returns.
        listLogic.reset();
        QXNet_Cleanup();
    }
    // The fleet's devices as the network-card search lists them.
    void List(emutest::Fleet& fleet)
    {
        ASSERT_TRUE(fleet.started);
        // Each emulated device becomes a network-card search entry (source 1) with initStatus 1.
        // It keeps the emulator's own reset ways, so the logic can refuse a device whose way does
        // not fit the run.
        for (int i = 0; i < fleet.emu.Count(); ++i) {
            Json::Value d = fleet.emu.Device(i);
            std::string ip = d["ip"].asString(), mac = d["mac"].asString();
            DevSpec spec;
            spec.ip = ip.c_str();
            spec.mac = mac.c_str();
            spec.initStatus = 1;
            DEVICE_INFO_PTR dev = MakeDevice(spec);
            dev->nSearchSource = 1;
            dev->stuSearchInfo.byPwdResetWay = BYTE(d["resetWays"].asInt());
            listLogic->GetDeviceList().push_back(dev);
        }
    }
    void WaitReports(size_t n)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Pumps Qt events in slices of at most 5 ms, so the tasks' results can reach the page.
        // After 60 s it fails with "results missing".
        while (page->reports.size() < n) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "results missing";
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    // Declared first, so it is constructed before and destroyed after every object below.
    App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 1};
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<CDeviceListUILogic> listLogic;
    std::shared_ptr<CDevInitUILogic> logic;
    std::shared_ptr<ResultPage> page = std::make_shared<ResultPage>();
    DEVINIT_SETTINGS settings;
};

TEST_F(DevInitLogicTest, DevicesOfAnotherResetWayAreRefusedAtOnceAndTheOthersActivatedInOrder)
{
    // Devices 0 and 2 reset by phone, device 1 by e-mail.
    emutest::Fleet fleet(3, {"IPC-uninit"});
    List(fleet);
    strcpy(settings.stuAccount.szCellPhone, "13800000001");
    settings.nCloudAccess = 0;
    settings.nAutoCheck = 1;
    settings.bPN = 0;
    settings.emVideoStandard = 2; // not offered: must not reach the device
    // The return value counts the tasks actually started. Three devices are selected and device 1
    // is refused, so 2; the page still receives all three rows.
    EXPECT_EQ(logic->StartDevInit({0, 1, 2}, settings), 2);
    EXPECT_EQ(page->total, 3);
    EXPECT_EQ(page->rows.size(), 3u);
    // Row 1 reports before any task has.
    ASSERT_EQ(page->reports.size(), 1u);
    EXPECT_EQ(page->reports[0].row, 1);
    EXPECT_EQ(page->reports[0].error, DEVINIT_ERR_RESET_WAY);
    WaitReports(3);
    EXPECT_EQ(page->reports[1].row, 0);
    EXPECT_EQ(page->reports[2].row, 2);
    // Indices 1 and 2 are positions in the report list, and those positions hold rows 0 and 2.
    for (int i : {1, 2}) {
        EXPECT_EQ(page->reports[size_t(i)].account, 1);
        EXPECT_EQ(page->reports[size_t(i)].params, 1);
        EXPECT_EQ(page->reports[size_t(i)].error, 0u);
    }
    // Only two account calls arrive, and the first carries the fixture's password and the phone
    // number set above.
    std::vector<Json::Value> calls = fleet.emu.Calls("initAccount");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["args"]["password"].asString(), "Quokka#77");
    EXPECT_EQ(calls[0]["args"]["phone"].asString(), "13800000001");
    EXPECT_FALSE(fleet.emu.Device(1)["initialized"].asBool());
    Json::Value d0 = fleet.emu.Device(0);
    EXPECT_TRUE(d0["initialized"].asBool());
    // The emulator is expected to hold each option plus one: nCloudAccess 0 shows up as
    // cloudAccess 1 and nAutoCheck 1 as autoCheck 2.
    EXPECT_EQ(d0["cloudAccess"].asInt(), 1);
    EXPECT_EQ(d0["autoCheck"].asInt(), 2);
    EXPECT_NE(d0["videoStandard"].asInt(), 2);
    EXPECT_EQ(screens->marked, (std::vector<std::string>{fleet.Mac(0), fleet.Mac(2)}));
    // The refused device 1 is the only list entry left without the 0x02 bit of byInitStatus.
    for (int i : {0, 2})
        EXPECT_TRUE(listLogic->GetDeviceList()[size_t(i)]->stuSearchInfo.byInitStatus & 0x02);
    EXPECT_FALSE(listLogic->GetDeviceList()[1]->stuSearchInfo.byInitStatus & 0x02);
}

TEST_F(DevInitLogicTest, AFailedStepIsReportedWithItsErrorAndOnlyAnAccountMarksTheDevice)
{
    emutest::Fleet fleet(3, {"IPC-uninit"});
    List(fleet);
    ASSERT_TRUE(fleet.emu.InjectFault(0, "initParams", "error", QXNET_ERR_NOT_SUPPORTED));
    ASSERT_TRUE(fleet.emu.InjectFault(2, "initAccount", "error", QXNET_ERR_SYSTEM));
    settings.bPN = 1;
    settings.emVideoStandard = 2;
    // Both tasks start; neither failure is known until the steps run on the devices.
    EXPECT_EQ(logic->StartDevInit({0, 2}, settings), 2);
    WaitReports(2);
    EXPECT_EQ(page->reports[0].row, 0);
    EXPECT_EQ(page->reports[0].account, 1);
    EXPECT_EQ(page->reports[0].params, 0);
    EXPECT_EQ(page->reports[0].error, QXNET_ERR_NOT_SUPPORTED);
    // Row numbers follow the selection, not the fleet. Device 2 is the second device selected, so
    // it reports as row 1.
    EXPECT_EQ(page->reports[1].row, 1);
    EXPECT_EQ(page->reports[1].account, 0);
    EXPECT_EQ(page->reports[1].params, 0);
    EXPECT_EQ(page->reports[1].error, QXNET_ERR_SYSTEM);
    // No parameter step follows a failed account step.
    EXPECT_EQ(fleet.emu.Calls("initParams", 2).size(), 0u);
    // Device 0 is marked although its parameter step failed. Device 2 is not marked, because its
    // account step failed.
    EXPECT_EQ(screens->marked, (std::vector<std::string>{fleet.Mac(0)}));
}

TEST_F(DevInitLogicTest, AResultMarksItsOwnDeviceAfterTheListWasReordered)
{
    emutest::Fleet fleet(3, {"IPC-uninit"});
    List(fleet);
    std::vector<DEVICE_INFO_PTR>& devices = listLogic->GetDeviceList();
    // The single task is for device 2, and it starts while the list still has three entries.
    EXPECT_EQ(logic->StartDevInit({2}, settings), 1);
    // A manual add puts a device in front before the result is handled: position 2 now
    // holds device 1.
    DevSpec other;
    other.ip = "10.99.0.1";
    other.mac = "02:00:5e:00:00:01";
    // initStatus 1 leaves bit 0x02 clear, so a wrong mark on this entry would show in the loop
    // below.
    other.initStatus = 1;
    devices.insert(devices.begin(), MakeDevice(other));
    WaitReports(1);
    ASSERT_EQ(page->reports[0].account, 1);
    ASSERT_EQ(screens->marked.size(), 1u);
    EXPECT_EQ(screens->marked[0], fleet.Mac(2));
    // FindDevice should locate device 2 at its new position 3 by IP and MAC. The loop then checks
    // that no other entry received the bit, including position 2, where device 1 now sits.
    int position = CDevInitUILogic::FindDevice(devices, fleet.Ip(2), fleet.Mac(2));
    ASSERT_GE(position, 0);
    EXPECT_TRUE(devices[size_t(position)]->stuSearchInfo.byInitStatus & 0x02);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (int(i) != position) {
            EXPECT_FALSE(devices[i]->stuSearchInfo.byInitStatus & 0x02) << i;
        }
    }
}

TEST_F(DevInitLogicTest, ThePagesInputsReachTheDevicesAndTheCloudTogglesAreTickedAgain)
{
    // Device 1 resets by e-mail and offers the video standard.
    emutest::Fleet fleet(2, {"IPC-uninit"});
    List(fleet);
    listLogic->GetDeviceList()[1]->stuSearchInfo.bySpecialAbility = 0x02;
    QWidget window;
    // Builds the wizard pages under window. The init and cloud pages are then driven directly,
    // without Activate.
    logic->PrepareDevInit(&window);
    ASSERT_TRUE(logic->IsAccepting());
    std::shared_ptr<CInitDevEventImp> init = logic->GetInitPage();
    std::shared_ptr<CInitDevCloudEventImp> cloud = logic->GetCloudPage();
    ASSERT_NE(init, nullptr);
    ASSERT_NE(cloud, nullptr);
    logic->SetSelection({1});
    // The selection is set before the init page is prepared. The page then comes up not in phone
    // mode, since device 1 resets by e-mail.
    logic->PrepareInitPage(2, 1);
    EXPECT_FALSE(init->IsPhoneMode());
    init->GetPNCombo()->SetCurSel(1); // "N"
    QTest::keyClicks(dynamic_cast<QLineEdit*>(init->GetPasswordEdit()), "Wombat#2031");
    QTest::keyClicks(dynamic_cast<QLineEdit*>(init->GetConfirmEdit()), "Wombat#2031");
    QTest::keyClicks(dynamic_cast<QLineEdit*>(init->GetContactEdit()), "owner@demo.invalid");
    // Not being in phone mode, the page stores the typed contact as the account's mail.
    init->OnBtnNext();
    EXPECT_STREQ(init->GetAccount().szMail, "owner@demo.invalid");
    // Both toggles start ticked, as ResetOptions shows below. One click on the cloud toggle leaves
    // cloudAccess 0 and autoCheck 1.
    QTest::mouseClick(dynamic_cast<QAbstractButton*>(cloud->GetCloudToggle()), Qt::LeftButton);
    int cloudAccess = -1, autoCheck = -1;
    cloud->GetOptions(cloudAccess, autoCheck);
    EXPECT_EQ(cloudAccess, 0);
    EXPECT_EQ(autoCheck, 1);
    // Starts the run for the selection {1} alone, so device 0 is never touched.
    cloud->OnBtnOK();
    WaitReports(1);
    EXPECT_EQ(page->reports[0].account, 1);
    EXPECT_EQ(page->reports[0].params, 1);
    Json::Value d = fleet.emu.Device(1);
    EXPECT_EQ(d["resetMail"].asString(), "owner@demo.invalid");
    // Plus one again: cloudAccess 0 is stored as 1 and autoCheck 1 as 2.
    EXPECT_EQ(d["cloudAccess"].asInt(), 1);
    EXPECT_EQ(d["autoCheck"].asInt(), 2);
    EXPECT_EQ(d["videoStandard"].asInt(), 2);
    EXPECT_FALSE(fleet.emu.Device(0)["initialized"].asBool());
    // Ticks both toggles again, as at the start of a new run.
    cloud->ResetOptions();
    cloud->GetOptions(cloudAccess, autoCheck);
    EXPECT_EQ(cloudAccess, 1);
    EXPECT_EQ(autoCheck, 1);
}

TEST_F(DevInitLogicTest, BothStepsLeaveByTheDevicesOwnInterfaceOrByNoneChosen)
{
    emutest::Fleet fleet(2, {"IPC-uninit"});
    List(fleet);
    // Device 0 answered the search on an interface of its own; device 1 on none known.
    const std::string local = emutest::BaseAddress(1000);
    // A reference into device 0's own record, so the address below is written into the list entry
    // itself.
    DEVICE_SEARCH_INFO& rec = listLogic->GetDeviceList()[0]->stuSearchInfo;
    // The copy is bounded by the size of szLocalIP.
    CopyFieldText(rec.szLocalIP, sizeof rec.szLocalIP, local.c_str(), local.size());
    // Device 1 takes device 0's reset way, so neither device is refused and both tasks run.
    listLogic->GetDeviceList()[1]->stuSearchInfo.byPwdResetWay = rec.byPwdResetWay;
    EXPECT_EQ(logic->StartDevInit({0, 1}, settings), 2);
    WaitReports(2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Both devices are expected to finish their parameter step, so every check below looks at
        // completed calls.
        EXPECT_EQ(page->reports[size_t(i)].params, 1);
        for (const char* op : {"initAccount", "initParams"}) {
            std::vector<Json::Value> calls = fleet.emu.Calls(op, i);
            ASSERT_EQ(calls.size(), 1u) << op;
            // Each step's call is checked: device 0's must come from the local address, and device
            // 1's must not.
            if (i == 0)
                EXPECT_EQ(calls[0]["source"].asString(), local) << op;
            else
                EXPECT_NE(calls[0]["source"].asString(), local) << op;
        }
    }
}

TEST(DevInitFindDevice, MatchesIpExactlyAndMacInAnyCase)
{
    std::vector<DEVICE_INFO_PTR> devices;
    DevSpec a;
    a.ip = "10.1.0.5";
    a.mac = "aa:bb:cc:00:00:01";
    devices.push_back(MakeDevice(a));
    // b copies a and changes only the IP, so both entries share one MAC and only the IP tells them
    // apart.
    DevSpec b = a;
    b.ip = "10.1.0.50";
    devices.push_back(MakeDevice(b));
    EXPECT_EQ(CDevInitUILogic::FindDevice(devices, "10.1.0.50", "AA:BB:CC:00:00:01"), 1);
    EXPECT_EQ(CDevInitUILogic::FindDevice(devices, "10.1.0.5", "aa:bb:cc:00:00:01"), 0);
    EXPECT_EQ(CDevInitUILogic::FindDevice(devices, "10.1.0.5", "aa:bb:cc:00:00:02"), -1);
    // A prefix of an IP matches neither entry, so IPs are compared whole.
    EXPECT_EQ(CDevInitUILogic::FindDevice(devices, "10.1.0.", "aa:bb:cc:00:00:01"), -1);
}

} // namespace
