// The buttons inside the cloud page's rows, offscreen: DownLoad, Upgrade, the upgrade and
// check result buttons and Refresh, on device rows and on remote rows under a recorder,
// with invented records. The page's real scheduler queues the work; its worker's loops
// hold their jobs (they run only where a test runs them), so what a click queued is read
// off the scheduler and what the worker would answer is handed to it by the test.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "../search/search_test_util.h"
#include "CloudAcountDlg.h"
#include "CloudModalAnswers.h"
#include "CloudPageHost.h"
#include "CloudTestKit.h"
#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeLogic.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "common/TextHelper.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTProgressCtrl.h"
#include "qxnetsdk.h"

using namespace LumivoBase;
using pwdui::PumpUntil;
using searchtest::RunQueued;
using searchtest::TestLoop;

namespace {

using Page = CCloudUpgradeEventImp;

// Every modal window's label texts, caption first, joined by "|".
class Boxes : public cloudtest::ModalAnswers {
public:
    Boxes()
    {
        onBox = [this](QWidget*, const std::string& labels) { seen.push_back(labels); };
    }
    std::vector<std::string> seen;
};

// An invented recorder with a package offered; download is its download state.
DEVICE_INFO Recorder(int n, int download)
{
    DEVICE_INFO d{};
    DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    r.iIPVersion = 4;
    r.nPort = 37700 + n;
    std::snprintf(r.szIP, sizeof r.szIP, "127.203.0.%d", n);
    std::snprintf(r.szMac, sizeof r.szMac, "02:5d:00:00:00:%02x", n);
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "NVR");
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-RB-%d", n);
    std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "DEMORB%04d", n);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "1.0.%d", n);
    std::snprintf(d.szUserName, sizeof d.szUserName, "admin");
    std::snprintf(d.szPassword, sizeof d.szPassword, "pw-%d", n);
    d.byCloudCheckOk = 1;
    d.byCloudHasNewVersion = 1;
    std::snprintf(d.szCloudNewestVersion, sizeof d.szCloudNewestVersion, "9.9.%d-cloud", n);
    d.nCloudUpgradeState = download;
    std::snprintf(d.szCloudPackageFile, sizeof d.szCloudPackageFile, "pkg-%d.bin", n);
    return d;
}

// An invented camera behind a recorder; list files leave its MAC empty.
strudevice Camera(int k, int download)
{
    strudevice s{};
    std::snprintf(s.Type, sizeof s.Type, "IPC");
    std::snprintf(s.DeviceID, sizeof s.DeviceID, "cam-%d", k);
    std::snprintf(s.IP, sizeof s.IP, "127.203.1.%d", k);
    std::snprintf(s.SN, sizeof s.SN, "DemoRemote%02d", k);
    std::snprintf(s.SWVersion, sizeof s.SWVersion, "2.0.%d", k);
    s.UpgradeTarget = 3 + k;
    s.Vendor = 70 + k;
    s.CheckResult = 1;
    s.HasNewVersion = 1;
    std::snprintf(s.NewVersion, sizeof s.NewVersion, "2.1.%d-cloud", k);
    s.DownLoadStatus = download;
    std::snprintf(s.UpgradeFileName, sizeof s.UpgradeFileName, "rpkg-%d.bin", k);
    std::snprintf(s.PackageUrl, sizeof s.PackageUrl, "http://127.0.0.1:9/rpkg-%d.bin", k);
    return s;
}

