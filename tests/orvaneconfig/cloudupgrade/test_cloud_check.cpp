// The cloud page's version checks offscreen: results on the rows and in the device records,
// the end of a check run, the re-check with an account, and the header sort. Rows are
// listed by the page's own calls; the check jobs wait on a held helper loop and, where a
// test lets them run, go to the device emulator and the cloud service stand-in in this
// process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QTimer>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "CloudPageHost.h"
#include "CloudTestKit.h"
#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeLogic.h"
#include "SFConfigRegistry.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "controls/SFQTButton.h"
#include "lists/SFListNotify.h"
#include "qxnetsdk.h"

using namespace LumivoBase;
using cloudtest::Field;
using pwdui::PumpUntil;

namespace {

using Page = CCloudUpgradeEventImp;

// The page alone: no device list logic behind it, every cloud notice accepted.
// An invented listed device; its serial number is the device's own where it must match.
DEVICE_INFO Invented(const std::string& ip, const std::string& mac, int n = 1, const std::string& serial = "")
{
    DEVICE_INFO d{};
    DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    r.iIPVersion = 4;
    r.nPort = 37777;
    std::snprintf(r.szIP, sizeof r.szIP, "%s", ip.c_str());
    std::snprintf(r.szMac, sizeof r.szMac, "%s", mac.c_str());
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "IPC");
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-CAM-%d", n);
    std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "DEMOCHK%04d", n);
    if (!serial.empty())
        std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "%s", serial.c_str());
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "1.0.%d", n);
    std::snprintf(d.szUserName, sizeof d.szUserName, "admin");
    std::snprintf(d.szPassword, sizeof d.szPassword, "admin123");
    return d;
}

std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> Answer(int hasNew, const char* version, const char* url)
{
    auto a = std::make_shared<tagNET_OUT_CLOUD_UPGRADER_CHECK>();
    std::memset(a.get(), 0, sizeof *a);
    a->AnswerSize = sizeof *a;
    a->HasNewVersion = hasNew;
    std::snprintf(a->NewVersion, sizeof a->NewVersion, "%s", version);
    std::snprintf(a->PackageUrl, sizeof a->PackageUrl, "%s", url);
    return a;
}

std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> Request(const char* serial)
{
    auto q = std::make_shared<tagNET_IN_CLOUD_UPGRADER_CHECK>();
    std::memset(q.get(), 0, sizeof *q);
    std::snprintf(q->Serial, sizeof q->Serial, "%s", serial);
    std::snprintf(q->SWVersion, sizeof q->SWVersion, "1.0.0");
    return q;
}

class CloudCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orv_cloudcheck_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        CConfigRegistry::Instance().DownloadPath = QString::fromStdString(dir).toStdWString();
        CConfigRegistry::Instance().CloudEnable = true;
        page = Page::Create(host);
        ASSERT_NE(dynamic_cast<QWidget*>(page->GetView()), nullptr);
        page->GetView()->MoveWindow(0, 0, 1000, 620);
        page->GetView()->ShowWindow(1);
        page->ResetDeviceList();
    }
    void TearDown() override
    {
        page.reset();
        CConfigRegistry::Instance().CloudEnable = false;
        CConfigRegistry::Instance().DownloadPath.clear();
        const std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    CSFListCtrl* List() { return page->GetListCtrl(); }
    std::string Cell(int row, int col) { return SFListCell(List(), row, col); }
    // A device listed as the import lists it: stored, then its row shown as checking.
    int List(const DEVICE_INFO& d)
    {
        page->AddDeviceInfo(&d);
        page->InsertCheckingDevice(&d.stuSearchInfo, d.bIPConflict);
        return SFListRows(List()) - 1;
    }
    // A remote row under the recorder at recorderRow, its last check failed (code 2) or not.
    int ListRemote(const char* sn, const char* mac, int recorderRow, bool failed = false)
    {
        strudevice s;
        std::memset(&s, 0, sizeof s);
        std::snprintf(s.SN, sizeof s.SN, "%s", sn);
        std::snprintf(s.Mac, sizeof s.Mac, "%s", mac);
        std::snprintf(s.DeviceID, sizeof s.DeviceID, "remote-%s", sn);
        std::snprintf(s.Type, sizeof s.Type, "IPC");
        s.CheckResult = failed ? 0 : 1;
        s.ErrorCode = failed ? 2 : 0;
        page->InsertRemoteDevice(&s, recorderRow + 1);
        return SFListRows(List()) - 1;
    }
    // A button of a row: whether it shows, is enabled, and its text.
    struct ButtonState {
        bool shown = false;
        bool enabled = false;
        std::string text;
    };
    ButtonState Button(int row, int col, unsigned id)
    {
        ButtonState s;
        if (CSFQTButton* b = SFListCellButton(List(), row, col, id)) {
            s.shown = b->isVisibleTo(b->parentWidget());
            s.enabled = b->isEnabled();
            s.text = b->text().toStdString();
        }
        return s;
    }
    std::string Caption(unsigned id)
    {
        auto* b = dynamic_cast<QAbstractButton*>(page->GetToolButton(id));
        return b ? b->text().toStdString() : std::string();
    }
    const DEVICE_INFO& Dev(size_t i) { return page->GetDevices().at(i); }

    pwdui::App app;
    searchtest::TestLoop ui{ML_MAIN, 0};
    searchtest::TestLoop helper{ML_HELPER, 2};
    searchtest::TestLoop sdk{ML_SDK, 2};
    std::string dir;
    std::shared_ptr<cloudtest::CloudPageHost> host = std::make_shared<cloudtest::CloudPageHost>();
    std::shared_ptr<Page> page;
};

} // namespace

