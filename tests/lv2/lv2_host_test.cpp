// SPDX-License-Identifier: MIT
// Vorlex.lv2 in a lilv host: the same sound as Vorlex.so driven with the same
// transport, events and values; presets; state round trips and refusals; bad input.
#include "tests/lv2/lv2_test_support.h"

#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>

#include <cstring>
#include <map>

#include "editions/lv2/lv2_plugin.h"
#include "effect/vorlex.h"
#include "tests/host/vst_test_host.h"

using namespace lv2test;
using vorlex::lv2::kNumControls;
using vorlex::lv2::kPortFirstControl;

namespace {

// Reaches past the LV2 interface to the adapter's own host object, so tests can read parameters
// and the program directly. The handle is a void pointer and the cast is unchecked: the instance
// must come from this plug-in's descriptor, and the test must be built with the same Plugin layout
// as the loaded module.
vorlex::adapter::EffectHost& effectOf(Instance& inst) {
    return static_cast<vorlex::lv2::Plugin*>(lilv_instance_get_handle(inst.instance))->host();
}

// Both editions advance in steps of this size at this rate. At 120 BPM a beat is 22050 frames, so
// one block is about 0.023 beats.
constexpr double kRate = 44100;
constexpr uint32_t kBlock = 512;

// Vorlex.so behind an independent test host, with a transport kept the way a
// host with a steady clock would: an anchor and the frames played since.
class Reference {
public:
    // The order matters: the module must be loaded before an instance can be made, and start()
    // works on the first instance. Setting anchorChanged makes the first block report a transport
    // change.
    Reference() {
        std::string why;
        EXPECT_TRUE(host.load(VORLEX_PLUGIN_PATH, &why)) << why;
        effect = host.instantiate();
        host.start((float)kRate, kBlock);
        anchorChanged = true;
    }
    // Closes the instance by hand; the host member is destroyed afterwards and unloads the module,
    // so no plug-in code runs once the module is gone.
    ~Reference() {
        if (effect) {
            host.close(effect);
        }
    }
    // Converts a control's natural value, such as -6 for volume, to the value setParameter takes,
    // by asking the effect itself. The answer comes back through the pointer, and out starts at 0,
    // so a request that writes nothing yields 0.
    float vst(int32_t id, float natural) {
        float out = 0;
        host.dispatch(effVendorSpecific, 12345, id, &out, natural);
        return out;
    }
    // Jumps to a beat and derives the frame as if the tempo had held since beat 0: beat 32 at 120
    // BPM gives 32 * 60 / 120 * 44100 = 705600. The jump is reported as a transport change by the
    // next run().
    void relocate(double ppq, double bpm, bool play) {
        anchorPpq = ppq;
        anchorSample = ppq * 60.0 / bpm * kRate;
        tempo = bpm;
        elapsed = 0;
        anchorChanged = true;
        playing = play;
    }
    // New tempo or stop at the running position.
    void retime(double bpm, bool play) {
        // Both positions are read while the old tempo and elapsed still stand; changing those
        // first would move the playhead. With 12900 frames played since beat 32 at 120 BPM, the
        // new anchor is beat 32.585 and frame 718500.
        anchorPpq = ppq();
        anchorSample = samplePos();
        // Only starting or stopping counts as a transport change here; a new tempo alone does not
        // raise the flag. A change still waiting to be reported is kept.
        anchorChanged = anchorChanged || play != playing;
        tempo = bpm;
        playing = play;
        elapsed = 0;
    }
    // Beats since the anchor are frames * tempo / (60 * rate), so one tempo must hold for the
    // whole stretch. That is why retime() moves the anchor.
    double ppq() const { return anchorPpq + (double)elapsed * tempo / (60.0 * kRate); }
    double samplePos() const { return anchorSample + (double)elapsed; }

    // Plays n frames from offset and appends the result to outL and outR, so several calls build
    // one continuous recording. The inputs must hold at least offset + n samples. The position
    // described to the plug-in is that of the first of these frames.
    void run(const std::vector<float>& l, const std::vector<float>& r, size_t offset, size_t n,
             const std::vector<VstTestHost::MidiMessage>& midi, std::vector<float>& outL,
             std::vector<float>& outR) {
        VstTimeInfo& t = host.timeInfo;
        // Starts from a cleared structure so that nothing from the previous block lingers in
        // fields not set below.
        t = VstTimeInfo{};
        t.samplePos = samplePos();
        t.sampleRate = kRate;
        t.ppqPos = ppq();
        t.tempo = tempo;
        // The bar start in beats, for the fixed 4/4 used here: beat 32.585 gives floor(8.146) * 4
        // = 32.
        t.barStartPos = std::floor(t.ppqPos / 4) * 4;
        t.timeSigNumerator = 4;
        t.timeSigDenominator = 4;
        t.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid |
                  (playing ? kVstTransportPlaying : 0) | (anchorChanged ? kVstTransportChanged : 0);
        // Cleared once it has gone into the flags, so a relocation, start or stop is reported for
        // one block only.
        anchorChanged = false;
        // Events go in before the audio call, because their frame offsets refer to the block about
        // to be processed.
        if (!midi.empty()) {
            host.sendMidi(midi);
        }
        std::vector<std::vector<float>> in = {
            std::vector<float>(l.begin() + (long)offset, l.begin() + (long)(offset + n)),
            std::vector<float>(r.begin() + (long)offset, r.begin() + (long)(offset + n))};
        std::vector<std::vector<float>> out;
        host.process(in, out);
        outL.insert(outL.end(), out[0].begin(), out[0].end());
        outR.insert(outR.end(), out[1].begin(), out[1].end());
        // The clock moves only after the block has been played, so the next call sees the position
        // right behind it. While stopped, audio still runs but the position stands still.
        if (playing) {
            elapsed += (int64_t)n;
        }
    }

