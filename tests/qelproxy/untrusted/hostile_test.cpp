// Peers that do not play by the rules, against the device side on loopback: a Resume that
// names another client's channel, and what a lone peer may pile up or push.
#include "HostileBed.h"
#include "HostileUtil.h"

#include "Infra3/TestSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include <dirent.h>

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

// Pairing needs the old end paused by its own client; an unpaused channel is refused on
// whatever link the Resume comes, the real case pairs.
TEST(HostilePairing, OnlyAPausedChannelPairs)
{
    const struct {
        bool paused;
        LinkThroughType resumeLink;
        bool paired;
    } rows[] = {
        {false, linkThroughP2P, false},
        {false, linkThroughLan, false},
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

namespace {

int openDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// Resident memory of this process in KiB (VmRSS), -1 when unknown.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Drives the heartbeats of a set of client channels on a thread of the test.
std::unique_ptr<Driver> driveClients(std::vector<std::unique_ptr<CProxyChannelClient>>& clients)
{
    return std::unique_ptr<Driver>(new Driver(
        [&clients] {
            for (auto& c : clients)
                c->heartbeat();
        },
        [&clients] {
            for (auto& c : clients)
                c->longTimeTaskDeal(Vantor::Infra::getElapsedMs());
        }));
}

} // namespace

// A flood of links from one address that never connect (keyless LAN requests made them)
// leaves the device within its channel bounds, while a client elsewhere moves data.
TEST(HostileBounds, AFloodOfLinksStaysWithinTheChannelBounds)
{
    DeviceBed bed;
    EchoServer echo;
    std::vector<std::unique_ptr<CProxyChannelClient>> clients;
    clients.push_back(bed.client(linkThroughLan, TSharedPtr<CProxyClientConfig>(new CProxyClientConfig)));
    ASSERT_TRUE(clients[0]);
    auto driver = driveClients(clients);
    const int fd = openSession(*clients[0], echo.port);
    NumberedStream stream(fd);
    const int before = openDescriptors();
    const long memoryBefore = residentKiB();
    CLogCapture log;
    const uint64_t logFrom = Vantor::Infra::getElapsedMs();
    size_t most = 0;
    for (int i = 0; i < 2000; ++i) {
        bed.link(linkThroughLan, "127.0.0.9"); // its peer never answers
        if (i % 100 == 0)
            most = std::max(most, bed.server->channelCount());
    }
    most = std::max(most, bed.server->channelCount());
    const int after = openDescriptors();
    const long memoryAfter = residentKiB();
    const uint32_t checked = stream.checked();
    EXPECT_TRUE(waitFor([&] { return stream.checked() > checked + 1000; }));
    stream.finish();
    EXPECT_FALSE(stream.broken());
    ::close(fd);
    // The client's channel and at most four connecting from the flooding address.
    EXPECT_LE(most, 5u);
    EXPECT_LT(after - before, 40);
    // A channel for every link grew this process by 12 MB (1300 links, until the descriptors
    // ran out); within the bounds it grows by about 1 MB.
    ASSERT_GT(memoryBefore, 0);
    EXPECT_LT(memoryAfter - memoryBefore, 6 * 1024) << "KiB more resident memory";
    // Refusals are logged once a second at most, however long a loaded machine takes over
    // the flood (ten a second already crosses it).
    const uint64_t loggedMs = Vantor::Infra::getElapsedMs() - logFrom;
    EXPECT_GE(log.countContaining("channel limit reached"), 1);
    EXPECT_LE(log.countContaining("channel limit reached"), static_cast<int>(loggedMs / 1000 + 1)) << loggedMs << " ms";
}

// Sessions: one channel gets its share, all channels together the device's bound; what is
// left stays for another client, whose session connects and carries data.
TEST(HostileBounds, SessionsStayWithinTheirShareAndTheDeviceBound)
{
    const struct {
        int deviceBound;
        int share;
        int hoarders;
        int held; // sessions the hoarders hold in all
    } rows[] = {{50, 8, 5, 40}, {20, 8, 3, 20}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.deviceBound) + "/" + std::to_string(row.share));
        DeviceBed bed;
        ASSERT_TRUE(bed.server->setProxyOption(PROXY_OPTION_MAX_SESSIONS, row.deviceBound));
        ASSERT_TRUE(bed.server->setProxyOption(PROXY_OPTION_MAX_CHANNEL_SESSIONS, row.share));
        EchoServer echo;
        std::vector<std::unique_ptr<CProxyChannelClient>> clients;
        for (int i = 0; i < row.hoarders; ++i) {
            clients.push_back(bed.client(linkThroughP2P, TSharedPtr<CProxyClientConfig>(new CProxyClientConfig)));
            ASSERT_TRUE(clients.back());
        }
        auto driver = driveClients(clients);
        std::vector<int> fds;
        for (auto& c : clients)
            for (int s = 0; s < 12; ++s)
                fds.push_back(openSession(*c, echo.port));
        // Refused sessions are closed at once; the held ones stay connected.
        EXPECT_TRUE(waitFor([&] { return echo.accepted.load() >= row.held; }));
        int closed = 0;
        EXPECT_TRUE(waitFor([&] {
            closed = 0;
            for (int f : fds)
                if (closedWithin(f, 0))
                    ++closed;
            return closed == static_cast<int>(fds.size()) - row.held;
        }));
        EXPECT_EQ(echo.accepted.load(), row.held);
        driver.reset();
        if (row.held < row.deviceBound) {
            // Another client still gets its session.
            auto other = bed.client(linkThroughP2P, TSharedPtr<CProxyClientConfig>(new CProxyClientConfig));
            ASSERT_TRUE(other);
            clients.push_back(std::move(other));
            driver = driveClients(clients);
            const int fd = openSession(*clients.back(), echo.port);
            const auto data = randomBytes(30000, 5);
            EXPECT_EQ(roundTrip(fd, data), data);
            ::close(fd);
            driver.reset();
        }
        for (int f : fds)
            ::close(f);
    }
}

