// SPDX-License-Identifier: MIT
#include "platform/gui/vstgui.h"
#include "tests/gui/gui_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives an offscreen frame with simulated mouse calls and renders, then reads back what the
// views, the listener and the pixels recorded. A press chooses the view that gets the following
// moves and the release, until the release or the view's removal ends the capture. The frame takes
// over the reference of an added view, so tests keep borrowed pointers. Drawing is deferred:
// changes mark areas dirty, and the next render repaints them with whatever overlaps them.
class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override { frame = CFrame::createOffscreen(200, 100, &editor); }
    // A test that releases the frame itself sets the pointer to null, which keeps this from
    // forgetting it twice.
    void TearDown() override {
        if (frame) {
            frame->forget();
        }
    }
    // The down argument is the view's answer to a press, and so decides whether the frame captures
    // the mouse for it. The frame owns the view; the caller just looks at it.
    RecordingView* add(const CRect& r, CColor c = kRedCColor,
                       CMouseEventResult down = kMouseEventHandled) {
        auto* v = new RecordingView(r, c, down);
        frame->addView(v);
        return v;
    }
    RecordingEditor editor;
    CFrame* frame = nullptr;
};

TEST_F(FrameFixture, OffscreenFrameHasNoWindow) {
    EXPECT_FALSE(frame->isWindowOpen());
    EXPECT_TRUE(frame->isOffscreen());
    EXPECT_EQ(frame->getWindow(), 0u);
    EXPECT_EQ(frame->getKnobMode(), 2);
    EXPECT_EQ(frame->getEditor(), &editor);
}

TEST_F(FrameFixture, PressMovesAndReleaseGoToTheViewThatTookThePress) {
    auto* a = add(CRect(0, 0, 50, 50));
    auto* b = add(CRect(50, 0, 100, 50));
    // Captures the mouse for a. Both moves and the release below go there with their coordinates
    // unchanged, even over b or outside the frame.
    frame->mouseDown(CPoint(10, 10), kLButton | kShift);
    frame->mouseMoved(CPoint(70, 10), kLButton);   // over b
    frame->mouseMoved(CPoint(500, 500), kLButton); // outside the frame
    frame->mouseUp(CPoint(70, 10), kLButton);
    ASSERT_EQ(a->events.size(), 4u);
    EXPECT_EQ(a->events[0].kind, 'd');
    EXPECT_EQ(a->events[0].buttons, kLButton | kShift);
    EXPECT_EQ(a->events[1].where, CPoint(70, 10));
    EXPECT_EQ(a->events[2].where, CPoint(500, 500));
    EXPECT_EQ(a->events[3].kind, 'u');
    EXPECT_TRUE(b->events.empty());
    EXPECT_EQ(frame->getMouseDownView(), nullptr);

    // Without a press, moves go to the view under the pointer with no button.
    frame->mouseMoved(CPoint(60, 5), kShift);
    ASSERT_EQ(b->events.size(), 1u);
    EXPECT_EQ(b->events[0].buttons, kShift);
}

TEST_F(FrameFixture, TopmostViewGetsThePressAndTransparencyDecidesFallThrough) {
    // Views added later lie on top, so this one gets a press in the shared area only when the one
    // above lets it through.
    auto* bottom = add(CRect(0, 0, 100, 100));
    auto* top = add(CRect(0, 0, 50, 50), kBlueCColor, kMouseEventNotHandled);
    frame->mouseDown(CPoint(10, 10), kLButton);
    EXPECT_EQ(top->events.size(), 1u);
    EXPECT_TRUE(bottom->events.empty()) << "an opaque view that declines stops the press";
    frame->mouseUp(CPoint(10, 10), kLButton);

    // The view on top still declines, as before. Only its transparency changes, and that makes the
    // frame go on to the next view below.
    top->setTransparency(true);
    frame->mouseDown(CPoint(10, 10), kLButton);
    EXPECT_EQ(bottom->events.size(), 1u) << "a transparent one lets it through";
    EXPECT_EQ(frame->getMouseDownView(), bottom);
    frame->mouseUp(CPoint(10, 10), kLButton);

    top->setVisible(false);
    // Clearing both records lets the checks count this press alone.
    bottom->events.clear();
    top->events.clear();
    frame->mouseDown(CPoint(10, 10), kLButton);
    EXPECT_TRUE(top->events.empty()) << "hidden views take no mouse";
    EXPECT_EQ(bottom->events.size(), 1u);
    frame->mouseUp(CPoint(10, 10), kLButton);
}

