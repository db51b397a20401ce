// SPDX-License-Identifier: MIT
// State loading from arbitrary bytes through streams that move a few bytes per call: a
// refused load changes no value, an accepted one saves and loads again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/clap/clap_fuzz_support.h"

namespace {

// Feeds the plugin a state whose first input byte picks the read size and whose remaining bytes
// are the state itself. Input is the stream context for both loads, and pos carries the progress
// between reads. Parameter values are captured before the first load so a refusal can be compared
// with them. Any broken promise ends in std::abort, which the fuzzer reports as a crash.
struct Input {
    const uint8_t* data;
    size_t size, pos;
    unsigned step;
};

// Passes each index as the parameter id, so it relies on ids running from 0 to count - 1.
std::vector<double> values(const clap_plugin_params* params) {
    std::vector<double> v(params->count(fuzzPlugin()));
    for (size_t i = 0; i < v.size(); ++i)
        params->get_value(fuzzPlugin(), static_cast<clap_id>(i), &v[i]);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* state = fuzzExtension<clap_plugin_state>(CLAP_EXT_STATE);
    const auto* params = fuzzExtension<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (size < 1)
        return 0;
    // The step stays within 1 to 7, so a read with data left never returns 0, which would mean end
    // of stream. A first byte of 9 gives 1 + 9 % 7 = 3 bytes per read.
    Input in{data + 1, size - 1, 0, 1u + data[0] % 7};
    clap_istream stream{&in, [](const clap_istream* s, void* buf, uint64_t n) -> int64_t {
                            auto* i = static_cast<Input*>(s->ctx);
                            // Once pos reaches size this is 0, which the plugin sees as end of
                            // stream.
                            size_t take =
                                std::min<size_t>(std::min<uint64_t>(n, i->step), i->size - i->pos);
                            std::memcpy(buf, i->data + i->pos, take);
                            i->pos += take;
                            return static_cast<int64_t>(take);
                        }};
    const std::vector<double> before = values(params);
    if (!state->load(fuzzPlugin(), &stream)) {
        if (values(params) != before)
            std::abort();
        return 0;
    }
    std::vector<uint8_t> saved;
    clap_ostream out{&saved, [](const clap_ostream* s, const void* buf, uint64_t n) -> int64_t {
                         auto* v = static_cast<std::vector<uint8_t>*>(s->ctx);
                         const auto* b = static_cast<const uint8_t*>(buf);
                         v->insert(v->end(), b, b + n);
                         return static_cast<int64_t>(n);
                     }};
    if (!state->save(fuzzPlugin(), &out))
        std::abort();
    // Reuses the read callback with a fixed step of 3; saved must stay unchanged while this load
    // reads from it.
    Input again{saved.data(), saved.size(), 0, 3};
    stream.ctx = &again;
    if (!state->load(fuzzPlugin(), &stream))
        std::abort();
    return 0;
}
