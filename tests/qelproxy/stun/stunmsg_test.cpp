/*
 * Tests the STUN message layer: parsing received bytes, reading address attributes, building
 * messages, and making random transaction ids. Parse cases are table-driven: each row gives wire
 * bytes made with StunBytes, then checks the parse result, the set of attribute types the message
 * kept, and the mapped address as text. Build cases assemble a message, then check its header and
 * padding bytes, or parse it back and compare values. The id tests fork two children and expect
 * each child's first id to differ, so an id cannot be the same in every run.
 */
#include "nattraver/stunpro/StunMsg.h"

#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/stunclient/SCLink.h"

#include "StunBytes.h"
#include "TestUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

using namespace Vantor::NATTraver;
using stuntest::StunBytes;

namespace {

// Finds which attribute types a parsed message kept by asking getAttribute for each listed type.
// XOR-PEER-ADDRESS (0x0012) is not in the list because it is held separately; it counts as present
// when its count is above zero.
std::set<unsigned short> recorded(const CStunMSG& msg)
{
    static const unsigned short all[] = {0x0001, 0x0002, 0x0004, 0x0005, 0x0006, 0x0008, 0x0009, 0x000A,
                                         0x000C, 0x000D, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018,
                                         0x0019, 0x001A, 0x0020, 0x0022, 0x002A, 0x8022, 0x8023, 0x8028,
                                         0x8029, 0x802A};
    std::set<unsigned short> out;
    for (unsigned short t : all) {
        if (msg.getAttribute(t))
            out.insert(t);
    }
    if (msg.getXorPeerAddressCount() > 0)
        out.insert(0x0012);
    return out;
}

std::string mappedText(const CStunMSG& msg)
{
    char ip[128] = "";
    unsigned short port = 0;
    if (stunReadAddress(msg.getAttribute(STUN_ATTR_MAPPED_ADDRESS), ip, sizeof ip, port) != 0)
        return "none";
    return std::string(ip) + ":" + std::to_string(port);
}

const std::string kMapped1 = StunBytes::ipv4(3478, 198, 51, 100, 11);
const std::string kMapped2 = StunBytes::ipv4(40000, 203, 0, 113, 5);

// One expectation row: the parse return code (0 or -1), the attribute types kept, and the mapped
// address text or "none".
struct ParseCase {
    const char* name;
    std::string bytes;
    int result;
    std::set<unsigned short> attrs;
    std::string mapped;
};

} // namespace

TEST(StunParse, Table)
{
    // Only malformed framing fails the parse: a short header, a length beyond the bytes or a
    // length not a multiple of 4. Bad attributes return 0 but are dropped. After MESSAGE-INTEGRITY
    // only a FINGERPRINT is kept, and nothing after FINGERPRINT is kept. In the row "only
    // fingerprint after integrity", the mapped address that breaks this rule and the fingerprint
    // behind it are both absent. A declared length of 8 covers only the 4-byte attribute header
    // plus "sw" padded to 4 bytes.
    const ParseCase cases[] = {
        {"header only", StunBytes(0x0101).str(), 0, {}, "none"},
        {"fewer than 20 bytes", StunBytes(0x0101).truncate(19).str(), -1, {}, "none"},
        {"length beyond what arrived", StunBytes(0x0101).length(8).truncate(24).str(), -1, {}, "none"},
        {"length not a multiple of 4", StunBytes(0x0101).attr(0x0001, kMapped1).length(6).str(), -1, {}, "none"},
        {"mapped address", StunBytes(0x0101).attr(0x0001, kMapped1).str(), 0, {0x0001}, "198.51.100.11:3478"},
        {"padding of a 5-byte value", StunBytes(0x0101).attr(0x8022, "abcde").attr(0x0001, kMapped1).str(), 0,
         {0x8022, 0x0001}, "198.51.100.11:3478"},
        {"last of a type wins", StunBytes(0x0101).attr(0x0001, kMapped1).attr(0x0001, kMapped2).str(), 0, {0x0001},
         "203.0.113.5:40000"},
        {"unknown types skipped", StunBytes(0x0101).attr(0x7777, "zz").attr(0x0001, kMapped1).str(), 0, {0x0001},
         "198.51.100.11:3478"},
        {"only fingerprint after integrity",
         StunBytes(0x0101).attr(0x0008, std::string(20, 'i')).attr(0x0001, kMapped1).attr(0x8028, "ffff").str(), 0,
         {0x0008}, "none"},
        {"fingerprint right after integrity",
         StunBytes(0x0101).attr(0x0008, std::string(20, 'i')).attr(0x8028, "ffff").str(), 0, {0x0008, 0x8028}, "none"},
        {"nothing after fingerprint",
         StunBytes(0x0101).attr(0x8022, "sw").attr(0x8028, "ffff").attr(0x0001, kMapped1).str(), 0,
         {0x8022, 0x8028}, "none"},
        {"bytes past the declared length ignored",
         StunBytes(0x0101).attr(0x8022, "sw").attr(0x0001, kMapped1).length(8).str(), 0, {0x8022}, "none"},
        // A value longer than the message is dropped, and so is everything behind it.
        {"value runs past the message",
         StunBytes(0x0101).attr(0x8022, "sw").attr(0x0001, kMapped1, 200).attr(0x0004, kMapped2).str(), 0,
         {0x8022}, "none"},
        {"value one byte past the message", StunBytes(0x0101).attr(0x0001, kMapped1, 9).str(), 0, {}, "none"},
        {"short mapped address", StunBytes(0x0101).attr(0x0001, kMapped1.substr(0, 4)).str(), 0, {0x0001}, "none"},
        {"unknown family", StunBytes(0x0101).attr(0x0001, std::string("\0\3\0\1abcd", 8)).str(), 0, {0x0001},
         "none"},
        {"ipv6 family", StunBytes(0x0101).attr(0x0001, std::string("\0\2\0\1", 4) + std::string(16, '\1')).str(), 0,
         {0x0001}, "none"},
        {"ipv6 family with an ipv4-sized value", StunBytes(0x0101).attr(0x0001, std::string("\0\2\0\1abcd", 8)).str(),
         0, {0x0001}, "none"},
    };
    // Each row gets a fresh message so that no earlier parse can leak into it; the row name is
    // streamed into every failure.
    for (const ParseCase& c : cases) {
        CStunMSG msg;
        EXPECT_EQ(msg.parse(c.bytes.data(), static_cast<int>(c.bytes.size())), c.result) << c.name;
        EXPECT_EQ(recorded(msg), c.attrs) << c.name;
        EXPECT_EQ(mappedText(msg), c.mapped) << c.name;
    }
}

