// SPDX-License-Identifier: MIT
// The adapter core against a recording effect (exact segments, time records
// and events) and against the real effect (conversions, texts, chunks, sound).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "editions/adapter/effect_host.h"
#include "parameters/vorlex_params.h"
#include "tests/adapter/recorder_effect.h"

// Drives EffectHost block by block and checks what reaches the effect behind it. A test creates a
// host, queues splits, parameter changes, MIDI or transport reports for the coming block, calls
// process, and then reads the calls the recording effect stored (segment length, time record,
// events) or the samples that came out. recorder::gLast points at the effect created last, so
// tests with two hosts take it after each creation. Several tests feed the same input to two
// hosts, cut or reported differently, and compare the results. The closing tests use the real
// effect, reached through the entry point declared here.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

using vorlex::adapter::EffectHost;
using vorlex::adapter::HostConfig;
using vorlex::adapter::Transport;

namespace {

// Stereo input and output for one host block, with the left input at 0.5 and the right at -0.5.
// The recording effect adds 1 to what it reads, so a processed left output shows 1.5, while a
// frame that no segment covered in a fresh Block still holds 0.
struct Block {
    std::vector<float> l, r, ol, orr;
    explicit Block(int n)
        : l((size_t)n, 0.5f), r((size_t)n, -0.5f), ol((size_t)n), orr((size_t)n) {}
    const float* in[2] = {};
    float* out[2] = {};
    // Processes the whole buffer in one call. The vectors are not resized after construction, so
    // repeated runs hand over the same sample addresses, which a test that calls
    // setBuffersFixed(true) and then reuses its Block depends on.
    void run(EffectHost& host) {
        in[0] = l.data();
        in[1] = r.data();
        out[0] = ol.data();
        out[1] = orr.data();
        host.process(in, out, (int32_t)l.size());
    }
};

// A host around a new recording effect, which recorder::gLast points to from then on. The block
// size caps a segment: with the default of 512 a 1000-frame block arrives as 512 and 488. The
// default rate is the one playingAt assumes.
std::unique_ptr<EffectHost> recorderHost(int blockSize = 512, double rate = 48000) {
    HostConfig config;
    config.sampleRate = rate;
    config.blockSize = blockSize;
    return EffectHost::create(&recorder::entry, config);
}

// A playing transport whose three positions agree with each other. For ppq 3.5 at tempo 120 the
// bar starts at 0 and the sample position is 3.5 * 0.5 s * 48000 = 84000. The bar start assumes
// four quarter notes to the bar, so a test with another meter or bar origin overwrites it.
Transport playingAt(double ppq, double tempo = 120) {
    Transport t;
    t.playing = true;
    t.tempo = tempo;
    t.ppq = ppq;
    t.barStartPpq = std::floor(ppq / 4) * 4;
    // The rate is fixed at 48000, so a host created with another rate would get a sample position
    // that contradicts its ppq.
    t.samplePos = ppq * 60.0 / tempo * 48000.0;
    return t;
}

// The segment lengths in call order, which is how the split tests see where a block was cut.
std::vector<int32_t> lengths(const recorder::Effect& e) {
    std::vector<int32_t> out;
    for (const auto& c : e.calls) {
        out.push_back(c.frames);
    }
    return out;
}

} // namespace

TEST(EffectHostCreate, RefusalsGiveNullWithAReason) {
    std::string error;
    EXPECT_EQ(EffectHost::create(nullptr, HostConfig{}, &error), nullptr);
    EXPECT_FALSE(error.empty());

    // The recorder's switches are globals shared by all tests in the program, so each is put back
    // before moving on; left on, it would make later creations fail.
    recorder::gRefuse = true;
    error.clear();
    EXPECT_EQ(EffectHost::create(&recorder::entry, HostConfig{}, &error), nullptr);
    EXPECT_NE(error.find("refused"), std::string::npos);
    recorder::gRefuse = false;

    recorder::gBadMagic = true;
    EXPECT_EQ(EffectHost::create(&recorder::entry, HostConfig{}, &error), nullptr);
    EXPECT_NE(error.find("magic"), std::string::npos);
    recorder::gBadMagic = false;
    delete recorder::gLast; // never opened, so never closed by the host
    recorder::gLast = nullptr;

    // Loading by path reports its own reason, separate from the refusals that come from an entry
    // point already at hand.
    EXPECT_EQ(EffectHost::load("/nonexistent/plugin.so", HostConfig{}, &error), nullptr);
    EXPECT_NE(error.find("cannot load"), std::string::npos);
}

TEST(EffectHostCreate, DestructionClosesTheEffect) {
    // gClosed keeps counting over the whole test run, so the check is on the difference and not on
    // an absolute number.
    const int before = recorder::gClosed;
    { auto host = recorderHost(); }
    EXPECT_EQ(recorder::gClosed, before + 1);
}

// One block to process: splits are queued in the order given, and expected lists the segment
// lengths that must come out, which add up to frames.
struct SplitCase {
    const char* name;
    int blockSize;
    int frames;
    std::vector<int32_t> splits;
    std::vector<int32_t> expected;
};

TEST(EffectHostSplit, SegmentsFollowBlockSizeSplitsAndClamps) {
    const SplitCase cases[] = {
        {"short block whole", 512, 300, {}, {300}},
        {"long block cut by block size", 256, 1000, {}, {256, 256, 256, 232}},
        {"splits", 512, 100, {10, 10, 60}, {10, 50, 40}},
        {"split at 0 and beyond the end ignored", 512, 100, {0, 100, 5000}, {100}},
        {"splits and block size together", 64, 150, {70}, {64, 6, 64, 16}},
    };
    for (const SplitCase& c : cases) {
        // A new host per case keeps splits and recorded calls from leaking into the next one. In
        // the last case the block size counts anew from the split: 64 frames, 6 more up to the
        // split at 70, then 64 and the remaining 16.
        auto host = recorderHost(c.blockSize);
        for (int32_t s : c.splits) {
            host->addSplit(s);
        }
        Block b(c.frames);
        b.run(*host);
        EXPECT_EQ(lengths(*recorder::gLast), c.expected) << c.name;
        // Checks that the segments cover the block without gaps: each left output frame must be
        // the input 0.5 plus the recorder's 1.
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_EQ(b.ol[(size_t)i], 1.5f) << c.name << " frame " << i;
        }
    }
}

