// The local upgrade page offscreen, fed through the real device list logic with invented
// records (the device loop holds its tasks and never runs them): the rows, the filter
// panel's rule and toggles, the header sort and its rebuild, and what the scheduler and
// the other screens ask of the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../common/RunTestAlone.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "../search/search_test_util.h"
#include "../sfbase/CallHolds.h"
#include "SFControl.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "SaveToExcel.h"
#include "UpgradeEventImp.h"
#include "UpgradeFileDlg.h"
#include "UpgradeFilterEventImp.h"
#include "UpgradeUILogic.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/ListPageKit.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTEditCtrl.h"
#include "controls/SFQTRadioBox.h"
#include "lists/SFQTListCtrl.h"
#include "search/DeviceListUILogic.h"
#include "workbook/XlsxReader.h"

using namespace LumivoBase;
using pwdui::BoxAnswerer;
using pwdui::PumpUntil;
using pwdui::Saw;
using searchtest::TestLoop;

namespace {

using Page = CUpgradeEventImp;
using Filter = CUpgradeFilterEventImp;

class Host : public IUpgradeHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int module) override { stopped.push_back(module); }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return logic; }
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override
    {
        results.push_back(std::string(ip) + "|" + QString::fromStdWString(operation).toStdString() + "|"
                          + QString::fromStdWString(result).toStdString());
    }

    std::shared_ptr<CDeviceListUILogic> logic;
    std::vector<std::string> results;
    std::vector<int> stopped;
};

class Screens : public IDeviceListScreens {
public:
    void Upgrade_ResetDeviceList() override { page->ResetDeviceList(); }
    void Upgrade_ClearDeviceList() override
    {
        ++refills;
        page->ClearDeviceList();
    }
    void Upgrade_AddDeviceInfo(const DEVICE_INFO* d) override { page->AddDeviceInfo(d); }
    void Upgrade_SetRowColorByIp(const std::string& ip) override { page->SetRowColorByIp(ip); }
    bool Upgrade_IsMatchFilter(const DEVICE_SEARCH_INFO* r) override { return page->IsMatchFilter(r); }
    void Upgrade_InsertDevice(const DEVICE_SEARCH_INFO* r, bool hl, int state) override
    {
        page->InsertDevice(r, hl, state);
    }
    void Upgrade_FilterDeviceList() override { page->FilterDeviceList(); }
    Page* page = nullptr;
    int refills = 0;
};

// An invented found device.
struct Invented {
    const char* type;
    const char* ip;
    const char* version = "2.0.0";
    int ipVersion = 4;
};

DEVICE_INFO_PTR MakeDevice(const Invented& v, int n, uint8_t searchNo)
{
    DEVICE_INFO_PTR d = pwdui::FoundDevice(n, v.ipVersion, v.ip, v.type, searchNo);
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    std::snprintf(r.szMac, sizeof r.szMac, "02:5A:00:00:01:%02X", n);
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-%d", n);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "%s", v.version);
    r.byInitStatus = 0x82;
    return d;
}

class UpgradePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host->logic = CDeviceListUILogic::Create(screens);
        page = Page::Create(host);
        screens->page = page.get();
        ASSERT_NE(dynamic_cast<QWidget*>(page->GetView()), nullptr);
        page->GetView()->MoveWindow(0, 0, 1000, 620);
        page->GetView()->ShowWindow(1);
        filter = page->GetFilterPanel();
        ASSERT_TRUE(filter);
        page->ResetDeviceList(); // as every search start does
    }
    void TearDown() override
    {
        page.reset();
        host->logic.reset();
    }
    QTableWidget* Table() { return dynamic_cast<QTableWidget*>(page->GetListCtrl()); }
    int Rows() { return SFListRows(page->GetListCtrl()); }
    std::string Cell(int row, int col) { return SFListCell(page->GetListCtrl(), row, col); }
    std::vector<std::string> Column(int col) { return SFListColumn(page->GetListCtrl(), col); }
    std::vector<std::string> StoredIps()
    {
        std::vector<std::string> v;
        for (const DEVICE_INFO& d : page->GetDevices())
            v.push_back(d.stuSearchInfo.szIP);
        return v;
    }
    void Feed(const std::vector<Invented>& devices)
    {
        for (const Invented& v : devices)
            host->logic->Task_InsertDevice(MakeDevice(v, next++, host->logic->GetSearchNo()));
    }
    CSFQTButton* CellButton(int row, int col, unsigned id)
    {
        return SFListCellButton(page->GetListCtrl(), row, col, id);
    }
    CSFQTRadioBox* RowCheck(int row) { return SFListRowCheck(page->GetListCtrl(), row); }
    // A click as the user makes it; hidden boxes get the same mouse events posted.
    static void ClickWidget(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        const QPointF at(8, w->height() / 2);
        QCoreApplication::postEvent(
            w, new QMouseEvent(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            w, new QMouseEvent(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QCoreApplication::sendPostedEvents(w);
    }
    void ClickBox(unsigned id) { ClickWidget(dynamic_cast<QWidget*>(filter->GetBox(id))); }
    int Check(unsigned id) { return filter->GetBox(id)->GetCheck(); }
    void WaitRefill(int before)
    {
        ASSERT_TRUE(PumpUntil([&] { return screens->refills > before; }, 5000));
    }
    void ClickHeader(int column) { SFListClickHeader(page->GetListCtrl(), column); }
    // A batch with one device: its job waits on the device loop, which never runs.
    void StartBatch()
    {
        auto logic = page->GetUpgradeUILogic();
        logic->AddUpgradeTask(37777, "127.201.0.1", "admin", "x", "02:5A:00:00:01:01", 0, "/tmp/none.bin", 0);
        logic->StartUpgrade(0, FALSE);
        ASSERT_TRUE(page->IsUpgrading());
    }

    pwdui::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 2};
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<Page> page;
    std::shared_ptr<Filter> filter;
    BoxAnswerer answers;
    int next = 1;
};

TEST_F(UpgradePageTest, RowsOfTheFoundDevices)
{
    Feed({{"IPC", "127.201.0.1", "2.1.0"},
          {"NVR", "127.201.0.2"},
          {"DOORBELL", "127.201.0.3"}, // family Others: no icon
          {"IPC", "fd00::1:2", "2.0.0", 6}});
    ASSERT_EQ(Rows(), 3) << "the IPv6 device is never listed";
    EXPECT_EQ(page->GetDevices().size(), 4u) << "but it is stored";
    EXPECT_EQ(Column(Page::COL_NO), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Cell(0, Page::COL_MODEL), "DEMO-1");
    EXPECT_EQ(Cell(0, Page::COL_IP), "127.201.0.1");
    EXPECT_EQ(Cell(0, Page::COL_VERSION), "2.1.0");
    EXPECT_EQ(Cell(0, Page::COL_PATH), "");
    EXPECT_EQ(Cell(0, Page::COL_MAC), "02:5A:00:00:01:01");
    EXPECT_TRUE(Table()->isColumnHidden(Page::COL_MAC));
    EXPECT_TRUE(Table()->isColumnHidden(Page::COL_NOTE));
    EXPECT_FALSE(Table()->item(0, Page::COL_MODEL)->icon().isNull());
    EXPECT_FALSE(Table()->item(1, Page::COL_MODEL)->icon().isNull());
    EXPECT_TRUE(Table()->item(2, Page::COL_MODEL)->icon().isNull());
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        CSFQTButton* browse = CellButton(row, Page::COL_BROWSE, Page::ID_ROW_BROWSE);
        ASSERT_NE(browse, nullptr);
        EXPECT_EQ(browse->text().toStdString(), "Browse");
        CSFQTButton* upgrade = CellButton(row, Page::COL_OPERATE, Page::ID_ROW_UPGRADE);
        ASSERT_NE(upgrade, nullptr);
        EXPECT_EQ(upgrade->text().toStdString(), "Upgrade");
        EXPECT_EQ(page->GetBtnState(row), 1);
    }
    // Column shares of the list's width (1000 - 16), truncated.
    // The last shown column takes what is left over.
    const int shares[] = {5, 6, 17, 14, 15, 20, 11, 11};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(Table()->columnWidth(c), 984 * shares[c] / 100) << c;
    EXPECT_GE(Table()->columnWidth(7), 984 * shares[7] / 100);
}

TEST_F(UpgradePageTest, SameIpMarksTheOlderDeviceAndARefillKeepsTheStoredOnes)
{
    Feed({{"IPC", "127.201.0.1"}, {"IPC", "127.201.0.2"}, {"NVR", "127.201.0.1"}});
    ASSERT_EQ(Rows(), 3);
    ASSERT_EQ(page->GetDevices().size(), 3u);
    EXPECT_TRUE(page->GetDevices()[0].bIPConflict) << "the older device with the same IP";
    EXPECT_FALSE(page->GetDevices()[1].bIPConflict);

    // Only NVRs: one row, and all three devices still stored.
    int before = screens->refills;
    ClickBox(Filter::ID_IPC);
    WaitRefill(before);
    EXPECT_EQ(Column(Page::COL_IP), (std::vector<std::string>{"127.201.0.1"}));
    EXPECT_EQ(page->GetDevices().size(), 3u);
    before = screens->refills;
    ClickBox(Filter::ID_IPC);
    WaitRefill(before);
    EXPECT_EQ(Column(Page::COL_IP), (std::vector<std::string>{"127.201.0.1", "127.201.0.2", "127.201.0.1"}));
    EXPECT_EQ(page->GetDevices().size(), 3u);
    EXPECT_TRUE(answers.texts.empty());
}

TEST_F(UpgradePageTest, SameIpMarksEveryOlderDeviceAlsoAfterASort)
{
    // Straight to the page, unmarked: the list logic marks a newcomer of a known IP itself.
    auto add = [this](const char* ip) {
        DEVICE_INFO_PTR d = MakeDevice({"IPC", ip}, next++, 1);
        d->bIPConflict = false;
        page->AddDeviceInfo(d.get());
        page->InsertDevice(&d->stuSearchInfo, false);
    };
    for (const char* ip : {"127.201.0.1", "127.201.0.9", "127.201.0.1"})
        add(ip);
    ClickHeader(Page::COL_IP); // the stored devices take the rows' new order
    ASSERT_EQ(Rows(), 3);
    for (const char* ip : {"127.201.0.9", "127.201.0.1", "127.201.0.5"})
        add(ip);
    std::map<std::string, bool> marked; // by MAC
    for (const DEVICE_INFO& d : page->GetDevices())
        marked[d.stuSearchInfo.szMac] = d.bIPConflict;
    const std::map<std::string, bool> expected = {
        {"02:5A:00:00:01:01", true},  {"02:5A:00:00:01:02", true},  {"02:5A:00:00:01:03", true},
        {"02:5A:00:00:01:04", false}, {"02:5A:00:00:01:05", false}, {"02:5A:00:00:01:06", false},
    };
    EXPECT_EQ(marked, expected);
}

