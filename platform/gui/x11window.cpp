// SPDX-License-Identifier: MIT
#include "platform/gui/x11window.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <cairo.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------------------------
// X error handling. Xlib's error handlers are process-wide and shared with the host, so ours
// answer only for our own connections and pass everything else to the handlers installed
// before them. They are installed while any frame has a connection and taken out when the last
// one goes, so that nothing points into the plug-in after it is unloaded.

namespace {

struct ConnectionState {
    Display* display;
    int errors;
    int lastError;
    unsigned long lastErrorSerial; // of the request that failed last
    bool ioError;
};

// gConnectionsMutex guards the list and is the only lock the handlers take; it is never held
// across an Xlib call. gInstallMutex serialises installing and removing the handlers (Xlib
// calls) and is taken before gConnectionsMutex, never inside a handler.
std::mutex gConnectionsMutex;
std::mutex gInstallMutex;
std::vector<ConnectionState> gConnections;
std::atomic<XErrorHandler> gPreviousErrorHandler{nullptr};
std::atomic<XIOErrorHandler> gPreviousIOErrorHandler{nullptr};
bool gErrorHandlerInstalled = false;
bool gIOErrorHandlerInstalled = false;

int onXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard<std::mutex> lock(gConnectionsMutex);
        for (ConnectionState& c : gConnections) {
            if (c.display == display) {
                ++c.errors;
                c.lastError = event ? event->error_code : 0;
                c.lastErrorSerial = event ? event->serial : 0;
                return 0;
            }
        }
    }
    if (XErrorHandler previous = gPreviousErrorHandler.load()) {
        return previous(display, event);
    }
    return 0;
}

bool markLost(Display* display) {
    std::lock_guard<std::mutex> lock(gConnectionsMutex);
    for (ConnectionState& c : gConnections) {
        if (c.display == display) {
            c.ioError = true;
            return true;
        }
    }
    return false;
}

// A lost connection (the X server went away) must not end the host. Xlib's default I/O error
// handler exits, so ours marks our own connections lost and returns (every later call on them
// is skipped); other connections get the handler installed before ours.
int onXIOError(Display* display) {
    if (markLost(display)) {
        return 0;
    }
    if (XIOErrorHandler previous = gPreviousIOErrorHandler.load()) {
        return previous(display);
    }
    return 0;
}

// Called after the I/O error handler on our own connections; returning keeps the process.
void onXIOErrorExit(Display* display, void* userData) {
    (void)userData;
    markLost(display);
}

void registerConnection(Display* display) {
    std::lock_guard<std::mutex> install(gInstallMutex);
    {
        std::lock_guard<std::mutex> lock(gConnectionsMutex);
        gConnections.push_back(ConnectionState{display, 0, 0, 0, false});
    }
    if (!gErrorHandlerInstalled) {
        gPreviousErrorHandler.store(XSetErrorHandler(onXError));
        gErrorHandlerInstalled = true;
    }
    if (!gIOErrorHandlerInstalled) {
        gPreviousIOErrorHandler.store(XSetIOErrorHandler(onXIOError));
        gIOErrorHandlerInstalled = true;
    }
}

void unregisterConnection(Display* display) {
    std::lock_guard<std::mutex> install(gInstallMutex);
    {
        std::lock_guard<std::mutex> lock(gConnectionsMutex);
        gConnections.erase(
            std::remove_if(gConnections.begin(), gConnections.end(),
                           [display](const ConnectionState& c) { return c.display == display; }),
            gConnections.end());
        if (!gConnections.empty()) {
            return;
        }
    }
    // A handler someone installed over ours may chain to ours: then theirs stays in place,
    // and ours stays installed underneath, passing everything on.
    if (gErrorHandlerInstalled) {
        XErrorHandler current = XSetErrorHandler(gPreviousErrorHandler.load());
        if (current == onXError) {
            gErrorHandlerInstalled = false;
            gPreviousErrorHandler.store(nullptr);
        } else {
            XSetErrorHandler(current);
        }
    }
    if (gIOErrorHandlerInstalled) {
        XIOErrorHandler current = XSetIOErrorHandler(gPreviousIOErrorHandler.load());
        if (current == onXIOError) {
            gIOErrorHandlerInstalled = false;
            gPreviousIOErrorHandler.store(nullptr);
        } else {
            XSetIOErrorHandler(current);
        }
    }
}

