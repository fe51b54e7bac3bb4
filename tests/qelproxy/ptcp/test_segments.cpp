// Segment format: gap-list block bytes, malformed datagrams, connect options and the
// option interface of a connection.
#include "PtcpBytes.h"
#include "PtcpPair.h"

#include <gtest/gtest.h>

using namespace ptcptest;
using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;

namespace {
// Builds count ranges of 10 bytes each, the first at base+10 and each 20 past the last, so a
// 10-byte gap lies before every range: for base 0 and count 3 the ranges start at 10, 30 and 50,
// leaving gaps 0..9, 20..29 and 40..49.
std::list<PtcpRange> separateRanges(uint32_t base, int count)
{
    std::list<PtcpRange> out;
    for (int i = 0; i < count; ++i)
        out.push_back(PtcpRange{base + 10 + 20 * static_cast<uint32_t>(i), 10});
    return out;
}

// Decodes a built block back into (base, entry) pairs, one per gap; entry packs the gap's start
// offset in its low 16 bits and its inclusive end offset in its high 16 bits.
std::vector<std::pair<uint32_t, uint32_t>> readBack(const uint8_t* block)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Byte 2 holds the option's length (the 4-byte base plus 4 bytes per gap), and the option body
    // starts at byte 3, which is why both are passed here.
    forEachGap(block + 3, block[2], [&](uint32_t base, uint32_t entry) { out.emplace_back(base, entry); });
    return out;
}

bool feedTo(CPhonyTcp& t, const Bytes& d) { return t.notifyPacket(d.data(), static_cast<uint32_t>(d.size())); }
} // namespace

// The seventh range starts at base+120, exactly where the sixth (base+110..119) ends, so it adds
// no gap and six gaps are encoded.
TEST(PtcpGapList, SixRangesGoldenBytes)
{
    uint8_t block[PTCP_SACK_AREA] = {};
    auto ranges = separateRanges(0x01020304, 6);
    ranges.push_back(PtcpRange{0x01020304 + 120, 5}); // joins the last range: no gap of its own
    // 31 bytes: 3 leading bytes, the 4-byte base and 6 gaps of 4 bytes; byte 0 then counts the 30
    // bytes after it and byte 2 the 28 of the option.
    ASSERT_EQ(buildSackBlock(0x01020304, ranges, block), 31u);
    // The base is stored little-endian, and each gap as two little-endian 16-bit offsets from it,
    // start then inclusive end.
    const Bytes expect = {30, 0, 28, 0x04, 0x03, 0x02, 0x01,
                          0, 0, 9, 0,   // 0 .. 9
                          20, 0, 29, 0, // 20 .. 29
                          40, 0, 49, 0, 60, 0, 69, 0, 80, 0, 89, 0, 100, 0, 109, 0};
    EXPECT_EQ(Bytes(block, block + 31), expect);
    const auto entries = readBack(block);
    ASSERT_EQ(entries.size(), 6u);
    for (size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(entries[k].first, 0x01020304u);
        // Gap k runs from offset 20k to 20k+9; the first starts at 0 because the first range
        // begins at base+10.
        EXPECT_EQ(entries[k].second & 0xFFFF, k == 0 ? 0u : 20u * k);
        EXPECT_EQ(entries[k].second >> 16, 20u * k + 9);
    }
}

// 70 separate ranges give 70 gaps, but only 62 are written: 3 + 4 + 62 x 4 = 255 bytes, so byte 0
// reads 254 and byte 2 reads 4 + 248 = 252.
TEST(PtcpGapList, SeventyRangesStopAtSixtyTwoGaps)
{
    uint8_t block[PTCP_SACK_AREA] = {};
    ASSERT_EQ(buildSackBlock(7, separateRanges(7, 70), block), 255u);
    EXPECT_EQ(block[0], 254);
    EXPECT_EQ(block[2], 252);
    const auto entries = readBack(block);
    ASSERT_EQ(entries.size(), 62u);
    // The 62nd gap (k = 61) spans offsets 1220..1229.
    EXPECT_EQ(entries.back().second, (20u * 61) | (20u * 61 + 9) << 16);
    uint8_t none[PTCP_SACK_AREA] = {};
    // With no ranges held nothing is written and the length is 0, so no extension is sent.
    EXPECT_EQ(buildSackBlock(7, {}, none), 0u);
}

