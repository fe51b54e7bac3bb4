/*
 * Tests the SF geometry types CSFRect, CSFPoint and CSFSize, which follow the Windows RECT, POINT
 * and SIZE conventions. Rectangles share RECT's layout and treat right and bottom as exclusive
 * edges. Packed values split into sign-extended halves. Most tests run table rows through one
 * operation (centre, hit test, emptiness, intersection, union, subtraction, scaling, inflating or
 * offsetting) and compare all four edges with Is.
 */
#include <climits>
#include <cstddef>

#include <gtest/gtest.h>

#include "SFGeometry.h"

namespace {

::testing::AssertionResult Is(const RECT& r, LONG l, LONG t, LONG rr, LONG b)
{
    // Compares all four fields. On a mismatch it reports both rectangles, so a failing row can be
    // read without a debugger.
    if (r.left == l && r.top == t && r.right == rr && r.bottom == b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << r.left << ", " << r.top << ", " << r.right << ", "
                                         << r.bottom << ") want (" << l << ", " << t << ", " << rr << ", " << b
                                         << ")";
}

TEST(SFGeometry, KeepsTheWindowsLayout)
{
    // CSFRect must be laid out like RECT so a CSFRect can be passed where a RECT* is expected.
    // Bottom at offset 12 pins each field to 4 bytes.
    static_assert(offsetof(CSFRect, left) == offsetof(RECT, left) && offsetof(CSFRect, bottom) == 12, "");
    CSFRect r(1, 2, 3, 4);
    RECT* asRect = r; // converts to a pointer to itself
    EXPECT_EQ(static_cast<void*>(asRect), static_cast<void*>(&r));
    // TopLeft and BottomRight return writable references into the rectangle: this x writes left
    // and the next y writes bottom.
    r.TopLeft().x = 7;
    r.BottomRight().y = 9;
    EXPECT_TRUE(Is(r, 7, 2, 3, 9));
}

TEST(SFGeometry, PackedValuesAreSignExtendedHalves)
{
    // The low 16 bits give x and the high 16 give y, each sign-extended. For example, 0xFFFF0001
    // gives x 1 and y -1, and 0x7FFF8000 gives x -32768 and y 32767.
    struct Case {
        unsigned long packed;
        int x, y;
    } cases[] = {
        {0xFFFF0001ul, 1, -1},
        {0x00010002ul, 2, 1},
        {0x7FFF8000ul, -32768, 32767},
        {0x0000FFFFul, -1, 0},
    };
    for (const Case& c : cases) {
        // The point takes a long and the size an unsigned long, and both must split the same way.
        const CSFPoint p(static_cast<long>(c.packed));
        const CSFSize s(c.packed);
        EXPECT_EQ(p.x, c.x) << std::hex << c.packed;
        EXPECT_EQ(p.y, c.y) << std::hex << c.packed;
        EXPECT_EQ(s.cx, c.x) << std::hex << c.packed;
        EXPECT_EQ(s.cy, c.y) << std::hex << c.packed;
    }
}

// Each coordinate is (low+high)/2 with C++ division. So -3/2 = -1.5 gives -1, not -2, and (2+7)/2
// = 4.5 gives 4.
TEST(SFGeometry, CenterTruncatesTowardZero)
{
    EXPECT_EQ(CSFRect(-3, -3, 0, 0).CenterPoint(), CSFPoint(-1, -1));
    EXPECT_EQ(CSFRect(0, 0, 3, 3).CenterPoint(), CSFPoint(1, 1));
    EXPECT_EQ(CSFRect(-5, 2, 0, 7).CenterPoint(), CSFPoint(-2, 4));
}

// Left and top are inclusive, right and bottom exclusive. For example, (29,39) is inside while
// (30,25) and (15,40) are outside.
TEST(SFGeometry, PtInRectExcludesRightAndBottomEdges)
{
    const CSFRect r(10, 20, 30, 40);
    struct Case {
        int x, y;
        BOOL in;
    } cases[] = {{10, 20, 1}, {29, 39, 1}, {30, 25, 0}, {15, 40, 0}, {9, 25, 0}, {15, 19, 0}, {30, 40, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(r.PtInRect(CSFPoint(c.x, c.y)), c.in) << c.x << "," << c.y;
}

// A rectangle is empty when its width or height is zero or negative. It is null when all four
// fields are zero, so an empty rectangle need not be null.
TEST(SFGeometry, EmptyAndNull)
{
    EXPECT_TRUE(CSFRect(5, 5, 5, 9).IsRectEmpty());
    EXPECT_TRUE(CSFRect(5, 5, 4, 9).IsRectEmpty());
    EXPECT_FALSE(CSFRect(5, 5, 6, 6).IsRectEmpty());
    EXPECT_TRUE(CSFRect(0, 0, 0, 0).IsRectNull());
    EXPECT_FALSE(CSFRect(0, 0, 0, 1).IsRectNull());
}

// One row for the set operations: both operands, the expected result and the expected return
// value.
struct SetCase {
    RECT a, b;
    RECT want;
    BOOL result;
};

// When the operands do not overlap, or one is empty, the 99s are overwritten with zeros and the
// return is 0. Operator & must give the same rectangle.
TEST(SFGeometry, Intersect)
{
    const SetCase cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, 0}, // touching edges do not overlap
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, 1},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}, 0},
        {{0, 0, 10, 10}, {2, 2, 2, 8}, {0, 0, 0, 0}, 0}, // empty operand
        {{-10, -10, 0, 0}, {-5, -20, 5, -5}, {-5, -10, 0, -5}, 1},
    };
    for (const SetCase& c : cases) {
        CSFRect r(99, 99, 99, 99);
        EXPECT_EQ(r.IntersectRect(&c.a, &c.b), c.result);
        EXPECT_TRUE(Is(r, c.want.left, c.want.top, c.want.right, c.want.bottom));
        EXPECT_TRUE(Is(CSFRect(c.a) & c.b, c.want.left, c.want.top, c.want.right, c.want.bottom));
    }
}

