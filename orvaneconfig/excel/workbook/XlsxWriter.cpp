#include "workbook/XlsxWriter.h"

#include <xlsxwriter.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "SFFileReplace.h"
#include "workbook/XlsxReader.h"

namespace orvxl {

namespace {

void Say(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
}

// Formats are made once per distinct font.
class CFormats {
public:
    explicit CFormats(lxw_workbook* wb) : m_wb(wb) {}
    lxw_format* For(const SCellFont& font)
    {
        if (font.IsDefault())
            return nullptr;
        std::pair<bool, long long> key(font.italic, font.hasColor ? (long long)(font.color & 0xFFFFFF) : -1);
        auto it = m_formats.find(key);
        if (it != m_formats.end())
            return it->second;
        lxw_format* f = workbook_add_format(m_wb);
        if (!f)
            return nullptr;
        if (font.italic)
            format_set_italic(f);
        if (font.hasColor) {
            lxw_color_t rgb = font.color & 0xFFFFFF;
            // 0 means "no colour" to the library; black has its own value.
            format_set_font_color(f, rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb);
        }
        m_formats[key] = f;
        return f;
    }

private:
    lxw_workbook* m_wb;
    std::map<std::pair<bool, long long>, lxw_format*> m_formats;
};

// Readers take "_xHHHH_" for the character it names; the library escapes control
// characters that way but leaves such text as it is, so its underscore is escaped here.
QByteArray CellUtf8(const QString& text)
{
    static const QRegularExpression escape(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    if (!text.contains(QLatin1String("_x")))
        return text.toUtf8();
    QString escaped = text;
    return escaped.replace(escape, QStringLiteral("_x005F_")).toUtf8();
}

lxw_error WriteCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const SCell& cell, lxw_format* fmt)
{
    switch (cell.value.userType()) {
    case QMetaType::QString:
        return worksheet_write_string(ws, row, col, CellUtf8(cell.value.toString()).constData(), fmt);
    case QMetaType::Double:
        return worksheet_write_number(ws, row, col, cell.value.toDouble(), fmt);
    case QMetaType::Bool:
        return worksheet_write_boolean(ws, row, col, cell.value.toBool() ? 1 : 0, fmt);
    default:
        return fmt ? worksheet_write_blank(ws, row, col, fmt) : LXW_NO_ERROR;
    }
}

// Fills the library's workbook; false at the first call it refuses.
bool Fill(lxw_workbook* wb, const CWorkbook& book, std::string* why)
{
    CFormats formats(wb);
    for (int i = 0; i < book.SheetCount(); ++i) {
        const CWorksheet* sheet = book.Sheet(i);
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet->Name().toUtf8().constData());
        if (!ws) {
            Say(why, "sheet name refused");
            return false;
        }
        for (const auto& kv : sheet->Cells()) {
            lxw_error err = WriteCell(ws, lxw_row_t(kv.first.first - 1), lxw_col_t(kv.first.second - 1),
                                      kv.second, formats.For(kv.second.font));
            if (err != LXW_NO_ERROR) {
                Say(why, std::string("cell refused: ") + lxw_strerror(err));
                return false;
            }
        }
        for (const auto& w : sheet->ColumnWidths()) {
            lxw_col_t col = lxw_col_t(w.first - 1);
            if (worksheet_set_column(ws, col, col, w.second, nullptr) != LXW_NO_ERROR) {
                Say(why, "column width refused");
                return false;
            }
        }
        if (i == book.ActiveIndex())
            worksheet_activate(ws);
    }
    return true;
}

bool SameValue(const QVariant& a, const QVariant& b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() != QMetaType::Double)
        return a == b;
    // Numbers are written with 16 significant digits.
    double x = a.toDouble(), y = b.toDouble();
    return std::fabs(x - y) <= 1e-14 * std::max(std::fabs(x), std::fabs(y));
}

// What the read-back of a book of cells in rows, with textBytes of UTF-8 text, '=' of
// them in its texts and styled cells with a font of their own, may meet: generous per
// cell and row (a cell's markup is four tags and three attributes; escaping makes text
// up to seven times longer), never less than the bounds for users' files.
SReadBounds BoundsFor(size_t cells, size_t rows, size_t textBytes, size_t equals, size_t styled)
{
    SReadBounds b;
    const size_t bytes = 64 * cells + 128 * rows + 8 * textBytes + 512 * styled + (1u << 20);
    b.cells = std::max(b.cells, cells);
    b.strings = std::max(b.strings, cells);
    b.markup = std::max(b.markup, 8 * cells + 4 * rows + 4096);
    b.attributes = std::max(b.attributes, 8 * cells + 8 * rows + equals + 4096);
    b.partBytes = std::max(b.partBytes, bytes);
    b.inflatedBytes = std::max(b.inflatedBytes, bytes);
    b.workbookFile = std::max(b.workbookFile, bytes);
    return b;
}

