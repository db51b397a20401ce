// SPDX-License-Identifier: MIT
#include "editions/clap/clap_x11.h"

#include <X11/Xlib.h>

namespace vorlex::clap {
namespace {

// Errors on our connection are expected (a window the host already destroyed) and
// counted; everyone else's go to the handler installed before.
Display* gChecked = nullptr;
int gErrors = 0;
XErrorHandler gPrevious = nullptr;

int onError(Display* d, XErrorEvent* e) {
    if (d == gChecked) {
        ++gErrors;
        return 0;
    }
    return gPrevious ? gPrevious(d, e) : 0;
}

// Runs `calls` on `d` and answers whether the server reported no error for them.
template <typename F> bool withoutErrors(Display* d, F calls) {
    gChecked = d;
    gErrors = 0;
    gPrevious = XSetErrorHandler(onError);
    calls();
    XSync(d, False);
    XSetErrorHandler(gPrevious);
    gChecked = nullptr;
    return gErrors == 0;
}

} // namespace

bool X11Watch::open() {
    if (!display) {
        display = XOpenDisplay(nullptr);
    }
    return display != nullptr;
}

void X11Watch::close() {
    if (display) {
        XCloseDisplay(static_cast<Display*>(display));
    }
    display = nullptr;
}

int X11Watch::fd() const {
    return display ? ConnectionNumber(static_cast<Display*>(display)) : -1;
}

bool X11Watch::windowExists(unsigned long window) {
    auto* d = static_cast<Display*>(display);
    if (!d || window == 0) {
        return false;
    }
    XWindowAttributes a;
    Status ok = 0;
    return withoutErrors(d, [&] { ok = XGetWindowAttributes(d, window, &a); }) && ok != 0;
}

void X11Watch::watch(unsigned long parent) {
    auto* d = static_cast<Display*>(display);
    if (!d || parent == 0) {
        return;
    }
    withoutErrors(d, [&] {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &count)) {
            return;
        }
        // Button presses can be selected by one client only: the editor has them.
        for (unsigned i = 0; i < count; ++i) {
            XSelectInput(d, children[i],
                         ExposureMask | PointerMotionMask | ButtonReleaseMask | EnterWindowMask |
                             LeaveWindowMask | KeyPressMask | KeyReleaseMask);
        }
        if (children) {
            XFree(children);
        }
    });
}

void X11Watch::drain() {
    auto* d = static_cast<Display*>(display);
    if (!d) {
        return;
    }
    // A round trip: the server has then also written this event's copy to the editor's
    // connection, so the idle that follows finds it there.
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
    }
}

} // namespace vorlex::clap
