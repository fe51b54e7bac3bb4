/*
 * Checks the layout presets of CSFVideoWindow, then the defaults that the abstract window and
 * control classes answer when no back end is attached, then the factory functions that build Qt
 * windows. Layout strings are cut apart with Split and Numbers. They are then compared against
 * grid rules rebuilt from each preset's row and column counts. The default tests construct objects
 * with null or stub sinks and only call their methods. The factory fixture calls SFTestApp first,
 * and its tests make and inspect real QWidgets.
 */
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SFTestKit.h"

namespace {

// std::getline drops the empty item after a trailing separator, so it is added back: "a-b-" gives
// "a", "b", "". An empty text gives no items. Adjacent separators give an empty item, as in the
// empty splitter field of "1/1/1/400:300//0:0:400:300".
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep))
        out.push_back(item);
    if (!text.empty() && text.back() == sep)
        out.push_back("");
    return out;
}

// Parses each ':'-separated field as an int; std::stoi throws on an empty or non-numeric field,
// which fails the calling test.
std::vector<int> Numbers(const std::string& text)
{
    std::vector<int> out;
    for (const std::string& s : Split(text, ':'))
        out.push_back(std::stoi(s));
    return out;
}

// The two presets are compared as whole strings; the field layout they share is checked piece by
// piece in PresetsFollowTheGridRules.
TEST(SFLayoutPresets, PresetsZeroAndOneAsPublished)
{
    EXPECT_STREQ(CSFVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT(0)), "1/1/1/400:300//0:0:400:300");
    EXPECT_STREQ(CSFVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT(1)),
                 "2/2/4/400:300/1:1:200:145:400:155-0:1:0:145:200:155-65792:1:195:150:205:300-65536:1:195:0:205:"
                 "150/200:150:400:300-0:150:200:300-200:0:400:150-0:0:200:150");
}

// Numbers just outside 0 to 9, and a large one, all yield nullptr rather than a layout string.
TEST(SFLayoutPresets, OutsideZeroToNineIsNull)
{
    for (int preset : {-1, 10, 11, 1000})
        EXPECT_EQ(CSFVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT(preset)), nullptr) << preset;
}

// Rectangle as left, top, right, bottom; operator< orders by those four in turn so Rect4 can key a
// std::set, and equal rectangles collide on insert.
struct Rect4 {
    int l, t, r, b;
    bool operator<(const Rect4& o) const { return std::tie(l, t, r, b) < std::tie(o.l, o.t, o.r, o.b); }
};

