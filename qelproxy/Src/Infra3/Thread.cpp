/*
 * Runs each CThread's threadProc on its own POSIX thread, with the state both sides touch kept in
 * a ThreadInternal shared by the CThread and the running body, so either may end first.
 * CreateThread raises keepRunning and hands the body a heap copy of the shared pointer. The body
 * marks itself running, joins the process-wide list, lowers its priority and runs threadProc; at
 * the end it clears both flags and signals ended. DestroyThread and the destructor clear
 * keepRunning and wait on ended, then join the handle unless they run on the body itself.
 * Per-thread values sit in pthread keys.
 */
#include "Infra3/Thread.h"

#include "Infra3/Log.h"
#include "Infra3/Mutex.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

namespace Vantor {
namespace Infra {

// Shared by a CThread and its running body. lock guards handle, hasHandle, name, owner and
// destroyRequested, and is the mutex ended waits with; running, keepRunning and tid are atomics
// also read without it.
struct ThreadInternal {
    pthread_t handle{};
    bool hasHandle = false;
    // True from CreateThread's success (or the body's first step) until the body has left
    // threadProc; every waiter polls it.
    std::atomic<bool> running{false};
    int policy = 0;
    int priority = 64;
    unsigned stackSize = 0;
    std::atomic<int> tid{-1};
    char name[32] = {};
    ThreadInternal* prev = nullptr;
    ThreadInternal* next = nullptr;
    // The cooperative stop flag threadProc polls: raised by CreateThread before the thread exists,
    // cleared by DestroyThread or when the body ends.
    std::atomic<bool> keepRunning{false};
    // Set by the first DestroyThread so a second call only warns; reset by CreateThread.
    bool destroyRequested = false;
    ThreadManagerInternal* manager = nullptr;
    // Nulled when the CThread is deleted from its own body; the body reads it only once, at its
    // start.
    CThread* owner = nullptr;
    mutable std::mutex lock;
    std::condition_variable ended;
};

namespace {
void copyName(char (&dst)[32], const char* name)
{
    // Keeps at most 31 characters and a terminating zero; a null name becomes Nonamed.
    snprintf(dst, sizeof dst, "%s", name ? name : "Nonamed");
}

void applySystemName(pthread_t handle, const char* name)
{
    // Linux thread names hold 15 characters plus the terminator, so longer names are cut here, as
    // pthread_setname_np takes no more.
    char shortName[16];
    snprintf(shortName, sizeof shortName, "%s", name);
    pthread_setname_np(handle, shortName);
}

// Only lowering is applied: raising a thread above normal needs privileges on Linux.
void applyPriority(int winPriority)
{
    // Windows priority -1 maps to nice 5, -2 to 10 and -15 or below to 19; 15, 2, 1 and 0 make no
    // call and leave the thread as it is.
    int nice = 0;
    if (winPriority == -1)
        nice = 5;
    else if (winPriority == -2)
        nice = 10;
    else if (winPriority <= -15)
        nice = 19;
    // On Linux, setpriority with PRIO_PROCESS and a thread id changes only that thread's nice
    // value, so this must run on the thread being adjusted.
    if (nice != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(getCurrentThreadId()), nice) != 0)
        printError("[%s:%d] tid:%d, set thread priority failed,errno=%d\n", __FILE__, __LINE__, getCurrentThreadId(),
                   errno);
}
} // namespace

int mapThreadPriority(int policy, int priority)
{
    // The real-time policy always maps to the top Windows priority, which applyPriority leaves
    // alone.
    if (policy == 1)
        return 15;
    // Scales the library range onto Windows steps with truncating division: priority 64 gives 15 +
    // (-1890/126) = 0, 70 gives 15 - 16 = -1, 80 gives 15 - 18 = -3, and 127 gives -15.
    const int e = 15 + (30 - 30 * priority) / 126;
    // Snaps e to the levels 15, 2, -2 and -15, keeping -1, 0 and 1 as they are; so priority 80 (e
    // = -3) becomes -2, and priority 1 (e = 15) stays 15.
    if (e >= 15) return 15;
    if (e >= 2) return 2;
    if (e <= -15) return -15;
    if (e <= -2) return -2;
    return e; // 1, 0 or -1
}

CThread::CThread(const char* name, int priority, int policy, unsigned stackSize)
    : m_internal(std::make_shared<ThreadInternal>())
{
    m_internal->priority = priority;
    m_internal->policy = policy;
    m_internal->stackSize = stackSize;
    m_internal->manager = ThreadManagerInternal::instance();
    // The body calls threadProc through this pointer, so the object must stay valid while the body
    // runs; the destructor waits for that unless it is called from the body.
    m_internal->owner = this;
    copyName(m_internal->name, name);
}

CThread::~CThread()
{
    ThreadInternal* st = m_internal.get();
    // Stops a body that is still running; from another thread DestroyThread already waits for it
    // to end.
    if (st->keepRunning.load())
        DestroyThread();
    std::unique_lock<std::mutex> lk(st->lock);
    // Joining itself would deadlock, so the thread is detached and leaves nothing to reclaim.
    if (st->hasHandle && pthread_equal(st->handle, pthread_self())) {
        // Deleted from its own body: the body wrapper keeps the state alive until it ends.
        pthread_detach(st->handle);
        st->hasHandle = false;
        st->owner = nullptr;
        return;
    }
    unsigned long long polls = 0;
    // Waits for any body still running, such as one told to stop before this destructor ran; the 1
    // ms timeout makes this a poll, logged every 100 rounds (about every 100 ms).
    while (st->running.load()) {
        st->ended.wait_for(lk, std::chrono::milliseconds(1));
        if (++polls % 100 == 0)
            printDebug("[%s:%d] this:%p tid:%d, CThread::~CThread %s wait for thread over, times : %llu\n", __FILE__,
                       __LINE__, static_cast<void*>(this), getCurrentThreadId(), st->name, polls);
    }
    // Joined only once running is false, when the body has nothing left to do but return.
    if (st->hasHandle) {
        pthread_join(st->handle, nullptr);
        st->hasHandle = false;
    }
}

bool CThread::CreateThread()
{
    ThreadInternal* st = m_internal.get();
    std::unique_lock<std::mutex> lk(st->lock);
    // A second start while the flag is up is refused; keepRunning stays true until the body ends
    // or DestroyThread runs.
    if (st->keepRunning.load()) {
        lk.unlock();
        printWarn("[%s:%d] this:%p tid:%d, CThread::CreateThread() thread '%s' is still running!\n", __FILE__, __LINE__,
                  static_cast<void*>(this), getCurrentThreadId(), st->name);
        return false;
    }
    // A stopped body may still be on its exit path; waiting here keeps two bodies from sharing st.
    // The wait releases lock, so the flag is checked again after it.
    while (st->running.load())
        st->ended.wait_for(lk, std::chrono::milliseconds(1));
    if (st->keepRunning.load()) {
        lk.unlock();
        printWarn("[%s:%d] this:%p tid:%d, CThread::CreateThread() thread '%s' is still running!\n", __FILE__, __LINE__,
                  static_cast<void*>(this), getCurrentThreadId(), st->name);
        return false;
    }
    if (st->hasHandle) {
        // The earlier body has left; reclaim its thread.
        if (!pthread_equal(st->handle, pthread_self()))
            pthread_join(st->handle, nullptr);
        else
            pthread_detach(st->handle);
        st->hasHandle = false;
    }
    // Raised before pthread_create so the new body's first keepRunning check already sees true;
    // tid reads -1 until the body records its own.
    st->keepRunning.store(true);
    st->tid.store(-1);
    st->destroyRequested = false;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = 0;
    if (st->stackSize != 0)
        rc = pthread_attr_setstacksize(&attr, st->stackSize);
    if (rc == 0) {
        // The body gets its own shared pointer on the heap and frees it, so st outlives this
        // CThread if the object is deleted from inside the body; it is deleted here when no thread
        // took it.
        auto* keep = new std::shared_ptr<ThreadInternal>(m_internal);
        rc = pthread_create(&st->handle, &attr, &CThread::body, keep);
        if (rc != 0)
            delete keep;
    }
    pthread_attr_destroy(&attr);
    // pthread functions return the error number rather than setting errno, so rc is the value
    // printed.
    if (rc != 0) {
        st->keepRunning.store(false);
        lk.unlock();
        printError("[%s:%d] this:%p tid:%d, create thread failed,errno=%d\n", __FILE__, __LINE__,
                   static_cast<void*>(this), getCurrentThreadId(), rc);
        return false;
    }
    st->hasHandle = true;
    // Marks the thread running before the body's first step, so isStopped, the destructor and
    // another CreateThread already treat it as live.
    if (st->keepRunning.load())
        st->running.store(true);
    return true;
}

void* CThread::body(void* arg)
{
    // Takes over the reference CreateThread put on the heap, then frees that heap slot.
    std::shared_ptr<ThreadInternal> keep = std::move(*static_cast<std::shared_ptr<ThreadInternal>*>(arg));
    delete static_cast<std::shared_ptr<ThreadInternal>*>(arg);
    ThreadInternal* st = keep.get();
    CThread* owner;
    char name[32];
    {
        // owner and name are copied under lock because setName may change the name and the CThread
        // may be deleted while threadProc runs.
        std::lock_guard<std::mutex> lk(st->lock);
        st->running.store(true);
        st->tid.store(getCurrentThreadId());
        owner = st->owner;
        memcpy(name, st->name, sizeof name);
        applySystemName(pthread_self(), name);
    }
    st->manager->link(st);
    // Applied from the body because applyPriority changes the calling thread.
    applyPriority(mapThreadPriority(st->policy, st->priority));
    // Its address is logged to show where this thread's stack lies.
    int onStack = 0;
    printDebug("ThreadBody Enter name = %s, id = %d, prior = %s%d, stack = %p \n", name, st->tid.load(),
               st->policy == 1 ? "R" : "N", st->priority, static_cast<void*>(&onStack));
    owner->threadProc();
    printDebug("ThreadBody leave name = %s, id = %d \n", name, st->tid.load());
    st->manager->unlink(st);
    {
        std::lock_guard<std::mutex> lk(st->lock);
        st->keepRunning.store(false);
        st->running.store(false);
        st->ended.notify_all();
    }
    return nullptr;
}

bool CThread::DestroyThread()
{
    ThreadInternal* st = m_internal.get();
    std::unique_lock<std::mutex> lk(st->lock);
    if (st->destroyRequested) {
        lk.unlock();
        printWarn("[%s:%d] this:%p tid:%d, CThread::DestroyThread() thread '%s' has been destroyed!\n", __FILE__,
                  __LINE__, static_cast<void*>(this), getCurrentThreadId(), st->name);
        return false;
    }
    // A body that has ended, or was never started, leaves nothing to stop.
    if (!st->running.load() && !st->keepRunning.load()) {
        lk.unlock();
        printWarn("[%s:%d] this:%p tid:%d, CThread::DestroyThread() thread '%s' has exited!\n", __FILE__, __LINE__,
                  static_cast<void*>(this), getCurrentThreadId(), st->name);
        return false;
    }
    st->keepRunning.store(false);
    st->destroyRequested = true;
    if (!st->hasHandle) {
        lk.unlock();
        printWarn("[%s:%d] this:%p tid:%d, CThread::DestroyThread() thread handle has been invalid!\n", __FILE__,
                  __LINE__, static_cast<void*>(this), getCurrentThreadId());
        return false;
    }
    if (pthread_equal(st->handle, pthread_self()))
        return true;
    // Waits in 50 ms slices, with lock released, until the body clears running and signals ended.
    while (st->running.load() && st->destroyRequested)
        st->ended.wait_for(lk, std::chrono::milliseconds(50));
    return true;
}

// True only once the body has ended and nothing asked it to run; right after CreateThread it is
// false, even before the body starts.
bool CThread::isStopped() const { return !m_internal->running.load() && !m_internal->keepRunning.load(); }

bool CThread::keepRunning() const { return m_internal->keepRunning.load(); }

int CThread::getThreadId() const { return m_internal->tid.load(); }

void CThread::setName(const char* name)
{
    ThreadInternal* st = m_internal.get();
    std::lock_guard<std::mutex> lk(st->lock);
    copyName(st->name, name);
    // Before the body starts, the body itself applies the system name from st->name.
    if (st->hasHandle && st->running.load())
        applySystemName(st->handle, st->name);
}

const char* CThread::getName() const { return m_internal->name; }

void CThread::sleep(unsigned ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // When a signal interrupts nanosleep, it writes the time left into ts, so the loop sleeps only
    // the rest instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Intrusive doubly linked list through ThreadInternal::prev and next, newest first, guarded by its
// own mutex rather than by each thread's lock.
struct ThreadManagerInternal::Impl {
    ThreadInternal* head = nullptr;
    int count = 0;
    CMutex lock;
};

ThreadManagerInternal::ThreadManagerInternal() : m_impl(new Impl) {}

ThreadManagerInternal* ThreadManagerInternal::instance()
{
    // Kept until the process ends, so bodies still running at exit can unlink.
    static ThreadManagerInternal* manager = new ThreadManagerInternal;
    return manager;
}

void ThreadManagerInternal::link(ThreadInternal* t)
{
    CMutexGuard guard(m_impl->lock);
    t->prev = nullptr;
    t->next = m_impl->head;
    if (m_impl->head)
        m_impl->head->prev = t;
    m_impl->head = t;
    ++m_impl->count;
}

void ThreadManagerInternal::unlink(ThreadInternal* t)
{
    CMutexGuard guard(m_impl->lock);
    // The head check keeps an entry that has no prev and is not the head from rewriting head.
    if (t->prev)
        t->prev->next = t->next;
    else if (m_impl->head == t)
        m_impl->head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    t->prev = t->next = nullptr;
    --m_impl->count;
}

int ThreadManagerInternal::count()
{
    CMutexGuard guard(m_impl->lock);
    return m_impl->count;
}

CThreadLocalValue::CThreadLocalValue() : m_key(0), m_valid(false)
{
    pthread_key_t key;
    // The key has no destructor: values are plain integers and nothing is freed at thread exit. On
    // failure m_valid stays false, so store reports false and load returns 0.
    if (pthread_key_create(&key, nullptr) == 0) {
        m_key = key;
        m_valid = true;
    }
}

CThreadLocalValue::~CThreadLocalValue()
{
    if (m_valid)
        pthread_key_delete(m_key);
}

bool CThreadLocalValue::store(intptr_t value)
{
    return m_valid && pthread_setspecific(m_key, reinterpret_cast<void*>(value)) == 0;
}

intptr_t CThreadLocalValue::load() const
{
    return m_valid ? reinterpret_cast<intptr_t>(pthread_getspecific(m_key)) : 0;
}

namespace {
// Slots allocated when the library is loaded.
CThreadLocalValue g_lastError;
CThreadLocalValue g_functionTag;
CThreadLocalValue g_clientContext;
} // namespace

// Codes are stored widened to intptr_t and cut back to 32 bits on read; a thread that never set
// one reads 0.
void setLastError(uint32_t code) { g_lastError.store(static_cast<intptr_t>(code)); }
uint32_t getLastError() { return static_cast<uint32_t>(g_lastError.load()); }
void setCurrentFunctionTag(uint32_t tag) { g_functionTag.store(static_cast<intptr_t>(tag)); }
uint32_t getCurrentFunctionTag() { return static_cast<uint32_t>(g_functionTag.load()); }
void setClientContext(intptr_t context) { g_clientContext.store(context); }
intptr_t getClientContext() { return g_clientContext.load(); }

} // namespace Infra
} // namespace Vantor
