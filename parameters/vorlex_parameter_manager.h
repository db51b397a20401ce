// SPDX-License-Identifier: MIT
// The effect's parameters on the generic registry, with the few ids whose
// DSP values and texts are effect-specific.
#pragma once

#include "parameters/hv_param_manager.h"
#include "parameters/vorlex_params.h"

class VorlexParameterManager : public hv_paramManager {
public:
    // Loop lengths in whole notes, with their texts at the same index.
    static constexpr int kNumLoopLengths = 15;
    static constexpr int kNumTripLoopLengths = 22;
    static const float kLoopLengths[kNumLoopLengths];
    static const char* const kLoopStrs[kNumLoopLengths];
    static const float kTripLoopLengths[kNumTripLoopLengths];
    static const char* const kTripLoopStrs[kNumTripLoopLengths];

    // Vendor-specific conversion requests.
    static constexpr long kVendorNaturalToVST = 12345;
    static constexpr long kVendorVSTToNatural = 23456;

    VorlexParameterManager();
    ~VorlexParameterManager() override;

    // Ids 0 and 3 draw one number from the audio generator per call, so only
    // the audio thread may ask for their DSP values.
    float getDSPValue(long id) override;
    // Word texts and numbers: at most len characters, NUL at text[len]
    // (len + 1 bytes); the registry's texts: len - 1 characters.
    void getValueString(long id, char* text, int len) override;
    float dspValueFromNaturalValue(long id, float natural) override;
    bool controlUsesNaturalValue(long id) override;

    // index 12345: natural -> VST, 23456: VST -> natural; writes *out and
    // returns 1, or returns 0 (unknown index or null out) and writes nothing.
    int vendorConvert(long index, long id, float* out, float in);

    // Loop length (whole notes) of a Loop Length natural value.
    static float loopLength(float natural, bool triplets);
};
