#include "tools/vorlex-render/events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace vorlex::render {

int64_t frameOfBeat(double beat, double tempo, double sampleRate) {
    return (int64_t)std::llround(beat * 60.0 * sampleRate / tempo);
}

void EventSchedule::build(const std::vector<NoteSpec>& notes, const std::vector<MidiMessage>& midi,
                          double tempo, double sampleRate, int64_t totalFrames) {
    struct Keyed {
        TimedMidi ev;
        int rank; // note-offs of command-line notes first on a shared frame
        size_t seq;
    };
    std::vector<Keyed> all;
    size_t seq = 0;
    for (const NoteSpec& n : notes) {
        TimedMidi on;
        on.frame = frameOfBeat(n.startBeat, tempo, sampleRate);
        on.bytes[0] = 0x90;
        on.bytes[1] = (uint8_t)n.note;
        on.bytes[2] = (uint8_t)n.velocity;
        on.size = 3;
        TimedMidi off = on;
        off.frame = frameOfBeat(n.startBeat + n.lengthBeats, tempo, sampleRate);
        off.bytes[0] = 0x80;
        off.bytes[2] = 0;
        // A very short note still lasts one frame.
        off.frame = std::max(off.frame, on.frame + 1);
        all.push_back({on, 1, seq++});
        all.push_back({off, 0, seq++});
    }
    for (const MidiMessage& m : midi) {
        TimedMidi ev;
        ev.frame = frameOfBeat(m.beat, tempo, sampleRate);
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
        return a.seq < b.seq;
    });
    events_.clear();
    for (const Keyed& k : all) {
        events_.push_back(k.ev);
    }
    next_ = 0;
    capacity_ = 0;
    list_.reset();
    midi_.clear();
}

VstEvents* EventSchedule::block(int64_t start, int frames) {
    while (next_ < events_.size() && events_[next_].frame < start) {
        ++next_; // only when blocks were skipped
    }
    size_t end = next_;
    while (end < events_.size() && events_[end].frame < start + frames) {
        ++end;
    }
    const size_t count = end - next_;
    if (count == 0) {
        return nullptr;
    }
    if (count > capacity_) {
        capacity_ = std::max<size_t>(count, 16);
        midi_.assign(capacity_, VstMidiEvent{});
        const size_t bytes =
            offsetof(VstEvents, events) + std::max<size_t>(capacity_, 2) * kVstEventsEntrySize;
        list_.reset(::operator new(bytes));
        std::memset(list_.get(), 0, bytes);
    }
    auto* list = static_cast<VstEvents*>(list_.get());
    list->numEvents = (int32_t)count;
    list->reserved = 0;
    // The list is longer than its declared two entries; address the slots directly.
    auto** slots =
        reinterpret_cast<VstEvent**>(static_cast<char*>(list_.get()) + offsetof(VstEvents, events));
    for (size_t i = 0; i < count; ++i) {
        const TimedMidi& t = events_[next_ + i];
        VstMidiEvent& m = midi_[i];
        m = VstMidiEvent{};
        m.type = kVstMidiType;
        m.byteSize = sizeof(VstMidiEvent);
        m.deltaFrames = (int32_t)(t.frame - start);
        for (int b = 0; b < t.size && b < 3; ++b) {
            m.midiData[b] = (char)t.bytes[b];
        }
        slots[i] = reinterpret_cast<VstEvent*>(&m);
    }
    next_ = end;
    return list;
}

} // namespace vorlex::render
