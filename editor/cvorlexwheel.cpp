// SPDX-License-Identifier: MIT
#include "editor/cvorlexwheel.h"

#include "effect/vorlex.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr float kPi = 3.14159265358979f;
// Double precision for the wrap test and the division in angleToSwitchIndex. The float product 2 *
// kPi is slightly larger than this, so the two are not interchangeable at the end of a turn.
constexpr double kTwoPiD = 2.0 * 3.14159265358979323846;

// Rounds to hundredths the way the semi-sliders step.
float myRoundf(float x) {
    // Adding half a hundredth before the floor rounds to the nearest hundredth: 0.567 becomes
    // 0.572, then 57.2, then 57, giving 0.57. Nothing is clamped here; the callers' angle ranges
    // keep the result between 0 and 1.
    return std::floor((x + 0.005f) * 100.f) * 0.01f;
}

// Radii are kept squared so that pointToSwitchIndex can compare squared distances without a square
// root.
struct PickingRadii {
    float inner2;
    float outer2;
};

// Each shared constant is computed once per process, from the wheel that first needs it.
const PickingRadii& pickingRadii(const CRect (&ringRect)[4]) {
    // The lambda runs once, on the first call, and the language guards that initialisation between
    // threads. Later calls ignore their argument and return the stored radii.
    static const PickingRadii radii = [&ringRect] {
        // The + 1 makes up for the edge trimmed off the ellipses. For a view 200 wide, ringRect[1]
        // is 147 wide and gives 74, ringRect[0] is 195 wide and gives 98, the same radii
        // computeGeometry squares into radius2.
        const int64_t inner = ringRect[1].width() / 2 + 1;
        const int64_t outer = ringRect[0].width() / 2 + 1;
        PickingRadii r;
        r.inner2 = static_cast<float>(inner * inner);
        r.outer2 = static_cast<float>(outer * outer);
        CVorlexWheel::kInnerRadius2 = r.inner2;
        CVorlexWheel::kOuterRadius2 = r.outer2;
        return r;
    }();
    return radii;
}

float smallestSweep(const CRect (&ringRect)[4]) {
    static const float smallest = [&ringRect] {
        // The angle whose sine is half a pixel over the width of the third ring. With that ring 98
        // wide the result is about 0.0051, which setSweeperPosition uses as its threshold.
        const float s = std::asin(0.5f / static_cast<float>(ringRect[2].width()));
        CVorlexWheel::kSmallestSweepChange = s;
        return s;
    }();
    return smallest;
}

// Truncates toward zero. sweeperArea and strokeSweeper both go through it, so the reported
// rectangle and the drawn line agree on the same end pixels.
CCoord truncated(float v) {
    return static_cast<CCoord>(v);
}

} // namespace

// These three stay 0 until the first pickingRadii or smallestSweep call fills them in. The
// accessors go through those functions, so a reader gets computed values whatever the order of
// calls.
float CVorlexWheel::kInnerRadius2 = 0.f;
float CVorlexWheel::kOuterRadius2 = 0.f;
float CVorlexWheel::kSmallestSweepChange = 0.f;

// The wheel starts with an art of its own and holds a reference to it, which the destructor gives
// back with forget(). shareArt can later replace it with another wheel's art.
CVorlexWheel::CVorlexWheel(const CRect& r, CControlListener* l, long t, CBitmap* bg)
    : CControl(r, l, t, bg), art(new CVorlexWheelArt()) {
    for (auto& s : triggerOn) {
        s.store(false, std::memory_order_relaxed);
    }
    computeGeometry();
}

// The copy shares the art by taking another reference, but it starts without layers of its own;
// drawCached builds them at the first draw. Atomics cannot be copied in the initialiser list, so
// their values are loaded and stored one at a time in the body.
CVorlexWheel::CVorlexWheel(const CVorlexWheel& other)
    : CControl(other), dragArea(other.dragArea), sweeperPosition(other.sweeperPosition),
      ringColor(other.ringColor), switchColor(other.switchColor), stepColor(other.stepColor),
      lastMouse(other.lastMouse), lastPainted(other.lastPainted), stepIndex(other.stepIndex),
      barSteps(other.barSteps), paintValue(other.paintValue), changedTags(other.changedTags),
      caching(other.caching), art(other.art) {
    art->remember();
    learnArea.store(other.learnArea.load());
    learnSwitch.store(other.learnSwitch.load());
    upperValue.store(other.upperValue.load());
    lowerValue.store(other.lowerValue.load());
    for (int i = 0; i < kNumSwitches; ++i) {
        triggerOn[i].store(other.triggerOn[i].load());
    }
    computeGeometry();
}

// Derives everything positional from size, so it has to run again whenever size changes. For a 200
// by 200 view at the origin the radii are 98, 74, 49 and 25, stored squared as 9604, 5476, 2401
// and 625. Only the horizontal sides feed radius2, so hit testing takes the view to be square.
void CVorlexWheel::computeGeometry() {
    const CCoord L = size.left, T = size.top, R = size.right, B = size.bottom;
    ringRect[0] = CRect(L + 2, T + 2, R - 3, B - 3);
    ringRect[1] = CRect(L + 26, T + 26, R - 27, B - 27);
    ringRect[2] = CRect(L + 51, T + 51, R - 51, B - 51);
    ringRect[3] = CRect(L + 75, T + 75, R - 75, B - 75);
    center = CPoint((L + R) / 2, (T + B) / 2);
    // The outer two use the right edges before the one-pixel trim of their ellipses.
    const int64_t h[4] = {((R - 2) - (L + 2)) / 2, ((R - 26) - (L + 26)) / 2,
                          ((R - 51) - (L + 51)) / 2, ((R - 75) - (L + 75)) / 2};
    for (int i = 0; i < 4; ++i) {
        radius2[i] = h[i] * h[i];
    }
    // Has to follow the ring rectangles, since computeSectorArea reads ringRect[0].
    for (int k = 0; k < kNumSwitches; ++k) {
        sectorAreas[k] = computeSectorArea(k);
    }
}