TEST_F(UpgradePageTest, FilterRule)
{
    QLineEdit* keyword = dynamic_cast<QLineEdit*>(filter->GetKeywordEdit());
    ASSERT_NE(keyword, nullptr);
    EXPECT_EQ(filter->GetIpVersionFilter(), 4);
    EXPECT_EQ(filter->GetDevTypeFilter(), 31);
    const struct {
        Invented device;
        unsigned off; // family toggle unchecked for the case, 0 none
        const char* keyword;
        bool listed;
    } cases[] = {
        {{"IPC", "127.201.0.1"}, 0, "", true},
        {{"IPC", "fd00::1", "2.0.0", 6}, 0, "", false}, // IPv4 only
        {{"IPC", "127.201.0.1"}, Filter::ID_IPC, "", false},
        {{"IPC", "127.201.0.1"}, Filter::ID_NVR, "", true},
        {{"SD-DOME", "127.201.0.1"}, Filter::ID_SD, "", false},
        {{"DVR", "127.201.0.1"}, Filter::ID_DVR, "", false},
        {{"NVR", "127.201.0.1"}, Filter::ID_NVR, "", false},
        {{"DOORBELL", "127.201.0.1"}, Filter::ID_OTHERS, "", false},
        {{"DOORBELL", "127.201.0.1"}, Filter::ID_IPC, "", true},
        {{"IPC", "127.201.0.1", "2.0.0.BUILD"}, 0, "build", true}, // lower-case keyword, upper-case version
        {{"IPC", "127.201.0.1", "2.0.0.build"}, 0, "BUILD", true}, // the version is upper-cased too
        {{"IPC-cube", "127.201.0.1"}, 0, "cube", false}, // the type is searched as stored
        {{"IPC-CUBE", "127.201.0.1"}, 0, "cube", true},
        {{"IPC", "127.201.0.1"}, 0, "ipc", true},
        {{"IPC", "127.201.0.1"}, 0, "201.0", true}, // part of the IP
        {{"IPC", "127.201.0.1"}, 0, "02:5A", false}, // the MAC is not searched
        {{"IPC", "127.201.0.1"}, 0, "3.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device.type) + " " + c.device.ip + " " + c.device.version + " [" + c.keyword
                     + "] off " + std::to_string(c.off));
        for (unsigned id : {Filter::ID_IPC, Filter::ID_SD, Filter::ID_DVR, Filter::ID_NVR, Filter::ID_OTHERS})
            filter->GetBox(id)->SetCheck(id != c.off);
        keyword->setText(c.keyword);
        DEVICE_INFO_PTR d = MakeDevice(c.device, 1, 0);
        EXPECT_EQ(page->IsMatchFilter(&d->stuSearchInfo), c.listed);
    }
    // The keyword is cut to 63 characters.
    keyword->setText(QString(80, QChar('a')));
    EXPECT_EQ(filter->GetKeyword(), std::string(63, 'a'));
}

TEST_F(UpgradePageTest, TogglesCoupleWithAll)
{
    Feed({{"IPC", "127.201.0.1"}, {"NVR", "127.201.0.2"}, {"DVR", "127.201.0.3"}});
    ASSERT_EQ(Rows(), 3);
    const struct {
        unsigned click;
        int all;
        int families;
        int rows;
    } steps[] = {
        {Filter::ID_IPC, 0, 30, 2}, // unchecking a family unchecks All
        {Filter::ID_DVR, 0, 26, 1}, {Filter::ID_IPC, 0, 27, 2}, // DVR still off: All stays off
        {Filter::ID_DVR, 1, 31, 3}, // the fifth family back: All again
        {Filter::ID_ALL, 0, 0, 0}, // All takes every family along
        {Filter::ID_ALL, 1, 31, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.click);
        const int before = screens->refills;
        ClickBox(s.click);
        WaitRefill(before);
        EXPECT_EQ(Check(Filter::ID_ALL), s.all);
        EXPECT_EQ(filter->GetDevTypeFilter(), s.families);
        EXPECT_EQ(Rows(), s.rows);
    }
    EXPECT_EQ(page->GetDevices().size(), 3u);
    EXPECT_TRUE(answers.texts.empty());
}

TEST_F(UpgradePageTest, ChangesAreRefusedAndSetBackWhileUpgradingOrSearching)
{
    Feed({{"IPC", "127.201.0.1"}, {"NVR", "127.201.0.2"}});
    QLineEdit* keyword = dynamic_cast<QLineEdit*>(filter->GetKeywordEdit());
    const struct {
        bool upgrading;
        const char* text;
    } situations[] = {{true, "Now upgrading,please wait..."}, {false, "Searching,please wait..."}};
    for (const auto& s : situations) {
        SCOPED_TRACE(s.text);
        if (s.upgrading) {
            StartBatch();
        } else {
            page->GetUpgradeUILogic()->ClearUpgradeVecTask();
            page->GetUpgradeUILogic()->StopUpgrade(); // nothing runs: the batch ends
            ASSERT_FALSE(page->IsUpgrading());
            // A search has started; its device task never runs, so it stays open.
            host->logic->Task_PreStartSearch_Ret(SF_SEARCH_NIC, 0, "", {});
            ASSERT_FALSE(host->logic->IsSearchIdle(DLP_UPGRADE));
        }
        for (unsigned id : {Filter::ID_IPC, Filter::ID_OTHERS, Filter::ID_ALL}) {
            SCOPED_TRACE(id);
            const int refills = screens->refills;
            ClickBox(id);
            EXPECT_EQ(Check(id), 1) << "set back";
            EXPECT_EQ(Check(Filter::ID_ALL), 1);
            EXPECT_EQ(filter->GetDevTypeFilter(), 31);
            const std::vector<std::string> seen = answers.Take();
            EXPECT_EQ(seen.size(), 1u);
            EXPECT_TRUE(Saw(seen, s.text));
            QTest::qWait(20);
            EXPECT_EQ(screens->refills, refills);
        }
        QTest::keyClicks(keyword, "127");
        QTest::keyClick(keyword, Qt::Key_Return);
        EXPECT_TRUE(Saw(answers.Take(), s.text));
        EXPECT_TRUE(keyword->text().isEmpty());
        // The filter button likewise.
        QTest::keyClicks(keyword, "127");
        filter->OnSearch();
        EXPECT_TRUE(Saw(answers.Take(), s.text));
        EXPECT_TRUE(keyword->text().isEmpty());
        EXPECT_EQ(Rows(), 2);
    }
}

TEST_F(UpgradePageTest, IpSortByAddressBothWaysAndEverySortTurnsTheDirection)
{
    Feed({{"IPC", "10.0.0.2"}, {"NVR", "9.0.0.1"}, {"IPC", "10.0.0.10"}, {"DVR", "192.168.1.5"}, {"IPC", "9.0.0.30"}});
    ASSERT_EQ(Rows(), 5);
    const std::vector<std::string> up = {"9.0.0.1", "9.0.0.30", "10.0.0.2", "10.0.0.10", "192.168.1.5"};
    const std::vector<std::string> down(up.rbegin(), up.rend());

    // Which way the first IP sort goes depends on the sorts before it in this process.
    ClickHeader(Page::COL_IP);
    const std::vector<std::string> first = Column(Page::COL_IP);
    ASSERT_TRUE(first == up || first == down) << "ordered by address";
    const bool ascending = first == up;
    const struct {
        int column;
        bool ascending; // the order of the IP column afterwards (IP sorts only)
    } steps[] = {
        {Page::COL_IP, !ascending}, {Page::COL_IP, ascending},  {Page::COL_MODEL, false}, // turns the direction too
        {Page::COL_IP, ascending},  {Page::COL_VERSION, false}, {Page::COL_IP, ascending},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.column);
        // Two checks and a path before the sort.
        for (int row : {1, 3}) {
            CSFQTRadioBox* box = RowCheck(row);
            ASSERT_NE(box, nullptr);
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        }
        EXPECT_EQ(page->GetCountText(), L"2");
        page->GetListCtrl()->SetItemText(0, Page::COL_PATH, L"/tmp/fw.bin");
        ClickHeader(s.column);
        if (s.column == Page::COL_IP) {
            EXPECT_EQ(Column(Page::COL_IP), s.ascending ? up : down);
        }
        EXPECT_EQ(StoredIps(), Column(Page::COL_IP)) << "the stored devices follow the rows";
        EXPECT_EQ(Column(Page::COL_NO), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
        EXPECT_EQ(page->GetCountText(), L"0");
        for (int row = 0; row < Rows(); ++row) {
            EXPECT_EQ(page->GetListCtrl()->IsCheck(row), 0) << row;
            EXPECT_EQ(Cell(row, Page::COL_PATH), "") << row;
            EXPECT_EQ(page->GetBtnState(row), 1) << row;
        }
    }
}

TEST_F(UpgradePageTest, SortWithAFilterDropsTheHiddenDevices)
{
    Feed({{"IPC", "127.201.0.3"}, {"NVR", "127.201.0.1"}, {"IPC", "127.201.0.2"}});
    const int before = screens->refills;
    ClickBox(Filter::ID_NVR);
    WaitRefill(before);
    ASSERT_EQ(Rows(), 2);
    ClickHeader(Page::COL_IP);
    EXPECT_EQ(page->GetDevices().size(), 2u) << "the page keeps what it lists after a sort";
    std::vector<std::string> ips = StoredIps();
    std::sort(ips.begin(), ips.end());
    EXPECT_EQ(ips, (std::vector<std::string>{"127.201.0.2", "127.201.0.3"}));
}

TEST_F(UpgradePageTest, SortKeepsADeviceListedTwiceOnBothRows)
{
    // Two rows of one stored device (a refill racing a search can list a device twice):
    // each row keeps a stored device of its own after the sort.
    std::vector<DEVICE_INFO_PTR> devices;
    for (const char* ip : {"127.201.0.7", "127.201.0.3", "127.201.0.5"}) {
        devices.push_back(MakeDevice({"IPC", ip}, next++, 1));
        page->AddDeviceInfo(devices.back().get());
        page->InsertDevice(&devices.back()->stuSearchInfo, false);
    }
    page->InsertDevice(&devices[1]->stuSearchInfo, false);
    ClickHeader(Page::COL_IP);
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(StoredIps(), Column(Page::COL_IP)) << "the stored devices follow the rows";
    std::vector<std::string> ips = StoredIps();
    std::sort(ips.begin(), ips.end());
    EXPECT_EQ(ips, (std::vector<std::string>{"127.201.0.3", "127.201.0.3", "127.201.0.5", "127.201.0.7"}));
}

// The header sort finds each row's device by the IP and MAC cells as the list's text call
// gives them (at most 63 characters, up to a NUL, as UTF-8), the MAC in any case, the first
// device of a pair; rows without a device give none.
TEST_F(UpgradePageTest, SortFindsTheDevicesByTheCellsAsTheListReadsThem)
{
    const std::string ip64(64, '7'), ip63(63, '7');
    std::vector<DEVICE_INFO> devices(6);
    const std::pair<std::string, const char*> stored[] = {
        {ip64, "02:5a:00:00:02:01"},
        {ip63, "02:5a:00:00:02:01"},
        {"127.201.1.9", "02:5a:00:00:02:02"},
        {"127.201.1.8", "02:5a:00:00:02:03"},
        {"127.201.1.8", "02:5a:00:00:02:03"},
        {"127.201.1.\xc3\xa9", "02:5a:00:00:02:05"},
    };
    for (size_t i = 0; i < devices.size(); ++i) {
        std::memset(&devices[i], 0, sizeof devices[i]);
        std::memcpy(devices[i].stuSearchInfo.szIP, stored[i].first.data(), stored[i].first.size());
        std::strcpy(devices[i].stuSearchInfo.szMac, stored[i].second);
    }
    const struct {
        QString ip, mac;
        long expected; // -1: no device
    } rows[] = {
        {QString::fromStdString(ip64), "02:5A:00:00:02:01", 1}, // cut to 63: the second device
        {QString::fromStdString(ip63), "02:5a:00:00:02:01", 1},
        {QString("127.201.1.9") + QChar(0) + "1", "02:5A:00:00:02:02", 2},
        {"127.201.1.8", "02:5a:00:00:02:03", 3},
        {"127.201.1.8", "02:5a:00:00:02:04", -1},
        {"127.201.1.7", "02:5a:00:00:02:03", -1},
        {QString::fromUtf8("127.201.1.\xc3\xa9"), "02:5A:00:00:02:05", 5}, // not ASCII
    };
    CSFListCtrl* list = page->GetListCtrl();
    for (const auto& r : rows) {
        const int row = list->InsertItem(list->GetItemCount(), L"");
        list->SetItemText(row, Page::COL_IP, L"");
        list->SetItemText(row, Page::COL_MAC, L"");
        Table()->item(row, Page::COL_IP)->setText(r.ip);
        Table()->item(row, Page::COL_MAC)->setText(r.mac);
    }
    std::vector<size_t> expected;
    for (const auto& r : rows)
        if (r.expected >= 0)
            expected.push_back(size_t(r.expected));
    EXPECT_EQ(DevicesInRowOrder(list, Page::COL_IP, Page::COL_MAC, 64, devices), expected);
}

// The address order of the header sort is the stable order of the 12-digit keys, both
// ways, also when some address is not four parts of digits (keys of other lengths).
TEST(UpgradeIpOrder, StableOrderOfTheKeysInEitherDirection)
{
    const std::vector<std::vector<std::string>> cases = {
        {"10.0.0.10", "10.0.0.2", "9.200.1.1", "10.0.0.2", "01.2.3.4", "1.2.3.4", "255.255.255.255", "0.0.0.0"},
        {"10.0.0.10", "10.0.0.2", "1.2.3", "10.0.0.2", "1..2.3", "9.0.0.1"},
        {"10.0.0.10", "1.2.3.4567", "0001.2.3.4", "a.b.c.d", "10.0.0.9", ""},
    };
    for (const auto& ips : cases) {
        std::vector<DEVICE_INFO> devices(ips.size());
        for (size_t i = 0; i < ips.size(); ++i) {
            std::memset(&devices[i], 0, sizeof devices[i]);
            std::strcpy(devices[i].stuSearchInfo.szIP, ips[i].c_str());
        }
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(ips[0] + (ascending ? " up" : " down"));
            std::vector<size_t> order(ips.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = order.size() - 1 - i; // the rows' order, not the stored one
            std::vector<size_t> expected = order;
            std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
                return ascending ? IpSortKey(ips[a]) < IpSortKey(ips[b]) : IpSortKey(ips[b]) < IpSortKey(ips[a]);
            });
            SortOrderByIpKey(devices, order, ascending);
            EXPECT_EQ(order, expected);
        }
    }
}

