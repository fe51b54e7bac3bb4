/*
 * Tests CPacket and PacketManagerInternal. CPacket is a handle to a reference-counted buffer, and
 * its copies share one block. PacketManagerInternal is a buddy allocator over a pool of kPool
 * bytes cut into kPage pages. orderFor maps a size to the smallest order whose block, kPage
 * shifted left by the order, holds it. poolAlloc splits a larger free block down to that order and
 * writes the granted size back. poolFree merges a block with its buddy whenever both are free, so
 * expectPoolWhole checks that one top-order block remains once everything is returned.
 */
#include "Memory/Packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace Vantor::Memory;

namespace {
// 2097152 bytes in 1024-byte pages is 2048 pages, which is 2 to the 11th, so orders run from 0 to
// 11: twelve in all.
const size_t kPool = 2097152;
const size_t kPage = 1024;

// Whole pool free again: one block of the highest order, nothing on the other lists.
void expectPoolWhole(PacketManagerInternal& m)
{
    for (int k = 0; k < m.orderCount() - 1; ++k)
        EXPECT_EQ(m.freeBlockCount(k), 0) << "order " << k;
    EXPECT_EQ(m.freeBlockCount(m.orderCount() - 1), 1);
}
} // namespace

TEST(CPacketTest, AppendStopsAtCapacity)
{
    CPacket p(12, 0);
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.size(), 12u);
    EXPECT_EQ(p.capacity(), 12u);
    // resize(0) empties the packet but keeps its buffer. append copies at most the remaining room
    // and returns how much it took.
    EXPECT_TRUE(p.resize(0));
    const char data[] = "0123456789AB";
    EXPECT_EQ(p.append(data, 12), 12u);
    EXPECT_EQ(p.size(), 12u);
    EXPECT_EQ(memcmp(p.getBuffer(), data, 12), 0);
    // The packet is full, so append takes nothing. resize past the capacity fails and leaves the
    // size unchanged.
    EXPECT_EQ(p.append("x", 1), 0u);
    EXPECT_FALSE(p.resize(13));
    EXPECT_EQ(p.size(), 12u);
    EXPECT_TRUE(p.resize(5));
    // From size 5, the 7 bytes of room take all 6 bytes, giving size 11.
    EXPECT_EQ(p.append("xyzuvw", 6), 6u);
    EXPECT_EQ(p.size(), 11u);
    EXPECT_EQ(memcmp(p.getBuffer(), "01234xyzuv", 10), 0);
}

TEST(CPacketTest, CapacityIsRoundedToFourBytes)
{
    // Capacity is rounded up to a multiple of 4 (13 becomes 16, 1501 becomes 1504), while size
    // stays at the request.
    const size_t sizes[][2] = {{0, 0}, {1, 4}, {13, 16}, {1500, 1500}, {1501, 1504}};
    for (auto& s : sizes) {
        CPacket p(s[0]);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.capacity(), s[1]) << s[0];
        EXPECT_EQ(p.size(), s[0]);
    }
}

TEST(CPacketTest, EmptyPacketGivesZeroes)
{
    // A default packet has no buffer, so every call reports zero or false.
    CPacket p;
    EXPECT_FALSE(p.valid());
    EXPECT_EQ(p.size(), 0u);
    EXPECT_EQ(p.getBuffer(), nullptr);
    EXPECT_EQ(p.append("a", 1), 0u);
    EXPECT_FALSE(p.resize(0));
    EXPECT_EQ(p.reset(), 0);
}

TEST(CPacketTest, CopiesShareOneBufferAndResetCounts)
{
    CPacket a(8);
    CPacket b(a);
    CPacket c;
    c = b;
    // Self-assignment must leave the reference count unchanged.
    c = c;
    EXPECT_EQ(a.getBuffer(), c.getBuffer());
    a.getBuffer()[0] = 0x5A;
    EXPECT_EQ(b.getBuffer()[0], 0x5A);
    // reset returns the references left after dropping this handle: three handles share the
    // buffer, so c leaves 2, b leaves 1 and a leaves 0.
    EXPECT_EQ(c.reset(), 2);
    EXPECT_FALSE(c.valid());
    EXPECT_EQ(b.reset(), 1);
    EXPECT_EQ(a.reset(), 0);
}

