// SPDX-License-Identifier: MIT
#include "parameters/vorlex_parameter_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace {

// Checks the parameter set of the effect: what is registered, and how a value becomes a DSP value,
// a display text or a control value. Tests set a parameter by its 0 .. 1 value or by its natural
// value and read it back through these conversions. Loop length, repetitions and pitch can be
// spread at random on each DSP read, with draws from the generator that the fixture hands in.
// Tests that need exact values therefore first set the matching randomize parameter to 0, and the
// triplets switch selects which loop lengths are used.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class VorlexParamsTest : public ::testing::Test {
protected:
    // The manager gets the generator's address, not a copy, so a test can seed or compare the
    // generator from outside.
    void SetUp() override { params.setRandomGenerator(&audio); }

    // A length of 8 can take nine bytes, as "Constant" does with its terminator, so the length
    // must stay below the 64 bytes of the buffer.
    std::string display(long id, int len = 8) {
        char text[64];
        std::memset(text, '#', sizeof text);
        params.getValueString(id, text, len);
        return text;
    }

    // Declared before the manager because members are destroyed in reverse order; the generator
    // then outlives the manager that points to it.
    HvRandom audio{42};
    VorlexParameterManager params;
};

TEST_F(VorlexParamsTest, Registration) {
    // vstDef is the default mapped to 0 .. 1. For the linear ranges it is (def - min) / (max -
    // min): volume gives (0 + 40) / 46, the tempo (120 - 20) / 280 and a centred pan (0 + 1) / 2.
    struct Case {
        long id;
        const char *name, *shortName, *units;
        hv_paramTypes type;
        float min, max, def, vstDef;
        bool randomizable;
    } cases[] = {
        {0, "Loop Length", "Length", "", kParamTypeLinear, 0, 1, 0.5f, 0.5f, true},
        {1, "Triplets On/Off", "Triplets", "", kParamTypeOnOff, 0, 1, 0, 0, true},
        {2, "Loop Randomize", "LoopRand", "%", kParamTypePercent, 0, 100, 60, 0.6f, true},
        {3, "Repetitions", "Repeats", "", kParamTypeInteger, 0, 15, 0, 0, true},
        {4, "Repeats Randomize", "Rep Rand", "%", kParamTypePercent, 0, 100, 60, 0.6f, true},
        {5, "Selected Beats", "SlctBeat", "%", kParamTypePercent, 0, 100, 60, 0.6f, true},
        {6, "Random Beats", "RandBeat", "%", kParamTypePercent, 0, 100, 60, 0.6f, true},
        {7, "Dir Mode", "Dir Mode", "", kParamTypeOnOff, 0, 1, 0, 0, true},
        {8, "Dir Randomize", "Dir Rand", "%", kParamTypePercent, 0, 100, 60, 0.6f, true},
        {9, "Random Hold", "RandHold", "", kParamTypeOnOff, 0, 1, 0, 0, false},
        {10, "Sequence Mode", "Seq Mode", "", kParamTypeInteger, 0, 1, 0, 0, true},
        {11, "LPF Frequency", "LPF Freq", "Hz", kParamTypeExponential, 40, 20000, 20000, 1, true},
        {12, "LPF Resonance", "LPF Resn", "", kParamTypeLinear, 1, 20, 1, 0, true},
        {13, "HPF Frequency", "HPF Freq", "Hz", kParamTypeExponential, 10, 10000, 10000, 1, true},
        {14, "HPF Resonance", "HPF Resn", "", kParamTypeLinear, 1, 5, 1, 0, true},
        {15, "Static Filters", "StaticFl", "", kParamTypeOnOff, 0, 1, 0, 0, true},
        {16, "Pan Width", "PanWidth", "%", kParamTypePercent, 0, 100, 60, 0.6f, true},
        {17, "Pan Position", "Pan Posn", "", kParamTypeLinear, -1, 1, 0, 0.5f, true},
        {18, "Pan Direction/Speed", "PanDirSp", "", kParamTypeLinear, -1, 1, 0, 0.5f, true},
        {19, "Pan Style", "PanStyle", "", kParamTypeInteger, 0, 1, 0, 0, true},
        {20, "Bit Resolution", "Bits", "", kParamTypePercent, 0, 100, 100, 1, false},
        {21, "Volume", "Volume", "dB", kParamTypeDecibel, -40, 6, 0, 40.f / 46.f, false},
        {22, "Volume Decay", "Decay", "dB/REP", kParamTypeLinear, 0, 6, 0, 0, true},
        {23, "Effects Mix Mode", "FX Mode", "", kParamTypeInteger, 0, 2, 1, 0.5f, false},
        {40, "Clock", "Clock", "", kParamTypeInteger, 0, 2, 1, 0.5f, false},
        {41, "Own Tempo", "OwnTempo", "BPM", kParamTypeLinear, 20, 300, 120, 100.f / 280.f, false},
        {42, "Bar", "Bar", "", kParamTypeInteger, 0, 1, 1, 1, false},
        {43, "Swing", "Swing", "%", kParamTypePercent, 0, 100, 0, 0, false},
        {44, "Pitch", "Pitch", "semi", kParamTypeInteger, -12, 12, 0, 0.5f, false},
        {45, "Pitch Randomize", "PtchRand", "%", kParamTypePercent, 0, 100, 0, 0, false},
    };
    // The 30 rows above and the 16 triggers checked below cover ids 0 .. 45.
    ASSERT_EQ(params.getParameterCount(), 46);
    for (const Case& c : cases) {
        char text[16];
        EXPECT_EQ(params.getName(c.id), c.name);
        // Length 8 selects the short name. It may fill all eight characters, so the buffer needs
        // at least nine bytes.
        params.getName(c.id, text, 8);
        EXPECT_STREQ(text, c.shortName);
        EXPECT_LE(std::strlen(text), 8u);
        params.getUnitsName(c.id, text, 8);
        EXPECT_STREQ(text, c.units);
        EXPECT_EQ(params.getType(c.id), c.type) << c.id;
        EXPECT_EQ(params.getMinimumValue(c.id), c.min) << c.id;
        EXPECT_EQ(params.getMaximumValue(c.id), c.max) << c.id;
        EXPECT_EQ(params.getDefaultValue(c.id), c.def) << c.id;
        EXPECT_EQ(params.getNaturalValue(c.id), c.def) << c.id;
        EXPECT_NEAR(params.getVSTvalue(c.id), c.vstDef, 1e-6) << c.id;
        EXPECT_EQ(params.canRandomize(c.id), c.randomizable) << c.id;
    }
    for (long step = 1; step <= 16; ++step) {
        // The triggers take ids 24 .. 39, the gap between the rows for 23 and 40.
        const long id = 23 + step;
        char text[16];
        EXPECT_EQ(params.getName(id), "Trigger " + std::to_string(step));
        params.getName(id, text, 8);
        EXPECT_EQ(std::string(text), "Trig " + std::to_string(step));
        EXPECT_EQ(params.getType(id), kParamTypeOnOff);
        EXPECT_EQ(params.getVSTvalue(id), 0.f);
        EXPECT_TRUE(params.canRandomize(id));
    }
    // 46 is the first id past the set, and an unregistered id has an empty name.
    EXPECT_EQ(params.getName(46), "");
}

