// SPDX-License-Identifier: MIT
#include "dsp/filter_chamberlin_multimode.h"

#include "dsp/dsu.h"

#include <cmath>
#include <limits>

namespace {

// Keeps the settings and state of a caller-owned filter record. Frequency and sampling rate are
// turned into a tuning coefficient and resonance into a damping coefficient when they are set, so
// the per-sample step in the header only multiplies and adds. Init must run before the other
// calls, since they read fields it fills.
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxTuning = 0.25;

double tuningFor(const _filter_chamberlin_multimode_struct* rec, float frequency) {
    const float rate = dsu_sampling_rate_or_global(rec->samplingRate);
    // The doubled rate is formed in single precision before the double-precision sine.
    const float doubledRate = rate + rate;
    double tuning = 2.0 * std::sin(kPi * static_cast<double>(frequency) / doubledRate);
    // At a rate of 44100, 1000 Hz gives about 0.071, and the cap takes effect from roughly 3519 Hz
    // upward.
    if (tuning > kMaxTuning) {
        tuning = kMaxTuning;
    }
    return tuning;
}

// Truncation toward zero that stays defined for huge values; the caller rules out NaN.
int truncateToInt(float value) {
    // The bound is 2 to the 31st, because the largest int has no exact float; converting a value
    // outside int would be undefined.
    if (value >= 2147483648.0f) {
        return std::numeric_limits<int>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

} // namespace

void filter_chamberlin_multimode_init(_filter_chamberlin_multimode_struct* rec) {
    // The rate must be set before tuningFor reads it; 0 selects the global rate.
    rec->samplingRate = 0.0f;
    rec->frequency = 1000.0f;
    rec->resonance = 0.0f;
    rec->tuning = tuningFor(rec, rec->frequency);
    // Matches resonance 0: 1 / (0 + 0.5).
    rec->damping = 2.0;
    rec->mode = kFilterModeLowPass;
    filter_chamberlin_multimode_clear(rec);
}

void filter_chamberlin_multimode_free(_filter_chamberlin_multimode_struct* /*rec*/) {}

void filter_chamberlin_multimode_set_attr(_filter_chamberlin_multimode_struct* rec, int id,
                                          float value) {
    switch (id) {
    case kFilterAttrFrequency:
        if (!std::isfinite(value)) {
            return;
        }
        rec->frequency = value;
        rec->tuning = tuningFor(rec, value);
        break;
    case kFilterAttrResonance: {
        const double divisor = static_cast<double>(value) + 0.5;
        // A NaN passes the divisor comparison, so it needs the finite test. Resonance 9.5 gives
        // damping 0.1.
        if (!std::isfinite(value) || divisor <= 0.0) {
            return;
        }
        rec->resonance = value;
        rec->damping = 1.0 / divisor;
        break;
    }
    case kFilterAttrMode:
        if (std::isnan(value)) {
            return;
        }
        // Other numbers are stored too; the per-sample function then returns 0 while the
        // integrators keep running.
        rec->mode = truncateToInt(value);
        break;
    default:
        break;
    }
}

void filter_chamberlin_multimode_set_sampling_rate(_filter_chamberlin_multimode_struct* rec,
                                                   float rate) {
    rec->samplingRate = std::isfinite(rate) && rate > 0.0f ? rate : 0.0f;
    rec->tuning = tuningFor(rec, rec->frequency);
}

float filter_chamberlin_multimode_get_attr(_filter_chamberlin_multimode_struct* rec, int id) {
    switch (id) {
    case kFilterAttrFrequency:
        // This is the frequency as set, even where the tuning was capped.
        return rec->frequency;
    case kFilterAttrResonance:
        return rec->resonance;
    case kFilterAttrMode:
        return static_cast<float>(rec->mode);
    default:
        return 0.0f;
    }
}

float filter_chamberlin_multimode_get_output(_filter_chamberlin_multimode_struct* rec) {
    return rec->output;
}

// Resets only signal state; frequency, resonance, mode and rate stay.
void filter_chamberlin_multimode_clear(_filter_chamberlin_multimode_struct* rec) {
    rec->low = 0.0;
    rec->high = 0.0;
    rec->band = 0.0;
    rec->notch = 0.0;
    rec->bandState = 0.0;
    rec->lowState = 0.0;
    rec->output = 0.0f;
}

bool filter_chamberlin_multimode_is_finite(const _filter_chamberlin_multimode_struct* rec) {
    // The two states are enough, as the taps are recomputed from them at the next sample.
    return std::isfinite(rec->bandState) && std::isfinite(rec->lowState);
}
