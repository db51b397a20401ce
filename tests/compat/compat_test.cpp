// SPDX-License-Identifier: MIT
// States saved by the released build (fixtures/) load in this build through
// each edition's entry point and play bit for bit as they did; their values and
// learned controllers come back, and every format carries the same records.
#include "tests/compat/compat_support.h"

#include "parameters/vorlex_param_description.h"
#include "programs/vorlex_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace compat;

namespace {

// The three strings follow the field order of Paths (vst, lv2Bundle, clap). They share one type,
// so a swapped pair would still compile and each edition would get the wrong path.
const Paths kPaths{VORLEX_PLUGIN_PATH, VORLEX_LV2_BUNDLE, VORLEX_CLAP_PATH};
const std::string kFixtures = VORLEX_COMPAT_FIXTURES;

// Parsed on the first call and shared by all tests in the process. A parse error is reported in
// whichever test asked first; it does not stop that test, and later calls return the same result
// without reporting again.
const References& references() {
    static const References refs = [] {
        References r;
        const std::vector<uint8_t> text = readFile(kFixtures + "/references.txt");
        std::string error;
        if (!parseReferences(std::string(text.begin(), text.end()), r, &error)) {
            ADD_FAILURE() << error;
        }
        return r;
    }();
    return refs;
}

// The result points into the shared list of stateDefs(). An unknown name throws, which GoogleTest
// reports as a failure of the running test.
const StateDef& def(const std::string& name) {
    for (const StateDef& d : stateDefs()) {
        if (name == d.name) {
            return d;
        }
    }
    throw std::runtime_error("no state " + name);
}

// Both signals are built on the first call, whichever one is asked for, and then reused, so every
// render of a run gets the same samples.
const Stereo& input(Input in) {
    static const Stereo drums = makeInput(Input::Drums), sine = makeInput(Input::Sine);
    return in == Input::Drums ? drums : sine;
}

std::string describe(const RenderRef& r) {
    return r.state + " " + loadName(r.load) + " program " + std::to_string(r.program) + " " +
           inputName(r.input) + " block " + std::to_string(r.block);
}

// The hash decides: it covers the exact bits, so there is no tolerance. It is compared as hex to
// make a failure readable. Peak and rms are only printed, to show how far the sound moved.
void expectSame(const Summary& got, const Summary& want) {
    EXPECT_EQ(hex64(got.hash), hex64(want.hash))
        << "peak " << got.peak << " (was " << want.peak << "), rms " << got.rms << " (was "
        << want.rms << ")";
    EXPECT_EQ(got.excerpt, want.excerpt) << "at frame " << want.excerptAt;
}

// Every recorded render of the given loads, played again from the fixture files.
void playReferences(std::initializer_list<Load> loads) {
    const References& refs = references();
    int played = 0;
    for (const RenderRef& r : refs.renders) {
        if (std::find(loads.begin(), loads.end(), r.load) == loads.end()) {
            continue;
        }
        SCOPED_TRACE(describe(r));
        const StateDef& d = def(r.state);
        std::string error;
        auto player = openPlayer(kPaths, r.load, stateFiles(kFixtures, d), d, r.program, &error);
        // Ends this helper at the first player that fails to open; the remaining references are
        // then not played.
        ASSERT_TRUE(player) << error;
        expectSame(summarize(player->render(input(r.input), r.block)), r.summary);
        ++played;
    }
    // A filter that matches no record would otherwise let the test pass without playing anything.
    EXPECT_GT(played, 0) << "no references for these loads";
}

// Picks the record that matches a plain render of the drums in blocks of 512 on the state's own
// program (recorded as a negative program), so callers must render in just that way.
const RenderRef& referenceFor(const std::string& state, Load load) {
    for (const RenderRef& r : references().renders) {
        if (r.state == state && r.load == load && r.program < 0 && r.input == Input::Drums &&
            r.block == 512) {
            return r;
        }
    }
    throw std::runtime_error("no reference for " + state);
}

// What this build saves: the released bank as it was, then an extension whose
// appended parameters hold the values that keep the released sound.
std::vector<uint8_t> releasedPart(const std::vector<uint8_t>& bank) {
    // A wrong size is reported but does not stop the function, so the copy below is capped at the
    // bank's real length and a short bank is not read past its end.
    EXPECT_EQ(bank.size(), static_cast<size_t>(kBankChunkSize));
    return std::vector<uint8_t>(bank.begin(),
                                bank.begin() + std::min<size_t>(bank.size(), kBankBytes));
}

// Decodes the bank with the plug-in's own loader, then checks the appended parameters of every
// program, not just the current one: each must hold its preset value and have no controller (-1).
void expectReleasedSound(const std::vector<uint8_t>& bank) {
    VorlexProgram records[kNumPrograms];
    ASSERT_TRUE(
        loadProgramChunk(records, 0, bank.data(), static_cast<int32_t>(bank.size()), false));
    for (const VorlexProgram& p : records) {
        // The leading :: picks the plug-in's count. The compat namespace has its own kNumParams of
        // 40, and with both visible the bare name would be ambiguous.
        for (int id = kNumOriginalParams; id < ::kNumParams; ++id) {
            EXPECT_EQ(p.values[id], valueBeforeAppended(id)) << id;
            EXPECT_EQ(p.controllers[id], -1) << id;
        }
    }
}

// The released build had the original parameters only.
std::vector<double> releasedValues(std::vector<double> values) {
    // Cuts off the appended parameters so that the list can equal a recorded one. This relies on
    // the original parameters coming first.
    values.resize(kNumOriginalParams);
    return values;
}

// Copies the bytes out because a float inside a byte buffer need not be aligned. There is no
// bounds check: the bank must reach past the value's offset.
float bankValue(const std::vector<uint8_t>& bank, int program, int param) {
    float v = 0;
    std::memcpy(&v, bank.data() + valueOffset(program, param), sizeof v);
    return v;
}

} // namespace

