// Buttons, check boxes, radio boxes and static texts driven as a user would.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTest>

#include "SFCtlTestKit.h"
#include "SFFactory.h"
#include "backend/SFQtProcess.h"
#include "controls/SFControlKit.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTComboBox.h"
#include "controls/SFQTEditCtrl.h"
#include "controls/SFQTRadioBox.h"
#include "controls/SFQTStatic.h"

namespace {

// Controls in these tests are created visible unless 0 is passed as the style.
const unsigned long kVisible = SF_WS_VISIBLE;

// The sinks write into the fixture's log, so their entries interleave with the parent's "cmd"
// lines in the order the events happened.
struct ButtonSink : ISFButtonEvent {
    explicit ButtonSink(SFCtlLog* l) : log(l) {}
    void BTN_OnLButtonDown(int id, unsigned, POINT) override { log->Add("down " + std::to_string(id)); }
    void BTN_OnLButtonUp(int id, unsigned, POINT) override { log->Add("up " + std::to_string(id)); }
    void BTN_OnClicked(int id) override { log->Add("clicked " + std::to_string(id)); }
    SFCtlLog* log;
};

struct CheckSink : ISFCheckBoxEvent {
    explicit CheckSink(SFCtlLog* l) : log(l) {}
    // Unlike ButtonSink, the check box's down and up callbacks take no arguments, so the log line
    // carries no id.
    void BTN_OnLButtonDown() override { log->Add("down"); }
    void BTN_OnLButtonUp() override { log->Add("up"); }
    void Check_OnCheckStateChanged(int checked, int id, POINT) override
    {
        log->Add("state " + std::to_string(checked) + " " + std::to_string(id));
    }
    SFCtlLog* log;
};

struct RadioSink : ISFRadioBoxEvent {
    explicit RadioSink(SFCtlLog* l) : log(l) {}
    void RADIO_OnClicked(int checked, int id, POINT) override
    {
        log->Add("radio " + std::to_string(checked) + " " + std::to_string(id));
    }
    SFCtlLog* log;
};

struct StaticSink : ISFStaticEvent {
    // Only the last move and a count are kept. The starting point (-1, -1) shows whether any move
    // arrived.
    void STATIC_OnMouseMove(unsigned id, unsigned, POINT p) override
    {
        lastId = id;
        last = p;
        ++moves;
    }
    unsigned lastId = 0;
    POINT last = {-1, -1};
    int moves = 0;
};

class ControlsTest : public SFCtlTest {};

using Entries = std::vector<std::string>;

// Fills slots 0 to 3 with n.png, h.png, p.png and d.png. Each is a flat colour from
// SFCtlSkinColours, so a sampled pixel names the slot that painted.
ImageButtonStyle ButtonSkin()
{
    ImageButtonStyle s;
    s[0] = L"n.png";
    s[1] = L"h.png";
    s[2] = L"p.png";
    s[3] = L"d.png";
    return s;
}

TEST_F(ControlsTest, ButtonClickRaisesDownUpClickedThenCommandToParent)
{
    ButtonSink sink(&log);
    CSFButton* button = CreateSFButton(&sink);
    ASSERT_NE(button, nullptr);
    // Create reports success with 1.
    ASSERT_EQ(button->Create(L"OK", kVisible, RECT{10, 10, 82, 35}, parent.get(), 5), 1);
    auto* qt = static_cast<CSFQTButton*>(button);
    QTest::mouseClick(qt, Qt::LeftButton, {}, QPoint(5, 5));
    // The last entry is the parent's command. Its final number is the button id 5.
    EXPECT_EQ(log.entries, (Entries{"down 5", "up 5", "clicked 5", "cmd 273 0 5"}));
    DestroySFButton(button);
}

TEST_F(ControlsTest, ButtonRightClickShowsPressedButRaisesNoDownAndNoClick)
{
    ButtonSink sink(&log);
    auto* button = static_cast<CSFQTButton*>(CreateSFButton(&sink));
    button->Create(L"", kVisible, RECT{0, 0, 72, 25}, parent.get(), 7);
    ImageButtonStyle skin = ButtonSkin();
    ASSERT_EQ(button->SetSkin(&skin), 1);
    // A right press still paints the p.png picture. Releasing while the pointer is still over the
    // button paints h.png. Only the sink's "up" callback fires.
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->GetState(), CSFQTButton::ST_PRESSED);
    EXPECT_EQ(SFCtlPixel(button, 3, 3), SFCtlColourOf("p.png"));
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->GetState(), CSFQTButton::ST_RELEASED);
    EXPECT_EQ(SFCtlPixel(button, 3, 3), SFCtlColourOf("h.png"));
    EXPECT_EQ(log.entries, (Entries{"up 7"}));
    DestroySFButton(button);
}

