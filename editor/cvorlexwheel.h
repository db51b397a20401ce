// SPDX-License-Identifier: MIT
// The trigger wheel: sixteen step switches on an outer ring, the "Selected Beats" and "Random
// Beats" semi-sliders on an inner ring, the bar sweeper and the playing step between them.
#pragma once

#include "parameters/vorlex_params.h"
#include "platform/gui/vstgui.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The layers that every wheel of one size draws alike at one scale: the rings, dividers and
// separators, each lit sector in each of its colours, and each veil. Each is built the first
// time a wheel draws it and kept while the art lives, so wheels that share an art build each
// once. Reference counted (each wheel holds the art it draws from). Wheels on several UI
// threads may share one: building and looking up take its lock, and a built layer never changes.
class CVorlexWheelArt : public CBaseObject {
public:
    CVorlexWheelArt();
    ~CVorlexWheelArt() override;
    CVorlexWheelArt(const CVorlexWheelArt&) = delete;
    CVorlexWheelArt& operator=(const CVorlexWheelArt&) = delete;

    // Layers built so far, at every size and scale.
    int getLayerCount() const;

private:
    friend class CVorlexWheel;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Drawing. The parts that change between idles while the host plays (the sweeper, the lit
// step) are small; the rest is kept in layers of device pixels at the window's scale: the rings,
// dividers and separators drawn once, each lit sector drawn once per colour, the semi-sliders
// drawn again only when their values change. At each redraw the frame asks the wheel which
// areas differ from what it drew last, and the wheel draws all of them from the state it took
// at that moment, so the window never shows two states at once. The layers that depend on the
// wheel's values (semi-sliders, sweeper, learn outline) belong to the wheel and go with the
// window; the others come from its art, its own unless shareArt gave it one. Where a layer
// cannot be made the wheel strokes that part at each draw, as setCaching(false) does for all.
class CVorlexWheel : public CControl {
    friend class CVorlexWheelArt;

public:
    enum Area { kAreaNone = 0, kAreaTriggers = 1, kAreaUpperSlider = 2, kAreaLowerSlider = 3 };

    // Parameter ids the wheel edits.
    static constexpr long kUpperTag = kParamSelectedBeats;
    static constexpr long kLowerTag = kParamRandomBeats;
    static constexpr long kFirstTriggerTag = kParamTrigger1;
    static constexpr int kNumSwitches = kNumTriggers;

    CVorlexWheel(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
    CVorlexWheel(const CVorlexWheel& other);

    ~CVorlexWheel() override;
    void draw(CDrawContext* context) override;
    // The areas whose look changed since the last redraw (the frame, at each redraw).
    void takeDirtyRects(std::vector<CRect>& rects) override;
    // Off: every part is stroked at each draw, without layers.
    void setCaching(bool on);
    bool isCaching() const { return caching; }
    // Draws from art's layers from now on (the wheel takes a reference); null is ignored.
    void shareArt(CVorlexWheelArt* art);
    CVorlexWheelArt* getArt() const { return art; }
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    // Over a semi-slider a notch moves its probability by the wheel step (finer with Shift),
    // in hundredths, as one short gesture; elsewhere the wheel is ignored.
    bool onWheel(const CPoint& where, float distance, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CVorlexWheel(*this); }

    // Host side, from any thread: stores one value and marks the wheel dirty; nothing is
    // queued and the listener is not called. Ids other than 5, 6 and 24-39 are ignored.
    using CControl::setValue;
    void setValue(long tag, float value);
    void setTriggerSwitchWithTag(int tag, bool on);
    // UI thread (the editor's idle).
    void setSweeperPosition(float position);
    void setHighlightSwitch(int index);
    // Sixteenths in the bar the host plays; the sectors past its end are dimmed.
    void setBarSteps(int steps);
    // 24-39 outline a switch, 5 and 6 a semi-slider, anything else (-1) removes the outline.
    // Does not mark the wheel dirty; the frame does.
    void setMIDILearnControl(long tag);

    // Drains the ids the user changed, smallest first, each with its value now; -1 when none
    // is left (value untouched).
    long getChangedValue(float& value);

    int pointToControl(const CPoint& where) const;
    int pointToSwitchIndex(const CPoint& where) const;
    float pointToAngle(const CPoint& where) const;
    int angleToSwitchIndex(float angle) const;
    float upperValueOfPoint(const CPoint& where) const;
    float lowerValueOfPoint(const CPoint& where) const;

    // Shared by every wheel, each computed once from the wheel that first needs it (0 until
    // then): the squared radii of the ring that picks switches (first needed to pick a switch),
    // and the smallest sweeper move that is redrawn (first needed to move the sweeper).
    static float kInnerRadius2;
    static float kOuterRadius2;
    static float kSmallestSweepChange;
    float innerRadius2() const;
    float outerRadius2() const;
    float smallestSweepChange() const;

    bool getTriggerSwitch(int index) const;
    float getUpperValue() const { return upperValue.load(std::memory_order_relaxed); }
    float getLowerValue() const { return lowerValue.load(std::memory_order_relaxed); }
    float getSweeperPosition() const { return sweeperPosition; }
    int getHighlightSwitch() const { return stepIndex; }
    int getBarSteps() const { return barSteps; }
    int getLearnArea() const { return learnArea.load(std::memory_order_relaxed); }
    int getLearnSwitch() const { return learnSwitch.load(std::memory_order_relaxed); }
    int getDragArea() const { return dragArea; }
    const CRect& getRingRect(int i) const { return ringRect[i]; }
    const CPoint& getCenter() const { return center; }
    int64_t getRadius2(int i) const { return radius2[i]; }
    bool hasChangedValues() const { return !changedTags.empty(); }

    static constexpr CColor kRingColor = {136, 178, 255, 178};
    static constexpr CColor kSwitchColor = {136, 178, 255, 70};
    static constexpr CColor kStepColor = {136, 178, 255, 178};
    // Laid over a sector past the bar's end, lit or not: its look at about 40 %.
    static constexpr CColor kDimColor = {0, 0, 0, 153};

private:
    // What a draw shows; taken from the values at one moment.
    struct Look {
        float sweeper = 0.f;
        int step = -1;
        uint32_t triggers = 0; // bit k: switch k on
        float upper = 0.f;
        float lower = 0.f;
        int learnArea = kAreaNone;
        int learnSwitch = 0;
        int barSteps = kNumSwitches;
        bool dimmed(int k) const { return k >= barSteps; }
        // 0 dark, 1 lit as a switch, 2 lit as the playing step.
        int sectorKind(int k) const;
    };
    struct Layers;
    struct ArtSet;

    Look currentLook() const;
    // The art's set for this wheel's size at a scale, made empty the first time.
    ArtSet* artSet(double scale) const;
    std::mutex& artMutex() const;
    void drawDirect(CDrawContext* context, const Look& look);
    // True when drawn from the layers.
    bool drawCached(CDrawContext* context, const Look& look);
    // The parts, each with its own colour and line width.
    void strokeRings(CDrawContext* context) const;
    void strokeDivider(CDrawContext* context, int k) const;
    void strokeSector(CDrawContext* context, int k, const CColor& color) const;
    void strokeVeil(CDrawContext* context, int k) const;
    void strokeSweeper(CDrawContext* context, float position) const;
    void strokeSeparators(CDrawContext* context) const;
    void strokeSliders(CDrawContext* context, float upper, float lower) const;
    void strokeOutline(CDrawContext* context, int area, int learnSwitch) const;
    // Design areas that cover a part with its antialiased edges.
    CRect sectorArea(int k) const { return sectorAreas[k]; }
    CRect computeSectorArea(int k) const;
    CRect sweeperArea(float position) const;
    CRect slidersArea() const;

    void computeGeometry();
    // Only the redraw: the control's own dirty flag also means a value to report.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    void askForRedraw() { CView::setDirty(true); }

    int dragArea = kAreaNone;
    std::atomic<int> learnArea{kAreaNone};
    CRect ringRect[4];
    CRect sectorAreas[kNumSwitches];
    CPoint center;
    int64_t radius2[4] = {0, 0, 0, 0};
    // Written by the host side (any thread), read by drawing and the mouse (UI thread).
    std::atomic<bool> triggerOn[kNumSwitches];
    std::atomic<float> upperValue{0.f};
    std::atomic<float> lowerValue{0.f};
    float sweeperPosition = 0.f;
    CColor ringColor = kRingColor;
    CColor switchColor = kSwitchColor;
    CColor stepColor = kStepColor;
    CPoint lastMouse;
    int lastPainted = -1;
    int stepIndex = -1;
    int barSteps = kNumSwitches;
    std::atomic<int> learnSwitch{0};
    bool paintValue = false;
    std::set<int64_t> changedTags;
    bool caching = true;
    Look drawn; // as the last redraw left the window (UI thread)
    CVorlexWheelArt* art = nullptr;
    std::unique_ptr<Layers> layers;
};