TEST(PtcpGapList, ReceivedBlockMarksTheRecordsItNames)
{
    PtcpLink link;
    ASSERT_TRUE(link.handshake());
    // Every datagram a sends is dropped, so its four packets stay in its retransmission queue, one
    // record each.
    link.dropIf = [](int from, const Bytes&) { return from == 0; }; // a's data never arrives
    for (int i = 0; i < 4; ++i) {
        Vantor::Memory::CPacket p(100);
        ASSERT_EQ(link.a.tcp.send(p), 100);
    }
    ASSERT_EQ(link.a.tcp.retransLength(), 4u);
    // b holds the fourth packet: the gap covers the first three
    const uint32_t una = link.a.tcp.sndUna();
    uint8_t block[PTCP_SACK_AREA] = {};
    // The range is the fourth 100-byte packet, so the encoded gap covers offsets 0..299, the first
    // three packets' records.
    const uint32_t len = buildSackBlock(una, {PtcpRange{una + 300, 100}}, block);
    const Bytes ack = withExtension(segment(link.b.tcp.sndNxt(), una, 0), Bytes(block, block + len));
    EXPECT_TRUE(feedTo(link.a.tcp, ack));
    EXPECT_EQ(link.a.tcp.markedCount(), 3u);

    // the 255-byte block is read whole as well
    uint8_t big[PTCP_SACK_AREA] = {};
    // The 255-byte block names gaps far past what a has sent; the test only requires that it is
    // read without closing the connection.
    const uint32_t bigLen = buildSackBlock(una, separateRanges(una, 70), big);
    EXPECT_TRUE(feedTo(link.a.tcp, withExtension(segment(link.b.tcp.sndNxt(), una, 0), Bytes(big, big + bigLen))));
    EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
}

TEST(PtcpMalformed, DatagramTable)
{
    const Bytes connect = segment(0, 0, PTCP_FLAG_CONTROL, {0, 3, 1, 0});
    Bytes extTooLong = segment(0, 0, 0, {10, 0, 0, 0, 0});
    // Header byte 12 set to 1 makes the first payload byte read as an extension length; it says 10
    // while only 5 bytes follow.
    extTooLong[12] = 1; // announces 10 extension bytes, carries 5
    Bytes optionPastEnd = segment(0, 0, 0, {4, 0, 10, 0, 0});
    // Here the extension is 4 bytes long, but its option claims a length of 10, running past its
    // end.
    optionPastEnd[12] = 1; // option of length 10 inside a 4-byte extension
    struct {
        const char* name;
        Bytes datagram;
        bool handled;
        int state;
        const char* log;
    } cases[] = {
        {"23 bytes", Bytes(connect.begin(), connect.begin() + 23), true, TCP_LISTEN,
         "invalid buffer size:23, we ignore this error!"},
        {"foreign conv", segment(0, 0, PTCP_FLAG_CONTROL, {0, 3, 1, 0}, 0xFFFF, 0, 0, 0x50544351), true, TCP_LISTEN,
         nullptr},
        {"extension longer than the datagram", extTooLong, false, TCP_LISTEN,
         "invalid TotalExtLength:10, we ignore this error!"},
        // mended: the length byte of the extension lies past such a datagram
        {"bare header announcing an extension", withExtension(segment(0, 0, 0), {}), false, TCP_LISTEN,
         "invalid TotalExtLength:-1, we ignore this error!"},
        {"option past the end", optionPastEnd, false, TCP_LISTEN, "invalid data len :10, we ignore this error!"},
        {"control code alone", segment(0, 0, PTCP_FLAG_CONTROL, {0}), false, TCP_LISTEN, "Missing control code"},
        {"empty control", segment(0, 0, PTCP_FLAG_CONTROL), false, TCP_LISTEN, "Missing control code"},
        {"connect", connect, true, TCP_SYN_RECEIVED, nullptr},
        {"unknown control code", segment(0, 0, PTCP_FLAG_CONTROL, {5, 0}), false, TCP_LISTEN, "Unknown control code:5"},
        {"reset", segment(0, 0, PTCP_FLAG_RESET | PTCP_FLAG_CONTROL, {0, 3, 1, 0}), false, TCP_CLOSED,
         "recv rst segment!"},
        {"65536 bytes", Bytes(65536, 0x50), false, TCP_LISTEN, "packet too large!"},
    };
    // Each case uses a fresh link, so state from one malformed datagram never reaches the next;
    // cases left in listen must also send nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink link;
        CLogCapture log;
        EXPECT_EQ(feedTo(link.b.tcp, c.datagram), c.handled);
        EXPECT_EQ(link.b.tcp.state(), c.state);
        if (c.log) {
            EXPECT_EQ(log.countContaining(c.log), 1);
        }
        if (c.state == TCP_LISTEN) {
            EXPECT_TRUE(link.b.sent.empty());
        }
        // A reset must reach the close callback exactly once with PTCP_ECONNRESET, and that error
        // stays readable until a later failing call replaces it.
        if (c.state == TCP_CLOSED) {
            EXPECT_EQ(link.b.closed, 1);
            EXPECT_EQ(link.b.closeReason, PTCP_ECONNRESET);
            EXPECT_EQ(link.b.tcp.getError(), PTCP_ECONNRESET);
            // Until a call fails: a send then finds the connection not established.
            EXPECT_EQ(link.b.tcp.send(toPacket(Bytes(10, 1))), -1);
            EXPECT_EQ(link.b.tcp.getError(), PTCP_ENOTCONN);
        }
    }
}

