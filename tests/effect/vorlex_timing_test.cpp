// SPDX-License-Identifier: MIT
// Every repeat on its sample, whatever the host does around it: block sizes,
// rounded song positions, a transport that starts after stopped blocks, MIDI
// notes inside a block, slices longer than the buffers; and draws that repeat
// with their seed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

// Every step on, nothing spread and no random beats: the pattern alone decides.
// Directions, sweeps and pan still move, with draws from the given seed.
void patternOnly(Vorlex& fx, uint32_t seed) {
    EXPECT_EQ(1, fx.vendorSpecific(kVorlexSeedCall, seed, nullptr, 0.f));
    fx.setProgram(26);
    for (int id = kParamTrigger1; id < kParamTrigger1 + 16; ++id) {
        fx.setParameter(id, 1.f);
    }
    fx.setParameter(kParamSelectedBeats, 1.f);
    fx.setParameter(kParamRandomBeats, 0.f);
    fx.setParameter(kParamLoopRandomize, 0.f);
    fx.setParameter(kParamRepeatsRandomize, 0.f);
    fx.setParameter(kParamRepetitions, 2.f / 15.f);
    fx.setParameter(kParamDirMode, 1.f);
    fx.setParameter(kParamDirRandomize, 0.5f);
    fx.setParameter(kParamStaticFilters, 0.f);
    fx.setParameter(kParamLpfFrequency, 0.4f);
    fx.setParameter(kParamLpfResonance, 0.3f);
    fx.setParameter(kParamEffectsMixMode, 0.5f); // Duck
}

struct Rendered {
    std::vector<float> left, right;
};

enum class Nudge { None, Up, Down, Alternate };

// Renders `total` samples in blocks of `block`; the song position of each block
// is what a host computes from its sample position, optionally one ulp off.
Rendered render(double tempo, float rate, int32_t block, int64_t total, Nudge nudge = Nudge::None,
                uint32_t seed = 7) {
    EffectFixture f(rate);
    patternOnly(*f.fx, seed);
    f.host.setClock(tempo, rate, 0.0, true);
    Rendered out;
    BlockRunner r;
    int64_t done = 0;
    int n = 0;
    while (done < total) {
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, total - done));
        r.resize(frames);
        for (int32_t i = 0; i < frames; ++i) {
            r.inL[i] = drumLoop(done + i, rate, tempo);
            r.inR[i] = drumLoop(done + i + 7, rate, tempo);
        }
        const double exact = f.host.time.ppqPos;
        const bool up = nudge == Nudge::Up || (nudge == Nudge::Alternate && n % 2 == 0);
        if (nudge != Nudge::None) {
            f.host.time.ppqPos = std::nextafter(exact, up ? 1e300 : -1e300);
        }
        r.run(*f.fx, f.host, frames);
        out.left.insert(out.left.end(), r.outL.begin(), r.outL.end());
        out.right.insert(out.right.end(), r.outR.begin(), r.outR.end());
        done += frames;
        ++n;
    }
    return out;
}

TEST(StepTiming, OutputDoesNotDependOnTheBlockSizeOrAnUlpOfPosition) {
    const struct {
        double tempo;
        float rate;
    } clocks[] = {{150.0, 44100.f}, {120.0, 44100.f}, {97.0, 48000.f}};
    for (const auto& clock : clocks) {
        const int64_t total = static_cast<int64_t>(2 * 4 * 60.0 / clock.tempo * clock.rate);
        const Rendered reference = render(clock.tempo, clock.rate, 512, total);
        const struct {
            int32_t block;
            Nudge nudge;
        } variants[] = {{1, Nudge::None},   {37, Nudge::None},      {64, Nudge::None},
                        {441, Nudge::None}, {4096, Nudge::None},    {512, Nudge::Up},
                        {512, Nudge::Down}, {37, Nudge::Alternate}, {4096, Nudge::Alternate}};
        for (const auto& v : variants) {
            SCOPED_TRACE(::testing::Message()
                         << clock.tempo << " bpm at " << clock.rate << " Hz, blocks of " << v.block
                         << ", nudge " << static_cast<int>(v.nudge));
            const Rendered r = render(clock.tempo, clock.rate, v.block, total, v.nudge);
            ASSERT_EQ(reference.left.size(), r.left.size());
            size_t worst = 0;
            float worstDiff = 0.f;
            for (size_t i = 0; i < r.left.size(); ++i) {
                const float diff = std::max(std::fabs(r.left[i] - reference.left[i]),
                                            std::fabs(r.right[i] - reference.right[i]));
                if (diff > worstDiff) {
                    worstDiff = diff;
                    worst = i;
                }
            }
            EXPECT_LE(worstDiff, 1e-6f) << "at sample " << worst;
        }
    }
}

