// Whole-string forms of CSFStreamConvert for the settings and the program's XML files.
#pragma once

#include <string>

// UTF-8 (null allowed) to wide text.
std::wstring SFConfigUtf8ToWide(const char* text);
// Wide text to narrow text in the code page (0 or 936: the program's code page, 65001: UTF-8).
std::string SFConfigWideToNarrow(const std::wstring& text, int codePage);
