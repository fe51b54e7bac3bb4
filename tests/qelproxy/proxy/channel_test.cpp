// Proxy channels of both sides over a PTCP channel on 127.0.0.1, between local TCP
// connections and a TCP echo server.
#include "ChannelBed.h"

#include <gtest/gtest.h>

using namespace chanbed;
using Vantor::Infra::CLogCapture;

TEST(ProxyChannel, ParallelSessionsKeepTheirBytes)
{
    EchoServer echo;
    ChannelPair pair;
    ASSERT_TRUE(pair.open());
    auto driver = pair.drive();
    const int kSessions = 50;
    std::vector<int> fds;
    for (int i = 0; i < kSessions; ++i)
        fds.push_back(openSession(*pair.client, echo.port));
    std::vector<std::thread> threads;
    std::atomic<int> whole{0};
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            // One bulk session, the others small.
            const auto data = randomBytes(i == 0 ? (2u << 20) : 20000u, static_cast<uint32_t>(i + 1));
            if (roundTrip(fds[static_cast<size_t>(i)], data) == data)
                ++whole;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(whole, kSessions);
    EXPECT_EQ(echo.accepted, kSessions);
    EXPECT_EQ(pair.device->sessionCount(), static_cast<size_t>(kSessions));
    for (int fd : fds)
        ::close(fd);
    // Both sides drop the closed sessions.
    EXPECT_TRUE(waitFor([&] { return pair.client->sessionCount() == 0 && pair.device->sessionCount() == 0; }, 8000));
}

TEST(ProxyChannel, SessionsOpenAndCloseOnSeveralThreadsWhileDataFlows)
{
    EchoServer echo;
    ChannelPair pair;
    ASSERT_TRUE(pair.open());
    auto driver = pair.drive();
    const int bulkFd = openSession(*pair.client, echo.port);
    std::atomic<int> whole{0};
    std::thread bulk([&] {
        const auto data = randomBytes(1u << 20, 50);
        if (roundTrip(bulkFd, data) == data)
            ++whole;
    });
    const int kThreads = 4, kRounds = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const int fd = openSession(*pair.client, echo.port);
                const auto data = randomBytes(3000, static_cast<uint32_t>(t * 100 + r));
                if (roundTrip(fd, data) == data)
                    ++whole;
                ::close(fd);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    bulk.join();
    EXPECT_EQ(whole, kThreads * kRounds + 1);
    ::close(bulkFd);
    EXPECT_TRUE(waitFor([&] { return pair.client->sessionCount() == 0 && pair.device->sessionCount() == 0; }, 8000));
}

std::vector<uint8_t> readAll(int fd, int limitMs = 20000)
{
    std::vector<uint8_t> got;
    uint8_t buf[16384];
    const uint64_t end = Vantor::Infra::getElapsedMs() + static_cast<uint64_t>(limitMs);
    while (Vantor::Infra::getElapsedMs() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

TEST(ProxyChannel, SlowReaderHoldsTheChannelBackWithoutLoss)
{
    EchoServer echo;
    ChannelPair pair;
    ASSERT_TRUE(pair.open());
    auto driver = pair.drive();
    const int slow = openSession(*pair.client, echo.port);
    const int other = openSession(*pair.client, echo.port);
    const auto bulk = randomBytes(8u << 20, 7);
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        for (size_t off = 0; off < bulk.size();) {
            const ssize_t w = ::write(slow, bulk.data() + off, std::min<size_t>(65536, bulk.size() - off));
            if (w <= 0)
                return;
            off += static_cast<size_t>(w);
            written = off;
        }
    });
    // Nobody reads the echo: the buffers on the way fill and the writer stops short. A slow
    // (sanitizer) run takes longer to fill them, so wait until 400 ms pass without progress.
    size_t stalled = written;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const size_t now = written;
        if (now == stalled && now > 0)
            break;
        stalled = now;
    }
    EXPECT_LT(written.load(), bulk.size());
    EXPECT_EQ(written.load(), stalled);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buf[16384];
        while (got.size() < bulk.size()) {
            pollfd p{slow, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return;
            const ssize_t n = ::read(slow, buf, sizeof buf);
            if (n <= 0)
                return;
            got.insert(got.end(), buf, buf + n);
        }
    });
    const auto small = randomBytes(100000, 8);
    EXPECT_EQ(roundTrip(other, small), small);
    writer.join();
    reader.join();
    EXPECT_TRUE(got == bulk) << got.size() << " of " << bulk.size();
    ::close(slow);
    ::close(other);
}

