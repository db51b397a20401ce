// SPDX-License-Identifier: MIT
#include "tests/controls/controls_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks controls that show a number as text and let the mouse drag it. The first tests use a
// control on its own and read back its format and text. The drag tests put one in an offscreen
// frame, draw it, then feed press, move and release and read the value and the recorded listener
// calls. Drawing matters to that sequence: it produces the text a press is matched against and
// renews the point from which the next movement counts.
TEST(CHVNumerical, FormatFollowsDigitsDecimalsAlignmentAndPadding) {
    // With decimals the width grows by one for the point: 3 digits and 1 decimal give %04.1f. The
    // last row comes out as width 41 with 9 decimals, so both counts are limited before the format
    // is written.
    const struct {
        int digits, decimals;
        CHoriTxtAlign align;
        bool zeroPad;
        const char* format;
    } cases[] = {
        {5, 0, kLeftText, false, "%-5d"},   {3, 1, kRightText, true, "%04.1f"},
        {2, 0, kLeftText, false, "%-2d"},   {2, 0, kRightText, false, "%2d"},
        {4, 2, kLeftText, true, "%-05.2f"}, {99, 30, kLeftText, true, "%-041.9f"},
    };
    for (const auto& c : cases) {
        CHVNumerical n(CRect(0, 0, 50, 20), nullptr, 1, nullptr, c.digits, c.decimals, nullptr,
                       c.align, c.zeroPad);
        EXPECT_STREQ(n.getFormatString(), c.format);
    }
    CHVZ5Numerical z5(CRect(0, 0, 50, 20), nullptr, 3, nullptr, 2);
    EXPECT_STREQ(z5.getFormatString(), "%02d");
    EXPECT_STREQ(z5.getValueString(), "-");
    CView* copy = z5.newCopy();
    EXPECT_STREQ(static_cast<CHVZ5Numerical*>(copy)->getFormatString(), "%02d");
    copy->forget();
}

TEST(CHVNumerical, DrawRebuildsTheTextFromTheValue) {
    // Whole numbers are cut toward zero, so -3.7 gives -3. The width of 2 pads "7" with a space,
    // which also parts "0 " from "%". NaN reads as 0, 1e20 stops at the largest int, and ten
    // characters of the long suffix come through. 3.25 is exact in binary and printf rounds that
    // half to the even digit, 3.2.
    const struct {
        int digits, decimals;
        const char* suffix;
        float value;
        const char* text;
    } cases[] = {
        {2, 0, nullptr, 7.9f, "7 "},
        {2, 0, nullptr, -3.7f, "-3"},
        {3, 1, "dB", 3.25f, "3.2 dB"},
        {2, 0, "%", std::numeric_limits<float>::quiet_NaN(), "0 %"},
        {2, 0, nullptr, 1e20f, "2147483647"},
        {2, 0, "0123456789abcdef", 1.f, "1 0123456789"},
    };
    for (const auto& c : cases) {
        CHVNumerical n(CRect(0, 0, 50, 20), nullptr, 1, nullptr, c.digits, c.decimals, c.suffix,
                       kLeftText, false);
        n.setValue(c.value);
        n.draw(nullptr);
        EXPECT_STREQ(n.getValueString(), c.text) << c.value;
    }
}

TEST(CHVNumerical, WithoutRebuildShowsTheOwnersText) {
    CHVNumerical n(CRect(0, 0, 50, 20), nullptr, 0, nullptr, 5, 0, nullptr, kLeftText, false);
    // With the rebuild off, draw must not turn the value 3 back into text and lose the owner's
    // "1/16".
    n.setStringRebuildOnDraw(false);
    n.setValue(3.f);
    n.setValueString("1/16");
    n.draw(nullptr);
    EXPECT_STREQ(n.getValueString(), "1/16");
}

// The listener is declared before the frame because the frame is built from it; members are
// destroyed in reverse, so the frame goes first.
class NumericalDragTest : public ::testing::Test {
protected:
    NumericalDragTest() : font(makeTestFont()), frame(listener) {}
    ~NumericalDragTest() override { font->forget(); }

