// SPDX-License-Identifier: MIT
#include "tests/controls/controls_test_support.h"

#include <gtest/gtest.h>

namespace {

// Adds only newCopy to CHVControl, so the tests see the base class's own handling of tags and
// messages.
class PlainHVControl : public CHVControl {
public:
    using CHVControl::CHVControl;
    CView* newCopy() const override { return new PlainHVControl(*this); }
};

// Implements CControlListener but not CHVControlListener, and counts the calls that reach it.
class PlainListener : public CControlListener {
public:
    void valueChanged(CControl*) override { ++calls; }
    int calls = 0;
};

// Tag 0 acts as no tag: a control built with it denies having it, while one built with 5 reports 5
// and nothing else.
TEST(CHVControl, TagZeroIsNeverClaimed) {
    PlainHVControl zero(CRect(0, 0, 10, 10), nullptr, 0);
    EXPECT_FALSE(zero.hasTag(0));
    PlainHVControl five(CRect(0, 0, 10, 10), nullptr, 5);
    EXPECT_TRUE(five.hasTag(5));
    EXPECT_FALSE(five.hasTag(6));
    EXPECT_EQ(five.getTagSet(), std::set<int>({5}));
}

TEST(CHVControl, ValueMessagesReachOnlyMultiValueListeners) {
    RecordingListener hv;
    PlainHVControl control(CRect(0, 0, 10, 10), &hv, 7);
    // The message carries tag 12 though the control's own tag is 7: the listener must get the tag
    // it was sent with.
    control.sendValueChangeMessage(12, 0.25f);
    // An assertion that ends the test, because the next lines index the first entry.
    ASSERT_EQ(hv.tagValues.size(), 1u);
    EXPECT_EQ(hv.tagValues[0].tag, 12);
    EXPECT_FLOAT_EQ(hv.tagValues[0].value, 0.25f);

    // A plain listener set through the kit is not taken for a multi-value one.
    PlainListener plain;
    control.setListener(&plain);
    control.sendValueChangeMessage(12, 0.5f);
    EXPECT_EQ(plain.calls, 0);
}

TEST(CHVBitmap, DrawsAtItsFixedAlpha) {
    RecordingListener listener;
    TestFrame frame(listener, 20, 10);
    CHVBitmap bitmap(CCoord(4), CCoord(4), 128);
    fillSheetRect(&bitmap, 0, 0, 4, 4, kRedCColor);
    CHVBitmap keyed(CCoord(4), CCoord(4), 255);
    fillSheetRect(&keyed, 0, 0, 4, 4, kMagentaCColor);
    // Leaves columns 0-1 green and 2-3 magenta. Drawn at x 10, that puts green at pixel 10 and the
    // keyed-out colour at pixel 12.
    fillSheetRect(&keyed, 0, 0, 2, 4, kGreenCColor);

    cairo_t* cr = cairo_create(frame->getBackBuffer());
    {
        // The inner scope destroys the context before cairo_destroy releases the cairo_t it draws
        // with.
        CDrawContext context(cr, frame.frame);
        bitmap.draw(&context, CRect(0, 0, 4, 4));
        keyed.drawTransparent(&context, CRect(10, 0, 14, 4));
    }
    cairo_destroy(cr);
    const CColor drawn = frame->getPixel(1, 1);
    EXPECT_NEAR(drawn.alpha, 128, 2);
    // Red stays at 255 although alpha is halved, so getPixel gives colour that isn't
    // premultiplied.
    EXPECT_EQ(drawn.red, 255);
    EXPECT_TRUE(sameColor(frame->getPixel(10, 1), kGreenCColor));
    EXPECT_EQ(frame->getPixel(12, 1).alpha, 0) << "the transparent colour is keyed out";
}

class MomentaryButtonTest : public ::testing::Test {
protected:
    MomentaryButtonTest() : frame(listener) {
        button = new CMomentaryButton(CRect(10, 10, 60, 23), &listener, 43, nullptr);
        frame->addView(button);
    }
    // Declared before the frame so that it is destroyed after it: the frame holds a pointer to
    // this listener.
    RecordingListener listener;
    TestFrame frame;
    CMomentaryButton* button;
};

TEST_F(MomentaryButtonTest, RightButtonPressChangesNothing) {
    CPoint p(20, 15);
    EXPECT_EQ(button->onMouseDown(p, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(button->getValue(), 0.f);
    EXPECT_TRUE(listener.log.empty());
}

TEST_F(MomentaryButtonTest, ReleaseOutsideStillSendsZero) {
    frame->mouseDown(CPoint(20, 15), kLButton);
    EXPECT_EQ(button->getValue(), 1.f);
    frame->mouseMoved(CPoint(100, 100), kLButton);
    EXPECT_EQ(button->getValue(), 0.f) << "the drawn state follows the pointer";
    frame->mouseMoved(CPoint(30, 12), kLButton);
    EXPECT_EQ(button->getValue(), 1.f);
    frame->mouseMoved(CPoint(100, 100), kLButton);
    frame->mouseUp(CPoint(100, 100), 0);
    // The pointer crosses the edge three times, changing the drawn value each time, yet only the
    // press and the release are reported.
    EXPECT_EQ(listener.values, std::vector<float>({1.f, 0.f}));
    EXPECT_EQ(listener.log,
              std::vector<std::string>({"listener-begin:43", "frame-begin:43", "value:43",
                                        "value:43", "frame-end:43", "listener-end:43"}));
}

// The button spans 10-60 by 10-23. Unlike the usual half-open rectangle, x 60 and y 23 still count
// as inside; one pixel further on any side gives 0.
TEST_F(MomentaryButtonTest, EdgesCountAsInsideOnAllFourSides) {
    const struct {
        CPoint where;
        float value;
    } cases[] = {
        {{10, 10}, 1.f}, {{60, 23}, 1.f}, {{60, 15}, 1.f}, {{35, 23}, 1.f},
        {{9, 15}, 0.f},  {{61, 15}, 0.f}, {{35, 9}, 0.f},  {{35, 24}, 0.f},
    };
    frame->mouseDown(CPoint(20, 15), kLButton);
    for (const auto& c : cases) {
        CPoint p = c.where;
        button->onMouseMoved(p, kLButton);
        EXPECT_EQ(button->getValue(), c.value) << "at " << c.where.h << "," << c.where.v;
    }
    frame->mouseUp(CPoint(20, 15), 0);
}

} // namespace