TEST(ProxyChannel, ReplyEndingInCloseArrivesWholeAtASlowReader)
{
    const size_t kReply = 3u << 20;
    EchoServer replier(kReply);
    ChannelPair pair;
    ASSERT_TRUE(pair.open());
    auto driver = pair.drive();
    const int fd = openSession(*pair.client, replier.port);
    ASSERT_TRUE(waitFor([&] { return replier.accepted == 1; }));
    // The device side has long closed its TCP connection before the reader starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(readAll(fd) == randomBytes(kReply, 99));
    ::close(fd);
}

// A raw PTCP channel plays the client against one device channel.
struct RawClient {
    TSharedPtr<CProxyServerConfig> config{new CProxyServerConfig};
    std::unique_ptr<CProxyChannelServer> device;
    PtcpChannelPtr raw;
    uint32_t rawId = 0;

    explicit RawClient(const ChannelSwitchHandler& handler = ChannelSwitchHandler())
    {
        UdpSocket sc, sd;
        const int pc = sc.port, pd = sd.port;
        device.reset(new CProxyChannelServer("client-one", adopt(sd), connInfo(pd, pc), 3, config, 1, handler));
        CPtcpChannelMng::create(raw, 0, 0x20000, 0x20000, PtcpReadCallback(), connInfo(pc, pd), adopt(sc), "device-one",
                                1);
        rawId = raw->getId();
        raw->connect();
    }
    ~RawClient()
    {
        device.reset();
        raw.reset();
        CPtcpChannelMng::destroy(rawId);
    }
    bool open()
    {
        return waitFor([&] {
            device->heartbeat();
            raw->heartbeat(Vantor::Infra::getElapsedMs());
            return device->getState() == ProxyChannelConnSuccess && raw->getState() == PtcpChannelConnSuccess;
        });
    }
    void send(CPacket p) { ASSERT_GT(raw->send(p), 0); }
    // Waits for a packet the predicate accepts, passing the device's heartbeat meanwhile.
    bool receive(const std::function<bool(CPacket&)>& want, int ms = 3000)
    {
        return waitFor(
            [&] {
                device->heartbeat();
                CPacket p;
                while (raw->recv(p) > 0) {
                    raw->pop();
                    if (checkQelPacket(p) && want(p))
                        return true;
                }
                return false;
            },
            ms);
    }
};

CPacket commandPacket(uint16_t option, uint32_t value)
{
    uint8_t body[8] = {0};
    const uint16_t o = htons(option);
    const uint32_t v = htonl(value);
    std::memcpy(body, &o, 2);
    std::memcpy(body + 4, &v, 4);
    return makeQelPacket(qelTypeCommand, 0, body, sizeof body);
}

TEST(ProxyChannelServer, RemoteCommands)
{
    const char* const off = "Remote Command Disable\n";
    struct Row {
        int remote;
        uint16_t option;
        uint32_t value;
        ProxyOption check;
        bool applied;
        const char* refusal;
    } rows[] = {
        {1, PROXY_OPTION_MTU, 1400, PROXY_OPTION_MTU, true, nullptr},
        {0, PROXY_OPTION_MTU, 1400, PROXY_OPTION_MTU, false, off},
        // A peer cannot switch remote commands back on.
        {0, PROXY_OPTION_REMOTE_COMMAND, 1, PROXY_OPTION_REMOTE_COMMAND, false, off},
        // Sizes a peer sets stay within bounds; within them they are applied.
        {1, PROXY_OPTION_SESSION_RECV_BUFFER, 256 * 1024, PROXY_OPTION_SESSION_RECV_BUFFER, true, nullptr},
        {1, PROXY_OPTION_SESSION_RECV_BUFFER, 1u << 30, PROXY_OPTION_SESSION_RECV_BUFFER, false,
         "Remote Command option[5] value[1073741824] too large\n"},
        {1, PROXY_OPTION_PTCP_SEND_BUFFER, 0x7fffffff, PROXY_OPTION_PTCP_SEND_BUFFER, false,
         "Remote Command option[6] value[2147483647] too large\n"},
        {1, PROXY_OPTION_PTCP_RECV_BUFFER, 16u * 1024 * 1024, PROXY_OPTION_PTCP_RECV_BUFFER, true, nullptr},
        {1, PROXY_OPTION_SESSION_SEND_BUFFER, 16u * 1024 * 1024 + 1, PROXY_OPTION_SESSION_SEND_BUFFER, false,
         "Remote Command option[8] value[16777217] too large\n"},
        {1, PROXY_OPTION_PTCP_THREAD_NUM, 100000, PROXY_OPTION_PTCP_THREAD_NUM, false,
         "Remote Command option[4] value[100000] too large\n"},
    };
    for (const Row& r : rows) {
        RawClient c;
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.config->setConfig(PROXY_OPTION_MTU, 1280));
        ASSERT_TRUE(c.config->setConfig(PROXY_OPTION_REMOTE_COMMAND, r.remote));
        const int before = c.config->getConfig(r.check);
        const int expect = r.applied ? static_cast<int>(r.value) : before;
        CLogCapture log;
        c.send(commandPacket(r.option, r.value));
        // A keep-alive after it: once that is through, the command was handled.
        c.send(makeQelPacket(qelTypeKeepAlive, 0, nullptr, 0));
        ASSERT_TRUE(waitFor([&] {
            c.device->heartbeat();
            return c.config->getConfig(r.check) == expect && (!r.refusal || log.has(r.refusal));
        })) << r.option << " value " << r.value;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(c.config->getConfig(r.check), expect) << r.option << " remote " << r.remote;
    }
}

