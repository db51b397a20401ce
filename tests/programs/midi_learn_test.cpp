// SPDX-License-Identifier: MIT
#include "programs/midi_learn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---- Decoding --------------------------------------------------------------

struct DecodeCase {
    // Doubles as the test name through the lambda at the end of the suite, so GoogleTest needs
    // each label to be unique and free of spaces and punctuation.
    const char* label;
    uint8_t status, data1, data2;
    MidiMessage::Kind kind;
    int a; // controller or key
    // For ignored messages a and b stay 0 and are not compared; only the kind counts there.
    int b; // value, or on (1) / off (0)
};

// Names the case instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.label;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Decodes) {
    const DecodeCase& c = GetParam();
    const MidiMessage m = decodeMidi(c.status, c.data1, c.data2);
    // A wrong kind ends the case here, because the fields checked below have a meaning only for
    // the kind that was expected.
    ASSERT_EQ(c.kind, m.kind);
    if (c.kind == MidiMessage::kControlChange) {
        EXPECT_EQ(c.a, m.controller);
        EXPECT_EQ(c.b, m.value);
    } else if (c.kind == MidiMessage::kNote) {
        // Keys count from note 48: note 48 is key 0, note 60 is key 12 and note 64 is key 16, the
        // last one.
        EXPECT_EQ(c.a, m.key);
        EXPECT_EQ(c.b != 0, m.on);
    }
    // The byte form reads the same three bytes.
    const char bytes[4] = {static_cast<char>(c.status), static_cast<char>(c.data1),
                           static_cast<char>(c.data2), 0};
    // Where char is signed, a status such as 0xB0 arrives here as -80, so this form has to turn
    // each byte back into its unsigned value before it decodes. Comparing with the three-argument
    // result catches a missing conversion.
    const MidiMessage fromBytes = decodeMidi(bytes);
    // All fields are compared, whatever the kind. The fields a kind does not use must therefore
    // also come out the same from both forms.
    EXPECT_EQ(m.kind, fromBytes.kind);
    EXPECT_EQ(m.controller, fromBytes.controller);
    EXPECT_EQ(m.value, fromBytes.value);
    EXPECT_EQ(m.key, fromBytes.key);
    EXPECT_EQ(m.on, fromBytes.on);
}

constexpr auto CC = MidiMessage::kControlChange;
constexpr auto NOTE = MidiMessage::kNote;
constexpr auto IGN = MidiMessage::kIgnored;

