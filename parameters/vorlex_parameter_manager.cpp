// SPDX-License-Identifier: MIT
#include "parameters/vorlex_parameter_manager.h"

#include "dsp/bounded.h"
#include "dsp/dsu.h"
#include "parameters/vorlex_param_description.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Fills the registry from the description table and turns its stored values into what the engine
// plays and what a display shows. Natural values go through dspValueFromNaturalValue, while
// getDSPValue first adds a random spread to loop length, repetitions and pitch. Loop length and
// its text share loopStep, so the text shown and the length looked up come from the same index.
// Both depend on the Triplets value at the moment of the call.
const float VorlexParameterManager::kLoopLengths[kNumLoopLengths] = {
    1.f / 128.f, 3.f / 256.f, 1.f / 64.f, 3.f / 128.f, 1.f / 32.f,
    3.f / 64.f,  1.f / 16.f,  3.f / 32.f, 1.f / 8.f,   3.f / 16.f,
    1.f / 4.f,   3.f / 8.f,   1.f / 2.f,  3.f / 4.f,   1.f};
// The plain texts are the Loop Length choices' labels.
const char* const VorlexParameterManager::kLoopStrs[kNumLoopLengths] = {
    kLoopLengthChoices[0].label,  kLoopLengthChoices[1].label,  kLoopLengthChoices[2].label,
    kLoopLengthChoices[3].label,  kLoopLengthChoices[4].label,  kLoopLengthChoices[5].label,
    kLoopLengthChoices[6].label,  kLoopLengthChoices[7].label,  kLoopLengthChoices[8].label,
    kLoopLengthChoices[9].label,  kLoopLengthChoices[10].label, kLoopLengthChoices[11].label,
    kLoopLengthChoices[12].label, kLoopLengthChoices[13].label, kLoopLengthChoices[14].label};
// kLoopStrs names its 15 labels one by one, so a sixteenth choice would be dropped silently
// without this check.
static_assert(std::size(kLoopLengthChoices) == VorlexParameterManager::kNumLoopLengths,
              "one choice per plain length");
// Not sorted by length: 3/4 stands before 2/3. Entries pair by index with kTripLoopStrs, so both
// tables must change together.
const float VorlexParameterManager::kTripLoopLengths[kNumTripLoopLengths] = {
    1.f / 128.f, 3.f / 256.f, 1.f / 96.f, 1.f / 64.f, 3.f / 128.f, 1.f / 48.f,
    1.f / 32.f,  3.f / 64.f,  1.f / 24.f, 1.f / 16.f, 3.f / 32.f,  1.f / 12.f,
    1.f / 8.f,   3.f / 16.f,  1.f / 6.f,  1.f / 4.f,  3.f / 8.f,   1.f / 3.f,
    1.f / 2.f,   3.f / 4.f,   2.f / 3.f,  1.f};
const char* const VorlexParameterManager::kTripLoopStrs[kNumTripLoopLengths] = {
    "1/128", "1/128D", "1/128T", "1/64",  "1/64D", "1/64T", "1/32", "1/32D",
    "1/32T", "1/16",   "1/16D",  "1/16T", "1/8",   "1/8D",  "1/8T", "1/4",
    "1/4D",  "1/4T",   "1/2",    "1/2D",  "1/2T",  "1/1"};

