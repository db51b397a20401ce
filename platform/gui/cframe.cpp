// SPDX-License-Identifier: MIT
#include "platform/gui/cframe.h"

#include "platform/gui/x11window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Merges overlapping rects so that no area is drawn twice.
void mergeRects(std::vector<CRect>& rects) {
    // Each merge restarts the search, because the grown rect may now reach one it missed before.
    // With spans 0-10, 20-30 and 5-25, the first and third join to 0-25, which then overlaps the
    // second and gives 0-30. Each round removes one rect, so the loop ends.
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

// Device pixels that cover a design rect at a scale.
CRect deviceRect(const CRect& r, double scale) {
    // Rounds outward, so partly covered pixels count: at scale 1.5, design 1 to 3 is 1.5 to 4.5
    // and becomes device 1 to 5.
    return CRect(static_cast<CCoord>(std::floor(static_cast<double>(r.left) * scale)),
                 static_cast<CCoord>(std::floor(static_cast<double>(r.top) * scale)),
                 static_cast<CCoord>(std::ceil(static_cast<double>(r.right) * scale)),
                 static_cast<CCoord>(std::ceil(static_cast<double>(r.bottom) * scale)));
}

// The design rect that covers a device rect.
CRect designRect(const CRect& r, double scale) {
    // Rounds outward as well, so a round trip can grow: device 1 to 5 at scale 1.5 gives design 0
    // to 4. The caller needs a device clip to hold drawing to the original pixels.
    return CRect(static_cast<CCoord>(std::floor(static_cast<double>(r.left) / scale)),
                 static_cast<CCoord>(std::floor(static_cast<double>(r.top) / scale)),
                 static_cast<CCoord>(std::ceil(static_cast<double>(r.right) / scale)),
                 static_cast<CCoord>(std::ceil(static_cast<double>(r.bottom) / scale)));
}

constexpr int kMaxBufferSide = 16384;

int bufferSide(CCoord design, double scale) {
    // Rounds to the nearest pixel, so 101 at scale 1.5 gives 152. The lower limit of 1 gives a
    // frame with no area a buffer that can still be drawn on.
    const double d = std::round(static_cast<double>(design) * scale);
    return static_cast<int>(std::max(1.0, std::min<double>(d, kMaxBufferSide)));
}

} // namespace

// ---------------------------------------------------------------------------------------------

double CFrame::clampScale(double scale) {
    // Without this test a NaN would fail the comparisons below and come out as kMinScale.
    // Infinities need no test, as they clamp to the limits.
    if (std::isnan(scale)) {
        return 1.0;
    }
    return std::min(kMaxScale, std::max(kMinScale, scale));
}

// Connects first, then settles the scale, makes the buffer and opens the window at the buffer's
// size. If connecting or opening fails, the window is dropped and the frame goes on offscreen;
// callers learn this from isWindowOpen. With no parent, kDesktopScale means 1.
CFrame::CFrame(const CRect& r, void* parentWindow, VSTGUIEditorInterface* ed, double s)
    : CView(r), systemWindow(parentWindow), editor(ed),
      scale(s == kDesktopScale ? 1.0 : clampScale(s)) {
    // The window's own connection tells the desktop's scale, before the buffer is sized.
    if (parentWindow) {
        window = std::make_unique<X11Window>();
        if (!window->connect()) {
            window.reset();
        }
        if (s == kDesktopScale) {
            scale = clampScale(window ? window->desktopScale() : desktopScaleOf(nullptr));
        }
    }
    backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bufferSide(r.width(), scale),
                                            bufferSide(r.height(), scale));
    // The size is read back from the buffer, so window and buffer agree pixel for pixel even after
    // rounding and clamping.
    if (window &&
        !window->open(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parentWindow)),
                      getDeviceWidth(), getDeviceHeight())) {
        window.reset();
    }
}

CFrame* CFrame::createOffscreen(CCoord width, CCoord height, VSTGUIEditorInterface* ed,
                                double scale) {
    // Without a parent no connection is tried, so pointer queries answer from the simulated
    // positions. The caller owns the returned frame.
    return new CFrame(CRect(0, 0, width, height), nullptr, ed, scale);
}

