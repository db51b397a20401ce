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

enum Port : uint32_t {
    kPortInL = 0,
    kPortInR = 1,
    kPortOutL = 2,
    kPortOutR = 3,
    kPortEvents = 4,
    kPortFirstControl = 5,
};
constexpr uint32_t kNumControls = kNumParams;
constexpr uint32_t kNumPorts = kPortFirstControl + kNumControls;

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

// CRC-32 (IEEE) of the bank in a state, so that a damaged one is refused.
inline uint32_t crc32(const uint8_t* data, uint64_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace vorlex::lv2
