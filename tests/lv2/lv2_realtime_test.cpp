// SPDX-License-Identifier: MIT
// run() of the LV2 plug-in never allocates and never takes a lock: every
// allocation function and the mutex lock of the process are replaced here and
// count their calls while run() is busy with MIDI, Positions on both atom
// inputs, port changes and blocks longer than the effect's.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "editions/lv2/vorlex_lv2.h"
#include "tests/lv2/lv2_urid_map.h"

#include "tests/support/realtime_hooks.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {} // namespace

TEST(Lv2RealTime, RunAllocatesNothingAndTakesNoLock) {
    realLock(); // resolved before counting starts
    UridMap m;
    LV2_Feature mapFeature{LV2_URID__map, &m.map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    const LV2_Descriptor* d = lv2_descriptor(0);
    ASSERT_NE(d, nullptr);
    LV2_Handle h = d->instantiate(d, 48000, "", features);
    ASSERT_NE(h, nullptr);

    const uint32_t maxFrames = 10000; // beyond the effect's block: split by the core
    std::vector<float> inL(maxFrames), inR(maxFrames), outL(maxFrames), outR(maxFrames);
    for (uint32_t i = 0; i < maxFrames; ++i) {
        inL[i] = std::sin(0.01f * (float)i);
        inR[i] = std::cos(0.007f * (float)i);
    }
    float controls[vorlex::lv2::kNumControls] = {};
    std::vector<uint64_t> atoms(8192 / 8), transport(1024 / 8);
    d->connect_port(h, vorlex::lv2::kPortInL, inL.data());
    d->connect_port(h, vorlex::lv2::kPortInR, inR.data());
    d->connect_port(h, vorlex::lv2::kPortOutL, outL.data());
    d->connect_port(h, vorlex::lv2::kPortOutR, outR.data());
    d->connect_port(h, vorlex::lv2::kPortEvents, atoms.data());
    d->connect_port(h, vorlex::lv2::kPortTransport, transport.data());
    for (uint32_t i = 0; i < vorlex::lv2::kNumControls; ++i) {
        d->connect_port(h, vorlex::lv2::controlPort(i), &controls[i]);
    }
    d->activate(h);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &m.map);
    const LV2_URID midiEvent = m.id(LV2_MIDI__MidiEvent), position = m.id(LV2_TIME__Position),
                   bar = m.id(LV2_TIME__bar), barBeat = m.id(LV2_TIME__barBeat),
                   bpm = m.id(LV2_TIME__beatsPerMinute), speed = m.id(LV2_TIME__speed),
                   beatKey = m.id(LV2_TIME__beat);
    // Every URID the plug-in maps is mapped by now: the map itself may allocate.
    const uint32_t sizes[] = {512, 1, 64, 10000, 333};
    double beat = 0;
    gAllocations = 0;
    gLocks = 0;
    for (int b = 0; b < 2000; ++b) {
        const uint32_t n = sizes[b % 5];
        LV2_Atom_Forge_Frame seq, obj;
        lv2_atom_forge_set_buffer(&forge, (uint8_t*)atoms.data(), atoms.size() * 8);
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        lv2_atom_forge_frame_time(&forge, n / 2);
        lv2_atom_forge_object(&forge, &obj, 0, position);
        lv2_atom_forge_key(&forge, bar);
        lv2_atom_forge_long(&forge, (int64_t)(beat / 4));
        lv2_atom_forge_key(&forge, barBeat);
        lv2_atom_forge_float(&forge, (float)std::fmod(beat, 4.0));
        lv2_atom_forge_key(&forge, bpm);
        lv2_atom_forge_float(&forge, b % 300 < 150 ? 120.0f : 133.0f);
        lv2_atom_forge_key(&forge, speed);
        lv2_atom_forge_float(&forge, b % 500 < 450 ? 1.0f : 0.0f);
        lv2_atom_forge_pop(&forge, &obj);
        for (int k = 0; k < 6; ++k) {
            const uint8_t msg[3] = {(uint8_t)(k % 2 ? 0x80 : 0x90), (uint8_t)(48 + b % 17), 100};
            lv2_atom_forge_frame_time(&forge, (k * n) / 6);
            lv2_atom_forge_atom(&forge, 3, midiEvent);
            lv2_atom_forge_write(&forge, msg, 3);
        }
        const uint8_t cc[3] = {0xB0, 20, (uint8_t)(b % 128)};
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_atom(&forge, 3, midiEvent);
        lv2_atom_forge_write(&forge, cc, 3);
        lv2_atom_forge_pop(&forge, &seq);
        // The transport input: a Position of its own in most blocks, later
        // than the other input's in some, at the same frame in others.
        lv2_atom_forge_set_buffer(&forge, (uint8_t*)transport.data(), transport.size() * 8);
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        if (b % 4 != 3) {
            lv2_atom_forge_frame_time(&forge, b % 2 ? n / 2 : n - 1);
            lv2_atom_forge_object(&forge, &obj, 0, position);
            lv2_atom_forge_key(&forge, beatKey);
            lv2_atom_forge_double(&forge, beat);
            lv2_atom_forge_key(&forge, speed);
            lv2_atom_forge_float(&forge, 1.0f);
            lv2_atom_forge_pop(&forge, &obj);
        }
        lv2_atom_forge_pop(&forge, &seq);
        // Ports move as host automation does.
        controls[b % vorlex::lv2::kNumControls] = (float)(b % 7) * 0.5f;
        controls[24 + b % 16] = (float)(b % 2);

        tCounting = true;
        d->run(h, n);
        tCounting = false;
        beat += n * 120.0 / 60.0 / 48000.0;
    }
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(gLocks.load(), 0);

    d->deactivate(h);
    d->cleanup(h);
}