TEST(EffectHostSplit, ParameterChangesLandOnTheirFrame) {
    auto host = recorderHost();
    // The two usable changes inside the block, at 10 and 40, cut 100 frames into 10, 30 and 60.
    // The change moved to frame 0 adds no cut, and neither do the ignored ones.
    host->addParameterChange(40, 0, 0.9f);
    host->addParameterChange(10, 0, 0.1f); // out of order: sorted
    host->addParameterChange(10, 7, 0.3f); // out-of-range index: ignored
    host->addParameterChange(-5, 1, 0.6f); // before the block: at its start
    host->addParameterChange(10, 0, NAN);  // not a value: ignored
    Block b(100);
    b.run(*host);
    const auto& calls = recorder::gLast->calls;
    ASSERT_EQ(lengths(*recorder::gLast), (std::vector<int32_t>{10, 30, 60}));
    // The first segment runs before any change to parameter 0, so it still shows the effect's
    // starting value of 0.25.
    EXPECT_FLOAT_EQ(calls[0].param0, 0.25f);
    EXPECT_FLOAT_EQ(calls[1].param0, 0.1f);
    EXPECT_FLOAT_EQ(calls[2].param0, 0.9f);
    EXPECT_FLOAT_EQ(host->getParameter(1), 0.6f);
}

TEST(EffectHostSplit, ZeroFramesAppliesValuesAndDropsMidi) {
    auto host = recorderHost();
    host->addParameterChange(0, 0, 0.7f);
    const uint8_t note[] = {0x90, 60, 100};
    host->addMidi(0, note, 3);
    // With zero frames null buffers are accepted. The queued value is applied, but an event has no
    // frame to sit on, so it is dropped and counted.
    host->process(nullptr, nullptr, 0);
    EXPECT_TRUE(recorder::gLast->calls.empty());
    EXPECT_FLOAT_EQ(host->getParameter(0), 0.7f);
    EXPECT_EQ(host->droppedEvents(), 1u);
    // Nothing is left over for the next block.
    Block b(16);
    b.run(*host);
    EXPECT_TRUE(recorder::gLast->calls[0].events.empty());
}

TEST(EffectHostTime, RunningPositionAcrossBlocksAndBars) {
    auto host = recorderHost(256);
    host->setTransport(0, playingAt(3.5));
    Block b(1000);
    b.run(*host);
    b.run(*host);
    const auto& calls = recorder::gLast->calls;
    // Each 1000-frame run is cut at 256 into 256, 256, 256 and 232, hence four calls per run and
    // eight in all.
    ASSERT_EQ(calls.size(), 8u);
    // Quarter notes per sample, 1/24000 here. That also makes 24000 samples per quarter note, the
    // factor used for the sample position below.
    const double perSample = 120.0 / 60.0 / 48000.0;
    int64_t frame = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const VstTimeInfo& t = calls[i].time;
        ASSERT_TRUE(calls[i].hadTime);
        EXPECT_NEAR(t.ppqPos, 3.5 + (double)frame * perSample, 1e-12) << i;
        // Compared exactly, because whole sample counts of this size have no rounding in a double.
        // The ppq above is a fraction and gets a small tolerance.
        EXPECT_EQ(t.samplePos, 3.5 * 24000.0 + (double)frame) << i;
        EXPECT_EQ(t.barStartPos, t.ppqPos < 4.0 ? 0.0 : 4.0) << i;
        EXPECT_EQ(t.tempo, 120.0);
        EXPECT_EQ(t.sampleRate, 48000.0);
        EXPECT_EQ(t.timeSigNumerator, 4);
        const int32_t want = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid |
                             kVstBarsValid | kVstTimeSigValid;
        EXPECT_EQ(t.flags & want, want) << i;
        // The transport was set once, before the first run, so only the first segment may announce
        // a change; simply running on is not one.
        EXPECT_EQ((t.flags & kVstTransportChanged) != 0, i == 0) << i;
        frame += calls[i].frames;
    }
}

TEST(EffectHostTime, ChangesInsideABlockSplitIt) {
    auto host = recorderHost();
    host->setTransport(0, playingAt(0));
    Transport faster = playingAt(8, 150);
    // By frame 300 the running position is 300/24000 = 0.0125, so a report of 8 is a relocation as
    // well as a tempo change.
    host->setTransport(300, faster);
    Transport stopped = faster;
    stopped.playing = false;
    host->setTransport(700, stopped);
    Block b(1000);
    b.run(*host);
    b.run(*host);
    const auto& calls = recorder::gLast->calls;
    // The first run is cut at the two transport changes, 300 and 700. The second has none queued
    // and is cut by the block size of 512 instead.
    ASSERT_EQ(lengths(*recorder::gLast), (std::vector<int32_t>{300, 400, 300, 512, 488}));
    EXPECT_EQ(calls[1].time.ppqPos, 8.0);
    EXPECT_EQ(calls[1].time.tempo, 150.0);
    EXPECT_TRUE(calls[1].time.flags & kVstTransportChanged); // relocated
    EXPECT_FALSE(calls[2].time.flags & kVstTransportPlaying);
    EXPECT_TRUE(calls[2].time.flags & kVstTransportChanged); // stopped
    // Stopped: the position holds, and nothing new is reported.
    EXPECT_EQ(calls[3].time.ppqPos, calls[2].time.ppqPos);
    EXPECT_FALSE(calls[3].time.flags & kVstTransportChanged);
}

