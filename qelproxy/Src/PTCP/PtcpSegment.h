// Wire format of PTCP: the 24-byte segment header (network order), the gap-list
// extension block (little-endian inside) and serial-number sequence arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>

namespace Vantor {
namespace Qel {

const uint32_t PTCP_CONV = 0x50544350; // "PTCP"
const uint8_t PTCP_FLAG_CONTROL = 0x02;
const uint8_t PTCP_FLAG_RESET = 0x04;
const uint8_t PTCP_CTL_CONNECT = 0;
const uint32_t PTCP_HEADER_SIZE = 24;
// A peer reads datagrams of at most this size and drops longer ones: a data segment, header
// and packet, must fit in it.
const uint32_t PTCP_MAX_DATAGRAM = 2048;
const uint32_t PTCP_MAX_GAPS = 62;
const uint32_t PTCP_SACK_AREA = 256;

struct PtcpSegmentHeader {
    uint32_t conv = PTCP_CONV;
    uint32_t seq = 0;
    uint32_t ack = 0;
    uint8_t control = 0;
    uint8_t flags = 0;
    uint16_t window = 0;
    uint32_t tsval = 0;
    uint32_t tsecr = 0;
};

void writeSegmentHeader(const PtcpSegmentHeader& h, uint8_t* out);
PtcpSegmentHeader readSegmentHeader(const uint8_t* in);

// A received range beyond the next expected byte.
struct PtcpRange {
    uint32_t seq;
    uint32_t len;
};

// Sequence numbers are compared modulo 2^32, so a stream may run past the wrap.
inline bool seqLess(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
inline bool seqLessEq(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) <= 0; }

// Received ranges held beyond the next expected byte, in sequence order, none overlapping
// another. A peer decides how many there are: finding and inserting one costs O(log n)
// (every held range lies within one receive window, so sequence order is a total order).
class PtcpRangeSet {
    struct Order {
        bool operator()(uint32_t a, uint32_t b) const { return seqLess(a, b); }
    };
    typedef std::map<uint32_t, uint32_t, Order> Map; // seq -> len

public:
    class const_iterator {
    public:
        explicit const_iterator(Map::const_iterator it) : m_it(it) {}
        PtcpRange operator*() const { return PtcpRange{m_it->first, m_it->second}; }
        const_iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return m_it != o.m_it; }

    private:
        Map::const_iterator m_it;
    };

    bool empty() const { return m_ranges.empty(); }
    size_t size() const { return m_ranges.size(); }
    PtcpRange front() const { return *begin(); }
    const_iterator begin() const { return const_iterator(m_ranges.begin()); }
    const_iterator end() const { return const_iterator(m_ranges.end()); }
    void popFront() { m_ranges.erase(m_ranges.begin()); }
    // A range already held with these bounds is kept once.
    void insert(uint32_t seq, uint32_t len) { m_ranges.emplace(seq, len); }
    // True when [seq, seq + len) cuts into a held range other than one with these bounds.
    bool overlaps(uint32_t seq, uint32_t len) const
    {
        auto next = m_ranges.lower_bound(seq);
        if (next != m_ranges.end()) {
            if (next->first == seq && next->second == len)
                return false;
            if (seqLess(next->first, seq + len))
                return true;
        }
        if (next != m_ranges.begin()) {
            auto before = std::prev(next);
            if (seqLess(seq, before->first + before->second))
                return true;
        }
        return false;
    }

private:
    Map m_ranges;
};

// Gap list block for the ranges held beyond base, at most 62 gaps, into out
// (PTCP_SACK_AREA bytes). Its length, 0 when ranges is empty.
uint32_t buildSackBlock(uint32_t base, const std::list<PtcpRange>& ranges, uint8_t* out);
// The same for the ranges a connection holds.
uint32_t buildSackBlockOf(uint32_t base, const PtcpRangeSet& ranges, uint8_t* out);

inline uint32_t readLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Calls fn(base, entry) for each whole entry of a gap list option value.
template <class F>
void forEachGap(const uint8_t* value, uint32_t len, F&& fn)
{
    if (len <= 4)
        return;
    const uint32_t base = readLe32(value);
    for (uint32_t k = 4; k + 4 <= len; k += 4)
        fn(base, readLe32(value + k));
}

} // namespace Qel
} // namespace Vantor
