// SPDX-License-Identifier: MIT
// The repeat engine against a scripted host clock and deterministic input:
// step decisions, slice sizes, passes, decay, direction, pan, filter sweep,
// mix modes, forced repeats and the handling of bad clocks and bad samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tests/effect/effect_fixture.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

// Float values for samples. The clock tests build their own NaN and infinity as double, because
// tempo, rate and song position are passed as double.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// VST value of a Loop Length table index (triplets off).
float loopIndex(int i) {
    // Indices run from 0 to 14 in these tests, so 6 becomes 6/14 = 0.4286 and 14 becomes exactly
    // 1.
    return static_cast<float>(i) / 14.f;
}

// Fixture for most of the tests below. The constructor applies neutral(), so a test starts from
// known settings, feeds samples and then reads the engine's fields through state() as well as the
// output.
class EngineTest : public ::testing::Test, public EffectFixture {
public:
    // At 44100 Hz and 120 BPM a beat is 22050 samples, a bar 88200 and a step 5512.5, which a 1/16
    // slice truncates to 5512. These numbers return throughout the tests. Subclasses pass another
    // rate.
    explicit EngineTest(float rate = 44100.f) : EffectFixture(rate) { neutral(); }

    // Nothing random, nothing switched on: filters open and static, pan centred and
    // still, 0 dB, no decay, mix mode 0. Tests switch on what they look at.
    void neutral() {
        // The sweep to zero has to come first, because the lines after it raise the parameters
        // whose neutral value is not 0. Run later, it would wipe them out.
        for (int id = 0; id < 40; ++id) {
            fx->setParameter(id, 0.f);
        }
        fx->setParameter(kParamLoopLength, loopIndex(6)); // 1/16
        // At full value a switched step fires whenever it is reached, so the tests need no luck.
        // The step switches themselves stay off after the loop above.
        fx->setParameter(kParamSelectedBeats, 1.f);
        fx->setParameter(kParamLpfFrequency, 1.f);
        fx->setParameter(kParamStaticFilters, 1.f);
        fx->setParameter(kParamPanPosition, 0.5f);
        fx->setParameter(kParamPanDirSpeed, 0.5f);
        fx->setParameter(kParamBitResolution, 1.f);
        // Given in dB, since the raw value 0 left by the loop means no wet signal at all, not 0
        // dB.
        setNatural(kParamVolume, 0.f);
    }
    // n counts the replays after the capture, from 0 to 15. A repeat therefore lasts n + 1 passes:
    // setRepetitions(3) gives one capture and three replays.
    void setRepetitions(int n) { fx->setParameter(kParamRepetitions, n / 15.f); }
    // Relies on the sixteen trigger parameters having consecutive ids. Steps count from 0, so step
    // 8 is the middle of the bar.
    void setTrigger(int step, bool on) { fx->setParameter(kParamTrigger1 + step, on ? 1.f : 0.f); }
    // The three modes 0, 1 and 2 lie at 0, 0.5 and 1 on the parameter.
    void setMixMode(int mode) { fx->setParameter(kParamEffectsMixMode, mode * 0.5f); }

    // Runs n samples one block of one sample at a time, calling after(i) after each.
    void runSamples(int64_t n, const std::function<void(int64_t)>& after = nullptr,
                    const std::function<float(int64_t)>& input = nullptr) {
        float inL = 0, inR = 0, outL = 0, outR = 0;
        float* ins[2] = {&inL, &inR};
        float* outs[2] = {&outL, &outR};
        // The clock moves after the sample is processed and before the callback, so after(i) sees
        // the engine as sample i left it. The index restarts at 0 in each call, even when the song
        // position carries on from an earlier one.
        for (int64_t i = 0; i < n; ++i) {
            inL = inR = input ? input(i) : 0.f;
            fx->processReplacing(ins, outs, 1);
            host.advance(1);
            lastL = outL;
            lastR = outR;
            if (after) {
                after(i);
            }
        }
    }
    // Output of the latest sample, stored before the callback runs so that it can read them.
    float lastL = 0, lastR = 0;
};

// ---------------------------------------------------------------- the clock

TEST_F(EngineTest, PhaseFromTheSongPosition) {
    // The phase is the position in beats divided by 4, wrapped into 0 to 1, and the step is the
    // whole part of 16 times that. Beat 9 gives 2.25, so phase 0.25 and step 4. Beat -1 gives
    // -0.25, which wraps up to 0.75 and step 12.
    const struct {
        double ppq;
        double phase;
        int step;
    } cases[] = {{0.0, 0.0, 0},  {-1.0, 0.75, 12}, {9.0, 0.25, 4},      {3.999, 0.99975, 15},
                 {-8.0, 0.0, 0}, {2.0, 0.5, 8},    {-0.25, 0.9375, 15}, {1.3, 0.325, 5}};
    for (const auto& c : cases) {
        host.setClock(120.0, 44100.0, c.ppq, true);
        BlockRunner r;
        r.run(*fx, host, 1);
        EXPECT_DOUBLE_EQ(c.phase, state().engine().barPosition.load()) << c.ppq;
        EXPECT_EQ(c.step, state().engine().lastStep) << c.ppq;
        bool playing;
        float position;
        int step;
        fx->getTransportInfo(playing, position, step);
        EXPECT_TRUE(playing);
        EXPECT_FLOAT_EQ(static_cast<float>(c.phase), position);
    }
}

// Step 8 starts at 8 * 5512.5 = 44100 samples, so two bars of 88200 must hold exactly four starts,
// two for each switch.
TEST_F(EngineTest, TwoSwitchedStepsFireTwicePerBar) {
    setTrigger(0, true);
    setTrigger(8, true);
    // Index 0 is 1/32 of a beat: 22050 / 32 = 689 samples after truncation, far below the 5512.5
    // of a step.
    fx->setParameter(kParamLoopLength, loopIndex(0)); // short slices end before the next step
    std::vector<std::pair<int64_t, int>> starts;
    int32_t before = -1;
    runSamples(88200 * 2, [&](int64_t i) {
        // With no repetitions the count is 0 during the capture and -1 when idle, so a change from
        // -1 to 0 marks a start. This needs the engine to be idle before each start, hence the
        // short slices.
        if (state().engine().repeatsLeft == 0 && before == -1) {
            starts.push_back({i, state().engine().currentStep.load()});
        }
        before = state().engine().repeatsLeft;
    });
    const std::vector<std::pair<int64_t, int>> expected = {
        {0, 0}, {44100, 8}, {88200, 0}, {132300, 8}};
    EXPECT_EQ(expected, starts);
}

// No switch is on and selected beats are at 0, so the sixteen starts come from the random draw
// alone, which at full value must succeed on every step.
TEST_F(EngineTest, RandomBeatsAtFullFireEveryStep) {
    fx->setParameter(kParamSelectedBeats, 0.f);
    fx->setParameter(kParamRandomBeats, 1.f);
    fx->setParameter(kParamLoopLength, loopIndex(0));
    std::vector<int> steps;
    int32_t before = -1;
    runSamples(88200, [&](int64_t) {
        if (state().engine().repeatsLeft == 0 && before == -1) {
            steps.push_back(state().engine().currentStep.load());
        }
        before = state().engine().repeatsLeft;
    });
    std::vector<int> all;
    all.reserve(16);
    for (int s = 0; s < 16; ++s) {
        all.push_back(s);
    }
    // Comparing the whole list catches a skipped step, a step fired twice and a wrong order alike.
    EXPECT_EQ(all, steps);
}