TEST(ProxyChannelServer, DispatchTable)
{
    RawClient c;
    ASSERT_TRUE(c.open());
    CLogCapture log;
    uint8_t ext[12] = {0};
    c.send(makeQelPacket(qelTypeKeepAlive, 0, nullptr, 0));
    c.send(makeQelPacket(qelTypeDataExt, 0, ext, sizeof ext));
    c.send(makeQelPacket(qelTypeData, 4242, "lost", 4));
    c.send(makeAckPacket(4243, qelAckConn));
    c.send(makeChannelIdPacket(qelTypePauseAck, 5));
    c.send(makeChannelIdPacket(qelTypeResumeAck, 5));
    // Not after a ResumeAck of this channel: logged, the switch state stays.
    c.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
    ASSERT_TRUE(waitFor([&] { return log.has("recv qelTypeResumeSuccess in error state[0].\r\n"); }));
    EXPECT_EQ(log.count("invalid qel message[8].\r\n"), 1);
    EXPECT_EQ(log.count("invalid qel message[10].\r\n"), 1);
    EXPECT_EQ(c.device->getSwitchState(), switchStateInit);
    EXPECT_EQ(c.device->sessionCount(), 0u);
    EXPECT_EQ(c.device->getState(), ProxyChannelConnSuccess);
    // Only those lines came from the dispatch: the keep-alive, type 5 and the unknown ids
    // went silently.
    std::vector<std::string> dispatched;
    for (const auto& l : log.lines())
        if (l.func == "onQelPacket")
            dispatched.push_back(l.text);
    EXPECT_EQ(dispatched,
              (std::vector<std::string>{"invalid qel message[8].\r\n", "invalid qel message[10].\r\n",
                                        "recv qelTypeResumeSuccess.\r\n",
                                        "recv qelTypeResumeSuccess in error state[0].\r\n"}));
    c.send(makeQelPacket(qelTypeClose, 0, nullptr, 0));
    EXPECT_TRUE(waitFor([&] {
        c.device->heartbeat();
        return c.device->getState() == ProxyChannelDisconnect;
    }));
    EXPECT_FALSE(c.device->longTimeTaskDeal(Vantor::Infra::getElapsedMs()));
}

TEST(ProxyChannelServer, RepeatedSynIsAnsweredSinv)
{
    EchoServer echo;
    RawClient c;
    ASSERT_TRUE(c.open());
    c.send(makeSynPacket(77, "127.0.0.1", static_cast<uint16_t>(echo.port)));
    ASSERT_TRUE(c.receive([](CPacket& p) {
        return qelPacketType(p) == qelTypeAck && qelSessionId(p) == 77 && qelAckCode(p) == qelAckConn;
    }));
    c.send(makeSynPacket(77, "127.0.0.1", static_cast<uint16_t>(echo.port)));
    EXPECT_TRUE(c.receive([](CPacket& p) {
        return qelPacketType(p) == qelTypeAck && qelSessionId(p) == 77 && qelAckCode(p) == qelAckSinv;
    }));
    // The kernel completes the connect before the echo server's loop takes it, so the
    // answer can come before the count moves; a second connect would show within the wait.
    EXPECT_TRUE(waitFor([&] { return echo.accepted == 1; }));
    EXPECT_FALSE(waitFor([&] { return echo.accepted > 1; }, 300));
    EXPECT_EQ(c.device->sessionCount(), 1u);
    PTCPInfo info;
    std::memset(&info, 0, sizeof info);
    c.device->getPTCPInfo(info);
    EXPECT_EQ(info.ownerValue, 3); // the stream type
    EXPECT_GT(info.sendBufSize, 0u);
    MapPortStat stat;
    std::memset(&stat, 0, sizeof stat);
    c.device->queryRemoteInfo(stat);
    EXPECT_STREQ(stat.peerId, "client-one");
}