TEST(EffectHostTime, ReportsThatMatchTheRunningPositionDoNotReanchor) {
    auto host = recorderHost();
    host->setTransport(0, playingAt(0));
    Block b(512);
    b.run(*host);
    // A host that rounds its position (a float beat) on every report.
    const double exact = 512 * 120.0 / 60.0 / 48000.0;
    // The error of about 1e-7 quarter notes is roughly 0.0024 samples at this tempo, far too small
    // to be a real move. Taking it over would make the effect's position jitter with the host's
    // rounding.
    Transport rounded = playingAt((double)(float)(exact + 1e-7));
    rounded.samplePos = 512;
    host->updateTransport(0, rounded);
    b.run(*host);
    // A reference into the recorder, so it also shows the calls made by the later runs in this
    // test.
    const auto& calls = recorder::gLast->calls;
    EXPECT_NEAR(calls[1].time.ppqPos, exact, 1e-15);
    EXPECT_FALSE(calls[1].time.flags & kVstTransportChanged);

    // A jump of one sample is real.
    Transport jumped = playingAt(2 * exact + 120.0 / 60.0 / 48000.0);
    // Two blocks have run, which puts the running position at 1024; one sample further must be
    // taken over exactly as reported.
    jumped.samplePos = 1025;
    host->updateTransport(0, jumped);
    b.run(*host);
    EXPECT_EQ(calls[2].time.ppqPos, jumped.ppq);
    EXPECT_TRUE(calls[2].time.flags & kVstTransportChanged);

    // A new tempo alone is taken at the running position, not the host's rounded one.
    Transport tempo = host->currentTransport();
    // Read before the report is spoiled by 1e-7, so the next call can be compared with the
    // position the host itself had reached.
    const double running = tempo.ppq;
    tempo.tempo = 90;
    tempo.ppq += 1e-7;
    host->updateTransport(0, tempo);
    b.run(*host);
    b.run(*host);
    EXPECT_EQ(calls[3].time.tempo, 90.0);
    EXPECT_EQ(calls[3].time.ppqPos, running);
    // The block after the change advances from the same point at the new tempo: 512 frames at 90
    // are 0.016 quarter notes, against about 0.0213 at 120.
    EXPECT_EQ(calls[4].time.ppqPos, running + 512 * 90.0 / 60.0 / 48000.0);
    EXPECT_FALSE(calls[3].time.flags & kVstTransportChanged);
}

// The usual block (one report at its start, nothing else queued) takes a shorter
// path; a split at frame 0 changes no segment but forces the general one. Both
// must hand the effect the same time for every kind of report.
TEST(EffectHostTime, TheUsualBlockReadsReportsAsEveryBlockDoes) {
    const double frame = 120.0 / 60.0 / 48000.0; // quarter notes per sample
    // A named change to an otherwise matching report. The lambdas capture nothing, so they convert
    // to plain function pointers.
    struct Report {
        const char* name;
        void (*change)(Transport&);
    } reports[] = {
        {"the running position", [](Transport&) {}},
        {"within half a sample", [](Transport& t) { t.ppq += 0.4 * 120.0 / 60.0 / 48000.0; }},
        {"beyond half a sample", [](Transport& t) { t.ppq += 0.6 * 120.0 / 60.0 / 48000.0; }},
        {"a sample later", [](Transport& t) { t.samplePos += 1; }},
        {"NaN samples", [](Transport& t) { t.samplePos = NAN; }},
        {"absurd samples", [](Transport& t) { t.samplePos = 1e16; }},
        {"NaN position", [](Transport& t) { t.ppq = NAN; }},
        {"absurd position", [](Transport& t) { t.ppq = 2e12; }},
        {"bar after the position", [](Transport& t) { t.barStartPpq = t.ppq + 1; }},
        {"new meter", [](Transport& t) { t.numerator = 3; }},
        {"bad meter", [](Transport& t) { t.denominator = 0; }},
        {"new tempo", [](Transport& t) { t.tempo = 90; }},
        {"NaN tempo", [](Transport& t) { t.tempo = NAN; }},
        {"absurd tempo", [](Transport& t) { t.tempo = 1e9; }},
        {"no tempo", [](Transport& t) { t.tempoValid = false; }},
        {"no position", [](Transport& t) { t.ppqValid = false; }},
        {"no bars", [](Transport& t) { t.barsValid = false; }},
        {"no meter", [](Transport& t) { t.timeSigValid = false; }},
        {"stopped", [](Transport& t) { t.playing = false; }},
    };
    for (const Report& r : reports) {
        SCOPED_TRACE(r.name);
        auto usual = recorderHost();
        // Taken before the second host is created, since that creation makes gLast point
        // elsewhere.
        recorder::Effect* usualEffect = recorder::gLast;
        auto general = recorderHost();
        recorder::Effect* generalEffect = recorder::gLast;
        Block b(512);
        for (EffectHost* host : {usual.get(), general.get()}) {
            // One common block first, so both hosts have a running position that the report can
            // agree or disagree with.
            host->setTransport(0, playingAt(0));
            b.run(*host);
        }
        // After 512 frames this is exactly where both hosts stand, so whatever differs comes from
        // the change applied next.
        Transport report = playingAt(512 * frame);
        r.change(report);
        for (int block = 0; block < 2; ++block) {
            usual->updateTransport(0, report);
            general->updateTransport(0, report);
            // Queued anew before each block, because the general host has to be kept off the
            // shorter path both times.
            general->addSplit(0);
            b.run(*usual);
            b.run(*general);
            // Moves the report on by one block at the pace of tempo 120, whatever tempo it now
            // states. After "new tempo" the second report therefore lies ahead of a position
            // running at 90, and a NaN position simply stays NaN.
            report.ppq += 512 * frame;
            report.samplePos += 512;
        }
        ASSERT_EQ(usualEffect->calls.size(), 3u);
        ASSERT_EQ(generalEffect->calls.size(), 3u);
        // Call 0 is the common first block; the two after it received the report.
        for (size_t i = 1; i < 3; ++i) {
            const VstTimeInfo& a = usualEffect->calls[i].time;
            const VstTimeInfo& g = generalEffect->calls[i].time;
            EXPECT_EQ(a.flags, g.flags) << "block " << i;
            EXPECT_EQ(a.timeSigNumerator, g.timeSigNumerator) << "block " << i;
            EXPECT_EQ(a.timeSigDenominator, g.timeSigDenominator) << "block " << i;
            for (auto field : {&VstTimeInfo::samplePos, &VstTimeInfo::ppqPos, &VstTimeInfo::tempo,
                               &VstTimeInfo::barStartPos, &VstTimeInfo::nanoSeconds}) {
                // Compares the bytes of each field, so that NaN would equal itself and a
                // difference in the last bit, or between 0 and -0, would still show. Going field
                // by field names the one that differs.
                EXPECT_EQ(0, std::memcmp(&(a.*field), &(g.*field), sizeof(double)))
                    << "block " << i << ": " << a.*field << " against " << g.*field;
            }
        }
    }
}

