// SPDX-License-Identifier: MIT
// Where the steps fall: the own clock when the host gives no time record (or
// always), the host's bar in its meter, and swing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

// Drives the effect with a scripted host clock and checks timing in two ways. The first runs
// one-sample blocks and lists the frames where a repeat begins capturing, to compare with frames
// computed from beats, meter and swing. The second renders a drum loop and compares the output
// sample by sample between two setups that should agree. Fixtures are set up before the first
// block, with a fixed seed wherever random choices could differ, and the rest of the tests read
// the engine's step and bar fields after a short block.
constexpr float kRate = 44100.f;

// The numbers are passed to setChoice as the natural values of kParamClock, so their order has to
// match that parameter's choices.
enum Clock { kHost = 0, kHostElseOwn = 1, kOwn = 2 };

void setChoice(EffectFixture& f, long id, int choice) {
    f.setNatural(id, static_cast<float>(choice));
}

// Every step fires, with slices short enough to end before the next (swung) step.
void everyStep(EffectFixture& f) {
    // The fixed seed makes two fixtures take the same random decisions, which the sample-by-sample
    // comparisons depend on.
    EXPECT_EQ(1, f.fx->vendorSpecific(kVorlexSeedCall, 3, nullptr, 0.f));
    f.fx->setProgram(26);
    for (int id = kParamTrigger1; id < kParamTrigger1 + 16; ++id) {
        f.fx->setParameter(id, 1.f);
    }
    f.fx->setParameter(kParamSelectedBeats, 1.f);
    f.fx->setParameter(kParamRandomBeats, 0.f);
    f.fx->setParameter(kParamLoopRandomize, 0.f);
    f.fx->setParameter(kParamRepeatsRandomize, 0.f);
    // At full swing the gap after a late step shrinks from 0.25 to 0.125 beats; a 1/128 slice
    // lasts 0.03125 beats, so it fits well inside.
    f.fx->setParameter(kParamLoopLength, 0.f); // 1/128
    f.fx->setParameter(kParamRepetitions, 0.f);
}

// Steps are counted from 0 here and in the engine; only the printed form below counts from 1, as
// the case names do.
struct Start {
    int64_t frame;
    int step;
    bool operator==(const Start& o) const { return frame == o.frame && step == o.step; }
};

std::ostream& operator<<(std::ostream& os, const Start& s) {
    return os << "(" << s.frame << ", step " << s.step + 1 << ")";
}

// One sample per block, so that each repeat's first sample is seen; `beforeBlock`
// plays the host for the block at the given frame.
std::vector<Start> starts(EffectFixture& f, int64_t total,
                          const std::function<void(int64_t)>& beforeBlock) {
    BlockRunner r;
    r.resize(1);
    std::vector<Start> out;
    for (int64_t i = 0; i < total; ++i) {
        // Runs before the block, so a clock changed here is already the one the effect gets when
        // it asks for the time in this block.
        beforeBlock(i);
        r.inL[0] = r.inR[0] = 0.25f;
        r.run(*f.fx, f.host, 1);
        const RepeatEngineState& e = f.state().engine();
        // playPosition is 1 just after the first captured sample. With one-sample blocks that
        // state is seen once per capture; a longer block would step past it and the start would be
        // missed.
        if (e.state == RepeatState::Capture && e.playPosition == 1) {
            out.push_back({i, e.currentStep.load()});
        }
    }
    return out;
}

// The first sample at or after a position in beats.
int64_t frameOf(double beats, double tempo) {
    // The small subtraction keeps rounding noise just above a whole number from pushing the result
    // one frame on. At 120 BPM a quarter beat is 5512.5 samples and gives 5513, while one beat
    // gives exactly 22050.
    return static_cast<int64_t>(std::ceil(beats * 60.0 * kRate / tempo - 1e-6));
}

