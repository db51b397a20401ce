// SPDX-License-Identifier: MIT
// Helpers shared by the renderer's tests: a scratch directory, running the
// vorlex-render executable, sound files, and a reference host that drives a
// plug-in in this process, written independently of the renderer's host.
#pragma once

#include "platform/vst/aeffect.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sndfile.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace render_test {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/vorlex-render-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made)
            path_ = made;
    }
    ~TempDir() {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::set<std::string> entries(const std::string& sub = "") const {
        std::set<std::string> names;
        if (DIR* d = opendir(sub.empty() ? path_.c_str() : file(sub).c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }

private:
    std::string path_;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string s = readText(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        out.push_back(line);
    return out;
}

// Runs vorlex-render with stdout and stderr captured in files of `dir`.
inline RunResult runRender(const std::vector<std::string>& args, const std::string& captureDir,
                           const std::string& pluginLog = "") {
    const std::string outPath = captureDir + "/stdout.txt", errPath = captureDir + "/stderr.txt";
    std::vector<std::string> argv = {VORLEX_RENDER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VORLEX_TEST_PLUGIN_LOG=", 23) != 0)
            env.push_back(*e);
    if (!pluginLog.empty())
        env.push_back("VORLEX_TEST_PLUGIN_LOG=" + pluginLog);
    std::vector<char*> cenv;
    for (auto& e : env)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    RunResult r;
    pid_t pid;
    if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readText(outPath);
    r.err = readText(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return r;
}

struct Sound {
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<float> samples; // interleaved
    int64_t frames() const { return channels ? (int64_t)samples.size() / channels : 0; }
    float at(int64_t frame, int c) const { return samples[(size_t)(frame * channels + c)]; }
};

inline bool writeSound(const std::string& path, const Sound& s) {
    SF_INFO info{};
    info.channels = s.channels;
    info.samplerate = s.sampleRate;
    info.format = s.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t n = sf_writef_float(f, s.samples.data(), s.frames());
    sf_close(f);
    return n == s.frames();
}

inline Sound readSound(const std::string& path) {
    Sound s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return s;
    s.channels = info.channels;
    s.sampleRate = info.samplerate;
    s.format = info.format;
    // In chunks: a stream (FLAC from a pipe, say) has no length in its header.
    std::vector<float> chunk((size_t)(4096 * info.channels));
    for (sf_count_t n; (n = sf_readf_float(f, chunk.data(), 4096)) > 0;)
        s.samples.insert(s.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    sf_close(f);
    return s;
}

// A deterministic test signal with different content on each channel.
inline Sound testSignal(int channels, int sampleRate, int64_t frames) {
    Sound s;
    s.channels = channels;
    s.sampleRate = sampleRate;
    s.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    s.samples.resize((size_t)(frames * channels));
    uint32_t noise = 12345;
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = (double)i / sampleRate;
            s.samples[(size_t)(i * channels + c)] =
                (float)(0.4 * std::sin(2 * M_PI * (330.0 + 110.0 * c) * t) +
                        0.05 * ((double)(noise >> 8) / 8388608.0 - 1.0));
        }
    return s;
}

// Drives a plug-in the plain way: its own transport arithmetic, its own events.
class ReferenceHost {
public:
    struct Note {
        int64_t frame;
        uint8_t status, data1, data2;
    };

    ReferenceHost(const std::string& path, double sampleRate, int blockSize)
        : sampleRate_(sampleRate), blockSize_(blockSize) {
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_)
            return;
        auto entry =
            reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(lib_, "VSTPluginMain"));
        if (!entry)
            return;
        current_ = this;
        effect_ = entry(&ReferenceHost::callback);
        current_ = nullptr;
        if (!effect_)
            return;
        effect_->user = this;
        effect_->dispatcher(effect_, effOpen, 0, 0, nullptr, 0);
        effect_->dispatcher(effect_, effSetSampleRate, 0, 0, nullptr, (float)sampleRate);
        effect_->dispatcher(effect_, effSetBlockSize, 0, blockSize, nullptr, 0);
    }
    ~ReferenceHost() {
        if (effect_)
            effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0);
        if (lib_)
            dlclose(lib_);
    }
    AEffect* effect() const { return effect_; }
    void setConnectedInputs(int n) { connectedInputs_ = n; }

    // Renders `frames` frames of `input` (interleaved, `inChannels` wide) and returns the
    // interleaved output of all plug-in outputs.
    std::vector<float> render(const std::vector<float>& input, int inChannels, int64_t frames,
                              double tempo, int64_t startSample, std::vector<Note> notes) {
        tempo_ = tempo;
        effect_->dispatcher(effect_, effMainsChanged, 0, 1, nullptr, 0);
        const int outs = effect_->numOutputs, ins = effect_->numInputs;
        std::vector<std::vector<float>> inBuf((size_t)ins, std::vector<float>((size_t)blockSize_));
        std::vector<std::vector<float>> outBuf((size_t)outs,
                                               std::vector<float>((size_t)blockSize_));
        std::vector<float*> inPtr, outPtr;
        for (auto& b : inBuf)
            inPtr.push_back(b.data());
        for (auto& b : outBuf)
            outPtr.push_back(b.data());
        std::vector<float> result;
        std::vector<VstMidiEvent> midi;
        std::vector<unsigned char> listBytes;
        size_t nextNote = 0;
        for (int64_t pos = 0; pos < frames; pos += blockSize_) {
            const int n = (int)std::min<int64_t>(blockSize_, frames - pos);
            for (int k = 0; k < ins; ++k)
                for (int i = 0; i < n; ++i) {
                    const int64_t f = pos + i;
                    const int c = std::min(k, inChannels - 1);
                    const size_t at = (size_t)(f * inChannels + c);
                    inBuf[(size_t)k][(size_t)i] = at < input.size() ? input[at] : 0.0f;
                }
            const double samplePos = (double)(startSample + pos);
            time_ = VstTimeInfo{};
            time_.samplePos = samplePos;
            time_.sampleRate = sampleRate_;
            time_.ppqPos = samplePos / sampleRate_ * tempo / 60.0;
            time_.tempo = tempo;
            time_.timeSigNumerator = 4;
            time_.timeSigDenominator = 4;
            time_.flags =
                kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
            midi.clear();
            while (nextNote < notes.size() && notes[nextNote].frame < pos + n) {
                VstMidiEvent m{};
                m.type = kVstMidiType;
                m.byteSize = sizeof m;
                m.deltaFrames = (int32_t)(notes[nextNote].frame - pos);
                m.midiData[0] = (char)notes[nextNote].status;
                m.midiData[1] = (char)notes[nextNote].data1;
                m.midiData[2] = (char)notes[nextNote].data2;
                midi.push_back(m);
                ++nextNote;
            }
            if (!midi.empty()) {
                listBytes.assign(16 + midi.size() * kVstEventsEntrySize + 16, 0);
                int32_t count = (int32_t)midi.size();
                std::memcpy(listBytes.data(), &count, sizeof count);
                for (size_t i = 0; i < midi.size(); ++i) {
                    VstEvent* ptr = reinterpret_cast<VstEvent*>(&midi[i]);
                    std::memcpy(listBytes.data() + 16 + i * sizeof ptr, &ptr, sizeof ptr);
                }
                effect_->dispatcher(effect_, effProcessEvents, 0, 0, listBytes.data(), 0);
            }
            effect_->processReplacing(effect_, inPtr.data(), outPtr.data(), n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < outs; ++c)
                    result.push_back(outBuf[(size_t)c][(size_t)i]);
        }
        effect_->dispatcher(effect_, effMainsChanged, 0, 0, nullptr, 0);
        return result;
    }

private:
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void*,
                             float) {
        ReferenceHost* h =
            effect && effect->user ? static_cast<ReferenceHost*>(effect->user) : current_;
        switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            return h ? reinterpret_cast<intptr_t>(&h->time_) : 0;
        case audioMasterPinConnected:
            if (!h)
                return 1;
            return value == 0 ? (index < h->connectedInputs_ ? 0 : 1) : 0;
        case audioMasterGetSampleRate:
            return h ? (intptr_t)h->sampleRate_ : 0;
        case audioMasterGetBlockSize:
            return h ? h->blockSize_ : 0;
        default:
            return 0;
        }
    }
    static inline ReferenceHost* current_ = nullptr;
    void* lib_ = nullptr;
    AEffect* effect_ = nullptr;
    double sampleRate_;
    int blockSize_;
    int connectedInputs_ = 2;
    double tempo_ = 120;
    VstTimeInfo time_{};
};

} // namespace render_test
