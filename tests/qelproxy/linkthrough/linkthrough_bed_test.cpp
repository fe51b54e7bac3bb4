// The direct link across two NATs of the namespace bed: the client set-up behind NAT 1
// (this process, heartbeats driven here as the link-through thread will), the qellinkecho
// program behind NAT 2 and the P2P service stand-in in the server namespace.
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/MultiStunClient.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "LinkThrough/P2PLinkThroughRelay.h"
#include "P2PSDK/UdpSend.h"
#include "Proxy/ProxyP2PClient.h"

#include "DeviceBedUtil.h"
#include "LinkThroughTestUtil.h"
#include "NetBed.h"
#include "ProberTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace Vantor::Qel;
using namespace qelnetbed;
using linktest::Recorder;
using probertest::waitFor;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;

namespace {

const char kSerial[] = "QXLTDEV0001";
using devicebed::kPort;

struct LinkBed : devicebed::DeviceBed {
    Recorder results;
    TSharedPtr<CProxyP2PClient> owner;
    std::unique_ptr<CP2PLinkThroughClient> client;
    std::unique_ptr<CMultiStunClient> prober;
    Recorder relayResults;
    std::unique_ptr<CP2PLinkThroughRelay> relay;

    static NetBedOptions optionsFor(bool sequentialNat2, bool dropUnsolicited)
    {
        NetBedOptions o;
        o.sequentialNat2 = sequentialNat2;
        o.dropUnsolicited = dropUnsolicited;
        return o;
    }
    explicit LinkBed(bool sequentialNat2 = false, bool dropUnsolicited = true)
        : DeviceBed(optionsFor(sequentialNat2, dropUnsolicited))
    {
    }
    ~LinkBed()
    {
        relay.reset();
        client.reset();
        owner.reset();
        prober.reset();
    }

    // The service, then qellinkecho until it is on line with its value T measured.
    void start(int expectedValueT)
    {
        DeviceBed::start(Role::Device, kSerial);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(deviceSays("value T " + std::to_string(expectedValueT) + "\n", 10000)) << deviceOutput();
    }

