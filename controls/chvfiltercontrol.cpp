// SPDX-License-Identifier: MIT
#include "controls/chvfiltercontrol.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/bounded.h"

namespace {

// Draws a filter response curve with one handle and turns mouse and wheel input into values
// reported under two tags. A press opens an edit and runs on into the move code, which works out
// both values from the pointer and hands the changed ones to the listener; the release closes the
// edit. The stored values change only through setValue, which also requests the redraw, so the
// picture follows the owner's answer and not the pointer. Drawing and mouse code share the two
// atomic values, the dragging flag and the handle size.
CCoord truncated(double v) {
    // The cast cuts toward zero: 30.9 becomes 30, and -0.5 becomes 0.
    return static_cast<CCoord>(v);
}

} // namespace

CHVFilterControl::CHVFilterControl(const CRect& size, CHVControlListener* listener, long freqTag,
                                   long resTag, CColor line, CColor handle)
    : CControl(size, listener, freqTag, nullptr), frequencyTag(freqTag), resonanceTag(resTag),
      handleColor(handle), lineColor(line) {}

// Atomics cannot be copied, so their values are loaded and stored one by one. The drag fields keep
// their defaults, so a copy made during a drag is not itself dragging.
CHVFilterControl::CHVFilterControl(const CHVFilterControl& other)
    : CControl(other), frequencyTag(other.frequencyTag), resonanceTag(other.resonanceTag),
      handleColor(other.handleColor), lineColor(other.lineColor), handleSize(other.handleSize) {
    frequency.store(other.getFrequency());
    resonance.store(other.getResonance());
    responseMode.store(other.getResponseMode());
}

void CHVFilterControl::setValue(long tag, float value) {
    if (tag == frequencyTag) {
        // Relaxed order is enough because the two values do not depend on each other; a redraw may
        // show one new value beside one old one.
        frequency.store(unitValue(value), std::memory_order_relaxed);
    } else if (tag == resonanceTag) {
        resonance.store(unitValue(value), std::memory_order_relaxed);
    }
    setDirty(true);
}

float CHVFilterControl::getValue(long tag) const {
    if (tag == frequencyTag) {
        return getFrequency();
    }
    if (tag == resonanceTag) {
        return getResonance();
    }
    // An unknown tag reads as 0, which a caller cannot tell from a stored 0.
    return 0.f;
}

void CHVFilterControl::setResponseMode(int mode) {
    // Setting the mode already in use requests no redraw.
    if (mode != getResponseMode()) {
        responseMode.store(mode, std::memory_order_relaxed);
        setDirty(true);
    }
}

void CHVFilterControl::setHandleColor(CColor color) {
    handleColor = color;
    setDirty(true);
}

void CHVFilterControl::setLineColor(CColor color) {
    lineColor = color;
    setDirty(true);
}

void CHVFilterControl::findHandleCenter(CPoint& center) {
    const long d = handleSize;
    // The centre can travel the width less one handle. With left 0, right 108 and a handle of 8,
    // frequency 0.5 gives 4 + 100 * 0.5 = 54.
    center.h = size.left +
               static_cast<CCoord>(static_cast<float>(d / 2) +
                                   static_cast<float>(size.right - size.left - d) * getFrequency());
    // Half the handle up from the bottom edge, as it is drawn (not half down, below the
    // control).
    center.v = size.bottom -
               static_cast<CCoord>(static_cast<float>(size.bottom - size.top - d) * getResonance() +
                                   static_cast<float>(d / 2));
}

void CHVFilterControl::draw(CDrawContext* context) {
    if (!context) {
        setDirty(false);
        return;
    }
    // Each atomic is read once here, so the curve and the handle agree even if another thread
    // stores new values during the draw.
    const float freq = getFrequency();
    const float res = getResonance();
    const int mode = getResponseMode();
    const CColor savedFrame = context->getFrameColor();
    const CColor savedFill = context->getFillColor();
    const CCoord savedWidth = context->getLineWidth();
    const CDrawMode savedMode = context->getDrawMode();

    context->setFillColor(kTransparentCColor);
    context->setDrawMode(kAntialias);
    // The path code below sets no width or colour on cr itself, so both are set on the context
    // before beginCGContext.
    context->setLineWidth(2);
    context->setFrameColor(lineColor);

    // Without a cairo context the curve is left out, but the handle is still drawn.
    if (cairo_t* cr = context->beginCGContext()) {
        const double left = static_cast<double>(size.left);
        const double right = static_cast<double>(size.right);
        const double bottom = static_cast<double>(size.bottom);
        const double w = right - left;
        // The curve's bend and its resonance swing both scale with the width: at 200 pixels u is
        // 10, so the bend begins 40 pixels from the cut-off.
        const double u = w * 0.05;
        // The pass band lies at 30 % of the height from the top.
        const double baseY = static_cast<double>(
            truncated(static_cast<double>(size.top) + static_cast<double>(size.height()) * 0.3));
        // In single precision, like the value: a cut-off made from a pixel offset then
        // truncates back to that pixel, where double precision can land one short.
        const double cutX = static_cast<double>(static_cast<CCoord>(
            static_cast<float>(size.left) + freq * static_cast<float>(size.width())));
        // Resonance 0 dips 2u below the pass band, 0.5 meets it, 1 rises 2u above it.
        const double peakY = baseY + u * (2.0 - 4.0 * res);
        bool stroke = true;
        // The first control point lies on the pass band, so the curve leaves it without a kink;
        // the second lies up and left of the corner, so the curve arrives there heading down. The
        // last line runs half as far across as the pass band is above the bottom: with baseY 30
        // and bottom 100 it ends 35 pixels right of the cut-off.
        if (mode == kLowPassResponse) {
            cairo_move_to(cr, left, baseY);
            cairo_line_to(cr, cutX - 4 * u, baseY);
            cairo_curve_to(cr, cutX - 2 * u, baseY, cutX - u, peakY - u, cutX, peakY);
            cairo_line_to(cr, cutX + 0.5 * (bottom - baseY), bottom);
        } else if (mode == kHighPassResponse) {
            // The mirror image of the low-pass: the path starts at the right edge and every
            // horizontal offset changes sign.
            cairo_move_to(cr, right, baseY);
            cairo_line_to(cr, cutX + 4 * u, baseY);
            cairo_curve_to(cr, cutX + 2 * u, baseY, cutX + u, peakY - u, cutX, peakY);
            cairo_line_to(cr, cutX - 0.5 * (bottom - baseY), bottom);
        } else {
            stroke = false;
        }
        if (stroke) {
            cairo_stroke(cr);
        }
        // Drops any current point on cr before it is handed back, also when nothing was stroked.
        cairo_new_path(cr);
        context->releaseCGContext(cr);
    }

    context->setFrameColor(handleColor);
    context->setFillColor(handleColor);
    context->setLineWidth(2);
    // The 2 pixels taken from the travel and the 1 added to the rect keep a margin at both ends.
    // With left 0 and right 110 the travel is 100, so frequency 1 puts the handle at 101 to 109.
    const long d = handleSize;
    // Single precision, like the values (see the cut-off above).
    const CCoord x = static_cast<CCoord>(static_cast<float>(size.left) +
                                         static_cast<float>(size.right - 2 - size.left - d) * freq);
    // Vertical coordinates grow downward, so 1 - res puts full resonance at the top.
    const CCoord y =
        static_cast<CCoord>(static_cast<float>(size.bottom - 2 - d - size.top) * (1.f - res) +
                            static_cast<float>(size.top));
    context->drawEllipse(CRect(x + 1, y + 1, x + 1 + d, y + 1 + d),
                         dragging ? kDrawFilledAndStroked : kDrawStroked);

    context->setFrameColor(savedFrame);
    context->setFillColor(savedFill);
    context->setLineWidth(savedWidth);
    context->setDrawMode(savedMode);
    setDirty(false);
}