    VstTestHost host;
    AEffect* effect = nullptr;
    double anchorPpq = 0, anchorSample = 0, tempo = 120;
    int64_t elapsed = 0;
    bool playing = false, anchorChanged = true;
};

// Compares the two editions sample by sample and also demands that the effect was audible. Without
// the second check, two plug-ins that merely pass their input through would count as a match.
void expectSameSound(const std::vector<float>& lv2, const std::vector<float>& vst,
                     const std::vector<float>& dry, const char* what) {
    ASSERT_EQ(lv2.size(), vst.size()) << what;
    size_t bad = 0, first = 0, wet = 0;
    for (size_t i = 0; i < lv2.size(); ++i) {
        // The comparison is written as a negated "within tolerance" so that a NaN on either side
        // counts as a mismatch: every ordered comparison with NaN is false. The increment sits
        // behind the &&, so only mismatches are counted and the first one is remembered.
        if (!(std::fabs(lv2[i] - vst[i]) <= 1e-6) && bad++ == 0) {
            first = i;
        }
        // A frame is wet if the VST output is more than 1e-3 away from the input. More than a
        // fiftieth must be: for 120 blocks of 512, that is 61440 frames, more than 1228 of them.
        if (std::fabs(vst[i] - dry[i]) > 1e-3) {
            ++wet;
        }
    }
    EXPECT_EQ(bad, 0u) << what << ": first at " << first << ": " << lv2[first] << " vs "
                       << vst[first];
    // Repeats really played, so the comparison means something.
    EXPECT_GT(wet, lv2.size() / 50) << what;
}

// Finds a control's index by its symbol. The same number indexes Instance::controls and names the
// VST parameter. An unknown symbol gives -1, which the state callbacks use to skip values that are
// not controls.
int32_t control(const char* symbol) {
    for (uint32_t i = 0; i < kNumControls; ++i) {
        if (std::strcmp(vorlex::lv2::controlSymbol(i), symbol) == 0) {
            return (int32_t)i;
        }
    }
    return -1;
}

} // namespace

namespace {

// The state interface straight, with a retrieve function over a table.
struct StoredValue {
    // An owned copy, so the table stays valid after the instance that saved it is gone, and a test
    // can spoil its bytes freely.
    std::vector<uint8_t> bytes;
    // The URID of the value's type. It has meaning only together with the map that issued it, as
    // do the keys of a Store; a table can pass between instances because they share the fixture's
    // map.
    uint32_t type;
};
using Store = std::map<LV2_URID, StoredValue>;

// The instance serves only to reach the descriptor. The returned table of functions is bound to no
// instance, which is why the callers pass the handle as well.
const LV2_State_Interface* stateInterface(Instance& inst) {
    return (const LV2_State_Interface*)lilv_instance_get_extension_data(inst.instance,
                                                                        LV2_STATE__interface);
}

// Runs the plug-in's save with a callback that files each property in the table. The callback must
// be a plain C function pointer, so the lambda captures nothing and the table travels as the
// handle. Keys already present are overwritten and others stay, so pass an empty Store for an
// exact picture.
LV2_State_Status saveInto(Instance& inst, Store& store) {
    return stateInterface(inst)->save(
        lilv_instance_get_handle(inst.instance),
        [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
           uint32_t) {
            auto* s = static_cast<Store*>(h);
            (*s)[key] = {std::vector<uint8_t>((const uint8_t*)value, (const uint8_t*)value + size),
                         type};
            return LV2_STATE_SUCCESS;
        },
        &store, 0, nullptr);
}

// The counterpart of saveInto(): the plug-in asks for each key and gets a pointer straight into
// the table's bytes, so the table must not change during the call. A key that is absent answers
// null, which is how the tests present a state with a missing property.
LV2_State_Status restoreFrom(Instance& inst, Store& store) {
    return stateInterface(inst)->restore(
        lilv_instance_get_handle(inst.instance),
        [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
           uint32_t* flags) -> const void* {
            auto* s = static_cast<Store*>(h);
            // find() rather than operator[], which would insert an empty value and turn a missing
            // property into one that is present with no bytes.
            auto it = s->find(key);
            if (it == s->end()) {
                return nullptr;
            }
            *size = it->second.bytes.size();
            *type = it->second.type;
            *flags = LV2_STATE_IS_POD;
            return it->second.bytes.data();
        },
        &store, 0, nullptr);
}

} // namespace

// Every test gets a fresh world and URID map. Both are members of the fixture and so outlive the
// instances created in test bodies, which keep using them until they are destroyed.
class Lv2Host : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests may use
    // world.plugin without checking it.
    void SetUp() override { ASSERT_NE(world.plugin, nullptr) << "the bundle was not found"; }
    World world;
    // Shared by all instances of one test. Separate maps could give one URI different numbers, and
    // a Store saved by one instance would then be unreadable to the next.
    UridMap urids;
};

TEST_F(Lv2Host, TheBundleIsFoundInItsOwnFolderWithItsPorts) {
    const LilvNode* bundle = lilv_plugin_get_bundle_uri(world.plugin);
    // lilv gives a bundle as a file URI that ends in a slash, so the slash belongs to the expected
    // text.
    const std::string want = "file://" + (world.dir / "Vorlex.lv2").string() + "/";
    EXPECT_EQ(lilv_node_as_uri(bundle), want);
    EXPECT_EQ(lilv_plugin_get_num_ports(world.plugin), vorlex::lv2::kNumPorts);
    // Matches the description on disk against the code: the port at each control's index must
    // carry the symbol the code uses for it. A reordering on one side only would connect values to
    // the wrong controls, and this is where it shows.
    for (uint32_t i = 0; i < kNumControls; ++i) {
        const LilvPort* port =
            lilv_plugin_get_port_by_index(world.plugin, vorlex::lv2::controlPort(i));
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(world.plugin, port)),
                     vorlex::lv2::controlSymbol(i));
    }
    EXPECT_FALSE(lilv_plugin_has_latency(world.plugin));
}

