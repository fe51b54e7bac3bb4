// Proxy channels across the namespace bed: the client channel behind NAT 1, the device
// channel on the public network beside a TCP echo server, bytes checked end to end.
#include "ChannelBed.h"
#include "NetBed.h"

#include <gtest/gtest.h>

using namespace chanbed;
using namespace qelnetbed;

namespace {

// A UDP socket bound to ip in the calling thread's namespace; port is the one it got.
TSharedPtr<Socket> udpOn(const char* ip, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    socklen_t len = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        port = 0;
        return TSharedPtr<Socket>();
    }
    port = ntohs(sa.sin_port);
    return TSharedPtr<Socket>(new Socket(fd, true));
}

// The address a datagram from the client arrives from at the device: NAT 1's mapping.
// The bed drops some datagrams at random, so the client says hello until one arrives
// (its socket sends in the namespace it was made in).
bool learnPeer(int fd, const Socket& client, int toPort, std::string& ip, int& port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, kServerIp, &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(toPort));
    pollfd p{fd, POLLIN, 0};
    bool arrived = false;
    for (int tries = 0; tries < 10 && !arrived; ++tries) {
        if (::sendto(client.getFd(), "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 5)
            return false;
        arrived = ::poll(&p, 1, 300) > 0;
    }
    if (!arrived)
        return false;
    char buf[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0)
        return false;
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(from.sin_port);
    return true;
}

} // namespace

TEST(ProxyChannelBed, ClientBehindNatReachesAnEchoServerBesideTheDevice)
{
    NetBedOptions options;
    options.lossPercent = 1;
    NetBed bed(options);
    QEL_NETBED_START(bed);

    // The device's process-wide threads start here (the first channel of this program), so
    // the TCP connections its sessions open are made inside the server namespace.
    std::unique_ptr<EchoServer> echo;
    TSharedPtr<Socket> deviceUdp, clientUdp;
    int pd = 0, pc = 0;
    {
        NsScope in(bed, Role::Server);
        ASSERT_TRUE(in.ok());
        echo.reset(new EchoServer);
        deviceUdp = udpOn(kServerIp, pd);
    }
    ASSERT_TRUE(deviceUdp) << "no UDP socket on " << kServerIp;
    {
        NsScope in(bed, Role::Client);
        ASSERT_TRUE(in.ok());
        QEL_NETBED_GUARD(bed);
        clientUdp = udpOn(kClientIp, pc);
        ASSERT_TRUE(clientUdp);
    }
    std::string natIp;
    int natPort = 0;
    ASSERT_TRUE(learnPeer(deviceUdp->getFd(), *clientUdp, pd, natIp, natPort));
    EXPECT_EQ(natIp, kNat1PublicIp);

    std::unique_ptr<ChannelPair> pair;
    {
        NsScope in(bed, Role::Server);
        ASSERT_TRUE(in.ok());
        pair.reset(new ChannelPair(ChannelPair::End{deviceUdp, connInfo(kServerIp, pd, natIp.c_str(), natPort)},
                                   ChannelPair::End{clientUdp, connInfo(kClientIp, pc, kServerIp, pd)}));
    }
    ASSERT_TRUE(pair->open());
    auto driver = pair->drive();

    // The local connections are made inside the client's namespace, as the mapped port's are.
    const int kSessions = 12;
    std::vector<int> fds;
    {
        NsScope in(bed, Role::Client);
        ASSERT_TRUE(in.ok());
        for (int i = 0; i < kSessions; ++i)
            fds.push_back(openSession(*pair->client, echo->port));
    }
    std::vector<std::thread> threads;
    std::atomic<int> whole{0};
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            // One bulk session both ways, the others small.
            const auto data = randomBytes(i == 0 ? (1u << 20) : 30000u, static_cast<uint32_t>(300 + i));
            if (roundTrip(fds[static_cast<size_t>(i)], data, 60000) == data)
                ++whole;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(whole, kSessions);
    // Every connection reached the echo server inside the server namespace.
    EXPECT_EQ(echo->accepted, kSessions);
    MapPortStat atDevice, atClient;
    std::memset(&atDevice, 0, sizeof atDevice);
    std::memset(&atClient, 0, sizeof atClient);
    pair->device->queryRemoteInfo(atDevice);
    pair->client->queryRemoteInfo(atClient);
    EXPECT_STREQ(atDevice.peerIp, kNat1PublicIp);
    EXPECT_STREQ(atClient.peerIp, kServerIp);
    for (int fd : fds)
        ::close(fd);
    EXPECT_TRUE(waitFor([&] { return pair->client->sessionCount() == 0 && pair->device->sessionCount() == 0; }, 8000));
    driver.reset();
    pair.reset();
    echo.reset();
}
