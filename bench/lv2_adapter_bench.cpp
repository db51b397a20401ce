// SPDX-License-Identifier: MIT
// What the LV2 edition costs beside the VST edition: the same busy effect,
// once called directly through its VST 2.4 record and once through the LV2
// adapter (ports read, a Position in every cycle as some hosts send it, the
// core building the time record). Counters give frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "editions/lv2/lv2_plugin.h"
#include "platform/vst/aeffect.h"
#include "tests/lv2/lv2_urid_map.h"

// Both entry points are resolved by the linker, not looked up with dlsym, so this program has to
// be linked with the code of both editions.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);
extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr double kRate = 44100;
constexpr double kTempo = 120;

// Shared between BM_Direct, which moves it on after every block, and benchHost, which hands out
// its address. Access is unsynchronised, so BM_Direct has to stay on one thread.
VstTimeInfo gTime{};

// Only the version and the time record are answered; any other opcode gets 0. The time request
// ignores which fields were asked for and returns the same static record, so the pointer stays
// valid between calls.
intptr_t benchHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == audioMasterVersion) {
        return 2400;
    }
    if (opcode == audioMasterGetTime) {
        return reinterpret_cast<intptr_t>(&gTime);
    }
    return 0;
}

// Every step fires and the whole chain works.
template <class Set> void busy(Set set) {
    set(15, 0.f);  // filters sweep
    set(7, 1.f);   // direction mode
    set(8, 0.5f);  // direction randomize
    set(20, 0.5f); // bits
    set(11, 0.6f);
    set(13, 0.3f);
    set(22, 0.6f);
}

struct Signal {
    std::vector<float> inL, inR, outL, outR;
    explicit Signal(int32_t n) : inL((size_t)n), inR((size_t)n), outL((size_t)n), outR((size_t)n) {
        for (int32_t i = 0; i < n; ++i) {
            // The steps are radians per sample: at 44100 Hz, 0.031 gives about 218 Hz on the left
            // and 0.047 about 330 Hz on the right. The same block is replayed each iteration, so
            // the phase restarts at every block boundary.
            inL[(size_t)i] = 0.5f * std::sin((float)i * 0.031f);
            inR[(size_t)i] = 0.5f * std::sin((float)i * 0.047f);
        }
    }
};

