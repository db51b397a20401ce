#include "dsp/filter_derez.h"

#include <cmath>
#include <limits>

namespace {

constexpr int32_t kMaxShift = 63;
constexpr float kFixedPointScale = 8388608.0f; // 2^23

// Truncation toward zero, saturating where a plain conversion would be undefined.
int64_t toFixedPoint(float in) {
    const float scaled = in * kFixedPointScale;
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::max();
    }
    if (scaled < -9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(scaled);
}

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

float filter_derez_dsp(_filter_derez_struct* rec, float in) {
    const int32_t c = rec->countdown;
    rec->countdown = c - 1;
    const int64_t s = toFixedPoint(in);
    int64_t v;
    if (c == 0) {
        rec->held = s;
        rec->countdown = rec->period;
        v = s;
    } else {
        v = rec->held;
    }
    v |= s;
    // Clearing the low bits of the two's-complement value is the arithmetic shift right and back
    // left: negative values move toward minus infinity.
    const uint64_t mask = ~((uint64_t{1} << rec->shift) - 1u);
    v = static_cast<int64_t>(static_cast<uint64_t>(v) & mask);
    rec->output = static_cast<float>(static_cast<double>(v) * 1.1920928955e-7);
    return rec->output;
}

float filter_derez_get_output(_filter_derez_struct* rec) {
    return rec->output;
}