    // Sets the range before the value, and draws once so that getValueString is current before the
    // first press.
    CHVNumerical* add(CHVNumerical* n, float min, float max, float value) {
        n->setMin(min);
        n->setMax(max);
        n->setValue(value);
        frame->addView(n);
        frame->renderAll();
        return n;
    }
    CHVNumerical* addNumerical(int digits, int decimals, float value) {
        return add(new CHVNumerical(CRect(10, 10, 110, 40), &listener, 20, font, digits, decimals,
                                    nullptr, kLeftText, false),
                   0, 100, value);
    }
    // One drag event followed by the editor's idle redraw.
    void move(CCoord h, CCoord v, long buttons = kLButton) {
        frame->mouseMoved(CPoint(h, v), buttons);
        frame->renderOffscreen();
    }

    CTypeplateResource* font;
    RecordingListener listener;
    TestFrame frame;
};

// The range is 100 wide, so one pixel is one unit. Up and right raise the value, and only the
// larger distance counts: 5 right with 3 down gives +5, not 5 - 3 = 2.
TEST_F(NumericalDragTest, LargerMovementWinsAndATieGoesToTheVertical) {
    const struct {
        CCoord dx, dy;
        float change;
    } cases[] = {
        {0, -5, 5}, {3, -5, 5}, {5, -5, 5}, {5, 3, 5}, {-7, 2, -7}, {0, 4, -4}, {-5, 5, -5},
    };
    for (const auto& c : cases) {
        CHVNumerical* n = addNumerical(3, 0, 50);
        frame->mouseDown(CPoint(15, 30), kLButton);
        move(15 + c.dx, 30 + c.dy);
        frame->mouseUp(CPoint(15 + c.dx, 30 + c.dy), 0);
        EXPECT_FLOAT_EQ(n->getValue(), 50 + c.change) << "by " << c.dx << "," << c.dy;
        frame->removeView(n);
    }
}

TEST_F(NumericalDragTest, APixelIsAHundredthOfTheRangeOrATenthOfThatOnDecimals) {
    // "50.0": the integer part is two characters, 20 pixels; '.' 4 more.
    const struct {
        CCoord clickOffset;
        float perPixel;
    } cases[] = {{5, 1.f}, {19, 1.f}, {20, 0.1f}, {22, 0.1f}, {30, 0.1f}};
    for (const auto& c : cases) {
        CHVNumerical* n = addNumerical(3, 1, 50);
        ASSERT_STREQ(n->getValueString(), "50.0");
        // The left-aligned text starts at x 10, so offset 19 is the last pixel of "50" and offset
        // 20 the first of the point. Three pixels up give 53 from the former and 50.3 from the
        // latter.
        const CCoord x = 10 + c.clickOffset;
        frame->mouseDown(CPoint(x, 30), kLButton);
        move(x, 27);
        frame->mouseUp(CPoint(x, 27), 0);
        EXPECT_NEAR(n->getValue(), 50 + 3 * c.perPixel, 1e-4) << "click at +" << c.clickOffset;
        frame->removeView(n);
    }
}

TEST_F(NumericalDragTest, ChangesAccumulateAcrossRedrawsInsideOneGesture) {
    CHVNumerical* n = addNumerical(3, 0, 50);
    frame->mouseDown(CPoint(15, 30), kLButton);
    move(15, 27);
    move(15, 20);
    // 10 right of the last drawn position takes 60 to 70. Measured from the press it would be 10
    // right and 10 up, a movement of 10, and end at 60.
    move(25, 20);
    frame->mouseUp(CPoint(25, 20), 0);
    EXPECT_FLOAT_EQ(n->getValue(), 70);
    EXPECT_EQ(listener.values, std::vector<float>({53, 60, 70}));
    EXPECT_EQ(listener.log.front(), "listener-begin:20");
    EXPECT_EQ(listener.log.back(), "listener-end:20");
}

TEST_F(NumericalDragTest, StopsAtTheRangeAndThenSendsNothing) {
    CHVNumerical* n = addNumerical(3, 0, 97);
    frame->mouseDown(CPoint(15, 30), kLButton);
    move(15, 25);
    EXPECT_FLOAT_EQ(n->getValue(), 100);
    // The value already stands at 100, so these two moves change nothing and the listener's list
    // keeps its single entry.
    move(15, 20);
    move(15, 12);
    frame->mouseUp(CPoint(15, 12), 0);
    EXPECT_EQ(listener.values, std::vector<float>({100}));
    EXPECT_FLOAT_EQ(n->getValue(), 100);
}

