// Option record of the device-side proxy: no Relay, Link Switch or LinkSwitchSpace. Shared with its side's
// link set-ups and channels, which read an option when they need it. It also holds the
// targets the device's sessions may connect to.
#pragma once

#include "Infra3/Mutex.h"
#include "Proxy/ProxyConfig.h"
#include "Proxy/ProxyOption.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vantor {
namespace Qel {

class CProxyServerConfig : private CProxyOptionRecord {
public:
    CProxyServerConfig();
    // False, with the value kept, for a refused value or an option this record lacks.
    bool setConfig(ProxyOption option, int value);
    // -1 for an option this record does not keep.
    int getConfig(ProxyOption option);

    // Sessions connect to loopback addresses, and to what the owner allows here besides:
    // address in network order, port 0 for every port of it.
    void allowTarget(uint32_t address, uint16_t port);
    // A peer names the target of every session: anything else stays out of reach.
    bool targetAllowed(uint32_t address, uint16_t port);

    // Sessions of all channels that share this record: each channel adds what it holds.
    void addSessions(int delta);
    int sessions() const;
    // Counts one more session unless limit are held already (false then), in one step:
    // channels on other threads take from the same count.
    bool tryAddSession(int limit);

private:
    struct Target {
        uint32_t address;
        uint16_t port;
    };
    Infra::CMutex m_targetLock;
    std::vector<Target> m_targets;
    std::atomic<int> m_sessions{0};
};

} // namespace Qel
} // namespace Vantor
