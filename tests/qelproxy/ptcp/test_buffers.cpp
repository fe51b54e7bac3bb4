/*
 * Tests the PTCP FIFO buffers: the base CFifoBuffer, which refuses reads and writes;
 * CUdpSendBuffer, which queues whole packets up to a capacity and hands them back by byte offset;
 * and CReceiverBuffer, which places packets at stream offsets and holds early ones aside until the
 * gap before them fills. Each test builds a fresh buffer and fills it with packets from filled. It
 * then checks return codes, lengths read through dataLength, and for refused calls the text the
 * buffer printed, as caught by captureStdout. On the receiver side the tests commit bytes with
 * consumeWriteBuffer before reading them back.
 */
#include "PTCP/FifoBuffer.h"

#include "../base/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Vantor::Qel;

namespace {
// Every byte of the packet holds value, so checking the first and last byte shows which packet
// came back and that all of it did.
CPacket filled(uint32_t size, uint8_t value)
{
    CPacket p(size);
    std::memset(p.getBuffer(), value, size);
    return p;
}

// getDataLength reports through an out parameter; this wrapper returns it so tests can compare
// inline, with n at 0 in case the call leaves it untouched.
uint32_t dataLength(const CFifoBuffer& b)
{
    uint32_t n = 0;
    b.getDataLength(n);
    return n;
}
} // namespace

TEST(PtcpFifoBuffer, SetCapacityRefusesZeroAndBelowDataLength)
{
    CUdpSendBuffer b(1000);
    // 300 bytes are now held, so any capacity below 300 must be refused.
    ASSERT_EQ(b.write(filled(300, 1), nullptr), FIFO_DONE);
    std::string out = qeltest::captureStdout([&] { EXPECT_FALSE(b.setCapacity(0)); });
    EXPECT_NE(out.find("buffer do not support set zero size!please check user logic whether or  not crushed"),
              std::string::npos)
        << out;
    // 299 is one short of the 300 held; the refusal must leave the capacity at 1000.
    out = qeltest::captureStdout([&] { EXPECT_FALSE(b.setCapacity(299)); });
    EXPECT_NE(out.find("new size[299] is lower data length[300]"), std::string::npos) << out;
    EXPECT_EQ(b.getCapacity(), 1000u);
    // A capacity equal to the data length is allowed and leaves no room to write.
    EXPECT_TRUE(b.setCapacity(300));
    EXPECT_EQ(b.getCapacity(), 300u);
    // free starts at 7 so the check proves getWriteRemaining wrote 0 rather than leaving the value
    // alone.
    uint32_t free = 7;
    b.getWriteRemaining(&free);
    EXPECT_EQ(free, 0u);
}

TEST(PtcpFifoBuffer, ConsumeWriteBufferChecksItsLength)
{
    // A new 100-byte receiver has 100 bytes to commit: 0 and 101 are refused, 100 is taken and
    // counts as data even though no packet was placed.
    CReceiverBuffer b(100);
    std::string out = qeltest::captureStdout([&] { EXPECT_FALSE(b.consumeWriteBuffer(0)); });
    EXPECT_NE(out.find("invalied param!"), std::string::npos) << out;
    out = qeltest::captureStdout([&] { EXPECT_FALSE(b.consumeWriteBuffer(101)); });
    EXPECT_NE(out.find("used[101] is larger than left length[100]"), std::string::npos) << out;
    EXPECT_TRUE(b.consumeWriteBuffer(100));
    EXPECT_EQ(dataLength(b), 100u);
}

TEST(PtcpFifoBuffer, BaseOperationsAreRefused)
{
    // The base class accepts nothing; write is checked by its -1 result alone, while read and
    // consumeReadData are also checked for their log lines.
    CFifoBuffer b(10);
    CPacket p;
    std::string out = qeltest::captureStdout([&] {
        EXPECT_EQ(b.read(p, false), -1);
        EXPECT_EQ(b.write(filled(1, 0), nullptr), -1);
        EXPECT_FALSE(b.consumeReadData(1));
    });
    EXPECT_NE(out.find("CFifoBuffer read is not support!"), std::string::npos) << out;
    EXPECT_NE(out.find("CFifoBuffer consumeReadData is not support!"), std::string::npos) << out;
}