TEST_F(EngineTest, PositionOnTheBarLineBelongsToTheNextBar) {
    // A tempo of one beat per sample: from beat 3 the next sample lies exactly on the bar line.
    host.setClock(60.0 * 44100.0, 44100.0, 3.0, true);
    host.frozen = true;
    fx->setParameter(kParamSelectedBeats, 1.f);
    setTrigger(0, true);
    BlockRunner r;
    r.run(*fx, host, 2);
    // The second sample has a phase of exactly 1 before wrapping. It must count as step 0, since
    // steps end at 15 and an index of 16 has no switch.
    EXPECT_EQ(0, state().engine().lastStep);
    EXPECT_EQ(0, state().engine().currentStep.load()) << "the first step's switch decided";
}

TEST_F(EngineTest, SequenceModeDecidesOverARunningRepeat) {
    const struct {
        float mode;
        int stepAfter;
    } cases[] = {{0.f, 1}, {1.f, 0}};
    // In mode 0 the switch at step 1 breaks into the repeat that step 0 began. In mode 1 the
    // running repeat keeps its step and the switch is passed over.
    for (const auto& c : cases) {
        host.setClock(120.0, 44100.0, 0.0, true);
        fx->suspend();
        fx->setParameter(kParamSequenceMode, c.mode);
        fx->setParameter(kParamLoopLength, loopIndex(10)); // 1/4 outlasts a step
        setRepetitions(2);
        setTrigger(0, true);
        setTrigger(1, true);
        // Step 1 lies at 5512.5, so 5513 is its first whole sample. Ten more leave the engine well
        // inside the step, while the slice of 22050 is still being captured.
        runSamples(5513 + 10);
        EXPECT_EQ(c.stepAfter, state().engine().currentStep.load()) << c.mode;
        EXPECT_GE(state().engine().repeatsLeft, 0);
        // Runs out the bar so the next case begins idle: three passes of 22050 take 66150 samples,
        // which fit even when they begin at step 1. suspend() alone would not do, as it leaves a
        // running repeat going.
        runSamples(88200 - 5523);
    }
}

TEST_F(EngineTest, StoppedTransportFreezesThePosition) {
    // Each new step would fire with these settings, so a position that moved by mistake would show
    // up as a fresh repeat.
    fx->setParameter(kParamSelectedBeats, 0.f);
    fx->setParameter(kParamRandomBeats, 1.f);
    setRepetitions(3);
    host.setClock(120.0, 44100.0, 0.0, false);
    host.frozen = true;
    BlockRunner r;
    r.run(*fx, host, 512);
    bool playing = true;
    float position;
    int step;
    fx->getTransportInfo(playing, position, step);
    EXPECT_FALSE(playing);
    EXPECT_EQ(0, step);
    // The same position every block: no new step, while the repeat plays on.
    for (int b = 0; b < 40; ++b) {
        // With the first block this makes 41 * 512 = 20992 samples. That is past three passes
        // (16536) but short of four (22048), so the last replay is still playing and the count
        // stands at 0.
        r.run(*fx, host, 512);
    }
    EXPECT_EQ(0, state().engine().lastStep);
    EXPECT_EQ(0, state().engine().repeatsLeft) << "capture and two replays of 5512 are behind";

    // A block that crosses a step line crosses it again every block.
    host.setClock(120.0, 44100.0, 0.25 - 10.0 / 22050.0, false);
    fx->suspend();
    uint64_t first = 0;
    for (int b = 0; b < 3; ++b) {
        r.run(*fx, host, 100);
        EXPECT_EQ(1, state().engine().currentStep.load());
        if (b == 0) {
            first = state().engine().playPosition;
            // Of the 100 samples about ten pass before the line, which leaves 90 for the new
            // repeat. The tolerance of one allows for rounding of the position.
            EXPECT_NEAR(90.0, static_cast<double>(first), 1.0);
        }
        // A repeat that merely carried on would stand 100 samples further after each block. An
        // unchanged position means that it was started afresh.
        EXPECT_EQ(first, state().engine().playPosition) << "a new repeat at step 1 in every block";
    }
}

// Each case spoils one part of the host's time record. The pattern and a held key are both ready
// to start a repeat, and neither may do so until the tempo, rate and position are usable.
TEST_F(EngineTest, UnusableTimeRecordsMoveNoStep) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        bool record;
        double tempo, rate, ppq;
    } cases[] = {{"no record, Clock Host", false, 120, 44100, 0},
                 {"tempo NaN", true, nan, 44100, 0},
                 {"tempo 0", true, 0, 44100, 0},
                 {"tempo -120", true, -120, 44100, 0},
                 {"tempo inf", true, inf, 44100, 0},
                 {"rate NaN", true, 120, nan, 0},
                 {"rate 0", true, 120, 0, 0},
                 {"rate -1", true, 120, -1, 0},
                 {"ppq NaN", true, 120, 44100, nan},
                 {"ppq inf", true, 120, 44100, -inf}};
    for (const auto& c : cases) {
        // A new effect for each case, so that no step or repeat from the case before can hide a
        // wrong start.
        EffectFixture f;
        f.fx->setParameter(kParamRandomBeats, 1.f);
        f.fx->setParameter(kParamClock, 0.f); // Host: without a record, no clock at all
        f.host.hasTime = c.record;
        f.host.setClock(c.tempo, c.rate, c.ppq, true);
        f.host.frozen = true;
        // The key goes down while the clock is unusable and is not released, so its request has to
        // survive the bad block.
        MidiList().noteOn(57).sendTo(*f.fx);
        BlockRunner r;
        r.resize(256);
        std::fill(r.inL.begin(), r.inL.end(), 0.25f);
        std::fill(r.inR.begin(), r.inR.end(), 0.25f);
        r.run(*f.fx, f.host, 256);
        // -1 is the idle value of both fields: no repeat is running and no step has been entered.
        EXPECT_EQ(-1, f.state().engine().repeatsLeft) << c.what;
        EXPECT_EQ(-1, f.state().engine().lastStep) << c.what;
        EXPECT_EQ(0.0, f.state().engine().barPosition.load()) << c.what;
        for (int i = 0; i < 256; ++i) {
            ASSERT_TRUE(std::isfinite(r.outL[i])) << c.what;
        }
        // Once the clock is good again, the held key's repeat starts.
        f.host.hasTime = true;
        f.host.setClock(120, 44100, 0, true);
        r.run(*f.fx, f.host, 1);
        // The total identifies the repeat as one forced by the key. A pattern repeat would take
        // its count from the repetitions parameter.
        EXPECT_EQ(Vorlex::kForcedRepeats, f.state().engine().repeatsTotal) << c.what;
    }
}

TEST_F(EngineTest, RunningRepeatPlaysOnWithoutAClock) {
    setTrigger(0, true);
    setRepetitions(2);
    BlockRunner r;
    r.run(*fx, host, 100);
    // Still in the capture pass after 100 samples, with both replays to come.
    ASSERT_EQ(2, state().engine().repeatsLeft);
    host.hasTime = false;
    // Brings the total to 5612 samples, 100 past the first pass, so one replay is used up although
    // the host gives no time record.
    r.run(*fx, host, 5512);
    EXPECT_EQ(1, state().engine().repeatsLeft);
    host.hasTime = true;
    host.time.tempo = std::numeric_limits<double>::quiet_NaN();
    // Now 16636 samples have run, past three passes of 5512 (16536). An invalid tempo must not
    // hold up the end of the repeat, because the slice length was settled at its start.
    r.run(*fx, host, 5512 * 2);
    EXPECT_EQ(-1, state().engine().repeatsLeft);
}

