// SPDX-License-Identifier: MIT
// The VST layer as a host sees it: the fixture plug-in is loaded from its
// module through VSTPluginMain and driven only through the AEffect record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/vst_test_host.h"
#include "tests/vst/fixture_plugin.h"

namespace {

using namespace fixture;

// Loads the fixture module and creates one instance per test. The parameterized suites below
// derive from it to get the same setup.
class FixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.load(VST_FIXTURE_PATH, &error)) << error;
        fx = host.instantiate();
        ASSERT_NE(fx, nullptr);
    }
    // Carries a Query code in the index of the vendor-specific opcode. The pointer stays null, so
    // the answer is the integer return value, which is why a tempo comes back multiplied by 1000.
    intptr_t query(int32_t what, intptr_t value = 0, float opt = 0) {
        return host.dispatch(effVendorSpecific, what, value, nullptr, opt);
    }

    VstTestHost host;
    AEffect* fx = nullptr;
};

// ------------------------------------------------------------------ entry

struct EntryCase {
    const char* what;
    // What the host answers to audioMasterVersion.
    intptr_t version;
    // What the host answers to audioMasterCurrentId. The fixture reads it during creation and
    // fails on kCreateThrows or kCreateFails.
    intptr_t currentId;
    bool created;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name. Without it, the
// parameter would appear as raw bytes in failure messages.
void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.what;
}

// Does not derive from FixtureTest, because the host's answers have to be set before the instance
// is created, and SetUp there already creates one.
class EntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, CreatesOnlyForAVersionedHostAndSurvivesFailedCreation) {
    const EntryCase& c = GetParam();
    VstTestHost host;
    std::string error;
    ASSERT_TRUE(host.load(VST_FIXTURE_PATH, &error)) << error;
    // Both answers must be in place before instantiate, since the plug-in asks for them while it
    // is being created.
    host.versionAnswer = c.version;
    host.currentIdAnswer = c.currentId;
    AEffect* e = host.instantiate();
    EXPECT_EQ(e != nullptr, c.created);
    auto versions = host.callsOf(audioMasterVersion);
    ASSERT_FALSE(versions.empty());
    // The plug-in asks for the version before it has built an effect, so there is no record it
    // could pass along.
    EXPECT_FALSE(versions.front().withEffect) << "the version query comes with a null effect";
}

