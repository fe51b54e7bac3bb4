// The device side of the port proxy: registers a device with its P2P server and serves
// every link a client sets up as a proxy channel to local TCP services.
#pragma once

#include "QelPortStats.h"
#include "QelProxyOption.h"
#include "QelPtcp.h"
#include "QelSharedPtr.h"
#include "QelStates.h"
#include "qelproxy.h"

#include <cstdint>
#include <vector>

namespace Vantor {
namespace Qel {

class CProxyServerImpl;

class QEL_EXPORT CProxyServer {
public:
    // text and flags are accepted and not used; a null host, key or serial counts as empty.
    CProxyServer(const char* host, uint16_t port, const char* key, const char* serial, const char* text,
                 unsigned flags);
    // An empty or null name registers as "P2PDevice".
    CProxyServer(const char* host, uint16_t port, const char* key, const char* serial, const char* text, unsigned flags,
                 const char* name);
    ~CProxyServer();
    CProxyServer(const CProxyServer&) = delete;
    CProxyServer& operator=(const CProxyServer&) = delete;

    // Replaces stat with a new snapshot: one entry per channel, then zero entries for the
    // link set-ups in progress.
    void query(Memory::TSharedPtr<P2PStat>& stat);
    ProxyState getState();
    bool setProxyOption(ProxyOption option, int value);
    int getProxyOption(ProxyOption option);
    // Appends at most one record per stream type 1 and 2.
    void getPTCPInfo(std::vector<PTCPInfo>& infos);
    bool setDeviceInfo(const char* info);
    // Sessions connect to loopback targets only, and to those allowed here besides: an
    // IPv4 address text and a port, 0 for every port of it. False for a text that is no
    // IPv4 address.
    bool allowTarget(const char* address, uint16_t port);
    static void setProxyLogLevel(P2PLogLevel level);

private:
    CProxyServerImpl* m_impl;
};

} // namespace Qel
} // namespace Vantor
