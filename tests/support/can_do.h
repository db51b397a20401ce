// SPDX-License-Identifier: MIT
// What the effect answers to canDo, shared by the in-process and the loaded-module tests:
// 1 for exactly the first eight texts; near misses, other capabilities and "" are -1.
#pragma once

#include <cstdint>

struct CanDoCase {
    const char* text;
    int32_t answer;
};

inline constexpr CanDoCase kCanDoCases[] = {
    {"plugAsChannelInsert", 1},
    {"receiveVstEvents", 1},
    {"receiveVstMidiEvent", 1},
    {"receiveVstTimeInfo", 1},
    {"plugAsSend", 1},
    {"1in1out", 1},
    {"1in2out", 1},
    {"2in2out", 1},
    {"sendVstEvents", -1},
    {"sendVstMidiEvent", -1},
    {"2in4out", -1},
    {"", -1},
    {"2in2out ", -1},
    {"receivevstevents", -1},
};
