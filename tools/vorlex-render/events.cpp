// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace vorlex::render {

// Gives every event a key of frame, rank and order of arrival, drops those outside the render,
// sorts the rest and rewinds the cursor that block() moves. A second call replaces the earlier
// schedule completely.
void EventSchedule::build(const std::vector<NoteSpec>& notes, const std::vector<MidiMessage>& midi,
                          const TempoMap& tempo, int64_t totalFrames) {
    struct Keyed {
        TimedMidi ev;
        int rank; // note-offs of command-line notes first on a shared frame
        size_t seq;
    };
    std::vector<Keyed> all;
    size_t seq = 0;
    for (const NoteSpec& n : notes) {
        TimedMidi on;
        on.frame = tempo.frameOfBeat(n.startBeat);
        on.bytes[0] = 0x90;
        on.bytes[1] = static_cast<uint8_t>(n.note);
        on.bytes[2] = static_cast<uint8_t>(n.velocity);
        on.size = 3;
        TimedMidi off = on;
        off.frame = tempo.frameOfBeat(n.startBeat + n.lengthBeats);
        off.bytes[0] = 0x80;
        off.bytes[2] = 0;
        // A very short note still lasts one frame.
        off.frame = std::max(off.frame, on.frame + 1);
        // If one note ends and the same note starts again on frame 22050, the note-off with rank 0
        // is sent first. The other way round, the late note-off would silence the new note.
        all.push_back({on, 1, seq++});
        all.push_back({off, 0, seq++});
    }
    for (const MidiMessage& m : midi) {
        TimedMidi ev;
        ev.frame = tempo.frameOfBeat(m.beat);
        std::memcpy(ev.bytes, m.bytes, sizeof ev.bytes);
        ev.size = m.size;
        all.push_back({ev, 1, seq++});
    }
    all.erase(
        std::remove_if(all.begin(), all.end(),
                       [&](const Keyed& k) { return k.ev.frame < 0 || k.ev.frame >= totalFrames; }),
        all.end());
    std::sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
        if (a.ev.frame != b.ev.frame) {
            return a.ev.frame < b.ev.frame;
        }
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        // std::sort does not keep equal elements in order, so the sequence number does: MIDI file
        // messages on one frame stay in file order.
        return a.seq < b.seq;
    });
    timedMidi.clear();
    for (const Keyed& k : all) {
        timedMidi.push_back(k.ev);
    }
    next = 0;
    capacity = 0;
    listBuffer.reset();
    midiEvents.clear();
}

// Blocks have to be asked for in ascending order, since the cursor only moves forward; going back
// needs a new build().
VstEvents* EventSchedule::block(int64_t start, int frames) {
    while (next < timedMidi.size() && timedMidi[next].frame < start) {
        ++next; // only when blocks were skipped
    }
    size_t end = next;
    while (end < timedMidi.size() && timedMidi[end].frame < start + frames) {
        ++end;
    }
    const size_t count = end - next;
    if (count == 0) {
        return nullptr;
    }
    if (count > capacity) {
        // The storage only grows, starting at 16 events, so most blocks reuse it. The event array
        // and the pointer list are sized together.
        capacity = std::max<size_t>(count, 16);
        midiEvents.assign(capacity, VstMidiEvent{});
        // At least two slots are allocated, because VstEvents itself declares two.
        const size_t bytes =
            offsetof(VstEvents, events) + std::max<size_t>(capacity, 2) * kVstEventsEntrySize;
        listBuffer.reset(::operator new(bytes));
        std::memset(listBuffer.get(), 0, bytes);
    }
    auto* list = static_cast<VstEvents*>(listBuffer.get());
    list->numEvents = static_cast<int32_t>(count);
    list->reserved = 0;
    // The list is longer than its declared two entries; address the slots directly.
    auto** slots = reinterpret_cast<VstEvent**>(static_cast<char*>(listBuffer.get()) +
                                                offsetof(VstEvents, events));
    for (size_t i = 0; i < count; ++i) {
        const TimedMidi& t = timedMidi[next + i];
        VstMidiEvent& m = midiEvents[i];
        m = VstMidiEvent{};
        m.type = kVstMidiType;
        m.byteSize = sizeof(VstMidiEvent);
        // The offset counts from the start of the block: frame 1000 in a block that starts at 512
        // gives 488.
        m.deltaFrames = static_cast<int32_t>(t.frame - start);
        for (int b = 0; b < t.size && b < 3; ++b) {
            m.midiData[b] = static_cast<char>(t.bytes[b]);
        }
        // The slot points into midiEvents, which therefore must not be resized while the plug-in
        // reads the list.
        slots[i] = reinterpret_cast<VstEvent*>(&m);
    }
    next = end;
    return list;
}

} // namespace vorlex::render
