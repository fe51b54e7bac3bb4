// The polled UDP client, the duplicate filter, the channel client's queue and the LAN
// broadcast switch.
#include "QueryTestUtil.h"

#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "P2PSDK/MsgFilter.h"
#include "P2PSDK/P2PSDKChannelClient.h"
#include "P2PSDK/UdpClient.h"

#include <cstdlib>
#include <ctime>

using namespace Vantor::Qel;
using Vantor::Memory::TSharedPtr;
using Vantor::NATTraver::Address;
using Vantor::NATTraver::Socket;
using p2ptest::waitFor;

namespace {

class Counter : public IUdpClientNotify {
public:
    void onTimer() override { ++timers; }
    void onPacket() override { check(); }
    void onBroadCast() override { check(); }
    void onClose() override { ++closes; }
    void check()
    {
        // Written by the test only after close returned: a later callback races here.
        if (closed)
            ++afterClose;
    }
    std::atomic<int> timers{0};
    std::atomic<int> closes{0};
    bool closed = false;
    int afterClose = 0;
};

TEST(UdpClient, TimerArmedAgainWithZeroFiresOnceAtTheNextPoll)
{
    Counter n;
    CUdpClient c(&n);
    ASSERT_TRUE(c.init());
    c.setTimer(10);
    c.setTimer(0);
    // A starved poll thread may take a while; a re-arming that kept the ten seconds would not
    // fire within this wait.
    EXPECT_TRUE(waitFor([&] { return n.timers.load() == 1; }, 5000));
    Vantor::Infra::CThread::sleep(100); // ten more polls
    EXPECT_EQ(n.timers.load(), 1);
    c.close();
    EXPECT_EQ(n.closes.load(), 1);
}

TEST(UdpClient, TimerWaitsForItsSecondsOnTheLibraryClock)
{
    Counter n;
    CUdpClient c(&n);
    ASSERT_TRUE(c.init());
    {
        Vantor::Infra::CFrozenClock frozen;
        // Whole seconds of the calendar: due somewhere in the tenth second. A timer on the
        // real clock would fire only after ten real seconds, well past the wait for a
        // starved poll thread.
        c.setTimer(10);
        Vantor::Infra::advanceClockMs(8999);
        Vantor::Infra::CThread::sleep(100);
        EXPECT_EQ(n.timers.load(), 0);
        Vantor::Infra::advanceClockMs(1001);
        EXPECT_TRUE(waitFor([&] { return n.timers.load() == 1; }, 5000));
    }
    Vantor::Infra::CThread::sleep(50);
    EXPECT_EQ(n.timers.load(), 1);
    c.close();
}

TEST(UdpClient, NoCallbackAfterCloseReturns)
{
    for (int round = 0; round < 30; ++round) {
        Counter n;
        CUdpClient c(&n);
        ASSERT_TRUE(c.init());
        Vantor::Infra::CThread::sleep(static_cast<unsigned>(round % 4) * 5);
        c.close();
        n.closed = true;
        Vantor::Infra::CThread::sleep(round % 5 == 0 ? 30 : 0);
        EXPECT_EQ(n.afterClose, 0);
        EXPECT_EQ(n.closes.load(), 1);
    }
}

// A client whose onPacket closes another client of the same thread: the pass walks on.
class Closer : public IUdpClientNotify {
public:
    void onPacket() override
    {
        if (victim && !done.exchange(true))
            victim->close();
    }
    CUdpClient* victim = nullptr;
    std::atomic<bool> done{false};
};

TEST(UdpClient, ClosingAnotherClientFromACallback)
{
    Counter n;
    CUdpClient victim(&n);
    Closer closer;
    closer.victim = &victim;
    CUdpClient c(&closer);
    ASSERT_TRUE(victim.init());
    ASSERT_TRUE(c.init());
    EXPECT_TRUE(waitFor([&] { return n.closes.load() == 1; }, 5000));
    n.closed = true; // no callback of victim may follow: it was removed inside the pass
    Vantor::Infra::CThread::sleep(50);
    EXPECT_EQ(n.afterClose, 0);
    c.close();
}

TEST(UdpClient, TwoBroadcastPortsOnOneHostBothHearABroadcast)
{
    IUdpClientNotify quiet;
    CUdpClient a(&quiet), b(&quiet);
    ASSERT_TRUE(a.bindBroadCastPort());
    ASSERT_TRUE(b.bindBroadCastPort());

    char tag[64];
    snprintf(tag, sizeof tag, "broadcast-check-%d-%lld", getpid(), static_cast<long long>(p2ptest::nowMs()));
    Socket sender(true);
    Address any("0.0.0.0", 0);
    ASSERT_EQ(sender.bind(any), 0);
    ASSERT_EQ(sender.setOption(Vantor::NATTraver::SOCKOPT_BROADCAST, 1), 0);
    const Address to(kLanBroadcastIp, static_cast<unsigned short>(kLanBroadcastPort));
    ASSERT_GT(sendDatagram(sender, tag, static_cast<int>(strlen(tag)), to), 0);

    for (CUdpClient* c : {&a, &b}) {
        // Other suites may broadcast on the port meanwhile: wait for this one's tag.
        bool heard = false;
        const int64_t end = p2ptest::nowMs() + 2000;
        while (!heard && p2ptest::nowMs() < end) {
            char buf[256];
            Address from;
            const int n = c->recvBroadCast(buf, sizeof buf - 1, from, 100);
            heard = n > 0 && std::string(buf, static_cast<size_t>(n)) == tag;
        }
        EXPECT_TRUE(heard);
    }
    a.closeBroadCastPort();
    char buf[16];
    Address from;
    EXPECT_EQ(a.recvBroadCast(buf, sizeof buf, from, 0), -1);
}

TEST(UdpClient, ClosedClientRefusesItsSocket)
{
    Counter n;
    CUdpClient c(&n);
    ASSERT_TRUE(c.init());
    c.close();
    char buf[16];
    Address from;
    EXPECT_EQ(c.recvFrom(buf, sizeof buf, from), -1);
    EXPECT_EQ(c.sendTo("x", 1, Address("127.0.0.1", 9)), -1);
}

TEST(LanBroadcastSwitch, TargetForEachValue)
{
    const struct {
        const char* value;
        const char* target;
    } cases[] = {
        {nullptr, "255.255.255.255"}, {"", "255.255.255.255"},   {"127.255.255.255", "127.255.255.255"},
        {"10.1.0.255", "10.1.0.255"}, {"lo", ""},                {"300.1.1.1", ""},
        {"127.255.255.255:9", ""},    {"fe80::1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lanBroadcastTarget(c.value), c.target) << (c.value ? c.value : "(unset)");
}

TEST(MsgFilter, EntriesLastTwentySeconds)
{
    Vantor::Infra::CFrozenClock frozen;
    CMsgFilter f;
    const Address to("127.0.0.1", 4321);
    f.addResponse(7, "HTTP/1.1 200 OK\r\nCSeq: 7\r\n\r\n", 12, &to);
    f.addRequest(9);
    Vantor::Infra::advanceClockMs(19999);
    MsgFilterEntry e;
    const char* text = f.findResponse(7, e);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "HTTP/1.1 200 OK\r\nCSeq: 7\r\n\r\n");
    EXPECT_EQ(e.descriptor, 12);
    EXPECT_EQ(e.to.getPort(), 4321);
    EXPECT_TRUE(f.hasRequest(9));
    EXPECT_FALSE(f.hasRequest(8));
    Vantor::Infra::advanceClockMs(1);
    EXPECT_EQ(f.findResponse(7, e), nullptr);
    EXPECT_FALSE(f.hasRequest(9));

    // A later store replaces an earlier one and starts its time anew.
    f.addResponse(7, "first", -1, nullptr);
    Vantor::Infra::advanceClockMs(15000);
    f.addResponse(7, "second", -1, nullptr);
    Vantor::Infra::advanceClockMs(15000);
    ASSERT_NE(f.findResponse(7, e), nullptr);
    EXPECT_EQ(e.text, "second");
    EXPECT_EQ(e.descriptor, -1);

    Vantor::Infra::CLogCapture log;
    f.Check(2);
    EXPECT_TRUE(log.has("msg type[2] is error type.\r\n", Vantor::Infra::LOG_ERROR));
    ASSERT_NE(f.findResponse(7, e), nullptr);
}

class ChannelClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(m_service.start(err)) << err;
        setMethodPrefix(1);
        m_socket = TSharedPtr<Socket>(new Socket(true));
        Address local("127.0.0.1", 0);
        ASSERT_EQ(m_socket->bind(local), 0);
        m_channel.reset(new CP2PSDKChannelClient(m_socket));
    }
    // Reads until an answer is queued; the oldest answer.
    bool next(P2PResponse& out)
    {
        return waitFor(
            [&] {
                m_channel->onRecv();
                return m_channel->popResponse(out);
            },
            2000);
    }
    p2ptest::Service m_service;
    TSharedPtr<Socket> m_socket;
    std::unique_ptr<CP2PSDKChannelClient> m_channel;
};

