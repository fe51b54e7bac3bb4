// The Qt video window driven as a user drives it, with a sink that records its events.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "SFTestKit.h"
#include "video/SFQTScenes.h"
#include "video/SFQTVideoWindow.h"

namespace {

// Each event becomes one "name a b" string in arrival order, so a test can compare the whole
// sequence. lastUp keeps the point of the last release.
class RecordingSink : public ISFVideoWindowEvent {
public:
    void OnLayoutChanged() override { log.push_back("layout"); }
    void OnBnClickedVideoClose(int index, int id) override { Log("close", index, id); }
    void OnBnClickedVideoSnap(int index, int id) override { Log("snap", index, id); }
    void OnBnClickedVideoRecord(int index, int id, int checked) override
    {
        Log("record", index, id);
        // The checked state is appended after index and id, as in "record 1 1 0".
        log.back() += " " + std::to_string(checked);
    }
    void OnBnClickedVideoProperty(int index, int id) override { Log("property", index, id); }
    // In the logs below, the focus numbers match sub-window ids: after an exchange, position 3
    // holds id 1 and the event reads "focus 1 3".
    void OnFocusWndChanged(int now, int old) override { Log("focus", now, old); }
    void OnSubWndExchanged(int dragged, int target) override { Log("exchanged", dragged, target); }
    // Only the id is logged for a bound change.
    void OnSubWinBoundChanged(int id) override { log.push_back("bound " + std::to_string(id)); }
    void VideoWidow_OnLButtonDown(int index, int id, POINT&) override { Log("down", index, id); }
    void VideoWidow_OnLButtonUp(int index, int id, POINT& p) override
    {
        Log("up", index, id);
        lastUp = p;
    }
    void Log(const char* what, int a, int b) { log.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b)); }
    std::vector<std::string> log;
    POINT lastUp = {0, 0};
};

