// The home page offscreen, fed by the real device list logic searching an emulated fleet.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../search/search_test_util.h"
#include "SFConfigRegistry.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "home/DetialsDlgEventImp.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListUILogic.h"
#include "home_test_kit.h"

using namespace searchtest;
using hometest::AnswerNextModal;
using hometest::App;
using hometest::HomeScreens;

namespace {


// Stands in for the page's host. Each override returns a public field that a test sets directly,
// so a case can make the page believe an upgrade, a configuration, a device login or a cloud job
// is running. ShowLoginDevDlg only counts its calls, so a test can check that no login dialog was
// asked for.
class TestHost : public IHomeHost {
public:
    void* GetMainWnd() override { return window; }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() override { return logic; }
    bool IsUpgradeSorting() override { return upgradeSorting; }
    bool IsUpgrading() override { return upgrading; }
    bool IsConfiguring() override { return configuring; }
    bool IsDevConfigLoading() override { return loading; }
    bool IsCloudUpgrading() override { return cloudUpgrading; }
    bool IsCloudChecking() override { return cloudChecking; }
    bool IsCloudStopping() override { return cloudStopping; }
    void ShowLoginDevDlg() override { ++loginDialogs; }

    QWidget* window = nullptr;
    std::shared_ptr<CDeviceListUILogic> logic;
    // Every busy flag starts false. BusyRefusals raises one or two per case after ResetHost.
    bool upgradeSorting = false, upgrading = false, configuring = false, loading = false, cloudUpgrading = false,
         cloudChecking = false, cloudStopping = false;
    int loginDialogs = 0;
};

// Answers the page's filter queries from public fields, and ClearKeyword empties the keyword when
// the page asks it to.
class TestFilter : public IHomeFilter {
public:
    int GetIpVersionFilter() override { return ipVersion; }
    int GetDevTypeFilter() override { return families; }
    int GetInitStateFilter() override { return init; }
    std::string GetKeyword() override { return keyword; }
    void ClearKeyword() override { keyword.clear(); }
    // With these defaults a search shows all 12 fleet devices. The filter cases narrow families as
    // bit masks (1 IPC, 8 NVR, 16 others) and init (1 not-initialised only), and the sort test
    // switches ipVersion between 4 and 10.
    int ipVersion = 10, families = 31, init = 3;
    std::string keyword;
};


// Members are built in declaration order, so the App, both TestLoops and the 12-device fleet exist
// before SetUp creates the page.
class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The network layer must be up before the device list logic and the page are created on
        // top of it.
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        window.resize(1100, 700);
        host->window = &window;
        host->logic = CDeviceListUILogic::Create(screens);
        page = CSearchDevEventImp::CreateWithHost(host);
        page->SetFilter(filter);
        // The screens object gets a raw pointer to the page, which stays valid until TearDown
        // resets page.
        screens->page = page.get();
        page->GetView()->MoveWindow(0, 0, 1100, 700);
        window.show();
    }
    void TearDown() override
    {
        // The page is released before the logic and the logic before QXNet_Cleanup, the reverse of
        // SetUp, so nothing outlives the network layer it uses.
        page.reset();
        host->logic.reset();
        QXNet_Cleanup();
    }
    void Pump(const std::function<bool()>& done, int ms = 15000)
    {
        // Being void, Pump can use ASSERT_TRUE, which ends the test when done stays false past ms
        // (15 s by default).
        ASSERT_TRUE(WaitUntilPumped(done, ms));
    }
    static bool WaitUntilPumped(const std::function<bool()>& done, int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // done is checked before each 5 ms slice of Qt events, so a condition that already holds
        // returns at once without processing anything.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    void ResetHost()
    {
        // The logic is copied out first because assigning a fresh TestHost would drop it. Window
        // and logic are restored because the page keeps using them, while every busy flag and the
        // login count go back to their defaults.
        std::shared_ptr<CDeviceListUILogic> logic = host->logic;
        *host = TestHost{};
        host->window = &window;
        host->logic = logic;
    }
    int Rows() { return SFListRows(page->GetListCtrl()); }
    std::string Cell(int row, int col) { return SFListCell(page->GetListCtrl(), row, col); }
    std::vector<std::string> Column(int col) { return SFListColumn(page->GetListCtrl(), col); }
    // Searches the fleet's range and waits until the search has ended.
    void Search(int count)
    {
        // Searches count addresses starting at the fleet's first IP.
        page->SetSearchRange(SF_SEARCH_IPRANGE, count, fleet.Ip(0));
        page->RefreshSearch();
        // The wait has two phases. Waiting only for "not searching" could return before the search
        // had even started.
        Pump([&] { return host->logic->IsSearching(); });
        Pump([&] { return !host->logic->IsSearching(); });
    }
    void ClickHeader(int column) { SFListClickHeader(page->GetListCtrl(), column); }

    App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 1};
    // Twelve emulated devices of kinds IPC and NVR. The filter cases expect six of them to be
    // NVRs.
    emutest::Fleet fleet{12, {"IPC", "NVR"}};
    QWidget window;
    // ResetHost overwrites this same host object in place, so the page, which was handed the
    // pointer, sees every change.
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<TestFilter> filter = std::make_shared<TestFilter>();
    std::shared_ptr<HomeScreens> screens = std::make_shared<HomeScreens>();
    std::shared_ptr<CSearchDevEventImp> page;
};

