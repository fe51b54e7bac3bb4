// A kind form's page view, its controls and their places on the sheet, and the settling of
// the new form by its own rules.
#include "TemplateKindForm.h"

#include <iterator>

#include "SFFactory.h"
#include "TemplateFormHost.h"
#include "TemplateFormRanges.h"
#include "TemplateInfo.h"
#include "TemplateViewKit.h"
#include "common/DialogKit.h"
#include "common/LangText.h"

// Codec and audio names pass the lookup too but have no translation: files and devices
// take them as shown.
const wchar_t* const g_szTemplateEncodeModes[TEMPLATE_ENCODE_MODE_COUNT]
    = {L"FCC_MPEG4", L"H.263", L"H.264", L"H.264B", L"H.264H", L"H.265",
       L"MJPG",      L"MPEG1", L"MPEG2", L"MPEG4",  L"MS_MPEG4", L"SVAC"};
// Each column's audio list takes all twelve entries in this order, so list position i and entry i
// name the same codec in both the main and extra columns.
const wchar_t* const g_szTemplateAudioEncodes[TEMPLATE_AUDIO_ENCODE_COUNT]
    = {L"AAC",   L"ADPCM", L"AMR", L"G.711A", L"G.711Mu",      L"G.722.1",
       L"G.726", L"G.729", L"MP3", L"MPEG2",  L"MPEG2-Layer2", L"OGG"};

