/*
 * Reference-counted packet buffers whose bookkeeping record lives inside the memory it manages.
 * CPacket is a handle whose copies share one PacketInternal through addRef and release, and the
 * last release runs destroy, which hands the memory back. PacketInternal::create gets memory from
 * a PacketManagerInternal according to its policy. Under the system and pool policies one block
 * holds the data, the extra bytes and the record at its end. Under pool-data the data comes from
 * the pool and a heap header holds the extra bytes and the record. The pool is a buddy allocator
 * over pages of one heap region, with a free list per order and a state per page, all guarded by
 * m_lock.
 */
#include "Memory/Packet.h"

#include "Infra3/Log.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Vantor {
namespace Memory {

using Infra::printDebug;
using Infra::printError;
using Infra::printInfo;

namespace {
// Rounds v up to a multiple of a, so roundUp(10, 4) gives 12; it is used with the 4-byte alignment
// and with the page size.
size_t roundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// The size is taken by reference to match m_allocate, through which poolAlloc reports the larger
// size it grants; the heap leaves the size as asked.
void* heapAlloc(size_t& size) { return malloc(size); }
void heapFree(void* p) { free(p); }
void heapCopy(void* dst, const void* src, size_t len) { memcpy(dst, src, len); }

class OldPacketInternal : public PacketInternal {
public:
    OldPacketInternal(PacketManagerInternal* m, uint8_t* block, uint8_t* header, uint8_t* data, size_t size,
                      size_t capacity, uint8_t* extra, size_t extSize)
        : m_manager(m), m_block(block), m_header(header), m_data(data), m_size(size), m_capacity(capacity),
          m_extra(extra), m_extSize(static_cast<uint8_t>(extSize))
    {
    }

    void destroy() override
    {
        // The fields are copied out first because the record lies inside memory freed below, and
        // nothing of the object may be read after its destructor.
        PacketManagerInternal* m = m_manager;
        uint8_t* block = m_block;
        uint8_t* header = m_header;
        this->~OldPacketInternal();
        // Under pool-data, the data block goes back to the pool and the malloc header to the heap,
        // and a zero-size packet has no data block. Otherwise the record sits in the block, and
        // freeing the block frees it.
        if (m->policy() == PacketManagerInternal::POLICY_POOL_DATA) {
            if (block)
                m->poolFree(block);
            free(header);
        } else {
            m->m_free(block);
        }
    }
    int addRef() override { return m_refCount.fetch_add(1) + 1; }
    int release() override
    {
        // At zero the record destroys itself, so the caller must not touch it afterwards; the
        // count returned is the one after the decrement.
        const int n = m_refCount.fetch_sub(1) - 1;
        if (n == 0)
            destroy();
        return n;
    }
    size_t append(const void* data, size_t len) override
    {
        // Copies as much as fits, so capacity 16, size 10 and len 8 copy 6 bytes; a full buffer or
        // null data copies nothing and returns 0.
        size_t n = m_capacity - m_size;
        if (len < n)
            n = len;
        if (n > 0 && data) {
            m_manager->m_copy(m_data + m_size, data, n);
            m_size += n;
            return n;
        }
        return 0;
    }
    uint8_t* getBuffer() override { return m_data; }
    size_t size() override { return m_size; }
    bool resize(size_t len) override
    {
        // Moves the end within capacity only; bytes exposed by growing keep whatever the memory
        // held.
        if (len > m_capacity)
            return false;
        m_size = len;
        return true;
    }
    size_t capacity() override { return m_capacity; }
    uint8_t* extraBuffer() override { return m_extra; }
    size_t extraSize() override { return m_extSize; }

private:
    std::atomic<int> m_refCount{1};
    PacketManagerInternal* m_manager;
    uint8_t* m_block;  // what goes back to the allocator (policies 1, 2) or the pool (3)
    uint8_t* m_header; // heap header block (policy 3)
    uint8_t* m_data;
    size_t m_size;
    size_t m_capacity;
    uint8_t* m_extra;
    // One byte wide, which is why create refuses extSize above 255.
    uint8_t m_extSize;
};

const size_t kRecord = sizeof(OldPacketInternal);
const size_t kRecordAlign = alignof(OldPacketInternal);

// The record sits in the last bytes of its block, moved down to its own alignment.
uint8_t* recordAt(uint8_t* blockEnd)
{
    // Example with a 48-byte record aligned to 8: an end at 0x1000 gives 0x0FD0, and an end at
    // 0x1004 also gives 0x0FD0.
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(blockEnd) - kRecord) & ~(kRecordAlign - 1));
}
} // namespace

