// The device configuration page opening devices of an emulated fleet, offscreen: the
// refusals, the order of the device-information reads, a refused account with the account
// dialog, and the factory-password warning with and without the password change. Loop 1
// runs in Qt's event loop, loop 3 on its own worker thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../../devsdk/qxplay/feed.h"
#include "../../emulator/emu_fixture.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "../search/search_test_util.h"
#include "AcountDlg.h"
#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "DevConfigHost.h"
#include "DevConfigTestKit.h"
#include "LoginUILogic.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "VideoInfocus.h"
#include "devconfig_fleet.h"
#include "video/SFQTScenes.h"

using devcfgtest::W;
using pwdui::PumpUntil;
using searchtest::TestLoop;
using namespace LumivoBase;

namespace {

using Host = devcfgtest::FleetHost;

// Every device's record carries kPassword except device 1, whose record and emulated account both
// use kFactory.
const char kPassword[] = "admin123";
const char kFactory[] = "wexol";
const char kNewPassword[] = "Fresh2Pass";

class DevConfigLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The emulated fleet must be running and the device library initialised before the page is
        // built.
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        host = std::make_shared<Host>();
        devcfgtest::MakeShownPage(host);
        page = host->page;
        ASSERT_NE(page->GetView(), nullptr);
        // The warning shown for a factory or empty password is ended only by its timer, so every
        // test that reaches it waits for this interval.
        page->SetWarningInterval(300);
        // The factory-password device.
        Json::Value state, user;
        user["user"] = "admin";
        user["password"] = kFactory;
        state["users"].append(user);
        ASSERT_TRUE(fleet.emu.Set(1, state));
        for (int i = 0; i < fleet.emu.Count(); ++i)
            page->AddDevice(Record(i, i == 1 ? kFactory : kPassword), 0, i);
        // These three dialogs are handed to Leave, and each test drives them itself with its own
        // timer script; answers records the other message boxes as "title|text|" strings.
        answers.Leave(W(page->GetCodeVideoCfg()->GetAccountDlg()->GetDialog()));
        answers.Leave(W(page->GetModifyPasswordDlg()->GetDialog()));
        answers.Leave(W(page->GetWarningDialog()));
        // Clears the log so that setup's state write does not appear among the device calls the
        // tests read.
        fleet.emu.ClearLog();
    }
    void TearDown() override
    {
        // The page is released before the host's references and the logic, and QXNet_Cleanup runs
        // last, after everything that used the library is gone.
        page.reset();
        host->page.reset();
        host->logic.reset();
        QXNet_Cleanup();
    }

    DEVICE_INFO_PTR Record(int i, const char* password)
    {
        return devcfgtest::FleetRecord(fleet.emu.Device(i), password);
    }
    QTreeWidget* Tree() { return dynamic_cast<QTreeWidget*>(page->GetDevTree()->GetTreeCtrl()); }
    // Double-clicks the device with this IP in the tree, as the user opens it.
    void Open(const std::string& ip) { ASSERT_TRUE(devcfgtest::DoubleClickDevice(*page, ip)); }
    // Runs script every 10 ms while the test waits for done.
    bool Drive(const std::function<void()>& script, const std::function<bool()>& done, int ms = 20000)
    {
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, script);
        driver.start();
        return PumpUntil(done, ms);
    }
    // The device's log of the device-information reads, in order, as "op type/channel".
    std::vector<std::string> Reads(int device)
    {
        std::vector<std::string> out;
        for (const Json::Value& e : devcfgtest::DeviceLog(fleet.emu, device)) {
            const std::string op = e["op"].asString();
            if (op == "queryState" || op == "queryAbility")
                out.push_back(op + " " + std::to_string(e["args"]["type"].asInt()));
            else if (op == "getDevConfig")
                out.push_back(op + " " + std::to_string(e["args"]["channel"].asInt()));
            else if (op == "login" || op == "logout" || op == "queryUsers" || op == "operateUser")
                out.push_back(op);
        }
        return out;
    }
    // Empty unless the failure label is a QLabel and is shown.
    std::string FailureText()
    {
        const CodeVideoCfgControls& c = page->GetCodeVideoCfg()->Controls();
        auto* label = dynamic_cast<QLabel*>(W(c.m_pStcLoadFailed));
        return label && devcfgtest::Shown(c.m_pStcLoadFailed) ? label->text().toStdString() : std::string();
    }
    // The encode answer is used as the sign that the device-information reads are done.
    bool InformationRead() { return host->logic->IsAnswered(CLoginUILogic::ANS_ENCODE) != 0; }
    // The whole load is over: every item answered and shown, the Encode tab up.
    bool Loaded()
    {
        return InformationRead() && page->IsLoading() == 0 && page->GetPendingRequests() == 0
            && devcfgtest::Shown(page->GetCodeVideoCfg()->Controls().m_pScrollEncode);
    }

    devcfgtest::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 1};
    // 3 to 6: one device of every other encode model.
    emutest::Fleet fleet{7, {"IPC", "IPC", "NVR-ch32", "SD", "DVR-ch16", "NVR", "IPC-nosub"}};
    std::shared_ptr<Host> host;
    std::shared_ptr<CDevConfigEventImp> page;
    pwdui::BoxAnswerer answers;
};

