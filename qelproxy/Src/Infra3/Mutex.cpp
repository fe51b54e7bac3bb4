/*
 * Implements the base library's locks on pthreads behind heap-allocated internals. CMutex is a
 * recursive pthread mutex, CReentrantMutex counts depth over a plain one, CReadWriteMutex pairs a
 * recursive mutex with an atomic reader count, and CSemaphore wraps an unnamed POSIX semaphore.
 * Thread ids come from gettid, cached per thread.
 */
#include "Infra3/Mutex.h"

#include "Infra3/Log.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Vantor {
namespace Infra {

namespace {
// Lets the owning thread lock again, so nested CMutexGuards on one thread do not deadlock.
void initRecursive(pthread_mutex_t& m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
}
} // namespace

int getCurrentThreadId()
{
    static thread_local int tid = static_cast<int>(::syscall(SYS_gettid));
    return tid;
}

struct MutexInternal {
    pthread_mutex_t m;
};

CMutex::CMutex() : m_internal(new MutexInternal) { initRecursive(m_internal->m); }

CMutex::~CMutex()
{
    pthread_mutex_destroy(&m_internal->m);
    delete m_internal;
}

bool CMutex::lock()
{
    pthread_mutex_lock(&m_internal->m);
    return true;
}

bool CMutex::unlock()
{
    pthread_mutex_unlock(&m_internal->m);
    return true;
}

struct ReentrantMutexInternal {
    pthread_mutex_t m;
    int depth = 0;              // touched only by the owner
    std::atomic<int> owner{0};  // 0 when free
};

CReentrantMutex::CReentrantMutex() : m_internal(new ReentrantMutexInternal)
{
    pthread_mutex_init(&m_internal->m, nullptr);
}

CReentrantMutex::~CReentrantMutex()
{
    pthread_mutex_destroy(&m_internal->m);
    delete m_internal;
}

bool CReentrantMutex::lock()
{
    const int self = getCurrentThreadId();
    // Only this thread can have stored its own id, so a match means it already holds the lock. Two
    // locks give depth 2, and the second unlock releases.
    if (m_internal->owner.load() == self) {
        ++m_internal->depth;
        return true;
    }
    pthread_mutex_lock(&m_internal->m);
    m_internal->owner.exchange(self);
    m_internal->depth = 1;
    return true;
}

bool CReentrantMutex::unlock()
{
    // Must be called by the owner; owner is cleared before the release, so no stale id remains.
    if (--m_internal->depth == 0) {
        m_internal->owner.exchange(0);
        pthread_mutex_unlock(&m_internal->m);
    }
    return true;
}

struct ReadWriteMutexInternal {
    int mode = 0;
    std::atomic<int> readers{0};
    std::atomic<int> writer{0};
    pthread_mutex_t m;
};

CReadWriteMutex::CReadWriteMutex() : m_internal(new (std::nothrow) ReadWriteMutexInternal)
{
    QEL_ASSERT(m_internal);
    initRecursive(m_internal->m);
}

CReadWriteMutex::~CReadWriteMutex()
{
    // pthread_mutex_destroy on a held mutex is undefined, so a held write lock is released first.
    if (m_internal->readers.load() > 0)
        printError("has lock Read count(%d), maybe err\n", m_internal->readers.load());
    if (m_internal->writer.load() == 1) {
        printError("has lock write, maybe err\n");
        pthread_mutex_unlock(&m_internal->m);
    }
    pthread_mutex_destroy(&m_internal->m);
    delete m_internal;
}

bool CReadWriteMutex::lockRead()
{
    // Taking the inner mutex makes a reader wait while a writer holds it; readers hold nothing
    // after returning.
    pthread_mutex_lock(&m_internal->m);
    m_internal->readers.fetch_add(1);
    pthread_mutex_unlock(&m_internal->m);
    return true;
}

bool CReadWriteMutex::lockWrite()
{
    // The inner mutex stays held until unlock, blocking new readers while this spins on
    // sched_yield until the counted readers reach 0.
    pthread_mutex_lock(&m_internal->m);
    while (m_internal->readers.load() != 0)
        sched_yield();
    m_internal->writer.store(1);
    return true;
}

bool CReadWriteMutex::unlock()
{
    // Decrement only a positive count, so a stray unlock cannot drive it negative.
    int n = m_internal->readers.load();
    while (n > 0) {
        // On failure compare_exchange_weak reloads n, so 2 readers become 1 even under races, and
        // a count read as 0 falls through to the writer.
        if (m_internal->readers.compare_exchange_weak(n, n - 1))
            return true;
    }
    if (m_internal->writer.load() == 1) {
        m_internal->writer.store(0);
        pthread_mutex_unlock(&m_internal->m);
        return true;
    }
    printError("No lock, maybe err\n");
    return false;
}

struct SemaphoreInternal {
    sem_t handle;
    bool m_handle = false; // created
};

CSemaphore::CSemaphore(int initialCount) : m_internal(new SemaphoreInternal)
{
    // A negative count skips sem_init, leaving m_handle false so the assertion aborts; pshared 0
    // limits sharing to this process's threads.
    m_internal->m_handle = initialCount >= 0 && sem_init(&m_internal->handle, 0, static_cast<unsigned>(initialCount)) == 0;
    QEL_ASSERT(m_internal->m_handle);
}

CSemaphore::~CSemaphore()
{
    if (m_internal->m_handle)
        sem_destroy(&m_internal->handle);
    delete m_internal;
}

int CSemaphore::pend()
{
    QEL_ASSERT(m_internal->m_handle);
    int rc;
    // A signal interrupting the wait (EINTR) retries rather than failing.
    while ((rc = sem_wait(&m_internal->handle)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : -1;
}

int CSemaphore::tryPend()
{
    QEL_ASSERT(m_internal->m_handle);
    int rc;
    while ((rc = sem_trywait(&m_internal->handle)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : -1;
}

int CSemaphore::post()
{
    // sem_post fails with EOVERFLOW at SEM_VALUE_MAX (2147483647), the same limit.
    return sem_post(&m_internal->handle) == 0 ? 0 : -1;
}

} // namespace Infra
} // namespace Vantor
