// The check of a group's values against the forms' controls, before a device is given any.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "TemplateFormRanges.h"
#include "TemplateNumber.h"
#include "TemplateXmlReader.h"

namespace {

using tinyxml2::XMLElement;

// Missing: allowed (the value is not sent, or the zero-filled field is). Present: a whole
// number within the range.
bool Allowed(const XMLElement* e, const char* name, TemplateRange range)
{
    const char* text = e->Attribute(name);
    long long v = 0;
    return !text || ParseTemplateNumber(text, range.minimum, range.maximum, &v);
}

// The value the record gets (0 when missing), or -1 when it is not a whole number.
long long Value(const XMLElement* e, const char* name)
{
    const char* text = e->Attribute(name);
    long long v = 0;
    if (text && !ParseTemplateNumber(text, INT32_MIN, INT32_MAX, &v))
        return -1;
    return v;
}

constexpr TemplateRange List(int entries)
{
    return TemplateRange{0, entries - 1};
}

bool VideoColorAllowed(const XMLElement* e)
{
    using namespace tplform;
    if (!Allowed(e, "ColorMode", List(kColorModeCount)))
        return false;
    for (const char* name : {"Brightness", "Contrast", "Hue", "Saturation"})
        if (!Allowed(e, name, kPicture))
            return false;
    return true;
}

bool BacklightAllowed(const XMLElement* e)
{
    using namespace tplform;
    if (!Allowed(e, "Backlight", List(kBacklightModeCount)))
        return false;
    // The level of the mode in force goes to the device: the slider's range. The other
    // one is 0 in a form's file and not sent.
    const long long mode = Value(e, "Backlight");
    for (const char* name : {"WideDynamicRange", "GlareInhibition"}) {
        const bool inForce = mode == (std::strcmp(name, "WideDynamicRange") == 0 ? kBacklightWdr : kBacklightHlc);
        if (inForce ? !kBacklightLevel.Holds(Value(e, name))
                    : !Allowed(e, name, TemplateRange{0, kBacklightLevel.maximum}))
            return false;
    }
    return true;
}

bool DayNightAllowed(const XMLElement* e)
{
    return Allowed(e, "DayNight", List(tplform::kDayNightModeCount));
}

bool FileManageAllowed(const XMLElement* e)
{
    using namespace tplform;
    const long long code = Value(e, "FileManage");
    if (code != kFileNormal && code != kFileAllDayDay && code != kFileAllDayNight && code != kFileByTime)
        return false;
    if (code != kFileByTime)
        return true; // the times are neither read nor sent
    for (const char* name : {"StartTimeHour", "EndTimeHour"})
        if (!Allowed(e, name, kHour))
            return false;
    for (const char* name : {"StartTimeMinute", "StartTimeSecond", "EndTimeMinute", "EndTimeSecond"})
        if (!Allowed(e, name, kMinuteOrSecond))
            return false;
    return true;
}

bool StreamAllowed(const XMLElement* e, const std::string& prefix, const char* standard, const char* audio)
{
    using namespace tplform;
    const struct {
        std::string name;
        TemplateRange range;
    } values[] = {
        {prefix + "Type", List(kStreamTypeCount)},
        {prefix + "FrameRate", kFrameRate},
        {prefix + "BitRateControl", List(kBitRateControlCount)},
        {prefix + "ImageQuality", kImageQuality},
        {prefix + "BitRate", kBitRate},
        {prefix + "Height", ResolutionHeights()},
        {prefix + "Width", ResolutionWidths()},
        {standard, List(kVideoStandardCount)},
        {audio, kCheck},
    };
    for (const auto& v : values)
        if (!Allowed(e, v.name.c_str(), v.range))
            return false;
    return true;
}

bool EncodeAllowed(const XMLElement* e)
{
    return StreamAllowed(e, "MStreamN", "MVideoStandard", "MAudioEnable")
        && StreamAllowed(e, "EStreamN", "EVideoStandard", "EAudioEnable")
        && Allowed(e, "EStreamMEnable", tplform::kCheck);
}

} // namespace

int CTemplateXmlReader::GroupValuesAllowed(const wchar_t* group)
{
    const XMLElement* e = Element(group, L"Channel");
    if (!e)
        return 0;
    const struct {
        const wchar_t* group;
        bool (*allowed)(const XMLElement*);
    } checks[] = {
        {L"VideoColor", VideoColorAllowed},     {L"BLCMode", BacklightAllowed}, {L"DayNightMode", DayNightAllowed},
        {L"FileManageMode", FileManageAllowed}, {L"Encode", EncodeAllowed},
    };
    for (const auto& c : checks)
        if (std::wcscmp(group, c.group) == 0)
            return c.allowed(e) ? 1 : 0;
    return 1; // a group no form shows holds nothing to check
}