// One result at a time on three rows (the last two of one MAC), each from a fresh list:
// what the row shows, what the device record takes, and what the check map keeps.
TEST_F(CloudCheckTest, CheckResultTable)
{
    const struct Case {
        const char* name;
        const char* mac; // as the result gives it
        int ok;
        int hasNew;
        const char* version;
        const char* url;
        int code;
        int resultButtonsOn;
        int row; // the row that shows it; -1: none
        const char* cell;
        bool download;
        const char* file; // the device's package file afterwards
        const char* newVersion; // the device's offered version afterwards
    } cases[] = {
        {"offer with a path, MAC in other case", "02:5C:00:00:03:0A", 1, 1, "2.0.9",
         "http://127.0.0.1:9/pkgs/DEMO_2.0.9.bin", 0, 0, 0, "2.0.9", true, "DEMO_2.0.9.bin", "2.0.9"},
        {"offer without a path", "02:5c:00:00:03:0a", 1, 1, "2.1.0", "DEMO_2.1.0.bin", 0, 0, 0, "2.1.0", true,
         "old.bin", "2.1.0"},
        {"no offer", "02:5c:00:00:03:0a", 1, 0, "", "", 0, 0, 0, "no new version", false, "old.bin", "0.0.1"},
        {"login refused, buttons off", "02:5c:00:00:03:0a", 0, 1, "3.1", "http://x/y/late.bin", 1, 0, 0,
         "check failed", false, "late.bin", "3.1"},
        {"service failed, buttons on", "02:5C:00:00:03:0a", 0, 0, "", "", 13, 1, 0, "check failed", false, "old.bin",
         "0.0.1"},
        {"two rows of one MAC: the first", "02:5c:00:00:03:0b", 1, 0, "", "", 0, 0, 1, "no new version", false,
         "old.bin", "0.0.1"},
        {"unmatched MAC", "02:5c:00:00:09:99", 1, 1, "9.9", "http://x/z.bin", 0, 0, -1, "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->ResetDeviceList();
        std::vector<DEVICE_INFO> devices = {Invented("127.203.0.1", "02:5c:00:00:03:0a", 1),
                                            Invented("127.203.0.2", "02:5C:00:00:03:0B", 2),
                                            Invented("127.203.0.3", "02:5C:00:00:03:0B", 3)};
        for (DEVICE_INFO& d : devices) {
            std::snprintf(d.szCloudPackageFile, sizeof d.szCloudPackageFile, "old.bin");
            std::snprintf(d.szCloudNewestVersion, sizeof d.szCloudNewestVersion, "0.0.1");
            d.nCloudUpgradeState = 3;
            d.byCloudHasNewVersion = 1;
            List(d);
        }
        page->SetResultButtonsEnabled(c.resultButtonsOn);
        const int doneBefore = page->GetChecksDone();
        const int flightBefore = page->GetChecksInFlight();
        auto request = Request("DEMO-SERIAL");
        auto answer = Answer(c.hasNew, c.version, c.url);
        page->OnCheckResult(request, answer, c.ok, "ignored", c.mac, 0, c.code);

        EXPECT_EQ(page->GetChecksDone(), doneBefore + 1);
        EXPECT_EQ(page->GetChecksInFlight(), flightBefore - 1);
        // Stored whole under the upper-case MAC, replacing what was there.
        std::string key = c.mac;
        for (char& ch : key)
            ch = char(toupper(static_cast<unsigned char>(ch)));
        const auto stored = page->GetCheckMap().find(key);
        ASSERT_NE(stored, page->GetCheckMap().end());
        EXPECT_EQ(std::memcmp(&stored->second.stuRequest, request.get(), sizeof *request), 0);
        EXPECT_EQ(std::memcmp(&stored->second.stuAnswer, answer.get(), sizeof *answer), 0);

        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            const DEVICE_INFO& d = Dev(size_t(row));
            const ButtonState download = Button(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD);
            const ButtonState result = Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT);
            const ButtonState refresh = Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH);
            if (row != c.row) {
                EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), "checking...");
                EXPECT_FALSE(download.shown);
                EXPECT_FALSE(result.shown);
                EXPECT_EQ(d.nCloudUpgradeState, 3) << "untouched";
                EXPECT_EQ(Field(d.szCloudPackageFile, 1024), "old.bin");
                EXPECT_EQ(Field(d.szCloudNewestVersion, 64), "0.0.1");
                continue;
            }
            EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), c.cell);
            EXPECT_EQ(download.shown, c.download);
            if (c.download) {
                EXPECT_EQ(download.text, "DownLoad");
            }
            EXPECT_EQ(d.byCloudCheckOk, c.ok);
            EXPECT_EQ(d.nCloudCheckResult, c.code);
            EXPECT_EQ(d.byCloudHasNewVersion, c.hasNew);
            EXPECT_EQ(d.nCloudUpgradeState, 0) << "a new result offers the download again";
            EXPECT_EQ(Field(d.szCloudPackageFile, 1024), c.file);
            EXPECT_EQ(Field(d.szCloudNewestVersion, 64), c.newVersion);
            EXPECT_EQ(result.shown, !c.ok);
            EXPECT_EQ(refresh.shown, !c.ok);
            if (!c.ok) {
                EXPECT_EQ(result.enabled, c.resultButtonsOn != 0);
                EXPECT_EQ(refresh.enabled, c.resultButtonsOn != 0);
                EXPECT_EQ(int(List()->GetItemData(row, Page::COL_CHECKSTATE)), c.code);
            }
        }
    }
}

