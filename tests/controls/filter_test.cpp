// SPDX-License-Identifier: MIT
#include "tests/controls/controls_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the filter display through three channels: pixels read back from a rendered frame, values
// held by the control, and the log of what the listener was told. Tests store a frequency and a
// resonance, render, and sample points worked out from the display's geometry, or send mouse and
// wheel input and compare the reports. A report changes the control's values only through the
// listener's echo, so tests that need the values to stay put switch the echo off first.
constexpr CColor kLine = {255, 0, 0, 255};

// The window's low-pass display: 100 x 50 at (605, 55), tags 11 and 12. The listener gives
// every reported value back, as the editor does through the effect.
class FilterControlTest : public ::testing::Test {
protected:
    FilterControlTest() : frame(listener, 720, 120) {
        filter =
            new CHVFilterControl(CRect(605, 55, 705, 105), &listener, 11, 12, kLine, kWhiteCColor);
        listener.echoFilter = filter;
        frame->addView(filter);
    }
    void set(float frequency, float resonance) {
        filter->setValue(11L, frequency);
        filter->setValue(12L, resonance);
    }
    bool isLine(CCoord x, CCoord y) { return sameColor(frame->getPixel(x, y), kLine, 60); }
    bool isHandle(CCoord x, CCoord y) { return sameColor(frame->getPixel(x, y), kWhiteCColor, 60); }

    // Declared before the frame, which takes it by reference: members are built in this order and
    // destroyed in reverse, so the listener outlives the frame.
    RecordingListener listener;
    TestFrame frame;
    CHVFilterControl* filter;
};

TEST_F(FilterControlTest, HandleSitsInTheCornersAtTheEndsOfBothRanges) {
    const struct {
        float frequency, resonance;
        CPoint outline; // a pixel on the drawn handle's left edge
        CPoint center;  // findHandleCenter
    } cases[] = {
        {0, 0, {606, 100}, {609, 101}},
        {1, 1, {696, 60}, {701, 59}},
        {0, 1, {606, 60}, {609, 59}},
        {1, 0, {696, 100}, {701, 101}},
    };
    // From end to end the outline moves 90 by 40 pixels (606 to 696, 100 to 60), but the expected
    // centres move 92 by 42 (609 to 701, 101 to 59). One table column therefore can't be derived
    // from the other by a fixed offset.
    for (const auto& c : cases) {
        set(c.frequency, c.resonance);
        filter->setResponseMode(2); // the handle alone
        frame->renderAll();
        EXPECT_TRUE(isHandle(c.outline.h, c.outline.v)) << c.frequency << "," << c.resonance;
        EXPECT_FALSE(isHandle(c.outline.h + 4, c.outline.v)) << "outlined, not filled";
        CPoint center;
        filter->findHandleCenter(center);
        EXPECT_EQ(center, c.center) << c.frequency << "," << c.resonance;
        EXPECT_TRUE(filter->getViewSize().pointInside(center));
    }
}

// The corner height in the table is 70 + (0.5 - resonance) * 4u: 80 at resonance 0, 70 at 0.5 and
// 60 at 1. Mode 0 is flat to the left of the corner and mode 1 to the right, hence the sample
// points 615 and 695.
TEST_F(FilterControlTest, CurveCornerMeetsThePassBandAtHalfResonance) {
    // The pass band lies at y = 55 + 15 = 70; u = 5; the corner at the cut-off x = 655.
    const struct {
        int mode;
        float resonance;
        CCoord cornerY;
        CCoord passBandX; // a point of the flat part
        bool drawn;
    } cases[] = {
        {0, 0.5f, 70, 615, true}, {0, 0.f, 80, 615, true}, {0, 1.f, 60, 615, true},
        {1, 0.5f, 70, 695, true}, {1, 0.f, 80, 695, true}, {2, 0.5f, 70, 615, false},
    };
    for (const auto& c : cases) {
        set(0.5f, c.resonance);
        filter->setResponseMode(c.mode);
        frame->renderAll();
        EXPECT_EQ(isLine(655, c.cornerY), c.drawn) << "mode " << c.mode << " res " << c.resonance;
        EXPECT_EQ(isLine(c.passBandX, 70), c.drawn) << "mode " << c.mode;
        EXPECT_FALSE(isLine(c.passBandX, 73)) << "mode " << c.mode;
        if (c.resonance == 0.5f && c.drawn) {
            // At half resonance the corner is level with the pass band, so 4 pixels above and
            // below it must be free of both peak and dip.
            EXPECT_FALSE(isLine(655, 66)) << "mode " << c.mode;
            EXPECT_FALSE(isLine(655, 74)) << "mode " << c.mode;
        }
    }
}

