// SPDX-License-Identifier: MIT
// How loud the factory programs play against what goes in. The dry signal
// passes unclamped in every mix mode, and no program's repeats alone reach
// full scale, on the generated drums at -1.5 dBFS and a sustained pad at -6 dBFS.
//
// The repeats alone are heard from a twin in Send mode: the same program, seed
// and input, whose output is the clamped repeats once its dry fade has run
// out after the first repeat start (what goes into the chain does not depend
// on the mix mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/effect/effect_fixture.h"
#include "tests/effect/loudness.h"
#include "tools/vorlex-render/sources.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Material {
    const char* name;
    double rate, tempo;
    std::vector<float> left, right;
};

int64_t barsOf(double bars, double tempo, double rate) {
    return static_cast<int64_t>(bars * 4.0 * 60.0 / tempo * rate);
}

void scaleToPeak(Material& m, double dbfs) {
    float peak = 0;
    for (const std::vector<float>* c : {&m.left, &m.right}) {
        for (float v : *c) {
            peak = std::max(peak, std::fabs(v));
        }
    }
    const float gain = static_cast<float>(std::pow(10.0, dbfs / 20.0)) / peak;
    for (std::vector<float>* c : {&m.left, &m.right}) {
        for (float& v : *c) {
            v *= gain;
        }
    }
}

// The renderer's drum loop, in time with the transport from song position 0.
Material drums(double rate, double tempo, double bars) {
    Material m{"drums", rate, tempo, {}, {}};
    const int64_t n = barsOf(bars, tempo, rate);
    m.left.resize(n);
    m.right.resize(n);
    vorlex::render::GeneratedSource source(vorlex::render::Signal::Drums, rate, tempo, 0.0);
    float* out[2] = {m.left.data(), m.right.data()};
    EXPECT_TRUE(source.read(out, static_cast<int>(n)));
    scaleToPeak(m, -1.5);
    return m;
}

// A held major-seventh chord, two slightly detuned voices a note.
Material pad(double rate, double tempo, double bars) {
    Material m{"pad", rate, tempo, {}, {}};
    const int64_t n = barsOf(bars, tempo, rate);
    m.left.resize(n);
    m.right.resize(n);
    const double notes[] = {130.81, 164.81, 196.0, 246.94, 329.63};
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double l = 0, r = 0;
        for (int k = 0; k < 5; ++k) {
            for (double detune : {0.9977, 1.0023}) {
                const double phase = 2.0 * kPi * notes[k] * detune * t;
                l += std::sin(phase + k);
                r += std::sin(phase + 2.0 * k + detune);
            }
        }
        m.left[i] = static_cast<float>(l);
        m.right[i] = static_cast<float>(r);
    }
    scaleToPeak(m, -6.0);
    return m;
}

struct Take {
    std::vector<float> left, right;
    int64_t firstStart = -1; // the sample of the first repeat start
    MixMode mode = MixMode::Mix;
    std::string name;
};

// One program over the material, in its own mix mode or as the Send twin.
Take play(int program, const Material& m, uint32_t seed, bool send) {
    EffectFixture f(static_cast<float>(m.rate));
    EXPECT_EQ(1, f.fx->vendorSpecific(kVorlexSeedCall, seed, nullptr, 0.f));
    f.fx->setProgram(program);
    if (send) {
        f.fx->setParameter(kParamEffectsMixMode, 1.f);
    }
    f.host.setClock(m.tempo, m.rate, 0.0, true);
    Take take;
    char name[kVstMaxProgNameLen + 1] = {};
    f.fx->getProgramName(name);
    take.name = name;
    const int64_t total = static_cast<int64_t>(m.left.size());
    take.left.resize(total);
    take.right.resize(total);
    BlockRunner r;
    for (int64_t start = 0; start < total;) {
        // One sample at a time until the first repeat has started, to find it.
        const int32_t n =
            static_cast<int32_t>(std::min<int64_t>(take.firstStart < 0 ? 1 : 512, total - start));
        r.inL.assign(m.left.begin() + start, m.left.begin() + start + n);
        r.inR.assign(m.right.begin() + start, m.right.begin() + start + n);
        r.run(*f.fx, f.host, n);
        std::copy(r.outL.begin(), r.outL.end(), take.left.begin() + start);
        std::copy(r.outR.begin(), r.outR.end(), take.right.begin() + start);
        if (take.firstStart < 0 && f.state().engine().state != RepeatState::Idle) {
            take.firstStart = start;
        }
        start += n;
    }
    take.mode = f.state().engine().mixMode;
    return take;
}

// Whether the Send twin's output at frame i is the repeats alone: not within
// the dry fade of its first repeat.
bool repeatsAlone(const Take& twin, int64_t i, double rate) {
    return twin.firstStart < 0 || i < twin.firstStart ||
           i > twin.firstStart + static_cast<int64_t>(0.003 * rate) + 1;
}

float peakOf(const std::vector<float>& l, const std::vector<float>& r) {
    float peak = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    }
    return peak;
}

double dbfs(float v) {
    return 20.0 * std::log10(static_cast<double>(v));
}