// The cases show the order of the checks: with loading and pending both set, the loading message
// wins, and with no selection and loading set, the loading message still comes before the
// selection message.
TEST_F(DevConfigLoadTest, RefusalsChangeNothing)
{
    const struct {
        int loading, pending;
        bool select;
        const char* box;
    } cases[] = {
        {0, 0, false, "Error|Please select one device.|"},
        {1, 0, true, "Error|another device is loading,please wait.|"},
        {0, 1, true, "Error|another device is getting config,please wait.|"},
        {1, 1, false, "Error|another device is loading,please wait.|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // The tree is cleared and refilled so that one case's selection does not carry into the
        // next.
        page->GetDevTree()->Clear(false);
        for (int i = 0; i < fleet.emu.Count(); ++i)
            page->AddDevice(Record(i, kPassword), 0, i);
        if (c.select) {
            // Items are expanded and the events handled before the recursive search, and the click
            // selects device 0.
            Tree()->expandAll();
            QApplication::processEvents();
            page->GetDevTree()->OnItemClick(
                Tree()->findItems(QString::fromStdString(fleet.Ip(0)), Qt::MatchExactly | Qt::MatchRecursive).front(),
                0);
        }
        page->SetLoading(c.loading);
        // The pending count is raised one request at a time up to the case's value, and lowered
        // the same way afterwards.
        while (page->GetPendingRequests() < c.pending)
            page->AddPendingRequest();
        page->LoadSelectedDevice();
        const std::vector<std::string> seen = answers.Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.box);
        // A refused load must leave the loading flag as the case set it.
        EXPECT_EQ(page->IsLoading(), c.loading);
        while (page->GetPendingRequests() > 0)
            page->RemovePendingRequest();
        page->SetLoading(0);
    }
    // The wait gives any request time to reach a device before the log is checked.
    QTest::qWait(200);
    EXPECT_TRUE(fleet.emu.Calls("login", 0).empty()) << "no refused request reaches a device";
}