// ---------------------------------------------------------------- slices and passes

TEST(SliceLength, FromTempoRateAndLoopLength) {
    // The slice is the note length in samples, truncated: 100 BPM at 48000 Hz gives 28800 per
    // beat, so a whole note is 115200. The fade-out starts one millisecond before the end, also in
    // whole samples: 44 at 44100 Hz, 48 at 48000 and 96 at 96000. Hence 5512 - 44 = 5468.
    const struct {
        double tempo;
        float rate;
        int loop;
        uint64_t slice;
        uint64_t fadeOut;
    } cases[] = {{120, 44100, 6, 5512, 5468},      {120, 48000, 10, 24000, 23952},
                 {100, 48000, 14, 115200, 115152}, {140, 44100, 0, 590, 546},
                 {90, 96000, 7, 24000, 23904},     {60, 44100, 14, 176400, 176356}};
    for (const auto& c : cases) {
        EffectFixture f(c.rate);
        // These cases do not go through neutral(), so random lengths have to be switched off here
        // for the slice to be predictable.
        f.fx->setParameter(kParamLoopRandomize, 0.f);
        f.fx->setParameter(kParamLoopLength, loopIndex(c.loop));
        f.fx->setParameter(kParamSelectedBeats, 1.f);
        f.fx->setParameter(kParamRandomBeats, 0.f);
        f.fx->setParameter(kParamTrigger1, 1.f);
        f.host.setClock(c.tempo, c.rate, 0, true);
        BlockRunner r;
        r.run(*f.fx, f.host, 1);
        EXPECT_EQ(c.slice, f.state().engine().sliceLength) << c.tempo << " " << c.loop;
        EXPECT_EQ(c.fadeOut, f.state().engine().fadeOutStart) << c.tempo << " " << c.loop;
    }
}

// The constant input of 0.5 makes the captured buffer a picture of the fade itself. It rises from
// 0 by 1/44 per sample, is full from sample 44 to 5468, and falls again by the same step.
TEST_F(EngineTest, CaptureDeclickRamps) {
    setTrigger(0, true);
    std::vector<float> input(5512);
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = 0.5f;
    }
    runSamples(5512, nullptr, [&](int64_t i) { return input[i]; });
    const float* buf = state().engine().captureBufferL.get();
    const float step = 1.f / 44.f;
    EXPECT_EQ(0.f, buf[0]);
    EXPECT_FLOAT_EQ(0.5f * step, buf[1]);
    EXPECT_NEAR(0.5f * 43 * step, buf[43], 1e-6f);
    EXPECT_NEAR(0.5f, buf[44], 1e-6f);
    EXPECT_NEAR(0.5f, buf[5468], 1e-6f);
    EXPECT_NEAR(0.5f * (1 - step), buf[5469], 1e-6f);
    // The fall ends at 1/44, not at 0: sample 5511 is 43 steps after 5468. The rise, in contrast,
    // starts at exactly 0.
    EXPECT_NEAR(0.5f * step, buf[5511], 1e-6f);
    EXPECT_EQ(buf[100], state().engine().captureBufferR[100]);
}

TEST_F(EngineTest, BasicFourRepeatAt120) {
    fx->setProgram(20);
    // The program replaces the neutral settings, so its random repeat count is turned off to keep
    // the number of passes fixed.
    fx->setParameter(kParamRepeatsRandomize, 0.f);
    std::vector<std::pair<int64_t, int32_t>> changes;
    // Neither a valid count nor the idle value -1, so the first sample is recorded as a change
    // whatever state it leaves.
    int32_t before = -2;
    runSamples(88200 + 10, [&](int64_t i) {
        if (state().engine().repeatsLeft != before) {
            changes.push_back({i, state().engine().repeatsLeft});
            before = state().engine().repeatsLeft;
        }
    });
    // One quarter note captured on beat one, three replays of it, idle at the bar line,
    // and the next bar starts over.
    const std::vector<std::pair<int64_t, int32_t>> expected = {{0, 3},     {22049, 2},  {44099, 1},
                                                               {66149, 0}, {88199, -1}, {88200, 3}};
    // The count drops while the last sample of a pass is processed, so the first change is at
    // 22049 and not at 22050. Four passes fill the bar of 88200 exactly, which leaves the engine
    // idle for the state after sample 88199 alone.
    EXPECT_EQ(expected, changes);
    EXPECT_EQ(22050u, state().engine().sliceLength);
}

TEST_F(EngineTest, DecayPerReplay) {
    setTrigger(0, true);
    setRepetitions(3);
    // 6 dB is a factor of 10^(-6/20) = 0.501 per replay, so the gains go 0.501, 0.251, 0.126.
    setNatural(kParamVolumeDecay, 6.f);
    // Keeps the dry signal out of the measured peaks, which would otherwise hide the decay.
    setMixMode(2);
    // 1 kHz sine; peak level per pass, away from the declicked ends.
    std::vector<float> peak(4, 0.f);
    std::vector<float> gain(4, 0.f);
    runSamples(
        5512 * 4,
        [&](int64_t i) {
            const int64_t pass = i / 5512, pos = i % 5512;
            // The window stays clear of the fades at both ends of a pass, so the peak reflects the
            // gain alone.
            if (pos > 500 && pos < 5000) {
                peak[pass] = std::max(peak[pass], std::fabs(lastL));
                gain[pass] = state().engine().repeatGain;
            }
        },
        [](int64_t i) { return 0.5f * std::sin(2.f * 3.14159265f * 1000.f * i / 44100.f); });
    EXPECT_NEAR(0.501f, gain[1], 0.001f);
    EXPECT_NEAR(0.251f, gain[2], 0.001f);
    EXPECT_NEAR(0.126f, gain[3], 0.001f);
    for (int k = 1; k < 4; ++k) {
        // Ratios between neighbouring passes do not depend on the volume or pan in force. The
        // first one compares a replay with the capture, so it also shows that the capture plays
        // without decay.
        EXPECT_NEAR(0.501f, peak[k] / peak[k - 1], 0.01f) << k;
    }
}

TEST_F(EngineTest, DirectionOfReplays) {
    const struct {
        float dirRandomize;
        bool reverse;
    } cases[] = {{1.f, true}, {0.f, false}};
    // At 1 the draw must reverse each replay and at 0 none, which makes a random choice testable.
    for (const auto& c : cases) {
        fx->suspend();
        host.setClock(120, 44100, 0, true);
        fx->setParameter(kParamDirMode, 1.f); // drawn again at every pass end
        fx->setParameter(kParamDirRandomize, c.dirRandomize);
        setTrigger(0, true);
        setRepetitions(3);
        setMixMode(2);
        // A tone that swells: forwards replays swell, backwards ones fade.
        std::vector<float> out;
        std::vector<bool> reverse;
        runSamples(
            5512 * 4,
            [&](int64_t i) {
                out.push_back(std::fabs(lastL));
                // Taken 2000 samples into the pass, well after the direction for it has been
                // drawn. One entry per pass lets the vector be indexed by pass.
                if (i % 5512 == 2000) {
                    reverse.push_back(state().engine().reversePlayback);
                }
            },
            [](int64_t i) {
                return 0.8f * static_cast<float>(i % 5512) / 5512.f *
                       std::sin(2.f * 3.14159265f * 1000.f * i / 44100.f);
            });
        // Starts at 1, because pass 0 is the capture and has no direction of its own to compare.
        for (int pass = 1; pass < 4; ++pass) {
            EXPECT_EQ(c.reverse, reverse[pass]) << pass;
            // One period of 1 kHz is 44.1 samples, so a window of 100 holds more than two and its
            // maximum follows the envelope rather than the phase. Reversed, position 1000 plays
            // from the loud end of the swell.
            const float early =
                *std::max_element(&out[pass * 5512 + 1000], &out[pass * 5512 + 1100]);
            const float late =
                *std::max_element(&out[pass * 5512 + 4000], &out[pass * 5512 + 4100]);
            EXPECT_EQ(c.reverse, late < early) << pass;
        }
        // Completes the bar so that the second case starts without a repeat left over from the
        // first.
        runSamples(88200 - 5512 * 4);
    }
}

