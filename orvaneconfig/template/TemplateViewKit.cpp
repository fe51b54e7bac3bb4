/*
 * Builds the fixed skin tables for the template screens' combo boxes and sliders, turns UTF-8 text
 * into wide text through Qt, and formats a resolution or a day window for display. Each function
 * stands alone and keeps no state.
 */
#include "TemplateViewKit.h"

#include <cwchar>

#include <QString>

#include "common/LangText.h"
#include "common/Resolution.h"

namespace tplview {

ImageComboBoxStyle ComboSkin()
{
    ImageComboBoxStyle s;
    s[0] = L"ComboBox.png";
    s[1] = L"0,2,150,22";
    s[2] = L"0,30,150,22";
    s[3] = L"0,86,150,23";
    // Slots that are not assigned here keep whatever a default-constructed style holds.
    s[8] = s[9] = s[10] = L"tile";
    return s;
}

ImageSliderStyle SliderSkin()
{
    ImageSliderStyle s;
    s[0] = L"slider.png";
    s[1] = L"0,2,122,24";
    s[2] = L"122,2,122,24";
    s[3] = L"244,0,24,24";
    s[4] = L"268,0,24,24";
    s[5] = L"292,0,24,24";
    s[6] = L"316,0,24,24";
    for (int i = 7; i < 13; ++i)
        s[i] = L"tile";
    return s;
}

std::wstring Wide(const char* utf8)
{
    // A null pointer gives an empty text rather than reaching Qt.
    return utf8 ? QString::fromUtf8(utf8).toStdWString() : std::wstring();
}

std::wstring Wide(const std::string& utf8)
{
    return QString::fromStdString(utf8).toStdWString();
}

std::wstring ResolutionText(int width, int height, int videoStandard)
{
    const int index = GetResolutionIndex(width, height, videoStandard != 0);
    // Only an index inside the name table is used. Any other result gives the numeric form, so
    // 1280 and 720 become "1280x720".
    if (index >= 0 && index < TEMPLATE_RESOLUTION_COUNT)
        return GetLangText(g_szTemplateResolutionNames[index]);
    return std::to_wstring(width) + L"x" + std::to_wstring(height);
}

std::wstring PeriodText(const tagTEMPLATEFILEMANAGE& f, size_t maxChars)
{
    // Room for six numbers of any value; the cut comes after.
    wchar_t text[128] = {0};
    // %02d pads to two digits: 7, 5, 0, 23, 59, 59 gives "07:05:00-23:59:59", 17 characters, and a
    // maxChars of 8 then leaves "07:05:00".
    std::swprintf(text, 128, L"%02d:%02d:%02d-%02d:%02d:%02d", f.nStartHour, f.nStartMinute, f.nStartSecond,
                  f.nEndHour, f.nEndMinute, f.nEndSecond);
    std::wstring period(text);
    if (period.size() > maxChars)
        period.resize(maxChars);
    return period;
}

} // namespace tplview
