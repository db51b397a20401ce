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
    ASSERT_EQ(fxb.size(), 160u + 7956u); // the bank chunk with its extension
    ASSERT_EQ(fxp.size(), 60u + 268u);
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

} // namespace
