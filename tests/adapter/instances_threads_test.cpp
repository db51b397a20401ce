// SPDX-License-Identifier: MIT
// Hosts make and free instances on any thread, several at once (a session loading its tracks in
// parallel, a scanner's workers). Eight threads each make, run a few blocks of and free
// instances of every edition, through the modules' own entry points.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "editions/clap/clap_abi.h"
#include "editions/lv2/vorlex_lv2.h"
#include "platform/vst/aeffect.h"
#include "tests/lv2/lv2_urid_map.h"
#include "tests/support/keep_pixman.h"

namespace {

// Loads the VST 2.4, LV2 and CLAP binaries in turn and makes, runs and frees their instances on
// several threads at once. Each test resolves the module's exported entry on the main thread, then
// hands onEightThreads a work function that makes one instance, runs it over an Audio and tears it
// down. The entry, descriptor or factory and an atomic failure count are shared by the workers,
// while instances, buffers and host structures belong to one call of the work. The main thread
// reads the count once the workers are joined, and the module is closed last.
constexpr int kThreads = 8;
// Rounds follow each other without a new barrier, so a test makes 8 * 3 = 24 instances and one
// thread's teardown can overlap another's construction.
constexpr int kRounds = 3;
constexpr uint32_t kBlock = 256;
constexpr int kBlocks = 4;

// Owns the dlopen handle; a copy would close it a second time, so copying is deleted. Each test
// declares its Module first, which makes it the last local destroyed, after the joined workers
// have stopped running the module's code.
class Module {
public:
    // The module itself unloads, so that what it leaves behind is reported.
    explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        keepPixmanLoaded();
    }
    ~Module() {
        if (handle) {
            dlclose(handle);
        }
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // After a failed dlopen this gives null, so the caller's ASSERT_NE covers both a module that
    // did not load and a missing symbol. Passing the null handle on would make glibc search the
    // whole process instead.
    void* symbol(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }

private:
    void* handle;
};

// Starts every thread at once, so that constructions overlap.
void onEightThreads(const std::function<void()>& work) {
    // Starts at 8 and loses one per thread; nobody leaves the spin below until the last thread has
    // arrived. The lambdas hold it by reference, which is sound because every thread is joined
    // before this function returns.
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                // Yielding lets threads that have not arrived yet get a core when there are fewer
                // than eight.
                std::this_thread::yield();
            }
            for (int r = 0; r < kRounds; ++r) {
                // The same function object runs on all threads together, so whatever it captures
                // by reference must bear concurrent use. A return inside it ends that round only.
                work();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

bool allFinite(const std::vector<float>& v) {
    for (float x : v) {
        if (!std::isfinite(x)) {
            return false;
        }
    }
    return true;
}

// Holds a constant +0.25 on the left input and -0.25 on the right. The pointer arrays are
// initialised from the vectors and so must be declared after them; a copied Audio would still
// point into the original's buffers.
struct Audio {
    std::vector<float> inL = std::vector<float>(kBlock, 0.25f);
    std::vector<float> inR = std::vector<float>(kBlock, -0.25f);
    std::vector<float> outL = std::vector<float>(kBlock, 0.f);
    std::vector<float> outR = std::vector<float>(kBlock, 0.f);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    bool finite() const { return allFinite(outL) && allFinite(outR); }
};

// ------------------------------------------------------------------------------ VST 2.4

VstTimeInfo playingTime() {
    // Value-initialised, so ppqPos starts at 0; the flags tell the plug-in that the transport runs
    // and that tempo and position are filled in.
    VstTimeInfo t{};
    t.sampleRate = 44100;
    t.tempo = 120;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
    return t;
}

// Each instance asks for the time through the one callback; each thread has its own.
thread_local VstTimeInfo tTime = playingTime();

intptr_t vstCallback(AEffect* /*effect*/, int32_t opcode, int32_t /*index*/, intptr_t /*value*/,
                     void* /*ptr*/, float /*opt*/) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        // The address is that of the calling thread's own record, so a callback made from within
        // processReplacing sees the position its own thread advances, with no lock.
        return reinterpret_cast<intptr_t>(&tTime);
    default:
        return 0;
    }
}

TEST(InstancesOnThreads, Vst24EntryMakesRunsAndFreesInstancesOnEightThreadsAtOnce) {
    Module module(VORLEX_PLUGIN_PATH);
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(module.symbol("VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    std::atomic<int> failures{0};
    onEightThreads([&] {
        AEffect* e = entry(&vstCallback);
        if (!e) {
            // No instance exists to close here, so the round just counts as failed.
            failures.fetch_add(1);
            return;
        }
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
        // The rate travels in the float argument and the block size in value; both are set before
        // effMainsChanged switches processing on.
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.f);
        e->dispatcher(e, effSetBlockSize, 0, kBlock, nullptr, 0);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
        ERect* rect = nullptr;
        // The effect writes a pointer to its own rectangle through ptr. No editor is opened; rect
        // stays null if nothing is written, which the check after the loop counts as a failure.
        e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0);
        Audio audio;
        for (int b = 0; b < kBlocks; ++b) {
            e->processReplacing(e, audio.in, audio.out, static_cast<int32_t>(kBlock));
            // 120 beats a minute is 2 a second, so 256 frames advance the position by 256 * 2 /
            // 44100, about 0.0116 quarter notes. It keeps growing over the rounds of one thread.
            tTime.ppqPos += kBlock * 2.0 / 44100.0;
        }
        if (!audio.finite() || !rect || rect->right <= 0) {
            failures.fetch_add(1);
        }
        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0);
        // The effect frees itself on effClose, so e must not be touched afterwards.
        e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    });
    EXPECT_EQ(failures.load(), 0);
}

// ------------------------------------------------------------------------------ LV2