TEST(PtcpSendBuffer, AcceptsWhatFitsTable)
{
    // Each row gives the bytes already held, the size of the next write and the expected result at
    // capacity 100: 60 + 40 = 100 fits exactly, 60 + 41 = 101 does not, and a full buffer refuses
    // even one byte.
    struct {
        uint32_t held;
        uint32_t size;
        int result;
    } cases[] = {{60, 40, FIFO_DONE}, {60, 41, FIFO_EMPTY_OR_FULL}, {100, 1, FIFO_EMPTY_OR_FULL}, {0, 100, FIFO_DONE},
                 {0, 101, FIFO_EMPTY_OR_FULL}};
    for (const auto& c : cases) {
        CUdpSendBuffer b(100);
        if (c.held) {
            ASSERT_EQ(b.write(filled(c.held, 1), nullptr), FIFO_DONE);
        }
        // size starts at 99 so the check sees it set to the written size on success and to 0 on
        // refusal.
        uint32_t size = 99;
        EXPECT_EQ(b.write(filled(c.size, 2), &size), c.result) << c.held << "+" << c.size;
        EXPECT_EQ(size, c.result == FIFO_DONE ? c.size : 0u);
        // A refused write adds nothing to the held length.
        EXPECT_EQ(dataLength(b), c.held + (c.result == FIFO_DONE ? c.size : 0u));
    }
}

