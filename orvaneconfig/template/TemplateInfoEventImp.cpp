/*
 * Shows one template read-only as a column of caption and value rows inside a scroll area. Create
 * makes the view under the owner's window, and OnCreate builds every row from kRows, hiding the
 * I-frame and SVC rows. SetTemplateInfo turns record codes into language texts, greys rows whose
 * values do not apply, and then ArrangeControls packs the visible rows so that hidden ones leave
 * no gap. ClearTemplateInfo blanks the values and restores the colours and the level caption. Both
 * fill calls do nothing until OnCreate has built the scroll area.
 */
#include "TemplateInfoEventImp.h"

#include <cwchar>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "TemplateViewKit.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/OwnWindows.h"

namespace {

using dlgkit::kChild;
using dlgkit::kVisible;

constexpr int kBackground = 240 | (240 << 8) | (240 << 16);

// The column: captions 120 x 15 from (20, 10), values 80 x 15 eight pixels to their right,
// rows 23 pixels apart.
constexpr int kLeft = 20, kTop = 10;
// With a 15-pixel row and an 8-pixel gap, rows start 23 pixels apart: row 0 at y 10, row 1 at 33,
// row 2 at 56.
constexpr int kCaptionW = 120, kValueW = 80, kRowH = 15, kGap = 8;
// Values start at x 148: 20 + 120 + 8.
constexpr int kValueLeft = kLeft + kCaptionW + kGap;

// Caption alignments: right, vertically centred, one line; left the same; the default.
constexpr unsigned kAlignSetting = 38;
constexpr unsigned kAlignHeading = 36;

enum Caption { SETTING, HEADING, PLAIN };

struct RowInfo {
    const wchar_t* caption;
    bool hasValue;
    Caption align;
};

using V = CTemplateInfoEventImp;
// Indexed by the row enum, so entry order must match it. Rows with hasValue false are headings and
// have no value static; their m_pValue stays null, and every setter checks for it.
const RowInfo kRows[V::ROW_COUNT] = {
    {L"Template Name:", true, PLAIN},
    {L"Main Stream Config:", false, HEADING},
    {L"Stream Type:", true, SETTING},
    {L"Encode Mode:", true, SETTING},
    {L"Resolution:", true, SETTING},
    {L"Frame Rate:", true, SETTING},
    {L"Bit Rate Control:", true, SETTING},
    {L"Image Quality:", true, SETTING},
    {L"Bit Rate(kbps):", true, SETTING},
    {L"Audio Enable:", true, SETTING},
    {L"Audio Encode:", true, SETTING},
    {L"I Frame Interval:", true, SETTING},
    {L"SVC:", true, SETTING},
    {L"Extra Stream Config:", false, HEADING},
    {L"Video Enable:", true, SETTING},
    {L"Stream Type:", true, SETTING},
    {L"Encode Mode:", true, SETTING},
    {L"Resolution:", true, SETTING},
    {L"Frame Rate:", true, SETTING},
    {L"Bit Rate Control:", true, SETTING},
    {L"Image Quality:", true, SETTING},
    {L"Bit Rate(kbps):", true, SETTING},
    {L"Audio Enable:", true, SETTING},
    {L"Audio Encode:", true, SETTING},
    {L"I Frame Interval:", true, SETTING},
    {L"SVC:", true, SETTING},
    {L"Video Config:", false, PLAIN},
    {L"Color Mode:", true, SETTING},
    {L"Brightness:", true, SETTING},
    {L"Contrast:", true, SETTING},
    {L"Gamma:", true, SETTING},
    {L"Saturation:", true, SETTING},
    {L"BLC Mode:", true, SETTING},
    {L"WDR:", true, SETTING},
    {L"Day/Night Mode:", true, SETTING},
    {L"FileManage:", true, SETTING},
};

// All four hidden rows have values, so code that hides them may use m_pValue without a null check.
bool IsHiddenRow(int row)
{
    return row == V::ROW_MAIN_IFRAME || row == V::ROW_MAIN_SVC || row == V::ROW_EXTRA_IFRAME
        || row == V::ROW_EXTRA_SVC;
}

const wchar_t* StreamTypeKey(int type)
{
    static const wchar_t* const names[] = {L"Regular", L"Motion", L"Alarm"};
    // Codes 0 to 2 only; any other code gives null, and callers then leave the row's text as it
    // was.
    return type >= 0 && type < 3 ? names[type] : nullptr;
}

const wchar_t* TrueFalse(int on)
{
    // Any non-zero value reads as true.
    return GetLangText(on ? L"true" : L"false");
}

RECT Box(int x, int y, int width)
{
    // Every control is one row high, so only x, y and width vary.
    return RECT{x, y, x + width, y + kRowH};
}

} // namespace

