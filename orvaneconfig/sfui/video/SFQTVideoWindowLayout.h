// Split-screen model of the video window: a rows x columns grid of equal cells in a
// W x H space, separated by splitter segments that are shown or hidden. Cells joined
// across hidden segments form one window. Rectangles are inclusive (QRect).
#pragma once

#include <map>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

struct SplitterInfo {
    int visible = 0; // 0 hidden, anything else shown
    QRect rect;
};

// Working record of RebuildWindows, one per cell in row-major order.
struct LayoutCell {
    int window = -1;
    int rightId = -1; // segment to the right, -1 in the last column
    int lowerId = -1; // segment below, -1 in the last row
    QRect rect;
};

class CQTVideoWindowLayout {
public:
    // Rows and columns stay within 1..kMaxGrid: the segment ids keep them in 8 bits.
    static constexpr int kMaxGrid = 255;

    CQTVideoWindowLayout(int rows, int columns, const QSize& size);
    virtual ~CQTVideoWindowLayout() {}

    // Vertical segment in row r right of column b; horizontal below row b in column c.
    static int VerticalId(int r, int b) { return 0x10000 | r << 8 | b; }
    static int HorizontalId(int b, int c) { return b << 8 | c; }

    void RebuildWindows();
    // Reads a layout text; false (nothing changed) for a text that is not one.
    bool FromString(const QString& text);
    int ToString(QString& text) const;
    int SetSize(int w, int h);
    int SetRows(int rows);
    int SetColumns(int columns);
    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }
    QSize GetSize() const { return m_size; }
    int GetCount() const { return m_count; }

    // Editing pick: 1 when a segment lies under the point (then with the segments
    // that must flip with it), else 0 with an empty selection.
    int SelectSplitterAt(const QPoint& point);
    int ToggleSelection();

    // Visible flag of a segment; an id not held is added hidden with an empty rectangle.
    int Flag(int id);

    const std::map<int, SplitterInfo>& Splitters() const { return m_splitters; }
    const std::map<int, QRect>& Windows() const { return m_windows; }
    const std::map<int, QRect>& Selection() const { return m_selection; }

private:
    enum class Extend { Hide, Show };
    void ExtendSelection(int id, Extend mode);
    void ExtendAtJunction(int c, int a, int b, Extend mode);
    bool Selected(int id) const { return m_selection.count(id) != 0; }
    void Select(int id);
    // Hidden for the hiding rule: flag 0, or already picked.
    bool ShownForHiding(int id) { return Flag(id) != 0 && !Selected(id); }
    void Regrid(int rows, int columns);
    // Every segment id of a rows x columns grid, with its rectangle in the current space.
    std::map<int, QRect> GridSegments(int rows, int columns) const;

    int m_rows = 1;
    int m_columns = 1;
    int m_count = 1;
    QSize m_size;
    std::map<int, SplitterInfo> m_splitters;
    std::map<int, QRect> m_windows;
    std::map<int, QRect> m_selection;
};
