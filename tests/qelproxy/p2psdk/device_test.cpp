// The P2P device on loopback: registration against the P2P service stand-in (with its
// fault injection), heartbeats and requests against a scripted assigned server, and LAN
// answers through the broadcast switch. Long waits run on the frozen library clock.
#include "DeviceTestUtil.h"

#include "Infra3/Log.h"
#include "Memory/SharedPtr.h"

using namespace Vantor::Qel;
using Vantor::Infra::CFrozenClock;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;
using p2ptest::tick;

namespace {

class P2PDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(m_service.start(err)) << err;
        m_config = TSharedPtr<CProxyServerConfig>(new CProxyServerConfig());
    }
    TSharedPtr<IP2PDevice> makeDevice(const std::string& serial, p2ptest::DeviceTarget& target)
    {
        return TSharedPtr<IP2PDevice>(createP2PDevice(serial.c_str(), &target, m_config), P2PDeleter());
    }
    ServerInfo deviceServer()
    {
        ServerInfo s = m_service.server();
        s.key = p2psvc::kDefaultDeviceKey;
        s.name = p2psvc::kDeviceUser;
        return s;
    }
    // The stand-in sends the device on to the scripted server.
    void assignTo(int port)
    {
        ASSERT_TRUE(m_service.ok(R"({"cmd":"set","ds":"127.0.0.1:)" + std::to_string(port) + R"("})"));
    }
    // The stand-in logs a request before its answer can reach the device.
    int exchanges(const std::string& prefix) { return m_service.exchanges(prefix); }

    p2ptest::Service m_service;
    TSharedPtr<CProxyServerConfig> m_config;
};

TEST_F(P2PDeviceTest, ArgumentsAndStartTwice)
{
    p2ptest::DeviceTarget target;
    EXPECT_EQ(createP2PDevice(nullptr, &target, m_config), nullptr);
    EXPECT_EQ(createP2PDevice("DEV1", nullptr, m_config), nullptr);
    CFrozenClock clock;
    {
        TSharedPtr<IP2PDevice> dev = makeDevice("DEV-TWICE", target);
        ASSERT_TRUE(dev->start(deviceServer()));
        ASSERT_TRUE(target.waitEvents(1, 5000));
        EXPECT_FALSE(dev->start(deviceServer()));
        EXPECT_TRUE(dev->isOnline());
        // Stop ends the registration; a later start registers again.
        ASSERT_TRUE(dev->stop());
        ASSERT_TRUE(target.waitEvents(2, 5000));
        EXPECT_FALSE(dev->isOnline());
        ASSERT_TRUE(dev->start(deviceServer()));
        ASSERT_TRUE(target.waitEvents(3, 5000));
        EXPECT_TRUE(dev->isOnline());
    }
    EXPECT_EQ(target.events(), (std::vector<unsigned>{1, 2, 1, 0}));
    EXPECT_EQ(exchanges("/setup/device/DEV-TWICE"), 2);
}

