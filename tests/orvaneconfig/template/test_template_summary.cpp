// The application tab's template summary and its "Details" dialog: what each shows of a
// template record or file, what it greys and hides, where the rows stand, and which rows
// a device's result flags mark. Driven as the tab drives them, the dialog run modally and
// closed by keys and its close box.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../common/ProgramApp.h"
#include "SFControl.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "../common/RunTestAlone.h"
#include "TemplateApplyResultDlg.h"
#include "TemplateInfoEventImp.h"
#include "TemplateWriter.h"
#include "common/LangText.h"
#include "common/TextHelper.h"
#include "controls/SFQTStatic.h"
#include "modal_script.h"
#include "pictures/SFQTPictureCtrl.h"

using modaltest::ModalScript;
using I = CTemplateInfoEventImp;
using D = CTemplateApplyResultDlg;

namespace {

// Fixtures take the application through this before they build any view or dialog.
modaltest::App& TheApp()
{
    return testkit::ProgramApp<modaltest::App>();
}

// The application tab as these two see it: a view whose window they live in.
struct Host : ISFViewEvent {
    // window is a member and is built before the constructor body runs, so its address is valid
    // here; pages and dialogs created on this host are parented to it.
    Host() { SetUIWnd(&window); }
    QWidget window;
};

template <class Ctrl> QWidget* W(Ctrl* ctrl)
{
    return dynamic_cast<QWidget*>(ctrl);
}

std::wstring Text(CSFStatic* s)
{
    wchar_t text[512] = {0};
    s->GetStaticText(text, 511);
    return text;
}

// Packs the text colour as red in the low byte, green in the next and blue in bits 16 to 23, the
// same layout as kGrey and kBlack. Pure red (255, 0, 0) gives 0x0000FF.
unsigned Colour(CSFStatic* s)
{
    const QColor c = dynamic_cast<CSFQTStatic*>(s)->TextColour();
    return unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16;
}

// isHidden is true only for a widget hidden itself (or a top-level window never shown), so rows
// read as shown here even though the host window is never put on screen, where isVisible would be
// false for all of them.
bool Shown(void* ctrl)
{
    return !static_cast<QWidget*>(ctrl)->isHidden();
}

QRect Geometry(QWidget* w)
{
    return w->geometry();
}

// A template every value of which differs from the zero record.
tagTEMPLATEINFO Sample()
{
    // Zeroing first leaves every field the sample does not set at 0.
    tagTEMPLATEINFO t = {};
    std::wcscpy(t.szName, L"Lobby North");
    std::wcscpy(t.szKind, L"IPC");
    // As SampleShowsEveryValue reads these back: colour mode "Soft", brightness 55, contrast 60,
    // gamma 45 and saturation 70.
    t.stuColor = {0, 1, 55, 60, 45, 70, 0};
    t.stuBLC.byWideDynamicRange = 40;
    t.stuDayNight.byDayNight = 1;
    // In the order FileManageAndPeriod uses: code 2, a start of 08:00:00 and an end of 20:30:05.
    t.stuFileManage = {0, 2, 8, 0, 0, 20, 30, 5};
    tagTEMPLATEENCODE& e = t.stuEncode;
    e.nMainStreamType = 1;
    e.nMainWidth = 1280;
    e.nMainHeight = 720;
    e.nMainFrameRate = 25;
    e.nMainBitRateControl = 1;
    e.nMainImageQuality = 4;
    e.nMainBitRate = 4096;
    e.bMainAudioEnable = 1;
    // The code and audio modes are narrow text fields and are filled through SetTemplateText.
    SetTemplateText(e.szMainCodeMode, "H.264H");
    SetTemplateText(e.szMainAudioEncode, "G.711A");
    // The extra stream is switched on with bit-rate control 1, so none of its rows is greyed in
    // the sample.
    e.bExtraStreamEnable = 1;
    e.nExtraStreamType = 2;
    e.nExtraWidth = 352;
    e.nExtraHeight = 288;
    e.nExtraFrameRate = 12;
    e.nExtraBitRateControl = 1;
    e.nExtraImageQuality = 3;
    e.nExtraBitRate = 512;
    e.bExtraAudioEnable = 0;
    SetTemplateText(e.szExtraCodeMode, "MJPG");
    SetTemplateText(e.szExtraAudioEncode, "AAC");
    return t;
}

// ---------------------------------------------------------------------------
// Summary view

class TemplateSummaryView : public ::testing::Test {
protected:
    // Every test starts from a new view on the shared host.
    void SetUp() override { view = I::Create(host); }
    std::wstring Value(int row) { return Text(view->GetValue(row)); }
    std::wstring Caption(int row) { return Text(view->GetCaption(row)); }
    // On failure, ASSERT_EQ in this void helper ends only the helper, and the test carries on.
    void Fill(const tagTEMPLATEINFO& t) { ASSERT_EQ(view->SetTemplateInfo(&t), 0); }

    // Declared first so the application is up before host and view.
    modaltest::App& app = TheApp();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<I> view;
};

// Before any fill, every row keeps its own slot at 10 + 23 × row, so row 3 sits at y 79, including
// the four hidden ones. The scroll area is 400 by 500 over 900 pixels of content.
TEST_F(TemplateSummaryView, MadeAsTheTabsChildPage)
{
    QWidget* page = W(view->GetView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), &host->window);
    EXPECT_FALSE(page->isHidden());
    EXPECT_EQ(Geometry(W(view->GetScrollArea())), QRect(0, 0, 400, 500));
    EXPECT_EQ(static_cast<QWidget*>(view->GetScrollArea()->GetUIWnd())->height(), 900);
    // Every row made, empty, at 10 + 23 n; the four I-frame and SVC rows hidden in their places.
    for (int row = 0; row < I::ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        const bool hidden = row == I::ROW_MAIN_IFRAME || row == I::ROW_MAIN_SVC || row == I::ROW_EXTRA_IFRAME
            || row == I::ROW_EXTRA_SVC;
        EXPECT_EQ(W(view->GetCaption(row))->pos(), QPoint(20, 10 + 23 * row));
        EXPECT_EQ(Shown(W(view->GetCaption(row))), !hidden);
        // Heading rows have no value control and GetValue gives null for them, hence the guard.
        if (CSFStatic* value = view->GetValue(row)) {
            EXPECT_EQ(W(value)->pos(), QPoint(148, 10 + 23 * row));
            EXPECT_EQ(Text(value), L"");
        }
    }
    for (int heading : {I::ROW_MAIN_HEADING, I::ROW_EXTRA_HEADING, I::ROW_VIDEO_HEADING})
        EXPECT_EQ(view->GetValue(heading), nullptr) << heading;
    // A new view labels the level row "WDR:".
    EXPECT_EQ(Caption(I::ROW_BLC_LEVEL), L"WDR:");
}

// A record of zeros: code 0 shows as OFF, Color, Day, Regular and CBR. Greyed are the backlight
// level (mode OFF), the main quality (CBR) and every extra-stream row but the switch and its audio
// (stream off). Caption and value always share one colour.
TEST_F(TemplateSummaryView, ZeroRecord)
{
    const tagTEMPLATEINFO zero = {};
    Fill(zero);
    const unsigned G = I::kGrey, B = I::kBlack;
    struct Expect {
        int row;
        const wchar_t* text;
        unsigned colour;
    };
    const Expect table[] = {
        {I::ROW_NAME, L"", B},
        {I::ROW_COLOR_MODE, L"Standard", B},
        {I::ROW_BRIGHTNESS, L"0", B},
        {I::ROW_CONTRAST, L"0", B},
        {I::ROW_GAMMA, L"0", B},
        {I::ROW_SATURATION, L"0", B},
        {I::ROW_BLC_MODE, L"OFF", B},
        {I::ROW_BLC_LEVEL, L"0", G},
        {I::ROW_DAY_NIGHT, L"Color", B},
        {I::ROW_FILE_MANAGE, L"Day", B},
        {I::ROW_MAIN_STREAM_TYPE, L"Regular", B},
        {I::ROW_MAIN_CODE_MODE, L"", B},
        {I::ROW_MAIN_RESOLUTION, L"0x0", B},
        {I::ROW_MAIN_FRAME_RATE, L"0", B},
        {I::ROW_MAIN_BITRATE_CONTROL, L"CBR", B},
        {I::ROW_MAIN_QUALITY, L"0", G},
        {I::ROW_MAIN_BITRATE, L"0", B},
        {I::ROW_MAIN_AUDIO_ENABLE, L"false", B},
        {I::ROW_MAIN_AUDIO_ENCODE, L"", B},
        {I::ROW_EXTRA_ENABLE, L"false", B},
        {I::ROW_EXTRA_STREAM_TYPE, L"Regular", G},
        {I::ROW_EXTRA_CODE_MODE, L"", G},
        {I::ROW_EXTRA_RESOLUTION, L"0x0", G},
        {I::ROW_EXTRA_FRAME_RATE, L"0", G},
        {I::ROW_EXTRA_BITRATE_CONTROL, L"CBR", G},
        {I::ROW_EXTRA_QUALITY, L"0", G},
        {I::ROW_EXTRA_BITRATE, L"0", G},
        {I::ROW_EXTRA_AUDIO_ENABLE, L"false", B},
        {I::ROW_EXTRA_AUDIO_ENCODE, L"", B},
    };
    // Each row's caption is checked for the same colour as its value.
    for (const Expect& e : table) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(Value(e.row), e.text);
        EXPECT_EQ(Colour(view->GetValue(e.row)), e.colour);
        EXPECT_EQ(Colour(view->GetCaption(e.row)), e.colour);
    }
}