class CloudRowButtons : public ::testing::Test {
protected:
    void SetUp() override
    {
        CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir).toStdWString();
        page = Page::Create(host);
        page->GetView()->MoveWindow(0, 0, 1000, 620);
        page->GetView()->ShowWindow(1);
        page->ShowEmptyTip(false);
        logic = page->GetCloudUpgradeUILogic();
        Page::SetPageWaitDivisor(100);
    }
    void TearDown() override
    {
        Page::SetPageWaitDivisor(1);
        logic.reset();
        page.reset();
        CConfigRegistry::Instance().DownloadPath.clear();
    }
    CSFListCtrl* List() { return page->GetListCtrl(); }
    // A recorder's row with its check record; the row.
    int AddRecorder(const DEVICE_INFO& d)
    {
        const int row = SFListRows(List());
        page->AddDeviceInfo(&d);
        page->InsertStoredDevice(&d, false);
        CLOUDCHECK& check = page->GetCheckMap()[UpperCopy(d.stuSearchInfo.szMac)];
        check.stuAnswer.HasNewVersion = 1;
        const std::string url = "http://127.0.0.1:9/" + std::string(d.szCloudPackageFile);
        std::snprintf(check.stuAnswer.PackageUrl, sizeof check.stuAnswer.PackageUrl, "%s", url.c_str());
        return row;
    }
    // A camera's row under the recorder of recorderRow; the row.
    int AddCamera(int recorderRow, const strudevice& s)
    {
        const int row = SFListRows(List());
        const std::string mac = UpperCopy(SFListCell(List(), recorderRow, Page::COL_MAC));
        page->GetRemoteMap()[mac].push_back(s);
        page->InsertRemoteDevice(&s, recorderRow + 1);
        return row;
    }
    // Remote record k of the recorder that is device d of the page.
    strudevice& Entry(size_t d, size_t k)
    {
        return page->GetRemoteMap().at(UpperCopy(Device(d).stuSearchInfo.szMac)).at(k);
    }
    // The stops still out are answered and the lists emptied, so that both batches end.
    void Settle()
    {
        const std::vector<DOWNLOADTASK> downloads = logic->GetDownloadList();
        for (size_t i = 0; i < downloads.size(); ++i)
            if (downloads[i].nState != DOWNLOADTASK::STATE_ENDED)
                logic->Task_StopDownloadFile_Ret(0, downloads[i].lDownloadHandle, int(i), 0, logic->GetDownloadBatch());
        for (const auto& t : logic->GetTaskList())
            if (t->nState != CCloudUpgradeTaskInfo::STATE_FINISHED)
                logic->Task_StopUpgrade_Ret(t->nIndex, UPGRADE_CANCELED, logic->GetUpgradeBatch());
        ASSERT_EQ(logic->IsDownloading(), 0);
        ASSERT_EQ(logic->IsUpgrading(), 0);
        logic->ResetTasks();
    }
    const DEVICE_INFO& Device(size_t i) { return page->GetDevices()[i]; }
    // A click on a row's button as the list reports it; the windows it showed meanwhile.
    std::vector<std::string> Click(unsigned id, int row)
    {
        boxes.seen.clear();
        bool done = false;
        QTimer::singleShot(0, [&] {
            page->OnButton(int(id), row);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, 20000));
        std::vector<std::string> seen;
        seen.swap(boxes.seen);
        return seen;
    }
    CSFQTButton* Button(int row, int col, unsigned id) { return SFListCellButton(List(), row, col, id); }
    static std::string Caption(const CSFQTButton* b) { return b ? b->text().toStdString() : std::string(); }
    // A progress bar of a cell; null when the cell has none.
    CSFQTProgressCtrl* Bar(int row, int col, unsigned id)
    {
        QWidget* cell = SFListCellInSight(List(), row, col);
        for (CSFQTProgressCtrl* p : cell ? cell->findChildren<CSFQTProgressCtrl*>() : QList<CSFQTProgressCtrl*>())
            if (p->GetControlId() == int(id))
                return p;
        return nullptr;
    }
    bool Visible(QWidget* w) { return w && w->isVisibleTo(w->parentWidget()); }
    std::string Tool(unsigned id)
    {
        return dynamic_cast<QAbstractButton*>(dynamic_cast<QWidget*>(page->GetToolButton(id)))->text().toStdString();
    }
    bool ToolEnabled(unsigned id) { return dynamic_cast<QWidget*>(page->GetToolButton(id))->isEnabled(); }

    pwdui::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop helper{ML_HELPER, 2};
    TestLoop sdk{ML_SDK, 2};
    cloudtest::TempDir folder;
    const std::string dir = folder.path;
    std::shared_ptr<cloudtest::CloudPageHost> host = std::make_shared<cloudtest::CloudPageHost>();
    std::shared_ptr<Page> page;
    std::shared_ptr<CCloudUpgradeUILogic> logic;
    Boxes boxes;
};

// ---- result texts ---------------------------------------------------------------------------

