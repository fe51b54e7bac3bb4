// The requesting side of a port mapping's links: starts the direct set-up always, the
// relay and LAN set-ups when their switches are on, and keeps the latest result of each
// kind. One process-wide thread drives every link-through client's set-ups every 10 ms
// and lets a client go once none of its set-ups is still linking.
#pragma once

#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"
#include "LinkThrough/LinkThroughTypes.h"
#include "Memory/SharedPtr.h"
#include "Proxy/ProxyClientConfig.h"
#include "Proxy/ProxyP2PClient.h"
#include "Proxy/ServerInfo.h"
#include "qelproxy.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Vantor {
namespace Qel {

class CP2PLinkThroughClient;
class CP2PLinkThroughRelay;
class CP2PLinkThroughLocal;

struct LinkThroughState {
    LinkThroughNotifyState localState = linkThroughNotStarted;
    LinkThroughNotifyState p2pState = linkThroughNotStarted;
    LinkThroughNotifyState relayState = linkThroughNotStarted;
    P2PLinkThroughInfo localInfo;
    P2PLinkThroughInfo p2pInfo;
    P2PLinkThroughInfo relayInfo;
    // False once the direct set-up learnt that the peer cannot move a relay link to P2P.
    bool peerSupportLinkSwitch = true;
};

struct LinkThroughSwitches {
    bool relay = false;
    bool portGuess = false;
    bool local = false;
    bool linkSwitch = false; // kept for the owner, not read here
    bool multiHolePunch = false;
};

class CLinkThroughClientImpl {
public:
    CLinkThroughClientImpl(const Memory::TSharedPtr<CProxyP2PClient>& p2pClient, const ServerInfo& server,
                           const LinkThroughSwitches& switches);
    virtual ~CLinkThroughClientImpl();
    CLinkThroughClientImpl(const CLinkThroughClientImpl&) = delete;
    CLinkThroughClientImpl& operator=(const CLinkThroughClientImpl&) = delete;

    void startLinkThrough(const char* deviceId, uint16_t localPort, uint32_t streamType, bool useValueT);
    // One pass of the link-through thread; false once no set-up is linking any more.
    bool heartbeat();
    // A copy taken under the state lock: the thread writes the live state meanwhile.
    LinkThroughState getLinkState();
    // The handle is gone: no set-up is stepped from now on.
    void drop() { m_dropped.store(true); }

    const LinkThroughSwitches& getSwitches() const { return m_switches; }
    // The direct set-up (for inspection).
    const Memory::TSharedPtr<CP2PLinkThroughClient>& getP2PLinkThrough() const { return m_p2p; }

    void onP2PNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType type);
    void onRelayNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType type);
    void onLocalNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType type);
    void onPeerVersion(const std::string& version);

private:
    Memory::TSharedPtr<CProxyP2PClient> m_p2pClient;
    ServerInfo m_server;
    Memory::TSharedPtr<CP2PLinkThroughClient> m_p2p;
    Memory::TSharedPtr<CP2PLinkThroughRelay> m_relay;
    Memory::TSharedPtr<CP2PLinkThroughLocal> m_local;
    Infra::CMutex m_stateLock;
    LinkThroughState m_state;
    const LinkThroughSwitches m_switches;
    // Touched by the link-through thread only, after the constructor.
    bool m_p2pRunning = false;
    bool m_relayRunning = false;
    bool m_localRunning = false;
    std::atomic<bool> m_dropped{false};
};

typedef Memory::TSharedPtr<CLinkThroughClientImpl> LinkThroughClientPtr;

// The "link through client thread" of the process.
class CLinkThroughSingleThread : public Infra::CThread {
public:
    static constexpr unsigned kPassMs = 10;

    // Made and started on first use; stopped at exit.
    static CLinkThroughSingleThread* instance();
    // Exit handler.
    static void stop();

    void addLinkThrough(const LinkThroughClientPtr& client);
    // Removes the first entry for the same client; nothing when there is none.
    void delLinkThrough(const LinkThroughClientPtr& client);
    bool isListed(const LinkThroughClientPtr& client);
    // Passes completed so far, so a caller can wait for the thread to have looked.
    uint64_t getPasses() const { return m_passes.load(); }

protected:
    void threadProc() override;

private:
    CLinkThroughSingleThread();

    Infra::CMutex m_listLock;
    std::list<LinkThroughClientPtr> m_clients;
    std::vector<LinkThroughClientPtr> m_working;
    std::atomic<uint64_t> m_passes{0};
};

// The exported handle of one port mapping's link set-ups.
class QEL_EXPORT CLinkThroughClient {
public:
    // Switches from the client options: Relay, PortGuess, Local, Link Switch, MultiHolePunch.
    CLinkThroughClient(const Memory::TSharedPtr<CProxyP2PClient>& p2pClient, const ServerInfo& server,
                       const Memory::TSharedPtr<CProxyClientConfig>& options, const char* deviceId,
                       uint16_t localPort, uint32_t streamType, bool useValueT);
    CLinkThroughClient(const Memory::TSharedPtr<CProxyP2PClient>& p2pClient, const ServerInfo& server, bool relay,
                       bool portGuess, bool local, bool linkSwitch, bool multiHolePunch, const char* deviceId,
                       uint16_t localPort, uint32_t streamType, bool useValueT);
    // Wraps set-ups the caller drives itself (the thread does not step them).
    explicit CLinkThroughClient(const LinkThroughClientPtr& impl);
    ~CLinkThroughClient();
    CLinkThroughClient(const CLinkThroughClient&) = delete;
    CLinkThroughClient& operator=(const CLinkThroughClient&) = delete;

    LinkThroughState getLinkState();
    // The implementation, for the library's own inspection.
    const LinkThroughClientPtr& getImpl() const { return m_impl; }

private:
    LinkThroughClientPtr m_impl;
};

} // namespace Qel
} // namespace Vantor
