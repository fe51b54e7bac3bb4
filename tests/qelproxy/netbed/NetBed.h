// Test bed of network namespaces (see netbed.sh) for tests that need NAT routers or
// must send where only their own namespaces can hear it.
#pragma once

#include "LinkModel.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace qelnetbed {

// Link1 and Link2 exist only while a NAT's public link is impaired (see below).
enum class Role { Client, Device, Server, Nat1, Nat2, LanPeer, Link1, Link2 };

struct NetBedOptions {
    bool symmetricNat1 = false;  // --random-fully: a new public port per destination
    bool symmetricNat2 = false;
    bool sequentialNat1 = false; // symmetric, but UDP ports 30000, 30001, ... in turn (needs nft)
    bool sequentialNat2 = false;
    // Routers drop new inbound packets like a home firewall; otherwise one that no socket of
    // the router takes is answered with port-unreachable (neither leaves a conntrack entry).
    bool dropUnsolicited = false;
    int delayMs = 0;             // on what leaves each NAT's public side: tc netem, else the link emulator
    int lossPercent = 0;         // random drops (iptables statistic) there, both ways
    bool lanPeer = false;        // a sixth namespace on the client's LAN, behind NAT 1
    // The link emulator between a NAT's public side and the public segment, per direction:
    // Out is what leaves the NAT, In what goes towards it. Any active shape puts it there.
    LinkShape nat1Out, nat1In, nat2Out, nat2In;
    uint64_t linkSeed = 1;
};

// Fixed addresses inside every bed.
constexpr const char* kServerIp = "198.51.100.10";
constexpr const char* kNat1PublicIp = "198.51.100.11";
constexpr const char* kNat2PublicIp = "198.51.100.12";
constexpr const char* kClientIp = "10.1.0.10";
constexpr const char* kDeviceIp = "10.2.0.10";
constexpr const char* kLanPeerIp = "10.1.0.20";

class NetBed {
public:
    explicit NetBed(const NetBedOptions& options = NetBedOptions());
    ~NetBed();
    NetBed(const NetBed&) = delete;
    NetBed& operator=(const NetBed&) = delete;

    // Builds the namespaces; false with the reason when this machine cannot.
    bool start(std::string& why);
    bool started() const { return m_started; }
    std::string nsName(Role role) const;
    const std::string& prefix() const { return m_prefix; }

    // True when the calling thread sits in one of this bed's namespaces.
    bool isInside() const;
    // Drops (on) or passes (off) UDP between the two NATs' public addresses, while the
    // bed runs; traffic to and from the server is not touched.
    bool setPublicUdpDrop(bool on);
    // Drops (on) or passes (off) every UDP packet through or to NAT 1: the client's link is
    // down. Replaces setPublicUdpDrop's rules, and they replace these.
    bool setNat1UdpOutage(bool on);
    // Starts argv inside a namespace of this bed; its output goes to logFile. The bed is
    // a closed network, so QELPROXY_LAN_BROADCAST is not passed on.
    // Refused (-1) for a bed that is not running. The process is killed by stop().
    pid_t spawn(Role role, const std::vector<std::string>& argv, const std::string& logFile);
    // Ends one process that spawn started.
    void end(pid_t pid);
    void stop();

    // One line per impairment the bed set up ("impairment: ..."), empty when none.
    const std::string& impairment() const { return m_impairment; }
    // The link emulator's counters on NAT nat's (1 or 2) public link, as of now; false with
    // the reason when that link has no emulator or it does not answer.
    bool linkCounters(int nat, LinkCounters& out, LinkCounters& in, std::string* why = nullptr) const;

    // Why namespaces cannot be made here (empty when they can, as far as can be told).
    static std::string unavailableReason();

private:
    NetBedOptions m_options;
    std::string m_prefix;
    bool m_started = false;
    std::vector<pid_t> m_children;
    std::string m_impairment;
};

// Moves the calling thread into a namespace of a running bed and back on destruction.
// Threads started meanwhile inherit the namespace; sockets keep theirs for life.
class NsScope {
public:
    NsScope(const NetBed& bed, Role role);
    ~NsScope();
    NsScope(const NsScope&) = delete;
    NsScope& operator=(const NsScope&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

// The link emulator's counters file (linkemu --stats): the counters of direction name
// ("up" or "down"), false when its line is missing; the file's generation, 0 when none.
bool parseCounters(const std::string& text, const char* name, LinkCounters& c);
unsigned long long statsGeneration(const std::string& text);
// Runs a command to its end; its exit status, or -1 when it could not run.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);
// Inode of the calling thread's network namespace (0 when unknown).
unsigned long currentNetNs();
// A UDP port that was free on ip a moment ago (0 when none could be had).
int freeUdpPort(const char* ip);
// Waits until something has bound ip:port (UDP) in the calling thread's namespace.
bool waitUdpBound(const char* ip, int port, int timeoutMs);

// coturn's turnserver in STUN-only mode, without auth or configuration file.
class TurnServer {
public:
    ~TurnServer();
    static bool available();
    // Starts it on ip:port, on loopback of this namespace (bed null) or inside bed's role.
    bool start(const char* ip, int port, NetBed* bed = nullptr, Role role = Role::Server);
    void stop();
    const std::string& log() const { return m_logFile; }

private:
    pid_t m_pid = -1;
    NetBed* m_bed = nullptr;
    std::string m_dir;
    std::string m_logFile;
};

}  // namespace qelnetbed

// Refuses (fails) a test that would broadcast or rely on NAT outside a bed namespace.
#define QEL_NETBED_GUARD(bed)                                                     \
    do {                                                                          \
        if (!(bed).isInside())                                                    \
            FAIL() << "refusing to run outside a namespace of this test bed";    \
    } while (0)

// Skips with the reason when no bed can be built here.
#define QEL_NETBED_START(bed)                                                     \
    do {                                                                          \
        std::string why_;                                                         \
        if (!(bed).start(why_))                                                   \
            GTEST_SKIP() << "namespace test bed unavailable: " << why_;          \
    } while (0)
