// SPDX-License-Identifier: MIT
// The editor through the effect: the window opened offscreen, the mouse driven through the
// frame, the host's side recorded.
#include "editor_test_support.h"
#include "parameters/vorlex_parameter_manager.h"
#include "tests/editor/editor_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace {

constexpr long kLeftClick = kLButton;
// Shift and Control together with the left button make a learn click. Control alone already means
// something else on a slider, where it sets the default value, so both modifiers have to be
// present.
constexpr long kLearnClick = kLButton | kShift | kControl;

// Fixture for tests that need an open window. It builds an effect that records its notes, opens
// its editor without a parent window and keeps plain pointers to the editor and frame. Tests send
// mouse events to the frame, then compare three sides: the effect's parameters, the controls and
// the calls the host received.
class EditorTest : public ::testing::Test {
public:
    void SetUp() override {
        // The host is one object shared by the whole test program, so its switches keep whatever
        // an earlier test left in them. They are set here before the effect exists.
        host.recording = true;
        host.timeAvailable = false;
        fx = std::make_unique<RecordingVorlex>();
        editor = editorOf(*fx);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->open(nullptr));
        frame = editor->getHighlightFrame();
        ASSERT_NE(frame, nullptr);
        // Building the effect and opening the window may already have called the host. Dropping
        // those calls lets a test read its record from the first call it causes itself.
        host.clear();
    }
    // Google Test runs this even when an assertion in SetUp failed, so the editor may still be
    // null. A test may also have closed the window already, which is fine because a second close
    // does nothing.
    void TearDown() override {
        if (editor) {
            editor->close();
        }
    }

    // Looks in the frame stored by the fixture. A test that closes and reopens the window has to
    // fetch the frame again first, since the old one went with the old window.
    CControl* control(long id) const { return frame->getControlFromID(id); }
    std::string display(int id) {
        char text[64] = {0};
        fx->getParameterDisplay(id, text);
        return text;
    }
    std::string label(int id) {
        char text[64] = {0};
        fx->getParameterLabel(id, text);
        return text;
    }
    // Value read-outs are registered under 1000 plus the parameter id, so the one for parameter 2
    // is view 1002. A missing view or one of another class gives a marker text, so the comparison
    // fails with a readable message instead of dereferencing null.
    std::string readout(int id) const {
        auto* v = dynamic_cast<CCharacterDisplay*>(frame->getViewFromID(1000 + id));
        return v ? v->getDisplayString() : "<none>";
    }
    // Press and release at the same point with the same button mask, so a learn click keeps its
    // modifiers through the release as well.
    void click(const CPoint& p, long buttons = kLeftClick) {
        frame->mouseDown(p, buttons);
        frame->mouseUp(p, buttons);
    }
    // Keeps the order of the calls and any repeats, so tests can check both the sequence of
    // parameters and that none was sent twice.
    std::vector<int32_t> automatedIds() {
        std::vector<int32_t> ids;
        for (const HostCall& c : host.callsOf(audioMasterAutomate)) {
            ids.push_back(c.index);
        }
        return ids;
    }
    // Completes a pending learn with two messages of one controller, then drives it.
    void bindAndDrive(int controller, int value) {
        // The two equal messages only complete the learning; the third carries the value the tests
        // look at, such as 127 for a parameter at 127 / 127 = 1. With no learn pending the three
        // are ordinary controller messages, which a test uses to show that learning has ended.
        sendControlChange(*fx, controller, 10);
        sendControlChange(*fx, controller, 10);
        sendControlChange(*fx, controller, value);
    }

    TestHost& host = TestHost::get();
    // Owns the effect, and the editor goes with it. The two pointers below are only borrowed, and
    // the frame pointer is good just until the window closes.
    std::unique_ptr<RecordingVorlex> fx;
    VorlexEditor* editor = nullptr;
    CVorlexHighlightFrame* frame = nullptr;
};

// Ids whose control holds the parameter's 0 to 1 value unchanged. Ids 0, 3, 20 and 41 are left out
// because their controls hold natural values, and 5, 6, 11 to 14, 16, 17 and 24 to 39 because they
// share a control with other parameters and are read through its own getters.
constexpr int kPlainControls[] = {1, 2, 4, 7, 8, 9, 10, 15, 18, 19, 21, 22, 23, 40, 42, 43, 44, 45};
// Ids that have a separate text view showing value and unit. Parameter 3 is not among them: its
// control is itself a number, and a test checks that view 1003 does not exist.
constexpr int kReadouts[] = {2, 4, 8, 21, 22, 43, 44, 45};

} // namespace

// A host may ask for the size before it opens the window, so the rectangle has to come from the
// background image alone, with no frame in existence yet.
TEST(EditorShell, ReportsTheBackgroundSizeBeforeOpenAndSetsTheEditorFlag) {
    TestHost::get().recording = false;
    auto fx = makeVorlex();
    VorlexEditor* editor = editorOf(*fx);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(fx->getAeffect()->flags & effFlagsHasEditor);
    ERect* r = nullptr;
    ASSERT_TRUE(editor->getRect(&r));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->right, editor->getBackground()->getWidth());
    EXPECT_EQ(r->bottom, editor->getBackground()->getHeight());
    // Every control reaches x = 705 and the clock strip's panel y = 364.
    EXPECT_GE(r->right, 705);
    EXPECT_GE(r->bottom, 364);
    // The knob mode is kept by the editor, which has it before there is a frame. The next test
    // checks that the frame takes it over when the window opens.
    EXPECT_EQ(editor->getKnobMode(), 2);
    EXPECT_FALSE(editor->isOpened());
    EXPECT_EQ(editor->getFrame(), nullptr);
}

// Separates what lives as long as the editor from what lives as long as the window. Fonts and
// background keep their addresses across a reopen, while the controls are built again and have to
// take their values from the effect.
TEST(EditorShell, OpensAgainWithFreshControlsAndTheSameFontsAndClosesTwiceHarmlessly) {
    TestHost::get().recording = false;
    auto fx = makeVorlex();
    VorlexEditor* editor = editorOf(*fx);
    CTypeplateResource* font = editor->getValueFont();
    CBitmap* background = editor->getBackground();
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(editor->getFrame()->getKnobMode(), 2);
    CControl* firstSlider = editor->getHighlightFrame()->getControlFromID(2);
    editor->close();
    // The second close finds no window and must leave the editor in a state that can still be
    // opened.
    editor->close();
    EXPECT_EQ(editor->getFrame(), nullptr);
    // Calls from the effect while closed change nothing and do not crash.
    fx->setParameter(2, 0.3f);
    // This asks for an outline while there is no frame to draw it. The request must not be stored
    // and appear in the next window, which is checked after reopening.
    editor->highlightControl(2, true);
    editor->setKeyOn(0, true);
    editor->allKeysOff();
    editor->idle();
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(editor->getValueFont(), font);
    EXPECT_EQ(editor->getBackground(), background);
    EXPECT_NE(editor->getHighlightFrame()->getControlFromID(2), nullptr);
    // The value was set while no slider existed, so it can only have come from the effect during
    // open.
    EXPECT_FLOAT_EQ(editor->getHighlightFrame()->getControlFromID(2)->getValue(), 0.3f);
    // No outline survives a close, even while the effect is still learning.
    EXPECT_EQ(editor->getHighlightFrame()->getPupilControl(), nullptr);
    (void)firstSlider;
    editor->close();
}

// Follows a host's own route through the dispatcher opcodes and pins the answers it gets: 1 for a
// size, an open and a close that did something, 0 for a close with no window.
TEST(EditorShell, TheHostOpensIdlesAndClosesTheWindowThroughTheDispatcher) {
    TestHost::get().recording = false;
    auto fx = makeVorlex();
    ERect* r = nullptr;
    EXPECT_EQ(fx->dispatcher(effEditGetRect, 0, 0, &r, 0), 1);
    ASSERT_NE(r, nullptr);
    // A margin of 6 right of the right panels' edge (714) and below the clock strip's (364), as
    // on the left.
    EXPECT_EQ(r->right - r->left, 720);
    EXPECT_EQ(r->bottom - r->top, 370);
    // Without a parent window the frame draws offscreen, as it does in these tests.
    EXPECT_EQ(fx->dispatcher(effEditOpen, 0, 0, nullptr, 0), 1);
    VorlexEditor* editor = editorOf(*fx);
    EXPECT_TRUE(editor->isOpen());
    EXPECT_TRUE(editor->isOpened());
    fx->setParameter(2, 0.75f);
    fx->dispatcher(effEditIdle, 0, 0, nullptr, 0);
    // Exact comparison works here because 0.75 has an exact float representation and the slider
    // stores the value unscaled.
    EXPECT_EQ(editor->getHighlightFrame()->getControlFromID(2)->getValue(), 0.75f);
    EXPECT_EQ(fx->dispatcher(effEditOpen, 0, 0, nullptr, 0), 1); // again: a fresh window
    EXPECT_EQ(fx->dispatcher(effEditClose, 0, 0, nullptr, 0), 1);
    EXPECT_FALSE(editor->isOpen());
    // The window is already gone, so the effect answers 0. The idle call after it must cope with
    // the missing frame too, as a host may still send one.
    EXPECT_EQ(fx->dispatcher(effEditClose, 0, 0, nullptr, 0), 0);
    fx->dispatcher(effEditIdle, 0, 0, nullptr, 0);
}

