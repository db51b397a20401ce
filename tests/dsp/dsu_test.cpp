// SPDX-License-Identifier: MIT
#include "dsp/dsu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Checks the process-wide sampling rate with the three values derived from it, and the small
// memory and decibel helpers. The rate tests set it through the attribute call and read the
// globals directly, or take a snapshot and compare it after a call that must be refused. Because
// the globals outlive a test, the fixture restores the rate after each one.
struct Globals {
    float rate, reciprocal, samplesPerMs, msPerSample;
};

Globals readGlobals() {
    return {gAudioSamplingRate, gAudioSamplingRateReciprocal, gSamplesPerMillisecond,
            gMillisecondsPerSample};
}

// Compares exactly, without tolerance, because a refused call must not change a single bit.
void expectSameGlobals(const Globals& a, const Globals& b) {
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.reciprocal, b.reciprocal);
    EXPECT_EQ(a.samplesPerMs, b.samplesPerMs);
    EXPECT_EQ(a.msPerSample, b.msPerSample);
}

// The globals are process-wide: every test leaves them at 44100.
class DsuRate : public ::testing::Test {
protected:
    // One call is enough to restore all four globals, since setting the rate derives the others.
    void TearDown() override { dsu_set_attr(kDsuAttrSamplingRate, 44100.0f); }
};

TEST_F(DsuRate, StartsAt44100) {
    EXPECT_EQ(gAudioSamplingRate, 44100.0f);
    EXPECT_FLOAT_EQ(gAudioSamplingRateReciprocal, 1.0f / 44100.0f);
    EXPECT_FLOAT_EQ(gSamplesPerMillisecond, 44.1f);
    EXPECT_FLOAT_EQ(gMillisecondsPerSample, 1000.0f / 44100.0f);
}

TEST_F(DsuRate, SettingTheRateDerivesTheOtherGlobals) {
    dsu_set_attr(kDsuAttrSamplingRate, 48000.0f);
    EXPECT_EQ(gAudioSamplingRate, 48000.0f);
    EXPECT_FLOAT_EQ(gAudioSamplingRateReciprocal, 1.0f / 48000.0f);
    EXPECT_EQ(gSamplesPerMillisecond, 48.0f);
    EXPECT_NEAR(gMillisecondsPerSample, 0.0208333f, 1e-7f);
    EXPECT_EQ(dsu_get_attr(kDsuAttrSamplingRate), 48000.0f);
}

TEST_F(DsuRate, OtherIdsAndUnusableRatesLeaveTheGlobalsAlone) {
    // Starts from a rate that is neither the default nor the 48000 in the cases, so both a reset
    // and a wrongly accepted value would show.
    dsu_set_attr(kDsuAttrSamplingRate, 96000.0f);
    const Globals before = readGlobals();
    const struct {
        int id;
        float value;
    } cases[] = {
        {-99, 48000.0f},
        {0, 48000.0f},
        {5, 48000.0f},
        {200, 48000.0f},
        {kDsuAttrSamplingRate, 0.0f},
        {kDsuAttrSamplingRate, -44100.0f},
        {kDsuAttrSamplingRate, std::numeric_limits<float>::quiet_NaN()},
        {kDsuAttrSamplingRate, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " value " << c.value);
        dsu_set_attr(c.id, c.value);
        expectSameGlobals(readGlobals(), before);
    }
}

TEST(Dsu, UnknownAttributesReadAsZero) {
    EXPECT_EQ(dsu_get_attr(5), 0.0f);
    EXPECT_EQ(dsu_get_attr(-101), 0.0f);
}

TEST(Dsu, MemAllocReturnsZeroedBytes) {
    unsigned char* bytes = static_cast<unsigned char*>(dsu_mem_alloc(16));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
    dsu_mem_free(bytes, 16);
    // A request for zero bytes must still give something that dsu_mem_free accepts.
    dsu_mem_free(dsu_mem_alloc(0), 0);
}

TEST(Dsu, DecibelsToAmplitude) {
    // The amplitude is 10 to the power dB / 20, so -40 dB is 0.01. The tolerance shrinks with the
    // result, to about a millionth of it, since a fixed one would let -120 dB pass as zero. 0 dB
    // has to be exactly 1.
    const struct {
        float dB, amplitude, tolerance;
    } cases[] = {
        {0.0f, 1.0f, 0.0f},    {-6.0f, 0.5011872f, 1e-6f}, {6.0f, 1.9952623f, 1e-6f},
        {20.0f, 10.0f, 1e-5f}, {-40.0f, 0.01f, 1e-8f},     {-120.0f, 1e-6f, 1e-12f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(dsu_utilities_decibels2amplitude(c.dB), c.amplitude, c.tolerance)
            << c.dB << " dB";
    }
}

} // namespace
