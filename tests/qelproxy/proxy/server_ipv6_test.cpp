// A P2P server named by an IPv6 literal switches the process's address layer to IPv6
// before the link-through server exists; a program of its own, as the switch is for good.
#include "Infra3/TestSeams.h"
#include "QelProxyServer.h"
#include "nattraver/net/Address.h"

#include <gtest/gtest.h>

using Vantor::Infra::CLogCapture;
using Vantor::NATTraver::Address;
using Vantor::Qel::CProxyServer;

TEST(ProxyServerIpv6, LiteralSwitchesTheAddressLayerFirst)
{
    ASSERT_FALSE(Address::getIpv6Net());
    {
        CLogCapture log;
        CProxyServer v4("127.0.0.1", 9, "k", nullptr, nullptr, 0);
        EXPECT_FALSE(Address::getIpv6Net());
        EXPECT_EQ(log.count("Enable Ipv6\n"), 0);
    }
    CLogCapture log;
    CProxyServer server("::1", 9, "k", nullptr, nullptr, 0, "Cam-Made-Up");
    EXPECT_TRUE(Address::getIpv6Net());
    int enable = -1, linkServer = -1, i = 0;
    for (const auto& line : log.lines()) {
        if (line.text == "Enable Ipv6\n" && line.level == 2)
            enable = i;
        if (line.text == "link through server without device serial, nothing started\n")
            linkServer = i;
        ++i;
    }
    ASSERT_GE(enable, 0);
    ASSERT_GE(linkServer, 0);
    EXPECT_LT(enable, linkServer);
}