// At 150 bpm and 44.1 kHz each step is exactly 4410 samples: the repeats start there.
TEST(StepTiming, StepsStartOnTheirExactSample) {
    EffectFixture f(44100.f);
    patternOnly(*f.fx, 1);
    f.fx->setParameter(kParamLoopLength, 0.f); // 1/128: each repeat ends before the next step
    f.host.setClock(150.0, 44100.0, 0.0, true);
    BlockRunner r;
    r.resize(1);
    std::vector<int64_t> starts;
    for (int64_t i = 0; i < 4410 * 16; ++i) {
        r.run(*f.fx, f.host, 1);
        if (f.state().engine().state == RepeatState::Capture &&
            f.state().engine().playPosition == 1) {
            starts.push_back(i);
        }
    }
    std::vector<int64_t> expected(16);
    for (int s = 0; s < 16; ++s) {
        expected[s] = 4410 * s;
    }
    EXPECT_EQ(expected, starts);
}

// Hosts process stopped blocks at the song start before play is pressed.
TEST(StepTiming, PressingPlayDecidesTheStepItLandsOn) {
    const float rate = 44100.f;
    const int32_t block = 512;
    const int64_t bar = 88200;
    auto renderBar = [&](int stoppedBlocks) {
        EffectFixture f(rate);
        EXPECT_EQ(1, f.fx->vendorSpecific(kVorlexSeedCall, 3, nullptr, 0.f));
        f.fx->setProgram(20); // Basic Four Repeat: a quarter on beat one, three replays
        f.fx->setParameter(kParamEffectsMixMode, 0.f);
        BlockRunner r;
        r.resize(block);
        f.host.setClock(120.0, rate, 0.0, false);
        f.host.frozen = true;
        for (int b = 0; b < stoppedBlocks; ++b) {
            r.run(*f.fx, f.host, block); // silence: nothing is playing yet
        }
        f.host.setClock(120.0, rate, 0.0, true);
        f.host.frozen = false;
        std::vector<float> out;
        for (int64_t done = 0; done < bar; done += block) {
            for (int32_t i = 0; i < block; ++i) {
                r.inL[i] = r.inR[i] = drumLoop(done + i, rate);
            }
            r.run(*f.fx, f.host, block);
            out.insert(out.end(), r.outL.begin(), r.outL.end());
        }
        return out;
    };
    const std::vector<float> fromTheStart = renderBar(0);
    const size_t declick = 44;
    for (int stopped : {1, 64, 300}) {
        SCOPED_TRACE(::testing::Message() << stopped << " stopped blocks");
        const std::vector<float> afterStopped = renderBar(stopped);
        ASSERT_EQ(fromTheStart.size(), afterStopped.size());
        // The repeat fired on the stopped transport is cut by the one at play and fades
        // out over the first millisecond, fed by the live input as any cut capture is.
        for (size_t i = 0; i < declick; ++i) {
            ASSERT_LE(std::fabs(fromTheStart[i] - afterStopped[i]), 1.f) << i;
        }
        float worst = 0.f;
        for (size_t i = declick; i < fromTheStart.size(); ++i) {
            worst = std::max(worst, std::fabs(fromTheStart[i] - afterStopped[i]));
        }
        EXPECT_LE(worst, 1e-6f);
    }
}