// In the sample, main and extra are both VBR, the extra stream is on and WDR has a level of 40, so
// every value is black.
TEST_F(TemplateSummaryView, SampleShowsEveryValue)
{
    Fill(Sample());
    const std::pair<int, const wchar_t*> table[] = {
        {I::ROW_NAME, L"Lobby North"},
        {I::ROW_COLOR_MODE, L"Soft"},
        {I::ROW_BRIGHTNESS, L"55"},
        {I::ROW_CONTRAST, L"60"},
        {I::ROW_GAMMA, L"45"},
        {I::ROW_SATURATION, L"70"},
        {I::ROW_BLC_MODE, L"WDR"},
        {I::ROW_BLC_LEVEL, L"40"},
        {I::ROW_DAY_NIGHT, L"Auto"},
        {I::ROW_FILE_MANAGE, L"08:00:00-20:30:05"},
        {I::ROW_MAIN_STREAM_TYPE, L"Motion"},
        {I::ROW_MAIN_CODE_MODE, L"H.264H"},
        {I::ROW_MAIN_RESOLUTION, L"720P"},
        {I::ROW_MAIN_FRAME_RATE, L"25"},
        {I::ROW_MAIN_BITRATE_CONTROL, L"VBR"},
        {I::ROW_MAIN_QUALITY, L"4"},
        {I::ROW_MAIN_BITRATE, L"4096"},
        {I::ROW_MAIN_AUDIO_ENABLE, L"true"},
        {I::ROW_MAIN_AUDIO_ENCODE, L"G.711A"},
        {I::ROW_EXTRA_ENABLE, L"true"},
        {I::ROW_EXTRA_STREAM_TYPE, L"Alarm"},
        {I::ROW_EXTRA_CODE_MODE, L"MJPG"},
        {I::ROW_EXTRA_RESOLUTION, L"CIF"},
        {I::ROW_EXTRA_FRAME_RATE, L"12"},
        {I::ROW_EXTRA_BITRATE_CONTROL, L"VBR"},
        {I::ROW_EXTRA_QUALITY, L"3"},
        {I::ROW_EXTRA_BITRATE, L"512"},
        {I::ROW_EXTRA_AUDIO_ENABLE, L"false"},
        {I::ROW_EXTRA_AUDIO_ENCODE, L"AAC"},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(e.first);
        EXPECT_EQ(Value(e.first), e.second);
        EXPECT_EQ(Colour(view->GetValue(e.first)), I::kBlack);
    }
    EXPECT_EQ(Caption(I::ROW_BLC_LEVEL), L"WDR:");
    // The full name is also put in the value's tool tip.
    EXPECT_EQ(W(view->GetValue(I::ROW_NAME))->toolTip(), "Lobby North");
}

// The first rule that matches wins. Backlight 1 is BLC whatever the levels, with a level of 0
// shown greyed. Otherwise a nonzero WDR level gives WDR; otherwise a nonzero HLC level gives HLC
// and the caption "HLC:"; otherwise OFF. Backlight 2 or 3 names no mode of its own.
TEST_F(TemplateSummaryView, BacklightRowByFirstMatchingRule)
{
    struct Case {
        uint8_t backlight, wdr, hlc;
        const wchar_t* mode;
        const wchar_t* level;
        const wchar_t* caption; // of a fresh view
        unsigned colour;
    };
    const Case cases[] = {
        {1, 40, 30, L"BLC", L"0", L"WDR:", I::kGrey},  // backlight 1 beats both levels
        {1, 0, 0, L"BLC", L"0", L"WDR:", I::kGrey},
        {0, 40, 30, L"WDR", L"40", L"WDR:", I::kBlack},
        {2, 0, 30, L"HLC", L"30", L"HLC:", I::kBlack}, // a WDR level of 0 is no WDR
        {2, 0, 0, L"OFF", L"0", L"WDR:", I::kGrey},
        {3, 0, 0, L"OFF", L"0", L"WDR:", I::kGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + std::to_wstring(c.backlight) + L"/" + std::to_wstring(c.wdr));
        // A new view for each case, because the level caption keeps whatever an earlier fill set
        // (see the next test).
        auto fresh = I::Create(host);
        tagTEMPLATEINFO t = {};
        t.stuBLC.byBacklight = c.backlight;
        t.stuBLC.byWideDynamicRange = c.wdr;
        t.stuBLC.byGlareInhibition = c.hlc;
        fresh->SetTemplateInfo(&t);
        EXPECT_EQ(Text(fresh->GetValue(I::ROW_BLC_MODE)), c.mode);
        EXPECT_EQ(Text(fresh->GetValue(I::ROW_BLC_LEVEL)), c.level);
        EXPECT_EQ(Text(fresh->GetCaption(I::ROW_BLC_LEVEL)), c.caption);
        EXPECT_EQ(Colour(fresh->GetValue(I::ROW_BLC_LEVEL)), c.colour);
        EXPECT_EQ(Colour(fresh->GetCaption(I::ROW_BLC_LEVEL)), c.colour);
    }
}

// A fill with HLC turns the caption to "HLC:", and a later BLC or OFF fill leaves it so, greyed.
// Only ClearTemplateInfo resets it to "WDR:", empties every value and turns everything black
// again.
TEST_F(TemplateSummaryView, HlcCaptionStaysUntilCleared)
{
    tagTEMPLATEINFO hlc = {};
    hlc.stuBLC.byGlareInhibition = 12;
    Fill(hlc);
    EXPECT_EQ(Caption(I::ROW_BLC_LEVEL), L"HLC:");
    tagTEMPLATEINFO blc = {};
    blc.stuBLC.byBacklight = 1;
    Fill(blc);
    EXPECT_EQ(Value(I::ROW_BLC_MODE), L"BLC");
    EXPECT_EQ(Caption(I::ROW_BLC_LEVEL), L"HLC:") << "BLC names no level";
    EXPECT_EQ(Value(I::ROW_BLC_LEVEL), L"0");
    EXPECT_EQ(Colour(view->GetCaption(I::ROW_BLC_LEVEL)), I::kGrey);

    view->ClearTemplateInfo();
    EXPECT_EQ(Caption(I::ROW_BLC_LEVEL), L"WDR:");
    for (int row = 0; row < I::ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Colour(view->GetCaption(row)), I::kBlack);
        if (CSFStatic* value = view->GetValue(row)) {
            EXPECT_EQ(Text(value), L"");
            EXPECT_EQ(Colour(value), I::kBlack);
        }
    }
    // OFF after the clear keeps "WDR:".
    Fill(blc);
    EXPECT_EQ(Caption(I::ROW_BLC_LEVEL), L"WDR:");
}

