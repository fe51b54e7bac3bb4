// The proxy client as the program uses it, in the namespace bed: this process is the PC
// behind NAT 1 and calls the plain functions; qeldevice and the device emulator sit behind
// NAT 2 (or on the PC's LAN); the P2P service stand-in in the server's namespace. The device
// library then logs in through the mapped local port.
#include "ProxyDeviceBed.h"

#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "QelProxyClient.h"
#include "qelproxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace qelnetbed;
using namespace Vantor::Qel;
using probertest::waitFor;
using proxybed::loginReadLogout;
using Vantor::Infra::CLogCapture;

namespace {

NetBedOptions bedOptions(bool lanPeer)
{
    NetBedOptions o;
    o.lanPeer = lanPeer;
    o.dropUnsolicited = true;
    return o;
}

// The program's polling: up to ten looks 100 ms apart until 3 (on line).
int pollState(const std::function<int(int*)>& ask)
{
    int state = -1;
    for (int round = 0; round < 10; ++round) {
        if (ask(&state) == 0 && state == 3)
            break;
        usleep(100 * 1000);
    }
    return state;
}

// A TCP connect to ip:port from this namespace: true when something accepted it.
bool accepts(const char* ip, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

struct Road {
    const char* serial;
    bool lanPeer; // the device beside the PC on its LAN
    bool dropUdp; // no UDP between the NATs' public addresses
    bool relay, local; // options 3 and 9 of the client
    const char* peerIp; // the PC as the device sees it
};

void loginAlong(const Road& road)
{
    proxybed::ProxyDeviceBed run(bedOptions(road.lanPeer));
    QEL_NETBED_START(run.bed);
    run.placeDevice(road.lanPeer ? Role::LanPeer : Role::Device, road.serial, road.dropUdp);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    void* h = QXProxyClientInit(kServerIp, devicebed::kPort, p2psvc::kDefaultClientKey);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QXProxySetOption(h, PROXY_OPTION_RELAY, road.relay ? 1 : 0), 0);
    EXPECT_EQ(QXProxySetOption(h, PROXY_OPTION_LOCAL, road.local ? 1 : 0), 0);
    EXPECT_EQ(pollState([&](int* s) { return QXProxyClientState(h, s); }), 3);
    EXPECT_EQ(pollState([&](int* s) { return QXProxyClientServerState(h, road.serial, s); }), 3);
    int port = 0;
    ASSERT_EQ(QXProxyClientAddPortSync(h, road.serial, proxybed::kServicePort, &port, 15000), 0) << run.deviceOutput();
    loginReadLogout(static_cast<uint16_t>(port));
    EXPECT_TRUE(run.deviceSays(" peer " + std::string(road.serial) + " " + road.peerIp + ":", 3000))
        << run.deviceOutput();
    int state = -1;
    EXPECT_EQ(QXProxyClientChannelstate(h, port, &state), 0);
    EXPECT_EQ(state, 1);
    QXProxyRemoteInfo remote{};
    EXPECT_EQ(QXProxyClientQueryRemoetInfo(h, port, &remote), 0);
    EXPECT_STREQ(remote.peerId, road.serial);
    QXProxyPortRate rate{};
    EXPECT_EQ(QXProxyClientQueryRate(h, port, &rate), 0);
    // The port answers on loopback only, not on the PC's own network address.
    EXPECT_TRUE(accepts("127.0.0.1", static_cast<uint16_t>(port)));
    EXPECT_FALSE(accepts(kClientIp, static_cast<uint16_t>(port)));
    QXProxyClientRelease(h);
    EXPECT_FALSE(accepts("127.0.0.1", static_cast<uint16_t>(port)));
}

TEST(ProxyClientBed, LoginOverP2PAcrossTwoNats)
{
    loginAlong({"QXPCDEV0001", false, false, false, false, kNat1PublicIp});
}

TEST(ProxyClientBed, LoginOverTheRelayWithUdpBetweenTheNatsDropped)
{
    loginAlong({"QXPCDEV0002", false, true, true, true, kServerIp});
}

TEST(ProxyClientBed, LoginOverTheSharedLan)
{
    loginAlong({"QXPCDEV0003", true, false, true, true, kClientIp});
}

// The device's registration is still on line at the server, but nothing answers for it.
TEST(ProxyClientBed, SwitchedOffDeviceFailsEveryLink)
{
    proxybed::ProxyDeviceBed run(bedOptions(false));
    QEL_NETBED_START(run.bed);
    const char* serial = "QXPCDEV0004";
    run.startDevice(Role::Device, serial);
    ASSERT_FALSE(HasFatalFailure());
    run.bed.end(run.devicePid);
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    CLogCapture log;
    void* h = QXProxyClientInit(kServerIp, devicebed::kPort, p2psvc::kDefaultClientKey);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(pollState([&](int* s) { return QXProxyClientState(h, s); }), 3);
    int port = 0;
    const uint64_t start = Vantor::Infra::getElapsedMs();
    EXPECT_EQ(QXProxyClientAddPortSync(h, serial, proxybed::kServicePort, &port, 0), -1);
    const uint64_t took = Vantor::Infra::getElapsedMs() - start;
    EXPECT_GE(port, 16759);
    EXPECT_EQ(log.count("All Link failed! localPort:" + std::to_string(port) + "\n", 1), 1);
    EXPECT_LT(took, 30000u);
    int state = -1;
    EXPECT_EQ(QXProxyClientChannelstate(h, port, &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_FALSE(accepts("127.0.0.1", static_cast<uint16_t>(port)));
    QXProxyClientRelease(h);
}

struct Events {
    std::mutex lock;
    std::vector<std::string> seen; // "port type text"
    void on(uint16_t port, EventType type, const char* text)
    {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(std::to_string(port) + " " + std::to_string(type) + " " + text);
    }
    bool has(const std::string& e)
    {
        std::lock_guard<std::mutex> g(lock);
        return std::find(seen.begin(), seen.end(), e) != seen.end();
    }
};

// qeldevice ends while the port is in use: once the channel's 30 s of silence have passed
// on the library clock, the port is released with event 6.
TEST(ProxyClientBed, DeviceProxyKilledDuringUseReleasesThePort)
{
    Vantor::Infra::CRestoredClock restored; // after the step past the silence
    proxybed::ProxyDeviceBed run(bedOptions(false));
    QEL_NETBED_START(run.bed);
    const char* serial = "QXPCDEV0005";
    run.startDevice(Role::Device, serial);
    ASSERT_FALSE(HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    Events events;
    CProxyClient client(kServerIp, devicebed::kPort, p2psvc::kDefaultClientKey,
                        ProxyEventCallback(&Events::on, &events), nullptr);
    client.setProxyOption(PROXY_OPTION_RELAY, 0);
    uint16_t port = 0;
    ASSERT_TRUE(client.addPortSync(serial, proxybed::kServicePort, port, 15000, 0)) << run.deviceOutput();
    EXPECT_TRUE(events.has(std::to_string(port) + " 1 add port success"));
    loginReadLogout(port);
    run.bed.end(run.devicePid);
    // Nothing happens on its own within a few seconds of real time.
    usleep(1500 * 1000);
    MapPortRate rate;
    EXPECT_EQ(client.query(port, rate), P2PChannelActive);
    Vantor::Infra::advanceClockMs(31000);
    ASSERT_TRUE(waitFor([&] { return client.query(port, rate) == P2PChannelNonExist; }, 5000));
    EXPECT_TRUE(waitFor([&] { return events.has(std::to_string(port) + " 6 proxy channel release"); }, 5000));
    EXPECT_FALSE(accepts("127.0.0.1", port));
}

} // namespace
