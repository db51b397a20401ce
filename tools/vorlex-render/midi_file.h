// SPDX-License-Identifier: MIT
// Reader for Standard MIDI Files (formats 0 and 1). It keeps the channel
// messages with their positions in beats and drops meta and system-exclusive
// events, and gives the tempo changes (set-tempo events) of files whose time
// is counted in beats.
#pragma once

#include "tools/vorlex-render/tempo_map.h"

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

// The tempos a render plays at, in beats per minute.
constexpr double kMinTempo = 1;
constexpr double kMaxTempo = 999;

struct MidiFile {
    int format = 0;
    int tracks = 0;
    std::vector<MidiMessage> messages; // in time order; ties keep track order, then file order
    std::vector<TempoChange> tempos;   // in beat order; empty for seconds-based divisions
};

// `tempo` converts SMPTE (seconds-based) time divisions to beats.
bool parseMidiFile(const uint8_t* data, size_t size, double tempo, MidiFile& out,
                   std::string& error);

} // namespace vorlex::render