TEST_F(ChannelClientTest, AnswersQueueAndA401MovesCreatedToTheServerClock)
{
    P2PChannelRequest req;
    req.op = "p2p-channel";
    req.id = "QXTEST000C1";
    ASSERT_TRUE(m_channel->sendRequest(m_service.server(), req, true));
    EXPECT_NE(req.CSeq, 0);
    P2PResponse resp;
    ASSERT_TRUE(next(resp));
    EXPECT_EQ(resp.CSeq, req.CSeq);
    EXPECT_EQ(resp.status, 404); // no such device, but signed well

    ASSERT_TRUE(m_service.ok(R"({"cmd":"set","skewSec":-3600})"));
    // Each check below compares two wall-clock readings, the service's and the client's,
    // taken on either side of an exchange: besides the whole-second stamps, they differ by
    // the wall time that passed meanwhile (a stalled process, a wall clock that was set),
    // which the check allows on top, measured, either way.
    const int64_t wallBefore = time(nullptr);
    const auto slack = [&] { return 5.0 + static_cast<double>(std::llabs(time(nullptr) - wallBefore)); };
    P2PChannelRequest second = req;
    second.CSeq = 0;
    ASSERT_TRUE(m_channel->sendRequest(m_service.server(), second, true));
    ASSERT_TRUE(next(resp));
    EXPECT_EQ(resp.status, 401);
    EXPECT_NEAR(m_channel->getTimeOffset(), 3600, slack());

    P2PChannelRequest third = req;
    third.CSeq = 0;
    ASSERT_TRUE(m_channel->sendRequest(m_service.server(), third, true));
    ASSERT_TRUE(next(resp));
    EXPECT_EQ(resp.CSeq, third.CSeq);
    EXPECT_EQ(resp.status, 404);
    const std::vector<Json::Value> sent = m_service.requests("/device/QXTEST000C1/p2p-channel");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2]["method"].asString(), "QXGET");
    EXPECT_NEAR(static_cast<double>(parseIsoTime(sent[2]["created"].asCString())
                                    - Vantor::Infra::getCalendarSeconds()),
                -3600.0, slack());
}

