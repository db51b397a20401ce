// SPDX-License-Identifier: MIT
// Two-integrator state-variable filter with low-pass, high-pass, band-pass and notch taps.
#pragma once

#include "dsp/always_inline.h"

// Attribute ids shared by the filter modules.
constexpr int kFilterAttrFrequency = 200; // cut-off in Hz
constexpr int kFilterAttrResonance = 201;
constexpr int kFilterAttrMode = 210;

// Values of kFilterAttrMode.
constexpr int kFilterModeLowPass = 0;
constexpr int kFilterModeHighPass = 1;
constexpr int kFilterModeBandPass = 2;
constexpr int kFilterModeNotch = 3;

struct _filter_chamberlin_multimode_struct {
    float frequency;
    float resonance;
    double tuning;  // f = 2 sin(pi fc / 2 rate), at most 0.25
    double damping; // q = 1 / (resonance + 0.5)
    double low;
    double high;
    double band;
    double notch;
    double bandState;
    double lowState;
    int mode;
    float output;
    float samplingRate; // 0: follow gAudioSamplingRate
};

void filter_chamberlin_multimode_init(_filter_chamberlin_multimode_struct* rec);
void filter_chamberlin_multimode_free(_filter_chamberlin_multimode_struct* rec);
// Frequency is read against the record's own rate, or without one against gAudioSamplingRate
// now; set it again after a change of the global.
// A frequency or resonance that is not finite, or a resonance at or below -0.5, is ignored;
// a mode that is not a number is ignored.
void filter_chamberlin_multimode_set_attr(_filter_chamberlin_multimode_struct* rec, int id,
                                          float value);
// Gives the record a rate of its own and re-derives the tuning; a rate that is not finite and
// above 0 returns the record to following the global.
void filter_chamberlin_multimode_set_sampling_rate(_filter_chamberlin_multimode_struct* rec,
                                                   float rate);
float filter_chamberlin_multimode_get_attr(_filter_chamberlin_multimode_struct* rec, int id);
float filter_chamberlin_multimode_get_output(_filter_chamberlin_multimode_struct* rec);
void filter_chamberlin_multimode_clear(_filter_chamberlin_multimode_struct* rec);
// False once the integrators hold an infinity or NaN; clear() recovers.
bool filter_chamberlin_multimode_is_finite(const _filter_chamberlin_multimode_struct* rec);
// True when, fed zeros from now on, the filter gives nothing but exact zeros:
// a stable setting and integrators so far below the smallest float that no
// later tap can reach it.
inline bool filter_chamberlin_multimode_is_silent(const _filter_chamberlin_multimode_struct* rec) {
    // Inside these bounds both poles lie within the unit circle and a tail can grow
    // by far less than the 1e22 between the threshold and the smallest float.
    constexpr double kQuiet = 1e-60;
    const bool stable =
        rec->tuning >= 0.0 && rec->tuning <= 0.25 && rec->damping > 0.0 && rec->damping <= 2.0;
    return stable && rec->lowState < kQuiet && rec->lowState > -kQuiet && rec->bandState < kQuiet &&
           rec->bandState > -kQuiet;
}

// The taps of one sample, for callers that keep the two states in registers
// over many samples; _dsp is this on the record.
struct _filter_chamberlin_multimode_taps {
    double low, high, band, notch;
};

VORLEX_ALWAYS_INLINE _filter_chamberlin_multimode_taps filter_chamberlin_multimode_step(
    double tuning, double damping, double& lowState, double& bandState, float in) {
    const double x = in;
    _filter_chamberlin_multimode_taps t;
    // Both integrators advance from the previous band state.
    t.low = tuning * bandState + lowState;
    t.high = x - t.low - damping * bandState;
    t.band = tuning * t.high + bandState;
    t.notch = t.high + t.low;
    lowState = t.low;
    bandState = t.band;
    return t;
}

// Per sample, so defined here where callers can inline it.
VORLEX_ALWAYS_INLINE float filter_chamberlin_multimode_dsp(_filter_chamberlin_multimode_struct* rec,
                                                           float in) {
    const _filter_chamberlin_multimode_taps t = filter_chamberlin_multimode_step(
        rec->tuning, rec->damping, rec->lowState, rec->bandState, in);
    rec->low = t.low;
    rec->high = t.high;
    rec->band = t.band;
    rec->notch = t.notch;

    double tap;
    switch (rec->mode) {
    case kFilterModeLowPass:
        tap = t.low;
        break;
    case kFilterModeHighPass:
        tap = t.high;
        break;
    case kFilterModeBandPass:
        tap = t.band;
        break;
    case kFilterModeNotch:
        tap = t.notch;
        break;
    default:
        return 0.0f;
    }
    rec->output = static_cast<float>(tap);
    return rec->output;
}

// A record in high-pass mode held by value, for callers that keep it in registers over many
// samples: filter_chamberlin_multimode_dsp on it does what it does on the record.
struct filter_chamberlin_multimode_high_pass {
    double tuning, damping, lowState, bandState;
    _filter_chamberlin_multimode_taps taps;
    float output;
};

inline bool
filter_chamberlin_multimode_is_high_pass(const _filter_chamberlin_multimode_struct* rec) {
    return rec->mode == kFilterModeHighPass;
}

inline filter_chamberlin_multimode_high_pass
filter_chamberlin_multimode_high_pass_of(const _filter_chamberlin_multimode_struct* rec) {
    return {rec->tuning,
            rec->damping,
            rec->lowState,
            rec->bandState,
            {rec->low, rec->high, rec->band, rec->notch},
            rec->output};
}

inline void
filter_chamberlin_multimode_high_pass_store(const filter_chamberlin_multimode_high_pass* f,
                                            _filter_chamberlin_multimode_struct* rec) {
    rec->low = f->taps.low;
    rec->high = f->taps.high;
    rec->band = f->taps.band;
    rec->notch = f->taps.notch;
    rec->lowState = f->lowState;
    rec->bandState = f->bandState;
    rec->output = f->output;
}

inline float filter_chamberlin_multimode_dsp(filter_chamberlin_multimode_high_pass* f, float in) {
    f->taps =
        filter_chamberlin_multimode_step(f->tuning, f->damping, f->lowState, f->bandState, in);
    f->output = static_cast<float>(f->taps.high);
    return f->output;
}
