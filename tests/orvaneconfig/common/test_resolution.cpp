// Resolution size tables, the name conversion and the resolution name file.
#include <fstream>

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestApp.h"
#include "backend/SFQtProcess.h"
#include "common/Resolution.h"

namespace {

TEST(ResolutionTables, IndexOfSize)
{
    const struct {
        int w, h;
        bool ntsc;
        int index;
    } cases[] = {
        {704, 576, false, 12}, {704, 576, true, -1},  {704, 480, true, 12},   {704, 480, false, -1},
        {1920, 1080, false, 25}, {1920, 1080, true, 25}, {160, 90, false, 0},  {2560, 1440, true, 46},
        {2432, 2050, false, 32}, {2432, 2048, false, -1}, {352, 288, false, 6}, {352, 240, true, 6},
        {176, 120, true, 2},     {960, 480, true, 14},    {0, 0, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetResolutionIndex(c.w, c.h, c.ntsc), c.index) << c.w << "x" << c.h << " ntsc " << c.ntsc;
}

TEST(ResolutionTables, EveryIndexRoundTripsAndOnlySixEntriesDiffer)
{
    int differing = 0;
    for (int i = 0; i < RESOLUTION_COUNT; ++i) {
        int pw = 0, ph = 0, nw = 0, nh = 0;
        GetResolutionSize(i, &pw, &ph, false);
        GetResolutionSize(i, &nw, &nh, true);
        EXPECT_EQ(GetResolutionIndex(pw, ph, false), i);
        EXPECT_EQ(GetResolutionIndex(nw, nh, true), i);
        // Widths never differ between the two tables; only heights may.
        EXPECT_EQ(pw, nw);
        if (ph != nh) {
            ++differing;
            // In each of the six differing entries the PAL height is a multiple of 576, or else
            // 288 or 144.
            EXPECT_EQ(ph % 576 == 0 || ph == 288 || ph == 144, true) << i;
        }
    }
    EXPECT_EQ(differing, 6);
}

TEST(ResolutionTables, SizeOutsideTheTableLeavesOutputs)
{
    // Indexes outside the table leave both outputs untouched; 46 still writes a size, while 47
    // does not.
    for (int index : {-1, 47, 1000}) {
        int w = 7, h = 9;
        GetResolutionSize(index, &w, &h, false);
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
    int w = 0, h = 0;
    GetResolutionSize(46, &w, &h, false);
    EXPECT_EQ(w, 2560);
    EXPECT_EQ(h, 1440);
}

TEST(ResolutionNames, OnlyExactOneThreeMIsConverted)
{
    // Only the exact text "1_3M" becomes "1.3M"; lower case, a trailing space or any other name
    // comes back unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"1_3M", "1.3M"}, {"1.3M", "1.3M"}, {"1_3m", "1_3m"}, {"720P", "720P"}, {"1_3M ", "1_3M "}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ConvertResolutionName(c.in), c.out);
}

TEST(ResolutionNameFile, LoadsDirectChildrenAndLaterEntriesWin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/Resulotion.xml";
    // Five items are written but only two names should survive. The second "720P" replaces the
    // first. "Half" lacks Nvalue and is not kept, and "Deep" sits inside Group rather than
    // directly under the root.
    std::ofstream(path) << "<Resolution>"
                           "<Item name=\"D1\" Pvalue=\"704*576\" Nvalue=\"704*480\"/>"
                           "<Item name=\"720P\" Pvalue=\"x\" Nvalue=\"y\"/>"
                           "<Item name=\"720P\" Pvalue=\"1280*720\" Nvalue=\"1280*720\"/>"
                           "<Item name=\"Half\" Pvalue=\"1\"/>"
                           "<Group><Item name=\"Deep\" Pvalue=\"1\" Nvalue=\"2\"/></Group>"
                           "</Resolution>";
    LoadResolutionTableFrom(path);
    const ResolutionNameMap& t = GetResolutionNameTable();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.at("D1")->strPal, "704*576");
    EXPECT_EQ(t.at("D1")->strNtsc, "704*480");
    EXPECT_EQ(t.at("720P")->strPal, "1280*720");

    // A missing file empties the table.
    LoadResolutionTableFrom(dir.path().toStdString() + "/none.xml");
    // The table is emptied even though it held entries from the previous load.
    EXPECT_TRUE(GetResolutionNameTable().empty());
}

// The shipped file beside the program names every size of both tables.
TEST(ResolutionNameFile, ShippedFileMatchesTheTables)
{
    // The application object makes applicationDirPath point at the program's directory, where
    // LoadResolutionTable looks for the shipped file.
    TestApp testApp;
    LoadResolutionTable();
    const ResolutionNameMap& t = GetResolutionNameTable();
    // One name for each table index is expected. Each PAL and NTSC value must parse as "w*h" and
    // land on the same index in its own table.
    EXPECT_EQ(t.size(), static_cast<size_t>(RESOLUTION_COUNT));
    for (const auto& entry : t) {
        int pw = 0, ph = 0, nw = 0, nh = 0;
        ASSERT_EQ(std::sscanf(entry.second->strPal.c_str(), "%d*%d", &pw, &ph), 2) << entry.first;
        ASSERT_EQ(std::sscanf(entry.second->strNtsc.c_str(), "%d*%d", &nw, &nh), 2) << entry.first;
        const int index = GetResolutionIndex(pw, ph, false);
        EXPECT_GE(index, 0) << entry.first;
        EXPECT_EQ(GetResolutionIndex(nw, nh, true), index) << entry.first;
    }
    ASSERT_TRUE(t.count("D1"));
    EXPECT_EQ(t.at("D1")->strPal, "704*576");
    EXPECT_EQ(t.at("D1")->strNtsc, "704*480");
}

} // namespace