// The bottom bar's right-hand buttons in both languages: every button's text fits inside
// the button (so the centred text stays off its icon), no two overlap, all lie inside the page.
TEST_F(HomePageTest, BottomButtonsFitTheirTextsInBothLanguages)
{
    // The keys are used exactly as written, leading spaces included, both to find each button by
    // its current text and to look up its text in each language.
    const wchar_t* keys[] = {L"    Import", L"    Export", L"    Manual Add", L"    Delect"};
    QWidget* view = dynamic_cast<QWidget*>(page->GetView());
    ASSERT_TRUE(view);
    std::vector<QAbstractButton*> buttons;
    for (const wchar_t* key : keys) {
        QAbstractButton* found = nullptr;
        // If several buttons match, the last one is kept. A missing button stops the test and
        // names its key.
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
            if (b->text() == QString::fromWCharArray(GetLangText(key)))
                found = b;
        ASSERT_TRUE(found) << QString::fromWCharArray(key).toStdString();
        buttons.push_back(found);
    }
    CLangTextTable english([] { return LangFilePath(SFGetAppPath(), 0); });
    CLangTextTable german([] { return LangFilePath(SFGetAppPath(), 1); });
    for (CLangTextTable* table : {&english, &german}) {
        for (size_t k = 0; k < buttons.size(); ++k)
            buttons[k]->setText(QString::fromWCharArray(table->Lookup(keys[k])));
        ASSERT_TRUE(table->IsLoaded());
        // The page is laid out again at 1000x700 so the buttons get positions for the new texts
        // before their geometry is measured.
        page->OnSize(0, 1000, 700);
        for (size_t k = 0; k < buttons.size(); ++k) {
            QAbstractButton* b = buttons[k];
            SCOPED_TRACE(b->text().toStdString());
            // The width is measured with the button's own font, so the rendered text fits inside
            // the button's width.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width());
            EXPECT_TRUE(view->rect().contains(b->geometry())) << b->x() << "," << b->width();
            // Each button is compared only with the ones before it, so every pair is checked
            // exactly once.
            for (size_t j = 0; j < k; ++j)
                EXPECT_FALSE(b->geometry().intersects(buttons[j]->geometry())) << buttons[j]->text().toStdString();
        }
    }
}

TEST_F(HomePageTest, SearchFillsTheTable)
{
    ASSERT_TRUE(fleet.started);
    Search(12);
    ASSERT_EQ(Rows(), 12);
    Json::Value d0 = fleet.emu.Device(0);
    int row = -1;
    // The row is found by IP because the table's order isn't fixed. The number column is 1-based,
    // so row r shows r+1.
    for (int r = 0; r < Rows(); ++r)
        if (Cell(r, CSearchDevEventImp::COL_IP) == fleet.Ip(0))
            row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(row, CSearchDevEventImp::COL_NO), std::to_string(row + 1));
    EXPECT_EQ(Cell(row, CSearchDevEventImp::COL_STATE), "Initialized");
    EXPECT_EQ(Cell(row, CSearchDevEventImp::COL_TYPE), "IPC");
    EXPECT_EQ(Cell(row, CSearchDevEventImp::COL_MODEL), d0["model"].asString());
    EXPECT_EQ(Cell(row, CSearchDevEventImp::COL_MAC), d0["mac"].asString());
    // The version column adds a "V" prefix to the device's version string.
    EXPECT_EQ(Cell(row, CSearchDevEventImp::COL_VERSION), "V" + d0["version"].asString());
    EXPECT_EQ(page->FindDeviceIndex(row) >= 0, true);
    // A row index outside the table maps to no device, which is -1.
    EXPECT_EQ(page->FindDeviceIndex(-1), -1);
}

