/*
 * Builds STUN messages as a list of separately allocated blocks, header first, and parses received
 * datagrams in place by recording pointers into the caller's buffer. A built message starts with
 * createMsg or createBindingResponse, which go through makeHeader. Each add call then appends one
 * attribute block and raises the header's length field, and toIOVec or assemble hand the blocks
 * out. parse puts the same object into parsed mode, where the header and every recorded attribute
 * point into the given buffer, so that buffer must stay alive while the getters are used. Every
 * create or parse call first frees whatever the object held before.
 */
#include "nattraver/stunpro/StunMsg.h"

#include "Infra3/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace Vantor {
namespace NATTraver {

namespace {

// Attribute types that parse records in m_attrs. Any other type is stepped over unrecorded, except
// XOR-PEER-ADDRESS, which parse keeps in its own array.
const unsigned short kKnownTypes[] = {
    STUN_ATTR_MAPPED_ADDRESS, STUN_ATTR_RESPONSE_ADDRESS, STUN_ATTR_SOURCE_ADDRESS,
    STUN_ATTR_CHANGED_ADDRESS, STUN_ATTR_USERNAME, STUN_ATTR_MESSAGE_INTEGRITY,
    STUN_ATTR_ERROR_CODE, STUN_ATTR_UNKNOWN_ATTRIBUTES, STUN_ATTR_CHANNEL_NUMBER,
    STUN_ATTR_LIFETIME, STUN_ATTR_DATA, STUN_ATTR_REALM, STUN_ATTR_NONCE,
    STUN_ATTR_XOR_RELAYED_ADDRESS, STUN_ATTR_REQUESTED_ADDRESS_FAMILY, STUN_ATTR_EVEN_PORT,
    STUN_ATTR_REQUESTED_TRANSPORT, STUN_ATTR_DONT_FRAGMENT, STUN_ATTR_XOR_MAPPED_ADDRESS,
    STUN_ATTR_RESERVATION_TOKEN, STUN_ATTR_CONNECTION_ID, STUN_ATTR_SOFTWARE,
    STUN_ATTR_ALTERNATE_SERVER, STUN_ATTR_FINGERPRINT, STUN_ATTR_ICE_CONTROLLED,
    STUN_ATTR_ICE_CONTROLLING,
};

// Big-endian (network order) reads and writes, done byte by byte so they work at any alignment.
unsigned short read16(const unsigned char* p)
{
    return static_cast<unsigned short>((p[0] << 8) | p[1]);
}

unsigned int read32(const unsigned char* p)
{
    return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16)
        | (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

void write16(unsigned char* p, unsigned short v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void write32(unsigned char* p, unsigned int v)
{
    write16(p, static_cast<unsigned short>(v >> 16));
    write16(p + 2, static_cast<unsigned short>(v));
}

// Linear scan of kKnownTypes.
bool isKnown(unsigned short type)
{
    for (unsigned short t : kKnownTypes) {
        if (t == type)
            return true;
    }
    return false;
}

// Rounds up to the next multiple of 4, the attribute alignment: 0 stays 0, 5 becomes 8, 8 stays 8.
unsigned padded(unsigned len)
{
    return (len + 3u) & ~3u;
}

// Logs this file and the calling line so a rejected datagram can be traced, then returns parse's
// failure value.
int parseFailed(int line)
{
    Infra::printDebug("tracepoint: %s, %d.\n", __FILE__, line);
    return -1;
}

} // namespace

CStunMSG::CStunMSG() : m_parsed(false), m_parsedHeader(nullptr), m_xorPeerCount(0), m_xorPeerOverflow(false)
{
    // Zeroed so the unused slots hold null values.
    std::memset(m_xorPeer, 0, sizeof m_xorPeer);
}

CStunMSG::~CStunMSG()
{
    release();
}

// Frees each owned block and forgets all recorded attributes. m_parsed is left for the caller to
// set, as makeHeader and parse do.
void CStunMSG::release()
{
    for (IoVec& piece : m_pieces)
        delete[] piece.data;
    m_pieces.clear();
    m_parsedHeader = nullptr;
    m_attrs.clear();
    m_xorPeerCount = 0;
    m_xorPeerOverflow = false;
}

// In parsed mode the header lives in the parsed buffer, and is null after a failed parse. In built
// mode it is the first block, or null before any create call.
const unsigned char* CStunMSG::header() const
{
    if (m_parsed)
        return m_parsedHeader;
    return m_pieces.empty() ? nullptr : reinterpret_cast<const unsigned char*>(m_pieces.front().data);
}

int CStunMSG::makeHeader(unsigned short type, const char* transactionId)
{
    // Drops any earlier message so the header becomes the first block.
    release();
    m_parsed = false;
    unsigned char* block = new (std::nothrow) unsigned char[kStunHeaderSize];
    if (!block) {
        QEL_LOG_ERROR("<TURN>create msg fail!!");
        return -1;
    }
    // Layout: type at 0, length at 2 (0 until attributes are added), magic cookie at 4, 12-byte
    // transaction id at 8.
    write16(block, type);
    write16(block + 2, 0);
    write32(block + 4, kStunMagicCookie);
    // A response echoes the request's id, while a new message draws a fresh one.
    if (transactionId) {
        std::memcpy(block + 8, transactionId, kStunTransactionIdSize);
    } else if (!stunRandomId(reinterpret_cast<char*>(block + 8), kStunTransactionIdSize)) {
        QEL_LOG_ERROR("<TURN>create msg fail: no random transaction id!");
        delete[] block;
        return -1;
    }
    m_pieces.push_back({reinterpret_cast<const char*>(block), kStunHeaderSize});
    return 0;
}

// Draws bytes in batches of 64 from RAND_bytes and refills when a batch is used up. Any 0xFF byte
// is dropped, so a 12-byte id may take more than 12 draws.
bool stunRandomId(char* out, unsigned len)
{
    if (!out)
        return false;
    unsigned char pool[64];
    unsigned used = sizeof pool;
    for (unsigned i = 0; i < len;) {
        if (used == sizeof pool) {
            if (RAND_bytes(pool, sizeof pool) != 1)
                return false;
            used = 0;
        }
        const unsigned char b = pool[used++];
        if (b == 0xFF)
            continue; // redrawn, so the rest stay uniform
        out[i++] = static_cast<char>(b);
    }
    return true;
}

int CStunMSG::createMsg(unsigned short type)
{
    return makeHeader(type, nullptr);
}

int CStunMSG::createBindingResponse(const char* transactionId)
{
    if (!transactionId)
        return -1;
    return makeHeader(STUN_BINDING_RESPONSE, transactionId);
}

int CStunMSG::appendAttribute(unsigned short type, const void* value, unsigned len)
{
    // Fails on a parsed message, before a header exists, or once the blocks reach kStunMaxPieces,
    // with the header counted.
    if (m_parsed || m_pieces.empty() || static_cast<int>(m_pieces.size()) >= kStunMaxPieces)
        return -1;
    // Each attribute is its own zero-filled block: a 4-byte type/length head plus the value padded
    // to 4 bytes, so the pad bytes are zero.
    unsigned size = 4 + padded(len);
    unsigned char* block = new (std::nothrow) unsigned char[size];
    if (!block)
        return -1;
    std::memset(block, 0, size);
    write16(block, type);
    // The length field carries the unpadded value length.
    write16(block + 2, static_cast<unsigned short>(len));
    if (len)
        std::memcpy(block + 4, value, len);
    m_pieces.push_back({reinterpret_cast<const char*>(block), static_cast<int>(size)});
    unsigned char* head = const_cast<unsigned char*>(header());
    // The header length counts padded attribute bytes. A 5-byte value makes a 12-byte block and
    // raises the field by 12.
    write16(head + 2, static_cast<unsigned short>(read16(head + 2) + size));
    return 0;
}

int CStunMSG::addSoftware(const char* text, unsigned len)
{
    // Rejects text longer than kStunMaxSoftwareLength and null text with a nonzero length. An
    // empty value is allowed.
    if (len > kStunMaxSoftwareLength || (!text && len))
        return -1;
    return appendAttribute(STUN_ATTR_SOFTWARE, text, len);
}

int CStunMSG::addSourceAddress(const Address& addr)
{
    if (addr.getKind() != Address::KIND_IPV4)
        return -1;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(addr.getStorage());
    unsigned char value[8];
    // Value layout is a zero byte, family 1 (IPv4), the port, then the address. Port and address
    // are copied as sockaddr_in stores them, already in network order.
    value[0] = 0;
    value[1] = 1;
    std::memcpy(value + 2, &in->sin_port, 2);
    std::memcpy(value + 4, &in->sin_addr, 4);
    return appendAttribute(STUN_ATTR_SOURCE_ADDRESS, value, sizeof value);
}

int CStunMSG::addControlling(const char* id)
{
    // An ICE identity is kStunIdentitySize (8) bytes read from id.
    return id ? appendAttribute(STUN_ATTR_ICE_CONTROLLING, id, kStunIdentitySize) : -1;
}

int CStunMSG::addControlled(const char* id)
{
    return id ? appendAttribute(STUN_ATTR_ICE_CONTROLLED, id, kStunIdentitySize) : -1;
}

bool CStunMSG::toIOVec(IoVec*& pieces, int& count)
{
    if (m_parsed || m_pieces.empty()) {
        QEL_LOG_ERROR("<TURN>to iovec error! can't find msg header!");
        return false;
    }
    // Hands out the internal block array without copying. It stays valid only until the next call
    // that changes or frees the message.
    pieces = m_pieces.data();
    count = static_cast<int>(m_pieces.size());
    return true;
}

int CStunMSG::assemble(char* buf, int size, bool invert)
{
    IoVec* pieces = nullptr;
    int count = 0;
    if (!buf || !toIOVec(pieces, count))
        return -1;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        // The size check runs before each copy, so a buffer that is too small returns -1 with the
        // earlier blocks already written into it.
        if (pieces[i].len > size - total)
            return -1;
        std::memcpy(buf + total, pieces[i].data, static_cast<size_t>(pieces[i].len));
        total += pieces[i].len;
    }
    // Inversion is applied to the assembled bytes in buf, so the stored blocks stay unchanged.
    if (invert) {
        for (int i = 0; i < total; ++i)
            buf[i] = static_cast<char>(~buf[i]);
    }
    return total;
}

int CStunMSG::parse(const char* buf, int len)
{
    // Frees any previous content first. The object stays in parsed mode even when parsing fails,
    // which leaves header() null.
    release();
    m_parsed = true;
    if (!buf || len < kStunHeaderSize)
        return parseFailed(__LINE__);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buf);
    int declared = read16(p + 2);
    // The declared length must fit inside len and be a multiple of 4. Trailing bytes after it are
    // allowed. With len 28, a declared 8 passes and a declared 12 fails.
    if (len < declared + kStunHeaderSize || declared % 4 != 0)
        return parseFailed(__LINE__);
    m_parsedHeader = p;

