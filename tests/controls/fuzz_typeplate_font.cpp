// SPDX-License-Identifier: MIT
// Fuzzes a bitmap font built from arbitrary info-file bytes: measuring, indexing and drawing
// text with it, directly and through a text display.
//
// Input: byte 0 the vertical source offset (signed), byte 1 the text length (mod 17), then the
// text, then the info file.
#include "controls/ctypeplate.h"

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static CHVBitmap* sheet = [] {
        auto* s = new CHVBitmap(CCoord(64), CCoord(32), 255);
        cairo_t* cr = cairo_create(s->getSurface());
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        return s;
    }();
    static cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32);

    const int offset = static_cast<int8_t>(data[0]);
    const size_t textLength = std::min<size_t>(data[1] % 17, size - 2);
    const std::string text(reinterpret_cast<const char*>(data) + 2, textLength);
    const uint8_t* info = data + 2 + textLength;
    const size_t infoSize = size - 2 - textLength;

    auto* font = new CTypeplateResource(info, infoSize, sheet, offset);
    const long width = font->getStringWidth(text);
    const short index = font->characterIndexInString(width / 2, text);
    if (index < 0 || static_cast<size_t>(index) > text.size())
        __builtin_trap();
    for (char c : text)
        (void)font->getCharacterInfo(c);

    cairo_t* cr = cairo_create(target);
    {
        CDrawContext context(cr);
        font->drawText(&context, CPoint(8, 4), text, kCenterText);
        CHVTextDisplay display(CRect(0, 0, 64, 16), 0, font, text.c_str(), data[0] % 3, data[0]);
        display.setDisplayStringAtPosition(text, static_cast<short>(data[1] % 24));
        display.draw(&context);
    }
    cairo_destroy(cr);
    font->forget();
    return 0;
}
