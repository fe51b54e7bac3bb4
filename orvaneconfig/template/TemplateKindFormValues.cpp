// A kind form's values: loading a template record into the controls, reading them back,
// the modified test, the reset and the save.
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "TemplateFormHost.h"
#include "TemplateFormRanges.h"
#include "TemplateKindForm.h"
#include "TemplateNumber.h"
#include "TemplateWriter.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/Resolution.h"
#include "common/TextHelper.h"

namespace {

// These are the same label colours as the rules use. Here LoadBacklight uses them to dim the
// level.
constexpr unsigned kBlack = 0x000000;
constexpr unsigned kGrey = 128 | (128 << 8) | (128 << 16);
// The added entry of a resolution list: a size the standard's table lacks.
constexpr int kAddedResolution = TEMPLATE_RESOLUTION_COUNT;
// GetLBText has no size argument: the framework copies at most 259 characters and a
// terminator.
constexpr int kListTextChars = 260;
// This is how many characters ReadForm reads from a bit-rate edit before parsing it.
constexpr int kBitRateChars = 49;
// File-management codes and list positions.
using tplform::kFileAllDayDay;
using tplform::kFileAllDayNight;
using tplform::kFileByTime;
using tplform::kFileNormal;
// These are the positions in the file-management list. LoadFileManage and ReadForm translate
// between them and the kFile codes; all-day day and all-day night share position 1, and the
// always-use list tells them apart.
enum { FILE_POS_NORMAL, FILE_POS_ALLDAY, FILE_POS_BYTIME };

// One stream column's fields of the encode record.
struct StreamFields {
    // Pointers into one column's fields let a single loop load and read both columns. They stay
    // valid only while the record they point into lives.
    int32_t *type, *width, *height, *frameRate, *bitRateControl, *quality, *bitRate, *standard, *audio;
    char (*codeMode)[TEMPLATE_TEXT_SIZE];
    char (*audioEncode)[TEMPLATE_TEXT_SIZE];
};

// Column 0 gives the main fields. Any other column gives the extra fields.
StreamFields Fields(tagTEMPLATEENCODE& e, int column)
{
    if (column == 0)
        return {&e.nMainStreamType, &e.nMainWidth,     &e.nMainHeight,        &e.nMainFrameRate,
                &e.nMainBitRateControl, &e.nMainImageQuality, &e.nMainBitRate, &e.nMainVideoStandard,
                &e.bMainAudioEnable, &e.szMainCodeMode, &e.szMainAudioEncode};
    return {&e.nExtraStreamType,      &e.nExtraWidth,        &e.nExtraHeight,  &e.nExtraFrameRate,
            &e.nExtraBitRateControl,  &e.nExtraImageQuality, &e.nExtraBitRate, &e.nExtraVideoStandard,
            &e.bExtraAudioEnable,     &e.szExtraCodeMode,    &e.szExtraAudioEncode};
}

std::string Utf8(const wchar_t* text)
{
    // A null text becomes an empty string, so callers may pass a null pointer.
    return dlgkit::Utf8(text ? text : L"");
}

std::wstring Wide(const std::string& utf8)
{
    return QString::fromStdString(utf8).toStdWString();
}

void SetNumber(CSFEditCtrl* edit, int value)
{
    wchar_t text[64] = {0};
    IntToWStr(value, text);
    edit->SetWindowTextW(text);
}

// Selects the first entry whose name, before the lookup, equals text byte for byte in
// UTF-8; -1 and nothing changed without one.
int SelectByName(CSFComboBox* list, const wchar_t* const* names, int count, const char* text)
{
    // The loop stops at the shorter of the name table and the list, so a list with fewer entries
    // is never selected past its end.
    const int entries = std::min(count, list->GetCount());
    for (int i = 0; i < entries; ++i)
        if (Utf8(names[i]) == text) {
            list->SetCurSel(i);
            return i;
        }
    return -1;
}

// The selected entry as shown, in UTF-8, cut to the record's 49 bytes.
void ReadListText(const CSFComboBox* list, char (&field)[TEMPLATE_TEXT_SIZE])
{
    // With nothing selected, or a failed read, the field gets an empty string rather than stale
    // text.
    wchar_t text[kListTextChars] = {0};
    const int at = list->GetCurSel();
    if (at < 0 || list->GetLBText(at, text) < 0)
        text[0] = L'\0';
    SetTemplateText(field, Utf8(text).c_str());
}

void SetCheck(CSFRadioBox* box, int32_t value)
{
    box->SetCheck(value != 0 ? 1 : 0);
}

bool ValidTime(int h, int m, int s)
{
    // Checks hours 0 to 23 and minutes and seconds 0 to 59. For example, 24:00:00 fails.
    return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60;
}

void SetTime(CSFDateTimeCtrl* control, int h, int m, int s)
{
    // Only the time of day is set. The date fields stay zero.
    _SF_SYSTEMTIME time = {};
    time.wHour = WORD(h);
    time.wMinute = WORD(m);
    time.wSecond = WORD(s);
    control->SetTime(&time);
}

void ReadTime(const CSFDateTimeCtrl* control, int32_t* h, int32_t* m, int32_t* s)
{
    _SF_SYSTEMTIME time = {};
    // Only hour, minute and second are copied out. The picker's date is ignored.
    control->GetTime(&time);
    *h = time.wHour;
    *m = time.wMinute;
    *s = time.wSecond;
}

} // namespace

