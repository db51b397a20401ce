#include "parameters/vorlex_parameter_manager.h"

#include "dsp/bounded.h"
#include "dsp/dsu.h"
#include "parameters/vorlex_param_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const float VorlexParameterManager::kLoopLengths[kNumLoopLengths] = {
    1.f / 128.f, 3.f / 256.f, 1.f / 64.f, 3.f / 128.f, 1.f / 32.f,
    3.f / 64.f,  1.f / 16.f,  3.f / 32.f, 1.f / 8.f,   3.f / 16.f,
    1.f / 4.f,   3.f / 8.f,   1.f / 2.f,  3.f / 4.f,   1.f};
const char* const VorlexParameterManager::kLoopStrs[kNumLoopLengths] = {
    "1/128", "1/128D", "1/64", "1/64D", "1/32", "1/32D", "1/16", "1/16D",
    "1/8",   "1/8D",   "1/4",  "1/4D",  "1/2",  "1/2D",  "1/1"};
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
    if (std::isnan(x) || x < 0.f) {
        return 0;
    }
    if (x >= static_cast<float>(N - 1)) {
        return N - 1;
    }
    return static_cast<int>(x);
}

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

} // namespace

VorlexParameterManager::VorlexParameterManager() {
    for (long id = 0; id < kParamTrigger1; ++id) {
        const VorlexParamDefinition& d = kVorlexParamTable[id];
        newParameter(id, d.name, d.shortName, d.units, d.min, d.max, d.def, d.type);
        if (!(d.traits & kRandomizable)) {
            setRandomizeable(id, false);
        }
    }
    char name[32];
    char shortName[32];
    for (long step = 1; step <= kNumTriggers; ++step) {
        std::snprintf(name, sizeof name, "Trigger %ld", step);
        std::snprintf(shortName, sizeof shortName, "Trig %ld", step);
        newParameter(kParamTrigger1 - 1 + step, name, shortName, "", 0.f, 1.f, 0.f,
                     kParamTypeOnOff);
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
        const float r = 2.f * HvRandom::toUnit(audioRandom()) - 1.f; // -1 <= r < 1
        float x = base + r * spread;
        if (std::isnan(x) || x < 0.f) {
            x = 0.f;
        } else if (x > 1.f) {
            x = 1.f;
        }
        return dspValueFromNaturalValue(id, naturalValueFromVSTvalue(id, x));
    }
    default:
        return hv_paramManager::getDSPValue(id);
    }
}

float VorlexParameterManager::dspValueFromNaturalValue(long id, float n) {
    switch (id) {
    case kParamVolumeDecay:
        return dsu_utilities_decibels2amplitude(-n);
    case kParamBitResolution:
        if (n >= 99.0f) {
            return 24.f;
        }
        // Below 0 % (set directly) still one bit, never zero or negative.
        if (std::isnan(n) || n < 0.f) {
            return 1.f;
        }
        return static_cast<float>(std::trunc(static_cast<double>(n) * 0.12 + 1.0));
    case kParamLoopLength:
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
    char buf[kWorkBufferSize] = {};
    switch (id) {
    case kParamLoopLength: {
        const bool triplets = getNaturalValue(kParamTriplets) > 0.5f;
        const int i = loopStep(n, triplets);
        copyTextToLength(text, len, triplets ? kTripLoopStrs[i] : kLoopStrs[i]);
        return;
    }
    case kParamRepetitions:
        std::snprintf(buf, sizeof buf, "%02d", truncClamped(n, -99999, 99999));
        break;
    case kParamDirMode:
        copyTextToLength(text, len, n == 0.f ? "Scatter" : "Constant");
        return;
    case kParamSequenceMode:
        copyTextToLength(text, len, n == 0.f ? "Retrig" : "Ignore");
        return;
    case kParamLpfResonance:
    case kParamHpfResonance:
    case kParamVolume:
        std::snprintf(buf, sizeof buf, "%2.1f", n);
        break;
    case kParamPanPosition:
    case kParamPanDirSpeed: {
        const float magnitude = std::fabs(n);
        if (magnitude < 0.015f) {
            std::snprintf(buf, sizeof buf, "CTR");
        } else {
            std::snprintf(buf, sizeof buf, n < 0.f ? "L%02d" : "R%02d",
                          truncClamped(magnitude * 100.f, 0, 99999));
        }
        break;
    }
    case kParamPanStyle:
        copyTextToLength(text, len, n == 1.0f ? "Wrap" : "Reflect");
        return;
    case kParamBitResolution:
        std::snprintf(buf, sizeof buf, "%02d",
                      truncClamped(dspValueFromNaturalValue(id, n), -99999, 99999));
        break;
    case kParamEffectsMixMode: {
        static const char* const kModes[3] = {"Mix", "Duck", "Send"};
        copyTextToLength(text, len, kModes[truncClamped(n, 0, 2)]);
        return;
    }
    default:
        getValueStringFromNaturalValue(id, text, n, len);
        return;
    }
    copyTextToLength(text, len, buf);
}

bool VorlexParameterManager::controlUsesNaturalValue(long id) {
    return paramHasTrait(id, kNaturalControl);
}

int VorlexParameterManager::vendorConvert(long index, long id, float* out, float in) {
    if (out == nullptr || (index != kVendorNaturalToVST && index != kVendorVSTToNatural)) {
        return 0;
    }
    const hv_paramTypes type = getType(id);
    if (type == kParamTypeTime || type == kParamTypeRate) {
        *out = in;
    } else if (index == kVendorNaturalToVST) {
        *out = VSTvalueFromNaturalValue(id, in);
    } else {
        *out = naturalValueFromVSTvalue(id, in);
    }
    return 1;
}
