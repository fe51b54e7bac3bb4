// The split-screen model: presets, layout texts, re-gridding, the editing pick.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SFMedia.h"
#include "video/SFQTVideoWindowLayout.h"

namespace {

using L = CQTVideoWindowLayout;

// R takes inclusive corners, the way QRect(QPoint, QPoint) does, so R(0, 0, 399, 299) is the whole
// 400 x 300 space and R(261, 0, 270, 299) is 10 px wide.
QRect R(int l, int t, int r, int b)
{
    return QRect(QPoint(l, t), QPoint(r, b));
}

// The 1 x 1 grid given to the constructor is replaced by the grid the preset text carries.
// RebuildWindows is called after FromString because the windows come from the segments' visible
// flags, as other tests here also do.
L FromPreset(int preset)
{
    L layout(1, 1, QSize(400, 300));
    EXPECT_TRUE(layout.FromString(QString::fromUtf8(CSFVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT(preset)))));
    layout.RebuildWindows();
    return layout;
}

// Only the selection's keys are kept, so comparisons ignore what the selection stores per segment
// and in what order.
std::set<int> SelectionIds(const L& layout)
{
    std::set<int> ids;
    for (const auto& s : layout.Selection())
        ids.insert(s.first);
    return ids;
}

// Every preset rebuilds to its grid and window count; windows cover the space
// without overlapping.
TEST(VideoLayout, PresetsRebuildToTheirWindows)
{
    // Rows, columns and window count for presets 0 to 9. A count below rows x columns means some
    // windows span several cells. For example, preset 2 is 3 x 3 with 6 windows, and its window 0
    // covers 2 x 2 cells.
    const struct {
        int rows, columns, count;
    } expected[10] = {{1, 1, 1}, {2, 2, 4}, {3, 3, 6},  {4, 4, 8},  {3, 3, 9},
                      {4, 4, 13}, {4, 4, 16}, {6, 6, 20}, {5, 5, 25}, {6, 6, 36}};
    for (int p = 0; p < 10; ++p) {
        L layout = FromPreset(p);
        EXPECT_EQ(layout.GetRows(), expected[p].rows) << p;
        EXPECT_EQ(layout.GetColumns(), expected[p].columns) << p;
        EXPECT_EQ(layout.GetCount(), expected[p].count) << p;
        ASSERT_EQ(static_cast<int>(layout.Windows().size()), expected[p].count) << p;
        // The area is summed in long long. Pairs are checked for overlap, and the total must equal
        // 400 x 300 = 120000, so together the windows tile the space exactly.
        long long area = 0;
        for (const auto& a : layout.Windows()) {
            area += static_cast<long long>(a.second.width()) * a.second.height();
            for (const auto& b : layout.Windows()) {
                // Comparing only a.first < b.first checks each pair once and never compares a
                // window with itself.
                if (a.first < b.first) {
                    EXPECT_FALSE(a.second.intersects(b.second)) << "preset " << p << " " << a.first << "/" << b.first;
                }
            }
        }
        EXPECT_EQ(area, 400LL * 300) << p;
    }
    // Preset 10 is past the last preset, and its text is null.
    EXPECT_EQ(CSFVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT(10)), nullptr);
}

TEST(VideoLayout, PresetTwoAndSevenNumberWindowsByFirstCell)
{
    // 3 x 3 in 400 x 300: cells 133 (last 134) by 100.
    L two = FromPreset(2);
    // A column is 133 px, so two columns end at 265. The last column runs from 266 to 399, which
    // is 134 px. Window 0 covers two columns and two rows of 100 px, and the others are single
    // cells.
    const std::vector<QRect> windows2 = {R(0, 0, 265, 199),   R(266, 0, 399, 99),  R(266, 100, 399, 199),
                                         R(0, 200, 132, 299), R(133, 200, 265, 299), R(266, 200, 399, 299)};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(two.Windows().at(i), windows2[static_cast<size_t>(i)]) << i;

    // 6 x 6: cells 66 (last 70) by 50.
    L seven = FromPreset(7);
    // Six columns of 66 px leave 400 - 330 = 70 px for the last. Windows 0 and 1 each cover three
    // columns by three rows: 0 to 197 is 3 x 66, and 198 to 399 is the rest.
    EXPECT_EQ(seven.Windows().at(0), R(0, 0, 197, 149));
    EXPECT_EQ(seven.Windows().at(1), R(198, 0, 399, 149));
    for (int i = 2; i < 20; ++i) {
        // Windows 2 to 19 are single cells in rows 3 to 5, in reading order. For example, i = 9
        // gives cell 7, which is row 4, column 1, with top-left (66, 200).
        const int cell = i - 2;
        const int r = 3 + cell / 6;
        const int c = cell % 6;
        EXPECT_EQ(seven.Windows().at(i).topLeft(), QPoint(c * 66, r * 50)) << i;
    }
}

