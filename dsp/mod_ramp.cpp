// SPDX-License-Identifier: MIT
#include "dsp/mod_ramp.h"

#include "dsp/dsu.h"

#include <cmath>
#include <limits>

namespace {

// Turns glide times into sample counts, and changes of value, target or time into a step per
// sample. Attribute writes other than the reset end in reaim, which picks the rise or fall length
// and derives the step from it; mod_ramp_dsp then adds that step until the remaining count is used
// up. The times are kept in seconds so that a rate change can derive the lengths again.
uint64_t lengthFor(const _mod_ramp_struct* rec, float seconds) {
    const float samples = seconds * dsu_sampling_rate_or_global(rec->samplingRate);
    // Below one sample (0, negative or NaN) the glide takes one sample, so the step is defined.
    if (!(samples >= 1.0f)) {
        return 1;
    }
    // Converting 2^64 or more to uint64_t is undefined, so such lengths, infinity included,
    // saturate.
    if (samples >= 18446744073709551616.0f) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(samples);
}

void reaim(_mod_ramp_struct* rec) {
    const double target = rec->target;
    if (rec->current > target) {
        rec->remaining = rec->downLength;
    } else if (rec->current < target) {
        rec->remaining = rec->upLength;
    } else {
        // Already there: a glide left over from before must not carry the value past it.
        rec->step = 0.0;
        // The remaining count is left alone: it runs down with a step of 0, and the idle attribute
        // reads 0 until it is used up.
        return;
    }
    // Both lengths are at least 1, so this never divides by zero. From 1 to 0 with a fall length
    // of 4 the step is -0.25.
    rec->step = (target - rec->current) / static_cast<double>(rec->remaining);
}

} // namespace

void mod_ramp_init(_mod_ramp_struct* rec) {
    rec->target = 0.0f;
    rec->upTime = 0.0f;
    rec->downTime = 0.0f;
    rec->upLength = 1;
    rec->downLength = 1;
    rec->current = 0.0;
    rec->step = 0.0;
    rec->remaining = 0;
    rec->output = 0.0f;
    rec->samplingRate = 0.0f;
}

void mod_ramp_free(_mod_ramp_struct* /*rec*/) {}

void mod_ramp_set_attr(_mod_ramp_struct* rec, int id, float value) {
    switch (id) {
    case kRampAttrValue:
        // The target stays, so reaim starts a full-length glide from the new value back toward it.
        rec->current = value;
        rec->output = value;
        break;
    case kRampAttrTime:
        rec->upTime = value;
        rec->downTime = value;
        rec->upLength = lengthFor(rec, value);
        rec->downLength = rec->upLength;
        break;
    case kRampAttrTarget:
        rec->target = value;
        break;
    case kRampAttrUpTime:
        rec->upTime = value;
        rec->upLength = lengthFor(rec, value);
        break;
    case kRampAttrDownTime:
        rec->downTime = value;
        rec->downLength = lengthFor(rec, value);
        break;
    case kRampAttrReset:
        // At rest means no glide left over from before the reset.
        mod_ramp_rest_at(rec, value);
        return;
    default:
        return;
    }
    reaim(rec);
}

float mod_ramp_get_attr(_mod_ramp_struct* rec, int id) {
    switch (id) {
    case kRampAttrValue:
        return static_cast<float>(rec->current);
    case kRampAttrTarget:
        return rec->target;
    case kRampAttrIdle:
        return rec->remaining == 0 ? 1.0f : 0.0f;
    case kRampAttrUpTime:
        return rec->upTime;
    case kRampAttrDownTime:
        return rec->downTime;
    default:
        return 0.0f;
    }
}

void mod_ramp_update_sampling_rate(_mod_ramp_struct* rec) {
    // Each call also re-aims, so a glide under way starts again at full length from the present
    // value.
    mod_ramp_set_attr(rec, kRampAttrUpTime, rec->upTime);
    mod_ramp_set_attr(rec, kRampAttrDownTime, rec->downTime);
}

void mod_ramp_set_sampling_rate(_mod_ramp_struct* rec, float rate) {
    // Must be stored before the update below, because lengthFor reads it.
    rec->samplingRate = std::isfinite(rate) && rate > 0.0f ? rate : 0.0f;
    mod_ramp_update_sampling_rate(rec);
}

bool mod_ramp_is_finite(const _mod_ramp_struct* rec) {
    return std::isfinite(rec->current) && std::isfinite(rec->target);
}
