/*
 * Builds the ordered list of connectivity-check sessions for one agent. CIcePlanner copies its
 * input, clamps the candidate count and takes the last candidate in use as the target.
 * getSessionConfig maps the two NAT values to a flow and appends that flow's sessions, each with a
 * socket key, an address, a normalised port and a timeout. The free helpers clamp the port-guess
 * ranges and derive the time budgets and session counts that the caller passes back in through
 * IcePlanInput.
 */
#include "nattraver/iceagent/IcePlan.h"

#include "Infra3/Log.h"

#include <algorithm>
#include <cstring>

namespace Vantor {
namespace NATTraver {

namespace {

const int kPortBase = 1024;
const int kPortSpan = 64512;
const int kHighestGuess = 65534;

int clampInt(int value, int low, int high)
{
    return std::max(low, std::min(high, value));
}

// Guesses are computed wide: a large port step must not wrap before it is normalised.
int normalizeWide(long long port)
{
    // Folds any value into 1024..65535 by its distance from 1024: 70000 gives 68976 % 64512 + 1024
    // = 5488, 500 gives 524 + 1024 = 1548, and 65536 wraps to 1024.
    long long d = port - kPortBase;
    if (d < 0)
        d = -d;
    return static_cast<int>(d % kPortSpan) + kPortBase;
}

} // namespace

int normalizeIcePort(int port)
{
    return normalizeWide(port);
}

IceSessionConfig::IceSessionConfig(int key_, const std::string& address_, int port_, int timeout_)
    : key(key_), address(address_), port(normalizeIcePort(port_)), timeout(timeout_)
{
}

int clampDefaultRange(int range)
{
    return clampInt(range, 1, kIceMaxDefaultRange);
}

int clampConeVsSymmRange(int range)
{
    return clampInt(range, 0, kIceMaxConeVsSymmRange);
}

int clampSymmVsSymmRange(int range)
{
    return clampInt(range, 0, kIceMaxSymmVsSymmRange);
}

int iceBudgetA(int rangeR)
{
    // Allows 40 ms per guessed session on top of 2000 ms: the default range 400 gives 18000, which
    // is the default budgetA.
    return rangeR * 40 + 2000;
}

int iceBudgetB(int rangeS)
{
    // Uses the same rate for the rangeS*(rangeS+1)/2 guessed sessions: 16 gives 136 * 40 + 2000 =
    // 7440, which is the default budgetB.
    return static_cast<int>(rangeS * 0.5 * (rangeS + 1) * 40 + 2000);
}

int iceSymmSessionCount(int rangeS)
{
    return static_cast<int>(rangeS * (rangeS + 1.0) * 0.5);
}

CIcePlanner::CIcePlanner(const IcePlanInput& input, const IceRandom& random)
    : m_in(input), m_random(random), m_hasTarget(false), m_port(0)
{
    // Clamping here keeps every later index into candidates within the array. Each address is also
    // terminated, so a full 128-byte field still reads as a string.
    m_in.config.candidateCount = clampInt(m_in.config.candidateCount, 0, kIceMaxCandidates);
    for (IceCandidate& c : m_in.config.candidates)
        c.address[sizeof c.address - 1] = '\0';
    // The guesses work around the last candidate in use; without one there is nothing
    // to guess around.
    if (m_in.config.candidateCount > 0) {
        const IceCandidate& c = m_in.config.candidates[m_in.config.candidateCount - 1];
        m_hasTarget = c.address[0] != '\0';
        m_host = c.address;
        m_port = c.port;
    }
}

CIcePlanner::Flow CIcePlanner::chooseFlow(int nl, int nr)
{
    // The no-guess value wins over every other value, including the old-flow values on the other
    // side. Any other negative value, or a positive value against a negative one, falls through to
    // FLOW_NONE.
    if (nl == kIceNatNoGuess || nr == kIceNatNoGuess)
        return FLOW_NO_GUESS;
    if ((nl == 0 && nr == 0) || nl == kIceNatOldFlow || nr == kIceNatOldFlow || nl == kIceNatOldFlowAlt
        || nr == kIceNatOldFlowAlt)
        return FLOW_OLD;
    if (nl == 0 && nr > 0)
        return FLOW_CONE_VS_SYMM;
    if (nl > 0 && nr == 0)
        return FLOW_SYMM_VS_CONE;
    if (nl > 0 && nr > 0)
        return FLOW_SYMM_VS_SYMM;
    return FLOW_NONE;
}

const char* CIcePlanner::flowName(Flow flow)
{
    switch (flow) {
    case FLOW_NO_GUESS: return "ICE without guess port";
    case FLOW_OLD: return "ICE, Old flow";
    case FLOW_CONE_VS_SYMM: return "ICE, Cone vs Symmetric";
    case FLOW_SYMM_VS_CONE: return "ICE, Symmetric vs Cone";
    case FLOW_SYMM_VS_SYMM: return "ICE, Symmetric vs Symmetric";
    case FLOW_NONE: break;
    }
    return nullptr;
}

CIcePlanner::Flow CIcePlanner::getSessionConfig(std::vector<IceSessionConfig>& plan)
{
    Flow flow = chooseFlow(m_in.config.localValueT, m_in.config.remoteValueT);
    switch (flow) {
    case FLOW_NO_GUESS: addCandidateSessions(plan, static_cast<int>(m_in.config.timeout)); break;
    case FLOW_OLD: getOldFlowConfig(plan); break;
    case FLOW_CONE_VS_SYMM: getConeVsSymmConfig(plan); break;
    case FLOW_SYMM_VS_CONE: getSymmVsConeConfig(plan); break;
    case FLOW_SYMM_VS_SYMM: getSymmVsSymmConfig(plan); break;
    // An unmatched pair of values adds no sessions and writes no log line.
    case FLOW_NONE: return flow;
    }
    QEL_LOG_WARN("%s", flowName(flow));
    return flow;
}

void CIcePlanner::addCandidateSessions(std::vector<IceSessionConfig>& plan, int timeout)
{
    for (int i = 0; i < m_in.config.candidateCount; ++i) {
        const IceCandidate& c = m_in.config.candidates[i];
        // Empty candidates are skipped; the rest run on the caller's socket (key 0) in their given
        // order.
        if (c.address[0] != '\0')
            plan.emplace_back(0, c.address, c.port, timeout);
    }
}

int CIcePlanner::draw(int modulo)
{
    int v = m_random();
    // -(v + 1) maps every negative int, INT_MIN included, into 0..INT_MAX without overflow; modulo
    // must be at least 1.
    if (v < 0)
        v = -(v + 1);
    return v % modulo;
}

void CIcePlanner::getOldFlowConfig(std::vector<IceSessionConfig>& plan)
{
    int timeout = static_cast<int>(m_in.config.timeout);
    addCandidateSessions(plan, timeout);
    if (!m_hasTarget)
        return;
    const std::string& host = m_host;
    const int p = m_port;
    const int d = clampDefaultRange(m_in.rangeD);
    const bool ownHost = m_in.localIps.count(host) != 0;
    std::vector<bool> drawn(static_cast<size_t>(d), false);
    // Draws the offsets 0..d-1 in random order, each once, by drawing again when an offset is
    // taken; with d = 16 the ports p+1..p+16 follow the candidates. left drops before the own-port
    // check, so a skipped port still counts toward ending the loop.
    for (int left = d; left > 0;) {
        int k = draw(d);
        if (drawn[static_cast<size_t>(k)])
            continue;
        drawn[static_cast<size_t>(k)] = true;
        --left;
        long long x = static_cast<long long>(p) + 1 + k;
        if (ownHost && normalizeWide(x) == m_in.localPort0) {
            QEL_LOG_WARN("CICEAgent::detectLocal: detect same IP and same Port!");
            continue;
        }
        plan.emplace_back(0, host, normalizeWide(x), timeout);
    }
}

void CIcePlanner::getConeVsSymmConfig(std::vector<IceSessionConfig>& plan)
{
    const int budget = m_in.budgetA;
    addCandidateSessions(plan, budget);
    if (!m_hasTarget)
        return;
    const std::string& host = m_host;
    const int p = m_port;
    const double r = clampConeVsSymmRange(m_in.rangeR);
    // Ports away from the announced one, for the random part of the guess.
    std::vector<int> list;
    list.reserve(kPortSpan);
    // The random pool holds ports below p - 0.05r and above p + 0.15r, so it never repeats the
    // sequential guesses. With r = 400 and p = 30000 the pool is 1024..29979 and 30061..65534.
    for (int port = kPortBase; port <= kHighestGuess && port + 0.05 * r < p; ++port)
        list.push_back(port);
    for (int port = std::max(0, static_cast<int>(p + 0.15 * r + 1)); port <= kHighestGuess; ++port)
        list.push_back(port);
    int m = static_cast<int>(list.size()) - 2;
    // Runs r * 0.4 rounds. Each round adds p - i while i is within 0.05r, p + i while i is within
    // 0.15r, and two pool ports, so r = 400 gives 20 + 60 + 320 = 400 guesses.
    for (int i = 1; i <= r * 0.8 * 0.5; ++i) {
        if (i <= 0.05 * r)
            plan.emplace_back(0, host, normalizeWide(static_cast<long long>(p) - i), budget);
        if (i <= 0.15 * r)
            plan.emplace_back(0, host, normalizeWide(static_cast<long long>(p) + i), budget);
        if (m < 1)
            continue; // the clamped range keeps this from happening
        int k = draw(m);
        plan.emplace_back(0, host, list[static_cast<size_t>(k)], budget);
        plan.emplace_back(0, host, list[static_cast<size_t>(m - k - 1)], budget);
        // Each round removes the two drawn ports by copying in list[m] and list[m+1], then shrinks
        // m by 2.
        list[static_cast<size_t>(k)] = list[static_cast<size_t>(m)];
        list[static_cast<size_t>(m - k - 1)] = list[static_cast<size_t>(m + 1)];
        m -= 2;
    }
}

void CIcePlanner::getSymmVsConeConfig(std::vector<IceSessionConfig>& plan)
{
    const int budget = m_in.budgetA;
    addCandidateSessions(plan, budget);
    if (!m_hasTarget)
        return;
    const std::string& host = m_host;
    const int p = m_port;
    const int r = clampConeVsSymmRange(m_in.rangeR);
    // All r sessions go to the announced port itself, each on a separate agent socket with keys
    // 1..r.
    for (int key = 1; key <= r; ++key)
        plan.emplace_back(key, host, p, budget);
}

void CIcePlanner::getSymmVsSymmConfig(std::vector<IceSessionConfig>& plan)
{
    const int budget = m_in.budgetB;
    if (m_hasTarget) {
        const std::string& host = m_host;
        const int p = m_port;
        const int s = clampSymmVsSymmRange(m_in.rangeS);
        // The local NAT value is the port step. Round j aims at p + step * j(j+1)/2 with j
        // sessions on keys 1..j. With step 2 and p 40000 that gives 40002 once, 40006 twice and
        // 40012 three times, so iceSymmSessionCount(s) sessions in all.
        const long long step = m_in.config.localValueT;
        for (long long j = 1; j <= s; ++j) {
            int port = normalizeWide(p + step * (j * (j + 1) / 2));
            for (int key = 1; key <= j; ++key)
                plan.emplace_back(key, host, port, budget);
        }
    }
    // In this flow the candidates come after the guesses, unlike the other flows.
    addCandidateSessions(plan, budget);
}

} // namespace NATTraver
} // namespace Vantor
