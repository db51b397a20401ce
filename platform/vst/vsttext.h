// Bounded text exchange with the host. The effect writes into a roomy zeroed
// scratch buffer; only the documented number of characters reaches the
// host's buffer, which may be no longer than that.
#pragma once

#include <cstddef>
#include <cstring>

namespace vsttext {

// Buffer sizes including the terminating zero.
constexpr size_t kParamTextSize = 8 + 1;
constexpr size_t kProgramNameSize = 24;
constexpr size_t kEffectNameSize = 32;
constexpr size_t kVendorStringSize = 64;
constexpr size_t kProductStringSize = 64;

struct Scratch {
    char text[256] = {};
};

// Copies at most size - 1 characters of src and terminates dst; size > 0.
inline void copy(char* dst, const char* src, size_t size) {
    size_t n = 0;
    while (n + 1 < size && src[n]) {
        ++n;
    }
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace vsttext
