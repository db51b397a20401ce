// SPDX-License-Identifier: MIT
// Geometry, colours and the kit's enumerations.
#pragma once

#include <algorithm>
#include <cstdint>

using CCoord = int64_t;

// Value types on 64-bit integer coordinates, with the button, result and style constants that
// views pass around. Rectangles are half-open, so two rects that share an edge neither overlap nor
// both contain a point on it. The calls offset, inset, moveTo, bound and unite change the rect in
// place and return it, so they chain. Edges are not put in order: a rect with right <= left or
// bottom <= top counts as empty, and hit tests, overlap and union treat it so.
struct CPoint {
    CCoord h = 0;
    CCoord v = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord h_, CCoord v_) : h(h_), v(v_) {}

    CPoint& offset(CCoord dh, CCoord dv) {
        h += dh;
        v += dv;
        return *this;
    }
    CPoint& operator()(CCoord h_, CCoord v_) {
        h = h_;
        v = v_;
        return *this;
    }
    constexpr bool operator==(const CPoint& o) const { return h == o.h && v == o.v; }
    constexpr bool operator!=(const CPoint& o) const { return !(*this == o); }
    constexpr CPoint operator+(const CPoint& o) const { return CPoint(h + o.h, v + o.v); }
    constexpr CPoint operator-(const CPoint& o) const { return CPoint(h - o.h, v - o.v); }
};

// Window pixels; right and bottom are exclusive.
struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b)
        : left(l), top(t), right(r), bottom(b) {}
    // The second point is an extent, not a corner: origin (10, 20) with size (30, 40) gives the
    // edges 10, 20, 40, 60.
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.h), top(origin.v), right(origin.h + size.h), bottom(origin.v + size.v) {}

    CRect& operator()(CCoord l, CCoord t, CCoord r, CCoord b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
        return *this;
    }

    constexpr CCoord width() const { return right - left; }
    constexpr CCoord height() const { return bottom - top; }
    constexpr CCoord getWidth() const { return width(); }
    constexpr CCoord getHeight() const { return height(); }
    // The left edge stays and the right one moves; a zero or negative width leaves the rect empty.
    void setWidth(CCoord w) { right = left + w; }
    void setHeight(CCoord h) { bottom = top + h; }

    constexpr CPoint getTopLeft() const { return CPoint(left, top); }
    constexpr CPoint getBottomRight() const { return CPoint(right, bottom); }
    // Integer division rounds toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    constexpr CPoint getCenter() const { return CPoint((left + right) / 2, (top + bottom) / 2); }

    CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    // Both sides move, so the size shrinks by twice the amount: 0..10 inset by 3 becomes 3..7.
    // Negative amounts grow the rect; going past half the size crosses the edges (6 gives 6..4),
    // which isEmpty reports.
    CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    // Moves the top-left corner to (x, y), keeping the size.
    CRect& moveTo(CCoord x, CCoord y) {
        // The size is read before the edges are overwritten, since width() and height() are
        // computed from them.
        const CCoord w = width(), hh = height();
        left = x;
        top = y;
        right = x + w;
        bottom = y + hh;
        return *this;
    }
    CRect& moveTo(const CPoint& p) { return moveTo(p.h, p.v); }

    // Left and top edges inside, right and bottom edges outside.
    constexpr bool pointInside(const CPoint& p) const {
        return p.h >= left && p.h < right && p.v >= top && p.v < bottom;
    }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool rectOverlap(const CRect& o) const {
        // The emptiness tests are needed: by the edge comparisons alone, a zero-width rect 5..5
        // would overlap 0..10. The comparisons are strict, so 0..10 and 10..20 only touch.
        return !isEmpty() && !o.isEmpty() && left < o.right && o.left < right && top < o.bottom &&
               o.top < bottom;
    }
    // Intersection with o; an empty result collapses to a zero-size rect.
    CRect& bound(const CRect& o) {
        left = std::max(left, o.left);
        top = std::max(top, o.top);
        right = std::min(right, o.right);
        bottom = std::min(bottom, o.bottom);
        // Disjoint input crosses the edges: 0..10 bound to 20..30 gives left 20 and right 10, so
        // right is raised to 20. Each axis is corrected on its own, so test the result with
        // isEmpty.
        if (right < left) {
            right = left;
        }
        if (bottom < top) {
            bottom = top;
        }
        return *this;
    }
    // Smallest rect holding both; an empty rect adds nothing.
    CRect& unite(const CRect& o) {
        if (o.isEmpty()) {
            return *this;
        }
        // Taking o whole keeps an empty rect at the origin from stretching the result to 0, 0, so
        // a union can be accumulated starting from CRect().
        if (isEmpty()) {
            return *this = o;
        }
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
        return *this;
    }
    constexpr bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(const CRect& o) const { return !(*this == o); }
};

// The channels have no default values: a local CColor declared without an initializer is
// indeterminate.
struct CColor {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char alpha;

    constexpr bool operator==(const CColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    constexpr bool operator!=(const CColor& o) const { return !(*this == o); }
};

// White with zero alpha; operator== compares every channel, so this is not equal to transparent
// black.
inline constexpr CColor kTransparentCColor = {255, 255, 255, 0};
inline constexpr CColor kBlackCColor = {0, 0, 0, 255};
inline constexpr CColor kWhiteCColor = {255, 255, 255, 255};
inline constexpr CColor kGreyCColor = {127, 127, 127, 255};
inline constexpr CColor kRedCColor = {255, 0, 0, 255};
inline constexpr CColor kGreenCColor = {0, 255, 0, 255};
inline constexpr CColor kBlueCColor = {0, 0, 255, 255};
inline constexpr CColor kYellowCColor = {255, 255, 0, 255};
inline constexpr CColor kMagentaCColor = {255, 0, 255, 255};
inline constexpr CColor kCyanCColor = {0, 255, 255, 255};

// Mouse buttons and modifier keys, as a mask. kControl is the Ctrl key, kApple the Super key.
enum CButton : long {
    // Values combine with |: the left button with Shift is 2 | 16 = 18.
    kLButton = 1 << 1,
    kRButton = 1 << 2,
    kMButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
};

// Compare with the named values: kMouseEventNotHandled is 2, so a plain truth test would read it
// as handled.
enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
    // Handled at mouse down; the view wants no moved or up events for this press.
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
};

enum CDrawStyle { kDrawStroked = 0, kDrawFilled = 1, kDrawFilledAndStroked = 2 };
enum CLineStyle { kLineSolid = 0, kLineOnOffDash = 1 };
enum CDrawMode { kCopyMode = 0, kOrMode = 1, kXorMode = 2, kAntialias = 3 };
enum CHoriTxtAlign { kLeftText = 0, kCenterText = 1, kRightText = 2 };

// Slider styles.
enum {
    // Single bits that join into one mask: kVertical | kBottom is 2 | 32 = 34. They overlap the
    // CButton bits (kVertical and kLButton are both 2), so the two masks must stay apart.
    kHorizontal = 1 << 0,
    kVertical = 1 << 1,
    kLeft = 1 << 2,
    kRight = 1 << 3,
    kTop = 1 << 4,
    kBottom = 1 << 5,
};
