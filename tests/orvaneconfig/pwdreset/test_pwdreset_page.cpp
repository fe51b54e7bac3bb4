// The password reset page offscreen: its rows and filter bar fed through the real device
// list logic (invented records, the device loop never runs), the IP header sort, and the
// whole security-code reset against the emulated devices. The QR dialog writes "SN.bmp"
// beside the program, so this suite runs alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../search/card_namespace.h"
#include "../../emulator/emu_fixture.h"
#include "../search/search_test_util.h"
#include "PwdResetEventImp.h"
#include "PwdResetUILogic.h"
#include "RstInfoXml.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/DevTypeHelper.h"
#include "controls/SFControlKit.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTRadioBox.h"
#include "pwdreset_ui_kit.h"
#include "rst_support.h"
#include "search/DeviceListUILogic.h"

using namespace LumivoBase;
using pwdui::BoxAnswerer;
using pwdui::PumpUntil;
using pwdui::Saw;
using searchtest::TestLoop;

namespace {

// PwdHost is the host the page is created with. It records the text and kind of every notice and
// every operation result the page reports, and it answers each notice with agree. Tests count
// these records to see how many notices a path raised and in what order.
class PwdHost : public IPwdResetHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    // Hands the page the same list logic that MakePage built over PwdScreens, so the page and the
    // test work on one device list.
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return logic; }
    // Each notice is logged before it is answered. A test can therefore still see a notice it
    // declined by setting agree to 0. The kinds seen in these tests are 0 for the reset notice and
    // 2 for the request-file notice.
    int CheckNotice(const wchar_t* text, int kind) override
    {
        notices.push_back({QString::fromWCharArray(text).toStdString(), kind});
        return agree;
    }
    // The wide operation and result texts are converted to UTF-8 std::string through QString, so
    // the assertions compare them against plain literals such as "PwdReset Success".
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override
    {
        results.push_back({ip, QString::fromStdWString(operation).toStdString(),
                           QString::fromStdWString(result).toStdString()});
    }

    // Set in MakePage before the page is created, because the page asks the host for the logic.
    // TearDown releases it after the page.
    std::shared_ptr<CDeviceListUILogic> logic;
    // Returned by every CheckNotice. The default of 1 accepts notices;
    // BatchResetNeedsATickedDeviceAndTheNotice sets it to 0 to decline one.
    int agree = 1;
    // Text and kind of each notice in arrival order. Tests compare its size before and after an
    // action to prove that no notice was raised.
    std::vector<std::pair<std::string, int>> notices;
    struct Result {
        std::string ip, operation, result;
    };
    std::vector<Result> results;
};

// PwdScreens is the screen interface the device list logic calls. Each Pwd_ call goes straight to
// the page, so filtering, inserting and IP-conflict colouring by the real list logic end up in the
// page's rows. Its page pointer stays null until MakePage sets it, so the logic must not call into
// it before then.
class PwdScreens : public IDeviceListScreens {
public:
    void Pwd_ResetDeviceList() override { page->ResetDeviceList(); }
    void Pwd_ClearDeviceList() override
    {
        // Every clear counts as one refill. WaitRefill treats a rise in this count as proof that
        // an accepted filter change rebuilt the list. An unchanged count after a short wait shows
        // that a change was refused.
        ++refills;
        page->ClearDeviceList();
    }
    bool Pwd_IsMatchFilter(const DEVICE_SEARCH_INFO* r) override { return page->IsMatchFilter(r); }
    int Pwd_AddDeviceInfo(const DEVICE_INFO* d) override { return page->AddDeviceInfo(d); }
    void Pwd_InsertDevice(const DEVICE_SEARCH_INFO* r, bool hl, int ticked) override
    {
        // The logic passes the tick state as an int; any non-zero value becomes a ticked row on
        // the page.
        page->InsertDevice(r, hl, ticked != 0);
    }
    void Pwd_SetRowColorByMacIp(const std::string& mac, const std::string& ip) override
    {
        page->SetRowColorByMacIp(mac, ip);
    }
    // The pointer does not own the page; the fixture's shared_ptr does, and TearDown resets that
    // first.
    CPwdResetEventImp* page = nullptr;
    int refills = 0;
};

// An invented device record as a network-card search reports it.
struct Invented {
    // These bytes are copied unchanged into byPwdResetWay, byPwdResetAbility and byInitStatus.
    // Which icons and check boxes each combination yields is what RowsShowTheWaysOfEachDevice pins
    // down.
    uint8_t ways, ability, init;
    const char* type;
    // Only a pointer is held. The tests that build addresses at run time keep them in static
    // arrays so that they outlive the Invented values and the Feed call.
    const char* ip;
    // IP version of the record, 4 unless given. The single IPv6 record in
    // RowsShowTheWaysOfEachDevice passes 6.
    int version = 4;
};

// Builds a found device through pwdui::FoundDevice, then overwrites the fields the page shows,
// deriving them from n. For n = 10 the MAC is 02:5a:00:00:00:0a, the detail type DEMO-IPC-10 and
// the version 2.10.0. The MAC is lower case, and %02x is only a minimum width, so n above 255
// prints more digits. MoreThan256DevicesAreRefusedBeforeTheWizard writes its own MACs for that
// reason.
DEVICE_INFO_PTR MakeDevice(const Invented& v, int n, uint8_t searchNo)
{
    DEVICE_INFO_PTR d = pwdui::FoundDevice(n, v.version, v.ip, v.type, searchNo);
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    // snprintf truncates to the field size and always terminates, so a long type or large n cannot
    // overrun the record.
    std::snprintf(r.szMac, sizeof r.szMac, "02:5a:00:00:00:%02x", n);
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-%s-%d", v.type, n);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "2.%d.0", n);
    std::snprintf(r.szVendor, sizeof r.szVendor, "Vantor");
    r.byManuFactory = 1;
    r.byInitStatus = v.init;
    r.byPwdResetWay = v.ways;
    r.byPwdResetAbility = v.ability;
    return d;
}

// Builds one page over the real list logic and offers helpers that read rows and click widgets as
// a user would. Member order matters: app is declared first, so the application object exists
// before any widget and outlives them all.
class PwdPageBase : public ::testing::Test {
protected:
    // The order of steps is required. The logic is created over screens first, then the page over
    // the host that hands out that logic, and only then is screens->page set so the logic's calls
    // reach the page. The view is moved to 1000 by 620 and shown so that cell widgets have
    // geometry that mouse clicks can hit.
    void MakePage()
    {
        host->logic = CDeviceListUILogic::Create(screens);
        page = CPwdResetEventImp::Create(host);
        screens->page = page.get();
        view = dynamic_cast<QWidget*>(page->GetView());
        // ASSERT_NE inside a helper leaves only MakePage. The failure is still recorded, but SetUp
        // carries on.
        ASSERT_NE(view, nullptr);
        page->GetView()->MoveWindow(0, 0, 1000, 620);
        page->GetView()->ShowWindow(1);
        answers.Leave(dynamic_cast<QWidget*>(page->GetQRDlg()->GetDialog()));
    }
    // The page is released before the logic, the reverse of creation, and both go before
    // QXNet_Cleanup in the derived fixtures.
    void TearDown() override
    {
        page.reset();
        host->logic.reset();
    }
    QTableWidget* Table() { return dynamic_cast<QTableWidget*>(page->GetListCtrl()); }
    int Rows() { return SFListRows(page->GetListCtrl()); }
    std::string Cell(int row, int col) { return SFListCell(page->GetListCtrl(), row, col); }
    std::vector<std::string> Column(int col) { return SFListColumn(page->GetListCtrl(), col); }
    // Scans rows for the first whose IP cell equals ip and returns -1 when none does. With
    // duplicate addresses only the first row is found.
    int RowOf(const std::string& ip)
    {
        for (int r = 0; r < Rows(); ++r)
            if (Cell(r, CPwdResetEventImp::COL_IP) == ip)
                return r;
        return -1;
    }
    // The buttons in a cell, as the user sees them.
    CSFQTButton* CellButton(int row, int col, unsigned id)
    {
        // Yields nullptr when the cell has no button with that id. The tests compare against
        // nullptr to check that an icon is absent.
        return SFListCellButton(page->GetListCtrl(), row, col, id);
    }
    CSFQTRadioBox* RowCheck(int row) { return SFListRowCheck(page->GetListCtrl(), row); }
    // The button shows one of the pictures of a set (the state decides which).
    static bool ShowsOneOf(const QPixmap& shown, std::initializer_list<const wchar_t*> skins)
    {
        // Equal cache keys hold only for pixmaps that share their data. The check therefore passes
        // when the button holds the very pixmap the skin loader hands out for one of the names.
        // Names that fail to load are skipped, so an empty set or all-missing skins give false.
        for (const wchar_t* name : skins) {
            const QPixmap picture = SFLoadSkinPixmap(name);
            if (!picture.isNull() && picture.cacheKey() == shown.cacheKey())
                return true;
        }
        return false;
    }
    // Numbers the devices from 1 in feed order, so the MAC's last byte and the detail type tell a
    // row's feed position. Every record is stamped with the logic's current search number before
    // it goes through Task_InsertDevice.
    void Feed(const std::vector<Invented>& devices)
    {
        int n = 1;
        for (const Invented& v : devices)
            host->logic->Task_InsertDevice(MakeDevice(v, n++, host->logic->GetSearchNo()));
    }
    void ClickBox(unsigned id)
    {
        auto* box = dynamic_cast<QWidget*>(page->GetFilterBar()->GetBox(id));
        ASSERT_NE(box, nullptr);
        // Clicks 8 pixels in from the left edge at mid height rather than in the centre of the box
        // widget.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }
    // Waits for the refill the last accepted change asked for.
    void WaitRefill(int before) { ASSERT_TRUE(PumpUntil([&] { return screens->refills > before; }, 5000)); }
    void ClickHeader(int column) { SFListClickHeader(page->GetListCtrl(), column); }
    void ClickButton(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() / 2));
    }
    // A login as "admin" with password, logged out again.
    static bool LoginWorks(const std::string& ip, const char* password) { return pwdui::LoginWorks(ip, password); }

    // Declared first so it is constructed before, and destroyed after, every member that creates
    // widgets.
    pwdui::App app;
    std::shared_ptr<PwdHost> host = std::make_shared<PwdHost>();
    std::shared_ptr<PwdScreens> screens = std::make_shared<PwdScreens>();
    std::shared_ptr<CPwdResetEventImp> page;
    QWidget* view = nullptr;
    // Collects the texts of message boxes the page raises. Take hands them over and empties the
    // list, so each check sees only the boxes since the previous Take.
    BoxAnswerer answers;
};

