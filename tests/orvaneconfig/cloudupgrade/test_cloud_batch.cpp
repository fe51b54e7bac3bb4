// The cloud page's download and upgrade batches, the row operations its scheduler calls,
// and the remote rows under a recorder: offscreen, with invented devices and records put
// on the page directly (the worker loops hold their jobs), then one batch of each kind
// end to end against the device emulator and the cloud service stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "../upgrade/UpgradeTestKit.h"
#include "CloudModalAnswers.h"
#include "CloudPageHost.h"
#include "CloudTestKit.h"
#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "common/TextHelper.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTProgressCtrl.h"

using namespace LumivoBase;
using cloudtest::TempDir;
using pwdui::PumpUntil;
using searchtest::TestLoop;

namespace {

using Page = CCloudUpgradeEventImp;
typedef CCloudUpgradeTaskInfo Task;

// An invented device: 127.203.<n>.1, MAC 02:5d:00:00:00:<n>, serial DEMOBATCH<n>.
DEVICE_INFO Device(int n, const char* type = "IPC")
{
    DEVICE_INFO d{};
    DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    r.iIPVersion = 4;
    r.nPort = 37777;
    std::snprintf(r.szIP, sizeof r.szIP, "127.203.%d.1", n);
    std::snprintf(r.szMac, sizeof r.szMac, "02:5d:00:00:00:%02x", n);
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "%s", type);
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-BATCH-%d", n);
    std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "DEMOBATCH%d", n);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "1.0.%d", n);
    std::snprintf(d.szUserName, sizeof d.szUserName, "user%d", n);
    std::snprintf(d.szPassword, sizeof d.szPassword, "pass%d", n);
    d.byCloudCheckOk = 1;
    return d;
}

// A device offered a package: its file name and download state.
DEVICE_INFO Offered(int n, const char* file, int download, const char* type = "IPC")
{
    DEVICE_INFO d = Device(n, type);
    d.byCloudHasNewVersion = 1;
    std::snprintf(d.szCloudNewestVersion, sizeof d.szCloudNewestVersion, "9.%d.0-cloud", n);
    std::snprintf(d.szCloudPackageFile, sizeof d.szCloudPackageFile, "%s", file);
    d.nCloudUpgradeState = download;
    return d;
}

// An invented remote device behind a recorder.
strudevice Remote(const char* sn, const char* file, int download, int hasNew = 1)
{
    strudevice s{};
    std::snprintf(s.Type, sizeof s.Type, "IPC");
    std::snprintf(s.DeviceID, sizeof s.DeviceID, "ch-%s", sn);
    const int n = static_cast<unsigned char>(sn[std::strlen(sn) - 1]);
    std::snprintf(s.IP, sizeof s.IP, "127.203.200.%d", n);
    std::snprintf(s.Mac, sizeof s.Mac, "02:5d:ff:00:00:%02x", n);
    std::snprintf(s.SN, sizeof s.SN, "%s", sn);
    std::snprintf(s.SWVersion, sizeof s.SWVersion, "2.0.0");
    std::snprintf(s.NewVersion, sizeof s.NewVersion, "2.9.0-%s", sn);
    std::snprintf(s.UpgradeFileName, sizeof s.UpgradeFileName, "%s", file);
    std::snprintf(s.PackageUrl, sizeof s.PackageUrl, "http://127.0.0.1:9/pkg/%s", file);
    s.CheckResult = 1;
    s.HasNewVersion = uint8_t(hasNew);
    s.DownLoadStatus = download;
    s.UpgradeTarget = 3;
    s.Vendor = 11;
    return s;
}

std::string Text(QWidget* w)
{
    auto* b = qobject_cast<QAbstractButton*>(w);
    return b ? b->text().toStdString() : std::string();
}

// The page offscreen with its own scheduler; worker loops of the given kind (2: held).
class BatchPage : public ::testing::Test {
protected:
    explicit BatchPage(int workerKind = 2) : helper(ML_HELPER, workerKind), sdk(ML_SDK, workerKind) {}
    void SetUp() override
    {
        CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir.path).toStdWString();
        page = Page::Create(host);
        page->GetView()->MoveWindow(0, 0, 1000, 620);
        page->GetView()->ShowWindow(1);
        page->ResetDeviceList();
        Page::SetPageWaitDivisor(1);
    }
    void TearDown() override
    {
        Page::SetPageWaitDivisor(1);
        page.reset();
        CConfigRegistry::Instance().DownloadPath.clear();
    }
    CSFListCtrl* List() { return page->GetListCtrl(); }
    std::string Cell(int row, int col) { return SFListCell(List(), row, col); }
    // A device stored and listed with its stored state; its row.
    int List(const DEVICE_INFO& d, bool ticked = true)
    {
        page->AddDeviceInfo(&d);
        const int row = SFListRows(List());
        page->InsertStoredDevice(&d, false);
        EXPECT_EQ(SFListRows(List()), row + 1);
        List()->SetCheck(row, ticked ? 1 : 0);
        return row;
    }
    // The check record of a listed device, as a check would have stored it.
    void Checked(const DEVICE_INFO& d, int hasNew, const std::string& url)
    {
        CLOUDCHECK& c = page->GetCheckMap()[UpperMac(d)];
        c.stuAnswer.HasNewVersion = hasNew;
        std::snprintf(c.stuAnswer.PackageUrl, sizeof c.stuAnswer.PackageUrl, "%s", url.c_str());
    }
    static std::string UpperMac(const DEVICE_INFO& d)
    {
        return QString::fromStdString(cloudtest::Field(d.stuSearchInfo.szMac, 40)).toUpper().toStdString();
    }
    // Remote records stored under a recorder, and their rows below its row (the last rows).
    void Remotes(const DEVICE_INFO& recorder, int recorderRow, const std::vector<strudevice>& records, bool rows = true)
    {
        std::vector<strudevice>& list = page->GetRemoteMap()[UpperMac(recorder)];
        list = records;
        if (!rows)
            return;
        for (const strudevice& s : list) {
            const int row = SFListRows(List());
            page->InsertRemoteDevice(&s, recorderRow + 1);
            List()->SetCheck(row, 1);
        }
    }
    strudevice& Record(const DEVICE_INFO& recorder, size_t i) { return page->GetRemoteMap()[UpperMac(recorder)][i]; }
    const DEVICE_INFO& Dev(size_t i) { return page->GetDevices()[i]; }

    // The control with this id in a cell (a button or a bar); null when it has none.
    QWidget* Control(int row, int col, unsigned id)
    {
        if (CSFQTButton* b = SFListCellButton(List(), row, col, id))
            return b;
        QWidget* cell = SFListCellInSight(List(), row, col);
        for (CSFQTProgressCtrl* p : cell ? cell->findChildren<CSFQTProgressCtrl*>() : QList<CSFQTProgressCtrl*>())
            if (p->GetControlId() == int(id))
                return p;
        return nullptr;
    }
    bool Shown(int row, int col, unsigned id)
    {
        QWidget* w = Control(row, col, id);
        return w && w->isVisibleTo(w->parentWidget());
    }
    bool Enabled(int row, int col, unsigned id)
    {
        QWidget* w = Control(row, col, id);
        return w && w->isEnabled();
    }
    int Bar(int row, int col, unsigned id)
    {
        auto* bar = dynamic_cast<CSFQTProgressCtrl*>(Control(row, col, id));
        return bar ? bar->GetPos() : -1;
    }
    QWidget* Tool(unsigned id) { return dynamic_cast<QWidget*>(page->GetToolButton(id)); }
    QHeaderView* Header() { return dynamic_cast<QTableWidget*>(List())->horizontalHeader(); }
    // Whether a click on the IP header sorts now.
    bool SortsOnHeaderClick()
    {
        List()->SetSortIndicatorShown(0);
        List()->EmitHeadClickFun(Page::COL_IP);
        return Header()->isSortIndicatorShown();
    }
    // Runs a page operation that may show boxes; their texts, captions left out.
    std::vector<std::string> Boxes(const std::function<void()>& operation)
    {
        boxesSeen.clear();
        answers.onBox
            = [this](QWidget*, const std::string& labels) { boxesSeen.push_back(labels.substr(labels.find('|') + 1)); };
        QTimer::singleShot(0, operation);
        PumpUntil([] { return false; }, 60);
        EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        answers.onBox = nullptr;
        return boxesSeen;
    }
    // What the running Boxes call has seen so far.
    std::vector<std::string> boxesSeen;
    // Lists downloaded devices n (ticked unless n is left), starts the upgrade batch over
    // the ticked ones, and the first taking of its devices take the upgrade: task i logs in
    // on 900 + i and upgrades on handle 600 + i. The scheduler.
    std::shared_ptr<CCloudUpgradeUILogic> UpgradingBatch(const std::vector<int>& devices, int left, int taking)
    {
        for (int n : devices)
            List(Offered(n, ("p" + std::to_string(n) + ".bin").c_str(), 3), n != left);
        page->EnableListControls(true); // as the first found row does
        page->StartBatchUpgrade();
        auto logic = page->GetCloudUpgradeUILogic();
        const int batch = logic->GetUpgradeBatch();
        const auto tasks = logic->GetTaskList();
        for (int i = 0; i < taking && size_t(i) < tasks.size(); ++i) {
            logic->Task_Login_Ret(tasks[i]->szIP, tasks[i]->szMac, 900 + i, i, 0, batch);
            logic->Task_StartUpgrade_Ret(tasks[i]->szIP, tasks[i]->szMac, 600 + i, i, batch);
        }
        return logic;
    }
    // Clicks control as the user does; once the box saying words is up, whileUp runs as a
    // task of loop 1 (as what the worker posts runs) before the box is answered. Whether
    // that box came.
    bool ClickHoldingBox(QWidget* control, const std::string& words, const std::function<void()>& whileUp)
    {
        bool held = false;
        const auto hook = answers.OnBox([&](QWidget*, const std::string& labels) {
            if (held || labels.find(words) == std::string::npos)
                return;
            held = true;
            EXPECT_TRUE(pwdui::RunOnLoop(ui.Loop(), whileUp));
            EXPECT_NE(QApplication::activeModalWidget(), nullptr) << "the box closed under the events";
        });
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
        PumpUntil([] { return false; }, 30);
        return held;
    }

    pwdui::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop helper;
    TestLoop sdk;
    TempDir dir;
    std::shared_ptr<cloudtest::CloudPageHost> host = std::make_shared<cloudtest::CloudPageHost>();
    std::shared_ptr<Page> page;
    cloudtest::ModalAnswers answers;
};

