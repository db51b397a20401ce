// SPDX-License-Identifier: MIT
// Straight-line glide toward a stepping target, with separate rise and fall durations.
#pragma once

#include "dsp/always_inline.h"

#include <cstdint>

constexpr int kRampAttrValue = 510;    // jump to a value (reads back the present value)
constexpr int kRampAttrTime = 511;     // rise and fall time in seconds (reads 0)
constexpr int kRampAttrTarget = 512;   // value being approached
constexpr int kRampAttrIdle = 513;     // read only: 1 at rest, 0 during a glide
constexpr int kRampAttrUpTime = 514;   // rise time in seconds
constexpr int kRampAttrDownTime = 515; // fall time in seconds
constexpr int kRampAttrReset = 519;    // rest at a value at once (reads 0)

struct _mod_ramp_struct {
    float target;
    float upTime;        // seconds
    float downTime;      // seconds
    uint64_t upLength;   // samples, at least 1
    uint64_t downLength; // samples, at least 1
    double current;
    double step;
    uint64_t remaining;
    float output;
    float samplingRate; // 0: follow gAudioSamplingRate
};

// Starts at rest at 0 with both times 0 (lengths 1); the owner sets the times next.
void mod_ramp_init(_mod_ramp_struct* rec);
void mod_ramp_free(_mod_ramp_struct* rec);
// Times are read against the record's own rate, or without one against gAudioSamplingRate
// now; call mod_ramp_update_sampling_rate after a change of the global. A time whose length is not
// a positive number of samples gives a length of 1.
void mod_ramp_set_attr(_mod_ramp_struct* rec, int id, float value);
float mod_ramp_get_attr(_mod_ramp_struct* rec, int id);
inline float mod_ramp_get_output(const _mod_ramp_struct* rec) {
    return rec->output;
}
void mod_ramp_update_sampling_rate(_mod_ramp_struct* rec);
// Gives the record a rate of its own and re-derives the lengths; a rate that is not finite and
// above 0 returns the record to following the global.
void mod_ramp_set_sampling_rate(_mod_ramp_struct* rec, float rate);
// False once the present value or the target is an infinity or NaN; attribute 519 recovers.
bool mod_ramp_is_finite(const _mod_ramp_struct* rec);

// target is the wanted value; a change restarts a full-length glide from the present value.
// Per sample, so defined here where callers can inline it.
VORLEX_ALWAYS_INLINE float mod_ramp_dsp(_mod_ramp_struct* rec, float target) {
    if (target != rec->target) {
        rec->target = target;
        const double wanted = target;
        if (rec->current > wanted) {
            rec->remaining = rec->downLength;
        } else if (rec->current < wanted) {
            rec->remaining = rec->upLength;
        }
        // While nothing remains the step is never used, so it is not divided by zero.
        rec->step = rec->remaining > 0
                        ? (wanted - rec->current) / static_cast<double>(rec->remaining)
                        : 0.0;
    }
    float result;
    if (rec->remaining > 0) {
        --rec->remaining;
        rec->current += rec->step;
        result = static_cast<float>(rec->current);
    } else {
        result = rec->target;
    }
    rec->output = result;
    return result;
}

// At rest at a value at once, as attribute 519 sets it; inline for a caller that
// steers the value itself sample by sample.
inline void mod_ramp_rest_at(_mod_ramp_struct* rec, float value) {
    rec->target = value;
    rec->current = value;
    rec->output = value;
    rec->remaining = 0;
    rec->step = 0.0;
}