TEST_F(VorlexParamsTest, DSPValues) {
    // The spreads default to 60 percent, which would make the loop length and repetitions below
    // vary from read to read.
    params.setVSTvalue(kParamLoopRandomize, 0.f);
    params.setVSTvalue(kParamRepeatsRandomize, 0.f);
    // Beat shares are squared, 0.8 to 0.64, and the pan width is halved. Repetitions round, 0.5 *
    // 15 = 7.5 to 8. The middle of a frequency range is the geometric mean, about 316 Hz for 10 ..
    // 10000. Decibels become a gain: 6 dB is 10^(6/20), about 1.995, and a decay of 6 dB is its
    // inverse, about 0.501. The lowest volume gives 0, not the 0.01 that -40 dB would be. Pitch
    // counts from -12, so 7/24 of the 24 semitones is -5.
    struct Case {
        long id;
        // The tolerance is absolute; 0 demands the exact float.
        float vst, dsp, tolerance;
    } cases[] = {
        {kParamLoopLength, 0.5f, 3.f / 32.f, 0},
        {kParamLoopLength, 0.f, 1.f / 128.f, 0},
        {kParamLoopLength, 1.f, 1.f, 0},
        {kParamTriplets, 1.f, 1.f, 0},
        {kParamRepetitions, 0.5f, 8.f, 0},
        {kParamRepetitions, 1.f, 15.f, 0},
        {kParamSelectedBeats, 0.5f, 0.25f, 0},
        {kParamRandomBeats, 0.8f, 0.64f, 1e-6f},
        {kParamDirMode, 0.7f, 1.f, 0},
        {kParamDirRandomize, 0.3f, 0.3f, 1e-6f},
        {kParamSequenceMode, 0.6f, 1.f, 0},
        {kParamLpfFrequency, 1.f, 20000.f, 0},
        {kParamLpfFrequency, 0.f, 40.f, 1e-3f},
        {kParamHpfFrequency, 0.5f, std::sqrt(10.f * 10000.f), 1.f},
        {kParamLpfResonance, 1.f, 20.f, 0},
        {kParamHpfResonance, 0.5f, 3.f, 0},
        {kParamPanWidth, 0.6f, 0.3f, 1e-6f},
        {kParamPanPosition, 0.f, -1.f, 0},
        {kParamPanPosition, 0.75f, 0.5f, 0},
        {kParamPanDirSpeed, 1.f, 0.48f, 1e-6f},
        {kParamPanDirSpeed, 0.f, -0.48f, 1e-6f},
        {kParamPanStyle, 1.f, 1.f, 0},
        {kParamBitResolution, 1.f, 24.f, 0},
        {kParamBitResolution, 0.5f, 7.f, 0}, // trunc(50 * 0.12 + 1)
        {kParamBitResolution, 0.f, 1.f, 0},
        {kParamVolume, 0.f, 0.f, 0},
        {kParamVolume, 1.f, 1.9952623f, 1e-5f},
        {kParamVolume, 40.f / 46.f, 1.f, 2e-3f},
        {kParamVolumeDecay, 0.f, 1.f, 0},
        {kParamVolumeDecay, 1.f, 0.5011872f, 1e-5f},
        {kParamEffectsMixMode, 1.f, 2.f, 0},
        {kParamTrigger1 + 15, 1.f, 1.f, 0},
        {kParamPitch, 0.5f, 0.f, 0},
        {kParamPitch, 0.f, -12.f, 0},
        {kParamPitch, 7.f / 24.f, -5.f, 0},
    };
    for (const Case& c : cases) {
        // Values stay set from row to row. The loop length rows have to come before the one that
        // turns triplets on, because that switch changes the lengths.
        params.setVSTvalue(c.id, c.vst);
        EXPECT_NEAR(params.getDSPValue(c.id), c.dsp, c.tolerance)
            << "id " << c.id << " vst " << c.vst;
    }
}

