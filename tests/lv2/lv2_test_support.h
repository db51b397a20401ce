// SPDX-License-Identifier: MIT
// A small LV2 host on lilv for the tests: the bundle copied alone into a
// temporary LV2_PATH, a URID map, and an instance with its own buffers.
#pragma once

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "editions/lv2/vorlex_lv2.h"

namespace lv2test {

namespace fs = std::filesystem;

// Maps URIs to numbers and back for the plug-in, the forges and the tests, so that they agree on
// each URID. The callbacks and features hold pointers into the object itself: a copy would still
// point at the original, so pass it by reference and keep it alive as long as anything that uses
// it.
class UridMap {
public:
    UridMap() {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle h, const char* uri) {
            return static_cast<UridMap*>(h)->id(uri);
        };
        unmap.handle = this;
        unmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
            auto* self = static_cast<UridMap*>(h);
            // Undoes the offset of one that id() adds. 0 and numbers not handed out yet give null.
            return urid >= 1 && urid <= self->uris.size() ? self->uris[urid - 1].c_str() : nullptr;
        };
    }
    // Linear search, then append. The URID is the index plus one because LV2 reserves 0 for "no
    // URID": the first URI gets 1, the second 2. Entries are only appended, so a number keeps its
    // meaning for the life of the map.
    LV2_URID id(const char* uri) {
        for (size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri) {
                return (LV2_URID)(i + 1);
            }
        }
        uris.emplace_back(uri);
        return (LV2_URID)uris.size();
    }
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};

private:
    std::vector<std::string> uris;
};