// Duck mode: the dry signal fades as the capture fades in and comes back as the
// last pass fades out, over the 44 samples of the declick fades, as their complement.
TEST_F(EngineTest, MixModeOneDucksTheDryAlongTheRepeatsFades) {
    const struct {
        int repetitions;
        bool reverse;
        float lastRise; // the dry gain at the last pass's first faded sample
    } cases[] = {{0, false, 0.f}, {1, false, 0.f}, {2, true, 1.f / 44.f}};
    // The cases cover a capture with no replay, where one pass has both fades, a forwards replay,
    // and a reversed last replay, whose ending differs by one sample step.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.repetitions) + (c.reverse ? " reversed" : ""));
        fx->suspend();
        fx->resume();
        host.setClock(120, 44100, 0, true);
        setMixMode(1);
        fx->setParameter(kParamVolume, 0.f); // no wet: the output is the dry signal alone
        fx->setParameter(kParamDirRandomize, c.reverse ? 1.f : 0.f);
        setRepetitions(c.repetitions);
        setTrigger(0, true);
        const int64_t end = 5512 * (c.repetitions + 1); // first sample after the repeat
        std::vector<float> out;
        runSamples(
            end + 200, [&](int64_t) { out.push_back(lastL); }, [](int64_t) { return 0.5f; });
        // The dry gain is 1 minus the capture's rise of k/44, so the first sample is untouched and
        // sample 44 is silent.
        for (int k = 0; k < 44; ++k) {
            ASSERT_NEAR(0.5f * (1.f - k / 44.f), out[k], 1e-6f) << "sample " << k;
        }
        EXPECT_EQ(0.f, out[44]);
        // The last sample before the final fade. The dry signal must still be fully ducked here.
        EXPECT_EQ(0.f, out[end - 45]);
        // Forwards, the pass ends on the buffer's fall 1 - j/44, so the dry gain is j/44 and stops
        // at 43/44. Reversed, it ends on the buffer's rise read backwards, from 43/44 down to 0,
        // so the dry gain is (j + 1)/44 and is already 1 on the last sample.
        for (int j = 0; j < 44; ++j) {
            ASSERT_NEAR(0.5f * (c.lastRise + j / 44.f), out[end - 44 + j], 1e-6f) << "j " << j;
        }
        EXPECT_EQ(0.5f, out[end]) << "at full level as the repeat ends";
        EXPECT_EQ(0.5f, out[end + 199]);
        setTrigger(0, false);
    }
}

// Send is chosen before the first block runs, so the dry signal must be silent from sample 0. A
// fade starting from full level would leak the beginning of the input.
TEST(MixMode, SendRightAfterConstruction) {
    EffectFixture f;
    f.fx->setParameter(kParamEffectsMixMode, 1.f); // Send
    for (int id = 24; id < 40; ++id) {
        f.fx->setParameter(id, 0.f);
    }
    f.fx->setParameter(kParamRandomBeats, 0.f);
    f.fx->setParameter(kParamSelectedBeats, 0.f);
    BlockRunner r;
    r.resize(1000);
    std::fill(r.inL.begin(), r.inL.end(), 0.5f);
    std::fill(r.inR.begin(), r.inR.end(), 0.5f);
    r.run(*f.fx, f.host, 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(0.f, r.outL[i]) << "idle in Send mode passes no dry signal";
    }
    // A forced repeat: the dry signal fades out from full level over 3 ms.
    f.fx->setParameter(kParamVolume, 0.f);
    MidiList().noteOn(57).sendTo(*f.fx);
    r.run(*f.fx, f.host, 1000);
    // 3 ms at 44100 Hz is 132 whole samples, and the gain steps down before it is applied: sample
    // i has 1 - (i + 1)/132. Sample 0 is thus one step below full, sample 65 at half and sample
    // 131 at zero.
    EXPECT_NEAR(0.5f * (1.f - 1.f / 132.f), r.outL[0], 1e-6f);
    EXPECT_NEAR(0.5f * (1.f - 66.f / 132.f), r.outL[65], 1e-5f);
    EXPECT_NEAR(0.f, r.outL[131], 1e-6f);
    EXPECT_EQ(0.f, r.outL[500]);
}

TEST_F(EngineTest, MixModeZeroClampsTheRepeatsAndAddsTheDry) {
    setTrigger(0, true);
    setRepetitions(1);
    // With no wet signal the output is the dry input, never ducked.
    fx->setParameter(kParamVolume, 0.f);
    runSamples(
        5512 * 2, [&](int64_t) { ASSERT_EQ(0.5f, lastL); }, [](int64_t) { return 0.5f; });
    fx->suspend();
    host.setClock(120, 44100, 0, true);
    // The sine of 0.9 becomes about 1.8 at +6 dB. Even with a centre pan gain of 0.7071 that
    // leaves 1.27, enough to reach the clamp.
    setNatural(kParamVolume, 6.f);
    std::vector<float> out, dry;
    auto sine = [](int64_t i) { return 0.9f * std::sin(2.f * 3.14159265f * 1000.f * i / 44100.f); };
    runSamples(
        5512 * 2,
        [&](int64_t i) {
            out.push_back(lastL);
            dry.push_back(sine(i));
        },
        sine);
    // Capture and replay: the wet clamped to -1 .. 1, and the full dry signal on top, unclamped.
    float hi = -2, lo = 2, wetHi = -2, wetLo = 2;
    int clamped = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        hi = std::max(hi, out[i]);
        lo = std::min(lo, out[i]);
        // Subtracting the input isolates the wet part. That works because this mode adds the dry
        // signal at full level throughout.
        const float wet = out[i] - dry[i];
        wetHi = std::max(wetHi, wet);
        wetLo = std::min(wetLo, wet);
        clamped += std::fabs(std::fabs(wet) - 1.f) < 1e-6f;
    }
    EXPECT_NEAR(1.f, wetHi, 1e-6f);
    EXPECT_NEAR(-1.f, wetLo, 1e-6f);
    // A peak that just touched 1 would give few such samples. More than 100 means that the tops
    // really are flattened.
    EXPECT_GT(clamped, 100);
    // A clamped wet of 1 plus a dry peak of 0.9 can reach 1.9, so a value above 1.8 shows that the
    // sum is not limited again.
    EXPECT_GT(hi, 1.8f);
    EXPECT_LT(lo, -1.8f);
}

