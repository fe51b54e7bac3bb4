#include "AddrHelper.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "TextHelper.h"

namespace {

// The four parts are zeroed first, so a failed scan leaves them at 0. Only the first four numbers
// are read, and any text after them is ignored.
bool ScanDotted(const char* text, int part[4])
{
    part[0] = part[1] = part[2] = part[3] = 0;
    return text && std::sscanf(text, "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]) == 4;
}

void WriteField(char* field, const char* text)
{
    // The whole field is zeroed before the copy, so nothing from an earlier value is left past the
    // new text.
    std::memset(field, 0, kIPFieldSize);
    SafeStrCpy(field, kIPFieldSize - 1, text);
}

// A dotted quad made only of digits and dots, each number at most 255.
bool IsDottedQuadTail(const char* text)
{
    int numbers = 0;
    int value = -1; // -1: no digit in the current number yet
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            // The early check against 255 keeps value small, so a long run of digits cannot
            // overflow. Leading zeros such as "01" are accepted, and an empty number such as the
            // middle of "1..2" is rejected at its dot.
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 255)
                return false;
        } else if (c == '.' || c == '\0') {
            if (value < 0)
                return false;
            ++numbers;
            value = -1;
            if (c == '\0')
                break;
        } else {
            return false;
        }
    }
    return numbers == 4;
}

} // namespace

int BuildIPList(const char* start, int count, char (*fields)[kIPFieldSize])
{
    int part[4];
    if (!fields || !ScanDotted(start, part))
        return 0;
    int a = part[0], b = part[1], c = part[2], d = part[3];
    for (int m = 0; m < count; ++m) {
        char text[kIPFieldSize];
        if (m == 0) {
            std::snprintf(text, sizeof text, "%.16s", start);
        } else {
            if (++d >= 256) {
                d = 0;
                if (++c >= 256) {
                    c = 0;
                    if (++b >= 256) {
                        b = 0;
                        if (++a >= 256)
                            return 1;
                    }
                }
            }
            std::snprintf(text, sizeof text, "%d.%d.%d.%d", a, b, c, d);
        }
        WriteField(fields[m], text);
    }
    return 1;
}

int OffsetIP(const char* address, int offset, char* out, int keep)
{
    if (!out)
        return 0;
    const char* source = address ? address : "";
    int part[4];
    // With keep set, the address is copied unchanged and no offset is applied.
    if (keep) {
        WriteField(out, source);
        return 1;
    }
    if (!ScanDotted(source, part)) {
        // An address that cannot be scanned is still copied to out, but 0 tells the caller that no
        // offset was applied.
        WriteField(out, source);
        return 0;
    }
    char text[kIPFieldSize];
    if (offset == 0) {
        std::snprintf(text, sizeof text, "%.16s", source);
    } else {
        int64_t a = part[0], b = part[1], c = part[2], d = int64_t(part[3]) + offset;
        if (d >= 256) {
            c += d / 256;
            d %= 256;
            if (c >= 256) {
                b += c / 256;
                c %= 256;
            }
            if (b >= 256) {
                a += b / 256;
                b %= 256;
            }
            if (a >= 256)
                a = 255;
        }
        std::snprintf(text, sizeof text, "%lld.%lld.%lld.%lld", static_cast<long long>(a), static_cast<long long>(b),
                      static_cast<long long>(c), static_cast<long long>(d));
    }
    WriteField(out, text);
    return 1;
}

int32_t IPStrToInt(const std::string& text)
{
    // Unsigned arithmetic: the fold wraps instead of overflowing.
    uint32_t value = 0;
    std::string rest = text;
    for (size_t dot = rest.find('.'); dot != std::string::npos && dot > 0; dot = rest.find('.')) {
        value = value * 256u + static_cast<uint32_t>(ReadDecimal(rest.substr(0, dot)));
        rest.erase(0, dot + 1);
    }
    value = value * 256u + static_cast<uint32_t>(ReadDecimal(rest));
    return static_cast<int32_t>(value);
}

bool IPv4StrToUIntEx(const std::string& text, uint32_t* value)
{
    int64_t part[4];
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t dot = text.find('.', from);
        if (dot == std::string::npos || dot == from)
            return false;
        part[i] = ReadDecimal(text.substr(from, dot - from));
        from = dot + 1;
    }
    if (from >= text.size())
        return false;
    part[3] = ReadDecimal(text.substr(from));
    uint32_t result = 0;
    for (int64_t p : part) {
        if (p < 0 || p > 255)
            return false;
        result = (result << 8) | static_cast<uint32_t>(p & 0xFF);
    }
    if (value)
        *value = result;
    return true;
}

