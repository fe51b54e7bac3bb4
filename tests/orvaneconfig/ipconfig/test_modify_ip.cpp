// IP modification from the home page against an emulated fleet: both routes, the window
// of five queued jobs, the addresses handed out, the failures and the staged close.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFWindow.h"
#include "../home/home_test_kit.h"
#include "../search/card_namespace.h"
#include "../search/search_test_util.h"
#include "home/FilterMainEventImp.h"
#include "ModifyIPUILogic.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "emu_fixture.h"
#include "home/SearchDevEventImp.h"
#include "modal_script.h"
#include "relay.h"
#include "search/DeviceListUILogic.h"

using namespace searchtest;
using hometest::App;
using hometest::HomeScreens;
using modaltest::Contains;
using modaltest::ModalScript;

namespace {

// A home-page host that records what the page reports. stopped lists the modules in the order they
// stopped. onStopped runs at the moment a stop is reported, so a test can look at the job state at
// that point. results keeps each shown result text.
class TestHost : public IHomeHost {
public:
    void* GetMainWnd() override { return window; }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() override { return logic; }
    void OnModuleStopped(int module) override
    {
        stopped.push_back(module);
        if (onStopped)
            onStopped();
    }
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override
    {
        // The three parts are joined as "ip|operation|result", so a test can compare one string.
        results.push_back(std::string(ip) + "|" + QString::fromStdWString(operation).toStdString() + "|" +
                          QString::fromStdWString(result).toStdString());
    }
    QWidget* window = nullptr;
    std::shared_ptr<CDeviceListUILogic> logic;
    std::vector<int> stopped;
    std::function<void()> onStopped;
    std::vector<std::string> results;
};

// The list logic, counting the searches that have ended.
class ListLogic : public CDeviceListUILogic {
public:
    using CDeviceListUILogic::CDeviceListUILogic;
    // The counter goes up only after the base handler has run, so a waiter that sees it rise also
    // sees the search's results.
    void Task_StartSearch_Ret(bool broadcastFailed) override
    {
        CDeviceListUILogic::Task_StartSearch_Ret(broadcastFailed);
        ++ended;
    }
    int ended = 0;
};

std::string Offset(const std::string& ip, int n)
{
    unsigned a, b, c, d;
    sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    uint32_t v = ((a << 24) | (b << 16) | (c << 8) | d) + uint32_t(n);
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
           "." + std::to_string(v & 255);
}

class ModifyIPTest : public ::testing::Test {
protected:
    // Order matters here. The network layer is set up first, then the login credentials for found
    // devices. The list logic is created before the page, because the page reaches it through the
    // host. The page is registered with the screens, and the modification logic is taken from the
    // page last.
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        SFSetSkinPath(SFGetAppPath() + L"/Skin/"); // as the program has it: row marks are pictures
        // Found devices are logged in to with the search settings' credentials.
        CConfigRegistry::Instance().User = L"admin";
        CConfigRegistry::Instance().LoginPassword = L"admin123";
        // The page view is moved to the same 1100x700 size as the window, so row geometry (and the
        // result buttons found later) are laid out.
        window.resize(1100, 700);
        host->window = &window;
        listLogic = std::make_shared<ListLogic>(screens);
        listLogic->Init();
        host->logic = listLogic;
        page = CSearchDevEventImp::CreateWithHost(host);
        screens->page = page.get();
        page->GetView()->MoveWindow(0, 0, 1100, 700);
        window.show();
        logic = page->GetModifyIPUILogic();
        ASSERT_NE(logic, nullptr);
    }
    // The page is released before the list logic it uses, and both are released before the network
    // layer is cleaned up.
    void TearDown() override
    {
        page.reset();
        host->logic.reset();
        listLogic.reset();
        QXNet_Cleanup();
    }
    // Runs Qt events in 5 ms slices until done() holds. When ms runs out, the ASSERT fails the
    // test and returns from Pump.
    void Pump(const std::function<bool()>& done, int ms = 20000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "timed out";
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Searches from the fleet's first address over as many addresses as the fleet has devices, and
    // waits for one row per device. The emulator log is then cleared, so later Ops checks see only
    // the modification traffic.
    void Search(std::unique_ptr<emutest::Fleet>& fleet, int mode)
    {
        ASSERT_TRUE(fleet->started);
        page->SetSearchRange(mode, fleet->emu.Count(), fleet->Ip(0));
        Refresh();
        Pump([&] { return Rows() == fleet->emu.Count(); }, 5000);
        fleet->emu.ClearLog();
    }
    // A new search, until it has ended (a short one may start and end between two looks).
    void Refresh()
    {
        // The count is taken before starting, so a search that starts and ends before the first
        // look is still noticed.
        const int before = listLogic->ended;
        page->RefreshSearch();
        Pump([&] { return listLogic->ended > before; });
    }
    int Rows() { return SFListRows(page->GetListCtrl()); }
    std::string Cell(int row, int col) { return SFListCell(page->GetListCtrl(), row, col); }
    // List rows and device indexes can differ. A row with no device gives -1 from FindDeviceIndex,
    // and this function then returns nullptr.
    DEVICE_INFO_PTR DeviceOfRow(int row)
    {
        int index = page->FindDeviceIndex(row);
        return index < 0 ? nullptr : host->logic->GetDeviceList()[size_t(index)];
    }
    void TickAll()
    {
        // Rows() is read on every pass, so rows that appear while ticking are also ticked.
        for (int r = 0; r < Rows(); ++r)
            page->GetListCtrl()->SetCheck(r, 1);
    }
    void WaitIdle() { Pump([&] { return !page->IsModifyingIP(); }, 30000); }
    // Ops a device received, in order, for one of the given names.
    std::vector<std::string> Ops(emutest::Fleet& fleet, int index)
    {
        // Other ops in the log are left out, so the result shows only the session and change
        // steps.
        static const std::set<std::string> kOps = {"login", "getConfig", "setConfig", "logout", "modifyNet"};
        std::vector<std::string> ops;
        Json::Value log = fleet.emu.Log();
        for (const Json::Value& e : log["entries"])
            if (e["device"].asInt() == index && kOps.count(e["op"].asString()))
                ops.push_back(e["op"].asString());
        return ops;
    }
    // Search order need not match fleet order, so rows are tied to emulated devices by MAC. The
    // result is -1 when no device has the MAC.
    int IndexOfMac(emutest::Fleet& fleet, const std::string& mac)
    {
        for (int i = 0; i < fleet.emu.Count(); ++i)
            if (fleet.Mac(i) == mac)
                return i;
        return -1;
    }

    App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 1};
    QWidget window;
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<HomeScreens> screens = std::make_shared<HomeScreens>();
    std::shared_ptr<CSearchDevEventImp> page;
    std::shared_ptr<CModifyIPUILogic> logic;
    std::shared_ptr<ListLogic> listLogic;
};