// Invented devices; the device loop holds its tasks and never runs them.
class PwdPageTest : public PwdPageBase {
protected:
    // Every test of this fixture starts from a shown, empty page.
    void SetUp() override { MakePage(); }
    TestLoop ui{ML_MAIN, 0};
    // Tasks posted to the device loop wait here and never run. Batches therefore stay running and
    // searches stay open, and no request reaches a network.
    TestLoop sdk{ML_SDK, 2};
};

TEST_F(PwdPageTest, RowsShowTheWaysOfEachDevice)
{
    // Each case pairs the fed record with what its row must show: the QR picture or none, an XML
    // icon, an enabled check box and an enabled Reset button. For example, ways 0x11 shows QR.png,
    // a disabled check box and an enabled Reset, while ways 0x00 disables everything.
    const struct {
        Invented device;
        const wchar_t* qrIcon; // null: none
        bool xmlIcon, checkEnabled, rowEnabled;
    } cases[] = {
        {{0x11, 1, 0x82, "IPC", "127.200.0.1"}, L"QR.png", false, false, true},
        {{0x03, 1, 0x82, "IPC", "127.200.0.2"}, L"QR_old.png", false, false, true},
        {{0x04, 1, 0x82, "IPC", "127.200.0.3"}, nullptr, true, true, true},
        {{0x15, 1, 0x82, "IPC", "127.200.0.4"}, L"QR.png", true, true, true},
        {{0x00, 1, 0x82, "IPC", "127.200.0.5"}, nullptr, false, false, false},  // no way at all
        {{0x11, 1, 0x02, "IPC", "127.200.0.6"}, nullptr, false, false, false},  // reset not supported
        {{0x00, 0, 0x82, "IPC", "127.200.0.7"}, nullptr, true, true, true},     // without ability: the file way
        {{0x03, 0, 0x82, "NVR", "127.200.0.8"}, nullptr, false, false, false},  // recorders need the ability
        {{0x03, 1, 0x82, "NVR", "127.200.0.9"}, L"QR_old.png", false, false, true},
    };
    std::vector<Invented> devices;
    for (const auto& c : cases)
        devices.push_back(c.device);
    // An IPv6 record fed alongside the others. The row count below equals the case count, so this
    // record must not be listed while the IPv4 filter is active.
    devices.push_back({0x15, 1, 0x82, "IPC", "fd00::7f:1:2/64", 6}); // never listed here
    Feed(devices);
    ASSERT_EQ(Rows(), int(std::size(cases)));
    // The page's device vector has one entry per row, with index i describing row i. Several later
    // tests rely on this when they index GetDevices by row.
    ASSERT_EQ(page->GetDevices().size(), std::size(cases)) << "the device vector runs parallel to the rows";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.ip);
        const int row = RowOf(c.device.ip);
        ASSERT_GE(row, 0);
        // Checks the parallel vector entry by entry, not just its size.
        EXPECT_EQ(page->GetDevices()[size_t(row)].stuSearchInfo.szIP, std::string(c.device.ip));
        CSFQTButton* qr = CellButton(row, CPwdResetEventImp::COL_SUPPORT, CPwdResetEventImp::ID_ROW_QR);
        EXPECT_EQ(qr != nullptr, c.qrIcon != nullptr);
        if (qr && c.qrIcon) {
            EXPECT_TRUE(ShowsOneOf(qr->CurrentPicture(), {c.qrIcon}));
            EXPECT_EQ(qr->toolTip().toStdString(), "QR");
        }
        EXPECT_EQ(CellButton(row, CPwdResetEventImp::COL_SUPPORT, CPwdResetEventImp::ID_ROW_XML) != nullptr,
                  c.xmlIcon);
        CSFQTButton* reset = CellButton(row, CPwdResetEventImp::COL_OPERATE, CPwdResetEventImp::ID_ROW_RESET);
        ASSERT_NE(reset, nullptr) << "every row has its Reset button";
        EXPECT_EQ(reset->text().toStdString(), "Reset");
        EXPECT_EQ(reset->toolTip().toStdString(), "Password Reset");
        EXPECT_EQ(reset->isEnabled(), c.rowEnabled);
        CSFQTButton* result = CellButton(row, CPwdResetEventImp::COL_IP, CPwdResetEventImp::ID_ROW_RESULT);
        ASSERT_NE(result, nullptr);
        // Every row carries a hidden result icon from the start; SetRowResult is what makes it
        // visible.
        EXPECT_FALSE(result->isVisibleTo(Table()));
        CSFQTRadioBox* check = RowCheck(row);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->isEnabled(), c.checkEnabled);
    }
    // Row 0 holds the first fed record (n = 1), so its detail type and version come from
    // MakeDevice as DEMO-IPC-1 and 2.1.0.
    EXPECT_EQ(Cell(0, CPwdResetEventImp::COL_NO), "1");
    EXPECT_EQ(Cell(0, CPwdResetEventImp::COL_MODEL), "IPC");
    EXPECT_EQ(Cell(0, CPwdResetEventImp::COL_TYPE), "DEMO-IPC-1");
    EXPECT_EQ(Cell(0, CPwdResetEventImp::COL_VERSION), "2.1.0");
}

// The bar starts with all three kinds ticked, which GetResetWayFilter reports as 7. The IPv4
// filter is set, and both IP-version boxes are hidden.
TEST_F(PwdPageTest, StartStateOfTheFilterBar)
{
    auto bar = page->GetFilterBar();
    EXPECT_EQ(bar->GetResetWayFilter(), 7);
    EXPECT_EQ(bar->GetIPVersionFilter(), 4);
    EXPECT_EQ(bar->GetBox(CPwdResetFilterEventImp::ID_ALL)->GetCheck(), 1);
    EXPECT_FALSE(dynamic_cast<QWidget*>(bar->GetBox(CPwdResetFilterEventImp::ID_IPV4))->isVisible());
    EXPECT_FALSE(dynamic_cast<QWidget*>(bar->GetBox(CPwdResetFilterEventImp::ID_IPV6))->isVisible());
}

