// The cloud upgrade page offscreen, fed through the real device list logic with invented
// records (the helper and device loops hold their tasks and never run them): the rows of
// every stored state, the look-ups by IP and MAC, the placement, and the refusals and
// hand-overs of the five tool buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "../pwdreset/pwdreset_ui_kit.h"
#include "../search/search_test_util.h"
#include "CloudModalAnswers.h"
#include "CloudOfflinePackage.h"
#include "CloudPageHost.h"
#include "CloudShownPage.h"
#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTProgressCtrl.h"
#include "search/DeviceListUILogic.h"

using namespace LumivoBase;
using pwdui::PumpUntil;
using searchtest::TestLoop;

namespace {

using Page = CCloudUpgradeEventImp;

// The answerer with the box texts it read, each without its caption ("Attention").
class Answerer : public cloudtest::ModalAnswers {
public:
    Answerer()
    {
        onBox = [this](QWidget*, const std::string& labels) {
            const std::string caption = "Attention|";
            EXPECT_EQ(labels.compare(0, caption.size(), caption), 0) << labels;
            texts.push_back(labels.compare(0, caption.size(), caption) == 0 ? labels.substr(caption.size()) : labels);
        };
    }
    std::vector<std::string> texts;
    std::vector<std::string> Take()
    {
        std::vector<std::string> t;
        t.swap(texts);
        return t;
    }
};

// The label texts of a window each time it is shown.
class WaitBoxWatch : public QObject {
public:
    std::vector<std::string> shown;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            std::string labels;
            for (QLabel* l : static_cast<QWidget*>(o)->findChildren<QLabel*>())
                if (!l->text().isEmpty())
                    labels += l->text().toStdString() + "|";
            shown.push_back(labels);
        }
        return false;
    }
};

// The number of the search the invented devices come from.
uint8_t g_searchNo = 0;

// An invented found device.
DEVICE_INFO_PTR Found(int n, const char* ip, const char* type, const char* model, const char* version = "2.1.0",
                      int ipVersion = 4)
{
    DEVICE_INFO_PTR d = pwdui::FoundDevice(n, ipVersion, ip, type, g_searchNo);
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    std::snprintf(r.szMac, sizeof r.szMac, "02:5c:00:00:02:%02x", n);
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "%s", model);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "%s", version);
    r.byInitStatus = 0x82;
    return d;
}

// The control with this id in a cell, null when the cell has none.
QWidget* CellControl(CSFListCtrl* list, int row, int col, unsigned id)
{
    if (CSFQTButton* b = SFListCellButton(list, row, col, id))
        return b;
    QWidget* cell = SFListCellInSight(list, row, col);
    for (CSFQTProgressCtrl* p : cell ? cell->findChildren<CSFQTProgressCtrl*>() : QList<CSFQTProgressCtrl*>())
        if (p->GetControlId() == int(id))
            return p;
    return nullptr;
}

// Shown when its cell is: made and not hidden.
bool Shown(CSFListCtrl* list, int row, int col, unsigned id)
{
    QWidget* w = CellControl(list, row, col, id);
    return w && w->isVisibleTo(w->parentWidget());
}

std::string Text(QWidget* w)
{
    auto* b = qobject_cast<QAbstractButton*>(w);
    return b ? b->text().toStdString() : std::string();
}

class CloudPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orv_cloudpage_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir).toStdWString();
        CConfigRegistry::Instance().CloudEnable = true;
        page = cloudtest::ShowCloudPage(host, screens);
        ASSERT_NE(dynamic_cast<QWidget*>(page->GetView()), nullptr);
        g_searchNo = host->logic->GetSearchNo();
    }
    void TearDown() override
    {
        page.reset();
        host->logic.reset();
        CConfigRegistry::Instance().CloudEnable = false;
        CConfigRegistry::Instance().DownloadPath.clear();
        const std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    CSFListCtrl* List() { return page->GetListCtrl(); }
    QTableWidget* Table() { return dynamic_cast<QTableWidget*>(List()); }
    std::string Cell(int row, int col) { return SFListCell(List(), row, col); }
    void Feed(const DEVICE_INFO_PTR& d) { host->logic->Task_InsertDevice(d); }
    // Three listed devices, the first two ticked.
    void ListThree()
    {
        Feed(Found(1, "127.202.0.1", "IPC", "DEMO-C1"));
        Feed(Found(2, "127.202.0.2", "NVR", "DEMO-N2"));
        Feed(Found(3, "127.202.0.3", "IPC", "DEMO-C3"));
        ASSERT_EQ(SFListRows(List()), 3);
        List()->SetCheck(0, 1);
        List()->SetCheck(1, 1);
    }
    // A sub-folder of dir whose whole path is exactly n characters long; made.
    std::string FolderOfLength(size_t n, char fill)
    {
        std::string path = dir + "/";
        while (path.size() < n) {
            const size_t part = std::min<size_t>(n - path.size(), 100);
            path += std::string(part, fill);
            if (path.size() < n)
                path += "/";
            if (path.back() != '/')
                mkdir(path.c_str(), 0700);
            else
                mkdir(path.substr(0, path.size() - 1).c_str(), 0700);
        }
        mkdir(path.c_str(), 0700);
        return path;
    }
    // A press of a tool button as its command runs it; the boxes it showed.
    std::vector<std::string> Press(void (Page::*handler)())
    {
        answers.Take();
        QTimer::singleShot(0, [this, handler] { ((*page).*handler)(); });
        PumpFor(60);
        EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 10000));
        return answers.Take();
    }
    static void PumpFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::string Caption(unsigned id)
    {
        return Text(dynamic_cast<QWidget*>(page->GetToolButton(id)));
    }
    bool Enabled(unsigned id) { return dynamic_cast<QWidget*>(page->GetToolButton(id))->isEnabled(); }

    pwdui::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop helper{ML_HELPER, 2};
    TestLoop sdk{ML_SDK, 2};
    std::string dir;
    std::shared_ptr<cloudtest::CloudPageHost> host = std::make_shared<cloudtest::CloudPageHost>();
    std::shared_ptr<cloudtest::CloudScreens> screens = std::make_shared<cloudtest::CloudScreens>();
    std::shared_ptr<Page> page;
    Answerer answers;
};

// ---- rows -----------------------------------------------------------------------------------

// Every stored state: what the state columns show, which controls are visible, for a
// device row and for the same record as a remote row under it.
TEST_F(CloudPageTest, RowStateTable)
{
    struct Case {
        const char* name;
        int checkOk, error, hasNew, download, progress;
        const char* col6;
        const char* col7;
        bool resultButtons, downloadButton, downloadBar, upgradeButton;
        const char* downloadText;
    };
    const Case cases[] = {
        {"check failed", 0, 13, 1, 3, 0, "check failed", "", true, false, false, false, "DownLoad"},
        {"no new version", 1, 0, 0, 3, 0, "no new version", "", false, false, false, false, "DownLoad"},
        {"offered", 1, 0, 1, 0, 0, "V9.9.9-cloud", "", false, true, false, false, "DownLoad"},
        {"downloading", 1, 0, 1, 1, 40, "V9.9.9-cloud", "", false, false, false, false, "DownLoad"},
        {"to be continued", 1, 0, 1, 2, 37, "V9.9.9-cloud", "", false, true, true, false, "Continue"},
        {"downloaded", 1, 0, 1, 3, 100, "V9.9.9-cloud", "finish", false, false, false, true, "DownLoad"},
        {"download failed", 1, 0, 1, 4, 0, "V9.9.9-cloud", "", false, true, false, false, "fail,again"},
        {"unknown download state", 1, 0, 1, 7, 0, "V9.9.9-cloud", "", false, false, false, false, "DownLoad"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DEVICE_INFO_PTR d = Found(++n, "127.202.1.1", "NVR", "DEMO-N");
        std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "02:5c:00:00:03:%02x", n);
        d->byCloudCheckOk = uint8_t(c.checkOk);
        d->nCloudCheckResult = c.error;
        d->byCloudHasNewVersion = uint8_t(c.hasNew);
        std::snprintf(d->szCloudNewestVersion, sizeof d->szCloudNewestVersion, "V9.9.9-cloud");
        d->nCloudUpgradeState = c.download;
        d->nCloudDownloadProgress = c.progress;
        const int row = SFListRows(List());
        page->InsertStoredDevice(d.get(), false);

        strudevice remote{};
        std::snprintf(remote.Type, sizeof remote.Type, "IPC");
        std::snprintf(remote.DeviceID, sizeof remote.DeviceID, "cam-%d", n);
        std::snprintf(remote.SN, sizeof remote.SN, "RSN%d", n);
        std::snprintf(remote.SWVersion, sizeof remote.SWVersion, "1.0.%d", n);
        std::snprintf(remote.Mac, sizeof remote.Mac, "%s", d->stuSearchInfo.szMac);
        remote.CheckResult = uint8_t(c.checkOk);
        remote.ErrorCode = c.error;
        remote.HasNewVersion = uint8_t(c.hasNew);
        std::snprintf(remote.NewVersion, sizeof remote.NewVersion, "V9.9.9-cloud");
        remote.DownLoadStatus = c.download;
        remote.DownloadProgress = c.progress;
        page->InsertRemoteDevice(&remote, row + 1);
        ASSERT_EQ(SFListRows(List()), row + 2);

        EXPECT_EQ(Cell(row, Page::COL_MODEL), "NVR");
        EXPECT_EQ(Cell(row, Page::COL_VERSION), "V2.1.0");
        EXPECT_EQ(Cell(row + 1, Page::COL_VERSION), "1.0." + std::to_string(n)) << "a remote version has no V";
        EXPECT_EQ(Cell(row + 1, Page::COL_IP), "cam-" + std::to_string(n));
        EXPECT_EQ(List()->GetItemData(row, Page::COL_MAC), 0ul);
        EXPECT_EQ(List()->GetItemData(row + 1, Page::COL_MAC), static_cast<unsigned long>(row + 1));
        for (int r : {row, row + 1}) {
            SCOPED_TRACE(r == row ? "device row" : "remote row");
            EXPECT_EQ(Cell(r, Page::COL_CHECKSTATE), c.col6);
            EXPECT_EQ(Cell(r, Page::COL_DOWNLOAD), c.col7);
            EXPECT_EQ(Shown(List(), r, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT), c.resultButtons);
            EXPECT_EQ(Shown(List(), r, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH), c.resultButtons);
            if (c.resultButtons) {
                EXPECT_EQ(List()->GetItemData(r, Page::COL_CHECKSTATE), static_cast<unsigned long>(c.error));
            }
            EXPECT_EQ(Shown(List(), r, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD), c.downloadButton);
            EXPECT_EQ(Shown(List(), r, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS), c.downloadBar);
            EXPECT_EQ(Text(CellControl(List(), r, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)), c.downloadText);
            EXPECT_EQ(Shown(List(), r, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE), c.upgradeButton);
            EXPECT_FALSE(Shown(List(), r, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_PROGRESS));
            EXPECT_FALSE(Shown(List(), r, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT));
            if (c.downloadBar) {
                auto* bar = dynamic_cast<CSFQTProgressCtrl*>(
                    CellControl(List(), r, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS));
                ASSERT_NE(bar, nullptr);
                EXPECT_EQ(bar->GetPos(), c.progress);
            }
        }
    }
    // Stored rows take the page's number counter; remote rows have no number.
    EXPECT_EQ(Cell(0, Page::COL_NO), "0");
    EXPECT_EQ(Cell(2, Page::COL_NO), "1");
    EXPECT_EQ(Cell(1, Page::COL_NO), "");
}

