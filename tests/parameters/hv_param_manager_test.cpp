// SPDX-License-Identifier: MIT
#include "registry_fixture.h"

#include <cmath>
#include <limits>

namespace {

// Exercises the parameter registry's conversions between three forms of a value: the VST value
// from 0 to 1, the natural value in the parameter's own unit, and the value handed to the DSP.
// Most tests are tables of cases run against reg, which the fixture provides with parameters of
// various types, and they include out-of-range and NaN input. Others follow stored state through
// setters, host sync, modulation and stepping. The last group builds its own registry to check
// unknown ids, the order of sparse ids and registering an id twice.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Tried as a beat index, where it has to end at the last entry of the table.
const float kInf = std::numeric_limits<float>::infinity();

// A default is given in natural units and the VST value is derived from it. For decibels from -40
// to 6, a default of 0 sits at 40/46, and the rate from 0.1 to 10 has 1 at its logarithmic middle,
// 0.5.
TEST_F(RegistryTest, DefaultsAreNaturalValues) {
    struct Case {
        long id;
        float vst, natural;
    } cases[] = {
        {kLin, 0.5f, 5.f}, {kPct, 0.6f, 60.f}, {kExp, 1.f, 20000.f},        {kDb, 40.f / 46.f, 0.f},
        {kInt, 0.f, 0.f},  {kRate, 0.5f, 1.f}, {kNote, 60.f / 127.f, 60.f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(reg.getVSTvalue(c.id), c.vst, 1e-6) << c.id;
        EXPECT_FLOAT_EQ(reg.getNaturalValue(c.id), c.natural) << c.id;
        EXPECT_FLOAT_EQ(reg.getDefaultValue(c.id), c.natural) << c.id;
    }
    EXPECT_EQ(reg.getParameterCount(), 15);
}

TEST_F(RegistryTest, NaturalFromVST) {
    struct Case {
        long id;
        // A tolerance of 0 asks for the exact float. The exponential type needs more room because
        // its curve is interpolated.
        float vst, natural, tolerance;
    } cases[] = {
        {kLin, 0.25f, 2.5f, 0.f},
        {kOnOff, 0.5f, 0.f, 0.f},
        {kOnOff, 0.51f, 1.f, 0.f},
        {kPct, 0.6f, 60.f, 1e-4f},
        {kExp, 0.f, 40.f, 1e-3f},
        {kExp, 1.f, 20000.f, 0.f},
        {kExp, 0.5f, std::sqrt(40.f * 20000.f), 2.f}, // geometric mean, up to interpolation
        {kExp, 1.5f, 20000.f, 0.f},                   // clamped before the curve is read
        {kExp, -1.f, 40.f, 1e-3f},
        {kExp, kNaN, 40.f, 1e-3f},
        {kDb, 0.5f, -17.f, 1e-5f},
        {kInt, 0.5f, 8.f, 0.f}, // floor(7.5 + 0.5)
        {kInt, 0.49f, 7.f, 0.f},
        {kMetric, 1.f, 14.f, 0.f},
        {kMetric, 0.5f, 7.f, 0.f},
        {kTime, 0.25f, 250.f, 0.f},
        {kTimeN, 0.3f, 0.3f, 0.f},
        {kRateN, 0.7f, 0.7f, 0.f},
        {kNote, 0.5f, 64.f, 0.f}, // floor(63.5 + 0.5)
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(reg.naturalValueFromVSTvalue(c.id, c.vst), c.natural, c.tolerance)
            << "id " << c.id << " vst " << c.vst;
    }
}

// The reverse direction also clamps, so the result stays within 0 to 1 for NaN and out-of-range
// input. The exponential type works on logarithms, which puts the geometric mean of 40 and 20000,
// about 894, at 0.5. A beat index is divided by 15 although 14 is the highest it reaches, so 3
// gives 0.2.
TEST_F(RegistryTest, VSTFromNatural) {
    struct Case {
        long id;
        float natural, vst;
    } cases[] = {
        {kLin, 2.5f, 0.25f},
        {kLin, 20.f, 1.f}, // clamped
        {kLin, -3.f, 0.f},
        {kLin, kNaN, 0.f},
        {kOnOff, 1.f, 1.f},
        {kPct, 60.f, 0.6f},
        {kExp, 20000.f, 1.f},
        {kExp, 40.f, 0.f},
        {kExp, std::sqrt(40.f * 20000.f), 0.5f},
        {kExp, 0.f, 0.f}, // no logarithm at or below zero
        {kExp, -5.f, 0.f},
        {kExp, 1e9f, 1.f},
        {kDb, 0.f, 40.f / 46.f},
        {kInt, 8.f, 8.f / 15.f},
        {kMetric, 3.f, 3.f / 15.f},
        {kTime, 500.f, 0.5f},
        {kRate, 0.1f, 0.f},
        {kRate, 10.f, 1.f},
        {kTimeN, 0.4f, 0.4f},
        {kTimeN, 4.f, 1.f},
        {kNote, 127.f, 1.f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(reg.VSTvalueFromNaturalValue(c.id, c.natural), c.vst, 1e-5)
            << "id " << c.id << " natural " << c.natural;
    }
}

// What the DSP gets depends on the type: a percentage becomes a fraction, decibels become a gain,
// and a beat index becomes a length in beats. A gain of 6 dB is 10^(6/20), about 1.995, but the
// bottom of the range gives 0 and not the 0.01 that -40 dB would be.
TEST_F(RegistryTest, DSPFromNatural) {
    struct Case {
        long id;
        float natural, dsp, tolerance;
    } cases[] = {
        {kLin, 3.f, 3.f, 0.f},
        {kLin, 30.f, 10.f, 0.f}, // clamped to the range
        {kLin, -1.f, 0.f, 0.f},
        {kPct, 60.f, 0.6f, 1e-6f},
        {kPct, 150.f, 1.f, 0.f},
        {kDb, -40.f, 0.f, 0.f}, // silence at the bottom of the range
        {kDb, 6.f, 1.9952623f, 1e-5f},
        {kDb, 0.f, 1.f, 2e-3f},
        {kDb, 100.f, 1.9952623f, 1e-5f},
        {kDb, kNaN, 0.f, 0.f},
        {kMetric, 0.f, 0.125f, 0.f},
        {kMetric, 8.f, 1.f, 0.f},
        {kMetric, 14.f, 4.f, 0.f},
        {kMetric, 15.f, 4.f, 0.f},
        // Values that were never valid stay inside the beat table.
        {kMetric, 1e9f, 4.f, 0.f},
        {kMetric, -3.f, 0.125f, 0.f},
        {kMetric, kNaN, 0.125f, 0.f},
        {kMetric, kInf, 4.f, 0.f},
        {kTime, 700.f, 700.f, 0.f},
        {kRate, 2.f, 2.f, 0.f},
        {kTimeN, 0.5f, 500.f, 0.f},
        {kRateN, 0.f, 0.1f, 1e-6f},
        {kRateN, 1.f, 10.f, 1e-5f},
        {kRateN, 7.f, 10.f, 1e-5f},
        {kInt, 4.f, 4.f, 0.f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(reg.dspValueFromNaturalValue(c.id, c.natural), c.dsp, c.tolerance)
            << "id " << c.id << " natural " << c.natural;
    }
}

// With host sync on, the natural value of a time or rate is a position in a beat table, limited to
// the table's ends. Times grow with the position, from 0.125 to 4 beats, while rates run the other
// way, so position 0 is 8 and NaN is read as position 0.
TEST_F(RegistryTest, HostSyncedValues) {
    struct Case {
        long id;
        float natural, dsp;
    } cases[] = {
        {kTime, 8.f, 1.f},     {kTime, 15.f, 4.f}, {kTime, -2.f, 0.125f}, {kTime, 400.f, 4.f},
        {kRate, 8.f, 1.f},     {kRate, 0.f, 8.f},  {kRate, kNaN, 8.f},    {kTimeN, 1.f, 4.f},
        {kTimeN, 0.f, 0.125f}, {kRateN, 1.f, 8.f}, {kRateN, 0.f, 0.25f},  {kRateN, -5.f, 0.25f},
    };
    for (long id : {kTime, kRate, kTimeN, kRateN}) {
        // Has to come before the cases: unsynced, a time of 8 would pass through as 8 instead of
        // becoming 1 beat.
        reg.setHostSynced(id, true);
    }
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(reg.dspValueFromNaturalValue(c.id, c.natural), c.dsp)
            << "id " << c.id << " natural " << c.natural;
    }

    // The reversal shows in the VST value too: 0 is position 15, and position 3 is 1 - 3/15 = 0.8.
    EXPECT_FLOAT_EQ(reg.naturalValueFromVSTvalue(kRate, 0.f), 15.f);
    EXPECT_FLOAT_EQ(reg.VSTvalueFromNaturalValue(kRate, 3.f), 0.8f);
}

// Switching sync keeps the VST value and works out the natural value again from it. At a VST value
// of 1 that is position 15 while synced and 1000 after sync is turned off.
TEST_F(RegistryTest, HostSyncRederivesNaturalValue) {
    reg.setHostSynced(kTime, true);
    EXPECT_TRUE(reg.getHostSynced(kTime));
    EXPECT_EQ(reg.getAuxValue(kTime), 1);
    reg.setVSTvalue(kTime, 1.f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kTime), 15.f);
    EXPECT_FLOAT_EQ(reg.getDSPValue(kTime), 4.f);
    reg.setHostSynced(kTime, false);
    EXPECT_FLOAT_EQ(reg.getVSTvalue(kTime), 1.f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kTime), 1000.f);
    EXPECT_FALSE(reg.getHostSynced(kTime));

    reg.setNaturalValue(kLin, 7.f);
    // A linear parameter cannot be synced, so the request changes neither the flag, the aux value
    // nor the stored 7.
    reg.setHostSynced(kLin, true);
    EXPECT_FALSE(reg.getHostSynced(kLin));
    EXPECT_EQ(reg.getAuxValue(kLin), 0);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 7.f);
    // An aux value alone does not make a non-syncable type synced.
    reg.setAuxValue(kLin, 5);
    EXPECT_EQ(reg.getAuxValue(kLin), 5);
    EXPECT_FALSE(reg.getHostSynced(kLin));
}