// Both result buttons show the text of the code their row keeps, with the row's IP.
TEST_F(CloudRowButtons, ResultButtonsShowTheTextOfTheRowsCode)
{
    const int row = AddRecorder(Recorder(1, 3));
    struct Case {
        unsigned id;
        int code;
        const char* shown;
    };
    const Case cases[] = {
        {Page::ID_ROW_UPGRADE_RESULT, 0, "127.203.0.1|Upgrade|Success"},
        {Page::ID_ROW_UPGRADE_RESULT, 7, "127.203.0.1|Upgrade|Login failed."},
        {Page::ID_ROW_UPGRADE_RESULT, 8, "127.203.0.1|Upgrade|Incorrect password."},
        {Page::ID_ROW_UPGRADE_RESULT, 16, "127.203.0.1|Upgrade|Connection failed."},
        {Page::ID_ROW_UPGRADE_RESULT, 17, "127.203.0.1|Upgrade|Exceeded the maximum connections."},
        {Page::ID_ROW_UPGRADE_RESULT, 18, "127.203.0.1|Upgrade|Login failed."},
        {Page::ID_ROW_UPGRADE_RESULT, -1, "127.203.0.1|Upgrade|Login failed."},
        {Page::ID_ROW_CHECK_RESULT, 0, "127.203.0.1|CheckVersion|Login failed."},
        {Page::ID_ROW_CHECK_RESULT, 1, "127.203.0.1|CheckVersion|Incorrect password."},
        {Page::ID_ROW_CHECK_RESULT, 2, "127.203.0.1|CheckVersion|Account doesn't exist."},
        {Page::ID_ROW_CHECK_RESULT, 8, "127.203.0.1|CheckVersion|Connection failed."},
        {Page::ID_ROW_CHECK_RESULT, 9, "127.203.0.1|CheckVersion|Connection failed."},
        {Page::ID_ROW_CHECK_RESULT, 10, "127.203.0.1|CheckVersion|Exceeded the maximum connections."},
        {Page::ID_ROW_CHECK_RESULT, 11, "127.203.0.1|CheckVersion|Check Cancel."},
        {Page::ID_ROW_CHECK_RESULT, 12, "127.203.0.1|CheckVersion|network error, maybe timeout"},
        {Page::ID_ROW_CHECK_RESULT, 13, "127.203.0.1|CheckVersion|Fail"},
        {Page::ID_ROW_CHECK_RESULT, 14, "127.203.0.1|CheckVersion|Login failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.code));
        // The upgrade's code is kept in column 0, the check's in column 6.
        List()->SetItemData(row, static_cast<unsigned long>(c.code),
                            c.id == Page::ID_ROW_UPGRADE_RESULT ? Page::COL_CHECK : Page::COL_CHECKSTATE);
        List()->SetItemData(row, 99, c.id == Page::ID_ROW_UPGRADE_RESULT ? Page::COL_CHECKSTATE : Page::COL_CHECK);
        host->results.clear();
        EXPECT_TRUE(Click(c.id, row).empty());
        EXPECT_EQ(host->results, std::vector<std::string>{c.shown});
    }
    // Other ids do nothing.
    host->results.clear();
    for (unsigned id : {unsigned(Page::ID_ROW_DOWNLOAD_PROGRESS), unsigned(Page::ID_ROW_UPGRADE_PROGRESS), 1u})
        EXPECT_TRUE(Click(id, row).empty());
    EXPECT_TRUE(host->results.empty());
    EXPECT_EQ(host->notices.size(), size_t(0));
    EXPECT_TRUE(logic->GetDownloadList().empty());
    EXPECT_TRUE(logic->GetTaskList().empty());
}

// ---- starts ---------------------------------------------------------------------------------

// DownLoad and Upgrade on a device row and on a remote row, by the row's state: what is
// queued (with what), the row's new state and look, and the tool button's caption.
TEST_F(CloudRowButtons, StartTable)
{
    struct Case {
        const char* name;
        unsigned id;
        bool remote;
        int download; // the record's download state
        bool queued;
        // The result a queued task ends with at once (-1: it runs): a camera whose recorder has
        // no task in the batch is upgraded by nothing.
        int endsWith = -1;
    };
    const Case cases[] = {
        {"download offered", Page::ID_ROW_DOWNLOAD, false, 0, true},
        {"download to be continued", Page::ID_ROW_DOWNLOAD, false, 2, true},
        {"download failed before", Page::ID_ROW_DOWNLOAD, false, 4, true},
        {"download done", Page::ID_ROW_DOWNLOAD, false, 3, false},
        {"download state unknown", Page::ID_ROW_DOWNLOAD, false, 7, false},
        {"remote download offered", Page::ID_ROW_DOWNLOAD, true, 0, true},
        {"remote download to be continued", Page::ID_ROW_DOWNLOAD, true, 2, true},
        {"remote download failed before", Page::ID_ROW_DOWNLOAD, true, 4, true},
        {"remote download done", Page::ID_ROW_DOWNLOAD, true, 3, false},
        {"upgrade", Page::ID_ROW_UPGRADE, false, 3, true},
        {"remote upgrade, its recorder not queued", Page::ID_ROW_UPGRADE, true, 3, true, UPGRADE_START_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        page->ResetDeviceList();
        host->notices.clear();
        const int recorderRow = AddRecorder(Recorder(4, c.remote ? 3 : c.download));
        const int row = c.remote ? AddCamera(recorderRow, Camera(1, c.download)) : recorderRow;
        page->EnableListControls(true);
        const bool download = c.id == Page::ID_ROW_DOWNLOAD;

        EXPECT_TRUE(Click(c.id, row).empty());
        const bool ends = c.endsWith >= 0;
        // The batch it started ends with it (through loop 1); its row shows the result.
        if (ends) {
            ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
        }
        const DEVICE_INFO& d = Device(0);
        const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
        const strudevice* e = c.remote ? &Entry(0, 0) : nullptr;
        const int state = download ? (e ? e->DownLoadStatus : d.nCloudUpgradeState)
                                   : (e ? e->UpgradeStatus : d.nCloudUpgradeStatus);
        const int col = download ? Page::COL_DOWNLOAD : Page::COL_UPGRADE;
        if (ends) {
            EXPECT_EQ(state, 0);
            EXPECT_EQ(int(List()->GetItemData(row, 0)), c.endsWith);
            EXPECT_TRUE(Visible(Button(row, col, Page::ID_ROW_UPGRADE_RESULT)));
            EXPECT_EQ(Tool(Page::ID_BTN_KEYUPGRADE), "KeyUpgrade");
            EXPECT_TRUE(ToolEnabled(Page::ID_BTN_KEYUPGRADE));
        }
        CSFQTButton* button = Button(row, col, c.id);
        if (!ends) {
            ASSERT_NE(button, nullptr);
        }
        if (!c.queued) {
            EXPECT_EQ(state, download ? c.download : 0);
            EXPECT_TRUE(logic->GetDownloadList().empty());
            EXPECT_EQ(host->notices.size(), size_t(0));
            EXPECT_EQ(Caption(button), download ? "DownLoad" : "Upgrade");
            continue;
        }
        if (!ends) {
            EXPECT_EQ(state, 1);
            EXPECT_EQ(Caption(button), "Stop");
            EXPECT_FALSE(button->isEnabled()) << "until the scheduler reports it running";
            EXPECT_TRUE(
                Visible(Bar(row, col, download ? Page::ID_ROW_DOWNLOAD_PROGRESS : Page::ID_ROW_UPGRADE_PROGRESS)));
        }
        if (download) {
            EXPECT_EQ(host->notices.size(), size_t(1));
            ASSERT_EQ(logic->GetDownloadList().size(), 1u);
            const DOWNLOADTASK& t = logic->GetDownloadList()[0];
            EXPECT_EQ(t.strIP, e ? "127.203.1.1" : "127.203.0.4");
            EXPECT_EQ(t.strMac, e ? "" : "02:5d:00:00:00:04");
            EXPECT_EQ(t.nRow, row);
            EXPECT_EQ(t.strSavePath, dir + (e ? "/rpkg-1.bin" : "/pkg-4.bin"));
            EXPECT_EQ(t.strUrl, e ? "http://127.0.0.1:9/rpkg-1.bin" : "http://127.0.0.1:9/pkg-4.bin");
            EXPECT_EQ(t.nState, DOWNLOADTASK::STATE_REQUESTED) << "started alone";
            EXPECT_EQ(logic->IsDownloading(), 1);
            EXPECT_EQ(Tool(Page::ID_BTN_DOWNLOADFILE), "Stop downloading");
        } else {
            EXPECT_EQ(host->notices.size(), size_t(0));
            ASSERT_EQ(logic->GetTaskList().size(), 1u);
            const CCloudUpgradeTaskInfo& t = *logic->GetTaskList()[0];
            // A remote device is upgraded through its recorder's login.
            EXPECT_EQ(t.nPort, r.nPort);
            EXPECT_STREQ(t.szIP, "127.203.0.4");
            EXPECT_STREQ(t.szUser, "admin");
            EXPECT_STREQ(t.szPassword, "pw-4");
            EXPECT_STREQ(t.szMac, "02:5d:00:00:00:04");
            EXPECT_STREQ(t.szSN, e ? "DemoRemote01" : "DEMORB0004");
            EXPECT_EQ(t.nRow, row);
            EXPECT_EQ(t.strFilePath, dir + (e ? "/rpkg-1.bin" : "/pkg-4.bin"));
            EXPECT_EQ(t.remote.nRemoteTarget, e ? 4 : -1);
            EXPECT_EQ(t.remote.nParentTask, -1);
            EXPECT_STREQ(t.remote.szDeviceID, e ? "cam-1" : "");
            EXPECT_EQ(t.remote.nRemoteValue, e ? 71 : 0);
            if (ends)
                continue;
            EXPECT_EQ(logic->IsUpgrading(), 1);
            EXPECT_EQ(Tool(Page::ID_BTN_KEYUPGRADE), "Stop upgrading");
            // Disabled until the batch ends for a device; a remote upgrade leaves it as it was.
            EXPECT_EQ(ToolEnabled(Page::ID_BTN_KEYUPGRADE), c.remote);
            EXPECT_FALSE(Visible(Button(row, col, Page::ID_ROW_UPGRADE_RESULT)));
        }
    }
}

// A second row's download joins the running batch, linked to the first when it fetches the
// same package; a second row's upgrade joins the running upgrade batch.
TEST_F(CloudRowButtons, SecondRowJoinsTheRunningBatch)
{
    DEVICE_INFO same = Recorder(6, 0);
    std::snprintf(same.szCloudPackageFile, sizeof same.szCloudPackageFile, "PKG-5.bin");
    const int first = AddRecorder(Recorder(5, 0));
    const int second = AddRecorder(same);
    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, first).empty());
    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, second).empty());
    ASSERT_EQ(logic->GetDownloadList().size(), 2u);
    EXPECT_EQ(logic->GetDownloadList()[1].nRow, second);
    EXPECT_EQ(logic->GetDownloadList()[1].nSameFileLink, 0) << "the same package, letters in another case";
    EXPECT_EQ(logic->GetDownloadList()[1].nState, DOWNLOADTASK::STATE_REQUESTED) << "started by the running batch";

    page->ResetDeviceList();
    const int a = AddRecorder(Recorder(7, 3));
    const int b = AddRecorder(Recorder(8, 3));
    EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE, a).empty());
    EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE, b).empty());
    ASSERT_EQ(logic->GetTaskList().size(), 2u);
    EXPECT_EQ(logic->GetTaskList()[1]->nRow, b);
    EXPECT_EQ(logic->GetTaskList()[1]->nState, CCloudUpgradeTaskInfo::STATE_RUNNING) << "started by the running batch";
}

