// Device side of the P2P server protocol: registration with the assigned P2P server,
// heartbeats, forwarded channel requests (with resends of answers already given) and
// LAN answers for the device's information and "local-channel" requests.
#pragma once

#include "Infra3/Mutex.h"
#include "Memory/SharedPtr.h"
#include "P2PSDK/MsgFilter.h"
#include "P2PSDK/P2PClient.h"
#include "P2PSDK/UdpClient.h"
#include "Proxy/ProxyServerConfig.h"
#include "Proxy/ServerInfo.h"

#include <atomic>
#include <string>

namespace Vantor {
namespace Qel {

class IP2PDevice {
public:
    // Reports onEvent(0) and deletes the object before it returns.
    virtual void release() = 0;
    virtual bool start(const ServerInfo& server) = 0;
    virtual bool stop() = 0;
    virtual bool isOnline() = 0;
    // descriptor -1: to the assigned server through the device's socket; else from that
    // socket of the caller (not taken over) to *to.
    virtual bool sendResponse(P2PResponse& response, int descriptor, const NATTraver::Address* to) = 0;
    virtual bool setDeviceInfo(const char* info) = 0;

protected:
    virtual ~IP2PDevice() {}
};

// What a LAN datagram (text without its end) asks of the device with serial.
enum LanRequestKind { lanRequestNone, lanRequestInfo, lanRequestLocalChannel };
LanRequestKind lanRequestKind(const char* text, const std::string& serial);

// Switches the method words on; null for a null serial or target.
IP2PDevice* createP2PDevice(const char* serial, INotify* target, Memory::TSharedPtr<CProxyServerConfig> config);

class CP2PDeviceImpl : public IP2PDevice, public IUdpClientNotify {
public:
    CP2PDeviceImpl(const char* serial, INotify* target, Memory::TSharedPtr<CProxyServerConfig> config);

    void release() override;
    bool start(const ServerInfo& server) override;
    bool stop() override;
    bool isOnline() override { return m_state.load() == STATE_ONLINE; }
    bool sendResponse(P2PResponse& response, int descriptor, const NATTraver::Address* to) override;
    bool setDeviceInfo(const char* info) override;

    void onPacket() override;
    void onBroadCast() override;
    void onClose() override;
    void onTimer() override;

    enum { STATE_IDLE = 0, STATE_GET_SERVER = 1, STATE_SETUP = 2, STATE_ONLINE = 3 };
    static constexpr int kOfflineSeconds = 75;
    static constexpr int kRetrySeconds = 10;
    static constexpr int kQueryTimeoutMs = 3000;
    static constexpr size_t kMaxText = 8192;

    // The heartbeat datagram for a serial and information.
    static std::string heartbeatText(const std::string& serial, const std::string& info);

private:
    ~CP2PDeviceImpl() override;
    // GET path + serial, signed with the server's user and key.
    P2PRequest signedGet(const ServerInfo& server, const char* path) const;
    ServerInfo mainServer();
    bool getServer(int& status);
    bool setup(int& status);
    void sendHeatbeat();
    // Arms the one-shot timer from onTimer without undoing a start or stop asked meanwhile.
    void armTimer(int seconds);
    void reportRefusal(int status);
    bool assignedAddress(NATTraver::Address& out);
    bool sendStored(const MsgFilterEntry& e, const NATTraver::Address& sender);
    void answerInfoQuery(const NATTraver::Address& to);

    const std::string m_serial;
    INotify* m_target;
    Memory::TSharedPtr<CProxyServerConfig> m_config;
    CUdpClient* m_udp;
    std::atomic<int> m_state{STATE_IDLE};
    std::atomic<bool> m_startRequested{false};
    std::atomic<bool> m_stopRequested{false};
    Infra::CMutex m_addrLock; // the main and the assigned server
    ServerInfo m_server;
    std::string m_assignedIp;
    int m_assignedPort = 0;
    int64_t m_lastAnswer = 0;
    bool m_heartbeatAnswered = true;
    int m_heartbeatCount = 0; // per device, so devices of one process do not disturb each other
    CMsgFilter m_filter;
    Infra::CMutex m_infoLock;
    std::string m_info;
    bool m_broadcastBound = false;
};

} // namespace Qel
} // namespace Vantor
