// SPDX-License-Identifier: MIT
// vorlex-render's files and streams: formats by extension, standard input and
// output, several inputs, damaged inputs, exit statuses, signals, suggestions and
// a MIDI file's tempo map. Run as a user would, against the test plug-in.
#include "tests/render/test_support.h"

#include "tools/vorlex-render/options.h"
#include "vorlex_version.h"

#include <csignal>
#include <regex>
#include <thread>

using namespace render_test;

namespace {

// Runs the renderer as a separate process and judges it by what it leaves behind: exit status,
// standard error, the files in a scratch directory and the test plug-in's log. The fixture
// supplies that directory and two ways to start the program, directly with an argument list or
// through a shell line when pipes and redirections matter. Parameterised fixtures derive from it
// and feed tables of cases through one test body each. Most tests write an input, run the program,
// then read the result back and compare format, length and samples. The last group builds small
// MIDI files by hand and checks block positions in the log.
const std::string kPlugin = TEST_PLUGIN_PATH;
const std::string kExe = VORLEX_RENDER_EXE;

class RenderIo : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so nothing runs with an empty
    // scratch path.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    // Goes through no shell, so arguments need no quoting. A log path given here is where the test
    // plug-in's "block" and "event" lines are read from afterwards.
    RunResult run(const std::vector<std::string>& args, const std::string& log = "") {
        return runRender(args, dir_.path(), log);
    }
    // A shell line in the scratch directory, with $R the renderer and $P the plug-in.
    int shell(const std::string& line) {
        // The assignments stand as a command of their own before the last &&, so R and P are set
        // by the time the line expands them. A failed cd stops everything and shows up as a
        // non-zero status.
        const std::string cmd =
            "cd '" + dir_.path() + "' && R='" + kExe + "' P='" + kPlugin + "' && " + line;
        // Two shells are involved: std::system starts one, which starts the inner /bin/sh with the
        // command in double quotes. The result is the status of the line's last command, so for a
        // pipeline it is that of the final cat or head; tests that need the renderer's own status
        // write $? to a file named rc. A shell that did not exit normally gives -1.
        const int rc = std::system(("/bin/sh -c \"" + escape(cmd) + "\"").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Protects the four characters that keep a meaning inside double quotes. Without it the outer
    // shell would expand $R, $P and $? before the inner one has set them: "$R in.wav" has to
    // travel as "\$R in.wav".
    static std::string escape(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') {
                out += '\\';
            }
            out += c;
        }
        return out;
    }
    // Writes the usual input, in.wav, and returns its path. The check is an EXPECT because
    // GoogleTest's ASSERT macros return without a value and so cannot be used in a function that
    // returns one.
    std::string in(int channels = 2, int rate = 44100, int64_t frames = 8000) {
        std::string path = dir_.file("in.wav");
        EXPECT_TRUE(writeSound(path, testSignal(channels, rate, frames)));
        return path;
    }
    // GoogleTest builds a new fixture object for each test, so tests do not share this member.
    // Several of them compare the complete list of entries, so any extra file a test creates here
    // has to be accounted for.
    TempDir dir_;
};

// Holds only if standard error is exactly one line, starts with the program's error prefix and
// contains the given part. A second line, even a warning or a progress line, makes it false.
bool oneErrorLine(const RunResult& r, const std::string& part) {
    const std::vector<std::string> l = lines(r.err);
    return l.size() == 1 && l[0].rfind("vorlex-render: error: ", 0) == 0 &&
           l[0].find(part) != std::string::npos;
}

// --- The output's format -------------------------------------------------------

