// The device side of the direct link against the P2P service stand-in on loopback: the
// link-through server's requests, answers and states, a device whose STUN fails, and a
// whole link between a client set-up and the server.
#include "../p2psdk/DeviceTestUtil.h"
#include "LinkThroughTestUtil.h"

#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/LinkThroughServer.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "P2PSDK/P2PSDKChannelClient.h"
#include "Proxy/P2PMessageParser.h"

#include <cstring>
#include <map>

using namespace Vantor::Qel;
using linktest::ManualServer;
using linktest::parse;
using linktest::ParsedMessage;
using linktest::Recorder;
using p2ptest::waitFor;
using Vantor::Infra::advanceClockMs;
using Vantor::Infra::CFrozenClock;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;

namespace NATTraver = Vantor::NATTraver;

namespace {

TSharedPtr<CProxyServerConfig> options(int portGuess = 1)
{
    TSharedPtr<CProxyServerConfig> o(new CProxyServerConfig());
    o->setConfig(PROXY_OPTION_PORT_GUESS, portGuess);
    return o;
}

NATTraver::StunClientConfig stunAt(int port)
{
    NATTraver::StunClientConfig stun;
    std::strcpy(stun.serverAddress, "127.0.0.1");
    stun.serverPort = port;
    return stun;
}

TEST(LinkThroughServerTest, StateMapping)
{
    const struct {
        P2PState in;
        ProxyState out;
    } rows[] = {{P2PInit, ProxyOffline},
                {P2PConfig, ProxyOffline},
                {P2POffline, ProxyOffline},
                {P2PLogin, ProxyOffline},
                {P2PUnauthorized, ProxyUnauthorized},
                {P2PForbidden, ProxyForbidden},
                {P2POnline, ProxyOnline},
                {static_cast<P2PState>(7), ProxyOffline},
                {static_cast<P2PState>(-1), ProxyOffline}};
    for (const auto& row : rows)
        EXPECT_EQ(proxyStateOf(row.in), row.out) << row.in;
}

TEST(LinkThroughServerTest, StreamTypeOfRequest)
{
    const struct {
        const char* type; // nullptr: no "Type"
        int stream;
    } rows[] = {{"audio", 1}, {"video", 2}, {"data", 0}, {"Audio", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& row : rows) {
        BodyMap params;
        if (row.type)
            params["Type"] = row.type;
        EXPECT_EQ(streamTypeOf(params), row.stream) << (row.type ? row.type : "(none)");
    }
}

class LinkThroughService : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(m_service.start(err)) << err;
    }
    // Log entries of the service with this path, in order.
    std::vector<Json::Value> entries(const std::string& path, const std::string& method = "")
    {
        std::vector<Json::Value> out;
        const Json::Value answer = m_service.control(R"({"cmd":"log"})");
        for (const Json::Value& e : answer["log"])
            if (e["path"].asString() == path && (method.empty() || e["method"].asString() == method))
                out.push_back(e);
        return out;
    }
    std::unique_ptr<CLinkThroughServerImpl> startServer(const char* serial, Recorder& recorder,
                                                        TSharedPtr<CProxyServerConfig> o)
    {
        std::unique_ptr<CLinkThroughServerImpl> s(new CLinkThroughServerImpl(
            "127.0.0.1", m_service.svc().Port(), p2psvc::kDefaultDeviceKey, serial, recorder.notify(), o, ""));
        EXPECT_TRUE(waitFor([&] { return s->getState() == ProxyOnline; }, 5000));
        return s;
    }
    // A device adapter of the test's own, and a client set-up whose request the service
    // forwarded to it.
    struct Exchange {
        std::string serial;
        TSharedPtr<CProxyP2PClient> device;
        TSharedPtr<CProxyP2PClient> owner;
        Recorder clientResults;
        std::unique_ptr<CP2PLinkThroughClient> client;
        P2PChannelRequest request;
    };
    void startDevice(const char* serial, Exchange& x)
    {
        ServerInfo deviceServer = m_service.server();
        deviceServer.key = p2psvc::kDefaultDeviceKey;
        deviceServer.name = p2psvc::kDeviceUser;
        x.serial = serial;
        x.device = TSharedPtr<CProxyP2PClient>(new CProxyP2PClient(CProxyP2PClient::MODE_DEVICE));
        ASSERT_TRUE(x.device->createDevice(deviceServer, serial, options()));
        ASSERT_TRUE(x.device->startDevice());
        ASSERT_TRUE(waitFor([&] { return x.device->getState() == P2POnline; }, 5000));
    }
    void sendRequest(Exchange& x)
    {
        x.owner = TSharedPtr<CProxyP2PClient>(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
        x.owner->setConfig(m_service.server());
        x.client.reset(new CP2PLinkThroughClient(x.owner, x.serial, x.clientResults.notify(), x.clientResults.version(),
                                                 true, true, 5000, 0));
        // The client's host has an address of its own whatever this machine has (one with
        // only loopback would log that it has none); a loopback one, so the device's checks
        // towards it stay on this machine.
        P2PLinkThroughTestAccess::setHostIps(*x.client, {"127.0.0.1"});
        x.client->setStunConfig(stunAt(static_cast<int>(m_service.svc().Port())));
        for (int i = 0; i < 3; ++i)
            x.client->heartbeat();
        ASSERT_EQ(x.client->getChannelState(), ChannelWaitIce);
        ASSERT_TRUE(waitFor([&] { return x.device->popRequest(x.request); }, 5000));
        EXPECT_EQ(x.request.op, "p2p-channel");
        EXPECT_EQ(static_cast<uint32_t>(x.request.CSeq), x.client->getCSeq());
    }
    p2ptest::Service m_service;
};

// A serial is required: without one the server logs it, registers nothing and stays Offline.
TEST_F(LinkThroughService, NoSerialStartsNothing)
{
    for (const char* serial : {static_cast<const char*>(nullptr), ""}) {
        CLogCapture log;
        Recorder recorder;
        CLinkThroughServer server("127.0.0.1", m_service.svc().Port(), p2psvc::kDefaultDeviceKey, serial,
                                  recorder.notify(), options(), "Cam");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(server.getState(), ProxyOffline);
        EXPECT_EQ(server.getCount(), 0);
        EXPECT_EQ(log.count("link through server without device serial, nothing started\n", 1), 1);
        EXPECT_TRUE(m_service.requests("/online/p2psrv/").empty());
        EXPECT_EQ(m_service.control(R"({"cmd":"devices"})")["devices"].size(), 0u);
    }
}

TEST_F(LinkThroughService, NameAndOptions)
{
    const struct {
        const char* name;
        const char* expected;
    } rows[] = {{nullptr, "P2PDevice"}, {"", "P2PDevice"}, {"Cam-Made-Up", "Cam-Made-Up"}};
    for (const auto& row : rows) {
        Recorder recorder;
        CLinkThroughServerImpl server("127.0.0.1", 9, "k", nullptr, recorder.notify(), options(), row.name);
        EXPECT_EQ(server.getServerInfo().name, row.expected);
    }
    Recorder recorder;
    CLinkThroughServerImpl server("127.0.0.1", 9, "k", nullptr, recorder.notify(), TSharedPtr<CProxyServerConfig>(),
                                  "Cam");
    EXPECT_EQ(server.getProxyOption(PROXY_OPTION_MULTI_HOLE_PUNCH), 1);
    EXPECT_TRUE(server.setProxyOption(PROXY_OPTION_MULTI_HOLE_PUNCH, 0));
    EXPECT_EQ(server.getProxyOption(PROXY_OPTION_MULTI_HOLE_PUNCH), 0);
    EXPECT_FALSE(server.setProxyOption(PROXY_OPTION_RELAY, 0)); // the device side has no Relay
    EXPECT_FALSE(server.setDeviceInfo("{}")); // no device without a serial
}

// Requests sent to the service by hand: each "p2p-channel" gets its 100 "Trying" with its
// own CSeq and a set-up with the stream type and value T it asked for; the rest is refused.
TEST_F(LinkThroughService, ChannelRequestsMakeSetUps)
{
    Recorder recorder;
    // No port guessing: the checks go to the made-up candidate alone.
    std::unique_ptr<CLinkThroughServerImpl> server = startServer("DEV-LT-REQ", recorder, options(0));
    ASSERT_FALSE(HasFatalFailure());
    CFrozenClock frozen; // the set-ups stay in their checks until the clock moves
    CLogCapture log;
    p2ptest::Udp peer;
    ServerInfo to = m_service.server();
    auto send = [&](int cseq, const std::string& op, const BodyMap& params) {
        P2PChannelRequest req;
        req.CSeq = cseq;
        req.op = op;
        req.id = "DEV-LT-REQ";
        req.params = params;
        char buf[4096];
        const int n = packChannelRequest(to, req, true, 0, buf, sizeof buf);
        ASSERT_GT(n, 0);
        peer.sendTo(std::string(buf, static_cast<size_t>(n)), "127.0.0.1", static_cast<int>(to.port));
    };
    const struct {
        int cseq;
        const char* type;
        const char* natValueT;
        int stream;
        int remoteT;
    } rows[] = {{701, "audio", "5", 1, 5},
                {702, "video", nullptr, 2, 0x0FFFFFFF},
                {703, "data", "0", 0, 0},
                {704, nullptr, nullptr, 0, 0x0FFFFFFF}};
    for (const auto& row : rows) {
        BodyMap params = {{"PubAddr", "127.0.0.1:9"}, {"Identify", "1 2 3 4 5 6 7 8"}};
        if (row.type)
            params["Type"] = row.type;
        if (row.natValueT)
            params["NatValueT"] = row.natValueT;
        send(row.cseq, "p2p-channel", params);
    }
    send(705, "p2p-channel", {{"LocalAddr", "10.9.9.9:1000"}}); // no public address: unreadable
    send(706, "relay-channel", {{"ReusableAgent", "203.0.113.5:7000"}});
    send(707, "foo-channel", {{"Type", "video"}});
    ASSERT_TRUE(waitFor([&] { return server->getCount() == 4; }, 5000));
    ASSERT_TRUE(waitFor([&] { return log.has("unkown p2p message type:[foo-channel]\n", 1); }, 5000));

    std::map<uint32_t, CLinkThroughServerImpl::LinkPtr> byCSeq;
    for (const auto& link : server->getLinks())
        byCSeq[link->getCSeq()] = link;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cseq);
        ASSERT_EQ(byCSeq.count(static_cast<uint32_t>(row.cseq)), 1u);
        const auto& link = byCSeq[static_cast<uint32_t>(row.cseq)];
        EXPECT_EQ(link->getStreamType(), row.stream);
        EXPECT_EQ(link->getRemoteValueT(), row.remoteT);
        EXPECT_EQ(link->getDeviceId(), "DEV-LT-REQ");
        EXPECT_TRUE(link->getPeerVersion().empty());
        EXPECT_TRUE(link->isRemoteCandidatesSet());
    }
    EXPECT_EQ(log.count("Bad Request\n", 1), 1);
    EXPECT_EQ(log.count("ProxyServer Recv Relay Channel Request!\n", 4), 1);

    // The answers the peer got: one 100 "Trying" per readable request, with its CSeq.
    std::map<int, std::vector<int>> answers;
    for (std::string a; !(a = peer.recv(500)).empty();) {
        const ParsedMessage m = parse(a);
        if (m.ok && m.kind == P2P_MSG_RESPONSE)
            answers[m.cseq].push_back(m.status);
        if (answers.size() >= 4 && answers.count(701) && answers[701].size() >= 2)
            break;
    }
    for (int cseq : {701, 702, 703, 704}) {
        ASSERT_FALSE(answers[cseq].empty()) << cseq;
        EXPECT_EQ(answers[cseq].front(), 100) << cseq;
    }
    for (int cseq : {705, 706, 707})
        EXPECT_EQ(answers.count(cseq), 0u) << cseq;
}

