// SPDX-License-Identifier: MIT
// Output stays finite and near full scale whatever the rate and the settings:
// the low-pass at rates whose Nyquist lies below its range, and resonant tails
// ringing on after the repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/effect/effect_fixture.h"

namespace {

struct Peaks {
    float output = 0.f;
    float lowPassState = 0.f;
    bool finite = true;
};

// Blocks of 512 of the drum loop through the effect as it stands.
Peaks render(EffectFixture& f, double rate, double tempo, double seconds) {
    f.host.setClock(tempo, rate, 0.0, true);
    BlockRunner r;
    r.resize(512);
    Peaks peaks;
    const int64_t total = static_cast<int64_t>(seconds * rate);
    for (int64_t start = 0; start < total; start += 512) {
        for (int i = 0; i < 512; ++i) {
            r.inL[i] = r.inR[i] = drumLoop(start + i, rate, tempo);
        }
        r.run(*f.fx, f.host, 512);
        for (int i = 0; i < 512; ++i) {
            for (float y : {r.outL[i], r.outR[i]}) {
                peaks.finite = peaks.finite && std::isfinite(y);
                peaks.output = std::max(peaks.output, std::fabs(y));
            }
        }
        for (int c = 0; c < 2; ++c) {
            peaks.lowPassState =
                std::max(peaks.lowPassState, std::fabs(f.state().chain(c).lowPass.getY1()));
        }
    }
    return peaks;
}

TEST(EffectSafety, EveryCommonRateStaysFiniteAndBounded) {
    const float rates[] = {8000.f,  11025.f,  16000.f,  22050.f,  24000.f, 32000.f,
                           37800.f, 39000.f,  40000.f,  44100.f,  48000.f, 88200.f,
                           96000.f, 176400.f, 192000.f, 352800.f, 384000.f};
    for (float rate : rates) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz");
        // The program selected at start, made to fire on every step and sweep from the top.
        EffectFixture f(rate);
        f.fx->setParameter(kParamRandomBeats, 1.f);
        f.fx->setParameter(kParamStaticFilters, 0.f);
        f.fx->setParameter(kParamLpfResonance, 1.f);
        const Peaks p = render(f, rate, 120.0, 2.0);
        EXPECT_TRUE(p.finite);
        EXPECT_LE(p.output, 2.f); // repeats within full scale, plus the dry input
        EXPECT_LT(p.lowPassState, 50.f);
    }
}

// Q up to 20, +6 dB and the low-pass jumping at each pass end ring the tail on
// after the last replay; what the repeats add stays within full scale.
TEST(EffectSafety, IdleTailIsClampedAndTheDryInputIsNot) {
    const float settings[40] = {0.f,
                                0.47707358f,
                                0.982565165f,
                                4.38266017e-21f,
                                1.f,
                                0.984107792f,
                                0.f,
                                0.f,
                                0.728745162f,
                                1.f,
                                0.f,
                                0.107301027f,
                                0.405611038f,
                                1.22220831e-29f,
                                0.f,
                                0.f,
                                3.23077836e-25f,
                                0.f,
                                0.f,
                                0.954515278f,
                                0.f,
                                1.f,
                                0.f,
                                0.453366756f,
                                0.377073914f,
                                1.f,
                                0.406136036f,
                                0.f,
                                0.349657178f,
                                0.f,
                                1.f,
                                0.218839571f,
                                0.f,
                                0.753074706f,
                                1.f,
                                0.0925393105f,
                                0.393642575f,
                                0.f,
                                0.8439973f,
                                0.306084067f};
    const double tempo = 153.635;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run);
        EffectFixture f(44100.f);
        for (int id = 0; id < 40; ++id) {
            f.fx->setParameter(id, settings[id]);
        }
        const Peaks p = render(f, 44100.0, tempo, 16 * 4 * 60.0 / tempo);
        EXPECT_TRUE(p.finite);
        EXPECT_LE(p.output, 2.f);
    }
}

} // namespace