float CVorlexWheel::innerRadius2() const {
    return pickingRadii(ringRect).inner2;
}
float CVorlexWheel::outerRadius2() const {
    return pickingRadii(ringRect).outer2;
}
float CVorlexWheel::smallestSweepChange() const {
    return smallestSweep(ringRect);
}

bool CVorlexWheel::isTypeOf(const char* className) const {
    return (className && std::strcmp(className, "CVorlexWheel") == 0) ||
           CControl::isTypeOf(className);
}

// An index outside the switches reads as off, so callers need no range check of their own.
bool CVorlexWheel::getTriggerSwitch(int index) const {
    if (index < 0 || index >= kNumSwitches) {
        return false;
    }
    return triggerOn[index].load(std::memory_order_relaxed);
}

// ------------------------------------------------------------------------------- host side

void CVorlexWheel::setValue(long t, float v) {
    // Values that arrive here are not put in changedTags, so getChangedValue does not report them
    // back. Equal values are dropped without a redraw, and for the triggers exactly 0.5 counts as
    // off. Unknown tags are ignored.
    if (t == kUpperTag) {
        if (v != upperValue.load(std::memory_order_relaxed)) {
            upperValue.store(v, std::memory_order_relaxed);
            askForRedraw();
        }
    } else if (t == kLowerTag) {
        if (v != lowerValue.load(std::memory_order_relaxed)) {
            lowerValue.store(v, std::memory_order_relaxed);
            askForRedraw();
        }
    } else if (t >= kFirstTriggerTag && t < kFirstTriggerTag + kNumSwitches) {
        setTriggerSwitchWithTag(static_cast<int>(t), v > 0.5f);
    }
}

void CVorlexWheel::setTriggerSwitchWithTag(int t, bool on) {
    if (t < kFirstTriggerTag || t >= kFirstTriggerTag + kNumSwitches) {
        return;
    }
    // Tags run consecutively from kFirstTriggerTag, so the subtraction gives the switch index. The
    // range test above keeps it inside the array.
    std::atomic<bool>& s = triggerOn[t - kFirstTriggerTag];
    if (s.load(std::memory_order_relaxed) != on) {
        s.store(on, std::memory_order_relaxed);
        askForRedraw();
    }
}

void CVorlexWheel::setSweeperPosition(float position) {
    if (position == sweeperPosition) {
        return;
    }
    // The difference is taken from the last accepted position, not the last one offered, so slow
    // movement adds up instead of getting lost. With a threshold of 0.0051 and steps of 0.002 from
    // 0, the offers 0.002 and 0.004 are dropped and 0.006 is taken. A NaN fails the comparison and
    // is ignored.
    if (std::fabs(position - sweeperPosition) >= smallestSweepChange()) {
        sweeperPosition = position;
        askForRedraw();
    }
}

// The index is stored unchecked. A value that matches no switch simply highlights none, because
// sectorKind only compares it for equality.
void CVorlexWheel::setHighlightSwitch(int index) {
    if (index != stepIndex) {
        stepIndex = index;
        askForRedraw();
    }
}

void CVorlexWheel::setBarSteps(int steps) {
    // A bar of sixteen or more dims nothing; none shorter than a step.
    const int clamped = std::max(1, std::min(steps, static_cast<int>(kNumSwitches)));
    if (clamped != barSteps) {
        barSteps = clamped;
        askForRedraw();
    }
}

// learnSwitch is written only for a trigger tag and keeps its old number otherwise; strokeOutline
// reads it only when the area is the triggers. A tag that belongs to no part of the wheel ends the
// learning display.
void CVorlexWheel::setMIDILearnControl(long t) {
    if (t >= kFirstTriggerTag && t < kFirstTriggerTag + kNumSwitches) {
        learnSwitch.store(static_cast<int>(t - kFirstTriggerTag), std::memory_order_relaxed);
        learnArea.store(kAreaTriggers, std::memory_order_relaxed);
    } else if (t == kLowerTag) {
        learnArea.store(kAreaLowerSlider, std::memory_order_relaxed);
    } else if (t == kUpperTag) {
        learnArea.store(kAreaUpperSlider, std::memory_order_relaxed);
    } else {
        learnArea.store(kAreaNone, std::memory_order_relaxed);
    }
}

// Hands out one changed tag per call and removes it, so a caller repeats the call until it returns
// -1, which leaves v untouched. The value is read now, not when the tag was recorded, so several
// changes of one control between two calls come out as a single report of the latest value.
long CVorlexWheel::getChangedValue(float& v) {
    if (changedTags.empty()) {
        return -1;
    }
    const int64_t t = *changedTags.begin();
    changedTags.erase(changedTags.begin());
    if (t == kLowerTag) {
        v = lowerValue.load(std::memory_order_relaxed);
    } else if (t == kUpperTag) {
        v = upperValue.load(std::memory_order_relaxed);
    } else {
        v = getTriggerSwitch(static_cast<int>(t - kFirstTriggerTag)) ? 1.f : 0.f;
    }
    return static_cast<long>(t);
}

// ------------------------------------------------------------------------------- geometry

int CVorlexWheel::pointToControl(const CPoint& p) const {
    // Works outward from the centre through squared radii. In a 200 by 200 view, the point (100,
    // 60) has a squared distance of 1600, between 625 and 2401, and lies on the upper slider;
    // (100, 15) has 7225, between 5476 and 9604, and lies on the triggers.
    const int32_t dx = static_cast<int32_t>(p.h - center.h);
    const int32_t dy = static_cast<int32_t>(p.v - center.v);
    const int32_t d2 = dx * dx + dy * dy;
    if (d2 <= radius2[3]) {
        return kAreaNone;
    }
    if (d2 < radius2[2]) {
        // The row through the centre belongs to the upper slider. lowerValueOfPoint relies on
        // this: its points are strictly below the centre, with angles above pi.
        return p.v <= center.v ? kAreaUpperSlider : kAreaLowerSlider;
    }
    // The band between the sliders and the switches, where the sweeper runs, does not react to the
    // mouse.
    if (d2 <= radius2[1]) {
        return kAreaNone;
    }
    if (d2 < radius2[0]) {
        return kAreaTriggers;
    }
    return kAreaNone;
}

