// SPDX-License-Identifier: MIT
// The frame: the editor's window, holding every view.
#pragma once

#include "platform/gui/ccontrols.h"
#include "platform/gui/cview.h"
#include "platform/gui/x11window.h"

#include <memory>
#include <vector>

// What the frame tells its editor.
class VSTGUIEditorInterface {
public:
    virtual ~VSTGUIEditorInterface() = default;
    // Edit gestures of the control with this tag.
    virtual void beginEdit(long index) { (void)index; }
    virtual void endEdit(long index) { (void)index; }
    virtual long getKnobMode() const { return 0; }
};

// Owns its views: addView takes the caller's reference, and the frame forgets every view when
// it is destroyed. Draws everything into a back buffer; idle() redraws the dirty views there and
// copies what changed to the window.
//
// With a parent window (the X11 Window id the host gives) the frame makes a child window
// inside it, on the Display connection of the thread that makes the frame (the host's UI
// thread), which the frames made on that thread share; a frame is run on the thread that made
// it, and has no thread of its own. X errors on that connection
// never end the process, and a parent destroyed before the frame is survived. Without a parent
// window (or when no X display can be opened) the frame works offscreen: the same drawing and
// mouse handling, driven by renderOffscreen() and the synthetic mouse calls.
//
// Scale. Views, their rects and the mouse live in design pixels; the frame draws them into a
// back buffer (and window) of round(size * scale) device pixels through one transform, and maps
// device positions of the mouse back with floor(device / scale).
class CFrame : public CView, private X11WindowEvents {
public:
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 4.0;
    // As a frame's scale: the desktop's (desktopScaleFactor), read on the window's own
    // connection; 1 offscreen.
    static constexpr double kDesktopScale = -1.0;
    // Into [1, 4]; NaN gives 1.
    static double clampScale(double scale);

    CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor,
           double scale = 1.0);
    static CFrame* createOffscreen(CCoord width, CCoord height,
                                   VSTGUIEditorInterface* editor = nullptr, double scale = 1.0);
    ~CFrame() override;
    CFrame(const CFrame&) = delete;

    // True when a child X window exists and is alive.
    bool isWindowOpen() const;
    bool isOffscreen() const { return !isWindowOpen(); }

    // Views, drawn in the order added (later ones on top).
    virtual bool addView(CView* view);
    // Takes the view out; with withForget the frame's reference is released.
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    long getNbViews() const { return static_cast<long>(views.size()); }
    CView* getView(long index) const;
    // The topmost visible view containing where, or null.
    virtual CView* getViewAt(const CPoint& where) const;

    virtual void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    // While set, the modal view is drawn above all views and is the only one that gets the
    // mouse. The frame holds a reference while it is modal. Fails while another one is set.
    virtual bool setModalView(CView* view);
    CView* getModalView() const { return modalView; }

    // Forwarded to the editor.
    virtual void beginEdit(long tag);
    virtual void endEdit(long tag);
    VSTGUIEditorInterface* getEditor() const { return editor; }
    virtual long getKnobMode() const;

    // Background and every visible view (the modal view last), each clipped to its own rect.
    void draw(CDrawContext* context) override;
    // The same, limited to updateRect.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void invalid() override;
    // Redraw this area at the next idle.
    void invalidRect(const CRect& rect);
    bool isDirty() const override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return nullptr; }

    // Handles pending X events, redraws the dirty views into the back buffer and copies what
    // changed to the window.
    virtual void idle();

    // Device scale; the back buffer and the window follow a change, and everything is redrawn.
    // Answers whether the scale changed.
    bool setScale(double scale);
    double getScale() const { return scale; }
    int getDeviceWidth() const;
    int getDeviceHeight() const;
    // The design pixel under a device pixel, and the device pixel at a design pixel's centre.
    CPoint deviceToDesign(const CPoint& device) const;
    CPoint designToDevice(const CPoint& design) const;

    // Mouse events in design coordinates.
    CMouseEventResult mouseDown(const CPoint& where, long buttons);
    CMouseEventResult mouseMoved(const CPoint& where, long buttons);
    CMouseEventResult mouseUp(const CPoint& where, long buttons);
    // One wheel notch is distance 1 (up) or -1 (down). Goes to the view under the pointer (only
    // the modal view while one is set), never during a press.
    CMouseEventResult mouseWheel(const CPoint& where, float distance, long buttons);
    // The same in device (window) pixels, as the X events arrive.
    CMouseEventResult deviceMouseDown(const CPoint& device, long buttons);
    CMouseEventResult deviceMouseMoved(const CPoint& device, long buttons);
    CMouseEventResult deviceMouseUp(const CPoint& device, long buttons);
    CMouseEventResult deviceMouseWheel(const CPoint& device, float distance, long buttons);
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    // The view that took the present press, or null.
    CView* getMouseDownView() const { return mouseDownView; }

    // Pointer and cursor. Window positions are design pixels; screen positions are root-window
    // device pixels. Offscreen, the frame keeps a simulated pointer whose screen position is its
    // window position in device pixels.
    bool getCurrentMouseLocation(CPoint& where) const;
    bool getScreenMousePosition(CPoint& where) const;
    void setScreenMousePosition(const CPoint& where);
    void hideCursor();
    void showCursor();
    bool isCursorHidden() const { return cursorHidden; }

    // The frame's X11 window id (0 offscreen) and the parent the host gave.
    unsigned long getWindow() const;
    void* getSystemWindow() const { return systemWindow; }

    // Offscreen use: redraws what is dirty now, as idle does, without X.
    void renderOffscreen();
    // Redraws everything.
    void renderAll();
    // Straight colour of a back-buffer (device) pixel; transparent black outside.
    CColor getPixel(CCoord x, CCoord y) const;
    bool writePNG(const char* path) const;
    cairo_surface_t* getBackBuffer() const { return backBuffer; }

    // True while the dirty views, already marked clean, are being drawn.
    bool isRedrawingDirty() const { return redrawingDirty; }

    // While set, every bitmap drawn into the back buffer is recorded there.
    void setBitmapDrawLog(std::vector<BitmapDrawRecord>* log) { bitmapDrawLog = log; }

