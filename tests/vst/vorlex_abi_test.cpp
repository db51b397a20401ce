// SPDX-License-Identifier: MIT
// Vorlex.so as a host meets it: loaded with dlopen, created through
// VSTPluginMain and driven only through its AEffect record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "parameters/vorlex_params.h"
#include "programs/vorlex_program.h"
#include "tests/host/vst_test_host.h"
#include "tests/support/can_do.h"
#include "vorlex_version.h"

namespace {

// The original records, then the extension of the appended parameters.
constexpr size_t kProgramChunk = 278;
// The extension adds 980 bytes to kOriginalBankChunk. The tests below load a bank of either
// length, but a program chunk of either length is refused.
constexpr size_t kBankChunk = 8276;
constexpr size_t kOriginalBankChunk = 7296;

// Each test gets a fresh host and a fresh plug-in instance, so edits to programs and parameters
// never leak from one test into the next.
class VorlexTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can use fx without
    // checking it for null.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.load(VORLEX_PLUGIN_PATH, &error)) << error;
        fx = host.instantiate();
        ASSERT_NE(fx, nullptr);
    }

    VstTestHost host;
    // Host calls that name no effect address this instance. Tests with a second instance pass it
    // explicitly as the last argument.
    AEffect* fx = nullptr;
};

TEST_F(VorlexTest, Identity) {
    EXPECT_EQ(fx->magic, kEffectMagic);
    EXPECT_EQ(fx->uniqueID, vstFourCC('H', 'V', 'v', 'x'));
    EXPECT_EQ(fx->numParams, kNumParams);
    EXPECT_EQ(fx->numPrograms, kNumPrograms);
    EXPECT_EQ(fx->numInputs, 2);
    EXPECT_EQ(fx->numOutputs, 2);
    // Both bits have to be set. Masking first leaves the remaining flags open, so this test does
    // not pin them.
    EXPECT_EQ(fx->flags & (effFlagsCanReplacing | effFlagsProgramChunks),
              effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(fx->flags & (effFlagsIsSynth | effFlagsCanDoubleReplacing), 0);
    EXPECT_EQ(fx->initialDelay, 0);
    EXPECT_EQ(fx->version, kVorlexVendorVersion);
    EXPECT_NE(fx->processReplacing, nullptr);

    EXPECT_EQ(host.text(effGetEffectName), "Vorlex");
    EXPECT_EQ(host.text(effGetVendorString), "Halvane, Inc.");
    EXPECT_EQ(host.text(effGetProductString), "Vorlex");
    // Text opcodes write through the pointer, so a null one has to be answered with 0 before
    // anything is copied.
    EXPECT_EQ(host.dispatch(effGetEffectName, 0, 0, nullptr), 0);
    EXPECT_EQ(host.dispatch(effGetVendorVersion), kVorlexVendorVersion);
    EXPECT_EQ(host.dispatch(effGetPlugCategory), kPlugCategRoomFx);
    EXPECT_EQ(host.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host.dispatch(effGetTailSize), 0);
}

TEST_F(VorlexTest, CanDo) {
    // The quotes in the failure message keep an empty text or stray blanks visible.
    for (const CanDoCase& c : kCanDoCases) {
        EXPECT_EQ(host.canDo(c.text), c.answer) << '"' << c.text << '"';
    }
}

// Expected texts for one parameter, with the id as the index that the host sends.
struct ParamTextCase {
    int32_t id;
    const char* name;
    const char* label;
};

TEST_F(VorlexTest, ParameterNamesAndLabels) {
    // A sample rather than the full list. The trigger names count from 1 starting at id 24, so the
    // number is the id minus 23: id 32 is Trigger 9 and id 39 is Trigger 16.
    const ParamTextCase cases[] = {
        {0, "Loop Length", ""},          {1, "Triplets On/Off", ""},
        {2, "Loop Randomize", "%"},      {3, "Repetitions", ""},
        {4, "Repeats Randomize", "%"},   {5, "Selected Beats", "%"},
        {6, "Random Beats", "%"},        {7, "Dir Mode", ""},
        {8, "Dir Randomize", "%"},       {9, "Random Hold", ""},
        {10, "Sequence Mode", ""},       {11, "LPF Frequency", "Hz"},
        {12, "LPF Resonance", ""},       {13, "HPF Frequency", "Hz"},
        {14, "HPF Resonance", ""},       {15, "Static Filters", ""},
        {16, "Pan Width", "%"},          {17, "Pan Position", ""},
        {18, "Pan Direction/Speed", ""}, {19, "Pan Style", ""},
        {20, "Bit Resolution", ""},      {21, "Volume", "dB"},
        {22, "Volume Decay", "dB/REP"},  {23, "Effects Mix Mode", ""},
        {24, "Trigger 1", ""},           {32, "Trigger 9", ""},
        {39, "Trigger 16", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.paramName(c.id), c.name) << c.id;
        EXPECT_EQ(host.paramLabel(c.id), c.label) << c.id;
        EXPECT_EQ(host.dispatch(effCanBeAutomated, c.id), 1) << c.id;
    }
    // kNumParams is the first id past the end. The cast gives the braced list a single element
    // type, which the range loop needs in order to deduce it.
    for (int32_t bad : {-1, int32_t{kNumParams}, 1000}) {
        EXPECT_EQ(host.paramName(bad), "") << bad;
        EXPECT_EQ(host.paramDisplay(bad), "") << bad;
        // The getter has no way to report an error, so 0 stands for an unknown id.
        EXPECT_EQ(host.getParameter(bad), 0.f) << bad;
    }
}

// Labels and displays fit 8 characters and a zero, names 31 and a zero.
TEST_F(VorlexTest, ParameterTextsFitTheHostsBuffer) {
    for (int32_t program : {0, 20, 25, 31}) {
        host.dispatch(effSetProgram, 0, program);
        for (int32_t id = 0; id < kNumParams; ++id) {
            for (int32_t op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                // The sizes include the terminating zero: 32 bytes for a name, 9 for a label or a
                // display.
                const size_t size = op == effGetParamName ? 32 : 9;
                // The 16 extra bytes are a guard area. A name leaves bytes 32 to 47 to check, a
                // label or display bytes 9 to 47.
                char buffer[32 + 16];
                // Refilled before each call, because the previous text would otherwise hide or
                // fake an overrun.
                std::memset(buffer, '#', sizeof(buffer));
                host.dispatch(op, id, 0, buffer);
                // The search stops at the permitted size, so a zero that lands in the guard area
                // does not count as termination.
                ASSERT_NE(std::memchr(buffer, 0, size), nullptr) << op << " " << id;
                for (size_t i = size; i < sizeof(buffer); ++i) {
                    ASSERT_EQ(buffer[i], '#') << op << " " << id;
                }
            }
        }
    }
}

TEST_F(VorlexTest, DisplaysOfBasicFourRepeat) {
    // The displays below belong to this program's stored values, so it has to be selected first.
    host.dispatch(effSetProgram, 0, 20);
    // The displays hold bare values. Units such as % or Hz come from the separate label query,
    // which is why parameter 5 reads "100" and not "100%".
    struct {
        int32_t id;
        const char* display;
    } cases[] = {
        {0, "1/4"},      {1, "Off"},  {3, "03"},    {5, "100"},  {7, "Scatter"}, {10, "Retrig"},
        {11, "20000"},   {12, "1.0"}, {14, "1.0"},  {15, "Off"}, {17, "CTR"},    {18, "CTR"},
        {19, "Reflect"}, {20, "24"},  {23, "Duck"}, {24, "On"},  {25, "Off"},    {39, "Off"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.paramDisplay(c.id), c.display) << c.id;
    }
}

TEST_F(VorlexTest, ParameterValuesRoundTrip) {
    // Cases run in order on one instance without a reset, and each reads back only the parameter
    // it has just set. For pan position, 0.5 is the centre, so 0.25 lies halfway to the left edge
    // and reads "L50".
    struct {
        int32_t id;
        float value;
        const char* display;
    } cases[] = {
        {5, 0.25f, "25"},   {1, 1.f, "On"},    {0, 0.f, "1/128"},    {0, 1.f, "1/1"},
        {23, 0.f, "Mix"},   {23, 1.f, "Send"}, {7, 1.f, "Constant"}, {19, 1.f, "Wrap"},
        {17, 0.25f, "L50"}, {20, 0.f, "01"},
    };
    for (const auto& c : cases) {
        host.setParameter(c.id, c.value);
        // The value must come back as it was set, even for parameters whose display shows only
        // discrete choices.
        EXPECT_FLOAT_EQ(host.getParameter(c.id), c.value) << c.id;
        EXPECT_EQ(host.paramDisplay(c.id), c.display) << c.id;
    }
}

TEST_F(VorlexTest, Programs) {
    // A new instance starts on program 0 without any selection by the host.
    EXPECT_EQ(host.dispatch(effGetProgram), 0);
    EXPECT_EQ(host.programName(), "Tidal Shear");
    struct {
        int32_t index;
        const char* name;
    } cases[] = {{0, "Tidal Shear"},
                 {9, "Oh, Rattler!!!"},
                 {20, "Basic Four Repeat"},
                 {25, "PanChopStutterFilter"},
                 {31, "Retired"}};
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected result, here and in the loop below, so a
        // call that fails to write it is noticed.
        bool ok = false;
        EXPECT_EQ(host.programNameIndexed(c.index, &ok), c.name) << c.index;
        EXPECT_TRUE(ok) << c.index;
    }
    for (int32_t bad : {-1, kNumPrograms, 1 << 20}) {
        bool ok = true;
        host.programNameIndexed(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }

    host.dispatch(effSetProgram, 0, 20);
    EXPECT_EQ(host.dispatch(effGetProgram), 20);
    EXPECT_EQ(host.programName(), "Basic Four Repeat");
    // This is the stored value behind the "1/4" display of the same program. Parameters 24 and 25
    // are its first two triggers, one on and one off.
    EXPECT_NEAR(host.getParameter(0), 0.708555f, 1e-5f);
    EXPECT_EQ(host.getParameter(24), 1.f);
    EXPECT_EQ(host.getParameter(25), 0.f);
    // Out-of-range selections leave the program alone.
    for (intptr_t bad : {intptr_t(-1), intptr_t(kNumPrograms), intptr_t(1) << 33}) {
        // The low 32 bits of 1 << 33 are all zero. If the value were narrowed before the range
        // check, it would select program 0 instead of being ignored.
        host.dispatch(effSetProgram, 0, bad);
        EXPECT_EQ(host.dispatch(effGetProgram), 20) << bad;
    }

    // The name has 30 characters. The field holds 24 bytes including the zero, so 23 characters
    // survive.
    host.setProgramName("A program name of thirty chars");
    EXPECT_EQ(host.programName(), "A program name of thirt");
}

TEST_F(VorlexTest, BankChunkRoundTripsIntoAnotherInstance) {
    std::vector<uint8_t> bank = host.getChunk(false);
    ASSERT_EQ(bank.size(), kBankChunk);
    // The first program's name sits at the very start of the bank, and the string is read up to
    // its first zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bank.data())), "Tidal Shear");
    // The name takes 11 bytes, so bytes 11 to 23 must be zero. Leftover memory there would make
    // equal banks differ in the byte comparisons below.
    for (size_t i = std::strlen("Tidal Shear"); i < 24; ++i) {
        EXPECT_EQ(bank[i], 0) << i;
    }

    // Edits go to a program other than the first, so the import has to place later records
    // correctly too. Parameter 5 and trigger parameter 30 are both changed.
    host.dispatch(effSetProgram, 0, 7);
    host.setParameter(5, 0.25f);
    host.setParameter(30, 1.f);
    host.setProgramName("Changed");
    // Fetched again because the first copy predates the edits.
    bank = host.getChunk(false);

    AEffect* other = host.instantiate();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(host.setChunk(bank, false, other), 1);
    EXPECT_EQ(host.getChunk(false, other), bank) << "values, bindings and seeds all arrive";
    // Parameter and name queries act on the current program, so the second instance has to be
    // switched to program 7 before its values can be compared.
    host.dispatch(effSetProgram, 0, 7, nullptr, 0, other);
    EXPECT_EQ(host.text(effGetProgramName, 0, 0, other), "Changed");
    EXPECT_FLOAT_EQ(host.getParameter(5, other), 0.25f);
    EXPECT_FLOAT_EQ(host.getParameter(30, other), 1.f);
}

TEST_F(VorlexTest, ProgramChunkLandsInTheCurrentProgram) {
    host.dispatch(effSetProgram, 0, 4);
    std::vector<uint8_t> program = host.getChunk(true);
    ASSERT_EQ(program.size(), kProgramChunk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(program.data())), "Gantry");
    host.dispatch(effSetProgram, 0, 9);
    EXPECT_EQ(host.setChunk(program, true), 1);
    // Loading a program chunk replaces the contents of the current slot but does not move the
    // selection back to slot 4, where the chunk came from.
    EXPECT_EQ(host.dispatch(effGetProgram), 9);
    EXPECT_EQ(host.programName(), "Gantry");
    // The re-exported bytes are identical, so a program chunk carries nothing that depends on the
    // slot it is stored in.
    EXPECT_EQ(host.getChunk(true), program);
}

