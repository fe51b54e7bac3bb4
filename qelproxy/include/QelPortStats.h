// Reports on mapped ports: traffic figures, the far end, and a snapshot of all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vantor {
namespace Qel {

// Traffic figures of one channel.
struct MapPortRate {
    uint64_t recvKBytes;
    uint64_t sendKBytes;
    double recvRate; // kilobits (1024 bits) per second since the connection was created
    double sendRate;
    double avgRecvRate; // kilobytes x 8 per second since the open
    double avgSendRate;
    double ratio;
    uint64_t seconds; // since the open
};
static_assert(sizeof(MapPortRate) == 64, "MapPortRate is a 64-byte record");

// The far end of a channel.
struct MapPortStat {
    char peerId[64];
    char peerIp[64];
    uint16_t peerPort;
};
static_assert(sizeof(MapPortStat) == 130, "MapPortStat is a 130-byte record");

// One port (or device channel) of a snapshot; all zero for a link still being set up.
struct P2PStatEntry {
    int32_t active; // 1 when the channel is connected
    uint16_t localPort;
    MapPortStat stat;
    MapPortRate rate;
};
static_assert(sizeof(P2PStatEntry) == 200, "a snapshot entry is a 200-byte record");
static_assert(offsetof(P2PStatEntry, stat) == 6 && offsetof(P2PStatEntry, rate) == 136, "entry layout");

// A snapshot: count entries, owned by the snapshot and freed with it.
struct P2PStat {
    int32_t count = 0;
    P2PStatEntry* entries = nullptr;

    P2PStat() = default;
    // count zeroed entries (none for a count below 1).
    explicit P2PStat(int n) : count(n > 0 ? n : 0), entries(count ? new P2PStatEntry[count] : nullptr)
    {
        if (count)
            std::memset(static_cast<void*>(entries), 0, sizeof(P2PStatEntry) * static_cast<size_t>(count));
    }
    ~P2PStat() { delete[] entries; }
    P2PStat(const P2PStat&) = delete;
    P2PStat& operator=(const P2PStat&) = delete;
};

} // namespace Qel
} // namespace Vantor