SF_BEGIN_MSGMAP(CTemplateInfoEventImp)
SF_END_MSGMAP()

std::shared_ptr<CTemplateInfoEventImp> CTemplateInfoEventImp::Create(std::shared_ptr<ISFViewEvent> host)
{
    struct Made : CTemplateInfoEventImp {};
    std::shared_ptr<CTemplateInfoEventImp> view = std::make_shared<Made>();
    // The owner is set before CreateView, which reads it to find the parent window. A gone owner
    // leaves the view without a parent.
    view->m_wpOwner = host;
    view->CreateView();
    return view;
}

CTemplateInfoEventImp::~CTemplateInfoEventImp()
{
    ReleaseOwnView(this, m_pView);
}

int CTemplateInfoEventImp::CreateView()
{
    // Returns 0 whether or not the view was made; callers see a failure only through GetView
    // returning null.
    m_pView = CreateSFView(this);
    if (!m_pView)
        return 0;
    m_pView->SetBGClr(kBackground);
    std::shared_ptr<ISFViewEvent> owner = m_wpOwner.lock();
    m_pView->Create(nullptr, L"TemplateInfo", kChild | kVisible, RECT{100, 0, 1000, 62},
                    owner ? owner->GetUIWnd() : nullptr, ID_VIEW);
    return 0;
}

CSFStatic* CTemplateInfoEventImp::GetCaption(int row) const
{
    return row >= 0 && row < ROW_COUNT ? m_pCaption[row] : nullptr;
}

CSFStatic* CTemplateInfoEventImp::GetValue(int row) const
{
    return row >= 0 && row < ROW_COUNT ? m_pValue[row] : nullptr;
}

int CTemplateInfoEventImp::OnCreate()
{
    // A second OnCreate keeps the rows already built instead of making a second set.
    if (m_pScrollArea)
        return 1;
    m_pScrollArea = CreateSFScrollArea(nullptr);
    m_pScrollArea->Create(kChild | kVisible, RECT{0, 0, 400, 500}, 350, 900, GetUIWnd(), 0);
    ScrollAreaStyle area;
    area[0] = L"/bgColorWhite.png";
    m_pScrollArea->SetSkin(&area);
    void* sheet = m_pScrollArea->GetUIWnd();

    // Hidden rows keep their places until the first fill lays the column out again.
    for (int row = 0; row < ROW_COUNT; ++row) {
        // The first layout places every row, hidden ones included, at its kRows position;
        // ArrangeControls later closes the gaps.
        const int top = kTop + row * (kRowH + kGap);
        CSFStatic* caption = CreateSFStatic(nullptr);
        caption->Create(GetLangText(kRows[row].caption), kVisible, Box(kLeft, top, kCaptionW), sheet, unsigned(-1));
        if (kRows[row].align == SETTING)
            caption->SetTextAlignFlag(kAlignSetting);
        else if (kRows[row].align == HEADING)
            caption->SetTextAlignFlag(kAlignHeading);
        m_pCaption[row] = caption;
        if (kRows[row].hasValue) {
            CSFStatic* value = CreateSFStatic(nullptr);
            // Value statics start empty and get text only from SetTemplateInfo.
            value->Create(GetLangText(L""), kVisible, Box(kValueLeft, top, kValueW), sheet, unsigned(-1));
            m_pValue[row] = value;
        }
        if (IsHiddenRow(row)) {
            caption->ShowWindow(0);
            m_pValue[row]->ShowWindow(0);
        }
    }
    return 1;
}

void CTemplateInfoEventImp::ArrangeControls()
{
    int top = kTop;
    for (int row = 0; row < ROW_COUNT; ++row) {
        // Hidden rows do not advance top, so each hidden row above a visible one lifts it by 23
        // pixels. With both main-stream hidden rows hidden, the extra-stream heading moves up 46
        // pixels.
        if (!m_pCaption[row] || IsHiddenRow(row))
            continue;
        RECT caption = Box(kLeft, top, kCaptionW);
        m_pCaption[row]->MoveWindow(&caption);
        if (m_pValue[row]) {
            RECT value = Box(kValueLeft, top, kValueW);
            m_pValue[row]->MoveWindow(&value);
        }
        top += kRowH + kGap;
    }
}

// There is no bounds check here, so row must be a valid row index. Heading rows are ignored
// because they have no value static.
void CTemplateInfoEventImp::SetValue(int row, const std::wstring& text)
{
    if (m_pValue[row])
        m_pValue[row]->SetStaticText(text.c_str());
}

void CTemplateInfoEventImp::SetValue(int row, int number)
{
    SetValue(row, std::to_wstring(number));
}

