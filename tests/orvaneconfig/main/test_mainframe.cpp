// The main frame: window and page layout, page switching, keys and menu, message
// requests, the device disconnect and reconnect decisions, and the staged close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "FrameTestKit.h"
#include "../search/card_namespace.h"
#include "LoginUILogic.h"
#include "PwdResetEventImp.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "SysConfigEventImp.h"
#include "emu_fixture.h"
#include "frame/MessageNotifier.h"
#include "home/DetialsDlgEventImp.h"
#include "pages/HomePage.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "pages/ShellBars.h"
#include "UpgradeEventImp.h"
#include "UpgradeUILogic.h"
#include "SysConfigEventImp.h"
#include "qxnetsdk.h"
#include "search/DeviceListCsv.h"
#include "search/DeviceListUILogic.h"
#include "toolbar/ToolBarLeftEventImp.h"

namespace {

ShellTestApp* g_app = nullptr;

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
    }
    void TearDown() override
    {
        if (frame && !closed)
            QXNet_Cleanup(); // no callback may reach a frame that is gone
        frame.reset();
    }

    void MakeFrame()
    {
        frame = CMainFrameEventImp::Create();
        window = static_cast<QWidget*>(frame->GetUIWnd());
        window->installEventFilter(&catcher);
    }

    // Closes the main window as the user does and waits for the whole staged close.
    void CloseAndWait()
    {
        window->close();
        closed = PumpUntil([] { return StepSeen("sdk-cleanup"); }, 10000);
        ASSERT_TRUE(closed);
    }

    static QWidget* ViewWidget(CSFView* view) { return dynamic_cast<QWidget*>(view); }

    std::shared_ptr<CMainFrameEventImp> frame;
    QWidget* window = nullptr;
    MessageCatcher catcher;
    bool closed = false;
};

TEST_F(MainFrameTest, WindowBarsAndPagesAreLaidOut)
{
    MakeFrame();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1000, 700));
    EXPECT_EQ(window->windowTitle(), QString("Orvaneconfig"));

    const CSFRect page = frame->GetPageRect();
    EXPECT_EQ(page.left, 69);
    EXPECT_EQ(page.top, 82);
    EXPECT_EQ(page.right, 998);
    EXPECT_EQ(page.bottom, 698);
    // Views take right and bottom as inclusive.
    EXPECT_EQ(ViewWidget(frame->GetToolBarLeftEventImp()->GetView())->geometry(), QRect(QPoint(0, 1), QPoint(68, 700)));
    EXPECT_EQ(ViewWidget(frame->GetToolBarEventImp()->GetView())->geometry(), QRect(QPoint(68, 1), QPoint(998, 81)));
    QWidget* sys = ViewWidget(frame->GetSysConfigEventImp()->GetView());
    EXPECT_EQ(sys->geometry(), QRect(QPoint(69, 82), QPoint(998, 698)));
    EXPECT_FALSE(sys->isVisible());
    EXPECT_TRUE(ViewWidget(frame->GetToolBarEventImp()->GetView())->isVisible());
    EXPECT_EQ(frame->GetCurrentPage(), 0);

    window->resize(1200, 800);
    PumpFor(50);
    EXPECT_EQ(frame->GetPageRect().right, 1198);
    EXPECT_EQ(sys->geometry(), QRect(QPoint(69, 82), QPoint(1198, 798)));
}

TEST_F(MainFrameTest, StartOrderPagesThenDeviceLibraryThenSearch)
{
    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); RecordedSteps().clear(); }
    MakeFrame();
    std::vector<std::string> s;
    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); s = RecordedSteps(); }
    const std::vector<std::string> expected = {"pages-created", "sdk-initialised", "device-list-created", "first-search",
                                               "main-window-shown"};
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(frame->GetDeviceListUILogic());
    EXPECT_TRUE(frame->GetToolBarEventImp()->IsShowingSearch()) << "the first search has started";
}