// ---- refusals -------------------------------------------------------------------------------

// Every way a DownLoad or Upgrade click is refused or ignored: its text (if any), the
// notice asked or not, and nothing queued or changed on the row.
TEST_F(CloudRowButtons, RefusalTable)
{
    const std::string gone = dir + "/gone";
    const std::string longFolder = [&] {
        std::string f = dir;
        while (f.size() < 201) {
            f += "/" + std::string(std::min<size_t>(201 - f.size() - 1, 90), 'l');
            mkdir(f.c_str(), 0700);
        }
        return f;
    }();
    ASSERT_EQ(longFolder.size(), 201u);
    struct Case {
        const char* name;
        unsigned id;
        bool remote;
        std::function<void(int row)> setup;
        std::vector<std::string> boxes;
        int notices;
    };
    auto stoppingDownloads = [&](int) {
        logic->AddDownloadTask("127.203.9.9", "02:5d:00:00:09:09", 9, dir + "/x.bin", "http://127.0.0.1:9/x.bin");
        logic->StartAllDownloads();
        logic->BatchStopDownload(); // its stop is out, not answered
    };
    auto stoppingUpgrades = [&](int) {
        logic->AddUpgradeTask(37777, "127.203.9.9", "admin", "", "02:5d:00:00:09:09", "DEMORB9999", 9, dir + "/x.bin",
                              nullptr);
        logic->StartUpgrade(0, 0);
        logic->GetTaskList()[0]->lUpgradeHandle = 77; // the device took it
        logic->StopUpgrade(); // its stop is out, not answered
    };
    auto remoteRunning = [&](int) {
        CLOUD_REMOTE_BLOCK block = {3, -1, "cam-9", 0};
        logic->AddUpgradeTask(37704, "127.203.0.4", "admin", "pw-4", "02:5D:00:00:00:04", "DemoRemote09", 9,
                              dir + "/x.bin", &block);
        logic->GetTaskList()[0]->nState = CCloudUpgradeTaskInfo::STATE_RUNNING;
    };
    // A package name from the service or a list file that would leave the download folder.
    auto crafted = [&](int row) {
        DEVICE_INFO d = Device(0);
        strudevice e = Entry(0, 0);
        std::snprintf(d.szCloudPackageFile, sizeof d.szCloudPackageFile, "..");
        std::snprintf(e.UpgradeFileName, sizeof e.UpgradeFileName, "../rpkg.bin");
        const int kind = int(List()->GetItemData(row, Page::COL_MAC));
        page->ResetDeviceList();
        AddRecorder(d);
        AddCamera(0, e);
        ASSERT_EQ(int(List()->GetItemData(row, Page::COL_MAC)), kind);
    };
    auto noCheckRecord = [&](int) { page->GetCheckMap().clear(); };
    auto deviceGone = [&](int row) { List()->SetItemText(row, Page::COL_MAC, L"02:5d:00:00:09:09"); };
    auto entryGone = [&](int row) { List()->SetItemText(row, Page::COL_SN, L"DemoRemote09"); };
    auto setFolder = [&](const std::string& f) {
        return [f](int) { CConfigRegistry::Instance().DownloadPath = QString::fromStdString(f).toStdWString(); };
    };
    auto declined = [&](int) { host->noticeAnswer = 0; };
    const Case cases[] = {
        {"downloads stopping", Page::ID_ROW_DOWNLOAD, false, stoppingDownloads,
         {"Attention|Stop Downloading,please wait...|"}, 0},
        {"downloads stopping, remote", Page::ID_ROW_DOWNLOAD, true, stoppingDownloads,
         {"Attention|Stop Downloading,please wait...|"}, 0},
        {"upgrades stopping", Page::ID_ROW_UPGRADE, false, stoppingUpgrades,
         {"Attention|Stop upgrading,please wait...|"}, 0},
        {"upgrades stopping, remote", Page::ID_ROW_UPGRADE, true, stoppingUpgrades,
         {"Attention|Stop upgrading,please wait...|"}, 0},
        {"a remote device behind it upgrading", Page::ID_ROW_UPGRADE, false, remoteRunning,
         {"Attention|Local device is not allowed to upgrade when remote device is upgrading|"}, 0},
        {"download folder missing", Page::ID_ROW_DOWNLOAD, false, setFolder(gone),
         {"Attention|Download Path is not exist.|"}, 1},
        {"download folder too long", Page::ID_ROW_DOWNLOAD, false, setFolder(longFolder),
         {"Attention|Download Path is too long.|"}, 1},
        {"notice declined", Page::ID_ROW_DOWNLOAD, false, declined, {}, 1},
        {"notice declined, remote", Page::ID_ROW_DOWNLOAD, true, declined, {}, 1},
        {"package name leaves the folder", Page::ID_ROW_DOWNLOAD, false, crafted,
         {"Attention|No file can be download.|"}, 0},
        {"package name leaves the folder, remote", Page::ID_ROW_DOWNLOAD, true, crafted,
         {"Attention|No file can be download.|"}, 0},
        {"package name leaves the folder, upgrade", Page::ID_ROW_UPGRADE, false, crafted,
         {"Attention|No device can upgrade.|"}, 0},
        {"package name leaves the folder, remote upgrade", Page::ID_ROW_UPGRADE, true, crafted,
         {"Attention|No device can upgrade.|"}, 0},
        {"no check record", Page::ID_ROW_DOWNLOAD, false, noCheckRecord, {}, 0},
        {"device gone", Page::ID_ROW_DOWNLOAD, false, deviceGone, {}, 0},
        {"device gone, upgrade", Page::ID_ROW_UPGRADE, false, deviceGone, {}, 0},
        {"device gone, refresh", Page::ID_ROW_REFRESH, false, deviceGone, {}, 0},
        {"record gone", Page::ID_ROW_DOWNLOAD, true, entryGone, {}, 0},
        {"record gone, upgrade", Page::ID_ROW_UPGRADE, true, entryGone, {}, 0},
        {"record gone, refresh", Page::ID_ROW_REFRESH, true, entryGone, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        page->ResetDeviceList();
        CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir).toStdWString();
        host->notices.clear();
        host->noticeAnswer = 1;
        const bool upgrade = c.id == Page::ID_ROW_UPGRADE;
        const int recorderRow = AddRecorder(Recorder(4, upgrade ? 3 : 0));
        const int cameraRow = AddCamera(recorderRow, Camera(1, upgrade ? 3 : 0));
        const int row = c.remote ? cameraRow : recorderRow;
        c.setup(row);
        const size_t downloads = logic->GetDownloadList().size();
        const size_t tasks = logic->GetTaskList().size();
        const std::string col6 = SFListCell(List(), row, Page::COL_CHECKSTATE);

        EXPECT_EQ(Click(c.id, row), c.boxes);
        EXPECT_EQ(host->notices.size(), size_t(c.notices));
        EXPECT_EQ(logic->GetDownloadList().size(), downloads);
        EXPECT_EQ(logic->GetTaskList().size(), tasks);
        EXPECT_EQ(RunQueued(helper.Loop()), 0) << "no check";
        const DEVICE_INFO& d = Device(0);
        const strudevice& e = Entry(0, 0);
        EXPECT_EQ(d.nCloudUpgradeState, upgrade ? 3 : 0);
        EXPECT_EQ(e.DownLoadStatus, upgrade ? 3 : 0);
        EXPECT_EQ(d.nCloudUpgradeStatus, 0);
        EXPECT_EQ(e.UpgradeStatus, 0);
        EXPECT_EQ(SFListCell(List(), row, Page::COL_CHECKSTATE), col6);
        if (c.id != Page::ID_ROW_REFRESH) {
            CSFQTButton* button = Button(row, upgrade ? Page::COL_UPGRADE : Page::COL_DOWNLOAD, c.id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(Caption(button), upgrade ? "Upgrade" : "DownLoad");
        }
    }
}

// The row of a device whose stored password is wrong, against the device emulator and the
// cloud service: its check fails, Result tells why, Refresh asks for an account (a name with
// a blank is refused and the dialog stays), and the typed account checks it again, after
// which the row offers the package and downloads it from its own button.
TEST_F(CloudRowButtons, WrongPasswordRowGetsItsAccountThroughRefresh)
{
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    emutest::Fleet fleet(1, {"NVR"});
    ASSERT_TRUE(fleet.started);
    const std::string serial = fleet.emu.Device(0)["serial"].asString();
    cloudtest::Service service(R"({"offers":[{"sn":")" + serial + R"(","version":"7.7.7-rb","file":"rb.bin"}]})");
    ASSERT_TRUE(service.started);
    DEVICE_INFO d = Recorder(1, 0);
    std::snprintf(d.stuSearchInfo.szIP, sizeof d.stuSearchInfo.szIP, "%s", fleet.Ip(0).c_str());
    std::snprintf(d.stuSearchInfo.szMac, sizeof d.stuSearchInfo.szMac, "%s", fleet.Mac(0).c_str());
    std::snprintf(d.stuSearchInfo.szSerialNo, sizeof d.stuSearchInfo.szSerialNo, "%s", serial.c_str());
    d.stuSearchInfo.nPort = 37777;
    page->AddDeviceInfo(&d);
    page->InsertCheckingDevice(&d.stuSearchInfo, false);
    const int row = 0;
    page->CheckNewDevice(&d);
    // Each check job runs here, on the test thread; its result comes back through loop 1.
    auto runCheck = [&] {
        EXPECT_EQ(helper.RunQueued(), 1);
        RunQueued(ui.Loop());
    };
    runCheck();
    ASSERT_EQ(SFListCell(List(), row, Page::COL_CHECKSTATE), "check failed");

    EXPECT_TRUE(Click(Page::ID_ROW_CHECK_RESULT, row).empty());
    EXPECT_EQ(host->results, std::vector<std::string>{fleet.Ip(0) + "|CheckVersion|Incorrect password."});

    std::vector<std::pair<std::string, std::string>> accounts = {{"demo admin", "x"}, {"admin", "admin123"}};
    const auto typing = boxes.OnBox([&](QWidget* box, const std::string& labels) {
        boxes.seen.push_back(labels);
        if (labels.rfind("Login|", 0) == 0 && !accounts.empty()) {
            cloudtest::TypeLoginAccount(box, accounts.front().first, accounts.front().second);
            accounts.erase(accounts.begin());
        }
    });
    const std::vector<std::string> seen = Click(Page::ID_ROW_REFRESH, row);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("Login|", 0), 0u);
    EXPECT_EQ(seen[1], "Attention|Your input shall only contain numbers, letters and '_'.|");
    EXPECT_EQ(seen[2].rfind("Login|", 0), 0u) << "the dialog stayed for another name";
    EXPECT_TRUE(accounts.empty());
    EXPECT_EQ(SFListCell(List(), row, Page::COL_CHECKSTATE), "checking...");
    EXPECT_STREQ(Device(0).szPassword, "admin123");
    runCheck();
    EXPECT_EQ(SFListCell(List(), row, Page::COL_CHECKSTATE), "7.7.7-rb");
    EXPECT_TRUE(Visible(Button(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)));
    EXPECT_STREQ(Device(0).szCloudPackageFile, "rb.bin");

    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, row).empty());
    ASSERT_EQ(logic->GetDownloadList().size(), 1u);
    EXPECT_EQ(logic->GetDownloadList()[0].strUrl, service.svc.BaseUrl() + "/rb.bin");
    EXPECT_EQ(logic->GetDownloadList()[0].strSavePath, dir + "/rb.bin");
    QXNet_Cleanup();
}