// A loopback TCP port where nothing listens: bound but not listening for as long as it
// lives, so connects are refused and no other test's listener can take the port meanwhile.
struct ClosedPort {
    int number = 0;
    int fd = bindLoopback(number, false);
    uint16_t port = fd < 0 ? 0 : static_cast<uint16_t>(number);
    ~ClosedPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

TEST(ProxyChannelServer, SynToAClosedPortIsAnsweredDiscOnceTheLimitPasses)
{
    RawClient c;
    ASSERT_TRUE(c.open());
    ClosedPort closed;
    ASSERT_NE(closed.port, 0);
    Vantor::Infra::CFrozenClock frozen;
    c.send(makeSynPacket(91, "127.0.0.1", closed.port));
    const auto disc = [](CPacket& p) {
        return qelPacketType(p) == qelTypeAck && qelSessionId(p) == 91 && qelAckCode(p) == qelAckDisc;
    };
    ASSERT_TRUE(waitFor([&] {
        c.device->heartbeat();
        return c.device->sessionCount() == 1;
    }));
    // Refused at once, yet neither answered nor dropped until the limit has passed.
    Vantor::Infra::advanceClockMs(5000);
    EXPECT_FALSE(c.receive(disc, 300));
    EXPECT_EQ(c.device->sessionCount(), 1u);
    Vantor::Infra::advanceClockMs(1);
    EXPECT_TRUE(c.receive(disc));
    EXPECT_TRUE(waitFor([&] {
        c.device->heartbeat();
        return c.device->sessionCount() == 0;
    }));
    EXPECT_EQ(c.device->getState(), ProxyChannelConnSuccess);
}

TEST(ProxyChannelServer, SynsBeyondTheSessionLimitAreAnsweredDisc)
{
    RawClient c;
    // The channel's hard limit, above the share its options give it by default.
    ASSERT_TRUE(c.config->setConfig(PROXY_OPTION_MAX_CHANNEL_SESSIONS, CProxyChannelServer::kMaxSessions + 1));
    ASSERT_TRUE(c.open());
    CLogCapture log;
    // A listener that never accepts: the kernel completes every connect into its backlog,
    // so the held sessions reach Conn Sucess and have no limit that could end them meanwhile.
    int port = 0;
    const int held = bindLoopback(port, false);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::listen(held, 1024), 0);
    const uint32_t last = static_cast<uint32_t>(CProxyChannelServer::kMaxSessions) + 1;
    uint32_t conns = 0;
    std::vector<uint32_t> refused;
    const auto collect = [&](CPacket& p) {
        if (qelPacketType(p) == qelTypeAck && qelAckCode(p) == qelAckConn)
            ++conns;
        if (qelPacketType(p) == qelTypeAck && qelAckCode(p) == qelAckDisc)
            refused.push_back(qelSessionId(p));
        return !refused.empty() && refused.back() == last;
    };
    // In batches whose answers are awaited: one burst of 256 answers can overflow a UDP
    // socket's buffer on a loaded machine, and PTCP repairs such a tail loss one timeout
    // per segment.
    for (uint32_t id = 1; id < last; ++id) {
        c.send(makeSynPacket(id, "127.0.0.1", static_cast<uint16_t>(port)));
        if (id % 32 != 0)
            continue;
        ASSERT_TRUE(c.receive(
            [&](CPacket& p) {
                collect(p);
                return conns == id;
            },
            15000))
            << conns << " sessions answered of " << id;
    }
    EXPECT_EQ(c.device->sessionCount(), CProxyChannelServer::kMaxSessions);
    c.send(makeSynPacket(last, "127.0.0.1", static_cast<uint16_t>(port)));
    ASSERT_TRUE(c.receive(collect, 15000));
    c.receive(collect, 200);
    EXPECT_EQ(refused, std::vector<uint32_t>{last});
    EXPECT_EQ(c.device->sessionCount(), CProxyChannelServer::kMaxSessions);
    EXPECT_EQ(log.count("session limit[256] reached, refuse session id[257]\n"), 1);
    ::close(held);
}