// Code 4 shows Normal, 0 Day and 3 Night. Any other code shows the period as HH:MM:SS-HH:MM:SS in
// two-digit fields, so 1 and 7 print their times as 2 does.
TEST_F(TemplateSummaryView, FileManageAndPeriod)
{
    struct Case {
        int code, start[3], end[3];
        std::wstring text;
    };
    const Case cases[] = {
        {4, {8, 0, 0}, {20, 30, 0}, L"Normal"},
        {0, {8, 0, 0}, {20, 30, 0}, L"Day"},
        {3, {8, 0, 0}, {20, 30, 0}, L"Night"},
        {2, {8, 0, 0}, {20, 30, 0}, L"08:00:00-20:30:00"},
        {1, {0, 0, 0}, {0, 0, 0}, L"00:00:00-00:00:00"},
        {7, {23, 59, 59}, {0, 0, 1}, L"23:59:59-00:00:01"},
        // Six numbers of eleven characters make a text of 71: cut at 31.
        {2, {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MIN, 0, 0}, L"-2147483648:-2147483648:-214748"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tagTEMPLATEINFO t = {};
        // The order here is: an unused first member, the code, then the start and end as hours,
        // minutes and seconds.
        t.stuFileManage = {0, c.code, c.start[0], c.start[1], c.start[2], c.end[0], c.end[1], c.end[2]};
        Fill(t);
        EXPECT_EQ(Value(I::ROW_FILE_MANAGE), c.text);
    }
    // Value still holds the last case's text, the cut one.
    EXPECT_EQ(Value(I::ROW_FILE_MANAGE).size(), 31u);
}

// Standard 0 (PAL) knows 352x288 as CIF; any other standard knows 352x240 as CIF and shows 352x288
// raw. 720P is named under both standards. A size with no name is printed as width x height,
// negatives included.
TEST_F(TemplateSummaryView, ResolutionByVideoStandard)
{
    struct Case {
        int width, height, standard;
        const wchar_t* text;
    };
    const Case cases[] = {
        {352, 288, 0, L"CIF"},      {352, 288, 1, L"352x288"}, {352, 240, 1, L"CIF"},
        {352, 288, 2, L"352x288"}, // any nonzero standard is NTSC
        {1280, 720, 0, L"720P"},    {1280, 720, 1, L"720P"},    {1000, 500, 0, L"1000x500"},
        {-1, 7, 0, L"-1x7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tagTEMPLATEINFO t = {};
        // Main and extra get the same size and standard, so both rows are checked in one pass.
        t.stuEncode.nMainWidth = t.stuEncode.nExtraWidth = c.width;
        t.stuEncode.nMainHeight = t.stuEncode.nExtraHeight = c.height;
        t.stuEncode.nMainVideoStandard = t.stuEncode.nExtraVideoStandard = c.standard;
        Fill(t);
        EXPECT_EQ(Value(I::ROW_MAIN_RESOLUTION), c.text);
        EXPECT_EQ(Value(I::ROW_EXTRA_RESOLUTION), c.text);
    }
}

// Only 0, 1 and 2 have names (Regular, Motion, Alarm). Any other value leaves the row as the
// previous fill set it: empty on a new view, Motion and Alarm after 1 and 2, and empty again after
// a clear.
TEST_F(TemplateSummaryView, UnknownStreamTypeKeepsTheEarlierText)
{
    tagTEMPLATEINFO t = {};
    t.stuEncode.nMainStreamType = 7;
    t.stuEncode.nExtraStreamType = -1;
    Fill(t);
    EXPECT_EQ(Value(I::ROW_MAIN_STREAM_TYPE), L"") << "nothing before it";
    EXPECT_EQ(Value(I::ROW_EXTRA_STREAM_TYPE), L"");
    t.stuEncode.nMainStreamType = 1;
    t.stuEncode.nExtraStreamType = 2;
    Fill(t);
    t.stuEncode.nMainStreamType = 3;
    t.stuEncode.nExtraStreamType = 9;
    Fill(t);
    EXPECT_EQ(Value(I::ROW_MAIN_STREAM_TYPE), L"Motion");
    EXPECT_EQ(Value(I::ROW_EXTRA_STREAM_TYPE), L"Alarm");
    view->ClearTemplateInfo();
    Fill(t);
    EXPECT_EQ(Value(I::ROW_MAIN_STREAM_TYPE), L"");
}

// The main quality is grey when main control is 0 (CBR). The extra quality is grey when extra
// control is 0 or the stream is off. The other extra rows go grey only when the stream is off.
// Control 2 is not CBR: the case {2, 1, 0} leaves the main quality black and greys only the extra
// quality.
TEST_F(TemplateSummaryView, GreyingOfQualityAndSwitchedOffExtraStream)
{
    struct Case {
        int mainControl, extraOn, extraControl;
        unsigned mainQuality, extraQuality, extraRows;
    };
    const unsigned G = I::kGrey, B = I::kBlack;
    const Case cases[] = {
        {0, 1, 0, G, G, B}, {1, 1, 1, B, B, B}, {2, 1, 0, B, G, B}, {1, 0, 1, B, G, G}, {0, 0, 0, G, G, G},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mainControl) + "/" + std::to_string(c.extraOn) + "/"
                     + std::to_string(c.extraControl));
        tagTEMPLATEINFO t = Sample();
        t.stuEncode.nMainBitRateControl = c.mainControl;
        t.stuEncode.bExtraStreamEnable = c.extraOn;
        t.stuEncode.nExtraBitRateControl = c.extraControl;
        Fill(t);
        EXPECT_EQ(Colour(view->GetCaption(I::ROW_MAIN_QUALITY)), c.mainQuality);
        EXPECT_EQ(Colour(view->GetValue(I::ROW_MAIN_QUALITY)), c.mainQuality);
        EXPECT_EQ(Colour(view->GetValue(I::ROW_EXTRA_QUALITY)), c.extraQuality);
        for (int row : {I::ROW_EXTRA_STREAM_TYPE, I::ROW_EXTRA_CODE_MODE, I::ROW_EXTRA_RESOLUTION,
                        I::ROW_EXTRA_FRAME_RATE, I::ROW_EXTRA_BITRATE_CONTROL, I::ROW_EXTRA_BITRATE}) {
            EXPECT_EQ(Colour(view->GetCaption(row)), c.extraRows) << row;
            EXPECT_EQ(Colour(view->GetValue(row)), c.extraRows) << row;
        }
        // Never greyed: the switch itself and the extra stream's audio.
        for (int row : {I::ROW_EXTRA_ENABLE, I::ROW_EXTRA_AUDIO_ENABLE, I::ROW_EXTRA_AUDIO_ENCODE})
            EXPECT_EQ(Colour(view->GetValue(row)), B) << row;
        // Greyed rows are still filled.
        EXPECT_EQ(Value(I::ROW_EXTRA_BITRATE), L"512");
        EXPECT_EQ(Value(I::ROW_EXTRA_ENABLE), c.extraOn ? L"true" : L"false");
    }
}

// A fill packs the shown rows into consecutive slots and skips the four hidden ones, so the extra
// heading moves to slot 11 (y 263) and file manage to slot 31 (y 723). Captions become 120 by 15
// at x 20 and values 80 by 15 at x 148.
TEST_F(TemplateSummaryView, FillLaysOutVisibleRowsAndTakesBackGrowth)
{
    tagTEMPLATEINFO t = Sample();
    const std::wstring longName(100, L'W');
    // 100 wide W's cannot fit the 80-pixel value box; the tool tip still carries them all.
    std::wcscpy(t.szName, longName.c_str());
    Fill(t);
    int place = 0;
    for (int row = 0; row < I::ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        QWidget* caption = W(view->GetCaption(row));
        const bool hidden = row == I::ROW_MAIN_IFRAME || row == I::ROW_MAIN_SVC || row == I::ROW_EXTRA_IFRAME
            || row == I::ROW_EXTRA_SVC;
        EXPECT_EQ(Shown(caption), !hidden);
        if (hidden)
            continue;
        const int top = 10 + 23 * place++;
        EXPECT_EQ(caption->geometry(), QRect(20, top, 120, 15));
        if (CSFStatic* value = view->GetValue(row)) {
            EXPECT_EQ(W(value)->geometry(), QRect(148, top, 80, 15));
        }
    }
    // 32 rows are shown, the four hidden ones aside.
    EXPECT_EQ(place, 32);
    EXPECT_EQ(W(view->GetCaption(I::ROW_EXTRA_HEADING))->y(), 10 + 23 * 11);
    EXPECT_EQ(W(view->GetCaption(I::ROW_FILE_MANAGE))->y(), 10 + 23 * 31);
    EXPECT_EQ(W(view->GetValue(I::ROW_NAME))->toolTip().toStdWString(), longName) << "the whole name";

    // A clear does not lay out: a longer text grows its value box and stays grown.
    view->ClearTemplateInfo();
    view->GetValue(I::ROW_GAMMA)->SetStaticText(longName.c_str());
    EXPECT_GT(W(view->GetValue(I::ROW_GAMMA))->width(), 80);
    EXPECT_EQ(W(view->GetCaption(I::ROW_EXTRA_HEADING))->y(), 10 + 23 * 11) << "the compact layout stays";
    // The next fill brings the grown value back to 80.
    Fill(t);
    EXPECT_EQ(W(view->GetValue(I::ROW_GAMMA))->width(), 80);
}

// ---------------------------------------------------------------------------
// "Details"

