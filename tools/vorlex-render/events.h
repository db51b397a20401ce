// SPDX-License-Identifier: MIT
// MIDI to be played into the plug-in: notes from the command line and messages
// from a MIDI file, placed on sample frames and handed out block by block as
// the VstEvents list the plug-in receives before each block.
#pragma once

#include "platform/vst/aeffect.h"
#include "tools/vorlex-render/midi_file.h"
#include "tools/vorlex-render/tempo_map.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vorlex::render {

struct NoteSpec {
    int note = 60;
    double startBeat = 0; // from the first rendered sample
    double lengthBeats = 1;
    int velocity = 100;
};

struct TimedMidi {
    int64_t frame = 0;
    uint8_t bytes[3] = {};
    uint8_t size = 0;
};

class EventSchedule {
public:
    // Notes play on channel 1; a note-off sorts before a note-on on the same frame so
    // that back-to-back notes retrigger. Events at or after `totalFrames` are dropped.
    void build(const std::vector<NoteSpec>& notes, const std::vector<MidiMessage>& midi,
               const TempoMap& tempo, int64_t totalFrames);
    const std::vector<TimedMidi>& events() const { return timedMidi; }
    // Events of the block [start, start + frames); null when there are none. The list
    // stays valid until the next call.
    VstEvents* block(int64_t start, int frames);

private:
    struct FreeDeleter {
        void operator()(void* p) const { ::operator delete(p); }
    };
    std::vector<TimedMidi> timedMidi;
    size_t next = 0;
    std::vector<VstMidiEvent> midiEvents;
    std::unique_ptr<void, FreeDeleter> listBuffer;
    size_t capacity = 0;
};

} // namespace vorlex::render