TEST_F(MainFrameTest, SwitchPageShowsHidesAndDoesThePagesExtraWork)
{
    MakeFrame();
    auto sys = frame->GetSysConfigEventImp();
    auto tpl = frame->GetTemplateEventImp();
    QWidget* home = ViewWidget(frame->GetSearchDevEventImp()->GetView());
    QWidget* sysView = ViewWidget(sys->GetView());
    QWidget* tplView = ViewWidget(tpl->GetView());

    EXPECT_EQ(frame->SwitchPage(3), 1);
    EXPECT_FALSE(home->isVisible());
    EXPECT_TRUE(sysView->isVisible());
    EXPECT_TRUE(sys->IsClockTimerEnabled());

    tpl->GetTemplateEdit()->ShowEditor();
    ASSERT_EQ(tpl->GetTemplateEdit()->IsEditing(), 1);
    tpl->ShowUsingTab(1);
    EXPECT_EQ(frame->SwitchPage(6), 1);
    EXPECT_FALSE(sysView->isVisible());
    EXPECT_FALSE(sys->IsClockTimerEnabled()) << "the clock stops with its page hidden";
    EXPECT_TRUE(tplView->isVisible());
    EXPECT_EQ(tpl->GetTemplateEdit()->IsEditing(), 0);
    EXPECT_EQ(tpl->GetShownTab(), 0);
    EXPECT_TRUE(ViewWidget(tpl->GetTemplateEdit()->GetView())->isVisible()) << "the manager tab";
    EXPECT_TRUE(dynamic_cast<QWidget*>(tpl->GetTemplateEdit()->GetLoadButton())->isVisible()) << "its starting choice";
    EXPECT_FALSE(dynamic_cast<QWidget*>(tpl->GetTemplateEdit()->GetSaveAsButton())->isVisible());

    // The current page again: nothing at all happens.
    tpl->ShowUsingTab(1);
    EXPECT_EQ(frame->SwitchPage(6), 1);
    EXPECT_EQ(tpl->GetShownTab(), 1);

    // Index 1 has no page: the current one is hidden and only the index kept.
    EXPECT_EQ(frame->SwitchPage(1), 1);
    EXPECT_FALSE(tplView->isVisible());
    EXPECT_EQ(frame->GetCurrentPage(), 1);
    for (CSFView* v : std::vector<CSFView*>{frame->GetSearchDevEventImp()->GetView(), sys->GetView(), tpl->GetView(),
                       frame->GetUpgradeEventImp()->GetView()})
        EXPECT_FALSE(ViewWidget(v)->isVisible());
    EXPECT_EQ(frame->SwitchPage(0), 1);
    EXPECT_TRUE(home->isVisible());
}

TEST_F(MainFrameTest, PasswordResetPageIsFedBySearchAndShownAsPageFour)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // fed by the network-card search
    emutest::Fleet fleet(4, {"IPC-qrphone", "IPC-xml", "IPC-noway", "NVR"});
    ASSERT_TRUE(fleet.started);
    MakeFrame();
    std::shared_ptr<CPwdResetEventImp> page = frame->GetPwdResetEventImp();
    ASSERT_TRUE(page);
    QWidget* pageView = ViewWidget(page->GetView());
    ASSERT_NE(pageView, nullptr);
    EXPECT_FALSE(pageView->isVisible());
    // A search of the network cards reaches the page through the frame.
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
    frame->GetSearchDevEventImp()->SetSearchRange(SF_SEARCH_NIC, 0, "");
    frame->RefreshSearch();
    ASSERT_TRUE(PumpUntil([&] { return page->GetListCtrl()->GetItemCount() == 4; }, 15000))
        << page->GetListCtrl()->GetItemCount();
    EXPECT_EQ(page->GetDevices().size(), 4u);

    EXPECT_EQ(frame->SwitchPage(4), 1);
    EXPECT_TRUE(pageView->isVisible());
    EXPECT_FALSE(ViewWidget(frame->GetSearchDevEventImp()->GetView())->isVisible());
    EXPECT_EQ(pageView->geometry().size(), ViewWidget(frame->GetSearchDevEventImp()->GetView())->geometry().size());
    auto* toggle = dynamic_cast<QWidget*>(frame->GetToolBarLeftEventImp()->GetButton(CToolBarLeftEventImp::ID_PWD_RESET));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isVisible()) << "the page has no toggle of its own";
    // The page's refill goes through the frame's device list too.
    ASSERT_TRUE(page->ApplyFilter());
    ASSERT_TRUE(PumpUntil([&] { return page->GetListCtrl()->GetItemCount() == 4; }, 5000));
    EXPECT_EQ(frame->SwitchPage(0), 1);
    EXPECT_FALSE(pageView->isVisible());
}

