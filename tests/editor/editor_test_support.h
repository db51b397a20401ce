// An in-process host for the editor's tests: builds the effect with its editor, records what
// the effect asks of the host and answers the transport it is given.
#pragma once

#include "editor/vorlex_editor.h"
#include "effect/vorlex.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

struct HostCall {
    int32_t opcode;
    int32_t index;
    float opt;
};

// One host for the whole test binary: the callback has no user pointer to find it by.
class TestHost {
public:
    static TestHost& get() {
        static TestHost host;
        return host;
    }

    static intptr_t callback(AEffect* /*effect*/, int32_t opcode, int32_t index, intptr_t /*value*/,
                             void* /*ptr*/, float opt) {
        TestHost& h = get();
        if (h.recording) {
            std::lock_guard<std::mutex> lock(h.mutex);
            h.calls.push_back(HostCall{opcode, index, opt});
        }
        switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            return h.timeAvailable ? reinterpret_cast<intptr_t>(&h.time) : 0;
        default:
            return 0;
        }
    }

    std::vector<HostCall> callsOf(int32_t opcode) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<HostCall> out;
        for (const HostCall& c : calls)
            if (c.opcode == opcode)
                out.push_back(c);
        return out;
    }
    std::vector<HostCall> allCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
    // A playing transport at 120 BPM, at the given quarter-note position.
    void play(double ppq) {
        std::memset(&time, 0, sizeof time);
        time.sampleRate = 44100;
        time.tempo = 120;
        time.ppqPos = ppq;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
        timeAvailable = true;
    }

    bool recording = true;
    bool timeAvailable = false;
    VstTimeInfo time{};

private:
    std::mutex mutex;
    std::vector<HostCall> calls;
};

// The effect as the plug-in builds it, with its editor.
inline std::unique_ptr<Vorlex> makeVorlex() {
    auto fx = std::make_unique<Vorlex>(&TestHost::callback, &createVorlexEditor);
    fx->setSampleRate(44100.f);
    fx->setBlockSize(512);
    fx->resume();
    return fx;
}

inline VorlexEditor* editorOf(Vorlex& fx) {
    return dynamic_cast<VorlexEditor*>(fx.getEditor());
}

// Runs frames of silence through the effect, in blocks of 512, advancing the host's clock.
inline void processFrames(Vorlex& fx, int frames) {
    std::vector<float> inL(512, 0.f), inR(512, 0.f), outL(512), outR(512);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    TestHost& h = TestHost::get();
    while (frames > 0) {
        const int n = frames < 512 ? frames : 512;
        fx.processReplacing(in, out, n);
        if (h.timeAvailable)
            h.time.ppqPos += n * h.time.tempo / 60.0 / h.time.sampleRate;
        frames -= n;
    }
}