TEST_F(VorlexParamsTest, LoopLengthTextsAndValues) {
    params.setVSTvalue(kParamLoopRandomize, 0.f);
    // A D length is 3/2 of the note named, 1/16 to 3/32, and a T length is 4/3 of it, 1/16 to
    // 1/12. Both tables start at 1/128 and end at 1/1, so the triplets switch makes no difference
    // at the ends.
    struct Case {
        float vst;
        bool triplets;
        const char* text;
        float length;
    } cases[] = {
        {0.5f, false, "1/16D", 3.f / 32.f}, {0.5f, true, "1/16T", 1.f / 12.f},
        {1.f, false, "1/1", 1.f},           {1.f, true, "1/1", 1.f},
        {0.f, false, "1/128", 1.f / 128.f}, {0.f, true, "1/128", 1.f / 128.f},
        {0.1f, true, "1/128T", 1.f / 96.f}, {0.95f, true, "1/2T", 2.f / 3.f},
    };
    for (const Case& c : cases) {
        params.setVSTvalue(kParamTriplets, c.triplets ? 1.f : 0.f);
        params.setVSTvalue(kParamLoopLength, c.vst);
        EXPECT_EQ(display(kParamLoopLength), c.text) << c.vst << " " << c.triplets;
        EXPECT_FLOAT_EQ(params.getDSPValue(kParamLoopLength), c.length)
            << c.vst << " " << c.triplets;
    }
}

