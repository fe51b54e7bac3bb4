// The device list logic with screens that record every call. Worker tasks are queued on
// a loop that never runs them; the tests hand the worker's results in themselves.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "search/DeviceListUILogic.h"
#include "SFConfigRegistry.h"
#include "search_test_util.h"

using namespace searchtest;

namespace {

// The tests drive CDeviceListUILogic through its Task_ entry points and read back what it did from
// RecordingScreens. RecordingScreens is a fake IDeviceListScreens that turns each screen call into
// a string: IPs inserted per screen go into home, upgrade, sys, devcfg and pwd, other calls go
// into log, and posted frame messages go into messages and captions. DeviceListTest builds a fresh
// logic for each test and completes one search, number 1, in SetUp, so devices stamped with 1
// count as current answers. Since the loops never run their tasks, each test plays the worker by
// calling the Task_..._Ret results itself, in the worker's order.
class RecordingScreens : public IDeviceListScreens {
public:
    void Home_ResetDeviceList() override { log.push_back("home.reset"); }
    void Home_ClearDeviceList() override { log.push_back("home.clear"); }
    bool Home_IsMatchFilter(const DEVICE_SEARCH_INFO*) override { return homeFilter; }
    void Home_InsertDevice(const DEVICE_SEARCH_INFO* r, bool hl) override
    {
        home.push_back(std::string(r->szIP) + (hl ? "!" : ""));
    }
    void Home_HighlightDevice(const std::string& mac, const std::string& ip) override
    {
        log.push_back("home.highlight " + mac + " " + ip);
    }
    void ToolBar_SetDeviceCount(int n) override { count = n; }
    void ToolBar_ShowSearching(bool on) override { log.push_back(on ? "searching.on" : "searching.off"); }
    void Upgrade_ResetDeviceList() override { log.push_back("upgrade.reset"); }
    bool Upgrade_IsMatchFilter(const DEVICE_SEARCH_INFO*) override { return true; }
    // Only the IP is recorded here, so tests check which devices reached the upgrade screen, not
    // their positions.
    void Upgrade_InsertDevice(const DEVICE_SEARCH_INFO* r, bool, int) override { upgrade.push_back(r->szIP); }
    void Cloud_ShowEmptyTip(bool e) override { log.push_back(e ? "cloud.empty" : "cloud.notempty"); }
    void Sys_ClearDeviceTree() override { log.push_back("sys.clear"); }
    void Sys_DeleteAllTreeItems() override { log.push_back("sys.deleteall"); }
    bool Sys_IsDeviceInFilter(const std::string&, int, const std::string&) override { return true; }
    void Sys_AddDevice(const DEVICE_SEARCH_INFO* r, bool, int pos) override
    {
        sys.push_back(std::string(r->szIP) + "@" + std::to_string(pos));
    }
    void Sys_ExpandDeviceTree() override { log.push_back("sys.expand"); }
    void DevCfg_AddDevice(const DEVICE_INFO_PTR& d, bool, int) override { devcfg.push_back(d->stuSearchInfo.szIP); }
    void DevCfg_LogoutDevice() override { log.push_back("devcfg.logout"); }
    void Pwd_ResetDeviceList() override { log.push_back("pwd.reset"); }
    bool Pwd_IsMatchFilter(const DEVICE_SEARCH_INFO*) override { return true; }
    int Pwd_AddDeviceInfo(const DEVICE_INFO*) override { return 1; }
    void Pwd_InsertDevice(const DEVICE_SEARCH_INFO* r, bool, int) override { pwd.push_back(r->szIP); }
    void Frame_PostMessage(const std::wstring& text, const std::wstring& caption) override
    {
        messages.push_back(text);
        captions.push_back(caption);
    }
    void Frame_OnModuleStopped(int m) override { log.push_back("stopped " + std::to_string(m)); }
    // The dialog always answers "dlguser"/"dlgpass", which tells credentials taken from the dialog
    // apart from the registry's "searchuser"/"searchpass".
    bool LoginDlg_GetUserPwd(std::string& u, std::string& p) override
    {
        u = "dlguser";
        p = "dlgpass";
        return true;
    }