TEST_F(PwdPageTest, FilterBoxesAndKeywordRefillTheList)
{
    // Seven records with mixed ways. The record at .5 (ways 0x15) belongs to both the QR and the
    // XML kind, and the recorder at .6 without ability falls under the other kind.
    Feed({{0x11, 1, 0x82, "IPC", "127.200.0.1"},
          {0x03, 1, 0x82, "IPC", "127.200.0.2"},
          {0x04, 1, 0x82, "IPC", "127.200.0.3"},
          {0x00, 1, 0x82, "IPC", "127.200.0.4"},
          {0x15, 1, 0x82, "IPC", "127.200.0.5"},
          {0x03, 0, 0x82, "NVR", "127.200.0.6"},
          {0x04, 1, 0x82, "IPC", "127.200.0.16"}});
    ASSERT_EQ(Rows(), 7);
    auto bar = page->GetFilterBar();
    QLineEdit* keyword = dynamic_cast<QLineEdit*>(bar->GetKeywordEdit());
    ASSERT_NE(keyword, nullptr);
    using F = CPwdResetFilterEventImp;
    const struct {
        bool qr, xml, other;
        const char* typed;
        std::vector<std::string> ips;
    } cases[] = {
        {true, false, false, "", {"127.200.0.1", "127.200.0.2", "127.200.0.5"}},
        {false, true, false, "", {"127.200.0.3", "127.200.0.5", "127.200.0.16"}},
        {false, false, true, "", {"127.200.0.4", "127.200.0.6"}},
        {true, true, true, "", {"127.200.0.1", "127.200.0.2", "127.200.0.3", "127.200.0.4", "127.200.0.5",
                                "127.200.0.6", "127.200.0.16"}},
        {true, true, true, "127.200.0.1", {"127.200.0.1", "127.200.0.16"}},
        {true, true, true, "02:5A:00:00:00:03", {"127.200.0.3"}}, // MAC in either case
        {true, true, true, "nvr", {"127.200.0.6"}},               // the type, typed in lower case
        {false, true, false, "2.5", {"127.200.0.5"}},             // the version
    };
    // Only boxes that differ from the wanted state are clicked, and each accepted click is awaited
    // before the next. Clicking a box that is already right would untick it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.qr) + std::to_string(c.xml) +
                     std::to_string(c.other));
        const bool want[3] = {c.qr, c.xml, c.other};
        const unsigned ids[3] = {F::ID_QR, F::ID_XML, F::ID_OTHER};
        for (int i = 0; i < 3; ++i)
            if (bar->GetBox(ids[i])->GetCheck() != int(want[i])) {
                const int before = screens->refills;
                ClickBox(ids[i]);
                WaitRefill(before);
            }
        // The previous case's keyword is cleared first. Return is always pressed, even with an
        // empty keyword, so each case ends with a refill to wait for.
        keyword->clear();
        QTest::keyClicks(keyword, c.typed);
        const int before = screens->refills;
        QTest::keyClick(keyword, Qt::Key_Return);
        WaitRefill(before);
        // Both lists are sorted before comparing, so only which rows remain matters, not their
        // order.
        std::vector<std::string> shown = Column(CPwdResetEventImp::COL_IP);
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> expected = c.ips;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
        // The device vector shrinks and grows with the filtered rows.
        EXPECT_EQ(page->GetDevices().size(), shown.size());
        // All is ticked exactly when all three kinds are ticked.
        EXPECT_EQ(bar->GetBox(F::ID_ALL)->GetCheck(), int(c.qr && c.xml && c.other));
    }

    // "All" takes the three kinds along, both ways.
    keyword->clear();
    // The last case left only the XML kind ticked, so All must be off here.
    ASSERT_EQ(bar->GetBox(F::ID_ALL)->GetCheck(), 0);
    int before = screens->refills;
    // All is applied in both directions. Ticking it brings back all three kinds (filter 7) and
    // every row; unticking it clears all three (filter 0) and empties the list.
    ClickBox(F::ID_ALL);
    WaitRefill(before);
    EXPECT_EQ(bar->GetResetWayFilter(), 7);
    EXPECT_EQ(Rows(), 7);
    before = screens->refills;
    ClickBox(F::ID_ALL);
    WaitRefill(before);
    EXPECT_EQ(bar->GetResetWayFilter(), 0);
    EXPECT_EQ(Rows(), 0);
    // None of these filter changes raised a message box.
    EXPECT_TRUE(answers.texts.empty());
}

TEST_F(PwdPageTest, ChangesAreUndoneWhileBusyOrSearching)
{
    Feed({{0x04, 1, 0x82, "IPC", "127.200.0.1"}, {0x11, 1, 0x82, "IPC", "127.200.0.2"}});
    auto bar = page->GetFilterBar();
    using F = CPwdResetFilterEventImp;
    QLineEdit* keyword = dynamic_cast<QLineEdit*>(bar->GetKeywordEdit());

    // A batch runs: its device tasks wait on the device loop.
    auto engine = page->GetUILogic();
    // One device goes into the engine and the batch starts. Its tasks wait on the held device
    // loop, so the page stays busy for the rest of the test.
    ASSERT_TRUE(engine->AddDevice(0, 37777, "127.200.0.1", "admin", "x", "02:5a:00:00:00:01", "", 4, 1, "DEMOSN0001"));
    ASSERT_TRUE(engine->StartPwdReset());
    ASSERT_TRUE(page->IsBusy());
    // Each box click, All included, is refused while busy. The box keeps its state, the filter
    // stays 7, a message is shown, and after a 20 ms wait no refill has happened.
    for (unsigned id : {F::ID_QR, F::ID_XML, F::ID_OTHER, F::ID_ALL}) {
        SCOPED_TRACE(id);
        const int refills = screens->refills;
        ClickBox(id);
        EXPECT_EQ(bar->GetBox(id)->GetCheck(), 1) << "left as it was";
        EXPECT_EQ(bar->GetResetWayFilter(), 7);
        EXPECT_TRUE(Saw(answers.Take(), "Now upgrading,please wait..."));
        QTest::qWait(20);
        EXPECT_EQ(screens->refills, refills);
    }
    QTest::keyClicks(keyword, "127");
    QTest::keyClick(keyword, Qt::Key_Return);
    // A refused keyword change also empties the edit, so the typed text does not linger as if it
    // were applied.
    EXPECT_TRUE(Saw(answers.Take(), "Now upgrading,please wait..."));
    EXPECT_TRUE(keyword->text().isEmpty());
    // Resets are refused too while the batch runs.
    const int notices = int(host->notices.size());
    // A row's Reset is refused before any notice, so the host's notice count stays where it was.
    ClickButton(CellButton(RowOf("127.200.0.2"), CPwdResetEventImp::COL_OPERATE, CPwdResetEventImp::ID_ROW_RESET));
    EXPECT_TRUE(Saw(answers.Take(), "Now upgrading,please wait..."));
    EXPECT_EQ(int(host->notices.size()), notices);
    // Both buttons are pressed through member-function pointers. Each must raise exactly one box,
    // the busy message, and no notice.
    for (const auto& press : {&CPwdResetEventImp::OnBtnBatchReset, &CPwdResetEventImp::OnBtnImportResult}) {
        ((*page).*press)();
        const std::vector<std::string> seen = answers.Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(Saw(seen, "Now upgrading,please wait..."));
    }
    EXPECT_EQ(int(host->notices.size()), notices);
    // The refused presses did not replace or add to the running batch's single device.
    ASSERT_EQ(engine->GetDevices().size(), 1u) << "the running batch keeps its devices";
}

TEST_F(PwdPageTest, ChangesAreUndoneWhileASearchRuns)
{
    Feed({{0x04, 1, 0x82, "IPC", "127.200.0.1"}});
    auto bar = page->GetFilterBar();
    using F = CPwdResetFilterEventImp;
    // A search has started; its device task never runs, so it stays open.
    host->logic->Task_PreStartSearch_Ret(SF_SEARCH_NIC, 0, "", {});
    // The search counts as running because its device task never runs. The argument 6 is passed as
    // it stands.
    ASSERT_FALSE(host->logic->IsSearchIdle(6));
    ClickBox(F::ID_XML);
    // A refused click leaves the XML box ticked, and All with it.
    EXPECT_EQ(bar->GetBox(F::ID_XML)->GetCheck(), 1);
    EXPECT_EQ(bar->GetBox(F::ID_ALL)->GetCheck(), 1);
    EXPECT_TRUE(Saw(answers.Take(), "Searching,please wait..."));
    // All is refused too, so the filter stays at every kind (7).
    ClickBox(F::ID_ALL);
    EXPECT_EQ(bar->GetResetWayFilter(), 7);
    EXPECT_TRUE(Saw(answers.Take(), "Searching,please wait..."));
    QLineEdit* keyword = dynamic_cast<QLineEdit*>(bar->GetKeywordEdit());
    QTest::keyClicks(keyword, "ipc");
    QTest::keyClick(keyword, Qt::Key_Return);
    EXPECT_TRUE(Saw(answers.Take(), "Searching,please wait..."));
    // As in the busy case, a refused keyword is cleared.
    EXPECT_TRUE(keyword->text().isEmpty());
}

