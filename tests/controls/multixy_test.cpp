// SPDX-License-Identifier: MIT
#include "tests/controls/controls_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Handle = CMultiXYControl::CSliderHandle;
using VHandle = CVMultiXYControl::CVSliderHandle;

// A pad the size of the window's panner: 100 x 50 with 10-pixel handles, so the top-left
// corner of a handle travels 90 pixels across and 40 down.
class MultiXYTest : public ::testing::Test {
protected:
    // Drives a two-dimensional pad whose handles each carry a horizontal, a vertical and an
    // optional switch tag. Tests place handles by storing values under their tags, drag them
    // through the frame, and compare the stored values with the listener's log. A vertical value
    // of 1 is the top edge, whereas the vertical position counts from the top, so the two always
    // add up to 1. Later tests link the first handle to others and check how far a drag carries
    // them and in which order the changes are reported.
    MultiXYTest() : frame(listener) {
        pad = new CVMultiXYControl(CRect(15, 157, 115, 207), &listener, 1, 2, 5);
        frame->addView(pad);
    }
    // Adds a handle of the same 10-pixel size as the first, so both have the same travel and equal
    // pixel moves mean equal value changes. The default switch tag of -1 means there is none.
    VHandle* addSecond(int h = 3, int v = 4, int s = -1) {
        VHandle* b = pad->addHandle(h, v, s);
        b->setHandleDiameter(10);
        return b;
    }
    CPoint centerOf(Handle& h) {
        CPoint c;
        pad->getHandleCenter(h, c);
        return c;
    }
    // Presses on the handle's centre, moves by (dx, dy), releases.
    void drag(Handle& h, CCoord dx, CCoord dy, long buttons = kLButton) {
        const CPoint c = centerOf(h);
        frame->mouseDown(c, buttons);
        frame->mouseMoved(CPoint(c.h + dx, c.v + dy), buttons);
        frame->mouseUp(CPoint(c.h + dx, c.v + dy), 0);
    }
    std::vector<long> reportedTags() const {
        std::vector<long> tags;
        for (const auto& tv : listener.tagValues) {
            tags.push_back(tv.tag);
        }
        return tags;
    }
    // Searches from the newest report backwards. The fallback of -1 lies outside the value range,
    // so a missing report can't pass for a real one.
    float lastReported(long tag) const {
        for (auto it = listener.tagValues.rbegin(); it != listener.tagValues.rend(); ++it) {
            if (it->tag == tag) {
                return it->value;
            }
        }
        return -1.f;
    }

    RecordingListener listener;
    TestFrame frame;
    CVMultiXYControl* pad;
};

TEST_F(MultiXYTest, FirstHandleIsATenthOfTheWidthAndTheKitTagIsOffset) {
    Handle* a = pad->getHandleFromTag(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getWidth(), 10);
    EXPECT_EQ(a->getHeight(), 10);
    EXPECT_EQ(pad->getHorizontalRange(), 90);
    EXPECT_EQ(pad->getVerticalRange(), 40);
    // 501 is 500 above the handle's horizontal tag, and the gesture logs below show the same
    // number.
    EXPECT_EQ(pad->getTag(), 501);
}

TEST_F(MultiXYTest, HandleLocationFollowsItsValues) {
    Handle* a = pad->getHandleFromTag(1);
    const struct {
        float h, v; // v is the vertical value: 1 at the top
        CRect location;
    } cases[] = {
        {0, 1, {15, 157, 25, 167}},
        {1, 0, {105, 197, 115, 207}},
        {0.5f, 0.5f, {60, 177, 70, 187}},
        {0.25f, 0.75f, {37, 167, 47, 177}},
    };
    for (const auto& c : cases) {
        pad->setValue(1, c.h);
        pad->setValue(2, c.v);
        CRect r;
        pad->getHandleLocation(*a, r);
        EXPECT_EQ(r, c.location) << c.h << "," << c.v;
        CRect learn;
        // Asked for by the vertical tag, the learn rectangle is still that of the whole handle.
        pad->getMIDILearnRect(2, learn);
        EXPECT_EQ(learn, c.location);
    }
}