// Returns left and right interleaved. The input depends on the absolute frame alone, so runs with
// different block sizes hear the same signal; blockSize receives the block's index, and the last
// block is cut to end at total.
std::vector<float> renderBlocks(EffectFixture& f, int64_t total,
                                const std::function<int32_t(int)>& blockSize) {
    BlockRunner r;
    std::vector<float> out;
    int64_t done = 0;
    for (int b = 0; done < total; ++b) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSize(b), total - done));
        r.resize(n);
        for (int32_t i = 0; i < n; ++i) {
            r.inL[i] = drumLoop(done + i, kRate);
            // An offset of 11 samples makes the channels differ, so a swap or a mix of the two
            // would change the result.
            r.inR[i] = drumLoop(done + i + 11, kRate);
        }
        r.run(*f.fx, f.host, n);
        for (int32_t i = 0; i < n; ++i) {
            out.push_back(r.outL[i]);
            out.push_back(r.outR[i]);
        }
        done += n;
    }
    return out;
}

int32_t blocksOf512(int) {
    return 512;
}

// The drum loop through a pattern whose repeats are long enough to hear.
void audiblePattern(EffectFixture& f) {
    // Has to come first: everyStep sets the loop length and repetitions to 0, and the lines below
    // replace those values.
    everyStep(f);
    f.fx->setParameter(kParamLoopLength, 0.5f);
    f.fx->setParameter(kParamRepetitions, 3.f / 15.f);
}

TEST(OwnClock, WithoutATimeRecordItPlaysAsAHostAtOwnTempoFromTheStart) {
    const int64_t total = 3 * 88200;
    for (const float bpm : {120.f, 87.5f}) {
        // The tempo as the parameter holds it.
        double tempo = 0;
        {
            // The parameter is stored as a normalized float, so 87.5 may not come back exactly.
            // The reference host runs at the value read back, because a tiny tempo difference
            // could move a step by a sample.
            EffectFixture probe;
            probe.setNatural(kParamOwnTempo, bpm);
            tempo = probe.params()->getNaturalValue(kParamOwnTempo);
        }
        EffectFixture reference;
        audiblePattern(reference);
        setChoice(reference, kParamClock, kHost);
        reference.host.setClock(tempo, kRate, 0.0, true);
        // Rendered before the next fixture exists: constructing one makes its host the current
        // one, and the callback would then answer this effect with the wrong clock.
        const std::vector<float> expected = renderBlocks(reference, total, blocksOf512);

        const struct {
            const char* what;
            int clock;
            bool record;
            double hostTempo, hostPpq;
            bool playing;
        } cases[] = {
            {"Host, else own, no record", kHostElseOwn, false, 0, 0, false},
            {"Own, no record", kOwn, false, 0, 0, false},
            {"Own, a host elsewhere at another tempo", kOwn, true, 171.0, 37.3, true},
            {"Own, a stopped host", kOwn, true, 120.0, 2.6, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " at " << tempo << " bpm");
            EffectFixture f;
            audiblePattern(f);
            setChoice(f, kParamClock, c.clock);
            f.setNatural(kParamOwnTempo, bpm);
            // Withholding the record hides the whole clock, so the zero tempo and position in the
            // first two cases are never handed to the effect.
            f.host.hasTime = c.record;
            f.host.setClock(c.hostTempo, kRate, c.hostPpq, c.playing);
            const std::vector<float> got = renderBlocks(f, total, blocksOf512);
            ASSERT_EQ(expected.size(), got.size());
            size_t differ = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                // Counts mismatches instead of asserting on each sample, so a failure prints one
                // number rather than hundreds of thousands of lines.
                differ += got[i] != expected[i];
            }
            EXPECT_EQ(0u, differ);
            // The own clock counts as a running transport, even in the case where the host reports
            // that it is stopped.
            EXPECT_TRUE(f.state().engine().transportPlaying.load());
        }
    }
}

TEST(OwnClock, HostAloneWithoutARecordPassesTheInput) {
    EffectFixture f;
    audiblePattern(f);
    setChoice(f, kParamClock, kHost);
    f.host.hasTime = false;
    BlockRunner r;
    r.resize(4096);
    for (int b = 0; b < 30; ++b) {
        for (int i = 0; i < 4096; ++i) {
            r.inL[i] = drumLoop(b * 4096 + i, kRate);
            // The right channel is the inverted left, so a swap or a mono sum could not pass as an
            // untouched signal.
            r.inR[i] = -r.inL[i];
        }
        r.run(*f.fx, f.host, 4096);
        ASSERT_EQ(r.inL, r.outL) << "block " << b;
        ASSERT_EQ(r.inR, r.outR) << "block " << b;
    }
    // Still -1 after 30 blocks: without a clock no step was ever entered.
    EXPECT_EQ(-1, f.state().engine().lastStep);
}