TEST_F(EngineTest, SuspendDuringAReplayKeepsItRunningOnSilence) {
    setTrigger(0, true);
    setRepetitions(3);
    setMixMode(2);
    auto tone = [](int64_t i) { return 0.5f * std::sin(i * 0.07f); };
    // 1000 samples into the first replay, so one of the three repetitions has been used.
    runSamples(5512 + 1000, nullptr, tone);
    ASSERT_EQ(2, state().engine().repeatsLeft);
    fx->suspend();
    fx->resume();
    EXPECT_EQ(2, state().engine().repeatsLeft);
    float peak = 0;
    // No input function is given, so silence goes in. The replay reaches position 5000, still
    // short of 5512, which is why the count must not have changed.
    runSamples(4000, [&](int64_t) { peak = std::max(peak, std::fabs(lastL)); });
    EXPECT_EQ(2, state().engine().repeatsLeft);
    EXPECT_LT(peak, 1e-6f) << "the cleared buffers replay as silence";
}

TEST_F(EngineTest, IdleOutputIsNotClamped) {
    setTrigger(0, false);
    fx->setParameter(kParamSelectedBeats, 0.f);
    runSamples(10, nullptr, [](int64_t) { return 1.5f; });
    // Exact equality at a level above 1 shows that the idle path neither limits nor scales the
    // input.
    EXPECT_EQ(1.5f, lastL);
    EXPECT_EQ(1.5f, lastR);
}

// ---------------------------------------------------------------- pan and filters

TEST_F(EngineTest, PanBounceAndWrap) {
    // From 0.9 a move of 0.48 would reach 1.38. Bouncing stops at 1 and turns the speed round, so
    // the next position is 0.52. Wrapping jumps to -1 and keeps the speed, giving -0.52. The
    // overshoot of 0.38 is dropped in both styles.
    const struct {
        float style;
        float after1, speed1, after2;
    } cases[] = {{0.f, 1.f, -0.48f, 0.52f}, {1.f, -1.f, 0.48f, -0.52f}};
    for (const auto& c : cases) {
        fx->suspend();
        host.setClock(120, 44100, 0, true);
        setTrigger(0, true);
        setRepetitions(3);
        fx->setParameter(kParamPanWidth, 1.f);
        setNatural(kParamPanPosition, 0.9f);
        setNatural(kParamPanDirSpeed, 1.f); // 0.48 per pass
        fx->setParameter(kParamPanStyle, c.style);
        std::vector<float> pos, speed;
        runSamples(5512 * 3, [&](int64_t i) {
            // One reading per pass is enough, since the position moves between passes. The first
            // reading must still be the starting position.
            if (i % 5512 == 100) {
                pos.push_back(state().engine().panPosition);
                speed.push_back(state().engine().panSpeed);
            }
        });
        EXPECT_NEAR(0.9f, pos[0], 1e-6f);
        EXPECT_NEAR(c.after1, pos[1], 1e-6f) << c.style;
        EXPECT_NEAR(c.speed1, speed[1], 1e-6f) << c.style;
        EXPECT_NEAR(c.after2, pos[2], 1e-5f) << c.style;
        runSamples(88200 - 5512 * 3);
    }
}

TEST_F(EngineTest, PanGains) {
    // The gains keep the power constant: 0.7071 squared twice is 1, as is 1 squared plus 0. The
    // width scales the position, so at width 0 even the extremes end up in the centre.
    const struct {
        float width, position;
        float left, right;
    } cases[] = {{0.f, -1.f, 0.70710677f, 0.70710677f},
                 {0.f, 1.f, 0.70710677f, 0.70710677f},
                 {1.f, -1.f, 1.f, 0.f},
                 {1.f, 1.f, 0.f, 1.f},
                 {1.f, 0.f, 0.70710677f, 0.70710677f}};
    for (const auto& c : cases) {
        fx->suspend();
        host.setClock(120, 44100, 0, true);
        setTrigger(0, true);
        fx->setParameter(kParamPanWidth, c.width);
        setNatural(kParamPanPosition, c.position);
        // One sample suffices, because the gains are set as the repeat starts.
        runSamples(1);
        EXPECT_NEAR(c.left, state().engine().panGainL, 1e-4f) << c.width << " " << c.position;
        EXPECT_NEAR(c.right, state().engine().panGainR, 1e-4f) << c.width << " " << c.position;
        runSamples(88199);
    }
}

TEST_F(EngineTest, FilterSweepOverThePasses) {
    fx->setParameter(kParamStaticFilters, 0.f);
    fx->setParameter(kParamLpfFrequency, 0.25f);
    fx->setParameter(kParamHpfFrequency, 0.5f);
    setRepetitions(2);
    setTrigger(0, true);
    std::vector<float> lpf, hpf, lpfHz[2], hpfHz[2];
    runSamples(5512 * 3, [&](int64_t i) {
        if (i % 5512 == 10) {
            lpf.push_back(state().engine().lpfPosition);
            hpf.push_back(state().engine().hpfPosition);
            for (int c = 0; c < 2; ++c) {
                lpfHz[c].push_back(state().chain(c).lowPass.getFrequency());
                hpfHz[c].push_back(state().engine().chain[c].highPass.frequency);
            }
        }
    });
    // The sweep goes from fully open in the capture to the set value in the last replay, in equal
    // steps. With two repetitions the low pass moves by (1 - 0.25) / 2 = 0.375 per pass and the
    // high pass by 0.25.
    const std::vector<float> expectLpf = {1.f, 0.625f, 0.25f}, expectHpf = {0.f, 0.25f, 0.5f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(expectLpf[k], lpf[k]) << k;
        EXPECT_FLOAT_EQ(expectHpf[k], hpf[k]) << k;
        for (int c = 0; c < 2; ++c) {
            // The sweep is linear in the parameter value, not in Hz. The expected frequency
            // therefore comes from converting the swept value, not from a line between two
            // frequencies.
            EXPECT_FLOAT_EQ(params()->naturalValueFromVSTvalue(kParamLpfFrequency, expectLpf[k]),
                            lpfHz[c][k]);
            EXPECT_FLOAT_EQ(params()->naturalValueFromVSTvalue(kParamHpfFrequency, expectHpf[k]),
                            hpfHz[c][k]);
        }
    }
}

// ---------------------------------------------------------------- forced repeats

class ForcedTest : public EngineTest {
public:
    // At 100 BPM and 48000 Hz a beat is exactly 28800 samples and a bar 115200, so the note
    // lengths below come out without rounding.
    ForcedTest() : EngineTest(48000.f) { host.setClock(100.0, 48000.0, 0.0, true); }
};

TEST_F(ForcedTest, LengthKeysAndModifiers) {
    fx->setParameter(kParamSelectedBeats, 0.f);
    // A dotted length is 1.5 times the plain one and a triplet 2/3 of it: 28800 becomes 43200 or
    // 19200. Together they cancel out, back to 28800. Keys 62 and 64 hold the modifiers, the other
    // notes choose the length.
    const struct {
        int note;
        bool dotted, triplet;
        uint64_t slice;
    } cases[] = {{57, false, false, 28800}, {57, true, false, 43200},   {57, false, true, 19200},
                 {57, true, true, 28800},   {60, false, false, 115200}, {48, false, false, 900},
                 {53, false, false, 7200},  {55, true, false, 21600}};
    for (const auto& c : cases) {
        MidiList m;
        m.noteOn(c.note);
        // Sends a note-off when the modifier is not wanted, so each case states both modifiers
        // explicitly.
        m.add(c.dotted ? 0x90 : 0x80, 62, c.dotted ? 100 : 0);
        m.add(c.triplet ? 0x90 : 0x80, 64, c.triplet ? 100 : 0);
        m.sendTo(*fx);
        runSamples(1);
        EXPECT_EQ(c.slice, state().engine().sliceLength) << c.note << c.dotted << c.triplet;
        EXPECT_EQ(Vorlex::kForcedRepeats, state().engine().repeatsTotal);
        // The block has consumed the key press. A flag left set would ask for a second start.
        EXPECT_FALSE(state().engine().keyTrigger.load());
        // Releases the keys for the next case. The repeat just begun is still capturing, and the
        // next key simply takes over from it.
        MidiList().noteOff(c.note).noteOff(62).noteOff(64).sendTo(*fx);
    }
}

