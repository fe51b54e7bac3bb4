// Hand-made STUN datagrams for tests: any layout, including broken ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stuntest {

// Builds a STUN datagram byte by byte in network order; each setter returns *this, so a test can
// chain attr, length, cookie, truncate and inverted.
class StunBytes {
public:
    // Lays out the type, a zero length, the magic cookie 0x2112A442 and the transaction id; the
    // resize to 20 zero-fills a short id and cuts a long one.
    StunBytes(uint16_t type, const std::string& tid = std::string(12, '\x07'))
    {
        put16(type);
        put16(0);
        put32(0x2112A442);
        m_bytes.insert(m_bytes.end(), tid.begin(), tid.end());
        m_bytes.resize(20, 0);
    }
    // Appends an attribute with its padding; the header length follows unless fixed.
    StunBytes& attr(uint16_t type, const std::string& value, int declaredLength = -1)
    {
        put16(type);
        // A declaredLength of 0 or more is written in place of the value's real size, giving
        // attributes whose length is wrong.
        put16(static_cast<uint16_t>(declaredLength < 0 ? value.size() : static_cast<size_t>(declaredLength)));
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        // Pads to a multiple of 4; a 7-byte value gets one zero byte.
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        if (!m_lengthFixed)
            setLength(static_cast<int>(m_bytes.size()) - 20);
        return *this;
    }
    // Fixes the header length; later attr calls no longer update it.
    StunBytes& length(int declared)
    {
        setLength(declared);
        m_lengthFixed = true;
        return *this;
    }
    StunBytes& cookie(uint32_t c)
    {
        // Big-endian into bytes 4 to 7.
        for (int i = 0; i < 4; ++i)
            m_bytes[4 + i] = static_cast<uint8_t>(c >> (24 - 8 * i));
        return *this;
    }
    // Can cut inside the header or, with a larger size, append zeros.
    StunBytes& truncate(size_t size)
    {
        m_bytes.resize(size);
        return *this;
    }
    StunBytes& inverted()
    {
        for (uint8_t& b : m_bytes)
            b = static_cast<uint8_t>(~b);
        return *this;
    }
    const char* data() const { return reinterpret_cast<const char*>(m_bytes.data()); }
    int size() const { return static_cast<int>(m_bytes.size()); }
    std::string str() const { return std::string(data(), m_bytes.size()); }

    // Address attribute value in the MAPPED-ADDRESS layout.
    static std::string ipv4(uint16_t port, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        // A zero byte, family 1, the port high byte first, then the four address bytes.
        return std::string{'\0', '\1', static_cast<char>(port >> 8), static_cast<char>(port & 0xFF),
                           static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
    }

private:
    void put16(uint16_t v)
    {
        m_bytes.push_back(static_cast<uint8_t>(v >> 8));
        m_bytes.push_back(static_cast<uint8_t>(v));
    }
    void put32(uint32_t v)
    {
        put16(static_cast<uint16_t>(v >> 16));
        put16(static_cast<uint16_t>(v));
    }
    // Bytes 2 and 3, high byte first; only the low 16 bits of declared are kept.
    void setLength(int declared)
    {
        m_bytes[2] = static_cast<uint8_t>(declared >> 8);
        m_bytes[3] = static_cast<uint8_t>(declared);
    }

    std::vector<uint8_t> m_bytes;
    bool m_lengthFixed = false;
};

} // namespace stuntest