TEST_F(DevConfigLoadTest, OpeningReadsTheDeviceInformationInOrder)
{
    Open(fleet.Ip(2));
    EXPECT_EQ(page->IsLoading(), 1);
    EXPECT_TRUE(devcfgtest::Shown(page->GetCodeVideoCfg()->Controls().m_pGifLoading));
    ASSERT_TRUE(PumpUntil([&] { return InformationRead(); }));
    // After the first reads the list repeats getDevConfig for each of the 32 channels, so channel
    // 0 is read twice and 38 entries are expected.
    std::vector<std::string> expected
        = {"login", "queryState 15", "queryState 17", "queryAbility 26", "getDevConfig 0", "queryState 20"};
    for (int ch = 0; ch < 32; ++ch)
        expected.push_back("getDevConfig " + std::to_string(ch));
    EXPECT_EQ(Reads(2), expected);
    EXPECT_EQ(host->logic->GetChannelCount(), 32);
    EXPECT_EQ(host->logic->GetDevType(), fleet.emu.Device(2)["typeText"].asString());
    for (CLoginUILogic::Answer a : {CLoginUILogic::ANS_VERSION, CLoginUILogic::ANS_DSP, CLoginUILogic::ANS_ENABLE,
                                    CLoginUILogic::ANS_TYPE, CLoginUILogic::ANS_STANDARD})
        EXPECT_EQ(host->logic->IsAnswered(a), 1) << a;
    // The encode items follow and end the load on the Encode tab.
    ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
    // The device list's logout before a new search ends the session and reports module 2.
    page->LogoutDevice();
    ASSERT_TRUE(PumpUntil([&] { return !host->stopped.empty(); }));
    EXPECT_EQ(host->stopped[0], 2);
    EXPECT_EQ(fleet.emu.Calls("logout", 2).size(), 1u);
    EXPECT_TRUE(devcfgtest::Shown(page->GetCodeVideoCfg()->Controls().m_pBtnDeviceInfo));
}

TEST_F(DevConfigLoadTest, RefusedAccountAsksForAnotherAndLoadsWithIt)
{
    page->GetDevTree()->Clear(true);
    page->AddDevice(Record(0, "not-the-password"), 0, 0);
    QWidget* accountDialog = W(page->GetCodeVideoCfg()->GetAccountDlg()->GetDialog());
    int loadingInDialog = -1;
    std::string failureInDialog;
    bool typed = false;
    Open(fleet.Ip(0));
    ASSERT_TRUE(Drive(
        [&] {
            // The script types only once; typed is set before the edits are counted, so a dialog
            // without exactly two edits is left alone and Drive times out.
            if (typed || QApplication::activeModalWidget() != accountDialog)
                return;
            typed = true;
            loadingInDialog = page->IsLoading();
            failureInDialog = FailureText();
            const std::vector<QLineEdit*> edits = devcfgtest::EditsOf(accountDialog);
            if (edits.size() != 2)
                return;
            QTest::keyClicks(edits[0], "admin");
            QTest::keyClicks(edits[1], kPassword);
            QTest::keyClick(accountDialog, Qt::Key_Return);
        },
        [&] { return InformationRead(); }));
    // At the moment the dialog was open the failure was already shown and the loading flag
    // cleared.
    EXPECT_EQ(failureInDialog, "Incorrect password.");
    EXPECT_EQ(loadingInDialog, 0) << "the failed load is over before the dialog opens";
    EXPECT_EQ(page->IsLoading(), 1) << "the load the dialog started keeps its flag";
    // The accepted password replaces the stored one, and the device sees two logins: the refused
    // one and the retry.
    EXPECT_STREQ(page->GetDevTree()->GetSelectedDevice()->szPassword, kPassword);
    EXPECT_EQ(fleet.emu.Calls("login", 0).size(), 2u);
}

TEST_F(DevConfigLoadTest, FactoryPasswordIsChangedOnRequest)
{
    QWidget* passwordDialog = W(page->GetModifyPasswordDlg()->GetDialog());
    bool typed = false;
    // Return answers the question about changing the password with OK; the password dialog takes
    // the old password, the new one and its confirmation.
    answers.QueueKey(Qt::Key_Return); // OK at the warning
    Open(fleet.Ip(1));
    ASSERT_TRUE(Drive(
        [&] {
            if (typed || QApplication::activeModalWidget() != passwordDialog)
                return;
            typed = true;
            std::vector<QLineEdit*> edits = devcfgtest::EditsOf(passwordDialog);
            if (edits.size() != 3)
                return;
            QTest::keyClicks(edits[0], kFactory);
            QTest::keyClicks(edits[1], kNewPassword);
            QTest::keyClicks(edits[2], kNewPassword);
            QTest::keyClick(passwordDialog, Qt::Key_Return);
        },
        [&] { return InformationRead(); }));
    EXPECT_TRUE(typed);
    EXPECT_TRUE(pwdui::Saw(answers.Take(), "The initial password is used for the first-time starting device only."));
    EXPECT_TRUE(pwdui::LoginWorks(fleet.Ip(1), kNewPassword));
    EXPECT_FALSE(pwdui::LoginWorks(fleet.Ip(1), kFactory));
    EXPECT_STREQ(page->GetDevTree()->GetSelectedDevice()->szPassword, kNewPassword) << "stored for the next login";
    const std::vector<std::string> reads = Reads(1);
    ASSERT_GE(reads.size(), 4u);
    // The password is changed right after login and before the first information read, queryState
    // 15.
    EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 4),
              (std::vector<std::string>{"login", "queryUsers", "operateUser", "queryState 15"}));
}