TEST(PtcpSendBuffer, RefusesInvalidAndEmptyPackets)
{
    CUdpSendBuffer b(100);
    std::string out = qeltest::captureStdout([&] {
        // A default CPacket and a zero-length one are both errors, each with its own log line, and
        // neither changes the length.
        EXPECT_EQ(b.write(CPacket(), nullptr), FIFO_ERROR);
        EXPECT_EQ(b.write(CPacket(0), nullptr), FIFO_ERROR);
    });
    EXPECT_NE(out.find("invalid param!"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid param, packet size=0"), std::string::npos) << out;
    EXPECT_EQ(dataLength(b), 0u);
}

namespace {
// Holds what one readOffset call returned: the result code, the part it filled, the part count,
// the bytes read and anything it printed.
struct ReadAt {
    int result = 0;
    PtcpPart part{nullptr, 0};
    uint32_t count = 0;
    uint32_t readLen = 0;
    std::string log;
};
// readOffset at offset, with what it logged.
ReadAt readAt(CUdpSendBuffer& b, uint32_t offset)
{
    ReadAt r;
    // readLen is always passed here; the last check of ReadOffsetFindsPacketStarts shows the call
    // fails when it is null.
    r.log = qeltest::captureStdout([&] { r.result = b.readOffset(&r.part, &r.count, 0, offset, &r.readLen); });
    return r;
}
} // namespace

TEST(PtcpSendBuffer, ReadOffsetFindsPacketStarts)
{
    // Packets of 100, 200 and 300 bytes, filled with 1, 2 and 3, start at offsets 0, 100 and 300,
    // 600 bytes in all.
    CUdpSendBuffer b(1000);
    for (uint32_t s : {100u, 200u, 300u})
        ASSERT_EQ(b.write(filled(s, static_cast<uint8_t>(s / 100)), nullptr), FIFO_DONE);
    // An offset on a packet start returns that whole packet. 150 lands 50 bytes into the 200-byte
    // packet and is refused, logged relative to that packet. 600 is the end of the data, so there
    // is nothing to read.
    struct {
        uint32_t offset;
        int result;
        uint32_t len;
        uint8_t first;
        const char* log;
    } cases[] = {{0, FIFO_DONE, 100, 1, nullptr},
                 {100, FIFO_DONE, 200, 2, nullptr},
                 {300, FIFO_DONE, 300, 3, nullptr},
                 {150, FIFO_ERROR, 0, 0, "offset[50] is less than size[200]!"},
                 {600, FIFO_EMPTY_OR_FULL, 0, 0, "offset=600, data_length=600"}};
    for (const auto& c : cases) {
        const ReadAt got = readAt(b, c.offset);
        EXPECT_EQ(got.result, c.result) << c.offset;
        if (c.result == FIFO_DONE) {
            EXPECT_EQ(got.count, 1u);
            EXPECT_EQ(got.readLen, c.len);
            EXPECT_EQ(got.part.len, c.len);
            EXPECT_EQ(got.part.data[0], c.first);
            // Both ends carry the packet's fill value, so exactly one whole packet came back.
            EXPECT_EQ(got.part.data[c.len - 1], c.first);
        } else {
            EXPECT_NE(got.log.find(c.log), std::string::npos) << got.log;
        }
    }
    PtcpPart part;
    uint32_t count = 0;
    // The same call at a valid offset is an error when the length pointer is null.
    EXPECT_EQ(b.readOffset(&part, &count, 0, 0, nullptr), FIFO_ERROR);
}

// Offsets count from the oldest packet still held, however many were freed before it.
TEST(PtcpSendBuffer, ReadOffsetCountsFromTheOldestHeldPacket)
{
    // Writing 100, 200 and 300, freeing 100, adding 400, freeing 200 and adding 50 leaves 300, 400
    // and 50 held, at offsets 0, 300 and 700, 750 bytes in all.
    CUdpSendBuffer b(1000);
    for (uint32_t s : {100u, 200u, 300u})
        ASSERT_EQ(b.write(filled(s, static_cast<uint8_t>(s / 100)), nullptr), FIFO_DONE);
    ASSERT_TRUE(b.consumeReadData(100));
    ASSERT_EQ(b.write(filled(400, 4), nullptr), FIFO_DONE);
    ASSERT_TRUE(b.consumeReadData(200));
    ASSERT_EQ(b.write(filled(50, 5), nullptr), FIFO_DONE);
    // 100 falls inside the 300-byte packet; 720 is 20 bytes into the 50-byte packet at 700, logged
    // as offset[20]; 750 equals the data length.
    struct {
        uint32_t offset;
        int result;
        uint8_t first;
        const char* log;
    } cases[] = {{0, FIFO_DONE, 3, nullptr},
                 {300, FIFO_DONE, 4, nullptr},
                 {700, FIFO_DONE, 5, nullptr},
                 {100, FIFO_ERROR, 0, "offset[100] is less than size[300]!"},
                 {720, FIFO_ERROR, 0, "offset[20] is less than size[50]!"},
                 {750, FIFO_EMPTY_OR_FULL, 0, "offset=750, data_length=750"}};
    for (const auto& c : cases) {
        const ReadAt got = readAt(b, c.offset);
        EXPECT_EQ(got.result, c.result) << c.offset;
        if (c.result == FIFO_DONE)
            EXPECT_EQ(got.part.data[0], c.first) << c.offset;
        else
            EXPECT_NE(got.log.find(c.log), std::string::npos) << got.log;
    }
}

TEST(PtcpSendBuffer, ConsumeFreesWholePacketsOnly)
{
    // Each row gives the bytes to free from 100 + 200 + 300, whether that is accepted, and the
    // bytes and packets left. 300 frees the first two packets, and 0 is accepted but frees
    // nothing. 150 ends inside the second packet, 301 ends one byte into the third, and 601 is
    // past the 600 held, so all three are refused.
    struct {
        uint32_t length;
        bool ok;
        uint32_t left;
        size_t packets;
    } cases[] = {{300, true, 300, 1}, {0, true, 600, 3}, {600, true, 0, 0},
                 {150, false, 600, 3}, {301, false, 600, 3}, {601, false, 600, 3}};
    for (const auto& c : cases) {
        CUdpSendBuffer b(1000);
        for (uint32_t s : {100u, 200u, 300u})
            ASSERT_EQ(b.write(filled(s, 0), nullptr), FIFO_DONE);
        std::string out = qeltest::captureStdout([&] { EXPECT_EQ(b.consumeReadData(c.length), c.ok) << c.length; });
        EXPECT_EQ(dataLength(b), c.left) << c.length;
        // a refused length leaves every packet where it was
        EXPECT_EQ(b.packetCount(), c.packets) << c.length;
        if (!c.ok) {
            // Every refusal prints something.
            EXPECT_FALSE(out.empty());
        }
    }
}

// The 500-byte packet lands at 1000, ahead of where the stream stands, so it is held aside and
// nothing can be read. Once the 1000-byte packet fills 0 to 999, both are queued and none is held
// ahead.
TEST(PtcpReceiverBuffer, PacketAheadJoinsWhenTheHoleFills)
{
    CReceiverBuffer b(65535);
    const CPacket a = filled(1000, 'A');
    const CPacket later = filled(500, 'B');
    uint32_t size = 0;
    ASSERT_EQ(b.writeOffset(later, 1000, &size), FIFO_DONE);
    EXPECT_EQ(size, 500u);
    EXPECT_EQ(b.heldAhead(), 1u);
    CPacket out;
    EXPECT_EQ(b.read(out, false), FIFO_EMPTY_OR_FULL); // nothing in order yet
    ASSERT_EQ(b.writeOffset(a, 0, &size), FIFO_DONE);
    EXPECT_EQ(b.queuedPackets(), 2u);
    EXPECT_EQ(b.heldAhead(), 0u);
    EXPECT_EQ(b.base(), 0u);
    // Committing 1500 bytes makes both readable; they come back in stream order and their bytes
    // leave the data length.
    ASSERT_TRUE(b.consumeWriteBuffer(1500));
    ASSERT_EQ(b.read(out, false), FIFO_DONE);
    // The buffer pointer handed back is the one that was written.
    EXPECT_EQ(out.getBuffer(), a.getBuffer());
    ASSERT_EQ(b.read(out, false), FIFO_DONE);
    EXPECT_EQ(out.getBuffer(), later.getBuffer());
    EXPECT_EQ(dataLength(b), 0u);
}

TEST(PtcpReceiverBuffer, BaseTracksTheStreamWhileAPacketWaits)
{
    CReceiverBuffer b(65535);
    // C waits 300 bytes ahead; A (100) arrives, then B (200) closes the hole.
    ASSERT_EQ(b.writeOffset(filled(50, 'C'), 300, nullptr), FIFO_DONE);
    // After A, base reads 100 while C still waits; B, passed offset 0, brings the stream from 100
    // to 300, where C starts, so all three are queued and base is back at 0.
    ASSERT_EQ(b.writeOffset(filled(100, 'A'), 0, nullptr), FIFO_DONE);
    EXPECT_EQ(b.base(), 100u);
    EXPECT_EQ(b.heldAhead(), 1u);
    ASSERT_EQ(b.writeOffset(filled(200, 'B'), 0, nullptr), FIFO_DONE);
    EXPECT_EQ(b.queuedPackets(), 3u);
    EXPECT_EQ(b.heldAhead(), 0u);
    EXPECT_EQ(b.base(), 0u);
}

TEST(PtcpReceiverBuffer, OvertakenPacketIsDropped)
{
    CReceiverBuffer b(65535);
    // A piece held at 100 whose start a longer in-order packet runs over.
    ASSERT_EQ(b.writeOffset(filled(100, 'X'), 100, nullptr), FIFO_DONE);
    ASSERT_EQ(b.writeOffset(filled(150, 'A'), 0, nullptr), FIFO_DONE);
    EXPECT_EQ(b.heldAhead(), 0u);
    EXPECT_EQ(b.base(), 0u);
    EXPECT_EQ(b.queuedPackets(), 1u);
}

TEST(PtcpReceiverBuffer, WriteChecksCapacityAndPacket)
{
    CReceiverBuffer b(100);
    // Committing 40 of 100 leaves 60: an offset of 60 is refused as full and 59 is accepted.
    ASSERT_TRUE(b.consumeWriteBuffer(40));
    EXPECT_EQ(b.writeOffset(filled(10, 0), 60, nullptr), FIFO_EMPTY_OR_FULL);
    EXPECT_EQ(b.writeOffset(filled(10, 0), 59, nullptr), FIFO_DONE);
    std::string out = qeltest::captureStdout([&] { EXPECT_EQ(b.writeOffset(CPacket(), 0, nullptr), FIFO_ERROR); });
    EXPECT_NE(out.find("invalid param!"), std::string::npos);
}

TEST(PtcpReceiverBuffer, PeekKeepsThePacketAndPopRemovesIt)
{
    CReceiverBuffer b(1000);
    const CPacket p = filled(30, 'P');
    ASSERT_EQ(b.writeOffset(p, 0, nullptr), FIFO_DONE);
    ASSERT_TRUE(b.consumeWriteBuffer(30));
    CPacket first;
    CPacket second;
    // read with true peeks: the packet stays and the length stays 30 across two reads until pop
    // removes it.
    ASSERT_EQ(b.read(first, true), FIFO_DONE);
    ASSERT_EQ(b.read(second, true), FIFO_DONE);
    EXPECT_EQ(first.getBuffer(), p.getBuffer());
    EXPECT_EQ(second.getBuffer(), p.getBuffer());
    EXPECT_EQ(dataLength(b), 30u);
    b.pop();
    EXPECT_EQ(dataLength(b), 0u);
    EXPECT_EQ(b.read(first, true), FIFO_EMPTY_OR_FULL);
    b.pop(); // empty: nothing changes
    EXPECT_EQ(dataLength(b), 0u);
    EXPECT_EQ(b.queuedPackets(), 0u);
}

TEST(PtcpReceiverBuffer, LengthWithoutPacketsIsAnError)
{
    // 10 bytes are committed but no packet is placed, so read finds length without a packet and
    // fails with a log line.
    CReceiverBuffer b(1000);
    ASSERT_TRUE(b.consumeWriteBuffer(10));
    CPacket p;
    std::string out = qeltest::captureStdout([&] { EXPECT_EQ(b.read(p, false), FIFO_ERROR); });
    EXPECT_NE(out.find("process crushed!"), std::string::npos) << out;
    // The three-argument read overload is not implemented and returns 0.
    out = qeltest::captureStdout([&] { EXPECT_EQ(b.read(p, 0u, false), 0); });
    EXPECT_NE(out.find("read is not implement!"), std::string::npos) << out;
}
