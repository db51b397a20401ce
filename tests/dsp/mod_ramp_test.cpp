// SPDX-License-Identifier: MIT
#include "dsp/dsu.h"
#include "dsp/mod_ramp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 3 ms both ways, at rest at 1.0.
class Ramp : public ::testing::Test {
protected:
    void SetUp() override {
        mod_ramp_init(&r);
        set(kRampAttrTime, 0.003f);
        set(kRampAttrReset, 1.0f);
    }
    // The sampling rate set through dsu is shared by the whole program. Putting 44100 back keeps a
    // test that changes it from altering the lengths in the tests after it.
    void TearDown() override {
        mod_ramp_free(&r);
        dsu_set_attr(kDsuAttrSamplingRate, 44100.0f);
    }
    void set(int id, float value) { mod_ramp_set_attr(&r, id, value); }
    float get(int id) { return mod_ramp_get_attr(&r, id); }
    // The target comes in with each sample. Repeating it continues a glide, while a different one
    // starts a new glide from the present value.
    float run(float target) { return mod_ramp_dsp(&r, target); }
    bool idle() { return get(kRampAttrIdle) == 1.0f; }

    _mod_ramp_struct r;
};

TEST_F(Ramp, InitLeavesItAtRestAtZeroWithUsableLengths) {
    _mod_ramp_struct fresh;
    mod_ramp_init(&fresh);
    EXPECT_EQ(fresh.target, 0.0f);
    EXPECT_EQ(fresh.current, 0.0);
    EXPECT_EQ(fresh.remaining, 0u);
    EXPECT_EQ(fresh.output, 0.0f);
    // A glide needs at least one sample, so the length does not drop to zero even before a time is
    // set.
    EXPECT_GE(fresh.upLength, 1u);
    EXPECT_GE(fresh.downLength, 1u);
    // Used before any time is set: a one-sample glide, nothing undefined.
    EXPECT_EQ(mod_ramp_dsp(&fresh, 0.5f), 0.5f);
    EXPECT_EQ(mod_ramp_dsp(&fresh, 0.5f), 0.5f);
}

