// A profile switch rule as the encode page sends it, for the suites that build one.
#pragma once

#include <cstring>

#include "qxnetsdk.h"

namespace devcfgtest {

// Mode, day start and day end.
inline tagNET_VIDEOIN_SWITCH_MODE_INFO Rule(int mode, int sh = 0, int sm = 0, int ss = 0, int eh = 0, int em = 0,
                                            int es = 0)
{
    tagNET_VIDEOIN_SWITCH_MODE_INFO r;
    std::memset(&r, 0, sizeof r);
    r.dwSize = sizeof r;
    r.emSwitchMode = mode;
    r.nDayStartHour = sh, r.nDayStartMinute = sm, r.nDayStartSecond = ss;
    r.nDayEndHour = eh, r.nDayEndMinute = em, r.nDayEndSecond = es;
    return r;
}

} // namespace devcfgtest
