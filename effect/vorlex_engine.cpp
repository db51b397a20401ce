// The repeat engine: the beat clock and step decisions, slice capture and
// replay, the effects chain and the output mix, one sample at a time.
// Runs on the audio thread: no allocation, no lock, no I/O.
#include "effect/vorlex.h"

#include <cmath>

#include "parameters/vorlex_parameter_manager.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define VORLEX_HAVE_MXCSR 1
#endif

namespace {

// Flush-to-zero and denormals-are-zero for the block, the caller's modes after.
class DenormalGuard {
public:
#ifdef VORLEX_HAVE_MXCSR
    DenormalGuard() : saved(_mm_getcsr()) {
        _mm_setcsr(saved | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    }
    ~DenormalGuard() {
        _mm_setcsr(saved);
    }

private:
    unsigned saved;
#else
    DenormalGuard() {}
#endif
};

inline float clampUnit(float x) {
    if (x > 1.f) {
        return 1.f;
    }
    if (x < -1.f) {
        return -1.f;
    }
    return x;
}

// A sample that is not a number (or infinite) would poison the filters and the
// host's mix: it enters as silence.
inline float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.f;
}

// Slice lengths in samples; an absurd tempo must not overflow the conversion.
inline uint64_t toSamples(double length) {
    constexpr double kMax = 1e18;
    if (!(length > 0.0)) {
        return 0;
    }
    return length < kMax ? static_cast<uint64_t>(length) : static_cast<uint64_t>(kMax);
}

} // namespace

float Vorlex::drawUniform() {
    return HvRandom::toUnit(rng.next());
}

float Vorlex::chain(int channel, float x) {
    float y = filter_derez_dsp(&repeatBitCrusher[channel], x);
    y = filter_chamberlin_multimode_dsp(&repeatHighPass[channel], y);
    const float w = repeatLowPass[channel].process(y);
    return finiteOrZero(w);
}

void Vorlex::computePanGains() {
    float index = params->getDSPValue(kParamPanWidth) * panPosition + 0.5f;
    if (!(index >= 0.f)) {
        index = 0.f;
    } else if (index > 1.f) {
        index = 1.f;
    }
    if (panLawL.data && panLawR.data) {
        panGainL = table_lookup(&panLawL, index);
        panGainR = table_lookup(&panLawR, index);
    } else {
        panGainL = panGainR = 0.70710677f;
    }
}

void Vorlex::startPanning() {
    panPosition = params->getDSPValue(kParamPanPosition);
    panSpeed = params->getDSPValue(kParamPanDirSpeed);
    computePanGains();
}

void Vorlex::updatePanning() {
    panPosition += panSpeed;
    if (panPosition < -1.f) {
        if (params->getDSPValue(kParamPanStyle) == 0.f) {
            panPosition = -1.f;
            panSpeed = -panSpeed;
        } else {
            panPosition = 1.f;
        }
    } else if (panPosition > 1.f) {
        if (params->getDSPValue(kParamPanStyle) == 0.f) {
            panPosition = 1.f;
            panSpeed = -panSpeed;
        } else {
            panPosition = -1.f;
        }
    }
    computePanGains();
}

template <bool Stereo> void Vorlex::setFilterFrequencies() {
    const float lpf = params->naturalValueFromVSTvalue(kParamLpfFrequency, lpfPosition);
    const float hpf = params->naturalValueFromVSTvalue(kParamHpfFrequency, hpfPosition);
    constexpr int channels = Stereo ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        repeatLowPass[c].setFrequency(lpf);
        filter_chamberlin_multimode_set_attr(&repeatHighPass[c], kFilterAttrFrequency, hpf);
    }
}

template <bool Stereo> void Vorlex::startFilters(int repeats) {
    const float l = params->getVSTvalue(kParamLpfFrequency);
    const float h = params->getVSTvalue(kParamHpfFrequency);
    if (params->getNaturalValue(kParamStaticFilters) != 0.f) {
        lpfPosition = l;
        hpfPosition = h;
        lpfStep = 0.f;
        hpfStep = 0.f;
    } else {
        lpfPosition = 1.f;
        hpfPosition = 0.f;
        lpfStep = -(1.f - l);
        hpfStep = h;
        if (repeats != 0) {
            lpfStep /= static_cast<float>(repeats);
            hpfStep /= static_cast<float>(repeats);
        }
    }
    setFilterFrequencies<Stereo>();
    constexpr int channels = Stereo ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        repeatLowPass[c].clear();
    }
    for (int c = 0; c < channels; ++c) {
        filter_chamberlin_multimode_clear(&repeatHighPass[c]);
    }
}

template <bool Stereo> void Vorlex::advanceFilters() {
    lpfPosition += lpfStep;
    hpfPosition += hpfStep;
    lpfPosition = lpfPosition < 0.f ? 0.f : (lpfPosition > 1.f ? 1.f : lpfPosition);
    hpfPosition = hpfPosition < 0.f ? 0.f : (hpfPosition > 1.f ? 1.f : hpfPosition);
    setFilterFrequencies<Stereo>();
}

