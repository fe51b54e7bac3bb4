// The device-side proxy: its channel list, snapshots, PTCP records, link-switch pairing,
// options and the once-a-second release of dead channels. Links are loopback UDP sockets
// handed in as a link-through would; registration goes to the P2P service stand-in.
#include "../p2psdk/DeviceTestUtil.h"
#include "ChannelBed.h"

#include "P2PSDK/P2PSDKChannelClient.h"
#include "Proxy/ProxyServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace Vantor::Qel;
using chanbed::adopt;
using Vantor::Infra::advanceClockMs;
using Vantor::Infra::CFrozenClock;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;
using Vantor::NATTraver::ConnInfo;

namespace {

// Links handed to a device-side proxy; the peers' sockets stay open (and silent) meanwhile.
struct Links {
    std::vector<std::unique_ptr<ptcpudp::UdpSocket>> peers;

    void add(CProxyServerImpl& server, int streamType, const char* peerId = "client-made-up",
             LinkThroughType type = linkThroughP2P)
    {
        peers.emplace_back(new ptcpudp::UdpSocket);
        ptcpudp::UdpSocket own;
        P2PLinkThroughInfo info;
        info.deviceId = peerId;
        info.connInfo = chanbed::connInfo(own.port, peers.back()->port);
        info.socket = adopt(own);
        info.streamType = streamType;
        server.onLinkThroughNotify(linkThroughSucceeded, info, type);
    }
};

// A proxy that registers nothing (no serial): only its channels matter.
std::unique_ptr<CProxyServerImpl> bareServer()
{
    return std::unique_ptr<CProxyServerImpl>(new CProxyServerImpl("127.0.0.1", 9, "k", nullptr, "", 0, ""));
}

bool allZero(const void* p, size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

TEST(ProxyServer, PtcpInfoGivesOneRecordPerStreamType)
{
    const struct {
        std::vector<int> streams;
        size_t records;
    } rows[] = {{{1, 1, 2}, 2}, {{0, 3, 0}, 0}, {{2, 2}, 1}, {{0, 1}, 1}, {{}, 0}};
    for (const auto& row : rows) {
        auto server = bareServer();
        Links links;
        for (int s : row.streams)
            links.add(*server, s);
        std::vector<PTCPInfo> infos;
        PTCPInfo kept;
        std::memset(&kept, 0x5a, sizeof kept);
        infos.push_back(kept); // appended to, never cleared
        server->getPTCPInfo(infos);
        ASSERT_EQ(infos.size(), row.records + 1) << testing::PrintToString(row.streams);
        EXPECT_EQ(std::memcmp(&infos[0], &kept, sizeof kept), 0);
        for (size_t i = 1; i < infos.size(); ++i)
            EXPECT_GT(infos[i].sendBufSize, 0u); // filled from the channel's PTCP
    }
}

TEST(ProxyServer, FailedOrEmptyLinksMakeNoChannel)
{
    auto server = bareServer();
    CLogCapture log;
    P2PLinkThroughInfo info;
    for (LinkThroughNotifyState state : {linkThroughNotStarted, linkThroughLinking, linkThroughFailed})
        server->onLinkThroughNotify(state, info, linkThroughP2P);
    server->onLinkThroughNotify(linkThroughSucceeded, info, linkThroughP2P); // no socket
    EXPECT_EQ(server->channelCount(), 0u);
    EXPECT_EQ(log.count("Invalid notify State!\n", 1), 4);
    Links links;
    links.add(*server, 2);
    EXPECT_EQ(server->channelCount(), 1u);
    EXPECT_EQ(log.count("Link Through Success!\n", 4), 1);
}

TEST(ProxyServer, PairingForALinkSwitch)
{
    auto server = bareServer();
    Links links;
    links.add(*server, 2, "relay-peer", linkThroughRelay);
    links.add(*server, 2, "p2p-peer", linkThroughP2P);
    const std::vector<uint32_t> ids = server->channelIds();
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_NE(ids[0], ids[1]);
    CLogCapture log;
    EXPECT_FALSE(server->onPtcpChannelSwitch(7, 7));
    EXPECT_EQ(log.count("onPtcpChannelSwitch:: id1 is equal to id2[7]\r\n", 1), 1);
    EXPECT_FALSE(server->onPtcpChannelSwitch(0xfffffff0u, 0xfffffff1u));
    EXPECT_EQ(log.count("switch channel between [4294967280] and [4294967281]\r\n", 2), 1);
    EXPECT_EQ(log.countContaining("found."), 0);
    EXPECT_FALSE(server->onPtcpChannelSwitch(ids[0], ids[0] + ids[1] + 1)); // one end only
    EXPECT_EQ(log.count("channel " + std::to_string(ids[0]) + " found.\r\n", 2), 1);

    // Both found, but neither waits in a link switch: refused.
    log.clear();
    EXPECT_FALSE(server->onPtcpChannelSwitch(ids[1], ids[0]));
    EXPECT_EQ(log.count("channel " + std::to_string(ids[1]) + " found.\r\n", 2), 1);
    EXPECT_EQ(log.count("channel " + std::to_string(ids[0]) + " found.\r\n", 2), 1);
}

TEST(ProxyServer, OptionsOfTheExportedClass)
{
    CProxyServer server("127.0.0.1", 9, nullptr, nullptr, nullptr, 0);
    CLogCapture log;
    EXPECT_EQ(server.getProxyOption(PROXY_OPTION_RELAY), -1);
    EXPECT_EQ(server.getProxyOption(PROXY_OPTION_LINK_SWITCH), -1);
    EXPECT_EQ(log.count("Invalid option[3].\r\n"), 1);
    EXPECT_EQ(log.count("Invalid option[10].\r\n"), 1);
    EXPECT_FALSE(server.setProxyOption(PROXY_OPTION_LINK_SWITCH, 1));
    const int mtu = server.getProxyOption(PROXY_OPTION_MTU);
    EXPECT_FALSE(server.setProxyOption(PROXY_OPTION_MTU, 0));
    EXPECT_EQ(log.count("[MTU] invalid value[0]\r\n"), 1);
    EXPECT_EQ(server.getProxyOption(PROXY_OPTION_MTU), mtu);
    EXPECT_EQ(server.getProxyOption(PROXY_OPTION_REMOTE_COMMAND), 1);
    EXPECT_TRUE(server.setProxyOption(PROXY_OPTION_REMOTE_COMMAND, 0));
    EXPECT_EQ(server.getProxyOption(PROXY_OPTION_REMOTE_COMMAND), 0);
    EXPECT_EQ(server.getState(), ProxyOffline);
    EXPECT_FALSE(server.setDeviceInfo("<made-up/>")); // nothing registered without a serial
    TSharedPtr<P2PStat> stat(new P2PStat(5));
    server.query(stat);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->count, 0);
}

// Channels whose peer never answers end at the connect limit; the once-a-second pass
// releases them (the pass after the one that saw them end), and nothing before.
TEST(ProxyServer, DeadChannelsAreReleasedByTheSecondPass)
{
    CFrozenClock frozen;
    auto server = bareServer();
    Links links;
    links.add(*server, 1);
    links.add(*server, 2);
    CLogCapture log;
    advanceClockMs(CProxyChannel::kConnectLimitMs - 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server->channelCount(), 2u);
    advanceClockMs(1001);
    // Each step lets a pass run: the first sees the channels fail, a later one releases them.
    for (int step = 0; step < 40 && server->channelCount() > 0; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        advanceClockMs(CProxyServerImpl::kLongTaskMs);
    }
    EXPECT_EQ(server->channelCount(), 0u);
    EXPECT_EQ(log.count("release proxy channel server\n", 4), 2);
    // A channel made now lives on while the clock stands.
    links.add(*server, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server->channelCount(), 1u);
}

// Channels arriving while snapshots are taken: every snapshot stays within what it counted,
// each filled entry is a whole channel's and the rest stay zero.
TEST(ProxyServer, SnapshotsWhileChannelsArrive)
{
    auto server = bareServer();
    // All from one address and none connects: more than the default allows at once.
    ASSERT_TRUE(server->setProxyOption(PROXY_OPTION_MAX_CONNECTING_PER_ADDRESS, 24));
    Links links;
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (int i = 0; i < 24; ++i)
            links.add(*server, 2, "peer-made-up");
        done = true;
    });
    int snapshots = 0;
    while (!done || snapshots == 0) {
        TSharedPtr<P2PStat> stat;
        server->query(stat);
        ASSERT_TRUE(stat);
        ASSERT_GE(stat->count, 0);
        bool zeroSeen = false;
        for (int i = 0; i < stat->count; ++i) {
            const P2PStatEntry& e = stat->entries[i];
            if (e.active == 0) {
                EXPECT_TRUE(allZero(&e, sizeof e));
                zeroSeen = true;
                continue;
            }
            EXPECT_FALSE(zeroSeen) << "a channel entry after a zero one";
            EXPECT_EQ(e.active, 1);
            EXPECT_STREQ(e.stat.peerId, "peer-made-up");
        }
        ++snapshots;
    }
    adder.join();
    TSharedPtr<P2PStat> last;
    server->query(last);
    EXPECT_EQ(last->count, 24);
}