TEST_F(ForcedTest, ReleaseDuringTheCaptureStillPlaysOneReplay) {
    fx->setParameter(kParamSelectedBeats, 0.f);
    MidiList().noteOn(57).sendTo(*fx);
    runSamples(1000);
    MidiList().noteOff(57).sendTo(*fx);
    runSamples(28800 - 1000);
    EXPECT_GE(state().engine().repeatsLeft, 0) << "the capture pass does not look at the key";
    // One sample short of the end of the replay. The key was released long ago, but that takes
    // effect when a replay ends, so the repeat lasts 2 * 28800 samples in all.
    runSamples(28799);
    EXPECT_GE(state().engine().repeatsLeft, 0);
    runSamples(1);
    EXPECT_EQ(-1, state().engine().repeatsLeft);
}

TEST_F(ForcedTest, SecondKeyTakesOverAndOnlyItsReleaseEnds) {
    fx->setParameter(kParamSelectedBeats, 0.f);
    MidiList().noteOn(57).sendTo(*fx); // 1/4: 28800
    runSamples(5000);
    MidiList().noteOn(55).sendTo(*fx); // 1/8: 14400
    runSamples(1);
    EXPECT_EQ(14400u, state().engine().sliceLength);
    // The second key begins a new capture from its own first sample and does not continue from
    // position 5000.
    EXPECT_EQ(1u, state().engine().playPosition);
    MidiList().noteOff(57).sendTo(*fx);
    runSamples(14400 * 3);
    EXPECT_GE(state().engine().repeatsLeft, 0);
    // Note 55 is held as 7, which is 55 - 48. The release of 57 did not clear it, because that key
    // no longer owns the repeat.
    EXPECT_EQ(7, state().engine().forcedKey.load());
    MidiList().noteOff(55).sendTo(*fx);
    // The replay that is playing runs to its end, then the engine is idle.
    const uint64_t left = 14400 - state().engine().playPosition;
    runSamples(static_cast<int64_t>(left) - 1);
    EXPECT_GE(state().engine().repeatsLeft, 0);
    runSamples(1);
    EXPECT_EQ(-1, state().engine().repeatsLeft);
}

TEST_F(ForcedTest, HeldKeySilencesThePattern) {
    fx->setParameter(kParamSelectedBeats, 1.f);
    for (int s = 0; s < 16; ++s) {
        setTrigger(s, true);
    }
    MidiList().noteOn(60).sendTo(*fx); // a whole note, replayed while held
    int starts = 0;
    uint64_t before = 0;
    // Two bars offer the pattern 32 switched steps, while the whole note fills a bar by itself:
    // one capture and one replay.
    runSamples(115200 * 2, [&](int64_t) {
        // The first sample of a pass with the count still at its total is a new capture. The count
        // separates it from the start of a replay.
        starts += state().engine().playPosition == 1 && before == 0 &&
                  state().engine().repeatsLeft == state().engine().repeatsTotal;
        before = state().engine().playPosition;
    });
    EXPECT_EQ(1, starts);
    EXPECT_EQ(Vorlex::kForcedRepeats, state().engine().repeatsTotal);
}

TEST_F(ForcedTest, KeyPressedAndReleasedBeforeTheBlockForcesNothing) {
    fx->setParameter(kParamSelectedBeats, 0.f);
    // Both messages arrive before any audio, so the press has set the trigger but no key is held
    // when the block looks.
    MidiList().noteOn(57).noteOff(57).sendTo(*fx);
    ASSERT_TRUE(state().engine().keyTrigger.load());
    runSamples(10);
    // The request is used up even though nothing started. Left standing, it could act later with
    // no new key press.
    EXPECT_FALSE(state().engine().keyTrigger.load());
    EXPECT_EQ(-1, state().engine().repeatsLeft);
}

// ---------------------------------------------------------------- Random Hold

// Everything random at once: which steps fire, lengths, counts, directions.
void randomEverything(Vorlex& fx, bool hold) {
    // The one setting that differs between the two runs. All the others are the same, so a
    // difference in behaviour comes from the hold.
    fx.setParameter(kParamRandomHold, hold ? 1.f : 0.f);
    fx.setParameter(kParamRandomBeats, 0.8f);
    fx.setParameter(kParamSelectedBeats, 0.f);
    fx.setParameter(kParamLoopLength, 0.3f);
    fx.setParameter(kParamLoopRandomize, 0.3f);
    fx.setParameter(kParamRepetitions, 2.f / 15.f);
    fx.setParameter(kParamRepeatsRandomize, 0.2f);
    fx.setParameter(kParamDirRandomize, 0.5f);
    fx.setParameter(kParamDirMode, 0.f);
    // Lets a step break into a running repeat, so more of the random decisions show up as starts.
    fx.setParameter(kParamSequenceMode, 0.f);
}

// What one start looks like from outside. Two bars count as equal when their lists of these match
// in number, order and content.
struct StartEvent {
    int64_t sampleInBar;
    int step;
    uint64_t slice;
    int32_t total;
    bool reverse;
    // The host's position is reread every block, so a step line may fall one sample
    // earlier or later from bar to bar.
    bool operator==(const StartEvent& o) const {
        // Only the time has a tolerance. The step, slice, count and direction come from the random
        // draws and must match exactly.
        return std::abs(sampleInBar - o.sampleInBar) <= 1 && step == o.step && slice == o.slice &&
               total == o.total && reverse == o.reverse;
    }
};

TEST_F(EngineTest, RandomHoldRepeatsItsBar) {
    for (bool hold : {true, false}) {
        fx->suspend();
        host.setClock(120, 44100, 0, true);
        randomEverything(*fx, hold);
        std::vector<std::vector<StartEvent>> bars(3);
        runSamples(88200 * 3, [&](int64_t i) {
            // True after the first sample of a capture, when the values drawn for the new repeat
            // are already in place.
            if (state().engine().playPosition == 1 &&
                state().engine().repeatsLeft == state().engine().repeatsTotal) {
                bars[i / 88200].push_back(
                    {i % 88200, state().engine().currentStep.load(), state().engine().sliceLength,
                     state().engine().repeatsTotal, state().engine().reversePlayback});
            }
        });
        // The message includes the seed, so that a failing random run can be tied to its sequence.
        ASSERT_FALSE(bars[0].empty()) << hold << " " << state().randomSeed();
        if (hold) {
            EXPECT_TRUE(bars[0] == bars[1]);
            EXPECT_TRUE(bars[1] == bars[2]);
        } else {
            // Two bars may happen to agree without the hold, so this fails only if all three are
            // the same.
            EXPECT_FALSE(bars[0] == bars[1] && bars[1] == bars[2]);
        }
    }
}

