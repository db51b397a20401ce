// SPDX-License-Identifier: MIT
// The view: a rectangle of the window that draws itself and may answer the mouse.
#pragma once

#include "platform/gui/cbitmap.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cgeometry.h"

#include <atomic>
#include <vector>

class CFrame;

// A view draws in window coordinates inside its rect. It is redrawn at the frame's next idle
// while it is dirty; the dirty flag is atomic so that other threads may mark a view for
// redrawing, but only the UI thread draws.
class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    CView(const CView& other);
    ~CView() override;

    // Draws the background bitmap (if any) into the rect and clears the dirty flag.
    virtual void draw(CDrawContext* context);
    // Draws the part of the view inside updateRect; the base draws the whole view.
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    // Mouse handlers get the point in window coordinates and the button mask (CButton); they
    // answer kMouseEventHandled or kMouseEventNotHandled (or, at mouse down only,
    // kMouseDownEventHandledButDontNeedMovedOrUpEvents). The frame sends moved and up events to
    // the view that handled the down, until the up; without a press, moved events go to the
    // view under the pointer with no button in the mask.
    virtual CMouseEventResult onMouseDown(CPoint& where, long buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, long buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, long buttons);
    // A wheel turn over the view: distance is the number of notches, up positive. Answers
    // whether the view used it; the base ignores it.
    virtual bool onWheel(const CPoint& where, float distance, long buttons);

    virtual void setDirty(bool state = true);
    virtual bool isDirty() const;
    // Asks for a redraw of the whole view at the next idle.
    virtual void invalid();
    // At each redraw the frame asks every visible view for the areas to draw again and draws
    // them in the same pass. The base gives its whole rect while dirty and clears the flag first,
    // so that a value stored from another thread meanwhile asks for the next redraw. A view that
    // knows which parts changed gives only those.
    virtual void takeDirtyRects(std::vector<CRect>& rects);

    virtual void setTransparency(bool state) { transparent = state; }
    bool getTransparency() const { return transparent; }

    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    const CRect& getViewSize() const { return size; }
    CRect& getViewSize(CRect& rect) const {
        rect = size;
        return rect;
    }
    CCoord getWidth() const { return size.width(); }
    CCoord getHeight() const { return size.height(); }

    // Where the view takes the mouse; its rect unless set.
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    const CRect& getMouseableArea() const { return mouseableArea; }
    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    // Whether a press at where is meant for this view.
    virtual bool hitTest(const CPoint& where, long buttons) const;

    // The view remembers the bitmap and forgets the one it held.
    virtual void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background; }

    virtual void setVisible(bool state);
    bool isVisible() const { return visible; }

    // The frame the view is in (set by the frame's addView), or null.
    CFrame* getFrame() const { return parentFrame; }
    virtual bool attached(CFrame* frame);
    virtual bool removed(CFrame* frame);

    // True for "CView"; subclasses add their own names.
    virtual bool isTypeOf(const char* className) const;
    virtual CView* newCopy() const { return new CView(*this); }

protected:
    CRect size;
    CRect mouseableArea;
    CFrame* parentFrame = nullptr;
    CBitmap* background = nullptr;
    std::atomic<bool> dirty{false};
    bool transparent = false;
    bool visible = true;
    bool mouseEnabled = true;
};