// A device the search adds while the first re-inserted row is let through is listed once
// and stored behind the sorted ones, which keep the rows' order.
TEST_F(UpgradePageTest, DeviceAddedDuringTheRebuildsFirstTurnStaysBehindTheSortedOnes)
{
    Feed({{"IPC", "127.201.0.3"}, {"NVR", "127.201.0.1"}, {"IPC", "127.201.0.2"}});
    ASSERT_EQ(Rows(), 3);
    DEVICE_INFO_PTR late = MakeDevice({"IPC", "127.201.0.9"}, next++, 1);
    late->bIPConflict = false;
    int rowsSeen = -1;
    QTimer::singleShot(0, [&] {
        rowsSeen = Rows();
        page->AddDeviceInfo(late.get());
        page->InsertDevice(&late->stuSearchInfo, false);
    });
    ClickHeader(Page::COL_IP);
    ASSERT_EQ(rowsSeen, 1) << "added in the first turn";
    std::vector<std::string> listed = Column(Page::COL_IP);
    std::vector<std::string> stored = StoredIps();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored.back(), "127.201.0.9");
    listed.erase(std::find(listed.begin(), listed.end(), "127.201.0.9"));
    stored.pop_back();
    EXPECT_EQ(stored, listed) << "the sorted devices keep the rows' order";
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"127.201.0.1", "127.201.0.2", "127.201.0.3"}));
}

TEST_F(UpgradePageTest, NotificationsDuringARebuildAreIgnored)
{
    std::vector<Invented> devices;
    static char names[40][32];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(names[i], sizeof names[i], "127.201.%d.%d", i % 3, 40 - i);
        devices.push_back({"IPC", names[i]});
    }
    Feed(devices);
    ASSERT_EQ(Rows(), 40);
    // While the rows go back in, another sort notification arrives (any column), then a
    // refill of the filter; every device must stay, once.
    bool sawSorting = false;
    int nestedRows = -1;
    QTimer::singleShot(0, [&] {
        sawSorting = page->IsSorting() != 0;
        nestedRows = Rows();
        for (int column : {Page::COL_IP, Page::COL_MODEL}) {
            int c = column;
            page->OnListSorted(&c, Page::ID_LIST);
        }
    });
    ClickHeader(Page::COL_IP);
    EXPECT_TRUE(sawSorting);
    EXPECT_GT(nestedRows, 0);
    EXPECT_LT(nestedRows, 40) << "the notification came while the list was half filled";
    EXPECT_EQ(Rows(), 40);
    EXPECT_EQ(page->GetDevices().size(), 40u);
    EXPECT_FALSE(page->IsSorting());

    int refills = screens->refills;
    QTimer::singleShot(0, [&] { ASSERT_TRUE(page->ApplyFilter()); });
    ClickHeader(Page::COL_IP);
    ASSERT_TRUE(PumpUntil([&] { return screens->refills > refills && !page->IsSorting(); }, 5000));
    QTest::qWait(20);
    std::vector<std::string> ips = Column(Page::COL_IP);
    std::sort(ips.begin(), ips.end());
    std::vector<std::string> all(names, names + 40);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(ips, all) << "a refill during the rebuild lists every device once";
    EXPECT_EQ(page->GetDevices().size(), 40u);
}

TEST_F(UpgradePageTest, SchedulerCallsChangeRowsAndBatchButton)
{
    Feed({{"IPC", "127.201.0.1"}, {"IPC", "127.201.0.2"}});
    ASSERT_EQ(page->GetBtnState(1), 1);
    page->SetBtnState(1, false);
    EXPECT_EQ(page->GetBtnState(1), 0);
    EXPECT_FALSE(CellButton(1, Page::COL_BROWSE, Page::ID_ROW_BROWSE)->isEnabled());
    EXPECT_EQ(page->GetBtnState(0), 1) << "other rows keep their buttons";
    page->SetBtnState(1, true);
    EXPECT_EQ(page->GetBtnState(1), 1);
    EXPECT_TRUE(CellButton(1, Page::COL_BROWSE, Page::ID_ROW_BROWSE)->isEnabled());
    EXPECT_EQ(page->GetBtnState(7), -1);

    CSFQTButton* batch = dynamic_cast<CSFQTButton*>(page->GetBatchButton());
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->text().toStdString(), "     Batch Upgrade");
    page->SetStartState(true);
    EXPECT_EQ(batch->text().toStdString(), "  Stop upgrading");
    page->SetStopState(false);
    EXPECT_FALSE(page->GetStartState());
    EXPECT_TRUE(host->stopped.empty());
    page->SetStopState(true);
    EXPECT_TRUE(page->GetStartState());
    EXPECT_EQ(batch->text().toStdString(), "Batch Upgrade");
    EXPECT_EQ(host->stopped, std::vector<int>{IPageHost::MODULE_UPGRADE});
    page->SetStartState(false);
    EXPECT_FALSE(page->GetStartState());
    EXPECT_EQ(batch->text().toStdString(), "Batch Upgrade") << "disabling keeps the caption";
}

TEST_F(UpgradePageTest, MarkDeviceUpgradedMatchesIpAndMacInAnyCase)
{
    Feed({{"IPC", "127.201.0.1"}, {"IPC", "127.201.0.2"}, {"IPC", "127.201.0.1"}});
    const std::vector<DEVICE_INFO_PTR>& found = host->logic->GetDeviceList();
    ASSERT_EQ(found.size(), 3u);
    // Device 3 has device 1's IP but its own MAC; device 2 has the MAC's neighbour.
    page->MarkDeviceUpgraded("127.201.0.1", "02:5a:00:00:01:01");
    EXPECT_TRUE(found[0]->bRefreshVersion);
    EXPECT_FALSE(found[1]->bRefreshVersion);
    EXPECT_FALSE(found[2]->bRefreshVersion);
    page->MarkDeviceUpgraded("127.201.0.2", "02:5A:00:00:01:01");
    EXPECT_FALSE(found[1]->bRefreshVersion) << "IP and MAC of one device";
}

