// Reference-counted data buffer: every payload the library's interfaces take or hand out.
#pragma once

#include "qelproxy.h"

#include <cstddef>
#include <cstdint>

namespace Vantor {
namespace Memory {

class PacketInternal;
class PacketManagerInternal;

// Copies share one buffer; the last handle frees it.
class QEL_EXPORT CPacket {
public:
    CPacket();
    // Stays empty (not valid) when no buffer could be had.
    explicit CPacket(size_t size, size_t extSize = 0);
    // From a given manager instead of the process-wide one.
    CPacket(size_t size, size_t extSize, PacketManagerInternal& manager);
    CPacket(const CPacket& other);
    CPacket& operator=(const CPacket& other);
    virtual ~CPacket();

    size_t size() const;
    uint8_t* getBuffer() const;
    // Copies at most capacity - size bytes behind the data; returns the bytes copied.
    size_t append(const void* data, size_t len);
    bool resize(size_t len);
    size_t capacity() const;
    // The buffer's remaining reference count (0 when this was the last handle).
    int reset();
    bool valid() const;

private:
    PacketInternal* m_internal;
};

} // namespace Memory
} // namespace Vantor
