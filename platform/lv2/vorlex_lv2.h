// The LV2 edition's fixed facts, shared by the plug-in, its UI, the Turtle
// generator and the tests: URIs, port layout and symbols, state keys.
#pragma once

#include <cstdint>
#include <iterator>

#include "parameters/vorlex_params.h"

namespace vorlex::lv2 {

#define VORLEX_LV2_URI "https://halvane.com/plugins/vorlex"
constexpr const char* kPluginUri = VORLEX_LV2_URI;
constexpr const char* kUiUri = VORLEX_LV2_URI "#ui";
constexpr const char* kPresetUriPrefix = VORLEX_LV2_URI "#preset-";
constexpr const char* kStateBankUri = VORLEX_LV2_URI "#bank";
constexpr const char* kStateProgramUri = VORLEX_LV2_URI "#program";
constexpr const char* kStateVersionUri = VORLEX_LV2_URI "#stateVersion";
constexpr const char* kStateChecksumUri = VORLEX_LV2_URI "#checksum";

// A state written by another version of the format is refused.
constexpr int32_t kStateVersion = 1;

constexpr uint32_t kNumControls = kNumParams;
// Hosts and sessions may name ports by index: a new port goes after the last
// one, so that every earlier index keeps its meaning.
enum Port : uint32_t {
    kPortInL = 0,
    kPortInR = 1,
    kPortOutL = 2,
    kPortOutR = 3,
    kPortEvents = 4, // MIDI, and the transport from hosts that send both on one port
    kPortFirstControl = 5,
    // The transport alone: hosts give a port that takes no MIDI the transport
    // even where they have no MIDI for the plug-in (an audio track).
    kPortTransport = kPortFirstControl + kNumControls,
};
constexpr uint32_t kNumPorts = kPortTransport + 1;

// Sessions store these: never rename one.
constexpr const char* kControlSymbols[] = {
    "loop_length",    "triplets",      "loop_randomize", "repetitions",         "repeats_randomize",
    "selected_beats", "random_beats",  "dir_mode",       "dir_randomize",       "random_hold",
    "sequence_mode",  "lpf_frequency", "lpf_resonance",  "hpf_frequency",       "hpf_resonance",
    "static_filters", "pan_width",     "pan_position",   "pan_direction_speed", "pan_style",
    "bit_resolution", "volume",        "volume_decay",   "effects_mix_mode",    "trigger_1",
    "trigger_2",      "trigger_3",     "trigger_4",      "trigger_5",           "trigger_6",
    "trigger_7",      "trigger_8",     "trigger_9",      "trigger_10",          "trigger_11",
    "trigger_12",     "trigger_13",    "trigger_14",     "trigger_15",          "trigger_16",
};
static_assert(std::size(kControlSymbols) == kNumControls, "one symbol per parameter");

// CRC-32 (zlib's, the IEEE polynomial) of the bank in a state, so that a
// damaged one is refused.
uint32_t bankChecksum(const uint8_t* data, uint64_t size);

} // namespace vorlex::lv2