float CVorlexWheel::pointToAngle(const CPoint& p) const {
    // Gives the angle counter-clockwise from 3 o'clock, from 0 up to a full turn. The arctangent
    // alone covers only the right half, so pi is added on the left and a full turn at the lower
    // right.
    const float dx = static_cast<float>(p.h - center.h);
    const float dy = static_cast<float>(center.v - p.v); // upward positive
    // Handled apart to avoid dividing by zero. The centre itself falls to the second value and
    // counts as straight down.
    if (dx == 0.f) {
        return dy > 0.f ? kPi / 2.f : 3.f * kPi / 2.f;
    }
    if (dx < 0.f) {
        return std::atan(dy / dx) + kPi;
    }
    float a = std::atan(dy / dx);
    if (dy < 0.f) {
        a += 2.f * kPi;
    }
    return a;
}

int CVorlexWheel::angleToSwitchIndex(float angle) const {
    // Moves the zero from 3 o'clock to 12 o'clock. The angle still grows counter-clockwise, so it
    // is subtracted from a full turn below to number the switches clockwise.
    float a = angle - kPi / 2.f;
    if (a < 0.f) {
        a += 2.f * kPi;
    } else {
        while (static_cast<double>(a) > kTwoPiD) {
            a -= 2.f * kPi;
        }
    }
    // Example: the angle 0.1, just above 3 o'clock, becomes -1.471 and then 4.812; the remaining
    // 1.471 of a turn of 6.283 gives 3.75, which is switch 3.
    int index = static_cast<int>((kTwoPiD - static_cast<double>(a)) * 16.0 / kTwoPiD);
    // Straight up leaves a at exactly 0, which computes to 16. That column is given to the last
    // switch.
    if (index >= 16) {
        index = 15;
    }
    if (index < 0) {
        index = 0;
    }
    return index;
}

int CVorlexWheel::pointToSwitchIndex(const CPoint& p) const {
    const float dx = static_cast<float>(p.h - center.h);
    const float dy = static_cast<float>(center.v - p.v);
    const float d2 = dx * dx + dy * dy;
    // Both limits are exclusive, and they are the radii shared by the whole process, while
    // pointToControl uses this wheel's own radius2. The two can disagree at the edge of the ring,
    // so callers test for -1 even when the area is the triggers.
    if (innerRadius2() < d2 && d2 < outerRadius2()) {
        return angleToSwitchIndex(pointToAngle(p));
    }
    return -1;
}

float CVorlexWheel::upperValueOfPoint(const CPoint& p) const {
    // Maps 9 o'clock to 0, 12 o'clock to 0.5 and 3 o'clock to 1. It expects a point that
    // pointToControl places on the upper slider, where the angle lies between 0 and pi.
    const double a = pointToAngle(p);
    return myRoundf(static_cast<float>((static_cast<double>(kPi) - a) / kPi));
}

float CVorlexWheel::lowerValueOfPoint(const CPoint& p) const {
    // Maps 9 o'clock to 0 and grows counter-clockwise along the bottom. The divisor is short by
    // 0.01, so the full value is reached slightly before 3 o'clock; past that the quotient is at
    // most about 1.003, which myRoundf brings back to 1.
    const double a = pointToAngle(p);
    return myRoundf(static_cast<float>((a - kPi) / (static_cast<double>(kPi) - 0.01)));
}

// ------------------------------------------------------------------------------- mouse