template <bool Stereo>
void Vorlex::startRepeat(int step, bool forced, int key, const BlockClock& clock) {
    currentStep.store(step, std::memory_order_relaxed);
    playPosition = 0;
    declickCounter = declickLength;
    captureGain = 0.f;
    captureGainStep = std::fabs(captureGainStep);

    const int n = static_cast<int>(params->getDSPValue(kParamRepetitions));
    repeatsTotal = repeatsLeft = n;

    const double beats = clock.sampleRate * 240.0;
    if (!forced) {
        sliceLength = toSamples(beats * params->getDSPValue(kParamLoopLength) / clock.tempo);
    } else {
        sliceLength = toSamples(beats * kRepLengthMultipliers[key] / clock.tempo);
        if (dottedHeld.load(std::memory_order_relaxed)) {
            sliceLength = toSamples(static_cast<float>(sliceLength) * 1.5f);
        }
        if (tripletHeld.load(std::memory_order_relaxed)) {
            sliceLength = toSamples(static_cast<float>(sliceLength) * 0.6666667f);
        }
    }
    fadeOutStart = sliceLength - declickLength;

    if (Stereo) {
        startPanning();
    }
    reversePlayback = drawUniform() <= params->getDSPValue(kParamDirRandomize);
    startFilters<Stereo>(n);
    if (forced) {
        repeatsTotal = repeatsLeft = kForcedRepeats;
    }
}

template <bool Stereo>
void Vorlex::runBlock(float* inL, float* inR, float* outL, float* outR, int32_t frames,
                      BlockClock& clock, int mixMode) {
    constexpr int channels = Stereo ? 2 : 1;
    float* const buffers[2] = {captureBufferL, captureBufferR};
    double phase = clock.phase;

    for (int32_t i = 0; i < frames; ++i) {
        // Both inputs are read before anything is written: hosts process in place.
        float a[2];
        a[0] = finiteOrZero(inL[i]);
        a[1] = Stereo ? finiteOrZero(inR[i]) : 0.f;

        if (clock.valid) {
            int step = static_cast<int>(phase * 16.0);
            step = step < 0 ? 0 : (step > 15 ? 15 : step); // the phase may land on 1.0
            bool fired = false;
            if (step != lastStep) {
                lastStep = step;
                if (step == 0) {
                    if (params->getNaturalValue(kParamRandomHold) > 0.5f) {
                        rng.seed(static_cast<uint32_t>(randomSeed.load(std::memory_order_relaxed)));
                    } else {
                        randomSeed.store(rng.next(), std::memory_order_relaxed);
                    }
                }
                if (forcedKey.load(std::memory_order_relaxed) < 0) {
                    const float u = drawUniform();
                    bool candidate = u <= params->getDSPValue(kParamRandomBeats);
                    if (!candidate) {
                        candidate = params->getNaturalValue(kParamTrigger1 + step) > 0.5f &&
                                    u <= params->getDSPValue(kParamSelectedBeats);
                    }
                    fired = candidate &&
                            (params->getNaturalValue(kParamSequenceMode) == 0.f || repeatsLeft < 0);
                }
            }
            bool forced = false;
            int key = -1;
            if (keyTrigger.load(std::memory_order_relaxed)) {
                keyTrigger.store(false, std::memory_order_relaxed);
                key = forcedKey.load(std::memory_order_relaxed);
                // A key pressed and released before this sample forces nothing.
                forced = key >= 0 && key < kNumRepLengths;
            }
            if ((fired || forced) && bufferLength > 0) {
                startRepeat<Stereo>(step, forced, key, clock);
            }
            phase += clock.increment;
            if (phase > 1.0) {
                phase -= 1.0;
            }
        }

        float out[2];
        if (repeatsLeft < 0) {
            // Idle: the chain rings out on silence.
            currentStep.store(-1, std::memory_order_relaxed);
            float d = 0.f;
            if (mixMode != 2) {
                d = mod_ramp_dsp(&dryRamp, 1.f);
            }
            for (int c = 0; c < channels; ++c) {
                const float p = Stereo ? (c == 0 ? panGainL : panGainR) : 1.f;
                const float w = chain(c, 0.f);
                // A resonant tail may ring far past full scale; the dry signal is left as it is.
                out[c] = clampUnit(w * volumeGain * repeatGain * p);
                if (mixMode != 2) {
                    out[c] = out[c] + a[c] * d;
                }
            }
        } else if (repeatsLeft == repeatsTotal) {
            // Capture pass: record with the declick ramps, pass the live signal on.
            const uint64_t pos = playPosition;
            for (int c = 0; c < channels; ++c) {
                buffers[c][pos] = a[c] * captureGain;
            }
            if (declickCounter != 0) {
                --declickCounter;
                captureGain += captureGainStep;
            }
            float d = 1.f;
            if (mixMode != 0) {
                d = mod_ramp_dsp(&dryRamp, 0.f);
            }
            for (int c = 0; c < channels; ++c) {
                const float p = Stereo ? (c == 0 ? panGainL : panGainR) : 1.f;
                const float w = chain(c, buffers[c][pos]);
                const float dry = mixMode != 0 ? a[c] * d : a[c];
                out[c] = clampUnit(w * volumeGain * p + dry);
            }
            playPosition = pos + 1;
            if (playPosition < sliceLength && playPosition != bufferLength) {
                if (playPosition == fadeOutStart) {
                    captureGainStep = -captureGainStep;
                    declickCounter = declickLength;
                }
            } else {
                --repeatsLeft;
                playPosition = 0;
                updatePanning();
                if (params->getDSPValue(kParamDirMode) != 0.f) {
                    reversePlayback = drawUniform() <= params->getDSPValue(kParamDirRandomize);
                }
                advanceFilters<Stereo>();
            }
            repeatGain = decayFactor;
        } else {
            // Replay pass: only the captured part of the buffer is ever read.
            const uint64_t passLength = sliceLength < bufferLength ? sliceLength : bufferLength;
            const uint64_t pos = playPosition;
            float d = 1.f;
            if (mixMode != 0) {
                d = mod_ramp_dsp(&dryRamp, 0.f);
            }
            for (int c = 0; c < channels; ++c) {
                float x = 0.f;
                if (pos < passLength) {
                    x = buffers[c][reversePlayback ? passLength - 1 - pos : pos];
                }
                const float p = Stereo ? (c == 0 ? panGainL : panGainR) : 1.f;
                const float w = chain(c, x);
                const float dry = mixMode != 0 ? a[c] * d : a[c];
                out[c] = clampUnit(w * volumeGain * repeatGain * p + dry);
            }
            playPosition = pos + 1;
            if (playPosition >= passLength) {
                const int32_t r = repeatsLeft;
                --repeatsLeft;
                playPosition = 0;
                if (r > 0) {
                    repeatGain *= decayFactor;
                    updatePanning();
                    if (params->getDSPValue(kParamDirMode) != 0.f) {
                        reversePlayback = drawUniform() <= params->getDSPValue(kParamDirRandomize);
                    }
                    advanceFilters<Stereo>();
                }
                if (repeatsTotal == kForcedRepeats &&
                    forcedKey.load(std::memory_order_relaxed) < 0) {
                    repeatsLeft = -1;
                }
            }
        }

        outL[i] = out[0];
        if (Stereo) {
            outR[i] = out[1];
        }
    }
}

