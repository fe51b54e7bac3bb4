// Option record of the device-side proxy: no Relay, Link Switch or LinkSwitchSpace. Shared with its side's
// link set-ups and channels, which read an option when they need it.
#pragma once

#include "Proxy/ProxyConfig.h"
#include "Proxy/ProxyOption.h"

namespace Vantor {
namespace Qel {

class CProxyServerConfig : private CProxyOptionRecord {
public:
    CProxyServerConfig();
    // False, with the value kept, for a refused value or an option this record lacks.
    bool setConfig(ProxyOption option, int value);
    // -1 for an option this record does not keep.
    int getConfig(ProxyOption option);
};

} // namespace Qel
} // namespace Vantor