// Loads a record into every control and keeps a copy in m_stored, which IsModified and
// SaveTemplateFile start from. It returns 0 without changing anything if info is null or the
// controls are not built.
int CTemplateKindForm::SetTemplateInfo(const tagTEMPLATEINFO* info)
{
    if (!info || !m_c.pCmbFileManage)
        return 0;
    m_stored = *info;
    // From the copy: info may be one of the form's own records.
    tagTEMPLATEINFO r = m_stored;
    tagTEMPLATEENCODE& e = r.stuEncode;

    // Colour mode by list position, as ReadForm, files and the summary number it; no preset.
    const int colour = r.stuColor.nColorMode;
    // A mode outside 0 to 2 shows position 0. No preset is applied, so the record's own slider
    // values below are the ones shown.
    m_c.pCmbColorMode->SetCurSel(colour >= 0 && colour < 3 ? colour : 0);
    const int32_t picture[4] = {r.stuColor.nBrightness, r.stuColor.nContrast, r.stuColor.nHue,
                                r.stuColor.nSaturation};
    for (int i = 0; i < 4; ++i)
        SetSliderAndValue(m_c.pSldPicture[i], m_c.pValPicture[i], picture[i]);
    LoadBacklight(r.stuBLC);
    m_c.pCmbDayNight->SetCurSel(r.stuDayNight.byDayNight);
    LoadFileManage(r.stuFileManage);

    m_c.main.pCmbStreamType->SetCurSel(e.nMainStreamType);
    // The rule reads the list's actual selection, not the record's number.
    SelectChanged(TPL_ID_MAIN_STREAMTYPE, m_c.main.pCmbStreamType->GetCurSel());
    const int mainMode = SelectByName(m_c.main.pCmbEncodeMode, g_szTemplateEncodeModes, TEMPLATE_ENCODE_MODE_COUNT,
                                      e.szMainCodeMode);
    // If no name matches, the previous encode mode and its locks stay as they were.
    if (mainMode >= 0)
        SelectChanged(TPL_ID_MAIN_ENCODEMODE, mainMode);
    for (CSFComboBox* list : {m_c.main.pCmbResolution, m_c.extra.pCmbResolution}) {
        // Both lists are rebuilt from the table on each load. This drops an added size left by an
        // earlier record, so a new added size always lands at kAddedResolution.
        list->ResetContent();
        for (int i = 0; i < TEMPLATE_RESOLUTION_COUNT; ++i)
            list->AddString(GetLangText(g_szTemplateResolutionNames[i]));
    }

    for (int column = 0; column < 2; ++column) {
        TemplateStreamControls& s = Stream(column);
        const StreamFields f = Fields(e, column);
        // The extra column gets its radio, type and mode here without their rules. Those run once
        // all values are in place, when the radio's click handler fires after the loop.
        if (column == 1) {
            SetCheck(m_c.pRadVideoEnable, e.bExtraStreamEnable);
            s.pCmbStreamType->SetCurSel(*f.type);
            SelectByName(s.pCmbEncodeMode, g_szTemplateEncodeModes, TEMPLATE_ENCODE_MODE_COUNT, *f.codeMode);
        }
        LoadResolution(s.pCmbResolution, *f.width, *f.height, *f.standard);
        s.pCmbStandard->SetCurSel(*f.standard);
        // The slider is set directly rather than through SF_OnSliderPos, so the interval minimum
        // and the interval edit are not recomputed by a load.
        SetSliderAndValue(s.pSldFrameRate, s.pValFrameRate, *f.frameRate);
        s.pCmbBitRateControl->SetCurSel(*f.bitRateControl);
        SetSliderAndValue(s.pSldQuality, s.pValQuality, *f.quality);
        SetNumber(s.pEdtBitRate, *f.bitRate);
        if (column == 0) {
            SetCheck(s.pRadAudio, *f.audio);
            SelectByName(s.pCmbAudioEncode, g_szTemplateAudioEncodes, TEMPLATE_AUDIO_ENCODE_COUNT, *f.audioEncode);
        }
    }
    // This replays the radio after the load. ApplyVideoEnable then either locks the whole extra
    // column or reruns its stream-type, encode-mode and bit-rate rules against the loaded
    // selections.
    RADIO_OnClicked(m_c.pRadVideoEnable->GetCheck(), TPL_ID_VIDEO_ENABLE, POINT{0, 0});
    // This runs after the loop, so the quality slider follows the loaded bit-rate control rather
    // than the earlier state.
    SelectChanged(TPL_ID_MAIN_BITRATECTRL, m_c.main.pCmbBitRateControl->GetCurSel());
    SetCheck(m_c.extra.pRadAudio, e.bExtraAudioEnable);
    SelectByName(m_c.extra.pCmbAudioEncode, g_szTemplateAudioEncodes, TEMPLATE_AUDIO_ENCODE_COUNT,
                 e.szExtraAudioEncode);
    return 1;
}

