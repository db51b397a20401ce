// Image bytes of any content: decoded or not loaded, and drawable either way.
#include "platform/gui/vstgui.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBitmap* bitmap = new CBitmap(data, size);
    if (bitmap->isLoaded()) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
        cairo_t* cr = cairo_create(s);
        {
            CDrawContext context(cr);
            bitmap->draw(&context, CRect(0, 0, 16, 16), CPoint(1, 1));
            bitmap->drawTransparent(&context, CRect(0, 0, 16, 16));
        }
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        bitmap->getPixel(bitmap->getWidth() - 1, bitmap->getHeight() - 1);
    }
    bitmap->forget();
    return 0;
}
