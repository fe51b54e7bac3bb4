// Named one-shot or periodic timers whose callbacks run on pooled threads.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vantor {
namespace Infra {

struct TimerInternal;
class CTimerThread;

// A firing that finds the previous callback still running is dropped, so one timer
// never runs two callbacks at once.
class CTimer {
public:
    typedef TFunction1<void, int> Callback;

    explicit CTimer(const char* name);
    virtual ~CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // period 0 = one-shot. With delay 0 the timer fires at once and that firing's result is returned.
    bool Start(const Callback& callback, uint32_t delayMs, uint32_t periodMs, int arg = 0, uint32_t timeoutMs = 0);
    // false when not started; a one-shot timer with callNow fires at once.
    bool Cancel(bool callNow = false);
    // Cancels and waits for a running callback (not when called from that callback).
    bool Stop();
    bool isStarted() const;
    uint64_t nextDue() const; // on the getElapsedMs clock

private:
    TimerInternal* m_internal;
};

// Process-wide timer thread ("TimerManager") that ticks every 10 ms.
class TimerManagerInternal : public CThread {
public:
    static TimerManagerInternal* instance();
    static TimerManagerInternal* existing(); // null when never created or already gone
    void putTimerThread(CTimerThread* thread);
    int idleCount();
    int pooledCount();

    // Under lock(): the sorted list and firing.
    CReentrantMutex& lock() { return m_lock; }
    uint64_t now() const { return m_now; }
    void insert(TimerInternal* t);
    void unlink(TimerInternal* t);
    bool fire(TimerInternal* t);

protected:
    void threadProc() override;

private:
    TimerManagerInternal();
    ~TimerManagerInternal() override;
    static void destroyAtExit();

    CReentrantMutex m_lock;
    TimerInternal* m_head = nullptr;
    CTimerThread* m_idleHead = nullptr;
    int m_idleCount = 0;
    int m_idleLimit = -1;
    uint64_t m_now = 0;
    std::vector<CTimerThread*> m_all;
};

class CTimerThread : public CThread {
public:
    CTimerThread();
    ~CTimerThread() override;

private:
    friend class TimerManagerInternal;
    friend class CTimer;
    void threadProc() override;

    CTimer::Callback m_callback;
    int m_arg = 0;
    uint32_t m_timeout = 0;
    CSemaphore m_sem;
    CTimerThread* m_next = nullptr;
    TimerInternal* m_timer = nullptr;
    std::atomic<bool> m_exit{false};
};

} // namespace Infra
} // namespace Vantor
