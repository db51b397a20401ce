// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/midi_file.h"

#include <algorithm>

namespace vorlex::render {
namespace {

// More than any musical file holds; stops absurd inputs from exhausting memory.
constexpr size_t kMaxMessages = 4000000;

// Most significant byte first, as MIDI files store numbers: 00 00 00 06 gives 6. The caller has to
// make sure that four bytes are there.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

class TrackReader {
public:
    // Keeps pointers into the caller's buffer, which has to outlive the reader.
    TrackReader(const uint8_t* data, size_t size) : cursor(data), end(data + size) {}
    bool atEnd() const { return cursor >= end; }
    bool byte(uint8_t& b) {
        if (cursor >= end) {
            return false;
        }
        b = *cursor++;
        return true;
    }
    // A variable-length quantity: at most four bytes, seven bits each.
    bool vlq(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) {
                return false;
            }
            // Each byte adds seven bits below the earlier ones. For 81 48 the first byte gives 1
            // and asks for more, the second gives 1 * 128 + 72 = 200.
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80)) {
                return true;
            }
        }
        // The fourth byte still announced another one. The largest value that can be read is
        // therefore 0x0fffffff.
        return false;
    }
    const uint8_t* here() const { return cursor; }
    bool skip(uint32_t n) {
        // The length is compared with what is left before the cursor moves, so a huge length from
        // the file never forms a pointer beyond the buffer.
        if (static_cast<size_t>(end - cursor) < n) {
            return false;
        }
        cursor += n;
        return true;
    }

private:
    const uint8_t* cursor;
    const uint8_t* end;
};

// Program change (0xc0) and channel pressure (0xd0) carry one data byte, the other channel
// messages two.
int dataBytes(uint8_t status) {
    const uint8_t kind = status & 0xf0;
    return (kind == 0xc0 || kind == 0xd0) ? 1 : 2;
}

struct Timed {
    uint64_t tick;
    MidiMessage msg;
};

struct TimedTempo {
    uint64_t tick;
    uint32_t microsPerBeat;
};

// Appends the messages and tempo changes of one track, with their ticks counted from the start of
// that track. Both vectors are shared by all tracks, so the limit on their size holds for the
// whole file.
bool readTrack(const uint8_t* data, size_t size, int track, std::vector<Timed>& out,
               std::vector<TimedTempo>& tempos, std::string& error) {
    TrackReader r(data, size);
    uint64_t tick = 0;
    // The status byte that an event without one of its own repeats; 0 means there is none to
    // repeat.
    uint8_t running = 0;
    const std::string where = "track " + std::to_string(track + 1) + ": ";
    while (!r.atEnd()) {
        uint32_t delta;
        if (!r.vlq(delta)) {
            error = where + "bad or truncated delta time";
            return false;
        }
        // The sum has 64 bits, since many deltas of up to 28 bits each could overflow 32.
        tick += delta;
        uint8_t b;
        if (!r.byte(b)) {
            error = where + "truncated event";
            return false;
        }
        if (b == 0xff) {
            uint8_t type;
            uint32_t len;
            if (!r.byte(type) || !r.vlq(len)) {
                error = where + "truncated meta event";
                return false;
            }
            const uint8_t* body = r.here();
            if (!r.skip(len)) {
                error = where + "truncated meta event";
                return false;
            }
            // A meta event ends running status, as a system-exclusive one does below, so the next
            // channel message has to bring its own status byte.
            running = 0;
            // The three bytes are microseconds per beat: 07 a1 20 is 500000, or 120 beats per
            // minute.
            if (type == 0x51 && len == 3) {
                if (tempos.size() >= kMaxMessages) {
                    error = "more than " + std::to_string(kMaxMessages) + " tempo changes";
                    return false;
                }
                tempos.push_back({tick, static_cast<uint32_t>(body[0]) << 16 |
                                            static_cast<uint32_t>(body[1]) << 8 | body[2]});
            }
            if (type == 0x2f) {
                return true; // end of track
            }
            continue;
        }
        if (b == 0xf0 || b == 0xf7) {
            uint32_t len;
            if (!r.vlq(len) || !r.skip(len)) {
                error = where + "truncated system-exclusive event";
                return false;
            }
            running = 0;
            continue;
        }
        // With f0, f7 and ff handled above, this catches f1 to f6 and f8 to fe, which would
        // otherwise be taken for channel messages.
        if (b >= 0xf1) {
            error = where + "system message outside a system-exclusive event";
            return false;
        }
        MidiMessage m;
        m.track = track;
        uint8_t first;
        if (b & 0x80) {
            running = b;
            if (!r.byte(first)) {
                error = where + "truncated channel message";
                return false;
            }
        } else {
            if (!running) {
                error = where + "data byte without a status byte";
                return false;
            }
            // The byte already read is the first data byte. After 90 3c 64, an event that consists
            // of 3e 64 becomes 90 3e 64.
            first = b;
        }
        m.bytes[0] = running;
        m.bytes[1] = first;
        m.size = 2;
        if (dataBytes(running) == 2) {
            if (!r.byte(m.bytes[2])) {
                error = where + "truncated channel message";
                return false;
            }
            m.size = 3;
        }
        // Data bytes have seven bits; a set top bit means that the message was cut short or the
        // reader is out of step.
        if ((m.bytes[1] & 0x80) || (m.size == 3 && (m.bytes[2] & 0x80))) {
            error = where + "status byte where a data byte belongs";
            return false;
        }
        if (out.size() >= kMaxMessages) {
            error = "more than " + std::to_string(kMaxMessages) + " messages";
            return false;
        }
        out.push_back({tick, m});
    }
    return true; // a missing end-of-track event is common and harmless
}

} // namespace

