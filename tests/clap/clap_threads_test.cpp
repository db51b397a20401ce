// SPDX-License-Identifier: MIT
// The host's main thread loads states and presets, reads values and texts while its audio
// thread processes: nothing tears, and the last load is what the host reads afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/clap/clap_test_host.h"

namespace {

// Runs state and preset loads on the main thread against a plug-in that another thread keeps
// processing, and checks that the sound stays finite and the last load wins. saveState and
// loadState pass bytes through CLAP streams whose ctx points at a local object, so those objects
// must outlive the save or load call. The test saves one reference state before the audio thread
// starts, reloads it after each preset, and compares values once that thread has been joined.
std::vector<uint8_t> saveState(ClapTestHost& host) {
    std::vector<uint8_t> data;
    clap_ostream out{&data, [](const clap_ostream* s, const void* b, uint64_t n) -> int64_t {
                         auto* v = static_cast<std::vector<uint8_t>*>(s->ctx);
                         v->insert(v->end(), static_cast<const uint8_t*>(b),
                                   static_cast<const uint8_t*>(b) + n);
                         return static_cast<int64_t>(n);
                     }};
    EXPECT_TRUE(host.ext<clap_plugin_state>(CLAP_EXT_STATE)->save(host.plugin(), &out));
    return data;
}

struct Reader {
    const std::vector<uint8_t>* data;
    size_t pos = 0;
};

bool loadState(ClapTestHost& host, const std::vector<uint8_t>& data) {
    Reader r{&data};
    clap_istream in{&r, [](const clap_istream* s, void* b, uint64_t n) -> int64_t {
                        auto* rd = static_cast<Reader*>(s->ctx);
                        // Hands out what is left when the plug-in asks for more: with 10 bytes
                        // left and 16 asked for, it copies 10, and the next read returns 0, which
                        // marks the end of the stream.
                        const size_t take = std::min<uint64_t>(n, rd->data->size() - rd->pos);
                        std::memcpy(b, rd->data->data() + rd->pos, take);
                        rd->pos += take;
                        return static_cast<int64_t>(take);
                    }};
    return host.ext<clap_plugin_state>(CLAP_EXT_STATE)->load(host.plugin(), &in);
}

TEST(ClapThreads, MainThreadLoadsWhileTheAudioThreadProcesses) {
    ClapTestHost host;
    std::string why;
    ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
    ASSERT_NE(host.create(), nullptr);
    const auto* presets = host.ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    const auto* params = host.ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    ASSERT_TRUE(presets->from_location(host.plugin(), 1, nullptr, "12"));
    const std::vector<uint8_t> twelve = saveState(host);
    // Parameter 11 is untouched by the events below, so it must come back exactly; 21 is the one
    // they write.
    const double twelveLpf = host.value(11), twelveVolume = host.value(21);
    ASSERT_TRUE(host.activate(44100, 256));

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        ClapAudioThread mark;
        std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.3f)), out;
        EventList events;
        // Times rise and stay below the 256 frames of a block, as CLAP wants its events sorted and
        // inside the block.
        events.param(10, 21, -3).midi(20, 0x90, 60, 100).midi(200, 0x80, 60, 0);
        OutputEvents sink;
        int block = 0;
        while (!stop.load()) {
            // At 120 bpm two beats pass in a second, so block 1 starts at 256 * 2 / 44100, about
            // 0.0116 beats.
            const clap_event_transport t = makeTransport(block * 256 * 2.0 / 44100, 120);
            host.process(in, out, events, &t, &sink, 256);
            for (float v : out[0]) {
                if (!std::isfinite(v)) {
                    finite = false;
                }
            }
            sink.events.clear();
            ++block;
        }
    });
    char text[64];
    for (int i = 0; i < 200; ++i) {
        const std::string key = std::to_string(i % 32);
        EXPECT_TRUE(presets->from_location(host.plugin(), 1, nullptr, key.c_str()));
        // Coming after the preset, this makes the saved state the last load of each round, and so
        // of the whole loop.
        EXPECT_TRUE(loadState(host, twelve));
        double v = 0;
        EXPECT_TRUE(params->get_value(host.plugin(), static_cast<clap_id>(i % 40), &v));
        EXPECT_TRUE(params->value_to_text(host.plugin(), 11, v, text, sizeof text));
        host.runTimers();
    }
    stop = true;
    // The join comes before the final reads, so no block can still change a value between them.
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(host.value(11), twelveLpf);
    // Whichever came last: the state's volume or the blocks' own change.
    const double volume = host.value(21);
    EXPECT_TRUE(std::fabs(volume - twelveVolume) < 1e-4 || std::fabs(volume + 3) < 1e-4) << volume;
}

} // namespace
