// A client channel that started on a relayed link moves to a direct link: device channels
// of both links and the client channel over loopback UDP, the direct link handed in as a
// scripted link-through result.
#include "ChannelBed.h"
#include "LinkThrough/LinkThroughClient.h"
#include "LinkThrough/MultiStunClient.h"
#include "LinkThroughTestUtil.h"

#include <gtest/gtest.h>

#include <deque>

using namespace chanbed;
using Vantor::Infra::CLogCapture;

namespace {

TSharedPtr<CLinkThroughClient> scriptedLink(LinkThroughNotifyState p2p, P2PLinkThroughInfo info = P2PLinkThroughInfo())
{
    LinkThroughClientPtr impl(new CLinkThroughClientImpl(TSharedPtr<CProxyP2PClient>(), ServerInfo(), {}));
    impl->onP2PNotify(p2p, info, linkThroughP2P);
    return TSharedPtr<CLinkThroughClient>(new CLinkThroughClient(impl));
}

// The traversal reports a channel made.
struct Reports {
    void onReport(const char*, const char*, int, const char*, int, int linkType)
    {
        std::lock_guard<std::mutex> g(lock);
        types.push_back(linkType);
    }
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> g(lock);
        return types;
    }
    TraversalInfoHandler handler() { return TraversalInfoHandler(&Reports::onReport, this); }
    std::mutex lock;
    std::vector<int> types;
};

// A failed direct link-through: one counted attempt.
void failAttempt(RawDevice& d)
{
    ASSERT_TRUE(d.client->replaceLink(scriptedLink(linkThroughFailed)));
    d.client->heartbeat();
    ASSERT_EQ(d.client->getSwitchState(), switchStateInit);
}

// A relayed channel to a peer that can switch, with the option on.
ClientOptions switchable()
{
    ClientOptions o;
    o.version = "5.3.1";
    o.linkSwitch = 1;
    return o;
}

// A direct link whose far end never answers.
P2PLinkThroughInfo silentLink(UdpSocket& mine, UdpSocket& silent)
{
    P2PLinkThroughInfo info;
    info.deviceId = "device-one";
    info.connInfo = connInfo(mine.port, silent.port);
    info.socket = adopt(mine);
    return info;
}

} // namespace