// A result goes to the first row showing its MAC, found through a look-up of the rows by MAC
// that is kept while rows are only added: also after the rows were added to, sorted,
// collapsed under a recorder or listed again.
TEST_F(CloudCheckTest, ResultsFindTheFirstRowOfTheirMacAfterTheRowsChanged)
{
    const std::string m1 = "02:5c:00:00:05:01", m2 = "02:5c:00:00:05:02";
    int n = 0;
    auto list = [&](const char* ip, const std::string& mac) { List(Invented(ip, mac, ++n)); };
    auto lower = [](std::string s) {
        for (char& ch : s)
            ch = char(tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    // A failed result of a code of its own, in the other case: on the first row whose MAC
    // cell shows the MAC, and on no other row.
    int code = 40;
    auto expectResultOnFirstRow = [&](const std::string& mac) {
        int first = -1;
        for (int row = 0; row < SFListRows(List()) && first < 0; ++row)
            if (lower(Cell(row, Page::COL_MAC)) == mac)
                first = row;
        ASSERT_GE(first, 0);
        ++code;
        std::string upper = mac;
        for (char& ch : upper)
            ch = char(toupper(static_cast<unsigned char>(ch)));
        page->OnCheckResult(Request(""), Answer(0, "", ""), 0, "", upper, 0, code);
        for (int row = 0; row < SFListRows(List()); ++row)
            EXPECT_EQ(List()->GetItemData(row, Page::COL_CHECKSTATE) == (unsigned long)code, row == first)
                << "row " << row << ", the first of the MAC " << first;
    };
    const struct {
        const char* name;
        std::function<void()> rows; // listed before the first result makes the look-up
        std::function<void()> change;
        int rounds;
    } cases[] = {
        {"rows added", [&] { list("127.205.0.30", m2); },
         [&] {
             list("127.205.0.10", m1);
             list("127.205.0.20", m1);
         },
         1},
        // Either sort direction comes first; in the ascending one the row the look-up had
        // for m1 still shows m1, below the first.
        {"sorted by IP both ways",
         [&] {
             list("127.205.0.30", m2);
             list("127.205.0.10", m1);
             list("127.205.0.20", m1);
         },
         [&] { SFListClickHeader(List(), Page::COL_IP); }, 2},
        {"remote rows shown under a recorder",
         [&] {
             list("127.205.0.1", "02:5c:00:00:05:0f");
             list("127.205.0.30", m2);
             list("127.205.0.10", m1);
             std::vector<strudevice>& remotes = page->GetRemoteMap()["02:5C:00:00:05:0F"];
             remotes.assign(2, strudevice{});
             for (int i = 0; i < 2; ++i) {
                 std::snprintf(remotes[i].SN, sizeof remotes[i].SN, "DEMOREMOTE5%d", i);
                 std::snprintf(remotes[i].Mac, sizeof remotes[i].Mac, "02:5c:00:00:05:5%d", i);
                 std::snprintf(remotes[i].DeviceID, sizeof remotes[i].DeviceID, "remote-5%d", i);
                 std::snprintf(remotes[i].Type, sizeof remotes[i].Type, "IPC");
             }
         },
         [&] {
             page->ShowAllRemoteRows();
             ASSERT_EQ(SFListRows(List()), 5);
         },
         1},
        {"collapsed under a recorder, rows added after",
         [&] {
             list("127.205.0.1", "02:5c:00:00:05:0f");
             ListRemote("DEMOREMOTE51", "02:5c:00:00:05:51", 0);
             ListRemote("DEMOREMOTE52", "02:5c:00:00:05:52", 0);
             list("127.205.0.30", m2);
             list("127.205.0.10", m1);
         },
         [&] {
             page->CollapseRemoteRows(0, 0);
             list("127.205.0.20", m1);
             list("127.205.0.40", m1);
         },
         1},
        {"listed again in another order",
         [&] {
             list("127.205.0.30", m2);
             list("127.205.0.10", m1);
             list("127.205.0.20", m1);
         },
         [&] {
             page->ResetDeviceList();
             list("127.205.0.10", m1);
             list("127.205.0.20", m1);
             list("127.205.0.30", m2);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->ResetDeviceList();
        c.rows();
        expectResultOnFirstRow(m2);
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(round);
            c.change();
            expectResultOnFirstRow(m1);
        }
    }
}

// Checks of newly listed devices each reset the count in flight, so the run ends when the
// results reach the row count; the last result may be for a row that shows no device of
// the page (a remote row), and still ends the run and its stop's wait box.
TEST_F(CloudCheckTest, RunEndsWithTheRowCountAlsoOnARowWithoutDevice)
{
    const DEVICE_INFO a = Invented("127.203.0.9", "02:5c:00:00:03:21", 1);
    const DEVICE_INFO b = Invented("127.203.0.10", "02:5c:00:00:03:22", 2);
    const DEVICE_INFO c = Invented("127.203.0.11", "02:5c:00:00:03:23", 3);
    for (const DEVICE_INFO* d : {&a, &b}) {
        List(*d);
        page->CheckNewDevice(const_cast<DEVICE_INFO*>(d));
    }
    ListRemote("DEMOREMOTE1", "02:5c:00:00:03:29", 1);
    // A fourth row whose device the page does not hold.
    page->InsertDevice(&c.stuSearchInfo, false);
    ASSERT_EQ(SFListRows(List()), 4);
    EXPECT_EQ(page->IsChecking(), 1);
    EXPECT_EQ(page->GetChecksInFlight(), 0);
    EXPECT_EQ(Caption(Page::ID_BTN_CHECKREFRUSH), "StopCheck");
    EXPECT_EQ(page->GetResultButtonsEnabled(), 0);
    EXPECT_FALSE(dynamic_cast<QWidget*>(page->GetToolButton(Page::ID_BTN_GET))->isEnabled());
    // Header sorting is off: a click on the IP header leaves the rows as they are.
    const std::vector<std::string> before = SFListColumn(List(), Page::COL_IP);
    SFListClickHeader(List(), Page::COL_IP);
    EXPECT_EQ(SFListColumn(List(), Page::COL_IP), before);

    page->OnCheckResult(Request(""), Answer(0, "", ""), 1, "", "02:5c:00:00:03:22", 0, 0);
    page->OnCheckResult(Request(""), Answer(1, "2.0", "http://x/a.bin"), 1, "", "02:5C:00:00:03:21", 0, 0);
    page->OnCheckResult(Request(""), Answer(0, "", ""), 0, "", "02:5c:00:00:03:29", 0, 13);
    EXPECT_EQ(page->GetChecksInFlight(), -3);
    EXPECT_EQ(page->IsChecking(), 1) << "three results of four rows";
    EXPECT_EQ(Caption(Page::ID_BTN_CHECKREFRUSH), "StopCheck");

    // The stop's wait box is up when the last result (for the row without device) comes.
    auto logic = page->GetCloudUpgradeUILogic();
    logic->SetStopCheck(1);
    bool answered = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
        answered = true;
        page->OnCheckResult(Request(""), Answer(0, "", ""), 0, "", "02:5c:00:00:03:23", 0, 12);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { page->HideWaitBox(); });
    guard.start(10000); // a run that never ends would hold the box for good
    page->RunWaitBox(L"Stop Checking,please wait...");
    const bool ended = guard.isActive();
    guard.stop();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ended) << "the last result ended the run and closed the box";
    EXPECT_EQ(page->IsChecking(), 0);
    EXPECT_EQ(logic->IsStopCheck(), 0);
    EXPECT_EQ(Caption(Page::ID_BTN_CHECKREFRUSH), "CheckRefrush");
    EXPECT_TRUE(dynamic_cast<QWidget*>(page->GetToolButton(Page::ID_BTN_GET))->isEnabled());
    EXPECT_EQ(Cell(3, Page::COL_CHECKSTATE), "") << "a row without device is left as it is";
    // Sorting is back on.
    SFListClickHeader(List(), Page::COL_IP);
    EXPECT_NE(SFListColumn(List(), Page::COL_IP), before);

    // A re-check after the run raises the count above the rows and ends nothing again.
    page->SetOperateEnable(false);
    page->OnCheckResult(Request(""), Answer(0, "", ""), 1, "", "02:5c:00:00:03:21", 0, 0);
    EXPECT_EQ(page->GetChecksDone(), 5);
    EXPECT_EQ(Caption(Page::ID_BTN_CHECKREFRUSH), "StopCheck") << "no second end of the run";
}

// A device asked about before is asked again with the request stored for its MAC: the job
// goes to the service without a login, with that request's serial, and its result comes
// back to the row. A device never asked about is logged in to with its own account.
TEST_F(CloudCheckTest, NewDeviceChecksAskWithTheStoredRequest)
{
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    emutest::Fleet fleet(2, {"IPC", "IPC"});
    ASSERT_TRUE(fleet.started);
    const std::string serial1 = fleet.emu.Device(1)["serial"].asString();
    cloudtest::Service svc(R"({"offers":[{"serial":"DEMO-STORED","running":"1.0.0","version":"2.0.0","file":"s.bin"},
                                          {"sn":")"
                           + serial1 + R"(","version":"7.7.7","file":"own.bin"}]})");
    ASSERT_TRUE(svc.started);
    DEVICE_INFO stored = Invented(fleet.Ip(0), fleet.Mac(0), 1, "DEMO-STORED-SN");
    DEVICE_INFO fresh = Invented(fleet.Ip(1), fleet.Mac(1), 2, serial1);
    // The record of an earlier check, kept under the MAC in capitals.
    CLOUDCHECK earlier;
    std::memset(&earlier, 0, sizeof earlier);
    std::snprintf(earlier.stuRequest.Serial, sizeof earlier.stuRequest.Serial, "DEMO-STORED");
    std::snprintf(earlier.stuRequest.SWVersion, sizeof earlier.stuRequest.SWVersion, "1.0.0");
    std::snprintf(earlier.stuRequest.SN, sizeof earlier.stuRequest.SN, "DEMO-STORED-SN");
    page->GetCheckMap()[CloudMacKey(stored.stuSearchInfo.szMac, sizeof stored.stuSearchInfo.szMac)] = earlier;
    const int storedRow = List(stored);
    const int freshRow = List(fresh);
    page->CheckNewDevice(&stored);
    page->CheckNewDevice(&fresh);
    EXPECT_EQ(page->IsChecking(), 1);
    EXPECT_EQ(helper.RunQueued(), 2) << "one job per device";
    ASSERT_TRUE(PumpUntil([&] { return page->GetChecksDone() == 2; }, 30000));

    const std::vector<Json::Value> log = svc.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["serial"].asString(), "DEMO-STORED");
    EXPECT_EQ(log[0]["sn"].asString(), "DEMO-STORED-SN");
    EXPECT_EQ(log[1]["sn"].asString(), serial1);
    for (const Json::Value& e : log) {
        EXPECT_TRUE(e["verified"].asBool()) << e.toStyledString();
        EXPECT_FALSE(e["credential1"].asString().empty());
    }
    EXPECT_TRUE(fleet.emu.Calls("login", 0).empty()) << "the stored request needs no login";
    EXPECT_EQ(fleet.emu.Calls("login", 1).size(), 1u);

    EXPECT_EQ(Cell(storedRow, Page::COL_CHECKSTATE), "2.0.0");
    EXPECT_EQ(Cell(freshRow, Page::COL_CHECKSTATE), "7.7.7");
    EXPECT_EQ(Field(Dev(1).szCloudPackageFile, 1024), "own.bin");
    EXPECT_EQ(page->IsChecking(), 0) << "both rows have their results";
    // Both results are kept, the fresh one now with what the device told.
    const auto kept = page->GetCheckMap().find(CloudMacKey(fresh.stuSearchInfo.szMac, 40));
    ASSERT_NE(kept, page->GetCheckMap().end());
    EXPECT_EQ(Field(kept->second.stuRequest.SN, 64), serial1);
    QXNet_Cleanup();
}

