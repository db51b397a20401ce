// SPDX-License-Identifier: MIT
// The transport through lilv: the two atom inputs, which Position holds when
// both send one, the bar as the position whatever time:beat says, quarter
// notes in any meter, and the state's checksum.
#include "tests/lv2/lv2_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "editions/lv2/lv2_plugin.h"
#include "effect/vorlex_vendor_calls.h"

using namespace lv2test;
using vorlex::lv2::kPortEvents;
using vorlex::lv2::kPortTransport;

namespace {

constexpr uint32_t kBlock = 512;
constexpr int kProgram = 26; // repeats on most steps, so the grid shows in the sound

vorlex::adapter::EffectHost& effectOf(Instance& inst) {
    return static_cast<vorlex::lv2::Plugin*>(lilv_instance_get_handle(inst.instance))->host();
}

struct Render {
    std::vector<float> dry, l, r;
};

// `blocks` blocks of one program from one seed; `script` queues each block's events.
Render render(World& world, UridMap& urids, int blocks,
              const std::function<void(int, Instance&)>& script) {
    Render out;
    std::vector<float> dryR;
    testSignal((size_t)blocks * kBlock, out.dry, dryR);
    Instance inst(world, urids);
    EXPECT_NE(inst.instance, nullptr);
    if (!inst.instance) {
        return out;
    }
    vorlex::adapter::EffectHost& fx = effectOf(inst);
    fx.dispatch(effVendorSpecific, kVorlexSeedCall, 7);
    fx.setProgram(kProgram);
    inst.activate();
    for (int b = 0; b < blocks; ++b) {
        script(b, inst);
        inst.run(out.dry, dryR, (size_t)b * kBlock, kBlock);
        out.l.insert(out.l.end(), inst.outL.begin(), inst.outL.end());
        out.r.insert(out.r.end(), inst.outR.begin(), inst.outR.end());
    }
    return out;
}

// The first frame where the two differ, or -1.
long firstDifference(const Render& a, const Render& b) {
    if (a.l.size() != b.l.size()) {
        return 0;
    }
    for (size_t i = 0; i < a.l.size(); ++i) {
        if (a.l[i] != b.l[i] || a.r[i] != b.r[i]) {
            return (long)i;
        }
    }
    return -1;
}

// Repeats really played, so that a comparison means something.
bool wet(const Render& a) {
    size_t n = 0;
    for (size_t i = 0; i < a.l.size(); ++i) {
        n += std::fabs(a.l[i] - a.dry[i]) > 1e-3 ? 1 : 0;
    }
    return n > a.l.size() / 20;
}

// A steady host clock: quarter notes at each block's start, with a tempo and
// a relocation from given blocks on.
struct Clock {
    double tempo = 120, ppq = 0;
    int relocateBlock = -1;
    double relocateTo = 0;
    int tempoBlock = -1;
    double newTempo = 120;

    // Called once per block, in order.
    double at(int block) {
        if (block == relocateBlock) {
            ppq = relocateTo;
        }
        if (block == tempoBlock) {
            tempo = newTempo;
        }
        const double now = ppq;
        ppq += kBlock * tempo / (60.0 * 44100.0);
        return now;
    }
};

} // namespace

class Lv2Transport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.plugin, nullptr) << "the bundle was not found"; }
    World world;
    UridMap urids;
};