CMouseEventResult CVorlexWheel::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    const int area = pointToControl(where);

    if ((buttons & kShift) && (buttons & kControl)) {
        // A learn click on one of the wheel's parts.
        const int k = pointToSwitchIndex(where);
        // The point lies in the ring by this wheel's radii but has no switch by the shared ones.
        // The click is consumed and the learn state stays as it was.
        if (area == kAreaTriggers && k < 0) {
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        // The exchange stores the new area and returns the old one in a single step. A click
        // outside the parts stores kAreaNone, which ends the learning display before the early
        // return below.
        if (learnArea.exchange(area, std::memory_order_relaxed) != area) {
            askForRedraw();
        }
        if (area == kAreaNone) {
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        long id = kUpperTag;
        if (area == kAreaLowerSlider) {
            id = kLowerTag;
        } else if (area == kAreaTriggers) {
            learnSwitch.store(k, std::memory_order_relaxed);
            id = kFirstTriggerTag + k;
        }
        // The effect is reached through the frame and its editor. If a link in that chain is null
        // or of another type, the learn area is still marked but no effect is told.
        CFrame* f = getFrame();
        auto* editor = f ? dynamic_cast<AEffEditor*>(f->getEditor()) : nullptr;
        auto* vorlex = editor ? dynamic_cast<Vorlex*>(editor->getEffect()) : nullptr;
        if (vorlex) {
            vorlex->handleSpecialClick(id);
        }
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    // The part is fixed at the press, so a drag that starts on one slider never changes the other
    // or a switch. A press between the parts stores kAreaNone and opens no edit.
    dragArea = area;
    if (area == kAreaNone) {
        return kMouseEventNotHandled;
    }
    const int k = pointToSwitchIndex(where);
    lastPainted = k;
    if (k >= 0) {
        // A drag paints one value: the opposite of what the first switch held. If the press lands
        // on a lit switch, every switch the drag crosses is turned off, whatever state it was in.
        paintValue = !getTriggerSwitch(k);
        lastPainted = -1;
        lastMouse = CPoint(-999, -999); // the moved step below always runs
    }
    // The edit has to be open before the moved step, which makes the first change of the drag.
    // onMouseUp closes it.
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseEventResult CVorlexWheel::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    // Repeated events at one position skip the controls but still reach the dirty check at the
    // end.
    if (where != lastMouse) {
        lastMouse = where;
        switch (dragArea) {
        case kAreaTriggers: {
            const int k = pointToSwitchIndex(where);
            // lastPainted keeps small movements inside one switch from recording it again. Leaving
            // the ring and coming back to the same switch does nothing either.
            if (k >= 0 && k != lastPainted) {
                lastPainted = k;
                if (getTriggerSwitch(k) != paintValue) {
                    triggerOn[k].store(paintValue, std::memory_order_relaxed);
                    askForRedraw();
                }
                changedTags.insert(kFirstTriggerTag + k);
            }
            break;
        }
        case kAreaUpperSlider:
            // Outside its own half ring the slider holds its last value, and it follows again once
            // the pointer returns. This also keeps the angle in the range for which
            // upperValueOfPoint gives 0 to 1.
            if (pointToControl(where) == kAreaUpperSlider) {
                const float v = upperValueOfPoint(where);
                if (v != getUpperValue()) {
                    upperValue.store(v, std::memory_order_relaxed);
                    askForRedraw();
                    // The tag goes in before valueChanged(), so a listener that calls
                    // getChangedValue during the notification finds it.
                    changedTags.insert(kUpperTag);
                    valueChanged();
                }
            }
            break;
        case kAreaLowerSlider:
            if (pointToControl(where) == kAreaLowerSlider) {
                const float v = lowerValueOfPoint(where);
                if (v != getLowerValue()) {
                    lowerValue.store(v, std::memory_order_relaxed);
                    askForRedraw();
                    changedTags.insert(kLowerTag);
                    valueChanged();
                }
            }
            break;
        default:
            break;
        }
    }
    // Painted switches are announced here, since their branch does not call valueChanged() itself.
    // The flag is tested a second time because the notification may already have led to a redraw
    // that cleared it; invalid() is then not needed.
    if (isDirty()) {
        valueChanged();
        if (isDirty()) {
            invalid();
        }
    }
    return kMouseEventHandled;
}

bool CVorlexWheel::onWheel(const CPoint& where, float distance, long buttons) {
    // The wheel acts on the sliders only, and a distance that is infinite or not a number is
    // refused before it can reach a stored value.
    const int area = pointToControl(where);
    if ((area != kAreaUpperSlider && area != kAreaLowerSlider) || !std::isfinite(distance)) {
        return false;
    }
    std::atomic<float>& target = area == kAreaUpperSlider ? upperValue : lowerValue;
    const float before = target.load(std::memory_order_relaxed);
    // The semi-sliders move in hundredths; so does the wheel.
    const float hundredths = std::round((before + distance * wheelStep(buttons)) * 100.f);
    // Clamping happens in whole hundredths, and the final factor is the one myRoundf uses, so
    // wheel and drag produce the same floats and the equality test below holds. From 0.99 a step
    // of 0.03 gives 102, which is cut to 100 and stored as 1.
    const float after = std::min(100.f, std::max(0.f, hundredths)) * 0.01f;
    // At either end of the range the event is still consumed, but no empty edit is opened.
    if (after == before) {
        return true;
    }
    // Each wheel event is a complete edit of its own, as no later event would close it.
    beginEdit();
    target.store(after, std::memory_order_relaxed);
    askForRedraw();
    changedTags.insert(area == kAreaUpperSlider ? kUpperTag : kLowerTag);
    valueChanged();
    if (isDirty()) {
        invalid();
    }
    endEdit();
    return true;
}

CMouseEventResult CVorlexWheel::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    endEdit();
    return kMouseEventHandled;
}

// ------------------------------------------------------------------------------- drawing

namespace {

// Device pixels of a layer, placed on the window's device grid so that its pixels land on the
// window's one for one.
struct Layer {
    cairo_surface_t* surface = nullptr;
    double scale = 1.0;
    int left = 0; // device pixels
    int top = 0;
    CRect area; // design pixels it covers

    Layer() = default;
    // The layer owns its surface and destroys it in the destructor, so a copy would destroy it
    // twice.
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer() { reset(); }

    void reset() {
        if (surface) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    // A transparent layer over the design area; false when there is no memory for it.
    bool make(const CRect& designArea, double s) {
        reset();
        scale = s;
        area = designArea;
        // Left and top round down, right and bottom round up, so the surface covers each device
        // pixel the area touches. An area from 10 to 20 at scale 1.25 runs from 12.5 to 25 and
        // gets pixels 12 to 25, 13 wide.
        left = static_cast<int>(std::floor(static_cast<double>(designArea.left) * s));
        top = static_cast<int>(std::floor(static_cast<double>(designArea.top) * s));
        const int right = static_cast<int>(std::ceil(static_cast<double>(designArea.right) * s));
        const int bottom = static_cast<int>(std::ceil(static_cast<double>(designArea.bottom) * s));
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, right - left),
                                             std::max(1, bottom - top));
        // Cairo reports failure through the status of the returned surface, not through a null
        // pointer. Resetting it here keeps the rule the other methods use: a non-null surface can
        // be drawn with.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            reset();
            return false;
        }
        return true;
    }
    // Draws into the layer in design coordinates.
    template <typename Draw> bool paintInto(Draw&& draw) {
        if (!surface) {
            return false;
        }
        cairo_t* cr = cairo_create(surface);
        // Erases what the layer held, because drawCached repaints the slider layer without making
        // it anew. The operator then goes back to normal blending for the drawing itself.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // The offset is in device pixels, so it is set before the scale: a design point p lands at
        // p * scale - left. In the other order the offset would be scaled as well.
        cairo_translate(cr, -left, -top);
        cairo_scale(cr, scale, scale);
        {
            // The inner scope ends the drawing context before the cairo context it draws on is
            // destroyed.
            CDrawContext context(cr);
            context.setDrawMode(kAntialias);
            draw(context);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return true;
    }
    // Over the window, inside the context's clip.
    void compose(CDrawContext* context) const {
        CRect clip;
        context->getClipRect(clip);
        if (!surface || !clip.rectOverlap(area)) {
            return;
        }
        cairo_t* cr = context->getCairo();
        cairo_save(cr);
        // left and top are already device pixels, so the window's scale must not apply again. The
        // clip is not affected by the matrix change, and the restore brings the matrix back.
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, surface, left, top);
        cairo_paint(cr);
        cairo_restore(cr);
    }
};

} // namespace