TEST_F(RegistryTest, DSPValueOfDecibelReadsStoredVSTValue) {
    struct Case {
        float vst, dsp, tolerance;
    } cases[] = {{0.f, 0.f, 0.f},
                 {1.f, 1.9952623f, 1e-5f},
                 {40.f / 46.f, 1.f, 2e-3f},
                 {2.f, 1.9952623f, 1e-5f},
                 {kNaN, 0.f, 0.f}};
    for (const Case& c : cases) {
        // The stored VST value may be out of range or NaN. Reading it for the DSP has to limit it,
        // so 2 gives the gain at the maximum and NaN gives silence.
        reg.setVSTvalue(kDb, c.vst);
        EXPECT_NEAR(reg.getDSPValue(kDb), c.dsp, c.tolerance) << c.vst;
    }
}

TEST_F(RegistryTest, ModulatedDSPValueStoresNothing) {
    reg.setVSTvalue(kPct, 0.5f);
    EXPECT_NEAR(reg.getModulatedDSPValue(kPct, 0.2f), 0.7f, 1e-6);
    EXPECT_FLOAT_EQ(reg.getModulatedDSPValue(kPct, 0.9f), 1.f);
    EXPECT_FLOAT_EQ(reg.getModulatedDSPValue(kPct, -0.9f), 0.f);
    EXPECT_FLOAT_EQ(reg.getModulatedDSPValue(kExp, 5.f), 20000.f);
    EXPECT_FLOAT_EQ(reg.getVSTvalue(kPct), 0.5f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kPct), 50.f);
}

