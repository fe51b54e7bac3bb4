// The link-through client in the namespace bed: this process is the client behind NAT 1
// with the library's own link-through thread, the qellinkecho program is the device (behind
// NAT 2, or beside the client on its LAN), the P2P service stand-in sits between them.
#include "LinkThrough/LinkThroughClient.h"
#include "Proxy/ProxyP2PClient.h"

#include "DeviceBedUtil.h"
#include "LinkThroughTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Vantor::Qel;
using namespace qelnetbed;
using probertest::waitFor;
using Vantor::Memory::TSharedPtr;

namespace {

const char kSerial[] = "QXLTDEV0002";
const uint16_t kLocalPort = 5160;

struct ClientBed : devicebed::DeviceBed {
    TSharedPtr<CProxyP2PClient> owner;
    std::unique_ptr<CLinkThroughClient> client;

    static NetBedOptions optionsFor(bool lanPeer)
    {
        NetBedOptions o;
        o.lanPeer = lanPeer;
        o.dropUnsolicited = true;
        return o;
    }
    explicit ClientBed(bool lanPeer = false) : DeviceBed(optionsFor(lanPeer)) {}
    ~ClientBed()
    {
        client.reset();
        owner.reset();
    }

    // The link-through client (call inside the client namespace).
    void makeClient(bool relay, bool local)
    {
        owner = TSharedPtr<CProxyP2PClient>(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
        owner->setConfig(clientServer());
        client.reset(new CLinkThroughClient(owner, clientServer(), relay, true, local, true, true, kSerial,
                                            kLocalPort, 2, false));
    }

    // Every started kind has reported.
    bool settled(int timeoutMs)
    {
        return waitFor(
            [&] {
                const LinkThroughState s = client->getLinkState();
                return s.p2pState != linkThroughLinking && s.relayState != linkThroughLinking
                       && s.localState != linkThroughLinking;
            },
            timeoutMs);
    }

    // The link's socket carries a datagram to qellinkecho and its echo back.
    void checkEcho(const P2PLinkThroughInfo& info, const std::string& payload)
    {
        ASSERT_TRUE(info.socket);
        EXPECT_EQ(info.deviceId, kSerial);
        EXPECT_EQ(info.localPort, kLocalPort);
        EXPECT_EQ(info.streamType, 2);
        EXPECT_TRUE(linktest::delivers(info.socket->getFd(), info.connInfo.remote.address, info.connInfo.remote.port,
                                       info.socket->getFd(), payload, 5000))
            << deviceOutput();
        EXPECT_TRUE(deviceSays("echo " + std::to_string(payload.size()) + " from ", 5000)) << deviceOutput();
    }
};

// A device beside the client on its LAN answers the broadcast: a success is within the LAN
// set-up's 2 s by its own clock, which fails it after that.
TEST(LinkThroughClientBed, LanLinkToDeviceOnTheSameLan)
{
    ClientBed run(true);
    QEL_NETBED_START(run.bed);
    run.start(Role::LanPeer, kSerial);
    ASSERT_FALSE(HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    run.makeClient(false, true);
    ASSERT_TRUE(waitFor([&] { return run.client->getLinkState().localState != linkThroughLinking; }, 3000));
    const LinkThroughState s = run.client->getLinkState();
    ASSERT_EQ(s.localState, linkThroughSucceeded) << run.deviceOutput();
    EXPECT_STREQ(s.localInfo.connInfo.remote.address, kLanPeerIp);
    EXPECT_TRUE(s.localInfo.peerVersion.empty());
    EXPECT_TRUE(run.deviceSays(std::string(" remote ") + kClientIp + ":", 2000)) << run.deviceOutput();
    run.checkEcho(s.localInfo, "made-up datagram across the LAN");
}

// Relay on, LAN off, no UDP between the NATs: P2P fails, the relay link carries datagrams.
// stripped: a key the service removes from the device's answers.
void relayWhenDirectPathIsBlocked(const char* stripped, const std::string& version, bool supported)
{
    ClientBed run;
    QEL_NETBED_START(run.bed);
    run.start(Role::Device, kSerial, stripped);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(run.bed.setPublicUdpDrop(true));
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    run.makeClient(true, false);
    ASSERT_TRUE(run.settled(25000));
    const LinkThroughState s = run.client->getLinkState();
    EXPECT_EQ(s.p2pState, linkThroughFailed);
    EXPECT_EQ(s.localState, linkThroughNotStarted);
    ASSERT_EQ(s.relayState, linkThroughSucceeded) << run.deviceOutput();
    EXPECT_EQ(s.relayInfo.peerVersion, version);
    EXPECT_EQ(s.peerSupportLinkSwitch, supported);
    EXPECT_STREQ(s.relayInfo.connInfo.remote.address, kServerIp);
    run.checkEcho(s.relayInfo, "made-up datagram through an agent");
}

// The device names its version: "relay-channel" through the reusable agent.
TEST(LinkThroughClientBed, RelayLinkWhenDirectPathIsBlocked)
{
    relayWhenDirectPathIsBlocked(nullptr, "5.3.1", true);
}

// Answers without "version": "p2p-channel" through the sole agent.
TEST(LinkThroughClientBed, P2PChannelThroughSoleAgentForPeerWithoutVersion)
{
    relayWhenDirectPathIsBlocked("version", "", false);
}

// Every switch on, nothing dropped, no device on the client's LAN: P2P and relay link,
// the LAN set-up fails; both links carry datagrams.
TEST(LinkThroughClientBed, EverySwitchOnWithoutSharedLan)
{
    ClientBed run;
    QEL_NETBED_START(run.bed);
    run.start(Role::Device, kSerial);
    ASSERT_FALSE(HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    run.makeClient(true, true);
    ASSERT_TRUE(run.settled(25000));
    const LinkThroughState s = run.client->getLinkState();
    ASSERT_EQ(s.p2pState, linkThroughSucceeded) << run.deviceOutput();
    EXPECT_EQ(s.localState, linkThroughFailed);
    EXPECT_EQ(s.localInfo.localPort, kLocalPort);
    ASSERT_EQ(s.relayState, linkThroughSucceeded) << run.deviceOutput();
    EXPECT_TRUE(s.peerSupportLinkSwitch);
    EXPECT_STREQ(s.p2pInfo.connInfo.remote.address, kNat2PublicIp);
    run.checkEcho(s.p2pInfo, "made-up datagram, direct");
    run.checkEcho(s.relayInfo, "made-up datagram, relayed");
}

} // namespace
