// SPDX-License-Identifier: MIT
// The vorlex-render executable, run as a user would, against the test plug-in.
#include "tests/render/test_support.h"

#include "tools/vorlex-render/preset_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

using namespace render_test;

namespace {

// Both the executable, through {PLUG}, and the in-process ReferenceHost load this same library,
// which is what makes their outputs comparable.
const std::string kPlugin = TEST_PLUGIN_PATH;

// The search resumes behind the inserted text, so a replacement that contains the token is not
// expanded again. The token must not be empty, since an empty string is found at every position
// and the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

// Gives a test its own directory and a way to run the executable with short argument lists.
// GoogleTest builds a new fixture for each test, so files left by one are not seen by the next.
class RenderCli : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without a
    // directory.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    // Expands {IN}, {MONO}, {OUT}, {PLUG} and {DIR} in each argument.
    std::vector<std::string> expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        // Works on a copy of the argument. A token may be part of a longer argument, as in
        // {DIR}/three.wav, and text without tokens passes unchanged, so tests can also hand over
        // complete paths.
        for (std::string a : args) {
            a = replaceAll(a, "{IN}", dir_.file("in.wav"));
            a = replaceAll(a, "{OUT}", dir_.file("out.wav"));
            a = replaceAll(a, "{PLUG}", kPlugin);
            a = replaceAll(a, "{DIR}", dir_.path());
            out.push_back(a);
        }
        return out;
    }
    // Tests that check what the plug-in was told pass a log path and read its pins, block and
    // event lines afterwards. The others leave it empty.
    RunResult run(const std::vector<std::string>& args, const std::string& log = "") {
        return runRender(expand(args), dir_.path(), log);
    }
    TempDir dir_;
};

// --- Bad arguments -------------------------------------------------------------

struct BadArgs {
    const char* name;
    std::vector<std::string> args;
    const char* message; // part of the one-line error
};

void PrintTo(const BadArgs& c, std::ostream* os) {
    *os << c.name;
}

// RenderCli already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RenderBadArguments : public RenderCli, public ::testing::WithParamInterface<BadArgs> {};