TEST(NoteTiming, ANoteStartsItsRepeatAtItsFrame) {
    const struct {
        int32_t block;
        int32_t frame;
    } cases[] = {{64, 0}, {64, 10}, {64, 63}, {512, 1}, {512, 300}, {4096, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " of " << c.block);
        EffectFixture f(44100.f);
        f.fx->setProgram(31); // nothing fires by itself
        BlockRunner r;
        r.resize(c.block);
        r.run(*f.fx, f.host, c.block);
        MidiList().noteOn(60).at(c.frame).sendTo(*f.fx); // a whole note: longer than the block
        if (c.frame > 0) {
            EXPECT_EQ(-1, f.state().engine().forcedKey.load()) << "not before its frame";
        }
        r.run(*f.fx, f.host, c.block);
        EXPECT_EQ(12, f.state().engine().forcedKey.load());
        EXPECT_EQ(RepeatState::Capture, f.state().engine().state);
        EXPECT_EQ(static_cast<uint64_t>(c.block - c.frame), f.state().engine().playPosition);
    }
}

TEST(NoteTiming, FramesOutsideTheBlockAndUnsortedListsStayDefined) {
    EffectFixture f(44100.f);
    f.fx->setProgram(31);
    BlockRunner r;
    r.resize(256);
    // Out of order, one before the block and one past its end.
    MidiList().noteOn(60).at(200).noteOn(62).at(-5).noteOn(55).at(100).noteOn(64).at(9999).sendTo(
        *f.fx);
    EXPECT_TRUE(f.state().engine().dottedHeld.load())
        << "a frame before the block plays at its start";
    r.run(*f.fx, f.host, 256);
    // 55 at 100, then 60 at 200 restarted the repeat; 64 after the block.
    EXPECT_EQ(12, f.state().engine().forcedKey.load());
    EXPECT_EQ(56u, f.state().engine().playPosition);
    EXPECT_TRUE(f.state().engine().tripletHeld.load());
}

// The editor's keyboard plays a key at once, the same as a note at frame 0.
TEST(NoteTiming, TheKeyboardPlaysKeysAtOnceAndIgnoresOthers) {
    EffectFixture f(44100.f, &RecordingEditor::create);
    f.fx->playKey(12, true);
    EXPECT_EQ(12, f.state().engine().forcedKey.load());
    EXPECT_TRUE(f.state().engine().keyTrigger.load());
    f.fx->playKey(14, true);
    EXPECT_TRUE(f.state().engine().dottedHeld.load());
    for (int key : {-1, 17, 1000}) {
        f.fx->playKey(key, true);
    }
    f.fx->playKey(12, false);
    EXPECT_EQ(-1, f.state().engine().forcedKey.load());
    const auto& calls = static_cast<RecordingEditor*>(f.fx->getEditorLink())->calls;
    std::vector<std::pair<long, bool>> lit;
    for (const auto& c : calls) {
        if (c.kind == 'k') {
            lit.push_back({c.index, c.on});
        }
    }
    EXPECT_EQ((std::vector<std::pair<long, bool>>{{12, true}, {14, true}, {12, false}}), lit);
}

