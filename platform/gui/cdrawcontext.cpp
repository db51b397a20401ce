// SPDX-License-Identifier: MIT
#include "platform/gui/cdrawcontext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

// Turns drawing calls in design coordinates into cairo paths, which the cairo transform scales to
// the surface. Colours, line width and dash style wait in members and go to cairo just before a
// fill or stroke, so they survive any cairo restore in between. The constructor pushes two saved
// states: the outer one keeps the owner's state, the inner one is popped and pushed again to
// replace the clip. The destructor pops both, so a context lent by beginCGContext has to be
// released first.
constexpr double kPi = 3.14159265358979323846;

// Kit angle (degrees, 0 at 12 o'clock, counter-clockwise) to cairo's (radians from 3 o'clock,
// clockwise on screen).
double toCairoAngle(double degrees) {
    // The minus sign turns the direction round, as cairo's angles grow clockwise with y pointing
    // down: 0 gives -pi/2 (the top), 90 gives -pi (9 o'clock).
    return -kPi / 2 - degrees * kPi / 180.0;
}

} // namespace

CDrawContext::CDrawContext(cairo_t* c, CFrame* f) : cr(c), frame(f) {
    if (cr) {
        cairo_save(cr);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // The transform is taken as uniform, so xx alone gives the scale; a zero, negative or
        // non-finite value leaves it at 1.
        if (std::isfinite(m.xx) && m.xx > 0) {
            scale = m.xx;
        }
        cairo_surface_t* target = cairo_get_target(cr);
        if (target && cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
            // Rounded up so that the last device pixel is inside: 301 pixels at scale 2 are 150.5
            // design pixels, stored as 151.
            surfaceRect = CRect(
                0, 0, static_cast<CCoord>(std::ceil(cairo_image_surface_get_width(target) / scale)),
                static_cast<CCoord>(std::ceil(cairo_image_surface_get_height(target) / scale)));
        } else {
            // Other surface types are not asked for a size; a very large rect stands in, and the
            // owner's clip does the limiting.
            surfaceRect = CRect(0, 0, 1 << 20, 1 << 20);
        }
        clipRect = surfaceRect;
        // A second level, so that a clip set here can be undone back to the owner's.
        cairo_save(cr);
        applyDefaults();
    }
}

