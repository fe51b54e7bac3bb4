// Two agents behind two NAT routers of the namespace bed open a direct UDP path, or
// report that none can be had; small guess ranges keep every case to a few seconds.
#include "IcePair.h"

#include <gtest/gtest.h>

using namespace Vantor::NATTraver;
using namespace icetest;
using qelnetbed::kNat1PublicIp;
using qelnetbed::kNat2PublicIp;

namespace {

const int kWaitMs = 12000;

struct NatPairCase {
    const char* name;
    NatKind nat1;
    NatKind nat2;
    int tA; // NAT values as each side measured them: 0 cone, 1 a symmetric port step
    int tB;
    bool connects;
    // Which socket carries the path on each side: the caller's, or one the agent made
    // for its guesses (a symmetric pair guesses on those only). Facing a cone, the
    // symmetric side checks from both its own socket and the agent's, and whichever the
    // cone side's guesses reach first wins: the order their first packets leave through
    // the sequential router, which a loaded machine changes.
    enum Winner { Caller, Agents, Either } winner;
    // The routers drop checks that arrive before their host has sent there; without it
    // they answer port-unreachable, which reaches the agents' sockets.
    bool dropUnsolicited = true;
};

void PrintTo(const NatPairCase& c, std::ostream* os)
{
    *os << c.name;
}

class IceNat : public ::testing::TestWithParam<NatPairCase> {
protected:
    void SetUp() override
    {
        IICEAgent::setDefaultRange(16);
        IICEAgent::setConeVsSymmRange(40);
        IICEAgent::setSymmVsSymmRange(3);
    }
    RangeGuard m_ranges;
};

TEST_P(IceNat, PairOpensADirectPathOrReportsFailure)
{
    const NatPairCase& c = GetParam();
    IceNatPair pair(c.nat1, c.nat2, c.dropUnsolicited);
    std::string why;
    if (!pair.start(why))
        GTEST_SKIP() << "namespace test bed unavailable: " << why;
    ASSERT_TRUE(pair.gather(why)) << why;
    IceNatPair::SideState& a = pair.side(IceNatPair::A);
    IceNatPair::SideState& b = pair.side(IceNatPair::B);
    EXPECT_EQ(a.publicIp, kNat1PublicIp);
    EXPECT_EQ(b.publicIp, kNat2PublicIp);

    pair.configure(IceNatPair::A, c.tA, c.tB, 3000);
    pair.configure(IceNatPair::B, c.tB, c.tA, 3000);
    ASSERT_TRUE(a.configOk);
    ASSERT_TRUE(b.configOk);
    pair.startBoth();
    ASSERT_TRUE(pair.waitBoth(kWaitMs)) << "an agent never reported";
    EXPECT_EQ(a.sink->ok, c.connects);
    EXPECT_EQ(b.sink->ok, c.connects);
    EXPECT_EQ(a.sink->calls, 1);
    if (!c.connects || !a.sink->ok || !b.sink->ok)
        return;

    // Each side sees the other's router, and learnt its own public address from the peer.
    EXPECT_STREQ(a.sink->info.remote.address, kNat2PublicIp);
    EXPECT_STREQ(b.sink->info.remote.address, kNat1PublicIp);
    EXPECT_STREQ(a.sink->info.local.address, kNat1PublicIp);
    EXPECT_STREQ(b.sink->info.local.address, kNat2PublicIp);
    EXPECT_EQ(a.sink->info.local.port, b.sink->info.remote.port);
    EXPECT_EQ(b.sink->info.local.port, a.sink->info.remote.port);
    if (c.winner != NatPairCase::Either) {
        EXPECT_EQ(a.sink->info.fd != a.fd, c.winner == NatPairCase::Agents);
        EXPECT_EQ(b.sink->info.fd != b.fd, c.winner == NatPairCase::Agents);
    } else {
        // The cone side has no guess sockets: its own always carries the path.
        const IceNatPair::SideState& cone = c.nat1 == NatKind::Cone ? a : b;
        EXPECT_EQ(cone.sink->info.fd, cone.fd);
    }

    // The agents go; the winning sockets stay with the caller and carry data both ways.
    a.agent.reset();
    b.agent.reset();
    EXPECT_TRUE(fdIsOpen(a.sink->info.fd));
    EXPECT_TRUE(fdIsOpen(b.sink->info.fd));
    EXPECT_TRUE(pair.exchange(why)) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, IceNat,
    ::testing::Values(
        NatPairCase{"ConeCone", NatKind::Cone, NatKind::Cone, 0, 0, true, NatPairCase::Caller},
        NatPairCase{"ConeSymmetric", NatKind::Cone, NatKind::Sequential, 0, 1, true, NatPairCase::Either},
        NatPairCase{"SymmetricCone", NatKind::Sequential, NatKind::Cone, 1, 0, true, NatPairCase::Either},
        NatPairCase{"SymmetricSymmetric", NatKind::Sequential, NatKind::Sequential, 1, 1, true, NatPairCase::Agents},
        NatPairCase{"ConeConeWithoutFirewall", NatKind::Cone, NatKind::Cone, 0, 0, true, NatPairCase::Caller, false},
        NatPairCase{"ConeSymmetricWithoutFirewall", NatKind::Cone, NatKind::Sequential, 0, 1, true, NatPairCase::Either, false},
        // Random ports on both sides: no guess of a three-step plan can meet.
        NatPairCase{"RandomSymmetricPairFails", NatKind::Symmetric, NatKind::Symmetric, 1, 1, false, NatPairCase::Caller}),
    [](const ::testing::TestParamInfo<NatPairCase>& info) { return std::string(info.param.name); });

// Another agent of the process holds most of the session budget: the cone side's own
// reservation fails, it checks with the old flow, and the path still opens.
TEST(IceNatReservation, SideOverTheLimitFallsBackToTheOldFlowAndStillConnects)
{
    RangeGuard ranges;
    IICEAgent::setDefaultRange(16);
    IceNatPair pair(NatKind::Cone, NatKind::Sequential);
    std::string why;
    if (!pair.start(why))
        GTEST_SKIP() << "namespace test bed unavailable: " << why;
    ASSERT_TRUE(pair.gather(why)) << why;

    int hogPort = 0;
    int hogFd = bindUdp("127.41.16.1", &hogPort);
    ASSERT_GE(hogFd, 0);
    const char id[8] = {};
    IceConfig hogCfg = makeConfig(hogFd, id, id, 3000, {candidate("127.41.16.2", 30000)}, 0, 7);
    IICEAgent::setConeVsSymmRange(300);
    CICEAgent hog;
    ASSERT_TRUE(hog.setConfig(&hogCfg));
    ASSERT_EQ(CICEAgent::getReservedTotal(), 300);

    IICEAgent::setConeVsSymmRange(400);
    pair.configure(IceNatPair::A, 0, 1, 3000);
    IICEAgent::setConeVsSymmRange(40);
    pair.configure(IceNatPair::B, 1, 0, 3000);
    IceNatPair::SideState& a = pair.side(IceNatPair::A);
    IceNatPair::SideState& b = pair.side(IceNatPair::B);
    EXPECT_FALSE(a.configOk);
    EXPECT_EQ(a.agent->getConfig().localValueT, kIceNatOldFlow);
    EXPECT_TRUE(b.configOk);
    EXPECT_EQ(CICEAgent::getReservedTotal(), 300 + 40);

    pair.startBoth();
    ASSERT_TRUE(pair.waitBoth(kWaitMs));
    EXPECT_TRUE(a.sink->ok);
    EXPECT_TRUE(b.sink->ok);
    if (a.sink->ok && b.sink->ok) {
        // B probes A from many sockets: both sides must name the same one.
        EXPECT_EQ(a.sink->info.local.port, b.sink->info.remote.port);
        EXPECT_EQ(b.sink->info.local.port, a.sink->info.remote.port);
        a.agent.reset();
        b.agent.reset();
        EXPECT_TRUE(pair.exchange(why)) << why;
    }
    ::close(hogFd);
}

} // namespace
