// State enumerations of Qelproxy's objects and their fixed texts.
#pragma once

#include "qelproxy.h"

#include <map>
#include <string>

namespace Vantor {
namespace Qel {

// Reachability of the P2P server or of a device.
enum ProxyState { ProxyUnauthorized = 0, ProxyForbidden = 1, ProxyOffline = 2, ProxyOnline = 3 };

// A mapped local port of the proxy client.
enum P2PChannelState { P2PChannelInit = 0, P2PChannelActive = 1, P2PChannelNonExist = 2 };

// Direct channel set-up by STUN and ICE.
enum ChannelState {
    ChannelInit = 0,
    ChannelWaitStun = 1,
    ChannelStunStart = 2,
    ChannelStunSuccess = 3,
    ChannelStunFail = 4,
    ChannelWaitIce = 5,
    ChannelIceStart = 6,
    ChannelIceSuccess = 7,
    ChannelIceFail = 8,
    ChannelException = 9,
    ChannelFinish = 10
};

enum ProxyChannelState { ProxyChannelInit = 0, ProxyChannelDisconnect = 1, ProxyChannelConnSuccess = 2 };

// P2P adapter, client or device mode.
enum P2PState {
    P2PInit = 0,
    P2PConfig = 1,
    P2POffline = 2,
    P2PLogin = 3,
    P2PUnauthorized = 4,
    P2PForbidden = 5,
    P2POnline = 6
};

enum SessionState {
    SessionInit = 0,
    SessionConn = 1,
    SessionConnRepeatId = 2,
    SessionConnFail = 3,
    SessionConnTimeout = 4,
    SessionConnAcked = 5, // connection acknowledged; has no text
    SessionConnSuccess = 6,
    SessionDisconnect = 7
};

// Relay channel set-up; 13 to 15 have no text.
enum RelayChannelState {
    RelayInit = 0,
    RelayGetRelayStart = 1,
    RelayGetRelaySuccess = 2,
    RelayGetRelayFail = 3,
    RelayAgentStart = 4,
    RelayAgentSuccess = 5,
    RelayAgentFail = 6,
    RelayStunStart = 7,
    RelayStunSuccess = 8,
    RelayStunFail = 9,
    RelayBindTokenStart = 10,
    RelayBindTokenSuccess = 11,
    RelayBindTokenFail = 12,
    RelayBindWait = 13,
    RelayBound = 14,
    RelayUnused = 15,
    RelayIceWaitConfig = 16,
    RelayIceStart = 17,
    RelayIceSuccess = 18,
    RelayIceFail = 19
};

enum LocalChannelState { LocalChannelInit = 0, LocalChannelWait = 1, LocalChannelSuccess = 2, LocalChannelFail = 3 };

// Note the order: 2 is the failure, 3 the success.
enum PtcpChannelState {
    PtcpChannelInit = 0,
    PtcpChannelConnStart = 1,
    PtcpChannelConnFail = 2,
    PtcpChannelConnSuccess = 3,
    PtcpChannelDisconnect = 4
};

// Process-wide table from state values to their texts.
class QEL_EXPORT CStateHelp {
public:
    static CStateHelp* instance();

    CStateHelp(const CStateHelp& other);
    CStateHelp& operator=(const CStateHelp& other);

    // Copies the text like strncpy with size; false (buffer untouched) for a value
    // without text.
    bool state2String(ProxyState state, char* buf, unsigned size) const;
    bool state2String(P2PChannelState state, char* buf, unsigned size) const;
    bool state2String(ChannelState state, char* buf, unsigned size) const;
    bool state2String(ProxyChannelState state, char* buf, unsigned size) const;
    bool state2String(P2PState state, char* buf, unsigned size) const;
    bool state2String(SessionState state, char* buf, unsigned size) const;
    bool state2String(RelayChannelState state, char* buf, unsigned size) const;
    bool state2String(LocalChannelState state, char* buf, unsigned size) const;
    bool state2String(PtcpChannelState state, char* buf, unsigned size) const;

    static Infra::CMutex s_lock;

private:
    CStateHelp();
    ~CStateHelp();

    std::map<int, std::string> m_proxyState;
    std::map<int, std::string> m_p2pChannelState;
    std::map<int, std::string> m_channelState;
    std::map<int, std::string> m_proxyChannelState;
    std::map<int, std::string> m_p2pState;
    std::map<int, std::string> m_sessionState;
    std::map<int, std::string> m_relayChannelState;
    std::map<int, std::string> m_localChannelState;
    std::map<int, std::string> m_ptcpChannelState;
};

} // namespace Qel
} // namespace Vantor
