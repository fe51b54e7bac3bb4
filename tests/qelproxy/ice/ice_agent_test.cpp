// The agent on loopback: configuration and reservations, refusals, failure reports,
// pairs of agents that find each other, and checks from a scripted peer.
#include "IceTestUtil.h"

#include "nattraver/iceagent/ICEAgent.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <set>
#include <thread>

using namespace Vantor::NATTraver;
using namespace icetest;

namespace {

const char kIdA[8] = {'a', 'g', 'e', 'n', 't', '-', 'A', 1};
const char kIdB[8] = {'a', 'g', 'e', 'n', 't', '-', 'B', 2};
const char kIdOther[8] = {'s', 't', 'r', 'a', 'n', 'g', 'e', 'r'};

int openFdCount()
{
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (::readdir(d))
        ++n;
    ::closedir(d);
    return n;
}

// A caller's UDP socket on a loopback address of its own.
struct CallerSocket {
    int fd = -1;
    int port = 0;
    std::string ip;
    explicit CallerSocket(const char* at) : ip(at) { fd = bindUdp(at, &port); }
    ~CallerSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::unique_ptr<CICEAgent> configured(const IceConfig& cfg, bool* ok = nullptr)
{
    std::unique_ptr<CICEAgent> agent(new CICEAgent());
    bool r = agent->setConfig(&cfg);
    if (ok)
        *ok = r;
    return agent;
}

// The agent's SynAck (a Binding response that tells the sender's address) on the peer's
// socket before end; false when none came.
bool awaitSynAck(int fd, std::chrono::steady_clock::time_point end, Datagram& d)
{
    while (std::chrono::steady_clock::now() < end) {
        if (!recvUdp(fd, 50, d))
            continue;
        CStunMSG msg;
        if (msg.parse(d.bytes.data(), static_cast<int>(d.bytes.size())) == 0 && msg.getType() == STUN_BINDING_RESPONSE
            && msg.getAttribute(STUN_ATTR_SOURCE_ADDRESS))
            return true;
    }
    return false;
}

// An agent on net + "1" whose one planned candidate (net + "9") never answers, and a peer
// played by the test from net + "2" with the identity given, through its own link.
struct ScriptedPeer {
    CallerSocket own, silent, peer;
    // Before the agent, so that the agent's thread has ended when the sink goes.
    ResultSink sink;
    std::unique_ptr<CICEAgent> agent;
    CSCLink link;
    Address agentAddr;
    ScriptedPeer(const std::string& net, const char* identity, int windowMs = 1500)
        : own((net + "1").c_str()), silent((net + "9").c_str()), peer((net + "2").c_str()),
          agentAddr(own.ip.c_str(), static_cast<unsigned short>(own.port))
    {
        IceConfig cfg
            = makeConfig(own.fd, kIdA, kIdB, windowMs, {candidate(silent.ip, silent.port)}, kIceNatNoGuess, 0);
        agent = configured(cfg);
        agent->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, &sink), 0);
        link.setFd(peer.fd);
        link.setIdentity(identity);
    }
};

class IceAgent : public ::testing::Test {
protected:
    RangeGuard m_ranges;
};

struct ReserveCase {
    const char* name;
    int nl;
    int nr;
    int range; // R or S, whichever the flow uses
    int sockets;
    int reserved;
};

void PrintTo(const ReserveCase& c, std::ostream* os)
{
    *os << c.name;
}