// The description the generator wrote from the effect's own answers.
TEST_F(Lv2Host, PortsCarryTheEffectsRangesKindsAndTexts) {
    // What one control must say in the description. A null unit means that the port must have
    // none, while properties and points list only what has to be there; further ones are not
    // reported.
    struct Want {
        const char* symbol;
        const char* name;
        float minimum, maximum;
        std::vector<const char*> properties;
        const char* unit;
        std::vector<std::pair<float, const char*>> points; // some of the scale points
    };
    // A sample of controls chosen by kind: enumerations, toggles with and without named positions,
    // whole numbers, a logarithmic frequency, and ranges in decibels and percent.
    const Want wants[] = {
        {"loop_length",
         "Loop Length",
         0,
         14,
         {LV2_CORE__integer, LV2_CORE__enumeration},
         nullptr,
         {{0, "1/128"}, {7, "1/16D"}, {14, "1/1"}}},
        {"triplets", "Triplets On/Off", 0, 1, {LV2_CORE__toggled}, nullptr, {}},
        {"repetitions", "Repetitions", 0, 15, {LV2_CORE__integer}, nullptr, {}},
        {"bit_resolution", "Bit Resolution", 1, 24, {LV2_CORE__integer}, nullptr, {}},
        {"lpf_frequency",
         "LPF Frequency",
         40,
         20000,
         {"http://lv2plug.in/ns/ext/port-props#logarithmic"},
         LV2_UNITS__hz,
         {}},
        {"volume", "Volume", -40, 6, {}, LV2_UNITS__db, {}},
        {"pan_width", "Pan Width", 0, 100, {}, LV2_UNITS__pc, {}},
        {"effects_mix_mode",
         "Effects Mix Mode",
         0,
         2,
         {LV2_CORE__integer, LV2_CORE__enumeration},
         nullptr,
         {{0, "Mix"}, {1, "Duck"}, {2, "Send"}}},
        {"sequence_mode",
         "Sequence Mode",
         0,
         1,
         {LV2_CORE__integer, LV2_CORE__enumeration},
         nullptr,
         {{0, "Retrig"}, {1, "Ignore"}}},
        {"dir_mode",
         "Dir Mode",
         0,
         1,
         {LV2_CORE__toggled},
         nullptr,
         {{0, "Scatter"}, {1, "Constant"}}},
        {"trigger_16", "Trigger 16", 0, 1, {LV2_CORE__toggled}, nullptr, {}},
    };
    LilvNode* unitKey = lilv_new_uri(world.world, LV2_UNITS__unit);
    for (const Want& w : wants) {
        LilvNode* symbol = lilv_new_string(world.world, w.symbol);
        // The port belongs to the plug-in description and is not freed, unlike the name, range,
        // unit and scale point results below, which the caller owns.
        const LilvPort* port = lilv_plugin_get_port_by_symbol(world.plugin, symbol);
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr) << w.symbol;
        LilvNode* name = lilv_port_get_name(world.plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), w.name);
        lilv_node_free(name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(world.plugin, port, &def, &min, &max);
        EXPECT_FLOAT_EQ(lilv_node_as_float(min), w.minimum) << w.symbol;
        EXPECT_FLOAT_EQ(lilv_node_as_float(max), w.maximum) << w.symbol;
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        for (const char* property : w.properties) {
            LilvNode* p = lilv_new_uri(world.world, property);
            EXPECT_TRUE(lilv_port_has_property(world.plugin, port, p))
                << w.symbol << " " << property;
            lilv_node_free(p);
        }
        // A port without a unit gives an empty collection or null, and lilv counts both as 0, so
        // the check below needs no case of its own for null.
        LilvNodes* units = lilv_port_get_value(world.plugin, port, unitKey);
        if (w.unit) {
            ASSERT_EQ(lilv_nodes_size(units), 1u) << w.symbol;
            EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), w.unit) << w.symbol;
        } else {
            EXPECT_EQ(lilv_nodes_size(units), 0u) << w.symbol;
        }
        lilv_nodes_free(units);
        LilvScalePoints* points = lilv_port_get_scale_points(world.plugin, port);
        // Each wanted point must occur with both its value and its label. The values are compared
        // with a small tolerance, as they were read from text.
        for (const auto& [value, label] : w.points) {
            bool found = false;
            LILV_FOREACH(scale_points, i, points) {
                const LilvScalePoint* sp = lilv_scale_points_get(points, i);
                found =
                    found ||
                    (std::fabs(lilv_node_as_float(lilv_scale_point_get_value(sp)) - value) <
                         1e-6f &&
                     std::strcmp(lilv_node_as_string(lilv_scale_point_get_label(sp)), label) == 0);
            }
            EXPECT_TRUE(found) << w.symbol << " lacks " << label;
        }
        // lilv returns null for a port that has no scale points at all.
        if (points) {
            lilv_scale_points_free(points);
        }
    }
    lilv_node_free(unitKey);
}

