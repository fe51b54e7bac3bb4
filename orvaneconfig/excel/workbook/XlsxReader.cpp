/*
 * Reads a zip workbook held in memory into a CWorkbook. minizip reads through in-memory callbacks,
 * and CZip inflates named parts under byte bounds. CReader walks the package from the root
 * relationships to the workbook part, then its shared strings and styles, then each worksheet.
 * Each stage reports failure with a reason; where a reader bound rather than the file's form
 * refused it, it also gives a refusal kind of TooLarge or TooManyCells. ReadFileBytes loads a
 * regular file under a size limit for both readers.
 */
#include "workbook/XlsxReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace orvxl {

namespace {

// ---- the zip file, read from memory -------------------------------------------------

struct SMemStream {
    const unsigned char* data;
    size_t size;
    // The read position; the callbacks keep it between 0 and size.
    size_t pos;
};

// Any write mode is refused with null. For reading, the opaque pointer, which CZip sets to its
// SMemStream, becomes the stream that every other callback receives, and the file name is ignored.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode)
{
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<SMemStream*>(stream);
    // The count is clamped to the bytes left, so a read at the end returns 0 and never copies past
    // data.
    size_t n = std::min<size_t>(size, s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return uLong(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong)
{
    // Nothing is ever written; it reports 0 bytes.
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<SMemStream*>(stream)->pos;
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<SMemStream*>(stream);
    size_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos : s->size;
    // The offset is checked against the bytes from base to the end, so the position never passes
    // size; from the end, only an offset of 0 is accepted.
    if (offset > s->size - base)
        return -1;
    s->pos = base + size_t(offset);
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

class CZip : public IPartSource {
public:
    CZip(const void* data, size_t size, const SReadBounds& bounds)
        : m_stream{static_cast<const unsigned char*>(data), size, 0}, m_bounds(bounds)
    {
        // The callbacks get &m_stream, so this object must not move while m_zip lives; copying is
        // deleted for that reason and for the single ownership of m_zip.
        zlib_filefunc64_def io = {MemOpen, MemRead, MemWrite, MemTell, MemSeek, MemClose, MemError, &m_stream};
        m_zip = unzOpen2_64("workbook", &io);
    }
    ~CZip() override
    {
        if (m_zip)
            unzClose(m_zip);
    }
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    bool Open(std::string& why)
    {
        unz_global_info64 info;
        // m_zip is null when unzOpen2_64 failed in the constructor.
        if (!m_zip || unzGetGlobalInfo64(m_zip, &info) != UNZ_OK) {
            why = "not a zip file";
            return false;
        }
        // The entry count is checked before any part is read. This bound is the only one here that
        // sets m_overBound, so bytes that are not a zip stay NotWorkbook.
        if (info.number_entry > kMaxZipEntries) {
            why = "too many zip entries";
            m_overBound = true;
            return false;
        }
        return true;
    }

    // A part was refused for its size (not for being broken).
    bool OverBound() const { return m_overBound; }

    // The inflated part; false when it is missing, too large, damaged or encrypted.
    bool Read(const std::string& name, std::string& out, std::string& why) override
    {
        out.clear();
        // Names of 256 bytes or more are refused before lookup; a case-sensitivity argument of 2
        // makes minizip match the name regardless of letter case.
        if (name.size() >= 256 || unzLocateFile(m_zip, name.c_str(), 2) != UNZ_OK) {
            why = "missing part " + name;
            return false;
        }
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(m_zip) != UNZ_OK) {
            why = "unreadable part " + name;
            return false;
        }
        // The declared size comes from the file, so the loop checks again as bytes arrive. For
        // example, with partBytes 1000, a part that declares 500 but inflates to 1200 stops at the
        // first chunk that would pass 1000.
        bool large = info.uncompressed_size > m_bounds.partBytes, ok = !large;
        if (ok)
            out.reserve(size_t(info.uncompressed_size));
        char chunk[65536];
        while (ok) {
            // n is 0 at the end of the part and negative on an inflate error.
            int n = unzReadCurrentFile(m_zip, chunk, sizeof chunk);
            if (n == 0)
                break;
            // m_inflated adds up over every part read through this CZip, so inflatedBytes bounds
            // the whole workbook while partBytes bounds each part.
            large = n > 0
                && (out.size() + size_t(n) > m_bounds.partBytes || m_inflated + size_t(n) > m_bounds.inflatedBytes);
            if (n < 0 || large) {
                ok = false;
                break;
            }
            out.append(chunk, size_t(n));
            m_inflated += size_t(n);
        }
        // Closing checks the CRC of a part read to its end.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK)
            ok = false;
        // A size overrun takes precedence over other failures for the reason given, and it is the
        // only failure here that marks a bound.
        if (large) {
            why = "part too large: " + name;
            m_overBound = true;
        } else if (!ok) {
            why = "damaged part " + name;
        }
        return ok;
    }

private:
    SMemStream m_stream;
    SReadBounds m_bounds;
    unzFile m_zip = nullptr;
    size_t m_inflated = 0;
    bool m_overBound = false;
};

// ---- XML helpers ----------------------------------------------------------------------

const char* LocalName(const char* name)
{
    // Prefixes are dropped so that names match whatever prefix the part binds; for example,
    // "x:row" and "row" both give "row".
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool Is(const XMLElement* e, const char* local)
{
    return std::strcmp(LocalName(e->Name()), local) == 0;
}

const XMLElement* Child(const XMLElement* e, const char* local)
{
    // Only direct children are searched, and only the first match is returned.
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (Is(c, local))
            return c;
    }
    return nullptr;
}

const char* Attr(const XMLElement* e, const char* local)
{
    // Attribute names are also compared without their prefix, so r:id matches "id".
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        if (std::strcmp(LocalName(a->Name()), local) == 0)
            return a->Value();
    }
    return nullptr;
}

// markupBound: what a part past the markup bounds breaks (a sheet's markup is its cells).
bool ParseXml(const std::string& text, XMLDocument& doc, const std::string& part, const SReadBounds& bounds,
              std::string& why, ERefusal& refusal, ERefusal markupBound)
{
    // Counting '<' and '=' over the raw text gives a cheap upper bound on elements and attributes
    // before tinyxml2 builds any nodes. Only this case sets refusal, so plain bad XML keeps the
    // caller's current kind.
    size_t tags = size_t(std::count(text.begin(), text.end(), '<'));
    size_t attrs = size_t(std::count(text.begin(), text.end(), '='));
    if (tags > bounds.markup || attrs > bounds.attributes) {
        why = "too much markup in " + part;
        refusal = markupBound;
        return false;
    }
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) {
        why = "bad XML in " + part;
        return false;
    }
    return true;
}

bool ParseUnsigned(const char* text, unsigned long max, unsigned long& value)
{
    // Only plain decimal digits are accepted: no sign and no spaces, and at most 10 digits,
    // checked before each digit is added. For example, "007" gives 7, while "1e3" and "-1" fail.
    if (!text || !*text)
        return false;
    unsigned long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || p - text >= 10)
            return false;
        v = v * 10 + unsigned(*p - '0');
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

bool ParseNumber(const char* text, double& value)
{
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    // from_chars must consume the whole text and give a finite value, so "1.5 ", "inf" and "nan"
    // all fail.
    auto res = std::from_chars(text, end, value);
    return res.ec == std::errc() && res.ptr == end && std::isfinite(value);
}

int HexDigit(QChar c)
{
    ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// "_x000D_" stands for the character it names.
QString DecodeEscapes(const QString& s)
{
    // Text without "_x" cannot hold an escape and is returned unchanged.
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        // An escape needs seven characters from i, _xHHHH_. For example, in "a_x0041_b" the digits
        // 0,0,4,1 give 0x41, so 'A' is appended and i jumps to the closing underscore, giving
        // "aAb". A candidate with a non-hex digit is copied one character at a time.
        if (s.at(i) == QLatin1Char('_') && i + 6 < s.size() && s.at(i + 1) == QLatin1Char('x') &&
            s.at(i + 6) == QLatin1Char('_')) {
            int code = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                int d = HexDigit(s.at(i + k));
                hex = d >= 0;
                code = code * 16 + d;
            }
            if (hex) {
                out.append(QChar(ushort(code)));
                i += 6;
                continue;
            }
        }
        out.append(s.at(i));
    }
    return out;
}

