// SPDX-License-Identifier: MIT
#include "platform/gui/ccontrols.h"

#include "platform/gui/cframe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Implements value-holding controls that turn mouse and wheel input into edit gestures and draw
// themselves from bitmap frames. A press opens a gesture with beginEdit, stores a new value, tells
// the listener through valueChanged and closes with endEdit, either at once or when the button is
// released. Drawing reads the stored value again to pick a frame or place a handle, then marks the
// control clean. The value and the last drawn value are shared with other threads, while gesture
// state such as anchors belongs to the mouse handlers. Each beginEdit needs its endEdit, so
// handlers that close early ask for no up event.
bool named(const char* className, const char* name) {
    return className && std::strcmp(className, name) == 0;
}

// The modifiers of a mask, without the mouse buttons.
long modifiers(long buttons) {
    return buttons & (kShift | kControl | kAlt | kApple);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CControl

CControl::CControl(const CRect& r, CControlListener* l, long t, CBitmap* bg)
    : CView(r), listener(l), tag(t) {
    if (bg) {
        setBackground(bg);
    }
}

// Written by hand because std::atomic cannot be copied; the defaulted copy constructors of the
// buttons and the switch rely on it. The copy reports to the same listener under the same tag.
CControl::CControl(const CControl& other)
    : CView(other), listener(other.listener), tag(other.tag),
      value(other.value.load(std::memory_order_relaxed)),
      oldValue(other.oldValue.load(std::memory_order_relaxed)), defaultValue(other.defaultValue),
      minValue(other.minValue), maxValue(other.maxValue), backOffset(other.backOffset) {}

CControl::~CControl() = default;

void CControl::draw(CDrawContext* context) {
    if (background && context) {
        background->draw(context, size, backOffset);
    }
    // Runs even without a bitmap or context, otherwise a control with nothing to paint would stay
    // dirty.
    setDirty(false);
}

// Comparing the two values lets a bare setValue from another thread cause a redraw without a call
// to invalid. A new control holds value 0 and old value 1, so it starts out dirty.
bool CControl::isDirty() const {
    const float v = value.load(std::memory_order_acquire);
    const float o = oldValue.load(std::memory_order_acquire);
    return v != o || CView::isDirty();
}

void CControl::setDirty(bool state) {
    // A control's draw ends by marking itself clean. During the frame's pass the frame
    // already took the value being drawn, so a newer one stored by another thread meanwhile
    // keeps the control dirty. Only the UI thread marks clean, so only it asks the frame.
    if (!state && !(parentFrame && parentFrame->isRedrawingDirty())) {
        // Skipped during the frame's pass. If the frame recorded 0.4 and another thread stores 0.6
        // while 0.4 is being painted, copying here would make both 0.6 and the new value would
        // never be drawn.
        oldValue.store(value.load(std::memory_order_acquire), std::memory_order_release);
    }
    CView::setDirty(state);
}

// Each class tests its own name and then asks its base, so a derived control also answers to
// "CControl". A null name matches nothing here.
bool CControl::isTypeOf(const char* className) const {
    return named(className, "CControl") || CView::isTypeOf(className);
}

void CControl::bounceValue() {
    // Read once, so all the tests judge the same number even if another thread stores a value
    // meanwhile. A value already in range is not written back.
    const float v = getValue();
    // NaN first, then the range's ends in this order, so that an inverted range ends on max.
    // NOLINTBEGIN(bugprone-branch-clone)
    if (std::isnan(v)) {
        setValue(minValue);
    } else if (v > maxValue) {
        setValue(maxValue);
    } else if (v < minValue) {
        setValue(minValue);
    }
    // NOLINTEND(bugprone-branch-clone)
}

// The modifiers must equal Ctrl exactly, so Ctrl with Shift is refused and the caller treats it as
// an ordinary press. Call this before the caller's own beginEdit, because on success it has
// already run a complete gesture.
bool CControl::checkDefaultValue(long buttons) {
    if (!(buttons & kLButton) || modifiers(buttons) != kControl) {
        return false;
    }
    beginEdit();
    setValue(getDefaultValue());
    // The default is not checked against the range when it is set. With a default of 0.5 and a
    // range of 0.6 to 1, the control ends on 0.6.
    bounceValue();
    valueChanged();
    invalid();
    endEdit();
    return true;
}

bool CControl::wheelChange(float delta) {
    const float before = getValue();
    // At 0.98 a delta of 0.05 stops at 1; the next notch finds no change and opens no gesture.
    const float after = std::min(maxValue, std::max(minValue, before + delta));
    // The clamp alone would hide a bad delta: NaN would come out as the minimum and infinity as
    // one of the ends, so both are refused here.
    if (!std::isfinite(delta) || after == before) {
        return false;
    }
    beginEdit();
    setValue(after);
    valueChanged();
    invalid();
    endEdit();
    return true;
}

void CControl::valueChanged() {
    if (listener) {
        listener->valueChanged(this);
    }
}

// The listener hears of the gesture before the frame does, and endEdit goes the other way round,
// so the listener's begin and end enclose the frame's.
void CControl::beginEdit() {
    if (listener) {
        listener->controlBeginEdit(this);
    }
    if (parentFrame) {
        parentFrame->setFocusView(this);
        parentFrame->beginEdit(tag);
    }
}

void CControl::endEdit() {
    if (parentFrame) {
        parentFrame->endEdit(tag);
    }
    if (listener) {
        listener->controlEndEdit(this);
    }
}

// ---------------------------------------------------------------------------------------------
// COnOffButton

COnOffButton::COnOffButton(const CRect& r, CControlListener* l, long t, CBitmap* bg, long s)
    : CControl(r, l, t, bg), style(s) {}

void COnOffButton::draw(CDrawContext* context) {
    if (background && context) {
        // Anything above 0.5 picks the lower half: a bitmap 40 high is drawn from 20 for value 0.7
        // and from 0 for exactly 0.5.
        const CCoord off = getValue() > 0.5f ? background->getHeight() / 2 : 0;
        background->draw(context, size, CPoint(0, off));
    }
    setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint& where, long buttons) {
    (void)where;
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    beginEdit();
    // Uses the same 0.5 threshold as draw, so the click always leaves the state that is on
    // display. A value of 0.3 goes to the maximum, 0.7 to the minimum.
    setValue(getValue() > 0.5f ? getMin() : getMax());
    invalid();
    valueChanged();
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COnOffButton::isTypeOf(const char* className) const {
    return named(className, "COnOffButton") || CControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------
// CMovieButton

CMovieButton::CMovieButton(const CRect& r, CControlListener* l, long t, CCoord frameHeight,
                           CBitmap* bg, const CPoint& off)
    : CControl(r, l, t, bg), heightOfOneImage(frameHeight), offset(off) {}

void CMovieButton::draw(CDrawContext* context) {
    if (background && context) {
        const CCoord frame = getValue() > 0.5f ? heightOfOneImage : 0;
        background->draw(context, size, CPoint(offset.h, offset.v + frame));
    }
    setDirty(false);
}

CMouseEventResult CMovieButton::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    // The entry state and the tracking flag must be set before the call to onMouseMoved, which
    // works out both possible values from the first and ignores the press without the second.
    entryState = getValue();
    tracking = true;
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseEventResult CMovieButton::onMouseMoved(CPoint& where, long buttons) {
    if (!tracking || !(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    // Derived from the state at the press, not from the present value, so repeated moves inside
    // the button do not flip it back and forth. Starting at 0, inside gives 1, outside gives 0 and
    // coming back gives 1 again.
    const float other = entryState > 0.5f ? getMin() : getMax();
    const float v = size.pointInside(where) ? other : entryState;
    if (v != getValue()) {
        setValue(v);
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CMovieButton::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    // An up event without a tracked press must not send an endEdit that has no matching beginEdit.
    if (tracking) {
        tracking = false;
        endEdit();
    }
    return kMouseEventHandled;
}

bool CMovieButton::isTypeOf(const char* className) const {
    return named(className, "CMovieButton") || CControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------
// CHorizontalSlider

CHorizontalSlider::CHorizontalSlider(const CRect& r, CControlListener* l, long t,
                                     const CPoint& handleOffset, CCoord range, CBitmap* h,
                                     CBitmap* bg, const CPoint& off, long s)
    : CControl(r, l, t, bg), offsetHandle(handleOffset), rangeHandle(range), offset(off),
      style((s & (kLeft | kRight)) ? s : (s | kLeft)) {
    // The handle is still null here, so this only takes the slider's reference and releases
    // nothing.
    setHandle(h);
}

CHorizontalSlider::CHorizontalSlider(const CHorizontalSlider& other)
    : CControl(other), handle(other.handle), offsetHandle(other.offsetHandle),
      rangeHandle(other.rangeHandle), offset(other.offset), style(other.style),
      zoomFactor(other.zoomFactor) {
    // Both sliders now point at one bitmap and each destructor calls forget, so the copy needs a
    // reference of its own. The drag state is left at its initial values.
    if (handle) {
        handle->remember();
    }
}

CHorizontalSlider::~CHorizontalSlider() {
    if (handle) {
        handle->forget();
    }
}

void CHorizontalSlider::setHandle(CBitmap* h) {
    if (h == handle) {
        return;
    }
    // The new handle is remembered before the old one is forgotten, and null is accepted for a
    // slider without a handle.
    if (h) {
        h->remember();
    }
    if (handle) {
        handle->forget();
    }
    handle = h;
    invalid();
}

// The distance the handle's left edge can move: a range of 100 with a handle 20 wide gives 80. It
// is 0, never negative, when the handle fills the range, so callers test it before dividing.
CCoord CHorizontalSlider::travel() const {
    const CCoord w = handle ? handle->getWidth() : 1;
    return rangeHandle > w ? rangeHandle - w : 0;
}

CRect CHorizontalSlider::getHandleRect() const {
    float v = getValue();
    const float range = getRange();
    v = range != 0.f ? (v - getMin()) / range : 0.f;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 before it
    // reaches lround.
    if (!(v >= 0.f)) {
        v = 0.f;
    }
    if (v > 1.f) {
        v = 1.f;
    }
    if (style & kRight) {
        v = 1.f - v;
    }
    const CCoord w = handle ? handle->getWidth() : 1;
    const CCoord hh = handle ? handle->getHeight() : size.height();
    // With size.left 10, offsetHandle.h 5 and a travel of 80, a value of 0.25 puts the left edge
    // at 35; with kRight the same value counts as 0.75 and gives 75.
    const CCoord left = size.left + offsetHandle.h + static_cast<CCoord>(std::lround(v * travel()));
    const CCoord top = size.top + offsetHandle.v;
    return CRect(left, top, left + w, top + hh);
}

// The inverse of getHandleRect: with the same numbers, a left edge of 35 gives 0.25. The result is
// not clamped, so a position off the track gives a value out of range and the caller must follow
// with bounceValue. Without travel, kLeft yields the minimum and kRight the maximum.
float CHorizontalSlider::valueFromPosition(CCoord handleLeft) const {
    const CCoord t = travel();
    float v = t > 0 ? static_cast<float>(handleLeft - size.left - offsetHandle.h) / t : 0.f;
    if (style & kRight) {
        v = 1.f - v;
    }
    return getMin() + v * getRange();
}

void CHorizontalSlider::draw(CDrawContext* context) {
    if (context) {
        if (background) {
            background->draw(context, size, offset);
        }
        if (handle) {
            CRect hr = getHandleRect();
            hr.bound(size);
            handle->draw(context, hr, CPoint(0, 0));
        }
    }
    setDirty(false);
}

CMouseEventResult CHorizontalSlider::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    // Comes before beginEdit because it opens and closes its own gesture; the answer asks for no
    // up event, so onMouseUp does not end it a second time.
    if (checkDefaultValue(buttons)) {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    beginEdit();
    fine = (buttons & kShift) != 0;
    const CRect hr = getHandleRect();
    // A coarse press beside the handle moves the handle's centre to the pointer; a press on
    // the handle, or a fine one, leaves the value where it is.
    if (!fine && !(where.h >= hr.left && where.h < hr.right)) {
        const float before = getValue();
        setValue(valueFromPosition(where.h - hr.width() / 2));
        bounceValue();
        if (getValue() != before) {
            valueChanged();
            invalid();
        }
    }
    // Taken after any jump, so the drag goes on from the value the press has just set.
    anchorValue = getValue();
    anchorH = where.h;
    return kMouseEventHandled;
}

CMouseEventResult CHorizontalSlider::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    const bool nowFine = (buttons & kShift) != 0;
    if (nowFine != fine) {
        // Switching between coarse and fine carries on from the present value and point.
        fine = nowFine;
        // Without a new anchor the whole distance would be rescaled. With a travel of 80 and a
        // range of 1, 40 pixels from 0.2 reach 0.7; pressing Shift there would throw the value
        // back to 0.25.
        anchorValue = getValue();
        anchorH = where.h;
    }
    // Movement counts from the anchor, so the value stays at an end while the pointer is
    // beyond it and follows again once it comes back.
    const CCoord t = travel();
    // A travel of 80 over a range of 1 gives 0.0125 per pixel, or 0.00125 in fine mode with a zoom
    // factor of 10. Without travel, or with a zoom factor of 0 or less in fine mode, the step is 0
    // and the value holds at the anchor.
    float perPixel = t > 0 ? getRange() / static_cast<float>(t) : 0.f;
    if (fine) {
        perPixel = zoomFactor > 0 ? perPixel / zoomFactor : 0.f;
    }
    const float dir = (style & kRight) ? -1.f : 1.f;
    const float before = getValue();
    // From an anchor of 0.5, 60 pixels at 0.0125 give 1.25, which is clamped to 1; moving back to
    // 30 pixels gives 0.875. Adding up single moves instead would lose the overshoot.
    setValue(anchorValue + dir * static_cast<float>(where.h - anchorH) * perPixel);
    bounceValue();
    if (getValue() != before) {
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CHorizontalSlider::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    endEdit();
    return kMouseEventHandled;
}

bool CHorizontalSlider::onWheel(const CPoint& where, float distance, long buttons) {
    (void)where;
    // A distance of 2 with an increment of 0.05 moves by 0.1, or by 0.02 with Shift. The wheel
    // counts as handled even when the value is already at its end.
    wheelChange(distance * wheelStep(buttons));
    return true;
}

bool CHorizontalSlider::isTypeOf(const char* className) const {
    return named(className, "CHorizontalSlider") || named(className, "CSlider") ||
           CControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------
// CHorizontalSwitch

CHorizontalSwitch::CHorizontalSwitch(const CRect& r, CControlListener* l, long t, long sub,
                                     CCoord frameHeight, long positions, CBitmap* bg,
                                     const CPoint& off)
    : CControl(r, l, t, bg), subPixmaps(sub > 0 ? sub : 1), heightOfOneImage(frameHeight),
      maxPositions(positions > 0 ? positions : 1), offset(off) {}

// Maps the value to the nearest frame: with 5 frames, 0.6 of the range gives 2.4 and so frame 2.
// NaN and an empty range give frame 0, and the constructor keeps subPixmaps at 1 or more, so the
// index is never negative.
long CHorizontalSwitch::getFrameIndex() const {
    const float range = getRange();
    float v = range != 0.f ? (getValue() - getMin()) / range : 0.f;
    if (!(v >= 0.f)) {
        v = 0.f;
    }
    if (v > 1.f) {
        v = 1.f;
    }
    // v is 0..1 here, where adding a half and truncating rounds to nearest.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<long>(v * static_cast<float>(subPixmaps - 1) + 0.5f);
}

void CHorizontalSwitch::draw(CDrawContext* context) {
    if (background && context) {
        background->draw(context, size,
                         CPoint(offset.h, offset.v + getFrameIndex() * heightOfOneImage));
    }
    setDirty(false);
}

CMouseEventResult CHorizontalSwitch::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    if (checkDefaultValue(buttons)) {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    beginEdit();
    // The press is handled as a first move, so the switch jumps to the pointer at once; the
    // gesture has to be open already because the move may report a change.
    return onMouseMoved(where, buttons);
}

CMouseEventResult CHorizontalSwitch::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    const CCoord w = size.width();
    CCoord pos = w > 0 ? (where.h - size.left) * maxPositions / w : 0;
    if (pos < 0) {
        pos = 0;
    }
    // A pointer exactly at the right edge already computes to maxPositions, one past the last
    // position, and a drag can go further still.
    if (pos > maxPositions - 1) {
        pos = maxPositions - 1;
    }
    // With 4 positions, a pointer 50 into a width of 100 is position 2 and gives two thirds of the
    // range. A single position would divide by zero, so it stands for the minimum.
    const float v = maxPositions > 1 ? getMin() + getRange() * static_cast<float>(pos) /
                                                      static_cast<float>(maxPositions - 1)
                                     : getMin();
    if (v != getValue()) {
        setValue(v);
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CHorizontalSwitch::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    endEdit();
    return kMouseEventHandled;
}

bool CHorizontalSwitch::isTypeOf(const char* className) const {
    return named(className, "CHorizontalSwitch") || CControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------
// CSplashScreen

CSplashScreenView::CSplashScreenView(const CRect& r, CSplashScreen* o, CBitmap* bitmap,
                                     const CPoint& off)
    : CView(r), owner(o), offset(off) {
    if (bitmap) {
        setBackground(bitmap);
    }
}

void CSplashScreenView::draw(CDrawContext* context) {
    if (background && context) {
        background->draw(context, size, offset);
    }
    setDirty(false);
}

CMouseEventResult CSplashScreenView::onMouseDown(CPoint& where, long buttons) {
    (void)where;
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    // This takes the view off the frame while its own handler is running; the owner gives up its
    // reference to the view only in its destructor.
    if (owner) {
        owner->unSplash();
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CSplashScreenView::isTypeOf(const char* className) const {
    return named(className, "CSplashScreenView") || CView::isTypeOf(className);
}

CSplashScreen::CSplashScreen(const CRect& r, CControlListener* l, long t, CBitmap* bg,
                             const CRect& display, const CPoint& off)
    : CControl(r, l, t, bg), toDisplay(display), offset(off),
      modalView(new CSplashScreenView(display, this, bg, off)) {
    setTransparency(true);
}

CSplashScreen::~CSplashScreen() {
    if (modalView) {
        // The frame must let go of the view before it is forgotten, or it would go on pointing at
        // a view whose owner is gone.
        if (parentFrame && parentFrame->getModalView() == modalView) {
            parentFrame->setModalView(nullptr);
        }
        modalView->forget();
    }
}

void CSplashScreen::draw(CDrawContext* context) {
    // The click area shows nothing of its own; the image appears as the modal view.
    (void)context;
    setDirty(false);
}

// Asks the frame rather than the value, so it turns false as soon as the frame shows another modal
// view or none.
bool CSplashScreen::isSplashed() const {
    return parentFrame && modalView && parentFrame->getModalView() == modalView;
}

CMouseEventResult CSplashScreen::onMouseDown(CPoint& where, long buttons) {
    (void)where;
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    // The order matters: setModalView does the opening and is reached only with a frame and while
    // the image is not up yet. If the frame refuses, the press is still consumed but no gesture or
    // value change is reported.
    if (!parentFrame || isSplashed() || !parentFrame->setModalView(modalView)) {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    beginEdit();
    setValue(getMax());
    valueChanged();
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CSplashScreen::unSplash() {
    if (!isSplashed()) {
        return;
    }
    CFrame* frame = parentFrame;
    // The view comes down before the gesture starts, so a listener that calls isSplashed from its
    // callbacks gets false; when opening, it gets true. The guard above makes a second call do
    // nothing.
    frame->setModalView(nullptr);
    beginEdit();
    setValue(getMin());
    valueChanged();
    endEdit();
}

bool CSplashScreen::removed(CFrame* frame) {
    // Uses the frame passed in, and runs before the base class handles the removal, so the image
    // does not outlast its click area on the frame.
    if (frame && modalView && frame->getModalView() == modalView) {
        frame->setModalView(nullptr);
    }
    return CControl::removed(frame);
}

bool CSplashScreen::isTypeOf(const char* className) const {
    return named(className, "CSplashScreen") || CControl::isTypeOf(className);
}

// Builds a new object because copying is deleted: a copied modalView pointer would be forgotten by
// two owners. The constructor gives the copy its own view, whose clicks close the copy and not the
// original.
CView* CSplashScreen::newCopy() const {
    return new CSplashScreen(size, listener, tag, background, toDisplay, offset);
}
