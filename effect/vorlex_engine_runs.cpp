// SPDX-License-Identifier: MIT
// Stretches of a block in which nothing happens but the chain and the mix: no
// step line, no note, no fade or glide, no end of a pass. The per-sample
// engine hands them here and gets the samples it would have computed, with
// the filters' state held in registers and, once their tails have decayed,
// without the stages that can only give zeros.
// Runs on the audio thread: no allocation, no lock, no I/O.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "effect/vorlex.h"
#include "effect/vorlex_chain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using vorlex_chain::ChainInRegisters;
using vorlex_chain::clampUnit;
using vorlex_chain::finiteOrZero;
using vorlex_chain::readPass;

// Whether a channel's chain, fed zeros, can only give what its low-pass alone gives.
inline bool silentUpstream(const RepeatChain& chain) {
    return filter_derez_is_silent(&chain.bitCrusher) &&
           filter_chamberlin_multimode_is_silent(&chain.highPass) && chain.lowPass.getX1() == 0.f &&
           chain.lowPass.getX2() == 0.f &&
           // A stable low-pass from here cannot overflow: its output needs no guard.
           std::fabs(chain.lowPass.getY1()) <= 1e30f && std::fabs(chain.lowPass.getY2()) <= 1e30f;
}

} // namespace

// The samples from frame i on that the per-sample path would run through
// nothing but the chain: 0 when frame i itself needs that path. A key the
// editor plays meanwhile is seen at the next stretch, as at a block start.
// Inlined into its one caller: in a block of a few frames the call is a good part of it.
template <bool Stereo>
VORLEX_ALWAYS_INLINE int32_t Vorlex::stretchLength(int32_t i, int32_t frames,
                                                   const BlockClock& clock) const {
    const RepeatEngineState& e = engine;
    if (e.keyTrigger.load(std::memory_order_relaxed) || e.fading.remaining != 0 ||
        e.tail.remaining != 0 || (Stereo && e.panGlideLeft != 0)) {
        return 0;
    }
    int64_t n = frames - i;
    if (e.notes.count > 0) {
        n = std::min<int64_t>(n, static_cast<int64_t>(e.notes.notes[0].frame) - i);
    }
    const uint64_t pos = e.playPosition;
    if (e.state == RepeatState::Capture) {
        // Ends before the sample after which the fade turns or the pass ends.
        if (e.declickCounter != 0 || pos >= e.capturedLength || pos + 1 >= e.sliceLength) {
            return 0;
        }
        n = std::min<int64_t>(
            n, static_cast<int64_t>(std::min(e.capturedLength - pos, e.sliceLength - pos - 1)));
        if (e.fadeOutStart > pos) {
            n = std::min<int64_t>(n, static_cast<int64_t>(e.fadeOutStart - pos - 1));
        }
    } else if (e.state == RepeatState::Replay) {
        if (pos + 1 >= e.sliceLength) {
            return 0;
        }
        n = std::min<int64_t>(n, static_cast<int64_t>(e.sliceLength - pos - 1));
        // A replay read at its own rate leaves its end's fade to the per-sample path.
        if (e.pitched) {
            const uint64_t fadeStart =
                e.sliceLength > e.passFadeLength ? e.sliceLength - e.passFadeLength : 0;
            if (pos >= fadeStart) {
                return 0;
            }
            n = std::min<int64_t>(n, static_cast<int64_t>(fadeStart - pos));
        }
    }
    if (n <= 0) {
        return 0;
    }
    if (clock.valid) {
        // Up to the next step line. Within a stretch that spans less than a bar (or
        // 16 steps) less the longest step, a step that has changed cannot come back,
        // so its first change can be searched for.
        const double span = std::min(clock.barLength, 4.0) - 0.5;
        if (static_cast<double>(n) * clock.beatsPerSample >= span ||
            stepAt(clock, i) != e.lastStep) {
            return 0;
        }
        int64_t same = i;
        int64_t other = i + n;
        if (other - 1 != same && stepAt(clock, static_cast<int32_t>(other - 1)) != e.lastStep) {
            while (other - same > 1) {
                const int64_t mid = same + (other - same) / 2;
                if (stepAt(clock, static_cast<int32_t>(mid)) == e.lastStep) {
                    same = mid;
                } else {
                    other = mid;
                }
            }
        }
        n = other - i;
    }
    return static_cast<int32_t>(n);
}

