// SPDX-License-Identifier: MIT
// The registry's parameter types: every conversion and text rule follows the
// type. The numbers are part of the interface.
#pragma once

#include <cstdint>

enum hv_paramTypes : int32_t {
    kParamTypeLinear = 0,
    kParamTypeOnOff = 1,
    kParamTypePercent = 2,
    kParamTypeLinearFine = 3,
    kParamTypeExponential = 4,
    kParamTypeDecibel = 5,
    kParamTypeInteger = 6,
    kParamTypeMetrical = 7,
    kParamTypeTime = 8,
    kParamTypeRate = 9,
    kParamTypeTimeNormalized = 10,
    kParamTypeRateNormalized = 11,
    kParamTypeMidiNote = 12
};