// Every case gets the full set of prepared files, although it uses few of them, so a table row can
// name any of these without setup of its own.
TEST_P(RenderBadArguments, OneLineErrorExitTwoAndNothingWritten) {
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), testSignal(2, 44100, 4410)));
    Sound three = testSignal(3, 44100, 100);
    ASSERT_TRUE(writeSound(dir_.file("three.wav"), three));
    writeBytes(dir_.file("text.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    // A well-formed bank with the test plug-in's id. Passed as a program file, it must be refused
    // for its kind and not for its contents.
    vorlex::render::PresetFile bank;
    bank.bank = true;
    bank.fxId = vstFourCC('V', 'x', 'T', 'p');
    bank.chunk.assign(96, 0);
    writeBytes(dir_.file("bank.fxb"), vorlex::render::encodePreset(bank));
    // Differs from the bank above in the id alone, so the refusal must come from comparing ids.
    vorlex::render::PresetFile other = bank;
    other.fxId = vstFourCC('H', 'V', 'v', 'x');
    writeBytes(dir_.file("other.fxb"), vorlex::render::encodePreset(other));
    vorlex::render::PresetFile shortProgram;
    shortProgram.fxId = bank.fxId;
    shortProgram.chunk.assign(31, 0); // one byte short of a program
    writeBytes(dir_.file("short.fxp"), vorlex::render::encodePreset(shortProgram));
    // A plain open of a FIFO waits for the other end, and nothing here opens it. The FIFO cases
    // therefore depend on the tool looking at the file type first; otherwise the test would hang.
    ASSERT_EQ(0, mkfifo(dir_.file("fifo").c_str(), 0644));
    ASSERT_EQ(0, mkdir(dir_.file("sub").c_str(), 0755));
    writeBytes(dir_.file("huge.mid"), {'M', 'T', 'h', 'd'});
    // Extends the file to 1 MB past the 64 MB limit with zeros that take no disk space. The first
    // four bytes are those of a MIDI file, so the size has to be the reason for the refusal.
    ASSERT_EQ(0, truncate(dir_.file("huge.mid").c_str(), 65 * 1024 * 1024)); // sparse
    Sound aiff = testSignal(2, 44100, 1000);
    aiff.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    ASSERT_TRUE(writeSound(dir_.file("in.aiff"), aiff));
    // An ID3 tag claiming no length, one frame header, then noise: mpg123 warns about it.
    std::vector<uint8_t> mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0xff, 0xfb, 0x90, 0x64};
    // A generator with a fixed seed gives the same noise on each run. The unsigned arithmetic
    // wraps by definition, and bits 16 to 23 are used because the low bits of such a generator
    // repeat after short periods.
    for (uint32_t i = 0, x = 7; i < 4000; ++i, x = x * 1103515245u + 12345u) {
        mp3.push_back((uint8_t)(x >> 16));
    }
    writeBytes(dir_.file("broken.mp3"), mp3);
    // The two links point at each other, so following either one fails once the system's limit on
    // links is reached.
    ASSERT_EQ(0, symlink("loop-b.wav", dir_.file("loop-a.wav").c_str()));
    ASSERT_EQ(0, symlink("loop-a.wav", dir_.file("loop-b.wav").c_str()));
    // Taken after the last prepared file and before the run, so the comparison at the end shows
    // both a partial output and a forgotten temporary file.
    const std::set<std::string> before = dir_.entries();

    const RunResult r = run(GetParam().args);

    EXPECT_EQ(r.status, 2) << r.err;
    const std::vector<std::string> errLines = lines(r.err);
    // Exactly one line is allowed on the error stream, so a warning printed by an audio library
    // would fail the case even if the tool's own message were right.
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(errLines[0].rfind("vorlex-render: error: ", 0), 0u) << r.err;
    EXPECT_NE(errLines[0].find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(dir_.entries(), before) << "a file was left behind";
}

// Several rows sit just past a limit. The plug-in has programs 0 to 2 and parameters 0 and 1, so
// program 3 and parameter 2 are the first to fail. 1e400 does not fit a double. The AIFF row asks
// for 10000 bars of 4 beats at 60 seconds each: 2400000 seconds of 16-bit stereo at 44100 Hz,
// about 423 GB. /dev/zero has no end, so reading it whole would not return.
const BadArgs kBadArgs[] = {
    {"UnknownOption", {"--plug", "{PLUG}", "{IN}", "{OUT}"}, "unknown option '--plug'"},
    {"MissingValue", {"--plugin", "{PLUG}", "{IN}", "{OUT}", "--tempo"}, "--tempo needs a value"},
    {"TempoNotANumber", {"--plugin", "{PLUG}", "--tempo", "fast", "{IN}", "{OUT}"}, "not a number"},
    {"TempoNaN", {"--plugin", "{PLUG}", "--tempo", "nan", "{IN}", "{OUT}"}, "not a number"},
    {"TempoHuge", {"--plugin", "{PLUG}", "--tempo=1e400", "{IN}", "{OUT}"}, "not a number"},
    {"TempoZero", {"--plugin", "{PLUG}", "--tempo", "0", "{IN}", "{OUT}"}, "--tempo must be"},
    {"MeterNoSlash", {"--plugin", "{PLUG}", "--meter", "3", "{IN}", "{OUT}"}, "--meter must be"},
    {"MeterZero", {"--plugin", "{PLUG}", "--meter", "0/4", "{IN}", "{OUT}"}, "--meter must be"},
    {"MeterOddUnit", {"--plugin", "{PLUG}", "--meter", "3/5", "{IN}", "{OUT}"}, "--meter must be"},
    {"MeterHuge", {"--plugin", "{PLUG}", "--meter", "65/4", "{IN}", "{OUT}"}, "--meter must be"},
    {"MeterSigned", {"--plugin", "{PLUG}", "--meter", "-3/4", "{IN}", "{OUT}"}, "--meter must be"},
    {"MeterText", {"--plugin", "{PLUG}", "--meter", "3/4x", "{IN}", "{OUT}"}, "--meter must be"},
    {"NoTransportValue",
     {"--plugin", "{PLUG}", "--no-transport=1", "{IN}", "{OUT}"},
     "takes no value"},
    {"BlockSizeZero",
     {"--plugin", "{PLUG}", "--block-size", "0", "{IN}", "{OUT}"},
     "--block-size must be"},
    {"BlockSizeTrailing",
     {"--plugin", "{PLUG}", "--block-size", "64k", "{IN}", "{OUT}"},
     "not a whole number"},
    {"BarsNegative", {"--plugin", "{PLUG}", "--bars", "-1", "{IN}", "{OUT}"}, "--bars must be"},
    {"StartAbsurd", {"--plugin", "{PLUG}", "--start", "1e300", "{IN}", "{OUT}"}, "--start must"},
    {"NoteTooFewFields",
     {"--plugin", "{PLUG}", "--note", "60:0", "{IN}", "{OUT}"},
     "expected NOTE:START_BEAT:LENGTH_BEATS"},
    {"NoteOutOfRange",
     {"--plugin", "{PLUG}", "--note", "128:0:1", "{IN}", "{OUT}"},
     "note must be 0 to 127"},
    {"NoteVelocityZero",
     {"--plugin", "{PLUG}", "--note", "60:0:1:0", "{IN}", "{OUT}"},
     "velocity must be 1 to 127"},
    {"NoteLengthZero",
     {"--plugin", "{PLUG}", "--note", "60:0:0", "{IN}", "{OUT}"},
     "length must be above 0"},
    {"SetWithoutValue",
     {"--plugin", "{PLUG}", "--set", "Gain", "{IN}", "{OUT}"},
     "expected NAME=VALUE"},
    {"SetOutOfRange",
     {"--plugin", "{PLUG}", "--set", "Gain=1.5", "{IN}", "{OUT}"},
     "value must be 0 to 1"},
    {"SetUnknownName",
     {"--plugin", "{PLUG}", "--set", "Nope=0.5", "{IN}", "{OUT}"},
     "no parameter 'Nope'"},
    {"SetIndexTooHigh",
     {"--plugin", "{PLUG}", "--set", "2=0.5", "{IN}", "{OUT}"},
     "no parameter '2'"},
    {"ProgramUnknownName",
     {"--plugin", "{PLUG}", "--program", "Nonexistent", "{IN}", "{OUT}"},
     "no program 'Nonexistent'"},
    {"ProgramNumberTooHigh",
     {"--plugin", "{PLUG}", "--program", "3", "{IN}", "{OUT}"},
     "no program '3'"},
    {"InputMissing", {"--plugin", "{PLUG}", "{DIR}/missing.wav", "{OUT}"}, "cannot read"},
    {"InputNotAudio", {"--plugin", "{PLUG}", "{DIR}/text.txt", "{OUT}"}, "cannot read"},
    {"InputTooManyChannels",
     {"--plugin", "{PLUG}", "{DIR}/three.wav", "{OUT}"},
     "the input has 3 channels; the plug-in takes at most 2"},
    {"SampleRateWithFile",
     {"--plugin", "{PLUG}", "--sample-rate", "48000", "{IN}", "{OUT}"},
     "generated input only"},
    {"GenerateUnknown",
     {"--plugin", "{PLUG}", "--generate", "noise", "{OUT}"},
     "unknown kind 'noise'"},
    {"GenerateAndInput",
     {"--plugin", "{PLUG}", "--generate", "sine", "-i", "{IN}", "{OUT}"},
     "not both"},
    {"PluginMissing", {"--plugin", "{DIR}/nothing.so", "{IN}", "{OUT}"}, "cannot load plug-in"},
    {"PluginFifo", {"--plugin", "{DIR}/fifo", "{IN}", "{OUT}"}, "not a regular file"},
    {"PluginNotALibrary", {"--plugin", "{DIR}/text.txt", "{IN}", "{OUT}"}, "cannot load plug-in"},
    {"OutputDirectoryMissing",
     {"--plugin", "{PLUG}", "{IN}", "{DIR}/no/such/out.wav"},
     "cannot create"},
    {"PngDirectoryMissing",
     {"--plugin", "{PLUG}", "{IN}", "{OUT}", "--png", "{DIR}/no/x.png"},
     "cannot create"},
    {"NoOutput", {"--plugin", "{PLUG}", "{IN}"}, "no output file given"},
    {"NoInput", {"--plugin", "{PLUG}", "-o", "{OUT}"}, "no input"},
    {"ExtraArgument",
     {"--plugin", "{PLUG}", "{IN}", "{OUT}", "{DIR}/more.wav"},
     "unexpected argument"},
    {"SameFileTwice",
     {"--plugin", "{PLUG}", "{IN}", "{OUT}", "--png", "{OUT}"},
     "named for two outputs"},
    {"BypassWithProgram", {"--bypass", "--program", "1", "{IN}", "{OUT}"}, "--bypass"},
    {"ProgramFileMissing",
     {"--plugin", "{PLUG}", "--load-fxp", "{DIR}/x.fxp", "{IN}", "{OUT}"},
     "cannot read program file"},
    {"BankFileAsProgram",
     {"--plugin", "{PLUG}", "--load-fxp", "{DIR}/bank.fxb", "{IN}", "{OUT}"},
     "this is a bank file"},
    {"BankForOtherPlugin",
     {"--plugin", "{PLUG}", "--load-fxb", "{DIR}/other.fxb", "{IN}", "{OUT}"},
     "is for plug-in 'HVvx', not 'VxTp'"},
    {"ChunkRejected",
     {"--plugin", "{PLUG}", "--load-fxp", "{DIR}/short.fxp", "{IN}", "{OUT}"},
     "the plug-in rejected the program file"},
    {"MidiFileNotMidi",
     {"--plugin", "{PLUG}", "--midi", "{DIR}/text.txt", "{IN}", "{OUT}"},
     "not a Standard MIDI File"},
    {"InputDirectory", {"--plugin", "{PLUG}", "{DIR}/sub", "{OUT}"}, "it is a directory"},
    {"InputFifo", {"--plugin", "{PLUG}", "{DIR}/fifo", "{OUT}"}, "it is a FIFO"},
    {"InputBrokenMp3", {"--plugin", "{PLUG}", "{DIR}/broken.mp3", "{OUT}"}, "cannot read"},
    {"MidiDirectory",
     {"--plugin", "{PLUG}", "--midi", "{DIR}/sub", "{IN}", "{OUT}"},
     "cannot read MIDI file"},
    {"MidiDevice",
     {"--plugin", "{PLUG}", "--midi", "/dev/zero", "{IN}", "{OUT}"},
     "it is a device, not a regular file"},
    {"MidiFifo", {"--plugin", "{PLUG}", "--midi", "{DIR}/fifo", "{IN}", "{OUT}"}, "it is a FIFO"},
    {"MidiTooLarge",
     {"--plugin", "{PLUG}", "--midi", "{DIR}/huge.mid", "{IN}", "{OUT}"},
     "is larger than 64 MB"},
    {"BankDevice",
     {"--plugin", "{PLUG}", "--load-fxb", "/dev/zero", "{IN}", "{OUT}"},
     "cannot read bank file '/dev/zero'"},
    {"ProgramDirectory",
     {"--plugin", "{PLUG}", "--load-fxp", "{DIR}", "{IN}", "{OUT}"},
     "it is a directory"},
    {"OutputFifo", {"--plugin", "{PLUG}", "{IN}", "{DIR}/fifo"}, "it is a FIFO"},
    {"OutputDirectory", {"--plugin", "{PLUG}", "{IN}", "{DIR}/sub"}, "names a directory"},
    {"OutputLinkLoop",
     {"--plugin", "{PLUG}", "{IN}", "{DIR}/loop-a.wav"},
     "Too many levels of symbolic links"},
    {"AiffPastFourGiB",
     {"--plugin", "{PLUG}", "--tempo", "1", "--bars", "10000", "{DIR}/in.aiff", "{DIR}/out.aiff"},
     "would pass 4 GiB"},
    {"SaveIntoMissingDirectory",
     {"--plugin", "{PLUG}", "--save-fxb", "{DIR}/no/bank.fxb", "{IN}", "{OUT}"},
     "cannot create"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderBadArguments, ::testing::ValuesIn(kBadArgs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderCli, HelpListsEveryOption) {
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // The entry "tempo map" is a phrase the help must contain rather than an option.
    for (const char* opt :
         {"--plugin",   "--generate",    "--sample-rate", "--bars",   "--block-size",
          "--tempo",    "--start",       "--program",     "--set",    "--load-fxb",
          "--load-fxp", "--save-fxb",    "--save-fxp",    "--note",   "--midi",
          "--float",    "--png",         "--quiet",       "--bypass", "tempo map",
          "--meter",    "--no-transport"}) {
        // A non-fatal check, so one run reports each missing entry.
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
}

// --- Rendering matches the plug-in driven in-process ---------------------------

struct NoteArg {
    int note;
    double start, length;
    int velocity;
};

// A case describes the same render twice: as option text for the executable and as plain values
// for the reference host. The program text must name programIndex, and sets and setValues must
// have the same length, with setValues[i] being the number written in sets[i].
struct RenderCase {
    const char* name;
    int channels;
    int sampleRate;
    double tempo;
    double startBeat;
    int blockSize;
    double bars;                                   // 0: the file's length
    const char* program;                           // option value, or null
    int programIndex;                              // what that program is
    std::vector<std::pair<std::string, int>> sets; // "--set" text, parameter index
    std::vector<float> setValues;
    std::vector<NoteArg> notes;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderMatchesInProcess : public RenderCli,
                               public ::testing::WithParamInterface<RenderCase> {};

// Runs the executable, repeats the render in this process through ReferenceHost and demands
// identical samples. It then reads the log the plug-in wrote during the first run to check the
// time record of the blocks and the place of the events.
TEST_P(RenderMatchesInProcess, SameSamplesTimeRecordsAndEvents) {
    const RenderCase& c = GetParam();
    const int64_t fileFrames = 30000;
    const Sound input = testSignal(c.channels, c.sampleRate, fileFrames);
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), input));

    // std::to_string writes six decimals, so tempo, start and bars in the table must be exact
    // within that, as 90.5 and -1.25 are. Otherwise the executable would work with another number
    // than the reference below.
    std::vector<std::string> args = {"--plugin",
                                     "{PLUG}",
                                     "--quiet",
                                     "--tempo",
                                     std::to_string(c.tempo),
                                     "--start",
                                     std::to_string(c.startBeat),
                                     "--block-size",
                                     std::to_string(c.blockSize)};
    // Without the option the output has to take the length of the input file.
    if (c.bars > 0) {
        args.push_back("--bars");
        args.push_back(std::to_string(c.bars));
    }
    if (c.program) {
        args.push_back("--program");
        args.push_back(c.program);
    }
    for (size_t i = 0; i < c.sets.size(); ++i) {
        args.push_back("--set");
        args.push_back(c.sets[i].first);
    }
    for (const NoteArg& n : c.notes) {
        char text[96];
        // 17 significant digits bring a double back unchanged, so a value such as 0.1 rounds to
        // the same sample on both sides.
        std::snprintf(text, sizeof text, "%d:%.17g:%.17g:%d", n.note, n.start, n.length,
                      n.velocity);
        args.push_back("--note");
        args.push_back(text);
    }
    args.push_back("{IN}");
    args.push_back("{OUT}");
    const std::string log = dir_.file("plugin.log");
    const RunResult r = run(args, log);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err; // quiet, and no progress bar off a terminal

    const Sound out = readSound(dir_.file("out.wav"));
    // Fatal, because the comparison below reads the samples as interleaved stereo.
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, c.sampleRate);
    EXPECT_EQ(out.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT); // float WAV, extensible header

    // What the output must be, from a host of our own in this process.
    const double tempo = c.tempo, start = c.startBeat;
    const double spb = 60.0 * c.sampleRate / tempo; // samples per beat
    // For example, beat 3 at 120 bpm and 44100 Hz is 3 * 22050 = sample 66150. A negative start
    // gives a negative position, and llround picks the nearest sample there too.
    const int64_t startSample = std::llround(start * spb);
    // A bar has 4 beats because no --meter is passed. Half a bar at 120 bpm is 2 * 22050 = 44100
    // frames, more than the 30000 in the file, so the rest is rendered from silence.
    const int64_t total = c.bars > 0 ? std::llround(c.bars * 4 * spb) : fileFrames;
    ASSERT_EQ(out.frames(), total);
    std::vector<ReferenceHost::Note> notes;
    for (const NoteArg& n : c.notes) {
        const int64_t on = std::llround(n.start * spb);
        // The end is rounded from the sum of start and length, not from the length alone, so a
        // note that begins where another ends gets the same frame. The maximum keeps a very short
        // note at one sample or longer.
        const int64_t off = std::max<int64_t>(std::llround((n.start + n.length) * spb), on + 1);
        notes.push_back({on, 0x90, (uint8_t)n.note, (uint8_t)n.velocity});
        notes.push_back({off, 0x80, (uint8_t)n.note, 0});
    }
    // At the same frame a note-off goes first. In the back-to-back case note 60 ends and starts
    // again at frame 11025, and the reverse order would let the old note's end cut off the new
    // one. The stable sort leaves other ties in the order of the options.
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
        return a.frame != b.frame ? a.frame < b.frame : (a.status == 0x80 && b.status != 0x80);
    });
    // Events at or past the end have no block to go into. With 30000 frames at 90.5 bpm, note 64
    // starts at frame 3182 but its end, 5 beats later, is dropped.
    notes.erase(
        std::remove_if(notes.begin(), notes.end(), [&](const auto& n) { return n.frame >= total; }),
        notes.end());
    ReferenceHost ref(kPlugin, c.sampleRate, c.blockSize);
    // Fatal, since the calls below go through this pointer.
    ASSERT_NE(ref.effect(), nullptr);
    // The program is chosen before the parameters are set. The other way round, the values would
    // go into the program that was current before.
    if (c.program) {
        ref.effect()->dispatcher(ref.effect(), effSetProgram, 0, c.programIndex, nullptr, 0);
    }
    for (size_t i = 0; i < c.sets.size(); ++i) {
        ref.effect()->setParameter(ref.effect(), c.sets[i].second, c.setValues[i]);
    }
    // For a mono file one input is connected, and the log's pins line below has to show the same
    // number for the executable.
    ref.setConnectedInputs(c.channels);
    const std::vector<float> expected =
        ref.render(input.samples, c.channels, total, tempo, startSample, notes);
    // Equal sizes make the shared index in the loop valid.
    ASSERT_EQ(expected.size(), out.samples.size());
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The samples must match exactly, with no tolerance. The counter goes up on a mismatch
        // alone, and its old value is 0 just once, so first keeps the earliest one.
        if (expected[i] != out.samples[i] && mismatches++ == 0) {
            first = i;
        }
    }
    // Samples are interleaved, so index / 2 is the frame and index % 2 the channel.
    EXPECT_EQ(mismatches, 0u) << "first at frame " << first / 2 << " channel " << first % 2 << ": "
                              << out.samples[first] << " instead of " << expected[first];

    // The time record of every block comes from its sample position; events land on their
    // frames within the block.
    std::vector<std::string> events;
    int64_t blocks = 0;
    for (const std::string& line : lines(readText(log))) {
        if (line.rfind("pins ", 0) == 0) {
            EXPECT_EQ(line, "pins " + std::to_string(c.channels));
        } else if (line.rfind("block ", 0) == 0) {
            long index = 0;
            int frames = 0, flags = 0, num = 0, den = 0;
            double samplePos = 0, ppq = 0, t = 0, sr = 0;
            // All nine fields must be read before their values mean anything; a changed log format
            // stops the test here.
            ASSERT_EQ(std::sscanf(line.c_str(), "block %ld %d %lf %lf %lf %lf %d %d %d", &index,
                                  &frames, &samplePos, &ppq, &t, &sr, &flags, &num, &den),
                      9);
            // Follows from the block number alone, which holds because every block but the last is
            // full. With 512-frame blocks, 58 of them cover 29696 frames and the last has 304.
            const int64_t pos = index * c.blockSize;
            EXPECT_EQ(frames, (int)std::min<int64_t>(c.blockSize, total - pos));
            EXPECT_EQ(samplePos, (double)(startSample + pos));
            // Exact from the sample position; the start beat itself falls on a whole sample.
            EXPECT_NEAR(ppq, (double)(startSample + pos) / spb, 1e-9) << line;
            // Rounding the start to a whole sample moves it by half a sample at most, which is 0.5
            // / spb beats. At 90.5 bpm and 48000 Hz, beat -1.25 is sample -39779.006 and becomes
            // -39779.
            EXPECT_NEAR(ppq, start + (double)pos / spb, 0.5 / spb) << line;
            EXPECT_EQ(t, tempo);
            EXPECT_EQ(sr, c.sampleRate);
            const int wanted =
                kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
            // Just these four flags are required; the plug-in may be given others as well.
            EXPECT_EQ(flags & wanted, wanted) << line;
            EXPECT_EQ(num, 4);
            EXPECT_EQ(den, 4);
            ++blocks;
        } else if (line.rfind("event ", 0) == 0) {
            events.push_back(line);
        }
    }
    // Division rounded up: 30000 frames in blocks of 512 make 59. The count also catches a log
    // without block lines, for which the checks inside the loop would not run.
    EXPECT_EQ(blocks, (total + c.blockSize - 1) / c.blockSize);
    std::vector<std::string> wantedEvents;
    wantedEvents.reserve(notes.size());
    for (const auto& n : notes) {
        // The frame is split into block number and offset. In the mono case, beat 0.5 at 133 bpm
        // is frame 9947, which with 100-frame blocks is block 99, offset 47.
        wantedEvents.push_back("event " + std::to_string(n.frame / c.blockSize) + " " +
                               std::to_string(n.frame % c.blockSize) + " " +
                               std::to_string(n.status) + " " + std::to_string(n.data1) + " " +
                               std::to_string(n.data2));
    }
    // Comparing the whole lists checks order as well as content, and shows lost or doubled events.
    EXPECT_EQ(events, wantedEvents);
}