// Found rows: the model, class or "unkown", the "V" rule, the number and the checking text;
// no operation control is shown on a new row.
TEST_F(CloudPageTest, FoundAndCheckingRows)
{
    struct Case {
        const char* type;
        const char* model;
        const char* version;
        bool checking;
        const char* modelCell;
        const char* versionCell;
        const char* stateCell;
    };
    const Case cases[] = {
        {"IPC", "DEMO-C", "2.1.0", false, "DEMO-C", "V2.1.0", ""},
        {"IPC", "", "", false, "", "", ""},
        {"IPC", "", "2.1.0", true, "IPC", "V2.1.0", "checking..."},
        {"unknown", "DEMO IP CAMERA", "2.1.0", true, "IPC", "V2.1.0", "checking..."},
        {"", "", "", true, "unkown", "", "checking..."},
    };
    EXPECT_FALSE(Enabled(Page::ID_BTN_DOWNLOADFILE)) << "no row yet";
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row);
        DEVICE_INFO_PTR d = Found(row + 1, "127.202.2.1", c.type, c.model, c.version);
        if (c.checking)
            page->InsertCheckingDevice(&d->stuSearchInfo, false);
        else
            page->InsertDevice(&d->stuSearchInfo, false);
        EXPECT_EQ(Cell(row, Page::COL_NO), std::to_string(row + 1));
        EXPECT_EQ(Cell(row, Page::COL_MODEL), c.modelCell);
        EXPECT_EQ(Cell(row, Page::COL_VERSION), c.versionCell);
        EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), c.stateCell);
        EXPECT_EQ(Cell(row, Page::COL_MAC), d->stuSearchInfo.szMac);
        for (auto [col, id] : {std::pair<int, unsigned>{Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD},
                               {Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS},
                               {Page::COL_UPGRADE, Page::ID_ROW_UPGRADE},
                               {Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_PROGRESS},
                               {Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT}}) {
            EXPECT_NE(CellControl(List(), row, col, id), nullptr) << id;
            EXPECT_FALSE(Shown(List(), row, col, id)) << id;
        }
        ++row;
    }
    for (unsigned id : {Page::ID_BTN_SAVE, Page::ID_BTN_DOWNLOADFILE, Page::ID_BTN_KEYUPGRADE, Page::ID_BTN_CHECKREFRUSH})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_TRUE(Table()->isVisibleTo(dynamic_cast<QWidget*>(page->GetView())));
    EXPECT_FALSE(page->IsEmptyTipShown());

    // A stored record whose class cannot be named gets no row.
    DEVICE_INFO_PTR nameless = Found(9, "127.202.2.9", "", "");
    page->InsertStoredDevice(nameless.get(), false);
    EXPECT_EQ(SFListRows(List()), row);
}

