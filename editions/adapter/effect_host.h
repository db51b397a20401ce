// SPDX-License-Identifier: MIT
// The adapter core: a small in-process VST 2.4 host for one effect. Every
// front end (LV2, CLAP, the offline renderer) reaches the effect only through
// this class.
//
// Threads. Setup, texts, conversions, programs, chunks and the editor belong
// to the front end's main thread. The per-block calls (setTransport,
// updateTransport, addSplit, addParameterChange, addMidi, process) belong to
// its audio thread; they never allocate, lock, wait or do I/O. Queue the
// block's transport changes, splits, parameter changes and MIDI first, then
// call process() once for the block; the queues are emptied by it.
//
// Time. The front end fills a format-neutral Transport. The core keeps a
// running position from the last anchor in double precision, builds the
// effect's VstTimeInfo for the first sample of every segment it processes,
// and splits a block wherever the transport changes, at requested split
// points and where the block is longer than the effect's block size.
#pragma once

#include "platform/vst/aeffect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlex::adapter {

using EffectEntry = AEffect* (*)(audioMasterCallback);

// Host transport at one sample frame, independent of any plug-in format.
struct Transport {
    bool playing = false;
    double tempo = 120.0;     // beats per minute
    double ppq = 0.0;         // quarter notes at this frame
    double barStartPpq = 0.0; // quarter notes at the start of the bar holding ppq
    int32_t numerator = 4;    // time signature
    int32_t denominator = 4;  //
    double samplePos = 0.0;   // song position in samples at this frame
    bool tempoValid = true;   // the host gave a tempo
    bool ppqValid = true;     // the host gave a musical position
    bool barsValid = true;    // barStartPpq means something
    bool timeSigValid = true; // numerator and denominator mean something
};

// What the effect tells its host, handed on to the front end. Called on the
// thread that caused it: automate and updateDisplay may arrive on the audio
// thread (learned MIDI controllers, MIDI program changes), so front ends must
// answer them without blocking there.
class EffectListener {
public:
    virtual ~EffectListener() = default;
    virtual void automate(int32_t /*index*/, float /*vstValue*/) {}
    virtual void beginEdit(int32_t /*index*/) {}
    virtual void endEdit(int32_t /*index*/) {}
    // Many values may have changed (program, chunk, randomize).
    virtual void updateDisplay() {}
    // The editor wants a new size; true if the front end took it.
    virtual bool sizeWindow(int32_t /*width*/, int32_t /*height*/) { return false; }
};

struct HostConfig {
    double sampleRate = 44100.0;
    int32_t blockSize = 512;       // the longest block the effect is given
    int32_t connectedInputs = -1;  // -1: all of the effect's inputs
    int32_t connectedOutputs = -1; // -1: all of its outputs
    const char* hostProduct = "Vorlex adapter";
    bool offline = false; // process level "offline" rather than "realtime"
};

class EffectHost {
public:
    static constexpr int kMaxMidiEvents = 512;      // per block; extra ones are dropped
    static constexpr int kMaxSplits = 64;           // requested splits per block
    static constexpr int kMaxTransportChanges = 64; // per block
    static constexpr int kMaxParameterChanges = 512;
    static constexpr double kMinSampleRate = 1000.0;
    static constexpr double kMaxSampleRate = 768000.0;
    static constexpr double kMinTempo = 1.0;
    static constexpr double kMaxTempo = 1000.0;
    static constexpr int32_t kMaxBlockSize = 1 << 16;

