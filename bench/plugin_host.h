// SPDX-License-Identifier: MIT
// What the entry-point benchmarks and the probe need of a host: the built modules
// opened with dlopen and reached only through their entry points, a playing
// transport, and the process's resident memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "platform/vst/aeffect.h"

namespace bench {

constexpr double kRate = 44100;
constexpr double kTempo = 120;
constexpr int32_t kIdleProgram = 31; // no step, no random beats
constexpr int32_t kBusyProgram = 26;

// One time record for every instance, as a host hands out in one cycle.
inline VstTimeInfo& timeInfo() {
    static VstTimeInfo t{};
    return t;
}

inline void resetClock() {
    VstTimeInfo& t = timeInfo();
    t = VstTimeInfo{};
    t.sampleRate = kRate;
    t.tempo = kTempo;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying | kVstTimeSigValid;
}

inline void advanceClock(int32_t frames) {
    VstTimeInfo& t = timeInfo();
    t.ppqPos += frames * kTempo / (60.0 * kRate);
    t.samplePos += frames;
}

inline intptr_t vstHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&timeInfo());
    case audioMasterGetCurrentProcessLevel:
        return 2;
    default:
        return 0;
    }
}

using VstEntry = AEffect* (*)(audioMasterCallback);

inline void* openModule(const char* path) {
    void* m = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m) {
        std::fprintf(stderr, "%s\n", dlerror());
    }
    return m;
}

inline VstEntry vstEntry(void* module) {
    return module ? reinterpret_cast<VstEntry>(dlsym(module, "VSTPluginMain")) : nullptr;
}

// Created and opened as a host does before it plays.
inline AEffect* openVst(VstEntry entry, int32_t blockSize, int32_t program) {
    AEffect* e = entry ? entry(&vstHost) : nullptr;
    if (!e) {
        return nullptr;
    }
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->dispatcher(e, effSetBlockSize, 0, blockSize, nullptr, 0);
    e->dispatcher(e, effSetProgram, 0, program, nullptr, 0);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
    e->dispatcher(e, effStartProcess, 0, 0, nullptr, 0);
    return e;
}

inline void closeVst(AEffect* e) {
    if (e) {
        e->dispatcher(e, effStopProcess, 0, 0, nullptr, 0);
        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    }
}

// Resident set size of this process in bytes.
inline double residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) {
        return 0;
    }
    long size = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return n == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace bench