// A shown 2 x 2 (or other) window in a host widget, created as a screen creates it.
struct Fixture {
    // The static_cast relies on the factory returning a CSFQTVideoWindow, which the factory test
    // checks with dynamic_cast. The slot seen later is 401 x 301, so the RECT's right and bottom
    // count as inclusive.
    explicit Fixture(int mode = 0, int rows = 2, int columns = 2, bool withSink = true)
    {
        SFTestApp();
        host = std::make_unique<QWidget>();
        host->resize(420, 320);
        window = static_cast<CSFQTVideoWindow*>(CreateSFVideoWindow(mode, withSink ? &sink : nullptr, rows, columns));
        window->Create(L"video", RECT{0, 0, 400, 300}, host.get(), 77);
        host->show();
        // The log is cleared after waiting for the show and pumping the queued resize change, so
        // each test sees only the events it causes.
        SFTestWaitFor([&] { return window->isVisible(); });
        SFTestPump(20); // the queued change of the resize on show
        sink.log.clear();
    }
    // Centre of the window at a position, in the control's coordinates.
    QPoint Centre(int position) const { return window->Layout().Windows().at(position).center(); }
    // The deepest widget under a control point and the point in its coordinates.
    QWidget* Under(const QPoint& p, QPoint* local) const
    {
        // childAt gives the deepest child. Over no child, the window itself receives the event.
        QWidget* w = window->childAt(p);
        if (!w)
            w = window;
        *local = w->mapFrom(window, p);
        return w;
    }
    // Press over one point and release over another, as the pointer does: the
    // release goes to the widget that took the press.
    void Drag(const QPoint& from, const QPoint& to)
    {
        // No move events are sent between press and release, so only the press and release
        // positions count.
        QPoint local;
        QWidget* grabber = Under(from, &local);
        QTest::mousePress(grabber, Qt::LeftButton, Qt::NoModifier, local);
        QTest::mouseRelease(grabber, Qt::LeftButton, Qt::NoModifier, grabber->mapFrom(window, to));
    }
    void MoveTo(const QPoint& p)
    {
        QPoint local;
        QWidget* w = Under(p, &local);
        // A move with no button held, as hovering makes, is what brings up the button bar and the
        // segment highlight.
        QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    void Wheel(QWidget* w, const QPoint& at, int delta)
    {
        // The angle delta is (0, delta). 120 is one wheel step, and its sign chooses zoom in or
        // out in the tests below.
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
    RecordingSink sink;
    std::unique_ptr<QWidget> host;
    CSFQTVideoWindow* window = nullptr;
};

std::vector<unsigned char> Frame(int w, int h, QRgb colour)
{
    // 32-bit pixels in blue, green, red, alpha byte order with alpha 255. A 64 x 48 frame is 12288
    // bytes.
    std::vector<unsigned char> data(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < data.size(); i += 4) {
        data[i] = static_cast<unsigned char>(qBlue(colour));
        data[i + 1] = static_cast<unsigned char>(qGreen(colour));
        data[i + 2] = static_cast<unsigned char>(qRed(colour));
        data[i + 3] = 0xFF;
    }
    return data;
}

TEST(VideoWindow, FactoriesAnswerControls)
{
    SFTestApp();
    // Each factory returns its Qt class, and unique_ptr deletes the object.
    std::unique_ptr<CSFVideoWindow> window(CreateSFVideoWindow(0, nullptr, 1, 1));
    ASSERT_NE(window, nullptr);
    EXPECT_NE(dynamic_cast<CSFQTVideoWindow*>(window.get()), nullptr);
    std::unique_ptr<CSFVideoInFocus> chart(CreateSFVideoInFocus());
    EXPECT_NE(dynamic_cast<CSFQTVideoInFocus*>(chart.get()), nullptr);
    std::unique_ptr<CSFHorizontalScene> scene(CreateSFHorizontalScene());
    EXPECT_NE(dynamic_cast<CSFQTHorizontalScene*>(scene.get()), nullptr);
    std::unique_ptr<CSFSimulationScene> simulation(CreateSFSimulationScene());
    EXPECT_NE(dynamic_cast<CSFQTSimulationScene*>(simulation.get()), nullptr);
}

// The encode page's set-up: one sub-window, id 0, focused.
TEST(VideoWindow, SingleWindowAsTheEncodePageMakesIt)
{
    Fixture f(0, 1, 1);
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(0));
    EXPECT_EQ(f.window->GetSubWinID(0), 0);
    EXPECT_EQ(f.window->GetCurrentSubWinCount(), 1);
    EXPECT_EQ(f.window->GetCurrentSubWinIndex(), 0);
    EXPECT_EQ(f.window->GetSubWinIndexFromID(0), 0);
    // A position past the only sub-window answers -1 for the id and null for the handle.
    EXPECT_EQ(f.window->GetSubWinID(1), -1);
    HWND__* handle = f.window->GetSubWinHandle(0);
    ASSERT_NE(handle, nullptr);
    // The native handle is the play widget's winId.
    EXPECT_EQ(reinterpret_cast<WId>(handle), f.window->SubWindowAt(0)->Play()->winId());
    EXPECT_EQ(f.window->GetSubWinHandle(1), nullptr);
    // Preset 10 has no text, so SetDefaultLayout answers 0.
    EXPECT_EQ(f.window->SetDefaultLayout(DEFAULT_LAYOUT(10)), 0);
    // The bar buttons exist only in video mode; none is shown before the pointer comes.
    for (int id : {1000, 1001, 1002, 1003}) {
        ASSERT_NE(f.window->BarButton(id), nullptr) << id;
        EXPECT_FALSE(f.window->BarButton(id)->isVisible()) << id;
    }
}

TEST(VideoWindow, FewerWindowsHideFromTheOldCountDownAndFocusFallsBack)
{
    Fixture f;
    ASSERT_EQ(f.window->SetDefaultLayout(DEFAULT_LAYOUT(1)), 1);
    // Focusing the focused sub-window again answers 0.
    ASSERT_EQ(f.window->SetFocusSubWin(2), 1);
    EXPECT_EQ(f.window->SetFocusSubWin(2), 0);
    f.sink.log.clear();
    ASSERT_EQ(f.window->SetDefaultLayout(DEFAULT_LAYOUT(0)), 1);
    // Focus falls back to position 0 and is reported before the layout change.
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"focus 0 2", "layout"}));
    EXPECT_TRUE(f.window->SubWindowAt(0)->isVisible());
    for (int p : {1, 2, 3})
        EXPECT_FALSE(f.window->SubWindowAt(p)->isVisible()) << p;
    EXPECT_EQ(f.window->GetCurrentSubWinIndex(), 0);
    // The single slot covers the whole 401 x 301 control.
    EXPECT_EQ(f.window->SubWindowAt(0)->Slot(), QRect(0, 0, 401, 301));

    // A refused text keeps the layout and still answers 1 with the event.
    f.sink.log.clear();
    // Zero rows is refused by the layout, yet SetLayout still answers 1 and raises the layout
    // event with the old layout.
    EXPECT_EQ(f.window->SetLayout("0/0/1/400:300//"), 1);
    EXPECT_EQ(f.window->GetCurrentSubWinCount(), 1);
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"layout"}));
}