// Every preset against the rules: grid cells in whole pixels, one splitter per cell
// along each inner line, hidden inside merged windows, and windows that tile the grid.
TEST(SFLayoutPresets, PresetsFollowTheGridRules)
{
    // Per preset: grid rows and columns, the number of windows, and every window that spans more
    // than one cell. The count is the cells minus those absorbed by merged blocks, plus the
    // blocks. Preset 2 has 9 cells and one 2x2 block, so 9 - 4 + 1 = 6; preset 7 has 36 cells and
    // two 3x3 blocks, so 36 - 18 + 2 = 20.
    struct Expect {
        int rows, cols, count;
        std::set<Rect4> merged;
    } expect[10] = {
        {1, 1, 1, {}},
        {2, 2, 4, {}},
        {3, 3, 6, {{0, 0, 266, 200}}},
        {4, 4, 8, {{0, 0, 300, 225}}},
        {3, 3, 9, {}},
        {4, 4, 13, {{100, 75, 300, 225}}},
        {4, 4, 16, {}},
        {6, 6, 20, {{0, 0, 198, 150}, {198, 0, 396, 150}}},
        {5, 5, 25, {}},
        {6, 6, 36, {}},
    };
    for (int preset = 0; preset < 10; ++preset) {
        SCOPED_TRACE("preset " + std::to_string(preset));
        const Expect& e = expect[preset];
        const std::vector<std::string> fields = Split(CSFVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT(preset)), '/');
        // Fields are rows, columns, window count, overall size, splitters and windows, in that
        // order, separated by '/'.
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(std::stoi(fields[0]), e.rows);
        EXPECT_EQ(std::stoi(fields[1]), e.cols);
        EXPECT_EQ(std::stoi(fields[2]), e.count);
        EXPECT_EQ(fields[3], "400:300");
        // Cell size is truncated integer division, so the grid can fall short of 400x300. With 3
        // columns w is 133 and the grid is 399 wide, which is why preset 2's merged block ends at
        // 266.
        const int w = 400 / e.cols;
        const int h = 300 / e.rows;

        // Windows: single cells plus the merged blocks, covering the grid once.
        std::set<Rect4> windows;
        long area = 0;
        for (const std::string& win : Split(fields[5], '-')) {
            const std::vector<int> n = Numbers(win);
            ASSERT_EQ(n.size(), 4u);
            const Rect4 r{n[0], n[1], n[2], n[3]};
            EXPECT_TRUE(windows.insert(r).second) << "listed twice: " << win;
            area += long(r.r - r.l) * (r.b - r.t);
            // A single cell must have exactly the cell size and start on a multiple of it;
            // anything else has to be one of the listed merged blocks.
            const bool single = r.r - r.l == w && r.b - r.t == h && r.l % w == 0 && r.t % h == 0;
            EXPECT_TRUE(single || e.merged.count(r)) << "not a cell nor a merged window: " << win;
        }
        EXPECT_EQ(static_cast<int>(windows.size()), e.count);
        // The summed window area must equal the truncated grid's area, 399 * 300 for preset 2.
        EXPECT_EQ(area, long(w * e.cols) * (h * e.rows));
        for (const Rect4& m : e.merged)
            EXPECT_TRUE(windows.count(m)) << "merged window missing";

        // Strict comparisons: a point on a merged block's border counts as outside, so only
        // splitters whose middle lies in a block's interior are expected hidden.
        auto insideMerged = [&](int x, int y) {
            for (const Rect4& m : e.merged) {
                if (x > m.l && x < m.r && y > m.t && y < m.b)
                    return true;
            }
            return false;
        };
        std::set<int> ids;
        // Preset 0 has an empty splitter field and, with one row and one column, expects (1-1)*1 +
        // (1-1)*1 = 0 splitters.
        const std::vector<std::string> splitters =
            fields[4].empty() ? std::vector<std::string>() : Split(fields[4], '-');
        // One splitter per cell along each inner line: rows-1 horizontal lines of cols pieces plus
        // cols-1 vertical lines of rows pieces. A 2x2 grid gives 2 + 2 = 4, the four in preset 1.
        EXPECT_EQ(static_cast<int>(splitters.size()), (e.rows - 1) * e.cols + (e.cols - 1) * e.rows);
        for (const std::string& sp : splitters) {
            const std::vector<int> n = Numbers(sp);
            // Each splitter is id, then a flag that is 0 inside a merged block and 1 otherwise,
            // then left, top, right and bottom of a 10-pixel band centred on its grid line.
            ASSERT_EQ(n.size(), 6u) << sp;
            const int id = n[0];
            EXPECT_TRUE(ids.insert(id).second) << "splitter id twice: " << sp;
            if (id >= 65536) {
                const int r = (id - 65536) / 256, k = (id - 65536) % 256; // vertical line k, row r
                ASSERT_LT(k, e.cols - 1);
                ASSERT_LT(r, e.rows);
                const int x = (k + 1) * w;
                EXPECT_EQ(n[2], x - 5);
                EXPECT_EQ(n[3], r * h);
                EXPECT_EQ(n[4], x + 5);
                EXPECT_EQ(n[5], (r + 1) * h);
                // The vertical piece is probed at its own vertical midpoint on the line.
                EXPECT_EQ(n[1], insideMerged(x, r * h + h / 2) ? 0 : 1) << sp;
            } else {
                const int k = id / 256, c = id % 256; // horizontal line k, column c
                ASSERT_LT(k, e.rows - 1);
                ASSERT_LT(c, e.cols);
                const int y = (k + 1) * h;
                EXPECT_EQ(n[2], c * w);
                EXPECT_EQ(n[3], y - 5);
                EXPECT_EQ(n[4], (c + 1) * w);
                EXPECT_EQ(n[5], y + 5);
                EXPECT_EQ(n[1], insideMerged(c * w + w / 2, y) ? 0 : 1) << sp;
            }
        }
    }
}

// Minimal dialog sink: OnInitDialog answers 1, and GetThisMessageIDs hands out the address of its
// own ids array, which the dialog is expected to pass back unchanged.
class DialogSinkStub : public ISFDialogEvent {
public:
    int OnInitDialog(int) override { return 1; }
    int* GetThisMessageIDs() override { return ids; }
    int ids[2] = {1117, -1};
};