TEST_F(MainFrameTest, UpgradePageIsFedBySearchAndAnswersTheHomePage)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // fed by the network-card search
    emutest::Fleet fleet(3, {"IPC", "NVR", "IPC"});
    ASSERT_TRUE(fleet.started);
    MakeFrame();
    std::shared_ptr<CUpgradeEventImp> page = frame->GetUpgradeEventImp();
    ASSERT_TRUE(page);
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
    frame->GetSearchDevEventImp()->SetSearchRange(SF_SEARCH_NIC, 0, "");
    frame->RefreshSearch();
    ASSERT_TRUE(PumpUntil([&] { return page->GetListCtrl()->GetItemCount() == 3; }, 15000))
        << page->GetListCtrl()->GetItemCount();
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
    EXPECT_EQ(page->GetDevices().size(), 3u);
    EXPECT_EQ(frame->SwitchPage(5), 1);
    QWidget* pageView = ViewWidget(page->GetView());
    EXPECT_TRUE(pageView->isVisible());
    EXPECT_EQ(pageView->geometry().size(), ViewWidget(frame->GetSearchDevEventImp()->GetView())->geometry().size());

    // The refill asks the frame's device list, which asks the page's filter.
    ASSERT_TRUE(page->ApplyFilter());
    ASSERT_TRUE(PumpUntil([&] { return page->GetListCtrl()->GetItemCount() == 3; }, 5000));

    // What the home page asks reaches the page: sorting while its rows go back in.
    bool sortingSeen = false;
    QTimer::singleShot(0, [&] { sortingSeen = frame->IsUpgradeSorting(); });
    int column = CUpgradeEventImp::COL_IP;
    page->OnListSorted(&column, CUpgradeEventImp::ID_LIST);
    EXPECT_TRUE(sortingSeen);
    EXPECT_FALSE(frame->IsUpgradeSorting());
    EXPECT_FALSE(frame->IsUpgrading());
    auto logic = page->GetUpgradeUILogic();
    logic->AddUpgradeTask(37777, "10.9.9.9", "admin", "", "", 0, "", 0);
    ASSERT_EQ(logic->GetTaskList().size(), 1u);
    frame->ClearUpgradeQueue();
    EXPECT_TRUE(logic->GetTaskList().empty());

    // An upgraded device is read again at the next search.
    const std::string ip = fleet.Ip(1), mac = fleet.Mac(1);
    page->MarkDeviceUpgraded(ip.c_str(), mac.c_str());
    int marked = 0;
    for (const DEVICE_INFO_PTR& d : frame->GetDeviceListUILogic()->GetDeviceList())
        marked += d->bRefreshVersion ? 1 : 0;
    EXPECT_EQ(marked, 1);
}

// The list exported from the frame and edited by hand: importing it leaves the listed
// devices as they are, and a row added for a new device shows on the home and upgrade pages
// and in the device list, also from a file the German interface wrote (its status column
// says "Initialisiert"; the lookup of this process stays English).
TEST_F(MainFrameTest, ImportedRowOfAnEditedExportShowsOnEveryPage)
{
    emutest::Fleet fleet(2, {"IPC", "NVR"});
    ASSERT_TRUE(fleet.started);
    MakeFrame();
    std::shared_ptr<CSearchDevEventImp> home = frame->GetSearchDevEventImp();
    std::shared_ptr<CUpgradeEventImp> upgrade = frame->GetUpgradeEventImp();
    std::shared_ptr<CDeviceListUILogic> logic = frame->GetDeviceListUILogic();
    ASSERT_TRUE(PumpUntil([&] { return !logic->IsSearching(); }, 15000));
    home->SetSearchRange(SF_SEARCH_NIC, 0, "");
    frame->RefreshSearch();
    ASSERT_TRUE(PumpUntil([&] { return home->GetListCtrl()->GetItemCount() == 2; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return !logic->IsSearching(); }, 15000));

    for (int writer : {0, 1}) { // the file written in English, then in German
        SCOPED_TRACE(writer);
        QTemporaryDir dir;
        const std::string path = dir.filePath("devices.csv").toStdString();
        {
            CDeviceListCsv csv(path.c_str());
            ASSERT_TRUE(csv.WriteDeviceListHeader());
            for (const DEVICE_INFO_PTR& d : logic->GetDeviceList()) {
                if (std::string(d->stuSearchInfo.szIP) == fleet.Ip(0)) {
                    DEVICE_SEARCH_INFO copy = d->stuSearchInfo;
                    ASSERT_TRUE(csv.WriteDeviceRow(&copy));
                    // The hand-made row: another address and MAC, the rest as exported.
                    std::snprintf(copy.szIP, sizeof copy.szIP, "127.10.%d.250", 200 + writer);
                    std::snprintf(copy.szMac, sizeof copy.szMac, "02:5a:00:ee:00:%02d", writer);
                    ASSERT_TRUE(csv.WriteDeviceRow(&copy));
                }
            }
            ASSERT_TRUE(csv.Commit());
        }
        if (writer == 1) {
            QFile file(QString::fromStdString(path));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray text = file.readAll();
            file.close();
            ASSERT_TRUE(text.contains(",Initialized"));
            text.replace(",Initialized", ",Initialisiert");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
        const int homeRows = home->GetListCtrl()->GetItemCount();
        const int upgradeRows = upgrade->GetListCtrl()->GetItemCount();
        const size_t listed = logic->GetDeviceList().size();
        // The closing message is a modal box: read it and close it.
        std::string box;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !box.empty())
                return;
            for (QLabel* l : modal->findChildren<QLabel*>())
                box += l->text().toStdString() + "|";
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        closer.start(20);
        home->ImportFrom(path);
        ASSERT_TRUE(PumpUntil([&] { return !box.empty() && !QApplication::activeModalWidget(); }, 10000));
        EXPECT_NE(box.find("Import device list completed."), std::string::npos) << box;
        EXPECT_EQ(box.find("lack of initialization"), std::string::npos) << box;
        EXPECT_EQ(home->GetListCtrl()->GetItemCount(), homeRows + 1);
        EXPECT_EQ(upgrade->GetListCtrl()->GetItemCount(), upgradeRows + 1);
        ASSERT_EQ(logic->GetDeviceList().size(), listed + 1);
        EXPECT_EQ(std::string(logic->GetDeviceList().back()->stuSearchInfo.szIP),
                  "127.10." + std::to_string(200 + writer) + ".250");
    }
}

