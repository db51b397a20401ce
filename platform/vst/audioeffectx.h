// SPDX-License-Identifier: MIT
// Our VST 2.4 effect base classes: the C++ side of the records in aeffect.h.
// The dispatcher checks everything a host hands over (indexes, pointers,
// sizes, buffer lengths) before the effect sees it, so an effect can trust
// its arguments. Texts are written into a zeroed 256-byte scratch buffer and
// cut to the host's lengths (8 + NUL, program names 24, effect name 32,
// vendor and product 64, NUL included). The host's effClose deletes the object.
#pragma once

#include <cstdint>

#include "platform/vst/aeffect.h"

class AudioEffect;

// Editor base: the dispatcher forwards effEditGetRect/Open/Close/Idle here.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect);
    virtual ~AEffEditor();
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual bool getRect(ERect** rect); // base: *rect = nullptr, false
    virtual bool open(void* ptr);       // ptr: host parent window (X11 Window id on Linux)
    virtual void close();
    virtual void idle();
    bool isOpen() const { return openFlag; }
    AudioEffect* getEffect() { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
    bool openFlag = false; // base open() sets it, close() clears it
};

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect(); // deletes the editor it holds
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }
    static AudioEffect* fromAeffect(AEffect* e); // object pointer, null-safe
    void setEditor(AEffEditor* editor);          // takes ownership; sets/clears effFlagsHasEditor
    AEffEditor* getEditor() const { return editor; }

    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    // Stores the rate if it is finite and positive. The dispatcher passes every
    // rate on, so an override sees (and must reject) absurd ones itself.
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(int32_t blockSize); // stores it if positive
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;

    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0; }
    // setParameter, then audioMasterAutomate (index, opt = value); an index
    // outside 0..numParams-1 is ignored.
    virtual void setParameterAutomated(int32_t index, float value);
    virtual void setProgram(int32_t program); // stores curProgram
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name); // ""
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    virtual int32_t getChunk(void** /*data*/, bool /*isPreset*/ = false) { return 0; }
    virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/ = false) {
        return 0;
    }

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getNumPrograms() const { return numPrograms; }
    int32_t getNumParams() const { return numParams; }

    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    void setVersion(int32_t version); // AEffect.version; else the vendor version
    bool hasVersion() const { return versionSet; }
    void setNumInputs(int32_t n);
    void setNumOutputs(int32_t n);
    void canProcessReplacing(bool state = true);
    void programsAreChunks(bool state = true);
    void isSynth(bool state = true);
    void noTail(bool state = true);
    void setInitialDelay(int32_t delay);

    intptr_t getMasterVersion();
    bool beginEdit(int32_t index); // audioMasterBeginEdit; false for a bad index
    bool endEdit(int32_t index);   // audioMasterEndEdit; false for a bad index
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0);

protected:
    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.f;
    int32_t blockSize = 1024;
    int32_t numPrograms, numParams;
    int32_t curProgram = 0;
    AEffect cEffect;
    bool versionSet = false;

    bool isParamIndex(int32_t index) const { return index >= 0 && index < numParams; }
    bool isProgramIndex(intptr_t index) const { return index >= 0 && index < numPrograms; }
    void setFlag(int32_t flag, bool state);
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;
    void resume() override; // asks the host for MIDI (audioMasterWantMidi)

    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) {
        return false;
    }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/,
                                    float /*opt*/) {
        return 0;
    }
    virtual int32_t canDo(char* /*text*/) { return 0; }
    virtual int32_t getPlugCategory() { return kPlugCategUnknown; }
    virtual int32_t getVstVersion() { return 2400; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual int32_t getGetTailSize() { return 0; }

    VstTimeInfo* getTimeInfo(int32_t filter); // audioMasterGetTime; null if the host has none
    bool isInputConnected(int32_t input);     // audioMasterPinConnected answers 0 when connected
    bool isOutputConnected(int32_t output);
    bool wantEvents(int32_t filter = 1);
    bool ioChanged();
    bool sizeWindow(int32_t width, int32_t height);
    bool updateDisplay();
    // audioMasterCanDo: 1 yes, -1 no, 0 the host does not know.
    int32_t canHostDo(const char* text);
};

// Free function the plug-in defines: creates its effect for a host.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

// The layer defines, in editions/vst/vstplugmain.cpp (a source the plug-in's
// MODULE target compiles in, e.g. by linking vorlex_vst_main):
//   extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);
