// The relay set-up against the P2P service stand-in on loopback: its relay server and
// agents (forwarding, faults, idle agents), the device's answers to relay requests, and
// whole links through an agent.
#include "../p2psdk/DeviceTestUtil.h"
#include "LinkThroughTestUtil.h"
#include "RelayTestUtil.h"

#include "Infra3/TestSeams.h"
#include "LinkThrough/LinkThroughServer.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "LinkThrough/P2PLinkThroughRelay.h"
#include "P2PSDK/P2PSDKChannelClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vantor::Qel;
using linktest::parse;
using linktest::ParsedMessage;
using linktest::Recorder;
using p2ptest::waitFor;
using relaytest::driveUntil;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;

namespace {

class RelayService : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(m_service.start(err)) << err;
    }
    // A signed request as the relay set-up sends it.
    std::string request(const std::string& op, int32_t cseq, const BodyMap& params = BodyMap(), const char* id = "")
    {
        P2PChannelRequest req;
        req.op = op;
        req.id = id;
        req.CSeq = cseq;
        req.params = params;
        char buf[4096];
        const int n = packChannelRequest(m_service.server(), req, true, 0, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // Asks the relay server for agents from peer; their ports and tokens.
    bool agents(p2ptest::Udp& peer, int& sole, std::string& soleToken, int& reusable, std::string& reusableToken)
    {
        peer.sendTo(request("/relay/multiagent", 31), "127.0.0.1", m_service.svc().RelayPort());
        ParsedMessage a = parse(peer.recv(2000));
        if (!a.ok || a.status != 200 || a.cseq != 31)
            return false;
        AgentInfo s, r;
        CP2PMessageParser::string2AgentAddr(a.body["SoleAgent"], s);
        CP2PMessageParser::string2AgentAddr(a.body["ReusableAgent"], r);
        sole = s.port;
        reusable = r.port;
        soleToken = a.body["SoleAgentToken"];
        reusableToken = a.body["ReusableAgentToken"];
        return s.address == "127.0.0.1" && r.address == "127.0.0.1" && sole > 0 && reusable > 0 && sole != reusable
            && !soleToken.empty() && !reusableToken.empty() && soleToken != reusableToken;
    }
    Json::Value agentList()
    {
        const Json::Value answer = m_service.control(R"({"cmd":"agents"})");
        return answer["agents"];
    }
    TSharedPtr<CProxyServerConfig> deviceOptions()
    {
        TSharedPtr<CProxyServerConfig> o(new CProxyServerConfig());
        o->setConfig(PROXY_OPTION_PORT_GUESS, 0);
        return o;
    }
    std::unique_ptr<CLinkThroughServerImpl> startDevice(const char* serial, Recorder& recorder)
    {
        std::unique_ptr<CLinkThroughServerImpl> s(new CLinkThroughServerImpl("127.0.0.1", m_service.svc().Port(),
                                                                             p2psvc::kDefaultDeviceKey, serial,
                                                                             recorder.notify(), deviceOptions(), ""));
        EXPECT_TRUE(waitFor([&] { return s->getState() == ProxyOnline; }, 5000));
        return s;
    }
    p2ptest::Service m_service;
};

// Datagrams of many sizes, both ways, arrive whole, in order and all of them.
TEST_F(RelayService, AgentCarriesDatagramsBothWaysInOrder)
{
    p2ptest::Udp client, device;
    int sole = 0, reusable = 0;
    std::string soleToken, reusableToken;
    ASSERT_TRUE(agents(client, sole, soleToken, reusable, reusableToken));
    client.sendTo(request("/relay/start/" + soleToken, 5, {{"Client", ":0"}}), "127.0.0.1", sole);
    const ParsedMessage started = parse(client.recv(2000));
    ASSERT_TRUE(started.ok);
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.cseq, 5);
    // Before anyone else has sent, the client's datagrams have nowhere to go.
    client.sendTo("made-up early datagram", "127.0.0.1", sole);
    device.sendTo("hello from the device side", "127.0.0.1", sole);
    sockaddr_in from{};
    ASSERT_EQ(client.recv(2000, &from), "hello from the device side");
    EXPECT_EQ(ntohs(from.sin_port), sole);
    EXPECT_EQ(device.recv(100), "");

    std::vector<std::string> sent;
    for (size_t size : {1u, 100u, 548u, 1316u, 1500u, 2048u})
        for (int i = 0; i < 20; ++i) {
            std::string d(size, static_cast<char>('a' + i));
            d[0] = static_cast<char>(sent.size() & 0x7f);
            sent.push_back(d);
        }
    for (const std::string& d : sent) {
        client.sendTo(d, "127.0.0.1", sole);
        device.sendTo(d, "127.0.0.1", sole);
        ASSERT_EQ(device.recv(2000), d) << d.size();
        ASSERT_EQ(client.recv(2000), d) << d.size();
    }
    const Json::Value list = agentList();
    ASSERT_EQ(list.size(), 2u);
    for (const Json::Value& a : list) {
        if (a["port"].asInt() != sole)
            continue;
        EXPECT_EQ(a["toClient"].asUInt64(), sent.size() + 1);
        EXPECT_EQ(a["fromClient"].asUInt64(), sent.size());
        EXPECT_EQ(a["client"].asString(), "127.0.0.1:" + std::to_string(client.port()));
        EXPECT_EQ(a["other"].asString(), "127.0.0.1:" + std::to_string(device.port()));
    }
}

