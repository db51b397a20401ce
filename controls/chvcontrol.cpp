// SPDX-License-Identifier: MIT
#include "controls/chvcontrol.h"

#include <cstring>

// Controls addressed by tag, bitmaps that blend with an alpha of their own, and a button that is
// on only while held. CHVControl maps its tag-taking calls onto the single value and tag of
// CControl, and its value messages go out only when a CHVControlListener is found behind the plain
// pointer. CMomentaryButton treats press, moves and release as one edit, and tells the listener of
// the press and the release but not of the moves between.
CHVControlListener* asHVListener(CControlListener* listener) {
    // A plain listener set through the kit must not be taken for a multi-value one.
    return dynamic_cast<CHVControlListener*>(listener);
}

// ---------------------------------------------------------------------------------------------

CHVControl::CHVControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CControl(size, listener, tag, background) {}

CHVControl::CHVControl(const CHVControl& other) : CControl(other) {}

// There is one value whatever tag is passed, so setValue(1, x) and setValue(2, x) store to the
// same place; the inner call picks the one-argument overload and does not recurse.
void CHVControl::setValue(int tag, float value) {
    (void)tag;
    setValue(value);
}

float CHVControl::getValue(int tag) const {
    (void)tag;
    return getValue();
}

void CHVControl::sendValueChangeMessage(int tag, float value) {
    // The cast gives null for a missing listener as well as for a plain one, and in both cases the
    // message is dropped.
    if (CHVControlListener* l = asHVListener(listener)) {
        l->valueChanged(static_cast<long>(tag), value);
    }
}

bool CHVControl::hasTag(int tag) const {
    // Tag 0 never matches, even on a control whose own tag is 0.
    if (tag == 0) {
        return false;
    }
    return tag == getTag();
}

std::set<int> CHVControl::getTagSet() const {
    return {static_cast<int>(getTag())};
}

bool CHVControl::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CHVControl") == 0) {
        return true;
    }
    return CControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------

CHVBitmap::CHVBitmap(long resourceID, unsigned char a, CBitmapDecode decode)
    : CBitmap(resourceID, decode), alpha(a) {}

CHVBitmap::CHVBitmap(const char* resourceName, unsigned char a, CBitmapDecode decode)
    : CBitmap(resourceName, decode), alpha(a) {}

CHVBitmap::CHVBitmap(const uint8_t* data, size_t size, unsigned char a)
    : CBitmap(data, size), alpha(a) {}

CHVBitmap::CHVBitmap(CCoord width, CCoord height, unsigned char a)
    : CBitmap(width, height), alpha(a) {}

void CHVBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    drawAlphaBlend(context, rect, offset, getAlpha());
}

void CHVBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    drawTransparentAlphaBlend(context, rect, offset, getAlpha());
}

// ---------------------------------------------------------------------------------------------

CMomentaryButton::CMomentaryButton(const CRect& size, CControlListener* listener, long tag,
                                   CBitmap* background)
    : COnOffButton(size, listener, tag, background, 0) {
    setValue(0.f);
}

CMouseEventResult CMomentaryButton::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    beginEdit();
    setValue(1.f);
    if (listener) {
        listener->valueChanged(this);
    }
    // The move handler does the hit test and the repaint, so a press outside the rectangle falls
    // back to 0 after the listener was called with 1.
    return onMouseMoved(where, buttons);
}

CMouseEventResult CMomentaryButton::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    // Edges count as inside on all four sides.
    const bool inside = where.h >= size.left && where.h <= size.right && where.v >= size.top &&
                        where.v <= size.bottom;
    setValue(inside ? 1.f : 0.f);
    if (isDirty()) {
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CMomentaryButton::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    // Cleared before the listener is called, so it finds 0 wherever the pointer was released;
    // endEdit comes last to keep that change inside the edit begun on the press.
    setValue(0.f);
    if (listener) {
        listener->valueChanged(this);
    }
    if (isDirty()) {
        invalid();
    }
    endEdit();
    return kMouseEventHandled;
}

bool CMomentaryButton::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CMomentaryButton") == 0) {
        return true;
    }
    return COnOffButton::isTypeOf(className);
}