CFrame::~CFrame() {
    // The modal view and the pressed view each carry a reference taken by this frame, apart from
    // the one for its place in the list. Each member is cleared before its forget, so that nothing
    // reached from there finds a pointer to a dying view.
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
    if (window) {
        // The cursor is shown again while the window still exists to do it.
        if (cursorHidden) {
            window->showCursor();
        }
        window->close();
        window.reset();
    }
    // Runs after the window is gone but before the buffer is destroyed, so views being removed can
    // still ask the frame for its device size.
    removeAll(true);
    if (backBuffer) {
        cairo_surface_destroy(backBuffer);
    }
}

bool CFrame::isWindowOpen() const {
    return window && window->usable();
}

unsigned long CFrame::getWindow() const {
    return isWindowOpen() ? window->window() : 0;
}

int CFrame::getDeviceWidth() const {
    return backBuffer ? cairo_image_surface_get_width(backBuffer) : 0;
}

int CFrame::getDeviceHeight() const {
    return backBuffer ? cairo_image_surface_get_height(backBuffer) : 0;
}

// Returns true when the scale changed. The new buffer is made and checked before the old one is
// destroyed, so a failed allocation leaves the frame as it was.
bool CFrame::setScale(double s) {
    s = clampScale(s);
    if (s == scale) {
        return false;
    }
    cairo_surface_t* buffer = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, bufferSide(getWidth(), s), bufferSide(getHeight(), s));
    if (cairo_surface_status(buffer) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(buffer);
        return false;
    }
    if (backBuffer) {
        cairo_surface_destroy(backBuffer);
    }
    backBuffer = buffer;
    scale = s;
    if (isWindowOpen()) {
        window->resize(getDeviceWidth(), getDeviceHeight());
    }
    // The new buffer starts out blank, so the whole frame has to be drawn again.
    invalid();
    return true;
}

CPoint CFrame::deviceToDesign(const CPoint& device) const {
    // Floor maps all device pixels of a design pixel to it: at scale 2, both 4 and 5 give 2. It
    // also keeps -1 outside the frame, where truncation would give 0.
    return CPoint(static_cast<CCoord>(std::floor(static_cast<double>(device.h) / scale)),
                  static_cast<CCoord>(std::floor(static_cast<double>(device.v) / scale)));
}

CPoint CFrame::designToDevice(const CPoint& design) const {
    // Aims at the middle of the design pixel so that the way back lands on it: at scale 1.5,
    // design 1 gives device 2, which maps back to 1. Without the half it would give device 1,
    // which maps back to 0.
    return CPoint(static_cast<CCoord>(std::floor((static_cast<double>(design.h) + 0.5) * scale)),
                  static_cast<CCoord>(std::floor((static_cast<double>(design.v) + 0.5) * scale)));
}

// ---------------------------------------------------------------------------------------------
// Views

bool CFrame::addView(CView* view) {
    // A refused view stays the caller's. An accepted one hands its reference to the frame, which
    // takes none of its own here and drops the caller's in removeView or removeAll.
    if (!view || view == this || isChild(view)) {
        return false;
    }
    // Listed before attached is called, so the view already counts as a child in that call.
    views.push_back(view);
    view->attached(this);
    return true;
}

bool CFrame::removeView(CView* view, bool withForget) {
    auto it = std::find(views.begin(), views.end(), view);
    if (it == views.end()) {
        return false;
    }
    // Taken out of the list first, so that isChild already answers false while removed runs.
    views.erase(it);
    if (focusView == view) {
        focusView = nullptr;
    }
    // A pressed view holds a second reference from mouseDown, which is given back here whatever
    // withForget says.
    if (mouseDownView == view) {
        mouseDownView = nullptr;
        view->forget();
    }
    // The area is read before the forget below, which may destroy the view.
    invalidRect(view->getViewSize());
    view->removed(this);
    // Without withForget the list's reference passes back to the caller.
    if (withForget) {
        view->forget();
    }
    return true;
}

bool CFrame::removeAll(bool withForget) {
    focusView = nullptr;
    // Last added first, so views go in the reverse of their making.
    while (!views.empty()) {
        // Takes one view at a time and looks at the list afresh each round, so a removed handler
        // that changes the list does not upset an iterator.
        CView* view = views.back();
        views.pop_back();
        if (mouseDownView == view) {
            mouseDownView = nullptr;
            view->forget();
        }
        view->removed(this);
        if (withForget) {
            view->forget();
        }
    }
    invalid();
    return true;
}