// An empty operand is skipped. If both are empty, the result is all zeros and the return is 0.
TEST(SFGeometry, Union)
{
    const SetCase cases[] = {
        {{5, 5, 5, 9}, {0, 0, 2, 2}, {0, 0, 2, 2}, 1}, // an empty operand is ignored
        {{0, 0, 2, 2}, {5, 5, 5, 9}, {0, 0, 2, 2}, 1},
        {{5, 5, 5, 9}, {1, 1, 0, 0}, {0, 0, 0, 0}, 0},
        {{0, 0, 2, 2}, {5, -1, 6, 1}, {0, -1, 6, 2}, 1},
    };
    for (const SetCase& c : cases) {
        CSFRect r(99, 99, 99, 99);
        EXPECT_EQ(r.UnionRect(&c.a, &c.b), c.result);
        EXPECT_TRUE(Is(r, c.want.left, c.want.top, c.want.right, c.want.bottom));
        EXPECT_TRUE(Is(CSFRect(c.a) | c.b, c.want.left, c.want.top, c.want.right, c.want.bottom));
    }
}

TEST(SFGeometry, Subtract)
{
    // The result shrinks when b spans a whole side of a, as in the first four rows. A hole or a
    // corner leaves a as is, and full cover or an empty a gives zeros and 0.
    const SetCase cases[] = {
        {{10, 10, 100, 100}, {50, 10, 150, 150}, {10, 10, 50, 100}, 1},   // cuts the right side off
        {{10, 10, 100, 100}, {0, 0, 40, 200}, {40, 10, 100, 100}, 1},     // the left side
        {{10, 10, 100, 100}, {0, 0, 200, 30}, {10, 30, 100, 100}, 1},     // the top
        {{10, 10, 100, 100}, {-5, 60, 105, 100}, {10, 10, 100, 60}, 1},   // the bottom
        {{10, 10, 100, 100}, {40, 40, 60, 60}, {10, 10, 100, 100}, 1},    // a hole leaves a unchanged
        {{10, 10, 100, 100}, {50, 0, 150, 50}, {10, 10, 100, 100}, 1},    // a corner leaves a unchanged
        {{10, 10, 100, 100}, {0, 0, 200, 200}, {0, 0, 0, 0}, 0},          // covered completely
        {{10, 10, 100, 100}, {200, 200, 300, 300}, {10, 10, 100, 100}, 1}, // apart
        {{10, 10, 10, 100}, {0, 0, 5, 5}, {0, 0, 0, 0}, 0},               // empty a
    };
    for (const SetCase& c : cases) {
        CSFRect r(99, 99, 99, 99);
        EXPECT_EQ(r.SubtractRect(&c.a, &c.b), c.result);
        EXPECT_TRUE(Is(r, c.want.left, c.want.top, c.want.right, c.want.bottom));
    }
    // The result may be one of the operands.
    CSFRect a(10, 10, 100, 100);
    const CSFRect b(50, 10, 150, 150);
    // Writing into one of the operands must still use a's original edges.
    a.SubtractRect(&a, &b);
    EXPECT_TRUE(Is(a, 10, 10, 50, 100));
}

