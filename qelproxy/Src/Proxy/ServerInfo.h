// The P2P server as a proxy client or device-side proxy knows it.
#pragma once

#include <cstdint>
#include <string>

namespace Vantor {
namespace Qel {

struct ServerInfo {
    std::string ip = "0.0.0.0";
    uint32_t port = 0;  // a 16-bit port
    std::string key;    // access key of the P2P server
    std::string name;   // user name sent to the server
};

} // namespace Qel
} // namespace Vantor
