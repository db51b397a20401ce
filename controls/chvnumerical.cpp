// SPDX-License-Identifier: MIT
#include "controls/chvnumerical.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/bounded.h"

// Shows a number as text and lets the mouse or the wheel change it; a second class drags single
// decimal digits. The constructor turns digits, decimals, alignment and padding into a printf
// format, which drawing uses to print the value before it adds the suffix. A press must come
// before any move, since it sets the drag origin and either the step or the digit's weight. Both
// classes then share one tracking routine, which limits the new value and tells the listener.
CHVNumerical::CHVNumerical(const CRect& size, CControlListener* listener, long tag,
                           CTypeplateResource* f, int digits, int decimalCount,
                           const char* suffixText, CHoriTxtAlign align, bool pad)
    : CControl(size, listener, tag, nullptr), font(f), alignment(align), zeroPad(pad) {
    if (font) {
        // The font is reference counted: this reference is given back in the destructor.
        font->remember();
    }
    // Kept so that the format always fits its ten bytes.
    digits = std::clamp(digits, 0, 40);
    decimals = std::clamp(decimalCount, 0, 9);
    // The decimal point takes a place too: 5 digits with 2 decimals need width 6, as in 123.45.
    width = decimals > 0 ? digits + 1 : digits;
    if (alignment == kRightText) {
        textX = size.right;
    } else if (alignment == kCenterText) {
        textX = (size.left + size.right) / 2;
    } else {
        textX = size.left;
    }
    textY = size.bottom - (font ? font->getMaxCharacterHeight() : 0);
    copyTextToBuffer(suffix, sizeof suffix, suffixText);
    // Comes last because the format is made from the width, decimals, alignment and padding set
    // above.
    buildFormatString();
}

CHVNumerical::CHVNumerical(const CHVNumerical& other)
    : CControl(other), font(other.font), textX(other.textX), textY(other.textY),
      alignment(other.alignment), width(other.width), decimals(other.decimals),
      zeroPad(other.zeroPad), sensitivity(other.sensitivity), step(other.step),
      rebuildOnDraw(other.rebuildOnDraw) {
    // The copy takes a reference of its own, because both destructors call forget.
    if (font) {
        font->remember();
    }
    std::memcpy(valueText, other.valueText, sizeof valueText);
    std::memcpy(suffix, other.suffix, sizeof suffix);
    buildFormatString();
}

CHVNumerical::~CHVNumerical() {
    if (font) {
        font->forget();
    }
}

// Left-aligned text of width 3 without decimals gives %-3d; right-aligned, zero-padded text of
// width 6 with 2 decimals gives %06.2f.
void CHVNumerical::buildFormatString() {
    std::snprintf(format, sizeof format, "%%%s%s%d%s", alignment == kLeftText ? "-" : "",
                  zeroPad ? "0" : "", width, decimals >= 1 ? "" : "d");
    if (decimals >= 1) {
        const size_t used = std::strlen(format);
        std::snprintf(format + used, sizeof format - used, ".%df", decimals);
    }
}

void CHVNumerical::setSuffixString(const char* text) {
    copyTextToBuffer(suffix, sizeof suffix, text);
    setDirty(true);
}

// The text goes to snprintf with a single argument, so it must hold one conversion of the right
// kind: an int when decimals is 0, otherwise a double.
void CHVNumerical::setFormatString(const char* text) {
    copyTextToBuffer(format, sizeof format, text);
    setDirty(true);
}

// While rebuildOnDraw is set, the next draw replaces this text with the printed value.
void CHVNumerical::setValueString(const char* text) {
    copyTextToBuffer(valueText, sizeof valueText, text);
    setDirty(true);
}

void CHVNumerical::rebuildValueString() {
    const float v = getValue();
    if (decimals == 0) {
        // The format ends in d here, so the argument has to be an int; passing the float would be
        // undefined behaviour.
        std::snprintf(valueText, sizeof valueText, format, truncToInt(v));
    } else {
        std::snprintf(valueText, sizeof valueText, format, static_cast<double>(v));
    }
    const size_t used = std::strlen(valueText);
    // Printed through %s, so a percent sign in the suffix appears as it is and is not read as a
    // conversion.
    std::snprintf(valueText + used, sizeof valueText - used, "%s", suffix);
}

void CHVNumerical::draw(CDrawContext* context) {
    if (rebuildOnDraw) {
        rebuildValueString();
    }
    if (font) {
        font->drawText(context, CPoint(textX, textY), valueText, alignment);
    }
    setDirty(false);
}

float CHVNumerical::distance2deltaValue(CPoint start, CPoint now) const {
    const CCoord dx = now.h - start.h;
    const CCoord dy = now.v - start.v;
    // Up counts as positive; a tie goes to the vertical.
    const CCoord d = std::llabs(dx) > std::llabs(dy) ? dx : -dy;
    // Only the longer of the two distances counts: 3 right and 10 up gives 10, and with step 0.5 a
    // change of 5. A tie of 4 right and 4 down gives -4.
    return static_cast<float>(d) * step;
}