TEST(PtcpMalformed, EveryStateRefusesAfterClose)
{
    PtcpLink link;
    ASSERT_TRUE(link.handshake());
    CLogCapture log;
    // a reset closes whatever else the segment holds
    EXPECT_FALSE(feedTo(link.a.tcp, segment(link.b.tcp.sndNxt(), link.a.tcp.sndNxt(), PTCP_FLAG_RESET, {1, 2, 3})));
    EXPECT_EQ(link.a.tcp.state(), TCP_CLOSED);
    EXPECT_EQ(link.a.closeReason, PTCP_ECONNRESET);
    // Once closed, any further segment is refused with one log line, and the next clock tick logs
    // the closed state once.
    EXPECT_FALSE(feedTo(link.a.tcp, segment(link.b.tcp.sndNxt(), link.a.tcp.sndNxt(), 0, {1})));
    EXPECT_EQ(log.countContaining("ptcp is close!"), 1);
    link.a.tcp.notifyClock(link.now());
    EXPECT_EQ(log.countContaining("ptcp enter Closed status!"), 1);
}

TEST(PtcpMalformed, ControlSegmentWhenEstablishedOnlyAppliesItsOptions)
{
    PtcpLink link;
    ASSERT_TRUE(link.handshake());
    // A connect arriving on an established connection only updates the peer's window scale; no
    // state change and no new connect is queued.
    EXPECT_TRUE(feedTo(link.b.tcp, segment(0, 4, PTCP_FLAG_CONTROL, {0, 3, 1, 7})));
    EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.b.tcp.swndScale(), 7u);
    EXPECT_EQ(link.b.tcp.sendQueueLength(), 0u); // no second connect
}