// Sessions and hosts name ports by symbol or by index: both keep their
// meaning, and the transport input comes after every earlier port.
TEST_F(Lv2Transport, AtomInputsKeepTheirPlacesAndSayWhatTheyTake) {
    LilvNode* atomPort = world.uri(LV2_ATOM__AtomPort);
    LilvNode* midiEvent = world.uri(LV2_MIDI__MidiEvent);
    LilvNode* position = world.uri(LV2_TIME__Position);
    LilvNode* input = world.uri(LV2_CORE__InputPort);
    LilvNode* control = world.uri(LV2_CORE__control);
    const struct {
        uint32_t index;
        const char* symbol;
        bool atom, midi, transport;
    } ports[] = {
        {0, "in_l", false, false, false},          {1, "in_r", false, false, false},
        {2, "out_l", false, false, false},         {3, "out_r", false, false, false},
        {kPortEvents, "events", true, true, true}, {5, "loop_length", false, false, false},
        {44, "trigger_16", false, false, false},   {kPortTransport, "transport", true, false, true},
        {46, "clock", false, false, false},        {49, "swing", false, false, false},
        {50, "pitch", false, false, false},        {51, "pitch_randomize", false, false, false},
    };
    EXPECT_EQ(kPortTransport, 45u);
    EXPECT_EQ(lilv_plugin_get_num_ports(world.plugin), 52u);
    for (const auto& p : ports) {
        const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, p.index);
        ASSERT_NE(port, nullptr) << p.symbol;
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(world.plugin, port)), p.symbol);
        EXPECT_EQ(lilv_port_is_a(world.plugin, port, atomPort), p.atom) << p.symbol;
        EXPECT_EQ(lilv_port_supports_event(world.plugin, port, midiEvent), p.midi) << p.symbol;
        EXPECT_EQ(lilv_port_supports_event(world.plugin, port, position), p.transport) << p.symbol;
    }
    // The designated input is the one without MIDI (Carla reads no events when
    // the designated input is one of two MIDI inputs).
    const LilvPort* main = lilv_plugin_get_port_by_designation(world.plugin, input, control);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(lilv_port_get_index(world.plugin, main), kPortTransport);
    for (LilvNode* n : {atomPort, midiEvent, position, input, control}) {
        lilv_node_free(n);
    }
}

// A Position every block or only at changes, on either input or on both,
// plays the same; MIDI is heard on either input (Carla sends its MIDI to the
// designated one, the transport input).
TEST_F(Lv2Transport, EitherInputCarriesTheTransport) {
    const int blocks = 60;
    enum Where { kEvents = 1, kTransport = 2, kBoth = 3 };
    auto song = [&](Where where, bool everyBlock, int midiOn) {
        Clock clock;
        clock.relocateBlock = 20;
        clock.relocateTo = 37.3;
        clock.tempoBlock = 35;
        clock.newTempo = 97;
        return render(world, urids, blocks, [&, where, everyBlock, midiOn](int b, Instance& in) {
            Position p = Position::at(clock.at(b));
            p.bpm = clock.tempo;
            if (everyBlock || b == 0 || b == clock.relocateBlock || b == clock.tempoBlock) {
                if (where & kEvents) {
                    in.eventsPosition(0, p);
                }
                if (where & kTransport) {
                    in.transportPosition(0, p);
                }
            }
            if (b == 10 && midiOn) { // a length key: forced repeats while held
                LV2_Atom_Forge& f = midiOn == kEvents ? in.forge : in.transportForge;
                const uint8_t on[3] = {0x90, 48, 100};
                lv2_atom_forge_frame_time(&f, 37);
                lv2_atom_forge_atom(&f, 3, urids.id(LV2_MIDI__MidiEvent));
                lv2_atom_forge_write(&f, on, 3);
            }
        });
    };
    const Render reference = song(kEvents, true, 0);
    ASSERT_TRUE(wet(reference));
    const struct {
        const char* name;
        Where where;
        bool everyBlock;
    } cases[] = {
        {"the transport input, every block", kTransport, true},
        {"the transport input, at changes only", kTransport, false},
        {"the events input, at changes only", kEvents, false},
        {"both inputs, every block", kBoth, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstDifference(song(c.where, c.everyBlock, 0), reference), -1) << c.name;
    }
    const Render onEvents = song(kEvents, true, kEvents);
    EXPECT_NE(firstDifference(onEvents, reference), -1) << "MIDI on the events input was not heard";
    EXPECT_EQ(firstDifference(song(kEvents, true, kTransport), onEvents), -1)
        << "MIDI on the transport input does not play as on the events input";
}

