// Holds the threads of LumivoBase::RunUnlessProgramEnds at the seam's points for seeded
// times, so that a test lands in the windows between a writer's end and its telling.
#pragma once

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "SFProgramEnd.h"

namespace calltest {

inline std::atomic<int> g_holdMs[3];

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

} // namespace calltest