TEST(VideoWindow, DraggingOneSubWindowOntoAnotherExchangesThem)
{
    Fixture f;
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
    // Focusing position 3 first makes the old value in the exchange's focus event 3.
    f.window->SetFocusSubWin(3);
    const QRect slot3 = f.window->SubWindowAt(3)->Slot();
    f.sink.log.clear();
    f.Drag(f.Centre(1), f.Centre(3));
    // The release is reported on the sub-window under it (position 3), not the one that took the
    // press, and only then come the exchange and the focus change.
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"down 1 1", "up 3 3", "exchanged 1 3", "focus 1 3"}));
    EXPECT_EQ(f.window->GetSubWinID(3), 1);
    EXPECT_EQ(f.window->GetSubWinID(1), 3);
    // Slots stay with positions while the ids move, so position 3 keeps its slot and now holds id
    // 1.
    EXPECT_EQ(f.window->SubWindowAt(3)->Slot(), slot3);
    EXPECT_EQ(f.window->SubWindowAt(3)->Id(), 1);
    EXPECT_EQ(f.window->FocusedIndex(), 3);

    // A press and release on one sub-window focuses it.
    f.sink.log.clear();
    f.Drag(f.Centre(2), f.Centre(2));
    // The old value 1 is the id now at the focused position 3.
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"down 2 2", "up 2 2", "focus 2 1"}));
}

TEST(VideoWindow, NoExchangeInDragModeOrWithExchangeOff)
{
    for (int setting = 0; setting < 2; ++setting) {
        Fixture f;
        f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
        // Setting 0 turns on drag mode, and setting 1 turns off exchange. Both give only the press
        // and release events, with no exchange and no focus change.
        if (setting == 0)
            f.window->SetDragMode(1);
        else
            f.window->EableSubWinExchange(0);
        f.sink.log.clear();
        f.Drag(f.Centre(0), f.Centre(3));
        EXPECT_EQ(f.sink.log, std::vector<std::string>({"down 0 0", "up 3 3"})) << setting;
        EXPECT_EQ(f.window->GetSubWinID(3), 3);
    }
}

TEST(VideoWindow, NoSinkNoEvents)
{
    Fixture f(0, 2, 2, false);
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
    f.Drag(f.Centre(1), f.Centre(3));
    // Without a sink the exchange still happens and the recording sink hears nothing.
    EXPECT_EQ(f.window->GetSubWinID(3), 1); // the exchange itself still happens
    EXPECT_TRUE(f.sink.log.empty());
}

TEST(VideoWindow, GetLayoutNeedsRoomForTheTerminator)
{
    Fixture f;
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
    QString text;
    f.window->Layout().ToString(text);
    const std::string expected = text.toStdString();
    std::vector<char> buffer(expected.size() + 1, 'x');
    // A size equal to the text length leaves no room for the terminator, so GetLayout answers 0
    // and writes nothing: buffer[0] is still 'x'.
    EXPECT_EQ(f.window->GetLayout(buffer.data(), static_cast<int>(expected.size())), 0);
    EXPECT_EQ(buffer[0], 'x');
    ASSERT_EQ(f.window->GetLayout(buffer.data(), static_cast<int>(buffer.size())), 1);
    EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST(VideoWindow, StoredFramesShowOnlyWhenDrawn)
{
    Fixture f(0, 1, 1);
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(0));
    // Frames are rendered only after SetSubWinVideo(0, 1).
    f.window->SetSubWinVideo(0, 1);
    CSFQTVideoWindowPlayWnd* play = f.window->SubWindowAt(0)->Play();
    const QPoint centre(play->width() / 2, play->height() / 2);
    std::vector<unsigned char> red = Frame(64, 48, qRgb(255, 0, 0));
    // Type 2 stores the red frame without drawing it, so the centre is not red.
    ASSERT_EQ(f.window->RenderSubWin(0, red.data(), RENDER_DATA_TYPE(2), 64, 48), 1);
    EXPECT_NE(play->grab().toImage().pixel(centre), qRgb(255, 0, 0));
    std::vector<unsigned char> blue = Frame(64, 48, qRgb(0, 0, 255));
    // Type 1 draws, the centre turns blue, and PictureSize follows the frame.
    ASSERT_EQ(f.window->RenderSubWin(0, blue.data(), RENDER_DATA_TYPE(1), 64, 48), 1);
    EXPECT_EQ(play->grab().toImage().pixel(centre), qRgb(0, 0, 255));
    EXPECT_EQ(play->PictureSize(), QSize(64, 48));

    // Position 5, zero width and negative height are refused with 0.
    EXPECT_EQ(f.window->RenderSubWin(5, blue.data(), RENDER_DATA_TYPE(1), 64, 48), 0);
    EXPECT_EQ(f.window->RenderSubWin(0, blue.data(), RENDER_DATA_TYPE(1), 0, 48), 0);
    EXPECT_EQ(f.window->RenderSubWin(0, blue.data(), RENDER_DATA_TYPE(1), 64, -1), 0);
    // Null data answers 1 and leaves the last picture drawn.
    EXPECT_EQ(f.window->RenderSubWin(0, nullptr, RENDER_DATA_TYPE(1), 64, 48), 1);
    EXPECT_EQ(play->grab().toImage().pixel(centre), qRgb(0, 0, 255));
}