// The usual block keeps the last block's bar rather than look for it again: across bar
// lines, a new bar origin and a new meter it must find the bar the general path finds.
TEST(EffectHostTime, TheUsualBlockFindsTheBarAsEveryBlockDoes) {
    auto usual = recorderHost(4096);
    recorder::Effect* usualEffect = recorder::gLast;
    auto general = recorderHost(4096);
    recorder::Effect* generalEffect = recorder::gLast;
    // Valid here because both hosts process the same Block, whose vectors stay where they are
    // through the loop.
    usual->setBuffersFixed(true);            // as a front end that knows its buffers stay
    Transport origin = playingAt(9.5, 1000); // bars counted from 1, not from 0
    origin.barStartPpq = 1;
    Transport threeFour = playingAt(20, 1000);
    threeFour.numerator = 3;
    threeFour.barStartPpq = 18;
    Block b(4096); // about 1.4 quarter notes at this tempo
    for (int block = 0; block < 30; ++block) {
        for (EffectHost* host : {usual.get(), general.get()}) {
            if (block == 0) {
                host->setTransport(0, playingAt(0, 1000));
            } else if (block == 8) {
                host->setTransport(0, origin);
            } else if (block == 16) {
                host->setTransport(0, threeFour);
            }
        }
        // No reports arrive between blocks 0, 8 and 16, so in between each host has to find the
        // bar from its own running position.
        general->addSplit(0);
        b.run(*usual);
        b.run(*general);
    }
    ASSERT_EQ(usualEffect->calls.size(), 30u);
    ASSERT_EQ(generalEffect->calls.size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        const VstTimeInfo& a = usualEffect->calls[i].time;
        EXPECT_EQ(a.ppqPos, generalEffect->calls[i].time.ppqPos) << "block " << i;
        EXPECT_EQ(a.barStartPos, generalEffect->calls[i].time.barStartPos) << "block " << i;
    }
    // Block 7 starts at 7 * 1.4222, about 9.96, which lies in the bar that began at 8.
    EXPECT_EQ(usualEffect->calls[7].time.barStartPos, 8.0);
    // Seven blocks after the new origin the position is about 19.46. Bars counted from 1 start at
    // 13, 17 and 21, so it is in the one at 17; counting from 0 would give 16.
    EXPECT_EQ(usualEffect->calls[15].time.barStartPos, 17.0);
    // Thirteen blocks after 20 the position is about 38.49. Bars of three from 18 start at 36 and
    // 39, so the bar is the one at 36.
    EXPECT_EQ(usualEffect->calls[29].time.barStartPos, 36.0);
}

// A session through every kind of report a host makes, over many bars and blocks
// of changing length, played twice: the first host takes the usual block wherever
// it can (a split at frame 0 sends every seventh block the general way), the second
// always goes the general way. Each block's time record must match bit for bit.
namespace session {

// The host's own clock: it reports where it thinks it is, in its own rounding.
struct Clock {
    Transport t = playingAt(0);
    double rate = 48000;
    bool floatBeats = false; // a host that keeps its position in float
    bool lost = false;       // a host that reports no number for its position
    void advance(int32_t frames) {
        if (!t.playing) {
            return;
        }
        t.ppq += frames * t.tempo / (60.0 * rate);
        t.samplePos += frames;
        // Bar length in quarter notes: 7/8 gives 4 * 7 / 8 = 3.5.
        const double bar = 4.0 * t.numerator / t.denominator;
        // A loop and not a single step, since short bars at a high tempo can pass several times
        // within one block.
        while (t.ppq >= t.barStartPpq + bar) {
            t.barStartPpq += bar;
        }
    }
    Transport report() const {
        Transport r = t;
        if (floatBeats) {
            r.ppq = (double)(float)r.ppq;
        }
        if (lost) {
            r.ppq = NAN;
        }
        return r;
    }
};

// How a phase tells the hosts about its transport: Soft sends a report before each block, which
// may agree with the running position; Hard sets the transport once, before the phase's first
// block; None leaves both hosts to run on alone.
enum class Report { Soft, Hard, None };

// A stretch of the session. start edits the clock in place, so whatever it leaves alone (tempo,
// meter, the rounding switch) carries over from the phase before; reordering the phases changes
// what they test.
struct Phase {
    const char* name;
    int blocks;
    Report report;
    void (*start)(Clock&); // what the host changes as the phase begins
    double rate = 0;       // a new sample rate first, when set
};

// Bar positions that put a bar line exactly on a frame, between frames, in a
// block's first frame and within each block.
const Phase kPhases[] = {
    {"plays on through bars", 1200, Report::Soft, [](Clock&) {}},
    {"no reports", 300, Report::None, [](Clock&) {}},
    {"new tempo", 600, Report::Soft, [](Clock& c) { c.t.tempo = 133.7; }},
    {"7/8", 600, Report::Soft,
     [](Clock& c) {
         c.t.numerator = 7;
         c.t.denominator = 8;
     }},
    {"loops back", 300, Report::Soft,
     [](Clock& c) {
         // The meter is still 7/8, so the bar from 7 reaches to 10.5 and holds 8.25.
         c.t.ppq = 8.25;
         c.t.barStartPpq = 7;
         c.t.samplePos = 12345;
     }},
    {"stops", 60, Report::Soft, [](Clock& c) { c.t.playing = false; }},
    {"starts again", 300, Report::Soft, [](Clock& c) { c.t.playing = true; }},
    {"float beats", 300, Report::Soft, [](Clock& c) { c.floatBeats = true; }},
    {"bars of a 64th at top tempo", 100, Report::Soft,
     [](Clock& c) {
         c.floatBeats = false;
         // A bar here is 0.0625 quarter notes, while 512 frames at this tempo cover about 0.178,
         // so nearly three bars go by within one such block.
         c.t.tempo = 1000;
         c.t.numerator = 1;
         c.t.denominator = 64;
     }},
    {"set with its bar three bars back", 300, Report::Hard,
     [](Clock& c) {
         c.t.tempo = 97;
         c.t.numerator = 3;
         c.t.denominator = 4;
         // Bars of three from 30 start at 33, 36 and 39, so 40.5 lies three bars on and the hosts
         // must work out 39 for themselves.
         c.t.ppq = 40.5;
         c.t.barStartPpq = 30;
     }},
    {"count-in", 400, Report::Soft,
     [](Clock& c) {
         // Negative positions: the bar from -9 to -6 holds -6.5. Rounding towards zero instead of
         // down would pick the wrong bar here.
         c.t.ppq = -6.5;
         c.t.barStartPpq = -9;
         c.t.samplePos = -10000;
     }},
    {"far along", 300, Report::Soft,
     [](Clock& c) {
         // At this size neighbouring doubles are about 0.00012 apart, while one frame at tempo 97
         // is about 0.00003, so the one-frame blocks do not move the clock's ppq at all.
         c.t.ppq = 9e11 + 0.75;
         c.t.barStartPpq = 9e11;
         c.t.samplePos = 1e14;
     }},
    {"at the limits", 40, Report::Soft,
     [](Clock& c) {
         // Starts just short of two round numbers. 0.01 quarter notes is about 300 frames at tempo
         // 97 and the sample count has 3000 to go, so both 1e12 and 1e15 are passed within the
         // phase's 40 blocks.
         c.t.ppq = 1e12 - 0.01;
         c.t.barStartPpq = 1e12 - 2;
         c.t.samplePos = 1e15 - 3000;
     }},
    {"lost", 20, Report::Soft,
     [](Clock& c) {
         c.t.ppq = 3;
         c.t.barStartPpq = 0;
         c.t.samplePos = 0;
         // Just the reported position turns into NaN; the clock underneath keeps advancing.
         c.lost = true;
     }},
    {"new rate", 400, Report::Soft,
     [](Clock& c) {
         c.lost = false;
         c.t.tempo = 120;
         c.t.ppq = 100;
         c.t.barStartPpq = 99;
     },
     44100},
};

// Block lengths, used in rotation. None may exceed 512: the buffers hold that many frames, and a
// longer block would be cut in two and break the match of one recorded call per block. Nine
// lengths against a split every seventh block bring each length to both paths over time.
const int32_t kLengths[] = {512, 500, 1, 37, 480, 256, 333, 512, 64};

} // namespace session

