// The two tool bars of the main window, driven by clicks: the page toggles, the device
// counter, the search controls, the language switch, the window buttons and the close
// checks, and bars that outlive their frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <tinyxml2.h>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "FrameTestKit.h"
#include "LoginUILogic.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "emu_fixture.h"
#include "file_limit.h"
#include "pages/HomePage.h"
#include "pages/ShellBars.h"
#include "UpgradeEventImp.h"
#include "UpgradeUILogic.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

namespace {

// Created once for the whole process in SetUpTestSuite and never deleted here, so every test of
// the suite shares one application.
ShellTestApp* g_app = nullptr;

using Left = CToolBarLeftEventImp;
using Top = CToolBarEventImp;

QWidget* W(CSFView* view)
{
    // Views are reached as widgets through dynamic_cast, which gives null for a view that is not a
    // QWidget.
    return dynamic_cast<QWidget*>(view);
}

// Answers every modal box that comes up (Enter or Esc) and every popup (closed),
// remembering what it saw; stops with the test.
class ModalAnswerer : public QObject {
public:
    // The timer runs on this thread, so the answerer only acts while the test pumps events,
    // through PumpUntil, PumpFor or the nested loop of a modal box.
    ModalAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(10);
    }
    std::vector<Qt::Key> answers; // used in order; Enter once they run out
    std::vector<QString> titles; // the texts of each box, joined
    std::vector<QPoint> popups;

private:
    void Poll()
    {
        // A popup is recorded and closed before modals are looked at, so an open menu cannot hold
        // up the answer to a box.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popups.push_back(popup->pos());
            popup->close();
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        QString texts;
        for (QLabel* label : modal->findChildren<QLabel*>())
            texts += label->text() + "|";
        titles.push_back(texts);
        // The title is pushed first, so box k gets answers[k-1]. With answers {Escape}, the first
        // box gets Escape and every later one Enter.
        const Qt::Key key = titles.size() <= answers.size() ? answers[titles.size() - 1] : Qt::Key_Return;
        QTest::keyClick(modal, key);
    }
    QTimer m_timer;
};

class ToolBarsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application is made once, but PrepareShell runs for every suite that starts.
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
    }
    // Cleanup runs only for a live frame whose staged close has not already passed "sdk-cleanup".
    // Tests call TearDown themselves between cases, and gtest calls it again at the end; by then
    // frame is null, so the SDK is not cleaned up twice. The launcher is cleared because test
    // lambdas capture locals that are gone after the test.
    void TearDown() override
    {
        if (frame && !closed)
            QXNet_Cleanup();
        frame.reset();
        CToolBarEventImp::SetLauncher(nullptr);
    }

    void MakeFrame()
    {
        frame = CMainFrameEventImp::Create();
        window = static_cast<QWidget*>(frame->GetUIWnd());
        // Every event of the window passes through the catcher first.
        window->installEventFilter(&catcher);
        left = frame->GetToolBarLeftEventImp();
        top = frame->GetToolBarEventImp();
    }

    // Waits for the staged close a bar started.
    void WaitClosed()
    {
        // All three must hold within 10 s: the window is hidden, the frame reports closing, and
        // the "sdk-cleanup" step was recorded. Storing the result in closed is what keeps TearDown
        // from cleaning up again.
        closed = PumpUntil([&] { return !window->isVisible() && frame->IsClosing() && StepSeen("sdk-cleanup"); },
                           10000);
        ASSERT_TRUE(closed);
    }

    // Gives null for an id the left bar does not have, just as GetButton does.
    QWidget* Toggle(unsigned id) const { return dynamic_cast<QWidget*>(left->GetButton(id)); }
    QWidget* TopChild(int x, int y) const { return W(top->GetView())->childAt(x, y); }
    // The n-th control of kind T on the top bar, in creation order.
    template <class T> QWidget* Nth(size_t n) const
    {
        std::vector<QWidget*> found;
        // Only direct children of the top bar view are counted. An index past the end gives null,
        // which Click then rejects.
        for (QWidget* w : W(top->GetView())->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (dynamic_cast<T*>(w))
                found.push_back(w);
        return n < found.size() ? found[n] : nullptr;
    }
    QWidget* Counter() const { return Nth<CSFStatic>(0); }
    QString CounterText() const
    {
        // The buffer is zeroed and its full 32 characters are offered, so a short text stays
        // terminated.
        wchar_t text[32] = {};
        dynamic_cast<CSFStatic*>(Counter())->GetStaticText(text, 32);
        return QString::fromWCharArray(text);
    }
    // Buttons in creation order: refresh, search settings, login, German, English, About, Min, Close.
    QWidget* Refresh() const { return Nth<CSFButton>(0); }
    QWidget* SearchSetting() const { return Nth<CSFButton>(1); }
    QWidget* German() const { return Nth<CSFButton>(3); }
    QWidget* English() const { return Nth<CSFButton>(4); }
    QWidget* About() const { return Nth<CSFButton>(5); }
    QWidget* Min() const { return Nth<CSFButton>(6); }
    QWidget* Close() const { return Nth<CSFButton>(7); }
    QWidget* Animation() const { return Nth<CSFPictureEx>(0); }
    QWidget* PackageCenter() const { return Nth<CSFPictureCtrl>(0); }
    // The settings file the language buttons save, with the settings registered; empty unless
    // the suite lives in a folder of its own, so that the saved language stays there.
    static QString SuiteSettingsFile()
    {
        const QString appDir = QCoreApplication::applicationDirPath();
        if (!appDir.endsWith("/toolbar_suite"))
            return QString();
        QDir(appDir).mkpath("Config");
        CConfigRegistry::Instance().RegisterItems();
        return appDir + "/Config/config.xml";
    }
    void Click(QWidget* w) const
    {
        // An ASSERT inside a helper leaves only Click; the test goes on after a null control.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
    }

    std::shared_ptr<CMainFrameEventImp> frame;
    std::shared_ptr<Left> left;
    std::shared_ptr<Top> top;
    QWidget* window = nullptr;
    MessageCatcher catcher;
    // Set by WaitClosed and reset before each MakeFrame in looping tests; TearDown reads it.
    bool closed = false;
};

TEST_F(ToolBarsTest, LeftBarShowsFiveTogglesBelowTheLogo)
{
    MakeFrame();
    struct Case {
        unsigned id;
        QRect rect;
        bool visible;
        bool enabled;
        bool checked;
        const char* tooltip;
    };
    // The visible toggles stand 68 px apart from y 114: 114, 182, 250, 318 and 386, five of them.
    // Each hidden one shares a slot with a visible one; ID_HOME is hidden, disabled and yet
    // checked.
    const Case cases[] = {
        {Left::ID_HOME, QRect(0, 114, 68, 68), false, false, true, ""},
        {Left::ID_MODIFY_IPS, QRect(0, 114, 68, 68), true, true, true, "Modify IPs"},
        {Left::ID_DEV_CONFIG, QRect(0, 182, 68, 68), true, true, false, "Device Config"},
        {Left::ID_SYS_CONFIG, QRect(0, 250, 68, 68), true, true, false, "System Config"},
        {Left::ID_PWD_RESET, QRect(0, 318, 68, 68), false, true, false, "Password Reset"},
        {Left::ID_UPGRADE, QRect(0, 318, 68, 68), true, true, false, "Upgrade"},
        {Left::ID_CLOUD_UPGRADE, QRect(0, 386, 68, 68), false, true, false, "CloudUpgrade"},
        {Left::ID_TEMPLATE, QRect(0, 386, 68, 68), true, true, false, "Templet Config"},
        {Left::ID_OTHER_TOOLS, QRect(0, 454, 68, 68), false, true, false, "Other Tools"},
    };
    for (const Case& c : cases) {
        QWidget* w = Toggle(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->geometry(), c.rect) << c.id;
        EXPECT_EQ(w->isVisible(), c.visible) << c.id;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.id;
        EXPECT_EQ(left->GetButton(c.id)->GetCheck(), c.checked ? 1 : 0) << c.id;
        EXPECT_EQ(w->toolTip(), QString(c.tooltip)) << c.id;
    }
    // Unknown ids, and ids of the top bar, give null on the left bar.
    EXPECT_EQ(left->GetButton(1007), nullptr);
    EXPECT_EQ(left->GetButton(Top::ID_REFRESH), nullptr);
    // The point (34, 30) lies in the middle of the 68 px slot above the toggles, where the logo
    // sits.
    QWidget* logo = W(left->GetView())->childAt(34, 30);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->geometry(), QRect(0, 2, 68, 68));
}

