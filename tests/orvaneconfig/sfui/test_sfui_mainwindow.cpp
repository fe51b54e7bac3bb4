/*
 * Tests the Qt main window that CreateSFMainWindow makes for a recording dialog sink. The fixture
 * builds the test application and skin files, creates the window, reaches its QMainWindow through
 * the sink's GetUIWnd, and destroys it in TearDown. Tests drive the CSFDialog interface and raw Qt
 * events, then check both the widget's state and the strings the sink logs. They cover maximise
 * toggling, skinned painting, timers, keys, commands and closing, menus, titles, the wake-up timer
 * and destruction, with SFTestWaitFor where the window answers later.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "SFTestKit.h"
#include "backend/SFQTMainWindow.h"

namespace {

class SFQtMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SFTestApp();
        SFTestMakeSkin();
        window = CreateSFMainWindow(&sink, nullptr);
        // The window hands its widget to the sink at creation, so the sink is the only route to it
        // here.
        widget = static_cast<QMainWindow*>(static_cast<QWidget*>(sink.GetUIWnd()));
    }
    void TearDown() override { DestroySFDialog(window); }

    SFRecordingDialogSink sink;
    CSFDialog* window = nullptr;
    QMainWindow* widget = nullptr;
};

TEST_F(SFQtMainWindowTest, NeverModal)
{
    // A main window refuses modal mode: it returns -1 and stays hidden.
    EXPECT_EQ(window->DoModalDlg(), -1);
    EXPECT_FALSE(widget->isVisible());
    EXPECT_TRUE(widget->isWindow());
}

TEST_F(SFQtMainWindowTest, EnlargeTogglesBetweenAvailableAreaAndEarlierGeometry)
{
    window->MoveWindow(30, 40, 500, 400);
    window->ShowWindow(1);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The first call sets the geometry to the screen's available area by hand, and IsDlgZoomed
    // reports 1. A second call puts back the geometry from before.
    window->MacShowMaximize(true);
    EXPECT_EQ(widget->geometry(), area);
    EXPECT_EQ(window->IsDlgZoomed(), 1);
    EXPECT_FALSE(widget->isMaximized()); // the Qt state is not used

    // Enlarged: a press in the title strip does not drag.
    DialogStyle s = SFTestDialogStyle();
    window->SetSkin(&s);
    // Stepping one pixel narrower and back ensures a resize to the full size reaches the window.
    // Qt sends no resize event when the size does not change.
    widget->resize(area.size() - QSize(1, 0));
    widget->resize(area.size());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 10), widget->mapToGlobal(QPoint(50, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 60), widget->mapToGlobal(QPoint(90, 60)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    // The press at (50,10) lands in the title strip, yet the move leaves the window where it was.
    EXPECT_EQ(widget->pos(), area.topLeft());

    window->MacShowMaximize(true); // a second call restores
    EXPECT_EQ(widget->geometry(), QRect(30, 40, 500, 400));
    EXPECT_EQ(window->IsDlgZoomed(), 0);
}

TEST_F(SFQtMainWindowTest, SmallWindowsShowTheFramePictureItself)
{
    DialogStyle s = SFTestDialogStyle();
    s[0] = L"BigFrame.png"; // 1000 x 700 with a marker at (400, 300)
    window->SetSkin(&s);
    window->MoveWindow(0, 0, 800, 600);
    window->ShowWindow(1);
    QImage shot = widget->grab().toImage();
    EXPECT_EQ(shot.pixelColor(405, 305), SFFix::BigMarker);
    EXPECT_EQ(shot.pixelColor(100, 100), SFFix::BigFrame);

    window->MoveWindow(0, 0, 1200, 800); // larger than the picture: composed from pieces
    shot = widget->grab().toImage();
    EXPECT_EQ(shot.pixelColor(600, 400), SFFix::Background);
    // The sink logs "size 0 WxH" whenever the window takes a new size.
    EXPECT_TRUE(sink.Has("size 0 1200x800"));
}

TEST_F(SFQtMainWindowTest, KilledTimerIdCanBeStartedAgain)
{
    // Killing an id that was never started returns 0, and killing a running one returns 1.
    // Starting the same id again yields a nonzero result and a timer that fires with id 7.
    EXPECT_EQ(window->KillDlgTimer(7), 0);
    EXPECT_NE(window->SetDlgTimer(7, 30), 0u);
    EXPECT_EQ(window->KillDlgTimer(7), 1);
    const unsigned again = window->SetDlgTimer(7, 30);
    EXPECT_NE(again, 0u);
    EXPECT_TRUE(SFTestWaitFor([this] { return !sink.timerIds.empty(); }));
    EXPECT_EQ(sink.timerIds.front(), 7u);
}

TEST_F(SFQtMainWindowTest, KeyCodesOfPressAndRelease)
{
    window->ShowWindow(1);
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* down;
        const char* up;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "keydown 0 16777220", "keyup 0 16777220"},
        {Qt::Key_Enter, Qt::NoModifier, "keydown 0 16777221", "keyup 0 16777221"},
        {Qt::Key_F4, Qt::NoModifier, "keydown 0 115", "keyup 0 115"},
        {Qt::Key_Escape, Qt::NoModifier, "keydown 0 27", "keyup 0 27"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, "keydown 19 37", "keyup 19 37"},
        {Qt::Key_A, Qt::NoModifier, "keydown 0 65", "keyup 0 65"},
    };
    for (const Case& c : cases) {
        sink.log.clear();
        QTest::keyClick(widget, static_cast<Qt::Key>(c.key), c.mods);
        std::vector<std::string> keys;
        // Only the "key" entries are kept. The expected down and up strings must be among them.
        for (const std::string& e : sink.log) {
            if (e.rfind("key", 0) == 0)
                keys.push_back(e);
        }
        // Modifier keys arrive as keys of their own first.
        ASSERT_GE(keys.size(), 2u) << c.down;
        EXPECT_NE(std::find(keys.begin(), keys.end(), c.down), keys.end()) << c.down;
        EXPECT_NE(std::find(keys.begin(), keys.end(), c.up), keys.end()) << c.up;
    }
}

TEST_F(SFQtMainWindowTest, CommandOneStaysOpenCommandTwoCloses)
{
    window->ShowWindow(1);
    // A command with value 1 logs "ok" and leaves the window shown.
    CSFCustomEvent ok(273, 0, nullptr, 1);
    QApplication::sendEvent(widget, &ok);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.Has("ok"));
    EXPECT_TRUE(widget->isVisible());

    sink.closeAnswer = 1; // the first close is refused
    CSFCustomEvent cancel(273, 0, nullptr, 2);
    QApplication::sendEvent(widget, &cancel);
    EXPECT_TRUE(sink.Has("cancel"));
    // The screen keeps its window while the close is only queued, and after it is refused.
    EXPECT_EQ(sink.GetUIWnd(), static_cast<void*>(widget));
    EXPECT_TRUE(widget->isVisible()); // the close is queued
    // closeRequests counts the queued close attempts. With an answer of 1, the window stays up
    // after the attempt.
    EXPECT_TRUE(SFTestWaitFor([this] { return sink.closeRequests == 1; }));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(sink.GetUIWnd(), static_cast<void*>(widget));

    sink.closeAnswer = 0;
    // With closeAnswer 0 the close goes through. The sink's window pointer is cleared only once
    // the widget has actually been hidden.
    window->SendDlgMessage(16, 0, 0);
    EXPECT_EQ(sink.GetUIWnd(), static_cast<void*>(widget));
    EXPECT_TRUE(SFTestWaitFor([this] { return !widget->isVisible(); }));
    EXPECT_EQ(sink.GetUIWnd(), nullptr) << "closed for good: nothing is posted to it any more";
}

// A skin whose frame picture is missing: no frame is drawn, but the window still lays
// out its title and tells its screen the new size.
TEST(SFQtSkinnedWindowTest, MissingFramePictureStillLaysOut)
{
    SFTestApp();
    SFTestMakeSkin();
    struct Case {
        const char* kind;
        CSFDialog* (*make)(ISFDialogEvent* sink);
    };
    // Both window kinds must lay out and report their size even when the frame picture is missing.
    const Case cases[] = {
        {"main window", [](ISFDialogEvent* sink) { return CreateSFMainWindow(sink, nullptr); }},
        {"dialog", [](ISFDialogEvent* sink) { return CreateSFDialog(sink, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        SFRecordingDialogSink sink;
        CSFDialog* window = c.make(&sink);
        auto* widget = static_cast<QWidget*>(sink.GetUIWnd());
        DialogStyle s = SFTestDialogStyle();
        s[0] = L"NoSuchFrame.png";
        window->SetSkin(&s);
        window->Create(L"Title", nullptr);
        window->MoveWindow(0, 0, 420, 300);
        window->ShowWindow(1);
        // The size report can arrive later than MoveWindow, hence the wait.
        EXPECT_TRUE(SFTestWaitFor([&] { return sink.Has("size 0 420x300"); })) << c.kind;
        window->MoveWindow(0, 0, 500, 320);
        EXPECT_TRUE(SFTestWaitFor([&] { return sink.Has("size 0 500x320"); })) << c.kind;
        const QImage shot = widget->grab().toImage();
        EXPECT_NE(shot.pixelColor(2, 2), SFFix::TopLeft) << c.kind << ": no frame is drawn";
        DestroySFDialog(window);
    }
}

TEST_F(SFQtMainWindowTest, MenusRaiseTheirActionIds)
{
    window->AddMenuMac(L"File", 1);
    window->AddMenuAction(L"Open", 1, 42);
    // Menu 1 exists, but no menu has id 9, so this action is never added.
    window->AddMenuAction(L"Lost", 9, 43); // no such menu: dropped
    const QList<QAction*> menus = widget->menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), "File");
    QMenu* file = menus[0]->menu();
    ASSERT_EQ(file->actions().size(), 1);
    // Triggering the action logs its id, 42.
    file->actions()[0]->trigger();
    EXPECT_TRUE(sink.Has("menu 42"));
    EXPECT_FALSE(sink.Has("menu 43"));
}

TEST_F(SFQtMainWindowTest, TitleSetsLabelAndWindowTitle)
{
    // Create sets the window title and sends "init 1" to the sink.
    window->Create(L"Orvaneconfig", nullptr);
    EXPECT_EQ(widget->windowTitle(), "Orvaneconfig");
    EXPECT_TRUE(sink.Has("init 1"));
    window->SetWindowTextW(L"Other");
    EXPECT_EQ(widget->windowTitle(), "Other");
}

TEST_F(SFQtMainWindowTest, WakeUpEveryTwoSecondsEvenHidden)
{
    QTimer* wake = nullptr;
    // The wake-up timer is found by its interval among the widget's child timers.
    for (QTimer* t : widget->findChildren<QTimer*>()) {
        if (t->interval() == CSFQTMainWindow::kWakeUpMs)
            wake = t;
    }
    ASSERT_NE(wake, nullptr);
    EXPECT_TRUE(wake->isActive());
    EXPECT_FALSE(widget->isVisible());
    EXPECT_TRUE(SFTestWaitFor([this] { return sink.wakeUps >= 1; }, 10000)); // a 2 s coarse timer on a loaded machine
}

TEST_F(SFQtMainWindowTest, DestroyTellsTheScreen)
{
    // Destroying the window logs "destroy" and clears the sink's window pointer. Nulling window
    // afterwards hands TearDown a null pointer.
    DestroySFDialog(window);
    window = nullptr;
    EXPECT_TRUE(sink.Has("destroy"));
    EXPECT_EQ(sink.GetUIWnd(), nullptr);
}

} // namespace
