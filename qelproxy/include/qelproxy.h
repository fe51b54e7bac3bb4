// Public interface of libqelproxy.so.
#pragma once

#if defined(QEL_STATIC)
#define QEL_EXPORT
#elif defined(QEL_BUILDING)
#define QEL_EXPORT __attribute__((visibility("default")))
#else
#define QEL_EXPORT
#endif

namespace Vantor {
namespace Infra {

struct MutexInternal;

// Process-local lock; the owning thread may lock it again and unlocks as often.
class QEL_EXPORT CMutex {
public:
    CMutex();
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    bool lock();
    bool unlock();

private:
    MutexInternal* m_internal;
};

class QEL_EXPORT CMutexGuard {
public:
    explicit CMutexGuard(CMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~CMutexGuard() { m_mutex.unlock(); }
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;

private:
    CMutex& m_mutex;
};

// Process-wide log threshold: 1 error, 2 warn, 3 info, 4 trace, 5 debug (5 at load).
// Any value is taken as it comes.
QEL_EXPORT void setLogLevel(int level);

} // namespace Infra
} // namespace Vantor

#include "QelPtcp.h"
#include "QelStates.h"