// A cut-off of k hundredths puts the corner k pixels right of the left edge: the curve at
// such a value is the curve at 0.5 moved by whole pixels.
TEST_F(FilterControlTest, TheCurveMovesByWholePixelsWithTheCutOff) {
    // The handle travels 90 pixels while the curve travels 100, so it would shift against the
    // corner: its left edge is 5 pixels left of it at 0.5 but 9 at 0.9. Left visible, it would
    // break the pixel comparison.
    filter->setHandleColor(kTransparentCColor);
    filter->setResponseMode(0);
    std::vector<CColor> atHalf;
    set(0.5f, 0.5f);
    frame->renderAll();
    for (CCoord y = 56; y < 105; ++y) {
        for (CCoord dx = -22; dx <= 3; ++dx) {
            atHalf.push_back(frame->getPixel(655 + dx, y));
        }
    }
    // These hundredths have no exact float form, so a position cut down to an integer could land a
    // pixel short. The compared window, 22 pixels left to 3 right of the corner, stays inside the
    // display for each of them, from 612 at k = 29 to 698 at k = 90.
    for (int k : {29, 51, 70, 90}) {
        set(static_cast<float>(k) / 100.f, 0.5f);
        frame->renderAll();
        size_t i = 0;
        int differing = 0;
        for (CCoord y = 56; y < 105; ++y) {
            for (CCoord dx = -22; dx <= 3; ++dx) {
                // Both passes must walk rows and columns in the same order, because i is the only
                // link between a pixel and its stored counterpart.
                differing += frame->getPixel(605 + k + dx, y) == atHalf[i++] ? 0 : 1;
            }
        }
        EXPECT_EQ(differing, 0) << "cut-off " << k;
    }
}

// The handle travels 90 pixels across and 40 down: values of whole pixels move it by exactly
// that many.
TEST_F(FilterControlTest, TheHandleMovesByWholePixels) {
    filter->setResponseMode(2); // the handle alone
    // Renders first, then copies a 15 by 15 block that begins 2 pixels outside the handle's
    // top-left corner, so a handle that is off by a pixel shows up as a difference.
    const auto around = [this](CCoord x, CCoord y) {
        std::vector<CColor> pixels;
        frame->renderAll();
        for (CCoord v = y - 2; v <= y + 12; ++v) {
            for (CCoord h = x - 2; h <= x + 12; ++h) {
                pixels.push_back(frame->getPixel(h, v));
            }
        }
        return pixels;
    };
    set(0.f, 0.5f);
    const std::vector<CColor> reference = around(605, 75);
    const struct {
        float frequency, resonance;
        CCoord dx, dy;
    } cases[] = {{0.7f, 0.5f, 63, 0}, {0.9f, 0.5f, 81, 0}, {0.f, 0.2f, 0, 12}, {0.f, 0.8f, 0, -12}};
    for (const auto& c : cases) {
        set(c.frequency, c.resonance);
        EXPECT_TRUE(around(605 + c.dx, 75 + c.dy) == reference)
            << c.frequency << "," << c.resonance;
    }
}

TEST_F(FilterControlTest, ModesOutsideTheTwoShapesDrawOnlyTheHandle) {
    set(0.3f, 0.3f);
    filter->setResponseMode(7);
    frame->renderAll();
    for (CCoord y = 56; y < 105; ++y) {
        for (CCoord x = 606; x < 705; ++x) {
            ASSERT_FALSE(isLine(x, y)) << x << "," << y;
        }
    }
}

TEST_F(FilterControlTest, DragReportsEachAxisUnderItsTagAndStaysInRange) {
    set(0.5f, 0.5f);
    const struct {
        CPoint to;
        std::vector<long> tags;
        std::vector<float> values;
    } steps[] = {
        {{655, 60}, {12}, {0.9f}},          // only the vertical changed
        {{675, 60}, {11}, {0.7f}},          // only the horizontal
        {{900, 300}, {11, 12}, {1.f, 0.f}}, // beyond the edges
        {{0, 0}, {11, 12}, {0.f, 1.f}},     {{0, -40}, {}, {}},
    };
    frame->mouseDown(CPoint(655, 80), kLButton);
    EXPECT_TRUE(listener.tagValues.empty()) << "the press is where the values are";
    for (const auto& s : steps) {
        // Clears the values but not the log, whose first and last entries are checked after the
        // drag.
        listener.tagValues.clear();
        frame->mouseMoved(s.to, kLButton);
        ASSERT_EQ(listener.tagValues.size(), s.tags.size()) << s.to.h << "," << s.to.v;
        for (size_t i = 0; i < s.tags.size(); ++i) {
            EXPECT_EQ(listener.tagValues[i].tag, s.tags[i]);
            EXPECT_FLOAT_EQ(listener.tagValues[i].value, s.values[i]);
        }
    }
    frame->mouseUp(CPoint(0, -40), 0);
    // The gesture carries tag 11 even though the first move changes only tag 12.
    EXPECT_EQ(listener.log.front(), "listener-begin:11");
    EXPECT_EQ(listener.log[1], "frame-begin:11");
    EXPECT_EQ(listener.log.back(), "listener-end:11");
}

