// The device-list file: a header row of translated column names, then one row of ten
// fields per device. Fields holding a comma, a quote or a line end are quoted on export;
// quoted fields are accepted on import, plain files read as before. A text field that a
// spreadsheet would run as a formula gets a "'" in front on export, taken off on import.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/DeviceInfo.h"

class CSFReplaceWriter;

// A row read from the file, kept small until its device record is made (a record is
// several kilobytes, the texts of a row a few dozen bytes).
struct DeviceListRow {
    std::string type, model, ip, mac, serial, version, mask, gateway;
    int port = 0;
    BYTE initStatus = 0;

    static DeviceListRow From(const DEVICE_SEARCH_INFO& record);
    // Fills a zeroed record as the reader would have.
    void To(DEVICE_SEARCH_INFO& record) const;
};

enum CsvReadStatus : int {
    CSV_READ_OK = 0,
    CSV_READ_CANNOT_OPEN = 1,
    CSV_READ_TOO_LARGE = 2,    // more than kMaxFileBytes
    CSV_READ_TOO_MANY_ROWS = 3 // more than kMaxRows device rows
};

class CDeviceListCsv {
public:
    // path: UTF-8 file name; nothing is opened yet.
    explicit CDeviceListCsv(const char* path);
    ~CDeviceListCsv();
    CDeviceListCsv(const CDeviceListCsv&) = delete;
    CDeviceListCsv& operator=(const CDeviceListCsv&) = delete;

    // Limits of a file that is read; a larger file is refused as a whole.
    static constexpr int kMaxRows = 100000;
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    // Starts the new file beside the path (CSFReplaceWriter) and writes the header; false
    // when it cannot be created. The file of that name is replaced only by Commit.
    bool WriteDeviceListHeader();
    // Appends one row; the record's model is cut at its first carriage return in place
    // (callers pass a copy). False when the row could not be written.
    bool WriteDeviceRow(DEVICE_SEARCH_INFO* record);
    // Writes everything to disk and puts the new file in place of any old one; false (and
    // the old file left as it was) when any write, the flush or the close failed.
    bool Commit();

    // Reads the file read-only and hands every usable row to onRow as it is read, before
    // anything is kept: a row of ten or more fields whose port is 1 to 65535. Refuses a
    // file beyond the limits before the first row.
    CsvReadStatus ReadDeviceRows(const std::function<void(const DEVICE_SEARCH_INFO&)>& onRow);
    // The same, appending one zero-filled record per usable row; false when the file
    // cannot be read or is refused.
    bool ReadDeviceList(std::vector<DEVICE_INFO>& out);
    CsvReadStatus GetReadStatus() const { return m_readStatus; }

    // Reads a whole file of at most kMaxFileBytes into bytes (also files without a size,
    // such as pipes); a larger file is refused before it is read whole.
    static CsvReadStatus ReadBoundedFile(const QString& path, QByteArray& bytes);

private:
    bool WriteRow(const std::vector<QByteArray>& fields);

    QString m_path;
    std::unique_ptr<CSFReplaceWriter> m_pOut;
    CsvReadStatus m_readStatus = CSV_READ_OK;
};