TEST_F(HomePageTest, FilterByKindAndKeyword)
{
    ASSERT_TRUE(fleet.started);
    Search(12);
    ASSERT_EQ(Rows(), 12);
    // Each case sets the three filter fields and gives the row count expected after ApplyFilter.
    // Masks 1|8 keep all 12 devices. The keyword fleet.Ip(0) matches as text, so four addresses
    // contain it.
    struct Case {
        int families;
        int init;
        std::string keyword;
        int rows;
    } cases[] = {
        {8, 3, "", 6},                       // NVR only
        {1 | 8, 3, "", 12},
        {16, 3, "", 0},                      // others
        {31, 1, "", 0},                      // not initialised only
        {31, 3, fleet.Ip(0), 4},             // .1, .10, .11, .12
        {31, 3, "demo nvr", 6},                // keyword ignores case, matches the model
        {1, 3, fleet.emu.Device(3)["mac"].asString(), 0}, // an NVR's MAC with IPC only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.families) + " " + c.keyword);
        filter->families = c.families;
        filter->init = c.init;
        filter->keyword = c.keyword;
        // The table can update after events, so Pump waits up to 3 s for the count. qWait(20) then
        // lets late updates land, catching a table that passes through the right count and moves
        // on.
        ASSERT_EQ(page->ApplyFilter(), 1);
        Pump([&] { return Rows() == c.rows; }, 3000);
        QTest::qWait(20);
        EXPECT_EQ(Rows(), c.rows);
    }
}

TEST_F(HomePageTest, IpHeaderSortsNumericallyAndAlternates)
{
    ASSERT_TRUE(fleet.started);
    Search(12);
    ASSERT_EQ(Rows(), 12);
    std::vector<std::string> ascending;
    for (int i = 0; i < 12; ++i)
        ascending.push_back(fleet.Ip(i));
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    // With the IPv4 filter the IP column sorts by numeric address. The first click may sort either
    // way, so both orders are accepted, but the second click must reverse the first.
    filter->ipVersion = 4;
    ClickHeader(CSearchDevEventImp::COL_IP);
    std::vector<std::string> first = Column(CSearchDevEventImp::COL_IP);
    ClickHeader(CSearchDevEventImp::COL_IP);
    std::vector<std::string> second = Column(CSearchDevEventImp::COL_IP);
    EXPECT_TRUE((first == ascending && second == descending) || (first == descending && second == ascending))
        << first.front() << " .. " << first.back();
    EXPECT_NE(first, second);
    // Row numbers follow display rows after a sort, and sorting ticks no boxes.
    EXPECT_EQ(Cell(0, CSearchDevEventImp::COL_NO), "1");
    EXPECT_EQ(page->GetCheckedCount(), 0);
    // Without the IPv4 filter the order is the list's text order: .10 comes before .9.
    filter->ipVersion = 10;
    std::vector<std::string> text;
    // At most two clicks are needed to reach ascending text order. The loop stops once the first
    // string sorts before the last.
    for (int k = 0; k < 2; ++k) {
        ClickHeader(CSearchDevEventImp::COL_IP);
        text = Column(CSearchDevEventImp::COL_IP);
        if (text.front() < text.back())
            break;
    }
    std::vector<std::string> sortedText = ascending;
    // std::sort gives plain string order, e.g. ".10" before ".9", which is what the table must
    // match.
    std::sort(sortedText.begin(), sortedText.end());
    EXPECT_EQ(text, sortedText);
    // Every row names its device, whose row number the sort wrote.
    for (int r = 0; r < Rows(); ++r) {
        int index = page->FindDeviceIndex(r);
        ASSERT_GE(index, 0);
        // The sort writes each device's display row into nRowNum.
        EXPECT_EQ(host->logic->GetDeviceList()[size_t(index)]->nRowNum, r);
    }
}

