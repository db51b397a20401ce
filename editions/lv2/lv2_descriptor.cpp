// SPDX-License-Identifier: MIT
// The plug-in's LV2 descriptor, over the effect linked into the same binary.
#include "editions/lv2/lv2_plugin.h"

#include <cstring>

// Exposes one Plugin to LV2 hosts through a table of C callbacks. The handle from instantiate is
// the Plugin itself, which the later callbacks cast back and forward to until cleanup deletes it.
// State saving is reached separately, through extensionData.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

namespace vorlex::lv2 {

namespace {

Plugin* self(LV2_Handle h) {
    return static_cast<Plugin*>(h);
}

// Null, when create refuses the rate or the effect's control or channel counts, tells the host
// that instantiation failed.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    return Plugin::create(rate, features, &VSTPluginMain);
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
    self(h)->connect(port, data);
}

void activate(LV2_Handle h) {
    self(h)->activate();
}

void run(LV2_Handle h, uint32_t frames) {
    self(h)->run(frames);
}

void deactivate(LV2_Handle h) {
    self(h)->deactivate();
}

void cleanup(LV2_Handle h) {
    delete self(h);
}

LV2_State_Status saveState(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                           uint32_t, const LV2_Feature* const*) {
    return self(h)->save(store, handle);
}

LV2_State_Status restoreState(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
    return self(h)->restore(retrieve, handle);
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
    // Compared as text, since no URID map reaches this call; other URIs get null, meaning
    // unsupported.
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) {
        return &kStateInterface;
    }
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

} // namespace

} // namespace vorlex::lv2

// Hosts count up from index 0 until they get null, so index 1 ends the list.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &vorlex::lv2::kDescriptor : nullptr;
}
