// SPDX-License-Identifier: MIT
#include "programs/factory_bank.h"

#include "parameters/vorlex_param_description.h"
#include "parameters/vorlex_parameter_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

// Checks the factory program tables and the function that copies them into a bank. The tables hold
// normalized values from 0 to 1; small helpers find a row by program name and turn a value into a
// table index, a repeat count or a bit depth, so that the tests can state what a program should
// sound like. Some tests hold for all rows, others for single named programs. The last one fills
// whole banks and compares them with the tables and with a second random generator run in step.
constexpr int kFirstTrigger = kParamTrigger1;

// Relies on the triggers being the last of the original ids: it counts from the first trigger up
// to kNumOriginalParams.
int triggerCount(int row) {
    int n = 0;
    for (int id = kFirstTrigger; id < kNumOriginalParams; ++id) {
        n += kPresetData[row][id] > 0.5f ? 1 : 0;
    }
    return n;
}

// The row of the program with this name; fails the test when there is none.
int row(const char* name) {
    for (int i = 0; i < kNumPrograms; ++i) {
        if (std::strcmp(presetNames[i], name) == 0) {
            return i;
        }
    }
    // ADD_FAILURE records the failure but doesn't stop the test, so a valid row must still be
    // returned for callers to index with.
    ADD_FAILURE() << "no program named " << name;
    return 0;
}

float value(const char* name, int id) {
    return kPresetData[row(name)][id];
}

// Index into the straight (15) or triplet (22) loop-length table.
int loopLengthIndex(const char* name) {
    // The switch picks the scale, 14 or 21, which is the last index of the table in use. Adding
    // 0.5 before floor rounds to the nearest index: a straight value of 0.714 gives 9.996 and so
    // 10.
    const bool triplets = value(name, kParamTriplets) > 0.5f;
    return static_cast<int>(
        std::floor(value(name, kParamLoopLength) * (triplets ? 21.f : 14.f) + 0.5f));
}

// Counts the passes after the first: a value of 0.2 gives 3, which is heard four times.
int repetitions(const char* name) {
    return static_cast<int>(std::floor(value(name, kParamRepetitions) * 15 + 0.5f));
}

int bits(const char* name) {
    // From 99 percent up the result is 24 bits. Below that the sum is cut to a whole number, so 98
    // percent gives 12.76 and then 12; there are no results between 12 and 24.
    const float natural = value(name, kParamBitResolution) * 100.f;
    return natural >= 99.f ? 24 : static_cast<int>(static_cast<double>(natural) * 0.12 + 1.0);
}

TEST(FactoryBank, EveryRowKeepsTheInvariants) {
    std::set<std::string> names;
    // Inside this test the loop variable hides the helper function of the same name.
    for (int row = 0; row < kNumPrograms; ++row) {
        SCOPED_TRACE(std::string("program ") + std::to_string(row) + " " + presetNames[row]);
        ASSERT_NE(nullptr, presetNames[row]);
        const size_t length = std::strlen(presetNames[row]);
        EXPECT_GE(length, 1u);
        EXPECT_LE(length, static_cast<size_t>(VorlexProgram::kMaxNameLength));
        // insert reports false for a name already in the set. Names must be unique because the
        // lookup by name stops at the first match.
        EXPECT_TRUE(names.insert(presetNames[row]).second) << "duplicate name";
        EXPECT_NE(0, std::strcmp(presetNames[row], "init")) << "the name of an empty record";
        for (int id = 0; id < kNumOriginalParams; ++id) {
            const float v = kPresetData[row][id];
            // Written as one condition so that a NaN fails too, since both comparisons are false
            // for it.
            EXPECT_TRUE(v >= 0.f && v <= 1.f) << "id " << id << " = " << v;
        }
        // Switches are plain on or off.
        for (int id = kFirstTrigger; id < kNumOriginalParams; ++id) {
            EXPECT_TRUE(kPresetData[row][id] == 0.f || kPresetData[row][id] == 1.f) << "id " << id;
        }
        // Something can start a repeat, except in the one program that is retired.
        if (std::strcmp(presetNames[row], "Retired") != 0) {
            EXPECT_TRUE(triggerCount(row) > 0 || kPresetData[row][kParamRandomBeats] > 0.f);
        }
    }
}

// A factory program plays the appended ids at their defaults.
TEST(FactoryBank, AppendedIdsAtTheirDefaults) {
    VorlexParameterManager registry;
    for (int row = 0; row < kNumPrograms; ++row) {
        for (int k = 0; k < kNumAppendedParams; ++k) {
            const int id = kNumOriginalParams + k;
            // The appended table counts from 0 while the registry takes full ids. The comparison
            // is exact: the stored value must convert back to the very default.
            EXPECT_EQ(kVorlexParams[id].def,
                      registry.naturalValueFromVSTvalue(id, kPresetAppendedData[row][k]))
                << presetNames[row] << " id " << id;
        }
    }
}

// What a chunk saved without an appended id loads: its `before` value, through
// the registry's own curve.
TEST(FactoryBank, ValuesBeforeAppendedIdsAreTheirOldSound) {
    VorlexParameterManager registry;
    for (int id = kNumOriginalParams; id < kNumParams; ++id) {
        const float vst = valueBeforeAppended(id);
        // Checked in both directions with exact equality, so the value must survive the round trip
        // through the curve without rounding.
        EXPECT_EQ(registry.VSTvalueFromNaturalValue(id, kVorlexParams[id].before), vst) << id;
        EXPECT_EQ(kVorlexParams[id].before, registry.naturalValueFromVSTvalue(id, vst)) << id;
    }
}

