// Option numbers of the proxy client and the device-side proxy.
#pragma once

namespace Vantor {
namespace Qel {

enum ProxyOption : int {
    PROXY_OPTION_PORT_GUESS = 0,
    PROXY_OPTION_MTU = 1,
    PROXY_OPTION_UPNP = 2,
    PROXY_OPTION_RELAY = 3,
    PROXY_OPTION_PTCP_THREAD_NUM = 4,
    PROXY_OPTION_SESSION_RECV_BUFFER = 5,
    PROXY_OPTION_PTCP_SEND_BUFFER = 6,
    PROXY_OPTION_PTCP_RECV_BUFFER = 7,
    PROXY_OPTION_SESSION_SEND_BUFFER = 8,
    PROXY_OPTION_LOCAL = 9,
    PROXY_OPTION_LINK_SWITCH = 10,
    PROXY_OPTION_REMOTE_COMMAND = 11,
    PROXY_OPTION_MULTI_HOLE_PUNCH = 12,
    // Process-wide settings: passed on, never kept in a record.
    PROXY_OPTION_ICE_DEFAULT_RANGE = 13,
    PROXY_OPTION_ICE_CONE_VS_SYMM_RANGE = 14,
    PROXY_OPTION_ICE_SYMM_VS_SYMM_RANGE = 15,
    PROXY_OPTION_LINK_SWITCH_SPACE = 16,
    // Device side only: bounds on what peers may hold, each with a default a real
    // deployment does not reach; never set by a peer's remote command.
    PROXY_OPTION_MAX_CHANNELS = 17,             // device channels in all
    PROXY_OPTION_MAX_CONNECTING_PER_ADDRESS = 18, // channels still connecting from one address
    PROXY_OPTION_MAX_SESSIONS = 19,             // sessions of all channels together
    PROXY_OPTION_MAX_CHANNEL_SESSIONS = 20      // sessions of one channel (one link set-up)
};

// Log threshold: 1 error, 2 warning, 3 info, 4 trace, 5 debug.
typedef int P2PLogLevel;

} // namespace Qel
} // namespace Vantor
