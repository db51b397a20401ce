// SPDX-License-Identifier: MIT
// An in-process host for the editor's tests: builds the effect with its editor, records what
// the effect asks of the host and answers the transport it is given.
#pragma once

#include "editor/vorlex_editor.h"
#include "effect/vorlex.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// One host for the whole test binary: the callback has no user pointer to find it by.
class TestHost {
public:
    static TestHost& get() {
        static TestHost host;
        return host;
    }

    static intptr_t callback(AEffect* /*effect*/, int32_t opcode, int32_t index, intptr_t value,
                             void* /*ptr*/, float opt) {
        TestHost& h = get();
        if (h.recording) {
            std::lock_guard<std::mutex> lock(h.mutex);
            h.calls.push_back(HostCall{opcode, index, value, opt});
        }
        switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterSizeWindow:
            return h.resizes ? 1 : 0;
        case audioMasterGetTime:
            return h.timeAvailable ? reinterpret_cast<intptr_t>(&h.time) : 0;
        default:
            return 0;
        }
    }

    std::vector<HostCall> callsOf(int32_t opcode) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<HostCall> out;
        for (const HostCall& c : calls) {
            if (c.opcode == opcode) {
                out.push_back(c);
            }
        }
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
    bool resizes = true; // answers audioMasterSizeWindow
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
        if (h.timeAvailable) {
            h.time.ppqPos += n * h.time.tempo / 60.0 / h.time.sampleRate;
        }
        frames -= n;
    }
}

// The effect with the keys its window's keyboard plays recorded.
class RecordingVorlex : public Vorlex {
public:
    struct Note {
        int key;
        bool on;
    };
    RecordingVorlex() : Vorlex(&TestHost::callback, &createVorlexEditor) {
        setSampleRate(44100.f);
        setBlockSize(512);
        resume();
    }
    void playKey(int key, bool on) override {
        notes.push_back(Note{key, on});
        Vorlex::playKey(key, on);
    }
    std::vector<Note> notes;
};

// Control-change messages as the host would send them.
inline void sendControlChange(Vorlex& fx, int controller, int value) {
    VstMidiEvent cc;
    std::memset(&cc, 0, sizeof cc);
    cc.type = kVstMidiType;
    cc.byteSize = sizeof cc;
    cc.midiData[0] = static_cast<char>(0xB0);
    cc.midiData[1] = static_cast<char>(controller);
    cc.midiData[2] = static_cast<char>(value);
    VstEvents events;
    std::memset(&events, 0, sizeof events);
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&cc);
    fx.processEvents(&events);
}

inline void sendNote(Vorlex& fx, int note, bool on) {
    VstMidiEvent n;
    std::memset(&n, 0, sizeof n);
    n.type = kVstMidiType;
    n.byteSize = sizeof n;
    n.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
    n.midiData[1] = static_cast<char>(note);
    n.midiData[2] = 100;
    VstEvents events;
    std::memset(&events, 0, sizeof events);
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&n);
    fx.processEvents(&events);
}

// The centre of a wheel switch (0-15 clockwise from 12 o'clock) in window pixels.
inline CPoint switchPoint(const CVorlexWheel& wheel, int k, double radius = 102) {
    const double a = (k + 0.5) * 3.14159265358979 / 8;
    const CPoint c = wheel.getCenter();
    return CPoint(c.h + static_cast<CCoord>(std::lround(radius * std::sin(a))),
                  c.v - static_cast<CCoord>(std::lround(radius * std::cos(a))));
}
