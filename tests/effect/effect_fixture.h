// SPDX-License-Identifier: MIT
// An in-process host for the effect: a scripted clock, recorded automation
// and pin answers, plus read-only access to the engine's fields.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effect/vorlex.h"
#include "parameters/vorlex_parameter_manager.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// What the effect tests look at beyond the host interface: the engine's state as one
// struct, the bank, the controller map and the channel counts.
struct VorlexTestAccess {
    Vorlex& v;
    explicit VorlexTestAccess(Vorlex& effect) : v(effect) {}

    // Parameter changes reach the engine at the next block start.
    void applyUpdates() { v.applyEngineUpdates(); }

    // The repeat engine's state, read-only, under its own field names.
    const RepeatEngineState& engine() const { return v.engine; }
    // A channel's filters, writable so that a test can look inside the low-pass.
    RepeatChain& chain(int c) { return v.engine.chain[c]; }
    int32_t randomSeed() const { return v.randomSeed.load(); }
    int32_t inputChannels() const { return v.inputChannels; }
    int32_t outputChannels() const { return v.outputChannels; }
    const VorlexProgram& program(int i) const { return v.programs[i]; }
    const ControllerMap& controllerMap() const { return v.controllerMap; }

    // Off: every sample through the per-sample path.
    void setStretches(bool on) { v.stretches = on; }
};

// The host side. One at a time is current; the callback answers for it.
struct TestHost {
    VstTimeInfo time{};
    bool hasTime = true;
    bool secondInput = true;
    bool secondOutput = true;
    struct Automation {
        int32_t index;
        float value;
    };
    std::vector<Automation> automated;
    bool recordAutomation = true;

    TestHost() { setClock(120.0, 44100.0, 0.0, true); }

    void setClock(double tempo, double rate, double ppq, bool playing) {
        time.tempo = tempo;
        time.sampleRate = rate;
        time.ppqPos = ppq;
        ppqStart = ppq;
        time.samplePos = 0;
        time.flags = kVstPpqPosValid | kVstTempoValid | (playing ? kVstTransportPlaying : 0);
    }
    // The song position moves on by a block, as a playing host's does; it is
    // derived from the sample count so that bar lines fall on exact samples.
    void advance(int32_t frames) {
        if (!frozen) {
            time.samplePos += frames;
            time.ppqPos = ppqStart + time.samplePos * time.tempo / (60.0 * time.sampleRate);
        }
    }
    void locate(double ppq) {
        ppqStart = ppq;
        time.samplePos = 0;
        time.ppqPos = ppq;
    }
    double ppqStart = 0;
    bool frozen = false;           // a stopped transport: the position stays
    unsigned csrAtTimeRequest = 0; // the floating-point modes the effect asked for the time in

    static TestHost*& current() {
        static TestHost* host = nullptr;
        return host;
    }

    static intptr_t callback(AEffect* /*effect*/, int32_t opcode, int32_t index, intptr_t value,
                             void* /*ptr*/, float opt) {
        TestHost* h = current();
        switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
#if defined(__SSE__) || defined(__x86_64__)
            if (h) {
                h->csrAtTimeRequest = _mm_getcsr();
            }
#endif
            return h && h->hasTime ? reinterpret_cast<intptr_t>(&h->time) : 0;
        case audioMasterAutomate:
            if (h && h->recordAutomation) {
                h->automated.push_back({index, opt});
            }
            return 0;
        case audioMasterPinConnected: {
            // 0 answers "connected".
            if (!h || index != 1) {
                return 0;
            }
            return (value ? h->secondOutput : h->secondInput) ? 0 : 1;
        }
        default:
            return 0;
        }
    }
};

// Stereo (or mono) blocks of audio for the effect, with the clock moving on.
struct BlockRunner {
    std::vector<float> inL, inR, outL, outR;

    void resize(int32_t frames) {
        inL.assign(frames, 0.f);
        inR.assign(frames, 0.f);
        outL.assign(frames, 0.f);
        outR.assign(frames, 0.f);
    }
    void run(Vorlex& fx, TestHost& host, int32_t frames, bool advanceClock = true) {
        if (static_cast<int32_t>(inL.size()) < frames) {
            inL.resize(frames, 0.f);
            inR.resize(frames, 0.f);
        }
        outL.assign(frames, 0.f);
        outR.assign(frames, 0.f);
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        fx.processReplacing(ins, outs, frames);
        if (advanceClock) {
            host.advance(frames);
        }
    }
};