TEST(EditorShell, AnEffectDeletedWithItsWindowOpenTakesTheWindowAlong) {
    TestHost& host = TestHost::get();
    host.recording = true;
    auto fx = makeVorlex();
    VorlexEditor* editor = editorOf(*fx);
    ASSERT_TRUE(editor->open(nullptr));
    // In the middle of a wheel drag, whose gestures would otherwise be closed with the host.
    CVorlexHighlightFrame* frame = editor->getHighlightFrame();
    // Pressing on a trigger switch starts a gesture that stays open until the button is released,
    // and this test leaves it open on purpose.
    frame->mouseDown(switchPoint(*editor->getWheel(), 2), kLButton);
    // Removes the calls made by the press, so what remains is only what destroying the effect
    // sends.
    host.clear();
    fx.reset();
    // No end of the gesture is reported, because the effect the host would connect it with is
    // being destroyed at that moment. The editor and frame pointers must not be used from here on.
    EXPECT_TRUE(host.callsOf(audioMasterEndEdit).empty());
}

// ------------------------------------------------------------------------------ resources

namespace {

// The thirteen images of the window. Together with the glyph sheets of three fonts they make the
// sixteen bitmaps whose decoding the tests count.
const long kAllImages[] = {10000, 10001, 10002, 10003, 10004, 10005, 10006,
                           10007, 10008, 10009, 10010, 10011, 10012};

// The shared set, held for a look at its images.
struct HeldResources {
    // Acquiring counts as one more holder until the destructor releases it. A check of the holder
    // count therefore has to run outside the lifetime of this object.
    HeldResources() : set(VorlexEditorResources::acquire()) {}
    ~HeldResources() { set->release(); }
    // A copy would release the same hold twice and throw off the holder count, so copying is
    // forbidden.
    HeldResources(const HeldResources&) = delete;
    HeldResources& operator=(const HeldResources&) = delete;
    // The images and the glyph sheets of the fonts the window draws with.
    std::vector<CBitmap*> drawn() const {
        std::vector<CBitmap*> out;
        for (long id : kAllImages) {
            // The pointers are borrowed from the set and stay good as long as something holds it,
            // which this object does.
            out.push_back(set->image(id));
        }
        out.push_back(set->valueFont()->getCharacterBitmap());
        out.push_back(set->readoutFont()->getCharacterBitmap());
        out.push_back(set->programFont()->getCharacterBitmap());
        return out;
    }
    VorlexEditorResources* set;
};

// Draws the window as a host shows it, the about image included.
void showEverything(VorlexEditor* editor) {
    // Expects a freshly opened window. The function leaves the about image open, so on a second
    // call for the same window the click would land on that image and close it instead.
    CVorlexHighlightFrame* frame = editor->getHighlightFrame();
    // The first drawing covers the normal window. The click in the title band then brings up the
    // about image, which needs a second drawing before its bitmap is decoded.
    frame->renderAll();
    frame->mouseDown(CPoint(100, 20), kLButton);
    frame->mouseUp(CPoint(100, 20), kLButton);
    frame->renderOffscreen();
}

} // namespace

// Decoding is expected to wait for the first drawing and to happen once per bitmap for all
// instances together. The test reads the running decode count at each stage: creation, first
// window, second window, reopening.
TEST(EditorResources, NothingIsDecodedBeforeTheFirstOpenAndASecondInstanceDecodesNothing) {
    TestHost::get().recording = false;
    // The set is shared across the program. If another holder were alive its bitmaps could be
    // decoded already, and the counts below would come out too small.
    ASSERT_EQ(VorlexEditorResources::holders(), 0) << "an editor of another test is still alive";
    // The counter only runs upwards over the whole program, so the test works with differences
    // from this value.
    const long before = CBitmap::decodeCount();
    auto first = makeVorlex();
    auto second = makeVorlex();
    VorlexEditor* a = editorOf(*first);
    VorlexEditor* b = editorOf(*second);
    ERect* r = nullptr;
    // The size is reported without touching the pixels: the count is still the same after this
    // call.
    ASSERT_EQ(first->dispatcher(effEditGetRect, 0, 0, &r, 0), 1);
    EXPECT_EQ(r->right, 720);
    EXPECT_EQ(CBitmap::decodeCount(), before);
    // An effect holds the set from its creation and not from the opening of its window, so two
    // effects without windows already count as two.
    EXPECT_EQ(VorlexEditorResources::holders(), 2);
    // One set for both: the same images and fonts.
    EXPECT_EQ(a->getBackground(), b->getBackground());
    EXPECT_EQ(a->getValueFont(), b->getValueFont());
    EXPECT_EQ(a->getReadoutFont(), b->getReadoutFont());

    ASSERT_EQ(first->dispatcher(effEditOpen, 0, 0, nullptr, 0), 1);
    showEverything(a);
    const long afterFirst = CBitmap::decodeCount();
    // Every image and font sheet of the window, each once and only at 1x.
    EXPECT_EQ(afterFirst - before, 16);
    {
        // The inner block ends this hold early, so the holder count is back to one per effect for
        // the rest of the test.
        HeldResources held;
        for (CBitmap* image : held.drawn()) {
            EXPECT_TRUE(image->isDecoded(1)) << image->getResourceName();
            EXPECT_FALSE(image->isDecoded(2) || image->isDecoded(3)) << image->getResourceName();
        }
    }

    ASSERT_EQ(second->dispatcher(effEditOpen, 0, 0, nullptr, 0), 1);
    showEverything(b);
    EXPECT_EQ(CBitmap::decodeCount(), afterFirst);
    // Closing every window and opening again decodes nothing while the set lives.
    first->dispatcher(effEditClose, 0, 0, nullptr, 0);
    second->dispatcher(effEditClose, 0, 0, nullptr, 0);
    // The second effect still holds the set, so the decoded bitmaps stay. Only when that effect
    // goes as well does the count of holders reach zero.
    first.reset();
    ASSERT_EQ(second->dispatcher(effEditOpen, 0, 0, nullptr, 0), 1);
    showEverything(b);
    EXPECT_EQ(CBitmap::decodeCount(), afterFirst);
    second.reset();
    EXPECT_EQ(VorlexEditorResources::holders(), 0);
}

