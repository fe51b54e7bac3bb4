// Hooks for the library's own tests: a hand-driven library clock and an observer of log
// lines. Only the static test copy of the library reaches this header; nothing here is
// exported, and without a test calling it the clock and the log output are unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Infra3/Mutex.h"

namespace Vantor {
namespace Infra {

// Library clock. getElapsedUs, getElapsedMs and getCalendarSeconds all follow these;
// the clock never runs backwards.
// Stops the clock at its current reading.
void freezeClock();
// Moves the frozen clock on by hand; on the running clock, adds to its offset.
void advanceClockUs(uint64_t us);
inline void advanceClockMs(uint64_t ms) { advanceClockUs(ms * 1000u); }
// Lets the clock run on from where it stands.
void thawClock();
bool isClockFrozen();

// How far the calendar stands from the wall clock (the steps by hand), and setting it
// back. The elapsed clock keeps its reading: it never runs backwards.
int64_t calendarShiftUs();
void setCalendarShiftUs(int64_t us);

// Leaves the calendar where it found it when the scope ends: the steps a test took by hand
// would otherwise stay in the dates later tests of the process sign and check. Elapsed
// readings keep the steps, as if that time had passed.
class CRestoredClock {
public:
    CRestoredClock() : m_shiftUs(calendarShiftUs()) {}
    ~CRestoredClock() { setCalendarShiftUs(m_shiftUs); }
    CRestoredClock(const CRestoredClock&) = delete;
    CRestoredClock& operator=(const CRestoredClock&) = delete;

private:
    int64_t m_shiftUs;
};

// Freezes the clock for one scope and lets it run again after, with the calendar where it
// stood before. Nested scopes leave both to the outermost one, so an inner helper cannot
// set the clock running under a test that still relies on it standing.
class CFrozenClock {
public:
    CFrozenClock() : m_thaw(!isClockFrozen()), m_shiftUs(calendarShiftUs()) { freezeClock(); }
    ~CFrozenClock()
    {
        if (!m_thaw)
            return;
        thawClock();
        setCalendarShiftUs(m_shiftUs);
    }
    CFrozenClock(const CFrozenClock&) = delete;
    CFrozenClock& operator=(const CFrozenClock&) = delete;

private:
    bool m_thaw;
    int64_t m_shiftUs;
};

// Log lines. An observer sees every line that passes the threshold, whatever the level
// printers show: level, base name of the source file, line, function and the message as
// formatted (without the prefix).
typedef void (*LogObserverFn)(void* ctx, int level, const char* file, int line, const char* func, const char* text);
void addLogObserver(LogObserverFn fn, void* ctx);
// Returns once no thread is inside a call of that observer.
void removeLogObserver(LogObserverFn fn, void* ctx);

struct CLoggedLine {
    int level;
    std::string file;
    int line;
    std::string func;
    std::string text;
};

// Records the lines logged during its lifetime, from every thread.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::vector<CLoggedLine> lines() const;
    // Lines whose message equals text exactly (any level when level is 0).
    int count(const std::string& text, int level = 0) const;
    bool has(const std::string& text, int level = 0) const { return count(text, level) > 0; }
    // Lines whose message contains part.
    int countContaining(const std::string& part) const;
    void clear();

private:
    static void record(void* ctx, int level, const char* file, int line, const char* func, const char* text);
    mutable CMutex m_lock;
    std::vector<CLoggedLine> m_lines;
};

} // namespace Infra
} // namespace Vantor
