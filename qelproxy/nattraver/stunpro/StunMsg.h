// STUN messages (RFC 5389 framing): building Binding requests and responses, and
// parsing received datagrams in place.
#pragma once

#include "nattraver/net/Address.h"
#include "nattraver/net/SockApi.h"

#include <vector>

namespace Vantor {
namespace NATTraver {

enum StunMessageType : unsigned short {
    STUN_BINDING_REQUEST = 0x0001,
    STUN_BINDING_RESPONSE = 0x0101,
    STUN_BINDING_ERROR_RESPONSE = 0x0111,
};

enum StunAttrType : unsigned short {
    STUN_ATTR_MAPPED_ADDRESS = 0x0001,
    STUN_ATTR_RESPONSE_ADDRESS = 0x0002,
    STUN_ATTR_SOURCE_ADDRESS = 0x0004,
    STUN_ATTR_CHANGED_ADDRESS = 0x0005,
    STUN_ATTR_USERNAME = 0x0006,
    STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
    STUN_ATTR_ERROR_CODE = 0x0009,
    STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
    STUN_ATTR_CHANNEL_NUMBER = 0x000C,
    STUN_ATTR_LIFETIME = 0x000D,
    STUN_ATTR_XOR_PEER_ADDRESS = 0x0012,
    STUN_ATTR_DATA = 0x0013,
    STUN_ATTR_REALM = 0x0014,
    STUN_ATTR_NONCE = 0x0015,
    STUN_ATTR_XOR_RELAYED_ADDRESS = 0x0016,
    STUN_ATTR_REQUESTED_ADDRESS_FAMILY = 0x0017,
    STUN_ATTR_EVEN_PORT = 0x0018,
    STUN_ATTR_REQUESTED_TRANSPORT = 0x0019,
    STUN_ATTR_DONT_FRAGMENT = 0x001A,
    STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
    STUN_ATTR_RESERVATION_TOKEN = 0x0022,
    STUN_ATTR_CONNECTION_ID = 0x002A,
    STUN_ATTR_SOFTWARE = 0x8022,
    STUN_ATTR_ALTERNATE_SERVER = 0x8023,
    STUN_ATTR_FINGERPRINT = 0x8028,
    STUN_ATTR_ICE_CONTROLLED = 0x8029,
    STUN_ATTR_ICE_CONTROLLING = 0x802A,
};

const unsigned int kStunMagicCookie = 0x2112A442;
const int kStunHeaderSize = 20;
const int kStunTransactionIdSize = 12;
const int kStunIdentitySize = 8;
const int kStunMaxPieces = 256;
const int kStunMaxXorPeerAddresses = 5;
const unsigned kStunMaxSoftwareLength = 763;
// Largest datagram the library sends or receives.
const int kStunMaxDatagram = 2048;

// A recorded attribute of a parsed message: its value lies wholly inside the message.
struct StunAttribute {
    unsigned short type;
    unsigned short length; // unpadded value length
    const unsigned char* value;
};

class CStunMSG {
public:
    CStunMSG();
    ~CStunMSG();
    CStunMSG(const CStunMSG&) = delete;
    CStunMSG& operator=(const CStunMSG&) = delete;

    // Header with length 0, the cookie and a new random transaction id; 0 or -1.
    int createMsg(unsigned short type);
    int createBindingResponse(const char* transactionId);
    int addSoftware(const char* text, unsigned len);
    int addSourceAddress(const Address& addr);
    int addControlling(const char* id);
    int addControlled(const char* id);

    bool toIOVec(IoVec*& pieces, int& count);
    // The pieces one after another into buf, each byte inverted when asked;
    // the length, or -1 without a header or when buf is too small.
    int assemble(char* buf, int size, bool invert);

    // Parses buf in place (buf must outlive the message); 0 or -1.
    int parse(const char* buf, int len);

    int getMessageId(char* out) const;
    bool hasHeader() const { return header() != nullptr; }
    unsigned short getType() const;
    unsigned short getMethod() const;
    unsigned short getLength() const;
    unsigned int getCookie() const;

    // The last attribute of a type, null when absent or shorter than minLength.
    const StunAttribute* getAttribute(unsigned short type, int minLength = 0) const;
    int getXorPeerAddressCount() const { return m_xorPeerCount; }
    const StunAttribute* getXorPeerAddress(int index) const;
    bool hasMoreXorPeerAddresses() const { return m_xorPeerOverflow; }

private:
    const unsigned char* header() const;
    void release();
    int appendAttribute(unsigned short type, const void* value, unsigned len);
    int makeHeader(unsigned short type, const char* transactionId);

    bool m_parsed;
    const unsigned char* m_parsedHeader;
    std::vector<StunAttribute> m_attrs; // one per recorded type
    StunAttribute m_xorPeer[kStunMaxXorPeerAddresses];
    int m_xorPeerCount;
    bool m_xorPeerOverflow;
    std::vector<IoVec> m_pieces; // built message: header first, each block owned
};

// len bytes for ids a peer only echoes (transaction ids, ICE identities): each from
// OpenSSL's generator, uniform over 0..254 as the wire format has always carried them.
// false (and nothing promised in out) when the generator fails.
bool stunRandomId(char* out, unsigned len);

// Reads an address attribute (MAPPED-ADDRESS layout): 0 with the dotted text and
// host-order port; -1 for a short value or an unknown family; -2 for IPv6, which the
// text form does not carry.
int stunReadAddress(const StunAttribute* attr, char* ipOut, int ipSize, unsigned short& portOut);

} // namespace NATTraver
} // namespace Vantor
