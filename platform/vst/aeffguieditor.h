// SPDX-License-Identifier: MIT
// The editor base for a bitmap window on the VST 2.4 layer: it reports the window's size to
// the host, owns the frame while the window is open, lets the host's idle reach the frame and
// passes the frame's edit gestures on to the host through the effect.
//
// Scale. The window is the design size times a scale of 1 to 4: the host's, when it gave one
// (setContentScale), else the desktop's (Xft.dpi, then GDK_SCALE) read when a window opens or
// the host first asks for the size. A change while the window is open resizes the frame and
// asks the host to resize at the next idle, once however many changes came in between.
#pragma once

#include "platform/gui/cframe.h"
#include "platform/vst/audioeffectx.h"

class AEffGUIEditor : public AEffEditor, public VSTGUIEditorInterface {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    // Releases the frame if the window is still open; the effect may already be half gone,
    // so nothing here calls it.
    ~AEffGUIEditor() override;

    // Answers rect: the design size (set by a subclass in its constructor) at the present scale;
    // valid before the first open.
    bool getRect(ERect** rect) override;
    // open(ptr) is the base's: ptr is the host's parent window (an X11 Window id), and a
    // subclass builds frame in it.
    // Releases the frame (frame is cleared first); a second close finds none.
    void close() override;
    // Applies a scale changed since the last idle, then lets the frame handle its X events and
    // redraw what is dirty.
    void idle() override;

    // The host's scale, clamped to 1 ... 4 (NaN gives 1); it overrides the desktop's from now on.
    void setContentScale(double scale);
    // The scale rect is reported at (the window's once the pending change is applied).
    double getContentScale() const { return scale; }
    bool hasHostScale() const { return hostScaleGiven; }

    // The effect tells its editor of every parameter change (VST scale).
    virtual void setParameter(int32_t index, float value);

    // Edit gestures from the frame reach the host as audioMasterBeginEdit/EndEdit.
    void beginEdit(long index) override;
    void endEdit(long index) override;

    // Each editor's own: instances are made on any thread, so nothing here is process-wide.
    long getKnobMode() const override { return knobMode; }
    void setKnobMode(long mode) { knobMode = mode; }

    CFrame* getFrame() const { return frame; }
    const ERect& getEditorRect() const { return rect; }

protected:
    void setDesignSize(int width, int height);
    int getDesignWidth() const { return designWidth; }
    int getDesignHeight() const { return designHeight; }
    // Before a subclass builds its frame: the scale to build it at, CFrame::kDesktopScale when
    // the frame is to read the desktop's; then the subclass reports the scale the frame read.
    double scaleForOpen(bool hasParentWindow);
    void desktopScaleTaken(double frameScale);

    CFrame* frame = nullptr;
    ERect rect{0, 0, 0, 0};

private:
    void updateRect();
    void applyPendingScale();

    int designWidth = 0;
    int designHeight = 0;
    double scale = 1.0;
    bool hostScaleGiven = false;
    bool desktopScaleRead = false;
    long knobMode = 0;
};
