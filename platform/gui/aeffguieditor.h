// The editor base for a bitmap window on the VST 2.4 layer: owns the frame while the window
// is open, forwards the frame's edit gestures to the effect and lets the host's idle reach the
// frame.
#pragma once

#include "platform/gui/vstgui.h"
#include "platform/vst/audioeffectx.h"

class AEffGUIEditor : public AEffEditor, public VSTGUIEditorInterface {
public:
    explicit AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {}
    ~AEffGUIEditor() override {
        if (frame) {
            CFrame* f = frame;
            frame = nullptr;
            f->forget();
        }
    }

    bool getRect(ERect** r) override {
        if (!r)
            return false;
        *r = &rect;
        return true;
    }
    bool open(void* ptr) override { return AEffEditor::open(ptr); }
    void close() override { AEffEditor::close(); }
    void idle() override {
        if (frame)
            frame->idle();
    }
    // The effect tells the editor of every parameter change.
    virtual void setParameter(int32_t index, float value) {
        (void)index;
        (void)value;
    }

    void beginEdit(long index) override {
        if (effect)
            effect->beginEdit(static_cast<int32_t>(index));
    }
    void endEdit(long index) override {
        if (effect)
            effect->endEdit(static_cast<int32_t>(index));
    }
    long getKnobMode() const override { return knobMode; }
    static void setKnobMode(long mode) { knobMode = mode; }

    CFrame* getFrame() const { return frame; }

protected:
    ERect rect{0, 0, 0, 0};
    CFrame* frame = nullptr;
    static inline long knobMode = 0;
};
