// The proxy client as plain functions: a handle is a CProxyClient made with new.
#include "Infra3/Log.h"
#include "Proxy/DomainParse.h"
#include "QelProxyClient.h"
#include "qelproxy.h"

#include <cstring>

using Vantor::Qel::CProxyClient;

namespace {

// Logged by every export that is handed a null handle, before any client call.
const char kNoInstance[] = "SDK Clent need has one instance first!\n";
const char kBadParam[] = "SDK client invalid param!please check input param!\n";

// Takes the export's name as the log tag, so each line names the export that failed rather than
// this helper.
#define WRAP_LOG(level, name, fmt, ...) ::Vantor::Infra::logPrint(__FILE__, __LINE__, name, level, fmt, ##__VA_ARGS__)

// A handle is the raw client pointer with no table or check behind it. It must come from initImp
// and must not be used after QXProxyClientRelease.
CProxyClient* client(void* h)
{
    return static_cast<CProxyClient*>(h);
}

// Clients made here get a callback that ignores every event, so callers of these functions receive
// no event notifications.
void emptyEvent(uint16_t, Vantor::Qel::EventType, const char*) {}

// The host is resolved to address text first and the client is built on that text, so a host that
// fails to resolve gives null and no client. port is cast to 16 bits, so 65536 becomes 0.
void* initImp(const char* host, int port, const char* key, const char* name)
{
    // Zeroed before getDomainIP writes into it.
    char resolved[64];
    std::memset(resolved, 0, sizeof resolved);
    // The resolved text lives in 64 bytes with its end.
    if (!host || strnlen(host, sizeof resolved) >= sizeof resolved
        || !Vantor::Qel::CDomainParse::getDomainIP(host, static_cast<uint16_t>(port), resolved)) {
        WRAP_LOG(1, "QXProxyClientInitImp", "SDK QXProxyClientInit getDomainIP error!\n");
        return nullptr;
    }
    // A null or empty name falls back to "P2PClient".
    return new CProxyClient(resolved, static_cast<uint16_t>(port), key, Vantor::Qel::ProxyEventCallback(&emptyEvent),
                            name && name[0] ? name : "P2PClient");
}

// Shared body of both add exports; the 0 passed on is the stream type. *localPort goes in as the
// requested port and is written back with the client's port value, on failure too.
int addPort(const char* func, void* h, const char* serial, int remotePort, int* localPort, bool sync,
            unsigned timeoutMs)
{
    if (!h) {
        WRAP_LOG(1, func, kNoInstance);
        return -1;
    }
    if (!localPort) {
        WRAP_LOG(1, func, kBadParam);
        return -1;
    }
    // Values outside 0 to 65535 wrap: 70000 becomes 4464.
    uint16_t port = static_cast<uint16_t>(*localPort);
    const bool ok = sync ? client(h)->addPortSync(serial, static_cast<uint16_t>(remotePort), port, timeoutMs, 0)
                         : client(h)->addPort(serial, static_cast<uint16_t>(remotePort), port, 0);
    *localPort = port;
    return ok ? 0 : -1;
}

// Copies at most 63 characters and always terminates, so `to` needs 64 bytes. from need not be
// terminated within fromSize: a 100-character peerId arrives as 63 characters plus '\0'.
void copyText(char* to, const char* from, size_t fromSize)
{
    const size_t n = strnlen(from, fromSize) < 63 ? strnlen(from, fromSize) : 63;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

} // namespace

extern "C" {

QEL_EXPORT void* QXProxyClientInit(const char* serverHost, int port, const char* key)
{
    return initImp(serverHost, port, key, "P2PClient");
}

QEL_EXPORT void* QXProxyClientInitWtihName(const char* serverHost, int port, const char* key, const char* name)
{
    return initImp(serverHost, port, key, name);
}

// Deleting null does nothing; the handle is dead afterwards.
QEL_EXPORT void QXProxyClientRelease(void* h)
{
    delete client(h);
}

QEL_EXPORT int QXProxyClientAddPort(void* h, const char* serial, int remotePort, int* localPort)
{
    return addPort("QXProxyClientAddPort", h, serial, remotePort, localPort, false, 0);
}

QEL_EXPORT int QXProxyClientAddPortSync(void* h, const char* serial, int remotePort, int* localPort, int timeoutMs)
{
    return addPort("QXProxyClientAddPortSync", h, serial, remotePort, localPort, true,
                   static_cast<unsigned>(timeoutMs));
}

QEL_EXPORT int QXProxyClientDelPort(void* h, int localPort)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyClientDelPort", kNoInstance);
        return -1;
    }
    // A localPort outside 16 bits wraps, as in the add exports.
    return client(h)->deletePort(static_cast<uint16_t>(localPort)) ? 0 : -1;
}

