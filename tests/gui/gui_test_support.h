// SPDX-License-Identifier: MIT
// Recorders shared by the kit's tests.
#pragma once

#include "platform/gui/vstgui.h"

#include <string>
#include <vector>

// Logs what a control tells its listener, in order.
class RecordingListener : public CControlListener {
public:
    void valueChanged(CControl* control) override {
        values.push_back(control->getValue());
        log.push_back("value");
    }
    // Records the button, then returns whatever the test stored in consumeModifierClicks, which is
    // 0 until a test changes it.
    long controlModifierClicked(CControl* control, long button) override {
        (void)control;
        modifierClicks.push_back(button);
        log.push_back("modifier");
        return consumeModifierClicks;
    }
    void controlBeginEdit(CControl* control) override {
        // The tag becomes part of the entry, so control 7 logs "listener-begin:7" and a test can
        // check the order across several controls.
        log.push_back("listener-begin:" + std::to_string(control->getTag()));
    }
    void controlEndEdit(CControl* control) override {
        log.push_back("listener-end:" + std::to_string(control->getTag()));
    }

    std::vector<float> values;
    std::vector<long> modifierClicks;
    std::vector<std::string> log;
    long consumeModifierClicks = 0;
};

// Logs the frame's edit gestures into the same log as a listener, if given one.
class RecordingEditor : public VSTGUIEditorInterface {
public:
    // Without a shared log the editor writes to its own vector. A shared one is borrowed and must
    // outlive the editor; passing a listener's log interleaves both sets of entries in call order.
    explicit RecordingEditor(std::vector<std::string>* sharedLog = nullptr)
        : log(sharedLog ? sharedLog : &ownLog) {}
    void beginEdit(long index) override { log->push_back("frame-begin:" + std::to_string(index)); }
    void endEdit(long index) override { log->push_back("frame-end:" + std::to_string(index)); }
    long getKnobMode() const override { return 2; }

    std::vector<std::string> ownLog;
    std::vector<std::string>* log;
};

// A view that records the mouse events it gets and how often it was drawn.
class RecordingView : public CView {
public:
    struct Event {
        char kind; // 'd', 'm', 'u', 'w'
        CPoint where;
        long buttons;
    };

    RecordingView(const CRect& r, CColor c, CMouseEventResult downResult = kMouseEventHandled)
        : CView(r), color(c), downResult(downResult) {}
    ~RecordingView() override {
        // destroyed points at a counter that belongs to the test and must outlive the view; it
        // stays null when the test does not count destructions.
        if (destroyed) {
            ++*destroyed;
        }
    }

    void draw(CDrawContext* context) override {
        ++draws;
        context->setFillColor(color);
        context->fillRect(size);
        setDirty(false);
    }
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override {
        // The event stores a copy of where, so a caller that later changes the referenced point
        // does not alter the record.
        events.push_back({'d', where, buttons});
        // The press is logged whatever downResult is, so a view that declines still shows that it
        // was asked.
        return downResult;
    }
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override {
        events.push_back({'m', where, buttons});
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override {
        events.push_back({'u', where, buttons});
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& where, float distance, long buttons) override {
        events.push_back({'w', where, buttons});
        // Adds up even when takesWheel is false, so a declined wheel step is still visible to the
        // test.
        wheelDistance += distance;
        return takesWheel;
    }

    CColor color;
    CMouseEventResult downResult;
    bool takesWheel = true;
    float wheelDistance = 0.f;
    std::vector<Event> events;
    int draws = 0;
    int* destroyed = nullptr;
};
