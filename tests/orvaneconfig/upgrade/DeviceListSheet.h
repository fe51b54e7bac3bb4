// A device list workbook of many rows for the upgrade page's import: the columns Type,
// Model, IP, Port and MAC, written straight with libxlsxwriter (the workbook layer reads
// back what it saves, and refuses the largest lists). Shared by the page's tests and its
// import benchmark.
#pragma once

#include <cstdio>
#include <string>

#include <xlsxwriter.h>

namespace upgradesheet {

// Row r (1 to rows) holds 10.x.y.z and 02:7b:00:x:y:z with x.y.z the 24 bits of r; with
// all ten columns also the serial number, version, mask, gateway and initial status.
inline bool WriteListRows(const std::string& path, int rows, bool tenColumns = false)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const char* titles[]
        = {"Type", "Model", "IP", "Port", "MAC", "Serial No.", "Version", "Subnet Mask", "Gateway", "Initial Status"};
    for (int c = 0; c < (tenColumns ? 10 : 5); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr);
    char ip[32], mac[32], serial[32];
    for (int r = 1; r <= rows; ++r) {
        std::snprintf(ip, sizeof ip, "10.%d.%d.%d", (r >> 16) & 255, (r >> 8) & 255, r & 255);
        std::snprintf(mac, sizeof mac, "02:7b:00:%02x:%02x:%02x", (r >> 16) & 255, (r >> 8) & 255, r & 255);
        worksheet_write_string(sheet, lxw_row_t(r), 0, "IPC", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 1, "ZQ-CAM-7", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 2, ip, nullptr);
        worksheet_write_number(sheet, lxw_row_t(r), 3, 37777, nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 4, mac, nullptr);
        if (!tenColumns)
            continue;
        std::snprintf(serial, sizeof serial, "ZQSN%08d", r);
        worksheet_write_string(sheet, lxw_row_t(r), 5, serial, nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 6, "2.1.0", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 7, "255.0.0.0", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 8, "10.0.0.1", nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 9, "Initialized", nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

} // namespace upgradesheet