// ---- the batches ----------------------------------------------------------------------------

// Which ticked rows a download batch takes, what each entry carries, and the links of one
// package path.
TEST_F(BatchPage, DownloadQualificationAndLinks)
{
    struct Row {
        const char* name;
        DEVICE_INFO device;
        int checkHasNew; // -1: no check record
        bool ticked;
        bool queued;
    };
    std::vector<Row> rows = {
        {"offered", Offered(1, "a.bin", 0), 1, true, true},
        {"downloaded already", Offered(2, "b.bin", 3), 1, true, false},
        {"no check record", Offered(3, "c.bin", 0), -1, true, false},
        {"no new version in the record", Offered(4, "d.bin", 0), 0, true, false},
        {"unsafe file name", Offered(5, "../e.bin", 0), 1, true, false},
        {"not ticked", Offered(6, "f.bin", 0), 1, false, false},
        {"failed before, same file in other letters", Offered(7, "A.BIN", 4), 1, true, true},
        {"to be continued", Offered(8, "h.bin", 2), 1, true, true},
    };
    for (Row& r : rows) {
        List(r.device, r.ticked);
        if (r.checkHasNew >= 0)
            Checked(r.device, r.checkHasNew,
                    "http://127.0.0.1:9/pkg/" + cloudtest::Field(r.device.szCloudPackageFile, 64));
    }
    // A row whose IP is a listed device's but whose MAC is none.
    const int strayRow = List(Offered(9, "i.bin", 0));
    Checked(Offered(9, "i.bin", 0), 1, "http://127.0.0.1:9/pkg/i.bin");
    List()->SetItemText(strayRow, Page::COL_IP, L"127.203.1.1");
    // A recorder (not offered itself) and its remote rows.
    const DEVICE_INFO recorder = Device(10, "NVR");
    const int recorderRow = List(recorder);
    Remotes(recorder, recorderRow,
            {Remote("CAM1", "r1.bin", 0), Remote("CAM2", "r2.bin", 3), Remote("CAM3", "r3.bin", 0, 0),
             Remote("CAM4", "a.bin", 4)});
    // A remote row whose record is gone.
    const int orphan = SFListRows(List());
    strudevice gone = Remote("CAM9", "r9.bin", 0);
    page->InsertRemoteDevice(&gone, recorderRow + 1);
    List()->SetCheck(orphan, 1);
    List()->SetSortIndicatorShown(1);

    auto logic = page->GetCloudUpgradeUILogic();
    logic->AddDownloadTask("127.203.99.1", "02:5d:00:00:00:99", 0, dir.path + "/old.bin", "http://127.0.0.1:9/old");
    EXPECT_TRUE(Boxes([&] { page->StartBatchDownload(); }).empty());

    struct Want {
        int row;
        std::string ip, mac, file, url;
        int link;
    };
    const std::string remoteIp1 = cloudtest::Field(Record(recorder, 0).IP, 16);
    const std::vector<Want> want = {
        {0, "127.203.1.1", "02:5d:00:00:00:01", "a.bin", "http://127.0.0.1:9/pkg/a.bin", -1},
        {6, "127.203.7.1", "02:5d:00:00:00:07", "A.BIN", "http://127.0.0.1:9/pkg/A.BIN", 0},
        {7, "127.203.8.1", "02:5d:00:00:00:08", "h.bin", "http://127.0.0.1:9/pkg/h.bin", -1},
        {recorderRow + 1, remoteIp1, cloudtest::Field(Record(recorder, 0).Mac, 40), "r1.bin",
         "http://127.0.0.1:9/pkg/r1.bin", -1},
        {recorderRow + 4, cloudtest::Field(Record(recorder, 3).IP, 16), cloudtest::Field(Record(recorder, 3).Mac, 40),
         "a.bin", "http://127.0.0.1:9/pkg/a.bin", 1},
    };
    const std::vector<DOWNLOADTASK>& list = logic->GetDownloadList();
    ASSERT_EQ(list.size(), want.size()) << "the earlier entry is gone, the qualifying rows are queued";
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].nRow, want[i].row);
        EXPECT_EQ(list[i].strIP, want[i].ip);
        EXPECT_EQ(list[i].strMac, want[i].mac);
        EXPECT_EQ(list[i].strSavePath, dir.path + "/" + want[i].file);
        EXPECT_EQ(list[i].strUrl, want[i].url);
        EXPECT_EQ(list[i].nSameFileLink, want[i].link);
    }
    EXPECT_TRUE(logic->IsDownloading());
    EXPECT_EQ(Text(Tool(Page::ID_BTN_DOWNLOADFILE)), "Stop downloading");
    EXPECT_FALSE(Header()->isSortIndicatorShown()) << "header sorting is off during the batch";

    // Queued rows: "Stop", disabled until the download runs, the bar at 0; the others as they were.
    for (int row = 0; row < SFListRows(List()); ++row) {
        bool queued = false;
        for (const Want& w : want)
            queued = queued || w.row == row;
        SCOPED_TRACE(row);
        if (queued) {
            EXPECT_EQ(Text(Control(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)), "Stop");
            EXPECT_TRUE(Shown(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD));
            EXPECT_FALSE(Enabled(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD));
            EXPECT_TRUE(Shown(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS));
            EXPECT_EQ(Bar(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS), 0);
        } else {
            EXPECT_NE(Text(Control(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)), "Stop");
        }
    }
}

// Nothing qualifies: the message, the list emptied, nothing runs.
TEST_F(BatchPage, NoFileCanBeDownloaded)
{
    List(Offered(1, "a.bin", 3));
    Checked(Offered(1, "a.bin", 3), 1, "http://127.0.0.1:9/a.bin");
    List(Device(2)); // no new version
    auto logic = page->GetCloudUpgradeUILogic();
    logic->AddDownloadTask("127.203.99.1", "02:5d:00:00:00:99", 0, dir.path + "/old.bin", "http://127.0.0.1:9/old");
    EXPECT_EQ(Boxes([&] { page->StartBatchDownload(); }), (std::vector<std::string>{"No file can be download.|"}));
    EXPECT_TRUE(logic->GetDownloadList().empty());
    EXPECT_FALSE(logic->IsDownloading());
    EXPECT_EQ(Text(Tool(Page::ID_BTN_DOWNLOADFILE)), "DownLoadFile");
}

