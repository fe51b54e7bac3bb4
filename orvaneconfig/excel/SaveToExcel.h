// One workbook session: Open a workbook file (or a new workbook), let the workbook
// writers and readers work on its active sheet cell by cell, SaveAs under a path, Close.
// The screens call it on the UI thread, one object each.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GB28181Template.h"
#include "common/DeviceInfo.h"
#include "workbook/Workbook.h"
#include "workbook/WorkbookApp.h"

// The texts of a device list workbook in the language of the moment: taken on the UI thread
// (where the lookup lives) for a writer that may run on another.
struct DeviceListTexts {
    QString headers[10];
    QString initialized, notInitialized;
    static DeviceListTexts Current();
};

// What one device's row of the list is made of, kept compact: a list export holds one per
// ticked row, and the whole search record is 3 KB.
struct DeviceSheetRow {
    std::string type, model, ip, mac, serial, version, mask, gateway;
    int port = 0;
    uint8_t initStatus = 0;
    static DeviceSheetRow Of(const DEVICE_SEARCH_INFO& record);
};

class CSaveToExcel : public QObject {
    Q_OBJECT
public:
    CSaveToExcel();
    ~CSaveToExcel() override;

    // Opens the workbook at path (UTF-8), or a new one with a sheet "Sheet1" when the
    // file is missing or not a readable workbook. Replaces a workbook still open.
    // False only when the workbook layer is not available.
    bool Open(const std::string& path);
    // Saves the open workbook under path (UTF-8), replacing a file there only with a
    // completely written one. False without an open workbook or when writing failed.
    bool SaveAs(const std::string& path);
    // Drops the open workbook without saving; the application stays for the next Open.
    bool Close();
    // The last Open read its file (false: it gave a new workbook, or the layer is away);
    // and when it did not, what the file was refused for.
    bool OpenedFile() const { return m_pExcel && m_pWorkBook && m_pExcel->LastOpenRead(); }
    orvxl::ERefusal OpenRefusal() const { return m_pExcel ? m_pExcel->LastOpenRefusal() : orvxl::ERefusal::CannotOpen; }

    // The GB28181 template: header row, a sample row and two comment cells on the active
    // sheet, columns A:AN fitted. False without an open workbook.
    bool WriteGB28181Template();
    // Adds or replaces one record per data row of the active sheet under its column A
    // text; never removes any. Rows without that text are skipped. Nothing without an
    // open workbook.
    void ReadGB28181Template(GB28181_TEMPLATE_MAP* result);

    // The upgrade device list. The header writer takes the active sheet and keeps it
    // for the row writer, which appends one device below the used rows. False without
    // an open workbook (header) or a kept sheet (row).
    // The first forms take the current language's texts (UI thread only).
    bool WriteDeviceListHeader();
    bool WriteDeviceRow(const DEVICE_SEARCH_INFO* record);
    bool WriteDeviceListHeader(const DeviceListTexts& texts);
    bool WriteDeviceRow(const DeviceSheetRow& row, const DeviceListTexts& texts);
    // Appends one zero-filled record per data row of the active sheet that holds an IP
    // text (column C). The last column gives init status 2 for the text initialized, 1 for
    // notInitialized and 255 for anything else; the first form takes the current
    // language's texts (so only on the UI thread, where the lookup lives).
    void ReadDeviceList(std::vector<DEVICE_INFO>& devices);
    void ReadDeviceList(std::vector<DEVICE_INFO>& devices, const QString& initialized, const QString& notInitialized);

    // Records one read takes at most, far beyond any real site; rows beyond are left and
    // ReadWasCut tells the screen, which shows kReadCutText.
    static constexpr int kMaxReadRecords = 100000;
    static constexpr const wchar_t* kReadCutText =
        L"The workbook holds more than 100000 rows; only the first 100000 are read.";
    bool ReadWasCut() const { return m_readCut; }
    // A smaller bound for this object (tests).
    void SetMaxReadRecords(int records) { m_maxReadRecords = records; }

    // Sheet and cell access of the workbook writers and readers: each works on the
    // current sheet and does nothing (false, an invalid value) without one.
    // TakeActiveSheet makes the open workbook's active sheet the current one.
    bool TakeActiveSheet();
    void ReleaseSheet() { m_pWorkSheet = nullptr; }
    bool HasSheet() const { return m_pWorkSheet != nullptr; }
    // Rows and columns count from 1. A text is taken as typed input: "'0001" stays a
    // text, "TRUE" becomes a boolean, "0001" the number 1.
    bool SetCellValue(int row, int column, const QString& typed);
    // A text cell whatever the text looks like ("" empties the cell).
    bool SetCellText(int row, int column, const QString& text);
    // Invalid for an empty cell, else a double, a bool or a QString.
    QVariant CellValue(int row, int column) const;
    bool SetCellItalic(int row, int column, bool italic);
    bool SetCellColor(int row, int column, const QColor& color);
    orvxl::SCellFont CellFont(int row, int column) const;
    bool UsedRange(orvxl::SUsedRange& range) const;
    // Rows the workbook readers read: from the row after the used range's first row
    // through its last row. False without a current sheet.
    bool DataRows(int& first, int& last) const;
    // Calls take(row) for every data row (DataRows) that holds a cell and a text in
    // keyColumn, in row order, at most kMaxReadRecords times (or the bound set); only rows that hold cells
    // are visited, however far apart. Sets ReadWasCut when keyed rows were left.
    void ForEachKeyedRow(int keyColumn, const std::function<void(int row)>& take);
    // columns: a range of column letters such as "A:AN".
    bool AutoFitColumns(const char* columns);

    // The open workbook, null when none is open.
    const orvxl::CWorkbook* Workbook() const { return m_pWorkBook.get(); }
    // Why the last Open gave a new workbook, or the last SaveAs failed.
    std::string LastNote() const { return m_pExcel ? m_pExcel->LastNote() : std::string(); }

protected:
    std::unique_ptr<orvxl::CWorkbookApp> m_pExcel;
    std::unique_ptr<orvxl::CWorkbook> m_pWorkBook;
    orvxl::CWorksheet* m_pWorkSheet = nullptr;   // belongs to m_pWorkBook
    bool m_readCut = false;
    int m_maxReadRecords = kMaxReadRecords;
};