TEST_F(CloudPageTest, FindDeviceIndexTable)
{
    auto store = [&](int n, const char* ip, const char* mac) {
        DEVICE_INFO_PTR d = Found(n, ip, "IPC", "DEMO");
        std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "%s", mac);
        page->AddDeviceInfo(d.get());
    };
    store(1, "127.202.3.1", "02:5c:00:00:00:aa");
    store(2, "127.202.3.1", "02:5c:00:00:00:bb");
    store(3, "127.202.3.2", "");
    store(4, "127.202.3.4", "02:5c:00:00:00:dd");
    // Same IP as an earlier device: both are marked as in conflict.
    EXPECT_TRUE(page->GetDevices()[0].bIPConflict);
    EXPECT_FALSE(page->GetDevices()[1].bIPConflict);

    struct Case {
        const char* ip;
        const char* mac;
        int index;
    };
    const Case cases[] = {
        {"127.202.3.1", "02:5C:00:00:00:AA", 0}, // any case
        {"127.202.3.1", "02:5c:00:00:00:bb", 1}, // same IP, the other MAC
        {"127.202.3.1", "", 0},                  // an empty row MAC takes the first of the IP
        {"127.202.3.2", "02:5c:00:00:00:cc", 2}, // an empty stored MAC matches
        {"127.202.3.1", "02:5c:00:00:00:ee", -1},
        {"127.202.3.10", "02:5c:00:00:00:aa", -1}, // the IP exactly, not its beginning
        {"127.202.3.4 ", "02:5c:00:00:00:dd", -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        DEVICE_INFO_PTR d = Found(20, cases[i].ip, "IPC", "DEMO");
        std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "%s", cases[i].mac);
        page->InsertDevice(&d->stuSearchInfo, false);
        EXPECT_EQ(page->FindDeviceIndex(int(i)), cases[i].index) << cases[i].ip << " " << cases[i].mac;
    }
    EXPECT_EQ(page->FindDeviceIndex(-1), -1);
}

TEST_F(CloudPageTest, SetRowColorByIpTable)
{
    const char* ips[] = {"127.202.4.1", "127.202.4.10", "127.202.4.1", "127.202.4.2"};
    int n = 0;
    for (const char* ip : ips) {
        DEVICE_INFO_PTR d = Found(++n, ip, "IPC", "DEMO");
        page->InsertDevice(&d->stuSearchInfo, false);
    }
    const QColor mark(230, 110, 100);
    auto marked = [&] {
        std::vector<int> rows;
        for (int r = 0; r < SFListRows(List()); ++r)
            if (Table()->item(r, Page::COL_IP)->background().color() == mark)
                rows.push_back(r);
        return rows;
    };
    struct Case {
        const char* ip;
        std::vector<int> rows; // marked afterwards
    };
    const Case cases[] = {
        {"127.202.4.3", {}},
        {"127.202.4", {}}, // not a prefix match
        {"127.202.4.1", {0}}, // the first of two rows with the IP only
        {"127.202.4.10", {0, 1}},
    };
    for (const Case& c : cases) {
        page->SetRowColorByIp(c.ip);
        EXPECT_EQ(marked(), c.rows) << c.ip;
    }
}