// Text of <si> or <is>: its <t>, or its runs joined; phonetic runs are not part of it.
QString RichText(const XMLElement* e)
{
    QByteArray utf8;
    auto add = [&utf8](const XMLElement* t) {
        // Appending stops once the collected UTF-8 passes kMaxCellText * 4 bytes, so the text
        // grows at most one run beyond that.
        if (t && t->GetText() && utf8.size() <= kMaxCellText * 4)
            utf8.append(t->GetText());
    };
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (Is(c, "t"))
            add(c);
        else if (Is(c, "r"))
            add(Child(c, "t"));
    }
    return DecodeEscapes(QString::fromUtf8(utf8));
}

// ---- the package ----------------------------------------------------------------------

struct SRel {
    std::string type;
    std::string target;   // part name, resolved
};

bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string FolderOfPart(const std::string& part)
{
    size_t slash = part.rfind('/');
    // The trailing slash is kept: "xl/workbook.xml" gives "xl/", and a part at the root gives "".
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target relative to the folder of its source part, as a part name.
bool ResolveTarget(const std::string& folder, const char* target, std::string& part)
{
    // A leading slash makes the target absolute from the package root; otherwise it is joined to
    // folder. Empty and "." segments vanish, and ".." drops the previous segment or fails if there
    // is none. For example, folder "xl/worksheets/" with "../media/a.png" gives "xl/media/a.png",
    // while "../../../x" fails.
    if (!target || !*target || std::strlen(target) > 255)
        return false;
    std::string path = target[0] == '/' ? std::string(target + 1) : folder + target;
    std::vector<std::string> segments;
    size_t start = 0;
    // The <= comparison lets the text after the last slash count as a segment too.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string seg = path.substr(start, slash - start);
        if (seg == "..") {
            if (segments.empty())
                return false;
            segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        start = slash + 1;
    }
    // A target that normalises to nothing, such as "./", names no part.
    if (segments.empty())
        return false;
    part.clear();
    for (const std::string& s : segments)
        part += (part.empty() ? "" : "/") + s;
    return true;
}

std::string RelsOf(const std::string& part)
{
    size_t slash = part.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    // For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
    return folder + "_rels/" + file + ".rels";
}

class CReader {
public:
    CReader(IPartSource& parts, const SReadBounds& bounds) : m_zip(parts), m_bounds(bounds) {}

    // What the last failed Run broke.
    ERefusal Refusal() const { return m_refusal; }

    std::unique_ptr<CWorkbook> Run(std::string& why)
    {
        std::map<std::string, SRel> root;
        // Root relationships resolve against the package root, hence the empty folder.
        if (!ReadRels("", "_rels/.rels", root, why))
            return nullptr;
        std::string bookPart;
        // The map is ordered by Id, so if several officeDocument relationships exist, the one with
        // the greatest Id is taken.
        for (const auto& kv : root) {
            if (EndsWith(kv.second.type, "/officeDocument"))
                bookPart = kv.second.target;
        }
        if (bookPart.empty()) {
            why = "no workbook part";
            return nullptr;
        }
        std::map<std::string, SRel> rels;
        if (!ReadRels(FolderOfPart(bookPart), RelsOf(bookPart), rels, why))
            return nullptr;
        // Shared strings and styles must be loaded before ReadBook, because sheet cells index
        // m_strings and m_xfFonts. Without them, a cell that refers to a string, or to any style
        // other than 0, fails the read.
        for (const auto& kv : rels) {
            if (EndsWith(kv.second.type, "/sharedStrings") && !ReadStrings(kv.second.target, why))
                return nullptr;
            if (EndsWith(kv.second.type, "/styles") && !ReadStyles(kv.second.target, why))
                return nullptr;
        }
        return ReadBook(bookPart, rels, why);
    }

private:
    // tinyxml2 keeps its own copy of the text.
    bool Load(const std::string& part, XMLDocument& doc, std::string& why, ERefusal markupBound = ERefusal::TooLarge)
    {
        // markupBound picks the refusal for too much markup: TooLarge by default, TooManyCells for
        // sheets and shared strings.
        std::string text;
        return m_zip.Read(part, text, why) && ParseXml(text, doc, part, m_bounds, why, m_refusal, markupBound);
    }

    // A bound of the reader, not the form of the file, refused it.
    bool Bound(std::string& why, const std::string& text, ERefusal kind)
    {
        why = text;
        m_refusal = kind;
        return false;
    }

    bool ReadRels(const std::string& folder, const std::string& part, std::map<std::string, SRel>& out, std::string& why)
    {
        XMLDocument doc;
        if (!Load(part, doc, why))
            return false;
        for (const XMLElement* r = doc.RootElement()->FirstChildElement(); r; r = r->NextSiblingElement()) {
            if (!Is(r, "Relationship"))
                continue;
            const char* mode = Attr(r, "TargetMode");
            // External targets point outside the package, so they are skipped rather than
            // resolved.
            if (mode && std::strcmp(mode, "External") == 0)
                continue;
            const char* id = Attr(r, "Id");
            const char* type = Attr(r, "Type");
            SRel rel;
            if (!id || !type || !ResolveTarget(folder, Attr(r, "Target"), rel.target)) {
                why = "bad relationship in " + part;
                return false;
            }
            // kMaxZipEntries also bounds the relationships in a single part.
            if (out.size() >= kMaxZipEntries)
                return Bound(why, "too many relationships in " + part, ERefusal::TooLarge);
            rel.type = type;
            // A repeated Id replaces the earlier entry.
            out[id] = rel;
        }
        return true;
    }

    bool ReadStrings(const std::string& part, std::string& why)
    {
        XMLDocument doc;
        if (!Load(part, doc, why, ERefusal::TooManyCells))
            return false;
        for (const XMLElement* si = doc.RootElement()->FirstChildElement(); si; si = si->NextSiblingElement()) {
            if (!Is(si, "si"))
                continue;
            // The same bound limits the indexes that CellValue accepts, so a string index can
            // never pass it.
            if (m_strings.size() >= m_bounds.strings)
                return Bound(why, "too many shared strings", ERefusal::TooManyCells);
            m_strings.push_back(RichText(si));
        }
        return true;
    }

    static SCellFont FontOf(const XMLElement* font)
    {
        SCellFont f;
        if (const XMLElement* i = Child(font, "i")) {
            const char* val = Attr(i, "val");
            // An <i> with no val means italic; "1" or "true" also means italic, and any other
            // value means not.
            f.italic = !val || std::strcmp(val, "1") == 0 || std::strcmp(val, "true") == 0;
        }
        if (const XMLElement* c = Child(font, "color")) {
            const char* rgb = Attr(c, "rgb");
            size_t n = rgb ? std::strlen(rgb) : 0;
            unsigned long v = 0;
            // Only an rgb of 6 or 8 hex digits counts. With 8 digits, the leading pair is dropped
            // by the masks; for example, "FF00FF00" gives red 0, green 255, blue 0. A color
            // without rgb leaves hasColor false.
            bool hex = (n == 6 || n == 8);
            for (size_t k = 0; hex && k < n; ++k) {
                int d = HexDigit(QLatin1Char(rgb[k]));
                hex = d >= 0;
                v = v * 16 + unsigned(d);
            }
            if (hex) {
                f.hasColor = true;
                f.color = qRgb(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
            }
        }
        return f;
    }

    bool ReadStyles(const std::string& part, std::string& why)
    {
        XMLDocument doc;
        if (!Load(part, doc, why))
            return false;
        std::vector<SCellFont> fonts;
        // The fonts vector is local; only the xf entries keep copies, indexed like a cell's s
        // attribute.
        if (const XMLElement* list = Child(doc.RootElement(), "fonts")) {
            for (const XMLElement* f = list->FirstChildElement(); f; f = f->NextSiblingElement()) {
                if (!Is(f, "font"))
                    continue;
                if (fonts.size() >= kMaxStyles)
                    return Bound(why, "too many fonts", ERefusal::TooLarge);
                fonts.push_back(FontOf(f));
            }
        }
        if (const XMLElement* list = Child(doc.RootElement(), "cellXfs")) {
            for (const XMLElement* xf = list->FirstChildElement(); xf; xf = xf->NextSiblingElement()) {
                if (!Is(xf, "xf"))
                    continue;
                unsigned long fontId = 0;
                const char* id = Attr(xf, "fontId");
                if (m_xfFonts.size() >= kMaxStyles)
                    return Bound(why, "too many cell formats", ERefusal::TooLarge);
                // fontId must name an existing font; a missing fontId counts as 0. With no fonts
                // at all, only 0 is accepted and gives the default font. For example, with three
                // fonts, fontId 3 is a bad format.
                if ((id && !ParseUnsigned(id, kMaxStyles, fontId))
                    || (fontId >= fonts.size() && !(fontId == 0 && fonts.empty()))) {
                    why = "bad cell format";
                    return false;
                }
                m_xfFonts.push_back(fonts.empty() ? SCellFont() : fonts[fontId]);
            }
        }
        return true;
    }

    std::unique_ptr<CWorkbook> ReadBook(const std::string& part, const std::map<std::string, SRel>& rels, std::string& why)
    {
        XMLDocument doc;
        if (!Load(part, doc, why))
            return nullptr;
        const XMLElement* sheets = Child(doc.RootElement(), "sheets");
        if (!Is(doc.RootElement(), "workbook") || !sheets) {
            why = "no sheets";
            return nullptr;
        }
        auto book = std::make_unique<CWorkbook>();
        for (const XMLElement* s = sheets->FirstChildElement(); s; s = s->NextSiblingElement()) {
            if (!Is(s, "sheet"))
                continue;
            const char* name = Attr(s, "name");
            const char* id = Attr(s, "id");
            auto rel = id ? rels.find(id) : rels.end();
            // The sheet bound is checked before the entry itself, so the sheet past kMaxSheets is
            // refused as too large even when it is also malformed.
            if (book->SheetCount() >= kMaxSheets) {
                Bound(why, "too many sheets", ERefusal::TooLarge);
                return nullptr;
            }
            if (!name || rel == rels.end()) {
                why = "bad sheet entry";
                return nullptr;
            }
            // AddSheet refuses an invalid or duplicate name, and that fails the whole read.
            if (!book->AddSheet(QString::fromUtf8(name))) {
                why = "bad sheet name";
                return nullptr;
            }
            // Chart sheets and the like have no cells; they stay as empty sheets.
            if (EndsWith(rel->second.type, "/worksheet") &&
                !ReadSheet(rel->second.target, *book->Sheet(book->SheetCount() - 1), why))
                return nullptr;
        }
        if (book->SheetCount() == 0) {
            why = "no sheets";
            return nullptr;
        }
        unsigned long active = 0;
        const XMLElement* views = Child(doc.RootElement(), "bookViews");
        const XMLElement* view = views ? Child(views, "workbookView") : nullptr;
        // A missing or unparsable activeTab leaves the first sheet active.
        if (view && Attr(view, "activeTab") && ParseUnsigned(Attr(view, "activeTab"), kMaxSheets, active))
            book->SetActiveIndex(int(active));   // an index past the sheets leaves the first
        return book;
    }

    bool CellValue(const XMLElement* c, QVariant& value, std::string& why)
    {
        const char* type = Attr(c, "t");
        const XMLElement* v = Child(c, "v");
        const char* vt = v ? v->GetText() : nullptr;
        // A cell without a t attribute is a number.
        std::string t = type ? type : "n";
        // An inline string takes its text from <is> and falls back to <v>; with neither, the value
        // stays invalid.
        if (t == "inlineStr") {
            const XMLElement* is = Child(c, "is");
            if (is)
                value = RichText(is);
            else if (vt)
                value = QString::fromUtf8(vt);
            return true;
        }
        if (!vt)
            return true;   // a formula without a cached value, or a styled blank
        if (t == "s") {
            unsigned long index = 0;
            // For example, with 3 shared strings, "2" gives the third string and "3" fails.
            if (!ParseUnsigned(vt, m_bounds.strings, index) || index >= m_strings.size()) {
                why = "shared string index out of range";
                return false;
            }
            value = m_strings[index];
        } else if (t == "n") {
            double d = 0;
            if (!ParseNumber(vt, d)) {
                why = "bad number";
                return false;
            }
            value = d;
        } else if (t == "b") {
            if (!std::strcmp(vt, "1") || !std::strcmp(vt, "true"))
                value = true;
            else if (!std::strcmp(vt, "0") || !std::strcmp(vt, "false"))
                value = false;
            else {
                why = "bad boolean";
                return false;
            }
        } else if (t == "str" || t == "e" || t == "d") {
            // Formula strings, errors and dates are all kept as their text, with _xHHHH_ escapes
            // decoded.
            value = DecodeEscapes(QString::fromUtf8(vt));
        } else {
            // Any other type fails the whole read, not just the cell.
            why = "unknown cell type";
            return false;
        }
        return true;
    }

    bool ReadSheet(const std::string& part, CWorksheet& sheet, std::string& why)
    {
        XMLDocument doc;
        if (!Load(part, doc, why, ERefusal::TooManyCells))
            return false;
        const XMLElement* data = Child(doc.RootElement(), "sheetData");
        // A worksheet without sheetData is kept as an empty sheet.
        if (!data)
            return true;
        unsigned long rowNo = 0;
        for (const XMLElement* r = data->FirstChildElement(); r; r = r->NextSiblingElement()) {
            if (!Is(r, "row"))
                continue;
            const char* rAttr = Attr(r, "r");
            // A row with r sets rowNo; a row without r takes the next number. For example, r="5"
            // followed by an unnumbered row gives 5 and 6. Row 0 or a row past kMaxRow fails.
            if (rAttr ? !ParseUnsigned(rAttr, kMaxRow, rowNo) || rowNo == 0 : ++rowNo > unsigned(kMaxRow)) {
                why = "bad row number";
                return false;
            }
            // column restarts for each row. A cell with r sets both row and column, and a cell
            // without r takes the column after the previous cell's.
            int column = 0;
            for (const XMLElement* c = r->FirstChildElement(); c; c = c->NextSiblingElement()) {
                if (!Is(c, "c"))
                    continue;
                int row = int(rowNo);
                const char* ref = Attr(c, "r");
                if (ref ? !ParseCellReference(ref, row, column) : ++column > kMaxColumn) {
                    why = "bad cell reference";
                    return false;
                }
                QVariant value;
                if (!CellValue(c, value, why))
                    return false;
                SCellFont font;
                unsigned long style = 0;
                const char* s = Attr(c, "s");
                // Style 0 and a missing s keep the default font without reading m_xfFonts, so the
                // first xf is never applied; any other index must name an xf.
                if (s && (!ParseUnsigned(s, kMaxStyles, style) || (style > 0 && style >= m_xfFonts.size()))) {
                    why = "cell format index out of range";
                    return false;
                }
                if (style > 0)
                    font = m_xfFonts[style];
                // Cells with neither a value nor a font are skipped and not counted against the
                // cell bound.
                if (!value.isValid() && font.IsDefault())
                    continue;
                // m_cells counts over every sheet this reader reads, so bounds.cells limits the
                // whole workbook.
                if (++m_cells > m_bounds.cells)
                    return Bound(why, "too many cells", ERefusal::TooManyCells);
                sheet.SetStoredValue(row, column, value);
                sheet.SetFont(row, column, font);
            }
        }
        return true;
    }

    IPartSource& m_zip;
    SReadBounds m_bounds;
    std::vector<QString> m_strings;
    std::vector<SCellFont> m_xfFonts;
    size_t m_cells = 0;
    ERefusal m_refusal = ERefusal::NotWorkbook;
};

}   // namespace

bool ReadFileBytes(const std::string& path, size_t limit, std::vector<unsigned char>& out, std::string& why,
                   ERefusal* refusal)
{
    out.clear();
    ERefusal kind = ERefusal::CannotOpen;
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; the S_ISREG check then refuses
    // anything but a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open the file";
        if (refusal)
            *refusal = kind;
        return false;
    }
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (size_t(st.st_size) > limit) {
        why = "file too large";
        kind = ERefusal::TooLarge;
    } else {
        out.resize(size_t(st.st_size));
        size_t got = 0;
        // Reading continues until the size from fstat is reached or read returns 0 or an error;
        // out is then cut to the bytes that arrived.
        while (got < out.size()) {
            ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        out.resize(got);
        ok = true;
        kind = ERefusal::None;
    }
    ::close(fd);
    if (refusal)
        *refusal = kind;
    return ok;
}

std::unique_ptr<CWorkbook> ReadXlsx(const void* data, size_t size, std::string* why, ERefusal* refusal,
                                    const SReadBounds& bounds)
{
    std::string reason;
    ERefusal kind = ERefusal::NotWorkbook;
    std::unique_ptr<CWorkbook> book;
    // Fewer than 4 bytes cannot hold a zip header, so such input stays NotWorkbook.
    if (!data || size < 4) {
        reason = "not a zip file of a workbook's size";
    } else if (size > bounds.workbookFile) {
        reason = "file too large";
        kind = ERefusal::TooLarge;
    } else {
        CZip zip(data, size, bounds);
        CReader reader(zip, bounds);
        if (zip.Open(reason))
            book = reader.Run(reason);
        // A bound hit inside CZip, on the entry count or part bytes, takes precedence as TooLarge.
        // Otherwise the reader's kind is used, which stays NotWorkbook when zip.Open failed or no
        // bound was hit.
        kind = zip.OverBound() ? ERefusal::TooLarge : reader.Refusal();
    }
    // On success, why is emptied and refusal is set to None, so no earlier reason remains.
    if (why)
        *why = book ? std::string() : reason;
    if (refusal)
        *refusal = book ? ERefusal::None : kind;
    return book;
}

std::unique_ptr<CWorkbook> ReadXlsxParts(IPartSource& parts, std::string* why, ERefusal* refusal)
{
    std::string reason;
    // Parts from any source are read under default bounds; only the reader's own bounds apply, not
    // the file or zip ones.
    CReader reader(parts, SReadBounds());
    std::unique_ptr<CWorkbook> book = reader.Run(reason);
    if (why)
        *why = book ? std::string() : reason;
    if (refusal)
        *refusal = book ? ERefusal::None : reader.Refusal();
    return book;
}

}   // namespace orvxl
