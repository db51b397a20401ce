#include "editor/cvorlexwheel.h"

#include "effect/vorlex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr double kTwoPiD = 2.0 * 3.14159265358979323846;

// Rounds to hundredths the way the semi-sliders step.
float myRoundf(float x) {
    return std::floor((x + 0.005f) * 100.f) * 0.01f;
}

struct PickingRadii {
    float inner2;
    float outer2;
};

// Each shared constant is computed once per process, from the wheel that first needs it.
const PickingRadii& pickingRadii(const CRect (&ringRect)[4]) {
    static const PickingRadii radii = [&ringRect] {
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
        const float s = std::asin(0.5f / static_cast<float>(ringRect[2].width()));
        CVorlexWheel::kSmallestSweepChange = s;
        return s;
    }();
    return smallest;
}

CCoord truncated(float v) {
    return static_cast<CCoord>(v);
}

} // namespace

float CVorlexWheel::kInnerRadius2 = 0.f;
float CVorlexWheel::kOuterRadius2 = 0.f;
float CVorlexWheel::kSmallestSweepChange = 0.f;

CVorlexWheel::CVorlexWheel(const CRect& r, CControlListener* l, long t, CBitmap* bg)
    : CControl(r, l, t, bg) {
    for (auto& s : triggerOn) {
        s.store(false, std::memory_order_relaxed);
    }
    computeGeometry();
}

CVorlexWheel::CVorlexWheel(const CVorlexWheel& other)
    : CControl(other), dragArea(other.dragArea), sweeperPosition(other.sweeperPosition),
      ringColor(other.ringColor), switchColor(other.switchColor), stepColor(other.stepColor),
      lastMouse(other.lastMouse), lastPainted(other.lastPainted), stepIndex(other.stepIndex),
      paintValue(other.paintValue), changedTags(other.changedTags) {
    learnArea.store(other.learnArea.load());
    learnSwitch.store(other.learnSwitch.load());
    upperValue.store(other.upperValue.load());
    lowerValue.store(other.lowerValue.load());
    for (int i = 0; i < kNumSwitches; ++i) {
        triggerOn[i].store(other.triggerOn[i].load());
    }
    computeGeometry();
}

CVorlexWheel::~CVorlexWheel() = default;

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

bool CVorlexWheel::getTriggerSwitch(int index) const {
    if (index < 0 || index >= kNumSwitches) {
        return false;
    }
    return triggerOn[index].load(std::memory_order_relaxed);
}

// ------------------------------------------------------------------------------- host side

void CVorlexWheel::setValue(long t, float v) {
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
    if (std::fabs(position - sweeperPosition) >= smallestSweepChange()) {
        sweeperPosition = position;
        askForRedraw();
    }
}

void CVorlexWheel::setHighlightSwitch(int index) {
    if (index != stepIndex) {
        stepIndex = index;
        askForRedraw();
    }
}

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
    const int32_t dx = static_cast<int32_t>(p.h - center.h);
    const int32_t dy = static_cast<int32_t>(p.v - center.v);
    const int32_t d2 = dx * dx + dy * dy;
    if (d2 <= radius2[3]) {
        return kAreaNone;
    }
    if (d2 < radius2[2]) {
        return p.v <= center.v ? kAreaUpperSlider : kAreaLowerSlider;
    }
    if (d2 <= radius2[1]) {
        return kAreaNone;
    }
    if (d2 < radius2[0]) {
        return kAreaTriggers;
    }
    return kAreaNone;
}

float CVorlexWheel::pointToAngle(const CPoint& p) const {
    const float dx = static_cast<float>(p.h - center.h);
    const float dy = static_cast<float>(center.v - p.v); // upward positive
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
    float a = angle - kPi / 2.f;
    if (a < 0.f) {
        a += 2.f * kPi;
    } else {
        while (static_cast<double>(a) > kTwoPiD) {
            a -= 2.f * kPi;
        }
    }
    int index = static_cast<int>((kTwoPiD - static_cast<double>(a)) * 16.0 / kTwoPiD);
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
    if (innerRadius2() < d2 && d2 < outerRadius2()) {
        return angleToSwitchIndex(pointToAngle(p));
    }
    return -1;
}

float CVorlexWheel::upperValueOfPoint(const CPoint& p) const {
    const double a = pointToAngle(p);
    return myRoundf(static_cast<float>((static_cast<double>(kPi) - a) / kPi));
}