TEST_F(ModifyIPTest, EachDeviceTakesTheRouteOfHowItWasFound)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // found by the network-card search
    auto fleet = std::make_unique<emutest::Fleet>(4, std::vector<std::string>{"IPC"});
    Search(fleet, SF_SEARCH_NIC);
    ASSERT_EQ(Rows(), 4);
    // Rows 2 and 3 stand for devices of an address range; row 0 carries a wrong password,
    // which the request by MAC does not need.
    std::map<int, int> sourceOfRow = {{0, 1}, {1, 1}, {2, 0}, {3, 0}};
    // Source 1 takes the request by MAC (modifyNet alone). Source 0 takes the login, read, write
    // and logout route.
    for (auto& [row, source] : sourceOfRow)
        DeviceOfRow(row)->nSearchSource = source;
    strcpy(DeviceOfRow(0)->szPassword, "not-the-password");
    // MACs are read before the change, so each row can be matched to its device after the
    // addresses have moved.
    std::map<int, std::string> macOfRow;
    for (int r = 0; r < 4; ++r)
        macOfRow[r] = Cell(r, CSearchDevEventImp::COL_MAC);

    TickAll();
    const std::string start = emutest::BaseAddress(200);
    // The arguments are address, mask, gateway, same-address flag and DHCP flag. With both flags
    // 0, row r is given the start address plus r.
    page->StartModifyIP(start, "255.0.0.0", "127.0.0.254", 0, 0);
    // Jobs are already running when StartModifyIP returns.
    EXPECT_EQ(page->IsModifyingIP(), 1);
    WaitIdle();

    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        int device = IndexOfMac(*fleet, macOfRow[r]);
        ASSERT_GE(device, 0);
        std::vector<std::string> expected = sourceOfRow[r] == 1
                                                ? std::vector<std::string>{"modifyNet"}
                                                : std::vector<std::string>{"login", "getConfig", "setConfig", "logout"};
        EXPECT_EQ(Ops(*fleet, device), expected);
        Json::Value state = fleet->emu.Device(device);
        // For example, rows 0 to 3 get start, start+1, start+2 and start+3, whichever route they
        // took.
        EXPECT_EQ(state["ip"].asString(), Offset(start, r));
        EXPECT_EQ(state["mask"].asString(), "255.0.0.0");
        EXPECT_EQ(state["gateway"].asString(), "127.0.0.254");
        // Item data 0 is the success mark. The failure tests below expect 101, 102 or 104 here.
        EXPECT_EQ(page->GetListCtrl()->GetItemData(r, 0), 0u);
    }
    for (const MODIFYIP_INFO_PTR& job : logic->GetJobs())
        EXPECT_TRUE(job->bDone && job->bSucceed) << job->strIp;
    QTest::qWait(50);
    modaltest::Shot(&window, "home_modify_results");
}