// Remote option commands of any peer: sizes below working minimums are raised to them,
// and the device's own bounds are not the peer's to set.
TEST(HostileCommands, TinySizesAreClampedAndBoundsRefused)
{
    const struct {
        ProxyOption option;
        int value;
        int result;
    } rows[] = {
        {PROXY_OPTION_MTU, 1, 576},
        {PROXY_OPTION_MTU, 1400, 1400},
        {PROXY_OPTION_SESSION_RECV_BUFFER, 1, 4096},
        {PROXY_OPTION_PTCP_SEND_BUFFER, 1, 4096},
        {PROXY_OPTION_PTCP_RECV_BUFFER, 100, 4096},
        {PROXY_OPTION_SESSION_SEND_BUFFER, 0, 4096},
        {PROXY_OPTION_SESSION_SEND_BUFFER, 65536, 65536},
        {PROXY_OPTION_MAX_SESSIONS, 100000, 640},
        {PROXY_OPTION_MAX_CHANNELS, 1, 64},
    };
    DeviceBed bed;
    auto peer = bed.rawPeer(linkThroughLan);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.option) + "=" + std::to_string(row.value));
        CLogCapture log;
        uint8_t body[8] = {0};
        const uint16_t option = htons(static_cast<uint16_t>(row.option));
        const uint32_t value = htonl(static_cast<uint32_t>(row.value));
        std::memcpy(body, &option, 2);
        std::memcpy(body + 4, &value, 4);
        peer->send(makeQelPacket(qelTypeCommand, 0, body, sizeof body));
        // Each command is applied or refused with a log line of its own.
        EXPECT_TRUE(waitFor([&] {
            return log.countContaining("set config") + log.countContaining("not allowed") > 0;
        }));
        EXPECT_EQ(bed.server->getProxyOption(row.option), row.result);
    }
}

// The owner names further targets as dotted IPv4 addresses; anything else is refused.
TEST(HostileTargets, AllowTargetTakesIpv4AddressesOnly)
{
    CProxyServer server("127.0.0.1", 9, nullptr, nullptr, nullptr, 0);
    CLogCapture log;
    const struct {
        const char* address;
        uint16_t port;
        bool taken;
    } rows[] = {{"10.98.0.1", 0, true},  {"192.0.2.7", 8080, true}, {"device.example", 80, false},
                {"10.98.0.300", 1, false}, {"", 1, false},          {nullptr, 1, false}};
    for (const auto& row : rows)
        EXPECT_EQ(server.allowTarget(row.address, row.port), row.taken) << (row.address ? row.address : "(null)");
    EXPECT_EQ(log.countContaining("allowTarget: invalid address"), 4);
}
