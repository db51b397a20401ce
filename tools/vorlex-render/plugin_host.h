// SPDX-License-Identifier: MIT
// The renderer's view of one plug-in instance, loaded from a shared object
// through VSTPluginMain and hosted by the adapter core. It plays a transport in
// a meter at one tempo or along a tempo map, whose position is computed afresh from
// the sample position for every block.
#pragma once

#include "editions/adapter/effect_host.h"
#include "platform/vst/aeffect.h"
#include "tools/vorlex-render/tempo_map.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlex::render {

struct Transport {
    TempoMap tempo;          // from the first rendered sample; its rate is the render's
    int64_t startSample = 0; // song position of the first rendered sample, at the first tempo
    int32_t numerator = 4;   // the meter; bars count from beat 0
    int32_t denominator = 4;
    bool present = true; // false: the plug-in gets no time record
};

// Song position in samples closest to a beat.
int64_t sampleOfBeat(double beat, double tempo, double sampleRate);

// The playing transport at the block that starts `frame` samples into the render.
adapter::Transport transportAt(const Transport& transport, int64_t frame);

struct AutomationRecord {
    int32_t opcode; // audioMasterAutomate, audioMasterBeginEdit or audioMasterEndEdit
    int32_t index;
    float value;
};

class PluginHost {
public:
    // Loads and opens the plug-in; null with a message on failure.
    static std::unique_ptr<PluginHost> load(const std::string& path, double sampleRate,
                                            int blockSize, std::string& error);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    AEffect* effect() const { return effectHost->effect(); }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    int numPrograms() const { return effectHost->numPrograms(); }
    int numParams() const { return effectHost->numParams(); }
    int numInputs() const { return effectHost->numInputs(); }
    int numOutputs() const { return effectHost->numOutputs(); }
    bool hasChunks() const { return effectHost->hasChunks(); }

    std::string effectName();
    std::string programName(int index); // through effGetProgramNameIndexed
    std::string currentProgramName();
    std::string paramName(int index);
    std::string paramDisplay(int index); // display text and unit label
    // Index by number ("20") or by name, exact first, then ignoring case and outer
    // spaces; -1 when absent.
    int findProgram(const std::string& text);
    int findParam(const std::string& text);

    void setProgram(int index);
    void setParameter(int index, float value);
    float getParameter(int index);

    bool getChunk(bool program, std::vector<uint8_t>& out);
    bool setChunk(bool program, const std::vector<uint8_t>& data);

    // How many input pins the host reports connected (the rest answer "not connected").
    void setConnectedInputs(int count);
    void setTransport(const Transport& transport) { currentTransport = transport; }
    void resume();
    void suspend();
    // One block; `frame` counts from the first rendered sample.
    void process(float** inputs, float** outputs, int frames, int64_t frame, VstEvents* events);

    const std::vector<AutomationRecord>& automation() const { return recorder.records; }

private:
    class Recorder : public adapter::EffectListener {
    public:
        void automate(int32_t index, float value) override;
        void beginEdit(int32_t index) override;
        void endEdit(int32_t index) override;
        std::vector<AutomationRecord> records;
    };

    PluginHost() = default;

    std::unique_ptr<adapter::EffectHost> effectHost;
    Recorder recorder;
    Transport currentTransport;
};

} // namespace vorlex::render
