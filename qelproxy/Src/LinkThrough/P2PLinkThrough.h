// Direct UDP link to a peer behind NAT: the requesting side asks the P2P server for a
// "p2p-channel" with its candidates, the device learns its public address by STUN and
// answers with its own, then both run ICE checks on one UDP socket each.
#pragma once

#include "Infra3/Mutex.h"
#include "LinkThrough/LinkThroughTypes.h"
#include "Memory/SharedPtr.h"
#include "P2PSDK/P2PSDKChannelClient.h"
#include "P2PSDK/P2PServerMessage.h"
#include "Proxy/P2PMessageParser.h"
#include "Proxy/ProxyP2PClient.h"
#include "QelStates.h"
#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/net/Socket.h"
#include "nattraver/stunclient/IStunClient.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

namespace Vantor {
namespace Qel {

// "a.b.c.d" with every bit inverted ("255 - octet" each); "" for a text that is no
// dotted IPv4 address.
std::string encodeAddress(const std::string& dotted);
// A peer's "NatValueT" as atoi reads it, kept within int.
int readValueT(const std::string& text);
// A new ICE agent component, or null.
NATTraver::IICEAgent* createIceAgent();
// The text of a state of enumeration E, "unkown state" for a value without one.
template <class E> std::string stateTextOf(int state)
{
    char text[64] = {};
    if (!CStateHelp::instance()->state2String(static_cast<E>(state), text, sizeof text))
        return "unkown state";
    return text;
}

class CP2PLinkThrough {
public:
    enum { MODE_DEVICE = 0, MODE_CLIENT = 1 };
    static constexpr uint32_t kStunConfigBit = 1u << 31;
    static constexpr uint32_t kRemoteCandidatesBit = 1u << 30;
    static constexpr unsigned kStunTimeoutMs = 3000;
    static constexpr unsigned kClientCheckTimeoutMs = 2000;
    static constexpr unsigned kDeviceCheckTimeoutMs = 4000;
    static constexpr int kLinkBufferBytes = 1048576;
    static constexpr unsigned kMaxSentAddrs = 12;
    static const char* const kVersion;

    CP2PLinkThrough(const Memory::TSharedPtr<CProxyP2PClient>& owner, const std::string& deviceId,
                    const LinkThroughNotify& notify, bool portGuess, bool multiHolePunch, uint16_t localPort,
                    int streamType, uint32_t cseq, int mode);
    virtual ~CP2PLinkThrough();
    CP2PLinkThrough(const CP2PLinkThrough&) = delete;
    CP2PLinkThrough& operator=(const CP2PLinkThrough&) = delete;

    bool setStunConfig(const NATTraver::StunClientConfig& config);
    bool setRemoteCandidates(const NATTraver::IceConfig& peer);
    bool isStunConfigSet();
    bool isRemoteCandidatesSet();
    void setLocalValueT(int value);
    void setRemoteValueT(int value);
    int getLocalValueT() const { return m_localValueT.load(); }
    int getRemoteValueT() const { return m_remoteValueT.load(); }
    // The value T this end sends and gives its ICE agent, after the options.
    int getEffectiveLocalValueT();
    bool getCandidateAddr(NATTraver::IceConfig& out);

    int getChannelState();
    // Below 255 replaces the state byte and keeps the flag bits; above, ORs the bits in.
    void setChannelState(unsigned value);
    uint32_t getCSeq();
    void setCSeq(uint32_t cseq);
    const std::string& getDeviceId() const { return m_deviceId; }
    std::string getPeerVersion();

    bool startStun(bool invert);
    bool startIce(bool invert);
    void notifyFail();

protected:
    friend struct P2PLinkThroughTestAccess; // host addresses and the request body in tests

    typedef bool (*LocalIpReader)(std::set<std::string>&);

    void onStun(bool ok, const NATTraver::StunResult* result, int userValue);
    void onIce(bool ok, NATTraver::ConnInfo* info, int userValue);
    void setPeerVersionText(const std::string& version);
    // Host addresses, read again when none are known; false when there are still none.
    bool refreshLocalIps();
    // "IpEncrpt", "version", "NatValueT" and the candidates of this end.
    void buildCandidateBody(const NATTraver::IceConfig& own, BodyMap& body);
    P2PLinkThroughInfo resultInfo();
    std::string stateText(int state);
    void releaseComponents();