    // Creates the effect through `entry` (VSTPluginMain of a linked-in effect)
    // with our host callback, then opens it and sets rate and block size.
    // Null with a reason in `error` when the entry refuses or the effect is unusable.
    static std::unique_ptr<EffectHost> create(EffectEntry entry, const HostConfig& config,
                                              std::string* error = nullptr);
    // The same for a module on disk, found through dlopen; the module stays
    // loaded until this host is destroyed.
    static std::unique_ptr<EffectHost> load(const std::string& path, const HostConfig& config,
                                            std::string* error = nullptr);
    ~EffectHost(); // suspends, closes the editor and the effect, unloads
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    AEffect* effect() const { return instance; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void setListener(EffectListener* listener) { effectListener = listener; }

    int32_t numParams() const { return instance->numParams; }
    int32_t numPrograms() const { return instance->numPrograms; }
    int32_t numInputs() const { return instance->numInputs; }
    int32_t numOutputs() const { return instance->numOutputs; }
    int32_t uniqueId() const { return instance->uniqueID; }
    bool hasChunks() const { return (instance->flags & effFlagsProgramChunks) != 0; }
    bool hasEditor() const { return (instance->flags & effFlagsHasEditor) != 0; }
    int32_t latency() const { return instance->initialDelay; }

    // ---- Main thread: setup. Rate and block size suspend and resume around
    // themselves when the effect was running. Non-finite or absurd rates are
    // clamped into range; a block size below 1 becomes 1.
    void setSampleRate(double rate);
    void setBlockSize(int32_t frames);
    double sampleRate() const { return currentSampleRate; }
    int32_t blockSize() const { return configuredBlockSize; }
    // Which pins answer "connected"; counts are clamped to the effect's pins.
    void setConnected(int32_t inputs, int32_t outputs);
    void resume();
    void suspend();
    bool resumed() const { return isResumed; }

    // ---- Main thread: texts (cut to the VST lengths, never longer).
    std::string effectName();
    std::string vendorName();
    std::string productName();
    // Names as long as the hosts that read long ones take (64-byte buffers).
    static constexpr size_t kParamNameLength = 63;
    std::string paramName(int32_t index);
    std::string paramLabel(int32_t index);   // units
    std::string paramDisplay(int32_t index); // the current value as text
    std::string programName();               // the current program
    std::string programName(int32_t index);  // empty when the effect declines
    int32_t canDo(const char* what);

    // ---- Parameters. Index outside the effect's range: set does nothing, get answers 0.
    void setParameter(int32_t index, float vstValue);
    float getParameter(int32_t index);
    // Natural units <-> VST value through the effect's conversions; false
    // (and `out` untouched) when the effect declines or the index is out of range.
    bool vstFromNatural(int32_t index, float natural, float& out);
    bool naturalFromVst(int32_t index, float vst, float& out);
    // Ids below 64 whose values may have changed since the last call, one bit per id:
    // what the effect recorded when it keeps such a record, else every id. Any thread,
    // never waits; one caller at a time.
    uint64_t changedParameters() {
        // Most blocks have none: a plain load costs less than the exchange.
        if (changedWord && changedWord->load(std::memory_order_relaxed) == 0) {
            return 0;
        }
        return drainChanges();
    }

    // ---- Programs and chunks (main thread).
    int32_t program();
    void setProgram(int32_t index); // out of range: nothing
    // The chunk bytes are copied into `out`; false when the effect has none.
    bool getChunk(bool program, std::vector<uint8_t>& out);
    bool setChunk(bool program, const void* data, size_t size);

    // ---- Editor (main thread).
    bool editorSize(int32_t& width, int32_t& height);
    bool openEditor(void* parent);
    void closeEditor();
    void idleEditor();
    bool editorOpen() const { return editorIsOpen; }
    // The editor's scale factor from the host; true if the effect took it.
    bool setEditorScale(float factor);

    // ---- Audio thread: queue this block's events, then process().
    // A transport that holds from `frame` on, taken as it is (a new anchor).
    void setTransport(int32_t frame, const Transport& transport) {
        queueTransport(frame, kAnchor) = transport;
    }
    // A transport report from a host that may repeat its position every block:
    // it re-anchors only when playing, tempo or meter changed, or its position
    // disagrees with the running one by more than half a sample. Without such
    // a jump the running position is kept, and only tempo or meter are taken.
    void updateTransport(int32_t frame, const Transport& transport) {
        queueTransport(frame, kReport) = transport;
    }
    // The same report built in place: every field of the returned record is the
    // caller's to set before process().
    Transport& reportTransport(int32_t frame) { return queueTransport(frame, kReport); }
    // reportTransport for a report that differs from the front end's last soft one
    // (reportTransport, updateTransport or this) only in ppq, barStartPpq and
    // samplePos: the rest the core then need not compare again.
    Transport& reportMovedTransport(int32_t frame) { return queueTransport(frame, kMovedReport); }
    // True: process() is given the channel pointers of its last call until
    // buffersMoved() says otherwise, so it need not compare them. False by default.
    void setBuffersFixed(bool fixed) {
        buffersFixed = fixed;
        pointersTrusted = false;
    }
    void buffersMoved() { pointersTrusted = false; }
    // Splits the block at `frame` (no effect beyond kMaxSplits).
    void addSplit(int32_t frame);
    // setParameter at `frame`, split there while splits remain.
    bool addParameterChange(int32_t frame, int32_t index, float vstValue);
    // A short MIDI message (1 to 3 bytes) at `frame`. False (and counted) when
    // the list is full or the message is no short message.
    bool addMidi(int32_t frame, const uint8_t* bytes, uint32_t size);
    // Runs the effect over `frames` samples. Null channel pointers read
    // silence and write to scratch. frames <= 0 only empties the queues.
    void process(const float* const* inputs, float* const* outputs, int32_t frames);

    // False: the effect's time queries get no record at all (a front end whose
    // host has no transport). True by default.
    void setTimeInfoAvailable(bool available) {
        timeQueryAnswer = available ? reinterpret_cast<intptr_t>(&timeInfo) : 0;
    }

    // The running transport at the next sample to process.
    Transport currentTransport() const;
    uint64_t droppedEvents() const { return dropped.load(std::memory_order_relaxed); }

private:
    struct TimedMidi {
        int32_t frame;
        uint8_t bytes[3];
        uint8_t size;
    };
    struct TimedTransport {
        int32_t frame;
        uint8_t soft; // one of the kinds below: non-zero for updateTransport's
        Transport transport;
    };
    struct TimedParameter {
        int32_t frame;
        int32_t index;
        float value;
    };

    EffectHost();
    uint64_t drainChanges();
    // A full queue keeps the latest report in its last slot rather than lose it.
    static constexpr uint8_t kAnchor = 0, kReport = 1, kMovedReport = 2;
    Transport& queueTransport(int32_t frame, uint8_t soft) {
        const int32_t n = transportCount;
        queueIrregular |= n != 0 || frame > 0 || soft == kAnchor;
        TimedTransport& slot = transports[n < kMaxTransportChanges ? n : kMaxTransportChanges - 1];
        transportCount = n < kMaxTransportChanges ? n + 1 : kMaxTransportChanges;
        slot.frame = frame < 0 ? 0 : frame;
        slot.soft = soft;
        return slot.transport;
    }
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    bool init(EffectEntry entry, const HostConfig& config, std::string* error);
    std::string text(int32_t opcode, int32_t index, size_t limit);
    void allocateScratch();
    // What moves while the transport runs: the rest stays the anchor's.
    struct Position {
        double samplePos, ppq, barStartPpq;
    };
    Position positionAt(int64_t elapsed) const;
    // positionAt(elapsedFrames) into timeInfo's position fields, the bar start from the
    // cache below: the usual block's.
    [[gnu::always_inline]] inline void recordPosition();
    // timeInfo built again for the running position, and kVstTransportChanged once.
    [[gnu::noinline]] void rebuildTime();
    // Fills the bar cache from `elapsed` on: the bar start there and the first frame
    // of the next bar.
    [[gnu::noinline]] void findBar(int64_t elapsed);
    double barIndexAt(int64_t elapsed) const;
    // After a new anchor or rate: the values derived from them.
    void anchorMoved();
    // Well inside the position's limits, so that any report near it is inside them too.
    static bool inBounds(const Position& p);
    Transport transportAt(int64_t elapsed) const;
    void buildTimeInfo(const Position& now, bool changed);
    // True when the change moved the anchor: the running transport is then the anchor.
    bool applyTransport(const TimedTransport& change, const Transport& running);
    // Both true when applyTransport would leave everything as it is for this soft report:
    // it says what the running transport says, in values sanitized keeps, the
    // running position being the one recordPosition wrote. agrees: playing, tempo and
    // meter; near: the position.
    [[gnu::always_inline]] inline bool agrees(const Transport& t) const;
    [[gnu::always_inline]] inline bool near(const Transport& t) const;
    static Transport sanitized(const Transport& t, const Transport& previous);
    bool setPointers(const float* const* in, float* const* out, int32_t offset, int32_t frames);
    void takePointers(const float* const* in, float* const* out, int32_t offset, int32_t frames);
    void sendMidi(int32_t offset, int32_t frames, int32_t& midiNext, int32_t midiCount);
    // A block with events inside it, longer than the effect takes or with splits.
    [[gnu::noinline]] void processQueued(const float* const* inputs, float* const* outputs,
                                         int32_t frames);
    // The last block's pointers hold for this one (they imply a stereo effect).
    bool keeps(const float* const* in, float* const* out) const {
        return pointersKept && in && out && in[0] == lastIn[0] && in[1] == lastIn[1] &&
               out[0] == lastOut[0] && out[1] == lastOut[1];
    }
    [[gnu::always_inline]] inline void recordTime(const Position& now);
    // applyTransport for the usual block's report, which did not continue the running transport.
    [[gnu::noinline]] void reanchor();
    void play(int32_t frames);
    void runSegment(const float* const* in, float* const* out, int32_t offset, int32_t frames,
                    int32_t& midiNext, int32_t midiCount, const Position& now);

    void* library = nullptr;
    AEffect* instance = nullptr;
    EffectListener* effectListener = nullptr;
    bool opened = false;
    bool isResumed = false;
    bool editorIsOpen = false;
    std::atomic<bool> processing{false};
    double currentSampleRate = 44100.0;
    int32_t configuredBlockSize = 512;
    int32_t connectedInputs = 0;
    int32_t connectedOutputs = 0;
    std::string hostProduct;
    bool offline = false;

    // Running transport: the last anchor and the frames since it (stopped or not).
    Transport anchor;
    int64_t elapsedFrames = 0;
    // Derived from the anchor and the rate, in the expressions positionAt uses.
    double framesPerMinute = 60.0 * 44100.0;
    double barQuarters = 4.0;
    double halfFrameQuarters = 0.0; // how far a report may stray and still continue
    // Every frame from the last findBar up to barUntil lies in the bar starting at barStart:
    // the bar's index only grows with the frame, so the first frame of the next bar bounds it.
    int64_t barUntil = 0;
    double barStart = 0.0;
    bool runningInBounds = true; // inBounds() holds for what recordPosition() writes
    bool transportChanged = true;
    VstTimeInfo timeInfo{};
    // timeInfo holds the anchor's tempo, meter, rate and flags, without kVstTransportChanged:
    // only the position is left to write.
    bool timeInfoCurrent = false;
    intptr_t timeQueryAnswer = reinterpret_cast<intptr_t>(&timeInfo); // null: no record
    bool effectRecordsChanges = false;            // it answers the changed-values call
    std::atomic<uint64_t>* changedWord = nullptr; // the effect's own word, when it gives it

    // Per-block queues, preallocated.
    TimedMidi midi[kMaxMidiEvents];
    int32_t queuedMidiCount = 0;
    TimedTransport transports[kMaxTransportChanges];
    int32_t transportCount = 0;
    // Anything queued beyond one soft report at frame 0: the block goes the general way.
    bool queueIrregular = false;
    int32_t splits[kMaxSplits];
    int32_t splitCount = 0;
    TimedParameter parameters[kMaxParameterChanges];
    int32_t parameterCount = 0;
    std::atomic<uint64_t> dropped{0};

    // The effect's event list and scratch channels.
    VstMidiEvent events[kMaxMidiEvents];
    struct EventList {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[kMaxMidiEvents];
    } eventList{};
    std::unique_ptr<float[]> silence;
    std::unique_ptr<float[]> scratch; // one block per channel, inputs then outputs
    float* inPtr[64] = {};
    float* outPtr[64] = {};
    // A stereo block at offset 0 on the same host buffers as the last one, none shared
    // between input and output, keeps the last block's inPtr and outPtr.
    const float* lastIn[2] = {};
    float* lastOut[2] = {};
    bool pointersKept = false;
    bool buffersFixed = false;    // setBuffersFixed
    bool pointersTrusted = false; // pointersKept, and the front end's buffers have not moved since
    // agrees() holds for the last report the usual block took.
    bool lastReportAgrees = false;
};

} // namespace vorlex::adapter