TEST_F(PwdPageTest, SameIpMarksEveryOlderDeviceAlsoAfterASort)
{
    // Straight to the page, unmarked: the list logic marks a newcomer of a known IP itself.
    int n = 1;
    // Feeds straight to the page with bIPConflict forced off, bypassing the list logic. Any
    // marking seen afterwards is therefore done by the page when it adds a device. The ASSERT
    // inside the lambda leaves only the lambda.
    auto add = [&](const char* ip) {
        DEVICE_INFO_PTR d = MakeDevice({0x04, 1, 0x82, "IPC", ip}, n++, 1);
        d->bIPConflict = false;
        ASSERT_EQ(page->AddDeviceInfo(d.get()), 1);
        page->InsertDevice(&d->stuSearchInfo, false, false);
    };
    for (const char* ip : {"127.200.0.1", "127.200.0.9", "127.200.0.1"})
        add(ip);
    // The stored devices take the rows' new order; two sorts leave the direction the next
    // sort in this process takes as it was.
    ClickHeader(CPwdResetEventImp::COL_IP);
    // Added between the two sorts, so the page must find the older .9 device after its row moved.
    add("127.200.0.9");
    ClickHeader(CPwdResetEventImp::COL_IP);
    ASSERT_EQ(Rows(), 4);
    for (const char* ip : {"127.200.0.1", "127.200.0.5"})
        add(ip);
    // Traced with MACs in feed order: .1 (01), .9 (02), .1 (03), then .9 (04), .1 (05) and .5
    // (06). Each newcomer stays unmarked, and every older device of its address is marked. Adding
    // 03 marks 01, adding 04 marks 02, and adding 05 marks 01 and 03. That leaves 01 to 03 marked
    // and 04 to 06 not.
    std::map<std::string, bool> marked; // by MAC
    for (const DEVICE_INFO& d : page->GetDevices())
        marked[d.stuSearchInfo.szMac] = d.bIPConflict;
    const std::map<std::string, bool> expected = {
        {"02:5a:00:00:00:01", true},  {"02:5a:00:00:00:02", true},  {"02:5a:00:00:00:03", true},
        {"02:5a:00:00:00:04", false}, {"02:5a:00:00:00:05", false}, {"02:5a:00:00:00:06", false},
    };
    EXPECT_EQ(marked, expected);
}

TEST_F(PwdPageTest, IpHeaderSortsNumericallyAndResultsFindTheirDevice)
{
    // The addresses live in a static array because Invented keeps only a pointer to them.
    std::vector<Invented> devices;
    std::vector<std::string> ips;
    static char names[12][32];
    for (int i = 0; i < 12; ++i) {
        std::snprintf(names[i], sizeof names[i], "127.200.0.%d", i + 1);
        devices.push_back({0x04, 1, 0x82, "IPC", names[i]});
        ips.push_back(names[i]);
    }
    Feed(devices);
    ASSERT_EQ(Rows(), 12);
    CSFQTRadioBox* box = RowCheck(2);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    // Ticking one box updates both the checked count and the count label immediately.
    EXPECT_EQ(page->GetCheckedCount(), 1);
    EXPECT_EQ(page->GetCountText(), L"1") << "the count follows every click";

    // The first click on the IP header sorts descending and clears every tick.
    ClickHeader(CPwdResetEventImp::COL_IP);
    EXPECT_EQ(Column(CPwdResetEventImp::COL_IP), std::vector<std::string>(ips.rbegin(), ips.rend()));
    EXPECT_EQ(page->GetCheckedCount(), 0) << "checks are cleared";
    EXPECT_EQ(page->GetCountText(), L"0");
    ClickHeader(CPwdResetEventImp::COL_IP);
    // The order is numeric. A text sort would place .10 to .12 before .2, while here .10 follows
    // .9.
    EXPECT_EQ(Column(CPwdResetEventImp::COL_IP), ips) << "then ascending, .10 after .9";
    // After a sort, the stored devices are reordered to match the rows.
    for (int r = 0; r < Rows(); ++r)
        EXPECT_EQ(page->GetDevices()[size_t(r)].stuSearchInfo.szIP, Cell(r, CPwdResetEventImp::COL_IP));

    // A result for the row its device had before the clicks marks the device's row now.
    const int before = 9;
    // With twelve addresses sorted descending, .12 is row 0, .11 row 1 and .10 row 2.
    ClickHeader(CPwdResetEventImp::COL_IP); // descending again: 127.200.0.10 sits in row 2
    const int now = RowOf("127.200.0.10");
    ASSERT_EQ(now, 2);
    // The result names row 9, where the device sat before the re-sort and where .3 sits now. The
    // mark lands on .10's current row, so the page finds the device by address and MAC rather than
    // by row index. The MAC is passed in upper case while the stored one is lower case.
    page->SetRowResult(before, "127.200.0.10", "02:5A:00:00:00:0A", 0);
    EXPECT_TRUE(page->IsResultShown(now));
    EXPECT_FALSE(page->IsResultShown(before));
    CSFQTButton* icon = CellButton(now, CPwdResetEventImp::COL_IP, CPwdResetEventImp::ID_ROW_RESULT);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisibleTo(Table()));
    EXPECT_TRUE(ShowsOneOf(icon->CurrentPicture(), {L"ok.png", L"ok_hover.png", L"ok_press.png"}));
    // A device that is no longer listed marks nothing.
    page->SetRowResult(3, "127.200.0.99", "02:5a:00:00:00:63", 4);
    // A result for an unlisted address, even one naming existing row 3, marks nothing, so only the
    // earlier mark remains.
    for (int r = 0; r < Rows(); ++r)
        EXPECT_EQ(page->IsResultShown(r), r == now);
    // The icon tells its result.
    ClickButton(icon);
    // Clicking the icon reports that row's address with the operation and result texts; result
    // code 0 gives "PwdReset Success".
    ASSERT_EQ(host->results.size(), 1u);
    EXPECT_EQ(host->results[0].ip, "127.200.0.10");
    EXPECT_EQ(host->results[0].operation, "Password Reset");
    EXPECT_EQ(host->results[0].result, "PwdReset Success");

    // "Reset" on a row puts that row's device alone into the engine (the file way here).
    const int row = RowOf("127.200.0.7");
    answers.QueueKey(Qt::Key_Escape); // the wizard opens at its export step; leave it
    ClickButton(CellButton(row, CPwdResetEventImp::COL_OPERATE, CPwdResetEventImp::ID_ROW_RESET));
    // A single-row reset raises the reset notice (kind 0) and then the request-file notice (kind
    // 2). It places only that row's device in the engine, along with its current row, and opens
    // the wizard at start type 1 and step 1.
    ASSERT_EQ(host->notices.size(), 2u) << "the reset notice, then the request-file notice";
    EXPECT_EQ(host->notices[0].second, 0);
    EXPECT_EQ(host->notices[1].second, 2);
    ASSERT_EQ(page->GetUILogic()->GetDevices().size(), 1u);
    EXPECT_EQ(page->GetUILogic()->GetDevices()[0]->IP, "127.200.0.7");
    EXPECT_EQ(page->GetUILogic()->GetDevices()[0]->row, row);
    EXPECT_TRUE(Saw(answers.Take(), "Please export the password reset request file first"));
    EXPECT_EQ(page->GetXmlDlg()->GetStartType(), 1);
    EXPECT_EQ(page->GetXmlDlg()->GetStep(), 1);
}

TEST_F(PwdPageTest, IpHeaderSortKeepsTheDevicesOfOneAddressInTheirOrder)
{
    // Eight devices on each of five addresses, fed round the addresses: after a sort either
    // way the devices of one address keep the order they were listed in (MACs rise).
    std::vector<Invented> devices;
    // The five addresses come from (i * 7) % 12 + 1: .1, .8, .3, .10 and .5. Device i gets address
    // i % 5, so the same address recurs every fifth feed while MACs rise with feed order.
    static char names[5][32];
    for (int i = 0; i < 5; ++i)
        std::snprintf(names[i], sizeof names[i], "127.200.0.%d", (i * 7) % 12 + 1);
    for (int i = 0; i < 40; ++i)
        devices.push_back({0x04, 1, 0x82, "IPC", names[i % 5]});
    Feed(devices);
    ASSERT_EQ(Rows(), 40);
    // Two clicks give one descending and one ascending order. The direction is read from the first
    // and last rows rather than assumed.
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        ClickHeader(CPwdResetEventImp::COL_IP);
        const std::vector<std::string> ips = Column(CPwdResetEventImp::COL_IP);
        const std::vector<std::string> macs = Column(CPwdResetEventImp::COL_MAC);
        ASSERT_EQ(ips.size(), 40u);
        auto last = [](const std::string& ip) { return std::stoi(ip.substr(ip.rfind('.') + 1)); };
        const bool up = last(ips.front()) < last(ips.back());
        std::map<std::string, std::string> lastMacOf;
        for (size_t r = 0; r < ips.size(); ++r) {
            if (r > 0) {
                EXPECT_TRUE(up ? last(ips[r - 1]) <= last(ips[r]) : last(ips[r - 1]) >= last(ips[r])) << r;
            }
            // An empty string sorts before any MAC, so the first device of an address always
            // passes. Later ones must have a larger MAC, meaning feed order is kept within one
            // address. The fixed lower-case two-digit MAC format makes text order equal numeric
            // order for n up to 40.
            std::string& before = lastMacOf[ips[r]];
            EXPECT_LT(before, macs[r]) << ips[r] << " row " << r;
            before = macs[r];
            EXPECT_EQ(page->GetDevices()[r].stuSearchInfo.szMac, macs[r]) << "the stored devices follow the rows";
        }
    }
}

