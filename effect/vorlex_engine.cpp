// SPDX-License-Identifier: MIT
// The repeat engine: the beat clock and step decisions, slice capture and
// replay, the effects chain and the output mix, one sample at a time.
// Runs on the audio thread: no allocation, no lock, no I/O.
#include "effect/vorlex.h"
#include "effect/vorlex_chain.h"

#include <algorithm>
#include <cmath>

#include "parameters/vorlex_parameter_manager.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define VORLEX_HAVE_MXCSR 1
#endif

namespace {

using vorlex_chain::clampUnit;
using vorlex_chain::finiteOrZero;
using vorlex_chain::processChain;
using vorlex_chain::readPass;

// Flush-to-zero and denormals-are-zero for the block, the caller's modes after.
class DenormalGuard {
public:
#ifdef VORLEX_HAVE_MXCSR
    // Writing the register costs more than a block of a few frames: a host that runs its
    // audio thread in these modes already is spared both writes.
    DenormalGuard() : saved(_mm_getcsr()) {
        if (!alreadySet()) {
            _mm_setcsr(saved | kModes);
        }
    }
    ~DenormalGuard() {
        if (!alreadySet()) {
            _mm_setcsr(saved);
        }
    }

private:
    static constexpr unsigned kModes = _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON;
    bool alreadySet() const {
        return (saved & kModes) == kModes;
    }
    unsigned saved;
#else
    DenormalGuard() {}
#endif
};

// Hosts round their song positions; a step boundary this close counts as reached.
constexpr double kStepTolerance = 1e-9; // beats
// Beyond this the clock is absurd (a bar per sample is 4).
constexpr double kMaxBeatsPerSample = 1e6;

// Slice lengths in samples; an absurd tempo must not overflow the conversion.
inline uint64_t toSamples(double length) {
    constexpr double kMax = 1e18;
    if (!(length > 0.0)) {
        return 0;
    }
    return length < kMax ? static_cast<uint64_t>(length) : static_cast<uint64_t>(kMax);
}

// fmod(ppq, 4) without the library call, and as exact: the quarter and its
// truncation are exact, and so is the difference of two numbers within a
// factor of two of each other.
inline double wrapToBar(double ppq) {
    if (!(std::fabs(ppq) < 9.0e15)) {
        return std::fmod(ppq, 4.0);
    }
    const double r = ppq - 4.0 * static_cast<double>(static_cast<int64_t>(ppq * 0.25));
    return r == 0.0 ? std::copysign(0.0, ppq) : r;
}

// The Clock parameter's choices.
constexpr long kClockHost = 0;
constexpr long kClockOwn = 2;

// std::lround(x) == choice, without the library call: halves round away from zero.
inline bool roundsTo(float x, long choice) {
    const float c = static_cast<float>(choice);
    return choice == 0 ? x > -0.5f && x < 0.5f : x >= c - 0.5f && x < c + 0.5f;
}

// Swing in percent as the fraction of half a sixteenth; anything unusable is straight.
inline double swingOf(float percent) {
    if (!(percent > 0.f)) {
        return 0.0;
    }
    return percent >= 100.f ? 1.0 : static_cast<double>(percent) * 0.01;
}

// A meter whose bar is a whole number of sixteenths, from two to 64 bars of four.
inline bool meterSteps(int32_t numerator, int32_t denominator, int& steps) {
    if (numerator < 1 || numerator > 1024 || denominator < 1 || denominator > 16 ||
        (denominator & (denominator - 1)) != 0) {
        return false;
    }
    steps = numerator * (16 / denominator);
    return steps >= 2 && steps <= 1024;
}

} // namespace

// The host's bar: its meter, counted from its bar line. False leaves the four beats.
inline bool Vorlex::hostBar(const VstTimeInfo& time, BlockClock& clock) {
    int steps = 0;
    if ((time.flags & kVstTimeSigValid) == 0 ||
        !meterSteps(time.timeSigNumerator, time.timeSigDenominator, steps)) {
        return false;
    }
    const double length = static_cast<double>(steps) * 0.25;
    // Without a bar line the bars count from the song's start.
    const double start = (time.flags & kVstBarsValid) != 0 && std::isfinite(time.barStartPos)
                             ? time.barStartPos
                             : 0.0;
    double beat = time.ppqPos - start;
    if (!std::isfinite(beat)) {
        return false;
    }
    // A bar line past the position, or more than a bar behind it, marks the grid.
    if (beat < 0.0 || beat >= length) {
        beat -= length * std::floor(beat / length);
        if (!(beat >= 0.0 && beat < length)) {
            beat = 0.0;
        }
    }
    clock.barBeat = beat;
    clock.barLength = length;
    clock.barSteps = steps;
    return true;
}

