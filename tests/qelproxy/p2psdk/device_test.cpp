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
    int count(const std::string& prefix) { return static_cast<int>(m_service.requests(prefix).size()); }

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
        ASSERT_TRUE(target.waitEvents(2, 2000));
        EXPECT_FALSE(dev->isOnline());
        ASSERT_TRUE(dev->start(deviceServer()));
        ASSERT_TRUE(target.waitEvents(3, 5000));
        EXPECT_TRUE(dev->isOnline());
    }
    EXPECT_EQ(target.events(), (std::vector<unsigned>{1, 2, 1, 0}));
    EXPECT_EQ(count("/setup/device/DEV-TWICE"), 2);
}

// Refusals of getServer and setup: the event, the log line, state 1 and the next
// getServer only 10 s later.
TEST_F(P2PDeviceTest, RegistrationRefusals)
{
    struct Row {
        const char* path;
        int status;
        unsigned event;
        const char* line;
    } rows[] = {
        {"/online/p2psrv/", 401, 3, "get server fail, retrying...\n"},
        {"/online/p2psrv/", 403, 4, "get server fail, retrying...\n"},
        {"/setup/device/", 401, 3, "setup fail, re-get server\n"},
        {"/setup/device/", 403, 4, "setup fail, re-get server\n"},
    };
    CFrozenClock clock;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.status));
        const std::string serial = "DEV-REFUSED-" + std::to_string(n++);
        ASSERT_TRUE(m_service.ok(R"({"cmd":"clearFaults"})"));
        ASSERT_TRUE(m_service.ok(std::string(R"({"cmd":"fault","path":")") + row.path + R"(","status":)" +
                                 std::to_string(row.status) + "}"));
        CLogCapture log;
        p2ptest::DeviceTarget target;
        TSharedPtr<IP2PDevice> dev = makeDevice(serial, target);
        ASSERT_TRUE(dev->start(deviceServer()));
        ASSERT_TRUE(target.waitEvents(1, 8000));
        EXPECT_EQ(target.events()[0], row.event);
        ASSERT_TRUE(p2ptest::waitFor([&] { return log.has(row.line, Vantor::Infra::LOG_TRACE); }, 2000));
        EXPECT_FALSE(dev->isOnline());
        const int asked = count("/online/p2psrv/" + serial);
        ASSERT_TRUE(m_service.ok(R"({"cmd":"clearFaults"})"));
        tick(9);
        EXPECT_EQ(count("/online/p2psrv/" + serial), asked);
        tick(1);
        ASSERT_TRUE(target.waitEvents(2, 5000));
        EXPECT_EQ(count("/online/p2psrv/" + serial), asked + 1);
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
    ASSERT_TRUE(target.waitEvents(1, 3000));
    EXPECT_TRUE(dev->isOnline());
}

