// The port proxy end to end in the namespace bed: qeldevice (the device-side proxy) and the
// device emulator share the device's namespace; this process is the client, assembled as the
// client core will: a link-through client for the serial, a proxy channel on its result and a
// local TCP listener whose connections become sessions. The device library logs in through
// the local port, reads the device's state and a configuration and logs out.
#include "ProxyDeviceBed.h"

#include "Infra3/Time.h"
#include "LinkThrough/LinkThroughClient.h"
#include "Proxy/ProxyChannel.h"
#include "Proxy/ProxyP2PClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace Vantor::Qel;
using namespace qelnetbed;
using probertest::waitFor;
using Vantor::Memory::TSharedPtr;

namespace {

using proxybed::kServicePort;
using proxybed::loginReadLogout;

struct ProxyBed : proxybed::ProxyDeviceBed {
    TSharedPtr<CProxyP2PClient> owner;
    std::unique_ptr<CLinkThroughClient> link;
    std::unique_ptr<CProxyChannelClient> channel;
    int listenFd = -1;
    uint16_t localPort = 0;
    std::atomic<bool> stop{false};
    std::thread driver, acceptor;

    explicit ProxyBed(const NetBedOptions& o) : ProxyDeviceBed(o) {}
    ~ProxyBed() { endClient(); }

    // The client stack goes; the bed and the device stay.
    void endClient()
    {
        stop = true;
        if (acceptor.joinable())
            acceptor.join();
        if (driver.joinable())
            driver.join();
        stop = false;
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
        channel.reset();
        link.reset();
        owner.reset();
    }

