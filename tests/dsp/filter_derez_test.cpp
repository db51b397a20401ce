// SPDX-License-Identifier: MIT
#include "dsp/filter_derez.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The value is 2 to the power of -23, so small whole multiples of it are exact floats and a test
// can address single bits of the fixed-point sample.
constexpr float kLsb = 1.0f / 8388608.0f; // one step of the 24-bit fixed point

// Gives each test a freshly initialised record, which starts with 24 bits and a hold period of
// 100. A test that wants bit reduction alone has to clear the hold period first, through
// reducer().
class Derez : public ::testing::Test {
protected:
    void SetUp() override { filter_derez_init(&d); }
    void TearDown() override { filter_derez_free(&d); }
    // Sets the bit depth and switches holding off. It leaves the countdown from init alone, so the
    // first sample afterwards still counts down and the record is not yet a pure reducer.
    void reducer(float bits) {
        filter_derez_set_attr(&d, kDerezAttrBits, bits);
        filter_derez_set_attr(&d, kDerezAttrHoldPeriod, 0.0f);
    }
    float run(float x) { return filter_derez_dsp(&d, x); }

    _filter_derez_struct d;
};

TEST_F(Derez, StartingState) {
    // The record stores the bit depth as the number of low bits to drop, 24 minus the setting, so
    // 0 here is the same fact as the 24 read back below.
    EXPECT_EQ(d.shift, 0);
    EXPECT_EQ(d.output, 0.0f);
    EXPECT_EQ(d.period, 100);
    // A countdown of 1 makes the first sample an in-between one, combined with the empty held
    // value; the first capture comes with the second sample.
    EXPECT_EQ(d.countdown, 1);
    EXPECT_EQ(d.held, 0);
    EXPECT_EQ(filter_derez_get_attr(&d, kDerezAttrBits), 24.0f);
}