TEST(ProxyChannelClient, ConnectLimitEndsTheChannel)
{
    Vantor::Infra::CFrozenClock frozen;
    Vantor::Infra::advanceClockMs(1000);
    UdpSocket sc, silent;
    P2PLinkThroughInfo info;
    info.deviceId = "nobody";
    info.socket = adopt(sc);
    info.connInfo = connInfo(sc.port, silent.port);
    TSharedPtr<CProxyClientConfig> config(new CProxyClientConfig);
    CProxyChannelClient client(info, linkThroughP2P, ServerInfo(), config, TraversalInfoHandler());
    EXPECT_FALSE(client.peerSupportsSwitch());
    Vantor::Infra::advanceClockMs(CProxyChannel::kConnectLimitMs);
    client.heartbeat();
    EXPECT_NE(client.getState(), ProxyChannelConnSuccess);
    EXPECT_TRUE(client.getState() == ProxyChannelInit || client.getState() == ProxyChannelDisconnect);
    Vantor::Infra::advanceClockMs(1);
    client.heartbeat();
    EXPECT_EQ(client.getState(), ProxyChannelDisconnect);
    EXPECT_FALSE(client.longTimeTaskDeal(Vantor::Infra::getElapsedMs()));
}

TEST(ProxyChannelClient, SinvRecreatesTheSessionOnTheSameConnection)
{
    RawDevice d;
    ASSERT_TRUE(d.open());
    const int fd = openSession(*d.client, 9);
    ASSERT_TRUE(d.until([&] { return d.count(qelTypeSyn) == 1; }));
    const uint32_t first = qelSessionId(d.got.back());
    d.send(makeAckPacket(first, qelAckSinv));
    ASSERT_TRUE(d.until([&] { return d.count(qelTypeSyn) == 2 && d.count(qelTypeAck, first, qelAckDisc) == 1; }));
    uint32_t second = 0;
    for (CPacket& p : d.got)
        if (qelPacketType(p) == qelTypeSyn && qelSessionId(p) != first)
            second = qelSessionId(p);
    ASSERT_NE(second, 0u);
    // The local connection survived the old id's teardown and now runs as the new id.
    d.send(makeAckPacket(second, qelAckConn));
    d.send(makeQelPacket(qelTypeData, second, "hello", 5));
    char buf[8] = {0};
    ASSERT_TRUE(waitFor([&] {
        d.client->heartbeat();
        return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 5;
    }));
    EXPECT_STREQ(buf, "hello");
    ASSERT_EQ(::write(fd, "ping", 4), 4);
    ASSERT_TRUE(d.until([&] {
        for (CPacket& p : d.got)
            if (qelPacketType(p) == qelTypeData && qelSessionId(p) == second && qelPayloadLength(p) == 4
                && std::memcmp(p.getBuffer() + kQelHeaderSize, "ping", 4) == 0)
                return true;
        return false;
    }));
    EXPECT_EQ(d.client->sessionCount(), 1u);
    ::close(fd);
}

TEST(ProxyChannelClient, DispatchTable)
{
    RawDevice d;
    ASSERT_TRUE(d.open());
    CLogCapture log;
    uint8_t ext[12] = {0};
    d.send(makeSynPacket(5, "127.0.0.1", 80));
    d.send(commandPacket(1, 1400));
    d.send(makeQelPacket(qelTypeKeepAlive, 0, nullptr, 0));
    d.send(makeQelPacket(qelTypeDataExt, 0, ext, sizeof ext));
    d.send(makeQelPacket(qelTypeData, 4242, "lost", 4));
    ASSERT_TRUE(d.until([&] { return log.has("invalid qel message[6]\r\n"); }));
    EXPECT_EQ(d.client->getState(), ProxyChannelConnSuccess);
    d.send(makeQelPacket(qelTypeClose, 0, nullptr, 0));
    ASSERT_TRUE(d.until([&] { return d.client->getState() == ProxyChannelDisconnect; }));
    EXPECT_EQ(log.count("CProxyChannelClient::onQelPacket: recv error msg[qelTypeSyn]!\n"), 1);
    EXPECT_EQ(log.count("invalid qel message[6]\r\n"), 1);
    // Only those two lines came from the dispatch; the unknown id went silently.
    int dispatchLines = 0;
    for (const auto& l : log.lines())
        if (l.func == "onQelPacket")
            ++dispatchLines;
    EXPECT_EQ(dispatchLines, 2);
    EXPECT_FALSE(d.client->longTimeTaskDeal(Vantor::Infra::getElapsedMs()));
}