// Positions on both inputs in one block: they are taken in time order, and
// at the same frame the transport input's holds.
TEST_F(Lv2Transport, WhenBothInputsSendAPositionTheLaterHolds) {
    const int blocks = 50, conflict = 20;
    const Position start = Position::at(0), x = Position::at(64), y = Position::at(50.3);
    struct Sent {
        int where; // 0: none, 1: events input, 2: transport input
        int64_t frame;
        const Position* p;
    };
    // Two Positions in the conflicting block; nothing after it.
    auto play = [&](Sent first, Sent second) {
        return render(world, urids, blocks, [&, first, second](int b, Instance& in) {
            if (b == 0) {
                in.eventsPosition(0, start);
            }
            if (b != conflict) {
                return;
            }
            for (const Sent& s : {first, second}) {
                if (s.where == 1) {
                    in.eventsPosition(s.frame, *s.p);
                } else if (s.where == 2) {
                    in.transportPosition(s.frame, *s.p);
                }
            }
        });
    };
    const Render xAlone = play({1, 0, &x}, {0, 0, nullptr});
    const Render yAlone = play({1, 0, &y}, {0, 0, nullptr});
    ASSERT_NE(firstDifference(xAlone, yAlone), -1) << "the two places sound alike";
    ASSERT_TRUE(wet(xAlone) && wet(yAlone));
    const Render xThenY = play({1, 0, &x}, {1, 300, &y});
    const Render yThenX = play({1, 0, &y}, {1, 300, &x});
    const struct {
        const char* name;
        Sent events, transport;
        const Render& expected;
    } cases[] = {
        {"same frame: the transport input's", {1, 0, &x}, {2, 0, &y}, yAlone},
        {"same frame, the other way round", {1, 0, &y}, {2, 0, &x}, xAlone},
        {"the transport input's is later", {1, 0, &x}, {2, 300, &y}, xThenY},
        {"the events input's is later", {1, 300, &x}, {2, 0, &y}, yThenX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstDifference(play(c.events, c.transport), c.expected), -1) << c.name;
    }
}

// Some hosts send the beat within the bar as time:beat: the bar and the beat
// within it win, and time:beat alone still places the song.
TEST_F(Lv2Transport, TheBarIsThePositionAndTimeBeatOnlyStandsIn) {
    const int blocks = 50;
    const struct {
        float beatsPerBar;
        int32_t beatUnit;
    } meters[] = {{4, 4}, {3, 4}, {6, 8}, {7, 8}};
    enum Kind { kCorrect, kBeatWithinBar, kBeatOnly };
    for (const auto& m : meters) {
        auto play = [&](Kind kind) {
            Clock clock;
            clock.relocateBlock = 25;
            clock.relocateTo = 37.25; // held exactly by the float time:barBeat
            return render(world, urids, blocks, [&, kind](int b, Instance& in) {
                Position p = Position::at(clock.at(b), m.beatsPerBar, m.beatUnit);
                p.withBeat = true;
                if (kind == kBeatWithinBar) {
                    p.beat = std::floor(p.barBeat);
                } else if (kind == kBeatOnly) {
                    p.withBar = false;
                }
                in.transportPosition(0, p);
            });
        };
        const std::string meter =
            std::to_string((int)m.beatsPerBar) + "/" + std::to_string(m.beatUnit);
        const Render correct = play(kCorrect);
        EXPECT_TRUE(wet(correct)) << meter;
        EXPECT_EQ(firstDifference(play(kBeatWithinBar), correct), -1)
            << meter << ": time:beat as the beat within the bar";
        EXPECT_EQ(firstDifference(play(kBeatOnly), correct), -1) << meter << ": time:beat alone";
    }
}