TEST_F(MainFrameTest, FullScreenLiveVideoAndEscapeBack)
{
    MakeFrame();
    ASSERT_EQ(frame->SwitchPage(1), 1);
    window->resize(1200, 800);
    PumpFor(50);
    auto video = frame->GetDevConfigEventImp()->GetCodeVideoCfg();
    QWidget* left = ViewWidget(frame->GetToolBarLeftEventImp()->GetView());
    QWidget* top = ViewWidget(frame->GetToolBarEventImp()->GetView());
    QWidget* config = ViewWidget(frame->GetDevConfigEventImp()->GetView());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    video->OnBtnFullScreen();
    PumpFor(50);
    EXPECT_EQ(window->geometry(), screen);
    EXPECT_EQ(config->geometry(), QRect(QPoint(0, 0), screen.size()));
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(top->isVisible());

    QTest::keyClick(window, Qt::Key_Escape);
    PumpFor(50);
    EXPECT_FALSE(video->IsFullScreen());
    EXPECT_EQ(window->size(), QSize(1000, 700)) << "whatever size it had before";
    // Centred on the screen's work area; a smaller screen (offscreen: 800 x 600) takes its
    // top left corner.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const bool fits = area.width() >= 1000 && area.height() >= 700;
    const QPoint corner
        = fits ? area.topLeft() + QPoint((area.width() - 1000) / 2, (area.height() - 700) / 2) : area.topLeft();
    EXPECT_EQ(window->pos(), corner);
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(config->geometry(), QRect(QPoint(69, 82), QPoint(998, 698)));

    // Escape outside full screen changes nothing.
    const QRect before = window->geometry();
    QTest::keyClick(window, Qt::Key_Escape);
    PumpFor(20);
    EXPECT_EQ(window->geometry(), before);
    EXPECT_TRUE(top->isVisible());
}