TEST(RandomHold, TwoInstancesInTurnKeepTheirOwnSequence) {
    EffectFixture a;
    EffectFixture b;
    // The same bank (and so the same Random Hold seed) in both.
    void* data = nullptr;
    const int32_t size = a.fx->getChunk(&data, false);
    // The effect owns the memory behind the chunk pointer, as is usual for VST, so the bytes are
    // copied before the other effect reads them.
    std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + size);
    ASSERT_EQ(1, b.fx->setChunk(bank.data(), size, false));
    for (auto* f : {&a, &b}) {
        randomEverything(*f->fx, true);
    }
    TestHost host; // one clock for both, moved once per round
    // Set after both fixtures exist, so that both effects ask this shared host for the time.
    TestHost::current() = &host;
    const int32_t block = 1000; // does not divide the bar of 88200
    BlockRunner ra, rb;
    ra.resize(block);
    rb.resize(block);
    for (int i = 0; i < block; ++i) {
        ra.inL[i] = ra.inR[i] = rb.inL[i] = rb.inR[i] = 0.3f * std::sin(i * 0.01f);
    }
    int64_t differing = 0, wet = 0;
    // 264600 / 1000 truncates to 264 rounds, just under three bars. As a bar is 88.2 blocks, step
    // lines fall at changing places within the blocks.
    for (int round = 0; round < 88200 * 3 / block; ++round) {
        // The runner must not move the clock here, otherwise the second effect would see a later
        // position than the first and the outputs would differ for that reason.
        ra.run(*a.fx, host, block, false);
        rb.run(*b.fx, host, block, false);
        host.advance(block);
        for (int i = 0; i < block; ++i) {
            differing += ra.outL[i] != rb.outL[i] || ra.outR[i] != rb.outR[i];
            // Guards the comparison below: two effects that merely passed the input through would
            // also agree.
            wet += ra.outL[i] != ra.inL[i];
        }
    }
    EXPECT_GT(wet, 0);
    EXPECT_EQ(0, differing) << "one instance's draws disturbed the other's";
    // The local host is destroyed before the two fixtures, which were declared earlier, so the
    // global pointer must not be left pointing at it.
    TestHost::current() = nullptr;
}

// ---------------------------------------------------------------- bad slices and samples

TEST(OddSlices, ZeroAndOverlongSlicesKeepTheirLengthAndStayInTheBuffer) {
    // At 1e7 BPM a beat is 0.26 samples, so the slice truncates to 0. At 30 BPM a whole note is
    // 352800 samples. At 0.001 BPM it is about 1.06e10, far longer than the loop below runs.
    const struct {
        const char* what;
        double tempo;
        int loop;
        bool reverse;
    } cases[] = {{"zero", 1e7, 0, false},
                 {"zero reversed", 1e7, 0, true},
                 {"overlong", 30, 14, false},
                 {"overlong reversed", 30, 14, true},
                 {"very overlong", 1e-3, 14, true}};
    for (const auto& c : cases) {
        EffectFixture f;
        f.fx->setParameter(kParamLoopRandomize, 0.f);
        f.fx->setParameter(kParamRepeatsRandomize, 0.f);
        f.fx->setParameter(kParamRandomBeats, 0.f);
        f.fx->setParameter(kParamSelectedBeats, 1.f);
        f.fx->setParameter(kParamTrigger1, 1.f);
        for (int id = 25; id < 40; ++id) {
            f.fx->setParameter(id, 0.f);
        }
        f.fx->setParameter(kParamLoopLength, loopIndex(c.loop));
        f.fx->setParameter(kParamRepetitions, 2.f / 15.f);
        f.fx->setParameter(kParamDirRandomize, c.reverse ? 1.f : 0.f);
        f.host.setClock(c.tempo, 44100, 0, true);
        // The position stays on step 0, so the step is entered once and a single repeat is
        // observed from start to end.
        f.host.frozen = true;
        BlockRunner r;
        r.resize(1);
        r.inL[0] = r.inR[0] = 0.5f;
        // The samples at which the repeat state changed; replays lie between them.
        std::vector<std::pair<int64_t, int32_t>> changes;
        int32_t before = -1;
        // 1411200 samples are enough for the three passes of the 30 BPM cases, 3 * 352800 =
        // 1058400. The loop leaves early once the repeat is over.
        for (int64_t i = 0; i < 176400 * 8; ++i) {
            r.run(*f.fx, f.host, 1);
            ASSERT_TRUE(std::isfinite(r.outL[0])) << c.what;
            const int32_t left = f.state().engine().repeatsLeft;
            if (left != before) {
                changes.push_back({i, left});
                before = left;
                if (left < 0) {
                    break;
                }
            }
        }
        ASSERT_FALSE(changes.empty()) << c.what;
        const uint64_t slice = f.state().engine().sliceLength;
        if (slice > 176400 * 8) {
            // Still capturing, far past the buffer's end.
            EXPECT_EQ(1u, changes.size()) << c.what;
            EXPECT_EQ(RepeatState::Capture, f.state().engine().state) << c.what;
            continue;
        }
        // The first change may already be the end of a capture pass of one sample.
        const size_t firstReplay = changes[0].second == 2 ? 1 : 0;
        ASSERT_EQ(firstReplay + 3, changes.size()) << c.what;
        EXPECT_EQ(-1, changes.back().second) << c.what;
        for (size_t k = firstReplay; k + 1 < changes.size(); ++k) {
            const int64_t length = changes[k + 1].first - changes[k].first;
            // Each replay lasts as long as the slice says, but at least one sample, so a zero
            // slice still moves on instead of stalling.
            EXPECT_EQ(static_cast<uint64_t>(length), std::max<uint64_t>(slice, 1)) << c.what;
        }
    }
}

TEST_F(EngineTest, BadSamplesDoNotPoisonTheChain) {
    setTrigger(0, true);
    // Nine passes of 5512 make 49608 samples, more than the 60 * 512 = 30720 fed in. One repeat
    // spans the whole run, with a bad value reaching both its capture and its replays.
    setRepetitions(8);
    fx->setParameter(kParamStaticFilters, 0.f);
    // Sweeping filters at full resonance ring longest, which makes them the hardest setting for a
    // bad value to die away in.
    fx->setParameter(kParamLpfResonance, 1.f);
    fx->setParameter(kParamHpfResonance, 1.f);
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -3e38f};
    BlockRunner r;
    r.resize(512);
    int64_t n = 0;
    for (int b = 0; b < 60; ++b) {
        for (int i = 0; i < 512; ++i, ++n) {
            r.inL[i] = 0.4f * std::sin(n * 0.03f);
            r.inR[i] = r.inL[i];
        }
        // Blocks 2, 8, 14 and so on get bad samples, ten in all. Each of the five values thus hits
        // either channel twice, and the channels never get the same value in one block.
        if (b % 6 == 2) {
            r.inL[100] = bad[(b / 6) % 5];
            r.inR[300] = bad[(b / 6 + 1) % 5];
        }
        r.run(*fx, host, 512);
        for (int i = 0; i < 512; ++i) {
            ASSERT_TRUE(std::isfinite(r.outL[i]) && std::isfinite(r.outR[i])) << b << " " << i;
        }
        for (int c = 0; c < 2; ++c) {
            // The state is checked as well as the output, since a non-finite value kept in a
            // filter would feed back into later blocks.
            EXPECT_TRUE(state().chain(c).lowPass.isStateFinite());
            EXPECT_TRUE(filter_chamberlin_multimode_is_finite(&state().engine().chain[c].highPass));
        }
    }
    // The repeats still sound after the bad samples.
    float peak = 0;
    // The last block, number 59, has no bad samples, so the difference from its input is the wet
    // signal.
    for (int i = 0; i < 512; ++i) {
        peak = std::max(peak, std::fabs(r.outL[i] - r.inL[i]));
    }
    EXPECT_GT(peak, 0.f);
}

