// The relay set-up's requesting side against a P2P server and two agents the test plays
// on loopback, answer by answer; its time limits run on the heartbeat's own clock.
#include "LinkThroughTestUtil.h"
#include "RelayTestUtil.h"

#include "Infra3/TestSeams.h"
#include "LinkThrough/P2PLinkThroughRelay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Vantor::Qel;
using linktest::answer;
using linktest::ManualServer;
using linktest::parse;
using linktest::ParsedMessage;
using linktest::Recorder;
using Vantor::Infra::CLogCapture;

namespace {

const char kSerial[] = "RLYTEST0042";
const char kSoleToken[] = "made-up-sole-7f";
const char kReusableToken[] = "made-up-reuse-3c";

std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

// The P2P server (also the relay server) and both agents, each a socket of the test's.
struct ManualRelay {
    ManualServer server, sole, reusable;
    Recorder results;
    std::unique_ptr<CP2PLinkThroughRelay> relay;
    int32_t startCSeq = 0;
    uint64_t now = 0; // the heartbeats' clock stands still: nothing is resent unasked

    explicit ManualRelay(int streamType = 2)
    {
        relay.reset(new CP2PLinkThroughRelay(kSerial, server.server(), results.notify(), streamType, 6060));
        now = relay->getCreateTime();
    }
    int fd() { return RelayTestAccess::fd(*relay); }
    void beat() { relay->heartbeat(now); }
    // One heartbeat, then the request it sent to at.
    ParsedMessage sent(ManualServer& at)
    {
        beat();
        return parse(at.next(2000));
    }
    // The answer reaches our socket and one heartbeat takes it.
    void give(ManualServer& from, const std::string& text)
    {
        from.send(text, fd());
        beat();
    }