// The natural-value helpers tests use to set parameters by their meaning.
inline float vstOf(Vorlex& fx, long id, float natural) {
    return fx.getParameterManager()->VSTvalueFromNaturalValue(id, natural);
}

class EffectFixture {
public:
    TestHost host;
    std::unique_ptr<Vorlex> fx;

    explicit EffectFixture(float rate = 44100.f, VorlexEditorFactory factory = nullptr) {
        TestHost::current() = &host;
        fx.reset(new Vorlex(&TestHost::callback, factory));
        fx->setSampleRate(rate);
        fx->resume();
    }
    ~EffectFixture() {
        fx.reset();
        if (TestHost::current() == &host) {
            TestHost::current() = nullptr;
        }
    }
    EffectFixture(const EffectFixture&) = delete;
    EffectFixture& operator=(const EffectFixture&) = delete;

    VorlexTestAccess state() { return VorlexTestAccess(*fx); }
    VorlexParameterManager* params() { return fx->getParameterManager(); }
    void setNatural(long id, float natural) { fx->setParameter(id, vstOf(*fx, id, natural)); }
};

// Builds VstEvents lists of MIDI messages.
struct MidiList {
    std::vector<VstMidiEvent> events;
    std::vector<VstEvent*> pointers;
    std::vector<char> storage;

    MidiList& add(int status, int data1, int data2) {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(data1);
        e.midiData[2] = static_cast<char>(data2);
        events.push_back(e);
        return *this;
    }
    MidiList& noteOn(int note, int velocity = 100) { return add(0x90, note, velocity); }
    MidiList& noteOff(int note) { return add(0x80, note, 0); }
    MidiList& cc(int controller, int value) { return add(0xB0, controller, value); }
    // The last event's frame within its block.
    MidiList& at(int32_t frame) {
        events.back().deltaFrames = frame;
        return *this;
    }

    VstEvents* get() {
        pointers.clear();
        for (auto& e : events) {
            pointers.push_back(reinterpret_cast<VstEvent*>(&e));
        }
        storage.assign(sizeof(VstEvents) + kVstEventsEntrySize * (pointers.size() + 2), 0);
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(pointers.size());
        VstEvent** slots = list->events;
        for (size_t i = 0; i < pointers.size(); ++i) {
            slots[i] = pointers[i];
        }
        return list;
    }
    void sendTo(Vorlex& fx) {
        fx.processEvents(get());
        events.clear();
    }
};

// An editor stand-in that records what the effect tells it.
class RecordingEditor : public AEffEditor, public VorlexEditorLink {
public:
    struct Call {
        char kind; // 'p' parameter, 'h' highlight, 'k' key, 'a' all keys off
        long index;
        float value;
        bool on;
    };
    std::vector<Call> calls;

    explicit RecordingEditor(AudioEffect* effect) : AEffEditor(effect) {}
    AEffEditor* asEditor() override { return this; }
    void setParameter(int32_t index, float value) override {
        calls.push_back({'p', index, value, false});
    }
    void highlightControl(long tag, bool on) override { calls.push_back({'h', tag, 0.f, on}); }
    void setKeyOn(signed char key, bool on) override { calls.push_back({'k', key, 0.f, on}); }
    void allKeysOff() override { calls.push_back({'a', 0, 0.f, false}); }

    static VorlexEditorLink* create(Vorlex* effect) { return new RecordingEditor(effect); }
};

// A drum-like loop within -1..1: a falling kick on every beat and a noise snare
// on the backbeats, at the given tempo and rate; depends only on the sample index.
inline float drumLoop(int64_t n, double rate, double tempo = 120.0) {
    const double beat = static_cast<double>(n) * tempo / (60.0 * rate);
    const double t = (beat - std::floor(beat)) * 60.0 / tempo; // seconds since the beat
    const int beatInBar = static_cast<int>(std::fmod(beat, 4.0));
    const double kick = 0.8 *
                        std::sin(6.283185307 * (50.0 * t + 2.0 * (1.0 - std::exp(-30.0 * t)))) *
                        std::exp(-8.0 * t);
    uint64_t z = static_cast<uint64_t>(n) * 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 29)) * 0xbf58476d1ce4e5b9ull;
    const double noise = static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    const double snare = beatInBar % 2 == 1 ? 0.19 * noise * std::exp(-20.0 * t) : 0.0;
    return static_cast<float>(kick + snare);
}
