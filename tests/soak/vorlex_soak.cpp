// SPDX-License-Identifier: MIT
// Soak: several instances of the built plug-in, each driven by an audio thread
// and a state thread the way hosts drive it, for a given length of simulated
// audio. The audio thread plays blocks of 1 to 4096 frames with random
// automation of all 40 parameters, MIDI notes and controllers, tempo, transport
// and position changes, and now and then a new sample rate; the state thread
// changes programs, saves and reloads chunks and loads hostile ones.
//
// Checks: every output sample is finite and within +-8 (inputs stay within
// +-1); every chunk round trip gives back all 40 values and every byte; wrong
// chunk sizes change nothing; resident memory does not grow from one
// checkpoint to the next.
//
// vorlex_soak --plugin Vorlex.so [--minutes M] [--instances N] [--seed S]
// M is simulated audio per instance (VORLEX_SOAK_MINUTES overrides it).
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/aeffect.h"
#include "programs/vorlex_program.h"

namespace {

constexpr int kParams = kNumParams;
constexpr int kPrograms = kNumPrograms;
constexpr int kProgramBytes = kProgramChunkSize;
constexpr int kBankBytes = kBankChunkSize;
// Chunks saved before the appended ids: original records alone, which still load.
constexpr int kOldProgramBytes = kOriginalProgramChunkSize;
constexpr int kOldBankBytes = kOriginalBankChunkSize;

// Where a chunk of `records` programs keeps value k of its record r.
size_t valueOffset(int records, int r, int k) {
    if (k < kNumOriginalParams) {
        return static_cast<size_t>(r) * kOriginalRecordSize + VorlexProgram::kNameSize + 4 * k;
    }
    return static_cast<size_t>(records) * kOriginalRecordSize + kChunkExtensionHeaderSize +
           static_cast<size_t>(r) * kNumAppendedParams * kExtensionBytesPerValue +
           4 * (k - kNumOriginalParams);
}
constexpr int kMaxBlock = 4096;
constexpr float kOutputLimit = 8.f;
constexpr double kRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                             48000, 88200, 96000, 176400, 192000};

std::mutex gReportLock;
std::atomic<long> gFailures{0};

void fail(int instance, const char* what, const std::string& detail) {
    const long n = gFailures.fetch_add(1);
    if (n < 40) {
        std::lock_guard<std::mutex> lock(gReportLock);
        std::fprintf(stderr, "soak: instance %d: %s: %s\n", instance, what, detail.c_str());
    }
}

long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

struct Instance;

intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float);

struct Instance {
    int id = 0;
    AEffect* fx = nullptr;
    std::mt19937_64 audioRng, stateRng;
    VstTimeInfo time{};
    bool timeAvailable = true;
    std::atomic<double> rate{44100.0};
    double simulatedTarget = 0; // seconds
    std::atomic<double> simulated{0};
    std::atomic<bool> done{false};
    // While set, the audio thread sends no automation and no controllers, so
    // that a round trip sees the values it saved.
    std::atomic<bool> quiet{false};
    std::atomic<long> blocks{0};
    long outOfRange = 0;
    float peak = 0;

    intptr_t dispatch(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return fx->dispatcher(fx, op, index, value, ptr, opt);
    }