// Sets the cairo state that is not sent again with each stroke, which is why restoreOwnerClip has
// to call this after its restore.
void CDrawContext::applyDefaults() {
    cairo_set_antialias(cr,
                        drawMode == kAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

CDrawContext::~CDrawContext() {
    if (cr) {
        cairo_restore(cr);
        cairo_restore(cr);
    }
}

void CDrawContext::recordBitmapDraw(const CBitmap* bitmap, int density) {
    if (bitmapDrawLog) {
        bitmapDrawLog->push_back(BitmapDrawRecord{bitmap, density, scale});
    }
}

void CDrawContext::setFrameColor(const CColor color) {
    frameColor = color;
}
void CDrawContext::setFillColor(const CColor color) {
    fillColor = color;
}
void CDrawContext::setLineWidth(CCoord width) {
    // A negative width becomes 0, and at 0 the shape methods leave out their stroke.
    lineWidth = std::max<CCoord>(0, width);
}
void CDrawContext::setLineStyle(CLineStyle style) {
    lineStyle = style;
}

void CDrawContext::setDrawMode(CDrawMode mode) {
    drawMode = mode;
    if (cr) {
        // Goes to cairo at once, because applyStroke and applySource do not send the antialias
        // setting.
        cairo_set_antialias(cr,
                            mode == kAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    }
}

void CDrawContext::applySource(const CColor& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void CDrawContext::applyStroke() {
    applySource(frameColor);
    cairo_set_line_width(cr, static_cast<double>(lineWidth));
    if (lineStyle == kLineOnOffDash) {
        // Dash and gap are three line widths long: width 4 gives 12 on, 12 off. The minimum of 1
        // matters when beginCGContext comes here with width 0, since cairo rejects a pattern of
        // zeros and puts the context in an error state.
        const double dash = 3.0 * static_cast<double>(std::max<CCoord>(1, lineWidth));
        const double pattern[2] = {dash, dash};
        cairo_set_dash(cr, pattern, 2, 0);
    } else {
        // Cairo keeps a dash until told otherwise, so a solid line has to clear the one an earlier
        // stroke may have set.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

void CDrawContext::strokeOrFill(CDrawStyle style) {
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        applySource(fillColor);
        if (style == kDrawFilledAndStroked) {
            // Keeps the path for the stroke below; a plain cairo_fill would consume it.
            cairo_fill_preserve(cr);
        } else {
            cairo_fill(cr);
        }
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        if (lineWidth > 0) {
            applyStroke();
            cairo_stroke(cr);
        }
    }
    // Drops the path that is left when the width is 0 and no stroke consumed it.
    cairo_new_path(cr);
}

void CDrawContext::moveTo(const CPoint& point) {
    penLocation = point;
}

void CDrawContext::lineTo(const CPoint& point) {
    drawLine(penLocation, point);
    penLocation = point;
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    if (!cr || lineWidth <= 0) {
        return;
    }
    cairo_new_path(cr);
    // The half moves each end to a pixel centre: at width 1 a line along row 3 runs at y 3.5 and
    // covers 3 to 4 exactly, not half of two rows.
    cairo_move_to(cr, from.h + 0.5, from.v + 0.5);
    cairo_line_to(cr, to.h + 0.5, to.v + 0.5);
    applyStroke();
    cairo_stroke(cr);
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    if (!cr || rect.isEmpty()) {
        return;
    }
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        cairo_new_path(cr);
        cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
        applySource(fillColor);
        cairo_fill(cr);
    }
    if ((style == kDrawStroked || style == kDrawFilledAndStroked) && lineWidth > 0) {
        cairo_new_path(cr);
        // Inset by half a pixel on each side: a rect from 0 to 10 is stroked along 0.5 and 9.5, so
        // a line of width 1 covers 0 to 1 and 9 to 10.
        cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.width() - 1.0,
                        rect.height() - 1.0);
        applyStroke();
        cairo_stroke(cr);
    }
}

void CDrawContext::fillRect(const CRect& rect) {
    drawRect(rect, kDrawFilled);
}

namespace {

// An ellipse (or part of one) inscribed in the box, traced counter-clockwise on screen.
void ellipsePath(cairo_t* cr, double l, double t, double r, double b, double from, double to,
                 bool full) {
    const double w = r - l, h = b - t;
    // A stroked box one pixel wide shrinks to width 0 and adds no path. Scaling by 0 would also
    // make cairo's matrix singular and put the context in error.
    if (w <= 0 || h <= 0) {
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, l + w / 2, t + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    if (full) {
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    } else {
        cairo_arc_negative(cr, 0, 0, 1, from, to);
    }
    // Undoes the scaling before the caller strokes, or the line would be stretched with the
    // ellipse. The path stays, as it is not part of cairo's saved state.
    cairo_restore(cr);
}

} // namespace

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
    if (!cr || rect.isEmpty()) {
        return;
    }
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        cairo_new_path(cr);
        ellipsePath(cr, rect.left, rect.top, rect.right, rect.bottom, 0, 0, true);
        cairo_close_path(cr);
        applySource(fillColor);
        cairo_fill(cr);
    }
    if ((style == kDrawStroked || style == kDrawFilledAndStroked) && lineWidth > 0) {
        cairo_new_path(cr);
        ellipsePath(cr, rect.left + 0.5, rect.top + 0.5, rect.right - 0.5, rect.bottom - 0.5, 0, 0,
                    true);
        cairo_close_path(cr);
        applyStroke();
        cairo_stroke(cr);
    }
}

void CDrawContext::fillEllipse(const CRect& rect) {
    drawEllipse(rect, kDrawFilled);
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style) {
    if (!cr || rect.isEmpty() || !std::isfinite(startAngle) || !std::isfinite(endAngle)) {
        return;
    }
    // Brings the sweep into 0 to 360: from 350 to 10, fmod gives -340, and adding 360 makes it 20.
    double sweep = std::fmod(static_cast<double>(endAngle) - startAngle, 360.0);
    if (sweep < 0) {
        sweep += 360.0;
    }
    if (sweep == 0.0) {
        // Equal angles draw nothing, while 0 to 360 also leaves a remainder of 0 but means the
        // full ellipse.
        if (endAngle == startAngle) {
            return;
        }
        sweep = 360.0; // a whole number of turns
    }
    const double from = toCairoAngle(startAngle);
    const double to = from - sweep * kPi / 180.0;
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        cairo_new_path(cr);
        const double cx = (rect.left + rect.right) / 2.0, cy = (rect.top + rect.bottom) / 2.0;
        // Starting at the centre makes cairo join it to the arc's start by a line, and closing the
        // path adds the other radius. The stroke below leaves this out and stays an open arc.
        cairo_move_to(cr, cx, cy);
        ellipsePath(cr, rect.left, rect.top, rect.right, rect.bottom, from, to, false);
        cairo_close_path(cr);
        applySource(fillColor);
        cairo_fill(cr);
    }
    if ((style == kDrawStroked || style == kDrawFilledAndStroked) && lineWidth > 0) {
        cairo_new_path(cr);
        ellipsePath(cr, rect.left + 0.5, rect.top + 0.5, rect.right - 0.5, rect.bottom - 0.5, from,
                    to, false);
        applyStroke();
        cairo_stroke(cr);
    }
}

void CDrawContext::drawPolygon(const CPoint* points, long count, CDrawStyle style) {
    if (!cr || !points || count < 2) {
        return;
    }
    cairo_new_path(cr);
    for (long i = 0; i < count; ++i) {
        // With no current point the first line_to acts as a move_to. Fill and stroke share this
        // path through pixel centres, unlike in drawRect.
        cairo_line_to(cr, points[i].h + 0.5, points[i].v + 0.5);
    }
    cairo_close_path(cr);
    strokeOrFill(style);
}

void CDrawContext::drawPoint(const CPoint& point, const CColor color) {
    if (!cr) {
        return;
    }
    cairo_new_path(cr);
    cairo_rectangle(cr, point.h, point.v, 1, 1);
    applySource(color);
    cairo_fill(cr);
}

void CDrawContext::setClipRect(const CRect& clip) {
    if (!cr) {
        return;
    }
    clipRect = clip;
    clipRect.bound(surfaceRect);
    // The clip set here replaces the previous one and stays inside the owner's: a frame that
    // redraws whole device pixels must not see a design clip that ends inside a pixel blend
    // that pixel's old content with the new.
    restoreOwnerClip();
    // Cairo would add a leftover path to the clip region, and a restore does not clear it.
    cairo_new_path(cr);
    cairo_rectangle(cr, clipRect.left, clipRect.top, clipRect.width(), clipRect.height());
    cairo_clip(cr);
}

void CDrawContext::resetClipRect() {
    if (!cr) {
        return;
    }
    clipRect = surfaceRect;
    restoreOwnerClip();
}

// Pops the inner saved state and pushes a fresh one. That state must be on top of cairo's stack,
// so the clip must not change while the context is lent.
void CDrawContext::restoreOwnerClip() {
    cairo_restore(cr);
    cairo_save(cr);
    applyDefaults();
}

cairo_t* CDrawContext::beginCGContext() {
    if (!cr) {
        return nullptr;
    }
    cairo_save(cr);
    ++lentDepth;
    cairo_new_path(cr);
    applyStroke();
    return cr;
}

void CDrawContext::releaseCGContext(cairo_t* c) {
    // An unmatched release is ignored, as its restore would pop one of the constructor's two
    // states.
    if (!cr || c != cr || lentDepth <= 0) {
        return;
    }
    cairo_new_path(cr);
    cairo_restore(cr);
    --lentDepth;
}
