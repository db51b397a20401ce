// SPDX-License-Identifier: MIT
// Drawing onto a cairo surface in window pixels.
#pragma once

#include "platform/gui/cgeometry.h"

#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class CFrame;
class CBitmap;

// One bitmap draw: which bitmap, from which of its sets (1 for 1x, 2 for 2x, ...), at which
// device scale.
struct BitmapDrawRecord {
    const CBitmap* bitmap;
    int density;
    double scale;
};

// Coordinates are design pixels: the cairo context's transform (a uniform scale, set by its
// owner) maps them to the surface. Pixel conventions: fills cover exactly the pixels of a rect
// (right and bottom exclusive); strokes run through the centres of a rect's outermost pixels, so a
// one-pixel drawRect marks the rect's boundary pixels and nothing outside; lines run through the
// centres of the pixels they name.
//
// Angles of drawArc are in degrees, 0 at 12 o'clock, growing counter-clockwise (90 is
// 9 o'clock, -90 is 3 o'clock); the arc runs counter-clockwise from the start angle to the end
// angle. A filled arc is the pie slice.
class CDrawContext {
public:
    // Borrows cr; the context saves its state on construction and restores it on destruction.
    explicit CDrawContext(cairo_t* cr, CFrame* frame = nullptr);
    virtual ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setFrameColor(const CColor color);
    CColor getFrameColor() const { return frameColor; }
    void setFillColor(const CColor color);
    CColor getFillColor() const { return fillColor; }
    void setLineWidth(CCoord width);
    CCoord getLineWidth() const { return lineWidth; }
    void setLineStyle(CLineStyle style);
    CLineStyle getLineStyle() const { return lineStyle; }
    // kAntialias smooths edges; every other mode draws aliased.
    void setDrawMode(CDrawMode mode);
    CDrawMode getDrawMode() const { return drawMode; }

    void moveTo(const CPoint& point);
    // Strokes from the pen to point with the frame colour; the pen moves to point.
    void lineTo(const CPoint& point);
    void drawLine(const CPoint& from, const CPoint& to);
    void getLoc(CPoint& where) const { where = penLocation; }
    CPoint getPenLocation() const { return penLocation; }

    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void fillRect(const CRect& rect);
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    void fillEllipse(const CRect& rect);
    void drawArc(const CRect& rect, float startAngle, float endAngle,
                 CDrawStyle style = kDrawStroked);
    // A closed polygon through count points.
    void drawPolygon(const CPoint* points, long count, CDrawStyle style = kDrawStroked);
    void drawPoint(const CPoint& point, const CColor color);

    // Drawing is limited to the clip rect (initially the whole surface), within the clip the
    // owner of the cairo context set before making this one.
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const {
        clip = clipRect;
        return clip;
    }
    void resetClipRect();

    // Lends the cairo context for free paths: its source is the frame colour, its line width
    // and antialiasing those of this context, and the current path is empty. Give it back with
    // releaseCGContext; state changed in between is discarded.
    cairo_t* beginCGContext();
    void releaseCGContext(cairo_t* cr);

    cairo_t* getCairo() const { return cr; }
    CFrame* getFrame() const { return frame; }
    // Device pixels per design pixel, from the context's transform at construction.
    double getScale() const { return scale; }

    void setBitmapDrawLog(std::vector<BitmapDrawRecord>* log) { bitmapDrawLog = log; }
    void recordBitmapDraw(const CBitmap* bitmap, int density);

private:
    void applyDefaults();
    void restoreOwnerClip();
    void applySource(const CColor& color);
    void applyStroke();
    void strokeOrFill(CDrawStyle style);

    cairo_t* cr;
    CFrame* frame;
    CColor frameColor = kBlackCColor;
    CColor fillColor = kWhiteCColor;
    CCoord lineWidth = 1;
    CLineStyle lineStyle = kLineSolid;
    CDrawMode drawMode = kCopyMode;
    CPoint penLocation;
    CRect clipRect;
    CRect surfaceRect;
    int lentDepth = 0;
    double scale = 1.0;
    std::vector<BitmapDrawRecord>* bitmapDrawLog = nullptr;
};