// Period 0 makes a pure bit reducer; the same input twice covers the sample right after init
// and a capture.
TEST_F(Derez, BitReduction) {
    // With N bits the step is 2 to the power of 1 - N, and values go down to the step below, not
    // towards zero. At 4 bits the step is 0.125: 0.3 is 2.4 steps and becomes 2, or 0.25, while
    // -0.3 is -2.4 steps and becomes -3, or -0.375. At 1 bit the step is 1.0, so even -1e-6 ends
    // at -1.
    const struct {
        float bits, in, out, tolerance;
    } cases[] = {
        {24.0f, 0.5f, 0.5f, 0.0f},    {24.0f, 0.3f, 0.3f, kLsb},    {24.0f, -0.3f, -0.3f, kLsb},
        {4.0f, 0.3f, 0.25f, 0.0f},    {4.0f, -0.3f, -0.375f, 0.0f}, {4.0f, 0.99f, 0.875f, 0.0f},
        {1.0f, 0.7f, 0.0f, 0.0f},     {1.0f, 0.0f, 0.0f, 0.0f},     {1.0f, -0.2f, -1.0f, 0.0f},
        {1.0f, -1.0f, -1.0f, 0.0f},   {1.0f, -1e-6f, -1.0f, 0.0f},  {8.0f, 0.5f, 0.5f, 0.0f},
        {8.0f, 0.1f, 0.09375f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, input " << c.in);
        // Starting over restores the countdown of 1 and the empty held value. Without it only the
        // first case would cover the sample right after init.
        filter_derez_init(&d);
        reducer(c.bits);
        EXPECT_NEAR(run(c.in), c.out, c.tolerance);
        EXPECT_NEAR(run(c.in), c.out, c.tolerance);
        EXPECT_NEAR(filter_derez_get_output(&d), c.out, c.tolerance);
    }
}

TEST_F(Derez, BitSettingIsTruncatedAndClamped) {
    // The subtraction from 24 comes before the truncation: 4.5 bits gives 19.5 and then 19, so it
    // acts as 5 bits. The shift is then limited to 0 through 63, which turns 30 bits (-6) into 0
    // and -100 bits (124) into 63.
    const struct {
        float bits;
        int shift;
    } cases[] = {
        {24.0f, 0},
        {23.5f, 0},
        {4.0f, 20},
        {4.5f, 19},
        {0.0f, 24},
        {30.0f, 0},
        {24.7f, 0},
        {-100.0f, 63},
        {-1e30f, 63},
        {1e30f, 0},
        {-std::numeric_limits<float>::infinity(), 63},
    };
    for (const auto& c : cases) {
        filter_derez_set_attr(&d, kDerezAttrBits, c.bits);
        EXPECT_EQ(d.shift, c.shift) << c.bits << " bits";
        // The getter works back from the shift, so it reports the depth in force and not the
        // number passed in: 4.5 reads back as 5.
        EXPECT_EQ(filter_derez_get_attr(&d, kDerezAttrBits), static_cast<float>(24 - c.shift));
    }
    // The check relies on the last table row, which left the shift at 63. Moving that row changes
    // the value expected here.
    filter_derez_set_attr(&d, kDerezAttrBits, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d.shift, 63) << "NaN leaves the setting alone";
}

TEST_F(Derez, HoldPeriodIsTruncatedClampedAndNeverReadBack) {
    // Fractions are cut off, negative values become 0, and 1e20 stops at the largest 32-bit int.
    const struct {
        float value;
        int period;
    } cases[] = {{3.0f, 3}, {2.9f, 2}, {0.0f, 0}, {-0.5f, 0}, {-7.0f, 0}, {1e20f, 2147483647}};
    for (const auto& c : cases) {
        filter_derez_set_attr(&d, kDerezAttrHoldPeriod, c.value);
        EXPECT_EQ(d.period, c.period) << c.value;
        EXPECT_EQ(filter_derez_get_attr(&d, kDerezAttrHoldPeriod), 0.0f);
    }
    EXPECT_EQ(filter_derez_get_attr(&d, 212), 0.0f);
}

// With period P a capture happens every P + 1 samples; the samples in between OR the held
// value with the current one. Inputs are single fixed-point bits so the ORs are visible.
TEST_F(Derez, HoldPeriodCapturesAndCombines) {
    filter_derez_set_attr(&d, kDerezAttrHoldPeriod, 2.0f);
    // Captures fall on samples 2, 5 and 8. The ORs do not pile up: sample 4 gives 2 | 8 = 10 and
    // not 14, so the held value stays as captured until the next capture.
    const struct {
        int in, out;
    } steps[] = {
        {1, 1},     // after init: held 0 | 1
        {2, 2},     // capture
        {4, 6},     // held 2 | 4
        {8, 10},    // held 2 | 8
        {16, 16},   // capture
        {32, 48},   // held 16 | 32
        {64, 80},   // held 16 | 64
        {128, 128}, // capture
    };
    for (const auto& s : steps) {
        EXPECT_FLOAT_EQ(run(static_cast<float>(s.in) * kLsb), static_cast<float>(s.out) * kLsb)
            << "input " << s.in;
    }
}

TEST_F(Derez, NegativePeriodBehavesAsPeriodZero) {
    filter_derez_set_attr(&d, kDerezAttrHoldPeriod, -5.0f);
    for (int i = 0; i < 1000; ++i) {
        const float x = (i % 2 ? 1.0f : -1.0f) * static_cast<float>(i) / 1000.0f;
        ASSERT_NEAR(run(x), x, kLsb) << "sample " << i;
    }
    // A counter that dropped by one per sample without a stop would be near -999 by now and would
    // in time overflow.
    EXPECT_GE(d.countdown, -1);
}

TEST_F(Derez, AbsurdInputGivesAFiniteResult) {
    reducer(24.0f);
    // The limit is 2 to the power of 40: a 64-bit fixed-point value ends at 2 to the power of 63,
    // and dividing by the 2 to the power of 23 steps per unit leaves 40. NaN has no place on that
    // scale and becomes 0.
    const struct {
        float in, out;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 1.0995116e12f},
        {-std::numeric_limits<float>::infinity(), -1.0995116e12f},
        {1e30f, 1.0995116e12f},
        // Exactly the lowest fixed-point value: converted, not saturated, to the same end.
        {-1099511627776.0f, -1.0995116e12f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input " << c.in);
        const float y = run(c.in);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_FLOAT_EQ(y, c.out);
    }
    // With no hold period an extreme sample leaves nothing behind that could be ORed into the next
    // one.
    EXPECT_FLOAT_EQ(run(0.25f), 0.25f);
}

TEST_F(Derez, SilentOnceAZeroHasPassedThroughAPureReducer) {
    reducer(12.0f);
    run(0.4f);
    EXPECT_FALSE(filter_derez_is_silent(&d)) << "the last sample is still held";
    run(0.0f);
    EXPECT_TRUE(filter_derez_is_silent(&d));
    // Silent means that another zero changes neither the output nor any stored field, so skipping
    // the record during silence gives the same result as running it.
    const _filter_derez_struct before = d;
    EXPECT_EQ(run(0.0f), 0.0f);
    EXPECT_EQ(0, std::memcmp(&before, &d, sizeof d)) << "a zero leaves a silent record as it is";

    filter_derez_set_attr(&d, kDerezAttrHoldPeriod, 3.0f);
    EXPECT_FALSE(filter_derez_is_silent(&d)) << "a hold period counts down on zeros too";
}

// The by-value view runs a pure reducer as the record does, and hands back a record that
// goes on the same; a hold period or the first sample after init are not a pure reducer.
TEST_F(Derez, ReducerViewRunsAsTheRecord) {
    reducer(7.0f);
    EXPECT_FALSE(filter_derez_is_reducer(&d)) << "the first sample still counts down";
    run(0.1f);
    ASSERT_TRUE(filter_derez_is_reducer(&d));
    // The view works on a copy, while d runs the same inputs through the ordinary path as the
    // reference.
    _filter_derez_struct viewed = d;
    filter_derez_reducer view = filter_derez_reducer_of(&viewed);
    const float inputs[] = {0.3f, -0.3f, 0.f, -0.f, 1e-9f, 0.999f, -1.5f, 1e30f, kNaN, -kInf, 0.6f};
    for (float x : inputs) {
        const float want = run(x);
        const float got = filter_derez_dsp(&view, x);
        // Comparing bytes tells 0 from -0, which a comparison with == would treat as equal.
        EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want)) << "input " << x;
    }
    // The view carries its own state, so the copied record has to take it back before the two
    // records are compared or run further.
    filter_derez_reducer_store(&view, &viewed);
    EXPECT_EQ(0, std::memcmp(&viewed, &d, sizeof d));
    EXPECT_EQ(run(0.2f), filter_derez_dsp(&viewed, 0.2f));

    filter_derez_set_attr(&d, kDerezAttrHoldPeriod, 2.0f);
    run(0.1f);
    EXPECT_FALSE(filter_derez_is_reducer(&d));
}

} // namespace