// Each toggle shows its page, is the only one on, and the counter shows the devices of
// the last search again.
TEST_F(ToolBarsTest, TogglesSwitchPagesAndRestoreTheCounter)
{
    emutest::Fleet fleet(3, {"IPC", "NVR", "IPC"});
    ASSERT_TRUE(fleet.started);
    MakeFrame();
    std::shared_ptr<CDeviceListUILogic> list = frame->GetDeviceListUILogic();
    // The start-up search must end first, so that the range set next applies to the search started
    // by Refresh.
    ASSERT_TRUE(PumpUntil([&] { return !list->IsSearching(); }, 10000));
    frame->GetSearchDevEventImp()->SetSearchRange(SF_SEARCH_IPRANGE, 3, fleet.Ip(0));
    Click(Refresh());
    // Checked at once after the click, before any events are pumped, while the search is still
    // running.
    EXPECT_TRUE(top->IsShowingSearch()) << "the animation stands in for refresh while searching";
    ASSERT_TRUE(PumpUntil([&] { return list->GetDeviceCount() == 3 && !list->IsSearching(); }, 10000));
    EXPECT_EQ(CounterText(), QString("3"));
    EXPECT_FALSE(top->IsShowingSearch());

    struct Case {
        unsigned id;
        int page;
        bool byUser; // hidden toggles cannot be clicked; their sink is called as the toggle would
    };
    // ID_HOME and ID_MODIFY_IPS both lead to page 0. ID_MODIFY_IPS is clicked after the others,
    // since at start it is already on and a click then would not change the page.
    const Case cases[] = {
        {Left::ID_DEV_CONFIG, 2, true},   {Left::ID_SYS_CONFIG, 3, true},    {Left::ID_UPGRADE, 5, true},
        {Left::ID_TEMPLATE, 6, true},     {Left::ID_MODIFY_IPS, 0, true},    {Left::ID_PWD_RESET, 4, false},
        {Left::ID_OTHER_TOOLS, 7, false}, {Left::ID_CLOUD_UPGRADE, 8, false}, {Left::ID_HOME, 0, false},
    };
    for (const Case& c : cases) {
        // The counter is set to 99 and the search controls are turned off before each switch, so
        // the checks below prove that the switch brought back the count of 3 and the controls.
        top->SetDeviceCount(99);
        top->EnableSearchControls(false); // as a page that hides the search controls
        if (c.byUser) {
            Click(Toggle(c.id));
        } else {
            // The check is set first, as a real click would do before its handler runs, and then
            // the handler is called directly.
            left->GetButton(c.id)->SetCheck(1);
            left->RADIO_OnClicked(1, static_cast<int>(c.id), POINT{0, 0});
        }
        EXPECT_EQ(frame->GetCurrentPage(), c.page) << c.id;
        for (const Left::Toggle& t : Left::kToggles)
            EXPECT_EQ(left->GetButton(t.id)->GetCheck(), t.id == c.id ? 1 : 0) << c.id << " toggle " << t.id;
        EXPECT_EQ(CounterText(), QString("3")) << c.id;
        EXPECT_TRUE(Counter()->isVisible()) << c.id;
        EXPECT_TRUE(Refresh()->isVisible() && Refresh()->isEnabled()) << c.id;
        EXPECT_FALSE(PackageCenter()->isVisible()) << c.id;
    }
}

