/*
 * Checks the Address value type: which family a default or parsed address takes, how the port and
 * IP text are stored and read back, endpoint comparison, byte-exact copying, that null or unusable
 * text leaves an address untouched, and listing a namespace's own addresses. Ipv6Switch flips the
 * process-wide IPv6 default for one scope and sets it back to off, so later tests start from IPv4.
 * sameBytes compares kind, length and the raw store rather than text, because getIP returns one
 * buffer per thread. The resolver and local-address tests run inside separate network namespaces.
 */
#include "nattraver/net/Address.h"

#include "NetBed.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

using Vantor::NATTraver::Address;

namespace {

// Scope guard for the process-wide default family; the destructor sets it to off, not to its
// earlier value, so it assumes the switch started off.
struct Ipv6Switch {
    explicit Ipv6Switch(bool on) { Address::setIpv6Net(on); }
    ~Ipv6Switch() { Address::setIpv6Net(false); }
};

bool sameBytes(const Address& a, const Address& b)
{
    // The raw comparison covers 128 bytes of each store, not just getLength bytes, so leftover
    // bytes from an earlier family also count as a difference.
    return a.getKind() == b.getKind() && a.getLength() == b.getLength()
        && std::memcmp(a.getStorage(), b.getStorage(), 128) == 0;
}

} // namespace

TEST(Address, DefaultFollowsTheIpv6Switch)
{
    Address v4;
    EXPECT_EQ(v4.getKind(), Address::KIND_IPV4);
    EXPECT_EQ(v4.getLength(), 16);
    EXPECT_EQ(v4.getStorage()->sa_family, AF_INET);
    EXPECT_STREQ(v4.getIP(), "0.0.0.0");
    // Only addresses built after the switch is turned on take IPv6; v4 above keeps its family.
    Ipv6Switch on(true);
    Address v6;
    EXPECT_EQ(v6.getKind(), Address::KIND_IPV6);
    EXPECT_EQ(v6.getLength(), 28);
    // The test expects IPv6 addresses to give no text at all, rather than an IPv6 literal.
    EXPECT_EQ(v6.getIP(), nullptr);
}

struct SetIpCase {
    const char* text;
    int kind;
    int length;
    const char* ip; // getIP afterwards, null for none
    unsigned short port;
};

TEST(Address, SetIpAndPortByFamily)
{
    const SetIpCase cases[] = {
        {"127.0.0.1", Address::KIND_IPV4, 16, "127.0.0.1", 3478},
        {"10.20.30.40", Address::KIND_IPV4, 16, "10.20.30.40", 65535},
        {"::1", Address::KIND_IPV6, 28, nullptr, 0},
        {"2001:db8::7", Address::KIND_IPV6, 28, nullptr, 0},
    };
    for (const SetIpCase& c : cases) {
        Address a(c.text, 3478);
        a.setPort(c.port == 0 ? 1234 : c.port); // ignored for IPv6
        EXPECT_EQ(a.getKind(), c.kind) << c.text;
        EXPECT_EQ(a.getLength(), c.length) << c.text;
        if (c.ip)
            EXPECT_STREQ(a.getIP(), c.ip) << c.text;
        else
            EXPECT_EQ(a.getIP(), nullptr) << c.text;
        // Cases with port 0 show that the setPort(1234) above left IPv6 addresses at port 0, even
        // though they were built with 3478.
        EXPECT_EQ(a.getPort(), c.port) << c.text;
    }
    Address a("127.0.0.1", 80);
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a.getStorage());
    // Reading sin_port directly checks the stored byte order, which getPort would hide by
    // converting it.
    EXPECT_EQ(in->sin_port, htons(80)); // network order in the store
}

TEST(Address, IpTextStaysValidUntilTheNextCallOnTheThread)
{
    Address a("1.2.3.4", 1), b("5.6.7.8", 2);
    // first is checked before b.getIP runs, because the next getIP on this thread may overwrite
    // the text it points to.
    const char* first = a.getIP();
    EXPECT_STREQ(first, "1.2.3.4");
    EXPECT_STREQ(b.getIP(), "5.6.7.8");
}