PacketInternal* PacketInternal::create(size_t size, size_t extSize, PacketManagerInternal* m)
{
    if (!m)
        m = PacketManagerInternal::instance();
    if (extSize > 255)
        return nullptr; // the extra size is one byte wide
    const size_t a = m->alignment();
    // Sizes are kept to the 4-byte alignment; the slack lets the record find its own.
    const size_t h = roundUp(extSize + kRecord + kRecordAlign - 1, a);
    const int policy = m->policy();
    if (policy == PacketManagerInternal::POLICY_SYSTEM || policy == PacketManagerInternal::POLICY_POOL) {
        // m_allocate may enlarge granted: with the pool and 4096-byte pages, size 10 and h 64 ask
        // for 76 and get 4096, so capacity is 4032 while size stays 10.
        size_t granted = roundUp(size, a) + h;
        uint8_t* block = static_cast<uint8_t*>(m->m_allocate(granted));
        if (!block) {
            printInfo("PacketInternal::create(): NO enough, need size(%zu) ext(%zu)\n", size, extSize);
            return nullptr;
        }
        const size_t capacity = granted - h;
        // Layout: data from the block start for capacity bytes, then the extra bytes, then the
        // record at the end.
        return new (recordAt(block + granted)) OldPacketInternal(m, block, nullptr, block, size, capacity, block + capacity, extSize);
    }
    if (policy == PacketManagerInternal::POLICY_POOL_DATA) {
        uint8_t* data = nullptr;
        size_t capacity = 0;
        // A zero-size packet gets no data block; otherwise poolAlloc raises capacity to the whole
        // pages it grants.
        if (size > 0) {
            capacity = size;
            data = static_cast<uint8_t*>(m->poolAlloc(capacity));
            if (!data) {
                printInfo("PacketInternal::create(): 2 NO enough, need size(%zu) ext(%zu)\n", size, extSize);
                return nullptr;
            }
        }
        uint8_t* header = static_cast<uint8_t*>(malloc(h));
        if (!header) {
            // The data block goes back to the pool, and poolFree ignores the null left by a zero
            // size.
            m->poolFree(data);
            printError("[%s:%d] tid:%d, PacketInternal::create(): malloc failured! size(%zu)\n", __FILE__, __LINE__,
                       Infra::getCurrentThreadId(), h);
            return nullptr;
        }
        // The extra bytes open the header and the record closes it.
        return new (recordAt(header + h)) OldPacketInternal(m, data, header, data, size, capacity, header, extSize);
    }
    // Any other policy yields no packet.
    printDebug("tracepoint: %s, %d.\n", __FILE__, __LINE__);
    return nullptr;
}

CPacket::CPacket() : m_internal(nullptr) {}

CPacket::CPacket(size_t size, size_t extSize) : m_internal(PacketInternal::create(size, extSize)) {}

CPacket::CPacket(size_t size, size_t extSize, PacketManagerInternal& manager)
    : m_internal(PacketInternal::create(size, extSize, &manager))
{
}

CPacket::CPacket(const CPacket& other) : m_internal(other.m_internal)
{
    if (m_internal)
        m_internal->addRef();
}

CPacket& CPacket::operator=(const CPacket& other)
{
    // Comparing pointers covers self-assignment and two handles to one packet; the new reference
    // is taken before the old one is dropped.
    if (m_internal != other.m_internal) {
        if (other.m_internal)
            other.m_internal->addRef();
        if (m_internal)
            m_internal->release();
        m_internal = other.m_internal;
    }
    return *this;
}

CPacket::~CPacket()
{
    if (m_internal)
        m_internal->release();
}

size_t CPacket::size() const { return m_internal ? m_internal->size() : 0; }
uint8_t* CPacket::getBuffer() const { return m_internal ? m_internal->getBuffer() : nullptr; }
size_t CPacket::append(const void* data, size_t len) { return m_internal ? m_internal->append(data, len) : 0; }
bool CPacket::resize(size_t len) { return m_internal ? m_internal->resize(len) : false; }
size_t CPacket::capacity() const { return m_internal ? m_internal->capacity() : 0; }
bool CPacket::valid() const { return m_internal != nullptr; }

