// Resolution reducer: 24-bit fixed point with the lowest bits cleared, plus an optional
// sample-and-hold period whose captures are ORed into the samples in between.
#pragma once

#include <cstdint>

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
float filter_derez_dsp(_filter_derez_struct* rec, float in);
float filter_derez_get_output(_filter_derez_struct* rec);
