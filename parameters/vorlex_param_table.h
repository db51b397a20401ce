// The effect's control parameters, one row per id in id order: what the registry
// is built from, and what the effect and the editor derive their id lists from.
// The sixteen trigger steps (ids kParamTrigger1 on) are all alike and made in a loop.
#pragma once

#include <cstdint>

#include "parameters/hv_param_manager.h"
#include "parameters/vorlex_params.h"

// What an id does beyond holding its value.
enum VorlexParamTrait : unsigned {
    kNoTrait = 0,
    kRandomizable = 1u << 0,   // the randomize button changes it
    kEngineUpdate = 1u << 1,   // the engine applies a change at the next block start
    kNaturalControl = 1u << 2, // its editor control sends and shows the natural value
};

struct VorlexParamDefinition {
    const char* name;
    const char* shortName;
    const char* units;
    hv_paramTypes type;
    float min;
    float max;
    float def;
    unsigned traits;
};

inline constexpr VorlexParamDefinition kVorlexParamTable[kParamTrigger1] = {
    {"Loop Length", "Length", "", kParamTypeLinear, 0.f, 1.f, 0.5f, kRandomizable},
    {"Triplets On/Off", "Triplets", "", kParamTypeOnOff, 0.f, 1.f, 0.f, kRandomizable},
    {"Loop Randomize", "LoopRand", "%", kParamTypePercent, 0.f, 100.f, 60.f, kRandomizable},
    {"Repetitions", "Repeats", "", kParamTypeInteger, 0.f, 15.f, 0.f,
     kRandomizable | kNaturalControl},
    {"Repeats Randomize", "Rep Rand", "%", kParamTypePercent, 0.f, 100.f, 60.f, kRandomizable},
    {"Selected Beats", "SlctBeat", "%", kParamTypePercent, 0.f, 100.f, 60.f, kRandomizable},
    {"Random Beats", "RandBeat", "%", kParamTypePercent, 0.f, 100.f, 60.f, kRandomizable},
    {"Dir Mode", "Dir Mode", "", kParamTypeOnOff, 0.f, 1.f, 0.f, kRandomizable},
    {"Dir Randomize", "Dir Rand", "%", kParamTypePercent, 0.f, 100.f, 60.f, kRandomizable},
    {"Random Hold", "RandHold", "", kParamTypeOnOff, 0.f, 1.f, 0.f, kNoTrait},
    {"Sequence Mode", "Seq Mode", "", kParamTypeInteger, 0.f, 1.f, 0.f, kRandomizable},
    {"LPF Frequency", "LPF Freq", "Hz", kParamTypeExponential, 40.f, 20000.f, 20000.f,
     kRandomizable},
    {"LPF Resonance", "LPF Resn", "", kParamTypeLinear, 1.f, 20.f, 1.f,
     kRandomizable | kEngineUpdate},
    {"HPF Frequency", "HPF Freq", "Hz", kParamTypeExponential, 10.f, 10000.f, 10000.f,
     kRandomizable},
    {"HPF Resonance", "HPF Resn", "", kParamTypeLinear, 1.f, 5.f, 1.f,
     kRandomizable | kEngineUpdate},
    {"Static Filters", "StaticFl", "", kParamTypeOnOff, 0.f, 1.f, 0.f, kRandomizable},
    {"Pan Width", "PanWidth", "%", kParamTypePercent, 0.f, 100.f, 60.f, kRandomizable},
    {"Pan Position", "Pan Posn", "", kParamTypeLinear, -1.f, 1.f, 0.f, kRandomizable},
    {"Pan Direction/Speed", "PanDirSp", "", kParamTypeLinear, -1.f, 1.f, 0.f,
     kRandomizable | kEngineUpdate},
    {"Pan Style", "PanStyle", "", kParamTypeInteger, 0.f, 1.f, 0.f, kRandomizable},
    {"Bit Resolution", "Bits", "", kParamTypePercent, 0.f, 100.f, 100.f,
     kEngineUpdate | kNaturalControl},
    {"Volume", "Volume", "dB", kParamTypeDecibel, -40.f, 6.f, 0.f, kEngineUpdate},
    {"Volume Decay", "Decay", "dB/REP", kParamTypeLinear, 0.f, 6.f, 0.f,
     kRandomizable | kEngineUpdate},
    {"Effects Mix Mode", "FX Mode", "", kParamTypeInteger, 0.f, 2.f, 1.f, kEngineUpdate},
};

constexpr bool isTriggerId(long id) {
    return id >= kParamTrigger1 && id < kNumParams;
}

constexpr bool paramHasTrait(long id, unsigned trait) {
    return id >= 0 && id < kParamTrigger1 && (kVorlexParamTable[id].traits & trait) != 0;
}

// One bit per id with the trait, for masks over all ids.
constexpr uint64_t paramIdsWith(unsigned trait) {
    uint64_t bits = 0;
    for (long id = 0; id < kParamTrigger1; ++id) {
        if (paramHasTrait(id, trait)) {
            bits |= uint64_t{1} << id;
        }
    }
    return bits;
}

static_assert(kNumParams <= 64, "id masks are one 64-bit word");
