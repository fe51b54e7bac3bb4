// What the template forms' controls can hold. The forms build their sliders, lists and
// edits from these, and a template file's values are checked against them before a device
// is given any: a value no form control can show is no template value.
#pragma once

struct TemplateRange {
    int minimum;
    int maximum;
    constexpr bool Holds(long long value) const { return value >= minimum && value <= maximum; }
};

namespace tplform {

// Sliders.
constexpr TemplateRange kPicture{0, 100}; // brightness, contrast, gamma (the record's hue), saturation
constexpr TemplateRange kBacklightLevel{1, 100}; // the WDR or HLC level
constexpr TemplateRange kFrameRate{1, 50};
constexpr TemplateRange kImageQuality{1, 6};
// The bit-rate edit, in kbps: an empty edit reads 0, a larger number reads as the maximum.
constexpr TemplateRange kBitRate{0, 1000000};
// Check boxes.
constexpr TemplateRange kCheck{0, 1};
// Lists, by their number of entries (positions 0 to n - 1).
constexpr int kStreamTypeCount = 3;
constexpr int kVideoStandardCount = 2;
constexpr int kBitRateControlCount = 2;
constexpr int kColorModeCount = 3;
constexpr int kBacklightModeCount = 4; // OFF, BLC, WDR, HLC
constexpr int kDayNightModeCount = 3;
constexpr int kBacklightWdr = 2, kBacklightHlc = 3;
// The file-management list's codes as records hold them.
constexpr int kFileNormal = 4, kFileAllDayDay = 0, kFileAllDayNight = 3, kFileByTime = 2;
// The day window's time controls.
constexpr TemplateRange kHour{0, 23};
constexpr TemplateRange kMinuteOrSecond{0, 59};

// Widths and heights of the resolution lists: from the smallest to the largest of the
// resolution tables of both standards.
TemplateRange ResolutionWidths();
TemplateRange ResolutionHeights();

} // namespace tplform
