// SPDX-License-Identifier: MIT
#include "platform/gui/cview.h"

#include "platform/gui/cframe.h"

#include <cstring>

// Base behaviour of a view: a reference-counted background bitmap, a dirty flag that asks for
// redrawing, and mouse handlers that decline. Changes set the flag, and moving or hiding also
// hands the old area to the parent frame; takeDirtyRects later reports the rect and clears the
// flag. The frame pointer is set by attached and dropped by removed, so it is null outside a frame
// and is tested before use.
CView::CView(const CRect& r) : size(r), mouseableArea(r) {}

CView::CView(const CView& other)
    : CBaseObject(other), size(other.size), mouseableArea(other.mouseableArea),
      background(other.background), dirty(other.dirty.load(std::memory_order_relaxed)),
      transparent(other.transparent), visible(other.visible), mouseEnabled(other.mouseEnabled) {
    // A copy belongs to no frame until it is added to one.
    if (background) {
        // The copy shares the bitmap but needs its own reference, because each view's destructor
        // forgets it once.
        background->remember();
    }
}

CView::~CView() {
    if (background) {
        background->forget();
    }
}

void CView::draw(CDrawContext* context) {
    if (background && context) {
        background->draw(context, size, CPoint(0, 0));
    }
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect& updateRect) {
    (void)updateRect;
    draw(context);
}

CMouseEventResult CView::onMouseDown(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseMoved(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    return kMouseEventNotHandled;
}

void CView::setDirty(bool state) {
    // Release pairs with the acquire in isDirty: a thread that reads this value also sees what was
    // written before it was stored.
    dirty.store(state, std::memory_order_release);
}

bool CView::isDirty() const {
    return dirty.load(std::memory_order_acquire);
}

void CView::invalid() {
    CView::setDirty(true);
}

void CView::takeDirtyRects(std::vector<CRect>& rects) {
    if (!isDirty()) {
        return;
    }
    setDirty(false);
    rects.push_back(size);
}

void CView::setViewSize(const CRect& rect, bool invalidate) {
    if (parentFrame && invalidate) {
        parentFrame->invalidRect(size); // the area it leaves
    }
    size = rect;
    // This replaces an area given to setMouseableArea, so a custom one must be set again after a
    // resize.
    mouseableArea = rect;
    if (invalidate) {
        invalid();
    }
}

bool CView::hitTest(const CPoint& where, long buttons) const {
    (void)buttons;
    return mouseableArea.pointInside(where);
}

void CView::setBackground(CBitmap* bitmap) {
    if (bitmap == background) {
        return;
    }
    if (bitmap) {
        bitmap->remember();
    }
    if (background) {
        background->forget();
    }
    background = bitmap;
    invalid();
}

void CView::setVisible(bool state) {
    if (visible == state) {
        return;
    }
    visible = state;
    if (parentFrame) {
        // Hiding needs this, as the frame must repaint what lay beneath; the view's own flag is
        // set only on showing.
        parentFrame->invalidRect(size);
    }
    if (visible) {
        invalid();
    }
}

bool CView::attached(CFrame* frame) {
    parentFrame = frame;
    invalid();
    return true;
}

bool CView::removed(CFrame* frame) {
    // A call from a frame the view no longer belongs to leaves the present link intact.
    if (parentFrame == frame) {
        parentFrame = nullptr;
    }
    return true;
}

bool CView::isTypeOf(const char* className) const {
    return className && std::strcmp(className, "CView") == 0;
}

bool CView::onWheel(const CPoint& where, float distance, long buttons) {
    (void)where;
    (void)distance;
    (void)buttons;
    return false;
}