TEST(EffectHostTime, LongSessionsReadTheSameOnEitherPath) {
    auto usual = recorderHost();
    recorder::Effect* usualEffect = recorder::gLast;
    auto general = recorderHost();
    recorder::Effect* generalEffect = recorder::gLast;
    session::Clock clock;
    std::vector<const char*> phaseOf;
    std::vector<float> l(512, 0.5f), r(512, -0.5f), ol(512), orr(512);
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (EffectHost* host : {usual.get(), general.get()}) {
        host->setTransport(0, clock.report());
    }
    // The usual host also takes the hints a front end gives: its buffers stay, and a
    // report like the last soft one in all but its position says so.
    usual->setBuffersFixed(true);
    Transport lastSoft;
    bool haveSoft = false;
    // Whether a report differs from the last soft one in nothing but its positions (ppq, bar
    // start, samples), which is the condition for the moved hint. Before the first soft report
    // there is nothing to compare with, so it is false.
    const auto onlyMoved = [&](const Transport& t) {
        const Transport& p = lastSoft;
        return haveSoft && t.playing == p.playing &&
               std::memcmp(&t.tempo, &p.tempo, sizeof t.tempo) == 0 && t.numerator == p.numerator &&
               t.denominator == p.denominator && t.tempoValid == p.tempoValid &&
               t.ppqValid == p.ppqValid && t.barsValid == p.barsValid &&
               t.timeSigValid == p.timeSigValid;
    };
    size_t hinted = 0;
    int block = 0;
    for (const session::Phase& phase : session::kPhases) {
        // The rate changes between blocks, on both hosts and the clock alike; otherwise the clock
        // would drift away from the positions the hosts compute.
        if (phase.rate > 0) {
            usual->setSampleRate(phase.rate);
            general->setSampleRate(phase.rate);
            clock.rate = phase.rate;
        }
        phase.start(clock);
        for (int i = 0; i < phase.blocks; ++i, ++block) {
            // Taken from the running block number and not from i, so the rotation carries on
            // across phases.
            const int32_t frames = session::kLengths[block % std::size(session::kLengths)];
            if (phase.report == session::Report::Soft) {
                const Transport t = clock.report();
                const bool moved = onlyMoved(t);
                // Both calls return a place to write the report into. The hint is given just to
                // the usual host; the general one always gets the plain update, so a hint that
                // lost information would show up as a difference.
                hinted += moved;
                (moved ? usual->reportMovedTransport(0) : usual->reportTransport(0)) = t;
                general->updateTransport(0, t);
                lastSoft = t;
                haveSoft = true;
            } else if (phase.report == session::Report::Hard && i == 0) {
                // lastSoft is left alone here, as it records soft reports and nothing else.
                usual->setTransport(0, clock.report());
                general->setTransport(0, clock.report());
            }
            general->addSplit(0);
            // Sends the usual host through the general path now and then, so that what one path
            // keeps for the next block is also used by the other.
            if (block % 7 == 3) {
                usual->addSplit(0);
            }
            usual->process(in, out, frames);
            general->process(in, out, frames);
            phaseOf.push_back(phase.name);
            // After both hosts have processed, so that the next report names the start of the next
            // block.
            clock.advance(frames);
        }
    }
    // One call per block, which lets an index into phaseOf name the phase of a recorded call in
    // the failure message.
    ASSERT_EQ(usualEffect->calls.size(), phaseOf.size());
    ASSERT_EQ(generalEffect->calls.size(), phaseOf.size());
    size_t barLines = 0;
    for (size_t i = 0; i < phaseOf.size(); ++i) {
        const recorder::Call& a = usualEffect->calls[i];
        const recorder::Call& g = generalEffect->calls[i];
        ASSERT_TRUE(a.hadTime && g.hadTime);
        ASSERT_EQ(0, std::memcmp(&a.time, &g.time, sizeof a.time))
            << phaseOf[i] << ", block " << i << ": ppq " << a.time.ppqPos << " against "
            << g.time.ppqPos << ", bar " << a.time.barStartPos << " against " << g.time.barStartPos
            << ", flags " << a.time.flags << " against " << g.time.flags;
        // Counts the blocks whose bar start differs from the block before, whether through running
        // on or through a relocation.
        barLines += i > 0 && a.time.barStartPos != usualEffect->calls[i - 1].time.barStartPos;
    }
    EXPECT_GT(barLines, 100u); // the session crossed many bar lines
    // Guards against a session that matches only because the hint was hardly used. Of the 5220
    // blocks 4620 send soft reports, and within a phase nearly all of those are mere moves.
    EXPECT_GT(hinted, phaseOf.size() / 2);
}