TEST(Loudness, MeterReadsTheReferenceTones) {
    // Stereo 1 kHz tones in segments of (seconds, dBFS peak per channel): the meter
    // gates silence away and, 10 LU down, the quiet parts of a louder programme.
    struct Segment {
        double seconds, dbfs;
    };
    const struct {
        double rate;
        std::vector<Segment> segments;
        double lufs;
    } cases[] = {
        {48000, {{20, -23}}, -23.0},
        {44100, {{20, -23}}, -23.0},
        {48000, {{20, -33}}, -33.0},
        {48000, {{10, -23}, {10, -200}}, -23.0},
        {48000, {{10, -36}, {60, -23}, {10, -36}}, -23.0},
    };
    for (const auto& c : cases) {
        std::vector<float> tone;
        for (const Segment& s : c.segments) {
            const double amplitude = std::pow(10.0, s.dbfs / 20.0);
            const int64_t n = static_cast<int64_t>(s.seconds * c.rate);
            for (int64_t i = 0; i < n; ++i) {
                tone.push_back(static_cast<float>(
                    amplitude *
                    std::sin(2.0 * kPi * 1000.0 * static_cast<double>(tone.size()) / c.rate)));
            }
        }
        EXPECT_NEAR(c.lufs, loudness::integrated(tone, tone, c.rate), 0.1)
            << c.segments.size() << " segments at " << c.rate << " Hz";
    }
}

// Every mix mode adds the dry signal after the repeats' clamp: the output less
// the twin's is the input times a dry gain within 0 .. 1, the full input in Mix.
TEST(FactoryLevels, TheDrySignalIsNeverClamped) {
    const Material m = drums(44100, 120, 8);
    int64_t hot = 0; // samples past full scale, which only an unclamped dry signal can give
    for (int p = 0; p < Vorlex::kNumPrograms; ++p) {
        SCOPED_TRACE("program " + std::to_string(p));
        const Take own = play(p, m, 1, false);
        const Take twin = play(p, m, 1, true);
        ASSERT_EQ(own.firstStart, twin.firstStart);
        int faults = 0;
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& in = c == 0 ? m.left : m.right;
            const std::vector<float>& out = c == 0 ? own.left : own.right;
            const std::vector<float>& wet = c == 0 ? twin.left : twin.right;
            for (size_t i = 0; i < in.size(); ++i) {
                hot += std::fabs(out[i]) > 1.f;
                if (!repeatsAlone(twin, static_cast<int64_t>(i), m.rate)) {
                    continue;
                }
                const float dry = out[i] - wet[i];
                const bool fits =
                    own.mode == MixMode::Mix
                        ? std::fabs(dry - in[i]) <= 2e-6f
                        : std::fabs(dry) <= std::fabs(in[i]) + 2e-6f && dry * in[i] >= -2e-6f;
                if (!fits && faults++ < 3) {
                    ADD_FAILURE() << "channel " << c << " frame " << i << ": input " << in[i]
                                  << ", output " << out[i] << ", repeats " << wet[i];
                }
            }
        }
    }
    EXPECT_GT(hot, 0) << "the drums never drove the sum past full scale";
}

// The repeats alone stay below the clamp on both materials, at two tempos and
// seeds; the figures of the first are printed, a program a line.
TEST(FactoryLevels, NoProgramsRepeatsReachFullScale) {
    const Material materials[] = {drums(44100, 120, 8), pad(44100, 120, 8), drums(48000, 87, 6),
                                  pad(48000, 87, 6)};
    double dryLufs[2];
    for (int k = 0; k < 2; ++k) {
        dryLufs[k] = loudness::integrated(materials[k].left, materials[k].right, 44100);
    }
    std::printf("program                      mode | drums: peak  repeats   LU | pad: peak  "
                "repeats   LU\n");
    for (int p = 0; p < Vorlex::kNumPrograms; ++p) {
        SCOPED_TRACE("program " + std::to_string(p));
        std::string line;
        for (int k = 0; k < 4; ++k) {
            const Material& m = materials[k];
            const Take twin = play(p, m, k < 2 ? 1 : 2, true);
            float peak = 0;
            for (size_t i = 0; i < m.left.size(); ++i) {
                if (repeatsAlone(twin, static_cast<int64_t>(i), m.rate)) {
                    peak = std::max({peak, std::fabs(twin.left[i]), std::fabs(twin.right[i])});
                }
            }
            EXPECT_LT(peak, 1.f) << m.name << " at " << m.tempo << " bpm: the repeats clamp";
            if (k < 2) {
                const Take own = play(p, m, 1, false);
                const double lu = loudness::integrated(own.left, own.right, m.rate) - dryLufs[k];
                char text[160];
                if (k == 0) {
                    const char* modes[] = {"Mix", "Duck", "Send"};
                    std::snprintf(text, sizeof text, "%2d %-24s %5s |", p, own.name.c_str(),
                                  modes[static_cast<int>(own.mode)]);
                    line += text;
                }
                std::snprintf(text, sizeof text, " %s %6.2f %8.2f %+5.1f |",
                              k == 0 ? "      " : "    ", dbfs(peakOf(own.left, own.right)),
                              dbfs(peak), lu);
                line += text;
            }
        }
        std::printf("%s\n", line.c_str());
    }
}

} // namespace