// The adapter adds nothing and loses nothing: Position every block (a float
// beat, as hosts send it), a relocation, a tempo change and a stop inside
// blocks, MIDI keys and port changes, against Vorlex.so driven the same way.
// Each instance seeds its own random generator; with Random Hold on, both
// re-seed at every bar from their programs' seeds, and the LV2 instance gets
// the VST one's bank, so both draw the same numbers. Every port change names
// a value whose natural differs from the effect's: a port that keeps its
// natural value is no change (the VST value behind it stays as it is).
TEST_F(Lv2Host, SoundsLikeTheVstEditionWithTimeMidiAndPortChanges) {
    // 120 blocks are 61440 frames, about 1.4 seconds: long enough to pass the jump at block 25,
    // the new tempo in block 50 and the stop in block 60, with half of the run left to play while
    // stopped.
    const int blocks = 120;
    std::vector<float> l, r;
    testSignal((size_t)blocks * kBlock, l, r);

    struct PortChange {
        int block;
        const char* symbol;
        float natural;
    };
    // The order of rows carries no meaning: both sides pick them by block, and within a block they
    // apply in port order. Values are in the ports' natural units. The 0.5 for loop_length is
    // deliberately between two steps of a whole-number port, so both sides must treat a fraction
    // alike.
    const PortChange changes[] = {
        {0, "trigger_1", 1},
        {0, "trigger_7", 1},
        {0, "selected_beats", 100},
        {0, "repetitions", 5},
        {40, "volume", -6},
        {40, "loop_length", 0.5f},
        {70, "effects_mix_mode", 0},
        {90, "lpf_frequency", 800},
        {0, "random_hold", 1},
        {0, "random_beats", 50},
        {0, "dir_randomize", 50},
        {0, "pitch", -5},
        {40, "pitch", 7},
        {70, "pitch_randomize", 40},
    };
    // Both sides follow one script: per block its MIDI, and a transport change
    // inside blocks 50 (tempo) and 60 (stop).
    auto midiOf = [](int b) {
        // The key goes down at frame 37 of block 10 and up at frame 200 of block 14, so it is held
        // for 4 * 512 + 163 = 2211 frames, and neither event falls on a block's edge.
        std::vector<VstTestHost::MidiMessage> midi;
        if (b == 10) {
            midi.push_back({37, 0x90, 48, 100}); // a length key: forced repeats
        }
        if (b == 14) {
            midi.push_back({200, 0x80, 48, 0});
        }
        return midi;
    };
    // Takes either clock, so that the LV2 side's position events and the VST side's time info come
    // from the same jumps. Beat 32 is the start of a bar in 4/4.
    auto startOf = [](int b, Reference& clock) {
        if (b == 0) {
            clock.relocate(0, 120, true);
        } else if (b == 25) {
            clock.relocate(32, 120, true);
        }
    };
    // Frame 100 of block 50 switches to 140 BPM while playing; frame 300 of block 60 stops at
    // whatever tempo is then set. Both lie inside a block on purpose: LV2 can say so with a timed
    // event, VST cannot.
    const int splitBlocks[2] = {50, 60};
    const uint32_t splitAt[2] = {100, 300};

    std::vector<float> lv2L, lv2R, vstL, vstR;
    Reference vst;
    ASSERT_NE(vst.effect, nullptr);
    // The whole bank, not just the current program, and taken before any parameter is changed, so
    // both sides begin from the same programs and seeds.
    const std::vector<uint8_t> bank = vst.host.getChunk(false);
    ASSERT_EQ(bank.size(), static_cast<size_t>(kBankChunkSize));
    {
        Reference clock; // its clock only: what the host reports
        Instance lv2(world, urids, kRate);
        ASSERT_NE(lv2.instance, nullptr);
        // A bank is refused without a matching checksum, so a state put together by hand has to
        // compute it over exactly the bytes it hands over.
        const int32_t checksum = (int32_t)vorlex::lv2::bankChecksum(bank.data(), bank.size());
        const LV2_URID atomInt = urids.id(LV2_ATOM__Int);
        // The state as the plug-in would save it: format version 2, the bank and its checksum. The
        // version's bytes 2, 0, 0, 0 are a little-endian 32-bit 2.
        Store store = {
            {urids.id(vorlex::lv2::kStateVersionUri), {{2, 0, 0, 0}, atomInt}},
            {urids.id(vorlex::lv2::kStateBankUri), {bank, urids.id(LV2_ATOM__Chunk)}},
            {urids.id(vorlex::lv2::kStateChecksumUri),
             {std::vector<uint8_t>((const uint8_t*)&checksum, (const uint8_t*)&checksum + 4),
              atomInt}}};
        ASSERT_EQ(restoreFrom(lv2, store), LV2_STATE_SUCCESS);
        lv2.activate();
        for (int b = 0; b < blocks; ++b) {
            const size_t offset = (size_t)b * kBlock;
            // Only the port values are written here; the plug-in notices them at the next run().
            for (const PortChange& c : changes) {
                if (c.block == b) {
                    lv2.controls[control(c.symbol)] = c.natural;
                }
            }
            for (const auto& m : midiOf(b)) {
                lv2.midi(m.deltaFrames, m.status, m.data1, m.data2);
            }
            startOf(b, clock);
            // Position is sent in every block, also while stopped, with speed 0. The frame number
            // is rounded because the sample position is kept as a double.
            lv2.position(0, clock.ppq(), clock.tempo, clock.playing ? 1.0f : 0.0f,
                         (int64_t)std::llround(clock.samplePos()));
            int64_t played = 0; // frames of this block the clock has counted
            for (int k = 0; k < 2; ++k) {
                if (b == splitBlocks[k]) {
                    const int64_t at = splitAt[k];
                    // Brings the clock up to the frame of the change first, so that the event
                    // carries the position reached there and not the one at the block's start.
                    if (clock.playing) {
                        clock.elapsed += at;
                    }
                    const double bpm = k == 0 ? 140 : clock.tempo;
                    const bool play = k == 0;
                    lv2.position(at, clock.ppq(), bpm, play ? 1.0f : 0.0f,
                                 (int64_t)std::llround(clock.samplePos()));
                    clock.retime(bpm, play);
                    played = at;
                }
            }
            lv2.run(l, r, offset, kBlock);
            // Adds what the split has not counted yet. Block 50 has counted 100 and gets the other
            // 412; block 60 counted 300 before the stop and gets nothing more, since the clock no
            // longer plays.
            if (clock.playing) {
                clock.elapsed += (int64_t)kBlock - played;
            }
            lv2L.insert(lv2L.end(), lv2.outL.begin(), lv2.outL.end());
            lv2R.insert(lv2R.end(), lv2.outR.begin(), lv2.outR.end());
        }
    }
    {
        for (int b = 0; b < blocks; ++b) {
            const size_t offset = (size_t)b * kBlock;
            // In port order, as the adapter applies them.
            for (int32_t id = 0; id < (int32_t)kNumControls; ++id) {
                for (const PortChange& c : changes) {
                    if (c.block == b && control(c.symbol) == id) {
                        // The VST interface takes normalized values, so the natural one is
                        // converted by the effect first; the LV2 adapter has to arrive at the same
                        // value on its own.
                        vst.host.setParameter(id, vst.vst(id, c.natural));
                    }
                }
            }
            startOf(b, vst);
            bool split = false;
            for (int k = 0; k < 2; ++k) {
                if (b == splitBlocks[k]) {
                    // Inside the block: the VST edition plays it in two parts.
                    const uint32_t at = splitAt[k];
                    // The block's MIDI all goes to the first part, with offsets counted from the
                    // start of the block. This holds because the script has no events in the two
                    // split blocks; one added there behind the split would need its offset reduced
                    // and to be sent with the second part.
                    vst.run(l, r, offset, at, midiOf(b), vstL, vstR);
                    vst.retime(k == 0 ? 140 : vst.tempo, k == 0);
                    vst.run(l, r, offset + at, kBlock - at, {}, vstL, vstR);
                    split = true;
                }
            }
            if (!split) {
                vst.run(l, r, offset, kBlock, midiOf(b), vstL, vstR);
            }
        }
    }
    expectSameSound(lv2L, vstL, l, "left");
    expectSameSound(lv2R, vstR, r, "right");
}