class TemplateResultDialog : public ::testing::Test {
protected:
    // Each test starts with the sample written as an IPC template under a temporary folder, its
    // file name holding a space, and a new dialog on the host.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Lobby North.xml").toStdString();
        WriteTemplate(Sample());
        dlg = D::Create(host);
        ASSERT_NE(dlg->GetDialog(), nullptr);
    }
    // A failed write ends only this helper; the calling test goes on.
    void WriteTemplate(const tagTEMPLATEINFO& t) { ASSERT_TRUE(WriteTemplateFile(path, "IPC", t)); }
    void WriteText(const std::string& text)
    {
        // A temporary stream that truncates and writes the text byte for byte; binary mode keeps
        // line ends as given.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // Sets the listed bit numbers in a zeroed TemplateResultFlags; an empty list gives no flag at
    // all.
    static TemplateResultFlags Flags(std::initializer_list<unsigned> on)
    {
        TemplateResultFlags f = {};
        for (unsigned n : on)
            SetBitFlagOn(f.data(), n);
        return f;
    }
    // The file is set before the result, and the mode is passed by address with 3 as the default.
    void Show(const TemplateResultFlags& flags, int mode = 3)
    {
        dlg->SetTemplateFile(path);
        dlg->ShowResult(&mode, flags);
    }
    // Every details combo holds its single item and is disabled; the checks run on each read, and
    // the failure names the row.
    std::wstring Combo(int row)
    {
        QComboBox* c = dynamic_cast<QComboBox*>(dlg->GetCombo(row));
        EXPECT_EQ(c->count(), 1) << row;
        EXPECT_FALSE(c->isEnabled()) << row;
        return c->currentText().toStdWString();
    }
    int Slider(int row) { return dlg->GetSlider(row)->GetPos(); }
    std::wstring Number(int row) { return Text(dlg->GetNumber(row)); }
    bool IconShown(int row) { return Shown(W(dlg->GetIcon(row))); }
    std::wstring Summary() { return Text(dlg->GetSummary()); }
    std::wstring P() { return QString::fromStdString(path).toStdWString(); }

    modaltest::App& app = TheApp();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    // QTemporaryDir removes its folder and the template in it when the fixture ends.
    QTemporaryDir dir;
    std::string path;
    std::shared_ptr<D> dlg;
};

// The dialog is made hidden, as a 550 by 550 child of the tab's window. Its close box sits at
// (525, 2), so its right edge is 549, and 1250 pixels of rows scroll under it. Every value control
// is disabled and every slider's number hidden until a result is shown.
TEST_F(TemplateResultDialog, MadeHiddenUnderTheTabWithItsControls)
{
    QWidget* window = W(dlg->GetDialog());
    EXPECT_EQ(window->parentWidget(), &host->window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(550, 550));
    bool titled = false;
    for (QLabel* l : window->findChildren<QLabel*>())
        titled = titled || l->text() == "Details";
    EXPECT_TRUE(titled);
    EXPECT_EQ(Geometry(W(dlg->GetCloseButton())), QRect(525, 2, 24, 24));
    EXPECT_EQ(W(dlg->GetCloseButton())->toolTip(), "Close");
    EXPECT_EQ(static_cast<QWidget*>(dlg->GetScrollArea()->GetUIWnd())->height(), 1250);
    // Every value control disabled; the I-frame and SVC rows, the day window and the
    // "AlwaysUse" caption hidden.
    for (int row = 0; row < D::ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        if (dlg->GetCombo(row)) {
            EXPECT_FALSE(W(dlg->GetCombo(row))->isEnabled());
        }
        if (dlg->GetSlider(row)) {
            EXPECT_FALSE(W(dlg->GetSlider(row))->isEnabled());
            EXPECT_FALSE(Shown(W(dlg->GetNumber(row))));
        }
        if (dlg->GetEdit(row)) {
            EXPECT_FALSE(W(dlg->GetEdit(row))->isEnabled());
        }
        if (dlg->GetCheck(row)) {
            EXPECT_FALSE(W(dlg->GetCheck(row))->isEnabled());
        }
        if (dlg->GetIcon(row)) {
            EXPECT_EQ(W(dlg->GetIcon(row))->size(), QSize(20, 20));
        }
        const bool hidden = row == D::ROW_MAIN_IFRAME || row == D::ROW_MAIN_SVC || row == D::ROW_EXTRA_IFRAME
            || row == D::ROW_EXTRA_SVC || row == D::ROW_DAY_TIME;
        if (dlg->GetCaption(row)) {
            EXPECT_EQ(Shown(W(dlg->GetCaption(row))), !hidden && row != D::ROW_ALWAYS_USE);
        }
    }
    // The level row has no caption of its own, and the day window and always-use rows have no
    // icon.
    EXPECT_EQ(dlg->GetCaption(D::ROW_BLC_LEVEL), nullptr);
    EXPECT_EQ(dlg->GetIcon(D::ROW_DAY_TIME), nullptr);
    EXPECT_EQ(dlg->GetIcon(D::ROW_ALWAYS_USE), nullptr);
    int lo = 0, hi = 0;
    dlg->GetSlider(D::ROW_BLC_LEVEL)->GetRange(lo, hi);
    // The backlight level slider runs from 1 to 100 and starts at 50.
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(1, 100));
    EXPECT_EQ(Slider(D::ROW_BLC_LEVEL), 50);
    // Made with flag 1 alone.
    EXPECT_EQ(dlg->GetResultFlags(), Flags({TEMPLATE_APPLY_SUCCESS}));
}