uint32_t IPv4StrToUInt(const std::string& text)
{
    uint32_t value = 0;
    return IPv4StrToUIntEx(text, &value) ? value : 0xFFFFFFFFu;
}

bool IsSameSubnet(const std::string& address, const std::string& mask, const std::string& gateway)
{
    uint32_t a = 0, m = 0, g = 0;
    if (!IPv4StrToUIntEx(mask, &m) || !IPv4StrToUIntEx(address, &a) || !IPv4StrToUIntEx(gateway, &g))
        return false;
    return (a & m) == (g & m);
}

bool IsIPv4Format(const char* text)
{
    if (!text || std::strlen(text) > 16)
        return false;
    int part[5];
    // A fifth dotted number makes the scan return 5, so texts such as "1.2.3.4.5" are rejected.
    if (std::sscanf(text, "%d.%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3], &part[4]) != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (part[i] < 0 || part[i] > 255)
            return false;
    }
    return true;
}

bool IsValidIPv4(const char* text)
{
    if (!text)
        return false;
    int part[4];
    char rest[33] = {0};
    // Each number is read with at most three digits. Non-space text after the fourth number fills
    // rest and makes the count 5, which rejects the address, while trailing whitespace alone still
    // gives 4 and is accepted.
    if (std::sscanf(text, "%3d.%3d.%3d.%3d%32s", &part[0], &part[1], &part[2], &part[3], rest) != 4)
        return false;
    for (int p : part) {
        if (p < 0 || p > 255)
            return false;
    }
    return true;
}

bool IsValidIPv6(const char* text)
{
    if (!text || !*text)
        return false;
    char s[256] = {0};
    std::strncpy(s, text, sizeof s - 1);
    const size_t length = std::strlen(s);
    if (s[0] == ':' && s[1] != ':')
        return false;

    // bytes counts the address bytes written out: 2 for each hex group and 4 for an embedded
    // dotted quad, out of 16. A "::" must stand for at least one zero group, so it is refused once
    // 16 bytes are already written out. Traced on "::1": the first colon is skipped, the second
    // sets doubleColon, group 1 adds 2 bytes, and the "::" then fills the total to 16.
    int bytes = 0;
    bool doubleColon = false;
    bool open = false; // a group is being read
    unsigned group = 0;
    size_t groupStart = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = s[i];
        const int digit = HexDigitValue(c);
        if (digit >= 0) {
            if (!open)
                groupStart = i;
            open = true;
            group = group * 16 + static_cast<unsigned>(digit);
            if (group > 0xFFFF)
                return false;
        } else if (c == ':') {
            if (open) {
                // A group followed by a single trailing colon, as in "1:", is rejected here.
                if (i + 1 == length || bytes + 2 > 16)
                    return false;
                bytes += 2;
                open = false;
                group = 0;
            } else if (i == 0) {
                continue; // the first half of a leading "::"
            } else if (s[i - 1] == ':') {
                if (doubleColon)
                    return false;
                doubleColon = true;
            } else {
                return false;
            }
        } else if (c == '.') {
            if (!open || bytes + 4 > 16 || !IsDottedQuadTail(s + groupStart))
                return false;
            bytes += 4;
            open = false;
            break;
        } else {
            return false;
        }
    }
    if (open) {
        if (bytes + 2 > 16)
            return false;
        bytes += 2;
    }
    if (doubleColon) {
        if (bytes >= 16)
            return false;
        bytes = 16;
    }
    return bytes == 16;
}

bool IsValidMac(const char* text)
{
    if (!text || std::strlen(text) != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Positions 2, 5, 8, 11 and 14 must be colons. Every other position must be an ASCII
        // letter or digit.
        if (i % 3 == 2) {
            if (c != ':')
                return false;
        } else if (!(c < 128 && std::isalnum(c))) {
            return false;
        }
    }
    return true;
}

bool IsIgnoredMacOui(const char* mac)
{
    // Only the first eight characters are compared, in all upper or all lower case. A mixed-case
    // prefix does not match, and a null mac gives false.
    return mac && (std::strncmp(mac, "00:1F:55", 8) == 0 || std::strncmp(mac, "00:1f:55", 8) == 0);
}