// The account typed into the Login dialog goes into the current device and its row is
// checked again with it; on a row without a device of the page nothing is written or
// asked, and the row keeps its buttons.
TEST_F(CloudCheckTest, CheckWithAccount)
{
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    const std::string serial = fleet.emu.Device(0)["serial"].asString();
    cloudtest::Service svc(R"({"offers":[{"sn":")" + serial + R"(","version":"5.0.1","file":"p.bin"}]})");
    ASSERT_TRUE(svc.started);
    DEVICE_INFO d = Invented(fleet.Ip(0), fleet.Mac(0), 1, serial);
    std::snprintf(d.szPassword, sizeof d.szPassword, "not-the-password");
    const int row = List(d);
    const int remote = ListRemote("DEMOREMOTE7", "02:5c:00:00:03:77", row, true);
    page->CheckNewDevice(&d);
    ASSERT_EQ(helper.RunQueued(), 1);
    ASSERT_TRUE(PumpUntil([&] { return page->GetChecksDone() == 1; }, 30000));
    EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), "check failed");
    EXPECT_EQ(List()->GetItemData(row, Page::COL_CHECKSTATE), 1UL) << "the password was refused";
    EXPECT_FALSE(Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH).enabled) << "buttons off in a run";

    // The remote row is the current row: nothing is written, no check is asked for.
    NMITEMACTIVATE click{};
    click.iItem = remote;
    page->OnItemClicked(&click.hdr, Page::ID_LIST);
    ASSERT_EQ(page->GetCurrentDevice(), -1);
    List()->SetBtnEnable(remote, Page::ID_ROW_REFRESH, false);
    const std::vector<DEVICE_INFO> before = page->GetDevices();
    page->CheckWithAccount("operator", "secret");
    EXPECT_EQ(helper.RunQueued(), 0);
    ASSERT_EQ(page->GetDevices().size(), before.size());
    EXPECT_EQ(std::memcmp(page->GetDevices().data(), before.data(), sizeof before[0] * before.size()), 0);
    EXPECT_EQ(Cell(remote, Page::COL_CHECKSTATE), "check failed");
    EXPECT_TRUE(Button(remote, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH).shown);
    EXPECT_TRUE(Button(remote, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH).enabled) << "its buttons back";
    EXPECT_EQ(page->GetResultButtonsEnabled(), 1);

    // The device row: the account is stored (cut to its fields, never inside a character)
    // and the row is checked again with it.
    click.iItem = row;
    page->OnItemClicked(&click.hdr, Page::ID_LIST);
    ASSERT_EQ(page->GetCurrentDevice(), 0);
    ASSERT_EQ(page->GetCurrentRow(), row);
    const std::string longUser = std::string(30, 'u') + "\xc3\xa9"; // 32 bytes, the last character cut
    page->CheckWithAccount(longUser, "admin123");
    EXPECT_EQ(Field(Dev(0).szUserName, 32), std::string(30, 'u'));
    EXPECT_EQ(Field(Dev(0).szPassword, 64), "admin123");
    EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), "checking...");
    EXPECT_FALSE(Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_CHECK_RESULT).shown);
    EXPECT_FALSE(Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH).shown);
    EXPECT_EQ(page->GetChecksInFlight(), 0);
    // That user does not exist; the dialog's account with the right password does.
    ASSERT_EQ(helper.RunQueued(), 1);
    ASSERT_TRUE(PumpUntil([&] { return page->GetChecksDone() == 2; }, 30000));
    EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), "check failed");
    EXPECT_EQ(List()->GetItemData(row, Page::COL_CHECKSTATE), 2UL) << "no such account";
    EXPECT_TRUE(Button(row, Page::COL_CHECKSTATE, Page::ID_ROW_REFRESH).enabled) << "a single check's buttons";

    page->CheckWithAccount("admin", "admin123");
    ASSERT_EQ(helper.RunQueued(), 1);
    ASSERT_TRUE(PumpUntil([&] { return page->GetChecksDone() == 3; }, 30000));
    EXPECT_EQ(Cell(row, Page::COL_CHECKSTATE), "5.0.1");
    EXPECT_TRUE(Button(row, Page::COL_DOWNLOAD, Page::ID_ROW_DOWNLOAD).shown);
    EXPECT_EQ(Dev(0).byCloudCheckOk, 1);
    const std::vector<Json::Value> checks = svc.Log();
    ASSERT_EQ(checks.size(), 1u) << "only the logged-in check reached the service";
    EXPECT_EQ(checks[0]["sn"].asString(), serial);
    QXNet_Cleanup();
}