TEST(VideoLayout, TextIsWrittenInIdOrderAndReadsBackByteForByte)
{
    L layout = FromPreset(1);
    QString text;
    // The text has five slash-separated parts: rows, columns, count, width:height, then segments
    // and windows. Segment items have six numbers and window items four, and items are joined by
    // '-'.
    EXPECT_EQ(layout.ToString(text), 1);
    // Segments in ascending id with the rectangles the text gave; windows rebuilt.
    const QString expected = "2/2/4/400:300/"
                             "0:1:0:145:200:155-1:1:200:145:400:155-65536:1:195:0:205:150-65792:1:195:150:205:300/"
                             "0:0:199:149-200:0:399:149-0:150:199:299-200:150:399:299";
    // Segment rectangles are written back as the preset text gave them (for example 145 to 155),
    // not recomputed, while the window rectangles are rebuilt from the grid.
    EXPECT_EQ(text, expected);
    // The different grid and size given to the constructor are all replaced by the text, so
    // writing it again gives the same bytes.
    L again(3, 3, QSize(10, 10));
    ASSERT_TRUE(again.FromString(text));
    QString second;
    again.ToString(second);
    EXPECT_EQ(second, text);

    // A 1 x 1 grid has no segments, so the segment part is empty between two slashes.
    L single(1, 1, QSize(400, 300));
    // ToString replaces the earlier contents of text rather than appending to them.
    single.ToString(text);
    EXPECT_EQ(text, "1/1/1/400:300//0:0:399:299");
}

TEST(VideoLayout, UnevenSpaceWidensTheLastColumn)
{
    // With 3 columns of 133, 133 and 134 px, the boundary between columns 1 and 2 is x = 266. The
    // vertical segment is 10 px wide around it: 266 - 5 to 266 + 4, which is 261 to 270.
    L layout(1, 3, QSize(400, 300));
    ASSERT_EQ(layout.GetCount(), 3);
    EXPECT_EQ(layout.Windows().at(0), R(0, 0, 132, 299));
    EXPECT_EQ(layout.Windows().at(2), R(266, 0, 399, 299));
    EXPECT_EQ(layout.Splitters().at(L::VerticalId(0, 1)).rect, R(261, 0, 270, 299));
    L tall(3, 3, QSize(400, 300));
    // The same 10 px band is used for a horizontal boundary: y = 100 gives 95 to 104, across
    // column 2 (266 to 399).
    EXPECT_EQ(tall.Splitters().at(L::HorizontalId(0, 2)).rect, R(266, 95, 399, 104));
}

TEST(VideoLayout, SetColumnsKeepsFlagsAddsShownAndDropsForeign)
{
    L layout(2, 2, QSize(400, 300));
    // V(0,0) and H(0,1) hidden.
    ASSERT_TRUE(layout.FromString("2/2/4/400:300/0:1:0:145:199:154-1:0:200:145:399:154-65536:0:195:0:204:149-"
                                  "65792:1:195:150:204:299/"));
    // SetColumns answers 1 only when the grid changes. The same count answers 0, and so do 0 and
    // 256, which lie outside 1 to 255.
    ASSERT_EQ(layout.SetColumns(3), 1);
    EXPECT_EQ(layout.SetColumns(3), 0);
    EXPECT_EQ(layout.SetColumns(0), 0);
    EXPECT_EQ(layout.SetColumns(256), 0);
    const auto& s = layout.Splitters();
    // Three columns by two rows give two vertical boundaries in each of two rows, plus one
    // horizontal boundary under each of three columns: 4 + 3 = 7.
    EXPECT_EQ(s.size(), 2u * 2 + 1u * 3);
    // Segments that exist in both grids keep their flags. The new ones (V(0,1), V(1,1), H(0,2))
    // come in shown.
    EXPECT_EQ(s.at(L::VerticalId(0, 0)).visible, 0);
    EXPECT_EQ(s.at(L::VerticalId(1, 0)).visible, 1);
    EXPECT_EQ(s.at(L::HorizontalId(0, 0)).visible, 1);
    EXPECT_EQ(s.at(L::HorizontalId(0, 1)).visible, 0);
    EXPECT_EQ(s.at(L::VerticalId(0, 1)).visible, 1);
    EXPECT_EQ(s.at(L::VerticalId(1, 1)).visible, 1);
    EXPECT_EQ(s.at(L::HorizontalId(0, 2)).visible, 1);
    // The rectangle is recomputed for the new grid: the first boundary moves from 200 to 133,
    // giving 128 to 137 in row 0 (y 0 to 149).
    EXPECT_EQ(s.at(L::VerticalId(0, 0)).rect, R(128, 0, 137, 149));
    // Going back to two columns drops every segment of the third column and puts V(0,0) back
    // around x = 200 (195 to 204).
    ASSERT_EQ(layout.SetColumns(2), 1);
    EXPECT_EQ(layout.Splitters().size(), 4u);
    EXPECT_EQ(layout.Splitters().count(L::VerticalId(0, 1)), 0u);
    EXPECT_EQ(layout.Splitters().count(L::HorizontalId(0, 2)), 0u);
    EXPECT_EQ(layout.Splitters().at(L::VerticalId(0, 0)).rect, R(195, 0, 204, 149));
}

