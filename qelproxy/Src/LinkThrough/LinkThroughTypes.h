// Results of a link set-up as the proxy channels take them over.
#pragma once
#include <cstdint>
#include <string>

#include "Infra3/Function.h"
#include "Memory/SharedPtr.h"
#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/net/Socket.h"

namespace Vantor {
namespace Qel {

enum LinkThroughNotifyState {
    linkThroughNotStarted = 0,
    linkThroughLinking = 1,
    linkThroughSucceeded = 2,
    linkThroughFailed = 3
};

enum LinkThroughType { linkThroughLan = 0, linkThroughP2P = 1, linkThroughRelay = 2 };

struct P2PLinkThroughInfo {
    P2PLinkThroughInfo();
    std::string deviceId;
    Memory::TSharedPtr<NATTraver::Socket> socket; // copies share it
    NATTraver::ConnInfo connInfo;
    int32_t streamType = 0;
    uint16_t localPort = 0;
    std::string peerVersion; // empty for LAN links
};

// A set-up's result: the link when ok, else a record with only the local port.
P2PLinkThroughInfo linkResultInfo(bool ok, uint16_t localPort, const std::string& deviceId,
                                  const Memory::TSharedPtr<NATTraver::Socket>& socket,
                                  const NATTraver::ConnInfo& connInfo, int streamType, const std::string& peerVersion);

// True for peer versions "major.x.y" with major 5 or above.
bool isPeerSupportLinkSwitchAndLocalP2P(const std::string& version);

// Result callback of a set-up: its state (2 or 3), the link, and the kind reporting.
typedef Infra::TFunction3<void, LinkThroughNotifyState, P2PLinkThroughInfo&, LinkThroughType> LinkThroughNotify;
// The peer's version text as the P2P set-up learnt it (empty when the peer sent none).
typedef Infra::TFunction1<void, const std::string&> PeerVersionNotify;

} // namespace Qel
} // namespace Vantor
