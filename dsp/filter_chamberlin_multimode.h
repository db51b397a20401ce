// Two-integrator state-variable filter with low-pass, high-pass, band-pass and notch taps.
#pragma once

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
float filter_chamberlin_multimode_dsp(_filter_chamberlin_multimode_struct* rec, float in);
float filter_chamberlin_multimode_get_output(_filter_chamberlin_multimode_struct* rec);
void filter_chamberlin_multimode_clear(_filter_chamberlin_multimode_struct* rec);
// False once the integrators hold an infinity or NaN; clear() recovers.
bool filter_chamberlin_multimode_is_finite(const _filter_chamberlin_multimode_struct* rec);