// A preset gives the sound of selecting the program in a VST host.
TEST_F(Lv2Host, PresetsSoundLikeTheirPrograms) {
    LilvNode* label = lilv_new_uri(world.world, LILV_NS_RDFS "label");
    LilvNode* presetClass = lilv_new_uri(world.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(world.plugin, presetClass);
    // One preset for each program of the factory bank.
    EXPECT_EQ(lilv_nodes_size(presets), 32u);

    // Program numbers count from 0 but preset URIs from 1, with two digits: program 20 is the
    // preset ending in 21.
    for (int program : {20, 26}) {
        char uri[128];
        std::snprintf(uri, sizeof uri, "%s%02d", vorlex::lv2::kPresetUriPrefix, program + 1);
        LilvNode* presetUri = lilv_new_uri(world.world, uri);
        ASSERT_TRUE(lilv_nodes_contains(presets, presetUri));
        // The bundle's manifest only names the presets. Their labels and values become visible to
        // lilv once the resource is loaded, so this must come before the state and the label are
        // looked up.
        lilv_world_load_resource(world.world, presetUri);

        const int blocks = 60;
        std::vector<float> l, r;
        testSignal((size_t)blocks * kBlock, l, r);
        // The same seed is set again before the VST instance is created, so whatever either
        // edition draws from std::rand while starting up begins from the same point.
        std::srand(5);
        Instance lv2(world, urids, kRate);
        ASSERT_NE(lv2.instance, nullptr);
        LilvState* state = lilv_state_new_from_world(world.world, &urids.map, presetUri);
        ASSERT_NE(state, nullptr) << uri;
        lilv_state_restore(
            state, lv2.instance,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                auto* inst = static_cast<Instance*>(data);
                // lilv calls this for each port value in the preset. Anything that is not a known
                // control with a 4-byte atom Float is skipped, so controls[] is never written out
                // of range.
                const int32_t id = control(symbol);
                if (id >= 0 && size == sizeof(float) && type == inst->urids.id(LV2_ATOM__Float)) {
                    std::memcpy(&inst->controls[id], value, sizeof(float));
                }
            },
            &lv2, 0, nullptr);
        lilv_state_free(state);
        lv2.activate();

        std::srand(5);
        Reference vst;
        vst.host.dispatch(effSetProgram, 0, program);
        char name[64] = {};
        vst.host.dispatch(effGetProgramName, 0, 0, name);
        // The preset must have a single label, and it must equal the name the effect itself
        // reports for the program.
        LilvNodes* labels = lilv_world_find_nodes(world.world, presetUri, label, nullptr);
        ASSERT_EQ(lilv_nodes_size(labels), 1u);
        EXPECT_STREQ(lilv_node_as_string(lilv_nodes_get_first(labels)), name);
        lilv_nodes_free(labels);

        std::vector<float> lv2L, vstL, vstR;
        vst.relocate(0, 120, true);
        for (int b = 0; b < blocks; ++b) {
            const size_t offset = (size_t)b * kBlock;
            // The position is read before vst.run() moves the clock on. With the two calls
            // swapped, the LV2 side would run one block, 512 frames, ahead.
            lv2.position(0, vst.ppq(), 120, 1.0f, (int64_t)std::llround(vst.samplePos()));
            vst.run(l, r, offset, kBlock, {}, vstL, vstR);
            lv2.run(l, r, offset, kBlock);
            lv2L.insert(lv2L.end(), lv2.outL.begin(), lv2.outL.end());
        }
        expectSameSound(lv2L, vstL, l, uri);
        lilv_node_free(presetUri);
    }
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
    lilv_node_free(label);
}

// Takes one good state, spoils a copy in a single way per case and offers it to an instance whose
// contents are known. Each must be refused, and the instance must afterwards save the same bank
// and program as before.
TEST_F(Lv2Host, DamagedOrForeignStatesAreRefusedAndChangeNothing) {
    Instance source(world, urids);
    ASSERT_NE(source.instance, nullptr);
    Store good;
    ASSERT_EQ(saveInto(source, good), LV2_STATE_SUCCESS);
    const LV2_URID bank = urids.id(vorlex::lv2::kStateBankUri);
    const LV2_URID program = urids.id(vorlex::lv2::kStateProgramUri);
    const LV2_URID version = urids.id(vorlex::lv2::kStateVersionUri);
    const LV2_URID checksum = urids.id(vorlex::lv2::kStateChecksumUri);
    const LV2_URID atomInt = urids.id(LV2_ATOM__Int);
    ASSERT_EQ(good.count(bank), 1u);
    // Makes sure the starting point is a full bank, so the cases below fail for the damage they do
    // and not because the state was incomplete to begin with.
    ASSERT_EQ(good[bank].bytes.size(), static_cast<size_t>(kBankChunkSize));

    struct Bad {
        const char* name;
        // A plain function pointer: the lambdas capture nothing, so the URIDs, known only at run
        // time, are passed to each of them.
        void (*spoil)(Store&, LV2_URID bank, LV2_URID program, LV2_URID version, LV2_URID checksum,
                      LV2_URID atomInt);
    };
    const Bad cases[] = {
        {"another version",
         [](Store& s, LV2_URID, LV2_URID, LV2_URID v, LV2_URID, LV2_URID) { s[v].bytes[0] = 3; }},
        {"the first version with an extended bank",
         [](Store& s, LV2_URID, LV2_URID, LV2_URID v, LV2_URID, LV2_URID) { s[v].bytes[0] = 1; }},
        {"no version",
         [](Store& s, LV2_URID, LV2_URID, LV2_URID v, LV2_URID, LV2_URID) { s.erase(v); }},
        {"version of the wrong type",
         [](Store& s, LV2_URID, LV2_URID, LV2_URID v, LV2_URID, LV2_URID) { s[v].type = 999; }},
        {"bank one byte short", [](Store& s, LV2_URID b, LV2_URID, LV2_URID, LV2_URID,
                                   LV2_URID) { s[b].bytes.pop_back(); }},
        {"bank of the wrong type",
         [](Store& s, LV2_URID b, LV2_URID, LV2_URID, LV2_URID, LV2_URID i) { s[b].type = i; }},
        {"damaged bank", [](Store& s, LV2_URID b, LV2_URID, LV2_URID, LV2_URID,
                            LV2_URID) { s[b].bytes[300] ^= 0x40; }},
        {"bank without its checksum",
         [](Store& s, LV2_URID, LV2_URID, LV2_URID, LV2_URID c, LV2_URID) { s.erase(c); }},
        {"program out of range",
         [](Store& s, LV2_URID, LV2_URID p, LV2_URID, LV2_URID, LV2_URID) {
             // The lowest number that is out of range, as programs run from 0 to 31.
             s[p].bytes = {32, 0, 0, 0};
         }},
        {"program of the wrong size",
         [](Store& s, LV2_URID, LV2_URID p, LV2_URID, LV2_URID, LV2_URID) {
             // Two bytes where the atom Int needs four. The type still says Int, so the size has
             // to be checked on its own.
             s[p].bytes = {1, 0};
         }},
        {"nothing but a version",
         [](Store& s, LV2_URID b, LV2_URID p, LV2_URID, LV2_URID, LV2_URID) {
             s.erase(b);
             s.erase(p);
         }},
    };
    for (const Bad& c : cases) {
        // A new instance for each case, so that one wrongly accepted state cannot influence the
        // cases after it.
        Instance target(world, urids);
        ASSERT_NE(target.instance, nullptr);
        // Something to lose: program 9 and its bank as they are now.
        Store select = {{version, {{1, 0, 0, 0}, atomInt}}, {program, {{9, 0, 0, 0}, atomInt}}};
        // This must succeed: a version 1 state with just a program number is valid. It also moves
        // the instance off its initial program, so a refused state that reset it would be noticed.
        ASSERT_EQ(restoreFrom(target, select), LV2_STATE_SUCCESS);
        Store before;
        saveInto(target, before);
        Store spoiled = good;
        c.spoil(spoiled, bank, program, version, checksum, atomInt);
        EXPECT_NE(restoreFrom(target, spoiled), LV2_STATE_SUCCESS) << c.name;
        Store after;
        saveInto(target, after);
        // Comparing both shows a state that was applied halfway, for example a program switched
        // before the bank was found to be damaged.
        EXPECT_EQ(after[bank].bytes, before[bank].bytes) << c.name;
        EXPECT_EQ(after[program].bytes, before[program].bytes) << c.name;
    }
}

