// SPDX-License-Identifier: MIT
// Cost per stereo frame of processReplacing (idle, busy, MIDI-forced, silence
// after a burst) at several block sizes, the fixed cost of a block, 64
// instances side by side, and the references they are held to: the floor chain
// (the engine's arithmetic written for speed), the chain built from the
// library's modules, and a plain copy. bench/check_goals.py reads the JSON
// output and judges the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/floor_chain.h"
#include "effect/vorlex.h"
#include "parameters/vorlex_parameter_manager.h"

namespace {

constexpr float kRate = 44100.f;
constexpr double kTempo = 120.0;

// One time record for every instance, as a host hands out in one cycle.
VstTimeInfo gTime{};

intptr_t benchHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == audioMasterVersion) {
        return 2400;
    }
    if (opcode == audioMasterGetTime) {
        return reinterpret_cast<intptr_t>(&gTime);
    }
    return 0;
}

void resetClock() {
    gTime = VstTimeInfo{};
    gTime.sampleRate = kRate;
    gTime.tempo = kTempo;
    gTime.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
}

void advanceClock(int32_t frames) {
    gTime.ppqPos += frames * kTempo / (60.0 * kRate);
    gTime.samplePos += frames;
}

struct Signal {
    std::vector<float> inL, inR, outL, outR;
    explicit Signal(int32_t frames) : inL(frames), inR(frames), outL(frames), outR(frames) {
        for (int32_t i = 0; i < frames; ++i) {
            inL[i] = 0.5f * std::sin(i * 0.031f);
            inR[i] = 0.5f * std::sin(i * 0.047f);
        }
    }
    void silence() {
        std::fill(inL.begin(), inL.end(), 0.f);
        std::fill(inR.begin(), inR.end(), 0.f);
    }
    void process(Vorlex& fx) {
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        fx.processReplacing(ins, outs, static_cast<int32_t>(inL.size()));
    }
};

enum Scene { kIdle, kBusy, kBusyPitched, kForced, kSilenceAfterBurst };

// Every step fires and every stage of the chain works: bits cut, both filters
// sweeping in from their ends, panning, decay, random directions, ducking.
void setBusy(Vorlex& fx) {
    fx.setProgram(26);
    fx.setParameter(kParamStaticFilters, 0.f);
    fx.setParameter(kParamDirMode, 1.f);
    fx.setParameter(kParamDirRandomize, 0.5f);
    fx.setParameter(kParamBitResolution, 0.5f);
    fx.setParameter(kParamLpfFrequency, 0.6f);
    fx.setParameter(kParamHpfFrequency, 0.3f);
    fx.setParameter(kParamVolumeDecay, 0.6f);
}

void holdLengthKey(Vorlex& fx) {
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(note);
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 53; // a 1/16 slice, replayed while held
    note.midiData[2] = 100;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    fx.processEvents(&events);
}

std::unique_ptr<Vorlex> makeEffect(Scene scene, Signal& s) {
    std::unique_ptr<Vorlex> fx(new Vorlex(&benchHost));
    fx->setSampleRate(kRate);
    fx->resume();
    switch (scene) {
    case kIdle:
        fx->setProgram(31); // no step, no random beats
        break;
    case kBusy:
        setBusy(*fx);
        break;
    case kBusyPitched:
        // Each replay a fifth lower than the capture: every replay through the slice reader.
        setBusy(*fx);
        fx->setParameter(kParamPitch,
                         fx->getParameterManager()->VSTvalueFromNaturalValue(kParamPitch, -7.f));
        break;
    case kForced:
        setBusy(*fx); // a held key silences the pattern
        holdLengthKey(*fx);
        break;
    case kSilenceAfterBurst: {
        // A second of busy repeats, then nothing but the filters' tails.
        setBusy(*fx);
        const int32_t frames = static_cast<int32_t>(s.inL.size());
        for (int32_t b = 0; b < static_cast<int32_t>(kRate) / frames + 1; ++b) {
            s.process(*fx);
            advanceClock(frames);
        }
        s.silence();
        fx->setParameter(kParamRandomBeats, 0.f);
        fx->setParameter(kParamSelectedBeats, 0.f);
        break;
    }
    }
    return fx;
}

