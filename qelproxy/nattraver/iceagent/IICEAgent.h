// ICE agent component: opens a direct UDP path to a peer behind NAT from the candidates
// and NAT values that the link set-up exchanged through the P2P server.
#pragma once

#include "Component/Component.h"
#include "Infra3/Function.h"

namespace Vantor {
namespace NATTraver {

struct IceCandidate {
    char address[128];
    int port;
    char reserved[8]; // carried for the caller, never read here
};

const int kIceMaxCandidates = 16;
const int kIceIdentitySize = 8;

// NAT values (value T): 0 cone, positive symmetric (its port step); special values
// chosen by the caller.
const int kIceNatNoGuess = 0x0FFFFFFE;
const int kIceNatOldFlowAlt = 0x0FFFFFFD;
const int kIceNatOldFlow = 0x0FFFFFFF;

struct IceConfig {
    int fd;                               // the caller's UDP socket; never closed here
    char ownIdentity[kIceIdentitySize];
    char peerIdentity[kIceIdentitySize];
    unsigned int timeout;                 // ms for the candidate sessions; at most 10000
    IceCandidate candidates[kIceMaxCandidates];
    int candidateCount;
    int localValueT;
    int remoteValueT;
};

// The result: the winning socket, this side's address as the peer sees it, the peer's.
struct ConnInfo {
    int fd;
    IceCandidate local;
    IceCandidate remote;
};

// (success, result, user value); runs on the agent's driver thread.
typedef Infra::TFunction3<void, bool, ConnInfo*, int> ConnectionInfoHandler;

class IICEAgent : public Component::IUnknown {
public:
    class IFactory : public Component::IFactory {
    };

    virtual bool setConfig(const IceConfig* config) = 0;
    virtual bool setConnInfoHandler(const ConnectionInfoHandler& handler, int userValue) = 0;
    virtual bool startConnectCheck() = 0;
    // Inverted checks for sessions made afterwards: call before startConnectCheck.
    virtual bool enableInvert() = 0;

    // len random bytes of 0..254 (see stunRandomId); false for len below 8.
    static bool generateID(char* buf, unsigned len);

    // Process-wide port-guess ranges, taken by each agent when it is made. Values that
    // would break the guessing are clamped (see the getters for what is in force).
    static void setDefaultRange(int range);
    static void setConeVsSymmRange(int range);
    static void setSymmVsSymmRange(int range);
    static int getDefaultRange();
    static int getConeVsSymmRange();
    static int getSymmVsSymmRange();
};

// Registers the factory under "ICEAgent" (class id "Local") once per process.
void registerIceAgentFactory();

} // namespace NATTraver
} // namespace Vantor
