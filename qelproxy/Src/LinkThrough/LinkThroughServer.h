// Device side of the link set-up: registers the device with the P2P server and answers
// every channel request a peer sends through it with a set-up of its own, driven on the
// "Link Through Server" thread until it is finished. Results go to the owner's callback.
#pragma once

#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"
#include "LinkThrough/LinkThroughTypes.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "Memory/SharedPtr.h"
#include "Proxy/ProxyOption.h"
#include "Proxy/ProxyP2PClient.h"
#include "Proxy/ProxyServerConfig.h"
#include "Proxy/ServerInfo.h"
#include "QelStates.h"
#include "nattraver/stunclient/IStunClient.h"
#include "qelproxy.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

namespace Vantor {
namespace Qel {

class CLinkThroughServerImpl : public Infra::CThread {
public:
    typedef Memory::TSharedPtr<CP2PLinkThroughServer> LinkPtr;

    static constexpr uint64_t kPassMs = 10;
    // Set-ups in progress at once; a request beyond is dropped (a peer could flood us).
    static constexpr size_t kMaxLinks = 256;

    // Starts at once: device registration, the process's NAT measurement, the thread.
    // Without a serial nothing starts and the state stays Offline.
    CLinkThroughServerImpl(const char* host, uint16_t port, const char* key, const char* serial,
                           const LinkThroughNotify& notify, Memory::TSharedPtr<CProxyServerConfig> options,
                           const char* name);
    ~CLinkThroughServerImpl() override;

    ProxyState getState();
    int getCount();
    bool setProxyOption(ProxyOption option, int value);
    int getProxyOption(ProxyOption option);
    bool setDeviceInfo(const char* info);

    // One pass of the thread: requests first, then every set-up's step.
    void dealLinkThrough();
    void dealP2PMessage();
    // The set-ups in progress, for inspection.
    std::vector<LinkPtr> getLinks();
    const ServerInfo& getServerInfo() const { return m_server; }

protected:
    void threadProc() override;

private:
    bool onP2PChannelHandler(const P2PChannelRequest& request);
    bool onRelayChannelHandler(const P2PChannelRequest& request);
    bool onLocalChannelHandler(const P2PChannelRequest& request);
    bool hasRoom(int cseq);
    void addLink(const LinkPtr& link);
    bool portGuess();
    bool multiHolePunch();

    std::atomic<ProxyState> m_state{ProxyOffline};
    Memory::TSharedPtr<CProxyP2PClient> m_p2pClient;
    Infra::CMutex m_listLock;
    std::list<LinkPtr> m_links;
    LinkThroughNotify m_notify;
    ServerInfo m_server;
    NATTraver::StunClientConfig m_stunConfig;
    std::string m_serial;
    Memory::TSharedPtr<CProxyServerConfig> m_options;
};

// The device's registration as the owner sees it: Unauthorized, Forbidden, Online, else Offline.
ProxyState proxyStateOf(P2PState state);
// Stream type of a request's "Type": 1 audio, 2 video, else 0.
int streamTypeOf(const BodyMap& params);

// The exported handle of the device side; it owns its implementation.
class QEL_EXPORT CLinkThroughServer {
public:
    CLinkThroughServer(const char* host, uint16_t port, const char* key, const char* serial,
                       const LinkThroughNotify& notify, Memory::TSharedPtr<CProxyServerConfig> options,
                       const char* name);
    ~CLinkThroughServer();
    CLinkThroughServer(const CLinkThroughServer&) = delete;
    CLinkThroughServer& operator=(const CLinkThroughServer&) = delete;

    ProxyState getState();
    int getCount();
    bool setProxyOption(ProxyOption option, int value);
    int getProxyOption(ProxyOption option);
    bool setDeviceInfo(const char* info);

private:
    CLinkThroughServerImpl* m_impl;
};

} // namespace Qel
} // namespace Vantor
