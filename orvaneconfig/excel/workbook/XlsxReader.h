// Reads an Office Open XML workbook (zip of XML parts) into the workbook model: sheets,
// the active tab, cell values (shared, inline and formula strings, numbers, booleans,
// errors as their text) and each cell's italic flag and font colour.
//
// Workbooks come from users, so everything is bounded: the file, each part after
// inflating and all parts together, the markup of each part, the number of entries,
// sheets, strings, styles and cells, and every index and cell reference. A file that
// breaks any rule is refused as a whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "workbook/Workbook.h"

namespace orvxl {

constexpr size_t kMaxWorkbookFile = 64u << 20;    // bytes of the zip file
constexpr size_t kMaxPartBytes = 32u << 20;       // one part after inflating
constexpr size_t kMaxInflatedBytes = 64u << 20;   // all parts read, after inflating
constexpr size_t kMaxZipEntries = 4096;
constexpr size_t kMaxMarkup = 800000;       // '<' in one part: about one XML node each
constexpr size_t kMaxAttributes = 1600000;  // '=' in one part
constexpr int kMaxSheets = 256;
constexpr size_t kMaxStrings = 200000;
constexpr size_t kMaxStyles = 65536;        // fonts, and cell formats
constexpr size_t kMaxCells = 200000;        // over the whole workbook

// The bounds a read applies; the defaults are those for users' files. A writer reading
// back its own workbook may widen them to what that workbook needs.
struct SReadBounds {
    size_t workbookFile = kMaxWorkbookFile;
    size_t partBytes = kMaxPartBytes;
    size_t inflatedBytes = kMaxInflatedBytes;
    size_t markup = kMaxMarkup;
    size_t attributes = kMaxAttributes;
    size_t strings = kMaxStrings;
    size_t cells = kMaxCells;
};

// What a refused workbook file broke, as its reader tells the user.
enum class ERefusal {
    None,
    CannotOpen, // missing, not readable, or no regular file
    NotWorkbook, // no workbook these readers take, or a broken one
    TooManyCells, // the bound on cells, or on the markup or texts of the cells
    TooLarge, // a bound on bytes, parts, sheets or styles
};

// Reads a regular file of at most limit bytes, without blocking on a FIFO or the like.
bool ReadFileBytes(const std::string& path, size_t limit, std::vector<unsigned char>& out, std::string& why,
                   ERefusal* refusal = nullptr);

// Null when data is not a workbook this reader accepts; why then says what broke, and
// refusal which kind of rule it was.
std::unique_ptr<CWorkbook> ReadXlsx(const void* data, size_t size, std::string* why = nullptr,
                                    ERefusal* refusal = nullptr, const SReadBounds& bounds = SReadBounds());

// The parts of a package by name, so the reader can also run over parts that are not
// zipped (the fuzz target feeds it XML directly).
class IPartSource {
public:
    virtual ~IPartSource() = default;
    // False when the part is missing or unreadable; why says which.
    virtual bool Read(const std::string& name, std::string& out, std::string& why) = 0;
};
std::unique_ptr<CWorkbook> ReadXlsxParts(IPartSource& parts, std::string* why = nullptr, ERefusal* refusal = nullptr);

}   // namespace orvxl