    Memory::TSharedPtr<CProxyP2PClient> m_owner;
    const std::string m_deviceId;
    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    const uint64_t m_createTime;
    NATTraver::ConnInfo m_connInfo;
    LinkThroughNotify m_notify;
    const int m_streamType;
    uint16_t m_localPort;
    std::set<std::string> m_localIps;
    LocalIpReader m_readLocalIps;
    std::atomic<int> m_localValueT;
    std::atomic<int> m_remoteValueT;
    const int m_mode;
    Infra::CMutex m_lock; // the state word, CSeq and peer version
    uint32_t m_stateWord = 0;
    uint32_t m_cseq;
    std::string m_peerVersion;
    NATTraver::IStunClient* m_stunClient = nullptr;
    NATTraver::IICEAgent* m_iceAgent = nullptr;
    NATTraver::StunClientConfig m_stunConfig;
    NATTraver::IceConfig m_ownCandidates;
    NATTraver::IceConfig m_iceConfig;
    const bool m_portGuess;
    const bool m_multiHolePunch;
};

// The requesting side, made per mapped port and driven every 10 ms by its owner.
class CP2PLinkThroughClient : public CP2PLinkThrough {
public:
    static constexpr uint64_t kAnswerTimeoutMs = 10000;

    CP2PLinkThroughClient(const Memory::TSharedPtr<CProxyP2PClient>& owner, const std::string& deviceId,
                          const LinkThroughNotify& notify, const PeerVersionNotify& versionCallback, bool portGuess,
                          bool multiHolePunch, uint16_t localPort, int streamType);
    ~CP2PLinkThroughClient() override;

    void heartbeat();
    int getResendInterval() const { return m_resendInterval; }

private:
    friend struct P2PLinkThroughTestAccess;

    void sendChannelRequest();
    void waitStep();
    void onP2PResponse(const P2PResponse& response);
    bool buildRequestBody(BodyMap& body);

    Memory::TSharedPtr<CP2PSDKChannelClient> m_channelClient;
    uint64_t m_lastSend = 0;
    int m_resendInterval = 0;
    PeerVersionNotify m_versionCallback;
    // Where the request went: the only sender whose answers count.
    NATTraver::Address m_serverAddress;
    bool m_serverKnown = false;
};

// The answering side on a device, one per incoming request.
class CP2PLinkThroughServer : public CP2PLinkThrough {
public:
    CP2PLinkThroughServer(const Memory::TSharedPtr<CProxyP2PClient>& owner, const std::string& deviceId,
                          const LinkThroughNotify& notify, bool portGuess, bool multiHolePunch, int streamType,
                          uint32_t cseq);
    ~CP2PLinkThroughServer() override;

    // One step; false once the set-up is finished and may be dropped.
    bool heartbeat();
    void setPeerVersion(const std::string& version) { setPeerVersionText(version); }
    int getStreamType() const { return m_streamType; }
    // A relay request: answers through the agent from this set-up's socket, which makes
    // the agent our peer; the next heartbeat reports the link.
    void setSoleRelayAgentAddr(const AgentInfo& agent);
    void setReusableRelayAgentAddr(const AgentInfo& agent);
    // A LAN request: answers 200 from this set-up's socket to the request's "ClientIP"
    // and "ClientPort", which makes that address our peer; the next heartbeat reports it.
    void answerLocalChannel(const P2PChannelRequest& request);

private:
    void answerRelayAgent(const AgentInfo& agent, bool reusable);
    // Sends answer from the link's socket to ip:port, which becomes the peer; false (and
    // the set-up failed) for an unusable address or a failed send.
    bool answerPeer(P2PResponse& answer, const std::string& ip, int port, const char* what);
    void answerWithCandidates();
    void answerStunFailed();
};

} // namespace Qel
} // namespace Vantor
