// The local upgrade's supervision inside the running main frame, against emulated
// devices: a device that hangs times out at its last tick, one that drops after its
// whole file ends as offline, one that drops mid-transfer comes back and starts over.
// The drops and returns reach the scheduler through the frame's own callbacks; the
// tick is fired by hand.
#include <gtest/gtest.h>

#include "FrameTestKit.h"
#include "UpgradeTestKit.h"

#include "CloudUpgradeEventImp.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "UpgradeUILogic.h"
#include "backend/SFQtProcess.h"
#include "emu_fixture.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <thread>

#include "UpgradeFileCheck.h"
#include "UpgradeFileDlg.h"
#include "common/TextHelper.h"
#include "controls/SFQTButton.h"
#include "modal_script.h"
#include "xltest_util.h"

#include "DeviceListSheet.h"

using namespace upgradetest;

namespace {

ShellTestApp* g_app = nullptr;
const char kPassword[] = "admin123";

// A device that takes the whole file and then never reports again.
Json::Value HangsAfterTransfer()
{
    Json::Value d = UpgradeDeviceJson("hang");
    d["upgrade"]["at"] = 1 << 30;
    return d;
}

class UpgradeInFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
        char tmpl[] = "/tmp/orv_upgrade_frame_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = WriteUpgradeImage(dir, 256 * 1024, "7.1.0-made-up");
        CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
        CConfigRegistry::Instance().nUpdateTimeout_Minute = 5;
    }
    void TearDown() override
    {
        if (!closed)
            QXNet_Cleanup(); // no callback may reach a frame that is gone
        frame.reset();
        CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    // The fleet, the frame on page 5 and the devices' rows; queue: each row's task queued.
    void Open(const Json::Value& devices, bool queue = true)
    {
        fleet = std::make_unique<emutest::Fleet>(0, std::vector<std::string>{}, devices);
        ASSERT_TRUE(fleet->started);
        frame = CMainFrameEventImp::Create();
        static_cast<QWidget*>(frame->GetUIWnd())->installEventFilter(&catcher);
        frame->SwitchPage(5);
        page = frame->GetUpgradeEventImp();
        logic = page->GetUpgradeUILogic();
        // The first search may list the fleet too: once it has ended, the page shows
        // exactly the rows the tasks name.
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
        page->ResetDeviceList();
        for (int r = 0; r < static_cast<int>(devices.size()); ++r) {
            DEVICE_INFO_PTR d = NewDeviceInfo();
            d->stuSearchInfo.iIPVersion = 4;
            std::snprintf(d->stuSearchInfo.szIP, sizeof d->stuSearchInfo.szIP, "%s", fleet->Ip(r).c_str());
            std::snprintf(d->stuSearchInfo.szMac, sizeof d->stuSearchInfo.szMac, "%s", fleet->Mac(r).c_str());
            std::snprintf(d->stuSearchInfo.szDeviceType, sizeof d->stuSearchInfo.szDeviceType, "IPC");
            std::snprintf(d->szUserName, sizeof d->szUserName, "admin");
            std::snprintf(d->szPassword, sizeof d->szPassword, "%s", kPassword);
            d->stuSearchInfo.nPort = 37777;
            records.push_back(d);
            page->AddDeviceInfo(d.get());
            page->InsertDevice(&d->stuSearchInfo, false);
            if (queue)
                logic->AddUpgradeTask(37777, fleet->Ip(r).c_str(), "admin", kPassword, fleet->Mac(r).c_str(), r, file,
                                      0);
        }
        ASSERT_EQ(page->GetListCtrl()->GetItemCount(), static_cast<int>(devices.size()));
    }
    void DropMidTransferAndBackOn(int current);
    void CloseWhileInstalling(bool userStop);
    CUpgradeTaskInfo& Task(int i) { return *logic->GetTaskList()[static_cast<size_t>(i)]; }
    int Code(int row) { return static_cast<int>(page->GetListCtrl()->GetItemData(row, 0)); }
    // The row shows a result icon.
    bool HasResult(int row)
    {
        auto* qt = dynamic_cast<CSFQTListCtrl*>(page->GetListCtrl());
        return qt && qt->CellButtonCount(row, CUpgradeUILogic::kResultIconId) > 0;
    }
    std::wstring Note(int row)
    {
        wchar_t buf[128] = {};
        page->GetListCtrl()->GetItemText(row, CUpgradeUILogic::kNoteColumn, buf, 127);
        return buf;
    }
    bool Said(const std::wstring& text)
    {
        for (const auto& m : catcher.messages) {
            if (m.text == text)
                return true;
        }
        return false;
    }

    std::string dir, file;
    std::unique_ptr<emutest::Fleet> fleet;
    std::shared_ptr<CMainFrameEventImp> frame;
    std::shared_ptr<CUpgradeEventImp> page;
    std::shared_ptr<CUpgradeUILogic> logic;
    std::vector<DEVICE_INFO_PTR> records;
    MessageCatcher catcher;
    bool closed = false; // the program closed itself (and cleaned up the device library)
};

} // namespace

// Three devices hang after their transfer: at the fifth tick all three end with code 4 and
// the fourth device starts in that same tick, then succeeds.
TEST_F(UpgradeInFrame, HangingDevicesTimeOutAtTheFifthTick)
{
    Json::Value devices(Json::arrayValue);
    for (int i = 0; i < 3; ++i)
        devices.append(HangsAfterTransfer());
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nFileSent && Task(1).nFileSent && Task(2).nFileSent; }, 20000));
    for (int t = 1; t <= 4; ++t) {
        logic->SetTime();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_RUNNING) << "tick " << t << " task " << i;
    }
    EXPECT_EQ(Task(3).nState, CUpgradeTaskInfo::STATE_WAITING);
    logic->SetTime();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << i;
        EXPECT_EQ(Code(i), UPGRADE_TIMEOUT) << i;
        EXPECT_EQ(Note(i), L"Upgrade timeout") << i;
    }
    EXPECT_EQ(Task(3).nState, CUpgradeTaskInfo::STATE_RUNNING);
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
    EXPECT_EQ(Code(3), UPGRADE_SUCCESS);
    // The stops after the time-outs close the logins (the whole file had arrived).
    EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Calls("logout", 2).size() == 1; }, 10000));
}

// A device that drops once its whole file arrived ends as offline, and the user is told to
// check its version.
TEST_F(UpgradeInFrame, DropAfterTheTransferEndsOffline)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("dropAfterTransfer"));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nState == CUpgradeTaskInfo::STATE_FINISHED; }, 20000));
    EXPECT_EQ(Code(0), UPGRADE_OFFLINE);
    EXPECT_EQ(Note(0), L"Device is offline");
    EXPECT_TRUE(PumpUntil([&] { return Said(L"Device is offline,please check device version."); }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 10000));
}

