// SPDX-License-Identifier: MIT
// The Standard MIDI File reader: timing, running status, what it skips, and
// files it refuses.
#include "tools/vorlex-render/midi_file.h"

#include <gtest/gtest.h>

using vorlex::render::MidiFile;
using vorlex::render::parseMidiFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a complete file in memory: the 14-byte header chunk, then one track chunk per entry. The
// announced argument overrides the track count in the header, so a test can promise more tracks
// than follow; a negative value means the real count. Format and count have a fixed zero high
// byte, so they must stay below 256. The division is split big-endian: 480 becomes 0x01 0xe0.
Bytes smf(int format, int division, const std::vector<Bytes>& tracks, int announced = -1) {
    const int n = announced < 0 ? (int)tracks.size() : announced;
    Bytes b = {'M',
               'T',
               'h',
               'd',
               0,
               0,
               0,
               6,
               0,
               (uint8_t)format,
               0,
               (uint8_t)n,
               (uint8_t)(division >> 8),
               (uint8_t)division};
    for (const Bytes& t : tracks) {
        // The chunk length is taken from the real track body, so a test that needs a wrong length
        // has to alter the finished bytes afterwards.
        const uint32_t len = (uint32_t)t.size();
        b.insert(b.end(), {'M', 'T', 'r', 'k', uint8_t(len >> 24), uint8_t(len >> 16),
                           uint8_t(len >> 8), uint8_t(len)});
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

struct Expected {
    double beat;
    Bytes bytes;
    int track;
};

// Compares the messages in order. The size assertion guards the indexing below it, but leaves only
// this helper, so the calling test carries on after a mismatch.
void expectMessages(const MidiFile& f, const std::vector<Expected>& want) {
    ASSERT_EQ(f.messages.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& m = f.messages[i];
        EXPECT_DOUBLE_EQ(m.beat, want[i].beat) << i;
        // Only the first m.size bytes count, so a two-byte program change is compared without a
        // third byte.
        EXPECT_EQ(Bytes(m.bytes, m.bytes + m.size), want[i].bytes) << i;
        EXPECT_EQ(m.track, want[i].track) << i;
    }
}

TEST(MidiFile, FormatOneMergesTracksInTimeOrder) {
    // The tempo value 0x0f4240 is 1000000 microseconds per beat. Beats are ticks divided by 480,
    // so it must not shift the notes. This track yields no messages, which is why the expected
    // track indices start at 1.
    const Bytes conductor = {0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, // tempo 60 bpm: ignored
                             0x00, 0xff, 0x03, 0x04, 'L',  'e',  'a',
                             'd',  0x83, 0x60, 0xff, 0x2f, 0x00}; // end at tick 480
    // A delta of 0x81 0x70 is 1 * 128 + 112 = 240 ticks, half a beat at 480 ticks per beat. The
    // last event has a delta of 0, so reading past the end-of-track event would show up as an
    // extra message at beat 2.
    const Bytes notes = {
        0x00, 0x90, 0x3c, 0x64,             // tick 0: note on
        0x81, 0x70, 0x40, 0x50,             // tick 240: running status
        0x81, 0x70, 0x3c, 0x00,             // tick 480: note on velocity 0
        0x00, 0xf0, 0x03, 0x7e, 0x7f, 0xf7, // sysex: skipped
        0x00, 0xb1, 0x07, 0x7f,             // controller, channel 2
        0x83, 0x60, 0xc1, 0x05,             // tick 960: program change (two bytes)
        0x00, 0xe1, 0x00, 0x40,             // pitch bend
        0x00, 0xff, 0x2f, 0x00,             // end of track
        0x00, 0x90, 0x10, 0x10,             // after the end: never read
    };
    // 0x83 0x60 is 480 ticks, the same moment as two messages of the track before it. The expected
    // list puts this one after them, so ties follow track order.
    const Bytes late = {0x83, 0x60, 0x91, 0x30, 0x7f}; // no end-of-track event
    MidiFile f;
    std::string error;
    const Bytes b = smf(1, 480, {conductor, notes, late});
    ASSERT_TRUE(parseMidiFile(b.data(), b.size(), 120, f, error)) << error;
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.tracks, 3);
    expectMessages(f, {{0.0, {0x90, 0x3c, 0x64}, 1},
                       {0.5, {0x90, 0x40, 0x50}, 1},
                       {1.0, {0x90, 0x3c, 0x00}, 1},
                       {1.0, {0xb1, 0x07, 0x7f}, 1},
                       {1.0, {0x91, 0x30, 0x7f}, 2},
                       {2.0, {0xc1, 0x05}, 1},
                       {2.0, {0xe1, 0x00, 0x40}, 1}});
}

TEST(MidiFile, LongDeltaTimesAndUnknownChunks) {
    // 0x81 0x80 0x00 is 16384 ticks; an unknown chunk before the track is skipped.
    Bytes b = smf(0, 1024, {{0x81, 0x80, 0x00, 0x90, 0x24, 0x40}});
    const Bytes junk = {'X', 'y', 'z', 'w', 0, 0, 0, 3, 1, 2, 3};
    // Offset 14 is just past the header chunk: 4 bytes of id, 4 of length and 6 of data. The
    // header still announces one track, and the note is expected on track 0, so the unknown chunk
    // must not count as a track.
    b.insert(b.begin() + 14, junk.begin(), junk.end());
    MidiFile f;
    std::string error;
    ASSERT_TRUE(parseMidiFile(b.data(), b.size(), 120, f, error)) << error;
    expectMessages(f, {{16.0, {0x90, 0x24, 0x40}, 0}});
}

TEST(MidiFile, SmpteDivisionCountsSecondsAtTheGivenTempo) {
    // 25 frames per second, 40 ticks per frame: 1000 ticks a second.
    const Bytes b = smf(0, (256 - 25) << 8 | 40, {{0x83, 0x74, 0x90, 0x3c, 0x40}}); // tick 500
    for (double tempo : {120.0, 90.0}) {
        MidiFile f;
        std::string error;
        ASSERT_TRUE(parseMidiFile(b.data(), b.size(), tempo, f, error)) << error;
        ASSERT_EQ(f.messages.size(), 1u);
        EXPECT_DOUBLE_EQ(f.messages[0].beat, 0.5 * tempo / 60.0);
    }
}

struct BadMidi {
    const char* name;
    Bytes bytes;
    const char* message;
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw contents.
void PrintTo(const BadMidi& c, std::ostream* os) {
    *os << c.name;
}

class MidiFileRefuses : public ::testing::TestWithParam<BadMidi> {};

TEST_P(MidiFileRefuses, WithAMessage) {
    MidiFile f;
    std::string error;
    const Bytes& b = GetParam().bytes;
    EXPECT_FALSE(parseMidiFile(b.data(), b.size(), 120, f, error));
    // A substring match leaves the rest of the wording free to change.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

Bytes truncatedTrack() {
    Bytes b = smf(0, 96, {{0x00, 0x90, 0x3c, 0x40}});
    // The chunk still claims 4 bytes of track data while 2 remain.
    b.resize(b.size() - 2);
    return b;
}

Bytes shortHeader() {
    Bytes b = smf(0, 96, {});
    b[7] = 200; // header length beyond the file
    return b;
}

// The track cases break one rule of the event syntax at a time. A delta may take four bytes, so a
// fourth byte with its top bit still set is refused. The meta event claims 16 bytes and has 1; the
// sysex claims 127 and has 1. 27 is not an SMPTE frame rate, unlike 24, 25, 29 and 30.
const BadMidi kBadMidi[] = {
    {"Empty", {}, "no 'MThd' header"},
    {"NotMidi", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "no 'MThd' header"},
    {"HeaderLengthBeyondFile", shortHeader(), "bad MIDI file header length"},
    {"FormatTwo", smf(2, 96, {}), "format 2 is not supported"},
    {"ZeroDivision", smf(0, 0, {}), "time division of 0"},
    {"BadSmpteRate", smf(0, (256 - 27) << 8 | 4, {}), "bad SMPTE"},
    {"TrackChunkBeyondFile", truncatedTrack(), "truncated MIDI file: chunk"},
    {"MissingTrack", smf(1, 96, {{0x00, 0xff, 0x2f, 0x00}}, 2), "2 tracks announced, 1 found"},
    {"DataWithoutStatus", smf(0, 96, {{0x00, 0x3c, 0x40}}), "data byte without a status byte"},
    {"StatusInsideMessage", smf(0, 96, {{0x00, 0x90, 0x3c, 0x90}}),
     "status byte where a data byte belongs"},
    {"TruncatedMessage", smf(0, 96, {{0x00, 0x90, 0x3c}}), "truncated channel message"},
    {"DeltaOfFiveBytes", smf(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3c, 0x40}}),
     "bad or truncated delta time"},
    {"MetaBeyondTrack", smf(0, 96, {{0x00, 0xff, 0x01, 0x10, 'a'}}), "truncated meta event"},
    {"SysexBeyondTrack", smf(0, 96, {{0x00, 0xf0, 0x7f, 0x01}}), "truncated system-exclusive"},
    {"StraySystemMessage", smf(0, 96, {{0x00, 0xf8}}), "system message"},
};

// The case names become part of the test names, so they must be unique and hold just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MidiFileRefuses, ::testing::ValuesIn(kBadMidi),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