// ---- stops ----------------------------------------------------------------------------------

// A device row's download stopped from its own button: the wait box stays until the stop
// is answered; reports still on their way and later ones leave the row alone.
TEST_F(CloudRowButtons, DownloadStopWaitsForItsAnswer)
{
    Page::SetPageWaitDivisor(1); // the box's own timer (30 s) must not be what ends it
    const int row = AddRecorder(Recorder(2, 0));
    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, row).empty());
    const int batch = logic->GetDownloadBatch();
    logic->Task_StartDownloadFile_Ret("02:5d:00:00:00:02", 4242, 0, batch);
    logic->Task_DownLoadCallBack_Ret(4242, EM_CLOUD_DOWNLOAD_PROGRESS, 30, 0, nullptr, batch);
    CSFQTButton* button = Button(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD);
    CSFQTProgressCtrl* bar = Bar(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS);
    ASSERT_TRUE(button && bar);
    ASSERT_TRUE(button->isEnabled());
    ASSERT_EQ(bar->GetPos(), 30);

    auto* wait = dynamic_cast<QWidget*>(page->GetWaitDialog());
    ASSERT_NE(wait, nullptr);
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (answered || QApplication::activeModalWidget() != wait)
            return;
        answered = true;
        // A report the library sent before it stopped: dropped.
        logic->Task_DownLoadCallBack_Ret(4242, EM_CLOUD_DOWNLOAD_PROGRESS, 60, 0, nullptr, batch);
        EXPECT_EQ(bar->GetPos(), 30);
        EXPECT_EQ(Device(0).nCloudUpgradeState, 0);
        EXPECT_TRUE(wait->isVisible()) << "up until the answer";
        const auto texts = wait->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* l) {
            return l->text() == "Stop Downloading,please wait...";
        }));
        logic->Task_StopDownloadFile_Ret(0, 4242, 0, 0, batch);
    });
    answer.start(20);
    QElapsedTimer clock;
    clock.start();
    Click(Page::ID_ROW_DOWNLOAD, row); // the box may go before the answerer looks
    answer.stop();
    EXPECT_TRUE(answered);
    EXPECT_LT(clock.elapsed(), 20000) << "ended by the answer, not by the box's timer";
    EXPECT_FALSE(wait->isVisible());
    EXPECT_EQ(Device(0).nCloudUpgradeState, 0);
    ASSERT_EQ(logic->GetDownloadList().size(), 1u);
    EXPECT_EQ(logic->GetDownloadList()[0].nState, DOWNLOADTASK::STATE_ENDED);
    EXPECT_EQ(logic->GetDownloadList()[0].nOk, 0);
    EXPECT_EQ(logic->IsDownloading(), 0) << "its batch ended with it";
    EXPECT_EQ(Caption(button), "fail,again") << "the stopped download can be started again";
    EXPECT_FALSE(Visible(bar));
    EXPECT_EQ(Tool(Page::ID_BTN_DOWNLOADFILE), "DownLoadFile");

    // Later reports of the stopped download change nothing.
    const std::string text = Caption(button);
    for (int state : {int(EM_CLOUD_DOWNLOAD_PROGRESS), int(EM_CLOUD_DOWNLOAD_FINISHED), 9})
        logic->Task_DownLoadCallBack_Ret(4242, tagemCloudDownloadState(state), 90, 0, nullptr, batch);
    EXPECT_EQ(bar->GetPos(), 30);
    EXPECT_EQ(Caption(button), text);
    EXPECT_EQ(Device(0).nCloudUpgradeState, 0);
    EXPECT_EQ(RunQueued(sdk.Loop()), 2) << "the start and the one stop";
}

