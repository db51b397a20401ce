// SPDX-License-Identifier: MIT
// The window's frame: keeps every control by its tag and every read-out by its id, and
// outlines the control whose parameter is being MIDI-learned.
#pragma once

#include "controls/chvcontrol.h"
#include "platform/gui/vstgui.h"

#include <atomic>
#include <cstdint>
#include <map>

class CVorlexWheel;

// The look-up tables are filled while the window is built (addView) and never change
// afterwards, so look-ups and setHighlightControl may come from the audio thread: they read
// the tables, store the outlined control (an atomic pointer) and set dirty flags (atomic). The
// outline itself is drawn on the UI thread at the next idle.
class CHighlightFrame : public CFrame {
public:
    CHighlightFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor,
                    double scale = 1.0);
    ~CHighlightFrame() override;

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    long getKnobMode() const override { return 2; }

    using CFrame::addView;
    // Adds the control and registers it under its tag.
    virtual bool addView(CControl* control);
    // Adds the control and registers it under every tag of its tag set.
    virtual bool addView(CHVControl* control);
    // Registers the view under id and adds it.
    virtual bool addView(CView* view, long id);

    virtual void setPupilControl(CControl* control);
    virtual CControl* getPupilControl() const;
    virtual void setHighlightColor(unsigned char red, unsigned char green, unsigned char blue,
                                   unsigned char alpha);
    virtual void setHighlightColor(CColor color);
    // on: outline the control registered under id (none if there is none); off: no outline,
    // whatever id is. Marks the old and the new control dirty.
    virtual void setHighlightControl(long id, bool on);
    // The pupil's rectangle; id is not used; unchanged without a pupil.
    virtual void getHighlightRect(long id, CRect& rect);
    virtual CControl* getControlFromID(long id) const;
    virtual CView* getViewFromID(long id) const;

    CColor getHighlightColor() const { return highlightColor; }

protected:
    std::atomic<CControl*> pupil{nullptr};
    CColor highlightColor = kWhiteCColor;
    std::map<int64_t, CControl*> controlsByID;
    std::map<int64_t, CView*> viewsByID;
};

// The frame the editor builds: the wheel draws the learn outline of its own parts.
class CVorlexHighlightFrame : public CHighlightFrame {
public:
    CVorlexHighlightFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor,
                          double scale = 1.0);

    void setHighlightControl(long id, bool on) override;
    void getHighlightRect(long id, CRect& rect) override;

    void setWheel(CVorlexWheel* w) { wheel = w; }
    CVorlexWheel* getWheel() const { return wheel; }

    static constexpr long kWheelTag = 902; // VorlexEditor::kTagWheel, checked there

protected:
    CVorlexWheel* wheel = nullptr;
};