TEST(ProxyChannelClient, KeepAlivesOnPassesOneSixEleven)
{
    RawDevice d;
    ASSERT_TRUE(d.open());
    int expected = 0;
    for (int pass = 1; pass <= 11; ++pass) {
        ASSERT_TRUE(d.client->longTimeTaskDeal(Vantor::Infra::getElapsedMs()));
        if (pass % 5 == 1)
            ++expected;
        ASSERT_TRUE(d.until([&] { return d.count(qelTypeKeepAlive) == expected; })) << "pass " << pass;
    }
    d.until([] { return false; }, 50);
    EXPECT_EQ(d.count(qelTypeKeepAlive), 3);
}

// Two device channels: A on the relay link carries the sessions, B was made for a new P2P
// link; the handler pairs them as the device-side proxy does.
struct SwitchBed {
    bool onSwitch(uint32_t resumeId, uint32_t ownId)
    {
        return pairDeviceChannels({relay.device.get(), p2p.device.get()}, resumeId, ownId);
    }
    // Runs both heartbeats until a's and b's switch states are as given.
    bool reach(int a, int b)
    {
        return waitFor([&] {
            A().heartbeat();
            B().heartbeat();
            return A().getSwitchState() == a && B().getSwitchState() == b;
        });
    }
    CProxyChannelServer& A() { return *relay.device; }
    CProxyChannelServer& B() { return *p2p.device; }
    RawClient relay{ChannelSwitchHandler(&SwitchBed::onSwitch, this)};
    RawClient p2p{ChannelSwitchHandler(&SwitchBed::onSwitch, this)};
    uint32_t relayId = 0, p2pId = 0;

    bool open()
    {
        if (!relay.open() || !p2p.open())
            return false;
        relayId = A().getChannelId();
        p2pId = B().getChannelId();
        return true;
    }
    // A paused and answered PauseAck with its id on the relay link.
    bool pause()
    {
        relay.send(makeQelPacket(qelTypePause, 0, nullptr, 0));
        return reach(switchStatePauseAck, 0) && relay.receive([&](CPacket& p) {
            return qelPacketType(p) == qelTypePauseAck && qelChannelId(p) == relayId;
        });
    }
    // B got Resume on the P2P link; the channels swapped and A answered on the P2P link.
    bool swap()
    {
        p2p.send(makeChannelIdPacket(qelTypeResume, relayId));
        return reach(switchStateResumeAck, switchStateWaitSwitchAgain) && A().getChannelId() == p2pId
            && B().getChannelId() == relayId && p2p.receive([&](CPacket& p) {
                   return qelPacketType(p) == qelTypeResumeAck && qelChannelId(p) == p2pId;
               });
    }
};

TEST(ProxyChannelServer, SwitchNormalCase)
{
    SwitchBed bed;
    ASSERT_TRUE(bed.open());
    ASSERT_TRUE(bed.pause());
    ASSERT_TRUE(bed.swap());
    bed.p2p.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
    EXPECT_TRUE(bed.reach(switchStateInit, switchStateWaitSwitchAgain));
    EXPECT_EQ(bed.A().getState(), ProxyChannelConnSuccess);
}

TEST(ProxyChannelServer, SwitchFallbackBeforeTheSwap)
{
    SwitchBed bed;
    ASSERT_TRUE(bed.open());
    ASSERT_TRUE(bed.pause());
    bed.relay.send(makeChannelIdPacket(qelTypeResume, bed.relayId));
    ASSERT_TRUE(bed.reach(switchStateResumeAck, 0));
    EXPECT_TRUE(bed.relay.receive(
        [&](CPacket& p) { return qelPacketType(p) == qelTypeResumeAck && qelChannelId(p) == bed.relayId; }));
    EXPECT_EQ(bed.A().getChannelId(), bed.relayId);
    bed.relay.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
    EXPECT_TRUE(bed.reach(switchStateInit, switchStateInit));
}

TEST(ProxyChannelServer, SwitchFallbackAfterTheSwap)
{
    SwitchBed bed;
    ASSERT_TRUE(bed.open());
    ASSERT_TRUE(bed.pause());
    ASSERT_TRUE(bed.swap());
    // The client went back to the relay link, which B now holds.
    bed.relay.send(makeChannelIdPacket(qelTypeResume, bed.relayId));
    ASSERT_TRUE(bed.reach(switchStateResumeAck, switchStateInit));
    EXPECT_EQ(bed.A().getChannelId(), bed.relayId);
    EXPECT_EQ(bed.B().getChannelId(), bed.p2pId);
    EXPECT_TRUE(bed.relay.receive(
        [&](CPacket& p) { return qelPacketType(p) == qelTypeResumeAck && qelChannelId(p) == bed.relayId; }));
    bed.relay.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
    EXPECT_TRUE(bed.reach(switchStateInit, switchStateInit));
}