// The device list logic's feed: IPv4 devices only, the empty tip switched, a stop-check
// blocking new devices, and nothing while "CloudEnable" is off.
TEST_F(CloudPageTest, FeedFromTheDeviceList)
{
    EXPECT_TRUE(page->IsEmptyTipShown());
    CConfigRegistry::Instance().CloudEnable = false;
    Feed(Found(1, "127.202.5.1", "IPC", "DEMO-1"));
    EXPECT_EQ(SFListRows(List()), 0);
    EXPECT_TRUE(page->GetDevices().empty());

    CConfigRegistry::Instance().CloudEnable = true;
    Feed(Found(2, "127.202.5.2", "IPC", "DEMO-2"));
    Feed(Found(3, "fd00::5:3", "IPC", "DEMO-3", "2.1.0", 6));
    Feed(Found(4, "127.202.5.4", "NVR", "DEMO-4"));
    EXPECT_EQ(SFListColumn(List(), Page::COL_IP), (std::vector<std::string>{"127.202.5.2", "127.202.5.4"}));
    EXPECT_FALSE(page->IsEmptyTipShown());
    EXPECT_TRUE(Table()->isVisibleTo(dynamic_cast<QWidget*>(page->GetView())));

    page->SetStopCheck(1);
    Feed(Found(5, "127.202.5.5", "IPC", "DEMO-5"));
    EXPECT_EQ(SFListRows(List()), 2);
    page->SetStopCheck(0);
    Feed(Found(6, "127.202.5.6", "IPC", "DEMO-6"));
    EXPECT_EQ(SFListRows(List()), 3);

    // A new search empties the page and shows the tip until the first device.
    ASSERT_EQ(host->logic->StartSearch(SF_SEARCH_NIC, 0, ""), 1);
    host->logic->Task_PreStartSearch_Ret(SF_SEARCH_NIC, 0, "", {});
    g_searchNo = host->logic->GetSearchNo();
    EXPECT_EQ(SFListRows(List()), 0);
    EXPECT_TRUE(page->GetDevices().empty());
    EXPECT_TRUE(page->IsEmptyTipShown());
}

// ---- placement ------------------------------------------------------------------------------

TEST_F(CloudPageTest, Placement)
{
    auto rect = [](CSFButton* b) { return dynamic_cast<QWidget*>(b)->geometry(); };
    // Get and Save: 78 x 30 at 20 and 10 apart, or as wide as their texts need beside the icon.
    const QRect get = rect(page->GetToolButton(Page::ID_BTN_GET));
    const QRect save = rect(page->GetToolButton(Page::ID_BTN_SAVE));
    EXPECT_EQ(get.topLeft(), QPoint(20, 20));
    EXPECT_EQ(save.topLeft(), QPoint(get.right() + 1 + 10, 20));
    for (const QRect& r : {get, save}) {
        EXPECT_GE(r.width(), 78);
        EXPECT_LE(r.width(), 90) << "no wider than the English text needs";
        EXPECT_EQ(r.height(), 30);
    }
    EXPECT_EQ(rect(page->GetToolButton(Page::ID_BTN_DOWNLOADFILE)), QRect(590, 580, 125, 30));
    EXPECT_EQ(rect(page->GetToolButton(Page::ID_BTN_KEYUPGRADE)), QRect(725, 580, 125, 30));
    EXPECT_EQ(rect(page->GetToolButton(Page::ID_BTN_CHECKREFRUSH)), QRect(860, 580, 125, 30));
    EXPECT_EQ(Table()->geometry(), QRect(8, 60, 984, 500));
    // NO. is no narrower than the header's least section (36).
    const int widths[] = {39, 36, 162, 108, 127, 152, 137, 108};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(Table()->columnWidth(c), widths[c]) << c;
    EXPECT_TRUE(Table()->isColumnHidden(Page::COL_MAC));
    // At a height of 150 the list is 30 high and the prompt sits at 25.
    page->GetView()->MoveWindow(0, 0, 1000, 150);
    page->OnSize(0, 1000, 150);
    EXPECT_EQ(Table()->geometry().height(), 30);
    int prompts = 0;
    for (QLabel* l : dynamic_cast<QWidget*>(page->GetView())->findChildren<QLabel*>())
        if (l->text() == "search devices failed,please" || l->text() == "to get device's information.") {
            EXPECT_EQ(l->geometry().top(), 25) << l->text().toStdString();
            ++prompts;
        }
    EXPECT_EQ(prompts, 2);
}

// ---- tool buttons ---------------------------------------------------------------------------