    // This is the only filter answer a test can change; setting it false makes the home page
    // refuse every device on the next filter.
    bool homeFilter = true;
    // It starts at -1 so a count never set by the logic can be told apart from a count of zero.
    int count = -1;
    std::vector<std::string> log, home, upgrade, sys, devcfg, pwd;
    std::vector<std::wstring> messages, captions;
};

// This is an exact-match linear search, used on log where the order of unrelated entries does not
// matter.
bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    for (auto& x : v)
        if (x == s)
            return true;
    return false;
}

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is a shared singleton, so each test sets these values again;
        // AcceptanceRules expects these exact strings in accepted search answers.
        CConfigRegistry::Instance().User = L"searchuser";
        CConfigRegistry::Instance().LoginPassword = L"searchpass";
        CConfigRegistry::Instance().CloudEnable = false;
        screens = std::make_shared<RecordingScreens>();
        logic = CDeviceListUILogic::Create(screens);
        // One accepted search: search number 1, searching flag set.
        ASSERT_EQ(logic->StartSearch(SF_SEARCH_IPRANGE, 10, "192.168.1.1"), 1);
        // An empty kept list means no device carries over into this search;
        // ManualAddHeadsEveryList passes a manual add here instead.
        logic->Task_PreStartSearch_Ret(SF_SEARCH_IPRANGE, 10, "192.168.1.1", {});
    }
    // Stamps a device with searchNo, which defaults to the search SetUp started, and hands it in
    // as the worker would; the returned pointer lets tests read flags the logic set on it.
    DEVICE_INFO_PTR Insert(const DevSpec& s, BYTE searchNo = 1)
    {
        DEVICE_INFO_PTR d = MakeDevice(s, searchNo);
        logic->Task_InsertDevice(d);
        return d;
    }

    // QCoreApplication keeps references to argc and argv, so they are members declared before app
    // and constructed first, living as long as it does.
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    TestLoop ui{ML_MAIN, 2};   // queued, never run
    // Tasks posted to the SDK loop, such as a stop, are never executed, so their results come only
    // from the tests' own Task_..._Ret calls.
    TestLoop sdk{ML_SDK, 2};
    // The screens object is shared with the logic, so the test reads through this pointer
    // everything the logic recorded.
    std::shared_ptr<RecordingScreens> screens;
    std::shared_ptr<CDeviceListUILogic> logic;
};

// Each case gives the search number stamped on the answer, the bManualAdd value and whether the
// device should be listed and shown on home.
struct AcceptCase {
    const char* what;
    DevSpec spec;
    BYTE searchNo;
    int manual;
    bool accepted;
};

