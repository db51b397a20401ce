// SPDX-License-Identifier: MIT
// The multi-value control base, its listener, the fixed-opacity bitmap and the momentary button.
#pragma once

#include "platform/gui/vstgui.h"

#include <atomic>
#include <set>

class CControl;

// Receives the values of controls that carry more than one value, each under its own tag.
class CHVControlListener : public CControlListener {
public:
    using CControlListener::valueChanged;
    // A value of a multi-value control changed; tag names which.
    virtual void valueChanged(long tag, float value) = 0;
    // Asked before a press with the right button or a modifier reaches the control; nonzero
    // consumes the press.
    long controlModifierClicked(CControl* control, long button) override {
        (void)control;
        (void)button;
        return 0;
    }
};

// The listener of a control as a multi-value listener, or null when it is none.
CHVControlListener* asHVListener(CControlListener* listener);

// A control that carries several values, each under its own tag. The base carries one: its
// own value under its own tag.
class CHVControl : public CControl {
public:
    CHVControl(const CRect& size, CControlListener* listener, long tag,
               CBitmap* background = nullptr);
    CHVControl(const CHVControl& other);

    using CControl::getValue;
    using CControl::setValue;
    // Safe from any thread: the base stores into the kit's atomic value.
    virtual void setValue(int tag, float value);
    virtual float getValue(int tag) const;
    // Tells a multi-value listener valueChanged(tag, value); other listeners hear nothing.
    virtual void sendValueChangeMessage(int tag, float value);
    // Tag 0 is never claimed.
    virtual bool hasTag(int tag) const;
    virtual std::set<int> getTagSet() const;

    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override = 0;
};

// A bitmap that always draws at a fixed opacity. The opacity is a single atomic byte, so
// windows on different threads may share one.
class CHVBitmap : public CBitmap {
public:
    CHVBitmap(long resourceID, unsigned char alpha, CBitmapDecode decode = CBitmapDecode::kNow);
    CHVBitmap(const char* resourceName, unsigned char alpha,
              CBitmapDecode decode = CBitmapDecode::kNow);
    // From PNG or BMP bytes (copied).
    CHVBitmap(const uint8_t* data, size_t size, unsigned char alpha);
    // Blank and fully transparent.
    CHVBitmap(CCoord width, CCoord height, unsigned char alpha);

    void draw(CDrawContext* context, const CRect& rect,
              const CPoint& offset = CPoint(0, 0)) override;
    // Nothing is drawn when the keyed image cannot be built.
    void drawTransparent(CDrawContext* context, const CRect& rect,
                         const CPoint& offset = CPoint(0, 0)) override;

    virtual void setAlpha(unsigned char a) { alpha.store(a, std::memory_order_relaxed); }
    virtual unsigned char getAlpha() const { return alpha.load(std::memory_order_relaxed); }

private:
    std::atomic<unsigned char> alpha;
};

// A push button that is on only while held. The listener hears 1 at the press and 0 at the
// release; only the drawn state follows the pointer.
class CMomentaryButton : public COnOffButton {
public:
    CMomentaryButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
    CMomentaryButton(const CMomentaryButton& other) = default;

    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CMomentaryButton(*this); }
};