TEST_F(ToolBarsTest, ClickOnTheShownPagesToggleKeepsItOnAndDoesNothingElse)
{
    // A second click on the shown page's toggle leaves the 42 and the package-center picture in
    // place, so no page switch ran.
    MakeFrame();
    Click(Toggle(Left::ID_DEV_CONFIG));
    ASSERT_EQ(frame->GetCurrentPage(), 2);
    top->SetDeviceCount(42);
    top->EnableSearchControls(false);
    Click(Toggle(Left::ID_DEV_CONFIG));
    EXPECT_EQ(left->GetButton(Left::ID_DEV_CONFIG)->GetCheck(), 1);
    EXPECT_EQ(frame->GetCurrentPage(), 2);
    EXPECT_EQ(CounterText(), QString("42"));
    EXPECT_TRUE(PackageCenter()->isVisible());
}

TEST_F(ToolBarsTest, CounterShowsTheCountInDecimal)
{
    MakeFrame();
    EXPECT_EQ(CounterText(), QString("0"));
    // The count is printed as it is, with no clamping: -1 shows as "-1".
    const std::pair<int, const char*> cases[] = {{7, "7"}, {1234, "1234"}, {0, "0"}, {-1, "-1"}};
    for (const auto& c : cases) {
        top->SetDeviceCount(c.first);
        EXPECT_EQ(CounterText(), QString(c.second));
    }
}

// The animation stands in for the refresh button while a search runs, but only while
// refresh is enabled; without the search controls the package-center picture shows.
TEST_F(ToolBarsTest, SearchAnimationFollowsTheSearchOnlyWhileRefreshIsEnabled)
{
    MakeFrame();
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 10000));
    struct Case {
        bool controls;
        bool searching;
        bool refreshShown;
        bool animationShown;
        bool counterShown;
    };
    // With the search controls on, the counter always shows and the animation swaps with refresh.
    // With them off, only the package-center picture shows, whatever the search does.
    const Case cases[] = {
        {true, true, false, true, true},  {true, false, true, false, true},
        {false, true, false, false, false}, // refresh hidden and disabled: the search changes nothing
        {false, false, false, false, false},
    };
    for (const Case& c : cases) {
        top->EnableSearchControls(c.controls);
        top->ShowSearching(c.searching);
        // The index of the case, found from its address, names a failing row.
        const int n = static_cast<int>(&c - cases);
        EXPECT_EQ(Refresh()->isVisible(), c.refreshShown) << n;
        EXPECT_EQ(Animation()->isVisible(), c.animationShown) << n;
        EXPECT_EQ(Counter()->isVisible(), c.counterShown) << n;
        EXPECT_EQ(PackageCenter()->isVisible(), !c.controls) << n;
        EXPECT_EQ(Refresh()->isEnabled(), c.controls) << n;
    }
}

TEST_F(ToolBarsTest, WindowButtonsSitInTheTopRightCornerAndWork)
{
    MakeFrame();
    // The window buttons are 24 px squares at y 6, 30 px apart, ending 12 px from the right edge:
    // close at cx-36, min at cx-66, about at cx-96.
    const int cx = W(top->GetView())->width();
    QWidget* close = Close();
    QWidget* min = Min();
    QWidget* about = About();
    ASSERT_TRUE(close && min && about);
    EXPECT_EQ(close->geometry(), QRect(cx - 36, 6, 24, 24));
    EXPECT_EQ(min->geometry(), QRect(cx - 66, 6, 24, 24));
    EXPECT_EQ(about->geometry(), QRect(cx - 96, 6, 24, 24));
    EXPECT_EQ(about->toolTip(), QString("About"));
    // The probe at (cx-5, 60) lies below the buttons, so it hits the 97 px corner panel that
    // covers the whole 80 px height.
    QWidget* corner = TopChild(cx - 5, 60);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->geometry(), QRect(cx - 97, 0, 97, 80)) << "the corner panel";

    ModalAnswerer answerer;
    Click(about);
    ASSERT_TRUE(PumpUntil([&] { return !answerer.popups.empty(); }, 3000));
    // The menu opens below the button (moved left as far as the screen needs).
    EXPECT_EQ(answerer.popups[0].y(), about->mapToGlobal(QPoint(0, about->height() - 1)).y());
    EXPECT_LE(answerer.popups[0].x(), about->mapToGlobal(QPoint(0, 0)).x());

    Click(min);
    // The minimize takes effect within the click itself, with no events pumped.
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
}