TEST_F(ControlsTest, ButtonWithoutSinkStillCommandsItsParent)
{
    // With a null sink, the parent's command is the only log entry.
    CSFButton* button = CreateSFButton(nullptr);
    button->Create(L"x", kVisible, RECT{0, 0, 40, 20}, parent.get(), 2);
    QTest::mouseClick(static_cast<CSFQTButton*>(button), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(log.entries, (Entries{"cmd 273 0 2"}));
    DestroySFButton(button);
}

TEST_F(ControlsTest, ButtonPicturesFollowStateAndDisabling)
{
    auto* button = static_cast<CSFQTButton*>(CreateSFButton(nullptr));
    button->Create(L"", kVisible, RECT{0, 0, 30, 30}, parent.get(), 1);
    ImageButtonStyle skin = ButtonSkin();
    button->SetSkin(&skin);
    struct Case {
        int state;
        bool enabled;
        const char* picture;
    } cases[] = {{2, true, "n.png"}, {0, true, "h.png"}, {1, true, "p.png"}, {4, true, "h.png"}, {0, false, "d.png"}};
    for (const Case& c : cases) {
        button->EnableWindow(c.enabled);
        button->SetBtnState(c.state);
        EXPECT_EQ(SFCtlPixel(button, 15, 15), SFCtlColourOf(c.picture)) << "state " << c.state;
    }
    // An empty name keeps the picture; a null record is refused.
    ImageButtonStyle partial;
    // An empty name in slot 0 leaves the n.png picture already loaded. SetSkin still returns 1,
    // and a null record returns 0.
    partial[0] = L"";
    EXPECT_EQ(button->SetSkin(&partial), 1);
    button->EnableWindow(1);
    button->SetBtnState(2);
    EXPECT_EQ(SFCtlPixel(button, 15, 15), SFCtlColourOf("n.png"));
    EXPECT_EQ(button->SetSkin(nullptr), 0);
    DestroySFButton(button);
}

TEST_F(ControlsTest, SkinPicturesAreLoadedOnceAndShared)
{
    // Pictures of this test's own, so that removing them touches no other test.
    const QString skin = SFGetSkinPath();
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(skin + "once.png"));
    const QPixmap first = SFLoadSkinPixmap(L"once.png");
    ASSERT_FALSE(first.isNull());
    // The file is deleted after the first load, so a non-null second load with the same cacheKey
    // must come from a cache of shared pixmaps.
    ASSERT_TRUE(QFile::remove(skin + "once.png"));
    const QPixmap again = SFLoadSkinPixmap(L"once.png");
    EXPECT_FALSE(again.isNull()) << "the second use reads no file";
    EXPECT_EQ(again.cacheKey(), first.cacheKey()) << "one picture, shared";

    // A file that did not load is tried again the next time.
    EXPECT_TRUE(SFLoadSkinPixmap(L"later.png").isNull());
    ASSERT_TRUE(red.save(skin + "later.png"));
    EXPECT_FALSE(SFLoadSkinPixmap(L"later.png").isNull());
    QFile::remove(skin + "later.png");
}

TEST_F(ControlsTest, ButtonFadesOnlyWhenEnabledAndOnlyTheNewestFadeLives)
{
    auto* button = static_cast<CSFQTButton*>(CreateSFButton(nullptr));
    button->Create(L"", kVisible, RECT{0, 0, 40, 20}, parent.get(), 1);
    // Counts the running QPropertyAnimation children of the button.
    auto running = [&] {
        int n = 0;
        for (auto* a : button->findChildren<QPropertyAnimation*>())
            n += a->state() == QAbstractAnimation::Running ? 1 : 0;
        return n;
    };
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    // Before EnableAnimation, an Enter event starts no fade.
    EXPECT_EQ(running(), 0);
    button->EnableAnimation(1);
    QApplication::sendEvent(button, &enter);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    // Enter and press each trigger a fade, yet exactly one animation is expected to be running.
    EXPECT_EQ(running(), 1);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
    // Finished animations are expected to disappear from the button's children within 10 s,
    // leaving the picture fully opaque at 1.0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->findChildren<QPropertyAnimation*>().isEmpty(); }, 10000));
    EXPECT_FLOAT_EQ(button->PicTransparence(), 1.0f);
    DestroySFButton(button);
}