void BM_Direct(benchmark::State& state) {
    const auto frames = (int32_t)state.range(0);
    AEffect* e = VSTPluginMain(&benchHost);
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
    // Rate and block size are set before effMainsChanged switches processing on, as VST 2.4
    // expects.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, (float)kRate);
    e->dispatcher(e, effSetBlockSize, 0, frames, nullptr, 0);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
    // The program goes in before busy(), since loading it afterwards would replace the values
    // busy() sets. Keep the number equal to the one in the LV2 case, or the two measure different
    // work.
    e->dispatcher(e, effSetProgram, 0, 26, nullptr, 0);
    busy([e](int32_t id, float v) { e->setParameter(e, id, v); });
    // Google Benchmark may call this function several times while it settles on an iteration
    // count, so the position has to start from zero again.
    gTime = VstTimeInfo{};
    gTime.sampleRate = kRate;
    gTime.tempo = kTempo;
    gTime.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
    Signal s(frames);
    float* ins[2] = {s.inL.data(), s.inR.data()};
    float* outs[2] = {s.outL.data(), s.outR.data()};
    for (auto _ : state) {
        e->processReplacing(e, ins, outs, frames);
        // Frames to quarter notes: 512 frames at 120 BPM and 44100 Hz move the position by about
        // 0.0232.
        gTime.ppqPos += frames * kTempo / (60.0 * kRate);
        gTime.samplePos += frames;
        benchmark::DoNotOptimize(s.outL.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}

void BM_ThroughTheLv2Adapter(benchmark::State& state) {
    const auto frames = (uint32_t)state.range(0);
    UridMap m;
    LV2_Feature mapFeature{LV2_URID__map, &m.map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    const LV2_Descriptor* d = lv2_descriptor(0);
    LV2_Handle h = d->instantiate(d, kRate, "", features);
    // The handle is used as the plug-in object itself, so the program and parameters reach the
    // core without passing through the ports.
    auto* plugin = static_cast<vorlex::lv2::Plugin*>(h);
    plugin->host().setProgram(26);
    busy([plugin](int32_t id, float v) { plugin->host().setParameter(id, v); });
    // The ports hold what the effect holds, as after a host reads a preset.
    float controls[vorlex::lv2::kNumControls];
    for (uint32_t i = 0; i < vorlex::lv2::kNumControls; ++i) {
        controls[i] = plugin->naturalValue(i);
        // The plug-in keeps these addresses, so controls, the signal buffers and atoms must
        // outlive the last run and never be reallocated.
        d->connect_port(h, vorlex::lv2::controlPort(i), &controls[i]);
    }
    Signal s((int32_t)frames);
    d->connect_port(h, vorlex::lv2::kPortInL, s.inL.data());
    d->connect_port(h, vorlex::lv2::kPortInR, s.inR.data());
    d->connect_port(h, vorlex::lv2::kPortOutL, s.outL.data());
    d->connect_port(h, vorlex::lv2::kPortOutR, s.outR.data());
    // 64-bit elements give the 8-byte alignment atoms need; 512 of them make 4096 bytes.
    std::vector<uint64_t> atoms(512);
    d->connect_port(h, vorlex::lv2::kPortEvents, atoms.data());
    d->activate(h);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &m.map);
    // Mapped once, outside the loop, so that URI lookups are not timed.
    const LV2_URID position = m.id(LV2_TIME__Position), bar = m.id(LV2_TIME__bar),
                   barBeat = m.id(LV2_TIME__barBeat), bpm = m.id(LV2_TIME__beatsPerMinute),
                   speed = m.id(LV2_TIME__speed), frame = m.id(LV2_TIME__frame);
    double beat = 0;
    int64_t sample = 0;
    for (auto _ : state) {
        LV2_Atom_Forge_Frame seq, obj;
        // Rewinds the forge so each cycle overwrites the last sequence. The forging is inside the
        // timed loop and counts towards this case.
        lv2_atom_forge_set_buffer(&forge, (uint8_t*)atoms.data(), atoms.size() * 8);
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj, 0, position);
        lv2_atom_forge_key(&forge, frame);
        lv2_atom_forge_long(&forge, sample);
        lv2_atom_forge_key(&forge, bar);
        // Four beats to the bar: beat 9.5 becomes bar 2 with barBeat 1.5.
        lv2_atom_forge_long(&forge, (int64_t)(beat / 4));
        lv2_atom_forge_key(&forge, barBeat);
        lv2_atom_forge_float(&forge, (float)std::fmod(beat, 4.0));
        lv2_atom_forge_key(&forge, bpm);
        lv2_atom_forge_float(&forge, (float)kTempo);
        lv2_atom_forge_key(&forge, speed);
        lv2_atom_forge_float(&forge, 1.0f);
        // Frames close innermost first, the object before the sequence that holds it.
        lv2_atom_forge_pop(&forge, &obj);
        lv2_atom_forge_pop(&forge, &seq);
        d->run(h, frames);
        beat += frames * kTempo / (60.0 * kRate);
        sample += frames;
        benchmark::DoNotOptimize(s.outL.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    d->deactivate(h);
    d->cleanup(h);
}

void blockSizes(benchmark::internal::Benchmark* b) {
    // Costs paid once per block weigh most at 64 frames and are spread thinnest at 4096.
    for (int n : {64, 512, 4096}) {
        b->Arg(n);
    }
}

} // namespace

BENCHMARK(BM_Direct)->Apply(blockSizes);
BENCHMARK(BM_ThroughTheLv2Adapter)->Apply(blockSizes);

BENCHMARK_MAIN();
