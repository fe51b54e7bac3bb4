// Port-guess plans from a seeded random source: flows, counts, port sets, order,
// normalisation and the clamping of the ranges.
#include "IceTestUtil.h"

#include "nattraver/iceagent/ICEAgent.h"
#include "nattraver/iceagent/IcePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace Vantor::NATTraver;
using namespace icetest;

namespace {

typedef std::vector<IceSessionConfig> Plan;

// The generator sits behind a shared pointer, so every copy of the returned function draws from
// one sequence; masking with 0x7FFFFFFF keeps each draw non-negative.
IceRandom seeded(unsigned seed)
{
    auto gen = std::make_shared<std::mt19937>(seed);
    return [gen] { return static_cast<int>((*gen)() & 0x7FFFFFFF); };
}

// The peer's local address, an empty record, then its public address (the target).
IcePlanInput input(int nl, int nr, int targetPort = 30000)
{
    IcePlanInput in;
    const char id[8] = {};
    in.config = makeConfig(3, id, id, 5000,
                           {candidate("10.2.0.10", 40000), candidate("", 1), candidate("198.51.100.12", targetPort)},
                           nl, nr);
    return in;
}

// Each call makes a fresh planner, so a plan depends only on the input and the seed; the chosen
// flow is handed back only when a pointer is given.
Plan build(const IcePlanInput& in, unsigned seed = 1, CIcePlanner::Flow* flow = nullptr)
{
    Plan plan;
    CIcePlanner planner(in, seeded(seed));
    CIcePlanner::Flow f = planner.getSessionConfig(plan);
    if (flow)
        *flow = f;
    return plan;
}

// The bound on plan.size() lets callers pass any end index without reading past the plan.
std::vector<int> ports(const Plan& plan, size_t from, size_t to)
{
    std::vector<int> out;
    for (size_t i = from; i < to && i < plan.size(); ++i)
        out.push_back(plan[i].port);
    return out;
}

// Both candidate sessions carry key 0, unlike the numbered extra sockets of the symmetric flows,
// and the configured time-out rather than a budget.
void expectCandidates(const Plan& plan, size_t at, int timeout)
{
    ASSERT_GE(plan.size(), at + 2);
    EXPECT_EQ(plan[at].address, "10.2.0.10");
    EXPECT_EQ(plan[at].port, 40000);
    EXPECT_EQ(plan[at + 1].address, "198.51.100.12");
    for (size_t i = at; i < at + 2; ++i) {
        EXPECT_EQ(plan[i].key, 0);
        EXPECT_EQ(plan[i].timeout, timeout);
    }
}

struct FlowCase {
    int nl;
    int nr;
    CIcePlanner::Flow flow;
};

TEST(IcePlan, FlowFollowsTheNatValuesFirstRowWins)
{
    // Read as precedence: a no-guess value on either side wins even over an old-flow value, then
    // an old-flow value on either side, then the signs (0 against positive is cone against
    // symmetric, positive against 0 the reverse, both positive a symmetric pair, a negative
    // otherwise none).
    const FlowCase rows[] = {
        {kIceNatNoGuess, 0, CIcePlanner::FLOW_NO_GUESS},
        {0, kIceNatNoGuess, CIcePlanner::FLOW_NO_GUESS},
        {kIceNatOldFlow, kIceNatNoGuess, CIcePlanner::FLOW_NO_GUESS},
        {0, 0, CIcePlanner::FLOW_OLD},
        {kIceNatOldFlow, 5, CIcePlanner::FLOW_OLD},
        {5, kIceNatOldFlowAlt, CIcePlanner::FLOW_OLD},
        {kIceNatOldFlowAlt, 0, CIcePlanner::FLOW_OLD},
        {0, 7, CIcePlanner::FLOW_CONE_VS_SYMM},
        {5, 0, CIcePlanner::FLOW_SYMM_VS_CONE},
        {3, 3, CIcePlanner::FLOW_SYMM_VS_SYMM},
        {-5, 0, CIcePlanner::FLOW_NONE},
        {0, -1, CIcePlanner::FLOW_NONE},
        {-5, -5, CIcePlanner::FLOW_NONE},
    };
    for (const FlowCase& r : rows)
        EXPECT_EQ(CIcePlanner::chooseFlow(r.nl, r.nr), r.flow) << r.nl << " vs " << r.nr;
}

TEST(IcePlan, PortsAreNormalisedInto1024To65535)
{
    // Values below 1024 are reflected as 2048 minus the value (980 gives 1068, -100 gives 2148)
    // and values above 65535 lose 64512 (65540 gives 1028); the IceSessionConfig constructor must
    // apply the same rule.
    const std::pair<int, int> rows[] = {{980, 1068}, {65540, 1028}, {1024, 1024}, {65535, 65535},
                                        {65536, 1024}, {0, 2048},    {-100, 2148}, {30000, 30000}};
    for (const auto& r : rows) {
        EXPECT_EQ(normalizeIcePort(r.first), r.second) << r.first;
        EXPECT_EQ(IceSessionConfig(0, "h", r.first, 1).port, r.second) << r.first;
    }
}

TEST(IcePlan, WithoutGuessOnlyTheCandidatesWithTheConfiguredTimeOut)
{
    CIcePlanner::Flow flow;
    Plan plan = build(input(kIceNatNoGuess, 0), 1, &flow);
    EXPECT_EQ(flow, CIcePlanner::FLOW_NO_GUESS);
    ASSERT_EQ(plan.size(), 2u); // the empty record adds nothing
    expectCandidates(plan, 0, 5000);
    EXPECT_EQ(plan[1].port, 30000);
}

TEST(IcePlan, OldFlowProbesTheNextDefaultRangePortsOnceEachInRandomOrder)
{
    IcePlanInput in = input(0, 0);
    in.rangeD = 16;
    Plan a = build(in, 1);
    Plan b = build(in, 2);
    // Two candidate sessions plus one guess for each of the 16 ports above the target's 30000.
    ASSERT_EQ(a.size(), 18u);
    expectCandidates(a, 0, 5000);
    std::vector<int> guessed = ports(a, 2, a.size());
    std::vector<int> sorted = guessed;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> want;
    for (int p = 30001; p <= 30016; ++p)
        want.push_back(p);
    EXPECT_EQ(sorted, want);
    // Same set, different seed: only the order may change.
    EXPECT_NE(guessed, ports(b, 2, b.size())) << "two seeds, one order";
    for (size_t i = 2; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, 0);
        EXPECT_EQ(a[i].address, "198.51.100.12");
        EXPECT_EQ(a[i].timeout, 5000);
    }
}