// A handle dragged to an offset is drawn (and hit) exactly at that offset, for every offset.
TEST_F(MultiXYTest, AHandleSitsAtTheOffsetItsValueCameFrom) {
    Handle* a = pad->getHandleFromTag(1);
    for (long dx = 0; dx <= pad->getHorizontalRange(); ++dx) {
        // The value is offset / range in floating point, and multiplying back can come out
        // slightly under the whole number. Simply cutting off the fraction could then put the
        // handle a pixel short, so this loop tries each offset.
        a->setHorizontalValue(pad->calculateHorizontalValue(*a, dx));
        CRect r;
        pad->getHandleLocation(*a, r);
        EXPECT_EQ(r.left, 15 + dx) << dx;
    }
    for (long dy = 0; dy <= pad->getVerticalRange(); ++dy) {
        a->setVerticalValue(pad->calculateVerticalValue(*a, dy));
        CRect r;
        pad->getHandleLocation(*a, r);
        EXPECT_EQ(r.top, 157 + dy) << dy;
    }
}

TEST_F(MultiXYTest, ValuesByTag) {
    addSecond(3, 4, 0);
    pad->setDirty(false);
    pad->setValue(2, 0.75f);
    EXPECT_TRUE(pad->isDirty());
    // The handle keeps its position from the top: a value of 0.75 is stored as 0.25 and turned
    // back when read.
    EXPECT_FLOAT_EQ(pad->getHandleFromTag(2)->getVerticalPosition(), 0.25f);
    EXPECT_FLOAT_EQ(pad->getValue(2), 0.75f);
    pad->setDirty(false);
    pad->setValue(2, 0.75f);
    EXPECT_FALSE(pad->isDirty()) << "an unchanged value marks nothing";

    const struct {
        float in, stored;
    } clamps[] = {{1.5f, 1.f}, {-2.f, 0.f}, {std::numeric_limits<float>::quiet_NaN(), 0.f}};
    for (const auto& c : clamps) {
        pad->setValue(1, c.in);
        EXPECT_EQ(pad->getValue(1), c.stored) << c.in;
    }
    EXPECT_EQ(pad->getValue(77), 0.f);
    EXPECT_EQ(pad->getValue(-1), 0.f);
    pad->setValue(-1, 1.f); // the second handle's missing switch tag is not a tag
    EXPECT_EQ(pad->getHandleFromTag(3)->getSwitchValue(), 0.f);

    EXPECT_FALSE(pad->hasTag(0)) << "tag 0 is never claimed, even when a handle carries it";
    EXPECT_TRUE(pad->hasTag(4));
    EXPECT_FALSE(pad->hasTag(-1));
    // The set does list tag 0, although hasTag denies it.
    EXPECT_EQ(pad->getTagSet(), std::set<int>({0, 1, 2, 3, 4, 5}));
}

TEST_F(MultiXYTest, HandleListOperations) {
    Handle* a = pad->getHandleFromTag(1);
    VHandle* b = addSecond();
    EXPECT_EQ(pad->findPreviousHandle(*b), a);
    EXPECT_EQ(pad->findPreviousHandle(*a), nullptr);
    VHandle stranger(9, 9, 9);
    EXPECT_EQ(pad->findPreviousHandle(stranger), nullptr);
    pad->reassignHandleTag(4, 14);
    EXPECT_EQ(b->getVerticalTag(), 14);
    EXPECT_EQ(pad->getHandleFromTag(4), nullptr);
    int h = 0, v = 0;
    // Moves the second handle to the right edge, away from the first, so its centre can match no
    // other handle.
    pad->setValue(3, 1.f);
    CPoint inB = centerOf(*b);
    EXPECT_TRUE(pad->getTagsFromPoint(inB, h, v));
    EXPECT_EQ(h, 3);
    EXPECT_EQ(v, 14);
}

