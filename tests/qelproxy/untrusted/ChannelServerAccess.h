// Packets straight into a device channel's dispatch, as its PTCP read hands them on.
#pragma once

#include "Proxy/ProxyChannelServer.h"

namespace Vantor {
namespace Qel {

struct ChannelServerTestAccess {
    static void dispatch(CProxyChannelServer& c, Memory::CPacket& p)
    {
        bool consumed = true;
        c.onQelPacket(p, consumed);
    }
};

} // namespace Qel
} // namespace Vantor