// The wheel over the picture shrinks its source rectangle by 20 px; a result under
// 10 px, or any step before the first frame, changes nothing.
TEST(VideoWindow, WheelZoomsThePictureButNotBelowTenPixels)
{
    const struct {
        int w, h;
        QRect after;
    } cases[] = {{40, 30, QRect(10, 0, 20, 15)}, {28, 21, QRect(0, 0, 28, 21)}, {0, 0, QRect()}};
    for (const auto& c : cases) {
        Fixture f(0, 1, 1, false);
        f.window->SetDefaultLayout(DEFAULT_LAYOUT(0));
        f.window->SetSubWinVideo(0, 1);
        CSFQTVideoWindowPlayWnd* play = f.window->SubWindowAt(0)->Play();
        if (c.w > 0) {
            std::vector<unsigned char> frame = Frame(c.w, c.h, qRgb(9, 9, 9));
            f.window->RenderSubWin(0, frame.data(), RENDER_DATA_TYPE(1), c.w, c.h);
        }
        const QRect before = play->SourceRect();
        f.Wheel(play, QPoint(play->width() / 2, play->height() / 2), 120);
        const QRect after = play->SourceRect();
        if (c.w == 0) {
            EXPECT_EQ(after, before);
        } else { // split around the pointer in the middle
            EXPECT_EQ(after.size(), c.after.size()) << c.w;
            EXPECT_EQ(after.left(), c.after.left()) << c.w;
            EXPECT_TRUE(QRect(0, 0, c.w, c.h).contains(after)) << c.w;
        }
        if (c.w == 40) { // and back out to the whole picture
            // Two steps out from one step in end at the whole picture and go no further.
            f.Wheel(play, QPoint(play->width() / 2, play->height() / 2), -120);
            f.Wheel(play, QPoint(play->width() / 2, play->height() / 2), -120);
            EXPECT_EQ(play->SourceRect(), QRect(0, 0, 40, 30));
        }
    }
}

// The encode page's set-up pans a picture zoomed by the wheel; the surface never
// uncovers its fit rectangle.
TEST(VideoWindow, DragModePansAZoomedSurface)
{
    Fixture f(0, 1, 1);
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(0));
    ImageVideoWindowStyle style;
    style.nValue[0] = 4000;
    style.nValue[1] = 3000;
    style[12] = L"16,16";
    f.window->SetSkin(&style);
    // With the sub-window controls hidden, frame zoom off and drag mode on, a left drag pans the
    // picture.
    f.window->SetSubWinCtrlsVisible(0);
    f.window->SetFrameZoomMode(0);
    f.window->SetDragMode(1);
    f.window->SetSubWinVideo(0, 1);
    CSFQTVideoWindowPlayWnd* play = f.window->SubWindowAt(0)->Play();
    const QRect fit = play->FitRect();
    for (int i = 0; i < 5; ++i)
        f.Wheel(f.window, f.Centre(0), 120);
    ASSERT_TRUE(play->IsZoomed());
    ASSERT_GT(play->width(), fit.width());
    const QRect zoomed = play->geometry();
    EXPECT_TRUE(zoomed.contains(fit));

    QPoint local;
    QWidget* grabber = f.Under(f.Centre(0), &local);
    QTest::mousePress(grabber, Qt::LeftButton, Qt::NoModifier, local);
    QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grabber, &move);
    // The move right is limited to the gap between the two left edges, so the surface's left edge
    // never passes the fit's left edge. A gap of 12 allows a shift of 12 even for a 30 px move.
    EXPECT_EQ(play->geometry(), zoomed.translated(std::min(30, fit.left() - zoomed.left()), 0));
    QMouseEvent far(QEvent::MouseMove, local + QPoint(-5000, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grabber, &far);
    // A far move left stops when the right edges meet.
    EXPECT_EQ(play->geometry().right(), fit.right());
    QTest::mouseRelease(grabber, Qt::LeftButton, Qt::NoModifier, local);

    // Shrinking back to the fit size leaves zoom.
    for (int i = 0; i < 6; ++i)
        f.Wheel(f.window, f.Centre(0), -120);
    EXPECT_FALSE(play->IsZoomed());
    EXPECT_EQ(play->geometry(), fit);
}

