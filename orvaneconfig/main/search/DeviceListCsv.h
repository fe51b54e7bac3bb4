// The device-list file: a header row of translated column names, then one row of ten
// fields per device. Fields holding a comma, a quote or a line end are quoted on export;
// quoted fields are accepted on import, plain files read as before.
#pragma once

#include <QByteArray>

#include <vector>

#include "DeviceInfo.h"

class QFile;

class CDeviceListCsv {
public:
    // path: UTF-8 file name; nothing is opened yet.
    explicit CDeviceListCsv(const char* path);
    ~CDeviceListCsv();
    CDeviceListCsv(const CDeviceListCsv&) = delete;
    CDeviceListCsv& operator=(const CDeviceListCsv&) = delete;

    // Replaces any file of that name and writes the header; false when it cannot be created.
    bool WriteDeviceListHeader();
    // Appends one row; the record's model is cut at its first carriage return in place
    // (callers pass a copy). False when the row could not be written.
    bool WriteDeviceRow(DEVICE_SEARCH_INFO* record);
    // Opens the file read-only and appends one zero-filled record per row of ten or more
    // fields; false when the file cannot be opened.
    bool ReadDeviceList(std::vector<DEVICE_INFO>& out);

private:
    bool WriteRow(const std::vector<QByteArray>& fields);

    QFile* m_pFile;
};