    bool integrity = false;
    bool fingerprint = false;
    int pos = kStunHeaderSize;
    int remaining = declared;
    // Walks attributes until fewer than 4 bytes remain or FINGERPRINT has been recorded. Because
    // declared is a multiple of 4 and so is each step, remaining stays a multiple of 4 and never
    // goes negative.
    while (remaining >= 4 && !fingerprint) {
        unsigned short type = read16(p + pos);
        unsigned short vlen = read16(p + pos + 2);
        // After MESSAGE-INTEGRITY only FINGERPRINT is accepted. Any other attribute ends the walk
        // and keeps what came before it.
        if (integrity && type != STUN_ATTR_FINGERPRINT)
            break;
        // A value that runs past the message cannot be trusted, nor anything after it.
        if (4 + static_cast<int>(vlen) > remaining)
            break;
        StunAttribute attr = {type, vlen, p + pos + 4};
        // XOR-PEER-ADDRESS may repeat. Up to kStunMaxXorPeerAddresses are kept in order, and
        // further ones only set the overflow flag.
        if (type == STUN_ATTR_XOR_PEER_ADDRESS) {
            if (m_xorPeerCount < kStunMaxXorPeerAddresses)
                m_xorPeer[m_xorPeerCount++] = attr;
            else
                m_xorPeerOverflow = true;
        } else if (isKnown(type)) {
            // Each other known type keeps one entry. A repeat overwrites the earlier entry, so the
            // last occurrence wins.
            bool replaced = false;
            for (StunAttribute& a : m_attrs) {
                if (a.type == type) {
                    a = attr;
                    replaced = true;
                }
            }
            if (!replaced)
                m_attrs.push_back(attr);
            integrity = integrity || type == STUN_ATTR_MESSAGE_INTEGRITY;
            fingerprint = type == STUN_ATTR_FINGERPRINT;
        }
        // Unknown types also reach this point and are skipped by their padded size.
        int step = 4 + static_cast<int>(padded(vlen));
        pos += step;
        remaining -= step;
    }
    // A walk that stopped early still counts as success. Only the header checks fail.
    return 0;
}

int CStunMSG::getMessageId(char* out) const
{
    const unsigned char* h = header();
    if (!h || !out) {
        QEL_LOG_ERROR("CStunMSG::getMessageId msg is NULL!");
        return -1;
    }
    // out must hold kStunTransactionIdSize (12) bytes.
    std::memcpy(out, h + 8, kStunTransactionIdSize);
    return 0;
}

unsigned short CStunMSG::getType() const
{
    const unsigned char* h = header();
    return h ? read16(h) : 0;
}

unsigned short CStunMSG::getMethod() const
{
    // Clears the two class bits (0x0100 and 0x0010) and keeps the method. A Binding response
    // 0x0101 and an error response 0x0111 both give 0x0001.
    return static_cast<unsigned short>(getType() & 0x3EEF);
}

unsigned short CStunMSG::getLength() const
{
    const unsigned char* h = header();
    return h ? read16(h + 2) : 0;
}

unsigned int CStunMSG::getCookie() const
{
    const unsigned char* h = header();
    return h ? read32(h + 4) : 0;
}

const StunAttribute* CStunMSG::getAttribute(unsigned short type, int minLength) const
{
    // Each type has at most one entry, so the first match is the only one. A match shorter than
    // minLength gives null.
    for (const StunAttribute& a : m_attrs) {
        if (a.type == type)
            return a.length >= minLength ? &a : nullptr;
    }
    return nullptr;
}

const StunAttribute* CStunMSG::getXorPeerAddress(int index) const
{
    if (index < 0 || index >= m_xorPeerCount)
        return nullptr;
    return &m_xorPeer[index];
}

int stunReadAddress(const StunAttribute* attr, char* ipOut, int ipSize, unsigned short& portOut)
{
    if (!attr || !ipOut || ipSize <= 0 || attr->length < 4)
        return -1;
    // The family byte sits at value[1]. An IPv4 value needs 8 bytes (family, port, 4-byte address)
    // and an IPv6 value needs 20.
    int family = attr->value[1];
    int need = family == 1 ? 8 : family == 2 ? 20 : 0;
    if (need == 0 || attr->length < need)
        return -1;
    if (family == 2)
        return -2;
    char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, attr->value + 4, text, sizeof text))
        return -2;
    // Copies at most ipSize-1 characters and always terminates, so a small ipOut truncates the
    // text instead of failing.
    std::strncpy(ipOut, text, static_cast<size_t>(ipSize) - 1);
    ipOut[ipSize - 1] = '\0';
    // The port bytes at value+2 are read big-endian into host order. The value is read as it
    // stands, with no XOR undone.
    portOut = read16(attr->value + 2);
    return 0;
}

} // namespace NATTraver
} // namespace Vantor
