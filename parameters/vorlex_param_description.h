// SPDX-License-Identifier: MIT
// One description per parameter, from which every edition derives what it
// shows: the registry is built from it, the VST 2.4 layer takes its names and
// units from it, and the LV2 ports, the CLAP parameters, the editor's id
// lists and the renderer's names are read from it.
//
// Ids are stable: programs, chunks and sessions store values by id, so a new
// parameter gets the next free id at the end and no row ever moves.
//
// Values. The registry keeps a VST value (0..1) and a natural value per id.
// LV2 ports, CLAP parameters and the renderer exchange the host value: the
// natural value, except for a choice (its index) and the bit resolution (a
// bit count); hostValueFromNatural and naturalFromHostValue convert.
#pragma once

#include <cstdint>
#include <iterator>

#include "parameters/hv_param_types.h"
#include "parameters/vorlex_params.h"

// Long names fit the VST 2.4 name buffer that we fill (31 characters and a NUL).
constexpr int kVorlexLongNameLength = 31;

// What a host offers for a parameter.
enum VorlexParamKind : uint8_t {
    kKindLinear,      // a continuous value
    kKindLogarithmic, // a continuous value on a logarithmic scale (frequencies)
    kKindCount,       // a whole number
    kKindChoice,      // one of its labelled choices, exchanged as the choice's index
    kKindSwitch,      // off (0) or on (1)
};

enum VorlexUnit : uint8_t {
    kUnitNone,
    kUnitPercent,
    kUnitHertz,
    kUnitDecibel,
    kUnitDecibelPerRepeat,
    kUnitBpm,
    kUnitSemitone,
};

// How an LV2 bundle declares a unit: a term of the LV2 units vocabulary, or a
// unit described in place (its symbol is the label) for one the vocabulary lacks.
struct VorlexUnitDescription {
    const char* label;   // the VST 2.4 units text, and what follows a number elsewhere
    const char* lv2Term; // "units:hz"; null for a unit described in place
    const char* lv2Name; // in place: its rdfs:label
    const char* lv2Render;
};

inline constexpr VorlexUnitDescription kVorlexUnits[] = {
    {"", nullptr, nullptr, nullptr},
    {"%", "units:pc", nullptr, nullptr},
    {"Hz", "units:hz", nullptr, nullptr},
    {"dB", "units:db", nullptr, nullptr},
    {"dB/REP", nullptr, "decibels per repeat", "%f dB/REP"},
    {"BPM", "units:bpm", nullptr, nullptr},
    {"semi", "units:semitone12TET", nullptr, nullptr},
};

constexpr const VorlexUnitDescription& unitDescription(VorlexUnit u) {
    return kVorlexUnits[u];
}

// How the display text of a value is made.
enum VorlexParamText : uint8_t {
    kTextRegistry,   // the registry's rule for the parameter's type
    kTextLoopLength, // the note length, from the triplet or the plain table
    kTextTwoDigits,  // "%02d" of the whole value
    kTextLabels,     // the label of its choice
    kTextOneDecimal, // "%2.1f"
    kTextPan,        // "CTR", "L%02d" or "R%02d" of the percentage
    kTextBitCount,   // "%02d" of the bit count
};

// What an id does beyond holding its value.
enum VorlexParamTrait : unsigned {
    kNoTrait = 0,
    kRandomizable = 1u << 0,   // the randomize button changes it
    kEngineUpdate = 1u << 1,   // the engine applies a change at the next block start
    kNaturalControl = 1u << 2, // its editor control sends and shows the natural value
};

struct VorlexChoice {
    const char* label;
    float natural; // the natural value that selects it
    // For a label longer than a VST 2.4 display (8 characters): what it shows there.
    const char* shortLabel = nullptr;
};

// A choice's text in a display of at most `length` characters.
constexpr const char* choiceText(const VorlexChoice& c, int length) {
    int n = 0;
    while (c.label[n] != '\0') {
        ++n;
    }
    return n > length && c.shortLabel != nullptr ? c.shortLabel : c.label;
}