// Objects used without a back end accept every call and answer the defaults.
TEST(SFAbstractDefaults, WindowsWithoutBackEnd)
{
    DialogSinkStub sink;
    CSFDialog dialog(&sink);
    // Constructing the dialog points the sink's UI window at the dialog object itself when there
    // is no back end.
    EXPECT_EQ(sink.GetUIWnd(), static_cast<void*>(&dialog));
    EXPECT_EQ(dialog.GetUIWnd(), static_cast<void*>(&dialog));
    // Without a back end a modal run returns -1 at once, and timers and creation report failure
    // with 0.
    EXPECT_EQ(dialog.DoModalDlg(), -1);
    EXPECT_EQ(dialog.GetThisMessageIDs(), sink.ids);
    EXPECT_EQ(dialog.SetDlgTimer(1, 10), 0u);
    EXPECT_EQ(dialog.KillDlgTimer(1), 0);
    EXPECT_EQ(dialog.Create(L"x", nullptr), 0);

    // A null sink is allowed; the calls that would go through it answer nullptr.
    CSFDialog orphan(nullptr);
    EXPECT_EQ(orphan.GetThisMessageIDs(), nullptr);
    EXPECT_EQ(orphan.GetUIWnd(), nullptr);

    // ISFViewEvent is used directly, so its default members are enough as a sink.
    ISFViewEvent viewSink;
    CSFView view(&viewSink);
    EXPECT_EQ(viewSink.GetUIWnd(), static_cast<void*>(&view));
    EXPECT_EQ(view.Create(L"", L"", SF_WS_VISIBLE, CSFRect(0, 0, 1, 1), nullptr, 1), 0);
    EXPECT_EQ(view.isShow(), 0);
    EXPECT_EQ(view.UnsubclassWindow(), nullptr);

    // The sink already points at itself, and the child window keeps that value instead of putting
    // itself there as the dialog and view do.
    ISFChildWndEvent childSink;
    childSink.SetUIWnd(&childSink);
    CSFChildWnd child(&childSink);
    EXPECT_EQ(child.GetUIWnd(), static_cast<void*>(&childSink)); // only stores its sink
    EXPECT_EQ(CSFFrameWnd(nullptr).GetUIWnd(), nullptr);
}

TEST(SFAbstractDefaults, ControlsWithoutBackEnd)
{
    ISFTreeCtrlEvent treeSink;
    POINT pt{0, 0};
    // The tree sink's default double-click handler takes a null item, and its click handler
    // answers 1.
    treeSink.OnItemDbClick(nullptr, pt);
    EXPECT_EQ(treeSink.OnItemClick(nullptr, 0), 1);

    // Controls built with null sinks answer not-found or empty values, such as -1 for the
    // selection and zero counts, and AddString reports 0.
    CSFComboBox combo(nullptr);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.AddString(L"a"), 0);
    EXPECT_EQ(combo.GetCount(), 0);

    CSFButton button(nullptr);
    EXPECT_TRUE(button.IsEnabled());
    EXPECT_EQ(button.Create(L"OK", SF_WS_VISIBLE, CSFRect(0, 0, 10, 10), nullptr, 1), 0);

    CSFListCtrl list(nullptr);
    // IsSelected answers 1 even for an item in an empty list. The header text is an empty but
    // non-null string, so isNull and isEmpty differ.
    EXPECT_EQ(list.IsSelected(3), 1);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_FALSE(list.GetHoriazontalHeaderText(0).isNull());
    EXPECT_TRUE(list.GetHoriazontalHeaderText(0).isEmpty());
    // Setting a progress here, and a regular expression below, must simply return without a back
    // end.
    list.SetItemProgress(0, 0, 1, ImageProgressCtrlStyle());

    CSFTreeCtrl tree(nullptr);
    EXPECT_FALSE(tree.IsExpang(nullptr));
    EXPECT_EQ(tree.GetRootItem(), nullptr);

    CSFEditCtrl edit(nullptr);
    EXPECT_FALSE(edit.CheckEmailMatch());
    edit.SetRegExp(std::string("[0-9]+"));

    CSFStatic text(nullptr);
    // The geometry of an unbacked static is the all-zero rectangle.
    const RECT g = text.GetGeometry();
    EXPECT_TRUE(g.left == 0 && g.top == 0 && g.right == 0 && g.bottom == 0);

    CSFScrollArea area(nullptr);
    EXPECT_EQ(area.GetUIWnd(), nullptr);

    CSFTabCtrl tabs(nullptr);
    EXPECT_EQ(tabs.InsertItem(0, L"t"), 0);
    CSFMonthCalCtrl calendar(nullptr);
    EXPECT_EQ(calendar.GetCurSel(nullptr), 0);

    CSFPictureCtrl picture(nullptr);
    EXPECT_FALSE(picture.isHaveImg());
    EXPECT_TRUE(picture.getImgPath().isEmpty());

    // Unbacked video windows answer -1 for the index and id lookups tested here and 0 for applying
    // a preset layout.
    CSFVideoWindow video(nullptr);
    EXPECT_EQ(video.GetCurrentSubWinIndex(), -1);
    EXPECT_EQ(video.GetSubWinID(0), -1);
    EXPECT_EQ(video.GetSubWinIndexFromID(0), -1);
    EXPECT_EQ(video.SetDefaultLayout(DEFAULT_LAYOUT(0)), 0);

    // These few answer 1 to Create and SetSkin even without a back end.
    CSFVideoInFocus focus;
    EXPECT_EQ(focus.Create(L"", 0, CSFRect(0, 0, 1, 1), nullptr, 1), 1);
    EXPECT_EQ(focus.SetSkin(nullptr), 1);
    CSFHorizontalScene horizontal;
    EXPECT_EQ(horizontal.Create(L"", 0, CSFRect(0, 0, 1, 1), nullptr, 1), 1);
    CSFSimulationScene simulation;
    EXPECT_EQ(simulation.SetSkin(nullptr), 1);
    CSFVerticalScene vertical(nullptr);
    EXPECT_EQ(vertical.Create(L"", 0, CSFRect(0, 0, 1, 1), nullptr, 1), 1);
    CSFVerticalSceneC verticalC(nullptr);
    EXPECT_EQ(verticalC.SetSkin(nullptr), 1);
    // Unlike the scene classes above, CSFPictureEx answers 0 to Create.
    CSFPictureEx animated(nullptr);
    EXPECT_EQ(animated.Create(L"", 0, CSFRect(0, 0, 1, 1), nullptr, 1), 0);
}

