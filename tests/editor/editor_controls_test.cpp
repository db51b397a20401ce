// SPDX-License-Identifier: MIT
// The editor's own controls on their own: the wheel's geometry, areas, angles and drags, the
// panner's path, the keyboard's dots; and the window's pixels where they show.
#include "editor_layout.h"
#include "editor_test_support.h"
#include "parameters/vorlex_params.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives the editor's custom controls both on their own and inside an open window. The tests
// without a window feed a bare wheel points, drags and host values and read back areas, values,
// queued changes and dirty rectangles; the panner is asked for the strokes of its path. The
// EditorPixels fixture opens the whole editor at a given scale, changes parameters or control
// state, renders to the back buffer and looks at device pixels. There the order is change, render,
// then read, since a pixel keeps its old colour until the next rendering.
const CRect kWheelRect = asRect<CRect>(kWheelLayout);

// Drains the wheel's queue at every report, as the editor does.
class DrainingListener : public CControlListener {
public:
    // getChangedValue hands out one queued change per call, as id and value, and returns -1 once
    // the queue is empty. The loop must run until then, or changes would be left over for the next
    // report.
    void valueChanged(CControl* control) override {
        ++reports;
        auto* wheel = dynamic_cast<CVorlexWheel*>(control);
        float v = 0.f;
        for (long id = wheel->getChangedValue(v); id >= 0; id = wheel->getChangedValue(v)) {
            changes.emplace_back(id, v);
        }
    }
    int reports = 0;
    std::vector<std::pair<long, float>> changes;
};

class WheelTest : public ::testing::Test {
protected:
    WheelTest() : wheel(kWheelRect, &listener, 42, nullptr) {}
    CPoint at(CCoord dx, CCoord dy) const {
        return CPoint(wheel.getCenter().h + dx, wheel.getCenter().v + dy);
    }
    // Stands before wheel because members are built in declaration order and destroyed in reverse,
    // so the pointer the wheel receives stays valid for the wheel's whole life.
    DrainingListener listener;
    CVorlexWheel wheel;
};

} // namespace

TEST_F(WheelTest, GeometryOfTheWindowsWheel) {
    EXPECT_EQ(wheel.getCenter(), CPoint(359, 183));
    EXPECT_EQ(wheel.getRingRect(0), CRect(245, 69, 473, 297));
    EXPECT_EQ(wheel.getRingRect(1), CRect(269, 93, 449, 273));
    EXPECT_EQ(wheel.getRingRect(2), CRect(294, 118, 425, 249));
    EXPECT_EQ(wheel.getRingRect(3), CRect(318, 142, 401, 225));
    // Half widths in whole pixels, squared: the rings are 228, 180, 131 and 83 wide, giving radii
    // 114, 90, 65 and 41. The odd widths lose their half pixel, so the third is 65 * 65 = 4225.
    const int64_t radius2[4] = {12996, 8100, 4225, 1681};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wheel.getRadius2(i), radius2[i]) << i;
    }
    // The picking ring lies one pixel further out than the trigger ring's radii of 90 and 114: 91
    // * 91 = 8281 and 115 * 115 = 13225.
    EXPECT_FLOAT_EQ(wheel.innerRadius2(), 8281.f);
    EXPECT_FLOAT_EQ(wheel.outerRadius2(), 13225.f);
    EXPECT_FLOAT_EQ(wheel.smallestSweepChange(), std::asin(0.5f / 131.f));
    EXPECT_FLOAT_EQ(CVorlexWheel::kSmallestSweepChange, std::asin(0.5f / 131.f));
    EXPECT_FLOAT_EQ(CVorlexWheel::kInnerRadius2, 8281.f);
    EXPECT_FLOAT_EQ(CVorlexWheel::kOuterRadius2, 13225.f);
    EXPECT_TRUE(wheel.isTypeOf("CVorlexWheel"));
    EXPECT_TRUE(wheel.isTypeOf("CControl"));
}