// Rows below ROW_FIRST_VIDEO share the encode mark. Among the video rows, colour failure marks
// colour mode to saturation, day/night its row, backlight both BLC rows, and profile failure the
// file manage row. Login failure in mode 3 marks all rows; mode 1 marks none, even with
// ENCODE_FAILED set. NORESULT picks the summary over a login failure.
TEST_F(TemplateResultDialog, SummaryAndMarksByFlags)
{
    const std::vector<int> video = {D::ROW_COLOR_MODE, D::ROW_BRIGHTNESS, D::ROW_CONTRAST, D::ROW_GAMMA,
                                    D::ROW_SATURATION, D::ROW_BLC_MODE,   D::ROW_BLC_LEVEL, D::ROW_DAY_NIGHT,
                                    D::ROW_FILE_MANAGE};
    struct Case {
        const char* name;
        TemplateResultFlags flags;
        int mode;
        std::wstring summary;
        bool encodeError;
        std::vector<int> videoErrors;
    };
    const std::wstring p = P();
    const Case cases[] = {
        {"login failed", Flags({TEMPLATE_APPLY_LOGIN_FAILED}), 3,
         L"Did not configed template " + p + L", login failed!", true, video},
        {"encode failed", Flags({TEMPLATE_APPLY_ENCODE_FAILED}), 3, L"Config template " + p + L" failed!", true, {}},
        {"colour and day/night failed", Flags({TEMPLATE_APPLY_VIDEOCOLOR_FAILED, TEMPLATE_APPLY_DAYNIGHT_FAILED}), 3,
         L"Config template " + p + L" failed!", false,
         {D::ROW_COLOR_MODE, D::ROW_BRIGHTNESS, D::ROW_CONTRAST, D::ROW_GAMMA, D::ROW_SATURATION, D::ROW_DAY_NIGHT}},
        {"backlight and profiles failed", Flags({TEMPLATE_APPLY_BLCMODE_FAILED, TEMPLATE_APPLY_FILEMANAGE_FAILED}), 3,
         L"Config template " + p + L" failed!", false, {D::ROW_BLC_MODE, D::ROW_BLC_LEVEL, D::ROW_FILE_MANAGE}},
        {"other apply mode", Flags({TEMPLATE_APPLY_LOGIN_FAILED, TEMPLATE_APPLY_ENCODE_FAILED}), 1,
         L"Did not configed template " + p + L", login failed!", false, {}},
        {"no flag at all", Flags({}), 3, L"Config template " + p + L" failed!", false, {}},
        {"other flags mark nothing", Flags({7, 8, 13, 15, 127}), 3, L"Config template " + p + L" failed!", false, {}},
        {"success", Flags({TEMPLATE_APPLY_SUCCESS}), 3, L"Successfully configed template " + p, false, {}},
        {"no result", Flags({TEMPLATE_APPLY_NORESULT, TEMPLATE_APPLY_LOGIN_FAILED}), 3,
         L"Did not configed template " + p, true, video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so no earlier result carries over.
        auto fresh = D::Create(host);
        fresh->SetTemplateFile(path);
        fresh->ShowResult(&c.mode, c.flags);
        EXPECT_EQ(Text(fresh->GetSummary()), c.summary);
        // Rows 0 to ROW_FIRST_VIDEO - 1 are the encode rows.
        for (int row = 0; row < D::ROW_FIRST_VIDEO; ++row)
            EXPECT_EQ(fresh->GetIconImage(row), c.encodeError ? L"/error_32x32.png" : L"/ok_32x32.png") << row;
        for (int row : video) {
            const bool error = std::find(c.videoErrors.begin(), c.videoErrors.end(), row) != c.videoErrors.end();
            EXPECT_EQ(fresh->GetIconImage(row), error ? L"/error_32x32.png" : L"/ok_32x32.png") << row;
        }
    }
    // A null apply mode marks nothing.
    auto fresh = D::Create(host);
    fresh->SetTemplateFile(path);
    fresh->ShowResult(nullptr, Flags({TEMPLATE_APPLY_LOGIN_FAILED}));
    EXPECT_EQ(fresh->GetIconImage(D::ROW_MAIN_STREAM_TYPE), L"/ok_32x32.png");
}

// An encode failure shows the skin's error picture on encode rows and its ok picture on video
// rows, compared pixel for pixel with the files.
TEST_F(TemplateResultDialog, IconsShowTheSkinsPictures)
{
    Show(Flags({TEMPLATE_APPLY_ENCODE_FAILED}));
    const QImage ok(SFGetSkinPath() + "ok_32x32.png");
    const QImage error(SFGetSkinPath() + "error_32x32.png");
    ASSERT_FALSE(ok.isNull());
    ASSERT_FALSE(error.isNull());
    ASSERT_NE(ok, error);
    auto picture = [&](int row) {
        // Converted to the ok picture's format, so both sides are compared in one pixel layout.
        return dynamic_cast<CSFQTPictureCtrl*>(dlg->GetIcon(row))->Image().toImage().convertToFormat(ok.format());
    };
    EXPECT_EQ(picture(D::ROW_MAIN_STREAM_TYPE), error);
    EXPECT_EQ(picture(D::ROW_EXTRA_AUDIO_ENCODE), error);
    EXPECT_EQ(picture(D::ROW_COLOR_MODE), ok);
    EXPECT_EQ(picture(D::ROW_FILE_MANAGE), ok);
}

// The sliders show values the user cannot change: drawn under the program's style sheet,
// each is greyed like the fields beside it (no accent-blue groove or handle), yet drawn.
TEST_F(TemplateResultDialog, ReadOnlySlidersDrawnGreyed)
{
    Show(Flags({TEMPLATE_APPLY_ENCODE_FAILED}));
    QWidget* window = W(dlg->GetDialog());
    // The window is shown and events processed, so grab paints each slider with the style sheet in
    // force.
    window->show();
    QApplication::processEvents();
    int seen = 0;
    for (int row = 0; row < D::ROW_COUNT; ++row) {
        QWidget* slider = dlg->GetSlider(row) ? W(dlg->GetSlider(row)) : nullptr;
        if (!slider || slider->isHidden())
            continue;
        ++seen;
        SCOPED_TRACE(row);
        const QImage picture = slider->grab().toImage();
        int coloured = 0, ink = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // A pixel counts as coloured when it is both saturated and bright: pure blue (0,
                // 0, 255) counts, while mid grey (128, 128, 128) has no saturation and counts only
                // as ink, its grey of 128 being under 235.
                coloured += c.hsvSaturation() > 80 && c.value() > 60 ? 1 : 0;
                ink += qGray(c.rgb()) < 235 ? 1 : 0;
            }
        }
        EXPECT_EQ(coloured, 0) << "pixels in colour of " << picture.width() * picture.height();
        // At least 40 pixels darker than near-white are needed to show that a slider was drawn at
        // all.
        EXPECT_GE(ink, 40) << "the slider is not drawn";
    }
    // Frame rates, qualities, brightness to saturation and the backlight level.
    EXPECT_EQ(seen, 9);
    window->hide();
}

// Each ShowResult reads the template file again. The sample's standard 0 shows PAL, code 2 shows
// ByTime with its day window, and the bit rates go into edits.
TEST_F(TemplateResultDialog, ValuesReadFromTheFileEachTimeItOpens)
{
    Show(Flags({TEMPLATE_APPLY_SUCCESS}));
    const std::pair<int, const wchar_t*> combos[] = {
        {D::ROW_MAIN_STREAM_TYPE, L"Motion"},    {D::ROW_MAIN_CODE_MODE, L"H.264H"},
        {D::ROW_MAIN_STANDARD, L"PAL"},          {D::ROW_MAIN_RESOLUTION, L"720P"},
        {D::ROW_MAIN_BITRATE_CONTROL, L"VBR"},   {D::ROW_MAIN_AUDIO_ENCODE, L"G.711A"},
        {D::ROW_EXTRA_STREAM_TYPE, L"Alarm"},    {D::ROW_EXTRA_CODE_MODE, L"MJPG"},
        {D::ROW_EXTRA_STANDARD, L"PAL"},         {D::ROW_EXTRA_RESOLUTION, L"CIF"},
        {D::ROW_EXTRA_BITRATE_CONTROL, L"VBR"},  {D::ROW_EXTRA_AUDIO_ENCODE, L"AAC"},
        {D::ROW_COLOR_MODE, L"Soft"},            {D::ROW_BLC_MODE, L"WDR"},
        {D::ROW_DAY_NIGHT, L"Auto"},             {D::ROW_FILE_MANAGE, L"ByTime"},
    };
    for (const auto& c : combos)
        EXPECT_EQ(Combo(c.first), c.second) << c.first;
    const std::pair<int, int> sliders[] = {
        {D::ROW_MAIN_FRAME_RATE, 25}, {D::ROW_MAIN_QUALITY, 4}, {D::ROW_EXTRA_FRAME_RATE, 12},
        {D::ROW_EXTRA_QUALITY, 3},    {D::ROW_BRIGHTNESS, 55},  {D::ROW_CONTRAST, 60},
        {D::ROW_GAMMA, 45},           {D::ROW_SATURATION, 70},  {D::ROW_BLC_LEVEL, 40},
    };
    for (const auto& s : sliders) {
        EXPECT_EQ(Slider(s.first), s.second) << s.first;
        EXPECT_EQ(Number(s.first), std::to_wstring(s.second)) << s.first;
    }
    EXPECT_EQ(Text(dlg->GetText(D::ROW_DAY_TIME)), L"08:00:00-20:30:05");
    wchar_t edit[32] = {0};
    // Reads up to 32 characters of the edit's text, the terminator included.
    dlg->GetEdit(D::ROW_MAIN_BITRATE)->GetWindowTextW(edit, 32);
    EXPECT_STREQ(edit, L"4096");
    dlg->GetEdit(D::ROW_EXTRA_BITRATE)->GetWindowTextW(edit, 32);
    EXPECT_STREQ(edit, L"512");
    EXPECT_EQ(dlg->GetCheck(D::ROW_MAIN_AUDIO_ENABLE)->GetCheck(), 1);
    EXPECT_EQ(dlg->GetCheck(D::ROW_EXTRA_ENABLE)->GetCheck(), 1);
    EXPECT_EQ(dlg->GetCheck(D::ROW_EXTRA_AUDIO_ENABLE)->GetCheck(), 0);

    // Changed on disk after the batch: the next opening shows the file as it is now.
    tagTEMPLATEINFO t = Sample();
    t.stuColor.nBrightness = 12;
    t.stuEncode.nMainWidth = 1000;
    t.stuEncode.nMainHeight = 600;
    t.stuEncode.nMainVideoStandard = 1;
    t.stuEncode.bMainAudioEnable = 0;
    WriteTemplate(t);
    int mode = 3;
    // No SetTemplateFile this time: the same path is read again and shows the rewritten values,
    // 1000x600 raw and standard 1 as NTSC.
    dlg->ShowResult(&mode, Flags({TEMPLATE_APPLY_SUCCESS}));
    EXPECT_EQ(Slider(D::ROW_BRIGHTNESS), 12);
    EXPECT_EQ(Combo(D::ROW_MAIN_RESOLUTION), L"1000x600");
    EXPECT_EQ(Combo(D::ROW_MAIN_STANDARD), L"NTSC");
    EXPECT_EQ(dlg->GetCheck(D::ROW_MAIN_AUDIO_ENABLE)->GetCheck(), 0);
}

