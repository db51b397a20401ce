// SPDX-License-Identifier: MIT
// The module's one export, clap_entry, its plug-in factory and the factory
// programs as built-in presets.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "editions/adapter/effect_host.h"
#include "editions/clap/clap_plugin.h"

#ifndef VORLEX_VERSION_TEXT
#error "VORLEX_VERSION_TEXT must name the project version"
#endif

namespace vorlex::clap {
namespace {

// Answers the host's questions about what the module holds: entryFactory maps an id to one of two
// static factories, one for the plug-in and one for the preset provider. Both offer a single item
// at index 0 and compare the requested id as exact text before they build anything. The provider
// lists the effect's programs under decimal keys, and parseProgramKey turns such a key back into a
// program number, so the two must agree on the format. The names are read once and shared by later
// callers.
const char* const kFeatures[] = {"audio-effect", "delay", "glitch", "stereo", nullptr};
constexpr const char* kPluginId = "com.halvane.vorlex";
constexpr const char* kVendor = "Halvane, Inc.";

std::mutex gInitMutex;
int gInitCount = 0;

} // namespace

// The feature list it points to ends with a null pointer, which is how a reader finds the end; a
// new feature must go before it.
const clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION_IMPLEMENTED,
    kPluginId,
    "Vorlex",
    kVendor,
    "",
    "",
    "",
    VORLEX_VERSION_TEXT,
    "Tempo-synchronised beat repeats with filters, bit reduction and auto-pan",
    kFeatures,
};

// Reads the names through a short-lived effect that is released when the lambda ends. Concurrent
// first callers wait in call_once until the vector is filled. If the effect cannot be created the
// list stays empty, and later calls return it as it is.
const std::vector<std::string>& programNames() {
    static std::once_flag once;
    static std::vector<std::string> names;
    std::call_once(once, [] {
        auto core = adapter::EffectHost::create(&VSTPluginMain, adapter::HostConfig{});
        if (!core) {
            return;
        }
        for (int32_t i = 0; i < core->numPrograms(); ++i) {
            names.push_back(core->programName(i));
        }
    });
    return names;
}

// Accepts one spelling per program and writes program only on success. With a count of 16, "7"
// gives 7, while "07", "16" and "+7" are refused.
bool parseProgramKey(const char* key, int count, int& program) {
    // Three characters at most keep value at 999 or below, so the sum in the loop cannot overflow.
    if (!key || !*key || std::strlen(key) > 3) {
        return false;
    }
    int value = 0;
    for (const char* c = key; *c; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10 + (*c - '0');
    }
    if (value >= count || (key[0] == '0' && key[1] != '\0')) {
        return false;
    }
    program = value;
    return true;
}