TEST_F(VorlexParamsTest, OutOfRangeLoopLengthStaysInTheTables) {
    for (bool triplets : {false, true}) {
        params.setVSTvalue(kParamTriplets, triplets ? 1.f : 0.f);
        // Values below the range and NaN take the first entry, values above it the last, with
        // triplets on or off.
        struct Case {
            float natural;
            float length;
            const char* text;
        } cases[] = {
            {-3.f, 1.f / 128.f, "1/128"},
            {kNaN, 1.f / 128.f, "1/128"},
            {5.f, 1.f, "1/1"},
            {1e30f, 1.f, "1/1"},
        };
        for (const Case& c : cases) {
            params.setNaturalValue(kParamLoopLength, c.natural);
            // This conversion takes the value as given and applies no spread: the randomize
            // parameter is still at its default of 60 percent here, yet the result is exact. The
            // text below goes through the stored value instead.
            EXPECT_FLOAT_EQ(params.dspValueFromNaturalValue(kParamLoopLength, c.natural), c.length);
            EXPECT_EQ(display(kParamLoopLength), c.text) << c.natural;
        }
    }
}

TEST_F(VorlexParamsTest, RandomSpread) {
    params.setVSTvalue(kParamLoopLength, 0.5f);
    params.setVSTvalue(kParamLoopRandomize, 0.f);
    // Without a spread, repeated reads must return this same length.
    const float fixed = params.getDSPValue(kParamLoopLength);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(params.getDSPValue(kParamLoopLength), fixed);
    }

    // A full spread from the middle position reaches both ends of the table.
    params.setVSTvalue(kParamLoopRandomize, 1.f);
    std::set<float> lengths;
    // 5000 reads make it practically certain that each of the fifteen lengths turns up.
    for (int i = 0; i < 5000; ++i) {
        lengths.insert(params.getDSPValue(kParamLoopLength));
    }
    EXPECT_EQ(lengths.size(), 15u); // every entry of the table, nothing else
    EXPECT_EQ(*lengths.begin(), 1.f / 128.f);
    EXPECT_EQ(*lengths.rbegin(), 1.f);
    for (float length : lengths) {
        // Triplets are off by default, so the lengths have to come from this table.
        EXPECT_NE(std::find(std::begin(VorlexParameterManager::kLoopLengths),
                            std::end(VorlexParameterManager::kLoopLengths), length),
                  std::end(VorlexParameterManager::kLoopLengths));
    }

    params.setVSTvalue(kParamRepetitions, 0.5f);
    // The spread acts on the 0 .. 1 value before it becomes a count: 0.3 * 15 = 4.5 is the low
    // end, which rounds to 5, and 0.7 * 15 = 10.5 is the high end.
    params.setVSTvalue(kParamRepeatsRandomize, 0.2f);
    std::set<float> counts;
    for (int i = 0; i < 5000; ++i) {
        const float count = params.getDSPValue(kParamRepetitions);
        EXPECT_EQ(count, std::floor(count));
        counts.insert(count);
    }
    // 0.5 +- 0.2 of 0 .. 15 rounds to the counts 5 .. 10.
    EXPECT_EQ(*counts.begin(), 5.f);
    EXPECT_EQ(*counts.rbegin(), 10.f);
    EXPECT_FLOAT_EQ(params.getVSTvalue(kParamRepetitions), 0.5f); // nothing stored
}

