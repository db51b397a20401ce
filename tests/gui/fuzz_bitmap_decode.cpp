// SPDX-License-Identifier: MIT
// Image bytes of any content: decoded or not loaded, and drawable either way, also as the
// denser set of an image half their size, drawn at the scales that use it.
#include "platform/gui/vstgui.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace {

void drawAt(CBitmap* bitmap, double scale) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    {
        CDrawContext context(cr);
        bitmap->draw(&context, CRect(0, 0, 16, 16), CPoint(1, 1));
        bitmap->drawTransparent(&context, CRect(0, 0, 16, 16));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBitmap* bitmap = new CBitmap(data, size);
    if (bitmap->isLoaded()) {
        drawAt(bitmap, 1.0);
        bitmap->getPixel(bitmap->getWidth() - 1, bitmap->getHeight() - 1);
        const CCoord w = bitmap->getWidth(), h = bitmap->getHeight();
        if (w % 2 == 0 && h % 2 == 0 && w * h <= 512 * 512) {
            CBitmap* base = new CBitmap(w / 2, h / 2);
            if (base->addDensity(2, data, size)) {
                drawAt(base, 1.5);
                drawAt(base, 2.0);
            }
            base->forget();
        }
    }
    bitmap->forget();
    return 0;
}