    std::vector<uint8_t> chunk(bool program) {
        void* data = nullptr;
        const intptr_t size = dispatch(effGetChunk, program ? 1 : 0, 0, &data);
        if (!data || size <= 0) {
            return {};
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    intptr_t load(std::vector<uint8_t> bytes, bool program, intptr_t size) {
        bytes.resize(std::max<size_t>(bytes.size(), size > 0 ? (size_t)size : 0) + 1);
        return dispatch(effSetChunk, program ? 1 : 0, size, bytes.data());
    }
    float value(int k) { return fx->getParameter(fx, k); }

    // -------------------------------------------------------------- audio side

    void changeRate() {
        const double r = kRates[audioRng() % (sizeof kRates / sizeof kRates[0])];
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(r));
        dispatch(effSetBlockSize, 0, kMaxBlock);
        dispatch(effMainsChanged, 0, 1);
        rate = r;
        time.sampleRate = r;
    }

    void moveClock(int frames) {
        std::uniform_real_distribution<double> u(0, 1);
        const double roll = u(audioRng);
        if (roll < 0.002) { // a new tempo, sometimes one no host should send
            const double tempos[] = {20, 60, 90, 120, 133.3, 174, 300, 999, 0, -50, 1e9, NAN};
            time.tempo = tempos[audioRng() % (sizeof tempos / sizeof tempos[0])];
        } else if (roll < 0.004) {
            time.ppqPos = u(audioRng) * 2000.0 - 100.0; // a locate, also before the song
        } else if (roll < 0.005) {
            time.flags ^= kVstTransportPlaying;
        } else if (roll < 0.0055) {
            timeAvailable = !timeAvailable;
        } else if (roll < 0.006) {
            time.tempo = 60.0 + u(audioRng) * 140.0;
        }
        if ((time.flags & kVstTransportPlaying) && std::isfinite(time.tempo)) {
            time.ppqPos += frames * time.tempo / (60.0 * rate.load());
            if (!std::isfinite(time.ppqPos) || std::fabs(time.ppqPos) > 1e12) {
                time.ppqPos = 0;
            }
        }
        time.samplePos += frames;
    }

    void fillInput(float* l, float* r, int frames) {
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        switch (audioRng() % 6) {
        case 0: // noise
            for (int i = 0; i < frames; ++i) {
                l[i] = u(audioRng);
                r[i] = u(audioRng);
            }
            break;
        case 1: { // sine
            const float w = 0.001f + std::fabs(u(audioRng)) * 0.5f;
            const float phase = static_cast<float>(time.samplePos);
            for (int i = 0; i < frames; ++i) {
                l[i] = std::sin((phase + i) * w);
                r[i] = std::cos((phase + i) * w);
            }
            break;
        }
        case 2: // full-scale square
            for (int i = 0; i < frames; ++i) {
                l[i] = r[i] = ((i / 37) & 1) ? 1.f : -1.f;
            }
            break;
        case 3: // DC
            std::fill(l, l + frames, 1.f);
            std::fill(r, r + frames, -1.f);
            break;
        case 4: // clicks
            std::fill(l, l + frames, 0.f);
            std::fill(r, r + frames, 0.f);
            l[0] = 1.f;
            r[frames - 1] = -1.f;
            break;
        default: // silence
            std::fill(l, l + frames, 0.f);
            std::fill(r, r + frames, 0.f);
            break;
        }
    }

    // A few MIDI events: length keys, modifiers, controllers, and bytes that mean nothing.
    void sendMidi(bool withControllers) {
        struct {
            int32_t numEvents;
            intptr_t reserved;
            VstEvent* events[8];
        } list{};
        VstMidiEvent events[8]{};
        const int count = static_cast<int>(audioRng() % 5);
        for (int i = 0; i < count; ++i) {
            VstMidiEvent& e = events[i];
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            e.deltaFrames = static_cast<int32_t>(audioRng() % 64);
            const uint32_t kind = audioRng() % 10;
            const uint32_t bits = static_cast<uint32_t>(audioRng());
            if (kind < 4) {
                e.midiData[0] = static_cast<char>((kind & 1 ? 0x90 : 0x80) | (bits & 15));
                e.midiData[1] = static_cast<char>(44 + (bits >> 4) % 24);
                e.midiData[2] = static_cast<char>((bits >> 12) & 0x7f);
            } else if (kind < 8 && withControllers) {
                e.midiData[0] = static_cast<char>(0xB0 | (bits & 15));
                e.midiData[1] = static_cast<char>((bits >> 4) & 0x7f);
                e.midiData[2] = static_cast<char>((bits >> 12) & 0x7f);
            } else if (kind == 8) {
                e.type = 6; // not a MIDI event
            } else {
                e.midiData[0] = static_cast<char>(bits);
                e.midiData[1] = static_cast<char>(bits >> 8);
                e.midiData[2] = static_cast<char>(bits >> 16);
                if (!withControllers && (e.midiData[0] & 0xF0) == 0xB0) {
                    e.midiData[0] = static_cast<char>(0xF8);
                }
            }
            list.events[i] = reinterpret_cast<VstEvent*>(&e);
        }
        list.numEvents = count;
        dispatch(effProcessEvents, 0, 0, &list);
    }

    int blockSize() {
        switch (audioRng() % 4) {
        case 0:
            return 1 + static_cast<int>(audioRng() % 16);
        case 1:
            return 1 + static_cast<int>(audioRng() % kMaxBlock);
        default: {
            const int sizes[] = {64, 128, 256, 512, 1024, 2048, 4096, 441, 1000};
            return sizes[audioRng() % (sizeof sizes / sizeof sizes[0])];
        }
        }
    }

    void runAudio() {
        std::vector<float> inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        double seconds = 0;
        uint64_t nextRateChange = 0;
        while (seconds < simulatedTarget && gFailures.load() < 1000) {
            if (time.samplePos >= nextRateChange) {
                if (nextRateChange > 0) {
                    changeRate();
                }
                // Every one to five simulated minutes.
                nextRateChange = static_cast<uint64_t>(time.samplePos) +
                                 static_cast<uint64_t>(rate.load() * (60 + audioRng() % 240));
            }
            const bool calm = quiet.load();
            if (!calm) {
                const int moves = static_cast<int>(audioRng() % 4);
                for (int m = 0; m < moves; ++m) {
                    fx->setParameter(fx, static_cast<int32_t>(audioRng() % kParams), u(audioRng));
                }
                if (audioRng() % 5000 == 0) { // every parameter at once, as a host's snapshot
                    for (int k = 0; k < kParams; ++k) {
                        fx->setParameter(fx, k, u(audioRng));
                    }
                }
            }
            sendMidi(!calm);
            const int frames = blockSize();
            fillInput(inL.data(), inR.data(), frames);
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            fx->processReplacing(fx, ins, outs, frames);
            for (int i = 0; i < frames; ++i) {
                for (float s : {outL[i], outR[i]}) {
                    const float a = std::fabs(s);
                    if (!(a <= kOutputLimit)) {
                        if (outOfRange++ < 3) {
                            char text[160];
                            std::snprintf(text, sizeof text,
                                          "%g at %.1f s simulated, rate %.0f, tempo %g, block %d",
                                          s, seconds + i / rate.load(), rate.load(), time.tempo,
                                          frames);
                            fail(id, "output out of range", text);
                        }
                    }
                    peak = std::isfinite(a) ? std::max(peak, a) : INFINITY;
                }
            }
            moveClock(frames);
            seconds += frames / rate.load();
            simulated = seconds;
            blocks.fetch_add(1);
        }
        done = true;
    }

    // -------------------------------------------------------------- state side

    // Waits until the audio thread has started a block with quiet set.
    void hush() {
        quiet = true;
        const long from = blocks.load();
        while (!done.load() && blocks.load() < from + 2) {
            std::this_thread::yield();
        }
    }

    void roundTrip(bool program) {
        hush();
        const int current = static_cast<int>(dispatch(effGetProgram));
        const std::vector<uint8_t> saved = chunk(program);
        const size_t wanted = program ? kProgramBytes : kBankBytes;
        if (saved.size() != wanted) {
            fail(id, "chunk size", std::to_string(saved.size()));
            quiet = false;
            return;
        }
        float values[kParams];
        for (int k = 0; k < kParams; ++k) {
            std::memcpy(&values[k],
                        saved.data() +
                            valueOffset(program ? 1 : kPrograms, program ? 0 : current, k),
                        sizeof values[k]);
        }
        for (int k = 0; k < kParams; ++k) {
            if (values[k] != value(k)) {
                fail(id, "saved value differs from the live one",
                     "id " + std::to_string(k) + ": " + std::to_string(values[k]) + " saved, " +
                         std::to_string(value(k)) + " live, program " + std::to_string(current) +
                         (program ? " (program chunk)" : " (bank)"));
            }
        }
        if (load(saved, program, static_cast<intptr_t>(saved.size())) != 1) {
            fail(id, "own chunk refused", program ? "program" : "bank");
        }
        const std::vector<uint8_t> again = chunk(program);
        if (again != saved) {
            size_t first = 0;
            while (first < again.size() && first < saved.size() && again[first] == saved[first]) {
                ++first;
            }
            fail(id, "round trip changed the chunk", "first at byte " + std::to_string(first));
        }
        for (int k = 0; k < kParams; ++k) {
            if (values[k] != value(k)) {
                fail(id, "round trip changed a value", "id " + std::to_string(k));
            }
        }
        quiet = false;
    }

    void wrongSize() {
        hush();
        const std::vector<uint8_t> before = chunk(false);
        const intptr_t sizes[] = {0,
                                  1,
                                  227,
                                  229,
                                  7295,
                                  7297,
                                  kProgramBytes - 1,
                                  kProgramBytes + 1,
                                  kBankBytes - 1,
                                  kBankBytes + 1,
                                  -228,
                                  100000};
        const intptr_t size = sizes[stateRng() % (sizeof sizes / sizeof sizes[0])];
        const bool program = stateRng() & 1;
        std::vector<uint8_t> junk(size > 0 ? (size_t)size : 0, 0xA5);
        if (load(junk, program, size) != 0) {
            fail(id, "chunk of a wrong size accepted", std::to_string(size));
        }
        if (chunk(false) != before) {
            fail(id, "chunk of a wrong size changed the bank", std::to_string(size));
        }
        quiet = false;
    }

    void hostileChunk() {
        const bool program = stateRng() & 1;
        // Old-format chunks: the extension is checksummed, so random bytes there are refused.
        std::vector<uint8_t> bytes(program ? kOldProgramBytes : kOldBankBytes);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(stateRng());
        }
        // Some values that are no values at all.
        const float odd[] = {NAN, INFINITY, -INFINITY, -1.f, 2.f, 1e30f, -0.f, 1e-40f};
        for (int n = 0; n < 12; ++n) {
            const size_t record = program ? 0 : (stateRng() % kPrograms) * kOriginalRecordSize;
            const float v = odd[stateRng() % (sizeof odd / sizeof odd[0])];
            std::memcpy(bytes.data() + record + 24 + 4 * (stateRng() % kNumOriginalParams), &v, 4);
        }
        if (load(bytes, program, static_cast<intptr_t>(bytes.size())) != 1) {
            fail(id, "chunk of the right size refused", program ? "program" : "bank");
        }
        for (int k = 0; k < kParams; ++k) {
            const float v = value(k);
            if (!(v >= 0.f && v <= 1.f)) {
                fail(id, "hostile chunk left a value out of range", std::to_string(v));
            }
        }
    }

