// Which picture profile a device's profile switch rule puts in force. Shared by the device
// configuration window and the template workers, so all of them pick the same profile.
#pragma once

#include "qxnetsdk.h"

// Profile index (0 Day, 1 Night, 2 Normal) in force under the switch rule at a time of day
// given in seconds since midnight: mode 3 gives 1, mode 4 gives 2, mode 2 gives 0 inside the
// day window (both bounds included) and 1 outside, any other mode 0.
// A window whose end lies before its start (over midnight) never holds the clock, so it
// gives 1 at every time. Callers that could not read the device clock pass 0 (00:00:00).
int GetPictureProfileIndex(const tagNET_VIDEOIN_SWITCH_MODE_INFO& rule, long long secondsOfDay);
