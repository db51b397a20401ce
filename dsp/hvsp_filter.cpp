// SPDX-License-Identifier: MIT
#include "dsp/hvsp_filter.h"

#include <cmath>
#include <math.h>

namespace {

// Setters store a value and then call the virtual recalculate, so the trigonometry runs on a
// change and the per-sample code only reads finished coefficients. A new rate is stored first,
// then the delays are cleared, then the coefficients are rebuilt, because they depend on the
// stored rate. The low pass supplies the actual formula; the classes above it hold the settings,
// the delays and a pass-through default.
constexpr double kTwoPi = 6.28318530717958647692;
constexpr float kStartRate = 44100.0f;
constexpr float kStartFrequency = 1000.0f;
constexpr float kStartResonance = 0.707f;
constexpr float kDenormalOffset = 1e-12f;
// Above Nyquist alpha turns negative and a pole leaves the unit circle.
constexpr float kMaxFrequencyOfRate = 0.45f;

} // namespace

// ---- hvsp_block

hvsp_block::hvsp_block()
    : samplingRate(kStartRate), samplingRateReciprocal(1.0f / kStartRate),
      samplesPerMillisecond(static_cast<float>(kStartRate * 0.001)) {}

hvsp_block::~hvsp_block() = default;

void hvsp_block::clear() {}

bool hvsp_block::isUsableRate(float rate) {
    return std::isfinite(rate) && rate > 0.0f;
}

void hvsp_block::setAudioSamplingRate(float rate) {
    if (!isUsableRate(rate)) {
        return;
    }
    samplingRate = rate;
    samplingRateReciprocal = 1.0f / rate;
    samplesPerMillisecond = static_cast<float>(rate * 0.001);
}

void hvsp_block::setParameter(int /*id*/, float /*value*/) {}

float hvsp_block::process(float x) {
    return x;
}

// Goes through the virtual process, so a derived filter needs no version of its own. Each input is
// read before its output is written, so in and out may be the same buffer.
void hvsp_block::processVector(float* in, float* out, long count) {
    for (long i = 0; i < count; ++i) {
        out[i] = process(in[i]);
    }
}

void hvsp_block::bypass(bool /*on*/) {}

// ---- hvsp_filter

hvsp_filter::hvsp_filter() : frequency(kStartFrequency), resonance(kStartResonance) {}

void hvsp_filter::setAudioSamplingRate(float rate) {
    // Tested here too because the base returns without telling; otherwise a rejected rate would
    // still clear the delays.
    if (!isUsableRate(rate)) {
        return;
    }
    hvsp_block::setAudioSamplingRate(rate);
    clear();
    recalculate();
}

void hvsp_filter::setFrequency(float value) {
    if (!std::isfinite(value) || value == frequency) {
        return;
    }
    // Stored unlimited: a frequency above the limit reads back as set and comes into full effect
    // if the rate later rises.
    frequency = value;
    recalculate();
}

void hvsp_filter::setResonance(float value) {
    // Q = 0 divides by zero in the bandwidth term.
    if (!std::isfinite(value) || value <= 0.0f || value == resonance) {
        return;
    }
    resonance = value;
    recalculate();
}

float hvsp_filter::getFrequency() {
    return frequency;
}

float hvsp_filter::getResonance() {
    return resonance;
}

void hvsp_filter::setResonanceNormalized(float normalized) {
    setResonance(normalized);
}

void hvsp_filter::recalculate() {}

// ---- hvsp_filter_rbj

hvsp_filter_rbj::hvsp_filter_rbj()
    : a1(0.0f), a2(0.0f), b0(0.0f), b1(0.0f), b2(0.0f), x1(0.0f), x2(0.0f), y1(0.0f), y2(0.0f),
      omega(0.0f), cosOmega(0.0f), sinOmega(0.0f), alpha(0.0f), denormalOffset(kDenormalOffset) {}

void hvsp_filter_rbj::clear() {
    x1 = 0.0f;
    x2 = 0.0f;
    y1 = 0.0f;
    y2 = 0.0f;
}

float hvsp_filter_rbj::processIgnoreDenormals(float x) {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older slot must take over the newer one before that is overwritten, or both would hold
    // the same sample.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

void hvsp_filter_rbj::bypass(bool on) {
    if (on) {
        a1 = 0.0f;
        a2 = 0.0f;
        b1 = 0.0f;
        b2 = 0.0f;
        b0 = 1.0f;
    } else {
        clear();
        // Bypass overwrote the coefficients, so they are rebuilt from the stored frequency and
        // resonance.
        recalculate();
    }
}

void hvsp_filter_rbj::setResonanceNormalized(float normalized) {
    // 0.5 gives a Q of 6; -0.2 would give -1, which setResonance ignores.
    setResonance(normalized * 10.0f + 1.0f);
}

bool hvsp_filter_rbj::isStateFinite() const {
    return std::isfinite(x1) && std::isfinite(x2) && std::isfinite(y1) && std::isfinite(y2);
}

// ---- hvsp_filter_rbj_low_pass

hvsp_filter_rbj_low_pass::hvsp_filter_rbj_low_pass() {
    // The base constructor leaves all coefficients at 0, and a virtual call made there would not
    // reach this class.
    recalculate();
}

float hvsp_filter::getEffectiveFrequency() const {
    // At 44100 the limit is 19845, so a set frequency of 30000 is computed as 19845.
    const float limit = samplingRate * kMaxFrequencyOfRate;
    if (frequency > limit) {
        return limit;
    }
    return frequency < 0.0f ? 0.0f : frequency;
}

void hvsp_filter_rbj_low_pass::recalculate() {
    omega = static_cast<float>(getEffectiveFrequency() * kTwoPi / samplingRate);
    sinOmega = sinf(omega);
    cosOmega = cosf(omega);
    // A higher resonance makes alpha smaller, which brings a2 closer to 1 and the poles closer to
    // the unit circle.
    alpha = sinhf(1.0f / (2.0f * resonance)) * sinOmega;
    const float k = 1.0f / (1.0f + alpha);
    a1 = -2.0f * cosOmega * k;
    a2 = (1.0f - alpha) * k;
    // The three b terms add up to 2 (1 - cosOmega) k, the same as 1 + a1 + a2, so a constant input
    // passes at gain 1.
    b0 = 0.5f * (1.0f - cosOmega) * k;
    b1 = (1.0f - cosOmega) * k;
    b2 = b0;
}
