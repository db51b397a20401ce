// The effect's two callers at once: the audio thread processes blocks with
// notes and learned controllers while the UI thread changes programs, loads
// chunks, learns and unlearns, automates and reads texts. Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/effect/effect_fixture.h"

namespace {

class AtomicEditor : public AEffEditor, public VorlexEditorLink {
public:
    explicit AtomicEditor(AudioEffect* e) : AEffEditor(e) {}
    AEffEditor* asEditor() override { return this; }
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
    for (int id : {11, 13, 17}) {
        f.fx->handleSpecialClick(id);
        MidiList().cc(20 + id, 1).cc(20 + id, 1).sendTo(*f.fx);
    }
    void* data = nullptr;
    const int32_t bankSize = f.fx->getChunk(&data, false);
    std::vector<char> bank(static_cast<char*>(data), static_cast<char*>(data) + bankSize);
    std::vector<char> program(bank.begin() + 20 * 228, bank.begin() + 21 * 228);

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
            f.fx->processEvents(events[b % 4]);
            float* ins[2] = {r.inL.data(), r.inR.data()};
            float* outs[2] = {r.outL.data(), r.outR.data()};
            f.fx->processReplacing(ins, outs, 256);
            ++b;
        }
        blocks = b;
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    char text[256];
    long rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        f.fx->setProgram(static_cast<int32_t>(rounds % 32));
        f.fx->handleSpecialClick(static_cast<long>(rounds % 40));
        if (rounds % 3 == 0) {
            f.fx->handleSpecialClick(static_cast<long>(rounds % 40)); // unlearn
        }
        if (rounds % 5 == 0) {
            f.fx->setChunk(bank.data(), bankSize, false);
        } else if (rounds % 5 == 1) {
            f.fx->setChunk(program.data(), 228, true);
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
        MidiList()
            .noteOn(48 + static_cast<int>(rounds % 17))
            .sendTo(*f.fx); // the editor's keyboard
        ++rounds;
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(rounds, 10);
    for (int id = 0; id < 40; ++id) {
        const float v = f.fx->getParameter(id);
        EXPECT_TRUE(v >= 0.f && v <= 1.f) << id;
    }
}

} // namespace