// Refusals of getServer and setup: the event, the log line, state 1 and the next
// getServer only 10 s later. A slow refusal is resent, and stays one exchange; on the
// device's socket the resend's late answer refuses no later setup.
TEST_F(P2PDeviceTest, RegistrationRefusals)
{
    struct Row {
        const char* path;
        int status;
        int delayMs; // above the first wait of 200 ms: the request is resent
        unsigned event;
        const char* line;
    } rows[] = {
        {"/online/p2psrv/", 401, 0, 3, "get server fail, retrying...\n"},
        {"/online/p2psrv/", 403, 0, 4, "get server fail, retrying...\n"},
        {"/setup/device/", 401, 0, 3, "setup fail, re-get server\n"},
        {"/setup/device/", 403, 0, 4, "setup fail, re-get server\n"},
        {"/online/p2psrv/", 403, 300, 4, "get server fail, retrying...\n"},
        {"/setup/device/", 403, 300, 4, "setup fail, re-get server\n"},
    };
    CFrozenClock clock;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.status) + " after " + std::to_string(row.delayMs)
                     + " ms");
        const std::string serial = "DEV-REFUSED-" + std::to_string(n++);
        ASSERT_TRUE(m_service.ok(R"({"cmd":"clearFaults"})"));
        ASSERT_TRUE(m_service.ok(std::string(R"({"cmd":"fault","path":")") + row.path + R"(","status":)"
                                 + std::to_string(row.status) + R"(,"delayMs":)" + std::to_string(row.delayMs) + "}"));
        CLogCapture log;
        p2ptest::DeviceTarget target;
        TSharedPtr<IP2PDevice> dev = makeDevice(serial, target);
        ASSERT_TRUE(dev->start(deviceServer()));
        ASSERT_TRUE(target.waitEvents(1, 8000));
        EXPECT_EQ(target.events()[0], row.event);
        ASSERT_TRUE(p2ptest::waitFor([&] { return log.has(row.line, Vantor::Infra::LOG_TRACE); }, 5000));
        EXPECT_FALSE(dev->isOnline());
        const std::string online = "/online/p2psrv/" + serial;
        EXPECT_EQ(exchanges(online), 1);
        if (row.delayMs > 0) {
            // The resend's answer is on its way to the socket the next exchange uses. A query
            // thread starved past the answer's arrival takes it without resending: the row
            // then has nothing late, which the unloaded runs do not miss.
            const std::string refused = row.path + serial;
            p2ptest::waitFor([&] { return m_service.requests(refused).size() >= 2; }, 1000);
            EXPECT_EQ(exchanges(refused), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(row.delayMs + 100));
        }
        ASSERT_TRUE(m_service.ok(R"({"cmd":"clearFaults"})"));
        // A getServer asked within the tick has ended (and is logged) before the tick returns.
        tick(9);
        EXPECT_EQ(exchanges(online), 1);
        tick(1);
        ASSERT_TRUE(target.waitEvents(2, 5000));
        EXPECT_EQ(exchanges(online), 2);
        EXPECT_EQ(target.events()[1], 1u);
        EXPECT_TRUE(dev->isOnline());
    }
}

// "DS" without an address means the main server's address.
TEST_F(P2PDeviceTest, AssignedPortOnMainAddress)
{
    p2ptest::Udp at7000(7000);
    if (at7000.fd() < 0)
        GTEST_SKIP() << "127.0.0.1:7000 is taken";
    ASSERT_TRUE(m_service.ok(R"({"cmd":"set","ds":":7000"})"));
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-7000", target);
    ASSERT_TRUE(dev->start(deviceServer()));
    sockaddr_in from{};
    const std::string setup = at7000.recv(5000, &from);
    EXPECT_EQ(p2ptest::header(setup, "URI"), "/setup/device/DEV-7000");
    at7000.sendTo(p2ptest::answerWithCSeq(200, "OK", atoi(p2ptest::header(setup, "CSeq").c_str())), from);
    ASSERT_TRUE(target.waitEvents(1, 5000));
    EXPECT_TRUE(dev->isOnline());
}

// On line: a heartbeat about every 21 s while answered; unanswered, three sends and then
// 20 s; a 404 answer starts the registration again at once. The clock moves on only after
// the server has the heartbeat and the device has read its answer (a later answer would
// bring a resend), and a count of none sent waits for the server to have read everything.
TEST_F(P2PDeviceTest, Heartbeats)
{
    p2ptest::AssignedServer server;
    assignTo(server.port());
    CFrozenClock clock;
    CLogCapture log;
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-HB", target);
    ASSERT_TRUE(dev->setDeviceInfo(R"({"model":"Invented-1"})"));
    ASSERT_TRUE(dev->start(deviceServer()));
    ASSERT_TRUE(target.waitEvents(1, 5000));
    const std::string hb = "/heartbeat/device/DEV-HB";
    const auto answered = [&](int n) {
        return p2ptest::waitFor([&] { return log.count("recv 200 OK\n", Vantor::Infra::LOG_TRACE) >= n; }, 5000);
    };
    ASSERT_EQ(server.countWhenAt(hb, 1), 1);
    const std::string first = server.received().back();
    EXPECT_EQ(first, CP2PDeviceImpl::heartbeatText("DEV-HB", R"({"model":"Invented-1"})"));
    EXPECT_EQ(first.compare(0, 4, "GET "), 0);
    ASSERT_TRUE(answered(1));
    tick(1);
    tick(19);
    ASSERT_TRUE(server.heardAll());
    EXPECT_EQ(server.count(hb), 1);
    tick(1);
    EXPECT_EQ(server.countWhenAt(hb, 2), 2);
    ASSERT_TRUE(answered(2));

    // Unanswered: the next two fire 1 s apart, then a 20 s pause.
    server.setHeartbeatStatus(0);
    tick(1);
    tick(20);
    EXPECT_EQ(server.countWhenAt(hb, 3), 3);
    tick(1);
    EXPECT_EQ(server.countWhenAt(hb, 4), 4);
    tick(1);
    EXPECT_EQ(server.countWhenAt(hb, 5), 5);
    tick(1);
    tick(19);
    ASSERT_TRUE(server.heardAll());
    EXPECT_EQ(server.count(hb), 5);

    // A 404 makes the device register again without waiting.
    server.setHeartbeatStatus(404);
    tick(1);
    EXPECT_EQ(server.countWhenAt(hb, 6), 6);
    ASSERT_TRUE(target.waitEvents(2, 5000));
    EXPECT_EQ(server.exchanges("/setup/device/DEV-HB"), 2);
    EXPECT_TRUE(log.has("device heartbeat fail, will re-get server right now!\n", Vantor::Infra::LOG_TRACE));
    EXPECT_EQ(target.events(), (std::vector<unsigned>{1, 1}));
}