TEST(SFGeometry, MulDivRoundsHalvesAwayFromZero)
{
    // Each edge becomes edge*num/den, rounded to nearest. A zero den makes all four edges -1, and
    // results beyond 32 bits also become -1.
    struct Case {
        RECT in;
        int num, den;
        RECT want;
    } cases[] = {
        {{1, 2, 3, 4}, 1, 0, {-1, -1, -1, -1}},
        {{1, -1, 5, -5}, 1, 2, {1, -1, 3, -3}},         // 0.5 -> 1, -0.5 -> -1, 2.5 -> 3
        {{1, -1, 5, -5}, -1, 2, {-1, 1, -3, 3}},
        {{1, -1, 5, -5}, 1, -2, {-1, 1, -3, 3}},
        {{10, 11, 14, 15}, 1, 3, {3, 4, 5, 5}},         // 3.33, 3.67, 4.67, 5
        {{INT_MAX, 2, INT_MIN, 0}, 2, 1, {-1, 4, -1, 0}}, // results out of 32 bits
        {{INT_MAX, 100, 0, -7}, 3, 3, {INT_MAX, 100, 0, -7}}, // 64-bit product does not overflow
    };
    for (const Case& c : cases) {
        const CSFRect r = CSFRect(c.in).MulDiv(c.num, c.den);
        EXPECT_TRUE(Is(r, c.want.left, c.want.top, c.want.right, c.want.bottom)) << c.num << "/" << c.den;
    }
}

// NormalizeRect swaps edges so that left ≤ right and top ≤ bottom. SwapLeftRight exchanges only
// left and right, and also exists as a static for a raw RECT.
TEST(SFGeometry, NormalizeAndSwap)
{
    CSFRect r(10, 20, 0, 5);
    r.NormalizeRect();
    EXPECT_TRUE(Is(r, 0, 5, 10, 20));
    CSFRect s(1, 2, 3, 4);
    s.SwapLeftRight();
    EXPECT_TRUE(Is(s, 3, 2, 1, 4));
    RECT raw{1, 2, 3, 4};
    CSFRect::SwapLeftRight(&raw);
    EXPECT_TRUE(Is(raw, 3, 2, 1, 4));
}

TEST(SFGeometry, InflateDeflateOffsetMove)
{
    CSFRect r(10, 10, 20, 20);
    r.InflateRect(1, 2);
    EXPECT_TRUE(Is(r, 9, 8, 21, 22));
    // Each side moves in by its own amount: 9+1, 8+2, 21-3 and 22-4 give 10, 10, 18, 18.
    r.DeflateRect(1, 2, 3, 4);
    EXPECT_TRUE(Is(r, 10, 10, 18, 18));
    const RECT d{1, 1, 2, 2};
    // Adding a RECT pointer pushes each side out by d's matching field, giving 9, 9, 20, 20.
    r += &d;
    EXPECT_TRUE(Is(r, 9, 9, 20, 20));
    r -= &d;
    EXPECT_TRUE(Is(r, 10, 10, 18, 18));
    r.OffsetRect(CSFSize(5, -5));
    EXPECT_TRUE(Is(r, 15, 5, 23, 13));
    r.MoveToXY(0, 0);
    EXPECT_TRUE(Is(r, 0, 0, 8, 8));
    r.MoveToX(-2);
    EXPECT_EQ(r.Width(), 8);
    // After MoveToX, r is (-2,0,6,8). Adding (1,1) shifts every edge by one.
    EXPECT_TRUE(Is(r + CSFPoint(1, 1), -1, 1, 7, 9));
    EXPECT_TRUE(Is(r - CSFSize(1, 1), -3, -1, 5, 7));
    EXPECT_TRUE(Is(CSFRect(CSFPoint(1, 2), CSFSize(3, 4)), 1, 2, 4, 6));
}

TEST(SFGeometry, PointAndSizeArithmetic)
{
    const CSFPoint p(5, 7);
    EXPECT_EQ(p - CSFPoint(2, 3), CSFSize(3, 4)); // point minus point is a size
    EXPECT_EQ(p + CSFSize(1, 1), CSFPoint(6, 8));
    EXPECT_EQ(p - CSFSize(1, 1), CSFPoint(4, 6));
    EXPECT_EQ(-p, CSFPoint(-5, -7));
    EXPECT_EQ(CSFSize(1, 2) + CSFPoint(3, 4), CSFPoint(4, 6));
    EXPECT_EQ(CSFSize(1, 2) - CSFPoint(3, 4), CSFPoint(-2, -2));
    const RECT r{0, 0, 10, 10};
    EXPECT_TRUE(Is(p + &r, 5, 7, 15, 17));
    // Subtracting a point moves the rectangle by -p: (0-5, 0-7, 10-5, 10-7).
    EXPECT_TRUE(Is(p - &r, -5, -7, 5, 3));
    EXPECT_TRUE(Is(CSFSize(1, 2) + &r, 1, 2, 11, 12));
    CSFPoint q(1, 1);
    q += CSFSize(2, 2);
    q -= CSFPoint(1, 0);
    EXPECT_EQ(q, CSFPoint(2, 3));
    EXPECT_TRUE(q != CSFPoint(3, 2));
}

} // namespace