    // Relay server and agents known; returns with state 5.
    void toAgents(const BodyMap& relayAnswer)
    {
        const ParsedMessage online = sent(server);
        ASSERT_TRUE(online.ok);
        give(server, answer(200, "OK", online.cseq, relayAnswer));
    }
    void toBound()
    {
        toAgents({{"Address", local(server.port())}});
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const ParsedMessage multi = sent(server);
        ASSERT_TRUE(multi.ok);
        ASSERT_EQ(multi.uri, "/relay/multiagent");
        give(server, answer(200, "OK", multi.cseq,
                            {{"SoleAgent", local(sole.port())},
                             {"SoleAgentToken", kSoleToken},
                             {"ReusableAgent", local(reusable.port())},
                             {"ReusableAgentToken", kReusableToken}}));
        ASSERT_EQ(relay->getState(), RelayBindWait); // start and begin went in the same step
        const ParsedMessage start = parse(sole.next(2000));
        const ParsedMessage begin = parse(reusable.next(2000));
        ASSERT_TRUE(start.ok && begin.ok);
        startCSeq = start.cseq;
        sole.send(answer(200, "OK", start.cseq), fd());
        reusable.send(answer(200, "OK", begin.cseq), fd());
        beat();
        beat();
        ASSERT_EQ(relay->getState(), RelayBound);
    }
};

// Every request in order: paths, methods, signatures, bodies and CSeqs as the agents
// and the server read them.
TEST(RelayClientTest, RequestsInOrder)
{
    ManualRelay m;
    const ParsedMessage online = m.sent(m.server);
    ASSERT_TRUE(online.ok);
    EXPECT_EQ(online.uri, "/online/relay");
    EXPECT_EQ(online.kind, P2P_MSG_GET);
    EXPECT_TRUE(online.authenticated);
    EXPECT_NE(online.cseq, 0);
    EXPECT_EQ(m.relay->getState(), RelayGetRelayStart);
    EXPECT_EQ(m.relay->pendingText(online.cseq), "/online/relay");
    m.give(m.server, answer(200, "OK", online.cseq, {{"Address", local(m.server.port())}}));
    EXPECT_EQ(m.relay->getRelayServer().address, "127.0.0.1");
    EXPECT_EQ(m.relay->getRelayServer().port, m.server.port());
    EXPECT_EQ(m.relay->pendingText(online.cseq), "");
    EXPECT_EQ(m.relay->pendingCount(), 1u); // "/relay/multiagent", sent in the same step

    const ParsedMessage multi = parse(m.server.next(2000));
    ASSERT_TRUE(multi.ok);
    EXPECT_EQ(multi.uri, "/relay/multiagent");
    EXPECT_EQ(multi.kind, P2P_MSG_GET);
    EXPECT_NE(multi.cseq, online.cseq); // a new phase draws a new CSeq
    m.give(m.server, answer(200, "OK", multi.cseq,
                            {{"SoleAgent", local(m.sole.port())},
                             {"SoleAgentToken", kSoleToken},
                             {"ReusableAgent", local(m.reusable.port())},
                             {"ReusableAgentToken", kReusableToken}}));
    EXPECT_EQ(m.relay->getSoleAgent().token, kSoleToken);
    EXPECT_EQ(m.relay->getReusableAgent().port, m.reusable.port());

    const ParsedMessage start = parse(m.sole.next(2000));
    const ParsedMessage begin = parse(m.reusable.next(2000));
    ASSERT_TRUE(start.ok && begin.ok);
    EXPECT_EQ(start.uri, std::string("/relay/start/") + kSoleToken);
    EXPECT_EQ(start.kind, P2P_MSG_POST);
    EXPECT_EQ(start.body, (BodyMap{{"Client", ":0"}}));
    EXPECT_TRUE(start.authenticated);
    EXPECT_EQ(begin.uri, "/relay/begin");
    EXPECT_EQ(begin.body, (BodyMap{{"ReusableAgentToken", kReusableToken}}));
    EXPECT_EQ(begin.cseq, -start.cseq);
    EXPECT_NE(begin.cseq, 0);
    EXPECT_EQ(m.relay->getState(), RelayBindWait);
    EXPECT_EQ(m.relay->pendingText(start.cseq), "/relay/start/");
    EXPECT_EQ(m.relay->pendingText(begin.cseq), "/relay/begin");
}

// Each phase resends at 100, 200, 400 ... ms after its last send and keeps its CSeq; the
// heartbeat's clock decides, not the real one.
TEST(RelayClientTest, ResendsDoubleAndKeepTheirCSeq)
{
    ManualRelay m;
    const uint64_t t0 = m.relay->getCreateTime();
    m.relay->heartbeat(t0);
    const ParsedMessage first = parse(m.server.next(2000));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(m.relay->getResendInterval(), 100);
    uint64_t sentAt = t0;
    for (int interval : {100, 200, 400, 800}) {
        m.relay->heartbeat(sentAt + interval); // not later than the retry time yet
        m.relay->heartbeat(sentAt + interval);
        EXPECT_EQ(m.server.next(50), "") << interval;
        m.relay->heartbeat(sentAt + interval + 1); // back to the send state
        m.relay->heartbeat(sentAt + interval + 1);
        const ParsedMessage again = parse(m.server.next(2000));
        ASSERT_TRUE(again.ok) << interval;
        EXPECT_EQ(again.cseq, first.cseq);
        EXPECT_EQ(m.relay->getResendInterval(), interval * 2);
        sentAt += interval + 1;
    }
}

// The channel request by stream type, and the peer the answer names: the reusable agent
// when the answer carries "ReusableAgentToken", else the sole one. A 100 first leaves the
// CSeq pending for the final answer.
TEST(RelayClientTest, RelayChannelRequestAndAnswer)
{
    const struct {
        int stream;
        const char* type; // nullptr: no "Type"
        bool reusableKey;
        bool tryingFirst;
    } rows[] = {{0, nullptr, true, false}, {1, "audio", false, true}, {2, "video", true, true}, {7, "video", false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stream);
        ManualRelay m(row.stream);
        m.toBound();
        ASSERT_FALSE(HasFatalFailure());
        m.relay->setPeerVersion("5.3.1");
        CLogCapture log;
        const ParsedMessage req = m.sent(m.server);
        ASSERT_TRUE(req.ok);
        EXPECT_EQ(req.uri, std::string("/device/") + kSerial + "/relay-channel");
        EXPECT_EQ(req.kind, P2P_MSG_POST);
        EXPECT_NE(req.cseq, m.startCSeq);
        BodyMap expected{{"agentAddr", local(m.sole.port())},
                         {"ReusableAgent", local(m.reusable.port())},
                         {"ReusableAgentToken", kReusableToken}};
        if (row.type)
            expected["Type"] = row.type;
        EXPECT_EQ(req.body, expected);
        EXPECT_EQ(m.relay->getState(), RelayIceWaitConfig);
        EXPECT_EQ(log.count("peer version:5.3.1, we use relay-channel to link!\n", 4), 1);
        if (row.tryingFirst) {
            m.give(m.server, answer(100, "Trying", req.cseq));
            EXPECT_EQ(m.relay->pendingText(req.cseq), "relay-channel");
            EXPECT_EQ(m.relay->getState(), RelayIceWaitConfig);
        }
        BodyMap body{{"version", "5.3.1"}};
        if (row.reusableKey)
            body["ReusableAgentToken"] = "127.0.0.1";
        m.give(m.server, answer(200, "Server Nat Info!", req.cseq, body)); // reported in the same step
        EXPECT_EQ(m.relay->pendingText(req.cseq), "");
        EXPECT_EQ(log.count(row.reusableKey ? "Recv Response From Reusable Agent\n" : "Recv Response From Sole Agent\n",
                            4),
                  1);
        const auto results = m.results.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].state, linkThroughSucceeded);
        EXPECT_EQ(results[0].type, linkThroughRelay);
        const P2PLinkThroughInfo& info = results[0].info;
        EXPECT_EQ(info.connInfo.remote.port, row.reusableKey ? m.reusable.port() : m.sole.port());
        EXPECT_STREQ(info.connInfo.remote.address, "127.0.0.1");
        EXPECT_STREQ(info.connInfo.local.address, "0.0.0.0");
        ASSERT_TRUE(info.socket);
        EXPECT_EQ(info.socket->getFd(), m.fd());
        EXPECT_EQ(info.connInfo.fd, m.fd());
        EXPECT_EQ(info.deviceId, kSerial);
        EXPECT_EQ(info.localPort, 6060);
        EXPECT_EQ(info.streamType, row.stream);
        EXPECT_EQ(info.peerVersion, "5.3.1");
    }
}

