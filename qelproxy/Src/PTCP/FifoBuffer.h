// Packet buffers of a PTCP connection. They hold whole packets, never loose bytes:
// a packet goes in and comes out as one unit, which keeps message boundaries.
#pragma once

#include "Infra3/Mutex.h"
#include "Memory/Packet.h"

#include <cstdint>
#include <deque>
#include <map>

namespace Vantor {
namespace Qel {

using Memory::CPacket;

// Results of the packet operations.
enum { FIFO_ERROR = 0, FIFO_DONE = 1, FIFO_EMPTY_OR_FULL = 2 };

// One piece of a gather list.
struct PtcpPart {
    const uint8_t* data;
    uint32_t len;
};

class CFifoBuffer {
public:
    explicit CFifoBuffer(uint32_t capacity);
    virtual ~CFifoBuffer();
    CFifoBuffer(const CFifoBuffer&) = delete;
    CFifoBuffer& operator=(const CFifoBuffer&) = delete;

    // The first in-order packet, left in place with peek.
    virtual int read(CPacket& packet, bool peek);
    virtual int read(CPacket& packet, uint32_t offset, bool peek);
    virtual void pop();
    virtual int write(const CPacket& packet, uint32_t* size);
    virtual int readOffset(PtcpPart* part, uint32_t* count, uint32_t length, uint32_t offset, uint32_t* readLen);
    virtual int writeOffset(const CPacket& packet, uint32_t offset, uint32_t* size);
    virtual bool consumeReadData(uint32_t length);
    virtual int writeOffsetLocked(const CPacket& packet, uint32_t offset, uint32_t* size);

    bool setCapacity(uint32_t n);
    uint32_t getCapacity() const { return m_capacity; }
    bool getDataLength(uint32_t& out) const;
    void getWriteRemaining(uint32_t* out) const;
    uint32_t writeRemaining() const { return m_capacity - m_dataLength; }
    // Adds bytes already stored out of order to the in-order length.
    bool consumeWriteBuffer(uint32_t n);

protected:
    uint32_t m_capacity;
    uint32_t m_dataLength = 0;
    Infra::CReentrantMutex m_lock;
    std::deque<CPacket> m_queue;
};

class CReceiverBuffer : public CFifoBuffer {
public:
    explicit CReceiverBuffer(uint32_t capacity) : CFifoBuffer(capacity) {}

    int read(CPacket& packet, bool peek) override;
    int read(CPacket& packet, uint32_t offset, bool peek) override;
    void pop() override;
    int writeOffset(const CPacket& packet, uint32_t offset, uint32_t* size) override;
    int writeOffsetLocked(const CPacket& packet, uint32_t offset, uint32_t* size) override;

    int readOffsetLocked(CPacket& packet, uint32_t offset, bool peek);

    size_t queuedPackets() const { return m_queue.size(); }
    size_t heldAhead() const { return m_ahead.size(); }
    uint32_t base() const { return m_base; }

private:
    void dropOvertaken();

    // Packets ahead of a hole, keyed by offset + m_base.
    std::map<uint32_t, CPacket> m_ahead;
    uint32_t m_base = 0;
};

// Unacknowledged packets in sequence order; guarded by the connection's lock.
class CUdpSendBuffer : public CFifoBuffer {
public:
    explicit CUdpSendBuffer(uint32_t capacity) : CFifoBuffer(capacity) {}

    int write(const CPacket& packet, uint32_t* size) override;
    int readOffset(PtcpPart* part, uint32_t* count, uint32_t length, uint32_t offset, uint32_t* readLen) override;
    bool consumeReadData(uint32_t length) override;
    int writeOffsetLocked(const CPacket& packet, uint32_t offset, uint32_t* size) override;

    size_t packetCount() const { return m_packets.size(); }

private:
    std::deque<CPacket> m_packets;
    // Where each packet starts, counted from the first byte ever written, so a segment's
    // packet is found by a binary search instead of a walk over every packet before it.
    std::deque<uint64_t> m_starts;
    uint64_t m_written = 0; // bytes ever written
};

} // namespace Qel
} // namespace Vantor