protected:
    // Draws the dirty views into the back buffer; returns the area redrawn.
    CRect redrawDirty();

private:
    // Marks the mouse calls that come from device positions, so that the simulated screen
    // position keeps the device pixel.
    class DeviceEvent {
    public:
        DeviceEvent(CFrame& f, const CPoint& device) : frame(f) {
            frame.simulatedScreen = device;
            frame.deviceEvent = true;
        }
        ~DeviceEvent() { frame.deviceEvent = false; }
        DeviceEvent(const DeviceEvent&) = delete;
        DeviceEvent& operator=(const DeviceEvent&) = delete;

    private:
        CFrame& frame;
    };

    void notePointer(const CPoint& where);
    // False when the background is drawn pixel for pixel from one of its sets.
    bool drawScaledBackground(CDrawContext* context);
    void collectDirty(std::vector<CRect>& rects);
    void copyToWindow(const CRect& device);
    void windowExposed(const CRect& rect) override;
    void windowButtonDown(const CPoint& where, long buttons) override;
    void windowButtonUp(const CPoint& where, long buttons) override;
    void windowMotion(const CPoint& where, long buttons) override;
    void windowWheel(const CPoint& where, float distance, long buttons) override;

    void* systemWindow;
    VSTGUIEditorInterface* editor;
    std::vector<CView*> views;
    CView* focusView = nullptr;
    CView* modalView = nullptr;
    CView* mouseDownView = nullptr;
    std::vector<CRect> invalidRects;
    bool wholeInvalid = true;
    bool redrawingDirty = false;
    cairo_surface_t* backBuffer = nullptr;
    bool cursorHidden = false;
    CPoint simulatedPointer;
    CPoint simulatedScreen;
    bool deviceEvent = false;
    double scale = 1.0;
    std::vector<BitmapDrawRecord>* bitmapDrawLog = nullptr;
    std::vector<CRect> exposed; // device pixels
    std::vector<CRect> copied;  // device pixels sent to the window by the last redraw
    std::unique_ptr<X11Window> window;
};