CMouseEventResult CHVFilterControl::onMouseDown(CPoint& where, long buttons) {
    beginEdit();
    dragging = true;
    setDirty(true); // shows the filled handle even when the press changes no value
    findHandleCenter(grabCenter);
    if (CFrame* f = getFrame()) {
        CPoint screen;
        // If the screen position cannot be read, the release shows the cursor again without moving
        // it.
        grabPointKnown = f->getScreenMousePosition(screen);
        if (grabPointKnown) {
            grabPointH = static_cast<long>(screen.h);
            grabPointV = static_cast<long>(screen.v);
        }
        f->hideCursor();
    }
    // The press counts as the first move, so a plain click already reports the values under the
    // pointer.
    return onMouseMoved(where, buttons);
}

CMouseEventResult CHVFilterControl::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    // Null when the listener takes no tagged values; the gesture then runs without reporting
    // anything.
    CHVControlListener* l = asHVListener(listener);
    const float w = static_cast<float>(size.width());
    const float h = static_cast<float>(size.height());
    // A pointer outside the control gives a value at the nearer limit: at width 200, an offset of
    // 50 gives 0.25 and one of 230 gives 1. An empty width gives 0 instead of a division by zero.
    const float x = w > 0 ? unitValue(static_cast<float>(where.h - size.left) / w) : 0.f;
    // The comparison is with the stored value, so an owner that does not call setValue back hears
    // the same value again at the next move.
    if (x != getFrequency() && l) {
        l->valueChanged(frequencyTag, x);
    }
    // Turned over so that the top edge is 1: 25 pixels down in a height of 100 gives 0.75.
    const float y = h > 0 ? unitValue(1.f - static_cast<float>(where.v - size.top) / h) : 0.f;
    if (y != getResonance() && l) {
        l->valueChanged(resonanceTag, y);
    }
    return kMouseEventHandled;
}

CMouseEventResult CHVFilterControl::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    dragging = false;
    setDirty(true);
    if (CFrame* f = getFrame()) {
        // The cursor reappears over the handle, wherever the handle went.
        if (grabPointKnown) {
            CPoint now;
            findHandleCenter(now);
            // The handle moved in design pixels; the screen counts device pixels.
            const double s = f->getScale();
            // At scale 1.5, a handle that moved 30 design pixels puts the cursor 45 device pixels
            // from where it was pressed.
            f->setScreenMousePosition(
                CPoint(grabPointH + static_cast<CCoord>(std::lround((now.h - grabCenter.h) * s)),
                       grabPointV + static_cast<CCoord>(std::lround((now.v - grabCenter.v) * s))));
        }
        f->showCursor();
    }
    endEdit();
    return kMouseEventHandled;
}

bool CHVFilterControl::onWheel(const CPoint& where, float distance, long buttons) {
    (void)where;
    // The wheel is swallowed during a drag, so no second edit opens inside the first. An infinite
    // or NaN distance is dropped the same way.
    if (dragging || !std::isfinite(distance)) {
        return true;
    }
    const float before = getFrequency();
    const float after = unitValue(before + distance * wheelStep(buttons));
    // At a limit the clamped value stays the same, so no empty edit is opened.
    if (after != before) {
        beginEdit();
        if (CHVControlListener* l = asHVListener(listener)) {
            l->valueChanged(frequencyTag, after);
        }
        endEdit();
    }
    return true;
}

bool CHVFilterControl::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CHVFilterControl") == 0) {
        return true;
    }
    return CControl::isTypeOf(className);
}
