/*
 * Schedules one-shot and periodic callbacks from a process-wide manager thread that ticks about
 * every 10 ms and runs each due callback on a pooled worker thread. A CTimer owns a TimerInternal
 * that the manager keeps in a list sorted by due time; the manager's lock guards that list, the
 * idle pool and every timer's fields. fire moves a timer on or ends it, then hands its callback to
 * an idle or new CTimerThread through that thread's semaphore. The worker runs the callback
 * without the lock and returns itself to the idle pool. The first Start creates the manager, and
 * it is deleted at process exit.
 */
#include "Infra3/Timer.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"

#include <cstdio>
#include <cstdlib>

namespace Vantor {
namespace Infra {

// Due times are getElapsedMs milliseconds; a period of 0 means one-shot. running points at the
// pooled thread while that thread runs this timer's callback; linked tracks list membership
// separately from started.
struct TimerInternal {
    uint64_t due = 0;
    uint64_t lastCall = 0;
    uint32_t period = 0;
    uint32_t timeout = 0;
    CTimer::Callback callback;
    int arg = 0;
    char name[32] = {};
    bool started = false;
    bool linked = false;
    TimerInternal* prev = nullptr;
    TimerInternal* next = nullptr;
    CTimerThread* running = nullptr;
};

namespace {
CMutex& managerLock()
{
    static CMutex* lock = new CMutex; // outlives every static destructor
    return *lock;
}
// Set and read only under managerLock; existing returns null before the first Start and after the
// exit handler.
TimerManagerInternal* g_manager = nullptr;

class ManagerGuard {
public:
    // Takes the manager's own lock, which guards the timer list, the pool and TimerInternal
    // fields; managerLock guards only g_manager.
    explicit ManagerGuard(TimerManagerInternal* m) : m_m(m) { m_m->lock().lock(); }
    ~ManagerGuard() { m_m->lock().unlock(); }

private:
    TimerManagerInternal* m_m;
};
} // namespace

// Pooled workers start with a semaphore count of 0, so their body blocks until fire hands them
// work.
CTimerThread::CTimerThread() : CThread("[Pooled]", 64, 0, 0), m_sem(0) {}

CTimerThread::~CTimerThread()
{
    if (!isStopped())
        DestroyThread();
}

void CTimerThread::threadProc()
{
    TimerManagerInternal* manager = TimerManagerInternal::existing();
    while (keepRunning()) {
        m_sem.pend();
        // m_exit together with a post is how a thread leaves the pool: the body returns instead of
        // running a callback.
        if (m_exit.load())
            return;
        // Runs without any lock, so the callback may Start, Cancel or delete its own timer.
        m_callback(m_arg);
        setName("[Pooled]");
        {
            ManagerGuard guard(manager);
            // A CTimer deleted in its callback has already set m_timer to null; clearing running
            // lets the timer fire again and releases a waiting Stop.
            if (m_timer && m_timer->running == this)
                m_timer->running = nullptr;
            m_timer = nullptr;
        }
        // Called after the guard is released: putTimerThread takes the lock itself and may delete
        // other idle threads.
        manager->putTimerThread(this);
    }
}

// Priority 1 maps to Windows priority 15, so the tick thread is never lowered.
TimerManagerInternal::TimerManagerInternal() : CThread("TimerManager", 1, 0, 0), m_now(getElapsedMs()) {}

TimerManagerInternal* TimerManagerInternal::instance()
{
    CMutexGuard guard(managerLock());
    if (!g_manager) {
        g_manager = new TimerManagerInternal;
        g_manager->CreateThread();
        if (atexit(&TimerManagerInternal::destroyAtExit) != 0)
            printInfo("%s:%s atexit failed, line : %d\n", __FILE__, __FUNCTION__, __LINE__);
    }
    return g_manager;
}

TimerManagerInternal* TimerManagerInternal::existing()
{
    // Never creates the manager, so cancelling, stopping or deleting a timer that never started
    // spawns no threads.
    CMutexGuard guard(managerLock());
    return g_manager;
}

void TimerManagerInternal::destroyAtExit()
{
    TimerManagerInternal* m;
    {
        CMutexGuard guard(managerLock());
        m = g_manager;
    }
    // Deleted outside managerLock because deletion waits for pooled callbacks, which may call
    // existing and take that lock.
    delete m;
    CMutexGuard guard(managerLock());
    g_manager = nullptr;
}

TimerManagerInternal::~TimerManagerInternal()
{
    // Ends the tick thread first, so no fire hands out work while the pool is torn down.
    if (!isStopped())
        DestroyThread();
    std::vector<CTimerThread*> all;
    {
        ManagerGuard guard(this);
        all.swap(m_all);
        // Every pooled thread is marked to exit under the lock, and the lists are emptied, so a
        // busy thread returning itself finds an empty pool.
        for (CTimerThread* t : all)
            t->m_exit.store(true);
        m_idleHead = nullptr;
        m_idleCount = 0;
    }
    // A busy pooled thread finishes its callback first.
    for (CTimerThread* t : all) {
        // Posted and deleted outside the lock because a busy thread takes the lock after its
        // callback; the post then lets its next pend return and see m_exit.
        t->m_sem.post();
        delete t; // waits for the body to leave
    }
}

void TimerManagerInternal::insert(TimerInternal* t)
{
    TimerInternal* prev = nullptr;
    TimerInternal* cur = m_head;
    // Strict < places a timer after others with the same due time: inserting due 10 into 5, 10, 20
    // gives 5, 10, new 10, 20, so equal dues fire in start order.
    while (cur && cur->due < t->due) {
        prev = cur;
        cur = cur->next;
    }
    t->prev = prev;
    t->next = cur;
    if (prev)
        prev->next = t;
    else
        m_head = t;
    if (cur)
        cur->prev = t;
    t->linked = true;
}

void TimerManagerInternal::unlink(TimerInternal* t)
{
    // A timer already off the list, as after a one-shot fired or a Cancel, is left as it is.
    if (!t->linked)
        return;
    if (t->prev)
        t->prev->next = t->next;
    else
        m_head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    t->prev = t->next = nullptr;
    t->linked = false;
}

bool TimerManagerInternal::fire(TimerInternal* t)
{
    unlink(t);
    if (t->period > 0) {
        // Skips missed periods rather than replaying them: due 100, period 30 and now 165 give 100
        // + 30 * (65/30 + 1) = 190, the first step past now.
        if (t->due <= m_now)
            t->due += static_cast<uint64_t>(t->period) * ((m_now - t->due) / t->period + 1);
        // Reinserted even when this firing is dropped below, so a slow callback costs firings but
        // not the schedule.
        insert(t);
    } else {
        t->started = false;
    }
    if (t->running)
        return false; // the previous callback still runs: this firing is dropped
    t->lastCall = m_now;
    // Idle threads are reused last in, first out; a new one is made only when none is idle, and it
    // is counted in m_all.
    CTimerThread* thread = m_idleHead;
    if (thread) {
        m_idleHead = thread->m_next;
        thread->m_next = nullptr;
        --m_idleCount;
    } else {
        thread = new CTimerThread;
        m_all.push_back(thread);
        if (!thread->CreateThread())
            return false;
    }
    thread->setName(t->name);
    thread->m_callback = t->callback;
    thread->m_arg = t->arg;
    thread->m_timeout = t->timeout;
    // running is set under the lock and before the post, so the worker cannot clear it before it
    // is set.
    t->running = thread;
    thread->m_timer = t;
    thread->m_sem.post();
    return true;
}

void TimerManagerInternal::putTimerThread(CTimerThread* thread)
{
    QEL_ASSERT(thread);
    std::vector<CTimerThread*> cut;
    {
        ManagerGuard guard(this);
        thread->m_next = m_idleHead;
        m_idleHead = thread;
        ++m_idleCount;
        // Keeps the m_idleLimit most recently returned threads and cuts the rest: with a limit of
        // 2 and a third returning, the two newest stay. The returning thread sits at the head, so
        // it is never cut itself; a limit of 0 or less keeps every idle thread.
        if (m_idleLimit > 0 && m_idleCount > m_idleLimit) {
            CTimerThread* keep = m_idleHead;
            for (int i = 1; i < m_idleLimit; ++i)
                keep = keep->m_next;
            for (CTimerThread* t = keep->m_next; t; t = t->m_next)
                cut.push_back(t);
            keep->m_next = nullptr;
            m_idleCount = m_idleLimit;
            for (CTimerThread* t : cut) {
                for (size_t i = 0; i < m_all.size(); ++i) {
                    if (m_all[i] == t) {
                        m_all.erase(m_all.begin() + static_cast<long>(i));
                        break;
                    }
                }
            }
        }
    }
    // Outside the lock: each cut thread wakes from pend, sees m_exit and returns, and delete waits
    // for that.
    for (CTimerThread* t : cut) {
        t->m_exit.store(true);
        t->m_sem.post();
        delete t; // waits for the body to leave
    }
}

int TimerManagerInternal::idleCount()
{
    ManagerGuard guard(this);
    return m_idleCount;
}

int TimerManagerInternal::pooledCount()
{
    ManagerGuard guard(this);
    return static_cast<int>(m_all.size());
}

void TimerManagerInternal::threadProc()
{
    while (keepRunning()) {
        // The lock is taken once per tick, so Start and Stop can run between ticks.
        CThread::sleep(10);
        ManagerGuard guard(this);
        const uint64_t now = getElapsedMs();
        // A tick in the same millisecond has nothing new to fire.
        if (now == m_now)
            continue;
        QEL_ASSERT(now > m_now);
        m_now = now;
        // A timer due exactly now waits for the next tick.
        while (m_head && m_head->due < m_now)
            fire(m_head);
    }
}

// Names longer than 31 characters are cut; a null name becomes empty.
CTimer::CTimer(const char* name) : m_internal(new TimerInternal)
{
    snprintf(m_internal->name, sizeof m_internal->name, "%s", name ? name : "");
}

CTimer::~CTimer()
{
    TimerManagerInternal* m = TimerManagerInternal::existing();
    // With no manager there is no list or pool left to touch, so the state is freed directly.
    if (!m) {
        delete m_internal;
        return;
    }
    // Stop waits for a callback running on another thread but not for one on this thread; the
    // branch below handles deletion from inside the callback.
    Stop();
    ManagerGuard guard(m);
    if (m_internal->running) {
        // Deleted from its own callback: the pooled thread must not touch the state later.
        m_internal->running->m_timer = nullptr;
        m_internal->running = nullptr;
    }
    delete m_internal;
    m_internal = nullptr;
}

bool CTimer::Start(const Callback& callback, uint32_t delayMs, uint32_t periodMs, int arg, uint32_t timeoutMs)
{
    TimerManagerInternal* m = TimerManagerInternal::instance();
    ManagerGuard guard(m);
    // Restarting overwrites every field and repositions the timer, so a Start on a started timer
    // replaces its schedule.
    TimerInternal* t = m_internal;
    t->callback = callback;
    t->due = m->now() + delayMs;
    t->period = periodMs;
    t->arg = arg;
    t->timeout = timeoutMs;
    if (t->started)
        m->unlink(t);
    m->insert(t);
    t->started = true;
    // A zero delay fires at once, on the calling thread and under the lock; fire also moves a
    // periodic timer on, and its result is returned, false when the previous callback still runs.
    if (delayMs == 0)
        return m->fire(t);
    return true;
}

bool CTimer::Cancel(bool callNow)
{
    TimerManagerInternal* m = TimerManagerInternal::existing();
    if (!m)
        return false;
    ManagerGuard guard(m);
    TimerInternal* t = m_internal;
    if (!t->started)
        return false;
    m->unlink(t);
    t->started = false;
    // Only a one-shot can fire on cancel; its list entry and started flag are already cleared, so
    // fire only hands out the callback.
    if (t->period == 0 && callNow)
        return m->fire(t);
    return true;
}

bool CTimer::Stop()
{
    Cancel(false);
    TimerManagerInternal* m = TimerManagerInternal::existing();
    if (!m)
        return true;
    ManagerGuard guard(m);
    unsigned passes = 0;
    // Waiting on its own callback's thread would never end, so a Stop from within the callback
    // returns at once.
    while (m_internal->running && m_internal->running->getThreadId() != getCurrentThreadId()) {
        // Logs on the first pass and then every 500 passes, about every 5 seconds with 10 ms
        // sleeps.
        if (passes++ % 500 == 0)
            printInfo("[%s:%d] this:%p tid:%d, CTimer::Stop '%s' wait callback exit!\n", __FILE__, __LINE__,
                      static_cast<void*>(this), getCurrentThreadId(), m_internal->name);
        // The lock is released while sleeping because the worker needs it to clear running.
        m->lock().unlock();
        CThread::sleep(10);
        m->lock().lock();
    }
    return true;
}

bool CTimer::isStarted() const
{
    TimerManagerInternal* m = TimerManagerInternal::existing();
    if (!m)
        return false;
    ManagerGuard guard(m);
    return m_internal->started;
}

uint64_t CTimer::nextDue() const
{
    TimerManagerInternal* m = TimerManagerInternal::existing();
    // 0 when no manager exists; otherwise the stored due time, which is no longer updated once a
    // one-shot has fired.
    if (!m)
        return 0;
    ManagerGuard guard(m);
    return m_internal->due;
}

} // namespace Infra
} // namespace Vantor
