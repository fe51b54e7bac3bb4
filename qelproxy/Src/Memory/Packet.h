// Reference-counted packet buffers from the heap or from the buddy pool.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "QelPacket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantor {
namespace Memory {

class PacketManagerInternal;

// The shared buffer behind CPacket handles.
class PacketInternal {
public:
    // A new buffer whose data size is `size` (bytes not initialised), or null.
    static PacketInternal* create(size_t size, size_t extSize, PacketManagerInternal* manager = nullptr);

    virtual void destroy() = 0;
    virtual int addRef() = 0;
    virtual int release() = 0; // remaining count; destroyed at 0
    virtual size_t append(const void* data, size_t len) = 0;
    virtual uint8_t* getBuffer() = 0;
    virtual size_t size() = 0;
    virtual bool resize(size_t len) = 0;
    virtual size_t capacity() = 0;
    virtual uint8_t* extraBuffer() = 0;
    virtual size_t extraSize() = 0;

protected:
    virtual ~PacketInternal() = default;
};

// Where buffers come from. Policy 1 "System": the C library heap; 2: buffer and
// header in one pool block; 3: data from the pool, header from the heap.
class PacketManagerInternal {
public:
    enum { POLICY_SYSTEM = 1, POLICY_POOL = 2, POLICY_POOL_DATA = 3, POLICY_NONE = 4 };

    static PacketManagerInternal* instance();

    explicit PacketManagerInternal(int policy, size_t poolSize = 2097152, size_t pageSize = 1024);
    ~PacketManagerInternal();
    PacketManagerInternal(const PacketManagerInternal&) = delete;
    PacketManagerInternal& operator=(const PacketManagerInternal&) = delete;

    int policy() const { return m_policy; }
    size_t alignment() const { return m_alignment; }

    // The policy's operations: allocate takes the requested size and gives the granted one.
    Infra::TFunction1<void*, size_t&> m_allocate;
    Infra::TFunction1<void, void*> m_free;
    Infra::TFunction3<void, void*, const void*, size_t> m_copy;

    // Buddy pool.
    void* poolAlloc(size_t& size);
    void poolFree(void* p);
    void poolCopy(void* dst, const void* src, size_t len);
    int orderCount() const { return m_orderCount; }
    int freeBlockCount(int order); // blocks on that order's free list
    // Order of a request: sizes up to one page take order 0.
    int orderFor(size_t size) const;

private:
    struct Block {
        int index;
        int state; // 0 inside a block, k+1 free head of order k, ~k allocated head of order k
        uint8_t* addr;
        int next;
        int prev;
    };
    struct FreeList {
        int head = -1;
        int tail = -1;
    };
    void pushBack(int order, int index);
    void unlinkBlock(int order, int index);

    int m_policy;
    size_t m_alignment;
    size_t m_poolSize;
    size_t m_pageSize;
    int m_pageShift;
    int m_blockCount;
    int m_orderCount;
    uint8_t* m_origin;
    uint8_t* m_base;
    std::vector<Block> m_blocks;
    std::vector<FreeList> m_freeLists;
    Infra::CMutex m_lock;
};

} // namespace Memory
} // namespace Vantor