// The read-back's bounds grow with the book, up to those of a device list of a million
// rows of ten columns of short texts, which no site reaches.
SReadBounds ReadBackBounds(const CWorkbook& book)
{
    static const SReadBounds ceiling = BoundsFor(10000000, 1000000, 160000000, 10000000, 0);
    size_t cells = 0, rows = 0, textBytes = 0, equals = 0, styled = 0;
    for (int i = 0; i < book.SheetCount(); ++i) {
        int lastRow = 0;
        for (const auto& kv : book.Sheet(i)->Cells()) {
            ++cells;
            rows += kv.first.first != lastRow;
            lastRow = kv.first.first;
            styled += !kv.second.font.IsDefault();
            if (kv.second.value.userType() == QMetaType::QString) {
                const QString text = kv.second.value.toString();
                textBytes += size_t(text.size()) * 3; // UTF-8 of UTF-16 units, at most
                equals += size_t(text.count(QLatin1Char('=')));
            }
        }
    }
    SReadBounds b = BoundsFor(cells, rows, textBytes, equals, styled);
    b.cells = std::min(b.cells, ceiling.cells);
    b.strings = std::min(b.strings, ceiling.strings);
    b.markup = std::min(b.markup, ceiling.markup);
    b.attributes = std::min(b.attributes, ceiling.attributes);
    b.partBytes = std::min(b.partBytes, ceiling.partBytes);
    b.inflatedBytes = std::min(b.inflatedBytes, ceiling.inflatedBytes);
    b.workbookFile = std::min(b.workbookFile, ceiling.workbookFile);
    return b;
}

// The library does not notice every failed write of its parts, so the written file is
// read back: it must hold every sheet and cell of the workbook.
bool ReadsBackWhole(const CWorkbook& book, const std::string& path, std::string* why)
{
    const SReadBounds bounds = ReadBackBounds(book);
    std::vector<unsigned char> data;
    std::string note;
    std::unique_ptr<CWorkbook> back;
    if (ReadFileBytes(path, bounds.workbookFile, data, note))
        back = ReadXlsx(data.data(), data.size(), &note, nullptr, bounds);
    bool same = back && back->SheetCount() == book.SheetCount() && back->ActiveIndex() == book.ActiveIndex();
    for (int i = 0; same && i < book.SheetCount(); ++i) {
        const auto& want = book.Sheet(i)->Cells();
        const auto& got = back->Sheet(i)->Cells();
        same = back->Sheet(i)->Name() == book.Sheet(i)->Name() && got.size() == want.size();
        for (auto w = want.begin(), g = got.begin(); same && w != want.end(); ++w, ++g)
            same = w->first == g->first && SameValue(w->second.value, g->second.value) && w->second.font == g->second.font;
    }
    if (!same)
        Say(why, "the written file does not read back whole" + (note.empty() ? std::string() : ": " + note));
    return same;
}

}   // namespace

bool WriteXlsx(const CWorkbook& book, const std::string& path, std::string* why)
{
    if (path.empty() || path.back() == '/' || book.SheetCount() == 0) {
        Say(why, "nothing to write");
        return false;
    }
    // libxlsxwriter writes the file itself: at the staged path, put in place of path only
    // when it reads back whole.
    CSFStagedFile staged(path);
    if (!staged.IsOpen()) {
        Say(why, "cannot replace the target: " + staged.Error());
        return false;
    }

    lxw_workbook_options options = {};
    lxw_workbook* wb = workbook_new_opt(staged.StagedPath().c_str(), &options);
    bool ok = wb != nullptr;
    if (!ok)
        Say(why, "cannot start the workbook");
    else
        ok = Fill(wb, book, why);
    if (wb) {
        lxw_error err = workbook_close(wb);   // writes the file and frees wb
        if (ok && err != LXW_NO_ERROR) {
            Say(why, std::string("writing failed: ") + lxw_strerror(err));
            ok = false;
        }
    }
    if (ok && !ReadsBackWhole(book, staged.StagedPath(), why))
        ok = false;
    if (ok && !staged.Commit()) {
        Say(why, "cannot replace the target: " + staged.Error());
        ok = false;
    }
    return ok;
}

}   // namespace orvxl
