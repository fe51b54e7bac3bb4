/*
 * Maps a switch rule and a time of day to a profile index. Only mode 2 looks at the clock,
 * comparing seconds since midnight.
 */
#include "PictureProfile.h"

namespace {

long long SecondsOf(long long hour, long long minute, long long second)
{
    return hour * 3600 + minute * 60 + second;
}

} // namespace

int GetPictureProfileIndex(const tagNET_VIDEOIN_SWITCH_MODE_INFO& rule, long long secondsOfDay)
{
    switch (rule.emSwitchMode) {
    case 3:
        return 1;
    case 4:
        return 2;
    case 2: {
        // Wide arithmetic: the bounds are the device's and may be anything.
        const long long start = SecondsOf(rule.nDayStartHour, rule.nDayStartMinute, rule.nDayStartSecond);
        const long long end = SecondsOf(rule.nDayEndHour, rule.nDayEndMinute, rule.nDayEndSecond);
        // Example: a day window from 06:00:00 to 18:00:00 spans 21600..64800, so noon (43200)
        // gives 0 and 70000 gives 1.
        return start <= secondsOfDay && secondsOfDay <= end ? 0 : 1;
    }
    default:
        return 0;
    }
}
