// The start-up's heap reservation: the heap grows at once and carries the huge-page advice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "startup/StartupHeap.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

bool SanitizedAllocator()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

std::uintptr_t Break()
{
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// Bytes of [from, to) that lie in mappings of this process carrying the huge-page advice.
std::size_t AdvisedBytes(std::uintptr_t from, std::uintptr_t to)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::uintptr_t start = 0, end = 0;
    std::size_t advised = 0;
    while (std::getline(smaps, line)) {
        unsigned long long a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(' ') > line.find('-')) {
            start = std::uintptr_t(a);
            end = std::uintptr_t(b);
            continue;
        }
        if (line.rfind("VmFlags:", 0) != 0)
            continue;
        std::istringstream flags(line.substr(8));
        std::string flag;
        bool hugeAdvised = false;
        while (flags >> flag)
            hugeAdvised = hugeAdvised || flag == "hg";
        const std::uintptr_t lo = std::max(start, from), hi = std::min(end, to);
        if (hugeAdvised && lo < hi)
            advised += hi - lo;
    }
    return advised;
}

TEST(StartupHeap, GrowsTheHeapOnceAndAdvisesHugePagesOnIt)
{
    if (SanitizedAllocator())
        GTEST_SKIP() << "the sanitizer's allocator does not use the heap";
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
        GTEST_SKIP() << "no transparent huge pages in this kernel";
    const std::size_t bytes = 16 * kMiB;
    const std::uintptr_t before = Break();
    ASSERT_EQ(AdvisedBytes(before, before + bytes), 0u);

    ASSERT_TRUE(ReserveStartupHeap(bytes));
    const std::uintptr_t after = Break();
    // The pad at once (less what was left of the old top), not the few pages a piece needs.
    EXPECT_GE(after - before, bytes - kMiB);
    // All of it but the unaligned ends (at most a huge page each).
    EXPECT_GE(AdvisedBytes(before, after), bytes - 4 * kMiB);
}

struct Refused {
    std::size_t bytes;
    const char* why;
};

TEST(StartupHeap, RefusesSizesOutsideItsRangeWithoutTouchingTheHeap)
{
    if (SanitizedAllocator())
        GTEST_SKIP() << "the sanitizer's allocator does not use the heap";
    const Refused cases[] = {
        {0, "nothing"},
        {kMiB, "less than a huge page"},
        {std::size_t(4) << 30, "more than a gigabyte"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.why);
        const std::uintptr_t before = Break();
        EXPECT_FALSE(ReserveStartupHeap(c.bytes));
        EXPECT_EQ(Break(), before);
    }
}

} // namespace