// 20 bpm: a whole note is 12 s, three times the buffers. Each pass keeps the
// slice's length, so the next repeat starts on the bar line.
TEST(LongSlices, AWholeNoteAt20BpmStaysOnTheGrid) {
    EffectFixture f(44100.f);
    f.fx->setProgram(31);
    f.fx->setParameter(kParamLoopLength, 1.f); // 1/1
    f.fx->setParameter(kParamRepetitions, 1.f / 15.f);
    f.fx->setParameter(kParamSelectedBeats, 1.f);
    f.fx->setParameter(kParamTrigger1, 1.f);
    f.fx->setParameter(kParamSequenceMode, 1.f);
    f.fx->setParameter(kParamEffectsMixMode, 1.f); // Send: the repeats alone
    f.setNatural(kParamVolume, 0.f);
    f.host.setClock(20.0, 44100.0, 0.0, true);
    const int64_t slice = 529200;
    const uint64_t captured = f.state().engine().bufferLength;
    BlockRunner r;
    r.resize(1);
    std::vector<int64_t> starts, replays;
    float lateReplayPeak = 0.f, earlyReplayPeak = 0.f;
    for (int64_t i = 0; i < 2 * slice + 10; ++i) {
        r.inL[0] = r.inR[0] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
        const RepeatState before = f.state().engine().state;
        r.run(*f.fx, f.host, 1);
        const RepeatState now = f.state().engine().state;
        if (now == RepeatState::Capture && f.state().engine().playPosition == 1) {
            starts.push_back(i);
        }
        if (before == RepeatState::Capture && now == RepeatState::Replay) {
            replays.push_back(i + 1);
        }
        const int64_t inReplay = i - slice;
        if (inReplay >= 1000 && inReplay < 100000) {
            earlyReplayPeak = std::max(earlyReplayPeak, std::fabs(r.outL[0]));
        } else if (inReplay >= static_cast<int64_t>(captured) + 10000 && inReplay < slice) {
            lateReplayPeak = std::max(lateReplayPeak, std::fabs(r.outL[0]));
        }
    }
    EXPECT_EQ((std::vector<int64_t>{0, 2 * slice}), starts);
    EXPECT_EQ((std::vector<int64_t>{slice}), replays);
    EXPECT_GT(earlyReplayPeak, 0.3f) << "the captured part replays";
    EXPECT_LT(lateReplayPeak, 1e-3f) << "silence past the captured part, but for the filters' ring";
    // The captured part ends with the capture fade.
    const float* buffer = f.state().engine().captureBufferL.get();
    EXPECT_LT(std::fabs(buffer[captured - 1]),
              0.5f / static_cast<float>(f.state().engine().declickLength));
}

std::vector<float> renderProgram(int program, bool seeded, uint32_t seed) {
    EffectFixture f(44100.f);
    if (seeded) {
        EXPECT_EQ(1, f.fx->vendorSpecific(kVorlexSeedCall, seed, nullptr, 0.f));
    }
    f.fx->setProgram(program);
    BlockRunner r;
    r.resize(512);
    std::vector<float> out;
    for (int64_t done = 0; done < 4 * 88200; done += 512) {
        for (int32_t i = 0; i < 512; ++i) {
            r.inL[i] = r.inR[i] = drumLoop(done + i, 44100.0);
        }
        r.run(*f.fx, f.host, 512);
        out.insert(out.end(), r.outL.begin(), r.outL.end());
        out.insert(out.end(), r.outR.begin(), r.outR.end());
    }
    return out;
}

TEST(Seeds, OneSeedOneRenderAndInstancesDrawApart) {
    // 13 "You Never Know" draws everything; 17 "Reorganizer" holds its draws with the program seed.
    for (int program : {13, 17}) {
        SCOPED_TRACE(::testing::Message() << "program " << program);
        EXPECT_EQ(renderProgram(program, true, 5), renderProgram(program, true, 5));
        EXPECT_NE(renderProgram(program, true, 5), renderProgram(program, true, 6));
        // Unseeded, two instances in one process differ.
        EXPECT_NE(renderProgram(program, false, 0), renderProgram(program, false, 0));
    }
}

TEST(Seeds, TheCallReseedsTheFactoryProgramsAndABankKeepsItsOwn) {
    EffectFixture a(44100.f), b(44100.f);
    EXPECT_NE(a.state().program(3).seed, b.state().program(3).seed);
    a.fx->vendorSpecific(kVorlexSeedCall, 42, nullptr, 0.f);
    b.fx->vendorSpecific(kVorlexSeedCall, 42, nullptr, 0.f);
    for (int p = 0; p < 32; ++p) {
        EXPECT_EQ(a.state().program(p).seed, b.state().program(p).seed) << p;
    }
    EXPECT_EQ(a.state().program(0).seed, a.state().randomSeed());
    b.fx->vendorSpecific(kVorlexSeedCall, 43, nullptr, 0.f);
    EXPECT_NE(a.state().program(3).seed, b.state().program(3).seed);
    // An unknown vendor call is not ours.
    EXPECT_EQ(0, a.fx->vendorSpecific(kVorlexSeedCall + 1, 42, nullptr, 0.f));
}

} // namespace
