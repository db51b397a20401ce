// SPDX-License-Identifier: MIT
#include "dsp/filter_derez.h"

#include <cmath>
#include <limits>

namespace {

constexpr int32_t kMaxShift = 63;
} // namespace

void filter_derez_init(_filter_derez_struct* rec) {
    rec->shift = 0;
    rec->output = 0.0f;
    rec->period = 100;
    rec->countdown = 1;
    rec->held = 0;
}

void filter_derez_free(_filter_derez_struct* /*rec*/) {}

void filter_derez_set_attr(_filter_derez_struct* rec, int id, float value) {
    if (std::isnan(value)) {
        return;
    }
    if (id == kDerezAttrBits) {
        const float shift = 24.0f - value;
        // A shift outside 0..63 would be undefined; more than 24 bits is simply full resolution.
        if (shift < 0.0f) {
            rec->shift = 0;
        } else if (shift >= static_cast<float>(kMaxShift)) {
            rec->shift = kMaxShift;
        } else {
            rec->shift = static_cast<int32_t>(shift);
        }
    } else if (id == kDerezAttrHoldPeriod) {
        // A negative period would let the countdown run past its lowest value.
        if (value < 0.0f) {
            rec->period = 0;
        } else if (value >= 2147483648.0f) {
            rec->period = std::numeric_limits<int32_t>::max();
        } else {
            rec->period = static_cast<int32_t>(value);
        }
    }
}

float filter_derez_get_attr(_filter_derez_struct* rec, int id) {
    if (id == kDerezAttrBits) {
        return static_cast<float>(24 - rec->shift);
    }
    return 0.0f;
}

float filter_derez_get_output(_filter_derez_struct* rec) {
    return rec->output;
}