// Silenced heartbeats: off line at the first timer tick 75 s or more after the last 200
// (the registration then starts again).
TEST_F(P2PDeviceTest, OffLineAfterSilence)
{
    p2ptest::AssignedServer server;
    assignTo(server.port());
    server.setHeartbeatStatus(0);
    CFrozenClock clock;
    CLogCapture log;
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-SILENT", target);
    ASSERT_TRUE(dev->start(deviceServer()));
    ASSERT_TRUE(target.waitEvents(1, 5000));
    ASSERT_EQ(server.countWhenAt("/heartbeat/device/DEV-SILENT", 1), 1);
    // Ticks at +1, +2, +3, +23, ... +72: still on line.
    int elapsed = 0;
    for (int step : {1, 1, 1, 20, 1, 1, 1, 20, 1, 1, 1, 20, 1, 1, 1}) {
        tick(step);
        elapsed += step;
    }
    EXPECT_EQ(elapsed, 72);
    EXPECT_EQ(target.events(), (std::vector<unsigned>{1}));
    EXPECT_TRUE(dev->isOnline());
    tick(20);
    ASSERT_TRUE(target.waitEvents(2, 5000));
    EXPECT_EQ(target.events()[1], 2u);
    EXPECT_TRUE(log.has("device disconnected!\n", Vantor::Infra::LOG_TRACE));
    ASSERT_TRUE(target.waitEvents(3, 5000));
    EXPECT_EQ(target.events()[2], 1u);
}

