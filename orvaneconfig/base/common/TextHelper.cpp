/*
 * Implements the character checks, password rules and strength score, hex and number conversions,
 * path and date helpers, the 128-byte flag set and the list-cell setters declared beside it.
 * Digits and letters are tested by ASCII range rather than through the locale, so no other
 * character counts as either. The password checks and the strength score share these tests and the
 * six forbidden characters.
 */
#include "TextHelper.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "SFBase.h"
#include "SFListTree.h"
#include "SFStreamConvert.h"
#include "SFTask.h"

namespace {

bool IsAsciiDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsAsciiLower(wchar_t c)
{
    return c >= L'a' && c <= L'z';
}

bool IsAsciiUpper(wchar_t c)
{
    return c >= L'A' && c <= L'Z';
}

bool IsAsciiLetter(wchar_t c)
{
    return IsAsciiLower(c) || IsAsciiUpper(c);
}

// The C library's punctuation class, asked only for character codes it knows.
bool IsPunct(wchar_t c)
{
    // std::ispunct is undefined for values outside unsigned char, so negative codes and codes from
    // 128 up are never punctuation.
    return c >= 0 && c < 128 && std::ispunct(static_cast<int>(c)) != 0;
}

bool IsForbiddenPwdChar(wchar_t c)
{
    return c == L'\'' || c == L'"' || c == L';' || c == L':' || c == L'&' || c == L' ';
}

} // namespace

int StrToUpper(std::string& text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return static_cast<int>(text.size());
}

std::string UpperCopy(std::string text)
{
    StrToUpper(text);
    return text;
}

std::string LowerCopy(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127; unlike StrToUpper,
    // its result can depend on the C locale.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string FieldString(const char* field, size_t size)
{
    // strnlen stops at size, so a field filled to its end without a zero yields exactly size
    // bytes.
    return std::string(field, strnlen(field, size));
}

int RemoveIllegalPwdChar(wchar_t* text, int length)
{
    if (!text)
        return 1;
    // Only the first forbidden character is removed per call, and the caller's length is not
    // changed.
    for (int i = 0; i < length; ++i) {
        if (IsForbiddenPwdChar(text[i])) {
            // length - i characters from i + 1 on: the rest and the terminator.
            std::wmemmove(text + i, text + i + 1, static_cast<size_t>(length - i));
            return 0;
        }
    }
    return 1;
}

bool IsPwdCharsValid(const wchar_t* password, int length)
{
    if (!password)
        return false;
    int digits = 0, letters = 0, punct = 0;
    for (int i = 0; i < length; ++i) {
        const wchar_t c = password[i];
        if (IsForbiddenPwdChar(c))
            return false;
        if (IsAsciiDigit(c))
            ++digits;
        else if (IsAsciiLetter(c))
            ++letters;
        else if (IsPunct(c))
            ++punct;
    }
    // Example: "abc12" has letters and digits, two classes, every character counted: true. "abc"
    // has one class: false. A non-ASCII letter falls in no class, so the sum falls short of
    // length: false.
    const int classes = (digits > 0) + (letters > 0) + (punct > 0);
    return classes >= 2 && digits + letters + punct == length;
}

int GetPwdStrength(const wchar_t* password, int length)
{
    if (!password || length <= 0)
        return 0;
    int score = length <= 4 ? 5 : (length <= 7 ? 10 : 25);
    int digits = 0, lower = 0, upper = 0, punct = 0;
    for (int i = 0; i < length; ++i) {
        const wchar_t c = password[i];
        if (IsAsciiDigit(c))
            ++digits;
        else if (IsAsciiLower(c))
            ++lower;
        else if (IsAsciiUpper(c))
            ++upper;
        else if (IsPunct(c))
            ++punct;
    }
    const bool letters = lower > 0 || upper > 0;
    const bool bothCases = lower > 0 && upper > 0;
    if (bothCases)
        score += 20;
    else if (letters)
        score += 10;
    if (digits == 1)
        score += 10;
    else if (digits > 1)
        score += 20;
    if (punct == 1)
        score += 10;
    else if (punct > 1)
        score += 25;
    // Only one mix bonus applies, checked in this order.
    if (digits && letters && !punct)
        score += 2;
    else if (digits && punct && bothCases)
        score += 5;
    else if (digits && punct && letters)
        score += 3;
    // Example: "Password1!" scores 25 (length 10) + 20 (both cases) + 10 (one digit) + 10 (one
    // punctuation) + 5 (mix) = 70, strong (3); "abc" scores 5 + 10 = 15, weak (1).
    if (score < 50)
        return 1;
    return score < 70 ? 2 : 3;
}

bool IsAlnumString(const wchar_t* text, int length)
{
    for (int i = 0; i < length; ++i) {
        if (!IsAsciiDigit(text[i]) && !IsAsciiLetter(text[i]))
            return false;
    }
    return true;
}

bool IsValidUserName(const char* text, int length)
{
    for (int i = 0; i < length; ++i) {
        // The byte is widened through unsigned char, so bytes above 127 stay positive and, lying
        // outside every ASCII range, are rejected.
        const wchar_t c = static_cast<unsigned char>(text[i]);
        if (!IsAsciiDigit(c) && !IsAsciiLetter(c) && c != L'_')
            return false;
    }
    return true;
}

bool IsValidServerName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char uc : name) {
        const wchar_t c = uc;
        if (!IsAsciiDigit(c) && !IsAsciiLetter(c) && c != L'-' && c != L'.' && c != L'_')
            return false;
    }
    return true;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void HexStrToBytes(const std::string& hex, unsigned char* out)
{
    // hex.size() / 2 bytes are written, so out must hold that many; "a1f" writes the single byte
    // 0xa1.
    for (size_t i = 0; i < hex.size() / 2; ++i)
        // Other characters are outside the contract; they count as 0.
        out[i] = static_cast<unsigned char>(std::max(0, HexDigitValue(hex[2 * i])) * 16 +
                                            std::max(0, HexDigitValue(hex[2 * i + 1])));
}