struct VorlexChoices {
    const VorlexChoice* items;
    int count;
};

template <int N> constexpr VorlexChoices choicesOf(const VorlexChoice (&items)[N]) {
    return {items, N};
}
inline constexpr VorlexChoices kNoChoices{nullptr, 0};

struct VorlexParamDescription {
    long id;
    const char* symbol;    // LV2 port symbol and renderer name: sessions store it, never rename
    const char* name;      // long name
    const char* shortName; // at most 8 characters
    VorlexParamKind kind;
    hv_paramTypes type;  // the registry's type
    float min, max, def; // natural units, as registered
    VorlexUnit unit;
    VorlexParamText text;
    VorlexChoices choices; // a choice's, or the names of a switch's two states
    unsigned traits;
    // Appended ids only: the natural value that plays as the effect did before
    // the id existed, loaded from every state saved without it.
    float before = 0.f;
};

// The plain loop lengths. With triplets on, the same 15 positions select the
// straight and the triplet lengths (the effect's texts say which).
inline constexpr VorlexChoice kLoopLengthChoices[] = {
    {"1/128", 0.f / 14.f}, {"1/128D", 1.f / 14.f}, {"1/64", 2.f / 14.f}, {"1/64D", 3.f / 14.f},
    {"1/32", 4.f / 14.f},  {"1/32D", 5.f / 14.f},  {"1/16", 6.f / 14.f}, {"1/16D", 7.f / 14.f},
    {"1/8", 8.f / 14.f},   {"1/8D", 9.f / 14.f},   {"1/4", 10.f / 14.f}, {"1/4D", 11.f / 14.f},
    {"1/2", 12.f / 14.f},  {"1/2D", 13.f / 14.f},  {"1/1", 14.f / 14.f},
};
inline constexpr VorlexChoice kDirModeChoices[] = {{"Scatter", 0.f}, {"Constant", 1.f}};
inline constexpr VorlexChoice kSequenceModeChoices[] = {{"Retrig", 0.f}, {"Ignore", 1.f}};
inline constexpr VorlexChoice kPanStyleChoices[] = {{"Reflect", 0.f}, {"Wrap", 1.f}};
inline constexpr VorlexChoice kMixModeChoices[] = {{"Mix", 0.f}, {"Duck", 1.f}, {"Send", 2.f}};
// Whose clock moves the steps: the host's only, the host's while it gives one, or our own.
inline constexpr VorlexChoice kClockChoices[] = {
    {"Host", 0.f}, {"Host, else own", 1.f, "Host/own"}, {"Own", 2.f}};
inline constexpr VorlexChoice kBarChoices[] = {{"Four beats", 0.f, "4 beats"},
                                               {"Host's bar", 1.f, "Host bar"}};

