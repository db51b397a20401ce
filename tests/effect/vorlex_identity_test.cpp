// SPDX-License-Identifier: MIT
// The engine's stretches against its per-sample path: two instances side by
// side in one host, one computing every sample in full, fed the same script of
// blocks, clock moves, automation, MIDI and input. Every program and the
// scripted clocks of the engine tests must come out sample for sample the
// same (the stretches do the same operations in the same order, so equal, not
// just within 1e-6). The second instance processes in place, with block sizes
// that cut every event apart.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

// Drums in miniature: decaying noise hits on the beats over a low sine, so
// captures differ from slice to slice and the tails ring out between hits.
float drumInput(int64_t frame, int channel, double rate) {
    const int64_t beat = static_cast<int64_t>(rate * 0.5);
    const int64_t t = frame % beat;
    uint32_t h = static_cast<uint32_t>(frame * 2654435761u + channel * 40503u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const float noise = static_cast<float>(h & 0xffff) / 32768.f - 1.f;
    const float hit = noise * std::exp(-static_cast<float>(t) / 2000.f);
    const float tone = 0.3f * std::sin(static_cast<float>(frame) * 0.0131f + channel);
    return 0.6f * hit + tone;
}

// Cycled through so that blocks start and end anywhere: before, on and after
// step lines, pass ends and fades.
const int32_t kBlockSizes[] = {512, 1, 37, 64, 441, 4096, 0, 256, 3, 1000, 128, 2};

class Pair {
public:
    explicit Pair(float rate = 44100.f) : rate(rate) {
        TestHost::current() = &host;
        reference.reset(new Vorlex(&TestHost::callback));
        other.reset(new Vorlex(&TestHost::callback));
        VorlexTestAccess(*reference).setStretches(false);
        // One seed for both: the same factory seeds and the same stream of draws.
        both([&](Vorlex& fx) {
            fx.vendorSpecific(kVorlexSeedCall, 20261218, nullptr, 0.f);
            fx.setSampleRate(rate);
            fx.resume();
        });
    }
    ~Pair() {
        reference.reset();
        other.reset();
        TestHost::current() = nullptr;
    }

    void both(const std::function<void(Vorlex&)>& f) {
        f(*reference);
        f(*other);
    }
    void set(long id, float value) {
        both([&](Vorlex& fx) { fx.setParameter(id, value); });
    }
    void midi(MidiList list) {
        both([&](Vorlex& fx) {
            MidiList copy = list;
            copy.sendTo(fx);
        });
    }

    // Runs frames of input through both in blocks of the cycled sizes.
    void run(int64_t frames, const std::function<float(int64_t, int)>& input = nullptr) {
        while (frames > 0) {
            int32_t n = kBlockSizes[blockIndex++ % (sizeof kBlockSizes / sizeof kBlockSizes[0])];
            n = static_cast<int32_t>(std::min<int64_t>(n, frames));
            block(n, input);
            frames -= n;
        }
    }

    // One block of n frames; the second instance works in place.
    void block(int32_t n, const std::function<float(int64_t, int)>& input = nullptr) {
        inL.resize(n);
        inR.resize(n);
        for (int32_t i = 0; i < n; ++i) {
            inL[i] = input ? input(position + i, 0) : drumInput(position + i, 0, rate);
            inR[i] = input ? input(position + i, 1) : drumInput(position + i, 1, rate);
        }
        outL.assign(n, 0.f);
        outR.assign(n, 0.f);
        std::vector<float> ioL = inL, ioR = inR;
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        float* ioIns[2] = {ioL.data(), ioR.data()};
        float* ioOuts[2] = {ioL.data(), ioR.data()};
        if (!host.secondInput) {
            ins[1] = ioIns[1] = nullptr;
        }
        reference->processReplacing(ins, outs, n);
        other->processReplacing(ioIns, ioOuts, n);
        for (int32_t i = 0; i < n; ++i) {
            compare(outL[i], ioL[i], i, "left");
            if (host.secondOutput) {
                compare(outR[i], ioR[i], i, "right");
            }
        }
        host.advance(n);
        position += n;
    }

    void compare(float want, float got, int32_t i, const char* side) {
        const bool same = (std::isnan(want) && std::isnan(got)) || want == got;
        if (!same && mismatches++ < 5) {
            ADD_FAILURE() << side << " frame " << position + i << ": " << want << " in full, "
                          << got << " in stretches";
        }
        peak = std::max(peak, static_cast<double>(std::fabs(want)));
    }

    TestHost host;
    std::unique_ptr<Vorlex> reference, other;
    float rate;
    int64_t position = 0;
    size_t blockIndex = 0;
    int mismatches = 0;
    double peak = 0;
    std::vector<float> inL, inR, outL, outR;
};

int64_t bars(double n, double tempo, double rate) {
    return static_cast<int64_t>(n * 4.0 * 60.0 / tempo * rate);
}

void everyProgram(double tempo, float rate) {
    for (int p = 0; p < Vorlex::kNumPrograms; ++p) {
        SCOPED_TRACE("program " + std::to_string(p));
        Pair pair(rate);
        pair.host.setClock(tempo, rate, 0.0, true);
        pair.both([&](Vorlex& fx) { fx.setProgram(p); });
        pair.run(bars(1.5, tempo, rate));
        // Then silence, while the tails ring out and decay.
        pair.set(kParamRandomBeats, 0.f);
        pair.set(kParamSelectedBeats, 0.f);
        pair.run(bars(1, tempo, rate), [](int64_t, int) { return 0.f; });
        EXPECT_GT(pair.peak, 0.05);
    }
}

TEST(Identity, EveryProgramAt120And44100) {
    everyProgram(120.0, 44100.f);
}

TEST(Identity, EveryProgramAt87And48000) {
    everyProgram(87.0, 48000.f);
}

// Scripts after the engine tests' clocks: each runs a busy program through
// one kind of host behaviour.
struct Script {
    const char* name;
    std::function<void(Pair&)> run;
};

void busy(Pair& p) {
    p.both([](Vorlex& fx) { fx.setProgram(26); });
    p.set(kParamStaticFilters, 0.f);
    p.set(kParamDirMode, 1.f);
    p.set(kParamDirRandomize, 0.5f);
    p.set(kParamBitResolution, 0.5f);
    p.set(kParamHpfFrequency, 0.3f);
    p.set(kParamLpfFrequency, 0.6f);
    p.set(kParamVolumeDecay, 0.6f);
}

const Script kScripts[] = {
    {"stopped transport, a block crossing a step line again and again",
     [](Pair& p) {
         busy(p);
         p.host.setClock(120.0, 44100.0, 0.25 - 10.0 / 22050.0, false);
         p.host.frozen = true;
         for (int b = 0; b < 40; ++b) {
             p.block(100);
         }
         p.host.frozen = false;
         p.host.setClock(120.0, 44100.0, 0.0, true);
         p.run(30000);
     }},
    {"relocation, tempo changes and a loop back",
     [](Pair& p) {
         busy(p);
         p.run(20000);
         p.host.locate(2.75);
         p.run(9000);
         p.host.time.tempo = 97.0;
         p.run(15000);
         p.host.locate(0.0);
         p.host.time.tempo = 150.0;
         p.run(30000);
     }},
    {"phase landing on the bar line and unusable time records",
     [](Pair& p) {
         busy(p);
         p.host.setClock(120.0, 44100.0, 4.0 - 1e-12, true);
         p.run(3000);
         const double nan = std::numeric_limits<double>::quiet_NaN();
         p.host.hasTime = false;
         p.run(7000);
         p.host.hasTime = true;
         p.host.time.tempo = nan;
         p.run(3000);
         p.host.time.tempo = 120.0;
         p.host.time.sampleRate = 0.0;
         p.run(3000);
         p.host.setClock(120.0, 44100.0, 8.0, true);
         p.run(20000);
     }},
    {"the host's bar in odd meters and one of two sixteenths, swung",
     [](Pair& p) {
         busy(p);
         p.set(kParamBar, 1.f);
         p.set(kParamSwing, 0.6f);
         p.host.setClock(131.0, 44100.0, 0.0, true);
         p.host.time.flags |= kVstBarsValid | kVstTimeSigValid;
         p.host.time.barStartPos = 0.0; // a bar line long past: the grid counts on from it
         const int32_t meters[][2] = {{3, 4}, {7, 8}, {5, 4}, {2, 16}, {6, 8}};
         for (const auto& m : meters) {
             p.host.time.timeSigNumerator = m[0];
             p.host.time.timeSigDenominator = m[1];
             p.run(25000);
         }
         p.set(kParamSwing, 1.f);
         p.run(20000);
         // Blocks longer than a bar of two sixteenths: a stretch must not jump a bar.
         p.host.time.timeSigNumerator = 2;
         p.host.time.timeSigDenominator = 16;
         p.host.time.tempo = 290.0;
         p.set(kParamLoopLength, 0.f);
         p.set(kParamSelectedBeats, 0.5f);
         for (int b = 0; b < 8; ++b) {
             p.block(16384);
         }
     }},
    {"the own clock, swung, with Own Tempo moving and a host coming and going",
     [](Pair& p) {
         busy(p);
         p.set(kParamSwing, 0.35f);
         p.host.hasTime = false;
         p.run(30000);
         p.set(kParamOwnTempo, 0.9f);
         p.run(20000);
         p.host.hasTime = true;
         p.host.setClock(100.0, 44100.0, 3.3, true);
         p.run(15000);
         p.host.hasTime = false;
         p.run(15000);
         p.set(kParamClock, 1.f); // Own: the host is ignored
         p.host.hasTime = true;
         p.run(20000);
     }},
    {"length keys with dotted and triplet modifiers, overlapping and short",
     [](Pair& p) {
         busy(p);
         p.run(3000);
         p.midi(MidiList().noteOn(57));
         p.run(9000);
         p.midi(MidiList().noteOn(49).noteOn(51));
         p.run(12000);
         p.midi(MidiList().noteOn(53));
         p.run(4000);
         p.midi(MidiList().noteOff(57));
         p.run(6000);
         p.midi(MidiList().noteOff(53).noteOff(49));
         p.run(8000);
         p.midi(MidiList().noteOn(60).noteOff(60));
         p.run(5000);
         p.midi(MidiList().noteOn(48));
         p.run(2000);
         p.midi(MidiList().noteOff(48).noteOff(51));
         p.run(20000);
     }},
    {"automation between blocks and a program change mid-repeat",
     [](Pair& p) {
         busy(p);
         const long ids[] = {kParamVolume,        kParamVolumeDecay,   kParamBitResolution,
                             kParamLpfResonance,  kParamHpfResonance,  kParamPanDirSpeed,
                             kParamPanWidth,      kParamPanStyle,      kParamEffectsMixMode,
                             kParamStaticFilters, kParamLoopRandomize, kParamRepeatsRandomize,
                             kParamSequenceMode,  kParamRandomHold};
         for (int round = 0; round < 3; ++round) {
             for (long id : ids) {
                 p.set(id, static_cast<float>((id * 7 + round * 3) % 11) / 10.f);
                 p.run(1500);
             }
         }
         p.both([](Vorlex& fx) { fx.setProgram(8); });
         p.run(30000);
     }},
    {"mix modes switched while idle and during a repeat",
     [](Pair& p) {
         busy(p);
         for (int mode : {2, 1, 0, 2, 1}) {
             p.set(kParamEffectsMixMode, mode * 0.5f);
             p.run(7000);
             p.set(kParamSelectedBeats, 0.f);
             p.run(9000);
             p.set(kParamSelectedBeats, 1.f);
         }
     }},
    {"mono layout, then one input feeding both outputs",
     [](Pair& p) {
         busy(p);
         p.host.secondOutput = false;
         p.host.secondInput = false;
         p.both([](Vorlex& fx) { fx.resume(); });
         p.run(30000);
         p.host.secondOutput = true;
         p.both([](Vorlex& fx) { fx.resume(); });
         p.run(30000);
     }},
    {"bad samples: NaN, infinities and huge values",
     [](Pair& p) {
         busy(p);
         p.run(20000, [](int64_t f, int c) {
             switch (f % 997) {
             case 3:
                 return std::numeric_limits<float>::quiet_NaN();
             case 5:
                 return c ? -std::numeric_limits<float>::infinity()
                          : std::numeric_limits<float>::infinity();
             case 7:
                 return 3e9f;
             case 11:
                 return -1e-41f; // a denormal
             default:
                 return drumInput(f, c, 44100.0) * 4.f;
             }
         });
     }},
    {"suspend, resume and a new sample rate",
     [](Pair& p) {
         busy(p);
         p.run(7000);
         p.both([](Vorlex& fx) { fx.suspend(); });
         p.both([](Vorlex& fx) { fx.resume(); });
         p.run(7000);
         p.both([](Vorlex& fx) {
             fx.suspend();
             fx.setSampleRate(96000.f);
             fx.resume();
         });
         p.rate = 96000.f;
         p.host.setClock(120.0, 96000.0, 1.0, true);
         p.run(40000);
     }},
    {"seconds of silence, then repeats again",
     [](Pair& p) {
         busy(p);
         p.run(20000);
         p.set(kParamSelectedBeats, 0.f);
         p.run(44100 * 6, [](int64_t, int) { return 0.f; });
         p.set(kParamSelectedBeats, 1.f);
         p.run(30000);
     }},
    {"replays falling and rising in pitch, spread, with new sample rates between",
     [](Pair& p) {
         busy(p);
         p.set(kParamRepetitions, 1.f);
         p.set(kParamPitch, 7.f / 24.f); // -5
         p.run(60000);
         p.set(kParamPitch, 1.f); // +12, up to +24 from the second replay
         p.set(kParamPitchRandomize, 0.3f);
         p.run(60000);
         p.both([](Vorlex& fx) {
             fx.suspend();
             fx.setSampleRate(22050.f);
             fx.resume();
         });
         p.rate = 22050.f;
         p.host.setClock(120.0, 22050.0, 1.0, true);
         p.run(40000);
     }},
};

// Long silences after repeats: the low-passes' tails settle into cycles (of 2 or 4
// samples, where the stretches' wet vectors stand still, and of many more), which
// the stretches then play from tables. Dry input over a settled tail, a new volume,
// a new resonance, new repeats and the channel layouts must leave every sample as
// the recursion gives it.
TEST(Identity, SettledTails) {
    struct Case {
        const char* name;
        float rate;
        float lpf, resonance, mixMode;
        bool secondInput, secondOutput;
    };
    const Case cases[] = {
        {"open low-pass, mixed", 44100.f, 1.f, 0.f, 0.f, true, true},
        {"bright, ducked", 44100.f, 0.9f, 0.3f, 0.5f, true, true},
        {"brighter, sent", 44100.f, 0.8f, 0.f, 1.f, true, true},
        {"mono", 44100.f, 0.7f, 0.3f, 0.f, false, false},
        {"dark, one input feeding both outputs", 44100.f, 0.2f, 0.3f, 0.f, false, true},
        {"48 kHz", 48000.f, 1.f, 0.3f, 0.f, true, true},
    };
    std::set<int32_t> periods;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p(c.rate);
        p.host.setClock(120.0, c.rate, 0.0, true);
        p.host.secondInput = c.secondInput;
        p.host.secondOutput = c.secondOutput;
        p.both([](Vorlex& fx) { fx.resume(); });
        busy(p);
        p.set(kParamStaticFilters, 1.f);
        p.set(kParamLpfFrequency, c.lpf);
        p.set(kParamLpfResonance, c.resonance);
        p.set(kParamEffectsMixMode, c.mixMode);
        const SilentCycle& cycle = VorlexTestAccess(*p.other).engine().silentCycle;
        std::set<int32_t> seen;
        const auto silence = [](int64_t, int) { return 0.f; };
        const auto run = [&](double seconds, const std::function<float(int64_t, int)>& input) {
            for (int64_t left = static_cast<int64_t>(seconds * c.rate); left > 0; left -= 4096) {
                p.run(std::min<int64_t>(left, 4096), input);
                if (cycle.period != 0) {
                    seen.insert(cycle.period);
                }
            }
        };
        const auto stopRepeats = [&] {
            p.set(kParamSelectedBeats, 0.f);
            p.set(kParamRandomBeats, 0.f);
        };
        run(0.5, nullptr);
        stopRepeats();
        run(3.0, silence);
        EXPECT_NE(cycle.period, 0) << "the tail settled";
        run(1.0, nullptr); // the dry signal over it
        p.set(kParamVolume, 0.3f);
        run(1.0, silence); // the tail alone at its new gain
        // The other layout for an odd number of frames (the stereo tails stand still
        // while mono plays), and back.
        for (bool stereo : {!c.secondOutput, c.secondOutput}) {
            p.host.secondInput = stereo && c.secondInput;
            p.host.secondOutput = stereo;
            p.both([](Vorlex& fx) { fx.resume(); });
            p.run(30001, silence);
        }
        run(1.0, silence);
        // Into Mix and back: from Send the dry signal glides in over the settled tail.
        p.set(kParamEffectsMixMode, 0.f);
        run(0.5, nullptr);
        p.set(kParamEffectsMixMode, c.mixMode);
        run(1.0, silence);
        p.set(kParamLpfResonance, c.resonance + 0.2f);
        run(2.0, silence);
        p.set(kParamSelectedBeats, 1.f);
        run(0.5, nullptr);
        stopRepeats();
        run(2.0, silence);
        periods.insert(seen.begin(), seen.end());
        EXPECT_GT(p.peak, 0.05);
    }
    // Both kinds of table: still (2 or 4) and moving.
    ASSERT_FALSE(periods.empty());
    EXPECT_LE(*periods.begin(), 4);
    EXPECT_GT(*periods.rbegin(), 4);
}

TEST(Identity, ScriptedClocks) {
    for (const auto& s : kScripts) {
        SCOPED_TRACE(s.name);
        Pair pair;
        s.run(pair);
        EXPECT_GT(pair.peak, 0.05);
    }
}

} // namespace