// With no file, every field reads as zero: code 0 shows AllDay with an always-use of Day. The
// summary follows the flags alone and still reports success.
TEST_F(TemplateResultDialog, MissingFileShowsTheTextsOfZero)
{
    std::remove(path.c_str());
    Show(Flags({TEMPLATE_APPLY_SUCCESS}));
    const std::pair<int, const wchar_t*> combos[] = {
        {D::ROW_MAIN_STREAM_TYPE, L"Regular"}, {D::ROW_MAIN_STANDARD, L"PAL"},  {D::ROW_MAIN_BITRATE_CONTROL, L"CBR"},
        {D::ROW_MAIN_CODE_MODE, L""},          {D::ROW_MAIN_RESOLUTION, L"0x0"}, {D::ROW_COLOR_MODE, L"Standard"},
        {D::ROW_DAY_NIGHT, L"Color"},          {D::ROW_FILE_MANAGE, L"AllDay"}, {D::ROW_ALWAYS_USE, L"Day"},
        {D::ROW_BLC_MODE, L"OFF"},
    };
    for (const auto& c : combos)
        EXPECT_EQ(Combo(c.first), c.second) << c.first;
    EXPECT_EQ(Number(D::ROW_BRIGHTNESS), L"0");
    EXPECT_EQ(Summary(), L"Successfully configed template " + P());
}

// A value with no entry in its list is shown as its number. Bit-rate control names only 0 (CBR)
// and 1 (VBR), so 2 and 9 show as numbers.
TEST_F(TemplateResultDialog, ValuesOutsideTheListsShowTheirNumber)
{
    tagTEMPLATEINFO t = Sample();
    t.stuEncode.nMainStreamType = 5;
    t.stuEncode.nExtraStreamType = -2;
    t.stuEncode.nMainVideoStandard = 3;
    t.stuEncode.nMainBitRateControl = 2;
    t.stuEncode.nExtraBitRateControl = 9;
    t.stuColor.nColorMode = 4;
    t.stuDayNight.byDayNight = 7;
    WriteTemplate(t);
    Show(Flags({TEMPLATE_APPLY_SUCCESS}));
    EXPECT_EQ(Combo(D::ROW_MAIN_STREAM_TYPE), L"5");
    EXPECT_EQ(Combo(D::ROW_EXTRA_STREAM_TYPE), L"-2");
    EXPECT_EQ(Combo(D::ROW_MAIN_STANDARD), L"3");
    EXPECT_EQ(Combo(D::ROW_MAIN_BITRATE_CONTROL), L"2");
    EXPECT_EQ(Combo(D::ROW_EXTRA_BITRATE_CONTROL), L"9");
    EXPECT_EQ(Combo(D::ROW_COLOR_MODE), L"4");
    EXPECT_EQ(Combo(D::ROW_DAY_NIGHT), L"7");
    // A nonzero standard reads the NTSC table.
    EXPECT_EQ(Combo(D::ROW_MAIN_RESOLUTION), L"720P");
}

// The same greying rules as the summary view, and a greyed row's icon is hidden even though
// ENCODE_FAILED would mark it: main CBR hides the main quality icon, and a switched-off extra
// stream hides the icons of its rows from stream type to bit rate.
TEST_F(TemplateResultDialog, BitRateControlAndSubStreamGreying)
{
    struct Case {
        const char* name;
        int mainControl, extraOn, extraControl;
        bool mainQualityIcon, extraQualityIcon, extraIcons;
        unsigned mainQuality, extraQuality, extraCaptions;
    };
    const unsigned G = D::kGrey, B = D::kBlack;
    const Case cases[] = {
        {"main CBR", 0, 1, 1, false, true, true, G, B, B},
        {"both VBR", 1, 1, 1, true, true, true, B, B, B},
        {"sub CBR", 1, 1, 0, true, false, true, B, G, B},
        {"sub off", 1, 0, 1, true, false, false, B, G, G},
        {"sub off, CBR", 0, 0, 0, false, false, false, G, G, G},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tagTEMPLATEINFO t = Sample();
        t.stuEncode.nMainBitRateControl = c.mainControl;
        t.stuEncode.bExtraStreamEnable = c.extraOn;
        t.stuEncode.nExtraBitRateControl = c.extraControl;
        WriteTemplate(t);
        auto fresh = D::Create(host);
        fresh->SetTemplateFile(path);
        int mode = 3;
        // Greying hides an icon even on a failed step.
        fresh->ShowResult(&mode, Flags({TEMPLATE_APPLY_ENCODE_FAILED}));
        EXPECT_EQ(Shown(W(fresh->GetIcon(D::ROW_MAIN_QUALITY))), c.mainQualityIcon);
        EXPECT_EQ(Colour(fresh->GetCaption(D::ROW_MAIN_QUALITY)), c.mainQuality);
        EXPECT_EQ(Colour(fresh->GetNumber(D::ROW_MAIN_QUALITY)), c.mainQuality);
        EXPECT_EQ(Shown(W(fresh->GetIcon(D::ROW_EXTRA_QUALITY))), c.extraQualityIcon);
        EXPECT_EQ(Colour(fresh->GetCaption(D::ROW_EXTRA_QUALITY)), c.extraQuality);
        EXPECT_EQ(Colour(fresh->GetNumber(D::ROW_EXTRA_QUALITY)), c.extraQuality);
        // The extra rows from stream type to bit rate lie next to each other; quality is skipped
        // because the cases give it separately.
        for (int row = D::ROW_EXTRA_STREAM_TYPE; row <= D::ROW_EXTRA_BITRATE; ++row) {
            if (row == D::ROW_EXTRA_QUALITY)
                continue;
            EXPECT_EQ(Shown(W(fresh->GetIcon(row))), c.extraIcons) << row;
            EXPECT_EQ(Colour(fresh->GetCaption(row)), c.extraCaptions) << row;
        }
        // A switched-off extra stream also greys the frame-rate number.
        EXPECT_EQ(Colour(fresh->GetNumber(D::ROW_EXTRA_FRAME_RATE)), c.extraCaptions);
        // The switch and the sub stream's audio keep their icons and captions.
        for (int row : {D::ROW_EXTRA_ENABLE, D::ROW_EXTRA_AUDIO_ENABLE, D::ROW_EXTRA_AUDIO_ENCODE}) {
            EXPECT_TRUE(Shown(W(fresh->GetIcon(row)))) << row;
            EXPECT_EQ(Colour(fresh->GetCaption(row)), B) << row;
            EXPECT_EQ(fresh->GetIconImage(row), L"/error_32x32.png") << row;
        }
    }
}

// BLC and OFF show a level of 0, greyed and without an icon; WDR and HLC show their level in
// black, with an icon.
TEST_F(TemplateResultDialog, BacklightAndProfileRows)
{
    struct Blc {
        uint8_t backlight, wdr, hlc;
        const wchar_t* mode;
        int level;
        bool icon;
    };
    const Blc blcCases[] = {
        {1, 40, 30, L"BLC", 0, false}, {0, 40, 0, L"WDR", 40, true}, {2, 0, 30, L"HLC", 30, true},
        {2, 0, 0, L"OFF", 0, false},
    };
    for (const Blc& c : blcCases) {
        SCOPED_TRACE(c.mode);
        tagTEMPLATEINFO t = Sample();
        t.stuBLC.byBacklight = c.backlight;
        t.stuBLC.byWideDynamicRange = c.wdr;
        t.stuBLC.byGlareInhibition = c.hlc;
        WriteTemplate(t);
        Show(Flags({TEMPLATE_APPLY_SUCCESS}));
        EXPECT_EQ(Combo(D::ROW_BLC_MODE), c.mode);
        EXPECT_EQ(Number(D::ROW_BLC_LEVEL), std::to_wstring(c.level));
        EXPECT_EQ(Colour(dlg->GetNumber(D::ROW_BLC_LEVEL)), c.icon ? D::kBlack : D::kGrey);
        EXPECT_EQ(IconShown(D::ROW_BLC_LEVEL), c.icon);
        // 0 lies below the slider's range of 1 to 100, so the slider position is checked only for
        // a nonzero level.
        if (c.level) {
            EXPECT_EQ(Slider(D::ROW_BLC_LEVEL), c.level);
        }
    }

    struct Profile {
        const char* name;
        int code; // 1 is written by hand: the writer keeps only 0, 2, 3 and 4
        const wchar_t* mode;
        const wchar_t* time; // null: the day window hidden
        const wchar_t* alwaysUse; // null: hidden
    };
    const Profile profiles[] = {
        {"by time", 2, L"ByTime", L"08:00:00-20:30:05", nullptr},
        {"all day, night", 3, L"AllDay", nullptr, L"Night"},
        {"all day, day", 0, L"AllDay", nullptr, L"Day"},
        {"normal", 4, L"Normal", nullptr, nullptr},
        {"code 1", 1, L"ByTime", L"00:00:00-00:00:00", nullptr},
    };
    for (const Profile& p : profiles) {
        SCOPED_TRACE(p.name);
        tagTEMPLATEINFO t = Sample();
        // Code 1 is written as 2 first, then put into the text by hand.
        t.stuFileManage.nFileManage = p.code == 1 ? 2 : p.code;
        std::string text = TemplateFileText("IPC", t);
        if (p.code == 1) {
            // FileManage="2" is 14 characters long, and exactly those are replaced.
            const size_t at = text.find("FileManage=\"2\"");
            ASSERT_NE(at, std::string::npos);
            text.replace(at, 14, "FileManage=\"1\"");
        }
        WriteText(text);
        // The profile failure marks the file manage row for every code. Code 2 shows ByTime with
        // its window; 3 and 0 show AllDay with Night or Day; 4 shows Normal with neither. Code 1
        // shows ByTime with a window of zeros, although the text holds the sample's times.
        Show(Flags({TEMPLATE_APPLY_FILEMANAGE_FAILED}));
        EXPECT_EQ(Combo(D::ROW_FILE_MANAGE), p.mode);
        EXPECT_EQ(dlg->GetIconImage(D::ROW_FILE_MANAGE), L"/error_32x32.png");
        EXPECT_EQ(Shown(W(dlg->GetText(D::ROW_DAY_TIME))), p.time != nullptr);
        EXPECT_EQ(Shown(W(dlg->GetCaption(D::ROW_DAY_TIME))), p.time != nullptr);
        if (p.time) {
            EXPECT_EQ(Text(dlg->GetText(D::ROW_DAY_TIME)), p.time);
        }
        EXPECT_EQ(Shown(W(dlg->GetCombo(D::ROW_ALWAYS_USE))), p.alwaysUse != nullptr);
        EXPECT_EQ(Shown(W(dlg->GetCaption(D::ROW_ALWAYS_USE))), p.alwaysUse != nullptr);
        if (p.alwaysUse) {
            EXPECT_EQ(Combo(D::ROW_ALWAYS_USE), p.alwaysUse);
        }
    }
}