class IceAgentReserve : public IceAgent, public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(IceAgentReserve, SetConfigOpensSocketsAndReservesSessionsByNatValues)
{
    const ReserveCase& c = GetParam();
    IICEAgent::setConeVsSymmRange(c.range);
    IICEAgent::setSymmVsSymmRange(c.range);
    CallerSocket own("127.41.14.1");
    const int before = CICEAgent::getReservedTotal();
    {
        IceConfig cfg = makeConfig(own.fd, kIdA, kIdB, 3000, {candidate("127.41.14.2", 30000)}, c.nl, c.nr);
        bool ok = false;
        auto agent = configured(cfg, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(agent->getSocketCount(), c.sockets);
        EXPECT_EQ(agent->getReservedSessions(), c.reserved);
        EXPECT_EQ(CICEAgent::getReservedTotal(), before + c.reserved);
    }
    EXPECT_EQ(CICEAgent::getReservedTotal(), before);
    EXPECT_TRUE(fdIsOpen(own.fd)); // the caller's socket is never closed
}

INSTANTIATE_TEST_SUITE_P(
    Table, IceAgentReserve,
    ::testing::Values(ReserveCase{"ConeVsSymmetric", 0, 7, 400, 1, 400},
                      ReserveCase{"SymmetricVsSymmetric", 3, 3, 16, 17, 136},
                      ReserveCase{"SymmetricVsCone", 5, 0, 400, 401, 400},
                      ReserveCase{"NoGuessLocal", kIceNatNoGuess, 0, 400, 1, 0},
                      ReserveCase{"OldFlowRemote", 4, kIceNatOldFlow, 16, 1, 0},
                      ReserveCase{"NegativeLocal", -5, 0, 400, 1, 0},
                      ReserveCase{"NoGuessRemoteCountsAsSymmetric", 0, kIceNatNoGuess, 400, 1, 400}),
    [](const ::testing::TestParamInfo<ReserveCase>& info) { return std::string(info.param.name); });

TEST_F(IceAgent, ExtraSocketsEachHaveTheirOwnPort)
{
    IICEAgent::setSymmVsSymmRange(16);
    CallerSocket own("127.41.14.1");
    IceConfig cfg = makeConfig(own.fd, kIdA, kIdB, 3000, {candidate("127.41.14.2", 30000)}, 3, 3);
    auto agent = configured(cfg);
    std::vector<IceSessionConfig> plan;
    agent->getSessionConfig(plan);
    std::set<int> keys;
    for (const IceSessionConfig& c : plan)
        keys.insert(c.key);
    EXPECT_EQ(keys.size(), 17u); // every key of the plan has a socket: 0..16
    EXPECT_EQ(*keys.rbegin(), 16);
    EXPECT_EQ(agent->getSocketCount(), 17);
}

TEST_F(IceAgent, ReservationLimitMakesTheNextAgentFallBackToTheOldFlow)
{
    CallerSocket own("127.41.14.1");
    IceConfig cfg = makeConfig(own.fd, kIdA, kIdB, 3000, {candidate("127.41.14.2", 30000)}, 0, 7);
    IICEAgent::setConeVsSymmRange(300);
    auto hog = configured(cfg);
    ASSERT_EQ(CICEAgent::getReservedTotal(), 300);

    IICEAgent::setConeVsSymmRange(400);
    bool ok = true;
    std::unique_ptr<CICEAgent> second;
    testing::internal::CaptureStdout();
    second = configured(cfg, &ok);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Too many sessions, curSessionNum: 300, maxSessionNum: 800"), std::string::npos) << log;
    EXPECT_EQ(second->getConfig().localValueT, kIceNatOldFlow);
    EXPECT_EQ(second->getReservedSessions(), 0);
    EXPECT_EQ(CICEAgent::getReservedTotal(), 300);
    std::vector<IceSessionConfig> plan;
    second->getSessionConfig(plan);
    EXPECT_EQ(plan.size(), 1u + static_cast<size_t>(IICEAgent::getDefaultRange())); // old flow

    hog.reset();
    EXPECT_EQ(CICEAgent::getReservedTotal(), 0);
    auto third = configured(cfg, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CICEAgent::getReservedTotal(), 400);
}

TEST_F(IceAgent, ConfiguringAgainReplacesTheReservationInsteadOfAddingToIt)
{
    IICEAgent::setConeVsSymmRange(400);
    CallerSocket own("127.41.14.1");
    IceConfig cfg = makeConfig(own.fd, kIdA, kIdB, 3000, {candidate("127.41.14.2", 30000)}, 0, 7);
    auto agent = configured(cfg);
    EXPECT_TRUE(agent->setConfig(&cfg));
    EXPECT_EQ(CICEAgent::getReservedTotal(), 400);
    cfg.localValueT = kIceNatNoGuess;
    EXPECT_TRUE(agent->setConfig(&cfg));
    EXPECT_EQ(CICEAgent::getReservedTotal(), 0);
}

TEST_F(IceAgent, GenerateIdNeedsEightBytesAndNeverWrites255)
{
    const struct {
        unsigned len;
        bool ok;
    } rows[] = {{0, false}, {7, false}, {8, true}, {64, true}};
    for (const auto& r : rows) {
        std::vector<unsigned char> buf(r.len + 1, 0xFF);
        EXPECT_EQ(IICEAgent::generateID(reinterpret_cast<char*>(buf.data()), r.len), r.ok) << r.len;
        for (unsigned i = 0; r.ok && i < r.len; ++i)
            EXPECT_NE(buf[i], 0xFF) << "byte " << i;
        EXPECT_EQ(buf[r.len], 0xFF); // nothing past len
    }
}

TEST_F(IceAgent, FactoryMakesAgentsWithTheirVersionRecord)
{
    registerIceAgentFactory();
    registerIceAgentFactory();
    Vantor::Component::IClient* remote = nullptr;
    auto* factory = dynamic_cast<IICEAgent::IFactory*>(
        Vantor::Component::getComponentFactory("ICEAgent", "Local", Vantor::Component::localServer(), &remote));
    ASSERT_NE(factory, nullptr);
    auto* agent = dynamic_cast<IICEAgent*>(Vantor::Component::adoptNewInstance(factory->create()));
    ASSERT_NE(agent, nullptr);
    Vantor::Infra::CBuildVersion v("", 0, 0, 0, "", "");
    agent->getVersion(&v);
    EXPECT_STREQ(v.name, "ICEAgent");
    EXPECT_EQ(v.year, 2019);
    EXPECT_EQ(v.month, 5);
    EXPECT_EQ(Vantor::Component::releaseComponent(agent), 0);
}

TEST_F(IceAgent, RefusesCallsOutOfOrder)
{
    CallerSocket own("127.41.14.1");
    IceConfig cfg = makeConfig(own.fd, kIdA, kIdB, 1000, {candidate("127.41.14.2", 30000)}, -5, 0);
    auto agent = configured(cfg);
    EXPECT_FALSE(agent->startConnectCheck()); // no handler yet
    EXPECT_EQ(agent->getState(), CICEAgent::STATE_IDLE);
    ResultSink sink;
    ASSERT_TRUE(agent->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, &sink), 7));
    ASSERT_TRUE(agent->startConnectCheck());
    EXPECT_FALSE(agent->startConnectCheck());
    EXPECT_FALSE(agent->setConfig(&cfg));
    EXPECT_FALSE(agent->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, &sink), 8));
    ASSERT_TRUE(sink.wait(3000));
    EXPECT_EQ(sink.user, 7);
}