TEST_F(UpgradePageTest, FindDeviceIndexByRow)
{
    Feed({{"IPC", "127.201.0.1"}, {"IPC", "127.201.0.2"}});
    EXPECT_EQ(page->FindDeviceIndex(-1), -1);
    EXPECT_EQ(page->FindDeviceIndex(1), 1);
    page->GetListCtrl()->SetItemText(1, Page::COL_MAC, L"02:5a:00:00:01:02");
    EXPECT_EQ(page->FindDeviceIndex(1), 1) << "MAC in any case";
    page->GetListCtrl()->SetItemText(1, Page::COL_MAC, L"");
    EXPECT_EQ(page->FindDeviceIndex(1), 1) << "an empty row MAC matches any";
    page->GetListCtrl()->SetItemText(1, Page::COL_MAC, L"02:5a:00:00:01:09");
    EXPECT_EQ(page->FindDeviceIndex(1), -1);
    EXPECT_EQ(page->FindDeviceIndex(5), -1);
}

TEST_F(UpgradePageTest, HiddenTabs)
{
    Feed({{"IPC", "127.201.0.1"}, {"NVR", "127.201.0.2"}});
    QWidget* panel = dynamic_cast<QWidget*>(filter->GetView());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    auto tab = [&](unsigned id) {
        for (QObject* o : dynamic_cast<QWidget*>(page->GetView())->children()) {
            auto* box = dynamic_cast<CSFQTRadioBox*>(o);
            if (box && unsigned(box->GetControlId()) == id)
                return box;
        }
        return static_cast<CSFQTRadioBox*>(nullptr);
    };
    CSFQTRadioBox* all = tab(Page::ID_TAB_ALL);
    CSFQTRadioBox* filterTab = tab(Page::ID_TAB_FILTER);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(filterTab, nullptr);
    EXPECT_FALSE(all->isVisible());
    EXPECT_FALSE(filterTab->isVisible());
    EXPECT_EQ(filterTab->GetCheck(), 1);

    // "All": the panel goes and the filter is reset (NVRs come back).
    int before = screens->refills;
    ClickBox(Filter::ID_NVR);
    WaitRefill(before);
    ASSERT_EQ(Rows(), 1);
    before = screens->refills;
    ClickWidget(all);
    WaitRefill(before);
    EXPECT_EQ(all->GetCheck(), 1);
    EXPECT_EQ(filterTab->GetCheck(), 0);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(filter->GetDevTypeFilter(), 31);
    EXPECT_EQ(Rows(), 2);
    ClickWidget(all); // unchecking All checks it again
    EXPECT_EQ(all->GetCheck(), 1);
    ClickWidget(filterTab);
    EXPECT_EQ(filterTab->GetCheck(), 1);
    EXPECT_EQ(all->GetCheck(), 0);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(answers.texts.empty());

    StartBatch();
    ClickWidget(all);
    EXPECT_TRUE(Saw(answers.Take(), "Now upgrading,please wait..."));
    EXPECT_TRUE(panel->isVisible()) << "nothing changes while upgrading";
}

TEST_F(UpgradePageTest, NewSearchEmptiesThePage)
{
    Feed({{"IPC", "127.201.0.1"}, {"IPC", "127.201.0.2"}});
    CSFQTRadioBox* box = RowCheck(0);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_EQ(page->GetCountText(), L"1");
    dynamic_cast<QLineEdit*>(filter->GetKeywordEdit())->setText("127");
    page->SetHeaderSortEnable(false);
    page->ResetDeviceList();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(page->GetDevices().empty());
    EXPECT_EQ(page->GetCountText(), L"0");
    EXPECT_EQ(filter->GetKeyword(), "");
    Feed({{"IPC", "127.201.0.3"}, {"IPC", "127.201.0.1"}});
    ClickHeader(Page::COL_IP);
    EXPECT_TRUE(Column(Page::COL_IP) == (std::vector<std::string>{"127.201.0.1", "127.201.0.3"})
                || Column(Page::COL_IP) == (std::vector<std::string>{"127.201.0.3", "127.201.0.1"}));
    EXPECT_TRUE(Table()->horizontalHeader()->isSortIndicatorShown()) << "header sorting is on again";
}

// ---- upgrades from the page ---------------------------------------------------------------

class UpgradeActionsTest : public UpgradePageTest {
protected:
    void SetUp() override
    {
        UpgradePageTest::SetUp();
        char tmpl[] = "/tmp/orv_upgrade_page_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        good = Write("fw_demo.bin", "QX" + std::string(62, 'z'));
        other = Write("fw_other.bin", "PK\x03\x04" + std::string(60, 'z'));
        shortFile = Write("short.bin", "QXzzzzz");
        wrong = Write("notes.bin", "notes about nothing");
        dlg = page->GetFileDlg();
        ASSERT_TRUE(dlg);
        answers.Leave(dynamic_cast<QWidget*>(dlg->GetDialog()));
    }
    void TearDown() override
    {
        for (const std::string& f : files)
            unlink(f.c_str());
        rmdir(dir.c_str());
        UpgradePageTest::TearDown();
    }
    std::string Write(const char* name, const std::string& content)
    {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        files.push_back(path);
        return path;
    }
    void CheckRow(int row)
    {
        CSFQTRadioBox* box = RowCheck(row);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    }
    std::vector<std::shared_ptr<CUpgradeTaskInfo>> Tasks() { return page->GetUpgradeUILogic()->GetTaskList(); }
    std::string Tip(int row, int col) { return Table()->item(row, col)->toolTip().toStdString(); }
    CSFQTButton* Batch() { return dynamic_cast<CSFQTButton*>(page->GetBatchButton()); }
    void ClickButton(QWidget* b)
    {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() / 2, b->height() / 2));
    }
    QLineEdit* PathEdit() { return dynamic_cast<QLineEdit*>(dlg->GetPathEdit()); }
    bool OkEnabled() { return dlg->GetOkButton()->IsEnabled(); }

    std::string dir, good, other, shortFile, wrong;
    std::vector<std::string> files;
    std::shared_ptr<CUpgradeFileDlg> dlg;
};

TEST_F(UpgradeActionsTest, BatchQueuesTheCheckedRowsInListOrder)
{
    Feed({{"IPC", "127.201.0.1"},
          {"NVR", "127.201.0.2"},
          {"IPC", "127.201.0.3"},
          {"DVR", "127.201.0.4"},
          {"IPC", "127.201.0.5"}});
    for (int row : {3, 0, 2})
        CheckRow(row);
    // A login the last batch kept for a reconnection.
    auto logic = page->GetUpgradeUILogic();
    logic->AddUpgradeTask(37777, "127.201.0.9", "admin", "x", "02:5a:00:00:01:09", 4, good, 0);
    const std::shared_ptr<CUpgradeTaskInfo> old = Tasks().back();
    old->lLoginHandle = 4242;

    page->StartBatchUpgrade(good);
    EXPECT_EQ(old->lLoginHandle, 0) << "the old batch's login is closed, not only forgotten";
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 3u);
    const int rows[] = {0, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tasks[i]->nRow, rows[i]);
        EXPECT_EQ(std::string(tasks[i]->szIP), Cell(rows[i], Page::COL_IP));
        EXPECT_EQ(std::string(tasks[i]->szMac), "02:5a:00:00:01:0" + std::to_string(rows[i] + 1)) << "lower case";
        EXPECT_EQ(tasks[i]->strFilePath, good);
        EXPECT_EQ(tasks[i]->nPort, 37777);
        EXPECT_EQ(Cell(rows[i], Page::COL_NOTE), "Waiting...");
        EXPECT_EQ(Cell(rows[i], Page::COL_PATH), good);
        EXPECT_EQ(Tip(rows[i], Page::COL_PATH), "fw_demo.bin");
        EXPECT_EQ(page->GetBtnState(rows[i]), 0) << "buttons away, progress shown";
    }
    for (int row : {1, 4}) {
        EXPECT_EQ(page->GetBtnState(row), 1) << row;
        EXPECT_EQ(Cell(row, Page::COL_NOTE), "") << row;
    }
    EXPECT_TRUE(page->IsUpgrading());
    EXPECT_EQ(Batch()->text().toStdString(), "  Stop upgrading");
    // Header sorting is off while the batch runs: a click leaves the rows alone.
    const std::vector<std::string> before = Column(Page::COL_IP);
    ClickHeader(Page::COL_IP);
    EXPECT_EQ(Column(Page::COL_IP), before);
    EXPECT_EQ(Tasks().size(), 3u);
}

TEST_F(UpgradeActionsTest, BatchButtonAsksAndStops)
{
    Feed({{"IPC", "127.201.0.1"}, {"NVR", "127.201.0.2"}});
    ClickButton(Batch());
    EXPECT_TRUE(Saw(answers.Take(), "Please select a upgrade device."));

    CheckRow(0);
    CheckRow(1);
    // The dialog opens modally with the count; Esc closes it and nothing starts.
    bool shown = false;
    std::wstring count;
    QTimer::singleShot(100, [&] {
        QWidget* w = dynamic_cast<QWidget*>(dlg->GetDialog());
        shown = w && w->isVisible();
        wchar_t text[16] = {0};
        dlg->GetCountLabel()->GetStaticText(text, 15);
        count = text;
        dlg->OnDlgKeyDown(0, 13); // Enter while OK is disabled: nothing
        dlg->OnDlgKeyDown(0, 27);
    });
    ClickButton(Batch());
    EXPECT_TRUE(shown);
    EXPECT_EQ(count, L"2");
    EXPECT_TRUE(Tasks().empty());
    EXPECT_FALSE(page->IsUpgrading());

    page->StartBatchUpgrade(good);
    ASSERT_TRUE(page->IsUpgrading());
    answers.QueueKey(Qt::Key_Escape); // Cancel: the batch goes on
    ClickButton(Batch());
    EXPECT_TRUE(Saw(answers.Take(), "Are you to stop the Upgrade ?"));
    EXPECT_FALSE(page->GetUpgradeUILogic()->IsStopping());
    ClickButton(Batch()); // OK: the stop begins
    EXPECT_TRUE(Saw(answers.Take(), "Are you to stop the Upgrade ?"));
    EXPECT_TRUE(page->GetUpgradeUILogic()->IsStopping());
    ClickButton(Batch());
    EXPECT_TRUE(Saw(answers.Take(), "Stopping,please waiting..."));
}

