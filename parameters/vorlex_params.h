// SPDX-License-Identifier: MIT
// Parameter ids of the effect: fixed, and stored by position in programs.
#pragma once

enum VorlexParamId : long {
    kParamLoopLength = 0,
    kParamTriplets,
    kParamLoopRandomize,
    kParamRepetitions,
    kParamRepeatsRandomize,
    kParamSelectedBeats,
    kParamRandomBeats,
    kParamDirMode,
    kParamDirRandomize,
    kParamRandomHold,
    kParamSequenceMode,
    kParamLpfFrequency,
    kParamLpfResonance,
    kParamHpfFrequency,
    kParamHpfResonance,
    kParamStaticFilters,
    kParamPanWidth,
    kParamPanPosition,
    kParamPanDirSpeed,
    kParamPanStyle,
    kParamBitResolution,
    kParamVolume,
    kParamVolumeDecay,
    kParamEffectsMixMode,
    kParamTrigger1 = 24,
    // Appended after the original 40: every chunk saved before them lacks them.
    kParamClock = 40,
    kParamOwnTempo,
    kParamBar,
    kParamSwing,
    kParamPitch,
    kParamPitchRandomize,
    kNumParams = 46
};

// The ids every program record has held from the start; chunks store them in
// the original layout and the appended ids after it.
constexpr long kNumOriginalParams = 40;

constexpr long kNumTriggers = 16;

static_assert(kParamEffectsMixMode == 23, "ids are stored by position");
static_assert(kParamTrigger1 + kNumTriggers == kNumOriginalParams, "one trigger per step");
static_assert(kParamPitchRandomize + 1 == kNumParams, "the count follows the last id");
