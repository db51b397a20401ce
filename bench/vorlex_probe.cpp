// SPDX-License-Identifier: MIT
// One measurement in a fresh process, so that nothing an earlier one loaded,
// decoded or touched is counted or saved again. The entry-point benchmark runs it
// and reads the "name value" lines it prints.
//
//   vorlex_probe rss PLUGIN COUNT [editor]  resident bytes before loading and after
//                                           COUNT playing instances (one editor open)
//   vorlex_probe editor PLUGIN              the first editor open in the process, then
//                                           a second instance's, in nanoseconds
//   vorlex_probe idle PLUGIN ROUNDS         an open editor idled 30 times per second of
//                                           busy audio: thread CPU of both parts
//   vorlex_probe scan PLUGIN                what a host's scanner does: dlopen, main,
//                                           open, close, dlclose, in nanoseconds
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/plugin_host.h"

namespace {

using bench::kRate;

constexpr int32_t kBlock = 490; // three blocks between two idles at 30 per second

struct Audio {
    std::vector<float> inL, inR, outL, outR;
    Audio() : inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) {
            inL[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.031));
            inR[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.047));
        }
    }
    void run(AEffect* e) {
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        e->processReplacing(e, ins, outs, kBlock);
        bench::advanceClock(kBlock);
    }
};

double threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double wallNs() {
    return std::chrono::duration<double, std::nano>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Window {
    Display* dpy = nullptr;
    ::Window w = 0;
    bool open() {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            std::fprintf(stderr, "no X display\n");
            return false;
        }
        w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 800, 400, 0, 0, 0);
        XMapWindow(dpy, w);
        XSync(dpy, False);
        return true;
    }
    void* handle() const { return reinterpret_cast<void*>(w); }
};

// Kept out of line, so that callgrind can count each part on its own
// (--toggle-collect=probeIdle or probeAudio).
__attribute__((noinline)) void probeIdle(AEffect* e) {
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
}
__attribute__((noinline)) void probeAudio(AEffect* e, Audio& a) {
    for (int i = 0; i < 3; ++i) {
        a.run(e);
    }
}

// The same work as one round, kept apart from what callgrind counts.
__attribute__((noinline)) void settle(AEffect* e, Audio& a) {
    for (int i = 0; i < 3; ++i) {
        a.run(e);
    }
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
}

int rss(bench::VstEntry entry, int count, bool editor) {
    std::vector<AEffect*> effects;
    Audio audio;
    for (int i = 0; i < count; ++i) {
        AEffect* e =
            bench::openVst(entry, kBlock, i % 4 == 0 ? bench::kBusyProgram : bench::kIdleProgram);
        if (!e) {
            return 1;
        }
        effects.push_back(e);
    }
    // Two seconds of play each, so the buffers a playing instance touches are resident.
    for (int b = 0; b < static_cast<int>(2 * kRate) / kBlock; ++b) {
        for (AEffect* e : effects) {
            audio.run(e);
        }
    }
    Window window;
    if (editor) {
        if (!window.open() || effects.empty() ||
            !effects[0]->dispatcher(effects[0], effEditOpen, 0, 0, window.handle(), 0)) {
            return 1;
        }
        for (int i = 0; i < 30; ++i) {
            probeAudio(effects[0], audio);
            probeIdle(effects[0]);
        }
    }
    std::printf("rss_after %.0f\n", bench::residentBytes());
    return 0;
}

int editorOpen(bench::VstEntry entry) {
    AEffect* a = bench::openVst(entry, kBlock, bench::kBusyProgram);
    AEffect* b = bench::openVst(entry, kBlock, bench::kBusyProgram);
    Window wa, wb;
    if (!a || !b || !wa.open() || !wb.open()) {
        return 1;
    }
    // An open counts until the editor has drawn once.
    double t = wallNs();
    if (!a->dispatcher(a, effEditOpen, 0, 0, wa.handle(), 0)) {
        return 1;
    }
    probeIdle(a);
    const double first = wallNs() - t;
    t = wallNs();
    if (!b->dispatcher(b, effEditOpen, 0, 0, wb.handle(), 0)) {
        return 1;
    }
    probeIdle(b);
    const double second = wallNs() - t;
    std::printf("first_ns %.0f\nsecond_ns %.0f\n", first, second);
    return 0;
}

int idle(bench::VstEntry entry, int rounds) {
    AEffect* e = bench::openVst(entry, kBlock, bench::kBusyProgram);
    Window window;
    Audio audio;
    if (!e || !window.open() || !e->dispatcher(e, effEditOpen, 0, 0, window.handle(), 0)) {
        return 1;
    }
    for (int i = 0; i < 10; ++i) { // settled: the first draws are the open's, not counted
        settle(e, audio);
    }
    double idleNs = 0, audioNs = 0;
    for (int i = 0; i < rounds; ++i) {
        double t = threadCpuNs();
        probeAudio(e, audio);
        audioNs += threadCpuNs() - t;
        t = threadCpuNs();
        probeIdle(e);
        idleNs += threadCpuNs() - t;
    }
    std::printf("idle_cpu_ns %.0f\naudio_cpu_ns %.0f\nrounds %d\n", idleNs / rounds,
                audioNs / rounds, rounds);
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
    bench::closeVst(e);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vorlex_probe rss|editor|idle|scan PLUGIN [COUNT] [editor]\n");
        return 2;
    }
    const std::string mode = argv[1];
    bench::resetClock();
    if (mode == "scan") {
        const double t = wallNs();
        void* m = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        const bench::VstEntry entry = bench::vstEntry(m);
        AEffect* e = entry ? entry(&bench::vstHost) : nullptr;
        if (!e) {
            return 1;
        }
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0);
        dlclose(m);
        std::printf("scan_ns %.0f\n", wallNs() - t);
        return 0;
    }
    std::printf("rss_before %.0f\n", bench::residentBytes());
    const bench::VstEntry entry = bench::vstEntry(bench::openModule(argv[2]));
    if (!entry) {
        return 1;
    }
    const int count = argc > 3 ? std::atoi(argv[3]) : 1;
    if (mode == "rss") {
        return rss(entry, count, argc > 4 && std::strcmp(argv[4], "editor") == 0);
    }
    if (mode == "editor") {
        return editorOpen(entry);
    }
    if (mode == "idle") {
        return idle(entry, count > 0 ? count : 30);
    }
    return 2;
}
