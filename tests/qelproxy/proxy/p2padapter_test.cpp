// The proxy's P2P adapter (events, queues, modes, destruction) against the P2P service
// stand-in on loopback, and the event driver's thread and reactor.
#include "../p2psdk/DeviceTestUtil.h"

#include "Infra3/Log.h"
#include "Proxy/ProxyEventDriver.h"
#include "Proxy/ProxyP2PClient.h"

using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;

namespace {

// Each event code is fed after a different one, so a passing row shows that the code itself sets
// the state and is not left over from the row before.
TEST(ProxyP2PAdapter, EventsSetTheState)
{
    struct Row {
        unsigned event;
        P2PState state;
    } rows[] = {{1, P2POnline}, {2, P2POffline}, {3, P2PUnauthorized}, {4, P2PForbidden}, {7, P2PInit}};
    CProxyP2PClient adapter(CProxyP2PClient::MODE_DEVICE);
    for (const Row& row : rows) {
        // 1 + event % 3 picks the earlier event: 1 → 2, 2 → 3, 3 → 1, 4 → 2, 7 → 2, and each gives
        // a state other than the row's target.
        adapter.onEvent(1 + row.event % 3); // some other state first
        adapter.onEvent(row.event);
        EXPECT_EQ(adapter.getState(), row.state) << row.event;
    }
    // Capture starts here, so the count below sees only the two events that follow.
    CLogCapture log;
    adapter.onEvent(2);
    // Event 0 leaves the Offline from event 2 in place and logs the client-event destroy line
    // exactly once.
    adapter.onEvent(0);
    EXPECT_EQ(adapter.getState(), P2POffline);
    EXPECT_EQ(log.countContaining("p2p client event destory! this["), 1);
}

// Device mode keeps incoming requests in first-in, first-out order; client mode keeps neither
// requests nor responses.
TEST(ProxyP2PAdapter, RequestsPopInArrivalOrder)
{
    CProxyP2PClient device(CProxyP2PClient::MODE_DEVICE);
    CProxyP2PClient client(CProxyP2PClient::MODE_CLIENT);
    for (int cseq : {11, 12}) {
        P2PChannelRequest r;
        r.CSeq = cseq;
        r.op = "open";
        device.onRequest(r);
        client.onRequest(r);
        P2PResponse a;
        a.CSeq = cseq;
        client.onResponse(a);
    }
    P2PChannelRequest out;
    // A marker value: a failed pop must leave the caller's request as the last successful pop left
    // it, which the check after the third pop confirms.
    out.CSeq = 99;
    ASSERT_TRUE(device.popRequest(out));
    EXPECT_EQ(out.CSeq, 11);
    ASSERT_TRUE(device.popRequest(out));
    EXPECT_EQ(out.CSeq, 12);
    EXPECT_FALSE(device.popRequest(out));
    EXPECT_EQ(out.CSeq, 12);
    P2PResponse resp;
    // Only the client adapter was given a response, so the device adapter's response queue is
    // empty.
    EXPECT_FALSE(device.popResponse(resp));
    // A client-mode adapter keeps nothing: nothing would take it.
    EXPECT_FALSE(client.popRequest(out));
    EXPECT_FALSE(client.popResponse(resp));
}

// With neither createDevice nor setConfig called there is no SDK object, so each call fails and
// destruction has nothing to wait for, well under 500 ms.
TEST(ProxyP2PAdapter, WithoutSdkObjectDestroyedAtOnce)
{
    const int64_t start = p2ptest::nowMs();
    {
        CProxyP2PClient adapter(CProxyP2PClient::MODE_DEVICE);
        P2PResponse answer;
        EXPECT_FALSE(adapter.startDevice());
        EXPECT_FALSE(adapter.sendResponse(answer, -1, nullptr));
        EXPECT_FALSE(adapter.setDeviceInfo("{}"));
    }
    EXPECT_LT(p2ptest::nowMs() - start, 500);
}

// Each test gets its own loopback P2P service, started before the body; a failed start ends the
// test with the service's error text.
class ProxyP2PAdapterService : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(m_service.start(err)) << err;
    }
    p2ptest::Service m_service;
};

