// Reader for Standard MIDI Files (formats 0 and 1). It keeps the channel
// messages with their positions in beats and drops meta and system-exclusive
// events; the file's tempo map is not used, the renderer's tempo applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::render {

struct MidiMessage {
    double beat = 0; // quarter notes from the start of the file
    uint8_t bytes[3] = {};
    uint8_t size = 0; // 2 or 3
    int track = 0;
};

struct MidiFile {
    int format = 0;
    int tracks = 0;
    std::vector<MidiMessage> messages; // in time order; ties keep track order, then file order
};

// `tempo` converts SMPTE (seconds-based) time divisions to beats.
bool parseMidiFile(const uint8_t* data, size_t size, double tempo, MidiFile& out,
                   std::string& error);

} // namespace vorlex::render
