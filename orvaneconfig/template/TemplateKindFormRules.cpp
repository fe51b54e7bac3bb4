// The kind form's rules: how a change of one control enables, shows and fills others.
#include <cwchar>

#include "TemplateKindForm.h"
#include "common/TextHelper.h"

namespace {

// kGrey puts 128 in each of the low three bytes, which gives an equal mid grey. Labels of locked
// controls take kGrey and active ones take kBlack.
constexpr unsigned kBlack = 0x000000;
constexpr unsigned kGrey = 128 | (128 << 8) | (128 << 16);
// This is the top of the I-frame interval that ClampInterval enforces. The range label written in
// SF_OnSliderPos spells the same 150 out literally.
constexpr int kIntervalMax = 150;

// Brightness, contrast, hue, saturation of "Standard", "Soft" and "Bright".
constexpr int kColorPresets[3][4] = {{50, 50, 50, 50}, {55, 50, 40, 40}, {70, 50, 50, 60}};

// Writes an integer as decimal text into a label. The zeroed 64-character buffer holds any int's
// digits, its sign and a terminator.
void SetNumber(CSFStatic* label, int value)
{
    wchar_t text[64] = {0};
    IntToWStr(value, text);
    label->SetStaticText(text);
}

void SetNumber(CSFEditCtrl* edit, int value)
{
    wchar_t text[64] = {0};
    IntToWStr(value, text);
    edit->SetWindowTextW(text);
}

} // namespace

// Moves the slider and rewrites its number label in one step. The code here moves sliders through
// it so that the two never disagree.
void CTemplateKindForm::SetSliderAndValue(CSFSliderCtrl* slider, CSFStatic* value, int position)
{
    slider->SetPos(position);
    SetNumber(value, position);
}

// Sends a list's new position to the rule of the control that changed. Main-stream ids map to
// column 0 and extra-stream ids to column 1. While pCmbFileManage is null, each handler here
// returns without touching a control.
void CTemplateKindForm::SelectChanged(int id, int position)
{
    if (!m_c.pCmbFileManage)
        return;
    switch (id) {
    case TPL_ID_COLOR_MODE:
        // Kinds without bColorPresets leave the picture sliders where they were when the colour
        // mode changes.
        if (m_traits.bColorPresets)
            ApplyColorPreset(position);
        break;
    case TPL_ID_BLC_MODE:
        ApplyBLCMode(position);
        break;
    case TPL_ID_MAIN_STREAMTYPE:
    case TPL_ID_EXTRA_STREAMTYPE:
        // The lock on encoding, standard and resolution applies only to kinds whose traits set
        // bStreamTypeLocks.
        if (m_traits.bStreamTypeLocks)
            ApplyStreamType(id == TPL_ID_MAIN_STREAMTYPE ? 0 : 1, position);
        break;
    case TPL_ID_MAIN_BITRATECTRL:
    case TPL_ID_EXTRA_BITRATECTRL:
        ApplyBitRateControl(id == TPL_ID_MAIN_BITRATECTRL ? 0 : 1, position);
        break;
    case TPL_ID_MAIN_ENCODEMODE:
    case TPL_ID_EXTRA_ENCODEMODE:
        ApplyEncodeMode(id == TPL_ID_MAIN_ENCODEMODE ? 0 : 1, position);
        break;
    case TPL_ID_FILE_MANAGE:
        ApplyFileManage(position);
        break;
    default:
        break;
    }
}

// An index from 0 to 2 first loads that row into m_nPreset; for example, index 1 gives 55, 50, 40,
// 40. Any other index, such as -1 with nothing selected, keeps the last m_nPreset and shows it
// again.
void CTemplateKindForm::ApplyColorPreset(int index)
{
    if (index >= 0 && index < 3)
        for (int i = 0; i < 4; ++i)
            m_nPreset[i] = kColorPresets[index][i];
    for (int i = 0; i < 4; ++i)
        SetSliderAndValue(m_c.pSldPicture[i], m_c.pValPicture[i], m_nPreset[i]);
}

