// Cost per stereo frame of processReplacing (idle, busy, MIDI-forced), of the
// bare chain the engine runs per channel, and of a plain copy, at several
// block sizes; also silence after a burst, where denormals would show.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "effect/vorlex.h"
#include "parameters/vorlex_parameter_manager.h"

namespace {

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

struct Signal {
    std::vector<float> inL, inR, outL, outR;
    explicit Signal(int32_t frames) : inL(frames), inR(frames), outL(frames), outR(frames) {
        for (int32_t i = 0; i < frames; ++i) {
            inL[i] = 0.5f * std::sin(i * 0.031f);
            inR[i] = 0.5f * std::sin(i * 0.047f);
        }
    }
};

enum Scene { kIdle, kBusy, kForced, kSilenceAfterBurst };

std::unique_ptr<Vorlex> makeEffect(Scene scene) {
    gTime = VstTimeInfo{};
    gTime.sampleRate = 44100.0;
    gTime.tempo = 120.0;
    gTime.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
    std::unique_ptr<Vorlex> fx(new Vorlex(&benchHost));
    fx->setSampleRate(44100.f);
    fx->resume();
    switch (scene) {
    case kIdle:
        fx->setProgram(31); // no step, no random beats
        break;
    case kBusy:
    case kSilenceAfterBurst:
        fx->setProgram(26); // every step fires
        fx->setParameter(kParamStaticFilters, 0.f);
        fx->setParameter(kParamDirMode, 1.f);
        break;
    case kForced: {
        fx->setProgram(31);
        VstMidiEvent note{};
        note.type = kVstMidiType;
        note.byteSize = sizeof(note);
        note.midiData[0] = static_cast<char>(0x90);
        note.midiData[1] = 53; // a 1/16 slice, replayed while held
        note.midiData[2] = 100;
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&note);
        fx->processEvents(&events);
        break;
    }
    }
    return fx;
}

void runEffect(benchmark::State& state, Scene scene) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    auto fx = makeEffect(scene);
    Signal s(frames);
    if (scene == kSilenceAfterBurst) {
        // A second of busy repeats, then nothing but the filters' tails.
        const int32_t burst = 44100 / frames + 1;
        for (int32_t b = 0; b < burst; ++b) {
            float* ins[2] = {s.inL.data(), s.inR.data()};
            float* outs[2] = {s.outL.data(), s.outR.data()};
            fx->processReplacing(ins, outs, frames);
            gTime.ppqPos += frames * 120.0 / (60.0 * 44100.0);
        }
        std::fill(s.inL.begin(), s.inL.end(), 0.f);
        std::fill(s.inR.begin(), s.inR.end(), 0.f);
        fx->setParameter(kParamRandomBeats, 0.f);
        fx->setParameter(kParamSelectedBeats, 0.f);
    }
    float* ins[2] = {s.inL.data(), s.inR.data()};
    float* outs[2] = {s.outL.data(), s.outR.data()};
    for (auto _ : state) {
        fx->processReplacing(ins, outs, frames);
        gTime.ppqPos += frames * 120.0 / (60.0 * 44100.0);
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Idle(benchmark::State& state) {
    runEffect(state, kIdle);
}
void BM_Busy(benchmark::State& state) {
    runEffect(state, kBusy);
}
void BM_Forced(benchmark::State& state) {
    runEffect(state, kForced);
}
void BM_SilenceAfterBurst(benchmark::State& state) {
    runEffect(state, kSilenceAfterBurst);
}

// The chain alone, per channel: derez, multimode high-pass, RBJ low-pass.
void BM_BareChain(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    Signal s(frames);
    _filter_derez_struct derez[2];
    _filter_chamberlin_multimode_struct svf[2];
    hvsp_filter_rbj_low_pass lp[2];
    for (int c = 0; c < 2; ++c) {
        filter_derez_init(&derez[c]);
        filter_derez_set_attr(&derez[c], kDerezAttrBits, 24.f);
        filter_derez_set_attr(&derez[c], kDerezAttrHoldPeriod, 0.f);
        filter_chamberlin_multimode_init(&svf[c]);
        filter_chamberlin_multimode_set_attr(&svf[c], kFilterAttrMode, 1.f);
        filter_chamberlin_multimode_set_attr(&svf[c], kFilterAttrFrequency, 200.f);
        lp[c].setAudioSamplingRate(44100.f);
        lp[c].setFrequency(8000.f);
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
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What one instance holds: the object itself and the two capture buffers (the
// parameter set's curve tables come on top, about 4 KB per curved parameter).
void BM_InstanceMemory(benchmark::State& state) {
    auto fx = makeEffect(kIdle);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fx.get());
    }
    const double buffers = 2.0 * 44100.0 * 4.0 * sizeof(float);
    state.counters["object_bytes"] = static_cast<double>(sizeof(Vorlex));
    state.counters["buffer_bytes"] = buffers;
    state.counters["pan_table_bytes"] = 2.0 * 1025 * sizeof(float);
}

} // namespace

BENCHMARK(BM_Idle)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_Busy)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_Forced)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_SilenceAfterBurst)->Arg(512)->Arg(4096);
BENCHMARK(BM_BareChain)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_Copy)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_InstanceMemory)->Iterations(1);

BENCHMARK_MAIN();