TEST_F(ToolBarsTest, SearchSettingsButtonRunsTheSearchSettingsDialog)
{
    MakeFrame();
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 10000));
    // Escape only puts the stored values back; the close box ends the dialog.
    QString title;
    bool openAfterEscape = false;
    // The dialog is modal, so Click does not return until it closes; this single shot runs inside
    // the dialog's own loop. It presses Escape, pumps events, records whether the dialog is still
    // open, and then presses the button whose tool tip is "Close".
    QTimer::singleShot(20, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        for (QLabel* label : modal->findChildren<QLabel*>())
            title += label->text() + "|";
        QTest::keyClick(modal, Qt::Key_Escape);
        QApplication::processEvents();
        openAfterEscape = modal->isVisible();
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->toolTip() == "Close")
                b->click();
    });
    Click(SearchSetting());
    EXPECT_TRUE(title.contains("Start IP|")) << title.toStdString();
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Close asks first while firmware is being sent and refuses while a device is loading.
TEST_F(ToolBarsTest, CloseChecksSendingAndLoadingBeforeTheStagedClose)
{
    struct Case {
        bool sending;
        bool loading;
        std::vector<Qt::Key> answers;
        size_t boxes;
        bool closes;
    };
    // Escape on the sending box cancels the close, Enter lets it go on. With both sending and
    // loading, Enter on the first box brings the loading box, which refuses. Loading alone gives
    // that box only.
    const Case cases[] = {
        {false, false, {}, 0, true},
        {true, false, {Qt::Key_Escape}, 1, false},
        {true, false, {Qt::Key_Return}, 1, true},
        {true, true, {Qt::Key_Return, Qt::Key_Return}, 2, false},
        {false, true, {Qt::Key_Return}, 1, false},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(&c - cases);
        { std::lock_guard<std::mutex> hold(RecordedStepsLock()); RecordedSteps().clear(); }
        closed = false;
        MakeFrame();
        if (c.sending) {
            auto logic = frame->GetUpgradeEventImp()->GetUpgradeUILogic();
            logic->AddUpgradeTask(0, "10.1.2.3", "admin", "", "", 0, "", 0);
            // The phase of the newly added task is set straight to PHASE_SENDING, so the close
            // check sees a firmware transfer under way.
            logic->GetTaskList().back()->nPhase = CUpgradeTaskInfo::PHASE_SENDING;
        }
        frame->GetDevConfigEventImp()->SetLoading(c.loading);
        ModalAnswerer answerer;
        answerer.answers = c.answers;
        Click(Close());
        // 50 ms lets the answerer's 10 ms timer run a few times, so any box that came up has been
        // answered.
        PumpFor(50);
        EXPECT_EQ(answerer.titles.size(), c.boxes) << n;
        if (c.boxes > 0) {
            EXPECT_TRUE(answerer.titles[0].contains(c.sending ? "Program is sending file" : "Program is operating")) << n;
        }
        if (c.boxes > 1) {
            EXPECT_TRUE(answerer.titles[1].contains("Program is operating")) << n;
        }
        EXPECT_EQ(frame->IsClosing(), c.closes) << n;
        EXPECT_EQ(window->isVisible(), !c.closes) << n;
        if (c.closes)
            WaitClosed();
        // The frame is released before the next MakeFrame; gtest's own TearDown later finds it
        // null.
        TearDown();
    }
}

