// SPDX-License-Identifier: MIT
// What the effect needs of its editor. The editor implements this next to its
// AEffEditor base; the effect hands asEditor() to the VST base, which owns and
// deletes it. Calls may come from the audio thread (parameter changes from
// MIDI, lit keys, the learn outline), so an editor stores the values and draws
// them at its next idle; it never blocks the caller.
#pragma once

#include <cstdint>

class AEffEditor;
class Vorlex;

class VorlexEditorLink {
public:
    virtual ~VorlexEditorLink() = default;

    // The same object as the VST base sees it.
    virtual AEffEditor* asEditor() = 0;

    // A parameter changed (also ids above 39); value on the VST scale.
    virtual void setParameter(int32_t index, float value) = 0;
    // Outlines (on) or unmarks the control of a parameter waiting to learn.
    virtual void highlightControl(long tag, bool on) = 0;
    // Lights or darkens key 0..16 of the keyboard (note - 48).
    virtual void setKeyOn(signed char key, bool on) = 0;
    virtual void allKeysOff() = 0;
    // The host's scale for the window (UI thread); false when the editor cannot scale.
    virtual bool setContentScale(float scale) {
        (void)scale;
        return false;
    }
};

// Builds the editor of an effect under construction (no window yet). The
// effect's fields are all set up when it is called; returning null means the
// effect has no editor.
using VorlexEditorFactory = VorlexEditorLink* (*)(Vorlex* effect);

// Defined by the editor library; the plug-in entry passes it to the effect
// when it is built with VORLEX_WITH_EDITOR.
VorlexEditorLink* createVorlexEditor(Vorlex* effect);
