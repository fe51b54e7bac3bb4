// The P2P client on loopback: against the P2P service stand-in, a scripted server for
// answers the stand-in never gives, and a LAN responder reached through the broadcast
// switch.
#include "QueryTestUtil.h"

#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "Memory/SharedPtr.h"
#include "P2PSDK/P2PClient.h"

#include <set>

using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;

namespace {

// The exchanges a peer saw, first request of each: an answer slower than the first wait
// (a loaded machine) brings a resend of the same request, with the same CSeq.
std::vector<std::string> exchanges(const std::vector<std::string>& received)
{
    std::vector<std::string> first;
    std::set<std::string> seen;
    // Keeps the first request of each CSeq in arrival order, since insert reports false for a CSeq
    // already seen: CSeq values 1, 1, 2 give two entries.
    for (const std::string& request : received)
        if (seen.insert(p2ptest::header(request, "CSeq")).second)
            first.push_back(request);
    return first;
}

// Members are destroyed in reverse order, so m_client goes before m_service and m_events, and the
// recorder still exists while the client is being released.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        // A fatal failure in SetUp ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_service.start(err)) << err;
        m_client = TSharedPtr<IP2PClient>(createP2PClient(&m_events), P2PDeleter());
        ASSERT_TRUE(m_client);
    }
    void registerDevice(const std::string& serial, const std::string& info, int instance = 1)
    {
        Json::Value req;
        req["cmd"] = "register";
        req["serial"] = serial;
        req["ip"] = "127.0.0.1";
        req["port"] = 40999;
        req["instance"] = instance;
        req["info"] = info;
        ASSERT_TRUE(m_service.svc().Control(req)["ok"].asBool());
    }
    // A scripted server: "/online/p2psrv/" answers with US (none when null), every
    // other path with other.
    static p2ptest::ScriptedPeer::Script onlineThen(const char* us, const std::string& other)
    {
        // With no US, the lookup body carries only a DS element. This lets a test see how the
        // client handles a body without US.
        const std::string online =
            us ? p2ptest::answerText(200, "OK", "", std::string("<body><US>") + us + "</US></body>")
               : p2ptest::answerText(200, "OK", "", "<body><DS>127.0.0.1:9</DS></body>");
        // The strings are captured by value because the returned callable outlives this function.
        return [online, other](int, const std::string& request) {
            // rfind with a start of 0 matches only at position 0, so this is a prefix test.
            const bool isOnline = p2ptest::header(request, "URI").rfind("/online/p2psrv/", 0) == 0;
            return std::vector<std::string>{isOnline ? online : other};
        };
    }
    // Points a ServerInfo at a loopback port with the default client credentials.
    static ServerInfo at(int port)
    {
        ServerInfo s;
        s.ip = "127.0.0.1";
        s.port = static_cast<uint32_t>(port);
        s.key = p2psvc::kDefaultClientKey;
        s.name = p2psvc::kClientUser;
        return s;
    }

    p2ptest::Recorder m_events;
    p2ptest::Service m_service;
    // Set only after the peer exists, because its port is known only then. The peer's script reads
    // it when a request arrives.
    std::atomic<int> m_peerPort{0}; // a scripted server naming itself
    TSharedPtr<IP2PClient> m_client;
};

// A 403 on the probe counts as offline and is logged. A silent service also gives false, but with
// no offline line. The 300 ms wait keeps the silent case short.
TEST_F(ClientTest, ServerOnlineOnlyWith200)
{
    CLogCapture log;
    const ServerInfo server = m_service.server();
    const std::string name = "server<127.0.0.1:" + std::to_string(server.port) + ">";
    EXPECT_TRUE(m_client->isServerOnline(server, 3000));
    EXPECT_TRUE(log.has(name + " is online\n", Vantor::Infra::LOG_TRACE));

    ASSERT_TRUE(m_service.ok(R"({"cmd":"fault","path":"/probe/p2psrv","status":403})"));
    EXPECT_FALSE(m_client->isServerOnline(server, 3000));
    EXPECT_TRUE(log.has(name + " is offline\n", Vantor::Infra::LOG_TRACE));

    // Cleared so that the count below sees only lines from the silent case.
    log.clear();
    ASSERT_TRUE(m_service.ok(R"({"cmd":"silent","on":true})"));
    EXPECT_FALSE(m_client->isServerOnline(server, 300));
    EXPECT_EQ(log.countContaining("is offline"), 0);
}