TEST(IcePlan, OldFlowSkipsOurOwnSocketWhenThePeerIsThisHost)
{
    struct Row {
        bool ownHost;
        int localPort0;
        size_t guesses;
    } rows[] = {{true, 30001, 15}, {false, 30001, 16}, {true, 40000, 16}};
    for (const Row& r : rows) {
        IcePlanInput in = input(0, 0);
        in.rangeD = 16;
        in.localPort0 = r.localPort0;
        if (r.ownHost)
            in.localIps = {"10.9.9.9", "198.51.100.12"};
        Plan plan = build(in);
        std::vector<int> guessed = ports(plan, 2, plan.size());
        EXPECT_EQ(guessed.size(), r.guesses) << r.ownHost << " " << r.localPort0;
        bool hasOwn = std::find(guessed.begin(), guessed.end(), r.localPort0) != guessed.end();
        EXPECT_EQ(hasOwn, r.guesses == 16 && r.localPort0 == 30001);
    }
}

TEST(IcePlan, ConeVsSymmetricProbesNearThePortAndDrawsTheRestFromThePortSpace)
{
    // With rangeR 400 the steps hold 5% below the target (20), 15% above it (60) and 80% drawn in
    // pairs (160 pairs), and every session, candidates included, runs on budget A.
    IcePlanInput in = input(0, 7);
    in.rangeR = 400;
    in.budgetA = iceBudgetA(400);
    ASSERT_EQ(in.budgetA, 18000);
    Plan plan = build(in, 7);
    ASSERT_EQ(plan.size(), 2u + 400u);
    expectCandidates(plan, 0, 18000);
    // Each step: below (while i <= 20), above (while i <= 60), then two drawn ports.
    std::vector<int> below, above, drawn;
    size_t at = 2;
    for (int i = 1; i <= 160; ++i) {
        if (i <= 20)
            below.push_back(plan[at++].port);
        if (i <= 60)
            above.push_back(plan[at++].port);
        drawn.push_back(plan[at++].port);
        drawn.push_back(plan[at++].port);
    }
    ASSERT_EQ(at, plan.size());
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(below[static_cast<size_t>(i - 1)], 30000 - i);
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ(above[static_cast<size_t>(i - 1)], 30000 + i);
    // Drawn ports lie outside the probed band; a pair repeats a port only when a draw
    // hits the middle of the shrinking list.
    std::set<int> distinct;
    size_t samePairs = 0;
    for (size_t i = 0; i < drawn.size(); i += 2) {
        samePairs += drawn[i] == drawn[i + 1];
        for (int p : {drawn[i], drawn[i + 1]}) {
            // The excluded band runs from 30000 - 20 to 30000 + 60, the ports already probed near
            // the target.
            EXPECT_TRUE((p >= 1024 && p < 29980) || (p > 30060 && p <= 65534)) << p;
            distinct.insert(p);
        }
    }
    EXPECT_EQ(distinct.size(), 320u - samePairs);
    for (const IceSessionConfig& c : plan) {
        EXPECT_EQ(c.key, 0);
        EXPECT_EQ(c.timeout, 18000);
    }
}