// The shared constants are computed once per process, each from the wheel that first needs
// it: a wheel that was only made sets none of them. The child process starts with none set.
TEST(WheelSharedConstants, ComeFromTheWheelThatFirstNeedsEach) {
    // In this style gtest starts the test binary anew for the child instead of only forking, so
    // constants computed by earlier tests are not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, 0 when the checks held. Making the wheels leaves
    // the constants at 0, and setting the sweeper fills the smallest change only. Then the small
    // wheel picks first, so its radii win over the window's: 176 / 2 + 1 = 89 and 128 / 2 + 1 =
    // 65, squared 7921 and 4225.
    EXPECT_EXIT(
        {
            CVorlexWheel small(CRect(0, 0, 181, 181), nullptr, 42, nullptr);
            CVorlexWheel window(kWheelRect, nullptr, 42, nullptr);
            bool ok = CVorlexWheel::kInnerRadius2 == 0.f && CVorlexWheel::kOuterRadius2 == 0.f &&
                      CVorlexWheel::kSmallestSweepChange == 0.f;
            window.setSweeperPosition(0.25f);
            ok = ok && CVorlexWheel::kSmallestSweepChange == std::asin(0.5f / 131.f) &&
                 CVorlexWheel::kInnerRadius2 == 0.f;
            small.pointToSwitchIndex(CPoint(90, 10));
            window.pointToSwitchIndex(CPoint(359, 83));
            // The small wheel's picking ring: widths 176 and 128.
            ok = ok && CVorlexWheel::kInnerRadius2 == 4225.f &&
                 CVorlexWheel::kOuterRadius2 == 7921.f &&
                 CVorlexWheel::kSmallestSweepChange == std::asin(0.5f / 131.f);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WheelTest, AreasOfPoints) {
    struct Case {
        CCoord dx, dy;
        int area;
    };
    // Both edges of a ring are excluded. The half rings answer for radii strictly between 41 and
    // 65, the trigger ring strictly between 90 and 114, so 65 and 90 on either side of the middle
    // ring give nothing.
    const Case cases[] = {
        {0, 0, CVorlexWheel::kAreaNone},          // the centre
        {41, 0, CVorlexWheel::kAreaNone},         // on the inner edge of the inner ring
        {42, 0, CVorlexWheel::kAreaUpperSlider},  // the centre line belongs to the upper half
        {0, -50, CVorlexWheel::kAreaUpperSlider}, //
        {0, 50, CVorlexWheel::kAreaLowerSlider},  //
        {0, 65, CVorlexWheel::kAreaNone},         // the middle ring, where the sweeper runs
        {0, -90, CVorlexWheel::kAreaNone},        //
        {0, -91, CVorlexWheel::kAreaTriggers},    //
        {0, 113, CVorlexWheel::kAreaTriggers},    //
        {0, -114, CVorlexWheel::kAreaNone},       // outside the outer ring
        {120, 0, CVorlexWheel::kAreaNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wheel.pointToControl(at(c.dx, c.dy)), c.area) << c.dx << "," << c.dy;
    }
}

TEST_F(WheelTest, SwitchesOfPointsRunClockwiseFromTwelve) {
    struct Case {
        CCoord dx, dy;
        int index;
    };
    // Sixteen switches share the circle, 22.5 degrees each. (60, 80) is 143.1 degrees clockwise
    // from twelve, and 143.1 / 22.5 = 6.4 gives switch 6; (-80, -60) is 306.9 degrees, 13.6, so
    // switch 13. A point outside the picking ring yields -1.
    const Case cases[] = {
        {0, -100, 15}, // exactly 12 o'clock belongs to the last switch
        {1, -100, 0},   {-1, -100, 15}, {100, 1, 4}, // just past 3 o'clock
        {0, 100, 8},    {-100, -1, 12}, {60, 80, 6},
        {-80, -60, 13}, {0, -91, -1}, // inside the picking ring's inner edge (radius 91)
        {0, -115, -1},                // on its outer edge
        {0, -92, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wheel.pointToSwitchIndex(at(c.dx, c.dy)), c.index) << c.dx << "," << c.dy;
    }
}

TEST_F(WheelTest, SemiSliderValuesStepInHundredths) {
    struct Case {
        CCoord dx, dy;
        bool upper;
        float value;
    };
    // Both sliders run from 0 at 9 o'clock to 1 at 3 o'clock, the upper over the top and the lower
    // along the bottom. (-37, -37) is 45 of the upper half's 180 degrees, hence 0.25.
    const Case cases[] = {
        {0, -53, true, 0.5f}, {-53, 0, true, 0.f}, {53, 0, true, 1.f},      {0, 53, false, 0.5f},
        {-53, 0, false, 0.f}, {53, 1, false, 1.f}, {-37, -37, true, 0.25f},
    };
    for (const Case& c : cases) {
        const float v = c.upper ? wheel.upperValueOfPoint(at(c.dx, c.dy))
                                : wheel.lowerValueOfPoint(at(c.dx, c.dy));
        EXPECT_NEAR(v, c.value, 1e-6) << c.dx << "," << c.dy;
        EXPECT_NEAR(v * 100.f, std::round(v * 100.f), 1e-3);
    }
}

TEST_F(WheelTest, HostValuesRedrawButQueueNothing) {
    wheel.setDirty(false);
    // Id 5 is the upper semi-slider. A value set this way comes from the host, so queuing it would
    // send it back as if the user had edited it.
    wheel.setValue(5, 0.37f);
    EXPECT_FLOAT_EQ(wheel.getUpperValue(), 0.37f);
    EXPECT_TRUE(wheel.isDirty());
    EXPECT_FALSE(wheel.hasChangedValues());
    EXPECT_EQ(listener.reports, 0);
    float v = 0.5f;
    EXPECT_EQ(wheel.getChangedValue(v), -1);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // An equal value, a foreign id and a switch already in that state change nothing.
    wheel.setDirty(false);
    wheel.setValue(5, 0.37f);
    wheel.setValue(23, 1.f);
    wheel.setValue(40, 1.f);
    // Switch ids run from 24 to 39, which makes 23 and 40 foreign. 0.2 counts as off, the state
    // switch 0 is already in; 0.6 below counts as on.
    wheel.setValue(24, 0.2f);
    EXPECT_FALSE(wheel.isDirty());
    wheel.setValue(39, 0.6f);
    EXPECT_TRUE(wheel.getTriggerSwitch(15));
}

TEST_F(WheelTest, TheSweeperIgnoresMovesBelowTheSmallestChange) {
    // About 0.0038. Were a refused move taken as the new reference, the step from 0.9 to 1.5 times
    // this value would be refused as well, and a slowly moving sweeper would stand still.
    const float smallest = wheel.smallestSweepChange();
    wheel.setDirty(false);
    wheel.setSweeperPosition(smallest * 0.5f);
    EXPECT_FLOAT_EQ(wheel.getSweeperPosition(), 0.f);
    EXPECT_FALSE(wheel.isDirty());
    wheel.setSweeperPosition(smallest * 0.9f); // still measured from the last drawn position
    EXPECT_FLOAT_EQ(wheel.getSweeperPosition(), 0.f);
    wheel.setSweeperPosition(smallest * 1.5f);
    EXPECT_FLOAT_EQ(wheel.getSweeperPosition(), smallest * 1.5f);
    EXPECT_TRUE(wheel.isDirty());
    wheel.setDirty(false);
    wheel.setSweeperPosition(smallest * 1.5f);
    EXPECT_FALSE(wheel.isDirty());
}

TEST_F(WheelTest, ClicksOutsideTheThreeAreasAreNotHandled) {
    for (const CPoint& p : {at(0, 0), at(0, -70), at(0, -118), at(150, 150)}) {
        CPoint q = p;
        EXPECT_EQ(wheel.onMouseDown(q, kLButton), kMouseEventNotHandled);
    }
    CPoint p = switchPoint(wheel, 3);
    EXPECT_EQ(wheel.onMouseDown(p, kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(listener.changes.empty());
}

TEST_F(WheelTest, ASemiSliderFollowsOnlyInsideItsHalfRing) {
    // The centre line belongs to the upper half, so this press ties the drag to the upper slider
    // until the button is released.
    CPoint p = at(-53, 0);
    wheel.onMouseDown(p, kLButton); // 9 o'clock: 0, unchanged from 0
    EXPECT_TRUE(listener.changes.empty());
    p = at(0, -53);
    wheel.onMouseMoved(p, kLButton);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].first, 5);
    EXPECT_FLOAT_EQ(listener.changes[0].second, 0.5f);
    p = at(30, 30); // into the lower half: frozen
    wheel.onMouseMoved(p, kLButton);
    EXPECT_FLOAT_EQ(wheel.getUpperValue(), 0.5f);
    p = at(53, 0); // back in the upper half at 3 o'clock
    wheel.onMouseMoved(p, kLButton);
    EXPECT_FLOAT_EQ(wheel.getUpperValue(), 1.f);
    wheel.onMouseUp(p, kLButton);
    // The drag passed through the lower half, yet the lower slider kept its value: the slider is
    // chosen at the press, not by each move.
    EXPECT_FLOAT_EQ(wheel.getLowerValue(), 0.f);
}

TEST(PannerPath, StrokesFollowWidthSpeedAndStyle) {
    const CRect r = asRect<CRect>(kPannerLayout);
    struct Case {
        const char* name;
        float position, width, speed, style;
        CCoord step;   // height of a stroke
        CCoord lo, hi; // swing bounds
        bool rightFirst;
    };
    // The stroke heights fit 15 - 10 * |speed - 0.5| cut to whole pixels: 0.5 gives 15, 0.9 gives
    // 11, and 0.05 gives 10.5, so 10. The swing is 100 pixels at full width; 0.7 gives 115 - 45 =
    // 70. Bounds of 0 and 0 mean that the case names none to compare with.
    const Case cases[] = {
        {"no width: straight down", 0.5f, 0.f, 0.05f, 0.f, 10, 0, 0, false},
        {"full width from the left edge", 0.f, 1.f, 0.9f, 0.f, 11, 15, 115, true},
        {"near the right edge", 1.f, 0.5f, 0.9f, 0.f, 11, 65, 115, true},
        {"width 0.7 swings 70 pixels", 1.f, 0.7f, 0.9f, 0.f, 11, 45, 115, true},
        {"standing still: steepest", 0.5f, 0.5f, 0.5f, 0.f, 15, 0, 0, true},
        {"full speed left", 0.5f, 0.5f, 0.f, 0.f, 10, 0, 0, false},
        {"wrap", 0.5f, 0.5f, 1.f, 1.f, 10, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVorlexPanner panner(r, nullptr, 17, 16);
        panner.setValue(17, c.position);
        panner.setValue(16, c.width);
        panner.setValue(18, c.speed);
        panner.setValue(19, c.style);
        CVorlexPanner::Stroke s[64];
        const int n = panner.computePath(s, 64);
        ASSERT_GE(n, 1);
        CPoint centre;
        panner.getHandleCenter(*panner.getHandles().front(), centre);
        EXPECT_EQ(s[0].from, centre);
        // Together with the next check this says that the path ends at the first stroke to reach
        // the bottom: the last one does, the one before it does not.
        EXPECT_GE(s[n - 1].to.v, r.bottom); // reaches the bottom edge
        if (n >= 2) {
            EXPECT_LT(s[n - 2].to.v, r.bottom);
        }
        // The first stroke starts at the handle and may meet a bound after less than a full swing,
        // so the full height is measured on the second. Without width no bound cuts the first one
        // short.
        const CVorlexPanner::Stroke& full = c.width == 0.f ? s[0] : s[1];
        EXPECT_EQ(full.to.v - full.from.v, c.step);
        // Start points are included as well as ends, because after a wrap the next stroke begins
        // at the opposite bound, which no stroke's end touches.
        CCoord lo = s[0].from.h, hi = s[0].from.h;
        for (int i = 0; i < n; ++i) {
            lo = std::min({lo, s[i].from.h, s[i].to.h});
            hi = std::max({hi, s[i].from.h, s[i].to.h});
        }
        if (c.width == 0.f) {
            EXPECT_EQ(lo, centre.h);
            EXPECT_EQ(hi, centre.h);
            continue;
        }
        if (c.lo || c.hi) {
            EXPECT_EQ(lo, c.lo);
            EXPECT_EQ(hi, c.hi);
        }
        EXPECT_EQ(s[0].to.h > s[0].from.h, c.rightFirst);
        if (c.style == 1.f) {
            // Every stroke after the first starts again from the same bound.
            for (int i = 1; i < n; ++i) {
                EXPECT_EQ(s[i].from.h, lo) << i;
            }
        } else {
            // Reflect: consecutive strokes go opposite ways.
            for (int i = 1; i < n; ++i) {
                EXPECT_NE(s[i].to.h > s[i].from.h, s[i - 1].to.h > s[i - 1].from.h) << i;
            }
        }
    }
}

TEST(PannerPath, OnlyExactlyOneMeansWrap) {
    CVorlexPanner panner(asRect<CRect>(kPannerLayout), nullptr, 17, 16);
    EXPECT_FALSE(panner.getPanWrap());
    EXPECT_FLOAT_EQ(panner.getPathSpeed(), 0.05f);
    panner.setValue(19, 1.f);
    EXPECT_TRUE(panner.getPanWrap());
    panner.setValue(19, 0.99f);
    EXPECT_FALSE(panner.getPanWrap());
    panner.setValue(17, 0.25f);
    panner.setValue(16, 1.f);
    EXPECT_FLOAT_EQ(panner.getValue(17), 0.25f);
    EXPECT_FLOAT_EQ(panner.getValue(16), 1.f);
    CRect handle;
    panner.getHandleLocation(*panner.getHandles().front(), handle);
    EXPECT_EQ(handle.top, 157); // a width of 1 is at the top
    const std::set<int> tags = panner.getTagSet();
    EXPECT_EQ(tags, (std::set<int>{16, 17}));
}

TEST(PannerPath, AShortPadStillEndsItsPath) {
    // Three pixels are less than the smallest stroke height of 10, so the path is past the bottom
    // at once. A result below 64 shows that it ended by itself and not at the end of the array.
    CVorlexPanner panner(CRect(0, 0, 100, 3), nullptr, 17, 16);
    panner.setValue(16, 0.5f);
    CVorlexPanner::Stroke s[64];
    const int n = panner.computePath(s, 64);
    EXPECT_LT(n, 64);
    EXPECT_GE(s[n - 1].to.v, 3);
}

// ---------------------------------------------------------------------------------------------
// Pixels of the window, at every scale: each probe looks at the device pixel under the centre
// of the design pixel it names.

namespace {

class EditorPixels : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        TestHost::get().recording = false;
        // Without time from the host the transport does not move the sweeper or the playing step,
        // so the tests set both themselves.
        TestHost::get().timeAvailable = false;
        fx = makeVorlex();
        editor = editorOf(*fx);
        editor->setContentScale(static_cast<float>(GetParam()));
        ASSERT_TRUE(editor->open(nullptr));
        // Starts with the sixteen switches dark, whatever the program loaded at the start has in
        // them, so that a test lights just the ones it names.
        for (int id = 24; id < 40; ++id) {
            fx->setParameter(id, 0.f);
        }
        frame = editor->getHighlightFrame();
        frame->renderAll();
    }
    void TearDown() override { editor->close(); }
    CColor pixel(const CPoint& p) const {
        const CPoint d = frame->designToDevice(p);
        return frame->getPixel(d.h, d.v);
    }

    std::unique_ptr<Vorlex> fx;
    VorlexEditor* editor = nullptr;
    CVorlexHighlightFrame* frame = nullptr;
};

bool isWhite(const CColor& c) {
    return c.red == 255 && c.green == 255 && c.blue == 255;
}

} // namespace

TEST_P(EditorPixels, ALitSwitchAndThePlayingStepShowInTheirColours) {
    CVorlexWheel* wheel = editor->getWheel();
    for (int k : {0, 5, 15}) {
        SCOPED_TRACE(k);
        const CPoint p = switchPoint(*wheel, k);
        const CColor off = pixel(p);
        fx->setParameter(24 + k, 1.f);
        frame->renderOffscreen();
        const CColor lit = pixel(p);
        EXPECT_GT(lit.red, off.red + 20);
        EXPECT_GT(lit.blue, lit.red); // the wheel's blue
        fx->setParameter(24 + k, 0.f);
    }
    // The playing step is lit in the stronger step colour, also with its switch off.
    fx->setParameter(24, 1.f);
    // Switch 7 is off, so its colour can come from the step alone; switch 0 is lit without the
    // step for comparison.
    wheel->setHighlightSwitch(7);
    frame->renderOffscreen();
    const CColor lit = pixel(switchPoint(*wheel, 0));
    const CColor step = pixel(switchPoint(*wheel, 7));
    EXPECT_FALSE(wheel->getTriggerSwitch(7));
    EXPECT_GT(step.red, lit.red + 30);
    EXPECT_GT(step.blue, step.red);
}

// A bar of twelve sixteenths dims steps 13-16, lit or not, and leaves the others as they were;
// a dimmed lit step still stands out from a dimmed dark one.
TEST_P(EditorPixels, TheStepsPastTheBarsEndAreDimmedLitOrNot) {
    CVorlexWheel* wheel = editor->getWheel();
    auto brightness = [](const CColor& c) { return c.red + c.green + c.blue; };
    for (const bool lit : {false, true}) {
        SCOPED_TRACE(lit ? "lit" : "dark");
        for (int k = 0; k < 16; ++k) {
            fx->setParameter(24 + k, lit ? 1.f : 0.f);
        }
        wheel->setBarSteps(16);
        frame->renderOffscreen();
        std::vector<CColor> whole;
        whole.reserve(16);
        for (int k = 0; k < 16; ++k) {
            whole.push_back(pixel(switchPoint(*wheel, k)));
        }
        wheel->setBarSteps(12);
        frame->renderOffscreen();
        for (int k = 0; k < 16; ++k) {
            SCOPED_TRACE(k);
            const CColor c = pixel(switchPoint(*wheel, k));
            if (k < 12) {
                EXPECT_EQ(brightness(c), brightness(whole[k]));
            } else {
                EXPECT_LT(brightness(c), brightness(whole[k]) * 3 / 4);
            }
        }
    }
    // The loop's last pass left the switches lit and the bar at twelve, so index 13, the
    // fourteenth step, is lit and dimmed here. Switching it off then gives the dark one to compare
    // with.
    const int litDimmed = brightness(pixel(switchPoint(*wheel, 13)));
    fx->setParameter(24 + 13, 0.f);
    frame->renderOffscreen();
    EXPECT_GT(litDimmed, brightness(pixel(switchPoint(*wheel, 13))) + 20);
    // Sixteen or more: nothing dimmed.
    wheel->setBarSteps(20);
    EXPECT_EQ(wheel->getBarSteps(), 16);
}

TEST_P(EditorPixels, TheSweeperLineCrossesTheMiddleRing) {
    CVorlexWheel* wheel = editor->getWheel();
    const double a = 0.1 * 2 * 3.14159265358979; // a tenth of a turn clockwise from 12
    const CPoint c = wheel->getCenter();
    // Radius 78 lies between the middle ring's edges at 65 and 90. At 36 degrees the offsets are
    // 45.8 and 63.1, cut to 45 and 63, so with the centre at (359, 183) the probe is at (404,
    // 120).
    const CPoint p(c.h + static_cast<CCoord>(78 * std::sin(a)),
                   c.v - static_cast<CCoord>(78 * std::cos(a)));
    wheel->setSweeperPosition(0.6f);
    frame->renderOffscreen();
    const CColor without = pixel(p);
    wheel->setSweeperPosition(0.1f);
    frame->renderOffscreen();
    const CColor with = pixel(p);
    EXPECT_GT(with.blue, without.blue + 40);
}

TEST_P(EditorPixels, TheLearnOutlineRunsAlongTheLearnedControlsEdge) {
    // A slider of the columns, and each kind of control in the clock strip.
    for (long id : std::initializer_list<long>{2, kParamClock, kParamOwnTempo, kParamBar,
                                               kParamSwing, kParamPitch}) {
        SCOPED_TRACE(id);
        const CRect r = frame->getControlFromID(id)->getViewSize();
        const CPoint edge[] = {CPoint(r.left, r.top), CPoint(r.right - 1, r.top),
                               CPoint(r.left + r.width() / 2, r.bottom - 1)};
        for (const CPoint& p : edge) {
            EXPECT_FALSE(isWhite(pixel(p)));
        }
        // A first special click starts learning for the control and brings up its outline; the
        // same click again, further down, ends it. The loop needs both, or the next control would
        // start with another one still learned.
        fx->handleSpecialClick(id);
        frame->renderOffscreen();
        for (const CPoint& p : edge) {
            EXPECT_TRUE(isWhite(pixel(p))) << p.h << "," << p.v;
        }
        EXPECT_FALSE(isWhite(pixel(CPoint(r.left - 1, r.top)))); // nothing outside
        fx->handleSpecialClick(id);
        frame->renderOffscreen();
        for (const CPoint& p : edge) {
            EXPECT_FALSE(isWhite(pixel(p)));
        }
    }
}

TEST_P(EditorPixels, TheWheelOutlinesALearnedSwitchItself) {
    CVorlexWheel* wheel = editor->getWheel();
    const CRect r = wheel->getViewSize();
    fx->handleSpecialClick(30);
    frame->renderOffscreen();
    EXPECT_FALSE(isWhite(pixel(CPoint(r.left, r.top)))); // no frame outline round the wheel
    // The outline frames switch 6's sector: its corner at radius 115 on the sector's edge.
    int white = 0;
    // Id 30 is switch 30 - 24 = 6, whose sector spans 135 to 157.5 degrees clockwise from twelve.
    // That is the lower right, so scanning from the centre to the right edge covers it.
    for (CCoord y = r.top; y < r.bottom; ++y) {
        for (CCoord x = wheel->getCenter().h; x < r.right; ++x) {
            white += isWhite(pixel(CPoint(x, y))) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 40);
    fx->handleSpecialClick(30);
}

TEST_P(EditorPixels, OnlyLitWhiteKeysShowADot) {
    CVorlexKybd* keys = editor->getKeyboard();
    const CPoint white2(keys->getKeyCenter(2), 301); // the second white key, note 50
    const CPoint black1(keys->getKeyCenter(1), 285);
    const CColor whiteBefore = pixel(white2), blackBefore = pixel(black1);
    EXPECT_FALSE(isWhite(whiteBefore));
    editor->setKeyOn(2, true);
    editor->setKeyOn(1, true);
    frame->renderOffscreen();
    EXPECT_TRUE(isWhite(pixel(white2)));
    const CColor blackAfter = pixel(black1);
    EXPECT_EQ(blackAfter, blackBefore);
    EXPECT_TRUE(keys->isTypeOf("CVorlexKybd"));
}

// gtest applies this to the whole suite, including the TEST_P cases written further down. 1.5 is
// the one scale here that does not map a design pixel to whole device pixels, and the redraw test
// below allows for that.
INSTANTIATE_TEST_SUITE_P(Scales, EditorPixels, ::testing::Values(1.0, 1.5, 2.0, 3.0));

TEST_P(EditorPixels, EveryBitmapAndGlyphComesFromASetAtLeastAsDenseAsTheScale) {
    std::vector<BitmapDrawRecord> draws;
    // The frame is handed a pointer to this local vector, so the log is set back to nullptr before
    // the checks and before draws goes out of scope.
    frame->setBitmapDrawLog(&draws);
    frame->renderAll();
    frame->mouseDown(CPoint(100, 20), kLButton); // the about image as well
    frame->mouseUp(CPoint(100, 20), kLButton);
    frame->renderOffscreen();
    frame->setBitmapDrawLog(nullptr);
    const double scale = GetParam();
    // Without these flags the loop would also pass if nothing of a kind was drawn; the final check
    // demands that the background, both fonts and the about image were seen.
    bool background = false, valueGlyphs = false, readoutGlyphs = false, about = false;
    for (const BitmapDrawRecord& d : draws) {
        EXPECT_EQ(d.scale, scale);
        // 1x stays pixel for pixel; above it nothing is magnified.
        if (scale == 1.0) {
            EXPECT_EQ(d.density, 1);
        } else {
            EXPECT_GE(d.density, scale) << d.bitmap->getResourceName();
        }
        background |= d.bitmap == editor->getBackground();
        valueGlyphs |= d.bitmap == editor->getValueFont()->getCharacterBitmap();
        readoutGlyphs |= d.bitmap == editor->getReadoutFont()->getCharacterBitmap();
        about |= d.bitmap->getResourceName() == "bmp10010.png";
    }
    EXPECT_TRUE(background && valueGlyphs && readoutGlyphs && about);
    EXPECT_GT(draws.size(), 30u);
}

TEST_P(EditorPixels, AClickAtEachControlsDesignPointMappedThroughTheScaleReachesIt) {
    CVorlexWheel* wheel = editor->getWheel();
    for (long i = 0; i < frame->getNbViews(); ++i) {
        auto* control = dynamic_cast<CControl*>(frame->getView(i));
        if (!control || control == editor->getProgramSelector()) {
            continue;
        }
        CRect r = control->getViewSize();
        // The panner takes presses on its handle only.
        if (auto* pad = dynamic_cast<CMultiXYControl*>(control)) {
            pad->getHandleLocation(*pad->getHandleFromTag(kParamPanPosition), r);
        }
        // The wheel's centre holds no part; a switch does.
        const CPoint design = control == wheel
                                  ? switchPoint(*wheel, 4)
                                  : CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SCOPED_TRACE(control->getTag());
        // Clears the focus left by the previous control, so that a focus found after the press was
        // given by this press.
        frame->setFocusView(nullptr);
        frame->deviceMouseDown(frame->designToDevice(design), kLButton);
        // The control opened its gesture, or holds the press.
        EXPECT_TRUE(frame->getFocusView() == control || frame->getMouseDownView() == control);
        frame->deviceMouseUp(frame->designToDevice(design), kLButton);
        // The click opened the splash image; it is closed again, as it would lie over controls
        // that are still to be clicked.
        if (auto* splash = dynamic_cast<CSplashScreen*>(control)) {
            splash->unSplash();
        }
    }
}

namespace {

// The back buffer's pixels, to compare two renderings of the window.
std::vector<uint32_t> snapshot(CFrame* frame) {
    cairo_surface_t* s = frame->getBackBuffer();
    // Cairo requires a flush before the image data is read directly, as drawing may still be
    // pending.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Copied row by row because the stride, the distance between row starts, may exceed the width
    // times 4 bytes per pixel. Any padding stays out of the result.
    for (int y = 0; y < h; ++y) {
        std::memcpy(&out[static_cast<size_t>(y) * static_cast<size_t>(w)], data + y * stride,
                    static_cast<size_t>(w) * 4);
    }
    return out;
}

// The largest difference of one colour channel, and how many pixels differ.
std::pair<int, int> difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int largest = 0, pixels = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        ++pixels;
        // Takes the four 8-bit channels apart, as subtracting the packed words would weigh them by
        // position: 0x00000100 against 0 is a difference of 1 in one channel, not 256.
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xff) -
                                   static_cast<int>((b[i] >> shift) & 0xff));
            largest = std::max(largest, d);
        }
    }
    return {largest, pixels};
}

} // namespace