// One step is 1 in natural units. Integers, switches and beat indexes wrap at both ends, while
// linear ones stop at the limit, as 9.5 going up to 10 shows. The note type is mixed: 127 wraps up
// to 0, but 0 stays at 0 going down.
TEST_F(RegistryTest, Stepping) {
    struct Case {
        long id;
        float start;
        bool up;
        float expected;
    } cases[] = {
        {kInt, 15.f, true, 0.f},                              // integers wrap upwards
        {kInt, 3.f, true, 4.f},     {kInt, 0.f, false, 15.f}, // and downwards
        {kLin, 10.f, true, 10.f},                             // others stop at the maximum
        {kLin, 9.5f, true, 10.f},   {kLin, 0.5f, false, 0.f},       {kOnOff, 0.f, true, 1.f},
        {kOnOff, 1.f, true, 0.f},   {kOnOff, 0.f, false, 1.f},      {kOnOff, 1.f, false, 0.f},
        {kMetric, 14.f, true, 0.f}, {kMetric, 0.f, false, 14.f},    {kNote, 127.f, true, 0.f},
        {kNote, 0.f, false, 0.f},   {kExp, 20000.f, true, 20000.f}, {kPct, 50.f, false, 49.f},
    };
    for (const Case& c : cases) {
        reg.setNaturalValue(c.id, c.start);
        if (c.up) {
            reg.incrementNaturalValue(c.id);
        } else {
            reg.decrementNaturalValue(c.id);
        }
        EXPECT_FLOAT_EQ(reg.getNaturalValue(c.id), c.expected)
            << "id " << c.id << " from " << c.start << (c.up ? " up" : " down");
        // A step has to update the VST value as well, or a host would read the position from
        // before it.
        EXPECT_FLOAT_EQ(reg.getVSTvalue(c.id), reg.VSTvalueFromNaturalValue(c.id, c.expected));
    }
}