TEST_F(MultiXYTest, AClickBetweenHandlesIsNotHandledAndStartsNoEdit) {
    addSecond();
    pad->setValue(3, 1.f);
    pad->setValue(4, 0.f);
    // The first handle is still at the top left and the second now at the bottom right, so the
    // pad's centre hits neither.
    CPoint between(60, 182);
    EXPECT_EQ(pad->onMouseDown(between, kLButton), kMouseEventNotHandled);
    EXPECT_TRUE(listener.log.empty());
    EXPECT_EQ(pad->getCurrentHandle(), nullptr);
}

TEST_F(MultiXYTest, WhereHandlesOverlapTheLastAddedIsGrabbed) {
    VHandle* b = addSecond();
    // Both handles start at (15, 157, 25, 167), so this point lies in both.
    frame->mouseDown(CPoint(20, 162), kLButton);
    EXPECT_EQ(pad->getCurrentHandle(), b);
    frame->mouseUp(CPoint(20, 162), 0);
}

TEST_F(MultiXYTest, EdgesOfAHandleCountAsInside) {
    Handle* a = pad->getHandleFromTag(1);
    pad->setValue(1, 0.5f);
    pad->setValue(2, 0.5f); // (60, 177, 70, 187)
    // Right and bottom edges count as inside, so the grab area is 11 by 11 positions for a
    // 10-pixel handle; the first misses are at 71 and 188.
    for (CPoint p : {CPoint(60, 177), CPoint(70, 187), CPoint(70, 177)}) {
        EXPECT_TRUE(pad->pointInHandle(p, *a)) << p.h << "," << p.v;
    }
    for (CPoint p : {CPoint(59, 180), CPoint(71, 180), CPoint(65, 188)}) {
        EXPECT_FALSE(pad->pointInHandle(p, *a)) << p.h << "," << p.v;
    }
}

TEST_F(MultiXYTest, DragReportsSwitchThenValuesInsideTheGesture) {
    pad->setValue(1, 0.5f);
    pad->setValue(2, 0.5f);
    drag(*pad->getHandleFromTag(1), 9, -8);
    // The switch goes to 1 before the gesture opens and back to 0 before it closes. The listener
    // sees one gesture for the whole pad, while the frame gets a begin and an end for each of the
    // three tags.
    EXPECT_EQ(listener.log, std::vector<std::string>(
                                {"tag:5", "listener-begin:501", "frame-begin:1", "frame-begin:2",
                                 "frame-begin:5", "tag:1", "tag:2", "tag:5", "frame-end:1",
                                 "frame-end:2", "frame-end:5", "listener-end:501"}));
    EXPECT_FLOAT_EQ(listener.tagValues[0].value, 1.f);
    EXPECT_FLOAT_EQ(listener.tagValues[1].value, 0.6f);
    EXPECT_FLOAT_EQ(listener.tagValues[2].value, 0.7f);
    EXPECT_FLOAT_EQ(listener.tagValues[3].value, 0.f);
    EXPECT_EQ(pad->getCurrentHandle(), nullptr);
}

TEST_F(MultiXYTest, DraggingPastTheEdgesStopsAtTheEnds) {
    const struct {
        CCoord dx, dy;
        float horizontal, vertical;
    } cases[] = {
        {500, 0, 1.f, 0.5f},
        {-500, 0, 0.f, 0.5f},
        {0, -500, 0.5f, 1.f}, // the top edge reports 1
        {0, 500, 0.5f, 0.f},
    };
    for (const auto& c : cases) {
        // Reset for each case, since the previous drag left an axis at its end.
        pad->setValue(1, 0.5f);
        pad->setValue(2, 0.5f);
        listener.clear();
        drag(*pad->getHandleFromTag(1), c.dx, c.dy);
        EXPECT_FLOAT_EQ(pad->getValue(1), c.horizontal);
        EXPECT_FLOAT_EQ(pad->getValue(2), c.vertical);
        const long moved = c.dx != 0 ? 1 : 2;
        EXPECT_FLOAT_EQ(lastReported(moved), moved == 1 ? c.horizontal : c.vertical);
    }
}