TEST_F(HomePageTest, BusyRefusals)
{
    ASSERT_TRUE(fleet.started);
    // what names the case, set marks the host busy, act is the user action, and text is a fragment
    // the single message box must contain.
    struct Case {
        const char* what;
        std::function<void(TestHost&)> set;
        std::function<void(CSearchDevEventImp&)> act;
        const char* text;
    } cases[] = {
        {"upgrade sorting", [](TestHost& h) { h.upgradeSorting = h.upgrading = true; },
         [](CSearchDevEventImp& p) { p.RefreshSearch(); }, "Sorting,please wait..."},
        {"upgrading", [](TestHost& h) { h.upgrading = true; }, [](CSearchDevEventImp& p) { p.RefreshSearch(); },
         "Now upgrading,please wait..."},
        {"configuring", [](TestHost& h) { h.configuring = true; }, [](CSearchDevEventImp& p) { p.RefreshSearch(); },
         "Setting,please wait..."},
        {"device login", [](TestHost& h) { h.loading = true; }, [](CSearchDevEventImp& p) { p.RefreshSearch(); },
         "Now login,please wait..."},
        {"cloud upgrade", [](TestHost& h) { h.cloudUpgrading = true; }, [](CSearchDevEventImp& p) { p.RefreshSearch(); },
         "Now operating,please wait..."},
        {"cloud check", [](TestHost& h) { h.cloudChecking = true; }, [](CSearchDevEventImp& p) { p.RefreshSearch(); },
         "Now checking,please wait..."},
        {"cloud stopping", [](TestHost& h) { h.cloudStopping = true; }, [](CSearchDevEventImp& p) { p.RefreshSearch(); },
         "Upgrade stoping,please wait..."},
        {"delete while upgrading", [](TestHost& h) { h.upgrading = true; },
         [](CSearchDevEventImp& p) { p.OnBtnDelete(); }, "Upgrading,please wait..."},
        {"manual add while configuring", [](TestHost& h) { h.configuring = true; },
         [](CSearchDevEventImp& p) { p.OnBtnManualAdd(); }, "Setting,please wait..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a clean host, so flags from earlier cases don't pile up.
        ResetHost();
        c.set(*host);
        // The search number is read before the action. If it is unchanged afterwards, no search
        // was started.
        BYTE before = host->logic->GetSearchNo();
        std::vector<std::string> texts;
        // Answers the next modal box and records its texts, so act, which blocks on the box, can
        // return. Exactly one box is expected per refused action.
        AnswerNextModal(&texts);
        c.act(*page);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.text), std::string::npos) << texts[0];
        EXPECT_EQ(host->logic->GetSearchNo(), before) << "no search started";
        EXPECT_EQ(host->loginDialogs, 0);
    }
    // A running search refuses a second one and a manual add; a silent address keeps the
    // search's batch waiting.
    ResetHost();
    // Thirteen addresses, one more than the fleet has. The silent 13th keeps the search running
    // long enough for both refusals, and the search still ends with 12 rows.
    page->SetSearchRange(SF_SEARCH_IPRANGE, 13, fleet.Ip(0));
    page->RefreshSearch();
    Pump([&] { return host->logic->IsSearching(); });
    // Pointers to members let both refused actions run through the same checks.
    for (auto act : {&CSearchDevEventImp::RefreshSearch, &CSearchDevEventImp::OnBtnManualAdd}) {
        std::vector<std::string> texts;
        AnswerNextModal(&texts);
        BYTE before = host->logic->GetSearchNo();
        ((*page).*act)();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("Searching,please wait..."), std::string::npos) << texts[0];
        EXPECT_EQ(host->logic->GetSearchNo(), before);
    }
    EXPECT_EQ(host->loginDialogs, 0);
    Pump([&] { return !host->logic->IsSearching(); });
    EXPECT_EQ(Rows(), 12);
}

// Delete asks first: Cancel keeps every row, OK drops the ticked one.
TEST_F(HomePageTest, DeleteAsksFirst)
{
    ASSERT_TRUE(fleet.started);
    Search(12);
    ASSERT_EQ(Rows(), 12);
    page->GetListCtrl()->SetCheck(0, 1);
    // Escape comes first, so Cancel leaves all 12 rows and row 0 still ticked. Return then
    // confirms and removes that row, leaving 11.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        std::vector<std::string> texts;
        AnswerNextModal(&texts, key);
        page->OnBtnDelete();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "Attention|Are you sure to delete these devices?|");
        EXPECT_EQ(Rows(), key == Qt::Key_Escape ? 12 : 11);
    }
}