// Which ticked rows an upgrade batch takes, each task's login and remote block, and the
// links: the same serial number first, else the same package path.
TEST_F(BatchPage, UpgradeQualificationBlocksAndLinks)
{
    const DEVICE_INFO a = Offered(1, "a.bin", 3);
    List(a);
    List(Offered(2, "b.bin", 0)); // not downloaded
    const DEVICE_INFO recorder = Offered(3, "r.bin", 3, "NVR");
    const int recorderRow = List(recorder);
    Remotes(recorder, recorderRow, {Remote("CAM1", "c1.bin", 3), Remote("CAM2", "c2.bin", 0)});
    DEVICE_INFO twin = Offered(4, "other.bin", 3); // the same device as a, found again
    std::snprintf(twin.stuSearchInfo.szSerialNo, sizeof twin.stuSearchInfo.szSerialNo, "demobatch1");
    List(twin);
    List(Offered(5, "A.BIN", 3)); // a's package in other letters
    List(Offered(6, "..", 3)); // no plain file name
    // A result shown from an earlier batch goes for every ticked row.
    for (int row = 0; row < SFListRows(List()); ++row)
        List()->SetItemShow(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT, true);

    EXPECT_TRUE(Boxes([&] { page->StartBatchUpgrade(); }).empty());
    auto logic = page->GetCloudUpgradeUILogic();
    const auto tasks = logic->GetTaskList();
    struct Want {
        int row;
        const char* ip;
        const char* user;
        const char* sn;
        const char* file;
        int target, parent;
        const char* deviceId;
        int value, lead, predecessor;
    };
    const Want want[] = {
        {0, "127.203.1.1", "user1", "DEMOBATCH1", "a.bin", -1, -1, "", 0, -1, -1},
        {recorderRow, "127.203.3.1", "user3", "DEMOBATCH3", "r.bin", -1, -1, "", 0, -1, -1},
        {recorderRow + 1, "127.203.3.1", "user3", "CAM1", "c1.bin", 3, 1, "ch-CAM1", 11, -1, -1},
        {recorderRow + 3, "127.203.4.1", "user4", "demobatch1", "other.bin", -1, -1, "", 0, 0, -1},
        {recorderRow + 4, "127.203.5.1", "user5", "DEMOBATCH5", "A.BIN", -1, -1, "", 0, -1, 0},
    };
    ASSERT_EQ(tasks.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const Task& t = *tasks[i];
        EXPECT_EQ(t.nRow, want[i].row);
        EXPECT_STREQ(t.szIP, want[i].ip);
        EXPECT_STREQ(t.szUser, want[i].user);
        EXPECT_EQ(std::string(t.szPassword), "pass" + std::string(want[i].user + 4));
        EXPECT_EQ(t.nPort, 37777);
        EXPECT_STREQ(t.szSN, want[i].sn);
        EXPECT_EQ(t.strFilePath, dir.path + "/" + want[i].file);
        EXPECT_EQ(t.remote.nRemoteTarget, want[i].target);
        EXPECT_EQ(t.remote.nParentTask, want[i].parent);
        EXPECT_STREQ(t.remote.szDeviceID, want[i].deviceId);
        EXPECT_EQ(t.remote.nRemoteValue, want[i].value);
        EXPECT_EQ(t.nSameDeviceLead, want[i].lead);
        EXPECT_EQ(t.nSameFilePredecessor, want[i].predecessor);
    }
    EXPECT_STREQ(tasks[2]->szMac, recorder.stuSearchInfo.szMac) << "a remote task logs in to its recorder";
    EXPECT_TRUE(logic->IsUpgrading());
    EXPECT_EQ(Text(Tool(Page::ID_BTN_KEYUPGRADE)), "Stop upgrading");
    EXPECT_FALSE(Tool(Page::ID_BTN_KEYUPGRADE)->isEnabled());
    for (int row = 0; row < SFListRows(List()); ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(Shown(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT));
        bool queued = false;
        for (const Want& w : want)
            queued = queued || w.row == row;
        EXPECT_EQ(Text(Control(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE)), queued ? "Stop" : "Upgrade");
        EXPECT_EQ(Shown(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_PROGRESS), queued);
        if (queued) {
            EXPECT_FALSE(Enabled(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE));
        }
    }
}

// What a refused click must leave as it was on the cloud page: the rows' order, ticks and
// upgrade results, the queues, the checks and the windows asked for.
struct CloudPageState {
    std::vector<std::string> ips;
    std::vector<int> ticks, results;
    size_t tasks = 0, downloads = 0, notices = 0;
    int checking = 0, choosers = 0;
    bool operator==(const CloudPageState& o) const
    {
        return ips == o.ips && ticks == o.ticks && results == o.results && tasks == o.tasks
            && downloads == o.downloads && notices == o.notices && checking == o.checking && choosers == o.choosers;
    }
};

void PrintTo(const CloudPageState& s, std::ostream* os)
{
    *os << "rows " << ::testing::PrintToString(s.ips) << " ticks " << ::testing::PrintToString(s.ticks)
        << " results " << ::testing::PrintToString(s.results) << " tasks " << s.tasks << " downloads " << s.downloads
        << " notices " << s.notices << " checking " << s.checking << " choosers " << s.choosers;
}

// A user's stop of an upgrade batch whose two devices took the upgrade and whose third was
// refused its login: every refusing action the user can click while the stop's answers are
// out (KeyUpgrade is greyed then), its box
// held while they come and end the batch (sorting comes back on), then closed. Closing it
// starts, queues, checks and sorts nothing; the IP header, which refuses without a box while
// the batch runs, sorts nothing once the batch has ended either.
TEST_F(BatchPage, RefusedClickIsNotTakenWhenTheStoppedBatchEndsMeanwhile)
{
    struct Action {
        const char* name;
        const char* words; // null: refused without a box
        std::function<QWidget*()> control;
    };
    const Action actions[] = {
        {"CheckRefrush", "Upgrading,please wait...", [&] { return Tool(Page::ID_BTN_CHECKREFRUSH); }},
        {"Save", "Now operating,please wait...", [&] { return Tool(Page::ID_BTN_SAVE); }},
        {"Get", "Now operating,please wait...", [&] { return Tool(Page::ID_BTN_GET); }},
        {"row Upgrade", "Stop upgrading,please wait...",
         [&] { return Control(3, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE); }},
        {"IP header", nullptr, [] { return static_cast<QWidget*>(nullptr); }},
    };
    auto state = [&] {
        CloudPageState s;
        s.ips = SFListColumn(List(), Page::COL_IP);
        for (int r = 0; r < SFListRows(List()); ++r) {
            s.ticks.push_back(List()->IsCheck(r));
            s.results.push_back(Shown(r, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT)
                                    ? int(List()->GetItemData(r, 0)) : -1);
        }
        s.tasks = page->GetCloudUpgradeUILogic()->GetTaskList().size();
        s.downloads = page->GetCloudUpgradeUILogic()->GetDownloadList().size();
        s.notices = host->notices.size();
        s.checking = page->IsChecking();
        s.choosers = answers.choosers;
        return s;
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.name);
        page->ResetDeviceList();
        auto logic = UpgradingBatch({3, 1, 4, 2}, 2, 2);
        const int batch = logic->GetUpgradeBatch();
        const auto tasks = logic->GetTaskList();
        ASSERT_EQ(tasks.size(), 3u);
        logic->Task_Login_Ret(tasks[2]->szIP, tasks[2]->szMac, 0, 2, 1, batch);
        logic->StopUpgrade(); // the user's, confirmed; its two stops are out
        ASSERT_EQ(logic->IsUserStopping(), 1);
        ASSERT_TRUE(page->IsUpgrading());
        // What the worker answers on loop 1 for the two stops.
        auto land = [logic, batch] {
            for (int i = 0; i < 2; ++i)
                logic->Task_StopUpgrade_Ret(i, UPGRADE_CANCELED, batch);
        };
        const std::vector<std::string> order = SFListColumn(List(), Page::COL_IP);
        CloudPageState inside;
        if (a.words) {
            QWidget* control = a.control();
            ASSERT_NE(control, nullptr);
            ASSERT_TRUE(control->isEnabled()) << "the user cannot click it";
            EXPECT_TRUE(ClickHoldingBox(control, a.words, [&] {
                land();
                inside = state();
            })) << "no box \"" << a.words << "\"";
        } else {
            SFListClickHeader(List(), Page::COL_IP);
            inside = state();
            land();
            inside.results = state().results;
        }
        EXPECT_FALSE(page->IsUpgrading()) << "the stopped batch ended";
        EXPECT_EQ(inside.ips, order);
        EXPECT_EQ(state(), inside) << "the refused click was taken later";
        // Sorting is back: a click now is the user's and sorts.
        SFListClickHeader(List(), Page::COL_IP);
        EXPECT_NE(SFListColumn(List(), Page::COL_IP), order) << "header sorting did not come back";
    }
}

