// SPDX-License-Identifier: MIT
// The output side in the renderer's process: formats for long renders and
// special files as outputs.
#include "tests/render/test_support.h"

#include "tools/vorlex-render/atomic_file.h"
#include "tools/vorlex-render/options.h"
#include "tools/vorlex-render/sound_writer.h"

using namespace render_test;
using vorlex::render::AtomicFile;
using vorlex::render::formatForLength;
using vorlex::render::SoundWriter;

namespace {

struct LengthCase {
    const char* name;
    int format;
    int channels;
    int64_t frames;
    int wanted; // 0: refused
};

TEST(SoundWriter, FormatForTheLength) {
    const int64_t fourGiBOfStereoFloat = (int64_t)1 << 29; // 8 bytes a frame
    const LengthCase cases[] = {
        {"ShortWavStays", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100,
         SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"JustBelowStays", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2000000000,
         SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"LongWavIsRf64", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, fourGiBOfStereoFloat,
         SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {"LongWavexIsRf64", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 300000000,
         SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        {"LongAiffRefused", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, (int64_t)1 << 30, 0},
        {"LongAuRefused", SF_FORMAT_AU | SF_FORMAT_FLOAT, 2, fourGiBOfStereoFloat, 0},
        {"LongFlacStays", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, fourGiBOfStereoFloat,
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"LongW64Stays", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 8, fourGiBOfStereoFloat,
         SF_FORMAT_W64 | SF_FORMAT_DOUBLE},
    };
    for (const LengthCase& c : cases) {
        std::string error;
        EXPECT_EQ(formatForLength(c.format, c.channels, c.frames, error), c.wanted) << c.name;
        EXPECT_EQ(error.empty(), c.wanted != 0) << c.name << ": " << error;
    }
}

// A render that could have passed 4 GiB but was cut short stays a plain WAV
// with every frame readable.
TEST(SoundWriter, Rf64OutputThatStaysShortReadsBackWhole) {
    TempDir dir;
    const std::string path = dir.file("long.wav");
    const Sound signal = testSignal(2, 48000, 5000);
    std::vector<float> left(5000), right(5000);
    for (int i = 0; i < 5000; ++i) {
        left[(size_t)i] = signal.at(i, 0);
        right[(size_t)i] = signal.at(i, 1);
    }
    float* planar[2] = {left.data(), right.data()};
    {
        SoundWriter writer;
        writer.open(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, (int64_t)1 << 30);
        writer.write(planar, 5000);
        writer.commit();
    }
    const Sound back = readSound(path);
    EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    ASSERT_EQ(back.frames(), 5000);
    EXPECT_EQ(back.samples, signal.samples);
}

TEST(SoundWriter, RefusalComesBeforeAnyFileExists) {
    TempDir dir;
    SoundWriter writer;
    EXPECT_THROW(writer.open(dir.file("x.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100,
                             (int64_t)1 << 31),
                 vorlex::render::UsageError);
    EXPECT_TRUE(dir.entries().empty());
}

// /dev/null must be written, never replaced by a renamed file (the test runs as
// root in CI, where a rename into /dev would succeed).
TEST(AtomicFile, CharacterDeviceIsWrittenInPlace) {
    AtomicFile file;
    std::string error;
    ASSERT_TRUE(file.open("/dev/null", error)) << error;
    if (!file.isDirect()) {
        file.discard();
        FAIL() << "/dev/null would be replaced";
    }
    EXPECT_TRUE(file.writeAll("abc", 3, error)) << error;
    EXPECT_TRUE(file.commit(error)) << error;
    struct stat st {};
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // The whole renderer, now that it is known to write in place.
    TempDir dir;
    const RunResult r =
        runRender({"--plugin", TEST_PLUGIN_PATH, "--generate", "sine", "--bars", "1", "/dev/null",
                   "--png", "/dev/null", "--save-fxp", "/dev/null"},
                  dir.path());
    EXPECT_EQ(r.status, 2) << r.err; // one file named for three outputs
    const RunResult plain =
        runRender({"--plugin", TEST_PLUGIN_PATH, "--generate", "sine", "--bars", "1", "/dev/null"},
                  dir.path());
    EXPECT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

} // namespace
