// SPDX-License-Identifier: MIT
#include "editor/cvorlexkybd.h"

#include <cstring>

// Paints the strip in two layers: the background bitmap if there is one, then a dot for each lit
// white key. Which keys are lit, which are black and where they lie comes from CHVKybdControl;
// this class adds only the drawing.
CVorlexKybd::CVorlexKybd(const CRect& r, CControlListener* l, int t, signed char keyCount,
                         signed char baseNote, long whiteKeyWidth, long blackKeyWidth,
                         long blackKeyHeight)
    : CHVKybdControl(r, l, t, keyCount, baseNote, whiteKeyWidth, blackKeyWidth, blackKeyHeight,
                     nullptr) {}

CVorlexKybd::~CVorlexKybd() = default;

bool CVorlexKybd::isTypeOf(const char* className) const {
    return (className && std::strcmp(className, "CVorlexKybd") == 0) ||
           CHVKybdControl::isTypeOf(className);
}

void CVorlexKybd::draw(CDrawContext* context) {
    setDirty(false);
    if (!context) {
        return;
    }
    if (background) {
        background->draw(context, size, backOffset);
    }
    for (int k = 0; k < getKeyCount(); ++k) {
        drawKey(context, static_cast<signed char>(k));
    }
}

void CVorlexKybd::drawKey(CDrawContext* context, signed char key) {
    // Left before any drawing state is changed, so nothing needs restoring.
    if (!context || !getKeyState(key) || isBlackKey(key)) {
        return;
    }
    const CColor savedFill = context->getFillColor();
    const CDrawMode savedMode = context->getDrawMode();
    context->setFillColor(kWhiteCColor);
    const double kc = static_cast<double>(getKeyCenter(key));
    const double bw = static_cast<double>(getBlackKeyWidth());
    // The dot is 0.8 black key widths across: with a key centre of 50 and a width of 10 it runs
    // from 46 to 54, and its bottom is 2 above the strip's.
    const CCoord left = static_cast<CCoord>(kc - 0.4 * bw);
    const CCoord right = static_cast<CCoord>(kc + 0.4 * bw);
    const CCoord bottom = static_cast<CCoord>(static_cast<double>(size.bottom) - 0.2 * bw);
    // Taken from the truncated edges, so that height equals width and the dot stays round.
    const CCoord top = bottom - (right - left);
    context->setDrawMode(kAntialias);
    context->drawEllipse(CRect(left, top, right, bottom), kDrawFilled);
    context->setFillColor(savedFill);
    context->setDrawMode(savedMode);
}
