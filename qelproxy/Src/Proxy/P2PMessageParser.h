// Conversions between body values and the address records of the NAT layer: the ICE
// candidate record and the relay agent record.
#pragma once

#include "P2PSDK/P2PServerMessage.h"
#include "nattraver/iceagent/IICEAgent.h"

#include <set>
#include <string>

namespace Vantor {
namespace Qel {

struct AgentInfo {
    std::string address;
    std::string token;
    int port = 0;
};

class CP2PMessageParser {
public:
    // Most addresses taken from each value of a peer.
    enum { kMaxLocalAddrs = 12, kMaxPortMapAddrs = 2, kMaxPubAddrs = 2 };

    // Appends "a,b,...:port" to rec's candidates (at most maxCount, 16 in all).
    static bool string2Addr(const std::string& value, NATTraver::IceConfig& rec, unsigned maxCount);
    // Up to 8 hexadecimal numbers into the peer identifier.
    static bool string2Identify(const std::string& value, NATTraver::IceConfig& rec);
    // rec from scratch: local, port-mapped and public addresses of the peer, its identifier.
    static bool map2PeerAddr(BodyMap& msg, NATTraver::IceConfig& rec);
    static bool localAddr2Map(const NATTraver::IceConfig& own, const std::set<std::string>& localIps, BodyMap& msg,
                              unsigned maxCount);
    static bool agentPubAddr2Map(const NATTraver::IceConfig& own, const std::string& agentHost, int agentPort,
                                 BodyMap& msg);
    static bool agentAddr2Map(const std::string& host, int port, BodyMap& msg);
    static void string2AgentAddr(const std::string& value, AgentInfo& agent);
    static void string2AgentToken(const std::string& value, AgentInfo& agent);
};

} // namespace Qel
} // namespace Vantor