namespace {

using dlgkit::kChild;
using dlgkit::kVisible;
// Combined with kVisible, and with kChild for lists, on controls meant to be reached with the Tab
// key.
constexpr unsigned long kTabStop = 0x00010000UL;

// Caption alignments: right; right and vertically centred; left; vertically centred, one line.
constexpr unsigned kAlignRight = 2;
constexpr unsigned kAlignRightMiddle = 6;
constexpr unsigned kAlignLeft = 0;
constexpr unsigned kAlignOneLine = 36;

// Captions made with this id get kTabStop and unsigned(-1) as their control id; every such caption
// here also has a null sink and starts hidden.
constexpr int kNoId = -1;
// Used for both the page view's background and its frame, so the frame does not stand out from the
// page.
constexpr int kPageBackground = 237 | (239 << 8) | (245 << 16);

// The sheet: rows 24 high every 32 from y = 25; encode rows 1 to 10 from y = 89, video rows
// 1 to 11 from y = 441.
constexpr int kRowHeight = 24;
constexpr int kRowStep = 32;
constexpr int kEncodeRowTop = 89;
constexpr int kVideoRowTop = 441;
// Caption and control are 8 pixels apart: column 0's caption runs from 20 to 140 and its control
// starts at 148.
constexpr int kCaptionW = 120;
// A group's title has its row to itself: as wide as the column's caption and control.
constexpr int kTitleW = 278;
// Lists, sliders and edits share this box. Column 0's control runs from 148 to 298, and its value
// label starts 8 pixels on, at 306.
constexpr int kControlW = 150;
constexpr int kControlH = 22;

// One column's x positions and its value labels' width.
struct Column {
    int caption, control, value, valueWidth;
};
// Index 0 is the main stream and the video group, index 1 the extra stream; the same index selects
// kStreamIds. Titles span caption and control: 20 + 278 = 148 + 150 = 298, and 434 + 278 = 562 +
// 150 = 712. Column 1's value label ends at 720 + 80 = 800, the sheet width that OnCreate gives
// the scroll area.
constexpr Column kColumns[2] = {{20, 148, 306, 120}, {434, 562, 720, 80}};

// Rows count from 1. Row 1 sits at 89 and row 5 (frame rate) at 89 + 4 * 32 = 217; a row 0 would
// be 57, where column 1's "Video Enable" check stands.
constexpr int EncodeRowY(int row)
{
    return kEncodeRowTop + (row - 1) * kRowStep;
}
// Row 11 (day end) is at 441 + 10 * 32 = 761, so its 26-high time control ends at 787, inside the
// sheet's 850 height.
constexpr int VideoRowY(int row)
{
    return kVideoRowTop + (row - 1) * kRowStep;
}

// Turns a position and size into the RECT corners the SF Create calls take: At(20, 89, 120, 24) is
// {20, 89, 140, 113}.
RECT At(int x, int y, int w, int h)
{
    return RECT{x, y, x + w, y + h};
}

using tplview::ComboSkin;
using tplview::SliderSkin;

// The skin of both time controls; slots not set here keep their default-constructed value.
ImageDateTimeStyle TimeSkin()
{
    ImageDateTimeStyle s;
    s[0] = s[1] = L"bg_time_noal.png";
    s[2] = L"0,0,181,26";
    s[3] = L"0,26,181,26";
    s[4] = L"0,52,181,26";
    s[5] = L"0,72,181,26";
    s[10] = L"161,0,20,26";
    s[11] = L"161,0,20,13";
    s[12] = L"161,13,20,13";
    return s;
}

// A caption, translated; hidden ones are placed like the others.
CSFStatic* MakeCaption(ISFStaticEvent* sink, void* sheet, const wchar_t* key, unsigned align, int x, int y, int id = 0,
                       int width = kCaptionW)
{
    CSFStatic* s = CreateSFStatic(sink);
    // The style depends only on the id: kNoId adds kTabStop, and any other id, including the
    // default 0, gives kVisible alone. The key is translated once, at creation.
    s->Create(GetLangText(key), id == kNoId ? kVisible | kTabStop : kVisible, At(x, y, width, kRowHeight), sheet,
              unsigned(id));
    s->SetTextAlignFlag(align);
    return s;
}

// The hidden value label beside a slider: the form keeps it current but never shows it.
CSFStatic* MakeValueLabel(ISFStaticEvent* sink, void* sheet, int x, int y, int width)
{
    CSFStatic* s = CreateSFStatic(sink);
    s->Create(L"0", kVisible, At(x, y, width, kRowHeight), sheet, 0);
    s->SetTextAlignFlag(kAlignLeft);
    // Created visible and then hidden at once; its text starts as "0".
    s->ShowWindow(0);
    return s;
}

// Adds each entry through GetLangText and selects entry 0, so every list starts on its first
// entry, which the rule calls at the end of OnCreate then read. count must not exceed the length
// of entries.
CSFComboBox* MakeList(ISFComboBoxEvent* sink, void* sheet, int id, int x, int y, const wchar_t* const* entries,
                      int count, unsigned long style = kChild | kVisible | kTabStop)
{
    CSFComboBox* c = CreateSFComboBox(sink);
    ImageComboBoxStyle skin = ComboSkin();
    c->SetSkin(&skin);
    c->Create(style, At(x, y, kControlW, kControlH), sheet, unsigned(id));
    for (int i = 0; i < count; ++i)
        c->AddString(GetLangText(entries[i]));
    c->SetCurSel(0);
    return c;
}

// Takes the count from the array's length, so the table and its count cannot drift apart when a
// whole table is listed.
template <size_t N>
CSFComboBox* MakeList(ISFComboBoxEvent* sink, void* sheet, int id, int x, int y, const wchar_t* const (&entries)[N],
                      unsigned long style = kChild | kVisible | kTabStop)
{
    return MakeList(sink, sheet, id, x, y, entries, int(N), style);
}

// The range comes from the tplform bounds; the position is not set here, but the picture sliders
// are set to 0 afterwards.
CSFSliderCtrl* MakeSlider(ISFSliderCtrlEvent* sink, void* sheet, int id, int x, int y, int minimum, int maximum)
{
    CSFSliderCtrl* s = CreateSFSliderCtrl(sink);
    ImageSliderStyle skin = SliderSkin();
    s->SetSkin(&skin);
    s->Create(kVisible | kTabStop, At(x, y, kControlW, kControlH), sheet, unsigned(id), SLIDER_RESPONSE_MODE(1));
    s->SetTooltipEnable(1, 1);
    s->SetRange(minimum, maximum, 0);
    return s;
}

CSFEditCtrl* MakeEdit(ISFEditCtrlEvent* sink, void* sheet, int id, int x, int y, int width)
{
    CSFEditCtrl* e = CreateSFEditCtrl(sink);
    // Created with kVisible and no kTabStop. Callers that need the edit hidden hide it afterwards,
    // as the interval edit does.
    e->Create(kVisible, At(x, y, width, kControlH), sheet, unsigned(id), false);
    e->ShowWindow(1);
    return e;
}

CSFRadioBox* MakeCheck(ISFRadioBoxEvent* sink, void* sheet, int id, int x, int y)
{
    CSFRadioBox* r = CreateSFRadioBox(sink);
    ImageRadioBox skin = dlgkit::CheckBoxRadioImages();
    r->SetSkin(&skin);
    // The 16-pixel box is lowered by (24 - 16) / 2 = 4 so it is centred in the 24-high row.
    r->Create(L"", kVisible | kTabStop, At(x, y + (kRowHeight - 16) / 2, 16, 16), sheet, unsigned(id));
    // Every check box starts ticked, so the video-enable rule run in OnCreate starts from a
    // checked box.
    r->SetCheck(1);
    return r;
}

CSFDateTimeCtrl* MakeTime(ISFDateTimeCtrlEvent* sink, void* sheet, int id, int x, int y, WORD hour, WORD minute,
                          WORD second)
{
    CSFDateTimeCtrl* t = CreateSFDateTimeCtrl(sink, 1);
    ImageDateTimeStyle skin = TimeSkin();
    t->SetSkin(&skin);
    t->Create(kChild | kVisible | kTabStop, At(x, y, 181, 26), sheet, unsigned(id));
    // Only the time fields are set; every other field stays zero.
    _SF_SYSTEMTIME time = {};
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    t->SetTime(&time);
    // Both time controls start hidden.
    t->ShowWindow(0);
    return t;
}

const wchar_t* const kStreamTypes[] = {L"Regular", L"Motion", L"Alarm"};
const wchar_t* const kStandards[] = {L"PAL", L"NTSC"};
const wchar_t* const kBitRateControls[] = {L"CBR", L"VBR"};
const wchar_t* const kSvcLevels[] = {L"1(off)", L"2", L"3", L"4"};
const wchar_t* const kColorModes[] = {L"Standard", L"Soft", L"Bright"};
const wchar_t* const kBLCModes[] = {L"OFF", L"BLC", L"WDR", L"HLC"};
const wchar_t* const kDayNightModes[] = {L"Color", L"Auto", L"BlackWhite"};
const wchar_t* const kFileManageModes[] = {L"Normal", L"AllDay", L"ByTime"};
const wchar_t* const kAlwaysUse[] = {L"Day", L"Night"};
// The lists hold what a template value may be.
static_assert(std::size(kStreamTypes) == tplform::kStreamTypeCount, "stream types");
static_assert(std::size(kStandards) == tplform::kVideoStandardCount, "video standards");
static_assert(std::size(kBitRateControls) == tplform::kBitRateControlCount, "bit-rate controls");
static_assert(std::size(kColorModes) == tplform::kColorModeCount, "colour modes");
static_assert(std::size(kBLCModes) == tplform::kBacklightModeCount, "backlight modes");
static_assert(std::size(kDayNightModes) == tplform::kDayNightModeCount, "day/night modes");

struct StreamIds {
    int streamType, encodeMode, frameRate, bitRateControl, quality, audio, interval, svc;
};
// Indexed like kColumns: entry 0 is the main column, entry 1 the extra.
constexpr StreamIds kStreamIds[2] = {
    {TPL_ID_MAIN_STREAMTYPE, TPL_ID_MAIN_ENCODEMODE, TPL_ID_MAIN_FRAMERATE, TPL_ID_MAIN_BITRATECTRL,
     TPL_ID_MAIN_QUALITY, TPL_ID_MAIN_AUDIO, TPL_ID_MAIN_INTERVAL, TPL_ID_MAIN_SVC},
    {TPL_ID_EXTRA_STREAMTYPE, TPL_ID_EXTRA_ENCODEMODE, TPL_ID_EXTRA_FRAMERATE, TPL_ID_EXTRA_BITRATECTRL,
     TPL_ID_EXTRA_QUALITY, TPL_ID_EXTRA_AUDIO, TPL_ID_EXTRA_INTERVAL, TPL_ID_EXTRA_SVC},
};

} // namespace

