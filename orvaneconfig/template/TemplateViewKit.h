// Pieces the template screens share: the skins of their combo boxes and sliders, and the
// texts of template values that more than one screen shows alike.
#pragma once

#include <cstddef>
#include <string>

#include "SFStyle.h"
#include "TemplateInfo.h"

namespace tplview {

ImageComboBoxStyle ComboSkin();
ImageSliderStyle SliderSkin();

// A UTF-8 text (a template's encode texts, file paths) as wide text.
std::wstring Wide(const char* utf8);
std::wstring Wide(const std::string& utf8);
// The translated name of the size in the table of its video standard (nonzero: NTSC);
// "<width>x<height>", untranslated, when that table has no such size.
std::wstring ResolutionText(int width, int height, int videoStandard);
// The day window "hh:mm:ss-hh:mm:ss" of a file-management record, cut at maxChars.
std::wstring PeriodText(const tagTEMPLATEFILEMANAGE& fileManage, size_t maxChars);

} // namespace tplview