bool CFrame::isChild(const CView* view) const {
    return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CFrame::getView(long index) const {
    if (index < 0 || index >= getNbViews()) {
        return nullptr;
    }
    return views[static_cast<size_t>(index)];
}

CView* CFrame::getViewAt(const CPoint& where) const {
    // The modal view is on top of everything, but a point outside it still finds the views
    // beneath. A caller that must respect the modal view checks for that itself, as mouseWheel
    // does.
    if (modalView && modalView->isVisible() && modalView->getViewSize().pointInside(where)) {
        return modalView;
    }
    // Searched from the back, since views added later are drawn over earlier ones.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if ((*it)->isVisible() && (*it)->getViewSize().pointInside(where)) {
            return *it;
        }
    }
    return nullptr;
}

void CFrame::setFocusView(CView* view) {
    // Holds no reference, so removeView and removeAll have to clear it.
    focusView = view;
}

bool CFrame::setModalView(CView* view) {
    // One modal view at a time: a second is refused until the first is closed by passing null.
    if (view && modalView) {
        return false;
    }
    if (modalView) {
        CView* old = modalView;
        // Cleared before the callbacks below, so the old view is no longer modal while removed
        // runs and a new one could be set from there.
        modalView = nullptr;
        if (mouseDownView == old) {
            mouseDownView = nullptr;
            old->forget();
        }
        // The views that the modal view covered have to be drawn again.
        invalidRect(old->getViewSize());
        old->removed(this);
        old->forget();
    }
    if (view) {
        // Takes a reference of the frame's own, unlike addView; the caller keeps its own and the
        // closing call drops this one.
        view->remember();
        modalView = view;
        view->attached(this);
        invalidRect(view->getViewSize());
    }
    return true;
}

void CFrame::beginEdit(long t) {
    if (editor) {
        editor->beginEdit(t);
    }
}

void CFrame::endEdit(long t) {
    if (editor) {
        editor->endEdit(t);
    }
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

// Paints from the back: black, the background, the views in the order added, the modal view last.
// The black base covers old content where the background is missing or see-through.
void CFrame::drawRect(CDrawContext* context, const CRect& updateRect) {
    if (!context) {
        return;
    }
    context->setClipRect(updateRect);
    context->setFillColor(kBlackCColor);
    context->fillRect(updateRect);
    if (background && !drawScaledBackground(context)) {
        background->draw(context, CRect(0, 0, getWidth(), getHeight()), CPoint(0, 0));
    }
    // Each view draws inside its own rect: a stroke past its edge would otherwise leave marks
    // that only a full redraw removes.
    auto drawView = [context, &updateRect](CView* view) {
        // The null test is for modalView, which is passed in whether or not one is set.
        if (!view || !view->isVisible() || !view->getViewSize().rectOverlap(updateRect)) {
            return;
        }
        CRect clip = updateRect;
        clip.bound(view->getViewSize());
        context->setClipRect(clip);
        // The view gets the full update rect; it is the context's clip that holds its drawing to
        // its own area.
        view->drawRect(context, updateRect);
    };
    for (CView* view : views) {
        drawView(view);
    }
    drawView(modalView);
    context->resetClipRect();
}

// At a scale that no set of the background matches, the background is filtered once into a
// copy at that scale, which the bitmap keeps for every frame: filtering anew at every redraw
// costs time, and gives edge pixels of a partly redrawn area values that differ by rounding from
// a whole redraw.
bool CFrame::drawScaledBackground(CDrawContext* context) {
    const double s = context->getScale();
    cairo_t* cr = context->getCairo();
    // An exact match needs no filtered copy, so the caller draws the bitmap the ordinary way. The
    // same goes for a copy that could not be made.
    if (!cr || background->densityForScale(s) == s) {
        return false;
    }
    cairo_surface_t* copy = background->scaledCopy(
        s, bufferSide(getWidth(), s), bufferSide(getHeight(), s), getWidth(), getHeight());
    if (!copy) {
        return false;
    }
    // The copy stands for the background in the draw log too.
    context->recordBitmapDraw(background, background->densityForScale(s));
    cairo_save(cr);
    // The copy is already in device pixels, so the scale must not apply twice. The clip set by
    // drawRect still holds, because cairo keeps it in device space.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, copy, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

void CFrame::invalid() {
    // Only sets a flag; the drawing waits for the next redrawDirty.
    wholeInvalid = true;
}

void CFrame::invalidRect(const CRect& rect) {
    if (!rect.isEmpty()) {
        invalidRects.push_back(rect);
    }
}

bool CFrame::isDirty() const {
    if (wholeInvalid || !invalidRects.empty()) {
        return true;
    }
    for (const CView* view : views) {
        if (view->isVisible() && view->isDirty()) {
            return true;
        }
    }
    return modalView && modalView->isDirty();
}

// Hands over the dirty areas and forgets them, so the caller has to draw what it gets or the
// change is lost from view.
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
        if (view->isVisible()) {
            view->takeDirtyRects(rects);
        }
    };
    // The views are asked even when the whole frame is already listed, so that their own marks do
    // not cause a second redraw next time.
    for (CView* view : views) {
        take(view);
    }
    if (modalView) {
        take(modalView);
    }
    // Cut to the frame before merging, so that parts outside it cannot join rects that do not
    // overlap within it.
    for (CRect& r : rects) {
        r.bound(whole);
    }
    rects.erase(
        std::remove_if(rects.begin(), rects.end(), [](const CRect& r) { return r.isEmpty(); }),
        rects.end());
    mergeRects(rects);
}

