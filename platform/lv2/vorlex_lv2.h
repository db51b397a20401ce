// The LV2 edition's fixed facts, shared by the plug-in, its UI, the Turtle
// generator and the tests: URIs, port layout and symbols, state keys.
#pragma once

#include <cstdint>

#include "parameters/vorlex_param_description.h"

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
constexpr uint32_t kNumControls = kNumVorlexParams;
constexpr uint32_t kNumPorts = kPortFirstControl + kNumControls;

// Control port k is the parameter in description row k; its symbol is the
// row's (sessions store it).
constexpr const char* controlSymbol(uint32_t control) {
    return control < kNumControls ? kVorlexParams[control].symbol : "";
}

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