// A host transport that arrives takes over from its block; one that goes leaves
// the own clock, which has counted on from activation.
TEST(OwnClock, FollowsAHostTransportFromTheBlockItArrives) {
    EffectFixture f;
    everyStep(f);
    setChoice(f, kParamClock, kHostElseOwn);
    f.setNatural(kParamOwnTempo, 150.f); // a sixteenth is 4410 samples
    f.host.hasTime = false;
    // The host arrives at 120 bpm on beat 2 at frame 10000, stopped but positioned,
    // and leaves again at frame 30000.
    const std::vector<Start> got = starts(f, 40000, [&](int64_t i) {
        if (i == 10000) {
            f.host.hasTime = true;
            // setClock restarts the host's sample count, so its position is 1.0 at frame 10000 and
            // moves on from there.
            f.host.setClock(120.0, kRate, 1.0, true);
        } else if (i == 30000) {
            f.host.hasTime = false;
        }
    });
    // Own steps start at multiples of 4410. The one due at 13230 is missing because the host has
    // taken over by then; its position 1.0 is four sixteenths in, hence step 4.
    std::vector<Start> expected = {{0, 0}, {4410, 1}, {8820, 2}, {10000, 4}};
    // The host's sixteenths are 5512.5 samples from frame 10000.
    for (int s = 5; s < 8; ++s) {
        // Gives frames 15513, 21025 and 26538. Step 8 would fall at 32050, after the host has
        // gone, so the loop stops at 7.
        expected.push_back({10000 + frameOf((s - 4) * 0.25, 120.0), s});
    }
    // Frame 30000 is in the own clock's step 7 (from 26460): a new decision at once.
    expected.push_back({30000, 6});
    // The own clock kept its count during the host's stay: 30870 is 7 * 4410, measured from frame
    // 0 and not from the moment the host left.
    expected.push_back({30870, 7});
    expected.push_back({35280, 8});
    expected.push_back({39690, 9});
    EXPECT_EQ(expected, got);
}