// DownLoadFile and KeyUpgrade: every refusal in its order, the confirmations and what a
// declined notice leaves.
TEST_F(CloudPageTest, DownloadAndUpgradeRefusals)
{
    ListThree();
    auto logic = page->GetCloudUpgradeUILogic();

    // Nothing ticked.
    List()->SetCheck(0, 0);
    List()->SetCheck(1, 0);
    EXPECT_EQ(Press(&Page::OnBtnDownLoadFile), (std::vector<std::string>{"Please select a device to download.|"}));
    EXPECT_EQ(Press(&Page::OnBtnKeyUpgrade), (std::vector<std::string>{"Please select a upgrade device.|"}));
    List()->SetCheck(1, 1);

    // The download folder: missing, then 201 characters, then 200.
    CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir + "/gone").toStdWString();
    EXPECT_EQ(Press(&Page::OnBtnDownLoadFile), (std::vector<std::string>{"Download Path is not exist.|"}));
    CConfigRegistry::Instance().DownloadPath = QString::fromStdString(FolderOfLength(201, 'a')).toStdWString();
    EXPECT_EQ(Press(&Page::OnBtnDownLoadFile), (std::vector<std::string>{"Download Path is too long.|"}));
    EXPECT_TRUE(host->notices.empty());
    CConfigRegistry::Instance().DownloadPath = QString::fromStdString(FolderOfLength(200, 'b')).toStdWString();
    host->noticeAnswer = 0;
    EXPECT_TRUE(Press(&Page::OnBtnDownLoadFile).empty()) << "a declined notice ends silently";
    ASSERT_EQ(host->notices.size(), 1u);
    EXPECT_EQ(host->notices[0], QString::fromWCharArray(GetLangText(L"CloudNotice")).toStdString() + "|1");

    // A download batch runs: the cancel question, whatever is ticked; Cancel keeps it.
    logic->AddDownloadTask("127.202.0.1", "02:5c:00:00:02:01", 0, dir + "/a.bin", "http://127.0.0.1:9/a.bin");
    logic->StartAllDownloads();
    ASSERT_TRUE(logic->IsDownloading());
    List()->SetCheck(1, 0);
    answers.keys = {Qt::Key_Escape};
    EXPECT_EQ(Press(&Page::OnBtnDownLoadFile), (std::vector<std::string>{"Are you to cancel the DownLoad ?|"}));
    EXPECT_FALSE(logic->IsStoppingDownload());
    EXPECT_EQ(Press(&Page::OnBtnDownLoadFile), (std::vector<std::string>{"Are you to cancel the DownLoad ?|"}));
    EXPECT_TRUE(logic->IsStoppingDownload());
    EXPECT_EQ(Press(&Page::OnBtnKeyUpgrade), (std::vector<std::string>{"Please select a upgrade device.|"}))
        << "the upgrade does not look at downloads";

    // An upgrade batch runs: the stop question; once the user stopped it, the wait text.
    logic->AddUpgradeTask(37777, "127.202.0.2", "admin", "", "02:5c:00:00:02:02", "DEMOSN0002", 1, dir + "/a.bin",
                          nullptr);
    logic->StartUpgrade(0, 0);
    ASSERT_TRUE(logic->IsUpgrading());
    logic->GetTaskList()[0]->lUpgradeHandle = 77; // as if the device had taken the upgrade
    answers.keys = {Qt::Key_Escape};
    EXPECT_EQ(Press(&Page::OnBtnKeyUpgrade), (std::vector<std::string>{"Are you to stop the Upgrade ?|"}));
    EXPECT_FALSE(logic->IsUserStopping());
    EXPECT_EQ(Press(&Page::OnBtnKeyUpgrade), (std::vector<std::string>{"Are you to stop the Upgrade ?|"}));
    ASSERT_TRUE(logic->IsUserStopping());
    ASSERT_TRUE(logic->IsUpgrading());
    EXPECT_EQ(Press(&Page::OnBtnKeyUpgrade), (std::vector<std::string>{"Stop upgrading,please wait...|"}));
}

