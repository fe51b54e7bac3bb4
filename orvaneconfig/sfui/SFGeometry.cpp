/*
 * Supplies the out-of-line geometry code: constructors that unpack two signed 16-bit halves, and
 * the rectangle set operations and scaling. IntersectRect, UnionRect and SubtractRect each build
 * the result in a local before writing *this, so the target may also be an operand, as it is for
 * operator&= and operator|=. SubtractRect relies on IntersectRect for the shared area. MulDiv
 * scales each field through one helper.
 */
#include "SFGeometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

CSFSize::CSFSize(unsigned long packed)
{
    // The int16_t cast keeps the sign of each half: packed 0x0001FFFF gives cx -1 and cy 1.
    cx = static_cast<int16_t>(packed & 0xffff);
    cy = static_cast<int16_t>((packed >> 16) & 0xffff);
}

CSFPoint::CSFPoint(long packed)
{
    // The shift runs on the unsigned copy, so the high half comes out whole whatever the sign of
    // packed; -1 gives x -1 and y -1.
    const unsigned long bits = static_cast<unsigned long>(packed);
    x = static_cast<int16_t>(bits & 0xffff);
    y = static_cast<int16_t>((bits >> 16) & 0xffff);
}

void CSFRect::NormalizeRect()
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
}

void CSFRect::SwapLeftRight(RECT* r)
{
    std::swap(r->left, r->right);
}

BOOL CSFRect::IntersectRect(const RECT* a, const RECT* b)
{
    // Touching rectangles overlap with zero width, which counts as empty: (0,0,5,5) with (5,0,9,5)
    // returns FALSE and leaves this (0,0,0,0).
    CSFRect overlap(std::max(a->left, b->left), std::max(a->top, b->top),
                    std::min(a->right, b->right), std::min(a->bottom, b->bottom));
    if (overlap.IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    *this = overlap;
    return TRUE;
}

BOOL CSFRect::UnionRect(const RECT* a, const RECT* b)
{
    const CSFRect ra(a), rb(b);
    // Empty inputs are skipped rather than stretching the union: an empty a with b (1,1,3,3) gives
    // (1,1,3,3).
    if (ra.IsRectEmpty()) {
        if (rb.IsRectEmpty()) {
            SetRectEmpty();
            return FALSE;
        }
        *this = rb;
    } else if (rb.IsRectEmpty()) {
        *this = ra;
    } else {
        SetRect(std::min(ra.left, rb.left), std::min(ra.top, rb.top),
                std::max(ra.right, rb.right), std::max(ra.bottom, rb.bottom));
    }
    return TRUE;
}

BOOL CSFRect::SubtractRect(const RECT* a, const RECT* b)
{
    CSFRect result(a);
    if (result.IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    CSFRect overlap;
    if (overlap.IntersectRect(a, b)) {
        if (overlap == result) {
            SetRectEmpty();
            return FALSE;
        }
        // Only a cut that removes a whole side leaves a rectangle.
        if (overlap.top == result.top && overlap.bottom == result.bottom) {
            if (overlap.left == result.left)
                result.left = overlap.right;
            else if (overlap.right == result.right)
                result.right = overlap.left;
        } else if (overlap.left == result.left && overlap.right == result.right) {
            if (overlap.top == result.top)
                result.top = overlap.bottom;
            else if (overlap.bottom == result.bottom)
                result.bottom = overlap.top;
        }
    }
    *this = result;
    return !IsRectEmpty();
}

namespace {

LONG MulDivField(LONG value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(value) * numerator;
    // The magnitude is rounded and the sign put back afterwards: 5 * 1 / 2 gives 3 and -5 * 1 / 2
    // gives -3.
    const int64_t magnitude = product < 0 ? -product : product;
    // The denominator is negated only after widening to 64 bits, so the most negative int does not
    // overflow.
    const int64_t divisor = denominator < 0 ? -static_cast<int64_t>(denominator) : denominator;
    int64_t quotient = (magnitude + divisor / 2) / divisor; // halves away from zero
    if ((product < 0) != (denominator < 0))
        quotient = -quotient;
    if (quotient > std::numeric_limits<int32_t>::max() || quotient < std::numeric_limits<int32_t>::min())
        return -1;
    return static_cast<LONG>(quotient);
}

} // namespace

// (1,3,5,7).MulDiv(1,2) gives (1,2,3,4). Each field is scaled on its own, so one field that leaves
// 32 bits becomes -1 while the others still scale.
CSFRect CSFRect::MulDiv(int numerator, int denominator) const
{
    return CSFRect(MulDivField(left, numerator, denominator), MulDivField(top, numerator, denominator),
                   MulDivField(right, numerator, denominator), MulDivField(bottom, numerator, denominator));
}
