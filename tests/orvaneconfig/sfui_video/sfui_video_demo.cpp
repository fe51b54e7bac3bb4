// Demo screen of the video widgets, skinned from the generated skin folder beside the
// program: a 2 x 2 split screen fed with moving test patterns, a window in layout
// editing mode, a single live picture set up as the encode page sets it up, the focus
// chart in its three modes and the two scenes. Events are printed.
//   sfui_video_demo [--lang 0|1] [--grab <png>] [--after]
// With --grab the screen is saved after a short run (bar shown, a segment picked) and
// the program ends; --after first drags window 1 onto window 4 and commits the pick.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "SFFactory.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "video/SFQTVideoWindow.h"

namespace {

// Prints one line to stdout for each event raised by the three video windows; they all report to
// this one sink, so a line does not say which widget sent it.
class DemoSink : public ISFVideoWindowEvent {
public:
    void OnLayoutChanged() override { std::printf("layout changed\n"); }
    void OnBnClickedVideoClose(int index, int id) override { std::printf("close %d (id %d)\n", index, id); }
    void OnBnClickedVideoSnap(int index, int id) override { std::printf("snapshot %d (id %d)\n", index, id); }
    void OnBnClickedVideoProperty(int index, int id) override { std::printf("property %d (id %d)\n", index, id); }
    void OnFocusWndChanged(int now, int old) override { std::printf("focus id %d (was %d)\n", now, old); }
    void OnSubWndExchanged(int a, int b) override { std::printf("exchanged ids %d and %d\n", a, b); }
    void OnSubWinBoundChanged(int id) override { std::printf("bar moved, id %d\n", id); }
};

// A moving test pattern: a diagonal gradient in the window's hue with a bar that
// runs across it and a block that marks the frame number.
void DrawPattern(std::vector<unsigned char>& frame, int w, int h, int hue, int tick)
{
    // The bar's column moves 6 px per tick and wraps at the width: at w = 320, tick 60 puts it at
    // 360 % 320 = 40.
    const int bar = (tick * 6) % w;
    for (int y = 0; y < h; ++y) {
        // Rows are packed at w x 4 bytes with no padding, so the buffer must hold exactly w x h x
        // 4 bytes; the offset is formed in size_t.
        unsigned char* row = frame.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            // Adding x + y makes the gradient diagonal, tick x 3 slides it each frame, and % 256
            // keeps the shade within one byte.
            const int shade = ((x + y + tick * 3) % 256);
            // Bits 1, 2 and 4 of hue pick which of red, green and blue carry the shade, while the
            // rest stay dark: hue 3 shades red and green, and hue 6 shades green and blue.
            int r = (hue & 1) ? shade : 40;
            int g = (hue & 2) ? shade : 40;
            int b = (hue & 4) ? shade : 60;
            // Columns within 5 px of the bar, 11 in all, are painted near white over the gradient.
            if (std::abs(x - bar) < 6)
                r = g = b = 240;
            // Each pixel is stored as blue, green, red, then an opaque alpha byte.
            row[x * 4] = static_cast<unsigned char>(b);
            row[x * 4 + 1] = static_cast<unsigned char>(g);
            row[x * 4 + 2] = static_cast<unsigned char>(r);
            row[x * 4 + 3] = 0xFF;
        }
    }
}

// Fills the style's 21 text slots and its first two numbers by index; the meaning of each slot
// belongs to ImageVideoWindowStyle, so the array's order decides what every slot receives.
ImageVideoWindowStyle VideoSkin()
{
    ImageVideoWindowStyle s;
    const wchar_t* texts[21] = {L"NoVideo.png",         L"btn_videoclose.png",   L"btn_videoclose.png",
                                L"btn_videoclosedown.png", L"btn_videosnap.png",    L"btn_videosnap.png",
                                L"btn_videosnapdown.png", L"btn_propertynor.png",  L"btn_propertydown.png",
                                L"btn_propertynor.png",   L"btn_videorecordcheck.png", L"btn_videorecord.png",
                                L"16,16",                 L"5c6576",               L"353b48",
                                L"fa0000",                L"586f1b",               L"00fa00",
                                L"38b6ff",                L"2",                    L"2"};
    for (int i = 0; i < 21; ++i)
        s[i] = texts[i];
    s.nValue[0] = 4000;
    s.nValue[1] = 3000;
    return s;
}

// Places a bold text control 20 px high at x, y and w wide; its text goes through GetLangText, so
// it follows the language chosen before the screen is built.
void Caption(QWidget* parent, const wchar_t* key, int x, int y, int w)
{
    CSFStatic* s = CreateSFStatic(nullptr);
    s->Create(GetLangText(key), SF_WS_VISIBLE, RECT{x, y, x + w, y + 20}, parent, static_cast<unsigned>(-1));
    s->SetTextColor(0x5A4A3C);
    s->SetTextBold(1);
    s->SetTextAlignFlag(0x4);
}