namespace {

// One channel's output from its chain's sample w, as the per-sample path mixes it.
template <RepeatState S, MixMode M>
VORLEX_ALWAYS_INLINE float mixedOut(float w, float a, float volume, float gain, float pan,
                                    float d) {
    if (S == RepeatState::Idle) {
        const float out = clampUnit(w * volume * gain * pan);
        return M != MixMode::Send ? out + a * d : out;
    }
    const float wet = S == RepeatState::Capture ? w * volume * pan : w * volume * gain * pan;
    return clampUnit(wet) + (M != MixMode::Mix ? a * d : a);
}

// The frames of a stretch, on locals only: the output stores could alias the
// records, which would send every recursion through memory. Whether a replay
// reads at its own rate is fixed for the stretch, so it is no branch per frame.
template <bool Stereo, RepeatState S, MixMode M, bool Gliding, bool Pitched>
void stretchFrames(RepeatEngineState& e, const float* inL, const float* inR, float* outL,
                   float* outR, int32_t n) {
    constexpr bool idle = S == RepeatState::Idle;
    constexpr bool usesDry = idle ? M != MixMode::Send : M != MixMode::Mix;
    const float wanted = idle ? 1.f : 0.f;

    _mod_ramp_struct ramp = e.dryRamp;
    const float volume = e.volumeGain;
    const float gain = e.repeatGain;
    const float panL = Stereo ? e.panNow[0] : 1.f;
    const float panR = Stereo ? e.panNow[1] : 1.f;
    float* const bufferL = e.captureBufferL.get();
    float* const bufferR = e.captureBufferR.get();
    const float captureGain = e.captureGain;
    const uint64_t sliceLength = e.sliceLength;
    const uint64_t capturedLength = e.capturedLength;
    const bool reverse = e.reversePlayback;
    uint64_t pos = e.playPosition;
    SliceReaderView reader = slice_reader_view(&e.reader);
    const float* const reading[2] = {bufferL, bufferR};
    ChainInRegisters left(e.chain[0]);
    ChainInRegisters right(e.chain[Stereo ? 1 : 0]);

    for (int32_t k = 0; k < n; ++k) {
        const float a0 = finiteOrZero(inL[k]);
        const float a1 = Stereo ? finiteOrZero(inR[k]) : 0.f;
        float d = wanted;
        if (usesDry && Gliding) {
            d = mod_ramp_dsp(&ramp, wanted);
        }
        float x[2] = {0.f, 0.f};
        if (S == RepeatState::Capture) {
            bufferL[pos] = a0 * captureGain;
            x[0] = bufferL[pos];
            if (Stereo) {
                bufferR[pos] = a1 * captureGain;
                x[1] = bufferR[pos];
            }
        } else if (Pitched) {
            slice_reader_view_read<Stereo ? 2 : 1>(reader, reading, x);
        } else if (S == RepeatState::Replay) {
            x[0] = readPass(bufferL, pos, sliceLength, capturedLength, reverse);
            if (Stereo) {
                x[1] = readPass(bufferR, pos, sliceLength, capturedLength, reverse);
            }
        }
        const float out0 = mixedOut<S, M>(left.process(x[0]), a0, volume, gain, panL, d);
        if (Stereo) {
            outR[k] = mixedOut<S, M>(right.process(x[1]), a1, volume, gain, panR, d);
        }
        outL[k] = out0;
        ++pos;
    }
    left.store(e.chain[0]);
    if (Stereo) {
        right.store(e.chain[1]);
    }
    if (usesDry && Gliding) {
        e.dryRamp = ramp;
    }
    if (!idle) {
        e.playPosition = pos;
    }
    if (Pitched) {
        slice_reader_view_store(reader, &e.reader);
    }
}

#if defined(__SSE2__)
inline float secondLane(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

inline double secondLane(__m128d v) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

inline __m128 finiteOrZeroLanes(__m128 v) {
    return _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps()), v);
}

