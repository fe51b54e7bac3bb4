// Link to a device through the P2P service's relay agents, for when no direct path can
// be made: a relay server from the P2P server, a sole and a reusable agent from the relay
// server, both bound to our socket, then a channel request to the device that names them.
// A peer with a version answers through an agent ("relay-channel"); one without takes the
// sole agent as our public address and runs ICE checks through it ("p2p-channel").
#pragma once

#include "Infra3/Mutex.h"
#include "LinkThrough/LinkThroughTypes.h"
#include "Memory/SharedPtr.h"
#include "P2PSDK/P2PSDKChannelClient.h"
#include "P2PSDK/P2PServerMessage.h"
#include "Proxy/P2PMessageParser.h"
#include "Proxy/ServerInfo.h"
#include "QelStates.h"
#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/net/Socket.h"
#include "nattraver/stunclient/IStunClient.h"

#include <cstdint>
#include <map>
#include <string>

namespace Vantor {
namespace Qel {

class CP2PLinkThroughRelay {
public:
    static constexpr uint32_t kDeviceCandidatesBit = 1u << 30;
    static constexpr uint32_t kStartAnsweredBit = 1u << 28;
    static constexpr uint32_t kBeginAnsweredBit = 1u << 27;
    // One budget for the whole set-up, counted from its creation.
    static constexpr uint64_t kSetupTimeoutMs = 10000;
    static constexpr unsigned kCheckTimeoutMs = 6000;
    static constexpr int kLinkBufferBytes = 1048576;

    CP2PLinkThroughRelay(const std::string& deviceId, const ServerInfo& server, const LinkThroughNotify& notify,
                         int streamType, uint16_t localPort);
    ~CP2PLinkThroughRelay();
    CP2PLinkThroughRelay(const CP2PLinkThroughRelay&) = delete;
    CP2PLinkThroughRelay& operator=(const CP2PLinkThroughRelay&) = delete;

    // The device's version as the P2P set-up learnt it (empty: it sent none).
    void setPeerVersion(const std::string& version);
    // One step at now (ms of the library's clock); never blocks.
    void heartbeat(uint64_t now);

    int getState();
    uint32_t getStateWord();
    uint64_t getCreateTime() const { return m_createTime; }
    int getResendInterval() const { return m_resendInterval; }
    const AgentInfo& getSoleAgent() const { return m_soleAgent; }
    const AgentInfo& getReusableAgent() const { return m_reusableAgent; }
    const AgentInfo& getRelayServer() const { return m_relayServer; }
    // What a CSeq still waits for ("" when it is not pending).
    std::string pendingText(int32_t cseq) const;
    size_t pendingCount() const { return m_pendingRequests.size(); }

private:
    friend struct RelayTestAccess;

    void setState(int state);
    void setBits(uint32_t bits);
    bool hasBits(uint32_t bits);
    // Resend after the interval, then the one budget; backTo and the time-out from the table.
    void waitStep(uint64_t now, int backTo, const char* timeoutText, int level, int failState);
    void stepInterval(uint64_t now);
    bool overBudget(uint64_t now) const;
    // A send state past the budget fails as its phase's wait would; the state after.
    int timeOut(int state);
    bool send(const std::string& ip, uint32_t port, P2PChannelRequest& request, const std::string& recorded);
    void sendOnlineRelay(uint64_t now);
    void sendMultiAgent(uint64_t now);
    void sendStartAndBegin(uint64_t now);
    void boundStep(uint64_t now);
    void onRelayResponse(const P2PResponse& response);
    void onAgentAnswer(const P2PResponse& response, bool start);
    // False when the answer is left pending (unreadable candidates, no local address).
    bool onChannelAnswer(const P2PResponse& response, bool relayChannel);
    void startIce();
    void onIce(bool ok, NATTraver::ConnInfo* info, int userValue);
    void notifyResult(bool ok);
    std::string stateText(int state);

    ServerInfo m_server;
    Infra::CMutex m_lock; // the state word
    uint32_t m_stateWord = RelayInit;
    int32_t m_cseq = 0;
    AgentInfo m_relayServer;
    NATTraver::StunClientConfig m_stunConfig;
    NATTraver::IICEAgent* m_iceAgent = nullptr;
    AgentInfo m_clientAgent;
    AgentInfo m_soleAgent;
    AgentInfo m_reusableAgent;
    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    std::string m_deviceId;
    NATTraver::IceConfig m_ownCandidates;
    NATTraver::IceConfig m_iceConfig;
    NATTraver::ConnInfo m_connInfo;
    LinkThroughNotify m_notify;
    const uint64_t m_createTime;
    uint64_t m_retryTime;
    std::map<int32_t, std::string> m_pendingRequests;
    Memory::TSharedPtr<CP2PSDKChannelClient> m_channelClient;
    int m_resendInterval = 0;
    const int m_streamType;
    const uint16_t m_localPort;
    std::string m_peerVersion;
    bool m_peerVersionKnown = false;
};

} // namespace Qel
} // namespace Vantor
