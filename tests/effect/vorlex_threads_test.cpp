// SPDX-License-Identifier: MIT
// The effect's two callers at once: the audio thread processes blocks with
// notes and learned controllers while the UI thread changes programs, loads
// chunks, learns and unlearns, automates and reads texts. Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/effect/effect_fixture.h"

namespace {

// Stress tests run an audio thread against the test's own thread on one effect. The first lets
// both run freely for three seconds with an editor attached that only stores into atomics, so its
// callbacks may come from either thread. The next two move in lockstep through Round: calls
// overlap between its two barriers, and the state is compared once both have returned. The last
// holds a saved chunk's memory for a while and checks that its bytes stay put.
class AtomicEditor : public AEffEditor, public VorlexEditorLink {
public:
    explicit AtomicEditor(AudioEffect* e) : AEffEditor(e) {}
    AEffEditor* asEditor() override { return this; }
    // No other data is published through these values, so relaxed order is enough.
    void setParameter(int32_t, float v) override { last.store(v, std::memory_order_relaxed); }
    void highlightControl(long tag, bool) override { lit.store(tag, std::memory_order_relaxed); }
    void setKeyOn(signed char key, bool) override { keys.store(key, std::memory_order_relaxed); }
    void allKeysOff() override { keys.store(-1, std::memory_order_relaxed); }
    static VorlexEditorLink* create(Vorlex* fx) { return new AtomicEditor(fx); }
    std::atomic<float> last{0};
    std::atomic<long> lit{-1};
    std::atomic<int> keys{-1};
};

TEST(EffectThreads, AudioAndUserInterfaceTogether) {
    EffectFixture f(44100.f, &AtomicEditor::create);
    f.host.recordAutomation = false;
    f.fx->setProgram(26);
    // Binds controllers 31, 33 and 37 to ids 11, 13 and 17 before the threads start, so that the
    // lists below move live parameters from the first block on.
    for (int id : {11, 13, 17}) {
        f.fx->handleSpecialClick(id);
        MidiList().cc(20 + id, 1).cc(20 + id, 1).sendTo(*f.fx);
    }
    void* data = nullptr;
    const int32_t bankSize = f.fx->getChunk(&data, false);
    // Copied because getChunk hands out a pointer to memory the effect holds, while the loop below
    // needs the same bytes for every load.
    std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + bankSize);
    // Record 20 of the bank, bytes 4560 up to 4788, reloaded below as a single-program chunk.
    std::vector<char> program(bank.begin() + 20 * 228, bank.begin() + 21 * 228);