// Pitch spreads like Loop Length, in whole semitones; without a spread it draws nothing, so the
// other spreads' draws stay where they were.
TEST_F(VorlexParamsTest, PitchSpreadInWholeSemitonesAndNoDrawWithoutIt) {
    params.setNaturalValue(kParamPitch, -5.f);
    params.setVSTvalue(kParamPitchRandomize, 0.f);
    // Has the seed of the fixture's generator and so shows where that one stands if nothing was
    // drawn.
    HvRandom untouched{42};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(params.getDSPValue(kParamPitch), -5.f);
    }
    // Each side advances by one here, so a single hidden draw in the ten reads would show up as a
    // different number.
    EXPECT_EQ(audio.next(), untouched.next()) << "no draw without a spread";

    params.setVSTvalue(kParamPitchRandomize, 0.25f);
    std::set<float> pitches;
    for (int i = 0; i < 5000; ++i) {
        const float p = params.getDSPValue(kParamPitch);
        EXPECT_EQ(p, std::floor(p));
        pitches.insert(p);
    }
    // -5 +- a quarter of the 24 semitones, held within -12 .. 12.
    EXPECT_EQ(*pitches.begin(), -11.f);
    EXPECT_EQ(*pitches.rbegin(), 1.f);
    // The whole numbers from -11 to 1, each met at least once.
    EXPECT_EQ(pitches.size(), 13u);
    // A full spread would run from -29 to 19, so both limits of the range come into play.
    params.setVSTvalue(kParamPitchRandomize, 1.f);
    // Without this, pitches from the narrower spread would stay in the set.
    pitches.clear();
    for (int i = 0; i < 5000; ++i) {
        pitches.insert(params.getDSPValue(kParamPitch));
    }
    EXPECT_EQ(*pitches.begin(), -12.f);
    EXPECT_EQ(*pitches.rbegin(), 12.f);
    EXPECT_EQ(params.getNaturalValue(kParamPitch), -5.f); // nothing stored
}

TEST_F(VorlexParamsTest, SpreadDrawsOnlyFromTheHandedInGenerator) {
    params.setVSTvalue(kParamLoopRandomize, 1.f);
    params.setVSTvalue(kParamRepeatsRandomize, 1.f);
    // The two spread parameters alternate, so their draws interleave in a fixed order. Two runs
    // agree only if the seed, the order of reads and the stored values are all the same.
    auto sequence = [this]() {
        std::string s;
        for (int i = 0; i < 40; ++i) {
            s += std::to_string(
                params.getDSPValue(i % 2 == 0 ? kParamLoopLength : kParamRepetitions));
            s += ',';
        }
        return s;
    };
    // Re-seeding reproduces the same draws, whatever the UI randomizes in between.
    audio.seed(9);
    const std::string first = sequence();
    // Randomizing a parameter must not draw from the audio generator.
    params.randomize(kParamPanWidth);
    // The draws depend on these values as well as on the seed, so they are set to what they were
    // in the first run.
    params.setVSTvalue(kParamLoopRandomize, 1.f);
    params.setVSTvalue(kParamRepeatsRandomize, 1.f);
    params.setVSTvalue(kParamLoopLength, 0.5f);
    params.setVSTvalue(kParamTriplets, 0.f);
    audio.seed(9);
    const std::string second = sequence();
    EXPECT_EQ(first, second);

    // A second instance with its own generator is not disturbed by the first.
    HvRandom otherAudio(9);
    VorlexParameterManager other;
    other.setRandomGenerator(&otherAudio);
    // Loop length, repetitions and triplets are at their defaults here, as they are in the first
    // manager, so equal seeds have to give equal sequences.
    other.setVSTvalue(kParamLoopRandomize, 1.f);
    other.setVSTvalue(kParamRepeatsRandomize, 1.f);
    std::string third;
    for (int i = 0; i < 40; ++i) {
        // Extra reads on the first manager advance its own generator; state shared between the two
        // would disturb the sequence collected from the other.
        params.getDSPValue(kParamLoopLength);
        third +=
            std::to_string(other.getDSPValue(i % 2 == 0 ? kParamLoopLength : kParamRepetitions));
        third += ',';
    }
    EXPECT_EQ(second, third);
}

