// Geometry values with the layout and arithmetic of the Windows RECT, POINT and SIZE,
// so a CSFRect is passed wherever a control takes a RECT.
#pragma once

#include "wincompat.h"

class CSFPoint;
class CSFRect;

// Derives from SIZE and adds no fields, so a CSFSize goes wherever a SIZE is taken, and a SIZE
// comes back in through the SIZE constructor.
class CSFSize : public SIZE {
public:
    CSFSize() {} // left uninitialised, as the Windows value types are
    CSFSize(int initCX, int initCY) { cx = initCX; cy = initCY; }
    CSFSize(SIZE s) { cx = s.cx; cy = s.cy; }
    CSFSize(POINT p) { cx = p.x; cy = p.y; }
    // Low 16 bits width, high 16 bits height, each sign-extended.
    explicit CSFSize(unsigned long packed);

    void SetSize(int newCX, int newCY) { cx = newCX; cy = newCY; }

    BOOL operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
    BOOL operator!=(SIZE s) const { return !(*this == s); }
    void operator+=(SIZE s) { cx += s.cx; cy += s.cy; }
    void operator-=(SIZE s) { cx -= s.cx; cy -= s.cy; }

    CSFSize operator+(SIZE s) const { return CSFSize(cx + s.cx, cy + s.cy); }
    CSFSize operator-(SIZE s) const { return CSFSize(cx - s.cx, cy - s.cy); }
    CSFSize operator-() const { return CSFSize(-cx, -cy); }
    // These four are declared here and defined inline after CSFRect, because CSFPoint and CSFRect
    // are still incomplete at this point.
    CSFPoint operator+(POINT p) const;
    CSFPoint operator-(POINT p) const;
    CSFRect operator+(const RECT* r) const;
    CSFRect operator-(const RECT* r) const;
};

class CSFPoint : public POINT {
public:
    CSFPoint() {}
    CSFPoint(int initX, int initY) { x = initX; y = initY; }
    CSFPoint(POINT p) { x = p.x; y = p.y; }
    CSFPoint(SIZE s) { x = s.cx; y = s.cy; }
    // Low 16 bits x, high 16 bits y, each sign-extended.
    explicit CSFPoint(long packed);

    void Offset(int dx, int dy) { x += dx; y += dy; }
    void Offset(POINT p) { Offset(p.x, p.y); }
    void Offset(SIZE s) { Offset(s.cx, s.cy); }
    void SetPoint(int newX, int newY) { x = newX; y = newY; }

    BOOL operator==(POINT p) const { return x == p.x && y == p.y; }
    BOOL operator!=(POINT p) const { return !(*this == p); }
    void operator+=(SIZE s) { x += s.cx; y += s.cy; }
    void operator-=(SIZE s) { x -= s.cx; y -= s.cy; }
    void operator+=(POINT p) { x += p.x; y += p.y; }
    void operator-=(POINT p) { x -= p.x; y -= p.y; }

    CSFPoint operator+(SIZE s) const { return CSFPoint(x + s.cx, y + s.cy); }
    CSFPoint operator-(SIZE s) const { return CSFPoint(x - s.cx, y - s.cy); }
    CSFPoint operator-() const { return CSFPoint(-x, -y); }
    CSFPoint operator+(POINT p) const { return CSFPoint(x + p.x, y + p.y); }
    // The difference of two points is a size: (5,7) minus (2,3) gives (3,4).
    CSFSize operator-(POINT p) const { return CSFSize(x - p.x, y - p.y); }
    CSFRect operator+(const RECT* r) const;
    CSFRect operator-(const RECT* r) const;
};

// Adds only methods to RECT; the static_assert below guards the layout that TopLeft, BottomRight
// and the RECT* conversion depend on.
class CSFRect : public RECT {
public:
    CSFRect() {}
    CSFRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    CSFRect(const RECT& r) { CopyRect(&r); }
    CSFRect(const RECT* r) { CopyRect(r); }
    // The corners are taken as given and nothing orders them, so NormalizeRect is needed when they
    // may arrive swapped.
    CSFRect(POINT topLeft, POINT bottomRight) { SetRect(topLeft, bottomRight); }
    CSFRect(POINT p, SIZE s) { SetRect(p.x, p.y, p.x + s.cx, p.y + s.cy); }

    // Negative for an inverted rectangle, because nothing here keeps left below right.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSFSize Size() const { return CSFSize(Width(), Height()); }
    // (left, top) and (right, bottom) used in place as points.
    CSFPoint& TopLeft() { return *reinterpret_cast<CSFPoint*>(&left); }
    // This works because right and bottom sit next to each other in RECT, just as x and y do in
    // POINT.
    CSFPoint& BottomRight() { return *reinterpret_cast<CSFPoint*>(&right); }
    const CSFPoint& TopLeft() const { return *reinterpret_cast<const CSFPoint*>(&left); }
    const CSFPoint& BottomRight() const { return *reinterpret_cast<const CSFPoint*>(&right); }
    // Integer division truncates toward zero: (0,0,5,5) centres at (2,2) and (-5,-5,0,0) at
    // (-2,-2).
    CSFPoint CenterPoint() const { return CSFPoint((left + right) / 2, (top + bottom) / 2); }

    // Lets a CSFRect go straight to a RECT* parameter, which is how the set operations receive
    // this.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }

    // Inverted and zero-area rectangles both count as empty: (5,0,0,5) is empty even though its
    // fields are not zero.
    BOOL IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    // Unlike IsRectEmpty, this tests the fields themselves: (3,3,3,3) is empty but not null.
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Right and bottom edges are outside the rectangle.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    void SetRect(POINT topLeft, POINT bottomRight) { SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y); }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(const RECT* r) { SetRect(r->left, r->top, r->right, r->bottom); }
    BOOL EqualRect(const RECT* r) const
    {
        return left == r->left && top == r->top && right == r->right && bottom == r->bottom;
    }

    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
    void InflateRect(const RECT* d) { InflateRect(d->left, d->top, d->right, d->bottom); }
    // Positive amounts push each edge outward: (0,0,10,10) inflated by 2 and 3 becomes
    // (-2,-3,12,13).
    void InflateRect(int l, int t, int r, int b) { left -= l; top -= t; right += r; bottom += b; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
    // The RECT here holds an amount for each side, not a rectangle.
    void DeflateRect(const RECT* d) { InflateRect(-d->left, -d->top, -d->right, -d->bottom); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }

    void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    // right is set first because Width() reads the old left: (5,0,15,0) moved to 20 becomes
    // (20,0,30,0).
    void MoveToX(int x) { right = x + Width(); left = x; }
    void MoveToY(int y) { bottom = y + Height(); top = y; }
    void MoveToXY(int x, int y) { MoveToX(x); MoveToY(y); }
    void MoveToXY(POINT p) { MoveToXY(p.x, p.y); }

    void NormalizeRect();
    void SwapLeftRight() { SwapLeftRight(this); }
    // The static form lets a plain RECT be swapped without wrapping it first.
    static void SwapLeftRight(RECT* r);

    BOOL IntersectRect(const RECT* a, const RECT* b);
    BOOL UnionRect(const RECT* a, const RECT* b);
    BOOL SubtractRect(const RECT* a, const RECT* b);
    // Every field times numerator / denominator, rounded half away from zero;
    // -1 for a field when the denominator is 0 or the result leaves 32 bits.
    CSFRect MulDiv(int numerator, int denominator) const;

    CSFRect& operator=(const RECT& r) { CopyRect(&r); return *this; }
    BOOL operator==(const RECT& r) const { return EqualRect(&r); }
    BOOL operator!=(const RECT& r) const { return !EqualRect(&r); }

    void operator+=(POINT p) { OffsetRect(p); }
    void operator+=(SIZE s) { OffsetRect(s); }
    void operator-=(POINT p) { OffsetRect(-p.x, -p.y); }
    void operator-=(SIZE s) { OffsetRect(-s.cx, -s.cy); }
    // Grows by the per-side amounts in the RECT; this is not a union, which is operator|=.
    void operator+=(const RECT* d) { InflateRect(d); }
    void operator-=(const RECT* d) { DeflateRect(d); }
    // this is both the target and the first operand; with no overlap it becomes (0,0,0,0), and the
    // BOOL result is dropped.
    void operator&=(const RECT& r) { IntersectRect(this, &r); }
    void operator|=(const RECT& r) { UnionRect(this, &r); }

    CSFRect operator+(POINT p) const { CSFRect c(*this); c.OffsetRect(p); return c; }
    CSFRect operator+(SIZE s) const { CSFRect c(*this); c.OffsetRect(s); return c; }
    CSFRect operator-(POINT p) const { CSFRect c(*this); c.OffsetRect(-p.x, -p.y); return c; }
    CSFRect operator-(SIZE s) const { CSFRect c(*this); c.OffsetRect(-s.cx, -s.cy); return c; }
    CSFRect operator+(const RECT* d) const { CSFRect c(*this); c.InflateRect(d); return c; }
    CSFRect operator-(const RECT* d) const { CSFRect c(*this); c.DeflateRect(d); return c; }
    // c starts uninitialised, but IntersectRect fills it on both paths, with the empty rectangle
    // when there is no overlap.
    CSFRect operator&(const RECT& r) const { CSFRect c; c.IntersectRect(this, &r); return c; }
    CSFRect operator|(const RECT& r) const { CSFRect c; c.UnionRect(this, &r); return c; }
};

// If this failed, the RECT* conversion and the TopLeft and BottomRight casts would read the wrong
// memory.
static_assert(sizeof(CSFRect) == sizeof(RECT) && sizeof(CSFPoint) == sizeof(POINT) && sizeof(CSFSize) == sizeof(SIZE),
              "geometry values keep the Windows layout");

// Defined here, where CSFRect and CSFPoint are complete types.
inline CSFPoint CSFSize::operator+(POINT p) const { return CSFPoint(cx + p.x, cy + p.y); }
inline CSFPoint CSFSize::operator-(POINT p) const { return CSFPoint(cx - p.x, cy - p.y); }
// Adding a size to a rectangle moves it by that size; it does not resize it.
inline CSFRect CSFSize::operator+(const RECT* r) const { CSFRect c(r); c.OffsetRect(cx, cy); return c; }
inline CSFRect CSFSize::operator-(const RECT* r) const { CSFRect c(r); c.OffsetRect(-cx, -cy); return c; }
inline CSFRect CSFPoint::operator+(const RECT* r) const { CSFRect c(r); c.OffsetRect(x, y); return c; }
inline CSFRect CSFPoint::operator-(const RECT* r) const { CSFRect c(r); c.OffsetRect(-x, -y); return c; }

// Date and time of the date controls; the layout of the Windows SYSTEMTIME.
struct _SF_SYSTEMTIME {
    // Field order and WORD widths must match SYSTEMTIME; the static_assert below checks only the
    // total size.
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(_SF_SYSTEMTIME) == sizeof(SYSTEMTIME), "SYSTEMTIME layout");