TEST_F(TemplateResultDialog, FinalLayoutOfBothSections)
{
    Show(Flags({TEMPLATE_APPLY_SUCCESS}));
    int place = 0;
    for (int row = 0; row < D::ROW_FIRST_VIDEO; ++row) {
        SCOPED_TRACE(row);
        if (row == D::ROW_MAIN_IFRAME || row == D::ROW_MAIN_SVC || row == D::ROW_EXTRA_IFRAME
            || row == D::ROW_EXTRA_SVC) {
            EXPECT_FALSE(Shown(W(dlg->GetCaption(row))));
            EXPECT_FALSE(Shown(W(dlg->GetIcon(row))));
            continue;
        }
        // place is raised first, so the first shown row is at 34 and the third at 102.
        const int top = 34 * ++place;
        EXPECT_EQ(W(dlg->GetCaption(row))->geometry(), QRect(60, top, 120, 24));
        // RowKind tells which control holds the row's value.
        QWidget* value = D::RowKind(row) == D::COMBO  ? W(dlg->GetCombo(row))
            : D::RowKind(row) == D::SLIDER            ? W(dlg->GetSlider(row))
            : D::RowKind(row) == D::EDIT              ? W(dlg->GetEdit(row))
                                                      : W(dlg->GetCheck(row));
        EXPECT_EQ(value->x(), 190);
        EXPECT_EQ(W(dlg->GetIcon(row))->geometry(), QRect(380, top + 2, 20, 20));
        if (dlg->GetNumber(row)) {
            EXPECT_EQ(W(dlg->GetNumber(row))->pos(), QPoint(350, top));
        }
    }
    // 21 encode rows are shown, the four I-frame and SVC rows aside.
    EXPECT_EQ(place, 21);
    // The video rows use their own 32-pixel step from 780, with narrower offsets (x 188, 346,
    // 374). The last two rows share 1068.
    const int videoTops[] = {780, 812, 844, 876, 908, 940, 972, 1004, 1036, 1068, 1068};
    for (int row = D::ROW_FIRST_VIDEO; row < D::ROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        const int top = videoTops[row - D::ROW_FIRST_VIDEO];
        if (dlg->GetCaption(row)) {
            EXPECT_EQ(W(dlg->GetCaption(row))->geometry(), QRect(60, top, 120, 24));
        }
        if (dlg->GetIcon(row)) {
            EXPECT_EQ(W(dlg->GetIcon(row))->geometry(), QRect(374, top + 2, 20, 20));
        }
        if (dlg->GetNumber(row)) {
            EXPECT_EQ(W(dlg->GetNumber(row))->pos(), QPoint(346, top));
        }
        if (dlg->GetCombo(row)) {
            EXPECT_EQ(W(dlg->GetCombo(row))->geometry(), QRect(188, top, 150, 22));
        }
        if (dlg->GetSlider(row)) {
            EXPECT_EQ(W(dlg->GetSlider(row))->geometry(), QRect(188, top, 150, 22));
        }
    }
}

TEST_F(TemplateResultDialog, LaidOutAroundTheSummary)
{
    // A summary of one line: the dialog's own 550 x 550.
    dlg->SetTemplateFile("T.xml");
    int mode = 3;
    dlg->ShowResult(&mode, Flags({TEMPLATE_APPLY_SUCCESS}));
    QWidget* window = W(dlg->GetDialog());
    // One line: the summary ends at 70, the separator sits 5 below at 75 and the rows 12 below at
    // 82, and 82 + 460 + 8 gives the window's 550.
    EXPECT_EQ(Geometry(W(dlg->GetSummary())), QRect(25, 40, 500, 30));
    EXPECT_EQ(window->size(), QSize(550, 550));
    EXPECT_EQ(Geometry(W(dlg->GetSeparator())), QRect(25, 75, 500, 2));
    EXPECT_EQ(Geometry(W(dlg->GetScrollArea())), QRect(25, 82, 500, 460));

    // A long path wraps: the rows and the window move down with the summary's bottom.
    const std::string longPath = dir.filePath(QString(180, 'x') + ".xml").toStdString();
    ASSERT_TRUE(WriteTemplateFile(longPath, "IPC", Sample()));
    // Setting the file alone lays the dialog out again: the positions are read with no ShowResult
    // in between.
    dlg->SetTemplateFile(longPath);
    const QRect summary = Geometry(W(dlg->GetSummary()));
    EXPECT_EQ(summary.topLeft(), QPoint(25, 40));
    EXPECT_LE(summary.width(), 500);
    EXPECT_GT(summary.height(), 30);
    const int b = summary.bottom() + 1;
    EXPECT_EQ(Geometry(W(dlg->GetSeparator())), QRect(25, b + 5, 500, 2));
    EXPECT_EQ(Geometry(W(dlg->GetScrollArea())), QRect(25, b + 12, 500, 460));
    EXPECT_EQ(window->size(), QSize(550, b + 12 + 460 + 8));
    // Every shown direct child must lie wholly inside the grown window.
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(child->geometry())) << child->metaObject()->className();
    }
    // A short one again: back to 550 x 550.
    dlg->SetTemplateFile("T.xml");
    EXPECT_EQ(window->size(), QSize(550, 550));
}

TEST_F(TemplateResultDialog, TwoDevicesOneAfterTheOther)
{
    int mode = 3;
    dlg->SetTemplateFile(path);
    // The login rule sets every group flag on top of the login one.
    dlg->ShowResult(&mode, Flags({TEMPLATE_APPLY_LOGIN_FAILED}));
    // The login rule sets the group flags in the dialog's own copy.
    EXPECT_EQ(dlg->GetResultFlags(),
              Flags({TEMPLATE_APPLY_LOGIN_FAILED, TEMPLATE_APPLY_VIDEOCOLOR_FAILED, TEMPLATE_APPLY_BLCMODE_FAILED,
                     TEMPLATE_APPLY_DAYNIGHT_FAILED, TEMPLATE_APPLY_ENCODE_FAILED, TEMPLATE_APPLY_FILEMANAGE_FAILED}));
    EXPECT_EQ(dlg->GetIconImage(D::ROW_COLOR_MODE), L"/error_32x32.png");

    const TemplateResultFlags second = Flags({TEMPLATE_APPLY_ENCODE_FAILED});
    // A later result replaces the whole copy, so the group flags set for the first device do not
    // carry over to the second.
    dlg->ShowResult(&mode, second);
    EXPECT_EQ(dlg->GetResultFlags(), second);
    EXPECT_EQ(Summary(), L"Config template " + P() + L" failed!");
    for (int row = 0; row <= D::ROW_FILE_MANAGE; ++row) {
        if (!dlg->GetIcon(row))
            continue;
        const bool encode = row < D::ROW_FIRST_VIDEO;
        EXPECT_EQ(dlg->GetIconImage(row), encode ? L"/error_32x32.png" : L"/ok_32x32.png") << row;
    }
    // A success clears every mark back to ok.
    dlg->ShowResult(&mode, Flags({TEMPLATE_APPLY_SUCCESS}));
    for (int row = 0; row <= D::ROW_FILE_MANAGE; ++row) {
        if (dlg->GetIcon(row) && row != D::ROW_MAIN_IFRAME && row != D::ROW_MAIN_SVC && row != D::ROW_EXTRA_IFRAME
            && row != D::ROW_EXTRA_SVC) {
            EXPECT_EQ(dlg->GetIconImage(row), L"/ok_32x32.png") << row;
        }
    }
}

