#include "programs/factory_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr int kFirstTrigger = 24;

int triggerCount(int row) {
    int n = 0;
    for (int id = kFirstTrigger; id < VorlexProgram::kNumValues; ++id) {
        n += kPresetData[row][id] > 0.5f ? 1 : 0;
    }
    return n;
}

// Index into the straight (15) or triplet (22) loop-length table.
int loopLengthIndex(int row) {
    const bool triplets = kPresetData[row][1] > 0.5f;
    return static_cast<int>(std::floor(kPresetData[row][0] * (triplets ? 21.f : 14.f) + 0.5f));
}

int bits(int row) {
    const float natural = kPresetData[row][20] * 100.f;
    return natural >= 99.f ? 24 : static_cast<int>(static_cast<double>(natural) * 0.12 + 1.0);
}

TEST(FactoryBank, EveryRowKeepsTheInvariants) {
    std::set<std::string> names;
    for (int row = 0; row < kNumPrograms; ++row) {
        SCOPED_TRACE(std::string("program ") + std::to_string(row) + " " + presetNames[row]);
        ASSERT_NE(nullptr, presetNames[row]);
        const size_t length = std::strlen(presetNames[row]);
        EXPECT_GE(length, 1u);
        EXPECT_LE(length, 23u);
        EXPECT_TRUE(names.insert(presetNames[row]).second) << "duplicate name";
        for (int id = 0; id < VorlexProgram::kNumValues; ++id) {
            const float v = kPresetData[row][id];
            EXPECT_TRUE(v >= 0.f && v <= 1.f) << "id " << id << " = " << v;
        }
        // Switches are plain on or off.
        for (int id = kFirstTrigger; id < VorlexProgram::kNumValues; ++id) {
            EXPECT_TRUE(kPresetData[row][id] == 0.f || kPresetData[row][id] == 1.f) << "id " << id;
        }
        const int triggers = triggerCount(row);
        if (row == 25 || row == 26) {
            EXPECT_EQ(16, triggers);
        } else {
            EXPECT_LE(triggers, 10);
        }
    }
}

TEST(FactoryBank, NamesInProgramOrder) {
    const char* expected[kNumPrograms] = {
        "Tidal Shear",
        "Quill",
        "Sable",
        "Piston",
        "Gantry",
        "Lumen",
        "Velvet",
        "Wanderer?",
        "Random Dub Snare",
        "Oh, Rattler!!!",
        "Skitter-Like",
        "Backbeat Chopper",
        "Bit Chipper",
        "You Never Know",
        "Snare Zinger",
        "Filtered Quarters",
        "Reversi",
        "Reorganizer",
        "Random Karplus Funk",
        "Gear Works",
        "Basic Four Repeat",
        "Basic Four Bar Repeat",
        "Occasional Sixteens",
        "Mild Front",
        "Klikky Kaos",
        "PanChopStutterFilter",
        "Sixteenth Strafe",
        "Lil' Funkers",
        "EchoPanner",
        "Loop Thickener",
        "Busy Little Bees",
        "Retired",
    };
    for (int i = 0; i < kNumPrograms; ++i) {
        EXPECT_STREQ(expected[i], presetNames[i]) << "program " << i;
    }
}

TEST(FactoryBank, GivenRowsAreExact) {
    const float tidal[24] = {0.551986f, 0, 0, 0.208555f, 0.149024f, 1,   0.32f, 1, 0.194795f,
                             0,         0, 1, 0,         0,         0,   0,     1, 0.614681f,
                             0.406125f, 0, 1, 0.794001f, 0,         0.4f};
    const float basic[25] = {0.708555f, 0, 0, 0.18431f, 0,    1,    0, 0, 0,         0, 0,    1, 0,
                             0,         0, 0, 1,        0.5f, 0.5f, 0, 1, 0.907345f, 0, 0.4f, 1};
    for (int id = 0; id < VorlexProgram::kNumValues; ++id) {
        EXPECT_EQ(id < 24 ? tidal[id] : 0.f, kPresetData[0][id]) << "row 0 id " << id;
        EXPECT_EQ(id < 25 ? basic[id] : 0.f, kPresetData[20][id]) << "row 20 id " << id;
        float retired = 0.f;
        if (id == 11 || id == 20) {
            retired = 1.f;
        } else if (id == 17 || id == 18) {
            retired = 0.5f;
        } else if (id == 21) {
            retired = 0.7f;
        }
        EXPECT_EQ(retired, kPresetData[31][id]) << "row 31 id " << id;
    }
}

// A few programs whose names promise something specific.
TEST(FactoryBank, ProgramsLiveUpToTheirNames) {
    EXPECT_EQ(1.f, kPresetData[16][8]) << "Reversi plays every pass backwards";
    EXPECT_LT(bits(12), 24) << "Bit Chipper reduces bits";

    EXPECT_EQ(10, loopLengthIndex(15)) << "Filtered Quarters: 1/4";
    EXPECT_EQ(0.f, kPresetData[15][1]);
    EXPECT_EQ(0.f, kPresetData[15][15]) << "sweep on";
    EXPECT_LT(kPresetData[15][11], 1.f) << "LPF end point below the top";
    EXPECT_GT(kPresetData[15][13], 0.f) << "HPF end point above the bottom";

    EXPECT_GT(kPresetData[28][22], 0.f) << "EchoPanner decays";
    EXPECT_GT(kPresetData[28][16], 0.f) << "and pans";
    EXPECT_NE(0.5f, kPresetData[28][18]) << "with the pan moving";

    EXPECT_EQ(14, loopLengthIndex(21)) << "Basic Four Bar Repeat: a whole bar";
    EXPECT_EQ(3, static_cast<int>(std::floor(kPresetData[21][3] * 15 + 0.5f)));
    EXPECT_EQ(1.f, kPresetData[21][10]) << "not restarted while it runs";

    EXPECT_EQ(0, triggerCount(0)) << "Tidal Shear fires only through Random Beats";
    EXPECT_EQ(0, triggerCount(31));
    EXPECT_EQ(0.f, kPresetData[31][6]) << "Retired never fires";
}

TEST(FactoryBank, InitPresetsFillsEveryRecordWithFreshSeeds) {
    VorlexProgram bank[kNumPrograms];
    for (VorlexProgram& p : bank) {
        std::memset(static_cast<void*>(&p), 0x5a, sizeof p); // whatever was there before
    }
    HvRandom seeds(77);
    initPresets(bank, seeds);

    HvRandom expected(77);
    for (int i = 0; i < kNumPrograms; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(presetNames[i], bank[i].name);
        for (size_t b = std::strlen(presetNames[i]); b < sizeof bank[i].name; ++b) {
            EXPECT_EQ('\0', bank[i].name[b]);
        }
        EXPECT_EQ(0, std::memcmp(kPresetData[i], bank[i].values, sizeof bank[i].values));
        for (signed char c : bank[i].controllers) {
            EXPECT_EQ(-1, c);
        }
        EXPECT_EQ(expected.next(), bank[i].seed);
    }

    // Another instance, seeded differently, gets other seeds.
    VorlexProgram other[kNumPrograms];
    HvRandom otherSeeds(78);
    initPresets(other, otherSeeds);
    int same = 0;
    for (int i = 0; i < kNumPrograms; ++i) {
        same += other[i].seed == bank[i].seed ? 1 : 0;
    }
    EXPECT_EQ(0, same);
}

} // namespace
