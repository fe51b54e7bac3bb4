/*
 * Builds the layout texts of ten preset split-screen arrangements for the video window on a 400 by
 * 300 space and hands them out by preset number. Each Preset gives a grid of cells and its merged
 * blocks. BuildLayout turns a preset into splitter segments, each marked shown or hidden, plus
 * window rectangles, and joins them as rows/columns/count/size/splitters/windows. Presets builds
 * all ten texts on its first call and keeps them, so the pointers GetDefaultLayout returns stay
 * valid for the rest of the program.
 */
#include "SFMedia.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// A merged window in grid cells, rows r0..r1 and columns c0..c1 inclusive.
struct Block {
    int r0, c0, r1, c1;
    bool Holds(int r, int c) const { return r >= r0 && r <= r1 && c >= c0 && c <= c1; }
};

// A grid of rows by cols cells; each cell outside every merged block becomes a window of its own.
struct Preset {
    int rows;
    int cols;
    std::vector<Block> merged;
};

const int kSpaceWidth = 400;
const int kSpaceHeight = 300;
const int kSplitterThickness = 10;

// Takes the items by value because it reverses them. An empty list gives an empty string, and one
// item gives that item with no separator.
std::string Join(std::vector<std::string> items, const char* sep)
{
    // The preset texts list their items last to first.
    std::reverse(items.begin(), items.end());
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += sep;
        out += items[i];
    }
    return out;
}

std::string Rect(int l, int t, int r, int b)
{
    return std::to_string(l) + ":" + std::to_string(t) + ":" + std::to_string(r) + ":" + std::to_string(b);
}

std::string BuildLayout(const Preset& p)
{
    // Integer division: with 3 columns w is 133, so the third column ends at 399, not 400.
    const int w = kSpaceWidth / p.cols;
    const int h = kSpaceHeight / p.rows;
    // Each splitter is 10 thick and centred on its line, so the line at y=100 gives the band
    // 95..105.
    const int half = kSplitterThickness / 2;
    auto blockOf = [&p](int r, int c) -> int {
        for (size_t i = 0; i < p.merged.size(); ++i) {
            if (p.merged[i].Holds(r, c))
                return static_cast<int>(i);
        }
        return -1;
    };
    // A splitter gets "0" (hidden) only when the cells on both sides lie in the same merged block;
    // two unmerged cells give "1".
    auto visible = [&](int r1, int c1, int r2, int c2) {
        const int b = blockOf(r1, c1);
        return (b >= 0 && b == blockOf(r2, c2)) ? "0" : "1";
    };

    std::vector<std::string> horizontal;
    for (int k = 0; k + 1 < p.rows; ++k) {
        // Segment ids are k*256+c. For preset {3,3,{{0,0,1,1}}}, segment 0 lies inside the block
        // and gets "0", while segment 258 (k=1, c=2) borders no block and gets "1".
        const int y = (k + 1) * h;
        for (int c = 0; c < p.cols; ++c)
            horizontal.push_back(std::to_string(k * 256 + c) + ":" + visible(k, c, k + 1, c) + ":" +
                                 Rect(c * w, y - half, (c + 1) * w, y + half));
    }
    std::vector<std::string> vertical;
    for (int k = 0; k + 1 < p.cols; ++k) {
        // Adding 65536 keeps vertical segment ids apart from horizontal ones.
        const int x = (k + 1) * w;
        for (int r = 0; r < p.rows; ++r)
            vertical.push_back(std::to_string(65536 + r * 256 + k) + ":" + visible(r, k, r, k + 1) + ":" +
                               Rect(x - half, r * h, x + half, (r + 1) * h));
    }
    std::vector<std::string> windows;
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.cols; ++c) {
            const int b = blockOf(r, c);
            if (b < 0) {
                windows.push_back(Rect(c * w, r * h, (c + 1) * w, (r + 1) * h));
            } else if (p.merged[b].r0 == r && p.merged[b].c0 == c) {
                // A merged block is added only once, at its top-left cell. For {3,3,{{0,0,1,1}}}
                // this gives 0:0:266:200 plus five single cells, so the count is 6.
                const Block& m = p.merged[b];
                windows.push_back(Rect(m.c0 * w, m.r0 * h, (m.c1 + 1) * w, (m.r1 + 1) * h));
            }
        }
    }

    std::string splitters = Join(horizontal, "-");
    const std::string verticalText = Join(vertical, "-");
    // The dash joins the two halves only when both are non-empty, so preset {1,1,{}} gives
    // "1/1/1/400:300//0:0:400:300".
    if (!splitters.empty() && !verticalText.empty())
        splitters += "-";
    splitters += verticalText;
    return std::to_string(p.rows) + "/" + std::to_string(p.cols) + "/" + std::to_string(windows.size()) + "/" +
           std::to_string(kSpaceWidth) + ":" + std::to_string(kSpaceHeight) + "/" + splitters + "/" +
           Join(windows, "-");
}

const std::array<std::string, 10>& Presets()
{
    // A function-local static is built once, on the first call, and C++11 makes that first build
    // thread-safe.
    static const std::array<std::string, 10> texts = [] {
        const Preset presets[10] = {
            {1, 1, {}},
            {2, 2, {}},
            {3, 3, {{0, 0, 1, 1}}},
            {4, 4, {{0, 0, 2, 2}}},
            {3, 3, {}},
            {4, 4, {{1, 1, 2, 2}}},
            {4, 4, {}},
            {6, 6, {{0, 0, 2, 2}, {0, 3, 2, 5}}},
            {5, 5, {}},
            {6, 6, {}},
        };
        std::array<std::string, 10> out;
        for (int i = 0; i < 10; ++i)
            out[i] = BuildLayout(presets[i]);
        return out;
    }();
    return texts;
}

} // namespace

const char* CSFVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT preset)
{
    const int index = static_cast<int>(preset);
    // Any value outside 0-9 gets null instead of an index into the array.
    if (index < 0 || index > 9)
        return nullptr;
    return Presets()[index].c_str();
}
