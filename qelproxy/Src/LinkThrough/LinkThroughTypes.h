// Results of a link set-up as the proxy channels take them over.
#pragma once
#include <cstdint>
#include <string>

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

// True for peer versions "major.x.y" with major 5 or above.
bool isPeerSupportLinkSwitchAndLocalP2P(const std::string& version);

} // namespace Qel
} // namespace Vantor