TEST_F(DeviceListTest, AcceptanceRules)
{
    // Copies the default DevSpec and applies one change, so each case differs from the accepted
    // first case in exactly one field.
    auto spec = [](auto change) {
        DevSpec s;
        change(s);
        return s;
    };
    // Search 0 is older than the current search 1, so its answer is dropped unless it is a manual
    // add; with ipVersion 6, "fe80::1/64" passes despite its prefix length while "fe80:::1" does
    // not.
    const AcceptCase cases[] = {
        {"plain IPv4 answer", DevSpec(), 1, 0, true},
        {"answer of an older search", DevSpec(), 0, 0, false},
        {"older search but manual add", DevSpec(), 0, 1, true},
        {"empty MAC", spec([](DevSpec& s) { s.mac = ""; }), 1, 0, false},
        {"empty IP", spec([](DevSpec& s) { s.ip = ""; }), 1, 0, false},
        {"short MAC", spec([](DevSpec& s) { s.mac = "aa:bb:cc:dd:ee"; }), 1, 0, false},
        {"MAC with dashes", spec([](DevSpec& s) { s.mac = "aa-bb-cc-dd-ee-ff"; }), 1, 0, false},
        {"type unknown", spec([](DevSpec& s) { s.type = "unknown"; }), 1, 0, false},
        {"empty type", spec([](DevSpec& s) { s.type = ""; }), 1, 0, false},
        {"empty model", spec([](DevSpec& s) { s.model = ""; }), 1, 0, false},
        {"null address", spec([](DevSpec& s) { s.ip = "0.0.0.0"; }), 1, 0, false},
        {"ignored prefix upper", spec([](DevSpec& s) { s.mac = "00:1F:55:01:02:03"; }), 1, 0, false},
        {"ignored prefix lower", spec([](DevSpec& s) { s.mac = "00:1f:55:01:02:03"; }), 1, 0, false},
        {"bad IPv4 octet", spec([](DevSpec& s) { s.ip = "192.168.1.256"; }), 1, 0, false},
        {"three-part IPv4", spec([](DevSpec& s) { s.ip = "192.168.1"; }), 1, 0, false},
        {"IPv6 with prefix length", spec([](DevSpec& s) { s.ip = "fe80::1/64", s.ipVersion = 6; }), 1, 0, true},
        {"IPv6 invalid", spec([](DevSpec& s) { s.ip = "fe80:::1", s.ipVersion = 6; }), 1, 0, false},
        {"not initialised", spec([](DevSpec& s) { s.initStatus = 1; }), 1, 0, true},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The list and the home record are cleared each round, so a device is never a duplicate of
        // the previous case and a rejection is never masked by an earlier insert.
        logic->GetDeviceList().clear();
        screens->home.clear();
        DEVICE_INFO_PTR d = MakeDevice(c.spec, c.searchNo);
        d->bManualAdd = c.manual;
        logic->Task_InsertDevice(d);
        EXPECT_EQ(logic->GetDeviceList().size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(screens->home.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            // An accepted device gets row -1; search answers take the registry credentials while
            // manual adds keep empty ones.
            EXPECT_EQ(d->nRowNum, -1);
            EXPECT_STREQ(d->szUserName, c.manual ? "" : "searchuser");
            EXPECT_STREQ(d->szPassword, c.manual ? "" : "searchpass");
            EXPECT_EQ(d->stuSearchInfo.szIP, std::string(c.spec.ip)) << "the record keeps the whole text";
        }
    }
}

TEST_F(DeviceListTest, DuplicatesByMacAndIpVersion)
{
    // The duplicate key is the MAC ignoring case together with the IP version: the upper-case MAC
    // is dropped, the IPv6 entry with the same MAC is kept. GetDeviceCount counts distinct MACs,
    // so two entries give a count of 1 on the toolbar too.
    Insert({});
    DevSpec upper;
    upper.mac = "AA:BB:CC:00:00:01";
    Insert(upper); // same device, MAC in other case
    EXPECT_EQ(logic->GetDeviceList().size(), 1u);
    DevSpec v6;
    v6.ip = "fe80::2";
    v6.ipVersion = 6;
    Insert(v6); // same MAC, other IP version
    EXPECT_EQ(logic->GetDeviceList().size(), 2u);
    EXPECT_EQ(logic->GetDeviceCount(), 1) << "one MAC, counted once";
    EXPECT_EQ(screens->count, 1);
    EXPECT_EQ(screens->home, (std::vector<std::string>{"192.168.1.10", "fe80::2"}));
}

TEST_F(DeviceListTest, SameIpMarksBothDevices)
{
    // Two MACs on one IP both get bIPConflict: the earlier device is highlighted again by its MAC
    // and IP, and the later one is inserted highlighted. A conflict does not lower the count,
    // which stays 3.
    DEVICE_INFO_PTR first = Insert({});
    DevSpec other;
    other.mac = "aa:bb:cc:00:00:02";
    DEVICE_INFO_PTR second = Insert(other);
    DevSpec third;
    third.mac = "aa:bb:cc:00:00:03";
    third.ip = "192.168.1.11";
    DEVICE_INFO_PTR unrelated = Insert(third);
    EXPECT_TRUE(first->bIPConflict);
    EXPECT_TRUE(second->bIPConflict);
    EXPECT_FALSE(unrelated->bIPConflict);
    EXPECT_TRUE(Contains(screens->log, "home.highlight aa:bb:cc:00:00:01 192.168.1.10"));
    EXPECT_EQ(screens->home, (std::vector<std::string>{"192.168.1.10", "192.168.1.10!", "192.168.1.11"}));
    EXPECT_EQ(logic->GetDeviceCount(), 3);
}

TEST_F(DeviceListTest, UninitialisedDeviceOnlyOnHomeButCounted)
{
    // initStatus 1 keeps the device off every screen but home, yet it is counted; the other
    // device's tree position is 1 because the skipped device holds index 0.
    DevSpec s;
    s.initStatus = 1;
    Insert(s);
    Insert({"192.168.1.20", "aa:bb:cc:00:00:20"});
    EXPECT_EQ(screens->home.size(), 2u);
    EXPECT_EQ(screens->upgrade, (std::vector<std::string>{"192.168.1.20"}));
    EXPECT_EQ(screens->sys, (std::vector<std::string>{"192.168.1.20@1"}));
    EXPECT_EQ(screens->devcfg, (std::vector<std::string>{"192.168.1.20"}));
    EXPECT_EQ(logic->GetDeviceCount(), 2);
}

TEST_F(DeviceListTest, AccessControlDevices)
{
    // Searched answers of these types or models are listed but shown and counted nowhere; a manual
    // add of one, or an answer while importing, is not listed at all and sets the rejected flag.
    struct Case {
        const char* type;
        const char* model;
        int manual;
        bool importing;
        size_t listed;
        bool rejected;
    } cases[] = {
        {"PQA100", "X1", 0, false, 1, false},
        {"IPC", "jzc-20", 0, false, 1, false},
        {"PQA100", "X1", 1, false, 0, true},
        {"IPC", "RQC3", 0, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.model);
        logic->GetDeviceList().clear();
        screens->home.clear();
        logic->SetImporting(c.importing);
        logic->StartSearch_ManulAdd(SF_SEARCH_IPRANGE, 1, "10.0.0.1"); // clears the rejected flag
        // The result ends the manual add again, so IsManualAdding is 0 when the device arrives.
        logic->Task_StartSearch_ManulAdd_Ret("192.168.1.10");
        DevSpec s;
        s.type = c.type;
        s.model = c.model;
        // Manual cases are stamped with the older search 0; AcceptanceRules shows a manual add is
        // still taken in that case.
        DEVICE_INFO_PTR d = MakeDevice(s, c.manual ? 0 : 1);
        d->bManualAdd = c.manual;
        // The count is compared with its own value just before the insert, so the check holds
        // whatever earlier cases left behind.
        int before = logic->GetDeviceCount();
        logic->Task_InsertDevice(d);
        EXPECT_EQ(logic->GetDeviceList().size(), c.listed);
        EXPECT_TRUE(screens->home.empty()) << "shown on no screen";
        EXPECT_EQ(logic->GetDeviceCount(), before) << "not counted";
        EXPECT_EQ(logic->IsRejected(), c.rejected);
        // Importing is switched off so the next case starts without it unless it sets it.
        logic->SetImporting(false);
    }
}

TEST_F(DeviceListTest, ManualAddHeadsEveryList)
{
    // SortAddDevice puts a manual add at index 0 and redraws home and the tree, so the earlier
    // devices move from 0 and 1 to 1 and 2; its credentials come from the login dialog.
    Insert({"192.168.1.10", "aa:bb:cc:00:00:01"});
    Insert({"192.168.1.11", "aa:bb:cc:00:00:02"});
    screens->home.clear();
    screens->sys.clear();
    DEVICE_INFO_PTR m = MakeDevice({"192.168.1.50", "aa:bb:cc:00:00:50"}, 0);
    m->bManualAdd = 1;
    logic->SortAddDevice(m);
    EXPECT_EQ(screens->home, (std::vector<std::string>{"192.168.1.50", "192.168.1.10", "192.168.1.11"}));
    EXPECT_EQ(screens->sys, (std::vector<std::string>{"192.168.1.50@0", "192.168.1.10@1", "192.168.1.11@2"}));
    ASSERT_EQ(logic->GetDeviceList().size(), 3u);
    EXPECT_EQ(logic->GetDeviceList()[0], m);
    EXPECT_STREQ(m->szUserName, "dlguser");
    EXPECT_STREQ(m->szPassword, "dlgpass");
    EXPECT_EQ(logic->GetDeviceCount(), 3);

    // The next search keeps the manual add at the head, before any answer.
    logic->Task_StartSearch_Ret(false);
    ASSERT_EQ(logic->StartSearch(SF_SEARCH_IPRANGE, 1, "192.168.1.1"), 1);
    EXPECT_TRUE(logic->GetDeviceList().empty());
    screens->home.clear();
    DEVICE_INFO_PTR kept = m;
    // StartSearch emptied the list and raised the search number to 2; the manual add returns
    // through the kept list and heads home, the answer stamped 2 follows, and the one stamped 1 is
    // dropped.
    logic->Task_PreStartSearch_Ret(SF_SEARCH_IPRANGE, 1, "192.168.1.1", {kept});
    Insert({"192.168.1.12", "aa:bb:cc:00:00:03"}, 2);
    Insert({"192.168.1.10", "aa:bb:cc:00:00:01"}, 1); // stale now
    EXPECT_EQ(screens->home, (std::vector<std::string>{"192.168.1.50", "192.168.1.12"}));
}

TEST_F(DeviceListTest, BusyFlagsAndSearchNumber)
{
    // While a search runs, StartSearch returns 0 and the search number does not move.
    EXPECT_TRUE(logic->IsSearching());
    EXPECT_FALSE(logic->IsSearchIdle(0));
    EXPECT_EQ(logic->StartSearch(SF_SEARCH_NIC, 0, ""), 0) << "refused while searching";
    logic->Task_StartSearch_Ret(false);
    EXPECT_FALSE(logic->IsSearching());
    EXPECT_TRUE(Contains(screens->log, "searching.off"));
    EXPECT_EQ(logic->GetSearchNo(), 1);
    // A search counts as running from its start, before the SDK loop's preparation answers.
    ASSERT_EQ(logic->StartSearch(SF_SEARCH_IPRANGE, 0, ""), 1);
    EXPECT_TRUE(logic->IsSearching());
    EXPECT_FALSE(logic->IsSearchIdle(0));
    EXPECT_EQ(logic->StartSearch(SF_SEARCH_NIC, 0, ""), 0) << "refused while preparing";
    EXPECT_EQ(logic->GetSearchNo(), 2);
    logic->Task_StartSearch_Ret(false);
    // Accepted searches step the byte; it wraps after 255.
    for (int i = 0; i < 254; ++i) {
        ASSERT_EQ(logic->StartSearch(SF_SEARCH_IPRANGE, 0, ""), 1);
        logic->Task_StartSearch_Ret(false);
    }
    EXPECT_EQ(logic->GetSearchNo(), 0);

    // Only one manual add runs at a time: a second one is refused until the result of the first
    // arrives.
    EXPECT_EQ(logic->StartSearch_ManulAdd(SF_SEARCH_IPRANGE, 1, "10.0.0.1"), 1);
    EXPECT_EQ(logic->IsManualAdding(), 1);
    EXPECT_EQ(logic->StartSearch_ManulAdd(SF_SEARCH_IPRANGE, 1, "10.0.0.2"), 0);
    logic->Task_StartSearch_ManulAdd_Ret("10.0.0.1");
    EXPECT_EQ(logic->IsManualAdding(), 0);
}

TEST_F(DeviceListTest, FailedManualAddIsReported)
{
    // The result checks its address against the list: .10 was inserted here, so nothing is posted;
    // .99 is missing and gets the plain failure text; .98 is added as a PQA100 device, which sets
    // the rejected flag and leads to the longer text.
    Insert({});
    struct Case {
        const char* address;
        bool rejected;
        const wchar_t* text;
    } cases[] = {
        {"192.168.1.10", false, nullptr},
        {"192.168.1.99", false, L"Failed to add device:192.168.1.99"},
        {"192.168.1.98", true, L"Failed to add device:192.168.1.98, please try to use other tool in Vavozuz Udidiz."},
    };
    for (const Case& c : cases) {
        // Messages are cleared each round so the size check counts only this case's message.
        screens->messages.clear();
        logic->StartSearch_ManulAdd(SF_SEARCH_IPRANGE, 1, c.address);
        if (c.rejected) {
            DEVICE_INFO_PTR d = MakeDevice({c.address, "aa:bb:cc:00:00:77", "PQA100", "PQA100"}, 0);
            d->bManualAdd = 1;
            logic->SortAddDevice(d);
        }
        logic->Task_StartSearch_ManulAdd_Ret(c.address);
        if (!c.text) {
            EXPECT_TRUE(screens->messages.empty());
        } else {
            ASSERT_EQ(screens->messages.size(), 1u);
            EXPECT_EQ(screens->messages[0], c.text);
            EXPECT_EQ(screens->captions[0], L"Attention");
        }
    }
}

TEST_F(DeviceListTest, FilterWithOpenNetworkCardSearchStopsItFirst)
{
    // The SetUp search ends first so a network card search can start; as the second accepted
    // search it is number 2, which is why its answers below are stamped 2.
    logic->Task_StartSearch_Ret(false);
    logic->StartSearch(SF_SEARCH_NIC, 0, "");
    logic->Task_PreStartSearch_Ret(SF_SEARCH_NIC, 0, "", {});
    logic->Task_StartSearch_Ret(false);
    EXPECT_TRUE(logic->IsNicSearchOpen());
    Insert({"192.168.1.10", "aa:bb:cc:00:00:01"}, 2);
    Insert({"192.168.1.11", "aa:bb:cc:00:00:02"}, 2);
    screens->home.clear();
    // With the network card search still open, filtering must stop it first; the stop result with
    // first argument 1 clears home and refilters, reinserting both devices.
    logic->FilterPage(0); // posts the stop; its result re-filters
    logic->Task_StopSearch_Ret(1, 0);
    EXPECT_FALSE(logic->IsNicSearchOpen());
    EXPECT_TRUE(Contains(screens->log, "home.clear"));
    EXPECT_EQ(screens->home, (std::vector<std::string>{"192.168.1.10", "192.168.1.11"}));
    screens->homeFilter = false;
    screens->home.clear();
    // A direct refilter asks the screen's filter for each device; with homeFilter false none is
    // inserted.
    logic->Task_FilterFunc(0);
    EXPECT_TRUE(screens->home.empty());
    // A stop without re-filter reports the search module stopped.
    logic->Task_StopSearch_Ret(0, 0);
    EXPECT_TRUE(Contains(screens->log, "stopped 0"));
}

TEST_F(DeviceListTest, FilterOfOtherPages)
{
    // Page 2 refilters the tree: all items are deleted, then only initialised devices are added,
    // at their list index, so .31 lands at 1.
    DevSpec uninit{"192.168.1.30", "aa:bb:cc:00:00:30"};
    uninit.initStatus = 1;
    Insert(uninit);
    Insert({"192.168.1.31", "aa:bb:cc:00:00:31"});
    screens->sys.clear();
    screens->home.clear();
    screens->log.clear();
    logic->Task_FilterFunc(2);
    EXPECT_EQ(screens->sys, (std::vector<std::string>{"192.168.1.31@1"})) << "position counts skipped devices";
    EXPECT_TRUE(Contains(screens->log, "sys.deleteall"));
    // These pages make no screen call at all.
    for (int page : {1, 7, -1}) {
        screens->log.clear();
        logic->Task_FilterFunc(page);
        EXPECT_TRUE(screens->log.empty()) << page;
    }
    EXPECT_TRUE(screens->home.empty());
    logic->GetDeviceList().clear();
    screens->log.clear();
    // Even with an empty list, filtering page 2 still deletes all tree items and adds nothing.
    logic->Task_FilterFunc(2);
    EXPECT_EQ(screens->log, (std::vector<std::string>{"sys.deleteall"}));
}

TEST_F(DeviceListTest, DeleteAndReload)
{
    Insert({"192.168.1.10", "aa:bb:cc:00:00:01"});
    DevSpec v6{"fe80::1", "AA:BB:CC:00:00:01"};
    v6.ipVersion = 6;
    Insert(v6);
    Insert({"192.168.1.11", "aa:bb:cc:00:00:02"});
    std::vector<int> pos;
    // The MAC lookup ignores case and returns the list index of every entry with that MAC, here
    // the IPv4 and the IPv6 entry.
    logic->FindDevicesByMac(L"aa:BB:cc:00:00:01", pos);
    EXPECT_EQ(pos, (std::vector<int>{0, 1}));
    // Deleting by MAC removes all entries of that MAC, so only .11 is left.
    logic->DeleteDevice(L"aa:bb:cc:00:00:01");
    ASSERT_EQ(logic->GetDeviceList().size(), 1u);
    screens->home.clear();
    // Reload redraws home from the list and recounts it.
    logic->ReloadDeviceList();
    EXPECT_EQ(screens->home, (std::vector<std::string>{"192.168.1.11"}));
    EXPECT_EQ(logic->GetDeviceCount(), 1);
    // With the last device gone, the reload shows the cloud empty tip and resets the password
    // list.
    logic->DeleteDevice(L"AA:BB:CC:00:00:02");
    screens->log.clear();
    logic->ReloadDeviceList();
    EXPECT_TRUE(Contains(screens->log, "cloud.empty"));
    EXPECT_TRUE(Contains(screens->log, "pwd.reset"));
}

// Duplicates and conflicts are found through lookups kept beside the list; whatever
// changed the list before an insert, they must answer as a walk over it would.
TEST_F(DeviceListTest, LookupsFollowTheListWhateverChangedIt)
{
    // Each case starts from .1 with MAC :01 and .2 with MAC :02. Erasing the first device directly
    // must free both MAC :01 and IP .1, so the insert is accepted without a conflict. A changed
    // address frees .2 even without ReindexDevices, while the new .7 conflicts only after
    // reindexing.
    struct Case {
        const char* what;
        std::function<void(CDeviceListUILogic&)> change; // after devices .1 (mac :01) and .2 (mac :02)
        DevSpec next;
        size_t listed;   // devices listed after the insert
        bool conflict;   // the new device's IP-conflict flag
    } cases[] = {
        {"nothing changed, same MAC", [](CDeviceListUILogic&) {}, {"192.168.1.9", "AA:BB:CC:00:00:01"}, 2, false},
        {"nothing changed, same IP", [](CDeviceListUILogic&) {}, {"192.168.1.2", "aa:bb:cc:00:00:09"}, 3, true},
        {"list emptied directly", [](CDeviceListUILogic& l) { l.GetDeviceList().clear(); },
         {"192.168.1.2", "aa:bb:cc:00:00:01"}, 1, false},
        {"first device erased directly",
         [](CDeviceListUILogic& l) { l.GetDeviceList().erase(l.GetDeviceList().begin()); },
         {"192.168.1.1", "aa:bb:cc:00:00:01"}, 2, false},
        {"deleted by MAC", [](CDeviceListUILogic& l) { l.DeleteDevice(L"AA:BB:CC:00:00:02"); },
         {"192.168.1.2", "aa:bb:cc:00:00:02"}, 2, false},
        {"address changed and reindexed",
         [](CDeviceListUILogic& l) {
             strcpy(l.GetDeviceList()[1]->stuSearchInfo.szIP, "192.168.1.7");
             l.ReindexDevices();
         },
         {"192.168.1.7", "aa:bb:cc:00:00:09"}, 3, true},
        {"old address free after a change",
         [](CDeviceListUILogic& l) { strcpy(l.GetDeviceList()[1]->stuSearchInfo.szIP, "192.168.1.7"); },
         {"192.168.1.2", "aa:bb:cc:00:00:09"}, 3, false},
        {"list replaced directly by one of its devices",
         [](CDeviceListUILogic& l) {
             std::vector<DEVICE_INFO_PTR> kept = {l.GetDeviceList()[1]};
             l.GetDeviceList().swap(kept);
         },
         {"192.168.1.1", "aa:bb:cc:00:00:01"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing through GetDeviceList is itself a direct change the lookups must follow, or the
        // two inserts below would be dropped as duplicates of the last round.
        logic->GetDeviceList().clear();
        Insert({"192.168.1.1", "aa:bb:cc:00:00:01"});
        Insert({"192.168.1.2", "aa:bb:cc:00:00:02"});
        ASSERT_EQ(logic->GetDeviceList().size(), 2u);
        c.change(*logic);
        DEVICE_INFO_PTR d = Insert(c.next);
        EXPECT_EQ(logic->GetDeviceList().size(), c.listed);
        EXPECT_EQ(d->bIPConflict, c.conflict);
    }
}

TEST_F(DeviceListTest, PasswordResetCandidates)
{
    // Source 1 makes this device a password reset candidate; offering it a second time must not
    // add it again.
    DEVICE_INFO_PTR d = MakeDevice({}, 1);
    d->nSearchSource = 1;
    logic->Task_InsertDevice(d);
    logic->InsertPwdResetDevice(d); // offered again
    EXPECT_EQ(logic->GetPwdResetList().size(), 1u);
    EXPECT_EQ(screens->pwd.size(), 1u);
    // None of these candidates is added: they are an address search answer, an answer of kind
    // "Multicast", a device with init status 1, and a PQB2 device.
    struct Case {
        const char* what;
        int source;
        const char* kind;
        BYTE init;
        const char* type;
    } cases[] = {
        {"address search answer", 0, "", 2, "IPC"},
        {"multicast answer", 1, "Multicast", 2, "IPC"},
        {"not initialised", 1, "", 1, "IPC"},
        {"access control", 1, "", 2, "PQB2"},
    };
    int mac = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char macText[18];
        // Each case gets its own MAC counting up from 0x40, e.g. "aa:bb:cc:00:00:40", so none is
        // dropped as a duplicate; 17 characters plus the terminator fill the 18 bytes.
        snprintf(macText, sizeof macText, "aa:bb:cc:00:00:%02x", mac++);
        DEVICE_INFO_PTR x = MakeDevice({"192.168.1.60", macText, c.type, "M"}, 1);
        x->nSearchSource = c.source;
        strcpy(x->stuSearchInfo.szAnswerKind, c.kind);
        x->stuSearchInfo.byInitStatus = c.init;
        logic->Task_InsertDevice(x);
        EXPECT_EQ(logic->GetPwdResetList().size(), 1u);
    }
}

} // namespace
