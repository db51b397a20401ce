// SPDX-License-Identifier: MIT
#include "platform/gui/vstgui.h"
#include "tests/gui/gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// An offscreen frame whose editor and listener share one log.
class ControlFixture : public ::testing::Test {
protected:
    // The editor writes into listener.log, so entries from both can be compared as one ordered
    // vector. The frame gets only a raw pointer to the editor, which the fixture keeps owning.
    void SetUp() override {
        editor = std::make_unique<RecordingEditor>(&listener.log);
        frame = CFrame::createOffscreen(720, 330, editor.get());
    }
    // Runs before the members are destroyed, so the frame goes while the editor and listener that
    // it and its controls point to still exist. Dropping the fixture's reference also releases the
    // views added to the frame.
    void TearDown() override { frame->forget(); }

    // Hands the view's initial reference to the frame, so tests must not forget what they add. The
    // returned pointer is borrowed and ends with the view's removal or the frame. T keeps the
    // concrete type, which saves a cast in the tests.
    template <class T> T* add(T* view) {
        frame->addView(view);
        return view;
    }
    // Sends the release at the same point even when no view captured the press, in which case no
    // view gets it.
    void click(CPoint p, long buttons = kLButton) {
        frame->mouseDown(p, buttons);
        frame->mouseUp(p, buttons);
    }

    // Declared before the editor, and so destroyed after it, because the editor holds a pointer to
    // this log.
    RecordingListener listener;
    std::unique_ptr<RecordingEditor> editor;
    CFrame* frame = nullptr;
};