// Builds a left-button mouse event from a widget-local point: a press holds the left button, a
// release reports the left button with none still held, and a move carries no button. sendEvent
// delivers it at once, so the widget has handled it when Send returns.
void Send(QWidget* w, QEvent::Type type, const QPoint& at)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SFSetApplication(&app);
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    const char* grabPath = nullptr;
    bool after = false;
    g_nLangIndex = 0;
    // --after needs no value and is tested before the break, so it counts even as the last
    // argument; --grab and --lang read the next argument, which is why the loop stops when none
    // follows. Only --lang 1 selects index 1; any other value selects 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--after") == 0)
            after = true;
        if (i + 1 == argc)
            break;
        if (std::strcmp(argv[i], "--grab") == 0)
            grabPath = argv[i + 1];
        if (std::strcmp(argv[i], "--lang") == 0)
            g_nLangIndex = std::atoi(argv[i + 1]) == 1 ? 1 : 0;
    }

    QWidget screen;
    screen.setWindowTitle(QString::fromWCharArray(GetLangText(L"Video widgets")));
    screen.setStyleSheet("background-color: #EDEFF5;");
    screen.resize(1100, 640);
    DemoSink sink;
    ImageVideoWindowStyle skin = VideoSkin();

    Caption(&screen, L"Split screen: drag to exchange, wheel to zoom", 16, 12, 480);
    // Mode 0 with 2 x 2 gives the split screen; the static_cast relies on the factory returning a
    // CSFQTVideoWindow, whose Layout() the grab step uses.
    auto* split = static_cast<CSFQTVideoWindow*>(CreateSFVideoWindow(0, &sink, 2, 2));
    split->Create(L"split", RECT{16, 36, 496, 396}, &screen, 1);
    split->SetSkin(&skin);
    split->SetDefaultLayout(DEFAULT_LAYOUT(1));
    for (int i = 0; i < 4; ++i)
        split->SetSubWinVideo(i, 1);

    Caption(&screen, L"Layout editing: click a segment", 512, 12, 290);
    // The editor is made with mode 1 and kept as the base pointer; the grab step casts it back
    // with dynamic_cast to reach its splitters.
    CSFVideoWindow* editor = CreateSFVideoWindow(1, &sink, 0, 0);
    editor->Create(L"editor", RECT{512, 36, 792, 216}, &screen, 2);
    editor->SetSkin(&skin);
    editor->SetDefaultLayout(DEFAULT_LAYOUT(5));

    Caption(&screen, L"Live preview: zoom and pan", 512, 226, 290);
    auto* preview = static_cast<CSFQTVideoWindow*>(CreateSFVideoWindow(0, &sink, 1, 1));
    preview->Create(L"preview", RECT{512, 250, 792, 396}, &screen, 3);
    preview->SetSkin(&skin);
    preview->SetDefaultLayout(DEFAULT_LAYOUT(0));
    preview->SetSubWinCtrlsVisible(0);
    preview->SetFrameZoomMode(0);
    preview->SetDragMode(1);
    preview->SetSubWinVideo(0, 1);

    Caption(&screen, L"Focus chart", 808, 12, 276);
    CSFVideoInFocus* charts[3];
    // Three charts are stacked 122 px apart, each 111 px tall and all with control id 1111; chart
    // 0 keeps mode 0 and the other two start in mode 1.
    for (int m = 0; m < 3; ++m) {
        charts[m] = CreateSFVideoInFocus();
        charts[m]->Create(L"VideoInFocus", SF_WS_VISIBLE, RECT{808, 36 + 122 * m, 1083, 147 + 122 * m}, &screen,
                          1111);
        charts[m]->SetString(GetLangText(L"Focus value"), 0);
        charts[m]->SetString(GetLangText(L"Click Sample to start"), 1);
        charts[m]->SetMode(m == 0 ? 0 : 1);
    }

    Caption(&screen, L"Horizontal field of view", 16, 410, 480);
    CSFHorizontalScene* scene = CreateSFHorizontalScene();
    ImageHorizontalStyle sceneSkin;
    sceneSkin[0] = L"scene_camera.png";
    sceneSkin[1] = L"scene_marker.png";
    sceneSkin[2] = L"scene_marker_drag.png";
    scene->SetSkin(&sceneSkin);
    scene->Create(L"scene", SF_WS_VISIBLE, RECT{16, 434, 495, 623}, &screen, 4);

    Caption(&screen, L"Simulation", 512, 410, 280);
    CSFSimulationScene* simulation = CreateSFSimulationScene();
    ImageSimulationlStyle simSkin;
    simSkin[1] = L"scene_person.png";
    simulation->SetSkin(&simSkin);
    simulation->Create(L"simulation", SF_WS_VISIBLE, RECT{512, 434, 791, 623}, &screen, 5);

    // Sampled focus values: a peak while the lens turns, then the live value.
    for (int i = 0; i < 160; ++i) {
        // A bell of height 900 centred on sample 70 and about 28 samples wide sits over a floor of
        // 60, with a jitter of 0 to 22 from (i x 37) % 23: at i = 70 that gives 900 + 60 + 14 =
        // 974.
        const int v = static_cast<int>(900 * std::exp(-std::pow((i - 70) / 28.0, 2)) + 60 + (i * 37) % 23);
        charts[1]->AddPointY(v);
        charts[2]->AddPointY(v);
    }
    // Chart 2 switches to mode 2 only after it holds the same 160 samples as chart 1, then takes
    // the first live value, 760.
    charts[2]->SetMode(2);
    charts[2]->AddPointY(760);

    int tick = 0;
    // One 320 x 240 buffer is redrawn for each of the four split windows in turn and one 640 x 480
    // buffer serves the preview, both 4 bytes a pixel as DrawPattern writes them.
    std::vector<unsigned char> frame(320 * 240 * 4);
    std::vector<unsigned char> big(640 * 480 * 4);
    QTimer feed;
    // The lambda captures locals of main by reference, and they live until exec returns. Window id
    // gets hue id + 1 and a tick offset of id x 20, which puts its bar 120 px ahead of the
    // previous window's; chart 2 gets 760 plus or minus 60 on a sine.
    QObject::connect(&feed, &QTimer::timeout, [&] {
        ++tick;
        for (int id = 0; id < 4; ++id) {
            DrawPattern(frame, 320, 240, id + 1, tick + id * 20);
            split->RenderSubWin(id, frame.data(), RENDER_DATA_TYPE(1), 320, 240);
        }
        DrawPattern(big, 640, 480, 6, tick);
        preview->RenderSubWin(0, big.data(), RENDER_DATA_TYPE(1), 640, 480);
        charts[2]->AddPointY(760 + static_cast<int>(60 * std::sin(tick / 8.0)));
    });
    // An interval of 40 ms gives 25 frames a second.
    feed.start(40);
    screen.show();

    if (grabPath) {
        // The input is sent at 900 ms, leaving 600 ms before the grab at 1500 ms.
        QTimer::singleShot(900, [&] {
            // The bar over the second window, a segment picked in the editor, and a
            // zoomed, panned live picture.
            const QRect second = split->Layout().Windows().at(1);
            Send(split, QEvent::MouseMove, second.center());
            auto* editorWidget = dynamic_cast<CSFQTVideoWindow*>(editor);
            // HorizontalId(0, 1) names the horizontal splitter segment that is hovered and, with
            // --after, clicked.
            const QRect segment =
                editorWidget->Layout().Splitters().at(CQTVideoWindowLayout::HorizontalId(0, 1)).rect;
            Send(editorWidget, QEvent::MouseMove, segment.center());
            if (after) {
                // A press on window 0 and a release on window 3 is the drag of window 1 onto
                // window 4; the press and release on the segment then commit the pick.
                Send(split, QEvent::MouseButtonPress, split->Layout().Windows().at(0).center());
                Send(split, QEvent::MouseButtonRelease, split->Layout().Windows().at(3).center());
                Send(editorWidget, QEvent::MouseButtonPress, segment.center());
                Send(editorWidget, QEvent::MouseButtonRelease, segment.center());
            }
            for (int i = 0; i < 4; ++i) {
                // Each event is one upward wheel notch, an angle delta of 120 with no pixel delta,
                // at local point (60, 60); four are sent.
                QWheelEvent wheel(QPointF(60, 60), preview->mapToGlobal(QPoint(60, 60)), QPoint(), QPoint(0, 120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(preview, &wheel);
            }
        });
        QTimer::singleShot(1500, [&] {
            // The path is used as given, in the local 8-bit encoding, and the exit code is 0 only
            // when saving succeeds.
            const bool ok = screen.grab().save(QString::fromLocal8Bit(grabPath));
            std::printf("%s %s\n", ok ? "saved" : "could not save", grabPath);
            app.exit(ok ? 0 : 1);
        });
    }
    // Without --grab nothing calls exit, so the demo runs until its window is closed.
    return app.exec();
}
