// SPDX-License-Identifier: MIT
#include "dsp/hvsp_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The b values weight the present and the two earlier inputs, the a values the two earlier
// outputs. They are already divided by the leading feedback coefficient, which is why the DC gain
// below uses 1 + a1 + a2.
struct Coefficients {
    float a1, a2, b0, b1, b2;
};

// The list fills the struct by position, so the getters must keep the order of its fields.
Coefficients coefficientsOf(const hvsp_filter_rbj& f) {
    return {f.getA1(), f.getA2(), f.getB0(), f.getB1(), f.getB2()};
}

// Equality is exact because callers use this to show that coefficients were left alone or
// restored, not merely that they are close.
void expectSameCoefficients(const Coefficients& a, const Coefficients& b) {
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.b1, b.b1);
    EXPECT_EQ(a.b2, b.b2);
}

// Counts recalculations and still performs them, so the filter works as usual. A virtual call made
// inside the base constructor does not reach this override, so the count starts at 0 after
// construction.
class CountingLowPass : public hvsp_filter_rbj_low_pass {
public:
    void recalculate() override {
        ++recalculations;
        hvsp_filter_rbj_low_pass::recalculate();
    }
    int recalculations = 0;
};

// A burst that leaves every delay non-zero.
void burst(hvsp_filter_rbj& f, int samples = 500) {
    // The sine is mixed with a repeating -0.2, 0.1, 0.1 so that neighbouring inputs differ. The
    // signal is the same on each call, so two filters with equal settings and state stay equal
    // after it.
    for (int i = 0; i < samples; ++i) {
        f.process(0.8f * std::sin(0.05f * static_cast<float>(i)) + (i % 3 ? 0.1f : -0.2f));
    }
}

TEST(RbjLowPass, StartingCoefficients) {
    hvsp_filter_rbj_low_pass f;
    EXPECT_EQ(f.getAudioSamplingRate(), 44100.0f);
    EXPECT_FLOAT_EQ(f.getAudioSamplingRateReciprocal(), 1.0f / 44100.0f);
    EXPECT_FLOAT_EQ(f.getSamplesPerMillisecond(), 44.1f);
    EXPECT_EQ(f.getFrequency(), 1000.0f);
    EXPECT_EQ(f.getResonance(), 0.707f);
    // Omega is 2 pi * 1000 / 44100. The expected alpha equals sin(omega) * sinh(1 / (2 Q)), here
    // 0.141994 * 0.767658 = 0.109003; the simpler sin(omega) / (2 Q) would give 0.100420. The rest
    // follows from these two, for example a2 = (1 - alpha) / (1 + alpha) = 0.890997 / 1.109003.
    const struct {
        const char* name;
        float value, expected;
    } cases[] = {
        {"omega", f.getOmega(), 0.1424759f}, {"alpha", f.getAlpha(), 0.1090030f},
        {"a1", f.getA1(), -1.7851483f},      {"a2", f.getA2(), 0.8034215f},
        {"b0", f.getB0(), 0.0045683f},       {"b1", f.getB1(), 0.0091366f},
        {"b2", f.getB2(), 0.0045683f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.value, c.expected, 1e-6f) << c.name;
    }
    EXPECT_EQ(f.getB2(), f.getB0());
    EXPECT_EQ(f.getY1(), 0.0f);
    EXPECT_EQ(f.getY2(), 0.0f);
    EXPECT_EQ(f.getDenormalOffset(), 1e-12f);
}

