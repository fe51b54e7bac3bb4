// The system configuration page inside the running main frame, against an emulated fleet
// found by the frame's own search: a batch of twelve with two other passwords, the home
// page refusing a refresh while it runs, and the program closed in the middle of one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../search/card_namespace.h"
#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "FrameTestKit.h"
#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SysConfigEventImp.h"
#include "emu_fixture.h"
#include "home/SearchDevEventImp.h"
#include "login/UserSearchSettingEventImp.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

namespace {

ShellTestApp* g_app = nullptr;
constexpr int kDevices = 12;

class SysConfigInFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
        // A close's steps are this test's own, also after another test's close in this process.
        {
            std::lock_guard<std::mutex> hold(RecordedStepsLock());
            RecordedSteps().clear();
        }
        // The search settings' user as a loaded settings file gives it.
        CConfigRegistry::Instance().User = L"admin";
        // The devices answer to the search settings' default password, but two accounts
        // were given other ones.
        opts.count = kDevices;
        opts.start = emutest::BaseAddress(1);
        opts.kinds = {"IPC", "SD", "NVR", "DVR"};
        opts.searchPort = emutest::FreeUdpPort();
        opts.password = QString::fromWCharArray(CUserSearchSettingEventImp::kDefaultPassword).toStdString();
        opts.lockSeconds = 60;
        setenv("QXSDK_SEARCH_PORT", std::to_string(opts.searchPort).c_str(), 1);
        std::string err;
        ASSERT_TRUE(emu.Start(opts, &err)) << err;
        for (int i : {3, 8}) {
            Json::Value state, admin;
            admin["user"] = "admin";
            admin["password"] = "other-pass9";
            state["users"].append(admin);
            ASSERT_TRUE(emu.Set(i, state));
        }
    }
    void TearDown() override
    {
        if (frame && !closed)
            QXNet_Cleanup(); // no callback may reach a frame that is gone
        frame.reset();
        logic.reset();
    }
    std::string Ip(int i) { return emu.Device(i)["ip"].asString(); }

    // Starts the frame and waits until its search has put the whole fleet on page 3.
    void OpenWithFleetTicked()
    {
        frame = CMainFrameEventImp::Create();
        window = static_cast<QWidget*>(frame->GetUIWnd());
        window->installEventFilter(&catcher);
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
        frame->GetSearchDevEventImp()->SetSearchRange(SF_SEARCH_NIC, 0, "");
        frame->RefreshSearch();
        page = frame->GetSysConfigEventImp();
        ASSERT_TRUE(page);
        ASSERT_TRUE(PumpUntil([&] { return Items().size() == size_t(kDevices); }, 15000)) << Items().size();
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
        EXPECT_EQ(frame->SwitchPage(3), 1);
        for (void* item : Items())
            page->GetSysTree()->GetTreeCtrl()->SetCheck(item, 1);
    }
    // Starts the clock batch on the whole fleet with logins that take loginDelayMs, lets go of
    // the page, and closes the program once the first login is out, up to the device
    // library's clean-up: the batch is still running then.
    void CloseInTheMiddleOfTheBatch(int loginDelayMs)
    {
        OpenWithFleetTicked();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < kDevices; ++i)
            ASSERT_TRUE(emu.InjectFault(i, "login", "delay", 0, loginDelayMs));
        emu.ClearLog();
        page->SysConfig(SYSCONFIG_PCSYNC, false);
        logic = page->GetConfigUILogic();
        gonePage = page;
        page.reset();
        ASSERT_TRUE(PumpUntil([&] { return !emu.Calls("login").empty(); }, 5000));
        window->close();
        closed = PumpUntil([] { return StepSeen("sdk-cleanup"); }, 10000);
        ASSERT_TRUE(closed);
        ASSERT_TRUE(logic->IsConfiguring()) << "the close came in the middle of the batch";
    }
    std::vector<void*> Items()
    {
        std::vector<void*> out;
        CSFTreeCtrl* t = page ? page->GetSysTree()->GetTreeCtrl() : nullptr;
        for (void* g = t ? t->GetRootItem() : nullptr; g; g = t->GetNextSiblingItem(g))
            for (void* d = t->GetChildItem(g); d; d = t->GetNextSiblingItem(d))
                out.push_back(d);
        return out;
    }
    std::string Label(void* item)
    {
        wchar_t text[64] = {};
        page->GetSysTree()->GetTreeCtrl()->GetTreeItemText(item, text, 63);
        return QString::fromWCharArray(text).toStdString();
    }
    bool Marked(void* item) { return !static_cast<QTreeWidgetItem*>(item)->icon(1).isNull(); }

    devemu::FleetOptions opts;
    devemu::Emulator emu;
    std::shared_ptr<CMainFrameEventImp> frame;
    std::shared_ptr<CSysConfigEventImp> page;
    QWidget* window = nullptr;
    MessageCatcher catcher;
    bool closed = false;
    // Kept past the frame's end to see every job answer.
    std::shared_ptr<CConfigUILogic> logic;
    std::weak_ptr<CSysConfigEventImp> gonePage;
};

