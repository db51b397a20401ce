// SPDX-License-Identifier: MIT
// Curves sampled at equal steps over 0..1, read back with linear interpolation.
#pragma once

// Fill kinds (a, b are table_fill's two arguments).
constexpr int kTableFillExponential = 800;     // a * (b / a)^x: a sweep from a to b
constexpr int kTableFillLogarithmic = 810;     // (log10(0.9 x + 0.1) + 1) * b (b = 0 means 1)
constexpr int kTableFillDecibel = 812;         // a sweep in decibels from a to b; entry 0 untouched
constexpr int kTableFillPanLeft = 820;         // constant-power pan, left gain
constexpr int kTableFillPanRight = 821;        // constant-power pan, right gain
constexpr int kTableFillFader = 830;           // decibel fader over a range of a * b dB
constexpr int kTableFillSineBipolar = 840;     // sin((x - 0.5) pi): -1..1
constexpr int kTableFillSineRise = 842;        // sin(x pi / 2): 0..1
constexpr int kTableFillCosineFall = 843;      // cos(x pi / 2): 1..0
constexpr int kTableFillSineSquaredRise = 845; // sin(x pi / 2)^2: 0..1

// table_inverse_calculate's answer for a kind it cannot invert.
constexpr float kTableInverseUndefined = -999.9f;

struct _table_struct {
    int size;    // number of entries N
    float* data; // N + 1 entries; the last is a guard equal to entry N - 1
    float output;
    bool shared; // data is a process-wide curve of table_share: read only, never freed here
};

// A failed allocation leaves size 0 and data null; fill and lookup then do nothing harmful.
void table_init(_table_struct* table, unsigned size);
void table_free(_table_struct* table);
void table_fill(_table_struct* table, int kind, float a, float b);
// x is clamped to 0..1 (NaN reads entry 0); an empty table reads 0.
float table_lookup(_table_struct* table, float x);
// Points the table (empty or initialised) at a process-wide curve of `size` entries, filled as
// table_fill fills it. Each distinct size, kind and pair of ends is computed once and kept while
// the library is loaded, so only curves fixed by the program belong here. Safe on any thread
// but the audio thread (it may allocate and lock); fill leaves a shared table alone.
void table_share(_table_struct* table, unsigned size, int kind, float a, float b);
float table_inverse_calculate(int kind, float y, float a, float b);