TEST(CControlTest, Defaults) {
    CControl c(CRect(0, 0, 10, 10), nullptr, 7, nullptr);
    EXPECT_EQ(c.getTag(), 7);
    EXPECT_FLOAT_EQ(c.getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(c.getMin(), 0.f);
    EXPECT_FLOAT_EQ(c.getMax(), 1.f);
    EXPECT_TRUE(c.isDirty()) << "a new control is drawn at the first idle";
}

// A control is dirty when its value differs from the old value or when the flag is set.
// setDirty(false) ends both causes: it clears the flag and takes the current value as the old one.
TEST(CControlTest, DirtyFollowsValueAgainstOldValueOrTheFlag) {
    CControl c(CRect(0, 0, 10, 10));
    c.setDirty(false);
    EXPECT_FALSE(c.isDirty());
    EXPECT_FLOAT_EQ(c.getOldValue(), c.getValue());

    c.setValue(c.getValue());
    EXPECT_FALSE(c.isDirty()) << "the same value changes nothing";
    c.setValue(0.25f);
    EXPECT_TRUE(c.isDirty());
    c.setDirty(false);
    EXPECT_FLOAT_EQ(c.getOldValue(), 0.25f);
    EXPECT_FALSE(c.isDirty());

    c.setDirty(true);
    EXPECT_TRUE(c.isDirty()) << "the flag alone makes it dirty";
    c.setDirty(false);
    // The old value is 0.25 here. Going to 0.75 and back removes the difference, so only the flag
    // set in between can keep the control dirty.
    c.setValue(0.75f);
    c.setDirty(true);
    c.setValue(0.25f);
    EXPECT_TRUE(c.isDirty()) << "the flag holds even when the value returns";
}

TEST(CControlTest, BounceValueClamps) {
    struct Case {
        float in, out;
    };
    // NaN compares false with both limits, so a clamp made of two plain comparisons would let it
    // through. It has to end at the lower limit.
    const Case cases[] = {{-0.5f, 0.2f}, {0.2f, 0.2f}, {0.5f, 0.5f},    {0.8f, 0.8f},
                          {1.5f, 0.8f},  {NAN, 0.2f},  {INFINITY, 0.8f}};
    CControl c(CRect(0, 0, 1, 1));
    // Limits other than the default 0 and 1 show that the control's own range is used: -0.5 must
    // give 0.2, not 0.
    c.setMin(0.2f);
    c.setMax(0.8f);
    for (const Case& k : cases) {
        c.setValue(k.in);
        c.bounceValue();
        EXPECT_FLOAT_EQ(c.getValue(), k.out) << k.in;
    }
}

// The calls nest: the listener hears the begin first and the end last, with the frame's pair
// inside. beginEdit also makes the control the focus view.
TEST_F(ControlFixture, EditGesturesRunThroughListenerAndFrameInOrder) {
    auto* c = add(new CControl(CRect(0, 0, 10, 10), &listener, 21));
    c->beginEdit();
    EXPECT_EQ(frame->getFocusView(), c);
    c->endEdit();
    const std::vector<std::string> expected = {"listener-begin:21", "frame-begin:21",
                                               "frame-end:21", "listener-end:21"};
    EXPECT_EQ(listener.log, expected);
}

TEST_F(ControlFixture, OnOffButtonTogglesOnEachLeftClick) {
    auto* b = add(new COnOffButton(CRect(10, 10, 30, 20), &listener, 3, nullptr));
    // This press gets no release on purpose. The button has already toggled, and its result tells
    // the frame not to capture the mouse, so the next press starts afresh.
    EXPECT_EQ(frame->mouseDown(CPoint(12, 12), kLButton),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FLOAT_EQ(b->getValue(), 1.f);
    click(CPoint(12, 12));
    EXPECT_FLOAT_EQ(b->getValue(), 0.f);
    EXPECT_EQ(listener.values, (std::vector<float>{1.f, 0.f}));
    click(CPoint(12, 12), kRButton);
    EXPECT_FLOAT_EQ(b->getValue(), 0.f) << "the right button does not toggle";
}

// While pressed, the button shows the flipped value with the pointer on it and the earlier value
// with the pointer off it. The listener hears every change, here 1, 0, 1, and the release adds
// none.
TEST_F(ControlFixture, MovieButtonFollowsThePointerDuringAPress) {
    auto* b = add(new CMovieButton(CRect(90, 59, 107, 70), &listener, 1, 11, nullptr));
    frame->mouseDown(CPoint(95, 60), kLButton);
    EXPECT_FLOAT_EQ(b->getValue(), 1.f);
    // x = 200 lies right of the button's edge at 107. The move still arrives because the press
    // captured the mouse.
    frame->mouseMoved(CPoint(200, 60), kLButton);
    EXPECT_FLOAT_EQ(b->getValue(), 0.f) << "off the button it shows the state it had";
    frame->mouseMoved(CPoint(100, 65), kLButton);
    EXPECT_FLOAT_EQ(b->getValue(), 1.f);
    frame->mouseUp(CPoint(100, 65), kLButton);
    EXPECT_FLOAT_EQ(b->getValue(), 1.f);
    EXPECT_EQ(listener.values, (std::vector<float>{1.f, 0.f, 1.f}));
    EXPECT_EQ(listener.log.front(), "listener-begin:1");
    EXPECT_EQ(listener.log.back(), "listener-end:1");

    // The second press starts from 1, so the flipped value is now 0. Without leaving the button
    // there is just one change to report.
    listener.values.clear();
    click(CPoint(95, 60));
    EXPECT_FLOAT_EQ(b->getValue(), 0.f);
    EXPECT_EQ(listener.values, (std::vector<float>{0.f}));
}

// The window's sliders: rect (15, 114, 107, 128), range 92, an 8-pixel handle, so the handle's
// left edge travels 84 pixels.
class SliderFixture : public ControlFixture {
protected:
    // The base SetUp has to come first, since add() needs the frame.
    void SetUp() override {
        ControlFixture::SetUp();
        handle = new CBitmap(8, 14);
        slider = add(new CHorizontalSlider(CRect(15, 114, 107, 128), &listener, 2, CPoint(0, 0), 92,
                                           handle, nullptr, CPoint(0, 0), kLeft));
        // The slider holds its own reference, so the one from new is given up. From here the
        // handle pointer is borrowed from the slider.
        handle->forget();
    }
    CBitmap* handle = nullptr;
    CHorizontalSlider* slider = nullptr;
};

TEST_F(SliderFixture, HandlePositionFollowsValue) {
    struct Case {
        float value;
        CCoord left;
    };
    // The left edge is 15 + value * 84, so 0.5 gives 15 + 42 = 57. Values outside 0 to 1 are held
    // at the ends, 15 and 99.
    const Case cases[] = {{0.f, 15}, {0.5f, 57}, {1.f, 99}, {-1.f, 15}, {2.f, 99}};
    for (const Case& c : cases) {
        slider->setValue(c.value);
        EXPECT_EQ(slider->getHandleRect(), CRect(c.left, 114, c.left + 8, 128)) << c.value;
    }
}

TEST_F(SliderFixture, PressBesideTheHandleJumpsAndDragFollows) {
    // Puts the handle at 15..23, so that the press at x = 61 lands beside it.
    slider->setValue(0.f);
    // Handle centre to x = 61: left edge 57, the middle of the travel.
    frame->mouseDown(CPoint(61, 120), kLButton);
    EXPECT_NEAR(slider->getValue(), 0.5f, 1e-6);
    // 21 of the 84 pixels of travel add 0.25.
    frame->mouseMoved(CPoint(61 + 21, 120), kLButton);
    EXPECT_NEAR(slider->getValue(), 0.75f, 1e-6);
    // The captured drag goes on outside the slider's rect, where only the value is limited.
    frame->mouseMoved(CPoint(1000, 120), kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.f) << "clamped at the right end";
    frame->mouseMoved(CPoint(-1000, 120), kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.f) << "clamped at the left end";
    frame->mouseUp(CPoint(-1000, 120), kLButton);
    EXPECT_EQ(listener.log.front(), "listener-begin:2");
    EXPECT_EQ(listener.log.back(), "listener-end:2");
    EXPECT_EQ(listener.values.back(), 0.f);
}

// A press on the handle keeps the distance between pointer and handle edge, here 1 pixel. Nothing
// changes and nothing is reported until the pointer moves; 42 pixels then add 42 / 84 = 0.5.
TEST_F(SliderFixture, PressOnTheHandleGrabsItWithoutAJump) {
    slider->setValue(0.5f); // handle 57..65
    frame->mouseDown(CPoint(58, 120), kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    EXPECT_TRUE(listener.values.empty());
    frame->mouseMoved(CPoint(58 + 42, 120), kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.f);
    frame->mouseUp(CPoint(100, 120), kLButton);
}

TEST_F(SliderFixture, ControlClickSetsTheDefault) {
    slider->setValue(0.1f);
    slider->setDirty(false);
    // A plain press at x = 20 would jump to (20 - 4 - 15) / 84, about 0.01, so 0.5 can only be the
    // default.
    EXPECT_EQ(frame->mouseDown(CPoint(20, 120), kLButton | kControl),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    // The listener is asked about the modifier before the edit begins, and the value is reported
    // inside the begin and end pairs.
    const std::vector<std::string> expected = {"modifier", "listener-begin:2", "frame-begin:2",
                                               "value",    "frame-end:2",      "listener-end:2"};
    EXPECT_EQ(listener.log, expected);
    frame->mouseUp(CPoint(20, 120), kLButton | kControl);
    EXPECT_EQ(frame->getMouseDownView(), nullptr);
}

TEST_F(SliderFixture, ShiftDragMovesTenTimesFiner) {
    slider->setValue(0.5f);
    // The handle is at 57..65, so without Shift this press would jump. With it the drag counts
    // from the current value.
    frame->mouseDown(CPoint(20, 120), kLButton | kShift);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f) << "a fine drag starts where the handle is";
    frame->mouseMoved(CPoint(62, 120), kLButton | kShift);
    // 42 pixels are half the travel; fine, a twentieth.
    EXPECT_NEAR(slider->getValue(), 0.55f, 1e-5);
    // Letting Shift go carries on coarse from there.
    frame->mouseMoved(CPoint(62, 120), kLButton);
    // Releasing Shift takes the current value and pointer position as the new start. Otherwise the
    // 42 pixels already moved would count again at full speed and the handle would leap.
    EXPECT_NEAR(slider->getValue(), 0.55f, 1e-5);
    // 21 pixels at full speed add 0.25 to 0.55.
    frame->mouseMoved(CPoint(62 + 21, 120), kLButton);
    EXPECT_NEAR(slider->getValue(), 0.80f, 1e-5);
    frame->mouseUp(CPoint(83, 120), kLButton);
}

TEST_F(SliderFixture, RightButtonAndModifierClicksConsumedByTheListenerDoNothing) {
    slider->setValue(0.3f);
    // The listener is asked about this press too but does not consume it; the slider itself
    // declines the right button. At x = 90 a plain left press would have moved the value.
    EXPECT_EQ(frame->mouseDown(CPoint(90, 120), kRButton), kMouseEventNotHandled);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.3f);
    listener.consumeModifierClicks = 1;
    EXPECT_EQ(frame->mouseDown(CPoint(90, 120), kLButton | kShift | kControl), kMouseEventHandled);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.3f);
    EXPECT_EQ(listener.modifierClicks, (std::vector<long>{kRButton, kLButton | kShift | kControl}));
    EXPECT_EQ(frame->getMouseDownView(), nullptr);
}

TEST_F(ControlFixture, HorizontalSwitchPositions) {
    auto* s =
        add(new CHorizontalSwitch(CRect(630, 229, 705, 242), &listener, 23, 3, 13, 3, nullptr));
    struct Case {
        CCoord x;
        float value;
        long frameIndex;
    };
    // The 75 pixels split into three positions of 25, starting at 630, 655 and 680, with values 0,
    // 0.5 and 1. Pointers beyond either end, 600 and 800, give the nearest position.
    const Case cases[] = {{630, 0.f, 0}, {654, 0.f, 0}, {655, 0.5f, 1}, {679, 0.5f, 1},
                          {680, 1.f, 2}, {704, 1.f, 2}, {600, 0.f, 0},  {800, 1.f, 2}};
    for (const Case& c : cases) {
        // Pressing in the first position each time makes the result depend on the move, not on the
        // case before.
        frame->mouseDown(CPoint(640, 235), kLButton);
        frame->mouseMoved(CPoint(c.x, 235), kLButton);
        frame->mouseUp(CPoint(c.x, 235), kLButton);
        EXPECT_FLOAT_EQ(s->getValue(), c.value) << c.x;
        EXPECT_EQ(s->getFrameIndex(), c.frameIndex) << c.x;
    }
    // From 0, a plain press at x = 640 would leave the value at 0, so 0.5 must come from the
    // default.
    s->setValue(0.f);
    frame->mouseDown(CPoint(640, 235), kLButton | kControl);
    EXPECT_FLOAT_EQ(s->getValue(), 0.5f) << "Ctrl-click sets the default";
    EXPECT_EQ(s->getFrameIndex(), 1);
}

TEST_F(ControlFixture, SplashOpensAModalImageAndAClickOnItClosesIt) {
    auto* below = add(new RecordingView(CRect(230, 50, 300, 100), kRedCColor));
    auto* image = new CBitmap(273, 273);
    // Two rects are in play: the strip at the top that opens the image, and the separate place
    // where the image appears.
    auto* splash = add(new CSplashScreen(CRect(0, 0, 720, 45), &listener, 41, image,
                                         CRect(223, 48, 496, 321), CPoint(0, 0)));
    image->forget();
    EXPECT_FALSE(splash->isSplashed());

    click(CPoint(100, 10));
    ASSERT_TRUE(splash->isSplashed());
    EXPECT_EQ(frame->getModalView()->getViewSize(), CRect(223, 48, 496, 321));
    EXPECT_FLOAT_EQ(splash->getValue(), 1.f);

    // While the image shows, nothing else gets the mouse.
    click(CPoint(100, 10));
    EXPECT_TRUE(splash->isSplashed());
    click(CPoint(600, 300)); // outside the image, inside nothing
    EXPECT_TRUE(splash->isSplashed());

    // The click that closes the image is used up by it, so the view underneath records neither the
    // press nor the release.
    click(CPoint(240, 60)); // on the image, above the other view
    EXPECT_FALSE(splash->isSplashed());
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FLOAT_EQ(splash->getValue(), 0.f);
    EXPECT_TRUE(below->events.empty());
    EXPECT_EQ(listener.values, (std::vector<float>{1.f, 0.f}));

    click(CPoint(240, 60));
    EXPECT_EQ(below->events.size(), 2u) << "closed, the view below gets clicks again";
}

TEST_F(ControlFixture, SplashRemovedWhileOpenTakesItsImageAway) {
    auto* splash = add(
        new CSplashScreen(CRect(0, 0, 720, 45), &listener, 41, nullptr, CRect(223, 48, 496, 321)));
    click(CPoint(5, 5));
    ASSERT_NE(frame->getModalView(), nullptr);
    // The frame held the last reference, so splash must not be used after this. Its modal image
    // has to go too, or the frame would keep sending input to it.
    frame->removeView(splash);
    EXPECT_EQ(frame->getModalView(), nullptr);
    // Clicking where the image was and drawing everything would reach any leftover of the removed
    // view.
    click(CPoint(300, 100));
    frame->renderAll();
}

} // namespace