// A device whose STUN binding gets no answer answers 503 "Stun Fail" (no made-up
// address); the client fails at its next heartbeat.
TEST_F(LinkThroughService, StunNeverAnsweredGives503)
{
    Exchange x;
    startDevice("DEV-LT-STUN", x);
    ASSERT_FALSE(HasFatalFailure());
    CFrozenClock frozen;
    CLogCapture log;
    sendRequest(x);
    ASSERT_FALSE(HasFatalFailure());
    CP2PLinkThroughClient& client = *x.client;
    Recorder& clientResults = x.clientResults;
    P2PChannelRequest& request = x.request;
    NATTraver::IceConfig peer;
    ASSERT_TRUE(CP2PMessageParser::map2PeerAddr(request.params, peer));

    ManualServer silentStun;
    Recorder deviceResults;
    CP2PLinkThroughServer link(x.device, "DEV-LT-STUN", deviceResults.notify(), true, true, 0,
                               static_cast<uint32_t>(request.CSeq));
    link.setPeerVersion(request.params["version"]);
    link.setStunConfig(stunAt(silentStun.port()));
    link.setRemoteCandidates(peer);
    EXPECT_TRUE(link.heartbeat());
    EXPECT_EQ(link.getChannelState(), ChannelStunStart);
    // The binding went out inverted: the peer named its version.
    const std::string binding = silentStun.next(2000);
    ASSERT_GE(binding.size(), 20u);
    EXPECT_EQ(static_cast<unsigned char>(binding[4]), 0xDE);
    advanceClockMs(CP2PLinkThrough::kStunTimeoutMs + 1);
    ASSERT_TRUE(waitFor([&] { return link.getChannelState() == ChannelStunFail; }, 3000));
    EXPECT_EQ(log.count("STUN check FAIL!\n", 2), 1);
    EXPECT_FALSE(link.heartbeat());
    EXPECT_TRUE(deviceResults.results().empty());

    ASSERT_TRUE(linktest::waitReadable(P2PLinkThroughTestAccess::fd(client), 3000));
    EXPECT_TRUE(clientResults.results().empty());
    client.heartbeat();
    EXPECT_EQ(log.count("server error, [503, Stun Fail]!\n", 1), 1);
    ASSERT_EQ(clientResults.results().size(), 1u);
    EXPECT_EQ(clientResults.results()[0].state, linkThroughFailed);
    // Nothing else came back: no 200 with a made-up public address.
    const std::vector<Json::Value> returned = entries("/device/DEV-LT-STUN", "answer");
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0]["status"].asInt(), 503);
}