// The map is empty: the form receives its events through the interface methods it overrides.
SF_BEGIN_MSGMAP(CTemplateKindForm)
SF_END_MSGMAP()

CTemplateKindForm::CTemplateKindForm(const TemplateKindTraits& traits, std::weak_ptr<ITemplateFormHost> host)
    : m_traits(traits), m_wpHost(std::move(host))
{
}

CTemplateKindForm::~CTemplateKindForm()
{
    // The view normally ends with the host's window, which clears this sink's window
    // first; a form ended before that takes its view along, so the view never calls a
    // form that is gone.
    if (GetUIWnd())
        delete m_pView;
    else
        DestroySFView(m_pView);
    m_pView = nullptr;
    m_wpHost.reset();
}

int CTemplateKindForm::CreateView()
{
    // A second call does nothing. The return value is 0 in every case, so it does not tell whether
    // a view exists.
    if (m_pView)
        return 0;
    m_pView = CreateSFView(this);
    // When the factory gives no view, nothing is built and m_pView stays null.
    if (!m_pView)
        return 0;
    m_pView->SetBGClr(kPageBackground);
    m_pView->SetFrameClr(kPageBackground, 1);
    // If the host is already gone, the view is created with a null parent.
    void* parent = nullptr;
    if (std::shared_ptr<ITemplateFormHost> host = m_wpHost.lock())
        parent = host->GetFormParentWnd();
    // kChild without kVisible, so the page starts hidden until the host shows it; the traits give
    // each kind its own window name and id.
    m_pView->Create(L"", m_traits.szWindowName, kChild, RECT{100, 0, 1000, 62}, parent, m_traits.nViewId);
    return 0;
}

