// SPDX-License-Identifier: MIT
// What a listener hears: no clicks at repeat edges in any factory program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

struct Render {
    std::vector<float> in, left, right;
};

// A jump counts as a click when it is audible, far above what the dry signal
// does nearby, and stands out from the output's own nearby jumps.
struct Click {
    size_t at;
    float jump;
};

// m[t] = the largest v[k] for k within t - radius .. t + radius (v is never negative),
// in linear time: prefix and suffix maxima over blocks of the window's width.
std::vector<float> slidingMax(const std::vector<float>& v, size_t radius) {
    const size_t w = 2 * radius + 1;
    const size_t n = v.size();
    const size_t padded = ((n + 2 * radius + w - 1) / w) * w;
    std::vector<float> x(padded, 0.f), prefix(padded), suffix(padded);
    std::copy(v.begin(), v.end(), x.begin() + static_cast<std::ptrdiff_t>(radius));
    for (size_t i = 0; i < padded; ++i) {
        prefix[i] = i % w == 0 ? x[i] : std::max(prefix[i - 1], x[i]);
    }
    for (size_t i = padded; i-- > 0;) {
        suffix[i] = i % w == w - 1 || i == padded - 1 ? x[i] : std::max(suffix[i + 1], x[i]);
    }
    std::vector<float> m(n);
    for (size_t t = 0; t < n; ++t) {
        m[t] = std::max(suffix[t], prefix[t + w - 1]); // padded window t .. t + 2 radius
    }
    return m;
}

std::vector<Click> findClicks(const std::vector<float>& dry, const std::vector<float>& y) {
    const size_t n = y.size();
    std::vector<float> dj(n, 0.f), yj(n, 0.f);
    for (size_t t = 1; t < n; ++t) {
        dj[t] = std::fabs(dry[t] - dry[t - 1]);
        yj[t] = std::fabs(y[t] - y[t - 1]);
    }
    const std::vector<float> dryMax = slidingMax(dj, 32);
    std::vector<Click> clicks;
    for (size_t t = 1; t < n; ++t) {
        const float j = yj[t];
        if (!(j > 0.01f) || !(j > 3.f * dryMax[t])) {
            continue;
        }
        bool standsOut = true;
        for (size_t k = t > 16 ? t - 16 : 1; k <= std::min(n - 1, t + 16) && standsOut; ++k) {
            standsOut = k == t || j >= 2.f * yj[k];
        }
        if (standsOut) {
            clicks.push_back({t, j});
        }
    }
    return clicks;
}

// The detector itself: a step in the output alone is a click; the same step in
// the dry signal, or a sine's own slope, is not.
TEST(ClickDetector, FindsAnOutputStepOnlyWhereTheDryHasNone) {
    std::vector<float> sine(4000), stepped(4000);
    for (size_t t = 0; t < sine.size(); ++t) {
        sine[t] = 0.5f * std::sin(static_cast<float>(t) * 0.0305f);
        stepped[t] = sine[t] + (t >= 2000 ? 0.1f : 0.f);
    }
    const std::vector<Click> clicks = findClicks(sine, stepped);
    ASSERT_EQ(1u, clicks.size());
    EXPECT_EQ(2000u, clicks[0].at);
    EXPECT_TRUE(findClicks(sine, sine).empty());
    EXPECT_TRUE(findClicks(stepped, stepped).empty());
    // Near the ends the windows are cut short, not read past.
    std::vector<float> early = sine;
    for (size_t t = 3; t < early.size(); ++t) {
        early[t] += 0.2f;
    }
    const std::vector<Click> atStart = findClicks(sine, early);
    ASSERT_EQ(1u, atStart.size());
    EXPECT_EQ(3u, atStart[0].at);
}

struct Clock {
    double tempo;
    float rate;
};

Render renderSine(int program, const Clock& clock, int bars, uint32_t seed, float pitch = 0.f) {
    EffectFixture f(clock.rate);
    EXPECT_EQ(1, f.fx->vendorSpecific(kVorlexSeedCall, seed, nullptr, 0.f));
    f.fx->setProgram(program);
    f.fx->setParameter(kParamBitResolution, 1.f);
    f.setNatural(kParamPitch, pitch);
    f.host.setClock(clock.tempo, clock.rate, 0.0, true);
    const int64_t total = static_cast<int64_t>(bars * 4 * 60.0 / clock.tempo * clock.rate);
    Render out;
    BlockRunner r;
    r.resize(512);
    for (int64_t start = 0; start < total; start += 512) {
        for (int i = 0; i < 512; ++i) {
            const double t = static_cast<double>(start + i) / clock.rate;
            r.inL[i] = r.inR[i] =
                static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 233.0 * t));
        }
        r.run(*f.fx, f.host, 512);
        out.in.insert(out.in.end(), r.inL.begin(), r.inL.end());
        out.left.insert(out.left.end(), r.outL.begin(), r.outL.end());
        out.right.insert(out.right.end(), r.outR.begin(), r.outR.end());
    }
    return out;
}

