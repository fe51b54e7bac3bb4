/*
 * Sorts free-form device type texts into groups by substring tests against a table of names, and
 * decodes the flag bytes of search records. GetDevFamily takes the first row whose names occur in
 * the upper-cased type; the per-group tests consult their own row alone.
 */
#include "DevTypeHelper.h"

#include <initializer_list>

#include "TextHelper.h"
#include "backend/SFQtProcess.h"

namespace {

// One group: its value, display name, icon file and the substrings that place a type in it.
struct FamilyRow {
    int family;
    const wchar_t* name;
    const wchar_t* icon;
    std::initializer_list<const char*> matches;
};

// In test order: a type holding both "SD" and "DVR" is an SD device.
const FamilyRow kFamilies[] = {
    {DEV_FAMILY_IPC, L"IPC", L"/icon_ipc.png", {"IPC", "IP CAMERA"}},
    {DEV_FAMILY_SD, L"SD", L"/icon_sd.png", {"SD", "PTZ"}},
    {DEV_FAMILY_DVR, L"DVR", L"/icon_dvr.png", {"DVR", "KRMQ", "QJN"}},
    {DEV_FAMILY_NVR, L"NVR", L"/icon_nvr.png", {"NVR", "NVS"}},
};

// Case-sensitive substring test; callers upper-case the text first where case should not matter.
bool ContainsAny(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (text.find(name) != std::string::npos)
            return true;
    }
    return false;
}

// Null for DEV_FAMILY_OTHERS and any value not in the table, such as 3.
const FamilyRow* FindRow(int family)
{
    for (const FamilyRow& row : kFamilies) {
        if (row.family == family)
            return &row;
    }
    return nullptr;
}

// Tests only this group's names, so unlike GetDevFamily a type like "SD-DVR" counts as both SD and
// DVR here.
bool InFamily(const std::string& type, int family)
{
    const FamilyRow* row = FindRow(family);
    return row && ContainsAny(UpperCopy(type), row->matches);
}

} // namespace

int GetDevFamily(std::string type)
{
    const std::string upper = UpperCopy(std::move(type));
    // Row order decides overlaps: "ip camera" gives IPC, and "NVR/DVR" gives DVR because the DVR
    // row comes before NVR.
    for (const FamilyRow& row : kFamilies) {
        if (ContainsAny(upper, row.matches))
            return row.family;
    }
    return DEV_FAMILY_OTHERS;
}

int GetDevFamilyExact(std::string type)
{
    const std::string upper = UpperCopy(std::move(type));
    for (const FamilyRow& row : kFamilies) {
        for (const char* name : row.matches) {
            // "ipc" matches IPC, but "IPC2" falls through to Others since only whole names count.
            if (upper == name)
                return row.family;
        }
    }
    return DEV_FAMILY_OTHERS;
}

bool IsIPCFamily(std::string type)
{
    return InFamily(type, DEV_FAMILY_IPC);
}

bool IsSDFamily(std::string type)
{
    return InFamily(type, DEV_FAMILY_SD);
}

bool IsDVRFamily(std::string type)
{
    return InFamily(type, DEV_FAMILY_DVR);
}

bool IsNVRFamily(std::string type)
{
    return InFamily(type, DEV_FAMILY_NVR);
}

bool IsSameDevFamily(std::string typeA, std::string typeB, int family)
{
    return FindRow(family) && InFamily(typeA, family) && InFamily(typeB, family);
}

const wchar_t* GetDevFamilyName(int family)
{
    const FamilyRow* row = FindRow(family);
    return row ? row->name : L"Others";
}

const wchar_t* GetDevFamilyIcon(int family)
{
    const FamilyRow* row = FindRow(family);
    return row ? row->icon : nullptr;
}

std::string GetDevClass(std::string devClass, std::string type)
{
    if (!devClass.empty() && devClass != "unknown")
        return devClass;
    const std::string upper = UpperCopy(std::move(type));
    // The result is the matched upper-case name, not the caller's spelling: class "unknown" with
    // type "hd-dvr" gives "DVR"; no match gives an empty string.
    if (ContainsAny(upper, {"IPC", "IP CAMERA"}))
        return "IPC";
    for (const char* name : {"DVR", "NVR", "SD", "JZC", "JZB", "KRMQ", "QJN"}) {
        if (upper.find(name) != std::string::npos)
            return name;
    }
    return std::string();
}

std::wstring GetPrevDevTypeGroup(std::wstring group)
{
    if (group == L"IPC")
        return std::wstring();
    if (group == L"SD")
        return L"IPC";
    if (group == L"DVR")
        return L"SD";
    if (group == L"NVR")
        return L"DVR";
    if (group == L"Others")
        return L"NVR";
    return L"Others";
}

bool MatchRecorderFamily(std::string type, std::string secondType)
{
    // True when the type holds "YRK" or the second type holds "KRMQ" or "QJN", both tested
    // upper-cased.
    return UpperCopy(std::move(type)).find("YRK") != std::string::npos
        || ContainsAny(UpperCopy(std::move(secondType)), {"KRMQ", "QJN"});
}

bool IsAccessOrIntercomDevice(std::string type)
{
    return ContainsAny(
        UpperCopy(std::move(type)),
        {"PQA", "PQB", "PQC", "RQC", "PQD", "PQE", "PWF", "JZB", "JZC", "JZD", "JZE", "JZF", "JZG", "JZQN"});
}

bool IsOwnVendor(std::string vendor, bool flag)
{
    // Non-empty names compare exactly and case-sensitively, so "vantor" is not own.
    if (vendor.empty())
        return !flag;
    return vendor == "Vantor" || vendor == "Private" || vendor == "QX";
}

bool IsPwdResetSupported(uint8_t initStatus, bool ability, std::string type)
{
    // Bit 7 of the init status; with ability set it is the whole answer.
    const bool supported = (initStatus & 0x80) != 0;
    if (ability)
        return supported;
    // The type as reported, not upper-cased.
    if (ContainsAny(type, {"DVR", "PLYX", "KRMQ", "QJN", "NVR", "NVS", "UXKK", "ATM", "YRK"}))
        return false;
    // Reached for types outside the list: with status 0x81 and ability false, "nvr-8" gives true
    // while "NVR-8" returned false above.
    return supported;
}

bool IsDevUninit(uint8_t initStatus)
{
    // Only the value 1 in bits 0-1 means uninitialised: 0x01 and 0x81 are, 0x03 is not.
    return (initStatus & 0x3) == 1;
}

bool IsResetByPhone(uint8_t resetWay)
{
    return (resetWay & 0x1) != 0;
}

bool IsResetByMail(uint8_t resetWay)
{
    return (resetWay & 0x2) != 0;
}

bool IsResetByXml(uint8_t resetWay, int ability)
{
    // A device without the ability (zero or negative) counts as resettable by request file
    // whatever the reset way holds.
    return ability <= 0 || (resetWay & 0x4) != 0;
}

bool IsResetByNewQR(uint8_t resetWay)
{
    return (resetWay & 0x10) != 0;
}

std::wstring GetSkinPath(std::wstring name)
{
    // No separator is added: name "/a.png" yields the application folder followed by
    // "/Skin/a.png".
    return SFGetAppPath() + L"/Skin" + name;
}
