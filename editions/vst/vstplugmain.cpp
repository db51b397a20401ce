// SPDX-License-Identifier: MIT
// The plug-in's one exported symbol. Compiled into the plug-in module itself
// (link vorlex_vst_main), since nothing in the module refers to it.

#include "platform/vst/audioeffectx.h"

extern "C" __attribute__((visibility("default"))) AEffect*
VSTPluginMain(audioMasterCallback audioMaster) {
    if (!audioMaster) {
        return nullptr;
    }
    // A host that does not answer the version query is not one we can talk to.
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0) {
        return nullptr;
    }
    AudioEffect* effect = nullptr;
    try {
        effect = createEffectInstance(audioMaster);
    } catch (...) {
        return nullptr;
    }
    if (!effect) {
        return nullptr;
    }
    if (!effect->hasVersion()) {
        if (auto* x = dynamic_cast<AudioEffectX*>(effect)) {
            effect->setVersion(x->getVendorVersion());
        }
    }
    return effect->getAeffect();
}