TEST(EffectHostTime, WithoutATransportTheTimeQueryGetsNothing) {
    auto host = recorderHost();
    host->setTransport(0, playingAt(2));
    Block b(512);
    // Set after the transport, so the host has a valid position that it must withhold from the
    // effect yet keep advancing.
    host->setTimeInfoAvailable(false);
    b.run(*host);
    host->setTimeInfoAvailable(true);
    b.run(*host);
    const auto& calls = recorder::gLast->calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].hadTime);
    ASSERT_TRUE(calls[1].hadTime);
    EXPECT_EQ(calls[1].time.samplePos, 2 * 24000.0 + 512); // the transport ran on meanwhile
}

TEST(EffectHostTime, BadTransportsGetDefinedValues) {
    auto host = recorderHost();
    host->setTransport(0, playingAt(0, 100));
    // One bad transport and the values the effect must then see. ppqValid says whether the
    // position may still be flagged as valid.
    struct Bad {
        const char* name;
        void (*spoil)(Transport&);
        double tempo;
        int32_t numerator, denominator;
        bool ppqValid;
    };
    const Bad cases[] = {
        {"NaN tempo keeps the last", [](Transport& t) { t.tempo = NAN; }, 100, 4, 4, true},
        {"negative tempo keeps the last", [](Transport& t) { t.tempo = -5; }, 100, 4, 4, true},
        {"absurd tempo is clamped", [](Transport& t) { t.tempo = 1e9; }, 1000, 4, 4, true},
        {"zero denominator", [](Transport& t) { t.denominator = 0; }, 100, 4, 4, true},
        {"infinite position", [](Transport& t) { t.ppq = INFINITY; }, 100, 4, 4, false},
    };
    for (const Bad& c : cases) {
        Transport t = playingAt(4, 100);
        c.spoil(t);
        host->setTransport(0, t);
        Block b(64);
        b.run(*host);
        const VstTimeInfo& info = recorder::gLast->calls.back().time;
        EXPECT_EQ(info.tempo, c.tempo) << c.name;
        EXPECT_EQ(info.timeSigNumerator, c.numerator) << c.name;
        EXPECT_EQ(info.timeSigDenominator, c.denominator) << c.name;
        EXPECT_EQ((info.flags & kVstPpqPosValid) != 0, c.ppqValid) << c.name;
        // Even with the valid flag cleared the numbers must be finite, so an effect that ignores
        // the flag does not calculate with infinity.
        EXPECT_TRUE(std::isfinite(info.ppqPos) && std::isfinite(info.barStartPos)) << c.name;
        // Restores a good transport at tempo 100. Without it the tempo clamped to 1000 would be
        // the last one known in the cases that follow.
        host->setTransport(0, playingAt(0, 100));
    }
}

TEST(EffectHostMidi, EventsReachTheirSegmentWithRelativeFrames) {
    auto host = recorderHost(64);
    const uint8_t on[] = {0x90, 60, 100}, off[] = {0x80, 60, 0}, cc[] = {0xB0, 7};
    // Queued out of order on purpose. The cut at 64 puts frame 5 in the first segment and frames
    // 64 and 100 in the second, as 0 and 36; the event beyond the end lands on frame 127, which is
    // 63 there.
    host->addMidi(100, off, 3);
    host->addMidi(5, on, 3);
    host->addMidi(64, cc, 2);
    host->addMidi(400, on, 3); // past the end: on the last frame
    Block b(128);
    b.run(*host);
    const auto& calls = recorder::gLast->calls;
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].events.size(), 1u);
    EXPECT_EQ(calls[0].events[0].deltaFrames, 5);
    // midiData holds plain char, which may be signed, so status bytes from 0x80 up need the cast
    // before they compare equal.
    EXPECT_EQ((uint8_t)calls[0].events[0].midiData[0], 0x90);
    EXPECT_EQ(calls[0].events[0].byteSize, 32);
    ASSERT_EQ(calls[1].events.size(), 3u);
    EXPECT_EQ(calls[1].events[0].deltaFrames, 0);
    EXPECT_EQ((uint8_t)calls[1].events[0].midiData[0], 0xB0);
    // The controller message had two bytes; the third is filled with zero.
    EXPECT_EQ(calls[1].events[0].midiData[2], 0);
    EXPECT_EQ(calls[1].events[1].deltaFrames, 36);
    EXPECT_EQ(calls[1].events[2].deltaFrames, 63);
    EXPECT_EQ(host->droppedEvents(), 0u);
}

TEST(EffectHostMidi, ExtraAndMalformedMessagesAreDroppedAndCounted) {
    auto host = recorderHost();
    const uint8_t on[] = {0x90, 60, 100}, sysex[] = {0xF0, 1, 0xF7}, data[] = {0x40, 1};
    // Ten more than a block can hold, all within its 256 frames, so the surplus is dropped for
    // lack of room and not for its position.
    for (int i = 0; i < EffectHost::kMaxMidiEvents + 10; ++i) {
        host->addMidi(i % 256, on, 3);
    }
    // Refused in turn: system exclusive, a first byte below 0x80 (no status byte), an empty
    // message and a null pointer.
    EXPECT_FALSE(host->addMidi(0, sysex, 3));
    EXPECT_FALSE(host->addMidi(0, data, 2));
    EXPECT_FALSE(host->addMidi(0, on, 0));
    EXPECT_FALSE(host->addMidi(0, nullptr, 3));
    Block b(256);
    b.run(*host);
    EXPECT_EQ(recorder::gLast->calls[0].events.size(), (size_t)EffectHost::kMaxMidiEvents);
    // The ten surplus events plus the four malformed ones.
    EXPECT_EQ(host->droppedEvents(), 14u);
}

