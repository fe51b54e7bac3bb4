#include "StartupHeap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

bool ReserveStartupHeap(std::size_t bytes)
{
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    constexpr std::size_t kPiece = 64 * 1024; // below the mmap threshold: taken from the heap
    constexpr int kMaxPieces = 64;
    if (bytes < kHugePage || bytes > (std::size_t(1) << 30))
        return false;
    // The heap keeps this much beyond its top whenever it grows or trims.
    if (mallopt(M_TOP_PAD, int(bytes)) != 1)
        return false;
    auto* const before = static_cast<char*>(sbrk(0));
    void* pieces[kMaxPieces];
    int taken = 0;
    // What is left of the present top goes first; the piece it cannot hold grows the heap.
    while (taken < kMaxPieces && static_cast<char*>(sbrk(0)) == before) {
        pieces[taken] = std::malloc(kPiece);
        if (!pieces[taken])
            break;
        ++taken;
    }
    const bool grown = static_cast<char*>(sbrk(0)) != before;
    for (int i = 0; i < taken; ++i)
        std::free(pieces[i]);
    // Read after the frees: they may give the piece beyond the pad back.
    auto* const after = static_cast<char*>(sbrk(0));
    if (!grown || before == reinterpret_cast<char*>(-1) || after <= before)
        return false;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(after) & ~(kHugePage - 1);
    if (from >= to)
        return false;
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
#else
    (void)bytes;
    return false;
#endif
}
