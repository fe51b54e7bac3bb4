/*
 * Encodes and decodes the fixed 24-byte header field by field in network order, and builds the
 * gap-list block from held ranges, with one template serving both a std::list and a PtcpRangeSet.
 * Inside the block, the base and entries are little-endian so that forEachGap can read them back.
 */
#include "PTCP/PtcpSegment.h"

namespace Vantor {
namespace Qel {

namespace {
void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t getBe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
} // namespace

// out must hold PTCP_HEADER_SIZE bytes; window is the only 16-bit field.
void writeSegmentHeader(const PtcpSegmentHeader& h, uint8_t* out)
{
    putBe32(out, h.conv);
    putBe32(out + 4, h.seq);
    putBe32(out + 8, h.ack);
    out[12] = h.control;
    out[13] = h.flags;
    out[14] = static_cast<uint8_t>(h.window >> 8);
    out[15] = static_cast<uint8_t>(h.window);
    putBe32(out + 16, h.tsval);
    putBe32(out + 20, h.tsecr);
}

PtcpSegmentHeader readSegmentHeader(const uint8_t* in)
{
    PtcpSegmentHeader h;
    h.conv = getBe32(in);
    h.seq = getBe32(in + 4);
    h.ack = getBe32(in + 8);
    h.control = in[12];
    h.flags = in[13];
    h.window = static_cast<uint16_t>(in[14] << 8 | in[15]);
    h.tsval = getBe32(in + 16);
    h.tsecr = getBe32(in + 20);
    return h;
}

namespace {

// Each entry packs a gap's first and last offset from base, the start in the low 16 bits and the
// end in the high 16; offsets past 65535 are cut to 16 bits.
template <class Ranges>
uint32_t sackBlock(uint32_t base, const Ranges& ranges, uint8_t* out)
{
    if (ranges.empty())
        return 0;
    uint32_t gaps = 0;
    uint32_t prevEnd = 0;
    bool first = true;
    for (const PtcpRange& r : ranges) {
        if (gaps == PTCP_MAX_GAPS)
            break;
        uint32_t start;
        if (first) {
            start = 0;
            first = false;
        } else if (r.seq != prevEnd) {
            start = prevEnd - base;
        } else {
            prevEnd = r.seq + r.len;
            continue;
        }
        const uint32_t end = r.seq - base - 1;
        // E.g. base 1000 with ranges 1100+50 and 1200+10 gives entries (0, 99) and (150, 199), two
        // gaps.
        putLe32(out + 7 + 4 * gaps, (start & 0xFFFF) | (end & 0xFFFF) << 16);
        ++gaps;
        prevEnd = r.seq + r.len;
    }
    out[0] = static_cast<uint8_t>(6 + 4 * gaps);
    out[1] = 0;
    // out[2] is the value length forEachGap reads (base plus entries), and out[0] is one less than
    // the whole block. With 62 gaps the block is 255 bytes, inside PTCP_SACK_AREA.
    out[2] = static_cast<uint8_t>(4 + 4 * gaps);
    putLe32(out + 3, base);
    return 7 + 4 * gaps;
}

} // namespace

uint32_t buildSackBlock(uint32_t base, const std::list<PtcpRange>& ranges, uint8_t* out)
{
    return sackBlock(base, ranges, out);
}

uint32_t buildSackBlockOf(uint32_t base, const PtcpRangeSet& ranges, uint8_t* out)
{
    return sackBlock(base, ranges, out);
}

} // namespace Qel
} // namespace Vantor