// A stereo stretch with the two channels side by side in the lanes of one register: each
// lane does the scalar chain's operations in the same order, so it rounds as they do, and
// the two chains cost one instruction where they cost two.
template <RepeatState S, MixMode M, bool Gliding, bool Pitched>
void stretchFramesInLanes(RepeatEngineState& e, const float* inL, const float* inR, float* outL,
                          float* outR, int32_t n) {
    constexpr bool idle = S == RepeatState::Idle;
    constexpr bool usesDry = idle ? M != MixMode::Send : M != MixMode::Mix;
    const float wanted = idle ? 1.f : 0.f;
    if (n <= 0) {
        return;
    }

    _mod_ramp_struct ramp = e.dryRamp;
    float* const bufferL = e.captureBufferL.get();
    float* const bufferR = e.captureBufferR.get();
    const uint64_t sliceLength = e.sliceLength;
    const uint64_t capturedLength = e.capturedLength;
    const bool reverse = e.reversePlayback;
    uint64_t pos = e.playPosition;
    SliceReaderView reader = slice_reader_view(&e.reader);
    const float* const reading[2] = {bufferL, bufferR};
    ChainInRegisters left(e.chain[0]);
    ChainInRegisters right(e.chain[1]);

    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.f);
    const __m128 minusOne = _mm_set1_ps(-1.f);
    const __m128 sign = _mm_set1_ps(-0.f);
    const __m128 volume = _mm_set1_ps(e.volumeGain);
    const __m128 gain = _mm_set1_ps(e.repeatGain);
    const __m128 pan = _mm_setr_ps(e.panNow[0], e.panNow[1], 0.f, 0.f);
    const __m128 captureGain = _mm_set1_ps(e.captureGain);
    const __m128 toFixed = _mm_set1_ps(8388608.0f);         // as filter_derez scales
    const __m128d fromFixed = _mm_set1_pd(1.1920928955e-7); // and back
    // The bit reducers.
    const uint64_t maskL = ~((uint64_t{1} << left.bitCrusher.shift) - 1u);
    const uint64_t maskR = ~((uint64_t{1} << right.bitCrusher.shift) - 1u);
    int64_t heldL = left.bitCrusher.held;
    int64_t heldR = right.bitCrusher.held;
    __m128 reduced = zero;
    // The high-passes.
    const __m128d tuning = _mm_setr_pd(left.highPass.tuning, right.highPass.tuning);
    const __m128d damping = _mm_setr_pd(left.highPass.damping, right.highPass.damping);
    __m128d low = _mm_setr_pd(left.highPass.lowState, right.highPass.lowState);
    __m128d band = _mm_setr_pd(left.highPass.bandState, right.highPass.bandState);
    __m128d high = _mm_setzero_pd();
    __m128 highOut = zero;
    // The low-passes.
    const hvsp_filter_rbj::Coefficients& kl = left.lowPass.k;
    const hvsp_filter_rbj::Coefficients& kr = right.lowPass.k;
    hvsp_filter_rbj::Delays& dl = left.lowPass.d;
    hvsp_filter_rbj::Delays& dr = right.lowPass.d;
    const __m128 b0 = _mm_setr_ps(kl.b0, kr.b0, 0.f, 0.f);
    const __m128 b1 = _mm_setr_ps(kl.b1, kr.b1, 0.f, 0.f);
    const __m128 b2 = _mm_setr_ps(kl.b2, kr.b2, 0.f, 0.f);
    const __m128 a1 = _mm_setr_ps(kl.a1, kr.a1, 0.f, 0.f);
    const __m128 a2 = _mm_setr_ps(kl.a2, kr.a2, 0.f, 0.f);
    __m128 x1 = _mm_setr_ps(dl.x1, dr.x1, 0.f, 0.f);
    __m128 x2 = _mm_setr_ps(dl.x2, dr.x2, 0.f, 0.f);
    __m128 y1 = _mm_setr_ps(dl.y1, dr.y1, 0.f, 0.f);
    __m128 y2 = _mm_setr_ps(dl.y2, dr.y2, 0.f, 0.f);
    __m128 offset = _mm_setr_ps(dl.offset, dr.offset, 0.f, 0.f);
    __m128 d = _mm_set1_ps(wanted);

    for (int32_t k = 0; k < n; ++k) {
        const __m128 a =
            finiteOrZeroLanes(_mm_unpacklo_ps(_mm_load_ss(inL + k), _mm_load_ss(inR + k)));
        if (usesDry && Gliding) {
            d = _mm_set1_ps(mod_ramp_dsp(&ramp, wanted));
        }
        __m128 x = zero;
        if (S == RepeatState::Capture) {
            x = _mm_mul_ps(a, captureGain);
            _mm_store_ss(bufferL + pos, x);
            _mm_store_ss(bufferR + pos, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
        } else if (Pitched) {
            float frame[2];
            slice_reader_view_read<2>(reader, reading, frame);
            x = _mm_setr_ps(frame[0], frame[1], 0.f, 0.f);
        } else if (S == RepeatState::Replay) {
            // readPass for both channels.
            const uint64_t index = reverse ? sliceLength - 1 - pos : pos;
            if (index < capturedLength) {
                x = _mm_unpacklo_ps(_mm_load_ss(bufferL + index), _mm_load_ss(bufferR + index));
            }
        }
        // Bit reduction: to fixed point, the low bits cleared, back.
        const __m128 scaled = _mm_mul_ps(x, toFixed);
        heldL = filter_derez_detail::fromScaled(_mm_cvtss_f32(scaled));
        heldR = filter_derez_detail::fromScaled(secondLane(scaled));
        const __m128d fixed = _mm_setr_pd(
            static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(heldL) & maskL)),
            static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(heldR) & maskR)));
        reduced = _mm_cvtpd_ps(_mm_mul_pd(fixed, fromFixed));
        // High-pass: both integrators advance from the previous band state.
        const __m128d in = _mm_cvtps_pd(reduced);
        low = _mm_add_pd(_mm_mul_pd(tuning, band), low);
        high = _mm_sub_pd(_mm_sub_pd(in, low), _mm_mul_pd(damping, band));
        band = _mm_add_pd(_mm_mul_pd(tuning, high), band);
        highOut = _mm_cvtpd_ps(high);
        // Low-pass, as hvsp_filter_rbj::processOn sums it.
        const __m128 y = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, highOut), _mm_mul_ps(b1, x1)),
                                  _mm_mul_ps(b2, x2)),
                       _mm_mul_ps(a1, y1)),
            _mm_mul_ps(a2, y2));
        x2 = x1;
        x1 = highOut;
        y2 = _mm_add_ps(y1, offset);
        y1 = y;
        offset = _mm_xor_ps(offset, sign);
        const __m128 w = finiteOrZeroLanes(y);
        // The mix, as mixedOut rounds it.
        __m128 wet = _mm_mul_ps(w, volume);
        if (S != RepeatState::Capture) {
            wet = _mm_mul_ps(wet, gain);
        }
        wet = _mm_mul_ps(wet, pan);
        __m128 out = _mm_max_ps(minusOne, _mm_min_ps(one, wet));
        if (idle) {
            if (M != MixMode::Send) {
                out = _mm_add_ps(out, _mm_mul_ps(a, d));
            }
        } else {
            out = _mm_add_ps(out, M != MixMode::Mix ? _mm_mul_ps(a, d) : a);
        }
        _mm_store_ss(outL + k, out);
        _mm_store_ss(outR + k, _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
        ++pos;
    }

    // The lanes back into the chains, as the scalar steps would have left them.
    left.bitCrusher.held = heldL;
    right.bitCrusher.held = heldR;
    left.bitCrusher.output = _mm_cvtss_f32(reduced);
    right.bitCrusher.output = secondLane(reduced);
    filter_chamberlin_multimode_high_pass* const hp[2] = {&left.highPass, &right.highPass};
    const double lows[2] = {_mm_cvtsd_f64(low), secondLane(low)};
    const double highs[2] = {_mm_cvtsd_f64(high), secondLane(high)};
    const double bands[2] = {_mm_cvtsd_f64(band), secondLane(band)};
    const float highOuts[2] = {_mm_cvtss_f32(highOut), secondLane(highOut)};
    for (int c = 0; c < 2; ++c) {
        hp[c]->lowState = lows[c];
        hp[c]->bandState = bands[c];
        hp[c]->taps = {lows[c], highs[c], bands[c], highs[c] + lows[c]};
        hp[c]->output = highOuts[c];
    }
    dl = {_mm_cvtss_f32(x1), _mm_cvtss_f32(x2), _mm_cvtss_f32(y1), _mm_cvtss_f32(y2),
          _mm_cvtss_f32(offset)};
    dr = {secondLane(x1), secondLane(x2), secondLane(y1), secondLane(y2), secondLane(offset)};
    left.store(e.chain[0]);
    right.store(e.chain[1]);
    if (usesDry && Gliding) {
        e.dryRamp = ramp;
    }
    if (!idle) {
        e.playPosition = pos;
    }
    if (Pitched) {
        slice_reader_view_store(reader, &e.reader);
    }
}
#endif

} // namespace