// Bitmaps exist at densities 1, 2 and 3. In these cases the scale is rounded up to the next whole
// density, so 1.5 draws from the double-size images, and the other densities must stay undecoded.
TEST(EditorResources, EachScaleDecodesOnlyTheDensityItDraws) {
    TestHost::get().recording = false;
    const struct {
        double scale;
        int density;
    } cases[] = {{1.0, 1}, {1.5, 2}, {2.0, 2}, {3.0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // Each case needs a new set, since bitmaps decoded for the previous scale would still be
        // marked as decoded. The previous round's hold and effect both end with the loop body,
        // which brings the count to zero here.
        ASSERT_EQ(VorlexEditorResources::holders(), 0);
        auto fx = makeVorlex();
        VorlexEditor* editor = editorOf(*fx);
        // Set before opening, so that the window never draws at scale 1 and decodes the
        // single-size images by the way.
        editor->setContentScale(static_cast<float>(c.scale));
        ASSERT_TRUE(editor->open(nullptr));
        showEverything(editor);
        HeldResources held;
        for (CBitmap* image : held.drawn()) {
            for (int d = 1; d <= 3; ++d) {
                // Checks the three densities for each bitmap, so both a missing decode and a
                // superfluous one fail.
                EXPECT_EQ(image->isDecoded(d), d == c.density)
                    << image->getResourceName() << " at " << d;
            }
        }
        editor->close();
    }
}

// Run under the address sanitizer, whose leak check at exit finds what this leaves behind.
TEST(EditorResources, HundredOpensAcrossEightInstancesShareOneSetAndFreeItWithTheLast) {
    TestHost::get().recording = false;
    ASSERT_EQ(VorlexEditorResources::holders(), 0);
    std::vector<std::unique_ptr<Vorlex>> effects;
    effects.reserve(8);
    // Eight effects take turns for a hundred openings, which gives each of them twelve or thirteen
    // windows.
    for (int i = 0; i < 8; ++i) {
        effects.push_back(makeVorlex());
    }
    long afterFirstRound = -1;
    for (int n = 0; n < 100; ++n) {
        // Windows overlap: each stays open while the next two open.
        Vorlex& fx = *effects[static_cast<size_t>(n % 8)];
        VorlexEditor* editor = editorOf(fx);
        ASSERT_EQ(fx.dispatcher(effEditOpen, 0, 0, nullptr, 0), 1);
        fx.dispatcher(effEditIdle, 0, 0, nullptr, 0);
        if (n % 3 == 0) {
            showEverything(editor);
        }
        // Adding 6 modulo 8 is the same as going back two. At n = 8 this closes effect 6, whose
        // window opened at n = 6. In the first two rounds the chosen effect has no window yet and
        // the close does nothing.
        Vorlex& older = *effects[static_cast<size_t>((n + 6) % 8)];
        older.dispatcher(effEditClose, 0, 0, nullptr, 0);
        // By now everything was drawn at n = 0, 3 and 6, so the count has reached its final value.
        // The rounds up to 99 must not raise it.
        if (n == 8) {
            afterFirstRound = CBitmap::decodeCount();
        }
    }
    EXPECT_EQ(CBitmap::decodeCount(), afterFirstRound);
    // One holder per effect, however many windows are open or were opened before.
    EXPECT_EQ(VorlexEditorResources::holders(), 8);
    // Steps 98 and 99 opened the windows of effects 2 and 3, and no later step closed them. The
    // effects have to close these windows themselves before the set goes.
    effects.clear(); // some with their windows still open
    EXPECT_EQ(VorlexEditorResources::holders(), 0);
}

// Closes the window, changes the whole parameter set and opens it again, so what the controls show
// can only come from the effect at opening. No idle call runs before the checks.
TEST_F(EditorTest, EveryControlAndReadoutShowsTheEffectsValueRightAfterOpen) {
    editor->close();
    // Distinct values through the host's path, while the window is closed.
    for (int id = 0; id < kNumParams; ++id) {
        // Since 7 and 11 have no common factor, eleven ids in a row get eleven different values
        // from 0 to 1: ids 0, 1 and 2 get 0, 0.7 and 0.3. A control connected to a neighbouring
        // parameter therefore shows a wrong value.
        fx->setParameter(id, static_cast<float>((id * 7) % 11) / 10.f);
    }
    ASSERT_TRUE(editor->open(nullptr));
    frame = editor->getHighlightFrame();

    for (int id : kPlainControls) {
        ASSERT_NE(control(id), nullptr) << id;
        EXPECT_FLOAT_EQ(control(id)->getValue(), fx->getParameter(id)) << id;
    }
    CVorlexWheel* wheel = editor->getWheel();
    EXPECT_FLOAT_EQ(wheel->getUpperValue(), fx->getParameter(5));
    EXPECT_FLOAT_EQ(wheel->getLowerValue(), fx->getParameter(6));
    for (int k = 0; k < 16; ++k) {
        // The sixteen switches are parameters 24 to 39, and a value above one half counts as on.
        // Parameter 24 gets 0.3 and is off, parameter 25 gets 1 and is on.
        EXPECT_EQ(wheel->getTriggerSwitch(k), fx->getParameter(24 + k) > 0.5f) << k;
    }
    // Each filter display carries two parameters, so the id picks which of its values is read. The
    // constants are long to match the control tags.
    EXPECT_FLOAT_EQ(editor->getLowpassDisplay()->getValue(11L), fx->getParameter(11));
    EXPECT_FLOAT_EQ(editor->getLowpassDisplay()->getValue(12L), fx->getParameter(12));
    EXPECT_FLOAT_EQ(editor->getHighpassDisplay()->getValue(13L), fx->getParameter(13));
    EXPECT_FLOAT_EQ(editor->getHighpassDisplay()->getValue(14L), fx->getParameter(14));
    EXPECT_NEAR(editor->getPanner()->getValue(16), fx->getParameter(16), 1e-6);
    EXPECT_NEAR(editor->getPanner()->getValue(17), fx->getParameter(17), 1e-6);
    // Parameters 18 and 19 have controls of their own, yet the panner keeps copies of both. The
    // two places have to be filled separately.
    EXPECT_FLOAT_EQ(editor->getPanner()->getPathSpeed(), fx->getParameter(18));
    EXPECT_EQ(editor->getPanner()->getPanWrap(), fx->getParameter(19) == 1.f);

    // These controls hold the natural value, such as a count or a tempo, so they are compared with
    // the parameter manager's conversion and not with the 0 to 1 value. Their text must equal what
    // the effect tells the host.
    for (int id : {0, 3, 20, 41}) {
        auto* n = dynamic_cast<CHVNumerical*>(control(id));
        ASSERT_NE(n, nullptr) << id;
        EXPECT_FLOAT_EQ(n->getValue(), fx->getParameterManager()->getNaturalValue(id)) << id;
        EXPECT_EQ(std::string(n->getValueString()), display(id)) << id;
    }
    // The loop length shows its note value, not a number.
    EXPECT_NE(display(0).find('/'), std::string::npos) << display(0);
    for (int id : kReadouts) {
        EXPECT_EQ(readout(id), display(id) + label(id)) << id;
    }
    // The number control of parameter 3 already shows its value, so no second text exists for it.
    EXPECT_EQ(frame->getViewFromID(1003), nullptr);
}

TEST_F(EditorTest, HostAutomationWhileClosedAppearsAtTheNextOpen) {
    editor->close();
    fx->setParameter(2, 0.25f);
    ASSERT_TRUE(editor->open(nullptr));
    // The old frame is gone after close, so the helpers need the new one before they look up a
    // control.
    frame = editor->getHighlightFrame();
    EXPECT_FLOAT_EQ(control(2)->getValue(), 0.25f);
    EXPECT_EQ(readout(2), display(2) + "%");
}

// Runs a table of parameter changes against one open window. The rows share that window and
// effect, so their order matters where a row builds on an earlier one.
TEST_F(EditorTest, ParameterChangesWhileOpenReachTheirControlsByTheNextIdle) {
    struct Case {
        int id;
        float value;
        std::function<void(EditorTest&)> check;
    };
    // Each row names a parameter, the value the host sends and a check of whatever shows it. For
    // the switches, parameter 30 is switch 30 - 24 = 6, tried once above and once below one half.
    const Case cases[] = {
        {30, 0.6f, [](EditorTest& t) { EXPECT_TRUE(t.editor->getWheel()->getTriggerSwitch(6)); }},
        {30, 0.4f, [](EditorTest& t) { EXPECT_FALSE(t.editor->getWheel()->getTriggerSwitch(6)); }},
        {18, 0.9f,
         [](EditorTest& t) {
             // One parameter feeds two views, its own control and the panner's copy, and both have
             // to follow.
             EXPECT_FLOAT_EQ(t.control(18)->getValue(), 0.9f);
             EXPECT_FLOAT_EQ(t.editor->getPanner()->getPathSpeed(), 0.9f);
         }},
        {19, 1.f,
         [](EditorTest& t) {
             EXPECT_FLOAT_EQ(t.control(19)->getValue(), 1.f);
             EXPECT_TRUE(t.editor->getPanner()->getPanWrap());
         }},
        {19, 0.f, [](EditorTest& t) { EXPECT_FALSE(t.editor->getPanner()->getPanWrap()); }},
        {2, 0.5f,
         [](EditorTest& t) {
             EXPECT_FLOAT_EQ(t.control(2)->getValue(), 0.5f);
             EXPECT_EQ(t.readout(2), t.display(2) + "%");
         }},
        {21, 0.2f, [](EditorTest& t) { EXPECT_EQ(t.readout(21), t.display(21) + "dB"); }},
        {0, 0.5f,
         [](EditorTest& t) {
             auto* n = dynamic_cast<CHVNumerical*>(t.control(0));
             EXPECT_EQ(std::string(n->getValueString()), t.display(0));
             EXPECT_NE(t.display(0).find('/'), std::string::npos);
         }},
        // The loop length's text follows the triplet switch.
        {1, 1.f,
         [](EditorTest& t) {
             auto* n = dynamic_cast<CHVNumerical*>(t.control(0));
             EXPECT_EQ(std::string(n->getValueString()), t.display(0));
             // Only the triplet switch changed; the loop length still has the 0.5 of the row
             // before. Its text depends on both parameters, so changing either one has to refresh
             // it.
             EXPECT_EQ(t.display(0), "1/16T");
         }},
        {3, 0.6f,
         [](EditorTest& t) {
             EXPECT_FLOAT_EQ(t.control(3)->getValue(),
                             t.fx->getParameterManager()->getNaturalValue(3));
         }},
        {12, 0.7f,
         [](EditorTest& t) {
             EXPECT_FLOAT_EQ(t.editor->getLowpassDisplay()->getValue(12L), 0.7f);
         }},
        {16, 0.3f,
         [](EditorTest& t) { EXPECT_NEAR(t.editor->getPanner()->getValue(16), 0.3f, 1e-6); }},
        {5, 0.37f,
         [](EditorTest& t) {
             EXPECT_FLOAT_EQ(t.editor->getWheel()->getUpperValue(), 0.37f);
             // The wheel keeps track of values the user changed, so they can be passed on. A value
             // coming from the effect must not be marked that way, or it would go back as an edit.
             EXPECT_FALSE(t.editor->getWheel()->hasChangedValues());
         }},
        {kParamClock, 1.f, [](EditorTest& t) { EXPECT_FLOAT_EQ(t.control(40)->getValue(), 1.f); }},
        {kParamClock, 0.5f,
         [](EditorTest& t) { EXPECT_FLOAT_EQ(t.control(40)->getValue(), 0.5f); }},
        {kParamOwnTempo, 1.f,
         [](EditorTest& t) {
             auto* n = dynamic_cast<CHVNumerical*>(t.control(41));
             // The own tempo runs from 20 to 300, so the parameter's upper end shows 300 in the
             // control.
             EXPECT_FLOAT_EQ(n->getValue(), 300.f);
             EXPECT_EQ(std::string(n->getValueString()), t.display(41));
         }},
        {kParamBar, 0.f, [](EditorTest& t) { EXPECT_FLOAT_EQ(t.control(42)->getValue(), 0.f); }},
        {kParamSwing, 0.5f,
         [](EditorTest& t) {
             EXPECT_FLOAT_EQ(t.control(43)->getValue(), 0.5f);
             EXPECT_EQ(t.readout(43), t.display(43) + t.label(43));
         }},
        {kParamPitch, 0.f,
         [](EditorTest& t) {
             EXPECT_FLOAT_EQ(t.control(44)->getValue(), 0.f);
             EXPECT_EQ(t.readout(44), t.display(44) + t.label(44));
             // The pitch runs from 12 semitones down to 12 up, so the value 0 stands for -12 and
             // the text has to contain that number.
             EXPECT_NE(t.display(44).find("12"), std::string::npos);
         }},
        {kParamPitchRandomize, 0.25f,
         [](EditorTest& t) { EXPECT_EQ(t.readout(45), t.display(45) + t.label(45)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
        fx->setParameter(c.id, c.value);
        // The controls are only promised to be current after an idle call, so each check comes
        // after one and not directly after the change.
        editor->idle();
        c.check(*this);
    }
    // Host automation is not sent back to the host.
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
}

// A drag over the switch ring paints: the first switch decides the new state and each crossed
// switch receives it. Switches 3, 4 and 5 are parameters 27, 28 and 29.
TEST_F(EditorTest, DragAcrossThreeWheelSwitchesAutomatesThemInAscendingOrderInsideGestures) {
    for (int id : {27, 29}) {
        fx->setParameter(id, 0.f);
    }
    fx->setParameter(28, 1.f); // painted over as well, and reported
    // The parameter changes above are preparation, so anything recorded for them is dropped before
    // the drag.
    host.clear();
    CVorlexWheel* wheel = editor->getWheel();
    // The pressed switch is off, so this drag turns switches on.
    frame->mouseDown(switchPoint(*wheel, 3), kLeftClick);
    frame->mouseMoved(switchPoint(*wheel, 4), kLeftClick);
    frame->mouseMoved(switchPoint(*wheel, 5), kLeftClick);
    frame->mouseUp(switchPoint(*wheel, 5), kLeftClick);

    EXPECT_EQ(automatedIds(), (std::vector<int32_t>{27, 28, 29}));
    for (const HostCall& c : host.callsOf(audioMasterAutomate)) {
        EXPECT_FLOAT_EQ(c.opt, 1.f);
    }
    for (int id : {27, 28, 29}) {
        EXPECT_FLOAT_EQ(fx->getParameter(id), 1.f) << id;
    }
    // Each id changes inside a gesture of its own that ends with the drag; the wheel's own
    // tag never reaches the host.
    std::vector<std::pair<int32_t, int32_t>> gestures;
    // Goes through the complete record because the order between begin, change and end matters,
    // and separate lists per opcode would lose it.
    for (const HostCall& c : host.allCalls()) {
        if (c.opcode == audioMasterBeginEdit || c.opcode == audioMasterEndEdit ||
            c.opcode == audioMasterAutomate) {
            gestures.emplace_back(c.opcode, c.index);
        }
    }
    // A parameter's gesture begins when the drag first reaches its switch, directly before its
    // change. The three stay open together and end in the same order once the button is released.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {audioMasterBeginEdit, 27}, {audioMasterAutomate, 27},  {audioMasterBeginEdit, 28},
        {audioMasterAutomate, 28},  {audioMasterBeginEdit, 29}, {audioMasterAutomate, 29},
        {audioMasterEndEdit, 27},   {audioMasterEndEdit, 28},   {audioMasterEndEdit, 29}};
    EXPECT_EQ(gestures, expected);
}

TEST_F(EditorTest, ClickingALitSwitchAndDraggingTurnsTheCrossedSwitchesOff) {
    for (int id : {24, 25, 26}) {
        fx->setParameter(id, 1.f);
    }
    host.clear();
    CVorlexWheel* wheel = editor->getWheel();
    // The pressed switch is lit, so this drag turns switches off. The decision holds for the whole
    // drag: returning to a switch must not light it again.
    frame->mouseDown(switchPoint(*wheel, 0), kLeftClick);
    frame->mouseMoved(switchPoint(*wheel, 1), kLeftClick);
    frame->mouseMoved(switchPoint(*wheel, 0, 95), kLeftClick); // back over the first
    frame->mouseMoved(switchPoint(*wheel, 1, 95), kLeftClick);
    frame->mouseUp(switchPoint(*wheel, 1), kLeftClick);
    EXPECT_FLOAT_EQ(fx->getParameter(24), 0.f);
    EXPECT_FLOAT_EQ(fx->getParameter(25), 0.f);
    // Switch 2 was lit as well but the mouse did not reach it, so it keeps its state.
    EXPECT_FLOAT_EQ(fx->getParameter(26), 1.f);
    EXPECT_FALSE(wheel->getTriggerSwitch(0));
}

TEST_F(EditorTest, TheLowestKeyPlaysKeyZeroAndItsReleaseReleasesIt) {
    CVorlexKybd* keys = editor->getKeyboard();
    // A point on the leftmost key. Key 0 is the lowest value there is, so a check that takes zero
    // for "no key" would fail here.
    const CPoint key0(62, 300);
    frame->mouseDown(key0, kLeftClick);
    ASSERT_EQ(fx->notes.size(), 1u);
    EXPECT_EQ(fx->notes[0].key, 0);
    EXPECT_TRUE(fx->notes[0].on);
    EXPECT_TRUE(keys->getKeyState(0)); // lit by the effect's answer
    frame->mouseUp(key0, kLeftClick);
    // The release has to name the same key as the press, or the note would keep sounding.
    ASSERT_EQ(fx->notes.size(), 2u);
    EXPECT_EQ(fx->notes[1].key, 0);
    EXPECT_FALSE(fx->notes[1].on);
    EXPECT_FALSE(keys->getKeyState(0));
    // The keyboard's gesture names no parameter.
    EXPECT_TRUE(host.callsOf(audioMasterBeginEdit).empty());
}

// A press and a release arrive, but only one of them may trigger. Were both to do so, the list
// would have twice as many ids.
TEST_F(EditorTest, TheRandomizeButtonRandomizesOncePerPress) {
    click(CPoint(655, 270));
    const std::vector<int32_t> ids = automatedIds();
    ASSERT_EQ(ids.size(), static_cast<size_t>(kNumParams));
    for (int id = 0; id < kNumParams; ++id) {
        // The parameters are reported in ascending order, each once, and outside of any gesture.
        EXPECT_EQ(ids[id], id);
    }
    EXPECT_TRUE(host.callsOf(audioMasterBeginEdit).empty());
    // Randomizing changes the effect, and the controls pick the new values up with the idle call.
    editor->idle();
    for (int id : kPlainControls) {
        EXPECT_FLOAT_EQ(control(id)->getValue(), fx->getParameter(id)) << id;
    }
}

// The whole band around the program selector acts as one button. The about image is modal, so the
// next click goes to it wherever it lands and closes it.
TEST_F(EditorTest, TheTitleBandOpensTheAboutImageAndSendsNoParameterChange) {
    // Left of the program selector, just left of the band's centre, and right of the selector.
    for (const CPoint& p :
         {CPoint(kTitleBandClickX, kTitleBandClickY), CPoint(350, 20), CPoint(700, 40)}) {
        SCOPED_TRACE(p.h);
        click(p);
        CView* about = frame->getModalView();
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(about->isTypeOf("CSplashScreenView"));
        EXPECT_EQ(about->getViewSize(), asRect<CRect>(kAboutDisplayLayout));
        click(CPoint(360, 200));
        EXPECT_EQ(frame->getModalView(), nullptr);
    }
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
    EXPECT_TRUE(host.callsOf(audioMasterBeginEdit).empty());
}

TEST_F(EditorTest, SliderDragReachesTheHostInsideAGestureAndCtrlClickSetsTheDefault) {
    // At value 0 the handle sits at the left end, where the mouse presses next. The drag to the
    // right then has a known starting point.
    fx->setParameter(2, 0.f);
    host.clear();
    frame->mouseDown(CPoint(18, 121), kLeftClick); // on the handle at the left end
    frame->mouseMoved(CPoint(48, 121), kLeftClick);
    frame->mouseUp(CPoint(48, 121), kLeftClick);
    const std::vector<HostCall> calls = host.allCalls();
    // Begin, at least one change, and end make three calls. The number of changes in between is
    // left open, while the first and last call are fixed.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(calls.front().index, 2);
    EXPECT_EQ(calls.back().opcode, audioMasterEndEdit);
    EXPECT_EQ(calls.back().index, 2);
    EXPECT_GT(fx->getParameter(2), 0.f);

    host.clear();
    click(CPoint(60, 121), kLeftClick | kControl);
    // The drag left some other value above 0, so reaching 0.5 shows that the click used the
    // default and not the position of the mouse.
    EXPECT_FLOAT_EQ(fx->getParameter(2), 0.5f);
    EXPECT_EQ(automatedIds(), std::vector<int32_t>{2});
}

// The learn click works as a toggle on the same control. In both directions the editor takes the
// click before the slider, so the parameter does not jump to the mouse position.
TEST_F(EditorTest, ALearnClickOnASliderOutlinesItAndTheSameClickEndsIt) {
    const float before = fx->getParameter(2);
    click(CPoint(60, 121), kLearnClick);
    EXPECT_EQ(frame->getPupilControl(), control(2));
    EXPECT_FLOAT_EQ(fx->getParameter(2), before); // the click is the editor's, not the slider's
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
    click(CPoint(60, 121), kLearnClick);
    EXPECT_EQ(frame->getPupilControl(), nullptr);
    // Learning ended: a controller now moves nothing.
    bindAndDrive(20, 127);
    EXPECT_FLOAT_EQ(fx->getParameter(2), before);
}

TEST_F(EditorTest, TwoMessagesOfOneControllerBindTheLearnedSliderAndRemoveTheOutline) {
    click(CPoint(150, 121), kLearnClick); // "Repeats Randomize"
    EXPECT_EQ(frame->getPupilControl(), control(4));
    bindAndDrive(21, 127);
    EXPECT_EQ(frame->getPupilControl(), nullptr);
    EXPECT_FLOAT_EQ(fx->getParameter(4), 1.f);
    // The controller message changed the effect and not the slider. The slider and its text follow
    // with this call.
    editor->idle();
    EXPECT_FLOAT_EQ(control(4)->getValue(), 1.f);
    EXPECT_EQ(readout(4), display(4) + "%");
}

// The panner holds parameters 16 and 17, but a learn click cannot tell them apart and chooses 17
// whether it hits the handle or the empty area.
TEST_F(EditorTest, ALearnClickAnywhereOnThePannerLearnsPanPosition) {
    CRect handle;
    // The handle's place depends on the current values, so it is asked for and not written down as
    // a fixed point.
    editor->getPanner()->getHandleLocation(*editor->getPanner()->getHandles().front(), handle);
    const CPoint points[] = {handle.getCenter(), CPoint(17, 205), CPoint(112, 159)};
    int value = 0;
    for (const CPoint& p : points) {
        SCOPED_TRACE(testing::Message() << p.h << "," << p.v);
        click(p, kLearnClick);
        EXPECT_EQ(frame->getPupilControl(), editor->getPanner());
        // Alternates 127, 0, 127 over the three points. Each round has to move the parameter to
        // the other end, so a value left from the round before cannot pass.
        value = value == 0 ? 127 : 0;
        bindAndDrive(30, value);
        EXPECT_FLOAT_EQ(fx->getParameter(17), value / 127.f);
        EXPECT_EQ(frame->getPupilControl(), nullptr);
    }
}

// Keys belong to no parameter, so there is nothing to learn. The click is still used up, because
// otherwise it would play the note.
TEST_F(EditorTest, ALearnClickOnTheKeyboardNeitherPlaysNorLearns) {
    click(CPoint(62, 300), kLearnClick);
    EXPECT_TRUE(fx->notes.empty());
    EXPECT_EQ(frame->getPupilControl(), nullptr);
    EXPECT_FALSE(editor->getKeyboard()->getKeyState(0));
}

// The wheel is one control for eighteen parameters: two rings and sixteen switches. A learn click
// therefore has to find out which part was hit, and the wheel remembers that part to draw its
// outline.
TEST_F(EditorTest, LearnClicksOnTheWheelLearnItsParts) {
    CVorlexWheel* wheel = editor->getWheel();
    const CPoint c = wheel->getCenter();
    struct Case {
        CPoint where;
        int id; // -1: the click does nothing
        int area;
    };
    // The points are given from the wheel's centre, with v growing downwards: 53 below it lies the
    // lower ring, parameter 6. Switch 12 is parameter 24 + 12 = 36.
    const Case cases[] = {
        {switchPoint(*wheel, 12), 36, CVorlexWheel::kAreaTriggers},
        {CPoint(c.h, c.v + 53), 6, CVorlexWheel::kAreaLowerSlider},
        {CPoint(c.h - 20, c.v - 50), 5, CVorlexWheel::kAreaUpperSlider},
        // Just inside the switch ring's inner edge: the ring's area, but no switch.
        {CPoint(c.h + 90, c.v - 5), -1, CVorlexWheel::kAreaNone},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "id " << k.id);
        click(k.where, kLearnClick);
        // A learn click on a part without a parameter must leave no outline at all. There is
        // nothing to bind, so the remaining checks do not apply.
        if (k.id < 0) {
            EXPECT_EQ(frame->getPupilControl(), nullptr);
            EXPECT_EQ(wheel->getLearnArea(), CVorlexWheel::kAreaNone);
            continue;
        }
        EXPECT_EQ(frame->getPupilControl(), wheel);
        EXPECT_EQ(wheel->getLearnArea(), k.area);
        // Filled with ones so that the result below can only come from the call. The frame's own
        // outline goes to a place outside the window and stays invisible.
        CRect r(1, 1, 1, 1);
        frame->getHighlightRect(wheel->getTag(), r);
        EXPECT_EQ(r, CRect(-100, -100, -100, -100)); // the wheel draws its own outline
        bindAndDrive(40, 127);
        EXPECT_FLOAT_EQ(fx->getParameter(k.id), 1.f);
        // Binding ends the learning, and the outline has to disappear both in the frame and in the
        // wheel's own record.
        EXPECT_EQ(wheel->getLearnArea(), CVorlexWheel::kAreaNone);
        EXPECT_EQ(frame->getPupilControl(), nullptr);
    }
}

TEST_F(EditorTest, TheFrameOutlinesTheControlRegisteredUnderTheLearnedId) {
    struct Step {
        long id;
        bool on;
        // The controls are only known once the window is open, so a row stores a function that
        // finds the expected one. Rows that return null or a derived class spell out the return
        // type, because a lambda converts to this pointer only with the exact type.
        CControl* (*expected)(EditorTest&);
    };
    // Each step starts from the outline the previous one left. That matters for 12: parameter 2 is
    // outlined before it, and as no control is registered under 12, the old outline has to vanish
    // and not stay on the wrong control.
    const Step steps[] = {
        {2, true, [](EditorTest& t) { return t.control(2); }},
        {4, true, [](EditorTest& t) { return t.control(4); }},
        {4, false, [](EditorTest&) -> CControl* { return nullptr; }},
        {2, true, [](EditorTest& t) { return t.control(2); }},
        // The low-pass display is registered under 11 only.
        {12, true, [](EditorTest&) -> CControl* { return nullptr; }},
        {11, true, [](EditorTest& t) { return t.control(11); }},
        {16, true, [](EditorTest& t) -> CControl* { return t.editor->getPanner(); }},
        {17, true, [](EditorTest& t) -> CControl* { return t.editor->getPanner(); }},
        {30, true, [](EditorTest& t) -> CControl* { return t.editor->getWheel(); }},
        {30, false, [](EditorTest&) -> CControl* { return nullptr; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.id << (s.on ? " on" : " off"));
        editor->highlightControl(s.id, s.on);
        EXPECT_EQ(frame->getPupilControl(), s.expected(*this));
    }
    editor->highlightControl(30, true);
    EXPECT_EQ(editor->getWheel()->getLearnArea(), CVorlexWheel::kAreaTriggers);
    // The switch index is the parameter id less 24, so 30 becomes 6.
    EXPECT_EQ(editor->getWheel()->getLearnSwitch(), 6);
    editor->highlightControl(30, false);
    EXPECT_EQ(editor->getWheel()->getLearnArea(), CVorlexWheel::kAreaNone);
}

// The clock and groove strip: a click edits, a learn click outlines, a controller then drives.
TEST_F(EditorTest, TheStripsControlsEditLearnAndBindUnderTheirIds) {
    struct Case {
        int id;
        CPoint click;      // a plain click here sets...
        float clickValue;  // ...this VST value (-1: a drag control, checked by the wheel test)
        CPoint learnPoint; // where a learn click outlines it
    };
    // Two-part controls are clicked at one part and learned at the other, so the learn click would
    // change the value if it reached the control. The tempo has no click value because it only
    // reacts to dragging and to the mouse wheel.
    const Case cases[] = {
        {kParamClock, CPoint(80, 345), 1.f, CPoint(20, 345)},   // "Own"
        {kParamClock, CPoint(20, 345), 0.f, CPoint(50, 345)},   // "Host"
        {kParamBar, CPoint(216, 345), 0.f, CPoint(250, 345)},   // "4/4"
        {kParamBar, CPoint(250, 345), 1.f, CPoint(216, 345)},   // "Host's bar"
        {kParamSwing, CPoint(377, 344), 1.f, CPoint(330, 344)}, // the slider's right end
        {kParamPitch, CPoint(411, 344), 0.f, CPoint(456, 344)}, // -12
        {kParamPitchRandomize, CPoint(625, 344), 1.f, CPoint(580, 344)},
        {kParamOwnTempo, CPoint(140, 345), -1.f, CPoint(140, 345)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        ASSERT_NE(control(c.id), nullptr);
        if (c.clickValue >= 0.f) {
            // Starts between the ends, so that a click which does nothing cannot pass as one that
            // set 0 or 1.
            fx->setParameter(c.id, 0.5f);
            editor->idle();
            host.clear();
            click(c.click);
            EXPECT_FLOAT_EQ(fx->getParameter(c.id), c.clickValue);
            const std::vector<int32_t> ids = automatedIds();
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(ids.back(), c.id);
        }
        const float before = fx->getParameter(c.id);
        click(c.learnPoint, kLearnClick);
        EXPECT_EQ(frame->getPupilControl(), control(c.id));
        EXPECT_FLOAT_EQ(fx->getParameter(c.id), before); // the learn click edits nothing
        // Picks the end farther from the current value, so the controller has to move the
        // parameter: from 1 it sends 0, from 0 it sends 127.
        const int value = before > 0.5f ? 0 : 127;
        // Adding the id gives each parameter its own controller number, 90 to 95 for ids 40 to 45.
        // Two rows of the same parameter use the same one and cannot disturb another binding.
        bindAndDrive(50 + c.id, value);
        EXPECT_EQ(frame->getPupilControl(), nullptr);
        EXPECT_FLOAT_EQ(fx->getParameter(c.id), value / 127.f);
        editor->idle();
        if (c.id == kParamOwnTempo) {
            // The tempo control holds beats per minute, so the two ends read 20 and 300 here and
            // not 0 and 1.
            EXPECT_FLOAT_EQ(control(c.id)->getValue(), value ? 300.f : 20.f);
        } else {
            EXPECT_FLOAT_EQ(control(c.id)->getValue(), fx->getParameter(c.id));
        }
    }
}

TEST_F(EditorTest, AnOwnTempoDragMovesItInsideAGestureWithinItsRange) {
    fx->setParameter(kParamOwnTempo, 0.5f);
    editor->idle();
    host.clear();
    const CPoint start(140, 345);
    frame->mouseDown(start, kLeftClick);
    frame->mouseMoved(CPoint(140, 335), kLeftClick); // up raises it
    frame->mouseUp(CPoint(140, 335), kLeftClick);
    VorlexParameterManager* params = fx->getParameterManager();
    // Half of the range from 20 to 300 is 20 + 0.5 * 280 = 160, so a higher tempo shows that
    // moving up raised it.
    EXPECT_GT(params->getNaturalValue(kParamOwnTempo), 160.f);
    const std::vector<HostCall> calls = host.allCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(calls.front().index, kParamOwnTempo);
    EXPECT_EQ(calls.back().opcode, audioMasterEndEdit);
    // A long drag stops at the end of the range.
    frame->mouseDown(start, kLeftClick);
    // Far above the window, much more than the range needs. The value has to stop at its end, and
    // the frame must keep sending the drag to the control although the mouse has left it.
    frame->mouseMoved(CPoint(140, -3000), kLeftClick);
    frame->mouseUp(CPoint(140, -3000), kLeftClick);
    EXPECT_FLOAT_EQ(params->getNaturalValue(kParamOwnTempo), 300.f);
    EXPECT_FLOAT_EQ(fx->getParameter(kParamOwnTempo), 1.f);
}

// The sweeper shows the position inside the loop and the highlight shows the current step. Once
// the transport stops the sweeper keeps its place, while the highlight goes on following the
// effect.
TEST_F(EditorTest, IdleMovesTheSweeperOnlyWhilePlayingAndAlwaysFollowsTheStep) {
    CVorlexWheel* wheel = editor->getWheel();
    host.recording = false;
    host.play(1.0);
    processFrames(*fx, 4096);
    editor->idle();
    bool playing = false;
    float position = 0.f;
    int step = -1;
    // Read after the idle call with no processing in between, so these are the same numbers the
    // editor worked with.
    fx->getTransportInfo(playing, position, step);
    ASSERT_TRUE(playing);
    EXPECT_FLOAT_EQ(wheel->getSweeperPosition(), position);
    EXPECT_EQ(wheel->getHighlightSwitch(), step);
    const float heldPosition = wheel->getSweeperPosition();

    // Only the playing bit is cleared; the host still answers with a time, as it does when the
    // user stops the song.
    host.time.flags &= ~kVstTransportPlaying;
    processFrames(*fx, 4096);
    editor->idle();
    fx->getTransportInfo(playing, position, step);
    ASSERT_FALSE(playing);
    EXPECT_FLOAT_EQ(wheel->getSweeperPosition(), heldPosition);
    EXPECT_EQ(wheel->getHighlightSwitch(), step);
    // Puts the shared host back, since tests outside this fixture do not set the time switch
    // themselves.
    host.timeAvailable = false;
    host.recording = true;
}

// The keyboard counts from note 48, so notes 50 and 49 are keys 2 and 1, a white and a black one.
TEST_F(EditorTest, NotesFromTheHostLightWhiteAndBlackKeysAndSuspendClearsThem) {
    sendNote(*fx, 50, true);
    sendNote(*fx, 49, true);
    CVorlexKybd* keys = editor->getKeyboard();
    EXPECT_TRUE(keys->getKeyState(2));
    EXPECT_TRUE(keys->getKeyState(1));
    // Suspending ends the notes without a note-off message, so the keys have to be cleared
    // separately or they would stay lit.
    fx->suspend();
    EXPECT_FALSE(keys->getKeyState(2));
    EXPECT_FALSE(keys->getKeyState(1));
}

// ---------------------------------------------------------------------------------------------
// The mouse wheel.

namespace {

CPoint centreOf(const CRect& r) {
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

struct WheelCase {
    const char* what;
    int id;
    float start;    // VST value set before the notch
    // For most rows this is a part of the 0 to 1 range. The repetitions and the tempo are compared
    // in natural values, so there 1 means one repeat or one beat per minute.
    float step;     // the change one notch up makes, in the control's units
    float fineStep; // the same with Shift
};

} // namespace

TEST_F(EditorTest, OneNotchMovesEachWheelControlOneStepAsAShortGesture) {
    // Fifteen loop lengths have fourteen gaps between them, hence 1/14. The pitch covers 24
    // semitones, so a notch is 1/24, and with Shift a fifth of that, 1/120.
    const WheelCase cases[] = {
        {"Loop Randomize", 2, 0.5f, 0.05f, 0.01f},
        {"Repeats Randomize", 4, 0.5f, 0.05f, 0.01f},
        {"Pan Direction/Speed", 18, 0.5f, 0.05f, 0.01f},
        {"Dir Randomize", 8, 0.5f, 0.05f, 0.01f},
        {"Volume", 21, 0.5f, 0.05f, 0.01f},
        {"Volume Decay", 22, 0.5f, 0.05f, 0.01f},
        {"Selected Beats ring", 5, 0.5f, 0.05f, 0.01f},
        {"Random Beats ring", 6, 0.5f, 0.05f, 0.01f},
        {"LPF handle", 11, 0.5f, 0.05f, 0.01f},
        {"HPF handle", 13, 0.5f, 0.05f, 0.01f},
        // A choice of fifteen straight lengths, and a count: one each, also with Shift.
        {"Loop Length", 0, 0.5f, 1.f / 14, 1.f / 14},
        {"Repetitions", 3, 0.4f, 1.f, 1.f},
        {"Swing", 43, 0.5f, 0.05f, 0.01f},
        {"Pitch Randomize", 45, 0.5f, 0.05f, 0.01f},
        // A semitone, and a bpm: the smallest steps that tell apart.
        {"Pitch", 44, 0.5f, 1.f / 24, 1.f / 120},
        {"Own Tempo", 41, 0.5f, 1.f, 1.f},
    };
    VorlexParameterManager* params = fx->getParameterManager();
    const CPoint centre = editor->getWheel()->getCenter();
    // The two rings are parts of one control, so the centre of its rectangle would hit neither.
    // Their points lie 53 above and 53 below the wheel's centre.
    auto where = [&](int id) {
        if (id == 5 || id == 6) {
            return CPoint(centre.h, centre.v + (id == 5 ? -53 : 53)); // on the inner ring
        }
        return centreOf(control(id)->getViewSize());
    };
    // The controls' own units: a count for the repeats, the VST value for the others.
    auto value = [&](int id) {
        return id == kParamRepetitions || id == kParamOwnTempo ? params->getNaturalValue(id)
                                                               : fx->getParameter(id);
    };
    // With triplets on there would be more lengths to choose from, and the step of 1/14 would be
    // wrong.
    fx->setParameter(kParamTriplets, 0.f);
    for (const WheelCase& w : cases) {
        for (const bool fine : {false, true}) {
            SCOPED_TRACE(std::string(w.what) + (fine ? " with Shift" : ""));
            // Reset before each notch, so the fine step is measured from the same start and not
            // from the result of the coarse one.
            fx->setParameter(w.id, w.start);
            editor->idle();
            const float before = value(w.id);
            host.clear();
            EXPECT_EQ(frame->mouseWheel(where(w.id), 1.f, fine ? long{kShift} : 0L),
                      kMouseEventHandled);
            // One of the two factors is 1 and the other 0, so the sum is the plain step or the
            // fine one.
            EXPECT_NEAR(value(w.id) - before, w.step * (fine ? 0 : 1) + w.fineStep * (fine ? 1 : 0),
                        1e-4);
            std::vector<std::pair<int32_t, int32_t>> gestures;
            for (const HostCall& call : host.allCalls()) {
                if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate ||
                    call.opcode == audioMasterEndEdit) {
                    gestures.emplace_back(call.opcode, call.index);
                }
            }
            // A notch has no press or release, so the gesture has to open and close around its
            // single change.
            const std::vector<std::pair<int32_t, int32_t>> expected = {{audioMasterBeginEdit, w.id},
                                                                       {audioMasterAutomate, w.id},
                                                                       {audioMasterEndEdit, w.id}};
            EXPECT_EQ(gestures, expected);
        }
    }
}

TEST_F(EditorTest, TheWheelDownLowersAndStopsAtTheEndWithoutTellingTheHost) {
    const CPoint slider = centreOf(control(2)->getViewSize());
    fx->setParameter(2, 0.5f);
    editor->idle();
    frame->mouseWheel(slider, -1.f, 0);
    EXPECT_NEAR(fx->getParameter(2), 0.45f, 1e-6);
    fx->setParameter(2, 1.f);
    editor->idle();
    host.clear();
    // The notch still counts as handled, as the slider under the mouse accepts it. The value
    // cannot rise above 1, and without a change the host is not told anything, not even an empty
    // gesture.
    EXPECT_EQ(frame->mouseWheel(slider, 1.f, 0), kMouseEventHandled);
    EXPECT_FLOAT_EQ(fx->getParameter(2), 1.f);
    EXPECT_TRUE(host.allCalls().empty());
    // Triplets offer twenty-two lengths: the step follows.
    fx->setParameter(kParamTriplets, 1.f);
    fx->setParameter(kParamLoopLength, 0.f);
    editor->idle();
    frame->mouseWheel(centreOf(control(kParamLoopLength)->getViewSize()), 1.f, 0);
    // Twenty-two lengths have twenty-one gaps, so one notch up from 0 gives 1/21.
    EXPECT_NEAR(fx->getParameter(kParamLoopLength), 1.f / 21, 1e-5);
}

TEST_F(EditorTest, ControlsWithoutAWheelBehaviourIgnoreIt) {
    editor->idle();
    host.clear();
    // Taken before the notches: a button, the bit resolution and a trigger switch. Not handled
    // means the frame found nobody for the event, and the values must be untouched.
    const float before[] = {fx->getParameter(1), fx->getParameter(20), fx->getParameter(24)};
    EXPECT_EQ(frame->mouseWheel(centreOf(control(1)->getViewSize()), 1.f, 0),
              kMouseEventNotHandled); // a button
    EXPECT_EQ(frame->mouseWheel(centreOf(control(20)->getViewSize()), 1.f, 0),
              kMouseEventNotHandled); // the bit resolution read-out
    EXPECT_EQ(frame->mouseWheel(switchPoint(*editor->getWheel(), 0), 1.f, 0),
              kMouseEventNotHandled); // a trigger switch
    EXPECT_EQ(frame->mouseWheel(CPoint(360, 183), 1.f, 0), kMouseEventNotHandled); // the centre
    EXPECT_FLOAT_EQ(fx->getParameter(1), before[0]);
    EXPECT_FLOAT_EQ(fx->getParameter(20), before[1]);
    EXPECT_FLOAT_EQ(fx->getParameter(24), before[2]);
    EXPECT_TRUE(host.allCalls().empty());
    // Nothing moves under a drag, nor through the about box.
    const CPoint slider = centreOf(control(2)->getViewSize());
    fx->setParameter(2, 0.5f);
    // The button stays down here, so the notch comes in the middle of a drag on another control
    // and is refused. The press does change parameter 24, which is why its value was compared
    // before.
    frame->mouseDown(switchPoint(*editor->getWheel(), 0), kLeftClick);
    EXPECT_EQ(frame->mouseWheel(slider, 1.f, 0), kMouseEventNotHandled);
    frame->mouseUp(switchPoint(*editor->getWheel(), 0), kLeftClick);
    // Opens the about image over the window. The slider lies below it and must not react until it
    // is closed.
    click(CPoint(100, 20));
    EXPECT_EQ(frame->mouseWheel(slider, 1.f, 0), kMouseEventNotHandled);
    EXPECT_FLOAT_EQ(fx->getParameter(2), 0.5f);
}

// ---------------------------------------------------------------------------------------------
// The program selector.

TEST_F(EditorTest, TheSelectorsArrowsStepThroughTheProgramsAndTellTheHost) {
    CVorlexProgramSelector* selector = editor->getProgramSelector();
    ASSERT_NE(selector, nullptr);
    // The title band still has to react at this point, just left of the centre, so the selector
    // may not cover it.
    EXPECT_FALSE(selector->getViewSize().pointInside(CPoint(350, 20)));
    EXPECT_GT(selector->getViewSize().left, 360); // right of the band's centre
    fx->setProgram(0);
    editor->idle();
    host.clear();
    click(centreOf(selector->getNextArrowRect()));
    EXPECT_EQ(fx->getProgram(), 1);
    // The selector already shows the new program without an idle call. The other controls need
    // one, which follows.
    EXPECT_EQ(selector->getCurrentProgram(), 1);
    EXPECT_EQ(host.callsOf(audioMasterUpdateDisplay).size(), 1u);
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty()); // a program change, not automation
    // The controls show the new program.
    editor->idle();
    EXPECT_FLOAT_EQ(control(2)->getValue(), fx->getParameter(2));
    click(centreOf(selector->getPreviousArrowRect()));
    click(centreOf(selector->getPreviousArrowRect()));
    // From program 1 the first click leads to 0 and the second wraps to 31, the last of 32.
    EXPECT_EQ(fx->getProgram(), 31); // round from the first to the last
    // One notice for the step forward and two for the steps back, so the wrap is reported like any
    // other change.
    EXPECT_EQ(host.callsOf(audioMasterUpdateDisplay).size(), 3u);
}

// The list is a modal view over the window with one row per program. Its row rectangles can be
// asked for while it is closed, which the loop uses to check names and places first.
TEST_F(EditorTest, TheSelectorsListShowsEveryProgramAndARowSelectsIt) {
    CVorlexProgramSelector* selector = editor->getProgramSelector();
    for (int i = 0; i < Vorlex::kNumPrograms; ++i) {
        char name[64] = {0};
        fx->getProgramNameIndexed(0, i, name);
        EXPECT_STREQ(selector->getProgramName(i), name) << i;
        // Every row inside the window, below the band.
        const CRect row = selector->getRowRect(i);
        EXPECT_GE(row.top, 40);
        EXPECT_LE(row.right, frame->getWidth());
        EXPECT_LE(row.bottom, frame->getHeight());
    }
    host.clear();
    click(centreOf(selector->getNameRect()));
    ASSERT_TRUE(selector->isListOpen());
    EXPECT_TRUE(frame->getModalView()->isTypeOf("CVorlexProgramList"));
    click(centreOf(selector->getRowRect(17)));
    EXPECT_FALSE(selector->isListOpen());
    EXPECT_EQ(fx->getProgram(), 17);
    EXPECT_EQ(host.callsOf(audioMasterUpdateDisplay).size(), 1u);
    // A click beside the rows closes the list and chooses nothing.
    click(centreOf(selector->getNameRect()));
    ASSERT_TRUE(selector->isListOpen());
    // Left of the rows. The modal list gets this click as well, so the control below it does not
    // react while the list closes.
    click(CPoint(20, 300));
    EXPECT_FALSE(selector->isListOpen());
    EXPECT_EQ(fx->getProgram(), 17);
    EXPECT_EQ(host.callsOf(audioMasterUpdateDisplay).size(), 1u);
    // Closing the window with the list open leaves nothing behind.
    click(centreOf(selector->getNameRect()));
    // The list is still open at this point, and its modal view has to go down with the frame that
    // holds it.
    editor->close();
    EXPECT_TRUE(editor->open(nullptr));
    frame = editor->getHighlightFrame();
    EXPECT_EQ(frame->getModalView(), nullptr);
}

TEST_F(EditorTest, TheSelectorFollowsTheHostsProgramChangesAndNameEdits) {
    CVorlexProgramSelector* selector = editor->getProgramSelector();
    fx->dispatcher(effSetProgram, 0, 9, nullptr, 0);
    editor->idle();
    EXPECT_EQ(selector->getCurrentProgram(), 9);
    char renamed[] = "Renamed By Host";
    // The opcode renames the current program, which is 9 since the call above. The array is
    // writable because the dispatcher takes a pointer to non-const data.
    fx->dispatcher(effSetProgramName, 0, 0, renamed, 0);
    editor->idle();
    EXPECT_STREQ(selector->getProgramName(9), "Renamed By Host");
    // Out-of-range host changes leave it where it was.
    fx->dispatcher(effSetProgram, 0, 32, nullptr, 0);
    editor->idle();
    EXPECT_EQ(selector->getCurrentProgram(), 9);
}

// ---------------------------------------------------------------------------------------------
// The scale from the host.

namespace {

constexpr int32_t kScaleIndex = 0x50726553;  // 'PreS'
// Both numbers have to match for the call to count as a scale message. The scale itself travels in
// the dispatcher's float argument.
constexpr intptr_t kScaleValue = 0x41654373; // 'AeCs'

intptr_t sendScale(Vorlex& fx, float scale) {
    return fx.dispatcher(effVendorSpecific, kScaleIndex, kScaleValue, nullptr, scale);
}

std::pair<int, int> reportedSize(Vorlex& fx) {
    ERect* r = nullptr;
    fx.dispatcher(effEditGetRect, 0, 0, &r, 0);
    // If no rectangle came back the size is -1 by -1, which matches no expected pair and fails the
    // comparison.
    return r ? std::make_pair(r->right - r->left, r->bottom - r->top) : std::make_pair(-1, -1);
}

} // namespace

TEST(EditorScale, TheHostsScaleSetsTheReportedSizeClampedToOneToFour) {
    TestHost::get().recording = false;
    auto fx = makeVorlex();
    struct Case {
        float scale;
        int width, height;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The size is 720 by 370 times the scale, so 1.5 gives 1080 by 555. Values under 1 and minus
    // infinity count as 1, values over 4 and infinity as 4, which gives 2880 by 1480. A value that
    // is not a number falls back to 1.
    const Case cases[] = {
        {2.f, 1440, 740},  {1.5f, 1080, 555}, {3.f, 2160, 1110},
        {1.f, 720, 370},   {0.25f, 720, 370}, {-inf, 720, 370},
        {9.f, 2880, 1480}, {inf, 2880, 1480}, {std::nanf(""), 720, 370},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The answer is 1 for out-of-range values too: the message was understood, and the scale
        // was brought into range.
        EXPECT_EQ(sendScale(*fx, c.scale), 1);
        EXPECT_EQ(reportedSize(*fx), std::make_pair(c.width, c.height));
    }
    // Another value with the same index is not the scale call.
    sendScale(*fx, 2.f);
    EXPECT_EQ(fx->dispatcher(effVendorSpecific, kScaleIndex, 0, nullptr, 3.f), 0);
    EXPECT_EQ(reportedSize(*fx), std::make_pair(1440, 740));
    // The window opens at the host's scale.
    VorlexEditor* editor = editorOf(*fx);
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_EQ(editor->getFrame()->getScale(), 2.0);
    // The frame keeps its layout in design units and only its device size grows with the scale.
    EXPECT_EQ(editor->getFrame()->getDeviceWidth(), 1440);
    EXPECT_EQ(editor->getFrame()->getDeviceHeight(), 740);
    editor->close();
}

// While the window is open a new scale is only noted down, and the next idle call applies it.
// Several changes between two idle calls lead to one resize, to the last value.
TEST(EditorScale, ChangesWhileOpenResizeOncePerIdleToTheLatestScale) {
    TestHost& host = TestHost::get();
    host.recording = true;
    host.resizes = true;
    auto fx = makeVorlex();
    VorlexEditor* editor = editorOf(*fx);
    ASSERT_TRUE(editor->open(nullptr));
    host.clear();
    for (float s : {2.f, 3.f, 1.5f}) {
        sendScale(*fx, s);
    }
    EXPECT_TRUE(host.callsOf(audioMasterSizeWindow).empty()); // not before the idle
    EXPECT_EQ(editor->getFrame()->getScale(), 1.0);
    editor->idle();
    const std::vector<HostCall> resizes = host.callsOf(audioMasterSizeWindow);
    ASSERT_EQ(resizes.size(), 1u);
    // The host receives the width in the index and the height in the value argument: 720 * 1.5 =
    // 1080 and 370 * 1.5 = 555.
    EXPECT_EQ(resizes[0].index, 1080);
    EXPECT_EQ(resizes[0].value, 555);
    EXPECT_EQ(editor->getFrame()->getScale(), 1.5);
    editor->idle();
    // The same scale again must not ask the host for another resize, so the count stays at one.
    sendScale(*fx, 1.5f); // no change
    editor->idle();
    EXPECT_EQ(host.callsOf(audioMasterSizeWindow).size(), 1u);
    editor->close();
}

// The host turns the resize down, so its window stays at the old size and shows only the upper
// left part of the larger drawing. The frame still has to use the new scale for drawing and for
// the mouse alike, or clicks would miss what is seen.
TEST(EditorScale, AHostThatNeverResizesKeepsCorrectDrawingAndMouseMapping) {
    TestHost& host = TestHost::get();
    host.recording = true;
    host.resizes = false;
    auto fx = makeVorlex();
    VorlexEditor* editor = editorOf(*fx);
    ASSERT_TRUE(editor->open(nullptr));
    host.clear();
    sendScale(*fx, 2.f);
    editor->idle();
    // Restored before the first check that could end the test early, since later tests share this
    // host.
    host.resizes = true;
    EXPECT_EQ(host.callsOf(audioMasterSizeWindow).size(), 1u);
    CFrame* frame = editor->getFrame();
    EXPECT_EQ(frame->getScale(), 2.0);
    // Inside the part that shows (the old 720 x 370), clicks and pixels follow the new scale.
    fx->setParameter(24, 0.f);
    const CPoint design = switchPoint(*editor->getWheel(), 15); // up and left of the centre
    const CPoint device = frame->designToDevice(design);
    // A point outside the old size would not be visible to a user of this host, so the click below
    // would prove nothing.
    ASSERT_LT(device.h, 720);
    ASSERT_LT(device.v, 370);
    frame->deviceMouseDown(device, kLButton);
    frame->deviceMouseUp(device, kLButton);
    // Switch 15 is parameter 24 + 15 = 39. That it turned on shows that the device point was
    // converted back with the new scale.
    EXPECT_FLOAT_EQ(fx->getParameter(39), 1.f);
    frame->renderAll();
    // Reads the pixel at the same device point that was clicked. A lit switch has more blue than
    // red there, so drawing and mouse agree on where the switch is.
    const CColor lit = frame->getPixel(device.h, device.v);
    EXPECT_GT(lit.blue, lit.red);
    editor->close();
}
