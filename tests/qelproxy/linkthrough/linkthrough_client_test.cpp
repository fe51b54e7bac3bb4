// The link-through client and its process-wide thread on loopback: a P2P server the test
// plays (silent, so every set-up runs into its time-out, which the library clock brings
// forward) and the P2P service stand-in for the STUN prober's value T.
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/LinkThroughClient.h"
#include "LinkThrough/MultiStunClient.h"
#include "LinkThrough/P2PLinkThrough.h"

#include "LinkThroughTestUtil.h"
#include "ProberTestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

using namespace Vantor::Qel;
using probertest::waitFor;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::TSharedPtr;

namespace {

// Past every set-up's own time-out (P2P and relay 10 s, LAN 2 s).
const uint64_t kPastTimeoutsMs = 11000;

std::string serial(const char* name) { return std::string("QXLTC") + name + std::to_string(::getpid()); }

struct ClientRun {
    // The steps past the time-outs leave the calendar as found.
    Vantor::Infra::CRestoredClock restored;
    linktest::ManualServer server;
    TSharedPtr<CProxyP2PClient> owner{new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT)};
    ClientRun() { owner->setConfig(server.server()); }

    std::unique_ptr<CLinkThroughClient> make(const char* name, bool relay, bool local, bool useValueT = false)
    {
        return std::unique_ptr<CLinkThroughClient>(new CLinkThroughClient(
            owner, server.server(), relay, true, local, true, true, serial(name).c_str(), 5150, 2, useValueT));
    }
};

CLinkThroughSingleThread* thread() { return CLinkThroughSingleThread::instance(); }

// Returns once the thread has finished n passes that began after the call.
bool waitPasses(uint64_t n)
{
    const uint64_t from = thread()->getPasses() + 1;
    return waitFor([&] { return thread()->getPasses() >= from + n; }, 5000);
}

TEST(LinkThroughClient, RelayAndLocalOffRunOnlyP2PAndLeaveTheThreadAtItsReport)
{
    ClientRun run;
    std::unique_ptr<CLinkThroughClient> client = run.make("P2POnly", false, false);
    LinkThroughState s = client->getLinkState();
    EXPECT_EQ(s.p2pState, linkThroughLinking);
    EXPECT_EQ(s.relayState, linkThroughNotStarted);
    EXPECT_EQ(s.localState, linkThroughNotStarted);
    EXPECT_TRUE(thread()->isListed(client->getImpl()));
    // The thread drives the P2P set-up: its request reaches the server.
    const linktest::ParsedMessage request = linktest::parse(run.server.next(5000));
    EXPECT_NE(request.uri.find("/p2p-channel"), std::string::npos) << request.uri;
    ASSERT_TRUE(waitPasses(3));
    EXPECT_TRUE(thread()->isListed(client->getImpl()));
    EXPECT_EQ(client->getLinkState().p2pState, linkThroughLinking);

    Vantor::Infra::advanceClockMs(kPastTimeoutsMs);
    ASSERT_TRUE(waitFor([&] { return client->getLinkState().p2pState == linkThroughFailed; }, 5000));
    // Dropped in the pass that saw the report.
    EXPECT_TRUE(waitFor([&] { return !thread()->isListed(client->getImpl()); }, 5000));
    s = client->getLinkState();
    EXPECT_EQ(s.p2pInfo.localPort, 5150);
    EXPECT_EQ(s.relayState, linkThroughNotStarted);
    EXPECT_EQ(s.localState, linkThroughNotStarted);
    EXPECT_TRUE(s.peerSupportLinkSwitch);
}