TEST_F(FrameFixture, DownWithoutMoveOrUpNeedsNoCapture) {
    auto* v =
        add(CRect(0, 0, 50, 50), kRedCColor, kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // The view handled the press but asked for nothing more, so the frame stores no capture and
    // the release reaches no view: one event in all.
    frame->mouseDown(CPoint(10, 10), kLButton);
    EXPECT_EQ(frame->getMouseDownView(), nullptr);
    frame->mouseUp(CPoint(10, 10), kLButton);
    EXPECT_EQ(v->events.size(), 1u);
}

TEST_F(FrameFixture, ListenerIsAskedFirstForRightButtonAndModifierPresses) {
    RecordingListener listener;
    auto* c = new CControl(CRect(0, 0, 50, 50), &listener, 5);
    frame->addView(c);
    struct Case {
        long buttons;
        bool asked;
    };
    // The listener is asked for the right button alone or for a left press with any one of the
    // modifiers. Plain left and middle presses go straight to the view.
    const Case cases[] = {
        {kLButton, false},
        {kMButton, false},
        {kRButton, true},
        {kLButton | kShift, true},
        {kLButton | kControl, true},
        {kLButton | kAlt, true},
        {kLButton | kApple, true},
        {kLButton | kShift | kControl, true},
    };
    for (const Case& k : cases) {
        listener.modifierClicks.clear();
        frame->mouseDown(CPoint(5, 5), k.buttons);
        frame->mouseUp(CPoint(5, 5), k.buttons);
        // Has to stop the test on a wrong count, because the next check reads element 0.
        ASSERT_EQ(listener.modifierClicks.size(), k.asked ? 1u : 0u) << k.buttons;
        if (k.asked) {
            EXPECT_EQ(listener.modifierClicks[0], k.buttons);
        }
    }
}

TEST_F(FrameFixture, ConsumedModifierPressNeverReachesTheView) {
    // A control that records presses.
    class PressControl : public CControl {
    public:
        using CControl::CControl;
        // Counting here shows whether the press got past the listener, which the frame's result
        // alone cannot tell: it is the same when the listener consumes the press.
        CMouseEventResult onMouseDown(CPoint&, long) override {
            ++presses;
            return kMouseEventHandled;
        }
        int presses = 0;
    };
    RecordingListener listener;
    auto* c = new PressControl(CRect(0, 0, 50, 50), &listener, 5);
    frame->addView(c);
    listener.consumeModifierClicks = 1;
    EXPECT_EQ(frame->mouseDown(CPoint(5, 5), kLButton | kShift | kControl), kMouseEventHandled);
    EXPECT_EQ(c->presses, 0);
    EXPECT_EQ(frame->getMouseDownView(), nullptr);
    // The same press with the listener declining now reaches the control, so the listener's answer
    // alone made the difference.
    listener.consumeModifierClicks = 0;
    frame->mouseDown(CPoint(5, 5), kLButton | kShift | kControl);
    EXPECT_EQ(c->presses, 1);
    frame->mouseUp(CPoint(5, 5), kLButton);
}

TEST_F(FrameFixture, FrameForgetsItsViewsAndTheirBitmaps) {
    int destroyed = 0;
    auto* bitmap = new CBitmap(10, 10);
    for (int i = 0; i < 3; ++i) {
        RecordingView* v = add(CRect(i * 10, 0, i * 10 + 10, 10));
        v->destroyed = &destroyed;
        v->setBackground(bitmap);
    }
    // One reference belongs to this test and one to each of the three views.
    EXPECT_EQ(bitmap->getNbReference(), 4);
    frame->forget();
    // Keeps TearDown from releasing the frame a second time.
    frame = nullptr;
    EXPECT_EQ(destroyed, 3);
    // The views gave back their three references on destruction, leaving the test's own to be
    // dropped last.
    EXPECT_EQ(bitmap->getNbReference(), 1);
    bitmap->forget();
}

TEST_F(FrameFixture, ViewRemovedDuringAPressGetsNoFurtherEvents) {
    int destroyed = 0;
    auto* v = add(CRect(0, 0, 50, 50));
    v->destroyed = &destroyed;
    frame->mouseDown(CPoint(5, 5), kLButton);
    ASSERT_EQ(frame->getMouseDownView(), v);
    // The frame holds the only reference, so the view is destroyed inside this call, in the middle
    // of its press. The capture must end with it, or the next move would go to a deleted view.
    EXPECT_TRUE(frame->removeView(v));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(frame->mouseMoved(CPoint(6, 6), kLButton), kMouseEventNotHandled);
    EXPECT_EQ(frame->mouseUp(CPoint(6, 6), kLButton), kMouseEventNotHandled);
    EXPECT_FALSE(frame->removeView(v)) << "it is no longer a child";
}

TEST_F(FrameFixture, AddViewRefusesNullAndDuplicates) {
    auto* v = add(CRect(0, 0, 5, 5));
    // A refused view leaves the child list as it was, so the count below stays at 1. A second
    // entry would make the frame release the same reference twice.
    EXPECT_FALSE(frame->addView(v));
    EXPECT_FALSE(frame->addView(nullptr));
    EXPECT_EQ(frame->getNbViews(), 1);
    EXPECT_EQ(v->getFrame(), frame);
    EXPECT_EQ(frame->getView(0), v);
    // Indexes past either end give null, so callers can probe without checking the count.
    EXPECT_EQ(frame->getView(1), nullptr);
    EXPECT_EQ(frame->getView(-1), nullptr);
}

TEST_F(FrameFixture, OnlyDirtyViewsAreRedrawn) {
    auto* a = add(CRect(0, 0, 50, 50));
    auto* b = add(CRect(100, 0, 150, 50));
    auto* over = add(CRect(40, 40, 60, 60)); // overlaps a
    // New views start dirty, so the first render draws all three.
    frame->renderOffscreen();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(over->draws, 1);
    frame->renderOffscreen();
    EXPECT_EQ(a->draws, 1) << "nothing dirty, nothing drawn";

    // Only a is marked, but the view over it shares the area from 40 to 50 both ways. Left out, it
    // would be painted over by a. The third view starts at x = 100 and stays untouched.
    a->invalid();
    frame->renderOffscreen();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(over->draws, 2) << "what lies over a redrawn area is redrawn too";
    EXPECT_EQ(b->draws, 1);

    // Hiding a view marks its area dirty. The view itself is not drawn again; the frame's black
    // background takes its place.
    b->setVisible(false);
    frame->renderOffscreen();
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(frame->getPixel(120, 20), kBlackCColor) << "a hidden view's area is cleared";
}

TEST_F(FrameFixture, ViewsDrawOnlyInsideTheirRects) {
    class Spill : public CView {
    public:
        using CView::CView;
        void draw(CDrawContext* context) override {
            context->setFillColor(kRedCColor);
            // Grows the fill to (15, 15, 35, 35), past the view's rect on all sides, so only
            // clipping by the frame can keep pixels 19 and 30 black.
            context->fillRect(CRect(size).inset(-5, -5));
            setDirty(false);
        }
    };
    frame->addView(new Spill(CRect(20, 20, 30, 30)));
    frame->renderAll();
    EXPECT_EQ(frame->getPixel(20, 20), kRedCColor);
    EXPECT_EQ(frame->getPixel(29, 29), kRedCColor);
    EXPECT_EQ(frame->getPixel(19, 25), kBlackCColor);
    EXPECT_EQ(frame->getPixel(30, 25), kBlackCColor);
}

TEST_F(FrameFixture, ControlValueChangeIsDrawnAtTheNextRender) {
    class ValueView : public CControl {
    public:
        using CControl::CControl;
        void draw(CDrawContext* context) override {
            const unsigned char g = static_cast<unsigned char>(getValue() * 255);
            context->setFillColor(CColor{0, g, 0, 255});
            context->fillRect(size);
            // Takes the drawn value as the old one. Without it the control would stay dirty and be
            // redrawn at each render.
            setDirty(false);
        }
    };
    auto* c = new ValueView(CRect(0, 0, 10, 10));
    frame->addView(c);
    frame->renderOffscreen();
    EXPECT_EQ(frame->getPixel(5, 5).green, 0);
    // No invalid() call is needed: the value now differs from the old one, which is enough for the
    // next render to pick the control up.
    c->setValue(1.f);
    EXPECT_EQ(frame->getPixel(5, 5).green, 0) << "storing a value draws nothing";
    frame->renderOffscreen();
    EXPECT_EQ(frame->getPixel(5, 5).green, 255);
    EXPECT_FALSE(c->isDirty());
}

TEST_F(FrameFixture, ModalViewIsDrawnOnTopAndHeldByTheFrame) {
    add(CRect(0, 0, 100, 100), kRedCColor);
    auto* modal = new RecordingView(CRect(20, 20, 40, 40), kBlueCColor);
    EXPECT_TRUE(frame->setModalView(modal));
    // Unlike addView, setModalView takes a reference of its own, so the test keeps one and has to
    // forget it at the end.
    EXPECT_EQ(modal->getNbReference(), 2);
    auto* other = new RecordingView(CRect(0, 0, 1, 1), kBlueCColor);
    // A refused view gains no reference, so the forget() below deletes it.
    EXPECT_FALSE(frame->setModalView(other)) << "one modal view at a time";
    other->forget();
    frame->renderOffscreen();
    EXPECT_EQ(frame->getPixel(30, 30), kBlueCColor);
    EXPECT_EQ(frame->getPixel(10, 10), kRedCColor);
    EXPECT_TRUE(frame->setModalView(nullptr));
    EXPECT_EQ(modal->getNbReference(), 1);
    frame->renderOffscreen();
    EXPECT_EQ(frame->getPixel(30, 30), kRedCColor) << "its area is redrawn when it goes";
    modal->forget();
}

TEST_F(FrameFixture, SimulatedPointerAndCursor) {
    // With no real pointer offscreen, the frame reports the position of the last simulated event
    // or the one set by setScreenMousePosition.
    frame->mouseMoved(CPoint(12, 34), 0);
    CPoint p;
    ASSERT_TRUE(frame->getCurrentMouseLocation(p));
    EXPECT_EQ(p, CPoint(12, 34));
    frame->setScreenMousePosition(CPoint(70, 80));
    ASSERT_TRUE(frame->getScreenMousePosition(p));
    EXPECT_EQ(p, CPoint(70, 80));
    frame->hideCursor();
    EXPECT_TRUE(frame->isCursorHidden());
    frame->showCursor();
    EXPECT_FALSE(frame->isCursorHidden());
}

TEST(CFrameWithoutDisplayTest, BadParentWindowFallsBackToOffscreen) {
    // No usable X display or a window id that does not exist: the frame still works.
    CFrame* frame =
        new CFrame(CRect(0, 0, 30, 30), reinterpret_cast<void*>(uintptr_t(0x7ffffff0)), nullptr);
    EXPECT_FALSE(frame->isWindowOpen());
    frame->addView(new RecordingView(CRect(0, 0, 10, 10), kRedCColor));
    // Drawing runs from idle() as well, without an explicit render call, and works the same after
    // the fallback.
    frame->idle();
    EXPECT_EQ(frame->getPixel(5, 5), kRedCColor);
    frame->forget();
}

} // namespace
