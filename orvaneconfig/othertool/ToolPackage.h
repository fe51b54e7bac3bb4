// Tool records, package descriptions and the installed-tool list of the settings file.
// Everything here reads files users bring: names are checked before they reach a path.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "SFStyle.h"
#include "common/SevenZip.h"

// One installed or offered tool: images 0 normal, 1 hover, 2 pressed, 3 disabled.
struct AppInf {
    ImageButtonStyle images;
    std::wstring Name;
    std::wstring Version;
};

// "R1.2.3.4" → 11234, "T1.2.3.4" → 1234; false for any other shape.
bool ParseVersion(const QString& text, uint64_t& value);

// A name that stays one plain file name under the program folder: 1 to 255 bytes of
// UTF-8, no control character, no slash or backslash of any width, not "." and without
// "..".
bool IsSafeFileName(const std::wstring& name);
// The tool's name and its four image names are all safe file names.
bool IsSafeTool(const AppInf& app);

// A description larger than this is refused unread.
constexpr uint64_t kMaxAppInfoBytes = 1u << 20;

// folder + "/AppInfo.xml" as a description for the program's language; true with the
// record and its version value when it is valid, at most kMaxAppInfoBytes long and all
// its names are safe.
bool ReadAppInfo(const QString& folder, int language, AppInf& app, uint64_t& version);

// The tools of the "APPConfig" element of the settings file at path, unsafe ones left out.
std::vector<AppInf> LoadInstalledTools(const std::string& path);
// Replaces that element by tools, keeping every other element; the file is replaced whole
// or not at all. False when the file does not load or cannot be written.
bool SaveInstalledTools(const std::string& path, const std::vector<AppInf>& tools);
