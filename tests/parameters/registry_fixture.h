// SPDX-License-Identifier: MIT
// A registry holding one parameter of each type, shared by the registry tests.
#pragma once

#include "parameters/hv_param_manager.h"

#include <gtest/gtest.h>

// Registers fifteen parameters with ids 1 to 15 before each test, so that a test starts from the
// ranges and defaults given here. The enumerators are the ids used at registration and in the
// tests, and the expected texts and values are worked out from these ranges. A change to a range,
// default or name therefore changes what the tests should expect.
enum TestIds : long {
    kLin = 1,     // 0 .. 10
    kOnOff = 2,   // 0 / 1
    kPct = 3,     // 0 .. 100
    kExp = 4,     // 40 .. 20000 Hz
    kDb = 5,      // -40 .. 6 dB
    kInt = 6,     // 0 .. 15
    kMetric = 7,  // 0 .. 14
    kTime = 8,    // 0 .. 1000 ms
    kRate = 9,    // 0.1 .. 10 Hz
    kTimeN = 10,  // 0 .. 1000 ms
    kRateN = 11,  // 0.1 .. 10 Hz
    kNote = 12,   // 0 .. 127
    kFine = 13,   // 0 .. 10
    kBinary = 14, // integer 0 .. 1
    kExpLow = 15, // 10 .. 10000 Hz
};

class RegistryTest : public ::testing::Test {
protected:
    // The state tests count on exactly fifteen entries and on the defaults 5 for kLin and 60 for
    // kPct.
    void SetUp() override {
        // The long name exceeds eight characters and differs from the short one, so a test can
        // tell which of them was returned.
        reg.newParameter(kLin, "Linear Long", "Linear", "u", 0.f, 10.f, 5.f, kParamTypeLinear);
        reg.newParameter(kOnOff, "Switch", "Sw", "", 0.f, 1.f, 0.f, kParamTypeOnOff);
        reg.newParameter(kPct, "Percentage", "Pct", "%", 0.f, 100.f, 60.f, kParamTypePercent);
        reg.newParameter(kExp, "Frequency", "Freq", "Hz", 40.f, 20000.f, 20000.f,
                         kParamTypeExponential);
        reg.newParameter(kDb, "Level", "Level", "dB", -40.f, 6.f, 0.f, kParamTypeDecibel);
        reg.newParameter(kInt, "Count", "Count", "", 0.f, 15.f, 0.f, kParamTypeInteger);
        reg.newParameter(kMetric, "Note Value", "NoteVal", "", 0.f, 14.f, 0.f, kParamTypeMetrical);
        reg.newParameter(kTime, "Time", "Time", "", 0.f, 1000.f, 0.f, kParamTypeTime);
        reg.newParameter(kRate, "Rate", "Rate", "", 0.1f, 10.f, 1.f, kParamTypeRate);
        reg.newParameter(kTimeN, "TimeN", "TimeN", "", 0.f, 1000.f, 0.f, kParamTypeTimeNormalized);
        reg.newParameter(kRateN, "RateN", "RateN", "", 0.1f, 10.f, 0.f, kParamTypeRateNormalized);
        reg.newParameter(kNote, "Note", "Note", "", 0.f, 127.f, 60.f, kParamTypeMidiNote);
        reg.newParameter(kFine, "Fine", "Fine", "", 0.f, 10.f, 0.f, kParamTypeLinearFine);
        // An integer with two values, which must randomize to either end and to nothing between.
        reg.newParameter(kBinary, "Binary", "Binary", "", 0.f, 1.f, 0.f, kParamTypeInteger);
        reg.newParameter(kExpLow, "Low Freq", "LowFreq", "Hz", 10.f, 10000.f, 10000.f,
                         kParamTypeExponential);
    }

    hv_paramManager reg;
};
