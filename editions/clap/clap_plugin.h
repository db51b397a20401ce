// SPDX-License-Identifier: MIT
// The CLAP edition's pieces, shared between the entry and the plug-in instance.
#pragma once

#include <string>
#include <vector>

#include "editions/clap/clap_abi.h"
#include "platform/vst/aeffect.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

namespace vorlex::clap {

extern const clap_plugin_descriptor kDescriptor;

// A new instance for `host`; it calls nothing of the host until its init.
const clap_plugin* createPlugin(const clap_host* host);

// The effect's program names, read once from an effect of our own.
const std::vector<std::string>& programNames();

// The preset-discovery factory.
const clap_preset_discovery_factory* presetDiscoveryFactory();

// A program number from a load key: decimal "0" to "31" only.
bool parseProgramKey(const char* key, int count, int& program);

} // namespace vorlex::clap
