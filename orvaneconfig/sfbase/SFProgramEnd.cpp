#include "SFProgramEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "SFFileReplace.h"

namespace LumivoBase {

namespace {

std::atomic<bool> g_ending{false};
std::atomic<long long> g_endNotedAt{0};
std::atomic<int> g_abandoned{0};
std::atomic<int> g_running{0};
std::atomic<void (*)(CallPoint)> g_seam{nullptr};
std::atomic<void (*)()> g_observer{nullptr};

void Seam(CallPoint point)
{
    if (void (*seam)(CallPoint) = g_seam.load())
        seam(point);
}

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
    if (g_ending.exchange(true))
        return;
    if (void (*observer)() = g_observer.load())
        observer();
}

void SetProgramEndObserver(void (*observer)())
{
    g_observer.store(observer);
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
    // Counted before the end is looked at, and before its thread exists: an end noted after
    // this look finds it counted (both sides are sequentially consistent).
    ++g_running;
    const bool ending = ProgramEnding();
    Seam(CallPoint::Looked);
    if (ending) {
        --g_running;
        return false;
    }
    auto state = std::make_shared<CallState>();
    try {
        std::thread([state, call = std::move(call)]() mutable {
            Seam(CallPoint::Started);
            call();
            Seam(CallPoint::Returned);
            // What the call holds (a writer's staged files) goes before its end is told.
            call = nullptr;
            std::lock_guard<std::mutex> lock(state->mutex);
            state->returned = true;
            if (state->abandoned)
                --g_abandoned;
            --g_running;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        --g_running;
        return false;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->returned) {
        lock.unlock();
        Seam(CallPoint::Looking);
        lock.lock();
        // The call may have returned while the lock was let go: it is told as returned, even
        // once the end has begun, and never counted abandoned (its thread has counted it).
        if (state->returned)
            break;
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

int CallsRunning()
{
    return g_running.load();
}

bool ProcessMayLeave()
{
    // The count covers a writer run as a call; the folders are for one that is not (a
    // thread of its own): no count sees it.
    return g_running.load() == 0 && SFLiveStagingFolders() == 0;
}

void SetCallSeamForTests(void (*seam)(CallPoint))
{
    g_seam.store(seam);
}

} // namespace LumivoBase
