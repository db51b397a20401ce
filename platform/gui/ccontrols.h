// SPDX-License-Identifier: MIT
// Controls: a view with a value that reports to a listener, and the kit's small controls.
#pragma once

#include "platform/gui/cview.h"

#include <atomic>

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    // Asked by the frame before a press with the right button or any modifier reaches the
    // control; a nonzero answer consumes the press.
    virtual long controlModifierClicked(CControl* control, long button) {
        (void)control;
        (void)button;
        return 0;
    }
    virtual void controlBeginEdit(CControl* control) { (void)control; }
    virtual void controlEndEdit(CControl* control) { (void)control; }
};

// The value and the old value (the value at the last draw) are atomics: the editor writes
// values from the audio thread, each whole, and the UI thread draws them at its next idle. A
// control is dirty while its value differs from the old value or its dirty flag is set.
class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);
    CControl(const CControl& other);
    ~CControl() override;

    void draw(CDrawContext* context) override;
    bool isDirty() const override;
    // false also makes the old value equal to the value.
    void setDirty(bool state = true) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CControl(*this); }

    virtual void setValue(float value) { this->value.store(value, std::memory_order_relaxed); }
    virtual float getValue() const { return value.load(std::memory_order_relaxed); }
    virtual void setOldValue(float v) { oldValue.store(v, std::memory_order_relaxed); }
    virtual float getOldValue() const { return oldValue.load(std::memory_order_relaxed); }
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void setMin(float v) { minValue = v; }
    virtual float getMin() const { return minValue; }
    virtual void setMax(float v) { maxValue = v; }
    virtual float getMax() const { return maxValue; }
    float getRange() const { return maxValue - minValue; }

    // Clamps the value into [min, max]; a NaN value becomes min.
    virtual void bounceValue();
    // The kit's default gesture: a left click with Ctrl as the only modifier sets the default
    // value, reports it inside an edit gesture and answers true.
    virtual bool checkDefaultValue(long buttons);

    // The wheel's step per notch on the value's scale, and the finer one with Shift.
    void setWheelInc(float inc) { wheelInc = inc; }
    float getWheelInc() const { return wheelInc; }
    float wheelStep(long buttons) const {
        return (buttons & kShift) ? wheelInc / kFineWheelDivisor : wheelInc;
    }
    // Moves the value by delta as one short gesture (begin edit, report, end edit); nothing is
    // reported when the value does not change. Answers whether it changed.
    bool wheelChange(float delta);

    // Tells the listener (if any) valueChanged(this).
    virtual void valueChanged();
    // Listener's controlBeginEdit, the frame's focus view, the frame's beginEdit(tag).
    virtual void beginEdit();
    // The frame's endEdit(tag), the listener's controlEndEdit.
    virtual void endEdit();

    virtual void setTag(long t) { tag = t; }
    long getTag() const { return tag; }
    virtual void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }
    virtual void setBackOffset(const CPoint& offset) { backOffset = offset; }
    const CPoint& getBackOffset() const { return backOffset; }

protected:
    CControlListener* listener;
    long tag;
    std::atomic<float> value{0.f};
    std::atomic<float> oldValue{1.f};
    float defaultValue = 0.5f;
    float minValue = 0.f;
    float maxValue = 1.f;
    float wheelInc = 0.05f;
    CPoint backOffset;

    static constexpr float kFineWheelDivisor = 5.f;
};

// Two states drawn from a bitmap with the off frame above the on frame; a left click toggles.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 long style = 0);
    COnOffButton(const COnOffButton& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new COnOffButton(*this); }
    long getStyle() const { return style; }

protected:
    long style;
};

// A two-state button whose frames (each heightOfOneImage tall) are stacked vertically, off
// first. A press shows the other state; dragging off the button shows the state it had; the
// listener hears every change; the gesture spans the press.
class CMovieButton : public CControl {
public:
    CMovieButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                 CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CMovieButton(const CMovieButton& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CMovieButton(*this); }

protected:
    CCoord heightOfOneImage;
    CPoint offset;
    float entryState = 0.f;
    bool tracking = false;
};

// A handle bitmap that travels along a range. The handle's left edge lies at
// left + offsetHandle.h + value' * (rangeHandle - handle width), with value' the value for
// kLeft and 1 - value for kRight. A press on the handle grabs it; a press beside it moves the
// handle's centre to the pointer (not with Shift). Shift while dragging moves zoomFactor times
// finer; Ctrl-click sets the default value.
class CHorizontalSlider : public CControl {
public:
    CHorizontalSlider(const CRect& size, CControlListener* listener, long tag,
                      const CPoint& offsetHandle, CCoord rangeHandle, CBitmap* handle,
                      CBitmap* background, const CPoint& offset = CPoint(0, 0), long style = kLeft);
    CHorizontalSlider(const CHorizontalSlider& other);
    ~CHorizontalSlider() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    // A notch moves the value by the wheel step (finer with Shift); up raises it.
    bool onWheel(const CPoint& where, float distance, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CHorizontalSlider(*this); }

    virtual void setHandle(CBitmap* handle);
    CBitmap* getHandle() const { return handle; }
    void setZoomFactor(float factor) { zoomFactor = factor; }
    float getZoomFactor() const { return zoomFactor; }
    long getStyle() const { return style; }
    // The handle's rect for the present value.
    CRect getHandleRect() const;

protected:
    CCoord travel() const;
    float valueFromPosition(CCoord handleLeft) const;

    CBitmap* handle = nullptr;
    CPoint offsetHandle;
    CCoord rangeHandle;
    CPoint offset;
    long style;
    float zoomFactor = 10.f;
    // Drag state: movement counts from the anchor.
    bool fine = false;
    float anchorValue = 0.f;
    CCoord anchorH = 0;
};

// n positions across the width; frames (each heightOfOneImage tall) stacked vertically, frame
// k for value k / (subPixmaps - 1). Position p sets value p / (maxPositions - 1).
class CHorizontalSwitch : public CControl {
public:
    CHorizontalSwitch(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                      CCoord heightOfOneImage, long maxPositions, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0));
    CHorizontalSwitch(const CHorizontalSwitch& other) = default;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CHorizontalSwitch(*this); }

    long getSubPixmaps() const { return subPixmaps; }
    long getMaxPositions() const { return maxPositions; }
    // The frame drawn for the present value, 0 .. subPixmaps - 1.
    long getFrameIndex() const;

protected:
    long subPixmaps;
    CCoord heightOfOneImage;
    long maxPositions;
    CPoint offset;
};

class CSplashScreen;

// The modal view a splash screen shows; a left click on it closes it.
class CSplashScreenView : public CView {
public:
    CSplashScreenView(const CRect& size, CSplashScreen* owner, CBitmap* bitmap,
                      const CPoint& offset);
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;

private:
    CSplashScreen* owner;
    CPoint offset;
};

// A click area that opens a bitmap as the frame's modal view at toDisplay; a click on the
// shown image closes it. The value is 1 while the image is shown. The area itself draws
// nothing.
class CSplashScreen : public CControl {
public:
    CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                  const CRect& toDisplay, const CPoint& offset = CPoint(0, 0));
    ~CSplashScreen() override;
    CSplashScreen(const CSplashScreen&) = delete;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override;
    bool removed(CFrame* frame) override;

    virtual void unSplash();
    bool isSplashed() const;
    const CRect& getDisplayRect() const { return toDisplay; }

protected:
    CRect toDisplay;
    CPoint offset;
    CSplashScreenView* modalView;
};
