// The client side of the port proxy behind CProxyClient: a TCP listener on 127.0.0.1 per
// mapped local port, a link set-up per port until a link is up, then a proxy channel on it
// whose sessions carry the port's connections to the device. Driven by its own "Proxy Event
// Driver" thread.
#pragma once

#include "Infra3/Mutex.h"
#include "LinkThrough/LinkThroughClient.h"
#include "Memory/SharedPtr.h"
#include "Proxy/ProxyChannel.h"
#include "Proxy/ProxyClientConfig.h"
#include "Proxy/ProxyEventDriver.h"
#include "Proxy/ProxyP2PClient.h"
#include "Proxy/ServerInfo.h"
#include "QelProxyClient.h"
#include "nattraver/net/Socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vantor {
namespace Qel {

// Where a mapped local port leads.
struct MapPortKey {
    std::string serial;
    std::string remoteIp;
    uint16_t remotePort = 0;
};

// The port records of one client: key, listener and the listener's descriptor per port.
class CPortResource {
public:
    typedef Memory::TSharedPtr<NATTraver::Socket> SocketPtr;

    void set(uint16_t port, const MapPortKey& key, const SocketPtr& listener);
    // The listener closes when its last holder lets go.
    void remove(uint16_t port);
    bool isKeyExist(uint16_t port);
    bool getKey(uint16_t port, MapPortKey& key);
    bool updateKey(uint16_t port, const MapPortKey& key);
    bool getFd(uint16_t port, int& fd);
    bool get(int fd, uint16_t& port, SocketPtr& listener, MapPortKey& key);

private:
    Infra::CMutex m_lock;
    std::map<uint16_t, MapPortKey> m_keys;
    std::map<uint16_t, SocketPtr> m_listeners;
    std::map<int, uint16_t> m_fds;
};

// An event that is delivered when it goes out of scope, unless it stayed 7 (nothing).
struct ProxyEventNotice {
    explicit ProxyEventNotice(const ProxyEventCallback& cb) : callback(cb) {}
    ~ProxyEventNotice();
    ProxyEventNotice(const ProxyEventNotice&) = delete;
    ProxyEventNotice& operator=(const ProxyEventNotice&) = delete;
    void set(uint16_t p, EventType t, const char* x)
    {
        port = p;
        type = t;
        text = x;
    }

    ProxyEventCallback callback;
    uint16_t port = 0xFFFF;
    EventType type = 7;
    std::string text;
};

class CProxyClientImpl {
public:
    typedef Memory::TSharedPtr<CLinkThroughClient> LinkPtr;
    typedef Memory::TSharedPtr<CProxyChannelClient> ChannelPtr;

    static constexpr uint64_t kLongTaskMs = 1000;
    static constexpr unsigned kSyncLookMs = 100;

    CProxyClientImpl(const char* ip, uint16_t port, const char* key, const ProxyEventCallback& callback,
                     const char* name);
    virtual ~CProxyClientImpl();
    CProxyClientImpl(const CProxyClientImpl&) = delete;
    CProxyClientImpl& operator=(const CProxyClientImpl&) = delete;

    bool addPort(const char* serial, const char* remoteIp, uint16_t remotePort, uint16_t& localPort,
                 unsigned streamType);
    bool addPortSync(const char* serial, uint16_t remotePort, uint16_t& localPort, unsigned timeoutMs,
                     unsigned streamType);
    bool deletePort(uint16_t localPort);
    void release(uint16_t localPort);
    P2PChannelState getChannel(uint16_t localPort, ChannelPtr& channel);
    void query(Memory::TSharedPtr<P2PStat>& stat);
    P2PChannelState query(uint16_t localPort, MapPortRate& rate);
    P2PChannelState query(uint16_t localPort, MapPortStat& stat);
    ProxyState getState();
    ProxyState getState(const char* serial);
    bool getDeviceInfo(const char* serial, int length, char* buffer);
    bool setRemoteInfo(const char* remoteIp, uint16_t remotePort, uint16_t localPort);
    bool setProxyOption(ProxyOption option, int value);
    int getProxyOption(ProxyOption option);
    void regP2PTraversalInfoHandler(const TraversalInfoHandler& handler);

    // Reactor callback for a readable listener: false drops it from the reactor.
    bool onTcpAccept(int fd);
    void onDriverTick();
    void queryLinkState();
    void longTimeTaskDeal(uint64_t now);

    const ServerInfo& serverInfo() const { return m_server; }
    // The listener's descriptor of a mapped port, -1 when it has none (for inspection).
    int listenerFd(uint16_t localPort);

protected:
    // Starts the link set-ups of one port (tests put scripted ones in their place).
    virtual LinkPtr startLinkThrough(const char* serial, uint16_t localPort, unsigned streamType);

private:
    ChannelPtr makeChannel(const P2PLinkThroughInfo& info, LinkThroughType type);
    // P or L succeeded: a channel on that link, or the link handed to the port's channel.
    // False when the channel could not take it yet (the entry stays).
    bool useLink(const LinkPtr& link, const P2PLinkThroughInfo& info, LinkThroughType type, const char* kind);
    void unregister(const std::vector<int>& fds);

    Memory::TSharedPtr<CProxyP2PClient> m_p2p;
    ServerInfo m_server;
    Infra::CMutex m_linkLock;
    Infra::CMutex m_channelLock;
    std::map<uint16_t, LinkPtr> m_links;
    std::map<uint16_t, ChannelPtr> m_channels;
    // The driver's rounds do nothing until the construction has ended.
    std::atomic<bool> m_ready{false};
    Memory::TSharedPtr<CProxyEventDriver> m_driver;
    Memory::TSharedPtr<IReactorImp> m_reactor;
    uint64_t m_lastLongTask;
    ProxyEventCallback m_callback;
    Memory::TSharedPtr<CProxyClientConfig> m_config;
    CPortResource m_ports;
    Infra::CMutex m_handlerLock;
    TraversalInfoHandler m_handler;
};

} // namespace Qel
} // namespace Vantor
