// What the reset dialogs' password edits share: the filtering of typed text and the
// conversion of accepted values to the ANSI code page the devices take.
#pragma once

#include <string>

class CSFEditCtrl;

namespace pwdedit {

constexpr int kEditChars = 32;

// Cuts text to 32 characters, drops the characters a password may not hold and writes
// the rest back into edit. True when something was dropped; *strength gets the kept
// text's strength when asked.
bool FilterPasswordEdit(CSFEditCtrl* edit, const wchar_t* text, int* strength);

// The language key of the first fault of a password change, in the order the user is
// told: new password too short, bad characters, confirmation differs, same as the old
// one; null when there is none.
const wchar_t* PasswordChangeFault(const std::wstring& oldPassword, const std::wstring& newPassword,
                                   const std::wstring& confirm);

// The ANSI code page bytes of text, cut to maxBytes.
std::string ToAnsi(const std::wstring& text, size_t maxBytes);

// An edit's text, at most maxChars characters.
std::wstring ReadEdit(CSFEditCtrl* edit, int maxChars);

} // namespace pwdedit