TEST_F(PwdPageTest, AnswersForAClosedDialogAreDropped)
{
    // The user closed the dialog before the device answered: no box, no picture.
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD d;
    // Zeroed so that the calls below see no leftover data in the description struct.
    std::memset(&d, 0, sizeof d);
    // These answers arrive with no QR dialog open. The error and success codes are passed as they
    // stand, and nothing may be shown for any of them.
    page->InitPwdDescription(d, "sn=DEMO", 0, 0x80000002);
    page->InitPwdDescription(d, "sn=DEMO", 1, 0);
    page->CheckSecurityCodeRet(0, 0x800003FA);
    // Gives any queued message or picture 50 ms to appear before checking that none did.
    QTest::qWait(50);
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_FALSE(page->GetQRDlg()->IsQRPictureShown());
}

TEST_F(PwdPageTest, ResultTextsByValue)
{
    // Several codes share one text: 19 and -2 both map to "Login failed.", and -1 maps to "Unknown
    // error".
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "PwdReset Success"}, {4, "Security code error"}, {11, "Failed to check security code, you can use web to reset the password"},
                 {18, "Too many attempts, ban check"}, {-1, "Unknown error"}, {19, "Login failed."}, {-2, "Login failed."}};
    for (const auto& c : cases)
        EXPECT_STREQ(QString::fromWCharArray(CPwdResetEventImp::ResetResultKey(c.code)).toStdString().c_str(), c.text);
}

TEST_F(PwdPageTest, BatchResetNeedsATickedDeviceAndTheNotice)
{
    Feed({{0x04, 1, 0x82, "IPC", "127.200.0.1"}, {0x11, 1, 0x82, "IPC", "127.200.0.2"}});
    // With nothing ticked, the batch stops at the selection message, before any notice.
    page->OnBtnBatchReset();
    EXPECT_TRUE(Saw(answers.Take(), "Please select one device to reset password at least."));
    EXPECT_TRUE(host->notices.empty());
    QTest::mouseClick(RowCheck(RowOf("127.200.0.1")), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    host->agree = 0;
    // The notice is raised and declined. No box follows, yet the engine already holds the ticked
    // device, as the next lines check.
    page->OnBtnBatchReset();
    ASSERT_EQ(host->notices.size(), 1u);
    EXPECT_TRUE(answers.Take().empty()) << "a declined notice stops the batch";
    ASSERT_EQ(page->GetUILogic()->GetDevices().size(), 1u);
    EXPECT_EQ(page->GetUILogic()->GetDevices()[0]->IP, "127.200.0.1");
}

// Request-file exchange on the page, invented devices.
class PwdPageXmlTest : public PwdPageTest {
protected:
    // Devices of the file way with the given serials, in row order.
    void FeedSerials(const std::vector<std::string>& serials)
    {
        // Addresses follow the row number (127.200.0.n). The serial is written after MakeDevice,
        // so it replaces whatever FoundDevice set.
        int n = 1;
        for (const std::string& serial : serials) {
            const std::string ip = "127.200.0." + std::to_string(n);
            DEVICE_INFO_PTR d = MakeDevice({0x04, 1, 0x82, "IPC", ip.c_str()}, n, host->logic->GetSearchNo());
            std::snprintf(d->stuSearchInfo.szSerialNo, sizeof d->stuSearchInfo.szSerialNo, "%s", serial.c_str());
            host->logic->Task_InsertDevice(d);
            ++n;
        }
    }
    // The engine's devices in its own order, which is the reset order.
    std::vector<std::string> EngineIps()
    {
        std::vector<std::string> ips;
        for (const auto& d : page->GetUILogic()->GetDevices())
            ips.push_back(d->IP);
        return ips;
    }
    // Ticked addresses, sorted so the comparison ignores row order.
    std::vector<std::string> TickedIps()
    {
        std::vector<std::string> ips;
        for (int r = 0; r < Rows(); ++r)
            if (page->GetListCtrl()->IsCheck(r))
                ips.push_back(Cell(r, CPwdResetEventImp::COL_IP));
        std::sort(ips.begin(), ips.end());
        return ips;
    }
    // Inside the per-test temporary directory, so the file is removed together with the fixture.
    std::string ExportPath() { return dir.path().toStdString() + "/ExportFile.xml"; }
    QTemporaryDir dir;
};

TEST_F(PwdPageXmlTest, ResultSerialsChooseTheFirstRowOfEach)
{
    // Row 4 holds the serial of row 2 again (one device found on two networks); row 5's
    // check box is off (a device of the QR way only) and it is matched all the same.
    FeedSerials({"ZXQB", "ZXQD", "ZXQA", "ZXQD", "ZXQC"});
    // Five serials where ZXQD appears in rows 2 and 4. Only the first row of a repeated serial may
    // be chosen.
    ASSERT_EQ(Rows(), 5);
    using Codes = std::map<std::string, std::vector<std::string>>;
    // Every case starts with all rows ticked, so CheckDevicesBySerial must also untick rows that
    // no serial names. The codes map iterates keys in sorted order: ZXQA (row 3) before ZXQB (row
    // 1), which matches the engine order .3 then .1. An empty-serial entry matches nothing. A file
    // naming no listed serial returns false, leaves the engine empty and shows a message.
    const struct {
        Codes codes;
        bool found;
        std::vector<std::string> engine; // reset order
        std::vector<std::string> ticked;
    } cases[] = {
        {Codes{{"ZXQB", {"1"}}, {"ZXQA", {"2"}}}, true, {"127.200.0.3", "127.200.0.1"}, {"127.200.0.1", "127.200.0.3"}},
        {Codes{{"ZXQD", {"1"}}}, true, {"127.200.0.2"}, {"127.200.0.2"}},
        {Codes{{"ZXQC", {"1"}}, {"", {}}}, true, {"127.200.0.5"}, {"127.200.0.5"}},
        {Codes{{"NONE", {"1"}}, {"", {}}}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine.size());
        for (int r = 0; r < Rows(); ++r)
            page->GetListCtrl()->SetCheck(r, 1);
        // Drains earlier boxes so the message check below sees only this call's output.
        answers.Take();
        EXPECT_EQ(page->CheckDevicesBySerial(c.codes), c.found);
        EXPECT_EQ(EngineIps(), c.engine);
        EXPECT_EQ(TickedIps(), c.ticked);
        EXPECT_EQ(page->GetCountText(), std::to_wstring(c.engine.size()));
        EXPECT_EQ(Saw(answers.Take(), "Can't find devices of the same serial number."), !c.found);
    }
}

// 257 ticked devices, one more than a request file may carry.
TEST_F(PwdPageXmlTest, MoreThan256DevicesAreRefusedBeforeTheWizard)
{
    std::vector<std::string> serials;
    for (int i = 0; i < 257; ++i)
        serials.push_back("ZXQ" + std::to_string(i));
    int n = 1;
    for (const std::string& serial : serials) {
        const std::string ip = "127.201." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1);
        DEVICE_INFO_PTR d = MakeDevice({0x04, 1, 0x82, "IPC", ip.c_str()}, n, host->logic->GetSearchNo());
        std::snprintf(d->stuSearchInfo.szSerialNo, sizeof d->stuSearchInfo.szSerialNo, "%s", serial.c_str());
        std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "02:5b:00:00:%02x:%02x", n / 256,
                      n % 256);
        host->logic->Task_InsertDevice(d);
        ++n;
    }
    ASSERT_EQ(Rows(), 257);
    for (int r = 0; r < Rows(); ++r)
        page->GetListCtrl()->SetCheck(r, 1);
    // The wizard is preset with an export path. If the limit were not checked first, the request
    // file would be written there.
    page->GetXmlDlg()->InitStep(1, false);
    page->GetXmlDlg()->SetPathForTest(QString::fromStdString(ExportPath()).toStdWString());
    page->OnBtnBatchReset();
    const std::vector<std::string> seen = answers.Take();
    ASSERT_EQ(seen.size(), 1u) << "the refusal, and no wizard";
    EXPECT_TRUE(Saw(seen, "At most 256 devices can be reset by one request file."));
    // Only the reset notice is raised. The refusal comes before the request-file notice, before
    // the engine runs and before any file is written.
    ASSERT_EQ(host->notices.size(), 1u) << "only the reset notice";
    EXPECT_EQ(host->notices[0].second, 0);
    EXPECT_FALSE(page->GetUILogic()->IsRunning());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ExportPath())));
    // 256 are taken.
    page->GetListCtrl()->SetCheck(0, 0);
    // With row 0 unticked, 256 devices remain and are accepted. Escape leaves the wizard that now
    // opens.
    answers.QueueKey(Qt::Key_Escape);
    page->OnBtnBatchReset();
    EXPECT_TRUE(Saw(answers.Take(), "Please export the password reset request file first"));
}

