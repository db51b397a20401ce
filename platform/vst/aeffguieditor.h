// The editor base for a bitmap window on the VST 2.4 layer: it reports the window's size to
// the host, owns the frame while the window is open, lets the host's idle reach the frame and
// passes the frame's edit gestures on to the host through the effect.
#pragma once

#include "platform/gui/cframe.h"
#include "platform/vst/audioeffectx.h"

class AEffGUIEditor : public AEffEditor, public VSTGUIEditorInterface {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    // Releases the frame if the window is still open; the effect may already be half gone,
    // so nothing here calls it.
    ~AEffGUIEditor() override;

    // Answers rect, which a subclass sets in its constructor: valid before the first open.
    bool getRect(ERect** rect) override;
    // open(ptr) is the base's: ptr is the host's parent window (an X11 Window id), and a
    // subclass builds frame in it.
    // Releases the frame (frame is cleared first); a second close finds none.
    void close() override;
    // Lets the frame handle its X events and redraw what is dirty.
    void idle() override;

    // The effect tells its editor of every parameter change (VST scale).
    virtual void setParameter(int32_t index, float value);

    // Edit gestures from the frame reach the host as audioMasterBeginEdit/EndEdit.
    void beginEdit(long index) override;
    void endEdit(long index) override;

    long getKnobMode() const override { return knobMode; }
    static void setKnobMode(long mode) { knobMode = mode; }

    CFrame* getFrame() const { return frame; }
    const ERect& getEditorRect() const { return rect; }

protected:
    CFrame* frame = nullptr;
    ERect rect{0, 0, 0, 0};

private:
    static long knobMode;
};