// Only the first five XOR-PEER-ADDRESS values are stored. More are marked by
// hasMoreXorPeerAddresses, and index 5 returns null. The value at index 2 was built with port 2,
// so its port proves the order is kept.
TEST(StunParse, XorPeerAddressesUpToFiveThenAMark)
{
    for (int n : {3, 5, 7}) {
        StunBytes b(0x0101);
        for (int i = 0; i < n; ++i)
            b.attr(0x0012, StunBytes::ipv4(static_cast<uint16_t>(i), 1, 2, 3, 4));
        CStunMSG msg;
        ASSERT_EQ(msg.parse(b.data(), b.size()), 0);
        EXPECT_EQ(msg.getXorPeerAddressCount(), n < 5 ? n : 5) << n;
        EXPECT_EQ(msg.hasMoreXorPeerAddresses(), n > 5) << n;
        EXPECT_EQ(msg.getXorPeerAddress(5), nullptr);
        char ip[32];
        unsigned short port = 99;
        ASSERT_EQ(stunReadAddress(msg.getXorPeerAddress(2), ip, sizeof ip, port), 0);
        EXPECT_EQ(port, 2);
    }
}

// The method is the type with its class bits cleared. 0x0101 (response) and 0x0111 both give 1,
// 0x0003 gives 3, and 0xC001 still gives 1.
TEST(StunParse, HeaderFieldsAndMethod)
{
    struct Case { unsigned short type; unsigned short method; };
    for (Case c : {Case{0x0001, 1}, Case{0x0101, 1}, Case{0x0111, 1}, Case{0x0003, 3}, Case{0xC001, 1}}) {
        StunBytes b(c.type, "ABCDEFGHIJKL");
        CStunMSG msg;
        ASSERT_EQ(msg.parse(b.data(), b.size()), 0);
        EXPECT_EQ(msg.getType(), c.type);
        EXPECT_EQ(msg.getMethod(), c.method) << std::hex << c.type;
        EXPECT_EQ(msg.getCookie(), kStunMagicCookie);
        char id[12];
        ASSERT_EQ(msg.getMessageId(id), 0);
        EXPECT_EQ(std::string(id, 12), "ABCDEFGHIJKL");
    }
}