// lilv over a folder that holds only a copy of the bundle.
class World {
public:
    World() {
        // The process id separates test processes running at once, the counter separates worlds
        // within one process.
        dir = fs::temp_directory_path() /
              ("vorlex-lv2-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy(VORLEX_LV2_BUNDLE, dir / "Vorlex.lv2", fs::copy_options::recursive);
        // Has to be set before lilv_world_load_all(), which searches this path. The variable
        // belongs to the whole process and stays set after the World is gone.
        setenv("LV2_PATH", dir.c_str(), 1);
        // Kept loaded after lilv lets it go: unloading the module leaves the loader's own
        // allocations for it behind, which leak checkers then report against no code.
        dlopen((dir / "Vorlex.lv2" / "vorlex.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, vorlex::lv2::kPluginUri);
        // The plug-in belongs to the world and is not freed on its own; it is null if lilv found
        // no such URI in the bundle.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~World() {
        lilv_world_free(world);
        fs::remove_all(dir);
    }
    // A static inside the function is one counter for all Worlds of the process, with no
    // definition needed outside the header.
    static int& counter() {
        static int n = 0;
        return n;
    }
    // The caller owns the node and releases it with lilv_node_free().
    LilvNode* uri(const char* u) { return lilv_new_uri(world, u); }

    fs::path dir;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

// A time:Position as a host forges it; fields left out are not sent.
struct Position {
    double bpm = 120;
    float speed = 1;
    int64_t songFrame = -1; // negative: no time:frame
    bool withBar = true;    // time:bar and time:barBeat
    int64_t bar = 0;
    float barBeat = 0;
    bool withBeat = false; // time:beat
    double beat = 0;
    int32_t beatUnit = 4;
    float beatsPerBar = 4;

    // At `ppq` quarter notes, in the given meter.
    static Position at(double ppq, float beatsPerBar = 4, int32_t beatUnit = 4) {
        Position p;
        p.beatsPerBar = beatsPerBar;
        p.beatUnit = beatUnit;
        // Converts quarter notes to beats of the meter's unit. In 6/8, ppq 5 is 5 * 8 / 4 = 10
        // beats, which gives bar 1 and barBeat 4.
        const double beats = ppq * beatUnit / 4.0;
        // Floor rather than truncation keeps barBeat non-negative before the start: ppq -1 in 4/4
        // is bar -1, beat 3.
        p.bar = (int64_t)std::floor(beats / beatsPerBar);
        p.barBeat = (float)(beats - (double)p.bar * beatsPerBar);
        // Filled in, but sent only once the caller also sets withBeat.
        p.beat = beats;
        return p;
    }
};

// Appends one event to the sequence open in `forge`. The forge writes in call order and does not
// sort, so `when` should not be earlier than the event before it. `urids` must be the map the
// forge was initialised with, or the types and keys would not match.
inline void forgePosition(LV2_Atom_Forge& forge, UridMap& urids, int64_t when, const Position& p) {
    LV2_Atom_Forge_Frame obj;
    lv2_atom_forge_frame_time(&forge, when);
    lv2_atom_forge_object(&forge, &obj, 0, urids.id(LV2_TIME__Position));
    // Frame 0 is a real position and is sent; only negative values leave the key out.
    if (p.songFrame >= 0) {
        lv2_atom_forge_key(&forge, urids.id(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, p.songFrame);
    }
    lv2_atom_forge_key(&forge, urids.id(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, p.speed);
    if (p.withBar) {
        lv2_atom_forge_key(&forge, urids.id(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, p.bar);
        lv2_atom_forge_key(&forge, urids.id(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, p.barBeat);
    }
    if (p.withBeat) {
        lv2_atom_forge_key(&forge, urids.id(LV2_TIME__beat));
        lv2_atom_forge_double(&forge, p.beat);
    }
    lv2_atom_forge_key(&forge, urids.id(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, p.beatUnit);
    lv2_atom_forge_key(&forge, urids.id(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, p.beatsPerBar);
    lv2_atom_forge_key(&forge, urids.id(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, (float)p.bpm);
    // Closes the object so that the next event becomes its sibling in the sequence. The forge
    // keeps a pointer to the local `obj` until this call, so it has to come before the return.
    lv2_atom_forge_pop(&forge, &obj);
}

// One plug-in instance with its ports connected to buffers of its own.
class Instance {
public:
    // Bytes per atom input. After the 16-byte sequence header, a three-byte MIDI event takes 24
    // bytes with its time stamp, atom header and padding, so about 682 fit between two clears.
    static constexpr uint32_t kAtomCapacity = 16384;

    // Passing withMap as false offers no features at all, to see how the plug-in does without the
    // URID map.
    Instance(World& w, UridMap& m, double rate = 44100, bool withMap = true)
        : world(w), urids(m), sampleRate(rate) {
        const LV2_Feature* features[] = {&urids.mapFeature, &urids.unmapFeature, nullptr};
        const LV2_Feature* none[] = {nullptr};
        instance = lilv_plugin_instantiate(w.plugin, rate, withMap ? features : none);
        // A refused instantiation leaves `instance` null and the forges uninitialised, so a test
        // checks `instance` before calling anything else.
        if (!instance) {
            return;
        }
        // Control ports start at their defaults, as a host leaves them.
        std::vector<float> mins(vorlex::lv2::kNumPorts), maxs(vorlex::lv2::kNumPorts),
            defs(vorlex::lv2::kNumPorts);
        // lilv fills one entry per port, not per control, hence arrays of kNumPorts and the lookup
        // through controlPort().
        lilv_plugin_get_port_ranges_float(w.plugin, mins.data(), maxs.data(), defs.data());
        for (uint32_t i = 0; i < vorlex::lv2::kNumControls; ++i) {
            controls[i] = defs[vorlex::lv2::controlPort(i)];
            minimum[i] = mins[vorlex::lv2::controlPort(i)];
            maximum[i] = maxs[vorlex::lv2::controlPort(i)];
            lilv_instance_connect_port(instance, vorlex::lv2::controlPort(i), &controls[i]);
        }
        // Connected once, since these vectors keep their size. The ports hold addresses inside
        // this object, so it must not be copied or moved while in use.
        lilv_instance_connect_port(instance, vorlex::lv2::kPortEvents, atoms.data());
        lilv_instance_connect_port(instance, vorlex::lv2::kPortTransport, transportAtoms.data());
        lv2_atom_forge_init(&forge, &urids.map);
        lv2_atom_forge_init(&transportForge, &urids.map);
        clearEvents();
    }
    ~Instance() {
        if (instance) {
            // Deactivates only what activate() started, and does so before the instance is freed.
            if (active) {
                lilv_instance_deactivate(instance);
            }
            lilv_instance_free(instance);
        }
    }
    void activate() {
        lilv_instance_activate(instance);
        active = true;
    }

    void clearEvents() {
        // Starts an empty sequence in each buffer; setting the buffer also drops the forge's old
        // stack of open frames. The sequences are never popped: the forge adds each write to the
        // sizes of all open frames, so the headers are right at any time.
        lv2_atom_forge_set_buffer(&forge, (uint8_t*)atoms.data(), kAtomCapacity);
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        lv2_atom_forge_set_buffer(&transportForge, (uint8_t*)transportAtoms.data(), kAtomCapacity);
        lv2_atom_forge_sequence_head(&transportForge, &transportFrame, 0);
    }
    void midi(int64_t when, uint8_t a, uint8_t b, uint8_t c) {
        const uint8_t msg[3] = {a, b, c};
        lv2_atom_forge_frame_time(&forge, when);
        lv2_atom_forge_atom(&forge, 3, urids.id(LV2_MIDI__MidiEvent));
        // Pads the three bytes to the 8-byte boundary at which the next event has to start.
        lv2_atom_forge_write(&forge, msg, 3);
    }
    // A Position as hosts send it: bar, a float beat within the bar, tempo, speed, frame.
    void position(int64_t when, double ppq, double bpm, float speed, int64_t songFrame) {
        Position p = Position::at(ppq);
        p.bpm = bpm;
        p.speed = speed;
        p.songFrame = songFrame;
        forgePosition(forge, urids, when, p);
    }
    // On the input that takes the transport alone.
    void transportPosition(int64_t when, const Position& p) {
        forgePosition(transportForge, urids, when, p);
    }
    void eventsPosition(int64_t when, const Position& p) { forgePosition(forge, urids, when, p); }

    // One run over `in` (two channels); outputs start as NaN so unwritten samples show.
    void run(const std::vector<float>& l, const std::vector<float>& r, size_t offset,
             uint32_t frames) {
        // offset + frames must lie within both inputs. Copies are passed on, so the caller's
        // signal stays as it was.
        inL.assign(l.begin() + (long)offset, l.begin() + (long)(offset + frames));
        inR.assign(r.begin() + (long)offset, r.begin() + (long)(offset + frames));
        outL.assign(frames, std::numeric_limits<float>::quiet_NaN());
        outR.assign(frames, std::numeric_limits<float>::quiet_NaN());
        // Reconnected for every run because assign() may have moved the buffers.
        lilv_instance_connect_port(instance, vorlex::lv2::kPortInL, inL.data());
        lilv_instance_connect_port(instance, vorlex::lv2::kPortInR, inR.data());
        lilv_instance_connect_port(instance, vorlex::lv2::kPortOutL, outL.data());
        lilv_instance_connect_port(instance, vorlex::lv2::kPortOutR, outR.data());
        lilv_instance_run(instance, frames);
        // Queued events reach one run only. Outputs and control values stay until the next run.
        clearEvents();
    }

    World& world;
    UridMap& urids;
    double sampleRate;
    LilvInstance* instance = nullptr;
    bool active = false;
    float controls[vorlex::lv2::kNumControls] = {};
    float minimum[vorlex::lv2::kNumControls] = {};
    float maximum[vorlex::lv2::kNumControls] = {};
    std::vector<uint64_t> atoms = std::vector<uint64_t>(kAtomCapacity / 8);
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame frame{};
    std::vector<uint64_t> transportAtoms = std::vector<uint64_t>(kAtomCapacity / 8);
    LV2_Atom_Forge transportForge{};
    LV2_Atom_Forge_Frame transportFrame{};
    std::vector<float> inL, inR, outL, outR;
};

// A test signal with something for repeats to capture.
inline void testSignal(size_t n, std::vector<float>& l, std::vector<float>& r) {
    l.resize(n);
    r.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / 44100.0;
        // A 220 Hz tone that restarts at full level every 0.25 s, or 11025 samples, and decays to
        // about 0.14 of it in between. The right channel is a steady 331 Hz, so swapped or merged
        // channels differ. Times assume 44100 Hz whatever rate the instance has.
        l[i] = (float)(0.5 * std::sin(2 * M_PI * 220 * t) * std::exp(-8.0 * std::fmod(t, 0.25)));
        r[i] = (float)(0.4 * std::sin(2 * M_PI * 331 * t));
    }
}

} // namespace lv2test
