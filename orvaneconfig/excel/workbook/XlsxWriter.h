// Writes a workbook as an Office Open XML file with libxlsxwriter.
#pragma once

#include <string>

#include "workbook/Workbook.h"

namespace orvxl {

// Writes book to a file staged beside path, reads it back, and puts it in place of path
// (CSFStagedFile: through a link, keeping the mode), so path holds either its old content
// or the whole new workbook. path: UTF-8 file name.
// The read-back's bounds grow with the workbook up to a fixed ceiling (a device list of a
// million rows); a workbook beyond it is not saved.
bool WriteXlsx(const CWorkbook& book, const std::string& path, std::string* why = nullptr);

}   // namespace orvxl
