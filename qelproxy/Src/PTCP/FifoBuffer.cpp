/*
 * CFifoBuffer keeps the capacity and the counted data length; its packet operations only log that
 * they are unsupported. CReceiverBuffer queues in-order packets and keeps early ones in m_ahead,
 * keyed by stream position, until the gap before them fills. CUdpSendBuffer stores whole packets
 * with their start positions: readOffset hands one out by offset, and consumeReadData frees whole
 * packets from the front. The receive side takes m_lock in read, pop and writeOffset; the Locked
 * variants rely on the caller for it.
 */
#include "PTCP/FifoBuffer.h"

#include "Infra3/Log.h"
#include "PTCP/PtcpGuard.h"

#include <algorithm>

namespace Vantor {
namespace Qel {

using namespace Infra;

namespace {
// Passes result through, so each unsupported call fails in its own way: -1 for read and write, 0
// for the offset calls, and false for consumeReadData.
int notSupported(const char* op, int result)
{
    QEL_LOG_ERROR("%s %s is not support!\n", "CFifoBuffer", op);
    return result;
}
} // namespace

CFifoBuffer::CFifoBuffer(uint32_t capacity) : m_capacity(capacity) {}

CFifoBuffer::~CFifoBuffer() = default;

int CFifoBuffer::read(CPacket&, bool) { return notSupported("read", -1); }
int CFifoBuffer::read(CPacket&, uint32_t, bool) { return notSupported("read", -1); }
void CFifoBuffer::pop() { notSupported("pop", 0); }
int CFifoBuffer::write(const CPacket&, uint32_t*) { return notSupported("write", -1); }
int CFifoBuffer::readOffset(PtcpPart*, uint32_t*, uint32_t, uint32_t, uint32_t*) { return notSupported("readOffset", 0); }
int CFifoBuffer::writeOffset(const CPacket&, uint32_t, uint32_t*) { return notSupported("writeOffset", 0); }
bool CFifoBuffer::consumeReadData(uint32_t) { return notSupported("consumeReadData", 0) != 0; }
int CFifoBuffer::writeOffsetLocked(const CPacket&, uint32_t, uint32_t*) { return notSupported("writeOffsetLocked", 0); }

// With 100 bytes held, n = 64 is refused and the capacity stays as it was.
bool CFifoBuffer::setCapacity(uint32_t n)
{
    if (n == 0) {
        QEL_LOG_WARN("%s %d buffer do not support set zero size!please check user logic whether or  not crushed\n",
                     __FUNCTION__, __LINE__);
        return false;
    }
    if (n < m_dataLength) {
        QEL_LOG_ERROR("%s %d new size[%u] is lower data length[%u]\n", __FUNCTION__, __LINE__, n, m_dataLength);
        return false;
    }
    m_capacity = n;
    return true;
}

bool CFifoBuffer::getDataLength(uint32_t& out) const
{
    out = m_dataLength;
    return true;
}

void CFifoBuffer::getWriteRemaining(uint32_t* out) const
{
    if (!out) {
        QEL_LOG_ERROR("%s %d remaining invalid param\n", __FUNCTION__, __LINE__);
        return;
    }
    *out = writeRemaining();
}

bool CFifoBuffer::consumeWriteBuffer(uint32_t n)
{
    if (n == 0) {
        QEL_LOG_ERROR("%s %d invalied param!\n", __FUNCTION__, __LINE__);
        return false;
    }
    // n must be from 1 to writeRemaining(); otherwise nothing is counted.
    if (n > writeRemaining()) {
        QEL_LOG_ERROR("%s %d used[%u] is larger than left length[%u]\n", __FUNCTION__, __LINE__, n, writeRemaining());
        return false;
    }
    m_dataLength += n;
    return true;
}

// ---- receive buffer ----

int CReceiverBuffer::read(CPacket& packet, bool peek)
{
    CPtcpGuard hold(m_lock);
    const int r = readOffsetLocked(packet, 0, peek);
    if (r == FIFO_DONE && !peek) {
        const uint32_t size = static_cast<uint32_t>(packet.size());
        // Clamped at zero: a 16-byte packet read when only 10 bytes are counted leaves 0, not a
        // wrapped value.
        m_dataLength -= size < m_dataLength ? size : m_dataLength;
    }
    return r;
}

int CReceiverBuffer::read(CPacket&, uint32_t, bool)
{
    QEL_LOG_ERROR("%s %d %s is not implement!\n", __FUNCTION__, __LINE__, "read");
    return 0;
}

int CReceiverBuffer::readOffsetLocked(CPacket& packet, uint32_t offset, bool peek)
{
    // offset only bounds the call; the packet returned is always the queue's front.
    if (offset >= m_dataLength)
        return FIFO_EMPTY_OR_FULL;
    if (m_queue.empty()) {
        QEL_LOG_ERROR("%s %d process crushed!\n", __FUNCTION__, __LINE__);
        return FIFO_ERROR;
    }
    packet = m_queue.front();
    if (!peek)
        m_queue.pop_front();
    return FIFO_DONE;
}

void CReceiverBuffer::pop()
{
    CPtcpGuard hold(m_lock);
    if (m_queue.empty())
        return;
    const uint32_t size = static_cast<uint32_t>(m_queue.front().size());
    // Same clamp as in read, so the count never wraps below zero.
    m_dataLength -= size < m_dataLength ? size : m_dataLength;
    m_queue.pop_front();
}

int CReceiverBuffer::writeOffset(const CPacket& packet, uint32_t offset, uint32_t* size)
{
    CPtcpGuard hold(m_lock);
    return writeOffsetLocked(packet, offset, size);
}

int CReceiverBuffer::writeOffsetLocked(const CPacket& packet, uint32_t offset, uint32_t* size)
{
    if (!packet.valid()) {
        QEL_LOG_ERROR("%s %d invalid param!\n", __FUNCTION__, __LINE__);
        return FIFO_ERROR;
    }
    // Widened so that a large offset cannot wrap. With capacity 100, 90 bytes counted and offset
    // 10, the buffer counts as full.
    if (static_cast<uint64_t>(m_dataLength) + offset >= m_capacity)
        return FIFO_EMPTY_OR_FULL;
    const uint32_t packetSize = static_cast<uint32_t>(packet.size());
    // Offset 0 means the next expected packet, which goes straight into the queue.
    if (offset == 0) {
        m_queue.push_back(packet);
        if (!m_ahead.empty()) {
            // m_base moves to the next expected byte, and each waiting packet that starts exactly
            // there joins the queue. With m_base 0 and a 50-byte packet at key 100, a 100-byte
            // packet at offset 0 makes m_base 100, moves that packet in and ends at 150.
            m_base += packetSize;
            for (auto it = m_ahead.find(m_base); it != m_ahead.end(); it = m_ahead.find(m_base)) {
                m_queue.push_back(it->second);
                m_base += static_cast<uint32_t>(it->second.size());
                m_ahead.erase(it);
            }
            dropOvertaken();
        }
        // When nothing waits, positions restart at 0, so offsets stay relative to the next
        // expected byte.
        if (m_ahead.empty())
            m_base = 0;
    } else {
        // A second packet at the same position replaces the first. The sum wraps modulo 2^32,
        // which dropOvertaken's circular halves allow for.
        m_ahead[offset + m_base] = packet;
    }
    if (size)
        *size = packetSize;
    return FIFO_DONE;
}

// A packet whose start the in-order stream has passed can never be joined; a peer
// that sends overlapping pieces would otherwise leave such packets here for good.
// Those are the keys in the circular half before m_base: erased as one or two ranges of the
// map, not by a walk over every packet held (a peer decides how many there are).
void CReceiverBuffer::dropOvertaken()
{
    // With m_base 0x1000, from is 0x80001000, so keys from 0x80001000 to the end and below 0x1000
    // go. With m_base 0x90000000, only the single range 0x10000000 up to 0x90000000 goes.
    const uint32_t from = m_base - 0x80000000u;
    if (from < m_base) {
        m_ahead.erase(m_ahead.lower_bound(from), m_ahead.lower_bound(m_base));
    } else {
        m_ahead.erase(m_ahead.lower_bound(from), m_ahead.end());
        m_ahead.erase(m_ahead.begin(), m_ahead.lower_bound(m_base));
    }
}

// ---- send buffer ----

int CUdpSendBuffer::write(const CPacket& packet, uint32_t* size)
{
    uint32_t written = 0;
    const int r = writeOffsetLocked(packet, 0, &written);
    // Data is counted only on success; writeOffsetLocked itself stores packets without counting
    // them.
    if (r == FIFO_DONE)
        m_dataLength += written;
    if (size)
        *size = r == FIFO_DONE ? written : 0;
    return r;
}

int CUdpSendBuffer::writeOffsetLocked(const CPacket& packet, uint32_t offset, uint32_t* size)
{
    if (!packet.valid()) {
        QEL_LOG_ERROR("%s %d invalid param!\n", __FUNCTION__, __LINE__);
        return FIFO_ERROR;
    }
    if (packet.size() == 0) {
        QEL_LOG_ERROR("%s:%d, invalid param, packet size=0\n", __FUNCTION__, __LINE__);
        return FIFO_ERROR;
    }
    // A packet is stored whole or not at all; it is never split to fit.
    if (static_cast<uint64_t>(offset) + m_dataLength >= m_capacity || writeRemaining() < packet.size())
        return FIFO_EMPTY_OR_FULL;
    m_packets.push_back(packet);
    // Starts come from the running total m_written, which freeing does not reset, so positions
    // keep growing.
    m_starts.push_back(m_written);
    m_written += packet.size();
    if (size)
        *size = static_cast<uint32_t>(packet.size());
    return FIFO_DONE;
}

int CUdpSendBuffer::readOffset(PtcpPart* part, uint32_t* count, uint32_t /*length*/, uint32_t offset, uint32_t* readLen)
{
    if (!part || !count || !readLen) {
        QEL_LOG_ERROR("%s %d invalid param!\n", __FUNCTION__, __LINE__);
        return FIFO_ERROR;
    }
    if (offset >= m_dataLength) {
        QEL_LOG_ERROR("%s:%d, offset=%u, data_length=%u\n", __FUNCTION__, __LINE__, offset, m_dataLength);
        return FIFO_EMPTY_OR_FULL;
    }
    if (m_starts.empty()) {
        QEL_LOG_ERROR("%s %d offset[%d] process crushed!\n", __FUNCTION__, __LINE__, static_cast<int>(offset));
        return FIFO_ERROR;
    }
    // offset is relative to the oldest kept packet. With starts 1000, 1200, 1500 and sizes 200,
    // 300, 100, offset 200 gives at 1200; upper_bound finds 1500 and the step back lands on 1200.
    const uint64_t at = m_starts.front() + offset;
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), at);
    --it; // not the first: at is at least the front's start
    const CPacket& p = m_packets[static_cast<size_t>(it - m_starts.begin())];
    const uint32_t size = static_cast<uint32_t>(p.size());
    if (at >= *it + size) {
        // beyond the last packet
        QEL_LOG_ERROR("%s %d offset[%d] process crushed!\n", __FUNCTION__, __LINE__, static_cast<int>(offset));
        return FIFO_ERROR;
    }
    const uint32_t left = static_cast<uint32_t>(at - *it);
    // Only packet starts can be read: offset 250 in that example leaves 50 and fails.
    if (left != 0) {
        QEL_LOG_ERROR("offset[%u] is less than size[%u]!\n", left, size);
        return FIFO_ERROR;
    }
    // Hands out the stored packet's buffer and its whole size; the length argument is not used.
    part->data = p.getBuffer();
    part->len = size;
    *count = 1;
    *readLen = size;
    return FIFO_DONE;
}