struct VersionCase {
    const char* name;
    const char* version;
    bool relay;
    bool supported;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class PeerVersion : public ::testing::TestWithParam<VersionCase> {
};

// The P2P set-up hands the peer's version over; only with the relay switch on does it
// decide whether a relay link can be used before P2P has failed.
TEST_P(PeerVersion, DecidesLinkSwitchSupportOnlyWithRelayOn)
{
    const VersionCase& c = GetParam();
    linktest::ManualServer server;
    TSharedPtr<CProxyP2PClient> owner(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
    LinkThroughSwitches switches;
    switches.relay = c.relay;
    CLinkThroughClientImpl impl(owner, server.server(), switches);
    impl.startLinkThrough(serial("Version").c_str(), 5150, 0, false);
    EXPECT_TRUE(impl.getLinkState().peerSupportLinkSwitch);
    impl.onPeerVersion(c.version);
    EXPECT_EQ(impl.getLinkState().peerSupportLinkSwitch, c.supported);
}

INSTANTIATE_TEST_SUITE_P(Versions, PeerVersion,
                         ::testing::Values(VersionCase{"Major5", "5.3.1", true, true},
                                           VersionCase{"Major4", "4.9.1", true, false},
                                           VersionCase{"OneDot", "5.3", true, false},
                                           VersionCase{"Empty", "", true, false},
                                           VersionCase{"Major4RelayOff", "4.9.1", false, true},
                                           VersionCase{"EmptyRelayOff", "", false, true}),
                         [](const ::testing::TestParamInfo<VersionCase>& i) { return std::string(i.param.name); });

// With use-value-T off the P2P set-up sends "not measured" whatever the prober found.
TEST(LinkThroughClient, UseValueTOffIgnoresTheMeasuredValue)
{
    probertest::Service service;
    p2psvc::ServiceOptions o;
    o.ip = "127.0.0.1";
    o.port = 0;
    o.secondInstance = false;
    o.probeCount = 2;
    ASSERT_TRUE(service.start(o));
    ServerInfo info;
    info.ip = "127.0.0.1";
    info.port = static_cast<uint32_t>(service.svc().Port());
    CMultiStunClient::instance()->setServerInfo(info);
    // Loopback keeps every port: value T 0.
    ASSERT_TRUE(waitFor([] { return CMultiStunClient::instance()->getValueT() == 0; }, 10000))
        << CMultiStunClient::instance()->getValueT();
    ClientRun run;
    std::unique_ptr<CLinkThroughClient> off = run.make("ValueTOff", false, false, false);
    std::unique_ptr<CLinkThroughClient> on = run.make("ValueTOn", false, false, true);
    EXPECT_EQ(off->getImpl()->getP2PLinkThrough()->getLocalValueT(), CMultiStunClient::kValueTUnknown);
    EXPECT_EQ(on->getImpl()->getP2PLinkThrough()->getLocalValueT(), 0);
}

// A handle destroyed while all three set-ups link: none is stepped again, so none
// reports, even once every time-out has passed.
TEST(LinkThroughClient, HandleDestroyedWhileLinkingGetsNoReport)
{
    ClientRun run;
    CLogCapture log;
    std::unique_ptr<CLinkThroughClient> client = run.make("Dropped", true, true);
    const LinkThroughClientPtr impl = client->getImpl();
    ASSERT_TRUE(waitPasses(2));
    client.reset();
    EXPECT_FALSE(thread()->isListed(impl));
    // A pass that began before the handle went has ended before the clock moves.
    ASSERT_TRUE(waitPasses(2));
    Vantor::Infra::advanceClockMs(kPastTimeoutsMs);
    ASSERT_TRUE(waitPasses(3));
    const LinkThroughState s = impl->getLinkState();
    EXPECT_EQ(s.p2pState, linkThroughLinking);
    EXPECT_EQ(s.relayState, linkThroughLinking);
    EXPECT_EQ(s.localState, linkThroughLinking);
    EXPECT_EQ(log.countContaining("timeout"), 0);
}

// Readers copy the state while the thread writes every kind's failure into it.
TEST(LinkThroughClient, StateReadWhileTheThreadWritesIt)
{
    // No LAN answer of another suite can make the LAN set-up succeed here.
    linktest::PrivateLoopback own;
    if (::geteuid() == 0) {
        ASSERT_TRUE(own.ok());
    }
    ClientRun run;
    std::unique_ptr<CLinkThroughClient> client = run.make("Reader", true, true);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const LinkThroughState s = client->getLinkState();
            const std::string ids = s.localInfo.deviceId + s.p2pInfo.deviceId + s.relayInfo.peerVersion;
            if (ids.size() < 4096)
                ++reads;
        }
    });
    ASSERT_TRUE(waitPasses(2));
    // The reader reads before the writes and after them (a loaded machine may start it late).
    ASSERT_TRUE(waitFor([&] { return reads.load() > 0; }, 5000));
    const uint64_t passesBefore = thread()->getPasses();
    Vantor::Infra::advanceClockMs(kPastTimeoutsMs);
    const bool done = waitFor(
        [&] {
            const LinkThroughState s = client->getLinkState();
            return s.p2pState == linkThroughFailed && s.relayState == linkThroughFailed
                   && s.localState == linkThroughFailed;
        },
        5000);
    const int readsAtEnd = reads.load();
    const bool readAfter = waitFor([&] { return reads.load() > readsAtEnd; }, 5000);
    stop = true;
    reader.join();
    const LinkThroughState end = client->getLinkState();
    // A stalled thread makes no passes; a LAN set-up that was answered names who answered.
    ASSERT_TRUE(done) << "states p2p " << end.p2pState << ", relay " << end.relayState << ", local " << end.localState
                      << "; passes since the clock moved " << thread()->getPasses() - passesBefore << "; LAN peer "
                      << end.localInfo.connInfo.remote.address << ":" << end.localInfo.connInfo.remote.port;
    EXPECT_TRUE(readAfter);
    const LinkThroughState s = client->getLinkState();
    EXPECT_EQ(s.localInfo.localPort, 5150);
    EXPECT_EQ(s.relayInfo.localPort, 5150);
    EXPECT_FALSE(s.localInfo.socket);
    EXPECT_TRUE(waitFor([&] { return !thread()->isListed(client->getImpl()); }, 5000));
}

} // namespace
