// Holds the threads of LumivoBase::RunUnlessProgramEnds at the seam's points, for seeded
// times or until the test opens a gate, so that a test lands in the windows between a
// writer's end and its telling.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "SFProgramEnd.h"

namespace calltest {

inline std::atomic<int> g_holdMs[4];

inline void HoldAt(LumivoBase::CallPoint point)
{
    const int ms = g_holdMs[int(point)].load();
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Each point held for less than mostMs, or not at all; the call's return (where what the
// call captured still lives) at least leastReturnedMs when that is given.
inline void HoldAtRandom(std::mt19937& random, int mostMs, int leastReturnedMs = 0)
{
    for (auto& ms : g_holdMs)
        ms = random() % 3 == 0 ? 0 : int(random() % unsigned(mostMs));
    if (leastReturnedMs > 0)
        g_holdMs[int(LumivoBase::CallPoint::Returned)] = leastReturnedMs + int(random() % unsigned(mostMs));
}

// The seam set for as long as it lives.
struct Holding {
    Holding() { LumivoBase::SetCallSeamForTests(&HoldAt); }
    ~Holding()
    {
        LumivoBase::SetCallSeamForTests(nullptr);
        for (auto& ms : g_holdMs)
            ms = 0;
    }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;
};

// Holds the first thread that comes to point until the test opens the gate (or the gate
// goes), so that the test acts in the window that point leaves; set as the seam for as
// long as it lives.
class Gate {
public:
    explicit Gate(LumivoBase::CallPoint point)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_point = point;
        s_reached = s_open = false;
        LumivoBase::SetCallSeamForTests(&Hold);
    }
    ~Gate()
    {
        LumivoBase::SetCallSeamForTests(nullptr);
        Open();
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Whether a thread is held at the point (waits for one up to bound).
    static bool Reached(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        return s_changed.wait_for(lock, bound, [] { return s_reached; });
    }
    static void Open()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_open = true;
        s_changed.notify_all();
    }

private:
    static void Hold(LumivoBase::CallPoint point)
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        if (point != s_point || s_reached)
            return;
        s_reached = true;
        s_changed.notify_all();
        // Bounded, so that a test that failed before it opened the gate ends.
        s_changed.wait_for(lock, std::chrono::seconds(30), [] { return s_open; });
    }

    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline LumivoBase::CallPoint s_point;
    static inline bool s_reached = false;
    static inline bool s_open = false;
};

} // namespace calltest