// The layers of one wheel size at one scale that every wheel of that size draws alike.
struct CVorlexWheel::ArtSet {
    CRect size;
    double scale = 0.0;
    Layer statics;                  // rings, dividers, separators
    Layer sectors[kNumSwitches][2]; // each lit sector, as a switch and as the step
    // Set at the first attempt, so a sector whose layer could not be made is stroked directly from
    // then on instead of being tried at every draw.
    bool sectorTried[kNumSwitches][2] = {};
    Layer veils[kNumSwitches]; // over the sectors past the bar's end
    bool veilTried[kNumSwitches] = {};
};

// The mutex guards both the list and the filling of the layers, since wheels that share the art
// may look up or fill the same set. Each set is held by a unique_ptr, so the pointers wheels keep
// in Layers::shared stay valid when the vector grows.
struct CVorlexWheelArt::Impl {
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<CVorlexWheel::ArtSet>> sets; // never shrinks while the art lives
};

CVorlexWheelArt::CVorlexWheelArt() : impl(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the full definition of Impl to delete it.
CVorlexWheelArt::~CVorlexWheelArt() = default;

int CVorlexWheelArt::getLayerCount() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    int count = 0;
    // Only layers that hold a surface count. With sixteen switches a set contributes at most 1 + 3
    // * 16 = 49.
    auto add = [&count](const Layer& l) { count += l.surface ? 1 : 0; };
    for (const auto& set : impl->sets) {
        add(set->statics);
        for (int k = 0; k < CVorlexWheel::kNumSwitches; ++k) {
            add(set->sectors[k][0]);
            add(set->sectors[k][1]);
            add(set->veils[k]);
        }
    }
    return count;
}

// The layers that show the wheel's own values.
struct CVorlexWheel::Layers {
    double scale = 0.0;
    // Not owned. It points into the art, so the layers have to go before the reference to the art
    // is given up, as in the destructor and shareArt.
    ArtSet* shared = nullptr; // the art's, for this size and scale
    Layer sliders;            // both semi-sliders
    // The sliders run from 0 to 1, so -1 differs from a normal value and makes the first draw
    // paint the layer.
    float slidersUpper = -1.f;
    float slidersLower = -1.f;
    // Strokes too are drawn into layers: cairo's antialiasing of a stroke depends on the clip it
    // meets, and a part redrawn in pieces must match it drawn whole.
    Layer sweeper;
    float sweeperAt = -1.f;
    Layer outline;
    int outlineArea = kAreaNone;
    int outlineSwitch = -1;
};

CVorlexWheel::~CVorlexWheel() {
    layers.reset();
    art->forget();
}

void CVorlexWheel::shareArt(CVorlexWheelArt* a) {
    if (!a || a == art) {
        return;
    }
    // The new art is held before the old one is let go. A null pointer or the art already in use
    // changes nothing.
    a->remember();
    layers.reset(); // its set pointer is the old art's
    art->forget();
    art = a;
    askForRedraw();
}

// Returns 0 for unlit, 1 for a lit switch and 2 for the current step, which hides the switch's own
// state. drawCached uses the result minus one as an index into the sector layers.
int CVorlexWheel::Look::sectorKind(int k) const {
    if (k == step) {
        return 2;
    }
    return (triggers >> k) & 1u ? 1 : 0;
}

// Takes one snapshot, so every part of a draw works from the same values even if the host changes
// the atomics meanwhile. The switches are packed into bits: 0 and 3 being on gives 1 + 8 = 9.
CVorlexWheel::Look CVorlexWheel::currentLook() const {
    Look l;
    l.sweeper = sweeperPosition;
    l.step = stepIndex;
    for (int k = 0; k < kNumSwitches; ++k) {
        if (getTriggerSwitch(k)) {
            l.triggers |= 1u << k;
        }
    }
    l.upper = getUpperValue();
    l.lower = getLowerValue();
    l.learnArea = getLearnArea();
    l.learnSwitch = getLearnSwitch();
    l.barSteps = barSteps;
    return l;
}

// Turning caching off frees only this wheel's own layers. Those in the art stay for the other
// wheels that share it.
void CVorlexWheel::setCaching(bool on) {
    caching = on;
    if (!on) {
        layers.reset();
    }
    askForRedraw();
}

CRect CVorlexWheel::computeSectorArea(int k) const {
    // The annular sector's corners and, where it crosses one, the extreme point of an axis.
    CRect arcRect = ringRect[0];
    // Twelve pixels in lies the middle of the switch ring, the line on which strokeSector and
    // strokeVeil draw. In a 200 by 200 view at the origin this leaves a width of 171, so mid is 85
    // and the radii are 73 and 97; sector 0 then gives the rectangle (97, 0, 139, 35).
    arcRect.inset(12, 12);
    const double mid = 0.5 * static_cast<double>(arcRect.width() - 1);
    const double inner = mid - 12.0, outer = mid + 12.0;
    const double cx = static_cast<double>(arcRect.left + arcRect.right) / 2.0;
    const double cy = static_cast<double>(arcRect.top + arcRect.bottom) / 2.0;
    // Screen angles, y downward, from 12 o'clock clockwise.
    const double a0 = -kPi / 2.0 + static_cast<double>(k) * kPi / 8.0;
    const double a1 = a0 + kPi / 8.0;
    double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
    auto add = [&](double a, double rad) {
        const double x = cx + rad * std::cos(a), y = cy + rad * std::sin(a);
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
    };
    for (double rad : {inner, outer}) {
        add(a0, rad);
        add(a1, rad);
    }
    for (int q = -2; q <= 2; ++q) {
        const double axis = static_cast<double>(q) * kPi / 2.0;
        // The outer arc reaches beyond its own corners only where an axis lies strictly between
        // its edges. An axis on an edge is already covered by the corner points.
        if (axis > a0 && axis < a1) {
            add(axis, outer);
        }
    }
    // Rounding outward and adding two pixels leaves room for antialiasing and for the veil, whose
    // stroke reaches 13 pixels from the middle line instead of the 12 used above.
    return CRect(static_cast<CCoord>(std::floor(l)) - 2, static_cast<CCoord>(std::floor(t)) - 2,
                 static_cast<CCoord>(std::ceil(r)) + 2, static_cast<CCoord>(std::ceil(b)) + 2);
}

