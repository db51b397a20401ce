// SPDX-License-Identifier: MIT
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

// Id kDsuAttrSamplingRate sets the rate and derives the other globals; a rate that is not
// finite and above 0 is ignored, as is every other id.
void dsu_set_attr(int id, float value);
float dsu_get_attr(int id);
// A record's own rate when it has one (above 0), else the library-wide rate. Records with
// their own rate are unaffected by other owners setting the global.
float dsu_sampling_rate_or_global(float ownRate);
// Zero-filled heap memory; null when the allocation fails.
void* dsu_mem_alloc(size_t size);
void dsu_mem_free(void* pointer, size_t size);
float dsu_utilities_decibels2amplitude(float dB);
