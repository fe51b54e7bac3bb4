/*
 * Keeps a worksheet in memory as an ordered map of cells keyed by row then column, alongside a
 * per-column tally of display widths. The tally maps each width to a count of cells, so a column's
 * widest live width is its last key. Every value write goes through SetStoredValue, which keeps
 * the tally in step through Touch, CountWidth and DropIfEmpty. Cells left with no value and a
 * default font are erased, so UsedRange and the readers see only real content. Free functions
 * parse typed input, column letters and cell references, render values as General display text,
 * and copy UTF-8 into fixed buffers.
 */
#include "workbook/Workbook.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvxl {

namespace {

bool InSheet(int row, int column)
{
    // Rows and columns count from 1 up to the sheet limits; anything outside gets no cell.
    return row >= 1 && row <= kMaxRow && column >= 1 && column <= kMaxColumn;
}

// Cuts a text to Excel's cell limit without splitting a surrogate pair.
QString CellText(const QString& text)
{
    if (text.size() <= kMaxCellText)
        return text;
    int n = kMaxCellText;
    // If the last kept unit is a high surrogate, its low half would be cut off, so one unit fewer
    // is kept.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

bool IsWide(uint c)
{
    // Code points counted two units wide by TextWidth: Hangul Jamo and syllables, the CJK blocks,
    // and fullwidth forms, among others.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}   // namespace

QVariant ParseTypedInput(const QString& typed)
{
    if (typed.isEmpty())
        return QVariant();
    // A leading apostrophe forces text: "'0001" stores "0001", and a lone "'" empties the cell.
    if (typed.at(0) == QLatin1Char('\'')) {
        QString rest = typed.mid(1);
        return rest.isEmpty() ? QVariant() : QVariant(CellText(rest));
    }
    if (typed.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        return QVariant(true);
    if (typed.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
        return QVariant(false);
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // The pattern accepts forms such as "1.", ".5" and "-2e3" but not "0x10" or "1e". A match that
    // overflows, such as "1e999", is not finite and stays a text.
    if (number.match(typed).hasMatch()) {
        bool ok = false;
        double d = typed.toDouble(&ok);   // C locale: the point is the decimal sign
        if (ok && std::isfinite(d))
            return QVariant(d);
    }
    return QVariant(CellText(typed));
}

QString DisplayText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Double: {
        double d = value.toDouble();
        // Whole numbers under 1e11 are shown in full: 12345678901 gives 11 digits.
        if (d == std::floor(d) && std::fabs(d) < 1e11)
            return QString::number(d, 'f', 0);
        // General shows at most 11 characters, fewer digits before it overflows.
        QString text;
        // Precision drops until the text fits 11 characters: 1/3 gives "0.3333333333" (12) at 10
        // digits, then "0.333333333" at 9.
        for (int digits = 10; digits >= 1; --digits) {
            text = QString::number(d, 'g', digits).toUpper();
            if (text.size() <= 11)
                break;
        }
        return text;
    }
    case QMetaType::QString:
        return value.toString();
    default:
        return QString();
    }
}

double TextWidth(const QString& text)
{
    double widest = 0;
    // The width is that of the widest line: "ab\n中文" gives 2 for the first line and 4 for the
    // second, so 4.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        double units = 0;
        for (uint c : line.toUcs4())
            units += IsWide(c) ? 2 : 1;
        widest = std::max(widest, units);
    }
    return widest;
}

void CopyUtf8Text(char* dst, size_t limit, const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    // dst must hold limit + 1 bytes, for the terminator written below.
    size_t n = std::min(size_t(utf8.size()), limit);
    // Back off over continuation bytes to the start of a cut character.
    if (n < size_t(utf8.size())) {
        // Cut inside a character, such as "é" (C3 A9) with limit 1: byte 1 is a continuation byte,
        // so n backs off to 0 and the result is "".
        while (n > 0 && (uchar(utf8[int(n)]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, utf8.constData(), n);
    dst[n] = '\0';
}

int ColumnNumber(const QString& letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (QChar ch : letters) {
        char c = ch.toUpper().toLatin1();
        if (c < 'A' || c > 'Z')
            return 0;
        // Base-26 with no zero digit: "A" is 1, "Z" is 26, "AA" is 27, "AN" is 40. 0 means
        // invalid.
        n = n * 26 + (c - 'A' + 1);
    }
    return n <= kMaxColumn ? n : 0;
}

bool ParseCellReference(const char* text, int& row, int& column)
{
    if (!text)
        return false;
    size_t i = 0;
    int col = 0;
    // Reads up to four letters so that a fourth is seen and the reference refused. The & ~0x20
    // turns an ASCII lower-case letter to upper case.
    while (i < 4 && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
        col = col * 26 + ((text[i] & ~0x20) - 'A' + 1);
        ++i;
    }
    if (i == 0 || i > 3 || col > kMaxColumn)
        return false;
    long r = 0;
    size_t digits = 0;
    while (text[i] >= '0' && text[i] <= '9' && digits < 8) {
        r = r * 10 + (text[i] - '0');
        ++i;
        ++digits;
    }
    // The whole text must be letters then 1 to 8 digits: "b7" gives row 7, column 2, while "B7x"
    // or "B0" are refused.
    if (digits == 0 || text[i] != '\0' || r < 1 || r > kMaxRow)
        return false;
    row = int(r);
    column = col;
    return true;
}

bool ParseColumnRange(const QString& range, int& first, int& last)
{
    QStringList parts = range.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return false;
    // One part names a single column: "A" gives 1 to 1. Reversed ranges such as "AN:A" are swapped
    // to 1 to 40.
    first = ColumnNumber(parts.front());
    last = ColumnNumber(parts.back());
    if (first == 0 || last == 0)
        return false;
    if (first > last)
        std::swap(first, last);
    return true;
}

SCell* CWorksheet::Touch(int row, int column)
{
    if (!InSheet(row, column))
        return nullptr;
    // A new cell's width is added to its column's tally at once, so the tally always counts every
    // stored cell.
    const auto made = m_cells.try_emplace(Key(row, column));
    if (made.second)
        CountWidth(column, made.first->second.width, 1);
    return &made.first->second;
}

void CWorksheet::DropIfEmpty(int row, int column)
{
    auto it = m_cells.find(Key(row, column));
    // A cell is erased only when it has neither a value nor a non-default font; a formatted empty
    // cell stays and still counts in UsedRange.
    if (it != m_cells.end() && !it->second.value.isValid() && it->second.font.IsDefault()) {
        CountWidth(column, it->second.width, -1);
        m_cells.erase(it);
    }
}

void CWorksheet::CountWidth(int column, double width, int cells)
{
    std::map<double, int>& widths = m_columns[column];
    // An entry dropping to zero is erased, and so is an empty column, so rbegin always gives a
    // width some cell still has.
    if ((widths[width] += cells) <= 0)
        widths.erase(width);
    if (widths.empty())
        m_columns.erase(column);
}

bool CWorksheet::SetValue(int row, int column, const QString& typed)
{
    return SetStoredValue(row, column, ParseTypedInput(typed));
}

bool CWorksheet::SetStoredValue(int row, int column, const QVariant& value)
{
    QVariant stored;
    // Only empty, text, double and bool values are stored. Any other type, an int included, is
    // refused before a cell is made.
    switch (value.userType()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::QString:
        stored = CellText(value.toString());
        break;
    case QMetaType::Double:
    case QMetaType::Bool:
        stored = value;
        break;
    default:
        return false;
    }
    SCell* cell = Touch(row, column);
    if (!cell)
        return false;
    cell->value = stored;
    const double width = stored.isValid() ? TextWidth(DisplayText(stored)) : 0;
    // The old width is uncounted and the new one counted, so the column's widest width follows
    // edits in both directions.
    if (width != cell->width) {
        CountWidth(column, cell->width, -1);
        CountWidth(column, width, 1);
        cell->width = width;
    }
    // Storing an invalid value in a default-font cell erases the cell.
    DropIfEmpty(row, column);
    return true;
}

QVariant CWorksheet::Value(int row, int column) const
{
    auto it = m_cells.find(Key(row, column));
    return it == m_cells.end() ? QVariant() : it->second.value;
}

bool CWorksheet::SetFont(int row, int column, const SCellFont& font)
{
    SCell* cell = Touch(row, column);
    if (!cell)
        return false;
    cell->font = font;
    DropIfEmpty(row, column);
    return true;
}

SCellFont CWorksheet::Font(int row, int column) const
{
    auto it = m_cells.find(Key(row, column));
    return it == m_cells.end() ? SCellFont() : it->second.font;
}

SUsedRange CWorksheet::UsedRange() const
{
    SUsedRange r;
    if (m_cells.empty())
        return r;
    // Keys order by row first, so the map's ends give the first and last rows, and the tally's
    // keys give the column bounds. Cells at B2 and D5 give row 2, column 2, 4 rows and 3 columns.
    int firstRow = m_cells.begin()->first.first;
    int lastRow = m_cells.rbegin()->first.first;
    int firstCol = m_columns.begin()->first;
    int lastCol = m_columns.rbegin()->first;
    r.row = firstRow;
    r.column = firstCol;
    r.rows = lastRow - firstRow + 1;
    r.columns = lastCol - firstCol + 1;
    return r;
}

bool CWorksheet::AutoFit(int firstColumn, int lastColumn)
{
    if (firstColumn < 1 || lastColumn > kMaxColumn || firstColumn > lastColumn)
        return false;
    auto widest = [this](int column) {
        auto it = m_columns.find(column);
        return it == m_columns.end() ? 0.0 : it->second.rbegin()->first;
    };
    // Drops fitted widths of columns in the range whose cells all have zero width now, so a
    // cleared column loses its old fit.
    for (auto it = m_widths.lower_bound(firstColumn); it != m_widths.end() && it->first <= lastColumn;)
        it = widest(it->first) > 0 ? std::next(it) : m_widths.erase(it);
    for (auto it = m_columns.lower_bound(firstColumn); it != m_columns.end() && it->first <= lastColumn; ++it) {
        const double w = it->second.rbegin()->first;
        if (w > 0) // a character's worth of margin, as Excel leaves
            m_widths[it->first] = std::min(w + 1.0, kMaxColumnWidth);
    }
    return true;
}

double CWorksheet::ColumnWidth(int column) const
{
    auto it = m_widths.find(column);
    // 0 means no fitted width has been set for the column.
    return it == m_widths.end() ? 0.0 : it->second;
}

std::unique_ptr<CWorkbook> CWorkbook::NewDefault()
{
    auto book = std::make_unique<CWorkbook>();
    book->AddSheet(QStringLiteral("Sheet1"));
    return book;
}

bool CWorkbook::AddSheet(const QString& name)
{
    // A sheet name must be non-empty and within kMaxSheetName, must not start or end with an
    // apostrophe, must hold no NUL or any of []:*?/\, and must differ case-insensitively from
    // every existing name.
    if (name.isEmpty() || name.size() > kMaxSheetName)
        return false;
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return false;
    for (QChar c : name) {
        ushort u = c.unicode();
        if (u == 0 || (u < 0x80 && std::strchr("[]:*?/\\", char(u))))
            return false;
    }
    for (const auto& s : m_sheets) {
        if (s->Name().compare(name, Qt::CaseInsensitive) == 0)
            return false;
    }
    m_sheets.push_back(std::make_unique<CWorksheet>(name));
    return true;
}

CWorksheet* CWorkbook::Sheet(int index)
{
    // An out-of-range index gives null instead of failing.
    return index >= 0 && index < SheetCount() ? m_sheets[size_t(index)].get() : nullptr;
}

const CWorksheet* CWorkbook::Sheet(int index) const
{
    return index >= 0 && index < SheetCount() ? m_sheets[size_t(index)].get() : nullptr;
}

bool CWorkbook::SetActiveIndex(int index)
{
    // An out-of-range index leaves the active sheet as it was.
    if (index < 0 || index >= SheetCount())
        return false;
    m_active = index;
    return true;
}

size_t CWorkbook::CellCount() const
{
    size_t n = 0;
    // Empty cells are erased as they arise, so the count covers only cells with a value or a
    // non-default font.
    for (const auto& s : m_sheets)
        n += s->Cells().size();
    return n;
}

}   // namespace orvxl
