// One configuration template in memory: its name, its device kind and the settings of five
// groups. Plain data (fixed arrays and integers), created zero-filled, copied by value and
// compared only through the operators below. It is the exchange type of the whole template
// feature: kind forms, template files (TemplateWriter.h, TemplateXmlReader.h), the export
// worker, the apply worker and the summary screens all use it.
#pragma once

#include <cstdint>

// Group "VideoColor".
struct tagTEMPLATECOLOR {
    int32_t nId; // "id"
    int32_t nColorMode; // "ColorMode": index in the forms' colour-mode list
    int32_t nBrightness; // "Brightness"
    int32_t nContrast; // "Contrast"
    int32_t nHue; // "Hue"
    int32_t nSaturation; // "Saturation"
    // Picture profile (0, 1 or 2) of the device the values are written to; set only by the
    // apply worker just before it writes, 0 elsewhere; not in the file, not compared.
    int32_t nProfileIndex;
};

// Group "BLCMode".
struct tagTEMPLATEBLC {
    int32_t nId; // "id"
    uint8_t byBacklight; // "Backlight": 0..3
    uint8_t byWideDynamicRange; // "WideDynamicRange": used in backlight mode 2
    uint8_t byGlareInhibition; // "GlareInhibition": used in backlight mode 3
    int32_t nProfileIndex; // as in tagTEMPLATECOLOR
};

// Group "DayNightMode".
struct tagTEMPLATEDAYNIGHT {
    int32_t nId; // "id"; also written as the "Encode" group's "id"
    uint8_t byDayNight; // "DayNight"
    int32_t nProfileIndex; // as in tagTEMPLATECOLOR
};

constexpr int TEMPLATE_TEXT_SIZE = 50; // bytes of each encode text, terminator included

// Group "Encode". The texts are UTF-8, at most 49 bytes and always terminated.
struct tagTEMPLATEENCODE {
    int32_t nMainStreamType; // "MStreamNType": index into the device's MainFormat list
    int32_t nMainHeight; // "MStreamNHeight"
    int32_t nMainWidth; // "MStreamNWidth"
    int32_t nMainFrameRate; // "MStreamNFrameRate"
    int32_t nMainBitRateControl; // "MStreamNBitRateControl": 0 CBR, else VBR
    int32_t nMainImageQuality; // "MStreamNImageQuality"
    int32_t nMainBitRate; // "MStreamNBitRate"
    int32_t nMainVideoStandard; // "MVideoStandard": 0 PAL, else NTSC
    int32_t bMainAudioEnable; // "MAudioEnable"
    int32_t nExtraStreamType; // "EStreamNType": index into the device's ExtraFormat list
    int32_t nExtraHeight; // "EStreamNHeight"
    int32_t nExtraWidth; // "EStreamNWidth"
    int32_t nExtraFrameRate; // "EStreamNFrameRate"
    int32_t nExtraBitRateControl; // "EStreamNBitRateControl"
    int32_t nExtraImageQuality; // "EStreamNImageQuality"
    int32_t nExtraBitRate; // "EStreamNBitRate"
    int32_t nExtraVideoStandard; // "EVideoStandard"
    int32_t bExtraStreamEnable; // "EStreamMEnable"
    int32_t bExtraAudioEnable; // "EAudioEnable"
    // "H.264" (main profile), "H.264B" (baseline), "H.264H" (high), "MPEG4" or any other name.
    char szMainCodeMode[TEMPLATE_TEXT_SIZE]; // "MStreamNCodeMode"
    char szExtraCodeMode[TEMPLATE_TEXT_SIZE]; // "EStreamNCodeMode"
    char szMainAudioEncode[TEMPLATE_TEXT_SIZE]; // "MAudioEncode"
    char szExtraAudioEncode[TEMPLATE_TEXT_SIZE]; // "EAudioEncode"
};

// Group "FileManageMode". Only code 2 gives the six time fields meaning (a day window);
// they keep whatever they last held otherwise and are not compared.
struct tagTEMPLATEFILEMANAGE {
    int32_t nId; // "id"
    int32_t nFileManage; // "FileManage": the forms produce 0, 2, 3 or 4
    int32_t nStartHour; // "StartTimeHour"
    int32_t nStartMinute; // "StartTimeMinute"
    int32_t nStartSecond; // "StartTimeSecond"
    int32_t nEndHour; // "EndTimeHour"
    int32_t nEndMinute; // "EndTimeMinute"
    int32_t nEndSecond; // "EndTimeSecond"
};

constexpr int TEMPLATE_NAME_SIZE = 129; // characters of szName, terminator included
constexpr int TEMPLATE_KIND_SIZE = 128; // characters of szKind, terminator included

struct tagTEMPLATEINFO {
    wchar_t szName[TEMPLATE_NAME_SIZE]; // from the file name when read from a file
    wchar_t szKind[TEMPLATE_KIND_SIZE]; // "IPC", "NVR", "DVR" or "SD": the file's root element
    tagTEMPLATECOLOR stuColor;
    tagTEMPLATEBLC stuBLC;
    tagTEMPLATEDAYNIGHT stuDayNight;
    tagTEMPLATEENCODE stuEncode;
    tagTEMPLATEFILEMANAGE stuFileManage;
};

// Puts text (UTF-8) into an encode text field: at most 49 bytes, cut before a character
// the limit would split, the rest of the field zero-filled.
void SetTemplateText(char (&field)[TEMPLATE_TEXT_SIZE], const char* text);

// Field by field, exact; nProfileIndex and the six file-management times are not compared;
// texts compare up to their terminators.
bool operator==(const tagTEMPLATECOLOR& a, const tagTEMPLATECOLOR& b);
bool operator!=(const tagTEMPLATECOLOR& a, const tagTEMPLATECOLOR& b);
bool operator==(const tagTEMPLATEBLC& a, const tagTEMPLATEBLC& b);
bool operator!=(const tagTEMPLATEBLC& a, const tagTEMPLATEBLC& b);
bool operator==(const tagTEMPLATEDAYNIGHT& a, const tagTEMPLATEDAYNIGHT& b);
bool operator!=(const tagTEMPLATEDAYNIGHT& a, const tagTEMPLATEDAYNIGHT& b);
bool operator==(const tagTEMPLATEENCODE& a, const tagTEMPLATEENCODE& b);
bool operator!=(const tagTEMPLATEENCODE& a, const tagTEMPLATEENCODE& b);
bool operator==(const tagTEMPLATEFILEMANAGE& a, const tagTEMPLATEFILEMANAGE& b);
bool operator!=(const tagTEMPLATEFILEMANAGE& a, const tagTEMPLATEFILEMANAGE& b);
// Name, kind, then colour, backlight, day/night, file management, encode.
bool operator==(const tagTEMPLATEINFO& a, const tagTEMPLATEINFO& b);
bool operator!=(const tagTEMPLATEINFO& a, const tagTEMPLATEINFO& b);

// The 47 resolution names; the index is the position of a size in the resolution tables
// (GetResolutionIndex / GetResolutionSize in common/Resolution.h). Shown through
// GetLangText.
constexpr int TEMPLATE_RESOLUTION_COUNT = 47;
extern const wchar_t* const g_szTemplateResolutionNames[TEMPLATE_RESOLUTION_COUNT];