TEST(LinkSwitch, CanLinkSwitchTable)
{
    struct Row {
        const char* name;
        LinkThroughType type;
        bool linkSwitch;
        const char* version;
        bool attemptCounted;
        bool firstP2PFinished;
        bool expect;
    } rows[] = {
        {"relay, all conditions", linkThroughRelay, true, "5.3.1", false, true, true},
        {"LAN link", linkThroughLan, true, "5.3.1", false, true, false},
        {"P2P link", linkThroughP2P, true, "5.3.1", false, true, false},
        {"option off", linkThroughRelay, false, "5.3.1", false, true, false},
        {"peer 4.9.1", linkThroughRelay, true, "4.9.1", false, true, false},
        {"peer 5.3, one dot", linkThroughRelay, true, "5.3", false, true, false},
        {"empty peer version", linkThroughRelay, true, "", false, true, false},
        {"attempt counted", linkThroughRelay, true, "5.3.1", true, true, false},
        {"first P2P running", linkThroughRelay, true, "5.3.1", false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ClientOptions o = switchable();
        o.type = r.type;
        o.linkSwitch = r.linkSwitch ? 1 : 0;
        o.version = r.version;
        RawDevice d(o);
        ASSERT_TRUE(d.open());
        if (r.firstP2PFinished)
            d.client->notifyFirstP2PFinish();
        if (r.attemptCounted)
            failAttempt(d);
        EXPECT_EQ(d.client->canLinkSwitch(), r.expect);
        EXPECT_EQ(d.client->switchAttempts(), r.attemptCounted ? 1u : 0u);
    }
}

// Acknowledgements out of turn change nothing; the channel stays up.
TEST(LinkSwitch, AcksOutOfTurnAreIgnored)
{
    RawDevice d(switchable());
    ASSERT_TRUE(d.open());
    CLogCapture log;
    d.send(makeChannelIdPacket(qelTypeResumeAck, 5));
    d.send(makeChannelIdPacket(qelTypePauseAck, 6));
    ASSERT_TRUE(waitFor([&] {
        d.client->heartbeat();
        return log.has("recv qelTypePauseAck in switch state[0].\r\n");
    }));
    EXPECT_TRUE(log.has("recv qelTypeResumeAck\r\n"));
    EXPECT_EQ(d.client->getSwitchState(), switchStateInit);
    EXPECT_EQ(d.client->getState(), ProxyChannelConnSuccess);
    // A PauseAck while the link-through runs is just as out of turn.
    UdpSocket mine, silent;
    ASSERT_TRUE(d.client->replaceLink(scriptedLink(linkThroughLinking, silentLink(mine, silent))));
    d.send(makeChannelIdPacket(qelTypePauseAck, 7));
    ASSERT_TRUE(waitFor([&] { return log.has("recv qelTypePauseAck in switch state[1].\r\n"); }));
    EXPECT_EQ(d.client->getSwitchState(), switchStateLinking);
}

// The direct link's PTCP channel cannot even start: back to state 0, nothing counted, and the
// channel may ask again.
TEST(LinkSwitch, ConnectFailureCountsNoAttempt)
{
    RawDevice d(switchable());
    ASSERT_TRUE(d.open());
    d.client->notifyFirstP2PFinish();
    CLogCapture log;
    P2PLinkThroughInfo noSocket;
    noSocket.deviceId = "device-one";
    ASSERT_TRUE(d.client->replaceLink(scriptedLink(linkThroughSucceeded, noSocket)));
    EXPECT_EQ(d.client->getSwitchState(), switchStateLinking);
    d.client->heartbeat();
    EXPECT_TRUE(log.has("ice success, begin to link switch!\n"));
    EXPECT_TRUE(log.has("connect failed.\r\n"));
    EXPECT_EQ(d.client->getSwitchState(), switchStateInit);
    EXPECT_FALSE(d.client->hasSwitchChannel());
    EXPECT_EQ(d.client->switchAttempts(), 0u);
    EXPECT_TRUE(d.client->canLinkSwitch());
    EXPECT_EQ(d.client->getState(), ProxyChannelConnSuccess);
}

// A running link-through is given 100000 ms; then the attempt counts and no other is asked for.
TEST(LinkSwitch, LinkThroughLimit)
{
    RawDevice d(switchable());
    ASSERT_TRUE(d.open());
    d.client->notifyFirstP2PFinish();
    Vantor::Infra::CFrozenClock frozen;
    UdpSocket mine, silent;
    ASSERT_TRUE(d.client->replaceLink(scriptedLink(linkThroughLinking, silentLink(mine, silent))));
    CLogCapture log;
    Vantor::Infra::advanceClockMs(CProxyChannelClient::kSwitchLinkLimitMs);
    d.client->heartbeat();
    EXPECT_EQ(d.client->getSwitchState(), switchStateLinking);
    Vantor::Infra::advanceClockMs(1);
    d.client->heartbeat();
    EXPECT_EQ(d.client->getSwitchState(), switchStateInit);
    EXPECT_TRUE(log.has("ice check timeout, set switch state to switchStateInit.\r\n"));
    EXPECT_EQ(d.client->switchAttempts(), 1u);
    EXPECT_FALSE(d.client->canLinkSwitch());
}

// No PauseAck: the channel ends on the first pass more than 2000 ms after the Pause.
TEST(LinkSwitch, MissingPauseAckEndsTheChannel)
{
    RawDevice d(switchable());
    ASSERT_TRUE(d.open());
    UdpSocket mine, silent;
    ASSERT_TRUE(d.client->replaceLink(scriptedLink(linkThroughSucceeded, silentLink(mine, silent))));
    Vantor::Infra::CFrozenClock frozen;
    // One pass finds the link, starts the switch channel and sends the Pause.
    d.client->heartbeat();
    EXPECT_EQ(d.client->getSwitchState(), switchStatePause);
    EXPECT_TRUE(d.client->hasSwitchChannel());
    std::vector<int> types;
    ASSERT_TRUE(waitFor([&] {
        CPacket p;
        while (d.raw->recv(p) > 0) {
            d.raw->pop();
            if (checkQelPacket(p))
                types.push_back(qelPacketType(p));
        }
        return std::find(types.begin(), types.end(), qelTypePause) != types.end();
    }));
    Vantor::Infra::advanceClockMs(CProxyChannelClient::kSwitchAckLimitMs);
    d.client->heartbeat();
    EXPECT_EQ(d.client->getState(), ProxyChannelConnSuccess);
    Vantor::Infra::advanceClockMs(1);
    d.client->heartbeat();
    EXPECT_EQ(d.client->getState(), ProxyChannelDisconnect);
    EXPECT_FALSE(d.client->longTimeTaskDeal(Vantor::Infra::getElapsedMs()));
}

// The report is made once; a relayed channel that may still switch reports only after its
// counted attempt.
TEST(LinkSwitch, TraversalReportTable)
{
    struct Row {
        const char* name;
        LinkThroughType type;
        const char* version;
        bool linkSwitch;
        bool reportedAtOnce;
    } rows[] = {
        {"direct link", linkThroughP2P, "5.3.1", true, true},
        {"relay, old peer", linkThroughRelay, "4.9.1", true, true},
        {"relay, option off", linkThroughRelay, "5.3.1", false, true},
        {"relay, peer can switch", linkThroughRelay, "5.3.1", true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Reports reports;
        ClientOptions o = switchable();
        o.type = r.type;
        o.version = r.version;
        o.linkSwitch = r.linkSwitch ? 1 : 0;
        o.handler = reports.handler();
        RawDevice d(o);
        ASSERT_TRUE(d.open());
        for (int i = 0; i < 5; ++i)
            d.client->heartbeat();
        EXPECT_EQ(reports.get(), r.reportedAtOnce ? std::vector<int>{static_cast<int>(r.type)} : std::vector<int>{});
        if (!r.reportedAtOnce) {
            failAttempt(d);
            d.client->heartbeat();
        }
        for (int i = 0; i < 5; ++i)
            d.client->heartbeat();
        EXPECT_EQ(reports.get(), std::vector<int>{static_cast<int>(r.type)});
    }
}

namespace {

// The relayed link as a relay server carries it: datagrams pass between the two ends, or
// wait while the relay is held (a relay slower than the direct link) and then go in order.
class SlowRelay {
public:
    SlowRelay(int clientPort, int devicePort)
        : m_clientPort(clientPort), m_devicePort(devicePort), m_thread([this] { run(); })
    {
    }
    ~SlowRelay()
    {
        m_stop = true;
        m_thread.join();
    }
    // The port the client sends to, and the one the device sends to.
    int clientFacing() const { return m_fromClient.port; }
    int deviceFacing() const { return m_fromDevice.port; }
    void hold(bool on) { m_held = on; }

private:
    struct Datagram {
        bool toDevice;
        std::vector<uint8_t> bytes;
    };
    void pass(const Datagram& d)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(d.toDevice ? m_devicePort : m_clientPort));
        // Each end sees the datagram come from the port it sends to.
        const int fd = d.toDevice ? m_fromDevice.fd : m_fromClient.fd;
        ::sendto(fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void run()
    {
        std::deque<Datagram> waiting;
        while (!m_stop) {
            if (!m_held)
                for (; !waiting.empty(); waiting.pop_front())
                    pass(waiting.front());
            pollfd p[2] = {{m_fromClient.fd, POLLIN, 0}, {m_fromDevice.fd, POLLIN, 0}};
            if (::poll(p, 2, 5) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                uint8_t buf[65536];
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0)
                    continue;
                Datagram d{i == 0, std::vector<uint8_t>(buf, buf + n)};
                if (m_held || !waiting.empty())
                    waiting.push_back(std::move(d));
                else
                    pass(d);
            }
        }
    }
    UdpSocket m_fromClient, m_fromDevice;
    const int m_clientPort, m_devicePort;
    std::atomic<bool> m_held{false}, m_stop{false};
    std::thread m_thread;
};

// Device channels of a relayed link (A) and of a direct link (B), paired as the device-side
// proxy pairs them, and the client channel on the relayed link. With silentDirect the direct
// link leads nowhere; with slowRelay the relayed link runs through a SlowRelay.
struct SwitchRig {
    explicit SwitchRig(bool silentDirect, bool slowRelay = false)
    {
        UdpSocket sc, sa;
        const int pc = sc.port, pa = sa.port;
        if (slowRelay)
            relayLink.reset(new SlowRelay(pc, pa));
        relay.reset(new CProxyChannelServer("client-one", adopt(sa),
                                            connInfo(pa, relayLink ? relayLink->deviceFacing() : pc), 7, deviceConfig,
                                            2, ChannelSwitchHandler(&SwitchRig::onSwitch, this)));
        P2PLinkThroughInfo info;
        info.deviceId = "device-one";
        info.socket = adopt(sc);
        info.connInfo = connInfo(pc, relayLink ? relayLink->clientFacing() : pa);
        info.streamType = 7;
        info.peerVersion = "5.3.1";
        config->setConfig(PROXY_OPTION_LINK_SWITCH, 1);
        client.reset(new CProxyChannelClient(info, linkThroughRelay, ServerInfo(), config, reports.handler()));
        UdpSocket sd;
        std::unique_ptr<UdpSocket> sb(new UdpSocket);
        const int pd = sd.port, pb = sb->port;
        direct.deviceId = "device-one";
        direct.connInfo = connInfo(pd, pb);
        direct.socket = adopt(sd);
        direct.streamType = 7;
        if (silentDirect)
            silent = std::move(sb);
        else
            p2p.reset(new CProxyChannelServer("client-one", adopt(*sb), connInfo(pb, pd), 7, deviceConfig, 1,
                                              ChannelSwitchHandler(&SwitchRig::onSwitch, this)));
    }
    ~SwitchRig()
    {
        driver.reset();
        client.reset();
        relay.reset();
        p2p.reset();
    }
    bool onSwitch(uint32_t resumeId, uint32_t ownId)
    {
        return pairDeviceChannels({relay.get(), p2p.get()}, resumeId, ownId);
    }
    // Connects the relayed link; with drive, a thread runs the passes from then on.
    bool open(bool drive = true)
    {
        if (!waitFor([&] {
                client->heartbeat();
                relay->heartbeat();
                return client->getState() == ProxyChannelConnSuccess && relay->getState() == ProxyChannelConnSuccess;
            }))
            return false;
        relayId = relay->getChannelId();
        if (drive)
            startDriver();
        return true;
    }
    void startDriver()
    {
        driver.reset(new Driver([this] { tick(); },
                                [this] {
                                    const uint64_t now = Vantor::Infra::getElapsedMs();
                                    client->longTimeTaskDeal(now);
                                    relay->longTimeTaskDeal(now);
                                    if (p2p)
                                        p2p->longTimeTaskDeal(now);
                                }));
    }
    // One pass of every channel's heartbeat.
    void tick()
    {
        client->heartbeat();
        relay->heartbeat();
        if (p2p)
            p2p->heartbeat();
    }

    std::unique_ptr<SlowRelay> relayLink;
    TSharedPtr<CProxyClientConfig> config{new CProxyClientConfig};
    TSharedPtr<CProxyServerConfig> deviceConfig{new CProxyServerConfig};
    Reports reports;
    std::unique_ptr<CProxyChannelServer> relay, p2p;
    std::unique_ptr<UdpSocket> silent;
    std::unique_ptr<CProxyChannelClient> client;
    P2PLinkThroughInfo direct;
    uint32_t relayId = 0;
    std::unique_ptr<Driver> driver;
};

// The client's own switch lines, in order.
std::vector<std::string> switchTrace(const CLogCapture& log)
{
    static const std::vector<std::string> vocabulary = {
        "ice success, begin to link switch!\n",
        "set switch state to switchStatePause\r\n",
        "recv qelTypePauseAck\r\n",
        "set switch state switchStateResume\r\n",
        "send qelTypeResume timeout, set switch state to switchStateResumeAckTimeout.\r\n",
        "recv qelTypeResumeAck\r\n",
        "resume channel to relay.\r\n",
        "link switch success.\r\n",
    };
    std::vector<std::string> trace;
    for (const auto& l : log.lines())
        if (std::find(vocabulary.begin(), vocabulary.end(), l.text) != vocabulary.end())
            trace.push_back(l.text);
    return trace;
}

} // namespace

// Sessions carry numbered streams across the switch, while other sessions open and close;
// the direct link either works (the channel ends on it) or leads nowhere (the channel goes
// back to the relay once 2000 ms have passed since the Pause).
TEST(LinkSwitch, SessionsCrossTheSwitch)
{
    struct Case {
        const char* name;
        bool silentDirect;
        std::vector<std::string> trace;
        int linkType;
        uint32_t attempts;
    } cases[] = {
        {"direct link works",
         false,
         {"ice success, begin to link switch!\n", "set switch state to switchStatePause\r\n",
          "recv qelTypePauseAck\r\n", "set switch state switchStateResume\r\n", "recv qelTypeResumeAck\r\n",
          "link switch success.\r\n"},
         linkThroughP2P,
         0},
        {"direct link silent",
         true,
         {"ice success, begin to link switch!\n", "set switch state to switchStatePause\r\n",
          "recv qelTypePauseAck\r\n",
          "send qelTypeResume timeout, set switch state to switchStateResumeAckTimeout.\r\n",
          "recv qelTypeResumeAck\r\n", "resume channel to relay.\r\n"},
         linkThroughRelay,
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EchoServer echo;
        SwitchRig rig(k.silentDirect);
        ASSERT_TRUE(rig.open());
        rig.client->notifyFirstP2PFinish();
        std::vector<int> fds;
        std::vector<std::unique_ptr<NumberedStream>> streams;
        for (int i = 0; i < 2; ++i) {
            fds.push_back(openSession(*rig.client, echo.port));
            streams.emplace_back(new NumberedStream(fds.back()));
        }
        // Short sessions come and go on other threads throughout.
        std::atomic<bool> churn{true};
        std::atomic<int> whole{0}, tried{0};
        std::vector<std::thread> churners;
        for (int t = 0; t < 2; ++t) {
            churners.emplace_back([&, t] {
                for (uint32_t r = 0; churn; ++r) {
                    const int fd = openSession(*rig.client, echo.port);
                    const auto data = randomBytes(2000, static_cast<uint32_t>(t * 1000) + r);
                    ++tried;
                    if (roundTrip(fd, data, 15000) == data)
                        ++whole;
                    ::close(fd);
                }
            });
        }
        ASSERT_TRUE(waitFor([&] { return streams[0]->checked() > 10000 && streams[1]->checked() > 10000; }, 10000));
        CLogCapture log;
        ASSERT_TRUE(rig.client->replaceLink(scriptedLink(linkThroughSucceeded, rig.direct)));
        const std::string last = k.trace.back();
        ASSERT_TRUE(waitFor([&] { return log.has(last); }, 10000)) << rig.client->getSwitchState();
        ASSERT_TRUE(waitFor([&] { return rig.client->getSwitchState() == switchStateInit; }));
        // The streams go on after the switch.
        const uint32_t at[2] = {streams[0]->checked(), streams[1]->checked()};
        EXPECT_TRUE(waitFor(
            [&] { return streams[0]->checked() > at[0] + 10000 && streams[1]->checked() > at[1] + 10000; }, 10000));
        churn = false;
        for (auto& t : churners)
            t.join();
        for (auto& s : streams) {
            s->finish();
            EXPECT_FALSE(s->broken()) << s->checked() << " of " << s->written();
            EXPECT_EQ(s->checked(), s->written());
        }
        EXPECT_EQ(whole.load(), tried.load());
        EXPECT_EQ(switchTrace(log), k.trace);
        EXPECT_EQ(rig.client->getState(), ProxyChannelConnSuccess);
        EXPECT_EQ(rig.client->mainLinkType(), k.linkType);
        EXPECT_FALSE(rig.client->hasSwitchChannel());
        EXPECT_EQ(rig.client->switchAttempts(), k.attempts);
        // No second switch is asked for either way.
        EXPECT_FALSE(rig.client->canLinkSwitch());
        // The device channel that served the sessions holds the link the client ends on.
        EXPECT_EQ(rig.relay->getChannelId() == rig.relayId, k.linkType == linkThroughRelay);
        EXPECT_EQ(rig.relay->getSwitchState(), switchStateInit);
        // Reported once the channel's link is settled.
        EXPECT_TRUE(waitFor([&] { return rig.reports.get() == std::vector<int>{k.linkType}; }));
        for (int fd : fds)
            ::close(fd);
    }
}

// A session opened once the PauseAck is in, while the relayed link is slower than the direct
// one (held until the switch has ended): it connects and carries its bytes. A Syn sent on the
// relayed link then would reach the device only after the swap, on the channel that goes, and
// its answer would come on a link the client no longer reads.
TEST(LinkSwitch, SessionOpenedDuringTheSwitchConnects)
{
    EchoServer echo;
    SwitchRig rig(false, true);
    ASSERT_TRUE(rig.open(false));
    CLogCapture log;
    ASSERT_TRUE(rig.client->replaceLink(scriptedLink(linkThroughSucceeded, rig.direct)));
    // The passes run here: the session opens between two of them, before the switch ends.
    ASSERT_TRUE(waitFor([&] {
        rig.tick();
        return rig.client->getSwitchState() >= switchStatePauseAck;
    })) << rig.client->getSwitchState();
    rig.relayLink->hold(true);
    const int fd = openSession(*rig.client, echo.port);
    ASSERT_TRUE(waitFor([&] {
        rig.tick();
        return log.has("link switch success.\r\n");
    })) << rig.client->getSwitchState();
    EXPECT_EQ(rig.client->mainLinkType(), linkThroughP2P);
    // What the relay still held arrives late.
    rig.relayLink->hold(false);
    rig.startDriver();
    const auto data = randomBytes(3000, 11);
    // Well past the session's 5000 ms connect limit: a lost session has closed by then.
    EXPECT_EQ(roundTrip(fd, data, 10000), data) << "the session opened during the switch did not connect";
    ::close(fd);
}

// A switch the channel asks for itself: queued once with the prober, started only once
// granted, and then a link-through to the P2P server the channel was made with. A channel
// that goes away takes its queued request with it.
TEST(LinkSwitch, RequestThroughTheQueue)
{
    linktest::ManualServer server;
    CMultiStunClient queue(false);
    CProxyChannelClient::setSwitchQueue(&queue);
    {
        ClientOptions o = switchable();
        o.server = server.server();
        RawDevice gone(o);
        ASSERT_TRUE(gone.open());
        gone.client->notifyFirstP2PFinish();
        EXPECT_TRUE(gone.client->longTimeTaskDeal(Vantor::Infra::getElapsedMs()));
    }
    // Its request left with it: nothing is granted to a channel that no longer exists.
    queue.dealLinkSwitchTask(Vantor::Infra::getElapsedMs());
    ClientOptions o = switchable();
    o.server = server.server();
    RawDevice d(o);
    ASSERT_TRUE(d.open());
    const uint64_t now = Vantor::Infra::getElapsedMs();
    // Not before the first P2P attempt has ended.
    EXPECT_TRUE(d.client->longTimeTaskDeal(now));
    d.client->notifyFirstP2PFinish();
    EXPECT_TRUE(d.client->longTimeTaskDeal(now + 1000));
    EXPECT_TRUE(d.client->longTimeTaskDeal(now + 2000));
    EXPECT_EQ(d.client->getSwitchState(), switchStateInit);
    EXPECT_EQ(server.next(300), "");
    queue.dealLinkSwitchTask(now + 2000);
    EXPECT_EQ(d.client->getSwitchState(), switchStateInit);
    EXPECT_TRUE(d.client->longTimeTaskDeal(now + 3000));
    EXPECT_EQ(d.client->getSwitchState(), switchStateLinking);
    EXPECT_NE(server.next(3000), "");
    // One request was queued: with the space long past, nothing else is granted.
    queue.setLinkSwitchSpace(0);
    queue.dealLinkSwitchTask(now + 10000);
    d.client.reset();
    CProxyChannelClient::setSwitchQueue(nullptr);
}
