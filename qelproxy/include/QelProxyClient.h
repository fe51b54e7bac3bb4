// The client side of the port proxy: maps local TCP ports on 127.0.0.1 to ports of devices
// known by serial number, reached through the P2P service.
#pragma once

#include "QelFunction.h"
#include "QelPortStats.h"
#include "QelProxyOption.h"
#include "QelSharedPtr.h"
#include "QelStates.h"
#include "qelproxy.h"

#include <cstdint>

namespace Vantor {
namespace Qel {

// Events of a mapped port: 0 not added ("bind socket fail", "listen socket fail"), 1 added
// ("add port success"), 6 its channel released ("proxy channel release").
typedef int EventType;
enum : int { PROXY_EVENT_ADD_FAIL = 0, PROXY_EVENT_ADD_SUCCESS = 1, PROXY_EVENT_CHANNEL_RELEASE = 6 };

// (local port, event, text). Events 0 and 1 come on the thread that adds the port; event 6
// on the client's driver thread, which must not wait for this client's other calls then.
typedef Infra::TFunction3<void, uint16_t, EventType, const char*> ProxyEventCallback;
// (peer id, peer address, peer port, local address, local port, link type 0 LAN, 1 P2P, 2 relay)
typedef Infra::TFunction6<void, const char*, const char*, int, const char*, int, int> TraversalInfoHandler;

class CProxyClientImpl;

class QEL_EXPORT CProxyClient {
public:
    // ip: the P2P server, already resolved; a null text counts as empty, a null or empty
    // name as "P2PClient".
    CProxyClient(const char* ip, uint16_t port, const char* key, const ProxyEventCallback& callback, const char* name);
    ~CProxyClient();
    CProxyClient(const CProxyClient&) = delete;
    CProxyClient& operator=(const CProxyClient&) = delete;

    // Listens on 127.0.0.1 and localPort (0: any in 16759-65535, written back) and starts
    // the link set-up; sessions connect to remoteIp ("127.0.0.1": the device itself).
    bool addPort(const char* serial, uint16_t remotePort, uint16_t& localPort, unsigned streamType);
    bool addPort(const char* serial, const char* remoteIp, uint16_t remotePort, uint16_t& localPort,
                 unsigned streamType);
    // addPort, then waits until the port's channel is connected (true), the port is gone or
    // timeoutMs (0: none) has passed.
    bool addPortSync(const char* serial, uint16_t remotePort, uint16_t& localPort, unsigned timeoutMs,
                     unsigned streamType);
    bool deletePort(uint16_t localPort);
    // A new snapshot: ports still linking first, then ports with a channel.
    void query(Memory::TSharedPtr<P2PStat>& stat);
    P2PChannelState query(uint16_t localPort, MapPortRate& rate);
    P2PChannelState query(uint16_t localPort, MapPortStat& stat);
    ProxyState getState();
    ProxyState getState(const char* serial);
    bool setRemoteInfo(const char* remoteIp, uint16_t remotePort, uint16_t localPort);
    bool setProxyOption(ProxyOption option, int value);
    int getProxyOption(ProxyOption option);
    static void setProxyLogLevel(P2PLogLevel level);
    bool getDeviceInfo(const char* serial, int length, char* buffer);
    // Reaches channels created from now on.
    void regP2PTraversalInfoHandler(TraversalInfoHandler handler);

private:
    CProxyClientImpl* m_impl;
};

} // namespace Qel
} // namespace Vantor