// An empty version: "p2p-channel" with the sole agent as our public address and an
// all-zero identifier, nothing else of ours.
TEST(RelayClientTest, EmptyVersionAsksForP2PChannelThroughSoleAgent)
{
    ManualRelay m(1);
    m.toBound();
    ASSERT_FALSE(HasFatalFailure());
    m.relay->setPeerVersion("");
    CLogCapture log;
    const ParsedMessage req = m.sent(m.server);
    ASSERT_TRUE(req.ok);
    EXPECT_EQ(req.uri, std::string("/device/") + kSerial + "/p2p-channel");
    EXPECT_EQ(req.body, (BodyMap{{"Identify", "0 0 0 0 0 0 0 0"}, {"PubAddr", local(m.sole.port())}, {"Type", "audio"}}));
    EXPECT_EQ(log.count("peer version is empty, we use p2p-channel to link!\n", 4), 1);
    // Unreadable candidates leave the request pending; a readable answer gives them.
    m.give(m.server, answer(200, "OK", req.cseq, {{"LocalAddr", "10.1.1.1:5"}}));
    EXPECT_EQ(m.relay->pendingText(req.cseq), "p2p-channel");
    EXPECT_EQ(m.relay->getStateWord() & CP2PLinkThroughRelay::kDeviceCandidatesBit, 0u);
}

