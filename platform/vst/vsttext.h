// SPDX-License-Identifier: MIT
// Bounded text exchange with the host. The effect writes into a roomy zeroed
// scratch buffer; only the documented number of characters reaches the
// host's buffer, which may be no longer than that.
#pragma once

#include <cstddef>
#include <cstring>

#include "dsp/bounded.h"

namespace vsttext {

// Buffer sizes including the terminating zero.
constexpr size_t kParamTextSize = 8 + 1;
// Parameter names may be longer: the hosts that show them (Carla, Ardour,
// Qtractor) pass 64 bytes or more.
constexpr size_t kParamNameSize = 31 + 1;
constexpr size_t kProgramNameSize = 24;
constexpr size_t kEffectNameSize = 32;
constexpr size_t kVendorStringSize = 64;
constexpr size_t kProductStringSize = 64;

struct Scratch {
    char text[256] = {};
};

} // namespace vsttext
