// SPDX-License-Identifier: MIT
// Arbitrary bytes as a host chunk and as a stream of MIDI events, clicks and
// program changes: nothing may crash, and the state must stay within range.
#include "programs/controller_map.h"
#include "programs/midi_learn.h"
#include "programs/vorlex_program.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void checkRecord(const VorlexProgram& p) {
    check(p.name[VorlexProgram::kMaxNameLength] == '\0');
    for (float v : p.values) {
        check(v >= 0.f && v <= 1.f);
    }
    for (signed char c : p.controllers) {
        check(c >= -1);
    }
    char text[VorlexProgram::kNameSize];
    p.getDisplayName(31, text);
    check(std::strlen(text) <= VorlexProgram::kMaxNameLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VorlexProgram bank[kNumPrograms];
    if (size == 0) {
        return 0;
    }

    // The first byte picks a current program; the whole input is the chunk.
    const int current = data[0] % (kNumPrograms + 2) - 1; // also -1 and 32
    const bool isPreset = (data[0] & 0x80) != 0;
    const bool loaded = loadProgramChunk(bank, current, data, static_cast<int32_t>(size), isPreset);
    // Original records alone always load; shorter than records and an extension never does;
    // anything between is an extension that its own checks accept or refuse.
    const size_t records = isPreset ? 1 : kNumPrograms;
    const bool target = !isPreset || (current >= 0 && current < kNumPrograms);
    const size_t original = records * kOriginalRecordSize;
    if (size == original) {
        check(loaded == target);
    } else if (size < original + kChunkExtensionHeaderSize + kChunkExtensionChecksumSize) {
        check(!loaded);
    }
    if (size == (isPreset ? kProgramChunkSize : kBankChunkSize) && loaded) {
        check(target);
    }
    check(!loaded || target);
    for (const VorlexProgram& p : bank) {
        checkRecord(p);
    }

    // The input again as 3-byte events.
    ControllerMap map;
    MidiLearn learn(map);
    int forcedKey = -1;
    bool keyTrigger = false, dotted = false, triplet = false;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t status = data[i];
        if (status == 0xF5) { // a click with the next byte as tag
            const MidiLearn::ClickResult r =
                learn.handleSpecialClick(static_cast<int8_t>(data[i + 1]));
            check(r.highlight < kNumParams && r.unhighlight < kNumParams && r.unbound < kNumParams);
            continue;
        }
        if (status == 0xF4) { // a program change
            map.rebuild(bank[data[i + 1] % kNumPrograms].controllers);
            continue;
        }
        const MidiMessage m = decodeMidi(status, data[i + 1], data[i + 2]);
        if (m.kind == MidiMessage::kNote) {
            check(m.key >= 0 && m.key < kNumKeys);
            applyNote(m.key, m.on, forcedKey, keyTrigger, dotted, triplet);
            check(forcedKey >= -1 && forcedKey <= 12);
        } else if (m.kind == MidiMessage::kControlChange) {
            check(m.controller >= 0 && m.controller <= 127 && m.controller != 123 &&
                  m.controller != 126 && m.value >= 0 && m.value <= 127);
            const MidiLearn::ControllerResult r = learn.controller(m.controller, m.value);
            if (r.kind == MidiLearn::ControllerResult::kBound) {
                check(r.id >= 0 && r.id < kNumParams && map.controllerFor(r.id) == m.controller);
            } else if (r.kind == MidiLearn::ControllerResult::kDrive) {
                check(r.value >= 0.f && r.value <= 1.f);
                map.forEachBoundTo(r.controller,
                                   [&](int id) { check(id >= 0 && id < kNumParams); });
            }
        }
    }
    return 0;
}