// The one budget: each wait fails 10000 ms after creation, whatever phase it is in, and
// the failure is reported at the next heartbeat with the local port alone.
TEST(RelayClientTest, BudgetEndsEveryWait)
{
    enum Reach { Online, NoAddress, Bound };
    const struct {
        Reach reach;
        const char* text;
        int level;
        int state;
    } rows[] = {{Online, "wait relay config timeout!!!\n", 2, RelayGetRelayFail},
                {NoAddress, "wait relay agent timeout!!!\n", 2, RelayAgentFail},
                {Bound, "onBindSucess timeout!!!\n", 2, RelayIceFail}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ManualRelay m;
        if (row.reach == Online) {
            m.beat();
        } else if (row.reach == NoAddress) {
            // 200 without "Address": the relay server stays empty and the requests go nowhere.
            m.toAgents({{"Agent", "made-up"}});
            EXPECT_EQ(m.relay->getRelayServer().address, "");
            EXPECT_EQ(m.relay->getRelayServer().port, 0);
            EXPECT_EQ(m.relay->getState(), RelayAgentStart);
        } else {
            m.toBound(); // and the version never comes
        }
        ASSERT_FALSE(HasFatalFailure());
        CLogCapture log;
        const uint64_t t0 = m.relay->getCreateTime();
        m.relay->heartbeat(t0 + 9999);
        m.relay->heartbeat(t0 + 9999);
        EXPECT_FALSE(log.has(row.text));
        EXPECT_TRUE(m.results.results().empty());
        m.relay->heartbeat(t0 + 10000);
        EXPECT_EQ(log.count(row.text, row.level), 1);
        EXPECT_EQ(m.relay->getState(), row.state);
        m.relay->heartbeat(t0 + 10001);
        EXPECT_EQ(m.relay->getState(), RelayIceFail);
        const auto results = m.results.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].state, linkThroughFailed);
        EXPECT_EQ(results[0].type, linkThroughRelay);
        EXPECT_EQ(results[0].info.localPort, 6060);
        EXPECT_FALSE(results[0].info.socket);
        EXPECT_EQ(log.countContaining("relay unvalid p2p channel state["), 1);
    }
}

// Answers to start and begin by status and order: any answer counts, a 401 steps back
// for the other one only, a refusal of the first answered fails, of the second goes on.
TEST(RelayClientTest, StartAndBeginAnswers)
{
    const struct {
        int startStatus;
        int beginStatus;
        bool beginFirst;
        int after; // state after both answers (or the first, when it fails)
    } rows[] = {{401, 200, false, RelayBound},
                {200, 403, false, RelayBound},
                {200, 401, false, RelayBound},
                {403, 200, false, RelayIceFail},
                {200, 500, true, RelayIceFail},
                {401, 0, false, RelayBindWait}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.startStatus) + "/" + std::to_string(row.beginStatus));
        ManualRelay m;
        m.toAgents({{"Address", local(m.server.port())}});
        ASSERT_FALSE(HasFatalFailure());
        const ParsedMessage multi = m.sent(m.server);
        m.give(m.server, answer(200, "OK", multi.cseq,
                                {{"SoleAgent", local(m.sole.port())},
                                 {"SoleAgentToken", kSoleToken},
                                 {"ReusableAgent", local(m.reusable.port())},
                                 {"ReusableAgentToken", kReusableToken}}));
        const ParsedMessage start = parse(m.sole.next(2000));
        const ParsedMessage begin = parse(m.reusable.next(2000));
        ASSERT_TRUE(start.ok && begin.ok);
        CLogCapture log;
        auto answerStart = [&] { m.give(m.sole, answer(row.startStatus, "Made Up", start.cseq)); };
        auto answerBegin = [&] {
            if (row.beginStatus)
                m.give(m.reusable, answer(row.beginStatus, "Made Up", begin.cseq));
        };
        // After a failure the owner drives the set-up no more.
        if (row.beginFirst) {
            answerBegin();
            if (m.relay->getState() != RelayIceFail)
                answerStart();
        } else {
            answerStart();
            EXPECT_EQ(log.count("/relay/start/ resp code: " + std::to_string(row.startStatus) + "\n", 4), 1);
            if (m.relay->getState() != RelayIceFail)
                answerBegin();
        }
        EXPECT_EQ(m.relay->getState(), row.after);
        if (row.after == RelayBindWait) {
            // The 401 sent only begin again, still unanswered, to the reusable agent alone.
            EXPECT_EQ(m.sole.next(100), "");
            const ParsedMessage again = parse(m.reusable.next(2000));
            ASSERT_TRUE(again.ok);
            EXPECT_EQ(again.cseq, begin.cseq);
            EXPECT_EQ(again.uri, "/relay/begin");
        }
        // A failure is reported in the step that took the refusal, a success not yet.
        const auto results = m.results.results();
        ASSERT_EQ(results.size(), row.after == RelayIceFail ? 1u : 0u);
        if (!results.empty()) {
            EXPECT_EQ(results[0].state, linkThroughFailed);
        }
    }
}