TEST(SFAbstractDefaults, StyleRecordsAddressTextsByPosition)
{
    // operator[] maps a position onto two arrays: position 54 is strFirst[54] and 55 starts
    // strLast at 0, so 69 lands at strLast[14]. The split point depends on the style type: in
    // ImageVideoWindowStyle, position 21 is already strLast[0].
    DialogStyle s;
    s[54] = L"title";
    s[55] = L"after flag";
    s[69] = L"last";
    EXPECT_EQ(s.strFirst[54], L"title");
    EXPECT_EQ(s.strLast[0], L"after flag");
    EXPECT_EQ(s.strLast[14], L"last");
    ImageVideoWindowStyle v;
    v[21] = L"Loading...";
    EXPECT_EQ(v.strLast[0], L"Loading...");
}

class SFFactories : public ::testing::Test {
protected:
    // SFTestApp is called before each test of this fixture.
    void SetUp() override { SFTestApp(); }
};

TEST_F(SFFactories, DestroyersOfNullDoNothing)
{
    DestroySFButton(nullptr);
    DestroySFDialog(nullptr);
    DestroySFView(nullptr);
}

TEST_F(SFFactories, WindowFactoriesMakeTheQtWindows)
{
    SFRecordingDialogSink sink;
    // The factory puts a top-level widget behind the sink, hidden until something shows it.
    CSFDialog* dialog = CreateSFDialog(&sink, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    QWidget* widget = static_cast<QWidget*>(sink.GetUIWnd());
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isWindow());
    EXPECT_FALSE(widget->isVisible());
    // Destroying the dialog logs destroy and resets the sink's UI window to null.
    DestroySFDialog(dialog);
    EXPECT_TRUE(sink.Has("destroy"));
    EXPECT_EQ(sink.GetUIWnd(), nullptr);

    ISFViewEvent viewSink;
    CSFView* view = CreateSFView(&viewSink);
    ASSERT_NE(view, nullptr);
    QWidget* viewWidget = static_cast<QWidget*>(viewSink.GetUIWnd());
    ASSERT_NE(viewWidget, nullptr);
    // The view widget outlives DestroySFView, so the test deletes it; deleting the widget is what
    // clears the sink's pointer.
    DestroySFView(view); // does nothing: the view lives on
    EXPECT_EQ(viewSink.GetUIWnd(), static_cast<void*>(viewWidget));
    delete viewWidget;
    EXPECT_EQ(viewSink.GetUIWnd(), nullptr);
}

} // namespace