// CheckRefrush: its refusals in order, the start (caption, disabled buttons, the rows
// checking, the checks counted), the refusals of the other buttons meanwhile, and the
// stop with its wait box, which the end of the run closes.
TEST_F(CloudPageTest, CheckRefrushStartsRefusesAndStops)
{
    ListThree();
    auto logic = page->GetCloudUpgradeUILogic();
    CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir + "/gone").toStdWString();
    EXPECT_EQ(Press(&Page::OnBtnCheckRefrush), (std::vector<std::string>{"Download Path is not exist.|"}));
    CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir).toStdWString();
    List()->SetCheck(0, 0);
    List()->SetCheck(1, 0);
    EXPECT_EQ(Press(&Page::OnBtnCheckRefrush), (std::vector<std::string>{"Please select a device to check.|"}));
    List()->SetCheck(0, 1);
    List()->SetCheck(2, 1);
    host->noticeAnswer = 0;
    EXPECT_TRUE(Press(&Page::OnBtnCheckRefrush).empty());
    EXPECT_EQ(Caption(Page::ID_BTN_CHECKREFRUSH), "CheckRefrush");
    EXPECT_EQ(page->IsChecking(), 0);

    // A ticked row whose device is gone is skipped and not counted.
    List()->SetCheck(1, 1);
    List()->SetItemText(1, Page::COL_MAC, L"02:5c:00:00:09:09");
    const std::string before = Cell(1, Page::COL_CHECKSTATE);
    host->noticeAnswer = 1;
    EXPECT_TRUE(Press(&Page::OnBtnCheckRefrush).empty());
    EXPECT_EQ(page->IsChecking(), 1);
    EXPECT_EQ(page->GetChecksInFlight(), 2);
    EXPECT_EQ(page->GetResultButtonsEnabled(), 0);
    EXPECT_EQ(Caption(Page::ID_BTN_CHECKREFRUSH), "StopCheck");
    EXPECT_EQ(Cell(0, Page::COL_CHECKSTATE), "checking...");
    EXPECT_EQ(Cell(2, Page::COL_CHECKSTATE), "checking...");
    EXPECT_EQ(Cell(1, Page::COL_CHECKSTATE), before);
    for (unsigned id : {Page::ID_BTN_GET, Page::ID_BTN_SAVE, Page::ID_BTN_DOWNLOADFILE, Page::ID_BTN_KEYUPGRADE})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(Page::ID_BTN_CHECKREFRUSH));

    // Invoked all the same, the others refuse.
    for (auto handler : {&Page::OnBtnDownLoadFile, &Page::OnBtnKeyUpgrade, &Page::OnBtnSaveInfo, &Page::OnBtnGetIngfo})
        EXPECT_EQ(Press(handler), (std::vector<std::string>{"Now checking,please wait...|"}));

    // The stop: both flags set, the wait box up until the last check has answered.
    int results = 0;
    QTimer finish;
    QObject::connect(&finish, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget() || results == 2)
            return;
        ++results;
        page->OnCheckResult(nullptr, nullptr, 0, "", "", 0, 0);
    });
    finish.start(50);
    const std::vector<std::string> boxes = Press(&Page::OnBtnCheckRefrush);
    finish.stop();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Stop Checking,please wait...|"}));
    EXPECT_EQ(results, 2) << "the box stayed until the second result";
    EXPECT_EQ(page->GetStopCheck(), 1);
    EXPECT_EQ(logic->IsStopCheck(), 0) << "the end of the run clears the scheduler's flag";
    EXPECT_EQ(page->IsChecking(), 0);
    EXPECT_EQ(Caption(Page::ID_BTN_CHECKREFRUSH), "CheckRefrush");
    EXPECT_TRUE(Enabled(Page::ID_BTN_DOWNLOADFILE));
}

TEST_F(CloudPageTest, CheckRefrushRefusesWhileBatchesRun)
{
    ListThree();
    auto logic = page->GetCloudUpgradeUILogic();
    logic->AddDownloadTask("127.202.0.1", "02:5c:00:00:02:01", 0, dir + "/a.bin", "http://127.0.0.1:9/a.bin");
    logic->StartAllDownloads();
    EXPECT_EQ(Press(&Page::OnBtnCheckRefrush), (std::vector<std::string>{"Downloading,please wait...|"}));
    EXPECT_EQ(Press(&Page::OnBtnSaveInfo), (std::vector<std::string>{"Now operating,please wait...|"}));
    EXPECT_EQ(Press(&Page::OnBtnGetIngfo), (std::vector<std::string>{"Now operating,please wait...|"}));
    logic->ClearDownVecTask();
    logic->AddUpgradeTask(37777, "127.202.0.2", "admin", "", "02:5c:00:00:02:02", "DEMOSN0002", 1, dir + "/a.bin",
                          nullptr);
    logic->StartUpgrade(0, 0);
    ASSERT_FALSE(logic->IsDownloading());
    ASSERT_TRUE(logic->IsUpgrading());
    EXPECT_EQ(Press(&Page::OnBtnCheckRefrush), (std::vector<std::string>{"Upgrading,please wait...|"}));
    EXPECT_TRUE(host->notices.empty());
    EXPECT_EQ(page->IsChecking(), 0);
}

