// The effect object the host talks to: a tempo-synchronised repeat effect.
// It owns the parameter set, the program bank, one repeat chain per channel,
// the capture buffers and the repeat engine's state, and reaches its editor
// only through VorlexEditorLink.
//
// Threads: the audio thread runs processEvents and processReplacing and owns
// every engine field; the UI thread sets the rate, suspends, resumes, selects
// programs, loads chunks and asks for texts. Fields that both sides touch are
// atomics (or written with atomic word stores, for the program bank). Engine
// updates of parameter changes (resonances, bits, volume, decay, pan speed)
// are marked by the setter and applied by the audio thread at the next block
// start, so a UI-side change never writes into a running filter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/filter_chamberlin_multimode.h"
#include "dsp/filter_derez.h"
#include "dsp/hvsp_filter.h"
#include "dsp/mod_ramp.h"
#include "dsp/table.h"
#include "effect/vorlex_editor_link.h"
#include "parameters/hv_random.h"
#include "platform/vst/audioeffectx.h"
#include "programs/controller_map.h"
#include "programs/midi_learn.h"
#include "programs/vorlex_program.h"
#include "vorlex_version.h"

class VorlexParameterManager;

// Slice lengths of the length keys, in whole notes, by forcedKey.
constexpr int kNumRepLengths = 13;
extern const float kRepLengthMultipliers[kNumRepLengths];

class Vorlex : public AudioEffectX {
public:
    static constexpr int32_t kNumParameters = kNumParams;
    static constexpr int32_t kNumPrograms = ::kNumPrograms;
    static constexpr int32_t kForcedRepeats = 2147483647;
    static constexpr int32_t kTimeInfoMask =
        kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;

    explicit Vorlex(audioMasterCallback audioMaster, VorlexEditorFactory editorFactory = nullptr);
    ~Vorlex() override;

    // Lifecycle (UI thread, while the host is not processing).
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void allocateBuffers();
    // Whether the capture buffers exist (false only after a failed first allocation).
    bool hasBuffers() const { return captureBufferL != nullptr; }

    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

    // Parameters.
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setParameterAutomated(int32_t index, float value) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    void randomizeParameters();

    // Programs and chunks.
    void setProgram(int32_t program) override;
    int32_t getProgram() override { return currentProgram.load(std::memory_order_relaxed); }
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset = false) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset = false) override;

    // MIDI.
    int32_t processEvents(VstEvents* events) override;
    void midiController(int controller, int value);
    void handleSpecialClick(long tag);

    // Fixed answers.
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return kVorlexVendorVersion; }
    int32_t canDo(char* text) override;
    int32_t getPlugCategory() override { return kPlugCategEffect; }
    int32_t getVstVersion() override { return 2400; }

    // For the editor's idle timer: a torn or stale read only affects the display.
    void getTransportInfo(bool& playing, float& position, int& step) const;

    VorlexParameterManager* getParameterManager() { return params.get(); }
    VorlexEditorLink* getEditorLink() const { return editorLink; }

private:
    friend struct VorlexTestAccess;

    // The host's clock for one block, already checked.
    struct BlockClock {
        bool valid = false; // steps move and repeats may start
        double phase = 0;
        double increment = 0;
        double sampleRate = 0;
        double tempo = 0;
    };

    template <bool Stereo>
    void runBlock(float* inL, float* inR, float* outL, float* outR, int32_t frames,
                  BlockClock& clock, int mixMode);
    template <bool Stereo>
    void startRepeat(int step, bool forced, int key, const BlockClock& clock);
    template <bool Stereo> void startFilters(int repeats);
    template <bool Stereo> void advanceFilters();
    template <bool Stereo> void setFilterFrequencies();
    float chain(int channel, float x);
    void startPanning();
    void updatePanning();
    void computePanGains();
    float drawUniform();
    void applyEngineUpdates();
    void recoverFilters();
    void storeValue(int program, int index, float value);
    void settleProgramValues(int program);
    void storeProgramValue(int program, int index, float value);
    float loadProgramValue(int program, int index) const;
    void storeProgramController(int program, int index, signed char controller);

    // Members in the order of the effect's description; engine names kept.
    std::atomic<double> barPosition{0.0};
    std::atomic<bool> transportPlaying{false};
    std::unique_ptr<VorlexParameterManager> params;
    VorlexProgram programs[kNumPrograms];
    hvsp_filter_rbj_low_pass repeatLowPass[2];
    _filter_chamberlin_multimode_struct repeatHighPass[2];
    _filter_derez_struct repeatBitCrusher[2];
    int32_t lastStep = -1;
    float* captureBufferL = nullptr;
    float* captureBufferR = nullptr;
    uint64_t bufferLength = 0;
    uint64_t playPosition = 0;
    uint64_t sliceLength = 0;
    int32_t repeatsLeft = -1;
    int32_t repeatsTotal = 0;
    std::atomic<int32_t> currentStep{-1};
    std::atomic<int32_t> forcedKey{-1};
    std::atomic<bool> keyTrigger{false};
    std::atomic<bool> dottedHeld{false};
    std::atomic<bool> tripletHeld{false};
    float repeatGain = 1.f;
    // Volume Decay's DSP value as of the last engine update: read at every capture
    // sample, where a power per sample would cost more than the whole filter chain.
    float decayFactor = 1.f;
    float volumeGain = 1.f;
    float panPosition = 0.5f;
    float panSpeed = 0.f;
    float captureGain = 0.f;
    float lpfPosition = 0.f;
    float lpfStep = 0.f;
    float hpfPosition = 0.f;
    float hpfStep = 0.f;
    float panGainL = 0.f;
    float panGainR = 0.f;
    float captureGainStep = 1.f / 44.f;
    _table_struct panLawL{0, nullptr, 0.f};
    _table_struct panLawR{0, nullptr, 0.f};
    _mod_ramp_struct dryRamp{};
    bool reversePlayback = false;
    uint64_t declickCounter = 0;
    uint64_t declickLength = 44;
    uint64_t fadeOutStart = 0;
    std::atomic<int32_t> randomSeed{0};
    int32_t inputChannels = 2;
    int32_t outputChannels = 2;
    ControllerMap controllerMap;
    MidiLearn midiLearn{controllerMap};

    // Not part of the sound: plumbing.
    VorlexEditorLink* editorLink = nullptr;
    std::atomic<int32_t> currentProgram{0};
    std::atomic<uint64_t> pendingUpdates{0}; // bit per parameter id with an engine update
    // setParameter calls in flight (low 32 bits) and begun (high 32 bits): a
    // program change waits for a quiet moment to check its values, the setter never waits.
    std::atomic<uint64_t> valueWriters{0};
    // What getChunk hands out: the host reads it while the bank keeps changing.
    VorlexProgram savedChunk[kNumPrograms];
    HvRandom rng;   // audio thread: step decisions, spreads, directions, Random Hold
    HvRandom uiRng; // UI thread: factory seeds, the randomizer's seed
};
