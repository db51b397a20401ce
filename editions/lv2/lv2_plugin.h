// SPDX-License-Identifier: MIT
// The LV2 plug-in instance: the effect hosted by the adapter core, driven by
// LV2 ports, an atom sequence and the state interface. The UI reaches it
// through instance-access.
#pragma once

#include "editions/adapter/effect_host.h"
#include "editions/lv2/vorlex_lv2.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vorlex::lv2 {

// What the UI wants to hear from the effect. Called on the UI thread, never
// from run().
class UiLink {
public:
    virtual ~UiLink() = default;
    virtual void automate(int32_t index, float vstValue) = 0;
    virtual void beginEdit(int32_t index) = 0;
    virtual void endEdit(int32_t index) = 0;
    virtual bool sizeWindow(int32_t width, int32_t height) = 0;
};

struct Urids {
    LV2_URID atomBlank, atomObject, atomSequence, atomChunk, atomInt, atomLong, atomFloat,
        atomDouble, atomFrameTime, midiEvent, timePosition, timeBar, timeBarBeat, timeBeat,
        timeBeatsPerBar, timeBeatUnit, timeBeatsPerMinute, timeSpeed, timeFrame, stateBank,
        stateProgram, stateVersion, stateChecksum;
    void map(LV2_URID_Map* map);
};

class Plugin : public adapter::EffectListener {
public:
    static constexpr uint32_t kMagic = 0x564c5632; // tells a real instance from a stray pointer

    // The effect comes from `entry` (VSTPluginMain of the effect linked in).
    static Plugin* create(double rate, const LV2_Feature* const* features,
                          adapter::EffectEntry entry);
    ~Plugin() override;

    void connect(uint32_t port, void* data);
    void activate();
    void deactivate();
    void run(uint32_t frames);

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    adapter::EffectHost& host() { return *effectHost; }
    uint32_t magic() const { return magicTag; }
    // The UI attaches itself while it is open (UI thread).
    void attachUi(UiLink* ui) { uiLink.store(ui); }
    // Set when the effect says many values changed; the UI takes it at idle.
    bool takeDisplayUpdate() { return displayUpdate.exchange(false); }
    // A control's range and value in the port's units (the description's host
    // values: natural units, a choice's index, a bit count).
    float minimum(uint32_t control) const { return minimums[control]; }
    float maximum(uint32_t control) const { return maximums[control]; }
    float naturalValue(uint32_t control);