// Get: a running search first; a cancelled chooser, a missing file, a path too long in
// code page 936, a missing download folder, a broken package and a missing table each end
// the import again.
TEST_F(CloudPageTest, GetRefusalsEndTheImport)
{
    host->logic->Task_PreStartSearch_Ret(SF_SEARCH_NIC, 0, "", {});
    ASSERT_TRUE(host->logic->IsSearching());
    EXPECT_EQ(Press(&Page::OnBtnGetIngfo), (std::vector<std::string>{"Searching,please wait...|"}));
    host->logic->Task_StartSearch_Ret(false);
    ASSERT_FALSE(host->logic->IsSearching());

    // A package without a list file, one with a list file, and a broken one.
    const std::string readme = dir + "/readme.txt";
    std::ofstream(readme) << "no list here";
    const std::string package = dir + "/offline.7z";
    ASSERT_TRUE(PackFile(package, readme));
    const std::string stage = dir + "/stage";
    ASSERT_EQ(mkdir(stage.c_str(), 0700), 0);
    std::ofstream(stage + "/CloudUpgradeTemplate.csv") << "\n";
    const std::string listed = dir + "/listed.7z";
    ASSERT_TRUE(PackFile(listed, stage + "/CloudUpgradeTemplate.csv"));
    const std::string broken = dir + "/broken.7z";
    std::ofstream(broken) << "7z";
    // 80 characters of two bytes each in code page 936, four times over: some 350
    // characters, over 519 bytes.
    std::string deep = dir;
    for (int i = 0; i < 4; ++i) {
        deep += "/";
        for (int k = 0; k < 80; ++k)
            deep += "\xe6\x96\x87";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    const std::string longPackage = deep + "/p";
    std::ofstream(longPackage) << "7z";
    std::ofstream(longPackage + ".7z") << "7z";

    struct Case {
        const char* name;
        QString path; // empty: cancel
        std::string downloadFolder;
        std::vector<std::string> boxes;
    };
    const std::string gone = dir + "/gone";
    const Case cases[] = {
        {"cancelled", QString(), dir, {}},
        {"found with .7z appended", QString::fromStdString(dir + "/offline"), dir,
         {"File is not exist.maybe insufficient download path space.|"}},
        {"no such file", QString::fromStdString(dir + "/nothing.7z"), dir, {"File is not exist.|"}},
        {"path too long", QString::fromStdString(longPackage), dir, {"Path Length too Long.|"}},
        {"no download folder", QString::fromStdString(package), gone, {"Download Path is not exist.|"}},
        {"no table", QString::fromStdString(package), dir,
         {"File is not exist.maybe insufficient download path space.|"}},
        {"a broken package", QString::fromStdString(broken), dir,
         {"Import device list failed,maybe template error.|"}},
        {"handed to the import", QString::fromStdString(listed), dir + "/with-table", {}},
    };
    const std::string withTable = dir + "/with-table";
    ASSERT_EQ(mkdir(withTable.c_str(), 0700), 0);
    std::ofstream(withTable + "/CloudUpgradeTemplate.csv") << "\n";
    int n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfigRegistry::Instance().DownloadPath = QString::fromStdString(c.downloadFolder).toStdWString();
        answers.paths = {c.path};
        const int choosers = answers.choosers;
        EXPECT_EQ(Press(&Page::OnBtnGetIngfo), c.boxes);
        EXPECT_EQ(answers.choosers, choosers + 1);
        // No import is left running: a device found now is listed.
        const int rows = SFListRows(List());
        ++n;
        Feed(Found(n, ("127.202.6." + std::to_string(n)).c_str(), "IPC", "DEMO"));
        EXPECT_EQ(SFListRows(List()), rows + 1);
    }
}

// Save: its refusals, the 200-byte limit after ".7z", and the export's wait box, which the
// export task closes.
TEST_F(CloudPageTest, SaveRefusalsAndTheExportWait)
{
    ListThree();
    List()->SetCheck(0, 0);
    List()->SetCheck(1, 0);
    EXPECT_EQ(Press(&Page::OnBtnSaveInfo), (std::vector<std::string>{"Please select devices to export.|"}));
    List()->SetCheck(2, 1);
    answers.paths = {QString()};
    EXPECT_TRUE(Press(&Page::OnBtnSaveInfo).empty()) << "a cancelled chooser ends silently";

    // dir + "/" + name + ".7z": 201 bytes refused, 200 taken.
    const std::string base = dir + "/";
    const std::string tooLong = base + std::string(201 - base.size() - 3, 'e');
    const std::string fits = base + std::string(200 - base.size() - 3, 'f');
    answers.paths = {QString::fromStdString(tooLong)};
    EXPECT_EQ(Press(&Page::OnBtnSaveInfo), (std::vector<std::string>{"Exporting path is too long.|"}));
    // The wait box may come and go between two looks of the answerer: its showing is
    // caught as it happens.
    WaitBoxWatch watch;
    QWidget* wait = dynamic_cast<QWidget*>(page->GetWaitDialog());
    ASSERT_NE(wait, nullptr);
    wait->installEventFilter(&watch);
    answers.paths = {QString::fromStdString(fits)};
    Press(&Page::OnBtnSaveInfo);
    EXPECT_EQ(watch.shown, (std::vector<std::string>{"Attention|Exporting,please wait...|"}));
    EXPECT_FALSE(wait->isVisible()) << "the export task ended it";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