TEST(PacketPoolTest, OrderTable)
{
    PacketManagerInternal m(PacketManagerInternal::POLICY_POOL, kPool, kPage);
    EXPECT_EQ(m.orderCount(), 12);
    // Order 0 covers up to one page, including size 0. Each order doubles the block size, so 1025
    // bytes need order 1 and 4097 bytes need order 3.
    const size_t cases[][2] = {{0, 0},    {1, 0},    {100, 0},  {512, 0},  {1024, 0}, {1025, 1},
                               {2048, 1}, {2049, 2}, {4096, 2}, {4097, 3}, {kPool, 11}};
    for (auto& c : cases)
        EXPECT_EQ(m.orderFor(c[0]), static_cast<int>(c[1])) << c[0];
}

TEST(PacketPoolTest, SplitGrantsPowerOfTwoAndFreeMergesBack)
{
    PacketManagerInternal m(PacketManagerInternal::POLICY_POOL, kPool, kPage);
    expectPoolWhole(m);
    struct {
        size_t request;
        size_t granted;
        int order;
    } cases[] = {{1, 1024, 0}, {512, 1024, 0}, {1025, 2048, 1}, {5000, 8192, 3}, {kPool, kPool, 11}};
    for (auto& c : cases) {
        size_t size = c.request;
        void* p = m.poolAlloc(size);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(size, c.granted);
        // Splitting the one top block leaves one free block on every order in between.
        for (int k = 0; k < m.orderCount(); ++k)
            EXPECT_EQ(m.freeBlockCount(k), (k >= c.order && k < 11) ? 1 : 0) << c.request << " order " << k;
        memset(p, 0xAB, size);
        m.poolFree(p);
        expectPoolWhole(m);
    }
}

TEST(PacketPoolTest, BuddiesMergeOnlyWhenBothFree)
{
    PacketManagerInternal m(PacketManagerInternal::POLICY_POOL, kPool, kPage);
    size_t s1 = 100, s2 = 100, s3 = 100;
    uint8_t* a = static_cast<uint8_t*>(m.poolAlloc(s1));
    uint8_t* b = static_cast<uint8_t*>(m.poolAlloc(s2));
    uint8_t* c = static_cast<uint8_t*>(m.poolAlloc(s3));
    ASSERT_TRUE(a && b && c);
    // The first two order-0 requests are the halves of one order-1 block. c then has to split
    // another order-1 block.
    EXPECT_EQ(static_cast<size_t>(a > b ? a - b : b - a), kPage); // a and b are buddies
    // c was split from an order-1 block, so c's buddy page is free on order 0.
    EXPECT_EQ(m.freeBlockCount(0), 1);
    m.poolFree(a);
    EXPECT_EQ(m.freeBlockCount(0), 2); // b still taken: no merge
    EXPECT_EQ(m.freeBlockCount(1), 0);
    m.poolFree(b);
    EXPECT_EQ(m.freeBlockCount(0), 1); // a+b merged; c keeps its buddy apart
    EXPECT_EQ(m.freeBlockCount(1), 1);
    m.poolFree(c);
    expectPoolWhole(m);
}

TEST(PacketPoolTest, ExhaustionGivesNullAndEmptyPacket)
{
    PacketManagerInternal m(PacketManagerInternal::POLICY_POOL, kPool, kPage);
    size_t all = kPool;
    void* p = m.poolAlloc(all);
    ASSERT_NE(p, nullptr);
    size_t one = 1;
    // With the whole pool taken even one byte fails, and a CPacket built from this manager is
    // invalid.
    EXPECT_EQ(m.poolAlloc(one), nullptr);
    CPacket none(10, 0, m);
    EXPECT_FALSE(none.valid());
    m.poolFree(p);
    size_t tooBig = kPool + 1;
    EXPECT_EQ(m.poolAlloc(tooBig), nullptr);
    CPacket big(kPool, 0, m); // the header does not fit beside a whole-pool buffer
    EXPECT_FALSE(big.valid());
    // 1000 bytes plus the packet's own overhead still fit in the pool.
    CPacket fits(1000, 0, m);
    EXPECT_TRUE(fits.valid());
}