TEST_F(ClientTest, DeviceOnlineThroughTheServerNamedInUS)
{
    registerDevice("QXTEST000D1", "");
    CLogCapture log;
    EXPECT_TRUE(m_client->isDeviceOnline(m_service.server(), "QXTEST000D1", 3000));
    const std::string us = "127.0.0.1:" + std::to_string(m_service.svc().SecondPort());
    EXPECT_TRUE(log.has("find device<QXTEST000D1> @ p2psrv us[" + us + "]\n"));
    EXPECT_TRUE(log.has("device<QXTEST000D1> is online\n"));
    EXPECT_FALSE(m_client->isDeviceOnline(m_service.server(), "QXTEST000D2", 3000));
    EXPECT_TRUE(log.has("device<QXTEST000D2> is offline\n"));
}

// US holds only ":port". The second exchange reaching this same peer shows that the empty host is
// taken as the queried server's address.
TEST_F(ClientTest, EmptyHostInUSMeansTheQueriedServer)
{
    p2ptest::ScriptedPeer peer([&](int, const std::string& request) {
        const std::string uri = p2ptest::header(request, "URI");
        if (uri.rfind("/online/p2psrv/", 0) == 0)
            return std::vector<std::string>{p2ptest::answerText(
                200, "OK", "", "<body><US>:" + std::to_string(m_peerPort.load()) + "</US></body>")};
        return std::vector<std::string>{p2ptest::answerText(200, "OK", "")};
    });
    // Stored before the client asks, so the script's US names this peer's port.
    m_peerPort = peer.port();
    EXPECT_TRUE(m_client->isDeviceOnline(at(peer.port()), "QXTEST000D3", 3000));
    const std::vector<std::string> got = exchanges(peer.received());
    // Two exchanges: the online lookup, then the probe of the device.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(p2ptest::header(got[1], "URI"), "/probe/device/QXTEST000D3");
}