// One direction stopped: the other still passes; "fromClient" likewise.
TEST_F(RelayService, AgentStopsOneDirection)
{
    for (const char* stopped : {"toClient", "fromClient"}) {
        SCOPED_TRACE(stopped);
        p2ptest::Udp client, device;
        int sole = 0, reusable = 0;
        std::string soleToken, reusableToken;
        ASSERT_TRUE(agents(client, sole, soleToken, reusable, reusableToken));
        client.sendTo(request("/relay/begin", -9, {{"ReusableAgentToken", reusableToken}}), "127.0.0.1", reusable);
        ASSERT_EQ(parse(client.recv(2000)).status, 200);
        device.sendTo("made-up opener", "127.0.0.1", reusable);
        ASSERT_EQ(client.recv(2000), "made-up opener");
        ASSERT_TRUE(m_service.ok(std::string(R"({"cmd":"relay",")") + stopped + R"(":false})"));
        const bool toClient = std::string(stopped) == "fromClient";
        for (int i = 0; i < 3; ++i) {
            device.sendTo("made-up to client", "127.0.0.1", reusable);
            client.sendTo("made-up to device", "127.0.0.1", reusable);
        }
        // The open direction's three arrive; the closed one's none, even after them.
        p2ptest::Udp& open = toClient ? client : device;
        p2ptest::Udp& shut = toClient ? device : client;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(open.recv(2000), toClient ? "made-up to client" : "made-up to device");
        EXPECT_EQ(shut.recv(300), "");
        ASSERT_TRUE(m_service.ok(R"({"cmd":"relay","toClient":true,"fromClient":true})"));
        device.sendTo("made-up after", "127.0.0.1", reusable);
        EXPECT_EQ(client.recv(2000), "made-up after");
    }
    EXPECT_FALSE(m_service.ok(R"({"cmd":"relay","toClient":1})"));
    EXPECT_FALSE(m_service.ok(R"({"cmd":"relay","idleMs":0})"));
}

// Agents nobody uses are freed; one in use stays while it carries datagrams.
TEST_F(RelayService, IdleAgentsAreFreed)
{
    ASSERT_TRUE(m_service.ok(R"({"cmd":"relay","idleMs":300})"));
    p2ptest::Udp client, device;
    int sole = 0, reusable = 0;
    std::string soleToken, reusableToken;
    ASSERT_TRUE(agents(client, sole, soleToken, reusable, reusableToken));
    EXPECT_EQ(agentList().size(), 2u);
    client.sendTo(request("/relay/start/" + soleToken, 6), "127.0.0.1", sole);
    ASSERT_EQ(parse(client.recv(2000)).status, 200);
    // Keep the sole agent busy past the reusable one's idle limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    bool reusableGone = false;
    while (!reusableGone && std::chrono::steady_clock::now() < until) {
        device.sendTo("made-up keepalive", "127.0.0.1", sole);
        EXPECT_EQ(client.recv(2000), "made-up keepalive");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Json::Value list = agentList();
        reusableGone = list.size() == 1u;
        if (reusableGone) {
            EXPECT_EQ(list[0]["port"].asInt(), sole);
        }
    }
    ASSERT_TRUE(reusableGone);
    ASSERT_TRUE(waitFor([&] { return agentList().empty(); }, 5000));
    int freed = 0;
    const Json::Value log = m_service.control(R"({"cmd":"log"})");
    for (const Json::Value& e : log["log"])
        freed += e["action"].asString() == "freed";
    EXPECT_EQ(freed, 2) << log;
}

// What the relay server and the agents refuse: unsigned requests, missing tokens,
// unknown paths; none of them binds an agent.
TEST_F(RelayService, RefusedRelayRequests)
{
    p2ptest::Udp client;
    int sole = 0, reusable = 0;
    std::string soleToken, reusableToken;
    ASSERT_TRUE(agents(client, sole, soleToken, reusable, reusableToken));
    const std::string unsigned_ = "QXGET /relay/multiagent HTTP/1.1\r\nCSeq: 3\r\n\r\n";
    const struct {
        std::string text;
        int port;
        int status;
    } rows[] = {{unsigned_, m_service.svc().RelayPort(), 401},
                {request("/relay/other", 4), m_service.svc().RelayPort(), 404},
                {request("/relay/start/", 5), sole, 400},
                {request("/relay/begin", 6), reusable, 400},
                {request("/relay/begin", 7, {{"Client", ":0"}}), reusable, 400}};
    for (const auto& row : rows) {
        client.sendTo(row.text, "127.0.0.1", row.port);
        const std::string got = client.recv(2000);
        const ParsedMessage a = parse(got);
        ASSERT_TRUE(a.ok) << row.text;
        EXPECT_EQ(a.status, row.status) << row.text;
        if (row.status == 401) {
            EXPECT_NE(got.find("\r\nDate: "), std::string::npos) << got;
        }
    }
    for (const Json::Value& a : agentList())
        EXPECT_EQ(a["client"].asString(), "");
}

// The set-up asks the P2P server for a relay once. Its answer may come after the first resend
// interval on a loaded machine: a resend is the same request (same CSeq), and none goes before
// the doubling schedule from 100 ms allows, counted from the set-up's start by the kernel's
// arrival stamps (the service's own log time is late while its thread is starved, which would
// hide an early resend).
void expectRelayAskedOnce(const std::vector<Json::Value>& sent, int64_t beginDay)
{
    ASSERT_FALSE(sent.empty());
    int64_t earliest = 0;
    int64_t interval = 100;
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["cseq"], sent[0]["cseq"]) << "request " << i << " is a resend";
        EXPECT_GE(p2ptest::dayDiffMs(beginDay, p2ptest::arrivalMs(sent[i])), earliest - 5) << "request " << i;
        earliest += interval;
        interval *= 2;
    }
}