template <bool Stereo, RepeatState S, MixMode M, bool Gliding>
void Vorlex::runStretchOf(const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    RepeatEngineState& e = engine;
    constexpr bool idle = S == RepeatState::Idle;
    constexpr bool usesDry = idle ? M != MixMode::Send : M != MixMode::Mix;
    const float wanted = idle ? 1.f : 0.f;

    const bool pitched = S == RepeatState::Replay && e.pitched;
#if defined(__SSE2__)
    if constexpr (Stereo) {
        if (pitched) {
            stretchFramesInLanes<S, M, Gliding, true>(e, inL, inR, outL, outR, n);
        } else {
            stretchFramesInLanes<S, M, Gliding, false>(e, inL, inR, outL, outR, n);
        }
    } else
#endif
    {
        if (pitched) {
            stretchFrames<Stereo, S, M, Gliding, true>(e, inL, inR, outL, outR, n);
        } else {
            stretchFrames<Stereo, S, M, Gliding, false>(e, inL, inR, outL, outR, n);
        }
    }
    e.chainsRan = true;
    e.silentChains = false;
    if (usesDry && !Gliding) {
        if (M == MixMode::Duck) {
            mod_ramp_rest_at(&e.dryRamp, wanted); // as the per-sample path steers it
        } else {
            e.dryRamp.output = e.dryRamp.target; // what the calls at rest would have left
        }
    }
    if (idle) {
        e.currentStep.store(-1, std::memory_order_relaxed);
    } else if (S == RepeatState::Capture) {
        e.repeatGain = e.decayFactor;
    }
}