// Own Tempo from the frames since activation, in bars of four beats.
void Vorlex::ownClock(BlockClock& clock) {
    RepeatEngineState& e = engine;
    const double rate = static_cast<double>(getSampleRate());
    double tempo = static_cast<double>(params->getNaturalValue(kParamOwnTempo));
    if (!(tempo >= 20.0)) {
        tempo = 20.0;
    } else if (tempo > 300.0) {
        tempo = 300.0;
    }
    if (!(std::isfinite(rate) && rate > 0.0)) {
        return;
    }
    if (!e.ownClockRan) {
        e.ownClockRan = true;
        e.lastStep = -1; // the step the clock starts on gets its decision
    }
    clock.valid = true;
    clock.beatsPerSample = tempo / (rate * 60.0);
    clock.originFrame = e.ownFrames;
    clock.sampleRate = rate;
    clock.tempo = tempo;
    const double beat = static_cast<double>(e.ownFrames) * clock.beatsPerSample;
    e.transportPlaying.store(true, std::memory_order_relaxed);
    e.barPosition.store(wrapToBar(beat) * 0.25, std::memory_order_relaxed);
}

float Vorlex::drawUniform() {
    return HvRandom::toUnit(engine.rng.next());
}

// A replay read at its own rate ends wherever its read point is, so it fades out as the
// slice's own end would: over the declick length of the slice at the read's rate, and at least
// over the declick length. Slower passes fade for longer, so the filters' tails that follow
// the slow fade are small when the sweep moves the filters at the pass end.
float Vorlex::passEndGain(uint64_t position, uint64_t passLength, uint64_t fadeLength) {
    const uint64_t left = passLength - position;
    return left >= fadeLength ? 1.f : static_cast<float>(left) / static_cast<float>(fadeLength);
}

// Semitones per replay for a repeat starting now, spread by Pitch Randomize.
float Vorlex::replayPitch() {
    const float semitones = params->getDSPValue(kParamPitch);
    return std::isfinite(semitones) ? semitones : 0.f;
}

// ---------------------------------------------------------------- pan

void Vorlex::computePanGains() {
    RepeatEngineState& e = engine;
    float index = params->getDSPValue(kParamPanWidth) * e.panPosition + 0.5f;
    if (!(index >= 0.f)) {
        index = 0.f;
    } else if (index > 1.f) {
        index = 1.f;
    }
    if (e.panLawL.data && e.panLawR.data) {
        e.panGainL = table_lookup(&e.panLawL, index);
        e.panGainR = table_lookup(&e.panLawR, index);
    } else {
        e.panGainL = e.panGainR = 0.70710677f;
    }
}

void Vorlex::startPanning() {
    RepeatEngineState& e = engine;
    e.panPosition = params->getDSPValue(kParamPanPosition);
    e.panSpeed = params->getDSPValue(kParamPanDirSpeed);
    computePanGains();
    // The new capture fades in from silence: its gains apply at once.
    e.panNow[0] = e.panGainL;
    e.panNow[1] = e.panGainR;
    e.panGlideLeft = 0;
}

void Vorlex::updatePanning() {
    RepeatEngineState& e = engine;
    e.panPosition += e.panSpeed;
    if (e.panPosition < -1.f) {
        if (params->getDSPValue(kParamPanStyle) == 0.f) {
            e.panPosition = -1.f;
            e.panSpeed = -e.panSpeed;
        } else {
            e.panPosition = 1.f;
        }
    } else if (e.panPosition > 1.f) {
        if (params->getDSPValue(kParamPanStyle) == 0.f) {
            e.panPosition = 1.f;
            e.panSpeed = -e.panSpeed;
        } else {
            e.panPosition = -1.f;
        }
    }
    computePanGains();
    // A filter may still ring across the pass end: the gains glide there.
    const float steps = static_cast<float>(e.declickLength);
    e.panGlideStep[0] = (e.panGainL - e.panNow[0]) / steps;
    e.panGlideStep[1] = (e.panGainR - e.panNow[1]) / steps;
    e.panGlideLeft = e.declickLength;
}

// ---------------------------------------------------------------- filters

template <bool Stereo> void Vorlex::setFilterFrequencies() {
    RepeatEngineState& e = engine;
    const float lpf = params->naturalValueFromVSTvalue(kParamLpfFrequency, e.lpfPosition);
    const float hpf = params->naturalValueFromVSTvalue(kParamHpfFrequency, e.hpfPosition);
    constexpr int channels = Stereo ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        e.chain[c].lowPass.setFrequency(lpf);
        filter_chamberlin_multimode_set_attr(&e.chain[c].highPass, kFilterAttrFrequency, hpf);
    }
}

