// SPDX-License-Identifier: MIT
// The effects chain with the engine's arithmetic and nothing else, written for
// speed: bit reduction, double-precision state-variable high-pass, RBJ
// low-pass, then the wet gains and the dry mix, both channels in one pass so
// that their dependency chains overlap. It is the floor the engine is held to.
#pragma once

#include <cstdint>

#include "dsp/filter_chamberlin_multimode.h"
#include "dsp/hvsp_filter.h"

struct FloorChannel {
    // Bit reduction: the mask that clears the low bits of the 2^23 fixed point.
    uint64_t mask = ~uint64_t{0};
    // State-variable filter, high-pass tap.
    double tuning = 0, damping = 2.0, lowState = 0, bandState = 0;
    // RBJ low-pass: normalised coefficients and the delays.
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float offset = 1e-12f;

    void setBits(int bits) { mask = ~((uint64_t{1} << (24 - bits)) - 1u); }
    // Coefficients come from the library's own objects, so both compute alike.
    void copyCoefficients(const _filter_chamberlin_multimode_struct& svf,
                          const hvsp_filter_rbj& lp) {
        tuning = svf.tuning;
        damping = svf.damping;
        b0 = lp.getB0();
        b1 = lp.getB1();
        b2 = lp.getB2();
        a1 = lp.getA1();
        a2 = lp.getA2();
    }

    inline float process(float x) {
        const int64_t fixed = static_cast<int64_t>(x * 8388608.0f);
        const float r = static_cast<float>(
            static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(fixed) & mask)) *
            1.1920928955e-7);
        const double low = tuning * bandState + lowState;
        const double high = static_cast<double>(r) - low - damping * bandState;
        bandState = tuning * high + bandState;
        lowState = low;
        const float h = static_cast<float>(high);
        const float y = b0 * h + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = h;
        y2 = y1 + offset;
        y1 = y;
        offset = -offset;
        return y;
    }
};

struct FloorGains {
    float volume = 1.f, repeat = 1.f, panL = 0.70710677f, panR = 0.70710677f, dry = 1.f;
};

inline float floorClamp(float x) {
    return x > 1.f ? 1.f : (x < -1.f ? -1.f : x);
}

// One block of the chain and the mix, stereo. The states are worked on in
// locals: the output stores could alias them, which would send every
// recursion through memory.
inline void floorChainBlock(FloorChannel& left, FloorChannel& right, const FloorGains& g,
                            const float* inL, const float* inR, float* outL, float* outR,
                            int32_t frames) {
    FloorChannel l = left;
    FloorChannel r = right;
    const float volume = g.volume, repeat = g.repeat, panL = g.panL, panR = g.panR, dry = g.dry;
    for (int32_t i = 0; i < frames; ++i) {
        const float a = inL[i];
        const float b = inR[i];
        const float wl = l.process(a);
        const float wr = r.process(b);
        outL[i] = floorClamp(wl * volume * repeat * panL + a * dry);
        outR[i] = floorClamp(wr * volume * repeat * panR + b * dry);
    }
    left = l;
    right = r;
}