// A language switch saves the new language and closes this instance; the next starts at the
// program's end, once (not beside the closing one); the language already in use does nothing.
TEST_F(ToolBarsTest, LanguageButtonsSaveTheLanguageCloseAndStartTheNextInstance)
{
    const QString file = SuiteSettingsFile();
    ASSERT_FALSE(file.isEmpty()) << "the suite must not write the program's own settings";
    CConfigRegistry& settings = CConfigRegistry::Instance();

    struct Case {
        int before;
        unsigned button;
        bool switches;
        int after;
    };
    // A switch happens only when the button differs from the language in use (0 and 1 in these
    // cases); the other two rows click the language already set.
    const Case cases[] = {
        {0, Top::ID_GERMAN, true, 1},
        {1, Top::ID_ENGLISH, true, 0},
        {1, Top::ID_GERMAN, false, 1},
        {0, Top::ID_ENGLISH, false, 0},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(&c - cases);
        // Each case starts from a bare <Setting/> file, so a Language element is there only if
        // this click saved it.
        QFile::remove(file);
        QFile seed(file);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write("<?xml version=\"1.0\"?>\n<Setting/>\n");
        seed.close();
        settings.Language = c.before;
        std::vector<QString> started;
        // The launcher records the program it is asked to start instead of starting a process, and
        // true reports success.
        CToolBarEventImp::SetLauncher([&](const QString& program) {
            started.push_back(program);
            return true;
        });
        { std::lock_guard<std::mutex> hold(RecordedStepsLock()); RecordedSteps().clear(); }
        closed = false;
        MakeFrame();

        Click(c.button == Top::ID_GERMAN ? German() : English());
        PumpFor(50);
        EXPECT_EQ(settings.Language, c.after) << n;
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.LoadFile(file.toLocal8Bit().constData()), tinyxml2::XML_SUCCESS);
        const tinyxml2::XMLElement* key = doc.RootElement()->FirstChildElement("UIConfig");
        key = key ? key->FirstChildElement("Language") : nullptr;
        if (c.switches) {
            ASSERT_NE(key, nullptr) << n;
            EXPECT_EQ(key->IntAttribute("value", -1), c.after) << n;
            WaitClosed(); // the main window closes through the staged close
            // Until StartAskedInstance is called, nothing is launched. Its first call starts the
            // program's own path through the launcher and returns true; its second returns false.
            EXPECT_TRUE(started.empty()) << n << ": started beside the closing instance";
            EXPECT_TRUE(CToolBarEventImp::StartAskedInstance()) << n;
            ASSERT_EQ(started.size(), 1u) << n;
            EXPECT_EQ(started[0], QCoreApplication::applicationFilePath()) << n;
            EXPECT_FALSE(CToolBarEventImp::StartAskedInstance()) << n << ": asked once, started once";
        } else {
            EXPECT_EQ(key, nullptr) << n << ": nothing saved";
            EXPECT_FALSE(CToolBarEventImp::StartAskedInstance()) << n;
            EXPECT_TRUE(started.empty()) << n;
            EXPECT_FALSE(frame->IsClosing()) << n;
            EXPECT_TRUE(window->isVisible()) << n;
        }
        TearDown();
    }
    QFile::remove(file);
    settings.Language = 0;
}