struct NoPlanCase {
    const char* name;
    int nl;
    int nr;
    int candidates;
};

void PrintTo(const NoPlanCase& c, std::ostream* os)
{
    *os << c.name;
}

class IceAgentNoPlan : public IceAgent, public ::testing::WithParamInterface<NoPlanCase> {};

// Nothing to check: the handler hears of the failure at once, not after a time-out.
TEST_P(IceAgentNoPlan, ReportsFailureRightAfterTheStart)
{
    const NoPlanCase& c = GetParam();
    CallerSocket own("127.41.14.1");
    std::vector<IceCandidate> cands;
    if (c.candidates)
        cands.push_back(candidate("127.41.14.2", 30000));
    IceConfig cfg = makeConfig(own.fd, kIdA, kIdB, 10000, cands, c.nl, c.nr);
    auto agent = configured(cfg);
    ResultSink sink;
    agent->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, &sink), 3);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(agent->startConnectCheck());
    ASSERT_TRUE(sink.wait(2000));
    EXPECT_FALSE(sink.ok);
    EXPECT_EQ(sink.info.fd, 0);
    EXPECT_LT(sink.at - start, std::chrono::milliseconds(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(agent->getState(), CICEAgent::STATE_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(Table, IceAgentNoPlan,
                         ::testing::Values(NoPlanCase{"NegativeLocalValue", -5, 0, 1},
                                           NoPlanCase{"NegativeRemoteValue", 0, -1, 1},
                                           NoPlanCase{"NoCandidate", kIceNatNoGuess, 0, 0}),
                         [](const ::testing::TestParamInfo<NoPlanCase>& info) { return std::string(info.param.name); });

struct PairCase {
    const char* name;
    int nlA, nrA, nlB, nrB;
    bool invertA, invertB;
    bool wrongIdentityAtB; // B expects someone else
    bool connects;
};

void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.name;
}

class IceAgentPair : public IceAgent, public ::testing::WithParamInterface<PairCase> {};

TEST_P(IceAgentPair, TwoAgentsOnLoopback)
{
    const PairCase& c = GetParam();
    IICEAgent::setConeVsSymmRange(4);
    CallerSocket a("127.41.14.1");
    CallerSocket b("127.41.14.2");
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    const int fdsBefore = openFdCount();
    ResultSink sinkA, sinkB;
    {
        // The window is not what this checks: where the agents connect, a long one, so that a
        // loaded machine's late agent threads still finish inside it (success ends it early).
        const int windowMs = c.connects ? 6000 : 1500;
        IceConfig cfgA = makeConfig(a.fd, kIdA, kIdB, windowMs, {candidate(b.ip, b.port)}, c.nlA, c.nrA);
        IceConfig cfgB = makeConfig(b.fd, kIdB, c.wrongIdentityAtB ? kIdOther : kIdA, windowMs,
                                    {candidate(a.ip, a.port)}, c.nlB, c.nrB);
        auto agentA = configured(cfgA);
        auto agentB = configured(cfgB);
        agentA->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, &sinkA), 1);
        agentB->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, &sinkB), 2);
        if (c.invertA)
            agentA->enableInvert();
        if (c.invertB)
            agentB->enableInvert();
        ASSERT_TRUE(agentA->startConnectCheck());
        ASSERT_TRUE(agentB->startConnectCheck());
        ASSERT_TRUE(sinkA.wait(windowMs + 5000));
        ASSERT_TRUE(sinkB.wait(windowMs + 5000));
    }
    EXPECT_EQ(sinkA.ok, c.connects);
    EXPECT_EQ(sinkB.ok, c.connects);
    if (!c.connects) {
        EXPECT_EQ(openFdCount(), fdsBefore);
        return;
    }
    // Each side knows the other's address as it really is on the wire; without a NAT the
    // candidate session on the caller's socket comes first, also for a symmetric side.
    EXPECT_STREQ(sinkA.info.remote.address, b.ip.c_str());
    EXPECT_EQ(sinkA.info.remote.port, b.port);
    EXPECT_STREQ(sinkB.info.remote.address, a.ip.c_str());
    EXPECT_EQ(sinkB.info.remote.port, a.port);
    EXPECT_STREQ(sinkA.info.local.address, a.ip.c_str());
    EXPECT_EQ(sinkA.info.local.port, a.port);
    EXPECT_STREQ(sinkB.info.local.address, b.ip.c_str());
    EXPECT_EQ(sinkB.info.local.port, b.port);
    EXPECT_EQ(sinkA.info.fd, a.fd);
    EXPECT_EQ(sinkB.info.fd, b.fd);
    // The agents' own sockets went with them; the callers' stay open.
    EXPECT_EQ(openFdCount(), fdsBefore);
    EXPECT_TRUE(sendUdp(sinkA.info.fd, sinkA.info.remote.address, sinkA.info.remote.port, "from A"));
    EXPECT_TRUE(awaitPayload(sinkB.info.fd, "from A", 2000));
    EXPECT_TRUE(sendUdp(sinkB.info.fd, sinkB.info.remote.address, sinkB.info.remote.port, "from B"));
    EXPECT_TRUE(awaitPayload(sinkA.info.fd, "from B", 2000));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IceAgentPair,
    ::testing::Values(
        PairCase{"NoGuess", kIceNatNoGuess, 0, kIceNatNoGuess, 0, false, false, false, true},
        PairCase{"OldFlow", 0, 0, 0, 0, false, false, false, true},
        PairCase{"BothInverted", kIceNatNoGuess, 0, kIceNatNoGuess, 0, true, true, false, true},
        PairCase{"SymmetricAgainstCone", 5, 0, 0, 5, false, false, false, true},
        PairCase{"OnlyOneSideInverted", kIceNatNoGuess, 0, kIceNatNoGuess, 0, true, false, false, false},
        PairCase{"PeerExpectsAnotherIdentity", kIceNatNoGuess, 0, kIceNatNoGuess, 0, false, false, true, false}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

struct SenderCase {
    const char* name;
    const char* identity;
    bool answered;
};

void PrintTo(const SenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class IceAgentSender : public IceAgent, public ::testing::WithParamInterface<SenderCase> {};

// A Syn from an address the plan never named: the agent answers it (when it carries the
// peer's identity) and connects to that address.
TEST_P(IceAgentSender, CheckFromAnUnplannedAddress)
{
    const SenderCase& c = GetParam();
    // A long window where the agent answers (its success ends it), as above.
    const int windowMs = c.answered ? 6000 : 1500;
    ScriptedPeer bed("127.41.15.", c.identity, windowMs);
    ASSERT_TRUE(bed.agent->startConnectCheck());
    CallerSocket& peer = bed.peer;
    CSCLink& link = bed.link;
    ResultSink& sink = bed.sink;
    const Address& agentAddr = bed.agentAddr;
    char id[12];
    ASSERT_EQ(link.sendContrRequest(agentAddr, id, false), 0);
    Datagram d;
    const bool gotSynAck
        = awaitSynAck(peer.fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(c.answered ? 3000 : 500), d);
    {
        CStunMSG msg;
        if (gotSynAck && msg.parse(d.bytes.data(), static_cast<int>(d.bytes.size())) == 0) {
            char ip[64];
            unsigned short port = 0;
            ASSERT_EQ(stunReadAddress(msg.getAttribute(STUN_ATTR_SOURCE_ADDRESS), ip, sizeof ip, port), 0);
            EXPECT_STREQ(ip, peer.ip.c_str()); // the agent tells us how it sees us
            EXPECT_EQ(port, peer.port);
            char txid[12];
            msg.getMessageId(txid);
            EXPECT_EQ(std::string(txid, 12), std::string(id, 12));
        }
    }
    EXPECT_EQ(gotSynAck, c.answered);
    if (gotSynAck) {
        link.setTransactionId(id, 12);
        ASSERT_EQ(link.sendContrResponse(agentAddr, false), 0);
    }
    ASSERT_TRUE(sink.wait(windowMs + 5000));
    EXPECT_EQ(sink.ok, c.answered);
    if (c.answered) {
        EXPECT_STREQ(sink.info.remote.address, peer.ip.c_str());
        EXPECT_EQ(sink.info.remote.port, peer.port);
        EXPECT_EQ(sink.info.fd, bed.own.fd);
    }
}

// Datagrams that are not for the agent queue up before the peer's Syn (a peer whose
// sessions all probe one socket, a stranger): the agent drains them in a few passes and
// answers the Syn well inside its check window. At one datagram a pass the Syn would only
// be read after the window had ended.
TEST_F(IceAgent, ABacklogOnTheSocketDoesNotHoldTheAnswerPastTheWindow)
{
    CallerSocket own("127.41.16.1");
    CallerSocket silent("127.41.16.9");
    CallerSocket stranger("127.41.16.3");
    CallerSocket peer("127.41.16.2");
    // At 1000 ms and 150 datagrams, a loaded machine under the race checker ran out of the
    // window before the whole exchange was done; longer, with the backlog still past it at
    // one datagram a pass.
    const int windowMs = 4000;
    const int backlog = 500; // 5 s at one a 10 ms pass
    // Room for the whole backlog (a small datagram takes about 800 bytes of the buffer): a
    // full buffer would drop part of it and the check would stand against less.
    const int room = (backlog + 1) * 900;
    if (::setsockopt(own.fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(own.fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    int got = 0;
    socklen_t gotLen = sizeof got;
    ASSERT_EQ(::getsockopt(own.fd, SOL_SOCKET, SO_RCVBUF, &got, &gotLen), 0);
    ASSERT_GE(got, room) << "the receive buffer cannot hold the backlog";
    IceConfig cfg = makeConfig(own.fd, kIdA, kIdB, windowMs, {candidate(silent.ip, silent.port)}, kIceNatNoGuess, 0);
    auto agent = configured(cfg);
    ResultSink sink;
    agent->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, &sink), 0);

    CSCLink strangerLink;
    strangerLink.setFd(stranger.fd);
    strangerLink.setIdentity(kIdOther);
    Address agentAddr(own.ip.c_str(), static_cast<unsigned short>(own.port));
    char id[12];
    for (int i = 0; i < backlog; ++i)
        ASSERT_EQ(strangerLink.sendContrRequest(agentAddr, id, false), 0);
    CSCLink link;
    link.setFd(peer.fd);
    link.setIdentity(kIdB);
    ASSERT_EQ(link.sendContrRequest(agentAddr, id, false), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(agent->startConnectCheck());

    Datagram d;
    ASSERT_TRUE(awaitSynAck(peer.fd, start + std::chrono::milliseconds(windowMs), d)) << "no answer inside the check window";
    link.setTransactionId(id, 12);
    ASSERT_EQ(link.sendContrResponse(agentAddr, false), 0);
    ASSERT_TRUE(sink.wait(windowMs + 5000));
    EXPECT_TRUE(sink.ok);
    EXPECT_EQ(sink.info.remote.port, peer.port);
}

// The peer's first data right behind its Ack (the first PTCP segment of the link, sent as
// soon as the peer has finished): the agent leaves it on the socket, where the link's user
// reads it, instead of dropping it as a datagram that is not STUN.
TEST_F(IceAgent, DataRightAfterThePeersAckStaysForTheLinksUser)
{
    // The window is not what this checks: a long one, so that a loaded machine's late agent
    // thread still answers inside it.
    ScriptedPeer bed("127.41.17.", kIdB, 6000);
    ASSERT_TRUE(bed.agent->startConnectCheck());
    char id[12];
    ASSERT_EQ(bed.link.sendContrRequest(bed.agentAddr, id, false), 0);
    Datagram d;
    ASSERT_TRUE(awaitSynAck(bed.peer.fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(6000), d));
    bed.link.setTransactionId(id, 12);
    ASSERT_EQ(bed.link.sendContrResponse(bed.agentAddr, false), 0);
    ASSERT_TRUE(sendUdp(bed.peer.fd, bed.own.ip, bed.own.port, "first data"));
    ASSERT_TRUE(bed.sink.wait(5000));
    ASSERT_TRUE(bed.sink.ok);
    EXPECT_EQ(bed.sink.info.fd, bed.own.fd);
    EXPECT_TRUE(awaitPayload(bed.own.fd, "first data", 5000));
}

INSTANTIATE_TEST_SUITE_P(Table, IceAgentSender,
                         ::testing::Values(SenderCase{"PeerIdentity", kIdB, true},
                                           SenderCase{"ForeignIdentity", kIdOther, false}),
                         [](const ::testing::TestParamInfo<SenderCase>& info) { return std::string(info.param.name); });

} // namespace