    // Inside the client's namespace: the link set-up for serial.
    void startLink(const char* serial, bool relay, bool local)
    {
        owner = TSharedPtr<CProxyP2PClient>(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
        owner->setConfig(clientServer());
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(::listen(listenFd, 16), 0);
        ASSERT_EQ(::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        localPort = ntohs(sa.sin_port);
        link.reset(
            new CLinkThroughClient(owner, clientServer(), relay, true, local, true, true, serial, localPort, 2, false));
    }

    // The channel over the link of that kind once it succeeded, driven and fed as the client
    // core does: heartbeats every 10 ms, the second pass, accepted connections as sessions.
    void openChannel(LinkThroughType type, int limitMs)
    {
        LinkThroughState s;
        auto stateOf = [&](const LinkThroughState& st) {
            return type == linkThroughP2P ? st.p2pState : type == linkThroughRelay ? st.relayState : st.localState;
        };
        ASSERT_TRUE(waitFor(
            [&] {
                s = link->getLinkState();
                return stateOf(s) != linkThroughLinking;
            },
            limitMs));
        ASSERT_EQ(stateOf(s), linkThroughSucceeded) << deviceOutput();
        const P2PLinkThroughInfo& info = type == linkThroughP2P ? s.p2pInfo
            : type == linkThroughRelay                          ? s.relayInfo
                                                                : s.localInfo;
        TSharedPtr<CProxyClientConfig> config(new CProxyClientConfig());
        channel.reset(new CProxyChannelClient(info, type, clientServer(), config, TraversalInfoHandler()));
        driver = std::thread([this] {
            uint64_t last = Vantor::Infra::getElapsedMs();
            while (!stop) {
                channel->heartbeat();
                const uint64_t now = Vantor::Infra::getElapsedMs();
                if (now >= last + 1000) {
                    last = now;
                    channel->longTimeTaskDeal(now);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        ASSERT_TRUE(waitFor([&] { return channel->getState() == ProxyChannelConnSuccess; }, 12000)) << deviceOutput();
        acceptor = std::thread([this] {
            while (!stop) {
                pollfd p{listenFd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int fd = ::accept(listenFd, nullptr, nullptr);
                if (fd >= 0)
                    channel->createTcpSession(fd, "127.0.0.1", kServicePort);
            }
        });
    }
};

NetBedOptions bedOptions(bool lanPeer)
{
    NetBedOptions o;
    o.lanPeer = lanPeer;
    o.dropUnsolicited = true;
    return o;
}

// The device proxy's own view: a connected channel from peerIp among its entries (the
// client's direct set-up runs beside the relay and LAN ones, so it may add an entry), and a
// PTCP record only for a link that named its stream (the relay set-up sends "video"; direct
// and LAN requests carry no stream type).
void expectDeviceShows(ProxyBed& run, const std::string& serial, const char* peerIp, int ptcpRecords)
{
    EXPECT_TRUE(run.deviceSays(" peer " + serial + " " + peerIp + ":", 3000)) << run.deviceOutput();
    EXPECT_TRUE(run.deviceSays(serial + " ptcp " + std::to_string(ptcpRecords) + "\n", 3000)) << run.deviceOutput();
}

// One way to the device: where the device sits, what the bed drops, which set-ups the
// client starts and which link it takes, and what the device proxy then shows.
struct Road {
    const char* serial;
    bool lanPeer; // device beside the client on its LAN
    bool dropUdp; // no UDP between the NATs
    bool relay, local; // set-ups started beside the direct one
    LinkThroughType take;
    int linkLimitMs;
    const char* peerIp; // the client as the device sees it
    int ptcpRecords;
};

void loginAlong(const Road& road)
{
    ProxyBed run(bedOptions(road.lanPeer));
    QEL_NETBED_START(run.bed);
    run.placeDevice(road.lanPeer ? Role::LanPeer : Role::Device, road.serial, road.dropUdp);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    run.startLink(road.serial, road.relay, road.local);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    run.openChannel(road.take, road.linkLimitMs);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    loginReadLogout(run.localPort);
    expectDeviceShows(run, road.serial, road.peerIp, road.ptcpRecords);
    if (!road.relay && !road.local) {
        EXPECT_TRUE(run.deviceSays(std::string(road.serial) + " query count 1 active 1\n", 5000)) << run.deviceOutput();
    }
}

TEST(ProxyServerBed, LoginOverP2PAcrossTwoNats)
{
    loginAlong({"QXPSDEV0001", false, false, false, false, linkThroughP2P, 25000, kNat1PublicIp, 0});
}

TEST(ProxyServerBed, LoginOverTheRelayWithUdpBetweenTheNatsDropped)
{
    loginAlong({"QXPSDEV0002", false, true, true, false, linkThroughRelay, 25000, kServerIp, 1});
}

TEST(ProxyServerBed, LoginOverTheSharedLan)
{
    loginAlong({"QXPSDEV0003", true, false, false, true, linkThroughLan, 5000, kClientIp, 0});
}

// Two serials in one qeldevice: both register, stay on line and serve a login each.
TEST(ProxyServerBed, TwoSerialsInOneProgramBothServe)
{
    const std::string serials[] = {"QXPSDEV0004", "QXPSDEV0005"};
    ProxyBed run(bedOptions(false));
    QEL_NETBED_START(run.bed);
    run.startDevice(Role::Device, serials[0].c_str(), {"--serial", serials[1]});
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string& s : serials)
        ASSERT_TRUE(run.deviceSays(s + " state Proxy Online\n", 10000)) << run.deviceOutput();
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    for (const std::string& s : serials) {
        SCOPED_TRACE(s);
        run.endClient();
        run.startLink(s.c_str(), false, false);
        ASSERT_FALSE(HasFatalFailure());
        run.openChannel(linkThroughP2P, 25000);
        ASSERT_FALSE(HasFatalFailure());
        loginReadLogout(run.localPort);
        EXPECT_TRUE(run.deviceSays(s + " query count 1 active 1\n", 3000)) << run.deviceOutput();
    }
    // Still on line: no "Proxy Offline" after the first "Proxy Online" of either.
    const std::string out = run.deviceOutput();
    for (const std::string& s : serials)
        EXPECT_EQ(out.find(s + " state Proxy Offline", out.find(s + " state Proxy Online")), std::string::npos) << out;
}

} // namespace
