// SPDX-License-Identifier: MIT
// The effect's editor window: one background image and a fixed set of controls at fixed
// positions, kept in step with the effect's parameters, its transport and its MIDI learn.
#pragma once

#include "controls/controls.h"
#include "editor/chighlightframe.h"
#include "editor/cvorlexkybd.h"
#include "editor/cvorlexpanner.h"
#include "editor/cvorlexprograms.h"
#include "editor/cvorlexwheel.h"
#include "editor/vorlex_editor_resources.h"
#include "effect/vorlex_editor_link.h"
#include "platform/vst/aeffguieditor.h"

#include <atomic>
#include <cstdint>

class Vorlex;

// Threads. open, close, idle and all mouse handling run on the host's UI thread.
// setParameter, setKeyOn, allKeysOff and highlightControl also arrive from the audio thread
// (automation, learned controllers, incoming notes). There they only store single values into
// the controls (atomic floats and flags, the frame's atomic outline pointer) and set atomic
// dirty flags; texts that need the effect's display strings are marked in an atomic bit set
// and rebuilt by idle. The frame's look-up tables are filled during open and never change
// while the window is open. The audio thread never takes a lock, never waits and never
// touches X: it counts itself in and out of the window (an atomic counter) around every such
// call, and close, on the UI thread, clears the open flag and waits for that count to reach
// zero before it destroys the frame.
class VorlexEditor : public AEffGUIEditor, public CHVControlListener, public VorlexEditorLink {
public:
    // Tags of the controls that edit no parameter: clear of every parameter id
    // (ids grow at the end) and of the read-outs' 1000 + id.
    enum {
        kTagSplash = 901,
        kTagWheel = 902,
        kTagRandomize = 903,
        kTagKeyboard = 904,
        kTagProgram = 905,
        kReadoutIdBase = 1000,
    };

    explicit VorlexEditor(AudioEffect* effect);
    ~VorlexEditor() override;

    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    // From the effect after every parameter change, from any thread; value on the VST scale.
    void setParameter(int32_t index, float value) override;

    // Listener side: the window's controls report here (UI thread).
    void valueChanged(CControl* control) override;
    void valueChanged(long tag, float value) override;
    long controlModifierClicked(CControl* control, long button) override;

    // Edit gestures reach the host only for parameter ids.
    void beginEdit(long index) override;
    void endEdit(long index) override;

    // Rebuilds the read-out under a slider: display text and unit label (UI thread).
    void updateValueDisplay(int index);
    void highlightControl(long tag, bool on) override;
    void setKeyOn(signed char key, bool on) override;
    void allKeysOff() override;
    AEffEditor* asEditor() override { return this; }
    // The host's scale (UI thread); always taken.
    bool setContentScale(float scale) override;

    bool isOpened() const { return opened.load(std::memory_order_acquire); }
    CVorlexHighlightFrame* getHighlightFrame() const { return highlightFrame; }
    CVorlexWheel* getWheel() const { return wheel; }
    CHVFilterControl* getLowpassDisplay() const { return lowpassDisplay; }
    CHVFilterControl* getHighpassDisplay() const { return highpassDisplay; }
    CVorlexPanner* getPanner() const { return panner; }
    CVorlexKybd* getKeyboard() const { return keyboard; }
    CVorlexProgramSelector* getProgramSelector() const { return programSelector; }
    CBitmap* getBackground() const { return background; }
    CTypeplateResource* getValueFont() const { return valueFont; }
    CTypeplateResource* getReadoutFont() const { return readoutFont; }

private:
    // Counts the caller in while it uses the window from another thread.
    class WindowUse {
    public:
        explicit WindowUse(VorlexEditor& e) : editor(e) {
            editor.users.fetch_add(1, std::memory_order_seq_cst);
        }
        ~WindowUse() { editor.users.fetch_sub(1, std::memory_order_seq_cst); }
        bool open() const { return editor.opened.load(std::memory_order_seq_cst); }

    private:
        VorlexEditor& editor;
    };

    Vorlex* vorlex() const;
    void markText(int index);
    void endWheelGestures();
    // Rebuilds the texts marked since the last time (UI thread).
    void refreshTexts();
    // Shows the effect's present program and the names of all (UI thread).
    void syncPrograms();

    // Shared with every editor of the process; the image and font pointers below are its.
    VorlexEditorResources* resources;
    CVorlexWheel* wheel = nullptr;
    CBitmap* background = nullptr;
    CHVFilterControl* lowpassDisplay = nullptr;
    CHVFilterControl* highpassDisplay = nullptr;
    CVorlexPanner* panner = nullptr;
    CVorlexKybd* keyboard = nullptr;
    CTypeplateResource* valueFont = nullptr;
    CTypeplateResource* readoutFont = nullptr;
    CTypeplateResource* programFont = nullptr;
    CVorlexProgramSelector* programSelector = nullptr;
    std::atomic<bool> opened{false};

    CVorlexHighlightFrame* highlightFrame = nullptr;
    std::atomic<int> users{0};
    std::atomic<uint64_t> pendingTexts{0};
    uint64_t wheelGestures = 0; // ids with an open gesture from a wheel drag (UI thread)
};
static_assert(VorlexEditor::kTagWheel == CVorlexHighlightFrame::kWheelTag,
              "the frame outlines the wheel under the editor's wheel tag");
