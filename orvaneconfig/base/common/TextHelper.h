// Small text, password, flag-set and list-cell helpers shared by many screens.
// Stateless; the list-cell setters run on the UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CSFListCtrl;
namespace LumivoBase {
class CSFTask;
}

// a-z to A-Z in place (nothing else); returns the length.
int StrToUpper(std::string& text);
// Copies: a-z raised as StrToUpper does; lowered by std::tolower.
std::string UpperCopy(std::string text);
std::string LowerCopy(std::string text);
// The text of a fixed-size character field (a device's or a record's), which need not be
// terminated: up to its first zero, at most size bytes.
std::string FieldString(const char* field, size_t size);
template <size_t N> std::string FieldString(const char (&field)[N])
{
    return FieldString(field, N);
}

// Removes the first of the six characters a password may not hold (' " ; : & and
// space); the rest, terminator included, moves one place left. 0 when one was
// removed, 1 when none is present.
int RemoveIllegalPwdChar(wchar_t* text, int length);
// No forbidden character, every character a digit, an ASCII letter or punctuation,
// and at least two of these three classes present.
bool IsPwdCharsValid(const wchar_t* password, int length);
// 0 empty, 1 weak, 2 medium, 3 strong.
int GetPwdStrength(const wchar_t* password, int length);
// Every character an ASCII digit or letter; true for length 0.
bool IsAlnumString(const wchar_t* text, int length);
// Every character an ASCII digit, letter or "_".
bool IsValidUserName(const char* text, int length);
// Not empty; every character an ASCII digit, letter, "-", "." or "_".
bool IsValidServerName(const std::string& name);

// Value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);
// out[i] := the two hexadecimal digits 2i and 2i+1; an odd last digit is ignored.
void HexStrToBytes(const std::string& hex, unsigned char* out);
// Two lower-case hexadecimal digits per byte, then a terminating zero
// (out holds 2 x size + 1 characters).
void BytesToHexStr(const std::string& data, char* out);

std::wstring WStrReplaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to);
// atoi without its undefined overflow: leading blanks, a sign and digits, saturated to
// the 32-bit range; 0 when no digit follows.
int ReadDecimal(const std::string& text);
// 0 when the first character is not a digit (out untouched); else reads at most
// maxDigits digits into out, returning 0 at the first non-digit and 1 otherwise.
int WStrToInt(const wchar_t* text, int* out, int maxDigits);
// "%d" into a 64-character buffer; returns the character count.
int IntToWStr(int value, wchar_t* buffer);
// Zero-fills size bytes, then copies at most size bytes: a source of size or more
// characters leaves no terminator, so callers pass one below their buffer.
void SafeStrCpy(char* destination, int size, const char* source);
// The part after the last "/" (or the whole path).
std::string GetFileNameFromPath(const std::string& path);
// The part after the last "/", failing that after the last backslash, or the whole path.
std::wstring GetFileNameW(const std::wstring& path);
// Age of a local "YYYY-MM-DDThh:mm:ss" text: 1, 2 or 3 days (up to 86400, 172800,
// 259200 seconds), -1 when older or in the future.
int GetElapsedDays(const std::string& dateTime);

// Flag set: 128 bytes as 32 words, flag n is bit n mod 4 of word n / 4. Flags past
// 127 are outside the block and ignored.
constexpr unsigned kBitFlagCount = 128;
void SetBitFlagOn(uint32_t* flags, const unsigned& n);
void SetBitFlagOff(uint32_t* flags, const unsigned& n);
bool TestBitFlag(const uint32_t* flags, const unsigned& n);
void ResetBitFlags(uint32_t* flags);

// Cell setters; a null list is ignored.
void SetListItemText(CSFListCtrl* list, int row, int column, const wchar_t* text);
void SetListItemTextA(CSFListCtrl* list, int row, int column, const char* utf8);
void SetListItemInt(CSFListCtrl* list, int row, int column, int value);

// Records where a task was posted, for the task trace; nothing while the trace is off.
void SetTaskDebugInfo(std::shared_ptr<LumivoBase::CSFTask>& task, int loopId, const std::string& sourceFile, int line,
                      const std::string& taskName, const std::string& callerName, int traceLevel);