// A device that drops mid-transfer and comes back starts over on a new login and succeeds,
// whatever page is current: the left bar switches pages freely during a batch.
void UpgradeInFrame::DropMidTransferAndBackOn(int current)
{
    Json::Value devices(Json::arrayValue);
    Json::Value d = UpgradeDeviceJson("dropTransfer");
    d["upgrade"]["speed"] = 512 * 1024;
    d["upgrade"]["backMs"] = 300;
    devices.append(d);
    Open(devices);
    frame->SwitchPage(current);
    logic->StartUpgrade(0, FALSE);
    const std::string ip = fleet->Ip(0);
    ASSERT_TRUE(PumpUntil([&] { return Said(L"Device is offline:" + std::wstring(ip.begin(), ip.end())); }, 20000));
    EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING);
    Json::Value ok;
    ok["upgrade"]["outcome"] = "ok";
    ASSERT_TRUE(fleet->emu.Set(0, ok));
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
    EXPECT_EQ(Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(fleet->emu.Calls("upgrade", 0).size(), 2u) << "a second transfer";
    // The restart closed the old login before the new job logged in again.
    const std::vector<Json::Value> logouts = fleet->emu.Calls("logout", 0);
    const std::vector<Json::Value> logins = fleet->emu.Calls("login", 0);
    ASSERT_FALSE(logouts.empty());
    ASSERT_GE(logins.size(), 2u);
    const Json::UInt64 dropped = fleet->emu.Calls("upgrade", 0).front()["seq"].asUInt64();
    const Json::UInt64 closed = logouts.front()["seq"].asUInt64();
    EXPECT_GT(dropped, 0u);
    EXPECT_GT(closed, dropped);
    EXPECT_LT(closed, logins.back()["seq"].asUInt64());
}

TEST_F(UpgradeInFrame, DropMidTransferAndBackStartsOver)
{
    DropMidTransferAndBackOn(IToolBarHost::PAGE_UPGRADE);
}

TEST_F(UpgradeInFrame, DropMidTransferAndBackStartsOverOnTheHomePage)
{
    DropMidTransferAndBackOn(IToolBarHost::PAGE_HOME);
}

TEST_F(UpgradeInFrame, DropMidTransferAndBackStartsOverOnTheConfigPage)
{
    DropMidTransferAndBackOn(IToolBarHost::PAGE_DEVCONFIG);
}

// In a full batch (three sending, a fourth waiting) one device goes off line mid-transfer
// and comes back while the other two still send: it is one of the three counted and starts
// over on its own place at once, all four succeed, and the devices never see more than
// three upgrades at a time.
TEST_F(UpgradeInFrame, DropMidTransferInAFullBatchRestartsOnItsPlace)
{
    Json::Value devices(Json::arrayValue);
    for (int i = 0; i < 4; ++i) {
        Json::Value d = UpgradeDeviceJson("ok");
        d["upgrade"]["speed"] = 48 * 1024; // about 5 s for the 256 KiB image
        devices.append(d);
    }
    Open(devices);
    fleet->emu.ClearLog();
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nProgress >= 5; }, 20000));
    ASSERT_TRUE(fleet->emu.SetOnline(0, false));
    const std::string ip = fleet->Ip(0);
    ASSERT_TRUE(PumpUntil([&] { return Said(L"Device is offline:" + std::wstring(ip.begin(), ip.end())); }, 10000));
    // Still a full batch: the dropped device is one of the three, the others still send.
    ASSERT_EQ(logic->GetRunningCount(), 3);
    ASSERT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING);
    for (int i : {1, 2})
        ASSERT_EQ(Task(i).nFileSent, 0) << "device " << i << " finished its transfer before the return";
    ASSERT_TRUE(fleet->emu.SetOnline(0, true));
    // Back on line: the library's reconnection (1 s apart) and a new 5 s transfer, far below
    // the time-out a device left unrestarted waits for.
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nState == CUpgradeTaskInfo::STATE_FINISHED; }, 20000))
        << "the returned device was not restarted";
    EXPECT_EQ(Code(0), UPGRADE_SUCCESS);
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 20000));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Code(i), UPGRADE_SUCCESS) << i;
    const std::vector<Json::Value> upgrades = fleet->emu.Calls("upgrade", 0);
    ASSERT_EQ(upgrades.size(), 2u);
    EXPECT_EQ(upgrades[0]["result"].asString(), "sessionLost");
    EXPECT_EQ(upgrades[1]["result"].asString(), "installed");
    EXPECT_EQ(fleet->emu.Log()["upgradePeak"].asInt(), 3);
    EXPECT_EQ(logic->GetRunningCount(), 0);
}

// The user's stop with one device sending, two whose file is sent and one waiting: each row
// shows its note, code 6 on the two stopped ones, and the waiting device is never contacted. The two past their
// transfer are not stopped: they keep their logins and their places for the result they
// still owe, so the page stays upgrading and the frame hears that module 1 stopped only when
// they have ended (here by the time-out, as they never report).
TEST_F(UpgradeInFrame, StopMidBatchReportsTheModuleStopped)
{
    Json::Value devices(Json::arrayValue);
    Json::Value slow = UpgradeDeviceJson("ok");
    slow["upgrade"]["speed"] = 32 * 1024;
    devices.append(slow);
    for (int i = 0; i < 2; ++i)
        devices.append(HangsAfterTransfer());
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Task(1).nFileSent && Task(2).nFileSent && Task(0).nPhase == CUpgradeTaskInfo::PHASE_SENDING &&
                   Task(0).nProgress > 0;
        },
        20000));
    ASSERT_LT(Task(0).nProgress, 100) << "the slow device finished before the stop";
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE), -1);

    logic->Stop();
    ASSERT_TRUE(PumpUntil([&] { return logic->IsStopPending() == 0 && Task(0).nState == CUpgradeTaskInfo::STATE_FINISHED; },
                          20000));
    PumpFor(100);
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE), -1) << "reported while two install";
    EXPECT_EQ(logic->IsUpgrading(), 1);
    EXPECT_EQ(logic->GetRunningCount(), 2);
    const wchar_t* notes[] = {L"Stop upgrading", L"Can't stop upgrading", L"Can't stop upgrading",
                              L"Cancel Operation"};
    for (int i = 0; i < 4; ++i) {
        const bool owesResult = i == 1 || i == 2;
        EXPECT_EQ(Note(i), notes[i]) << i;
        // The two that install show no result until they report.
        EXPECT_EQ(HasResult(i), !owesResult) << i;
        if (!owesResult) {
            EXPECT_EQ(Code(i), UPGRADE_CANCELED) << i;
        }
        EXPECT_EQ(Task(i).nState, owesResult ? CUpgradeTaskInfo::STATE_RUNNING : CUpgradeTaskInfo::STATE_FINISHED)
            << i;
        if (!owesResult) {
            EXPECT_EQ(page->GetBtnState(i), 1) << i;
        }
    }
    for (int i : {1, 2})
        EXPECT_TRUE(fleet->emu.Calls("upgrade", i).empty()) << "device " << i << " was stopped or cut off";
    EXPECT_TRUE(fleet->emu.Calls("login", 3).empty());
    // The sending device's upgrade ends without installing: stopped, or cut by the logout
    // that follows the stop at once.
    EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Calls("upgrade", 0).size() == 1; }, 10000));
    const std::string result = fleet->emu.Calls("upgrade", 0).front()["result"].asString();
    EXPECT_TRUE(result == "stopped" || result == "sessionLost") << result;

    // The two never report: the time-out ends them, and with them the batch.
    for (int t = 1; t <= 5; ++t)
        logic->SetTime();
    for (int i : {1, 2}) {
        EXPECT_EQ(Code(i), UPGRADE_TIMEOUT) << i;
        EXPECT_EQ(page->GetBtnState(i), 1) << i;
    }
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE), 1);
    EXPECT_EQ(logic->IsUpgrading(), 0);
    EXPECT_TRUE(page->GetStartState());
}