TEST_F(DevConfigLoadTest, DecliningTheChangeShowsTheWarningAndGoesOn)
{
    // Cancel at the question, or OK there and Cancel in the password dialog.
    for (Qt::Key answer : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(answer);
        // Each round resets the device state, the loading flag and the log so the second open
        // starts as the first did.
        host->logic->ResetDeviceState();
        page->SetLoading(0);
        fleet.emu.ClearLog();
        answers.QueueKey(answer);
        bool warned = false;
        QWidget* warning = W(page->GetWarningDialog());
        QWidget* passwordDialog = W(page->GetModifyPasswordDlg()->GetDialog());
        Open(fleet.Ip(1));
        ASSERT_TRUE(Drive(
            [&] {
                QWidget* modal = QApplication::activeModalWidget();
                // Escape is pressed on every tick that finds the password dialog modal, which
                // declines the change in the second round.
                if (modal == passwordDialog)
                    QTest::keyClick(passwordDialog, Qt::Key_Escape);
                // The warning has no button: only its timer ends it.
                if (modal == warning)
                    warned = true;
            },
            [&] { return InformationRead(); }));
        ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
        EXPECT_TRUE(warned);
        // Neither round writes an account, and the factory password still logs in.
        EXPECT_TRUE(fleet.emu.Calls("operateUser", 1).empty());
        EXPECT_TRUE(pwdui::LoginWorks(fleet.Ip(1), kFactory)) << "the password stays";
        page->LogoutDevice();
        // The next round waits for the logout to finish so that its open is not refused.
        ASSERT_TRUE(PumpUntil([&] { return host->stopped.size() >= 1; }));
        host->stopped.clear();
    }
}

TEST_F(DevConfigLoadTest, AnEmptyPasswordIsWarnedAboutLikeTheFactoryOne)
{
    // Device 0's only account gets an empty password, and its record matches it, so the login
    // succeeds and the warning must follow.
    Json::Value state, user;
    user["user"] = "admin";
    user["password"] = "";
    state["users"].append(user);
    ASSERT_TRUE(fleet.emu.Set(0, state));
    page->GetDevTree()->Clear(true);
    page->AddDevice(Record(0, ""), 0, 0);
    answers.QueueKey(Qt::Key_Escape);
    bool warned = false;
    QWidget* warning = W(page->GetWarningDialog());
    Open(fleet.Ip(0));
    ASSERT_TRUE(Drive(
        [&] {
            if (QApplication::activeModalWidget() == warning)
                warned = true;
        },
        [&] { return InformationRead(); }));
    EXPECT_TRUE(warned);
    EXPECT_TRUE(pwdui::Saw(answers.Take(), "The initial password is used for the first-time starting device only."));
}

TEST_F(DevConfigLoadTest, AFailedVersionReadShowsTheFailureWhileTheOtherAnswersStillArrive)
{
    // Fails device 2's queryState of type 17; the test then expects only the version answer to be
    // missing.
    ASSERT_TRUE(fleet.emu.InjectFault(2, "queryState", "error", 17, 0, 1));
    Open(fleet.Ip(2));
    ASSERT_TRUE(PumpUntil([&] { return InformationRead(); }));
    EXPECT_EQ(FailureText(), "* Failed to get the device Information, Please check The NetWork or Device.");
    // The failure ends the load flag, yet the other answers, the encode answer among them, and the
    // 32-channel count still arrive.
    EXPECT_EQ(page->IsLoading(), 0);
    EXPECT_EQ(host->logic->IsAnswered(CLoginUILogic::ANS_VERSION), 0);
    for (CLoginUILogic::Answer a : {CLoginUILogic::ANS_DSP, CLoginUILogic::ANS_ENABLE, CLoginUILogic::ANS_TYPE,
                                    CLoginUILogic::ANS_STANDARD, CLoginUILogic::ANS_ENCODE})
        EXPECT_EQ(host->logic->IsAnswered(a), 1) << a;
    EXPECT_EQ(host->logic->GetChannelCount(), 32);
}

} // namespace

