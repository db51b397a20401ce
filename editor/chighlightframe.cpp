// SPDX-License-Identifier: MIT
#include "editor/chighlightframe.h"

#include "editor/cvorlexwheel.h"

// Turns a parameter id into an outline painted over the finished window. The addView overloads
// fill the look-up tables, setHighlightControl finds the control for an id and stores it as the
// pupil, and drawRect later strokes the rectangle that getHighlightRect gives for it.
// CVorlexHighlightFrame sends the ids of the wheel's parts to the wheel and highlights the wheel
// as one control in the frame.
CHighlightFrame::CHighlightFrame(const CRect& r, void* systemWindow, VSTGUIEditorInterface* ed,
                                 double scale)
    : CFrame(r, systemWindow, ed, scale) {}

CHighlightFrame::~CHighlightFrame() {
    pupil.store(nullptr);
}

bool CHighlightFrame::addView(CControl* control) {
    if (!control) {
        return false;
    }
    // Registered only once the frame has taken the control, so a refused one never gets into the
    // table. A second control with the same tag replaces the first there.
    if (!CFrame::addView(control)) {
        return false;
    }
    controlsByID[control->getTag()] = control;
    return true;
}

bool CHighlightFrame::addView(CHVControl* control) {
    if (!control) {
        return false;
    }
    if (!CFrame::addView(control)) {
        return false;
    }
    // One entry for each tag, all pointing to the same control: a tag set of 3 and 4 makes it
    // findable under either.
    for (int t : control->getTagSet()) {
        controlsByID[t] = control;
    }
    return true;
}

bool CHighlightFrame::addView(CView* view, long id) {
    if (!view) {
        return false;
    }
    viewsByID[id] = view;
    return CFrame::addView(view);
}

CControl* CHighlightFrame::getControlFromID(long id) const {
    // find leaves the map as it is for an unknown id; operator[] would insert an entry while
    // another thread may be reading.
    auto it = controlsByID.find(id);
    return it == controlsByID.end() ? nullptr : it->second;
}

CView* CHighlightFrame::getViewFromID(long id) const {
    auto it = viewsByID.find(id);
    return it == viewsByID.end() ? nullptr : it->second;
}

void CHighlightFrame::setPupilControl(CControl* control) {
    pupil.store(control, std::memory_order_release);
}

CControl* CHighlightFrame::getPupilControl() const {
    return pupil.load(std::memory_order_acquire);
}

void CHighlightFrame::setHighlightColor(unsigned char red, unsigned char green, unsigned char blue,
                                        unsigned char alpha) {
    highlightColor = CColor{red, green, blue, alpha};
    invalid();
}

void CHighlightFrame::setHighlightColor(CColor color) {
    setHighlightColor(color.red, color.green, color.blue, color.alpha);
}

void CHighlightFrame::setHighlightControl(long id, bool on) {
    // Read before the new pupil is stored, since the old control must be redrawn to lose its
    // outline.
    CControl* old = getPupilControl();
    if (on) {
        CControl* next = getControlFromID(id);
        // Stored before the dirty flags are set, so that a redraw they cause already sees the new
        // pupil.
        setPupilControl(next);
        if (old) {
            old->setDirty(true);
        }
        if (next) {
            next->setDirty(true);
        }
    } else {
        setPupilControl(nullptr);
        if (old) {
            old->setDirty(true);
        }
    }
}

void CHighlightFrame::getHighlightRect(long id, CRect& rect) {
    (void)id;
    if (CControl* p = getPupilControl()) {
        rect = p->getViewSize();
    }
}

void CHighlightFrame::drawRect(CDrawContext* context, const CRect& updateRect) {
    if (!context) {
        return;
    }
    // The children are drawn first, so that the outline lies on top of them.
    CFrame::drawRect(context, updateRect);
    CControl* p = getPupilControl();
    if (!p) {
        return;
    }
    // Zeros give rect a defined value if another thread clears the pupil before getHighlightRect
    // reads it again.
    CRect rect(0, 0, 0, 0);
    getHighlightRect(p->getTag(), rect);
    const CCoord savedWidth = context->getLineWidth();
    const CColor savedColor = context->getFrameColor();
    const CDrawMode savedMode = context->getDrawMode();
    context->setClipRect(updateRect);
    context->setLineWidth(1);
    context->setFrameColor(highlightColor);
    context->setDrawMode(kCopyMode);
    context->drawRect(rect, kDrawStroked);
    context->resetClipRect();
    context->setLineWidth(savedWidth);
    context->setFrameColor(savedColor);
    context->setDrawMode(savedMode);
}

// ---------------------------------------------------------------------------------------------

CVorlexHighlightFrame::CVorlexHighlightFrame(const CRect& r, void* systemWindow,
                                             VSTGUIEditorInterface* ed, double scale)
    : CHighlightFrame(r, systemWindow, ed, scale) {}

void CVorlexHighlightFrame::setHighlightControl(long id, bool on) {
    // The trigger tags are consecutive, and the end of their range is exclusive.
    const bool wheelPart = id == CVorlexWheel::kUpperTag || id == CVorlexWheel::kLowerTag ||
                           (id >= CVorlexWheel::kFirstTriggerTag &&
                            id < CVorlexWheel::kFirstTriggerTag + CVorlexWheel::kNumSwitches);
    if (!wheelPart) {
        CHighlightFrame::setHighlightControl(id, on);
        return;
    }
    // The wheel learns what to outline before it is marked for redrawing.
    if (wheel) {
        wheel->setMIDILearnControl(on ? id : -1);
    }
    CHighlightFrame::setHighlightControl(kWheelTag, on);
}

void CVorlexHighlightFrame::getHighlightRect(long id, CRect& rect) {
    if (id == kWheelTag) {
        // Wholly at negative coordinates, so the base class's stroke falls outside the window.
        rect = CRect(-100, -100, -100, -100); // the wheel outlines its own part
        return;
    }
    CHighlightFrame::getHighlightRect(id, rect);
}