TEST_F(UpgradeActionsTest, FileDialogChecksTheFileBeforeOk)
{
    Feed({{"IPC", "127.201.0.1"}, {"NVR", "127.201.0.2"}, {"IPC", "127.201.0.3"}});
    CheckRow(1);
    CheckRow(2);
    dlg->SetDeviceCount(2);
    EXPECT_TRUE(PathEdit()->text().isEmpty());
    EXPECT_FALSE(OkEnabled());
    dlg->OnDlgKeyDown(0, 13);
    EXPECT_TRUE(Tasks().empty()) << "Enter does nothing while OK is disabled";

    const struct {
        std::string file;
        const char* message; // null: taken
        bool okAfter;
    } steps[] = {
        {shortFile, "Not BIOS upgrade file.", false}, // OK keeps its state
        {good, nullptr, true},
        {shortFile, "Not BIOS upgrade file.", true},
        {dir + "/missing.bin", "Failed to open file.", true},
        {wrong, "Not BIOS upgrade file.", false},
        {other, nullptr, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.file);
        const QString shownBefore = PathEdit()->text();
        dlg->TakeFile(s.file);
        const std::vector<std::string> seen = answers.Take();
        if (s.message) {
            EXPECT_TRUE(Saw(seen, s.message));
            EXPECT_EQ(PathEdit()->text(), shownBefore);
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(PathEdit()->text().toStdString(), s.file);
        }
        EXPECT_EQ(OkEnabled(), s.okAfter);
    }
    // A path typed over the chosen one is checked the same way.
    PathEdit()->setText(QString::fromStdString(wrong));
    dlg->OnDlgKeyDown(0, 13);
    EXPECT_TRUE(Saw(answers.Take(), "Not BIOS upgrade file."));
    EXPECT_TRUE(Tasks().empty());
    PathEdit()->setText(QString::fromStdString(good));
    dlg->OnDlgKeyDown(0, 13);
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->nRow, 1);
    EXPECT_EQ(tasks[1]->nRow, 2);
    EXPECT_EQ(tasks[0]->strFilePath, good);
    EXPECT_EQ(dlg->GetPath(), good);
}

TEST_F(UpgradeActionsTest, RowBrowseUpgradeAndResult)
{
    Feed({{"IPC", "127.201.0.1"}, {"NVR", "127.201.0.2"}, {"IPC", "127.201.0.3"}});
    CSFQTButton* upgrade0 = CellButton(0, Page::COL_OPERATE, Page::ID_ROW_UPGRADE);
    ClickButton(upgrade0);
    EXPECT_TRUE(Saw(answers.Take(), "Please select the upgrade file path."));
    EXPECT_TRUE(Tasks().empty());

    page->TakeRowFile(0, good);
    EXPECT_EQ(Cell(0, Page::COL_PATH), good);
    EXPECT_EQ(Tip(0, Page::COL_PATH), "fw_demo.bin");
    for (const std::string& bad : {shortFile, wrong}) {
        page->TakeRowFile(0, bad);
        EXPECT_TRUE(Saw(answers.Take(), "Not BIOS upgrade file."));
        EXPECT_EQ(Cell(0, Page::COL_PATH), good) << "the row keeps its path";
    }

    // Upgrade now, alone: a second click cannot queue the device again.
    ClickButton(upgrade0);
    ClickButton(upgrade0);
    ASSERT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tasks()[0]->nRow, 0);
    EXPECT_EQ(Tasks()[0]->strFilePath, good);
    EXPECT_EQ(Cell(0, Page::COL_NOTE), "Waiting...");
    EXPECT_EQ(page->GetBtnState(0), 0);
    EXPECT_TRUE(page->IsUpgrading());
    EXPECT_EQ(Batch()->text().toStdString(), "  Stop upgrading");

    // Another row joins the running batch.
    page->TakeRowFile(2, other);
    page->ResetBatchCaption();
    ClickButton(CellButton(2, Page::COL_OPERATE, Page::ID_ROW_UPGRADE));
    ASSERT_EQ(Tasks().size(), 2u);
    EXPECT_EQ(Tasks()[1]->nRow, 2);
    EXPECT_EQ(Tasks()[1]->strFilePath, other);
    EXPECT_EQ(Batch()->text().toStdString(), "Batch Upgrade") << "a row joining a batch leaves the caption";

    // The result icon's text.
    const struct {
        int code;
        const char* text;
    } codes[] = {{0, "Success"},
                 {7, "Login failed."},
                 {8, "Incorrect password."},
                 {15, "Connection failed."},
                 {16, "Connection failed."},
                 {17, "Exceeded the maximum connections."},
                 {99, "Login failed."},
                 {-3, "Login failed."}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        page->GetListCtrl()->SetItemData(1, static_cast<unsigned long>(c.code), 0);
        page->OnButton(Page::ID_ROW_RESULT, 1);
        ASSERT_FALSE(host->results.empty());
        EXPECT_EQ(host->results.back(), std::string("127.201.0.2|Upgrade|") + c.text);
    }
}

TEST_F(UpgradeActionsTest, RowsWithoutTheirDeviceAreLeftAlone)
{
    Feed({{"IPC", "127.201.0.1"}, {"NVR", "127.201.0.2"}});
    // The second row's MAC names no stored device any more.
    page->GetListCtrl()->SetItemText(1, Page::COL_MAC, L"02:5a:00:00:09:09");
    page->TakeRowFile(1, good);
    ClickButton(CellButton(1, Page::COL_OPERATE, Page::ID_ROW_UPGRADE));
    EXPECT_TRUE(Tasks().empty());
    EXPECT_EQ(page->GetBtnState(1), 1) << "its buttons stay";
    EXPECT_FALSE(page->IsUpgrading());

    CheckRow(0);
    CheckRow(1);
    page->StartBatchUpgrade(good);
    ASSERT_EQ(Tasks().size(), 1u);
    EXPECT_EQ(Tasks()[0]->nRow, 0);
    EXPECT_EQ(page->GetBtnState(0), 0);
    EXPECT_EQ(page->GetBtnState(1), 1);
    EXPECT_EQ(Cell(1, Page::COL_NOTE), "");
}

// ---- refusals while a stopped batch finishes ----------------------------------------------

// What a refused click must leave as it was: the rows' order, ticks, paths and result
// icons, the queue, the list's refills and the file dialog.
struct PageState {
    std::vector<std::string> ips, paths;
    std::vector<int> checks, codes;
    std::wstring count;
    size_t tasks = 0;
    int refills = 0;
    bool operator==(const PageState& o) const
    {
        return ips == o.ips && paths == o.paths && checks == o.checks && codes == o.codes && count == o.count
            && tasks == o.tasks && refills == o.refills;
    }
};

void PrintTo(const PageState& s, std::ostream* os)
{
    *os << "rows " << ::testing::PrintToString(s.ips) << " ticks " << ::testing::PrintToString(s.checks)
        << " codes " << ::testing::PrintToString(s.codes) << " paths " << ::testing::PrintToString(s.paths)
        << " count " << QString::fromStdWString(s.count).toStdString() << " tasks " << s.tasks << " refills "
        << s.refills;
}

// One event the program posts to loop 1 while a stopped batch finishes.
struct LoopOneEvent {
    std::string name;
    std::function<void()> run;
};

// The refusing actions of the page and the words each refuses with while the stop is under
// way (its barrier or answers out) and once it has left devices installing; null: the
// action is taken then, so it is no refusal.
struct RefusingAction {
    const char* name;
    const char* whilePending;
    const char* whileInstalling;
};

const RefusingAction kRefusingActions[] = {
    {"ip_header", "Now upgrading,please wait...", "Now upgrading,please wait..."},
    {"model_header", "Now upgrading,please wait...", "Now upgrading,please wait..."},
    {"version_header", "Now upgrading,please wait...", "Now upgrading,please wait..."},
    {"batch_button", "Stopping,please waiting...", "Now upgrading,please wait..."},
    {"filter_box", "Now upgrading,please wait...", "Now upgrading,please wait..."},
    {"filter_keyword", "Now upgrading,please wait...", "Now upgrading,please wait..."},
    {"all_tab", "Now upgrading,please wait...", "Now upgrading,please wait..."},
    {"row_upgrade", "Stop upgrading,please wait...", nullptr},
};

class UpgradeRefusalTest : public UpgradeActionsTest {
protected:
    void SetUp() override
    {
        UpgradeActionsTest::SetUp();
        // The file dialog a batch button taken after all would open: noted and closed.
        Watch(&dialogWatch, [this] {
            auto* w = dynamic_cast<QWidget*>(dlg->GetDialog());
            if (w && w->isVisible()) {
                ++dialogsOpened;
                dlg->OnDlgKeyDown(0, 27);
            }
        });
    }
    static void Watch(QTimer* timer, const std::function<void()>& f)
    {
        QObject::connect(timer, &QTimer::timeout, f);
        timer->start(5);
    }
    CSFQTListCtrl* QtList() { return dynamic_cast<CSFQTListCtrl*>(page->GetListCtrl()); }
    int IconCode(int row)
    {
        if (QtList()->CellButtonCount(row, Page::ID_ROW_RESULT) == 0)
            return -1;
        return int(page->GetListCtrl()->GetItemData(row, 0));
    }
    PageState State()
    {
        PageState s;
        s.ips = Column(Page::COL_IP);
        s.paths = Column(Page::COL_PATH);
        for (int r = 0; r < Rows(); ++r) {
            s.checks.push_back(page->GetListCtrl()->IsCheck(r));
            s.codes.push_back(IconCode(r));
        }
        s.count = page->GetCountText();
        s.tasks = Tasks().size();
        s.refills = screens->refills;
        return s;
    }
    // Runs the event as loop 1 runs what the worker posts: a task of the loop, inside
    // whatever modal box is up.
    void Land(const LoopOneEvent& e) { ASSERT_TRUE(pwdui::RunOnLoop(ui.Loop(), e.run)) << e.name; }
    CUpgradeTaskInfo& TaskOfRow(int row)
    {
        for (const auto& t : Tasks())
            if (t->nRow == row)
                return *t;
        ADD_FAILURE() << "no task for row " << row;
        return *Tasks().front();
    }

