// Two ICE agents behind the two NATs of a namespace test bed: each learns its public
// address from a STUN server on the public segment, the candidates are exchanged here
// (as the P2P server would), and both agents check at the same time.
#pragma once

#include "IceTestUtil.h"
#include "NetBed.h"

#include "nattraver/iceagent/ICEAgent.h"

#include <memory>
#include <string>

namespace icetest {

enum class NatKind { Cone, Symmetric, Sequential };

const char* natKindName(NatKind kind);

class IceNatPair {
public:
    enum Side { A = 0, B = 1 }; // A behind nat1 (client), B behind nat2 (device)

    struct SideState {
        int fd = -1;               // the caller's socket
        int localPort = 0;
        std::string publicIp;      // learned through STUN
        int publicPort = 0;
        std::unique_ptr<Vantor::NATTraver::CICEAgent> agent;
        bool configOk = false;
        std::unique_ptr<ResultSink> sink; // made with the agent
    };

    // dropUnsolicited: the routers' firewall drops new inbound packets (see NetBedOptions).
    IceNatPair(NatKind nat1, NatKind nat2, bool dropUnsolicited = true);
    ~IceNatPair();

    // Bed with the firewall option, and the STUN server; false with the reason.
    bool start(std::string& why);
    // A fresh caller socket on each side and its public address.
    bool gather(std::string& why);
    // Makes and configures a side's agent (the ranges in force now are the agent's);
    // the candidates are the other side's local and public addresses.
    void configure(Side side, int ownT, int peerT, unsigned timeoutMs);
    // Starts both agents one right after the other.
    void startBoth();
    // Waits for both reports; false when one is missing after waitMs.
    bool waitBoth(int waitMs);
    // A datagram each way over the winning sockets.
    bool exchange(std::string& why);
    // Ends the agents and closes the sockets the caller owns (winning ones included).
    void finish();

    SideState& side(Side s) { return m_sides[s]; }
    qelnetbed::NetBed& bed() { return *m_bed; }
    // Datagrams the side's host has sent so far (its interface counter).
    long txPackets(Side s);

private:
    qelnetbed::Role role(Side s) const;
    const char* localIp(Side s) const;

    std::unique_ptr<qelnetbed::NetBed> m_bed;
    qelnetbed::TurnServer m_turn;
    SideState m_sides[2];
};

} // namespace icetest