// Without an answer the box ends with its timer, which the page's waits shorten here.
TEST_F(CloudRowButtons, DownloadStopBoxEndsWithItsTimer)
{
    Page::SetPageWaitDivisor(30); // 30 s become 1 s
    const int row = AddRecorder(Recorder(3, 0));
    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, row).empty());
    logic->Task_StartDownloadFile_Ret("02:5d:00:00:00:03", 4343, 0, logic->GetDownloadBatch());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Click(Page::ID_ROW_DOWNLOAD, row), std::vector<std::string>{"Attention|Stop Downloading,please wait...|"});
    // A coarse timer may fire up to a twentieth early.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_FALSE(dynamic_cast<QWidget*>(page->GetWaitDialog())->isVisible());
    EXPECT_EQ(Device(0).nCloudUpgradeState, 0);
    EXPECT_EQ(logic->GetDownloadList()[0].nState, DOWNLOADTASK::STATE_REQUESTED) << "its stop is still out";
}

// Two remote devices of one recorder without MAC texts download; the second one's button
// stops exactly its own download, without a wait box.
TEST_F(CloudRowButtons, RemoteDownloadStopIsTheRowsOwn)
{
    const int recorderRow = AddRecorder(Recorder(4, 0));
    const int first = AddCamera(recorderRow, Camera(1, 0));
    const int second = AddCamera(recorderRow, Camera(2, 0));
    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, first).empty());
    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, second).empty());
    const int batch = logic->GetDownloadBatch();
    ASSERT_EQ(logic->GetDownloadList().size(), 2u);
    logic->Task_StartDownloadFile_Ret("", 501, 0, batch);
    logic->Task_StartDownloadFile_Ret("", 502, 1, batch);
    ASSERT_EQ(Entry(0, 1).DownLoadStatus, 1);
    ASSERT_EQ(Tool(Page::ID_BTN_DOWNLOADFILE), "Stop downloading");

    EXPECT_TRUE(Click(Page::ID_ROW_DOWNLOAD, second).empty()) << "no wait box";
    EXPECT_EQ(Entry(0, 1).DownLoadStatus, 0);
    EXPECT_EQ(Entry(0, 0).DownLoadStatus, 1);
    EXPECT_EQ(Caption(Button(second, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD)), "DownLoad");
    EXPECT_EQ(Tool(Page::ID_BTN_DOWNLOADFILE), "DownLoadFile");
    EXPECT_TRUE(Visible(Bar(second, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD_PROGRESS)));
    EXPECT_EQ(logic->GetDownloadList()[1].nStopAsked, 1);
    EXPECT_EQ(logic->GetDownloadList()[0].nStopAsked, 0);
    logic->Task_StopDownloadFile_Ret(0, 502, 1, 0, batch);
    EXPECT_EQ(logic->GetDownloadList()[1].nState, DOWNLOADTASK::STATE_ENDED);
    EXPECT_NE(logic->GetDownloadList()[0].nState, DOWNLOADTASK::STATE_ENDED);
    EXPECT_EQ(logic->IsDownloading(), 1);
}