template <bool Stereo> void Vorlex::startFilters(int repeats) {
    RepeatEngineState& e = engine;
    const float l = params->getVSTvalue(kParamLpfFrequency);
    const float h = params->getVSTvalue(kParamHpfFrequency);
    if (params->getNaturalValue(kParamStaticFilters) != 0.f) {
        e.lpfPosition = l;
        e.hpfPosition = h;
        e.lpfStep = 0.f;
        e.hpfStep = 0.f;
    } else {
        e.lpfPosition = 1.f;
        e.hpfPosition = 0.f;
        e.lpfStep = -(1.f - l);
        e.hpfStep = h;
        if (repeats != 0) {
            e.lpfStep /= static_cast<float>(repeats);
            e.hpfStep /= static_cast<float>(repeats);
        }
    }
    setFilterFrequencies<Stereo>();
    constexpr int channels = Stereo ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        e.chain[c].lowPass.clear();
    }
    for (int c = 0; c < channels; ++c) {
        filter_chamberlin_multimode_clear(&e.chain[c].highPass);
    }
}

template <bool Stereo> void Vorlex::advanceFilters() {
    RepeatEngineState& e = engine;
    e.lpfPosition += e.lpfStep;
    e.hpfPosition += e.hpfStep;
    e.lpfPosition = e.lpfPosition < 0.f ? 0.f : (e.lpfPosition > 1.f ? 1.f : e.lpfPosition);
    e.hpfPosition = e.hpfPosition < 0.f ? 0.f : (e.hpfPosition > 1.f ? 1.f : e.hpfPosition);
    setFilterFrequencies<Stereo>();
}

// ---------------------------------------------------------------- repeats

// The running pass (or the idle ring) goes on beside the new repeat and fades out,
// so clearing the filters and cutting the pass make no edge.
template <bool Stereo> void Vorlex::startFading() {
    RepeatEngineState& e = engine;
    FadingPass& f = e.fading;
    constexpr int channels = Stereo ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        f.chain[c] = e.chain[c];
        f.panGain[c] = Stereo ? e.panNow[c] : 1.f;
    }
    f.source = e.state;
    f.position = e.playPosition;
    f.sliceLength = e.sliceLength;
    f.capturedLength = e.capturedLength;
    f.reverse = e.reversePlayback;
    f.pitched = e.state == RepeatState::Replay && e.pitched;
    if (f.pitched) {
        f.reader = e.reader;
        f.passFadeLength = e.passFadeLength;
    }
    f.inputGain = e.captureGain;
    f.gain = e.state == RepeatState::Capture ? 1.f : e.repeatGain;
    f.fade = 1.f;
    f.fadeStep = 1.f / static_cast<float>(e.declickLength);
    f.remaining = e.declickLength;
}

template <bool Stereo>
void Vorlex::startRepeat(int step, bool forced, int key, const BlockClock& clock) {
    RepeatEngineState& e = engine;
    startFading<Stereo>();
    e.currentStep.store(step, std::memory_order_relaxed);
    e.playPosition = 0;
    e.declickCounter = e.declickLength;
    e.captureGain = 0.f;
    e.captureGainStep = std::fabs(e.captureGainStep);

    const int n = static_cast<int>(params->getDSPValue(kParamRepetitions));
    e.repeatsTotal = e.repeatsLeft = n;

    const double beats = clock.sampleRate * 240.0;
    if (!forced) {
        e.sliceLength = toSamples(beats * params->getDSPValue(kParamLoopLength) / clock.tempo);
    } else {
        e.sliceLength = toSamples(beats * kRepLengthMultipliers[key] / clock.tempo);
        if (e.dottedHeld.load(std::memory_order_relaxed)) {
            e.sliceLength = toSamples(static_cast<float>(e.sliceLength) * 1.5f);
        }
        if (e.tripletHeld.load(std::memory_order_relaxed)) {
            e.sliceLength = toSamples(static_cast<float>(e.sliceLength) * 0.6666667f);
        }
    }
    // A slice longer than the buffers keeps its length; the captured part ends
    // with the usual fade and the rest of each pass is silence.
    e.capturedLength = e.sliceLength < e.bufferLength ? e.sliceLength : e.bufferLength;
    e.fadeOutStart = e.capturedLength - e.declickLength;

    if (Stereo) {
        startPanning();
    }
    e.reversePlayback = drawUniform() <= params->getDSPValue(kParamDirRandomize);
    startFilters<Stereo>(n);
    e.pitchStep = replayPitch();
    e.pitched = false;
    if (forced) {
        e.repeatsTotal = e.repeatsLeft = kForcedRepeats;
    }
    e.state = RepeatState::Capture;
}