// Cases: no port, an empty US, no US at all, port 0, and port 99999, which is above 65535.
TEST_F(ClientTest, UnusableUSEndsAfterOneExchange)
{
    const struct {
        const char* us;
    } cases[] = {{"127.0.0.1"}, {""}, {nullptr}, {"127.0.0.1:0"}, {"127.0.0.1:99999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.us ? c.us : "(no US)");
        // Every path other than the lookup answers 200 with "info". Any request sent on to an
        // unusable address would therefore let getFromServer succeed and write the buffer.
        p2ptest::ScriptedPeer peer(onlineThen(c.us, p2ptest::answerText(200, "OK", "", "info")));
        char buf[32] = "untouched";
        EXPECT_FALSE(m_client->isDeviceOnline(at(peer.port()), "QXTEST000D4", 3000));
        EXPECT_FALSE(m_client->getFromServer(at(peer.port()), "QXTEST000D4", sizeof buf, buf, 3000));
        // One look-up per call, and nothing asked of the unusable address.
        const std::vector<std::string> got = exchanges(peer.received());
        // One lookup from each of the two calls.
        EXPECT_EQ(got.size(), 2u);
        for (const std::string& request : got)
            EXPECT_EQ(p2ptest::header(request, "URI"), "/online/p2psrv/QXTEST000D4");
        EXPECT_STREQ(buf, "untouched");
    }
}

// The info is 29 characters long. The exact case hands over 29 of 30 bytes, the larger case 37,
// and the short case 28.
TEST_F(ClientTest, DeviceInformationFromTheServerFitsTheBuffer)
{
    const std::string info = "model=QX-Test-9;fw=0.0.1-test";
    const int size = static_cast<int>(info.size());
    registerDevice("QXTEST000I1", info);
    CLogCapture log;

    // Exactly the buffer: copied whole, nothing written behind it.
    std::vector<char> exact(static_cast<size_t>(size) + 1, '#');
    ASSERT_TRUE(m_client->getFromServer(m_service.server(), "QXTEST000I1", size, exact.data(), 3000));
    EXPECT_EQ(std::string(exact.data(), static_cast<size_t>(size)), info);
    // The byte after the 29 copied ones is still '#', so no terminator was written.
    EXPECT_EQ(exact[static_cast<size_t>(size)], '#');
    EXPECT_TRUE(log.has("Get From Server Success\n", Vantor::Infra::LOG_TRACE));

    // A larger buffer: terminated text.
    std::vector<char> larger(static_cast<size_t>(size) + 8, '#');
    ASSERT_TRUE(m_client->getFromServer(m_service.server(), "QXTEST000I1", size + 8, larger.data(), 3000));
    EXPECT_STREQ(larger.data(), info.c_str());

    // One byte short: refused, the buffer untouched.
    std::vector<char> shorter(static_cast<size_t>(size), '#');
    EXPECT_FALSE(m_client->getFromServer(m_service.server(), "QXTEST000I1", size - 1, shorter.data(), 3000));
    EXPECT_TRUE(log.has("Buffer Overflow\n", Vantor::Infra::LOG_ERROR));
    // The whole short buffer is compared, so not even a partial copy happened.
    EXPECT_EQ(std::string(shorter.begin(), shorter.end()), std::string(static_cast<size_t>(size), '#'));

    // No 401 retry on the information exchange.
    ASSERT_TRUE(m_service.ok(R"({"cmd":"fault","path":"/info/device/","status":401})"));
    EXPECT_FALSE(m_client->getFromServer(m_service.server(), "QXTEST000I1", size + 8, larger.data(), 3000));
    // Four exchanges, the refused one without a signed retry: a late answer on a loaded
    // machine brings only resends of the very datagram, with its Created.
    EXPECT_EQ(m_service.exchanges("/info/device/"), 4);
    const std::vector<Json::Value> asked = m_service.requests("/info/device/");
    // Every logged request that shares the last CSeq must carry the last one's Created, so resends
    // are never signed again.
    for (const Json::Value& e : asked) {
        if (e["cseq"] == asked.back()["cseq"]) {
            EXPECT_EQ(e["created"], asked.back()["created"]);
        }
    }
}

// Cases: a negative Content-Length, one too large for the body, one longer than the 3 bytes sent,
// and a 404. The 300 ms wait keeps each case short.
TEST_F(ClientTest, HostileInformationAnswersAreRefused)
{
    const std::string cases[] = {
        "HTTP/1.1 200 OK\r\nCSeq: 1\r\nContent-Length: -5\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nCSeq: 1\r\nContent-Length: 99999999999\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nCSeq: 1\r\nContent-Length: 10\r\n\r\nabc",
        p2ptest::answerText(404, "Not Found", "", "info"),
    };
    for (const std::string& answer : cases) {
        SCOPED_TRACE(answer);
        p2ptest::ScriptedPeer peer([&](int, const std::string& request) {
            const bool isOnline = p2ptest::header(request, "URI").rfind("/online/p2psrv/", 0) == 0;
            // US names this same peer, so the information request is sent back to it.
            const std::string us = "<body><US>127.0.0.1:" + std::to_string(m_peerPort.load()) + "</US></body>";
            return std::vector<std::string>{isOnline ? p2ptest::answerText(200, "OK", "", us) : answer};
        });
        // Stored before the client asks, so the US built in the script names this peer.
        m_peerPort = peer.port();
        char buf[64] = "untouched";
        // Buffers larger than the body are passed, so a refusal comes from the answer itself and
        // not from its size.
        EXPECT_FALSE(m_client->getFromServer(at(peer.port()), "QXTEST000I2", sizeof buf, buf, 300));
        EXPECT_STREQ(buf, "untouched");
    }
}

TEST_F(ClientTest, DeviceInfoWithoutBufferSendsNothing)
{
    CLogCapture log;
    // A null buffer is refused before any exchange.
    EXPECT_FALSE(m_client->getDeviceInfo(m_service.server(), "QXTEST000I3", 16, nullptr, 3000));
    EXPECT_TRUE(log.has("Invalid parameter\n", Vantor::Infra::LOG_ERROR));
    // "/" is a prefix of every path, so an empty list means the service logged no request at all.
    EXPECT_TRUE(m_service.requests("/").empty());
}

// No LAN responder runs, so the answer is the server's, delivered after the LAN wait. The 190 ms
// bound leaves 10 ms of slack on the 200 ms wait.
TEST_F(ClientTest, DeviceInfoFromTheServerWhenTheLanIsSilent)
{
    registerDevice("QXTEST000I4", "server-side-info");
    char buf[64];
    const int64_t begin = p2ptest::nowMs();
    ASSERT_TRUE(m_client->getDeviceInfo(m_service.server(), "QXTEST000I4", sizeof buf, buf, 3000));
    EXPECT_STREQ(buf, "server-side-info");
    // The LAN query waits its 300 ms: one broadcast, one 200 ms wait.
    EXPECT_GE(p2ptest::nowMs() - begin, 190);
}

TEST_F(ClientTest, LanQueryGoesToTheSwitchedBroadcastAddress)
{
    char serial[32];
    // The serial carries the process id modulo 1000000, which keeps it to 6 digits and apart from
    // serials in other processes that share the loopback broadcast.
    snprintf(serial, sizeof serial, "QXLAN%06d", static_cast<int>(getpid() % 1000000));
    p2ptest::LanResponder lan(serial, "answered-on-the-lan");
    ASSERT_TRUE(lan.ok());
    lan.start();
    char buf[64];
    // The server knows nothing of the device; the LAN answers.
    ASSERT_TRUE(m_client->getDeviceInfo(m_service.server(), serial, sizeof buf, buf, 500));
    EXPECT_STREQ(buf, "answered-on-the-lan");
    const std::vector<std::string> dest = lan.destinations();
    ASSERT_EQ(dest.size(), 1u);
    EXPECT_EQ(dest[0], "127.255.255.255");

    CLogCapture log;
    // getFromDevice asks only the LAN; no server is given.
    ASSERT_TRUE(m_client->getFromDevice(serial, sizeof buf, buf, 300));
    EXPECT_TRUE(log.has("Get From Device Success\n"));
    // 5 bytes cannot hold "answered-on-the-lan", which is 19 characters.
    EXPECT_FALSE(m_client->getFromDevice(serial, 5, buf, 300));
    EXPECT_TRUE(log.has("Buffer Overflow\n"));
    // Checks every query of the test, including both getFromDevice calls.
    for (const std::string& d : lan.destinations())
        EXPECT_EQ(d, "127.255.255.255") << "a query left for the limited broadcast address";
}

TEST_F(ClientTest, ChannelRequestsAnswerThroughOnResponseAndA401SetsTheOffset)
{
    const ServerInfo server = m_service.server();
    P2PChannelRequest req;
    req.op = "p2p-channel";
    req.id = "QXTEST000R1";
    ASSERT_TRUE(m_client->sendRequest(server, req, true));
    // sendRequest leaves a nonzero CSeq in req, and waitResponse keys on it.
    ASSERT_NE(req.CSeq, 0);
    P2PResponse resp = m_events.waitResponse(req.CSeq, 2000);
    EXPECT_EQ(resp.status, 404);

    // The service's clock runs an hour behind: the next request gets a 401 with its Date.
    ASSERT_TRUE(m_service.ok(R"({"cmd":"set","skewSec":-3600})"));
    P2PChannelRequest second;
    second.op = "p2p-channel";
    second.id = "QXTEST000R1";
    // The first request has no params and is logged as QXGET. This one and the third carry
    // NatValueT and are logged as QXPOST.
    second.params["NatValueT"] = "0";
    ASSERT_TRUE(m_client->sendRequest(server, second, true));
    resp = m_events.waitResponse(second.CSeq, 2000);
    EXPECT_EQ(resp.status, 401);
    // Learned before the answer was handed on.
    CP2PClientImpl* impl = static_cast<CP2PClientImpl*>(m_client.get());
    // The offset is +3600 while the third request's Created sits 3600 s behind local time, so it
    // is taken away from local time when signing.
    EXPECT_NEAR(impl->getServerTimeOffset(), 3600, 5);

    P2PChannelRequest third = second;
    // The copy's CSeq is cleared before sending, and waitResponse keys on the value sendRequest
    // leaves in it.
    third.CSeq = 0;
    ASSERT_TRUE(m_client->sendRequest(server, third, true));
    resp = m_events.waitResponse(third.CSeq, 2000);
    EXPECT_EQ(resp.status, 404);
    const std::vector<Json::Value> sent = m_service.requests("/device/QXTEST000R1/p2p-channel");
    // Three requests: the 404, the refused one, and the one signed on the service's clock.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["method"].asString(), "QXGET");
    EXPECT_EQ(sent[2]["method"].asString(), "QXPOST");
    EXPECT_NEAR(static_cast<double>(parseIsoTime(sent[2]["created"].asCString())
                                    - Vantor::Infra::getCalendarSeconds()),
                -3600.0, 5.0);
}

// b still owns the client after a.reset, so no event comes yet. Event 0 arrives once the last
// owner leaves the block.
TEST_F(ClientTest, ReleaseReportsEventZeroBeforeItReturns)
{
    p2ptest::Recorder events;
    IP2PClient* client = createP2PClient(&events);
    ASSERT_NE(client, nullptr);
    {
        TSharedPtr<IP2PClient> a(client, P2PDeleter());
        TSharedPtr<IP2PClient> b = a;
        a.reset();
        EXPECT_TRUE(events.events().empty());
    }
    EXPECT_EQ(events.events(), std::vector<unsigned>{0u});
}

TEST(CreateP2PClient, NullTargetStillSwitchesTheMethodWords)
{
    // Cleared first, so that a reading of 1 can only come from the call below.
    setMethodPrefix(0);
    EXPECT_EQ(createP2PClient(nullptr), nullptr);
    EXPECT_EQ(getMethodPrefix(), 1);
}

} // namespace
