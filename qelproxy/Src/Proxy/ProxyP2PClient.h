// The proxy's adapter to the P2P SDK: owns the P2P client (client mode) or device
// (device mode), follows the device's events as a P2PState and queues the channel
// requests the device reports for the link-through server's thread.
#pragma once

#include "Infra3/Mutex.h"
#include "Memory/SharedPtr.h"
#include "P2PSDK/P2PClient.h"
#include "P2PSDK/P2PDevice.h"
#include "Proxy/ProxyServerConfig.h"
#include "Proxy/ServerInfo.h"
#include "QelStates.h"

#include <atomic>
#include <deque>

namespace Vantor {
namespace Qel {

class CProxyP2PClient : public INotify {
public:
    enum { MODE_DEVICE = 0, MODE_CLIENT = 1 };
    explicit CProxyP2PClient(int mode);
    ~CProxyP2PClient() override;
    CProxyP2PClient(const CProxyP2PClient&) = delete;
    CProxyP2PClient& operator=(const CProxyP2PClient&) = delete;

    void onEvent(unsigned event) override;
    void onRequest(P2PChannelRequest& request) override;
    void onResponse(P2PResponse& response) override;

    bool popRequest(P2PChannelRequest& out);
    bool popResponse(P2PResponse& out);

    bool setConfig(const ServerInfo& server);
    bool createDevice(const ServerInfo& server, const char* serial, Memory::TSharedPtr<CProxyServerConfig> options);
    bool startDevice();
    bool stopDevice();
    bool sendResponse(P2PResponse& response, int descriptor, const NATTraver::Address* to);
    bool setDeviceInfo(const char* info);

    bool isServerOnline(int timeoutMs);
    bool isDeviceOnline(const char* serial, int timeoutMs);
    bool getDeviceInfo(const char* serial, int length, void* buf, int timeoutMs);

    P2PState getState();
    void getServerInfo(ServerInfo& out);

    // Rounds of 10 ms the destructor waits for a created SDK object's end.
    static const int kEndWaitRounds = 6000;

private:
    void setState(P2PState state);

    const int m_mode;
    Infra::CMutex m_stateLock;
    P2PState m_state = P2PInit;
    Memory::TSharedPtr<IP2PDevice> m_device;
    Memory::TSharedPtr<IP2PClient> m_client;
    Infra::CMutex m_serverLock;
    ServerInfo m_server;
    Infra::CMutex m_requestLock;
    std::deque<P2PChannelRequest> m_requests;
    Infra::CMutex m_responseLock;
    std::deque<P2PResponse> m_responses;
    std::atomic<bool> m_destroyed{false};
    bool m_created = false; // an SDK object was made, so its end will be reported
};

} // namespace Qel
} // namespace Vantor