// Picks one mode with precedence: byBacklight equal to 1 first, then wide dynamic range, then
// glare inhibition, else 0. For example, a wide dynamic range of 30 gives mode 2 with the slider
// at 30. Unlike ApplyBLCMode, whether the slider is enabled depends on the level being nonzero,
// not on the mode.
void CTemplateKindForm::LoadBacklight(const tagTEMPLATEBLC& blc)
{
    int mode = 0, level = 0;
    if (blc.byBacklight == 1)
        mode = 1;
    else if (blc.byWideDynamicRange != 0)
        mode = 2, level = blc.byWideDynamicRange;
    else if (blc.byGlareInhibition != 0)
        mode = 3, level = blc.byGlareInhibition;
    m_c.pCmbBLCMode->SetCurSel(mode);
    SetSliderAndValue(m_c.pSldBLCLevel, m_c.pValBLCLevel, level);
    m_c.pSldBLCLevel->EnableWindow(level != 0 ? 1 : 0);
    m_c.pValBLCLevel->SetTextColor(level != 0 ? kBlack : kGrey);
}

void CTemplateKindForm::LoadFileManage(const tagTEMPLATEFILEMANAGE& fm)
{
    switch (fm.nFileManage) {
    case kFileNormal:
        m_c.pCmbFileManage->SetCurSel(FILE_POS_NORMAL);
        break;
    case kFileAllDayDay:
    case kFileAllDayNight:
        m_c.pCmbFileManage->SetCurSel(FILE_POS_ALLDAY);
        m_c.pCmbAlwaysUse->SetCurSel(fm.nFileManage == kFileAllDayNight ? 1 : 0);
        break;
    case kFileByTime:
        m_c.pCmbFileManage->SetCurSel(FILE_POS_BYTIME);
        break;
    // An unknown code leaves the list at whatever it showed before.
    default:
        break;
    }
    // A "ByTime" record brings its window; anything else the form's initial one, so that
    // re-saving never replaces a window unseen.
    const bool window = fm.nFileManage == kFileByTime && ValidTime(fm.nStartHour, fm.nStartMinute, fm.nStartSecond)
        && ValidTime(fm.nEndHour, fm.nEndMinute, fm.nEndSecond);
    if (window) {
        SetTime(m_c.pTimeDayStart, fm.nStartHour, fm.nStartMinute, fm.nStartSecond);
        SetTime(m_c.pTimeDayEnd, fm.nEndHour, fm.nEndMinute, fm.nEndSecond);
    } else {
        SetTime(m_c.pTimeDayStart, 0, 0, 0);
        SetTime(m_c.pTimeDayEnd, 23, 59, 59);
    }
    // The list's final position then decides which pickers are visible.
    SelectChanged(TPL_ID_FILE_MANAGE, m_c.pCmbFileManage->GetCurSel());
}