// A device without an IPv4 address of its own still answers: its public address is all
// the peer needs, so "LocalAddr" is left out rather than the set-up given up.
TEST_F(LinkThroughService, DeviceWithoutHostAddressAnswersWithItsPublicAddress)
{
    Exchange x;
    startDevice("DEV-LT-NOIP", x);
    ASSERT_FALSE(HasFatalFailure());
    CFrozenClock frozen; // the checks that follow the answer stay pending
    CLogCapture log;
    sendRequest(x);
    ASSERT_FALSE(HasFatalFailure());
    NATTraver::IceConfig peer;
    ASSERT_TRUE(CP2PMessageParser::map2PeerAddr(x.request.params, peer));
    Recorder deviceResults;
    CP2PLinkThroughServer link(x.device, x.serial, deviceResults.notify(), false, true, 0,
                               static_cast<uint32_t>(x.request.CSeq));
    P2PLinkThroughTestAccess::setHostIps(link, {});
    link.setStunConfig(stunAt(static_cast<int>(m_service.svc().Port())));
    link.setRemoteCandidates(peer);
    EXPECT_TRUE(link.heartbeat());
    ASSERT_TRUE(waitFor([&] { return link.getChannelState() == ChannelStunSuccess; }, 3000));
    EXPECT_TRUE(link.heartbeat());
    EXPECT_EQ(link.getChannelState(), ChannelIceStart);
    EXPECT_EQ(log.count("get localIP failed\n", 1), 1);

    // The answer as the client's socket receives it (read here, before the client does).
    const int fd = P2PLinkThroughTestAccess::fd(*x.client);
    ParsedMessage got;
    ASSERT_TRUE(waitFor(
        [&] {
            char buf[4096];
            const ssize_t n = linktest::waitReadable(fd, 10) ? recv(fd, buf, sizeof buf, MSG_DONTWAIT) : -1;
            if (n > 0)
                got = parse(std::string(buf, static_cast<size_t>(n)));
            return got.ok && got.status == 200;
        },
        3000));
    EXPECT_EQ(got.cseq, x.request.CSeq);
    EXPECT_EQ(got.reason, "Server Nat Info!");
    EXPECT_EQ(got.body.count("LocalAddr"), 0u);
    EXPECT_EQ(got.body["PubAddr"].rfind("127.0.0.1:", 0), 0u) << got.body["PubAddr"];
    EXPECT_EQ(got.body["NatValueT"], "268435454"); // port guessing off on this device
    EXPECT_EQ(got.body["version"], "5.3.1");
    EXPECT_EQ(got.body["IpEncrpt"], "true");
    EXPECT_EQ(got.body.count("Identify"), 1u);
}

