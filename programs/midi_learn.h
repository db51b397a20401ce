// SPDX-License-Identifier: MIT
// MIDI input as plain logic: decoding the three bytes of a MIDI event, the
// effect of a note on the engine's key fields, and the MIDI-learn state
// machine of one effect instance. The effect turns the results into editor
// calls (highlightControl, setKeyOn), program-byte writes and parameter sets.
#pragma once

#include "programs/controller_map.h"

#include <atomic>
#include <cstdint>

// ---- Decoding --------------------------------------------------------------

constexpr int kFirstKeyNote = 48; // key index 0
constexpr int kNumKeys = 17;      // notes 48..64
constexpr int kDottedKey = 14;    // note 62
constexpr int kTripletKey = 16;   // note 64

struct MidiMessage {
    enum Kind { kIgnored, kControlChange, kNote };
    Kind kind = kIgnored;
    int controller = -1; // kControlChange: 0..127 (never 123 or 126)
    int value = 0;       // kControlChange: 0..127
    int key = -1;        // kNote: key index 0..16 (note - 48)
    bool on = false;     // kNote: a note-on with nonzero velocity
};

// Channel is not looked at. Control changes 123 (All Notes Off) and 126 (Mono
// Mode On) are ignored, as is a control change whose data bytes are not
// valid (high bit set). Notes: status & 0xE0 == 0x80; velocity 0 is off;
// notes outside 48..64 are ignored. Every other status is ignored.
MidiMessage decodeMidi(uint8_t status, uint8_t data1, uint8_t data2) noexcept;
// bytes: the first three bytes of an event's MIDI data.
MidiMessage decodeMidi(const char* bytes) noexcept;

// What a key does to the engine: the white keys of 48..60 force repeat
// lengths, 62 holds dotted, 64 holds triplet, the others only light up.
enum class KeyRole { kNone, kLength, kDotted, kTriplet };
KeyRole keyRole(int key) noexcept;

// Applies a decoded note to the engine's key fields (plain or atomic ints and
// bools). Releasing a length key other than the held one changes nothing.
template <class Int, class Bool>
void applyNote(int key, bool on, Int& forcedKey, Bool& keyTrigger, Bool& dottedHeld,
               Bool& tripletHeld) {
    switch (keyRole(key)) {
    case KeyRole::kLength:
        if (on) {
            forcedKey = key;
            keyTrigger = true;
        } else if (forcedKey == key) {
            forcedKey = -1;
        }
        break;
    case KeyRole::kDotted:
        dottedHeld = on;
        break;
    case KeyRole::kTriplet:
        tripletHeld = on;
        break;
    case KeyRole::kNone:
        break;
    }
}

// ---- Learning --------------------------------------------------------------

// One per effect instance. Clicks come from the UI thread, control changes
// from the audio thread; the state is atomic and each transition is one
// compare-and-swap, so a click and a completing learn never half-apply.
class MidiLearn {
public:
    static constexpr int kIdle = 0;
    static constexpr int kArmed = 1;

    // Editor calls and program-byte change that follow a click. -1: none.
    struct ClickResult {
        int unhighlight = -1; // highlightControl(unhighlight, false)
        int highlight = -1;   // highlightControl(highlight, true)
        int unbound = -1;     // binding removed: current program's byte for it = -1
    };

    struct ControllerResult {
        enum Kind {
            kIgnored,         // out-of-range controller or value
            kLearnProgressed, // armed; nothing else to do
            kBound,           // map now binds id to controller: set the current
                              // program's byte, highlightControl(id, false)
            kDrive            // idle: setParameter(id, value) for every id
                              // map.forEachBoundTo(controller)
        };
        Kind kind = kIgnored;
        int id = -1;
        int controller = -1;
        float value = 0.f; // kDrive: the VST value, value / 127
    };

    explicit MidiLearn(ControllerMap& map) noexcept : mMap(map) {}
    MidiLearn(const MidiLearn&) = delete;
    MidiLearn& operator=(const MidiLearn&) = delete;

    // UI thread. Arms learning for tag, moves it to another tag, or (same tag
    // again) ends it and removes tag's binding. Tags outside 0..39 are ignored.
    ClickResult handleSpecialClick(long tag) noexcept;

    // Audio thread, never waits. One control change (already decoded, so never
    // 123 or 126). Armed: two consecutive changes of one controller bind it to
    // the learn id. Idle: the controller drives its bound parameters.
    ControllerResult controller(int controller, int value) noexcept;

    int learnState() const noexcept { return mArmedId.load() >= 0 ? kArmed : kIdle; }
    // The parameter whose control was clicked last (-1 before any click).
    int learnId() const noexcept { return mLearnId.load(); }
    // The controller seen last while armed, -1 for none.
    int lastController() const noexcept { return mLastCtrl.load(); }

private:
    ControllerMap& mMap;
    std::atomic<int> mArmedId{-1}; // the id waiting for a controller; -1 idle
    std::atomic<int> mLearnId{-1};
    std::atomic<int> mLastCtrl{-1};
};
