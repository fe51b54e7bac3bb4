/*
 * Filters what is typed into the password edits, checks a password change one fault at a time and
 * converts accepted wide text into GBK bytes for the devices. Typed text is cut to kEditChars,
 * cleaned, written back and rated; reads of an edit are capped the same way.
 */
#include "PwdEditRules.h"

#include <algorithm>
#include <cwchar>

#include "SFControl.h"
#include "SFStreamConvert.h"
#include "common/TextHelper.h"

namespace pwdedit {

bool FilterPasswordEdit(CSFEditCtrl* edit, const wchar_t* text, int* strength)
{
    std::wstring value = text ? std::wstring(text) : std::wstring();
    if (value.size() > size_t(kEditChars))
        value.resize(size_t(kEditChars));
    std::wstring buf = value;
    // RemoveIllegalPwdChar works in place on a terminated buffer; a zero return is read as
    // characters having been removed, and the wcslen below picks up the shorter length.
    buf.push_back(L'\0');
    const bool removed = RemoveIllegalPwdChar(&buf[0], int(value.size())) == 0;
    buf.resize(wcslen(buf.c_str()));
    if (edit)
        edit->SetWindowTextW(buf.c_str());
    if (strength)
        *strength = GetPwdStrength(buf.c_str(), int(buf.size()));
    return removed;
}

const wchar_t* PasswordChangeFault(const std::wstring& oldPassword, const std::wstring& newPassword,
                                   const std::wstring& confirm)
{
    if (newPassword.size() < 8)
        return L"New Password length can't be less than 8 bytes.";
    if (!IsPwdCharsValid(newPassword.c_str(), int(newPassword.size())))
        return L"Password input error.";
    if (newPassword != confirm)
        return L"New passwords do not match.";
    if (oldPassword == newPassword)
        return L"The new password is not allowed to be the same as the old password.";
    return nullptr;
}

std::string ToAnsi(const std::wstring& text, size_t maxBytes)
{
    SF_SOFT_BASE::CSFStreamConvert convert(text.c_str(), SF_SOFT_BASE::SF_CP_GBK);
    // A null conversion result gives empty bytes.
    std::string bytes = convert.GetMultiByte() ? convert.GetMultiByte() : "";
    return bytes.substr(0, std::min(bytes.size(), maxBytes));
}

std::wstring ReadEdit(CSFEditCtrl* edit, int maxChars)
{
    if (!edit)
        return std::wstring();
    // The buffer starts zeroed and one longer than maxChars, and wcsnlen never looks past
    // maxChars, so the result holds at most maxChars characters.
    std::wstring buf(size_t(maxChars) + 1, L'\0');
    edit->GetWindowTextW(&buf[0], maxChars + 1);
    buf.resize(wcsnlen(buf.c_str(), size_t(maxChars)));
    return buf;
}

} // namespace pwdedit
