// The requesting side of the direct link: its "p2p-channel" request, the resend and
// time-out rules on the frozen library clock, and what it does with each kind of answer.
// The test plays the P2P server on loopback and drives the heartbeats itself.
#include "LinkThroughTestUtil.h"

#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "Proxy/ProxyP2PClient.h"

#include <cstring>

using namespace Vantor::Qel;
using linktest::answer;
using linktest::ManualServer;
using linktest::parse;
using linktest::ParsedMessage;
using linktest::Recorder;
using Vantor::Infra::advanceClockMs;
using Vantor::Infra::CFrozenClock;
using Vantor::Infra::CLogCapture;
using Vantor::Infra::getElapsedMs;
using Vantor::Memory::TSharedPtr;

namespace NATTraver = Vantor::NATTraver;

namespace {

const char kDevice[] = "DEV-LT-0001";
const uint16_t kLocalPort = 4321;

// One client set-up against the test's server, on the frozen clock.
struct ClientRun {
    CFrozenClock frozen;
    ManualServer server;
    Recorder recorder;
    TSharedPtr<CProxyP2PClient> owner;
    std::unique_ptr<CP2PLinkThroughClient> client;
    uint64_t start = 0;
    std::vector<uint64_t> sends; // clock readings of the heartbeats that sent the request

    explicit ClientRun(bool portGuess = true, bool multiHolePunch = true)
        : owner(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT))
    {
        owner->setConfig(server.server());
        start = getElapsedMs();
        client.reset(new CP2PLinkThroughClient(owner, kDevice, recorder.notify(), recorder.version(), portGuess,
                                               multiHolePunch, kLocalPort, 0));
        // The host's addresses are the test's, not this machine's (one with only loopback
        // would log that it has none). Nothing here checks towards its own address.
        P2PLinkThroughTestAccess::setHostIps(*client, {"10.2.0.9"});
        NATTraver::StunClientConfig stun;
        std::strcpy(stun.serverAddress, "127.0.0.1");
        stun.serverPort = server.port();
        client->setStunConfig(stun);
    }
    int fd() { return P2PLinkThroughTestAccess::fd(*client); }
    uint64_t elapsed() { return getElapsedMs() - start; }

    // One heartbeat; notes a send.
    void beat()
    {
        const int before = client->getChannelState();
        client->heartbeat();
        if (before == ChannelStunSuccess && client->getChannelState() == ChannelWaitIce)
            sends.push_back(elapsed());
    }
    // Moves the clock on by 10 ms and beats, until done or the clock reached limitMs.
    void runUntil(const std::function<bool()>& done, uint64_t limitMs)
    {
        while (!done() && elapsed() < limitMs) {
            advanceClockMs(10);
            beat();
        }
    }
    // Beats until the request went out; the request as the server got it.
    ParsedMessage firstRequest()
    {
        for (int i = 0; i < 5 && sends.empty(); ++i)
            beat();
        EXPECT_EQ(sends.size(), 1u);
        return parse(server.next(2000));
    }
};

std::string stateText(int state)
{
    char text[64] = {};
    CStateHelp::instance()->state2String(static_cast<ChannelState>(state), text, sizeof text);
    return text;
}

TEST(P2PChannelClient, AddressEncodingInvertsEveryBit)
{
    const struct {
        const char* plain;
        const char* encoded;
    } rows[] = {{"10.0.0.1", "245.255.255.254"},
                {"0.0.0.0", "255.255.255.255"},
                {"192.168.1.100", "63.87.254.155"},
                {"255.255.255.255", "0.0.0.0"},
                {"10.2.0.10", "245.253.255.245"},
                {"no address", ""},
                {"1.2.3", ""},
                {"::1", ""}};
    for (const auto& row : rows)
        EXPECT_EQ(encodeAddress(row.plain), row.encoded) << row.plain;
}

TEST(P2PChannelClient, PeerValueTReadsLikeAtoiWithinInt)
{
    const struct {
        const char* text;
        int value;
    } rows[] = {{"1", 1},
                {"268435454", 268435454},
                {"-3", -3},
                {"12abc", 12},
                {"", 0},
                {"junk", 0},
                {"99999999999", 2147483647},
                {"-99999999999", -2147483647 - 1}};
    for (const auto& row : rows)
        EXPECT_EQ(readValueT(row.text), row.value) << row.text;
}