// Frame zoom: a drawn rectangle of at least 10 x 10 fills the picture, centred.
TEST(VideoWindow, FrameZoomFillsThePictureWithTheDrawnRectangle)
{
    Fixture f(0, 1, 1);
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(0));
    ImageVideoWindowStyle style;
    style.nValue[0] = 4000;
    style.nValue[1] = 3000;
    f.window->SetSkin(&style);
    f.window->SetFrameZoomMode(1);
    f.window->SetSubWinVideo(0, 1);
    CSFQTVideoWindowPlayWnd* play = f.window->SubWindowAt(0)->Play();
    const QRect fit = play->FitRect();

    // The drawn rectangle is read in play-widget coordinates while the button is held.
    QTest::mousePress(play, Qt::LeftButton, Qt::NoModifier, QPoint(140, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(260, 190), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(play, &move);
    RECT drawn = {0, 0, 0, 0};
    f.window->GetFrameOSDRect(drawn);
    EXPECT_EQ(drawn.left, 140);
    EXPECT_EQ(drawn.top, 100);
    EXPECT_EQ(drawn.right, 260);
    EXPECT_EQ(drawn.bottom, 190);
    QTest::mouseRelease(play, Qt::LeftButton, Qt::NoModifier, QPoint(260, 190));
    // After release the drawn rectangle reads cleared.
    f.window->GetFrameOSDRect(drawn);
    EXPECT_EQ(drawn.right, 0);
    ASSERT_TRUE(play->IsZoomed());
    // The width 260 - 140 + 1 = 121 becomes the fit width, so the scale is fit.width / 121.
    EXPECT_NEAR(play->width(), fit.width() * fit.width() / 121.0, 3);
    // The rectangle's centre now lies in the middle of the sub-window.
    const double scale = play->width() / static_cast<double>(fit.width());
    // The drawn centre (200, 145), scaled, lands at the centre of HomeRect.
    EXPECT_NEAR(play->x() + 200 * scale, play->HomeRect().center().x(), 3);
    EXPECT_NEAR(play->y() + 145 * scale, play->HomeRect().center().y(), 3);

    // A rectangle under 10 px changes nothing.
    f.window->ResetSubWinSizeToMin(0);
    ASSERT_EQ(play->geometry(), fit);
    QTest::mousePress(play, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // The release gives a rectangle 9 px wide (100 to 108 inclusive), which is under 10, so
    // nothing zooms.
    QTest::mouseRelease(play, Qt::LeftButton, Qt::NoModifier, QPoint(108, 130));
    EXPECT_FALSE(play->IsZoomed());
    EXPECT_EQ(play->geometry(), fit);
}

TEST(VideoWindow, ButtonBarFollowsThePointerAndTakesTheTopOfThePicture)
{
    Fixture f;
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
    ImageVideoWindowStyle style;
    style[12] = L"16,16";
    f.window->SetSkin(&style);
    f.window->SetSubWinVideo(1, 1);
    f.sink.log.clear();
    f.MoveTo(f.Centre(1));
    QWidget* close = f.window->BarButton(1000);
    const QRect slot = f.window->SubWindowAt(1)->Slot();
    ASSERT_TRUE(close->isVisible());
    // The buttons are laid right to left from 5 px inside the slot's right edge, 18 px apart, 3 px
    // below its top. 1002 is hidden.
    EXPECT_EQ(close->pos(), QPoint(slot.right() - 16 - 5, slot.top() + 3));
    EXPECT_EQ(f.window->BarButton(1001)->pos(), QPoint(slot.right() - 16 - 5 - 18, slot.top() + 3));
    EXPECT_EQ(f.window->BarButton(1003)->pos(), QPoint(slot.right() - 16 - 5 - 36, slot.top() + 3));
    EXPECT_FALSE(f.window->BarButton(1002)->isVisible());
    // Showing the bar over sub-window 1 is reported as a bound change for id 1. The picture then
    // starts at least 24 px down, under the bar.
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"bound 1"}));
    EXPECT_GE(f.window->SubWindowAt(1)->Play()->geometry().top(), 24);

    // Clicks at (4, 4) inside the close and snap buttons report the position and id of the
    // sub-window carrying the bar.
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QTest::mouseClick(f.window->BarButton(1001), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"bound 1", "close 1 1", "snap 1 1"}));

    f.sink.log.clear();
    f.MoveTo(f.Centre(2));
    // The bar moves to sub-window 2's slot: right edge - 21, and y = 150 + 3.
    EXPECT_EQ(close->pos(), QPoint(f.window->SubWindowAt(2)->Slot().right() - 21, 153));
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"bound 1"})); // 1 gets its area back
    // Leaving the control hides the bar.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.window, &leave);
    EXPECT_FALSE(close->isVisible());
}