    // Device fates in a batch at the user's stop.
    enum Fate { INSTALLS, SENDS, REFUSED_LOGIN };
    // Lists five devices (out of IP order), ticks the first fates.size() rows and one more
    // row has a file of its own; starts the batch, takes each device to its fate and stops
    // the batch as the user does (the question answered OK) unless told not to. Returns the
    // events the program still posts to loop 1 for it, each list in the order it must keep:
    // the barrier's answer, then the stop answers of the sending devices (after a stop only);
    // each installing device's install percent, its result and its logout's answer.
    std::vector<std::vector<LoopOneEvent>> StoppedBatch(const std::vector<Fate>& fates, std::mt19937* rng = nullptr,
                                                        bool stop = true)
    {
        // A device list of its own each time, as after a new start.
        host->logic = CDeviceListUILogic::Create(screens);
        next = 1;
        page->ResetDeviceList();
        Feed({{"IPC", "127.201.0.3"},
              {"NVR", "127.201.0.1"},
              {"IPC", "127.201.0.5"},
              {"DVR", "127.201.0.2"},
              {"IPC", "127.201.0.4"}});
        for (size_t r = 0; r < fates.size(); ++r)
            CheckRow(int(r));
        page->TakeRowFile(4, other);
        page->StartBatchUpgrade(good);
        auto logic = page->GetUpgradeUILogic();
        std::vector<LoopOneEvent> stops{{"barrier answer", [logic] { logic->Task_Stop_Ret(); }}};
        std::vector<std::vector<LoopOneEvent>> installs;
        for (size_t r = 0; r < fates.size(); ++r) {
            CUpgradeTaskInfo& t = TaskOfRow(int(r));
            const std::string ip = t.szIP, mac = t.szMac;
            const unsigned job = t.nJob;
            const int i = int(r);
            const LONG login = 70 + i, handle = 1070 + i;
            if (fates[r] == REFUSED_LOGIN) {
                logic->Task_Login_Ret(ip, mac, 0, i, 1, job);
                continue;
            }
            logic->Task_Login_Ret(ip, mac, login, i, 0, job);
            logic->Task_StartUpgrade_Ret(ip, mac, handle, i, job, login);
            logic->Task_SendFile_Ret(ip, mac, 1, i, job);
            const std::string name = "row " + std::to_string(r);
            if (fates[r] == SENDS) {
                logic->Task_UpgradeCallBack_Ret(login, handle, 1000, 400);
                stops.push_back({name + " stop answer", [logic, handle] { logic->Task_StopUpgrade_Ret(handle, 1, false); }});
                continue;
            }
            logic->Task_UpgradeCallBack_Ret(login, handle, 1000, 1000);
            const int failed = rng ? int((*rng)() % 2) : 0;
            installs.push_back(
                {{name + " installs", [logic, login, handle] { logic->Task_UpgradeCallBack_Ret(login, handle, -1, 60); }},
                 {name + (failed ? " fails" : " succeeds"),
                  [logic, login, handle, failed] { logic->Task_UpgradeCallBack_Ret(login, handle, 0, failed ? -2 : -1); }},
                 {name + " logout answer", [logic, handle] { logic->Task_StopUpgrade_Ret(handle, 1, true); }}});
        }
        if (!stop)
            return installs;
        answers.Take();
        answers.QueueKey(Qt::Key_Return);
        ClickButton(Batch()); // "Are you to stop the Upgrade ?", OK
        EXPECT_EQ(answers.Take().size(), 1u);
        EXPECT_TRUE(logic->IsStopPending());
        installs.insert(installs.begin(), stops);
        return installs;
    }
    // Clicks as the user does.
    void Click(const std::string& action)
    {
        if (action == "ip_header")
            ClickHeader(Page::COL_IP);
        else if (action == "model_header")
            ClickHeader(Page::COL_MODEL);
        else if (action == "version_header")
            ClickHeader(Page::COL_VERSION);
        else if (action == "batch_button")
            ClickButton(Batch());
        else if (action == "filter_box")
            ClickBox(Filter::ID_IPC);
        else if (action == "filter_keyword") {
            QLineEdit* keyword = dynamic_cast<QLineEdit*>(filter->GetKeywordEdit());
            QTest::keyClicks(keyword, "127");
            QTest::keyClick(keyword, Qt::Key_Return);
        } else if (action == "all_tab") {
            for (QObject* o : dynamic_cast<QWidget*>(page->GetView())->children())
                if (auto* box = dynamic_cast<CSFQTRadioBox*>(o))
                    if (unsigned(box->GetControlId()) == Page::ID_TAB_ALL)
                        ClickWidget(box);
        } else if (action == "row_upgrade") {
            ClickButton(CellButton(4, Page::COL_OPERATE, Page::ID_ROW_UPGRADE));
        } else {
            ADD_FAILURE() << action;
        }
    }
    // Clicks action, expecting its refusal words; holds the box while the events land in
    // it, then closes it. The page's state just before the box closed, and after; without
    // the box (or with an event that did not land) the case ends here, with nothing of the
    // click left to run.
    struct HeldClick {
        PageState inside, after;
    };
    void ClickHeldWhile(const std::string& action, const char* words, const std::vector<LoopOneEvent>& meanwhile,
                        HeldClick& out)
    {
        answers.Take();
        bool held = false;
        {
            const auto hook = answers.Hook([&](const std::string& text) {
                if (held || text.find(words) == std::string::npos)
                    return false;
                held = true;
                for (const LoopOneEvent& e : meanwhile)
                    Land(e);
                EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the box closed under the events";
                out.inside = State();
                return false;
            });
            Click(action);
            PumpUntil([] { return false; }, 30);
        }
        ASSERT_TRUE(held) << action << ": no box \"" << words << "\"";
        EXPECT_TRUE(Saw(answers.Take(), words));
        out.after = State();
    }

    QTimer dialogWatch;
    int dialogsOpened = 0;
};

// A click the page refuses while a stopped batch finishes is over when its box closes: the
// last device reports and its stop answer comes while the box is up, header sorting comes
// back on, and closing the box sorts, queues, refills and opens nothing; the rows keep
// their order, ticks, paths and result icons. Afterwards a header click sorts again.
TEST_F(UpgradeRefusalTest, RefusedClickIsNotTakenWhenItsBoxCloses)
{
    for (const RefusingAction& a : kRefusingActions) {
        for (bool installing : {false, true}) {
            const char* words = installing ? a.whileInstalling : a.whilePending;
            if (!words)
                continue;
            SCOPED_TRACE(std::string(a.name) + (installing ? ", device left installing" : ", stop under way"));
            auto events = StoppedBatch({INSTALLS, SENDS, REFUSED_LOGIN});
            std::vector<LoopOneEvent> meanwhile;
            for (const auto& list : events)
                for (const LoopOneEvent& e : list)
                    meanwhile.push_back(e);
            if (installing) {
                // The barrier's answer and the sending device's stop answer came first.
                ASSERT_NO_FATAL_FAILURE(Land(meanwhile[0]));
                ASSERT_NO_FATAL_FAILURE(Land(meanwhile[1]));
                meanwhile.erase(meanwhile.begin(), meanwhile.begin() + 2);
                ASSERT_EQ(page->GetUpgradeUILogic()->IsLeftInstalling(), 1);
            }
            const std::vector<std::string> order = Column(Page::COL_IP);
            HeldClick c;
            ASSERT_NO_FATAL_FAILURE(ClickHeldWhile(a.name, words, meanwhile, c));
            const auto& [inside, after] = c;
            EXPECT_FALSE(page->IsUpgrading()) << "the batch ended while the box was up";
            EXPECT_EQ(inside.codes[0], UPGRADE_SUCCESS) << "the installing device's own result";
            EXPECT_EQ(inside.codes[1], UPGRADE_CANCELED);
            EXPECT_EQ(inside.ips, order);
            EXPECT_EQ(after, inside) << "the refused click was taken when its box closed";
            EXPECT_EQ(dialogsOpened, 0);
            // Sorting is back: a click now is the user's and sorts.
            ClickHeader(Page::COL_IP);
            EXPECT_NE(Column(Page::COL_IP), order) << "header sorting did not come back";
            EXPECT_TRUE(answers.Take().empty());
        }
    }
}

// The batch button asks whether to stop while the batch runs; its last devices report while
// the question is up, and the batch ends. OK then stops nothing: no stop goes to the device
// loop (whose answer would stop a batch started meanwhile), the batch button stays, and the
// module is not reported stopped.
TEST_F(UpgradeRefusalTest, StopQuestionAnsweredAfterTheBatchEndedStopsNothing)
{
    auto events = StoppedBatch({INSTALLS, INSTALLS}, nullptr, false);
    auto logic = page->GetUpgradeUILogic();
    ASSERT_TRUE(page->IsUpgrading());
    std::vector<LoopOneEvent> meanwhile;
    for (const auto& list : events)
        meanwhile.insert(meanwhile.end(), list.begin(), list.end());
    HeldClick c;
    ASSERT_NO_FATAL_FAILURE(ClickHeldWhile("batch_button", "Are you to stop the Upgrade ?", meanwhile, c));
    const auto& [inside, after] = c;
    EXPECT_FALSE(page->IsUpgrading());
    EXPECT_EQ(inside.codes[0], UPGRADE_SUCCESS);
    EXPECT_EQ(inside.codes[1], UPGRADE_SUCCESS);
    EXPECT_EQ(after, inside);
    EXPECT_EQ(logic->IsStopPending(), 0) << "OK stopped a batch that had ended";
    EXPECT_EQ(logic->IsStopping(), 0);
    EXPECT_TRUE(page->GetStartState());
    EXPECT_TRUE(host->stopped.empty());
    EXPECT_EQ(dialogsOpened, 0);
}

// The page in German from its creation on (the texts' table is read once per process).
class UpgradeRefusalInGerman : public UpgradeRefusalTest {
protected:
    void SetUp() override
    {
        g_nLangIndex = 1;
        UpgradeRefusalTest::SetUp();
    }
    void TearDown() override
    {
        UpgradeRefusalTest::TearDown();
        g_nLangIndex = 0;
    }
};

// The same in German: the header and the batch button say so in German, and closing the
// box after the last device reported leaves the rows as they were.
TEST_F(UpgradeRefusalInGerman, RefusedClickIsNotTakenWhenItsBoxCloses)
{
    // Another test of this process read the English table first: run alone.
    if (QString::fromWCharArray(GetLangText(L"Now upgrading,please wait...")) != "Upgrade läuft, bitte warten...") {
        ASSERT_FALSE(RunningAlone("UPGRADE_PAGE_ALONE")) << "the language file was not read";
        RunCurrentTestAlone("UPGRADE_PAGE_ALONE");
        return;
    }
    for (const char* action : {"ip_header", "batch_button"}) {
        SCOPED_TRACE(action);
        auto events = StoppedBatch({INSTALLS, SENDS});
        ASSERT_NO_FATAL_FAILURE(Land(events[0][0])); // the barrier's answer
        ASSERT_NO_FATAL_FAILURE(Land(events[0][1])); // the sending device's stop answer
        ASSERT_EQ(page->GetUpgradeUILogic()->IsLeftInstalling(), 1);
        const std::vector<std::string> order = Column(Page::COL_IP);
        HeldClick c;
        ASSERT_NO_FATAL_FAILURE(ClickHeldWhile(action, "Upgrade läuft, bitte warten...", events[1], c));
        const auto& [inside, after] = c;
        EXPECT_FALSE(page->IsUpgrading());
        EXPECT_EQ(inside.ips, order);
        EXPECT_EQ(inside.codes[0], UPGRADE_SUCCESS);
        EXPECT_EQ(after, inside) << "the refused click was taken when its box closed";
        EXPECT_EQ(dialogsOpened, 0);
    }
}