TEST(IcePlan, ConeVsSymmetricDrawsStayValidForTargetsAtTheEdgesOfThePortSpace)
{
    for (int target : {0, 1024, 1100, 65500, 65535}) {
        for (int range : {1, 40, 400, kIceMaxConeVsSymmRange}) {
            IcePlanInput in = input(0, 7, target);
            in.rangeR = range;
            in.budgetA = iceBudgetA(range);
            Plan plan = build(in, static_cast<unsigned>(target + range));
            // Same split as above; for range 40 this is 2 + 6 + 2 × 16 = 40 guesses, and for range
            // 1 all three parts round down to none.
            size_t guesses = static_cast<size_t>(static_cast<int>(range * 0.05) + static_cast<int>(range * 0.15))
                             + 2 * static_cast<size_t>(range * 0.8 * 0.5);
            EXPECT_EQ(plan.size(), 2 + guesses) << target << " " << range;
            for (const IceSessionConfig& c : plan)
                ASSERT_TRUE(c.port >= 1024 && c.port <= 65535) << c.port;
        }
    }
}

TEST(IcePlan, SymmetricVsConeProbesThePublicPortOnceFromEveryExtraSocket)
{
    // A local value of 5 against 0 picks the symmetric-against-cone flow; each guess comes from
    // another extra socket, so session key k sits at index k + 1, after the two candidates.
    IcePlanInput in = input(5, 0);
    in.rangeR = 400;
    in.budgetA = 18000;
    Plan plan = build(in);
    ASSERT_EQ(plan.size(), 402u);
    expectCandidates(plan, 0, 18000);
    for (int key = 1; key <= 400; ++key) {
        const IceSessionConfig& c = plan[static_cast<size_t>(key) + 1];
        EXPECT_EQ(c.key, key);
        EXPECT_EQ(c.address, "198.51.100.12");
        EXPECT_EQ(c.port, 30000);
        EXPECT_EQ(c.timeout, 18000);
    }
}

TEST(IcePlan, SymmetricVsSymmetricStepsByTriangularNumbersThenTheCandidates)
{
    // Both sides measured a step of 3: step j runs j sessions, keys 1 to j, all aimed at 30000 + 3
    // × j(j+1)/2 (j = 2 gives 30009), so 16 steps make 16 × 17 / 2 = 136 sessions, and here the
    // candidates come after the guesses.
    IcePlanInput in = input(3, 3);
    in.rangeS = 16;
    in.budgetB = iceBudgetB(16);
    ASSERT_EQ(in.budgetB, 7440);
    ASSERT_EQ(iceSymmSessionCount(16), 136);
    Plan plan = build(in);
    ASSERT_EQ(plan.size(), 136u + 2u);
    size_t at = 0;
    for (int j = 1; j <= 16; ++j) {
        for (int key = 1; key <= j; ++key, ++at) {
            EXPECT_EQ(plan[at].key, key);
            EXPECT_EQ(plan[at].port, 30000 + 3 * j * (j + 1) / 2) << "step " << j;
            EXPECT_EQ(plan[at].timeout, 7440);
        }
    }
    expectCandidates(plan, 136, 7440);
}

TEST(IcePlan, NoGuessesWithoutAUsableLastCandidate)
{
    struct Row {
        const char* name;
        int count;
        bool emptyLast;
    } rows[] = {{"no candidate", 0, false}, {"negative count", -4, false}, {"empty last record", 2, true}};
    for (const Row& r : rows) {
        // The local values 0, 5 and 3, paired with remote values 3, 0 and 3, cover the
        // cone-against-symmetric, symmetric-against-cone and symmetric-pair flows.
        for (int flowNl : {0, 5, 3}) {
            IcePlanInput in = input(flowNl, flowNl == 5 ? 0 : 3);
            // Cutting the count to 2 makes the empty second record the last one.
            in.config.candidateCount = r.count;
            if (r.emptyLast)
                in.config.candidates[1].address[0] = '\0';
            Plan plan = build(in);
            // A count of zero or below yields an empty plan; with the empty last record only the
            // first candidate survives.
            size_t candidates = r.count > 0 ? 1u : 0u; // the first record only
            EXPECT_EQ(plan.size(), candidates) << r.name << " nl " << flowNl;
        }
    }
}