// Repeats the end points of strokeSweeper and has to change together with it, or parts of the old
// line would stay on screen. In a 200 by 200 view the position 0.25 points to 3 o'clock: the line
// runs from (149, 100) to (174, 100) and the area is (147, 98, 177, 103).
CRect CVorlexWheel::sweeperArea(float position) const {
    const float cx = static_cast<float>(center.h), cy = static_cast<float>(center.v);
    const float r2 = 0.5f * static_cast<float>(ringRect[2].width());
    const float s = position * 2.f * kPi - kPi / 2.f;
    const CCoord x0 = truncated(cx + r2 * std::cos(s)), y0 = truncated(cy + r2 * std::sin(s));
    const CCoord x1 = truncated(cx + (r2 + 25.f) * std::cos(s));
    const CCoord y1 = truncated(cy + (r2 + 25.f) * std::sin(s));
    // Two pixels wide through the pixel centres, antialiased.
    return CRect(std::min(x0, x1) - 2, std::min(y0, y1) - 2, std::max(x0, x1) + 3,
                 std::max(y0, y1) + 3);
}

CRect CVorlexWheel::slidersArea() const {
    CRect r = ringRect[2];
    // A negative inset enlarges the rectangle, leaving two pixels around the slider ring for the
    // edges of the strokes.
    r.inset(-2, -2);
    return r;
}

void CVorlexWheel::takeDirtyRects(std::vector<CRect>& rects) {
    if (!isDirty()) {
        return;
    }
    // Cleared before the snapshot is taken, so a change that arrives after the snapshot marks the
    // wheel dirty again and is picked up next time.
    setDirty(false);
    const Look now = currentLook();
    if (!caching) {
        drawn = now;
        rects.push_back(size);
        return;
    }
    const Look before = drawn;
    // Kept for draw(), which shows exactly this state during the frame's redraw. Showing a newer
    // one could change parts outside the reported rectangles.
    drawn = now;
    // The outline can move between distant parts of the wheel, so a change of it reports the whole
    // view and the finer checks are skipped.
    if (now.learnArea != before.learnArea || now.learnSwitch != before.learnSwitch) {
        rects.push_back(size);
        return;
    }
    if (now.sweeper != before.sweeper) {
        // Both places are needed: the old one to remove the line, the new one to show it.
        rects.push_back(sweeperArea(before.sweeper));
        rects.push_back(sweeperArea(now.sweeper));
    }
    for (int k = 0; k < kNumSwitches; ++k) {
        // A sector is reported when its colour or its veil changes. A switch toggled under the
        // current step keeps kind 2 and reports nothing.
        if (now.sectorKind(k) != before.sectorKind(k) || now.dimmed(k) != before.dimmed(k)) {
            rects.push_back(sectorArea(k));
        }
    }
    if (now.upper != before.upper || now.lower != before.lower) {
        rects.push_back(slidersArea());
    }
}

void CVorlexWheel::draw(CDrawContext* context) {
    // Inside the frame's redraw the wheel shows the state it reported the changed areas of;
    // drawn on its own it shows the present one.
    const bool inRedraw = getFrame() && getFrame()->isRedrawingDirty();
    const Look look = inRedraw ? drawn : currentLook();
    if (!inRedraw) {
        setDirty(false);
    }
    if (!context) {
        return;
    }
    if (background) {
        background->draw(context, size, backOffset);
    }
    const CColor savedFrame = context->getFrameColor();
    const CCoord savedWidth = context->getLineWidth();
    const CDrawMode savedMode = context->getDrawMode();
    context->setDrawMode(kAntialias);
    // drawCached returns false only before it has composed anything, so drawDirect never paints
    // over a half-drawn wheel.
    if (!caching || !drawCached(context, look)) {
        drawDirect(context, look);
    }
    context->setFrameColor(savedFrame);
    context->setLineWidth(savedWidth);
    context->setDrawMode(savedMode);
}

CVorlexWheel::ArtSet* CVorlexWheel::artSet(double scale) const {
    CVorlexWheelArt::Impl& a = *art->impl;
    std::lock_guard<std::mutex> lock(a.mutex);
    for (const auto& set : a.sets) {
        // size is the view's rectangle with its position, from which each layer's left and top are
        // computed. Wheels at different places in a frame therefore get different sets. The scale
        // is compared exactly.
        if (set->scale == scale && set->size == size) {
            return set.get();
        }
    }
    a.sets.push_back(std::make_unique<ArtSet>());
    ArtSet* set = a.sets.back().get();
    set->size = size;
    set->scale = scale;
    return set;
}

std::mutex& CVorlexWheel::artMutex() const {
    return art->impl->mutex;
}

namespace {

// A layer of an art, painted by paint the first time; null when it cannot be made (then, with
// tried, it is not tried again).
template <typename Paint>
const Layer* artLayer(std::mutex& mutex, Layer& layer, bool* tried, const CRect& area, double scale,
                      Paint&& paint) {
    // The lock is held while the layer is made and painted, so two wheels cannot fill the same
    // one. The mutex is not recursive, so the paint callback must not ask for the art's layers or
    // its count.
    std::lock_guard<std::mutex> lock(mutex);
    // A null tried means a failed layer is attempted again at each call, as the statics are;
    // otherwise a single failure is final.
    if (!layer.surface && !(tried && *tried)) {
        if (tried) {
            *tried = true;
        }
        if (layer.make(area, scale)) {
            layer.paintInto(paint);
        }
    }
    return layer.surface ? &layer : nullptr;
}

} // namespace

