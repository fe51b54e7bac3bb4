/*
 * Converts text between wide UTF-32 and narrow code pages with iconv, keeping both the input copy
 * and its conversion in two heap buffers that the object owns. Each constructor and each To call
 * frees the earlier pair, then fills both buffers through FromNarrow or FromWide. Pure-ASCII text
 * in code page 0, 936 or 65001 is widened or narrowed byte by byte. Other text goes through
 * Convert, which uses descriptors from a per-thread cache, substitutes unconvertible input, and on
 * failure leaves an empty string rather than no buffer.
 */
#include "SFStreamConvert.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace SF_SOFT_BASE {

namespace {

std::string CharsetOf(int codePage)
{
    switch (codePage) {
    case SF_CP_DEFAULT:
    case SF_CP_GBK:
        return "CP936";
    case SF_CP_UTF8:
        return "UTF-8";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    default:
        // Any other number becomes an iconv name such as "CP1252" for 1252; a number iconv does
        // not know makes iconv_open fail, and the caller then gets empty text.
        return "CP" + std::to_string(codePage);
    }
}

// iconv descriptors are costly to open and conversion is the most frequent call of the
// program, so each thread keeps the ones it has used. Descriptors are not thread-safe,
// which the per-thread cache also settles.
class CIconvCache {
public:
    ~CIconvCache()
    {
        for (auto& e : m_entries)
            if (e.cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(e.cd);
    }
    iconv_t Get(const std::string& to, const std::string& from)
    {
        for (auto& e : m_entries)
            if (e.to == to && e.from == from) {
                // A reused descriptor is reset to its initial shift state, so a conversion that
                // stopped midway never affects the next one.
                if (e.cd != reinterpret_cast<iconv_t>(-1))
                    iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        // A failed open is cached as well, so an unknown code page is not tried again on each
        // call; the destructor skips those entries.
        Entry e{to, from, iconv_open(to.c_str(), from.c_str())};
        m_entries.push_back(e);
        return e.cd;
    }

private:
    struct Entry {
        std::string to;
        std::string from;
        iconv_t cd;
    };
    std::vector<Entry> m_entries;
};

thread_local CIconvCache t_iconv;

bool IsAsciiCompatible(int codePage)
{
    return codePage == SF_CP_DEFAULT || codePage == SF_CP_GBK || codePage == SF_CP_UTF8;
}

// Converts inBytes with iconv; input that cannot be converted is replaced by `repl` and
// skipped by `unit` bytes, as the Windows conversion functions substitute rather than stop.
// Returns false when the code page is unknown.
bool Convert(const std::string& to, const std::string& from, const char* in, size_t inBytes,
             size_t unit, const std::string& repl, std::string& out)
{
    iconv_t cd = t_iconv.Get(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* src = const_cast<char*>(in);
    size_t left = inBytes;
    char buf[4096];
    bool flushed = false;
    // After the input is used up, one call with null input flushes any pending shift sequence; it
    // is repeated while the 4096-byte buffer is too small (E2BIG).
    while (left > 0 || !flushed) {
        char* dst = buf;
        size_t room = sizeof(buf);
        size_t r;
        if (left > 0) {
            r = iconv(cd, &src, &left, &dst, &room);
        } else {
            r = iconv(cd, nullptr, nullptr, &dst, &room);
            if (r != static_cast<size_t>(-1) || errno != E2BIG)
                flushed = true;
        }
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1) || left == 0)
            continue;
        // A full buffer only means the output has been appended and the conversion continues from
        // where it stopped.
        if (errno == E2BIG)
            continue;
        if (errno == EILSEQ || errno == EINVAL) {
            out.append(repl);
            // Example: one invalid byte in GBK input with unit 1 adds one replacement and skips
            // that byte; wide input uses unit 4, so one whole UTF-32 character is dropped.
            size_t skip = unit < left ? unit : left;
            src += skip;
            left -= skip;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

CSFStreamConvert::CSFStreamConvert() = default;

CSFStreamConvert::CSFStreamConvert(const char* text, int codePage)
{
    FromNarrow(text, codePage);
}

CSFStreamConvert::CSFStreamConvert(const wchar_t* text, int codePage)
{
    FromWide(text, codePage);
}

CSFStreamConvert::~CSFStreamConvert()
{
    Free();
}

wchar_t* CSFStreamConvert::ToWideChar(const char* text, int codePage)
{
    Free();
    FromNarrow(text, codePage);
    return m_pWideChar;
}

char* CSFStreamConvert::ToMultiByte(const wchar_t* text, int codePage)
{
    Free();
    FromWide(text, codePage);
    return m_pMultiByte;
}

std::string CSFStreamConvert::GetMultiByteString() const
{
    return m_pMultiByte ? std::string(m_pMultiByte) : std::string();
}

void CSFStreamConvert::Free()
{
    delete[] m_pMultiByte;
    delete[] m_pWideChar;
    m_pMultiByte = nullptr;
    m_pWideChar = nullptr;
}

void CSFStreamConvert::FromNarrow(const char* text, int codePage)
{
    // A null text is taken as empty rather than crashing the caller.
    if (!text)
        text = "";
    size_t len = std::strlen(text);
    m_pMultiByte = new char[len + 1];
    std::memcpy(m_pMultiByte, text, len + 1);

    bool ascii = IsAsciiCompatible(codePage);
    // Bytes below 0x80 are the same characters in the three ASCII-compatible code pages, so they
    // are widened one by one; the loop runs to len inclusive so the terminator is copied too.
    for (size_t i = 0; ascii && i < len; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
        m_pWideChar = new wchar_t[len + 1];
        for (size_t i = 0; i <= len; ++i)
            m_pWideChar[i] = static_cast<wchar_t>(text[i]);
        return;
    }

    std::string out;
    // The replacement is four bytes because it is appended to UTF-32LE output, where every
    // character takes one 4-byte unit.
    const std::string repl = codePage == SF_CP_UTF8 ? std::string("\xFD\xFF\x00\x00", 4) : std::string("?\x00\x00\x00", 4);
    if (!Convert("UTF-32LE", CharsetOf(codePage), text, len, 1, repl, out))
        out.clear();
    // Each 4 bytes of output make one wchar_t, assembled little-endian; for example, three UTF-8
    // bytes for one CJK character give 4 bytes and a count of 1.
    size_t count = out.size() / sizeof(wchar_t);
    m_pWideChar = new wchar_t[count + 1];
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(out.data()) + i * 4;
        m_pWideChar[i] = static_cast<wchar_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
    m_pWideChar[count] = L'\0';
}

void CSFStreamConvert::FromWide(const wchar_t* text, int codePage)
{
    if (!text)
        text = L"";
    size_t len = std::wcslen(text);
    m_pWideChar = new wchar_t[len + 1];
    std::memcpy(m_pWideChar, text, (len + 1) * sizeof(wchar_t));

    bool ascii = IsAsciiCompatible(codePage);
    for (size_t i = 0; ascii && i < len; ++i)
        ascii = static_cast<uint32_t>(text[i]) < 0x80;
    if (ascii) {
        m_pMultiByte = new char[len + 1];
        for (size_t i = 0; i <= len; ++i)
            m_pMultiByte[i] = static_cast<char>(text[i]);
        return;
    }

    // The wide text is laid out as UTF-32LE bytes for iconv, so L"A" becomes the bytes 0x41, 0, 0,
    // 0.
    std::string in(len * 4, '\0');
    for (size_t i = 0; i < len; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        in[i * 4] = static_cast<char>(c & 0xff);
        in[i * 4 + 1] = static_cast<char>((c >> 8) & 0xff);
        in[i * 4 + 2] = static_cast<char>((c >> 16) & 0xff);
        in[i * 4 + 3] = static_cast<char>((c >> 24) & 0xff);
    }
    std::string out;
    const std::string repl = codePage == SF_CP_UTF8 ? std::string("\xEF\xBF\xBD") : std::string("?");
    if (!Convert(CharsetOf(codePage), "UTF-32LE", in.data(), in.size(), 4, repl, out))
        out.clear();
    // A failed conversion still yields a one-byte buffer holding only the terminator, so
    // GetMultiByte never returns null after a conversion.
    m_pMultiByte = new char[out.size() + 1];
    std::memcpy(m_pMultiByte, out.data(), out.size());
    m_pMultiByte[out.size()] = '\0';
}

} // namespace SF_SOFT_BASE