TEST_F(VorlexTest, BadChunksChangeNothing) {
    // Reference copy for the comparison at the end, which would reveal even a partial write by any
    // of the refused calls.
    std::vector<uint8_t> before = host.getChunk(false);
    ASSERT_EQ(before.size(), kBankChunk);
    // Sizes one byte off in both directions, and sizes that are right for the other kind of chunk.
    // The original bank length appears only as a program, because as a bank it is accepted.
    struct {
        size_t size;
        bool program;
    } cases[] = {{kProgramChunk - 1, true},
                 {kProgramChunk + 1, true},
                 {kBankChunk, true},
                 {kBankChunk - 1, false},
                 {kBankChunk + 1, false},
                 {kProgramChunk, false},
                 {228, false},
                 {kOriginalBankChunk, true},
                 {1, false}};
    for (const auto& c : cases) {
        // The non-zero filler would show up in the final comparison if a chunk were taken by
        // mistake.
        std::vector<uint8_t> junk(c.size, 0xA5);
        EXPECT_EQ(host.setChunk(junk, c.program), 0) << c.size;
    }
    // The data pointer is valid here, so only the size can cause the refusal. A size whose sign
    // was dropped would turn the last case into a correct bank length.
    for (intptr_t size : {intptr_t(0), intptr_t(-1), -intptr_t(kBankChunk)}) {
        EXPECT_EQ(host.dispatch(effSetChunk, 0, size, before.data()), 0) << size;
    }
    // The reverse case, with a correct size but no data.
    EXPECT_EQ(host.dispatch(effSetChunk, 0, kBankChunk, nullptr), 0);
    EXPECT_EQ(host.dispatch(effGetChunk, 0, 0, nullptr), 0);
    EXPECT_EQ(host.getChunk(false), before);
}

