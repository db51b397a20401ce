// Library-wide conventions of the DSP modules: the sampling-rate globals and
// small utilities. Modules are plain functions over caller-owned records.
#pragma once

#include <cstddef>

extern float gAudioSamplingRate;
extern float gAudioSamplingRateReciprocal;
extern float gSamplesPerMillisecond;
extern float gMillisecondsPerSample;

// Attribute id of the library-wide sampling rate.
constexpr int kDsuAttrSamplingRate = -100;

void dsu_set_attr(int id, float value);
float dsu_get_attr(int id);
void* dsu_mem_alloc(size_t size);
void dsu_mem_free(void* pointer, size_t size);
float dsu_utilities_decibels2amplitude(float dB);
