// SPDX-License-Identifier: MIT
// Filter classes with virtual operations; each object keeps its own sampling rate.
#pragma once

#include "dsp/always_inline.h"

// A processing block: the sampling rate and a pass-through process.
class hvsp_block {
public:
    hvsp_block();
    virtual ~hvsp_block();

    virtual void clear();
    // A rate that is not finite and above 0 is ignored.
    virtual void setAudioSamplingRate(float rate);
    virtual void setParameter(int id, float value);
    virtual float process(float x);
    virtual void processVector(float* in, float* out, long count);
    virtual void bypass(bool on);

    float getAudioSamplingRate() const { return samplingRate; }
    float getAudioSamplingRateReciprocal() const { return samplingRateReciprocal; }
    float getSamplesPerMillisecond() const { return samplesPerMillisecond; }

protected:
    static bool isUsableRate(float rate);

    float samplingRate;
    float samplingRateReciprocal;
    float samplesPerMillisecond;
};

// A filter with a cut-off frequency and a resonance (Q).
class hvsp_filter : public hvsp_block {
public:
    hvsp_filter();

    // Also clears the state and recalculates.
    void setAudioSamplingRate(float rate) override;

    // Equal values do not recalculate; values that are not finite are ignored.
    virtual void setFrequency(float frequency);
    // Equal values do not recalculate; a Q that is not finite or not above 0 is ignored.
    virtual void setResonance(float resonance);
    virtual float getFrequency();
    // The cut-off the coefficients are computed from: the set frequency held
    // within 0 and 0.45 x rate, so no rate turns the filter unstable.
    float getEffectiveFrequency() const;
    virtual float getResonance();
    virtual void setResonanceNormalized(float normalized);
    virtual void recalculate();

protected:
    float frequency;
    float resonance;
};

// A biquad with normalised coefficients (a0 divided out) after the RBJ cookbook.
class hvsp_filter_rbj : public hvsp_filter {
public:
    hvsp_filter_rbj();

    void clear() override;
    float process(float x) override;
    // On: the output equals the input, the state stays. Off: clears and recalculates.
    void bypass(bool on) override;
    // 0..1 onto Q 1..11.
    void setResonanceNormalized(float normalized) override;
    // As process, without the alternating offset that keeps silence off denormal numbers.
    virtual float processIgnoreDenormals(float x);

    float getA1() const { return a1; }
    float getA2() const { return a2; }
    float getB0() const { return b0; }
    float getB1() const { return b1; }
    float getB2() const { return b2; }
    float getX1() const { return x1; }
    float getX2() const { return x2; }
    float getY1() const { return y1; }
    float getY2() const { return y2; }
    float getOmega() const { return omega; }
    float getCosOmega() const { return cosOmega; }
    float getSinOmega() const { return sinOmega; }
    float getAlpha() const { return alpha; }
    float getDenormalOffset() const { return denormalOffset; }
    // False once the delays hold an infinity or NaN; clear() recovers.
    bool isStateFinite() const;
    // process(0) once both input delays hold zeros, as process gives it (to the
    // sign of a zero input), in one product less on the recursion: for tails.
    float processSilence();
    // The delays and the offset, for a caller that runs samples in registers
    // with the arithmetic above and hands them back.
    struct Delays {
        float x1, x2, y1, y2, offset;
    };
    Delays getDelays() const { return {x1, x2, y1, y2, denormalOffset}; }
    struct Coefficients {
        float b0, b1, b2, a1, a2;
    };
    Coefficients getCoefficients() const { return {b0, b1, b2, a1, a2}; }
    // One sample on coefficients and delays held by the caller: what process() does.
    VORLEX_ALWAYS_INLINE static float processOn(const Coefficients& k, Delays& d, float x) {
        const float y = k.b0 * x + k.b1 * d.x1 + k.b2 * d.x2 - k.a1 * d.y1 - k.a2 * d.y2;
        d.x2 = d.x1;
        d.x1 = x;
        // The offset rides on the older output only and flips sign every sample.
        d.y2 = d.y1 + d.offset;
        d.y1 = y;
        d.offset = -d.offset;
        return y;
    }
    // Both by value, for a caller that runs many samples in registers: process() on it
    // does what process() on the filter does, and store() hands the delays back.
    struct Runner {
        Coefficients k;
        Delays d;
        float process(float x) { return processOn(k, d, x); }
    };
    Runner runner() const { return {getCoefficients(), getDelays()}; }
    void store(const Runner& r) { setDelays(r.d); }
    void setDelays(const Delays& d) {
        x1 = d.x1;
        x2 = d.x2;
        y1 = d.y1;
        y2 = d.y2;
        denormalOffset = d.offset;
    }

protected:
    float a1, a2, b0, b1, b2;
    float x1, x2;
    float y1, y2;
    float omega, cosOmega, sinOmega, alpha;
    float denormalOffset;
};

// Per sample, so defined here where callers can inline it.
VORLEX_ALWAYS_INLINE float hvsp_filter_rbj::process(float x) {
    Delays d = getDelays();
    const float y = processOn(getCoefficients(), d, x);
    setDelays(d);
    return y;
}

VORLEX_ALWAYS_INLINE float hvsp_filter_rbj::processSilence() {
    // With x, x1 and x2 zero, -(a1 y1 + a2 y2) rounds as b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
    // does, except for the sign of a zero result, which the full sum then gives.
    float y = (-a1) * y1 + (-a2) * y2;
    if (y == 0.0f) {
        y = b0 * 0.0f + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    }
    x2 = x1;
    x1 = 0.0f;
    y2 = y1 + denormalOffset;
    y1 = y;
    denormalOffset = -denormalOffset;
    return y;
}

class hvsp_filter_rbj_low_pass : public hvsp_filter_rbj {
public:
    hvsp_filter_rbj_low_pass();

    void recalculate() override;
};
