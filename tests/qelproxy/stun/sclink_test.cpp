/*
 * Checks CSCLink against sockets on loopback. Each connectivity message it sends, plain or
 * byte-inverted, is read by a second socket and parsed back with CStunMSG. The test then checks
 * the message's type, transaction id, identity attribute, source address and total length. Send
 * calls without a usable descriptor must return -1, and dealMappedAddress must accept only a
 * MAPPED-ADDRESS value holding a whole IPv4 address.
 */
#include "nattraver/stunclient/SCLink.h"

#include "TestUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace Vantor::NATTraver;

namespace {

// A loopback UDP socket on a port the kernel picks, closed on destruction.
struct Udp {
    int fd;
    int port = 0;
    Udp() { fd = stuntest::bindUdp("127.0.0.1", &port); }
    ~Udp() { ::close(fd); }
    // Waits up to one second for a datagram; gives -1 on timeout, otherwise recv's result.
    int receive(char* buf, int size)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1)
            return -1;
        return static_cast<int>(::recv(fd, buf, static_cast<size_t>(size), 0));
    }
};

// Eight identity bytes and a 12-byte transaction id, compared byte for byte with what the link
// sends.
const char kIdentity[8] = {'i', 'd', 'e', 'n', 't', 'i', 't', 'y'};
const char kTid[12] = {'l', 'i', 'n', 'k', '-', 't', 'r', 'a', 'n', 's', '-', '1'};

enum Kind { Syn, SynAck, Ack };

// ownTid says whether the message must carry kTid; otherwise it must carry the id that
// sendContrRequest writes into newTid.
struct LinkCase {
    Kind kind;
    bool invert;
    unsigned short type;
    unsigned short identityAttr;
    bool hasSource;
    bool ownTid; // the link's transaction id, not a new one
};

} // namespace

TEST(SCLink, ConnectivityMessagesCarryTheirAttributes)
{
    const LinkCase cases[] = {
        {Syn, false, STUN_BINDING_REQUEST, STUN_ATTR_ICE_CONTROLLING, true, false},
        {SynAck, false, STUN_BINDING_RESPONSE, STUN_ATTR_ICE_CONTROLLED, true, true},
        {Ack, false, STUN_BINDING_RESPONSE, STUN_ATTR_ICE_CONTROLLED, false, true},
        {Syn, true, STUN_BINDING_REQUEST, STUN_ATTR_ICE_CONTROLLING, true, false},
        {Ack, true, STUN_BINDING_RESPONSE, STUN_ATTR_ICE_CONTROLLED, false, true},
    };
    for (const LinkCase& c : cases) {
        // A fresh pair of sockets and a fresh link for each case, so no datagram from one case
        // reaches the next.
        Udp from, to;
        CSCLink link;
        link.setFd(from.fd);
        link.setIdentity(kIdentity);
        link.setTransactionId(kTid, 12);
        Address target("127.0.0.1", static_cast<unsigned short>(to.port));
        // Only the Syn case fills this; the other cases leave it zero and are checked against
        // kTid.
        char newTid[12] = {};
        int rc = c.kind == Syn ? link.sendContrRequest(target, newTid, c.invert)
               : c.kind == SynAck ? link.sendContrAddrResponse(target, c.invert)
                                  : link.sendContrResponse(target, c.invert);
        ASSERT_EQ(rc, 0) << c.kind;
        char buf[2048];
        int n = to.receive(buf, sizeof buf);
        ASSERT_GT(n, 0) << c.kind;
        // Inverted messages are turned back before parsing, so one set of checks serves both
        // forms.
        if (c.invert) {
            for (int i = 0; i < n; ++i)
                buf[i] = static_cast<char>(~buf[i]);
        }
        CStunMSG msg;
        ASSERT_EQ(msg.parse(buf, n), 0) << c.kind;
        EXPECT_EQ(msg.getType(), c.type) << c.kind;
        char tid[12];
        msg.getMessageId(tid);
        EXPECT_EQ(std::memcmp(tid, c.ownTid ? kTid : newTid, 12), 0) << c.kind;
        const StunAttribute* id = msg.getAttribute(c.identityAttr, kStunIdentitySize);
        ASSERT_NE(id, nullptr) << c.kind;
        EXPECT_EQ(std::memcmp(id->value, kIdentity, 8), 0) << c.kind;
        Address source;
        // getLocalAddr gives 0 and the receiving socket's loopback address and port when a source
        // attribute is present, and -1 when not.
        EXPECT_EQ(link.getLocalAddr(msg, source), c.hasSource ? 0 : -1) << c.kind;
        if (c.hasSource) {
            EXPECT_STREQ(source.getIP(), "127.0.0.1");
            EXPECT_EQ(source.getPort(), to.port);
        }
        // A 20-byte header, 12 bytes for the identity attribute and 12 more for a source
        // attribute: a SynAck is 44 bytes and an Ack 32.
        EXPECT_EQ(n, 20 + 12 + (c.hasSource ? 12 : 0)) << c.kind;
    }
}

TEST(SCLink, SendErrorsAreReported)
{
    // A link that was never given a descriptor fails at once.
    CSCLink unset;
    Address to("127.0.0.1", 9);
    char tid[12];
    EXPECT_EQ(unset.sendContrRequest(to, tid, false), -1);

    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    CSCLink link;
    link.setFd(fd);
    ::close(fd); // the descriptor is gone: every send fails
    EXPECT_EQ(link.sendContrRequest(to, tid, false), -1);
    EXPECT_EQ(link.sendContrAddrResponse(to, false), -1);
    EXPECT_EQ(link.sendContrResponse(to, false), -1);
}

TEST(SCLink, MappedAddressNeedsAWholeIpv4Value)
{
    struct Case { std::string value; int result; };
    // A whole IPv4 value, one byte short, family 2 with a 20-byte value, and an unknown family 5;
    // only the first may succeed.
    const Case cases[] = {
        {std::string("\0\1\x0d\x96\xc6\x33\x64\x0b", 8), 0},
        {std::string("\0\1\x0d\x96\xc6\x33\x64", 7), -1},
        {std::string("\0\2\x0d\x96", 4) + std::string(16, '\0'), -1},
        {std::string("\0\5\x0d\x96\xc6\x33\x64\x0b", 8), -1},
    };
    for (const Case& c : cases) {
        std::string bytes(20, '\0');
        bytes[0] = 0x01;
        bytes[1] = 0x01;
        int attrLen = static_cast<int>(c.value.size());
        // Rounds up to a multiple of 4: 7 becomes 8, and 8 and 20 stay as they are.
        int padded = (attrLen + 3) & ~3;
        // The message length is the 4-byte attribute header plus the padded value: 12 for the 7-
        // and 8-byte values and 24 for the 20-byte one.
        bytes[3] = static_cast<char>(4 + padded);
        // Attribute type 1 with its length in the low byte, then the value and its padding.
        bytes += std::string("\0\1\0", 3) + static_cast<char>(attrLen) + c.value + std::string(static_cast<size_t>(padded - attrLen), '\0');
        CStunMSG msg;
        ASSERT_EQ(msg.parse(bytes.data(), static_cast<int>(bytes.size())), 0);
        CSCLink link;
        Socket sock(true);
        StunResult out;
        std::memset(&out, 0, sizeof out);
        EXPECT_EQ(link.dealMappedAddress(msg, out, sock), c.result) << attrLen;
        if (c.result == 0) {
            EXPECT_STREQ(out.address, "198.51.100.11");
            EXPECT_EQ(out.port, 3478);
            // No descriptor is reported with the address.
            EXPECT_EQ(out.fd, -1);
        }
    }
}
