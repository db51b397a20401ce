// SPDX-License-Identifier: MIT
// One Vorlex CLAP instance for a fuzz target, reached through the linked-in clap_entry
// with a host that offers no extensions.
#pragma once

#include <cstdlib>
#include <cstring>

#include "editions/clap/clap_abi.h"

extern "C" const clap_plugin_entry clap_entry;

inline const clap_plugin* fuzzPlugin() {
    static const clap_plugin* plugin = [] {
        static clap_host host{};
        host.version = {1, 2, 10};
        host.name = "fuzz";
        host.version_text = "1";
        host.get_extension = [](const clap_host*, const char*) -> const void* { return nullptr; };
        host.request_restart = host.request_process =
            host.request_callback = [](const clap_host*) {};
        clap_entry.init("");
        const auto* f =
            static_cast<const clap_plugin_factory*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin* p = f->create_plugin(f, &host, "com.halvane.vorlex");
        if (!p || !p->init(p))
            std::abort();
        return p;
    }();
    return plugin;
}

template <typename T> const T* fuzzExtension(const char* id) {
    return static_cast<const T*>(fuzzPlugin()->get_extension(fuzzPlugin(), id));
}
