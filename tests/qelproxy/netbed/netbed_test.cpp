// The test bed itself: isolation from the root namespace, NAT behaviour, guard, cleanup.
#include "NetBed.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

using namespace qelnetbed;

namespace {

// Runs ip's one-line link listing, in the named namespace when ns is given and in the calling
// thread's own one when it is empty, and keeps one name per link line; when the command prints
// nothing the set is empty.
std::set<std::string> linkNames(const std::string& ns)
{
    std::string out;
    std::vector<std::string> argv = {"ip"};
    if (!ns.empty())
        argv.insert(argv.end(), {"-n", ns});
    argv.insert(argv.end(), {"-o", "link", "show"});
    runCommand(argv, &out);
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "3: eth0@if4: <...>": the name sits between the first ": " and '@' or ':'. Warnings
        // of ip itself (a veth whose peer's namespace another bed is just removing) are not links.
        size_t a = line.find(": ");
        // Only lines that start with a link index are links; anything else ip prints is skipped.
        if (a == std::string::npos || line.empty() || !isdigit(static_cast<unsigned char>(line[0])))
            continue;
        // For "3: eth0@if4: <...>", a is 1 and b is 7, so the name is the 4 characters from
        // position 3, "eth0"; with no '@' or ':' after a, b is npos and the substring runs to the
        // end of the line.
        size_t b = line.find_first_of("@:", a + 2);
        std::string name = line.substr(a + 2, b - a - 2);
        // A substring that ran to the end of the line holds spaces and is not taken as a name.
        if (name.find(' ') == std::string::npos)
            names.insert(name);
    }
    return names;
}

// ip may print more after a namespace's name on the same line; only the first word of each line is
// kept, and getline throws the rest of that line away.
std::set<std::string> namespaces()
{
    std::string out;
    runCommand({"ip", "netns", "list"}, &out);
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string word, rest;
    while (lines >> word) {
        names.insert(word);
        std::getline(lines, rest);
    }
    return names;
}

// Binds in whatever namespace the calling thread is in, so callers open the NsScope first; returns
// -1 when the socket or the bind fails.
int udpBound(const char* ip, int port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a one-byte datagram and reports whether the whole byte was sent; it does not say whether
// it arrived.
bool sendTo(int fd, const char* ip, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    return ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 1;
}

// Source of the next datagram on fd, or "" when none arrives in time.
std::string recvSource(int fd, int timeoutMs, int* port = nullptr)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return std::string();
    char buf[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // The datagram's contents are discarded; only the sender's address and port matter here.
    if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0)
        return std::string();
    if (port)
        *port = ntohs(from.sin_port);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return text;
}

// True when a port-unreachable for a datagram fd sent arrives in time (fd has IP_RECVERR
// on); the error is read, so later receives see data again.
bool portUnreachableCame(int fd, int timeoutMs)
{
    pollfd p{fd, 0, 0}; // errors are always reported
    if (::poll(&p, 1, timeoutMs) != 1 || !(p.revents & POLLERR))
        return false;
    char data[64], control[512];
    iovec io{data, sizeof data};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    bool unreachable = false;
    // MSG_ERRQUEUE takes the queued error rather than data, and the ICMP details come in the
    // IP_RECVERR control message.
    if (::recvmsg(fd, &m, MSG_ERRQUEUE) >= 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                continue;
            const sock_extended_err* e = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
            // ICMP type 3 code 3 is destination unreachable, port unreachable; when several
            // control messages match, the last one decides.
            unreachable = e->ee_origin == SO_EE_ORIGIN_ICMP && e->ee_type == 3 && e->ee_code == 3;
        }
    }
    // Reading SO_ERROR clears the socket's pending error, which would otherwise make the next
    // receive on fd fail instead of returning data.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return unreachable;
}

}  // namespace