// A failed parse must not leave the previous message readable: both the attribute and the
// transaction id are gone afterwards.
TEST(StunParse, FailedParseHoldsNothing)
{
    StunBytes good = StunBytes(0x0101).attr(0x0001, kMapped1);
    CStunMSG msg;
    ASSERT_EQ(msg.parse(good.data(), good.size()), 0);
    ASSERT_NE(msg.getAttribute(STUN_ATTR_MAPPED_ADDRESS), nullptr);
    StunBytes bad = StunBytes(0x0101).length(6);
    EXPECT_EQ(msg.parse(bad.data(), bad.size()), -1);
    EXPECT_EQ(msg.getAttribute(STUN_ATTR_MAPPED_ADDRESS), nullptr);
    char id[12];
    EXPECT_EQ(msg.getMessageId(id), -1);
}

// Result codes: 0 for a readable IPv4 value (trailing bytes are ignored), -2 for a complete IPv6
// value, and -1 for anything short, empty or of an unknown family. On failure the ip buffer stays
// empty and the port stays 0.
TEST(StunReadAddress, BoundsAndFamilies)
{
    struct Case { const char* name; std::string value; int result; const char* ip; unsigned short port; };
    const Case cases[] = {
        {"ipv4", StunBytes::ipv4(0x1234, 10, 0, 0, 1), 0, "10.0.0.1", 0x1234},
        {"ipv4 with trailing bytes", StunBytes::ipv4(80, 1, 2, 3, 4) + "xxxx", 0, "1.2.3.4", 80},
        {"ipv4 one byte short", StunBytes::ipv4(80, 1, 2, 3, 4).substr(0, 7), -1, "", 0},
        {"only family and port", StunBytes::ipv4(80, 1, 2, 3, 4).substr(0, 4), -1, "", 0},
        {"empty", std::string(), -1, "", 0},
        {"ipv6", std::string("\0\2\0\x50", 4) + std::string(16, '\0'), -2, "", 0},
        {"ipv6 short", std::string("\0\2\0\x50", 4) + std::string(15, '\0'), -1, "", 0},
        {"family 0", std::string("\0\0\0\x50\1\2\3\4", 8), -1, "", 0},
    };
    for (const Case& c : cases) {
        // The attribute only points into the row's string, which outlives the call.
        StunAttribute attr{STUN_ATTR_MAPPED_ADDRESS, static_cast<unsigned short>(c.value.size()),
                           reinterpret_cast<const unsigned char*>(c.value.data())};
        char ip[16] = "";
        unsigned short port = 0;
        EXPECT_EQ(stunReadAddress(&attr, ip, sizeof ip, port), c.result) << c.name;
        EXPECT_STREQ(ip, c.ip) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
    }
    // A null attribute is refused with -1 instead of being read.
    char ip[8];
    unsigned short port = 0;
    EXPECT_EQ(stunReadAddress(nullptr, ip, sizeof ip, port), -1);
}

// A fresh binding request assembles to a bare 20-byte header: type 0x0001, length 0, the magic
// cookie, then a 12-byte id. Two requests must get different ids.
TEST(StunBuild, RequestHeaderAndRandomTransactionIds)
{
    CStunMSG a, b;
    ASSERT_EQ(a.createMsg(STUN_BINDING_REQUEST), 0);
    ASSERT_EQ(b.createMsg(STUN_BINDING_REQUEST), 0);
    char buf[64];
    ASSERT_EQ(a.assemble(buf, sizeof buf, false), 20);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(buf);
    EXPECT_EQ(u[0], 0x00);
    EXPECT_EQ(u[1], 0x01);
    EXPECT_EQ(u[2] | u[3], 0);
    EXPECT_EQ(std::memcmp(buf + 4, "\x21\x12\xA4\x42", 4), 0);
    // Id bytes stay within 0..254, so 255 never appears.
    for (int i = 8; i < 20; ++i)
        EXPECT_LT(u[i], 255);
    char ida[12], idb[12];
    a.getMessageId(ida);
    b.getMessageId(idb);
    EXPECT_NE(std::memcmp(ida, idb, 12), 0);
}