TEST_F(PwdPageXmlTest, EndOfTheDescriptionsWritesTheSealedRequest)
{
    CConfigRegistry& reg = CConfigRegistry::Instance();
    auto dlg = page->GetXmlDlg();
    // Each case gives the device texts that arrived, the number of devices asked, whether the
    // support key file is present, the expected summary, the wizard step afterwards, an expected
    // failure box, and the expected flag. Two texts out of three give step 2 and a set flag. No
    // texts give step 1 and no file. A missing key gives "Export File Failed." with the plain
    // request left in place.
    const struct {
        std::vector<std::string> texts;
        int total;
        bool keyThere;
        const char* summary;
        int step;
        const char* failure;
        bool flag;
    } cases[] = {
        {{"sn=ZXQ0000001&nonce=a<b", "sn=ZXQ0000002"},
         3,
         true,
         "All of 3 devices, 2 devices get description succeed.",
         2,
         nullptr,
         true},
        {{}, 2, true, "All of 2 devices, 0 devices get description succeed.", 1, nullptr, false},
        {{"sn=ZXQ0000001"},
         1,
         false,
         "All of 1 device, 1 device get description succeed.",
         2,
         "Export File Failed.",
         false},
    };
    // The support public key lives beside the program. The case without a key moves it aside.
    const QString key = QString::fromStdWString(SFGetAppPath()) + "/public.pem";
    const QString aside = key + ".aside";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        QFile::remove(QString::fromStdString(ExportPath()));
        // Flag, step and path are reset before each case, so each case's outcome is its own.
        reg.PasswordResetXmlFlag = false;
        dlg->InitStep(1, false);
        dlg->SetPathForTest(QString::fromStdString(ExportPath()).toStdWString());
        if (!c.keyThere) {
            ASSERT_TRUE(QFile::rename(key, aside));
        }
        page->OnGetDescriptionFinished(c.texts, c.total);
        // The key is restored right after the call, before any assertion can leave the test, so
        // later cases and tests find it again.
        if (!c.keyThere) {
            ASSERT_TRUE(QFile::rename(aside, key));
        }
        const std::vector<std::string> seen = answers.Take();
        EXPECT_TRUE(Saw(seen, c.summary));
        EXPECT_EQ(c.failure != nullptr, Saw(seen, "Export File Failed."));
        EXPECT_EQ(dlg->GetStep(), c.step);
        EXPECT_FALSE(dlg->IsWaiting());
        EXPECT_EQ(reg.PasswordResetXmlFlag, c.flag);
        // The same path is read whether or not anything was written; an absent file yields no
        // bytes.
        const std::vector<unsigned char> bytes = rstsupport::ReadBytes(ExportPath());
        if (c.texts.empty()) {
            EXPECT_TRUE(bytes.empty()) << "no file without a device text";
            continue;
        }
        rstsupport::Request request;
        if (c.failure) {
            // The plain request stays where the user wanted the file.
            ASSERT_TRUE(rstsupport::ParseRequest(bytes, request));
        } else {
            std::vector<unsigned char> plain;
            std::string why;
            // A successful export is sealed. Only the matching private key from the fixtures opens
            // it, and the device texts must come back unchanged, including the '<' in the first
            // one.
            ASSERT_TRUE(rstsupport::OpenEnvelope(FIXTURE_DIR "/support_private.pem", bytes, plain, &why)) << why;
            ASSERT_TRUE(rstsupport::ParseRequest(plain, request));
        }
        EXPECT_EQ(request.devices, c.texts);
        EXPECT_EQ(request.version, "2");
        EXPECT_EQ(request.style, "G");
    }
}

// A result file of count entries, one code each.
std::string Entries(int count)
{
    // A minimal result file with count devices, each with code 1. ImportReadsTheChosenResultFile
    // uses 200000 entries, which the import must refuse.
    std::string x = "<rstinfo><version>2</version><create>c</create><devicelist>";
    for (int i = 0; i < count; ++i)
        x += "<device SN=\"ZXQ" + std::to_string(i) + "\"><code>1</code></device>";
    return x + "</devicelist></rstinfo>";
}

TEST_F(PwdPageXmlTest, ImportReadsTheChosenResultFile)
{
    CConfigRegistry& reg = CConfigRegistry::Instance();
    auto dlg = page->GetXmlDlg();
    // Each case gives the file contents, the return expected from ImportResetFile, and the box
    // text expected on failure. A missing version gives "Import File Failed.", and an empty device
    // list without a create stamp gives the format error. So do too many entries and a file padded
    // past kMaxResultFileBytes.
    const std::string path = dir.path().toStdString() + "/result.xml";
    const struct {
        std::string xml;
        int result;
        const char* message;
    } cases[] = {
        {"<rstinfo><version>2</version><create>2026-12-10T09:30:00</create><devicelist>"
         "<device SN=\"ZXQ1\"><code>12345678</code></device></devicelist></rstinfo>",
         1, nullptr},
        {"<rstinfo><create>c</create><devicelist><device SN=\"ZXQ1\"><code>1</code></device></devicelist></rstinfo>", 0,
         "Import File Failed."},
        {"<rstinfo><version>2</version><devicelist/></rstinfo>", 0, "XML file's format is error."},
        {Entries(200000), 0, "Import File Failed."},
        {"<rstinfo><version>2</version><create>c</create><devicelist><device SN=\"ZXQ1\"><code>1</code></device>"
         "</devicelist></rstinfo>" +
             std::string(CRstInfoXml::kMaxResultFileBytes, ' '),
         0, "XML file's format is error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before the import reads the file.
        std::ofstream(path, std::ios::binary) << c.xml;
        // Set before each case. A successful import clears it and a failed one must leave it set.
        reg.PasswordResetXmlFlag = true;
        dlg->InitStep(2, false);
        dlg->SetPathForTest(QString::fromStdString(path).toStdWString());
        std::map<std::string, std::vector<std::string>> codes;
        std::string create;
        EXPECT_EQ(page->ImportResetFile(codes, create), c.result);
        const std::vector<std::string> seen = answers.Take();
        if (c.message) {
            EXPECT_TRUE(Saw(seen, c.message));
            EXPECT_TRUE(reg.PasswordResetXmlFlag) << "a failed import leaves the flag";
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_FALSE(reg.PasswordResetXmlFlag);
            // Serials map to their codes, and the create stamp is returned verbatim from the file.
            EXPECT_EQ(codes, (std::map<std::string, std::vector<std::string>>{{"ZXQ1", {"12345678"}}}));
            EXPECT_EQ(create, "2026-12-10T09:30:00");
        }
    }
}

// The whole security-code reset against emulated devices of every way.
class PwdPageDeviceTest : public PwdPageBase {
protected:
    // The network library is initialised before the page exists. The page is released before
    // QXNet_Cleanup in TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        MakePage();
    }
    void TearDown() override
    {
        PwdPageBase::TearDown();
        QXNet_Cleanup();
    }
    // Indices in kinds are the fleet's device indices, because the fleet is built from the same
    // list.
    int FleetIndex(const std::string& kind)
    {
        for (int i = 0; i < int(kinds.size()); ++i)
            if (kinds[size_t(i)] == kind)
                return i;
        return -1;
    }
    // Fills the dialog's edits as the user types and presses its OK button.
    void TypeAndConfirm(const std::string& code, const char* phone)
    {
        // Each edit is cleared before typing because the dialog stays open between attempts. The
        // OK button is found by its ID among the dialog's children and clicked like a user would.
        auto dlg = page->GetQRDlg();
        auto* codeEdit = dynamic_cast<QLineEdit*>(dlg->GetEdit(CPwdResetQRDlg::ID_SECURITY_CODE));
        codeEdit->clear();
        QTest::keyClicks(codeEdit, QString::fromStdString(code));
        for (unsigned id : {CPwdResetQRDlg::ID_NEW_PASSWORD, CPwdResetQRDlg::ID_CONFIRM}) {
            auto* e = dynamic_cast<QLineEdit*>(dlg->GetEdit(id));
            e->clear();
            QTest::keyClicks(e, kNewPassword);
        }
        auto* phoneEdit = dynamic_cast<QLineEdit*>(dlg->GetEdit(CPwdResetQRDlg::ID_PHONE));
        phoneEdit->clear();
        QTest::keyClicks(phoneEdit, phone);
        for (CSFQTButton* b : dynamic_cast<QWidget*>(dlg->GetDialog())->findChildren<CSFQTButton*>())
            if (b->GetID() == CPwdResetQRDlg::ID_OK)
                QTest::mouseClick(b, Qt::LeftButton);
    }

    // A dialog the script could not finish is closed after a bound, so that the test
    // fails instead of waiting for ever.
    bool GaveUp(const std::shared_ptr<CPwdResetQRDlg>& dlg)
    {
        // The clock starts on the first call and is never restarted, so one 30 s bound covers the
        // whole test. After it, the dialog is closed only if it is the active modal window, and
        // scripting stops either way.
        if (!scriptClock.isValid())
            scriptClock.start();
        if (scriptClock.elapsed() < 30000)
            return false;
        if (QApplication::activeModalWidget() == dynamic_cast<QWidget*>(dlg->GetDialog()))
            dlg->OnBtnClose();
        return true;
    }

    // Presses the row's Reset button; script() runs every 10 ms while the dialogs are open.
    void ResetRow(int row, const std::function<void()>& script)
    {
        // The click opens the modal dialogs, and the timer keeps firing inside their event loops,
        // which is how the script drives them. The timer and the lambda's references to dlg and
        // script live only until this function returns, after the dialogs have closed.
        auto dlg = page->GetQRDlg();
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!GaveUp(dlg))
                script();
        });
        driver.start();
        ClickButton(CellButton(row, CPwdResetEventImp::COL_OPERATE, CPwdResetEventImp::ID_ROW_RESET));
    }
    // Searches the fleet through the network cards until all eight are listed.
    void SearchFleet()
    {
        // Rows are awaited for up to 15 s until exactly eight are listed, one per fleet device.
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(host->logic->StartSearch(SF_SEARCH_NIC, 0, ""));
        ASSERT_TRUE(PumpUntil([&] { return Rows() == 8; }, 15000)) << Rows();
    }

    // The device's log of "checkCode": one entry per check, refused ones with an error code.
    void ExpectCodeChecks(int device, const std::vector<std::string>& outcomes)
    {
        // Every check logged by the device must match the outcome list in order. "ok" means
        // accepted, and anything else means refused with a non-zero integer code. The first check
        // must carry WRONG123, the wrong code each script types first.
        const std::vector<Json::Value> calls = fleet.emu.Calls("checkCode", device);
        ASSERT_EQ(calls.size(), outcomes.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            const Json::Value& result = calls[i]["result"];
            if (outcomes[i] == "ok")
                EXPECT_EQ(result.asString(), "ok");
            else
                EXPECT_TRUE(result.isIntegral() && result.asInt64() != 0) << result.toStyledString();
        }
        EXPECT_EQ(calls[0]["args"]["code"].asString(), "WRONG123");
    }

    static constexpr const char* kNewPassword = "Fresh2Pass";
    static constexpr const char* kPhone = "13900001111"; // invented
    QElapsedTimer scriptClock;
    // The order fixes fleet indices. IPC-v6 answers on both IP versions, yet only its IPv4 answer
    // is listed.
    std::vector<std::string> kinds = {"IPC-qrphone", "IPC-oldqr", "IPC-xml", "IPC-noway", "IPC-foreign",
                                      "IPC-pwdoff", "NVR", "IPC-v6"};
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdkLoop{ML_SDK, 1};
    emutest::Fleet fleet{8, kinds};
};