// The end of the capture pass or of a replay.
template <bool Stereo> void Vorlex::endPass() {
    RepeatEngineState& e = engine;
    const bool capture = e.state == RepeatState::Capture;
    const int32_t r = e.repeatsLeft;
    --e.repeatsLeft;
    e.playPosition = 0;
    if (capture || r > 0) {
        // A replay read at its own rate ends mid-slice, often on low notes that leave the
        // filters ringing: moved under a ringing state they would step. Its tail fades out
        // beside the next pass, as a cut pass does, and the next starts on clear filters.
        const bool handOver = !capture && e.pitched && (e.lpfStep != 0.f || e.hpfStep != 0.f);
        if (handOver) {
            FadingPass& t = e.tail;
            for (int c = 0; c < (Stereo ? 2 : 1); ++c) {
                t.chain[c] = e.chain[c];
                t.panGain[c] = Stereo ? e.panNow[c] : 1.f;
            }
            t.gain = e.repeatGain;
            t.fade = 1.f;
            t.fadeStep = 1.f / static_cast<float>(e.declickLength);
            t.remaining = e.declickLength;
        }
        if (!capture) {
            e.repeatGain *= e.decayFactor;
        }
        updatePanning();
        if (params->getDSPValue(kParamDirMode) != 0.f) {
            e.reversePlayback = drawUniform() <= params->getDSPValue(kParamDirRandomize);
        }
        advanceFilters<Stereo>();
        if (handOver) {
            for (int c = 0; c < (Stereo ? 2 : 1); ++c) {
                e.chain[c].lowPass.clear();
                filter_chamberlin_multimode_clear(&e.chain[c].highPass);
            }
        }
    }
    // A forced repeat replays until a replay ends with no length key held.
    if (!capture && e.repeatsTotal == kForcedRepeats &&
        e.forcedKey.load(std::memory_order_relaxed) < 0) {
        e.repeatsLeft = -1;
    }
    e.state = e.repeatsLeft < 0 ? RepeatState::Idle : RepeatState::Replay;
    if (e.state == RepeatState::Replay) {
        startReplayRead();
    }
}

// Replay k of a repeat (k from 1) reads at k times the repeat's pitch step, within the
// reader's range; at 0 it reads the buffers directly.
void Vorlex::startReplayRead() {
    RepeatEngineState& e = engine;
    e.pitched = false;
    if (e.pitchStep == 0.f) {
        return;
    }
    const auto k = static_cast<float>(static_cast<int64_t>(e.repeatsTotal) - e.repeatsLeft);
    float semitones = k * e.pitchStep;
    semitones = semitones < kSliceReaderMinSemitones
                    ? kSliceReaderMinSemitones
                    : (semitones > kSliceReaderMaxSemitones ? kSliceReaderMaxSemitones : semitones);
    if (!(semitones != 0.f)) {
        return;
    }
    e.pitched = true;
    // The slice's declick length as the read meets it, at least the declick length.
    const double rate = std::exp2(static_cast<double>(semitones) / 12.0);
    const double fade = static_cast<double>(e.declickLength) / std::min(rate, 1.0);
    e.passFadeLength = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(fade)));
    slice_reader_set_attr(&e.reader, kSliceReaderAttrSemitones, semitones);
    slice_reader_set_attr(&e.reader, kSliceReaderAttrReverse, e.reversePlayback ? 1.f : 0.f);
    slice_reader_start(&e.reader, e.sliceLength, e.capturedLength);
}

// ---------------------------------------------------------------- ducking

// The capture pass of a repeat without replays, its last counted replay, or a
// forced replay once its key is up.
bool Vorlex::inLastPass() const {
    const RepeatEngineState& e = engine;
    if (e.state == RepeatState::Replay && e.repeatsTotal == kForcedRepeats) {
        return e.forcedKey.load(std::memory_order_relaxed) < 0;
    }
    return e.state != RepeatState::Idle && e.repeatsLeft == 0;
}

// The position from which a last pass fades out: its last declick length, or the longer
// fade of a replay read at its own rate.
uint64_t Vorlex::lastPassFadeStart() const {
    const RepeatEngineState& e = engine;
    const uint64_t fade = e.pitched ? e.passFadeLength : e.declickLength;
    return e.sliceLength > fade ? e.sliceLength - fade : 0;
}