TEST_F(MainFrameTest, KeysAndMenu)
{
    MakeFrame();
    auto video = frame->GetDevConfigEventImp()->GetCodeVideoCfg();
    video->OnBtnFullScreen();
    ASSERT_TRUE(video->IsFullScreen());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(video->IsFullScreen()) << "Esc leaves full-screen live video";

    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); RecordedSteps().clear(); }
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_TRUE(StepSeen("open-manual"));
    const std::string manual = CMainFrameEventImp::ManualPath();
    const std::string tail = "/Manual/Operation Manual.pdf";
    ASSERT_GE(manual.size(), tail.size());
    EXPECT_EQ(manual.substr(manual.size() - tail.size()), tail);

    // About runs its dialog modally; Esc ends it.
    bool shown = false;
    OnNextModal([&](QWidget* modal) {
        shown = true;
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    frame->Menu_OnAction(CMainFrameEventImp::MENU_ABOUT);
    EXPECT_TRUE(shown);
}

TEST_F(MainFrameTest, MessageRequestsShowTranslatedBoxOnlyWhenValid)
{
    MakeFrame();
    window->removeEventFilter(&catcher);
    QString shownText;
    QString shownTitle;
    int boxes = 0;
    for (int i = 0; i < 2; ++i) {
        OnNextModal([&](QWidget* modal) {
            ++boxes;
            for (QLabel* label : modal->findChildren<QLabel*>()) {
                if (label->text().startsWith("Device"))
                    shownText = label->text();
                else if (label->geometry().top() < 27)
                    shownTitle = label->text();
            }
            QTest::keyClick(modal, Qt::Key_Return);
        });
    }
    auto* invalid = new MsgBoxRequest;
    invalid->strText = L"ignored";
    SFPostMessage(window, CMainFrameEventImp::MSG_SHOW_MESSAGE, invalid); // not valid: nothing shown
    SFPostMessage(window, CMainFrameEventImp::MSG_SHOW_MESSAGE, nullptr);
    PostMsgBoxRequest(window, L"Device is offline:", L"Attention");
    PumpUntil([&] { return boxes == 1; }, 10000);
    PumpFor(100);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(shownText, QString("Device is offline:"));
    EXPECT_EQ(shownTitle, QString("Attention"));
}

struct Job {
    LONG handle;
    int reported;
    int delivered;
    int state;
    int row;
    int stopped = 0;  // the user's stop went over it
    int noticed = 0;  // the user was told of a drop of it already
};

struct DisconnectCase {
    const char* name;
    int page;
    std::vector<Job> jobs;
    std::vector<std::wstring> messages;
    std::vector<int> statesAfter;
};

TEST_F(MainFrameTest, DisconnectDecisionsByPageAndJob)
{
    const std::wstring offline = L"Device is offline:10.1.2.3";
    const std::wstring version = L"Device is offline,please check device version.";
    const DisconnectCase cases[] = {
        {"reported job silences the rest", 5, {{7, 1, 0, 1, 0}, {7, 0, 1, 1, 1}}, {}, {1, 1}},
        {"delivered and running ends the job", 5, {{7, 0, 1, 1, 0}}, {version}, {2}},
        // One notice per device and batch, none for a task that ended or that the user's stop
        // went over.
        {"delivered and ended: no notice", 5, {{7, 0, 1, 2, 0}}, {}, {2}},
        {"not delivered and ended: no notice", 5, {{7, 0, 0, 2, 0}}, {}, {2}},
        {"stopped, delivered and installing: ends without a notice", 5, {{7, 0, 1, 1, 0, 1}}, {}, {2}},
        {"stopped, not delivered: no notice", 5, {{7, 0, 0, 1, 0, 1}}, {}, {1}},
        {"told once already: no second notice", 5, {{7, 0, 0, 1, 0, 0, 1}}, {}, {1}},
        {"told once already, delivered: ends without a notice", 5, {{7, 0, 1, 1, 0, 0, 1}}, {}, {2}},
        {"not delivered: offline with address", 5, {{7, 0, 0, 1, 0}}, {offline}, {1}},
        {"other handles untouched", 5, {{8, 0, 1, 1, 0}, {7, 0, 0, 0, 1}}, {offline}, {1, 0}},
        // Whatever page is current: the left bar switches pages during a batch.
        {"home page current: the job ends all the same", 0, {{7, 0, 1, 1, 0}}, {version}, {2}},
        {"home page current, not delivered", 0, {{7, 0, 0, 1, 0}}, {offline}, {1}},
        {"no job holds it: the home page says nothing", 0, {{8, 0, 1, 1, 0}}, {}, {1}},
    };
    MakeFrame();
    auto logic = frame->GetUpgradeEventImp()->GetUpgradeUILogic();
    for (const DisconnectCase& c : cases) {
        catcher.messages.clear();
        logic->ClearUpgradeVecTask();
        for (const Job& j : c.jobs) {
            logic->AddUpgradeTask(0, "10.1.2.3", "admin", "", "", j.row, "", 0);
            const std::shared_ptr<CUpgradeTaskInfo> task = logic->GetTaskList().back();
            task->lLoginHandle = j.handle;
            task->nSuccess = j.reported;
            task->nFileSent = j.delivered;
            task->nState = j.state;
            task->nStopped = j.stopped;
            task->nOfflineNoticed = j.noticed;
        }
        frame->SwitchPage(c.page);
        std::thread sdk([&] { CMainFrameEventImp::OnDeviceDisconnect(7, "10.1.2.3", 37777, frame.get()); });
        sdk.join();
        // The decision is a task of the GUI loop, which runs its tasks in order: once a task
        // posted after it has run, so has the decision. Without this, a case that expects no
        // change ends before a late decision, which then acts on the next case's jobs.
        bool decided = false;
        LumivoBase::PostTaskToLoop(LumivoBase::ML_MAIN, LumivoBase::CreateTask([&decided] { decided = true; }),
                                   __FILE__, __LINE__, "decided", "test");
        ASSERT_TRUE(PumpUntil([&] { return decided; }, 10000)) << c.name;
        // The work the decision posts runs on the GUI loop too; a loaded machine may take a
        // while, so wait for the expected end state, then a little more for anything
        // unexpected to show.
        auto reached = [&] {
            if (catcher.messages.size() < c.messages.size())
                return false;
            for (size_t i = 0; i < c.statesAfter.size(); ++i) {
                if (logic->GetTaskList()[i]->nState != c.statesAfter[i])
                    return false;
            }
            return true;
        };
        PumpUntil(reached, 10000);
        PumpFor(100);
        std::vector<std::wstring> texts;
        for (const auto& m : catcher.messages) {
            texts.push_back(m.text);
            EXPECT_EQ(m.caption, L"Attention");
            EXPECT_TRUE(m.onGuiThread);
        }
        EXPECT_EQ(texts, c.messages) << c.name;
        for (size_t i = 0; i < c.statesAfter.size(); ++i)
            EXPECT_EQ(logic->GetTaskList()[i]->nState, c.statesAfter[i]) << c.name << " job " << i;
    }
}

// A drop or return the device library reported just before the program's end is still
// queued for the GUI loop when the frame's owner lets go: it must not keep the frame, and
// every page with it, alive past its windows, and finds no frame when it runs.
TEST_F(MainFrameTest, ADeviceReportQueuedAtTheEndHoldsNoFrame)
{
    using Callback = void (*)(LONG, const char*, LONG, void*);
    const std::pair<const char*, Callback> cases[] = {
        {"disconnect", &CMainFrameEventImp::OnDeviceDisconnect},
        {"reconnect", &CMainFrameEventImp::OnDeviceReconnect},
    };
    for (const auto& c : cases) {
        MakeFrame();
        frame->SwitchPage(2);
        frame->GetLoginUILogic()->SetLoginHandle(7);
        std::thread sdk([&] { c.second(7, "10.1.2.3", 37777, frame.get()); });
        sdk.join();
        QXNet_Cleanup();
        frame->DestroyMainWnd();
        std::weak_ptr<CMainFrameEventImp> gone = frame;
        frame.reset();
        EXPECT_TRUE(gone.expired()) << c.first;
        bool ran = false;
        LumivoBase::PostTaskToLoop(LumivoBase::ML_MAIN, LumivoBase::CreateTask([&ran] { ran = true; }), __FILE__,
                                   __LINE__, "ran", "test");
        ASSERT_TRUE(PumpUntil([&] { return ran; }, 10000)) << c.first;
        EXPECT_TRUE(catcher.messages.empty()) << c.first;
    }
    closed = true;
}

TEST_F(MainFrameTest, DisconnectOnDeviceConfigPageForgetsTheLogin)
{
    MakeFrame();
    frame->SwitchPage(2);
    frame->GetLoginUILogic()->SetLoginHandle(7);
    ASSERT_EQ(frame->GetLoginUILogic()->GetKnownLoginHandle(), 7);
    std::thread sdk([&] { CMainFrameEventImp::OnDeviceDisconnect(7, "fd00::1", 37777, frame.get()); });
    sdk.join();
    ASSERT_TRUE(PumpUntil([&] { return !catcher.messages.empty(); }, 10000));
    EXPECT_EQ(catcher.messages[0].text, L"Device is offline:fd00::1");
    EXPECT_EQ(frame->GetLoginUILogic()->GetKnownLoginHandle(), 0);
}

TEST_F(MainFrameTest, ReconnectResumesOnlyUndeliveredJobs)
{
    MakeFrame();
    auto page = frame->GetUpgradeEventImp();
    auto logic = page->GetUpgradeUILogic();
    struct Case {
        int page;
        int delivered;
        bool resumed;
    };
    // A resumed device gives up its old login and gets a new job; here that job's login
    // cannot succeed (the record names no address), so the device ends with it. Another
    // page current makes no difference.
    const Case cases[] = {{5, 1, false}, {0, 1, false}, {0, 0, true}, {5, 0, true}};
    // Rows 0 to 3 on the page, once the first search has ended.
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
    page->ResetDeviceList();
    for (int r = 0; r < 4; ++r) {
        DEVICE_SEARCH_INFO record{};
        record.iIPVersion = 4;
        std::snprintf(record.szIP, sizeof record.szIP, "10.0.0.%d", r + 6);
        page->InsertDevice(&record, false);
    }
    for (const Case& c : cases) {
        logic->ClearUpgradeVecTask();
        logic->AddUpgradeTask(0, "", "admin", "", "", 3, "", 0);
        const std::shared_ptr<CUpgradeTaskInfo> task = logic->GetTaskList().back();
        task->lLoginHandle = 9;
        task->nFileSent = c.delivered;
        page->SetStartState(false);
        page->SetBtnState(3, true);
        frame->SwitchPage(c.page);
        std::thread sdk([&] { CMainFrameEventImp::OnDeviceReconnect(9, "10.0.0.9", 37777, frame.get()); });
        sdk.join();
        if (c.resumed)
            PumpUntil([&] { return page->GetStartState() && task->nState == CUpgradeTaskInfo::STATE_FINISHED; },
                      10000);
        else
            PumpFor(150);
        EXPECT_EQ(page->GetStartState(), c.resumed) << c.page << "/" << c.delivered;
        EXPECT_EQ(task->lLoginHandle, c.resumed ? 0 : 9);
        EXPECT_EQ(task->nState, c.resumed ? CUpgradeTaskInfo::STATE_FINISHED : CUpgradeTaskInfo::STATE_WAITING);
        EXPECT_EQ(page->GetBtnState(3), 1);
    }
}

// The device drops the program's login: the library reports it on its own thread and
// the program tells the user on the GUI thread.
TEST_F(MainFrameTest, EmulatorDropOfLoggedInDeviceIsReported)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    MakeFrame();
    frame->SwitchPage(2);
    QXNET_DEVICEINFO info{};
    int error = 0;
    const std::string ip = fleet.Ip(0);
    const LONG handle = QXNet_Login(ip.c_str(), 37777, "admin", "admin123", &info, &error);
    ASSERT_NE(handle, 0) << QXNet_GetLastError();
    frame->GetLoginUILogic()->SetLoginHandle(handle);
    ASSERT_EQ(frame->GetLoginUILogic()->GetKnownLoginHandle(), handle);

    ASSERT_TRUE(fleet.emu.DropSessions(0));
    ASSERT_TRUE(PumpUntil([&] { return !catcher.messages.empty(); }, 5000));
    EXPECT_EQ(catcher.messages[0].text, L"Device is offline:" + std::wstring(ip.begin(), ip.end()));
    EXPECT_TRUE(catcher.messages[0].onGuiThread);
    EXPECT_EQ(frame->GetLoginUILogic()->GetKnownLoginHandle(), 0);
}