struct FormatCase {
    const char* name;
    const char* file;              // output name
    std::vector<std::string> args; // extra options
    int rate;
    // A libsndfile format word, container and sample encoding combined, compared whole with what
    // the finished file reports.
    int format;    // read back
    bool lossless; // same frame count and samples to 24-bit precision
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter;
// otherwise a failure would show the struct as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderFormatByExtension : public RenderIo,
                                public ::testing::WithParamInterface<FormatCase> {};

// Renders with --bypass, so the output should hold the input's own samples and any difference
// comes from the file format. The extra options are appended after the two file names, which also
// requires the parser to accept options in that position.
TEST_P(RenderFormatByExtension, WritesWhatTheNameSaysAndReadsBack) {
    const FormatCase& c = GetParam();
    // The input takes the case's rate because the output is expected to keep it; the Opus case
    // needs 48000, as 44100 is refused for that format.
    const Sound dry = testSignal(2, c.rate, 9000);
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), dry));
    std::vector<std::string> args = {"--bypass", "--quiet", dir_.file("in.wav"), dir_.file(c.file)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Sound got = readSound(dir_.file(c.file));
    EXPECT_EQ(got.format, c.format) << std::hex << got.format;
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.sampleRate, c.rate);
    if (c.lossless) {
        // Has to be fatal: the loop below indexes the input by the output's sample count and would
        // run past its end if the output were longer.
        ASSERT_EQ(got.frames(), dry.frames());
        const int sub = c.format & SF_FORMAT_SUBMASK;
        // Allows one step of the stored integer format: 1/32768 for 16 bits, 1/128 for 8 bits.
        // Float must match exactly. The remaining encodings, 24 and 32 bits, share 1/8388608,
        // which is one step at 24 bits.
        const float tolerance = sub == SF_FORMAT_PCM_16   ? 1.0f / 32768
                                : sub == SF_FORMAT_PCM_U8 ? 1.0f / 128
                                : sub == SF_FORMAT_FLOAT  ? 0.0f
                                                          : 1.0f / 8388608;
        for (size_t i = 0; i < got.samples.size(); ++i) {
            ASSERT_NEAR(got.samples[i], dry.samples[i], tolerance) << i;
        }
    } else {
        // Encoders add padding; the sound is still about as long.
        EXPECT_NEAR(static_cast<double>(got.frames()), 9000.0, 2500.0);
    }
}