// The dry gain in Duck mode. It falls as the capture fades in and rises as the
// last pass fades out, each time as the complement of the repeat's own declick
// fade, so that a sustained signal keeps its level across both edges. Anywhere
// else it moves at the same rate, towards 0 in a repeat and 1 between repeats.
float Vorlex::duckDryGain() {
    RepeatEngineState& e = engine;
    const float step = std::fabs(e.captureGainStep);
    const float before = mod_ramp_get_output(&e.dryRamp);
    const uint64_t pos = e.playPosition;
    const uint64_t fadeStart = lastPassFadeStart();
    // Within half a step of the end the rounding of the fades' sums is left behind.
    const float snap = 1.5f * step;
    float d;
    if (e.state == RepeatState::Idle) {
        d = before >= 1.f - snap ? 1.f : before + step;
    } else if (e.state == RepeatState::Capture && e.captureGainStep > 0.f &&
               e.declickCounter != 0) {
        d = std::min(before, 1.f - e.captureGain);
    } else if (pos >= fadeStart && inLastPass()) {
        // The gain the capture gave the sample this pass plays now.
        float faded = 0.f;
        if (e.state == RepeatState::Capture) {
            faded = pos < e.capturedLength ? e.captureGain : 0.f;
        } else if (e.pitched) {
            const double at = slice_reader_read_point(&e.reader);
            const auto held = static_cast<double>(e.capturedLength);
            if (at >= 0.0 && at < held) {
                faded = std::min({1.f, static_cast<float>(at) * step,
                                  static_cast<float>(held - at) * step}) *
                        passEndGain(pos, e.sliceLength, e.passFadeLength);
            }
        } else {
            const uint64_t index = e.reversePlayback ? e.sliceLength - 1 - pos : pos;
            if (index < e.capturedLength) {
                faded = std::min({1.f, static_cast<float>(index) * step,
                                  static_cast<float>(e.capturedLength - index) * step});
            }
        }
        // Past the captured part the pass is silent: the dry signal fades in alone.
        const float rise =
            e.pitched && e.state == RepeatState::Replay
                ? static_cast<float>(pos - fadeStart + 1) / static_cast<float>(e.passFadeLength)
                : static_cast<float>(pos - fadeStart + 1) * step;
        d = std::max(before, std::min(1.f - faded, rise));
    } else {
        d = before <= snap ? 0.f : before - step;
    }
    mod_ramp_rest_at(&e.dryRamp, d);
    return d;
}

// ---------------------------------------------------------------- clock

// The step of a sample, from the block's position and the sample's index, so
// that the block size never moves a step.
int Vorlex::stepAt(const BlockClock& clock, int32_t frame) const {
    double beat =
        clock.barBeat + static_cast<double>(clock.originFrame + frame) * clock.beatsPerSample;
    const double bar = clock.barLength;
    if (beat >= bar) {
        beat -= bar * std::floor(beat / bar);
    }
    const double sixteenths = (beat + kStepTolerance) * 4.0;
    int step = static_cast<int>(sixteenths);
    if (step >= clock.barSteps || step < 0) {
        return 0; // a bar line just ahead belongs to the next bar
    }
    // An even step (counted from 1) waits for its swung start.
    if (clock.swing > 0.0 && (step & 1) != 0 &&
        sixteenths - static_cast<double>(step) < clock.swing * 0.5) {
        --step;
    }
    return step & 15; // a bar longer than 16 sixteenths starts the pattern over
}

// A new step: Random Hold, then whether a repeat starts here.
bool Vorlex::decideStep(int step) {
    RepeatEngineState& e = engine;
    if (step == 0) {
        if (params->getNaturalValue(kParamRandomHold) > 0.5f) {
            e.rng.seed(static_cast<uint32_t>(randomSeed.load(std::memory_order_relaxed)));
        } else {
            randomSeed.store(e.rng.next(), std::memory_order_relaxed);
        }
    }
    if (e.forcedKey.load(std::memory_order_relaxed) >= 0) {
        return false;
    }
    const float u = drawUniform();
    bool candidate = u <= params->getDSPValue(kParamRandomBeats);
    if (!candidate) {
        candidate = params->getNaturalValue(kParamTrigger1 + step) > 0.5f &&
                    u <= params->getDSPValue(kParamSelectedBeats);
    }
    return candidate &&
           (params->getNaturalValue(kParamSequenceMode) == 0.f || e.state == RepeatState::Idle);
}

// ---------------------------------------------------------------- notes

void Vorlex::applyNoteEvent(int key, bool on) {
    RepeatEngineState& e = engine;
    applyNote(key, on, e.forcedKey, e.keyTrigger, e.dottedHeld, e.tripletHeld);
}

