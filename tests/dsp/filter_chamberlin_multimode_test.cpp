// SPDX-License-Identifier: MIT
#include "dsp/dsu.h"
#include "dsp/filter_chamberlin_multimode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <pmmintrin.h>
#include <xmmintrin.h>

namespace {

// Checks a filter record that yields low-pass, high-pass, band-pass or notch from two stored
// states. A setting passes through one attribute call, which derives tuning or damping from it;
// each sample then advances the states and the mode picks the tap returned. Clearing drops the
// signal but keeps the settings. The later tests cover a copy specialised for high-pass, whose
// states must be stored back, and the silence check, which promises that zeros in will give zeros
// out.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Some tests change the process-wide rate, so TearDown puts it back as well as freeing the record.
class ChamberlinFilter : public ::testing::Test {
protected:
    void SetUp() override { filter_chamberlin_multimode_init(&f); }
    void TearDown() override {
        filter_chamberlin_multimode_free(&f);
        dsu_set_attr(kDsuAttrSamplingRate, 44100.0f);
    }
    void set(int id, float value) { filter_chamberlin_multimode_set_attr(&f, id, value); }
    float get(int id) { return filter_chamberlin_multimode_get_attr(&f, id); }
    float run(float x) { return filter_chamberlin_multimode_dsp(&f, x); }

