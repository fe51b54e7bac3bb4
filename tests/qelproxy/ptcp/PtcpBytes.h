// Builders and readers of raw PTCP datagrams for the tests.
#pragma once

#include "PTCP/PtcpSegment.h"

#include <cstdint>
#include <vector>

namespace ptcptest {

inline std::vector<uint8_t> segment(uint32_t seq, uint32_t ack, uint8_t flags, const std::vector<uint8_t>& payload = {},
                                    uint16_t window = 0xFFFF, uint32_t tsval = 0, uint32_t tsecr = 0,
                                    uint32_t conv = Vantor::Qel::PTCP_CONV)
{
    Vantor::Qel::PtcpSegmentHeader h;
    h.conv = conv;
    h.seq = seq;
    h.ack = ack;
    h.flags = flags;
    h.window = window;
    h.tsval = tsval;
    h.tsecr = tsecr;
    std::vector<uint8_t> out(Vantor::Qel::PTCP_HEADER_SIZE);
    Vantor::Qel::writeSegmentHeader(h, out.data());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A segment whose header announces an extension block (control byte 1).
inline std::vector<uint8_t> withExtension(std::vector<uint8_t> seg, const std::vector<uint8_t>& block)
{
    // Sets byte 12, the control byte, to 1 and puts the block right after the fixed header. No
    // length byte is added, so the block must carry whatever payloadOf expects.
    seg[12] = 1;
    seg.insert(seg.begin() + Vantor::Qel::PTCP_HEADER_SIZE, block.begin(), block.end());
    return seg;
}

inline Vantor::Qel::PtcpSegmentHeader header(const std::vector<uint8_t>& datagram)
{
    return Vantor::Qel::readSegmentHeader(datagram.data());
}

inline std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& datagram)
{
    size_t at = Vantor::Qel::PTCP_HEADER_SIZE;
    // With a nonzero control byte, byte 24 is read as a length and the payload starts 1 + that
    // value further on. For example, a value of 3 skips 4 bytes.
    if (datagram[12] != 0)
        at += 1u + datagram[24];
    return std::vector<uint8_t>(datagram.begin() + static_cast<std::ptrdiff_t>(at), datagram.end());
}

inline std::vector<uint8_t> be32(uint32_t v)
{
    // Big-endian: 0x01020304 gives {1, 2, 3, 4}.
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace ptcptest