// Programs whose names promise something specific.
TEST(FactoryBank, ProgramsLiveUpToTheirNames) {
    EXPECT_EQ(1.f, value("Reversi", kParamDirRandomize)) << "every pass backwards";
    EXPECT_LT(bits("Bit Chipper"), 24) << "reduces bits";

    EXPECT_EQ(10, loopLengthIndex("Filtered Quarters")) << "1/4";
    EXPECT_EQ(0.f, value("Filtered Quarters", kParamTriplets));
    EXPECT_EQ(0.f, value("Filtered Quarters", kParamStaticFilters)) << "sweep on";
    EXPECT_LT(value("Filtered Quarters", kParamLpfFrequency), 1.f) << "LPF end below the top";
    EXPECT_GT(value("Filtered Quarters", kParamHpfFrequency), 0.f) << "HPF end above the bottom";

    EXPECT_GT(value("EchoPanner", kParamVolumeDecay), 0.f) << "decays";
    EXPECT_GT(value("EchoPanner", kParamPanWidth), 0.f) << "and pans";
    EXPECT_NE(0.5f, value("EchoPanner", kParamPanDirSpeed)) << "with the pan moving";

    EXPECT_EQ(14, loopLengthIndex("Basic Four Bar Repeat")) << "a whole bar";
    EXPECT_EQ(3, repetitions("Basic Four Bar Repeat")) << "played four times";
    EXPECT_EQ(1.f, value("Basic Four Bar Repeat", kParamSequenceMode)) << "not restarted";

    EXPECT_EQ(3, repetitions("Basic Four Repeat")) << "played four times";
    // One trigger in total, together with the next check, means that the downbeat is the only one
    // set.
    EXPECT_EQ(1, triggerCount(row("Basic Four Repeat")));
    EXPECT_EQ(1.f, value("Basic Four Repeat", kParamTrigger1)) << "on the downbeat";
    EXPECT_EQ(1.f, value("Basic Four Repeat", kParamSelectedBeats)) << "every bar";

    EXPECT_EQ(16, triggerCount(row("PanChopStutterFilter")));
    EXPECT_EQ(16, triggerCount(row("Sixteenth Strafe"))) << "every sixteenth";

    EXPECT_EQ(0, triggerCount(row("Tidal Shear")));
    EXPECT_GT(value("Tidal Shear", kParamRandomBeats), 0.f) << "fires only through Random Beats";

    EXPECT_EQ(0, triggerCount(row("Retired")));
    EXPECT_EQ(0.f, value("Retired", kParamRandomBeats)) << "never fires";
    EXPECT_EQ(1.f, value("Retired", kParamLpfFrequency)) << "and would pass everything";
    EXPECT_EQ(24, bits("Retired"));
    EXPECT_EQ(0.5f, value("Retired", kParamPanPosition)) << "in the centre";
}

TEST(FactoryBank, InitPresetsFillsEveryRecordWithFreshSeeds) {
    VorlexProgram bank[kNumPrograms];
    for (VorlexProgram& p : bank) {
        // With a pattern in every byte, a field that initPresets skipped shows up: an untouched
        // controller would read 90, not -1.
        std::memset(static_cast<void*>(&p), 0x5a, sizeof p); // whatever was there before
    }
    HvRandom seeds(77);
    initPresets(bank, seeds);

    // Same seed as above, so it yields the same sequence that initPresets drew from.
    HvRandom expected(77);
    for (int i = 0; i < kNumPrograms; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(presetNames[i], bank[i].name);
        // Starts at the terminator, so the whole rest of the name field must be zero, with nothing
        // left of the fill pattern.
        for (size_t b = std::strlen(presetNames[i]); b < sizeof bank[i].name; ++b) {
            EXPECT_EQ('\0', bank[i].name[b]);
        }
        EXPECT_EQ(0, std::memcmp(kPresetData[i], bank[i].values, sizeof kPresetData[i]));
        // The appended values follow directly after the original ones in the record's single
        // array.
        EXPECT_EQ(0, std::memcmp(kPresetAppendedData[i], bank[i].values + kNumOriginalParams,
                                 sizeof kPresetAppendedData[i]));
        for (signed char c : bank[i].controllers) {
            EXPECT_EQ(-1, c);
        }
        // Matches only if initPresets draws one number per record, in bank order; a further draw
        // in between would shift all later seeds.
        EXPECT_EQ(expected.next(), bank[i].seed);
    }

    // Another instance, seeded differently, gets other seeds.
    VorlexProgram other[kNumPrograms];
    HvRandom otherSeeds(78);
    initPresets(other, otherSeeds);
    int same = 0;
    for (int i = 0; i < kNumPrograms; ++i) {
        // Compares seeds at the same position only. Both generators start from fixed seeds, so the
        // outcome is the same on every run.
        same += other[i].seed == bank[i].seed ? 1 : 0;
    }
    EXPECT_EQ(0, same);
}

} // namespace