// Draws the dirty areas into the buffer and sends each to the window. Returns the design rect
// around them, empty if nothing was drawn, and leaves the device rects in copied for idle to
// compare with exposures.
CRect CFrame::redrawDirty() {
    copied.clear();
    std::vector<CRect> rects;
    collectDirty(rects);
    CRect changed;
    if (rects.empty() || !backBuffer) {
        return changed;
    }
    cairo_t* cr = cairo_create(backBuffer);
    redrawingDirty = true;
    const CRect bufferRect(0, 0, getDeviceWidth(), getDeviceHeight());
    for (const CRect& r : rects) {
        // Whole device pixels, each drawn from scratch: a pixel only partly inside a design
        // rect would otherwise blend its old content with the new.
        CRect device = deviceRect(r, scale);
        // Rounding up can pass the buffer's edge: a width of 101 at scale 1.25 is 126.25, so the
        // buffer has 126 pixels but the rect would end at 127.
        device.bound(bufferRect);
        if (device.isEmpty()) {
            continue;
        }
        cairo_save(cr);
        // Clipped before scaling, so the edges lie on whole device pixels. The context below
        // treats this as the owner's clip, which holds even though designRect may reach further
        // out.
        cairo_rectangle(cr, static_cast<double>(device.left), static_cast<double>(device.top),
                        static_cast<double>(device.width()), static_cast<double>(device.height()));
        cairo_clip(cr);
        cairo_scale(cr, scale, scale);
        {
            // The inner block ends the context before the restore below, so its own saves and
            // restores stay nested inside this pair.
            CDrawContext context(cr, this);
            context.setBitmapDrawLog(bitmapDrawLog);
            drawRect(&context, designRect(device, scale));
        }
        cairo_restore(cr);
        changed.unite(r);
        copyToWindow(device);
        copied.push_back(device);
    }
    redrawingDirty = false;
    cairo_destroy(cr);
    return changed;
}

void CFrame::copyToWindow(const CRect& device) {
    if (!isWindowOpen() || device.isEmpty() || !backBuffer) {
        return;
    }
    window->put(backBuffer, device);
}

// X events arrive in window pixels; the views get them in design pixels.
void CFrame::windowExposed(const CRect& rect) {
    // Kept in device pixels until idle has redrawn, since the redraw may cover the area anyway.
    exposed.push_back(rect);
}
void CFrame::windowButtonDown(const CPoint& where, long buttons) {
    deviceMouseDown(where, buttons);
}
void CFrame::windowButtonUp(const CPoint& where, long buttons) {
    deviceMouseUp(where, buttons);
}
void CFrame::windowMotion(const CPoint& where, long buttons) {
    deviceMouseMoved(where, buttons);
}
void CFrame::windowWheel(const CPoint& where, float distance, long buttons) {
    deviceMouseWheel(where, distance, buttons);
}