TEST(RbjLowPass, UnitGainAtDc) {
    const struct {
        float frequency, q;
    } cases[] = {{1000.0f, 0.707f}, {200.0f, 3.0f}, {8000.0f, 11.0f}, {15000.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, Q " << c.q);
        hvsp_filter_rbj_low_pass f;
        f.setFrequency(c.frequency);
        f.setResonance(c.q);
        // This is the transfer function at z = 1, where all delays hold the same value. With the
        // starting coefficients both the sum above and the sum below the line are 0.0182732.
        const float gain = (f.getB0() + f.getB1() + f.getB2()) / (1.0f + f.getA1() + f.getA2());
        EXPECT_NEAR(gain, 1.0f, 1e-4f);
        float y = 0.0f;
        // About 2.3 seconds of a constant input, long enough for the ringing of the low and
        // resonant cases to die away. The recursion gathers rounding errors on the way, hence the
        // wider tolerance than for the computed gain.
        for (int i = 0; i < 100000; ++i) {
            y = f.process(1.0f);
        }
        EXPECT_NEAR(y, 1.0f, 1e-3f);
    }
}

TEST(RbjLowPass, UnchangedSettingsDoNotRecalculate) {
    CountingLowPass f;
    // The value must differ from the starting 1000 Hz, or the first call would count as unchanged
    // too.
    f.setFrequency(2000.0f);
    f.setFrequency(2000.0f);
    EXPECT_EQ(f.recalculations, 1);
    f.setResonance(2.0f);
    f.setResonance(2.0f);
    EXPECT_EQ(f.recalculations, 2);
    // 0.3 maps to a Q of about 4, which differs from the 2.0 set before, so the first call
    // recalculates and the repeat does not.
    f.setResonanceNormalized(0.3f);
    f.setResonanceNormalized(0.3f);
    EXPECT_EQ(f.recalculations, 3);
}

// The mapping is Q = 1 + 10 * normalized, so 0.25 gives 3.5. The chosen values are exact in
// binary, which allows an exact comparison.
TEST(RbjLowPass, NormalizedResonanceMapsOntoQ1To11) {
    const struct {
        float normalized, q;
    } cases[] = {{0.0f, 1.0f}, {0.5f, 6.0f}, {1.0f, 11.0f}, {0.25f, 3.5f}};
    for (const auto& c : cases) {
        hvsp_filter_rbj_low_pass f;
        f.setResonanceNormalized(c.normalized);
        EXPECT_EQ(f.getResonance(), c.q) << c.normalized;
    }
}

TEST(RbjLowPass, UnusableSettingsAreIgnored) {
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // setter call. A normalized -0.1 would land at about Q 0, which is as unusable as the direct Q
    // 0 row.
    const struct {
        const char* name;
        void (*apply)(hvsp_filter_rbj_low_pass&);
    } cases[] = {
        {"rate 0", [](hvsp_filter_rbj_low_pass& f) { f.setAudioSamplingRate(0.0f); }},
        {"rate -1", [](hvsp_filter_rbj_low_pass& f) { f.setAudioSamplingRate(-1.0f); }},
        {"rate NaN", [](hvsp_filter_rbj_low_pass& f) { f.setAudioSamplingRate(kNaN); }},
        {"rate inf", [](hvsp_filter_rbj_low_pass& f) { f.setAudioSamplingRate(kInf); }},
        {"frequency NaN", [](hvsp_filter_rbj_low_pass& f) { f.setFrequency(kNaN); }},
        {"frequency inf", [](hvsp_filter_rbj_low_pass& f) { f.setFrequency(-kInf); }},
        {"Q 0", [](hvsp_filter_rbj_low_pass& f) { f.setResonance(0.0f); }},
        {"Q -2", [](hvsp_filter_rbj_low_pass& f) { f.setResonance(-2.0f); }},
        {"Q NaN", [](hvsp_filter_rbj_low_pass& f) { f.setResonance(kNaN); }},
        {"normalized -0.1", [](hvsp_filter_rbj_low_pass& f) { f.setResonanceNormalized(-0.1f); }},
        {"normalized NaN", [](hvsp_filter_rbj_low_pass& f) { f.setResonanceNormalized(kNaN); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvsp_filter_rbj_low_pass f;
        // Frequency and resonance are moved off their starting values, so a setter that fell back
        // to the defaults would be noticed.
        f.setFrequency(3000.0f);
        f.setResonance(2.0f);
        // An accepted rate change clears the delays. Filling them first means that a rejected rate
        // which still cleared them would show up in y1.
        burst(f);
        const Coefficients before = coefficientsOf(f);
        const float y1 = f.getY1();
        c.apply(f);
        expectSameCoefficients(coefficientsOf(f), before);
        EXPECT_EQ(f.getY1(), y1);
        EXPECT_EQ(f.getAudioSamplingRate(), 44100.0f);
        EXPECT_EQ(f.getFrequency(), 3000.0f);
        EXPECT_EQ(f.getResonance(), 2.0f);
    }
}

TEST(RbjLowPass, BypassPassesInputUntilSwitchedOff) {
    hvsp_filter_rbj_low_pass f;
    const Coefficients normal = coefficientsOf(f);
    burst(f);
    f.bypass(true);
    EXPECT_NE(f.getY1(), 0.0f) << "bypass keeps the state";
    for (int i = 0; i < 100; ++i) {
        const float x = std::cos(0.3f * static_cast<float>(i));
        // Exact equality: a bypassed sample must not pick up rounding or the denormal offset.
        ASSERT_EQ(f.process(x), x) << "sample " << i;
    }
    // Switching bypass off clears the delays, so filtering starts from rest instead of resuming a
    // tail from before the bypass.
    f.bypass(false);
    EXPECT_EQ(f.getX1(), 0.0f);
    EXPECT_EQ(f.getY1(), 0.0f);
    expectSameCoefficients(coefficientsOf(f), normal);
}

TEST(RbjLowPass, RateChangeClearsAndRecalculates) {
    hvsp_filter_rbj_low_pass f;
    burst(f);
    f.setAudioSamplingRate(48000.0f);
    EXPECT_EQ(f.getX1(), 0.0f);
    EXPECT_EQ(f.getX2(), 0.0f);
    EXPECT_EQ(f.getY1(), 0.0f);
    EXPECT_EQ(f.getY2(), 0.0f);
    EXPECT_EQ(f.getAudioSamplingRate(), 48000.0f);
    EXPECT_FLOAT_EQ(f.getSamplesPerMillisecond(), 48.0f);
    // Omega is 2 pi * 1000 / 48000.
    EXPECT_NEAR(f.getOmega(), 0.1308997f, 1e-6f);
    // The same omega at 44100 Hz gives the same filter.
    hvsp_filter_rbj_low_pass reference;
    // 1000 Hz at 48000 is the same fraction of the rate as 918.75 Hz at 44100. Only that fraction
    // and Q enter the coefficients.
    reference.setFrequency(1000.0f * 44100.0f / 48000.0f);
    EXPECT_NEAR(f.getA1(), reference.getA1(), 1e-6f);
    EXPECT_NEAR(f.getA2(), reference.getA2(), 1e-6f);
    EXPECT_NEAR(f.getB0(), reference.getB0(), 1e-7f);
}

// The engine sweeps from 20 kHz and 40 Hz at whatever rate the host runs.
TEST(RbjLowPass, CutOffIsHeldBelowNyquistAtEveryRate) {
    const float rates[] = {8000.f,  11025.f,  16000.f,  22050.f,  24000.f, 32000.f,
                           37800.f, 39000.f,  40000.f,  44100.f,  48000.f, 88200.f,
                           96000.f, 176400.f, 192000.f, 352800.f, 384000.f};
    for (float rate : rates) {
        for (float q : {0.707f, 1.0f, 20.0f}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, Q " << q);
            hvsp_filter_rbj_low_pass f;
            f.setAudioSamplingRate(rate);
            f.setResonance(q);
            f.setFrequency(20000.0f);
            // The requested cut-off is kept as given; only the effective one is limited. At 44100
            // Hz the limit is 19845 Hz, so 20000 is held back, while at 48000 Hz it is 21600 Hz
            // and 20000 passes unchanged.
            EXPECT_EQ(f.getFrequency(), 20000.0f);
            EXPECT_LE(f.getEffectiveFrequency(), 0.45f * rate);
            // Both poles inside the unit circle.
            EXPECT_GT(f.getAlpha(), 0.0f);
            EXPECT_LT(std::fabs(f.getA2()), 1.0f);
            EXPECT_LT(std::fabs(f.getA1()), 1.0f + f.getA2());
            float peak = 0.0f;
            for (int i = 0; i < 20000; ++i) {
                // A lopsided square wave, three samples up and four down, keeps exciting the
                // filter with sharp edges and many harmonics.
                const float y = f.process(i % 7 < 3 ? 1.0f : -1.0f);
                ASSERT_TRUE(std::isfinite(y)) << "sample " << i;
                peak = std::max(peak, std::fabs(y));
            }
            // The bound is loose on purpose: a Q of 20 may ring well above the input level, but an
            // unstable filter would pass 1000 long before the run ends.
            EXPECT_LT(peak, 1000.0f);
        }
    }
    // A rate change holds a cut-off that was set before it.
    hvsp_filter_rbj_low_pass f;
    f.setFrequency(20000.0f);
    // The limit has to be worked out again from the new rate: 0.45 * 32000 = 14400.
    f.setAudioSamplingRate(32000.0f);
    EXPECT_FLOAT_EQ(f.getEffectiveFrequency(), 14400.0f);
    f.setFrequency(-5.0f);
    EXPECT_EQ(f.getEffectiveFrequency(), 0.0f);
}

TEST(RbjLowPass, ProcessVectorMatchesSampleBySample) {
    hvsp_filter_rbj_low_pass a, b;
    std::vector<float> in(256), out(256);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = std::sin(0.11f * static_cast<float>(i));
    }
    a.processVector(in.data(), out.data(), static_cast<long>(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i], b.process(in[i])) << "sample " << i;
    }
    // A count of zero or less must return without processing anything; a negative count taken as
    // unsigned would run far past the buffers.
    a.processVector(in.data(), out.data(), 0);
    a.processVector(in.data(), out.data(), -5);
}

TEST(RbjLowPass, OffsetAlternatesOnTheOlderOutputOnly) {
    hvsp_filter_rbj_low_pass f;
    f.process(0.5f);
    const float y1 = f.getY1();
    f.process(0.0f);
    // The sign alternates from call to call: the second call adds the offset to the value moving
    // into y2 and the third subtracts it. The newest output y1 is left without it.
    EXPECT_EQ(f.getY2(), y1 + 1e-12f);
    EXPECT_EQ(f.getDenormalOffset(), 1e-12f);
    const float y1b = f.getY1();
    f.process(0.0f);
    EXPECT_EQ(f.getY2(), y1b - 1e-12f);
    const float y1c = f.getY1();
    // This variant moves y1 into y2 unchanged.
    f.processIgnoreDenormals(0.0f);
    EXPECT_EQ(f.getY2(), y1c);
}

// Zero does not count as denormal, so a filter that has decayed all the way to 0 adds nothing to
// the tallies below.
bool isDenormal(float v) {
    return std::fpclassify(v) == FP_SUBNORMAL;
}

// Silence after a burst: the alternating offset keeps the feedback path off denormal numbers,
// which without it the decay runs straight through.
TEST(RbjLowPass, LongSilenceAfterABurstStaysOffDenormals) {
    const struct {
        float frequency, q;
    } cases[] = {{1000.0f, 0.707f}, {100.0f, 11.0f}, {18000.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, Q " << c.q);
        hvsp_filter_rbj_low_pass f, plain;
        // Both filters get the same settings and the same burst, so the only difference during the
        // silence is whether the offset is applied.
        for (hvsp_filter_rbj_low_pass* g : {&f, &plain}) {
            g->setFrequency(c.frequency);
            g->setResonance(c.q);
            burst(*g, 2000);
        }
        int denormals = 0, plainDenormals = 0;
        // One minute at 44100 Hz, which gives the plain filter time to decay below about 1.2e-38,
        // where floats turn denormal. The offset of 1e-12 lies far above that.
        for (int i = 0; i < 60 * 44100; ++i) {
            f.process(0.0f);
            plain.processIgnoreDenormals(0.0f);
            denormals += isDenormal(f.getY1()) + isDenormal(f.getY2());
            plainDenormals += isDenormal(plain.getY1()) + isDenormal(plain.getY2());
        }
        EXPECT_EQ(denormals, 0);
        EXPECT_GT(plainDenormals, 0) << "the probe should see the decay without the offset";
        EXPECT_TRUE(f.isStateFinite());
    }
}

TEST(RbjLowPass, NonFiniteInputIsDetectableAndClearRecovers) {
    hvsp_filter_rbj_low_pass f;
    EXPECT_TRUE(f.isStateFinite());
    // The NaN enters the delays and is fed back from there, so later good input would not remove
    // it. The filter has to be cleared.
    f.process(kNaN);
    EXPECT_FALSE(f.isStateFinite());
    f.clear();
    EXPECT_TRUE(f.isStateFinite());
    // A finite result here also shows that the coefficients did not take up the NaN.
    EXPECT_TRUE(std::isfinite(f.process(0.5f)));
}

TEST(HvspBlock, BasePassesThroughAndIgnoresFilterCalls) {
    hvsp_block b;
    b.setParameter(3, 1.0f);
    b.bypass(true);
    b.clear();
    EXPECT_EQ(b.process(0.25f), 0.25f);
    float in[3] = {1.0f, -2.0f, 0.5f}, out[3] = {};
    b.processVector(in, out, 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], 0.5f);
    // The plain filter stores the normalized value as it is, whereas the low pass turns the same
    // 0.5 into a Q of 6.
    hvsp_filter plain;
    plain.setResonanceNormalized(0.5f);
    EXPECT_EQ(plain.getResonance(), 0.5f);
}

TEST(RbjLowPass, SilenceGivesWhatProcessOfZeroGives) {
    const struct {
        float frequency, q;
    } cases[] = {
        {40.0f, 1.0f}, {1000.0f, 0.707f}, {5000.0f, 6.0f}, {12000.0f, 20.0f}, {19800.0f, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, Q " << c.q);
        hvsp_filter_rbj_low_pass full;
        full.setAudioSamplingRate(44100.0f);
        full.setFrequency(c.frequency);
        full.setResonance(c.q);
        for (int i = 0; i < 100; ++i) {
            full.process(i % 3 ? 0.7f : -0.8f);
        }
        // processSilence() leaves out the input terms, so it matches only once x1 and x2 are both
        // zero. After a single zero, x2 would still hold the last burst sample, -0.8.
        full.process(0.0f);
        full.process(0.0f); // both input delays at zero
        // The copy takes over the delays and the present sign of the offset, so both filters start
        // the tail from the same point.
        hvsp_filter_rbj_low_pass tail = full;
        for (int i = 0; i < 200000; ++i) {
            const float want = full.process(0.0f);
            const float got = tail.processSilence();
            ASSERT_EQ(want, got) << "sample " << i;
            // The comparison above treats 0 and -0 as equal, so the sign is checked on its own.
            ASSERT_EQ(std::signbit(want), std::signbit(got)) << "sample " << i;
        }
        EXPECT_EQ(full.getY1(), tail.getY1());
        EXPECT_EQ(full.getY2(), tail.getY2());
        EXPECT_EQ(full.getDenormalOffset(), tail.getDenormalOffset());
    }
}

// The runner computes what process() computes, and its delays handed back carry on the same.
TEST(RbjLowPass, RunnerRunsAsTheFilter) {
    hvsp_filter_rbj_low_pass f, g;
    for (hvsp_filter_rbj_low_pass* lp : {&f, &g}) {
        lp->setFrequency(2500.0f);
        lp->setResonance(4.0f);
        // An odd number of samples leaves the offset with the sign opposite to that of a fresh
        // filter, so the runner has to take over the sign as well as the delays.
        burst(*lp, 33);
    }
    hvsp_filter_rbj::Runner runner = g.runner();
    for (int i = 0; i < 400; ++i) {
        // The first half is signal and the second half zeros, so both normal running and the
        // decaying tail are compared.
        const float x = i < 200 ? 0.5f * std::cos(0.21f * static_cast<float>(i)) : 0.f;
        ASSERT_EQ(f.process(x), runner.process(x)) << "sample " << i;
    }
    // The runner advances its own delays. They must be stored before the state of g is read or g
    // processes again.
    g.store(runner);
    EXPECT_EQ(f.getX1(), g.getX1());
    EXPECT_EQ(f.getX2(), g.getX2());
    EXPECT_EQ(f.getY1(), g.getY1());
    EXPECT_EQ(f.getY2(), g.getY2());
    EXPECT_EQ(f.getDenormalOffset(), g.getDenormalOffset());
    EXPECT_EQ(f.process(0.3f), g.process(0.3f));
}

} // namespace