// Between them the rows choose a program by default, by name and by number, and a parameter by
// index and by a name in another letter case. The block size of 100 does not match a power of two,
// and one note of 0.001 beats starts on the frame where the same key is released.
const RenderCase kRenderCases[] = {
    {"StereoDefaults", 2, 44100, 120, 0, 512, 0, nullptr, 0, {}, {}, {}},
    {"MonoIntoOneInputOddBlocks",
     1,
     44100,
     133,
     0,
     100,
     0,
     "Quiet Left",
     1,
     {},
     {},
     {{60, 0.5, 0.25, 64}}},
    {"NegativeStartParametersByNameAndIndex",
     2,
     48000,
     90.5,
     -1.25,
     64,
     0,
     "2",
     2,
     {{"1=0.8", 1}, {"gain=0.3", 0}},
     {0.8f, 0.3f},
     {{62, 0.25, 0.5, 127}, {62, 0.75, 0.001, 10}, {64, 0.1, 5.0, 1}}},
    {"BackToBackNotesAndSilencePastTheFile",
     2,
     44100,
     120,
     3,
     1000,
     0.5,
     nullptr,
     0,
     {},
     {},
     {{60, 0.25, 0.25, 20}, {60, 0.5, 0.25, 90}, {61, 0.9, 0.5, 50}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderMatchesInProcess, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The output keeps the input's format; integer formats clip -------------------

struct FormatCase {
    const char* name;
    const char* extension;
    int format;
    // False for the lossy format, whose decoded values cannot be held to a limit.
    bool clips; // integer samples: full scale instead of wrapping
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs the same overload through several containers; input and output share one extension, so the
// kind of file is the same on both sides.
class RenderFormats : public RenderCli, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RenderFormats, OutputOfTheSameKindKeepsTheInputSamples) {
    const FormatCase& c = GetParam();
    Sound loud = testSignal(2, 44100, 8000);
    loud.format = c.format;
    for (float& s : loud.samples) {
        // Leaves two levels, so doubling drives every sample past full scale and its sign tells
        // which end it must reach.
        s = s > 0 ? 0.9f : -0.9f;
    }
    const std::string in = dir_.file(std::string("in.") + c.extension);
    const std::string out = dir_.file(std::string("out.") + c.extension);
    ASSERT_TRUE(writeSound(in, loud));
    // "Loud Both" doubles the level, to +-1.8.
    const RunResult r = run({"--plugin", "{PLUG}", "--program", "Loud Both", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound got = readSound(out);
    // The format value holds both container and sample type, so a FLAC file that changed from 24
    // to 16 bits would fail here.
    EXPECT_EQ(got.format, c.format);
    ASSERT_EQ(got.frames(), loud.frames());
    // For the lossy format, the kind and the length are as far as the check can go.
    if (!c.clips) {
        return;
    }
    for (size_t i = 0; i < got.samples.size(); ++i) {
        // If 1.8 wrapped in 16 bits, 58982 would become -6554, or about -0.2. Near full scale with
        // the input's sign rules that out.
        ASSERT_GT(std::fabs(got.samples[i]), 0.99f) << i;
        ASSERT_EQ(got.samples[i] > 0, loud.samples[i] > 0) << i;
    }
}

const FormatCase kFormats[] = {
    {"Wav16", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
    {"Flac16", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
    {"Flac24", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
    {"Aiff16", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
    {"OggVorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderCli, FloatOptionWritesFloatSamplesWhateverTheInput) {
    // Input and output differ in container, sample type and channel count, so the result cannot
    // pass by being a copy of the input's format.
    Sound s = testSignal(1, 22050, 3000);
    s.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    ASSERT_TRUE(writeSound(dir_.file("in.flac"), s));
    const RunResult r = run({"--plugin", "{PLUG}", "--float", "{DIR}/in.flac", "{OUT}"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound got = readSound(dir_.file("out.wav"));
    EXPECT_EQ(got.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(got.channels, 2); // one per plug-in output
    EXPECT_EQ(got.sampleRate, 22050);
    EXPECT_EQ(got.frames(), 3000);
}

TEST_F(RenderCli, GeneratedInputWritesFloatWavOfTheRequestedLength) {
    const RunResult r = run({"--plugin", "{PLUG}", "--generate", "drums", "--sample-rate", "48000",
                             "--bars", "1", "--tempo", "100", "{OUT}"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = readSound(dir_.file("out.wav"));
    EXPECT_EQ(out.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(out.sampleRate, 48000);
    // 4 beats at 100 bpm last 2.4 seconds, which is 115200 frames. With no input file, this length
    // comes from --bars and --tempo.
    EXPECT_EQ(out.frames(), 4 * 60 * 48000 / 100);
    float peak = 0;
    for (float s : out.samples) {
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.3f); // a drum loop, not silence
    EXPECT_LE(peak, 1.0f);
}

// --- Where the output goes ---------------------------------------------------------

TEST_F(RenderCli, OutputThroughASymlinkWritesItsTargetAndKeepsTheLink) {
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), testSignal(2, 44100, 3000)));
    ASSERT_EQ(0, mkdir(dir_.file("takes").c_str(), 0755));
    // The old content is not audio, so reading 3000 frames through the link later proves that the
    // target was overwritten.
    writeBytes(dir_.file("takes/real.wav"), {'o', 'l', 'd'});
    // A set of permissions that a newly created file would be unlikely to get, so a target
    // replaced without carrying them over is noticed.
    ASSERT_EQ(0, chmod(dir_.file("takes/real.wav").c_str(), 0640));
    // A relative target is resolved from the directory of the link, not from the one the tool runs
    // in.
    ASSERT_EQ(0, symlink("takes/real.wav", dir_.file("link.wav").c_str()));
    // The target does not exist yet but its directory does, so the tool has to create the file
    // where the link points.
    ASSERT_EQ(0, symlink("takes/new.wav", dir_.file("dangling.wav").c_str()));

    for (const char* name : {"link.wav", "dangling.wav"}) {
        const RunResult r = run({"--plugin", "{PLUG}", "{IN}", dir_.file(name)});
        ASSERT_EQ(r.status, 0) << name << r.err;
        struct stat st {};
        // lstat looks at the link itself, while readSound below follows it to the target. Both are
        // needed to show that the link is intact and the audio arrived behind it.
        ASSERT_EQ(0, lstat(dir_.file(name).c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " was replaced";
        EXPECT_EQ(readSound(dir_.file(name)).frames(), 3000) << name;
    }
    struct stat st {};
    ASSERT_EQ(0, stat(dir_.file("takes/real.wav").c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target keeps its permissions";
    const std::set<std::string> wanted = {"new.wav", "real.wav"};
    // new.wav must have been created next to real.wav, the place where a temporary file for either
    // target could remain.
    EXPECT_EQ(dir_.entries("takes"), wanted) << "no temporary file left";
}

// --- Presets ---------------------------------------------------------------------

TEST_F(RenderCli, PresetFilesRoundTripThroughThePlugin) {
    // Saving presets needs neither an input nor an output file. --set changes the chosen program
    // before it is saved, so the files differ from what the plug-in starts with.
    RunResult r = run({"--plugin", "{PLUG}", "--program", "Loud Both", "--set", "Gain=0.25",
                       "--save-fxb", "{DIR}/a.fxb", "--save-fxp", "{DIR}/a.fxp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> fxb = readBytes(dir_.file("a.fxb"));
    const std::vector<uint8_t> fxp = readBytes(dir_.file("a.fxp"));
    // A bank of this plug-in is 3 programs of 32 bytes. The size checks are fatal because the name
    // is read at a fixed offset next.
    ASSERT_EQ(fxb.size(), vorlex::render::kBankHeaderSize + 96);
    ASSERT_EQ(fxp.size(), vorlex::render::kProgramHeaderSize + 32);
    EXPECT_EQ(std::string(fxp.begin() + 28, fxp.begin() + 37), "Loud Both");

    // Loading a bank and saving it again gives the same bytes.
    r = run({"--plugin", "{PLUG}", "--load-fxb", "{DIR}/a.fxb", "--save-fxb", "{DIR}/b.fxb"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first file holds a changed value, so equal bytes show that the load took effect and not
    // that both runs saved the defaults.
    EXPECT_EQ(readBytes(dir_.file("b.fxb")), fxb);
    // A program file lands in the current program, with its name and values.
    r = run({"--plugin", "{PLUG}", "--program", "0", "--load-fxp", "{DIR}/a.fxp", "--save-fxp",
             "{DIR}/c.fxp"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The file was saved from program 2 and loaded into program 0, so equality also means that it
    // holds nothing tied to its old place.
    EXPECT_EQ(readBytes(dir_.file("c.fxp")), fxp);
    r = run({"--plugin", "{PLUG}", "--load-fxb", "{DIR}/a.fxb", "--program", "2", "--list-params"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The display is twice the value: 0.25 reads as 0.50 x and 1.0 as 2.00 x. Program 2 carries
    // both, so the bank has to be loaded before the program's values are listed.
    EXPECT_NE(r.out.find("0  Gain       0.250000  0.50 x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1  Right      1.000000  2.00 x"), std::string::npos) << r.out;
}

TEST_F(RenderCli, ListsProgramsWithTheCurrentOneMarked) {
    const RunResult r = run({"--plugin", "{PLUG}", "--program", "Quiet Left", "--list-programs"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the whole output, so an extra line or changed spacing fails.
    EXPECT_EQ(r.out, "   0  Unity\n*  1  Quiet Left\n   2  Loud Both\n");
}

// --- MIDI files ------------------------------------------------------------------

TEST_F(RenderCli, MidiFileEventsArriveOnTheirFrames) {
    // Format 0, 96 ticks per beat: note on at beat 1, off at beat 1.5, a controller
    // at beat 2 in running status; a tempo meta event that must not change anything.
    const std::vector<uint8_t> track = {0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, // 120 bpm
                                        0x60, 0x90, 0x3c, 0x40,                   // beat 1
                                        0x30, 0x80, 0x3c, 0x00,                   // beat 1.5
                                        0x30, 0xb0, 0x07, 0x64,                   // beat 2
                                        0x00, 0x0a, 0x40,                         // running
                                        0x00, 0xff, 0x2f, 0x00};
    // One track at 96 ticks per beat. The length is written in a single byte, which works while
    // the track stays below 256 bytes.
    std::vector<uint8_t> smf = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                                1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, (uint8_t)track.size()};
    smf.insert(smf.end(), track.begin(), track.end());
    writeBytes(dir_.file("song.mid"), smf);
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), testSignal(2, 44100, 60000)));
    const std::string log = dir_.file("plugin.log");
    // At 100 bpm a beat is 26460 samples; blocks of 1000.
    const RunResult r = run({"--plugin", "{PLUG}", "--tempo", "100", "--block-size", "1000",
                             "--midi", "{DIR}/song.mid", "{IN}", "{OUT}"},
                            log);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> events;
    // Picks the event lines in the order the plug-in received them and skips the block lines
    // between.
    for (const std::string& line : lines(readText(log))) {
        if (line.rfind("event ", 0) == 0) {
            events.push_back(line);
        }
    }
    // Beat 1 is frame 26460, so block 26 at offset 460; beat 1.5 is 39690 and beat 2 is 52920. Had
    // the file's 120 bpm been used, the first note would be at frame 22050. The two controllers
    // share a frame and keep their order from the file. Status bytes appear in decimal: 144 is
    // 0x90.
    const std::vector<std::string> wanted = {"event 26 460 144 60 64", "event 39 690 128 60 0",
                                             "event 52 920 176 7 100", "event 52 920 176 10 64"};
    EXPECT_EQ(events, wanted);
}

// The meter reaches each block's time record; without a transport there is none.
TEST_F(RenderCli, MeterAndNoTransportReachTheTimeRecord) {
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), testSignal(2, 44100, 5000)));
    // Runs share one directory and one log path. The null rows also cover a meter given together
    // with --no-transport, which must not bring the time record back.
    const struct {
        std::vector<std::string> args;
        const char* meter; // the end of every block line; null: no block line
    } cases[] = {
        {{}, " 4 4"},
        {{"--meter", "7/8"}, " 7 8"},
        {{"--meter", "12/16"}, " 12 16"},
        {{"--no-transport"}, nullptr},
        {{"--no-transport", "--meter", "3/4"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--plugin", "{PLUG}", "--block-size", "1000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("{IN}");
        args.push_back("{OUT}");
        const std::string log = dir_.file("plugin.log");
        // Without this, a run that logs no block lines could be judged by those of the run before
        // it.
        std::remove(log.c_str());
        const RunResult r = run(args, log);
        ASSERT_EQ(r.status, 0) << r.err;
        int blocks = 0;
        for (const std::string& line : lines(readText(log))) {
            if (line.rfind("block ", 0) == 0) {
                ++blocks;
                // For a null row, a block line is itself the failure. Being fatal, the check also
                // keeps strlen below from getting a null pointer.
                ASSERT_TRUE(c.meter) << line;
                // Compares the end of the line. The expected text starts with a space, so " 7 8"
                // does not match a line ending in "17 8".
                EXPECT_EQ(line.substr(line.size() - std::strlen(c.meter)), c.meter) << line;
            }
        }
        // 5000 frames in blocks of 1000 make 5 lines; the zero for a null row is what shows that
        // no record was passed on.
        EXPECT_EQ(blocks, c.meter ? 5 : 0);
        // The audio must be complete even when the plug-in gets no transport.
        EXPECT_EQ(readSound(dir_.file("out.wav")).frames(), 5000);
    }
}

// --- Picture ---------------------------------------------------------------------

TEST_F(RenderCli, PngIsWrittenWithTheExpectedSize) {
    ASSERT_TRUE(writeSound(dir_.file("in.wav"), testSignal(1, 44100, 20000)));
    // --png is the sole output here, so the tool must accept the input without an audio output
    // file.
    const RunResult r = run({"--plugin", "{PLUG}", "{IN}", "--png", "{DIR}/wave.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> png = readBytes(dir_.file("wave.png"));
    // Guarantees that the eight bytes read from offset 16 exist.
    ASSERT_GT(png.size(), 24u);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    // PNG stores its numbers big-endian. After the 8-byte signature come the first chunk's length
    // and type, 4 bytes each, so the width is at 16 and the height at 20.
    auto be32 = [&](size_t at) {
        return (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 |
               png[at + 3];
    };
    EXPECT_EQ(be32(16), 1600u);
    EXPECT_GT(be32(20), 300u); // one input lane and two output lanes
    // No audio output was named, so the tool must not create one by itself.
    EXPECT_FALSE(std::ifstream(dir_.file("out.wav")).good());
}

} // namespace