// A language switch whose settings cannot be saved (a read-only file, a full disk) says so
// and the program goes on in its language: no close, no next instance, nothing saved; once
// the file can be written again the switch works.
TEST_F(ToolBarsTest, ALanguageThatCannotBeSavedIsSaidAndTheProgramGoesOn)
{
    const QString file = SuiteSettingsFile();
    ASSERT_FALSE(file.isEmpty()) << "the suite must not write the program's own settings";
    CConfigRegistry& settings = CConfigRegistry::Instance();
    const QByteArray seeded = "<?xml version=\"1.0\"?>\n<Setting/>\n";
    struct Case {
        const char* name;
        bool readOnly;
        rlim_t fileLimit; // 0: none; else writes past it fail, as on a full disk
    };
    const Case cases[] = {
        {"a read-only settings file", true, 0},
        {"a full disk", false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QFile seed(file);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(seeded);
        seed.close();
        if (c.readOnly)
            ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        settings.Language = 0;
        std::vector<QString> started;
        CToolBarEventImp::SetLauncher([&](const QString& program) {
            started.push_back(program);
            return true;
        });
        closed = false;
        MakeFrame();
        ModalAnswerer answerer;
        {
            // The limit lives only for the click; leaving the block lifts it before the pumping
            // and checks that follow.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.fileLimit) {
                limit = std::make_unique<FileSizeLimit>(c.fileLimit);
                ASSERT_TRUE(limit->ok);
            }
            Click(German());
        }
        PumpFor(50);
        ASSERT_EQ(answerer.titles.size(), 1u) << "the failed save was not said";
        EXPECT_TRUE(answerer.titles[0].contains("The language could not be saved")) << answerer.titles[0].toStdString();
        EXPECT_EQ(settings.Language, 0) << "a later save would store the language that was not kept";
        EXPECT_FALSE(frame->IsClosing());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(CToolBarEventImp::StartAskedInstance());
        EXPECT_TRUE(started.empty());
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file must still hold exactly the seed bytes: a failed save may not leave it half
        // written.
        EXPECT_EQ(kept.readAll(), seeded);
        kept.close();
        // The program runs on: writable again, the switch saves, closes and asks for the next.
        ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        Click(German());
        PumpFor(50);
        EXPECT_EQ(settings.Language, 1);
        WaitClosed();
        EXPECT_TRUE(CToolBarEventImp::StartAskedInstance());
        EXPECT_EQ(started.size(), 1u);
        TearDown();
    }
    QFile::remove(file);
    settings.Language = 0;
}

// Bars whose frame has gone do nothing on any click.
TEST_F(ToolBarsTest, HandlersDoNothingOnceTheFrameIsGone)
{
    std::weak_ptr<CMainFrameEventImp> gone;
    {
        // A frame made and dropped within this block leaves gone expired, so the bars below are
        // built over a frame that no longer exists.
        auto shortLived = std::make_shared<CMainFrameEventImp>();
        gone = shortLived;
    }
    left = CToolBarLeftEventImp::Create(gone);
    top = CToolBarEventImp::Create(gone);
    // With no frame to place them, the views are shown by hand, and the top bar is sized so its
    // right-aligned controls have room to be clicked.
    W(left->GetView())->show();
    W(top->GetView())->resize(931, 81);
    W(top->GetView())->show();
    int started = 0;
    CToolBarEventImp::SetLauncher([&](const QString&) {
        ++started;
        return true;
    });
    ModalAnswerer answerer;

    top->SetDeviceCount(5);
    Click(Toggle(Left::ID_DEV_CONFIG));
    EXPECT_EQ(CounterText(), QString("5")) << "no frame, no page switch, no count";
    Click(Toggle(Left::ID_MODIFY_IPS));
    EXPECT_EQ(left->GetButton(Left::ID_MODIFY_IPS)->GetCheck(), 1) << "the shown page's toggle stays on";

    // Every button on the top bar is clicked. With no frame there must be no box, no popup and no
    // launch, and Min and Close leave the bar visible.
    for (QWidget* w : {Refresh(), SearchSetting(), About(), Min(), Close()})
        Click(w);
    PumpFor(50);
    EXPECT_TRUE(answerer.titles.empty());
    EXPECT_TRUE(answerer.popups.empty());
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(W(top->GetView())->isVisible());
}

} // namespace
