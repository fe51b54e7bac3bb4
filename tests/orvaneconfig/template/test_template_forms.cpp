// The four template kind forms: their state after creation and their rules, driven as the
// user drives them (keys on lists, clicks, a dragged slider, typing and Enter).
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "../common/ProgramApp.h"
#include "TemplateFormKit.h"

using namespace tplform;

namespace {

// Made on first use, so listing the tests needs no display.
App& TheApp()
{
    return testkit::ProgramApp<App>();
}

// Each test builds a fresh ShownForm of the kind given as the parameter. InitialStateAfterCreate
// indexes its table with the same value, so that table's rows follow the kind values in the order
// IPC, NVR, DVR, SD.
class KindForm : public ::testing::TestWithParam<int> {
protected:
    // Declared before f so that the App exists before the form is built, because members
    // initialise in declaration order.
    App& app = TheApp();
    ShownForm f{GetParam()};
    // Refers into f, so it must stay declared after f.
    const TemplateFormControls& c = f.C();
    // IPC is the only kind without colour presets. ColorPresets expects IPC's picture sliders to
    // ignore the colour mode.
    bool Presets() const { return GetParam() != IPC; }
    // On IPC and SD, a stream type other than 0 locks encode mode, standard and resolution. The
    // other two kinds leave them enabled.
    bool Locks() const { return GetParam() == IPC || GetParam() == SD; }
};

// Names each instantiated test after its kind through KindName instead of the parameter's index.
std::string KindParamName(const ::testing::TestParamInfo<int>& info)
{
    return KindName(info.param);
}

TEST_P(KindForm, InitialStateAfterCreate)
{
    // One row per kind: window title, view id, kind string, size of the main encode-mode list and
    // the start position of the picture sliders.
    struct Expected {
        const wchar_t* window;
        unsigned id;
        const char* kind;
        int mainModes;
        int picture;
    };
    // IPC differs from the other kinds in two ways: its main encode list has one more mode (12
    // against 11), and its four picture sliders start at 0 instead of 50.
    const Expected kinds[KIND_COUNT] = {
        {L"TemplateIPC", 118, "IPC", 12, 0},
        {L"TemplateNVR", 121, "NVR", 11, 50},
        {L"TemplateDVR", 119, "DVR", 11, 50},
        {L"TemplateSD", 120, "SD", 11, 50},
    };
    const Expected& e = kinds[GetParam()];
    EXPECT_EQ(W(f.form->GetView())->windowTitle().toStdWString(), e.window);
    EXPECT_EQ(f.form->Traits().nViewId, e.id);
    EXPECT_STREQ(f.form->Traits().szKind, e.kind);
    EXPECT_EQ(c.main.pCmbEncodeMode->GetCount(), e.mainModes);
    EXPECT_EQ(c.extra.pCmbEncodeMode->GetCount(), 11);
    EXPECT_EQ(c.main.pCmbResolution->GetCount(), 47);

    // Both stream columns share these defaults. CBR (index 0) is selected, so the quality slider
    // starts disabled and its caption and value grey.
    for (const TemplateStreamControls* s : {&c.main, &c.extra}) {
        EXPECT_EQ(s->pSldFrameRate->GetPos(), 1);
        EXPECT_EQ(s->pSldQuality->GetPos(), 1);
        EXPECT_EQ(s->pCmbBitRateControl->GetCurSel(), 0);
        EXPECT_FALSE(Enabled(s->pSldQuality));
        EXPECT_TRUE(Grey(s->pStcQuality));
        EXPECT_TRUE(Grey(s->pValQuality));
        EXPECT_TRUE(Enabled(s->pCmbBitRateControl));
        EXPECT_TRUE(Enabled(s->pSldFrameRate));
        EXPECT_EQ(Text(s->pStcIntervalRange), L" (1~150)");
        // The interval shows twice the frame rate: position 1 gives "2" here, and 25 gives "50" in
        // FrameRateSetsIntervalBoundAndEnterClamps.
        EXPECT_EQ(Text(s->pEdtInterval), L"2");
        EXPECT_FALSE(Shown(s->pEdtInterval));
        EXPECT_FALSE(Shown(s->pCmbSVC));
        EXPECT_FALSE(Shown(s->pValFrameRate));
        EXPECT_TRUE(Shown(s->pCmbAudioEncode));
        EXPECT_EQ(s->pRadAudio->GetCheck(), 1);
    }
    // Column 0 is main and column 1 is extra, each with its own bound.
    EXPECT_EQ(f.form->GetIntervalMinimum(0), 1);
    EXPECT_EQ(f.form->GetIntervalMinimum(1), 1);
    EXPECT_EQ(c.pRadVideoEnable->GetCheck(), 1);
    EXPECT_TRUE(Enabled(c.extra.pCmbStreamType));
    EXPECT_TRUE(Black(c.extra.pStcStreamType));
    EXPECT_EQ(c.pCmbColorMode->GetCurSel(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.pSldPicture[i]->GetPos(), e.picture) << i;
        EXPECT_FALSE(Shown(c.pValPicture[i]));
    }
    // With backlight mode 0 the level slider rests at 1 while its value reads "0", as in
    // BacklightLevel.
    EXPECT_FALSE(Enabled(c.pSldBLCLevel));
    EXPECT_EQ(c.pSldBLCLevel->GetPos(), 1);
    EXPECT_EQ(Text(c.pValBLCLevel), L"0");
    EXPECT_EQ(c.pCmbFileManage->GetCurSel(), 0);
    // File-manage mode 0 hides both the always-use row and the day start/end rows.
    for (bool shown : {Shown(c.pStcAlwaysUse), Shown(c.pCmbAlwaysUse), Shown(c.pStcDayStart), Shown(c.pTimeDayStart),
                       Shown(c.pStcDayEnd), Shown(c.pTimeDayEnd)})
        EXPECT_FALSE(shown);
    _SF_SYSTEMTIME end = {};
    c.pTimeDayEnd->GetTime(&end);
    // The time is packed as hhmmss, so 23:59:59 gives 23*10000 + 59*100 + 59 = 235959.
    EXPECT_EQ(end.wHour * 10000 + end.wMinute * 100 + end.wSecond, 235959);
}

TEST_P(KindForm, SheetScrollsInItsArea)
{
    auto* area = dynamic_cast<QScrollArea*>(c.pScrollArea);
    ASSERT_NE(area, nullptr);
    // The sheet is 850 tall inside a 388-high area, so the vertical bar must have a positive
    // maximum.
    EXPECT_EQ(area->geometry(), QRect(8, 0, 912, 388));
    EXPECT_EQ(area->widget()->minimumSize(), QSize(800, 850));
    EXPECT_EQ(area->widget()->height(), 850);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int before = W(c.pCmbFileManage)->mapTo(area, QPoint(0, 0)).y();
    bar->setValue(bar->maximum());
    // Lets the scroll move the sheet before the position is mapped again; the list must move up by
    // exactly the bar's maximum.
    QApplication::processEvents();
    EXPECT_EQ(W(c.pCmbFileManage)->mapTo(area, QPoint(0, 0)).y(), before - bar->maximum());
    // Rows every 32 from y 25, the extra column at x 562.
    EXPECT_EQ(W(c.main.pCmbStreamType)->pos(), QPoint(148, 89));
    // From the rule above: 89 is row 2 (25+2*32), 377 is row 11 and 697 is row 21.
    EXPECT_EQ(W(c.extra.pCmbAudioEncode)->pos(), QPoint(562, 377));
    EXPECT_EQ(W(c.pCmbFileManage)->pos(), QPoint(148, 697));
}

// VBR (index 1) enables quality. MJPG forces CBR and disables the list, and any other codec frees
// the list again.
TEST_P(KindForm, BitRateControlAndMjpgLock)
{
    for (const TemplateStreamControls* s : {&c.main, &c.extra}) {
        Choose(s->pCmbBitRateControl, 1); // VBR
        EXPECT_TRUE(Enabled(s->pSldQuality));
        EXPECT_TRUE(Black(s->pStcQuality));
        EXPECT_TRUE(Black(s->pValQuality));
        Choose(s->pCmbBitRateControl, 0); // CBR
        EXPECT_FALSE(Enabled(s->pSldQuality));
        EXPECT_TRUE(Grey(s->pStcQuality));

        Choose(s->pCmbBitRateControl, 1);
        // VBR was selected just before, so this checks that MJPG resets the selection to CBR, not
        // only that it disables the list.
        Choose(s->pCmbEncodeMode, TPL_ENC_MJPG);
        EXPECT_EQ(s->pCmbBitRateControl->GetCurSel(), 0);
        EXPECT_FALSE(Enabled(s->pCmbBitRateControl));
        EXPECT_FALSE(Enabled(s->pSldQuality));
        EXPECT_TRUE(Grey(s->pStcQuality));
        EXPECT_TRUE(Grey(s->pValQuality));
        Choose(s->pCmbBitRateControl, 1); // locked: the keys do nothing
        EXPECT_EQ(s->pCmbBitRateControl->GetCurSel(), 0);

        // Every other codec unlocks the list and keeps its selection, H.264 too.
        Choose(s->pCmbEncodeMode, TPL_ENC_H264);
        EXPECT_TRUE(Enabled(s->pCmbBitRateControl));
        EXPECT_EQ(s->pCmbBitRateControl->GetCurSel(), 0);
        EXPECT_FALSE(Enabled(s->pSldQuality));
        Choose(s->pCmbBitRateControl, 1);
        Choose(s->pCmbEncodeMode, 5); // H.265
        EXPECT_TRUE(Enabled(s->pCmbBitRateControl));
        // The VBR chosen under H.264 survives the switch to H.265.
        EXPECT_EQ(s->pCmbBitRateControl->GetCurSel(), 1);
        EXPECT_TRUE(Enabled(s->pSldQuality));
    }
}

// Switching video off greys only the extra column's video controls. Audio and the main column keep
// their state.
TEST_P(KindForm, VideoEnableOffAndOnKeepsMjpgLock)
{
    const TemplateStreamControls& s = c.extra;
    // Taken before the toggle so it can be compared after it. Audio keeps whatever colour it had.
    const QColor audioColour = TextColour(s.pStcAudio);
    Choose(s.pCmbEncodeMode, TPL_ENC_MJPG);
    Click(c.pRadVideoEnable);
    ASSERT_EQ(c.pRadVideoEnable->GetCheck(), 0);
    for (CSFStatic* t : {s.pStcStreamType, s.pStcEncodeMode, s.pStcStandard, s.pStcResolution, s.pStcFrameRate,
                         s.pStcBitRate, s.pStcBitRateControl, s.pStcQuality, s.pValFrameRate, s.pValQuality})
        EXPECT_TRUE(Grey(t));
    for (CSFComboBox* l : {s.pCmbStreamType, s.pCmbEncodeMode, s.pCmbStandard, s.pCmbResolution, s.pCmbBitRateControl})
        EXPECT_FALSE(Enabled(l));
    EXPECT_FALSE(Enabled(s.pSldFrameRate));
    EXPECT_FALSE(Enabled(s.pSldQuality));
    EXPECT_FALSE(Enabled(s.pEdtBitRate));
    // Audio stays the user's.
    EXPECT_TRUE(Enabled(s.pRadAudio));
    EXPECT_TRUE(Enabled(s.pCmbAudioEncode));
    EXPECT_EQ(TextColour(s.pStcAudio), audioColour);
    // The main column is untouched.
    EXPECT_TRUE(Enabled(c.main.pCmbEncodeMode));

    // Switching video back on restores the controls, but the MJPG lock is applied again on top.
    Click(c.pRadVideoEnable);
    ASSERT_EQ(c.pRadVideoEnable->GetCheck(), 1);
    EXPECT_TRUE(Black(s.pStcEncodeMode));
    EXPECT_TRUE(Enabled(s.pCmbEncodeMode));
    EXPECT_TRUE(Enabled(s.pSldFrameRate));
    EXPECT_TRUE(Enabled(s.pEdtBitRate));
    EXPECT_EQ(s.pCmbBitRateControl->GetCurSel(), 0);
    EXPECT_FALSE(Enabled(s.pCmbBitRateControl)) << "MJPG keeps CBR locked";
    EXPECT_FALSE(Enabled(s.pSldQuality));
    EXPECT_TRUE(Grey(s.pStcQuality));

    // With VBR and a free codec the quality comes back.
    Choose(s.pCmbEncodeMode, TPL_ENC_H264);
    Choose(s.pCmbBitRateControl, 1);
    // Off and on again re-evaluates the locks, now with VBR and a free codec.
    Click(c.pRadVideoEnable);
    Click(c.pRadVideoEnable);
    EXPECT_TRUE(Enabled(s.pCmbBitRateControl));
    EXPECT_TRUE(Enabled(s.pSldQuality));
    EXPECT_TRUE(Black(s.pValQuality));
}

// Motion stream type with video switched off and on: the stream-type lock comes back only on IPC
// and SD, and the stream-type list itself stays enabled.
TEST_P(KindForm, VideoEnableReappliesStreamTypeLock)
{
    Choose(c.extra.pCmbStreamType, 1); // Motion
    Click(c.pRadVideoEnable);
    Click(c.pRadVideoEnable);
    EXPECT_EQ(Enabled(c.extra.pCmbEncodeMode), !Locks());
    EXPECT_EQ(Enabled(c.extra.pCmbResolution), !Locks());
    EXPECT_TRUE(Enabled(c.extra.pCmbStreamType));
}

TEST_P(KindForm, BacklightLevel)
{
    const struct {
        int mode;
        bool enabled;
        int pos;
        const wchar_t* value;
    } cases[] = {{2, true, 50, L"50"}, {1, false, 1, L"0"}, {3, true, 50, L"50"}, {0, false, 1, L"0"}};
    for (const auto& k : cases) {
        Choose(c.pCmbBLCMode, k.mode);
        EXPECT_EQ(Enabled(c.pSldBLCLevel), k.enabled) << k.mode;
        EXPECT_EQ(c.pSldBLCLevel->GetPos(), k.pos) << k.mode;
        EXPECT_EQ(Text(c.pValBLCLevel), k.value) << k.mode;
        // The value's colour follows the enabled state: black when enabled, grey when disabled.
        EXPECT_EQ(k.enabled ? Black(c.pValBLCLevel) : Grey(c.pValBLCLevel), true) << k.mode;
    }
    // The user's own level after WDR.
    Choose(c.pCmbBLCMode, 2);
    // Drag reports whether the slider reached the position, so the value check below only runs on
    // a real move.
    ASSERT_TRUE(Drag(c.pSldBLCLevel, 70));
    EXPECT_EQ(Text(c.pValBLCLevel), L"70");
}

TEST_P(KindForm, ColorPresets)
{
    ASSERT_TRUE(Drag(c.pSldPicture[0], 80));
    EXPECT_EQ(Text(c.pValPicture[0]), L"80");
    // The start position matches the table in InitialStateAfterCreate: 50 for preset kinds, 0 for
    // IPC.
    const int start = Presets() ? 50 : 0;
    const struct {
        int mode;
        int values[4];
    } cases[] = {{1, {55, 50, 40, 40}}, {2, {70, 50, 50, 60}}, {0, {50, 50, 50, 50}}};
    for (const auto& k : cases) {
        Choose(c.pCmbColorMode, k.mode);
        for (int i = 0; i < 4; ++i) {
            // IPC expects {80, 0, 0, 0} for every mode, keeping the dragged 80. The others expect
            // each mode's preset, for example {55, 50, 40, 40} for mode 1, and mode 0 returns all
            // four to 50, overwriting the 80.
            const int want = Presets() ? k.values[i] : (i == 0 ? 80 : start);
            EXPECT_EQ(c.pSldPicture[i]->GetPos(), want) << k.mode << " " << i;
        }
    }
}

TEST_P(KindForm, StreamTypeLocks)
{
    for (const TemplateStreamControls* s : {&c.main, &c.extra}) {
        for (int type : {1, 2}) {
            Choose(s->pCmbStreamType, type);
            for (CSFComboBox* l : {s->pCmbEncodeMode, s->pCmbStandard, s->pCmbResolution})
                EXPECT_EQ(Enabled(l), !Locks()) << type;
            // The stream type never locks the bit-rate control, on any kind.
            EXPECT_TRUE(Enabled(s->pCmbBitRateControl));
        }
        Choose(s->pCmbStreamType, 0);
        for (CSFComboBox* l : {s->pCmbEncodeMode, s->pCmbStandard, s->pCmbResolution})
            EXPECT_TRUE(Enabled(l));
    }
}

TEST_P(KindForm, FileManageRows)
{
    const struct {
        int mode;
        bool always, time;
    } cases[] = {{2, false, true}, {1, true, false}, {0, false, false}, {2, false, true}};
    for (const auto& k : cases) {
        Choose(c.pCmbFileManage, k.mode);
        EXPECT_EQ(Shown(c.pStcAlwaysUse), k.always) << k.mode;
        EXPECT_EQ(Shown(c.pCmbAlwaysUse), k.always) << k.mode;
        for (bool shown : {Shown(c.pStcDayStart), Shown(c.pTimeDayStart), Shown(c.pStcDayEnd), Shown(c.pTimeDayEnd)})
            EXPECT_EQ(shown, k.time) << k.mode;
    }
    // The two rows share their place.
    EXPECT_EQ(W(c.pTimeDayStart)->y(), W(c.pCmbAlwaysUse)->y());
    // Day start takes the always-use row's place, and day end sits one row (32) below it.
    EXPECT_EQ(W(c.pTimeDayEnd)->y(), W(c.pCmbAlwaysUse)->y() + 32);
}

TEST_P(KindForm, FrameRateSetsIntervalBoundAndEnterClamps)
{
    for (int column : {0, 1}) {
        const TemplateStreamControls& s = column == 0 ? c.main : c.extra;
        ASSERT_TRUE(Drag(s.pSldFrameRate, 25));
        // Dragging the frame rate to 25 raises this column's interval minimum to 25, which shows
        // in the range text and doubles into the interval "50".
        EXPECT_EQ(f.form->GetIntervalMinimum(column), 25);
        EXPECT_EQ(Text(s.pStcIntervalRange), L" (25~150)");
        EXPECT_EQ(Text(s.pEdtInterval), L"50");
        EXPECT_EQ(Text(s.pValFrameRate), L"25");
        // The other column keeps its own bound.
        EXPECT_EQ(f.form->GetIntervalMinimum(1 - column), column == 0 ? 1 : 25);

        Choose(s.pCmbEncodeMode, TPL_ENC_H264);
        const struct {
            const char* typed;
            const wchar_t* result;
        } cases[] = {{"", L"25"},      {"6a", L"25"},    {"a", L"25"},    {"10", L"25"},   {"25", L"25"},
                     {"60", L"60"},    {"150", L"150"},  {"200", L"150"}, {"999", L"150"}, {"1000", L"150"},
                     {"0060", L"150"}, {"abcd", L"150"}, {"-5", L"25"}};
        // The cases run in sequence on the same edit, so a result can depend on the case before
        // it. Numbers in range such as 60 and 150 stay, 200 up to 1000 become 150, and 10 or -5
        // become the bound 25.
        for (const auto& k : cases) {
            Type(s.pEdtInterval, k.typed);
            EXPECT_EQ(Text(s.pEdtInterval), k.result) << column << " '" << k.typed << "'";
        }
    }
}

TEST_P(KindForm, QualitySliderShowsItsValue)
{
    // The quality slider is enabled only under VBR, so VBR is chosen before the drag.
    Choose(c.main.pCmbBitRateControl, 1);
    ASSERT_TRUE(Drag(c.main.pSldQuality, 4));
    EXPECT_EQ(Text(c.main.pValQuality), L"4");
}

// The four kinds, each run through every TEST_P above and named by KindParamName.
INSTANTIATE_TEST_SUITE_P(Kinds, KindForm, ::testing::Values(int(IPC), int(NVR), int(DVR), int(SD)), KindParamName);

TEST(KindFormText, GermanCaptionsAndUntranslatedCodecs)
{
    // Creates the App before the language is switched and the form built.
    TheApp();
    // The language index is a global. It is set before the form is created and reset to 0 once the
    // inner block has destroyed the form, so the other tests run with index 0.
    g_nLangIndex = 1;
    {
        ShownForm f(IPC);
        EXPECT_EQ(Text(f.C().pStcEncodeTitle), L"Kodierung");
        EXPECT_EQ(Text(f.C().main.pStcBitRateControl), L"Bitratensteuerung");
        // One zeroed buffer is reused for the three list-entry reads.
        wchar_t entry[64] = {0};
        f.C().main.pCmbEncodeMode->GetLBText(TPL_ENC_MJPG, entry);
        EXPECT_STREQ(entry, L"MJPG");
        f.C().main.pCmbAudioEncode->GetLBText(3, entry);
        EXPECT_STREQ(entry, L"G.711A");
        // Index 11 exists only in IPC's 12-entry main encode list.
        f.C().main.pCmbEncodeMode->GetLBText(11, entry);
        EXPECT_STREQ(entry, L"SVAC");
    }
    g_nLangIndex = 0;
}

} // namespace