#if defined(__SSE2__)
namespace {

// A lane of the low-pass that fed zeros returned exactly zero: the full sum
// decides the zero's sign, as processSilence does.
inline float silentZero(const hvsp_filter_rbj& lp, float x1, float x2, float y1, float y2) {
    return lp.getB0() * 0.0f + lp.getB1() * x1 + lp.getB2() * x2 - lp.getA1() * y1 -
           lp.getA2() * y2;
}

inline float lane0(__m128 v) {
    return _mm_cvtss_f32(v);
}

inline float lane1(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

} // namespace

// Idle with nothing upstream of the low-passes: processSilence and the idle
// mix, with both channels side by side in the lanes of one register.
template <bool Stereo, MixMode M, bool Gliding>
void Vorlex::runSilentStretch(const float* inL, const float* inR, float* outL, float* outR,
                              int32_t n) {
    RepeatEngineState& e = engine;
    const hvsp_filter_rbj& lp0 = e.chain[0].lowPass;
    const hvsp_filter_rbj& lp1 = e.chain[Stereo ? 1 : 0].lowPass;
    const hvsp_filter_rbj::Delays d0 = lp0.getDelays();
    const hvsp_filter_rbj::Delays d1 = lp1.getDelays();
    __m128 y1 = _mm_setr_ps(d0.y1, d1.y1, 0.f, 0.f);
    __m128 y2 = _mm_setr_ps(d0.y2, d1.y2, 0.f, 0.f);
    __m128 offset = _mm_setr_ps(d0.offset, d1.offset, 0.f, 0.f);
    const __m128 na1 = _mm_setr_ps(-lp0.getA1(), -lp1.getA1(), 0.f, 0.f);
    const __m128 na2 = _mm_setr_ps(-lp0.getA2(), -lp1.getA2(), 0.f, 0.f);
    const __m128 sign = _mm_set1_ps(-0.f);
    const __m128 volume = _mm_set1_ps(e.volumeGain);
    const __m128 gain = _mm_set1_ps(e.repeatGain);
    const __m128 pan =
        _mm_setr_ps(Stereo ? e.panNow[0] : 1.f, Stereo ? e.panNow[1] : 1.f, 1.f, 1.f);
    const __m128 one = _mm_set1_ps(1.f);
    const __m128 minusOne = _mm_set1_ps(-1.f);
    const __m128 zero = _mm_setzero_ps();
    constexpr int lanes = Stereo ? 3 : 1;
    _mod_ramp_struct ramp = e.dryRamp;
    __m128 d = one;

    for (int32_t k = 0; k < n; ++k) {
        __m128 y = _mm_add_ps(_mm_mul_ps(na1, y1), _mm_mul_ps(na2, y2));
        if (_mm_movemask_ps(_mm_cmpeq_ps(y, zero)) & lanes) {
            // Before the second sample the input delays still hold what they held.
            const float x1a = k == 0 ? d0.x1 : 0.f, x2a = k == 0 ? d0.x2 : (k == 1 ? d0.x1 : 0.f);
            const float x1b = k == 0 ? d1.x1 : 0.f, x2b = k == 0 ? d1.x2 : (k == 1 ? d1.x1 : 0.f);
            float ya = lane0(y), yb = lane1(y);
            if (ya == 0.f) {
                ya = silentZero(lp0, x1a, x2a, lane0(y1), lane0(y2));
            }
            if (yb == 0.f) {
                yb = silentZero(lp1, x1b, x2b, lane1(y1), lane1(y2));
            }
            y = _mm_setr_ps(ya, yb, 0.f, 0.f);
        }
        y2 = _mm_add_ps(y1, offset);
        y1 = y;
        offset = _mm_xor_ps(offset, sign);
        // ((w * volume) * gain) * pan, then the clamp, as the per-sample path rounds it.
        __m128 out = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y, volume), gain), pan);
        out = _mm_max_ps(minusOne, _mm_min_ps(one, out));
        if (M != MixMode::Send) {
            if (Gliding) {
                d = _mm_set1_ps(mod_ramp_dsp(&ramp, 1.f));
            }
            __m128 a = _mm_setr_ps(inL[k], Stereo ? inR[k] : 0.f, 0.f, 0.f);
            a = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(a, a), zero), a);
            out = _mm_add_ps(out, _mm_mul_ps(a, d));
        }
        outL[k] = _mm_cvtss_f32(out);
        if (Stereo) {
            outR[k] = lane1(out);
        }
    }

    hvsp_filter_rbj::Delays n0 = d0, n1 = d1;
    n0.x2 = n == 1 ? d0.x1 : 0.f;
    n1.x2 = n == 1 ? d1.x1 : 0.f;
    n0.x1 = n1.x1 = 0.f;
    n0.y1 = lane0(y1);
    n0.y2 = lane0(y2);
    n0.offset = lane0(offset);
    n1.y1 = lane1(y1);
    n1.y2 = lane1(y2);
    n1.offset = lane1(offset);
    e.chain[0].lowPass.setDelays(n0);
    if (Stereo) {
        e.chain[1].lowPass.setDelays(n1);
    }
    if (M != MixMode::Send) {
        if (Gliding) {
            e.dryRamp = ramp;
        } else if (M == MixMode::Duck) {
            mod_ramp_rest_at(&e.dryRamp, 1.f);
        } else {
            e.dryRamp.output = e.dryRamp.target;
        }
    }
    e.currentStep.store(-1, std::memory_order_relaxed);
}

#endif