// Faults at the service and what the set-up makes of them, up to the bound state.
TEST_F(RelayService, SetUpAgainstServiceFaults)
{
    const struct {
        const char* faults; // JSON objects, one a line
        bool bound;         // else failed at the budget or at once
        bool atBudget; // fails only when the budget ends
        const char* logText;
        int startRequests; // -1: not counted
        int multiRequestsAtLeast;
    } rows[] = {
        {"", true, false, nullptr, 1, 1},
        // Answered after the first resend interval: resent as the same request, bound all the same.
        {R"({"cmd":"fault","path":"/online/relay","delayMs":250})", true, false, nullptr, 1, 1},
        {R"({"cmd":"fault","path":"/relay/start/","status":401})", true, false, "/relay/start/ resp code: 401\n", 1, 1},
        {R"({"cmd":"fault","path":"/relay/begin","status":403,"delayMs":150})", true, false,
         "resp code:[403][Forbidden]\n", 1, 1},
        {R"({"cmd":"fault","path":"/relay/start/","status":403})"
         "\n"
         R"({"cmd":"fault","path":"/relay/begin","delayMs":300})",
         false, false, "resp code:[403][Forbidden]\n", 1, 1},
        {R"({"cmd":"fault","path":"/relay/multiagent","status":401})", false, true, "wait relay agent timeout!!!\n", 0,
         2},
        {R"({"cmd":"fault","path":"/relay/multiagent","silent":true})", false, true, "wait relay agent timeout!!!\n", 0,
         2},
        {R"({"cmd":"fault","path":"/relay/multiagent","status":403})", false, false, "resp code:[403][Forbidden]\n", 0,
         1},
        {R"({"cmd":"fault","path":"/relay/start/","silent":true})"
         "\n"
         R"({"cmd":"fault","path":"/relay/begin","silent":true})",
         false, true, "wait relay start config timeout!!!\n", -1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        ASSERT_TRUE(m_service.ok(R"({"cmd":"clearFaults"})"));
        ASSERT_TRUE(m_service.ok(R"({"cmd":"clearLog"})"));
        std::string faults = row.faults;
        for (size_t at = 0; at < faults.size();) {
            size_t nl = faults.find('\n', at);
            if (nl == std::string::npos)
                nl = faults.size();
            ASSERT_TRUE(m_service.ok(faults.substr(at, nl - at)));
            at = nl + 1;
        }
        Recorder results;
        CLogCapture log;
        const int64_t beginDay = p2ptest::dayTimeMs();
        CP2PLinkThroughRelay relay("RLYSVC0001", m_service.server(), results.notify(), 0, 7070);
        // Real heartbeats for the exchanges. An answered set-up is driven until its event, which
        // a loaded machine may hold past a second (its own budget ends it otherwise); a wait
        // that needs the budget gets it on the seam.
        const int driveMs = row.atBudget ? 1500 : static_cast<int>(CP2PLinkThroughRelay::kSetupTimeoutMs);
        driveUntil(
            relay, [&] { return relay.getState() == RelayBound || !results.results().empty(); }, driveMs);
        if (!row.bound && results.results().empty()) {
            // The time-out, then its report (in the same step when the budget ended a send state).
            relay.heartbeat(relay.getCreateTime() + CP2PLinkThroughRelay::kSetupTimeoutMs);
            if (results.results().empty())
                relay.heartbeat(relay.getCreateTime() + CP2PLinkThroughRelay::kSetupTimeoutMs + 1);
        }
        if (row.bound) {
            EXPECT_EQ(relay.getState(), RelayBound);
            EXPECT_TRUE(results.results().empty());
        } else {
            ASSERT_EQ(results.results().size(), 1u);
            EXPECT_EQ(results.results()[0].state, linkThroughFailed);
        }
        if (row.logText) {
            EXPECT_TRUE(log.has(row.logText)) << row.logText;
        }
        if (row.startRequests >= 0) {
            EXPECT_EQ(m_service.requests("/relay/start/").size(), static_cast<size_t>(row.startRequests));
        }
        EXPECT_GE(m_service.requests("/relay/multiagent").size(), static_cast<size_t>(row.multiRequestsAtLeast));
        expectRelayAskedOnce(m_service.requests("/online/relay"), beginDay);
    }
}

// The device's answer to a relay request goes to the agent the request names, from the
// set-up's socket: the reusable one when both its keys are there, else "agentAddr".
TEST_F(RelayService, DeviceAnswersThroughTheNamedAgent)
{
    Recorder recorder;
    std::unique_ptr<CLinkThroughServerImpl> device = startDevice("RLYDEV0001", recorder);
    ASSERT_FALSE(HasFatalFailure());
    p2ptest::Udp client, sole, reusable;
    const std::string soleText = "127.0.0.1:" + std::to_string(sole.port());
    const std::string reusableText = "127.0.0.1:" + std::to_string(reusable.port());
    enum To { Sole, Reusable, Nobody };
    const struct {
        int cseq;
        BodyMap params;
        To to;
        int stream;
    } rows[] = {
        {811, {{"agentAddr", soleText}, {"ReusableAgent", reusableText}, {"ReusableAgentToken", "tk-1"}}, Reusable, 0},
        {812, {{"ReusableAgent", reusableText}, {"ReusableAgentToken", "tk-2"}, {"Type", "audio"}}, Reusable, 1},
        {813, {{"agentAddr", soleText}, {"ReusableAgent", reusableText}, {"Type", "video"}}, Sole, 2},
        {814, {{"ReusableAgent", reusableText}}, Nobody, 0},
        // A host that does not resolve; its empty label keeps the look-up off the real network.
        {815, {{"agentAddr", "made-up..invalid:5000"}}, Nobody, 0},
        {816, {{"agentAddr", "127.0.0.1:70000"}}, Nobody, 0},
    };
    CLogCapture log;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cseq);
        const size_t before = recorder.results().size();
        client.sendTo(request("relay-channel", row.cseq, row.params, "RLYDEV0001"), "127.0.0.1",
                      m_service.svc().Port());
        if (row.to == Nobody) {
            EXPECT_EQ(sole.recv(300), "");
            EXPECT_EQ(reusable.recv(0), "");
            EXPECT_EQ(recorder.results().size(), before);
            continue;
        }
        p2ptest::Udp& agent = row.to == Sole ? sole : reusable;
        sockaddr_in from{};
        const std::string got = agent.recv(3000, &from);
        const ParsedMessage a = parse(got);
        ASSERT_TRUE(a.ok) << got;
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.reason, "Server Nat Info!");
        EXPECT_EQ(a.cseq, row.cseq);
        BodyMap expected{{"version", "5.3.1"}};
        if (row.to == Reusable)
            expected["ReusableAgentToken"] = "127.0.0.1"; // the agent's address, as peers read it
        EXPECT_EQ(a.body, expected);
        ASSERT_TRUE(waitFor([&] { return recorder.results().size() == before + 1; }, 3000));
        const Recorder::Result r = recorder.results().back();
        EXPECT_EQ(r.state, linkThroughSucceeded);
        EXPECT_EQ(r.info.streamType, row.stream);
        EXPECT_EQ(r.info.connInfo.remote.port, agent.port());
        EXPECT_STREQ(r.info.connInfo.remote.address, "127.0.0.1");
        ASSERT_TRUE(r.info.socket);
        // The link's socket is the one the answer came from.
        EXPECT_EQ(ntohs(from.sin_port), relaytest::localPortOf(r.info.socket->getFd()));
    }
    EXPECT_EQ(log.count("Bad Request\n", 1), 1);
    EXPECT_EQ(log.count("RelayChannel ReusableAgent Addr[127.0.0.1:" + std::to_string(reusable.port()) + "]\n", 4), 2);
    EXPECT_TRUE(waitFor([&] { return device->getCount() == 0; }, 3000));
}

