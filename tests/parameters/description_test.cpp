// SPDX-License-Identifier: MIT
// The parameter description holds today's facts, and the registry built from
// it answers them; host values round-trip through the registry's VST values.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "parameters/vorlex_param_description.h"
#include "parameters/vorlex_parameter_manager.h"

namespace {

// What saved projects rely on: a change here changes what a host reads back.
struct Fact {
    const char* symbol;
    const char* name;
    const char* shortName;
    const char* units;
    hv_paramTypes type;
    // Natural units, not the 0 to 1 of a VST value: Volume runs from -40 to 6 with 0 as its
    // default. The test compares these exactly, so each must be the same float as in the
    // description row.
    float min, max, def;
    // Checked only against the registry's canRandomize, not against a member of the description
    // row.
    bool randomizable;
};

// clang-format off
const Fact kFacts[] = {
    {"loop_length", "Loop Length", "Length", "", kParamTypeLinear, 0, 1, 0.5f, true},
    {"triplets", "Triplets On/Off", "Triplets", "", kParamTypeOnOff, 0, 1, 0, true},
    {"loop_randomize", "Loop Randomize", "LoopRand", "%", kParamTypePercent, 0, 100, 60, true},
    {"repetitions", "Repetitions", "Repeats", "", kParamTypeInteger, 0, 15, 0, true},
    {"repeats_randomize", "Repeats Randomize", "Rep Rand", "%", kParamTypePercent, 0, 100, 60, true},
    {"selected_beats", "Selected Beats", "SlctBeat", "%", kParamTypePercent, 0, 100, 60, true},
    {"random_beats", "Random Beats", "RandBeat", "%", kParamTypePercent, 0, 100, 60, true},
    {"dir_mode", "Dir Mode", "Dir Mode", "", kParamTypeOnOff, 0, 1, 0, true},
    {"dir_randomize", "Dir Randomize", "Dir Rand", "%", kParamTypePercent, 0, 100, 60, true},
    {"random_hold", "Random Hold", "RandHold", "", kParamTypeOnOff, 0, 1, 0, false},
    {"sequence_mode", "Sequence Mode", "Seq Mode", "", kParamTypeInteger, 0, 1, 0, true},
    {"lpf_frequency", "LPF Frequency", "LPF Freq", "Hz", kParamTypeExponential, 40, 20000, 20000, true},
    {"lpf_resonance", "LPF Resonance", "LPF Resn", "", kParamTypeLinear, 1, 20, 1, true},
    {"hpf_frequency", "HPF Frequency", "HPF Freq", "Hz", kParamTypeExponential, 10, 10000, 10000, true},
    {"hpf_resonance", "HPF Resonance", "HPF Resn", "", kParamTypeLinear, 1, 5, 1, true},
    {"static_filters", "Static Filters", "StaticFl", "", kParamTypeOnOff, 0, 1, 0, true},
    {"pan_width", "Pan Width", "PanWidth", "%", kParamTypePercent, 0, 100, 60, true},
    {"pan_position", "Pan Position", "Pan Posn", "", kParamTypeLinear, -1, 1, 0, true},
    {"pan_direction_speed", "Pan Direction/Speed", "PanDirSp", "", kParamTypeLinear, -1, 1, 0, true},
    {"pan_style", "Pan Style", "PanStyle", "", kParamTypeInteger, 0, 1, 0, true},
    {"bit_resolution", "Bit Resolution", "Bits", "", kParamTypePercent, 0, 100, 100, false},
    {"volume", "Volume", "Volume", "dB", kParamTypeDecibel, -40, 6, 0, false},
    {"volume_decay", "Volume Decay", "Decay", "dB/REP", kParamTypeLinear, 0, 6, 0, true},
    {"effects_mix_mode", "Effects Mix Mode", "FX Mode", "", kParamTypeInteger, 0, 2, 1, false},
};

// The appended ones, after the triggers, each with the value that plays as before it existed.
struct AppendedFact {
    Fact fact;
    // Has to equal the before member of the description row, and need not be the default: Clock
    // defaults to 1 but has 0 here, while Own Tempo has 120 for both.
    float before;
};
// Row n belongs to id kNumOriginalParams + n, so the rows must stay in id order and a newly
// appended parameter needs its row at the end.
const AppendedFact kAppendedFacts[] = {
    {{"clock", "Clock", "Clock", "", kParamTypeInteger, 0, 2, 1, false}, 0},
    {{"own_tempo", "Own Tempo", "OwnTempo", "BPM", kParamTypeLinear, 20, 300, 120, false}, 120},
    {{"bar", "Bar", "Bar", "", kParamTypeInteger, 0, 1, 1, false}, 0},
    {{"swing", "Swing", "Swing", "%", kParamTypePercent, 0, 100, 0, false}, 0},
    {{"pitch", "Pitch", "Pitch", "semi", kParamTypeInteger, -12, 12, 0, false}, 0},
    {{"pitch_randomize", "Pitch Randomize", "PtchRand", "%", kParamTypePercent, 0, 100, 0, false},
     0},
};
// clang-format on

TEST(Description, RowsKeepTheFactsThatSavedProjectsRelyOn) {
    VorlexParameterManager params;
    // A wrong count ends the test here, before the loop uses the ids as indexes into the tables.
    ASSERT_EQ(params.getParameterCount(), kNumVorlexParams);
    for (long id = 0; id < kNumVorlexParams; ++id) {
        Fact f{};
        // Declared outside the branches because f keeps only the c_str() pointers for a trigger.
        // Strings local to the branch would be gone by the time the comparisons read them.
        std::string symbol, name, shortName;
        // Three id ranges: those below kParamTrigger1 index kFacts directly, those from
        // kNumOriginalParams on use kAppendedFacts, and the triggers between them are built from
        // their number.
        if (id < kParamTrigger1) {
            f = kFacts[id];
        } else if (id >= kNumOriginalParams) {
            // Stops a parameter that was added without a row here from reading past the end of the
            // table.
            ASSERT_LT(id - kNumOriginalParams, static_cast<long>(std::size(kAppendedFacts)));
            f = kAppendedFacts[id - kNumOriginalParams].fact;
            EXPECT_EQ(kVorlexParams[id].before, kAppendedFacts[id - kNumOriginalParams].before);
        } else {
            // Steps count from 1, so the id kParamTrigger1 itself gives "trigger_1", "Trigger 1"
            // and "Trig 1".
            const std::string step = std::to_string(id - kParamTrigger1 + 1);
            symbol = "trigger_" + step;
            name = "Trigger " + step;
            shortName = "Trig " + step;
            f = {symbol.c_str(),
                 name.c_str(),
                 shortName.c_str(),
                 "",
                 kParamTypeOnOff,
                 0,
                 1,
                 0,
                 true};
        }
        SCOPED_TRACE(f.name);
        // The id doubles as the index into the description, which the check of d.id just below
        // confirms for each row.
        const VorlexParamDescription& d = kVorlexParams[id];
        EXPECT_EQ(d.id, id);
        EXPECT_STREQ(d.symbol, f.symbol);
        EXPECT_STREQ(d.name, f.name);
        EXPECT_STREQ(d.shortName, f.shortName);
        EXPECT_STREQ(unitDescription(d.unit).label, f.units);
        EXPECT_EQ(d.type, f.type);
        EXPECT_EQ(d.min, f.min);
        EXPECT_EQ(d.max, f.max);
        EXPECT_EQ(d.def, f.def);
        // The registry is built from the row.
        char text[64] = {};
        // The length passed in selects the name: with 8 the registry gives the short one, and with
        // 31 the full one, such as "LPF Freq" and "LPF Frequency".
        params.getName(id, text, 8);
        EXPECT_STREQ(text, f.shortName);
        params.getName(id, text, 31);
        EXPECT_STREQ(text, f.name);
        params.getUnitsName(id, text, 8);
        EXPECT_STREQ(text, f.units);
        EXPECT_EQ(params.getType(id), f.type);
        EXPECT_EQ(params.getMinimumValue(id), f.min);
        EXPECT_EQ(params.getMaximumValue(id), f.max);
        EXPECT_EQ(params.getDefaultValue(id), f.def);
        EXPECT_EQ(params.canRandomize(id), f.randomizable);
    }
}

// Symbols and display names are separate keys: "Loop Length" is not found as a symbol, nor
// "effects_mix_mode" as a name. An id or text that matches no row, or a null symbol, gives a null
// pointer rather than a default row.
TEST(Description, LookupsByIdSymbolAndName) {
    EXPECT_EQ(vorlexParam(kParamVolumeDecay), &kVorlexParams[kParamVolumeDecay]);
    EXPECT_EQ(vorlexParam(kNumVorlexParams), nullptr);
    EXPECT_EQ(vorlexParam(-1), nullptr);
    EXPECT_EQ(vorlexParamBySymbol("loop_length"), &kVorlexParams[kParamLoopLength]);
    // triggerId takes the step number counted from 1, so 16 leads to the row whose symbol is
    // "trigger_16".
    EXPECT_EQ(vorlexParamBySymbol("trigger_16"), &kVorlexParams[triggerId(16)]);
    EXPECT_EQ(vorlexParamBySymbol("Loop Length"), nullptr);
    EXPECT_EQ(vorlexParamBySymbol(nullptr), nullptr);
    EXPECT_EQ(vorlexParamByName("Effects Mix Mode"), &kVorlexParams[kParamEffectsMixMode]);
    EXPECT_EQ(vorlexParamByName("effects_mix_mode"), nullptr);
    // Both ends of the trigger range are inside it. The next line tries its neighbours: step 17,
    // and the parameter in the last row of kFacts.
    EXPECT_TRUE(isTriggerId(triggerId(1)) && isTriggerId(triggerId(16)));
    EXPECT_FALSE(isTriggerId(triggerId(17)) || isTriggerId(kParamEffectsMixMode));
}

// Every whole host value of a stepped parameter comes back through the
// registry's VST value; the bit counts that do not play land on 12 or 24.
TEST(Description, HostValuesRoundTripThroughVstValues) {
    VorlexParameterManager params;
    for (const VorlexParamDescription& d : kVorlexParams) {
        // Continuous parameters are left out, because the loop below moves by whole host values.
        if (!isStepped(d)) {
            continue;
        }
        SCOPED_TRACE(d.symbol);
        // Adding 1 to small whole floats is exact, so the loop does reach hostMax and the maximum
        // is tested too.
        for (float v = hostMin(d); v <= hostMax(d); v += 1.f) {
            // The trip is host value to natural to VST, then through the registry's stored value
            // back to natural and host. A rounding error in one conversion would show as a
            // neighbouring step.
            const float vst = params.VSTvalueFromNaturalValue(d.id, naturalFromHostValue(d, v));
            params.setVSTvalue(d.id, vst);
            const float back = hostValueFromNatural(d, params.getNaturalValue(d.id));
            // Bit counts 13 to 23 are the exception, split at 18: 17 comes back as 12, and 18
            // comes back as 24.
            const bool unplayed = d.text == kTextBitCount && v > 12.f && v < 24.f;
            EXPECT_EQ(back, unplayed ? (v < 18.f ? 12.f : 24.f) : v) << v;
        }
    }
    const VorlexParamDescription& bits = kVorlexParams[kParamBitResolution];
    // The natural value is a percentage here, and the change from 12 to 24 bits falls at 99. The
    // bottom of the range is 1 bit, not 0.
    EXPECT_EQ(hostValueFromNatural(bits, 98.9f), 12.f);
    EXPECT_EQ(hostValueFromNatural(bits, 99.f), 24.f);
    EXPECT_EQ(hostValueFromNatural(bits, 0.f), 1.f);
    // Out of range and NaN host values are taken at the nearest end, NaN at the minimum.
    const VorlexParamDescription& mix = kVorlexParams[kParamEffectsMixMode];
    // This choice has the host values 0 to 2, so 7 is taken as 2 and -3 as 0.
    EXPECT_EQ(naturalFromHostValue(mix, 7.f), 2.f);
    EXPECT_EQ(naturalFromHostValue(mix, -3.f), 0.f);
    EXPECT_EQ(naturalFromHostValue(mix, std::nanf("")), 0.f);
    // The minimum of the bit count is 1, so NaN must convert exactly as the host value 1 does.
    EXPECT_EQ(naturalFromHostValue(bits, std::nanf("")), naturalFromHostValue(bits, 1.f));
    // A stored length between two choices shows as the nearer one.
    const VorlexParamDescription& length = kVorlexParams[kParamLoopLength];
    EXPECT_EQ(hostValueFromNatural(length, 0.551986f), 8.f);
}

} // namespace