int CTemplateKindForm::OnCreate()
{
    // Guards against a second build and returns 1, as a first build does.
    if (m_c.pScrollArea)
        return 1;
    // With a null sink, the scroll area sends no events to the form.
    m_c.pScrollArea = CreateSFScrollArea(nullptr);
    // The visible area is 912 by 388, while the sheet is 800 by 850. The sheet's height holds the
    // video group, whose last row ends at 787, so the area scrolls vertically.
    m_c.pScrollArea->Create(kChild | kVisible, RECT{8, 0, 920, 388}, 800, 850, GetUIWnd(), 0);
    ScrollAreaStyle area;
    area[0] = L"/bgColorWhite.png";
    m_c.pScrollArea->SetSkin(&area);
    // Every control is created on the scroll area's own window, so all positions below are sheet
    // coordinates.
    void* sheet = m_c.pScrollArea->GetUIWnd();

    // Both groups must exist before the rule calls below, since those rules touch controls in
    // either group.
    CreateEncodeGroup(sheet);
    CreateVideoGroup(sheet);

    // Settle the new form through its own rules.
    RADIO_OnClicked(m_c.pRadVideoEnable->GetCheck(), TPL_ID_VIDEO_ENABLE, POINT{0, 0});
    // Sliders raise no event when they are created, so these calls send position 1 (frame rate and
    // quality) and 50 (backlight level) through the same handler a user's drag reaches.
    SF_OnSliderPos(TPL_ID_MAIN_FRAMERATE, 1);
    SF_OnSliderPos(TPL_ID_EXTRA_FRAMERATE, 1);
    SF_OnSliderPos(TPL_ID_MAIN_QUALITY, 1);
    SF_OnSliderPos(TPL_ID_EXTRA_QUALITY, 1);
    SF_OnSliderPos(TPL_ID_BLC_LEVEL, 50);
    // Each list still holds entry 0 from MakeList, so these calls apply the rules for the first
    // entries.
    SelectChanged(TPL_ID_COLOR_MODE, m_c.pCmbColorMode->GetCurSel());
    SelectChanged(TPL_ID_BLC_MODE, m_c.pCmbBLCMode->GetCurSel());
    SelectChanged(TPL_ID_MAIN_BITRATECTRL, m_c.main.pCmbBitRateControl->GetCurSel());
    SelectChanged(TPL_ID_EXTRA_BITRATECTRL, m_c.extra.pCmbBitRateControl->GetCurSel());
    SelectChanged(TPL_ID_FILE_MANAGE, m_c.pCmbFileManage->GetCurSel());
    // The form is read only after the rules have settled it, so the default record holds the
    // settled form; copying it to m_stored makes a fresh form count as unmodified.
    ReadForm(&m_default);
    m_stored = m_default;
    return 1;
}