// The upper half of the status byte picks the message and the lower half, the channel, makes no
// difference. The two message types treat a set high bit differently: a control change with one in
// either data byte is ignored, while a note has it masked off, so 0x80 | 60 is still key 12 and
// velocity 0x80 becomes 0, which means off. Controllers 123 and 126 are ignored, but 121 and 124
// pass as ordinary controllers.
INSTANTIATE_TEST_SUITE_P(
    Midi, DecodeTest,
    ::testing::Values(DecodeCase{"cc", 0xB0, 20, 64, CC, 20, 64},
                      DecodeCase{"ccOtherChannel", 0xBF, 7, 127, CC, 7, 127},
                      DecodeCase{"ccZero", 0xB3, 0, 0, CC, 0, 0},
                      DecodeCase{"cc121", 0xB0, 121, 0, CC, 121, 0},
                      DecodeCase{"cc124", 0xB0, 124, 0, CC, 124, 0},
                      DecodeCase{"allNotesOff", 0xB0, 123, 0, IGN, 0, 0},
                      DecodeCase{"allNotesOffCh5", 0xB4, 123, 127, IGN, 0, 0},
                      DecodeCase{"monoModeOn", 0xB0, 126, 1, IGN, 0, 0},
                      DecodeCase{"ccControllerHighBit", 0xB0, 0xFF, 10, IGN, 0, 0},
                      DecodeCase{"ccValueHighBit", 0xB0, 10, 0x90, IGN, 0, 0},
                      DecodeCase{"note48On", 0x90, 48, 100, NOTE, 0, 1},
                      DecodeCase{"note64On", 0x90, 64, 100, NOTE, 16, 1},
                      DecodeCase{"note47", 0x90, 47, 100, IGN, 0, 0},
                      DecodeCase{"note65", 0x90, 65, 100, IGN, 0, 0},
                      DecodeCase{"note0", 0x90, 0, 100, IGN, 0, 0},
                      DecodeCase{"note127", 0x90, 127, 100, IGN, 0, 0},
                      DecodeCase{"blackKey49", 0x9A, 49, 80, NOTE, 1, 1},
                      DecodeCase{"velocityZeroIsOff", 0x90, 60, 0, NOTE, 12, 0},
                      DecodeCase{"velocity128IsOff", 0x90, 60, 0x80, NOTE, 12, 0},
                      DecodeCase{"noteOff", 0x80, 60, 64, NOTE, 12, 0},
                      DecodeCase{"noteOffCh16", 0x8F, 62, 0, NOTE, 14, 0},
                      DecodeCase{"noteHighBitMasked", 0x90, 0x80 | 60, 64, NOTE, 12, 1},
                      DecodeCase{"polyPressure", 0xA0, 60, 64, IGN, 0, 0},
                      DecodeCase{"programChange", 0xC0, 5, 0, IGN, 0, 0},
                      DecodeCase{"channelPressure", 0xD0, 60, 0, IGN, 0, 0},
                      DecodeCase{"pitchBend", 0xE0, 0, 64, IGN, 0, 0},
                      DecodeCase{"sysexStart", 0xF0, 0x7E, 0x7F, IGN, 0, 0},
                      DecodeCase{"clock", 0xF8, 0, 0, IGN, 0, 0},
                      DecodeCase{"reset", 0xFF, 0xFF, 0xFF, IGN, 0, 0},
                      DecodeCase{"runningStatusData", 0x3C, 0x40, 0x00, IGN, 0, 0},
                      DecodeCase{"zeros", 0x00, 0x00, 0x00, IGN, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// With a single argument this picks the byte form, which must test the pointer before it reads a
// status from it.
TEST(Decode, NullBytesAreIgnored) {
    EXPECT_EQ(MidiMessage::kIgnored, decodeMidi(nullptr).kind);
}

// ---- Notes on the engine's key fields --------------------------------------

struct Note {
    int number;
    // The test sends each note with status 0x90, so a release can only be written as velocity 0.
    int velocity; // 0: off
};

struct KeyCase {
    const char* label;
    std::vector<Note> notes;
    // Expected after the last note; -1 means that no key is forced.
    int forcedKey;
    bool keyTrigger, dottedHeld, tripletHeld;
    // Listed in ascending order, because the test collects the lit keys from 0 upwards and
    // compares the two vectors element by element.
    std::vector<int> lit; // keys left lit
};

// Names the case instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.label;
}

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

// Replays the notes of a case through the decoder and applyNote, starting from untouched fields,
// and compares only the final state. What happens in between shows only through cases that stop
// earlier, such as note60On next to note60OnOff.
TEST_P(KeyTest, NotesDriveTheKeyFields) {
    const KeyCase& c = GetParam();
    int forcedKey = -1;
    bool keyTrigger = false, dottedHeld = false, tripletHeld = false;
    bool lit[kNumKeys] = {};
    for (const Note& n : c.notes) {
        const MidiMessage m = decodeMidi(static_cast<uint8_t>(0x90), static_cast<uint8_t>(n.number),
                                         static_cast<uint8_t>(n.velocity));
        // Notes outside 48 to 64 decode as ignored and must be skipped, since their key is no
        // valid index into lit.
        if (m.kind != MidiMessage::kNote) {
            continue;
        }
        applyNote(m.key, m.on, forcedKey, keyTrigger, dottedHeld, tripletHeld);
        // Light follows each key by itself, whatever applyNote makes of it. After 48 on, 50 on, 50
        // off, no key is forced any more, yet key 0 is still lit.
        lit[m.key] = m.on; // the effect's setKeyOn(key, on)
    }
    EXPECT_EQ(c.forcedKey, forcedKey);
    // The trigger is raised by a press and not taken back by the release: note60OnOff ends with
    // forcedKey at -1 and keyTrigger still true.
    EXPECT_EQ(c.keyTrigger, keyTrigger);
    EXPECT_EQ(c.dottedHeld, dottedHeld);
    EXPECT_EQ(c.tripletHeld, tripletHeld);
    std::vector<int> litKeys;
    for (int k = 0; k < kNumKeys; ++k) {
        if (lit[k]) {
            litKeys.push_back(k);
        }
    }
    EXPECT_EQ(c.lit, litKeys);
}

// Key 14 holds dotted and key 16 holds triplet, both without touching forcedKey or the trigger.
// The white keys up to 12 that appear here force their key, and the black keys only light. A
// release clears forcedKey only when it is the forced key that goes up: after 48 on and 50 on the
// forced key is 2, so 48 off leaves it at 2, while 50 off sets it to -1 and does not fall back to
// key 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"note60On", {{60, 100}}, 12, true, false, false, {12}},
        KeyCase{"note60OnOff", {{60, 100}, {60, 0}}, -1, true, false, false, {}},
        KeyCase{"secondKeyHeldAfterFirstReleased",
                {{48, 100}, {50, 100}, {48, 0}},
                2,
                true,
                false,
                false,
                {2}},
        KeyCase{"releaseOfTheHeldKeyEnds",
                {{48, 100}, {50, 100}, {50, 0}},
                -1,
                true,
                false,
                false,
                {0}},
        KeyCase{"velocityZeroAloneIsOff", {{60, 0}}, -1, false, false, false, {}},
        KeyCase{"lengthKey52", {{52, 1}}, 4, true, false, false, {4}},
        KeyCase{"lengthKey53", {{53, 1}}, 5, true, false, false, {5}},
        KeyCase{"lengthKey59", {{59, 1}}, 11, true, false, false, {11}},
        KeyCase{"dottedOn", {{62, 100}}, -1, false, true, false, {14}},
        KeyCase{"dottedOnOff", {{62, 100}, {62, 0}}, -1, false, false, false, {}},
        KeyCase{
            "dottedLeavesForcedKey", {{57, 100}, {62, 100}, {62, 0}}, 9, true, false, false, {9}},
        KeyCase{"tripletOn", {{64, 100}}, -1, false, false, true, {16}},
        KeyCase{"blackKeysOnlyLight",
                {{49, 100}, {51, 100}, {54, 100}, {56, 100}, {58, 100}},
                -1,
                false,
                false,
                false,
                {1, 3, 6, 8, 10}},
        KeyCase{"notes61And63OnlyLight", {{61, 100}, {63, 100}}, -1, false, false, false, {13, 15}},
        KeyCase{"outsideTheKeyboard", {{47, 100}, {65, 100}}, -1, false, false, false, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// applyNote has to accept std::atomic fields as well as the plain int and bool used above, so this
// test guards the call's types as much as its results.
TEST(Keys, WorksOnAtomicFields) {
    std::atomic<int> forcedKey{-1};
    std::atomic<bool> keyTrigger{false}, dottedHeld{false}, tripletHeld{false};
    applyNote(12, true, forcedKey, keyTrigger, dottedHeld, tripletHeld);
    EXPECT_EQ(12, forcedKey.load());
    EXPECT_TRUE(keyTrigger.load());
    applyNote(12, false, forcedKey, keyTrigger, dottedHeld, tripletHeld);
    EXPECT_EQ(-1, forcedKey.load());
}

// ---- Learning --------------------------------------------------------------

using Kind = MidiLearn::ControllerResult::Kind;

// One effect's learn state and map, fed as the effect's processEvents would.
class LearnTest : public ::testing::Test {
protected:
    // The value defaults to 64 because learning looks at the controller number; tests about
    // driving pass their own.
    MidiLearn::ControllerResult cc(int controller, int value = 64) {
        return learn.controller(controller, value);
    }
    // Raw bytes through the decoder; only control changes reach the learner.
    Kind feed(uint8_t status, uint8_t data1, uint8_t data2) {
        const MidiMessage m = decodeMidi(status, data1, data2);
        // Stops here without calling the learner, so an ignored message cannot change the learn
        // state or the last controller.
        if (m.kind != MidiMessage::kControlChange) {
            return Kind::kIgnored;
        }
        return learn.controller(m.controller, m.value).kind;
    }

    // Must be declared before learn: members are constructed in declaration order, and learn is
    // built on this map and writes its bindings into it.
    ControllerMap map;
    MidiLearn learn{map};
};

TEST_F(LearnTest, TwoConsecutiveChangesOfOneControllerBind) {
    const MidiLearn::ClickResult click = learn.handleSpecialClick(11);
    EXPECT_EQ(11, click.highlight);
    EXPECT_EQ(-1, click.unhighlight);
    EXPECT_EQ(MidiLearn::kArmed, learn.learnState());

    // Controller 20 is only remembered. The 21 that follows differs, so it replaces 20 as the
    // candidate, and the second 21 matches and binds.
    EXPECT_EQ(Kind::kLearnProgressed, cc(20).kind);
    EXPECT_EQ(Kind::kLearnProgressed, cc(21).kind);
    const MidiLearn::ControllerResult bound = cc(21);
    EXPECT_EQ(Kind::kBound, bound.kind);
    EXPECT_EQ(11, bound.id);
    EXPECT_EQ(21, bound.controller);

    EXPECT_EQ(MidiLearn::kIdle, learn.learnState());
    // Binding also forgets the candidate, so the next learning starts from nothing.
    EXPECT_EQ(-1, learn.lastController());
    EXPECT_EQ(21, map.controllerFor(11));
    // Walks all ids, to show that the abandoned candidate 20 was not bound to some other control
    // either.
    for (int id = 0; id < ControllerMap::kNumIds; ++id) {
        EXPECT_NE(20, map.controllerFor(id)) << "controller 20 bound to " << id;
    }
    // From now on the controller drives.
    EXPECT_EQ(Kind::kDrive, cc(21).kind);
}

TEST_F(LearnTest, AnotherControllerInBetweenStartsOver) {
    learn.handleSpecialClick(3);
    // No two neighbours are equal, so each change replaces the candidate and none completes a
    // pair, although 20 comes three times and 21 twice.
    const int sequence[] = {20, 21, 20, 21, 20};
    for (int c : sequence) {
        EXPECT_EQ(Kind::kLearnProgressed, cc(c).kind) << c;
    }
    EXPECT_EQ(MidiLearn::kArmed, learn.learnState());
    EXPECT_EQ(-1, map.controllerFor(3));
}

TEST_F(LearnTest, ClickingAnotherControlMovesLearning) {
    learn.handleSpecialClick(11);
    // A click on a different control while armed reports both sides, so the caller can take the
    // highlight off 11 and put it on 13 in one step. Nothing is unbound by the move.
    const MidiLearn::ClickResult moved = learn.handleSpecialClick(13);
    EXPECT_EQ(11, moved.unhighlight);
    EXPECT_EQ(13, moved.highlight);
    EXPECT_EQ(-1, moved.unbound);
    EXPECT_EQ(13, learn.learnId());
    // The first change makes 30 the candidate and the second binds it to 13, where learning now
    // points.
    cc(30);
    EXPECT_EQ(13, cc(30).id);
    EXPECT_EQ(30, map.controllerFor(13));
    EXPECT_EQ(-1, map.controllerFor(11));
}

TEST_F(LearnTest, SecondClickOnTheArmedControlCancelsAndUnlearns) {
    // Bound beforehand, so that the second click has something to remove. The result names the
    // control that lost its controller in unbound.
    map.bind(11, 21);
    learn.handleSpecialClick(11);
    const MidiLearn::ClickResult second = learn.handleSpecialClick(11);
    EXPECT_EQ(11, second.unhighlight);
    EXPECT_EQ(-1, second.highlight);
    EXPECT_EQ(11, second.unbound);
    EXPECT_EQ(MidiLearn::kIdle, learn.learnState());
    EXPECT_EQ(-1, map.controllerFor(11));

    // Without a binding there is nothing to unlearn.
    learn.handleSpecialClick(12);
    const MidiLearn::ClickResult cancel = learn.handleSpecialClick(12);
    EXPECT_EQ(12, cancel.unhighlight);
    EXPECT_EQ(-1, cancel.unbound);
}

TEST_F(LearnTest, TagsThatAreNoParameterAreIgnored) {
    // Covers both sides of the valid range and values far outside it. Narrowed to a 32-bit int, 1L
    // << 40 would become 0 and pass for the first id, so the range has to be checked on the long
    // itself.
    const long tags[] = {-1,   kNumParams, kNumParams + 1, kNumParams + 2,
                         1000, 1011,       -1000000,       1L << 40};
    // The idle pass must come first, because arming control 5 lasts for the rest of the test.
    for (bool armed : {false, true}) {
        if (armed) {
            learn.handleSpecialClick(5);
        }
        for (long tag : tags) {
            const MidiLearn::ClickResult r = learn.handleSpecialClick(tag);
            EXPECT_EQ(-1, r.highlight) << tag;
            EXPECT_EQ(-1, r.unhighlight) << tag;
            EXPECT_EQ(-1, r.unbound) << tag;
            // A bad tag neither arms nor cancels: learning stays on 5 if it was there, and stays
            // off if it was not.
            EXPECT_EQ(armed ? MidiLearn::kArmed : MidiLearn::kIdle, learn.learnState()) << tag;
            EXPECT_EQ(armed ? 5 : -1, learn.learnId()) << tag;
        }
    }
}

TEST_F(LearnTest, AllNotesOffAndMonoModeNeverReachLearning) {
    map.bind(2, 123); // even a bound 123 is not driven
    map.bind(4, 126);
    EXPECT_EQ(Kind::kIgnored, feed(0xB0, 123, 10));
    EXPECT_EQ(Kind::kIgnored, feed(0xB0, 126, 10));

    learn.handleSpecialClick(11);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Kind::kIgnored, feed(0xB0, 123, 0));
        EXPECT_EQ(Kind::kIgnored, feed(0xB5, 126, 0));
    }
    EXPECT_EQ(MidiLearn::kArmed, learn.learnState());
    // Even repeated 123 and 126 leave no candidate behind, on either channel.
    EXPECT_EQ(-1, learn.lastController());
    EXPECT_EQ(-1, map.controllerFor(11));
    // A controller that is seen twice still binds around them.
    EXPECT_EQ(Kind::kLearnProgressed, feed(0xB0, 7, 1));
    // An ignored message between two equal controllers does not break the pair: 7, 123, 7 still
    // binds, whereas 7, 20, 7 would start over.
    EXPECT_EQ(Kind::kIgnored, feed(0xB0, 123, 0));
    EXPECT_EQ(Kind::kBound, feed(0xB0, 7, 2));
}

TEST_F(LearnTest, IdleControllerDrivesItsParameters) {
    map.bind(11, 21);
    // Two parameters share controller 21, so one change has to reach both. The binding of 12 to 22
    // must stay out of the result.
    map.bind(13, 21);
    map.bind(12, 22);
    const struct {
        int value;
        float expected;
    } cases[] = {{127, 1.0f}, {64, 64 / 127.f}, {0, 0.f}, {1, 1 / 127.f}};
    // The value is divided by 127 and not by 128, so that the top position gives exactly 1. The
    // middle position 64 then lands slightly above one half, at about 0.504.
    for (const auto& c : cases) {
        const MidiLearn::ControllerResult r = cc(21, c.value);
        EXPECT_EQ(Kind::kDrive, r.kind);
        EXPECT_EQ(21, r.controller);
        EXPECT_FLOAT_EQ(c.expected, r.value) << c.value;
        EXPECT_GE(r.value, 0.f);
        EXPECT_LE(r.value, 1.f);
        std::vector<int> ids;
        // The result carries the controller and not the ids; the caller looks those up in the map,
        // which visits them in ascending order.
        map.forEachBoundTo(r.controller, [&](int id) { ids.push_back(id); });
        EXPECT_EQ((std::vector<int>{11, 13}), ids);
    }
    EXPECT_NEAR(0.504, cc(21, 64).value, 0.001);
}

TEST_F(LearnTest, OutOfRangeControlChangesAreIgnored) {
    // Each case breaks one limit, with the other number valid; both ranges are 0 to 127.
    const struct {
        int controller, value;
    } cases[] = {{-1, 10}, {128, 10}, {1000, 10}, {5, -1}, {5, 128}, {5, -128}};
    for (bool armed : {false, true}) {
        if (armed) {
            learn.handleSpecialClick(9);
        }
        for (const auto& c : cases) {
            EXPECT_EQ(Kind::kIgnored, cc(c.controller, c.value).kind)
                << c.controller << " " << c.value;
        }
        // A rejected change must not become the candidate either, or the next valid change could
        // complete a pair with it.
        EXPECT_EQ(-1, learn.lastController());
    }
}

TEST_F(LearnTest, CancelKeepsTheLastControllerSeen) {
    learn.handleSpecialClick(11);
    cc(20);
    learn.handleSpecialClick(11); // cancel
    learn.handleSpecialClick(12);
    // One change is enough here: 20 is still the candidate from before the cancel, so this counts
    // as its second appearance, now for control 12.
    const MidiLearn::ControllerResult r = cc(20);
    EXPECT_EQ(Kind::kBound, r.kind);
    EXPECT_EQ(12, r.id);
}

TEST_F(LearnTest, LearningSurvivesARebuildAndBindsIntoTheNewMap) {
    learn.handleSpecialClick(11);
    cc(21);
    // Signed because -1 stands for no controller. Each entry is set to it first, so that 40 on id
    // 5 is the only binding of the new program.
    signed char program4[ControllerMap::kNumIds];
    for (signed char& b : program4) {
        b = -1;
    }
    program4[5] = 40;
    map.rebuild(program4);
    // The armed control and the candidate 21 live in the learner and not in the map, so replacing
    // the bindings between the two changes does not interrupt the pair.
    EXPECT_EQ(Kind::kBound, cc(21).kind);
    EXPECT_EQ(21, map.controllerFor(11));
    EXPECT_EQ(40, map.controllerFor(5));
}

// The calls alternate on purpose. If the learners shared a candidate, the 30 sent to b would
// replace the 20 of a, and the second 20 would only progress.
TEST(LearnInstances, TwoInstancesLearnIndependently) {
    ControllerMap mapA, mapB;
    MidiLearn a(mapA), b(mapB);
    a.handleSpecialClick(11);
    b.handleSpecialClick(5);
    EXPECT_EQ(Kind::kLearnProgressed, a.controller(20, 1).kind);
    EXPECT_EQ(Kind::kLearnProgressed, b.controller(30, 1).kind);
    EXPECT_EQ(Kind::kBound, a.controller(20, 2).kind);
    EXPECT_EQ(Kind::kBound, b.controller(30, 2).kind);
    EXPECT_EQ(20, mapA.controllerFor(11));
    EXPECT_EQ(-1, mapA.controllerFor(5));
    EXPECT_EQ(30, mapB.controllerFor(5));
    EXPECT_EQ(-1, mapB.controllerFor(11));
    EXPECT_EQ(MidiLearn::kIdle, a.learnState());
    EXPECT_EQ(MidiLearn::kIdle, b.learnState());
}

} // namespace