// A whole link through the service's reusable agent to a device on loopback; a
// datagram then passes both ways over the sockets both ends report. (The variant without
// a version runs across the namespace bed, where the direct path can be closed.)
TEST_F(RelayService, WholeLinkThroughAgent)
{
    Recorder deviceResults;
    std::unique_ptr<CLinkThroughServerImpl> device = startDevice("RLYDEV0002", deviceResults);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* version : {"5.3.1", "6.0.2"}) {
        SCOPED_TRACE(version);
        const size_t before = deviceResults.results().size();
        Recorder results;
        CP2PLinkThroughRelay relay("RLYDEV0002", m_service.server(), results.notify(), 2, 7171);
        relay.setPeerVersion(version);
        ASSERT_TRUE(driveUntil(relay, [&] { return !results.results().empty(); }, 9000));
        const Recorder::Result r = results.results()[0];
        ASSERT_EQ(r.state, linkThroughSucceeded);
        ASSERT_TRUE(waitFor([&] { return deviceResults.results().size() > before; }, 5000));
        const Recorder::Result d = deviceResults.results().back();
        ASSERT_EQ(d.state, linkThroughSucceeded);
        // Both ends name an agent of the service as their peer, the same one.
        EXPECT_EQ(r.info.connInfo.remote.port, d.info.connInfo.remote.port);
        bool reusable = false;
        for (const Json::Value& a : agentList())
            reusable = reusable || (a["port"].asInt() == r.info.connInfo.remote.port && !a["sole"].asBool());
        EXPECT_TRUE(reusable);
        EXPECT_EQ(r.info.peerVersion, version);
        const int clientFd = r.info.socket->getFd(), deviceFd = d.info.socket->getFd();
        EXPECT_TRUE(linktest::delivers(clientFd, r.info.connInfo.remote.address, r.info.connInfo.remote.port, deviceFd,
                                       "made-up datagram client to device", 5000));
        EXPECT_TRUE(linktest::delivers(deviceFd, d.info.connInfo.remote.address, d.info.connInfo.remote.port, clientFd,
                                       "made-up datagram device to client", 5000));
    }
}

} // namespace