// On line: a heartbeat about every 21 s while answered; unanswered, three sends and then
// 20 s; a 404 answer starts the registration again at once.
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
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.count(hb) == 1; }, 2000));
    const std::string first = server.received().back();
    EXPECT_EQ(first, CP2PDeviceImpl::heartbeatText("DEV-HB", R"({"model":"Invented-1"})"));
    EXPECT_EQ(first.compare(0, 4, "GET "), 0);
    tick(1);
    tick(19);
    EXPECT_EQ(server.count(hb), 1);
    tick(1);
    EXPECT_EQ(server.count(hb), 2);

    // Unanswered: the next two fire 1 s apart, then a 20 s pause.
    server.setHeartbeatStatus(0);
    tick(1);
    tick(20);
    EXPECT_EQ(server.count(hb), 3);
    tick(1);
    EXPECT_EQ(server.count(hb), 4);
    tick(1);
    EXPECT_EQ(server.count(hb), 5);
    tick(1);
    tick(19);
    EXPECT_EQ(server.count(hb), 5);

    // A 404 makes the device register again without waiting.
    server.setHeartbeatStatus(404);
    tick(1);
    EXPECT_EQ(server.count(hb), 6);
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.count("/setup/device/DEV-HB") == 2; }, 5000));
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
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.count("/heartbeat/device/DEV-SILENT") == 1; }, 2000));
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
    ASSERT_TRUE(target.waitEvents(2, 2000));
    EXPECT_EQ(target.events()[1], 2u);
    EXPECT_TRUE(log.has("device disconnected!\n", Vantor::Infra::LOG_TRACE));
    ASSERT_TRUE(target.waitEvents(3, 5000));
    EXPECT_EQ(target.events()[2], 1u);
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
    ASSERT_TRUE(p2ptest::waitFor([&] { return target.requests().size() == 1; }, 2000));
    const P2PChannelRequest got = target.requests()[0];
    EXPECT_EQ(got.CSeq, 4242);
    EXPECT_EQ(got.id, "DEV-REQ");
    EXPECT_EQ(got.op, "p2p-channel");
    EXPECT_EQ(got.params, (BodyMap{{"LocalAddr", "192.168.1.10:40000"}}));

    server.sendToDevice(request);
    ASSERT_TRUE(p2ptest::waitFor(
        [&] { return log.has("request exist[4242]: op[p2p-channel] dev_id[DEV-REQ]\n", Vantor::Infra::LOG_TRACE); },
        2000));

    P2PResponse answer;
    answer.CSeq = 4242;
    answer.status = 200;
    answer.reason = "OK";
    answer.body["Result"] = "accepted";
    ASSERT_TRUE(dev->sendResponse(answer, -1, nullptr));
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.answers().size() == 1; }, 2000));
    server.sendToDevice(request);
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.answers().size() == 2; }, 2000));
    EXPECT_EQ(server.answers()[1], server.answers()[0]);
    EXPECT_EQ(p2ptest::header(server.answers()[0], "CSeq"), "4242");

    // Dropped: two separators, and a well-formed request from another address (sent
    // first, so the device reads it before the one that is taken).
    server.sendToDevice("QXGET /device/DEV-REQ HTTP/1.1\r\nCSeq: 5000\r\n\r\n");
    p2ptest::Udp stranger;
    stranger.sendTo("QXGET /device/DEV-REQ/open HTTP/1.1\r\nCSeq: 5001\r\n\r\n", server.deviceAddress());
    server.sendToDevice("QXGET /device/DEV-REQ/open HTTP/1.1\r\nCSeq: 5002\r\n\r\n");
    ASSERT_TRUE(p2ptest::waitFor([&] { return target.requests().size() == 2; }, 2000));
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
    p2ptest::DeviceTarget target;
    TSharedPtr<IP2PDevice> dev = makeDevice("DEV-LAN", target);
    p2ptest::Udp peer;
    auto ask = [&](const std::string& serial) {
        while (!peer.recv(0).empty()) {
        }
        peer.sendTo("QXGET /info/device/" + serial + " HTTP/1.1\r\n\r\n", "127.255.255.255", kLanBroadcastPort);
        return peer.recv(400);
    };
    EXPECT_EQ(ask("DEV-LAN"), "HTTP/1.1 404 Not Found\r\n\r\n");
    const std::string info = R"({"model":"Invented-LAN","channels":4})";
    ASSERT_TRUE(dev->setDeviceInfo(info.c_str()));
    const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(info.size()) + "\r\n\r\n" + info;
    EXPECT_EQ(ask("DEV-LAN"), json);
    EXPECT_EQ(ask("DEV-LANX"), "");
    EXPECT_EQ(ask("DEV-LA"), "");

    ASSERT_TRUE(m_config->setConfig(PROXY_OPTION_LOCAL, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ask("DEV-LAN"), "");
    ASSERT_TRUE(m_config->setConfig(PROXY_OPTION_LOCAL, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ask("DEV-LAN"), json);

    peer.sendTo("QXPOST /device/DEV-LA/local-channel HTTP/1.1\r\n\r\n", "127.255.255.255", kLanBroadcastPort);
    peer.sendTo("QXPOST /device/DEV-LAN/local-channel HTTP/1.1\r\n\r\n", "127.255.255.255", kLanBroadcastPort);
    ASSERT_TRUE(p2ptest::waitFor([&] { return target.requests().size() == 1; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(target.requests().size(), 1u);
    const P2PChannelRequest got = target.requests()[0];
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
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.count("/heartbeat/device/DEV-BIG") == 1; }, 2000));
    EXPECT_EQ(server.received().back(), CP2PDeviceImpl::heartbeatText("DEV-BIG", largest));
    EXPECT_FALSE(log.has("Info length is out of range, reset deviceInfo\n"));
}

// Two devices of one process keep their own heartbeat rhythm.
TEST_F(P2PDeviceTest, TwoDevicesKeepTheirHeartbeats)
{
    p2ptest::AssignedServer server;
    assignTo(server.port());
    CFrozenClock clock;
    p2ptest::DeviceTarget targetA, targetB;
    TSharedPtr<IP2PDevice> a = makeDevice("DEV-PAIR-A", targetA);
    TSharedPtr<IP2PDevice> b = makeDevice("DEV-PAIR-B", targetB);
    ASSERT_TRUE(a->start(deviceServer()));
    ASSERT_TRUE(b->start(deviceServer()));
    ASSERT_TRUE(targetA.waitEvents(1, 5000));
    ASSERT_TRUE(targetB.waitEvents(1, 5000));
    auto beats = [&](const char* serial) { return server.count(std::string("/heartbeat/device/") + serial); };
    ASSERT_TRUE(p2ptest::waitFor([&] { return beats("DEV-PAIR-A") == 1 && beats("DEV-PAIR-B") == 1; }, 2000));
    for (int round = 2; round <= 4; ++round) {
        tick(1);
        tick(20);
        EXPECT_EQ(beats("DEV-PAIR-A"), round);
        EXPECT_EQ(beats("DEV-PAIR-B"), round);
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
    ASSERT_TRUE(p2ptest::waitFor([&] { return target.requests().size() == 1; }, 2000));

    p2ptest::Udp link, peer;
    Vantor::NATTraver::Address to("127.0.0.1", static_cast<unsigned short>(peer.port()));
    P2PResponse answer;
    answer.CSeq = 901;
    answer.status = 200;
    answer.reason = "OK";
    ASSERT_TRUE(dev->sendResponse(answer, link.fd(), &to));
    sockaddr_in from{};
    const std::string first = peer.recv(2000, &from);
    EXPECT_EQ(p2ptest::header(first, "CSeq"), "901");
    EXPECT_EQ(ntohs(from.sin_port), link.port());
    server.sendToDevice(request);
    EXPECT_EQ(peer.recv(2000), first);
    EXPECT_TRUE(server.answers().empty());
    // The device still holds the caller's descriptor: it goes before the socket is closed.
    dev.reset();
}

} // namespace