// Stopped after both transfers, while the devices install: each row ends with what its
// device reports (one installs, one fails its install), not with the stop's mark.
TEST_F(UpgradeInFrame, StopAfterTheTransfersShowsWhatTheDevicesReport)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok", 1500));
    devices.append(UpgradeDeviceJson("failInstall", 1500));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nFileSent && Task(1).nFileSent; }, 20000));
    ASSERT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING) << "installed before the stop";
    logic->Stop();
    ASSERT_TRUE(PumpUntil([&] { return frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE) == 1; }, 20000));
    EXPECT_EQ(Note(0), L"Can't stop upgrading");
    ASSERT_TRUE(PumpUntil([&] { return Code(0) == UPGRADE_SUCCESS && Code(1) == UPGRADE_FAILED; }, 20000))
        << Code(0) << " " << Code(1);
    for (int i : {0, 1}) {
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << i;
        EXPECT_EQ(page->GetBtnState(i), 1) << i;
    }
    ASSERT_TRUE(PumpUntil([&] { return fleet->emu.Calls("upgrade", 0).size() == 1; }, 10000));
    EXPECT_EQ(fleet->emu.Calls("upgrade", 0).front()["result"].asString(), "installed");
    EXPECT_EQ(logic->IsUpgrading(), 0);
}

// A batch from the page as the user starts it: five checked rows, three at a time (the
// fourth and fifth wait with "Waiting..."), a refused transfer, a wrong password; the next
// batch first closes the login the refused device kept for a reconnection.
TEST_F(UpgradeInFrame, BatchFromThePage)
{
    Json::Value devices(Json::arrayValue);
    for (const char* outcome : {"ok", "ok", "refuseSend", "ok", "ok"}) {
        Json::Value d = UpgradeDeviceJson(outcome, 300);
        d["upgrade"]["speed"] = 256 * 1024;
        devices.append(d);
    }
    Open(devices, false);
    // The last device's record holds a password it does not take.
    std::snprintf(records[4]->szPassword, sizeof records[4]->szPassword, "not-its-password");
    page->ResetDeviceList();
    for (const DEVICE_INFO_PTR& d : records) {
        page->AddDeviceInfo(d.get());
        page->InsertDevice(&d->stuSearchInfo, false);
    }
    CSFListCtrl* list = page->GetListCtrl();
    for (int r = 0; r < 5; ++r)
        list->SetCheck(r, 1);
    page->StartBatchUpgrade(file);
    ASSERT_EQ(logic->GetTaskList().size(), 5u);
    EXPECT_EQ(Note(3), L"Waiting...");
    EXPECT_EQ(Note(4), L"Waiting...");
    EXPECT_EQ(page->GetBtnState(4), 0);
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 60000));
    const int codes[]
        = {UPGRADE_SUCCESS, UPGRADE_SUCCESS, UPGRADE_SEND_FAILED, UPGRADE_SUCCESS, UPGRADE_LOGIN_PASSWORD};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(Code(r), codes[r]) << r;
        EXPECT_EQ(page->GetBtnState(r), 1) << r;
    }
    EXPECT_EQ(fleet->emu.Log()["upgradePeak"].asInt(), 3);
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE), -1) << "no close was asked for";
    EXPECT_TRUE(page->GetStartState());

    // The refused device kept its login for a reconnection; the next batch closes it first.
    ASSERT_NE(Task(2).lLoginHandle, 0);
    const size_t logoutsBefore = fleet->emu.Calls("logout", 2).size();
    PumpFor(1000); // the upgraded devices restart
    for (int r = 0; r < 5; ++r)
        list->SetCheck(r, r == 0 ? 1 : 0);
    page->StartBatchUpgrade(file);
    EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Calls("logout", 2).size() > logoutsBefore; }, 10000))
        << "the old login is closed";
    ASSERT_TRUE(PumpUntil([&] { return logic->IsUpgrading() == 0; }, 60000));
    EXPECT_EQ(Code(0), UPGRADE_SUCCESS);
}

// ---- the device list exchange with a workbook ------------------------------------------------

namespace {

// The page's buttonless box of a long wait.
bool IsWaitBox(const std::string& labels)
{
    return labels.find("please wait") != std::string::npos;
}

// Answers every message box with Enter while it lives and keeps their texts; wait boxes
// are left to the page that ends them.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == m_last)
                return;
            std::string all;
            for (QLabel* l : modal->findChildren<QLabel*>())
                all += l->text().toStdString() + "|";
            if (IsWaitBox(all))
                return;
            m_last = modal;
            texts.push_back(all);
            QPointer<QWidget> target = modal;
            QTimer::singleShot(0, [target] {
                if (target)
                    QTest::keyClick(target, Qt::Key_Return);
            });
        });
        m_timer.start(10);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Posts a command to the page as a click on its (hidden) button sends it, answers the
// file or folder chooser with path (empty: cancel) and every message box with Enter;
// returns the boxes' texts (the chooser's are not among them).
std::vector<std::string> PostCommand(CUpgradeEventImp& page, unsigned id, const QString& path = QString())
{
    auto boxes = std::make_shared<std::vector<std::string>>();
    auto answer = [path, boxes](QWidget* w) {
        auto* chooser = qobject_cast<QFileDialog*>(w);
        if (!chooser) {
            std::string all;
            for (QLabel* l : w->findChildren<QLabel*>())
                all += l->text().toStdString() + "|";
            if (IsWaitBox(all))
                return; // the page ends it
            boxes->push_back(all);
            QTest::keyClick(w, Qt::Key_Return);
            return;
        }
        if (path.isEmpty()) {
            chooser->reject();
            return;
        }
        auto* line = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        line->setText(path);
        QTest::keyClick(line, Qt::Key_Return);
    };
    modaltest::ModalScript script({answer, answer, answer});
    QCoreApplication::postEvent(static_cast<QWidget*>(page.GetView()->GetUIWnd()),
                                new CSFCustomEvent(SF_MSG_COMMAND, 0, nullptr, int(id)));
    // The command runs, with the windows it opens, inside this pump.
    PumpFor(200);
    EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 20000));
    return *boxes;
}

// Keeps the texts of the next message box and closes it with Enter.
void AnswerNextBox(std::vector<std::string>& texts, QWidget* skip = nullptr)
{
    OnNextModal(
        [&texts](QWidget* w) {
            // A wait box belongs to the work under way (an export's): the box after it is answered.
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->text().contains("please wait")) {
                    AnswerNextBox(texts, w);
                    return;
                }
            for (QLabel* l : w->findChildren<QLabel*>())
                texts.push_back(l->text().toStdString());
            QTest::keyClick(w, Qt::Key_Return);
        },
        skip);
}

bool SaidIn(const std::vector<std::string>& boxes, const char* text)
{
    return std::any_of(boxes.begin(), boxes.end(),
                       [text](const std::string& b) { return b.find(text) != std::string::npos; });
}

// A sheet of the page's own form holding these devices; statuses replace the last column.
void WriteSheet(const std::string& path, const std::vector<DEVICE_SEARCH_INFO>& rows,
                const std::vector<const char*>& statuses = {})
{
    CSaveToExcel xl;
    ASSERT_TRUE(xl.Open(std::string()));
    ASSERT_TRUE(xl.WriteDeviceListHeader());
    for (const DEVICE_SEARCH_INFO& r : rows)
        ASSERT_TRUE(xl.WriteDeviceRow(&r));
    for (size_t i = 0; i < statuses.size(); ++i)
        ASSERT_TRUE(xl.SetCellText(int(i) + 2, 10, QString::fromUtf8(statuses[i])));
    ASSERT_TRUE(xl.SaveAs(path));
}

DEVICE_SEARCH_INFO SheetRow(const std::string& ip, const std::string& mac)
{
    DEVICE_SEARCH_INFO r{};
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "IPC");
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "ZQ-CAM-7");
    std::snprintf(r.szIP, sizeof r.szIP, "%s", ip.c_str());
    std::snprintf(r.szMac, sizeof r.szMac, "%s", mac.c_str());
    r.nPort = 37777;
    return r;
}

