// Device groups and kinds from the free-form type texts and flag bytes devices
// report. Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <string>

// Device group of a type text; the tree order is IPC, SD, DVR, NVR, Others.
enum DevFamilyFlag : int32_t {
    DEV_FAMILY_IPC = 1,
    DEV_FAMILY_SD = 2,
    DEV_FAMILY_DVR = 4,
    DEV_FAMILY_NVR = 8,
    DEV_FAMILY_OTHERS = 16,
};

// Substring tests on the upper-cased type, first matching group wins.
int GetDevFamily(std::string type);
// Whole-string comparison of the upper-cased type with the same names.
int GetDevFamilyExact(std::string type);
bool IsIPCFamily(std::string type);
bool IsSDFamily(std::string type);
bool IsDVRFamily(std::string type);
bool IsNVRFamily(std::string type);
// Both types in family 1, 2, 4 or 8; any other family value: false.
bool IsSameDevFamily(std::string typeA, std::string typeB, int family);
// Group name ("IPC" ... "Others") and row icon under the skin folder ("/icon_ipc.png";
// null for Others) of a group value.
const wchar_t* GetDevFamilyName(int family);
const wchar_t* GetDevFamilyIcon(int family);

// The class unless it is empty or exactly "unknown"; then one derived from the type.
std::string GetDevClass(std::string devClass, std::string type);
// The group before this one in tree order ("" before IPC, "Others" for unknown texts).
std::wstring GetPrevDevTypeGroup(std::wstring group);
bool MatchRecorderFamily(std::string type, std::string secondType);
// Access control, alarm and intercom devices.
bool IsAccessOrIntercomDevice(std::string type);
// Empty vendor: !flag; otherwise exactly "Vantor", "Private" or "QX".
bool IsOwnVendor(std::string vendor, bool flag);

// Flag bytes of a search record: init status bits 0-1 (1 not initialised), bit 7 reset
// supported; reset way bit 0 phone, 1 e-mail, 2 request file, 4 new QR code.
bool IsPwdResetSupported(uint8_t initStatus, bool ability, std::string type);
bool IsDevUninit(uint8_t initStatus);
bool IsResetByPhone(uint8_t resetWay);
bool IsResetByMail(uint8_t resetWay);
bool IsResetByXml(uint8_t resetWay, int ability);
bool IsResetByNewQR(uint8_t resetWay);

// Application folder + "/Skin" + name (name normally begins with "/").
std::wstring GetSkinPath(std::wstring name);