bool CVorlexWheel::drawCached(CDrawContext* context, const Look& look) {
    const double scale = context->getScale();
    if (!context->getCairo()) {
        return false;
    }
    // A new scale or a changed view rectangle makes all the layers wrong at once, so they are
    // dropped together and the matching set is looked up again. Otherwise the sets are not
    // searched at draw time.
    if (!layers || layers->scale != scale || layers->shared->size != size) {
        layers = std::make_unique<Layers>();
        layers->scale = scale;
        layers->shared = artSet(scale);
    }
    Layers& l = *layers;
    ArtSet& shared = *l.shared;
    // Without it every part is stroked; it is tried again at the next draw.
    const Layer* statics =
        artLayer(artMutex(), shared.statics, nullptr, size, scale, [this](CDrawContext& c) {
            strokeRings(&c);
            for (int k = 0; k < kNumSwitches; ++k) {
                strokeDivider(&c, k);
            }
            strokeSeparators(&c);
        });
    if (!statics) {
        return false;
    }
    statics->compose(context);

    CRect clip;
    context->getClipRect(clip);
    auto veil = [this, &shared, context, scale](int k) {
        const Layer* v = artLayer(artMutex(), shared.veils[k], &shared.veilTried[k], sectorArea(k),
                                  scale, [this, k](CDrawContext& c) { strokeVeil(&c, k); });
        if (v) {
            v->compose(context);
        } else {
            strokeVeil(context, k);
        }
    };
    for (int k = 0; k < kNumSwitches; ++k) {
        const int kind = look.sectorKind(k);
        // Skips sectors that show nothing beyond the statics and those outside the clip, so a
        // small redraw composes only a few layers.
        if ((kind == 0 && !look.dimmed(k)) || !clip.rectOverlap(sectorArea(k))) {
            continue;
        }
        if (kind == 0) {
            veil(k);
            continue;
        }
        const CColor& color = kind == 2 ? stepColor : switchColor;
        const Layer* sector =
            artLayer(artMutex(), shared.sectors[k][kind - 1], &shared.sectorTried[k][kind - 1],
                     sectorArea(k), scale,
                     [this, k, &color](CDrawContext& c) { strokeSector(&c, k, color); });
        if (sector) {
            sector->compose(context);
        } else {
            strokeSector(context, k, color);
        }
        if (look.dimmed(k)) {
            veil(k);
        }
    }

    if (clip.rectOverlap(sweeperArea(look.sweeper))) {
        // The layer covers just the line's surroundings, which move with it, so a new position
        // needs a new surface and not only a repaint.
        if (l.sweeperAt != look.sweeper || !l.sweeper.surface) {
            l.sweeperAt = look.sweeper;
            if (l.sweeper.make(sweeperArea(look.sweeper), scale)) {
                l.sweeper.paintInto(
                    [this, &look](CDrawContext& c) { strokeSweeper(&c, look.sweeper); });
            }
        }
        if (l.sweeper.surface) {
            l.sweeper.compose(context);
        } else {
            strokeSweeper(context, look.sweeper);
        }
    }

    if (clip.rectOverlap(slidersArea())) {
        if (l.slidersUpper != look.upper || l.slidersLower != look.lower) {
            // The sliders' area does not depend on their values, so the surface is made once and
            // repainted. If it could not be made, paintInto does nothing and the sliders are
            // stroked directly below.
            if (!l.sliders.surface) {
                l.sliders.make(slidersArea(), scale);
            }
            l.slidersUpper = look.upper;
            l.slidersLower = look.lower;
            l.sliders.paintInto(
                [this, &look](CDrawContext& c) { strokeSliders(&c, look.upper, look.lower); });
        }
        if (l.sliders.surface) {
            l.sliders.compose(context);
        } else {
            strokeSliders(context, look.upper, look.lower);
        }
    }

    if (look.learnArea != kAreaNone) {
        if (l.outlineArea != look.learnArea || l.outlineSwitch != look.learnSwitch ||
            !l.outline.surface) {
            l.outlineArea = look.learnArea;
            l.outlineSwitch = look.learnSwitch;
            if (l.outline.make(size, scale)) {
                l.outline.paintInto([this, &look](CDrawContext& c) {
                    strokeOutline(&c, look.learnArea, look.learnSwitch);
                });
            }
        }
        if (l.outline.surface) {
            l.outline.compose(context);
        } else {
            strokeOutline(context, look.learnArea, look.learnSwitch);
        }
    }
    return true;
}

// Every part in the order of the layers' making, at each draw.
void CVorlexWheel::drawDirect(CDrawContext* context, const Look& look) {
    strokeRings(context);
    // Switches: dividers, then the lit sectors.
    for (int k = 0; k < kNumSwitches; ++k) {
        strokeDivider(context, k);
        if (const int kind = look.sectorKind(k)) {
            strokeSector(context, k, kind == 2 ? stepColor : switchColor);
        }
    }
    // A second pass, so the veils lie over all the dividers and sectors, including the divider
    // drawn with the next switch.
    for (int k = 0; k < kNumSwitches; ++k) {
        if (look.dimmed(k)) {
            strokeVeil(context, k);
        }
    }
    strokeSweeper(context, look.sweeper);
    strokeSeparators(context);
    strokeSliders(context, look.upper, look.lower);
    strokeOutline(context, look.learnArea, look.learnSwitch);
}

void CVorlexWheel::strokeRings(CDrawContext* context) const {
    context->setFrameColor(ringColor);
    context->setLineWidth(2);
    for (const CRect& r : ringRect) {
        context->drawEllipse(r, kDrawStroked);
    }
}

