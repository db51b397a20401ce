// SPDX-License-Identifier: MIT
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
#include <cstdlib>
#include <memory>

#include "dsp/filter_chamberlin_multimode.h"
#include "dsp/filter_derez.h"
#include "dsp/hvsp_filter.h"
#include "dsp/mod_ramp.h"
#include "dsp/slice_reader.h"
#include "dsp/table.h"
#include "effect/vorlex_editor_link.h"
#include "effect/vorlex_silent_cycle.h"
#include "effect/vorlex_vendor_calls.h"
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

enum class RepeatState : uint8_t { Idle, Capture, Replay };
// Effects Mix Mode: the dry signal kept, ducked while repeats play, or never heard.
enum class MixMode : uint8_t { Mix, Duck, Send };

// One channel's repeat processors: bit reduction, high-pass, low-pass.
struct RepeatChain {
    _filter_derez_struct bitCrusher;
    _filter_chamberlin_multimode_struct highPass;
    hvsp_filter_rbj_low_pass lowPass;
};

// The pass a repeat start cut off (or the filters' ring while idle): played on
// with its own chain, gains and source, and faded out over the declick length.
struct FadingPass {
    RepeatChain chain[2];
    RepeatState source = RepeatState::Idle;
    uint64_t position = 0;
    uint64_t sliceLength = 0;
    uint64_t capturedLength = 0;
    bool reverse = false;
    float inputGain = 0.f; // of the live input, when a capture pass was cut
    float gain = 0.f;      // repeatGain (replays and idle) or 1 (capture)
    float panGain[2] = {0.f, 0.f};
    float fade = 0.f;
    float fadeStep = 0.f;
    uint64_t remaining = 0;
    bool pitched = false; // a cut replay that read through its reader
    uint64_t passFadeLength = 1;
    _slice_reader_struct reader{};
};

// Notes of the block being processed, applied at their frames.
struct NoteQueue {
    static constexpr int kCapacity = 256;
    struct Note {
        int32_t frame;
        int8_t key;
        bool on;
    };
    Note notes[kCapacity];
    int count = 0;
};

// Capture buffers come from calloc: a fresh large block is zero pages the
// kernel maps only when the engine first writes them.
struct CaptureBufferFree {
    void operator()(float* p) const { std::free(p); }
};
using CaptureBuffer = std::unique_ptr<float[], CaptureBufferFree>;

// Everything the repeat engine keeps between samples and blocks. The audio
// thread owns it; the atomics are the fields the editor polls or MIDI sets.
struct RepeatEngineState {
    std::atomic<double> barPosition{0.0};
    std::atomic<bool> transportPlaying{false};
    std::atomic<int32_t> barSteps{16}; // sixteenths of the bar the clock plays
    int32_t lastStep = -1;
    int64_t ownFrames = 0; // since activation, for the own clock
    bool ownClockRan = false;
    CaptureBuffer captureBufferL;
    CaptureBuffer captureBufferR;
    uint64_t bufferLength = 0;
    uint64_t playPosition = 0;
    uint64_t sliceLength = 0;
    uint64_t capturedLength = 0; // the part of the slice the buffers hold
    RepeatState state = RepeatState::Idle;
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
    float panGainL = 0.f; // where the pan gains of the pass are going
    float panGainR = 0.f;
    float panNow[2] = {0.f, 0.f}; // the gains applied, gliding to the above
    float panGlideStep[2] = {0.f, 0.f};
    uint64_t panGlideLeft = 0;
    float captureGainStep = 1.f / 44.f;
    _table_struct panLawL{0, nullptr, 0.f, false};
    _table_struct panLawR{0, nullptr, 0.f, false};
    _mod_ramp_struct dryRamp{};
    bool reversePlayback = false;
    // Semitones per replay of the running repeat; a replay whose pitch is not 0 reads
    // through the reader, the others read the buffers sample by sample as always.
    float pitchStep = 0.f;
    bool pitched = false;
    uint64_t passFadeLength = 1; // of a pitched replay's end, in frames
    _slice_reader_struct reader{};
    uint64_t declickCounter = 0;
    uint64_t declickLength = 44;
    uint64_t fadeOutStart = 0;
    RepeatChain chain[2];
    FadingPass fading;
    // The tail of a replay read at its own rate, fading out beside the next pass (only its
    // chain, gain, pan and fade are used), apart from a cut pass's fade.
    FadingPass tail;
    NoteQueue notes;
    MixMode mixMode = MixMode::Mix; // as of the last engine update
    // Whether a chain or the dry ramp ran since the last check for infinities.
    bool chainsRan = true;
    // Known to give, fed zeros, what their low-passes alone give (false: not known).
    bool silentChains = false;
    SilentCycle silentCycle; // the low-passes' settled tails, once found
    HvRandom rng;            // step decisions, spreads, directions, Random Hold
};

class Vorlex : public AudioEffectX {
public:
    static constexpr int32_t kNumParameters = kNumParams;
    static constexpr int32_t kNumPrograms = ::kNumPrograms;
    static constexpr int32_t kForcedRepeats = 2147483647;
    static constexpr int32_t kTimeInfoMask =
        kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;

    explicit Vorlex(audioMasterCallback audioMaster, VorlexEditorFactory editorFactory = nullptr);
    ~Vorlex() override;

    // Lifecycle (UI thread, while the host is not processing).
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void allocateBuffers();
    // Whether the capture buffers exist (false only after a failed first allocation).
    bool hasBuffers() const { return engine.captureBufferL != nullptr; }

    void open() override;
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
    // The editor's keyboard: key 0..16 (note - 48) pressed or released, at once.
    virtual void playKey(int key, bool on);

