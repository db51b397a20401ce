// SPDX-License-Identifier: MIT
// Any bytes as the body of an atom input's sequence (the MIDI and transport
// input, the transport input, or both at once): never read past the
// sequence, never a crash, never a NaN out.
#include "tests/lv2/lv2_fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lv2fuzz::Plugin plugin;
    if (size < 1) {
        return 0;
    }
    const uint32_t frames = 1 + data[0] % 256;
    // The sequence at the very end of a buffer of its own size.
    std::vector<uint8_t> buffer(sizeof(LV2_Atom) + size - 1);
    auto* atom = reinterpret_cast<LV2_Atom*>(buffer.data());
    atom->size = (uint32_t)(size - 1);
    atom->type = plugin.m.id(LV2_ATOM__Sequence);
    std::memcpy(buffer.data() + sizeof(LV2_Atom), data + 1, size - 1);
    const int inputs = data[0] % 3;
    if (inputs != 1) {
        plugin.d->connect_port(plugin.h, vorlex::lv2::kPortEvents, buffer.data());
    }
    if (inputs != 0) {
        plugin.d->connect_port(plugin.h, vorlex::lv2::kPortTransport, buffer.data());
    }
    plugin.run(frames);
    plugin.d->connect_port(plugin.h, vorlex::lv2::kPortEvents, nullptr);
    plugin.d->connect_port(plugin.h, vorlex::lv2::kPortTransport, nullptr);
    return 0;
}