bool parseMidiFile(const uint8_t* data, size_t size, double tempo, MidiFile& out,
                   std::string& error) {
    out = MidiFile{};
    // Fourteen bytes are the 8-byte chunk head and the six header bytes read below; the check also
    // keeps size - 8 from wrapping.
    if (size < 14 || be32(data) != 0x4d546864 /* MThd */) {
        error = "not a Standard MIDI File (no 'MThd' header)";
        return false;
    }
    const uint32_t headerLen = be32(data + 4);
    if (headerLen < 6 || headerLen > size - 8) {
        error = "bad MIDI file header length";
        return false;
    }
    const int format = data[8] << 8 | data[9];
    const int tracks = data[10] << 8 | data[11];
    const int division = data[12] << 8 | data[13];
    if (format > 1) {
        error = "MIDI file format " + std::to_string(format) + " is not supported (only 0 and 1)";
        return false;
    }
    double beatsPerTick;
    if (division & 0x8000) {
        // SMPTE: frames per second (negative, 29 meaning 29.97) and ticks per frame.
        const int fps = 256 - (division >> 8);
        const int ticksPerFrame = division & 0xff;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0) {
            error = "bad SMPTE time division in MIDI file";
            return false;
        }
        const double framesPerSecond = fps == 29 ? 30000.0 / 1001.0 : fps;
        // Division e7 28 means 256 - 231 = 25 frames of 40 ticks, so 1000 ticks a second. At tempo
        // 120, two beats a second, one tick is 0.002 beats.
        beatsPerTick = tempo / 60.0 / (framesPerSecond * ticksPerFrame);
    } else {
        if (division == 0) {
            error = "MIDI file has a time division of 0 ticks per beat";
            return false;
        }
        // At 480 ticks per beat, tick 720 lies at beat 1.5.
        beatsPerTick = 1.0 / division;
    }
    out.format = format;

    std::vector<Timed> timed;
    std::vector<TimedTempo> tempos;
    // A header longer than six bytes is skipped by its stated length.
    size_t pos = 8 + headerLen;
    int track = 0;
    // Reading stops at the announced number of tracks, and whatever follows them is ignored.
    while (pos + 8 <= size && track < tracks) {
        const uint32_t id = be32(data + pos);
        const uint32_t len = be32(data + pos + 4);
        pos += 8;
        // The position is never beyond the size here, so the subtraction cannot wrap.
        if (len > size - pos) {
            error = "truncated MIDI file: chunk of " + std::to_string(len) + " bytes";
            return false;
        }
        if (id == 0x4d54726b /* MTrk */) {
            if (!readTrack(data + pos, len, track, timed, tempos, error)) {
                return false;
            }
            ++track;
        } // other chunk types are skipped, as the format asks
        pos += len;
    }
    if (track < tracks) {
        error = "truncated MIDI file: " + std::to_string(tracks) + " tracks announced, " +
                std::to_string(track) + " found";
        return false;
    }
    out.tracks = track;
    // The tracks were appended one after the other, so a stable sort by tick keeps track order,
    // then file order, among messages at the same tick.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    out.messages.reserve(timed.size());
    for (Timed& t : timed) {
        t.msg.beat = static_cast<double>(t.tick) * beatsPerTick;
        out.messages.push_back(t.msg);
    }
    // Seconds-based divisions place events in time already; only beat-based ones have a map.
    if (!(division & 0x8000)) {
        std::stable_sort(tempos.begin(), tempos.end(),
                         [](const TimedTempo& a, const TimedTempo& b) { return a.tick < b.tick; });
        for (const TimedTempo& t : tempos) {
            const double beat = static_cast<double>(t.tick) * beatsPerTick;
            // A value of 0 becomes 0 bpm, which the range check refuses, instead of a division by
            // zero.
            const double bpm = t.microsPerBeat ? 60e6 / t.microsPerBeat : 0.0;
            if (bpm < kMinTempo || bpm > kMaxTempo) {
                error = "tempo change at beat " + std::to_string(beat) + " to " +
                        std::to_string(bpm) + " bpm, outside " +
                        std::to_string(static_cast<int>(kMinTempo)) + " to " +
                        std::to_string(static_cast<int>(kMaxTempo));
                // The messages are already in the result at this point, so a caller must not use
                // it after a false return.
                return false;
            }
            out.tempos.push_back({beat, bpm});
        }
    }
    return true;
}

} // namespace vorlex::render