int connectionErrors(Display* display, bool* ioError) {
    std::lock_guard<std::mutex> lock(gConnectionsMutex);
    for (const ConnectionState& c : gConnections) {
        if (c.display == display) {
            if (ioError) {
                *ioError = c.ioError;
            }
            return c.errors;
        }
    }
    if (ioError) {
        *ioError = false;
    }
    return 0;
}

// Whether a request from serial on has failed (the connection's errors arrive in order).
bool failedSince(Display* display, unsigned long serial) {
    std::lock_guard<std::mutex> lock(gConnectionsMutex);
    for (const ConnectionState& c : gConnections) {
        if (c.display == display) {
            return c.errors > 0 && c.lastErrorSerial >= serial;
        }
    }
    return false;
}

// One connection per thread and display name, shared by the windows opened there and closed
// with the last of them: a further window opens without the round trips of a connection of its
// own. The windows sharing one are run on that thread, so the connection is used by one thread
// only. Events read while one window polls wait in the queue of the window they are for.
struct SharedDisplay {
    Display* display = nullptr;
    std::thread::id thread;
    std::string name;
    int users = 0;
    std::vector<Window> windows;
    std::vector<XEvent> queued; // read by another window's poll, in the order they came
};

// Guards the list and the counts of its entries; never held across an Xlib call.
std::mutex gSharedMutex;
std::vector<SharedDisplay*> gShared;

std::string displayName() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

long buttonsFromState(unsigned int state) {
    long b = 0;
    if (state & Button1Mask) {
        b |= kLButton;
    }
    if (state & Button2Mask) {
        b |= kMButton;
    }
    if (state & Button3Mask) {
        b |= kRButton;
    }
    if (state & ShiftMask) {
        b |= kShift;
    }
    if (state & ControlMask) {
        b |= kControl;
    }
    if (state & Mod1Mask) {
        b |= kAlt;
    }
    if (state & Mod4Mask) {
        b |= kApple;
    }
    return b;
}

