// Port-guess plans: the ordered connectivity-check sessions an agent runs, chosen by
// the NAT values of both sides.
#pragma once

#include "nattraver/iceagent/IICEAgent.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Vantor {
namespace NATTraver {

// Every planned port lies in 1024..65535.
int normalizeIcePort(int port);

struct IceSessionConfig {
    int key;             // 0 the caller's socket, 1..N the agent's own
    std::string address;
    int port;            // normalised
    int timeout;         // ms

    IceSessionConfig(int key, const std::string& address, int port, int timeout);
};

// Range limits: a default range below 1 would divide by zero in the draws; a
// cone-vs-symmetric range past kIceMaxConeVsSymmRange could use up the port list the
// guesses are drawn from; a symmetric range past kIceMaxSymmVsSymmRange would
// overflow the session count. None of them can be reserved anyway.
const int kIceMaxDefaultRange = 64512;
const int kIceMaxConeVsSymmRange = 64000;
const int kIceMaxSymmVsSymmRange = 1024;
int clampDefaultRange(int range);
int clampConeVsSymmRange(int range);
int clampSymmVsSymmRange(int range);

// Time budgets of the guessing flows, in ms.
int iceBudgetA(int rangeR);
int iceBudgetB(int rangeS);
// Guessed sessions of the symmetric-vs-symmetric flow.
int iceSymmSessionCount(int rangeS);

struct IcePlanInput {
    IceConfig config;                 // candidateCount already within 0..16
    int rangeD = 16;
    int rangeR = 400;
    int rangeS = 16;
    int budgetA = 18000;
    int budgetB = 7440;
    int localPort0 = 0;               // local port of socket 0
    std::set<std::string> localIps;   // the host's own IPv4 addresses
};

// Uniform non-negative values, like rand().
typedef std::function<int()> IceRandom;

class CIcePlanner {
public:
    enum Flow { FLOW_NONE, FLOW_NO_GUESS, FLOW_OLD, FLOW_CONE_VS_SYMM, FLOW_SYMM_VS_CONE, FLOW_SYMM_VS_SYMM };

    CIcePlanner(const IcePlanInput& input, const IceRandom& random);

    static Flow chooseFlow(int localT, int remoteT);
    // The flow's log name; null for FLOW_NONE.
    static const char* flowName(Flow flow);

    // Appends the plan of the chosen flow; returns the flow.
    Flow getSessionConfig(std::vector<IceSessionConfig>& plan);
    void getOldFlowConfig(std::vector<IceSessionConfig>& plan);
    void getConeVsSymmConfig(std::vector<IceSessionConfig>& plan);
    void getSymmVsConeConfig(std::vector<IceSessionConfig>& plan);
    void getSymmVsSymmConfig(std::vector<IceSessionConfig>& plan);
    void addCandidateSessions(std::vector<IceSessionConfig>& plan, int timeout);

private:
    int draw(int modulo);

    IcePlanInput m_in;
    IceRandom m_random;
    // The last candidate in use, which the guesses work on.
    bool m_hasTarget;
    std::string m_host;
    int m_port;
};

} // namespace NATTraver
} // namespace Vantor