TEST(OwnClock, TheBlockSizeMovesNoSample) {
    // The extra 999 frames make the last block a shortened one for every block size here except 1.
    const int64_t total = 2 * 88200 + 999;
    auto render = [&](const std::function<int32_t(int)>& blockSize) {
        EffectFixture f;
        audiblePattern(f);
        // A sixteenth at 133 BPM is about 4973.7 samples and the swing delays odd indices by about
        // 994.7, so steps land inside blocks and between whole samples.
        f.setNatural(kParamOwnTempo, 133.f);
        f.setNatural(kParamSwing, 40.f);
        f.host.hasTime = false;
        return renderBlocks(f, total, blockSize);
    };
    const std::vector<float> reference = render(blocksOf512);
    const struct {
        const char* what;
        std::function<int32_t(int)> size;
    } cases[] = {
        {"1", [](int) { return 1; }},
        {"7", [](int) { return 7; }},
        {"64", [](int) { return 64; }},
        {"4096", [](int) { return 4096; }},
        {"1, 4096 and 333 in turn",
         [](int b) { return b % 3 == 0 ? 1 : (b % 3 == 1 ? 4096 : 333); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> got = render(c.size);
        ASSERT_EQ(reference.size(), got.size());
        size_t first = got.size();
        // The second condition ends the search at the first mismatch; first keeps the value
        // got.size() when there is none.
        for (size_t i = 0; i < got.size() && first == got.size(); ++i) {
            if (got[i] != reference[i]) {
                first = i;
            }
        }
        EXPECT_EQ(got.size(), first) << "first difference at sample " << first / 2;
    }
}

// A song's meters: from each position on, the host reports that meter with bar
// lines counted on from where it starts.
struct Meter {
    double from; // beats
    int numerator, denominator;
};

// The bar start and meter a host reports at a position.
void reportBar(TestHost& host, const std::vector<Meter>& song) {
    // Reads the current position, so call this after the clock is set or advanced and before the
    // block that should see the bar.
    const double ppq = host.time.ppqPos;
    size_t m = 0;
    // Picks the last meter that has begun. The tolerance lets a position a rounding error short of
    // the change already count as the new meter.
    while (m + 1 < song.size() && ppq + 1e-9 >= song[m + 1].from) {
        ++m;
    }
    const double length = 4.0 * song[m].numerator / song[m].denominator;
    // Goes back to the last whole bar since the meter began. With 4/4 and then 3/4 from beat 8,
    // position 11.5 gives 8 + 3 * floor(3.5 / 3) = 11.
    host.time.barStartPos =
        song[m].from + length * std::floor((ppq - song[m].from + 1e-9) / length);
    host.time.timeSigNumerator = song[m].numerator;
    host.time.timeSigDenominator = song[m].denominator;
    // setClock assigns the flags afresh and drops these two, so the bar has to be reported again
    // after each call to it.
    host.time.flags |= kVstBarsValid | kVstTimeSigValid;
}

// Every sixteenth from each bar line on, as many as the bar has, up to `end`.
std::vector<Start> sixteenthsOfBars(const std::vector<Meter>& song, double end, double tempo,
                                    double swing = 0.0) {
    std::vector<Start> out;
    for (size_t m = 0; m < song.size(); ++m) {
        const double until = m + 1 < song.size() ? song[m + 1].from : end;
        // Counts sixteenths in integers: 7/8 gives 14 and 5/4 gives 20.
        const int steps = 16 * song[m].numerator / song[m].denominator;
        for (double bar = song[m].from; bar < until - 1e-9; bar += steps * 0.25) {
            // The second condition cuts a bar that end falls into: 3/4 up to beat 6.5 has only two
            // steps in its third bar.
            for (int s = 0; s < steps && bar + s * 0.25 < end - 1e-9; ++s) {
                // Odd indices are the even-numbered steps. Full swing moves them by 0.125 beats,
                // half a sixteenth; the others stay on the grid.
                const double late = s % 2 == 1 ? swing * 0.125 : 0.0;
                // The pattern has 16 steps, so index 16 in a 5/4 bar starts again at step 0.
                out.push_back({frameOf(bar + s * 0.25 + late, tempo), s % 16});
            }
        }
    }
    return out;
}

TEST(HostBar, StepsCountSixteenthsFromEachBarLine) {
    const struct {
        const char* what;
        std::vector<Meter> song;
        double beats;
    } songs[] = {
        {"3/4 plays steps 1-12", {{0, 3, 4}}, 6.5},
        {"6/8 plays steps 1-12", {{0, 6, 8}}, 6.5},
        {"7/8 plays steps 1-14", {{0, 7, 8}}, 7.5},
        {"5/4 plays 1-16, then 1-4", {{0, 5, 4}}, 10.5},
        {"4/4 then 3/4 from bar 3", {{0, 4, 4}, {8, 3, 4}}, 14.5},
        {"3/4 then 7/8 from bar 3", {{0, 3, 4}, {6, 7, 8}}, 10.0},
    };
    // At 120 BPM a 3/4 bar is exactly 66150 samples, but at 97 it is about 81835.05, which tests
    // bar lines that fall between samples.
    for (const double tempo : {120.0, 97.0}) {
        for (const auto& song : songs) {
            SCOPED_TRACE(::testing::Message() << song.what << " at " << tempo << " bpm");
            EffectFixture f;
            everyStep(f);
            setChoice(f, kParamBar, 1);
            f.host.setClock(tempo, kRate, 0.0, true);
            const int64_t total = frameOf(song.beats, tempo);
            const std::vector<Start> got =
                starts(f, total, [&](int64_t) { reportBar(f.host, song.song); });
            EXPECT_EQ(sixteenthsOfBars(song.song, song.beats, tempo), got);
        }
    }
}

// Four beats, the meter left aside: steps run on across the host's bar lines.
TEST(HostBar, FourBeatsKeepsTheQuarterNoteGrid) {
    EffectFixture f;
    everyStep(f);
    setChoice(f, kParamBar, 0);
    f.host.setClock(120.0, kRate, 0.0, true);
    const std::vector<Meter> song = {{0, 3, 4}};
    const std::vector<Start> got =
        starts(f, frameOf(8.0, 120.0), [&](int64_t) { reportBar(f.host, song); });
    // The expected grid is 4/4 although the host reports 3/4: beat 3 has to start step 12, not
    // step 0.
    EXPECT_EQ(sixteenthsOfBars({{0, 4, 4}}, 8.0, 120.0), got);
}

// What a host may report instead of a meter and a bar line: each gets a defined step.
TEST(HostBar, MalformedBarsAndMetersFallBackToAGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t both = kVstBarsValid | kVstTimeSigValid;
    // Position 7.5 separates the fallbacks. Bars of three beats leave 1.5 beats, step 6; four-beat
    // bars leave 3.5, step 14. The unflagged bar line at 1.0 would give step 2 if it were used, so
    // step 6 shows that it is ignored.
    const struct {
        const char* what;
        int32_t flags;
        int32_t numerator, denominator;
        double barStart, ppq;
        int step; // from 0
    } cases[] = {
        {"3/4 from its bar line", both, 3, 4, 6.0, 7.5, 6},
        {"meter not flagged: four beats", kVstBarsValid, 3, 4, 6.0, 7.5, 14},
        {"bar line not flagged: bars from the start", kVstTimeSigValid, 3, 4, 1.0, 7.5, 6},
        {"numerator 0", both, 0, 4, 6.0, 7.5, 14},
        {"numerator negative", both, -3, 4, 6.0, 7.5, 14},
        {"denominator 0", both, 3, 0, 6.0, 7.5, 14},
        {"denominator 3", both, 3, 3, 6.0, 7.5, 14},
        {"denominator 32", both, 3, 32, 6.0, 7.5, 14},
        {"denominator negative", both, 3, -4, 6.0, 7.5, 14},
        {"a bar of one sixteenth", both, 1, 16, 6.0, 7.5, 14},
        {"an absurd numerator", both, 1 << 30, 4, 6.0, 7.5, 14},
        {"bar line NaN: bars from the start", both, 3, 4, nan, 7.5, 6},
        {"bar line past the position", both, 3, 4, 9.0, 7.5, 6},
        {"bar line bars behind", both, 3, 4, 0.0, 7.5, 6},
        {"bar line far ahead", both, 3, 4, 3e15, 7.5, 6},
        {"negative position", both, 3, 4, -3.0, -1.25, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectFixture f;
        everyStep(f);
        setChoice(f, kParamBar, 1);
        f.host.setClock(120.0, kRate, c.ppq, true);
        // Added after setClock, which overwrites the flags. The bar fields are written directly
        // because reportBar could only produce well-formed ones.
        f.host.time.flags |= c.flags;
        f.host.time.timeSigNumerator = c.numerator;
        f.host.time.timeSigDenominator = c.denominator;
        f.host.time.barStartPos = c.barStart;
        BlockRunner r;
        r.resize(64);
        // 64 frames are about 0.003 beats at 120 BPM, too short to reach another step before
        // lastStep is read.
        r.run(*f.fx, f.host, 64);
        EXPECT_EQ(c.step, f.state().engine().lastStep);
        const double position = f.state().engine().barPosition.load();
        // The bar position is a fraction of the bar and has to stay below 1; NaN fails this check
        // as well.
        EXPECT_TRUE(position >= 0.0 && position < 1.0) << position;
    }
}

// The window reads the bar's length to dim the steps past its end.
TEST(HostBar, PublishesTheSixteenthsOfTheBarItFollows) {
    // The published length is not limited to the 16 pattern steps, so 5/4 reports 20. Leaving the
    // meter aside or using the own clock gives 16 whatever the host's meter.
    const struct {
        const char* what;
        int clock, bar;
        int32_t numerator, denominator;
        int steps;
    } cases[] = {
        {"3/4", kHost, 1, 3, 4, 12},
        {"6/8", kHost, 1, 6, 8, 12},
        {"7/8", kHost, 1, 7, 8, 14},
        {"4/4", kHost, 1, 4, 4, 16},
        {"5/4", kHost, 1, 5, 4, 20},
        {"four beats in 3/4", kHost, 0, 3, 4, 16},
        {"own clock in 3/4", kOwn, 1, 3, 4, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectFixture f;
        setChoice(f, kParamClock, c.clock);
        setChoice(f, kParamBar, c.bar);
        f.host.setClock(120.0, kRate, 0.0, true);
        f.host.time.flags |= kVstBarsValid | kVstTimeSigValid;
        f.host.time.timeSigNumerator = c.numerator;
        f.host.time.timeSigDenominator = c.denominator;
        BlockRunner r;
        r.resize(64);
        r.run(*f.fx, f.host, 64);
        EXPECT_EQ(c.steps, f.fx->getBarSteps());
    }
    // A meter that changes is followed; a block without a usable clock keeps the last bar.
    EffectFixture f;
    // Neither the clock nor the bar choice is set here, so this part also relies on a new effect
    // following the host's meter.
    f.host.setClock(120.0, kRate, 0.0, true);
    f.host.time.flags |= kVstBarsValid | kVstTimeSigValid;
    f.host.time.timeSigNumerator = 7;
    f.host.time.timeSigDenominator = 8;
    BlockRunner r;
    r.resize(64);
    r.run(*f.fx, f.host, 64);
    EXPECT_EQ(14, f.fx->getBarSteps());
    f.host.time.timeSigNumerator = 3;
    f.host.time.timeSigDenominator = 4;
    r.run(*f.fx, f.host, 64);
    EXPECT_EQ(12, f.fx->getBarSteps());
    // A tempo of zero makes the clock unusable although its valid flag is still set; the 12 from
    // the block before has to survive.
    f.host.time.tempo = 0.0;
    r.run(*f.fx, f.host, 64);
    EXPECT_EQ(12, f.fx->getBarSteps());
}

TEST(Swing, EvenStepsStartLateBySwingTimesHalfASixteenth) {
    for (const double tempo : {90.0, 120.0, 150.0}) {
        for (const double swing : {0.0, 0.5, 1.0}) {
            for (const bool ownClock : {false, true}) {
                SCOPED_TRACE(::testing::Message() << tempo << " bpm, swing " << swing * 100
                                                  << " %, " << (ownClock ? "own clock" : "host"));
                EffectFixture f;
                everyStep(f);
                f.setNatural(kParamSwing, static_cast<float>(swing * 100.0));
                // Both clocks get the same tempo, so one expected list serves the host and the own
                // clock.
                f.setNatural(kParamOwnTempo, static_cast<float>(tempo));
                f.host.hasTime = !ownClock;
                f.host.setClock(tempo, kRate, 0.0, true);
                // Half a beat past the first bar brings in the next bar's first two steps, so the
                // swing is also checked after a bar line.
                const int64_t total = frameOf(4.0, tempo) + frameOf(0.5, tempo);
                const std::vector<Start> got = starts(f, total, [](int64_t) {});
                // At 120 BPM and half swing, the second step is due at 0.25 + 0.0625 beats, which
                // is frame 6891.
                EXPECT_EQ(sixteenthsOfBars({{0, 4, 4}, {4, 4, 4}}, 4.5, tempo, swing), got);
            }
        }
    }
}

// In 3/4 with swing the lit step and the sweeper follow the swung bar.
TEST(Swing, TheLitStepIsTheSwungStep) {
    EffectFixture f;
    everyStep(f);
    f.fx->setParameter(kParamLoopLength, 1.f); // a long repeat: the editor's lit step stays
    f.fx->setParameter(kParamSequenceMode, 0.f);
    setChoice(f, kParamBar, 1);
    f.setNatural(kParamSwing, 100.f);
    const std::vector<Meter> song = {{0, 3, 4}};
    // Beat 1.3 is in step 6's time straight, but step 6 waits until 1.375.
    const struct {
        double ppq;
        int step;
    } cases[] = {{1.3, 4}, {1.38, 5}, {2.99, 11}, {3.1, 0}, {3.3, 0}, {3.4, 1}};
    // One effect serves all positions, so each case is also a jump of the song position, here with
    // blocks of a single sample.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppq);
        f.host.setClock(120.0, kRate, c.ppq, true);
        reportBar(f.host, song);
        BlockRunner r;
        r.resize(1);
        r.run(*f.fx, f.host, 1);
        EXPECT_EQ(c.step, f.state().engine().lastStep);
        // lastStep follows the clock and currentStep is the step shown as lit; the two have to
        // agree after each jump.
        EXPECT_EQ(c.step, f.state().engine().currentStep.load());
    }
}

} // namespace