// Payload byte 0 is the control code; the rest is an option list in which the cases use kind 0 to
// end the list, 1 as a no-op, 2 for MSS with length 2, and 3 for window scale with length 1.
TEST(PtcpOptions, ConnectOptionTable)
{
    struct {
        const char* name;
        Bytes payload;
        int swnd;
        int rwnd;         // own scale afterwards (starts at 2)
        const char* log;  // expected once, or null
        bool unsupported; // "Peer doesn't support window scaling" logged
    } cases[] = {
        {"mss then scale", {0, 2, 2, 0x05, 0xB4, 3, 1, 3}, 3, 2, "Peer specified MSS option which is not supported",
         false},
        {"no-op skipped", {0, 1, 1, 3, 1, 5}, 5, 2, nullptr, false},
        {"scale kind without length", {0, 3}, 0, 2, "Invalid window scale option received", false},
        {"scale length without value", {0, 3, 1}, 0, 2, "Invalid option length received", false},
        {"scale of zero", {0, 3, 1, 0}, 0, 2, nullptr, false},
        {"mss only", {0, 2, 2, 0x05, 0xB4}, 0, 0, "Peer specified MSS option which is not supported", true},
        {"end of list before scale", {0, 0, 3, 1, 4}, 0, 0, nullptr, true},
        {"scale beyond 16 is kept as sent", {0, 3, 1, 40}, 40, 2, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtcpLink link;
        // A 262143-byte receive buffer gives capacity 262140 and own scale 2, so a peer that does
        // not scale forces it back to 65535 and scale 0.
        ASSERT_EQ(link.b.tcp.setOption(2, 262143), 0);
        ASSERT_EQ(link.b.tcp.rwndScale(), 2u);
        CLogCapture log;
        EXPECT_TRUE(feedTo(link.b.tcp, segment(0, 0, PTCP_FLAG_CONTROL, c.payload)));
        EXPECT_EQ(link.b.tcp.state(), TCP_SYN_RECEIVED);
        EXPECT_EQ(link.b.tcp.swndScale(), c.swnd);
        EXPECT_EQ(link.b.tcp.rwndScale(), c.rwnd);
        EXPECT_EQ(link.b.tcp.rbufLen(), c.unsupported ? 65535u : 262140u);
        if (c.log) {
            EXPECT_EQ(log.countContaining(c.log), 1);
        }
        EXPECT_EQ(log.countContaining("Peer doesn't support window scaling"), c.unsupported ? 1 : 0);
        // A scale option that declares its length but lacks the value logs only the length error,
        // with neither scale message.
        const bool invalid = std::string(c.log ? c.log : "") == "Invalid option length received";
        if (invalid) {
            EXPECT_EQ(log.countContaining("window scale"), 0);
        }
        // b's own connect announces the scale it kept
        ASSERT_EQ(link.b.sent.size(), 1u);
        // b's reply carries its own scale as a single option, which makes the kept value visible
        // on the wire.
        EXPECT_EQ(payloadOf(link.b.sent[0]), (Bytes{0, 3, 1, static_cast<uint8_t>(c.rwnd)}));
    }
}

// Scale is the smallest s for which size >> s fits in 65535, and capacity is the size with its low
// s bits cleared: 200003 gives s = 2 and 200000; 131072 >> 1 is 65536, so s becomes 2.
TEST(PtcpOptions, ReceiveBufferSizeAndScaleTable)
{
    struct {
        int size;
        int result;
        uint32_t capacity;
        int scale;
    } cases[] = {{65535, 0, 65535, 0},       {1000, 0, 1000, 0},         {65536, 0, 65536, 1},
                 {131071, 0, 131070, 1},     {131072, 0, 131072, 2},     {200003, 0, 200000, 2},
                 {262143, 0, 262140, 2},     {262144, 0, 262144, 3},     {0, -1, 65535, 0},
                 {-5, -1, 65535, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        PtcpLink link;
        CLogCapture log;
        EXPECT_EQ(link.a.tcp.setOption(2, c.size), c.result);
        EXPECT_EQ(link.a.tcp.rbufLen(), c.capacity);
        EXPECT_EQ(link.a.tcp.rwndScale(), c.scale);
        EXPECT_EQ(link.a.tcp.rcvWnd(), c.capacity);
        int got = 0;
        EXPECT_EQ(link.a.tcp.getOption(2, &got), 0);
        EXPECT_EQ(got, static_cast<int>(c.capacity));
        // Zero or negative sizes fail, log once and leave the 65535 default; a successful resize
        // also sets ssthresh to the new capacity.
        if (c.result < 0) {
            EXPECT_EQ(log.countContaining("resize recv buffer[" + std::to_string(c.size) + "] failed!"), 1);
        } else {
            EXPECT_EQ(link.a.tcp.ssthresh(), c.capacity);
        }
    }
}

TEST(PtcpOptions, SetAndGetTable)
{
    PtcpLink link;
    CPhonyTcp& t = link.a.tcp;
    struct {
        int option;
        int value;
        int setResult;
        int getResult;
        int got;
    } cases[] = {
        {0, 1, 0, 0, 1},           {0, 0, 0, 0, 0},          {1, 10, 0, 0, 10},
        {3, 50000, 0, 0, 50000},   {6, 1, 0, -1, 0},         {7, 1, -1, -1, 0},
        {-1, 1, -1, -1, 0},
    };
    // The cases run in order on one connection, so option 3's 50000 is still in force when option
    // 5 is read below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(t.setOption(c.option, c.value), c.setResult);
        int got = 0;
        EXPECT_EQ(t.getOption(c.option, &got), c.getResult);
        if (c.getResult == 0) {
            EXPECT_EQ(got, c.got);
        }
    }
    CLogCapture log;
    // Option 6 is accepted but only logs that packet mode is the sole mode; its get still fails as
    // in the table.
    EXPECT_EQ(t.setOption(6, 1), 0);
    EXPECT_EQ(log.countContaining("phony tcp only support packet mode!"), 1);
    EXPECT_EQ(t.setOption(9, 1), -1);
    EXPECT_EQ(log.countContaining("ptcp is not support opt[9]"), 1);
    // 4 and 5 are read-only: bytes held to read and free room to send
    int v = -1;
    EXPECT_EQ(t.setOption(4, 1), -1);
    EXPECT_EQ(t.getOption(4, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(t.getOption(5, &v), 0);
    // Option 5 reads the whole 50000 of option 3 as free room because nothing has been queued yet.
    EXPECT_EQ(v, 50000);
    EXPECT_EQ(t.readv(nullptr, nullptr), -1);
}

// Mended: a window scale above 16 is applied as 16 (a 16-bit window shifted by 32 or
// more is undefined); peers of this system never announce more than 16.
TEST(PtcpOptions, HugeWindowScaleIsAppliedAsSixteen)
{
    PtcpLink link;
    ASSERT_TRUE(link.a.tcp.connect() == 0);
    // The answer offers window field 2 with scale 40; applied as 16, the send window becomes 2 <<
    // 16 = 131072, while swndScale still reports the 40 as received.
    const Bytes answer = segment(0, 4, PTCP_FLAG_CONTROL, {0, 3, 1, 40}, 0x0002);
    ASSERT_TRUE(feedTo(link.a.tcp, answer));
    ASSERT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.a.tcp.swndScale(), 40u);
    EXPECT_EQ(link.a.tcp.sndWnd(), 2u << 16);
}