void BytesToHexStr(const std::string& data, char* out)
{
    // Example: byte 0x3c gives b >> 4 = 3 and b & 0xF = 12, so "3c".
    static const char kDigits[] = "0123456789abcdef";
    size_t i = 0;
    for (; i < data.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 0xF];
    }
    out[2 * i] = '\0';
}

std::wstring WStrReplaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    // An empty pattern would be found again at start every time, so the loop would never end; the
    // text comes back unchanged.
    if (from.empty())
        return text;
    std::wstring result;
    size_t start = 0;
    // Searching resumes after each match, so matches never overlap: replacing "aa" in "aaa"
    // replaces once and keeps the last "a".
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, start)) {
        result.append(text, start, at - start);
        result += to;
        start = at + from.size();
    }
    result.append(text, start, std::wstring::npos);
    return result;
}

int ReadDecimal(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Clamping to INT32_MAX + 1 during the digit loop keeps the 64-bit value from overflowing
    // however long the digits run; "-2147483648" then gives INT32_MIN, and "99999999999" gives
    // INT32_MAX.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return INT32_MAX;
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : value);
}

int WStrToInt(const wchar_t* text, int* out, int maxDigits)
{
    if (!text || !out || !IsAsciiDigit(text[0]))
        return 0;
    *out = 0;
    const int length = static_cast<int>(std::wcslen(text));
    // Only the first maxDigits characters are read: "12345" with maxDigits 3 gives 123 and returns
    // 1, the rest unseen.
    const int n = length < maxDigits ? length : maxDigits;
    for (int i = 0; i < n; ++i) {
        if (!IsAsciiDigit(text[i]))
            return 0;
        *out = *out * 10 + (text[i] - L'0');
    }
    return 1;
}

int IntToWStr(int value, wchar_t* buffer)
{
    return std::swprintf(buffer, 64, L"%d", value);
}

void SafeStrCpy(char* destination, int size, const char* source)
{
    if (!destination || size <= 0)
        return;
    std::memset(destination, 0, static_cast<size_t>(size));
    if (source)
        std::strncpy(destination, source, static_cast<size_t>(size));
}

