// SPDX-License-Identifier: MIT
// A small VST 2.4 host for tests: loads a plug-in module with dlopen, creates
// instances through VSTPluginMain and records what the plug-in asks of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vst/aeffect.h"

class VstTestHost {
public:
    struct HostCall {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        bool withEffect; // false for calls made with a null effect (the entry's)
    };
    struct MidiMessage {
        int32_t deltaFrames;
        uint8_t status, data1, data2;
    };

    VstTestHost();
    ~VstTestHost(); // closes every instance still open, then unloads
    VstTestHost(const VstTestHost&) = delete;
    VstTestHost& operator=(const VstTestHost&) = delete;

    // Opens the module and finds VSTPluginMain; false with a reason otherwise.
    bool load(const std::string& path, std::string* error = nullptr);
    // A new instance (null if the entry refused); the first becomes effect().
    AEffect* instantiate();
    // effClose: the plug-in frees the instance.
    void close(AEffect* e);
    AEffect* effect() const { return main; }

    // What the host answers.
    intptr_t versionAnswer = 2400;
    intptr_t currentIdAnswer = 0;
    VstTimeInfo timeInfo{};
    bool timeInfoAvailable = true;
    bool inputConnected[8] = {true, true, true, true, true, true, true, true};
    bool outputConnected[8] = {true, true, true, true, true, true, true, true};
    float hostSampleRate = 44100.f;
    int32_t hostBlockSize = 512;

    // Everything the plug-in called, in order.
    std::vector<HostCall> calls;
    std::vector<HostCall> callsOf(int32_t opcode) const;
    void clearCalls() { calls.clear(); }

    // Dispatcher helpers on effect() (or the given instance).
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0, AEffect* e = nullptr);
    // A text answer read from a roomy zeroed buffer.
    std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0, AEffect* e = nullptr);
    std::string paramName(int32_t index) { return text(effGetParamName, index); }
    std::string paramLabel(int32_t index) { return text(effGetParamLabel, index); }
    std::string paramDisplay(int32_t index) { return text(effGetParamDisplay, index); }
    std::string programName() { return text(effGetProgramName); }
    // Empty and *ok false if the plug-in declined.
    std::string programNameIndexed(int32_t index, bool* ok = nullptr);
    void setProgramName(const std::string& name);
    intptr_t canDo(const std::string& what);
    void setParameter(int32_t index, float value, AEffect* e = nullptr);
    float getParameter(int32_t index, AEffect* e = nullptr);

    std::vector<uint8_t> getChunk(bool program, AEffect* e = nullptr);
    intptr_t setChunk(const std::vector<uint8_t>& data, bool program, AEffect* e = nullptr);

    // Sets up like a host before playback: rate, block size, resume.
    void start(float sampleRate = 44100.f, int32_t blockSize = 512, AEffect* e = nullptr);
    // processReplacing on channels of equal length; out is resized to match.
    void process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                 AEffect* e = nullptr);
    intptr_t sendMidi(const std::vector<MidiMessage>& messages, AEffect* e = nullptr);

private:
    using Entry = AEffect* (*)(audioMasterCallback);
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);
    intptr_t answer(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt);
    AEffect* pick(AEffect* e) const { return e ? e : main; }

    void* module = nullptr;
    Entry entry = nullptr;
    AEffect* main = nullptr;
    std::vector<AEffect*> instances;
};