namespace {

// The IP texts of the stored devices, in their order.
std::vector<std::string> StoredIps(const Page& page)
{
    std::vector<std::string> ips;
    for (const DEVICE_INFO& d : page.GetDevices())
        ips.push_back(Field(d.stuSearchInfo.szIP, sizeof d.stuSearchInfo.szIP));
    return ips;
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

// Header sorts: the IP column by number both ways, the direction turned by every sort (a
// Model or SN sort too), the stored devices following the rows, no row ticked, and the
// remote rows and the scheduler's work gone.
TEST_F(CloudCheckTest, HeaderSortTable)
{
    const char* ips[] = {"10.0.0.10", "9.0.0.30", "10.0.0.9", "192.168.1.5", "10.0.0.2"};
    int n = 0;
    for (const char* ip : ips) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:5c:00:00:04:%02x", ++n);
        List(Invented(ip, mac, n));
    }
    ListRemote("DEMOREMOTE4", "02:5c:00:00:04:44", 4);
    ASSERT_EQ(SFListRows(List()), 6);
    const std::vector<std::string> up = {"9.0.0.30", "10.0.0.2", "10.0.0.9", "10.0.0.10", "192.168.1.5"};
    const std::vector<std::string> down(up.rbegin(), up.rend());
    auto logic = page->GetCloudUpgradeUILogic();

    // Which way the first IP sort goes depends on the sorts before it in this process.
    SFListClickHeader(List(), Page::COL_IP);
    const std::vector<std::string> first = SFListColumn(List(), Page::COL_IP);
    ASSERT_TRUE(first == up || first == down) << "ordered by address, the remote row gone";
    const std::vector<std::string>& same = first == up ? up : down;
    const std::vector<std::string>& other = first == up ? down : up;
    // Each sort and the IP order it leaves (none for other columns, whose sorts turn the
    // direction all the same).
    const std::pair<int, const std::vector<std::string>*> steps[] = {
        {Page::COL_IP, &other}, {Page::COL_IP, &same}, {Page::COL_MODEL, nullptr},
        {Page::COL_IP, &same},  {Page::COL_SN, nullptr}, {Page::COL_IP, &same},
    };
    for (const auto& [column, ipOrder] : steps) {
        SCOPED_TRACE(column);
        List()->SetCheck(1, 1);
        List()->SetCheck(3, 1);
        logic->AddDownloadTask("127.203.0.1", "02:5c:00:00:04:01", 0, dir + "/a.bin", "http://127.0.0.1:9/a.bin");
        logic->AddUpgradeTask(37777, "127.203.0.1", "admin", "", "02:5c:00:00:04:01", "DEMOCHK0001", 0,
                              dir + "/a.bin", nullptr);
        SFListClickHeader(List(), column);
        if (ipOrder) {
            EXPECT_EQ(SFListColumn(List(), Page::COL_IP), *ipOrder);
        }
        EXPECT_EQ(StoredIps(*page), SFListColumn(List(), Page::COL_IP)) << "the stored devices follow the rows";
        EXPECT_EQ(SFListColumn(List(), Page::COL_NO), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
        for (int row = 0; row < SFListRows(List()); ++row)
            EXPECT_EQ(List()->IsCheck(row), 0) << row;
        EXPECT_TRUE(logic->GetDownloadList().empty());
        EXPECT_TRUE(logic->GetTaskList().empty());
        EXPECT_FALSE(page->IsSorting());
    }
}

// While the rows go back in, events run: another sort notification then is ignored, and a
// search emptying and refilling the list ends the rebuild; either way every device is
// listed once.
TEST_F(CloudCheckTest, SortDuringARebuild)
{
    std::vector<DEVICE_INFO> devices;
    std::vector<std::string> all;
    for (int i = 0; i < 40; ++i) {
        char ip[32], mac[32];
        std::snprintf(ip, sizeof ip, "127.203.%d.%d", i % 3, 40 - i);
        std::snprintf(mac, sizeof mac, "02:5c:00:00:05:%02x", i);
        devices.push_back(Invented(ip, mac, i));
        all.push_back(ip);
        List(devices.back());
    }
    ASSERT_EQ(SFListRows(List()), 40);

    bool sawSorting = false;
    int nestedRows = -1;
    QTimer::singleShot(0, [&] {
        sawSorting = page->IsSorting() != 0;
        nestedRows = SFListRows(List());
        for (int column : {Page::COL_IP, Page::COL_MODEL}) {
            int c = column;
            page->OnHeaderSorted(&c, Page::ID_LIST);
        }
    });
    SFListClickHeader(List(), Page::COL_IP);
    EXPECT_TRUE(sawSorting);
    EXPECT_GT(nestedRows, 0);
    EXPECT_LT(nestedRows, 40) << "the notification came while the list was half filled";
    EXPECT_EQ(Sorted(SFListColumn(List(), Page::COL_IP)), Sorted(all));
    EXPECT_EQ(StoredIps(*page), SFListColumn(List(), Page::COL_IP));
    EXPECT_FALSE(page->IsSorting());

    // A new search empties the page and lists the devices again meanwhile.
    int refillRows = -1;
    QTimer::singleShot(0, [&] {
        refillRows = SFListRows(List());
        page->ResetDeviceList();
        for (const DEVICE_INFO& d : devices)
            List(d);
    });
    SFListClickHeader(List(), Page::COL_IP);
    ASSERT_TRUE(PumpUntil([&] { return !page->IsSorting(); }, 5000));
    EXPECT_GT(refillRows, 0);
    EXPECT_LT(refillRows, 40);
    EXPECT_EQ(Sorted(SFListColumn(List(), Page::COL_IP)), Sorted(all)) << "every device listed once";
    EXPECT_EQ(page->GetDevices().size(), 40u);
    EXPECT_EQ(Sorted(StoredIps(*page)), Sorted(all));
}