// Client mode: one configuration; isDeviceOnline asks only while Online; destruction
// reports the client's end and does not wait.
TEST_F(ProxyP2PAdapterService, ClientMode)
{
    // Registers the serial so that the service's online query for DEV-ADAPT has an answer.
    ASSERT_TRUE(m_service.ok(R"({"cmd":"register","serial":"DEV-ADAPT","ip":"127.0.0.1","port":40998,"instance":1})"));
    CLogCapture log;
    const int64_t start = p2ptest::nowMs();
    {
        CProxyP2PClient adapter(CProxyP2PClient::MODE_CLIENT);
        // createDevice is refused in client mode, and setConfig still succeeds after it.
        EXPECT_FALSE(adapter.createDevice(m_service.server(), nullptr, TSharedPtr<CProxyServerConfig>()));
        // setConfig reaches Online before it returns, since the state is read straight after with
        // no wait.
        ASSERT_TRUE(adapter.setConfig(m_service.server()));
        EXPECT_EQ(adapter.getState(), P2POnline);
        ServerInfo other = m_service.server();
        other.port = 9;
        // A second configuration is refused and the first one's server info is kept, as the
        // unchanged port shows.
        EXPECT_FALSE(adapter.setConfig(other));
        ServerInfo kept;
        adapter.getServerInfo(kept);
        EXPECT_EQ(kept.port, m_service.server().port);
        EXPECT_FALSE(adapter.startDevice());
        EXPECT_FALSE(adapter.stopDevice());

        EXPECT_TRUE(adapter.isServerOnline(3000));
        EXPECT_TRUE(adapter.isDeviceOnline("DEV-ADAPT", 3000));
        // Counts the online queries so far; the next two checks compare against it.
        const size_t asked = m_service.requests("/online/p2psrv/DEV-ADAPT").size();
        // Event 2 makes the adapter Offline, so isDeviceOnline answers false without sending a
        // query.
        adapter.onEvent(2);
        EXPECT_FALSE(adapter.isDeviceOnline("DEV-ADAPT", 3000));
        EXPECT_EQ(m_service.requests("/online/p2psrv/DEV-ADAPT").size(), asked);
        // Back at Online, the next isDeviceOnline sends exactly one query.
        adapter.onEvent(1);
        EXPECT_TRUE(adapter.isDeviceOnline("DEV-ADAPT", 3000));
        EXPECT_EQ(m_service.requests("/online/p2psrv/DEV-ADAPT").size(), asked + 1);
        // Cleared so that only lines logged during destruction remain.
        log.clear();
    }
    EXPECT_LT(p2ptest::nowMs() - start, 5000);
    std::vector<std::string> texts;
    // Keeps the text before the first '[' of each line naming this[ or this:[, so the order is
    // event-destroy line, then destructor line.
    for (const auto& l : log.lines())
        if (l.text.find("this[") != std::string::npos || l.text.find("this:[") != std::string::npos)
            texts.push_back(l.text.substr(0, l.text.find('[')));
    EXPECT_EQ(texts, (std::vector<std::string>{"p2p client event destory! this",
                                               "CProxyP2PClient::~CProxyP2PClient() this:"}));
}

