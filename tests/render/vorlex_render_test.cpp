// SPDX-License-Identifier: MIT
// vorlex-render with the real plug-in, Vorlex.so.
#include "tests/render/test_support.h"

#include <cstdlib>
#include <string>

using namespace std::string_literals;

using namespace render_test;

namespace {

const std::string kVorlex = VORLEX_PLUGIN_PATH;

class RenderVorlex : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--plugin", kVorlex, "--quiet"});
        return runRender(args, dir_.path());
    }
    // Two bars of the generated drum loop at 120 bpm as a float WAV.
    std::string drums() {
        std::string path = dir_.file("drums.wav");
        const RunResult r = runRender(
            {"--bypass", "--quiet", "--generate", "drums", "--bars", "2", path}, dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
    TempDir dir_;
};

TEST_F(RenderVorlex, ListsTheFactoryPrograms) {
    const RunResult r = run({"--list-programs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 32u);
    EXPECT_NE(r.out.find("*  0  Tidal Shear\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 20  Basic Four Repeat\n"), std::string::npos) << r.out;
}

TEST_F(RenderVorlex, BankAndProgramFilesCarryTheChunks) {
    // Factory seeds come from the C generator: different seeds give different banks,
    // so an equal bank after loading shows that the load took effect.
    RunResult r = run({"--seed", "5", "--program", "Reversi", "--save-fxb", dir_.file("a.fxb"),
                       "--save-fxp", dir_.file("a.fxp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> fxb = readBytes(dir_.file("a.fxb"));
    const std::vector<uint8_t> fxp = readBytes(dir_.file("a.fxp"));
    ASSERT_EQ(fxb.size(), 160u + 8276u); // the bank chunk with its extension
    ASSERT_EQ(fxp.size(), 60u + 278u);
    EXPECT_EQ(std::string(fxb.begin() + 16, fxb.begin() + 20), "HVvx");
    EXPECT_EQ(std::string(fxp.begin() + 28, fxp.begin() + 36), "Reversi\0"s);
    EXPECT_EQ(std::string(fxp.begin() + 60, fxp.begin() + 68), "Reversi\0"s);

    r = run({"--seed", "9", "--save-fxb", dir_.file("fresh.fxb")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readBytes(dir_.file("fresh.fxb")), fxb);
    r = run({"--seed", "9", "--load-fxb", dir_.file("a.fxb"), "--save-fxb", dir_.file("b.fxb")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir_.file("b.fxb")), fxb);
}

TEST_F(RenderVorlex, RenderMatchesThePluginInProcess) {
    const std::string in = drums();
    const RunResult r = run({"--program", "Basic Four Repeat", in, dir_.file("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound input = readSound(in);
    const Sound out = readSound(dir_.file("out.wav"));
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames(), input.frames());

    std::srand(1); // what the renderer's process starts with
    ReferenceHost ref(kVorlex, 44100, 512);
    ASSERT_NE(ref.effect(), nullptr);
    ref.effect()->dispatcher(ref.effect(), effSetProgram, 0, 20, nullptr, 0);
    const std::vector<float> expected = ref.render(input.samples, 2, input.frames(), 120, 0, {});
    ASSERT_EQ(expected.size(), out.samples.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        mismatches += expected[i] != out.samples[i];
    }
    EXPECT_EQ(mismatches, 0u);
    size_t changed = 0;
    for (size_t i = 0; i < input.samples.size(); ++i) {
        changed += std::fabs(input.samples[i] - out.samples[i]) > 1e-3f;
    }
    EXPECT_GT(changed, input.samples.size() / 20) << "the repeats left the loop untouched";
}

// Without a transport Vorlex repeats on its own clock (Own Tempo, 120) as on a
// host's at 120; with Clock Host it then has no clock and passes the input.
TEST_F(RenderVorlex, NoTransportPlaysTheOwnClockOrNothing) {
    const std::string in = drums();
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"hosted.wav", {"--tempo", "120"}},
        {"own.wav", {"--no-transport"}},
        {"own-block-1.wav", {"--no-transport", "--block-size", "1"}},
        {"host-only.wav", {"--no-transport", "--set", "clock=Host"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--program", "Basic Four Repeat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in);
        args.push_back(dir_.file(c.name));
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    }
    const Sound input = readSound(in);
    const Sound hosted = readSound(dir_.file("hosted.wav"));
    EXPECT_NE(hosted.samples, input.samples);
    EXPECT_EQ(readSound(dir_.file("own.wav")).samples, hosted.samples);
    EXPECT_EQ(readSound(dir_.file("own-block-1.wav")).samples, hosted.samples);
    EXPECT_EQ(readSound(dir_.file("host-only.wav")).samples, input.samples);
}

// In 3/4 the host's bar restarts the pattern every twelve sixteenths; with Bar
// set to four beats the meter changes nothing.
TEST_F(RenderVorlex, TheMeterMovesThePatternOnlyWithTheHostsBar) {
    const std::string in = drums();
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"four.wav", {}},
        {"three.wav", {"--meter", "3/4"}},
        {"three-four-beats.wav", {"--meter", "3/4", "--set", "bar=Four beats"}},
    };
    for (const auto& c : cases) {
        // Trigger 1 alone: a repeat at each bar line.
        std::vector<std::string> args = {"--program", "Basic Four Repeat", "--set", "trigger_5=0",
                                         "--set",     "trigger_9=0",       "--set", "trigger_13=0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in);
        args.push_back(dir_.file(c.name));
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    }
    const Sound four = readSound(dir_.file("four.wav"));
    EXPECT_EQ(readSound(dir_.file("three-four-beats.wav")).samples, four.samples);
    const Sound three = readSound(dir_.file("three.wav"));
    ASSERT_EQ(three.samples.size(), four.samples.size());
    // The first 3/4 bar plays as the first twelve sixteenths of 4/4; the second does not.
    const int64_t bar = 66150;
    bool sameFirst = true, sameSecond = true;
    for (int64_t f = 0; f < 2 * bar; ++f) {
        const bool same = three.at(f, 0) == four.at(f, 0) && three.at(f, 1) == four.at(f, 1);
        (f < bar ? sameFirst : sameSecond) = (f < bar ? sameFirst : sameSecond) && same;
    }
    EXPECT_TRUE(sameFirst);
    EXPECT_FALSE(sameSecond);
}

TEST_F(RenderVorlex, HeldKeyForcesARepeatAfterItsBlockBegins) {
    // "Retired" starts no repeats of its own; a held key (57: a quarter note) does.
    const std::string in = drums();
    RunResult r = run({"--program", "Retired", in, dir_.file("plain.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"--program", "Retired", "--note", "57:1:2", in, dir_.file("keyed.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound plain = readSound(dir_.file("plain.wav"));
    const Sound keyed = readSound(dir_.file("keyed.wav"));
    ASSERT_EQ(plain.samples.size(), keyed.samples.size());
    int64_t first = -1;
    for (int64_t f = 0; f < plain.frames() && first < 0; ++f) {
        for (int c = 0; c < 2; ++c) {
            if (plain.at(f, c) != keyed.at(f, c)) {
                first = f;
            }
        }
    }
    ASSERT_GE(first, 0) << "the key changed nothing";
    // At beat 1 itself, whose capture starts at gain 0.
    EXPECT_GE(first, 22050);
    EXPECT_LE(first, 22051);
}

TEST_F(RenderVorlex, OneSeedRendersTheSameFileAndAnotherSeedDiffers) {
    const std::string in = drums();
    for (const char* name : {"a.wav", "b.wav"}) {
        const RunResult r =
            run({"--seed", "3", "--program", "You Never Know", in, dir_.file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const RunResult r = run({"--seed", "4", "--program", "You Never Know", in, dir_.file("c.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> a = readBytes(dir_.file("a.wav"));
    EXPECT_EQ(a, readBytes(dir_.file("b.wav")));
    EXPECT_NE(a, readBytes(dir_.file("c.wav")));
}

// --- --set in every form -----------------------------------------------------------

struct SetCase {
    const char* name;
    std::vector<std::string> sets;
    int index;
    float value; // from 0 to 1
};

void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderVorlexSet : public RenderVorlex, public ::testing::WithParamInterface<SetCase> {
protected:
    float listed(const std::vector<std::string>& sets, int index, std::string& err) {
        std::vector<std::string> args;
        for (const std::string& s : sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        args.push_back("--list-params");
        const RunResult r = run(args);
        err = r.err;
        if (r.status != 0) {
            return -1.0f;
        }
        const std::vector<std::string> l = lines(r.out);
        int i = -1;
        float v = -1.0f;
        if (static_cast<size_t>(index) >= l.size() ||
            std::sscanf(l[static_cast<size_t>(index)].c_str(), "%d %*s", &i) != 1 || i != index) {
            return -2.0f;
        }
        // The name may hold a space ("Dir Mode"): the value is the first field with a point.
        std::istringstream fields(l[static_cast<size_t>(index)]);
        for (std::string f; fields >> f;) {
            if (f.find('.') != std::string::npos && std::sscanf(f.c_str(), "%f", &v) == 1) {
                break;
            }
        }
        return v;
    }
};

TEST_P(RenderVorlexSet, EachFormReachesItsParameter) {
    const SetCase& c = GetParam();
    std::string err;
    EXPECT_NEAR(listed(c.sets, c.index, err), c.value, 2e-6) << err;
}

const SetCase kSetCases[] = {
    // Today's forms: an index or the plug-in's name with a value from 0 to 1.
    {"IndexUnitValue", {"3=0.5"}, 3, 0.5f},
    {"ShortNameUnitValue", {"Length=0.3"}, 0, 0.3f},
    {"ShortNameIgnoringCase", {"VOLUME=0.5"}, 21, 0.5f},
    {"ShortNameWithAChoiceText", {"Length=1/2"}, 0, 12.0f / 14.0f},
    // A symbol or a long name with a natural value or a choice's text.
    {"SymbolChoiceText", {"loop_length=1/4"}, 0, 10.0f / 14.0f},
    {"SymbolHertz", {"lpf_frequency=800"}, 11, 0.482047f},
    {"SymbolWithUnit", {"lpf_frequency=800 Hz"}, 11, 0.482047f},
    {"LongNameWords", {"Mix Mode=Duck"}, 23, 0.5f},
    {"LongNameNumber", {"Effects Mix Mode=2"}, 23, 1.0f},
    {"SymbolDecibels", {"volume=-6"}, 21, 34.0f / 46.0f},
    {"UnitMakesAnyFormNatural", {"Volume=-6dB"}, 21, 34.0f / 46.0f},
    {"SymbolCount", {"repetitions=3"}, 3, 0.2f},
    {"SymbolBits", {"bit_resolution=8"}, 20, 0.625f},
    {"SymbolBitsFull", {"bit_resolution=24"}, 20, 1.0f},
    {"SwitchWord", {"triplets=on"}, 1, 1.0f},
    {"SwitchLabel", {"Dir Mode=Scatter"}, 7, 0.0f},
    {"TripletLengthsOnceTripletsAreOn", {"triplets=On", "loop_length=1/4T"}, 0, 17.0f / 21.0f},
    {"PercentWithSign", {"loop_randomize=25%"}, 2, 0.25f},
    {"TriggerSymbol", {"trigger_16=1"}, 39, 1.0f},
};

INSTANTIATE_TEST_SUITE_P(Forms, RenderVorlexSet, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderVorlex, BadSetNamesAndValuesGetOneLineAndTheNearest) {
    const struct {
        const char* set;
        const char* message;
    } cases[] = {
        {"loop_lenght=1/4", "no parameter 'loop_lenght' (did you mean 'loop_length'"},
        {"Loop Lenth=1/4", "did you mean 'Loop Length'"},
        {"lpf_frequency=5", "LPF Frequency takes 40 to 20000 Hz"},
        {"lpf_frequency=0x20", "LPF Frequency takes 40 to 20000 Hz"},
        {"Frequency=800", "could be any of 'LPF Frequency', 'HPF Frequency'"},
        {"Mix Mode=Dcuk", "(did you mean 'Duck'?)"},
        {"repetitions=2.5", "Repetitions takes 0 to 15, whole numbers"},
        {"bit_resolution=16", "Bit Resolution takes 1 to 12 or 24 bits"},
        {"Length=1.5", "value must be 0 to 1"},
        {"loop_length=1/4T", "did you mean '1/4'"},
        {"volume=-6Hz", "Volume takes -40 to 6 dB"},
        {"99=0.5", "no parameter '99' (it has 0 to 45"},
    };
    for (const auto& c : cases) {
        const RunResult r = run({"--set", c.set, "--list-params"});
        EXPECT_EQ(r.status, 2) << c.set;
        const std::vector<std::string> l = lines(r.err);
        ASSERT_EQ(l.size(), 1u) << r.err;
        EXPECT_NE(l[0].find(c.message), std::string::npos) << l[0];
        EXPECT_EQ(r.out, "") << c.set;
    }
}

TEST_F(RenderVorlex, ListsSymbolsRangesUnitsAndChoices) {
    const RunResult r = run({"--list-params"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 46u);
    for (const char* part : {"loop_length          Loop Length: 1/128, 1/128D",
                             "lpf_frequency        LPF Frequency: 40 to 20000 Hz, logarithmic",
                             "effects_mix_mode     Effects Mix Mode: Mix, Duck or Send",
                             "bit_resolution       Bit Resolution: 1 to 12 or 24 bits",
                             "volume_decay         Volume Decay: 0 to 6 dB/REP",
                             "trigger_16           Trigger 16: Off or On"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
}

// --- The tempo map moves the repeats' grid ------------------------------------------

TEST_F(RenderVorlex, TwoTempoMidiFileGivesRepeatsOnBothGrids) {
    // A click at the start of each bar: "Basic Four Repeat" replays its first quarter
    // note three times, so the clicks come back on every beat of the bar's own tempo.
    Sound clicks;
    clicks.channels = 1;
    clicks.sampleRate = 44100;
    clicks.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    clicks.samples.assign(88200 + 176400, 0.0f);
    for (int64_t bar : {0, 88200}) {
        for (int i = 0; i < 20; ++i) {
            clicks.samples[static_cast<size_t>(bar + i)] = 0.9f;
        }
    }
    ASSERT_TRUE(writeSound(dir_.file("clicks.wav"), clicks));
    // 120 bpm, then 60 bpm from beat 4.
    const uint8_t smf[] = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,
                           1,    0,    96,   'M',  'T',  'r',  'k',  0,    0,    0,    19,
                           0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x83, 0x00, 0xff, 0x51,
                           0x03, 0x0f, 0x42, 0x40, 0x00, 0xff, 0x2f, 0x00};
    writeBytes(dir_.file("two.mid"), std::vector<uint8_t>(smf, smf + sizeof smf));
    const RunResult r = run({"--program", "Basic Four Repeat", "--midi", dir_.file("two.mid"),
                             "--bars", "2", dir_.file("clicks.wav"), dir_.file("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = readSound(dir_.file("out.wav"));
    ASSERT_EQ(out.frames(), 88200 + 176400);
    std::vector<int64_t> onsets;
    int64_t last = -100000;
    for (int64_t f = 0; f < out.frames(); ++f) {
        if (std::fabs(out.at(f, 0)) > 0.3f) {
            if (f - last > 2000) {
                onsets.push_back(f);
            }
            last = f;
        }
    }
    // Beats of 22050 frames in the first bar, of 44100 in the second.
    const int64_t wanted[] = {0, 22050, 44100, 66150, 88200, 132300, 176400, 220500};
    ASSERT_EQ(onsets.size(), std::size(wanted)) << testing::PrintToString(onsets);
    for (size_t i = 0; i < onsets.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(onsets[i]), static_cast<double>(wanted[i]), 64.0)
            << "onset " << i;
    }
}

} // namespace
