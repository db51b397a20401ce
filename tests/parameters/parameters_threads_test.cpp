// SPDX-License-Identifier: MIT
// The audio thread reads values and DSP values while the UI thread sets values
// and asks for texts, and both set values; nothing may race (run under
// ThreadSanitizer).
#include "parameters/vorlex_parameter_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

TEST(ParametersThreads, AudioReadsWhileUISetsAndFormats) {
    VorlexParameterManager params;
    HvRandom audioRandom(3);
    params.setRandomGenerator(&audioRandom);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};

    std::thread audio([&]() {
        while (!stop.load()) {
            for (long id = 0; id < kNumParams; ++id) {
                const float dsp = params.getDSPValue(id);
                if (!std::isfinite(dsp)) {
                    bad.fetch_add(1);
                }
            }
            // A learned MIDI controller sets values from this thread too.
            params.setVSTvalue(kParamLpfFrequency, 0.25f);
            params.setVSTvalue(kParamVolume, 0.5f);
            const float length = params.getDSPValue(kParamLoopLength);
            if (length < 1.f / 128.f || length > 1.f) {
                bad.fetch_add(1);
            }
        }
    });

    HvRandom uiRandom(4);
    char text[16];
    for (int round = 0; round < 3000; ++round) {
        for (long id = 0; id < kNumParams; ++id) {
            params.setVSTvalue(id, static_cast<float>(uiRandom.next()) * 4.656612873077393e-10f);
            params.getValueString(id, text, 8);
            params.getName(id, text, 8);
        }
        params.randomize(round % kNumParams);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
