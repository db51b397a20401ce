// SPDX-License-Identifier: MIT
// The shipped plug-ins measured through their entry points, as hosts reach them:
// Vorlex.so through VSTPluginMain and processReplacing on a playing transport,
// Vorlex.clap through clap_entry and process, Vorlex.lv2 through lv2_descriptor
// and run with a Position every cycle; the adapter core on its own; creating an
// instance, a scan in a fresh process, the editor's open and idle costs, and the
// resident memory of instances, each in a process of its own. The floor chain
// runs in the same program, so every ratio compares figures of one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "bench/floor_chain.h"
#include "bench/plugin_host.h"
#include "editions/adapter/effect_host.h"
#include "editions/lv2/vorlex_lv2.h"
#include "tests/clap/clap_test_host.h"
#include "tests/lv2/lv2_urid_map.h"
#include "tests/support/xvfb_server.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

namespace {

using bench::kRate;
using bench::kTempo;

struct Signal {
    std::vector<float> inL, inR, outL, outR;
    explicit Signal(int32_t n)
        : inL(static_cast<size_t>(n)), inR(static_cast<size_t>(n)), outL(static_cast<size_t>(n)),
          outR(static_cast<size_t>(n)) {
        for (int32_t i = 0; i < n; ++i) {
            inL[static_cast<size_t>(i)] = 0.5f * std::sin(static_cast<float>(i) * 0.031f);
            inR[static_cast<size_t>(i)] = 0.5f * std::sin(static_cast<float>(i) * 0.047f);
        }
    }
};

void setPerFrame(benchmark::State& state, int32_t frames) {
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The VST module stays loaded for the in-process cases.
bench::VstEntry vstEntry() {
    static bench::VstEntry entry = bench::vstEntry(bench::openModule(VORLEX_VST_PATH));
    return entry;
}

// Every step fires and the whole chain works, as in the library-level busy case.
void setBusy(AEffect* e) {
    e->dispatcher(e, effSetProgram, 0, bench::kBusyProgram, nullptr, 0);
    for (auto [id, v] : {std::pair<int32_t, float>{15, 0.f},
                         {7, 1.f},
                         {8, 0.5f},
                         {20, 0.5f},
                         {11, 0.6f},
                         {13, 0.3f},
                         {22, 0.6f}}) {
        e->setParameter(e, id, v);
    }
}

// Each case below is set up once and then played block by block, by Google
// Benchmark's loop and by the instruction count alike. `error` is set when the
// case could not run or ran wrong.

struct VstCase {
    Signal s;
    AEffect* e = nullptr;
    const char* error = nullptr;
    float* ins[2];
    float* outs[2];
    int32_t frames;
    VstCase(int32_t n, bool busy)
        : s(n), ins{s.inL.data(), s.inR.data()}, outs{s.outL.data(), s.outR.data()}, frames(n) {
        bench::resetClock();
        e = bench::openVst(vstEntry(), frames, bench::kIdleProgram);
        if (!e) {
            error = "cannot open " VORLEX_VST_PATH;
        } else if (busy) {
            setBusy(e);
        }
    }
    ~VstCase() { bench::closeVst(e); }
    void block() {
        e->processReplacing(e, ins, outs, frames);
        bench::advanceClock(frames);
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
};

struct VstBusy : VstCase {
    explicit VstBusy(int32_t n) : VstCase(n, true) {}
};
struct VstIdle : VstCase {
    explicit VstIdle(int32_t n) : VstCase(n, false) {}
};

// The adapter core over Vorlex.so, with the host's transport every block as the
// editions hand it on: what the core adds per block.
struct AdapterIdle {
    Signal s;
    std::unique_ptr<vorlex::adapter::EffectHost> core;
    const char* error = nullptr;
    std::string why;
    const float* ins[2];
    float* outs[2];
    vorlex::adapter::Transport t;
    int32_t frames;
    explicit AdapterIdle(int32_t n)
        : s(n), ins{s.inL.data(), s.inR.data()}, outs{s.outL.data(), s.outR.data()}, frames(n) {
        vorlex::adapter::HostConfig config;
        config.blockSize = frames;
        core = vorlex::adapter::EffectHost::load(VORLEX_VST_PATH, config, &why);
        if (!core) {
            error = why.c_str();
            return;
        }
        core->setProgram(bench::kIdleProgram);
        core->resume();
        core->changedParameters();
        t.playing = true;
        t.tempo = kTempo;
    }
    void block() {
        core->updateTransport(0, t);
        core->process(ins, outs, frames);
        benchmark::DoNotOptimize(core->changedParameters());
        t.ppq += frames * kTempo / (60.0 * kRate);
        t.samplePos += frames;
        benchmark::ClobberMemory();
    }
};

// ---------------------------------------------------------------- CLAP

struct ClapIdle {
    Signal s;
    ClapTestHost host;
    const char* error = nullptr;
    float* inPtr[2];
    float* outPtr[2];
    clap_audio_buffer in{inPtr, nullptr, 2, 0, 0};
    clap_audio_buffer out{outPtr, nullptr, 2, 0, 0};
    EventList none;
    OutputEvents sink;
    clap_process p{};
    clap_event_transport t{};
    double beats = 0, nextBar = 0;
    int32_t frames;
    const clap_plugin* plugin = nullptr;
    std::unique_ptr<ClapAudioThread> audio;
    explicit ClapIdle(int32_t n)
        : s(n), inPtr{s.inL.data(), s.inR.data()}, outPtr{s.outL.data(), s.outR.data()}, frames(n) {
        std::string why;
        const bool ok = host.load(VORLEX_CLAP_PATH, &why) && host.create() &&
                        host.activate(kRate, static_cast<uint32_t>(frames));
        const auto* presets =
            ok ? host.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD) : nullptr;
        if (!presets ||
            !presets->from_location(host.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                    std::to_string(bench::kIdleProgram).c_str())) {
            error = "cannot open " VORLEX_CLAP_PATH;
            return;
        }
        p.steady_time = -1;
        p.frames_count = static_cast<uint32_t>(frames);
        p.audio_inputs = &in;
        p.audio_outputs = &out;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.in_events = none.input();
        p.out_events = &sink.list;
        p.transport = &t;
        plugin = host.plugin();
        audio = std::make_unique<ClapAudioThread>();
        // The first block reports the program's values; from then on nothing changes.
        block();
        sink.events.clear();
        error = nullptr;
    }
    ~ClapIdle() {
        if (!error && !sink.events.empty()) {
            std::fprintf(stderr, "the idle CLAP plug-in reported changes it did not make\n");
        }
    }
    void block() {
        // The host's transport, its position moved on as a host keeps it.
        t.song_pos_beats = static_cast<clap_beattime>(beats * CLAP_BEATTIME_FACTOR);
        if (beats >= nextBar) {
            t = makeTransport(beats, kTempo);
            nextBar = std::floor(beats / 4.0) * 4.0 + 4.0;
        }
        plugin->process(plugin, &p);
        beats += frames * kTempo / (60.0 * kRate);
        benchmark::ClobberMemory();
        if (!sink.events.empty()) {
            error = "the idle plug-in reported changes it did not make";
        }
    }
};

// ---------------------------------------------------------------- LV2

struct Lv2 {
    void* module = nullptr;
    const LV2_Descriptor* d = nullptr;
    LV2_Handle h = nullptr;
    UridMap m;
    LV2_Feature mapFeature{LV2_URID__map, &m.map};
    Lv2() {
        module = bench::openModule(VORLEX_LV2_PATH);
        using Fn = const LV2_Descriptor* (*)(uint32_t);
        auto fn = module ? reinterpret_cast<Fn>(dlsym(module, "lv2_descriptor")) : nullptr;
        d = fn ? fn(0) : nullptr;
    }
    LV2_Handle instantiate() {
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        return d ? d->instantiate(d, kRate, VORLEX_LV2_BUNDLE, features) : nullptr;
    }
};

Lv2& lv2() {
    static Lv2 l;
    return l;
}

// The idle program's values in natural units, as a host holds them on the ports.
std::vector<float> idleControls() {
    AEffect* e = bench::openVst(vstEntry(), 512, bench::kIdleProgram);
    std::vector<float> v(vorlex::lv2::kNumControls, 0.f);
    for (uint32_t i = 0; e && i < vorlex::lv2::kNumControls; ++i) {
        e->dispatcher(e, effVendorSpecific, 23456, static_cast<intptr_t>(i), &v[i],
                      e->getParameter(e, static_cast<int32_t>(i)));
    }
    bench::closeVst(e);
    return v;
}

struct Lv2Idle {
    Signal s;
    const LV2_Descriptor* d = lv2().d;
    LV2_Handle h = nullptr;
    const char* error = nullptr;
    std::vector<float> controls;
    std::vector<uint64_t> atoms = std::vector<uint64_t>(512);
    LV2_Atom_Sequence empty{};
    int64_t* frameBody = nullptr;
    int64_t* barBody = nullptr;
    float* barBeatBody = nullptr;
    // The host's clock, moved on by additions as the VST 2.4 case's is, so that every
    // case counts the same few host instructions beside the plug-in's.
    int64_t sample = 0, bar = 0;
    double beatInBar = 0;
    const double beatsPerBlock;
    uint32_t frames;
    explicit Lv2Idle(int32_t n)
        : s(n), beatsPerBlock(n * kTempo / (60.0 * kRate)), frames(static_cast<uint32_t>(n)) {
        Lv2& l = lv2();
        h = l.instantiate();
        if (!h) {
            error = "cannot instantiate " VORLEX_LV2_PATH;
            return;
        }
        controls = idleControls();
        for (uint32_t i = 0; i < vorlex::lv2::kNumControls; ++i) {
            d->connect_port(h, vorlex::lv2::controlPort(i), &controls[i]);
        }
        d->connect_port(h, vorlex::lv2::kPortInL, s.inL.data());
        d->connect_port(h, vorlex::lv2::kPortInR, s.inR.data());
        d->connect_port(h, vorlex::lv2::kPortOutL, s.outL.data());
        d->connect_port(h, vorlex::lv2::kPortOutR, s.outR.data());
        d->connect_port(h, vorlex::lv2::kPortEvents, atoms.data());
        // The transport input stays empty: this host sends everything on the first.
        empty.atom.type = l.m.id(LV2_ATOM__Sequence);
        empty.atom.size = sizeof(LV2_Atom_Sequence_Body);
        d->connect_port(h, vorlex::lv2::kPortTransport, &empty);
        d->activate(h);
        // The host's Position: forged once, its moving values rewritten in place each
        // cycle as a host keeps its own buffer, so that the case counts the plug-in's work.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &l.m.map);
        LV2_Atom_Forge_Frame seq, obj;
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atoms.data()),
                                  atoms.size() * 8);
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj, 0, l.m.id(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, l.m.id(LV2_TIME__frame));
        frameBody = &deref<LV2_Atom_Long>(forge, lv2_atom_forge_long(&forge, 0))->body;
        lv2_atom_forge_key(&forge, l.m.id(LV2_TIME__bar));
        barBody = &deref<LV2_Atom_Long>(forge, lv2_atom_forge_long(&forge, 0))->body;
        lv2_atom_forge_key(&forge, l.m.id(LV2_TIME__barBeat));
        barBeatBody = &deref<LV2_Atom_Float>(forge, lv2_atom_forge_float(&forge, 0.f))->body;
        lv2_atom_forge_key(&forge, l.m.id(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(kTempo));
        lv2_atom_forge_key(&forge, l.m.id(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_pop(&forge, &obj);
        lv2_atom_forge_pop(&forge, &seq);
    }
    ~Lv2Idle() {
        if (h) {
            d->deactivate(h);
            d->cleanup(h);
        }
    }
    template <class Atom> static Atom* deref(LV2_Atom_Forge& forge, LV2_Atom_Forge_Ref ref) {
        return reinterpret_cast<Atom*>(lv2_atom_forge_deref(&forge, ref));
    }
    void block() {
        // A Position every cycle, as Ardour and Carla send it.
        *frameBody = sample;
        *barBody = bar;
        *barBeatBody = static_cast<float>(beatInBar);
        d->run(h, frames);
        sample += frames;
        beatInBar += beatsPerBlock;
        if (beatInBar >= 4.0) {
            beatInBar -= 4.0;
            ++bar;
        }
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
};

// ---------------------------------------------------------------- the floor

void setUpFloor(FloorChannel& c, int bits) {
    _filter_chamberlin_multimode_struct svf;
    filter_chamberlin_multimode_init(&svf);
    filter_chamberlin_multimode_set_attr(&svf, kFilterAttrMode, 1.f);
    filter_chamberlin_multimode_set_attr(&svf, kFilterAttrFrequency, 200.f);
    hvsp_filter_rbj_low_pass lp;
    lp.setAudioSamplingRate(static_cast<float>(kRate));
    lp.setFrequency(8000.f);
    c.setBits(bits);
    c.copyCoefficients(svf, lp);
}

struct FloorChain {
    Signal s;
    FloorChannel l, r;
    const FloorGains gains{0.9f, 0.7f, 0.6f, 0.8f, 1.f};
    const char* error = nullptr;
    int32_t frames;
    explicit FloorChain(int32_t n) : s(n), frames(n) {
        setUpFloor(l, 12);
        setUpFloor(r, 12);
    }
    void block() {
        floorChainBlock(l, r, gains, s.inL.data(), s.inR.data(), s.outL.data(), s.outR.data(),
                        frames);
        benchmark::DoNotOptimize(s.outL.data());
        benchmark::ClobberMemory();
    }
};

template <class Case> void timed(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Case c(frames);
    if (c.error) {
        state.SkipWithError(c.error);
        return;
    }
    for (auto _ : state) {
        c.block();
    }
    setPerFrame(state, frames);
    if (c.error) {
        state.SkipWithError(c.error);
    }
}

void BM_FloorChain(benchmark::State& state) {
    timed<FloorChain>(state);
}
void BM_VstBusy(benchmark::State& state) {
    timed<VstBusy>(state);
}
void BM_VstIdle(benchmark::State& state) {
    timed<VstIdle>(state);
}
void BM_AdapterIdle(benchmark::State& state) {
    timed<AdapterIdle>(state);
}
void BM_ClapIdle(benchmark::State& state) {
    timed<ClapIdle>(state);
}
void BM_Lv2Idle(benchmark::State& state) {
    timed<Lv2Idle>(state);
}

// The engine's case and the floor chain in alternating batches, each batch timed on its
// own: what the machine's load does to one it does to the other, so their ratio holds
// from run to run where two benchmarks seconds apart do not.
template <class Case> void againstFloor(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Case c(frames);
    FloorChain floor(frames);
    if (c.error) {
        state.SkipWithError(c.error);
        return;
    }
    constexpr int kBatch = 8;
    double caseNs = 0, floorNs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            floor.block();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            c.block();
        }
        const auto t2 = Clock::now();
        floorNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        caseNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["ratio"] = floorNs > 0 ? caseNs / floorNs : 0;
}

void BM_BusyAgainstFloor(benchmark::State& state) {
    againstFloor<VstBusy>(state);
}
void BM_IdleAgainstFloor(benchmark::State& state) {
    againstFloor<VstIdle>(state);
}

// ---------------------------------------------------------------- counted in instructions

// The same cases counted by callgrind: the machine's load changes their times
// by up to a half between runs, never their instructions. Run under
// `valgrind --tool=callgrind --collect-atstart=no`, each case's count goes to a
// dump of its own, named after its benchmark; a few seconds of audio each, so a
// busy program's bars average out.
constexpr double kCountedSeconds = 4.0;

template <class Case> bool countCase(const char* name, int32_t frames) {
    Case c(frames);
    if (c.error) {
        std::fprintf(stderr, "%s: %s\n", name, c.error);
        return false;
    }
    for (int i = 0; i < 64; ++i) { // past the first blocks' one-off work
        c.block();
    }
    const int blocks = static_cast<int>(kCountedSeconds * kRate / frames);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < blocks; ++i) {
        c.block();
    }
    CALLGRIND_TOGGLE_COLLECT;
    const std::string dump = std::string(name) + "/" + std::to_string(frames) + " " +
                             std::to_string(static_cast<double>(blocks) * frames);
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    return !c.error;
}

int countInstructions() {
    bool ok = true;
    for (int32_t frames : {32, 512}) {
        ok &= countCase<FloorChain>("BM_FloorChain", frames);
        ok &= countCase<VstBusy>("BM_VstBusy", frames);
        ok &= countCase<VstIdle>("BM_VstIdle", frames);
        ok &= countCase<AdapterIdle>("BM_AdapterIdle", frames);
        ok &= countCase<ClapIdle>("BM_ClapIdle", frames);
        ok &= countCase<Lv2Idle>("BM_Lv2Idle", frames);
    }
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------- creating instances

// VSTPluginMain and effOpen, the module already loaded; closing is not counted.
void BM_VstCreate(benchmark::State& state) {
    const bench::VstEntry entry = vstEntry();
    for (auto _ : state) {
        AEffect* e = entry ? entry(&bench::vstHost) : nullptr;
        if (!e) {
            state.SkipWithError("cannot open " VORLEX_VST_PATH);
            return;
        }
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
        state.PauseTiming();
        e->dispatcher(e, effClose, 0, 0, nullptr, 0);
        state.ResumeTiming();
    }
}

void BM_Lv2Instantiate(benchmark::State& state) {
    Lv2& l = lv2();
    for (auto _ : state) {
        LV2_Handle h = l.instantiate();
        if (!h) {
            state.SkipWithError("cannot instantiate " VORLEX_LV2_PATH);
            return;
        }
        state.PauseTiming();
        l.d->cleanup(h);
        state.ResumeTiming();
    }
}

// create_plugin and init.
void BM_ClapCreate(benchmark::State& state) {
    ClapTestHost host;
    std::string why;
    const auto* f =
        host.load(VORLEX_CLAP_PATH, &why)
            ? static_cast<const clap_plugin_factory*>(host.factory(CLAP_PLUGIN_FACTORY_ID))
            : nullptr;
    for (auto _ : state) {
        const clap_plugin* p = f ? f->create_plugin(f, &host.host, "com.halvane.vorlex") : nullptr;
        if (!p || !p->init(p)) {
            state.SkipWithError("cannot create the CLAP plug-in");
            return;
        }
        state.PauseTiming();
        p->destroy(p);
        state.ResumeTiming();
    }
}

// ---------------------------------------------------------------- in a process of its own

bool haveDisplay = false;

// Runs the probe and reads its "name value" lines; empty when it failed.
std::map<std::string, double> probe(const std::string& args, const std::string& prefix = "") {
    std::map<std::string, double> result;
    const std::string command = prefix + VORLEX_PROBE_PATH " " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        return result;
    }
    char name[64];
    double value = 0;
    while (std::fscanf(p, "%63s %lf", name, &value) == 2) {
        result[name] = value;
    }
    if (pclose(p) != 0) {
        result.clear();
    }
    return result;
}

// Resident memory added by each instance past the first, none with an editor.
void BM_RssPerInstance(benchmark::State& state) {
    double one = 0, nine = 0, base = 0;
    for (auto _ : state) {
        auto a = probe("rss " VORLEX_VST_PATH " 1");
        auto b = probe("rss " VORLEX_VST_PATH " 9");
        if (a.empty() || b.empty()) {
            state.SkipWithError("the probe failed");
            return;
        }
        base = a["rss_before"];
        one = a["rss_after"];
        nine = b["rss_after"];
    }
    state.counters["per_instance_bytes"] = (nine - one) / 8;
    state.counters["first_instance_bytes"] = one - base;
}

void BM_Rss64WithEditor(benchmark::State& state) {
    if (!haveDisplay) {
        state.SkipWithError("no Xvfb");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto r = probe("rss " VORLEX_VST_PATH " 64 editor");
        if (r.empty()) {
            state.SkipWithError("the probe failed");
            return;
        }
        total = r["rss_after"];
    }
    state.counters["total_bytes"] = total;
}

void editorOpen(benchmark::State& state, const char* which) {
    if (!haveDisplay) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        auto r = probe("editor " VORLEX_VST_PATH);
        if (r.empty()) {
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(r[which] * 1e-9);
    }
}
// What a host's scanner does in a process of its own: dlopen, main, open, close, dlclose.
void BM_VstScan(benchmark::State& state) {
    for (auto _ : state) {
        auto r = probe("scan " VORLEX_VST_PATH);
        if (r.empty()) {
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(r["scan_ns"] * 1e-9);
    }
}

void BM_EditorOpenFirst(benchmark::State& state) {
    editorOpen(state, "first_ns");
}
void BM_EditorOpenSecond(benchmark::State& state) {
    editorOpen(state, "second_ns");
}

// An open editor idled at 30 per second while the instance plays busy audio: thread CPU
// per idle and per thirtieth of a second of audio.
void BM_EditorIdle(benchmark::State& state) {
    if (!haveDisplay) {
        state.SkipWithError("no Xvfb");
        return;
    }
    double idle = 0, audio = 0;
    for (auto _ : state) {
        auto r = probe("idle " VORLEX_VST_PATH " 150");
        if (r.empty()) {
            state.SkipWithError("the probe failed");
            return;
        }
        idle = r["idle_cpu_ns"];
        audio = r["audio_cpu_ns"];
        state.SetIterationTime(idle * 1e-9);
    }
    state.counters["idle_cpu_ns"] = idle;
    state.counters["audio_cpu_ns"] = audio;
    state.counters["core_share"] = idle * 30 / 1e9;
}

// The same counted in instructions by callgrind, over a fixed run.
double callgrindInstructions(const std::string& function, int rounds) {
    const std::string out = "/tmp/vorlex-bench-callgrind." + std::to_string(getpid());
    const std::string prefix = "valgrind --tool=callgrind --callgrind-out-file=" + out +
                               " --toggle-collect=" + function + " ";
    if (probe("idle " VORLEX_VST_PATH " " + std::to_string(rounds), prefix).empty()) {
        return -1;
    }
    std::ifstream f(out);
    std::string line;
    double total = -1;
    while (std::getline(f, line)) {
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
            total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    std::remove(out.c_str());
    return total < 0 ? -1 : total / rounds;
}

void BM_EditorIdleInstructions(benchmark::State& state) {
    if (!haveDisplay || std::system("valgrind --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("no Xvfb or no valgrind");
        return;
    }
    double idle = -1, audio = -1;
    for (auto _ : state) {
        idle = callgrindInstructions("*probeIdle*", 20);
        audio = callgrindInstructions("*probeAudio*", 20);
    }
    if (idle <= 0 || audio <= 0) {
        state.SkipWithError("callgrind failed");
        return;
    }
    state.counters["idle_instructions"] = idle;
    state.counters["audio_instructions"] = audio;
}

// The in-process cases counted by callgrind in a child process: instructions per
// frame of each, as counters named after the timed benchmarks.
void BM_EntryInstructions(benchmark::State& state) {
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("no valgrind");
        return;
    }
    const std::string out = "/tmp/vorlex-entry-callgrind." + std::to_string(getpid());
    std::map<std::string, double> perFrame;
    for (auto _ : state) {
        const std::string command =
            "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out +
            " /proc/" + std::to_string(getpid()) + "/exe --count-instructions >/dev/null 2>&1";
        const bool ran = std::system(command.c_str()) == 0;
        // Every dump is a file of its own, numbered after the output's name.
        for (int n = 1; n < 64; ++n) {
            const std::string path = out + "." + std::to_string(n);
            std::ifstream f(path);
            if (!f) {
                break;
            }
            std::string line, name;
            double frames = 0, total = -1;
            while (std::getline(f, line)) {
                const std::string desc = "desc: Trigger: Client Request: ";
                if (line.rfind(desc, 0) == 0) {
                    std::istringstream(line.substr(desc.size())) >> name >> frames;
                } else if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
                    total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
                }
            }
            std::remove(path.c_str());
            if (ran && !name.empty() && frames > 0 && total >= 0) {
                perFrame[name] = total / frames;
            }
        }
        std::remove(out.c_str());
        if (!ran) {
            state.SkipWithError("callgrind failed");
            return;
        }
    }
    for (const auto& [name, value] : perFrame) {
        state.counters[name] = value;
    }
}

void blocks(benchmark::internal::Benchmark* b) {
    b->Arg(32)->Arg(512);
}

} // namespace

BENCHMARK(BM_FloorChain)->Apply(blocks);
BENCHMARK(BM_VstBusy)->Apply(blocks);
BENCHMARK(BM_VstIdle)->Apply(blocks);
BENCHMARK(BM_AdapterIdle)->Apply(blocks);
BENCHMARK(BM_ClapIdle)->Apply(blocks);
BENCHMARK(BM_Lv2Idle)->Apply(blocks);
BENCHMARK(BM_BusyAgainstFloor)->Arg(32)->Arg(512)->MinTime(2.0)->Repetitions(1);
BENCHMARK(BM_IdleAgainstFloor)->Arg(512)->MinTime(2.0)->Repetitions(1);
BENCHMARK(BM_EntryInstructions)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_VstCreate)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(1);
BENCHMARK(BM_Lv2Instantiate)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(1);
BENCHMARK(BM_ClapCreate)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(1);
BENCHMARK(BM_VstScan)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(1);
BENCHMARK(BM_EditorOpenFirst)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(1);
BENCHMARK(BM_EditorOpenSecond)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(1);
BENCHMARK(BM_EditorIdle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK(BM_EditorIdleInstructions)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_RssPerInstance)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_Rss64WithEditor)->Iterations(1)->Repetitions(1);

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0) {
        return countInstructions();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The editor's figures come from an X server of the bench's own.
    XvfbServer server;
    haveDisplay = server.start("1280x1024x24");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    return 0;
}