std::string ReadBytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

} // namespace

// Two checked rows go out through the Export button's chooser into <folder>/Device.xls,
// header and devices in list order, replacing the file there; the same file read back
// into an emptied page adds both rows once, and a second import adds none.
TEST_F(UpgradeInFrame, ExportedListImportsIntoAFreshPageOnce)
{
    Json::Value devices(Json::arrayValue);
    for (int i = 0; i < 3; ++i)
        devices.append(UpgradeDeviceJson("ok"));
    Open(devices, false);
    CSFListCtrl* list = page->GetListCtrl();
    list->SetCheck(0, 1);
    list->SetCheck(2, 1);
    const std::string xls = dir + "/Device.xls";
    WriteBytes(xls, "an older list");
    std::vector<std::string> boxes = PostCommand(*page, CUpgradeEventImp::ID_BTN_EXPORT, QString::fromStdString(dir));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(SaidIn(boxes, "Export device list succeed!")) << ::testing::PrintToString(boxes);

    const QJsonObject cells = xltest::SheetOf(xltest::Dump(QString::fromStdString(xls)), 0)["cells"].toObject();
    const char* titles[] = {"Type", "Model", "IP", "Port", "MAC", "Serial No.", "Version", "Subnet Mask", "Gateway",
                            "Initial Status"};
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(cells[QString(QChar('A' + c)) + "1"].toArray().at(1).toString().toStdString(), titles[c]);
    EXPECT_EQ(cells["C2"].toArray().at(1).toString().toStdString(), fleet->Ip(0));
    EXPECT_EQ(cells["C3"].toArray().at(1).toString().toStdString(), fleet->Ip(2));
    EXPECT_FALSE(cells.contains("C4"));

    page->ResetDeviceList();
    ASSERT_EQ(list->GetItemCount(), 0);
    boxes = PostCommand(*page, CUpgradeEventImp::ID_BTN_IMPORT, QString::fromStdString(xls));
    EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_TRUE(SaidIn(boxes, "2 devices were imported from the file.")) << ::testing::PrintToString(boxes);
    ASSERT_EQ(list->GetItemCount(), 2);
    ASSERT_EQ(page->GetDevices().size(), 2u);
    EXPECT_EQ(FieldString(page->GetDevices()[0].stuSearchInfo.szIP, 16), fleet->Ip(0));
    EXPECT_EQ(FieldString(page->GetDevices()[1].stuSearchInfo.szIP, 16), fleet->Ip(2));
    boxes = PostCommand(*page, CUpgradeEventImp::ID_BTN_IMPORT, QString::fromStdString(xls));
    EXPECT_TRUE(SaidIn(boxes, "No device was imported from the file.")) << ::testing::PrintToString(boxes);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(page->GetDevices().size(), 2u);

    // Nothing checked: the export says so and opens no chooser.
    for (int r = 0; r < 2; ++r)
        list->SetCheck(r, 0);
    boxes = PostCommand(*page, CUpgradeEventImp::ID_BTN_EXPORT);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(SaidIn(boxes, "Please select devices to export."));
    // A cancelled chooser does nothing.
    list->SetCheck(0, 1);
    EXPECT_TRUE(PostCommand(*page, CUpgradeEventImp::ID_BTN_EXPORT).empty());
    EXPECT_TRUE(PostCommand(*page, CUpgradeEventImp::ID_BTN_IMPORT).empty());
    EXPECT_EQ(page->GetDevices().size(), 2u);
}

// What an import takes from a sheet: the first row of an IP, IP version 4, the default
// login of the settings, 255 for a status text of no language; nothing without the
// workbook layer.
TEST_F(UpgradeInFrame, ImportTakesNewAddressesWithTheDefaultLogin)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices, false);
    CConfigRegistry& cfg = CConfigRegistry::Instance();
    const std::wstring oldUser = cfg.User, oldPassword = cfg.LoginPassword;
    cfg.User = L"fieldtech-with-a-name-longer-than-31-bytes";
    cfg.LoginPassword = L"s3cret";
    const std::string sheet = dir + "/sites.xlsx";
    WriteSheet(sheet,
               {SheetRow(fleet->Ip(0), fleet->Mac(0)), SheetRow("10.77.0.5", "02:7a:00:00:00:05"),
                SheetRow("10.77.0.5", "02:7a:00:00:00:06"), SheetRow("10.77.0.6", "02:7a:00:00:00:07")},
               {"Initialized", "Not initialized", "Initialized", "Bereit"});
    int added = 0;
    {
        BoxAnswerer boxes;
        added = page->ImportFrom(sheet);
        EXPECT_EQ(boxes.texts.size(), 1u);
        EXPECT_TRUE(SaidIn(boxes.texts, "2 devices were imported from the file."))
            << ::testing::PrintToString(boxes.texts);
    }
    cfg.User = oldUser;
    cfg.LoginPassword = oldPassword;
    EXPECT_EQ(added, 2);
    const std::vector<DEVICE_INFO>& stored = page->GetDevices();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(FieldString(stored[1].stuSearchInfo.szMac, 40), "02:7a:00:00:00:05") << "the first row of an IP";
    EXPECT_EQ(stored[1].stuSearchInfo.byInitStatus, 1);
    EXPECT_EQ(stored[2].stuSearchInfo.byInitStatus, 255);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(stored[i].stuSearchInfo.iIPVersion, 4);
        EXPECT_EQ(std::string(stored[i].szUserName), "fieldtech-with-a-name-longer-th");
        EXPECT_EQ(std::string(stored[i].szPassword), "s3cret");
        EXPECT_EQ(stored[i].bProxyLogin, 0);
        EXPECT_FALSE(stored[i].bIPConflict);
    }
    EXPECT_EQ(page->GetListCtrl()->GetItemCount(), 3);

    // One more address: a count of one takes the singular.
    const std::string one = dir + "/one.xlsx";
    WriteSheet(one, {SheetRow("10.77.0.8", "02:7a:00:00:00:08")}, {"Initialized"});
    {
        BoxAnswerer boxes;
        EXPECT_EQ(page->ImportFrom(one), 1);
        EXPECT_TRUE(SaidIn(boxes.texts, "1 device was imported from the file."))
            << ::testing::PrintToString(boxes.texts);
    }

    // Without the workbook layer nothing is read, and an export fails and writes nothing.
    orvxl::CWorkbookApp::SetAvailable(false);
    page->ResetDeviceList();
    {
        BoxAnswerer boxes;
        EXPECT_EQ(page->ImportFrom(sheet), 0);
        EXPECT_EQ(boxes.texts.size(), 1u);
        EXPECT_TRUE(SaidIn(boxes.texts, "Open excel failed.")) << ::testing::PrintToString(boxes.texts);
    }
    EXPECT_EQ(page->GetListCtrl()->GetItemCount(), 0);
    page->AddDeviceInfo(&stored.front());
    std::vector<std::string> boxes;
    AnswerNextBox(boxes);
    const bool exported = page->ExportTo(dir + "/off");
    orvxl::CWorkbookApp::SetAvailable(true);
    EXPECT_FALSE(exported);
    EXPECT_TRUE(SaidIn(boxes, "Export device list failed!"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/off/Device.xls")));
}

// Counts the dialogs shown.
class ShownDialogs : public QObject {
public:
    ShownDialogs() { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        shown += event->type() == QEvent::Show && qobject_cast<QDialog*>(watched) ? 1 : 0;
        return false;
    }
};

// Once the program ends (its event loop told to end, as when its last window closes) every
// modal run returns at once: the import's wait box is shown once and not again, the import
// ends with the program (its rows would go into a list that goes; a large list held the
// end for seconds), and no box of its end comes up. Showing the box again after each
// return spun the GUI thread until the import ended, which its turns never did.
TEST_F(UpgradeInFrame, AnImportAsTheProgramEndsShowsItsWaitBoxOnce)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices, false);
    const std::string sheet = dir + "/two.xlsx";
    WriteSheet(sheet, {SheetRow("10.77.0.11", "02:7a:00:00:00:11"), SheetRow("10.77.0.12", "02:7a:00:00:00:12")},
               {"Initialized", "Initialized"});
    int added = -1;
    ShownDialogs dialogs;
    QTimer::singleShot(0, [&] {
        QCoreApplication::quit();
        added = page->ImportFrom(sheet);
    });
    // A wait that spins never hands the GUI thread back: the suite ends here, saying why.
    std::mutex lock;
    std::condition_variable returned;
    bool back = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!returned.wait_for(hold, std::chrono::seconds(60), [&] { return back; })) {
            std::fprintf(stderr, "the import's wait spins after the program's end\n");
            std::_Exit(1);
        }
    });
    QCoreApplication::exec();
    {
        std::lock_guard<std::mutex> hold(lock);
        back = true;
    }
    returned.notify_all();
    watchdog.join();
    EXPECT_EQ(added, 0) << "the import went on after the program's end";
    EXPECT_FALSE(page->IsImporting());
    EXPECT_EQ(dialogs.shown, 1) << "a box came up again after the program's end";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box was left up";
    EXPECT_EQ(page->GetListCtrl()->GetItemCount(), 1);
    EXPECT_FALSE(SFAppQuitting()) << "the end outlived its event loop";
}