TEST(P2PChannelClient, StateWordKeepsItsFlagBits)
{
    TSharedPtr<CProxyP2PClient> owner(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
    Recorder recorder;
    CP2PLinkThroughClient client(owner, kDevice, recorder.notify(), recorder.version(), true, true, 1, 0);
    EXPECT_FALSE(client.isStunConfigSet());
    client.setChannelState(ChannelWaitStun);
    NATTraver::StunClientConfig stun;
    EXPECT_TRUE(client.setStunConfig(stun));
    EXPECT_EQ(client.getChannelState(), ChannelInit); // the configuration starts it over
    EXPECT_TRUE(client.isStunConfigSet());
    NATTraver::IceConfig peer{};
    EXPECT_TRUE(client.setRemoteCandidates(peer));
    client.setChannelState(ChannelIceFail);
    EXPECT_EQ(client.getChannelState(), ChannelIceFail);
    EXPECT_TRUE(client.isStunConfigSet() && client.isRemoteCandidatesSet());

    CLogCapture log;
    NATTraver::IceConfig own;
    for (int early : {ChannelInit, ChannelWaitStun, ChannelStunStart, ChannelStunFail}) {
        client.setChannelState(static_cast<unsigned>(early));
        EXPECT_FALSE(client.getCandidateAddr(own)) << early;
    }
    EXPECT_EQ(log.count("get nat info error, check stun server!\n", 1), 4);
    client.setChannelState(ChannelStunSuccess);
    EXPECT_TRUE(client.getCandidateAddr(own));
}

// The request as the server receives it, for each pair of options.
TEST(P2PChannelClient, RequestBodyGolden)
{
    const std::set<std::string> hostIps
        = {"10.0.0.1",   "0.0.0.0",    "192.168.1.100", "10.1.0.10",  "172.16.5.4", "172.16.5.5",  "198.18.0.1",
           "198.18.0.2", "100.64.3.7", "203.0.113.9",   "192.0.2.33", "10.200.1.1", "169.254.9.9", "10.9.8.7"};
    ASSERT_EQ(hostIps.size(), 14u);
    // The 12 first of the 14 encoded texts in byte order (the last two, 83.239.250.251 and
    // 86.1.246.246, stay out).
    const std::string first12 = "155.191.252.248,245.246.247.248,245.254.255.245,245.255.255.254,245.55.254.254,"
                                "255.255.255.255,52.255.142.246,57.237.255.253,57.237.255.254,63.255.253.222,"
                                "63.87.254.155,83.239.250.250";
    const struct {
        bool portGuess;
        bool multiHolePunch;
        const char* natValueT;
    } rows[] = {{false, true, "268435454"}, {false, false, "268435454"}, {true, false, "268435453"}, {true, true, "7"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.natValueT);
        ClientRun run(row.portGuess, row.multiHolePunch);
        P2PLinkThroughTestAccess::setHostIps(*run.client, hostIps);
        run.client->setLocalValueT(7);
        const ParsedMessage req = run.firstRequest();
        ASSERT_TRUE(req.ok);
        EXPECT_EQ(req.kind, P2P_MSG_POST);
        EXPECT_EQ(req.uri, std::string("/device/") + kDevice + "/p2p-channel");
        EXPECT_TRUE(req.authenticated);
        EXPECT_NE(req.cseq, 0);
        EXPECT_EQ(static_cast<uint32_t>(req.cseq), run.client->getCSeq());
        EXPECT_EQ(req.body.at("IpEncrpt"), "true");
        EXPECT_EQ(req.body.at("version"), "5.3.1");
        EXPECT_EQ(req.body.at("NatValueT"), row.natValueT);
        EXPECT_EQ(req.body.at("LocalAddr"),
                  first12 + ":" + std::to_string(P2PLinkThroughTestAccess::port(*run.client)));
        EXPECT_EQ(req.body.count("PubAddr"), 0u);
        // Eight hexadecimal numbers.
        const std::string id = req.body.at("Identify");
        unsigned v[9];
        EXPECT_EQ(sscanf(id.c_str(), "%x %x %x %x %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                         &v[7], &v[8]),
                  8)
            << id;
        EXPECT_EQ(req.body.size(), 5u);
    }
}

// Without an IPv4 address of its own the client sends no made-up one: "LocalAddr" is left out.
TEST(P2PChannelClient, NoHostAddressSendsNoLocalAddr)
{
    CLogCapture log;
    ClientRun run;
    P2PLinkThroughTestAccess::setHostIps(*run.client, {});
    const ParsedMessage req = run.firstRequest();
    ASSERT_TRUE(req.ok);
    EXPECT_EQ(req.body.count("LocalAddr"), 0u);
    EXPECT_EQ(req.body.count("PubAddr"), 0u);
    EXPECT_EQ(req.body.count("Identify"), 1u);
    EXPECT_EQ(log.count("get localIP failed\n", 1), 1);
}

// A socket without an address: the client cannot start and says so at every step, but
// still reports the failure once the 10 s are over instead of waiting for good.
TEST(P2PChannelClient, SocketWithoutAddressFailsAfterTenSeconds)
{
    CLogCapture log;
    ClientRun run;
    P2PLinkThroughTestAccess::dropSocket(*run.client);
    run.runUntil([&] { return !run.recorder.results().empty(); }, 12000);
    ASSERT_EQ(run.recorder.results().size(), 1u);
    EXPECT_EQ(run.recorder.results()[0].state, linkThroughFailed);
    EXPECT_GT(run.elapsed(), 10000u);
    EXPECT_LE(run.elapsed(), 10020u);
    EXPECT_GE(log.count("addr get ip failed! \n", 1), 1000);
    EXPECT_TRUE(run.sends.empty());
    EXPECT_EQ(run.server.drain(), 0);
}

// Silence: resends 100, 200, 400 ... ms apart with one CSeq, failure once 10000 ms passed.
TEST(P2PChannelClient, ResendsAtDoublingGapsThenFailsAfterTenSeconds)
{
    CLogCapture log;
    ClientRun run;
    run.runUntil([&] { return !run.recorder.results().empty(); }, 12000);
    ASSERT_EQ(run.recorder.results().size(), 1u);
    const Recorder::Result r = run.recorder.results()[0];
    EXPECT_EQ(r.state, linkThroughFailed);
    EXPECT_EQ(r.type, linkThroughP2P);
    EXPECT_EQ(r.info.localPort, kLocalPort);
    EXPECT_FALSE(r.info.socket);
    EXPECT_TRUE(r.info.deviceId.empty());
    EXPECT_GT(run.elapsed(), 10000u);
    EXPECT_LE(run.elapsed(), 10020u);
    EXPECT_EQ(run.client->getChannelState(), ChannelFinish);

    // A resend once the gap is exceeded (the heartbeat after sets the request off).
    ASSERT_EQ(run.sends.size(), 7u);
    int gap = 100;
    for (size_t i = 1; i < run.sends.size(); ++i, gap *= 2) {
        const uint64_t d = run.sends[i] - run.sends[i - 1];
        EXPECT_GT(d, static_cast<uint64_t>(gap)) << i;
        EXPECT_LE(d, static_cast<uint64_t>(gap + 20)) << i;
    }
    const std::string cseq = std::to_string(static_cast<int>(run.client->getCSeq()));
    std::set<int> seqs;
    for (size_t i = 0; i < run.sends.size(); ++i) {
        const ParsedMessage req = parse(run.server.next(2000));
        ASSERT_TRUE(req.ok) << i;
        seqs.insert(req.cseq);
    }
    EXPECT_EQ(seqs, std::set<int>{std::stoi(cseq)});
    EXPECT_EQ(log.count("wait p2p-channel response timeout! seq[" + cseq + "] localPort[4321]\n", 2), 1);

    // Finished: further heartbeats neither send nor report.
    for (int i = 0; i < 20; ++i) {
        advanceClockMs(1000);
        run.beat();
    }
    EXPECT_EQ(run.recorder.results().size(), 1u);
    EXPECT_EQ(run.server.drain(), 0);
}

// Provisional answers postpone the next resend, but the 10 s limit still counts from creation.
TEST(P2PChannelClient, ProvisionalAnswersPostponeResendsNotTheLimit)
{
    ClientRun run;
    const ParsedMessage req = run.firstRequest();
    ASSERT_TRUE(req.ok);
    // A 100 every 90 ms: the 100 ms gap never passes.
    uint64_t lastAnswer = run.elapsed();
    run.runUntil(
        [&] {
            if (run.elapsed() - lastAnswer >= 90) {
                run.server.send(answer(100, "Trying", req.cseq), run.fd());
                lastAnswer = run.elapsed();
            }
            return !run.recorder.results().empty();
        },
        12000);
    ASSERT_EQ(run.recorder.results().size(), 1u);
    EXPECT_EQ(run.recorder.results()[0].state, linkThroughFailed);
    EXPECT_GT(run.elapsed(), 10000u);
    EXPECT_LE(run.elapsed(), 10020u);
    EXPECT_EQ(run.sends.size(), 1u);
    EXPECT_EQ(run.server.drain(), 0);
}

// A 200 without "PubAddr" gives nothing to check against: dropped, the resends go on.
TEST(P2PChannelClient, AnswerWithoutPubAddrIsIgnored)
{
    ClientRun run;
    const ParsedMessage req = run.firstRequest();
    ASSERT_TRUE(req.ok);
    const BodyMap body = {{"LocalAddr", "10.2.0.10:40000"}, {"Identify", "1 2 3 4 5 6 7 8"}, {"version", "5.3.1"}};
    run.server.send(answer(200, "Server Nat Info!", req.cseq, body), run.fd());
    run.runUntil([&] { return !run.recorder.results().empty(); }, 12000);
    EXPECT_FALSE(run.client->isRemoteCandidatesSet());
    EXPECT_TRUE(run.recorder.versions().empty());
    ASSERT_EQ(run.recorder.results().size(), 1u);
    EXPECT_EQ(run.recorder.results()[0].state, linkThroughFailed);
    EXPECT_GT(run.elapsed(), 10000u);
    EXPECT_EQ(run.sends.size(), 7u);
}

// Any status but 100, 200 and 401 ends the set-up: the heartbeat that reads it reports
// the failure.
TEST(P2PChannelClient, ErrorAnswersFailTheSetUp)
{
    const struct {
        int status;
        const char* reason;
    } rows[] = {{403, "Forbidden"}, {503, "Stun Fail"}, {404, "Not Found"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        CLogCapture log;
        ClientRun run;
        const ParsedMessage req = run.firstRequest();
        ASSERT_TRUE(req.ok);
        run.server.send(answer(row.status, row.reason, req.cseq), run.fd());
        advanceClockMs(10);
        run.beat();
        const std::string error = "server error, [" + std::to_string(row.status) + ", " + row.reason + "]!\n";
        EXPECT_EQ(log.count(error, 1), 1);
        EXPECT_EQ(log.count("unvalid p2p channel state[9:" + stateText(9) + "]\n", 1), 1);
        // The error comes before the report of the state it left.
        std::vector<std::string> order;
        for (const auto& line : log.lines())
            if (line.level == 1)
                order.push_back(line.text.substr(0, 12));
        EXPECT_EQ(order, (std::vector<std::string>{"server error", "unvalid p2p "}));
        ASSERT_EQ(run.recorder.results().size(), 1u);
        EXPECT_EQ(run.recorder.results()[0].state, linkThroughFailed);
        EXPECT_EQ(run.recorder.results()[0].info.localPort, kLocalPort);
        EXPECT_EQ(run.client->getChannelState(), ChannelFinish);
        advanceClockMs(500);
        run.beat();
        EXPECT_EQ(run.recorder.results().size(), 1u);
        EXPECT_EQ(run.server.drain(), 0); // no resend after the failure
    }
}

TEST(P2PChannelClient, UnauthorizedAnswerKeepsResending)
{
    CLogCapture log;
    ClientRun run;
    const ParsedMessage req = run.firstRequest();
    ASSERT_TRUE(req.ok);
    run.server.send(answer(401, "Unauthorized", req.cseq), run.fd());
    run.runUntil([&] { return run.sends.size() == 3; }, 1000);
    EXPECT_EQ(log.count("server return [401, Unauthorized]!\n", 2), 1);
    EXPECT_EQ(run.sends.size(), 3u);
    EXPECT_TRUE(run.recorder.results().empty());
}

// While the adapter is not Online, answers wait in the queue; they count once it is.
TEST(P2PChannelClient, AnswersWaitWhileTheAdapterIsNotOnline)
{
    CLogCapture log;
    ClientRun run;
    const ParsedMessage req = run.firstRequest();
    ASSERT_TRUE(req.ok);
    run.owner->onEvent(2);
    run.server.send(answer(403, "Forbidden", req.cseq), run.fd());
    run.runUntil([] { return false; }, 500);
    EXPECT_EQ(log.countContaining("server error"), 0);
    EXPECT_TRUE(run.recorder.results().empty());
    EXPECT_GE(run.sends.size(), 3u); // the resends went on meanwhile
    run.owner->onEvent(1);
    run.runUntil([&] { return !run.recorder.results().empty(); }, 600);
    EXPECT_EQ(log.count("server error, [403, Forbidden]!\n", 1), 1);
    ASSERT_EQ(run.recorder.results().size(), 1u);
    EXPECT_EQ(run.recorder.results()[0].state, linkThroughFailed);
}

// First STUN message among the datagrams that reach the server: 1 plain, -1 inverted, 0 none.
int stunKind(ManualServer& server, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        const std::string d = server.next(50);
        if (d.size() < 20)
            continue;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(d.data());
        if (b[4] == 0x21 && b[5] == 0x12 && b[6] == 0xA4 && b[7] == 0x42)
            return 1;
        if (b[4] == 0xDE && b[5] == 0xED && b[6] == 0x5B && b[7] == 0xBD)
            return -1;
    }
    return 0;
}

// The 200 gives the candidates, the peer's version and value T; the checks then start,
// inverted only when the peer named its version.
TEST(P2PChannelClient, CandidateAnswerStartsTheChecks)
{
    // No row guesses ports: guessed checks would go to other ports of the shared loopback.
    const struct {
        const char* version; // nullptr: no "version"
        const char* natValueT; // nullptr: no "NatValueT"
        bool portGuess;
        int remoteT;
        int stun;
        const char* flow;
    } rows[] = {{"5.3.1", "1", false, 1, -1, "ICE without guess port"},
                {nullptr, nullptr, true, 0x0FFFFFFF, 1, "ICE, Old flow"},
                {"4.0.2", nullptr, true, 0x0FFFFFFF, -1, "ICE, Old flow"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flow);
        CLogCapture log;
        ClientRun run(row.portGuess);
        run.client->setLocalValueT(0);
        const ParsedMessage req = run.firstRequest();
        ASSERT_TRUE(req.ok);
        // The peer's public address is this test's server, so the checks come here.
        BodyMap body
            = {{"PubAddr", "127.0.0.1:" + std::to_string(run.server.port())}, {"Identify", "a b c d e f 10 11"}};
        if (row.version)
            body["version"] = row.version;
        if (row.natValueT)
            body["NatValueT"] = row.natValueT;
        run.server.send(answer(200, "Server Nat Info!", req.cseq, body), run.fd());
        advanceClockMs(10);
        run.beat();
        EXPECT_TRUE(run.client->isRemoteCandidatesSet());
        EXPECT_EQ(run.client->getRemoteValueT(), row.remoteT);
        EXPECT_EQ(run.recorder.versions(), std::vector<std::string>{row.version ? row.version : ""});
        EXPECT_EQ(run.client->getPeerVersion(), row.version ? row.version : "");
        advanceClockMs(10);
        run.beat();
        EXPECT_EQ(run.client->getChannelState(), ChannelIceStart);
        EXPECT_EQ(log.count(row.flow), 1);
        EXPECT_EQ(stunKind(run.server, 3000), row.stun);
    }
}

} // namespace