// Upgrade stops: a device row's goes to its running task and leaves the row's texts to the
// stop's result; a remote row's sets the row back at once.
TEST_F(CloudRowButtons, UpgradeStops)
{
    const int recorderRow = AddRecorder(Recorder(5, 3));
    const int cameraRow = AddCamera(recorderRow, Camera(1, 3));
    EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE, recorderRow).empty());
    // The remote device queued while its recorder's own task waits carries that task.
    EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE, cameraRow).empty());
    const auto tasks = logic->GetTaskList();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[1]->remote.nParentTask, 0);
    logic->Task_StartUpgrade_Ret("127.203.0.5", "02:5d:00:00:00:05", 600, 0, logic->GetUpgradeBatch());
    ASSERT_EQ(Device(0).nCloudUpgradeStatus, 1);

    EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE, recorderRow).empty());
    EXPECT_EQ(tasks[0]->nStopped, 1);
    EXPECT_EQ(logic->IsStopPending(), 1) << "its stop is out";
    EXPECT_EQ(Device(0).nCloudUpgradeStatus, 1) << "until the stop's result";
    EXPECT_EQ(Caption(Button(recorderRow, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE)), "Stop");

    tasks[1]->nState = CCloudUpgradeTaskInfo::STATE_RUNNING; // as after its recorder's success
    tasks[1]->lUpgradeHandle = 1;
    EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE, cameraRow).empty());
    EXPECT_EQ(Entry(0, 0).UpgradeStatus, 0);
    EXPECT_EQ(Caption(Button(cameraRow, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE)), "Upgrade");
    EXPECT_FALSE(Visible(Bar(cameraRow, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_PROGRESS)));
    EXPECT_EQ(tasks[1]->nStopped, 1);
}

