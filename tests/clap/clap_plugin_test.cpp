// SPDX-License-Identifier: MIT
// Vorlex.clap as a CLAP host sees it: loaded with dlopen, reached only through
// clap_entry, and compared sample for sample with Vorlex.so driven directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "parameters/vorlex_param_description.h"
#include "programs/vorlex_program.h"
#include "tests/clap/clap_test_host.h"
#include "tests/host/vst_test_host.h"

namespace {

// Tests the plug-in from the host's side: entry and factories, parameters, audio, state, presets
// and the value events it sends back. ClapTest gives a test a fresh, inactive instance;
// ClapChanges activates it and keeps a host-side record of values. For audio, one Reference::Block
// feeds two paths: clapEvents turns it into timed events for a single CLAP process call, while
// Reference::run cuts the block into segments for the VST build. playBoth joins the output of each
// path and maxDifference compares them. The comparison holds only if both sides select the same
// program, receive testInput at the same offset and start from the same beat and tempo.
constexpr double kRate = 44100;
// Block length for both builds and the upper bound for event frames in a Reference::Block: frame
// 511 is the last that still leaves a sample to play.
constexpr uint32_t kBlock = 512;

// Fixture with one loaded and created instance per test. It is left inactive, so a test that needs
// audio, or a query that requires activation, calls activate itself.
class ClapTest : public ::testing::Test {
protected:
    // The steps depend on each other: create needs the loaded library, and the extension lookup
    // needs the instance. A failed ASSERT leaves this function at once, so a later step does not
    // run on a null pointer.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
        ASSERT_NE(host.create(), nullptr);
        params = host.ext<clap_plugin_params>(CLAP_EXT_PARAMS);
        ASSERT_NE(params, nullptr);
    }
    // Formats a value through the plug-in. A refusal comes back as "<refused>", which differs from
    // each text expected here, so a false return shows up as a readable mismatch. The zeroed
    // buffer keeps the string defined even if nothing is written.
    std::string text(clap_id id, double v) {
        char buf[64] = {};
        if (!params->value_to_text(host.plugin(), id, v, buf, sizeof buf)) {
            return "<refused>";
        }
        return buf;
    }
    // Takes an index, not an id; callers pass ids because the parameter table test checks that the
    // two agree for the entries it lists. The struct starts zeroed and the check is an EXPECT, so
    // a failed call returns an empty record and the test goes on.
    clap_param_info info(uint32_t index) {
        clap_param_info i{};
        EXPECT_TRUE(params->get_info(host.plugin(), index, &i));
        return i;
    }
    // Snapshot of ids 0 to 39, with the position in the vector equal to the id. Ids 44 and 45 lie
    // outside it, so comparing two snapshots says nothing about them.
    std::vector<double> values() {
        std::vector<double> v;
        for (clap_id id = 0; id < 40; ++id) {
            v.push_back(host.value(id));
        }
        return v;
    }

    ClapTestHost host;
    // Belongs to the instance in host; null until SetUp has fetched it.
    const clap_plugin_params* params = nullptr;
};

// Makes a deterministic stereo signal whose phase depends on the absolute sample number i +
// offset. Passing block * kBlock as offset therefore continues the waves without a jump, and two
// callers with the same offset get identical samples. The left channel peaks below 0.7 and the
// right at 0.5, which leaves headroom.
std::vector<std::vector<float>> testInput(uint32_t frames, uint32_t offset) {
    std::vector<std::vector<float>> in(2, std::vector<float>(frames));
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = i + offset;
        in[0][i] = static_cast<float>(0.5 * std::sin(t * 0.031) + 0.2 * std::sin(t * 0.0071));
        in[1][i] = static_cast<float>(0.5 * std::cos(t * 0.023));
    }
    return in;
}

// ------------------------------------------------------------------ identity

TEST(ClapEntry, IdentityFactoryAndRepeatedInit) {
    ClapTestHost host;
    std::string why;
    ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
    const clap_plugin_entry* e = host.entry();
    EXPECT_GE(e->version.major, 1u);
    // Hosts may init and deinit more than once.
    EXPECT_TRUE(e->init(VORLEX_CLAP_PATH));
    // The second init comes before the first deinit, so the calls nest. After the two balancing
    // deinits the factory queries below must still answer, which means a deinit may not tear down
    // what another init still holds.
    EXPECT_TRUE(e->init(VORLEX_CLAP_PATH));
    e->deinit();
    e->deinit();
    EXPECT_EQ(host.factory("clap.no-such-factory"), nullptr);
    // A draft id that is not offered gets null, although the preset factory does exist under the
    // two ids that the discovery test asks for.
    EXPECT_EQ(host.factory("clap.preset-discovery-factory/draft-1"), nullptr);

    const auto* f = static_cast<const clap_plugin_factory*>(host.factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    // With a count of 1, index 1 is the first one past the end.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "com.halvane.vorlex");
    EXPECT_STREQ(d->name, "Vorlex");
    EXPECT_STREQ(d->vendor, "Halvane, Inc.");
    EXPECT_STREQ(d->version_text, VORLEX_VERSION_TEXT);
    std::vector<std::string> features;
    // The feature list is an array of C strings ended by a null pointer. The comparison below is
    // on vectors, so order counts as well as content.
    for (const char* const* p = d->features; *p; ++p) {
        features.push_back(*p);
    }
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "delay", "glitch", "stereo"}));

    EXPECT_EQ(f->create_plugin(f, &host.host, "com.halvane.other"), nullptr);
    EXPECT_EQ(f->create_plugin(f, &host.host, nullptr), nullptr);
    // Changing the option before create makes the host present itself as 0.9.0. CLAP treats major
    // version 0 as incompatible, so a correct plug-in id is not enough to get an instance.
    host.options.version = {0, 9, 0};
    EXPECT_EQ(host.create(), nullptr) << "a pre-release host";
}