TEST(CompatStates, FixturesComeFromTheReleasedBuild) {
    EXPECT_EQ(references().commit, "5f967c3");
    size_t renders = 0; // two inputs at two block sizes for each load
    for (const StateDef& d : stateDefs()) {
        // Seeded states have no LV2 or CLAP renders, hence 4 loads, not 6. Each other program adds
        // one more load. An unseeded state with two other programs gives 4 * (6 + 2) = 32 renders.
        renders += 4 * ((d.seeded ? 4 : 6) + d.otherPrograms.size());
    }
    EXPECT_EQ(references().renders.size(), renders);
}

TEST(CompatStates, VstChunksAndPresetFilesPlayAsReleased) {
    playReferences({Load::VstBank, Load::VstProgram, Load::Fxb, Load::Fxp});
}

TEST(CompatStates, Lv2StatesPlayAsReleased) {
    playReferences({Load::Lv2});
}

TEST(CompatStates, ClapStatesPlayAsReleased) {
    playReferences({Load::Clap});
}

// Values come back as saved, and saving again gives the same bank in each edition.
TEST(CompatStates, ValuesReadBackAsSaved) {
    const References& refs = references();
    for (const StateDef& d : stateDefs()) {
        SCOPED_TRACE(d.name);
        const StateFiles files = stateFiles(kFixtures, d);
        std::string error;
        auto vst = openPlayer(kPaths, Load::VstBank, files, d, -1, &error);
        ASSERT_TRUE(vst) << error;
        for (const auto& [state, values] : refs.vstValues) {
            if (state == d.name) {
                EXPECT_EQ(releasedValues(parameterValues(*vst)), values);
            }
        }
        auto clap = openPlayer(kPaths, Load::Clap, files, d, -1, &error);
        ASSERT_TRUE(clap) << error;
        for (const auto& [state, values] : refs.clapValues) {
            if (state == d.name) {
                EXPECT_EQ(releasedValues(parameterValues(*clap)), values);
            }
        }
        auto lv2 = openPlayer(kPaths, Load::Lv2, files, d, -1, &error);
        ASSERT_TRUE(lv2) << error;
        for (Player* p : {vst.get(), lv2.get(), clap.get()}) {
            const std::vector<uint8_t> bank = p->savedBank();
            EXPECT_EQ(releasedPart(bank), files.bank);
            expectReleasedSound(bank);
        }
        // The CLAP state keeps its header, at the version of the extended bank.
        const std::vector<uint8_t> clapSaved = saveClapState(*clap);
        // Must stop the test here, since the checks below index into the header.
        ASSERT_GE(clapSaved.size(), 20u);
        EXPECT_TRUE(std::equal(clapSaved.begin(), clapSaved.begin() + 4, files.clap.begin()));
        EXPECT_EQ(clapSaved[4], 2) << "version";
        EXPECT_TRUE(
            std::equal(clapSaved.begin() + 8, clapSaved.begin() + 12, files.clap.begin() + 8))
            << "program";
    }
}

