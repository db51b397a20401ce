// SPDX-License-Identifier: MIT
// The audio thread never allocates: every allocation function of the process
// is replaced here and counts its calls while the audio side is running. The
// same hooks make allocations fail on demand, for the effect's answers to a
// failed buffer allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/effect/effect_fixture.h"

#include "tests/support/realtime_hooks.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

namespace {

// An editor that takes every call without allocating, like a real one must.
class QuietEditor : public AEffEditor, public VorlexEditorLink {
public:
    explicit QuietEditor(AudioEffect* e) : AEffEditor(e) {}
    AEffEditor* asEditor() override { return this; }
    void setParameter(int32_t, float v) override { last.store(v, std::memory_order_relaxed); }
    void highlightControl(long, bool) override { ++calls; }
    void setKeyOn(signed char, bool) override { ++calls; }
    void allKeysOff() override { ++calls; }
    static VorlexEditorLink* create(Vorlex* fx) { return new QuietEditor(fx); }
    std::atomic<float> last{0};
    std::atomic<int> calls{0};
};

TEST(RealTime, BusyProcessingAllocatesAndLocksNothing) {
    EffectFixture f(44100.f, &QuietEditor::create);
    f.fx->setProgram(26); // every step fires
    f.fx->setParameter(kParamRandomBeats, 1.f);
    f.fx->setParameter(kParamDirMode, 1.f);
    f.fx->setParameter(kParamStaticFilters, 0.f);
    f.fx->handleSpecialClick(kParamLpfFrequency); // learning completes on the audio thread
    // The host's bar in 7/8, swung, and stretches of no time record on the own clock.
    f.setNatural(kParamSwing, 60.f);
    f.host.time.flags |= kVstBarsValid | kVstTimeSigValid;
    f.host.time.timeSigNumerator = 7;
    f.host.time.timeSigDenominator = 8;
    const int32_t block = 512;
    BlockRunner r;
    r.resize(block);
    for (int i = 0; i < block; ++i) {
        r.inL[i] = 0.5f * std::sin(i * 0.05f);
        r.inR[i] = 0.5f * std::cos(i * 0.07f);
    }
    // The event lists are built before the audio side runs, as a host's are.
    MidiList notes[4], ccs[3];
    // Some at frames within the block, some past its end.
    notes[0].noteOn(57).noteOn(62).at(100);
    notes[1].noteOff(57).at(300).noteOff(62).noteOn(49).at(5000);
    notes[2].noteOn(53).at(17).noteOn(64).at(511);
    notes[3].noteOff(53).noteOff(64).at(-3).noteOff(49);
    ccs[0].cc(21, 10).cc(21, 20);
    ccs[1].cc(21, 90).cc(22, 64);
    ccs[2].cc(123, 0).cc(126, 0).add(0xF8, 0, 0);
    VstEvents* noteLists[4];
    VstEvents* ccLists[3];
    for (int i = 0; i < 4; ++i) {
        noteLists[i] = notes[i].get();
    }
    for (int i = 0; i < 3; ++i) {
        ccLists[i] = ccs[i].get();
    }

    const int blocks = 60 * 44100 / block; // a minute of audio
    gAllocations = 0;
    gLocks = 0;
    tCounting = true;
    for (int b = 0; b < blocks; ++b) {
        if (b % 37 == 0) {
            f.fx->processEvents(noteLists[(b / 37) % 4]);
        }
        if (b % 11 == 0) {
            f.fx->processEvents(ccLists[(b / 11) % 3]);
        }
        f.host.hasTime = (b / 300) % 3 != 2;
        f.host.time.barStartPos = 3.5 * std::floor(f.host.time.ppqPos / 3.5);
        float* ins[2] = {r.inL.data(), r.inR.data()};
        float* outs[2] = {r.outL.data(), r.outR.data()};
        f.fx->processReplacing(ins, outs, block);
        f.host.advance(block);
    }
    tCounting = false;
    f.host.hasTime = true;
    EXPECT_EQ(0, gAllocations.load());
    EXPECT_EQ(0, gLocks.load());
    EXPECT_EQ(21, f.state().controllerMap().controllerFor(kParamLpfFrequency));
    EXPECT_GT(static_cast<QuietEditor*>(f.fx->getEditorLink())->calls.load(), 0);

    // Then nothing to repeat: the tails ring out and the idle stretches take over.
    f.fx->setParameter(kParamRandomBeats, 0.f);
    f.fx->setParameter(kParamSelectedBeats, 0.f);
    std::fill(r.inL.begin(), r.inL.end(), 0.f);
    std::fill(r.inR.begin(), r.inR.end(), 0.f);
    tCounting = true;
    for (int b = 0; b < 20 * 44100 / block; ++b) {
        float* ins[2] = {r.inL.data(), r.inR.data()};
        float* outs[2] = {r.outL.data(), r.outR.data()};
        f.fx->processReplacing(ins, outs, b % 3 ? block : 1);
        f.host.advance(b % 3 ? block : 1);
    }
    tCounting = false;
    EXPECT_EQ(0, gAllocations.load());
    EXPECT_EQ(0, gLocks.load());
    EXPECT_TRUE(f.state().engine().silentChains) << "the tails decayed into the quiet stretches";
    EXPECT_NE(f.state().engine().silentCycle.period, 0) << "and settled into a repeating cycle";
}

// Replays read at their own rate, slower and faster (up to the widest kernel), with spread
// pitches, cut passes and tails handed over at every pass end.
TEST(RealTime, PitchedReplaysAllocateAndLockNothing) {
    EffectFixture f(44100.f);
    f.fx->setProgram(26);
    f.fx->setParameter(kParamStaticFilters, 0.f);
    f.fx->setParameter(kParamRepetitions, 3.f / 15.f);
    f.fx->setParameter(kParamDirRandomize, 0.5f);
    f.fx->setParameter(kParamPitchRandomize, 0.5f);
    BlockRunner r;
    r.resize(512);
    for (int i = 0; i < 512; ++i) {
        r.inL[i] = 0.5f * std::sin(i * 0.05f);
        r.inR[i] = 0.5f * std::cos(i * 0.07f);
    }
    for (const float pitch : {-7.f, 9.f}) {
        f.setNatural(kParamPitch, pitch);
        gAllocations = 0;
        gLocks = 0;
        tCounting = true;
        for (int b = 0; b < 20 * 44100 / 512; ++b) {
            const int32_t n = b % 5 == 0 ? 1 : 512;
            float* ins[2] = {r.inL.data(), r.inR.data()};
            float* outs[2] = {r.outL.data(), r.outR.data()};
            f.fx->processReplacing(ins, outs, n);
            f.host.advance(n);
        }
        tCounting = false;
        EXPECT_EQ(0, gAllocations.load()) << pitch;
        EXPECT_EQ(0, gLocks.load()) << pitch;
    }
}

TEST(AllocationFailure, KeepsTheOldBuffers) {
    EffectFixture f(44100.f);
    auto s = f.state();
    const float* before = s.engine().captureBufferL.get();
    gFailBufferAllocations = true;
    f.fx->setSampleRate(96000.f);
    gFailBufferAllocations = false;
    EXPECT_EQ(before, s.engine().captureBufferL.get());
    EXPECT_EQ(176400u, s.engine().bufferLength);
    EXPECT_EQ(96u, s.engine().declickLength);
    // A long forced slice at the new rate still stays inside the old buffers.
    f.host.setClock(60, 96000, 0, true);
    f.fx->setParameter(kParamDirRandomize, 1.f);
    MidiList().noteOn(60).sendTo(*f.fx);
    BlockRunner r;
    r.resize(4096);
    for (int b = 0; b < 300; ++b) {
        r.run(*f.fx, f.host, 4096);
    }
    EXPECT_GE(s.engine().repeatsLeft, 0);
    // Later the memory is there again.
    f.fx->setSampleRate(48000.f);
    EXPECT_NE(nullptr, s.engine().captureBufferL.get());
    EXPECT_EQ(192000u, s.engine().bufferLength);
}

TEST(AllocationFailure, NoBuffersMeansNoEffect) {
    TestHost host;
    TestHost::current() = &host;
    gFailBufferAllocations = true;
    AudioEffect* effect = createEffectInstance(&TestHost::callback);
    gFailBufferAllocations = false;
    EXPECT_EQ(nullptr, effect);
    effect = createEffectInstance(&TestHost::callback);
    ASSERT_NE(nullptr, effect);
    delete effect;
    TestHost::current() = nullptr;
}

} // namespace