    // Notes stay held from one list to the next: 57 starts in list 0 and ends in list 1, 62 and 55
    // end in list 3. The events are used by the audio thread, so the lists must live until it is
    // joined.
    MidiList lists[4];
    lists[0].noteOn(57).cc(31, 10).cc(33, 90);
    lists[1].cc(31, 120).noteOff(57).noteOn(62);
    lists[2].noteOn(55).cc(37, 64).cc(40, 3).cc(40, 3); // 40: learning while armed
    lists[3].noteOff(55).noteOff(62).cc(33, 1);
    VstEvents* events[4];
    for (int i = 0; i < 4; ++i) {
        events[i] = lists[i].get();
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        BlockRunner r;
        r.resize(256);
        for (int i = 0; i < 256; ++i) {
            r.inL[i] = r.inR[i] = 0.5f * std::sin(i * 0.1f);
        }
        long b = 0;
        while (!stop.load()) {
            // Events go in ahead of the block they belong to, as a VST host sends them.
            f.fx->processEvents(events[b % 4]);
            float* ins[2] = {r.inL.data(), r.inR.data()};
            float* outs[2] = {r.outL.data(), r.outR.data()};
            f.fx->processReplacing(ins, outs, 256);
            ++b;
        }
        // Counted in a local and stored once at the end; the join makes the total visible to the
        // check.
        blocks = b;
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    char text[256];
    long rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        f.fx->setProgram(static_cast<int32_t>(rounds % 32));
        f.fx->handleSpecialClick(static_cast<long>(rounds % 40));
        // Every third round clicks the same id again. The other rounds leave it armed, so a
        // controller arriving on the audio thread can complete the learn.
        if (rounds % 3 == 0) {
            f.fx->handleSpecialClick(static_cast<long>(rounds % 40)); // unlearn
        }
        // The periods 3, 5 and 7 share no factor, so this mix of unlearning, loading and
        // randomizing repeats only after 105 rounds.
        if (rounds % 5 == 0) {
            f.fx->setChunk(bank.data(), bankSize, false);
        } else if (rounds % 5 == 1) {
            f.fx->setChunk(program.data(), kOriginalProgramChunkSize, true);
        }
        if (rounds % 7 == 0) {
            f.fx->randomizeParameters();
        }
        for (int id = 0; id < 40; ++id) {
            f.fx->getParameterDisplay(id, text);
            f.fx->getParameterName(id, text);
            f.fx->getParameterLabel(id, text);
            (void)f.fx->getParameter(id);
        }
        f.fx->setParameterAutomated(12, static_cast<float>(rounds % 10) / 10.f);
        f.fx->getProgramName(text);
        bool playing;
        float position;
        int step;
        f.fx->getTransportInfo(playing, position, step);
        // Keys run from 0 to 16. As 17 is odd, a key pressed on one pass is released on the next:
        // key 0 goes down in round 0 and up in round 17.
        f.fx->playKey(static_cast<int>(rounds % 17),
                      rounds % 2 == 0); // the editor's keyboard // the editor's keyboard
        ++rounds;
    }
    stop = true;
    audio.join();
    // Without a minimum of work on both sides, a stalled thread would let the test pass having
    // overlapped nothing.
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(rounds, 10);
    for (int id = 0; id < 40; ++id) {
        // Written as two comparisons that must hold, so a NaN fails as well.
        const float v = f.fx->getParameter(id);
        EXPECT_TRUE(v >= 0.f && v <= 1.f) << id;
    }
}

} // namespace

namespace {

// Both threads start each round together, so their calls overlap.
struct Round {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    // A barrier for two threads whose counters are never reset: round 0 waits for a count of 2,
    // round 1 for 4. Each thread must therefore arrive exactly once per round at each counter, or
    // the other waits forever.
    void arrive(std::atomic<int>& counter, int round) {
        counter.fetch_add(1);
        // Yields: on a loaded machine the other thread may share this core.
        while (counter.load() < 2 * (round + 1)) {
            std::this_thread::yield();
        }
    }
};

// Once a program change and the audio thread's automation have both returned,
// the program's record, the saved program and what plays agree, and switching
// away and back gives the same values again.
TEST(EffectThreads, AutomationDuringProgramChangesLeavesLiveValuesOnTheRecord) {
    EffectFixture f;
    constexpr int kRounds = 1000;
    Round sync;
    std::thread audio([&] {
        uint32_t r = 12345;
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive(sync.started, round);
            for (int id = 0; id < 40; ++id) {
                r = r * 1664525u + 1013904223u;
                // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1,
                // and a float holds it exactly: 8388608 becomes 0.5.
                f.fx->setParameter(id, static_cast<float>(r >> 8) / 16777216.f);
            }
            sync.arrive(sync.finished, round);
        }
    });
    int divergences = 0;
    for (int round = 0; round < kRounds; ++round) {
        sync.arrive(sync.started, round);
        // 7 and 32 share no factor, so 32 rounds visit every program (0, 7, 14, 21, 28, 3 and so
        // on) and each round really changes it.
        f.fx->setProgram((round * 7) % 32);
        sync.arrive(sync.finished, round);
        // From here the audio thread waits at the next start barrier, so these reads and the
        // switches below run undisturbed.
        const int current = f.fx->getProgram();
        void* data = nullptr;
        const int32_t size = f.fx->getChunk(&data, true);
        ASSERT_EQ(kProgramChunkSize, size);
        VorlexProgram saved;
        ASSERT_TRUE(loadProgramChunk(&saved, 0, data, size, true));
        bool same = true;
        for (int id = 0; id < 40; ++id) {
            // Exact comparison is intended: the three are meant to be copies of one value, not
            // separate calculations.
            same = same && saved.values[id] == f.fx->getParameter(id) &&
                   saved.values[id] == f.state().program(current).values[id];
        }
        // Coming back loads the values from the record again, so a live value that never reached
        // the record shows up as a difference.
        f.fx->setProgram((current + 1) % 32);
        f.fx->setProgram(current);
        for (int id = 0; id < 40; ++id) {
            same = same && saved.values[id] == f.fx->getParameter(id);
        }
        // Counts rounds, not parameters: forty wrong values in one round still add one.
        divergences += same ? 0 : 1;
    }
    audio.join();
    EXPECT_EQ(0, divergences) << "of " << kRounds << " rounds";
}