void Vorlex::applyQueuedNotes(int32_t upToFrame) {
    NoteQueue& q = engine.notes;
    int used = 0;
    while (used < q.count && q.notes[used].frame <= upToFrame) {
        applyNoteEvent(q.notes[used].key, q.notes[used].on);
        ++used;
    }
    if (used == 0) {
        return;
    }
    for (int i = used; i < q.count; ++i) {
        q.notes[i - used] = q.notes[i];
    }
    q.count -= used;
}

// ---------------------------------------------------------------- block

template <bool Stereo>
void Vorlex::runBlock(float* inL, float* inR, float* outL, float* outR, int32_t first,
                      int32_t frames, const BlockClock& clock, MixMode mixMode) {
    RepeatEngineState& e = engine;
    constexpr int channels = Stereo ? 2 : 1;
    float* const buffers[2] = {e.captureBufferL.get(), e.captureBufferR.get()};
    const float* const reading[2] = {buffers[0], buffers[1]};
    FadingPass& fading = e.fading;

    // At frame `first` the caller found no stretch to start.
    for (int32_t i = first; i < frames; ++i) {
        if (stretches && i != first) {
            const int32_t n = runStretch<Stereo>(inL, inR, outL, outR, i, frames, clock, mixMode);
            if (n != 0) {
                i += n - 1;
                continue;
            }
        }
        e.chainsRan = true;
        e.silentChains = false;
        if (e.notes.count > 0 && e.notes.notes[0].frame <= i) {
            applyQueuedNotes(i);
        }
        // Both inputs are read before anything is written: hosts process in place.
        float a[2];
        a[0] = finiteOrZero(inL[i]);
        a[1] = Stereo ? finiteOrZero(inR[i]) : 0.f;

        if (clock.valid) {
            const int step = stepAt(clock, i);
            bool fired = false;
            if (step != e.lastStep) {
                e.lastStep = step;
                fired = decideStep(step);
            }
            bool forced = false;
            int key = -1;
            if (e.keyTrigger.load(std::memory_order_relaxed)) {
                e.keyTrigger.store(false, std::memory_order_relaxed);
                key = e.forcedKey.load(std::memory_order_relaxed);
                // A key pressed and released before this sample forces nothing.
                forced = key >= 0 && key < kNumRepLengths;
            }
            if ((fired || forced) && e.bufferLength > 0) {
                startRepeat<Stereo>(step, forced, key, clock);
            }
        }

        // The sample fed to the chain, and the gain of the repeat it belongs to.
        float x[2] = {0.f, 0.f};
        float gain = e.repeatGain;
        float d = 1.f;
        const RepeatState state = e.state;
        if (mixMode == MixMode::Duck) {
            d = duckDryGain();
        }
        if (state == RepeatState::Idle) {
            e.currentStep.store(-1, std::memory_order_relaxed);
            if (mixMode == MixMode::Mix) {
                d = mod_ramp_dsp(&e.dryRamp, 1.f);
            }
        } else {
            if (mixMode == MixMode::Send) {
                d = mod_ramp_dsp(&e.dryRamp, 0.f);
            }
            const uint64_t pos = e.playPosition;
            if (state == RepeatState::Capture) {
                gain = 1.f;
                if (pos < e.capturedLength) {
                    for (int c = 0; c < channels; ++c) {
                        buffers[c][pos] = a[c] * e.captureGain;
                        x[c] = buffers[c][pos];
                    }
                }
                if (e.declickCounter != 0) {
                    --e.declickCounter;
                    e.captureGain += e.captureGainStep;
                }
            } else if (e.pitched) {
                slice_reader_read(&e.reader, reading, channels, x);
                const float g = passEndGain(pos, e.sliceLength, e.passFadeLength);
                for (int c = 0; c < channels; ++c) {
                    x[c] *= g;
                }
            } else {
                for (int c = 0; c < channels; ++c) {
                    x[c] = readPass(buffers[c], pos, e.sliceLength, e.capturedLength,
                                    e.reversePlayback);
                }
            }
        }
        // A cut replay read at its rate fades out on both channels' frame.
        float fadingFrame[2] = {0.f, 0.f};
        if (fading.remaining != 0 && fading.pitched && fading.position < fading.sliceLength) {
            slice_reader_read(&fading.reader, reading, channels, fadingFrame);
            const float g = passEndGain(fading.position, fading.sliceLength, fading.passFadeLength);
            for (int c = 0; c < channels; ++c) {
                fadingFrame[c] *= g;
            }
        }

        if (Stereo && e.panGlideLeft != 0) {
            if (--e.panGlideLeft == 0) {
                e.panNow[0] = e.panGainL;
                e.panNow[1] = e.panGainR;
            } else {
                e.panNow[0] += e.panGlideStep[0];
                e.panNow[1] += e.panGlideStep[1];
            }
        }

        float out[2];
        for (int c = 0; c < channels; ++c) {
            const float p = Stereo ? e.panNow[c] : 1.f;
            const float w = processChain(e.chain[c], x[c]);
            float wet =
                state == RepeatState::Capture ? w * e.volumeGain * p : w * e.volumeGain * gain * p;
            if (fading.remaining != 0) {
                float xo = 0.f;
                if (fading.source == RepeatState::Capture) {
                    xo = a[c] * fading.inputGain;
                } else if (fading.source == RepeatState::Replay &&
                           fading.position < fading.sliceLength) {
                    xo = fading.pitched ? fadingFrame[c]
                                        : readPass(buffers[c], fading.position, fading.sliceLength,
                                                   fading.capturedLength, fading.reverse);
                }
                const float wo = processChain(fading.chain[c], xo);
                wet += wo * e.volumeGain * fading.gain * fading.panGain[c] * fading.fade;
            }
            if (e.tail.remaining != 0) {
                const float wt = processChain(e.tail.chain[c], 0.f);
                wet += wt * e.volumeGain * e.tail.gain * e.tail.panGain[c] * e.tail.fade;
            }
            // Only the repeats are held to full scale (a resonant tail may ring far past
            // it); the dry signal passes as it came, for the host's mix to handle.
            out[c] = clampUnit(wet);
            if (state != RepeatState::Idle) {
                out[c] = out[c] + (mixMode != MixMode::Mix ? a[c] * d : a[c]);
            } else if (mixMode != MixMode::Send) {
                out[c] = out[c] + a[c] * d;
            }
        }
        if (fading.remaining != 0) {
            --fading.remaining;
            ++fading.position;
            fading.fade -= fading.fadeStep;
        }
        if (e.tail.remaining != 0) {
            --e.tail.remaining;
            e.tail.fade -= e.tail.fadeStep;
        }

        if (state == RepeatState::Capture) {
            e.playPosition += 1;
            if (e.playPosition < e.sliceLength) {
                if (e.playPosition == e.fadeOutStart) {
                    e.captureGainStep = -e.captureGainStep;
                    e.declickCounter = e.declickLength;
                }
            } else {
                endPass<Stereo>();
            }
            e.repeatGain = e.decayFactor;
        } else if (state == RepeatState::Replay) {
            e.playPosition += 1;
            if (e.playPosition >= e.sliceLength) {
                endPass<Stereo>();
            }
        }

        outL[i] = out[0];
        if (Stereo) {
            outR[i] = out[1];
        }
    }
}