// The record toggle shows the state stored for the sub-window that carries the bar.
TEST(VideoWindow, RecordStateFollowsTheBar)
{
    Fixture f;
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
    // Button 1002 is a CSFRadioBox that shows the stored record state.
    auto* toggle = dynamic_cast<CSFRadioBox*>(f.window->BarButton(1002));
    ASSERT_NE(toggle, nullptr);
    f.window->SetSubWinRecordState(1, 1);
    // The state set for sub-window 1 shows at once on the toggle.
    EXPECT_EQ(toggle->GetCheck(), 1);
    f.MoveTo(f.Centre(2));
    EXPECT_EQ(toggle->GetCheck(), 0);
    f.MoveTo(f.Centre(1));
    EXPECT_EQ(toggle->GetCheck(), 1);
    f.window->SetSubWinRecordState(1, 0);
    // The cleared state for 1 shows only when the bar comes back onto it.
    f.MoveTo(f.Centre(2));
    f.MoveTo(f.Centre(1));
    EXPECT_EQ(toggle->GetCheck(), 0);
}

TEST(VideoWindow, EditingModeHighlightsAndCommitsSegments)
{
    // Mode 1 with a 0 x 0 grid is accepted, and the preset still gives four sub-windows. In this
    // mode GetSubWinID(0) answers -1.
    Fixture f(1, 0, 0);
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
    ASSERT_EQ(f.window->GetCurrentSubWinCount(), 4);
    EXPECT_EQ(f.window->GetSubWinID(0), -1);
    f.sink.log.clear();
    // The point is the centre of V(0,0)'s segment band, so hovering it must highlight that
    // segment.
    const QPoint onSegment = f.window->Layout().Splitters().at(CQTVideoWindowLayout::VerticalId(0, 0)).rect.center();
    f.MoveTo(onSegment);
    EXPECT_FALSE(f.window->Highlighted().isEmpty());
    EXPECT_TRUE(f.window->Highlighted().contains(onSegment));
    // The click commits the pick, reports the layout change, and merges two cells: 4 windows
    // become 3.
    QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, onSegment);
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"layout"}));
    EXPECT_EQ(f.window->GetCurrentSubWinCount(), 3);
    // A release away from every segment commits nothing.
    f.MoveTo(QPoint(50, 50));
    EXPECT_TRUE(f.window->Highlighted().isEmpty());
    QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(f.window->GetCurrentSubWinCount(), 3);
}

TEST(VideoWindow, ResizeRelaysAndReportsLater)
{
    Fixture f;
    f.window->SetDefaultLayout(DEFAULT_LAYOUT(1));
    f.sink.log.clear();
    // The layout is relaid at once to 300 x 200, so the slot at position 3 becomes 150 x 150 at
    // (150, 100) before any event.
    f.window->MoveWindow(0, 0, 300, 200);
    EXPECT_TRUE(f.sink.log.empty()); // queued
    EXPECT_EQ(f.window->Layout().GetSize(), QSize(300, 200));
    EXPECT_EQ(f.window->SubWindowAt(3)->Slot(), QRect(150, 100, 150, 100));
    // The layout event is queued, so it is waited for, and it then arrives alone.
    ASSERT_TRUE(SFTestWaitFor([&] { return !f.sink.log.empty(); }));
    EXPECT_EQ(f.sink.log, std::vector<std::string>({"layout"}));
}

} // namespace