TEST_F(Lv2Host, WithoutAUridMapTheAudioStillPasses) {
    // The last argument leaves the URID map out of the features. Without it the plug-in cannot
    // recognise events or name state properties, so audio has to work and saving has to report the
    // missing feature.
    Instance inst(world, urids, kRate, false);
    ASSERT_NE(inst.instance, nullptr);
    inst.activate();
    std::vector<float> l, r;
    testSignal(kBlock, l, r);
    inst.run(l, r, 0, kBlock);
    for (uint32_t i = 0; i < kBlock; ++i) {
        ASSERT_FLOAT_EQ(inst.outL[i], l[i]) << i; // stopped: the dry signal
    }
    Store store;
    EXPECT_EQ(saveInto(inst, store), LV2_STATE_ERR_NO_FEATURE);
}

namespace {

// Called by lilv for each port value while a state is restored. Unknown symbols and values that
// are not four bytes long are skipped. The bytes are copied with memcpy, which asks nothing of the
// alignment of the source.
void setPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
    auto* inst = static_cast<Instance*>(data);
    const int32_t id = control(symbol);
    if (id >= 0 && size == sizeof(float)) {
        std::memcpy(&inst->controls[id], value, sizeof(float));
    }
}

// Called by lilv while a state is being made, to ask for a port's current value. It returns a
// pointer into the instance's controls, so the instance must live until the state has been
// created; null leaves the port out.
const void* portValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
    auto* inst = static_cast<Instance*>(data);
    const int32_t id = control(symbol);
    if (id < 0) {
        return nullptr;
    }
    *size = sizeof(float);
    *type = inst->urids.id(LV2_ATOM__Float);
    return &inst->controls[id];
}

} // namespace