    // Fixed answers.
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return kVorlexVendorVersion; }
    int32_t canDo(char* text) override;
    int32_t getPlugCategory() override { return kPlugCategRoomFx; }
    int32_t getVstVersion() override { return 2400; }

    // For the editor's idle timer: a torn or stale read only affects the display.
    void getTransportInfo(bool& playing, float& position, int& step) const;
    // Sixteenths in the bar the steps last followed (16 for four beats and the own clock).
    int getBarSteps() const;

    VorlexParameterManager* getParameterManager() { return params.get(); }
    VorlexEditorLink* getEditorLink() const { return editorLink; }

private:
    friend struct VorlexTestAccess;

    // The host's clock for one block, already checked.
    struct BlockClock {
        bool valid = false; // steps move and repeats may start
        double barBeat = 0; // song position within the bar at the block's first sample
        double beatsPerSample = 0;
        double sampleRate = 0;
        double tempo = 0;
        // The sample at frame i is (originFrame + i) samples after barBeat: the own
        // clock counts from activation, so no block size moves its steps.
        int64_t originFrame = 0;
        double barLength = 4.0; // beats
        int barSteps = 16;      // sixteenths the bar has
        double swing = 0.0;     // of half a sixteenth, by which even steps start late
    };

    template <bool Stereo>
    void runFrames(float* inL, float* inR, float* outL, float* outR, int32_t frames,
                   const BlockClock& clock, MixMode mixMode);
    // The per-sample path from frame first, whose stretch, if any, the caller ran.
    template <bool Stereo>
    void runBlock(float* inL, float* inR, float* outL, float* outR, int32_t first, int32_t frames,
                  const BlockClock& clock, MixMode mixMode);
    int stepAt(const BlockClock& clock, int32_t frame) const;
    bool hostBar(const VstTimeInfo& time, BlockClock& clock);
    void ownClock(BlockClock& clock);
    bool decideStep(int step);
    template <bool Stereo>
    void startRepeat(int step, bool forced, int key, const BlockClock& clock);
    template <bool Stereo> void endPass();
    void startReplayRead();
    bool inLastPass() const;
    uint64_t lastPassFadeStart() const;
    float duckDryGain();
    // Stretches with nothing but the chain and the mix (vorlex_engine_runs.cpp):
    // how many samples from frame i, processed; 0 leaves frame i to the per-sample path.
    template <bool Stereo>
    int32_t runStretch(const float* inL, const float* inR, float* outL, float* outR, int32_t i,
                       int32_t frames, const BlockClock& clock, MixMode mixMode);
    template <bool Stereo>
    int32_t stretchLength(int32_t i, int32_t frames, const BlockClock& clock) const;
    template <bool Stereo, RepeatState S>
    void runStretchIn(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                      MixMode mixMode, bool gliding);
    template <bool Stereo, RepeatState S, MixMode M, bool Gliding>
    void runStretchOf(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    template <bool Stereo>
    void runSilent(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                   MixMode mixMode, bool gliding);
    template <bool Stereo>
    void runSilentRecursion(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                            MixMode mixMode, bool gliding);
    template <bool Stereo, MixMode M, bool Gliding>
    void runSilentStretch(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    template <bool Stereo> void startFading();
    template <bool Stereo> void startFilters(int repeats);
    template <bool Stereo> void advanceFilters();
    template <bool Stereo> void setFilterFrequencies();
    void startPanning();
    void updatePanning();
    void computePanGains();
    float drawUniform();
    float replayPitch();
    static float passEndGain(uint64_t position, uint64_t passLength, uint64_t fadeLength);
    void applyNoteEvent(int key, bool on);
    void applyQueuedNotes(int32_t upToFrame);
    void applyEngineUpdates();
    void recoverFilters();
    void reseed(uint32_t seed, bool programSeeds);
    void storeValue(int program, int index, float value);
    void applyProgram(int program);
    void settleProgramValues(int program);
    void storeProgramValue(int program, int index, float value);
    float loadProgramValue(int program, int index) const;
    void storeProgramController(int program, int index, signed char controller);
    void settleProgramControllers(int program);

    // The parameter set and the program bank, then the repeat engine's own state.
    std::unique_ptr<VorlexParameterManager> params;
    VorlexProgram programs[kNumPrograms];
    RepeatEngineState engine;
    // Off: every sample through the per-sample path, the reference for tests.
    bool stretches = true;
    std::atomic<int32_t> randomSeed{0};         // the current program's, for Random Hold
    std::atomic<int64_t> pendingEngineSeed{-1}; // from the seed call, for the audio thread
    int32_t inputChannels = 2;
    int32_t outputChannels = 2;
    ControllerMap controllerMap;
    MidiLearn midiLearn{controllerMap};

    // Not part of the sound: plumbing.
    VorlexEditorLink* editorLink = nullptr;
    std::atomic<int32_t> currentProgram{0};
    std::atomic<uint64_t> pendingUpdates{0}; // bit per parameter id with an engine update
    std::atomic<uint64_t> changedValues{0};  // bit per parameter id, for the changes call
    // setParameter calls in flight (low 32 bits) and begun (high 32 bits): a
    // program change waits for a quiet moment to check its values, the setter never waits.
    std::atomic<uint64_t> valueWriters{0};
    // Control changes in flight and begun, counted the same way: a learn binds
    // the map and then writes the program it finds current.
    std::atomic<uint64_t> bindWriters{0};
    // What getChunk hands out: the host reads it while the bank keeps changing.
    VorlexProgram savedRecords[kNumPrograms];
    unsigned char savedChunk[kBankChunkSize];
    HvRandom uiRng; // UI thread: factory seeds, the randomizer's seed
};