// A bank whose name fields carry no terminating zero reads as 23 characters.
TEST_F(VorlexTest, UnterminatedNamesInAChunkAreCut) {
    std::vector<uint8_t> bank = host.getChunk(false);
    ASSERT_EQ(bank.size(), kBankChunk);
    bank.resize(kOriginalBankChunk); // as saved before the extension: no checksum to mend
    // Overwrites all 24 bytes of the first name, including its terminating zero. A reader that
    // trusted the zero would run on into the parameter data.
    std::memset(bank.data(), 'N', 24);
    ASSERT_EQ(host.setChunk(bank, false), 1);
    EXPECT_EQ(host.programName(), std::string(23, 'N'));
    bool ok = false;
    // The indexed query must apply the same cut as the query for the current program.
    EXPECT_EQ(host.programNameIndexed(0, &ok), std::string(23, 'N'));
}

TEST_F(VorlexTest, VendorSpecificConversions) {
    // Index 12345 turns a display value into a 0 to 1 parameter value, and 23456 goes the other
    // way. For parameter 11, 20000 becomes 1 and 1 becomes 20000. The parameter id travels in
    // value, the input in opt and the result through ptr.
    struct {
        int32_t index;
        int32_t id;
        float in;
        float out;
    } cases[] = {
        {12345, 11, 20000.f, 1.f}, {23456, 21, 1.f, 6.f},  {23456, 11, 1.f, 20000.f},
        {12345, 2, 60.f, 0.6f},    {23456, 2, 0.6f, 60.f}, {12345, 17, 0.f, 0.5f},
        {23456, 23, 0.5f, 1.f},
    };
    for (const auto& c : cases) {
        // A marker that none of the conversions produces, so a call that returns 1 without writing
        // a result still fails.
        float out = -123.f;
        EXPECT_EQ(host.dispatch(effVendorSpecific, c.index, c.id, &out, c.in), 1) << c.index;
        // The tolerance is mostly relative: about 2 for an expected 20000, but only 0.00006 for
        // 0.5.
        EXPECT_NEAR(out, c.out, std::fabs(c.out) * 1e-4f + 1e-5f) << c.index << " " << c.id;
    }
    float out = -123.f;
    // An unknown index must return 0 and leave the caller's variable as it was.
    EXPECT_EQ(host.dispatch(effVendorSpecific, 11111, 11, &out, 1.f), 0);
    EXPECT_EQ(out, -123.f);
    // No result pointer: nothing to write to.
    EXPECT_EQ(host.dispatch(effVendorSpecific, 12345, 11, nullptr, 1.f), 0);
    EXPECT_EQ(host.dispatch(effVendorSpecific, 23456, 11, nullptr, 1.f), 0);
}

