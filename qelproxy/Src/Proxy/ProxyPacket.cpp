/*
 * Builds and parses the proxy's packets with their 12-byte header. Builders fill a QelPacketHeader
 * in network order and append a body specific to the type. Readers pull fields out of a received
 * buffer after checking its size, and checkQelPacket matches a packet's size to what its type
 * demands. Header fields are big-endian, while the channel-id body is little-endian.
 */
#include "Proxy/ProxyPacket.h"

#include <arpa/inet.h>

#include <cstring>

#include "Infra3/Log.h"

namespace Vantor {
namespace Qel {

namespace {

const char kAckCodes[3][4] = {{'C', 'O', 'N', 'N'}, {'S', 'I', 'N', 'V'}, {'D', 'I', 'S', 'C'}};

uint32_t read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// Expected total size by type, -1 for the types that are never valid.
long expectedSize(const uint8_t* head)
{
    // Example: a Data header with length 100 expects 112 bytes, and a DataExt with length 100
    // expects 120, the extra 8 being its extension bytes.
    unsigned length = static_cast<unsigned>(head[2]) << 8 | head[3];
    switch (head[0] & 0x0F) {
    case qelTypeData: return length + 12;
    case qelTypeDataExt: return length + 20;
    case qelTypeSyn:
    case qelTypeCommand: return 20;
    case qelTypeAck:
    case qelTypePauseAck:
    case qelTypeResume:
    case qelTypeResumeAck: return 16;
    case qelTypeKeepAlive:
    case qelTypeClose:
    case qelTypePause:
    case qelTypeResumeSuccess: return 12;
    default: return -1;
    }
}

// Packets of 11 bytes or fewer carry no whole header.
bool tooShort(const Memory::CPacket& packet, size_t& size)
{
    size = packet.valid() ? packet.size() : 0;
    if (size > 11)
        return false;
    QEL_LOG_WARN("unkown message packet! size:%d, dropping\n", static_cast<int>(size));
    return true;
}

} // namespace

Memory::CPacket makeQelPacket(int type, uint32_t sessionId, const void* body, unsigned bodyLen)
{
    unsigned total = kQelHeaderSize + bodyLen;
    // Keep-alives get exactly 12 bytes; other packets get at least kQelPacketRoom, or more for a
    // large body. resize(0) empties the packet so the appends start at offset 0.
    Memory::CPacket packet(type == qelTypeKeepAlive ? kQelHeaderSize : (total > kQelPacketRoom ? total : kQelPacketRoom));
    if (!packet.valid() || !packet.resize(0))
        return Memory::CPacket();
    QelPacketHeader head{};
    head.versionType = static_cast<uint8_t>(0x10 | (type & 0x0F));
    if (type == qelTypeData)
        head.length = htons(static_cast<uint16_t>(bodyLen));
    else if (type == qelTypeDataExt && bodyLen >= 8)
        head.length = htons(static_cast<uint16_t>(bodyLen - 8)); // behind the 8 extension bytes
    head.sessionId = htonl(sessionId);
    packet.append(&head, sizeof head);
    if (bodyLen > 0)
        packet.append(body, bodyLen);
    return packet;
}

Memory::CPacket makeSynPacket(uint32_t sessionId, const char* ipText, uint16_t port)
{
    // Bytes 0-1 stay zero, bytes 2-3 carry the port and bytes 4-7 the IPv4 address, both in
    // network order, giving the 20-byte Syn that expectedSize requires. A null ipText leaves the
    // address zero.
    uint8_t body[8] = {};
    uint16_t p = htons(port);
    std::memcpy(body + 2, &p, 2);
    in_addr a{};
    if (ipText)
        inet_pton(AF_INET, ipText, &a);
    std::memcpy(body + 4, &a.s_addr, 4);
    return makeQelPacket(qelTypeSyn, sessionId, body, sizeof body);
}

Memory::CPacket makeAckPacket(uint32_t sessionId, int codeIndex)
{
    // Any index outside 0 to 2 becomes DISC, so the body is always one of the three codes and the
    // packet is 16 bytes.
    if (codeIndex < 0 || codeIndex > 2)
        codeIndex = qelAckDisc;
    return makeQelPacket(qelTypeAck, sessionId, kAckCodes[codeIndex], 4);
}

Memory::CPacket makeChannelIdPacket(int type, uint32_t channelId)
{
    // Low byte first. With session id 0 the packet is 16 bytes, the size expected of types 8, 9
    // and 10.
    uint8_t body[4] = {static_cast<uint8_t>(channelId), static_cast<uint8_t>(channelId >> 8),
                       static_cast<uint8_t>(channelId >> 16), static_cast<uint8_t>(channelId >> 24)};
    return makeQelPacket(type, 0, body, sizeof body);
}

int qelPacketType(const Memory::CPacket& packet)
{
    if (!packet.valid() || packet.size() < 1)
        return -1;
    return packet.getBuffer()[0] & 0x0F;
}

uint32_t qelSessionId(const Memory::CPacket& packet)
{
    // Packets shorter than a header read as session 0.
    return packet.valid() && packet.size() >= kQelHeaderSize ? read32(packet.getBuffer() + 4) : 0;
}

unsigned qelPayloadLength(const Memory::CPacket& packet)
{
    if (!packet.valid() || packet.size() < kQelHeaderSize)
        return 0;
    const uint8_t* p = packet.getBuffer();
    return static_cast<unsigned>(p[2]) << 8 | p[3];
}

uint32_t qelChannelId(const Memory::CPacket& packet)
{
    if (!packet.valid() || packet.size() < 16)
        return 0;
    const uint8_t* p = packet.getBuffer() + 12;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

int qelAckCode(const Memory::CPacket& packet)
{
    // The code sits right after the header at offset 12, so 16 bytes are needed; shorter packets
    // count as DISC.
    if (packet.valid() && packet.size() >= 16) {
        for (int i = 0; i < 3; ++i)
            if (std::memcmp(packet.getBuffer() + 12, kAckCodes[i], 4) == 0)
                return i;
    }
    return qelAckDisc;
}

bool checkQelPacket(const Memory::CPacket& packet)
{
    size_t size;
    if (tooShort(packet, size))
        return false;
    const uint8_t* head = packet.getBuffer();
    long expected = expectedSize(head);
    // A negative expected size marks a type that is never valid, and such a packet fails before
    // any size comparison.
    if (expected < 0 || static_cast<size_t>(expected) != size) {
        QEL_LOG_WARN("CProxyChannel::onQelPacket: recv error packet! packet.size()[%d] != [%d]packetLength message "
                     "type[%d]!\n",
                     static_cast<int>(size), static_cast<int>(expected), head[0] & 0x0F);
        return false;
    }
    return true;
}

bool isSessionData(const Memory::CPacket& packet)
{
    size_t size;
    if (tooShort(packet, size))
        return false;
    int type = packet.getBuffer()[0] & 0x0F;
    return type == qelTypeData || type == qelTypeDataExt;
}

} // namespace Qel
} // namespace Vantor