// Any non-zero version is enough, even 2; only 0 is turned away. The two failure cases use a good
// version, so the refusal can come only from the creation itself. The lambda turns the case name
// into the test name, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, EntryTest,
                         ::testing::Values(EntryCase{"Ardour", 2400, 0, true},
                                           EntryCase{"MusE", 2300, 0, true},
                                           EntryCase{"QtractorScanner", 2, 0, true},
                                           EntryCase{"NoVersion", 0, 0, false},
                                           EntryCase{"CreationThrows", 2400, kCreateThrows, false},
                                           EntryCase{"CreationFails", 2400, kCreateFails, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(FixtureTest, RecordDescribesTheEffect) {
    EXPECT_EQ(fx->magic, kEffectMagic);
    // The literal is tested next to the constant because both sides of the previous line would
    // change together if the constant were edited.
    EXPECT_EQ(fx->magic, 0x56737450);
    EXPECT_EQ(fx->numPrograms, kNumPrograms);
    EXPECT_EQ(fx->numParams, kNumParams);
    EXPECT_EQ(fx->numInputs, 2);
    EXPECT_EQ(fx->numOutputs, 2);
    // Compared as a whole, so an additional flag fails the test as well as a missing one.
    EXPECT_EQ(fx->flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(fx->uniqueID, kUniqueId);
    EXPECT_EQ(fx->version, kVendorVersion);
    EXPECT_EQ(fx->initialDelay, 0);
    EXPECT_EQ(fx->ioRatio, 1.f);
    EXPECT_NE(fx->object, nullptr);
    EXPECT_NE(fx->dispatcher, nullptr);
    EXPECT_NE(fx->setParameter, nullptr);
    EXPECT_NE(fx->getParameter, nullptr);
    EXPECT_NE(fx->processReplacing, nullptr);
    // Matches the flags above, which do not announce double precision processing.
    EXPECT_EQ(fx->processDoubleReplacing, nullptr);
    ASSERT_NE(fx->process, nullptr);

    // The old accumulating form is safe and adds nothing.
    std::vector<float> in(16, 1.f), out(16, 0.25f);
    // Both channels share one buffer, which is enough here because the output is expected to stay
    // as it is.
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    fx->process(fx, ins, outs, 16);
    for (float v : out) {
        // The fixture starts at a gain of 1, so mixing the input in would give at least 1.25 and
        // overwriting would give 1.
        EXPECT_EQ(v, 0.25f);
    }
}

TEST_F(FixtureTest, FixedAnswers) {
    // The last two opcodes lie outside the known range and have to fall through to 0, as do the
    // known ones the effect does not implement.
    struct {
        int32_t opcode;
        intptr_t expected;
    } cases[] = {
        {effGetVstVersion, 2400},
        {effGetVendorVersion, kVendorVersion},
        {effGetPlugCategory, 1},
        {effGetTailSize, 0},
        {effGetProgram, 0},
        {effIdentify, 0},
        {effGetParameterProperties, 0},
        {effStartProcess, 0},
        {effSetProcessPrecision, 0},
        {effBeginSetProgram, 0},
        {9999, 0},
        {-1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.dispatch(c.opcode), c.expected) << "opcode " << c.opcode;
    }
}

TEST_F(FixtureTest, CloseFreesTheInstance) {
    // After this call fx points to freed memory, so the rest of the test looks only at the calls
    // the host has recorded.
    host.close(fx);
    bool destroyed = false;
    // The destructor's last sign of life is an idle call with a special index. Searching all idle
    // calls keeps the test independent of any others.
    for (const auto& c : host.callsOf(audioMasterIdle)) {
        destroyed |= c.index == kDestroyedMark;
    }
    EXPECT_TRUE(destroyed);
}

TEST_F(FixtureTest, LifecycleReachesTheEffect) {
    // Start has to open the effect, pass on the rate and block size and resume it, each of which
    // the queries below confirm.
    host.start(48000.f, 256);
    EXPECT_EQ(query(kQueryOpens), 1);
    EXPECT_EQ(query(kQuerySampleRate), 48000);
    EXPECT_EQ(query(kQueryBlockSize), 256);
    EXPECT_EQ(query(kQueryResumes), 1);
    // The base resume asks the host for MIDI.
    auto wants = host.callsOf(audioMasterWantMidi);
    // Exactly one request is expected, because the effect has been resumed exactly once.
    ASSERT_EQ(wants.size(), 1u);
    EXPECT_EQ(wants[0].value, 1);
    host.dispatch(effMainsChanged, 0, 0);
    // The count of 1 also shows that starting did not suspend the effect along the way.
    EXPECT_EQ(query(kQuerySuspends), 1);

    // One opcode sets both: the size is in value and the rate in opt.
    host.dispatch(effSetBlockSizeAndSampleRate, 0, 128, nullptr, 96000.f);
    EXPECT_EQ(query(kQuerySampleRate), 96000);
    EXPECT_EQ(query(kQueryBlockSize), 128);
}

// ------------------------------------------------------------------ texts

struct TextCase {
    // Used as the test name, so it has to be unique within the suite and free of spaces.
    const char* what;
    int32_t opcode;
    int32_t index;
    size_t bufferSize; // what a host may reserve, terminating zero included
    std::string expected;
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.what;
}

// TEST_P needs the parameter interface in addition to the fixture, so the class inherits from
// both.
class TextTest : public FixtureTest, public ::testing::WithParamInterface<TextCase> {};

// The host's buffer is exactly the documented length: nothing may be written past it.
TEST_P(TextTest, FitsTheDocumentedBuffer) {
    const TextCase& c = GetParam();
    constexpr size_t kGuard = 64;
    // The 64 guard bytes after the documented length catch an overrun without touching memory
    // outside the vector.
    std::vector<char> buffer(c.bufferSize + kGuard, '#');
    host.dispatch(c.opcode, c.index, 0, buffer.data());
    // This has to come before the string is built below, because that constructor reads on until
    // it meets a zero.
    ASSERT_NE(std::memchr(buffer.data(), 0, c.bufferSize), nullptr) << "not terminated";
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    // Only the guard bytes are checked. What lies between the terminating zero and the documented
    // length is left open.
    for (size_t i = c.bufferSize; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    }
}

// Each size counts the zero, so the long texts are cut one character earlier: 31 of 32 for names,
// 8 of 9 for labels and displays and 63 of 64 for the vendor. "percenta" is what remains of the
// long label after 8 characters.
INSTANTIATE_TEST_SUITE_P(
    Answers, TextTest,
    ::testing::Values(
        TextCase{"ParamName", effGetParamName, 0, 9, "Gain"},
        TextCase{"LongParamName", effGetParamName, 1, 32, "VeryLongParameterNameThatIsCutA"},
        TextCase{"ParamLabel", effGetParamLabel, 0, 9, "x"},
        TextCase{"LongParamLabel", effGetParamLabel, 1, 9, "percenta"},
        TextCase{"ParamDisplay", effGetParamDisplay, 0, 9, "0.500"},
        TextCase{"LongParamDisplay", effGetParamDisplay, 1, 9, "0.500000"},
        TextCase{"ProgramName", effGetProgramName, 0, 24, "Unity"},
        TextCase{"ProgramNameIndexed", effGetProgramNameIndexed, 2, 24, "Silent"},
        TextCase{"EffectName", effGetEffectName, 0, 32, std::string(kLongEffectName, 31)},
        TextCase{"Vendor", effGetVendorString, 0, 64, std::string(kLongVendor, 63)},
        TextCase{"Product", effGetProductString, 0, 64, "Fixture"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FixtureTest, ProgramNameIsCutTo23Characters) {
    host.setProgramName("A program name of thirty chars");
    EXPECT_EQ(host.programName(), "A program name of thirt");
    bool ok = false;
    // The stored name itself is cut, so the query by index gives the same 23 characters as the
    // query for the current program.
    EXPECT_EQ(host.programNameIndexed(0, &ok), "A program name of thirt");
    EXPECT_TRUE(ok);
    // The host's own text is left as it was.
    char name[] = "Renamed";
    // Passes a local array directly, so the test can see whether the plug-in shortened or altered
    // the caller's text in place.
    host.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Renamed");
    EXPECT_EQ(host.programName(), "Renamed");
}

TEST_F(FixtureTest, CanDoAnswersWhatTheEffectSays) {
    // The answers are 1 for yes and -1 for no. A text the effect does not know, the empty one
    // included, counts as a no.
    struct {
        const char* text;
        intptr_t expected;
    } cases[] = {
        {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", 1}, {"sendVstEvents", -1}, {"", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(host.canDo(c.text), c.expected) << c.text;
    }
    // An unterminated text of any length is read only up to the scratch size.
    std::vector<char> huge(4096, 'a');
    // Leaves 4095 letters before the zero, far more than any capability text needs. It is answered
    // like any other unknown text.
    huge.back() = 0;
    EXPECT_EQ(host.dispatch(effCanDo, 0, 0, huge.data()), -1);
}

// ------------------------------------------------------------------ validation

struct BadIndexCase {
    // Names the case in the test list and in failure messages.
    const char* what;
    int32_t opcode;
    int32_t index;
};
void PrintTo(const BadIndexCase& c, std::ostream* os) {
    *os << c.what;
}

class BadIndexTest : public FixtureTest, public ::testing::WithParamInterface<BadIndexCase> {};

// The return value alone is not enough, since a host may show the buffer anyway. Filling it with a
// marker first proves that the empty text was really written.
TEST_P(BadIndexTest, AnswersNothingAndWritesAnEmptyText) {
    const BadIndexCase& c = GetParam();
    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(host.dispatch(c.opcode, c.index, 0, buffer), 0);
    EXPECT_EQ(buffer[0], 0);
}

// Both ends are covered: -1, the first index past the end (2 for parameters, 3 for programs) and
// the extremes of the 32-bit range, where index arithmetic would overflow.
INSTANTIATE_TEST_SUITE_P(
    Indexes, BadIndexTest,
    ::testing::Values(
        BadIndexCase{"NameNegative", effGetParamName, -1},
        BadIndexCase{"NamePastEnd", effGetParamName, kNumParams},
        BadIndexCase{"LabelHuge", effGetParamLabel, std::numeric_limits<int32_t>::max()},
        BadIndexCase{"DisplayPastEnd", effGetParamDisplay, kNumParams},
        BadIndexCase{"DisplayMin", effGetParamDisplay, std::numeric_limits<int32_t>::min()},
        BadIndexCase{"ProgramIndexedNegative", effGetProgramNameIndexed, -1},
        BadIndexCase{"ProgramIndexedPastEnd", effGetProgramNameIndexed, kNumPrograms}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FixtureTest, OutOfRangeParameterCallsAreRefused) {
    // A text that parses correctly, so a refusal can come only from the index.
    char text[] = "0.1";
    for (int32_t index : {-1, kNumParams, std::numeric_limits<int32_t>::max()}) {
        EXPECT_EQ(host.dispatch(effCanBeAutomated, index), 0) << index;
        EXPECT_EQ(host.dispatch(effString2Parameter, index, 0, text), 0) << index;
        // Setting has no return value. Reading the same index back must still give 0, not 0.9.
        host.setParameter(index, 0.9f);
        EXPECT_EQ(host.getParameter(index), 0.f) << index;
    }
    // The same calls with the last valid index must succeed, which shows that the loop above was
    // refused for its index alone.
    EXPECT_EQ(host.dispatch(effCanBeAutomated, 1), 1);
    EXPECT_EQ(host.dispatch(effString2Parameter, 1, 0, text), 1);
    EXPECT_FLOAT_EQ(host.getParameter(1), 0.1f);
    // Parameter 0 still has its initial value, so none of the refused writes landed on a
    // neighbour.
    EXPECT_FLOAT_EQ(host.getParameter(0), 0.5f);
}

TEST_F(FixtureTest, NonFiniteParameterValuesAreDropped) {
    // NaN needs its own check, because every comparison with it is false and a plain clamp to 0
    // and 1 would let it through.
    for (float v : {std::nanf(""), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
        host.setParameter(0, v);
        // The old value stays. An infinite value is not clamped to the nearest limit either.
        EXPECT_EQ(host.getParameter(0), 0.5f);
    }
}

TEST_F(FixtureTest, SetProgramIgnoresIndexesOutsideTheBank) {
    // Starts from the last program rather than the first, so that an index falling back to 0 would
    // be noticed.
    host.dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(host.dispatch(effGetProgram), 2);
    // The low 32 bits of 1 << 40 are zero, so narrowing before the range check would select
    // program 0.
    for (intptr_t bad : {intptr_t(-1), intptr_t(kNumPrograms), intptr_t(1) << 40}) {
        host.dispatch(effSetProgram, 0, bad);
        EXPECT_EQ(host.dispatch(effGetProgram), 2) << bad;
    }
    EXPECT_EQ(host.programName(), "Silent");
}

// Every opcode that reads or writes through ptr, with a null ptr.
TEST_F(FixtureTest, NullPointersAreNeverFollowed) {
    const int32_t opcodes[] = {effSetProgramName,
                               effGetProgramName,
                               effGetParamLabel,
                               effGetParamDisplay,
                               effGetParamName,
                               effEditGetRect,
                               effGetChunk,
                               effSetChunk,
                               effProcessEvents,
                               effString2Parameter,
                               effGetProgramNameIndexed,
                               effGetEffectName,
                               effGetVendorString,
                               effGetProductString,
                               effCanDo};
    for (int32_t op : opcodes) {
        // Index 0 is valid for parameters and programs, so the index check cannot be what stops
        // the call. The value of 100 gives the chunk opcode a positive size for the same reason.
        EXPECT_EQ(host.dispatch(op, 0, 100, nullptr), 0) << "opcode " << op;
    }
    // A null record, too.
    EXPECT_EQ(fx->dispatcher(nullptr, effGetProgram, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(fx->getParameter(nullptr, 0), 0.f);
    fx->setParameter(nullptr, 0, 1.f);
    // There is no result to test. Returning without a crash is the whole requirement, even though
    // 64 frames are announced.
    fx->processReplacing(nullptr, nullptr, nullptr, 64);
}

TEST_F(FixtureTest, BadSizesAndCountsAreRejected) {
    // Sets a known good block size of 256, which each refused size must leave in place.
    host.start(48000.f, 256);
    for (intptr_t size : {intptr_t(0), intptr_t(-5), intptr_t(1) << 40}) {
        host.dispatch(effSetBlockSize, 0, size);
        EXPECT_EQ(query(kQueryBlockSize), 256) << size;
        // The combined opcode has to refuse the size even when the rate that comes with it is
        // usable.
        host.dispatch(effSetBlockSizeAndSampleRate, 0, size, nullptr, 44100.f);
        EXPECT_EQ(query(kQueryBlockSize), 256) << size;
    }

    std::vector<uint8_t> bank = host.getChunk(false);
    ASSERT_EQ(bank.size(), size_t(kBankChunkSize));
    // The last size is 2147483648, which turns negative when narrowed to 32 bits. The cast comes
    // before the addition because the sum would overflow an int32_t.
    for (intptr_t size : {intptr_t(-1), intptr_t(0), intptr_t(-kBankChunkSize),
                          intptr_t(std::numeric_limits<int32_t>::max()) + 1}) {
        EXPECT_EQ(host.dispatch(effSetChunk, 0, size, bank.data()), 0) << size;
    }

    std::vector<uint8_t> events(64, 0);
    // The count is read before any event, so a negative one must end the call without a look at
    // the event pointers.
    reinterpret_cast<VstEvents*>(events.data())->numEvents = -1;
    EXPECT_EQ(host.dispatch(effProcessEvents, 0, 0, events.data()), 0);
    EXPECT_EQ(query(kQueryMidiEvents), 0);
}

// The effect sees every rate and decides; the base keeps only usable ones.
TEST_F(FixtureTest, AbsurdSampleRatesReachTheEffectButNotTheBase) {
    host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.f);
    const float bad[] = {0.f, -44100.f, std::nanf(""), std::numeric_limits<float>::infinity()};
    // Earlier calls have already been counted, so the loop compares against this starting value
    // and not against 0.
    int calls = static_cast<int>(query(kQuerySampleRateCalls));
    for (float rate : bad) {
        host.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        // The counter goes up by one for each bad rate, while the rate kept by the base stays at
        // 48000.
        EXPECT_EQ(query(kQuerySampleRateCalls), ++calls) << rate;
        EXPECT_EQ(query(kQuerySampleRate), 48000) << rate;
    }
}

// ------------------------------------------------------------------ chunks

TEST_F(FixtureTest, BankChunkRoundTripsIntoAnotherInstance) {
    // Parameter changes go to the current program. This one lands in program 0 and the later ones
    // in program 1, so two different records differ from the defaults.
    host.setParameter(0, 0.125f);
    host.dispatch(effSetProgram, 0, 1);
    host.setParameter(1, 0.75f);
    host.setProgramName("Changed");
    std::vector<uint8_t> bank = host.getChunk(false);
    ASSERT_EQ(bank.size(), size_t(kBankChunkSize));

    AEffect* other = host.instantiate();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(host.setChunk(bank, false, other), 1);
    // Comparing the bytes covers the complete bank, including the third program, which is not
    // examined separately below.
    EXPECT_EQ(host.getChunk(false, other), bank);
    host.dispatch(effSetProgram, 0, 1, nullptr, 0, other);
    EXPECT_EQ(host.text(effGetProgramName, 0, 0, other), "Changed");
    EXPECT_FLOAT_EQ(host.getParameter(1, other), 0.75f);
    // Selecting program 0 again shows that its own change arrived and was not mixed up with that
    // of program 1.
    host.dispatch(effSetProgram, 0, 0, nullptr, 0, other);
    EXPECT_FLOAT_EQ(host.getParameter(0, other), 0.125f);
}

TEST_F(FixtureTest, ProgramChunkLandsInTheCurrentProgram) {
    // Changed from its default so that the copied values can be told apart from a freshly created
    // program.
    host.setParameter(0, 0.375f);
    std::vector<uint8_t> program = host.getChunk(true);
    // 24 bytes for the name and 4 for each of the 2 parameters, 32 in all.
    ASSERT_EQ(program.size(), size_t(kProgramChunkSize));
    host.dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(host.setChunk(program, true), 1);
    // The slot was called "Silent" before, so the name travels with the values.
    EXPECT_EQ(host.programName(), "Unity");
    EXPECT_FLOAT_EQ(host.getParameter(0), 0.375f);
    // A program chunk is refused as a bank and the other way round.
    EXPECT_EQ(host.setChunk(program, false), 0);
    // A bank is 96 bytes, three times the size of a program. The two kinds are never converted
    // into each other.
    EXPECT_EQ(host.setChunk(host.getChunk(false), true), 0);
}

// ------------------------------------------------------------------ host calls

TEST_F(FixtureTest, AutomationReachesTheHost) {
    EXPECT_EQ(query(kDoBeginEdit, 1), 1);
    // The effect has to change its own parameter and also report the change to the host; both
    // halves are checked below.
    query(kDoAutomate, 1, 0.625f);
    EXPECT_EQ(query(kDoEndEdit, 1), 1);
    EXPECT_FLOAT_EQ(host.getParameter(1), 0.625f);

    // The host's record also holds calls made during creation, so the edit opcodes are filtered
    // out first and their order is compared afterwards.
    std::vector<int32_t> order;
    for (const auto& c : host.calls) {
        if (c.opcode == audioMasterBeginEdit || c.opcode == audioMasterAutomate ||
            c.opcode == audioMasterEndEdit) {
            order.push_back(c.opcode);
            EXPECT_EQ(c.index, 1);
            EXPECT_TRUE(c.withEffect);
        }
    }
    // A host groups the changes between begin and end into one gesture, so the value has to be
    // sent between the two.
    EXPECT_EQ(order, (std::vector<int32_t>{audioMasterBeginEdit, audioMasterAutomate,
                                           audioMasterEndEdit}));
    auto automate = host.callsOf(audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_FLOAT_EQ(automate[0].opt, 0.625f);

    // Nothing reaches the host for a parameter the effect does not have.
    host.clearCalls();
    // Index 2 is the first one past the end, and -1 lies before the start.
    query(kDoAutomate, kNumParams, 0.5f);
    EXPECT_EQ(query(kDoBeginEdit, -1), 0);
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
    EXPECT_TRUE(host.callsOf(audioMasterBeginEdit).empty());
}

TEST_F(FixtureTest, TimeInfoIsTheHostsRecordOrNull) {
    host.timeInfo.tempo = 123.5;
    host.timeInfo.flags = kVstTempoValid;
    // The tempo of 123.5 is multiplied by 1000 so that the fraction survives the integer return
    // value.
    EXPECT_EQ(query(kQueryTempo, 0x602), 123500);
    auto asks = host.callsOf(audioMasterGetTime);
    ASSERT_EQ(asks.size(), 1u);
    // The mask has to reach the host unchanged, since it says which fields the effect is asking
    // for.
    EXPECT_EQ(asks[0].value, 0x602);
    host.timeInfoAvailable = false;
    // Without time information the host answers null, which the effect must test before reading a
    // tempo from it.
    EXPECT_EQ(query(kQueryTempo, 0x602), -1);
}

// In VST, audioMasterPinConnected answers 0 for a connected pin, so the plug-in side has to invert
// it. A host that does not know the opcode also returns 0, and its pins then count as connected.
TEST_F(FixtureTest, PinConnectionFollowsTheHostsInvertedAnswer) {
    host.inputConnected[1] = false;
    EXPECT_EQ(query(kQueryInputConnected, 0), 1);
    EXPECT_EQ(query(kQueryInputConnected, 1), 0);
    // Output 1 is still connected although input 1 is not, so the two directions must not be mixed
    // up in the call.
    EXPECT_EQ(query(kQueryOutputConnected, 1), 1);
    host.outputConnected[1] = false;
    EXPECT_EQ(query(kQueryOutputConnected, 1), 0);
}

// ------------------------------------------------------------------ audio and MIDI

TEST_F(FixtureTest, ProcessReplacingRunsTheEffect) {
    host.start();
    host.setParameter(0, 0.25f); // gain 0.5
    // These samples and their halves are exact in binary, so the results can be compared without a
    // tolerance. The output starts empty and takes its shape from the process call.
    std::vector<std::vector<float>> in = {{1.f, -1.f, 0.5f}, {0.25f, 0.f, -0.5f}}, out;
    host.process(in, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<float>{0.5f, -0.5f, 0.25f}));
    EXPECT_EQ(out[1], (std::vector<float>{0.125f, 0.f, -0.25f}));
}

TEST_F(FixtureTest, ProcessReplacingSurvivesMissingBuffers) {
    host.start();
    // The outputs start at 7, a value the effect would not produce from these inputs, so written
    // and untouched samples can be told apart.
    std::vector<float> left(32, 1.f), right(32, 1.f), outL(32, 7.f), outR(32, 7.f);
    float* ins[2] = {left.data(), nullptr};
    float* outs[2] = {outL.data(), outR.data()};
    // Missing input: silence rather than a crash.
    fx->processReplacing(fx, ins, outs, 32);
    // One missing input silences both channels, including the one whose input is present.
    EXPECT_EQ(outL, std::vector<float>(32, 0.f));
    EXPECT_EQ(outR, std::vector<float>(32, 0.f));
    // No frames, negative frames or a missing output: nothing is touched.
    ins[1] = right.data();
    // Puts the marker back after the silence written above.
    outL.assign(32, 7.f);
    fx->processReplacing(fx, ins, outs, 0);
    fx->processReplacing(fx, ins, outs, -32);
    float* badOuts[2] = {outL.data(), nullptr};
    // The left output is valid here, but it must not be filled when the right one is missing.
    fx->processReplacing(fx, ins, badOuts, 32);
    // A missing array of inputs is handled like a missing input: the outputs are cleared, not left
    // with old data.
    fx->processReplacing(fx, nullptr, outs, 32);
    EXPECT_EQ(outL, std::vector<float>(32, 0.f)) << "only the null-inputs call writes";
}

TEST_F(FixtureTest, MidiEventsReachTheEffect) {
    host.start();
    // An empty list is a valid delivery and is acknowledged with 1, but adds nothing to the event
    // count.
    EXPECT_EQ(host.sendMidi({}), 1);
    // Each event holds the frame offset, the status byte, the note and the velocity. Note 62 comes
    // last, so it has to be the one the effect remembers.
    EXPECT_EQ(host.sendMidi({{0, 0x90, 60, 100}, {10, 0x80, 60, 0}, {20, 0x90, 62, 90}}), 1);
    EXPECT_EQ(query(kQueryMidiEvents), 3);
    EXPECT_EQ(query(kQueryLastNote), 62);
}

// ------------------------------------------------------------------ editor

TEST_F(FixtureTest, EditorOpcodesReachTheEditor) {
    // The opcode expects the address of this pointer and fills it with the address of a rectangle
    // that belongs to the plug-in, so the test does not free it.
    ERect* rect = nullptr;
    ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kEditorWidth);
    EXPECT_EQ(rect->bottom - rect->top, kEditorHeight);

    host.dispatch(effEditIdle);
    EXPECT_EQ(query(kQueryEditorIdles), 0) << "no idle while closed";
    // Not a real window. The fixture only hands the number back, which shows that the handle
    // arrives unaltered.
    void* window = reinterpret_cast<void*>(intptr_t(0x4a00007));
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, window), 1);
    EXPECT_EQ(query(kQueryEditorWindow), intptr_t(0x4a00007));
    host.dispatch(effEditIdle);
    host.dispatch(effEditIdle);
    EXPECT_EQ(query(kQueryEditorIdles), 2);
    // Opened again without a close: the old window is closed first.
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, window), 1);
    // The second open counts as a new one, so the editor has been through a close in between even
    // though the host never asked for it.
    EXPECT_EQ(query(kQueryEditorOpens), 2);
    EXPECT_EQ(host.dispatch(effEditClose), 1);
    // The handle is forgotten on closing, so nothing can draw into a window the host may already
    // have destroyed.
    EXPECT_EQ(query(kQueryEditorWindow), 0);
    EXPECT_EQ(host.dispatch(effEditClose), 0) << "already closed";
    host.dispatch(effEditIdle);
    // The idle call after closing must not reach the editor, so the count stays at 2.
    EXPECT_EQ(query(kQueryEditorIdles), 2);
}

TEST_F(FixtureTest, WithoutAnEditorTheEditorOpcodesAnswerZero) {
    query(kDoRemoveEditor);
    // Hosts read this flag from the record, so it has to be cleared along with the editor.
    EXPECT_EQ(fx->flags & effFlagsHasEditor, 0);
    // Starts as a non-null dummy so that the null check below proves the plug-in overwrote it. A
    // host that ignores the return value then finds null instead of a stray address.
    ERect* rect = reinterpret_cast<ERect*>(intptr_t(1));
    EXPECT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ(host.dispatch(effEditIdle), 0);
    EXPECT_EQ(host.dispatch(effEditClose), 0);
}

TEST_F(FixtureTest, ClosingWithTheEditorOpenClosesItFirst) {
    // The fixture's editor opens with a null window as well, so no handle is needed here.
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, nullptr), 1);
    host.close(fx); // freed with the editor; ASan and valgrind see any fault here
    // Reaching this line is the result. The host's earlier close call has freed the effect, so
    // nothing can be queried any more.
    SUCCEED();
}

} // namespace