// A host's first moments: queries before open, then playback with and
// without time information; the output stays finite and in range.
TEST_F(VorlexTest, ProcessesLikeAHost) {
    host.dispatch(effGetPlugCategory);
    // The block size travels in value and the sample rate in opt.
    host.dispatch(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.f);
    host.dispatch(effSetProcessPrecision, 0, 0);
    host.dispatch(effSetProgram, 0, 20); // a repeat on step 1
    host.start(48000.f, 512);
    EXPECT_FALSE(host.callsOf(audioMasterWantMidi).empty());

    // Clears the record first, so that only the fields set below carry values and position starts
    // at 0.
    host.timeInfo = VstTimeInfo{};
    host.timeInfo.sampleRate = 48000;
    host.timeInfo.tempo = 120;
    host.timeInfo.timeSigNumerator = 4;
    host.timeInfo.timeSigDenominator = 4;
    host.timeInfo.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;

    std::vector<std::vector<float>> in(2, std::vector<float>(512)), out;
    // Kept outside the block loop so that the 220 Hz sine runs on without a jump at block borders.
    double phase = 0;
    for (int block = 0; block < 400; ++block) {
        for (int i = 0; i < 512; ++i) {
            float s = 0.5f * static_cast<float>(std::sin(phase));
            phase += 2 * M_PI * 220 / 48000;
            in[0][i] = s;
            // The right channel is the left one inverted, so the two channels are never
            // interchangeable except at zero.
            in[1][i] = -s;
        }
        // Every fiftieth block, starting with block 49, the host has no time information to give,
        // so the plug-in has to cope with losing and regaining it during playback.
        host.timeInfoAvailable = block % 50 != 49;
        if (block == 100) {
            host.sendMidi({{0, 0x90, 48, 100}});
        } else if (block == 150) {
            host.sendMidi({{0, 0x80, 48, 0}});
        }
        host.process(in, out);
        host.timeInfo.samplePos += 512;
        // At 120 beats per minute, 48000 samples are two quarter notes. One block advances the
        // position by 512 / 48000 * 2, about 0.0213, and the 400 blocks cover roughly 8.5 quarter
        // notes.
        host.timeInfo.ppqPos = host.timeInfo.samplePos / 48000 * 2;
        for (const auto& ch : out) {
            for (float v : ch) {
                ASSERT_TRUE(std::isfinite(v)) << "block " << block;
                // The input peaks at 0.5, so this bound allows four times that level.
                ASSERT_LE(std::fabs(v), 2.f) << "block " << block;
            }
        }
    }
    EXPECT_FALSE(host.callsOf(audioMasterGetTime).empty());
    host.dispatch(effMainsChanged, 0, 0);
}

