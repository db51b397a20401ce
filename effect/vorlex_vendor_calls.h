// SPDX-License-Identifier: MIT
// The effVendorSpecific calls of our own that the effect answers, for hosts
// that know about them (the offline renderer); other hosts never send them.
#pragma once

#include <cstdint>

// Seeds every random draw of the instance (value = the seed, 0 to 2^32 - 1) and
// answers 1, so that a render can be repeated exactly. Sent before any state is
// loaded: the factory programs' seeds follow from it, a loaded bank brings its own.
constexpr int32_t kVorlexSeedCall = 0x566c5364; // 'VlSd'

// Writes to ptr (a uint64_t) the ids whose values were set since the last call, one bit
// per id, clears them and answers 1; 0 without ptr. Any thread, never waits: a front end
// asks once per block instead of reading every value.
constexpr int32_t kVorlexChangedValuesCall = 0x566c4376; // 'VlCv'

// Writes to ptr (a std::atomic<uint64_t>*) the address of the word behind the changed-values
// call and answers 1: a front end in the same process drains it with one exchange per block.
// It lives until effClose.
constexpr int32_t kVorlexChangedValuesWordCall = 0x566c4377; // 'VlCw'