void CFrame::idle() {
    if (isWindowOpen()) {
        // Events come first, so that what they change is drawn in the same call.
        window->pollEvents(*this);
    }
    redrawDirty();
    // Asked again, because handling the events may have left the window unusable.
    if (isWindowOpen()) {
        std::vector<CRect> rects;
        rects.swap(exposed);
        mergeRects(rects);
        // The server showed these areas before it took the copies just sent (it answers
        // requests in order), so an area inside one is shown already: at the first idle after
        // the window maps, the whole window would otherwise go twice.
        for (const CRect& r : rects) {
            // The area must lie within a single copied rect; one covered by two together is sent
            // again, which costs time but shows the same pixels.
            const bool sent = std::any_of(copied.begin(), copied.end(), [&r](const CRect& c) {
                return r.left >= c.left && r.top >= c.top && r.right <= c.right &&
                       r.bottom <= c.bottom;
            });
            if (!sent) {
                // The buffer still holds this area's picture, so it is copied without drawing any
                // view.
                copyToWindow(r);
            }
        }
        window->flush();
    }
}

void CFrame::renderOffscreen() {
    redrawDirty();
}

void CFrame::renderAll() {
    // Forces a full redraw even if nothing is marked dirty.
    wholeInvalid = true;
    redrawDirty();
}

CColor CFrame::getPixel(CCoord x, CCoord y) const {
    return surfacePixel(backBuffer, x, y);
}