void CTemplateKindForm::CreateEncodeGroup(void* sheet)
{
    // The title sits at y 25, one step above the 57 of column 1's "Video Enable" row; kTitleW
    // spans the column's caption and control.
    m_c.pStcEncodeTitle = MakeCaption(this, sheet, L"Encode Config", kAlignLeft, kColumns[0].caption, 25, 0, kTitleW);
    CreateStreamColumn(sheet, 0, m_c.main);
    const Column& x = kColumns[1];
    // Only column 1 has this row, at 57, one step above its stream rows.
    m_c.pStcVideoEnable = MakeCaption(this, sheet, L"Video Enable", kAlignRightMiddle, x.caption, 57);
    m_c.pRadVideoEnable = MakeCheck(this, sheet, TPL_ID_VIDEO_ENABLE, x.control, 57);
    CreateStreamColumn(sheet, 1, m_c.extra);
}

void CTemplateKindForm::CreateStreamColumn(void* sheet, int column, TemplateStreamControls& s)
{
    const Column& x = kColumns[column];
    const StreamIds& id = kStreamIds[column];
    // Captions are right-aligned by default; the audio-enable, interval and SVC captions pass
    // kAlignRightMiddle.
    auto caption = [&](const wchar_t* key, int row, unsigned align = kAlignRight) {
        return MakeCaption(this, sheet, key, align, x.caption, EncodeRowY(row));
    };
    auto list = [&](int listId, int row, const wchar_t* const* entries, int count) {
        return MakeList(this, sheet, listId, x.control, EncodeRowY(row), entries, count);
    };

    s.pStcStreamType = caption(column == 0 ? L"Main Stream" : L"Sub Stream", 1);
    s.pCmbStreamType = list(id.streamType, 1, kStreamTypes, int(std::size(kStreamTypes)));
    s.pStcEncodeMode = caption(L"Encode Mode", 2);
    // With the flag, column 0's list takes all 12 entries and ends with "SVAC". Otherwise it stops
    // at 11, and the extra list always stops at 11.
    const int modes = column == 0 && m_traits.bSvacInMainList ? 12 : 11;
    s.pCmbEncodeMode = list(id.encodeMode, 2, g_szTemplateEncodeModes, modes);
    s.pStcStandard = caption(L"Vedio Standard", 3);
    // The standard list, the resolution list and the bit-rate edit get id 0, which no case in the
    // handlers names.
    s.pCmbStandard = list(0, 3, kStandards, int(std::size(kStandards)));
    s.pStcResolution = caption(L"Resolution", 4);
    s.pCmbResolution = list(0, 4, g_szTemplateResolutionNames, TEMPLATE_RESOLUTION_COUNT);
    s.pStcFrameRate = caption(L"Frame Rate", 5);
    s.pSldFrameRate = MakeSlider(this, sheet, id.frameRate, x.control, EncodeRowY(5), tplform::kFrameRate.minimum,
                                 tplform::kFrameRate.maximum);
    s.pValFrameRate = MakeValueLabel(this, sheet, x.value, EncodeRowY(5), x.valueWidth);
    s.pStcBitRateControl = caption(L"Bit Rate Control", 6);
    s.pCmbBitRateControl = list(id.bitRateControl, 6, kBitRateControls, int(std::size(kBitRateControls)));
    s.pStcQuality = caption(L"Image Quality", 7);
    s.pSldQuality = MakeSlider(this, sheet, id.quality, x.control, EncodeRowY(7), tplform::kImageQuality.minimum,
                               tplform::kImageQuality.maximum);
    s.pValQuality = MakeValueLabel(this, sheet, x.value, EncodeRowY(7), x.valueWidth);
    s.pStcBitRate = caption(L"Bit Rate(kbps)", 8);
    s.pEdtBitRate = MakeEdit(this, sheet, 0, x.control, EncodeRowY(8), kControlW);
    s.pStcAudio = caption(L"Audio Enable", 9, kAlignRightMiddle);
    s.pRadAudio = MakeCheck(this, sheet, id.audio, x.control, EncodeRowY(9));
    s.pStcAudioEncode = caption(L"Audio Encode", 10);
    // Both columns share TPL_ID_AUDIO_ENCODE, which the header marks as having no rule.
    s.pCmbAudioEncode = list(TPL_ID_AUDIO_ENCODE, 10, g_szTemplateAudioEncodes, 12);

    // Hidden in the place of "Audio Encode"; only the interval's lower bound matters.
    s.pStcInterval = caption(L"I Frame Interval", 10, kAlignRightMiddle);
    s.pStcInterval->ShowWindow(0);
    // Width 60 instead of kControlW leaves room for the range text: in column 0 the edit spans 148
    // to 208 and the range caption starts at 148 + 68 = 216.
    s.pEdtInterval = MakeEdit(this, sheet, id.interval, x.control, EncodeRowY(10), 60);
    // The hidden edit starts at "50".
    s.pEdtInterval->SetWindowTextW(L"50");
    s.pEdtInterval->ShowWindow(0);
    s.pStcIntervalRange
        = MakeCaption(nullptr, sheet, L" (1~150)", kAlignOneLine, x.control + 68, EncodeRowY(10), kNoId, 80);
    s.pStcIntervalRange->ShowWindow(0);
    // Row 10 holds three things: the visible audio encode list and the hidden interval and SVC
    // controls.
    s.pStcSVC = caption(L"SVC", 10, kAlignRightMiddle);
    s.pStcSVC->ShowWindow(0);
    s.pCmbSVC = list(id.svc, 10, kSvcLevels, 4);
    s.pCmbSVC->ShowWindow(0);
}