// The effect's own set-up jumps to 1.0 with the target still at 0; fed a steady 1.0 it holds
// 1.0, fed 0 it glides down.
TEST_F(Ramp, JumpFromInitHoldsOrGlides) {
    // A glide of 3 ms at 44100 Hz takes 132 samples, so a fall from 1.0 stands at 1 - 2/132 after
    // the second one.
    const struct {
        float fed;
        double second;
    } cases[] = {{1.0f, 1.0}, {0.0f, 1.0 - 2.0 / 132.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fed " << c.fed);
        mod_ramp_init(&r);
        set(kRampAttrTime, 0.003f);
        set(kRampAttrValue, 1.0f);
        EXPECT_EQ(mod_ramp_get_output(&r), 1.0f);
        run(c.fed);
        EXPECT_NEAR(run(c.fed), c.second, 1e-7);
        // 200 further samples outlast the 132 of the glide, so the final check sees the ramp at
        // rest.
        for (int k = 0; k < 200; ++k) {
            run(c.fed);
        }
        EXPECT_EQ(run(c.fed), c.fed);
    }
}

// The length is rate times seconds, cut to whole samples: 44100 * 0.003 = 132.3 gives 132.
// Anything below one sample, negative or NaN becomes 1, and a product too large for the type stops
// at its maximum.
TEST_F(Ramp, LengthsFromTimes) {
    const struct {
        float rate, seconds;
        uint64_t length;
    } cases[] = {
        {44100.0f, 0.003f, 132}, {44100.0f, 0.0f, 1},
        {44100.0f, 0.00001f, 1}, {44100.0f, 1.0f, 44100},
        {48000.0f, 0.003f, 144}, {44100.0f, -1.0f, 1},
        {44100.0f, kNaN, 1},     {44100.0f, 1e30f, std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s at " << c.rate);
        // The rate goes first because setting a time works out the length from the rate in force
        // at that moment.
        dsu_set_attr(kDsuAttrSamplingRate, c.rate);
        set(kRampAttrTime, c.seconds);
        EXPECT_EQ(r.upLength, c.length);
        EXPECT_EQ(r.downLength, c.length);
        set(kRampAttrUpTime, c.seconds);
        EXPECT_EQ(r.upLength, c.length);
        set(kRampAttrDownTime, c.seconds);
        EXPECT_EQ(r.downLength, c.length);
    }
}

TEST_F(Ramp, GlidesInAStraightLineAndEndsExactlyOnTheTarget) {
    ASSERT_TRUE(idle());
    // The glide takes 132 samples, so the first 131 lie strictly between the two ends and must not
    // report idle.
    for (int k = 1; k <= 131; ++k) {
        ASSERT_NEAR(run(0.0f), 1.0 - k / 132.0, 1e-7) << "sample " << k;
        ASSERT_FALSE(idle());
    }
    const float last = run(0.0f);
    // Adding the step 132 times can leave a tiny rounding residue on the last sample. From the
    // next sample on the ramp returns the target itself, so those checks are exact.
    EXPECT_NEAR(last, 0.0f, 1e-14f);
    EXPECT_TRUE(idle());
    for (int k = 133; k < 140; ++k) {
        EXPECT_EQ(run(0.0f), 0.0f) << "sample " << k;
    }
}

TEST_F(Ramp, SeparateRiseAndFallDurations) {
    set(kRampAttrUpTime, 0.001f);   // 44 samples
    set(kRampAttrDownTime, 0.002f); // 88 samples
    // Direction picks the duration and distance plays no part: falling from 1.0 to 0.25 takes the
    // same 88 samples as falling from 1.0 to 0.
    const struct {
        float target;
        int samples;
    } glides[] = {{0.0f, 88}, {1.0f, 44}, {0.25f, 88}, {0.75f, 44}};
    for (const auto& g : glides) {
        SCOPED_TRACE(::testing::Message() << "towards " << g.target);
        int n = 0;
        // The body runs first because the ramp is still idle until it is fed the new target. The
        // cap of 1000 ends the loop if a glide does not finish.
        do {
            run(g.target);
            ++n;
        } while (!idle() && n < 1000);
        EXPECT_EQ(n, g.samples);
        EXPECT_EQ(run(g.target), g.target);
    }
}

TEST_F(Ramp, NewTargetMidGlideRestartsAFullGlide) {
    for (int k = 0; k < 66; ++k) {
        run(0.0f);
    }
    EXPECT_NEAR(get(kRampAttrValue), 0.5f, 1e-6f);
    // After 66 of 132 samples the value is 0.5. The way back covers only half the distance but
    // still takes all 132 samples, so each step is half as large.
    for (int k = 1; k <= 132; ++k) {
        ASSERT_NEAR(run(1.0f), 0.5 + 0.5 * k / 132.0, 1e-6) << "sample " << k;
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(run(1.0f), 1.0f);
}

TEST_F(Ramp, TargetAtThePresentValueNeedsNoGlide) {
    EXPECT_EQ(run(1.0f), 1.0f);
    EXPECT_TRUE(idle());
    set(kRampAttrTarget, 1.0f);
    EXPECT_TRUE(idle());
    EXPECT_EQ(run(1.0f), 1.0f);
}

// Stops that land on the target in mid-glide: the value must stay there, not carry on with
// the old step and snap back at the end.
TEST_F(Ramp, StoppingOnTheTargetMidGlideHolds) {
    const struct {
        int id;
        const char* name;
    } cases[] = {{kRampAttrReset, "reset"}, {kRampAttrValue, "jump"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(kRampAttrReset, 1.0f);
        // 30 samples bring the value to 1 - 30/132, about 0.773, with 102 samples of the fall
        // still to go.
        for (int k = 0; k < 30; ++k) {
            run(0.0f);
        }
        ASSERT_FALSE(idle());
        // Reset moves both value and target and ends the glide. A jump moves the value only, so it
        // rests here just because the target is already 0; idle is therefore asserted for reset
        // alone.
        if (c.id == kRampAttrValue) {
            set(kRampAttrValue, 0.0f); // lands on the target
        } else {
            set(kRampAttrReset, 0.0f);
            EXPECT_TRUE(idle());
        }
        // 200 samples run past the 102 left of the old glide, so a wrong snap at its end would be
        // seen as well.
        for (int k = 0; k < 200; ++k) {
            ASSERT_EQ(run(0.0f), 0.0f) << "sample " << k;
        }
    }
}

TEST_F(Ramp, ResetRestsAtTheValueAtOnce) {
    set(kRampAttrReset, 0.4f);
    EXPECT_TRUE(idle());
    EXPECT_EQ(mod_ramp_get_output(&r), 0.4f);
    EXPECT_EQ(get(kRampAttrTarget), 0.4f);
    EXPECT_EQ(run(0.4f), 0.4f);
}

TEST_F(Ramp, JumpThenGlidesBackToTheTarget) {
    set(kRampAttrValue, 0.0f);
    EXPECT_EQ(mod_ramp_get_output(&r), 0.0f);
    // The jump left the target at 1.0, so the ramp now has a distance to cover and is no longer
    // idle.
    EXPECT_FALSE(idle());
    EXPECT_NEAR(run(1.0f), 1.0 / 132.0, 1e-7);
}

TEST_F(Ramp, TargetAttributeStartsAGlide) {
    set(kRampAttrTarget, 0.0f);
    EXPECT_FALSE(idle());
    // Feeding the same target that the attribute set continues that glide, and this is its first
    // step.
    EXPECT_NEAR(run(0.0f), 1.0 - 1.0 / 132.0, 1e-7);
}

TEST_F(Ramp, AttributesReadBack) {
    set(kRampAttrUpTime, 0.004f);
    set(kRampAttrDownTime, 0.005f);
    set(kRampAttrTarget, 0.6f);
    // Time and reset can only be written and read as 0. The value is still 1.0 because setting a
    // target moves nothing until a sample is run.
    const struct {
        int id;
        float value;
    } cases[] = {
        {kRampAttrValue, 1.0f},
        {kRampAttrTime, 0.0f},
        {kRampAttrTarget, 0.6f},
        {kRampAttrUpTime, 0.004f},
        {kRampAttrDownTime, 0.005f},
        {kRampAttrReset, 0.0f},
        {516, 0.0f},
        {518, 0.0f},
        {509, 0.0f},
        {520, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get(c.id), c.value) << "id " << c.id;
    }
    // Writes to these ids and to the idle flag must leave the state as it was, so it is compared
    // with a copy taken before them.
    const _mod_ramp_struct before = r;
    for (int id : {516, 517, 518, 509, 520, 200}) {
        set(id, 123.0f);
    }
    set(kRampAttrIdle, 0.0f);
    EXPECT_EQ(r.target, before.target);
    EXPECT_EQ(r.current, before.current);
    EXPECT_EQ(r.remaining, before.remaining);
    EXPECT_EQ(r.upTime, before.upTime);
}

TEST_F(Ramp, RateChangeRederivesTheLengths) {
    set(kRampAttrUpTime, 0.001f);
    set(kRampAttrDownTime, 0.002f);
    dsu_set_attr(kDsuAttrSamplingRate, 48000.0f);
    // The times are stored in seconds, so new lengths can be worked out from them: 0.001 * 48000 =
    // 48 and 0.002 * 48000 = 96.
    mod_ramp_update_sampling_rate(&r);
    EXPECT_EQ(r.upLength, 48u);
    EXPECT_EQ(r.downLength, 96u);
    EXPECT_EQ(get(kRampAttrUpTime), 0.001f);
    EXPECT_EQ(get(kRampAttrDownTime), 0.002f);
}

TEST_F(Ramp, OwnRateIgnoresTheGlobalUntilGivenBack) {
    // A rate of its own takes precedence over the shared one: 0.003 * 48000 = 144 stays in force
    // after the shared rate moves to 192000.
    mod_ramp_set_sampling_rate(&r, 48000.0f);
    EXPECT_EQ(r.upLength, 144u);
    dsu_set_attr(kDsuAttrSamplingRate, 192000.0f);
    mod_ramp_update_sampling_rate(&r);
    set(kRampAttrDownTime, 0.001f);
    EXPECT_EQ(r.upLength, 144u);
    EXPECT_EQ(r.downLength, 48u);
    mod_ramp_set_sampling_rate(&r, kNaN);
    // A stored rate of 0 means the ramp follows the shared rate again, so the lengths become 0.003
    // * 192000 = 576 and 0.001 * 192000 = 192.
    EXPECT_EQ(r.samplingRate, 0.0f);
    EXPECT_EQ(r.upLength, 576u);
    EXPECT_EQ(r.downLength, 192u);
}

TEST_F(Ramp, NonFiniteStateIsDetectableAndResetRecovers) {
    EXPECT_TRUE(mod_ramp_is_finite(&r));
    // A NaN target spoils the state of the ramp. Reset replaces both value and target, which is
    // why it can recover from this.
    run(kNaN);
    EXPECT_FALSE(mod_ramp_is_finite(&r));
    set(kRampAttrReset, 1.0f);
    EXPECT_TRUE(mod_ramp_is_finite(&r));
    EXPECT_NEAR(run(0.0f), 1.0 - 1.0 / 132.0, 1e-7);
}

} // namespace