void CTemplateInfoEventImp::SetRowColour(int row, unsigned colour)
{
    if (m_pCaption[row])
        m_pCaption[row]->SetTextColor(colour);
    if (m_pValue[row])
        m_pValue[row]->SetTextColor(colour);
}

// Both ends are included, and the rows between follow the enum order of kRows.
void CTemplateInfoEventImp::SetRowsColour(int first, int last, unsigned colour)
{
    for (int row = first; row <= last; ++row)
        SetRowColour(row, colour);
}

int CTemplateInfoEventImp::SetTemplateInfo(const tagTEMPLATEINFO* info)
{
    // Returns 0 on every path, so the result tells nothing about whether the rows were filled.
    if (!info || !m_pScrollArea)
        return 0;
    // The record comes from a file: the name is cut at its buffer whatever it holds.
    const std::wstring name(info->szName, wcsnlen(info->szName, TEMPLATE_NAME_SIZE));
    SetValue(ROW_NAME, name);
    m_pValue[ROW_NAME]->SetToolTipText(name.c_str());

    const tagTEMPLATECOLOR& color = info->stuColor;
    // Codes 0 and 1 have their own names, and every other code shows as Bright. Day/night below
    // works the same way: 0, 1, else BlackWhite.
    SetValue(ROW_COLOR_MODE,
             GetLangText(color.nColorMode == 0 ? L"Standard" : color.nColorMode == 1 ? L"Soft" : L"Bright"));
    SetValue(ROW_BRIGHTNESS, color.nBrightness);
    SetValue(ROW_CONTRAST, color.nContrast);
    SetValue(ROW_GAMMA, color.nHue);
    SetValue(ROW_SATURATION, color.nSaturation);

    FillBacklight(info->stuBLC);

    const int dayNight = info->stuDayNight.byDayNight;
    SetValue(ROW_DAY_NIGHT, GetLangText(dayNight == 0 ? L"Color" : dayNight == 1 ? L"Auto" : L"BlackWhite"));

    const tagTEMPLATEFILEMANAGE& fileManage = info->stuFileManage;
    // Codes 4, 0 and 3 have fixed names. Every other code, 2 included, shows the day window from
    // the six time fields.
    switch (fileManage.nFileManage) {
    case 4: SetValue(ROW_FILE_MANAGE, GetLangText(L"Normal")); break;
    case 0: SetValue(ROW_FILE_MANAGE, GetLangText(L"Day")); break;
    case 3: SetValue(ROW_FILE_MANAGE, GetLangText(L"Night")); break;
    default: SetValue(ROW_FILE_MANAGE, tplview::PeriodText(fileManage, 31)); break;
    }

    FillEncode(info->stuEncode);
    // Runs last so that the rows hidden during the fill are left out of the layout.
    ArrangeControls();
    return 0;
}

// The mode is chosen from the levels and not from byBacklight, except for 1. For example,
// byBacklight 3 with WDR 40 and HLC 60 shows WDR with level 40, because the WDR level is tested
// first.
void CTemplateInfoEventImp::FillBacklight(const tagTEMPLATEBLC& blc)
{
    // Only the WDR and HLC cases name the row below; the others leave its caption as it was.
    const wchar_t* mode = L"OFF";
    const wchar_t* levelCaption = nullptr;
    int level = 0;
    if (blc.byBacklight == 1) {
        mode = L"BLC";
    } else if (blc.byWideDynamicRange != 0) {
        mode = L"WDR";
        levelCaption = L"WDR:";
        level = blc.byWideDynamicRange;
    } else if (blc.byGlareInhibition != 0) {
        mode = L"HLC";
        levelCaption = L"HLC:";
        level = blc.byGlareInhibition;
    }
    SetValue(ROW_BLC_MODE, GetLangText(mode));
    SetValue(ROW_BLC_LEVEL, level);
    if (levelCaption)
        m_pCaption[ROW_BLC_LEVEL]->SetStaticText(GetLangText(levelCaption));
    // Without a level the row shows 0 in grey. After an HLC record, an OFF record leaves the
    // caption reading HLC: in grey until ClearTemplateInfo resets it.
    SetRowColour(ROW_BLC_LEVEL, levelCaption ? kBlack : kGrey);
}

