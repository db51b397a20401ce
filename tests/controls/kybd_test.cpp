// SPDX-License-Identifier: MIT
#include "tests/controls/controls_test_support.h"

#include <gtest/gtest.h>

namespace {

// The window's keyboard: 17 keys from note 48 at (60, 277, 211, 308), white keys 15 wide,
// black keys 11 x 16.
class KeyboardTest : public ::testing::Test {
protected:
    // Tests a 17-key keyboard covering notes 48 to 64 by sending mouse events through a frame,
    // setting key and note states directly, and reading back listener values, stored states and
    // pixels. Keys are numbered from 0 at the first shown note, so key k is note 48 + k. The
    // constructor paints a plain sheet of white and black keys, which gives the pixel tests known
    // colours under the dots.
    KeyboardTest() : frame(listener, 240, 320) {
        keys = new CBitmap(CCoord(151), CCoord(31));
        fillSheetRect(keys, 0, 0, 151, 31, kWhiteCColor);
        // The offsets repeat after 105 pixels, the width of an octave's seven white keys: 10 and
        // 115, 25 and 130.
        for (int x : {10, 25, 55, 70, 85, 115, 130, 160, 175, 190}) {
            fillSheetRect(keys, x, 0, 11, 16, kBlackCColor);
        }
        keyboard =
            new CHVKybdControl(CRect(60, 277, 211, 308), &listener, 44, 17, 48, 15, 11, 16, keys);
        // Drops the fixture's own reference once the keyboard has the bitmap; from here on the
        // pointer is good only while the keyboard keeps it.
        keys->forget();
        frame->addView(keyboard);
    }
    void press(CCoord x, CCoord y) { frame->mouseDown(CPoint(x, y), kLButton); }
    void slide(CCoord x, CCoord y) { frame->mouseMoved(CPoint(x, y), kLButton); }
    void release(CCoord x, CCoord y) { frame->mouseUp(CPoint(x, y), 0); }