TEST_F(VorlexParamsTest, DisplayTexts) {
    // Repetitions and bits are padded with zeros to two digits. The pan shows its side and a
    // percentage, -0.5 as L50, with a small zone around 0 shown as CTR. The bit text follows the
    // DSP value: 98.9 gives trunc(98.9 * 0.12 + 1) = 12, while 99 and above jump to 24. Mode
    // values outside the table take the nearest word, and NaN takes the first.
    struct Case {
        long id;
        float natural;
        const char* text;
    } cases[] = {
        {kParamTriplets, 1.f, "On"},
        {kParamTriplets, 0.f, "Off"},
        {kParamLoopRandomize, 60.f, "  60"},
        {kParamRepetitions, 0.f, "00"},
        {kParamRepetitions, 7.f, "07"},
        {kParamRepetitions, 15.f, "15"},
        {kParamDirMode, 0.f, "Scatter"},
        {kParamDirMode, 1.f, "Constant"},
        {kParamSequenceMode, 0.f, "Retrig"},
        {kParamSequenceMode, 1.f, "Ignore"},
        {kParamLpfFrequency, 20000.f, "20000"},
        {kParamLpfFrequency, 40.f, "40.0"},
        {kParamHpfFrequency, 440.f, " 440"},
        {kParamLpfResonance, 1.f, "1.0"},
        {kParamHpfResonance, 4.56f, "4.6"},
        {kParamVolume, -40.f, "-40.0"},
        {kParamVolume, 0.f, "0.0"},
        {kParamPanPosition, 0.01f, "CTR"},
        {kParamPanPosition, -0.01f, "CTR"},
        {kParamPanPosition, -0.5f, "L50"},
        {kParamPanPosition, 0.05f, "R05"},
        {kParamPanPosition, 1.f, "R100"},
        {kParamPanDirSpeed, -1.f, "L100"},
        {kParamPanStyle, 1.f, "Wrap"},
        {kParamPanStyle, 0.f, "Reflect"},
        {kParamBitResolution, 100.f, "24"},
        {kParamBitResolution, 99.f, "24"},
        {kParamBitResolution, 98.9f, "12"},
        {kParamBitResolution, 0.f, "01"},
        {kParamVolumeDecay, 3.f, "   3"},
        {kParamEffectsMixMode, 0.f, "Mix"},
        {kParamEffectsMixMode, 1.f, "Duck"},
        {kParamEffectsMixMode, 2.f, "Send"},
        {kParamEffectsMixMode, 7.f, "Send"}, // never past the table
        {kParamEffectsMixMode, -1.f, "Mix"},
        {kParamEffectsMixMode, kNaN, "Mix"},
        {kParamTrigger1, 1.f, "On"},
    };
    for (const Case& c : cases) {
        params.setNaturalValue(c.id, c.natural);
        EXPECT_EQ(display(c.id), c.text) << "id " << c.id << " natural " << c.natural;
    }
    // Half of the range 0 .. 2 is 1, the middle one of the three modes.
    params.setVSTvalue(kParamEffectsMixMode, 0.5f);
    EXPECT_EQ(params.getNaturalValue(kParamEffectsMixMode), 1.f);
    EXPECT_EQ(display(kParamEffectsMixMode), "Duck");
}