void CTemplateKindForm::LoadResolution(CSFComboBox* list, int width, int height, int standard)
{
    // This looks the size up in the resolution table of the standard. A nonzero standard is
    // treated as true.
    const int at = GetResolutionIndex(width, height, standard != 0);
    if (at >= 0) {
        list->SetCurSel(at);
        return;
    }
    // A size the table lacks is appended as text, for example "1000x600", and selected. This
    // relies on the list having just been refilled, so that it lands at kAddedResolution.
    wchar_t added[64] = {0};
    std::swprintf(added, 64, L"%dx%d", width, height);
    list->AddString(added);
    list->SetCurSel(kAddedResolution);
}

// Writes the controls into info. Fields not set here keep whatever info held, which is why
// SaveTemplateFile starts from m_stored. It returns false for a null record, unbuilt controls or a
// day window that ends before it starts.
bool CTemplateKindForm::ReadForm(tagTEMPLATEINFO* info)
{
    if (!info || !m_c.pCmbFileManage)
        return false;
    std::wmemset(info->szName, 0, TEMPLATE_NAME_SIZE);
    // With the host gone the name stays all zeros. The last character is forced to a terminator
    // after the host writes.
    if (std::shared_ptr<ITemplateFormHost> host = m_wpHost.lock())
        host->GetTemplateName(info->szName, TEMPLATE_NAME_SIZE);
    info->szName[TEMPLATE_NAME_SIZE - 1] = L'\0';
    std::wmemset(info->szKind, 0, TEMPLATE_KIND_SIZE);
    const std::wstring kind = Wide(m_traits.szKind);
    // The buffer was zeroed and at most size minus one characters are copied, so the kind is
    // always terminated.
    std::wcsncpy(info->szKind, kind.c_str(), TEMPLATE_KIND_SIZE - 1);

    info->stuColor.nId = 1;
    info->stuColor.nColorMode = m_c.pCmbColorMode->GetCurSel();
    int32_t* picture[4] = {&info->stuColor.nBrightness, &info->stuColor.nContrast, &info->stuColor.nHue,
                           &info->stuColor.nSaturation};
    for (int i = 0; i < 4; ++i)
        *picture[i] = m_c.pSldPicture[i]->GetPos();

    info->stuBLC.nId = 1;
    const int blc = m_c.pCmbBLCMode->GetCurSel();
    // With no selection, the previous backlight fields stay. byBacklight stores the mode position
    // itself, and the level goes only into the field of modes 2 and 3.
    if (blc >= 0) {
        info->stuBLC.byBacklight = uint8_t(blc);
        info->stuBLC.byWideDynamicRange = uint8_t(blc == 2 ? m_c.pSldBLCLevel->GetPos() : 0);
        info->stuBLC.byGlareInhibition = uint8_t(blc == 3 ? m_c.pSldBLCLevel->GetPos() : 0);
    }
    info->stuDayNight.nId = 1;
    const int dayNight = m_c.pCmbDayNight->GetCurSel();
    if (dayNight >= 0)
        info->stuDayNight.byDayNight = uint8_t(dayNight);

    tagTEMPLATEFILEMANAGE& fm = info->stuFileManage;
    fm.nId = 1;
    switch (m_c.pCmbFileManage->GetCurSel()) {
    case FILE_POS_NORMAL:
        fm.nFileManage = kFileNormal;
        break;
    case FILE_POS_ALLDAY:
        fm.nFileManage = m_c.pCmbAlwaysUse->GetCurSel() > 0 ? kFileAllDayNight : kFileAllDayDay;
        break;
    case FILE_POS_BYTIME: {
        fm.nFileManage = kFileByTime;
        tagTEMPLATEFILEMANAGE read = fm;
        ReadTime(m_c.pTimeDayStart, &read.nStartHour, &read.nStartMinute, &read.nStartSecond);
        ReadTime(m_c.pTimeDayEnd, &read.nEndHour, &read.nEndMinute, &read.nEndSecond);
        // Compares seconds since midnight. For example, 08:00:00 is 28800 and 07:00:00 is 25200,
        // so that window is refused; equal times pass. On refusal the record gets the full-day
        // window and the save stops.
        const int start = read.nStartHour * 3600 + read.nStartMinute * 60 + read.nStartSecond;
        const int end = read.nEndHour * 3600 + read.nEndMinute * 60 + read.nEndSecond;
        if (end < start) {
            fm.nStartHour = fm.nStartMinute = fm.nStartSecond = 0;
            fm.nEndHour = 23;
            fm.nEndMinute = fm.nEndSecond = 59;
            ShowMessageBox(GetLangText(L"The time is invalid."), GetLangText(L"Error"), GetUIWnd(), MSGBOX_OK);
            return false;
        }
        fm = read;
        break;
    }
    default:
        break;
    }

    tagTEMPLATEENCODE& e = info->stuEncode;
    e.bExtraStreamEnable = m_c.pRadVideoEnable->GetCheck() ? 1 : 0;
    for (int column = 0; column < 2; ++column) {
        const TemplateStreamControls& s = Stream(column);
        const StreamFields f = Fields(e, column);
        *f.type = s.pCmbStreamType->GetCurSel();
        ReadListText(s.pCmbEncodeMode, *f.codeMode);
        *f.standard = s.pCmbStandard->GetCurSel();
        ReadResolution(s, f.width, f.height);
        *f.frameRate = s.pSldFrameRate->GetPos();
        *f.bitRateControl = s.pCmbBitRateControl->GetCurSel();
        *f.quality = s.pSldQuality->GetPos();
        // Up to the text limit is read from the edit and converted to a number. The result is then
        // held between tplform::kBitRate's minimum and maximum.
        const int typed = LeadingTemplateNumber(Utf8(dlgkit::EditText(s.pEdtBitRate, kBitRateChars).c_str()).c_str());
        *f.bitRate = std::max(tplform::kBitRate.minimum, std::min(tplform::kBitRate.maximum, typed));
        *f.audio = s.pRadAudio->GetCheck() ? 1 : 0;
        ReadListText(s.pCmbAudioEncode, *f.audioEncode);
    }
    return true;
}