// Through disk: a changed parameter, another program and a learned MIDI
// controller all come back in a fresh instance.
TEST_F(Lv2Host, StateRoundTripKeepsValuesProgramAndMidiBindings) {
    std::vector<float> l, r;
    testSignal(kBlock, l, r);
    const int32_t volume = control("volume"), loopRandomize = control("loop_randomize");
    const fs::path saved = world.dir / "saved.lv2";
    {
        // The instance lives in a scope of its own and is gone before the second one is created,
        // so what that one knows can only have come from the files.
        Instance a(world, urids);
        ASSERT_NE(a.instance, nullptr);
        a.activate();
        Store select = {
            {urids.id(vorlex::lv2::kStateVersionUri), {{1, 0, 0, 0}, urids.id(LV2_ATOM__Int)}},
            {urids.id(vorlex::lv2::kStateProgramUri), {{7, 0, 0, 0}, urids.id(LV2_ATOM__Int)}}};
        ASSERT_EQ(restoreFrom(a, select), LV2_STATE_SUCCESS);
        // The port moves after the program was chosen. The other order would let the program
        // replace the volume; the run that follows is what carries the port's value into the
        // effect.
        a.controls[volume] = -12;
        a.run(l, r, 0, kBlock);
        // Learn: arm the parameter, then two moves of one controller bind it.
        auto* fx = static_cast<Vorlex*>(static_cast<AudioEffect*>(effectOf(a).effect()->object));
        fx->handleSpecialClick(loopRandomize);
        a.midi(10, 0xB0, 20, 10);
        a.midi(20, 0xB0, 20, 11);
        a.run(l, r, 0, kBlock);
        // The learned controller at its top value 127 must drive the parameter to 1.0. This proves
        // the binding before it is saved, so a later failure points at the state and not at the
        // learning.
        a.midi(0, 0xB0, 20, 127);
        a.run(l, r, 0, kBlock);
        ASSERT_FLOAT_EQ(effectOf(a).getParameter(loopRandomize), 1.0f) << "no binding learned";

        LilvState* state = lilv_state_new_from_instance(
            world.plugin, a.instance, &urids.map, nullptr, saved.c_str(), saved.c_str(),
            saved.c_str(), portValue, &a, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(lilv_state_save(world.world, &urids.map, &urids.unmap, state, nullptr,
                                  saved.c_str(), "state.ttl"),
                  0);
        lilv_state_free(state);
    }
    Instance b(world, urids);
    ASSERT_NE(b.instance, nullptr);
    LilvState* state =
        lilv_state_new_from_file(world.world, &urids.map, nullptr, (saved / "state.ttl").c_str());
    ASSERT_NE(state, nullptr);
    // Restores in both directions at once: the plug-in reads its own properties while
    // setPortValue() fills the ports. The run below then hands the port values to the effect.
    lilv_state_restore(state, b.instance, setPortValue, &b, 0, nullptr);
    lilv_state_free(state);
    b.activate();
    b.run(l, r, 0, kBlock);
    vorlex::adapter::EffectHost& fx = effectOf(b);
    EXPECT_EQ(fx.program(), 7);
    EXPECT_FLOAT_EQ(b.controls[volume], -12.0f);
    float natural = 0;
    // Converts the effect's normalized value back to decibels, which checks the effect itself and
    // not merely the port.
    ASSERT_TRUE(fx.naturalFromVst(volume, fx.getParameter(volume), natural));
    EXPECT_NEAR(natural, -12.0f, 1e-4);
    EXPECT_FLOAT_EQ(fx.getParameter(loopRandomize), 1.0f);
    // The parameter was saved at 1.0, so seeing it fall to 0 shows that the controller still moves
    // it; sending 127 again would prove nothing.
    b.midi(0, 0xB0, 20, 0);
    b.run(l, r, 0, kBlock);
    EXPECT_FLOAT_EQ(fx.getParameter(loopRandomize), 0.0f) << "the binding was lost";
}

// Bad input from a host: a defined result, never a crash.
TEST_F(Lv2Host, BadInputGetsDefinedResults) {
    Instance inst(world, urids);
    ASSERT_NE(inst.instance, nullptr);
    inst.activate();
    std::vector<float> l, r;
    testSignal(kBlock, l, r);
    // Checks both channels of the last run. An ASSERT in a lambda leaves only the lambda, so after
    // a failure the test still goes on to its next case.
    auto finite = [&](const char* what) {
        for (uint32_t i = 0; i < inst.outL.size(); ++i) {
            ASSERT_TRUE(std::isfinite(inst.outL[i]) && std::isfinite(inst.outR[i]))
                << what << " frame " << i;
        }
    };

    // No frames at all, with events queued.
    inst.midi(0, 0x90, 48, 100);
    // A run of zero frames is allowed in LV2 and must cope with events in the queue although there
    // is no audio to place them in.
    inst.run(l, r, 0, 0);

    // Transport nonsense.
    const struct {
        const char* name;
        double bpm;
        float speed;
    } transports[] = {{"speed 0", 120, 0.0f},
                      {"negative tempo", -20, 1.0f},
                      {"non-finite tempo", NAN, 1.0f},
                      {"infinite speed", 120, INFINITY}};
    for (const auto& t : transports) {
        // Beat 4 and frame 88200 agree at 120 BPM (4 * 22050), so in each case only the tempo or
        // the speed is out of order.
        inst.position(0, 4.0, t.bpm, t.speed, 88200);
        inst.run(l, r, 0, kBlock);
        finite(t.name);
    }
    // A beat unit of 0: forged by hand.
    {
        // An event is a frame time followed by its atom; an object is then filled with key and
        // value pairs and closed by the pop. The position carries no beat or tempo, only the unit
        // of 0 and a speed that says it is playing.
        LV2_Atom_Forge_Frame obj;
        lv2_atom_forge_frame_time(&inst.forge, 0);
        lv2_atom_forge_object(&inst.forge, &obj, 0, urids.id(LV2_TIME__Position));
        lv2_atom_forge_key(&inst.forge, urids.id(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&inst.forge, 0);
        lv2_atom_forge_key(&inst.forge, urids.id(LV2_TIME__speed));
        lv2_atom_forge_float(&inst.forge, 1.0f);
        lv2_atom_forge_pop(&inst.forge, &obj);
        inst.run(l, r, 0, kBlock);
        finite("beat unit 0");
    }
    // Unknown atoms are skipped; the MIDI after them still arrives.
    {
        lv2_atom_forge_frame_time(&inst.forge, 0);
        // The header announces the body's size and the write then supplies it. The forge pads each
        // body to 8 bytes, so the next event starts where a reader that rounds sizes up will look
        // for it.
        lv2_atom_forge_atom(&inst.forge, 4, urids.id("urn:vorlex:test:unknown"));
        lv2_atom_forge_write(&inst.forge, "abcd", 4);
        lv2_atom_forge_frame_time(&inst.forge, 1);
        lv2_atom_forge_atom(&inst.forge, 3, urids.id(LV2_MIDI__MidiEvent));
        const uint8_t learnless[3] = {0x90, 60, 100};
        lv2_atom_forge_write(&inst.forge, learnless, 3);
        inst.run(l, r, 0, kBlock);
        finite("unknown atom");
    }
    // An event whose size runs past its sequence is never read: put the
    // sequence at the very end of a buffer of its own size.
    {
        // An atom's size leaves out its own 8-byte header: 8 bytes of sequence body and 16 of
        // event make 24, in a buffer of 32. The event's body claims 2^30 bytes, none of which
        // follow.
        struct {
            LV2_Atom_Sequence seq;
            LV2_Atom_Event ev;
        } bad{};
        bad.seq.atom.type = urids.id(LV2_ATOM__Sequence);
        bad.seq.atom.size = sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event);
        bad.ev.time.frames = 0;
        bad.ev.body.type = urids.id(LV2_MIDI__MidiEvent);
        bad.ev.body.size = 1u << 30;
        // Sized to the byte, so that reading on past the sequence leaves the allocation, where a
        // memory checker can see it.
        std::vector<uint8_t> exact(sizeof bad);
        std::memcpy(exact.data(), &bad, sizeof bad);
        lilv_instance_connect_port(inst.instance, vorlex::lv2::kPortEvents, exact.data());
        inst.run(l, r, 0, kBlock);
        // A sequence that claims more than its header.
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(exact.data());
        // Less than the 8 bytes of the sequence body, so subtracting that size without checking
        // would wrap around to a huge length.
        seq->atom.size = 3;
        inst.run(l, r, 0, kBlock);
        // Puts the instance's own event buffer back before this one is freed at the end of the
        // scope; the plug-in keeps the pointer it was given.
        lilv_instance_connect_port(inst.instance, vorlex::lv2::kPortEvents, inst.atoms.data());
        finite("oversized atom");
    }
    // A preset edited by hand: values far outside their ranges are clamped.
    {
        const int32_t volume = control("volume"), length = control("loop_length");
        // Volume ends at 6 dB and loop length starts at 0, so the clamped values are the two ends
        // of the normalized range, 1.0 and 0.0.
        inst.controls[volume] = 1e9f;
        inst.controls[length] = -3.0f;
        inst.run(l, r, 0, kBlock);
        EXPECT_FLOAT_EQ(effectOf(inst).getParameter(volume), 1.0f);
        EXPECT_FLOAT_EQ(effectOf(inst).getParameter(length), 0.0f);
        inst.controls[volume] = NAN; // not a value: the effect keeps what it has
        inst.run(l, r, 0, kBlock);
        EXPECT_FLOAT_EQ(effectOf(inst).getParameter(volume), 1.0f);
    }
    // Unconnected ports: silence in, nothing out, controls at their defaults.
    {
        // Null is connected to every port, audio and events included. The instance is run through
        // lilv directly and not used again afterwards; the block size cases below make their own.
        for (uint32_t p = 0; p < vorlex::lv2::kNumPorts; ++p) {
            lilv_instance_connect_port(inst.instance, p, nullptr);
        }
        lilv_instance_run(inst.instance, kBlock);
        lilv_instance_run(inst.instance, 1);
    }
    // Block sizes from 1 up to far beyond the effect's block.
    for (uint32_t n : {1u, 3u, 20000u}) {
        // The shortest block, an odd one, and one that is about 39 times the 512 frames used
        // elsewhere, each with an instance that has not run before.
        std::vector<float> ll, rr;
        testSignal(n, ll, rr);
        Instance fresh(world, urids);
        fresh.activate();
        fresh.run(ll, rr, 0, n);
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(fresh.outL[i])) << n << " frames, frame " << i;
        }
    }
}