TEST_F(FilterControlTest, ValuesComeOnlyFromTheOwner) {
    listener.echoFilter = nullptr;
    set(0.5f, 0.5f);
    frame->mouseDown(CPoint(655, 80), kLButton);
    frame->mouseMoved(CPoint(680, 60), kLButton);
    frame->mouseUp(CPoint(680, 60), 0);
    EXPECT_FLOAT_EQ(filter->getValue(11L), 0.5f);
    EXPECT_FLOAT_EQ(filter->getValue(12L), 0.5f);
    EXPECT_EQ(listener.tagValues.size(), 2u);
}

TEST_F(FilterControlTest, ForeignTagChangesNoValueButMarksDirty) {
    set(0.25f, 0.75f);
    filter->setDirty(false);
    filter->setValue(13L, 0.9f);
    EXPECT_TRUE(filter->isDirty());
    EXPECT_FLOAT_EQ(filter->getValue(11L), 0.25f);
    EXPECT_FLOAT_EQ(filter->getValue(12L), 0.75f);
    EXPECT_EQ(filter->getValue(13L), 0.f);
    filter->setValue(11L, 7.f);
    EXPECT_EQ(filter->getValue(11L), 1.f);
}

TEST_F(FilterControlTest, HandleIsFilledWhileDragging) {
    // The press at (609, 100) stands for 0.04 and 0.1, not 0 and 0. With the echo on, the handle
    // would move away from the corner that the pixel checks rely on.
    listener.echoFilter = nullptr;
    set(0.f, 0.f);
    filter->setResponseMode(2);
    frame->mouseDown(CPoint(609, 100), kLButton);
    frame->renderOffscreen();
    EXPECT_TRUE(isHandle(610, 100));
    frame->mouseUp(CPoint(609, 100), 0);
    frame->renderOffscreen();
    EXPECT_FALSE(isHandle(610, 100));
}

TEST_F(FilterControlTest, CursorIsHiddenAndReappearsMovedWithTheHandle) {
    set(0.5f, 0.5f);
    frame->mouseDown(CPoint(655, 80), kLButton);
    EXPECT_TRUE(frame->isCursorHidden());
    // The pointer travels (20, -10) but the handle only (18, -8), as its range is smaller than the
    // display.
    frame->mouseMoved(CPoint(675, 70), kLButton); // to 0.7, 0.7
    frame->mouseUp(CPoint(675, 70), 0);
    EXPECT_FALSE(frame->isCursorHidden());
    // The handle's centre moved from (655, 80) to (673, 72).
    CPoint screen;
    ASSERT_TRUE(frame->getScreenMousePosition(screen));
    EXPECT_EQ(screen, CPoint(673, 72));
}

TEST_F(FilterControlTest, AtScaleTwoTheCursorReturnsTwiceTheHandlesDesignMove) {
    frame->setScale(2.0);
    set(0.5f, 0.5f);
    frame->deviceMouseDown(CPoint(2 * 655, 2 * 80), kLButton);
    frame->deviceMouseMoved(CPoint(2 * 675, 2 * 70), kLButton);
    frame->deviceMouseUp(CPoint(2 * 675, 2 * 70), 0);
    // The screen counts device pixels: the grab point plus twice (18, -8).
    CPoint screen;
    ASSERT_TRUE(frame->getScreenMousePosition(screen));
    EXPECT_EQ(screen, CPoint(2 * 655 + 36, 2 * 80 - 16));
}

TEST_F(FilterControlTest, TheWheelMovesTheFrequencyAsAShortGestureAndLeavesTheResonance) {
    set(0.5f, 0.3f);
    listener.clear();
    EXPECT_TRUE(filter->onWheel(CPoint(650, 80), 1.f, 0));
    EXPECT_FLOAT_EQ(filter->getFrequency(), 0.55f);
    const std::vector<std::string> gesture = {"listener-begin:11", "frame-begin:11", "tag:11",
                                              "frame-end:11", "listener-end:11"};
    EXPECT_EQ(listener.log, gesture);
    EXPECT_TRUE(filter->onWheel(CPoint(650, 80), -2.f, kShift));
    // One wheel unit is worth 0.05, or 0.01 with shift: 0.55 - 2 * 0.01 = 0.53. The second step
    // starts from 0.55 because the echo stored the first.
    EXPECT_FLOAT_EQ(filter->getFrequency(), 0.53f);
    EXPECT_FLOAT_EQ(filter->getResonance(), 0.3f);
    set(1.f, 0.3f);
    listener.clear();
    // The event still counts as handled, but no empty gesture is opened.
    EXPECT_TRUE(filter->onWheel(CPoint(650, 80), 1.f, 0)); // at the end: nothing to report
    EXPECT_TRUE(listener.log.empty());
}

} // namespace