TEST(CompatStates, LearnedControllerStillDrivesItsParameter) {
    const References& refs = references();
    // Without a record the loop would check nothing and still pass.
    ASSERT_FALSE(refs.learned.empty());
    for (const auto& [state, want] : refs.learned) {
        const StateDef& d = def(state);
        const StateFiles files = stateFiles(kFixtures, d);
        // The binding must already be in the saved bank; the test never teaches it, so a response
        // below can only come from the loaded state.
        ASSERT_EQ(files.bank[controllerOffset(d.program, d.binding.param)], d.binding.controller);
        for (Load load : {Load::VstBank, Load::Lv2, Load::Clap}) {
            SCOPED_TRACE(std::string(state) + " " + loadName(load));
            std::string error;
            auto p = openPlayer(kPaths, load, files, d, -1, &error);
            ASSERT_TRUE(p) << error;
            const float before = bankValue(p->savedBank(), d.program, d.binding.param);
            // The call also plays a short block of silence, so the change has gone through the
            // edition before the bank is saved again.
            p->controlChange(d.binding.controller, 96);
            const std::vector<uint8_t> bank = releasedPart(p->savedBank());
            // Shows that the control change moved the value; if the loaded value already equalled
            // the target, a dead controller would pass the next check.
            EXPECT_NE(before, want);
            // The bank stores 4-byte floats and the record a double, so the record is narrowed
            // first; a value such as 0.1 would differ otherwise.
            EXPECT_EQ(bankValue(bank, d.program, d.binding.param), static_cast<float>(want));
            // The binding itself is kept, and no other parameter moved.
            EXPECT_EQ(bank[controllerOffset(d.program, d.binding.param)], d.binding.controller);
            // Puts the fixture's four bytes back over the driven value, so comparing whole banks
            // shows that nothing else changed in any program.
            std::vector<uint8_t> others = bank;
            std::memcpy(others.data() + valueOffset(d.program, d.binding.param),
                        files.bank.data() + valueOffset(d.program, d.binding.param), 4);
            EXPECT_EQ(others, files.bank);
        }
    }
}

// The program chunk, the preset files, the LV2 state and the CLAP state all hold
// the VST 2.4 records: each loads into another edition and plays as there.
TEST(CompatStates, EveryFormatHoldsTheSameRecords) {
    for (const StateDef& d : stateDefs()) {
        SCOPED_TRACE(d.name);
        const StateFiles files = stateFiles(kFixtures, d);
        // The iterator arithmetic below needs a full bank. Program 3, for example, takes bytes 684
        // to 911.
        ASSERT_EQ(files.bank.size(), static_cast<size_t>(kBankBytes));
        const auto record = files.bank.begin() + d.program * kProgramBytes;
        EXPECT_EQ(files.program, std::vector<uint8_t>(record, record + kProgramBytes));
        std::vector<uint8_t> fxb = presetChunk(files.fxb, true);
        if (d.binding.param >= 0) { // learned after the bank file was written
            fxb[controllerOffset(d.program, d.binding.param)] =
                static_cast<uint8_t>(d.binding.controller);
        }
        EXPECT_EQ(fxb, files.bank);
        const std::vector<uint8_t> fxp = presetChunk(files.fxp, false);
        // Read from the file again because fxb may now carry the patched controller byte, while
        // the .fxp is compared with the record as the .fxb file holds it.
        const auto fxbRecord = presetChunk(files.fxb, true);
        EXPECT_EQ(fxp, std::vector<uint8_t>(fxbRecord.begin() + d.program * kProgramBytes,
                                            fxbRecord.begin() + (d.program + 1) * kProgramBytes));
        int program = -1;
        std::string error;
        EXPECT_EQ(lv2StateBank(files.lv2Dir, &program, &error), files.bank) << error;
        EXPECT_EQ(program, d.program);
        EXPECT_EQ(clapStateBank(files.clap, &program), files.bank);
        EXPECT_EQ(program, d.program);

        if (d.seeded) {
            continue; // its sound repeats only in the VST 2.4 edition
        }
        // Across editions: the VST bank into LV2 and CLAP, and their banks into VST.
        const Stereo& in = input(Input::Drums);
        auto lv2 = openLv2WithBank(kPaths, files.bank, d.program, &error);
        ASSERT_TRUE(lv2) << error;
        // Compared with the LV2 edition's own reference, not the VST one: the test asks that the
        // bank plays as that edition's saved state did, not that editions match each other.
        expectSame(summarize(lv2->render(in, 512)), referenceFor(d.name, Load::Lv2).summary);
        auto clap = openClapWithState(kPaths, clapState(files.bank, d.program), &error);
        ASSERT_TRUE(clap) << error;
        expectSame(summarize(clap->render(in, 512)), referenceFor(d.name, Load::Clap).summary);
        for (const std::vector<uint8_t>& bank :
             {lv2StateBank(files.lv2Dir, nullptr, &error), clapStateBank(files.clap)}) {
            // No seed is needed (-1), as seeded states have already left the loop.
            auto vst = openVstWithBank(kPaths, bank, d.program, -1, &error);
            ASSERT_TRUE(vst) << error;
            expectSame(summarize(vst->render(in, 512)),
                       referenceFor(d.name, Load::VstBank).summary);
        }
    }
}