    void runState() {
        char text[256];
        while (!done.load()) {
            switch (stateRng() % 16) {
            case 0:
            case 1:
            case 2:
                dispatch(effSetProgram, 0, static_cast<intptr_t>(stateRng() % kPrograms));
                break;
            case 3:
                roundTrip(true);
                break;
            case 4:
                roundTrip(false);
                break;
            case 5:
                wrongSize();
                break;
            case 6:
                hostileChunk();
                roundTrip(false);
                break;
            case 7:
                fx->setParameter(fx, static_cast<int32_t>(stateRng() % kParams),
                                 static_cast<float>(stateRng() % 1001) / 1000.f);
                break;
            default:
                for (int k = 0; k < kParams; ++k) {
                    std::memset(text, 0, sizeof text);
                    dispatch(effGetParamDisplay, k, 0, text);
                    if (std::strlen(text) > 8) {
                        fail(id, "display text too long", text);
                    }
                }
                dispatch(effGetProgramName, 0, 0, text);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

Instance* gLoading = nullptr; // answers the entry's calls before `user` is set

intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
    Instance* in = effect && effect->user ? static_cast<Instance*>(effect->user) : gLoading;
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        return in && in->timeAvailable ? reinterpret_cast<intptr_t>(&in->time) : 0;
    case audioMasterGetSampleRate:
        return in ? static_cast<intptr_t>(in->rate.load()) : 44100;
    case audioMasterGetBlockSize:
        return kMaxBlock;
    default:
        return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string plugin;
    double minutes = 5;
    int instances = 4;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--plugin") {
            plugin = argv[i + 1];
        } else if (opt == "--minutes") {
            minutes = std::atof(argv[i + 1]);
        } else if (opt == "--instances") {
            instances = std::max(1, std::atoi(argv[i + 1]));
        } else if (opt == "--seed") {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "soak: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    if (const char* env = std::getenv("VORLEX_SOAK_MINUTES")) {
        minutes = std::atof(env);
    }
    if (plugin.empty() || !(minutes > 0)) {
        std::fprintf(stderr, "usage: vorlex_soak --plugin Vorlex.so [--minutes M] "
                             "[--instances N] [--seed S]\n");
        return 2;
    }
    // Large blocks always from the system and back to it when freed, so that
    // resident memory follows what is allocated rather than the heap's history.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    void* lib = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry =
        lib ? reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(lib, "VSTPluginMain"))
            : nullptr;
    if (!entry) {
        std::fprintf(stderr, "soak: cannot load %s: %s\n", plugin.c_str(), dlerror());
        return 2;
    }

    std::vector<Instance> all(static_cast<size_t>(instances));
    for (int i = 0; i < instances; ++i) {
        Instance& in = all[static_cast<size_t>(i)];
        in.id = i;
        in.audioRng.seed(seed * 1000 + 2 * i);
        in.stateRng.seed(seed * 1000 + 2 * i + 1);
        in.simulatedTarget = minutes * 60.0;
        in.rate = kRates[(i * 3 + 5) % (sizeof kRates / sizeof kRates[0])];
        in.time.sampleRate = in.rate;
        in.time.tempo = 120;
        in.time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
        gLoading = &in;
        in.fx = entry(&hostCallback);
        gLoading = nullptr;
        if (!in.fx) {
            std::fprintf(stderr, "soak: the plug-in made no instance\n");
            return 1;
        }
        in.fx->user = &in;
        in.dispatch(effOpen);
        in.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(in.rate.load()));
        in.dispatch(effSetBlockSize, 0, kMaxBlock);
        in.dispatch(effSetProgram, 0, i % kPrograms);
        in.dispatch(effMainsChanged, 0, 1);
    }