// The file's path may take 519 bytes in code page 936, where each of these characters
// takes two: one more fails and writes nothing.
TEST_F(UpgradeInFrame, ExportPathLimitCountsCodePageBytes)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices, false);
    page->GetListCtrl()->SetCheck(0, 1);
    for (int extra : {0, 1}) {
        // <dir>/<n>/<70 x 2-byte>/<70 x 2-byte>/<70 x 2-byte>/<ascii pad> + "/Device.xls"
        std::string folder = dir + "/" + std::to_string(extra);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        for (int level = 0; level < 3; ++level) {
            std::string name;
            for (int i = 0; i < 70; ++i)
                name += "\xe8\xae\xbe"; // a two-byte character in code page 936
            folder += "/" + name;
        }
        const size_t used = UpgradePathBytes(folder + "//Device.xls");
        ASSERT_LT(used, 519u);
        folder += "/" + std::string(519 - used + size_t(extra), 'p');
        ASSERT_EQ(UpgradePathBytes(folder + "/Device.xls"), 519u + size_t(extra));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        std::vector<std::string> boxes;
        AnswerNextBox(boxes);
        EXPECT_EQ(page->ExportTo(folder), extra == 0) << extra;
        EXPECT_EQ(QFile::exists(QString::fromStdString(folder + "/Device.xls")), extra == 0) << extra;
        EXPECT_TRUE(SaidIn(boxes, extra == 0 ? "Export device list succeed!" : "Export device list failed!"));
    }
}