TEST_F(ChannelClientTest, RecvResponseNamesTheSenderAndTheQueueStaysBounded)
{
    P2PChannelRequest req;
    req.op = "/probe/p2psrv";
    ASSERT_TRUE(m_channel->sendRequest(m_service.server(), req, true));
    Address from;
    ASSERT_TRUE(waitFor([&] { return m_channel->recvResponse(from); }, 2000));
    EXPECT_STREQ(from.getIP(), "127.0.0.1");
    EXPECT_EQ(from.getPort(), m_service.svc().Port());
    P2PResponse resp;
    ASSERT_TRUE(m_channel->popResponse(resp));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.CSeq, req.CSeq);

    // A peer that floods the socket: the queue keeps the newest answers only.
    Address local;
    ASSERT_EQ(m_socket->getLocalAddress(local), 0);
    Socket flood(true);
    const Address to("127.0.0.1", local.getPort());
    const int total = static_cast<int>(CP2PSDKChannelClient::kMaxQueued) + 44;
    for (int i = 1; i <= total; ++i) {
        const std::string text = "HTTP/1.1 100 Trying\r\nCSeq: " + std::to_string(i) + "\r\n\r\n";
        ASSERT_GT(flood.sendTo(text.data(), static_cast<int>(text.size()), to), 0);
    }
    int read = 0;
    while (read < total && waitFor([&] { return m_channel->recvResponse(from); }, 5000))
        ++read;
    EXPECT_EQ(read, total);
    std::vector<int32_t> kept;
    while (m_channel->popResponse(resp))
        kept.push_back(resp.CSeq);
    ASSERT_EQ(kept.size(), CP2PSDKChannelClient::kMaxQueued);
    EXPECT_EQ(kept.front(), total - static_cast<int>(CP2PSDKChannelClient::kMaxQueued) + 1);
    EXPECT_EQ(kept.back(), total);
}

} // namespace