// The setup counts only its own answer on the device's socket, where other exchanges'
// answers may be queued ahead of it: a refused setup's second answer (the answer to its
// resend), another sender's answer, a heartbeat's second refusal.
TEST_F(P2PDeviceTest, SetupTakesOnlyItsOwnAnswer)
{
    using p2ptest::Reply;
    struct Case {
        const char* name;
        p2ptest::Replies setup, heartbeat;
        int tickAfterFirst; // seconds; 0: the later events come by themselves
        std::vector<unsigned> events;
        int setups;
    };
    // The first request of its kind answered twice with status, later ones once with 200.
    const auto twiceFirst = [](int status) -> p2ptest::Replies {
        return [status](int i) {
            return i == 0 ? std::vector<Reply>{{status, p2ptest::FROM_SERVER}, {status, p2ptest::FROM_SERVER}}
                          : std::vector<Reply>{{200, p2ptest::FROM_SERVER}};
        };
    };
    // A refusal with the setup's CSeq from a stranger, then the server's 200.
    const auto strangerFirst = [](p2ptest::ReplyFrom stranger) -> p2ptest::Replies {
        return [stranger](int) { return std::vector<Reply>{{403, stranger}, {200, p2ptest::FROM_SERVER}}; };
    };
    const Case cases[] = {
        {"a refused setup answered twice", twiceFirst(403), nullptr, 10, {4, 1}, 2},
        {"another port of its address answers first", strangerFirst(p2ptest::FROM_OTHER_PORT), nullptr, 0, {1}, 1},
        {"its port on another address answers first", strangerFirst(p2ptest::FROM_OTHER_ADDRESS), nullptr, 0, {1}, 1},
        {"a heartbeat refused twice", nullptr, twiceFirst(404), 0, {1, 1}, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "DEV-OWN-" + std::to_string(n++);
        p2ptest::AssignedServer server;
        assignTo(server.port());
        if (c.setup)
            server.setSetupReplies(c.setup);
        if (c.heartbeat)
            server.setHeartbeatReplies(c.heartbeat);
        CFrozenClock clock;
        p2ptest::DeviceTarget target;
        TSharedPtr<IP2PDevice> dev = makeDevice(serial, target);
        ASSERT_TRUE(dev->start(deviceServer()));
        ASSERT_TRUE(target.waitEvents(1, 5000));
        if (c.tickAfterFirst > 0)
            tick(c.tickAfterFirst);
        target.waitEvents(c.events.size(), 5000);
        EXPECT_EQ(target.events(), c.events);
        EXPECT_TRUE(dev->isOnline());
        EXPECT_EQ(server.exchanges("/setup/device/" + serial), c.setups);
    }
}

// A setup answered twice: its second answer, read on line, answers no heartbeat, so the
// heartbeat is still resent 1 s later.
TEST_F(P2PDeviceTest, SetupsSecondAnswerIsNoHeartbeatAnswer)
{
    p2ptest::AssignedServer server;
    assignTo(server.port());
    server.setHeartbeatStatus(0);
    server.setSetupReplies([](int) {
        return std::vector<p2ptest::Reply>{{200, p2ptest::FROM_SERVER}, {200, p2ptest::FROM_SERVER}};
    });
    CFrozenClock clock;
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-DOUBLE", target);
    ASSERT_TRUE(dev->start(deviceServer()));
    ASSERT_TRUE(target.waitEvents(1, 5000));
    const std::string hb = "/heartbeat/device/DEV-DOUBLE";
    ASSERT_EQ(server.countWhenAt(hb, 1), 1);
    tick(1);
    EXPECT_EQ(server.countWhenAt(hb, 2), 2);
}

// Forwarded requests: the path gives id and op; a repeat before the answer is dropped,
// one after it gets the stored answer; short paths and other senders are dropped.
TEST_F(P2PDeviceTest, RequestsAndDuplicates)
{
    p2ptest::AssignedServer server;
    assignTo(server.port());
    CLogCapture log;
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-REQ", target);
    ASSERT_TRUE(dev->start(deviceServer()));
    ASSERT_TRUE(target.waitEvents(1, 5000));
    const std::string request =
        "QXPOST /device/DEV-REQ/p2p-channel HTTP/1.1\r\nCSeq: 4242\r\nContent-Type: \r\nContent-Length: 54\r\n\r\n"
        "<body><LocalAddr>192.168.1.10:40000</LocalAddr></body>";
    server.sendToDevice(request);
    ASSERT_TRUE(p2ptest::waitFor([&] { return target.requests().size() == 1; }, 5000));
    const P2PChannelRequest got = target.requests()[0];
    EXPECT_EQ(got.CSeq, 4242);
    EXPECT_EQ(got.id, "DEV-REQ");
    EXPECT_EQ(got.op, "p2p-channel");
    EXPECT_EQ(got.params, (BodyMap{{"LocalAddr", "192.168.1.10:40000"}}));

    server.sendToDevice(request);
    ASSERT_TRUE(p2ptest::waitFor(
        [&] { return log.has("request exist[4242]: op[p2p-channel] dev_id[DEV-REQ]\n", Vantor::Infra::LOG_TRACE); },
        5000));

    P2PResponse answer;
    answer.CSeq = 4242;
    answer.status = 200;
    answer.reason = "OK";
    answer.body["Result"] = "accepted";
    ASSERT_TRUE(dev->sendResponse(answer, -1, nullptr));
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.answers().size() == 1; }, 5000));
    server.sendToDevice(request);
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.answers().size() == 2; }, 5000));
    EXPECT_EQ(server.answers()[1], server.answers()[0]);
    EXPECT_EQ(p2ptest::header(server.answers()[0], "CSeq"), "4242");

    // Dropped: two separators, and a well-formed request from another address (sent
    // first, so the device reads it before the one that is taken).
    server.sendToDevice("QXGET /device/DEV-REQ HTTP/1.1\r\nCSeq: 5000\r\n\r\n");
    p2ptest::Udp stranger;
    stranger.sendTo("QXGET /device/DEV-REQ/open HTTP/1.1\r\nCSeq: 5001\r\n\r\n", server.deviceAddress());
    server.sendToDevice("QXGET /device/DEV-REQ/open HTTP/1.1\r\nCSeq: 5002\r\n\r\n");
    ASSERT_TRUE(p2ptest::waitFor([&] { return target.requests().size() == 2; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(target.requests().size(), 2u);
    EXPECT_EQ(target.requests()[1].CSeq, 5002);
    EXPECT_EQ(target.requests()[1].op, "open");
}

// LAN answers with option 9 on: the information for the exact serial only, 404 without
// information; "local-channel" carries the sender's address; switching the option off
// and on closes and binds the port again.
TEST_F(P2PDeviceTest, LanAnswers)
{
    ASSERT_TRUE(m_config->setConfig(PROXY_OPTION_LOCAL, 1));
    CLogCapture log;
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-LAN", target);
    CUdpClientSingleThread* udpThread = CUdpClientSingleThread::existing();
    p2ptest::Udp peer;
    const auto toLan = [&](const std::string& text) { peer.sendTo(text, "127.255.255.255", kLanBroadcastPort); };
    const auto query = [](const std::string& serial) { return "QXGET /info/device/" + serial + " HTTP/1.1\r\n\r\n"; };
    const std::string channel = "QXPOST /device/DEV-LAN/local-channel HTTP/1.1\r\n\r\n";
    // Nothing may wait before an answer: no late or doubled one.
    const auto ask = [&](const std::string& serial) {
        EXPECT_EQ(peer.recv(0), "");
        toLan(query(serial));
        return peer.recv(5000);
    };
    // The device reads its port in order: once a local-channel request sent behind the
    // query has reached the target, an answer to the query would be here already.
    const auto unanswered = [&](const std::string& serial) {
        const size_t before = target.requests().size();
        toLan(query(serial));
        toLan(channel);
        return p2ptest::waitFor([&] { return target.requests().size() > before; }, 5000) && peer.recv(0).empty();
    };
    EXPECT_EQ(ask("DEV-LAN"), "HTTP/1.1 404 Not Found\r\n\r\n");
    const std::string info = R"({"model":"Invented-LAN","channels":4})";
    ASSERT_TRUE(dev->setDeviceInfo(info.c_str()));
    const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(info.size()) + "\r\n\r\n" + info;
    EXPECT_EQ(ask("DEV-LAN"), json);
    EXPECT_TRUE(unanswered("DEV-LANX"));
    EXPECT_TRUE(unanswered("DEV-LA"));

    // Off: the port is closed at the next pass; a query then finds nobody, however many
    // passes follow.
    ASSERT_TRUE(m_config->setConfig(PROXY_OPTION_LOCAL, 0));
    p2ptest::settle(udpThread);
    toLan(query("DEV-LAN"));
    p2ptest::settle(udpThread);
    p2ptest::settle(udpThread);
    EXPECT_EQ(peer.recv(0), "");
    // On: bound again at the next pass.
    const int binds = log.count("bind success, port:28591\n", Vantor::Infra::LOG_TRACE);
    ASSERT_TRUE(m_config->setConfig(PROXY_OPTION_LOCAL, 1));
    ASSERT_TRUE(p2ptest::waitFor(
        [&] { return log.count("bind success, port:28591\n", Vantor::Infra::LOG_TRACE) > binds; }, 5000));
    EXPECT_EQ(ask("DEV-LAN"), json);

    // Only the exact serial's request is taken: an information query sent behind both is
    // answered after the device has read them.
    const size_t before = target.requests().size();
    toLan("QXPOST /device/DEV-LA/local-channel HTTP/1.1\r\n\r\n");
    toLan(channel);
    EXPECT_EQ(ask("DEV-LAN"), json);
    ASSERT_EQ(target.requests().size(), before + 1);
    const P2PChannelRequest got = target.requests().back();
    EXPECT_EQ(got.op, "local-channel");
    EXPECT_EQ(got.id, "DEV-LAN");
    EXPECT_EQ(got.CSeq, 0);
    EXPECT_EQ(got.params, (BodyMap{{"ClientIP", "127.0.0.1"}, {"ClientPort", std::to_string(peer.port())}}));
}

// Information is refused exactly when the heartbeat carrying it would pass 8192 bytes;
// the largest accepted still goes out whole.
TEST_F(P2PDeviceTest, InformationLimit)
{
    CLogCapture log;
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-BIG", target);
    // Content-Length has four digits here as at the limit.
    const size_t overhead = CP2PDeviceImpl::heartbeatText("DEV-BIG", std::string(1000, 'x')).size() - 1000;
    const std::string largest(8192 - overhead, 'x');
    ASSERT_EQ(CP2PDeviceImpl::heartbeatText("DEV-BIG", largest).size(), 8192u);
    EXPECT_FALSE(dev->setDeviceInfo(nullptr));
    EXPECT_TRUE(log.has("Invalid parameter\n", Vantor::Infra::LOG_ERROR));
    EXPECT_FALSE(dev->setDeviceInfo((largest + "x").c_str()));
    EXPECT_TRUE(log.has("DeviceInfo length is out of range\n", Vantor::Infra::LOG_ERROR));
    EXPECT_FALSE(dev->setDeviceInfo(std::string(8192, 'x').c_str()));
    EXPECT_TRUE(dev->setDeviceInfo(largest.c_str()));

    p2ptest::AssignedServer server;
    assignTo(server.port());
    ASSERT_TRUE(dev->start(deviceServer()));
    ASSERT_TRUE(target.waitEvents(1, 5000));
    ASSERT_EQ(server.countWhenAt("/heartbeat/device/DEV-BIG", 1), 1);
    EXPECT_EQ(server.received().back(), CP2PDeviceImpl::heartbeatText("DEV-BIG", largest));
    EXPECT_FALSE(log.has("Info length is out of range, reset deviceInfo\n"));
}

// Two devices of one process keep their own heartbeat rhythm.
TEST_F(P2PDeviceTest, TwoDevicesKeepTheirHeartbeats)
{
    p2ptest::AssignedServer server;
    assignTo(server.port());
    CFrozenClock clock;
    CLogCapture log;
    p2ptest::DeviceTarget targetA, targetB;
    TSharedPtr<IP2PDevice> a = makeDevice("DEV-PAIR-A", targetA);
    TSharedPtr<IP2PDevice> b = makeDevice("DEV-PAIR-B", targetB);
    ASSERT_TRUE(a->start(deviceServer()));
    ASSERT_TRUE(b->start(deviceServer()));
    ASSERT_TRUE(targetA.waitEvents(1, 5000));
    ASSERT_TRUE(targetB.waitEvents(1, 5000));
    const std::string beatsA = "/heartbeat/device/DEV-PAIR-A", beatsB = "/heartbeat/device/DEV-PAIR-B";
    // Both answers read before the clock moves on (a later one would bring a resend).
    const auto answered = [&](int round) {
        return p2ptest::waitFor([&] { return log.count("recv 200 OK\n", Vantor::Infra::LOG_TRACE) >= 2 * round; },
                                5000);
    };
    ASSERT_EQ(server.countWhenAt(beatsA, 1), 1);
    ASSERT_EQ(server.countWhenAt(beatsB, 1), 1);
    ASSERT_TRUE(answered(1));
    for (int round = 2; round <= 4; ++round) {
        SCOPED_TRACE(round);
        tick(1);
        tick(19);
        ASSERT_TRUE(server.heardAll());
        EXPECT_EQ(server.count(beatsA), round - 1);
        EXPECT_EQ(server.count(beatsB), round - 1);
        tick(1);
        EXPECT_EQ(server.countWhenAt(beatsA, round), round);
        EXPECT_EQ(server.countWhenAt(beatsB, round), round);
        ASSERT_TRUE(answered(round));
    }
    EXPECT_TRUE(a->isOnline());
    EXPECT_TRUE(b->isOnline());
}

// An answer sent from the caller's socket goes to the given address, and a repeated
// request gets it again from that socket.
TEST_F(P2PDeviceTest, ResponseFromCallerSocket)
{
    p2ptest::AssignedServer server;
    assignTo(server.port());
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-LINK", target);
    ASSERT_TRUE(dev->start(deviceServer()));
    ASSERT_TRUE(target.waitEvents(1, 5000));
    const std::string request = "QXGET /device/DEV-LINK/open HTTP/1.1\r\nCSeq: 901\r\n\r\n";
    server.sendToDevice(request);
    ASSERT_TRUE(p2ptest::waitFor([&] { return target.requests().size() == 1; }, 5000));

    p2ptest::Udp link, peer;
    Vantor::NATTraver::Address to("127.0.0.1", static_cast<unsigned short>(peer.port()));
    P2PResponse answer;
    answer.CSeq = 901;
    answer.status = 200;
    answer.reason = "OK";
    ASSERT_TRUE(dev->sendResponse(answer, link.fd(), &to));
    sockaddr_in from{};
    const std::string first = peer.recv(5000, &from);
    EXPECT_EQ(p2ptest::header(first, "CSeq"), "901");
    EXPECT_EQ(ntohs(from.sin_port), link.port());
    server.sendToDevice(request);
    EXPECT_EQ(peer.recv(5000), first);
    ASSERT_TRUE(server.heardAll());
    EXPECT_TRUE(server.answers().empty());
    // The device still holds the caller's descriptor: it goes before the socket is closed.
    dev.reset();
}

} // namespace