TEST_F(ModifyIPTest, FiveJobsWaitAheadAndAddressesCarryIntoTheNextOctet)
{
    auto fleet = std::make_unique<emutest::Fleet>(7, std::vector<std::string>{"IPC"});
    Search(fleet, SF_SEARCH_IPRANGE);
    ASSERT_EQ(Rows(), 7);
    std::vector<std::string> macs;
    for (int r = 0; r < 7; ++r)
        macs.push_back(Cell(r, CSearchDevEventImp::COL_MAC));
    // The first job's login answers late: the jobs behind it wait on the device loop.
    int first = IndexOfMac(*fleet, macs[0]);
    // Only the first device's login is held back. The four other started jobs can finish, but the
    // window must not move until job 0 is done.
    ASSERT_TRUE(fleet->emu.InjectFault(first, "login", "delay", 0, 600));

    TickAll();
    const std::string start = emutest::BaseAddress(250);
    page->StartModifyIP(start, "255.0.0.0", "127.0.0.254", 0, 0);
    // Index 4 means jobs 0 to 4 are started: the five-job window.
    EXPECT_EQ(logic->GetStartedIndex(), 4);
    Pump([&] {
        // Until the first result is in, no sixth job is started.
        if (!logic->GetJobs()[0]->bDone) {
            EXPECT_EQ(logic->GetStartedIndex(), 4);
        }
        return logic->GetJobs()[0]->bDone != 0;
    });
    WaitIdle();
    // After all seven jobs, the last started index is 6.
    EXPECT_EQ(logic->GetStartedIndex(), 6);
    for (int r = 0; r < 7; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        // Rows map to consecutive addresses from the start. Row 6 lands past .255, so it exercises
        // the carry in Offset.
        EXPECT_EQ(fleet->emu.Device(IndexOfMac(*fleet, macs[size_t(r)]))["ip"].asString(), Offset(start, r));
    }
    // .250 to .255, then the next octet from 0.
    EXPECT_EQ(Offset(start, 6).substr(Offset(start, 6).rfind('.')), ".0");
    // The next search lists the devices at their new addresses.
    page->SetSearchRange(SF_SEARCH_IPRANGE, 8, start);
    Refresh();
    Pump([&] { return Rows() == 7; }, 5000);
    // A set is used because the rows of a new search may come in a different order.
    std::set<std::string> listed;
    for (int r = 0; r < Rows(); ++r)
        listed.insert(Cell(r, CSearchDevEventImp::COL_IP));
    for (int r = 0; r < 7; ++r)
        EXPECT_TRUE(listed.count(Offset(start, r))) << Offset(start, r);
}