    _filter_chamberlin_multimode_struct f;
};

TEST_F(ChamberlinFilter, StartingState) {
    EXPECT_EQ(f.frequency, 1000.0f);
    EXPECT_EQ(f.resonance, 0.0f);
    EXPECT_NEAR(f.tuning, 0.0712229, 1e-7);
    EXPECT_EQ(f.damping, 2.0);
    EXPECT_EQ(f.mode, kFilterModeLowPass);
    EXPECT_EQ(f.output, 0.0f);
    EXPECT_EQ(f.bandState, 0.0);
    EXPECT_EQ(f.lowState, 0.0);
}

TEST_F(ChamberlinFilter, TuningFollowsCutOffAndRateUpToTheCap) {
    const struct {
        float rate, frequency;
        double tuning;
    } cases[] = {
        {44100.0f, 1000.0f, 0.0712229}, {44100.0f, 100.0f, 0.0071238},
        {44100.0f, 3518.0f, 0.2499597}, {44100.0f, 3519.0f, 0.25},
        {44100.0f, 20000.0f, 0.25},     {44100.0f, 0.0f, 0.0},
        {48000.0f, 1000.0f, 0.0654382}, {96000.0f, 8000.0f, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz at " << c.rate);
        // The rate comes first because the frequency set next derives tuning from it, as 2 sin(pi
        // * frequency / (2 * rate)). At 44100, 3518 Hz gives 0.24996 and 3519 Hz would pass 0.25,
        // so it is capped. Only tuning is capped; the getter still returns the frequency asked
        // for.
        dsu_set_attr(kDsuAttrSamplingRate, c.rate);
        set(kFilterAttrFrequency, c.frequency);
        EXPECT_NEAR(f.tuning, c.tuning, 1e-7);
        EXPECT_LE(f.tuning, 0.25);
        EXPECT_EQ(get(kFilterAttrFrequency), c.frequency);
    }
}

TEST_F(ChamberlinFilter, OwnRateIgnoresTheGlobalUntilGivenBack) {
    set(kFilterAttrFrequency, 1000.0f);
    filter_chamberlin_multimode_set_sampling_rate(&f, 48000.0f);
    EXPECT_NEAR(f.tuning, 0.0654382, 1e-7); // re-derived at once
    dsu_set_attr(kDsuAttrSamplingRate, 192000.0f);
    set(kFilterAttrFrequency, 1000.0f);
    EXPECT_NEAR(f.tuning, 0.0654382, 1e-7);
    for (float unusable : {0.0f, -48000.0f, kNaN, kInf}) {
        // Gives the record its own rate again, so each unusable value has something to undo. It
        // leaves 0, which means the global rate, 192000 by now; hence 2 * 192000 = 384000 in the
        // expected tuning.
        filter_chamberlin_multimode_set_sampling_rate(&f, 48000.0f);
        filter_chamberlin_multimode_set_sampling_rate(&f, unusable);
        EXPECT_EQ(f.samplingRate, 0.0f) << unusable;
        EXPECT_NEAR(f.tuning, 2.0 * std::sin(3.14159265358979 * 1000.0 / 384000.0), 1e-7);
    }
}

// Damping is 1 / (resonance + 0.5): 1.5 gives 0.5 and -0.25 gives 4. At -0.5 the divisor reaches
// zero, which is why the next test expects that value and lower ones to be refused.
TEST_F(ChamberlinFilter, ResonanceSetsDamping) {
    const struct {
        float resonance;
        double damping;
    } cases[] = {{0.0f, 2.0}, {1.5f, 0.5}, {0.5f, 1.0}, {-0.25f, 4.0}, {9.5f, 0.1}};
    for (const auto& c : cases) {
        set(kFilterAttrResonance, c.resonance);
        EXPECT_NEAR(f.damping, c.damping, 1e-12) << "resonance " << c.resonance;
        EXPECT_EQ(get(kFilterAttrResonance), c.resonance);
    }
}

TEST_F(ChamberlinFilter, UnusableSettingsAreIgnored) {
    set(kFilterAttrFrequency, 500.0f);
    set(kFilterAttrResonance, 1.5f);
    set(kFilterAttrMode, 1.0f);
    // A copy of the whole record; a refused value must leave the setting and what was derived from
    // it exactly equal to this.
    const _filter_chamberlin_multimode_struct before = f;
    const struct {
        int id;
        float value;
    } cases[] = {
        {kFilterAttrFrequency, kNaN},
        {kFilterAttrFrequency, kInf},
        {kFilterAttrResonance, -0.5f},
        {kFilterAttrResonance, -3.0f},
        {kFilterAttrResonance, kNaN},
        {kFilterAttrResonance, kInf},
        {kFilterAttrMode, kNaN},
        {202, 7.0f},
        {-100, 48000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " value " << c.value);
        set(c.id, c.value);
        EXPECT_EQ(f.frequency, before.frequency);
        EXPECT_EQ(f.tuning, before.tuning);
        EXPECT_EQ(f.resonance, before.resonance);
        EXPECT_EQ(f.damping, before.damping);
        EXPECT_EQ(f.mode, before.mode);
    }
    EXPECT_EQ(get(202), 0.0f);
    EXPECT_EQ(get(-100), 0.0f);
}

// The mode is cut toward zero, so -0.7 is 0, and 1e20 stops at the largest int. A number with no
// tap, such as 5, is still stored.
TEST_F(ChamberlinFilter, ModeIsTruncated) {
    const struct {
        float value;
        int mode;
    } cases[] = {{1.9f, 1},  {0.5f, 0}, {2.0f, 2},          {3.99f, 3},
                 {-0.7f, 0}, {5.0f, 5}, {1e20f, 2147483647}};
    for (const auto& c : cases) {
        set(kFilterAttrMode, c.value);
        EXPECT_EQ(f.mode, c.mode) << c.value;
        EXPECT_EQ(get(kFilterAttrMode), static_cast<float>(c.mode));
    }
}

// The first two outputs for a constant input of 1, from the closed forms: both integrators
// advance from the previous band state.
TEST_F(ChamberlinFilter, FirstSamplesOfEachTap) {
    const double t = f.tuning;
    const double q = f.damping;
    // The first sample leaves the band state at t and the low state at 0. On the second, low
    // becomes t * t, and high is the input less low less q times the old band, 1 - t * t - q * t.
    // With t = 0.0712 and q = 2 that is about 0.8525. Notch is high plus low.
    const double high2 = 1.0 - t * t - q * t;
    const struct {
        int mode;
        double first, second;
    } cases[] = {
        {kFilterModeLowPass, 0.0, t * t},
        {kFilterModeHighPass, 1.0, high2},
        {kFilterModeBandPass, t, t * high2 + t},
        {kFilterModeNotch, 1.0, high2 + t * t},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        // Without this, the states left by the previous tap would shift the closed forms, which
        // start from zero.
        filter_chamberlin_multimode_clear(&f);
        set(kFilterAttrMode, static_cast<float>(c.mode));
        EXPECT_FLOAT_EQ(run(1.0f), static_cast<float>(c.first));
        EXPECT_FLOAT_EQ(run(1.0f), static_cast<float>(c.second));
        EXPECT_FLOAT_EQ(filter_chamberlin_multimode_get_output(&f), static_cast<float>(c.second));
    }
}

// The low-pass lets a constant through and the high-pass removes it; the notch is their sum, so it
// settles at 1 as well.
TEST_F(ChamberlinFilter, ConstantInputSettles) {
    const struct {
        int mode;
        float settled;
    } cases[] = {{kFilterModeLowPass, 1.0f}, {kFilterModeHighPass, 0.0f}, {kFilterModeNotch, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        filter_chamberlin_multimode_clear(&f);
        set(kFilterAttrMode, static_cast<float>(c.mode));
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            y = run(1.0f);
        }
        EXPECT_NEAR(y, c.settled, 1e-6f);
    }
}

TEST_F(ChamberlinFilter, ModeOutsideTheTapsGivesZeroAndKeepsTheLastOutput) {
    set(kFilterAttrMode, 1.0f);
    const float last = run(0.8f);
    // A zero here would make the checks below pass without showing that the last output was kept.
    ASSERT_NE(last, 0.0f);
    set(kFilterAttrMode, 5.0f);
    EXPECT_EQ(run(0.8f), 0.0f);
    EXPECT_EQ(filter_chamberlin_multimode_get_output(&f), last);
    set(kFilterAttrMode, -1.0f);
    EXPECT_EQ(run(0.8f), 0.0f);
    EXPECT_EQ(filter_chamberlin_multimode_get_output(&f), last);
}

TEST_F(ChamberlinFilter, ClearKeepsSettingsAndForgetsTheSignal) {
    set(kFilterAttrMode, 1.0f);
    set(kFilterAttrFrequency, 2500.0f);
    set(kFilterAttrResonance, 0.8f);
    // This copy is cleared before any signal has run. After 300 samples and a clear, f must match
    // it exactly, sample by sample, so nothing of the signal may be left in the record.
    _filter_chamberlin_multimode_struct fresh = f;
    filter_chamberlin_multimode_clear(&fresh);
    for (int i = 0; i < 300; ++i) {
        run(i % 7 == 0 ? 0.9f : -0.4f);
    }
    filter_chamberlin_multimode_clear(&f);
    EXPECT_EQ(f.output, 0.0f);
    EXPECT_EQ(get(kFilterAttrMode), 1.0f);
    EXPECT_EQ(get(kFilterAttrFrequency), 2500.0f);
    EXPECT_EQ(get(kFilterAttrResonance), 0.8f);
    for (int i = 0; i < 50; ++i) {
        const float x = 0.01f * static_cast<float>(i);
        EXPECT_EQ(run(x), filter_chamberlin_multimode_dsp(&fresh, x)) << "sample " << i;
    }
}

TEST_F(ChamberlinFilter, NonFiniteInputIsDetectableAndClearRecovers) {
    EXPECT_TRUE(filter_chamberlin_multimode_is_finite(&f));
    // An infinity stays in the recursion: the zero that follows does not wash it out, and only a
    // clear brings the states back to usable numbers.
    run(kInf);
    run(0.0f);
    EXPECT_FALSE(filter_chamberlin_multimode_is_finite(&f));
    filter_chamberlin_multimode_clear(&f);
    EXPECT_TRUE(filter_chamberlin_multimode_is_finite(&f));
    EXPECT_EQ(run(0.0f), 0.0f);
}

// The promise the engine builds on: once silent, zeros in give exact zeros out,
// whatever the setting, at the engine's denormal modes.
// The by-value view runs a high-pass record as the record does, and hands back every tap.
TEST_F(ChamberlinFilter, HighPassViewRunsAsTheRecord) {
    EXPECT_FALSE(filter_chamberlin_multimode_is_high_pass(&f));
    set(kFilterAttrMode, kFilterModeHighPass);
    set(kFilterAttrFrequency, 400.0f);
    set(kFilterAttrResonance, 3.0f);
    // The view computes with the high-pass output fixed, so the mode is confirmed before one is
    // made.
    ASSERT_TRUE(filter_chamberlin_multimode_is_high_pass(&f));
    // Gives the states a non-zero value first, so the view has to pick them up and not merely
    // start from zero.
    run(0.5f);
    _filter_chamberlin_multimode_struct viewed = f;
    filter_chamberlin_multimode_high_pass view = filter_chamberlin_multimode_high_pass_of(&viewed);
    for (int i = 0; i < 300; ++i) {
        const float x = 0.7f * std::sin(0.13f * static_cast<float>(i)) + (i % 7 == 0 ? 0.3f : 0.f);
        ASSERT_EQ(run(x), filter_chamberlin_multimode_dsp(&view, x)) << "sample " << i;
    }
    // The view works on its own values, so the record it came from is out of date until they are
    // written back. The last check then continues from that record.
    filter_chamberlin_multimode_high_pass_store(&view, &viewed);
    EXPECT_EQ(f.low, viewed.low);
    EXPECT_EQ(f.high, viewed.high);
    EXPECT_EQ(f.band, viewed.band);
    EXPECT_EQ(f.notch, viewed.notch);
    EXPECT_EQ(f.lowState, viewed.lowState);
    EXPECT_EQ(f.bandState, viewed.bandState);
    EXPECT_EQ(f.output, viewed.output);
    EXPECT_EQ(run(0.1f), filter_chamberlin_multimode_dsp(&viewed, 0.1f));
}

TEST(ChamberlinSilence, OnceSilentZerosGiveExactZeros) {
    // These flags belong to the thread and would change the arithmetic of later tests, so the old
    // register is kept and put back at the end.
    const unsigned saved = _mm_getcsr();
    // Flushes denormal results and inputs to zero. Otherwise a decaying state could linger in the
    // denormal range for a long time.
    _mm_setcsr(saved | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    const struct {
        float frequency, resonance;
    } cases[] = {{10.0f, 5.0f}, {10.0f, 1.0f}, {200.0f, 3.0f}, {3000.0f, 5.0f}, {10000.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, resonance " << c.resonance);
        _filter_chamberlin_multimode_struct f;
        filter_chamberlin_multimode_init(&f);
        filter_chamberlin_multimode_set_attr(&f, kFilterAttrMode, kFilterModeHighPass);
        filter_chamberlin_multimode_set_attr(&f, kFilterAttrFrequency, c.frequency);
        filter_chamberlin_multimode_set_attr(&f, kFilterAttrResonance, c.resonance);
        for (int i = 0; i < 64; ++i) {
            filter_chamberlin_multimode_dsp(&f, i % 2 ? 0.9f : -0.9f);
        }
        EXPECT_FALSE(filter_chamberlin_multimode_is_silent(&f));
        long n = 0;
        // The limit only ends the loop for a tail that never decays; the assertion below then
        // fails. Low cut-offs with high resonance take longest, since both tuning and damping are
        // small.
        while (!filter_chamberlin_multimode_is_silent(&f) && n < 20000000) {
            filter_chamberlin_multimode_dsp(&f, 0.0f);
            ++n;
        }
        ASSERT_TRUE(filter_chamberlin_multimode_is_silent(&f)) << "a stable tail decays";
        for (int mode = kFilterModeLowPass; mode <= kFilterModeNotch; ++mode) {
            // All four taps start from a copy of the same silent states, so the promise must hold
            // for more than the high-pass that decayed. The loop runs 100000 samples longer than
            // the decay took, giving a value that creeps back time to show.
            _filter_chamberlin_multimode_struct g = f;
            filter_chamberlin_multimode_set_attr(&g, kFilterAttrMode, static_cast<float>(mode));
            for (long i = 0; i < n + 100000; ++i) {
                ASSERT_EQ(filter_chamberlin_multimode_dsp(&g, 0.0f), 0.0f) << "mode " << mode;
            }
        }
    }
    _mm_setcsr(saved);
}

TEST(ChamberlinSilence, NeverForASettingThatCouldGrow) {
    _filter_chamberlin_multimode_struct f;
    filter_chamberlin_multimode_init(&f);
    EXPECT_TRUE(filter_chamberlin_multimode_is_silent(&f));
    // 1 / (-0.45 + 0.5) is 20. No sample has run, so the states are still zero and the changed
    // answer comes from the setting alone.
    filter_chamberlin_multimode_set_attr(&f, kFilterAttrResonance, -0.45f); // damping 20
    EXPECT_FALSE(filter_chamberlin_multimode_is_silent(&f));
}

} // namespace