// A save that fails on a full disk leaves the old list as it was and says so.
TEST_F(UpgradeInFrame, AFailedExportKeepsTheOldList)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the full disk is a small tmpfs in a private mount namespace";
    if (unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "mounts cannot be made private here: " << std::strerror(errno);
    const std::string disk = dir + "/disk";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(disk)));
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices, false);
    page->GetListCtrl()->SetCheck(0, 1);
    const std::string old = "the list of last week";
    WriteBytes(disk + "/Device.xls", old);
    // Fill the disk.
    {
        QFile filler(QString::fromStdString(disk + "/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    std::vector<std::string> boxes;
    AnswerNextBox(boxes);
    EXPECT_FALSE(page->ExportTo(disk));
    EXPECT_TRUE(SaidIn(boxes, "Export device list failed!"));
    EXPECT_EQ(ReadBytes(disk + "/Device.xls"), old);
    umount2(disk.c_str(), MNT_DETACH);
}

// A list of 20 000 devices goes in while the window keeps answering: the workbook is read
// off the GUI thread and its rows are added a few at a time across turns of the event loop
// (it held the GUI thread 4.4 to 5.4 s in one piece). A box says how many were added.
TEST_F(UpgradeInFrame, ALargeListImportsInTurnsWhileTheWindowAnswers)
{
    Open(Json::Value(Json::arrayValue), false);
    const std::string sheet = dir + "/large.xlsx";
    ASSERT_TRUE(upgradesheet::WriteListRows(sheet, 20000));
    CSFListCtrl* list = page->GetListCtrl();
    // Rows the list gained between two ticks of a 10 ms timer, and the longest gap.
    int lastCount = 0, mostPerTick = 0, ticksBeforeFirstRow = 0;
    qint64 longest = 0;
    QElapsedTimer clock;
    QTimer tick;
    auto look = [&] {
        longest = std::max(longest, clock.restart());
        const int count = list->GetItemCount();
        mostPerTick = std::max(mostPerTick, count - lastCount);
        ticksBeforeFirstRow += count == 0 ? 1 : 0;
        lastCount = count;
    };
    QObject::connect(&tick, &QTimer::timeout, look);
    BoxAnswerer boxes;
    clock.start();
    tick.start(10);
    const int added = page->ImportFrom(sheet);
    tick.stop();
    look();
    EXPECT_EQ(added, 20000);
    EXPECT_EQ(list->GetItemCount(), 20000);
    EXPECT_EQ(page->GetDevices().size(), 20000u);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(SaidIn(boxes.texts, "20000 devices were imported from the file."))
        << ::testing::PrintToString(boxes.texts);
    EXPECT_FALSE(page->IsImporting());
    // The behaviour, not the speed (bench_upgrade_import has the figures): the window ticked
    // while the workbook was read, and no turn added more than a small part of the list.
    EXPECT_GT(ticksBeforeFirstRow, 0);
    EXPECT_LE(mostPerTick, 2000);
    EXPECT_LT(longest, 1500) << "the read and the rows took the GUI thread seconds in one piece";
    EXPECT_EQ(FieldString(page->GetDevices()[19999].stuSearchInfo.szIP, 16), "10.0.78.32");
}

// A list past the workbook reader's bounds, or a file that is no workbook, adds nothing and
// says what was refused (it used to say nothing, as if the import had worked; then "too
// many rows" for 19 000 rows of ten columns and for a broken legacy workbook alike).
TEST_F(UpgradeInFrame, ARefusedListSaysWhy)
{
    Open(Json::Value(Json::arrayValue), false);
    const std::string large = dir + "/large.xlsx";
    ASSERT_TRUE(upgradesheet::WriteListRows(large, 100000));
    const std::string wide = dir + "/wide.xlsx";
    ASSERT_TRUE(upgradesheet::WriteListRows(wide, 19000, true));
    const std::string text = dir + "/list.xlsx";
    WriteBytes(text, "Type,Model,IP\nIPC,ZQ-CAM-7,10.0.0.1\n");
    // A legacy workbook's signature and nothing of one after it.
    const std::string garbage = dir + "/old.xls";
    WriteBytes(garbage, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\x5a'));
    // Past the readers' size in bytes (a sparse file).
    const std::string huge = dir + "/huge.xlsx";
    WriteBytes(huge, "PK\x03\x04");
    ASSERT_EQ(truncate(huge.c_str(), off_t(65) << 20), 0);
    const std::string fifo = dir + "/pipe.xlsx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
        const char* said;
    } cases[] = {
        {"100 000 rows", large, "The file holds too many cells to import."},
        {"19 000 rows of ten columns", wide, "The file holds too many cells to import."},
        {"no workbook", text, "The file is not a workbook."},
        {"a broken legacy workbook", garbage, "The file is not a workbook."},
        {"65 MB", huge, "The file is too large to import."},
        {"a FIFO", fifo, "Open excel failed."},
        {"no file", dir + "/absent.xlsx", "Open excel failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxAnswerer boxes;
        EXPECT_EQ(page->ImportFrom(c.path), 0);
        EXPECT_EQ(boxes.texts.size(), 1u);
        EXPECT_TRUE(SaidIn(boxes.texts, c.said)) << ::testing::PrintToString(boxes.texts);
        EXPECT_EQ(page->GetListCtrl()->GetItemCount(), 0);
    }
    for (const std::string& path : {fifo, large, wide, text, garbage, huge})
        unlink(path.c_str());
}

namespace {

// A cloud service on loopback that takes connections and never answers.
class SilentService {
public:
    SilentService()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || listen(m_listener, 16) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~SilentService() { Close(); }
    // Gone: the connections taken and the listener closed.
    void Close()
    {
        for (int fd : m_taken)
            close(fd);
        m_taken.clear();
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
    }
    // The next connection, taken within the wait; -1 when none came.
    int Take(int waitMs)
    {
        pollfd p{m_listener, POLLIN, 0};
        const int fd = poll(&p, 1, waitMs) == 1 ? accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        if (fd >= 0)
            m_taken.push_back(fd);
        return fd;
    }
    // The client of a taken connection has not closed it (what it sent is read and dropped).
    static bool StillOpen(int fd)
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    int port = 0;

private:
    int m_listener = -1;
    std::vector<int> m_taken;
};

// Marks when the helper loop has run everything posted to it before.
struct HelperDrained {
    void Task_Mark() { done = true; }
    std::atomic<bool> done{false};
};

} // namespace

// The Import's read never waits behind the helper loop's work: with cloud version checks
// queued there against a service that takes the connection and never answers (each waits
// 15 s for its answer), a one-row list is read and added while the first check still
// waits (the read used to queue behind all of them: 87 s for six).
TEST_F(UpgradeInFrame, AnImportDoesNotWaitBehindTheCloudChecks)
{
    Open(Json::Value(Json::arrayValue), false);
    SilentService service;
    ASSERT_NE(service.port, 0);
    CConfigRegistry& cfg = CConfigRegistry::Instance();
    const std::wstring oldUrl = cfg.CloudURL;
    cfg.CloudURL = L"http://127.0.0.1:" + std::to_wstring(service.port) + L"/check";
    const std::string sheet = dir + "/one.xlsx";
    WriteSheet(sheet, {SheetRow("10.77.0.9", "02:7a:00:00:00:09")});
    // Devices of an offline list: each check goes to the service without a device login.
    std::shared_ptr<CCloudUpgradeUILogic> cloud = frame->GetCloudUpgradeEventImp()->GetCloudUpgradeUILogic();
    ASSERT_TRUE(cloud);
    for (int i = 0; i < 3; ++i) {
        tagNET_IN_CLOUD_UPGRADER_CHECK request;
        std::memset(&request, 0, sizeof request);
        std::snprintf(request.Serial, sizeof request.Serial, "ZQ-SERIAL-%d", i);
        cloud->CloudUpgradeCheck("10.77.1." + std::to_string(i + 1), 37777, "admin", kPassword,
                                 "02:7a:00:00:01:0" + std::to_string(i), &request, "ZQSN-SILENT-" + std::to_string(i),
                                 0);
    }
    const int first = service.Take(20000);
    ASSERT_GE(first, 0) << "no check reached the service";

    int added = 0;
    {
        BoxAnswerer boxes;
        added = page->ImportFrom(sheet);
        EXPECT_TRUE(SaidIn(boxes.texts, "1 device was imported from the file."))
            << ::testing::PrintToString(boxes.texts);
    }
    EXPECT_EQ(added, 1);
    EXPECT_EQ(page->GetListCtrl()->GetItemCount(), 1);
    EXPECT_TRUE(SilentService::StillOpen(first)) << "the import waited for the checks to end";

    // The checks end once the service is gone; none is left running for the next test.
    cfg.CloudURL = oldUrl;
    auto drained = std::make_shared<HelperDrained>();
    SF_POST_TASK(LumivoBase::ML_HELPER, &HelperDrained::Task_Mark, "test", drained);
    service.Close();
    EXPECT_TRUE(PumpUntil([&] { return drained->done.load(); }, 60000));
}

// An imported device is upgraded from the page with the default login of the settings.
TEST_F(UpgradeInFrame, AnImportedDeviceUpgradesWithTheDefaultLogin)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok"));
    Open(devices, false);
    const std::string sheet = dir + "/one.xlsx";
    WriteSheet(sheet, {SheetRow(fleet->Ip(0), fleet->Mac(0))});
    page->ResetDeviceList();
    CConfigRegistry& cfg = CConfigRegistry::Instance();
    const std::wstring oldUser = cfg.User, oldPassword = cfg.LoginPassword;
    cfg.User = L"admin";
    cfg.LoginPassword = QString::fromLatin1(kPassword).toStdWString();
    BoxAnswerer boxes;
    const int added = page->ImportFrom(sheet);
    cfg.User = oldUser;
    cfg.LoginPassword = oldPassword;
    ASSERT_EQ(added, 1);
    page->GetListCtrl()->SetCheck(0, 1);
    page->StartBatchUpgrade(file);
    ASSERT_TRUE(PumpUntil([&] { return logic->GetTaskList().size() == 1 && logic->IsUpgrading() == 0; }, 60000));
    // The device takes only its own account: the upgrade logged in with the settings' login.
    EXPECT_EQ(Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(fleet->emu.Calls("login", 0).size(), 1u);
}

namespace {

std::atomic<int> g_returnsHandled{0};

// The frame's reconnect callback, then a count once the scheduler has handled the return:
// the frame posts its handler to loop 1 before the first step here, and that handler posts
// the scheduler's before the second.
void CountedReconnect(LONG loginHandle, const char* ip, LONG port, void* user)
{
    CMainFrameEventImp::OnDeviceReconnect(loginHandle, ip, port, user);
    using namespace LumivoBase;
    PostTaskToLoop(ML_MAIN, CreateTask([] {
                       PostTaskToLoop(ML_MAIN, CreateTask([] { ++g_returnsHandled; }), __FILE__, __LINE__, "counted",
                                      "CountedReconnect");
                   }),
                   __FILE__, __LINE__, "counted", "CountedReconnect");
}

std::atomic<int> g_dropsHandled{0};

// The frame's own disconnect callback, then a count once the GUI loop has handled the drop.
void CountedDisconnect(LONG loginHandle, const char* ip, LONG port, void* user)
{
    CMainFrameEventImp::OnDeviceDisconnect(loginHandle, ip, port, user);
    using namespace LumivoBase;
    PostTaskToLoop(ML_MAIN, CreateTask([] {
                       PostTaskToLoop(ML_MAIN, CreateTask([] { ++g_dropsHandled; }), __FILE__, __LINE__, "counted",
                                      "CountedDisconnect");
                   }),
                   __FILE__, __LINE__, "counted", "CountedDisconnect");
}

} // namespace

// A full batch (device 1's refused send gave its place to device 3); device 0 drops
// mid-transfer; the user stops the batch while the device loop is busy, and device 0 comes
// back during the stop. The return restarts nothing: module 1 is reported stopped, the batch
// button comes back, every row has its Upgrade button, and no device is asked to upgrade after
// the stop. Device 1, which kept its login, comes back after the stop: nothing starts either.
// The program then closes in its usual time.
TEST_F(UpgradeInFrame, ReturnDuringTheStopRestartsNothing)
{
    Json::Value devices(Json::arrayValue);
    for (const char* outcome : {"ok", "refuseSend", "ok", "ok"}) {
        Json::Value d = UpgradeDeviceJson(outcome);
        d["upgrade"]["speed"] = 16 * 1024; // about 16 s for the 256 KiB image: all still send at the stop
        devices.append(d);
    }
    Open(devices, false);
    QXNet_SetAutoReconnect(&CountedReconnect, frame.get());
    g_returnsHandled = 0;
    fleet->emu.ClearLog();
    CSFListCtrl* list = page->GetListCtrl();
    for (int r = 0; r < 4; ++r)
        list->SetCheck(r, 1);
    page->StartBatchUpgrade(file);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Code(1) == UPGRADE_SEND_FAILED && Task(0).nProgress >= 5
                && Task(3).nPhase == CUpgradeTaskInfo::PHASE_SENDING;
        },
        20000));
    ASSERT_NE(Task(1).lLoginHandle, 0) << "a refused send keeps its login";
    ASSERT_TRUE(fleet->emu.SetOnline(0, false));
    const std::string ip0 = fleet->Ip(0);
    ASSERT_TRUE(PumpUntil([&] { return Said(L"Device is offline:" + std::wstring(ip0.begin(), ip0.end())); }, 10000));
    ASSERT_EQ(Task(0).nFileSent, 0);

    // The device loop is busy; the user clicks Stop and confirms.
    LoopGate busy;
    busy.Hold(LumivoBase::CSFMessageLoopManager::Instance()->GetMessageLoop(LumivoBase::ML_SDK));
    const Json::UInt64 stopSeq = fleet->emu.Log()["next"].asUInt64();
    std::vector<std::string> boxes;
    AnswerNextBox(boxes);
    auto* batch = dynamic_cast<QWidget*>(page->GetBatchButton());
    ASSERT_NE(batch, nullptr);
    QTest::mouseClick(batch, Qt::LeftButton, Qt::NoModifier, QPoint(batch->width() / 2, batch->height() / 2));
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 10000));
    EXPECT_TRUE(SaidIn(boxes, "Are you to stop the Upgrade ?")) << ::testing::PrintToString(boxes);
    ASSERT_EQ(logic->IsStopping(), 1);
    // Device 0 comes back while the stop waits for the device loop.
    ASSERT_TRUE(fleet->emu.SetOnline(0, true));
    ASSERT_TRUE(PumpUntil([&] { return g_returnsHandled >= 1; }, 20000)) << "the library's reconnection";
    busy.Open();

    ASSERT_TRUE(PumpUntil([&] { return frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE) == 1; }, 20000))
        << "module 1 never reported stopped";
    EXPECT_EQ(logic->IsUpgrading(), 0);
    EXPECT_EQ(logic->GetRunningCount(), 0);
    EXPECT_TRUE(page->GetStartState());
    EXPECT_EQ(dynamic_cast<CSFQTButton*>(page->GetBatchButton())->text().toStdString(), "Batch Upgrade");
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(page->GetBtnState(r), 1) << r;
    EXPECT_EQ(Code(0), UPGRADE_CANCELED);

    // Device 1 drops and comes back: its kept login returns after the stop. The user stopped
    // it: no notice of the drop.
    const int returns = g_returnsHandled;
    g_dropsHandled = 0;
    QXNet_Init(&CountedDisconnect, frame.get()); // the library only takes the new callback
    ASSERT_TRUE(fleet->emu.SetOnline(1, false));
    const std::string ip1 = fleet->Ip(1);
    ASSERT_TRUE(PumpUntil([&] { return g_dropsHandled >= 1; }, 10000)) << "the drop never reached the frame";
    ASSERT_TRUE(fleet->emu.SetOnline(1, true));
    ASSERT_TRUE(PumpUntil([&] { return g_returnsHandled > returns; }, 20000)) << "the library's reconnection";
    EXPECT_EQ(logic->IsUpgrading(), 0);
    EXPECT_TRUE(page->GetStartState());
    EXPECT_EQ(page->GetBtnState(1), 1) << "the row keeps its Upgrade button";
    EXPECT_EQ(Code(1), UPGRADE_SEND_FAILED);
    EXPECT_FALSE(Said(L"Device is offline:" + std::wstring(ip1.begin(), ip1.end())));

    // Whatever the device loop still held has run: no device was asked to upgrade since the
    // stop, and never more than three at once.
    LoopGate drained;
    drained.Hold(LumivoBase::CSFMessageLoopManager::Instance()->GetMessageLoop(LumivoBase::ML_SDK));
    drained.Open();
    PumpFor(200);
    for (const Json::Value& start : fleet->emu.Calls("upgradeStart"))
        EXPECT_LE(start["seq"].asUInt64(), stopSeq) << "device " << start["device"].asInt() << " after the stop";
    EXPECT_EQ(fleet->emu.Log()["upgradePeak"].asInt(), 3);

    // The program closes as usual.
    {
        std::lock_guard<std::mutex> hold(RecordedStepsLock());
        RecordedSteps().clear();
    }
    static_cast<QWidget*>(frame->GetUIWnd())->close();
    closed = PumpUntil([] { return StepSeen("sdk-cleanup"); }, 10000);
    EXPECT_TRUE(closed) << "the program did not close";
}