QEL_EXPORT int QXProxyClientQueryRate(void* h, int localPort, QXProxyPortRate* rate)
{
    if (!h || !rate) {
        WRAP_LOG(1, "QXProxyClientQueryRate", "client sdk uninit or unvalid param!\n");
        return -1;
    }
    Vantor::Qel::MapPortRate r;
    // The channel state that query returns is ignored, so a return of 0 does not mean the port has
    // an active channel.
    client(h)->query(static_cast<uint16_t>(localPort), r);
    rate->recvKBytes = r.recvKBytes;
    rate->sendKBytes = r.sendKBytes;
    rate->recvRate = r.recvRate;
    rate->sendRate = r.sendRate;
    rate->ratio = r.ratio;
    rate->seconds = static_cast<double>(r.seconds);
    return 0;
}

QEL_EXPORT int QXProxyClientChannelstate(void* h, int localPort, int* state)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyClientChannelstate", kNoInstance);
        return -1;
    }
    if (!state) {
        WRAP_LOG(1, "QXProxyClientChannelstate", kBadParam);
        return -1;
    }
    // Only the channel state is wanted; the rate is filled and discarded.
    Vantor::Qel::MapPortRate unused;
    *state = client(h)->query(static_cast<uint16_t>(localPort), unused);
    return 0;
}

QEL_EXPORT int QXProxyClientState(void* h, int* state)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyClientState", kNoInstance);
        return -1;
    }
    if (!state) {
        WRAP_LOG(1, "QXProxyClientState", kBadParam);
        return -1;
    }
    *state = client(h)->getState();
    return 0;
}

QEL_EXPORT int QXProxyClientServerState(void* h, const char* serial, int* state)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyClientServerState", kNoInstance);
        return -1;
    }
    if (!state) {
        WRAP_LOG(1, "QXProxyClientServerState", kBadParam);
        return -1;
    }
    *state = client(h)->getState(serial);
    return 0;
}

QEL_EXPORT int QXProxyClientQueryRemoetInfo(void* h, int localPort, QXProxyRemoteInfo* info)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyClientQueryRemoetInfo", kNoInstance);
        return -1;
    }
    if (!info) {
        WRAP_LOG(1, "QXProxyClientQueryRemoetInfo", kBadParam);
        return -1;
    }
    Vantor::Qel::MapPortStat stat;
    // Anything but an active channel fails and leaves info untouched.
    if (client(h)->query(static_cast<uint16_t>(localPort), stat) != Vantor::Qel::P2PChannelActive) {
        WRAP_LOG(1, "QXProxyClientQueryRemoetInfo", "Current P2P Channel has not created!\n");
        return -1;
    }
    // Both fields are capped at 63 characters plus the terminator.
    copyText(info->peerId, stat.peerId, sizeof stat.peerId);
    copyText(info->peerIp, stat.peerIp, sizeof stat.peerIp);
    info->peerPort = stat.peerPort;
    return 0;
}

QEL_EXPORT int QXProxySetOption(void* h, unsigned option, int value)
{
    if (!h) {
        WRAP_LOG(1, "QXProxySetOption", kNoInstance);
        return -1;
    }
    WRAP_LOG(4, "QXProxySetOption", "QXProxySetOption option:%d, value:%d\n", static_cast<int>(option), value);
    // Setting accepts option numbers 0 through 12; anything higher is refused before it reaches
    // the client.
    if (option > 12) {
        WRAP_LOG(1, "QXProxySetOption", "invalid p2p option[%u]!\n", option);
        return -1;
    }
    return client(h)->setProxyOption(static_cast<Vantor::Qel::ProxyOption>(option), value) ? 0 : -1;
}

QEL_EXPORT int QXProxyGetOption(void* h, unsigned option)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyGetOption", kNoInstance);
        return -1;
    }
    // Reading accepts option numbers 0 through 11. The option's value itself is returned.
    if (option > 11) {
        WRAP_LOG(1, "QXProxyGetOption", "invalid p2p option[%u]!\n", option);
        return -1;
    }
    return client(h)->getProxyOption(static_cast<Vantor::Qel::ProxyOption>(option));
}

QEL_EXPORT void QXProxySetLogLevel(void* h, int level)
{
    if (!h) {
        WRAP_LOG(1, "QXProxySetLogLevel", kNoInstance);
        return;
    }
    // setProxyLogLevel is static, so the handle only gates the call and the level is not tied to
    // this client.
    CProxyClient::setProxyLogLevel(level);
}

QEL_EXPORT char QXProxyGetDeviceInfo(void* h, const char* serial, int length, char* buffer)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyGetDeviceInfo", kNoInstance);
        return 0;
    }
    // serial, length and buffer are passed on unchecked; the client's bool becomes 1 or 0.
    return client(h)->getDeviceInfo(serial, length, buffer) ? 1 : 0;
}

QEL_EXPORT void QXProxyRegP2PTraversalInfoHandler(void* h, QXProxyTraversalInfoFn fn)
{
    if (!h) {
        WRAP_LOG(1, "QXProxyRegP2PTraversalInfoHandler", kNoInstance);
        return;
    }
    // The raw function pointer is wrapped in a TraversalInfoHandler before it reaches the client.
    client(h)->regP2PTraversalInfoHandler(Vantor::Qel::TraversalInfoHandler(fn));
}
}