void CVorlexWheel::strokeDivider(CDrawContext* context, int k) const {
    const float r = 0.5f * static_cast<float>(ringRect[1].width());
    const float cx = static_cast<float>(center.h), cy = static_cast<float>(center.v);
    // k counts lines here, not switches: with y pointing down, k = 0 is at 6 o'clock and the rest
    // follow counter-clockwise. Sixteen steps of 22.5 degrees still reach every edge between two
    // switches.
    const float a = kPi / 2.f - static_cast<float>(k) * kPi / 8.f;
    context->setFrameColor(ringColor);
    context->setLineWidth(2);
    context->moveTo(CPoint(truncated(cx + r * std::cos(a)), truncated(cy + r * std::sin(a))));
    context->lineTo(
        CPoint(truncated(cx + (r + 24.f) * std::cos(a)), truncated(cy + (r + 24.f) * std::sin(a))));
}

void CVorlexWheel::strokeSector(CDrawContext* context, int k, const CColor& color) const {
    CRect arcRect = ringRect[0];
    arcRect.inset(12, 12);
    // The stroke reaches 11 pixels to each side of the middle of the 24 pixel wide ring, which
    // leaves the rings' own lines visible.
    context->setLineWidth(22);
    context->setFrameColor(color);
    // These arc angles are in degrees, with 0 at 12 o'clock and negative values running clockwise.
    // Switch 0 covers -22.5 to 0, and switch 3 covers -90 to -67.5, ending at 3 o'clock.
    context->drawArc(arcRect, -22.5f * static_cast<float>(k + 1), -22.5f * static_cast<float>(k),
                     kDrawStroked);
}

// Wide enough to cover the rings' strokes at the sector's edges.
void CVorlexWheel::strokeVeil(CDrawContext* context, int k) const {
    // Uses the same middle line as strokeSector. A wider stroke than 26 would also need a larger
    // margin in computeSectorArea, which sizes the veil's layer and its redraw area.
    CRect arcRect = ringRect[0];
    arcRect.inset(12, 12);
    context->setLineWidth(26);
    context->setFrameColor(kDimColor);
    context->drawArc(arcRect, -22.5f * static_cast<float>(k + 1), -22.5f * static_cast<float>(k),
                     kDrawStroked);
}

// Across the middle ring: 0 at 12 o'clock, growing clockwise.
void CVorlexWheel::strokeSweeper(CDrawContext* context, float position) const {
    const float cx = static_cast<float>(center.h), cy = static_cast<float>(center.v);
    const float r2 = 0.5f * static_cast<float>(ringRect[2].width());
    // The position is a fraction of a turn: 0.25 gives an angle of 0, which is 3 o'clock.
    // sweeperArea repeats this formula.
    const float s = position * 2.f * kPi - kPi / 2.f;
    context->setFrameColor(ringColor);
    context->setLineWidth(2);
    context->moveTo(CPoint(truncated(cx + r2 * std::cos(s)), truncated(cy + r2 * std::sin(s))));
    context->lineTo(CPoint(truncated(cx + (r2 + 25.f) * std::cos(s)),
                           truncated(cy + (r2 + 25.f) * std::sin(s))));
}

// Between the two semi-sliders.
void CVorlexWheel::strokeSeparators(CDrawContext* context) const {
    context->setFrameColor(ringColor);
    context->setLineWidth(2);
    context->moveTo(CPoint(ringRect[3].left, center.v));
    context->lineTo(CPoint(ringRect[2].left, center.v));
    // The right edge of a rectangle lies one past its last pixel, hence the - 1.
    context->moveTo(CPoint(ringRect[3].right - 1, center.v));
    context->lineTo(CPoint(ringRect[2].right - 1, center.v));
}

// The upper from 9 o'clock clockwise over the top, the lower from 9 o'clock counter-clockwise
// along the bottom.
void CVorlexWheel::strokeSliders(CDrawContext* context, float upper, float lower) const {
    CRect sliderRect = ringRect[2];
    sliderRect.inset(12, 12);
    context->setLineWidth(24);
    context->setFrameColor(switchColor);
    // 90 degrees is 9 o'clock in these angles. An upper value of 0.25 covers 45 to 90, the first
    // quarter of the top half, and a lower value of 0.25 covers 90 to 135.
    context->drawArc(sliderRect, 90.f - 180.f * upper, 90.f, kDrawStroked);
    context->drawArc(sliderRect, 90.f, 90.f + 180.f * lower, kDrawStroked);
}

// Around the part being learned.
void CVorlexWheel::strokeOutline(CDrawContext* context, int area, int learnSwitchIndex) const {
    if (area == kAreaNone) {
        return;
    }
    context->setLineWidth(1);
    context->setFrameColor(kWhiteCColor);
    const CCoord mid = (ringRect[2].top + ringRect[2].bottom) / 2;
    CRect outline;
    if (area == kAreaUpperSlider) {
        outline = CRect(ringRect[2].left, ringRect[2].top, ringRect[2].right, mid);
    } else if (area == kAreaLowerSlider) {
        outline = CRect(ringRect[2].left, mid, ringRect[2].right, ringRect[2].bottom);
    } else {
        // For a switch the outline is the upright box around the four corners of its sector, not
        // the sector's shape. The angle runs clockwise from 12 o'clock, as the switch numbers do.
        const float cx = static_cast<float>(center.h), cy = static_cast<float>(center.v);
        const float r1 = 0.5f * static_cast<float>(ringRect[1].width());
        const float t0 = static_cast<float>(learnSwitchIndex) * 2.f * kPi / 16.f - kPi / 2.f;
        const float angles[2] = {t0, t0 + kPi / 8.f};
        const float radii[2] = {r1, r1 + 25.f};
        bool first = true;
        for (float th : angles) {
            for (float rr : radii) {
                const CCoord x = truncated(cx + rr * std::cos(th));
                const CCoord y = truncated(cy + rr * std::sin(th));
                // The first corner starts the box, so the origin of an empty rectangle does not
                // stretch it.
                if (first) {
                    outline = CRect(x, y, x, y);
                    first = false;
                } else {
                    outline.left = std::min(outline.left, x);
                    outline.top = std::min(outline.top, y);
                    outline.right = std::max(outline.right, x);
                    outline.bottom = std::max(outline.bottom, y);
                }
            }
        }
    }
    context->drawRect(outline, kDrawStroked);
}
