// SPDX-License-Identifier: MIT
// Vorlex.clap's audio thread never allocates or locks: every allocation function and the
// mutex lock of the process are replaced here and count their calls while process runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

#include "tests/clap/clap_test_host.h"

#include "tests/support/realtime_hooks.h"

namespace {

TEST(ClapRealTime, BusyProcessingAllocatesAndLocksNothing) {
    ClapTestHost host;
    std::string why;
    ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(host.create(), nullptr);
    const auto* presets = host.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    ASSERT_TRUE(presets->from_location(host.plugin(), 1, nullptr, "26")); // every step fires
    const uint32_t block = 512;
    ASSERT_TRUE(host.activate(44100, block));

    // Everything a host hands over is built before the audio side runs, as a host's is.
    std::vector<EventList> lists(6);
    for (uint32_t k = 0; k < 100; ++k) { // more changes than splits
        lists[0].param(k * 5, 23, (k % 3) * 1.0);
    }
    lists[1]
        .note(10, CLAP_EVENT_NOTE_ON, 57, 0.8)
        .note(12, CLAP_EVENT_NOTE_ON, 62, 0)
        .midi(20, 0xB0, 21, 64);
    lists[2].note(5, CLAP_EVENT_NOTE_OFF, 57, 0).midi(6, 0x80, 62, 0).param(300, 11, 900);
    lists[3].transport(128, makeTransport(64, 170)).param(9999, 17, -0.5).param(3, 400, 1);
    lists[4].midi(0, 0xC0, 3, 0).param(1, 24, 1).param(1, 25, std::nan(""));
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    for (uint32_t i = 0; i < block; ++i) {
        inL[i] = 0.5f * std::sin(i * 0.05f);
        inR[i] = 0.5f * std::cos(i * 0.07f);
    }
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    clap_audio_buffer inBuf{ins, nullptr, 2, 0, 0}, outBuf{outs, nullptr, 2, 0, 0};
    OutputEvents out;
    out.events.reserve(1 << 16);
    const int blocks = 60 * 44100 / block; // a minute of audio
    // One transport per block: every block reads its own.
    std::vector<clap_event_transport> transports;
    transports.reserve(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b) {
        transports.push_back(makeTransport(b * block * 120.0 / 60 / 44100, 120, b % 700 < 650));
    }
    const auto* params = host.ext<clap_plugin_params>(CLAP_EXT_PARAMS);

    gAllocations = 0;
    gLocks = 0;
    ClapAudioThread audio;
    for (int b = 0; b < blocks; ++b) {
        clap_process p{};
        p.steady_time = static_cast<int64_t>(b) * block;
        p.frames_count = b % 5 == 4 ? 77 : block;
        p.transport = b % 50 == 49 ? nullptr : &transports[static_cast<size_t>(b)];
        p.audio_inputs = &inBuf;
        p.audio_outputs = &outBuf;
        p.audio_inputs_count = p.audio_outputs_count = 1;
        p.in_events = lists[static_cast<size_t>(b % 6)].input();
        p.out_events = &out.list;
        tCounting = true;
        const clap_process_status status = host.plugin()->process(host.plugin(), &p);
        if (b % 97 == 0) {
            host.plugin()->reset(host.plugin());
        }
        tCounting = false;
        ASSERT_EQ(status, CLAP_PROCESS_CONTINUE);
    }
    // While active, flush runs on the audio thread too.
    host.plugin()->stop_processing(host.plugin());
    tCounting = true;
    params->flush(host.plugin(), lists[2].input(), &out.list);
    tCounting = false;
    EXPECT_EQ(0, gAllocations.load());
    EXPECT_EQ(0, gLocks.load());
    EXPECT_NEAR(host.value(11), 900, 1);
}

} // namespace
