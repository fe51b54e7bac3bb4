// One PTCP channel and the proxy sessions that run over it: the part both sides share,
// and the client side that opens sessions for accepted local TCP connections.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "LinkThrough/LinkThroughTypes.h"
#include "Memory/Packet.h"
#include "Memory/SharedPtr.h"
#include "PTCP/PtcpChannel.h"
#include "Proxy/ProxyClientConfig.h"
#include "Proxy/ProxySession.h"
#include "Proxy/ProxyThreadPool.h"
#include "Proxy/ServerInfo.h"
#include "QelProxyClient.h"
#include "QelStates.h"

namespace Vantor {
namespace Qel {

typedef int LinkSwitchState;

// 1, 2 and 6 to 8 are the client's alone, 9 to 15 the device's.
enum LinkSwitchStateValue {
    switchStateInit = 0,
    switchStateLinking = 1,
    switchStateLinked = 2,
    switchStatePause = 3,
    switchStatePauseAck = 4,
    switchStateResume = 5,
    switchStateResumeAckTimeout = 6,
    switchStateRelayResumed = 7,
    switchStateSwitchResumed = 8,
    switchStatePaired = 9,
    switchStatePeerPaired = 10,
    switchStateWaitSwitchAgain = 11,
    switchStateSwitchBack = 12,
    switchStatePairedBack = 13,
    switchStateResumeAck = 14,
    switchStateResumeSuccess = 15
};

class CProxyChannel {
public:
    static constexpr uint64_t kConnectLimitMs = 10000;

    CProxyChannel();
    virtual ~CProxyChannel();
    CProxyChannel(const CProxyChannel&) = delete;
    CProxyChannel& operator=(const CProxyChannel&) = delete;

    virtual bool sendKeepAlive();
    virtual bool sendResume(uint32_t channelId);

    ProxyChannelState getState();
    void queryRate(MapPortRate& rate);
    void queryRemoteInfo(MapPortStat& stat);

    // The sessions' three callbacks.
    int sendData(Memory::CPacket& packet);
    int queryBuf();
    int writev(Memory::CPacket* packets, int count, int& written);

    bool sendSyn(uint32_t sessionId, const char* ipText, uint16_t port);
    bool sendAck(uint32_t sessionId, int codeIndex);
    bool sendPause();
    bool sendPauseAck(uint32_t channelId);
    bool sendResumeAck(uint32_t channelId);
    bool sendResumeSuccess();

    LinkSwitchState getSwitchState();
    size_t sessionCount();

protected:
    void setState(ProxyChannelState state);
    void setSwitchState(LinkSwitchState state);
    void transferState(PtcpChannelState ptcpState);
    Memory::TSharedPtr<CProxySession> createSession(uint32_t id, unsigned mtu, const char* ip, uint16_t port);
    bool sendPacket(Memory::CPacket& packet);
    // A session of the map by id, or null.
    Memory::TSharedPtr<CProxySession> findSession(uint32_t id);
    // Data and Acks for a session; unknown ids are dropped silently.
    void toSession(Memory::CPacket& packet, bool& consumed);
    typedef Infra::TFunction2<void, Memory::CPacket&, bool&> PacketHandler;
    // Packets from the main PTCP channel to handler; session data stays in PTCP while a
    // session refuses it. onlyId, when not 0, reads only the main or the switch channel of
    // that id.
    void readPtcp(uint32_t onlyId, const PacketHandler& handler);
    // Under the PTCP lock: the channel readPtcp reads, or null.
    const PtcpChannelPtr& pickPtcp(uint32_t onlyId);
    // The main PTCP channel's heartbeat, then its state taken over.
    void ptcpHeartbeat(uint64_t now);
    void ptcpLongTask(uint64_t now);
    // ptcpHeartbeat, then the state, Init turning Disconnect past the connect limit.
    ProxyChannelState stepState(uint64_t now);
    // Teardown: waits out a read report in progress and lets no further one in, sets
    // Disconnect and stops the main PTCP channel's receive timer.
    void stopMain();
    // Creates the main PTCP channel of the link.
    PtcpChannelPtr openPtcp(int threads, int sendBuffer, int recvBuffer, const PtcpReadCallback& onRead,
                            const NATTraver::ConnInfo& connInfo, const Memory::TSharedPtr<NATTraver::Socket>& socket,
                            const std::string& peerId, int linkType);
    // Heartbeats the sessions and removes dead ones; sessions asked for a new id go to
    // repeated, when given.
    void checkSessions(std::vector<Memory::TSharedPtr<CProxySession>>* repeated);
    // The once-a-second pass: false for a dead channel; keep-alives on the first pass
    // and every fifth and DISC for closed sessions while connected and the switch state
    // is below heldFrom.
    bool secondPass(uint64_t now, LinkSwitchState heldFrom);
    void flushSessions();
    bool readTcp();
    ProxyTask readTask() { return ProxyTask(&CProxyChannel::readTcp, this); }

