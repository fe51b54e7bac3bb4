// A client channel that started on a relayed link moves to a direct link: device channels
// of both links and the client channel over loopback UDP, the direct link handed in as a
// scripted link-through result.
#include "ChannelBed.h"
#include "LinkThrough/LinkThroughClient.h"

#include <gtest/gtest.h>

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
