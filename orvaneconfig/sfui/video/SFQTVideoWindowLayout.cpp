/*
 * Splits a width x height space into a grid of cells and merges cells into windows wherever the
 * segment between them is hidden, keeping a visible flag and a rectangle for each segment id.
 * Construction, SetSize, SetRows, SetColumns and ToggleSelection all end in RebuildWindows, which
 * recomputes the window count and each window's bounding rectangle from the flags. Selection takes
 * two steps: SelectSplitterAt picks the segment under a point and walks its junctions to gather
 * the segments that change with it, then ToggleSelection flips them all. FromString and ToString
 * carry the whole state as slash-separated text, and FromString takes the windows as written.
 */
#include "SFQTVideoWindowLayout.h"

#include <algorithm>
#include <vector>

#include <QStringList>

namespace {

// Upper bounds of a text's item lists: a full grid of the largest size.
const int kMaxSegmentItems = 2 * CQTVideoWindowLayout::kMaxGrid * CQTVideoWindowLayout::kMaxGrid;
const int kMaxWindowItems = CQTVideoWindowLayout::kMaxGrid * CQTVideoWindowLayout::kMaxGrid;
// Far beyond any screen, and far enough from the int limit that no rectangle overflows.
const int kMaxSpace = 1 << 20;

// A number inside an item; what does not read as an integer counts as 0.
int Number(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

// A whole number of the text's head; false when it is none.
bool StrictNumber(const QString& text, int& out)
{
    bool ok = false;
    // toInt also leaves 0 in out on failure, so callers must check the result before trusting out.
    out = text.toInt(&ok);
    return ok;
}

QString RectText(const QRect& r)
{
    // Right and bottom are inclusive edges, so a 10 x 10 rectangle at the origin reads 0:0:9:9.
    return QString("%1:%2:%3:%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// Geometry of a rows x columns grid in a w x h space.
struct Grid {
    int rows, columns, cw, ch, rw, rh;
    // cw and ch are the cell width and height, rw and rh the remainders; width 100 over 3 columns
    // gives cw 33 and rw 1. Rows and columns reach here only after being clamped or checked to at
    // least 1.
    Grid(int r, int c, const QSize& s)
        : rows(r), columns(c), cw(s.width() / c), ch(s.height() / r), rw(s.width() % c), rh(s.height() % r)
    {
    }
    QRect Cell(int r, int c) const
    {
        QRect rect(QPoint(c * cw, r * ch), QPoint((c + 1) * cw - 1, (r + 1) * ch - 1));
        // Only the last column and row take the remainder, so with cw 33 and rw 1 the cells span x
        // 0..32, 33..65 and 66..99.
        if (c == columns - 1)
            rect.setRight(rect.right() + rw);
        if (r == rows - 1)
            rect.setBottom(rect.bottom() + rh);
        return rect;
    }
    QRect Vertical(int r, int b) const
    {
        // A vertical segment is a 10 px band, x-5 to x+4, around the boundary between columns b
        // and b+1; in the last row it also covers the remainder rows.
        const int x = (b + 1) * cw;
        return QRect(QPoint(x - 5, r * ch), QPoint(x + 4, (r + 1) * ch - 1 + (r == rows - 1 ? rh : 0)));
    }
    QRect Horizontal(int b, int c) const
    {
        const int y = (b + 1) * ch;
        return QRect(QPoint(c * cw, y - 5), QPoint((c + 1) * cw - 1 + (c == columns - 1 ? rw : 0), y + 4));
    }
};

} // namespace

// Out-of-range sizes are clamped rather than refused, and every segment starts shown, so each cell
// begins as its own window.
CQTVideoWindowLayout::CQTVideoWindowLayout(int rows, int columns, const QSize& size)
    : m_rows(std::clamp(rows, 1, kMaxGrid)), m_columns(std::clamp(columns, 1, kMaxGrid)), m_size(size)
{
    m_count = m_rows * m_columns;
    for (const auto& seg : GridSegments(m_rows, m_columns))
        m_splitters[seg.first] = SplitterInfo{1, seg.second};
    RebuildWindows();
}

std::map<int, QRect> CQTVideoWindowLayout::GridSegments(int rows, int columns) const
{
    // A rows x columns grid has rows x (columns-1) vertical and (rows-1) x columns horizontal
    // segments, so a 2 x 3 grid has 4 + 3 = 7.
    const Grid g(rows, columns, m_size);
    std::map<int, QRect> out;
    for (int r = 0; r < rows; ++r) {
        for (int b = 0; b + 1 < columns; ++b)
            out[VerticalId(r, b)] = g.Vertical(r, b);
    }
    for (int b = 0; b + 1 < rows; ++b) {
        for (int c = 0; c < columns; ++c)
            out[HorizontalId(b, c)] = g.Horizontal(b, c);
    }
    return out;
}

int CQTVideoWindowLayout::Flag(int id)
{
    // An id not yet held is inserted hidden with an empty QRect, whose right and bottom are -1;
    // ToString leaves such entries out. This insertion is why Flag is not const.
    auto it = m_splitters.find(id);
    if (it == m_splitters.end())
        it = m_splitters.emplace(id, SplitterInfo{0, QRect()}).first;
    return it->second.visible;
}

void CQTVideoWindowLayout::RebuildWindows()
{
    const Grid g(m_rows, m_columns, m_size);
    std::vector<LayoutCell> cells(static_cast<size_t>(m_rows) * m_columns);
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            LayoutCell& cell = cells[static_cast<size_t>(r * m_columns + c)];
            // A cell in the last column has no segment to its right and one in the last row none
            // below; both are marked -1.
            cell.rightId = c < m_columns - 1 ? VerticalId(r, c) : -1;
            cell.lowerId = r < m_rows - 1 ? HorizontalId(r, c) : -1;
            cell.rect = g.Cell(r, c);
        }
    }
    // Joins cell k with its neighbour n across a hidden segment: the smaller window wins.
    auto join = [&cells](size_t k, size_t n) {
        // Only these two cells change; other cells that already carry the losing number keep it.
        if (cells[n].window == -1 || cells[n].window > cells[k].window)
            cells[n].window = cells[k].window;
        else
            cells[k].window = cells[n].window;
    };
    int n = 0;
    // Cells are visited row-major: a cell still at -1 gets the next number, and joins pass numbers
    // right and down. For example, in a 2 x 2 grid of 200 x 100 with the segment right of cell 0
    // hidden, cell 1 takes 0 and cells 2 and 3 get 1 and 2, giving windows 0:(0,0)-(199,49),
    // 1:(0,50)-(99,99) and 2:(100,50)-(199,99).
    for (size_t k = 0; k < cells.size(); ++k) {
        if (cells[k].window == -1)
            cells[k].window = n++;
        if (cells[k].rightId != -1 && Flag(cells[k].rightId) == 0)
            join(k, k + 1);
        if (cells[k].lowerId != -1 && Flag(cells[k].lowerId) == 0)
            join(k, k + static_cast<size_t>(m_columns));
    }
    // The count is how many numbers were handed out.
    m_count = n;
    m_windows.clear();
    // Each window's rectangle is the bounding box of all cells carrying its number.
    for (const LayoutCell& cell : cells) {
        auto it = m_windows.find(cell.window);
        if (it == m_windows.end()) {
            m_windows[cell.window] = cell.rect;
            continue;
        }
        QRect& w = it->second;
        w.setLeft(std::min(w.left(), cell.rect.left()));
        w.setTop(std::min(w.top(), cell.rect.top()));
        w.setRight(std::max(w.right(), cell.rect.right()));
        w.setBottom(std::max(w.bottom(), cell.rect.bottom()));
    }
}

bool CQTVideoWindowLayout::FromString(const QString& text)
{
    // Expects rows/columns/count/w:h/segments/windows; any other number of parts fails.
    const QStringList parts = text.split('/');
    if (parts.size() != 6)
        return false;
    int rows = 0;
    int columns = 0;
    if (!StrictNumber(parts[0], rows) || !StrictNumber(parts[1], columns) || rows < 1 || rows > kMaxGrid ||
        columns < 1 || columns > kMaxGrid)
        return false;
    const QStringList size = parts[3].split(':');
    int w = 0;
    int h = 0;
    if (size.size() != 2 || !StrictNumber(size[0], w) || !StrictNumber(size[1], h) || w <= 0 || h <= 0 ||
        w > kMaxSpace || h > kMaxSpace)
        return false;

    // Everything is parsed into locals first, so a text that fails anywhere leaves the layout as
    // it was.
    std::map<int, SplitterInfo> splitters;
    if (!parts[4].isEmpty()) {
        const QStringList items = parts[4].split('-');
        if (items.size() > kMaxSegmentItems)
            return false;
        // Each segment item is id:visible:left:top:right:bottom. A repeated id keeps the last
        // item, and fields inside an item go through the lenient Number.
        for (const QString& item : items) {
            const QStringList f = item.split(':');
            if (f.size() != 6)
                return false;
            splitters[Number(f[0])] =
                SplitterInfo{Number(f[1]), QRect(QPoint(Number(f[2]), Number(f[3])), QPoint(Number(f[4]), Number(f[5])))};
        }
    }
    std::map<int, QRect> windows;
    if (!parts[5].isEmpty()) {
        const QStringList items = parts[5].split('-');
        if (items.size() > kMaxWindowItems)
            return false;
        int i = 0;
        // Windows are numbered 0, 1, ... in the order written.
        for (const QString& item : items) {
            const QStringList f = item.split(':');
            if (f.size() != 4)
                return false;
            windows[i++] = QRect(QPoint(Number(f[0]), Number(f[1])), QPoint(Number(f[2]), Number(f[3])));
        }
    }
    m_rows = rows;
    m_columns = columns;
    // The count is stored as written, and RebuildWindows is not run, so the windows stay exactly
    // as the text gives them.
    m_count = Number(parts[2]);
    m_size = QSize(w, h);
    m_splitters.swap(splitters);
    m_windows.swap(windows);
    return true;
}

int CQTVideoWindowLayout::ToString(QString& text) const
{
    // Writes the same six parts FromString reads; the result is always 1.
    text = QString("%1/%2/%3/%4:%5/").arg(m_rows).arg(m_columns).arg(m_count).arg(m_size.width()).arg(m_size.height());
    QStringList segments;
    for (const auto& s : m_splitters) {
        const QRect& r = s.second.rect;
        // A negative coordinate would read back as an item separator; such a segment
        // (added empty by a flag read) is hidden, and reads back hidden when absent.
        if (r.left() < 0 || r.top() < 0 || r.right() < 0 || r.bottom() < 0)
            continue;
        segments << QString("%1:%2:%3").arg(s.first).arg(s.second.visible).arg(RectText(r));
    }
    text += segments.join('-');
    text += '/';
    QStringList windows;
    // The map is ordered by window number, so windows are written as 0, 1, ... and read back with
    // the same numbers.
    for (const auto& w : m_windows)
        windows << RectText(w.second);
    text += windows.join('-');
    return 1;
}

int CQTVideoWindowLayout::SetSize(int w, int h)
{
    // A negative side, a side over kMaxSpace or an unchanged size returns 0 and changes nothing; a
    // zero side is accepted.
    if (w < 0 || h < 0 || w > kMaxSpace || h > kMaxSpace || QSize(w, h) == m_size)
        return 0;
    m_size = QSize(w, h);
    const std::map<int, QRect> grid = GridSegments(m_rows, m_columns);
    // Only segments of the current grid get new rectangles; other entries, such as those Flag
    // added, keep theirs. Flags are not touched.
    for (auto& s : m_splitters) {
        auto it = grid.find(s.first);
        if (it != grid.end())
            s.second.rect = it->second;
    }
    RebuildWindows();
    return 1;
}

int CQTVideoWindowLayout::SetRows(int rows)
{
    // Out-of-range or unchanged row counts return 0 with nothing done.
    if (rows < 1 || rows > kMaxGrid || rows == m_rows)
        return 0;
    Regrid(rows, m_columns);
    return 1;
}

int CQTVideoWindowLayout::SetColumns(int columns)
{
    if (columns < 1 || columns > kMaxGrid || columns == m_columns)
        return 0;
    Regrid(m_rows, columns);
    return 1;
}

void CQTVideoWindowLayout::Regrid(int rows, int columns)
{
    // Segments of the new grid keep their flags (new ones are shown); others go.
    std::map<int, SplitterInfo> next;
    // An id already held keeps its flag; ids not in the new grid are dropped by the swap.
    for (const auto& seg : GridSegments(rows, columns)) {
        auto it = m_splitters.find(seg.first);
        next[seg.first] = SplitterInfo{it != m_splitters.end() ? it->second.visible : 1, seg.second};
    }
    m_splitters.swap(next);
    m_rows = rows;
    m_columns = columns;
    RebuildWindows();
}

void CQTVideoWindowLayout::Select(int id)
{
    auto it = m_splitters.find(id);
    // An id with no segment is still selected, with an empty rectangle.
    m_selection[id] = it != m_splitters.end() ? it->second.rect : QRect();
}

int CQTVideoWindowLayout::SelectSplitterAt(const QPoint& point)
{
    // The selection is cleared even when nothing is hit.
    m_selection.clear();
    int hit = -1;
    // Hidden segments keep their rectangles, so they can be hit too; where bands overlap, the
    // lowest id wins.
    for (const auto& s : m_splitters) {
        if (s.second.rect.contains(point)) {
            hit = s.first;
            break;
        }
    }
    if (hit == -1)
        return 0;
    Select(hit);
    // A shown segment gathers what hides with it, a hidden one what shows with it; ToggleSelection
    // then applies the change.
    ExtendSelection(hit, Flag(hit) != 0 ? Extend::Hide : Extend::Show);
    return 1;
}

void CQTVideoWindowLayout::ExtendSelection(int id, Extend mode)
{
    // An id with bit 0x10000 is read as a vertical segment in row r at boundary b, otherwise as a
    // horizontal one at boundary b in column c. Each end not on the outer edge is a junction with
    // a continuing segment and two perpendicular sides.
    if (id & 0x10000) {
        const int r = (id >> 8) & 0xFF;
        const int b = id & 0xFF;
        if (r > 0)
            ExtendAtJunction(VerticalId(r - 1, b), HorizontalId(r - 1, b), HorizontalId(r - 1, b + 1), mode);
        if (r < m_rows - 1)
            ExtendAtJunction(VerticalId(r + 1, b), HorizontalId(r, b), HorizontalId(r, b + 1), mode);
    } else {
        const int b = (id >> 8) & 0xFF;
        const int c = id & 0xFF;
        if (c > 0)
            ExtendAtJunction(HorizontalId(b, c - 1), VerticalId(b, c - 1), VerticalId(b + 1, c - 1), mode);
        if (c < m_columns - 1)
            ExtendAtJunction(HorizontalId(b, c + 1), VerticalId(b, c), VerticalId(b + 1, c), mode);
    }
}

void CQTVideoWindowLayout::ExtendAtJunction(int c, int a, int b, Extend mode)
{
    if (mode == Extend::Show) {
        // Showing passes through a junction only while the continuation and both sides are hidden,
        // so a shown segment grows into a straight line until it meets another shown segment.
        if (Flag(a) == 0 && Flag(b) == 0 && Flag(c) == 0 && !Selected(c)) {
            Select(c);
            ExtendSelection(c, Extend::Show);
        }
        return;
    }
    const bool aShown = ShownForHiding(a);
    const bool bShown = ShownForHiding(b);
    const bool cShown = ShownForHiding(c);
    // With both sides shown the junction is a crossing that stays, so hiding stops here.
    if (aShown && bShown)
        return;
    // With exactly one side shown, both the continuation and that side are selected, and each is
    // walked further in Hide mode.
    if (aShown != bShown) {
        if (!Selected(c)) {
            Select(c);
            ExtendSelection(c, Extend::Hide);
        }
        const int shown = aShown ? a : b;
        if (!Selected(shown)) {
            Select(shown);
            ExtendSelection(shown, Extend::Hide);
        }
        return;
    }
    // With neither side shown, the walk goes on along the continuation only if it is shown.
    if (cShown) {
        Select(c);
        ExtendSelection(c, Extend::Hide);
    }
}

int CQTVideoWindowLayout::ToggleSelection()
{
    if (m_selection.empty())
        return 0;
    for (const auto& s : m_selection) {
        // operator[] inserts a hidden entry for an id not yet held, which the flip then shows.
        SplitterInfo& info = m_splitters[s.first];
        info.visible = info.visible == 0 ? 1 : 0;
    }
    RebuildWindows();
    return 1;
}
