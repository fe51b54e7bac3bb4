// Device-type helpers, address helpers and device library error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/AddrHelper.h"
#include "common/DevTypeHelper.h"
#include "common/SdkErrorText.h"

namespace {

// Each case gives the family GetDevFamily ranks by substring and the one GetDevFamilyExact gives;
// the exact form falls back to 16 for a type such as "NVR-C3-SD" or "IPC-A1", and returns the
// family only for whole names like "ipc", "PTZ" or "qjn".
TEST(DevType, FamiliesBySubstringAndExact)
{
    struct Case {
        const char* type;
        int family;
        int exact;
    };
    // "SDVR" expecting 2 shows SD also ranks before DVR. The empty type and the unknown "XYZ" both
    // land in 16.
    const Case cases[] = {
        {"IPC-A1", 1, 16},   {"SD-B2", 2, 16},       {"NVR-C3-SD", 2, 16}, // SD is tested before NVR
        {"KRMQ-D4", 4, 16},  {"ipc", 1, 1},          {"ip camera", 1, 1},
        {"PTZ", 2, 2},       {"qjn", 4, 4},          {"NVS-9", 8, 16},
        {"XYZ", 16, 16},     {"", 16, 16},           {"SDVR", 2, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetDevFamily(c.type), c.family) << c.type;
        EXPECT_EQ(GetDevFamilyExact(c.type), c.exact) << c.type;
    }
    EXPECT_TRUE(IsIPCFamily("my-ipc"));
    EXPECT_TRUE(IsDVRFamily("NVR-C3-DVR"));
    // Each single-family predicate tests only its own substring, so a type may count in several
    // families here while GetDevFamily picks one.
    EXPECT_TRUE(IsNVRFamily("NVR-C3-SD")) << "the single-family tests do not rank";
    EXPECT_FALSE(IsSDFamily("IPC-A1"));
}

TEST(DevType, SameFamilyOnlyForTheFourGroups)
{
    EXPECT_FALSE(IsSameDevFamily("IPC-A1", "SD-B2", 1));
    EXPECT_TRUE(IsSameDevFamily("IPC-A1", "ipc-x", 1));
    EXPECT_TRUE(IsSameDevFamily("DVR-1", "KRMQ-2", 4));
    // Family values outside the groups give false even when both type texts are identical.
    for (int family : {0, 3, 16, 32, -1})
        EXPECT_FALSE(IsSameDevFamily("IPC", "IPC", family)) << family;
    EXPECT_STREQ(GetDevFamilyIcon(8), L"/icon_nvr.png");
    // Family 16 has no icon: GetDevFamilyIcon returns nullptr, so a caller must check before using
    // the path.
    EXPECT_EQ(GetDevFamilyIcon(16), nullptr);
    EXPECT_STREQ(GetDevFamilyName(2), L"SD");
}

TEST(DevType, ClassDerivedOnlyForEmptyOrUnknown)
{
    struct Case {
        const char* cls;
        const char* type;
        const char* expected;
    };
    // A given class is kept unless it is empty or exactly "unknown". "Unknown" with a capital
    // stays as written, while "unknown" with the unrecognised "XYZ" gives an empty class rather
    // than a derived one.
    const Case cases[] = {
        {"", "NVR-E5", "NVR"},       {"unknown", "XYZ", ""},      {"Unknown", "NVR-E5", "Unknown"},
        {"", "ip camera", "IPC"},    {"", "JZC-1", "JZC"},        {"Box", "IPC", "Box"},
        {"", "SD-DVR", "DVR"},       {"", "qjn", "QJN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDevClass(c.cls, c.type), c.expected) << c.cls << "/" << c.type;
}

TEST(DevType, TreeOrderAndKinds)
{
    const std::pair<const wchar_t*, const wchar_t*> prev[] = {
        {L"IPC", L""}, {L"SD", L"IPC"}, {L"DVR", L"SD"}, {L"NVR", L"DVR"}, {L"Others", L"NVR"}, {L"ABC", L"Others"},
    };
    // Each pair is a group and the group before it in the tree. A name not in the list, such as
    // "ABC", is placed after "Others".
    for (const auto& p : prev)
        EXPECT_EQ(GetPrevDevTypeGroup(p.first), p.second);
    EXPECT_TRUE(MatchRecorderFamily("yrk-1", ""));
    EXPECT_TRUE(MatchRecorderFamily("X", "qjn"));
    // The second type is matched against more recorder names than the first, so "qjn" passes there
    // but "KRMQ" fails as the first type.
    EXPECT_FALSE(MatchRecorderFamily("KRMQ", "X")) << "the first type is tested for YRK only";
    EXPECT_TRUE(IsAccessOrIntercomDevice("pqa-3"));
    EXPECT_TRUE(IsAccessOrIntercomDevice("JZQN"));
    EXPECT_FALSE(IsAccessOrIntercomDevice("JZA"));
}

TEST(DevType, VendorAndFlagBytes)
{
    // The bool decides whether an empty vendor counts as own, and the name test is case-sensitive
    // ("vantor" fails).
    EXPECT_FALSE(IsOwnVendor("", true));
    EXPECT_TRUE(IsOwnVendor("", false));
    EXPECT_TRUE(IsOwnVendor("Vantor", false));
    EXPECT_TRUE(IsOwnVendor("QX", true));
    EXPECT_FALSE(IsOwnVendor("vantor", true));

    // With the bool true, the 0x80 flag alone grants reset. With it false, the type text decides,
    // case-sensitively, so "NVR-1" is refused but "dvr-1" is not.
    EXPECT_TRUE(IsPwdResetSupported(0x80, true, "NVR"));
    EXPECT_FALSE(IsPwdResetSupported(0x00, true, "IPC"));
    EXPECT_FALSE(IsPwdResetSupported(0x80, false, "NVR-1"));
    EXPECT_TRUE(IsPwdResetSupported(0x80, false, "dvr-1")) << "this test is case-sensitive";
    EXPECT_TRUE(IsPwdResetSupported(0x81, false, "IPC"));

    // 0x81 is uninitialised but 0x82 and 0x03 are not, so neither the high bit nor a set low bit
    // decides alone.
    EXPECT_TRUE(IsDevUninit(0x81));
    EXPECT_FALSE(IsDevUninit(0x82));
    EXPECT_FALSE(IsDevUninit(0x03));
    EXPECT_TRUE(IsResetByPhone(0x01));
    EXPECT_TRUE(IsResetByMail(0x02));
    EXPECT_FALSE(IsResetByMail(0x01));
    // An ability of 0 or -1 grants reset whatever the flags; ability 1 needs the 0x04 flag.
    EXPECT_TRUE(IsResetByXml(0x00, 0)) << "ability 0: always";
    EXPECT_TRUE(IsResetByXml(0x00, -1));
    EXPECT_FALSE(IsResetByXml(0x00, 1));
    EXPECT_TRUE(IsResetByXml(0x04, 1));
    EXPECT_TRUE(IsResetByNewQR(0x10));
    EXPECT_FALSE(IsResetByNewQR(0x08));
}

TEST(Address, BuildIPListCarriesAndStops)
{
    char fields[5][kIPFieldSize];
    // Filling the buffer with 'z' shows which fields were written.
    std::memset(fields, 'z', sizeof fields);
    EXPECT_EQ(BuildIPList("192.168.1.254", 4, fields), 1);
    EXPECT_STREQ(fields[0], "192.168.1.254");
    EXPECT_STREQ(fields[1], "192.168.1.255");
    EXPECT_STREQ(fields[2], "192.168.2.0");
    EXPECT_STREQ(fields[3], "192.168.2.1");
    EXPECT_EQ(fields[4][0], 'z');

    std::memset(fields, 'z', sizeof fields);
    EXPECT_EQ(BuildIPList("255.255.255.254", 5, fields), 1);
    EXPECT_STREQ(fields[0], "255.255.255.254");
    EXPECT_STREQ(fields[1], "255.255.255.255");
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(fields[i][0], 'z') << "fields past the end stay untouched";

    std::memset(fields, 'z', sizeof fields);
    // The first field copies the start text verbatim; the fields after it are printed from the
    // number, without leading zeros.
    EXPECT_EQ(BuildIPList("010.0.0.1", 2, fields), 1);
    EXPECT_STREQ(fields[0], "010.0.0.1") << "the start text is kept as written";
    EXPECT_STREQ(fields[1], "10.0.0.2");
    EXPECT_EQ(BuildIPList("not an address", 2, fields), 0);
}

TEST(Address, OffsetIP)
{
    struct Case {
        const char* address;
        int offset;
        int keep;
        const char* expected;
    };
    const Case cases[] = {
        {"192.168.1.250", 10, 0, "192.168.2.4"},
        {"192.168.1.250", 0, 0, "192.168.1.250"},
        {"192.168.1.250", 300, 1, "192.168.1.250"},
        {"10.0.255.255", 1, 0, "10.1.0.0"},
        {"255.255.255.250", 10, 0, "255.0.0.4"}, // the first part stops at 255
        {"1.2.3.4", 65536, 0, "1.3.3.4"},
    };
    for (const Case& c : cases) {
        char out[kIPFieldSize];
        std::memset(out, 'q', sizeof out);
        EXPECT_EQ(OffsetIP(c.address, c.offset, out, c.keep), 1);
        EXPECT_STREQ(out, c.expected) << c.address << "+" << c.offset;
    }
    // An overlong address is cut, never copied past the field.
    const std::string longText(100, '7');
    char out[kIPFieldSize];
    OffsetIP(longText.c_str(), 0, out, 1);
    // A length of kIPFieldSize - 1 shows the copy is cut and still terminated.
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(kIPFieldSize - 1));
}

TEST(Address, NumericForms)
{
    // Parts fold as base-256 digits with carry: 3·256 + 300 = 1068 = 4·256 + 44, so both texts
    // give the same number.
    EXPECT_EQ(IPStrToInt("1.2.3.300"), IPStrToInt("1.2.4.44")) << "no range check when folding";
    EXPECT_EQ(IPStrToInt("1.2.3.4"), 0x01020304);
    EXPECT_EQ(static_cast<uint32_t>(IPStrToInt("192.168.1.1")), 0xC0A80101u);
    // A part far longer than any buffer is read without harm.
    EXPECT_EQ(IPStrToInt(std::string(50, '1') + ".0.0.1") & 0xFFFFFF, 1);

    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"192.168.1.10", true, 0xC0A8010Au}, {"255.255.255.255", true, 0xFFFFFFFFu},
        {"0.0.0.0", true, 0u},               {"1.2.3.300", false, 0},
        {"1.2.3", false, 0},                 {"1..3.4", false, 0},
        {"1.2.3.", false, 0},                {"-1.2.3.4", false, 0},
        {"256.1.1.1", false, 0},
    };
    for (const Case& c : cases) {
        // The preset 12345 makes the value check prove the function wrote v. On failure v is left
        // unchecked.
        uint32_t v = 12345;
        EXPECT_EQ(IPv4StrToUIntEx(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        EXPECT_EQ(IPv4StrToUInt(c.text), c.ok ? c.value : 0xFFFFFFFFu) << c.text;
    }
}

TEST(Address, SameSubnet)
{
    struct Case {
        const char* address;
        const char* mask;
        const char* gateway;
        bool same;
    };
    const Case cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.1", true},
        {"192.168.1.10", "255.255.255.0", "192.168.2.1", false},
        {"192.168.1.10", "255.255.255.255", "192.168.1.10", true}, // a /32 mask works
        {"192.168.1.10", "255.255.255.255", "192.168.1.1", false},
        {"192.168.1.10", "255.255.0.0", "192.168.200.1", true},
        {"1.2.3.300", "255.255.255.0", "1.2.3.1", false}, // not an address
        {"192.168.1.10", "255.255.255.0", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSameSubnet(c.address, c.mask, c.gateway), c.same) << c.address << " " << c.mask << " " << c.gateway;
}

TEST(Address, IPv4SyntaxLenientAndStrict)
{
    struct Case {
        const char* text;
        bool format;
        bool strict;
    };
    const Case cases[] = {
        {"1.2.3.4", true, true},      {"1.2.3.256", false, false}, {"-1.2.3.4", false, false},
        {"1.2.3.4.5", false, false},  {"1.2.3.4x", true, false},   {"1234.1.1.1", false, false},
        {"1.2.3", false, false},      {"255.255.255.255", true, true},
        {"1.2.3.4567890123456", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsIPv4Format(c.text), c.format) << c.text;
        EXPECT_EQ(IsValidIPv4(c.text), c.strict) << c.text;
    }
    EXPECT_FALSE(IsIPv4Format(nullptr));
    EXPECT_FALSE(IsValidIPv4(nullptr));
}

TEST(Address, IPv6Syntax)
{
    for (const char* good : {"::1", "fe80::1", "::ffff:192.168.1.1", "2001:db8:0:0:0:0:2:1", "::", "1:2:3:4:5:6:7:8",
                             "1::", "FE80::ABCD:1"})
        EXPECT_TRUE(IsValidIPv6(good)) << good;
    // An embedded IPv4 part may only take the last 32 bits: six groups plus IPv4 pass, seven plus
    // IPv4 fail. A second "::", a lone leading colon and a ninth group also fail.
    for (const char* bad : {"1::2::3", ":1", "1:2:3:4:5:6:7:8:9", "12345::1", "::1.2.3", "", "1:", "1:2:3:4:5:6:7",
                            "::g", ":::", "1:2:3:4:5:6:7:8::", "::1.2.3.256", "::1a.2.3.4", "1:2:3:4:5:6:7:1.2.3.4"})
        EXPECT_FALSE(IsValidIPv6(bad)) << bad;
    EXPECT_FALSE(IsValidIPv6(nullptr));
    EXPECT_TRUE(IsValidIPv6("1:2:3:4:5:6:1.2.3.4"));
}

TEST(Address, MacSyntaxAndIgnoredPrefix)
{
    struct Case {
        const char* mac;
        bool valid;
        bool ignored;
    };
    // IsValidMac checks the colon-separated two-character form, not hex digits ("ZZ" passes).
    // IsIgnoredMacOui compares only the first three groups, case-insensitively, so "00:1F:55"
    // alone matches.
    const Case cases[] = {
        {"00:11:22:AA:bb:cc", true, false}, {"00-11-22-33-44-55", false, false},
        {"0:11:22:33:44:55", false, false}, {"ZZ:11:22:33:44:55", true, false},
        {"00:1F:55:01:02:03", true, true},  {"00:1f:55:01:02:03", true, true},
        {"00:1F:56:01:02:03", true, false}, {"00:1F:55", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidMac(c.mac), c.valid) << c.mac;
        EXPECT_EQ(IsIgnoredMacOui(c.mac), c.ignored) << c.mac;
    }
    EXPECT_FALSE(IsIgnoredMacOui(nullptr));
}

TEST(SdkError, TableTextsAndFallback)
{
    EXPECT_EQ(GetSdkErrorText(0), L"Success");
    EXPECT_EQ(GetSdkErrorText(0x90002002u), L"Connect Host error");
    // Each row lists codes expected to share one text.
    const unsigned same[][3] = {
        {0x80000002u, 0x8000006Cu, 0x8000006Cu},
        {0x80000065u, 0x80000093u, 0x80000093u},
        {0x80000066u, 0x8000006Bu, 0x8000006Bu},
        {0x80000064u, 0x80000096u, 0x80000097u},
    };
    for (const auto& group : same) {
        EXPECT_EQ(GetSdkErrorText(group[0]), GetSdkErrorText(group[1]));
        EXPECT_EQ(GetSdkErrorText(group[0]), GetSdkErrorText(group[2]));
    }
    EXPECT_EQ(GetSdkErrorText(0x80000064u), L"password error");
    EXPECT_EQ(GetSdkErrorText(104), L"Network settings could not be read or written.");

    struct Fallback {
        unsigned code;
        const wchar_t* digits;
    };
    // An unknown code gets a fixed prefix, a space, "0x" and eight uppercase hex digits,
    // zero-padded: 50 gives " 0x00000032". 104 has its own text but 105 falls back here.
    const Fallback fallbacks[] = {
        {50, L" 0x00000032"},           {0x8000006Du, L" 0x8000006D"}, {0x80000095u, L" 0x80000095"},
        {0x800003F4u, L" 0x800003F4"},  {105, L" 0x00000069"},         {0xFFFFFFFFu, L" 0xFFFFFFFF"},
    };
    for (const Fallback& f : fallbacks)
        EXPECT_EQ(GetSdkErrorText(f.code), std::wstring(L"unknow error, code:") + f.digits) << f.code;
}

} // namespace
