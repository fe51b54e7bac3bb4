// Monotonic elapsed time and the calendar record of the base library.
#pragma once

#include <cstdint>

namespace Vantor {
namespace Infra {

// Microseconds since the library was loaded (monotonic clock).
uint64_t getElapsedUs();
// Milliseconds since the library was loaded; never smaller than an earlier result.
uint64_t getElapsedMs();
// Calendar seconds since 1970-01-01 UTC; moves with the library clock.
int64_t getCalendarSeconds();

struct CTime {
    int year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int wday = 4;    // 0 Sunday .. 6 Saturday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0; // used only when setting the clock

    // Local wall-clock time, normalised.
    static void loadLocalTime(CTime& out);
    // Clamps every field into range and recomputes the weekday.
    void normalize();
    // Sets the system clock unless it is within toleranceSec of the request;
    // false (last error 0x1000000E) when the system refuses.
    static bool setCurrentTime(const CTime& time, int toleranceSec);
    static bool setCurrentTimeMs(const CTime& time, int toleranceSec);

    // Seconds since 1970-01-01 counting the record as if it were UTC.
    int64_t toSeconds() const;

    bool operator<(const CTime& other) const;
    bool operator>(const CTime& other) const { return other < *this; }
    bool operator==(const CTime& other) const { return !(*this < other) && !(other < *this); }
    bool operator!=(const CTime& other) const { return !(*this == other); }
};

bool isLeapYear(int year);
int computeWeekday(int year, int month, int day);

} // namespace Infra
} // namespace Vantor