TEST_F(MultiXYTest, MotionDirectionsLimitTheAxes) {
    const struct {
        unsigned directions;
        float horizontal, vertical;
    } cases[] = {{1, 0.6f, 0.5f}, {2, 0.5f, 0.7f}, {0, 0.5f, 0.5f}, {3, 0.6f, 0.7f}};
    for (const auto& c : cases) {
        Handle* a = pad->getHandleFromTag(1);
        a->setHandleMotionDirections(c.directions);
        pad->setValue(1, 0.5f);
        pad->setValue(2, 0.5f);
        drag(*a, 9, -8);
        EXPECT_FLOAT_EQ(pad->getValue(1), c.horizontal) << c.directions;
        EXPECT_FLOAT_EQ(pad->getValue(2), c.vertical) << c.directions;
    }
}

TEST_F(MultiXYTest, LinkedHandlesMoveTogetherWithinTheirLimits) {
    // A (tags 1, 2) at 0.2 is dragged 27 pixels (0.3) right, B (3, 4) starts at 0.9.
    const struct {
        CMultiXYControl::linkTypes type;
        float aAfter, bAfter;
    } cases[] = {
        {CMultiXYControl::kLinkMoveSolid, 0.3f, 1.f},
        {CMultiXYControl::kLinkMoveDashed, 0.3f, 1.f},
        {CMultiXYControl::kLinkMoveHidden, 0.3f, 1.f},
        {CMultiXYControl::kLinkSolid, 0.5f, 0.9f},
        {CMultiXYControl::kLinkDashed, 0.5f, 0.9f},
        {CMultiXYControl::kNoLink, 0.5f, 0.9f},
    };
    VHandle* b = addSecond();
    for (const auto& c : cases) {
        pad->setValue(1, 0.2f);
        pad->setValue(3, 0.9f);
        pad->setValue(4, 0.f);
        // Linking the same pair again replaces the earlier type, so the cases don't add up.
        pad->setHandleLink(1, 3, c.type);
        drag(*pad->getHandleFromTag(1), 27, 0);
        EXPECT_NEAR(pad->getValue(1), c.aAfter, 1e-5) << "type " << c.type;
        EXPECT_NEAR(b->getHorizontalValue(), c.bAfter, 1e-5) << "type " << c.type;
    }
}

TEST_F(MultiXYTest, LinkLimitsApplyToBothSidesAndBothAxes) {
    VHandle* b = addSecond();
    pad->setHandleLink(1, 3, CMultiXYControl::kLinkMoveSolid);
    // Leftward: B at 0.05 lets A go only 0.05 left.
    pad->setValue(1, 0.5f);
    pad->setValue(2, 0.5f);
    pad->setValue(3, 0.05f);
    pad->setValue(4, 0.5f);
    // 18 pixels ask for 0.2 to the left, but B can give only 0.05.
    drag(*pad->getHandleFromTag(1), -18, 0);
    EXPECT_NEAR(pad->getValue(1), 0.45f, 1e-5);
    EXPECT_NEAR(b->getHorizontalValue(), 0.f, 1e-5);
    // Downward: B's position at 0.9 from the top lets A go only 0.1 down.
    pad->setValue(4, 0.1f);
    // 16 pixels ask for 0.4 downwards; B, at position 0.9, cuts that to 0.1.
    drag(*pad->getHandleFromTag(1), 0, 16);
    EXPECT_NEAR(pad->getHandleFromTag(1)->getVerticalPosition(), 0.6f, 1e-5);
    EXPECT_NEAR(b->getVerticalPosition(), 1.f, 1e-5);
}