namespace {

// v * 0 is 0 for every finite v and NaN for the others: a sum of such products is 0 only
// when every state in it is finite.
inline void addStates(const RepeatChain* chains, float& floats, double& doubles) {
    for (int c = 0; c < 2; ++c) {
        const hvsp_filter_rbj& lp = chains[c].lowPass;
        floats += lp.getX1() * 0.f + lp.getX2() * 0.f + lp.getY1() * 0.f + lp.getY2() * 0.f;
        doubles += chains[c].highPass.bandState * 0.0 + chains[c].highPass.lowState * 0.0;
    }
}

} // namespace

// A block that is one stretch, or begins with stretches, never enters the per-sample loop.
template <bool Stereo>
void Vorlex::runFrames(float* inL, float* inR, float* outL, float* outR, int32_t frames,
                       const BlockClock& clock, MixMode mixMode) {
    int32_t done = 0;
    if (stretches) {
        for (int32_t n = 0; done < frames; done += n) {
            n = runStretch<Stereo>(inL, inR, outL, outR, done, frames, clock, mixMode);
            if (n == 0) {
                break;
            }
        }
    }
    if (done < frames) {
        runBlock<Stereo>(inL, inR, outL, outR, done, frames, clock, mixMode);
    }
}

void Vorlex::recoverFilters() {
    // Only processing makes a state infinite, and the last check left them all finite.
    if (!engine.chainsRan) {
        return;
    }
    engine.chainsRan = false;
    // A finished fade's chain is overwritten before it plays again.
    RepeatChain* const chainSets[3] = {engine.chain, engine.fading.chain, engine.tail.chain};
    const bool running[3] = {true, engine.fading.remaining != 0, engine.tail.remaining != 0};
    // One test for the usual case, every state finite.
    float floats = engine.dryRamp.target * 0.f;
    double doubles = engine.dryRamp.current * 0.0;
    for (int set = 0; set < 3; ++set) {
        if (running[set]) {
            addStates(chainSets[set], floats, doubles);
        }
    }
    if (floats == 0.f && doubles == 0.0) {
        return;
    }
    for (int set = 0; set < 3; ++set) {
        if (!running[set]) {
            continue;
        }
        RepeatChain* chains = chainSets[set];
        for (int c = 0; c < 2; ++c) {
            if (!chains[c].lowPass.isStateFinite()) {
                chains[c].lowPass.clear();
            }
            if (!filter_chamberlin_multimode_is_finite(&chains[c].highPass)) {
                filter_chamberlin_multimode_clear(&chains[c].highPass);
            }
        }
    }
    if (!mod_ramp_is_finite(&engine.dryRamp)) {
        mod_ramp_set_attr(&engine.dryRamp, kRampAttrReset, 1.f);
    }
}