bool CFrame::writePNG(const char* path) const {
    if (!backBuffer || !path) {
        return false;
    }
    cairo_surface_flush(backBuffer);
    return cairo_surface_write_to_png(backBuffer, path) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Mouse

CMouseEventResult CFrame::mouseDown(const CPoint& where, long buttons) {
    notePointer(where);
    if (mouseDownView) {
        return kMouseEventHandled; // a further button during a press changes nothing
    }
    auto deliver = [this, &where, buttons](CView* view) {
        CPoint p = where;
        // The view gets its own copy of the point, so changing it does not affect the views tried
        // after it.
        const CMouseEventResult result = view->onMouseDown(p, buttons);
        // A handler may have removed its own view, which then must not become the pressed one.
        // Otherwise the reference keeps the view alive until mouseUp or its removal.
        if (result == kMouseEventHandled && (isChild(view) || view == modalView)) {
            view->remember();
            mouseDownView = view;
        }
        return result;
    };
    // While a modal view is set, a press outside it goes to no view at all.
    if (modalView) {
        if (modalView->isVisible() && modalView->getMouseEnabled() &&
            modalView->hitTest(where, buttons)) {
            return deliver(modalView);
        }
        return kMouseEventNotHandled;
    }
    // Top to bottom; a copy, since a handler may add or remove views.
    const std::vector<CView*> order(views.rbegin(), views.rend());
    for (CView* view : order) {
        // isChild has to come first: it compares pointers alone, while the other tests call into a
        // view that an earlier handler may have removed and destroyed.
        if (!isChild(view) || !view->isVisible() || !view->getMouseEnabled() ||
            !view->hitTest(where, buttons)) {
            continue;
        }
        // With the right button or a modifier, the control's listener is asked first. If it
        // answers non-zero the press ends here, and no view is set to receive the moves and
        // release.
        if (buttons & (kRButton | kShift | kControl | kAlt | kApple)) {
            auto* control = dynamic_cast<CControl*>(view);
            if (control && control->getListener() &&
                control->getListener()->controlModifierClicked(control, buttons) != 0) {
                return kMouseEventHandled;
            }
        }
        const CMouseEventResult result = deliver(view);
        // Both results end the search, but deliver sets mouseDownView for the first alone, so the
        // second gets no capture.
        if (result == kMouseEventHandled ||
            result == kMouseDownEventHandledButDontNeedMovedOrUpEvents) {
            return result;
        }
        // An opaque view stops the press even if it did not handle it; a transparent one lets the
        // view beneath try.
        if (!view->getTransparency()) {
            return result;
        }
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CFrame::mouseMoved(const CPoint& where, long buttons) {
    notePointer(where);
    CPoint p = where;
    if (mouseDownView) {
        // The pressed view gets the moves wherever the pointer is, so a drag goes on outside its
        // rect.
        return mouseDownView->onMouseMoved(p, buttons);
    }
    CView* view = getViewAt(where);
    if (!view || !view->getMouseEnabled()) {
        return kMouseEventNotHandled;
    }
    // No view here holds the press, so the button bits are taken out, lest a view take the move
    // for a drag. The modifier bits stay.
    return view->onMouseMoved(p, buttons & ~(kLButton | kMButton | kRButton));
}

CMouseEventResult CFrame::mouseUp(const CPoint& where, long buttons) {
    notePointer(where);
    if (!mouseDownView) {
        return kMouseEventNotHandled;
    }
    CView* view = mouseDownView;
    // Cleared before the handler runs: if the handler removes the view, removeView would otherwise
    // drop the press reference too, and the forget below would drop it twice. Until that forget
    // the reference keeps the view alive.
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

CMouseEventResult CFrame::mouseWheel(const CPoint& where, float distance, long buttons) {
    notePointer(where);
    if (mouseDownView || !std::isfinite(distance) || distance == 0.f) {
        return kMouseEventNotHandled; // a drag owns the mouse until its release
    }
    CView* view = getViewAt(where);
    if (!view || !view->getMouseEnabled()) {
        return kMouseEventNotHandled;
    }
    // getViewAt also finds views outside the modal one, and those must not scroll while it is
    // open.
    if (modalView && view != modalView) {
        return kMouseEventNotHandled;
    }
    return view->onWheel(where, distance, buttons) ? kMouseEventHandled : kMouseEventNotHandled;
}

void CFrame::notePointer(const CPoint& where) {
    simulatedPointer = where;
    // During a device event the exact position is not recomputed, as the way through design pixels
    // loses detail: at scale 2, device 4 becomes design 2 and would come back as 5.
    if (!deviceEvent) {
        simulatedScreen = designToDevice(where);
    }
}

// The device position is kept as it came: a design pixel covers several device pixels.
CMouseEventResult CFrame::deviceMouseDown(const CPoint& device, long buttons) {
    // The event object lives until the return, so it spans the whole mouseDown call.
    DeviceEvent event(*this, device);
    return mouseDown(deviceToDesign(device), buttons);
}
CMouseEventResult CFrame::deviceMouseMoved(const CPoint& device, long buttons) {
    DeviceEvent event(*this, device);
    return mouseMoved(deviceToDesign(device), buttons);
}
CMouseEventResult CFrame::deviceMouseUp(const CPoint& device, long buttons) {
    DeviceEvent event(*this, device);
    return mouseUp(deviceToDesign(device), buttons);
}
CMouseEventResult CFrame::deviceMouseWheel(const CPoint& device, float distance, long buttons) {
    DeviceEvent event(*this, device);
    return mouseWheel(deviceToDesign(device), distance, buttons);
}

// ---------------------------------------------------------------------------------------------
// Pointer and cursor

bool CFrame::getCurrentMouseLocation(CPoint& where) const {
    if (isWindowOpen()) {
        CPoint device;
        // On failure the caller's point is left unchanged.
        if (!window->pointerInWindow(device)) {
            return false;
        }
        where = deviceToDesign(device);
        return true;
    }
    where = simulatedPointer;
    return true;
}

bool CFrame::getScreenMousePosition(CPoint& where) const {
    if (isWindowOpen()) {
        return window->pointerOnScreen(where);
    }
    where = simulatedScreen;
    return true;
}

void CFrame::setScreenMousePosition(const CPoint& where) {
    if (isWindowOpen()) {
        window->warpPointer(where);
        return;
    }
    // Offscreen, screen and device pixels are the same, so both simulated positions are set
    // together and the two queries agree: at scale 2, screen 9 is design 4.
    simulatedScreen = where;
    simulatedPointer = deviceToDesign(where);
}

void CFrame::hideCursor() {
    // Calls do not nest: one showCursor ends any number of hides. The flag is kept without a
    // window too.
    if (cursorHidden) {
        return;
    }
    cursorHidden = true;
    if (isWindowOpen()) {
        window->hideCursor();
    }
}

void CFrame::showCursor() {
    if (!cursorHidden) {
        return;
    }
    cursorHidden = false;
    if (isWindowOpen()) {
        window->showCursor();
    }
}
