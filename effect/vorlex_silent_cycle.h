// SPDX-License-Identifier: MIT
// A low-pass fed zeros keeps its alternating offset circulating, so its tail
// never reaches exact silence; in float it ends up repeating its delays with a
// short period instead. Once both channels' delays are seen back at a state
// they held, the rest of the tail is known: one period of states and of wet
// samples, played from tables until the coefficients or the delays leave it.
// Runs on the audio thread: fixed arrays, no allocation.
#pragma once

#include <cstdint>

#include "dsp/hvsp_filter.h"

struct SilentCycle {
    static constexpr int32_t kMaxPeriod = 256;
    // Silent samples between searches that found nothing, doubling from the first
    // to the longest: a tail may take seconds to settle, or never settle this short.
    static constexpr int32_t kFirstWait = 1024;
    static constexpr int32_t kLongestWait = 65536;

    int32_t period = 0; // 0: no cycle known
    int32_t channels = 0;
    int32_t phase = 0; // the state the chains hold, as an index into the tables
    // Whether the chains were seen on the cycle since anything else last ran them
    // (which clears silentChains, and with its next look this).
    bool checked = false;
    int64_t wait = 0; // silent samples until the next search
    int64_t nextWait = kFirstWait;
    // The coefficients the cycle was found with, per channel.
    hvsp_filter_rbj::Coefficients k[2]{};
    // The delays at each phase (the input delays are zeros there); the offset
    // is offset[c] at even phases, its negation at odd ones.
    float y1[2][kMaxPeriod]{};
    float y2[2][kMaxPeriod]{};
    float offset[2]{};
    // The wet sample that leaves each phase, with the gains it was computed for,
    // and three more after the period so that four can be read from any phase.
    struct Gains {
        float volume, repeat, pan[2];
    };
    Gains gains{};
    bool wetValid = false;
    float wet[2][kMaxPeriod + 3]{};
};
