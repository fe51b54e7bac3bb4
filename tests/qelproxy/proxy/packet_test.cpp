// Proxy packets: builders' bytes and the receiver's size check.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "Infra3/TestSeams.h"
#include "Proxy/ProxyPacket.h"

using namespace Vantor;
using namespace Vantor::Qel;
using Memory::CPacket;

namespace {

// Copies the bytes into a packet of exactly that size; the copy is skipped for an empty vector.
CPacket raw(const std::vector<uint8_t>& bytes)
{
    CPacket p(bytes.size());
    if (!bytes.empty())
        std::memcpy(p.getBuffer(), bytes.data(), bytes.size());
    return p;
}

// The packet's first size() bytes, for comparison with expected vectors.
std::vector<uint8_t> bytesOf(const CPacket& p)
{
    return std::vector<uint8_t>(p.getBuffer(), p.getBuffer() + p.size());
}

// A header of type and length field, then body bytes.
std::vector<uint8_t> packet(int type, unsigned lengthField, unsigned bodyBytes)
{
    // Twelve header bytes plus the body, all zero except byte 0 (0x10 with the type in its low
    // bits) and a big-endian length field in bytes 2 and 3; packet(qelTypeData, 100, 100) is 112
    // bytes with b[3] = 100.
    std::vector<uint8_t> b(12 + bodyBytes, 0);
    b[0] = static_cast<uint8_t>(0x10 | type);
    b[2] = static_cast<uint8_t>(lengthField >> 8);
    b[3] = static_cast<uint8_t>(lengthField);
    return b;
}

TEST(ProxyPacket, SynCarriesPortAndAddressInNetworkOrder)
{
    CPacket syn = makeSynPacket(0x01020304, "192.168.1.108", 37777);
    // Session id big-endian in bytes 4 to 7, port 37777 = 0x9391 in bytes 14 and 15, then the four
    // address octets 192, 168, 1, 108.
    std::vector<uint8_t> want = {0x11, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0x93, 0x91, 0xC0, 0xA8, 0x01, 0x6C};
    EXPECT_EQ(bytesOf(syn), want);
    EXPECT_TRUE(checkQelPacket(syn));
    EXPECT_EQ(qelSessionId(syn), 0x01020304u);
}

TEST(ProxyPacket, AckCodesAndUnknownCodeIsDisc)
{
    const char* codes[] = {"CONN", "SINV", "DISC"};
    for (int i = 0; i < 3; ++i) {
        // Ack code i selects the four text bytes after the header: 0 CONN, 1 SINV, 2 DISC.
        CPacket ack = makeAckPacket(7, i);
        ASSERT_EQ(ack.size(), 16u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ack.getBuffer()) + 12, 4), codes[i]);
        EXPECT_EQ(qelAckCode(ack), i);
    }
    // An ack with an unrecognised code reads as DISC.
    std::vector<uint8_t> odd = packet(qelTypeAck, 0, 4);
    std::memcpy(odd.data() + 12, "XXXX", 4);
    EXPECT_EQ(qelAckCode(raw(odd)), qelAckDisc);
}

TEST(ProxyPacket, PauseAckIdComesBackUnchangedInTheResume)
{
    CPacket pauseAck = makeChannelIdPacket(qelTypePauseAck, 0xA1B2C3D4);
    // The channel id sits little-endian in bytes 12 to 15, so 0xA1B2C3D4 becomes D4 C3 B2 A1.
    EXPECT_EQ(bytesOf(pauseAck),
              (std::vector<uint8_t>{0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
    // The resume copies those four bytes unchanged; only the type byte differs.
    CPacket resume = makeChannelIdPacket(qelTypeResume, qelChannelId(pauseAck));
    EXPECT_TRUE(std::equal(pauseAck.getBuffer() + 12, pauseAck.getBuffer() + 16, resume.getBuffer() + 12));
    EXPECT_EQ(resume.getBuffer()[0], 0x19);
    CPacket keepAlive = makeQelPacket(qelTypeKeepAlive, 0, nullptr, 0);
    // A packet with no body is the bare 12-byte header, with no spare capacity.
    EXPECT_EQ(keepAlive.size(), 12u);
    EXPECT_EQ(keepAlive.capacity(), 12u);
}

struct SizeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool passes;
    const char* log; // the warning expected, "" for none
};

TEST(ProxyPacket, SizeCheckTable)
{
    // 11 bytes is under the header and dropped as unknown; data needs 12 + length field, so 111
    // bytes against 112 fails; an ack is fixed at 16, so 17 fails; types 12 and 15 have no known
    // length and log -1; syn passes whatever its length field says.
    std::vector<SizeCase> cases = {
        {"11 bytes", std::vector<uint8_t>(11, 0x13), false, "unkown message packet! size:11, dropping\n"},
        {"keep-alive", packet(qelTypeKeepAlive, 0, 0), true, ""},
        {"close", packet(qelTypeClose, 0, 0), true, ""},
        {"pause", packet(qelTypePause, 0, 0), true, ""},
        {"resume success", packet(qelTypeResumeSuccess, 0, 0), true, ""},
        {"syn whatever its length field", packet(qelTypeSyn, 999, 8), true, ""},
        {"data 100 with 100", packet(qelTypeData, 100, 100), true, ""},
        {"data 100 with 99", packet(qelTypeData, 100, 99),
         false, "CProxyChannel::onQelPacket: recv error packet! packet.size()[111] != [112]packetLength message type[0]!\n"},
        {"data ext", packet(qelTypeDataExt, 10, 18), true, ""},
        {"command", packet(qelTypeCommand, 0, 8), true, ""},
        {"ack too long", packet(qelTypeAck, 0, 5), false,
         "CProxyChannel::onQelPacket: recv error packet! packet.size()[17] != [16]packetLength message type[2]!\n"},
        {"type 12", packet(12, 0, 0), false,
         "CProxyChannel::onQelPacket: recv error packet! packet.size()[12] != [-1]packetLength message type[12]!\n"},
        {"type 15", packet(15, 0, 4), false,
         "CProxyChannel::onQelPacket: recv error packet! packet.size()[16] != [-1]packetLength message type[15]!\n"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so one case's warning cannot satisfy another's check.
        Infra::CLogCapture log;
        EXPECT_EQ(checkQelPacket(raw(c.bytes)), c.passes);
        if (*c.log)
            EXPECT_TRUE(log.has(c.log)) << (log.lines().empty() ? "no line" : log.lines()[0].text);
        else
            EXPECT_EQ(log.lines().size(), 0u);
    }
}

TEST(ProxyPacket, SessionDataIsTypesZeroAndFiveOfMoreThanElevenBytes)
{
    // Data and data-ext count as session data; ack does not.
    EXPECT_TRUE(isSessionData(raw(packet(qelTypeData, 1, 1))));
    EXPECT_TRUE(isSessionData(raw(packet(qelTypeDataExt, 0, 8))));
    EXPECT_FALSE(isSessionData(raw(packet(qelTypeAck, 0, 4))));
    Infra::CLogCapture log;
    // Five bytes is under the header: not session data, and dropped with the unknown-message
    // warning.
    EXPECT_FALSE(isSessionData(raw(std::vector<uint8_t>(5, 0x10))));
    EXPECT_TRUE(log.has("unkown message packet! size:5, dropping\n"));
}

} // namespace