TEST_F(PwdPageDeviceTest, SecurityCodeResetOfAQrDevice)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    SearchFleet();
    // Waits long enough for the dual-stack device's IPv6 answer to arrive, then checks that it
    // added no row.
    QTest::qWait(300); // the dual-stack device's second answer has had time to arrive
    EXPECT_EQ(Rows(), 8) << "the IPv6 answer is not listed";
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        const int row = RowOf(fleet.Ip(FleetIndex(kind)));
        ASSERT_GE(row, 0);
        CSFQTButton* reset = CellButton(row, CPwdResetEventImp::COL_OPERATE, CPwdResetEventImp::ID_ROW_RESET);
        ASSERT_NE(reset, nullptr);
        // Every kind listed has an enabled Reset except IPC-noway.
        EXPECT_EQ(reset->isEnabled(), kind != "IPC-noway");
    }

    const int device = FleetIndex("IPC-qrphone");
    const int row = RowOf(fleet.Ip(device));
    auto dlg = page->GetQRDlg();
    int step = 0;
    // A two-step script. Once the QR picture shows, it types a wrong code. Once the mismatch box
    // appears, it types the device's real code. step ends at 2 only if both happened.
    ResetRow(row, [&] {
        if (step == 0 && dlg->IsQRPictureShown()) {
            step = 1;
            TypeAndConfirm("WRONG123", kPhone);
        } else if (step == 1 && Saw(answers.texts, "not match")) {
            step = 2;
            TypeAndConfirm(fleet.emu.SecurityCode(device), kPhone);
        }
    });
    ASSERT_EQ(step, 2);
    // Exactly one notice is raised, the find-password notice text.
    ASSERT_EQ(host->notices.size(), 1u);
    EXPECT_EQ(QString::fromStdString(host->notices[0].first).toStdWString(), GetLangText(L"FindPwdNotice"));
    EXPECT_TRUE(Saw(answers.texts, std::string("Security code WRONG123 or phone ") + kPhone + " not match"));
    // The device saw exactly two checks: the refused wrong code, then the accepted real one.
    ExpectCodeChecks(device, {"refused", "ok"});

    // The result icon appears only after the reset has completed, so it is awaited for up to 15 s.
    ASSERT_TRUE(PumpUntil([&] { return page->IsResultShown(row); }, 15000));
    CSFQTButton* icon = CellButton(row, CPwdResetEventImp::COL_IP, CPwdResetEventImp::ID_ROW_RESULT);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(ShowsOneOf(icon->CurrentPicture(), {L"ok.png", L"ok_hover.png", L"ok_press.png"}));
    ClickButton(icon);
    ASSERT_EQ(host->results.size(), 1u);
    EXPECT_EQ(host->results[0].result, "PwdReset Success");

    // A login with the new password proves the device really changed it.
    EXPECT_TRUE(LoginWorks(fleet.Ip(device), kNewPassword)) << "the device takes the new password";
}

TEST_F(PwdPageDeviceTest, WrongCodeOnAnOlderQrDeviceKeepsTheDialogOpen)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    SearchFleet();
    const int device = FleetIndex("IPC-oldqr");
    const int row = RowOf(fleet.Ip(device));
    auto dlg = page->GetQRDlg();
    int step = 0;
    bool openAfterRefusal = false;
    // On this older device, phone is left empty. After the refusal box, the script records whether
    // the dialog is still visible and then closes it itself.
    ResetRow(row, [&] {
        if (step == 0 && dlg->IsQRPictureShown()) {
            step = 1;
            TypeAndConfirm("WRONG123", "");
        } else if (step == 1 && Saw(answers.texts, "Security code error")) {
            step = 2;
            openAfterRefusal = dynamic_cast<QWidget*>(dlg->GetDialog())->isVisible();
            dlg->OnBtnClose();
        }
    });
    ASSERT_EQ(step, 2);
    EXPECT_TRUE(openAfterRefusal);
    ExpectCodeChecks(device, {"refused"});
    // After a refused code, no resetPassword call reaches the device and no result icon is shown.
    EXPECT_TRUE(fleet.emu.Calls("resetPassword", device).empty()) << "nothing is reset after a refused code";
    EXPECT_FALSE(page->IsResultShown(row));
}

// The request-file way end to end: three emulated devices of that way, one off line.
class PwdPageXmlFleetTest : public PwdPageBase {
protected:
    // The wizard dialog is passed to answers.Leave as well as the QR dialog, because this fixture
    // drives the wizard by its buttons.
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        MakePage();
        answers.Leave(dynamic_cast<QWidget*>(page->GetXmlDlg()->GetDialog()));
    }
    void TearDown() override
    {
        PwdPageBase::TearDown();
        QXNet_Cleanup();
    }
    void ClickWizard(unsigned id)
    {
        ClickButton(dynamic_cast<QWidget*>(page->GetXmlDlg()->GetButton(id)));
    }
    void Type(unsigned id, const char* text)
    {
        auto* e = dynamic_cast<QLineEdit*>(page->GetXmlDlg()->GetEdit(id));
        ASSERT_NE(e, nullptr);
        e->clear();
        QTest::keyClicks(e, text);
    }
    // Runs the wizard from pressing start() with script() every 10 ms, closing it after
    // a bound so that a stuck step fails the test instead of hanging it.
    void RunWizard(const std::function<void()>& start, const std::function<void()>& script)
    {
        // The script runs only while the wizard is the active modal window, so a message box on
        // top of it pauses the script. After 60 s the wizard is closed instead and the test's
        // state check fails.
        QElapsedTimer clock;
        clock.start();
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* wizard = dynamic_cast<QWidget*>(page->GetXmlDlg()->GetDialog());
            if (clock.elapsed() > 60000) {
                if (QApplication::activeModalWidget() == wizard)
                    page->GetXmlDlg()->OnBtnClose();
                return;
            }
            if (QApplication::activeModalWidget() == wizard)
                script();
        });
        driver.start();
        start();
    }
    QWidget* BatchButton()
    {
        // Finds the batch button by its ID among the page view's children, or returns nullptr,
        // which ClickButton then rejects.
        for (CSFQTButton* b : view->findChildren<CSFQTButton*>())
            if (b->GetID() == CPwdResetEventImp::ID_BTN_BATCH)
                return b;
        return nullptr;
    }
    // Looks up a serial among the three emulated devices and returns its security code, or an
    // empty string when no device has it.
    std::string CodeOf(const std::string& serial)
    {
        for (int i = 0; i < 3; ++i)
            if (fleet.emu.Device(i)["serial"].asString() == serial)
                return fleet.emu.SecurityCode(i);
        return std::string();
    }

    static constexpr const char* kNewPassword = "Fresh2Pass";
    QTemporaryDir dir;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdkLoop{ML_SDK, 1};
    emutest::Fleet fleet{3, {"IPC-xml", "IPC-xml", "IPC-xml"}};
};