TEST_F(TemplateResultDialog, RunModallyAndClosedByKeysAndCloseBox)
{
    Show(Flags({TEMPLATE_APPLY_ENCODE_FAILED}));
    // Esc, Enter and the close box each end the modal run; the same dialog is reopened for each.
    const std::vector<std::pair<const char*, ModalScript::Step>> closers = {
        {"Esc", ModalScript::Press(Qt::Key_Escape)},
        {"Enter", ModalScript::Press(Qt::Key_Return)},
        {"close box",
         [&](QWidget*) {
             QWidget* b = W(dlg->GetCloseButton());
             QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() / 2, b->height() / 2));
         }},
    };
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.first);
        ModalScript script({closer.second});
        dlg->GetDialog()->CenterWindow(nullptr);
        dlg->GetDialog()->DoModalDlg();
        EXPECT_TRUE(script.Done());
        ASSERT_FALSE(script.texts.empty());
        // Among the texts the script gathered from the open dialog is the summary's start.
        EXPECT_TRUE(modaltest::Contains(script.texts, "Config template "));
        EXPECT_FALSE(W(dlg->GetDialog())->isVisible());
    }
    // A key that closes nothing.
    dlg->OnDlgKeyDown(0, 'A');
    EXPECT_EQ(dlg->GetIconImage(D::ROW_MAIN_STREAM_TYPE), L"/error_32x32.png");
}

// ---------------------------------------------------------------------------
// German

// The language table loads at the first lookup, so German needs a process of its own:
// ctest runs every test alone; a run of the whole suite starts this test again by itself.
bool InGerman()
{
    // Index 1 selects German; the translation of "Close" shows whether German texts are in force.
    g_nLangIndex = 1;
    if (QString::fromStdWString(GetLangText(L"Close")) == QString::fromUtf8("Schließen"))
        return true;
    // This fails only in the lone run, where German should have loaded.
    EXPECT_FALSE(RunningAlone("SUMMARY_TEST_ALONE")) << "the language file was not read";
    // Outside a lone run, the test is started again by itself in a process marked by
    // SUMMARY_TEST_ALONE, and false makes this run return at once.
    if (!RunningAlone("SUMMARY_TEST_ALONE"))
        RunCurrentTestAlone("SUMMARY_TEST_ALONE");
    return false;
}

// The width the static's own 12-pixel font needs for its text.
int TextWidth(CSFStatic* s)
{
    auto* label = dynamic_cast<CSFQTStatic*>(s);
    QFont font = label->font();
    // The font is given the label's own pixel size, so the width is the one actually drawn.
    font.setPixelSize(label->PixelSize());
    return QFontMetrics(font).horizontalAdvance(QString::fromStdWString(Text(s)));
}

TEST(TemplateSummaryGerman, SummaryCaptionsAndSwitches)
{
    // The application is made before the language lookup.
    TheApp();
    if (!InGerman())
        return;
    auto host = std::make_shared<Host>();
    auto view = I::Create(host);
    tagTEMPLATEINFO t = Sample();
    // Stream type 0 and file manage 0 bring in the German words for Regular and Day.
    t.stuEncode.nMainStreamType = 0;
    t.stuFileManage.nFileManage = 0;
    view->SetTemplateInfo(&t);
    EXPECT_EQ(Text(view->GetCaption(I::ROW_MAIN_STREAM_TYPE)), L"Streamtyp:");
    EXPECT_EQ(Text(view->GetValue(I::ROW_MAIN_STREAM_TYPE)), L"Standard");
    EXPECT_EQ(Text(view->GetValue(I::ROW_FILE_MANAGE)), L"Tag");
    EXPECT_EQ(Text(view->GetValue(I::ROW_COLOR_MODE)), L"Weich");
    // Switches in German words too, not the English "true" and "false".
    EXPECT_EQ(Text(view->GetValue(I::ROW_MAIN_AUDIO_ENABLE)), L"ja");
    EXPECT_EQ(Text(view->GetValue(I::ROW_EXTRA_AUDIO_ENABLE)), L"nein");
    EXPECT_EQ(Text(view->GetValue(I::ROW_EXTRA_ENABLE)), L"ja");
    // Every caption fits its 120-pixel box.
    for (int row = 0; row < I::ROW_COUNT; ++row)
        EXPECT_LE(TextWidth(view->GetCaption(row)), 120) << row;
    view->ClearTemplateInfo();
    // After a clear, the level caption is "WDR:" in German too.
    EXPECT_EQ(Text(view->GetCaption(I::ROW_BLC_LEVEL)), L"WDR:");
}

TEST(TemplateSummaryGerman, DetailsTextsAndNothingCut)
{
    TheApp();
    if (!InGerman())
        return;
    auto host = std::make_shared<Host>();
    QTemporaryDir dir;
    const std::string path = dir.filePath("Lobby North.xml").toStdString();
    ASSERT_TRUE(WriteTemplateFile(path, "IPC", Sample()));
    auto dlg = D::Create(host);
    dlg->SetTemplateFile(path);
    int mode = 3;
    // Built by hand here, because the Flags helper belongs to the other fixture.
    TemplateResultFlags flags = {};
    SetBitFlagOn(flags.data(), TEMPLATE_APPLY_LOGIN_FAILED);
    dlg->ShowResult(&mode, flags);
    // The login failure's summary in German, path included.
    EXPECT_EQ(Text(dlg->GetSummary()), L"Nicht konfiguriert mit der Vorlage " + QString::fromStdString(path).toStdWString()
                                           + L", Anmeldung fehlgeschlagen!");
    EXPECT_EQ(Text(dlg->GetCaption(D::ROW_MAIN_RESOLUTION)), L"Auflösung");
    EXPECT_EQ(dynamic_cast<QComboBox*>(dlg->GetCombo(D::ROW_MAIN_STREAM_TYPE))->currentText(), "Bewegung");
    for (int row = 0; row < D::ROW_COUNT; ++row) {
        if (CSFStatic* caption = dlg->GetCaption(row)) {
            EXPECT_LE(TextWidth(caption), 120) << row;
        }
    }
}

// Pictures to look at under a real display: ORV_SHOT_DIR=<folder> (ORV_SHOT_LANG=1 German).
TEST(TemplateSummaryShots, ViewAndDetails)
{
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    modaltest::App& app = TheApp();
    static_cast<void>(app);
    auto host = std::make_shared<Host>();
    host->window.resize(420, 520);
    auto view = I::Create(host);
    tagTEMPLATEINFO t = Sample();
    // The extra stream is switched off and the main stream set to CBR, so the shots show greyed
    // rows.
    t.stuEncode.bExtraStreamEnable = 0;
    t.stuEncode.nMainBitRateControl = 0;
    view->SetTemplateInfo(&t);
    W(view->GetView())->resize(400, 500);
    host->window.show();
    QTemporaryDir dir;
    const std::string path = dir.filePath("Lobby North.xml").toStdString();
    ASSERT_TRUE(WriteTemplateFile(path, "IPC", t));
    auto dlg = D::Create(host);
    dlg->SetTemplateFile(path);
    int mode = 3;
    // The flags are built in place by a lambda called at once.
    dlg->ShowResult(&mode, [] {
        TemplateResultFlags f = {};
        SetBitFlagOn(f.data(), TEMPLATE_APPLY_ENCODE_FAILED);
        return f;
    }());
    // For each suite language: a shot of the summary, then the details opened modally, shot at the
    // top, scrolled to the bottom and shot again, and closed with Esc.
    modaltest::InSuiteLanguage([&](const QString& suffix) {
        modaltest::Shot(W(view->GetView()), "template_summary" + suffix);
        ModalScript script({[&](QWidget* w) {
            modaltest::Shot(w, "template_details_top" + suffix);
            auto* area = dynamic_cast<QAbstractScrollArea*>(dlg->GetScrollArea());
            // Scrolled to the end, and events processed so the bottom rows are painted before the
            // shot.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QApplication::processEvents();
            modaltest::Shot(w, "template_details_bottom" + suffix);
            QTest::keyClick(w, Qt::Key_Escape);
        }});
        dlg->GetDialog()->CenterWindow(nullptr);
        dlg->GetDialog()->DoModalDlg();
    });
}

} // namespace
