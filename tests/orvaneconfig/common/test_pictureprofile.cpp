// The picture profile a device's profile switch rule puts in force at a time of day.
#include <gtest/gtest.h>

#include <string>

#include "common/PictureProfile.h"

namespace {

// Builds a switch rule with the given mode and a day window from start h:m:s to end h:m:s, with
// dwSize filled in; times left out are 0, so Rule(3) is mode 3 with a window from 00:00:00 to
// 00:00:00.
tagNET_VIDEOIN_SWITCH_MODE_INFO Rule(int mode, int sh = 0, int sm = 0, int ss = 0, int eh = 0, int em = 0, int es = 0)
{
    tagNET_VIDEOIN_SWITCH_MODE_INFO r{};
    r.dwSize = sizeof r;
    r.emSwitchMode = mode;
    r.nDayStartHour = sh, r.nDayStartMinute = sm, r.nDayStartSecond = ss;
    r.nDayEndHour = eh, r.nDayEndMinute = em, r.nDayEndSecond = es;
    return r;
}

// Seconds since midnight, for example At(20, 0, 0) = 72000; the 3600LL keeps the sum in long long.
long long At(int h, int m, int s)
{
    return h * 3600LL + m * 60 + s;
}

} // namespace

TEST(PictureProfile, IndexFollowsTheSwitchModeAndTheDayWindow)
{
    const auto day = Rule(2, 8, 0, 0, 20, 0, 0);
    const auto overMidnight = Rule(2, 22, 0, 0, 6, 0, 0);
    // Hours of 2000000000 lie far beyond one day; the table expects profile 1 for this rule at
    // noon.
    const auto huge = Rule(2, 2000000000, 0, 0, 2000000000, 59, 59);
    const struct {
        const char* what;
        tagNET_VIDEOIN_SWITCH_MODE_INFO rule;
        long long clock;
        int profile;
    } cases[] = {
        {"window at 12:00:00", day, At(12, 0, 0), 0},
        {"window at its end 20:00:00", day, At(20, 0, 0), 0},
        {"window at its start 08:00:00", day, At(8, 0, 0), 0},
        {"window at 21:00:00", day, At(21, 0, 0), 1},
        {"window at 07:59:59", day, At(7, 59, 59), 1},
        {"clock not read", day, 0, 1},
        {"window from midnight, clock not read", Rule(2, 0, 0, 0, 6, 0, 0), 0, 0},
        {"over midnight at 23:00:00", overMidnight, At(23, 0, 0), 1},
        {"over midnight at 03:00:00", overMidnight, At(3, 0, 0), 1},
        {"over midnight at its start", overMidnight, At(22, 0, 0), 1},
        {"bounds far out of range", huge, At(12, 0, 0), 1},
        {"mode 0", Rule(0, 8, 0, 0, 20, 0, 0), At(21, 0, 0), 0},
        {"mode 1", Rule(1), At(12, 0, 0), 0},
        {"mode 3", Rule(3), At(12, 0, 0), 1},
        {"mode 4", Rule(4), At(12, 0, 0), 2},
        {"mode 7", Rule(7), At(12, 0, 0), 0},
        {"mode -1", Rule(-1), At(12, 0, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetPictureProfileIndex(c.rule, c.clock), c.profile);
    }
}