namespace {

// Answers every modal window as the user would: the firmware dialog takes the file (as its
// Browse does once the chooser closes) and Enter, a message box is read and closed with Enter.
class ModalAnswerer {
public:
    ModalAnswerer(std::shared_ptr<CUpgradeFileDlg> fileDlg, std::string path)
        : m_dlg(std::move(fileDlg)), m_fileDlg(dynamic_cast<QWidget*>(m_dlg->GetDialog())), m_path(std::move(path))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (modal == m_fileDlg) {
                ++dialogs;
                m_dlg->TakeFile(m_path);
            } else {
                for (QLabel* l : modal->findChildren<QLabel*>())
                    boxes.push_back(l->text().toStdString());
            }
            QTest::keyClick(modal, Qt::Key_Return);
        });
        m_timer.start();
    }

    int dialogs = 0;
    std::vector<std::string> boxes;

private:
    QTimer m_timer;
    std::shared_ptr<CUpgradeFileDlg> m_dlg;
    QWidget* m_fileDlg;
    std::string m_path;
};

struct StillInstallingCase {
    const char* name;
    bool refresh; // the tool bar's Refresh between the stop and the new batch
};

void PrintTo(const StillInstallingCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpgradeStillInstalling : public UpgradeInFrame, public ::testing::WithParamInterface<StillInstallingCase> {};

} // namespace

