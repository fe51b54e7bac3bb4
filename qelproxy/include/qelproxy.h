// Public interface of libqelproxy.so.
#pragma once

#include "QelExport.h"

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

// Proxy client, as plain functions (the class behind them is in QelProxyClient.h) for programs that link the library by name. Unless said
// otherwise a call returns 0 on success and -1 on failure; states are 3 online, 2 offline.
extern "C" {

// Traffic of one mapped port (QXProxyClientQueryRate).
struct QXProxyPortRate {
    unsigned long long recvKBytes;
    unsigned long long sendKBytes;
    double recvRate; // kilobits per second
    double sendRate;
    double ratio;
    double seconds; // since the channel opened
};
static_assert(sizeof(QXProxyPortRate) == 48, "the rate record is 48 bytes");

// The far end of one mapped port (QXProxyClientQueryRemoetInfo).
struct QXProxyRemoteInfo {
    char peerId[64];
    char peerIp[64];
    int peerPort;
};
static_assert(sizeof(QXProxyRemoteInfo) == 132, "the remote record is 132 bytes");

// Receives a channel's traversal information: peer id, peer address, peer port, local
// address, local port, link type (0 LAN, 1 P2P, 2 relay).
typedef void (*QXProxyTraversalInfoFn)(const char*, const char*, int, const char*, int, int);

// A client of the P2P server at host:port (UDP) with the service's access key; null
// when the host does not resolve or is 64 characters or longer.
QEL_EXPORT void* QXProxyClientInit(const char* serverHost, int port, const char* key);
// The same under a user name of its own (null or empty: "P2PClient").
QEL_EXPORT void* QXProxyClientInitWtihName(const char* serverHost, int port, const char* key, const char* name);
// Ends the client: its ports, channels and link set-ups go with it. Null is ignored.
QEL_EXPORT void QXProxyClientRelease(void* client);
// Binds a local TCP port on 127.0.0.1 (*localPort on entry, 0 for any in 16759-65535; the
// bound port on return) that leads to remotePort of the device, and starts the link set-up
// without waiting for it.
QEL_EXPORT int QXProxyClientAddPort(void* client, const char* serial, int remotePort, int* localPort);
// As QXProxyClientAddPort, then waits until the port's channel is up (0), the set-up ended
// without one or timeoutMs passed (-1; 0: no limit).
QEL_EXPORT int QXProxyClientAddPortSync(void* client, const char* serial, int remotePort, int* localPort,
                                        int timeoutMs);
// Releases a mapped port; -1 when it has neither a channel nor a link set-up.
QEL_EXPORT int QXProxyClientDelPort(void* client, int localPort);
// The port's traffic (all zero without a channel).
QEL_EXPORT int QXProxyClientQueryRate(void* client, int localPort, struct QXProxyPortRate* rate);
// The port's state: 0 linking, 1 active, 2 not mapped.
QEL_EXPORT int QXProxyClientChannelstate(void* client, int localPort, int* state);
// The P2P server's state as the client sees it (waits up to 3 s).
QEL_EXPORT int QXProxyClientState(void* client, int* state);
// The state of the device with this serial number as the P2P server reports it.
QEL_EXPORT int QXProxyClientServerState(void* client, const char* serial, int* state);
// The far end of a port whose channel is connected; -1 otherwise.
QEL_EXPORT int QXProxyClientQueryRemoetInfo(void* client, int localPort, struct QXProxyRemoteInfo* info);
// Options 0-12 of the client (see QelProxyOption.h).
QEL_EXPORT int QXProxySetOption(void* client, unsigned option, int value);
// Options 0-11: the value, or -1.
QEL_EXPORT int QXProxyGetOption(void* client, unsigned option);
// The process-wide log threshold (1 error .. 5 debug).
QEL_EXPORT void QXProxySetLogLevel(void* client, int level);
// The device's information text into buffer (length bytes): 1 when read, else 0.
QEL_EXPORT char QXProxyGetDeviceInfo(void* client, const char* serial, int length, char* buffer);
// Channels created from now on report their traversal information to fn; null clears it.
QEL_EXPORT void QXProxyRegP2PTraversalInfoHandler(void* client, QXProxyTraversalInfoFn fn);
}