// No Position ever: the own clock at Own Tempo (120 bpm) repeats as a host at
// 120 bpm from the song's start does; the first Position takes over from its block.
TEST_F(Lv2Transport, WithoutAPositionItRepeatsOnItsOwnClock) {
    const int blocks = 60;
    const Render own = render(world, urids, blocks, [](int, Instance&) {});
    EXPECT_TRUE(wet(own));
    Clock clock;
    const Render hosted = render(world, urids, blocks, [&](int b, Instance& in) {
        in.transportPosition(0, Position::at(clock.at(b)));
    });
    EXPECT_EQ(firstDifference(own, hosted), -1);
    // A stopped host from block 20 on is a host: the own clock stops there.
    const Render stopped = render(world, urids, blocks, [&](int b, Instance& in) {
        if (b >= 20) {
            Position p = Position::at(2.3);
            p.speed = 0;
            in.transportPosition(0, p);
        }
    });
    const long from = firstDifference(own, stopped);
    EXPECT_GE(from, 20 * (long)kBlock);
    EXPECT_LT(from, 21 * (long)kBlock);
}

// Beats count the meter's beat unit; the effect hears quarter notes.
TEST_F(Lv2Transport, PositionsReachTheEffectInQuarterNotes) {
    const struct {
        const char* name;
        float beatsPerBar;
        int32_t beatUnit;
        bool withBar;
        int64_t bar;
        float barBeat;
        bool withBeat;
        double beat;
        double ppq, barStart;
    } cases[] = {
        {"4/4", 4, 4, true, 1, 0.5f, false, 0, 4.5, 4},
        {"3/4", 3, 4, true, 5, 2, false, 0, 17, 15},
        {"6/8", 6, 8, true, 3, 1.5f, false, 0, 9.75, 9},
        {"7/8", 7, 8, true, 2, 6, false, 0, 10, 7},
        {"6/8, time:beat within the bar", 6, 8, true, 3, 1.5f, true, 1, 9.75, 9},
        {"6/8, time:beat the song's", 6, 8, true, 3, 1.5f, true, 19.5, 9.75, 9},
        {"6/8, time:beat alone", 6, 8, false, 0, 0, true, 19.5, 9.75, 9},
        {"7/8, time:beat alone", 7, 8, false, 0, 0, true, 20, 10, 7},
        {"5/16, time:beat alone", 5, 16, false, 0, 0, true, 23, 5.75, 5},
    };
    for (const auto& c : cases) {
        Instance inst(world, urids);
        ASSERT_NE(inst.instance, nullptr);
        inst.activate();
        Position p;
        p.beatsPerBar = c.beatsPerBar;
        p.beatUnit = c.beatUnit;
        p.withBar = c.withBar;
        p.bar = c.bar;
        p.barBeat = c.barBeat;
        p.withBeat = c.withBeat;
        p.beat = c.beat;
        inst.transportPosition(0, p);
        std::vector<float> l, r;
        inst.run(l, r, 0, 0);
        const vorlex::adapter::Transport t = effectOf(inst).currentTransport();
        EXPECT_TRUE(t.playing && t.ppqValid) << c.name;
        EXPECT_DOUBLE_EQ(t.ppq, c.ppq) << c.name;
        EXPECT_DOUBLE_EQ(t.barStartPpq, c.barStart) << c.name;
        EXPECT_EQ(t.numerator, (int32_t)c.beatsPerBar) << c.name;
        EXPECT_EQ(t.denominator, c.beatUnit) << c.name;
    }
}