TEST(ProxyChannelServer, SwitchToAGoneChannelDisconnects)
{
    SwitchBed bed;
    ASSERT_TRUE(bed.open());
    ASSERT_TRUE(bed.pause());
    bed.A().setSwitchChannelId(0x7FFFFFF0u);
    EXPECT_EQ(bed.A().getSwitchState(), switchStatePaired);
    EXPECT_TRUE(waitFor([&] {
        bed.A().heartbeat();
        return bed.A().getState() == ProxyChannelDisconnect;
    }));
}

// Every switch state of both device channels, step by step: packets move a state on the
// PTCP thread, a heartbeat runs the pending step; nothing else drives the channels.
TEST(ProxyChannelServer, SwitchStateTraces)
{
    enum Act { PauseOnRelay, ResumeOnP2P, ResumeOnRelay, SuccessOnP2P, SuccessOnRelay, BeatA, BeatB };
    struct Step {
        Act act;
        int a, b;
    };
    const std::vector<Step> swap
        = {{PauseOnRelay, 3, 0}, {BeatA, 4, 0}, {ResumeOnP2P, 9, 10}, {BeatA, 14, 10}, {BeatB, 14, 11}};
    auto join = [](std::vector<Step> head, const std::vector<Step>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool aHoldsP2P;
    } cases[] = {
        {"normal", join(swap, {{SuccessOnP2P, 15, 11}, {BeatA, 0, 11}}), true},
        {"fallback before the swap",
         {{PauseOnRelay, 3, 0}, {BeatA, 4, 0}, {ResumeOnRelay, 14, 0}, {SuccessOnRelay, 15, 0}, {BeatA, 0, 0}},
         false},
        {"fallback after the swap",
         join(swap, {{ResumeOnRelay, 13, 12}, {BeatA, 14, 12}, {BeatB, 14, 0}, {SuccessOnRelay, 15, 0}, {BeatA, 0, 0}}),
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SwitchBed bed;
        ASSERT_TRUE(bed.open());
        for (size_t i = 0; i < k.steps.size(); ++i) {
            const Step& s = k.steps[i];
            switch (s.act) {
            case PauseOnRelay:
                bed.relay.send(makeQelPacket(qelTypePause, 0, nullptr, 0));
                break;
            case ResumeOnP2P:
                bed.p2p.send(makeChannelIdPacket(qelTypeResume, bed.relayId));
                break;
            case ResumeOnRelay:
                bed.relay.send(makeChannelIdPacket(qelTypeResume, bed.relayId));
                break;
            case SuccessOnP2P:
                bed.p2p.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
                break;
            case SuccessOnRelay:
                bed.relay.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
                break;
            case BeatA:
                bed.A().heartbeat();
                break;
            case BeatB:
                bed.B().heartbeat();
                break;
            }
            ASSERT_TRUE(waitFor([&] { return bed.A().getSwitchState() == s.a && bed.B().getSwitchState() == s.b; }))
                << "step " << i << ": A " << bed.A().getSwitchState() << " B " << bed.B().getSwitchState();
        }
        EXPECT_EQ(bed.A().getChannelId(), k.aHoldsP2P ? bed.p2pId : bed.relayId);
        EXPECT_EQ(bed.B().getChannelId(), k.aHoldsP2P ? bed.relayId : bed.p2pId);
        EXPECT_EQ(bed.A().getState(), ProxyChannelConnSuccess);
    }
}

// A paused device channel reads nothing from its local connections however long the client
// takes (only the client times a switch out), and reads again once the switch ends.
TEST(ProxyChannelServer, PauseHoldsLocalReadingUntilTheSwitchEnds)
{
    EchoServer echo;
    RawClient c;
    ASSERT_TRUE(c.open());
    const uint32_t id = 31;
    c.send(makeSynPacket(id, "127.0.0.1", static_cast<uint16_t>(echo.port)));
    ASSERT_TRUE(c.receive([&](CPacket& p) {
        return qelPacketType(p) == qelTypeAck && qelSessionId(p) == id && qelAckCode(p) == qelAckConn;
    }));
    c.send(makeQelPacket(qelTypePause, 0, nullptr, 0));
    ASSERT_TRUE(c.receive([](CPacket& p) { return qelPacketType(p) == qelTypePauseAck; }));
    EXPECT_EQ(c.device->getSwitchState(), switchStatePauseAck);
    const auto echoed = [&](CPacket& p) {
        return qelPacketType(p) == qelTypeData && qelSessionId(p) == id && qelPayloadLength(p) == 4
            && std::memcmp(p.getBuffer() + kQelHeaderSize, "ping", 4) == 0;
    };
    c.send(makeQelPacket(qelTypeData, id, "ping", 4));
    ASSERT_TRUE(waitFor([&] { return echo.accepted == 1; }));
    EXPECT_FALSE(c.receive(echoed, 500));
    Vantor::Infra::advanceClockMs(20000);
    EXPECT_TRUE(c.device->longTimeTaskDeal(Vantor::Infra::getElapsedMs()));
    EXPECT_FALSE(c.receive(echoed, 100));
    EXPECT_EQ(c.device->getSwitchState(), switchStatePauseAck);
    // The client falls back to this link: the switch ends and the echo comes through.
    c.send(makeChannelIdPacket(qelTypeResume, c.device->getChannelId()));
    ASSERT_TRUE(c.receive([](CPacket& p) { return qelPacketType(p) == qelTypeResumeAck; }));
    c.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
    EXPECT_TRUE(c.receive(echoed));
    EXPECT_EQ(c.device->getSwitchState(), switchStateInit);
}

// A session whose connect ends after the PauseAck: its answer waits for the end of the switch
// and comes on the link the switch ends on, not on the relayed link behind the PauseAck, which
// the client drops as soon as the direct link answers.
TEST(ProxyChannelServer, SessionAnswerAfterThePauseAckComesOnTheLinkTheSwitchEndsOn)
{
    EchoServer echo;
    SwitchBed bed;
    ASSERT_TRUE(bed.open());
    ASSERT_TRUE(bed.pause());
    const uint32_t id = 52;
    const auto connected = [&](CPacket& p) {
        return qelPacketType(p) == qelTypeAck && qelSessionId(p) == id && qelAckCode(p) == qelAckConn;
    };
    bed.relay.send(makeSynPacket(id, "127.0.0.1", static_cast<uint16_t>(echo.port)));
    ASSERT_TRUE(waitFor([&] { return echo.accepted == 1; }));
    // A's passes run meanwhile.
    EXPECT_FALSE(bed.relay.receive(connected, 300)) << "answered on the relayed link after the PauseAck";
    ASSERT_TRUE(bed.swap());
    bed.p2p.send(makeQelPacket(qelTypeResumeSuccess, 0, nullptr, 0));
    EXPECT_TRUE(waitFor([&] {
        bed.A().heartbeat();
        CPacket p;
        while (bed.p2p.raw->recv(p) > 0) {
            bed.p2p.raw->pop();
            if (checkQelPacket(p) && connected(p))
                return true;
        }
        return false;
    })) << "no answer on the direct link; switch state "
        << bed.A().getSwitchState();
}

// A Resume naming no channel pairs nothing: the channel it came on goes on as it was,
// reading its local connections, instead of waiting for a pairing that never comes.
TEST(ProxyChannelServer, ResumeForAnUnknownChannelLeavesTheChannelAsItWas)
{
    EchoServer echo;
    SwitchBed bed;
    ASSERT_TRUE(bed.open());
    const uint32_t id = 44;
    bed.p2p.send(makeSynPacket(id, "127.0.0.1", static_cast<uint16_t>(echo.port)));
    ASSERT_TRUE(bed.p2p.receive([&](CPacket& p) {
        return qelPacketType(p) == qelTypeAck && qelSessionId(p) == id && qelAckCode(p) == qelAckConn;
    }));
    CLogCapture log;
    const uint32_t unknown = 0x7FFFFFF0u;
    bed.p2p.send(makeChannelIdPacket(qelTypeResume, unknown));
    const std::string failed
        = "call m_switchHandler failed.[" + std::to_string(unknown) + "][" + std::to_string(bed.p2pId) + "]\r\n";
    // The failure is logged just before the state goes back: wait for both.
    ASSERT_TRUE(waitFor([&] { return log.has(failed) && bed.B().getSwitchState() == switchStateInit; }))
        << "switch state " << bed.B().getSwitchState();
    EXPECT_EQ(bed.A().getSwitchState(), switchStateInit);
    bed.p2p.send(makeQelPacket(qelTypeData, id, "ping", 4));
    EXPECT_TRUE(bed.p2p.receive([&](CPacket& p) {
        return qelPacketType(p) == qelTypeData && qelSessionId(p) == id && qelPayloadLength(p) == 4
            && std::memcmp(p.getBuffer() + kQelHeaderSize, "ping", 4) == 0;
    }));
}