// Each name becomes part of a test name, so it must be unique and made of letters and digits. WAV
// at its default float reads back as WAVEX, while --bits 16 and 8 read back as plain WAV.
// "out.AIF" shows that the case of an extension does not matter, and "out.wav" with --format flac
// that the option wins over the name.
const FormatCase kFormatCases[] = {
    {"Wav", "out.wav", {}, 44100, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
    {"Flac", "out.flac", {}, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
    {"Ogg", "out.ogg", {}, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    {"Opus", "out.opus", {}, 48000, SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
    {"Mp3", "out.mp3", {}, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
    {"Aiff", "out.aiff", {}, 44100, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true},
    {"Aif", "out.AIF", {}, 44100, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true},
    {"W64", "out.w64", {}, 44100, SF_FORMAT_W64 | SF_FORMAT_FLOAT, true},
    {"Caf", "out.caf", {}, 44100, SF_FORMAT_CAF | SF_FORMAT_FLOAT, true},
    {"Au", "out.au", {}, 44100, SF_FORMAT_AU | SF_FORMAT_FLOAT, true},
    {"NoExtensionIsWav", "out", {}, 44100, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
    {"FormatOverridesExtension",
     "out.wav",
     {"--format", "flac"},
     44100,
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     true},
    {"Rf64ByName", "out.rf64", {}, 44100, SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true},
    {"Bits16", "out.wav", {"--bits", "16"}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
    {"Bits8WavUnsigned", "out.wav", {"--bits=8"}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
    {"Bits16Flac", "out.flac", {"--bits", "16"}, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
    {"Bits32Aiff", "out.aiff", {"--bits", "32"}, 44100, SF_FORMAT_AIFF | SF_FORMAT_PCM_32, true},
};

// Names the tests after the cases instead of by index, so one can be picked with a filter and
// inserting a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, RenderFormatByExtension, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No --bits is given, so the 16 bits of the FLAC input must carry over to the AIFF output. The
// Aiff case in the table above ends up as float, so this result comes from the input and not from
// a fixed default for the container.
TEST_F(RenderIo, IntegerInputKeepsItsSamplesInAnotherLosslessFormat) {
    Sound s = testSignal(1, 22050, 3000);
    s.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    ASSERT_TRUE(writeSound(dir_.file("in.flac"), s));
    const RunResult r = run({"--bypass", dir_.file("in.flac"), dir_.file("out.aiff")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readSound(dir_.file("out.aiff")).format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
}

struct RefusedCase {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    int rate;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderRefusedFormat : public RenderIo, public ::testing::WithParamInterface<RefusedCase> {};

// Runs with the plug-in rather than --bypass, because its log is the witness: a "block " line
// would mean that audio was processed before the refusal.
TEST_P(RenderRefusedFormat, OneLineBeforeRenderingAndNothingWritten) {
    const RefusedCase& c = GetParam();
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), testSignal(2, c.rate, 1000)));
    // Taken after the input is written and before the run, so the comparison at the end catches an
    // output file as well as a leftover temporary one.
    const std::set<std::string> before = dir_.entries();
    std::vector<std::string> args = {"--plugin", kPlugin, dir_.file("in.wav"), dir_.file(c.file)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string log = dir_.file("plugin.log");
    const RunResult r = run(args, log);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(oneErrorLine(r, c.message)) << r.err;
    EXPECT_EQ(readText(log).find("block "), std::string::npos) << "it rendered";
    std::set<std::string> after = dir_.entries();
    // The log is this test's own by-product and not an output. Erasing a name that is absent does
    // nothing, so a run that stops before loading the plug-in is covered too.
    after.erase("plugin.log");
    EXPECT_EQ(after, before);
}

// Messages are fragments, searched for anywhere in the error line. The rate matters to the Opus
// row, where 44100 itself is the reason for the refusal.
const RefusedCase kRefused[] = {
    {"UnknownExtension", "out.xyz", {}, 44100, "no format is known for the extension '.xyz'"},
    {"NearExtension", "out.falc", {}, 44100, "did you mean 'flac'?"},
    {"UnknownFormat", "out.wav", {"--format", "mp4"}, 44100, "unknown format 'mp4'"},
    {"OpusAtCdRate", "out.opus", {}, 44100, "Opus only supports sample rates of 8000"},
    {"BitsOnLossy", "out.ogg", {"--bits", "16"}, 44100, "--bits does not apply to 'ogg'"},
    {"FloatFlac", "out.flac", {"--float"}, 44100, "cannot write 'flac'"},
    {"BitsAndFloat", "out.wav", {"--float", "--bits", "24"}, 44100, "give one"},
    {"BitsOdd", "out.wav", {"--bits", "12"}, 44100, "--bits must be 8, 16, 24 or 32"},
    {"BitsZero", "out.wav", {"--bits", "0"}, 44100, "--bits must be"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderRefusedFormat, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Standard input and output ---------------------------------------------------

TEST_F(RenderIo, DashReadsStandardInputAndWritesStandardOutputAsWav) {
    in(2, 44100, 7000);
    ASSERT_EQ(0, shell("$R --plugin \"$P\" in.wav ref.wav"));
    // Both ends pipes: the WAV stream has a header of its own, with the length.
    ASSERT_EQ(0, shell("{ cat in.wav | $R --plugin \"$P\" - -; echo $? > rc; } | cat > piped.wav"));
    // The status of that pipeline is the last cat's, so the renderer's own status is passed on
    // through this file.
    EXPECT_EQ(readText(dir_.file("rc")), "0\n");
    const Sound ref = readSound(dir_.file("ref.wav"));
    const Sound piped = readSound(dir_.file("piped.wav"));
    EXPECT_EQ(piped.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    ASSERT_EQ(piped.frames(), 7000);
    EXPECT_EQ(piped.samples, ref.samples);
    // Integer samples in the stream, and a stream into a regular file.
    ASSERT_EQ(0, shell("$R --plugin \"$P\" --bits 16 in.wav - | cat > piped16.wav"));
    const Sound p16 = readSound(dir_.file("piped16.wav"));
    EXPECT_EQ(p16.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(p16.frames(), 7000);
    ASSERT_EQ(0, shell("$R --plugin \"$P\" in.wav - > file.wav"));
    EXPECT_EQ(readSound(dir_.file("file.wav")).samples, ref.samples);
    // Standard input that is a regular file.
    ASSERT_EQ(0, shell("$R --plugin \"$P\" - fromfile.wav < in.wav"));
    EXPECT_EQ(readSound(dir_.file("fromfile.wav")).samples, ref.samples);
}

// Standard error is captured apart from standard output, so a stray message is caught in either
// place: as text in err.txt or as damage to the FLAC stream.
TEST_F(RenderIo, StandardOutputTakesOtherFormatsAndNothingElse) {
    in(2, 44100, 7000);
    ASSERT_EQ(0, shell("$R --bypass --format flac in.wav - 2>err.txt | cat > out.flac"));
    EXPECT_EQ(readText(dir_.file("err.txt")), "");
    const Sound flac = readSound(dir_.file("out.flac"));
    EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(flac.frames(), 7000);
    // Formats finished by seeking back cannot go to a pipe.
    ASSERT_EQ(0, shell("{ $R --bypass --format aiff in.wav -; echo $? > rc; } 2>err.txt | cat"));
    // The refusal is status 2, the one used for unusable arguments and inputs, and not the 1 of a
    // failed write.
    EXPECT_EQ(readText(dir_.file("rc")), "2\n");
    EXPECT_NE(readText(dir_.file("err.txt")).find("cannot stream"), std::string::npos);
    // Standard input from a terminal-less empty pipe is not audio.
    EXPECT_EQ(2, shell("printf '' | $R --bypass - out.wav 2>err.txt"));
    EXPECT_NE(readText(dir_.file("err.txt")).find("cannot read standard input"), std::string::npos);
}

// --- Several inputs ----------------------------------------------------------------

TEST_F(RenderIo, SeveralInputsIntoAFolderOneBadFileDoesNotStopTheOthers) {
    ASSERT_TRUE(writeSound(dir_.file("a.wav"), testSignal(2, 44100, 3000)));
    Sound c = testSignal(1, 48000, 2000);
    c.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    ASSERT_TRUE(writeSound(dir_.file("c.flac"), c));
    // Nine bytes of plain text under a .wav name: the file exists and opens, but its content is
    // not audio.
    writeBytes(dir_.file("b.wav"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    ASSERT_EQ(0, mkdir(dir_.file("out").c_str(), 0755));

    RunResult r = run({"--plugin", kPlugin, "--output-dir", dir_.file("out"), dir_.file("a.wav"),
                       dir_.file("b.wav"), dir_.file("c.flac")});
    // One bad input decides the status of the whole run, even though the other two files are
    // rendered.
    EXPECT_EQ(r.status, 2);
    // The lines follow the order of the inputs. The counter is the position in the list and not a
    // count of successes, so the third input is [3/3] although the second produced nothing.
    const std::vector<std::string> l = lines(r.err);
    ASSERT_EQ(l.size(), 3u) << r.err;
    EXPECT_NE(l[0].find("[1/3]"), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("out/a.wav"), std::string::npos) << l[0];
    EXPECT_EQ(l[1].rfind("vorlex-render: error: cannot read '" + dir_.file("b.wav") + "'", 0), 0u)
        << l[1];
    EXPECT_NE(l[2].find("[3/3]"), std::string::npos) << l[2];
    // Also shows that neither a partial b.wav nor a temporary file stays in the folder.
    const std::set<std::string> wanted = {"a.wav", "c.flac"};
    EXPECT_EQ(dir_.entries("out"), wanted);
    EXPECT_EQ(readSound(dir_.file("out/c.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(readSound(dir_.file("out/c.flac")).frames(), 2000);

    // --format gives every output its extension; all good is status 0, and --quiet is silent.
    r = run({"--plugin", kPlugin, "--quiet", "--format", "ogg", "--output-dir",
             dir_.file("out") + "/", dir_.file("a.wav"), dir_.file("c.flac")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readSound(dir_.file("out/a.ogg")).format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(readSound(dir_.file("out/c.ogg")).sampleRate, 48000);
}

// These refusals concern the set of inputs and outputs as a whole, so each must give a single
// error line and not one per file.
TEST_F(RenderIo, SeveralInputsRefusedAsAWhole) {
    ASSERT_TRUE(writeSound(dir_.file("a.wav"), testSignal(2, 44100, 1000)));
    ASSERT_EQ(0, mkdir(dir_.file("sub").c_str(), 0755));
    ASSERT_TRUE(writeSound(dir_.file("sub/a.wav"), testSignal(2, 44100, 1000)));
    // In the second row both inputs are named a.wav in different folders, so they would map to the
    // same name in the output folder. The last row gives a folder and a single output file at
    // once.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--output-dir", dir_.file("none"), dir_.file("a.wav")}, "is not a directory"},
        {{"--output-dir", dir_.file("sub"), dir_.file("a.wav"), dir_.file("sub/a.wav")},
         "two inputs would render to"},
        {{dir_.file("a.wav"), dir_.file("x.wav"), dir_.file("y.wav")}, "give --output-dir DIR"},
        {{"--output-dir", dir_.file("sub"), "-o", dir_.file("x.wav"), dir_.file("a.wav")},
         "do not combine"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--bypass"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(oneErrorLine(r, c.message)) << r.err;
    }
    // An output that is its own input is refused rather than replaced while being read.
    const RunResult r = run({"--bypass", "--output-dir", dir_.file("sub"), dir_.file("sub/a.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    // Reading all 1000 frames back shows that the refusal came before the input was touched.
    EXPECT_EQ(readSound(dir_.file("sub/a.wav")).frames(), 1000);
}

// --- Damaged input ---------------------------------------------------------------

TEST_F(RenderIo, DamagedOggEndsWhereItsDataDoes) {
    Sound s = testSignal(2, 44100, 88200);
    s.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    ASSERT_TRUE(writeSound(dir_.file("whole.ogg"), s));
    std::vector<uint8_t> bytes = readBytes(dir_.file("whole.ogg"));
    // Keeps the fixture meaningful: a third of the file must still hold the Vorbis headers and a
    // fair amount of audio.
    ASSERT_GT(bytes.size(), 20000u);
    bytes.resize(bytes.size() / 3);
    writeBytes(dir_.file("cut.ogg"), bytes);
    // libsndfile cannot tell this file's length: it answers 2^63 - 1.
    SF_INFO info{};
    // Opens the cut file with libsndfile directly to confirm that it reports an absurd length. If
    // a library version answered sensibly, the test would no longer exercise the bound, so the
    // check below stops it instead of letting it pass for nothing.
    SNDFILE* f = sf_open(dir_.file("cut.ogg").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    ASSERT_GT(info.frames, 1000000000) << "the fixture no longer shows the fault";

    // A watchdog, not a timing: without the bound the render would fill the disk.
    ASSERT_EQ(0, shell("timeout 60 $R --bypass cut.ogg out.wav 2>err.txt"));
    const std::vector<std::string> err = lines(readText(dir_.file("err.txt")));
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].rfind("vorlex-render: warning: 'cut.ogg' is damaged", 0), 0u) << err[0];
    const Sound out = readSound(dir_.file("out.wav"));
    // The lower limit shows that audio before the cut was kept, the upper one that the render did
    // not go on for the original length.
    EXPECT_GT(out.frames(), 1000);
    EXPECT_LT(out.frames(), 88200);

    // With --bars the render keeps its length, silent past the damage.
    ASSERT_EQ(0, shell("timeout 60 $R --bypass --bars 2 cut.ogg out2.wav 2>/dev/null"));
    // Two bars are 8 beats, and at 120 bpm a beat is 22050 frames: 8 * 22050 = 176400, twice the
    // 88200 frames of the undamaged sound.
    EXPECT_EQ(readSound(dir_.file("out2.wav")).frames(), 2 * 88200);

    // Nothing readable at all is an input that cannot be used. (libvorbis keeps what it
    // allocated when libsndfile gives up on the file, so leak checks are off for this run.)
    bytes.resize(200);
    writeBytes(dir_.file("head.ogg"), bytes);
    EXPECT_EQ(2, shell("LSAN_OPTIONS=detect_leaks=0 $R --bypass head.ogg out3.wav 2>err.txt"));
    EXPECT_EQ(lines(readText(dir_.file("err.txt"))).size(), 1u) << readText(dir_.file("err.txt"));
    EXPECT_FALSE(std::ifstream(dir_.file("out3.wav")).good());
}

// The FLAC header still announces 20000 frames while half of the bytes are gone. That counts as a
// warning and not an error: status 0, one line on standard error and a shorter output.
TEST_F(RenderIo, FileShorterThanItsHeaderIsRenderedAsFarAsItGoes) {
    Sound s = testSignal(2, 44100, 20000);
    s.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    ASSERT_TRUE(writeSound(dir_.file("whole.flac"), s));
    std::vector<uint8_t> bytes = readBytes(dir_.file("whole.flac"));
    bytes.resize(bytes.size() / 2);
    writeBytes(dir_.file("cut.flac"), bytes);
    const RunResult r = run({"--bypass", dir_.file("cut.flac"), dir_.file("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("warning:"), std::string::npos);
    const Sound out = readSound(dir_.file("out.wav"));
    EXPECT_GT(out.frames(), 0);
    EXPECT_LT(out.frames(), 20000);
}

// --- Exit statuses ---------------------------------------------------------------

TEST_F(RenderIo, EveryWriteFailureHasTheSameStatus) {
    in();
    const std::vector<std::vector<std::string>> cases = {
        {dir_.file("in.wav"), "/dev/full"},
        {"--format", "flac", dir_.file("in.wav"), "/dev/full"},
        {"--bits", "16", dir_.file("in.wav"), "/dev/full"},
        {dir_.file("in.wav"), "--png", "/dev/full"},
        {"--save-fxp", "/dev/full"},
        {"--save-fxb", "/dev/full"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--plugin", kPlugin};
        args.insert(args.end(), c.begin(), c.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c) << r.err;
        // libsndfile's FLAC encoder words the failure its own way.
        EXPECT_TRUE(oneErrorLine(r, "cannot write '/dev/full'")) << r.err;
    }
    // A reader that goes away is a failed write too.
    ASSERT_EQ(0, shell("{ $R --plugin \"$P\" --bars 1000 in.wav - 2>err.txt; echo $? > rc; } | "
                       "head -c 100 > /dev/null"));
    // A thousand bars are some 88 million frames, far more than head and the pipe's buffer take,
    // so the write is certain to hit the closed pipe. Status 1 also shows that the program handled
    // the failure itself; death by SIGPIPE would have made the shell report 141.
    EXPECT_EQ(readText(dir_.file("rc")), "1\n");
    EXPECT_NE(readText(dir_.file("err.txt")).find("Broken pipe"), std::string::npos);
}

class RenderSignals : public RenderIo, public ::testing::WithParamInterface<int> {};

// Starts the renderer directly and not through a shell, so that the process id belongs to it and
// the signal reaches it.
TEST_P(RenderSignals, RemovesTheTemporaryFileAndExitsWithTheSignal) {
    const int sig = GetParam();
    const std::string out = dir_.file("long.wav");
    // Long enough to be still running when the signal arrives: at 30 bpm a beat lasts 2 seconds,
    // so 10000 bars of four beats are 80000 seconds of sound.
    std::vector<std::string> argv = {kExe,      "--bypass", "--quiet", "--generate", "sine",
                                     "--tempo", "30",       "--bars",  "10000",      out};
    // The spawn call wants an array of char pointers closed by a null. These point into the
    // strings of argv, which therefore must stay unchanged and alive until the call has returned.
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (auto& a : argv) {
        cargv.push_back(const_cast<char*>(a.c_str()));
    }
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's descriptor 2 to a file, which is how its message can be read after it has
    // gone.
    posix_spawn_file_actions_addopen(&actions, 2, dir_.file("err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);
    // Until the temporary file has begun to fill.
    bool writing = false;
    // Gives up after 2000 rounds of 10 ms, about 20 seconds. More than 100000 bytes in the
    // temporary file means that rendering is under way, so the signal lands where there is
    // something to clean up.
    for (int i = 0; i < 2000 && !writing; ++i) {
        for (const std::string& e : dir_.entries()) {
            struct stat st {};
            if (e.rfind(".long.wav.tmp-", 0) == 0 && stat(dir_.file(e).c_str(), &st) == 0 &&
                st.st_size > 100000) {
                writing = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not fatal on purpose: leaving the test here would skip the kill and the wait below and leave
    // a very long render running.
    EXPECT_TRUE(writing);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // The program must catch the signal, clean up and exit by itself; if the signal simply killed
    // it, this would be false. The status follows the shell convention: SIGINT is 2, so 130, and
    // SIGTERM is 15, so 143.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_TRUE(oneErrorLine({0, "", readText(dir_.file("err.txt"))}, "stopped by SIG"));
    // Neither the temporary file nor an unfinished long.wav may remain, only the error file made
    // by this test.
    const std::set<std::string> left = {"err.txt"};
    EXPECT_EQ(dir_.entries(), left);
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderSignals, ::testing::Values(SIGHUP, SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGHUP   ? "Hangup"
                                                : info.param == SIGINT ? "Interrupt"
                                                                       : "Terminate");
                         });

// --- Suggestions and numbers -------------------------------------------------------

TEST_F(RenderIo, MistypedNamesGetTheNearestOnes) {
    in();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--tmpo", "120"}, "unknown option '--tmpo' (did you mean '--tempo'?)"},
        {{"--block_size=64"}, "did you mean '--block-size'?"},
        {{"--midi-file", "x.mid"}, "did you mean '--midi'?"},
        {{"--program", "Quiet Lft"}, "no program 'Quiet Lft' (did you mean 'Quiet Left'?)"},
        {{"--program", "loud both!"}, "did you mean 'Loud Both'?"},
        {{"--set", "Gian=0.5"}, "no parameter 'Gian' (did you mean 'Gain'?)"},
        {{"--generate", "drum"}, "unknown kind 'drum' (did you mean 'drums'?)"},
        {{"--format", "flak"}, "did you mean 'flac'?"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--plugin", kPlugin};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A generated sound takes the place of an input file, so this row gets only the output
        // name.
        if (c.args[0] != "--generate") {
            args.push_back(dir_.file("in.wav"));
        }
        args.push_back(dir_.file("out.wav"));
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(oneErrorLine(r, c.message)) << r.err;
    }
    // Nothing near: no guess.
    const RunResult r = run({"--plugin", kPlugin, "--program", "Xylophone", "--list-programs"});
    EXPECT_TRUE(oneErrorLine(r, "no program 'Xylophone' (see --list-programs)")) << r.err;
}

TEST_F(RenderIo, NumbersArePlainDecimal) {
    in();
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces that follow are then converted to that type.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--bars", "0x10"},
                                                {"--seed", "0x10"},
                                                {"--block-size", "0b11"},
                                                {"--tempo", "inf"},
                                                {"--tempo", "12,5"},
                                                {"--start", "1e"},
                                                {"--note", "0x3c:0:1"},
                                                {"--sample-rate", "4.8e4"}}) {
        std::vector<std::string> args = {"--plugin", kPlugin};
        args.insert(args.end(), bad.begin(), bad.end());
        // The sample rate is tried with a generated sine, the other rows with the input file.
        args.push_back(bad[0] == "--sample-rate" ? "--generate=sine" : dir_.file("in.wav"));
        args.push_back(dir_.file("out.wav"));
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << bad[1];
        EXPECT_TRUE(oneErrorLine(r, "is not a")) << r.err;
    }
    // Decimal forms that are numbers.
    const RunResult r = run({"--plugin", kPlugin, "--quiet", "--tempo", "1.2e2", "--bars", "+.5",
                             "--block-size", "0064", dir_.file("in.wav"), dir_.file("out.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Shows that the odd spellings were read as numbers: "+.5" bars are 2 beats, and at "1.2e2",
    // 120 bpm, they last one second, 44100 frames.
    EXPECT_EQ(readSound(dir_.file("out.wav")).frames(), 44100);
}

TEST_F(RenderIo, VersionAndAHelpThatNamesEveryOption) {
    RunResult r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("vorlex-render ") + kVorlexVersionString + "\n");
    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // The names come from the program's own option list, so an option added there without a line
    // in the help fails here.
    for (const std::string& name : vorlex::render::optionNames()) {
        EXPECT_NE(r.out.find(name), std::string::npos) << name << " is not in --help";
    }
    r = run({"--quiet=yes", "--version"});
    EXPECT_TRUE(oneErrorLine(r, "takes no value")) << r.err;
    r = run({"--tempo", "100", "--tempo", "120", "--generate", "sine", dir_.file("x.wav")});
    EXPECT_TRUE(oneErrorLine(r, "--tempo given twice")) << r.err;
}

// Long options named anywhere in a text.
std::set<std::string> longOptions(const std::string& text) {
    std::set<std::string> names;
    // The last character must be a letter or digit, so punctuation around a name is left out:
    // "--block-size=N" gives "--block-size". At least two characters have to follow the dashes.
    const std::regex option("--[a-z][a-z0-9-]*[a-z0-9]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        names.insert(it->str());
    }
    return names;
}

// Compares the two texts in both directions, so an option missing from either one is reported by
// name.
TEST_F(RenderIo, ManualPageNamesTheOptionsTheHelpNames) {
    const RunResult r = run({"--help"});
    ASSERT_EQ(r.status, 0);
    std::string page = readText(std::string(VORLEX_SOURCE_DIR) + "/docs/vorlex-render.1");
    ASSERT_FALSE(page.empty());
    // The page's source writes a hyphen as a backslash and a dash, so "\-\-bars" has to become
    // "--bars" before names can be found. The search resumes at the replaced position, which now
    // holds a plain dash and cannot match again.
    for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
        page.replace(at, 2, "-");
    }
    const std::set<std::string> help = longOptions(r.out), manual = longOptions(page);
    // Guards against a passing test that compared nothing: had the pattern found no names, both
    // loops below would be empty.
    EXPECT_GT(help.size(), 25u);
    for (const std::string& name : help) {
        EXPECT_TRUE(manual.count(name)) << name << " is in --help, not in the manual page";
    }
    for (const std::string& name : manual) {
        EXPECT_TRUE(help.count(name)) << name << " is in the manual page, not in --help";
    }
    // The version on the page is the program's.
    EXPECT_NE(page.find(std::string("\"Vorlex ") + kVorlexVersionString + "\""), std::string::npos);
}

// --- A MIDI file's tempo map ---------------------------------------------------------

// A format 0 file with one track, 96 ticks per beat.
std::vector<uint8_t> smf(const std::vector<uint8_t>& track) {
    // The explicit length is needed because the text contains zero bytes, at the first of which a
    // plain C string would end. The 18 bytes are the 14-byte header chunk and the four letters
    // that open the track.
    std::string out("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18);
    const auto n = static_cast<uint32_t>(track.size());
    // Writes the track's length as four bytes, highest first, as MIDI files require. The 24-byte
    // track of kTwoTempos gives 0, 0, 0, 24.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(n >> shift));
    }
    out.append(track.begin(), track.end());
    return std::vector<uint8_t>(out.begin(), out.end());
}

// 96 ticks per beat: 120 bpm, 60 bpm from beat 4 (tick 384 = 0x83 0x00), a note at beat 6.
const std::vector<uint8_t> kTwoTempos = {
    0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,       // 500000 us: 120 bpm
    0x83, 0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, // beat 4: 1000000 us, 60 bpm
    0x81, 0x40, 0x90, 0x3c, 0x40,                   // beat 6
    0x00, 0xff, 0x2f, 0x00};

TEST_F(RenderIo, MidiTempoMapDrivesTheTransportBlocksAndEvents) {
    // Times in the track are distances from the previous event: 0x83 0x00 is 3 * 128 = 384 ticks,
    // 4 beats, and 0x81 0x40 is 128 + 64 = 192 ticks, 2 more, which puts the note at beat 6.
    writeBytes(dir_.file("two.mid"), smf(kTwoTempos));
    // Ten frames are enough, since --bars sets the length of the render and not the input.
    in(2, 44100, 10);
    const std::string log = dir_.file("plugin.log");
    // Two bars: 4 beats at 120 (88200 frames), 4 at 60 (176400).
    RunResult r = run({"--plugin", kPlugin, "--block-size", "1000", "--bars", "2", "--midi",
                       dir_.file("two.mid"), dir_.file("in.wav"), dir_.file("out.wav")},
                      log);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readSound(dir_.file("out.wav")).frames(), 88200 + 176400);
    // The expected start of the next block, advanced by each block's own length. Comparing it with
    // the logged position reveals gaps, overlaps and repeats.
    int64_t frame = 0;
    bool sawChange = false;
    std::string event;
    for (const std::string& line : lines(readText(log))) {
        // Keeps the last event line; the file holds a single note, so that is the one compared
        // after the loop.
        if (line.rfind("event ", 0) == 0) {
            event = line;
        }
        if (line.rfind("block ", 0) != 0) {
            continue;
        }
        long index = 0;
        int frames = 0, flags = 0, num = 0, den = 0;
        double samplePos = 0, ppq = 0, tempo = 0, sr = 0;
        ASSERT_EQ(9, std::sscanf(line.c_str(), "block %ld %d %lf %lf %lf %lf %d %d %d", &index,
                                 &frames, &samplePos, &ppq, &tempo, &sr, &flags, &num, &den));
        EXPECT_EQ(samplePos, static_cast<double>(frame));
        // Before the change a beat is 22050 frames, after it 44100, and the beat position
        // continues from 4 without a jump. Frame 88200 itself belongs to the slower part.
        if (frame < 88200) {
            EXPECT_EQ(tempo, 120.0) << line;
            EXPECT_NEAR(ppq, frame / 22050.0, 1e-9) << line;
            EXPECT_LE(frame + frames, 88200) << "a block spans the tempo change";
        } else {
            // Stays true once a block has started exactly on the change, which needs the block
            // before it to be cut short: 88 * 1000 + 200 = 88200.
            sawChange = sawChange || frame == 88200;
            EXPECT_EQ(tempo, 60.0) << line;
            EXPECT_NEAR(ppq, 4.0 + (frame - 88200) / 44100.0, 1e-9) << line;
        }
        frame += frames;
    }
    EXPECT_TRUE(sawChange) << "no block starts on the change";
    // The blocks add up to the whole output, so the plug-in was asked for no frames beyond the
    // end.
    EXPECT_EQ(frame, 88200 + 176400);
    // The note at beat 6 sits at 88200 + 2 * 44100 = 176400. Blocks 0 to 87 are full, block
    // 88 has 200 frames and ends at the change, so the note is 200 frames into block 177.
    EXPECT_EQ(event, "event 177 200 144 60 64");

    // --tempo sets one tempo and the map is left alone.
    r = run({"--plugin", kPlugin, "--tempo", "120", "--bars", "2", "--midi", dir_.file("two.mid"),
             dir_.file("in.wav"), dir_.file("out.wav")},
            log);
    ASSERT_EQ(r.status, 0) << r.err;
    // All 8 beats now last 22050 frames each: 176400 in total instead of 264600.
    EXPECT_EQ(readSound(dir_.file("out.wav")).frames(), 176400);
    // In a block line the tempo is followed by the sample rate, so this text would mark a block at
    // 60 bpm. The check depends on the second run starting the log afresh, as the first one did
    // log such blocks.
    EXPECT_EQ(readText(log).find(" 60 44100 "), std::string::npos);
}

TEST_F(RenderIo, MidiTempoOutsideTheRangeIsRefused) {
    // 1 us per beat: sixty million bpm.
    writeBytes(dir_.file("fast.mid"),
               smf({0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x01, 0x00, 0xff, 0x2f, 0x00}));
    in();
    const RunResult r = run({"--plugin", kPlugin, "--midi", dir_.file("fast.mid"),
                             dir_.file("in.wav"), dir_.file("out.wav")});
    // A tempo from the file is held to a range as an option's value would be, and the refusal uses
    // the status for unusable input.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(oneErrorLine(r, "outside 1 to 999")) << r.err;
}

} // namespace
