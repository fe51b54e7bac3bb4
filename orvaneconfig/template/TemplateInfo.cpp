/*
 * Implements the template record's helpers. It cuts encode texts to size without splitting a UTF-8
 * character, compares records group by group, and names each resolution table entry. The
 * comparisons read text fields only up to each field's size, so an unterminated field from a file
 * never sends a read past its array.
 */
#include "TemplateInfo.h"

#include <cstring>
#include <cwchar>

#include "common/Resolution.h"

// The names array is indexed by resolution table position, so the two counts must stay equal or a
// name would sit beside the wrong size.
static_assert(TEMPLATE_RESOLUTION_COUNT == RESOLUTION_COUNT, "one name per resolution table entry");

namespace {

// Up to the terminator; a field without one ends at its size.
bool SameText(const char* a, const char* b, size_t size)
{
    // strncmp stops at the first terminator or after size characters, whichever comes first. Two
    // 50-byte fields that agree in all 50 bytes are equal even without a terminator.
    return std::strncmp(a, b, size) == 0;
}

bool SameText(const wchar_t* a, const wchar_t* b, size_t size)
{
    return std::wcsncmp(a, b, size) == 0;
}

} // namespace

void SetTemplateText(char (&field)[TEMPLATE_TEXT_SIZE], const char* text)
{
    // A null text counts as empty, and the field ends up all zeros.
    size_t n = text ? std::strlen(text) : 0;
    // For example, a 60-byte text with a three-byte character at bytes 48 to 50 starts at n = 49.
    // Byte 49 is a continuation byte (10xxxxxx), so n drops to 48. Byte 48 is a lead byte, so the
    // loop stops, and 48 bytes are copied without the split character.
    if (n > TEMPLATE_TEXT_SIZE - 1) {
        n = TEMPLATE_TEXT_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    // Zeroing the whole field first leaves it terminated, because n is at most 49, and leaves no
    // bytes from an earlier text behind the new one.
    std::memset(field, 0, sizeof field);
    if (n)
        std::memcpy(field, text, n);
}

bool operator==(const tagTEMPLATECOLOR& a, const tagTEMPLATECOLOR& b)
{
    return a.nId == b.nId && a.nColorMode == b.nColorMode && a.nBrightness == b.nBrightness
        && a.nContrast == b.nContrast && a.nHue == b.nHue && a.nSaturation == b.nSaturation;
}

bool operator!=(const tagTEMPLATECOLOR& a, const tagTEMPLATECOLOR& b)
{
    return !(a == b);
}

bool operator==(const tagTEMPLATEBLC& a, const tagTEMPLATEBLC& b)
{
    return a.nId == b.nId && a.byBacklight == b.byBacklight && a.byWideDynamicRange == b.byWideDynamicRange
        && a.byGlareInhibition == b.byGlareInhibition;
}

bool operator!=(const tagTEMPLATEBLC& a, const tagTEMPLATEBLC& b)
{
    return !(a == b);
}

bool operator==(const tagTEMPLATEDAYNIGHT& a, const tagTEMPLATEDAYNIGHT& b)
{
    return a.nId == b.nId && a.byDayNight == b.byDayNight;
}

bool operator!=(const tagTEMPLATEDAYNIGHT& a, const tagTEMPLATEDAYNIGHT& b)
{
    return !(a == b);
}

bool operator==(const tagTEMPLATEENCODE& a, const tagTEMPLATEENCODE& b)
{
    // Every numeric field and the four texts take part. A record that differs only in a code
    // mode's text past its terminator still compares equal.
    return a.nMainStreamType == b.nMainStreamType && a.nMainHeight == b.nMainHeight && a.nMainWidth == b.nMainWidth
        && a.nMainFrameRate == b.nMainFrameRate && a.nMainBitRateControl == b.nMainBitRateControl
        && a.nMainImageQuality == b.nMainImageQuality && a.nMainBitRate == b.nMainBitRate
        && a.nMainVideoStandard == b.nMainVideoStandard && a.nExtraStreamType == b.nExtraStreamType
        && a.nExtraHeight == b.nExtraHeight && a.nExtraWidth == b.nExtraWidth && a.nExtraFrameRate == b.nExtraFrameRate
        && a.nExtraBitRateControl == b.nExtraBitRateControl && a.nExtraImageQuality == b.nExtraImageQuality
        && a.nExtraBitRate == b.nExtraBitRate && a.nExtraVideoStandard == b.nExtraVideoStandard
        && a.bExtraStreamEnable == b.bExtraStreamEnable
        && SameText(a.szMainCodeMode, b.szMainCodeMode, TEMPLATE_TEXT_SIZE)
        && SameText(a.szExtraCodeMode, b.szExtraCodeMode, TEMPLATE_TEXT_SIZE)
        && a.bMainAudioEnable == b.bMainAudioEnable && a.bExtraAudioEnable == b.bExtraAudioEnable
        && SameText(a.szMainAudioEncode, b.szMainAudioEncode, TEMPLATE_TEXT_SIZE)
        && SameText(a.szExtraAudioEncode, b.szExtraAudioEncode, TEMPLATE_TEXT_SIZE);
}

bool operator!=(const tagTEMPLATEENCODE& a, const tagTEMPLATEENCODE& b)
{
    return !(a == b);
}

bool operator==(const tagTEMPLATEFILEMANAGE& a, const tagTEMPLATEFILEMANAGE& b)
{
    return a.nId == b.nId && a.nFileManage == b.nFileManage;
}

bool operator!=(const tagTEMPLATEFILEMANAGE& a, const tagTEMPLATEFILEMANAGE& b)
{
    return !(a == b);
}

bool operator==(const tagTEMPLATEINFO& a, const tagTEMPLATEINFO& b)
{
    // Name and kind compare up to their own buffer sizes, 129 and 128 characters. The groups use
    // their operators above, so profile indexes and file-management times are ignored here too.
    return SameText(a.szName, b.szName, TEMPLATE_NAME_SIZE) && SameText(a.szKind, b.szKind, TEMPLATE_KIND_SIZE)
        && a.stuColor == b.stuColor && a.stuBLC == b.stuBLC && a.stuDayNight == b.stuDayNight
        && a.stuFileManage == b.stuFileManage && a.stuEncode == b.stuEncode;
}

bool operator!=(const tagTEMPLATEINFO& a, const tagTEMPLATEINFO& b)
{
    return !(a == b);
}

// The order must follow the resolution tables entry for entry, because a size's table index
// selects its name.
const wchar_t* const g_szTemplateResolutionNames[TEMPLATE_RESOLUTION_COUNT] = {
    L"QQNHD",     L"QQVGA",     L"QCIF",      L"LFT",       L"QNHD",      L"QVGA",      L"CIF",       L"HD1",
    L"BCIF",      L"SVCD",      L"NHD",       L"VGA",       L"D1",        L"SVGA",      L"960H",      L"960*720",
    L"XVGA",      L"720P",      L"WXGA",      L"1.2M",      L"1.3M",      L"SXGA",      L"1408*1024", L"WSXGA",
    L"UXGA",      L"1080P",     L"WUXGA",     L"2M",        L"1920*1440", L"3M",        L"2336*1752", L"2560*1600",
    L"5.1M",      L"5.0M",      L"2448*2048", L"5M",        L"2592*2048", L"2752*2208", L"3072*2048", L"8M",
    L"3840*2160", L"4096*2160", L"3648*2736", L"4000*3000", L"2304*1296", L"2688*1520", L"2560*1440",
};
