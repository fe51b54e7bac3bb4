// The workbook model behind CSaveToExcel: sheets in order with an active one, cells by
// row and column counted from 1, each empty or holding a text, a number or a boolean,
// with an italic flag and a font colour; column widths set by AutoFit.
#pragma once

#include <QRgb>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace orvxl {

// Excel's sheet size and cell and width limits.
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;
constexpr int kMaxCellText = 32767;   // UTF-16 units
constexpr double kMaxColumnWidth = 255.0;
constexpr int kMaxSheetName = 31;

struct SCellFont {
    bool italic = false;
    bool hasColor = false;
    QRgb color = 0;   // RGB, alpha ignored
    bool IsDefault() const { return !italic && !hasColor; }
    bool operator==(const SCellFont& o) const
    {
        return italic == o.italic && hasColor == o.hasColor && (!hasColor || qRgb(qRed(color), qGreen(color), qBlue(color)) == qRgb(qRed(o.color), qGreen(o.color), qBlue(o.color)));
    }
};

struct SCell {
    QVariant value;   // invalid (empty), QString, double or bool
    SCellFont font;
    double width = 0;   // of the value's display text, kept for AutoFit
};

// First row and column and the counts of rows and columns over the cells that hold a
// value or a font; a sheet without such cells gives A1 with one row and one column.
struct SUsedRange {
    int row = 1;
    int column = 1;
    int rows = 1;
    int columns = 1;
};

// What Excel makes of a text typed into a cell: "'x" the text x, "TRUE"/"FALSE" in any
// letter case a boolean, a plain decimal number a double, "" nothing, else the text.
QVariant ParseTypedInput(const QString& typed);

// The text a cell shows in the General format ("TRUE", "5060", "3.402E+19").
QString DisplayText(const QVariant& value);

// Width in characters that shows text whole: CJK and full-width characters count two.
double TextWidth(const QString& text);

// Copies text as UTF-8 into dst: at most limit bytes, never part of a character, then
// a terminator (dst holds limit + 1 bytes).
void CopyUtf8Text(char* dst, size_t limit, const QString& text);

// "A" → 1 ... "XFD" → 16384; 0 for anything else.
int ColumnNumber(const QString& letters);
// "B3" → (3, 2); false for anything that is not a cell inside the sheet.
bool ParseCellReference(const char* text, int& row, int& column);
// "A:AN" → (1, 40); a single column "C" gives (3, 3).
bool ParseColumnRange(const QString& range, int& first, int& last);

class CWorksheet {
public:
    explicit CWorksheet(const QString& name) : m_name(name) {}

    const QString& Name() const { return m_name; }

    // Typed input (ParseTypedInput). False for a cell outside the sheet.
    bool SetValue(int row, int column, const QString& typed);
    // The value as it stands (a QString is cut to Excel's cell limit). False for a cell
    // outside the sheet or a value of another type.
    bool SetStoredValue(int row, int column, const QVariant& value);
    QVariant Value(int row, int column) const;
    bool SetFont(int row, int column, const SCellFont& font);
    SCellFont Font(int row, int column) const;

    SUsedRange UsedRange() const;

    // Fits columns first..last to the display texts of their cells: an empty column goes
    // back to the default width; nothing wider than Excel's maximum.
    bool AutoFit(int firstColumn, int lastColumn);
    // 0 for a column at the default width.
    double ColumnWidth(int column) const;
    const std::map<int, double>& ColumnWidths() const { return m_widths; }

    using Key = std::pair<int, int>;   // (row, column)
    const std::map<Key, SCell>& Cells() const { return m_cells; }

private:
    SCell* Touch(int row, int column);
    void DropIfEmpty(int row, int column);
    // Keeps m_columns with a cell's width: one more (or fewer) cell of that width.
    void CountWidth(int column, double width, int cells);

    QString m_name;
    std::map<Key, SCell> m_cells;
    std::map<int, double> m_widths;
    // Per column that holds cells: how many hold each width. The used range's columns and
    // AutoFit read it, so neither looks at every cell (a writer that appends a row and fits
    // the columns each time would take time in the square of the rows).
    std::map<int, std::map<double, int>> m_columns;
};

class CWorkbook {
public:
    // A new workbook as Excel makes it here: one sheet "Sheet1", active.
    static std::unique_ptr<CWorkbook> NewDefault();

    // Adds a sheet at the end; false (nothing added) for a name Excel would refuse:
    // empty, longer than 31 characters, one of []:*?/\, an apostrophe at either end, or
    // the name of another sheet in any letter case.
    bool AddSheet(const QString& name);
    int SheetCount() const { return int(m_sheets.size()); }
    CWorksheet* Sheet(int index);
    const CWorksheet* Sheet(int index) const;
    int ActiveIndex() const { return m_active; }
    bool SetActiveIndex(int index);
    CWorksheet* ActiveSheet() { return Sheet(m_active); }
    const CWorksheet* ActiveSheet() const { return Sheet(m_active); }
    // Cells over all sheets, for the readers' limits.
    size_t CellCount() const;

private:
    std::vector<std::unique_ptr<CWorksheet>> m_sheets;
    int m_active = 0;
};

}   // namespace orvxl