// Converts the selected resolution back to a width and height in the record.
void CTemplateKindForm::ReadResolution(const TemplateStreamControls& s, int32_t* width, int32_t* height)
{
    const int at = s.pCmbResolution->GetCurSel();
    // A table entry takes its size from the table of the selected standard. w and h start from the
    // record's current values.
    if (at != kAddedResolution) {
        int w = *width, h = *height;
        GetResolutionSize(at, &w, &h, s.pCmbStandard->GetCurSel() != 0);
        *width = w;
        *height = h;
        return;
    }
    wchar_t text[kListTextChars] = {0};
    s.pCmbResolution->GetLBText(at, text);
    const std::string added = Utf8(text);
    // An added entry is split at the first 'x', or else at '*'. For example, "1000x600" gives 1000
    // and 600. Text with neither separator leaves the record's width and height untouched.
    size_t cut = added.find('x');
    if (cut == std::string::npos)
        cut = added.find('*');
    if (cut == std::string::npos)
        return;
    *width = LeadingTemplateNumber(added.substr(0, cut).c_str());
    *height = LeadingTemplateNumber(added.substr(cut + 1).c_str());
}

bool CTemplateKindForm::IsModified()
{
    // A form that cannot be read, such as one with a bad day window, counts as modified.
    tagTEMPLATEINFO now{};
    if (!ReadForm(&now))
        return true;
    return now != m_stored;
}

int CTemplateKindForm::ResetForm()
{
    // Reloading the defaults also replaces m_stored, so after a reset IsModified compares against
    // the defaults.
    return SetTemplateInfo(&m_default);
}

int CTemplateKindForm::SaveTemplateFile(std::string path)
{
    // Starts from the stored record, so any field the form does not read keeps its loaded value.
    tagTEMPLATEINFO record = m_stored;
    if (!ReadForm(&record))
        return 0;
    if (!WriteTemplateFile(path, m_traits.szKind, record)) {
        ShowAttention(L"Save Template Failed.", GetUIWnd());
        return 0;
    }
    // m_stored is updated only after a successful write, so a failed save still reports the form
    // as modified.
    m_stored = record;
    return 1;
}