class ProgramClicks : public ::testing::TestWithParam<int> {};

// Replays read at another pitch end wherever their read is: their ends are declicked too.
TEST_P(ProgramClicks, NoClickAtAnyRepeatEdge) {
    const int program = GetParam();
    const Clock clocks[] = {{87.0, 48000.f}, {120.0, 44100.f}};
    for (const float pitch : {0.f, -5.f}) {
        for (const Clock& clock : clocks) {
            for (uint32_t seed : {1u, 2u, 3u}) {
                const Render r = renderSine(program, clock, 8, seed, pitch);
                for (const auto* channel : {&r.left, &r.right}) {
                    const std::vector<Click> clicks = findClicks(r.in, *channel);
                    std::string where;
                    for (size_t i = 0; i < clicks.size() && i < 5; ++i) {
                        char text[64];
                        std::snprintf(text, sizeof text, " %zu (%.3f)", clicks[i].at,
                                      clicks[i].jump);
                        where += text;
                    }
                    EXPECT_TRUE(clicks.empty())
                        << "program " << program << ", pitch " << pitch << ", at " << clock.tempo
                        << " bpm, " << clock.rate << " Hz, seed " << seed << ", "
                        << (channel == &r.left ? "left" : "right") << ": " << clicks.size()
                        << " clicks, first at" << where;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryBank, ProgramClicks, ::testing::Range(0, 32));

} // namespace

namespace {

// What happens over a render, pass by pass.
struct Pass {
    RepeatState state;
    float lpfPosition, hpfPosition, panGainL, panGainR;
};
struct Story {
    int starts = 0;
    int cutStarts = 0; // starts over a running repeat
    std::vector<std::vector<Pass>> repeats;
};

Story follow(int program, double tempo, float rate, uint32_t seed) {
    EffectFixture f(rate);
    EXPECT_EQ(1, f.fx->vendorSpecific(kVorlexSeedCall, seed, nullptr, 0.f));
    f.fx->setProgram(program);
    f.host.setClock(tempo, rate, 0.0, true);
    BlockRunner r;
    r.resize(1);
    Story story;
    RepeatState before = RepeatState::Idle;
    int32_t leftBefore = -1;
    const int64_t total = static_cast<int64_t>(8 * 4 * 60.0 / tempo * rate);
    for (int64_t i = 0; i < total; ++i) {
        r.inL[0] = r.inR[0] = drumLoop(i, rate, tempo);
        r.run(*f.fx, f.host, 1);
        const RepeatEngineState& s = f.state().engine();
        const RepeatState now = s.state;
        const Pass pass{now, s.lpfPosition, s.hpfPosition, s.panGainL, s.panGainR};
        if (now == RepeatState::Capture && s.playPosition == 1) {
            ++story.starts;
            story.cutStarts += before != RepeatState::Idle;
            story.repeats.push_back({pass});
        } else if (now == RepeatState::Replay &&
                   (before == RepeatState::Capture || s.repeatsLeft != leftBefore)) {
            story.repeats.back().push_back(pass);
        }
        before = now;
        leftBefore = s.repeatsLeft;
    }
    return story;
}

// Programs whose repeats are echoes or phrases: a running one is never cut by the next.
class EchoPrograms : public ::testing::TestWithParam<int> {};

TEST_P(EchoPrograms, PlayEachRepeatToTheEnd) {
    const int program = GetParam();
    for (const Clock& clock : {Clock{87.0, 48000.f}, Clock{120.0, 44100.f}}) {
        for (uint32_t seed : {1u, 2u}) {
            const Story s = follow(program, clock.tempo, clock.rate, seed);
            EXPECT_GT(s.starts, 0);
            EXPECT_EQ(0, s.cutStarts) << "at " << clock.tempo << " bpm, seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryBank, EchoPrograms, ::testing::Values(6, 7, 8, 15, 28));

TEST(ProgramSignatures, FilteredQuartersReplaysEachBarWhileTheFiltersClose) {
    const Story s = follow(15, 120.0, 44100.f, 1);
    EXPECT_EQ(8, s.starts) << "one repeat per bar";
    for (const std::vector<Pass>& passes : s.repeats) {
        ASSERT_EQ(4u, passes.size()) << "a capture and three replays";
        for (size_t k = 1; k < passes.size(); ++k) {
            EXPECT_LT(passes[k].lpfPosition, passes[k - 1].lpfPosition);
            EXPECT_GT(passes[k].hpfPosition, passes[k - 1].hpfPosition);
        }
        EXPECT_FLOAT_EQ(passes.back().lpfPosition, 0.435756f);
    }
}

TEST(ProgramSignatures, EchoPannerSwingsItsEchoesAcrossTheField) {
    const Story s = follow(28, 120.0, 44100.f, 1);
    ASSERT_GT(s.repeats.size(), 1u);
    for (size_t k = 0; k + 1 < s.repeats.size(); ++k) { // the last may run past the render
        const std::vector<Pass>& passes = s.repeats[k];
        ASSERT_EQ(6u, passes.size()) << "a capture and five echoes";
        EXPECT_GT(passes[1].panGainL, passes[1].panGainR) << "the first echo on the left";
        EXPECT_GT(passes[4].panGainR, passes[4].panGainL) << "a later one on the right";
        EXPECT_LT(passes[5].panGainR, passes[4].panGainR) << "and back";
    }
}

TEST(ProgramSignatures, RandomDubSnareEchoesFourTimesDarkeningFromTheSnare) {
    const Story s = follow(8, 120.0, 44100.f, 1);
    ASSERT_GT(s.repeats.size(), 1u);
    for (size_t k = 0; k + 1 < s.repeats.size(); ++k) {
        const std::vector<Pass>& passes = s.repeats[k];
        ASSERT_EQ(5u, passes.size());
        EXPECT_LT(passes.back().lpfPosition, passes.front().lpfPosition);
    }
}

} // namespace

namespace {

// Duck mode across a repeat's start and end, on a sustained 4 kHz sine at 48 kHz:
// a 0.25 ms window holds one period, so its level does not depend on the phase,
// and every 1/16 or 1/4 slice holds whole periods, so the replays are in phase
// with the live signal (backwards they need not be, and no fade holds the level
// of two sines out of phase). The level stays between those on either side of
// each edge and settles within the 1 ms of the declick fades.
TEST(DuckEdges, HoldTheLevelOfASustainedSine) {
    const struct {
        int program;
        double startBeat;  // the song position of the first sample
        float repetitions; // VST value, below 0: the program's own
    } cases[] = {
        {11, 0.0, -1.f},       // Backbeat Chopper: 1/16 slices and three replays
        {11, 0.0, 1.f / 15.f}, // one replay
        {11, 0.0, 0.f},        // the capture pass alone
        // Basic Four Repeat, louder than the dry signal: a 1/4 slice and two replays, not
        // its three, so that the bar's last beat is dry.
        {20, 3.0, 2.f / 15.f},
    };
    constexpr float kRate = 48000.f;
    constexpr int kWindow = 12; // 0.25 ms
    constexpr int kMs = 48;
    for (const auto& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program) + ", repetitions " +
                     std::to_string(c.repetitions));
        EffectFixture f(kRate);
        f.fx->setProgram(c.program);
        if (c.repetitions >= 0.f) {
            f.fx->setParameter(kParamRepetitions, c.repetitions);
        }
        f.host.setClock(120.0, kRate, c.startBeat, true);
        BlockRunner r;
        r.resize(1);
        std::vector<float> out[2];
        int64_t start = -1, end = -1;
        for (int64_t i = 0; end < 0 || i < end + 10 * kMs; ++i) {
            r.inL[0] = r.inR[0] =
                static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 4000.0 * i / kRate));
            r.run(*f.fx, f.host, 1);
            out[0].push_back(r.outL[0]);
            out[1].push_back(r.outR[0]);
            const bool idle = f.state().engine().state == RepeatState::Idle;
            if (start < 0 && !idle) {
                start = i;
            } else if (start >= 0 && end < 0 && idle) {
                end = i + 1; // the first sample after the repeat
            }
            ASSERT_LT(i, 10 * 48000) << "no repeat";
        }
        ASSERT_GT(start, 10 * kMs);
        for (const std::vector<float>& y : out) {
            auto level = [&](int64_t w) {
                double sum = 0;
                for (int64_t k = w; k < w + kWindow; ++k) {
                    sum += static_cast<double>(y[k]) * y[k];
                }
                return 10.0 * std::log10(2.0 * sum / kWindow);
            };
            auto mean = [&](int64_t from, int64_t to) {
                double sum = 0;
                for (int64_t w = from; w < to; ++w) {
                    sum += level(w);
                }
                return sum / static_cast<double>(to - from);
            };
            for (int64_t edge : {start, end}) {
                const double before = mean(edge - 6 * kMs, edge - 4 * kMs);
                const double after = mean(edge + 4 * kMs, edge + 6 * kMs);
                const double lo = std::min(before, after), hi = std::max(before, after);
                for (int64_t w = edge - 3 * kMs; w < edge + 3 * kMs; ++w) {
                    const double l = level(w);
                    ASSERT_GE(l, lo - 1.0) << (edge == start ? "start" : "end") << ", window "
                                           << w - edge << " from the edge";
                    ASSERT_LE(l, hi + 1.0) << (edge == start ? "start" : "end") << ", window "
                                           << w - edge << " from the edge";
                    // Past the 1 ms fades, and before them, the level is that of its side.
                    if (w >= edge + kMs) {
                        ASSERT_NEAR(after, l, 0.2) << "window " << w - edge << " after the edge";
                    }
                    if (w + kWindow <= edge - kMs) {
                        ASSERT_NEAR(before, l, 0.2) << "window " << w - edge << " before the edge";
                    }
                }
            }
        }
    }
}

} // namespace