void CTemplateInfoEventImp::FillEncode(const tagTEMPLATEENCODE& e)
{
    // An unknown stream type leaves the value as it stands.
    if (const wchar_t* key = StreamTypeKey(e.nMainStreamType))
        SetValue(ROW_MAIN_STREAM_TYPE, GetLangText(key));
    SetValue(ROW_MAIN_CODE_MODE, tplview::Wide(e.szMainCodeMode));
    // The I-frame and SVC rows are hidden again on every fill so that they stay out of the layout.
    m_pCaption[ROW_MAIN_IFRAME]->ShowWindow(0);
    m_pValue[ROW_MAIN_IFRAME]->ShowWindow(0);
    m_pCaption[ROW_MAIN_SVC]->ShowWindow(0);
    m_pValue[ROW_MAIN_SVC]->ShowWindow(0);
    SetValue(ROW_MAIN_RESOLUTION, tplview::ResolutionText(e.nMainWidth, e.nMainHeight, e.nMainVideoStandard));
    SetValue(ROW_MAIN_FRAME_RATE, e.nMainFrameRate);
    SetValue(ROW_MAIN_QUALITY, e.nMainImageQuality);
    SetValue(ROW_MAIN_BITRATE_CONTROL, GetLangText(e.nMainBitRateControl == 0 ? L"CBR" : L"VBR"));
    // Image quality is greyed under CBR (code 0) and shown black under any other control code.
    SetRowColour(ROW_MAIN_QUALITY, e.nMainBitRateControl == 0 ? kGrey : kBlack);
    SetValue(ROW_MAIN_BITRATE, e.nMainBitRate);
    SetValue(ROW_MAIN_AUDIO_ENABLE, TrueFalse(e.bMainAudioEnable));
    SetValue(ROW_MAIN_AUDIO_ENCODE, tplview::Wide(e.szMainAudioEncode));

    if (const wchar_t* key = StreamTypeKey(e.nExtraStreamType))
        SetValue(ROW_EXTRA_STREAM_TYPE, GetLangText(key));
    SetValue(ROW_EXTRA_CODE_MODE, tplview::Wide(e.szExtraCodeMode));
    m_pCaption[ROW_EXTRA_IFRAME]->ShowWindow(0);
    m_pValue[ROW_EXTRA_IFRAME]->ShowWindow(0);
    m_pCaption[ROW_EXTRA_SVC]->ShowWindow(0);
    m_pValue[ROW_EXTRA_SVC]->ShowWindow(0);
    SetValue(ROW_EXTRA_RESOLUTION, tplview::ResolutionText(e.nExtraWidth, e.nExtraHeight, e.nExtraVideoStandard));
    SetValue(ROW_EXTRA_FRAME_RATE, e.nExtraFrameRate);
    SetValue(ROW_EXTRA_QUALITY, e.nExtraImageQuality);
    SetValue(ROW_EXTRA_BITRATE, e.nExtraBitRate);
    SetValue(ROW_EXTRA_BITRATE_CONTROL, GetLangText(e.nExtraBitRateControl == 0 ? L"CBR" : L"VBR"));
    SetValue(ROW_EXTRA_ENABLE, TrueFalse(e.bExtraStreamEnable));
    // The whole block is coloured first, then quality is re-greyed under CBR. Reversing the order
    // would turn quality black again.
    if (e.bExtraStreamEnable) {
        SetRowsColour(ROW_EXTRA_STREAM_TYPE, ROW_EXTRA_BITRATE, kBlack);
        SetRowColour(ROW_EXTRA_QUALITY, e.nExtraBitRateControl == 0 ? kGrey : kBlack);
    } else {
        // A disabled extra stream greys stream type through bit rate, whatever its control mode;
        // its audio rows keep their colour.
        SetRowsColour(ROW_EXTRA_STREAM_TYPE, ROW_EXTRA_BITRATE, kGrey);
    }
    SetValue(ROW_EXTRA_AUDIO_ENABLE, TrueFalse(e.bExtraAudioEnable));
    SetValue(ROW_EXTRA_AUDIO_ENCODE, tplview::Wide(e.szExtraAudioEncode));
}

int CTemplateInfoEventImp::ClearTemplateInfo()
{
    if (!m_pScrollArea)
        return 0;
    // Hidden rows are skipped, so they keep their empty text, and stream type values are blanked
    // too, even though a fill with an unknown type would leave them as they are.
    for (int row = 0; row < ROW_COUNT; ++row) {
        if (m_pValue[row] && !IsHiddenRow(row))
            SetValue(row, std::wstring());
    }
    // Puts back the level caption and the black colours that the fill may have changed. It does
    // not lay the column out again, so positions stay as the last fill left them.
    m_pCaption[ROW_BLC_LEVEL]->SetStaticText(GetLangText(L"WDR:"));
    SetRowColour(ROW_BLC_LEVEL, kBlack);
    SetRowColour(ROW_MAIN_QUALITY, kBlack);
    SetRowsColour(ROW_EXTRA_STREAM_TYPE, ROW_EXTRA_BITRATE, kBlack);
    return 0;
}
