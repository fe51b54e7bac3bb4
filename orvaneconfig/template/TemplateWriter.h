// Writing a template file: the XML format every template reader expects.
#pragma once

#include <string>

#include "TemplateInfo.h"

// Saves the record as a template file at path (UTF-8): no XML declaration; root element
// kind ("IPC", "NVR", "DVR" or "SD"); groups "VideoColor", "BLCMode", "DayNightMode",
// "FileManageMode", "Encode", each with enable="1" and one "Channel" child holding the
// values in a fixed attribute order, then an empty "PcSyn". "Encode"'s "id" is
// stuDayNight.nId; "FileManage" is written only for codes 0, 2, 3 and 4, the six times only
// for code 2. The template's name is the file name; nothing inside the file holds it.
// The bytes replace the file whole (SFReplaceFile): false when the kind is not one of the
// four or the write fails, and then a file already at path is left as it was.
// The kind forms call it from their SaveTemplateFile and show "Save Template Failed." on
// false.
bool WriteTemplateFile(const std::string& path, const std::string& kind, const tagTEMPLATEINFO& info);

// The text WriteTemplateFile writes, or "" for a kind that is not one of the four.
std::string TemplateFileText(const std::string& kind, const tagTEMPLATEINFO& info);
