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

// Proxy client, as plain functions for programs that link the library by name. Every
// call returns 0 on success and -1 on failure; states are 3 online, 2 offline.
extern "C" {
// A client of the P2P server at host:port (UDP) with the service's access key; null
// when the host does not resolve. The handle stays valid for the rest of the run.
QEL_EXPORT void* QXProxyClientInit(const char* serverHost, int port, const char* key);
// The P2P server's state as the client sees it.
QEL_EXPORT int QXProxyClientState(void* client, int* state);
// The state of the device with this serial number as the P2P server reports it.
QEL_EXPORT int QXProxyClientServerState(void* client, const char* serial, int* state);
// Binds a local TCP port (*localPort on entry, 0 for any; the bound port on return) that
// leads to remotePort of the device; waits until the channel is up or timeoutMs passes
// (0: no limit).
QEL_EXPORT int QXProxyClientAddPortSync(void* client, const char* serial, int remotePort, int* localPort,
                                        int timeoutMs);
}
