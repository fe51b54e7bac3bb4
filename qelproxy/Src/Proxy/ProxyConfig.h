// What the two option records share: the options' defaults, their checks, the
// process-wide settings behind 13 to 16, the lock and the log line of each outcome,
// written under the name of the record's own source file.
#pragma once

#include "Proxy/ProxyOption.h"
#include "QelPtcp.h"
#include "qelproxy.h"

#include <cstdint>

namespace Vantor {
namespace Qel {

// A data packet, the 12-byte proxy header and the data, must be no larger than the largest
// packet PTCP takes (a peer's 2048-byte receive buffer behind the 24-byte PTCP header).
const int kMaxProxyMtu = PTCP_MAX_PACKET_SIZE - 12;

class CProxyOptionRecord {
protected:
    // accepted: bit n set when the record takes option n.
    explicit CProxyOptionRecord(uint32_t accepted);
    // Both under the lock, each with its log line attributed to file and line.
    bool setLogged(const char* file, int line, ProxyOption option, int value);
    int getLogged(const char* file, int line, ProxyOption option);

private:
    static const unsigned kCount = 21; // options 0-12 and 17-20 live in the record
    Infra::CMutex m_lock;
    uint32_t m_accepted;
    int m_values[kCount];
};

} // namespace Qel
} // namespace Vantor