// Compared by the stores: both texts would share the thread's one buffer.
TEST(Address, SameEndpointComparesFamilyAddressAndPort)
{
    const Address base("127.0.0.1", 8800);
    struct Case {
        const char* ip;
        unsigned short port;
        bool same;
    } cases[] = {
        {"127.0.0.1", 8800, true},
        {"127.0.0.2", 8800, false},
        {"127.0.0.1", 8801, false},
        {"::1", 8800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + ":" + std::to_string(c.port));
        Address other(c.ip, c.port);
        EXPECT_EQ(base.sameEndpoint(other), c.same);
        EXPECT_EQ(other.sameEndpoint(base), c.same);
    }
    // IPv6 endpoints compare by address even though their text can't be read.
    EXPECT_TRUE(Address("::1", 0).sameEndpoint(Address("::1", 0)));
    EXPECT_FALSE(Address("::1", 0).sameEndpoint(Address("::2", 0)));
}

TEST(Address, CopyAndAssignKeepEveryByte)
{
    Address a("192.0.2.9", 4242);
    Address copy(a);
    EXPECT_TRUE(sameBytes(copy, a));
    Address assigned("::1", 0);
    assigned = a;
    EXPECT_TRUE(sameBytes(assigned, a));
    // Assigning through a reference to itself must leave every byte as it was.
    Address& self = assigned;
    assigned = self;
    EXPECT_TRUE(sameBytes(assigned, a));
}

TEST(Address, NullTextLeavesTheAddressUnchanged)
{
    Address a("192.0.2.1", 7);
    Address before(a);
    // A null text returns 0 and leaves the address unchanged.
    EXPECT_EQ(a.setIp(nullptr), 0);
    EXPECT_TRUE(sameBytes(a, before));
}

// A name that is no address goes to the resolver: only from a thread in a network
// namespace of its own, which has no route at all, so the query fails at once and never
// leaves. (The bed's namespaces would do too, but building them takes most of a minute
// on a loaded machine.)
TEST(Address, UnresolvableTextLeavesTheAddressUnchanged)
{
    std::string skip;
    // unshare acts on the calling thread only, so the main test thread keeps its namespace. The
    // skip reason goes back through a string because GTEST_SKIP inside the lambda would only leave
    // the lambda.
    std::thread resolver([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = std::string("no network namespace of its own can be made: ") + std::strerror(errno);
            return;
        }
        Address a("192.0.2.1", 7);
        Address before(a);
        // A host name, an out-of-range octet and empty text all return 0, and none of them changes
        // the stored bytes.
        for (const char* text : {"no-such-host.invalid", "300.1.2.3", ""}) {
            EXPECT_EQ(a.setIp(text), 0);
            EXPECT_TRUE(sameBytes(a, before)) << text;
        }
        EXPECT_FALSE(Address::isIpv6Net("no-such-host.invalid"));
    });
    resolver.join();
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

TEST(Address, Ipv6NetTellsTheFamilyOfLiteralAddresses)
{
    EXPECT_TRUE(Address::isIpv6Net("2001:db8::1"));
    EXPECT_TRUE(Address::isIpv6Net("::1"));
    EXPECT_FALSE(Address::isIpv6Net("192.0.2.1"));
}

struct LocalIpCase {
    qelnetbed::Role role;
    std::set<std::string> ips;
};

TEST(Address, LocalIpListsTheNamespacesOwnAddresses)
{
    qelnetbed::NetBed bed;
    QEL_NETBED_START(bed);
    const LocalIpCase cases[] = {
        {qelnetbed::Role::Client, {qelnetbed::kClientIp}},
        {qelnetbed::Role::Server, {qelnetbed::kServerIp}},
        {qelnetbed::Role::Nat1, {qelnetbed::kNat1PublicIp, "10.1.0.1"}},
    };
    for (const LocalIpCase& c : cases) {
        qelnetbed::NsScope in(bed, c.role);
        ASSERT_TRUE(in.ok());
        // The set starts with a dummy entry, so the equality check proves that getLocalIP replaces
        // the contents rather than adding to them.
        std::set<std::string> out = {"stale"};
        EXPECT_TRUE(Address::getLocalIP(out));
        // The Nat1 case expects two addresses, its public one and a second one, since that
        // namespace has more than one.
        EXPECT_EQ(out, c.ips) << bed.nsName(c.role);
    }
}