// What the window shows after a run of redraws of only the changed areas is what a redraw
// of everything shows.
TEST_P(EditorPixels, TheWheelRedrawnInPartsShowsWhatAWholeRedrawShows) {
    CVorlexWheel* wheel = editor->getWheel();
    // Lets the plug-in learn the meter from the host by processing a block. A bar holds numerator
    // * 16 / denominator sixteenths: 3/4 gives 12, 7/8 gives 14, 4/4 gives 16 and 6/8 gives 12;
    // longer bars count as 16.
    auto playMeter = [&](int numerator, int denominator) {
        TestHost& h = TestHost::get();
        h.play(0.0);
        h.time.timeSigNumerator = numerator;
        h.time.timeSigDenominator = denominator;
        h.time.flags |= kVstTimeSigValid | kVstBarsValid;
        processFrames(*fx, 512);
        EXPECT_EQ(fx->getBarSteps(), std::min(16, numerator * 16 / denominator));
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other and cannot be reordered freely: the sweeper moves under the
    // about image that the entry before opened, and the switch is turned on beneath a step that is
    // already there.
    const std::vector<Step> steps = {
        {"sweeper a little", [&] { wheel->setSweeperPosition(0.02f); }},
        {"sweeper across the top", [&] { wheel->setSweeperPosition(0.26f); }},
        {"step lit", [&] { wheel->setHighlightSwitch(3); }},
        {"step moves on", [&] { wheel->setHighlightSwitch(4); }},
        {"switch on under the step", [&] { fx->setParameter(24 + 4, 1.f); }},
        {"step leaves a lit switch", [&] { wheel->setHighlightSwitch(5); }},
        {"switches on", [&] { fx->setParameter(24 + 9, 1.f), fx->setParameter(24 + 15, 1.f); }},
        {"switch off", [&] { fx->setParameter(24 + 9, 0.f); }},
        {"upper semi-slider", [&] { fx->setParameter(5, 0.37f); }},
        {"lower semi-slider", [&] { fx->setParameter(6, 0.81f); }},
        {"sweeper over the lower slider", [&] { wheel->setSweeperPosition(0.55f); }},
        {"learn outline on a switch", [&] { editor->highlightControl(24 + 12, true); }},
        {"learn outline off", [&] { editor->highlightControl(24 + 12, false); }},
        {"learn outline on a slider", [&] { editor->highlightControl(6, true); }},
        {"about image over the wheel", [&] { frame->mouseDown(CPoint(100, 20), kLButton); }},
        {"sweeper under it", [&] { wheel->setSweeperPosition(0.8f); }},
        {"about image gone",
         [&] {
             frame->mouseUp(CPoint(100, 20), kLButton);
             frame->mouseDown(CPoint(300, 150), kLButton);
             frame->mouseUp(CPoint(300, 150), kLButton);
         }},
        {"sweeper round to the start", [&] { wheel->setSweeperPosition(0.f); }},
        {"no step", [&] { wheel->setHighlightSwitch(-1); }},
        // Last, as the host's transport now drives the sweeper and the step.
        {"host in 3/4", [&] { playMeter(3, 4); }},
        {"switch on past the bar", [&] { fx->setParameter(24 + 13, 1.f); }},
        {"host in 7/8", [&] { playMeter(7, 8); }},
        {"host in 4/4", [&] { playMeter(4, 4); }},
        {"host in 6/8", [&] { playMeter(6, 8); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // idle redraws the areas that the change marked. Its picture is saved before renderAll,
        // which then draws the same state from scratch and also gives the next step a whole
        // picture to start from.
        editor->idle();
        const std::vector<uint32_t> inParts = snapshot(frame);
        frame->renderAll();
        const std::pair<int, int> d = difference(inParts, snapshot(frame));
        // Between whole pixels of a set a bitmap is filtered, and the filter's steps depend by
        // rounding on where the redrawn area starts: there one level of difference is allowed.
        if (GetParam() == std::floor(GetParam())) {
            EXPECT_EQ(d.second, 0) << "largest channel difference " << d.first;
        } else {
            EXPECT_LE(d.first, 1) << d.second << " pixels differ";
        }
    }
}

// The layers change the order in which parts of one colour meet, and so the rounding only.
TEST_P(EditorPixels, TheWheelFromItsLayersLooksAsTheWheelStrokedWholeWithinRounding) {
    CVorlexWheel* wheel = editor->getWheel();
    for (int k : {0, 4, 5, 11}) {
        fx->setParameter(24 + k, 1.f);
    }
    fx->setParameter(5, 0.63f);
    fx->setParameter(6, 0.29f);
    for (float sweeper : {0.1f, 0.3f, 0.62f, 0.9f}) {
        SCOPED_TRACE(sweeper);
        wheel->setSweeperPosition(sweeper);
        // Moves the playing step with the sweeper: 0.1, 0.3, 0.62 and 0.9 give the steps 1, 4, 9
        // and 14. Step 4 falls on a lit switch, the others on dark ones, and the learn outline is
        // present for the last two positions.
        wheel->setHighlightSwitch(static_cast<int>(sweeper * 16.f));
        editor->highlightControl(24 + 2, sweeper > 0.5f);
        // The wheel has to start out drawing from its layers, or both pictures would come from the
        // same path and the comparison would prove nothing.
        ASSERT_TRUE(wheel->isCaching());
        frame->renderAll();
        const std::vector<uint32_t> cached = snapshot(frame);
        wheel->setCaching(false);
        frame->renderAll();
        const std::pair<int, int> d = difference(cached, snapshot(frame));
        wheel->setCaching(true);
        EXPECT_LE(d.first, 2);
        // Rounding shows on some edge pixels, not on whole parts.
        const double wheelPixels =
            static_cast<double>(kWheelRect.width() * kWheelRect.height()) * GetParam() * GetParam();
        EXPECT_LT(d.second, wheelPixels * 0.05);
    }
}

// The wheel's rings, sectors and veils are built once per scale for every window of the process.
TEST(WheelArt, ASecondWindowsWheelBuildsNoLayerAndLooksTheSame) {
    TestHost::get().recording = false;
    auto first = makeVorlex();
    auto second = makeVorlex();
    for (Vorlex* fx : {first.get(), second.get()}) {
        for (int k : {1, 6, 9}) {
            fx->setParameter(24 + k, 1.f);
        }
    }
    VorlexEditor* a = editorOf(*first);
    VorlexEditor* b = editorOf(*second);
    CVorlexWheelArt* art = nullptr;
    int built = 0;
    std::vector<uint32_t> pixels[2];
    for (VorlexEditor* editor : {a, b}) {
        ASSERT_TRUE(editor->open(nullptr));
        CVorlexWheel* wheel = editor->getWheel();
        wheel->setHighlightSwitch(3);
        // A bar of 12 leaves 16 - 12 = 4 steps to veil. With the rings, the three lit sectors and
        // the step this makes the nine layers expected below.
        wheel->setBarSteps(12);
        editor->getHighlightFrame()->renderAll();
        pixels[editor == b] = snapshot(editor->getHighlightFrame());
        // Taken after the first window has drawn and before the second opens, so any layer the
        // second builds raises the count above built.
        if (editor == a) {
            art = wheel->getArt();
            built = art->getLayerCount();
        }
    }
    EXPECT_EQ(b->getWheel()->getArt(), art);
    // The rings, three lit sectors, the step and four veils.
    EXPECT_EQ(built, 1 + 3 + 1 + 4);
    EXPECT_EQ(art->getLayerCount(), built) << "the second window built layers of its own";
    EXPECT_EQ(pixels[0], pixels[1]);
    // Another scale gets layers of its own.
    a->close();
    a->setContentScale(2.f);
    ASSERT_TRUE(a->open(nullptr));
    a->getHighlightFrame()->renderAll();
    EXPECT_GT(art->getLayerCount(), built);
    a->close();
    b->close();
}

TEST_F(WheelTest, OnlyTheAreasOfTheChangedPartsAskForRedrawing) {
    std::vector<CRect> rects;
    // Empties what the new wheel has marked so far, so the first case, which changes nothing,
    // really starts from nothing.
    wheel.takeDirtyRects(rects);
    rects.clear();
    auto area = [&rects] {
        CCoord sum = 0;
        for (const CRect& r : rects) {
            sum += r.width() * r.height();
        }
        return sum;
    };
    const CCoord whole = kWheelRect.width() * kWheelRect.height();
    // The cases run in order on one wheel. A move marks the old and the new place, hence 2 for the
    // sweeper and for the step from 7 to 8; the first step has no old place, hence 1. Setting 0.5
    // again marks nothing.
    const struct {
        const char* what;
        std::function<void()> change;
        size_t rects;
        double largestShare; // of the wheel's area, all rects together
    } cases[] = {
        {"nothing", [] {}, 0, 0.0},
        {"sweeper", [this] { wheel.setSweeperPosition(0.1f); }, 2, 0.05},
        {"step", [this] { wheel.setHighlightSwitch(7); }, 1, 0.06},
        {"step moves on", [this] { wheel.setHighlightSwitch(8); }, 2, 0.12},
        {"a switch", [this] { wheel.setValue(24 + 2, 1.f); }, 1, 0.06},
        {"the step onto a lit switch", [this] { wheel.setHighlightSwitch(2); }, 2, 0.12},
        {"a semi-slider", [this] { wheel.setValue(5, 0.5f); }, 1, 0.4},
        {"a value it already has", [this] { wheel.setValue(5, 0.5f); }, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rects.clear();
        c.change();
        wheel.takeDirtyRects(rects);
        EXPECT_EQ(rects.size(), c.rects);
        EXPECT_LE(static_cast<double>(area()), c.largestShare * static_cast<double>(whole));
        for (const CRect& r : rects) {
            CRect inside = r;
            inside.bound(kWheelRect);
            EXPECT_EQ(inside, r);
        }
        EXPECT_FALSE(wheel.isDirty());
    }
    // A learn outline redraws the whole wheel.
    rects.clear();
    wheel.setMIDILearnControl(30);
    wheel.setDirty(true);
    wheel.takeDirtyRects(rects);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], kWheelRect);
}

TEST(ProgramSelector, NamesAndProgramsOutOfRangeChangeNothingAndLongNamesAreCut) {
    CVorlexProgramSelector selector(CRect(400, 10, 626, 36), nullptr, 45, nullptr, 32,
                                    CRect(0, 0, 720, 370));
    selector.setProgramName(3, "Three");
    // -1 and 32 are the nearest values outside the 32 programs, which are numbered 0 to 31.
    for (int bad : {-1, 32, 1000}) {
        selector.setProgramName(bad, "Bad");
        selector.setCurrentProgram(bad);
        selector.choose(bad);
        EXPECT_STREQ(selector.getProgramName(bad), "");
    }
    EXPECT_EQ(selector.getCurrentProgram(), 0);
    EXPECT_STREQ(selector.getProgramName(3), "Three");
    selector.setProgramName(3, nullptr);
    EXPECT_STREQ(selector.getProgramName(3), "");
    // 100 characters exceed the kNameSize limit, which counts the terminating zero, so kNameSize -
    // 1 of them remain.
    const std::string longName(100, 'x');
    selector.setProgramName(4, longName.c_str());
    EXPECT_EQ(std::string(selector.getProgramName(4)),
              longName.substr(0, CVorlexProgramSelector::kNameSize - 1));
    // Without a frame the list cannot open, and a choice still lands.
    selector.openList();
    EXPECT_FALSE(selector.isListOpen());
    selector.choose(31);
    EXPECT_EQ(selector.getCurrentProgram(), 31);
    // Misses are answered with values: -1 for a point outside the rows, and an empty rectangle for
    // row 32, one past the last.
    EXPECT_EQ(selector.rowAt(CPoint(-5, -5)), -1);
    EXPECT_EQ(selector.getRowRect(32), CRect());
}