// A state the filters' own arithmetic made infinite (here written in) is cleared at the
// block's end, whichever field of either channel's filters it is in.
TEST_F(EngineTest, AnInfiniteFilterStateIsClearedAtTheBlockEnd) {
    setTrigger(0, true);
    // The 36 combinations use 36 * 288 = 10368 samples, well within nine passes of 5512, so the
    // same repeat runs throughout.
    setRepetitions(8);
    BlockRunner r;
    r.resize(256);
    for (int i = 0; i < 256; ++i) {
        r.inL[i] = r.inR[i] = 0.4f * std::sin(i * 0.03f);
    }
    enum Field { kX1, kX2, kY1, kY2, kBand, kLow };
    for (const float bad : {kNaN, kInf, -kInf}) {
        for (const Field field : {kX1, kX2, kY1, kY2, kBand, kLow}) {
            for (int c = 0; c < 2; ++c) {
                r.run(*fx, host, 256); // a repeat running, its chains past their first sample
                RepeatChain& chain = state().chain(c);
                // The low pass hands out its delays by value and needs setDelays() to take them
                // back, while the high pass fields are written in place. For the two high pass
                // cases the delays go back unchanged.
                hvsp_filter_rbj::Delays d = chain.lowPass.getDelays();
                switch (field) {
                case kX1:
                    d.x1 = bad;
                    break;
                case kX2:
                    d.x2 = bad;
                    break;
                case kY1:
                    d.y1 = bad;
                    break;
                case kY2:
                    d.y2 = bad;
                    break;
                case kBand:
                    chain.highPass.bandState = bad;
                    break;
                case kLow:
                    chain.highPass.lowState = bad;
                    break;
                }
                chain.lowPass.setDelays(d);
                r.run(*fx, host, 32);
                // Both channels are examined although one was spoiled, so a clean-up that upset
                // the other channel would be noticed.
                for (int k = 0; k < 2; ++k) {
                    EXPECT_TRUE(state().chain(k).lowPass.isStateFinite()) << field << " " << c;
                    EXPECT_TRUE(
                        filter_chamberlin_multimode_is_finite(&state().engine().chain[k].highPass))
                        << field << " " << c;
                }
                for (int i = 0; i < 32; ++i) {
                    // The block that begins with the spoiled state must itself give finite output,
                    // before the clearing at its end.
                    ASSERT_TRUE(std::isfinite(r.outL[i]) && std::isfinite(r.outR[i]));
                }
            }
        }
    }
}

TEST(Layout, MonoWritesOnlyTheFirstOutput) {
    EffectFixture f;
    f.host.secondOutput = false;
    f.host.secondInput = false;
    f.fx->resume();
    f.fx->setParameter(kParamRandomBeats, 1.f);
    f.fx->setParameter(kParamPanWidth, 1.f);
    f.fx->setParameter(kParamPanPosition, 1.f); // fully right in stereo; no pan in mono
    f.fx->setParameter(kParamVolume, vstOf(*f.fx, kParamVolume, 0.f));
    f.fx->setParameter(kParamEffectsMixMode, 1.f);
    f.fx->setParameter(kParamLoopRandomize, 0.f);
    f.fx->setParameter(kParamRepeatsRandomize, 0.f);
    f.fx->setParameter(kParamRepetitions, 2.f / 15.f);
    f.fx->setParameter(kParamStaticFilters, 1.f);
    f.fx->setParameter(kParamLpfFrequency, 1.f);
    f.fx->setParameter(kParamHpfFrequency, 0.f);
    // The 9 is a marker outside the range of the signal. If it is still in the second buffer
    // afterwards, nothing was written there.
    std::vector<float> in(8192), outL(8192, 9.f), outR(8192, 9.f);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = 0.5f * std::sin(i * 0.02f);
    }
    // The array has a single pointer, so reading a second input would go past its end.
    float* ins[1] = {in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    f.fx->processReplacing(ins, outs, 8192);
    float peak = 0;
    for (size_t i = 0; i < outR.size(); ++i) {
        ASSERT_EQ(9.f, outR[i]);
        ASSERT_TRUE(std::isfinite(outL[i]));
        peak = std::max(peak, std::fabs(outL[i]));
    }
    // The input peaks at 0.5. With the stereo pan law at fully right, the first output would be
    // nearly silent.
    EXPECT_GT(peak, 0.3f) << "the mono repeats are not panned away";
}

TEST_F(EngineTest, StereoWithOneInputReadsItTwice) {
    host.secondInput = false;
    fx->resume();
    std::vector<float> in(256, 0.25f), outL(256), outR(256);
    float* ins[1] = {in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    fx->processReplacing(ins, outs, 256);
    // No step fires here, so the engine is idle and both outputs must carry the one input
    // unchanged.
    EXPECT_EQ(outL, outR);
    EXPECT_EQ(0.25f, outL[255]);
}

TEST_F(EngineTest, ZeroFramesDoOnlyTheSetup) {
    host.setClock(120, 44100, 9.0, true);
    // With no frames the buffers must not be touched, so null pointers are allowed here.
    float* ins[2] = {nullptr, nullptr};
    float* outs[2] = {nullptr, nullptr};
    fx->processReplacing(ins, outs, 0);
    EXPECT_DOUBLE_EQ(0.25, state().engine().barPosition.load());
    // The bar position is taken from the host at the start of the block, but a step is entered by
    // a sample, and there is none.
    EXPECT_EQ(-1, state().engine().lastStep);
    EXPECT_EQ(-1, state().engine().repeatsLeft);
}

#if defined(__SSE__) || defined(__x86_64__)
// Whichever of the modes the host's thread has, the block runs with both (the time
// request comes from within it) and the host gets its own modes back.
TEST_F(EngineTest, DenormalModesOnlyForTheBlock) {
    const unsigned saved = _mm_getcsr();
    constexpr unsigned kFlushModes = _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON;
    // Starts from a value with both modes off, so the four combinations are exact whatever the
    // test runner had set.
    const unsigned plain = saved & ~kFlushModes;
    for (unsigned modes :
         {plain, plain | _MM_FLUSH_ZERO_ON, plain | _MM_DENORMALS_ZERO_ON, plain | kFlushModes}) {
        // Reset each time, so that a value recorded in an earlier round cannot satisfy the check.
        host.csrAtTimeRequest = 0;
        _mm_setcsr(modes);
        BlockRunner r;
        r.resize(64);
        r.run(*fx, host, 64);
        // The modes, not the status flags that the block's arithmetic raises.
        const unsigned after = _mm_getcsr();
        // Restores the thread's own modes before the checks, so a failure report and the tests
        // that follow do not run under the modes being tried.
        _mm_setcsr(saved);
        EXPECT_EQ(modes & ~_MM_EXCEPT_MASK, after & ~_MM_EXCEPT_MASK) << std::hex << modes;
        EXPECT_EQ(kFlushModes, host.csrAtTimeRequest & kFlushModes) << std::hex << modes;
    }
}
#endif

} // namespace
