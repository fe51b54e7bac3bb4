// The device side of a proxy channel: listens on its PTCP channel, connects a local TCP
// connection for every Syn, applies remote option commands and swaps PTCP channels with
// a paired channel during a link switch.
#pragma once
#include "Proxy/ProxyChannel.h"
#include "Proxy/ProxyServerConfig.h"

namespace Vantor {
namespace Qel {

// (channel id named in a Resume, own channel id) -> paired
typedef Infra::TFunction2<bool, uint32_t, uint32_t> ChannelSwitchHandler;

class CProxyChannelServer : public CProxyChannel {
public:
    // Sessions one channel holds at most: each costs a TCP connection and a 128 KiB buffer
    // here, and the peer alone decides how many Syns it sends.
    static constexpr size_t kMaxSessions = 256;

    CProxyChannelServer(const std::string& peerId, const Memory::TSharedPtr<NATTraver::Socket>& socket,
                        const NATTraver::ConnInfo& connInfo, int streamType,
                        const Memory::TSharedPtr<CProxyServerConfig>& config, int linkType,
                        const ChannelSwitchHandler& switchHandler);
    ~CProxyChannelServer() override;

    void heartbeat();
    bool longTimeTaskDeal(uint64_t now);
    uint32_t getChannelId();
    int getStreamType() const { return m_streamType; }
    void getPTCPInfo(PTCPInfo& info);
    void setSwitchChannelId(uint32_t id);

private:
    void onPtcpRead(uint64_t now, uint32_t ptcpChannelId);
    void onQelPacket(Memory::CPacket& packet, bool& consumed);
    bool createTcpSession(const char* ip, uint16_t port, uint32_t id);
    void onQelCommand(int option, int value);
    void onResume(uint32_t channelId);
    void procLinkSwitch();
    bool switchChannel();

    int m_streamType;
    ChannelSwitchHandler m_switchHandler;
    uint32_t m_pairedChannelId; // under the switch lock
    Memory::TSharedPtr<CProxyServerConfig> m_config;
};

} // namespace Qel
} // namespace Vantor