long buttonFlag(unsigned int button) {
    switch (button) {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The window.

struct X11Window::Impl {
    void deliver(XEvent& e, X11WindowEvents& sink, bool fromServer);
    void queueForOther(const XEvent& e);

    SharedDisplay* shared = nullptr;
    Display* display = nullptr; // shared's
    Window window = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    bool windowAlive = false;
    std::vector<CRect> exposed;

    bool usable() const {
        if (!display || !windowAlive) {
            return false;
        }
        bool io = false;
        connectionErrors(display, &io);
        return !io;
    }
    bool connectionLost() const {
        bool io = false;
        if (display) {
            connectionErrors(display, &io);
        }
        return io;
    }

    bool connect() {
        if (shared) {
            return true;
        }
        const std::thread::id self = std::this_thread::get_id();
        const std::string name = displayName();
        {
            std::lock_guard<std::mutex> lock(gSharedMutex);
            for (SharedDisplay* d : gShared) {
                bool lost = false;
                connectionErrors(d->display, &lost);
                if (d->thread == self && d->name == name && !lost) {
                    ++d->users;
                    shared = d;
                    display = d->display;
                    return true;
                }
            }
        }
        Display* opened = XOpenDisplay(nullptr);
        if (!opened) {
            return false;
        }
        registerConnection(opened);
        XSetIOErrorExitHandler(opened, onXIOErrorExit, nullptr);
        // Room in the socket for a whole window's pixels at scale 2 (the system may grant
        // less, net.core.wmem_max), so that the host's UI thread hands a first draw over at once
        // instead of waiting, piece by piece, for a busy server to read it.
        int bytes = 8 << 20;
        setsockopt(ConnectionNumber(opened), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        auto* d = new SharedDisplay;
        d->display = opened;
        d->thread = self;
        d->name = name;
        d->users = 1;
        {
            std::lock_guard<std::mutex> lock(gSharedMutex);
            gShared.push_back(d);
        }
        shared = d;
        display = opened;
        return true;
    }

    bool open(Window parent, const CRect& rect) {
        if (!connect()) {
            return false;
        }
        const unsigned long first = NextRequest(display);

        XSetWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        attributes.background_pixmap = None;
        attributes.border_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | StructureNotifyMask;
        const unsigned w = static_cast<unsigned>(std::max<CCoord>(1, rect.width()));
        const unsigned h = static_cast<unsigned>(std::max<CCoord>(1, rect.height()));
        window =
            XCreateWindow(display, parent, static_cast<int>(rect.left), static_cast<int>(rect.top),
                          w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixmap | CWBorderPixel | CWEventMask, &attributes);
        // The server answers in order: an error of the creation (a parent that is no window)
        // has reached the handler by the time this reply arrives. Errors of earlier requests
        // (another window's on the same connection) do not count.
        XWindowAttributes wa;
        const bool got = window && XGetWindowAttributes(display, window, &wa);
        if (failedSince(display, first) || !got) {
            window = 0;
            close();
            return false;
        }
        windowAlive = true;
        {
            std::lock_guard<std::mutex> lock(gSharedMutex);
            shared->windows.push_back(window);
        }
        root = wa.root;
        visual = wa.visual;
        depth = wa.depth;
        gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        XFlush(display);
        return true;
    }

    // Copies rect of the back buffer (premultiplied ARGB, opaque) to the window.
    void put(cairo_surface_t* buffer, const CRect& rect) {
        const int bw = cairo_image_surface_get_width(buffer);
        const int bh = cairo_image_surface_get_height(buffer);
        const int stride = cairo_image_surface_get_stride(buffer);
        unsigned char* data = cairo_image_surface_get_data(buffer);
        if (!data || !gc) {
            return;
        }
        const int x = static_cast<int>(rect.left), y = static_cast<int>(rect.top);
        const int w = static_cast<int>(std::min<CCoord>(rect.width(), bw - x));
        const int h = static_cast<int>(std::min<CCoord>(rect.height(), bh - y));
        if (w <= 0 || h <= 0 || x < 0 || y < 0) {
            return;
        }
        const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 &&
                            visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
        if (direct) {
            // The buffer's own pixels are the window's: the rect is sent straight from it.
            XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                         reinterpret_cast<char*>(data), static_cast<unsigned>(bw),
                                         static_cast<unsigned>(bh), 32, stride);
            if (!image) {
                return;
            }
            const bool sameLayout = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
            if (sameLayout) {
                XPutImage(display, window, gc, image, x, y, x, y, static_cast<unsigned>(w),
                          static_cast<unsigned>(h));
            }
            image->data = nullptr; // the buffer's
            XDestroyImage(image);
            if (sameLayout) {
                return;
            }
        }
        XImage* image =
            XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        if (!image) {
            return;
        }
        std::vector<char> pixels(static_cast<size_t>(image->bytes_per_line) * h);
        image->data = pixels.data();
        for (int row = 0; row < h; ++row) {
            const auto* src = reinterpret_cast<const uint32_t*>(data + (y + row) * stride) + x;
            for (int col = 0; col < w; ++col) {
                const uint32_t p = src[col];
                const unsigned long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                auto scale = [](unsigned long v, unsigned long mask) {
                    if (!mask) {
                        return 0ul;
                    }
                    int shift = 0;
                    while (!((mask >> shift) & 1)) {
                        ++shift;
                    }
                    const unsigned long max = mask >> shift;
                    return ((v * max + 127) / 255) << shift;
                };
                XPutPixel(image, col, row,
                          scale(r, visual->red_mask) | scale(g, visual->green_mask) |
                              scale(b, visual->blue_mask));
            }
        }
        XPutImage(display, window, gc, image, 0, 0, x, y, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
        image->data = nullptr; // owned by the vector
        XDestroyImage(image);
    }

    void close() {
        if (!shared) {
            return;
        }
        const bool lost = connectionLost();
        if (!lost) {
            if (gc) {
                XFreeGC(display, gc);
            }
            if (window && windowAlive) {
                XDestroyWindow(display, window);
            }
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(gSharedMutex);
            auto& w = shared->windows;
            w.erase(std::remove(w.begin(), w.end(), window), w.end());
            auto& q = shared->queued;
            q.erase(std::remove_if(q.begin(), q.end(),
                                   [this](const XEvent& e) { return e.xany.window == window; }),
                    q.end());
            last = --shared->users == 0;
            if (last) {
                gShared.erase(std::remove(gShared.begin(), gShared.end(), shared), gShared.end());
            }
        }
        if (last) {
            if (lost) {
                // Every request on a lost connection raises another I/O error, and closing it
                // would try to talk to the server: the connection is kept, unused, for good.
                struct Lost {
                    Display* display;
                    GC gc;
                };
                static auto* lostConnections = new std::vector<Lost>;
                lostConnections->push_back(Lost{display, gc});
            } else {
                XCloseDisplay(display); // after a sync that reports the last errors
            }
            unregisterConnection(display);
            delete shared;
        } else if (!lost && window) {
            XSync(display, False); // this window's errors are reported now, not to another's
        }
        shared = nullptr;
        gc = nullptr;
        window = 0;
        windowAlive = false;
        display = nullptr;
    }
};

X11Window::X11Window() : impl(std::make_unique<Impl>()) {}

X11Window::~X11Window() {
    close();
}

bool X11Window::connect() {
    if (impl->window) {
        close();
    }
    return impl->connect() && !impl->connectionLost();
}

double X11Window::desktopScale() const {
    return desktopScaleOf(impl->display ? XResourceManagerString(impl->display) : nullptr);
}

bool X11Window::open(unsigned long parent, int width, int height) {
    if (impl->window) {
        close();
    }
    return impl->open(static_cast<Window>(parent), CRect(0, 0, width, height));
}

void X11Window::close() {
    impl->close();
}

bool X11Window::usable() const {
    return impl->usable();
}

unsigned long X11Window::window() const {
    return usable() ? impl->window : 0;
}

void X11Window::resize(int width, int height) {
    if (!usable()) {
        return;
    }
    XResizeWindow(impl->display, impl->window, static_cast<unsigned>(std::max(1, width)),
                  static_cast<unsigned>(std::max(1, height)));
    XFlush(impl->display);
}

void X11Window::put(cairo_surface_t* buffer, const CRect& rect) {
    if (!usable() || !buffer || rect.isEmpty()) {
        return;
    }
    cairo_surface_flush(buffer);
    impl->put(buffer, rect);
}

void X11Window::flush() {
    if (usable()) {
        XFlush(impl->display);
    }
}

// Hands one event of this window to sink; fromServer: it came from the connection's queue, where
// the moves after it may wait.
void X11Window::Impl::deliver(XEvent& e, X11WindowEvents& sink, bool fromServer) {
    switch (e.type) {
    case Expose:
        sink.windowExposed(CRect(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                 e.xexpose.y + e.xexpose.height));
        break;
    case ButtonPress: {
        const CPoint where(e.xbutton.x, e.xbutton.y);
        const long modifiers = buttonsFromState(e.xbutton.state);
        // The wheel arrives as buttons 4 (up) and 5 (down), each notch a press and a
        // release; the release carries nothing.
        if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
            sink.windowWheel(where, e.xbutton.button == Button4 ? 1.f : -1.f, modifiers);
        } else if (const long flag = buttonFlag(e.xbutton.button)) {
            sink.windowButtonDown(where, modifiers | flag);
        }
        break;
    }
    case ButtonRelease: {
        if (const long flag = buttonFlag(e.xbutton.button)) {
            sink.windowButtonUp(CPoint(e.xbutton.x, e.xbutton.y),
                                buttonsFromState(e.xbutton.state) | flag);
        }
        break;
    }
    case MotionNotify: {
        // Only the latest of consecutive moves matters; a move after a press or a
        // release must stay after it.
        while (fromServer && XPending(display) > 0) {
            XEvent next;
            XPeekEvent(display, &next);
            if (next.type != MotionNotify || next.xany.window != window) {
                break;
            }
            XNextEvent(display, &e);
        }
        sink.windowMotion(CPoint(e.xmotion.x, e.xmotion.y), buttonsFromState(e.xmotion.state));
        break;
    }
    case DestroyNotify:
        // The host destroyed its window (and with it ours) before closing the editor.
        if (e.xdestroywindow.window == window) {
            windowAlive = false;
        }
        break;
    default:
        break;
    }
}

// Keeps an event for the window of the connection it is for; events for windows that are gone
// (or not ours) are dropped, and so are those past a bound (a window that is never polled).
void X11Window::Impl::queueForOther(const XEvent& e) {
    constexpr size_t kMaxQueued = 1024;
    std::lock_guard<std::mutex> lock(gSharedMutex);
    const auto& w = shared->windows;
    if (shared->queued.size() < kMaxQueued &&
        std::find(w.begin(), w.end(), e.xany.window) != w.end()) {
        shared->queued.push_back(e);
    }
}

void X11Window::pollEvents(X11WindowEvents& sink) {
    if (!usable()) {
        return;
    }
    // What another window's poll read for this one comes first, in its order.
    std::vector<XEvent> mine;
    {
        std::lock_guard<std::mutex> lock(gSharedMutex);
        auto& q = impl->shared->queued;
        if (!q.empty()) {
            const Window self = impl->window;
            auto forOthers = std::stable_partition(
                q.begin(), q.end(), [self](const XEvent& e) { return e.xany.window == self; });
            mine.assign(q.begin(), forOthers);
            q.erase(q.begin(), forOthers);
        }
    }
    for (XEvent& e : mine) {
        impl->deliver(e, sink, false);
    }
    Display* dpy = impl->display;
    while (usable() && XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.xany.window != impl->window) {
            impl->queueForOther(e);
            continue;
        }
        impl->deliver(e, sink, true);
    }
}

bool X11Window::pointerInWindow(CPoint& where) const {
    if (!usable()) {
        return false;
    }
    Window rootRet = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(impl->display, impl->window, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) {
        return false;
    }
    where = CPoint(wx, wy);
    return true;
}

bool X11Window::pointerOnScreen(CPoint& where) const {
    if (!usable()) {
        return false;
    }
    Window rootRet = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(impl->display, impl->root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) {
        return false;
    }
    where = CPoint(rx, ry);
    return true;
}

void X11Window::warpPointer(const CPoint& screen) {
    if (!usable()) {
        return;
    }
    XWarpPointer(impl->display, None, impl->root, 0, 0, 0, 0, static_cast<int>(screen.h),
                 static_cast<int>(screen.v));
    XFlush(impl->display);
}

void X11Window::hideCursor() {
    if (usable()) {
        XFixesHideCursor(impl->display, impl->window);
        XFlush(impl->display);
    }
}

void X11Window::showCursor() {
    if (usable()) {
        XFixesShowCursor(impl->display, impl->window);
        XFlush(impl->display);
    }
}

// ---------------------------------------------------------------------------------------------
// The desktop's scale.

namespace {

double clampedScale(double s) {
    return std::min(4.0, std::max(1.0, s));
}

} // namespace

double scaleFromXResources(const char* resources) {
    if (!resources) {
        return 0;
    }
    // Lines of "name:\tvalue"; the last Xft.dpi wins, as in the resource database.
    double found = 0;
    const char* line = resources;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        static const char kKey[] = "Xft.dpi:";
        if (length > sizeof kKey - 1 && std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
            const std::string value(line + sizeof kKey - 1, length - (sizeof kKey - 1));
            char* stop = nullptr;
            const double dpi = std::strtod(value.c_str(), &stop);
            if (stop != value.c_str() && std::isfinite(dpi) && dpi > 0) {
                found = clampedScale(dpi / 96.0);
            }
        }
        if (!end) {
            break;
        }
        line = end + 1;
    }
    return found;
}

double scaleFromGdkScale(const char* value) {
    if (!value || !*value) {
        return 0;
    }
    char* stop = nullptr;
    const double s = std::strtod(value, &stop);
    if (stop == value || !std::isfinite(s) || s <= 0) {
        return 0;
    }
    return clampedScale(s);
}

double desktopScaleOf(const char* resources) {
    double scale = scaleFromXResources(resources);
    if (scale <= 0) {
        scale = scaleFromGdkScale(std::getenv("GDK_SCALE"));
    }
    return scale > 0 ? scale : 1.0;
}

double desktopScaleFactor() {
    X11Window connection;
    connection.connect();
    return connection.desktopScale();
}
