/*
 * Converts whole strings between UTF-8, wide text and a chosen code page through CSFStreamConvert,
 * returning an empty string for empty input or whenever the converter yields null.
 */
#include "SFConfigText.h"

#include "SFStreamConvert.h"

std::wstring SFConfigUtf8ToWide(const char* text)
{
    if (!text || !*text)
        return std::wstring();
    SF_SOFT_BASE::CSFStreamConvert conv(text, SF_SOFT_BASE::SF_CP_UTF8);
    const wchar_t* wide = conv.GetWideChar();
    return wide ? std::wstring(wide) : std::wstring();
}

std::string SFConfigWideToNarrow(const std::wstring& text, int codePage)
{
    if (text.empty())
        return std::string();
    SF_SOFT_BASE::CSFStreamConvert conv(text.c_str(), codePage);
    const char* narrow = conv.GetMultiByte();
    return narrow ? std::string(narrow) : std::string();
}
