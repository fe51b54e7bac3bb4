// Peers that do not play by the rules, against the device side on loopback: a Resume that
// names another client's channel, and what a lone peer may pile up or push.
#include "HostileBed.h"
#include "HostileUtil.h"

#include "Infra3/TestSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace hostile;
using Vantor::Infra::CLogCapture;

namespace {

const bool kOnLoopback = (Vantor::Infra::setLogLevel(4), true);

} // namespace

// A stranger's Resume naming a channel that is not waiting in a switch of its own client
// takes nothing: the client's sessions go on flowing on their channel.
TEST(HostilePairing, AResumeNamingAnotherClientsChannelIsRefused)
{
    DeviceBed bed;
    EchoServer echo;
    TSharedPtr<CProxyClientConfig> config(new CProxyClientConfig);
    auto client = bed.client(linkThroughRelay, config);
    ASSERT_TRUE(client);
    Driver driver([&] { client->heartbeat(); },
                  [&] { client->longTimeTaskDeal(Vantor::Infra::getElapsedMs()); });
    const int fd = openSession(*client, echo.port);
    NumberedStream stream(fd);
    ASSERT_TRUE(waitFor([&] { return stream.checked() > 1000; }));
    const std::vector<uint32_t> ids = bed.server->channelIds();
    ASSERT_EQ(ids.size(), 1u);

    CLogCapture log;
    auto stranger = bed.rawPeer(linkThroughP2P);
    stranger->send(makeChannelIdPacket(qelTypeResume, ids[0]));
    EXPECT_TRUE(waitFor([&] { return log.countContaining("call m_switchHandler failed") == 1; }));
    EXPECT_EQ(log.countContaining("refuse switch between"), 1);
    const uint32_t before = stream.checked();
    EXPECT_TRUE(waitFor([&] { return stream.checked() > before + 1000; }));
    EXPECT_FALSE(stranger->until([&] { return stranger->count(qelTypeResumeAck) > 0; }, 500));
    stream.finish();
    EXPECT_FALSE(stream.broken());
    ::close(fd);
}

// Pairing needs the old end paused by its own client on a relayed link and the Resume on a
// direct link; a keyless LAN link or an unpaused channel is refused, the real case pairs.
TEST(HostilePairing, OnlyAPausedRelayedChannelPairsWithADirectLink)
{
    const struct {
        bool paused;
        LinkThroughType resumeLink;
        bool paired;
    } rows[] = {
        {false, linkThroughP2P, false},
        {true, linkThroughLan, false},
        {true, linkThroughRelay, false},
        {true, linkThroughP2P, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.paused) + " " + std::to_string(row.resumeLink));
        DeviceBed bed;
        auto old = bed.rawPeer(linkThroughRelay);
        ASSERT_TRUE(waitFor([&] { return bed.server->channelIds().size() == 1; }));
        const uint32_t oldId = bed.server->channelIds()[0];
        if (row.paused) {
            old->send(makeQelPacket(qelTypePause, 0, nullptr, 0));
            ASSERT_TRUE(old->until([&] { return old->count(qelTypePauseAck) == 1; }));
        }
        CLogCapture log;
        auto next = bed.rawPeer(row.resumeLink);
        next->send(makeChannelIdPacket(qelTypeResume, oldId));
        // The paired old channel answers on the direct link it took over.
        EXPECT_EQ(next->until([&] { return next->count(qelTypeResumeAck) == 1; }, row.paired ? 3000 : 500),
                  row.paired);
        EXPECT_EQ(log.countContaining("refuse switch between"), row.paired ? 0 : 1);
    }
}

// Ids a stranger would name (PTCP channel ids in a Resume, session ids in packets) do not
// follow the C library's generator: seeding it alike before each draw gives unlike ids.
TEST(HostileIds, IdsDoNotRepeatWithTheClockSeededGenerator)
{
    const struct {
        const char* name;
        uint32_t (*draw)();
    } rows[] = {{"PTCP channel id", &CPtcpChannelMng::createId}, {"session id", &CProxyChannelClient::createSessionId}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::set<uint32_t> low;
        for (int i = 0; i < 6; ++i) {
            std::srand(1234);
            // The low byte is a fresh draw each time; the rest carries the previous id.
            low.insert(row.draw() & 0xFF);
        }
        EXPECT_GT(low.size(), 1u);
    }
}