// What the effect changed itself stays; only a port that moved is applied.
TEST_F(Lv2Host, EffectSideChangesAreNotForcedBackByPortsThatStayed) {
    Instance inst(world, urids);
    ASSERT_NE(inst.instance, nullptr);
    inst.activate();
    std::vector<float> l, r;
    testSignal(kBlock, l, r);
    // This first run lets the adapter take note of the ports as they stand, so that a later move
    // can be told from a port that has merely kept its value.
    inst.run(l, r, 0, kBlock);
    const LV2_URID atomInt = urids.id(LV2_ATOM__Int);
    Store select = {{urids.id(vorlex::lv2::kStateVersionUri), {{1, 0, 0, 0}, atomInt}},
                    {urids.id(vorlex::lv2::kStateProgramUri), {{20, 0, 0, 0}, atomInt}}};
    // Changes the program behind the ports' backs: the effect's parameters now differ from what
    // the ports hold, and those are left as they were.
    ASSERT_EQ(restoreFrom(inst, select), LV2_STATE_SUCCESS);
    vorlex::adapter::EffectHost& fx = effectOf(inst);
    std::vector<float> program(kNumControls);
    for (uint32_t i = 0; i < kNumControls; ++i) {
        program[i] = fx.getParameter((int32_t)i);
    }
    for (int b = 0; b < 4; ++b) {
        inst.run(l, r, 0, kBlock); // the ports still hold program 0's values
    }
    for (uint32_t i = 0; i < kNumControls; ++i) {
        // Compared exactly, without a tolerance: a value sent through the ports and back could
        // come out slightly different, and that would already be an unwanted write.
        EXPECT_EQ(fx.getParameter((int32_t)i), program[i]) << vorlex::lv2::controlSymbol(i);
    }
    const int32_t volume = control("volume");
    inst.controls[volume] = -20;
    inst.run(l, r, 0, kBlock);
    float natural = 0;
    fx.naturalFromVst(volume, fx.getParameter(volume), natural);
    EXPECT_NEAR(natural, -20.0f, 1e-4);
    for (uint32_t i = 0; i < kNumControls; ++i) {
        // One port that moves must not drag the rest along. All the others still hold old values
        // and would overwrite program 20 if they were applied too.
        if ((int32_t)i != volume) {
            EXPECT_EQ(fx.getParameter((int32_t)i), program[i]) << vorlex::lv2::controlSymbol(i);
        }
    }
}

// Ports in one array are compared in one go, others one by one; a port connected
// elsewhere later changes the layout. Every layout hears the first and last port move.
TEST_F(Lv2Host, PortsAreReadWhereverTheHostKeepsThem) {
    enum Layout { OneArray, EveryOther, Reversed, OneMovedAway };
    for (Layout layout : {OneArray, EveryOther, Reversed, OneMovedAway}) {
        SCOPED_TRACE(::testing::Message() << "layout " << layout);
        Instance inst(world, urids);
        ASSERT_NE(inst.instance, nullptr);
        inst.activate();
        std::vector<float> l, r;
        testSignal(kBlock, l, r);
        // Twice the number of controls, since EveryOther puts control i at 2 * i and leaves unused
        // floats in between.
        std::vector<float> storage(2 * kNumControls);
        float elsewhere = 0;
        // Gives the place of control i in the current layout. OneMovedAway begins like OneArray;
        // its last port moves later, and from then on lastPort and not slot() names the place the
        // plug-in reads.
        auto slot = [&](uint32_t i) -> float& {
            switch (layout) {
            case EveryOther:
                return storage[2 * i];
            case Reversed:
                return storage[kNumControls - 1 - i];
            default:
                return storage[i];
            }
        };
        for (uint32_t i = 0; i < kNumControls; ++i) {
            // Copies the present value before connecting, so that the new place alone does not
            // look like a change of value.
            slot(i) = inst.controls[i];
            lilv_instance_connect_port(inst.instance, vorlex::lv2::controlPort(i), &slot(i));
        }
        inst.run(l, r, 0, kBlock);
        const uint32_t last = kNumControls - 1;
        float* lastPort = &slot(last);
        // Moves the port after a run has already used the single array, and with the same value. A
        // plug-in that remembered the old layout would go on reading the array and miss the change
        // made below.
        if (layout == OneMovedAway) {
            elsewhere = slot(last);
            lilv_instance_connect_port(inst.instance, vorlex::lv2::controlPort(last), &elsewhere);
            lastPort = &elsewhere;
            inst.run(l, r, 0, kBlock);
        }
        vorlex::adapter::EffectHost& fx = effectOf(inst);
        // The port then jumps to an end of its range that it is not at: to the minimum if it
        // stands at the maximum, otherwise to the maximum. The new value therefore differs
        // whatever the default is.
        const float lastBefore = fx.getParameter((int32_t)last);
        *lastPort = *lastPort == inst.maximum[last] ? inst.minimum[last] : inst.maximum[last];
        inst.run(l, r, 0, kBlock);
        EXPECT_NE(fx.getParameter((int32_t)last), lastBefore);
        const int32_t volume = control("volume");
        // In the OneMovedAway layout this port is still in the array, so ports inside and outside
        // of it must both be heard.
        slot((uint32_t)volume) = -20;
        inst.run(l, r, 0, kBlock);
        float natural = 0;
        fx.naturalFromVst(volume, fx.getParameter(volume), natural);
        EXPECT_NEAR(natural, -20.0f, 1e-4);
    }
}
