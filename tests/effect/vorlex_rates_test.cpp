// SPDX-License-Identifier: MIT
// Two instances at different rates in one process, each on its own thread: one
// instance's rate must not reach the other's filters or ramps. Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

// Each effect gets the clock of its own host.
struct Clocks {
    struct Entry {
        AEffect* effect = nullptr;
        VstTimeInfo time{};
    };
    static Entry* entries() {
        static Entry e[3];
        return e;
    }
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
        if (opcode == audioMasterVersion) {
            return 2400;
        }
        if (opcode == audioMasterGetTime) {
            for (int i = 0; i < 3; ++i) {
                if (entries()[i].effect == effect) {
                    return reinterpret_cast<intptr_t>(&entries()[i].time);
                }
            }
        }
        return 0;
    }
};

// No random draw decides anything: every step fires a 1/16 slice, two replays,
// the filters sweep and the dry signal ducks.
std::unique_ptr<Vorlex> makeEffect(int slot, float rate) {
    std::unique_ptr<Vorlex> fx(new Vorlex(&Clocks::callback));
    for (int id = 0; id < 40; ++id) {
        fx->setParameter(id, id >= kParamTrigger1 ? 1.f : 0.f);
    }
    fx->setParameter(kParamLoopLength, 6.f / 14.f);
    fx->setParameter(kParamRepetitions, 2.f / 15.f);
    fx->setParameter(kParamSelectedBeats, 1.f);
    fx->setParameter(kParamLpfFrequency, 0.3f);
    fx->setParameter(kParamHpfFrequency, 0.5f);
    fx->setParameter(kParamHpfResonance, 0.5f);
    fx->setParameter(kParamPanPosition, 0.5f);
    fx->setParameter(kParamPanDirSpeed, 0.5f);
    fx->setParameter(kParamBitResolution, 1.f);
    fx->setParameter(kParamVolume, 0.8f);
    fx->setParameter(kParamEffectsMixMode, 0.5f);
    Clocks::Entry& e = Clocks::entries()[slot];
    e.effect = fx->getAeffect();
    e.time = VstTimeInfo{};
    e.time.sampleRate = rate;
    e.time.tempo = 120.0;
    e.time.flags = kVstPpqPosValid | kVstTempoValid | kVstTransportPlaying;
    fx->setSampleRate(rate);
    fx->resume();
    return fx;
}

std::vector<float> render(Vorlex& fx, int slot, int blocks) {
    VstTimeInfo& time = Clocks::entries()[slot].time;
    const double rate = time.sampleRate;
    std::vector<float> out;
    BlockRunner r;
    r.resize(256);
    for (int b = 0; b < blocks; ++b) {
        time.ppqPos = b * 256 * time.tempo / (60.0 * rate);
        for (int i = 0; i < 256; ++i) {
            r.inL[i] = r.inR[i] = drumLoop(b * 256 + i, rate);
        }
        float* ins[2] = {r.inL.data(), r.inR.data()};
        float* outs[2] = {r.outL.data(), r.outR.data()};
        fx.processReplacing(ins, outs, 256);
        out.insert(out.end(), r.outL.begin(), r.outL.end());
        out.insert(out.end(), r.outR.begin(), r.outR.end());
    }
    return out;
}

TEST(EffectRates, AnotherInstancesRateLeavesTheSoundAlone) {
    constexpr int kBlocks = 700; // about four seconds at 44.1 kHz
    std::vector<float> alone;
    {
        auto fx = makeEffect(0, 44100.f);
        alone = render(*fx, 0, kBlocks);
        Clocks::entries()[0].effect = nullptr; // its address may come back
    }
    auto a = makeEffect(1, 44100.f);
    auto b = makeEffect(2, 192000.f); // the last rate the library heard
    std::atomic<bool> done{false};
    std::vector<float> together;
    std::thread first([&] {
        together = render(*a, 1, kBlocks);
        done = true;
    });
    std::thread second([&] {
        while (!done.load()) {
            b->setSampleRate(192000.f);
            b->resume();
            render(*b, 2, 8);
        }
    });
    first.join();
    second.join();
    ASSERT_EQ(alone.size(), together.size());
    size_t differing = 0;
    for (size_t i = 0; i < alone.size(); ++i) {
        differing += alone[i] != together[i];
    }
    EXPECT_EQ(0u, differing);
}

} // namespace
