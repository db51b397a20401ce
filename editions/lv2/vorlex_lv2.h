// SPDX-License-Identifier: MIT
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

// The state's version: 1 held the original bank chunk, 2 the chunk with its
// extension for the appended parameters. Both load; any other is refused.
constexpr int32_t kStateVersion = 2;
constexpr int32_t kOriginalStateVersion = 1;

constexpr uint32_t kNumControls = kNumVorlexParams;
constexpr uint32_t kNumOriginalControls = kNumOriginalParams;
// Hosts and sessions may name ports by index: a new port goes after the last
// one, so that every earlier index keeps its meaning. The controls of the
// appended parameters come after the transport.
enum Port : uint32_t {
    kPortInL = 0,
    kPortInR = 1,
    kPortOutL = 2,
    kPortOutR = 3,
    kPortEvents = 4, // MIDI, and the transport from hosts that send both on one port
    kPortFirstControl = 5,
    // The transport alone: hosts give a port that takes no MIDI the transport
    // even where they have no MIDI for the plug-in (an audio track). It is the
    // designated control input, and MIDI that arrives here is played too: Carla
    // writes all its MIDI into that one, whatever the port says it takes.
    kPortTransport = kPortFirstControl + kNumOriginalControls,
    kPortFirstAppendedControl = kPortTransport + 1,
};
constexpr uint32_t kNumPorts = kPortFirstAppendedControl + kNumControls - kNumOriginalControls;

// The port of control k (the parameter in description row k).
constexpr uint32_t controlPort(uint32_t control) {
    return control < kNumOriginalControls
               ? kPortFirstControl + control
               : kPortFirstAppendedControl + (control - kNumOriginalControls);
}

// The control of a port; kNumControls for a port that is no control.
constexpr uint32_t portControl(uint32_t port) {
    if (port >= kPortFirstControl && port < kPortTransport) {
        return port - kPortFirstControl;
    }
    if (port >= kPortFirstAppendedControl && port < kNumPorts) {
        return kNumOriginalControls + (port - kPortFirstAppendedControl);
    }
    return kNumControls;
}

// A control port's symbol is its row's (sessions store it).
constexpr const char* controlSymbol(uint32_t control) {
    return control < kNumControls ? kVorlexParams[control].symbol : "";
}

// CRC-32 (zlib's, the IEEE polynomial) of the bank in a state, so that a
// damaged one is refused.
uint32_t bankChecksum(const uint8_t* data, uint64_t size);

} // namespace vorlex::lv2
