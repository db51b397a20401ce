// SPDX-License-Identifier: MIT
// Arbitrary bytes as MIDI files and preset files: the readers must refuse or
// accept without faults, and whatever they accept must survive a round trip.
#include "tools/vorlex-render/midi_file.h"
#include "tools/vorlex-render/preset_file.h"

#include <cstdlib>

using namespace vorlex::render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    MidiFile midi;
    if (parseMidiFile(data, size, 120.0, midi, error)) {
        for (const MidiMessage& m : midi.messages)
            if (m.size < 2 || m.size > 3 || !(m.bytes[0] & 0x80) || m.beat < 0)
                std::abort();
    }
    for (bool bank : {false, true}) {
        PresetFile preset;
        if (!decodePreset(data, size, bank, preset, error))
            continue;
        const std::vector<uint8_t> again = encodePreset(preset);
        PresetFile back;
        if (!decodePreset(again.data(), again.size(), bank, back, error) ||
            back.chunk != preset.chunk || back.fxId != preset.fxId ||
            back.programName != preset.programName)
            std::abort();
    }
    return 0;
}