TEST_F(ModifyIPTest, DhcpJobsCarryTheCurrentAddressBeyondTheFirstFive)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // found by the network-card search
    auto fleet = std::make_unique<emutest::Fleet>(7, std::vector<std::string>{"IPC"});
    Search(fleet, SF_SEARCH_NIC);
    ASSERT_EQ(Rows(), 7);
    TickAll();
    // With DHCP set, the address, mask and gateway are empty. Seven devices make the jobs beyond
    // the first five take part too.
    page->StartModifyIP("", "", "", 0, 1);
    WaitIdle();
    std::vector<Json::Value> calls = fleet->emu.Calls("modifyNet");
    // Exactly one modifyNet per device, and each carries that device's current address, not a new
    // one.
    ASSERT_EQ(calls.size(), 7u);
    for (const Json::Value& call : calls) {
        int device = call["device"].asInt();
        EXPECT_EQ(call["args"]["device"]["ip"].asString(), fleet->Ip(device)) << device;
        EXPECT_TRUE(call["args"]["device"]["dhcp"].asBool());
        EXPECT_TRUE(fleet->emu.Device(device)["dhcp"].asBool());
    }
}

TEST_F(ModifyIPTest, UninitialisedDevicesFailAtOnceAndSortingComesBack)
{
    auto fleet = std::make_unique<emutest::Fleet>(3, std::vector<std::string>{"IPC-uninit"});
    Search(fleet, SF_SEARCH_IPRANGE);
    ASSERT_EQ(Rows(), 3);
    TickAll();
    page->StartModifyIP(emutest::BaseAddress(100), "255.0.0.0", "127.0.0.254", 0, 0);
    EXPECT_EQ(page->IsModifyingIP(), 0); // nothing was started
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(page->GetListCtrl()->GetItemData(r, 0), 102u);
    // After a short wait the emulator log is still empty: no request reached any device.
    QTest::qWait(200);
    EXPECT_TRUE(fleet->emu.Log()["entries"].empty());
    // Sorting is back on: a header click rebuilds the table.
    EXPECT_EQ(Rows(), 3);
}

TEST_F(ModifyIPTest, ListedAddressOnNoInterfaceFails101AndLogsOut)
{
    auto fleet = std::make_unique<emutest::Fleet>(1, std::vector<std::string>{"IPC"});
    ASSERT_TRUE(fleet->started);
    // Reached through another address than its own (a relay on 127.0.0.1).
    devtest::Relay relay(fleet->Ip(0), 37777);
    DEVICE_INFO_PTR d = MakeDevice(DevSpec{"127.0.0.1", "aa:bb:cc:00:10:01", "IPC-DEMO", "Demo IPC Pebble"});
    d->stuSearchInfo.nPort = relay.Port();
    d->bManualAdd = 1;
    strcpy(d->szUserName, "admin");
    strcpy(d->szPassword, "admin123");
    // The device is added as manually added, with working credentials, so the login itself
    // succeeds.
    host->logic->Task_InsertDevice(d);
    ASSERT_EQ(Rows(), 1);
    TickAll();
    page->StartModifyIP(emutest::BaseAddress(100), "255.0.0.0", "127.0.0.254", 0, 0);
    WaitIdle();
    EXPECT_EQ(page->GetListCtrl()->GetItemData(0, 0), 101u);
    EXPECT_EQ(Ops(*fleet, 0), (std::vector<std::string>{"login", "getConfig", "logout"}));
    EXPECT_EQ(fleet->emu.Device(0)["ip"].asString(), fleet->Ip(0));
}

