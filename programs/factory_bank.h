// SPDX-License-Identifier: MIT
// The 32 factory programs the bank is filled with when the effect is created.
#pragma once

#include "parameters/hv_random.h"
#include "programs/vorlex_program.h"

extern const char* const presetNames[kNumPrograms];
// VST values of parameters 0..39, row i for program i.
extern const float kPresetData[kNumPrograms][kNumOriginalParams];
// VST values of the appended parameters (ids 40 on), row i for program i.
extern const float kPresetAppendedData[kNumPrograms][kNumAppendedParams];

// Fills bank[0..kNumPrograms-1]: name, values, no controllers and a fresh
// seed from seeds for every record.
void initPresets(VorlexProgram* bank, HvRandom& seeds);