void Vorlex::recoverFilters() {
    for (int c = 0; c < 2; ++c) {
        if (!repeatLowPass[c].isStateFinite()) {
            repeatLowPass[c].clear();
        }
        if (!filter_chamberlin_multimode_is_finite(&repeatHighPass[c])) {
            filter_chamberlin_multimode_clear(&repeatHighPass[c]);
        }
    }
    if (!mod_ramp_is_finite(&dryRamp)) {
        mod_ramp_set_attr(&dryRamp, kRampAttrReset, 1.f);
    }
}

void Vorlex::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    DenormalGuard denormals;
    applyEngineUpdates();

    const int mixMode = static_cast<int>(params->getNaturalValue(kParamEffectsMixMode));

    BlockClock clock;
    if (const VstTimeInfo* time = getTimeInfo(kTimeInfoMask)) {
        // A record whose tempo, rate or position is unusable moves no step and
        // starts no repeat; a running repeat plays on.
        const bool usable = std::isfinite(time->tempo) && time->tempo > 0.0 &&
                            std::isfinite(time->sampleRate) && time->sampleRate > 0.0 &&
                            std::isfinite(time->ppqPos);
        if (usable) {
            transportPlaying.store((time->flags & kVstTransportPlaying) != 0,
                                   std::memory_order_relaxed);
            double phase = std::fmod(time->ppqPos, 4.0) * 0.25;
            while (phase < 0.0) {
                phase += 1.0;
            }
            barPosition.store(phase, std::memory_order_relaxed);
            clock.valid = true;
            clock.phase = phase;
            clock.increment = time->tempo / (time->sampleRate * 240.0);
            clock.sampleRate = time->sampleRate;
            clock.tempo = time->tempo;
        }
    }

    if (sampleFrames > 0 && inputs && outputs && inputs[0] && outputs[0]) {
        if (outputChannels == 2 && outputs[1]) {
            float* inR = inputChannels == 2 && inputs[1] ? inputs[1] : inputs[0];
            runBlock<true>(inputs[0], inR, outputs[0], outputs[1], sampleFrames, clock, mixMode);
        } else {
            runBlock<false>(inputs[0], nullptr, outputs[0], nullptr, sampleFrames, clock, mixMode);
        }
    }
    recoverFilters();
}
