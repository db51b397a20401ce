// SPDX-License-Identifier: MIT
// The plug-in's factory: one Vorlex per host instance, with its editor when
// the module is built with one.
#include <new>

#include "effect/vorlex.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
#ifdef VORLEX_WITH_EDITOR
    VorlexEditorFactory factory = &createVorlexEditor;
#else
    VorlexEditorFactory factory = nullptr;
#endif
    Vorlex* effect = new (std::nothrow) Vorlex(audioMaster, factory);
    if (effect && !effect->hasBuffers()) {
        delete effect; // no memory for the capture buffers: no effect
        return nullptr;
    }
    return effect;
}