void CTemplateKindForm::ApplyBLCMode(int index)
{
    // Only wide dynamic range and glare inhibition have a level.
    const bool level = index == 2 || index == 3;
    // Choosing a mode with a level always puts the slider back to 50, whatever it held before.
    // Every other mode sets it to 0, disables it and greys its number.
    SetSliderAndValue(m_c.pSldBLCLevel, m_c.pValBLCLevel, level ? 50 : 0);
    m_c.pSldBLCLevel->EnableWindow(level ? 1 : 0);
    m_c.pValBLCLevel->SetTextColor(level ? kBlack : kGrey);
}

void CTemplateKindForm::ApplyStreamType(int column, int index)
{
    // A motion or alarm stream follows the regular stream's encoding.
    const int enable = index == 1 || index == 2 ? 0 : 1;
    TemplateStreamControls& s = Stream(column);
    s.pCmbEncodeMode->EnableWindow(enable);
    s.pCmbStandard->EnableWindow(enable);
    s.pCmbResolution->EnableWindow(enable);
}

void CTemplateKindForm::ApplyBitRateControl(int column, int index)
{
    // Image quality means something only at a variable bit rate.
    const bool vbr = index != 0;
    TemplateStreamControls& s = Stream(column);
    s.pSldQuality->EnableWindow(vbr ? 1 : 0);
    s.pStcQuality->SetTextColor(vbr ? kBlack : kGrey);
    s.pValQuality->SetTextColor(vbr ? kBlack : kGrey);
}

void CTemplateKindForm::ApplyEncodeMode(int column, int index)
{
    TemplateStreamControls& s = Stream(column);
    // The I-frame interval edit and the SVC list are enabled only for these four codecs and are
    // disabled for all others.
    const bool intervalCodec
        = index == TPL_ENC_H264 || index == TPL_ENC_H264B || index == TPL_ENC_H264H || index == TPL_ENC_MPEG4;
    s.pEdtInterval->EnableWindow(intervalCodec ? 1 : 0);
    s.pCmbSVC->EnableWindow(intervalCodec ? 1 : 0);
    if (index == TPL_ENC_MJPG) {
        // MJPG streams only at a constant bit rate.
        s.pCmbBitRateControl->SetCurSel(0);
        s.pCmbBitRateControl->EnableWindow(0);
        ApplyBitRateControl(column, 0);
        return;
    }
    // Every other codec, the interval codecs too, unlocks the list after MJPG.
    s.pCmbBitRateControl->EnableWindow(1);
}

void CTemplateKindForm::ApplyFileManage(int index)
{
    // Position 1 shows only the always-use pair and position 2 shows only the day start and end
    // pickers. Position 0, or no selection, hides both groups.
    const int always = index == 1 ? 1 : 0;
    const int byTime = index == 2 ? 1 : 0;
    m_c.pStcAlwaysUse->ShowWindow(always);
    m_c.pCmbAlwaysUse->ShowWindow(always);
    m_c.pStcDayStart->ShowWindow(byTime);
    m_c.pTimeDayStart->ShowWindow(byTime);
    m_c.pStcDayEnd->ShowWindow(byTime);
    m_c.pTimeDayEnd->ShowWindow(byTime);
}

void CTemplateKindForm::RADIO_OnClicked(int checked, int id, POINT)
{
    // Only the extra-stream enable radio has a rule. Clicks on other radios change nothing here.
    if (id != TPL_ID_VIDEO_ENABLE || !m_c.pCmbFileManage)
        return;
    ApplyVideoEnable(checked != 0);
}

void CTemplateKindForm::ApplyVideoEnable(bool enabled)
{
    // This acts on the extra column alone; the main stream cannot be switched off.
    TemplateStreamControls& s = m_c.extra;
    const unsigned colour = enabled ? kBlack : kGrey;
    for (CSFStatic* t : {s.pStcStreamType, s.pStcEncodeMode, s.pStcStandard, s.pStcResolution, s.pStcFrameRate,
                         s.pStcBitRate, s.pStcBitRateControl, s.pStcQuality, s.pValFrameRate, s.pValQuality})
        t->SetTextColor(colour);
    for (CSFComboBox* c : {s.pCmbStreamType, s.pCmbEncodeMode, s.pCmbStandard, s.pCmbResolution, s.pCmbBitRateControl})
        c->EnableWindow(enabled ? 1 : 0);
    if (!enabled) {
        // The frame-rate slider, quality slider and bit-rate edit have no list of their own to
        // follow, so they are disabled directly.
        s.pSldFrameRate->EnableWindow(0);
        s.pSldQuality->EnableWindow(0);
        s.pEdtBitRate->EnableWindow(0);
        return;
    }
    // Back on: the column's own rules decide again what stays locked.
    SelectChanged(TPL_ID_EXTRA_STREAMTYPE, s.pCmbStreamType->GetCurSel());
    SelectChanged(TPL_ID_EXTRA_ENCODEMODE, s.pCmbEncodeMode->GetCurSel());
    ApplyBitRateControl(1, s.pCmbBitRateControl->GetCurSel());
    // No rule governs these two, so they always come back enabled.
    s.pSldFrameRate->EnableWindow(1);
    s.pEdtBitRate->EnableWindow(1);
}

