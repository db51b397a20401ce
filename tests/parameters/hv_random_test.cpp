// SPDX-License-Identifier: MIT
#include "parameters/hv_random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks a seeded random generator for repeatability, for independence between instances and for
// the range and spread of its numbers. The helper takes the generator by reference and advances
// it, so a test has to seed again before it can draw the same run twice.
std::vector<int32_t> draw(HvRandom& g, int count) {
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(g.next());
    }
    return out;
}

TEST(HvRandom, SameSeedGivesSameSequence) {
    for (uint32_t seed : {0u, 1u, 2u, 12345u, 0x7fffffffu, 0xffffffffu}) {
        HvRandom a(seed);
        HvRandom b;
        // One draw first, so that seeding is shown to discard the state already reached.
        b.next();
        b.seed(seed);
        const auto first = draw(a, 64);
        EXPECT_EQ(first, draw(b, 64)) << "seed " << seed;
        a.seed(seed);
        EXPECT_EQ(first, draw(a, 64)) << "re-seed must restart seed " << seed;
    }
}

TEST(HvRandom, NeighbouringSeedsDiffer) {
    HvRandom a(1), b(2);
    EXPECT_NE(draw(a, 8), draw(b, 8));
}

TEST(HvRandom, DefaultIsDefaultSeed) {
    HvRandom a, b(HvRandom::kDefaultSeed);
    EXPECT_EQ(draw(a, 16), draw(b, 16));
}

TEST(HvRandom, GeneratorsDoNotDisturbEachOther) {
    HvRandom solo(7);
    const auto expected = draw(solo, 100);
    // Equal seeds with b running twice as fast: state shared between the two would change what a
    // returns.
    HvRandom a(7), b(7);
    std::vector<int32_t> got;
    for (int i = 0; i < 100; ++i) {
        got.push_back(a.next());
        b.next();
        b.next();
    }
    EXPECT_EQ(expected, got);
    HvRandom copy = a;
    EXPECT_EQ(copy.next(), a.next());
}

TEST(HvRandom, RangeAndSpread) {
    HvRandom g(99);
    int odd = 0, high = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const int32_t v = g.next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, HvRandom::kMax);
        odd += v & 1;
        high += v > HvRandom::kMax / 2;
    }
    // Coin tosses use the low bit, spreads use the whole range.
    EXPECT_NEAR(odd, n / 2, n / 50);
    // The tolerance is 2000 around 50000, while fair tosses deviate by about 158.
    EXPECT_NEAR(high, n / 2, n / 50);
}

} // namespace