int CPacket::reset()
{
    if (!m_internal)
        return 0;
    // Returns the count left after this handle's release: 0 when it was the last one.
    const int n = m_internal->release();
    m_internal = nullptr;
    return n;
}

PacketManagerInternal* PacketManagerInternal::instance()
{
    // Kept until the process ends: packets held by other singletons may be freed late.
    static PacketManagerInternal* manager = new PacketManagerInternal(POLICY_SYSTEM);
    return manager;
}

PacketManagerInternal::PacketManagerInternal(int policy, size_t poolSize, size_t pageSize)
    : m_policy(policy), m_alignment(4), m_poolSize(poolSize),
      m_pageSize(pageSize), m_pageShift(0), m_blockCount(0), m_orderCount(0), m_origin(nullptr), m_base(nullptr)
{
    // The system policy uses the heap directly and builds no pool.
    if (policy == POLICY_SYSTEM) {
        printInfo("CPacketManager: System Policy\n");
        m_allocate = Infra::TFunction1<void*, size_t&>(&heapAlloc);
        m_free = Infra::TFunction1<void, void*>(&heapFree);
        m_copy = Infra::TFunction3<void, void*, const void*, size_t>(&heapCopy);
        return;
    }
    // Any other policy leaves the functions unset, and create returns null for such a manager.
    if (policy != POLICY_POOL && policy != POLICY_POOL_DATA)
        return;
    m_allocate = Infra::TFunction1<void*, size_t&>(&PacketManagerInternal::poolAlloc, this);
    m_free = Infra::TFunction1<void, void*>(&PacketManagerInternal::poolFree, this);
    m_copy = Infra::TFunction3<void, void*, const void*, size_t>(&PacketManagerInternal::poolCopy, this);
    // Smallest shift with 2^shift >= pageSize, so 4096 gives 12.
    while ((size_t(1) << m_pageShift) < m_pageSize)
        ++m_pageShift;
    m_blockCount = static_cast<int>(m_poolSize / m_pageSize);
    int log2Blocks = 0;
    // log2Blocks is the floor of log2 of the page count: 10 pages give 3, so orders 0 to 3 cover
    // blocks of 1 to 8 pages.
    while ((1 << (log2Blocks + 1)) <= m_blockCount)
        ++log2Blocks;
    m_orderCount = log2Blocks + 1;
    // One spare page lets m_base be rounded up to a page boundary while still holding every page.
    m_origin = static_cast<uint8_t*>(malloc((static_cast<size_t>(m_blockCount) + 1) * m_pageSize));
    QEL_ASSERT(NULL != m_origin);
    m_base = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(m_origin), m_pageSize));
    m_blocks.resize(static_cast<size_t>(m_blockCount));
    for (int i = 0; i < m_blockCount; ++i)
        m_blocks[i] = Block{i, 0, m_base + static_cast<size_t>(i) * m_pageSize, -1, -1};
    m_freeLists.resize(static_cast<size_t>(m_orderCount));
    int next = 0;
    // The pages are cut into the largest power-of-two runs from the front, so 10 pages give an
    // order-3 block at 0 and an order-1 block at 8. The head page of a free block holds state
    // order + 1, an allocated head holds ~order, and every other page holds 0.
    for (int k = m_orderCount - 1; k >= 0; --k) {
        while (next + (1 << k) <= m_blockCount) {
            m_blocks[next].state = k + 1;
            pushBack(k, next);
            next += 1 << k;
        }
    }
    printInfo("CPacketManager: malloc total(%zu) pagesize(%zu)blockCount (%d) ManagermentSize(%zu)\n", m_poolSize,
              m_pageSize, m_blockCount, static_cast<size_t>(m_blockCount + m_orderCount) * 20);
    printInfo("                AddrRange(%p-%p)\n", static_cast<void*>(m_base),
              static_cast<void*>(m_base + m_poolSize));
}

PacketManagerInternal::~PacketManagerInternal() { free(m_origin); }

