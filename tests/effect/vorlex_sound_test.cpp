// What a listener hears: no clicks at repeat edges in any factory program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

std::vector<Click> findClicks(const std::vector<float>& dry, const std::vector<float>& y) {
    const size_t n = y.size();
    std::vector<float> dj(n, 0.f), yj(n, 0.f);
    for (size_t t = 1; t < n; ++t) {
        dj[t] = std::fabs(dry[t] - dry[t - 1]);
        yj[t] = std::fabs(y[t] - y[t - 1]);
    }
    std::vector<Click> clicks;
    for (size_t t = 1; t < n; ++t) {
        const float j = yj[t];
        if (!(j > 0.01f)) {
            continue;
        }
        float dryMax = 0.f;
        for (size_t k = t > 32 ? t - 32 : 1; k <= std::min(n - 1, t + 32); ++k) {
            dryMax = std::max(dryMax, dj[k]);
        }
        if (!(j > 3.f * dryMax)) {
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

struct Clock {
    double tempo;
    float rate;
};

Render renderSine(int program, const Clock& clock, int bars, uint32_t seed) {
    EffectFixture f(clock.rate);
    EXPECT_EQ(1, f.fx->vendorSpecific(kVorlexSeedCall, seed, nullptr, 0.f));
    f.fx->setProgram(program);
    f.fx->setParameter(kParamBitResolution, 1.f);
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

TEST_P(ProgramClicks, NoClickAtAnyRepeatEdge) {
    const int program = GetParam();
    const Clock clocks[] = {{87.0, 48000.f}, {120.0, 44100.f}};
    for (const Clock& clock : clocks) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            const Render r = renderSine(program, clock, 8, seed);
            for (const auto* channel : {&r.left, &r.right}) {
                const std::vector<Click> clicks = findClicks(r.in, *channel);
                std::string where;
                for (size_t i = 0; i < clicks.size() && i < 5; ++i) {
                    char text[64];
                    std::snprintf(text, sizeof text, " %zu (%.3f)", clicks[i].at, clicks[i].jump);
                    where += text;
                }
                EXPECT_TRUE(clicks.empty())
                    << "program " << program << " at " << clock.tempo << " bpm, " << clock.rate
                    << " Hz, seed " << seed << ", " << (channel == &r.left ? "left" : "right")
                    << ": " << clicks.size() << " clicks, first at" << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryBank, ProgramClicks, ::testing::Range(0, 32));

} // namespace