TEST_F(MainFrameTest, StagedCloseHidesAtOnceAndEndsAfterAllFiveReports)
{
    MakeFrame();
    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); RecordedSteps().clear(); }
    // A report before any close is only recorded...
    frame->OnModuleStopped(CMainFrameEventImp::MODULE_LOGIN);
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_LOGIN), 1);
    EXPECT_FALSE(StepSeen("modules-stopped"));

    window->close();
    EXPECT_FALSE(window->isVisible()) << "the user sees the program close at once";
    EXPECT_TRUE(frame->IsClosing());
    // ...and the close waits for that module again.
    for (int m = 0; m < 5; ++m)
        EXPECT_EQ(frame->GetModuleState(m), 0) << m;
    EXPECT_FALSE(StepSeen("sdk-cleanup"));

    closed = PumpUntil([] { return StepSeen("sdk-cleanup"); }, 10000);
    ASSERT_TRUE(closed);
    for (int m = 0; m < 5; ++m)
        EXPECT_EQ(frame->GetModuleState(m), 1) << m;
    std::vector<std::string> s;
    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); s = RecordedSteps(); }
    const std::vector<std::string> expected = {"modules-stopping", "modules-stopped", "sdk-cleanup"};
    EXPECT_EQ(s, expected);
    EXPECT_FALSE(CMessageNotifier::GetInstance()->GetDialog() &&
                 static_cast<QWidget*>(CMessageNotifier::GetInstance()->GetUIWnd())->isVisible());

    // A module reporting again once closed (the login module reports after every logout
    // answer) neither closes the window again nor cleans the device library up twice.
    frame->OnModuleStopped(CMainFrameEventImp::MODULE_LOGIN);
    PumpUntil([] { return false; }, 100);
    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); s = RecordedSteps(); }
    EXPECT_EQ(s, expected);
}

