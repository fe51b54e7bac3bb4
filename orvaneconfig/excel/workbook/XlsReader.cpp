#include "workbook/XlsReader.h"

#include <freexl.h>

#include "workbook/XlsxReader.h"

namespace orvxl {

namespace {

// Closes a freexl handle on every way out.
class CXlsHandle {
public:
    ~CXlsHandle()
    {
        if (m_h)
            freexl_close(m_h);
    }
    const void** Out() { return &m_h; }
    const void* Get() const { return m_h; }

private:
    const void* m_h = nullptr;
};

bool SheetCount(const void* h, unsigned& count)
{
    unsigned int n = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &n) != FREEXL_OK || n == 0 || n > unsigned(kMaxSheets))
        return false;
    count = n;
    return true;
}

// The declared grid of every sheet, read without loading any cell.
bool GridFits(const std::string& path)
{
    CXlsHandle info;
    unsigned count = 0;
    if (freexl_open_info(path.c_str(), info.Out()) != FREEXL_OK || !SheetCount(info.Get(), count))
        return false;
    unsigned long total = 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(info.Get(), (unsigned short)i) != FREEXL_OK ||
            freexl_worksheet_dimensions(info.Get(), &rows, &cols) != FREEXL_OK)
            return false;
        total += (unsigned long)rows * cols;
        if (total > kMaxXlsGrid)
            return false;
    }
    return true;
}

QVariant CellValue(const FreeXL_CellValue& v)
{
    switch (v.type) {
    case FREEXL_CELL_INT:
        return double(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return v.value.double_value;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return v.value.text_value ? QVariant(QString::fromUtf8(v.value.text_value)) : QVariant();
    default:
        return QVariant();
    }
}

}   // namespace

std::unique_ptr<CWorkbook> ReadXls(const std::string& path, std::string* why)
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return nullptr;
    };
    if (!GridFits(path))
        return fail("not a legacy workbook, or its sheets are too large");
    CXlsHandle h;
    unsigned count = 0;
    if (freexl_open(path.c_str(), h.Out()) != FREEXL_OK || !SheetCount(h.Get(), count))
        return fail("legacy workbook unreadable");
    auto book = std::make_unique<CWorkbook>();
    size_t cells = 0;
    for (unsigned i = 0; i < count; ++i) {
        const char* name = nullptr;
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_get_worksheet_name(h.Get(), (unsigned short)i, &name) != FREEXL_OK || !name ||
            !book->AddSheet(QString::fromUtf8(name)))
            return fail("bad sheet name");
        if (freexl_select_active_worksheet(h.Get(), (unsigned short)i) != FREEXL_OK ||
            freexl_worksheet_dimensions(h.Get(), &rows, &cols) != FREEXL_OK ||
            rows > unsigned(kMaxRow) || cols > kMaxColumn)
            return fail("bad sheet dimensions");
        CWorksheet* sheet = book->Sheet(book->SheetCount() - 1);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h.Get(), r, c, &v) != FREEXL_OK)
                    return fail("unreadable cell");
                QVariant value = CellValue(v);
                if (!value.isValid())
                    continue;
                if (++cells > kMaxCells)
                    return fail("too many cells");
                sheet->SetStoredValue(int(r) + 1, int(c) + 1, value);
            }
        }
    }
    if (why)
        why->clear();
    return book;
}

}   // namespace orvxl