TEST_F(VorlexTest, AbsurdHostInputLeavesItWorking) {
    // Sent before start, which then supplies a usable rate. None of these values may leave lasting
    // damage in the plug-in's state.
    for (float rate : {0.f, -44100.f, std::nanf(""), INFINITY}) {
        host.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    }
    host.dispatch(effSetBlockSize, 0, -1);
    host.setParameter(3, std::nanf(""));
    std::vector<uint8_t> events(64, 0);
    // A negative count would become a huge one if it were used as unsigned, and the loop would run
    // far beyond the 64 bytes.
    reinterpret_cast<VstEvents*>(events.data())->numEvents = -3;
    EXPECT_EQ(host.dispatch(effProcessEvents, 0, 0, events.data()), 0);
    host.start(44100.f, 256);
    host.timeInfo = VstTimeInfo{};
    // The flags declare tempo and position valid, so the plug-in cannot dismiss them by flags
    // alone. The position is finite but far outside any integer type, which makes a plain
    // conversion to an integer undefined.
    host.timeInfo.tempo = std::nan("");
    host.timeInfo.ppqPos = -1e300;
    host.timeInfo.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.25f)), out;
    for (int block = 0; block < 8; ++block) {
        host.process(in, out);
        for (const auto& ch : out) {
            for (float v : ch) {
                // Only finiteness is required here; the level is not checked.
                ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
    EXPECT_EQ(host.programName(), "Tidal Shear");
}

} // namespace