// Device mode: Config, Login, then Online from the device's event; requests forwarded
// by the server are queued; stop gives OffLine.
TEST_F(ProxyP2PAdapterService, DeviceMode)
{
    p2ptest::AssignedServer server;
    // Points the service at the loopback server, which then forwards requests to the device.
    ASSERT_TRUE(m_service.ok(R"({"cmd":"set","ds":"127.0.0.1:)" + std::to_string(server.port()) + R"("})"));
    ServerInfo info = m_service.server();
    info.key = p2psvc::kDefaultDeviceKey;
    info.name = p2psvc::kDeviceUser;
    CProxyP2PClient adapter(CProxyP2PClient::MODE_DEVICE);
    TSharedPtr<CProxyServerConfig> options(new CProxyServerConfig());
    ASSERT_TRUE(adapter.createDevice(info, "DEV-ADAPT-D", options));
    EXPECT_FALSE(adapter.createDevice(info, "DEV-ADAPT-D", options));
    // After createDevice the adapter waits in Config and is not yet online, so both queries return
    // false within 100 ms.
    EXPECT_EQ(adapter.getState(), P2PConfig);
    EXPECT_FALSE(adapter.isServerOnline(100));
    EXPECT_FALSE(adapter.isDeviceOnline("DEV-ADAPT-D", 100));
    ASSERT_TRUE(adapter.startDevice());
    // Online comes later from the device's own event, so it is polled for up to 5 s.
    ASSERT_TRUE(p2ptest::waitFor([&] { return adapter.getState() == P2POnline; }, 5000));
    EXPECT_FALSE(adapter.startDevice());
    EXPECT_TRUE(adapter.setDeviceInfo("{}"));

    // The two requests come out of the queue in the order sent, told apart by op.
    server.sendToDevice("QXGET /device/DEV-ADAPT-D/open HTTP/1.1\r\nCSeq: 31\r\n\r\n");
    server.sendToDevice("QXGET /device/DEV-ADAPT-D/close HTTP/1.1\r\nCSeq: 32\r\n\r\n");
    P2PChannelRequest got;
    ASSERT_TRUE(p2ptest::waitFor([&] { return adapter.popRequest(got); }, 2000));
    EXPECT_EQ(got.op, "open");
    ASSERT_TRUE(p2ptest::waitFor([&] { return adapter.popRequest(got); }, 2000));
    EXPECT_EQ(got.op, "close");
    P2PResponse answer;
    answer.CSeq = 32;
    answer.status = 200;
    answer.reason = "OK";
    // The answer carries CSeq 32, and the server records exactly one answer.
    EXPECT_TRUE(adapter.sendResponse(answer, -1, nullptr));
    ASSERT_TRUE(p2ptest::waitFor([&] { return server.answers().size() == 1; }, 2000));

    // stopDevice sets Offline before it returns.
    ASSERT_TRUE(adapter.stopDevice());
    EXPECT_EQ(adapter.getState(), P2POffline);
}

std::atomic<int> g_ticks{0};
void countTick() { ++g_ticks; }

// -2 means the handler has not run yet; afterwards it holds the handler's thread id.
std::atomic<int> g_readyThread{-2};
// Reads the datagram so the socket does not stay readable, records the calling thread and returns
// true.
bool onReadable(int fd)
{
    char buf[64];
    (void)recv(fd, buf, sizeof buf, 0);
    g_readyThread = static_cast<int>(gettid());
    return true;
}

// The callback runs every round; the reactor is made on demand, once, and its handlers
// run on the driver's thread.
TEST(ProxyEventDriverTest, RoundsAndReactor)
{
    g_ticks = 0;
    p2ptest::Udp socketA, sender;
    {
        CProxyEventDriver driver{DriverCallback(&countTick)};
        // The first getReactor creates the reactor; the second call must return the same object.
        TSharedPtr<IReactorImp> reactor = driver.getReactor();
        ASSERT_TRUE(reactor);
        EXPECT_EQ(driver.getReactor().get(), reactor.get());
        EXPECT_STREQ(driver.getName(), "Proxy Event Driver");
        ASSERT_EQ(reactor->registFd(socketA.fd(), ReactorHandler(&onReadable)), 0);
        sender.sendTo("x", "127.0.0.1", socketA.port());
        ASSERT_TRUE(p2ptest::waitFor([&] { return g_readyThread.load() != -2; }, 2000));
        // The handler ran on the driver's own thread.
        EXPECT_EQ(g_readyThread.load(), driver.getThreadId());
        ASSERT_TRUE(p2ptest::waitFor([&] { return g_ticks.load() >= 5; }, 2000));
        reactor->unregistFd(socketA.fd());
    }
    // After the driver is destroyed the count must not move for 50 ms, so no round runs after
    // destruction.
    const int after = g_ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_ticks.load(), after);
}

} // namespace
