// SPDX-License-Identifier: MIT
// Any set of stored properties for the state interface's restore: a state is
// taken whole or refused with nothing changed, never a crash.
#include "tests/lv2/lv2_fuzz_support.h"

#include <lv2/state/state.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

struct Value {
    std::vector<uint8_t> bytes;
    uint32_t type;
};
using Store = std::map<uint32_t, Value>;

LV2_State_Status save(lv2fuzz::Plugin& p, const LV2_State_Interface* s, Store& out) {
    return s->save(
        p.h,
        [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
           uint32_t) {
            (*static_cast<Store*>(h))[key] = {
                std::vector<uint8_t>((const uint8_t*)value, (const uint8_t*)value + size), type};
            return LV2_STATE_SUCCESS;
        },
        &out, 0, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lv2fuzz::Plugin plugin;
    const auto* state = (const LV2_State_Interface*)plugin.d->extension_data(LV2_STATE__interface);
    // Records: key (1 byte), type (1 byte), length (2 bytes), bytes. A key or
    // type byte names one of the map's first URIs.
    Store store;
    size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t key = 1 + data[at] % 24, type = 1 + data[at + 1] % 24;
        size_t len = (size_t)data[at + 2] | ((size_t)data[at + 3] << 8);
        at += 4;
        len = len < size - at ? len : size - at;
        store[key] = {std::vector<uint8_t>(data + at, data + at + len), type};
        at += len;
    }
    // A bank of the right size is rare by chance: grow one from a short seed.
    const uint32_t bank = plugin.m.id(vorlex::lv2::kStateBankUri);
    if (store.count(bank) && store[bank].bytes.size() > 0 && store[bank].bytes[0] == 0xBA) {
        store[bank].bytes.resize(7296, store[bank].bytes.size() > 1 ? store[bank].bytes[1] : 0);
    }

    Store before;
    save(plugin, state, before);
    const LV2_State_Status status = state->restore(
        plugin.h,
        [](LV2_State_Handle h, uint32_t key, size_t* sz, uint32_t* type,
           uint32_t* flags) -> const void* {
            auto* s = static_cast<Store*>(h);
            auto it = s->find(key);
            if (it == s->end()) {
                return nullptr;
            }
            *sz = it->second.bytes.size();
            *type = it->second.type;
            *flags = LV2_STATE_IS_POD;
            return it->second.bytes.data();
        },
        &store, 0, nullptr);
    if (status != LV2_STATE_SUCCESS) {
        Store after;
        save(plugin, state, after);
        if (after.size() != before.size()) {
            __builtin_trap();
        }
        for (auto& [k, v] : before) {
            if (after[k].bytes != v.bytes) {
                __builtin_trap(); // a refused state changed something
            }
        }
    }
    plugin.run(64);
    return 0;
}