namespace {

using Delays = hvsp_filter_rbj::Delays;

template <class T> bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Delays cycleState(const SilentCycle& s, int c, int32_t j) {
    return {0.f, 0.f, s.y1[c][j], s.y2[c][j], (j & 1) != 0 ? -s.offset[c] : s.offset[c]};
}

// Whether the channels' low-passes stand at phase j of the cycle.
bool atPhase(const RepeatEngineState& e, int32_t j) {
    const SilentCycle& s = e.silentCycle;
    for (int c = 0; c < s.channels; ++c) {
        if (!sameBits(e.chain[c].lowPass.getDelays(), cycleState(s, c, j))) {
            return false;
        }
    }
    return true;
}

// Steps copies of the low-passes on zeros, as the per-sample path would, until
// each channel's delays come back bit for bit to what they hold now.
bool findCycle(RepeatEngineState& e, int channels) {
    SilentCycle& s = e.silentCycle;
    s.period = 0;
    int32_t own[2] = {0, 0};
    int32_t period = 1;
    for (int c = 0; c < channels; ++c) {
        hvsp_filter_rbj::Runner r = e.chain[c].lowPass.runner();
        const Delays start = r.d;
        s.y1[c][0] = start.y1;
        s.y2[c][0] = start.y2;
        s.offset[c] = start.offset;
        s.k[c] = r.k;
        for (int32_t j = 1; j <= SilentCycle::kMaxPeriod && own[c] == 0; ++j) {
            r.process(0.f);
            if (sameBits(r.d, start)) {
                own[c] = j;
            } else if (j < SilentCycle::kMaxPeriod) {
                s.y1[c][j] = r.d.y1;
                s.y2[c][j] = r.d.y2;
            }
        }
        // The offset flips at every sample, so only an even period can hold it.
        if (own[c] == 0 || own[c] % 2 != 0) {
            return false;
        }
        period = std::lcm(period, own[c]);
        if (period > SilentCycle::kMaxPeriod) {
            return false;
        }
    }
    // Both channels on one phase: each one's own period repeated up to the joint one.
    for (int c = 0; c < channels; ++c) {
        for (int32_t j = own[c]; j < period; ++j) {
            s.y1[c][j] = s.y1[c][j - own[c]];
            s.y2[c][j] = s.y2[c][j - own[c]];
        }
    }
    s.period = period;
    s.channels = channels;
    s.phase = 0;
    s.checked = true;
    s.wetValid = false;
    return true;
}

// Whether the low-passes stand on the cycle found with these coefficients, at
// its phase or (after samples the per-sample path ran) at another.
bool findOnCycle(RepeatEngineState& e, int channels) {
    SilentCycle& s = e.silentCycle;
    if (s.channels != channels) {
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        if (!sameBits(e.chain[c].lowPass.getCoefficients(), s.k[c])) {
            return false;
        }
    }
    for (int32_t i = 0; i < s.period; ++i) {
        const int32_t j = (s.phase + i) % s.period;
        if (atPhase(e, j)) {
            s.phase = j;
            return true;
        }
    }
    return false;
}

// Whether the silent stretch can play from the cycle; readies its wet table.
bool onCycle(RepeatEngineState& e, int channels) {
    SilentCycle& s = e.silentCycle;
    if (s.period == 0) {
        return false;
    }
    // Once seen there, only the cycle moves the chains until something else runs
    // them, which clears silentChains and, with its next look, this. A new layout
    // does not: mono leaves the second chain where it stood.
    if (!s.checked || s.channels != channels) {
        if (!findOnCycle(e, channels)) {
            // A new tail, to search from now.
            s.period = 0;
            s.wait = 0;
            s.nextWait = SilentCycle::kFirstWait;
            return false;
        }
        s.checked = true;
    }
    const SilentCycle::Gains g{
        e.volumeGain, e.repeatGain, {e.panNow[0], channels == 2 ? e.panNow[1] : 1.f}};
    if (!s.wetValid || !sameBits(g, s.gains)) {
        for (int c = 0; c < channels; ++c) {
            const float p = channels == 2 ? e.panNow[c] : 1.f;
            for (int32_t j = 0; j < s.period + 3; ++j) {
                // The output of the step from phase j, gained as the stretches gain it.
                const float w = s.y1[c][(j + 1) % s.period];
                s.wet[c][j] = clampUnit(w * e.volumeGain * e.repeatGain * p);
            }
        }
        s.gains = g;
        s.wetValid = true;
    }
    return true;
}

#if defined(__SSE2__)
// Four frames at a time from frame 0, while four remain; the phase moves on by
// four (Still: a period of 2 or 4, where the wet vectors never change).
template <bool Stereo, bool Dry, bool Still>
int32_t cycleQuads(const SilentCycle& s, const float* inL, const float* inR, float* outL,
                   float* outR, int32_t n, float d, int32_t& phase) {
    const int32_t period = s.period;
    const int32_t advance = 4 % period;
    const __m128 zero = _mm_setzero_ps();
    const __m128 dv = _mm_set1_ps(d);
    const __m128 stillL = _mm_loadu_ps(s.wet[0] + phase);
    const __m128 stillR = _mm_loadu_ps(s.wet[Stereo ? 1 : 0] + phase);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128 l = Still ? stillL : _mm_loadu_ps(s.wet[0] + phase);
        __m128 r = Still ? stillR : _mm_loadu_ps(s.wet[Stereo ? 1 : 0] + phase);
        if (Dry) {
            // Both channels' inputs before either output: hosts process in place and may
            // feed one input to both channels.
            __m128 a = _mm_loadu_ps(inL + k);
            __m128 b = Stereo ? _mm_loadu_ps(inR + k) : zero;
            a = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(a, a), zero), a);
            l = _mm_add_ps(l, _mm_mul_ps(a, dv));
            if (Stereo) {
                b = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(b, b), zero), b);
                r = _mm_add_ps(r, _mm_mul_ps(b, dv));
            }
        }
        _mm_storeu_ps(outL + k, l);
        if (Stereo) {
            _mm_storeu_ps(outR + k, r);
        }
        if (!Still) {
            phase += advance;
            if (phase >= period) {
                phase -= period;
            }
        }
    }
    return k;
}
#endif

