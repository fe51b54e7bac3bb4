/*
 * Builds the result records that link set-ups pass to their callbacks, and reads a peer's version
 * text to tell whether it takes link switches and local P2P.
 */
#include "LinkThrough/LinkThroughTypes.h"

#include <cstdlib>
#include <cstring>

#include "Infra3/Log.h"

namespace Vantor {
namespace Qel {

P2PLinkThroughInfo::P2PLinkThroughInfo()
{
    // Zeroed so a default or failed record carries no leftover address or descriptor.
    std::memset(&connInfo, 0, sizeof connInfo);
}

P2PLinkThroughInfo linkResultInfo(bool ok, uint16_t localPort, const std::string& deviceId,
                                  const Memory::TSharedPtr<NATTraver::Socket>& socket,
                                  const NATTraver::ConnInfo& connInfo, int streamType, const std::string& peerVersion)
{
    P2PLinkThroughInfo info;
    info.localPort = localPort;
    // A failed result keeps only the local port; every other field stays at its default.
    if (ok) {
        info.deviceId = deviceId;
        info.socket = socket;
        info.connInfo = connInfo;
        info.streamType = streamType;
        info.peerVersion = peerVersion;
    }
    return info;
}

bool isPeerSupportLinkSwitchAndLocalP2P(const std::string& version)
{
    if (version.empty()) {
        QEL_LOG_TRACE("peer version is old version.\r\n");
        return false;
    }
    QEL_LOG_TRACE("peer p2p version:%s.\r\n", version.c_str());
    // Example: "5.3.1" has dots at 1 and 3 and atoi reads 5, so it qualifies; "4.9.0" reads 4 and
    // does not; "5.3" and ".5.3" are refused before any number is read.
    const size_t first = version.find('.');
    if (first == std::string::npos || version.find('.', first + 1) == std::string::npos || first == 0)
        return false;
    return std::atoi(version.substr(0, first).c_str()) >= 5;
}

} // namespace Qel
} // namespace Vantor
