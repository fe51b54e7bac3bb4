// Reads the values of a legacy binary workbook (.xls, BIFF in a compound file) with
// libfreexl: every sheet in order, the first one active; no fonts or widths.
#pragma once

#include <memory>
#include <string>

#include "workbook/Workbook.h"
#include "workbook/XlsxReader.h"

namespace orvxl {

// Rows times columns over all sheets, as the file declares them; the library reserves
// room for each of them, so a larger grid is refused before it is loaded.
constexpr unsigned long kMaxXlsGrid = 2000000;

// Null when the file cannot be read as a legacy workbook; why then says what broke, and
// refusal which kind of rule it was.
std::unique_ptr<CWorkbook> ReadXls(const std::string& path, std::string* why = nullptr, ERefusal* refusal = nullptr);

}   // namespace orvxl