// A binding that cannot even start (no socket) would never report: the set-up fails its
// STUN step at once and is dropped after answering.
TEST(LinkThroughServerTest, StunThatCannotStartFailsAtOnce)
{
    CLogCapture log;
    TSharedPtr<CProxyP2PClient> owner(new CProxyP2PClient(CProxyP2PClient::MODE_DEVICE));
    Recorder recorder;
    CP2PLinkThroughServer link(owner, "DEV-LT-NOSOCK", recorder.notify(), true, true, 0, 77);
    P2PLinkThroughTestAccess::dropSocket(link);
    link.setStunConfig(stunAt(9));
    EXPECT_TRUE(link.heartbeat());
    EXPECT_EQ(link.getChannelState(), ChannelStunFail);
    EXPECT_EQ(log.count("STUN check FAIL!\n", 1), 1);
    EXPECT_FALSE(link.heartbeat());
    EXPECT_TRUE(recorder.results().empty());
}

// The whole exchange on loopback: both ends report the link, a datagram passes both ways
// over the reported sockets, and the service saw the request forwarded and the answers.
TEST_F(LinkThroughService, ClientAndServerLinkUp)
{
    Recorder device;
    std::unique_ptr<CLinkThroughServerImpl> server = startServer("DEV-LT-LOOP", device, options());
    ASSERT_FALSE(HasFatalFailure());
    TSharedPtr<CProxyP2PClient> owner(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
    owner->setConfig(m_service.server());
    Recorder client;
    std::unique_ptr<CP2PLinkThroughClient> setUp(
        new CP2PLinkThroughClient(owner, "DEV-LT-LOOP", client.notify(), client.version(), true, true, 4000, 0));
    setUp->setStunConfig(stunAt(static_cast<int>(m_service.svc().Port())));
    // As the link-through thread does: every 10 ms until a result.
    const int64_t end = p2ptest::nowMs() + 15000;
    while (client.results().empty() && p2ptest::nowMs() < end) {
        setUp->heartbeat();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(client.results().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !device.results().empty(); }, 5000));
    const Recorder::Result c = client.results()[0];
    const Recorder::Result d = device.results()[0];
    ASSERT_EQ(c.state, linkThroughSucceeded);
    ASSERT_EQ(d.state, linkThroughSucceeded);
    EXPECT_EQ(c.type, linkThroughP2P);
    EXPECT_EQ(d.type, linkThroughP2P);
    EXPECT_EQ(c.info.deviceId, "DEV-LT-LOOP");
    EXPECT_EQ(c.info.localPort, 4000);
    EXPECT_EQ(c.info.peerVersion, "5.3.1");
    EXPECT_EQ(d.info.peerVersion, "5.3.1");
    EXPECT_EQ(d.info.localPort, 0);
    // Once per candidate answer; a resend that crossed the answer can bring a second one.
    const std::vector<std::string> versions = client.versions();
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(std::count(versions.begin(), versions.end(), "5.3.1"), static_cast<long>(versions.size()));
    ASSERT_TRUE(c.info.socket && d.info.socket);
    EXPECT_EQ(c.info.connInfo.fd, c.info.socket->getFd());
    EXPECT_EQ(d.info.connInfo.fd, d.info.socket->getFd());
    int size = 0;
    EXPECT_EQ(c.info.socket->getOption(NATTraver::SOCKOPT_RCVBUF, &size), 0);
    EXPECT_GE(size, CP2PLinkThrough::kLinkBufferBytes);
    EXPECT_TRUE(waitFor([&] { return server->getCount() == 0; }, 3000));
    setUp.reset(); // the link's socket outlives its set-up

    EXPECT_TRUE(linktest::delivers(c.info.socket->getFd(), c.info.connInfo.remote.address, c.info.connInfo.remote.port,
                                   d.info.socket->getFd(), "made-up payload one way", 3000));
    EXPECT_TRUE(linktest::delivers(d.info.socket->getFd(), d.info.connInfo.remote.address, d.info.connInfo.remote.port,
                                   c.info.socket->getFd(), "and the other way", 3000));

    // The service forwarded the request and returned 100 "Trying", then the candidates,
    // both with the request's CSeq; the device's STUN binding was inverted.
    const std::vector<Json::Value> forwarded = entries("/device/DEV-LT-LOOP/p2p-channel");
    ASSERT_FALSE(forwarded.empty());
    EXPECT_EQ(forwarded[0]["action"].asString(), "forwarded");
    const int cseq = forwarded[0]["cseq"].asInt();
    std::vector<int> statuses;
    for (const Json::Value& e : entries("/device/DEV-LT-LOOP", "answer")) {
        EXPECT_EQ(e["cseq"].asInt(), cseq);
        statuses.push_back(e["status"].asInt());
    }
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), 100);
    // A resend that crossed the answer gets the stored answer again: one or more 200s.
    EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != 100 && s != 200; }), 0);
    // The 100 is queued before the set-up starts, but it leaves through the P2P client's
    // thread while the STUN binding leaves through the set-up's: their order on the wire is
    // not fixed, only that the 100 comes before the 200 (checked above) and that the
    // device's STUN binding was inverted.
    const Json::Value log = m_service.control(R"({"cmd":"log"})")["log"];
    bool inverted = false;
    for (const Json::Value& e : log)
        inverted = inverted || e["method"].asString() == "STUN-inverted";
    EXPECT_TRUE(inverted);
}

} // namespace
