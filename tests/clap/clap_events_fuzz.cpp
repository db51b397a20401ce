// SPDX-License-Identifier: MIT
// Random event lists, block lengths and transports into process and flush.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/clap/clap_fuzz_support.h"

namespace {

// Turns one fuzz input into a process call, and sometimes a flush, on a single plug-in instance,
// and aborts when the status or the output breaks a rule. Reader takes the bytes in order: four
// for the block length, one mode byte whose bits pick buffers, transport and flush, then up to 104
// for each event. The instance stays active between inputs, so its state carries over and a
// failure may depend on earlier inputs.
constexpr uint32_t kMaxFrames = 1024;

struct Reader {
    const uint8_t* data;
    size_t size, pos = 0;
    // Past the end it gives 0, so a short input needs no length checks elsewhere.
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    double number() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

// list holds a pointer to this object, so an Events has to stay where it was built; a copy's list
// would still read the original.
struct Events {
    std::vector<std::vector<uint64_t>> blobs; // each big enough for any event it claims to be
    clap_input_events list{
        this,
        [](const clap_input_events* l) {
            return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->blobs.size());
        },
        [](const clap_input_events* l, uint32_t i) -> const clap_event_header* {
            const auto* self = static_cast<const Events*>(l->ctx);
            if (i >= self->blobs.size())
                return nullptr;
            return reinterpret_cast<const clap_event_header*>(self->blobs[i].data());
        }};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser activates the instance on the first input only.
    static bool active = [] {
        const clap_plugin* p = fuzzPlugin();
        return p->activate(p, 48000, 1, kMaxFrames) && p->start_processing(p);
    }();
    if (!active)
        std::abort();
    Reader r{data, size};
    // The remainder runs from 0 to 1087, so some blocks exceed the activated maximum of 1024; the
    // buffers are sized to 1088 to match.
    const uint32_t frames = r.u32() % (kMaxFrames + 64);
    const uint8_t mode = r.byte();
    Events events;
    static const uint8_t sizes[] = {16, 20, 24, 36, 40, 56, 104};
    while (r.pos < r.size && events.blobs.size() < 2048) {
        std::vector<uint64_t> blob(16, 0); // 128 bytes, more than any core event
        auto* bytes = reinterpret_cast<uint8_t*>(blob.data());
        for (size_t i = 0; i < 104 && r.pos < r.size; ++i)
            bytes[i] = r.byte();
        auto* h = reinterpret_cast<clap_event_header*>(bytes);
        // Replaces the random size with one from the table, at most 104, so no event claims more
        // than its 128-byte blob. The time stays as read, so events can be unordered or lie beyond
        // the block.
        h->size = sizes[h->size % 7];
        h->space_id = h->space_id % 3 == 0 ? 0 : h->space_id;
        h->type %= 14;
        events.blobs.push_back(std::move(blob));
    }
    std::vector<float> buf[4];
    for (auto& b : buf)
        b.assign(kMaxFrames + 64, 0.25f);
    // With mode bit 0 set, the right input is the left output's buffer, so writing the left
    // channel can overwrite right input not yet read.
    float* in[2] = {buf[0].data(), mode & 1 ? buf[2].data() : buf[1].data()}; // maybe in place
    float* out[2] = {buf[2].data(), buf[3].data()};
    clap_audio_buffer inBuf{in, nullptr, static_cast<uint32_t>(mode >> 6), 0, 0};
    clap_audio_buffer outBuf{out, nullptr, static_cast<uint32_t>((mode >> 4) & 3), 0, 0};
    clap_event_transport transport{};
    // Reuses the input's first bytes, which also chose length and mode; a short input leaves the
    // rest zero.
    std::memcpy(&transport, data, std::min(size, sizeof transport));
    transport.tempo = r.number();
    clap_output_events sink{
        nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};
    clap_process p{};
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = mode & 2 ? &transport : nullptr;
    p.audio_inputs = mode & 4 ? &inBuf : nullptr;
    p.audio_outputs = &outBuf;
    p.audio_inputs_count = p.audio_inputs ? 1 : 0;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    p.out_events = &sink;
    const clap_plugin* plugin = fuzzPlugin();
    const clap_process_status s = plugin->process(plugin, &p);
    // Checks both directions: 1025 frames must be refused and 1024 must not.
    if ((frames > kMaxFrames) != (s == CLAP_PROCESS_ERROR))
        std::abort();
    for (uint32_t c = 0; c < std::min(2u, outBuf.channel_count) && s != CLAP_PROCESS_ERROR; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            if (!std::isfinite(out[c][i]))
                std::abort();
    if (mode & 8) {
        const auto* params = fuzzExtension<clap_plugin_params>(CLAP_EXT_PARAMS);
        plugin->stop_processing(plugin);
        params->flush(plugin, &events.list, &sink);
        // Restores the processing state that the next input relies on.
        plugin->start_processing(plugin);
    }
    return 0;
}