namespace {

// The first id a freshly forked process makes. Two children start from the same state,
// so a generator seeded once per process (or never) gives both the same bytes.
std::string firstIdInChild(const std::function<std::string()>& make)
{
    // Runs make in a forked child and returns its bytes through a pipe. Failures come back as
    // messages that are not 12 bytes long, and the caller's size check catches them.
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    // The child leaves with _exit, so the parent's atexit handlers and stdio buffers do not run a
    // second time; its exit status reports whether the whole id was written.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string id = make();
        ssize_t n = ::write(fds[1], id.data(), id.size());
        ::_exit(n == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buf[64];
    ssize_t n;
    // Reads until end-of-file. EOF only arrives because the parent closed its own write end first
    // and the child's end closes when it exits.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Output only counts if the child exited normally with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}

std::string messageId()
{
    CStunMSG msg;
    char id[kStunTransactionIdSize] = {};
    if (msg.createMsg(STUN_BINDING_REQUEST) != 0 || msg.getMessageId(id) != 0)
        return "no id";
    return std::string(id, sizeof id);
}

// The identity ICE uses for role conflicts, taken straight from the agent's generator.
std::string iceIdentity()
{
    char id[kStunTransactionIdSize] = {};
    return Vantor::NATTraver::IICEAgent::generateID(id, sizeof id) ? std::string(id, sizeof id) : "no id";
}

// The transaction id of a connectivity check as it went on the wire.
std::string iceCheckId()
{
    int port = 0;
    int fd = stuntest::bindUdp("127.0.0.1", &port);
    CSCLink link;
    link.setFd(fd);
    link.setIdentity("identity");
    char id[kStunTransactionIdSize] = {};
    char wire[kStunMaxDatagram];
    ssize_t n = -1;
    if (link.sendContrRequest(Address("127.0.0.1", static_cast<unsigned short>(port)), id, false) == 0)
        n = ::recv(fd, wire, sizeof wire, 0);
    ::close(fd);
    if (n < kStunHeaderSize || std::memcmp(wire + 8, id, sizeof id) != 0)
        return "no id";
    return std::string(id, sizeof id);
}

} // namespace

// Ids a peer only echoes must not be guessable: not the same in every run.
TEST(StunBuild, IdsDifferBetweenFreshProcesses)
{
    // Each id source is tried separately, so one shared generator cannot hide a fixed seed in
    // another.
    const struct {
        const char* name;
        std::string (*make)();
    } rows[] = {{"binding request", messageId}, {"ICE identity", iceIdentity}, {"ICE check", iceCheckId}};
    for (const auto& r : rows) {
        std::string a = firstIdInChild(r.make);
        std::string b = firstIdInChild(r.make);
        ASSERT_EQ(a.size(), 12u) << r.name << ": " << a;
        ASSERT_EQ(b.size(), 12u) << r.name << ": " << b;
        EXPECT_NE(a, b) << r.name;
    }
}

// The bytes keep the range peers have always seen (0..254) and use all of it.
TEST(StunBuild, RandomIdBytesCoverTheirRange)
{
    // 2000 rounds of 12 bytes give 24000 samples, about 94 per value over 255 values, so a missing
    // value is very unlikely by chance alone.
    std::vector<int> seen(256, 0);
    char buf[12];
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(stunRandomId(buf, sizeof buf));
        for (char c : buf)
            ++seen[static_cast<unsigned char>(c)];
    }
    EXPECT_EQ(seen[255], 0);
    for (int v = 0; v < 255; ++v)
        EXPECT_GT(seen[v], 0) << v;
    // A null buffer is refused.
    EXPECT_FALSE(stunRandomId(nullptr, 4));
}

TEST(StunBuild, SoftwareLengthAndLimits)
{
    // grow is the added message length: a 4-byte attribute header plus the value padded to a
    // multiple of 4. So 15 gives 4+16=20, 1 gives 8, 0 gives 4 and 763 gives 768. 764 is refused
    // and the length stays 0.
    struct Case { unsigned len; int result; unsigned short grow; };
    const Case cases[] = {{16, 0, 20}, {15, 0, 20}, {1, 0, 8}, {0, 0, 4}, {763, 0, 768}, {764, -1, 0}};
    const std::string text(800, 's');
    for (const Case& c : cases) {
        CStunMSG msg;
        ASSERT_EQ(msg.createMsg(STUN_BINDING_REQUEST), 0);
        EXPECT_EQ(msg.addSoftware(text.data(), c.len), c.result) << c.len;
        EXPECT_EQ(msg.getLength(), c.grow) << c.len;
        if (c.result == 0) {
            char buf[2048];
            int n = msg.assemble(buf, sizeof buf, false);
            ASSERT_EQ(n, 20 + c.grow);
            // Bytes 22..23 carry the unpadded value length. Every byte after the value up to the
            // end must be zero padding.
            EXPECT_EQ((static_cast<unsigned char>(buf[22]) << 8) | static_cast<unsigned char>(buf[23]),
                      static_cast<int>(c.len));
            for (int i = 24 + static_cast<int>(c.len); i < n; ++i)
                EXPECT_EQ(buf[i], 0) << "padding byte " << i;
        }
    }
}

// Three 12-byte attributes (4-byte header plus 8-byte value each, with IPv4 as the source address)
// plus the 20-byte header make 56. With invert the test expects every byte complemented, so it
// flips them back before parsing.
TEST(StunBuild, BuiltMessagesParseBackWithTheirValues)
{
    const char identity[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const char tid[12] = {'t', 'r', 'a', 'n', 's', 'a', 'c', 't', 'i', 'o', 'n', '!'};
    for (bool invert : {false, true}) {
        CStunMSG out;
        ASSERT_EQ(out.createBindingResponse(tid), 0);
        ASSERT_EQ(out.addControlled(identity), 0);
        ASSERT_EQ(out.addSourceAddress(Address("192.0.2.44", 50000)), 0);
        ASSERT_EQ(out.addControlling(identity), 0);
        EXPECT_EQ(out.getLength(), 12 + 12 + 12);
        char buf[2048];
        int n = out.assemble(buf, sizeof buf, invert);
        ASSERT_EQ(n, 56);
        if (invert) {
            for (int i = 0; i < n; ++i)
                buf[i] = static_cast<char>(~buf[i]);
        }
        CStunMSG in;
        ASSERT_EQ(in.parse(buf, n), 0);
        EXPECT_EQ(in.getType(), STUN_BINDING_RESPONSE);
        char id[12];
        in.getMessageId(id);
        EXPECT_EQ(std::memcmp(id, tid, 12), 0);
        // The size argument asks only for an attribute whose value has the identity's length.
        const StunAttribute* c = in.getAttribute(STUN_ATTR_ICE_CONTROLLED, kStunIdentitySize);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::memcmp(c->value, identity, 8), 0);
        char ip[32];
        unsigned short port = 0;
        ASSERT_EQ(stunReadAddress(in.getAttribute(STUN_ATTR_SOURCE_ADDRESS), ip, sizeof ip, port), 0);
        EXPECT_STREQ(ip, "192.0.2.44");
        EXPECT_EQ(port, 50000);
    }
}

// Refused calls must not change the message: an empty message yields no pieces and cannot
// assemble. An IPv6 source address is refused with the length still 0. 39 bytes is one short of
// the 20-byte header plus the 20-byte software attribute.
TEST(StunBuild, RefusalsLeaveTheMessageAsItWas)
{
    CStunMSG empty;
    IoVec* pieces = nullptr;
    int count = 0;
    EXPECT_FALSE(empty.toIOVec(pieces, count));
    char buf[64];
    EXPECT_EQ(empty.assemble(buf, sizeof buf, false), -1);
    EXPECT_EQ(empty.addSoftware("x", 1), -1);

    CStunMSG msg;
    ASSERT_EQ(msg.createMsg(STUN_BINDING_REQUEST), 0);
    EXPECT_EQ(msg.addSourceAddress(Address("::1", 0)), -1);
    EXPECT_EQ(msg.getLength(), 0);
    ASSERT_EQ(msg.addSoftware("vantorstunclient", 16), 0);
    EXPECT_EQ(msg.assemble(buf, 39, false), -1); // one byte too small
    ASSERT_TRUE(msg.toIOVec(pieces, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pieces[0].len, 20);
    EXPECT_EQ(pieces[1].len, 20);
}

// The header takes one piece, so 255 attributes fill 256 pieces, and the 256th add is refused.
TEST(StunBuild, PiecesStopAt256)
{
    CStunMSG msg;
    ASSERT_EQ(msg.createMsg(STUN_BINDING_REQUEST), 0);
    const char id[8] = {};
    int added = 0;
    while (msg.addControlling(id) == 0)
        ++added;
    EXPECT_EQ(added, 255);
    IoVec* pieces = nullptr;
    int count = 0;
    ASSERT_TRUE(msg.toIOVec(pieces, count));
    EXPECT_EQ(count, 256);
}

// Parsing replaces a built message: its type becomes the parsed one, the added SOFTWARE is gone,
// and no pieces remain to send.
TEST(StunBuild, ParsingIntoABuiltMessageDropsItsPieces)
{
    CStunMSG msg;
    ASSERT_EQ(msg.createMsg(STUN_BINDING_REQUEST), 0);
    ASSERT_EQ(msg.addSoftware("abc", 3), 0);
    StunBytes b = StunBytes(0x0101).attr(0x0001, kMapped1);
    ASSERT_EQ(msg.parse(b.data(), b.size()), 0);
    EXPECT_EQ(msg.getType(), STUN_BINDING_RESPONSE);
    EXPECT_EQ(msg.getAttribute(STUN_ATTR_SOFTWARE), nullptr);
    IoVec* pieces = nullptr;
    int count = 0;
    EXPECT_FALSE(msg.toIOVec(pieces, count));
}
