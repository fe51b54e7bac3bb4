// Records read and written by configuration type: every one is a row of 32-bit ints,
// carried on the wire as an object of named ints (so the emulator's call log shows
// them by name). Shared by qxnetsdk and the emulator so both name the same slots.
#pragma once

#include <cstddef>

namespace qxwire {

struct TypedRecord {
  int type;
  int ints;                  // record size / 4
  bool perProfile;           // int 1 is the profile index (0 Day, 1 Night, 2 Normal)
  const char* const* names;  // one per int; "size" first
};

constexpr int kProfiles = 3;

namespace detail {
constexpr const char* kSwitch[] = {"size",           "mode",       "dayStartHour", "dayStartMinute",
                                   "dayStartSecond", "dayEndHour", "dayEndMinute", "dayEndSecond"};
// "gammaHue": the one int at byte 20, gamma to the image page, hue to the templates.
constexpr const char* kColour[] = {"size", "profile", "brightness", "contrast", "saturation", "gammaHue", "colourMode"};
constexpr const char* kBacklight[] = {"size",  "profile", "mode",  "saveFlag", "dev16",
                                      "dev20", "dev24",   "dev28", "wdrLevel", "hlcLevel"};
constexpr const char* kDayNight[] = {"size", "profile", "mode", "dev12", "dev16"};
constexpr const char* kChannelOsd[] = {"size",  "enable", "dev8",  "dev12", "dev16", "dev20", "dev24", "dev28",
                                       "dev32", "dev36",  "dev40", "dev44", "dev48", "dev52", "dev56"};
constexpr const char* kTimeOsd[] = {"size",  "enable", "dev8",  "dev12", "dev16", "dev20", "dev24", "dev28",
                                    "dev32", "dev36",  "dev40", "dev44", "dev48", "dev52", "dev56", "dev60"};
constexpr const char* kGpsOsd[] = {"size", "dev4"};
}  // namespace detail

constexpr TypedRecord kTypedRecords[] = {
    {1300, 8, false, detail::kSwitch},  {1301, 7, true, detail::kColour},       {1309, 10, true, detail::kBacklight},
    {1316, 5, true, detail::kDayNight}, {1000, 15, false, detail::kChannelOsd}, {1001, 16, false, detail::kTimeOsd},
    {1006, 2, false, detail::kGpsOsd},
};

// The record of a type, or null for a type not built.
inline const TypedRecord* FindTypedRecord(int type) {
  for (const TypedRecord& r : kTypedRecords)
    if (r.type == type) return &r;
  return nullptr;
}

}  // namespace qxwire
