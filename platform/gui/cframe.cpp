#include "platform/gui/cframe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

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
                return 0;
            }
        }
    }
    if (XErrorHandler previous = gPreviousErrorHandler.load())
        return previous(display, event);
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
    if (markLost(display))
        return 0;
    if (XIOErrorHandler previous = gPreviousIOErrorHandler.load())
        return previous(display);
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
        gConnections.push_back(ConnectionState{display, 0, 0, false});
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
        if (!gConnections.empty())
            return;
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
            if (ioError)
                *ioError = c.ioError;
            return c.errors;
        }
    }
    if (ioError)
        *ioError = false;
    return 0;
}

long buttonsFromState(unsigned int state) {
    long b = 0;
    if (state & Button1Mask)
        b |= kLButton;
    if (state & Button2Mask)
        b |= kMButton;
    if (state & Button3Mask)
        b |= kRButton;
    if (state & ShiftMask)
        b |= kShift;
    if (state & ControlMask)
        b |= kControl;
    if (state & Mod1Mask)
        b |= kAlt;
    if (state & Mod4Mask)
        b |= kApple;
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

// Merges overlapping rects so that no area is drawn twice.
void mergeRects(std::vector<CRect>& rects) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                if (rects[i].rectOverlap(rects[j])) {
                    rects[i].unite(rects[j]);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The X11 side of a frame.

struct CFrame::Platform {
    Display* display = nullptr;
    Window window = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    bool windowAlive = false;
    std::vector<CRect> exposed;

    bool usable() const {
        if (!display || !windowAlive)
            return false;
        bool io = false;
        connectionErrors(display, &io);
        return !io;
    }
    bool connectionLost() const {
        bool io = false;
        if (display)
            connectionErrors(display, &io);
        return io;
    }

    bool open(Window parent, const CRect& rect) {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        registerConnection(display);
        XSetIOErrorExitHandler(display, onXIOErrorExit, nullptr);
        const int before = connectionErrors(display, nullptr);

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
        XSync(display, False);
        XWindowAttributes wa;
        if (connectionErrors(display, nullptr) != before || !window ||
            !XGetWindowAttributes(display, window, &wa)) {
            window = 0;
            close();
            return false;
        }
        windowAlive = true;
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
        if (!data || !gc)
            return;
        const int x = static_cast<int>(rect.left), y = static_cast<int>(rect.top);
        const int w = static_cast<int>(std::min<CCoord>(rect.width(), bw - x));
        const int h = static_cast<int>(std::min<CCoord>(rect.height(), bh - y));
        if (w <= 0 || h <= 0 || x < 0 || y < 0)
            return;
        const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 &&
                            visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
        XImage* image =
            XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        if (!image)
            return;
        std::vector<char> pixels(static_cast<size_t>(image->bytes_per_line) * h);
        image->data = pixels.data();
        for (int row = 0; row < h; ++row) {
            const auto* src = reinterpret_cast<const uint32_t*>(data + (y + row) * stride) + x;
            if (direct && image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
                std::memcpy(pixels.data() + static_cast<size_t>(row) * image->bytes_per_line, src,
                            static_cast<size_t>(w) * 4);
                continue;
            }
            for (int col = 0; col < w; ++col) {
                const uint32_t p = src[col];
                const unsigned long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                auto scale = [](unsigned long v, unsigned long mask) {
                    if (!mask)
                        return 0ul;
                    int shift = 0;
                    while (!((mask >> shift) & 1))
                        ++shift;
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
        if (!display)
            return;
        if (connectionLost()) {
            // Every request on a lost connection raises another I/O error, and closing it
            // would try to talk to the server: the connection is kept, unused, for good.
            struct Lost {
                Display* display;
                GC gc;
            };
            static auto* lostConnections = new std::vector<Lost>;
            lostConnections->push_back(Lost{display, gc});
        } else {
            if (gc)
                XFreeGC(display, gc);
            if (window && windowAlive)
                XDestroyWindow(display, window);
            XSync(display, False);
            XCloseDisplay(display);
        }
        unregisterConnection(display);
        gc = nullptr;
        window = 0;
        windowAlive = false;
        display = nullptr;
    }
};

// ---------------------------------------------------------------------------------------------

CFrame::CFrame(const CRect& r, void* parentWindow, VSTGUIEditorInterface* ed)
    : CView(r), systemWindow(parentWindow), editor(ed) {
    const int w = static_cast<int>(std::max<CCoord>(1, std::min<CCoord>(r.width(), 16384)));
    const int h = static_cast<int>(std::max<CCoord>(1, std::min<CCoord>(r.height(), 16384)));
    backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (parentWindow) {
        platform = std::make_unique<Platform>();
        if (!platform->open(static_cast<Window>(reinterpret_cast<uintptr_t>(parentWindow)), r))
            platform.reset();
    }
}

CFrame* CFrame::createOffscreen(CCoord width, CCoord height, VSTGUIEditorInterface* ed) {
    return new CFrame(CRect(0, 0, width, height), nullptr, ed);
}

CFrame::~CFrame() {
    if (modalView) {
        CView* m = modalView;
        modalView = nullptr;
        m->forget();
    }
    if (mouseDownView) {
        CView* v = mouseDownView;
        mouseDownView = nullptr;
        v->forget();
    }
    if (platform) {
        if (cursorHidden && platform->usable())
            XFixesShowCursor(platform->display, platform->window);
        platform->close();
        platform.reset();
    }
    removeAll(true);
    if (backBuffer)
        cairo_surface_destroy(backBuffer);
}

bool CFrame::isWindowOpen() const {
    return platform && platform->usable();
}

unsigned long CFrame::getWindow() const {
    return isWindowOpen() ? platform->window : 0;
}

// ---------------------------------------------------------------------------------------------
// Views

bool CFrame::addView(CView* view) {
    if (!view || view == this || isChild(view))
        return false;
    views.push_back(view);
    view->attached(this);
    return true;
}

bool CFrame::removeView(CView* view, bool withForget) {
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end())
        return false;
    views.erase(it);
    if (focusView == view)
        focusView = nullptr;
    if (mouseDownView == view) {
        mouseDownView = nullptr;
        view->forget();
    }
    invalidRect(view->getViewSize());
    view->removed(this);
    if (withForget)
        view->forget();
    return true;
}

bool CFrame::removeAll(bool withForget) {
    focusView = nullptr;
    // Last added first, so views go in the reverse of their making.
    while (!views.empty()) {
        CView* view = views.back();
        views.pop_back();
        if (mouseDownView == view) {
            mouseDownView = nullptr;
            view->forget();
        }
        view->removed(this);
        if (withForget)
            view->forget();
    }
    invalid();
    return true;
}

bool CFrame::isChild(const CView* view) const {
    return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CFrame::getView(long index) const {
    if (index < 0 || index >= getNbViews())
        return nullptr;
    return views[static_cast<size_t>(index)];
}

CView* CFrame::getViewAt(const CPoint& where) const {
    if (modalView && modalView->isVisible() && modalView->getViewSize().pointInside(where))
        return modalView;
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if ((*it)->isVisible() && (*it)->getViewSize().pointInside(where))
            return *it;
    }
    return nullptr;
}

void CFrame::setFocusView(CView* view) {
    focusView = view;
}

bool CFrame::setModalView(CView* view) {
    if (view && modalView)
        return false;
    if (modalView) {
        CView* old = modalView;
        modalView = nullptr;
        if (mouseDownView == old) {
            mouseDownView = nullptr;
            old->forget();
        }
        invalidRect(old->getViewSize());
        old->removed(this);
        old->forget();
    }
    if (view) {
        view->remember();
        modalView = view;
        view->attached(this);
        invalidRect(view->getViewSize());
    }
    return true;
}

void CFrame::beginEdit(long t) {
    if (editor)
        editor->beginEdit(t);
}

void CFrame::endEdit(long t) {
    if (editor)
        editor->endEdit(t);
}

long CFrame::getKnobMode() const {
    return editor ? editor->getKnobMode() : 0;
}

bool CFrame::isTypeOf(const char* className) const {
    return (className && std::strcmp(className, "CFrame") == 0) || CView::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CFrame::draw(CDrawContext* context) {
    drawRect(context, CRect(0, 0, getWidth(), getHeight()));
}

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect) {
    if (!context)
        return;
    context->setClipRect(updateRect);
    context->setFillColor(kBlackCColor);
    context->fillRect(updateRect);
    if (background)
        background->draw(context, CRect(0, 0, getWidth(), getHeight()), CPoint(0, 0));
    // Each view draws inside its own rect: a stroke past its edge would otherwise leave marks
    // that only a full redraw removes.
    auto drawView = [context, &updateRect](CView* view) {
        if (!view || !view->isVisible() || !view->getViewSize().rectOverlap(updateRect))
            return;
        CRect clip = updateRect;
        clip.bound(view->getViewSize());
        context->setClipRect(clip);
        view->drawRect(context, updateRect);
    };
    for (CView* view : views)
        drawView(view);
    drawView(modalView);
    context->resetClipRect();
}

void CFrame::invalid() {
    wholeInvalid = true;
}

void CFrame::invalidRect(const CRect& rect) {
    if (!rect.isEmpty())
        invalidRects.push_back(rect);
}

bool CFrame::isDirty() const {
    if (wholeInvalid || !invalidRects.empty())
        return true;
    for (const CView* view : views) {
        if (view->isVisible() && view->isDirty())
            return true;
    }
    return modalView && modalView->isDirty();
}

void CFrame::collectDirty(std::vector<CRect>& rects) {
    const CRect whole(0, 0, getWidth(), getHeight());
    if (wholeInvalid) {
        rects.push_back(whole);
    } else {
        rects = invalidRects;
    }
    wholeInvalid = false;
    invalidRects.clear();
    auto take = [&rects](CView* view) {
        if (!view->isVisible() || !view->isDirty())
            return;
        // Cleared before drawing: a value stored from another thread while the view draws
        // marks it dirty again for the next idle rather than being lost.
        view->setDirty(false);
        rects.push_back(view->getViewSize());
    };
    for (CView* view : views)
        take(view);
    if (modalView)
        take(modalView);
    for (CRect& r : rects)
        r.bound(whole);
    rects.erase(
        std::remove_if(rects.begin(), rects.end(), [](const CRect& r) { return r.isEmpty(); }),
        rects.end());
    mergeRects(rects);
}

CRect CFrame::redrawDirty() {
    std::vector<CRect> rects;
    collectDirty(rects);
    CRect changed;
    if (rects.empty() || !backBuffer)
        return changed;
    cairo_t* cr = cairo_create(backBuffer);
    redrawingDirty = true;
    for (const CRect& r : rects) {
        {
            CDrawContext context(cr, this);
            drawRect(&context, r);
        }
        changed.unite(r);
        copyToWindow(r);
    }
    redrawingDirty = false;
    cairo_destroy(cr);
    return changed;
}

void CFrame::copyToWindow(const CRect& rect) {
    if (!platform || !platform->usable() || rect.isEmpty() || !backBuffer)
        return;
    cairo_surface_flush(backBuffer);
    platform->put(backBuffer, rect);
}

void CFrame::idle() {
    if (platform && platform->usable()) {
        Display* dpy = platform->display;
        while (platform->usable() && XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.xany.window != platform->window)
                continue;
            switch (e.type) {
            case Expose:
                platform->exposed.push_back(CRect(e.xexpose.x, e.xexpose.y,
                                                  e.xexpose.x + e.xexpose.width,
                                                  e.xexpose.y + e.xexpose.height));
                break;
            case ButtonPress: {
                const long flag = buttonFlag(e.xbutton.button);
                if (flag)
                    mouseDown(CPoint(e.xbutton.x, e.xbutton.y),
                              buttonsFromState(e.xbutton.state) | flag);
                break;
            }
            case ButtonRelease: {
                const long flag = buttonFlag(e.xbutton.button);
                if (flag)
                    mouseUp(CPoint(e.xbutton.x, e.xbutton.y),
                            buttonsFromState(e.xbutton.state) | flag);
                break;
            }
            case MotionNotify: {
                // Only the latest of consecutive moves matters; a move after a press or a
                // release must stay after it.
                while (XPending(dpy) > 0) {
                    XEvent next;
                    XPeekEvent(dpy, &next);
                    if (next.type != MotionNotify || next.xany.window != platform->window)
                        break;
                    XNextEvent(dpy, &e);
                }
                mouseMoved(CPoint(e.xmotion.x, e.xmotion.y), buttonsFromState(e.xmotion.state));
                break;
            }
            case DestroyNotify:
                // The host destroyed its window (and with it ours) before closing the editor.
                if (e.xdestroywindow.window == platform->window)
                    platform->windowAlive = false;
                break;
            default:
                break;
            }
        }
    }
    redrawDirty();
    if (platform && platform->usable()) {
        std::vector<CRect> exposed;
        exposed.swap(platform->exposed);
        mergeRects(exposed);
        for (const CRect& r : exposed)
            copyToWindow(r);
        XFlush(platform->display);
    }
}

void CFrame::renderOffscreen() {
    redrawDirty();
}

void CFrame::renderAll() {
    wholeInvalid = true;
    redrawDirty();
}

CColor CFrame::getPixel(CCoord x, CCoord y) const {
    return surfacePixel(backBuffer, x, y);
}

bool CFrame::writePNG(const char* path) const {
    if (!backBuffer || !path)
        return false;
    cairo_surface_flush(backBuffer);
    return cairo_surface_write_to_png(backBuffer, path) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Mouse

CMouseEventResult CFrame::mouseDown(const CPoint& where, long buttons) {
    simulatedPointer = where;
    if (mouseDownView)
        return kMouseEventHandled; // a further button during a press changes nothing
    auto deliver = [this, &where, buttons](CView* view) {
        CPoint p = where;
        const CMouseEventResult result = view->onMouseDown(p, buttons);
        if (result == kMouseEventHandled && (isChild(view) || view == modalView)) {
            view->remember();
            mouseDownView = view;
        }
        return result;
    };
    if (modalView) {
        if (modalView->isVisible() && modalView->getMouseEnabled() &&
            modalView->hitTest(where, buttons))
            return deliver(modalView);
        return kMouseEventNotHandled;
    }
    // Top to bottom; a copy, since a handler may add or remove views.
    const std::vector<CView*> order(views.rbegin(), views.rend());
    for (CView* view : order) {
        if (!isChild(view) || !view->isVisible() || !view->getMouseEnabled() ||
            !view->hitTest(where, buttons))
            continue;
        if (buttons & (kRButton | kShift | kControl | kAlt | kApple)) {
            auto* control = dynamic_cast<CControl*>(view);
            if (control && control->getListener() &&
                control->getListener()->controlModifierClicked(control, buttons) != 0)
                return kMouseEventHandled;
        }
        const CMouseEventResult result = deliver(view);
        if (result == kMouseEventHandled ||
            result == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
            return result;
        if (!view->getTransparency())
            return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CFrame::mouseMoved(const CPoint& where, long buttons) {
    simulatedPointer = where;
    CPoint p = where;
    if (mouseDownView)
        return mouseDownView->onMouseMoved(p, buttons);
    CView* view = getViewAt(where);
    if (!view || !view->getMouseEnabled())
        return kMouseEventNotHandled;
    return view->onMouseMoved(p, buttons & ~(kLButton | kMButton | kRButton));
}

CMouseEventResult CFrame::mouseUp(const CPoint& where, long buttons) {
    simulatedPointer = where;
    if (!mouseDownView)
        return kMouseEventNotHandled;
    CView* view = mouseDownView;
    mouseDownView = nullptr;
    CPoint p = where;
    const CMouseEventResult result = view->onMouseUp(p, buttons);
    view->forget();
    return result;
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, long buttons) {
    return mouseDown(where, buttons);
}
CMouseEventResult CFrame::onMouseUp(CPoint& where, long buttons) {
    return mouseUp(where, buttons);
}
CMouseEventResult CFrame::onMouseMoved(CPoint& where, long buttons) {
    return mouseMoved(where, buttons);
}

// ---------------------------------------------------------------------------------------------
// Pointer and cursor

bool CFrame::getCurrentMouseLocation(CPoint& where) const {
    if (isWindowOpen()) {
        Window rootRet = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(platform->display, platform->window, &rootRet, &child, &rx, &ry, &wx, &wy,
                          &mask)) {
            where = CPoint(wx, wy);
            return true;
        }
        return false;
    }
    where = simulatedPointer;
    return true;
}

bool CFrame::getScreenMousePosition(CPoint& where) const {
    if (isWindowOpen()) {
        Window rootRet = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(platform->display, platform->root, &rootRet, &child, &rx, &ry, &wx, &wy,
                          &mask)) {
            where = CPoint(rx, ry);
            return true;
        }
        return false;
    }
    where = simulatedPointer;
    return true;
}

void CFrame::setScreenMousePosition(const CPoint& where) {
    if (isWindowOpen()) {
        XWarpPointer(platform->display, None, platform->root, 0, 0, 0, 0, static_cast<int>(where.h),
                     static_cast<int>(where.v));
        XFlush(platform->display);
        return;
    }
    simulatedPointer = where;
}

void CFrame::hideCursor() {
    if (cursorHidden)
        return;
    cursorHidden = true;
    if (isWindowOpen()) {
        XFixesHideCursor(platform->display, platform->window);
        XFlush(platform->display);
    }
}

void CFrame::showCursor() {
    if (!cursorHidden)
        return;
    cursorHidden = false;
    if (isWindowOpen()) {
        XFixesShowCursor(platform->display, platform->window);
        XFlush(platform->display);
    }
}