// Smallest order whose 2^order pages hold size: with 4096-byte pages, 4096 gives 0, 4097 gives v =
// 2 and so order 1, and 8193 gives v = 4 and so order 2.
int PacketManagerInternal::orderFor(size_t size) const
{
    if (size <= m_pageSize)
        return 0;
    size_t v = (size - 1) >> (m_pageShift - 1);
    int k = 0;
    while (v > 1) {
        v >>= 1;
        ++k;
    }
    return k;
}

// Lists are linked through block indices, with -1 marking no neighbour.
void PacketManagerInternal::pushBack(int order, int index)
{
    FreeList& l = m_freeLists[order];
    m_blocks[index].prev = l.tail;
    m_blocks[index].next = -1;
    if (l.tail >= 0)
        m_blocks[l.tail].next = index;
    else
        l.head = index;
    l.tail = index;
}

void PacketManagerInternal::unlinkBlock(int order, int index)
{
    FreeList& l = m_freeLists[order];
    Block& b = m_blocks[index];
    if (b.prev >= 0)
        m_blocks[b.prev].next = b.next;
    else
        l.head = b.next;
    if (b.next >= 0)
        m_blocks[b.next].prev = b.prev;
    else
        l.tail = b.prev;
    b.next = b.prev = -1;
}

void* PacketManagerInternal::poolAlloc(size_t& size)
{
    const int k = orderFor(size);
    int idx = -1;
    {
        Infra::CMutexGuard guard(m_lock);
        int j = k;
        // Finds the smallest order at or above k that has a free block; if none is left, the
        // result is null.
        while (j < m_orderCount && m_freeLists[j].tail < 0)
            ++j;
        if (j < m_orderCount) {
            idx = m_freeLists[j].tail;
            unlinkBlock(j, idx);
            // Splitting frees the lower half at each order and goes on with the upper half: taking
            // order 0 from an order-2 block at 4 frees 4 at order 1 and 6 at order 0, then hands
            // out 7 marked ~0.
            while (j > k) {
                --j;
                m_blocks[idx].state = j + 1;
                pushBack(j, idx);
                idx += 1 << j;
            }
            m_blocks[idx].state = ~k;
        }
    }
    if (idx < 0) {
        printInfo("CPacket No Free Space\n");
        return nullptr;
    }
    // The caller's size becomes the whole granted size, which create uses as capacity.
    size = (static_cast<size_t>(1) << k) * m_pageSize;
    return m_blocks[idx].addr;
}

void PacketManagerInternal::poolFree(void* p)
{
    if (!p)
        return;
    // The page index comes from the address, and only a head page handed out by poolAlloc carries
    // the allocated state ~order.
    const long id = static_cast<long>((static_cast<uint8_t*>(p) - m_base) >> m_pageShift);
    QEL_ASSERT(id >= 0);
    QEL_ASSERT(id < m_blockCount);
    Infra::CMutexGuard guard(m_lock);
    int idx = static_cast<int>(id);
    QEL_ASSERT_MSG(m_blocks[idx].state < 0, "block is not allocated");
    int k = ~m_blocks[idx].state;
    m_blocks[idx].state = 0;
    // Merges with the buddy while it is a free head of the same order, so freeing 7 from the split
    // above joins 6 into order 1 and then 4 into order 2. A buddy past the last page, as for the
    // order-1 block at 8 of 10 pages, stops the merge.
    while (k + 1 < m_orderCount) {
        const int buddy = idx ^ (1 << k);
        if (buddy >= m_blockCount || m_blocks[buddy].state != k + 1)
            break;
        unlinkBlock(k, buddy);
        m_blocks[buddy].state = 0;
        idx &= ~(1 << k);
        ++k;
    }
    m_blocks[idx].state = k + 1;
    pushBack(k, idx);
}

void PacketManagerInternal::poolCopy(void* dst, const void* src, size_t len) { memcpy(dst, src, len); }

int PacketManagerInternal::freeBlockCount(int order)
{
    Infra::CMutexGuard guard(m_lock);
    int n = 0;
    // Counts by walking the list, so the cost grows with the number of free blocks.
    for (int i = m_freeLists[order].head; i >= 0; i = m_blocks[i].next)
        ++n;
    return n;
}

} // namespace Memory
} // namespace Vantor