class ProxyServerService : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(m_service.start(err)) << err;
    }
    p2ptest::Service m_service;
};

// A snapshot counts the link set-ups in progress after the channels and leaves them zero.
TEST_F(ProxyServerService, QueryCountsChannelsAndSetUps)
{
    const char* serial = "DEV-PS-QUERY-01";
    CProxyServerImpl server("127.0.0.1", static_cast<uint16_t>(m_service.svc().Port()), p2psvc::kDefaultDeviceKey,
                            serial, "unused", 7, nullptr);
    ASSERT_TRUE(server.setProxyOption(PROXY_OPTION_PORT_GUESS, 0));
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.getState() == ProxyOnline; }, 5000));
    CFrozenClock frozen; // the set-up stays in its checks until the clock moves
    Links links;
    links.add(server, 1, "peer-one");
    links.add(server, 2, "peer-two");

    P2PChannelRequest req;
    req.CSeq = 801;
    req.op = "p2p-channel";
    req.id = serial;
    req.params = {{"PubAddr", "127.0.0.1:9"}, {"Identify", "1 2 3 4 5 6 7 8"}, {"Type", "video"}};
    ServerInfo to = m_service.server();
    char buf[4096];
    const int n = packChannelRequest(to, req, true, 0, buf, sizeof buf);
    ASSERT_GT(n, 0);
    p2ptest::Udp peer;
    peer.sendTo(std::string(buf, static_cast<size_t>(n)), "127.0.0.1", static_cast<int>(to.port));

    TSharedPtr<P2PStat> stat;
    ASSERT_TRUE(p2ptest::waitFor(
        [&] {
            server.query(stat);
            return stat && stat->count == 3;
        },
        5000));
    const char* peers[] = {"peer-one", "peer-two"};
    for (int i = 0; i < 2; ++i) {
        const P2PStatEntry& e = stat->entries[i];
        EXPECT_EQ(e.active, 1);
        EXPECT_EQ(e.localPort, 0);
        EXPECT_STREQ(e.stat.peerId, peers[i]);
        EXPECT_STREQ(e.stat.peerIp, "127.0.0.1");
        EXPECT_EQ(e.stat.peerPort, links.peers[size_t(i)]->port);
    }
    EXPECT_TRUE(allZero(&stat->entries[2], sizeof stat->entries[2]));
}

} // namespace
