// SPDX-License-Identifier: MIT
// Bounded text copies and clamps, the same rules for every folder. Texts go into
// fixed buffers under one of two length rules, named in each helper: a buffer size
// that counts the terminating zero, or a character count with the zero after it.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>

// At most bufferSize - 1 characters of src, then a zero; nothing for an empty buffer.
// A null src copies as "".
inline void copyTextToBuffer(char* dst, size_t bufferSize, const char* src) noexcept {
    if (dst == nullptr || bufferSize == 0) {
        return;
    }
    size_t n = 0;
    if (src != nullptr) {
        while (n + 1 < bufferSize && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
}

// At most maxChars characters of src, then a zero: dst holds maxChars + 1 bytes.
// A negative maxChars writes nothing; a null src copies as "".
inline void copyTextToLength(char* dst, int maxChars, const char* src) noexcept {
    if (maxChars < 0) {
        return;
    }
    copyTextToBuffer(dst, static_cast<size_t>(maxChars) + 1, src);
}

// The length of text within its first limit bytes: a field without a zero counts as limit.
inline size_t boundedTextLength(const char* text, size_t limit) noexcept {
    size_t n = 0;
    while (n < limit && text[n] != '\0') {
        ++n;
    }
    return n;
}

// v inside 0..1; NaN as 0.
inline float unitValue(float v) noexcept {
    if (std::isnan(v) || v < 0.f) {
        return 0.f;
    }
    return v > 1.f ? 1.f : v;
}

// Truncation toward zero that is defined for every float: NaN as 0, the rest kept inside int.
inline int truncToInt(float x) noexcept {
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= static_cast<float>(INT_MAX)) {
        return INT_MAX;
    }
    if (x <= static_cast<float>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(x);
}