    Infra::CMutex m_stateLock;
    ProxyChannelState m_state;
    Infra::CMutex m_switchLock;
    LinkSwitchState m_switchState;
    uint64_t m_startTime;
    uint32_t m_tick;
    uint32_t m_lastServed; // touched only by the pool task, under the session lock
    Infra::CReadWriteMutex m_ptcpLock;
    PtcpChannelPtr m_ptcp;
    // The link a switch moves to; only the client side ever has one.
    PtcpChannelPtr m_switchPtcp;
    Infra::CMutex m_sessionLock;
    std::map<uint32_t, Memory::TSharedPtr<CProxySession>> m_sessions;

private:
    // Held through each read report, before every other lock: PTCP may still report
    // while the owner destroys the channel.
    Infra::CMutex m_readGate;
    bool m_readOpen = true;
};

class CLinkThroughClient;
class CMultiStunClient;

class CProxyChannelClient : public CProxyChannel {
public:
    CProxyChannelClient(const P2PLinkThroughInfo& info, LinkThroughType type, const ServerInfo& server,
                        const Memory::TSharedPtr<CProxyClientConfig>& config, const TraversalInfoHandler& handler);
    ~CProxyChannelClient() override;

    static uint32_t createSessionId();

    bool createTcpSession(int fd, const char* targetIp, uint16_t targetPort);
    void heartbeat();
    bool longTimeTaskDeal(uint64_t now);

    bool peerSupportsSwitch() const { return m_peerSupportsSwitch; }

    static constexpr uint64_t kSwitchLinkLimitMs = 100000;
    static constexpr uint64_t kSwitchAckLimitMs = 2000;

    bool sendResume(uint32_t channelId) override;
    bool sendKeepAlive() override;
    int sendDataInSwitchChannel(Memory::CPacket& packet);

    // A relayed channel that may ask for a move to a direct link now.
    bool canLinkSwitch();
    // From the prober's queue, on its thread.
    void onLinkSwitchPermit();
    // Counted switch attempts (failed or timed-out link-throughs, fallbacks to the relay).
    uint32_t switchAttempts() const { return m_attempts.load(); }
    // Link type of the main PTCP channel (0 LAN, 1 P2P, 2 relay), -1 without one.
    int mainLinkType();
    bool hasSwitchChannel();
    // Where switch requests are queued; the library's prober unless a test gives its own.
    static void setSwitchQueue(CMultiStunClient* queue);

    // The port's first P2P set-up succeeded after this channel started on another link:
    // false while not connected; else kept as the link to move to (switch state 1) unless
    // a move is already under way.
    bool replaceLink(const Memory::TSharedPtr<CLinkThroughClient>& linkThrough);
    // The port's first P2P attempt has ended, either way.
    void notifyFirstP2PFinish();
    bool firstP2PFinished();

private:
    void onPtcpRead(uint64_t now, uint32_t ptcpChannelId);
    void onQelPacket(Memory::CPacket& packet, bool& consumed);
    void sessionCheck();
    void requestLinkSwitch(uint64_t now);
    void startLinkSwitch();
    void queryLinkState();
    void procLinkSwitch(uint64_t now);
    bool procLinkSwitchException(uint64_t now, LinkSwitchState state);
    void fallBackToRelay(uint64_t now, LinkSwitchState from);
    void finishLinkSwitch();
    void resumeRelayLink();
    // Sends the Syns held back while the switch ran, on the link it ended on.
    void sendHeldSyns();
    void reportTraversalInfo();
    void switchPtcpHeartbeat(uint64_t now);
    void dropSwitchLinkThrough();
    void destroySwitchPtcp();
    // from -> to under the switch lock; false when another thread moved the state meanwhile.
    bool moveSwitchState(LinkSwitchState from, LinkSwitchState to);
    static CMultiStunClient* switchQueue();

    bool m_peerSupportsSwitch;
    // Switch fields: times and the PauseAck id under the switch lock, the rest on the core's thread.
    uint64_t m_pauseTime = 0;
    uint64_t m_relayResumeTime = 0;
    uint64_t m_switchStartTime = 0;
    uint32_t m_pauseAckId = 0;
    // Sessions opened from the Pause on: their Syn waits for the link the switch ends on, as
    // the device answers a Syn on whatever link it holds then, and the relay link goes.
    std::vector<uint32_t> m_heldSyns;
    std::atomic<uint32_t> m_attempts{0};
    bool m_switchRequested = false;
    Infra::CMutex m_permitLock;
    bool m_switchPermitted = false;
    Infra::CMutex m_linkLock; // the two below
    bool m_firstP2PFinished = false;
    Memory::TSharedPtr<CLinkThroughClient> m_switchLinkThrough;
    Memory::TSharedPtr<CProxyClientConfig> m_config;
    TraversalInfoHandler m_handler;
    bool m_reportPending;
    ServerInfo m_server;
    int32_t m_streamType;
    std::string m_deviceId;
    // Where each session goes, for recreating it under a new id; under the session lock.
    struct Target {
        std::string ip;
        uint16_t port;
    };
    std::map<uint32_t, Target> m_targets;
};

} // namespace Qel
} // namespace Vantor
