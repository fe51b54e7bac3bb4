// Named configurations of the device clock and its upkeep ("AutoMaintain", "Locales",
// "NTP") as the wire carries them: their JSON keys and ranges, shared by the
// configuration library and the emulated devices so that both read them alike.
#pragma once

#include <cstdint>

namespace qxwire {

// "AutoMaintain": the reboot schedule the program writes, and six settings of the
// device (bytes 16-39 of the record) that it hands back unchanged.
constexpr const char* kAutoRebootDay = "AutoRebootDay";  // 0 Sunday .. 6, 7 every day, -1 none
constexpr const char* kAutoRebootHour = "AutoRebootHour";
constexpr const char* kAutoRebootMinute = "AutoRebootMinute";
constexpr const char* kAutoMaintainEnable = "Enable";
constexpr const char* kAutoMaintainDeviceKeys[6] = {"AutoDeleteFilesDays", "AutoShutdownDay", "AutoShutdownHour",
                                                    "AutoShutdownMinute",  "AutoStartupHour", "AutoStartupMinute"};

// "Locales": eight settings of the device (bytes 4-35), the daylight-saving switch and
// its two points. A point's "Year" is the device's own.
constexpr const char* kLocalesDeviceKeys[8] = {"DateFormat",   "DateSeparator", "TimeFormat",   "WeekStart",
                                               "CalendarKind", "HolidayRegion", "DisplayOrder", "RegionCode"};
constexpr const char* kDstEnable = "DSTEnable";
constexpr const char* kDstStart = "DSTStart";
constexpr const char* kDstEnd = "DSTEnd";
constexpr const char* kDstPointKeys[6] = {"Year", "Month", "Week", "Day", "Hour", "Minute"};
// Ranges of a point's fields after "Year" (week 0: by date, day 1-31; else weekday 0-6).
constexpr int64_t kDstPointLo[5] = {1, -1, 0, 0, 0};
constexpr int64_t kDstPointHi[5] = {12, 4, 31, 23, 59};

// "NTP".
constexpr const char* kNtpEnable = "Enable";
constexpr const char* kNtpAddress = "Address";  // UTF-8, at most 255 bytes
constexpr const char* kNtpPort = "Port";
constexpr const char* kNtpPeriod = "UpdatePeriod";  // minutes
constexpr const char* kNtpZone = "TimeZone";        // index into the program's zone list
constexpr int64_t kNtpAddressMax = 255;
constexpr int64_t kNtpPortMax = 65535;
constexpr int64_t kNtpPeriodMax = 65535;
constexpr int64_t kNtpZoneMax = 32;

constexpr int64_t kInt32Min = -2147483647LL - 1;
constexpr int64_t kInt32Max = 2147483647LL;

}  // namespace qxwire
