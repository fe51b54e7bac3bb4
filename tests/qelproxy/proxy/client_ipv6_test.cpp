// A P2P server named by an IPv6 literal switches the process's address layer to IPv6; the
// mapped ports still listen on 127.0.0.1. A program of its own, as the switch is for good.
#include "Infra3/TestSeams.h"
#include "QelProxyClient.h"
#include "nattraver/net/Address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Vantor::Infra::CLogCapture;
using Vantor::NATTraver::Address;
using namespace Vantor::Qel;

namespace {

// Connected, then closed by the port's side (it has no channel yet).
bool takenAndClosed(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool closed = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        pollfd p{fd, POLLIN, 0};
        char c;
        closed = ::poll(&p, 1, 2000) > 0 && ::read(fd, &c, 1) <= 0;
    }
    ::close(fd);
    return closed;
}

TEST(ProxyClientIpv6, LiteralSwitchesTheAddressLayerAndPortsStayOnLoopback)
{
    ASSERT_FALSE(Address::getIpv6Net());
    {
        CLogCapture log;
        CProxyClient v4("127.0.0.1", 9, "k", ProxyEventCallback(), nullptr);
        EXPECT_FALSE(Address::getIpv6Net());
        EXPECT_EQ(log.count("Enable Ipv6\n"), 0);
    }
    CLogCapture log;
    CProxyClient client("::1", 9, "k", ProxyEventCallback(), nullptr);
    EXPECT_TRUE(Address::getIpv6Net());
    EXPECT_EQ(log.count("Enable Ipv6\n", 2), 1);
    uint16_t port = 0;
    ASSERT_TRUE(client.addPort("QXNOSUCH0006", 37777, port, 0));
    EXPECT_GE(port, 16759);
    EXPECT_TRUE(takenAndClosed(port));
}

} // namespace
