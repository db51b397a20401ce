// SPDX-License-Identifier: MIT
// The window's seventeen-key strip: plays notes when clicked and shows the notes the effect
// receives as white dots on the white keys. The keys themselves are in the window background.
#pragma once

#include "controls/chvkybdcontrol.h"

class CVorlexKybd : public CHVKybdControl {
public:
    CVorlexKybd(const CRect& size, CControlListener* listener, int tag, signed char keyCount,
                signed char baseNote, long whiteKeyWidth, long blackKeyWidth, long blackKeyHeight);
    CVorlexKybd(const CVorlexKybd& other) = default;
    ~CVorlexKybd() override;

    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CVorlexKybd(*this); }
    // The dirty flag is cleared before the keys are read, so that a key lit from another
    // thread while the strip draws is drawn at the next idle.
    void draw(CDrawContext* context) override;
    // A white dot on a lit white key; black keys never show one.
    void drawKey(CDrawContext* context, signed char key) override;
};