TEST_F(MainFrameTest, StagedCloseWaitsForAModuleThatReportsLate)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    MakeFrame();
    // The device configuration window's session, logged in by its device worker once the
    // first search has begun: a search logs the window's device out, and that logout's
    // answer is the first report of the login module. It must have come before the
    // close, or it would stand in for the late one. (The search itself may begin and end
    // within one pass of the event loop, so its running state is no event to wait for.)
    ASSERT_TRUE(PumpUntil([&] { return frame->GetModuleState(CMainFrameEventImp::MODULE_LOGIN) == 1; }, 10000));
    frame->GetLoginUILogic()->LoginDevice(fleet.Ip(0), 37777, "admin", "admin123", 1, "", false, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetLoginUILogic()->GetLoginHandle() != 0; }, 10000))
        << fleet.emu.Calls("login", 0).size();
    // The logout answers late: the login module reports after the others.
    ASSERT_TRUE(fleet.emu.InjectFault(0, "logout", "delay", 0, 1500));
    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); RecordedSteps().clear(); }

    window->close();
    ASSERT_TRUE(PumpUntil([&] {
        return frame->GetModuleState(CMainFrameEventImp::MODULE_SEARCH) == 1 &&
               frame->GetModuleState(CMainFrameEventImp::MODULE_MODIFY_IP) == 1;
    }));
    EXPECT_EQ(frame->GetModuleState(CMainFrameEventImp::MODULE_LOGIN), 0);
    EXPECT_FALSE(StepSeen("modules-stopped"));
    EXPECT_FALSE(StepSeen("sdk-cleanup"));

    closed = PumpUntil([] { return StepSeen("sdk-cleanup"); }, 10000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(frame->GetLoginUILogic()->GetLoginHandle(), 0);
    EXPECT_EQ(fleet.emu.Calls("logout", 0).size(), 1u) << "the held login was logged out";
}

// A close asked for through the main window's cancel path is refused first while the
// modules stop; message requests of that time still reach the window.
TEST_F(MainFrameTest, MessagesStillArriveWhileACancelCloseWaitsForTheModules)
{
    MakeFrame();
    { std::lock_guard<std::mutex> hold(RecordedStepsLock()); RecordedSteps().clear(); }
    CSFCustomEvent cancel(273, 0, nullptr, 2);
    QApplication::sendEvent(window, &cancel);
    ASSERT_TRUE(PumpUntil([&] { return frame->IsClosing(); }, 10000));
    EXPECT_EQ(frame->GetUIWnd(), static_cast<void*>(window));
    frame->PostMessageBox(L"Device is offline:", L"Attention");
    ASSERT_TRUE(PumpUntil([&] { return !catcher.messages.empty(); }, 10000));
    EXPECT_EQ(catcher.messages[0].text, L"Device is offline:");

    closed = PumpUntil([&] { return frame->GetUIWnd() == nullptr; }, 10000);
    ASSERT_TRUE(closed) << "closed for good: the screen's window is cleared";
    EXPECT_TRUE(StepSeen("sdk-cleanup"));
    EXPECT_FALSE(window->isVisible());
    frame->PostMessageBox(L"late", L"Attention"); // dropped, not posted to a closed window
    PumpFor(50);
    EXPECT_EQ(catcher.messages.size(), 1u);
}