void setPerFrame(benchmark::State& state, int32_t frames) {
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runEffect(benchmark::State& state, Scene scene) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    resetClock();
    Signal s(frames);
    auto fx = makeEffect(scene, s);
    for (auto _ : state) {
        s.process(*fx);
        advanceClock(frames);
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    setPerFrame(state, frames);
}

void BM_Idle(benchmark::State& state) {
    runEffect(state, kIdle);
}
void BM_Busy(benchmark::State& state) {
    runEffect(state, kBusy);
}
void BM_BusyPitched(benchmark::State& state) {
    runEffect(state, kBusyPitched);
}
void BM_Forced(benchmark::State& state) {
    runEffect(state, kForced);
}
void BM_SilenceAfterBurst(benchmark::State& state) {
    runEffect(state, kSilenceAfterBurst);
}

// What a block costs besides its frames (the time request, the denormal mode,
// the parameter reads): an idle block of one frame, per block.
void BM_BlockFixedCost(benchmark::State& state) {
    resetClock();
    Signal s(1);
    auto fx = makeEffect(kIdle, s);
    for (auto _ : state) {
        s.process(*fx);
        advanceClock(1);
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 64 instances in one process, as on 64 tracks: 48 idle and 16 busy, spread
// among each other, each with its own buffers, one block of 256 each per cycle.
void BM_ManyInstances(benchmark::State& state) {
    constexpr int32_t kFrames = 256;
    constexpr int kInstances = 64;
    resetClock();
    std::vector<std::unique_ptr<Signal>> signals;
    std::vector<std::unique_ptr<Vorlex>> effects;
    for (int i = 0; i < kInstances; ++i) {
        signals.emplace_back(new Signal(kFrames));
        effects.push_back(makeEffect(i % 4 == 0 ? kBusy : kIdle, *signals.back()));
    }
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            signals[i]->process(*effects[i]);
        }
        advanceClock(kFrames);
        benchmark::ClobberMemory();
    }
    state.counters["idle"] = kInstances - kInstances / 4;
    state.counters["busy"] = kInstances / 4;
    state.counters["frames"] = kFrames;
}

void setUpLibrary(_filter_derez_struct& derez, _filter_chamberlin_multimode_struct& svf,
                  hvsp_filter_rbj_low_pass& lp, int bits) {
    filter_derez_init(&derez);
    filter_derez_set_attr(&derez, kDerezAttrBits, static_cast<float>(bits));
    filter_derez_set_attr(&derez, kDerezAttrHoldPeriod, 0.f);
    filter_chamberlin_multimode_init(&svf);
    filter_chamberlin_multimode_set_attr(&svf, kFilterAttrMode, 1.f);
    filter_chamberlin_multimode_set_attr(&svf, kFilterAttrFrequency, 200.f);
    lp.setAudioSamplingRate(kRate);
    lp.setFrequency(8000.f);
}

void setUpFloor(FloorChannel& c, int bits) {
    _filter_derez_struct derez;
    _filter_chamberlin_multimode_struct svf;
    hvsp_filter_rbj_low_pass lp;
    setUpLibrary(derez, svf, lp, bits);
    c.setBits(bits);
    c.copyCoefficients(svf, lp);
}

// The floor chain is a reference only while it computes what the modules do.
bool floorMatchesLibrary() {
    FloorChannel floor;
    setUpFloor(floor, 12);
    _filter_derez_struct derez;
    _filter_chamberlin_multimode_struct svf;
    hvsp_filter_rbj_low_pass lp;
    setUpLibrary(derez, svf, lp, 12);
    Signal s(4096);
    for (float x : s.inL) {
        const float a = floor.process(x);
        const float b =
            lp.process(filter_chamberlin_multimode_dsp(&svf, filter_derez_dsp(&derez, x)));
        if (std::memcmp(&a, &b, sizeof a) != 0) {
            return false;
        }
    }
    return true;
}

// The floor: the chain and the output mix, nothing else.
void BM_FloorChain(benchmark::State& state) {
    if (!floorMatchesLibrary()) {
        state.SkipWithError("the floor chain no longer computes what the library's modules do");
        return;
    }
    const int32_t frames = static_cast<int32_t>(state.range(0));
    Signal s(frames);
    FloorChannel l, r;
    setUpFloor(l, 12);
    setUpFloor(r, 12);
    const FloorGains gains{0.9f, 0.7f, 0.6f, 0.8f, 1.f};
    for (auto _ : state) {
        floorChainBlock(l, r, gains, s.inL.data(), s.inR.data(), s.outL.data(), s.outR.data(),
                        frames);
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    setPerFrame(state, frames);
}

// The same chain from the library's modules, per channel: derez, multimode
// high-pass, RBJ low-pass.
void BM_LibraryChain(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    Signal s(frames);
    _filter_derez_struct derez[2];
    _filter_chamberlin_multimode_struct svf[2];
    hvsp_filter_rbj_low_pass lp[2];
    for (int c = 0; c < 2; ++c) {
        setUpLibrary(derez[c], svf[c], lp[c], 12);
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < frames; ++i) {
            float l = filter_derez_dsp(&derez[0], s.inL[i]);
            l = filter_chamberlin_multimode_dsp(&svf[0], l);
            s.outL[i] = lp[0].process(l);
            float r = filter_derez_dsp(&derez[1], s.inR[i]);
            r = filter_chamberlin_multimode_dsp(&svf[1], r);
            s.outR[i] = lp[1].process(r);
        }
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    setPerFrame(state, frames);
}

void BM_Copy(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    Signal s(frames);
    for (auto _ : state) {
        std::memcpy(s.outL.data(), s.inL.data(), frames * sizeof(float));
        std::memcpy(s.outR.data(), s.inR.data(), frames * sizeof(float));
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    setPerFrame(state, frames);
}

// What one instance holds: the object itself and the two capture buffers (the
// parameter set's curve tables come on top, about 4 KB per curved parameter).
void BM_InstanceMemory(benchmark::State& state) {
    Signal s(1);
    auto fx = makeEffect(kIdle, s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fx.get());
    }
    const double buffers = 2.0 * kRate * 4.0 * sizeof(float);
    state.counters["object_bytes"] = static_cast<double>(sizeof(Vorlex));
    state.counters["buffer_bytes"] = buffers;
    state.counters["pan_table_bytes"] = 2.0 * 1025 * sizeof(float);
}

void blockSizes(benchmark::internal::Benchmark* b) {
    for (int frames : {1, 32, 256, 512, 4096}) {
        b->Arg(frames);
    }
}

} // namespace

BENCHMARK(BM_Idle)->Apply(blockSizes);
BENCHMARK(BM_Busy)->Apply(blockSizes);
BENCHMARK(BM_BusyPitched)->Apply(blockSizes);
BENCHMARK(BM_Forced)->Apply(blockSizes);
BENCHMARK(BM_SilenceAfterBurst)->Arg(512)->Arg(4096);
BENCHMARK(BM_BlockFixedCost);
BENCHMARK(BM_ManyInstances);
BENCHMARK(BM_FloorChain)->Apply(blockSizes);
BENCHMARK(BM_LibraryChain)->Apply(blockSizes);
BENCHMARK(BM_Copy)->Apply(blockSizes);
BENCHMARK(BM_InstanceMemory)->Iterations(1);

BENCHMARK_MAIN();
