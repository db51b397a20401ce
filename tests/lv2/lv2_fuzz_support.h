// SPDX-License-Identifier: MIT
// One plug-in instance for the fuzz targets, with a URID map that knows the
// URIs the plug-in reads under small numbers, so that inputs reach them.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <string>
#include <vector>

#include "editions/lv2/vorlex_lv2.h"
#include "tests/lv2/lv2_urid_map.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace lv2fuzz {

// The URIs the targets use, at fixed ids, so that fuzzed bytes can name them.
struct Map : UridMap {
    Map()
        : UridMap({LV2_ATOM__Sequence,
                   LV2_ATOM__Object,
                   LV2_ATOM__Blank,
                   LV2_ATOM__Int,
                   LV2_ATOM__Long,
                   LV2_ATOM__Float,
                   LV2_ATOM__Double,
                   LV2_ATOM__Chunk,
                   LV2_MIDI__MidiEvent,
                   LV2_TIME__Position,
                   LV2_TIME__bar,
                   LV2_TIME__barBeat,
                   LV2_TIME__beat,
                   LV2_TIME__beatsPerBar,
                   LV2_TIME__beatUnit,
                   LV2_TIME__beatsPerMinute,
                   LV2_TIME__speed,
                   LV2_TIME__frame,
                   vorlex::lv2::kStateBankUri,
                   vorlex::lv2::kStateProgramUri,
                   vorlex::lv2::kStateVersionUri,
                   vorlex::lv2::kStateChecksumUri}) {}
};

struct Plugin {
    Map m;
    LV2_Feature mapFeature{LV2_URID__map, &m.map};
    const LV2_Descriptor* d = lv2_descriptor(0);
    LV2_Handle h = nullptr;
    std::vector<float> in = std::vector<float>(256, 0.25f), outL = std::vector<float>(256),
                       outR = std::vector<float>(256);
    float controls[vorlex::lv2::kNumControls] = {};

    Plugin() {
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        h = d->instantiate(d, 44100, "", features);
        d->connect_port(h, vorlex::lv2::kPortInL, in.data());
        d->connect_port(h, vorlex::lv2::kPortInR, in.data());
        d->connect_port(h, vorlex::lv2::kPortOutL, outL.data());
        d->connect_port(h, vorlex::lv2::kPortOutR, outR.data());
        d->activate(h);
    }
    ~Plugin() {
        d->deactivate(h);
        d->cleanup(h);
    }
    void run(uint32_t frames) {
        d->run(h, frames);
        for (uint32_t i = 0; i < frames; ++i) {
            if (!(outL[i] == outL[i]) || !(outR[i] == outR[i])) {
                __builtin_trap(); // NaN out of the plug-in
            }
        }
    }
};

} // namespace lv2fuzz
