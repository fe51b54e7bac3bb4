/*
 * Holds the PAL and NTSC size tables, where an entry's position is its resolution index, plus the
 * name table read from the resolution XML file. GetResolutionIndex and GetResolutionSize translate
 * between index and size in the chosen table. The name table is one static map:
 * LoadResolutionTableFrom clears and refills it, and GetResolutionNameTable hands out a reference
 * to it.
 */
#include "Resolution.h"

#include <tinyxml2.h>

#include "AppDirPath.h"
#include "backend/SFQtProcess.h"

namespace {

// Entry i is the size of resolution index i, so the order of entries is the index.
const ResolutionSize kPal[RESOLUTION_COUNT] = {
    {160, 90},    {160, 128},   {176, 144},   {240, 192},   {320, 180},   {320, 240},   {352, 288},
    {352, 576},   {704, 288},   {480, 480},   {640, 360},   {640, 480},   {704, 576},   {800, 592},
    {960, 576},   {960, 720},   {1024, 768},  {1280, 720},  {1280, 800},  {1216, 1024}, {1280, 960},
    {1280, 1024}, {1408, 1024}, {1600, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {1872, 1408},
    {1920, 1440}, {2048, 1536}, {2336, 1752}, {2560, 1600}, {2432, 2050}, {2560, 1920}, {2448, 2048},
    {3744, 1408}, {2592, 2048}, {2752, 2208}, {3072, 2048}, {3296, 2472}, {3840, 2160}, {4096, 2160},
    {3648, 2736}, {4000, 3000}, {2304, 1296}, {2688, 1520}, {2560, 1440},
};

// The NTSC table differs from PAL only in the 480-line entries.
struct NtscTable {
    ResolutionSize sizes[RESOLUTION_COUNT];
    // The constructor copies PAL, then overwrites the six indices that differ.
    NtscTable()
    {
        for (int i = 0; i < RESOLUTION_COUNT; ++i)
            sizes[i] = kPal[i];
        sizes[2] = {176, 120};
        sizes[6] = {352, 240};
        sizes[7] = {352, 480};
        sizes[8] = {704, 240};
        sizes[12] = {704, 480};
        sizes[14] = {960, 480};
    }
};

const ResolutionSize* Table(bool ntsc)
{
    // This is built once on first use; static local initialisation runs only once.
    static const NtscTable ntscTable;
    return ntsc ? ntscTable.sizes : kPal;
}

ResolutionNameMap& NameTable()
{
    static ResolutionNameMap table;
    return table;
}

} // namespace

int GetResolutionIndex(int width, int height, bool ntsc)
{
    const ResolutionSize* t = Table(ntsc);
    // A linear search that returns the first equal entry.
    for (int i = 0; i < RESOLUTION_COUNT; ++i) {
        if (t[i].width == width && t[i].height == height)
            return i;
    }
    return -1;
}

void GetResolutionSize(int index, int* width, int* height, bool ntsc)
{
    // An out-of-range index leaves both outputs untouched.
    if (index < 0 || index >= RESOLUTION_COUNT)
        return;
    const ResolutionSize& s = Table(ntsc)[index];
    if (width)
        *width = s.width;
    if (height)
        *height = s.height;
}

std::string ConvertResolutionName(const std::string& name)
{
    return name == "1_3M" ? std::string("1.3M") : name;
}

void LoadResolutionTableFrom(const std::string& path)
{
    ResolutionNameMap& table = NameTable();
    // The table is cleared first, so a file that fails to load leaves it empty rather than stale.
    table.clear();
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return;
    // Each child element of the root becomes one entry. An element lacking any of the three
    // attributes is skipped, and a repeated name replaces the earlier entry.
    for (const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* name = e->Attribute("name");
        const char* pal = e->Attribute("Pvalue");
        const char* ntsc = e->Attribute("Nvalue");
        if (!name || !pal || !ntsc)
            continue;
        auto entry = std::make_shared<_tagPNRESLUTION>();
        entry->strPal = pal;
        entry->strNtsc = ntsc;
        table[name] = entry;
    }
}

void LoadResolutionTable()
{
    LoadResolutionTableFrom(AppDirLocal8Bit(SFGetAppPath()) + "/Config/Resulotion.xml");
}

const ResolutionNameMap& GetResolutionNameTable()
{
    return NameTable();
}
