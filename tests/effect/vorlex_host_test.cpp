// SPDX-License-Identifier: MIT
// The effect as the host and the editor see it: fixed answers, parameters,
// programs and chunks, MIDI input and MIDI learn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "programs/factory_bank.h"
#include "tests/effect/effect_fixture.h"
#include "tests/support/can_do.h"

namespace {

// Drives one effect instance through the calls a host makes and checks the answers together with
// the effect's internal state and the calls recorded by a fake host and a fake editor. Most tests
// take a fresh HostTest; those that need another sample rate, no editor or two instances build
// their own fixture. A typical test clears the recordings, makes a call, then compares what was
// stored with what was reported, so a missed clear would let setup calls count as results. Engine
// values are read after pending updates are applied or a block is run. The MIDI learn tests add a
// reader for the editor's highlight calls.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Inheriting from the fixture puts fx, host, state() and params() directly in reach of the test
// bodies. Googletest builds a new object for each test, so programs, bindings and recordings don't
// carry over from one test to the next.
class HostTest : public ::testing::Test, public EffectFixture {
public:
    // Passing the factory is what gives the effect an editor. A fixture built without it has a
    // null editor link, as EffectWithoutEditor checks.
    HostTest() : EffectFixture(44100.f, &RecordingEditor::create) {}
    // The cast is unchecked and holds because the constructor above installed a RecordingEditor. A
    // derived test must not swap in another editor type.
    RecordingEditor& editor() { return *static_cast<RecordingEditor*>(fx->getEditorLink()); }
};

// getChunk hands out a pointer to the effect's data and returns its length. Copying the bytes lets
// two snapshots be compared whatever a later getChunk does with that memory.
std::vector<char> chunkCopy(Vorlex& fx, bool isPreset) {
    void* data = nullptr;
    int32_t size = fx.getChunk(&data, isPreset);
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

TEST_F(HostTest, FixedAnswersAndRecord) {
    char text[256];
    // With a buffer full of 'x', the string comparisons pass only if the effect writes its own
    // terminator. A zeroed buffer would hide a missing one.
    std::memset(text, 'x', sizeof(text));
    EXPECT_TRUE(fx->getEffectName(text));
    EXPECT_STREQ("Vorlex", text);
    EXPECT_TRUE(fx->getVendorString(text));
    EXPECT_STREQ("Halvane, Inc.", text);
    EXPECT_TRUE(fx->getProductString(text));
    EXPECT_STREQ("Vorlex", text);
    EXPECT_EQ(kVorlexVendorVersion, fx->getVendorVersion());
    EXPECT_EQ(kPlugCategRoomFx, fx->getPlugCategory());
    EXPECT_EQ(2400, fx->getVstVersion());

    AEffect* e = fx->getAeffect();
    // Hosts use this ID to find the plug-in again when a saved project is opened, so a changed
    // value would orphan existing projects.
    EXPECT_EQ(vstFourCC('H', 'V', 'v', 'x'), e->uniqueID);
    EXPECT_EQ(32, e->numPrograms);
    // The first 40 of these ids live in the fixed 228-byte program record. The last six travel in
    // the block appended after it.
    EXPECT_EQ(46, e->numParams);
    EXPECT_EQ(2, e->numInputs);
    EXPECT_EQ(2, e->numOutputs);
    EXPECT_TRUE(e->flags & effFlagsCanReplacing);
    EXPECT_TRUE(e->flags & effFlagsProgramChunks);
    EXPECT_FALSE(e->flags & effFlagsIsSynth);
    EXPECT_TRUE(e->flags & effFlagsHasEditor);
    EXPECT_EQ(0, e->initialDelay);
}

// The effect must keep working when there is no one to notify. The calls below would otherwise
// reach the editor, and the learned binding shows that the work behind them still happens.
TEST(EffectWithoutEditor, SaysItHasNone) {
    EffectFixture f;
    EXPECT_EQ(nullptr, f.fx->getEditorLink());
    EXPECT_EQ(nullptr, f.fx->getEditor());
    EXPECT_FALSE(f.fx->getAeffect()->flags & effFlagsHasEditor);
    // Every editor call is skipped.
    f.fx->setParameter(40, 0.5f);
    f.fx->handleSpecialClick(11);
    // Two messages in a row from controller 20 bind it to the armed id 11, even though no control
    // can be highlighted.
    MidiList().noteOn(60).cc(20, 1).cc(20, 1).sendTo(*f.fx);
    f.fx->suspend();
    EXPECT_EQ(20, f.state().controllerMap().controllerFor(11));
}

TEST_F(HostTest, CanDo) {
    for (const CanDoCase& c : kCanDoCases) {
        // canDo takes a mutable char pointer, so each text is copied into a string that owns
        // writable memory.
        std::string t = c.text;
        EXPECT_EQ(c.answer, fx->canDo(&t[0])) << c.text;
    }
}

// Each case gives the value in the parameter's own unit, because that is what the display shows.
// For id 3, natural 4 is 4/15 on the host's 0 to 1 scale and must read "04".
TEST_F(HostTest, ParameterTexts) {
    const struct {
        int32_t id;
        float natural;
        const char* name;
        const char* label;
        const char* display;
    } cases[] = {
        {3, 4.f, "Repetitions", "", "04"},
        {22, 3.f, "Volume Decay", "dB/REP", "3"},
        {0, 0.5f, "Loop Length", "", "1/16D"},
        {23, 1.f, "Effects Mix Mode", "", "Duck"},
        {7, 0.f, "Dir Mode", "", "Scatter"},
        {10, 1.f, "Sequence Mode", "", "Ignore"},
        {19, 1.f, "Pan Style", "", "Wrap"},
        {20, 100.f, "Bit Resolution", "", "24"},
        {20, 0.f, "Bit Resolution", "", "01"},
        {17, -0.5f, "Pan Position", "", "L50"},
        {21, -40.f, "Volume", "dB", "-40.0"},
        {24, 1.f, "Trigger 1", "", "On"},
        {39, 0.f, "Trigger 16", "", "Off"},
        {2, 60.f, "Loop Randomize", "%", "60"},
        {11, 20000.f, "LPF Frequency", "Hz", "20000"},
        {11, 440.f, "LPF Frequency", "Hz", "440"},
    };
    for (const auto& c : cases) {
        // setParameter expects the 0 to 1 scale, so the natural value is converted first.
        fx->setParameter(c.id, vstOf(*fx, c.id, c.natural));
        char name[256] = {}, label[256] = {}, display[256] = {};
        fx->getParameterName(c.id, name);
        fx->getParameterLabel(c.id, label);
        fx->getParameterDisplay(c.id, display);
        EXPECT_STREQ(c.name, name) << c.id;
        EXPECT_STREQ(c.label, label) << c.id;
        EXPECT_STREQ(c.display, display) << c.id;
    }
}

// Opcode 12345 turns a natural value into the 0 to 1 scale, so 20000 for id 11 gives 1. Opcode
// 23456 goes the other way, so 1 for id 21 gives 6. The result comes back through the pointer, and
// the return value says whether the request was handled.
TEST_F(HostTest, VendorSpecificConversions) {
    float out = -5.f;
    EXPECT_EQ(1, fx->vendorSpecific(12345, 11, &out, 20000.f));
    EXPECT_FLOAT_EQ(1.f, out);
    EXPECT_EQ(1, fx->vendorSpecific(23456, 21, &out, 1.f));
    EXPECT_FLOAT_EQ(6.f, out);
    // Putting the marker back shows that an unknown opcode leaves the output alone as well as
    // returning 0.
    out = -5.f;
    EXPECT_EQ(0, fx->vendorSpecific(777, 11, &out, 1.f));
    EXPECT_EQ(-5.f, out);
    EXPECT_EQ(0, fx->vendorSpecific(12345, 11, nullptr, 1.f));
}

// The three variables start with values an idle effect would not report, so the checks also prove
// that each one is written. A step of -1 stands for no current step.
TEST(NewEffect, TransportInfoIsIdle) {
    EffectFixture f;
    bool playing = true;
    float position = -1.f;
    int step = 7;
    f.fx->getTransportInfo(playing, position, step);
    EXPECT_FALSE(playing);
    EXPECT_EQ(0.f, position);
    EXPECT_EQ(-1, step);
}

// The capture buffer holds four seconds, so 44100 gives 176400 samples. The declick ramp is a
// thousandth of the rate with the fraction dropped, but at least one sample: 22050 gives 22 and
// 500 gives 1. Only the buffer is capped, at 4 * 768000 = 3072000.
TEST(SampleRate, SizesBuffersAndDeclick) {
    const struct {
        float rate;
        uint64_t buffer;
        uint64_t declick;
    } cases[] = {{44100.f, 176400, 44},
                 {48000.f, 192000, 48},
                 {96000.f, 384000, 96},
                 {22050.f, 88200, 22},
                 {500.f, 2000, 1},
                 {1.f, 4, 1},
                 // Absurd rates: four seconds at 768 kHz at most.
                 {1e6f, 3072000, 1000},
                 {1e9f, 3072000, static_cast<uint64_t>(1e9f * 0.001f)}};
    for (const auto& c : cases) {
        EffectFixture f(c.rate);
        auto s = f.state();
        EXPECT_EQ(c.buffer, s.engine().bufferLength) << c.rate;
        EXPECT_EQ(c.declick, s.engine().declickLength) << c.rate;
        // The step is the reciprocal of the ramp length, so the gain covers its full range in
        // exactly that many samples. The minimum of one sample keeps this division away from zero.
        EXPECT_FLOAT_EQ(1.f / static_cast<float>(c.declick), s.engine().captureGainStep) << c.rate;
        EXPECT_EQ(c.rate, f.fx->getSampleRate());
    }
}

// A rate that is not finite or not above zero is ignored as a whole. The previous rate, the buffer
// and the ramp all stay in force.
TEST(SampleRate, UnusableRatesChangeNothing) {
    EffectFixture f(48000.f);
    auto s = f.state();
    // Keeping the address shows that the buffer was not even reallocated, which equal lengths
    // alone would not prove.
    const float* buffer = s.engine().captureBufferL.get();
    for (float rate : {kNaN, 0.f, -1.f, kInf, -kInf, -0.f}) {
        f.fx->setSampleRate(rate);
        EXPECT_EQ(48000.f, f.fx->getSampleRate()) << rate;
        EXPECT_EQ(192000u, s.engine().bufferLength) << rate;
        EXPECT_EQ(48u, s.engine().declickLength) << rate;
        EXPECT_EQ(buffer, s.engine().captureBufferL.get()) << rate;
        EXPECT_FLOAT_EQ(1.f / 48.f, s.engine().captureGainStep) << rate;
    }
}

// Ids 5 and 6 treat the bottom of their range as off: 0.03 is stored as 0 while 0.031 is kept.
// Other ids, such as 2 and 7, keep values that small. The snapped value goes to the live parameter
// and to the current program alike.
TEST_F(HostTest, LowBeatPercentagesSnapToZero) {
    const struct {
        int32_t id;
        float value;
        float stored;
    } cases[] = {{5, 0.02f, 0.f},   {5, 0.03f, 0.f}, {5, 0.031f, 0.031f}, {6, 0.02f, 0.f},
                 {6, 0.0299f, 0.f}, {6, 0.5f, 0.5f}, {7, 0.02f, 0.02f},   {2, 0.01f, 0.01f}};
    for (const auto& c : cases) {
        editor().calls.clear();
        fx->setParameter(c.id, c.value);
        EXPECT_EQ(c.stored, fx->getParameter(c.id)) << c.id << " " << c.value;
        EXPECT_EQ(c.stored, state().program(0).values[c.id]) << c.id << " " << c.value;
        // This has to be an assertion that stops the test, because the next check reads the first
        // recorded call.
        ASSERT_EQ(1u, editor().calls.size());
        EXPECT_EQ(c.value, editor().calls[0].value) << "the editor hears what was sent";
    }
}

// The two ends are treated differently. An index equal to the parameter count still reaches the
// editor but is stored nowhere, while a negative index is dropped before anyone hears of it.
TEST_F(HostTest, IndexesOutsideTheParameters) {
    // This is a copy and not a reference, so the byte comparison at the end sees any change to the
    // program.
    const VorlexProgram before = state().program(0);
    editor().calls.clear();
    fx->setParameter(kNumParams, 0.5f);
    ASSERT_EQ(1u, editor().calls.size());
    EXPECT_EQ('p', editor().calls[0].kind);
    EXPECT_EQ(kNumParams, editor().calls[0].index);
    EXPECT_EQ(0.5f, editor().calls[0].value);

    editor().calls.clear();
    fx->setParameter(-1, 0.5f);
    fx->setParameter(std::numeric_limits<int32_t>::min(), 0.5f);
    EXPECT_TRUE(editor().calls.empty());
    EXPECT_EQ(0, std::memcmp(&before, &state().program(0), sizeof(VorlexProgram)));
    EXPECT_EQ(0.f, fx->getParameter(kNumParams));
}

// Host values are forced into 0 to 1 before they are stored: 7 and infinity become 1, negative
// values become 0, and NaN of either sign becomes 0.
TEST_F(HostTest, ValuesFromOutsideAreCleaned) {
    const struct {
        float value;
        float stored;
    } cases[] = {{kNaN, 0.f}, {-kNaN, 0.f}, {7.f, 1.f},    {-3.f, 0.f},
                 {kInf, 1.f}, {-kInf, 0.f}, {0.25f, 0.25f}};
    for (const auto& c : cases) {
        editor().calls.clear();
        fx->setParameter(kParamLpfFrequency, c.value);
        EXPECT_EQ(c.stored, fx->getParameter(kParamLpfFrequency)) << c.value;
        EXPECT_EQ(c.stored, state().program(0).values[kParamLpfFrequency]) << c.value;
        ASSERT_EQ(1u, editor().calls.size());
        // Here the editor hears the cleaned value, whereas the snap to zero of ids 5 and 6 is not
        // passed on to it. Range cleaning therefore applies to the notification and snapping does
        // not.
        EXPECT_EQ(c.stored, editor().calls[0].value) << c.value;
    }
}

// The shift is 24 minus the number of bits kept. Full scale keeps 24 bits and shifts by 0, zero
// keeps one bit and shifts by 23. The curve is not linear: halfway keeps 7 bits, not 12. Both
// channels must get the same shift.
TEST_F(HostTest, BitResolutionReachesBothCrushers) {
    const struct {
        float value;
        int32_t shift;
    } cases[] = {{1.f, 0}, {0.f, 23}, {0.5f, 24 - 7}, {0.99f, 0}};
    for (const auto& c : cases) {
        fx->setParameter(kParamBitResolution, c.value);
        // Applying the updates by hand brings the setting to the engine without running an audio
        // block.
        state().applyUpdates();
        EXPECT_EQ(c.shift, state().engine().chain[0].bitCrusher.shift) << c.value;
        EXPECT_EQ(c.shift, state().engine().chain[1].bitCrusher.shift) << c.value;
    }
}

TEST_F(HostTest, EngineUpdatesOfTheSetter) {
    fx->setParameter(kParamVolumeDecay, vstOf(*fx, kParamVolumeDecay, 6.f));
    fx->setParameter(kParamVolume, vstOf(*fx, kParamVolume, 0.f));
    fx->setParameter(kParamPanDirSpeed, 1.f);
    fx->setParameter(kParamLpfResonance, vstOf(*fx, kParamLpfResonance, 5.f));
    fx->setParameter(kParamHpfResonance, vstOf(*fx, kParamHpfResonance, 1.5f));
    state().applyUpdates();
    // A decay of 6 dB per repeat is a gain of 10^(-6/20), about 0.501.
    EXPECT_NEAR(0.501f, state().engine().repeatGain, 0.001f);
    EXPECT_NEAR(1.f, state().engine().volumeGain, 1e-4f);
    EXPECT_FLOAT_EQ(0.48f, state().engine().panSpeed);
    EXPECT_FLOAT_EQ(5.f, state().chain(0).lowPass.getResonance());
    EXPECT_FLOAT_EQ(5.f, state().chain(1).lowPass.getResonance());
    // The high-pass filter keeps a damping figure instead of the resonance itself, so a resonance
    // of 1.5 shows up here as 0.5.
    EXPECT_NEAR(0.5, state().engine().chain[0].highPass.damping, 1e-6);
    EXPECT_NEAR(0.5, state().engine().chain[1].highPass.damping, 1e-6);
}

// This setter takes some controls in natural units and others already scaled. For id 3 the 4
// becomes 4/15, for id 20 the 100 becomes 1, and for id 11 the 0.25 passes unchanged. The host
// must be told the scaled value in each case, since that is what it records and plays back.
TEST_F(HostTest, AutomatedSetterConvertsNaturalControls) {
    host.automated.clear();
    fx->setParameterAutomated(3, 4.f);
    fx->setParameterAutomated(20, 100.f);
    fx->setParameterAutomated(11, 0.25f);
    ASSERT_EQ(3u, host.automated.size());
    EXPECT_NEAR(4.f / 15.f, fx->getParameter(3), 1e-6f);
    EXPECT_EQ(4.f, params()->getNaturalValue(3));
    EXPECT_EQ(3, host.automated[0].index);
    EXPECT_NEAR(4.f / 15.f, host.automated[0].value, 1e-6f);
    EXPECT_EQ(1.f, fx->getParameter(20));
    EXPECT_EQ(1.f, host.automated[1].value);
    EXPECT_EQ(0.25f, fx->getParameter(11));
    EXPECT_EQ(0.25f, host.automated[2].value);
}

// Randomizing announces all 46 parameters, including the four it must not alter. Those are set
// first, and the snapshot is taken after that, so it holds the values they have to keep.
TEST_F(HostTest, RandomizeReportsEveryParameterAndKeepsTheShielded) {
    const int shielded[] = {9, 20, 21, 23};
    fx->setParameter(9, 1.f);
    fx->setParameter(20, 0.5f);
    fx->setParameter(21, 0.3f);
    fx->setParameter(23, 1.f);
    std::vector<float> before(40);
    for (int id = 0; id < 40; ++id) {
        before[id] = fx->getParameter(id);
    }
    host.automated.clear();
    fx->randomizeParameters();
    ASSERT_EQ(46u, host.automated.size());
    int changed = 0;
    for (int id = 0; id < 40; ++id) {
        EXPECT_EQ(id, host.automated[id].index);
        // The host is told the drawn value before the low end snaps to zero, so for these two ids
        // the report and the stored value may differ.
        if ((id == 5 || id == 6) && host.automated[id].value < 0.03f) {
            EXPECT_EQ(0.f, fx->getParameter(id)) << "the lowest percentages snap to off";
        } else {
            EXPECT_FLOAT_EQ(fx->getParameter(id), host.automated[id].value) << id;
        }
        EXPECT_EQ(fx->getParameter(id), state().program(0).values[id]) << id;
        // The comparison counts as 1 when the value moved. The limit checked later stays well
        // below 40 because shielded ids don't move and a switch can be drawn at its old position.
        changed += fx->getParameter(id) != before[id];
    }
    for (int id : shielded) {
        EXPECT_FLOAT_EQ(before[id], fx->getParameter(id)) << id;
    }
    EXPECT_GT(changed, 12) << "the continuous parameters all move";
    // Ids 24 to 39 are the sixteen triggers. They are switches, so a random value in between would
    // be invalid.
    for (int id = 24; id < 40; ++id) {
        const float v = fx->getParameter(id);
        EXPECT_TRUE(v == 0.f || v == 1.f) << id;
    }
}

// ---------------------------------------------------------------- programs and chunks

TEST_F(HostTest, ChunkSizesAndLayout) {
    void* data = nullptr;
    EXPECT_EQ(kBankChunkSize, fx->getChunk(&data, false));
    const char* bytes = static_cast<const char*>(data);
    EXPECT_STREQ("Tidal Shear", bytes);
    // The name field is 24 bytes wide and the unused rest must be zero, so that equal banks give
    // equal bytes.
    for (size_t i = std::strlen("Tidal Shear"); i < 24; ++i) {
        EXPECT_EQ(0, bytes[i]) << i;
    }
    // Program records sit 228 bytes apart, so program 20 starts at byte 4560. The 18 bytes
    // compared are the 17 characters of the name and its terminator.
    EXPECT_EQ(0, std::memcmp(bytes + 228 * 20, "Basic Four Repeat", 18));
    fx->setProgram(3);
    EXPECT_EQ(kProgramChunkSize, fx->getChunk(&data, true));
    const VorlexProgram& three = state().program(3);
    bytes = static_cast<const char*>(data);
    // The fixed record is 24 bytes of name, 40 floats (160 bytes), 40 one-byte controller numbers
    // and a 4-byte seed, which adds up to 228. Saved projects depend on these offsets, so later
    // additions go behind the record under their own tag.
    EXPECT_EQ(0, std::memcmp(three.name, bytes, 24));
    EXPECT_EQ(0, std::memcmp(three.values, bytes + 24, 160));
    EXPECT_EQ(0, std::memcmp(three.controllers, bytes + 184, 40));
    EXPECT_EQ(0, std::memcmp(&three.seed, bytes + 224, 4));
    EXPECT_EQ(0, std::memcmp("VXex", bytes + 228, 4)) << "then the appended parameters";
    EXPECT_EQ(0, fx->getChunk(nullptr, true));
    EXPECT_EQ(0, fx->setChunk(nullptr, 228, true));
}

// A program chunk carries no slot number. It is saved from program 4 and loaded while 9 is
// current, so it must land in 9, leave 9 selected and take effect at once: values, binding and
// random seed.
TEST_F(HostTest, ProgramChunkLandsInTheCurrentSlot) {
    fx->setProgram(4);
    fx->handleSpecialClick(13);
    MidiList().cc(33, 1).cc(33, 1).sendTo(*fx); // program 4 binds 33 to id 13
    std::vector<char> four = chunkCopy(*fx, true);

    fx->setProgram(9);
    // Program 9 has no binding for id 13 beforehand, so the 33 found later can only have come from
    // the chunk.
    EXPECT_EQ(-1, state().controllerMap().controllerFor(13));
    ASSERT_EQ(1, fx->setChunk(four.data(), kProgramChunkSize, true));
    EXPECT_EQ(9, fx->getProgram());
    EXPECT_EQ(four, chunkCopy(*fx, true));
    char name[64];
    fx->getProgramName(name);
    EXPECT_STREQ("Gantry", name);
    for (int id = 0; id < kNumParams; ++id) {
        EXPECT_EQ(state().program(4).values[id], fx->getParameter(id)) << id;
    }
    EXPECT_EQ(33, state().controllerMap().controllerFor(13));
    EXPECT_EQ(state().program(4).seed, state().randomSeed());
}

// A refused chunk must leave everything as it was. The size has to fit the kind asked for, so 7296
// bytes offered as a program fail just as 228 bytes offered as a bank do. The snapshot covers the
// whole bank, so damage to a program that is not current would show too.
TEST_F(HostTest, WrongChunkSizesChangeNothing) {
    fx->setProgram(2);
    std::vector<char> bank = chunkCopy(*fx, false);
    // The block is longer than the largest size tried. It is filled with 0x11, so the last two
    // cases fail although their size is right: there is no "VXex" tag where the appended
    // parameters begin.
    std::vector<char> other(kBankChunkSize + 8, 0x11);
    const struct {
        int32_t size;
        bool isPreset;
    } cases[] = {{227, true},
                 {229, true},
                 {0, true},
                 {-228, true},
                 {7296, true},
                 {7295, false},
                 {7297, false},
                 {228, false},
                 {-1, false},
                 {kProgramChunkSize, true},
                 {kBankChunkSize, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(0, fx->setChunk(other.data(), c.size, c.isPreset)) << c.size;
        EXPECT_EQ(bank, chunkCopy(*fx, false)) << c.size;
        EXPECT_EQ(state().program(2).values[0], fx->getParameter(0));
    }
}

// A chunk of the right shape with absurd contents is accepted and repaired. Values follow the same
// rules as values from the host, controller numbers out of range become -1, and the result must
// still play.
TEST_F(HostTest, AbsurdChunksLoadIntoASaneState) {
    const struct {
        const char* what;
        float value;
        float cleaned;
    } cases[] = {{"NaN", kNaN, 0.f}, {"7.0", 7.f, 1.f}, {"-inf", -kInf, 0.f}};
    for (const auto& c : cases) {
        std::vector<VorlexProgram> bank(32);
        for (auto& p : bank) {
            std::memset(p.name, 'N', sizeof(p.name)); // no terminating zero
            for (float& v : p.values) {
                v = c.value;
            }
            std::memset(p.controllers, 0xC8, sizeof(p.controllers)); // -56: no binding
            p.seed = -1;
        }
        // With program 7 current, the bank load also has to refresh the live parameters and
        // bindings, not just the stored programs.
        fx->setProgram(7);
        std::vector<unsigned char> chunk(kBankChunkSize);
        ASSERT_EQ(kBankChunkSize, writeProgramChunk(bank.data(), 32, chunk.data()));
        ASSERT_EQ(1, fx->setChunk(chunk.data(), kBankChunkSize, false)) << c.what;
        for (int i = 0; i < 32; ++i) {
            for (int id = 0; id < kNumParams; ++id) {
                ASSERT_EQ(c.cleaned, state().program(i).values[id]) << c.what << i << " " << id;
                ASSERT_EQ(-1, state().program(i).controllers[id]);
            }
            char name[64];
            ASSERT_TRUE(fx->getProgramNameIndexed(0, i, name));
            // All 24 bytes of the name were filled, so the last one must give way to a terminator
            // and 23 characters remain.
            EXPECT_EQ(std::string(23, 'N'), name);
        }
        for (int id = 0; id < kNumParams; ++id) {
            EXPECT_EQ(c.cleaned, fx->getParameter(id)) << c.what << id;
            EXPECT_EQ(-1, state().controllerMap().controllerFor(id));
        }
        char text[256];
        for (int id = 0; id < kNumParams; ++id) {
            fx->getParameterDisplay(id, text);
            // VST 2 allows eight characters for a parameter display, and hosts may offer little
            // more room than that.
            EXPECT_LE(std::strlen(text), 8u);
        }
        BlockRunner r;
        r.resize(4096);
        for (int i = 0; i < 4096; ++i) {
            r.inL[i] = r.inR[i] = std::sin(i * 0.05f);
        }
        // Twenty blocks of 4096 samples are about 1.9 seconds at 44.1 kHz. This gives an infinity
        // or NaN in a filter or a repeat time to reach the output.
        for (int b = 0; b < 20; ++b) {
            r.run(*fx, host, 4096);
            for (int i = 0; i < 4096; ++i) {
                ASSERT_TRUE(std::isfinite(r.outL[i]) && std::isfinite(r.outR[i])) << c.what;
            }
        }
    }
}

// A program named exactly "Init" is shown with its slot number counted from one, so slot 5 reads
// "Init 6". The stored name stays "Init", as the indexed query shows, and the match is
// case-sensitive.
TEST_F(HostTest, ProgramNames) {
    fx->setProgram(5);
    char name[64];
    fx->setProgramName(const_cast<char*>("Init"));
    fx->getProgramName(name);
    EXPECT_STREQ("Init 6", name);
    EXPECT_TRUE(fx->getProgramNameIndexed(0, 5, name));
    EXPECT_STREQ("Init", name);

    fx->setProgramName(const_cast<char*>("init"));
    fx->getProgramName(name);
    EXPECT_STREQ("init", name);

    // The 24-byte field leaves room for 23 characters and the terminator, so the name ends at "w".
    fx->setProgramName(const_cast<char*>("abcdefghijklmnopqrstuvwxyz0123"));
    fx->getProgramName(name);
    EXPECT_STREQ("abcdefghijklmnopqrstuvw", name);

    const struct {
        int32_t index;
        bool ok;
        const char* name;
    } cases[] = {{0, true, "Tidal Shear"},
                 {31, true, "Retired"},
                 {32, false, ""},
                 {-1, false, ""},
                 {20, true, "Basic Four Repeat"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.ok, fx->getProgramNameIndexed(0, c.index, name)) << c.index;
        if (c.ok) {
            EXPECT_STREQ(c.name, name);
        }
    }
}

// Choosing a program loads its values, sends them all to the editor and takes over its random
// seed. The host is not notified, since otherwise it could record the change as automation.
TEST_F(HostTest, ProgramChangeAppliesValuesAndSeed) {
    for (int p : {20, 26, 0}) {
        editor().calls.clear();
        host.automated.clear();
        fx->setProgram(p);
        EXPECT_EQ(46u, editor().calls.size()) << "every value reaches the editor";
        EXPECT_TRUE(host.automated.empty()) << "a program change is no automation";
        EXPECT_EQ(p, fx->getProgram());
        for (int id = 0; id < 40; ++id) {
            // The expectation repeats the setter's rule for ids 5 and 6, because a factory value
            // under 0.03 is snapped on loading as well.
            EXPECT_EQ(kPresetData[p][id] < 0.03f && (id == 5 || id == 6) ? 0.f : kPresetData[p][id],
                      fx->getParameter(id))
                << p << " " << id;
        }
        EXPECT_EQ(state().program(p).seed, state().randomSeed());
    }
    // Numbers outside the bank are ignored, so the last valid choice, 0, remains.
    fx->setProgram(32);
    fx->setProgram(-1);
    EXPECT_EQ(0, fx->getProgram());
}

// Each instance draws its own seeds. One equal pair among the 32 slots is tolerated as chance, two
// are not. A bank chunk then has to carry everything across, seeds and learned bindings included,
// so that both instances save identical bytes.
TEST(Bank, MovesBetweenInstancesAndSeedsDiffer) {
    EffectFixture a;
    EffectFixture b;
    int same = 0;
    for (int i = 0; i < 32; ++i) {
        same += a.state().program(i).seed == b.state().program(i).seed;
    }
    EXPECT_LT(same, 2) << "two instances drew the same factory seeds";

    a.fx->setProgram(6);
    a.fx->handleSpecialClick(2);
    // Learning looks at the controller number and not at its value, so two messages with value 0
    // are enough.
    MidiList().cc(7, 0).cc(7, 0).sendTo(*a.fx);
    std::vector<char> bank = chunkCopy(*a.fx, false);
    ASSERT_EQ(1, b.fx->setChunk(bank.data(), kBankChunkSize, false));
    EXPECT_EQ(bank, chunkCopy(*b.fx, false));
    b.fx->setProgram(6);
    EXPECT_EQ(7, b.state().controllerMap().controllerFor(2));
}

// The notes hold a forced key (57), the dotted key (62) and the triplet key (64). The block then
// puts sound into the capture buffer, so there is something to release and something to clear.
TEST_F(HostTest, SuspendReleasesKeysAndClearsBuffers) {
    MidiList().noteOn(57).noteOn(62).noteOn(64).sendTo(*fx);
    BlockRunner r;
    r.resize(512);
    std::fill(r.inL.begin(), r.inL.end(), 0.5f);
    std::fill(r.inR.begin(), r.inR.end(), 0.5f);
    r.run(*fx, host, 512);
    ASSERT_GE(state().engine().repeatsLeft, 0);
    // Suspending must not touch the repeat counter, so its value is kept for comparison.
    const int32_t left = state().engine().repeatsLeft;
    editor().calls.clear();
    fx->suspend();
    EXPECT_EQ(-1, state().engine().forcedKey.load());
    EXPECT_FALSE(state().engine().dottedHeld.load());
    EXPECT_FALSE(state().engine().tripletHeld.load());
    EXPECT_EQ(left, state().engine().repeatsLeft);
    // The editor gets a single call of kind 'a' for the release, not one for each held key.
    ASSERT_EQ(1u, editor().calls.size());
    EXPECT_EQ('a', editor().calls[0].kind);
    for (uint64_t i = 0; i < state().engine().bufferLength; ++i) {
        ASSERT_EQ(0.f, state().engine().captureBufferL[i]);
        ASSERT_EQ(0.f, state().engine().captureBufferR[i]);
    }
}

// The channel counts are taken from the host when resume runs, so the pins are set after
// construction and before that call. With the second pin unconnected, the count drops to 1.
TEST(Resume, CountsConnectedPins) {
    const struct {
        bool in2, out2;
        int32_t inputs, outputs;
    } cases[] = {
        {true, true, 2, 2}, {false, true, 1, 2}, {true, false, 2, 1}, {false, false, 1, 1}};
    for (const auto& c : cases) {
        EffectFixture f;
        f.host.secondInput = c.in2;
        f.host.secondOutput = c.out2;
        f.fx->resume();
        EXPECT_EQ(c.inputs, f.state().inputChannels());
        EXPECT_EQ(c.outputs, f.state().outputChannels());
    }
}

// ---------------------------------------------------------------- MIDI

TEST_F(HostTest, NoteInput) {
    struct Msg {
        int status, data1, data2;
    };
    // Keys are counted from note 48, so 60 is key 12. Notes 62 and 64 set the dotted and triplet
    // flags instead of forcing a key, and black keys only light up. With 48 and then 50 held,
    // releasing 48 leaves key 2 in force. keyTrigger stays set after a release, because the note
    // handler never clears it.
    const struct {
        const char* what;
        std::vector<Msg> messages;
        int forcedKey;
        bool keyTrigger, dotted, triplet;
        std::vector<std::pair<int, bool>> keys; // editor keys lit or darkened
    } cases[] = {
        {"60 on", {{0x90, 60, 100}}, 12, true, false, false, {{12, true}}},
        {"60 on, off",
         {{0x90, 60, 100}, {0x80, 60, 0}},
         -1,
         true,
         false,
         false,
         {{12, true}, {12, false}}},
        {"48, 50 on, 48 off",
         {{0x90, 48, 1}, {0x90, 50, 1}, {0x80, 48, 0}},
         2,
         true,
         false,
         false,
         {{0, true}, {2, true}, {0, false}}},
        {"velocity 0 is off",
         {{0x90, 60, 100}, {0x90, 60, 0}},
         -1,
         true,
         false,
         false,
         {{12, true}, {12, false}}},
        {"47 and 65 ignored", {{0x90, 47, 100}, {0x90, 65, 100}}, -1, false, false, false, {}},
        {"black key only lights", {{0x90, 49, 100}}, -1, false, false, false, {{1, true}}},
        {"dotted", {{0x90, 62, 100}}, -1, false, true, false, {{14, true}}},
        {"dotted released",
         {{0x90, 62, 100}, {0x80, 62, 64}},
         -1,
         false,
         false,
         false,
         {{14, true}, {14, false}}},
        {"triplet on any channel", {{0x9F, 64, 100}}, -1, false, false, true, {{16, true}}},
        {"aftertouch ignored",
         {{0xA0, 60, 100}, {0xD0, 60, 0}, {0xE0, 60, 100}},
         -1,
         false,
         false,
         false,
         {}},
        {"note number high bit masked",
         {{0x90, 60 + 128, 100}},
         12,
         true,
         false,
         false,
         {{12, true}}},
    };
    for (const auto& c : cases) {
        // All cases share one effect, so keys still held from the previous case have to be
        // released first.
        fx->suspend();
        MidiList m;
        for (const auto& msg : c.messages) {
            m.add(msg.status, msg.data1, msg.data2);
        }
        editor().calls.clear();
        // keyTrigger is the engine's to clear: with no key held it forces nothing.
        BlockRunner r;
        r.run(*fx, host, 1);
        ASSERT_FALSE(state().engine().keyTrigger.load());
        // Calls made while suspending and running the block don't belong to this case, so the
        // recording starts afresh right before the events are sent.
        editor().calls.clear();
        EXPECT_EQ(1, fx->processEvents(m.get())) << c.what;
        EXPECT_EQ(c.forcedKey, state().engine().forcedKey.load()) << c.what;
        EXPECT_EQ(c.keyTrigger, state().engine().keyTrigger.load()) << c.what;
        EXPECT_EQ(c.dotted, state().engine().dottedHeld.load()) << c.what;
        EXPECT_EQ(c.triplet, state().engine().tripletHeld.load()) << c.what;
        std::vector<std::pair<int, bool>> keys;
        for (const auto& call : editor().calls) {
            if (call.kind == 'k') {
                keys.push_back({static_cast<int>(call.index), call.on});
            }
        }
        EXPECT_EQ(c.keys, keys) << c.what;
    }
}

// Entries that are not MIDI and null entries are skipped without ending the list, so the note
// behind them still counts. A null list and a negative count are treated as empty, and the call
// returns 1 all the same.
TEST_F(HostTest, EventListsWithOddEntries) {
    MidiList m;
    m.noteOn(60);
    VstEvents* list = m.get();
    VstEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.data[0] = static_cast<char>(0x90); // would be a note if it were MIDI
    // VstEvents declares a short array that real lists run past, so the storage adds room for the
    // extra entries.
    std::vector<char> storage(sizeof(VstEvents) + 4 * kVstEventsEntrySize);
    auto* odd = reinterpret_cast<VstEvents*>(storage.data());
    odd->numEvents = 3;
    odd->events[0] = &sysex;
    odd->events[1] = nullptr;
    // Writing through a plain pointer reaches the third slot, which lies beyond the declared
    // array.
    VstEvent** slots = odd->events;
    slots[2] = list->events[0];
    EXPECT_EQ(1, fx->processEvents(odd));
    EXPECT_EQ(12, state().engine().forcedKey.load());
    EXPECT_EQ(1, fx->processEvents(nullptr));
    odd->numEvents = -4;
    EXPECT_EQ(1, fx->processEvents(odd));
}

class LearnTest : public HostTest {
public:
    // Returns the highlight calls since the last reading, in order, and empties the whole
    // recording, other kinds of call included. Each check therefore sees only what the latest step
    // caused.
    std::vector<std::pair<long, bool>> highlights() {
        std::vector<std::pair<long, bool>> h;
        for (const auto& c : editor().calls) {
            if (c.kind == 'h') {
                h.push_back({c.index, c.on});
            }
        }
        editor().calls.clear();
        return h;
    }
};

// Learning needs two messages in a row from the same controller, so that one stray message can't
// bind. Controller 20 is followed by 21, which makes 21 the candidate, and the next 21 completes
// the binding. The binding goes into the live map and into the current program, and the highlight
// goes out.
TEST_F(LearnTest, TwoConsecutiveChangesOfOneControllerBind) {
    using H = std::vector<std::pair<long, bool>>;
    fx->setProgram(3);
    editor().calls.clear();
    fx->handleSpecialClick(11);
    EXPECT_EQ((H{{11, true}}), highlights());
    MidiList().cc(20, 5).cc(21, 5).sendTo(*fx);
    EXPECT_EQ(-1, state().controllerMap().controllerFor(11)) << "controller 20 alone never binds";
    EXPECT_EQ((H{}), highlights());
    MidiList().cc(21, 5).sendTo(*fx);
    EXPECT_EQ(21, state().controllerMap().controllerFor(11));
    EXPECT_EQ(21, state().program(3).controllers[11]);
    EXPECT_EQ((H{{11, false}}), highlights());

    // Drives the parameter now, not told to the host.
    host.automated.clear();
    MidiList().cc(21, 127).sendTo(*fx);
    EXPECT_EQ(1.f, fx->getParameter(11));
    // Controller values are divided by 127, so 64 gives about 0.504.
    MidiList().cc(21, 64).sendTo(*fx);
    EXPECT_NEAR(0.504f, fx->getParameter(11), 0.001f);
    EXPECT_TRUE(host.automated.empty());

    // The binding belongs to program 3.
    fx->setProgram(4);
    EXPECT_EQ(-1, state().controllerMap().controllerFor(11));
    MidiList().cc(21, 0).sendTo(*fx);
    EXPECT_EQ(state().program(4).values[11], fx->getParameter(11));
    fx->setProgram(3);
    EXPECT_EQ(21, state().controllerMap().controllerFor(11));
}

TEST_F(LearnTest, ClicksMoveAndCancel) {
    using H = std::vector<std::pair<long, bool>>;
    fx->handleSpecialClick(11);
    MidiList().cc(21, 1).cc(21, 1).sendTo(*fx);
    // Read only to throw away the calls made while setting up the binding.
    highlights();

    // At most one control is armed. Clicking another turns off the first highlight before the new
    // one lights, and a second click on the same control disarms it.
    fx->handleSpecialClick(5);
    fx->handleSpecialClick(24);
    EXPECT_EQ((H{{5, true}, {5, false}, {24, true}}), highlights());
    fx->handleSpecialClick(24);
    EXPECT_EQ((H{{24, false}}), highlights());

    // Clicking an armed control that has a binding removes it.
    fx->handleSpecialClick(11);
    fx->handleSpecialClick(11);
    EXPECT_EQ((H{{11, true}, {11, false}}), highlights());
    EXPECT_EQ(-1, state().controllerMap().controllerFor(11));
    EXPECT_EQ(-1, state().program(0).controllers[11]);

    // Tags that name no parameter never learn.
    for (long tag : {46L, 47L, 49L, 1011L, -1L}) {
        fx->handleSpecialClick(tag);
    }
    EXPECT_EQ((H{}), highlights());
    // If one of those tags had armed something, these two messages would bind it, and the loop
    // would find controller 9.
    MidiList().cc(9, 1).cc(9, 1).sendTo(*fx);
    for (int id = 0; id < 40; ++id) {
        EXPECT_EQ(-1, state().controllerMap().controllerFor(id)) << id;
    }
}

// Binding a controller a second time doesn't take it from the first parameter, so one movement
// drives both. Controllers 123 and 126 are channel mode messages in MIDI, not knobs, and must not
// be learned.
TEST_F(LearnTest, OneControllerDrivesSeveralAndExcludedOnesNever) {
    for (int id : {11, 13}) {
        fx->handleSpecialClick(id);
        // Value 0 leaves id 11, already bound in the second round, at the bottom, so the later
        // jump to 1 is a real change.
        MidiList().cc(21, 0).cc(21, 0).sendTo(*fx);
    }
    MidiList().cc(21, 127).sendTo(*fx);
    EXPECT_EQ(1.f, fx->getParameter(11));
    EXPECT_EQ(1.f, fx->getParameter(13));

    // 123 and 126 change nothing, armed or not, bound or not.
    fx->handleSpecialClick(12);
    MidiList().cc(123, 5).cc(123, 5).cc(126, 5).cc(126, 5).sendTo(*fx);
    EXPECT_EQ(-1, state().controllerMap().controllerFor(12));
    // A second click disarms id 12, so the next messages test the case where nothing is waiting to
    // learn.
    fx->handleSpecialClick(12);
    const float before = fx->getParameter(12);
    MidiList().cc(123, 127).cc(126, 127).sendTo(*fx);
    EXPECT_EQ(before, fx->getParameter(12));
}

} // namespace