TEST(NetBed, EachNamespaceHoldsOnlyItsOwnLinksAndRootIsUntouched)
{
    // Taken before the bed exists, so the root comparison at the end shows whether starting the
    // bed added or removed any root link.
    std::set<std::string> rootBefore = linkNames("");
    NetBed bed;
    QEL_NETBED_START(bed);
    struct Case { Role role; std::set<std::string> links; };
    const Case cases[] = {
        {Role::Client, {"lo", "eth0"}},
        {Role::Device, {"lo", "eth0"}},
        {Role::Server, {"lo", "br0", "nat1", "nat2"}},
        {Role::Nat1, {"lo", "wan0", "lan0"}},
        {Role::Nat2, {"lo", "wan0", "lan0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkNames(bed.nsName(c.role)), c.links) << bed.nsName(c.role);
    EXPECT_EQ(linkNames(""), rootBefore);
    // No default route on the public side: nothing can leave the bed.
    std::string routes;
    // An empty listing means the server's namespace has no default route.
    runCommand({"ip", "-n", bed.nsName(Role::Server), "route", "show", "default"}, &routes);
    EXPECT_EQ(routes, "");
}

TEST(NetBed, StopRemovesEveryNamespace)
{
    std::string prefix;
    {
        // The bed ends with this block while the spawned sleep is still running, so the check
        // below also covers a namespace that still has a process in it.
        NetBed bed;
        QEL_NETBED_START(bed);
        prefix = bed.prefix();
        std::set<std::string> live = namespaces();
        for (Role r : {Role::Client, Role::Device, Role::Server, Role::Nat1, Role::Nat2})
            EXPECT_EQ(live.count(bed.nsName(r)), 1u) << bed.nsName(r);
        pid_t child = bed.spawn(Role::Server, {"sleep", "30"}, "/dev/null");
        ASSERT_GT(child, 0);
    }
    for (const std::string& n : namespaces())
        EXPECT_NE(n.rfind(prefix + "-", 0), 0u) << n << " was left behind";
}

struct NatCase {
    const char* name;
    bool symmetric;
    // When true, the test sets 5 ms delay with 2 ms jitter on all four public links.
    bool impaired;  // delay with jitter by the link emulator on both NATs' public links
};

// Gives gtest the case's name when it prints a parameter.
void PrintTo(const NatCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetBedNat : public ::testing::TestWithParam<NatCase> {};

TEST_P(NetBedNat, ClientIsSeenAtTheNatPublicAddressWithTheNatsPortRule)
{
    NetBedOptions opt;
    opt.symmetricNat1 = GetParam().symmetric;
    if (GetParam().impaired) {
        for (LinkShape* link : {&opt.nat1Out, &opt.nat1In, &opt.nat2Out, &opt.nat2In}) {
            link->delayMs = 5;
            link->jitterMs = 2;
        }
    }
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    std::printf("%s", bed.impairment().c_str());
    if (GetParam().impaired) {
        ASSERT_NE(bed.impairment().find("NAT 1"), std::string::npos) << bed.impairment();
        ASSERT_NE(bed.impairment().find("NAT 2"), std::string::npos) << bed.impairment();
    }
    const int serverPorts[] = {4001, 4002, 4003};
    int servers[3];
    {
        NsScope in(bed, Role::Server);
        ASSERT_TRUE(in.ok());
        for (int i = 0; i < 3; ++i)
            ASSERT_GE(servers[i] = udpBound(kServerIp, serverPorts[i]), 0);
    }
    int client;
    {
        NsScope in(bed, Role::Client);
        ASSERT_TRUE(in.ok());
        // Checked inside the client scope, before the bind, so the socket surely belongs to the
        // bed and not to the root namespace.
        QEL_NETBED_GUARD(bed);
        ASSERT_GE(client = udpBound("0.0.0.0", 5000), 0);
    }
    std::set<int> mapped;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sendTo(client, kServerIp, serverPorts[i]));
        int port = 0;
        EXPECT_EQ(recvSource(servers[i], 2000, &port), kNat1PublicIp);
        mapped.insert(port);
    }
    // Three destinations from one socket: a symmetric NAT gives at least two distinct public
    // ports, a cone NAT exactly one.
    if (GetParam().symmetric)
        EXPECT_GT(mapped.size(), 1u);  // a fresh random port per destination
    else
        EXPECT_EQ(mapped.size(), 1u);

    // Answers pass back; a packet from a peer the client never addressed does not.
    int mappedPort = *mapped.begin();
    int stranger;
    {
        NsScope in(bed, Role::Server);
        ASSERT_GE(stranger = udpBound(kServerIp, 4009), 0);
    }
    // Port 4009 has never been addressed by the client, so NAT 1 must not let this datagram in;
    // 300 ms is enough to show that nothing came.
    ASSERT_TRUE(sendTo(stranger, kNat1PublicIp, mappedPort));
    EXPECT_EQ(recvSource(client, 300), "");
    // Only the cone case checks a reply, since with a symmetric NAT the lowest port may belong to
    // a destination other than servers[0].
    if (!GetParam().symmetric) {
        ASSERT_TRUE(sendTo(servers[0], kNat1PublicIp, mappedPort));
        EXPECT_EQ(recvSource(client, 2000), kServerIp);
    }
    for (int fd : servers)
        ::close(fd);
    ::close(stranger);
    ::close(client);
}

// The name lambda makes each case's name part of the test's name, so a failure shows which kind of
// NAT it was.
INSTANTIATE_TEST_SUITE_P(Kinds, NetBedNat,
                         ::testing::Values(NatCase{"cone", false, false}, NatCase{"symmetric", true, false},
                                           NatCase{"cone_impaired", false, true},
                                           NatCase{"symmetric_impaired", true, true}),
                         [](const ::testing::TestParamInfo<NatCase>& info) { return std::string(info.param.name); });

// Static because EXPECT_FATAL_FAILURE does not accept a statement that refers to a local variable.
static NetBed* s_guardBed = nullptr;

TEST(NetBed, GuardRefusesOutsideItsOwnNamespaces)
{
    NetBed bed;
    NetBed other;
    QEL_NETBED_START(bed);
    QEL_NETBED_START(other);
    s_guardBed = &bed;
    // isInside holds only while the calling thread is in one of this bed's own namespaces, so it
    // is false here and also inside the other bed's namespace.
    EXPECT_FALSE(bed.isInside());
    EXPECT_FATAL_FAILURE(QEL_NETBED_GUARD(*s_guardBed), "refusing to run outside");
    {
        NsScope in(other, Role::Client);
        ASSERT_TRUE(in.ok());
        EXPECT_FALSE(bed.isInside());
        EXPECT_TRUE(other.isInside());
    }
    for (Role r : {Role::Client, Role::Device, Role::Server, Role::Nat1, Role::Nat2}) {
        NsScope in(bed, r);
        ASSERT_TRUE(in.ok());
        EXPECT_TRUE(bed.isInside());
    }
    // Leaving the last NsScope puts the thread back outside, so the check fails once more.
    EXPECT_FALSE(bed.isInside());
    s_guardBed = nullptr;
}

TEST(NetBed, SequentialNatHandsOutConsecutivePortsPerNewDestination)
{
    NetBedOptions opt;
    opt.sequentialNat1 = true;
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    int servers[4];
    int serverPorts[4];
    {
        NsScope in(bed, Role::Server);
        ASSERT_TRUE(in.ok());
        for (int i = 0; i < 4; ++i) {
            serverPorts[i] = 4101 + i;
            ASSERT_GE(servers[i] = udpBound(kServerIp, serverPorts[i]), 0);
        }
    }
    int a, b;
    {
        NsScope in(bed, Role::Client);
        ASSERT_TRUE(in.ok());
        QEL_NETBED_GUARD(bed);
        ASSERT_GE(a = udpBound("0.0.0.0", 5000), 0);
        ASSERT_GE(b = udpBound("0.0.0.0", 5001), 0);
    }
    // New mappings, from either socket, take the next port in turn; a repeat keeps its own.
    const int senders[] = {a, a, b, a};
    std::vector<int> mapped;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(sendTo(senders[i], kServerIp, serverPorts[i]));
        int port = 0;
        EXPECT_EQ(recvSource(servers[i], 2000, &port), kNat1PublicIp);
        mapped.push_back(port);
    }
    // If the first mapping got port 30000, the next three must be 30001, 30002 and 30003,
    // whichever socket sent.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(mapped[i], mapped[0] + i) << "mapping " << i;
    EXPECT_GE(mapped[0], 30000);
    // A repeat of the first destination from the same socket must reuse its mapping, not take port
    // mapped[0] + 4.
    ASSERT_TRUE(sendTo(a, kServerIp, serverPorts[0]));
    int again = 0;
    EXPECT_EQ(recvSource(servers[0], 2000, &again), kNat1PublicIp);
    EXPECT_EQ(again, mapped[0]);
    for (int fd : servers)
        ::close(fd);
    ::close(a);
    ::close(b);
}

struct UnsolicitedCase {
    const char* name;
    bool drop;
};

void PrintTo(const UnsolicitedCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetBedUnsolicited : public ::testing::TestWithParam<UnsolicitedCase> {};

// A packet that reaches the router's public port before the inside host has sent there
// never takes that port from the host's later mapping: the firewall drops it silently,
// a router without one answers port-unreachable. A conntrack entry kept for it would
// make the cone router map per destination, and checks between two such routers, each
// reaching the other router first, would never pass.
TEST_P(NetBedUnsolicited, EarlyInboundPacketAndTheLaterMappingsPort)
{
    NetBedOptions opt;
    opt.dropUnsolicited = GetParam().drop;
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    const int kInsidePort = 5100;
    int peer;
    {
        NsScope in(bed, Role::Server);
        ASSERT_TRUE(in.ok());
        ASSERT_GE(peer = udpBound(kServerIp, 4200), 0);
        // Without IP_RECVERR the ICMP error would not be queued on the socket, and
        // portUnreachableCame could not see it.
        int on = 1;
        ASSERT_EQ(::setsockopt(peer, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
    }
    int client;
    {
        NsScope in(bed, Role::Client);
        ASSERT_TRUE(in.ok());
        QEL_NETBED_GUARD(bed);
        ASSERT_GE(client = udpBound("0.0.0.0", kInsidePort), 0);
    }
    // The peer reaches NAT 1's public port before the client has sent anything from kInsidePort.
    ASSERT_TRUE(sendTo(peer, kNat1PublicIp, kInsidePort));
    // A reply is not expected when packets are dropped, so a short wait is enough to show that no
    // reply came; the answering router gets 2 s to send its port-unreachable.
    EXPECT_EQ(portUnreachableCame(peer, GetParam().drop ? 300 : 2000), !GetParam().drop);
    EXPECT_EQ(recvSource(client, 300), "");
    ASSERT_TRUE(sendTo(client, kServerIp, 4200));
    int port = 0;
    EXPECT_EQ(recvSource(peer, 2000, &port), kNat1PublicIp);
    // The later mapping keeps the inside port 5100, so the early packet did not take that port.
    EXPECT_EQ(port, kInsidePort);
    ::close(peer);
    ::close(client);
}

INSTANTIATE_TEST_SUITE_P(Firewall, NetBedUnsolicited,
                         ::testing::Values(UnsolicitedCase{"dropped", true}, UnsolicitedCase{"answered", false}),
                         [](const ::testing::TestParamInfo<UnsolicitedCase>& info) {
                             return std::string(info.param.name);
                         });

// The LAN peer shares the client's broadcast domain; the device's LAN is another one.
TEST(NetBed, LanPeerHearsTheClientsBroadcastAndTheDeviceSideDoesNot)
{
    NetBedOptions opt;
    opt.lanPeer = true;
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    const int kPort = 28600;
    int peer, device, client, server;
    {
        NsScope in(bed, Role::LanPeer);
        ASSERT_TRUE(in.ok());
        ASSERT_GE(peer = udpBound("0.0.0.0", kPort), 0);
    }
    {
        NsScope in(bed, Role::Device);
        ASSERT_TRUE(in.ok());
        ASSERT_GE(device = udpBound("0.0.0.0", kPort), 0);
    }
    {
        NsScope in(bed, Role::Server);
        ASSERT_GE(server = udpBound(kServerIp, 4300), 0);
    }
    {
        NsScope in(bed, Role::Client);
        ASSERT_TRUE(in.ok());
        QEL_NETBED_GUARD(bed);
        ASSERT_GE(client = udpBound("0.0.0.0", 0), 0);
        int one = 1;
        ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_BROADCAST, &one, sizeof one), 0);
    }
    ASSERT_TRUE(sendTo(client, "255.255.255.255", kPort));
    // The source is the client's own address, which shows the broadcast came straight across the
    // shared LAN and not through NAT 1.
    EXPECT_EQ(recvSource(peer, 2000), kClientIp);
    EXPECT_EQ(recvSource(device, 300), "");
    // The peer reaches the server through NAT 1, as the client does.
    ASSERT_TRUE(sendTo(peer, kServerIp, 4300));
    EXPECT_EQ(recvSource(server, 2000), kNat1PublicIp);
    for (int fd : {peer, device, client, server})
        ::close(fd);
}

TEST(NetBed, PublicUdpDropCutsNatToNatTrafficOnlyWhileOn)
{
    NetBed bed;
    QEL_NETBED_START(bed);
    int atNat2, server, client;
    {
        NsScope in(bed, Role::Nat2);
        ASSERT_TRUE(in.ok());
        ASSERT_GE(atNat2 = udpBound(kNat2PublicIp, 4400), 0);
    }
    {
        NsScope in(bed, Role::Server);
        ASSERT_GE(server = udpBound(kServerIp, 4401), 0);
    }
    {
        NsScope in(bed, Role::Client);
        QEL_NETBED_GUARD(bed);
        ASSERT_GE(client = udpBound("0.0.0.0", 0), 0);
    }
    ASSERT_TRUE(sendTo(client, kNat2PublicIp, 4400));
    // Before the drop is switched on, client traffic reaches NAT 2's public address with NAT 1's
    // address as its source.
    EXPECT_EQ(recvSource(atNat2, 2000), kNat1PublicIp);

    ASSERT_TRUE(bed.setPublicUdpDrop(true));
    ASSERT_TRUE(sendTo(client, kNat2PublicIp, 4400));
    EXPECT_EQ(recvSource(atNat2, 300), "");
    // Only the send is checked; the drop is meant to cut this direction as well.
    ASSERT_TRUE(sendTo(atNat2, kNat1PublicIp, 4400));  // the other way round too
    // Traffic from NAT 1 to the server must still pass while the drop is on.
    ASSERT_TRUE(sendTo(client, kServerIp, 4401));
    EXPECT_EQ(recvSource(server, 2000), kNat1PublicIp);

    ASSERT_TRUE(bed.setPublicUdpDrop(false));
    ASSERT_TRUE(sendTo(client, kNat2PublicIp, 4400));
    EXPECT_EQ(recvSource(atNat2, 2000), kNat1PublicIp);
    for (int fd : {atNat2, server, client})
        ::close(fd);
}

TEST(NetBed, SpawnedProgramsDoNotInheritTheLanBroadcastSwitch)
{
    NetBed bed;
    QEL_NETBED_START(bed);
    ::setenv("QELPROXY_LAN_BROADCAST", "1", 1);
    char dir[] = "/tmp/qnbenvXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string log = std::string(dir) + "/env.log";
    // The shell prints [unset] when the variable is missing from its environment, and the value in
    // brackets when it is there.
    pid_t pid = bed.spawn(Role::Client, {"sh", "-c", "echo \"[${QELPROXY_LAN_BROADCAST-unset}]\""}, log);
    ::unsetenv("QELPROXY_LAN_BROADCAST");
    ASSERT_GT(pid, 0);
    std::string out;
    // Reads the log every 20 ms, at most 250 times, so about 5 s, until a full line has been
    // written.
    for (int i = 0; i < 250 && out.find('\n') == std::string::npos; ++i) {
        ::usleep(20000);
        out.clear();
        runCommand({"cat", log}, &out);
    }
    // Ends the spawned program before the checks, so a failed check cannot leave it running.
    bed.end(pid);
    EXPECT_EQ(out, "[unset]\n");
    runCommand({"rm", "-rf", dir});
}
