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
    kNumParams = 40
};

constexpr long kNumTriggers = 16;

static_assert(kParamEffectsMixMode == 23, "ids are stored by position");
static_assert(kParamTrigger1 + kNumTriggers == kNumParams, "one trigger per step");
