/*
 * Turns the integer value of each proxy state enumeration into a log text. One never-destroyed
 * CStateHelp holds a map per enumeration. Each state2String overload, chosen by the argument's
 * enum type, looks its value up in the matching map and copies the text into the caller's buffer
 * through lookUp.
 */
#include "QelStates.h"

#include <cstring>

namespace Vantor {
namespace Qel {

namespace {
// Returns false for a value the table lacks or for a null buffer, leaving buf untouched. strncpy
// writes no terminator when the text is size bytes or longer, so the caller must end the string,
// as CProxySession::stateText does by zeroing the last byte. With size 0 nothing is written and
// the result is still true.
bool lookUp(const std::map<int, std::string>& table, int value, char* buf, unsigned size)
{
    auto it = table.find(value);
    if (it == table.end() || !buf)
        return false;
    strncpy(buf, it->second.c_str(), size);
    return true;
}
} // namespace

Infra::CMutex CStateHelp::s_lock;

// The local static is initialized once even under concurrent first calls, as C++11 guarantees for
// function-local statics.
CStateHelp* CStateHelp::instance()
{
    // Made once and never destroyed: log lines may ask for texts during exit.
    static CStateHelp* const table = new CStateHelp;
    return table;
}

// Keys are compared with the enum's integer value, and the gaps are real: session value 5 and
// relay values 13 to 15 have no text, so state2String returns false for them.
CStateHelp::CStateHelp()
    : m_proxyState{{0, "Proxy Unauthorized"}, {1, "Proxy Forbidden"}, {2, "Proxy Offline"}, {3, "Proxy Online"}},
      m_p2pChannelState{{0, "p2p channel Init"}, {1, "p2p channel Active"}, {2, "p2p channel NonExist"}},
      m_channelState{{0, "direct channel Init"},        {1, "direct channel Wait Stun"},
                     {2, "direct channel Stun Start"},  {3, "direct channel Stun Sucess"},
                     {4, "direct channel Stun Fail"},   {5, "direct channel Wait Ice"},
                     {6, "direct channel Ice Start"},   {7, "direct channel Ice Sucess"},
                     {8, "direct channel Ice Fail"},    {9, "direct channel Exception"},
                     {10, "direct channel Finish"}},
      m_proxyChannelState{{0, "proxy channel Init"}, {1, "proxy channel Disconnect"}, {2, "proxy channel Conn Sucess"}},
      m_p2pState{{0, "p2p client Init"},         {1, "p2p client Config"},    {2, "p2p client OffLine"},
                 {3, "p2p client Login"},        {4, "p2p client Unauthorized"}, {5, "p2p client Forbidden"},
                 {6, "p2p client Online"}},
      m_sessionState{{0, "Session Init"},         {1, "Session Conn"},         {2, "Session Conn RepeatId"},
                     {3, "Session Conn Fail"},    {4, "Session Conn Timeout"}, {6, "Session Conn Sucess"},
                     {7, "Session DisConnect"}},
      m_relayChannelState{{0, "relay channel Init"},
                          {1, "relay channel GetRelayStart"},
                          {2, "relay channel GetRelaySuccess"},
                          {3, "relay channel GetRelayFail"},
                          {4, "relay channel AgentStart"},
                          {5, "relay channel AgentSuccess"},
                          {6, "relay channel AgentFail"},
                          {7, "relay channel StunStart"},
                          {8, "relay channel StunSuccess"},
                          {9, "relay channel StunFail"},
                          {10, "relay channel BindTokenStart"},
                          {11, "relay channel BindTokenSuccess"},
                          {12, "relay channel BindTokenFail"},
                          {16, "relay channel IceWaitConfig"},
                          {17, "relay channel IceStart"},
                          {18, "relay channel IceSucess"},
                          {19, "relay channel IceFail"}},
      m_localChannelState{{0, "local channel Init"}, {1, "local channel Wait"}, {2, "local channel Success"},
                          {3, "local channel Fail"}},
      m_ptcpChannelState{{0, "ptcp channel Init"},
                         {1, "ptcp channel Conn Start"},
                         {2, "ptcp channel Conn Fail"},
                         {3, "ptcp channel Conn Success"},
                         {4, "ptcp channel Disconnect"}}
{
}

CStateHelp::~CStateHelp() = default;

CStateHelp::CStateHelp(const CStateHelp& other) = default;

CStateHelp& CStateHelp::operator=(const CStateHelp& other) = default;

// Each overload differs only in the map it searches; adding a state means adding its pair to the
// constructor's map.
bool CStateHelp::state2String(ProxyState s, char* buf, unsigned size) const { return lookUp(m_proxyState, s, buf, size); }

bool CStateHelp::state2String(P2PChannelState s, char* buf, unsigned size) const
{
    return lookUp(m_p2pChannelState, s, buf, size);
}

bool CStateHelp::state2String(ChannelState s, char* buf, unsigned size) const
{
    return lookUp(m_channelState, s, buf, size);
}

bool CStateHelp::state2String(ProxyChannelState s, char* buf, unsigned size) const
{
    return lookUp(m_proxyChannelState, s, buf, size);
}

bool CStateHelp::state2String(P2PState s, char* buf, unsigned size) const { return lookUp(m_p2pState, s, buf, size); }

// stateText casts its int to SessionState to reach this overload; a value of another enum type
// would select a different table.
bool CStateHelp::state2String(SessionState s, char* buf, unsigned size) const
{
    return lookUp(m_sessionState, s, buf, size);
}

bool CStateHelp::state2String(RelayChannelState s, char* buf, unsigned size) const
{
    return lookUp(m_relayChannelState, s, buf, size);
}

bool CStateHelp::state2String(LocalChannelState s, char* buf, unsigned size) const
{
    return lookUp(m_localChannelState, s, buf, size);
}

bool CStateHelp::state2String(PtcpChannelState s, char* buf, unsigned size) const
{
    return lookUp(m_ptcpChannelState, s, buf, size);
}

} // namespace Qel
} // namespace Vantor