TEST(EffectHostBuffers, NullChannelsReadSilenceAndWriteNowhere) {
    auto host = recorderHost(32);
    // The output starts as NaN, which equals nothing, so a frame left unwritten fails the check
    // below.
    std::vector<float> l(100, 0.25f), out(100, NAN);
    const float* in[2] = {l.data(), nullptr};
    float* outs[2] = {out.data(), nullptr};
    host->process(in, outs, 100);
    for (float v : out) {
        ASSERT_EQ(v, 1.25f);
    }
    host->process(nullptr, nullptr, 100); // nothing connected at all
    // 100 frames at a block size of 32 make four segments, and the effect still runs for the fully
    // unconnected block, hence eight calls.
    EXPECT_EQ(recorder::gLast->calls.size(), 8u);
}

// A front end that says its buffers stay is followed wherever it says they moved.
TEST(EffectHostBuffers, FixedBuffersAreFollowedWhenTheyMove) {
    auto host = recorderHost(32);
    host->setBuffersFixed(true);
    std::vector<float> a(32, 0.25f), b(32, 0.5f), o1(32), o2(32), o3(32, NAN);
    const float* in[2] = {a.data(), a.data()};
    float* out[2] = {o1.data(), o2.data()};
    host->process(in, out, 32);
    host->process(in, out, 32);
    // One input and one output move while the other two stay. Afterwards o3 must hold 0.25 + 1 and
    // o2 0.5 + 1; a pointer kept from before would leave NaN in o3 or the earlier 1.25 in o2.
    in[1] = b.data();
    out[0] = o3.data();
    host->buffersMoved();
    host->process(in, out, 32);
    for (size_t i = 0; i < 32; ++i) {
        ASSERT_EQ(o3[i], 1.25f) << i;
        ASSERT_EQ(o2[i], 1.5f) << i;
    }
}

TEST(EffectHostConversions, ThroughTheVendorCallsAndRangeChecked) {
    auto host = recorderHost();
    float v = -1;
    EXPECT_TRUE(host->vstFromNatural(0, 5.0f, v));
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_TRUE(host->naturalFromVst(2, 0.3f, v));
    EXPECT_FLOAT_EQ(v, 3.0f);
    // Reset so the final check can tell that a refused conversion leaves the caller's value
    // untouched. The recorder has parameters 0 to 2, so 3 is the first index out of range.
    v = -1;
    EXPECT_FALSE(host->vstFromNatural(3, 1.0f, v));
    EXPECT_FALSE(host->naturalFromVst(-1, 1.0f, v));
    EXPECT_FALSE(host->naturalFromVst(0, NAN, v));
    EXPECT_EQ(v, -1);
    EXPECT_EQ(host->paramName(0), "Gain");
    EXPECT_EQ(host->paramName(40), "");
}

TEST(EffectHostChunks, CopiedOutAndRefusedWhenTheEffectRefuses) {
    auto host = recorderHost();
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(host->setChunk(false, bytes, sizeof bytes));
    std::vector<uint8_t> out;
    ASSERT_TRUE(host->getChunk(false, out));
    EXPECT_EQ(out, std::vector<uint8_t>(bytes, bytes + 12));
    // The recorder turns down 11 bytes after taking 12, and the host passes that on. A null
    // pointer or a size of zero fails as well.
    EXPECT_FALSE(host->setChunk(false, bytes, 11));
    EXPECT_FALSE(host->setChunk(false, nullptr, 12));
    EXPECT_FALSE(host->setChunk(false, bytes, 0));
}

// ---- The real effect, linked in.

namespace {
// Runs at 44100, not the recorder tests' 48000. A failed creation is reported with its reason but
// still returns null, since ASSERT macros need a function returning void; callers check the
// pointer before using it.
std::unique_ptr<EffectHost> vorlexHost(int blockSize = 512) {
    HostConfig config;
    config.sampleRate = 44100;
    config.blockSize = blockSize;
    std::string error;
    auto host = EffectHost::create(&VSTPluginMain, config, &error);
    EXPECT_NE(host, nullptr) << error;
    return host;
}
} // namespace