void Vorlex::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    DenormalGuard denormals;
    RepeatEngineState& e = engine;
    // Most blocks have none: no call for them.
    if (pendingUpdates.load(std::memory_order_relaxed) != 0) {
        applyEngineUpdates();
    }
    // A plain load first: the exchange costs a locked instruction in every block.
    if (pendingEngineSeed.load(std::memory_order_relaxed) >= 0) {
        const int64_t seed = pendingEngineSeed.exchange(-1, std::memory_order_acq_rel);
        if (seed >= 0) {
            e.rng.seed(static_cast<uint32_t>(seed));
        }
    }
    const MixMode mixMode = e.mixMode;

    BlockClock clock;
    const float clockMode = params->naturalValueOf(kParamClock);
    const VstTimeInfo* time = roundsTo(clockMode, kClockOwn) ? nullptr : getTimeInfo(kTimeInfoMask);
    if (time) {
        e.ownClockRan = false;
        // A record whose tempo, rate or position is unusable moves no step and
        // starts no repeat; a running repeat plays on.
        const bool usable = std::isfinite(time->tempo) && time->tempo > 0.0 &&
                            std::isfinite(time->sampleRate) && time->sampleRate > 0.0 &&
                            std::isfinite(time->ppqPos);
        const double beatsPerSample = usable ? time->tempo / (time->sampleRate * 60.0) : 0.0;
        if (usable && beatsPerSample <= kMaxBeatsPerSample) {
            const bool playing = (time->flags & kVstTransportPlaying) != 0;
            // Play pressed: the step it lands on gets its decision, as after a relocation.
            if (playing && !e.transportPlaying.load(std::memory_order_relaxed)) {
                e.lastStep = -1;
            }
            e.transportPlaying.store(playing, std::memory_order_relaxed);
            double barBeat;
            if (params->naturalValueOf(kParamBar) > 0.5f && hostBar(*time, clock)) {
                barBeat = clock.barBeat;
            } else {
                barBeat = wrapToBar(time->ppqPos);
                while (barBeat < 0.0) {
                    barBeat += 4.0;
                }
            }
            // Within the first bar of four beats the wrap is the position itself.
            const double barOfFour = barBeat >= 0.0 && barBeat < 4.0 ? barBeat : wrapToBar(barBeat);
            e.barPosition.store(barOfFour * 0.25, std::memory_order_relaxed);
            clock.valid = true;
            clock.barBeat = barBeat;
            clock.beatsPerSample = beatsPerSample;
            clock.sampleRate = time->sampleRate;
            clock.tempo = time->tempo;
        }
    } else if (!roundsTo(clockMode, kClockHost)) {
        ownClock(clock);
    }
    if (clock.valid) {
        e.barSteps.store(clock.barSteps, std::memory_order_relaxed);
    }
    clock.swing = swingOf(params->naturalValueOf(kParamSwing));

    if (sampleFrames > 0 && inputs && outputs && inputs[0] && outputs[0]) {
        if (outputChannels == 2 && outputs[1]) {
            float* inR = inputChannels == 2 && inputs[1] ? inputs[1] : inputs[0];
            runFrames<true>(inputs[0], inR, outputs[0], outputs[1], sampleFrames, clock, mixMode);
        } else {
            runFrames<false>(inputs[0], nullptr, outputs[0], nullptr, sampleFrames, clock, mixMode);
        }
    }
    // Notes timed past the block's end take effect after it.
    if (e.notes.count > 0) {
        applyQueuedNotes(INT32_MAX);
    }
    recoverFilters();
    if (sampleFrames > 0) {
        e.ownFrames += sampleFrames;
    }
}
