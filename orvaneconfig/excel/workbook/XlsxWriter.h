// Writes a workbook as an Office Open XML file with libxlsxwriter.
#pragma once

#include <string>

#include "workbook/Workbook.h"

namespace orvxl {

// Writes book to a file staged beside path, reads it back, and puts it in place of path
// (CSFStagedFile: through a link, keeping the mode), so path holds either its old content
// or the whole new workbook. path: UTF-8 file name.
// A workbook beyond what the reader accepts (XlsxReader.h) is not saved.
bool WriteXlsx(const CWorkbook& book, const std::string& path, std::string* why = nullptr);

}   // namespace orvxl
