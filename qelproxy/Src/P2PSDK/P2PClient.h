// Client side of the P2P server protocol: is the server or a device on line, a device's
// information from the server or from the device on the LAN, and channel requests whose
// answers arrive later through INotify.
#pragma once

#include "P2PSDK/P2PServerMessage.h"
#include "P2PSDK/UdpClient.h"
#include "Proxy/ServerInfo.h"

#include <atomic>

namespace Vantor {
namespace Qel {

// Event target of the P2P client and device.
class INotify {
public:
    virtual ~INotify() {}
    // 0 released (the object is being deleted), 1 device on line, 2 device off line,
    // 3 unauthorized, 4 forbidden.
    virtual void onEvent(unsigned event) { (void)event; }
    virtual void onRequest(P2PChannelRequest& request) { (void)request; }
    virtual void onResponse(P2PResponse& response) { (void)response; }
};

class IP2PClient {
public:
    // Reports onEvent(0) and deletes the object before it returns.
    virtual void release() = 0;
    virtual bool isServerOnline(const ServerInfo& server, int timeoutMs) = 0;
    virtual bool isDeviceOnline(const ServerInfo& server, const char* id, int timeoutMs) = 0;
    // Sends without waiting; request.CSeq is filled in when 0.
    virtual bool sendRequest(const ServerInfo& server, P2PChannelRequest& request, bool authenticate) = 0;
    virtual bool getDeviceInfo(const ServerInfo& server, const char* id, int bufSize, void* buf, int timeoutMs) = 0;
    virtual bool getFromServer(const ServerInfo& server, const char* id, int bufSize, void* buf, int timeoutMs) = 0;
    virtual bool getFromDevice(const char* id, int bufSize, void* buf, int timeoutMs) = 0;

protected:
    virtual ~IP2PClient() {}
};

// Deleter of shared pointers to P2P clients and devices: they end through release.
struct P2PDeleter {
    template <class T>
    void operator()(T* p) const
    {
        if (p)
            p->release();
    }
};

// Switches the method words to "QXGET"/"QXPOST" (also for a null target); null for a
// null target.
IP2PClient* createP2PClient(INotify* notify);

class CP2PClientImpl : public IP2PClient, public IUdpClientNotify {
public:
    explicit CP2PClientImpl(INotify* notify);

    void release() override;
    bool isServerOnline(const ServerInfo& server, int timeoutMs) override;
    bool isDeviceOnline(const ServerInfo& server, const char* id, int timeoutMs) override;
    bool sendRequest(const ServerInfo& server, P2PChannelRequest& request, bool authenticate) override;
    bool getDeviceInfo(const ServerInfo& server, const char* id, int bufSize, void* buf, int timeoutMs) override;
    bool getFromServer(const ServerInfo& server, const char* id, int bufSize, void* buf, int timeoutMs) override;
    bool getFromDevice(const char* id, int bufSize, void* buf, int timeoutMs) override;

    void onPacket() override;
    void onClose() override;

    int getServerTimeOffset() const { return m_offset.load(); }

    // getDeviceInfo's wait for a LAN answer.
    static constexpr int kLanWaitMs = 300;

private:
    ~CP2PClientImpl() override;
    // "/online/p2psrv/<id>" and the "US" server it names; false without one.
    bool findUserServer(const ServerInfo& server, const char* id, int timeoutMs, std::string& host, int& port);

    INotify* m_notify;
    CUdpClient* m_udp;
    std::atomic<int> m_offset{0}; // seconds the local clock is ahead of the server's
};

} // namespace Qel
} // namespace Vantor