CMouseEventResult CHVNumerical::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    beginEdit();
    dragPoint = where;
    // A pixel is worth a fixed share of the whole range, so controls with different ranges feel
    // alike.
    step = getRange() * sensitivity;
    const short index = font ? font->characterIndexInString(where.h - size.left, valueText) : 0;
    // The number of characters before the decimal point: width 6 with 2 decimals gives 3. A press
    // on character 3 or later, the point included, drags at a tenth of the step.
    const int integerPart = decimals > 0 ? width - decimals - 1 : width;
    if (index >= integerPart) {
        step *= 0.1f;
    }
    return onMouseMoved(where, buttons);
}

CMouseEventResult CHVNumerical::onMouseMoved(CPoint& where, long buttons) {
    return trackMouse(where, buttons, nullptr);
}

CMouseEventResult CHVNumerical::trackMouse(CPoint& where, long buttons,
                                           const float* digitIncrement) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    // Moving the origin to the pointer makes the distance 0 at this moment, so a new modifier does
    // not make the value jump.
    if (buttons != storedButtons) {
        // A modifier pressed or released: go on from here.
        dragPoint = where;
        storedButtons = buttons;
        setOldValue(getValue());
    }
    float delta = distance2deltaValue(dragPoint, where);
    if (digitIncrement) {
        // Rounds to whole increments, with halves going up: at step 0.1, 4 pixels give nothing and
        // 5 give one increment.
        delta = std::floor(delta + 0.5f) * *digitIncrement;
    }
    const float newValue = getOldValue() + delta;
    // dragPoint stays where it was, so moves too small to change the value add up until they do.
    if (newValue == getValue()) {
        return kMouseEventHandled;
    }
    setValue(newValue);
    // Brings the value back into its range before the listener reads it.
    bounceValue();
    dragPoint = where;
    if (isDirty()) {
        if (listener) {
            listener->valueChanged(this);
        }
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CHVNumerical::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    endEdit();
    return kMouseEventHandled;
}

bool CHVNumerical::onWheel(const CPoint& where, float distance, long buttons) {
    (void)where;
    (void)buttons;
    // Without a wheel unit the event is reported as not handled.
    if (wheelUnit <= 0) {
        return false;
    }
    const float notches = std::round(distance);
    // The value is first rounded to the grid of wheel units: with unit 0.5, a value of 1.3 is 3
    // units, and one notch up gives 4, or 2.0.
    const float units = std::round(getValue() / wheelUnit) + notches;
    wheelChange(units * wheelUnit - getValue());
    return true;
}

bool CHVNumerical::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CHVNumerical") == 0) {
        return true;
    }
    return CControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------

CHVZ5Numerical::CHVZ5Numerical(const CRect& size, CControlListener* listener, long tag,
                               CTypeplateResource* f, int digitCount)
    : CHVNumerical(size, listener, tag, f, digitCount, 0, nullptr, kLeftText, true),
      digits(std::clamp(digitCount, 1, 40)) {
    setDigitFormat();
    setValueString("-");
    // Ten pixels make one increment of the grabbed digit; the press handler of this class leaves
    // the step alone.
    step = 0.1f;
}

CHVZ5Numerical::CHVZ5Numerical(const CHVZ5Numerical& other)
    : CHVNumerical(other), digits(other.digits), digitIncrement(other.digitIncrement) {
    // The base copy constructor builds its own format, so the digit pattern has to be set again.
    setDigitFormat();
}

// The base format for left-aligned text carries a minus flag, with which printf ignores zero
// padding. This pattern has none, so 42 with 5 digits prints as 00042.
void CHVZ5Numerical::setDigitFormat() {
    char pattern[10];
    std::snprintf(pattern, sizeof pattern, "%%0%dd", digits);
    setFormatString(pattern);
}

CMouseEventResult CHVZ5Numerical::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    beginEdit();
    dragPoint = where;
    // An average width per digit. Without a font it is 0, which selects the ones. The division is
    // sound because digits is at least 1.
    const long charWidth = (font ? font->getStringWidth(valueText) : 0) / digits;
    // A text narrower than a pixel per digit drags the ones; a press beside the digits drags
    // the nearest one.
    long position =
        charWidth > 0 ? static_cast<long>((where.h - size.left) / charWidth) : digits - 1;
    position = std::clamp<long>(position, 0, digits - 1);
    // The weight of the pressed digit: with 5 digits of 10 pixels, a press at offset 23 is
    // position 2, so each increment is 100.
    digitIncrement = static_cast<float>(std::pow(10.0, static_cast<double>(digits - 1 - position)));
    return onMouseMoved(where, buttons);
}

CMouseEventResult CHVZ5Numerical::onMouseMoved(CPoint& where, long buttons) {
    // Passing the weight makes the shared tracking move in whole steps of that digit, so the
    // digits to its right keep their values until a limit is reached.
    return trackMouse(where, buttons, &digitIncrement);
}

bool CHVZ5Numerical::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CHVZ5Numerical") == 0) {
        return true;
    }
    return CHVNumerical::isTypeOf(className);
}