TEST(IcePlan, CountsAbove16UseTheSixteenthRecordAsTarget)
{
    IcePlanInput in = input(kIceNatNoGuess, 0);
    for (int i = 0; i < 16; ++i)
        in.config.candidates[i] = candidate("198.51.100." + std::to_string(20 + i), 2000 + i);
    in.config.candidateCount = 99;
    // Resetting both NAT values to 0 replaces the no-guess value set by input() with the old flow,
    // so two guesses above the target are planned.
    in.config.localValueT = 0;
    in.config.remoteValueT = 0;
    in.rangeD = 2;
    Plan plan = build(in);
    ASSERT_EQ(plan.size(), 16u + 2u);
    EXPECT_EQ(plan[16].address, "198.51.100.35");
    EXPECT_TRUE(plan[16].port == 2016 || plan[16].port == 2017);
}

class IcePlanRanges : public ::testing::Test {
protected:
    RangeGuard m_guard;
};

TEST_F(IcePlanRanges, SettersClampValuesThatWouldBreakTheDraws)
{
    struct Row {
        void (*set)(int);
        int (*get)();
        int value;
        int stored;
    } rows[] = {
        {&IICEAgent::setDefaultRange, &IICEAgent::getDefaultRange, 0, 1},
        {&IICEAgent::setDefaultRange, &IICEAgent::getDefaultRange, -7, 1},
        {&IICEAgent::setDefaultRange, &IICEAgent::getDefaultRange, 16, 16},
        {&IICEAgent::setDefaultRange, &IICEAgent::getDefaultRange, 100000, kIceMaxDefaultRange},
        {&IICEAgent::setConeVsSymmRange, &IICEAgent::getConeVsSymmRange, 400, 400},
        {&IICEAgent::setConeVsSymmRange, &IICEAgent::getConeVsSymmRange, -1, 0},
        {&IICEAgent::setConeVsSymmRange, &IICEAgent::getConeVsSymmRange, 70000, kIceMaxConeVsSymmRange},
        {&IICEAgent::setSymmVsSymmRange, &IICEAgent::getSymmVsSymmRange, 16, 16},
        {&IICEAgent::setSymmVsSymmRange, &IICEAgent::getSymmVsSymmRange, -3, 0},
        {&IICEAgent::setSymmVsSymmRange, &IICEAgent::getSymmVsSymmRange, 100000, kIceMaxSymmVsSymmRange},
    };
    // The default range never goes below 1, while the other two ranges may be 0; each range has
    // its own cap.
    for (const Row& r : rows) {
        r.set(r.value);
        EXPECT_EQ(r.get(), r.stored) << r.value;
    }
}

// A default range of 0 would have divided by zero in the old flow's draws.
TEST_F(IcePlanRanges, AnAgentMadeAfterAZeroDefaultRangeStillPlansOneGuess)
{
    // Stored as 1, per the clamping table, so the agent plans exactly one guess, 30001.
    IICEAgent::setDefaultRange(0);
    int port = 0;
    int fd = bindUdp("127.41.13.1", &port);
    ASSERT_GE(fd, 0);
    const char id[8] = {};
    IceConfig cfg = makeConfig(fd, id, id, 3000, {candidate("127.41.13.2", 30000)}, 0, 0);
    CICEAgent agent;
    ASSERT_TRUE(agent.setConfig(&cfg));
    Plan plan;
    agent.getSessionConfig(plan);
    // One candidate plus one guess.
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].port, 30001);
    ::close(fd);
}

TEST_F(IcePlanRanges, AgentBudgetsComeFromTheRangesAtConstruction)
{
    const struct {
        int r;
        int s;
        int a;
        int b;
    } rows[] = {{400, 16, 18000, 7440}, {40, 3, 3600, 2240}, {0, 0, 2000, 2000}};
    for (const auto& row : rows) {
        IICEAgent::setConeVsSymmRange(row.r);
        IICEAgent::setSymmVsSymmRange(row.s);
        EXPECT_EQ(iceBudgetA(row.r), row.a);
        EXPECT_EQ(iceBudgetB(row.s), row.b);
        int port = 0;
        int fd = bindUdp("127.41.13.1", &port);
        const char id[8] = {};
        // A symmetric-vs-cone plan shows budget A on every session.
        IceConfig cfg = makeConfig(fd, id, id, 3000, {candidate("127.41.13.2", 30000)}, 5, 0);
        CICEAgent agent;
        // The agent already exists, so it keeps the budget and range read when it was constructed;
        // the plan below still has row.r guesses.
        IICEAgent::setConeVsSymmRange(7); // later changes do not reach this agent
        ASSERT_TRUE(agent.setConfig(&cfg));
        Plan plan;
        agent.getSessionConfig(plan);
        // One candidate plus one guess per extra socket; the socket count is the caller's socket
        // plus row.r extra ones.
        ASSERT_EQ(plan.size(), static_cast<size_t>(1 + row.r));
        EXPECT_EQ(plan.back().timeout, row.a);
        EXPECT_EQ(agent.getSocketCount(), 1 + row.r);
        ::close(fd);
    }
}

} // namespace