    // Resident memory at checkpoints, less the capture buffers of the current
    // rates (four seconds of two float channels each), which follow the rate.
    auto bufferBytes = [&] {
        double sum = 0;
        for (Instance& in : all) {
            sum += in.rate.load() * 4.0 * 2.0 * sizeof(float);
        }
        return static_cast<long>(sum);
    };
    const double total = minutes * 60.0;
    const double checkpoint = total >= 7200 ? 3600.0 : total / 6.0; // hourly in long runs
    std::vector<long> memory;
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (Instance& in : all) {
        threads.emplace_back([&in] { in.runAudio(); });
        threads.emplace_back([&in] { in.runState(); });
    }
    double nextCheck = checkpoint;
    for (;;) {
        bool finished = true;
        double slowest = total;
        for (Instance& in : all) {
            finished = finished && in.done.load();
            slowest = std::min(slowest, in.simulated.load());
        }
        if (slowest >= nextCheck || finished) {
            const long rss = residentBytes();
            memory.push_back(rss - bufferBytes());
            std::printf("soak: %.1f simulated minutes, resident %.1f MB (%.1f MB besides the "
                        "capture buffers)\n",
                        slowest / 60.0, rss / 1048576.0, memory.back() / 1048576.0);
            std::fflush(stdout);
            nextCheck += checkpoint;
        }
        if (finished) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& t : threads) {
        t.join();
    }

    // The first checkpoint is the baseline: caches and tables are warm by then.
    const long slack = 16l << 20;
    for (size_t i = 1; i < memory.size(); ++i) {
        if (memory[i] > memory[0] + slack) {
            fail(-1, "resident memory grew",
                 std::to_string((memory[i] - memory[0]) >> 20) + " MB by checkpoint " +
                     std::to_string(i));
        }
    }
    long outOfRange = 0;
    for (Instance& in : all) {
        std::printf("soak: instance %d: %ld blocks, peak %g, %ld samples out of range\n", in.id,
                    in.blocks.load(), in.peak, in.outOfRange);
        outOfRange += in.outOfRange;
        in.dispatch(effMainsChanged, 0, 0);
        in.dispatch(effClose);
    }
    dlclose(lib);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("soak: %d instances x %.1f simulated minutes in %.0f s; %ld failures\n", instances,
                minutes, wall, gFailures.load());
    return gFailures.load() == 0 && outOfRange == 0 ? 0 : 1;
}