TEST_F(VorlexParamsTest, DisplayTextsRespectTheLength) {
    // Two length rules meet in one call: texts made by the effect use up to len characters and put
    // the terminator after them, while texts left to the registry count the terminator in. A
    // buffer for either needs len + 1 bytes.
    struct Case {
        long id;
        float natural;
        int len;
        const char* text;
    } cases[] = {
        {kParamDirMode, 1.f, 8, "Constant"}, // words: up to len characters
        {kParamDirMode, 1.f, 3, "Con"},
        {kParamLoopLength, 0.5f, 4, "1/16"},
        {kParamVolume, -40.f, 3, "-40"}, // numbers are cut the same way
        {kParamPanPosition, 1.f, 2, "R1"},
        {kParamLoopRandomize, 60.f, 3, "  "}, // the registry's texts: len - 1
        {kParamDirMode, 1.f, 0, ""},
    };
    for (const Case& c : cases) {
        char text[64];
        // The fill makes stray writes visible; the loop below looks for bytes that no longer hold
        // it.
        std::memset(text, '#', sizeof text);
        params.setNaturalValue(c.id, c.natural);
        params.getValueString(c.id, text, c.len);
        EXPECT_STREQ(text, c.text) << "id " << c.id << " len " << c.len;
        // Byte len may hold the terminator, so the check starts one later: for length 8 it covers
        // bytes 9 .. 63.
        for (int i = c.len + 1; i < 64; ++i) {
            ASSERT_EQ(text[i], '#') << "id " << c.id << " len " << c.len << " wrote " << i;
        }
    }
}

TEST_F(VorlexParamsTest, BitCountsFromAnyNaturalValue) {
    // Bits are trunc(natural * 0.12 + 1): 50 gives 7, and 8.4 gives 2.008 and so 2. From 99 on the
    // result is 24, and -50, which works out at -5, is raised to the lowest count of 1. NaN gives
    // 1 too.
    struct Case {
        float natural, bits;
    } cases[] = {{100.f, 24.f}, {99.f, 24.f}, {98.9f, 12.f}, {50.f, 7.f}, {0.f, 1.f},
                 {8.4f, 2.f},   {-50.f, 1.f}, {kNaN, 1.f},   {1e9f, 24.f}};
    for (const Case& c : cases) {
        EXPECT_EQ(params.dspValueFromNaturalValue(kParamBitResolution, c.natural), c.bits)
            << c.natural;
    }
}

TEST_F(VorlexParamsTest, ControlValues) {
    // Three parameters are controlled in natural units, the others by their 0 .. 1 value.
    for (long id = 0; id < kNumParams; ++id) {
        EXPECT_EQ(params.controlUsesNaturalValue(id),
                  id == kParamRepetitions || id == kParamBitResolution || id == kParamOwnTempo)
            << id;
    }
    params.setNaturalValue(kParamRepetitions, 4.f);
    // The control value is the count of 4 itself, although the 0 .. 1 value is 4/15.
    EXPECT_EQ(params.getControlValue(kParamRepetitions), 4.f);
    EXPECT_FLOAT_EQ(params.VSTvalueFromNaturalValue(kParamRepetitions, 4.f), 4.f / 15.f);
    // The default of 60 percent reaches the control as 0.6, since this parameter is not one of the
    // three.
    EXPECT_FLOAT_EQ(params.getControlValue(kParamLoopRandomize), 0.6f);
}

