// The device-side proxy behind CProxyServer: registers the device through its link-through
// server and keeps one device channel per link a client set up, driven on its own thread.
#pragma once

#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"
#include "LinkThrough/LinkThroughServer.h"
#include "LinkThrough/LinkThroughTypes.h"
#include "Memory/SharedPtr.h"
#include "Proxy/ProxyChannelServer.h"
#include "Proxy/ProxyServerConfig.h"
#include "QelProxyServer.h"

#include <cstdint>
#include <list>
#include <vector>

namespace Vantor {
namespace Qel {

class CProxyServerImpl : public Infra::CThread {
public:
    typedef Memory::TSharedPtr<CProxyChannelServer> ChannelPtr;

    static constexpr uint64_t kPassMs = 10;
    static constexpr uint64_t kLongTaskMs = 1000;

    CProxyServerImpl(const char* host, uint16_t port, const char* key, const char* serial, const char* text,
                     unsigned flags, const char* name);
    ~CProxyServerImpl() override;

    void onLinkThroughNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType type);
    bool onPtcpChannelSwitch(uint32_t id1, uint32_t id2);

    void query(Memory::TSharedPtr<P2PStat>& stat);
    void getPTCPInfo(std::vector<PTCPInfo>& infos);
    ProxyState getState();
    bool setProxyOption(ProxyOption option, int value);
    int getProxyOption(ProxyOption option);
    bool setDeviceInfo(const char* info);
    bool allowTarget(const char* address, uint16_t port);

    // One pass of the thread: the once-a-second check, then every channel's heartbeat.
    void process();
    void longTimeTaskDeal();
    size_t channelCount();
    // Ids of the channels in list order, for inspection.
    std::vector<uint32_t> channelIds();
    // Channels not yet open on this side (what the per-address bound counts), for inspection.
    size_t connectingCount();

protected:
    void threadProc() override;

private:
    bool hasRoomFor(const char* peerAddress);

    CLinkThroughServer* m_linkThroughServer = nullptr;
    Infra::CMutex m_channelLock;
    std::list<ChannelPtr> m_channels;
    uint64_t m_lastLongTaskTime;
    Memory::TSharedPtr<CProxyServerConfig> m_config;
    // Refused links since the last log line; on the link-through server's thread only.
    uint64_t m_lastRefusalLog = 0;
    int m_refused = 0;
};

} // namespace Qel
} // namespace Vantor