// The cycle's wet samples and the dry input, as the recursion's stretches mix
// them; the low-passes left at the phase reached.
template <bool Stereo, bool Dry>
void runCycle(RepeatEngineState& e, const float* inL, const float* inR, float* outL, float* outR,
              int32_t n) {
    SilentCycle& s = e.silentCycle;
    const int32_t period = s.period;
    int32_t phase = s.phase;
    const float d = e.dryRamp.target; // resting: the stretch does not glide
    int32_t k = 0;
#if defined(__SSE2__)
    if (4 % period == 0) {
        k = cycleQuads<Stereo, Dry, true>(s, inL, inR, outL, outR, n, d, phase);
    } else {
        k = cycleQuads<Stereo, Dry, false>(s, inL, inR, outL, outR, n, d, phase);
    }
#endif
    for (; k < n; ++k) {
        float l = s.wet[0][phase];
        float r = s.wet[Stereo ? 1 : 0][phase];
        if (Dry) {
            const float a = finiteOrZero(inL[k]);
            const float b = Stereo ? finiteOrZero(inR[k]) : 0.f;
            l = l + a * d;
            r = r + b * d;
        }
        outL[k] = l;
        if (Stereo) {
            outR[k] = r;
        }
        if (++phase == period) {
            phase = 0;
        }
    }
    s.phase = phase;
    for (int c = 0; c < (Stereo ? 2 : 1); ++c) {
        e.chain[c].lowPass.setDelays(cycleState(s, c, phase));
    }
}

} // namespace

template <bool Stereo>
void Vorlex::runSilent(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                       MixMode mixMode, bool gliding) {
    RepeatEngineState& e = engine;
    constexpr int channels = Stereo ? 2 : 1;
    if (!gliding && onCycle(e, channels)) {
        if (mixMode == MixMode::Send) {
            runCycle<Stereo, false>(e, inL, inR, outL, outR, n);
        } else {
            runCycle<Stereo, true>(e, inL, inR, outL, outR, n);
        }
        if (mixMode == MixMode::Duck) {
            mod_ramp_rest_at(&e.dryRamp, 1.f);
        } else if (mixMode == MixMode::Mix) {
            e.dryRamp.output = e.dryRamp.target;
        }
        e.currentStep.store(-1, std::memory_order_relaxed);
        return;
    }
    runSilentRecursion<Stereo>(inL, inR, outL, outR, n, mixMode, gliding);
    // The recursion moved the chains on: a known cycle's phase is looked for again.
    SilentCycle& s = e.silentCycle;
    s.checked = false;
    // Searched for at growing intervals: a tail may take seconds to settle, or never.
    if (s.period == 0 && (s.wait -= n) <= 0) {
        if (findCycle(e, channels)) {
            s.nextWait = SilentCycle::kFirstWait;
        } else {
            s.wait = s.nextWait;
            s.nextWait = std::min<int64_t>(2 * s.nextWait, SilentCycle::kLongestWait);
        }
    }
}

template <bool Stereo>
void Vorlex::runSilentRecursion(const float* inL, const float* inR, float* outL, float* outR,
                                int32_t n, MixMode mixMode, bool gliding) {
#if defined(__SSE2__)
    if (n >= 8) {
        switch (mixMode) {
        case MixMode::Mix:
            if (gliding) {
                runSilentStretch<Stereo, MixMode::Mix, true>(inL, inR, outL, outR, n);
            } else {
                runSilentStretch<Stereo, MixMode::Mix, false>(inL, inR, outL, outR, n);
            }
            break;
        case MixMode::Duck:
            runSilentStretch<Stereo, MixMode::Duck, false>(inL, inR, outL, outR, n);
            break;
        case MixMode::Send:
            runSilentStretch<Stereo, MixMode::Send, false>(inL, inR, outL, outR, n);
            break;
        }
        return;
    }
#endif
    {
        // Too short to pay for loading the lanes: processSilence as it stands.
        RepeatEngineState& e = engine;
        const bool dry = mixMode != MixMode::Send;
        for (int32_t k = 0; k < n; ++k) {
            float a[2];
            a[0] = finiteOrZero(inL[k]);
            a[1] = Stereo ? finiteOrZero(inR[k]) : 0.f;
            float d = 1.f;
            if (dry) {
                d = gliding ? mod_ramp_dsp(&e.dryRamp, 1.f) : e.dryRamp.target;
            }
            float out[2];
            for (int c = 0; c < (Stereo ? 2 : 1); ++c) {
                const float w = e.chain[c].lowPass.processSilence();
                const float p = Stereo ? e.panNow[c] : 1.f;
                out[c] = clampUnit(w * e.volumeGain * e.repeatGain * p);
                if (dry) {
                    out[c] = out[c] + a[c] * d;
                }
            }
            outL[k] = out[0];
            if (Stereo) {
                outR[k] = out[1];
            }
        }
        if (mixMode == MixMode::Duck) {
            mod_ramp_rest_at(&e.dryRamp, 1.f);
        } else if (dry && !gliding) {
            e.dryRamp.output = e.dryRamp.target;
        }
        e.currentStep.store(-1, std::memory_order_relaxed);
    }
}