    // EffectListener: the effect's calls back to its host.
    void automate(int32_t index, float vstValue) override;
    void beginEdit(int32_t index) override;
    void endEdit(int32_t index) override;
    void updateDisplay() override;
    bool sizeWindow(int32_t width, int32_t height) override;

private:
    Plugin() = default;
    // The usual cycle's work inline in run(); anything else in functions of its own.
    [[gnu::always_inline]] inline void readEvents(uint32_t frames);
    [[gnu::noinline]] void readBoth(uint32_t frames);
    [[gnu::noinline]] void readEvent(const LV2_Atom_Event* ev, int32_t when);
    [[gnu::always_inline]] inline bool takeMoved(const LV2_Atom_Object_Body* body, int32_t frame);
    [[gnu::noinline]] void readPosition(const LV2_Atom_Object_Body* body, uint32_t size,
                                        int32_t frame);
    void keepMask(const LV2_Atom_Object_Body* body, uint32_t size, const uint32_t* movingAt,
                  const uint32_t* movingSize, const uint8_t* movingKind);
    void keepSeen(const LV2_Atom_Object_Body* body, uint32_t size);
    struct PositionValues;
    // Inline into readPosition, the one caller, as it runs every cycle.
    [[gnu::always_inline]] inline bool readLaidOut(const LV2_Atom_Object_Body* body, uint32_t size,
                                                   PositionValues& values) const;
    void readProperties(const LV2_Atom_Object_Body* body, uint32_t size, PositionValues& values);
    [[gnu::always_inline]] inline void takePosition(const PositionValues& values, int32_t frame);
    bool inRun() const {
        return runThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    [[gnu::always_inline]] inline void readControls();
    [[gnu::noinline]] void takeControls();

    uint32_t magicTag = kMagic;
    std::unique_ptr<adapter::EffectHost> effectHost;
    Urids urids{};
    bool mapped = false; // the host gave urid:map
    const float* audioIn[2] = {};
    float* audioOut[2] = {};
    const LV2_Atom_Sequence* events = nullptr;          // MIDI and transport
    const LV2_Atom_Sequence* transportEvents = nullptr; // transport, MIDI from some hosts
    const float* controls[kNumControls] = {}; // the ports, or the defaults while unconnected
    alignas(16) uint32_t lastPort[kNumControls] = {}; // each port's last value, as its bits
    // Ports in one array, as hosts that keep their values in one often connect them:
    // compared in one go. Worked out again at the first run after a connection.
    bool controlsInOneArray = false;
    bool controlsLaidOut = false;
    float defaults[kNumControls] = {};
    float minimums[kNumControls] = {};
    float maximums[kNumControls] = {};
    // Controls of appended parameters that the last restored state was saved
    // without: it set them to the values that keep its sound, and a port still
    // at its declared default (where hosts leave a port the state lacks) is not
    // taken as a change. Any other value releases the hold.
    std::atomic<bool> held[kNumControls] = {};
    // After a state of the first version: its port values are on that version's
    // scales and its bank holds every value, so the ports as they stand at the
    // next run are taken as they are, and only later moves are changes.
    std::atomic<bool> resyncPorts{false};

    // The layout of the last Position read whole: hosts send the same keys and types
    // in the same order every cycle, so one laid out alike has its numbers read from
    // the same places without looking its keys and types up again.
    static constexpr uint32_t kMaxLaidOutProperties = 16;
    struct LaidOutProperty {
        uint64_t head[2]; // key, context, value size and type, as the atom holds them
        uint32_t step;    // to the next property
    };
    struct LaidOutNumber {
        uint32_t at;  // from the object's body
        uint8_t slot; // what it is
        uint8_t kind; // how it is held
    };
    struct PositionLayout {
        uint32_t size = 0; // the object's body; 0 until a layout is known
        uint32_t count = 0, numbers = 0;
        uint32_t have = 0; // the slots its numbers fill
        LaidOutProperty properties[kMaxLaidOutProperties];
        LaidOutNumber number[kMaxLaidOutProperties];
    } layout;

    // The bytes of the last Position taken, when laid out as `layout` with a frame, a bar
    // and a beat within the bar. One that differs from it only in those values (and in
    // time:beat, which they outweigh) gives every other value as the last did, so only
    // they are read, and the last report holds but for the position.
    static constexpr uint32_t kMaxSeenBytes = 384;
    static constexpr uint32_t kNoneSeen = UINT32_MAX; // no event in a sequence is this long
    struct SeenPosition {
        uint32_t size = kNoneSeen; // the object body's, while there is one to compare with
        uint32_t at[3] = {};       // the frame's, bar's and beat in the bar's atoms
        uint8_t kind[3] = {};      // how each holds its number
        bool usualKinds = false;   // longs, longs and a float, as hosts send them
        alignas(16) uint8_t bytes[kMaxSeenBytes];
        alignas(16) uint8_t fixed[kMaxSeenBytes]; // 0xff where a byte must be as it was
    } seen;
    adapter::Transport lastReport; // the last report built from a bar position and a frame
    bool reportKept = false;       // the last Position's report was that one

    // The last transport reported by the host, for partial Position objects.
    struct Reported {
        double bar = 0, barBeat = 0, beatsPerBar = 4, bpm = 120, speed = 0;
        int32_t beatUnit = 4;
        int32_t numerator = 4;        // beatsPerBar rounded
        double quartersPerBeat = 1.0; // 4 / beatUnit
        bool any = false;
    } reported;

    std::atomic<std::thread::id> runThread{}; // the thread inside run(), if any
    std::atomic<UiLink*> uiLink{nullptr};
    std::atomic<bool> displayUpdate{false};
};

} // namespace vorlex::lv2
