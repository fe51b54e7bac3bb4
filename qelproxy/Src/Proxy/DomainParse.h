// Host name to dotted IPv4 text for the P2P and STUN servers.
#pragma once

#include <cstdint>

namespace Vantor {
namespace Qel {

class CDomainParse {
public:
    // Writes the IPv4 text of host into out (a zero-filled buffer of at least 64 bytes;
    // no terminator is written). Address texts pass unchanged; false when the name
    // cannot be resolved to IPv4 or a text would not fit.
    static bool getDomainIP(const char* host, uint16_t port, char* out);
};

} // namespace Qel
} // namespace Vantor