float CVorlexWheel::lowerValueOfPoint(const CPoint& p) const {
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
        if (area == kAreaTriggers && k < 0) {
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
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
        CFrame* f = getFrame();
        auto* editor = f ? dynamic_cast<AEffEditor*>(f->getEditor()) : nullptr;
        auto* vorlex = editor ? dynamic_cast<Vorlex*>(editor->getEffect()) : nullptr;
        if (vorlex) {
            vorlex->handleSpecialClick(id);
        }
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    dragArea = area;
    if (area == kAreaNone) {
        return kMouseEventNotHandled;
    }
    const int k = pointToSwitchIndex(where);
    lastPainted = k;
    if (k >= 0) {
        paintValue = !getTriggerSwitch(k);
        lastPainted = -1;
        lastMouse = CPoint(-999, -999); // the moved step below always runs
    }
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseEventResult CVorlexWheel::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    if (where != lastMouse) {
        lastMouse = where;
        switch (dragArea) {
        case kAreaTriggers: {
            const int k = pointToSwitchIndex(where);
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
            if (pointToControl(where) == kAreaUpperSlider) {
                const float v = upperValueOfPoint(where);
                if (v != getUpperValue()) {
                    upperValue.store(v, std::memory_order_relaxed);
                    askForRedraw();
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
    if (isDirty()) {
        valueChanged();
        if (isDirty()) {
            invalid();
        }
    }
    return kMouseEventHandled;
}

bool CVorlexWheel::onWheel(const CPoint& where, float distance, long buttons) {
    const int area = pointToControl(where);
    if ((area != kAreaUpperSlider && area != kAreaLowerSlider) || !std::isfinite(distance)) {
        return false;
    }
    std::atomic<float>& target = area == kAreaUpperSlider ? upperValue : lowerValue;
    const float before = target.load(std::memory_order_relaxed);
    // The semi-sliders move in hundredths; so does the wheel.
    const float hundredths = std::round((before + distance * wheelStep(buttons)) * 100.f);
    const float after = std::min(100.f, std::max(0.f, hundredths)) * 0.01f;
    if (after == before) {
        return true;
    }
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

void CVorlexWheel::draw(CDrawContext* context) {
    // Cleared first: a value stored from another thread while we draw asks for the next idle.
    setDirty(false);
    if (!context) {
        return;
    }
    if (background) {
        background->draw(context, size, backOffset);
    }

    const CColor savedFrame = context->getFrameColor();
    const CCoord savedWidth = context->getLineWidth();
    const CDrawMode savedMode = context->getDrawMode();

    context->setFrameColor(ringColor);
    context->setLineWidth(2);
    context->setDrawMode(kAntialias);
    for (const CRect& r : ringRect) {
        context->drawEllipse(r, kDrawStroked);
    }

    // Switches: dividers, then the lit sectors.
    const float r = 0.5f * static_cast<float>(ringRect[1].width());
    CRect arcRect = ringRect[0];
    arcRect.inset(12, 12);
    const float cx = static_cast<float>(center.h), cy = static_cast<float>(center.v);
    const int step = stepIndex;
    for (int k = 0; k < kNumSwitches; ++k) {
        const float a = kPi / 2.f - static_cast<float>(k) * kPi / 8.f;
        context->moveTo(CPoint(truncated(cx + r * std::cos(a)), truncated(cy + r * std::sin(a))));
        context->lineTo(CPoint(truncated(cx + (r + 24.f) * std::cos(a)),
                               truncated(cy + (r + 24.f) * std::sin(a))));
        if (getTriggerSwitch(k) || k == step) {
            context->setLineWidth(22);
            context->setFrameColor(k == step ? stepColor : switchColor);
            context->drawArc(arcRect, -22.5f * static_cast<float>(k + 1),
                             -22.5f * static_cast<float>(k), kDrawStroked);
            context->setLineWidth(2);
            context->setFrameColor(ringColor);
        }
    }

    // Sweeper across the middle ring: 0 at 12 o'clock, growing clockwise.
    const float r2 = 0.5f * static_cast<float>(ringRect[2].width());
    const float s = sweeperPosition * 2.f * kPi - kPi / 2.f;
    context->moveTo(CPoint(truncated(cx + r2 * std::cos(s)), truncated(cy + r2 * std::sin(s))));
    context->lineTo(CPoint(truncated(cx + (r2 + 25.f) * std::cos(s)),
                           truncated(cy + (r2 + 25.f) * std::sin(s))));

    // Separators between the two semi-sliders.
    context->moveTo(CPoint(ringRect[3].left, center.v));
    context->lineTo(CPoint(ringRect[2].left, center.v));
    context->moveTo(CPoint(ringRect[3].right - 1, center.v));
    context->lineTo(CPoint(ringRect[2].right - 1, center.v));

    // Semi-sliders: the upper from 9 o'clock clockwise over the top, the lower from 9 o'clock
    // counter-clockwise along the bottom.
    CRect sliderRect = ringRect[2];
    sliderRect.inset(12, 12);
    context->setLineWidth(24);
    context->setFrameColor(switchColor);
    const float upper = getUpperValue();
    const float lower = getLowerValue();
    context->drawArc(sliderRect, 90.f - 180.f * upper, 90.f, kDrawStroked);
    context->drawArc(sliderRect, 90.f, 90.f + 180.f * lower, kDrawStroked);

    // Learn outline around the part being learned.
    const int area = getLearnArea();
    if (area != kAreaNone) {
        context->setLineWidth(1);
        context->setFrameColor(kWhiteCColor);
        const CCoord mid = (ringRect[2].top + ringRect[2].bottom) / 2;
        CRect outline;
        if (area == kAreaUpperSlider) {
            outline = CRect(ringRect[2].left, ringRect[2].top, ringRect[2].right, mid);
        } else if (area == kAreaLowerSlider) {
            outline = CRect(ringRect[2].left, mid, ringRect[2].right, ringRect[2].bottom);
        } else {
            const float r1 = 0.5f * static_cast<float>(ringRect[1].width());
            const float t0 = static_cast<float>(getLearnSwitch()) * 2.f * kPi / 16.f - kPi / 2.f;
            const float angles[2] = {t0, t0 + kPi / 8.f};
            const float radii[2] = {r1, r1 + 25.f};
            bool first = true;
            for (float th : angles) {
                for (float rr : radii) {
                    const CCoord x = truncated(cx + rr * std::cos(th));
                    const CCoord y = truncated(cy + rr * std::sin(th));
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

    context->setFrameColor(savedFrame);
    context->setLineWidth(savedWidth);
    context->setDrawMode(savedMode);
}
