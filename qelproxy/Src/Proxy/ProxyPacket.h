// The port proxy's packets between the client and device channels: a 12-byte header
// (version 1 and type, payload length, session id) and a body by type. Every packet
// travels as one PTCP message, so the header is the only framing.
#pragma once

#include <cstdint>

#include "Memory/Packet.h"

namespace Vantor {
namespace Qel {

enum QelPacketType {
    qelTypeData = 0,
    qelTypeSyn = 1,
    qelTypeAck = 2,
    qelTypeKeepAlive = 3,
    qelTypeClose = 4,
    qelTypeDataExt = 5,
    qelTypeCommand = 6,
    qelTypePause = 7,
    qelTypePauseAck = 8,
    qelTypeResume = 9,
    qelTypeResumeAck = 10,
    qelTypeResumeSuccess = 11
};

// Indexes of the Ack codes "CONN", "SINV" and "DISC".
enum QelAckCode { qelAckConn = 0, qelAckSinv = 1, qelAckDisc = 2 };

constexpr unsigned kQelHeaderSize = 12;
// Room of a packet the channel writers build (the keep-alive is exactly 12 bytes).
constexpr unsigned kQelPacketRoom = 1024;

struct QelPacketHeader {
    uint8_t versionType;
    uint8_t reserved1;
    uint16_t length;    // network order: payload bytes of types 0 and 5
    uint32_t sessionId; // network order
    uint32_t reserved2;
};
static_assert(sizeof(QelPacketHeader) == kQelHeaderSize, "the header is 12 bytes on the wire");

// A packet of type and session id with body bytes behind the header (an empty packet on
// allocation failure). The length field is written for types 0 and 5 only.
Memory::CPacket makeQelPacket(int type, uint32_t sessionId, const void* body, unsigned bodyLen);
Memory::CPacket makeSynPacket(uint32_t sessionId, const char* ipText, uint16_t port);
Memory::CPacket makeAckPacket(uint32_t sessionId, int codeIndex);
// Types 8, 9 and 10: the device channel's id, little-endian.
Memory::CPacket makeChannelIdPacket(int type, uint32_t channelId);

// Type in the low nibble of byte 0 (-1 for a packet without header).
int qelPacketType(const Memory::CPacket& packet);
uint32_t qelSessionId(const Memory::CPacket& packet);
unsigned qelPayloadLength(const Memory::CPacket& packet);
uint32_t qelChannelId(const Memory::CPacket& packet);
// 0 "CONN", 1 "SINV", 2 "DISC" or any unknown code.
int qelAckCode(const Memory::CPacket& packet);

// A received packet's size against its type; failures are logged and the packet is dropped.
bool checkQelPacket(const Memory::CPacket& packet);
// Types 0 and 5 of more than 11 bytes (they may have to stay in the PTCP receive buffer).
bool isSessionData(const Memory::CPacket& packet);

} // namespace Qel
} // namespace Vantor