TEST(EffectHostVorlex, AnswersThroughTheDispatcher) {
    auto host = vorlexHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->effectName(), "Vorlex");
    EXPECT_EQ(host->vendorName(), "Halvane, Inc.");
    EXPECT_EQ(host->numParams(), 46);
    EXPECT_EQ(host->numPrograms(), 32);
    EXPECT_EQ(host->paramName(3), "Repetitions");
    EXPECT_EQ(host->paramName(18), "Pan Direction/Speed");
    EXPECT_EQ(host->paramLabel(22), "dB/REP");
    EXPECT_EQ(host->programName(0), "Tidal Shear");
    // The 32 programs are numbered from 0, so 32 is the first index past the end and gives an
    // empty name.
    EXPECT_EQ(host->programName(32), "");
    EXPECT_EQ(host->canDo("receiveVstTimeInfo"), 1);
    EXPECT_EQ(host->canDo("sendVstEvents"), -1);
    float v = 0;
    EXPECT_TRUE(host->vstFromNatural(11, 20000.0f, v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_TRUE(host->naturalFromVst(21, 1.0f, v));
    EXPECT_FLOAT_EQ(v, 6.0f);
}

// The ids set since the last ask, each reported once; an effect that keeps no record
// has every id reported every time.
TEST(EffectHostVorlex, ChangedParametersNameWhatWasSetOnce) {
    auto host = vorlexHost();
    ASSERT_NE(host, nullptr);
    // Asking also clears the record, so this call discards what creation left behind and the next
    // one must find nothing.
    host->changedParameters(); // what creating it set
    EXPECT_EQ(host->changedParameters(), 0u);
    host->setParameter(7, 0.3f);
    host->setParameter(39, 0.6f);
    // Bit n stands for parameter n. The constant has to be 64 bits wide, because shifting an int
    // by 39 is undefined.
    EXPECT_EQ(host->changedParameters(), (uint64_t{1} << 7) | (uint64_t{1} << 39));
    EXPECT_EQ(host->changedParameters(), 0u);
    host->setProgram(26);
    // Changing the program may alter any parameter, so all kNumParams low bits are set.
    EXPECT_EQ(host->changedParameters(), (uint64_t{1} << kNumParams) - 1);

    auto recorded = recorderHost();
    for (int i = 0; i < 2; ++i) {
        // Bits 0 to 2, the recorder's three parameters, and the same answer on the second ask.
        EXPECT_EQ(recorded->changedParameters(), 7u);
    }
}

TEST(EffectHostVorlex, BankChunkRoundTripAndProgramSelection) {
    auto host = vorlexHost();
    ASSERT_NE(host, nullptr);
    host->setProgram(20);
    EXPECT_EQ(host->program(), 20);
    EXPECT_EQ(host->programName(), "Basic Four Repeat");
    host->setProgram(99); // ignored
    EXPECT_EQ(host->program(), 20);
    host->setParameter(2, 0.125f);
    std::vector<uint8_t> bank;
    ASSERT_TRUE(host->getChunk(false, bank));
    EXPECT_EQ(bank.size(), 8276u);

    auto other = vorlexHost();
    ASSERT_NE(other, nullptr);
    // Selects the program that was edited in the first host, here through the raw opcode, before
    // the bank is loaded and parameter 2 is read.
    other->dispatch(effSetProgram, 0, 20);
    ASSERT_TRUE(other->setChunk(false, bank.data(), bank.size()));
    EXPECT_FLOAT_EQ(other->getParameter(2), 0.125f);
    // One byte short of the full bank is refused, not loaded in part.
    EXPECT_FALSE(other->setChunk(false, bank.data(), bank.size() - 1));
}

// Splitting a block at any point gives the same sound as one call: the
// effect's clock comes out sample-exact from the running position.
TEST(EffectHostVorlex, SplitBlocksSoundTheSameAsWholeOnes) {
    auto render = [](int blockSize, const std::vector<int32_t>& splits) {
        // Restarts rand() so both renders see the same sequence of random numbers; otherwise
        // anything drawn from it could differ between them.
        std::srand(7);
        auto host = vorlexHost(blockSize);
        host->setProgram(20);
        host->resume();
        Transport t;
        t.playing = true;
        t.tempo = 120;
        host->setTransport(0, t);
        const int n = 4096;
        std::vector<float> l(n), r(n), ol(n), orr(n);
        for (int i = 0; i < n; ++i) {
            l[(size_t)i] = std::sin(0.01f * (float)i);
            r[(size_t)i] = std::cos(0.013f * (float)i);
        }
        std::vector<float> all;
        // The same 4096 input frames are fed 20 times while the transport runs on, about 1.9
        // seconds of sound. Just the left output is collected.
        for (int block = 0; block < 20; ++block) {
            for (int32_t s : splits) {
                host->addSplit(s);
            }
            const float* in[2] = {l.data(), r.data()};
            float* out[2] = {ol.data(), orr.data()};
            host->process(in, out, n);
            all.insert(all.end(), ol.begin(), ol.end());
        }
        return all;
    };
    const std::vector<float> whole = render(4096, {});
    // Combines both causes of a cut: the small block size and splits off its grid, one of them a
    // single frame into the block.
    const std::vector<float> split = render(100, {1, 777, 2000});
    ASSERT_EQ(whole.size(), split.size());
    double energy = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_NEAR(whole[i], split[i], 1e-6) << "sample " << i;
        energy += std::fabs(whole[i]);
    }
    // Two silent renders would match as well, so some sound must have come out.
    EXPECT_GT(energy, 1.0);
}

// In place, or on two sets of buffers taken in turn: the core must follow the
// host's buffers whatever it kept from the last block.
TEST(EffectHostVorlex, InPlaceAndMovingBuffersSoundLikeSeparateOnes) {
    enum Buffers { Separate, InPlace, TakenInTurn };
    auto render = [](Buffers buffers) {
        std::srand(3);
        auto host = vorlexHost();
        host->setProgram(26);
        host->resume();
        Transport t;
        t.playing = true;
        host->setTransport(0, t);
        std::vector<float> all;
        // Two sets of four buffers: 0 and 1 are the inputs, 2 and 3 the outputs.
        std::vector<float> sets[2][4];
        for (auto& set : sets) {
            for (auto& v : set) {
                v.resize(512);
            }
        }
        for (int block = 0; block < 40; ++block) {
            // In turn, inputs change every block and outputs every other one.
            std::vector<float>* ins = sets[buffers == TakenInTurn ? block % 2 : 0];
            // Together with the input choice this gives a cycle of four blocks through all
            // pairings of input set and output set, so either side also changes while the other
            // stays.
            std::vector<float>* outs = sets[buffers == TakenInTurn ? block / 2 % 2 : 0];
            std::vector<float>&l = ins[0], &r = ins[1], &ol = outs[2], &orr = outs[3];
            // Refilled for each block because processing in place overwrites the inputs. The frame
            // number continues over the blocks, which keeps the sine free of jumps.
            for (int i = 0; i < 512; ++i) {
                l[(size_t)i] = std::sin(0.02f * (float)(block * 512 + i));
                r[(size_t)i] = 0.5f * l[(size_t)i];
            }
            const float* in[2] = {l.data(), r.data()};
            float* out[2] = {ol.data(), orr.data()};
            if (buffers == InPlace) {
                out[0] = l.data();
                out[1] = r.data();
            }
            host->process(in, out, 512);
            // Collected through the out pointers, which name the input buffers when processing in
            // place.
            all.insert(all.end(), out[0], out[0] + 512);
            all.insert(all.end(), out[1], out[1] + 512);
        }
        return all;
    };
    const std::vector<float> separate = render(Separate);
    // Exact equality, unlike the split test: all three renders are cut into the same segments, so
    // where the samples lie must not change a single value.
    EXPECT_EQ(separate, render(InPlace));
    EXPECT_EQ(separate, render(TakenInTurn));
}
