// SPDX-License-Identifier: MIT
// Replays at their own pitch: replay k of a repeat reads the slice at k times Pitch
// semitones, within -48..+24, while every pass keeps its length on the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int64_t kSlice = 22050; // a quarter note at 120 bpm

class PitchTest : public ::testing::Test, public EffectFixture {
public:
    PitchTest() {
        for (int id = 0; id < 40; ++id) {
            fx->setParameter(id, 0.f);
        }
        fx->setParameter(kParamLoopLength, 10.f / 14.f); // 1/4
        fx->setParameter(kParamSelectedBeats, 1.f);
        fx->setParameter(kParamLpfFrequency, 1.f);
        fx->setParameter(kParamStaticFilters, 1.f);
        fx->setParameter(kParamPanPosition, 0.5f);
        fx->setParameter(kParamPanDirSpeed, 0.5f);
        fx->setParameter(kParamBitResolution, 1.f);
        fx->setParameter(kParamEffectsMixMode, 1.f); // Send: the repeats alone
        setNatural(kParamVolume, 0.f);
        fx->setParameter(kParamTrigger1, 1.f);
    }
    void setPitch(float semitones) { setNatural(kParamPitch, semitones); }
    void setRepetitions(int n) { fx->setParameter(kParamRepetitions, n / 15.f); }

    // The left output of n frames of input, in blocks of block frames.
    std::vector<float> render(int64_t n, const std::function<float(int64_t)>& input,
                              int32_t block = 512) {
        std::vector<float> out;
        BlockRunner r;
        for (int64_t start = 0; start < n; start += block) {
            const auto frames = static_cast<int32_t>(std::min<int64_t>(block, n - start));
            r.resize(frames);
            for (int32_t i = 0; i < frames; ++i) {
                r.inL[i] = r.inR[i] = input(start + i);
            }
            r.run(*fx, host, frames);
            out.insert(out.end(), r.outL.begin(), r.outL.end());
        }
        return out;
    }
};

// Frequency from the positive-going zero crossings of x[from..to).
double measuredHz(const std::vector<float>& x, int64_t from, int64_t to) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (int64_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.f && x[i] >= 0.f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            first = first < 0.0 ? t : first;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double semitonesOfReplay(int k, float pitch) {
    return std::min(24.0, std::max(-48.0, k * static_cast<double>(pitch)));
}

TEST_F(PitchTest, ReplayKReadsAtKTimesPitchWithinATenthOfACent) {
    setRepetitions(3);
    for (const float pitch : {-12.f, -7.f, -5.f, 5.f, 7.f, 12.f}) {
        SCOPED_TRACE(pitch);
        fx->suspend();
        host.setClock(120, kRate, 0, true);
        setPitch(pitch);
        const std::vector<float> out = render(4 * kSlice, [](int64_t i) {
            return static_cast<float>(0.5 * std::sin(6.283185307179586 * 882.0 * i / kRate));
        });
        // The capture pass plays the live signal.
        EXPECT_NEAR(measuredHz(out, 200, kSlice - 200), 882.0, 882.0 * 6e-5);
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(k);
            const double semitones = semitonesOfReplay(k, pitch);
            const double rate = std::exp2(semitones / 12.0);
            // Up to where a faster read starts over, past the high-pass's settling at the
            // pass start.
            const int64_t start = k * kSlice;
            const auto span = static_cast<int64_t>(std::min<double>(kSlice, kSlice / rate));
            const double hz = measuredHz(out, start + span / 4, start + span - 200);
            EXPECT_LT(std::fabs(1200.0 * std::log2(hz / (882.0 * rate))), 0.1);
        }
    }
}