void CTemplateKindForm::CreateVideoGroup(void* sheet)
{
    const Column& x = kColumns[0];
    // Passed as the style, this picks the array overload with kVisible alone, so the video lists
    // lack the kChild and kTabStop that the stream lists and "AlwaysUse" get.
    const unsigned long onlyVisible = kVisible;
    // The title sits at 409, one step above video row 1 at 441.
    m_c.pStcVideoTitle = MakeCaption(this, sheet, L"Video Config", kAlignLeft, x.caption, 409, 0, kTitleW);
    auto caption = [&](const wchar_t* key, int row) {
        return MakeCaption(this, sheet, key, kAlignRight, x.caption, VideoRowY(row));
    };

    m_c.pStcColorMode = caption(L"Color Mode", 1);
    m_c.pCmbColorMode = MakeList(this, sheet, TPL_ID_COLOR_MODE, x.control, VideoRowY(1), kColorModes, onlyVisible);
    const wchar_t* const pictureKeys[4] = {L"Brightness", L"Contrast", L"Gamma", L"Saturation"};
    for (int i = 0; i < 4; ++i) {
        m_c.pStcPicture[i] = caption(pictureKeys[i], 2 + i);
        // The ids run from TPL_ID_BRIGHTNESS to TPL_ID_SATURATION (1199 to 1202) in the same order
        // as pictureKeys; index 2 carries the record's hue.
        m_c.pSldPicture[i] = MakeSlider(this, sheet, TPL_ID_BRIGHTNESS + i, x.control, VideoRowY(2 + i),
                                        tplform::kPicture.minimum, tplform::kPicture.maximum);
        m_c.pSldPicture[i]->SetPos(0);
        m_c.pValPicture[i] = MakeValueLabel(this, sheet, x.value, VideoRowY(2 + i), x.valueWidth);
    }
    m_c.pStcBLCMode = caption(L"BLC Mode", 6);
    m_c.pCmbBLCMode = MakeList(this, sheet, TPL_ID_BLC_MODE, x.control, VideoRowY(6), kBLCModes, onlyVisible);
    // Row 7 has no caption of its own; the slider sits under the BLC mode list.
    m_c.pSldBLCLevel = MakeSlider(this, sheet, TPL_ID_BLC_LEVEL, x.control, VideoRowY(7),
                                  tplform::kBacklightLevel.minimum, tplform::kBacklightLevel.maximum);
    m_c.pSldBLCLevel->ShowWindow(1);
    // The slider is shown but disabled at creation.
    m_c.pSldBLCLevel->EnableWindow(0);
    // Unlike the other value labels, this one has a null sink; OnDestroy still destroys it with
    // the group's statics.
    m_c.pValBLCLevel = MakeValueLabel(nullptr, sheet, x.value, VideoRowY(7), x.valueWidth);
    m_c.pStcDayNight = caption(L"Day/Night Mode", 8);
    // Id 0: no case in the handlers names the day/night list.
    m_c.pCmbDayNight = MakeList(this, sheet, 0, x.control, VideoRowY(8), kDayNightModes, onlyVisible);
    m_c.pStcFileManage = caption(L"FileManage", 9);
    m_c.pCmbFileManage
        = MakeList(this, sheet, TPL_ID_FILE_MANAGE, x.control, VideoRowY(9), kFileManageModes, onlyVisible);

    // "AlwaysUse" and "Day Start Time" share row 10; the file-management rule shows one.
    m_c.pStcAlwaysUse = MakeCaption(nullptr, sheet, L"AlwaysUse", kAlignRight, x.caption, VideoRowY(10), kNoId);
    m_c.pStcAlwaysUse->ShowWindow(0);
    // Made with the default style, which includes kChild and kTabStop, and then hidden.
    m_c.pCmbAlwaysUse = MakeList(this, sheet, TPL_ID_ALWAYS_USE, x.control, VideoRowY(10), kAlwaysUse);
    m_c.pCmbAlwaysUse->ShowWindow(0);
    m_c.pStcDayStart = MakeCaption(nullptr, sheet, L"Day Start Time", kAlignRight, x.caption, VideoRowY(10), kNoId);
    m_c.pStcDayStart->ShowWindow(0);
    // The window starts as the whole day, 00:00:00 to 23:59:59.
    m_c.pTimeDayStart = MakeTime(this, sheet, TPL_ID_DAY_START, x.control, VideoRowY(10), 0, 0, 0);
    m_c.pStcDayEnd = MakeCaption(nullptr, sheet, L"Day End Time", kAlignRight, x.caption, VideoRowY(11), kNoId);
    m_c.pStcDayEnd->ShowWindow(0);
    m_c.pTimeDayEnd = MakeTime(this, sheet, TPL_ID_DAY_END, x.control, VideoRowY(11), 23, 59, 59);
}