TEST_F(RegistryTest, SettersKeepBothSpacesConsistent) {
    // 0.5 * 15 is 7.5, which rounds to 8, while the VST value keeps the 0.5 it was given. Setting
    // the natural value to 8 then moves it to 8/15.
    reg.setVSTvalue(kInt, 0.5f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kInt), 8.f);
    reg.setNaturalValue(kInt, 8.f);
    EXPECT_FLOAT_EQ(reg.getVSTvalue(kInt), 8.f / 15.f);
    // Natural values set directly are stored as given.
    reg.setNaturalValue(kPct, 150.f);
    // Only the stored natural value keeps the 150. The VST and DSP values derived from it are
    // limited to 1.
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kPct), 150.f);
    EXPECT_FLOAT_EQ(reg.getVSTvalue(kPct), 1.f);
    EXPECT_FLOAT_EQ(reg.getDSPValue(kPct), 1.f);
}

TEST(Registry, UnregisteredIdsReadAsZeroAndCreateNothing) {
    hv_paramManager reg;
    reg.newParameter(0, "A", "A", "", 0.f, 1.f, 0.5f, kParamTypeLinear);
    // None of these is registered: only id 0 is. They cover a negative id, the one just after it
    // and some far above.
    for (long id : {1L, -1L, 39L, 255L, 256L, 100000L}) {
        // Writes to an unknown id must be ignored, not create an entry, which the reads below and
        // the final count confirm.
        reg.setVSTvalue(id, 0.7f);
        reg.setNaturalValue(id, 0.7f);
        reg.incrementNaturalValue(id);
        reg.randomize(id);
        EXPECT_EQ(reg.getVSTvalue(id), 0.f);
        EXPECT_EQ(reg.getNaturalValue(id), 0.f);
        EXPECT_EQ(reg.getDSPValue(id), 0.f);
        EXPECT_EQ(reg.getType(id), kParamTypeLinear);
        EXPECT_FALSE(reg.canRandomize(id));
        EXPECT_EQ(reg.getName(id), "");
        // Filled beforehand, so an empty result proves that getName wrote a terminator instead of
        // leaving the buffer alone.
        char text[16] = "xxxxxxxxxxxxxxx";
        reg.getName(id, text, 8);
        EXPECT_STREQ(text, "");
        reg.getUnitsName(id, text, 8);
        EXPECT_STREQ(text, "");
        float value = 3.f;
        EXPECT_FALSE(reg.naturalValueFromString(id, "0.5", value));
    }
    EXPECT_EQ(reg.getParameterCount(), 1);
}

TEST(Registry, SparseIdsIterateInAscendingOrder) {
    hv_paramManager reg;
    const long ids[] = {1000, -5, 300, 2, 255, 256};
    for (long id : ids) {
        // Gives the ids telling defaults: 256 % 100 is 56, 1000 gives 0 and the negative id gets
        // 7. A mix-up between entries would show in the checks below.
        reg.newParameter(id, "P", "P", "", 0.f, 100.f, static_cast<float>(id > 0 ? id % 100 : 7),
                         kParamTypeLinear);
    }
    EXPECT_EQ(reg.getParameterCount(), 6);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(-5), 7.f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(1000), 0.f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(256), 56.f);
    reg.setNaturalValue(300, 42.f);
    EXPECT_FLOAT_EQ(reg.getVSTvalue(300), 0.42f);

    // The caller owns the memento and deletes it at the end. The list taken from it is a
    // reference, so it must not be used after that.
    hv_paramManager::paramMemento* m = reg.createMemento();
    const auto& all = m->getState().at(0);
    ASSERT_EQ(all.size(), 6u);
    const long order[] = {-5, 2, 255, 256, 300, 1000};
    for (size_t i = 0; i < all.size(); ++i) {
        // Read as a signed 32-bit number so that the negative id compares as -5.
        EXPECT_EQ(static_cast<int32_t>(all[i].id), order[i]);
    }
    delete m;
}

TEST(Registry, ReRegistrationReplacesDescriptionAndValue) {
    hv_paramManager reg;
    reg.newParameter(3, "Old", "Old", "Hz", 40.f, 20000.f, 20000.f, kParamTypeExponential);
    // Changed from the default on purpose: registering the id again has to bring back true, not
    // carry this over.
    reg.setRandomizeable(3, false);
    reg.newParameter(3, "New", "New", "dB", -20.f, 0.f, -20.f, kParamTypeDecibel);
    EXPECT_EQ(reg.getParameterCount(), 1);
    EXPECT_EQ(reg.getName(3), "New");
    EXPECT_EQ(reg.getType(3), kParamTypeDecibel);
    EXPECT_TRUE(reg.canRandomize(3));
    // The new default of -20 is the bottom of the new range, so both the VST value and the gain
    // are 0.
    EXPECT_FLOAT_EQ(reg.getVSTvalue(3), 0.f);
    EXPECT_FLOAT_EQ(reg.getDSPValue(3), 0.f);
    reg.setVSTvalue(3, 1.f);
    // The top of the new range is 0 dB, a gain of 1.
    EXPECT_NEAR(reg.getDSPValue(3), 1.f, 1e-5); // the decibel curve of the new range
}

} // namespace
