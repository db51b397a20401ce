// SPDX-License-Identifier: MIT
// Per-instance pseudo-random generator. Each plug-in instance (and each thread
// that draws) owns one, so sequences never interleave between instances and a
// re-seed reproduces exactly the same draws. No lock, no allocation.
#pragma once

#include <cstdint>
#include <type_traits>

class HvRandom {
public:
    static constexpr int32_t kMax = 0x7fffffff;
    static constexpr uint32_t kDefaultSeed = 1;

    constexpr HvRandom() noexcept : mState(scramble(kDefaultSeed)) {}
    explicit constexpr HvRandom(uint32_t s) noexcept : mState(scramble(s)) {}

    void seed(uint32_t s) noexcept { mState = scramble(s); }

    // 0 .. kMax inclusive.
    int32_t next() noexcept {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        // The high bits of a power-of-two LCG are the well-mixed ones.
        return static_cast<int32_t>(mState >> 33);
    }

    // A draw scaled to 0 <= x < 1 in steps of 2^-31. The scaling is exact, so callers that
    // need another range rescale by powers of two without changing a single draw.
    static constexpr float toUnit(int32_t draw) noexcept {
        return static_cast<float>(draw) * 0x1p-31f;
    }

private:
    // Spreads nearby seeds (0, 1, 2 ...) over the state space.
    static constexpr uint64_t scramble(uint32_t s) noexcept {
        uint64_t z = static_cast<uint64_t>(s) + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    uint64_t mState;
};

static_assert(std::is_trivially_copyable<HvRandom>::value, "copied into program state");
