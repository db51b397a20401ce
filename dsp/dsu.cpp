#include "dsp/dsu.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

float gAudioSamplingRate = 44100.0f;
float gAudioSamplingRateReciprocal = 1.0f / 44100.0f;
float gSamplesPerMillisecond = 44.1f;
float gMillisecondsPerSample = 1000.0f / 44100.0f;

void dsu_set_attr(int id, float value) {
    if (id != kDsuAttrSamplingRate) {
        return;
    }
    // A rate of 0, below 0 or not a number would poison every coefficient derived from it.
    if (!std::isfinite(value) || value <= 0.0f) {
        return;
    }
    gAudioSamplingRate = value;
    gAudioSamplingRateReciprocal = 1.0f / value;
    gSamplesPerMillisecond = static_cast<float>(value * 0.001);
    gMillisecondsPerSample = 1000.0f / value;
}

float dsu_get_attr(int id) {
    if (id == kDsuAttrSamplingRate) {
        return gAudioSamplingRate;
    }
    return 0.0f;
}

void* dsu_mem_alloc(size_t size) {
    void* pointer = std::malloc(size);
    if (pointer != nullptr && size > 0) {
        std::memset(pointer, 0, size);
    }
    return pointer;
}

void dsu_mem_free(void* pointer, size_t /*size*/) {
    std::free(pointer);
}

float dsu_utilities_decibels2amplitude(float dB) {
    const float exponent = dB * 0.05f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}
