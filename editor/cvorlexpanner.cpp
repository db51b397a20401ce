// SPDX-License-Identifier: MIT
#include "editor/cvorlexpanner.h"

#include <cmath>
#include <cstring>

namespace {

CCoord truncated(double v) {
    return static_cast<CCoord>(v);
}

// Enough for the window's pad (a stroke is at least a tenth of its height); a taller pad
// just ends its path early.
constexpr int kMaxStrokes = 64;

} // namespace

CVorlexPanner::CVorlexPanner(const CRect& r, CHVControlListener* l, int horizontalTag,
                             int verticalTag)
    : CVMultiXYControl(r, l, horizontalTag, verticalTag, -1) {
    if (CVSliderHandle* h = getHandleFromTag(horizontalTag)) {
        h->setHandleOutlineColor(kWhiteCColor);
        h->setHandleClickedFillColor(kWhiteCColor);
    }
}

CVorlexPanner::CVorlexPanner(const CVorlexPanner& other)
    : CVMultiXYControl(other), pathSpeed(other.getPathSpeed()), panWrap(other.getPanWrap()) {}

CVorlexPanner::~CVorlexPanner() = default;

bool CVorlexPanner::isTypeOf(const char* className) const {
    return (className && std::strcmp(className, "CVorlexPanner") == 0) ||
           CVMultiXYControl::isTypeOf(className);
}

void CVorlexPanner::setValue(int t, float v) {
    changes.fetch_add(1, std::memory_order_relaxed);
    if (t == kPanStyleTag) {
        panWrap.store(v == 1.f, std::memory_order_relaxed);
        setDirty(true);
    } else if (t == kPanDirSpeedTag) {
        pathSpeed.store(v, std::memory_order_relaxed);
        setDirty(true);
    } else {
        CMultiXYControl::setValue(t, v);
    }
}

int CVorlexPanner::computePath(Stroke* out, int maxStrokes) {
    if (handles.empty() || maxStrokes <= 0) {
        return 0;
    }
    CSliderHandle& handle = *handles.front();
    const CCoord L = size.left, T = size.top, R = size.right, B = size.bottom;
    CPoint c;
    getHandleCenter(handle, c);
    const float width = 1.f - handle.getVerticalPosition(); // "Pan Width"
    const float speed = getPathSpeed();

    // In single precision, like the value, so that a width of 0.7 swings 70 pixels, not 69.
    const CCoord w = static_cast<CCoord>(static_cast<float>(R - L) * width);
    CCoord s = truncated(static_cast<double>(B - T) *
                         ((0.5 - std::fabs(static_cast<double>(speed) - 0.5)) + 1.0) * 0.2);
    // A pad too short for a whole pixel per stroke would never reach its bottom edge.
    if (s < 1) {
        s = 1;
    }

    CCoord hi = c.h + w / 2;
    CCoord lo;
    if (hi > R) {
        hi = R;
        lo = R - w;
    } else {
        lo = c.h - w / 2;
        if (lo < L) {
            lo = L;
            hi = L + w;
        }
    }
    CCoord d = speed >= 0.5f ? w : -w;
    const bool wrap = getPanWrap();

    int n = 0;
    // First stroke: from the handle to a bound, cut short where it meets the bound.
    CPoint p = c;
    CPoint from = p;
    p.h += d;
    p.v += s;
    const double slope = d != 0 ? std::fabs(static_cast<double>(s) / static_cast<double>(d)) : 0;
    if (p.h < lo) {
        p.v -= truncated(slope * static_cast<double>(lo - p.h));
        p.h = lo;
    } else if (p.h > hi) {
        p.v -= truncated(slope * static_cast<double>(p.h - hi));
        p.h = hi;
    }
    out[n++] = Stroke{from, p};
    auto prepare = [&] {
        if (wrap) {
            p.h = d > 0 ? lo : hi;
        } else {
            d = -d;
        }
    };
    prepare();
    while (p.v < B && n < maxStrokes) {
        from = p;
        p.h = std::min(std::max(p.h + d, lo), hi);
        p.v += s;
        out[n++] = Stroke{from, p};
        prepare();
    }
    return n;
}

void CVorlexPanner::draw(CDrawContext* context) {
    const unsigned before = changes.load(std::memory_order_relaxed);
    if (context) {
        const CColor savedFrame = context->getFrameColor();
        const CCoord savedWidth = context->getLineWidth();
        const CDrawMode savedMode = context->getDrawMode();
        context->setFrameColor(kPathColor);
        context->setLineWidth(2);
        context->setDrawMode(kAntialias);

        // The last stroke may run past the bottom edge; keep it on the pad.
        CRect savedClip;
        context->getClipRect(savedClip);
        CRect clip = savedClip;
        clip.bound(size);
        context->setClipRect(clip);
        Stroke strokes[kMaxStrokes];
        const int n = computePath(strokes, kMaxStrokes);
        for (int i = 0; i < n; ++i) {
            context->moveTo(strokes[i].from);
            context->lineTo(strokes[i].to);
        }
        context->setClipRect(savedClip);

        context->setFrameColor(savedFrame);
        context->setLineWidth(savedWidth);
        context->setDrawMode(savedMode);
    }
    CMultiXYControl::draw(context); // the handle over the path; clears the dirty flag
    if (changes.load(std::memory_order_relaxed) != before) {
        setDirty(true);
    }
}