TEST_F(SysConfigInFrame, TwelveDevicesTwoWithOtherPasswordsAndTheHomePageWaits)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    OpenWithFleetTicked();
    ASSERT_FALSE(HasFatalFailure());
    // Slow logins keep the batch running long enough to try the home page meanwhile.
    for (int i = 0; i < kDevices; ++i)
        ASSERT_TRUE(emu.InjectFault(i, "login", "delay", 0, 150));
    emu.ClearLog();
    page->SysConfig(SYSCONFIG_PCSYNC, false);
    std::shared_ptr<CConfigUILogic> logic = page->GetConfigUILogic();
    ASSERT_TRUE(page->IsConfiguring());

    std::vector<std::string> refused;
    OnNextModal([&](QWidget* box) {
        for (QLabel* l : box->findChildren<QLabel*>())
            refused.push_back(l->text().toStdString());
        QTest::keyClick(box, Qt::Key_Return);
    });
    frame->RefreshSearch();
    EXPECT_NE(std::find(refused.begin(), refused.end(), "Setting,please wait..."), refused.end());
    PumpFor(50);
    EXPECT_FALSE(frame->GetDeviceListUILogic()->IsSearching());
    EXPECT_EQ(Items().size(), size_t(kDevices)) << "the tree stays as it is";

    int peak = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            peak = std::max(peak, logic->InFlight());
            return !page->IsConfiguring();
        },
        30000));
    EXPECT_LE(peak, CConfigUILogic::kMaxQueued);
    EXPECT_EQ(logic->PeakInFlight(), CConfigUILogic::kMaxQueued);
    EXPECT_EQ(emu.Calls("login").size(), size_t(kDevices));
    EXPECT_EQ(emu.Calls("logout").size(), size_t(kDevices - 2));
    int failed = 0;
    for (void* item : Items()) {
        const bool other = Label(item) == Ip(3) || Label(item) == Ip(8);
        // Every device gets its mark: the clock set, or the refused login.
        EXPECT_TRUE(Marked(item)) << Label(item);
        if (!other) {
            EXPECT_EQ(logic->GetJobResult(item), SYSCONFIG_ERROR_SUCCESS) << Label(item);
            continue;
        }
        ++failed;
        EXPECT_EQ(logic->GetJobResultList(item), std::vector<int>{SYSCONFIG_ERROR_LOGIN_PASSWORD});
    }
    EXPECT_EQ(failed, 2);

    // Afterwards the home page searches again.
    frame->RefreshSearch();
    EXPECT_TRUE(PumpUntil([&] { return frame->GetDeviceListUILogic()->IsSearching(); }, 5000));
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
}

TEST_F(SysConfigInFrame, ClosingWhileABatchOfTwelveRunsEndsTheProgramCleanly)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    CloseInTheMiddleOfTheBatch(400);
    ASSERT_FALSE(HasFatalFailure());
    frame->DestroyMainWnd();
    frame.reset();
    // The close no longer waits for every module's answer, but nothing still queued holds
    // the page once its owner has let the frame go.
    EXPECT_TRUE(PumpUntil([&] { return gonePage.expired(); }, 5000));

    // The jobs still queued meet a closed device library: each fails at once and the
    // batch still ends, without a page to show it on.
    ASSERT_TRUE(PumpUntil([&] { return !logic->IsConfiguring(); }, 30000));
    int loggedIn = 0;
    for (const auto& job : logic->GetJobs()) {
        EXPECT_EQ(job->finished, 1) << job->ip;
        loggedIn += job->loginHandle > 0 ? 1 : 0;
    }
    EXPECT_LT(loggedIn, kDevices);
    EXPECT_LT(emu.Calls("login").size(), size_t(kDevices)) << "no job reached a device after the close";
}

// Logins so slow that the cloud page's stop report waits on the device loop behind them and
// comes after the close was cut at its bound. A report still queued then must not hold the
// frame, and every page with it, past its owner's release: the rest of the batch answers
// after the windows have gone, and a page it reached would work on freed controls.
TEST_F(SysConfigInFrame, AReportLeftAtTheCloseHoldsNoPagePastItsWindows)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    CloseInTheMiddleOfTheBatch(2000);
    ASSERT_FALSE(HasFatalFailure());
    // The device loop has handed on every report posted to it during the close; the GUI
    // loop has not run since.
    auto passed = std::make_shared<std::atomic<bool>>(false);
    LumivoBase::PostTaskToLoop(LumivoBase::ML_SDK, LumivoBase::CreateTask([passed] { *passed = true; }), __FILE__,
                               __LINE__, "mark", "test");
    for (int waited = 0; !*passed && waited < 10000; waited += 5)
        QThread::msleep(5);
    ASSERT_TRUE(*passed);
    frame->DestroyMainWnd();
    std::weak_ptr<CMainFrameEventImp> goneFrame = frame;
    frame.reset();
    EXPECT_TRUE(goneFrame.expired()) << "a queued report holds the frame";
    EXPECT_TRUE(gonePage.expired()) << "a queued report holds the page";

    ASSERT_TRUE(PumpUntil([&] { return !logic->IsConfiguring(); }, 30000));
    for (const auto& job : logic->GetJobs())
        EXPECT_EQ(job->finished, 1) << job->ip;
}

} // namespace