// The delta is cut by the follower's excess in single precision, as the host then records it.
TEST_F(MultiXYTest, ALimitedDeltaIsCutByTheExcess) {
    VHandle* b = addSecond();
    pad->setHandleLink(1, 3, CMultiXYControl::kLinkMoveSolid);
    pad->setValue(1, 0.f);
    pad->setValue(2, 1.f);
    pad->setValue(3, 0.001f);
    // Puts B at the bottom. Near the top left it would overlap A and, being the last added, take
    // the press itself.
    pad->setValue(4, 0.f);
    listener.clear();
    drag(*pad->getHandleFromTag(1), 95, 0);
    const float follower = 0.001f;
    // Adding 1 rounds the follower to the coarser float spacing there, so the excess is about
    // 0.00100005 rather than 0.001. The checks compare exactly, so computing the limit another
    // way, such as 1 - follower, could fail them.
    const float delta = 1.f - ((follower + 1.f) - 1.f);
    EXPECT_EQ(lastReported(1), delta);
    EXPECT_EQ(b->getHorizontalValue(), follower + delta);
}

TEST_F(MultiXYTest, LinksAreDirected) {
    VHandle* b = addSecond();
    pad->setHandleLink(1, 3, CMultiXYControl::kLinkMoveSolid);
    pad->setValue(1, 0.2f);
    pad->setValue(3, 0.5f);
    pad->setValue(4, 0.f);
    // The link runs from 1 to 3, so dragging B moves B alone.
    drag(*b, 9, 0);
    EXPECT_NEAR(b->getHorizontalValue(), 0.6f, 1e-5);
    EXPECT_NEAR(pad->getValue(1), 0.2f, 1e-5);
}

TEST_F(MultiXYTest, LinkedChangesAreReportedOnlyWhenAskedFor) {
    addSecond();
    pad->setHandleLink(1, 3, CMultiXYControl::kLinkMoveSolid);
    for (bool send : {false, true}) {
        pad->sendLinkedHandleChanges(send);
        pad->setValue(1, 0.2f);
        pad->setValue(2, 0.5f);
        pad->setValue(3, 0.5f);
        pad->setValue(4, 0.f);
        listener.clear();
        drag(*pad->getHandleFromTag(1), 9, -8);
        const std::vector<long> expected =
            send ? std::vector<long>{5, 3, 4, 1, 2, 5} : std::vector<long>{5, 1, 2, 5};
        EXPECT_EQ(reportedTags(), expected) << "send " << send;
        if (send) {
            EXPECT_NEAR(lastReported(3), 0.6f, 1e-5);
            EXPECT_NEAR(lastReported(4), 0.2f, 1e-5);
        }
    }
}

// A diagonal drag moves every follower horizontally first, then every follower vertically.
TEST_F(MultiXYTest, LinkedChangesAreReportedAxisByAxis) {
    addSecond(3, 4);
    addSecond(6, 7);
    pad->setHandleLink(1, 3, CMultiXYControl::kLinkMoveSolid);
    pad->setHandleLink(1, 6, CMultiXYControl::kLinkMoveHidden);
    pad->sendLinkedHandleChanges(true);
    const struct {
        int tag;
        float value;
    } start[] = {{1, 0.2f}, {2, 0.5f}, {3, 0.6f}, {4, 0.5f}, {6, 0.8f}, {7, 0.5f}};
    for (const auto& s : start) {
        pad->setValue(s.tag, s.value);
    }
    listener.clear();
    drag(*pad->getHandleFromTag(1), 9, -8);
    // 3 and 6 are the followers' horizontal tags, 4 and 7 their vertical ones. The hidden link
    // moves its handle just as the solid one does.
    const std::vector<long> expected{5, 3, 6, 4, 7, 1, 2, 5};
    EXPECT_EQ(reportedTags(), expected);
}