// Seeded random orders of what the program posts to loop 1 while a stopped batch
// finishes, some before the click, some while its refusal box is up, the rest after it;
// batches of random fates and a random refusing action. Whatever lands while the box is up,
// closing it changes nothing, and the rows keep the order they had at the click.
// ORV_RANDOM_ORDERS=N runs N orders, ORV_RANDOM_SEED=S starts at seed S.
TEST_F(UpgradeRefusalTest, RandomOrdersAroundARefusedClick)
{
    const char* n = getenv("ORV_RANDOM_ORDERS");
    const char* s = getenv("ORV_RANDOM_SEED");
    const int orders = n ? std::max(1, atoi(n)) : 32;
    const unsigned first = s ? unsigned(strtoul(s, nullptr, 10)) : 1440u;
    for (int k = 0; k < orders; ++k) {
        const unsigned seed = first + unsigned(k);
        std::mt19937 rng(seed);
        std::vector<Fate> fates;
        const int devices = 1 + int(rng() % 3);
        bool anyInstalls = false;
        for (int d = 0; d < devices; ++d) {
            fates.push_back(Fate(rng() % 3));
            anyInstalls = anyInstalls || fates.back() == INSTALLS;
        }
        if (!anyInstalls)
            fates[rng() % fates.size()] = INSTALLS;
        std::vector<std::vector<LoopOneEvent>> lists = StoppedBatch(fates, &rng);
        // One order keeping each list's own: a random list's next event at each step.
        std::vector<LoopOneEvent> order;
        std::vector<size_t> next(lists.size(), 0);
        for (;;) {
            std::vector<size_t> ready;
            for (size_t l = 0; l < lists.size(); ++l)
                if (next[l] < lists[l].size())
                    ready.push_back(l);
            if (ready.empty())
                break;
            const size_t l = ready[rng() % ready.size()];
            order.push_back(lists[l][next[l]++]);
        }
        // The batch ends with the last of the barrier's answer, the stop answers and the
        // results: that one lands after the click.
        size_t lastEnding = 0;
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i].name.find("installs") == std::string::npos
                && order[i].name.find("logout") == std::string::npos)
                lastEnding = i;
        const size_t before = rng() % (lastEnding + 1);
        // Half the orders end the batch while the box is up, the others before or after.
        const size_t during
            = rng() % 2 ? lastEnding + 1 + rng() % (order.size() - lastEnding) : before + rng() % (order.size() - before + 1);
        std::string trace = "seed " + std::to_string(seed) + ":";
        for (size_t i = 0; i < order.size(); ++i)
            trace += (i == before ? " [click] " : " ") + order[i].name + (i + 1 == during ? " [closed]" : "") + ",";
        SCOPED_TRACE(trace);
        for (size_t i = 0; i < before; ++i)
            ASSERT_NO_FATAL_FAILURE(Land(order[i]));
        ASSERT_TRUE(page->IsUpgrading());
        const bool pending = page->GetUpgradeUILogic()->IsStopPending();
        std::vector<const RefusingAction*> refusing;
        for (const RefusingAction& a : kRefusingActions)
            // The batch button is greyed while the stop's answers are out.
            if ((pending ? a.whilePending : a.whileInstalling)
                && (std::string(a.name) != "batch_button" || page->GetStartState()))
                refusing.push_back(&a);
        const RefusingAction& a = *refusing[rng() % refusing.size()];
        SCOPED_TRACE(a.name);
        const std::vector<std::string> atClick = Column(Page::COL_IP);
        HeldClick c;
        ASSERT_NO_FATAL_FAILURE(
            ClickHeldWhile(a.name, pending ? a.whilePending : a.whileInstalling,
                           std::vector<LoopOneEvent>(order.begin() + long(before), order.begin() + long(during)), c));
        EXPECT_EQ(c.after, c.inside) << "the refused click was taken when its box closed";
        for (size_t i = during; i < order.size(); ++i)
            ASSERT_NO_FATAL_FAILURE(Land(order[i]));
        PumpUntil([] { return false; }, 10);
        EXPECT_FALSE(page->IsUpgrading());
        EXPECT_EQ(Column(Page::COL_IP), atClick) << "sorted without a click made while sorting was on";
        EXPECT_EQ(dialogsOpened, 0);
        if (::testing::Test::HasFailure())
            break;
    }
}

// ---- the list's export ----------------------------------------------------------------------

// The cells of a workbook as the workbook reader finds them: "row,column" -> value text.
std::map<std::string, std::string> SheetCells(const std::string& path)
{
    std::map<std::string, std::string> cells;
    CSaveToExcel excel;
    if (!excel.Open(path) || !excel.OpenedFile() || !excel.TakeActiveSheet())
        return cells;
    for (const auto& kv : excel.Workbook()->ActiveSheet()->Cells())
        cells[std::to_string(kv.first.first) + "," + std::to_string(kv.first.second)]
            = kv.second.value.toString().toStdString();
    return cells;
}

class UpgradeExportTest : public UpgradePageTest {
protected:
    void SetUp() override
    {
        UpgradePageTest::SetUp();
        ASSERT_TRUE(mkdtemp(folder));
        // Wait boxes stay up; the boxes that end an export are answered.
        answers.hook = [](const std::string& text) { return text.find("please wait") != std::string::npos; };
    }
    void TearDown() override
    {
        UpgradePageTest::TearDown();
        std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    }
    // A device straight onto the page, as a search or an import adds it.
    void Add(const std::string& ip, const std::string& mac, int n, int ipVersion = 4)
    {
        DEVICE_INFO_PTR d = NewDeviceInfo();
        DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
        r.iIPVersion = ipVersion;
        std::snprintf(r.szIP, sizeof r.szIP, "%s", ip.c_str());
        std::snprintf(r.szMac, sizeof r.szMac, "%s", mac.c_str());
        std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "%s", n % 3 ? "IPC" : "");
        std::snprintf(r.szDetailType, sizeof r.szDetailType, "ZQ-NVR-%d", n);
        std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "%08d", n);
        std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "2.%d.0", n);
        std::snprintf(r.szSubmask, sizeof r.szSubmask, "255.255.0.0");
        std::snprintf(r.szGateway, sizeof r.szGateway, "10.0.0.1");
        r.nPort = 30000 + n;
        r.byInitStatus = uint8_t(n % 2 ? 1 : 2);
        page->AddDeviceInfo(d.get());
        page->InsertDevice(&r, false);
    }
    // The workbook the export wrote before: each checked row's device looked up by a walk of
    // the stored devices.
    void WriteAsBefore(const std::string& path)
    {
        CSaveToExcel excel;
        ASSERT_TRUE(excel.Open(std::string()) && excel.WriteDeviceListHeader());
        CSFListCtrl* list = page->GetListCtrl();
        for (int row = 0; row < list->GetItemCount(); ++row) {
            if (!list->IsCheck(row))
                continue;
            const int i = FindListedDevice(page->GetDevices(), Cell(row, Page::COL_IP), Cell(row, Page::COL_MAC));
            if (i >= 0) {
                ASSERT_TRUE(excel.WriteDeviceRow(&page->GetDevices()[size_t(i)].stuSearchInfo));
            }
        }
        ASSERT_TRUE(excel.SaveAs(path));
    }
    std::vector<std::string> Said()
    {
        std::vector<std::string> ends;
        for (const std::string& t : answers.Take())
            if (t.find("Export device list") != std::string::npos)
                ends.push_back(t);
        return ends;
    }

    char folder[40] = "/tmp/orv_upgrade_export_XXXXXX";
};

// Lists with an IP listed twice (other MACs, the same MAC in other case, no MAC), IPv6
// addresses and rows whose device is gone, ticked at random: the export writes the cells the
// walk per row wrote, row for row.
TEST_F(UpgradeExportTest, WritesTheCellsThatTheLookUpPerRowWrote)
{
    const int seeds = std::getenv("ORV_RANDOM_ORDERS") ? std::max(1, std::atoi(std::getenv("ORV_RANDOM_ORDERS"))) : 12;
    const std::string dir = folder;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random{unsigned(seed)};
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        page->ResetDeviceList();
        const char* ips[] = {"10.1.0.1", "10.1.0.2", "10.1.0.3", "fd00:5a::7", "fd00:5a::8", "10.1.0.44"};
        const char* macs[] = {"02:5a:00:00:00:01", "02:5A:00:00:00:01", "", "02:5a:00:00:00:02", "02:5a:00:00:00:03"};
        const int count = 10 + pick(30);
        for (int n = 0; n < count; ++n) {
            const int ip = pick(6);
            Add(ips[ip], macs[pick(5)], n, ip == 3 || ip == 4 ? 6 : 4);
        }
        CSFListCtrl* list = page->GetListCtrl();
        ASSERT_EQ(list->GetItemCount(), count);
        int checked = 0;
        for (int row = 0; row < count; ++row) {
            // Some rows lose their device: a MAC or an IP no stored device has, or no MAC.
            switch (pick(8)) {
            case 0:
                list->SetItemText(row, Page::COL_MAC, L"02:5a:00:00:00:99");
                break;
            case 1:
                list->SetItemText(row, Page::COL_IP, L"10.9.9.9");
                break;
            case 2:
                list->SetItemText(row, Page::COL_MAC, L"");
                break;
            default:
                break;
            }
            if (pick(3) != 0) {
                list->SetCheck(row, 1);
                ++checked;
            }
        }
        if (checked == 0) {
            list->SetCheck(0, 1);
            ++checked;
        }
        const std::string before = dir + "/before.xlsx";
        WriteAsBefore(before);
        const std::string out = dir + "/" + std::to_string(seed);
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        EXPECT_TRUE(page->ExportTo(out));
        EXPECT_EQ(Said(), std::vector<std::string>{"Attention|Export device list succeed!|"});
        const std::map<std::string, std::string> want = SheetCells(before), got = SheetCells(out + "/Device.xls");
        ASSERT_GT(want.size(), 10u);
        EXPECT_EQ(got, want);
        EXPECT_FALSE(page->IsExporting());
    }
}