    // The client set-up behind NAT 1 (call inside the client namespace).
    void makeClient()
    {
        owner = TSharedPtr<CProxyP2PClient>(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
        owner->setConfig(clientServer());
        client.reset(
            new CP2PLinkThroughClient(owner, kSerial, results.notify(), results.version(), true, true, 5150, 2));
        Vantor::NATTraver::StunClientConfig stun;
        std::strcpy(stun.serverAddress, kServerIp);
        stun.serverPort = kPort;
        client->setStunConfig(stun);
    }

    // Heartbeats every 10 ms until the set-up reports.
    bool run(int timeoutMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (results.results().empty() && std::chrono::steady_clock::now() < until) {
            client->heartbeat();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !results.results().empty();
    }

    // The relay set-up beside the P2P one, as the link-through thread drives them: both
    // heartbeats every 10 ms, the P2P set-up's version handed on, until the relay reports.
    bool runRelay(int timeoutMs)
    {
        relay.reset(new CP2PLinkThroughRelay(kSerial, clientServer(), relayResults.notify(), 2, 5150));
        bool versionGiven = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (relayResults.results().empty() && std::chrono::steady_clock::now() < until) {
            if (results.results().empty())
                client->heartbeat();
            const std::vector<std::string> versions = results.versions();
            if (!versionGiven && !versions.empty()) {
                relay->setPeerVersion(versions[0]);
                versionGiven = true;
            }
            relay->heartbeat(Vantor::Infra::getElapsedMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !relayResults.results().empty();
    }

    // The relay link reaches qellinkecho through agent and carries a datagram there and back.
    void checkRelayLink(const AgentInfo& agent, const std::string& version)
    {
        ASSERT_EQ(relayResults.results().size(), 1u);
        const Recorder::Result r = relayResults.results()[0];
        ASSERT_EQ(r.state, linkThroughSucceeded) << deviceOutput();
        EXPECT_EQ(r.type, linkThroughRelay);
        ASSERT_TRUE(r.info.socket);
        EXPECT_EQ(r.info.peerVersion, version);
        EXPECT_STREQ(r.info.connInfo.remote.address, kServerIp);
        EXPECT_EQ(r.info.connInfo.remote.port, agent.port);
        const std::string remote = std::string(kServerIp) + ":" + std::to_string(agent.port);
        EXPECT_TRUE(deviceSays(" remote " + remote + " type 2 ", 5000)) << deviceOutput();
        EXPECT_TRUE(linktest::delivers(r.info.socket->getFd(), r.info.connInfo.remote.address,
                                       r.info.connInfo.remote.port, r.info.socket->getFd(),
                                       "made-up datagram through an agent", 5000));
        EXPECT_TRUE(deviceSays("echo 33 from " + remote + "\n", 5000)) << deviceOutput();
    }

    // The link carries a datagram to qellinkecho and its echo back.
    void checkLink()
    {
        ASSERT_EQ(results.results().size(), 1u);
        const Recorder::Result r = results.results()[0];
        ASSERT_EQ(r.state, linkThroughSucceeded) << deviceOutput();
        ASSERT_TRUE(r.info.socket);
        EXPECT_EQ(r.info.deviceId, kSerial);
        EXPECT_EQ(r.info.localPort, 5150);
        EXPECT_EQ(r.info.streamType, 2);
        EXPECT_EQ(r.info.peerVersion, "5.3.1");
        EXPECT_STREQ(r.info.connInfo.remote.address, kNat2PublicIp);
        EXPECT_TRUE(deviceSays("link ok", 5000)) << deviceOutput();
        EXPECT_TRUE(linktest::delivers(r.info.socket->getFd(), r.info.connInfo.remote.address,
                                       r.info.connInfo.remote.port, r.info.socket->getFd(),
                                       "made-up datagram across two NATs", 5000));
        EXPECT_TRUE(deviceSays("echo 32 from " + std::string(kNat1PublicIp) + ":", 5000)) << deviceOutput();
    }

    // The service forwarded the request and returned the device's 100 and 200; the
    // device's STUN binding came inverted from NAT 2.
    void checkServiceLog()
    {
        NsScope in(bed, Role::Server);
        const Json::Value log = service->log();
        int forwarded = 0, trying = 0, candidates = 0, stun = 0;
        for (const Json::Value& e : log) {
            const std::string path = e["path"].asString(), method = e["method"].asString();
            forwarded += path == std::string("/device/") + kSerial + "/p2p-channel" && e["action"] == "forwarded";
            if (method == "answer" && path == std::string("/device/") + kSerial) {
                trying += e["status"].asInt() == 100;
                candidates += e["status"].asInt() == 200;
            }
            stun += method == "STUN-inverted" && e["source"].asString().rfind(kNat2PublicIp, 0) == 0;
        }
        EXPECT_GE(forwarded, 1);
        EXPECT_GE(trying, 1);
        EXPECT_GE(candidates, 1); // a resend crossing the answer gets it again
        EXPECT_EQ(stun, 1);
    }
};

void coneNatsLinkUp(bool dropUnsolicited)
{
    LinkBed run(false, dropUnsolicited);
    QEL_NETBED_START(run.bed);
    run.start(0);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    run.makeClient();
    ASSERT_TRUE(run.run(15000));
    run.checkLink();
    EXPECT_EQ(run.client->getRemoteValueT(), 0);
    run.checkServiceLog();
}

TEST(LinkThroughBed, ConeNatsLinkUpAndCarryDatagrams)
{
    coneNatsLinkUp(true);
}

// Routers without the firewall answer the device's first checks, which reach NAT 1
// before the client has sent there, with port-unreachable: the client's mapping
// towards the device keeps its port and the link still opens.
TEST(LinkThroughBed, ConeNatsWithoutFirewallLinkUp)
{
    coneNatsLinkUp(false);
}

// NAT 2 hands out ports one after another: the device measures value T 1 and sends it;
// with the client's own measurement (0 behind the cone NAT 1) the pair guesses the
// device's next ports.
TEST(LinkThroughBed, SequentialNatRunsConeVsSymmetric)
{
    LinkBed run(true);
    QEL_NETBED_START(run.bed);
    run.start(1);
    ASSERT_FALSE(HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    run.prober.reset(new CMultiStunClient(true));
    ServerInfo server;
    server.ip = kServerIp;
    server.port = kPort;
    run.prober->setServerInfo(server);
    ASSERT_TRUE(waitFor([&] { return run.prober->getValueT() != CMultiStunClient::kValueTUnknown; }, 8000));
    EXPECT_EQ(run.prober->getValueT(), 0);
    CLogCapture log;
    run.makeClient();
    run.client->setLocalValueT(run.prober->getValueT());
    ASSERT_TRUE(run.run(15000));
    EXPECT_EQ(run.client->getRemoteValueT(), 1);
    EXPECT_EQ(log.count("ICE, Cone vs Symmetric"), 1);
    run.checkLink();
    run.checkServiceLog();
}

// No UDP between the NATs' public addresses: the client fails when its checks give up and
// the device drops its set-up without a result.
TEST(LinkThroughBed, BlockedPathFailsBothEnds)
{
    LinkBed run;
    QEL_NETBED_START(run.bed);
    run.start(0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.bed.setPublicUdpDrop(true));
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    CLogCapture log;
    run.makeClient();
    ASSERT_TRUE(run.run(15000));
    ASSERT_EQ(run.results.results().size(), 1u);
    EXPECT_EQ(run.results.results()[0].state, linkThroughFailed);
    EXPECT_EQ(run.results.results()[0].info.localPort, 5150);
    EXPECT_EQ(log.count("ICE check fail!\n", 2), 1);
    EXPECT_TRUE(run.deviceSays("set-ups 1\n", 5000)) << run.deviceOutput();
    // The device's checks ran out too: the set-up is dropped in that state, with no result.
    EXPECT_TRUE(run.deviceSays("state[8:direct channel Ice Fail]\n", 10000)) << run.deviceOutput();
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string out = run.deviceOutput();
            const size_t one = out.find("set-ups 1\n");
            return one != std::string::npos && out.find("set-ups 0\n", one) != std::string::npos;
        },
        2000))
        << run.deviceOutput();
    EXPECT_EQ(run.deviceOutput().find("link ok"), std::string::npos);
    EXPECT_EQ(run.deviceOutput().find("link failed"), std::string::npos);
}


// The relay set-up beside the direct one with no UDP between the NATs' public addresses;
// stripped: body keys the service removes from the device's answers.
void relayAcrossClosedPath(const char* stripped, const char* variantLog, bool soleAgent, const std::string& version)
{
    LinkBed run;
    QEL_NETBED_START(run.bed);
    run.start(0);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(run.bed.setPublicUdpDrop(true));
    if (stripped) {
        NsScope in(run.bed, Role::Server);
        ASSERT_TRUE(run.service->control(std::string(R"({"cmd":"strip","keys":[")") + stripped + "\"]}"));
    }
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    CLogCapture log;
    run.makeClient();
    ASSERT_TRUE(run.runRelay(20000));
    // The variant's line comes with every send of the request: an answer slower than the
    // first 100 ms wait (a loaded machine) logs it again. The waits double within the
    // 10 s budget, so 7 sends at most; the other variant never.
    const int sends = log.count(variantLog, 4);
    EXPECT_GE(sends, 1);
    EXPECT_LE(sends, 7);
    EXPECT_EQ(log.countContaining(soleAgent ? "we use relay-channel" : "we use p2p-channel"), 0);
    EXPECT_EQ(log.count("CRelayChannel::onIce ICE check sucess!\n", 4), soleAgent ? 1 : 0);
    run.checkRelayLink(soleAgent ? run.relay->getSoleAgent() : run.relay->getReusableAgent(), version);
}

// The direct set-up fails; the relay set-up reaches qellinkecho through the service's
// reusable agent ("relay-channel").
TEST(LinkThroughBed, RelayChannelWhenDirectPathIsBlocked)
{
    relayAcrossClosedPath(nullptr, "peer version:5.3.1, we use relay-channel to link!\n", false, "5.3.1");
}

// The device's answers without "version": the relay set-up asks for a "p2p-channel" with
// the sole agent as our address, and the ICE checks run through that agent.
TEST(LinkThroughBed, P2PChannelThroughSoleAgentForPeerWithoutVersion)
{
    relayAcrossClosedPath("version", "peer version is empty, we use p2p-channel to link!\n", true, "");
}

} // namespace
