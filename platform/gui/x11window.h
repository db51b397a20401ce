// SPDX-License-Identifier: MIT
// The frame's X11 window: a child of the host's window on the Display connection of the thread
// that opens it (shared by the windows opened on that thread, closed with the last of them), and
// the process-wide X error handlers that keep a failing connection from ending the host.
#pragma once

#include "platform/gui/cgeometry.h"

#include <memory>

typedef struct _cairo_surface cairo_surface_t;

// What the window reports from its event queue, in window (device) pixels; buttons are the
// kit's flags.
class X11WindowEvents {
public:
    virtual ~X11WindowEvents() = default;
    virtual void windowExposed(const CRect& rect) = 0;
    virtual void windowButtonDown(const CPoint& where, long buttons) = 0;
    virtual void windowButtonUp(const CPoint& where, long buttons) = 0;
    virtual void windowMotion(const CPoint& where, long buttons) = 0;
    // One notch of the wheel; up is positive.
    virtual void windowWheel(const CPoint& where, float distance, long buttons) = 0;
};

// Touched only from the thread that opened it, as are the other windows on its connection. Every
// call on a window that is not open, or whose connection or parent is gone, does nothing.
class X11Window {
public:
    X11Window();
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Takes the thread's Display connection, opening it when the thread has none (open does
    // this when it has not been done); false when no display opens. A window that is open is
    // closed first.
    bool connect();
    // The desktop's scale (see desktopScaleFactor) as the connection's resources give it; the
    // string came with the connection, so reading it sends nothing to the server.
    double desktopScale() const;
    // A mapped child of parent at (0, 0), width x height pixels, on the thread's connection;
    // false when no display opens or the parent is not a window.
    bool open(unsigned long parent, int width, int height);
    void close();
    bool usable() const;
    unsigned long window() const;
    void resize(int width, int height);

    // Copies rect of an opaque ARGB32 surface to the same place in the window.
    void put(cairo_surface_t* buffer, const CRect& rect);
    // Hands every pending event to sink; consecutive moves come as the latest one.
    void pollEvents(X11WindowEvents& sink);
    void flush();

    bool pointerInWindow(CPoint& where) const;
    bool pointerOnScreen(CPoint& where) const;
    void warpPointer(const CPoint& screen);
    void hideCursor();
    void showCursor();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The desktop's scale: Xft.dpi of the X server's resources (96 is 1), else GDK_SCALE, else 1;
// clamped to 1 ... 4. Reads on the thread's connection, opened for the moment when there is none.
double desktopScaleFactor();
// The same from a resource string (null: none).
double desktopScaleOf(const char* resources);
// The scale a resource string's Xft.dpi gives, or 0 when it has none that is usable.
double scaleFromXResources(const char* resources);
// The scale a GDK_SCALE value gives, or 0 when it is not a usable number.
double scaleFromGdkScale(const char* value);