// Hosts send the same keys and types in the same order every cycle, and the plug-in reads
// a Position laid out as the last one from the same places: one that differs in any key,
// type or size, or holds a value a property would refuse, still reads as any other does.
// One that differs from the last only in its frame, bar and beat within the bar keeps
// every other value as the last gave it, refused ones too, and the later of two bars
// still holds. A lone bar or beat within the bar is completed from the last report.
TEST_F(Lv2Transport, PositionsLaidOutAsTheLastReadAsAnyOther) {
    struct Property {
        const char* key;
        char kind; // 'l' long, 'f' float, 'd' double, 'i' int
        double value;
    };
    auto ardour = [](int64_t frame, int64_t bar, double barBeat, int32_t unit, double perBar,
                     double bpm) {
        return std::vector<Property>{
            {LV2_TIME__frame, 'l', (double)frame},   {LV2_TIME__speed, 'f', 1},
            {LV2_TIME__bar, 'l', (double)bar},       {LV2_TIME__barBeat, 'f', barBeat},
            {LV2_TIME__beatUnit, 'i', (double)unit}, {LV2_TIME__beatsPerBar, 'f', perBar},
            {LV2_TIME__beatsPerMinute, 'f', bpm}};
    };
    std::vector<Property> doubleBar = ardour(0, 0, 1, 4, 4, 120);
    doubleBar[2] = {LV2_TIME__bar, 'd', 5};
    std::vector<Property> beatForFrame = ardour(0, 2, 0.5, 4, 4, 120);
    beatForFrame[0] = {LV2_TIME__beat, 'l', 30}; // the bar still wins
    auto stopped = [&](int64_t frame, int64_t bar, double barBeat) {
        std::vector<Property> p = ardour(frame, bar, barBeat, 4, 4, 120);
        p[1] = {LV2_TIME__speed, 'f', 0};
        return p;
    };
    auto barAsDouble = [&](int64_t frame, double bar, double barBeat) {
        std::vector<Property> p = ardour(frame, 0, barBeat, 4, 4, 120);
        p[2] = {LV2_TIME__bar, 'd', bar};
        return p;
    };
    auto twoBars = [&](int64_t frame, int64_t first, int64_t second, double barBeat) {
        std::vector<Property> p = ardour(frame, second, barBeat, 4, 4, 120);
        p.insert(p.begin() + 2, {LV2_TIME__bar, 'l', (double)first});
        return p;
    };
    auto withBeat = [&](int64_t frame, int64_t bar, double barBeat, double beat, double bpm) {
        std::vector<Property> p = ardour(frame, bar, barBeat, 4, 4, bpm);
        p.insert(p.begin() + 4, {LV2_TIME__beat, 'd', beat});
        return p;
    };
    const struct {
        const char* what;
        std::vector<Property> properties;
        double ppq, barStart, tempo;
        int32_t numerator, denominator;
        bool playing = true;
    } steps[] = {
        {"a whole Position", ardour(0, 2, 1.5, 4, 4, 120), 9.5, 8, 120, 4, 4},
        {"laid out alike, moved on", ardour(1000, 3, 0.25, 4, 4, 120), 12.25, 12, 120, 4, 4},
        {"laid out alike, a new tempo and meter", ardour(2000, 3, 0.5, 8, 6, 90), 9.25, 9, 90, 6,
         8},
        {"laid out alike, a beat within the bar that is no number", ardour(3000, 4, NAN, 8, 6, 90),
         12.25, 12, 90, 6, 8},
        {"laid out alike, a meter out of range", ardour(4000, 1, 1, 8, 0, 90), 3.5, 3, 90, 6, 8},
        {"laid out alike but for the bar's type", doubleBar, 21, 20, 120, 4, 4},
        {"back to the first layout", ardour(5000, 3, 0.25, 4, 4, 120), 12.25, 12, 120, 4, 4},
        {"a lone beat within the bar",
         {{LV2_TIME__speed, 'f', 1}, {LV2_TIME__barBeat, 'f', 2}},
         14,
         12,
         120,
         4,
         4},
        {"a lone bar", {{LV2_TIME__speed, 'f', 1}, {LV2_TIME__bar, 'l', 2}}, 10, 8, 120, 4, 4},
        {"time:beat in the frame's place", beatForFrame, 8.5, 8, 120, 4, 4},
        {"a whole Position again", ardour(10000, 1, 1, 4, 4, 120), 5, 4, 120, 4, 4},
        {"laid out alike, only the position moved", ardour(11000, 2, 3, 4, 4, 120), 11, 8, 120, 4,
         4},
        {"laid out alike, a new tempo", ardour(12000, 2, 2, 4, 4, 90), 10, 8, 90, 4, 4},
        {"laid out alike, the first tempo again", ardour(13000, 3, 1, 4, 4, 120), 13, 12, 120, 4,
         4},
        {"laid out alike, stopped", stopped(14000, 3, 2), 14, 12, 120, 4, 4, false},
        {"laid out alike, bars out of range", ardour(15000, 1, 1, 4, 0, 120), 5, 4, 120, 4, 4},
        {"laid out alike, bars still out of range, the position moved",
         ardour(16000, 2, 1, 4, 0, 120), 9, 8, 120, 4, 4},
        {"the bar as a double", barAsDouble(17000, 6, 2), 26, 24, 120, 4, 4},
        {"the bar as a double, the position moved", barAsDouble(18000, 7, 1), 29, 28, 120, 4, 4},
        {"the bar as a double that is no number", barAsDouble(19000, NAN, 3), 31, 28, 120, 4, 4},
        {"two bars", twoBars(20000, 1, 2, 0.5), 8.5, 8, 120, 4, 4},
        {"two bars, the first moved", twoBars(21000, 3, 2, 1.5), 9.5, 8, 120, 4, 4},
        {"two bars, the second moved", twoBars(22000, 3, 5, 0.25), 20.25, 20, 120, 4, 4},
        {"a bar, a beat within it and time:beat", withBeat(23000, 1, 1, 100, 120), 5, 4, 120, 4, 4},
        {"laid out alike, all three moved", withBeat(24000, 2, 0.5, 50, 120), 8.5, 8, 120, 4, 4},
        {"laid out alike, time:beat stands in for a beat within the bar that is no number",
         withBeat(25000, 2, NAN, 13, 90), 13, 12, 90, 4, 4},
        {"laid out alike, the bar and the beat within it again", withBeat(26000, 4, 1, 7, 90), 17,
         16, 90, 4, 4},
    };
    Instance inst(world, urids);
    ASSERT_NE(inst.instance, nullptr);
    inst.activate();
    for (const auto& step : steps) {
        LV2_Atom_Forge& forge = inst.forge;
        LV2_Atom_Forge_Frame obj;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj, 0, urids.id(LV2_TIME__Position));
        for (const Property& p : step.properties) {
            lv2_atom_forge_key(&forge, urids.id(p.key));
            switch (p.kind) {
            case 'l':
                lv2_atom_forge_long(&forge, (int64_t)p.value);
                break;
            case 'f':
                lv2_atom_forge_float(&forge, (float)p.value);
                break;
            case 'd':
                lv2_atom_forge_double(&forge, p.value);
                break;
            default:
                lv2_atom_forge_int(&forge, (int32_t)p.value);
                break;
            }
        }
        lv2_atom_forge_pop(&forge, &obj);
        std::vector<float> l, r;
        inst.run(l, r, 0, 0);
        const vorlex::adapter::Transport t = effectOf(inst).currentTransport();
        EXPECT_EQ(t.playing, step.playing) << step.what;
        EXPECT_TRUE(t.ppqValid) << step.what;
        EXPECT_DOUBLE_EQ(t.ppq, step.ppq) << step.what;
        for (const Property& p : step.properties) {
            if (std::strcmp(p.key, LV2_TIME__frame) == 0) {
                EXPECT_DOUBLE_EQ(t.samplePos, p.value) << step.what;
            }
        }
        EXPECT_DOUBLE_EQ(t.barStartPpq, step.barStart) << step.what;
        EXPECT_DOUBLE_EQ(t.tempo, step.tempo) << step.what;
        EXPECT_EQ(t.numerator, step.numerator) << step.what;
        EXPECT_EQ(t.denominator, step.denominator) << step.what;
    }
}

// Saved states carry the standard CRC-32 (IEEE, reflected): its check value.
TEST_F(Lv2Transport, StateChecksumIsTheStandardCrc32) {
    const char* check = "123456789";
    EXPECT_EQ(vorlex::lv2::bankChecksum((const uint8_t*)check, std::strlen(check)), 0xCBF43926u);
    EXPECT_EQ(vorlex::lv2::bankChecksum(nullptr, 0), 0u);
}
