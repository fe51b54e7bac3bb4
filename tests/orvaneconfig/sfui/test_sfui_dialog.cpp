/*
 * Drives the Qt back end of CSFDialog through a recording sink, checking modal runs and how they
 * end. It also covers command, posted-message and key dispatch, timers, skin drawing, dragging,
 * masks, geometry, file drops, destruction and the program's end. Each test gets a fresh dialog
 * from CreateSFDialog in SetUp and DestroySFDialog in TearDown; the sink's GetUIWnd gives the
 * QDialog that events are sent to and pixels grabbed from. Steps that must happen during
 * DoModalDlg are queued with Later, since that call blocks until its own run ends. Results are
 * read from the sink's log strings and counters.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "SFProgramEnd.h"
#include "SFTestKit.h"
#include "backend/SFQTDialog.h"
#include "backend/SFQTWindowCommon.h"
#include "controls/SFFileDialog.h"

namespace {

// Sink whose message map routes command 1 to OnButtonOne and UI message 1117 to OnPosted; both
// only append to the log, so the tests can check order and payload.
class DialogScreen : public SFRecordingDialogSink {
    SF_DECLARE_MSGMAP()
public:
    void OnButtonOne() { Log("handler 1"); }
    // Logs the id and whether a data pointer came with it, e.g. "posted 1117 data".
    void OnPosted(void* data, unsigned id) { Log("posted " + std::to_string(id) + (data ? " data" : "")); }
};

SF_BEGIN_MSGMAP(DialogScreen)
SF_ON_COMMAND(1, OnButtonOne)
SF_ON_UIMESSAGE(1117, OnPosted)
SF_END_MSGMAP()

class SFQtDialogTest : public ::testing::Test {
protected:
    // Order matters: SFTestApp and SFTestMakeSkin run before the dialog is made, and the widget is
    // read from the sink only after CreateSFDialog has set it.
    void SetUp() override
    {
        SFTestApp();
        SFTestMakeSkin();
        dialog = CreateSFDialog(&sink, nullptr, 0);
        sink.dialog = dialog;
        // GetUIWnd returns void*, so it is cast back to QWidget* first and only then down to
        // QDialog*.
        widget = static_cast<QDialog*>(static_cast<QWidget*>(sink.GetUIWnd()));
    }
    // Also runs when a test has set dialog to null, since destroying null does nothing.
    void TearDown() override { DestroySFDialog(dialog); }

    // Skins the dialog, sizes it and shows it (modeless).
    void ShowSkinned(const DialogStyle& style, int w = 200, int h = 150)
    {
        // SetSkin takes a non-const pointer, so the const style is copied first. processEvents
        // lets the show and resize events reach the sink before the test looks at pixels or the
        // log.
        DialogStyle s = style;
        dialog->SetSkin(&s);
        dialog->Create(L"Demo", nullptr);
        dialog->MoveWindow(100, 100, w, h);
        dialog->ShowWindow(1);
        QCoreApplication::processEvents();
    }

    // Renders the widget into an image and reads one pixel, so each check sees the current drawing
    // state.
    QColor Pixel(int x, int y) { return widget->grab().toImage().pixelColor(x, y); }

    // Queues a step that runs once the modal loop is going.
    void Later(std::function<void()> step, int ms = 0) { QTimer::singleShot(ms, widget, std::move(step)); }

    DialogScreen sink;
    // A test that destroys the dialog itself must reset this to null before TearDown.
    CSFDialog* dialog = nullptr;
    QDialog* widget = nullptr;
};

TEST_F(SFQtDialogTest, EnterAndEscapeEndModalRunsThroughTheScreen)
{
    // keysEndDialog makes Return end the run with 1 and Escape with 2; "init 0" is the first log
    // entry of a modal run.
    sink.keysEndDialog = true;
    Later([this] { QTest::keyClick(widget, Qt::Key_Return); });
    EXPECT_EQ(dialog->DoModalDlg(), 1);
    EXPECT_EQ(sink.log.front(), "init 0");
    EXPECT_TRUE(sink.Has("ok"));
    EXPECT_FALSE(widget->isVisible());

    // The log is cleared so the second run's entries are checked on their own.
    sink.log.clear();
    Later([this] { QTest::keyClick(widget, Qt::Key_Escape); });
    EXPECT_EQ(dialog->DoModalDlg(), 2); // the same dialog runs again
    EXPECT_TRUE(sink.Has("cancel"));
}

TEST_F(SFQtDialogTest, EscapeIsIgnoredUnlessTheScreenActs)
{
    // Without keysEndDialog, Escape reaches the screen only as a keydown. The later step, 50 ms
    // on, finds the dialog still showing and ends it with MFCOK, which yields 1.
    Later([this] { QTest::keyClick(widget, Qt::Key_Escape); });
    Later(
        [this] {
            EXPECT_TRUE(widget->isVisible()); // still running
            dialog->MFCOK();
        },
        50);
    EXPECT_EQ(dialog->DoModalDlg(), 1);
    EXPECT_TRUE(sink.Has("keydown 0 27"));
    EXPECT_FALSE(sink.Has("cancel"));
}

TEST_F(SFQtDialogTest, TitleCloseButtonEndsWithTwoWithoutOkOrCancel)
{
    DialogStyle s = SFTestDialogStyle();
    dialog->SetSkin(&s);
    dialog->MoveWindow(100, 100, 200, 150);
    Later([this] { SFTestClick(widget, 180, 10); }); // close button sits at 170..192, 4..17
    // Closing through the title button ends the run with 2 and counts one close request, but logs
    // neither ok nor cancel.
    EXPECT_EQ(dialog->DoModalDlg(), 2);
    EXPECT_EQ(sink.closeRequests, 1);
    EXPECT_FALSE(sink.Has("ok"));
    EXPECT_FALSE(sink.Has("cancel"));
}

TEST_F(SFQtDialogTest, RefusedCloseKeepsTheModalRunGoing)
{
    DialogStyle s = SFTestDialogStyle();
    dialog->SetSkin(&s);
    dialog->MoveWindow(100, 100, 200, 150);
    // closeAnswer 1 refuses each close: the title click and widget->close() each count a request,
    // and the dialog stays up until MFCCancel ends it with 2.
    sink.closeAnswer = 1;
    Later([this] { SFTestClick(widget, 180, 10); });
    Later([this] { widget->close(); }, 20);
    Later(
        [this] {
            EXPECT_EQ(sink.closeRequests, 2);
            EXPECT_TRUE(widget->isVisible());
            dialog->MFCCancel();
        },
        80);
    EXPECT_EQ(dialog->DoModalDlg(), 2);
    EXPECT_TRUE(sink.Has("cancel"));
}

TEST_F(SFQtDialogTest, CommandOneRunsTheHandlerThenAccepts)
{
    Later([this] {
        // The event carries type 273, code 0 and id 1; the map sends it to OnButtonOne before the
        // dialog accepts.
        CSFCustomEvent click(273, 0, nullptr, 1);
        QApplication::sendEvent(widget, &click);
    });
    EXPECT_EQ(dialog->DoModalDlg(), 1);
    const std::vector<std::string> want = {"init 0", "handler 1", "ok"};
    // Only the four entries that matter for order are kept, since other entries such as sizes and
    // shows interleave with them.
    std::vector<std::string> got;
    for (const std::string& e : sink.log) {
        if (e == "init 0" || e == "handler 1" || e == "ok" || e == "cancel")
            got.push_back(e);
    }
    EXPECT_EQ(got, want);
}

TEST_F(SFQtDialogTest, CommandTwoWithoutEntryRejects)
{
    Later([this] {
        // Id 2 has no map entry; the dialog rejects with 2 and logs cancel.
        CSFCustomEvent click(273, 0, nullptr, 2);
        QApplication::sendEvent(widget, &click);
    });
    EXPECT_EQ(dialog->DoModalDlg(), 2);
    EXPECT_TRUE(sink.Has("cancel"));
}

TEST_F(SFQtDialogTest, PostedMessagesReachTheMapAndOtherCodesDoNotEnd)
{
    dialog->ShowWindow(1);
    int payload = 0;
    // The check follows processEvents so that a queued delivery has had its chance to run.
    SFPostMessage(sink.GetUIWnd(), 1117, &payload);
    CSFCustomEvent notOk(273, 3, nullptr, 1); // code 3: no accept
    QApplication::sendEvent(widget, &notOk);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.Has("posted 1117 data"));
    EXPECT_FALSE(sink.Has("ok"));
    EXPECT_TRUE(widget->isVisible());
}

TEST_F(SFQtDialogTest, KeyCodes)
{
    // Each key yields "keydown <modifier code> <key code>". Ctrl+Alt gives 19 with or without
    // Shift, Shift+Ctrl 17, Shift+Alt 18 and Shift alone 16. Keys without a mapping, such as A and
    // F4, give key code 0, and keypad Enter gives the same 13 as Return.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* want;
    } cases[] = {
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, "keydown 19 37"},
        {Qt::Key_A, Qt::NoModifier, "keydown 0 0"},
        {Qt::Key_Return, Qt::NoModifier, "keydown 0 13"},
        {Qt::Key_Enter, Qt::KeypadModifier, "keydown 0 13"},
        {Qt::Key_Escape, Qt::NoModifier, "keydown 0 27"},
        {Qt::Key_Space, Qt::NoModifier, "keydown 0 32"},
        {Qt::Key_Right, Qt::NoModifier, "keydown 0 39"},
        {Qt::Key_F1, Qt::ShiftModifier, "keydown 16 112"},
        {Qt::Key_F4, Qt::NoModifier, "keydown 0 0"},
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, "keydown 17 0"},
        {Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier, "keydown 18 0"},
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, "keydown 19 0"},
    };
    dialog->ShowWindow(1);
    for (const Case& c : cases) {
        sink.log.clear();
        QTest::keyClick(widget, static_cast<Qt::Key>(c.key), c.mods);
        ASSERT_FALSE(sink.log.empty()) << c.want;
        // The log is cleared for each case, so the last entry belongs to this click.
        EXPECT_EQ(sink.log.back(), c.want);
    }
}

TEST_F(SFQtDialogTest, TimerSetTwiceRunsOnceAndStopsWhenKilled)
{
    const unsigned first = dialog->SetDlgTimer(5, 100);
    // A nonzero handle means the timer started.
    EXPECT_NE(first, 0u);
    EXPECT_EQ(dialog->SetDlgTimer(5, 10), first); // kept, not restarted
    EXPECT_TRUE(SFTestWaitFor([this] { return !sink.timerIds.empty(); }));
    // The sink records the id 5 given to SetDlgTimer, not the returned handle.
    EXPECT_EQ(sink.timerIds.front(), 5u);
    // Killing answers 1 the first time and 0 once no timer with that id is left.
    EXPECT_EQ(dialog->KillDlgTimer(5), 1);
    EXPECT_EQ(dialog->KillDlgTimer(5), 0);
    sink.timerIds.clear();
    SFTestPump(300); // a second, orphaned timer would report here
    EXPECT_TRUE(sink.timerIds.empty());
    EXPECT_NE(dialog->SetDlgTimer(5, 50), 0u); // the id can be used again
    EXPECT_TRUE(SFTestWaitFor([this] { return !sink.timerIds.empty(); }));
}

TEST_F(SFQtDialogTest, FrameIsComposedFromTheTwelvePieces)
{
    ShowSkinned(SFTestDialogStyle());
    // The 200x150 image is sampled once per piece: near the four corners, along the edges, the
    // background at the centre and the close button at 180,10.
    const QImage image = widget->grab().toImage();
    ASSERT_EQ(image.size(), QSize(200, 150));
    struct Case {
        int x, y;
        QColor want;
    } cases[] = {
        {5, 5, SFFix::TopLeft},      {100, 5, SFFix::Top},          {195, 5, SFFix::TopRight},
        {0, 50, SFFix::LeftTop},     {0, 115, SFFix::LeftLower},    {0, 140, SFFix::LeftLower},
        {199, 50, SFFix::RightTop},  {199, 115, SFFix::RightLower}, {5, 149, SFFix::BottomLeft},
        {100, 149, SFFix::Bottom},   {195, 149, SFFix::BottomRight}, {100, 75, SFFix::Background},
        {180, 10, SFFix::CloseNormal}, // cut from the frame picture: no button pictures named
    };
    for (const Case& c : cases)
        EXPECT_EQ(image.pixelColor(c.x, c.y), c.want) << c.x << "," << c.y;
    // Showing also logs the size and the show state the sink was given.
    EXPECT_TRUE(sink.Has("size 0 200x150"));
    EXPECT_TRUE(sink.Has("show 1 0"));
}

TEST_F(SFQtDialogTest, EmptyPiecesAreSkipped)
{
    DialogStyle s = SFTestDialogStyle();
    s[6] = L"30,0,0,27";   // top edge of no width
    s[12] = L"0,110,1,0";  // left middle of no height
    s[4] = L"";            // no top-left corner at all
    ShowSkinned(s);        // would never finish tiling otherwise
    // Where a piece is empty or missing the background shows through, while the other pieces, such
    // as the top-right corner, are still drawn.
    EXPECT_EQ(Pixel(100, 5), SFFix::Background);
    EXPECT_EQ(Pixel(3, 3), SFFix::Background);
    EXPECT_EQ(Pixel(195, 5), SFFix::TopRight);
}

TEST_F(SFQtDialogTest, CloseButtonStatesAreDrawn)
{
    ShowSkinned(SFTestDialogStyle());
    // Hovering, moving away and pressing each repaint the close button in its own state; the sink
    // counts the hover notices.
    SFTestMove(widget, 180, 10, Qt::NoButton);
    EXPECT_EQ(Pixel(180, 10), SFFix::CloseHover);
    SFTestMove(widget, 100, 100, Qt::NoButton);
    EXPECT_EQ(Pixel(180, 10), SFFix::CloseNormal);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(180, 10), widget->mapToGlobal(QPoint(180, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    EXPECT_EQ(Pixel(180, 10), SFFix::ClosePressed);
    EXPECT_GT(sink.hovers, 0);
}

TEST_F(SFQtDialogTest, ButtonPicturesWinOverFramePieces)
{
    DialogStyle s = SFTestDialogStyle();
    // Positions 58 to 60 name normal, hover and pressed pictures for the close button, which
    // replace the parts cut from the frame.
    s[58] = L"CloseN.png";
    s[59] = L"CloseH.png";
    s[60] = L"CloseP.png";
    ShowSkinned(s);
    EXPECT_EQ(Pixel(180, 10), SFFix::ImageNormal);
    SFTestMove(widget, 180, 10, Qt::NoButton);
    EXPECT_EQ(Pixel(180, 10), SFFix::ImageHover);
    // A Leave event returns the button to normal, and the sink logs it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
    EXPECT_EQ(Pixel(180, 10), SFFix::ImageNormal);
    EXPECT_TRUE(sink.Has("leave"));
}

TEST_F(SFQtDialogTest, DraggingByTheTitleStripIsClampedToTheAvailableTop)
{
    ShowSkinned(SFTestDialogStyle());
    // A left press in the title strip at y 10 grabs the window; a move of (30, 40) in global
    // coordinates moves it by the same amount.
    const QPoint start = widget->pos();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 10), widget->mapToGlobal(QPoint(50, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    const QPoint grabbed = widget->mapToGlobal(QPoint(50, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 50), grabbed + QPoint(30, 40), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    EXPECT_EQ(widget->pos(), start + QPoint(30, 40));

    const int top = QGuiApplication::primaryScreen()->availableGeometry().top();
    // The local point (0, 0) here does not match the global one. The window still lands where the
    // global offset puts it, clamped so its top stays at the primary screen's available top, while
    // x keeps following.
    QMouseEvent up(QEvent::MouseMove, QPointF(0, 0), grabbed + QPoint(30, -500), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
    EXPECT_EQ(widget->pos().y(), top);
    EXPECT_EQ(widget->pos().x(), start.x() + 30);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), grabbed + QPoint(30, -500), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Release keeps the clamped place.
    QApplication::sendEvent(widget, &release);
    EXPECT_EQ(widget->pos().y(), top);

    // Below the title strip a press does not drag.
    const QPoint before = widget->pos();
    QMouseEvent pressLow(QEvent::MouseButtonPress, QPointF(50, 60), widget->mapToGlobal(QPoint(50, 60)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &pressLow);
    QMouseEvent moveLow(QEvent::MouseMove, QPointF(70, 80), widget->mapToGlobal(QPoint(70, 80)), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &moveLow);
    EXPECT_EQ(widget->pos(), before);
}

TEST_F(SFQtDialogTest, MaximisedDialogIsNotDragged)
{
    ShowSkinned(SFTestDialogStyle());
    // Once maximised, the same press and move in the title strip leave the position unchanged.
    dialog->MacShowMaximize(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget->isMaximized());
    const QPoint before = widget->pos();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 10), widget->mapToGlobal(QPoint(50, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 50), widget->mapToGlobal(QPoint(80, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    EXPECT_EQ(widget->pos(), before);
}

TEST_F(SFQtDialogTest, RoundedCornerMask)
{
    DialogStyle s = SFTestDialogStyle();
    // Position 56 gives the corner size. With 10,10 the top-left pixel is cut away, while the
    // centre and the point 10 pixels along the top edge are kept.
    s[56] = L"10,10";
    ShowSkinned(s);
    EXPECT_FALSE(widget->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(widget->mask().contains(QPoint(100, 75)));
    EXPECT_TRUE(widget->mask().contains(QPoint(10, 0)));

    // Setting 0,0 through SetSizeRoundCorner and then resizing gives an empty mask.
    dialog->SetSizeRoundCorner(L"0,0");
    widget->resize(210, 150);
    EXPECT_TRUE(widget->mask().isEmpty()); // the whole rectangle shows
}

TEST_F(SFQtDialogTest, TitleAlignmentIsExactAndCaseSensitive)
{
    // Only the exact lower-case words center and right move the title; other spellings and an
    // empty value keep x = 15. The title's width is its text advance plus one. For an advance of
    // 39 that is 40, centred at (300 - 40) / 2 = 130 and right-aligned at 260.
    struct Case {
        const wchar_t* align;
        int wantX; // -1: centred
    } cases[] = {{L"left", 15}, {L"Center", 15}, {L"RIGHT", 15}, {L"", 15}, {L"center", -1}, {L"right", -2}};
    for (const Case& c : cases) {
        // Each case uses its own dialog and sink, destroyed at the end of the loop body, so one
        // alignment cannot carry into the next.
        SFRecordingDialogSink s2;
        CSFDialog* d = CreateSFDialog(&s2, nullptr, 0);
        QWidget* w = static_cast<QWidget*>(s2.GetUIWnd());
        DialogStyle style = SFTestDialogStyle();
        style[53] = c.align;
        d->SetSkin(&style);
        d->MoveWindow(0, 0, 300, 100);
        d->Create(L"Title", nullptr);
        QLabel* label = w->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        const int tw = label->fontMetrics().horizontalAdvance("Title") + 1;
        const int want = c.wantX == -1 ? (300 - tw) / 2 : c.wantX == -2 ? 300 - tw : c.wantX;
        EXPECT_EQ(label->x(), want) << QString::fromWCharArray(c.align).toStdString();
        EXPECT_EQ(label->y(), 5);
        EXPECT_EQ(label->text(), "Title");
        // Create logs init 1 here, unlike the init 0 that starts a modal run.
        EXPECT_TRUE(s2.Has("init 1"));
        DestroySFDialog(d);
    }
}

TEST_F(SFQtDialogTest, WindowSizeFromTheSkinResizesAndCentres)
{
    // Position 57 gives a window size; applying it resizes the window and centres it in the
    // primary screen's available area. In a 1920x1040 area at 0,0 that places it at (760, 370).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    dialog->MoveWindow(3, 4, 50, 50);
    DialogStyle s = SFTestDialogStyle();
    s[57] = L"400,300";
    dialog->SetSkin(&s);
    EXPECT_EQ(widget->size(), QSize(400, 300));
    EXPECT_EQ(widget->pos(), QPoint(area.left() + (area.width() - 400) / 2, area.top() + (area.height() - 300) / 2));

    // Larger than the area: its top-left corner.
    s[57] = L"5000,4000";
    dialog->SetSkin(&s);
    // A size larger than the area is not centred into negative offsets; CenterWindow puts it at
    // the area's top-left.
    dialog->CenterWindow(nullptr);
    EXPECT_EQ(widget->pos(), area.topLeft());
}

TEST_F(SFQtDialogTest, InclusiveRectanglesOfTheWindowOperations)
{
    // RECT right and bottom are inclusive: 10..109 and 20..69 give 100 by 50, and the client
    // rectangle ends at 99, 49.
    RECT r{10, 20, 109, 69};
    dialog->MoveWindow(&r);
    EXPECT_EQ(widget->geometry(), QRect(10, 20, 100, 50));
    RECT client{};
    dialog->GetDlgClientRect(&client);
    EXPECT_EQ(client.right, 99);
    EXPECT_EQ(client.bottom, 49);
    // SetDlgWindowPos takes a plain width and height and answers 1. SF_SWP_NOMOVE keeps (10, 20)
    // and resizes to 30x40; SF_SWP_NOSIZE moves to (1, 2) and keeps 30x40.
    EXPECT_EQ(dialog->SetDlgWindowPos(nullptr, 1, 2, 30, 40, SF_SWP_NOMOVE), 1);
    EXPECT_EQ(widget->geometry(), QRect(10, 20, 30, 40));
    dialog->SetDlgWindowPos(nullptr, 1, 2, 30, 40, SF_SWP_NOSIZE);
    EXPECT_EQ(widget->geometry(), QRect(1, 2, 30, 40));
}

TEST_F(SFQtDialogTest, SendCloseMessageCancels)
{
    dialog->ShowWindow(1);
    // Message 15 leaves the dialog alone; 16 cancels it and hides it.
    dialog->SendDlgMessage(15, 0, 0);
    EXPECT_FALSE(sink.Has("cancel"));
    dialog->SendDlgMessage(16, 0, 0);
    EXPECT_TRUE(sink.Has("cancel"));
    EXPECT_FALSE(widget->isVisible());
}

TEST_F(SFQtDialogTest, FirstDroppedFileReachesTheScreen)
{
    dialog->ShowWindow(1);
    QMimeData data;
    // Two local files are dropped. The drag is accepted, and only the first path, spaces kept, is
    // logged.
    data.setUrls({QUrl::fromLocalFile("/tmp/first file.bin"), QUrl::fromLocalFile("/tmp/second.bin")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QApplication::sendEvent(widget, &drop);
    EXPECT_TRUE(sink.Has("drop /tmp/first file.bin"));
    EXPECT_FALSE(sink.Has("drop /tmp/second.bin"));

    // A non-local URL dropped after the log is cleared leaves no entry at all.
    QMimeData remote;
    remote.setUrls({QUrl("http://127.0.0.1/x")});
    QDragEnterEvent enter2(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter2);
    QDropEvent drop2(QPointF(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    sink.log.clear();
    QApplication::sendEvent(widget, &drop2);
    EXPECT_TRUE(sink.log.empty());
}

TEST_F(SFQtDialogTest, DestroyClearsTheWindowBeforeTellingTheScreen)
{
    // The timer is set so the dialog has one running when it is destroyed.
    dialog->SetDlgTimer(1, 10);
    DestroySFDialog(dialog);
    dialog = nullptr;
    EXPECT_TRUE(sink.Has("destroy"));
    // uiWndAtDestroy shows the sink's UI window was already null when destroy was logged; dialog
    // is reset so TearDown destroys nothing.
    EXPECT_EQ(sink.uiWndAtDestroy, nullptr);
}

// Once the program's end has begun no modal run starts, as if cancelled: the dialog is not
// shown nor told to start, and the choosers do not open; a chooser answered after the end
// began counts as cancelled. (A wait box opened then used to drop the close's pending quit
// and wait for work dropped for the end: the process never ended.)
TEST_F(SFQtDialogTest, NoModalRunOrChooserStartsOnceTheProgramsEndHasBegun)
{
    // Its destructor calls ForgetProgramEnd however the test leaves, so the program end noted here
    // does not reach later tests.
    struct Forget {
        ~Forget() { LumivoBase::ForgetProgramEnd(); }
    } forget;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Answers the next chooser that opens with name (typed, then Enter), before() first;
    // opened counts them.
    auto opened = std::make_shared<int>(0);
    // Each call starts a 5 ms poll owned by the widget, and a poll stops only when it finds a
    // visible modal QFileDialog. opened is shared so that the poll's copy can still count after
    // this scope.
    auto answerChooser = [&](const QString& name, std::function<void()> before) {
        auto* poll = new QTimer(widget);
        QObject::connect(poll, &QTimer::timeout, [opened, poll, name, before] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible())
                return;
            poll->stop();
            ++*opened;
            before();
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            QTest::keyClick(chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
        });
        poll->start(5);
    };
    std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, L'\0');
    wchar_t file[512] = {0};
    // choose opens a save chooser over widget; 1 means a name was taken, 0 that none was.
    auto choose = [&] {
        return SFShowFileDialog(record.data(), file, 512, 1, 0, L"SaveMode", nullptr, 0, L"(*.7z)", widget);
    };

    // Before the end a chooser answered takes its answer.
    answerChooser(dir.path() + "/a.7z", [] {});
    EXPECT_EQ(choose(), 1);
    EXPECT_EQ(*opened, 1);
    // Answered once the end has begun (the close taken while it was open): no answer.
    answerChooser(dir.path() + "/b.7z", [] { LumivoBase::NoteProgramEnd(); });
    EXPECT_EQ(choose(), 0);
    EXPECT_EQ(*opened, 2);

    // Once it has begun no chooser opens (one that did would be answered here).
    QFile there(dir.path() + "/c.7z");
    ASSERT_TRUE(there.open(QIODevice::WriteOnly));
    there.close();
    // This poll and the next stay pending, since no chooser appears to stop them.
    answerChooser(dir.path() + "/d.7z", [] {});
    EXPECT_EQ(choose(), 0);
    answerChooser(there.fileName(), [] {});
    EXPECT_EQ(SFShowOpenFileDialog(nullptr, file, 512, 1, nullptr, 0, nullptr, nullptr, 0, L"*.7z", nullptr, widget), 0);
    EXPECT_EQ(*opened, 2);
    // Nor does a modal dialog: a run that started would be ended with OK here.
    Later([this] { dialog->MFCOK(); });
    // DoModalDlg answers 2 at once, as for a cancel, without logging init or showing the dialog.
    EXPECT_EQ(dialog->DoModalDlg(), 2);
    EXPECT_FALSE(sink.Has("init 0"));
    EXPECT_FALSE(widget->isVisible());
}

} // namespace