// A row upgraded from its own button ends with the device's report; its result button then
// shows that outcome.
TEST_F(CloudRowButtons, UpgradedRowsResultButtonShowsItsOutcome)
{
    struct Case {
        int sent; // the device's end report
        UPGRADE_ERROR_NUMBER stopReason;
        const char* shown;
    };
    const Case cases[] = {
        {-1, UPGRADE_SUCCESS, "127.203.0.8|Upgrade|Success"},
        {-2, UPGRADE_FAILED, "127.203.0.8|Upgrade|Upgrade failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Settle();
        page->ResetDeviceList();
        const int row = AddRecorder(Recorder(8, 3));
        EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE, row).empty());
        const int batch = logic->GetUpgradeBatch();
        logic->Task_Login_Ret("127.203.0.8", "02:5d:00:00:00:08", 900, 0, 0, batch);
        logic->Task_StartUpgrade_Ret("127.203.0.8", "02:5d:00:00:00:08", 600, 0, batch);
        logic->Task_UpgradeCallBack_Ret(900, 600, 0, c.sent);
        logic->Task_StopUpgrade_Ret(0, c.stopReason, batch);
        ASSERT_EQ(logic->IsUpgrading(), 0);
        EXPECT_TRUE(Visible(Button(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT)));
        host->results.clear();
        EXPECT_TRUE(Click(Page::ID_ROW_UPGRADE_RESULT, row).empty());
        EXPECT_EQ(host->results, std::vector<std::string>{c.shown});
        // Another click on Upgrade hides the old result first.
        Click(Page::ID_ROW_UPGRADE, row);
        EXPECT_FALSE(Visible(Button(row, Page::COL_UPGRADE, Page::ID_ROW_UPGRADE_RESULT)));
    }
}

// ---- Refresh --------------------------------------------------------------------------------

// Refresh on a row whose check failed: the account's codes open the Login dialog, others
// check the row again; a declined notice still gives every button back.
TEST_F(CloudRowButtons, RefreshTable)
{
    struct Case {
        bool remote;
        int code;
        bool notice;
        bool dialog;
        int checks; // device checks queued on the helper loop
        int remoteChecks; // remote checks queued on the device loop
    };
    const Case cases[] = {
        {false, 1, true, true, 0, 0},  {false, 2, true, true, 0, 0},  {false, 12, true, false, 1, 0},
        {false, 0, true, false, 1, 0}, {false, 14, true, false, 1, 0}, {true, 2, true, true, 0, 0},
        {true, 11, true, false, 0, 1}, {false, 12, false, false, 0, 0}, {true, 2, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remote ? "remote " : "device ") + std::to_string(c.code)
                     + (c.notice ? "" : " declined"));
        Settle();
        page->ResetDeviceList();
        DEVICE_INFO d = Recorder(6, 0);
        d.byCloudCheckOk = c.remote ? 1 : 0;
        d.nCloudCheckResult = c.code;
        strudevice e = Camera(1, 0);
        e.CheckResult = 0;
        e.ErrorCode = c.code;
        const int recorderRow = AddRecorder(d);
        const int row = c.remote ? AddCamera(recorderRow, e) : recorderRow;
        page->EnableListControls(true);
        page->SetOperateEnable(false);
        page->SetResultButtonsEnabled(0);
        ASSERT_EQ(Tool(Page::ID_BTN_CHECKREFRUSH), "StopCheck");
        ASSERT_EQ(SFListCell(List(), row, Page::COL_CHECKSTATE), "check failed");
        host->notices.clear();
        host->noticeAnswer = c.notice ? 1 : 0;
        boxes.keys = {Qt::Key_Escape};

        const std::vector<std::string> seen = Click(Page::ID_ROW_REFRESH, row);
        EXPECT_EQ(host->notices.size(), size_t(1));
        // Step one holds whatever follows.
        EXPECT_EQ(Tool(Page::ID_BTN_CHECKREFRUSH), "CheckRefrush");
        for (unsigned id : {Page::ID_BTN_GET, Page::ID_BTN_SAVE, Page::ID_BTN_DOWNLOADFILE, Page::ID_BTN_KEYUPGRADE})
            EXPECT_TRUE(ToolEnabled(id)) << id;
        EXPECT_EQ(page->GetResultButtonsEnabled(), 1);
        EXPECT_EQ(page->GetChecksInFlight(), 0);
        EXPECT_TRUE(Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH)->isEnabled());
        if (c.dialog) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].rfind("Login|", 0), 0u) << seen[0];
        } else {
            EXPECT_TRUE(seen.empty());
        }
        const bool checking = c.checks + c.remoteChecks > 0;
        EXPECT_EQ(SFListCell(List(), row, Page::COL_CHECKSTATE), checking ? "checking..." : "check failed");
        EXPECT_EQ(Visible(Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT)), !checking);
        EXPECT_EQ(Visible(Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH)), !checking);
        // The jobs report at once without asking anyone.
        logic->SetStopCheck(1);
        EXPECT_EQ(RunQueued(helper.Loop()), c.checks);
        logic->SetStopCheck(0);
        EXPECT_EQ(RunQueued(sdk.Loop()), c.remoteChecks);
        RunQueued(ui.Loop()); // their results
    }
}

} // namespace
