/*
 * Checks the Windows-style word and colour macros from wincompat.h against fixed values.
 */
#include <gtest/gtest.h>
#include "wincompat.h"

TEST(WinCompat, WordMacrosSplitAndJoin)
{
    struct Case { uint32_t value; WORD lo; WORD hi; };
    const Case cases[] = {
        {0x00000000u, 0x0000, 0x0000},
        {0x12345678u, 0x5678, 0x1234},
        {0xFFFF0001u, 0x0001, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LOWORD(c.value), c.lo);
        EXPECT_EQ(HIWORD(c.value), c.hi);
        // MAKELONG(lo, hi) must rebuild the value: 0x5678 and 0x1234 give 0x12345678.
        EXPECT_EQ(static_cast<uint32_t>(MAKELONG(c.lo, c.hi)), c.value);
    }
}

TEST(WinCompat, ColourChannels)
{
    COLORREF c = RGB(0x12, 0x34, 0x56);
    // Red lands in the lowest byte, so 0x12, 0x34, 0x56 pack to 0x563412.
    EXPECT_EQ(c, 0x563412u);
    EXPECT_EQ(GetRValue(c), 0x12);
    EXPECT_EQ(GetGValue(c), 0x34);
    EXPECT_EQ(GetBValue(c), 0x56);
}