bool CUdpSendBuffer::consumeReadData(uint32_t length)
{
    if (length > m_dataLength) {
        QEL_LOG_ERROR("consume length[%u] is larger than data length[%u]\n", length, m_dataLength);
        return false;
    }
    // Look before freeing: a refused length leaves the buffer as it was.
    size_t whole = 0;
    uint32_t left = length;
    // length must end on a packet boundary. With sizes 200 and 300, 500 frees both, while 250
    // fails at the second packet because 50 < 300.
    while (left > 0) {
        if (whole == m_packets.size()) {
            QEL_LOG_ERROR("consume length[%u] is larger than data length[%u]\n", length, m_dataLength);
            return false;
        }
        const uint32_t size = static_cast<uint32_t>(m_packets[whole].size());
        if (left < size) {
            QEL_LOG_ERROR("len[%u] is less than packet size[%u]\n", left, size);
            return false;
        }
        left -= size;
        ++whole;
    }
    // The remaining starts are not rebased, so the new front's start becomes the base for
    // readOffset's offsets.
    m_packets.erase(m_packets.begin(), m_packets.begin() + static_cast<std::ptrdiff_t>(whole));
    m_starts.erase(m_starts.begin(), m_starts.begin() + static_cast<std::ptrdiff_t>(whole));
    m_dataLength -= length;
    return true;
}

} // namespace Qel
} // namespace Vantor