TEST(VideoLayout, SetSizeRelaysKeepsFlagsAndAbsentIds)
{
    L layout = FromPreset(2);
    // The unchanged size answers 0. Only a real change relays the layout and answers 1.
    EXPECT_EQ(layout.SetSize(400, 300), 0);
    ASSERT_EQ(layout.SetSize(600, 450), 1);
    EXPECT_EQ(layout.GetCount(), 6);
    // At 600 x 450 a 3 x 3 cell is 200 x 150, so the 2 x 2 window 0 ends at 399, 299. The hidden
    // V(0,0) that makes it stays hidden.
    EXPECT_EQ(layout.Windows().at(0), R(0, 0, 399, 299));
    EXPECT_EQ(layout.Splitters().at(L::VerticalId(0, 0)).visible, 0);
    // The boundary at x = 400 in row 2 (y 300 to 449) gives a segment from 395 to 404.
    EXPECT_EQ(layout.Splitters().at(L::VerticalId(2, 1)).rect, R(395, 300, 404, 449));
}

// On preset 1 picking V(0,0) takes it alone; committing merges the two upper cells.
// Picking H(0,0) then takes H(0,1) and V(1,0) too; committing leaves one window.
TEST(VideoLayout, EditingPickExtendsToKeepWindowsRectangular)
{
    L layout = FromPreset(1);
    // (200, 50) lies in V(0,0)'s band, 195 to 204 in row 0. Toggling hides it, and the two upper
    // cells become one 400 x 150 window.
    ASSERT_EQ(layout.SelectSplitterAt(QPoint(200, 50)), 1);
    EXPECT_EQ(SelectionIds(layout), std::set<int>({L::VerticalId(0, 0)}));
    ASSERT_EQ(layout.ToggleSelection(), 1);
    EXPECT_EQ(layout.GetCount(), 3);
    EXPECT_EQ(layout.Windows().at(0), R(0, 0, 399, 149));

    // (100, 150) is on H(0,0). Hiding it alone would leave the merged upper window above a split
    // lower row, so the pick also takes H(0,1) and V(1,0).
    ASSERT_EQ(layout.SelectSplitterAt(QPoint(100, 150)), 1);
    EXPECT_EQ(SelectionIds(layout),
              std::set<int>({L::HorizontalId(0, 0), L::HorizontalId(0, 1), L::VerticalId(1, 0)}));
    ASSERT_EQ(layout.ToggleSelection(), 1);
    EXPECT_EQ(layout.GetCount(), 1);
    EXPECT_EQ(layout.Windows().at(0), R(0, 0, 399, 299));

    // Showing V(0,0) again in the single window runs it on down to the border.
    ASSERT_EQ(layout.SelectSplitterAt(QPoint(200, 50)), 1);
    EXPECT_EQ(SelectionIds(layout), std::set<int>({L::VerticalId(0, 0), L::VerticalId(1, 0)}));
    layout.ToggleSelection();
    // Two windows means the single window is split left and right over the full height.
    EXPECT_EQ(layout.GetCount(), 2);
}

TEST(VideoLayout, JunctionPointPicksTheHorizontalAndMissesPickNothing)
{
    L layout = FromPreset(1);
    // (200, 150) lies in both the horizontal and the vertical band, and the horizontal segment is
    // the one taken.
    ASSERT_EQ(layout.SelectSplitterAt(QPoint(200, 150)), 1);
    EXPECT_EQ(layout.Selection().begin()->first, L::HorizontalId(0, 0));
    // A miss answers 0 and also empties the earlier selection. Toggling an empty selection answers
    // 0 and leaves the four windows.
    EXPECT_EQ(layout.SelectSplitterAt(QPoint(50, 50)), 0);
    EXPECT_TRUE(layout.Selection().empty());
    EXPECT_EQ(layout.ToggleSelection(), 0);
    EXPECT_EQ(layout.GetCount(), 4);
}