// Echoes a dragged slider into its number label. The frame-rate sliders also reset their column's
// I-frame interval.
void CTemplateKindForm::SF_OnSliderPos(int id, int position)
{
    if (!m_c.pCmbFileManage)
        return;
    switch (id) {
    case TPL_ID_BRIGHTNESS:
    case TPL_ID_CONTRAST:
    case TPL_ID_GAMMA:
    case TPL_ID_SATURATION:
        // The four picture ids run consecutively in slider order, so the offset from
        // TPL_ID_BRIGHTNESS is the array index from 0 to 3.
        SetSliderAndValue(m_c.pSldPicture[id - TPL_ID_BRIGHTNESS], m_c.pValPicture[id - TPL_ID_BRIGHTNESS], position);
        break;
    case TPL_ID_BLC_LEVEL:
        SetSliderAndValue(m_c.pSldBLCLevel, m_c.pValBLCLevel, position);
        break;
    case TPL_ID_MAIN_QUALITY:
    case TPL_ID_EXTRA_QUALITY: {
        TemplateStreamControls& s = Stream(id == TPL_ID_MAIN_QUALITY ? 0 : 1);
        SetSliderAndValue(s.pSldQuality, s.pValQuality, position);
        break;
    }
    case TPL_ID_MAIN_FRAMERATE:
    case TPL_ID_EXTRA_FRAMERATE: {
        const int column = id == TPL_ID_MAIN_FRAMERATE ? 0 : 1;
        TemplateStreamControls& s = Stream(column);
        SetSliderAndValue(s.pSldFrameRate, s.pValFrameRate, position);
        // An I frame at most every other frame second: the interval starts at the frame rate.
        (column == 0 ? m_nMainIntervalMin : m_nExtraIntervalMin) = position;
        wchar_t range[64] = {0};
        std::swprintf(range, 64, L" (%d~150)", position);
        s.pStcIntervalRange->SetStaticText(range);
        SetNumber(s.pEdtInterval, 2 * position);
        break;
    }
    default:
        break;
    }
}

void CTemplateKindForm::EDIT_OnEnterPressed(unsigned id, wchar_t* text)
{
    if (!m_c.pCmbFileManage || (id != TPL_ID_MAIN_INTERVAL && id != TPL_ID_EXTRA_INTERVAL))
        return;
    // A null text is treated as empty, so it sets the interval to the column's minimum.
    ClampInterval(id == TPL_ID_MAIN_INTERVAL ? 0 : 1, text ? text : L"");
}

// Rewrites the edit to a value within the range from the minimum to 150. Empty text gives the
// minimum, and four or more characters give 150 without parsing. Text that fails to parse, or a
// value below the minimum, gives the minimum; anything else is capped at 150. With a minimum of
// 25: "12" gives 25, "90" stays 90, and "200" gives 150.
void CTemplateKindForm::ClampInterval(int column, const wchar_t* text)
{
    const int minimum = GetIntervalMinimum(column);
    CSFEditCtrl* edit = Stream(column).pEdtInterval;
    const size_t length = std::wcslen(text);
    int value = 0;
    if (length == 0)
        SetNumber(edit, minimum);
    else if (length >= 4)
        SetNumber(edit, kIntervalMax);
    else if (!WStrToInt(text, &value, 9) || value < minimum)
        SetNumber(edit, minimum);
    else
        SetNumber(edit, value <= kIntervalMax ? value : kIntervalMax);
}