TEST_F(ClapTest, PortsLatencyAndTail) {
    const auto* audio = host.ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(audio, nullptr);
    // Runs the same checks for the input and the output side; only the id and the in-place partner
    // differ between them.
    for (bool input : {true, false}) {
        ASSERT_EQ(audio->count(host.plugin(), input), 1u);
        clap_audio_port_info p{};
        ASSERT_TRUE(audio->get(host.plugin(), 0, input, &p));
        EXPECT_EQ(p.channel_count, 2u);
        EXPECT_EQ(p.flags & CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_STREQ(p.port_type, "stereo");
        // Each port names the other's id as its in-place partner: the input has id 0 and points to
        // 1, the output has id 1 and points to 0. If one side changes, the other has to follow, or
        // a host could not reuse one buffer for both.
        EXPECT_EQ(p.in_place_pair, input ? 1u : 0u);
        EXPECT_EQ(p.id, input ? 0u : 1u);
        // Index 1 is past the single port, so get must answer false and not describe a second one.
        EXPECT_FALSE(audio->get(host.plugin(), 1, input, &p));
    }
    const auto* notes = host.ext<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(host.plugin(), true), 1u);
    EXPECT_EQ(notes->count(host.plugin(), false), 0u);
    clap_note_port_info n{};
    ASSERT_TRUE(notes->get(host.plugin(), 0, true, &n));
    // Equality on the whole mask, so an extra dialect fails as surely as a missing one.
    EXPECT_EQ(n.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_EQ(n.preferred_dialect, CLAP_NOTE_DIALECT_MIDI);
    // The output side has no note port, so even index 0 is refused there.
    EXPECT_FALSE(notes->get(host.plugin(), 0, false, &n));

    const auto* latency = host.ext<clap_plugin_latency>(CLAP_EXT_LATENCY);
    const auto* tail = host.ext<clap_plugin_tail>(CLAP_EXT_TAIL);
    ASSERT_TRUE(latency && tail);
    // CLAP allows the latency query only on an instance that is active or being activated, hence
    // the activation before the two reads.
    ASSERT_TRUE(host.activate());
    EXPECT_EQ(latency->get(host.plugin()), 0u);
    EXPECT_EQ(tail->get(host.plugin()), 0u);
    EXPECT_EQ(host.plugin()->get_extension(host.plugin(), "clap.no-such-extension"), nullptr);
}

// ------------------------------------------------------------------ parameters

TEST_F(ClapTest, ParametersInHostUnitsWithStableIdsAndFlags) {
    // The count is part of what hosts rely on, along with ids and flags: saved automation refers
    // to parameters by id.
    ASSERT_EQ(params->count(host.plugin()), 46u);
    struct Case {
        uint32_t id;
        const char* name;
        double min, max;
        bool stepped;
    };
    // A sample of the table, with the ends of several ranges and both stepped and continuous
    // parameters. The bounds are in host units such as Hz, dB or step numbers, not in the 0 to 1
    // range of VST parameters.
    const Case cases[] = {
        {0, "Loop Length", 0, 14, true},      {1, "Triplets On/Off", 0, 1, true},
        {2, "Loop Randomize", 0, 100, false}, {3, "Repetitions", 0, 15, true},
        {10, "Sequence Mode", 0, 1, true},    {11, "LPF Frequency", 40, 20000, false},
        {17, "Pan Position", -1, 1, false},   {20, "Bit Resolution", 1, 24, true},
        {21, "Volume", -40, 6, false},        {23, "Effects Mix Mode", 0, 2, true},
        {24, "Trigger 1", 0, 1, true},        {39, "Trigger 16", 0, 1, true},
        {44, "Pitch", -12, 12, true},         {45, "Pitch Randomize", 0, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id is used as the index here, and the next check requires the record to carry that
        // same id.
        const clap_param_info i = info(c.id);
        EXPECT_EQ(i.id, c.id);
        EXPECT_STREQ(i.name, c.name);
        EXPECT_NEAR(i.min_value, c.min, 1e-3);
        EXPECT_NEAR(i.max_value, c.max, 1e-3);
        EXPECT_GE(i.default_value, i.min_value);
        EXPECT_LE(i.default_value, i.max_value);
        EXPECT_TRUE(i.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // The comparison with 0 turns the masked bit into a bool; without it the flag's numeric
        // value would be compared with true.
        EXPECT_EQ((i.flags & CLAP_PARAM_IS_STEPPED) != 0, c.stepped);
        // Holds because the instance is new: nothing has loaded a program or state, or sent an
        // event, before this read.
        EXPECT_NEAR(host.value(c.id), i.default_value, 1e-4) << "the default is the start value";
    }
    clap_param_info i{};
    // kNumParams is used once as an index and once as an id; it must be refused in both roles, as
    // must the reserved invalid id.
    EXPECT_FALSE(params->get_info(host.plugin(), kNumParams, &i));
    double v = 0;
    EXPECT_FALSE(params->get_value(host.plugin(), kNumParams, &v));
    EXPECT_FALSE(params->get_value(host.plugin(), CLAP_INVALID_ID, &v));
}

TEST_F(ClapTest, TextsBothWays) {
    struct Case {
        clap_id id;
        double value;
        const char* text;
    };
    // Covers the kinds of text: a number with unit, names from a list, note lengths, zero-padded
    // counts and the centred pan position.
    const Case cases[] = {
        {11, 20000, "20000 Hz"}, {23, 1, "Duck"}, {23, 2, "Send"}, {7, 0, "Scatter"},
        {7, 1, "Constant"},      {24, 1, "On"},   {24, 0, "Off"},  {3, 4, "04"},
        {21, 0, "0.0 dB"},       {0, 14, "1/1"},  {0, 7, "1/16D"}, {2, 60, "60 %"},
        {17, 0, "CTR"},          {20, 24, "24"},  {20, 7, "07"},   {20, 1, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text(c.id, c.value), c.text);
        double back = -1;
        ASSERT_TRUE(params->text_to_value(host.plugin(), c.id, c.text, &back));
        // Compares texts and not numbers, because a text may have lost digits. The value read back
        // only has to print the same way again.
        EXPECT_EQ(text(c.id, back), c.text);
    }
    // Asking for texts moves no value.
    EXPECT_NEAR(host.value(23), info(23).default_value, 1e-6);

    double v = 0;
    EXPECT_TRUE(params->text_to_value(host.plugin(), 11, "5000", &v));
    EXPECT_NEAR(v, 5000, 1e-9);
    // One input for several rules: outer blanks are skipped, an exponent is understood and the
    // unit matches in any case. The number 1e9 is far above the maximum of 20000 and is pulled
    // down to it, not refused.
    EXPECT_TRUE(params->text_to_value(host.plugin(), 11, " 1e9 hz ", &v));
    EXPECT_NEAR(v, 20000, 1e-9) << "clamped into range";
    EXPECT_TRUE(params->text_to_value(host.plugin(), 23, "duck", &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(params->text_to_value(host.plugin(), 0, "1/4", &v));
    EXPECT_EQ(text(0, v), "1/4");
    // Empty and blank input, a word, a number followed by a foreign unit, and a text that number
    // parsers commonly accept as not-a-number. Each must fail, not fall back to some value.
    for (const char* bad : {"", "   ", "loud", "12 parsecs", "nan"}) {
        EXPECT_FALSE(params->text_to_value(host.plugin(), 11, bad, &v)) << bad;
    }
    EXPECT_FALSE(params->text_to_value(host.plugin(), 23, "Mixx", &v));
    EXPECT_FALSE(params->text_to_value(host.plugin(), kNumParams, "1", &v));
    EXPECT_FALSE(params->text_to_value(host.plugin(), 11, nullptr, &v));

    // Four bytes hold three characters and the terminator. The first three calls must fail, for an
    // unknown id, a value that is not a number and a capacity of 0, so the buffer is not read
    // until the fourth has filled it.
    char buf[4];
    EXPECT_FALSE(params->value_to_text(host.plugin(), kNumParams, 0, buf, sizeof buf));
    EXPECT_FALSE(params->value_to_text(host.plugin(), 11, std::nan(""), buf, sizeof buf));
    EXPECT_FALSE(params->value_to_text(host.plugin(), 11, 100, buf, 0));
    // The full text is "20000 Hz"; the first three characters and a terminator fit, and a cut text
    // still counts as success.
    ASSERT_TRUE(params->value_to_text(host.plugin(), 11, 20000, buf, sizeof buf));
    EXPECT_STREQ(buf, "200") << "cut to the capacity, terminated";
}

TEST_F(ClapTest, FlushAppliesValuesAndSkipsWhatItCannotTake) {
    // Taken before the flush, so that skipped events can be checked against the exact earlier
    // values.
    const std::vector<double> before = values();
    // Good and bad events share one list, so a bad one must be passed over without ending the
    // walk: the last entry, the clamped pan, still has to arrive.
    EventList events;
    events.param(0, 11, 1000)
        .param(0, 3, 7)
        .param(0, 40, 1)                                        // unknown id
        .param(0, CLAP_INVALID_ID, 1)                           //
        .param(0, 23, std::numeric_limits<double>::quiet_NaN()) // not finite
        .param(0, 21, std::numeric_limits<double>::infinity())  //
        .param(0, 24, 1, 7)                                     // another event space
        .param(0, 17, 99);                                      // clamped
    clap_event_param_value tooShort{};
    // The header claims 20 bytes: 16 for the header itself and 4 for the parameter id, which ends
    // before the value. Reading the value would go past the stated size, so the event has to be
    // skipped. The memory handed to add is full size; only the claim is short.
    tooShort.header = {20, 0, 0, CLAP_EVENT_PARAM_VALUE, 0};
    tooShort.param_id = 25;
    tooShort.value = 1;
    events.add(&tooShort, sizeof tooShort);
    OutputEvents out;
    host.flush(events, out);
    EXPECT_NEAR(host.value(11), 1000, 1.0);
    EXPECT_EQ(host.value(3), 7);
    // The maximum of this parameter is 1, so the 99 sent above ends there.
    EXPECT_EQ(host.value(17), 1);
    // The four targets of the non-finite values, the foreign event space and the short event.
    // Exact equality is right here, since nothing may have written to them.
    for (clap_id id : {21u, 23u, 24u, 25u}) {
        EXPECT_EQ(host.value(id), before[id]) << id;
    }
    // The host already knows the values it sent, so they are not reported back to it.
    EXPECT_TRUE(out.events.empty());
}

// ------------------------------------------------------------------ audio

// Vorlex.so driven by hand as the core drives it: time at each segment's first sample,
// parameter changes between segments, MIDI with offsets inside them.
struct Reference {
    // A parameter change at one frame. The number in natural goes unchanged into the CLAP event
    // and through toVst for the VST build, so a listed parameter needs natural and host units that
    // agree.
    struct Change {
        uint32_t frame;
        int32_t index;
        double natural;
    };
    struct Midi {
        uint32_t frame;
        uint8_t s, d1, d2;
    };
    // A jump of the song: from this frame on the position counts from beats at the given tempo.
    struct Relocation {
        uint32_t frame;
        double beats, tempo;
    };
    // One block's worth of input in a form that both builds can be given. Relocations and changes
    // of the same kind must be listed in the order in which they take effect.
    struct Block {
        std::vector<uint32_t> splits; // extra segment starts
        std::vector<Change> changes;
        std::vector<Midi> midi;
        std::vector<Relocation> relocations;
    };

    VstTestHost vst;
    AEffect* fx = nullptr;
    // Read once by start, so it has to be set before that call. When false, the host offers no
    // time information.
    bool withTime = true;
    // Song position is kept as an anchor plus the samples played since, not as a running sum of
    // beats. Rounding therefore does not build up over the blocks, and a relocation just replaces
    // the anchor.
    double anchorBeats = 0, tempo = 120;
    // Samples played since the anchor was set; back to 0 at each relocation.
    int64_t elapsed = 0;
    bool playing = true;

    // Brings the VST build to the point where run may be called: load, instantiate, set rate and
    // block size, then start processing. The program is selected by the caller afterwards.
    void start() {
        std::string why;
        ASSERT_TRUE(vst.load(VORLEX_PLUGIN_PATH, &why)) << why;
        fx = vst.instantiate();
        ASSERT_NE(fx, nullptr);
        vst.start(static_cast<float>(kRate), kBlock);
        vst.dispatch(effStartProcess);
        vst.timeInfoAvailable = withTime;
    }
    // Lets the plug-in itself convert a natural value to the number setParameter takes, so the
    // tests carry no second copy of its curves. The answer comes back through the pointer and
    // stays 0 if the call writes nothing.
    float toVst(int32_t index, double natural) {
        float out = 0;
        vst.dispatch(effVendorSpecific, 12345, index, &out, static_cast<float>(natural));
        return out;
    }
    // Plays one block as a chain of shorter process calls. Each relocation, change or extra split
    // begins a new segment, because a VST parameter set between calls applies from the next call's
    // first sample. Changes at 0, 100, 300 and 300 give the segments 0 to 100, 100 to 300 and 300
    // to 512. The song position carries over to the next call, so blocks must be run in order.
    void run(const Block& b, uint32_t offset, std::vector<std::vector<float>>& out) {
        std::vector<uint32_t> starts = {0};
        for (const Change& c : b.changes) {
            starts.push_back(c.frame);
        }
        for (const Relocation& r : b.relocations) {
            starts.push_back(r.frame);
        }
        starts.insert(starts.end(), b.splits.begin(), b.splits.end());
        std::sort(starts.begin(), starts.end());
        // unique drops only neighbours, so the sort has to come first. Without this step two
        // changes at one frame would make an empty segment and be applied twice.
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        // The end of the block closes the last segment. It is added after the sort, so a listed
        // frame must lie below kBlock.
        starts.push_back(kBlock);
        const auto in = testInput(kBlock, offset);
        out.assign(2, std::vector<float>());
        for (size_t s = 0; s + 1 < starts.size(); ++s) {
            const uint32_t from = starts[s], to = starts[s + 1];
            // Relocations come before the time record is filled, so the segment already reports
            // the new position at its first sample.
            for (const Relocation& r : b.relocations) {
                if (r.frame == from) {
                    anchorBeats = r.beats;
                    tempo = r.tempo;
                    elapsed = 0;
                }
            }
            // Changes at one frame are applied in list order, so of two for the same parameter the
            // later one stays.
            for (const Change& c : b.changes) {
                if (c.frame == from) {
                    vst.setParameter(c.index, toVst(c.index, c.natural));
                }
            }
            VstTimeInfo& t = vst.timeInfo;
            // Cleared for each segment, so no field keeps a value from the one before.
            t = VstTimeInfo{};
            t.sampleRate = kRate;
            // Samples to beats: at 120 beats per minute, 512 samples are 512 * 120 / (60 * 44100),
            // about 0.0232 beats.
            t.ppqPos = anchorBeats + static_cast<double>(elapsed) * tempo / (60.0 * kRate);
            t.tempo = tempo;
            t.timeSigNumerator = t.timeSigDenominator = 4;
            // In 4/4 a bar is four quarter notes, so the bar start is the position rounded down to
            // a multiple of 4: 9.5 gives 8.
            t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
            t.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid |
                      (playing ? kVstTransportPlaying : 0);
            std::vector<VstTestHost::MidiMessage> midi;
            for (const Midi& m : b.midi) {
                // The range includes the start and excludes the end, so a message on a boundary
                // belongs to the later segment and is sent once. Its offset counts from the
                // segment: frame 120 in a segment that starts at 100 becomes 20.
                if (m.frame >= from && m.frame < to) {
                    midi.push_back({static_cast<int32_t>(m.frame - from), m.s, m.d1, m.d2});
                }
            }
            // MIDI has to be handed over before the process call it belongs to, with offsets into
            // that call's samples.
            if (!midi.empty()) {
                vst.sendMidi(midi);
            }
            std::vector<std::vector<float>> segIn(2), segOut;
            for (int c = 0; c < 2; ++c) {
                segIn[c].assign(in[c].begin() + from, in[c].begin() + to);
            }
            vst.process(segIn, segOut);
            for (int c = 0; c < 2; ++c) {
                out[c].insert(out[c].end(), segOut[c].begin(), segOut[c].end());
            }
            // A stopped song still produces audio, but its position stands still.
            if (playing) {
                elapsed += to - from;
            }
        }
    }
    double beatsNow() const { return anchorBeats + elapsed * tempo / (60.0 * kRate); }
};

// The same blocks for the CLAP instance, as timed events.
EventList clapEvents(const Reference::Block& b) {
    EventList e;
    // A sortable reference to one entry: order tells which of the three lists it came from and
    // index where it is in that list.
    struct Item {
        uint32_t frame;
        int order;
        size_t index;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < b.relocations.size(); ++i) {
        items.push_back({b.relocations[i].frame, 0, i});
    }
    for (size_t i = 0; i < b.changes.size(); ++i) {
        items.push_back({b.changes[i].frame, 1, i});
    }
    for (size_t i = 0; i < b.midi.size(); ++i) {
        items.push_back({b.midi[i].frame, 2, i});
    }
    // Sorts by frame alone and relies on stability for ties. Items were added as relocations, then
    // changes, then MIDI, so that order survives within a frame and matches the order in which
    // Reference::run applies them.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& c) { return a.frame < c.frame; });
    for (const Item& it : items) {
        if (it.order == 0) {
            const auto& r = b.relocations[it.index];
            // The relocation becomes a transport event in the middle of the block, stamped with
            // its own frame.
            e.transport(r.frame, makeTransport(r.beats, r.tempo, true, r.frame));
        } else if (it.order == 1) {
            const auto& c = b.changes[it.index];
            e.param(c.frame, static_cast<clap_id>(c.index), c.natural);
        } else {
            const auto& m = b.midi[it.index];
            // Note-ons go out as CLAP note events and other messages as raw MIDI, so both dialects
            // are used. The velocity is scaled from 0..127 to 0..1, which makes 100 about 0.787. A
            // note may thus start in one dialect and end in the other.
            if ((m.s & 0xF0) == 0x90) {
                e.note(m.frame, CLAP_EVENT_NOTE_ON, m.d1, m.d2 / 127.0, m.s & 0x0F);
            } else {
                e.midi(m.frame, m.s, m.d1, m.d2);
            }
        }
    }
    return e;
}

// Largest absolute sample difference over the two channels, both of which must exist. Unequal
// lengths give 1e9, which fails each upper limit used here, so a missing block cannot pass as a
// match.
double maxDifference(const std::vector<std::vector<float>>& a,
                     const std::vector<std::vector<float>>& b) {
    double d = 0;
    for (int c = 0; c < 2; ++c) {
        if (a[c].size() != b[c].size()) {
            return 1e9;
        }
        for (size_t i = 0; i < a[c].size(); ++i) {
            d = std::max(d, std::fabs(static_cast<double>(a[c][i]) - b[c][i]));
        }
    }
    return d;
}

// The joined output of both builds. The energy is the sum of squares of the left VST channel;
// tests check it first, because two silent outputs would match as well.
struct Outputs {
    std::vector<std::vector<float>> clap, vst;
    double energy = 0;
};

// Plays the blocks through both and returns the concatenated outputs; the CLAP
// instance gets `sent` as its events where given.
void playBoth(const std::vector<Reference::Block>& blocks, bool withTime, Outputs& result,
              const std::vector<Reference::Block>* sent = nullptr) {
    // By default both builds get the same blocks. A separate list is for cases where the CLAP
    // build must turn other events into the same sound.
    if (!sent) {
        sent = &blocks;
    }
    ClapTestHost clap;
    std::string why;
    ASSERT_TRUE(clap.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(clap.create(), nullptr);
    // A program without random choices: each instance draws from its own generator.
    const auto* presets = clap.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(presets, nullptr);
    // Keys are program numbers written as decimal text; "20" is the program that effSetProgram
    // selects on the VST side below.
    ASSERT_TRUE(presets->from_location(clap.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                       nullptr, "20"));
    ASSERT_TRUE(clap.activate(kRate, kBlock));
    Reference ref;
    ref.withTime = withTime;
    ref.start();
    ref.vst.dispatch(effSetProgram, 0, 20);

    result.clap.assign(2, {});
    result.vst.assign(2, {});
    // The position and tempo the host reports at the start of each block, starting where Reference
    // starts: beat 0 at tempo 120.
    double beats = 0, tempo = 120;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The offset is the block's absolute first sample, the same number that is passed to the
        // reference in the second loop.
        const auto in = testInput(kBlock, static_cast<uint32_t>(i * kBlock));
        std::vector<std::vector<float>> out;
        // Describes the block's first sample only. Jumps inside the block travel as events, and a
        // run without time passes null in place of this.
        const clap_event_transport t = makeTransport(beats, tempo);
        ASSERT_EQ(
            clap.process(in, out, clapEvents((*sent)[i]), withTime ? &t : nullptr, nullptr, kBlock),
            CLAP_PROCESS_CONTINUE);
        for (int c = 0; c < 2; ++c) {
            result.clap[c].insert(result.clap[c].end(), out[c].begin(), out[c].end());
        }
        // Where the song is at the next block, as the host reports it.
        double at = beats, pos = 0;
        // The last relocation in the list decides where the next block begins, since the block
        // ends under its tempo.
        for (const auto& r : blocks[i].relocations) {
            at = r.beats;
            tempo = r.tempo;
            pos = r.frame;
        }
        // Only the frames after the last jump count. A jump to beat 8 at frame 256 with tempo 140
        // gives 8 + 256 * 140 / (60 * 44100), about 8.0135.
        beats = at + (kBlock - pos) * tempo / (60 * kRate);
    }
    // The reference runs after the CLAP instance has finished; the two share no state, so the
    // blocks need not alternate.
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::vector<std::vector<float>> out;
        ref.run(blocks[i], static_cast<uint32_t>(i * kBlock), out);
        for (int c = 0; c < 2; ++c) {
            result.vst[c].insert(result.vst[c].end(), out[c].begin(), out[c].end());
        }
    }
    // This adds to the old energy while the two outputs are replaced, so a result object should
    // serve one call.
    for (float s : result.vst[0]) {
        result.energy += static_cast<double>(s) * s;
    }
}

// A little over half a second (48 * 512 samples) with events at awkward places: the first and last
// frame, several at one frame, and jumps within a block and at its start. The other blocks are
// empty, so effects also have to carry on over plain block boundaries.
std::vector<Reference::Block> busyBlocks() {
    std::vector<Reference::Block> blocks(48);
    // A change at frame 0 needs no extra split, while the two at 300 share one.
    blocks[0].changes = {{0, 11, 3000}, {100, 12, 6}, {300, 3, 5}, {300, 44, -5}};
    blocks[2].midi = {{37, 0x90, 60, 100}};
    blocks[3].changes = {{17, 21, -6}, {17, 17, -0.7}, {400, 16, 90}};
    blocks[5].midi = {{200, 0x80, 60, 0}, {201, 0xB0, 7, 100}};
    // Position and tempo change halfway through the block, so its halves run on different clocks.
    blocks[6].relocations = {{256, 8.0, 140.0}};
    // Frames 1 and 511 make segments of a single sample at either end of the block.
    blocks[9].changes = {{1, 23, 0}, {511, 25, 1}};
    blocks[12].midi = {{10, 0x90, 52, 80}, {480, 0x80, 52, 0}};
    // Five changes at four distinct frames: the block is played as five segments, the first of
    // them before any change.
    blocks[20].changes = {{64, 24, 0}, {128, 28, 1}, {192, 11, 20000}, {192, 44, 7}, {200, 45, 40}};
    // A jump at frame 0 contradicts the transport that playBoth passes for the same block. The
    // event has to win, because the reference takes its new anchor before the first sample.
    blocks[30].relocations = {{0, 32.0, 90.0}};
    return blocks;
}

TEST(ClapAudio, IdenticalToTheVstEditionWithTransportNotesAndParameterEvents) {
    Outputs r;
    playBoth(busyBlocks(), true, r);
    // Guards against a match between two silent outputs.
    ASSERT_GT(r.energy, 1.0);
    EXPECT_LE(maxDifference(r.clap, r.vst), 1e-6);
}

TEST(ClapAudio, NoTransportMeansNoTimeRecord) {
    Outputs r;
    // The blocks keep their relocations, so transport events still arrive while the block's
    // transport is null. The reference has no time information at all, and a match therefore
    // requires that those events do not supply any.
    playBoth(busyBlocks(), false, r);
    ASSERT_GT(r.energy, 1.0);
    EXPECT_LE(maxDifference(r.clap, r.vst), 1e-6);
    // A second run with time shows that the reference itself sounds different with a clock,
    // without which the match above would prove little.
    Outputs timed;
    playBoth(busyBlocks(), true, timed);
    EXPECT_GT(maxDifference(r.vst, timed.vst), 1e-3) << "time must matter for this to tell";
    // With no transport the own clock repeats: the output is not the input.
    std::vector<std::vector<float>> dry(2);
    for (size_t i = 0; i < busyBlocks().size(); ++i) {
        const auto in = testInput(kBlock, static_cast<uint32_t>(i * kBlock));
        for (int c = 0; c < 2; ++c) {
            dry[c].insert(dry[c].end(), in[c].begin(), in[c].end());
        }
    }
    EXPECT_GT(maxDifference(r.clap, dry), 0.1);
}

// A block's transport may reuse the last block's conversion when only the position moved.
// One instance hears runs of equal transports; the other the same ones with a flag that
// means nothing here flipped every block, so each is converted afresh: the two sound alike.
TEST(ClapAudio, RepeatedBlockTransportsPlayAsFreshOnes) {
    // A stretch of blocks with an equal transport apart from the position. A denominator of 0
    // stands for a transport without a meter, and seconds adds the position in seconds.
    struct Run {
        int blocks;
        double tempo;
        bool playing;
        uint16_t num, denom;
        bool seconds;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Neighbouring runs differ in tempo, meter or play state, or in which fields are usable, so a
    // conversion kept from the earlier run would be wrong at each border. At 600 beats per minute
    // a block covers about 0.116 beats and twelve of them about 1.4, enough to move through
    // several steps.
    const Run runs[] = {
        {12, 600, true, 4, 4, false}, {12, 600, true, 3, 4, false}, // meter
        {12, 720, true, 3, 4, false}, {6, 720, false, 3, 4, false}, // tempo, stop
        {12, 720, true, 7, 8, false}, {8, 720, true, 7, 0, false},  // no meter
        {12, 500, true, 4, 4, true},  {8, nan, true, 4, 4, false},  // seconds, no tempo
        {12, 600, true, 4, 4, false},
    };
    constexpr int kInstances = 2;
    ClapTestHost hosts[kInstances];
    for (ClapTestHost& h : hosts) {
        std::string why;
        ASSERT_TRUE(h.load(VORLEX_CLAP_PATH, &why)) << why;
        ASSERT_NE(h.create(), nullptr);
        const auto* presets = h.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
        ASSERT_TRUE(presets->from_location(h.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                           nullptr, "20"));
        ASSERT_TRUE(h.activate(kRate, kBlock));
    }
    // The busy case's settings, so that the engine's steps follow the transport.
    EventList first;
    const auto busy = busyBlocks();
    for (const auto& c : busy[0].changes) {
        first.param(c.frame, static_cast<clap_id>(c.index), c.natural);
    }
    // Sent in each block after the first, so the settings from first stay in force throughout.
    const EventList none;
    std::vector<std::vector<float>> heard[kInstances];
    double beats = 0;
    // Counts across runs, so the input stays continuous and the flag keeps alternating over the
    // borders between runs.
    uint32_t block = 0;
    for (const Run& r : runs) {
        for (int i = 0; i < r.blocks; ++i, ++block) {
            const clap_event_transport plain = makeTransport(beats, r.tempo, r.playing);
            const auto in = testInput(kBlock, block * kBlock);
            for (int k = 0; k < kInstances; ++k) {
                // A copy for each instance, so the flag set for one does not leak into the other's
                // transport.
                clap_event_transport t = plain;
                t.tsig_num = r.num;
                t.tsig_denom = r.denom;
                if (r.seconds) {
                    t.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
                    // CLAP gives seconds as fixed-point numbers, hence the factor and the
                    // rounding. The division needs a usable tempo, so a run with seconds must not
                    // be the one whose tempo is not a number.
                    t.song_pos_seconds = std::llround(beats * 60.0 / r.tempo * CLAP_SECTIME_FACTOR);
                }
                // Instance 1 gets the flag on odd blocks only, so two transports in a row differ
                // for it even when nothing else has changed. Instance 0 sees plain repeats.
                if (k == 1 && block % 2) {
                    t.flags |= CLAP_TRANSPORT_IS_RECORDING;
                }
                std::vector<std::vector<float>> out;
                ASSERT_EQ(hosts[k].process(in, out, block == 0 ? first : none, &t, nullptr, kBlock),
                          CLAP_PROCESS_CONTINUE);
                heard[k].resize(2);
                for (int c = 0; c < 2; ++c) {
                    heard[k][c].insert(heard[k][c].end(), out[c].begin(), out[c].end());
                }
            }
            // The position moves only while playing. In the run without a tempo it advances as if
            // at 600, since adding a value that is not a number would spoil the position for the
            // rest of the test.
            if (r.playing) {
                beats += kBlock * (std::isfinite(r.tempo) ? r.tempo : 600) / (60 * kRate);
            }
        }
    }
    // Exact equality, not a tolerance: both sides are the same build with the same settings, so
    // reuse may not alter a single bit.
    EXPECT_EQ(heard[0], heard[1]);
}

TEST(ClapAudio, BeyondSixtyFourSplitsChangesShareTheLastSplit) {
    // Mix mode flips every 4 frames from frame 4 on; 100 flips in one block.
    std::vector<Reference::Block> blocks(4);
    std::vector<Reference::Block> unlimited(4);
    Reference::Block& b = blocks[1];
    for (uint32_t k = 1; k <= 100; ++k) {
        // The frames are 4, 8 and so on up to 400; the bound at the block's end is not reached
        // with these numbers. Odd steps set 2 and even steps 0.
        const uint32_t frame = std::min<uint32_t>(4 * k, kBlock - 1);
        b.changes.push_back({frame, 23, (k % 2) ? 2.0 : 0.0});
    }
    // Copied before the frames are moved below: this version goes to the CLAP build, the adjusted
    // one to the reference.
    unlimited[1] = b;
    // What the reference does: the 65th distinct frame and later ones apply at the 64th.
    for (auto& c : b.changes) {
        // 4 * 64 is 256, so changes 65 to 100 move there from frames 260 to 400. They keep their
        // order, and the last one, an even step, leaves the value 0 from frame 256 to the end.
        c.frame = std::min<uint32_t>(c.frame, 4 * 64);
    }
    Outputs r, all;
    playBoth(blocks, true, r, &unlimited);
    EXPECT_LE(maxDifference(r.clap, r.vst), 1e-6);
    // Here the reference gets all 100 splits. Its output must differ from the limited one, or the
    // match above would hold with or without a limit.
    playBoth(unlimited, true, all);
    EXPECT_GT(maxDifference(all.vst, r.vst), 1e-4) << "the limit must be audible here";
}

TEST(ClapAudio, LateAndDisorderedEventsAreClampedInOrder) {
    // Times past the block's end land on its last frame; a time before its predecessor's
    // takes its predecessor's.
    Reference::Block want;
    // What the three events below should become: 300 stays, 120 is raised to its predecessor's 300
    // and 9000 is lowered to 511.
    want.changes = {{300, 23, 2}, {300, 23, 0}, {511, 23, 2}};
    ClapTestHost clap;
    std::string why;
    ASSERT_TRUE(clap.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(clap.create(), nullptr);
    // A program without random choices: each instance draws from its own generator.
    const auto* presets = clap.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    // The literal 1 is the location kind for presets inside the plug-in, the same as
    // CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN in the other tests.
    ASSERT_TRUE(presets->from_location(clap.plugin(), 1, nullptr, "20"));
    ASSERT_TRUE(clap.activate(kRate, kBlock));
    Reference ref;
    ref.start();
    ref.vst.dispatch(effSetProgram, 0, 20);
    EventList events;
    events.param(300, 23, 2).param(120, 23, 0).param(9000, 23, 2);
    const auto in = testInput(kBlock, 0);
    std::vector<std::vector<float>> out, expected;
    const clap_event_transport t = makeTransport(0, 120);
    ASSERT_EQ(clap.process(in, out, events, &t, nullptr, kBlock), CLAP_PROCESS_CONTINUE);
    ref.run(want, 0, expected);
    EXPECT_LE(maxDifference(out, expected), 1e-6);
    // The last event in the list decides the final value, even though its time was moved.
    EXPECT_EQ(clap.value(23), 2);
}

TEST(ClapAudio, RefusesBlocksItCannotTake) {
    ClapTestHost clap;
    std::string why;
    ASSERT_TRUE(clap.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(clap.create(), nullptr);
    const auto in = testInput(kBlock, 0);
    std::vector<std::vector<float>> out;
    EventList none;
    EXPECT_EQ(clap.process(in, out, none, nullptr, nullptr, 64), CLAP_PROCESS_ERROR)
        << "before activate";
    // Three refusals: a rate that is not a number, a maximum block of 0, and a minimum of 64 above
    // a maximum of 32. The instance must stay inactive after them, so that the proper activation
    // below succeeds.
    EXPECT_FALSE(clap.plugin()->activate(clap.plugin(), std::nan(""), 1, 512));
    EXPECT_FALSE(clap.plugin()->activate(clap.plugin(), 44100, 1, 0));
    EXPECT_FALSE(clap.plugin()->activate(clap.plugin(), 44100, 64, 32));
    ASSERT_TRUE(clap.activate(kRate, 256));
    // The limit is the maximum given to activate: 257 frames are one too many, 256 are accepted,
    // and an empty block is valid too.
    EXPECT_EQ(clap.process(in, out, none, nullptr, nullptr, 257), CLAP_PROCESS_ERROR);
    EXPECT_EQ(clap.process(in, out, none, nullptr, nullptr, 256), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(clap.process(in, out, none, nullptr, nullptr, 0), CLAP_PROCESS_CONTINUE);

    // A host with fewer buffers than ports, or none at all.
    clap_process p{};
    // The zeroed struct names no audio ports, so the plug-in has to get through the block without
    // touching a buffer. A steady time of -1 tells it that the host has no such clock.
    p.frames_count = 128;
    p.steady_time = -1;
    EXPECT_EQ(clap.processRaw(p), CLAP_PROCESS_CONTINUE);
    // One channel where the port declares two. The second channel pointer does not exist, so
    // channel_count has to be looked at before the pointer array is indexed.
    std::vector<float> mono(128, 0.25f), left(128, 0.f);
    float* inPtr[1] = {mono.data()};
    float* outPtr[1] = {left.data()};
    clap_audio_buffer inBuf{inPtr, nullptr, 1, 0, 0}, outBuf{outPtr, nullptr, 1, 0, 0};
    p.audio_inputs = &inBuf;
    p.audio_outputs = &outBuf;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    EXPECT_EQ(clap.processRaw(p), CLAP_PROCESS_CONTINUE);
    // Asks only for finite samples, since the sound of a half-connected port is not fixed here.
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return std::isfinite(v); }));
    // Reset keeps the values and the instance usable.
    const double before = clap.value(11);
    clap.reset();
    EXPECT_EQ(clap.value(11), before);
    EXPECT_EQ(clap.process(in, out, none, nullptr, nullptr, 256), CLAP_PROCESS_CONTINUE);
}

TEST(ClapAudio, OddEventsAreSkipped) {
    ClapTestHost clap;
    std::string why;
    ASSERT_TRUE(clap.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(clap.create(), nullptr);
    ASSERT_TRUE(clap.activate(kRate, kBlock));
    EventList events;
    // Keys 300 and -5 lie outside 0 to 127. The third note has a usable key, but a velocity that
    // is not a number and a channel above 15.
    events.note(0, CLAP_EVENT_NOTE_ON, 300, 1.0)
        .note(0, CLAP_EVENT_NOTE_ON, -5, 1.0)
        .note(0, CLAP_EVENT_NOTE_ON, 60, std::nan(""), 99)
        .midi(1, 0x45, 0x90, 0x10)
        .midi(2, 0xF0, 1, 2)
        .midi(3, 0x90, 0x80, 0x80);
    clap_event_midi2 m2{};
    // Well formed but in a dialect the note port does not declare.
    m2.header = {sizeof m2, 4, 0, CLAP_EVENT_MIDI2, 0};
    events.add(&m2, sizeof m2);
    clap_event_param_mod mod{};
    // Modulation is a separate event type from a value change; the huge amount would stand out if
    // it reached the sound.
    mod.header = {sizeof mod, 5, 0, CLAP_EVENT_PARAM_MOD, 0};
    mod.param_id = 11;
    mod.amount = 1e30;
    events.add(&mod, sizeof mod);
    // A type number in the core event space that the plug-in does not handle; the header's size is
    // still right, so the walk can go on.
    clap_event_header unknown = {sizeof unknown, 6, 0, 999, 0};
    events.add(&unknown, sizeof unknown);
    clap_event_transport nonsense = makeTransport(std::nan(""), -5);
    nonsense.tsig_denom = 0;
    events.transport(7, nonsense);
    const auto in = testInput(kBlock, 0);
    std::vector<std::vector<float>> out;
    // The block's own transport has an infinite tempo, in addition to the transport event at frame
    // 7 with an unusable position, tempo and meter.
    const clap_event_transport t = makeTransport(0, std::numeric_limits<double>::infinity());
    // Repeated, so that damage to kept state, such as a bad position or filter memory, has time to
    // reach the output.
    for (int b = 0; b < 20; ++b) {
        ASSERT_EQ(clap.process(in, out, events, &t, nullptr, kBlock), CLAP_PROCESS_CONTINUE);
    }
    for (const auto& ch : out) {
        EXPECT_TRUE(std::all_of(ch.begin(), ch.end(), [](float v) { return std::isfinite(v); }));
    }
    EXPECT_NEAR(clap.value(11), 20000, 1);
}

// ------------------------------------------------------------------ state

// Streams that move at most a few bytes per call and may fail on demand.
struct Streams {
    std::vector<uint8_t> data;
    size_t pos = 0;
    // Shared by reads and writes and raised on failing calls too, so failAt and endAt count from
    // the first call on this object.
    int calls = 0;
    int failAt = -1; // this call answers -1
    int endAt = -1;  // from this call on a read answers 0
    // Answers each write with 0 bytes taken; a writer that simply repeats until done would never
    // return.
    bool zeroWrites = false;
    clap_ostream out{this, [](const clap_ostream* s, const void* buf, uint64_t size) -> int64_t {
                         auto* self = static_cast<Streams*>(s->ctx);
                         const int call = self->calls++;
                         if (call == self->failAt) {
                             return -1;
                         }
                         if (self->zeroWrites) {
                             return 0;
                         }
                         // Takes 1 to 7 bytes depending on the call, so the writer has to resume
                         // from the returned count.
                         const size_t n = std::min<uint64_t>(size, 1 + call % 7);
                         const auto* b = static_cast<const uint8_t*>(buf);
                         self->data.insert(self->data.end(), b, b + n);
                         return static_cast<int64_t>(n);
                     }};
    clap_istream in{this, [](const clap_istream* s, void* buf, uint64_t size) -> int64_t {
                        auto* self = static_cast<Streams*>(s->ctx);
                        const int call = self->calls++;
                        if (call == self->failAt) {
                            return -1;
                        }
                        if (self->endAt >= 0 && call >= self->endAt) {
                            return 0;
                        }
                        // The read size cycles through 1, 4, 7, 3, 6, 2 and 5 bytes, cut to the
                        // request and to what is left. At the end of the data this gives 0, which
                        // is how a CLAP stream reports its end.
                        const size_t n =
                            std::min<uint64_t>(std::min<uint64_t>(size, 1 + (call * 3) % 7),
                                               self->data.size() - self->pos);
                        std::memcpy(buf, self->data.data() + self->pos, n);
                        self->pos += n;
                        return static_cast<int64_t>(n);
                    }};
};

TEST_F(ClapTest, StateRoundTripThroughTinyStreams) {
    const auto* state = host.ext<clap_plugin_state>(CLAP_EXT_STATE);
    const auto* presets = host.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    ASSERT_TRUE(state && presets);
    ASSERT_TRUE(presets->from_location(host.plugin(), 1, nullptr, "5"));
    EventList events;
    // Values are changed after the program was loaded, so a state that held only the program
    // number would fail the comparison.
    events.param(0, 11, 777).param(0, 24, 1).param(0, 3, 9);
    OutputEvents out;
    host.flush(events, out);
    const std::vector<double> saved = values();
    Streams s;
    ASSERT_TRUE(state->save(host.plugin(), &s.out));
    ASSERT_GT(s.calls, 100) << "the stream took a few bytes per call";

    ClapTestHost other;
    std::string why;
    ASSERT_TRUE(other.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(other.create(), nullptr);
    const auto* otherState = other.ext<clap_plugin_state>(CLAP_EXT_STATE);
    Streams r;
    // Only the bytes move over. The new stream has its own position and call counter, both
    // starting at 0.
    r.data = s.data;
    ASSERT_TRUE(otherState->load(other.plugin(), &r.in));
    // The loader has to consume the whole state and leave nothing behind in the stream.
    EXPECT_EQ(r.pos, s.data.size());
    for (clap_id id = 0; id < 40; ++id) {
        EXPECT_NEAR(other.value(id), saved[id], 1e-4) << id;
    }
    // One request for one load; a request per parameter would make the list longer.
    EXPECT_EQ(other.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    Streams again;
    ASSERT_TRUE(otherState->save(other.plugin(), &again.out));
    // Byte equality also covers what the parameter comparison cannot see.
    EXPECT_EQ(again.data, s.data) << "program, bank and seeds come back whole";
}

TEST_F(ClapTest, DamagedOrFailingStreamsChangeNothing) {
    const auto* state = host.ext<clap_plugin_state>(CLAP_EXT_STATE);
    Streams good;
    ASSERT_TRUE(state->save(host.plugin(), &good.out));
    ASSERT_GT(good.data.size(), 20u);

    // One way to spoil a load: change a byte, cut the data, or let the stream misbehave. Fields
    // that are not used hold -1, or 0 for keep.
    struct Case {
        const char* what;
        int byte;          // flip this byte (-1: none)
        size_t keep;       // keep this many bytes (0: all)
        int failAt, endAt; // stream behaviour
    };
    // The header is five 32-bit words, so bytes 0, 4, 9 and 14 fall in its first four words and
    // byte 200 in the payload. The stream cases rely on the small reads: call 2 comes after at
    // most 5 bytes, still inside the header, while 40 calls can deliver up to 161 bytes and 30
    // calls up to 117.
    const Case cases[] = {
        {"wrong magic", 0, 0, -1, -1},          {"other version", 4, 0, -1, -1},
        {"program out of range", 9, 0, -1, -1}, {"payload size", 14, 0, -1, -1},
        {"damaged payload", 200, 0, -1, -1},    {"short header", -1, 10, -1, -1},
        {"short payload", -1, 1000, -1, -1},    {"empty", -1, 1, -1, 0},
        {"error in the header", -1, 0, 2, -1},  {"error in the payload", -1, 0, 40, -1},
        {"end of stream early", -1, 0, -1, 30},
    };
    // Values that differ from anything loaded, so a partial load would show.
    EventList events;
    // Set after the good state was saved, so the spoiled copies hold other values than the
    // instance does now.
    events.param(0, 11, 555).param(0, 3, 13).param(0, 30, 1);
    OutputEvents out;
    host.flush(events, out);
    const std::vector<double> before = values();
    host.rescans.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Streams s;
        s.data = good.data;
        if (c.byte >= 0) {
            // XOR with a nonzero constant changes the byte whatever it was.
            s.data[static_cast<size_t>(c.byte)] ^= 0x5A;
        }
        if (c.keep) {
            s.data.resize(c.keep);
        }
        s.failAt = c.failAt;
        s.endAt = c.endAt;
        EXPECT_FALSE(state->load(host.plugin(), &s.in));
        // Checked after each case and for exact equality: a load must validate everything before
        // it applies anything.
        EXPECT_EQ(values(), before);
    }
    // A rescan request after a failed load would make the host read values again that have not
    // moved.
    EXPECT_TRUE(host.rescans.empty());
    // The fourth write fails here, and below each write takes nothing; save has to report both as
    // failure.
    Streams refusing;
    refusing.failAt = 3;
    EXPECT_FALSE(state->save(host.plugin(), &refusing.out));
    Streams stuck;
    stuck.zeroWrites = true;
    EXPECT_FALSE(state->save(host.plugin(), &stuck.out));
    EXPECT_FALSE(state->load(host.plugin(), nullptr));
    EXPECT_FALSE(state->save(host.plugin(), nullptr));
}

// ------------------------------------------------------------------ presets

struct Indexer {
    clap_preset_discovery_indexer indexer{};
    std::vector<clap_preset_discovery_location> locations;
    std::vector<std::string> locationNames;
    Indexer() {
        indexer.version = {1, 2, 10};
        indexer.name = "test indexer";
        indexer.indexer_data = this;
        indexer.declare_filetype = [](const clap_preset_discovery_indexer*,
                                      const clap_preset_discovery_filetype*) { return true; };
        indexer.declare_location = [](const clap_preset_discovery_indexer* i,
                                      const clap_preset_discovery_location* l) {
            auto* self = static_cast<Indexer*>(i->indexer_data);
            // Copies the struct, but the pointers in it still belong to the plug-in. The name is
            // therefore also copied into a string of its own.
            self->locations.push_back(*l);
            self->locationNames.push_back(l->name ? l->name : "");
            return true;
        };
        indexer.declare_soundpack = [](const clap_preset_discovery_indexer*,
                                       const clap_preset_discovery_soundpack*) { return true; };
        indexer.get_extension = [](const clap_preset_discovery_indexer*,
                                   const char*) -> const void* { return nullptr; };
    }
};

// Collects what get_metadata reports. Calls arrive as a sequence: begin_preset opens an entry and
// the calls after it fill that entry. As with Indexer, the callbacks hold this object's address.
struct Receiver {
    struct Preset {
        std::string name, key;
        std::vector<std::string> pluginIds;
        uint32_t flags = 0;
    };
    std::vector<Preset> presets;
    // Far above the 32 programs, so by default the listing is not stopped.
    size_t stopAfter = 1000;
    clap_preset_discovery_metadata_receiver r{};
    Receiver() {
        r.receiver_data = this;
        r.on_error = [](const clap_preset_discovery_metadata_receiver*, int32_t, const char*) {};
        r.begin_preset = [](const clap_preset_discovery_metadata_receiver* rc, const char* name,
                            const char* key) {
            auto* self = static_cast<Receiver*>(rc->receiver_data);
            // Returning false tells the provider to stop. The refused preset is not stored, so the
            // vector ends with exactly stopAfter entries.
            if (self->presets.size() >= self->stopAfter) {
                return false;
            }
            self->presets.push_back({name ? name : "<null>", key ? key : "<null>", {}, 0});
            return true;
        };
        r.add_plugin_id = [](const clap_preset_discovery_metadata_receiver* rc,
                             const clap_universal_plugin_id* id) {
            // Adds to the newest entry and so needs an earlier begin_preset. The ABI and the id
            // are joined with a colon to allow one comparison for both.
            static_cast<Receiver*>(rc->receiver_data)
                ->presets.back()
                .pluginIds.push_back(std::string(id->abi) + ":" + id->id);
        };
        r.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver*, const char*) {};
        r.set_flags = [](const clap_preset_discovery_metadata_receiver* rc, uint32_t f) {
            static_cast<Receiver*>(rc->receiver_data)->presets.back().flags = f;
        };
        r.add_creator = [](const clap_preset_discovery_metadata_receiver*, const char*) {};
        r.set_description = [](const clap_preset_discovery_metadata_receiver*, const char*) {};
        r.set_timestamps = [](const clap_preset_discovery_metadata_receiver*, clap_timestamp,
                              clap_timestamp) {};
        r.add_feature = [](const clap_preset_discovery_metadata_receiver*, const char*) {};
        r.add_extra_info = [](const clap_preset_discovery_metadata_receiver*, const char*,
                              const char*) {};
    }
};

TEST(ClapPresets, DiscoveryListsTheFactoryProgramsInsideThePlugin) {
    ClapTestHost host;
    std::string why;
    ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
    const auto* f = static_cast<const clap_preset_discovery_factory*>(
        host.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    ASSERT_NE(f, nullptr);
    // The older id must lead to the same object, not to a second factory.
    EXPECT_EQ(host.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), f);
    ASSERT_EQ(f->count(f), 1u);
    EXPECT_EQ(f->get_descriptor(f, 1), nullptr);
    const clap_preset_discovery_provider_descriptor* d = f->get_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    Indexer indexer;
    // A provider is made only for its own id, which is why the next call passes the id taken from
    // the descriptor.
    EXPECT_EQ(f->create(f, &indexer.indexer, "com.halvane.other"), nullptr);
    const clap_preset_discovery_provider* p = f->create(f, &indexer.indexer, d->id);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(indexer.locations.empty()) << "nothing is declared inside create";
    // The location is declared during init, so the indexer has to outlive this call.
    ASSERT_TRUE(p->init(p));
    ASSERT_EQ(indexer.locations.size(), 1u);
    EXPECT_EQ(indexer.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ(indexer.locations[0].location, nullptr);
    EXPECT_EQ(indexer.locations[0].flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);

    Receiver r;
    ASSERT_TRUE(p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &r.r));
    // The VST build supplies the expected names, so the list is not written out a second time
    // here.
    VstTestHost vst;
    ASSERT_TRUE(vst.load(VORLEX_PLUGIN_PATH, &why)) << why;
    ASSERT_NE(vst.instantiate(), nullptr);
    ASSERT_EQ(r.presets.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(r.presets[i].name, vst.programNameIndexed(i));
        // The key is the program number as plain decimal text, the form that from_location
        // accepts.
        EXPECT_EQ(r.presets[i].key, std::to_string(i));
        EXPECT_EQ(r.presets[i].flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        EXPECT_EQ(r.presets[i].pluginIds, std::vector<std::string>{"clap:com.halvane.vorlex"});
    }
    EXPECT_EQ(r.presets[0].name, "Tidal Shear");
    EXPECT_EQ(r.presets[31].name, "Retired");

    Receiver stopping;
    // The fourth begin_preset is refused. Stopping is the host's choice, so get_metadata still
    // reports success.
    stopping.stopAfter = 3;
    EXPECT_TRUE(p->get_metadata(p, 1, nullptr, &stopping.r));
    EXPECT_EQ(stopping.presets.size(), 3u);
    Receiver other;
    // Wrong kind first, then the right kind with a path it may not have. Neither may report a
    // preset before failing.
    EXPECT_FALSE(p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp", &other.r));
    EXPECT_FALSE(p->get_metadata(p, 1, "/tmp", &other.r));
    EXPECT_TRUE(other.presets.empty());
    // The provider is released by hand, after its last use.
    p->destroy(p);
}

TEST_F(ClapTest, PresetLoadSelectsTheProgram) {
    const auto* presets = host.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(presets, nullptr);
    // The older extension id returns the same table.
    EXPECT_EQ(host.plugin()->get_extension(host.plugin(), CLAP_EXT_PRESET_LOAD_COMPAT), presets);
    ASSERT_TRUE(presets->from_location(host.plugin(), 1, nullptr, "7"));
    // A successful load causes exactly one rescan of values and one notice that repeats the key.
    EXPECT_EQ(host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    ASSERT_EQ(host.presetNotices.size(), 1u);
    EXPECT_FALSE(host.presetNotices[0].error);
    EXPECT_EQ(host.presetNotices[0].key, "7");
    EXPECT_FALSE(host.presetNotices[0].hasLocation);

    VstTestHost vst;
    std::string why;
    ASSERT_TRUE(vst.load(VORLEX_PLUGIN_PATH, &why)) << why;
    ASSERT_NE(vst.instantiate(), nullptr);
    vst.dispatch(effSetProgram, 0, 7);
    for (int id = 0; id < 40; ++id) {
        float natural = 0;
        // The VST build converts its 0 to 1 parameter value to a natural one, and
        // hostValueFromNatural then turns that into the unit the CLAP side reports.
        vst.dispatch(effVendorSpecific, 23456, id, &natural, vst.getParameter(id));
        EXPECT_NEAR(host.value(static_cast<clap_id>(id)),
                    hostValueFromNatural(kVorlexParams[id], natural), 1e-4)
            << id;
    }

    // Emptied so that the checks below see only what the refused loads cause.
    host.rescans.clear();
    host.presetNotices.clear();
    const std::vector<double> before = values();
    struct Bad {
        uint32_t kind;
        const char* location;
        const char* key;
    };
    // Keys must be exactly the text of a number from 0 to 31: "32" is one too high, and "07" has a
    // leading zero. "4294967303" is 2^32 + 7 and would become 7 if cut to 32 bits. The last three
    // use a file location, a path for a preset inside the plug-in, and an unknown kind.
    for (const Bad& b : {Bad{1, nullptr, "32"}, Bad{1, nullptr, "-1"}, Bad{1, nullptr, "abc"},
                         Bad{1, nullptr, "07"}, Bad{1, nullptr, ""}, Bad{1, nullptr, nullptr},
                         Bad{1, nullptr, "4294967303"}, Bad{0, "/tmp/x.preset", "3"},
                         Bad{1, "somewhere", "3"}, Bad{9, nullptr, "3"}}) {
        EXPECT_FALSE(presets->from_location(host.plugin(), b.kind, b.location, b.key))
            << (b.key ? b.key : "<null>");
    }
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(host.rescans.empty());
    // One notice for each of the ten refusals, while values and rescans stay untouched.
    ASSERT_EQ(host.presetNotices.size(), 10u);
    EXPECT_TRUE(host.presetNotices[0].error);
}

// ------------------------------------------------------------------ what the effect changes

// The host keeps its own record of the values from the events it hears; after every block
// it must hold what the plug-in holds, and hear of nothing that did not change.
class ClapChanges : public ClapTest {
protected:
    void SetUp() override {
        ClapTest::SetUp();
        // A failed ASSERT in the base SetUp ends only that function, so the failure has to be
        // asked for here before the instance is used.
        if (HasFatalFailure()) {
            return;
        }
        // The record starts from what a host can read before any audio has run.
        record = values();
        ASSERT_TRUE(host.activate(kRate, kBlock));
    }
    // One block; the host's record takes its value events.
    std::vector<OutputEvents::Event> block(const EventList& events) {
        const auto in = testInput(kBlock, 0);
        std::vector<std::vector<float>> audio;
        OutputEvents out;
        const clap_event_transport t = makeTransport(beats, 120);
        // At 120 beats per minute two beats pass per second, so a block adds 1024 / 44100, about
        // 0.0232. Keeping the position in the fixture makes the song run on between calls.
        beats += kBlock * 2.0 / kRate;
        EXPECT_EQ(host.process(in, audio, events, &t, &out, kBlock), CLAP_PROCESS_CONTINUE);
        for (uint32_t i = 0; i < events.size(); ++i) {
            const clap_event_header* e = events.at(i);
            if (e->type == CLAP_EVENT_PARAM_VALUE) {
                const auto* v = reinterpret_cast<const clap_event_param_value*>(e);
                // For its own changes the host takes the value the plug-in now holds, so clamping
                // or rounding to a step is not counted as a difference. The id indexes the record
                // and must be below 40.
                record[v->param_id] = host.value(v->param_id);
            }
        }
        // Applied after the host's own changes, so a reported value has the last word.
        for (const auto& e : out.events) {
            if (e.type == CLAP_EVENT_PARAM_VALUE) {
                record[e.id] = e.value;
            }
        }
        return out.events;
    }
    // Finds changes the plug-in made without telling: such a parameter still has its old value in
    // the record.
    void expectRecordMatches(const char* after) {
        for (clap_id id = 0; id < 40; ++id) {
            EXPECT_NEAR(record[id], host.value(id), 1e-4) << after << ", id " << id;
        }
    }
    // The current program with `controller` bound to parameter `id`, through the state.
    void bind(int controller, int id) {
        const auto* state = host.ext<clap_plugin_state>(CLAP_EXT_STATE);
        Streams saved;
        ASSERT_TRUE(state->save(host.plugin(), &saved.out));
        std::vector<uint8_t>& d = saved.data;
        // Of the five header words, word 2 is used as the current program and word 4 as the
        // checksum. They are copied out and back with memcpy because a byte vector gives no
        // promise of alignment.
        uint32_t header[5];
        ASSERT_GT(d.size(), sizeof header);
        std::memcpy(header, d.data(), sizeof header);
        // The controller bytes of the original record (offset 184), the bank's first part.
        const size_t at =
            sizeof header + header[2] * kOriginalRecordSize + 184 + static_cast<size_t>(id);
        // For program 0 and parameter 2 the position is 20 + 0 + 184 + 2 = 206. The check keeps
        // the write below inside the saved data.
        ASSERT_LT(at, d.size());
        d[at] = static_cast<uint8_t>(controller);
        uint32_t h = 2166136261u; // the state's checksum over the bank
        // FNV-1a over everything after the header, wrapping at 32 bits. It has to run after the
        // controller byte was changed, since a wrong checksum makes load refuse the state.
        for (size_t i = sizeof header; i < d.size(); ++i) {
            h = (h ^ d[i]) * 16777619u;
        }
        header[4] = h;
        std::memcpy(d.data(), header, sizeof header);
        // The state is loaded while the instance is inactive. Afterwards the record is read
        // afresh, so the load itself does not count as an unreported change.
        host.deactivate();
        Streams load;
        load.data = d;
        ASSERT_TRUE(state->load(host.plugin(), &load.in));
        ASSERT_TRUE(host.activate(kRate, kBlock));
        record = values();
    }

    std::vector<double> record;
    double beats = 0;
};

TEST_F(ClapChanges, NothingChangedMeansNoEvents) {
    EventList notes;
    notes.note(0, CLAP_EVENT_NOTE_ON, 57, 0.8).note(300, CLAP_EVENT_NOTE_OFF, 57, 0);
    // Notes in every fifth block and empty lists between them: playing a note moves no parameter,
    // so neither kind of block may send an event.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(block(i % 5 == 0 ? notes : EventList()).empty()) << "block " << i;
    }
    EventList own;
    own.param(0, 11, 900).param(100, 24, 1).param(200, 3, 5);
    EXPECT_TRUE(block(own).empty()) << "the host's own changes are not echoed";
    EXPECT_TRUE(block(EventList()).empty());
    expectRecordMatches("the host's changes");
}

TEST_F(ClapChanges, ALearnedControllerReachesTheHostOnceNotForRecording) {
    // Controller 20 now drives parameter 2, whose range is 0 to 100.
    bind(20, 2);
    EventList cc;
    cc.midi(10, 0xB0, 20, 127);
    const auto out = block(cc);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out[0].id, 2u);
    EXPECT_TRUE(out[0].flags & CLAP_EVENT_DONT_RECORD);
    // The controller's top value 127 has to reach the parameter's maximum exactly, not just come
    // close.
    EXPECT_EQ(out[0].value, 100.0);
    expectRecordMatches("a learned controller");
    EXPECT_TRUE(block(EventList()).empty()) << "reported once";
    // The same value again changes nothing and says nothing.
    EXPECT_TRUE(block(cc).empty());
    // The host moving the parameter in the same block as the controller: it hears nothing.
    EventList both;
    // The controller sets the parameter to 0 at frame 0 and the host sets it to 40 at frame 5.
    // What counts is the value at the block's end, which is the host's own, so there is nothing to
    // report.
    both.midi(0, 0xB0, 20, 0).param(5, 2, 40);
    EXPECT_TRUE(block(both).empty());
    expectRecordMatches("the host's change after the controller's");
}

TEST_F(ClapChanges, AProgramChosenWhileProcessingReachesTheRecord) {
    const auto* presets = host.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    // The instance is already active, so the new program's values are expected as events from the
    // next block.
    ASSERT_TRUE(presets->from_location(host.plugin(), 1, nullptr, "26"));
    const auto out = block(EventList());
    EXPECT_FALSE(out.empty());
    std::vector<int> seen(40, 0);
    for (const auto& e : out) {
        // Checked before the id is used as an index into seen.
        ASSERT_LT(e.id, 40u);
        ++seen[e.id];
        EXPECT_TRUE(e.flags & CLAP_EVENT_DONT_RECORD);
    }
    for (clap_id id = 0; id < 40; ++id) {
        // A program may leave some values as they were, so 0 is allowed; 2 would mean that a
        // parameter was reported twice in a block.
        EXPECT_LE(seen[id], 1) << id;
    }
    expectRecordMatches("a program");
    // Once told, the changes are not sent again.
    EXPECT_TRUE(block(EventList()).empty());
}

// ------------------------------------------------------------------ a host with nothing

TEST(ClapBareHost, CopesWithoutAnyHostExtension) {
    ClapTestHost host;
    // All eight switches are off and the version is an ordinary 1.x, so the plug-in must still be
    // created but finds no host extension to call back.
    host.options =
        ClapTestHost::Options{false, false, false, false, false, false, false, false, {1, 1, 6}};
    std::string why;
    ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(host.create(), nullptr);
    const auto* presets = host.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    EXPECT_TRUE(presets->from_location(host.plugin(), 1, nullptr, "3"));
    // Success and failure are both tried, since each would normally be told to the host and here
    // has nobody to tell.
    EXPECT_FALSE(presets->from_location(host.plugin(), 1, nullptr, "99"));
    const auto* gui = host.ext<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->create(host.plugin(), "x11", false)) << "even with no timer to idle it";
    gui->destroy(host.plugin());
    ASSERT_TRUE(host.activate());
    const auto in = testInput(kBlock, 0);
    std::vector<std::vector<float>> out;
    EventList events;
    events.param(10, 11, 400);
    const clap_event_transport t = makeTransport(0, 120);
    // No output event list is passed either. The host's change at frame 10 must still take effect.
    EXPECT_EQ(host.process(in, out, events, &t, nullptr, kBlock), CLAP_PROCESS_CONTINUE);
    EXPECT_NEAR(host.value(11), 400, 1);
}

} // namespace
