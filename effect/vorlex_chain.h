// SPDX-License-Identifier: MIT
// One sample of a channel's repeat chain (bit reduction, high-pass, low-pass)
// and the guards of the mix around it, shared by the per-sample engine and its
// stretches so that both compute every sample alike.
// Runs on the audio thread: no allocation, no lock, no I/O.
#pragma once

#include <cmath>
#include <cstdint>

#include "effect/vorlex.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlex_chain {

#if defined(__SSE2__)
// Selects rather than branches: the same results for every value, NaN included.
inline float clampUnit(float x) {
    const __m128 v = _mm_min_ss(_mm_set_ss(1.f), _mm_set_ss(x)); // 1 < x ? 1 : x
    return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(-1.f), v));       // -1 > v ? -1 : v
}

// A sample that is not a number (or infinite) would poison the filters and the
// host's mix: it enters as silence.
inline float finiteOrZero(float x) {
    const __m128 v = _mm_set_ss(x);
    // x - x is 0 for every finite x and NaN for infinities and NaN.
    return _mm_cvtss_f32(_mm_and_ps(_mm_cmpeq_ss(_mm_sub_ss(v, v), _mm_setzero_ps()), v));
}
#else
inline float clampUnit(float x) {
    if (x > 1.f) {
        return 1.f;
    }
    if (x < -1.f) {
        return -1.f;
    }
    return x;
}

inline float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.f;
}
#endif

// Buffer sample of a pass at a position; silence past the captured part.
inline float readPass(const float* buffer, uint64_t position, uint64_t sliceLength,
                      uint64_t capturedLength, bool reverse) {
    const uint64_t index = reverse ? sliceLength - 1 - position : position;
    return index < capturedLength ? buffer[index] : 0.f;
}

// The chain itself, on whatever holds the three stages' state: the modules'
// records, or their views by value.
template <class BitCrusher, class HighPass, class LowPass>
[[gnu::always_inline]] inline float chainStep(BitCrusher& bitCrusher, HighPass& highPass,
                                              LowPass& lowPass, float x) {
    float y = filter_derez_dsp(&bitCrusher, x);
    y = filter_chamberlin_multimode_dsp(&highPass, y);
    return finiteOrZero(lowPass.process(y));
}

inline float processChain(RepeatChain& chain, float x) {
    return chainStep(chain.bitCrusher, chain.highPass, chain.lowPass, x);
}

// A chain with only what a sample moves on held by value, so that a stretch
// keeps it in registers: the output stores could alias the records, which
// would send every recursion through memory. It holds a pure bit reducer and a
// high-pass, which is how the engine sets its chains past their first sample.
struct ChainInRegisters {
    static bool fits(const RepeatChain& c) {
        return filter_derez_is_reducer(&c.bitCrusher) &&
               filter_chamberlin_multimode_is_high_pass(&c.highPass);
    }
    explicit ChainInRegisters(const RepeatChain& c)
        : bitCrusher(filter_derez_reducer_of(&c.bitCrusher)),
          highPass(filter_chamberlin_multimode_high_pass_of(&c.highPass)),
          lowPass(c.lowPass.runner()) {}
    // Inlined, or the state goes back through memory.
    [[gnu::always_inline]] float process(float x) {
        return chainStep(bitCrusher, highPass, lowPass, x);
    }
    void store(RepeatChain& c) const {
        filter_derez_reducer_store(&bitCrusher, &c.bitCrusher);
        filter_chamberlin_multimode_high_pass_store(&highPass, &c.highPass);
        c.lowPass.store(lowPass);
    }
    filter_derez_reducer bitCrusher;
    filter_chamberlin_multimode_high_pass highPass;
    hvsp_filter_rbj::Runner lowPass;
};

} // namespace vorlex_chain