namespace {

// ---------------------------------------------------------------- presets

const clap_preset_discovery_provider_descriptor kProviderDescriptor = {
    CLAP_VERSION_IMPLEMENTED, "com.halvane.vorlex.presets", "Vorlex factory programs", kVendor};

struct Provider {
    clap_preset_discovery_provider provider;
    const clap_preset_discovery_indexer* indexer;
};

// Declares one location of the plug-in kind with a null path, since the programs live in the
// module and not in a file. providerMetadata accepts just this pair.
bool providerInit(const clap_preset_discovery_provider* p) {
    const auto* self = static_cast<const Provider*>(p->provider_data);
    const clap_preset_discovery_indexer* indexer = self->indexer;
    if (!indexer || !indexer->declare_location) {
        return false;
    }
    const clap_preset_discovery_location location = {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory programs",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    return indexer->declare_location(indexer, &location);
}

bool providerMetadata(const clap_preset_discovery_provider*, uint32_t kind, const char* location,
                      const clap_preset_discovery_metadata_receiver* r) {
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || !r ||
        !r->begin_preset) {
        return false;
    }
    const std::vector<std::string>& names = programNames();
    // An empty list means the names could not be read, so it is reported as an error and not as a
    // plug-in without presets.
    if (names.empty()) {
        if (r->on_error) {
            r->on_error(r, 0, "the factory programs could not be read");
        }
        return false;
    }
    const clap_universal_plugin_id id = {"clap", kPluginId};
    for (size_t i = 0; i < names.size(); ++i) {
        // The load key is the zero-based index as text: the fifth program gets "4". loadPreset
        // later hands the same text to parseProgramKey.
        const std::string key = std::to_string(i);
        // A refusal ends the listing early but still counts as success. The calls below describe
        // the preset begun here, so they must follow it.
        if (!r->begin_preset(r, names[i].c_str(), key.c_str())) {
            break;
        }
        if (r->add_plugin_id) {
            r->add_plugin_id(r, &id);
        }
        if (r->set_flags) {
            r->set_flags(r, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        }
        if (r->add_creator) {
            r->add_creator(r, kVendor);
        }
        if (r->add_feature) {
            r->add_feature(r, "audio-effect");
        }
    }
    return true;
}

const clap_preset_discovery_provider* providerCreate(const clap_preset_discovery_factory*,
                                                     const clap_preset_discovery_indexer* indexer,
                                                     const char* id) {
    if (!indexer || !id || std::strcmp(id, kProviderDescriptor.id) != 0) {
        return nullptr;
    }
    auto* p = new (std::nothrow) Provider{};
    if (!p) {
        return nullptr;
    }
    p->indexer = indexer;
    p->provider.desc = &kProviderDescriptor;
    // Points back to the whole Provider, because providerInit and the destroy lambda cast this
    // pointer and destroy deletes through it.
    p->provider.provider_data = p;
    p->provider.init = providerInit;
    p->provider.destroy = [](const clap_preset_discovery_provider* pr) {
        delete static_cast<Provider*>(pr->provider_data);
    };
    p->provider.get_metadata = providerMetadata;
    p->provider.get_extension = [](const clap_preset_discovery_provider*,
                                   const char*) -> const void* { return nullptr; };
    return &p->provider;
}

const clap_preset_discovery_factory kPresetFactory = {
    [](const clap_preset_discovery_factory*) -> uint32_t { return 1; },
    [](const clap_preset_discovery_factory*,
       uint32_t index) -> const clap_preset_discovery_provider_descriptor* {
        return index == 0 ? &kProviderDescriptor : nullptr;
    },
    providerCreate,
};

// ---------------------------------------------------------------- plug-ins

const clap_plugin_factory kPluginFactory = {
    [](const clap_plugin_factory*) -> uint32_t { return 1; },
    [](const clap_plugin_factory*, uint32_t index) -> const clap_plugin_descriptor* {
        return index == 0 ? &kDescriptor : nullptr;
    },
    [](const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {
        if (!host || !id || std::strcmp(id, kPluginId) != 0 ||
            !clap_version_is_compatible(host->version)) {
            return nullptr;
        }
        return createPlugin(host);
    },
};

bool entryInit(const char*) {
    std::lock_guard<std::mutex> lock(gInitMutex);
    ++gInitCount;
    return true;
}

void entryDeinit() {
    std::lock_guard<std::mutex> lock(gInitMutex);
    // A surplus deinit leaves the count at 0 instead of driving it negative.
    if (gInitCount > 0) {
        --gInitCount;
    }
}

const void* entryFactory(const char* id) {
    if (!id) {
        return nullptr;
    }
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) {
        return &kPluginFactory;
    }
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0) {
        return &kPresetFactory;
    }
    return nullptr;
}

} // namespace

const clap_preset_discovery_factory* presetDiscoveryFactory() {
    return &kPresetFactory;
}

} // namespace vorlex::clap

// The host looks this object up by its plain name, so it needs C linkage and default visibility;
// extern "C" also gives the const object external linkage.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    CLAP_VERSION_IMPLEMENTED,
    vorlex::clap::entryInit,
    vorlex::clap::entryDeinit,
    vorlex::clap::entryFactory,
};