// Ending the frame ends the main window and with it every window under it while their
// screens still exist; screens that outlive the frame find their windows gone.
TEST_F(MainFrameTest, EndingTheFrameEndsEveryWindowOnceBeforeItsScreens)
{
    MakeFrame();
    std::shared_ptr<CSearchDevEventImp> home = frame->GetSearchDevEventImp();
    std::shared_ptr<CDetialsDlgEventImp> details = home->GetDetailsDlg();
    std::shared_ptr<CLoginDevEventImp> login = frame->GetLoginDevEventImp();
    const QPointer<QWidget> mainWindow(window);
    const QPointer<QWidget> homeView(static_cast<QWidget*>(home->GetUIWnd()));
    const QPointer<QWidget> detailsDialog(static_cast<QWidget*>(details->GetUIWnd()));
    const QPointer<QWidget> loginDialog(static_cast<QWidget*>(login->GetUIWnd()));
    ASSERT_TRUE(homeView && detailsDialog && loginDialog);

    QXNet_Cleanup();
    closed = true;
    frame.reset();
    for (const QPointer<QWidget>* w : {&mainWindow, &homeView, &detailsDialog, &loginDialog})
        EXPECT_TRUE(w->isNull());
    EXPECT_EQ(home->GetUIWnd(), nullptr);
    EXPECT_EQ(details->GetUIWnd(), nullptr);
    EXPECT_EQ(login->GetUIWnd(), nullptr);
    // The screens end after their windows without touching them again.
    home.reset();
    details.reset();
    login.reset();
    PumpFor(20);
}

// A home page ended while its parent window lives takes its view and details dialog
// along, in either order of the page and an outside holder of the dialog.
TEST_F(MainFrameTest, HomePageEndedBeforeItsParentTakesItsWindowsAlong)
{
    MakeFrame();
    for (bool holdDetails : {false, true}) {
        std::shared_ptr<CSearchDevEventImp> home = CSearchDevEventImp::Create(frame);
        std::shared_ptr<CDetialsDlgEventImp> details = holdDetails ? home->GetDetailsDlg() : nullptr;
        const QPointer<QWidget> view(static_cast<QWidget*>(home->GetUIWnd()));
        const QPointer<QWidget> dialog(static_cast<QWidget*>(home->GetDetailsDlg()->GetUIWnd()));
        ASSERT_TRUE(view && dialog);
        home.reset();
        EXPECT_TRUE(view.isNull()) << holdDetails;
        EXPECT_TRUE(dialog.isNull()) << holdDetails;
        if (details) {
            EXPECT_EQ(details->GetUIWnd(), nullptr);
            details.reset();
        }
    }
}

TEST_F(MainFrameTest, ResizeBeforeTheToolBarExistsDoesNothing)
{
    CMainFrameEventImp bare;
    int cx = 800, cy = 600;
    bare.OnDlgSize(0, cx, cy);
    const CSFRect r = bare.GetPageRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
}

TEST_F(MainFrameTest, NotifierWindowIsHiddenToolWindowAndItsButtonsPin)
{
    MakeFrame();
    auto notifier = CMessageNotifier::GetInstance();
    auto* w = static_cast<QWidget*>(notifier->GetUIWnd());
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->size(), QSize(450, 317));

    QPushButton* autoHide = nullptr;
    QPushButton* top = nullptr;
    QPushButton* clear = nullptr;
    for (QPushButton* b : ButtonsOf(w)) {
        if (b->geometry().topLeft() == QPoint(400, 4))
            clear = b;
        else if (b->isVisibleTo(w))
            autoHide = b;
        else
            top = b;
    }
    ASSERT_TRUE(autoHide && top && clear);
    QTest::mouseClick(autoHide, Qt::LeftButton);
    EXPECT_EQ(notifier->IsPinned(), 1);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(top->isVisibleTo(w));
    EXPECT_FALSE(autoHide->isVisibleTo(w));
    QTest::mouseClick(top, Qt::LeftButton);
    EXPECT_EQ(notifier->IsPinned(), 0);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(autoHide->isVisibleTo(w));
    EXPECT_FALSE(top->isVisibleTo(w));

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(notifier->GetLineCount(), 0);
}

} // namespace
