#include "SFProgramEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace LumivoBase {

namespace {

std::atomic<bool> g_ending{false};
std::atomic<long long> g_endNotedAt{0};
std::atomic<int> g_abandoned{0};

// How often a wait looks at the program's end: well inside a bound of seconds.
constexpr std::chrono::milliseconds kLookMs(20);

struct CallState {
    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    bool abandoned = false;
};

} // namespace

void NoteProgramEnd()
{
    long long none = 0;
    const long long now
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    g_endNotedAt.compare_exchange_strong(none, now);
    g_ending.store(true);
}

long long ProgramEndNotedAtMs()
{
    return g_endNotedAt.load();
}

bool ProgramEnding()
{
    return g_ending.load();
}

void ForgetProgramEnd()
{
    g_ending.store(false);
    g_endNotedAt.store(0);
}

bool RunUnlessProgramEnds(std::function<void()> call)
{
    if (ProgramEnding())
        return false;
    auto state = std::make_shared<CallState>();
    std::thread([state, call = std::move(call)] {
        call();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->returned = true;
        if (state->abandoned)
            --g_abandoned;
        state->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->returned) {
        if (ProgramEnding()) {
            state->abandoned = true;
            ++g_abandoned;
            return false;
        }
        state->done.wait_for(lock, kLookMs);
    }
    return true;
}

int AbandonedCallsRunning()
{
    return g_abandoned.load();
}

} // namespace LumivoBase
