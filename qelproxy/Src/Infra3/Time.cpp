#include "Infra3/Time.h"

#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Thread.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace Vantor {
namespace Infra {

namespace {
const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

uint64_t rawMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Taken when the library is loaded.
const uint64_t g_loadUs = rawMicros();
std::atomic<uint64_t> g_lastMs{0};

// Test seam: a frozen reading, or an offset added to the running clock.
std::atomic<bool> g_frozen{false};
std::atomic<uint64_t> g_frozenUs{0};
std::atomic<int64_t> g_offsetUs{0};
// Once a test moved the clock, readings are clamped so that a freeze or thaw racing
// with a reader never shows it a step back.
std::atomic<bool> g_seamUsed{false};
std::atomic<uint64_t> g_lastUs{0};

// Wall-clock microseconds at elapsed 0, taken when the clock was frozen.
std::atomic<int64_t> g_frozenWallBaseUs{0};
// How far the running calendar stands from the wall clock: the steps by hand.
std::atomic<int64_t> g_calendarShiftUs{0};

uint64_t rawElapsedUs() { return rawMicros() - g_loadUs; }

int64_t wallMicros()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

const CTime kEarliest{2000, 1, 1, 6, 0, 0, 0, 0};
const CTime kLatest{2038, 1, 1, 5, 0, 0, 0, 0};
} // namespace

uint64_t getElapsedUs()
{
    uint64_t now;
    for (;;) {
        if (!g_seamUsed.load()) {
            now = rawElapsedUs();
            // A reading taken while a first freeze began may be later than where it stands.
            if (!g_seamUsed.load())
                return now;
            continue;
        }
        if (g_frozen.load()) {
            now = g_frozenUs.load();
            break;
        }
        now = static_cast<uint64_t>(static_cast<int64_t>(rawElapsedUs()) + g_offsetUs.load());
        // Likewise a running reading taken while the clock was being frozen: read it frozen.
        if (!g_frozen.load())
            break;
    }
    uint64_t last = g_lastUs.load();
    while (now > last) {
        if (g_lastUs.compare_exchange_weak(last, now))
            return now;
    }
    return last;
}

int64_t getCalendarSeconds()
{
    int64_t us;
    if (g_frozen.load()) {
        us = g_frozenWallBaseUs.load() + static_cast<int64_t>(g_frozenUs.load());
    } else {
        // The wall clock moved by as much as the library clock was moved by hand.
        us = wallMicros() + g_calendarShiftUs.load();
    }
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

void freezeClock()
{
    if (g_frozen.load())
        return;
    g_seamUsed.store(true);
    const uint64_t now = getElapsedUs();
    g_frozenWallBaseUs.store(wallMicros() + g_calendarShiftUs.load() - static_cast<int64_t>(now));
    g_frozenUs.store(now);
    g_frozen.store(true);
    // A thread that read the running clock just before the freeze may store its reading as
    // the latest after it, and readings never go back: the frozen clock would then stand a
    // little later than the value the freeze set, and a test that moves it by exactly a limit
    // would fall short. Readers keep a running reading only when the flag was still down
    // after they took it, so none is later than one taken now: the freeze stands there.
    uint64_t later = static_cast<uint64_t>(static_cast<int64_t>(rawElapsedUs()) + g_offsetUs.load());
    later = std::max(later, g_lastUs.load());
    uint64_t frozen = g_frozenUs.load();
    while (later > frozen && !g_frozenUs.compare_exchange_weak(frozen, later)) {
    }
}

void advanceClockUs(uint64_t us)
{
    g_seamUsed.store(true);
    if (g_frozen.load()) {
        g_frozenUs.fetch_add(us);
    } else {
        g_offsetUs.fetch_add(static_cast<int64_t>(us));
        g_calendarShiftUs.fetch_add(static_cast<int64_t>(us));
    }
}

void thawClock()
{
    if (!g_frozen.load())
        return;
    // Runs on from the frozen reading: the offset is set before readers see the change.
    g_offsetUs.store(static_cast<int64_t>(g_frozenUs.load()) - static_cast<int64_t>(rawElapsedUs()));
    g_calendarShiftUs.store(g_frozenWallBaseUs.load() + static_cast<int64_t>(g_frozenUs.load()) - wallMicros());
    g_frozen.store(false);
}

bool isClockFrozen() { return g_frozen.load(); }

int64_t calendarShiftUs()
{
    if (g_frozen.load())
        return g_frozenWallBaseUs.load() + static_cast<int64_t>(g_frozenUs.load()) - wallMicros();
    return g_calendarShiftUs.load();
}

void setCalendarShiftUs(int64_t us)
{
    if (g_frozen.load())
        g_frozenWallBaseUs.fetch_add(us - calendarShiftUs());
    else
        g_calendarShiftUs.store(us);
}

uint64_t getElapsedMs()
{
    const uint64_t now = getElapsedUs() / 1000u;
    uint64_t last = g_lastMs.load();
    while (now > last) {
        if (g_lastMs.compare_exchange_weak(last, now))
            return now;
    }
    return last;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int computeWeekday(int year, int month, int day)
{
    int d = kDaysBefore[month - 1] + (year - 1968) / 4 + year + day - 1967;
    if (isLeapYear(year) && month <= 2)
        --d;
    return ((d % 7) + 7) % 7;
}

void CTime::normalize()
{
    if (year < 1970) year = 1970;
    if (year > 2038) year = 2038;
    if (month <= 0) month = 1;
    if (month > 12) month = 12;
    if (day <= 0) day = 1;
    int len = kMonthDays[month - 1];
    if (month == 2 && isLeapYear(year))
        len = 29;
    if (day > len) day = len;
    wday = computeWeekday(year, month, day);
    if (hour < 0) hour = 0;
    if (hour > 23) {
        hour = 23;
        minute = 59;
        second = 59;
    }
    if (minute < 0) minute = 0;
    if (minute >= 60) minute = 59;
    if (second < 0) second = 0;
    if (second >= 60) second = 59;
}

void CTime::loadLocalTime(CTime& out)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.wday = t.tm_wday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    out.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    out.normalize();
}

int64_t CTime::toSeconds() const
{
    int64_t days = static_cast<int64_t>(year) * 365 + kDaysBefore[month - 1] + (year - 1968) / 4 + day - 719051;
    if (isLeapYear(year) && month <= 2)
        --days;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool CTime::operator<(const CTime& o) const
{
    const int a[6] = {year, month, day, hour, minute, second};
    const int b[6] = {o.year, o.month, o.day, o.hour, o.minute, o.second};
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return false;
}

namespace {
bool setClock(CTime t, int toleranceSec, bool withMs)
{
    if (withMs)
        t.normalize();
    if (t < kEarliest)
        t = kEarliest;
    if (kLatest < t)
        t = kLatest;
    if (toleranceSec != 0) {
        CTime now;
        CTime::loadLocalTime(now);
        int64_t diff = t.toSeconds() - now.toSeconds();
        if (diff < 0)
            diff = -diff;
        if (diff <= toleranceSec)
            return true;
    }
    tm lt{};
    lt.tm_year = t.year - 1900;
    lt.tm_mon = t.month - 1;
    lt.tm_mday = t.day;
    lt.tm_hour = t.hour;
    lt.tm_min = t.minute;
    lt.tm_sec = t.second;
    lt.tm_isdst = -1;
    timespec ts;
    ts.tv_sec = mktime(&lt);
    ts.tv_nsec = withMs ? static_cast<long>(t.millisecond) * 1000000L : 0;
    if (ts.tv_sec == static_cast<time_t>(-1) || clock_settime(CLOCK_REALTIME, &ts) != 0) {
        setLastError(0x1000000E);
        return false;
    }
    // No time-change callbacks are registered in this library.
    printInfo("CTime::setCurrentTime() success without callback function\n");
    return true;
}
} // namespace

bool CTime::setCurrentTime(const CTime& time, int toleranceSec) { return setClock(time, toleranceSec, false); }

bool CTime::setCurrentTimeMs(const CTime& time, int toleranceSec) { return setClock(time, toleranceSec, true); }

} // namespace Infra
} // namespace Vantor