std::string GetFileNameFromPath(const std::string& path)
{
    const size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::wstring GetFileNameW(const std::wstring& path)
{
    // A backslash is looked for only when no slash is present, so "a\b/c" gives "c" but "a/b\c"
    // gives "b\c".
    size_t at = path.rfind(L'/');
    if (at == std::wstring::npos)
        at = path.rfind(L'\\');
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

int GetElapsedDays(const std::string& dateTime)
{
    // Without a 'T' the whole text is the date and the time stays empty, so hours, minutes and
    // seconds all read 0.
    const size_t t = dateTime.find('T');
    const std::string date = dateTime.substr(0, t);
    const std::string time = t == std::string::npos ? std::string() : dateTime.substr(t + 1);

    // Three numbers separated by sep, each read like atoi.
    auto split3 = [](const std::string& text, char sep, int out[3]) {
        const size_t first = text.find(sep);
        const size_t second = first == std::string::npos ? std::string::npos : text.find(sep, first + 1);
        out[0] = std::atoi(text.substr(0, first).c_str());
        // A missing separator leaves later parts 0; with second at npos the count is huge, and
        // substr clamps it to the text's end.
        out[1] = first == std::string::npos ? 0 : std::atoi(text.substr(first + 1, second - first - 1).c_str());
        out[2] = second == std::string::npos ? 0 : std::atoi(text.substr(second + 1).c_str());
    };
    int ymd[3], hms[3];
    split3(date, '-', ymd);
    split3(time, ':', hms);

    const SF_SOFT_BASE::CSFTime then(ymd[0], ymd[1], ymd[2], hms[0], hms[1], hms[2]);
    const int64_t now = SF_SOFT_BASE::CSFTime::GetCurrentTime().GetTime();
    // The difference is cut to 32 unsigned bits, so a time a little in the future wraps to a large
    // value and gives -1; 90000 seconds ago is above 86400 but within 172800, so 2.
    const uint32_t d = static_cast<uint32_t>(now - then.GetTime());
    if (d <= 86400)
        return 1;
    if (d <= 172800)
        return 2;
    if (d <= 259200)
        return 3;
    return -1;
}

void SetBitFlagOn(uint32_t* flags, const unsigned& n)
{
    // n / 4 picks the word and n % 4 one of its low four bits: n = 9 sets bit 1 of word 2.
    if (flags && n < kBitFlagCount)
        flags[n / 4] |= 1u << (n % 4);
}

void SetBitFlagOff(uint32_t* flags, const unsigned& n)
{
    if (flags && n < kBitFlagCount)
        flags[n / 4] &= ~(1u << (n % 4));
}

bool TestBitFlag(const uint32_t* flags, const unsigned& n)
{
    return flags && n < kBitFlagCount && (flags[n / 4] & (1u << (n % 4))) != 0;
}

void ResetBitFlags(uint32_t* flags)
{
    // kBitFlagCount serves here as a byte count: 128 bytes, the 32 words of the set.
    if (flags)
        std::memset(flags, 0, kBitFlagCount);
}

void SetListItemText(CSFListCtrl* list, int row, int column, const wchar_t* text)
{
    if (list)
        list->SetItemText(row, column, text);
}

void SetListItemTextA(CSFListCtrl* list, int row, int column, const char* utf8)
{
    if (!list)
        return;
    SF_SOFT_BASE::CSFStreamConvert convert(utf8 ? utf8 : "", SF_SOFT_BASE::SF_CP_UTF8);
    list->SetItemText(row, column, convert.GetWideChar());
}

void SetListItemInt(CSFListCtrl* list, int row, int column, int value)
{
    if (!list)
        return;
    wchar_t buffer[64];
    IntToWStr(value, buffer);
    list->SetItemText(row, column, buffer);
}

void SetTaskDebugInfo(std::shared_ptr<LumivoBase::CSFTask>& task, int loopId, const std::string& sourceFile, int line,
                      const std::string& taskName, const std::string& callerName, int traceLevel)
{
    if (task)
        task->RecordPostSite(loopId, sourceFile, line, taskName, callerName, traceLevel);
}