// KeyUpgrade asks whether to stop while the batch runs; both devices report their upgrade
// while the question is up, and the batch ends. OK then stops nothing: no user's stop is
// left behind and the module is not reported stopped once more.
TEST_F(BatchPage, StopQuestionAnsweredAfterTheBatchEndedStopsNothing)
{
    auto logic = UpgradingBatch({1, 2}, 0, 2);
    const int batch = logic->GetUpgradeBatch();
    ASSERT_EQ(logic->GetTaskList().size(), 2u);
    QWidget* key = Tool(Page::ID_BTN_KEYUPGRADE);
    ASSERT_TRUE(key->isEnabled()) << "the user cannot ask to stop";
    size_t reports = 0;
    ASSERT_TRUE(ClickHoldingBox(key, "Are you to stop the Upgrade ?", [&] { // answered OK
        for (int i = 0; i < 2; ++i) {
            logic->Task_UpgradeCallBack_Ret(900 + i, 600 + i, 0, -1);
            logic->Task_StopUpgrade_Ret(i, UPGRADE_SUCCESS, batch);
        }
        EXPECT_FALSE(page->IsUpgrading());
        reports = host->stopped.size();
    }));
    EXPECT_EQ(logic->IsUserStopping(), 0) << "OK stopped a batch that had ended";
    EXPECT_EQ(host->stopped.size(), reports);
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(Shown(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT)) << row;
        EXPECT_EQ(int(List()->GetItemData(row, 0)), UPGRADE_SUCCESS) << row;
    }
}

// DownLoadFile asks whether to cancel while packages download; the download finishes while
// the question is up, and the batch ends. OK then cancels nothing.
TEST_F(BatchPage, CancelQuestionAnsweredAfterTheDownloadsEndedCancelsNothing)
{
    const DEVICE_INFO d = Offered(1, "p1.bin", 0);
    List(d);
    Checked(d, 1, "http://127.0.0.1:9/pkg/p1.bin");
    page->EnableListControls(true);
    page->StartBatchDownload();
    auto logic = page->GetCloudUpgradeUILogic();
    const int batch = logic->GetDownloadBatch();
    ASSERT_EQ(logic->GetDownloadList().size(), 1u);
    logic->Task_StartDownloadFile_Ret("02:5d:00:00:00:01", 4242, 0, batch);
    logic->Task_DownLoadCallBack_Ret(4242, EM_CLOUD_DOWNLOAD_PROGRESS, 40, 0, nullptr, batch);
    QWidget* button = Tool(Page::ID_BTN_DOWNLOADFILE);
    ASSERT_TRUE(button->isEnabled()) << "the user cannot ask to cancel";
    size_t reports = 0;
    ASSERT_TRUE(ClickHoldingBox(button, "Are you to cancel the DownLoad ?", [&] { // answered OK
        logic->Task_DownLoadCallBack_Ret(4242, EM_CLOUD_DOWNLOAD_FINISHED, 100, 0, nullptr, batch);
        logic->Task_StopDownloadFile_Ret(1, 4242, 0, 1, batch);
        EXPECT_FALSE(logic->IsDownloading());
        reports = host->stopped.size();
    }));
    EXPECT_EQ(logic->IsStoppingDownload(), 0) << "OK cancelled downloads that had ended";
    EXPECT_EQ(logic->GetDownloadList()[0].nOk, 1);
    EXPECT_EQ(host->stopped.size(), reports) << "the module reported stopped once more";
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(Text(button), "DownLoadFile");
}

// A remote row's parent task: its recorder's own task when the recorder is in the batch,
// else -1. The recorder's task carries the camera, which waits for it; a camera without one
// is upgraded by nothing and ends at once with "Start to upgrade failed.", and with it the
// batch, which gives header sorting back.
TEST_F(BatchPage, RemoteParentTable)
{
    struct Case {
        const char* name;
        bool recorderTicked;
        int recorderDownload;
        int parent;
    };
    const Case cases[] = {
        {"recorder ticked and downloaded", true, 3, 0},
        {"recorder not ticked", false, 3, -1},
        {"recorder ticked, nothing to upgrade", true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->ResetDeviceList();
        const DEVICE_INFO recorder = Offered(3, "r.bin", c.recorderDownload, "NVR");
        const int recorderRow = List(recorder, c.recorderTicked);
        Remotes(recorder, recorderRow, {Remote("CAM1", "c1.bin", 3)});
        page->StartBatchUpgrade();
        const auto tasks = page->GetCloudUpgradeUILogic()->GetTaskList();
        ASSERT_FALSE(tasks.empty());
        EXPECT_EQ(tasks.back()->remote.nParentTask, c.parent);
        EXPECT_STREQ(tasks.back()->szSN, "CAM1");
        const Task& camera = *tasks.back();
        if (c.parent < 0) {
            EXPECT_TRUE(PumpUntil([&] { return !page->GetCloudUpgradeUILogic()->IsUpgrading(); }, 20000));
            EXPECT_EQ(camera.nState, Task::STATE_FINISHED);
            EXPECT_EQ(int(List()->GetItemData(camera.nRow, 0)), UPGRADE_START_FAILED);
            EXPECT_TRUE(Shown(camera.nRow, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT));
            EXPECT_EQ(Text(Tool(Page::ID_BTN_KEYUPGRADE)), "KeyUpgrade");
            EXPECT_TRUE(SortsOnHeaderClick());
        } else {
            // What the start posted to loop 1 has run.
            bool ran = false;
            QTimer::singleShot(0, [&] { ran = true; });
            EXPECT_TRUE(PumpUntil([&] { return ran; }, 20000));
            EXPECT_EQ(camera.nState, Task::STATE_WAITING);
            EXPECT_TRUE(page->GetCloudUpgradeUILogic()->IsUpgrading());
        }
        page->GetCloudUpgradeUILogic()->ResetTasks();
    }
}

TEST_F(BatchPage, NoDeviceCanUpgrade)
{
    List(Offered(1, "a.bin", 0));
    List(Offered(2, "b.bin", 3), false);
    List()->SetItemShow(0, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT, true);
    List()->SetItemShow(1, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT, true);
    auto logic = page->GetCloudUpgradeUILogic();
    logic->AddUpgradeTask(37777, "127.203.99.1", "admin", "", "02:5d:00:00:00:99", "OLD", 0, dir.path + "/old.bin",
                          nullptr);
    logic->SetStopUpgrade(1);
    EXPECT_EQ(Boxes([&] { page->StartBatchUpgrade(); }), (std::vector<std::string>{"No device can upgrade.|"}));
    EXPECT_TRUE(logic->GetTaskList().empty());
    EXPECT_EQ(logic->IsStopUpgrade(), 0);
    EXPECT_FALSE(logic->IsUpgrading());
    EXPECT_FALSE(Shown(0, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT)) << "ticked: hidden";
    EXPECT_TRUE(Shown(1, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT)) << "not ticked: kept";
}

// The links over queues a batch or the row buttons built: finished entries lead nothing,
// running ones keep theirs; a download follows the last earlier one of its file, an
// upgrade the first earlier one of its device, else of its file.
TEST_F(BatchPage, LinkTables)
{
    auto logic = page->GetCloudUpgradeUILogic();
    struct Upgrade {
        const char* sn;
        const char* file;
        int state;
        int lead, predecessor;
    };
    const Upgrade upgrades[] = {
        {"SN-A", "a.bin", Task::STATE_FINISHED, -1, -1},
        {"SN-A", "b.bin", Task::STATE_RUNNING, 7, 7}, // running: left as it is
        {"sn-a", "c.bin", Task::STATE_WAITING, 1, -1}, // the first unfinished of its device
        {"SN-B", "A.BIN", Task::STATE_WAITING, -1, -1}, // its file's only earlier task finished
        {"SN-C", "c.bin", Task::STATE_WAITING, -1, 2}, // the first earlier of its file
        {"SN-A", "d.bin", Task::STATE_WAITING, 1, -1},
        {"SN-D", "C.bin", Task::STATE_WAITING, -1, 2},
    };
    for (const Upgrade& u : upgrades)
        logic->AddUpgradeTask(37777, "127.203.9.1", "admin", "", "02:5d:00:00:09:01", u.sn, 0, dir.path + "/" + u.file,
                              nullptr);
    auto tasks = logic->GetTaskList();
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i]->nState = upgrades[i].state;
        if (upgrades[i].state == Task::STATE_RUNNING)
            tasks[i]->nSameDeviceLead = tasks[i]->nSameFilePredecessor = 7;
    }
    page->LinkSameDeviceUpgrades();
    for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i]->nSameDeviceLead, upgrades[i].lead) << i;
        EXPECT_EQ(tasks[i]->nSameFilePredecessor, upgrades[i].predecessor) << i;
    }
    logic->ResetTasks();

    struct Download {
        const char* file;
        int state;
        int link;
    };
    const Download downloads[] = {
        {"a.bin", DOWNLOADTASK::STATE_WAITING, -1}, {"A.bin", DOWNLOADTASK::STATE_WAITING, 0},
        {"a.BIN", DOWNLOADTASK::STATE_ENDED, -1},   {"a.bin", DOWNLOADTASK::STATE_WAITING, 1},
        {"b.bin", DOWNLOADTASK::STATE_WAITING, -1},
    };
    for (const Download& d : downloads)
        logic->AddDownloadTask("127.203.9.1", "02:5d:00:00:09:01", 0, dir.path + "/" + d.file, "http://127.0.0.1:9/x");
    auto& list = const_cast<std::vector<DOWNLOADTASK>&>(logic->GetDownloadList());
    for (size_t i = 0; i < list.size(); ++i)
        list[i].nState = downloads[i].state;
    page->LinkSameFileDownloads();
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].nSameFileLink, downloads[i].link) << i;
}