TEST_F(PwdPageXmlFleetTest, ExportAnswerImportAndReset)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    ASSERT_TRUE(fleet.started);
    ASSERT_TRUE(host->logic->StartSearch(SF_SEARCH_NIC, 0, ""));
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 3; }, 15000)) << Rows();
    // All three rows are ticked before device 2 goes off line. The batch therefore asks three
    // devices, and only two can answer.
    for (int r = 0; r < 3; ++r)
        QTest::mouseClick(RowCheck(r), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    ASSERT_EQ(page->GetCheckedCount(), 3);
    ASSERT_TRUE(fleet.emu.SetOnline(2, false));

    CConfigRegistry& reg = CConfigRegistry::Instance();
    reg.PasswordResetXmlFlag = false;
    auto dlg = page->GetXmlDlg();
    const std::string exportPath = dir.path().toStdString() + "/ExportFile.xml";
    const std::string resultPath = dir.path().toStdString() + "/result.xml";
    int state = 0;
    bool flagAfterExport = false;
    rstsupport::Request request;
    std::string why;
    // A three-stage script. At step 1 it sets the export path and presses Next. Once step 2 is
    // idle and the 3-of-2 summary has shown, it answers the request with the support key into
    // resultPath and presses Next. At step 3 it types the new password twice and presses Next. If
    // answering fails, the wizard is closed and why explains the failure.
    RunWizard([&] { ClickButton(BatchButton()); },
              [&] {
                  if (state == 0 && dlg->GetStep() == 1) {
                      dlg->SetPathForTest(QString::fromStdString(exportPath).toStdWString());
                      state = 1;
                      ClickWizard(CPwdResetXmlDlg::ID_NEXT);
                  } else if (state == 1 && dlg->GetStep() == 2 && !dlg->IsWaiting() &&
                             Saw(answers.texts, "All of 3 devices, 2 devices get description succeed.")) {
                      state = 2;
                      // Read between export and import. The flag must be set by a successful
                      // export and cleared again by the import.
                      flagAfterExport = reg.PasswordResetXmlFlag;
                      if (!rstsupport::AnswerRequest(FIXTURE_DIR "/support_private.pem", exportPath, resultPath,
                                                     [&](const std::string& sn) { return CodeOf(sn); }, &request,
                                                     &why)) {
                          dlg->OnBtnClose();
                          return;
                      }
                      dlg->SetPathForTest(QString::fromStdString(resultPath).toStdWString());
                      ClickWizard(CPwdResetXmlDlg::ID_NEXT);
                  } else if (state == 2 && dlg->GetStep() == 3) {
                      state = 3;
                      Type(CPwdResetXmlDlg::ID_NEW_PASSWORD, kNewPassword);
                      Type(CPwdResetXmlDlg::ID_CONFIRM, kNewPassword);
                      ClickWizard(CPwdResetXmlDlg::ID_NEXT);
                  }
              });
    ASSERT_EQ(state, 3) << why;
    ASSERT_EQ(host->notices.size(), 2u);
    EXPECT_EQ(host->notices[1].second, 2);
    EXPECT_TRUE(flagAfterExport);
    EXPECT_FALSE(reg.PasswordResetXmlFlag);
    ASSERT_EQ(request.devices.size(), 2u);
    EXPECT_EQ(request.version, "2");
    EXPECT_EQ(request.style, "G");
    // Tip text read after the wizard; it must contain "You have chosen 2 devices".
    EXPECT_NE(QString::fromStdWString(dlg->GetTipText()).toStdString().find("You have chosen 2 devices"), std::string::npos);

    for (int device : {0, 1}) {
        SCOPED_TRACE(device);
        const int row = RowOf(fleet.Ip(device));
        // Each answering device gets its result icon within 20 s. A login with the new password
        // must work, and the device's last logged login must succeed.
        ASSERT_TRUE(PumpUntil([&] { return page->IsResultShown(row); }, 20000));
        CSFQTButton* icon = CellButton(row, CPwdResetEventImp::COL_IP, CPwdResetEventImp::ID_ROW_RESULT);
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(ShowsOneOf(icon->CurrentPicture(), {L"ok.png", L"ok_hover.png", L"ok_press.png"}));
        EXPECT_TRUE(LoginWorks(fleet.Ip(device), kNewPassword)) << "the device takes the new password";
        const std::vector<Json::Value> logins = fleet.emu.Calls("login", device);
        ASSERT_FALSE(logins.empty());
        EXPECT_EQ(logins.back()["result"].asString(), "ok");
    }
    // The off-line device, asked in the export but absent from the answered request, gets no
    // result.
    EXPECT_FALSE(page->IsResultShown(RowOf(fleet.Ip(2)))) << "the device that did not answer is not reset";
}

TEST_F(PwdPageXmlFleetTest, ImportResultAloneResetsTheDevicesTheFileNames)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    ASSERT_TRUE(fleet.started);
    ASSERT_TRUE(host->logic->StartSearch(SF_SEARCH_NIC, 0, ""));
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 3; }, 15000)) << Rows();
    // An earlier run exported a request for devices 0 and 2 and was closed after the export.
    for (int device : {0, 2})
        QTest::mouseClick(RowCheck(RowOf(fleet.Ip(device))), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    // First wizard run: export for devices 0 and 2, then close at step 2 without importing.
    auto dlg = page->GetXmlDlg();
    const std::string exportPath = dir.path().toStdString() + "/ExportFile.xml";
    const std::string resultPath = dir.path().toStdString() + "/result.xml";
    int state = 0;
    RunWizard([&] { ClickButton(BatchButton()); },
              [&] {
                  if (state == 0 && dlg->GetStep() == 1) {
                      state = 1;
                      dlg->SetPathForTest(QString::fromStdString(exportPath).toStdWString());
                      ClickWizard(CPwdResetXmlDlg::ID_NEXT);
                  } else if (state == 1 && dlg->GetStep() == 2 && !dlg->IsWaiting()) {
                      state = 2;
                      ClickWizard(CPwdResetXmlDlg::ID_CLOSE);
                  }
              });
    ASSERT_EQ(state, 2);
    std::string why;
    // The answer is made outside the wizard, as if the file came back later.
    ASSERT_TRUE(rstsupport::AnswerRequest(FIXTURE_DIR "/support_private.pem", exportPath, resultPath,
                                          [&](const std::string& sn) { return CodeOf(sn); }, nullptr, &why))
        << why;
    // All ticks are cleared, so the import alone must decide which devices are reset.
    for (int r = 0; r < Rows(); ++r)
        page->GetListCtrl()->SetCheck(r, 0);

    // Later: Import Result.xml with the support's file.
    state = 0;
    // Import Result opens the wizard directly at step 2 with no Back button. The file's serials
    // select devices 0 and 2.
    RunWizard([&] { page->OnBtnImportResult(); },
              [&] {
                  if (state == 0 && dlg->GetStep() == 2) {
                      state = 1;
                      EXPECT_FALSE(dlg->IsBackShown());
                      dlg->SetPathForTest(QString::fromStdString(resultPath).toStdWString());
                      ClickWizard(CPwdResetXmlDlg::ID_NEXT);
                  } else if (state == 1 && dlg->GetStep() == 3) {
                      state = 2;
                      Type(CPwdResetXmlDlg::ID_NEW_PASSWORD, kNewPassword);
                      Type(CPwdResetXmlDlg::ID_CONFIRM, kNewPassword);
                      ClickWizard(CPwdResetXmlDlg::ID_NEXT);
                  }
              });
    ASSERT_EQ(state, 2);
    for (int device : {0, 2}) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(PumpUntil([&] { return page->IsResultShown(RowOf(fleet.Ip(device))); }, 20000));
        EXPECT_TRUE(LoginWorks(fleet.Ip(device), kNewPassword));
    }
    // Device 1, which the file does not name, gets no resetPassword call and no result icon.
    EXPECT_TRUE(fleet.emu.Calls("resetPassword", 1).empty()) << "a device the file does not name is left alone";
    EXPECT_FALSE(page->IsResultShown(RowOf(fleet.Ip(1))));
}

} // namespace