template <bool Stereo, RepeatState S>
void Vorlex::runStretchIn(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                          MixMode mixMode, bool gliding) {
    switch (mixMode) {
    case MixMode::Mix:
        if (S == RepeatState::Idle && gliding) {
            runStretchOf<Stereo, S, MixMode::Mix, true>(inL, inR, outL, outR, n);
        } else {
            runStretchOf<Stereo, S, MixMode::Mix, false>(inL, inR, outL, outR, n);
        }
        break;
    case MixMode::Duck:
        runStretchOf<Stereo, S, MixMode::Duck, false>(inL, inR, outL, outR, n);
        break;
    case MixMode::Send:
        if (S != RepeatState::Idle && gliding) {
            runStretchOf<Stereo, S, MixMode::Send, true>(inL, inR, outL, outR, n);
        } else {
            runStretchOf<Stereo, S, MixMode::Send, false>(inL, inR, outL, outR, n);
        }
        break;
    }
}

template <bool Stereo>
int32_t Vorlex::runStretch(const float* inL, const float* inR, float* outL, float* outR, int32_t i,
                           int32_t frames, const BlockClock& clock, MixMode mixMode) {
    RepeatEngineState& e = engine;
    int32_t n = stretchLength<Stereo>(i, frames, clock);
    // A chain that registers cannot hold (before its first sample) takes the per-sample path.
    if (n == 0 || !ChainInRegisters::fits(e.chain[0]) ||
        (Stereo && !ChainInRegisters::fits(e.chain[1]))) {
        return 0;
    }
    // The dry ramp either rests at its target or glides towards it for the whole stretch;
    // in Duck mode it only rests, and the edges of its fades are left to the per-sample path.
    const bool idle = e.state == RepeatState::Idle;
    const bool usesDry = idle ? mixMode != MixMode::Send : mixMode != MixMode::Mix;
    const float wanted = idle ? 1.f : 0.f;
    const bool ducking = mixMode == MixMode::Duck;
    bool gliding = false;
    if (ducking && !idle && inLastPass()) {
        const uint64_t fadeStart = lastPassFadeStart();
        if (e.playPosition >= fadeStart) {
            return 0;
        }
        n = static_cast<int32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(n), fadeStart - e.playPosition));
    }
    if (usesDry) {
        if (e.dryRamp.target != wanted || (ducking && e.dryRamp.remaining != 0)) {
            return 0;
        }
        if (e.dryRamp.remaining != 0) {
            gliding = true;
            n = static_cast<int32_t>(
                std::min<uint64_t>(static_cast<uint64_t>(n), e.dryRamp.remaining));
        }
    }
    const float* l = inL + i;
    const float* r = Stereo ? inR + i : nullptr;
    float* ol = outL + i;
    float* orr = Stereo ? outR + i : nullptr;
    switch (e.state) {
    case RepeatState::Idle: {
        if (!e.silentChains) {
            bool silent = true;
            for (int c = 0; c < (Stereo ? 2 : 1); ++c) {
                silent = silent && silentUpstream(e.chain[c]);
            }
            e.silentChains = silent;
            e.silentCycle.checked = false; // the chains may have left the cycle meanwhile
        }
        if (e.silentChains) {
            runSilent<Stereo>(l, r, ol, orr, n, mixMode, gliding);
        } else {
            runStretchIn<Stereo, RepeatState::Idle>(l, r, ol, orr, n, mixMode, gliding);
        }
        break;
    }
    case RepeatState::Capture:
        runStretchIn<Stereo, RepeatState::Capture>(l, r, ol, orr, n, mixMode, gliding);
        break;
    case RepeatState::Replay:
        runStretchIn<Stereo, RepeatState::Replay>(l, r, ol, orr, n, mixMode, gliding);
        break;
    }
    return n;
}

template int32_t Vorlex::runStretch<true>(const float*, const float*, float*, float*, int32_t,
                                          int32_t, const BlockClock&, MixMode);
template int32_t Vorlex::runStretch<false>(const float*, const float*, float*, float*, int32_t,
                                           int32_t, const BlockClock&, MixMode);