// clang-format off
inline constexpr VorlexParamDescription kVorlexParams[] = {
    // id, symbol, long name, short name, kind, registry type, min, max, default, unit, text,
    // choices, traits
    {kParamLoopLength, "loop_length", "Loop Length", "Length", kKindChoice, kParamTypeLinear,
     0.f, 1.f, 0.5f, kUnitNone, kTextLoopLength, choicesOf(kLoopLengthChoices), kRandomizable},
    {kParamTriplets, "triplets", "Triplets On/Off", "Triplets", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamLoopRandomize, "loop_randomize", "Loop Randomize", "LoopRand", kKindLinear,
     kParamTypePercent, 0.f, 100.f, 60.f, kUnitPercent, kTextRegistry, kNoChoices, kRandomizable},
    {kParamRepetitions, "repetitions", "Repetitions", "Repeats", kKindCount, kParamTypeInteger,
     0.f, 15.f, 0.f, kUnitNone, kTextTwoDigits, kNoChoices, kRandomizable | kNaturalControl},
    {kParamRepeatsRandomize, "repeats_randomize", "Repeats Randomize", "Rep Rand", kKindLinear,
     kParamTypePercent, 0.f, 100.f, 60.f, kUnitPercent, kTextRegistry, kNoChoices, kRandomizable},
    {kParamSelectedBeats, "selected_beats", "Selected Beats", "SlctBeat", kKindLinear,
     kParamTypePercent, 0.f, 100.f, 60.f, kUnitPercent, kTextRegistry, kNoChoices, kRandomizable},
    {kParamRandomBeats, "random_beats", "Random Beats", "RandBeat", kKindLinear,
     kParamTypePercent, 0.f, 100.f, 60.f, kUnitPercent, kTextRegistry, kNoChoices, kRandomizable},
    {kParamDirMode, "dir_mode", "Dir Mode", "Dir Mode", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextLabels, choicesOf(kDirModeChoices), kRandomizable},
    {kParamDirRandomize, "dir_randomize", "Dir Randomize", "Dir Rand", kKindLinear,
     kParamTypePercent, 0.f, 100.f, 60.f, kUnitPercent, kTextRegistry, kNoChoices, kRandomizable},
    {kParamRandomHold, "random_hold", "Random Hold", "RandHold", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kNoTrait},
    {kParamSequenceMode, "sequence_mode", "Sequence Mode", "Seq Mode", kKindChoice,
     kParamTypeInteger, 0.f, 1.f, 0.f, kUnitNone, kTextLabels, choicesOf(kSequenceModeChoices),
     kRandomizable},
    {kParamLpfFrequency, "lpf_frequency", "LPF Frequency", "LPF Freq", kKindLogarithmic,
     kParamTypeExponential, 40.f, 20000.f, 20000.f, kUnitHertz, kTextRegistry, kNoChoices,
     kRandomizable},
    {kParamLpfResonance, "lpf_resonance", "LPF Resonance", "LPF Resn", kKindLinear,
     kParamTypeLinear, 1.f, 20.f, 1.f, kUnitNone, kTextOneDecimal, kNoChoices,
     kRandomizable | kEngineUpdate},
    {kParamHpfFrequency, "hpf_frequency", "HPF Frequency", "HPF Freq", kKindLogarithmic,
     kParamTypeExponential, 10.f, 10000.f, 10000.f, kUnitHertz, kTextRegistry, kNoChoices,
     kRandomizable},
    {kParamHpfResonance, "hpf_resonance", "HPF Resonance", "HPF Resn", kKindLinear,
     kParamTypeLinear, 1.f, 5.f, 1.f, kUnitNone, kTextOneDecimal, kNoChoices,
     kRandomizable | kEngineUpdate},
    {kParamStaticFilters, "static_filters", "Static Filters", "StaticFl", kKindSwitch,
     kParamTypeOnOff, 0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamPanWidth, "pan_width", "Pan Width", "PanWidth", kKindLinear, kParamTypePercent,
     0.f, 100.f, 60.f, kUnitPercent, kTextRegistry, kNoChoices, kRandomizable},
    {kParamPanPosition, "pan_position", "Pan Position", "Pan Posn", kKindLinear, kParamTypeLinear,
     -1.f, 1.f, 0.f, kUnitNone, kTextPan, kNoChoices, kRandomizable},
    {kParamPanDirSpeed, "pan_direction_speed", "Pan Direction/Speed", "PanDirSp", kKindLinear,
     kParamTypeLinear, -1.f, 1.f, 0.f, kUnitNone, kTextPan, kNoChoices,
     kRandomizable | kEngineUpdate},
    {kParamPanStyle, "pan_style", "Pan Style", "PanStyle", kKindChoice, kParamTypeInteger,
     0.f, 1.f, 0.f, kUnitNone, kTextLabels, choicesOf(kPanStyleChoices), kRandomizable},
    {kParamBitResolution, "bit_resolution", "Bit Resolution", "Bits", kKindCount,
     kParamTypePercent, 0.f, 100.f, 100.f, kUnitNone, kTextBitCount, kNoChoices,
     kEngineUpdate | kNaturalControl},
    {kParamVolume, "volume", "Volume", "Volume", kKindLinear, kParamTypeDecibel,
     -40.f, 6.f, 0.f, kUnitDecibel, kTextOneDecimal, kNoChoices, kEngineUpdate},
    {kParamVolumeDecay, "volume_decay", "Volume Decay", "Decay", kKindLinear, kParamTypeLinear,
     0.f, 6.f, 0.f, kUnitDecibelPerRepeat, kTextRegistry, kNoChoices,
     kRandomizable | kEngineUpdate},
    {kParamEffectsMixMode, "effects_mix_mode", "Effects Mix Mode", "FX Mode", kKindChoice,
     kParamTypeInteger, 0.f, 2.f, 1.f, kUnitNone, kTextLabels, choicesOf(kMixModeChoices),
     kEngineUpdate},
    {kParamTrigger1 + 0, "trigger_1", "Trigger 1", "Trig 1", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 1, "trigger_2", "Trigger 2", "Trig 2", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 2, "trigger_3", "Trigger 3", "Trig 3", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 3, "trigger_4", "Trigger 4", "Trig 4", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 4, "trigger_5", "Trigger 5", "Trig 5", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 5, "trigger_6", "Trigger 6", "Trig 6", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 6, "trigger_7", "Trigger 7", "Trig 7", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 7, "trigger_8", "Trigger 8", "Trig 8", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 8, "trigger_9", "Trigger 9", "Trig 9", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 9, "trigger_10", "Trigger 10", "Trig 10", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 10, "trigger_11", "Trigger 11", "Trig 11", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 11, "trigger_12", "Trigger 12", "Trig 12", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 12, "trigger_13", "Trigger 13", "Trig 13", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 13, "trigger_14", "Trigger 14", "Trig 14", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 14, "trigger_15", "Trigger 15", "Trig 15", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    {kParamTrigger1 + 15, "trigger_16", "Trigger 16", "Trig 16", kKindSwitch, kParamTypeOnOff,
     0.f, 1.f, 0.f, kUnitNone, kTextRegistry, kNoChoices, kRandomizable},
    // Appended: the last value is the one that plays as before the id existed.
    {kParamClock, "clock", "Clock", "Clock", kKindChoice, kParamTypeInteger, 0.f, 2.f, 1.f,
     kUnitNone, kTextLabels, choicesOf(kClockChoices), kNoTrait, 0.f},
    {kParamOwnTempo, "own_tempo", "Own Tempo", "OwnTempo", kKindLinear, kParamTypeLinear,
     20.f, 300.f, 120.f, kUnitBpm, kTextOneDecimal, kNoChoices, kNaturalControl, 120.f},
    {kParamBar, "bar", "Bar", "Bar", kKindChoice, kParamTypeInteger, 0.f, 1.f, 1.f, kUnitNone,
     kTextLabels, choicesOf(kBarChoices), kNoTrait, 0.f},
    {kParamSwing, "swing", "Swing", "Swing", kKindLinear, kParamTypePercent, 0.f, 100.f, 0.f,
     kUnitPercent, kTextRegistry, kNoChoices, kNoTrait, 0.f},
    // Semitones per replay: replay k plays k times as far from the captured pitch.
    {kParamPitch, "pitch", "Pitch", "Pitch", kKindCount, kParamTypeInteger, -12.f, 12.f, 0.f,
     kUnitSemitone, kTextRegistry, kNoChoices, kNoTrait, 0.f},
    // Pitch's spread at each repeat start, as Loop Randomize spreads Loop Length.
    {kParamPitchRandomize, "pitch_randomize", "Pitch Randomize", "PtchRand", kKindLinear,
     kParamTypePercent, 0.f, 100.f, 0.f, kUnitPercent, kTextRegistry, kNoChoices, kNoTrait, 0.f},
};
// clang-format on

constexpr long kNumVorlexParams = static_cast<long>(std::size(kVorlexParams));

// ---- Lookups (constexpr, so that every layer can check against them at compile time)

constexpr const VorlexParamDescription* vorlexParam(long id) {
    for (const VorlexParamDescription& d : kVorlexParams) {
        if (d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

namespace vorlex_description_detail {
constexpr bool sameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}
constexpr int textLength(const char* s) {
    int n = 0;
    while (s != nullptr && s[n] != '\0') {
        ++n;
    }
    return n;
}
} // namespace vorlex_description_detail

constexpr const VorlexParamDescription* vorlexParamBySymbol(const char* symbol) {
    for (const VorlexParamDescription& d : kVorlexParams) {
        if (vorlex_description_detail::sameText(d.symbol, symbol)) {
            return &d;
        }
    }
    return nullptr;
}

constexpr const VorlexParamDescription* vorlexParamByName(const char* name) {
    for (const VorlexParamDescription& d : kVorlexParams) {
        if (vorlex_description_detail::sameText(d.name, name)) {
            return &d;
        }
    }
    return nullptr;
}

constexpr bool isTriggerId(long id) {
    return id >= kParamTrigger1 && id < kParamTrigger1 + kNumTriggers;
}

// The id of trigger step 1..16.
constexpr long triggerId(int step) {
    return kParamTrigger1 + step - 1;
}

constexpr bool paramHasTrait(long id, unsigned trait) {
    const VorlexParamDescription* d = vorlexParam(id);
    return d != nullptr && (d->traits & trait) != 0;
}

// One bit per id with the trait, for masks over all ids.
constexpr uint64_t paramIdsWith(unsigned trait) {
    uint64_t bits = 0;
    for (const VorlexParamDescription& d : kVorlexParams) {
        if ((d.traits & trait) != 0) {
            bits |= uint64_t{1} << d.id;
        }
    }
    return bits;
}

// ---- Host values

// The bit count that the effect plays at a Bit Resolution percentage.
constexpr float bitCountOfPercent(float percent) {
    if (percent >= 99.0f) {
        return 24.f;
    }
    // Below 0 % (set directly) still one bit, never zero or negative.
    if (!(percent >= 0.f)) {
        return 1.f;
    }
    return static_cast<float>(static_cast<long long>(static_cast<double>(percent) * 0.12 + 1.0));
}

// The host range: natural units, a choice's index or a bit count.
constexpr float hostMin(const VorlexParamDescription& d) {
    if (d.kind == kKindChoice) {
        return 0.f;
    }
    return d.text == kTextBitCount ? 1.f : d.min;
}

constexpr float hostMax(const VorlexParamDescription& d) {
    if (d.kind == kKindChoice) {
        return static_cast<float>(d.choices.count - 1);
    }
    return d.text == kTextBitCount ? 24.f : d.max;
}

// Whole host values only (counts, choices, switches).
constexpr bool isStepped(const VorlexParamDescription& d) {
    return d.kind == kKindCount || d.kind == kKindChoice || d.kind == kKindSwitch;
}

// Decimals of a number's text; -1 for the registry's adaptive rule (frequencies).
constexpr int textDecimals(const VorlexParamDescription& d) {
    if (d.text == kTextOneDecimal) {
        return 1;
    }
    return d.kind == kKindLogarithmic ? -1 : 0;
}

// The choice nearest to a natural value (the later one of two as near).
constexpr int choiceIndex(const VorlexParamDescription& d, float natural) {
    int best = 0;
    for (int k = 1; k < d.choices.count; ++k) {
        const float here = d.choices.items[k].natural - natural;
        const float there = natural - d.choices.items[best].natural;
        if ((here < 0.f ? -here : here) <= (there < 0.f ? -there : there)) {
            best = k;
        }
    }
    return best;
}

namespace vorlex_description_detail {
constexpr float clampTo(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
constexpr int nearestWhole(float v) {
    return static_cast<int>(v < 0.f ? v - 0.5f : v + 0.5f);
}
} // namespace vorlex_description_detail

constexpr float hostValueFromNatural(const VorlexParamDescription& d, float natural) {
    if (d.kind == kKindChoice) {
        return static_cast<float>(choiceIndex(d, natural));
    }
    if (d.text == kTextBitCount) {
        return bitCountOfPercent(natural);
    }
    return natural;
}

// A host value outside the host range is taken at its nearest end; NaN at the minimum.
constexpr float naturalFromHostValue(const VorlexParamDescription& d, float host) {
    using namespace vorlex_description_detail;
    if (!(host == host)) {
        host = hostMin(d);
    }
    host = clampTo(host, hostMin(d), hostMax(d));
    if (d.kind == kKindChoice) {
        return d.choices.items[nearestWhole(host)].natural;
    }
    if (d.text == kTextBitCount) {
        // 13 to 23 bits are not played: the nearer of 12 and 24.
        const int bits = nearestWhole(host);
        if (bits >= 18) {
            return d.max;
        }
        // The middle of the percentages that play the count.
        const int played = bits > 12 ? 12 : bits;
        return static_cast<float>((played - 0.5) / 0.12);
    }
    return host;
}

// ---- What holds for every row

namespace vorlex_description_detail {
constexpr bool isSymbol(const char* s) {
    if (s == nullptr || !((*s >= 'a' && *s <= 'z') || *s == '_')) {
        return false;
    }
    for (; *s != '\0'; ++s) {
        if (!((*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') || *s == '_')) {
            return false;
        }
    }
    return true;
}

constexpr bool kindFitsType(const VorlexParamDescription& d) {
    switch (d.kind) {
    case kKindLogarithmic:
        return d.type == kParamTypeExponential && d.min > 0.f;
    case kKindSwitch:
        return d.type == kParamTypeOnOff && (d.choices.count == 0 || d.choices.count == 2);
    case kKindChoice:
        return d.choices.count >= 2;
    case kKindCount:
        return d.type == kParamTypeInteger || d.text == kTextBitCount;
    case kKindLinear:
        return d.type != kParamTypeExponential && d.type != kParamTypeOnOff;
    }
    return false;
}

constexpr bool choicesInRange(const VorlexParamDescription& d) {
    for (int k = 0; k < d.choices.count; ++k) {
        const float n = d.choices.items[k].natural;
        if (n < d.min || n > d.max || textLength(d.choices.items[k].label) == 0 ||
            (k > 0 && !(n > d.choices.items[k - 1].natural))) {
            return false;
        }
    }
    return true;
}

constexpr bool rowsHold() {
    for (long i = 0; i < kNumVorlexParams; ++i) {
        const VorlexParamDescription& d = kVorlexParams[i];
        // Appended only: an id is its row.
        if (d.id != i || !isSymbol(d.symbol) || textLength(d.shortName) > 8 ||
            textLength(d.name) > kVorlexLongNameLength || textLength(d.name) == 0 ||
            !(d.min < d.max) || d.def < d.min || d.def > d.max || !kindFitsType(d) ||
            !choicesInRange(d) ||
            (i >= kNumOriginalParams && (d.before < d.min || d.before > d.max))) {
            return false;
        }
        for (long j = 0; j < i; ++j) {
            if (sameText(kVorlexParams[j].symbol, d.symbol) ||
                sameText(kVorlexParams[j].name, d.name)) {
                return false;
            }
        }
    }
    return true;
}
} // namespace vorlex_description_detail

// The VST value of a natural value on a linear curve, as the registry converts it.
constexpr float linearVstValue(const VorlexParamDescription& d, float natural) {
    return (natural - d.min) / (d.max - d.min);
}

namespace vorlex_description_detail {
// States saved before an appended id load its `before` value through
// linearVstValue, without a registry.
constexpr bool appendedRowsLinear() {
    for (long i = kNumOriginalParams; i < kNumVorlexParams; ++i) {
        const hv_paramTypes t = kVorlexParams[i].type;
        if (t != kParamTypeLinear && t != kParamTypePercent && t != kParamTypeInteger &&
            t != kParamTypeOnOff) {
            return false;
        }
    }
    return true;
}
} // namespace vorlex_description_detail

static_assert(vorlex_description_detail::appendedRowsLinear(), "appended ids on linear curves");
static_assert(kNumVorlexParams == kNumParams, "one row per parameter");
static_assert(kNumParams <= 64, "id masks are one 64-bit word");
static_assert(vorlex_description_detail::rowsHold(),
              "ids in row order, valid unique symbols and names, ranges, kinds and choices");
