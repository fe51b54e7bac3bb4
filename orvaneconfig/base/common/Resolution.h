// Fixed picture-size tables of the two video standards, resolution names and the
// resolution name file "/Config/Resulotion.xml" (the spelling is the file's own).
#pragma once

#include <map>
#include <memory>
#include <string>

struct ResolutionSize {
    int width;
    int height;
};

constexpr int RESOLUTION_COUNT = 47;

// Index 0..46 of the first entry of the NTSC (or PAL) table equal to the size; -1 if none.
int GetResolutionIndex(int width, int height, bool ntsc);
// Writes entry index of the chosen table; any other index leaves both outputs alone.
void GetResolutionSize(int index, int* width, int* height, bool ntsc);
// The name unchanged, except that exactly "1_3M" becomes "1.3M".
std::string ConvertResolutionName(const std::string& name);

struct _tagPNRESLUTION {
    std::string strPal;
    std::string strNtsc;
};

using ResolutionNameMap = std::map<std::string, std::shared_ptr<_tagPNRESLUTION>>;

// Clears the name table and fills it from "<appdir>/Config/Resulotion.xml".
void LoadResolutionTable();
// The same from a given file; a missing or malformed file leaves the table empty.
void LoadResolutionTableFrom(const std::string& path);
const ResolutionNameMap& GetResolutionNameTable();