TEST(InstancesOnThreads, Lv2InstantiateRunsAndCleansUpOnEightThreadsAtOnce) {
    Module module(VORLEX_LV2_BINARY);
    using Descriptor = const LV2_Descriptor* (*)(uint32_t);
    auto descriptor = reinterpret_cast<Descriptor>(module.symbol("lv2_descriptor"));
    ASSERT_NE(descriptor, nullptr);
    const LV2_Descriptor* d = descriptor(0);
    ASSERT_NE(d, nullptr);
    std::atomic<int> failures{0};
    onEightThreads([&] {
        UridMap urids; // a host's map is its own business; one per thread keeps it simple
        const LV2_Feature mapFeature{LV2_URID__map, &urids.map};
        // The feature list has no count; the null entry ends it.
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        LV2_Handle h = d->instantiate(d, 44100, VORLEX_LV2_BUNDLE, features);
        if (!h) {
            failures.fetch_add(1);
            return;
        }
        Audio audio;
        // An empty event sequence, as a host sends between notes.
        alignas(8) uint8_t events[64] = {};
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(events);
        seq->atom.type = urids.id(LV2_ATOM__Sequence);
        // An atom's size leaves out its header, so a sequence without events still counts its body
        // (unit and pad) rather than 0.
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        float controls[vorlex::lv2::kNumControls] = {};
        d->connect_port(h, vorlex::lv2::kPortInL, audio.inL.data());
        d->connect_port(h, vorlex::lv2::kPortInR, audio.inR.data());
        d->connect_port(h, vorlex::lv2::kPortOutL, audio.outL.data());
        d->connect_port(h, vorlex::lv2::kPortOutR, audio.outR.data());
        d->connect_port(h, vorlex::lv2::kPortEvents, events);
        // Both atom inputs can share one buffer because it holds no events.
        d->connect_port(h, vorlex::lv2::kPortTransport, events);
        for (uint32_t i = 0; i < vorlex::lv2::kNumControls; ++i) {
            // The port keeps a pointer, not a value, so controls has to outlive the runs; each
            // control reads 0.
            d->connect_port(h, vorlex::lv2::controlPort(i), &controls[i]);
        }
        // LV2 lets a plug-in leave activate and deactivate null, unlike run and cleanup.
        if (d->activate) {
            d->activate(h);
        }
        for (int b = 0; b < kBlocks; ++b) {
            d->run(h, kBlock);
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body); // the host refills it each block
        }
        if (!audio.finite()) {
            failures.fetch_add(1);
        }
        if (d->deactivate) {
            d->deactivate(h);
        }
        d->cleanup(h);
    });
    EXPECT_EQ(failures.load(), 0);
}

// ------------------------------------------------------------------------------ CLAP

TEST(InstancesOnThreads, ClapCreatePluginInitRunsAndDestroysOnEightThreadsAtOnce) {
    Module module(VORLEX_CLAP_PATH);
    // clap_entry is a data symbol: dlsym gives the address of the structure itself, not of a
    // function to call.
    auto* entry = static_cast<const clap_plugin_entry*>(module.symbol("clap_entry"));
    ASSERT_NE(entry, nullptr);
    // The entry is the main thread's; the factory is thread-safe.
    ASSERT_TRUE(entry->init(VORLEX_CLAP_PATH));
    const auto* factory =
        static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ASSERT_GE(factory->get_plugin_count(factory), 1u);
    const char* id = factory->get_plugin_descriptor(factory, 0)->id;
    std::atomic<int> failures{0};
    onEightThreads([&] {
        // The plug-in is given a pointer to this structure, so it must live until destroy; as a
        // local of the work it does.
        clap_host host{};
        host.version = CLAP_VERSION_IMPLEMENTED;
        host.name = "threads test";
        host.vendor = host.url = host.version_text = "";
        host.get_extension = [](const clap_host*, const char*) -> const void* { return nullptr; };
        host.request_restart = host.request_process =
            host.request_callback = [](const clap_host*) {};
        const clap_plugin* p = factory->create_plugin(factory, &host, id);
        // The || chain stops at the first refusal, so each step runs only once the one before it
        // has succeeded, and a refusal counts once.
        if (!p || !p->init(p) || !p->activate(p, 44100, 1, kBlock) || !p->start_processing(p)) {
            failures.fetch_add(1);
            if (p) {
                p->destroy(p);
            }
            return;
        }
        Audio audio;
        clap_audio_buffer in{audio.in, nullptr, 2, 0, 0};
        clap_audio_buffer out{audio.out, nullptr, 2, 0, 0};
        clap_input_events noEvents{
            nullptr, [](const clap_input_events*) -> uint32_t { return 0; },
            [](const clap_input_events*, uint32_t) -> const clap_event_header* { return nullptr; }};
        clap_output_events sink{
            nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};
        for (int b = 0; b < kBlocks; ++b) {
            clap_process process{};
            // Steady time counts frames from the first block: 0, 256, 512, 768.
            process.steady_time = static_cast<int64_t>(b) * kBlock;
            process.frames_count = kBlock;
            process.audio_inputs = &in;
            process.audio_outputs = &out;
            process.audio_inputs_count = 1;
            process.audio_outputs_count = 1;
            process.in_events = &noEvents;
            process.out_events = &sink;
            if (p->process(p, &process) == CLAP_PROCESS_ERROR) {
                failures.fetch_add(1);
            }
        }
        if (!audio.finite()) {
            failures.fetch_add(1);
        }
        // Teardown undoes the set-up in reverse: processing stops before deactivation, and
        // deactivation comes before destroy.
        p->stop_processing(p);
        p->deactivate(p);
        p->destroy(p);
    });
    // Runs after all workers are joined, and before the Module's destructor unloads the code.
    entry->deinit();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