// A click captured at a point of the slice sounds where each replay's read passes it: again
// after a faster read starts over, never once a slower read's pass has ended before it.
TEST_F(PitchTest, FasterReadsStartOverSlowerOnesEndEarlyBackwardsAlike) {
    struct Case {
        float pitch;
        bool reverse;
        int64_t click; // where in the slice
    };
    const Case cases[] = {{7.f, false, 5000},  {7.f, true, 5000},    {-7.f, false, 5000},
                          {-7.f, true, 5000},  {-7.f, false, 20000}, {12.f, false, 300},
                          {12.f, true, 21000}, {-12.f, true, 4000}};
    setRepetitions(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << (c.reverse ? " backwards" : " forwards")
                                        << ", click at " << c.click);
        fx->suspend();
        host.setClock(120, kRate, 0, true);
        setPitch(c.pitch);
        fx->setParameter(kParamDirRandomize, c.reverse ? 1.f : 0.f);
        const std::vector<float> out =
            render(3 * kSlice, [&](int64_t i) { return i == c.click ? 0.9f : 0.f; });
        for (int k = 1; k <= 2; ++k) {
            SCOPED_TRACE(k);
            const double rate = std::exp2(semitonesOfReplay(k, c.pitch) / 12.0);
            // Frames n of the pass at which the read point is the click.
            const double at = c.reverse ? static_cast<double>(kSlice - 1 - c.click) : c.click;
            std::vector<double> expected;
            for (double n = at / rate; n < kSlice - 50; n += kSlice / rate) {
                expected.push_back(n);
            }
            const int64_t start = k * kSlice;
            float loudest = 0.f;
            for (int64_t i = start; i < start + kSlice; ++i) {
                loudest = std::max(loudest, std::fabs(out[i]));
            }
            std::vector<double> found;
            for (int64_t i = start + 1; i + 1 < start + kSlice; ++i) {
                const float v = std::fabs(out[i]);
                if (v > 0.5f * loudest && v > 0.05f && v >= std::fabs(out[i - 1]) &&
                    v > std::fabs(out[i + 1])) {
                    found.push_back(static_cast<double>(i - start));
                }
            }
            ASSERT_EQ(found.size(), expected.size());
            for (size_t j = 0; j < found.size(); ++j) {
                EXPECT_NEAR(found[j], expected[j], 1.0);
            }
        }
    }
}

// Every pass keeps the grid's length, at any pitch.
TEST_F(PitchTest, PassesKeepTheirLengthOnTheGrid) {
    setRepetitions(3);
    std::vector<std::vector<int64_t>> ends;
    for (const float pitch : {0.f, -12.f, 7.f, 12.f}) {
        fx->suspend();
        host.setClock(120, kRate, 0, true);
        setPitch(pitch);
        std::vector<int64_t> changes;
        int32_t before = -2;
        for (int64_t i = 0; i < 2 * 4 * kSlice; ++i) {
            render(
                1, [](int64_t) { return 0.1f; }, 1);
            if (state().engine().repeatsLeft != before) {
                before = state().engine().repeatsLeft;
                changes.push_back(i);
            }
        }
        ends.push_back(changes);
    }
    for (size_t p = 1; p < ends.size(); ++p) {
        EXPECT_EQ(ends[0], ends[p]) << p;
    }
}

// The pitched replays, with cuts by new repeats and scattered directions, come out the same
// whatever the host's block size, with the stretches next to them or not.
TEST(PitchBlocks, EveryBlockSizeGivesTheSameSamples) {
    for (const int program : {20, 26, 28}) {
        for (const float pitch : {-7.f, 5.f}) {
            SCOPED_TRACE(testing::Message() << "program " << program << ", pitch " << pitch);
            std::vector<float> reference;
            for (const int32_t block : {1, 37, 512, 4096}) {
                EffectFixture f;
                f.fx->vendorSpecific(kVorlexSeedCall, 7, nullptr, 0.f);
                f.fx->setProgram(program);
                f.fx->setParameter(kParamDirMode, 1.f);
                f.fx->setParameter(kParamDirRandomize, 0.5f);
                f.setNatural(kParamPitch, pitch);
                f.state().setStretches(block != 1);
                std::vector<float> out;
                BlockRunner r;
                const int64_t total = 4 * 88200;
                for (int64_t start = 0; start < total; start += block) {
                    const auto n = static_cast<int32_t>(std::min<int64_t>(block, total - start));
                    r.resize(n);
                    for (int32_t i = 0; i < n; ++i) {
                        r.inL[i] = drumLoop(start + i, kRate);
                        r.inR[i] = 0.5f * drumLoop(start + i + 300, kRate);
                    }
                    r.run(*f.fx, f.host, n);
                    for (int32_t i = 0; i < n; ++i) {
                        out.push_back(r.outL[i]);
                        out.push_back(r.outR[i]);
                    }
                }
                if (reference.empty()) {
                    reference = out;
                    continue;
                }
                size_t differ = 0;
                for (size_t i = 0; i < out.size(); ++i) {
                    differ += out[i] != reference[i] ? 1 : 0;
                }
                EXPECT_EQ(differ, 0u) << "block " << block;
            }
        }
    }
}

} // namespace
