// Locks of the base library. CMutex and CMutexGuard are public (qelproxy.h).
#pragma once

#include "qelproxy.h"

namespace Vantor {
namespace Infra {

struct ReentrantMutexInternal;
struct ReadWriteMutexInternal;
struct SemaphoreInternal;

// Counts its own depth, so the owner re-locks without touching the lock again.
class CReentrantMutex {
public:
    CReentrantMutex();
    ~CReentrantMutex();
    CReentrantMutex(const CReentrantMutex&) = delete;
    CReentrantMutex& operator=(const CReentrantMutex&) = delete;
    bool lock();
    bool unlock();

private:
    ReentrantMutexInternal* m_internal;
};

// Many readers or one writer. A waiting writer holds the inner lock (so new readers
// wait) and yields until the readers inside have left. A reader must not ask to write.
class CReadWriteMutex {
public:
    CReadWriteMutex();
    ~CReadWriteMutex();
    CReadWriteMutex(const CReadWriteMutex&) = delete;
    CReadWriteMutex& operator=(const CReadWriteMutex&) = delete;
    bool lockRead();
    bool lockWrite();
    // Releases one reader, or the writer when no reader is counted; false when neither.
    bool unlock();

private:
    ReadWriteMutexInternal* m_internal;
};

// Holds a CReadWriteMutex its creator has already locked for reading or writing.
class CRWLockGuard {
public:
    explicit CRWLockGuard(CReadWriteMutex& mutex) : m_mutex(mutex) {}
    ~CRWLockGuard() { m_mutex.unlock(); }
    CRWLockGuard(const CRWLockGuard&) = delete;
    CRWLockGuard& operator=(const CRWLockGuard&) = delete;

private:
    CReadWriteMutex& m_mutex;
};

class CSemaphore {
public:
    explicit CSemaphore(int initialCount = 0);
    ~CSemaphore();
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;
    int pend();    // 0 taken, -1 failed
    int tryPend(); // 0 taken, -1 not available now
    int post();    // 0 released, -1 when the count is at its maximum

private:
    SemaphoreInternal* m_internal;
};

// Kernel id of the calling thread (what the log prints as tid).
int getCurrentThreadId();

} // namespace Infra
} // namespace Vantor
