/*
 * Holds one workbook session over the orvxl workbook layer: an application object made on first
 * Open, the open workbook, and a current sheet pointer into that workbook. The workbook writers
 * and readers first call TakeActiveSheet, then work through the cell helpers, each of which does
 * nothing without a current sheet. ForEachKeyedRow is the shared read loop: it walks only the
 * stored cells of the data rows and stops at the record bound.
 */
#include "SaveToExcel.h"

#include <QtGlobal>

CSaveToExcel::CSaveToExcel() : QObject(nullptr)
{
}

CSaveToExcel::~CSaveToExcel() = default;

bool CSaveToExcel::Open(const std::string& path)
{
    // The application is made once and kept. Close leaves it, so a later Open reuses it.
    if (!m_pExcel)
        m_pExcel = std::make_unique<orvxl::CWorkbookApp>();
    if (!m_pExcel->Available())
        return false;
    // The sheet pointer belongs to the workbook being replaced, so it is cleared before that
    // workbook goes.
    m_pWorkSheet = nullptr;
    // Returns true even when Open gave a new workbook instead of reading the file; OpenedFile
    // tells the two apart.
    m_pWorkBook = m_pExcel->Open(path);
    return true;
}

bool CSaveToExcel::SaveAs(const std::string& path)
{
    if (!m_pExcel || !m_pWorkBook)
        return false;
    return m_pExcel->SaveAs(*m_pWorkBook, path);
}

bool CSaveToExcel::Close()
{
    // Cleared first for the same reason as in Open: the sheet dies with the workbook.
    m_pWorkSheet = nullptr;
    m_pWorkBook.reset();
    return true;
}

bool CSaveToExcel::TakeActiveSheet()
{
    m_pWorkSheet = m_pWorkBook ? m_pWorkBook->ActiveSheet() : nullptr;
    return m_pWorkSheet != nullptr;
}

bool CSaveToExcel::SetCellValue(int row, int column, const QString& typed)
{
    return m_pWorkSheet && m_pWorkSheet->SetValue(row, column, typed);
}

bool CSaveToExcel::SetCellText(int row, int column, const QString& text)
{
    // An empty text becomes an invalid value, which empties the cell instead of storing "".
    return m_pWorkSheet && m_pWorkSheet->SetStoredValue(row, column, text.isEmpty() ? QVariant() : QVariant(text));
}

QVariant CSaveToExcel::CellValue(int row, int column) const
{
    return m_pWorkSheet ? m_pWorkSheet->Value(row, column) : QVariant();
}

bool CSaveToExcel::SetCellItalic(int row, int column, bool italic)
{
    if (!m_pWorkSheet)
        return false;
    orvxl::SCellFont font = m_pWorkSheet->Font(row, column);
    font.italic = italic;
    return m_pWorkSheet->SetFont(row, column, font);
}

bool CSaveToExcel::SetCellColor(int row, int column, const QColor& color)
{
    if (!m_pWorkSheet || !color.isValid())
        return false;
    orvxl::SCellFont font = m_pWorkSheet->Font(row, column);
    font.hasColor = true;
    // Drops the alpha byte: the comment colour (56, 102, 152) is stored as 0x386698.
    font.color = color.rgb() & 0xFFFFFF;
    return m_pWorkSheet->SetFont(row, column, font);
}

orvxl::SCellFont CSaveToExcel::CellFont(int row, int column) const
{
    return m_pWorkSheet ? m_pWorkSheet->Font(row, column) : orvxl::SCellFont();
}

bool CSaveToExcel::UsedRange(orvxl::SUsedRange& range) const
{
    if (!m_pWorkSheet)
        return false;
    range = m_pWorkSheet->UsedRange();
    return true;
}

bool CSaveToExcel::DataRows(int& first, int& last) const
{
    orvxl::SUsedRange r;
    if (!UsedRange(r))
        return false;
    // Skips the used range's first row, taken as the header. For example, a used range starting at
    // row 1 with 5 rows gives data rows 2 to 5.
    first = r.row + 1;
    last = r.row + r.rows - 1;
    return true;
}

void CSaveToExcel::ForEachKeyedRow(int keyColumn, const std::function<void(int row)>& take)
{
    m_readCut = false;
    int first = 0, last = 0;
    if (!DataRows(first, last))
        return;
    // The used range may span a million rows with two cells in it: walk the cells.
    const auto& cells = m_pWorkSheet->Cells();
    int taken = 0;
    // Cells are ordered by row, then column. Looking up {row + 1, 0} jumps straight to the next
    // row's first stored cell, so each row is visited once however many cells it holds.
    for (auto it = cells.lower_bound({first, 0}); it != cells.end() && it->first.first <= last;
         it = cells.lower_bound({it->first.first + 1, 0})) {
        const int row = it->first.first;
        if (m_pWorkSheet->Value(row, keyColumn).toString().isEmpty())
            continue;
        // The bound is checked before take, so a read is marked cut only when a further keyed row
        // exists. With a bound of 2 and three keyed rows, two are taken and the third sets
        // m_readCut.
        if (taken >= m_maxReadRecords) {
            m_readCut = true;
            qWarning("Workbook read stops at %d records; row %d and those below are left", m_maxReadRecords, row);
            return;
        }
        take(row);
        ++taken;
    }
}

bool CSaveToExcel::AutoFitColumns(const char* columns)
{
    int first = 0, last = 0;
    // A range that fails to parse, for example "A:B:C", fits nothing and returns false.
    return m_pWorkSheet && columns && orvxl::ParseColumnRange(QString::fromLatin1(columns), first, last) &&
           m_pWorkSheet->AutoFit(first, last);
}