// A list past the reader's bounds for users' files (20 001 rows, 10 cells each) is saved
// whole: the export reports success and the file holds every row.
TEST_F(UpgradeExportTest, ListOfMoreThan19999DevicesIsSaved)
{
    const int rows = 20001;
    for (int n = 0; n < rows; ++n)
        Add("10." + std::to_string(n / 65536) + "." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256),
            "02:5a:00:00:00:01", n);
    CSFListCtrl* list = page->GetListCtrl();
    ASSERT_EQ(list->GetItemCount(), rows);
    for (int row = 0; row < rows; ++row)
        list->SetCheck(row, 1);
    const std::string dir = folder;
    EXPECT_TRUE(page->ExportTo(dir));
    EXPECT_EQ(Said(), std::vector<std::string>{"Attention|Export device list succeed!|"});
    EXPECT_FALSE(page->IsExporting());

    QFile file(QString::fromStdString(dir + "/Device.xls"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    orvxl::SReadBounds room;
    room.cells = room.strings = room.markup = room.attributes = 4000000;
    room.partBytes = room.inflatedBytes = room.workbookFile = 256u << 20;
    std::string why;
    std::unique_ptr<orvxl::CWorkbook> book
        = orvxl::ReadXlsx(data.constData(), size_t(data.size()), &why, nullptr, room);
    ASSERT_NE(book, nullptr) << why;
    const orvxl::SUsedRange used = book->ActiveSheet()->UsedRange();
    EXPECT_EQ(used.rows, rows + 1);
    EXPECT_EQ(used.columns, 10);
}

// Runs call on loop 1 after turns more of its tasks: posted behind the export's slices, each
// turn lands between two of them.
struct AfterTurns {
    int turns = 0;
    std::function<void()> call;
    bool done = false;
    void Task_Turn(std::shared_ptr<AfterTurns> self)
    {
        if (turns-- > 0) {
            SF_POST_TASK(ML_MAIN, &AfterTurns::Task_Turn, "test", self, self);
            return;
        }
        call();
        done = true;
    }
};

// A found device of the invented fleet: IP and MAC from n, every 9th device on the IP of the
// one before it (an IP conflict).
DEVICE_INFO_PTR FleetDevice(int n, uint8_t searchNo)
{
    const int at = n % 9 == 0 ? n - 1 : n;
    char ip[32];
    std::snprintf(ip, sizeof ip, "10.77.%d.%d", (at >> 8) & 255, at & 255);
    DEVICE_INFO_PTR d = pwdui::FoundDevice(n, 4, ip, n % 4 ? "IPC" : "NVR", searchNo);
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    std::snprintf(r.szMac, sizeof r.szMac, "02:5a:77:%02x:%02x:%02x", (n >> 16) & 255, (n >> 8) & 255, n & 255);
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "ZQ-FLEET-%d", n % 5);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "3.%d.1", n % 7);
    r.byInitStatus = 0x82;
    return d;
}

std::string FileBytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
}

// While the export copies its rows and writes them, the page changes as the device list and
// the user change it: a search's answers append rows, a refill empties the list and fills it
// again unchecked, a device added by hand empties it and lists it again in a new order, a key
// closes the wait box. Seeded orders of these, each landing between two turns of the copy or
// while the writer runs: Device.xls is then the old file with the export said to have failed,
// or a new one with the rows checked at the click, in their order; nothing else is left in
// the folder.
TEST_F(UpgradeExportTest, PageChangingDuringTheExportLeavesTheOldFileOrTheRowsOfTheClick)
{
    const int seeds = std::getenv("ORV_RANDOM_ORDERS") ? std::max(1, std::atoi(std::getenv("ORV_RANDOM_ORDERS"))) : 8;
    const std::string old = "the list of last week";
    int fails = 0, wholes = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random{unsigned(seed) * 7919u};
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        // A list logic of the seed's own: a device added by hand lists again all it knows.
        host->logic = CDeviceListUILogic::Create(screens);
        page->ResetDeviceList();
        const int count = 1200 + pick(500);
        for (int n = next; n < next + count; ++n)
            host->logic->Task_InsertDevice(FleetDevice(n, host->logic->GetSearchNo()));
        next += count;
        CSFListCtrl* list = page->GetListCtrl();
        ASSERT_GT(list->GetItemCount(), 1000);
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (pick(3) != 0)
                list->SetCheck(row, 1);
        // The rows at the click, by the walk per row.
        std::vector<std::string> want;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            if (!list->IsCheck(row))
                continue;
            const int i = FindListedDevice(page->GetDevices(), Cell(row, Page::COL_IP), Cell(row, Page::COL_MAC));
            ASSERT_GE(i, 0);
            const DEVICE_SEARCH_INFO& r = page->GetDevices()[size_t(i)].stuSearchInfo;
            want.push_back(std::string(r.szIP) + " " + r.szMac + " " + r.szSerialNo);
        }
        const std::string dir = std::string(folder) + "/" + std::to_string(seed);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string target = dir + "/Device.xls";
        {
            QFile f(QString::fromStdString(target));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old.data(), qint64(old.size())) == qint64(old.size()));
        }

        std::vector<std::shared_ptr<AfterTurns>> events;
        std::string plan;
        const int planned = 1 + pick(3);
        for (int e = 0; e < planned; ++e) {
            auto ev = std::make_shared<AfterTurns>();
            // The copy takes at least two turns (at most 2000 steps each, a step per device and
            // per row), the writer many more. The first event lands after the copy's first
            // turn, each seed's of the next kind.
            ev->turns = e == 0 ? 0 : pick(3) ? pick(3) : pick(60);
            switch (e == 0 ? seed % 4 : pick(4)) {
            case 0: // a search's answers: rows appended, unchecked
                plan += "answers@";
                ev->call = [this] {
                    for (int k = 0; k < 50; ++k)
                        host->logic->Task_InsertDevice(FleetDevice(next++, host->logic->GetSearchNo()));
                };
                break;
            case 1: // the filter's refill
                plan += "refill@";
                ev->call = [this] { host->logic->Task_FilterFunc(DLP_UPGRADE); };
                break;
            case 2: { // a device added by hand: the list emptied and listed again, it first
                plan += "manual-add@";
                DEVICE_INFO_PTR d = FleetDevice(next++, host->logic->GetSearchNo());
                d->bManualAdd = true;
                ev->call = [this, d] { host->logic->SortAddDevice(d); };
                break;
            }
            default: // Escape on the wait box (the box that ends the export is the answerer's)
                plan += "escape@";
                ev->call = [] {
                    QWidget* box = QApplication::activeModalWidget();
                    bool waiting = false;
                    for (QLabel* l : box ? box->findChildren<QLabel*>() : QList<QLabel*>())
                        waiting = waiting || l->text().contains("please wait");
                    if (waiting)
                        QTest::keyClick(box, Qt::Key_Escape);
                };
                break;
            }
            plan += std::to_string(ev->turns) + " ";
            events.push_back(ev);
        }
        SCOPED_TRACE("events " + plan);
        for (const std::shared_ptr<AfterTurns>& ev : events)
            SF_POST_TASK(ML_MAIN, &AfterTurns::Task_Turn, "test", ev, ev);
        const bool ok = page->ExportTo(dir);
        EXPECT_FALSE(page->IsExporting());
        // A list made again by hand takes seconds in a Debug build on a loaded machine.
        ASSERT_TRUE(PumpUntil(
            [&] { return std::all_of(events.begin(), events.end(), [](const auto& ev) { return ev->done; }); }, 60000));
        EXPECT_EQ(Said(),
                  std::vector<std::string>{ok ? "Attention|Export device list succeed!|"
                                              : "Attention|Export device list failed!|"});
        if (!ok) {
            ++fails;
            EXPECT_EQ(FileBytes(target), old) << "a failed export replaced the old list";
        } else {
            ++wholes;
            CSaveToExcel excel;
            ASSERT_TRUE(excel.Open(target) && excel.OpenedFile());
            std::vector<DEVICE_INFO> read;
            excel.ReadDeviceList(read, "Initialized", "Not initialized");
            std::vector<std::string> got;
            for (const DEVICE_INFO& d : read)
                got.push_back(std::string(d.stuSearchInfo.szIP) + " " + d.stuSearchInfo.szMac + " "
                              + d.stuSearchInfo.szSerialNo);
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want) << "the rows written are not the rows checked at the click";
        }
        QStringList left
            = QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList{"Device.xls"}) << "pieces of the save left";
    }
    std::printf("%d exports whole, %d failed\n", wholes, fails);
}

// Whole exports and exports whose save fails inside the writer (files beyond a size limit,
// as on a full disk), the writer's threads held at seeded random points: the moment the
// closing box shows, the folder holds Device.xls (the old one after a failure) and nothing
// of the export beside it.
TEST_F(UpgradeExportTest, NothingOfAnExportIsBesideTheListWhenItsBoxShows)
{
    for (int n = 0; n < 300; ++n)
        Add("10.2." + std::to_string(n / 256) + "." + std::to_string(n % 256), "02:5a:00:00:01:01", n);
    for (int row = 0; row < page->GetListCtrl()->GetItemCount(); ++row)
        page->GetListCtrl()->SetCheck(row, 1);
    const std::string dir = folder, list = dir + "/Device.xls";
    auto listing = [dir] {
        return QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    std::vector<QStringList> atTheBox;
    const auto hook = answers.Hook([&](const std::string& text) {
        if (text.find("Export device list") != std::string::npos)
            atTheBox.push_back(listing());
        return text.find("please wait") != std::string::npos;
    });
    // A file size limit for the failed saves: past it a write fails (EFBIG) rather than the
    // signal ending the test. Both given back however the test ends.
    struct SizeLimit {
        struct rlimit unlimited {};
        void (*signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
        SizeLimit() { getrlimit(RLIMIT_FSIZE, &unlimited); }
        bool Set(bool limited)
        {
            struct rlimit limit = unlimited;
            if (limited)
                limit.rlim_cur = 2048;
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        ~SizeLimit()
        {
            Set(false);
            std::signal(SIGXFSZ, signal);
        }
    } sizeLimit;
    calltest::Holding holding;
    const int seeds = std::getenv("ORV_RANDOM_ORDERS") ? std::max(1, std::atoi(std::getenv("ORV_RANDOM_ORDERS"))) : 2;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random{unsigned(seed)};
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(std::string(whole ? "whole" : "failed") + ", seed " + std::to_string(seed));
            calltest::HoldAtRandom(random, 150, 50);
            {
                QFile old(QString::fromStdString(list));
                ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate) && old.write("old") == 3);
            }
            const QStringList before = listing();
            atTheBox.clear();
            ASSERT_TRUE(sizeLimit.Set(!whole));
            const bool ok = page->ExportTo(dir);
            ASSERT_TRUE(sizeLimit.Set(false));
            EXPECT_EQ(ok, whole);
            EXPECT_EQ(Said(),
                      std::vector<std::string>{whole ? "Attention|Export device list succeed!|"
                                                     : "Attention|Export device list failed!|"});
            ASSERT_EQ(atTheBox.size(), 1u);
            EXPECT_EQ(atTheBox[0], before) << "something of the export was there when its box showed";
            EXPECT_EQ(FileBytes(list) == "old", !whole);
        }
    }
}

} // namespace