void CTemplateKindForm::OnDestroy()
{
    // The video group's single statics, including the backlight value label; the four picture rows
    // and both stream columns are destroyed below.
    auto statics = {m_c.pStcEncodeTitle, m_c.pStcVideoEnable, m_c.pStcVideoTitle, m_c.pStcColorMode,
                    m_c.pStcBLCMode,     m_c.pValBLCLevel,    m_c.pStcDayNight,   m_c.pStcFileManage,
                    m_c.pStcAlwaysUse,   m_c.pStcDayStart,    m_c.pStcDayEnd};
    for (CSFStatic* s : statics)
        DestroySFStatic(s);
    for (int i = 0; i < 4; ++i) {
        DestroySFStatic(m_c.pStcPicture[i]);
        DestroySFSliderCtrl(m_c.pSldPicture[i]);
        DestroySFStatic(m_c.pValPicture[i]);
    }
    for (CSFComboBox* c : {m_c.pCmbColorMode, m_c.pCmbBLCMode, m_c.pCmbDayNight, m_c.pCmbFileManage, m_c.pCmbAlwaysUse})
        DestroySFComboBox(c);
    DestroySFSliderCtrl(m_c.pSldBLCLevel);
    DestroySFRadioBox(m_c.pRadVideoEnable);
    // Both columns have the same members, so one loop destroys the main and the extra controls.
    for (TemplateStreamControls* s : {&m_c.main, &m_c.extra}) {
        for (CSFStatic* t : {s->pStcStreamType, s->pStcEncodeMode, s->pStcStandard, s->pStcResolution, s->pStcFrameRate,
                             s->pValFrameRate, s->pStcBitRateControl, s->pStcQuality, s->pValQuality, s->pStcBitRate,
                             s->pStcAudio, s->pStcAudioEncode, s->pStcInterval, s->pStcIntervalRange, s->pStcSVC})
            DestroySFStatic(t);
        for (CSFComboBox* c : {s->pCmbStreamType, s->pCmbEncodeMode, s->pCmbStandard, s->pCmbResolution,
                               s->pCmbBitRateControl, s->pCmbAudioEncode, s->pCmbSVC})
            DestroySFComboBox(c);
        DestroySFSliderCtrl(s->pSldFrameRate);
        DestroySFSliderCtrl(s->pSldQuality);
        DestroySFEditCtrl(s->pEdtBitRate);
        DestroySFEditCtrl(s->pEdtInterval);
        DestroySFRadioBox(s->pRadAudio);
    }
}

void CTemplateKindForm::OnSize(unsigned, int, int)
{
    // The sheet keeps its size; the scroll area scrolls it.
}
