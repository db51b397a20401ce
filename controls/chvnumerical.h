// SPDX-License-Identifier: MIT
// Numeric read-outs drawn with a bitmap font and changed by dragging on them.
#pragma once

#include "controls/chvcontrol.h"
#include "controls/ctypeplate.h"

// Shows its value as text and changes it by dragging: horizontal or vertical movement,
// whichever is larger (a tie goes to the vertical, up counts as positive), in steps of the
// range times the sensitivity per pixel, ten times finer when the press is on a decimal. Each
// change adds the movement since the previous change to the value at the last draw, so the
// owner's redraws between events make changes accumulate. A change of buttons or modifiers
// during a drag restarts it from the present value and pointer.
class CHVNumerical : public CControl {
public:
    CHVNumerical(const CRect& size, CControlListener* listener, long tag, CTypeplateResource* font,
                 int digits, int decimals, const char* suffix, CHoriTxtAlign alignment,
                 bool zeroPad);
    CHVNumerical(const CHVNumerical& other);
    ~CHVNumerical() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    // With a wheel unit set, a notch moves the value to the next multiple of the unit above or
    // below (up raises it); Shift changes nothing, as the unit is the smallest step. Without
    // one the wheel is ignored.
    bool onWheel(const CPoint& where, float distance, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CHVNumerical(*this); }

    // A count's or a choice's step on the value's scale; 0 (the default) for no wheel.
    void setWheelUnit(float unit) { wheelUnit = unit > 0 && unit < 1e30f ? unit : 0.f; }
    float getWheelUnit() const { return wheelUnit; }

    // Each copies into its field (cut to fit) and marks the control dirty. UI thread only.
    virtual void setSuffixString(const char* suffix);
    virtual void setFormatString(const char* format);
    virtual void setValueString(const char* text);
    // false: the owner supplies the text through setValueString.
    virtual void setStringRebuildOnDraw(bool state) { rebuildOnDraw = state; }
    virtual float getRealValue() const { return getValue(); }
    virtual float distance2deltaValue(CPoint start, CPoint now) const;
    virtual void buildFormatString();

    const char* getFormatString() const { return format; }
    const char* getValueString() const { return valueText; }
    const char* getSuffixString() const { return suffix; }
    bool getStringRebuildOnDraw() const { return rebuildOnDraw; }
    float getStep() const { return step; }
    float getSensitivity() const { return sensitivity; }
    void setSensitivity(float s) { sensitivity = s; }
    CTypeplateResource* getFont() const { return font; }

protected:
    void rebuildValueString();
    // The moved step of a drag. With a digit increment, the delta is rounded to whole tenths
    // of the movement and scaled by it.
    CMouseEventResult trackMouse(CPoint& where, long buttons, const float* digitIncrement);

    CTypeplateResource* font;
    CCoord textX;
    CCoord textY;
    CHoriTxtAlign alignment;
    long storedButtons = 0;
    CPoint dragPoint;
    int width;
    int decimals;
    bool zeroPad;
    char format[10] = {0};
    char valueText[50] = {0};
    char suffix[11] = {0};
    float sensitivity = 0.01f;
    float step = 0.f;
    float wheelUnit = 0.f;
    bool rebuildOnDraw = true;
};

// A zero-padded integer whose clicked digit is dragged: every 10 pixels change that digit by
// one, rounding at 5.
class CHVZ5Numerical : public CHVNumerical {
public:
    CHVZ5Numerical(const CRect& size, CControlListener* listener, long tag,
                   CTypeplateResource* font, int digits);
    // Keeps the zero-padded format, which the base's copy would rebuild as left-aligned.
    CHVZ5Numerical(const CHVZ5Numerical& other);

    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CHVZ5Numerical(*this); }

    float getDigitIncrement() const { return digitIncrement; }

private:
    void setDigitFormat();

    int digits;
    float digitIncrement = 1.f;
};