// A learn that completes on the audio thread while the UI thread changes the
// program: once both have returned, the live bindings are the current
// program's controller bytes, which is what a saved project brings back.
TEST(EffectThreads, LearnDuringProgramChangesLeavesBindingsOnTheRecord) {
    EffectFixture f;
    constexpr int kRounds = 1000;
    // Each list must outlive the thread that plays its events, so all are built up front in a
    // vector that never grows afterwards.
    std::vector<MidiList> moves(kRounds);
    std::vector<VstEvents*> lists(kRounds);
    for (int round = 0; round < kRounds; ++round) {
        // Stays within 0 to 119, since MIDI reserves controllers 120 to 127 for channel mode
        // messages.
        const int controller = round % 120;
        lists[round] = moves[round].cc(controller, 1).cc(controller, 2).get();
    }
    Round sync;
    std::thread audio([&] {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive(sync.started, round);
            // A delay that moves from round to round, so the learn lands at every
            // point of the program change.
            for (volatile int spin = 0; spin < (round % 50) * 40; spin = spin + 1) {
            }
            f.fx->processEvents(lists[round]);
            sync.arrive(sync.finished, round);
        }
    });
    int divergences = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Armed before the start barrier, so the learn is already pending when the controller
        // arrives, whichever way the program change falls.
        f.fx->handleSpecialClick(round % 40); // armed; the audio thread completes it
        sync.arrive(sync.started, round);
        f.fx->setProgram((round * 7) % 32);
        sync.arrive(sync.finished, round);
        signed char live[kNumParams];
        f.state().controllerMap().snapshot(live);
        const VorlexProgram& record = f.state().program(f.fx->getProgram());
        bool same = true;
        for (int id = 0; id < kNumParams; ++id) {
            const signed char b = record.controllers[id];
            // Any negative byte in the record means unbound and is compared as kNone; a byte of 21
            // must match a live 21.
            same = same && live[id] == (b >= 0 ? b : ControllerMap::kNone);
        }
        divergences += same ? 0 : 1;
    }
    audio.join();
    EXPECT_EQ(0, divergences) << "of " << kRounds << " rounds";
}

TEST(EffectThreads, SavedChunkStaysAsItWasWhileTheAudioThreadChangesValues) {
    EffectFixture f;
    f.fx->handleSpecialClick(11);
    MidiList().cc(21, 1).cc(21, 1).sendTo(*f.fx); // controller 21 drives id 11
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        MidiList moves[2];
        moves[0].cc(21, 3);
        moves[1].cc(21, 120);
        VstEvents* lists[2] = {moves[0].get(), moves[1].get()};
        for (long b = 0; !stop.load(); ++b) {
            // Controller 21 alternates between 3 and 120, so the value of id 11 keeps moving while
            // the chunk is held.
            f.fx->processEvents(lists[b % 2]);
            f.fx->setParameter(static_cast<int32_t>(b % 40), (b % 2) ? 0.25f : 0.75f);
        }
    });
    int changed = 0;
    for (int round = 0; round < 200; ++round) {
        const bool isPreset = round % 2 == 0;
        void* data = nullptr;
        const int32_t size = f.fx->getChunk(&data, isPreset);
        EXPECT_EQ(isPreset ? kProgramChunkSize : kBankChunkSize, size);
        // The copy is the reference: the effect's own memory is compared with it after the pause,
        // before the next getChunk may reuse that memory.
        const std::vector<char> copy(static_cast<char*>(data), static_cast<char*>(data) + size);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        changed += std::memcmp(copy.data(), data, copy.size()) != 0;
    }
    stop = true;
    audio.join();
    EXPECT_EQ(0, changed) << "of 200 saved chunks";
}

} // namespace