TEST_F(VorlexParamsTest, VendorConversions) {
    // Index 12345 turns a natural value into 0 .. 1, so 3 of 15 repetitions give 0.2. Index 23456
    // goes the other way and rounds counts, 0.5 * 15 = 7.5 to 8. For any other index in the table
    // the result is 0 and nothing is written.
    struct Case {
        long index, id;
        float in;
        int result;
        float out;
    } cases[] = {
        {12345, kParamLpfFrequency, 20000.f, 1, 1.f}, {12345, kParamRepetitions, 3.f, 1, 0.2f},
        {12345, kParamVolume, 6.f, 1, 1.f},           {23456, kParamVolume, 1.f, 1, 6.f},
        {23456, kParamRepetitions, 0.5f, 1, 8.f},     {23456, kParamLpfFrequency, 0.f, 1, 40.f},
        {11111, kParamVolume, 1.f, 0, -99.f},         {0, kParamVolume, 1.f, 0, -99.f},
    };
    for (const Case& c : cases) {
        // Lies outside the results expected from a conversion, so the rows with result 0 can show
        // that the output was left alone.
        float out = -99.f;
        EXPECT_EQ(params.vendorConvert(c.index, c.id, &out, c.in), c.result) << c.index;
        EXPECT_NEAR(out, c.out, 1e-3) << c.index << " id " << c.id;
    }
    // With a null output both conversions have to report 0 and not write.
    EXPECT_EQ(params.vendorConvert(12345, kParamVolume, nullptr, 1.f), 0);
    EXPECT_EQ(params.vendorConvert(23456, kParamVolume, nullptr, 1.f), 0);
}

TEST_F(VorlexParamsTest, RandomizeAll) {
    // A fixed seed gives the same 300 rounds on each run, so the counts at the end do not depend
    // on luck.
    params.seedRandomize(2024);
    // These are registered as not randomizable, so a round over all ids must pass them by.
    const long shielded[] = {kParamRandomHold, kParamBitResolution, kParamVolume,
                             kParamEffectsMixMode};
    float before[kNumParams];
    std::set<float> repetitions;
    for (int round = 0; round < 300; ++round) {
        // Taken again in each round, before any id is randomized, so that a change is caught in
        // the round that makes it.
        for (long id = 0; id < kNumParams; ++id) {
            before[id] = params.getVSTvalue(id);
        }
        for (long id = 0; id < kNumParams; ++id) {
            params.randomize(id);
        }
        for (long id : shielded) {
            EXPECT_EQ(params.getVSTvalue(id), before[id]) << id;
        }
        for (long id : {kParamSequenceMode, kParamPanStyle}) {
            // Integers with the range 0 .. 1 must land on a whole value, not on a fraction
            // between.
            const float n = params.getNaturalValue(id);
            EXPECT_TRUE(n == 0.f || n == 1.f) << id << " " << n;
        }
        for (long id = kParamTrigger1; id < kNumOriginalParams; ++id) {
            const float v = params.getVSTvalue(id);
            EXPECT_TRUE(v == 0.f || v == 1.f) << id << " " << v;
        }
        for (long id = 0; id < kNumParams; ++id) {
            EXPECT_GE(params.getVSTvalue(id), 0.f);
            EXPECT_LE(params.getVSTvalue(id), 1.f);
        }
        const float reps = params.getNaturalValue(kParamRepetitions);
        EXPECT_EQ(reps, std::floor(reps));
        repetitions.insert(reps);
    }
    EXPECT_EQ(repetitions.size(), 16u);
    // Sixteen different whole counts with 15 the largest and none below 0 mean that each of 0 ..
    // 15 came up.
    EXPECT_EQ(*repetitions.rbegin(), 15.f);
}

TEST_F(VorlexParamsTest, OutOfRangeHostIdsReadAsUnregistered) {
    // One id below the set, the first one past it and one far beyond.
    for (long id : {-1L, 46L, 1000L}) {
        // Setting a value must not register the id, which the count after the loop confirms.
        params.setVSTvalue(id, 0.5f);
        EXPECT_EQ(params.getVSTvalue(id), 0.f);
        EXPECT_EQ(params.getDSPValue(id), 0.f);
        char text[16];
        std::memset(text, '#', sizeof text);
        params.getValueString(id, text, 8);
        // The fill holds no terminator, so a length of at most 7 shows that the call wrote one
        // within the eight bytes allowed.
        EXPECT_LE(std::strlen(text), 7u);
    }
    EXPECT_EQ(params.getParameterCount(), 46);
}

} // namespace