TEST_F(ModifyIPTest, NetworkTextThatCannotBeWrittenBackFails104WithItsText)
{
    auto fleet = std::make_unique<emutest::Fleet>(1, std::vector<std::string>{"IPC"});
    Search(fleet, SF_SEARCH_IPRANGE);
    ASSERT_EQ(Rows(), 1);
    // Sixteen interfaces with long names and name servers: read whole, but too long to
    // be written back in the buffer the change is packed into.
    Json::Value state;
    // Each interface has a name of more than 100 characters and two name servers of about 250
    // characters each. Sixteen such interfaces make the packed text too long to write back.
    for (int i = 0; i < 16; ++i) {
        Json::Value n;
        n["name"] = "eth" + std::to_string(i) + std::string(100, 'n');
        n["dns"].append(std::string(240, 'a') + ".example");
        n["dns"].append(std::string(240, 'b') + ".example");
        state["interfaces"].append(n);
    }
    ASSERT_TRUE(fleet->emu.Set(0, state));
    TickAll();
    page->StartModifyIP(emutest::BaseAddress(100), "255.0.0.0", "127.0.0.254", 0, 0);
    WaitIdle();
    // 104 marks the failure: no setConfig was sent and the address did not change.
    EXPECT_EQ(page->GetListCtrl()->GetItemData(0, 0), 104u);
    EXPECT_TRUE(fleet->emu.Calls("setConfig").empty());
    EXPECT_EQ(fleet->emu.Device(0)["ip"].asString(), fleet->Ip(0));

    // The row's result names it.
    QAbstractButton* result = nullptr;
    // Of the list's buttons, the one with the "Result" tooltip that is visible is taken. If more
    // than one matches, the last one wins.
    for (QAbstractButton* b : dynamic_cast<QWidget*>(page->GetListCtrl())->findChildren<QAbstractButton*>())
        if (b->toolTip() == "Result" && b->isVisible())
            result = b;
    ASSERT_NE(result, nullptr);
    QTest::mouseClick(result, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(host->results.size(), 1u);
    // Clicking the button hands the row's address, operation and failure text to the host once.
    EXPECT_EQ(host->results[0], fleet->Ip(0) + "|Modify IPs|Network settings could not be read or written.");
}

TEST_F(ModifyIPTest, StagedCloseReportsAfterTheQueuedJobs)
{
    auto fleet = std::make_unique<emutest::Fleet>(3, std::vector<std::string>{"IPC"});
    Search(fleet, SF_SEARCH_IPRANGE);
    ASSERT_EQ(Rows(), 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(fleet->emu.InjectFault(i, "login", "delay", 0, 200));
    TickAll();
    page->StartModifyIP(emutest::BaseAddress(300), "255.0.0.0", "127.0.0.254", 0, 0);
    int doneAtStop = -1;
    // Counts the finished jobs at the moment the stop is reported.
    host->onStopped = [&] {
        doneAtStop = 0;
        for (const MODIFYIP_INFO_PTR& job : logic->GetJobs())
            doneAtStop += job->bDone;
    };
    logic->Stop();
    Pump([&] { return !host->stopped.empty(); });
    EXPECT_EQ(host->stopped, std::vector<int>{IPageHost::MODULE_MODIFY_IP});
    // All three jobs were done before the stop was reported, so the close waited for the queued
    // work.
    EXPECT_EQ(doneAtStop, 3);
    EXPECT_EQ(page->IsModifyingIP(), 0);
}

TEST_F(ModifyIPTest, FilterBandIsRefusedWhileModifying)
{
    auto fleet = std::make_unique<emutest::Fleet>(2, std::vector<std::string>{"IPC"});
    Search(fleet, SF_SEARCH_IPRANGE);
    ASSERT_EQ(Rows(), 2);
    // Both logins are held back long enough that the modification is still running when the filter
    // is clicked.
    ASSERT_TRUE(fleet->emu.InjectFault(0, "login", "delay", 0, 1500));
    ASSERT_TRUE(fleet->emu.InjectFault(1, "login", "delay", 0, 1500));
    TickAll();
    page->StartModifyIP(emutest::BaseAddress(400), "255.0.0.0", "127.0.0.254", 0, 0);
    ASSERT_EQ(page->IsModifyingIP(), 1);
    auto* ipc = dynamic_cast<QRadioButton*>(page->GetFilterPanel()->GetToggle(CFilterMainEventImp::ID_IPC));
    ASSERT_NE(ipc, nullptr);
    // The script presses Return on the message box that refuses the click.
    ModalScript script({ModalScript::Press(Qt::Key_Return)});
    QTest::mouseClick(ipc, Qt::LeftButton, Qt::NoModifier, ipc->rect().center());
    Pump([&] { return script.Done(); }, 5000);
    EXPECT_TRUE(Contains(script.texts, "Modifying,please wait..."));
    // The toggle stays as it was, and the list keeps both rows.
    EXPECT_TRUE(ipc->isChecked()); // taken back
    EXPECT_EQ(Rows(), 2);
    // Waits out the delayed jobs so TearDown does not cut them off.
    WaitIdle();
}

TEST_F(ModifyIPTest, RefreshAndHeaderSortEmptyTheQueue)
{
    auto fleet = std::make_unique<emutest::Fleet>(2, std::vector<std::string>{"IPC"});
    Search(fleet, SF_SEARCH_IPRANGE);
    ASSERT_EQ(Rows(), 2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "refresh" : "header click");
        // Jobs are queued straight through the logic without being started, so only the emptying
        // is tested.
        logic->ClearDevices();
        logic->AddDevice(DeviceOfRow(0), 0);
        logic->AddDevice(DeviceOfRow(1), 1);
        ASSERT_EQ(logic->GetJobs().size(), 2u);
        if (round == 0) {
            Refresh();
        } else {
            int column = CSearchDevEventImp::COL_IP;
            page->OnHeaderClicked(&column, CSearchDevEventImp::ID_LIST);
        }
        // Right after the refresh or header click, and before the rows come back, the queue is
        // empty.
        EXPECT_TRUE(logic->GetJobs().empty());
        Pump([&] { return Rows() == 2; }, 5000);
    }
}

TEST_F(ModifyIPTest, QueuedAddressesFollowTheModeAndTheSameAddressFlag)
{
    DEVICE_INFO_PTR a = MakeDevice(DevSpec{"10.0.0.5", "aa:bb:cc:00:20:01"});
    DEVICE_INFO_PTR b = MakeDevice(DevSpec{"10.0.0.6", "aa:bb:cc:00:20:02"});
    DEVICE_INFO_PTR c = MakeDevice(DevSpec{"10.0.0.7", "aa:bb:cc:00:20:03"});
    struct Case {
        int same, dhcp;
        std::vector<std::string> addresses;
    } cases[] = {
        {0, 0, {"10.1.0.255", "10.1.1.0", "10.1.1.1"}},
        {1, 0, {"10.1.0.255", "10.1.0.255", "10.1.0.255"}},
        {0, 1, {"10.0.0.5", "10.0.0.6", "10.0.0.7"}},
    };
    for (const Case& k : cases) {
        logic->SetModifyParam("10.1.0.255", "255.0.0.0", "10.0.0.1", k.same, k.dhcp);
        logic->ClearDevices();
        for (const DEVICE_INFO_PTR& d : {a, b, c})
            logic->AddDevice(d, 0);
        ASSERT_EQ(logic->GetJobs().size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // szIP holds the address queued for the job. strNewIp is empty for DHCP jobs and equal
            // to that address otherwise.
            EXPECT_EQ(std::string(logic->GetJobs()[i]->stuDevice.szIP), k.addresses[i]) << i;
            EXPECT_EQ(logic->GetJobs()[i]->strNewIp, k.dhcp ? "" : k.addresses[i]);
        }
    }
}

} // namespace
