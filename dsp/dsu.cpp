// SPDX-License-Identifier: MIT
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
    // Whole-word stores: another thread's module may read the rate meanwhile.
    // Not const: the whole-word store builtin takes a pointer to mutable.
    float reciprocal = 1.0f / value;
    float perMillisecond = static_cast<float>(value * 0.001);
    float millisecondsPer = 1000.0f / value;
    __atomic_store(&gAudioSamplingRate, &value, __ATOMIC_RELAXED);
    __atomic_store(&gAudioSamplingRateReciprocal, &reciprocal, __ATOMIC_RELAXED);
    __atomic_store(&gSamplesPerMillisecond, &perMillisecond, __ATOMIC_RELAXED);
    __atomic_store(&gMillisecondsPerSample, &millisecondsPer, __ATOMIC_RELAXED);
}

float dsu_sampling_rate_or_global(float ownRate) {
    if (ownRate > 0.0f) {
        return ownRate;
    }
    float rate;
    __atomic_load(&gAudioSamplingRate, &rate, __ATOMIC_RELAXED);
    return rate;
}

float dsu_get_attr(int id) {
    if (id == kDsuAttrSamplingRate) {
        return dsu_sampling_rate_or_global(0.0f);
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