namespace {

std::string ComboText(CSFComboBox* c, int i)
{
    // A negative result from GetLBText gives an empty string; otherwise the item's wide text is
    // returned converted.
    wchar_t buf[260] = {0};
    return c->GetLBText(i, buf) < 0 ? std::string() : QString::fromWCharArray(buf).toStdString();
}

} // namespace

// Each case names the device, its channel count and whether it has audio and a sub stream: device
// 5 has no audio, device 6 no sub stream.
TEST_F(DevConfigLoadTest, EveryEncodeModelLoadsItsEncodeTab)
{
    const CodeVideoCfgControls& c = page->GetCodeVideoCfg()->Controls();
    const struct {
        int device;
        int channels;
        bool audio, sub;
    } cases[]
        = {{0, 1, true, true}, {3, 1, true, true}, {4, 16, true, true}, {5, 16, false, true}, {6, 1, true, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(fleet.emu.Device(k.device)["kind"].asString());
        fleet.emu.ClearLog();
        Open(fleet.Ip(k.device));
        ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
        EXPECT_EQ(page->GetPendingRequests(), 0);
        EXPECT_TRUE(devcfgtest::Shown(c.m_pTabEncode));
        // The channel combo lists every channel and is enabled once all is shown.
        ASSERT_EQ(c.m_pCmbChannel->GetCount(), k.channels);
        // Channel items are numbered from 1, so the last of 16 items reads "16".
        EXPECT_EQ(ComboText(c.m_pCmbChannel, k.channels - 1), std::to_string(k.channels));
        EXPECT_TRUE(W(c.m_pCmbChannel)->isEnabled());
        EXPECT_GT(c.m_pCmbMainCompression->GetCount(), 0);
        EXPECT_GT(c.m_pCmbMainResolution->GetCount(), 0);
        EXPECT_GT(c.m_pCmbMainBitRate->GetCount(), 1);
        EXPECT_GT(c.m_pSldMainFrameRate->GetPos(), 0);
        EXPECT_EQ(c.m_pCmbSubResolution->GetCount() > 0 && c.m_pSldSubFrameRate->GetPos() > 0, k.sub);
        EXPECT_EQ(c.m_pCmbMainAudioFrequency->GetCount() > 0, k.audio);
        EXPECT_EQ(W(c.m_pCmbMainAudioFrequency)->isEnabled(), k.audio);

        // The chain's queries with their arguments, each item once.
        std::map<std::string, Json::Value> asked;
        for (const Json::Value& e : fleet.emu.Calls("encodeQuery", k.device)) {
            const std::string item = e["args"]["item"].asString();
            EXPECT_EQ(asked.count(item), 0u) << item;
            asked[item] = e;
            EXPECT_EQ(e["args"]["channel"].asInt(), 0) << item;
        }
        EXPECT_EQ(asked.size(), 18u);
        const std::string mainCompression = ComboText(c.m_pCmbMainCompression, c.m_pCmbMainCompression->GetCurSel());
        // Each query carries a value from the one before: the Resolution query takes the chosen
        // main compression's text, and the Frame query takes the key that Resolution's answer
        // selected; the sub stream follows the same pattern.
        EXPECT_EQ(asked["Resolution"]["args"]["text3"].asString(), mainCompression);
        EXPECT_EQ(asked["Frame"]["args"]["value5"].asInt(),
                  asked["Resolution"]["answer"]["Resolution"]["Select"]["key"].asInt());
        if (k.sub) {
            EXPECT_EQ(asked["Sub1Resolution"]["args"]["text7"].asString(),
                      ComboText(c.m_pCmbSubCompression, c.m_pCmbSubCompression->GetCurSel()));
            EXPECT_EQ(asked["Sub1Frame"]["args"]["value8"].asInt(),
                      asked["Sub1Resolution"]["answer"]["Sub1Resolution"]["Select"]["key"].asInt());
        }
        if (k.audio) {
            // AudioEncode's query carries the key that the Sub1AudioEncode answer selected.
            EXPECT_EQ(asked["AudioEncode"]["args"]["value8"].asInt(),
                      asked["Sub1AudioEncode"]["answer"]["Sub1AudioEncode"]["Select"]["key"].asInt());
        }
        EXPECT_EQ(fleet.emu.Calls("queryStateEx", k.device).size(), 1u);
    }
}

TEST_F(DevConfigLoadTest, QueriesOutsideALoadLeaveTheCountAtZero)
{
    // Before any login, and for a name no answer exists for.
    host->logic->QueryConfig(0, 0, "", 0, 0, 0, "", 0, "Sub1Ability", true);
    host->logic->QueryConfig(0, 0, "", 0, 0, 0, "", 0, "Sub1Abilities", true);
    EXPECT_EQ(page->GetPendingRequests(), 1);
    ASSERT_TRUE(PumpUntil([&] { return page->GetPendingRequests() == 0; }));
    EXPECT_TRUE(fleet.emu.Calls("encodeQuery").empty());
    Open(fleet.Ip(0));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
    // After a load, this name leaves no request pending.
    host->logic->QueryConfig(0, 0, "", 0, 0, 0, "", 0, "bitrate", true);
    EXPECT_EQ(page->GetPendingRequests(), 0);
}

// The "VideoInOptions" writes device d got.
size_t FocusWrites(emutest::Fleet& fleet, int d)
{
    size_t n = 0;
    for (const Json::Value& c : fleet.emu.Calls("setConfig", d))
        n += c["args"]["name"].asString() == "VideoInOptions" ? 1 : 0;
    return n;
}

// Whether the device library still holds the play.
bool Playing(int handle)
{
    return QXNet_SetRealDataCallBack(handle, nullptr, nullptr, 31) != FALSE;
}

// Distinct colours of a widget's picture (a coarse sample): the device's picture gives
// dozens, the empty window's picture a few.
size_t Colours(QWidget* w)
{
    const QImage image = w->grab().toImage();
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

TEST_F(DevConfigLoadTest, LiveVideoStopsTheKnownPlayBeforeEachStartAndOnTheEncodeTab)
{
    Open(fleet.Ip(0));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
    std::shared_ptr<CCodeVideoCfgEventImp> video = page->GetCodeVideoCfg();
    const CodeVideoCfgControls& c = video->Controls();
    ASSERT_LT(Colours(W(c.m_pVideoWnd)), 20u) << "no picture yet";
    fleet.emu.ClearLog();

    // The IMAGE tab's read of the image records starts the play of its channel.
    QTest::mouseClick(W(c.m_pTabImage), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(video->CurrentTab, 1);
    // The wait also requires no pending requests, so the image read has finished and is not still
    // running.
    ASSERT_TRUE(PumpUntil([&] { return video->GetPlayHandle() > 0 && page->GetPendingRequests() == 0; }));
    const int first = video->GetPlayHandle();
    EXPECT_EQ(host->logic->IsPlayStarted(), 1);
    ASSERT_EQ(fleet.emu.Calls("startPlay", 0).size(), 1u);
    EXPECT_EQ(fleet.emu.Calls("startPlay", 0)[0]["args"]["channel"].asInt(), 0);
    EXPECT_TRUE(devcfgtest::Shown(c.m_pBtnFullScreen));
    // The start asks for the focus data: the device's switch written once.
    ASSERT_TRUE(PumpUntil([&] { return FocusWrites(fleet, 0) == 1; }));
    EXPECT_TRUE(W(c.m_pBtnEasyFocus)->isEnabled());
    // The device's picture is drawn into the video window.
    EXPECT_TRUE(PumpUntil([&] { return Colours(W(c.m_pVideoWnd)) > 40; }));
    // Full screen and back leave the video window with the focus (its own painting off):
    // the pictures go on.
    video->OnBtnFullScreen();
    video->OnBtnFullScreen();
    EXPECT_FALSE(video->IsFullScreen());
    const uint64_t shown = qxplay::PicturesShown();
    EXPECT_TRUE(PumpUntil([&] { return qxplay::PicturesShown() >= shown + 5; }));

    // The next read (the tab chosen again) stops the known play before it starts anew.
    QTest::mouseClick(W(c.m_pTabEncode), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(PumpUntil([&] { return !Playing(first); })) << "the Encode tab stops the play";
    QTest::mouseClick(W(c.m_pTabImage), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(PumpUntil([&] { return video->GetPlayHandle() > 0 && video->GetPlayHandle() != first; }));
    const int second = video->GetPlayHandle();
    EXPECT_TRUE(Playing(second));
    // A direct start stops the second play and starts a third, so there are three startPlay calls
    // in all; the focus switch is not written again because it is already on.
    video->StartLiveVideo(true);
    ASSERT_TRUE(PumpUntil([&] { return video->GetPlayHandle() != second; }));
    EXPECT_FALSE(Playing(second)) << "the known play stopped before the start";
    EXPECT_TRUE(Playing(video->GetPlayHandle()));
    EXPECT_EQ(fleet.emu.Calls("startPlay", 0).size(), 3u);
    QTest::qWait(300);
    EXPECT_EQ(FocusWrites(fleet, 0), 1u) << "the switch is already on";
}

TEST_F(DevConfigLoadTest, EasyFocusDrawsTheDevicesFocusValues)
{
    Open(fleet.Ip(0));
    ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
    std::shared_ptr<CCodeVideoCfgEventImp> video = page->GetCodeVideoCfg();
    QTest::mouseClick(W(video->Controls().m_pTabImage), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(PumpUntil([&] { return video->GetPlayHandle() > 0 && FocusWrites(fleet, 0) == 1; }));
    auto* curve = dynamic_cast<CSFQTVideoInFocus*>(video->GetFocusDlg()->GetCurve());
    ASSERT_NE(curve, nullptr);

    // step 0 waits for the dialog, presses Return to start sampling and scripts the emulator to
    // send the peaks 4000, 3000 and 3500; step 1 waits until the curve holds at least three points
    // with maximum 4000, then presses Escape; step 2 means both were done.
    int step = 0;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (step == 0) {
            EXPECT_EQ(curve->Count(), 0) << "nothing recorded before Sample";
            QTest::keyClick(modal, Qt::Key_Return);
            Json::Value script;
            script["cmd"] = "focusPeaks";
            script["device"] = 0;
            script["channel"] = 0;
            for (int v : {4000, 3000, 3500})
                script["values"].append(v);
            EXPECT_TRUE(fleet.emu.Control(script)["ok"].asBool());
            step = 1;
        } else if (step == 1 && curve->MaxValue() == 4000 && curve->Count() >= 3) {
            QTest::keyClick(modal, Qt::Key_Escape);
            step = 2;
        }
    });
    driver.start();
    QWidget* easyFocus = W(video->Controls().m_pBtnEasyFocus);
    // The click is 8 pixels from the button's top, centred horizontally, and returns only after
    // the dialog closes.
    QTest::mouseClick(easyFocus, Qt::LeftButton, Qt::NoModifier, QPoint(easyFocus->width() / 2, 8));
    driver.stop();
    EXPECT_EQ(step, 2) << "the device's values reached the curve";
    // Opening Easy Focus does not write the focus switch again, and closing the dialog leaves it
    // in mode 0.
    EXPECT_EQ(FocusWrites(fleet, 0), 1u) << "written once, though Easy Focus asked again";
    EXPECT_EQ(video->GetFocusDlg()->GetMode(), 0);
}