// Refusals of the other phases, and answers nobody asked for.
TEST(RelayClientTest, RefusalsAndStrayAnswers)
{
    {
        ManualRelay m;
        const ParsedMessage online = m.sent(m.server);
        CLogCapture log;
        m.give(m.server, answer(12345, "Made Up", online.cseq + 1)); // not pending
        EXPECT_EQ(log.count("recv retran message, [12345, Made Up]!\n", 2), 1);
        EXPECT_EQ(m.relay->getState(), RelayGetRelayStart);
        m.give(m.server, answer(401, "Unauthorized", online.cseq));
        EXPECT_EQ(m.relay->getState(), RelayGetRelayStart); // stepped back and sent again
        const ParsedMessage again = parse(m.server.next(2000));
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.uri, "/online/relay");
        m.give(m.server, answer(403, "Forbidden", online.cseq));
        EXPECT_EQ(log.count("resp code:[403][Forbidden]\n", 1), 1);
        EXPECT_EQ(m.relay->getState(), RelayIceFail); // failed and reported in the same step
        EXPECT_EQ(m.results.results().size(), 1u);
    }
    {
        ManualRelay m;
        m.toBound();
        ASSERT_FALSE(HasFatalFailure());
        m.relay->setPeerVersion("5.3.1");
        const ParsedMessage req = m.sent(m.server);
        m.give(m.server, answer(401, "Unauthorized", req.cseq));
        const ParsedMessage again = parse(m.server.next(2000));
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.cseq, req.cseq);
        EXPECT_EQ(again.uri, req.uri);
        m.give(m.server, answer(404, "Not Found", req.cseq));
        EXPECT_EQ(m.results.results().size(), 1u);
        EXPECT_EQ(m.results.results()[0].state, linkThroughFailed);
    }
}

// A 401 that arrives after the budget does not start the phase again: the set-up fails
// as the phase's wait would, in that same step (a server refusing every time would
// otherwise keep it sending for good).
TEST(RelayClientTest, RefusalPastTheBudgetEndsTheSetUp)
{
    const struct {
        bool agents; // the 401 answers "/relay/multiagent", else "/online/relay"
        const char* text;
        int level;
    } rows[] = {{false, "wait relay config timeout!!!\n", 2}, {true, "wait relay agent timeout!!!\n", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ManualRelay m;
        ParsedMessage req = m.sent(m.server);
        if (row.agents) {
            m.give(m.server, answer(200, "OK", req.cseq, {{"Address", local(m.server.port())}}));
            req = parse(m.server.next(2000));
            ASSERT_EQ(req.uri, "/relay/multiagent");
        }
        CLogCapture log;
        m.now = m.relay->getCreateTime() + CP2PLinkThroughRelay::kSetupTimeoutMs;
        m.give(m.server, answer(401, "Unauthorized", req.cseq));
        EXPECT_EQ(log.count(row.text, row.level), 1);
        EXPECT_EQ(m.server.next(100), ""); // not sent again
        EXPECT_EQ(m.relay->getState(), RelayIceFail);
        ASSERT_EQ(m.results.results().size(), 1u);
        EXPECT_EQ(m.results.results()[0].state, linkThroughFailed);
    }
}

} // namespace