TEST_F(HomePageTest, DetailsDialogShowsTheDevice)
{
    auto dlg = page->GetDetailsDlg();
    ASSERT_TRUE(dlg);
    struct Case {
        const char* version;
        int buildDate;
        const wchar_t* wantVersion;
        const wchar_t* wantDate;
    } cases[] = {
        {"2.800.1", (2019 << 16) | (3 << 8) | 7, L"V2.800.1", L"2019-03-07"},
        {"", 0, L"", L""},
    };
    for (const Case& c : cases) {
        DEVICE_INFO_PTR d = MakeDevice({"10.1.2.3", "aa:bb:cc:dd:ee:01", "IPC", "Demo IPC Pebble"});
        strcpy(d->stuSearchInfo.szDevSoftVersion, c.version);
        d->stuSearchInfo.nPort = 37777;
        dlg->ShowDevice(&d->stuSearchInfo, c.buildDate);
        // Value index 0 is the type, 1 the model, 2 the port and 3 the MAC. Indices 7 and 8 hold
        // the version and the build date.
        EXPECT_EQ(dlg->GetValueText(0), L"IPC");
        EXPECT_EQ(dlg->GetValueText(1), L"Demo IPC Pebble");
        EXPECT_EQ(dlg->GetValueText(2), L"37777");
        EXPECT_EQ(dlg->GetValueText(3), L"aa:bb:cc:dd:ee:01");
        EXPECT_EQ(dlg->GetValueText(7), c.wantVersion);
        EXPECT_EQ(dlg->GetValueText(8), c.wantDate);
    }
    // Enter closes it like Esc.
    bool closed = false;
    // The timer fires after DoModalDlg has entered its loop, presses Return on the active modal
    // widget, and records whether there was one.
    QTimer::singleShot(50, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal)
            QTest::keyClick(modal, Qt::Key_Return);
        closed = modal != nullptr;
    });
    // Return yields result 2, the code the comment above equates with Esc.
    EXPECT_EQ(dlg->GetDialog()->DoModalDlg(), 2);
    EXPECT_TRUE(closed);
}

TEST(HomeSearchRange, SettingsRangeIsCheckedWhenLoaded)
{
    App app;
    struct Case {
        bool broadcast, byIp;
        const wchar_t *first, *last;
        int mode, count;
        const char* start;
    } cases[] = {
        {true, true, L"192.168.1.1", L"192.168.1.254", 3, 254, "192.168.1.1"},
        {false, true, L"10.0.0.1", L"10.0.3.232", 2, 1000, "10.0.0.1"},
        {true, true, L"10.0.0.1", L"10.0.3.233", 1, 0, ""},          // 1001 addresses
        {true, true, L"0.0.0.0", L"255.255.255.255", 1, 0, ""},      // millions of batch threads
        {false, true, L"10.0.0.9", L"10.0.0.1", 1, 0, ""},           // end before start: network cards
        {false, true, L"1.2.3", L"1.2.3.9", 1, 0, ""},
        {false, true, L"0.0.0.0", L"255.255.255.255", 1, 0, ""},
        {true, true, L"10.0.0.1", L"10.0.0.300", 1, 0, ""},
        {true, true, L"", L"", 1, 0, ""},
        {true, false, L"10.0.0.1", L"10.0.0.5", 1, 0, ""},
        {false, false, L"", L"", 0, 0, ""},
    };
    CConfigRegistry& cfg = CConfigRegistry::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.first).toStdString() + " - " + QString::fromWCharArray(c.last).toStdString());
        cfg.SearchBoadcast = c.broadcast;
        cfg.SearchByIp = c.byIp;
        cfg.SearchIpS = c.first;
        cfg.SearchIpE = c.last;
        // A new page per case keeps one case's loaded range from leaking into the next.
        CSearchDevEventImp page;
        page.LoadSearchRangeFromSettings();
        EXPECT_EQ(page.GetSearchMode(), c.mode);
        EXPECT_EQ(page.GetSearchCount(), c.count);
        EXPECT_EQ(page.GetSearchStart(), c.start);
    }
}

} // namespace
