// SPDX-License-Identifier: MIT
#include "programs/factory_bank.h"

#include <cstring>

const char* const presetNames[kNumPrograms] = {
    "Tidal Shear",
    "Quill",
    "Sable",
    "Piston",
    "Gantry",
    "Lumen",
    "Velvet",
    "Wanderer?",
    "Random Dub Snare",
    "Oh, Rattler!!!",
    "Skitter-Like",
    "Backbeat Chopper",
    "Bit Chipper",
    "You Never Know",
    "Snare Zinger",
    "Filtered Quarters",
    "Reversi",
    "Reorganizer",
    "Random Karplus Funk",
    "Gear Works",
    "Basic Four Repeat",
    "Basic Four Bar Repeat",
    "Occasional Sixteens",
    "Mild Front",
    "Klikky Kaos",
    "PanChopStutterFilter",
    "Sixteenth Strafe",
    "Lil' Funkers",
    "EchoPanner",
    "Loop Thickener",
    "Busy Little Bees",
    "Retired",
};

// Per row: ids 0-11, ids 12-23, then the 16 trigger steps (ids 24-39).
// clang-format off
const float kPresetData[kNumPrograms][kNumOriginalParams] = {
    // 0 Tidal Shear: 1/8 repeats started only by Random Beats, ducking the dry signal; the program
    // selected at start.
    {0.551986f, 0.f, 0.f, 0.208555f, 0.149024f, 1.f, 0.32f, 1.f, 0.194795f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 0.f, 1.f, 0.614681f, 0.406125f, 0.f, 1.f, 0.794001f, 0.f, 0.4f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 1 Quill: fine, light 1/32 stutters on the off-beat sixteenths, thinned out by a high-pass.
    {0.285714f, 0.f, 0.f, 0.266667f, 0.3f, 0.8f, 0.12f, 0.f, 0.f, 0.f, 0.f, 0.917802f,
     0.f, 0.634363f, 0.f, 1.f, 0.4f, 0.5f, 0.6f, 0.f, 1.f, 0.826088f, 0.25f, 0.5f,
     0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f},
    // 2 Sable: dark 1/8 repeats that sweep down into a soft low-pass on the upbeats.
    {0.571429f, 0.f, 0.f, 0.2f, 0.f, 0.7f, 0.08f, 0.f, 0.f, 0.f, 0.f, 0.500999f,
     0.0789474f, 0.f, 0.f, 0.f, 0.6f, 0.5f, 0.575f, 0.f, 1.f, 0.869566f, 0.333333f, 0.f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f},
    // 3 Piston: short 1/16 hits driven on every beat, straight forward and a little crushed.
    {0.428571f, 0.f, 0.f, 0.2f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f,
     0.f, 0.39203f, 0.f, 1.f, 0.f, 0.5f, 0.5f, 0.f, 0.95f, 0.858696f, 0.f, 0.5f,
     1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f},
    // 4 Gantry: half-note slices held over the bar, slowly swung across the stereo field.
    {0.857143f, 0.f, 0.f, 0.133333f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f,
     0.f, 0.53402f, 0.125f, 0.f, 1.f, 0.2f, 0.75f, 0.f, 1.f, 0.869566f, 0.166667f, 0.5f,
     1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 5 Lumen: bright 1/16 triplet shimmers, high-passed and panned quickly.
    {0.52381f, 1.f, 0.f, 0.333333f, 0.f, 0.9f, 0.1f, 0.f, 0.f, 0.f, 0.f, 1.f,
     0.f, 0.76701f, 0.2f, 1.f, 0.9f, 0.5f, 0.85f, 1.f, 1.f, 0.869566f, 0.166667f, 0.5f,
     0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f},
    // 6 Velvet: soft, low-passed 1/8 echoes that fade away, mixed under the dry signal; a
    // running echo is never cut.
    {0.571429f, 0.f, 0.f, 0.266667f, 0.f, 0.7f, 0.2f, 0.f, 0.f, 0.f, 1.f, 0.694732f,
     0.f, 0.f, 0.f, 1.f, 0.5f, 0.5f, 0.5f, 0.f, 1.f, 0.78261f, 0.5f, 0.f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f},
    // 7 Wanderer?: no fixed pattern: lengths, counts and directions all drift at random; each
    // repeat plays out before the next may start.
    {0.571429f, 0.f, 0.8f, 0.2f, 0.7f, 0.f, 0.35f, 1.f, 0.4f, 0.f, 1.f, 0.852559f,
     0.f, 0.f, 0.f, 0.f, 0.8f, 0.35f, 0.675f, 1.f, 1.f, 0.869566f, 0.166667f, 0.5f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 8 Random Dub Snare: dotted-eighth dub echoes that now and then catch the snare on 2 or 4:
    // four echoes, darker each time, ring out over 15 sixteenths before the next catch.
    {0.642857f, 0.f, 0.f, 0.266667f, 0.f, 0.75f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.665395f,
     0.0263158f, 0.492374f, 0.f, 0.f, 0.8f, 0.5f, 0.65f, 0.f, 1.f, 0.869566f, 0.416667f, 0.f,
     0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f},
    // 9 Oh, Rattler!!!: 1/64 machine-gun rattles with many passes, scattered over the bar.
    {0.142857f, 0.f, 0.f, 1.f, 0.4f, 1.f, 0.3f, 0.f, 0.3f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 0.f, 0.7f, 0.5f, 0.8f, 0.f, 1.f, 0.826088f, 0.0833333f, 0.5f,
     0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f},
    // 10 Skitter-Like: nervous 1/32 skitters of varying length that flip direction.
    {0.285714f, 0.f, 0.45f, 0.266667f, 0.5f, 0.9f, 0.4f, 1.f, 0.5f, 0.f, 0.f, 1.f,
     0.f, 0.46598f, 0.f, 0.f, 0.7f, 0.5f, 0.75f, 0.f, 0.95f, 0.826088f, 0.f, 0.5f,
     0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f},
    // 11 Backbeat Chopper: chops every backbeat into four 1/16 slices, dry ducked underneath.
    {0.428571f, 0.f, 0.f, 0.2f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f,
     0.f, 0.f, 0.f, 1.f, 0.f, 0.5f, 0.5f, 0.f, 1.f, 0.869566f, 0.f, 0.5f,
     0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f},
    // 12 Bit Chipper: 6-bit crunched 1/16 repeats on a 3-3-2 figure, rounded off by a low-pass.
    {0.428571f, 0.f, 0.f, 0.2f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.852559f,
     0.f, 0.f, 0.f, 1.f, 0.3f, 0.5f, 0.5f, 0.f, 0.45f, 0.826088f, 0.f, 0.5f,
     1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f},
    // 13 You Never Know: anything goes: any triplet or straight length, any count, either way.
    {0.571429f, 1.f, 1.f, 0.266667f, 1.f, 0.f, 0.5f, 1.f, 0.5f, 0.f, 1.f, 0.888465f,
     0.f, 0.200687f, 0.f, 0.f, 1.f, 0.5f, 0.8f, 1.f, 1.f, 0.869566f, 0.166667f, 0.5f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 14 Snare Zinger: 1/64 buzz on the snare beats through resonant filters that zing as they
    // sweep.
    {0.142857f, 0.f, 0.f, 0.8f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.806267f,
     0.368421f, 0.725364f, 0.75f, 0.f, 0.5f, 0.5f, 0.6f, 0.f, 1.f, 0.78261f, 0.0833333f, 0.5f,
     0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f},
    // 15 Filtered Quarters: beat one captured and replayed on beats two to four, each quarter
    // further into the resonant LPF/HPF end points.
    {0.714286f, 0.f, 0.f, 0.2f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.435756f,
     0.157895f, 0.433677f, 0.25f, 0.f, 0.4f, 0.5f, 0.5f, 0.f, 1.f, 0.826088f, 0.f, 0.5f,
     1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 16 Reversi: 1/8 slices on the downbeat and the middle of the bar, played backwards.
    {0.571429f, 0.f, 0.f, 0.133333f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 0.f, 0.6f, 0.5f, 0.6f, 0.f, 1.f, 0.869566f, 0.f, 0.5f,
     1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 17 Reorganizer: eighth slices rearranged at random but held, so each bar repeats the new
    // order.
    {0.571429f, 0.f, 0.25f, 0.0666667f, 0.f, 0.f, 0.45f, 0.f, 0.15f, 1.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 1.f, 0.3f, 0.5f, 0.5f, 0.f, 1.f, 0.869566f, 0.f, 0.5f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 18 Random Karplus Funk: tiny slices replayed so often they ring as plucked tones, on funky
    // offbeats.
    {0.0714286f, 0.f, 0.15f, 1.f, 0.3f, 0.8f, 0.15f, 0.f, 0.f, 0.f, 0.f, 0.629488f,
     0.105263f, 0.f, 0.f, 0.f, 0.6f, 0.5f, 0.625f, 0.f, 1.f, 0.869566f, 0.133333f, 0.5f,
     0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f},
    // 19 Gear Works: clockwork 1/32 triplets on a dotted-eighth grid, ratcheting side to side.
    {0.380952f, 1.f, 0.f, 0.333333f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f,
     0.f, 0.53402f, 0.5f, 1.f, 0.7f, 0.5f, 0.75f, 0.f, 0.8f, 0.826088f, 0.f, 0.5f,
     1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f},
    // 20 Basic Four Repeat: a plain 1/4 slice on beat one, repeated three times over the ducked dry
    // signal.
    {0.708555f, 0.f, 0.f, 0.18431f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 0.f, 1.f, 0.5f, 0.5f, 0.f, 1.f, 0.907345f, 0.f, 0.4f,
     1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 21 Basic Four Bar Repeat: one whole bar captured on beat one and played three more times.
    {1.f, 0.f, 0.f, 0.2f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f,
     0.f, 0.f, 0.f, 1.f, 1.f, 0.5f, 0.5f, 0.f, 1.f, 0.869566f, 0.f, 0.5f,
     1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 22 Occasional Sixteens: now and then a plain 1/16 repeat, about once a bar.
    {0.428571f, 0.f, 0.f, 0.2f, 0.f, 0.f, 0.25f, 0.f, 0.f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 1.f, 1.f, 0.5f, 0.5f, 0.f, 1.f, 0.869566f, 0.f, 0.5f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
    // 23 Mild Front: gentle 1/8 echoes before the downbeat, added in quietly.
    {0.571429f, 0.f, 0.f, 0.133333f, 0.f, 0.7f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.888465f,
     0.f, 0.f, 0.f, 1.f, 0.4f, 0.5f, 0.5f, 0.f, 1.f, 0.804349f, 0.25f, 0.f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f},
    // 24 Klikky Kaos: crushed 1/128 clicks fired all over the place in random bursts.
    {0.f, 0.f, 0.4f, 0.533333f, 0.6f, 1.f, 0.55f, 1.f, 0.5f, 0.f, 0.f, 1.f,
     0.f, 0.69306f, 0.f, 0.f, 1.f, 0.5f, 0.95f, 1.f, 0.26f, 0.78261f, 0.f, 0.5f,
     0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f},
    // 25 PanChopStutterFilter: short stutters on most steps, flung around the stereo field through
    // sweeping filters.
    {0.285714f, 0.f, 0.f, 0.0666667f, 0.f, 0.8f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.583197f,
     0.105263f, 0.566323f, 0.25f, 0.f, 1.f, 0.5f, 0.95f, 1.f, 1.f, 0.869566f, 0.f, 0.5f,
     1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f},
    // 26 Sixteenth Strafe: every step fires: each sixteenth stutters once while the pan strafes
    // across.
    {0.285714f, 0.f, 0.f, 0.0666667f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 1.f, 0.6f, 0.5f, 0.65f, 0.f, 1.f, 0.869566f, 0.f, 0.5f,
     1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f},
    // 27 Lil' Funkers: short syncopated 1/16 stabs that push the groove.
    {0.428571f, 0.f, 0.f, 0.0666667f, 0.f, 0.85f, 0.1f, 0.f, 0.f, 0.f, 0.f, 1.f,
     0.f, 0.359727f, 0.f, 1.f, 0.5f, 0.5f, 0.7f, 0.f, 1.f, 0.869566f, 0.f, 0.5f,
     0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f},
    // 28 EchoPanner: five dotted-eighth echoes that darken and swing from left to right and
    // back as they decay; each rings out before the next.
    {0.642857f, 0.f, 0.f, 0.333333f, 0.f, 0.8f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.741023f,
     0.f, 0.f, 0.f, 0.f, 1.f, 0.1f, 1.f, 0.f, 1.f, 0.869566f, 0.5f, 0.f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f},
    // 29 Loop Thickener: quiet 1/32 doubles stacked under the dry signal on the eighths.
    {0.285714f, 0.f, 0.f, 0.133333f, 0.f, 0.6f, 0.2f, 0.f, 0.f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 1.f, 0.5f, 0.65f, 0.5f, 0.f, 1.f, 0.739131f, 0.166667f, 0.f,
     1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f},
    // 30 Busy Little Bees: buzzing 1/64 triplet swarms darting about the stereo field.
    {0.238095f, 1.f, 0.f, 0.666667f, 0.f, 0.9f, 0.3f, 0.f, 0.f, 0.f, 0.f, 0.871511f,
     0.f, 0.592717f, 0.25f, 1.f, 0.8f, 0.5f, 0.9f, 1.f, 0.95f, 0.869566f, 0.05f, 0.5f,
     0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f},
    // 31 Retired: never fires: no trigger step and no random beats, filters open, dry mixed.
    {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.5f, 0.5f, 0.f, 1.f, 0.7f, 0.f, 0.f,
     0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f},
};

// The appended ids (40 on), row i for program i: Clock "Host, else own", Own
// Tempo 120, Bar "Host's bar", Swing 0, Pitch 0, Pitch Randomize 0.
const float kPresetAppendedData[kNumPrograms][kNumAppendedParams] = {
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 0 Tidal Shear
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 1 Quill
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 2 Sable
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 3 Piston
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 4 Gantry
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 5 Lumen
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 6 Velvet
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 7 Wanderer?
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 8 Random Dub Snare
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 9 Oh, Rattler!!!
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 10 Skitter-Like
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 11 Backbeat Chopper
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 12 Bit Chipper
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 13 You Never Know
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 14 Snare Zinger
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 15 Filtered Quarters
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 16 Reversi
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 17 Reorganizer
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 18 Random Karplus Funk
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 19 Gear Works
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 20 Basic Four Repeat
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 21 Basic Four Bar Repeat
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 22 Occasional Sixteens
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 23 Mild Front
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 24 Klikky Kaos
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 25 PanChopStutterFilter
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 26 Sixteenth Strafe
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 27 Lil' Funkers
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 28 EchoPanner
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 29 Loop Thickener
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 30 Busy Little Bees
    {0.5f, 100.f / 280.f, 1.f, 0.f, 0.5f, 0.f}, // 31 Retired
};
// clang-format on

void initPresets(VorlexProgram* bank, HvRandom& seeds) {
    if (bank == nullptr) {
        return;
    }
    for (int i = 0; i < kNumPrograms; ++i) {
        VorlexProgram& p = bank[i];
        p.setName(presetNames[i]);
        std::memcpy(p.values, kPresetData[i], sizeof kPresetData[i]);
        std::memcpy(p.values + kNumOriginalParams, kPresetAppendedData[i],
                    sizeof kPresetAppendedData[i]);
        for (signed char& c : p.controllers) {
            c = VorlexProgram::kNoController;
        }
        p.seed = seeds.next();
    }
}
