// SPDX-License-Identifier: MIT
// A stylised low-pass or high-pass response with one handle at the curve's corner: dragging
// it sets the cut-off horizontally and the resonance vertically.
#pragma once

#include "controls/chvcontrol.h"

#include <atomic>

// The control never keeps a value from the mouse itself: it reports (tag, value) to its
// listener and shows a value when the owner calls setValue(tag, value) back. setValue may come
// from any thread: both values are atomic floats and the dirty flag is atomic; drawing happens
// at idle on the UI thread. While dragging, the system cursor is hidden; on release it is put
// back where the handle went.
class CHVFilterControl : public CControl {
public:
    enum { kLowPassResponse = 0, kHighPassResponse = 1 };

    CHVFilterControl(const CRect& size, CHVControlListener* listener, long frequencyTag,
                     long resonanceTag, CColor lineColor, CColor handleColor);
    CHVFilterControl(const CHVFilterControl& other);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    // A notch moves the frequency (the handle's horizontal value) by the wheel step, finer with
    // Shift, as one short gesture reported under the frequency tag.
    bool onWheel(const CPoint& where, float distance, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CHVFilterControl(*this); }

    using CControl::getValue;
    using CControl::setValue;
    // Stores the frequency or the resonance (kept in 0 ... 1, NaN as 0); any other tag changes
    // nothing. Marks the control dirty in every case.
    virtual void setValue(long tag, float value);
    virtual float getValue(long tag) const;
    // 0 low-pass, 1 high-pass; any other mode draws only the handle.
    virtual void setResponseMode(int mode);
    virtual int getResponseMode() const { return responseMode.load(std::memory_order_relaxed); }
    virtual void setHandleColor(CColor color);
    virtual void setLineColor(CColor color);
    virtual void findHandleCenter(CPoint& center);

    long getFrequencyTag() const { return frequencyTag; }
    long getResonanceTag() const { return resonanceTag; }
    float getFrequency() const { return frequency.load(std::memory_order_relaxed); }
    float getResonance() const { return resonance.load(std::memory_order_relaxed); }
    CColor getHandleColor() const { return handleColor; }
    CColor getLineColor() const { return lineColor; }
    long getHandleSize() const { return handleSize; }
    bool isDragging() const { return dragging; }

protected:
    long frequencyTag;
    long resonanceTag;
    std::atomic<float> frequency{0.f};
    std::atomic<float> resonance{0.f};
    CColor handleColor;
    CColor lineColor;
    long handleSize = 8;
    long grabPointH = 0;
    long grabPointV = 0;
    CPoint grabCenter;
    bool grabPointKnown = false;
    bool dragging = false;
    std::atomic<int> responseMode{kLowPassResponse};
};