TEST(PacketPoolTest, PacketsFromEachPolicy)
{
    struct {
        int policy;
        size_t size;
        bool valid;
        size_t minCapacity, maxCapacity;
    } cases[] = {
        {PacketManagerInternal::POLICY_POOL, 1000, true, 1000, 2048},
        {PacketManagerInternal::POLICY_POOL, 0, true, 0, 1024},
        {PacketManagerInternal::POLICY_POOL_DATA, 1025, true, 2048, 2048},
        {PacketManagerInternal::POLICY_POOL_DATA, 0, true, 0, 0},
        {PacketManagerInternal::POLICY_NONE, 10, false, 0, 0},
        {0, 10, false, 0, 0},
    };
    for (auto& c : cases) {
        PacketManagerInternal m(c.policy, kPool, kPage);
        {
            CPacket p(c.size, 8, m);
            EXPECT_EQ(p.valid(), c.valid) << c.policy << "/" << c.size;
            if (!p.valid())
                continue;
            EXPECT_GE(p.capacity(), c.minCapacity);
            EXPECT_LE(p.capacity(), c.maxCapacity);
            EXPECT_TRUE(p.resize(0));
            std::vector<uint8_t> fill(p.capacity(), 0x3C);
            EXPECT_EQ(p.append(fill.data(), fill.size()), fill.size());
        }
        expectPoolWhole(m); // the packet's block went back
    }
}

TEST(PacketPoolTest, HandlesDroppedOnManyThreadsFreeTheBlockOnce)
{
    PacketManagerInternal m(PacketManagerInternal::POLICY_POOL, kPool, kPage);
    for (int round = 0; round < 20; ++round) {
        CPacket p(3000, 0, m);
        ASSERT_TRUE(p.valid());
        std::vector<std::thread> ts;
        for (int i = 0; i < 4; ++i)
            ts.emplace_back([copy = p]() mutable {
                for (int k = 0; k < 100; ++k) {
                    CPacket a(copy);
                    CPacket b;
                    b = a;
                    a.reset();
                }
            });
        p.reset();
        for (auto& t : ts)
            t.join();
        expectPoolWhole(m);
    }
}

TEST(PacketPoolTest, ConcurrentAllocAndFreeKeepThePoolWhole)
{
    PacketManagerInternal m(PacketManagerInternal::POLICY_POOL, kPool, kPage);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&m, t] {
            std::vector<CPacket> held;
            for (int k = 0; k < 300; ++k) {
                // Sizes from (k*37 + t*101) % 9000 spread over several orders. Keeping only the 10
                // newest packets per thread mixes frees in with allocations.
                held.emplace_back(static_cast<size_t>((k * 37 + t * 101) % 9000), 0, m);
                if (held.size() > 10)
                    held.erase(held.begin());
            }
        });
    for (auto& t : ts)
        t.join();
    expectPoolWhole(m);
}

TEST(PacketPoolDeathTest, FreeingAForeignAddressStops)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A 16-page pool keeps the death tests small.
    PacketManagerInternal m(PacketManagerInternal::POLICY_POOL, 16 * kPage, kPage);
    size_t s = 1;
    uint8_t* p = static_cast<uint8_t*>(m.poolAlloc(s));
    // An address 64 pages before the block lies outside the 16-page pool, so it has no valid block
    // id and the assertion stops the process.
    EXPECT_DEATH(m.poolFree(p - 64 * kPage), "assertion \\(id >= 0\\)");
    m.poolFree(p);
    // Freeing the same block a second time is caught as a block that is not allocated.
    EXPECT_DEATH(m.poolFree(p), "block is not allocated");
}
