#include "workbook/XlsReader.h"

#include <freexl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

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

// The sheets of the workbook; 0 when the library cannot tell.
unsigned SheetCount(const void* h)
{
    unsigned int n = 0;
    return freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &n) == FREEXL_OK ? n : 0;
}

uint32_t U32(const std::vector<unsigned char>& d, size_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

uint16_t U16(const std::vector<unsigned char>& d, size_t at)
{
    return uint16_t(d[at] | d[at + 1] << 8);
}

// The streams of a compound file, read from its bytes alone. The library reserves a
// slot for every cell a sheet declares as soon as it parses the sheet, even when asked
// for information only, so the declared grid is read here before the library sees it.
class CCompoundFile {
public:
    explicit CCompoundFile(const std::vector<unsigned char>& d) : m_d(d) {}

    bool Load()
    {
        if (m_d.size() < 512 || U16(m_d, 0x1E) < 9 || U16(m_d, 0x1E) > 12 || U16(m_d, 0x20) > U16(m_d, 0x1E))
            return false;
        m_shift = U16(m_d, 0x1E);
        m_miniShift = U16(m_d, 0x20);
        m_cutoff = U32(m_d, 0x38);
        // The allocation table's sectors: 109 in the header, the rest in a chain of lists.
        std::vector<uint32_t> tableSectors;
        uint32_t tableCount = U32(m_d, 0x2C);
        if (tableCount > SectorCount())
            return false;
        for (size_t i = 0; i < 109 && tableSectors.size() < tableCount; ++i)
            tableSectors.push_back(U32(m_d, 0x4C + 4 * i));
        uint32_t next = U32(m_d, 0x44);
        for (size_t hops = 0; tableSectors.size() < tableCount; ++hops) {
            if (hops > SectorCount() || !SectorFits(next))
                return false;
            size_t at = Offset(next), per = SectorSize() / 4 - 1;
            for (size_t i = 0; i < per && tableSectors.size() < tableCount; ++i)
                tableSectors.push_back(U32(m_d, at + 4 * i));
            next = U32(m_d, at + 4 * per);
        }
        for (uint32_t s : tableSectors) {
            if (!SectorFits(s))
                return false;
            for (size_t i = 0; i < SectorSize() / 4; ++i)
                m_fat.push_back(U32(m_d, Offset(s) + 4 * i));
        }
        std::vector<unsigned char> dir, miniFat;
        if (!Chain(U32(m_d, 0x30), SIZE_MAX, dir) || dir.size() < 128 ||
            !Chain(U32(m_d, 0x3C), SIZE_MAX, miniFat))
            return false;
        for (size_t i = 0; i + 4 <= miniFat.size(); i += 4)
            m_miniFat.push_back(U32(miniFat, i));
        m_dir = std::move(dir);
        // The root entry holds the small streams, each in a chain of mini sectors.
        return Chain(U32(m_dir, 0x74), U32(m_dir, 0x78), m_mini);
    }

    // Every stream named name (in any case), whole; false when one cannot be read.
    bool Streams(const std::string& name, std::vector<std::vector<unsigned char>>& out) const
    {
        for (size_t e = 0; e + 128 <= m_dir.size(); e += 128) {
            std::string entry;
            for (size_t i = 0; i + 2 < std::min<size_t>(U16(m_dir, e + 0x40), 64); i += 2)
                entry += char(std::tolower(m_dir[e + i]));
            if (m_dir[e + 0x42] != 2 || entry != name)
                continue;
            std::vector<unsigned char> data;
            uint32_t size = U32(m_dir, e + 0x78);
            if (!(size < m_cutoff ? MiniChain(U32(m_dir, e + 0x74), size, data)
                                  : Chain(U32(m_dir, e + 0x74), size, data)))
                return false;
            out.push_back(std::move(data));
        }
        return true;
    }

private:
    static constexpr uint32_t kEnd = 0xFFFFFFFE;

    size_t SectorSize() const { return size_t(1) << m_shift; }
    size_t SectorCount() const { return m_d.size() >> m_shift; }
    size_t Offset(uint32_t s) const { return (size_t(s) + 1) << m_shift; }
    bool SectorFits(uint32_t s) const { return s < SectorCount() && Offset(s) + SectorSize() <= m_d.size(); }

    // A chain of sectors from first up to want bytes (all of it for SIZE_MAX); a chain
    // that loops, leaves the file or ends early is broken.
    bool Chain(uint32_t s, size_t want, std::vector<unsigned char>& out) const
    {
        for (size_t hops = 0; s != kEnd && out.size() < want; ++hops) {
            if (hops > m_fat.size() || !SectorFits(s) || s >= m_fat.size())
                return false;
            out.insert(out.end(), m_d.begin() + Offset(s), m_d.begin() + Offset(s) + SectorSize());
            s = m_fat[s];
        }
        if (want == SIZE_MAX)
            return true;
        if (out.size() < want)
            return false;
        out.resize(want);
        return true;
    }

    bool MiniChain(uint32_t s, size_t want, std::vector<unsigned char>& out) const
    {
        size_t unit = size_t(1) << m_miniShift;
        for (size_t hops = 0; s != kEnd && out.size() < want; ++hops) {
            size_t at = size_t(s) << m_miniShift;
            if (hops > m_miniFat.size() || s >= m_miniFat.size() || at + unit > m_mini.size())
                return false;
            out.insert(out.end(), m_mini.begin() + at, m_mini.begin() + at + unit);
            s = m_miniFat[s];
        }
        if (out.size() < want)
            return false;
        out.resize(want);
        return true;
    }

    const std::vector<unsigned char>& m_d;
    unsigned m_shift = 9, m_miniShift = 6;
    uint32_t m_cutoff = 4096;
    std::vector<uint32_t> m_fat, m_miniFat;
    std::vector<unsigned char> m_dir, m_mini;
};

// Rows times columns that the sheets of one workbook stream declare, against the bound
// (TooManyCells past it); a worksheet that declares nothing makes the library size it from
// its cells, so it is not taken (NotWorkbook), nor a sheet larger than a sheet can be.
ERefusal StreamGridFits(const std::vector<unsigned char>& s, unsigned long& total)
{
    const uint16_t kBof = 0x0809, kDimensions = 0x0200, kWorksheet = 0x0010;
    size_t worksheets = 0, dimensions = 0;
    for (size_t at = 0; at + 4 <= s.size();) {
        uint16_t type = U16(s, at), len = U16(s, at + 2);
        size_t body = at + 4;
        if (body + len > s.size())
            break;
        if (type == kBof && len >= 4 && U16(s, body + 2) == kWorksheet)
            ++worksheets;
        if (type == kDimensions && (len == 10 || len >= 14)) {
            // Rows are 32-bit from BIFF8 on, 16-bit before; both hold one past the last.
            unsigned long rows = len >= 14 ? U32(s, body + 4) : U16(s, body + 2);
            unsigned long cols = len >= 14 ? U16(s, body + 10) : U16(s, body + 6);
            ++dimensions;
            if (rows > unsigned(kMaxRow) || cols > unsigned(kMaxColumn))
                return ERefusal::NotWorkbook;
            total += rows * cols;
            if (total > kMaxXlsGrid)
                return ERefusal::TooManyCells;
        }
        at = body + len;
    }
    return dimensions >= worksheets ? ERefusal::None : ERefusal::NotWorkbook;
}

// The declared grid of every sheet, read from the bytes without the library; why says what
// broke when it is refused.
ERefusal GridFits(const std::string& path, std::string& why)
{
    std::vector<unsigned char> data;
    ERefusal refusal = ERefusal::None;
    if (!ReadFileBytes(path, kMaxWorkbookFile, data, why, &refusal))
        return refusal;
    CCompoundFile file(data);
    std::vector<std::vector<unsigned char>> streams;
    if (!file.Load() || !file.Streams("workbook", streams) || !file.Streams("book", streams) || streams.empty()) {
        why = "not a legacy workbook";
        return ERefusal::NotWorkbook;
    }
    for (const auto& s : streams) {
        unsigned long grid = 0;
        refusal = StreamGridFits(s, grid);
        if (refusal != ERefusal::None) {
            why = refusal == ERefusal::TooManyCells ? "sheets too large" : "bad sheet dimensions";
            return refusal;
        }
    }
    return ERefusal::None;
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

std::unique_ptr<CWorkbook> ReadXls(const std::string& path, std::string* why, ERefusal* refusal)
{
    auto fail = [why, refusal](const std::string& text, ERefusal kind = ERefusal::NotWorkbook) {
        if (why)
            *why = text;
        if (refusal)
            *refusal = kind;
        return nullptr;
    };
    std::string reason;
    const ERefusal grid = GridFits(path, reason);
    if (grid != ERefusal::None)
        return fail(reason, grid);
    CXlsHandle h;
    if (freexl_open(path.c_str(), h.Out()) != FREEXL_OK)
        return fail("legacy workbook unreadable");
    const unsigned count = SheetCount(h.Get());
    if (count == 0)
        return fail("legacy workbook unreadable");
    if (count > unsigned(kMaxSheets))
        return fail("too many sheets", ERefusal::TooLarge);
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
                    return fail("too many cells", ERefusal::TooManyCells);
                sheet->SetStoredValue(int(r) + 1, int(c) + 1, value);
            }
        }
    }
    if (why)
        why->clear();
    if (refusal)
        *refusal = ERefusal::None;
    return book;
}

}   // namespace orvxl
