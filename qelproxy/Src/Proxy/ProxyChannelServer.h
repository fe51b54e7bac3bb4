// The device side of a proxy channel: listens on its PTCP channel, connects a local TCP
// connection for every Syn, applies remote option commands and swaps PTCP channels with
// a paired channel during a link switch.
#pragma once
#include "Proxy/ProxyChannel.h"
#include "Proxy/ProxyServerConfig.h"

#include <set>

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
    // The address the link's datagrams come from.
    const std::string& getPeerAddress() const { return m_peerAddress; }
    void getPTCPInfo(PTCPInfo& info);
    void setSwitchChannelId(uint32_t id);
    // How this channel may take part in a pairing that a Resume asked for: 1 for the first
    // swap, 2 for the swap back, 0 when it may not. As the old end (the channel the Resume
    // named): paused by its own client (PauseAck sent), or holding newId since the first
    // swap. As the new end (the channel the Resume came on): the Resume just received, or
    // holding oldId since the first swap. (Every link reports as P2P on this side, so the
    // link kinds cannot be told apart here.)
    int pairPhaseAsOld(uint32_t newId);
    int pairPhaseAsNew(uint32_t oldId);

private:
    friend struct ChannelServerTestAccess; // packets straight to the dispatch in fuzzing
    void onPtcpRead(uint64_t now, uint32_t ptcpChannelId);
    void onQelPacket(Memory::CPacket& packet, bool& consumed);
    bool createTcpSession(const char* ip, uint16_t port, uint32_t id);
    void onQelCommand(int option, int value);
    void onResume(uint32_t channelId);
    void procLinkSwitch();
    bool switchChannel();
    // Brings the device-wide session count up to date with this channel's map.
    void reportSessions();

    int m_streamType;
    ChannelSwitchHandler m_switchHandler;
    uint32_t m_pairedChannelId; // under the switch lock
    Memory::TSharedPtr<CProxyServerConfig> m_config;
    std::string m_peerAddress;
    int m_reportedSessions = 0; // under the session lock
    // Sessions counted and connecting, not yet in the table; under the session lock.
    std::set<uint32_t> m_openingSessions;
};

} // namespace Qel
} // namespace Vantor