// A stop leaves device 0 installing; the user then starts a batch over the other three rows
// with the batch button, at once or after the tool bar's Refresh. Device 0 keeps its place
// until it reports: the devices never see more than three upgrades at a time, its login is
// not closed under it, and its row ends with the success it reports and its Upgrade button.
// The new batch then runs, and every device runs the new firmware.
TEST_P(UpgradeStillInstalling, NewBatchKeepsTheDeviceThatInstalls)
{
    const StillInstallingCase& c = GetParam();
    const char kNew[] = "7.1.0-made-up";
    Json::Value devices(Json::arrayValue);
    Json::Value installing = UpgradeDeviceJson("ok", 6000);
    installing["upgrade"]["speed"] = 1024 * 1024;
    devices.append(installing);
    // The new batch's devices install long enough that all three upgrade at once however
    // slowly the jobs start under load: the peak then reaches 3, and a fourth beside device 0
    // would take it past.
    for (int i = 1; i < 4; ++i) {
        Json::Value d = UpgradeDeviceJson("ok", 4000);
        d["upgrade"]["speed"] = 512 * 1024;
        devices.append(d);
    }
    Open(devices, false);
    fleet->emu.ClearLog();
    ModalAnswerer answers(page->GetFileDlg(), file);
    CSFListCtrl* list = page->GetListCtrl();
    auto rowOf = [&](int device) {
        const std::string ip = fleet->Ip(device);
        for (int r = 0; r < list->GetItemCount(); ++r) {
            wchar_t buf[64] = {};
            list->GetItemText(r, CUpgradeEventImp::COL_IP, buf, 63);
            if (QString::fromWCharArray(buf).toStdString() == ip)
                return r;
        }
        return -1;
    };
    auto* batch = dynamic_cast<QWidget*>(page->GetBatchButton());
    ASSERT_NE(batch, nullptr);
    auto click = [&] {
        QTest::mouseClick(batch, Qt::LeftButton, Qt::NoModifier, QPoint(batch->width() / 2, batch->height() / 2));
        PumpFor(300);
    };
    list->SetCheck(0, 1);
    page->StartBatchUpgrade(file);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nFileSent == 1; }, 20000)) << "device 0 never got its file";
    ASSERT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING) << "installed before the stop";

    click(); // Stop, confirmed
    ASSERT_TRUE(PumpUntil([&] { return Note(0) == L"Can't stop upgrading"; }, 10000));
    // Device 0's row still shows it installing (its bar, no result); nothing is left to stop,
    // so the batch button is back while it installs.
    EXPECT_FALSE(HasResult(rowOf(0))) << "code " << Code(rowOf(0)) << " while the device installs";
    EXPECT_EQ(page->GetBtnState(rowOf(0)), 0);
    ASSERT_TRUE(PumpUntil([&] { return page->GetStartState(); }, 10000)) << "the batch button stays greyed";
    EXPECT_EQ(logic->GetRunningCount(), 1) << "the button came back only once device 0 had ended";
    // A header click is refused in the same words, and the rows keep their order.
    if (auto* table = dynamic_cast<CSFQTListCtrl*>(list)) {
        QHeaderView* header = table->horizontalHeader();
        const int col = CUpgradeEventImp::COL_IP;
        const int before = rowOf(0);
        const size_t boxes = answers.boxes.size();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2));
        PumpFor(300);
        EXPECT_EQ(rowOf(0), before);
        EXPECT_GT(answers.boxes.size(), boxes) << "a header click while device 0 installs said nothing";
        EXPECT_TRUE(SaidIn(answers.boxes, "Now upgrading,please wait...")) << ::testing::PrintToString(answers.boxes);
    }
    if (c.refresh) {
        frame->RefreshSearch();
        PumpFor(300);
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 20000));
    }
    // A Refresh the page let through empties the list; the search here finds nothing, so the
    // fleet is listed again as a search on the devices' network would list it.
    if (rowOf(0) < 0) {
        for (const DEVICE_INFO_PTR& d : records) {
            page->AddDeviceInfo(d.get());
            page->InsertDevice(&d->stuSearchInfo, false);
        }
    }
    ASSERT_TRUE(rowOf(0) >= 0 && rowOf(1) >= 0 && rowOf(2) >= 0 && rowOf(3) >= 0);
    for (int r = 0; r < list->GetItemCount(); ++r)
        list->SetCheck(r, 0);
    for (int d = 1; d < 4; ++d) {
        ASSERT_GE(rowOf(d), 0) << d;
        list->SetCheck(rowOf(d), 1);
    }
    click(); // the new batch, if the page lets it start now

    // Device 0 reports its install: its row says so and has its Upgrade button again.
    EXPECT_TRUE(PumpUntil(
        [&] { return HasResult(rowOf(0)) && Code(rowOf(0)) == UPGRADE_SUCCESS && page->GetBtnState(rowOf(0)) == 1; },
        20000))
        << "row 0 code " << Code(rowOf(0)) << ", button " << page->GetBtnState(rowOf(0));
    ASSERT_TRUE(PumpUntil([&] { return page->GetStartState(); }, 20000)) << "the batch button never came back";
    bool queued = false;
    for (const auto& t : logic->GetTaskList())
        queued = queued || std::string(t->szIP) == fleet->Ip(1);
    if (!queued)
        click(); // the batch button is back: the new batch now
    ASSERT_TRUE(PumpUntil(
        [&] {
            return logic->IsUpgrading() == 0 && Code(rowOf(1)) == UPGRADE_SUCCESS && Code(rowOf(2)) == UPGRADE_SUCCESS
                && Code(rowOf(3)) == UPGRADE_SUCCESS;
        },
        40000))
        << "the new batch did not end well";
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(PumpUntil([&] { return fleet->emu.Device(d)["version"].asString() == kNew; }, 10000))
            << "device " << d << " runs " << fleet->emu.Device(d)["version"].asString();
        EXPECT_EQ(page->GetBtnState(rowOf(d)), 1) << d;
    }
    EXPECT_EQ(fleet->emu.Log()["upgradePeak"].asInt(), 3);
    const std::vector<Json::Value> first = fleet->emu.Calls("upgrade", 0);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front()["result"].asString(), "installed");
    EXPECT_EQ(answers.dialogs, 1) << "one new batch";
    // The batch button refused the new batch in the words Refresh uses.
    EXPECT_TRUE(SaidIn(answers.boxes, "Now upgrading,please wait...")) << ::testing::PrintToString(answers.boxes);
}

INSTANTIATE_TEST_SUITE_P(AfterTheStop, UpgradeStillInstalling,
                         ::testing::Values(StillInstallingCase{"new_batch_at_once", false},
                                           StillInstallingCase{"refresh_then_new_batch", true}),
                         [](const ::testing::TestParamInfo<StillInstallingCase>& info) {
                             return std::string(info.param.name);
                         });

// The program closes while a device installs, with or without the user's stop before: the
// close lets the device go (it installs without us) and ends in its usual time instead of
// waiting for the device's result or the time-out.
void UpgradeInFrame::CloseWhileInstalling(bool userStop)
{
    Json::Value devices(Json::arrayValue);
    devices.append(UpgradeDeviceJson("ok", 120000));
    Open(devices);
    logic->StartUpgrade(0, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return Task(0).nFileSent == 1; }, 20000));
    if (userStop) {
        logic->Stop();
        ASSERT_TRUE(PumpUntil([&] { return Note(0) == L"Can't stop upgrading"; }, 10000));
        PumpFor(200);
        ASSERT_EQ(logic->IsUpgrading(), 1) << "the device still installs";
        ASSERT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_UPGRADE), -1);
    }
    {
        std::lock_guard<std::mutex> hold(RecordedStepsLock());
        RecordedSteps().clear();
    }
    static_cast<QWidget*>(frame->GetUIWnd())->close();
    closed = PumpUntil([] { return StepSeen("sdk-cleanup"); }, 10000);
    EXPECT_TRUE(closed) << "the close waited for the installing device";
    EXPECT_EQ(logic->GetRunningCount(), 0);
    EXPECT_EQ(page->GetBtnState(0), 1);
}

TEST_F(UpgradeInFrame, CloseDoesNotWaitForADeviceThatInstalls)
{
    CloseWhileInstalling(false);
}

TEST_F(UpgradeInFrame, CloseAfterAStopDoesNotWaitForADeviceThatInstalls)
{
    CloseWhileInstalling(true);
}
