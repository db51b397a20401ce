// SPDX-License-Identifier: MIT
// Resolution reducer: 24-bit fixed point with the lowest bits cleared, plus an optional
// sample-and-hold period whose captures are ORed into the samples in between.
#pragma once

#include "dsp/always_inline.h"

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE__) && defined(__x86_64__)
#include <xmmintrin.h>
#endif

constexpr int kDerezAttrBits = 210;       // bit resolution, 24 = unchanged
constexpr int kDerezAttrHoldPeriod = 211; // samples between captures, 0 = none

struct _filter_derez_struct {
    int32_t shift; // low bits cleared, 24 - bits, kept within 0..63
    float output;
    int32_t period;    // kept at 0 or above
    int32_t countdown; // samples left until the next capture
    int64_t held;      // last capture in fixed point (sample * 2^23)
};

void filter_derez_init(_filter_derez_struct* rec);
void filter_derez_free(_filter_derez_struct* rec);
// Bits outside 0..24 clamp the shift to 0..63; a period below 0 becomes 0; NaN is ignored.
void filter_derez_set_attr(_filter_derez_struct* rec, int id, float value);
float filter_derez_get_attr(_filter_derez_struct* rec, int id);
// NaN reads as 0; samples beyond the 64-bit fixed-point range saturate.
float filter_derez_get_output(_filter_derez_struct* rec);
// True when a zero input gives an exact zero and leaves the record as it is.
inline bool filter_derez_is_silent(const _filter_derez_struct* rec) {
    return rec->period == 0 && rec->countdown == 0 && rec->held == 0 && rec->output == 0.0f;
}

// Per sample, so defined here where callers can inline it.
namespace filter_derez_detail {
// Truncation toward zero of a sample already scaled by 2^23, saturating where a plain
// conversion would be undefined.
VORLEX_ALWAYS_INLINE int64_t fromScaled(float scaled) {
#if defined(__SSE__) && defined(__x86_64__)
    // The instruction gives INT64_MIN for NaN and for every value out of range too: only
    // then is there more to decide, so a sample in range costs no comparison.
    const int64_t v = _mm_cvttss_si64(_mm_set_ss(scaled));
    if (v != std::numeric_limits<int64_t>::min()) {
        return v;
    }
#endif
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

VORLEX_ALWAYS_INLINE int64_t toFixedPoint(float in) {
    return fromScaled(in * 8388608.0f); // 2^23
}

// The reduction of one fixed-point value: the low bits cleared, back to a sample.
VORLEX_ALWAYS_INLINE float reduce(int64_t v, int32_t shift) {
    // Clearing the low bits of the two's-complement value is the arithmetic shift right and back
    // left: negative values move toward minus infinity.
    const uint64_t mask = ~((uint64_t{1} << shift) - 1u);
    v = static_cast<int64_t>(static_cast<uint64_t>(v) & mask);
    return static_cast<float>(static_cast<double>(v) * 1.1920928955e-7);
}
} // namespace filter_derez_detail

VORLEX_ALWAYS_INLINE float filter_derez_dsp(_filter_derez_struct* rec, float in) {
    const int32_t c = rec->countdown;
    rec->countdown = c - 1;
    const int64_t s = filter_derez_detail::toFixedPoint(in);
    int64_t v;
    if (c == 0) {
        rec->held = s;
        rec->countdown = rec->period;
        v = s;
    } else {
        v = rec->held;
    }
    v |= s;
    rec->output = filter_derez_detail::reduce(v, rec->shift);
    return rec->output;
}

// A pure bit reducer (period 0, past its first sample) held by value, for callers that keep
// it in registers over many samples: filter_derez_dsp on it does what it does on the record.
struct filter_derez_reducer {
    int32_t shift;
    int64_t held;
    float output;
};

inline bool filter_derez_is_reducer(const _filter_derez_struct* rec) {
    return rec->period == 0 && rec->countdown == 0;
}

inline filter_derez_reducer filter_derez_reducer_of(const _filter_derez_struct* rec) {
    return {rec->shift, rec->held, rec->output};
}

inline void filter_derez_reducer_store(const filter_derez_reducer* r, _filter_derez_struct* rec) {
    rec->held = r->held;
    rec->output = r->output;
}

inline float filter_derez_dsp(filter_derez_reducer* r, float in) {
    // Every sample is a capture: held = s, and v = s | s.
    r->held = filter_derez_detail::toFixedPoint(in);
    r->output = filter_derez_detail::reduce(r->held, r->shift);
    return r->output;
}