namespace {

template <int N> int loopIndex(float x) {
    // NaN and out-of-range values are caught before the cast, because converting them to int is
    // undefined behaviour.
    if (std::isnan(x) || x < 0.f) {
        return 0;
    }
    if (x >= static_cast<float>(N - 1)) {
        return N - 1;
    }
    return static_cast<int>(x);
}

// Rounds a natural value of 0..1 to the nearest index; the factors are the table sizes less one.
// At 0.5 the triplet table gets 11.0, index 11 (1/12), and the plain one 7.5, index 7 (3/32).
int loopStep(float natural, bool triplets) {
    if (triplets) {
        return loopIndex<VorlexParameterManager::kNumTripLoopLengths>(natural * 21.f + 0.5f);
    }
    return loopIndex<VorlexParameterManager::kNumLoopLengths>(natural * 14.f + 0.5f);
}

int truncClamped(float x, int lo, int hi) {
    if (std::isnan(x) || x <= static_cast<float>(lo)) {
        return lo;
    }
    if (x >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int>(x);
}

// A switch shows its first name only when off; a choice the one its value selects.
int labelIndex(const VorlexParamDescription& d, float natural) {
    // Reads items[0], so a switch without choices must not use kTextLabels.
    if (d.kind == kKindSwitch) {
        return natural == d.choices.items[0].natural ? 0 : 1;
    }
    return choiceIndex(d, natural);
}

} // namespace

VorlexParameterManager::VorlexParameterManager() {
    for (const VorlexParamDescription& d : kVorlexParams) {
        newParameter(d.id, d.name, d.shortName, unitDescription(d.unit).label, d.min, d.max, d.def,
                     d.type);
        // Only switches the flag off; rows with the trait keep what newParameter set.
        if (!(d.traits & kRandomizable)) {
            setRandomizeable(d.id, false);
        }
    }
}

VorlexParameterManager::~VorlexParameterManager() = default;

float VorlexParameterManager::loopLength(float natural, bool triplets) {
    const int i = loopStep(natural, triplets);
    return triplets ? kTripLoopLengths[i] : kLoopLengths[i];
}

float VorlexParameterManager::getDSPValue(long id) {
    switch (id) {
    case kParamSelectedBeats:
    case kParamRandomBeats: {
        // Squaring gives finer control at the low end: 60 % is 0.6 here and returns 0.36.
        const float v = getVSTvalue(id);
        return v * v;
    }
    case kParamPanWidth:
        return getVSTvalue(id) * 0.5f;
    case kParamPanPosition:
        return getNaturalValue(id);
    case kParamPanDirSpeed:
        return getNaturalValue(id) * 0.48f;
    case kParamLoopLength:
    case kParamRepetitions: {
        const float base = getVSTvalue(id);
        const float spread =
            getVSTvalue(id == kParamLoopLength ? kParamLoopRandomize : kParamRepeatsRandomize);
        // Drawn even when the spread is 0, so each read makes one audioRandom() call. Reading
        // again may give another value, so a caller that needs one value for a whole repeat must
        // keep it.
        const float r = 2.f * HvRandom::toUnit(audioRandom()) - 1.f; // -1 <= r < 1
        // The spread works on the 0..1 VST scale. With base 0.5 and spread 0.6, a draw of 0 gives
        // r = -1 and x = -0.1, which is clamped to 0.
        float x = base + r * spread;
        if (std::isnan(x) || x < 0.f) {
            x = 0.f;
        } else if (x > 1.f) {
            x = 1.f;
        }
        // Back through the natural value, so that a loop length still lands on a table entry.
        return dspValueFromNaturalValue(id, naturalValueFromVSTvalue(id, x));
    }
    case kParamPitch: {
        // Without a spread nothing is drawn, so the draws of every other spread stay as they were.
        const float spread = getVSTvalue(kParamPitchRandomize);
        // Written as a negation so that a NaN spread also counts as none.
        if (!(spread > 0.f)) {
            return getNaturalValue(id);
        }
        const float r = 2.f * HvRandom::toUnit(audioRandom()) - 1.f;
        // Pitch covers 24 semitones over 0..1, so a spread of 25 % reaches 6 semitones either way
        // before clamping.
        float x = getVSTvalue(id) + r * spread;
        if (std::isnan(x) || x < 0.f) {
            x = 0.f;
        } else if (x > 1.f) {
            x = 1.f;
        }
        return naturalValueFromVSTvalue(id, x);
    }
    default:
        return hv_paramManager::getDSPValue(id);
    }
}

float VorlexParameterManager::dspValueFromNaturalValue(long id, float n) {
    switch (id) {
    case kParamVolumeDecay:
        // Negated because the parameter counts decibels lost per repeat: 6 asks for the amplitude
        // of -6 dB.
        return dsu_utilities_decibels2amplitude(-n);
    case kParamBitResolution:
        return bitCountOfPercent(n);
    case kParamLoopLength:
        // Uses the stored Triplets value, so the same n can give two lengths.
        return loopLength(n, getNaturalValue(kParamTriplets) > 0.5f);
    default:
        return hv_paramManager::dspValueFromNaturalValue(id, n);
    }
}

void VorlexParameterManager::getValueString(long id, char* text, int len) {
    if (text == nullptr) {
        return;
    }
    const float n = getNaturalValue(id);
    const VorlexParamDescription* d = vorlexParam(id);
    char buf[kWorkBufferSize] = {};
    // An id without a row falls back to the registry's text, so the cases below that use d never
    // see null.
    switch (d ? d->text : kTextRegistry) {
    case kTextLoopLength: {
        const bool triplets = getNaturalValue(kParamTriplets) > 0.5f;
        const int i = loopStep(n, triplets);
        copyTextToLength(text, len, triplets ? kTripLoopStrs[i] : kLoopStrs[i]);
        return;
    }
    case kTextTwoDigits:
        std::snprintf(buf, sizeof buf, "%02d", truncClamped(n, -99999, 99999));
        break;
    case kTextLabels:
        copyTextToLength(text, len,
                         choiceText(d->choices.items[labelIndex(*d, n)], static_cast<int>(len)));
        return;
    case kTextOneDecimal:
        std::snprintf(buf, sizeof buf, "%2.1f", n);
        break;
    case kTextPan: {
        const float magnitude = std::fabs(n);
        // Below 1.5 % either side reads as centre; beyond it the percentage is truncated, so -0.5
        // shows "L50".
        if (magnitude < 0.015f) {
            std::snprintf(buf, sizeof buf, "CTR");
        } else {
            std::snprintf(buf, sizeof buf, n < 0.f ? "L%02d" : "R%02d",
                          truncClamped(magnitude * 100.f, 0, 99999));
        }
        break;
    }
    case kTextBitCount:
        // Shows the bits played, not the percentage: 50 % gives 50 * 0.12 + 1 = 7, shown as "07".
        std::snprintf(buf, sizeof buf, "%02d",
                      truncClamped(dspValueFromNaturalValue(id, n), -99999, 99999));
        break;
    case kTextRegistry:
        getValueStringFromNaturalValue(id, text, n, len);
        return;
    }
    copyTextToLength(text, len, buf);
}

bool VorlexParameterManager::controlUsesNaturalValue(long id) {
    return paramHasTrait(id, kNaturalControl);
}

int VorlexParameterManager::vendorConvert(long index, long id, float* out, float in) {
    // Returns 0 with *out untouched for a null pointer or another index; 1 means *out was written.
    if (out == nullptr || (index != kVendorNaturalToVST && index != kVendorVSTToNatural)) {
        return 0;
    }
    const hv_paramTypes type = getType(id);
    // Time and rate values pass unchanged in both directions.
    if (type == kParamTypeTime || type == kParamTypeRate) {
        *out = in;
    } else if (index == kVendorNaturalToVST) {
        *out = VSTvalueFromNaturalValue(id, in);
    } else {
        *out = naturalValueFromVSTvalue(id, in);
    }
    return 1;
}