// ---- the row operations ---------------------------------------------------------------------

// A download's end on a device row and on a remote row: state, cells, selection, and the
// pause before a device row's failure shows.
TEST_F(BatchPage, DownloadResultTable)
{
    const DEVICE_INFO recorder = Offered(1, "r.bin", 1, "NVR");
    const int deviceRow = List(recorder);
    Remotes(recorder, deviceRow, {Remote("CAM1", "c1.bin", 1)});
    const int remoteRow = deviceRow + 1;
    struct Case {
        const char* name;
        bool remote, ok;
        int status;
        const char* col7;
        bool downloadButton, upgradeButton, selected;
        const char* downloadText;
    };
    const Case cases[] = {
        {"device ok", false, true, 3, "finish", false, true, true, "Stop"},
        {"device failed", false, false, 0, "", true, false, true, "fail,again"},
        {"remote ok", true, true, 3, "finish", false, true, false, "Stop"},
        {"remote failed", true, false, 0, "", true, false, false, "fail,again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = c.remote ? remoteRow : deviceRow;
        // The row as a running download leaves it.
        SetListItemText(List(), row, Page::COL_DOWNLOAD, L"");
        List()->SetItemShow(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE, false);
        page->SetRowRunning(row, true);
        page->SetRowProgress(row, 40, Page::ID_ROW_DOWNLOAD_PROGRESS);
        List()->SetBtnEnable(row, false);
        dynamic_cast<QTableWidget*>(List())->clearSelection();

        QElapsedTimer clock;
        clock.start();
        page->OnDownloadResult(row, c.ok);
        const qint64 took = clock.elapsed();
        if (!c.remote && !c.ok) {
            EXPECT_GE(took, 500) << "a device row's failure shows after the pause";
        }
        if (c.remote) {
            EXPECT_LT(took, 500) << "a remote row's at once";
        }

        EXPECT_EQ(c.remote ? Record(recorder, 0).DownLoadStatus : Dev(0).nCloudUpgradeState, c.status);
        EXPECT_EQ(Cell(row, Page::COL_DOWNLOAD), c.col7);
        EXPECT_EQ(Shown(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD), c.downloadButton);
        EXPECT_EQ(Text(Control(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)), c.downloadText);
        EXPECT_FALSE(Shown(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS));
        EXPECT_EQ(Shown(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE), c.upgradeButton);
        EXPECT_TRUE(Enabled(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)) << "the row's buttons back";
        EXPECT_EQ(List()->IsSelected(row) != 0, c.selected);
    }
    // The pause follows the page's wait seam.
    Page::SetPageWaitDivisor(10);
    QElapsedTimer clock;
    clock.start();
    page->OnDownloadResult(deviceRow, false);
    EXPECT_LT(clock.elapsed(), 500);
    // A row without its device changes nothing.
    List()->SetItemText(deviceRow, Page::COL_MAC, L"02:5d:00:00:09:09");
    page->OnDownloadResult(deviceRow, true);
    EXPECT_EQ(Dev(0).nCloudUpgradeState, 0);
    EXPECT_EQ(Cell(deviceRow, Page::COL_DOWNLOAD), "");
}

// A stopped or cancelled job: the record's state, the button's text, the bar.
TEST_F(BatchPage, ResetRowOperationTable)
{
    const DEVICE_INFO recorder = Offered(1, "r.bin", 1, "NVR");
    const int deviceRow = List(recorder);
    Remotes(recorder, deviceRow, {Remote("CAM1", "c1.bin", 1), Remote("cam1", "c1.bin", 1)});
    struct Case {
        bool remote, download;
        unsigned button, bar;
        int col;
        const char* text;
    };
    const Case cases[] = {
        {false, true, Page::ID_ROW_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS, Page::COL_DOWNLOAD, "DownLoad"},
        {false, false, Page::ID_ROW_UPGRADE, Page::ID_ROW_UPGRADE_PROGRESS, Page::COL_UPGRADE, "Upgrade"},
        {true, true, Page::ID_ROW_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS, Page::COL_DOWNLOAD, "DownLoad"},
        {true, false, Page::ID_ROW_UPGRADE, Page::ID_ROW_UPGRADE_PROGRESS, Page::COL_UPGRADE, "Upgrade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remote ? "remote " : "device ") + (c.download ? "download" : "upgrade"));
        const int row = c.remote ? deviceRow + 1 : deviceRow;
        page->SetRowRunning(row, c.download);
        (c.download ? page->SetRowDownloading(row) : page->SetRowUpgrading(row));
        page->SetRowProgress(row, 30, int(c.bar));
        const int before = c.remote
            ? (c.download ? Record(recorder, 0).DownLoadStatus : Record(recorder, 0).UpgradeStatus)
            : (c.download ? Dev(0).nCloudUpgradeState : Dev(0).nCloudUpgradeStatus);
        EXPECT_EQ(before, 1) << "set by the scheduler's start";
        if (c.remote) {
            EXPECT_EQ(c.download ? Record(recorder, 1).DownLoadStatus : Record(recorder, 1).UpgradeStatus, 1)
                << "every record of the serial number";
        }
        List()->SetSortIndicatorShown(1);
        page->ResetRowOperation(row, c.download);
        const int after = c.remote
            ? (c.download ? Record(recorder, 0).DownLoadStatus : Record(recorder, 0).UpgradeStatus)
            : (c.download ? Dev(0).nCloudUpgradeState : Dev(0).nCloudUpgradeStatus);
        EXPECT_EQ(after, 0);
        EXPECT_EQ(Text(Control(row, c.col, c.button)), c.text);
        EXPECT_FALSE(Shown(row, c.col, c.bar));
        EXPECT_EQ(Bar(row, c.col, c.bar), 0);
        EXPECT_FALSE(Header()->isSortIndicatorShown());
    }
}

// The scheduler's switches of a row's buttons and the tool buttons; a batch's end reports
// module 4 and names the button again.
TEST_F(BatchPage, RowButtonsAndBatchEnds)
{
    const int row = List(Offered(1, "a.bin", 3));
    page->SetRowRunning(row, false);
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upgrade");
        QWidget* tool = Tool(download ? Page::ID_BTN_DOWNLOADFILE : Page::ID_BTN_KEYUPGRADE);
        page->EnableRowButtons(row, true, download);
        EXPECT_TRUE(Enabled(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE));
        EXPECT_TRUE(tool->isEnabled());
        page->EnableRowButtons(row, false, download);
        EXPECT_FALSE(Enabled(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE));
        EXPECT_FALSE(tool->isEnabled());
    }
    page->SetRowRunning(row, true);
    page->SetRowRunning(row, false);
    struct Case {
        void (Page::*end)(bool);
        unsigned id;
        const char* running;
        const char* idle;
    };
    const Case cases[] = {
        {&Page::EndDownloadBatch, Page::ID_BTN_DOWNLOADFILE, "Stop downloading", "DownLoadFile"},
        {&Page::EndUpgradeBatch, Page::ID_BTN_KEYUPGRADE, "Stop upgrading", "KeyUpgrade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idle);
        host->stopped.clear();
        ((*page).*c.end)(false);
        EXPECT_FALSE(Tool(c.id)->isEnabled());
        EXPECT_EQ(Text(Tool(c.id)), c.running) << "still stopping";
        EXPECT_TRUE(host->stopped.empty());
        ((*page).*c.end)(true);
        EXPECT_TRUE(Tool(c.id)->isEnabled());
        EXPECT_EQ(Text(Tool(c.id)), c.idle);
        EXPECT_EQ(host->stopped, std::vector<int>{4});
    }
    // A download batch ending while an upgrade batch runs: the module has not stopped yet.
    auto logic = page->GetCloudUpgradeUILogic();
    logic->AddUpgradeTask(37777, "127.203.9.1", "admin", "", "02:5d:00:00:09:01", "SN-RUN", row, dir.path + "/a.bin",
                          nullptr);
    logic->StartUpgrade(0, 0);
    ASSERT_TRUE(page->IsUpgrading());
    host->stopped.clear();
    page->EndDownloadBatch(true);
    EXPECT_EQ(Text(Tool(Page::ID_BTN_DOWNLOADFILE)), "DownLoadFile");
    EXPECT_TRUE(host->stopped.empty()) << "the upgrade batch still runs";
    logic->ResetTasks();

    // Every row's upgrade result goes.
    List(Offered(2, "b.bin", 3));
    for (int r : {0, 1})
        List()->SetItemShow(r, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT, true);
    page->HideAllUpgradeProgress();
    for (int r : {0, 1})
        EXPECT_FALSE(Shown(r, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT)) << r;
}

// ---- remote rows ----------------------------------------------------------------------------

std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> Answer(int hasNew, const char* version, const char* url)
{
    auto a = std::make_shared<tagNET_OUT_CLOUD_UPGRADER_CHECK>();
    a->HasNewVersion = hasNew;
    std::snprintf(a->NewVersion, sizeof a->NewVersion, "%s", version);
    std::snprintf(a->PackageUrl, sizeof a->PackageUrl, "%s", url);
    return a;
}

// Results of remote devices without rows: stored whether they match or not; the rows come
// below the recorder once all have theirs, the devices below listed again after them; a
// shown row takes a repeated result alone; the collapse takes them away again.
TEST_F(BatchPage, RemoteResultsRowsAndCollapse)
{
    const DEVICE_INFO recorder = Device(1, "NVR");
    List(recorder);
    List(Device(2));
    List(Device(3));
    strudevice failed = Remote("CAM3", "keep.bin", 3);
    std::snprintf(failed.NewVersion, sizeof failed.NewVersion, "kept");
    failed.ErrorCode = 12;
    Remotes(recorder, 0, {Remote("CAM1", "old1.bin", 4), Remote("CAM2", "old2.bin", 0), failed}, false);
    List()->SetSortIndicatorShown(1);
    const std::string mac = cloudtest::Field(recorder.stuSearchInfo.szMac, 40); // as its row shows it

    struct Step {
        const char* name;
        const char* sn;
        int ok;
        int hasNew;
        const char* url;
        int rowsAfter;
    };
    const Step steps[] = {
        {"new version, any case", "cam1", 1, 1, "http://127.0.0.1:9/pkg/new1.bin", 3},
        {"no such remote device", "CAM9", 1, 1, "http://127.0.0.1:9/pkg/x.bin", 3},
        {"no folder in the address", "CAM2", 1, 0, "plain.bin", 3},
        {"failed, the last one", "CAM3", 0, 0, "http://127.0.0.1:9/pkg/z.bin", 6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        page->RemoteCheckResult(Answer(s.hasNew, "3.0.0-new", s.url), s.ok, s.sn, mac, -1);
        EXPECT_EQ(SFListRows(List()), s.rowsAfter);
    }
    const strudevice& cam1 = Record(recorder, 0);
    EXPECT_EQ(cam1.CheckResult, 1);
    EXPECT_EQ(cam1.HasNewVersion, 1);
    EXPECT_EQ(cam1.DownLoadStatus, 0);
    EXPECT_STREQ(cam1.NewVersion, "3.0.0-new");
    EXPECT_STREQ(cam1.UpgradeFileName, "new1.bin");
    EXPECT_STREQ(cam1.PackageUrl, "http://127.0.0.1:9/pkg/new1.bin");
    EXPECT_EQ(Record(recorder, 1).HasNewVersion, 0);
    EXPECT_STREQ(Record(recorder, 1).UpgradeFileName, "old2.bin") << "no \"/\": the file name stays";
    const strudevice& cam3 = Record(recorder, 2);
    EXPECT_EQ(cam3.CheckResult, 0);
    EXPECT_EQ(cam3.DownLoadStatus, 3) << "a failed check leaves the download";
    EXPECT_EQ(cam3.HasNewVersion, 1);
    EXPECT_STREQ(cam3.NewVersion, "kept");
    EXPECT_EQ(page->GetRemoteMap()[UpperMac(recorder)].size(), 3u) << "the unknown one added nothing";

    // Rows: the recorder, its three remote devices, then the others again.
    EXPECT_EQ(SFListColumn(List(), Page::COL_SN),
              (std::vector<std::string>{"DEMOBATCH1", "CAM1", "CAM2", "CAM3", "DEMOBATCH2", "DEMOBATCH3"}));
    EXPECT_EQ(SFListColumn(List(), Page::COL_NO), (std::vector<std::string>{"0", "", "", "", "1", "2"}));
    for (int row : {1, 2, 3})
        EXPECT_EQ(List()->GetItemData(row, Page::COL_MAC), 1ul) << row;
    EXPECT_EQ(Dev(0).byCloudRowFlag, 1);
    EXPECT_EQ(Cell(1, Page::COL_CHECKSTATE), "3.0.0-new");
    EXPECT_TRUE(Shown(1, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD));
    EXPECT_EQ(Cell(2, Page::COL_CHECKSTATE), "no new version");
    EXPECT_EQ(Cell(3, Page::COL_CHECKSTATE), "check failed");
    EXPECT_TRUE(Shown(3, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT));
    EXPECT_EQ(List()->GetItemData(3, Page::COL_CHECKSTATE), 12ul);
    for (int row = 0; row < SFListRows(List()); ++row)
        EXPECT_EQ(List()->IsCheck(row), 0) << row;
    EXPECT_FALSE(Header()->isSortIndicatorShown());

    // A shown row checked again: that row only.
    page->RemoteCheckResult(Answer(1, "3.1.0", "http://127.0.0.1:9/pkg/new2.bin"), 1, "CAM2", mac, 2);
    EXPECT_EQ(SFListRows(List()), 6);
    EXPECT_EQ(Cell(2, Page::COL_CHECKSTATE), "3.1.0");
    EXPECT_TRUE(Shown(2, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD));
    EXPECT_EQ(Cell(1, Page::COL_CHECKSTATE), "3.0.0-new");
    // A failure on a shown row: its text, both buttons, the code.
    page->RemoteCheckResult(Answer(0, "", ""), 0, "CAM1", mac, 1);
    EXPECT_EQ(Cell(1, Page::COL_CHECKSTATE), "check failed");
    EXPECT_TRUE(Shown(1, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT));
    EXPECT_TRUE(Shown(1, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH));
    EXPECT_EQ(SFListRows(List()), 6);

    page->CollapseRemoteRows(0, 0);
    EXPECT_EQ(SFListColumn(List(), Page::COL_SN), (std::vector<std::string>{"DEMOBATCH1", "DEMOBATCH2", "DEMOBATCH3"}));
    EXPECT_EQ(SFListColumn(List(), Page::COL_NO), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Dev(0).byCloudRowFlag, 0);
    EXPECT_EQ(page->GetRemoteMap()[UpperMac(recorder)].size(), 3u) << "the records outlive the rows";
    EXPECT_TRUE(SortsOnHeaderClick()) << "the collapse allows sorting again";
}

// After an import: every recorder with remote records shows them with their stored state;
// collapsing all takes every one away, in order.
TEST_F(BatchPage, ShowAndCollapseAllRemoteRows)
{
    const DEVICE_INFO r1 = Device(1, "NVR");
    const DEVICE_INFO r2 = Device(3, "NVR");
    List(r1);
    List(Device(2));
    List(r2);
    List(Device(4));
    strudevice failed = Remote("A2", "a2.bin", 0);
    failed.CheckResult = 0;
    Remotes(r1, 0, {Remote("A1", "a1.bin", 3), failed}, false);
    Remotes(r2, 2, {Remote("B1", "b1.bin", 0)}, false);
    page->GetRemoteMap()["02:5D:00:00:00:63"] = {Remote("Z1", "z.bin", 0)}; // a recorder not listed

    page->ShowAllRemoteRows();
    const std::vector<std::string> shown = {"DEMOBATCH1", "A1", "A2", "DEMOBATCH2", "DEMOBATCH3", "B1", "DEMOBATCH4"};
    EXPECT_EQ(SFListColumn(List(), Page::COL_SN), shown);
    EXPECT_EQ(List()->GetItemData(1, Page::COL_MAC), 1ul);
    EXPECT_EQ(List()->GetItemData(2, Page::COL_MAC), 1ul);
    EXPECT_EQ(List()->GetItemData(5, Page::COL_MAC), 5ul);
    EXPECT_EQ(Dev(0).byCloudRowFlag, 1);
    EXPECT_EQ(Dev(2).byCloudRowFlag, 1);
    EXPECT_EQ(Dev(1).byCloudRowFlag, 0);
    EXPECT_EQ(Cell(1, Page::COL_DOWNLOAD), "finish");
    EXPECT_TRUE(Shown(1, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE));
    EXPECT_EQ(Cell(2, Page::COL_CHECKSTATE), "check failed");
    EXPECT_TRUE(Shown(5, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD));
    page->ShowAllRemoteRows();
    EXPECT_EQ(SFListColumn(List(), Page::COL_SN), shown) << "shown rows are not shown twice";

    page->CollapseAllRemoteRows();
    EXPECT_EQ(SFListColumn(List(), Page::COL_SN),
              (std::vector<std::string>{"DEMOBATCH1", "DEMOBATCH2", "DEMOBATCH3", "DEMOBATCH4"}));
    EXPECT_EQ(SFListColumn(List(), Page::COL_NO), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(Dev(0).byCloudRowFlag, 0);
    EXPECT_EQ(Dev(2).byCloudRowFlag, 0);
}

// A check run over remote rows ends with its last result, whichever row it had: the
// counter is not reset by the run's own starts, and the stop's wait box closes.
TEST_F(BatchPage, CheckRunEndsWithTheLastRemoteResult)
{
    const DEVICE_INFO recorder = Device(1, "NVR");
    List(recorder, false);
    Remotes(recorder, 0, {Remote("CAM1", "c1.bin", 0), Remote("CAM2", "c2.bin", 0)});
    const std::string mac = cloudtest::Field(recorder.stuSearchInfo.szMac, 40);
    auto logic = page->GetCloudUpgradeUILogic();
    EXPECT_TRUE(Boxes([&] { page->OnBtnCheckRefrush(); }).empty());
    ASSERT_EQ(page->IsChecking(), 1);
    EXPECT_EQ(page->GetChecksInFlight(), 2);
    EXPECT_EQ(Text(Tool(Page::ID_BTN_CHECKREFRUSH)), "StopCheck");

    page->RemoteCheckResult(Answer(1, "3.0.0", "http://127.0.0.1:9/pkg/n.bin"), 1, "CAM1", mac, 1);
    EXPECT_EQ(page->IsChecking(), 1) << "one still in flight";
    EXPECT_EQ(Text(Tool(Page::ID_BTN_CHECKREFRUSH)), "StopCheck");

    // The stop waits in its box for the last result.
    bool answered = false;
    QTimer last;
    QObject::connect(&last, &QTimer::timeout, [&] {
        // Not before the box has been seen: closed earlier, it would go unrecorded.
        if (answered || !QApplication::activeModalWidget() || boxesSeen.empty())
            return;
        answered = true;
        page->RemoteCheckResult(Answer(0, "", ""), 0, "CAM2", mac, 2);
    });
    last.start(20);
    EXPECT_EQ(Boxes([&] { page->OnBtnCheckRefrush(); }), (std::vector<std::string>{"Stop Checking,please wait...|"}));
    last.stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(page->IsChecking(), 0);
    EXPECT_EQ(Text(Tool(Page::ID_BTN_CHECKREFRUSH)), "CheckRefrush");
    EXPECT_TRUE(Tool(Page::ID_BTN_DOWNLOADFILE)->isEnabled());
    EXPECT_EQ(logic->IsStopCheck(), 0);
    EXPECT_EQ(Cell(2, Page::COL_CHECKSTATE), "check failed");

    // Outside a run a single remote check starts counting afresh and ends no run.
    page->StartRemoteCheck(&Record(recorder, 0), mac, 1);
    EXPECT_EQ(page->GetChecksInFlight(), 0);
}

// Every stored state a device row can be restored to, and what the row then shows.
struct RowState {
    const char* name;
    int checkOk, error, hasNew, download, progress;
    const char* col6;
    const char* col7;
    bool checkButtons, downloadButton, downloadBar, upgradeButton;
    const char* downloadText;

    DEVICE_INFO Of(int n) const
    {
        DEVICE_INFO d = Offered(n, "a.bin", download);
        std::snprintf(d.szCloudNewestVersion, sizeof d.szCloudNewestVersion, "9.1.0-cloud");
        d.byCloudCheckOk = uint8_t(checkOk);
        d.nCloudCheckResult = error;
        d.byCloudHasNewVersion = uint8_t(hasNew);
        d.nCloudDownloadProgress = progress;
        return d;
    }
};
const RowState kRowStates[] = {
    {"check failed", 0, 13, 1, 3, 0, "check failed", "", true, false, false, false, nullptr},
    {"never checked", 0, 0, 0, 0, 0, "", "", false, false, false, false, nullptr},
    {"no new version", 1, 0, 0, 3, 0, "no new version", "", false, false, false, false, nullptr},
    {"offered", 1, 0, 1, 0, 0, "9.1.0-cloud", "", false, true, false, false, "DownLoad"},
    {"downloading", 1, 0, 1, 1, 40, "9.1.0-cloud", "", false, false, false, false, nullptr},
    {"to be continued", 1, 0, 1, 2, 37, "9.1.0-cloud", "", false, true, true, false, "Continue"},
    {"downloaded", 1, 0, 1, 3, 100, "9.1.0-cloud", "finish", false, false, false, true, nullptr},
    {"download failed", 1, 0, 1, 4, 0, "9.1.0-cloud", "", false, true, false, false, "fail,again"},
};

class RestorePage : public BatchPage {
protected:
    void ExpectRow(int row, int n, const RowState& c)
    {
        EXPECT_EQ(Cell(row, Page::COL_SN), "DEMOBATCH" + std::to_string(n));
        EXPECT_EQ(Cell(row, Page::COL_VERSION), "V1.0." + std::to_string(n));
        EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), c.col6);
        EXPECT_EQ(Cell(row, Page::COL_DOWNLOAD), c.col7);
        EXPECT_EQ(Shown(row, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT), c.checkButtons);
        EXPECT_EQ(Shown(row, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH), c.checkButtons);
        if (c.checkButtons) {
            EXPECT_EQ(List()->GetItemData(row, Page::COL_CHECKSTATE), static_cast<unsigned long>(c.error));
        }
        EXPECT_EQ(Shown(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD), c.downloadButton);
        EXPECT_EQ(Shown(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS), c.downloadBar);
        EXPECT_EQ(Shown(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE), c.upgradeButton);
        if (c.downloadText) {
            EXPECT_EQ(Text(Control(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)), c.downloadText);
        }
        if (c.downloadBar) {
            EXPECT_EQ(Bar(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS), c.progress);
        }
    }
};

// A device's stored state back into a found row, whatever the row showed before.
TEST_F(RestorePage, RestoreRowStateTable)
{
    DEVICE_INFO before[2] = {Offered(1, "a.bin", 3), Device(1)};
    before[1].byCloudCheckOk = 0;
    before[1].nCloudCheckResult = 2;
    for (const RowState& c : kRowStates) {
        for (const DEVICE_INFO& prior : before) {
            SCOPED_TRACE(std::string(c.name) + (prior.byCloudCheckOk ? " after downloaded" : " after check failed"));
            page->ResetDeviceList();
            DEVICE_INFO d = c.Of(1);
            page->AddDeviceInfo(&d);
            page->InsertDevice(&d.stuSearchInfo, false);
            DEVICE_INFO dirty = prior;
            page->RestoreRowState(&dirty);
            List()->SetItemText(0, Page::COL_SN, L"stale");
            page->RestoreRowState(&d);
            ExpectRow(0, 1, c);
        }
    }
    // A device without a row changes nothing.
    DEVICE_INFO rowless = Offered(7, "g.bin", 3);
    page->RestoreRowState(&rowless);
    EXPECT_EQ(SFListRows(List()), 1);
    EXPECT_EQ(Cell(0, Page::COL_SN), "DEMOBATCH1");
}

// A header sort on IP rebuilds the rows in IP order, each with its device's stored state.
TEST_F(RestorePage, HeaderSortRestoresEveryState)
{
    const int order[] = {5, 2, 8, 1, 7, 3, 6, 4}; // listed out of order
    for (int n : order) {
        const DEVICE_INFO d = kRowStates[n - 1].Of(n);
        page->AddDeviceInfo(&d);
        page->InsertStoredDevice(&d, false);
    }
    for (int sort = 0; sort < 2; ++sort) {
        SCOPED_TRACE(sort);
        SFListClickHeader(List(), Page::COL_IP);
        ASSERT_TRUE(PumpUntil([&] { return SFListRows(List()) == 8 && !page->IsSorting(); }));
        std::vector<std::string> ips = SFListColumn(List(), Page::COL_IP);
        std::vector<std::string> sorted = ips;
        std::sort(sorted.begin(), sorted.end());
        if (ips.front() > ips.back())
            std::reverse(sorted.begin(), sorted.end());
        EXPECT_EQ(ips, sorted);
        for (int row = 0; row < 8; ++row) {
            const int n = std::stoi(ips[size_t(row)].substr(std::strlen("127.203.")));
            SCOPED_TRACE(kRowStates[n - 1].name);
            ExpectRow(row, n, kRowStates[n - 1]);
        }
    }
}

// ---- end to end -----------------------------------------------------------------------------

// The page with real worker loops against the device emulator and the cloud service.
class BatchLive : public BatchPage {
protected:
    BatchLive() : BatchPage(1) {}
    void TearDown() override
    {
        QXNet_Cleanup();
        BatchPage::TearDown();
    }
    bool Pump(const std::function<bool()>& done, int ms = 60000)
    {
        return PumpUntil(
            [&] {
                searchtest::RunQueued(ui.Loop());
                return done();
            },
            ms);
    }
};

// Three devices and a remote device behind the first, checked through the service in one
// run (which ends whichever result comes last); their packages downloaded into the download
// folder, the rows "finish"; then the three devices upgraded from them, each row with its
// result, each device on its new version; module 4 reported at each batch's end.
TEST_F(BatchLive, CheckDownloadThenUpgradeThreeDevices)
{
    Json::Value devices(Json::arrayValue);
    for (int i = 0; i < 3; ++i)
        devices.append(upgradetest::UpgradeDeviceJson("ok", 300));
    emutest::Fleet fleet(0, {}, devices);
    ASSERT_TRUE(fleet.started);
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    TempDir packages;
    Json::Value offers(Json::arrayValue);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "batch" + std::to_string(i) + ".bin";
        const std::string version = "7.7." + std::to_string(i) + "-batch";
        ASSERT_EQ(std::rename(upgradetest::WriteUpgradeImage(packages.path, 96 * 1024, version.c_str()).c_str(),
                              (packages.path + "/" + name).c_str()),
                  0);
        Json::Value o;
        if (i < 3) {
            o["sn"] = fleet.emu.Device(i)["serial"].asString();
        } else {
            o["serial"] = "DEMO-REMOTE";
            o["running"] = "2.0.0";
        }
        o["version"] = version;
        o["file"] = name;
        offers.append(o);
    }
    Json::Value catalogue;
    catalogue["offers"] = offers;
    cloudtest::Service service(qxwire::ToText(catalogue), packages.path);
    ASSERT_TRUE(service.started);
    DEVICE_INFO first{};
    for (int i = 0; i < 3; ++i) {
        DEVICE_INFO d = Device(i);
        DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
        std::snprintf(r.szIP, sizeof r.szIP, "%s", fleet.Ip(i).c_str());
        std::snprintf(r.szMac, sizeof r.szMac, "%s", fleet.Mac(i).c_str());
        std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "%s", fleet.emu.Device(i)["serial"].asString().c_str());
        std::snprintf(d.szUserName, sizeof d.szUserName, "admin");
        std::snprintf(d.szPassword, sizeof d.szPassword, "admin123");
        d.byCloudCheckOk = 0;
        List(d);
        if (i == 0)
            first = d;
    }
    strudevice remote = Remote("CAM1", "none.bin", 0, 0);
    std::snprintf(remote.DetailType, sizeof remote.DetailType, "DEMO-REMOTE");
    Remotes(first, 0, {remote});
    const int remoteRow = 3;

    EXPECT_TRUE(Boxes([&] { page->OnBtnCheckRefrush(); }).empty());
    ASSERT_TRUE(Pump([&] { return page->IsChecking() == 0; }));
    EXPECT_EQ(Text(Tool(Page::ID_BTN_CHECKREFRUSH)), "CheckRefrush");
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), "7.7." + std::to_string(row) + "-batch") << row;
    EXPECT_STREQ(Record(first, 0).UpgradeFileName, "batch3.bin");

    page->StartBatchDownload();
    ASSERT_TRUE(Pump([&] { return !host->stopped.empty() && !page->IsDownloading(); }));
    EXPECT_EQ(host->stopped, std::vector<int>{4});
    EXPECT_EQ(Text(Tool(Page::ID_BTN_DOWNLOADFILE)), "DownLoadFile");
    int complete = 0;
    for (const Json::Value& e : service.Log("package"))
        complete += e["ended"].asString() == "complete" ? 1 : 0;
    EXPECT_EQ(complete, 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(row == remoteRow ? Record(first, 0).DownLoadStatus : Dev(size_t(row)).nCloudUpgradeState, 3);
        EXPECT_EQ(Cell(row, Page::COL_DOWNLOAD), "finish");
        EXPECT_TRUE(Shown(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE));
        struct stat st;
        ASSERT_EQ(stat((dir.path + "/batch" + std::to_string(row) + ".bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 96 * 1024);
    }

    // The devices themselves (a remote device is upgraded through its recorder).
    List()->SetCheck(remoteRow, 0);
    page->StartBatchUpgrade();
    ASSERT_TRUE(Pump([&] { return host->stopped.size() == 2 && !page->IsUpgrading(); }));
    EXPECT_EQ(host->stopped, (std::vector<int>{4, 4}));
    EXPECT_EQ(Text(Tool(Page::ID_BTN_KEYUPGRADE)), "KeyUpgrade");
    EXPECT_TRUE(Tool(Page::ID_BTN_KEYUPGRADE)->isEnabled());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Shown(i, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT));
        EXPECT_EQ(List()->GetItemData(i, 0), static_cast<unsigned long>(UPGRADE_SUCCESS));
        EXPECT_EQ(Dev(size_t(i)).byCloudUpgraded, 1);
    }
    EXPECT_TRUE(Pump(
        [&] {
            for (int i = 0; i < 3; ++i)
                if (fleet.emu.Device(i)["version"].asString() != "7.7." + std::to_string(i) + "-batch")
                    return false;
            return true;
        },
        20000));
}

} // namespace