TEST_F(ControlsTest, ButtonTextAlignmentAndElision)
{
    auto* button = static_cast<CSFQTButton*>(CreateSFButton(nullptr));
    struct Case {
        unsigned flags;
        int align;
        bool elided;
    } steps[] = {{0x0, 0x181, false}, {0x8000 | 0x2, 0x182, true}, {0x1, 0x184, true}, {0x3, 0x184, true}};
    for (const Case& c : steps) {
        button->SetTextAlign(c.flags);
        EXPECT_EQ(button->GetTextAlignFlags(), c.align) << std::hex << c.flags;
        EXPECT_EQ(button->IsElided(), c.elided) << std::hex << c.flags;
    }
    DestroySFButton(button);
}

TEST_F(ControlsTest, CheckBoxFlipsOnCompletedLeftClickOnly)
{
    CheckSink sink(&log);
    CSFCheckBox* box = CreateSFCheckBox(&sink);
    ASSERT_NE(box, nullptr);
    // The text is passed as UTF-8 and read back as a wide string at the end, which checks that the
    // non-ASCII letter survives.
    box->Create(u8"Wähle", kVisible, RECT{20, 20, 120, 40}, parent.get(), 9);
    auto* qt = static_cast<CSFQTCheckBox*>(box);
    qt->show();
    int checked = -1;

    QTest::mouseClick(qt, Qt::LeftButton, {}, QPoint(5, 5));
    box->GetCheck(&checked);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(log.entries, (Entries{"down", "up", "state 1 9", "cmd 273 0 9"}));

    log.Clear();
    // A right click logs down and up, but neither flips the box nor commands the parent.
    QTest::mouseClick(qt, Qt::RightButton, {}, QPoint(5, 5));
    box->GetCheck(&checked);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(log.entries, (Entries{"down", "up"}));

    log.Clear();
    // The release at x = 300 lies outside the 100 pixel wide box, so the click is not completed
    // and nothing changes.
    QTest::mousePress(qt, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(qt, Qt::LeftButton, {}, QPoint(300, 5));
    box->GetCheck(&checked);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(log.entries, (Entries{"down", "up"}));

    log.Clear();
    QTest::mouseClick(qt, Qt::LeftButton, {}, QPoint(5, 5));
    box->GetCheck(&checked);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(log.entries, (Entries{"down", "up", "state 0 9", "cmd 273 0 9"}));

    wchar_t text[16] = {};
    box->GetWindowTextW(text, 16);
    EXPECT_EQ(std::wstring(text), L"Wähle");
}

TEST_F(ControlsTest, CheckBoxSetCheckRaisesNothing)
{
    CheckSink sink(&log);
    CSFCheckBox* box = CreateSFCheckBox(&sink);
    box->Create("", kVisible, RECT{0, 0, 16, 16}, parent.get(), 3);
    int checked = -1;
    // Any nonzero value reads back as 1: for example 5 gives 1. No sink call or parent command
    // follows.
    for (int value : {1, 5, 0}) {
        box->SetCheck(value);
        box->GetCheck(&checked);
        EXPECT_EQ(checked, value != 0 ? 1 : 0);
    }
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(parent->commands, 0);
}

TEST_F(ControlsTest, CheckBoxPicturesByStateAndChecked)
{
    auto* box = static_cast<CSFQTCheckBox*>(CreateSFCheckBox(nullptr));
    ImageCheckBox skin;
    // The names follow the slot order: checked pictures in slots 0 to 2, unchecked in 3 to 5, then
    // the disabled checked and disabled unchecked pictures.
    const wchar_t* names[] = {L"cn.png", L"ch.png", L"cp.png", L"un.png", L"uh.png", L"up.png", L"cd.png", L"ud.png"};
    for (int k = 0; k < 8; ++k)
        skin[k] = names[k];
    ASSERT_EQ(box->SetSkin(&skin), 1);
    box->Create("", kVisible, RECT{0, 0, 24, 24}, parent.get(), 1);
    box->show();
    struct Case {
        bool checked;
        bool enabled;
        bool press;
        const char* picture;
    } cases[] = {{true, true, false, "cn.png"}, {false, true, false, "un.png"}, {true, true, true, "cp.png"},
                 {false, true, true, "up.png"}, {true, false, false, "cd.png"}, {false, false, false, "ud.png"}};
    for (const Case& c : cases) {
        box->SetCheck(c.checked);
        box->EnableWindow(c.enabled);
        // The press is held while sampling so the pressed picture is painted. The release lands
        // far outside, so the check state stays unchanged for the next case.
        if (c.press)
            QTest::mousePress(box, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_EQ(SFCtlPixel(box, 12, 12), SFCtlColourOf(c.picture)) << c.picture;
        if (c.press)
            QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(300, 300));
    }
}

TEST_F(ControlsTest, CheckBoxStretchKeepsCornersAndCropThenStretchWorks)
{
    auto* box = static_cast<CSFQTCheckBox*>(CreateSFCheckBox(nullptr));
    ImageCheckBox skin;
    for (int k = 0; k < 8; ++k)
        skin[k] = L"quad.png";
    box->SetSkin(&skin);
    box->Create("", kVisible, RECT{0, 0, 100, 20}, parent.get(), 1);
    box->show();
    // Picture(1) stretches the 16 x 16 quad to 100 x 20. The 8 x 8 corners stay unscaled at x 0-7
    // and 92-99 and y 0-7 and 12-19. The stretched middle shows the right and lower colours, as
    // the probes at x = 50 and y = 10 expect.
    const QImage pic = box->Picture(1).toImage();
    ASSERT_EQ(pic.size(), QSize(100, 20));
    struct Probe {
        int x, y;
        QColor colour;
    } probes[] = {{0, 0, Qt::red},      {7, 7, Qt::red},       {92, 0, Qt::green},  {99, 7, Qt::green},
                  {0, 12, Qt::blue},    {7, 19, Qt::blue},     {92, 12, Qt::yellow}, {99, 19, Qt::yellow},
                  {50, 0, Qt::green},   {50, 19, Qt::yellow},  {0, 10, Qt::blue},   {99, 10, Qt::yellow},
                  {50, 10, Qt::yellow}};
    for (const Probe& p : probes)
        EXPECT_EQ(pic.pixelColor(p.x, p.y), p.colour) << p.x << "," << p.y;

    // Smaller than the pictures crops them to their top-left part ...
    box->MoveWindow(0, 0, 6, 6);
    EXPECT_EQ(box->Picture(1).size(), QSize(6, 6));
    EXPECT_EQ(box->Picture(1).toImage().pixelColor(5, 5), QColor(Qt::red));
    // ... and growing again stretches the cropped pictures.
    box->MoveWindow(0, 0, 20, 20);
    EXPECT_EQ(box->Picture(1).size(), QSize(20, 20));
    EXPECT_EQ(box->Picture(1).toImage().pixelColor(19, 19), QColor(Qt::red));
}

TEST_F(ControlsTest, RadioBoxTogglesReportsAndCommands)
{
    RadioSink sink(&log);
    CSFRadioBox* radio = CreateSFRadioBox(&sink);
    ASSERT_NE(radio, nullptr);
    radio->Create(L"Auto", kVisible, RECT{10, 10, 110, 34}, parent.get(), 41);
    auto* qt = static_cast<CSFQTRadioBox*>(radio);

    // Unlike a classic radio button, each completed click toggles. The sink line for each toggle
    // comes before the parent's command.
    QTest::mouseClick(qt, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(radio->GetCheck(), 1);
    QTest::mouseClick(qt, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(radio->GetCheck(), 0);
    EXPECT_EQ(log.entries, (Entries{"radio 1 41", "cmd 273 0 41", "radio 0 41", "cmd 273 0 41"}));

    log.Clear();
    QTest::mousePress(qt, Qt::LeftButton, {}, QPoint(4, 4));
    // A release at x = 400 is outside the box, so nothing is reported and the state stays 0.
    QTest::mouseRelease(qt, Qt::LeftButton, {}, QPoint(400, 4));
    EXPECT_EQ(radio->GetCheck(), 0);
    EXPECT_TRUE(log.entries.empty());

    radio->SetCheck(1);
    EXPECT_EQ(radio->GetCheck(), 1);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ControlsTest, RadioBoxDoubleClickTogglesTwiceAndReportsTwoClicks)
{
    RadioSink sink(&log);
    auto* radio = static_cast<CSFQTRadioBox*>(CreateSFRadioBox(&sink));
    radio->Create(L"", kVisible, RECT{0, 0, 80, 20}, parent.get(), 8);
    // A real double click arrives as press, release, double click, release.
    QTest::mousePress(radio, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(radio, Qt::LeftButton, {}, QPoint(4, 4));
    // The double-click event is built and sent directly between the two release events. It must
    // not leave the box painted as pressed, and the final release gives the second toggle.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(4, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(radio, &dbl);
    EXPECT_NE(radio->GetVisualState(), CSFQTRadioBox::VS_PRESSED);
    QTest::mouseRelease(radio, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(log.entries, (Entries{"radio 1 8", "cmd 273 0 8", "radio 0 8", "cmd 273 0 8"}));
    EXPECT_EQ(radio->GetCheck(), 0);
}

TEST_F(ControlsTest, RadioBoxPicturesAndEnableRules)
{
    auto* radio = static_cast<CSFQTRadioBox*>(CreateSFRadioBox(nullptr));
    ImageRadioBox skin;
    const wchar_t* names[] = {L"cn.png", L"ch.png", L"cp.png", L"un.png", L"uh.png", L"up.png", L"cd.png", L"ud.png"};
    for (int k = 0; k < 8; ++k)
        skin[k] = names[k];
    radio->SetSkin(&skin);
    radio->Create(L"", kVisible, RECT{0, 0, 80, 24}, parent.get(), 1);
    // Before any check, the current picture is slot 3, the un.png slot.
    EXPECT_EQ(radio->CurrentImageIndex(), 3);
    radio->SetCheck(1);
    EXPECT_EQ(SFCtlPixel(radio, 5, 12), SFCtlColourOf("cn.png"));
    radio->EnableWindow(0);
    EXPECT_EQ(SFCtlPixel(radio, 5, 12), SFCtlColourOf("cd.png"));
    // EnableWindow keeps the painted disabled state, SetEnabled leaves it at once.
    radio->EnableWindow(1);
    EXPECT_EQ(radio->GetVisualState(), CSFQTRadioBox::VS_DISABLED);
    radio->EnableWindow(0);
    // grab() forces a paint, so the disabled state is actually painted before SetEnabled is tried.
    radio->grab();
    radio->SetEnabled(1);
    EXPECT_EQ(radio->GetVisualState(), CSFQTRadioBox::VS_NORMAL);
    EXPECT_EQ(SFCtlPixel(radio, 5, 12), SFCtlColourOf("cn.png"));
    // A name that loads nothing blanks that picture: the standard look takes over.
    ImageRadioBox broken;
    // Only slot 0 is named here, and the file does not exist, so the current picture index becomes
    // -1.
    broken[0] = L"missing.png";
    radio->SetSkin(&broken);
    EXPECT_EQ(radio->CurrentImageIndex(), -1);
}

TEST_F(ControlsTest, RadioBoxBandCoversWholeOrRightOfImage)
{
    auto* radio = static_cast<CSFQTRadioBox*>(CreateSFRadioBox(nullptr));
    ImageRadioBox skin;
    for (int k = 0; k < 8; ++k)
        skin[k] = L"quad.png"; // 16 x 16
    radio->SetSkin(&skin);
    radio->Create(L"", kVisible, RECT{0, 0, 80, 24}, parent.get(), 1);
    radio->SetBkColor(0x00FF00FF /* magenta */, 0x00FF00FF);
    // At x = 40 the band starts at the top row. After SetBkRect(false), rows 2 to 21 are expected
    // magenta and rows 0 and 22 are not.
    EXPECT_EQ(SFCtlPixel(radio, 40, 0), QColor(Qt::magenta));
    radio->SetBkRect(false);
    EXPECT_NE(SFCtlPixel(radio, 40, 0), QColor(Qt::magenta));
    EXPECT_EQ(SFCtlPixel(radio, 40, 2), QColor(Qt::magenta));
    EXPECT_EQ(SFCtlPixel(radio, 40, 21), QColor(Qt::magenta));
    EXPECT_NE(SFCtlPixel(radio, 40, 22), QColor(Qt::magenta));
}

TEST_F(ControlsTest, StaticAlignFlagConversion)
{
    auto* text = static_cast<CSFQTStatic*>(CreateSFStatic(nullptr));
    struct Case {
        unsigned windows;
        unsigned qt;
    } cases[] = {{0x0, 0x1},     {0x1 | 0x4, 0x84}, {0x2, 0x2},        {0x3, 0x2},
                 {0x30, 0x301},  {0x10, 0x1201},    {0x20, 0x101},     {0x2 | 0x4 | 0x10, 0x1282}};
    for (const Case& c : cases) {
        text->SetTextAlignFlag(c.windows);
        EXPECT_EQ(text->GetTextAlignFlag(), c.qt) << std::hex << c.windows;
    }
    text->SetTextAlignFlag(0x4);
    text->SetWordWrap(1);
    EXPECT_EQ(text->GetTextAlignFlag(), 0x1081u);
    // SetTextAlignFlag drops 0x1000 from the reported flags (0x1081 becomes 0x81), yet GetWordWrap
    // still reports 1.
    text->SetTextAlignFlag(0x4);
    EXPECT_EQ(text->GetTextAlignFlag(), 0x81u);
    EXPECT_EQ(text->GetWordWrap(), 1);
    delete text;
}

TEST_F(ControlsTest, StaticGrowsToFitTextAndNeverShrinks)
{
    auto* text = static_cast<CSFQTStatic*>(CreateSFStatic(nullptr));
    text->Create(L"", kVisible, RECT{10, 20, 40, 40}, parent.get(), 3);
    // RECT right and bottom are exclusive ends, so {10, 20, 40, 40} becomes a 30 x 20 QRect at
    // (10, 20).
    EXPECT_EQ(text->geometry(), QRect(10, 20, 30, 20));
    text->SetStaticText(L"A considerably longer caption than thirty pixels");
    const QRect grown = text->geometry();
    EXPECT_EQ(grown.topLeft(), QPoint(10, 20));
    EXPECT_GT(grown.width(), 30);
    // Shorter text keeps the grown geometry. The control only ever widens.
    text->SetStaticText(L"x");
    EXPECT_EQ(text->geometry(), grown);
}

TEST_F(ControlsTest, StaticReportsMovesInParentCoordinatesAndGreysWhenDisabled)
{
    StaticSink sink;
    auto* text = static_cast<CSFQTStatic*>(CreateSFStatic(&sink));
    text->Create(L"abc", kVisible, RECT{30, 40, 90, 60}, parent.get(), 12);
    // A move at local (0, 0) is expected at (30, 40). That is the point offset by the control's
    // origin in its parent.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(text, &move);
    ASSERT_GT(sink.moves, 0);
    EXPECT_EQ(sink.lastId, 12u);
    EXPECT_EQ(sink.last.x, 30);
    EXPECT_EQ(sink.last.y, 40);

    // Disabling gives grey 0xBC. Re-enabling is expected to give black, not the blue set before.
    text->SetTextColor(0x0000FF);
    text->EnableWindow(0);
    EXPECT_EQ(text->TextColour(), QColor(0xBC, 0xBC, 0xBC));
    text->EnableWindow(1);
    EXPECT_EQ(text->TextColour(), QColor(0, 0, 0));
    // After a size of 0, PixelSize() reports 12 while the style sheet carries 0px.
    text->SetTextSize(0);
    EXPECT_EQ(text->PixelSize(), 12);
    EXPECT_EQ(text->styleSheet(), QStringLiteral("QLabel {font-size:0px;}"));
}

// Every text getter writes at most max - 1 characters and a terminator.
TEST_F(ControlsTest, TextGettersStayInsideTheBuffer)
{
    struct Case {
        const char* name;
        std::function<int(wchar_t*, int)> get;
        // The return values differ per control: 6 for button, check box and edit, 3 for radio, 0
        // for static. Only the written characters are checked the same for all.
        int expectedResult; // for max 4 on "abcdef"
    };
    auto* button = static_cast<CSFQTButton*>(CreateSFButton(nullptr));
    button->Create(L"abcdef", 0, RECT{0, 0, 10, 10}, parent.get(), 1);
    auto* check = static_cast<CSFQTCheckBox*>(CreateSFCheckBox(nullptr));
    check->Create("abcdef", 0, RECT{0, 0, 10, 10}, parent.get(), 1);
    auto* radio = static_cast<CSFQTRadioBox*>(CreateSFRadioBox(nullptr));
    radio->Create(L"abcdef", 0, RECT{0, 0, 10, 10}, parent.get(), 1);
    auto* edit = static_cast<CSFQTEditCtrl*>(CreateSFEditCtrl(nullptr));
    edit->Create(0, RECT{0, 0, 10, 10}, parent.get(), 1, false);
    edit->SetWindowTextW(L"abcdef");
    auto* text = static_cast<CSFQTStatic*>(CreateSFStatic(nullptr));
    text->Create(L"abcdef", 0, RECT{0, 0, 10, 10}, parent.get(), 1);
    const Case cases[] = {
        {"button", [&](wchar_t* b, int m) { return button->GetWindowTextW(b, m); }, 6},
        {"check box", [&](wchar_t* b, int m) { return check->GetWindowTextW(b, m); }, 6},
        {"radio", [&](wchar_t* b, int m) { return radio->GetWindowTextW(b, m); }, 3},
        {"edit", [&](wchar_t* b, int m) { return edit->GetWindowTextW(b, m); }, 6},
        {"static", [&](wchar_t* b, int m) { return text->GetStaticText(b, m); }, 0},
    };
    for (const Case& c : cases) {
        wchar_t buf[8];
        // The '#' fill shows any write past the terminator: with max 4 the terminator lands in
        // buf[3] and buf[4] must stay '#'.
        std::fill(std::begin(buf), std::end(buf), L'#');
        EXPECT_EQ(c.get(buf, 4), c.expectedResult) << c.name;
        EXPECT_EQ(std::wstring(buf), L"abc") << c.name;
        EXPECT_EQ(buf[4], L'#') << c.name;
        // A buffer of one holds only the terminator; zero or null write nothing.
        buf[0] = L'#';
        c.get(buf, 1);
        EXPECT_EQ(buf[0], L'\0') << c.name;
        buf[0] = L'#';
        c.get(buf, 0);
        EXPECT_EQ(buf[0], L'#') << c.name;
        // A null buffer must not crash. Its result is not checked.
        c.get(nullptr, 4);
    }
    delete button;
}

TEST_F(ControlsTest, ComboItemTextIsBoundedAtItsDocumentedMaximum)
{
    auto* combo = static_cast<CSFQTComboBox*>(CreateSFComboBox(nullptr));
    combo->Create(0, RECT{0, 0, 100, 22}, parent.get(), 1);
    // The first item is 40 characters longer than SF_LBTEXT_MAX. GetLBText takes no size argument,
    // so it copies SF_LBTEXT_MAX - 1 characters plus the terminator and leaves the next slot as
    // '#'.
    const std::wstring longText(SF_LBTEXT_MAX + 40, L'x');
    combo->AddString(longText.c_str());
    combo->AddString(L"short");
    std::vector<wchar_t> buf(SF_LBTEXT_MAX + 10, L'#');
    EXPECT_EQ(combo->GetLBText(0, buf.data()), SF_LBTEXT_MAX - 1);
    EXPECT_EQ(buf[SF_LBTEXT_MAX - 1], L'\0');
    EXPECT_EQ(buf[SF_LBTEXT_MAX], L'#');
    EXPECT_EQ(combo->GetLBText(1, buf.data()), 5);
    EXPECT_EQ(std::wstring(buf.data()), L"short");
    // Index 2 is one past the last item. Both it and -1 return -1.
    EXPECT_EQ(combo->GetLBText(2, buf.data()), -1);
    EXPECT_EQ(combo->GetLBText(-1, buf.data()), -1);
}

} // namespace