TEST(VideoLayout, NonRectangularMergeTakesTheBoundingBox)
{
    L layout(1, 1, QSize(400, 300));
    // H(0,1) and V(1,0) are hidden here, so three cells join in an L shape. Its window is the
    // bounding box of the whole space and overlaps window 0. GetCount still reports 3 while
    // Windows() holds 2.
    ASSERT_TRUE(layout.FromString("2/2/0/400:300/0:1:0:145:199:154-1:0:200:145:399:154-65536:1:195:0:204:149-"
                                  "65792:0:195:150:204:299/"));
    layout.RebuildWindows();
    EXPECT_EQ(layout.GetCount(), 3);
    ASSERT_EQ(layout.Windows().size(), 2u);
    EXPECT_EQ(layout.Windows().at(0), R(0, 0, 199, 149));
    EXPECT_EQ(layout.Windows().at(1), R(0, 0, 399, 299));
}

// Segments missing from a text read hidden, are then held with empty rectangles,
// and are left out of a written text, so it reads back the same.
TEST(VideoLayout, MissingSegmentsReadHiddenAndRoundTrip)
{
    L layout(1, 1, QSize(400, 300));
    // Only H(0,0) and V(1,0) are given. V(0,0) and H(0,1) are absent, so they read as hidden and
    // are held with empty rectangles.
    ASSERT_TRUE(layout.FromString("2/2/4/400:300/0:1:0:145:199:154-65792:1:195:150:204:299/"));
    layout.RebuildWindows();
    EXPECT_EQ(layout.GetCount(), 2);
    ASSERT_EQ(layout.Splitters().count(L::VerticalId(0, 0)), 1u);
    EXPECT_EQ(layout.Splitters().at(L::VerticalId(0, 0)).visible, 0);
    EXPECT_EQ(layout.Splitters().at(L::VerticalId(0, 0)).rect, QRect());
    QString text;
    layout.ToString(text);
    // The absent vertical segment is not written, and no item is written with an empty rectangle,
    // which would show as ":-".
    EXPECT_FALSE(text.contains("65536:")) << text.toStdString();
    EXPECT_FALSE(text.contains(":-")) << text.toStdString();
    L again(1, 1, QSize(400, 300));
    ASSERT_TRUE(again.FromString(text));
    again.RebuildWindows();
    EXPECT_EQ(again.GetCount(), 2);
    // Rebuilding from the written text gives the same windows as the layout it came from.
    EXPECT_EQ(again.Windows(), layout.Windows());
}

TEST(VideoLayout, MalformedTextsAreRefusedWithoutChange)
{
    // Each text is refused for its shape: an empty text, the wrong number of slash parts, rows or
    // columns outside 1 to 255, a non-numeric header, a size without exactly two positive numeric
    // fields, width 2147483647, a segment with five or seven numbers, a window with three or five,
    // or an empty segment after a trailing '-'.
    const char* bad[] = {
        "",
        "2/2/4/400:300/",
        "2/2/4/400:300///",
        "0/2/4/400:300//",
        "2/0/4/400:300//",
        "256/1/1/400:300//",
        "1/256/1/400:300//",
        "x/1/1/400:300//",
        "1/1/1/400//",
        "1/1/1/400:300:1//",
        "1/1/1/0:300//",
        "1/1/1/400:-3//",
        "1/1/1/a:300//",
        "1/1/1/2147483647:300//",
        "2/2/4/400:300/0:1:0:145:199/",
        "2/2/4/400:300/0:1:0:145:199:154:7/",
        "1/1/1/400:300//0:0:399",
        "1/1/1/400:300//0:0:399:299:1",
        "2/2/4/400:300/0:1:0:145:199:154-/",
    };
    // The text written before any refusal is compared after each one, so a refused text must leave
    // every part of the layout as it was.
    L layout = FromPreset(2);
    QString before;
    layout.ToString(before);
    for (const char* text : bad) {
        EXPECT_FALSE(layout.FromString(QString::fromUtf8(text))) << text;
        QString after;
        layout.ToString(after);
        EXPECT_EQ(after, before) << text;
    }
    // A number inside an item that is no integer counts as 0.
    ASSERT_TRUE(layout.FromString("2/2/4/400:300/0:x:0:145:199:154/"));
    // Splitters().at(0) is the segment with id 0, whose flag came from the "x".
    EXPECT_EQ(layout.Splitters().at(0).visible, 0);
}

} // namespace