TEST_F(MultiXYTest, AFollowerGivenAnOutOfRangeValueStillLetsTheDragEnd) {
    VHandle* b = addSecond();
    pad->setHandleLink(1, 3, CMultiXYControl::kLinkMoveSolid);
    pad->setValue(3, 1.5f);
    pad->setValue(1, 0.2f);
    drag(*pad->getHandleFromTag(1), 27, 0);
    // The value 1.5 was clamped to 1 when stored, so the follower has no room to the right and the
    // leader stays where it was.
    EXPECT_FLOAT_EQ(pad->getValue(1), 0.2f);
    EXPECT_FLOAT_EQ(b->getHorizontalValue(), 1.f);
}

TEST_F(MultiXYTest, RightButtonGrabsNothing) {
    CPoint c = centerOf(*pad->getHandleFromTag(1));
    EXPECT_EQ(pad->onMouseDown(c, kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(listener.log.empty());
}

TEST_F(MultiXYTest, DrawsTheHandleOutlineAndTheLinks) {
    VHandle* b = addSecond();
    pad->setValue(1, 0.f);
    pad->setValue(2, 0.5f); // (15, 177, 25, 187)
    pad->setValue(3, 1.f);
    pad->setValue(4, 0.5f); // (105, 177, 115, 187)
    b->setHandleOutlineColor(kGreenCColor);
    pad->setLinkColor(kRedCColor);
    enum Line { kSolid, kDashed, kNone };
    const struct {
        CMultiXYControl::linkTypes type;
        Line line;
    } cases[] = {
        {CMultiXYControl::kLinkMoveSolid, kSolid}, {CMultiXYControl::kLinkMoveDashed, kDashed},
        {CMultiXYControl::kLinkSolid, kSolid},     {CMultiXYControl::kLinkDashed, kDashed},
        {CMultiXYControl::kLinkMoveHidden, kNone}, {CMultiXYControl::kNoLink, kNone},
    };
    for (const auto& c : cases) {
        pad->setHandleLink(1, 3, c.type);
        frame->renderAll();
        // The outline of the first handle (white) on its left edge, its middle empty.
        EXPECT_TRUE(sameColor(frame->getPixel(15, 182), kWhiteCColor, 60));
        EXPECT_TRUE(sameColor(frame->getPixel(20, 172), kBlackCColor));
        EXPECT_TRUE(sameColor(frame->getPixel(114, 182), kGreenCColor, 60));
        // The link runs from centre to centre, raised by a pixel: (20, 181) to (110, 181).
        int red = 0, total = 0;
        // The scan starts 3 pixels after A's right edge and ends before B's left edge, so neither
        // outline is counted as part of the link. It covers 75 pixels: all red is solid, none is
        // no line, anything between is dashed.
        for (CCoord x = 28; x < 103; ++x, ++total) {
            red += sameColor(frame->getPixel(x, 181), kRedCColor, 40);
        }
        const Line seen = red == total ? kSolid : red == 0 ? kNone : kDashed;
        EXPECT_EQ(seen, c.line) << "type " << c.type << ": " << red << " of " << total;
        EXPECT_TRUE(sameColor(frame->getPixel(60, 184), kBlackCColor)) << "3 pixels wide";
    }
}

TEST_F(MultiXYTest, ACopyHasItsOwnHandlesAndLinks) {
    addSecond();
    pad->setHandleLink(1, 3, CMultiXYControl::kLinkMoveSolid);
    pad->setValue(1, 0.3f);
    CMultiXYControl* copy = static_cast<CMultiXYControl*>(pad->newCopy());
    // Changes the original after copying; handles shared by both pads would show 0.9 in the copy.
    pad->setValue(1, 0.9f);
    EXPECT_FLOAT_EQ(copy->getValue(1), 0.3f);
    ASSERT_EQ(copy->getHandles().size(), 2u);
    EXPECT_NE(copy->getHandles().front(), pad->getHandles().front());
    // The copy was never added to the frame, so the test gives up its reference itself.
    copy->forget();
}

} // namespace