    RecordingListener listener;
    TestFrame frame;
    CBitmap* keys;
    CHVKybdControl* keyboard;
};

TEST_F(KeyboardTest, KeyFromAPointWithBlackKeysOnTopInEveryOctave) {
    const struct {
        CCoord x, y;
        int key;
    } cases[] = {
        // White keys below the black ones.
        {67, 300, 0},
        {82, 300, 2},
        {97, 300, 4},
        {112, 300, 5},
        {127, 300, 7},
        {142, 300, 9},
        {157, 300, 11},
        {172, 300, 12},
        {187, 300, 14},
        {202, 300, 16},
        // Both halves of every black key, over the white keys beside it.
        {71, 280, 1},
        {79, 280, 1},
        {86, 280, 3},
        {95, 280, 3},
        {116, 280, 6},
        {125, 280, 6},
        {131, 280, 8},
        {140, 280, 8},
        {146, 280, 10},
        {155, 280, 10},
        {176, 280, 13},
        {184, 280, 13},
        {191, 280, 15},
        {200, 280, 15},
        // White keys between the black ones at the top.
        {83, 280, 2},
        {100, 280, 4},
        {110, 280, 5},
        {160, 280, 11},
        {188, 280, 14},
        // Edges: right and bottom outside, left and top inside.
        {75, 300, 2},
        {60, 277, 0},
        {71, 293, 0},
        {81, 280, 2},
        {70, 280, 1},
        // Off the keys.
        {67, 308, -1},
        {67, 276, -1},
        {59, 300, -1},
    };
    // White key n starts at 60 + 15n and owns its left edge, so x = 75 belongs to key 2. The first
    // black key covers x 70 to 80 and y 277 to 292: (70, 280) hits it, while (81, 280) and (71,
    // 293) fall through to the white keys.
    for (const auto& c : cases) {
        EXPECT_EQ(keyboard->getKeyNumberFromPoint(CPoint(c.x, c.y)), c.key) << c.x << "," << c.y;
    }
}

TEST_F(KeyboardTest, BlackKeysFollowThePitchClasses) {
    for (int k = 0; k < 17; ++k) {
        const int pc = k % 12;
        EXPECT_EQ(keyboard->isBlackKey(static_cast<signed char>(k)),
                  pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10)
            << k;
    }
}

// A press reports the key number and a release its negative. Key 0 has no distinct negative, so it
// uses 0.1 and -0.1 instead.
TEST_F(KeyboardTest, PressesAndReleasesReachTheListener) {
    const struct {
        const char* name;
        std::vector<CPoint> path; // press, slides, release
        std::vector<float> values;
    } cases[] = {
        {"key 0", {{67, 300}, {67, 300}}, {0.1f, -0.1f}},
        {"key 5", {{112, 300}, {112, 300}}, {5, -5}},
        {"slide from key 2 to key 3", {{82, 300}, {86, 280}, {86, 280}}, {2, -2, 3, -3}},
        {"slide off the keyboard", {{82, 300}, {82, 400}, {82, 400}}, {2, -2}},
        {"slide within a key", {{82, 300}, {84, 302}, {84, 302}}, {2, -2}},
        {"slide past the last key", {{202, 300}, {209, 300}, {209, 300}}, {16, -16}},
    };
    for (const auto& c : cases) {
        listener.clear();
        press(c.path.front().h, c.path.front().v);
        // Visits only the points between the first and the last, which are the press and the
        // release.
        for (size_t i = 1; i + 1 < c.path.size(); ++i) {
            slide(c.path[i].h, c.path[i].v);
        }
        // Sliding off the keyboard leaves -1 as the pressed key, so either that or a key that is
        // really held is accepted here.
        EXPECT_TRUE(keyboard->getKeyState(keyboard->getPressedKey()) ||
                    keyboard->getPressedKey() < 0);
        release(c.path.back().h, c.path.back().v);
        EXPECT_EQ(listener.values, c.values) << c.name;
        EXPECT_EQ(keyboard->getPressedKey(), -1);
        for (int k = 0; k < 17; ++k) {
            EXPECT_FALSE(keyboard->getKeyState(static_cast<signed char>(k))) << c.name;
        }
    }
}

TEST_F(KeyboardTest, GestureSpansThePress) {
    press(67, 300);
    release(67, 300);
    EXPECT_EQ(listener.log,
              std::vector<std::string>({"listener-begin:44", "frame-begin:44", "value:44",
                                        "value:44", "frame-end:44", "listener-end:44"}));
}

TEST_F(KeyboardTest, RightButtonStartsNoEdit) {
    CPoint p(67, 300);
    EXPECT_EQ(keyboard->onMouseDown(p, kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(listener.log.empty());
}

TEST_F(KeyboardTest, AllNotesOffClearsOnlyTheShownKeys) {
    for (int note : {30, 47, 48, 56, 64, 65, 100}) {
        keyboard->setNoteState(static_cast<signed char>(note), true);
    }
    // Cleared so that the dirty flag checked next can come only from allNotesOff.
    keyboard->setDirty(false);
    keyboard->allNotesOff();
    EXPECT_TRUE(keyboard->isDirty());
    // 47 and 65 are the notes directly outside the shown range, 48 and 64 its two ends; a range
    // that is off by one at either end would fail here.
    for (int note : {30, 47, 65, 100}) {
        EXPECT_TRUE(keyboard->getNoteState(static_cast<signed char>(note))) << note;
    }
    for (int note : {48, 56, 64}) {
        EXPECT_FALSE(keyboard->getNoteState(static_cast<signed char>(note))) << note;
    }
}

TEST_F(KeyboardTest, NotesOutsideTheMidiRangeAreIgnored) {
    keyboard->setNoteState(-1, true);
    EXPECT_FALSE(keyboard->getNoteState(-1));
    // 48 + 100 = 148 lies above 127 and doesn't fit a signed char either, so the sum has to be
    // checked before it is narrowed.
    keyboard->setKeyState(100, true); // note 148
    EXPECT_FALSE(keyboard->getKeyState(100));
    keyboard->setKeyState(-49, true); // note -1
    EXPECT_FALSE(keyboard->getKeyState(-49));
    keyboard->setKeyState(-48, true); // note 0
    EXPECT_TRUE(keyboard->getNoteState(0));
    // Twelve keys from note 120 would reach note 131. Clearing them must include 127 without
    // touching anything beyond it.
    CHVKybdControl high(CRect(0, 0, 105, 20), nullptr, 1, 12, 120, 15, 11, 12);
    high.setNoteState(127, true);
    high.allNotesOff();
    EXPECT_FALSE(high.getNoteState(127));
}

TEST_F(KeyboardTest, HeldKeysShowDotSquares) {
    keyboard->setKeyState(2, true);   // D: centre 83, square (78, 296, 87, 305)
    keyboard->setKeyState(1, true);   // C#: centre 76, square (71, 281, 80, 290)
    keyboard->setKeyState(14, true);  // D an octave up: centre 188
    keyboard->setNoteState(70, true); // beyond the shown keys: stored, not drawn
    // The pixels below sit in the middle of a dot, just outside its square and in the square's
    // corner, so size, place and round shape are all pinned down. Black keys get a white dot: (75,
    // 285) is inside it, and (75, 291) is black key again.
    frame->renderAll();
    EXPECT_TRUE(sameColor(frame->getPixel(82, 300), kBlackCColor, 40));
    EXPECT_TRUE(sameColor(frame->getPixel(77, 300), kWhiteCColor));
    EXPECT_TRUE(sameColor(frame->getPixel(88, 300), kWhiteCColor));
    EXPECT_TRUE(sameColor(frame->getPixel(82, 295), kWhiteCColor));
    EXPECT_TRUE(sameColor(frame->getPixel(82, 305), kWhiteCColor));
    EXPECT_TRUE(sameColor(frame->getPixel(78, 296), kWhiteCColor, 40)) << "a circle";
    EXPECT_TRUE(sameColor(frame->getPixel(75, 285), kWhiteCColor, 40));
    EXPECT_TRUE(sameColor(frame->getPixel(75, 291), kBlackCColor));
    EXPECT_TRUE(sameColor(frame->getPixel(187, 300), kBlackCColor, 40));
    EXPECT_TRUE(sameColor(frame->getPixel(97, 300), kWhiteCColor)) << "key 4 is not held";

    keyboard->allNotesOff();
    frame->renderOffscreen();
    EXPECT_TRUE(sameColor(frame->getPixel(82, 300), kWhiteCColor));
    // Note 70 would be key 22, outside the 17 shown, so clearing leaves it set.
    EXPECT_TRUE(keyboard->getNoteState(70));
}

} // namespace