TEST_F(NumericalDragTest, AModifierRestartsFromThePresentValueAndPointer) {
    CHVNumerical* n = addNumerical(3, 0, 50);
    frame->mouseDown(CPoint(15, 30), kLButton);
    frame->mouseMoved(CPoint(15, 20), kLButton); // 60, not yet drawn
    // Shift goes down: the drag goes on from 60 and from here, not from the last drawn 50.
    frame->mouseMoved(CPoint(15, 20), kLButton | kShift);
    frame->mouseMoved(CPoint(15, 18), kLButton | kShift);
    EXPECT_FLOAT_EQ(n->getValue(), 62);
    frame->renderOffscreen();
    // Released while moving: the movement of that event is not applied.
    move(15, 8);
    EXPECT_FLOAT_EQ(n->getValue(), 62);
    move(15, 6);
    frame->mouseUp(CPoint(15, 6), 0);
    EXPECT_FLOAT_EQ(n->getValue(), 64);
}

// Calls the control directly so that both return codes can be read: the press is declined, the
// move is accepted without effect.
TEST_F(NumericalDragTest, RightButtonLeavesTheValue) {
    CHVNumerical* n = addNumerical(3, 0, 50);
    CPoint p(15, 30);
    EXPECT_EQ(n->onMouseDown(p, kRButton), kMouseEventNotHandled);
    p(15, 10);
    EXPECT_EQ(n->onMouseMoved(p, kRButton), kMouseEventHandled);
    EXPECT_FLOAT_EQ(n->getValue(), 50);
    EXPECT_TRUE(listener.log.empty());
}

TEST_F(NumericalDragTest, TextSitsOnTheBottomEdge) {
    addNumerical(3, 0, 5);
    // The test font's glyphs are 8 rows tall: rows 32-39 of a control ending at 40.
    EXPECT_FALSE(sameColor(frame->getPixel(11, 32), kBlackCColor));
    EXPECT_TRUE(sameColor(frame->getPixel(11, 39), kRedCColor));
    EXPECT_TRUE(sameColor(frame->getPixel(11, 31), kBlackCColor));
}

TEST_F(NumericalDragTest, TheClickedDigitMovesByOnePerTenPixels) {
    // "07" in 10-pixel digits: the left digit is tens, the right ones; a press beside the
    // digits drags the nearest.
    const struct {
        CCoord clickOffset;
        CCoord dy;
        float value;
    } cases[] = {
        {15, -10, 8}, {15, -4, 7},  {15, -5, 8},  {15, 10, 6},   {5, -10, 17},
        {5, -15, 27}, {5, -14, 17}, {35, -10, 8}, {-3, -10, 17},
    };
    // Steps are rounded to the nearest: on the ones, 4 up leaves 7 and 5 up gives 8. On the tens,
    // 14 up gives 17 and 15 up gives 27.
    for (const auto& c : cases) {
        CHVNumerical* n =
            add(new CHVZ5Numerical(CRect(126, 75, 170, 106), &listener, 3, font, 2), 0, 99, 7);
        ASSERT_STREQ(n->getValueString(), "07");
        const CCoord x = 126 + c.clickOffset;
        CPoint p(x, 90);
        n->onMouseDown(p, kLButton);
        p(x, 90 + c.dy);
        n->onMouseMoved(p, kLButton);
        n->onMouseUp(p, 0);
        EXPECT_FLOAT_EQ(n->getValue(), c.value) << "click +" << c.clickOffset << " by " << c.dy;
        frame->removeView(n);
    }
}

TEST_F(NumericalDragTest, ADigitDragWithoutMeasurableTextMovesTheOnes) {
    CHVZ5Numerical* n = new CHVZ5Numerical(CRect(126, 75, 170, 106), &listener, 3, nullptr, 2);
    add(n, 0, 99, 7);
    CPoint p(130, 90);
    n->onMouseDown(p, kLButton);
    // x 130 is 4 pixels into the control, where measured text would give the tens digit and 17.
    // Without a font there are no widths, so the increment is 1 and 10 pixels up give 8.
    EXPECT_FLOAT_EQ(n->getDigitIncrement(), 1);
    p(130, 80);
    n->onMouseMoved(p, kLButton);
    EXPECT_FLOAT_EQ(n->getValue(), 8);
}

} // namespace
