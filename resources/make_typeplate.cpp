// SPDX-License-Identifier: MIT
// Build tool: renders a bitmap font (glyph sheet B.png and info file B.tab) from a system font
// found through fontconfig.
//
// Usage: make_typeplate PATTERN PIXELSIZE PADTOP ABOVE BELOW OUTBASE
//   PATTERN   fontconfig pattern, e.g. "DejaVu Sans:style=Bold"
//   PIXELSIZE em size in pixels
//   PADTOP    each record's source y lies this far above its glyph in the sheet, for a font
//             that is drawn with that vertical source offset
//   ABOVE     rows of a glyph above the baseline; -1 for the tallest ink of the set
//   BELOW     rows below the baseline; -1 for the deepest ink of the set
//   OUTBASE   path without extension
//
// Besides B.png it writes B@2x.png and B@3x.png: the same sheet at two and three times the
// pixels, each glyph rendered at that size on the 1x layout scaled, so that the one info file
// describes all three.
// Every glyph has the same height ABOVE + BELOW, with the baseline at the same row. The first
// record is the space, so characters the font lacks draw blank. The glyphs are light with
// alpha, for dark artwork.
#include "resources/typeplate_info.h"

#include "resources/font_file.h"
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Glyph {
    unsigned char character;
    unsigned long index;
    int boxLeft;  // relative to the pen, <= 0
    int boxRight; // relative to the pen
    int advance;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PATTERN PIXELSIZE PADTOP ABOVE BELOW OUTBASE\n", argv[0]);
        return 2;
    }
    const char* pattern = argv[1];
    const double pixelSize = std::atof(argv[2]);
    const int padTop = std::atoi(argv[3]);
    int above = std::atoi(argv[4]);
    int below = std::atoi(argv[5]);
    const std::string outBase = argv[6];
    if (pixelSize < 4 || pixelSize > 200 || padTop < 0 || padTop > 64) {
        std::fprintf(stderr, "make_typeplate: bad size or padding\n");
        return 2;
    }

    const std::string fontFile = findFontFile(pattern, "DejaVu");
    if (fontFile.empty()) {
        std::fprintf(stderr, "make_typeplate: no DejaVu font matches \"%s\"\n", pattern);
        return 1;
    }
    FT_Library ft = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&ft) != 0 || FT_New_Face(ft, fontFile.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "make_typeplate: cannot open %s\n", fontFile.c_str());
        return 1;
    }

    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_matrix_t fontMatrix, identity;
    cairo_matrix_init_scale(&fontMatrix, pixelSize, pixelSize);
    cairo_matrix_init_identity(&identity);
    cairo_scaled_font_t* font = cairo_scaled_font_create(fontFace, &fontMatrix, &identity, options);

    // Printable ASCII, space first.
    std::vector<Glyph> glyphs;
    int inkAbove = 0, inkBelow = 0;
    for (int c = 32; c < 127; ++c) {
        cairo_glyph_t* cg = nullptr;
        int count = 0;
        const char text[2] = {static_cast<char>(c), 0};
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text, 1, &cg, &count, nullptr, nullptr,
                                             nullptr) != CAIRO_STATUS_SUCCESS ||
            count != 1) {
            cairo_glyph_free(cg);
            continue;
        }
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(font, cg, 1, &ext);
        Glyph g;
        g.character = static_cast<unsigned char>(c);
        g.index = cg[0].index;
        g.advance = static_cast<int>(std::lround(ext.x_advance));
        if (ext.width > 0) {
            g.boxLeft = std::min(0, static_cast<int>(std::floor(ext.x_bearing)));
            g.boxRight =
                std::max(g.boxLeft, static_cast<int>(std::ceil(ext.x_bearing + ext.width)));
            inkAbove = std::max(inkAbove, static_cast<int>(std::ceil(-ext.y_bearing)));
            inkBelow = std::max(inkBelow, static_cast<int>(std::ceil(ext.y_bearing + ext.height)));
        } else {
            g.boxLeft = 0;
            g.boxRight = std::max(0, g.advance);
        }
        glyphs.push_back(g);
        cairo_glyph_free(cg);
    }
    if (above < 0) {
        above = inkAbove;
    }
    if (below < 0) {
        below = inkBelow;
    }
    const int cellHeight = above + below;
    if (glyphs.empty() || glyphs.size() > vorlex::kTypeplateMaxGlyphs || cellHeight <= 0) {
        std::fprintf(stderr, "make_typeplate: no usable glyphs\n");
        return 1;
    }

    int slotWidth = 1;
    for (const Glyph& g : glyphs) {
        slotWidth = std::max(slotWidth, g.boxRight - g.boxLeft);
    }
    slotWidth += 2;
    const int columns = 16;
    const int rows = static_cast<int>((glyphs.size() + columns - 1) / columns);
    const int slotHeight = padTop + cellHeight + 2;
    const int sheetWidth = columns * slotWidth;
    const int sheetHeight = rows * slotHeight + padTop;

    vorlex::TypeplateInfo info;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        vorlex::TypeplateGlyph rec;
        rec.character = g.character;
        rec.sourceX = static_cast<uint16_t>(static_cast<int>(i % columns) * slotWidth + 1);
        rec.sourceY = static_cast<uint16_t>(static_cast<int>(i / columns) * slotHeight);
        rec.width = static_cast<uint16_t>(g.boxRight - g.boxLeft);
        rec.height = static_cast<uint16_t>(cellHeight);
        rec.xOffset = static_cast<uint16_t>(-g.boxLeft);
        rec.advance = static_cast<uint16_t>(std::max(0, g.advance));
        info.glyphs.push_back(rec);
    }

    int status = 0;
    for (int density = 1; density <= 3; ++density) {
        cairo_matrix_t denseMatrix;
        cairo_matrix_init_scale(&denseMatrix, pixelSize * density, pixelSize * density);
        cairo_scaled_font_t* denseFont =
            cairo_scaled_font_create(fontFace, &denseMatrix, &identity, options);
        cairo_surface_t* sheet = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, sheetWidth * density, sheetHeight * density);
        cairo_t* cr = cairo_create(sheet);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_scaled_font(cr, denseFont);
        cairo_set_source_rgba(cr, 240 / 255.0, 244 / 255.0, 1.0, 1.0);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const Glyph& g = glyphs[i];
            const vorlex::TypeplateGlyph& rec = info.glyphs[i];
            const int glyphTop = rec.sourceY + padTop;
            // Only the cell's rows belong to the glyph.
            cairo_save(cr);
            cairo_rectangle(cr, rec.sourceX * density, glyphTop * density, rec.width * density,
                            cellHeight * density);
            cairo_clip(cr);
            cairo_glyph_t cg = {g.index, static_cast<double>((rec.sourceX - g.boxLeft) * density),
                                static_cast<double>((glyphTop + above) * density)};
            cairo_show_glyphs(cr, &cg, 1);
            cairo_restore(cr);
        }
        cairo_destroy(cr);
        const std::string pngPath =
            outBase + (density == 1 ? std::string() : "@" + std::to_string(density) + "x") + ".png";
        if (cairo_surface_write_to_png(sheet, pngPath.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "make_typeplate: cannot write %s\n", pngPath.c_str());
            status = 1;
        }
        cairo_surface_destroy(sheet);
        cairo_scaled_font_destroy(denseFont);
    }
    const std::vector<uint8_t> tab = vorlex::writeTypeplateInfo(info);
    const std::string tabPath = outBase + ".tab";
    std::FILE* f = std::fopen(tabPath.c_str(), "wb");
    if (!f || std::fwrite(tab.data(), 1, tab.size(), f) != tab.size()) {
        std::fprintf(stderr, "make_typeplate: cannot write %s\n", tabPath.c_str());
        status = 1;
    }
    if (f) {
        std::fclose(f);
    }
    std::printf("%s: %zu glyphs, height %d (%d above the baseline), sheet %dx%d, from %s\n",
                outBase.c_str(), glyphs.size(), cellHeight, above, sheetWidth, sheetHeight,
                fontFile.c_str());

    cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options);
    // cairo may still hold the FreeType face in its caches; the process ends here anyway.
    cairo_font_face_destroy(fontFace);
    return status;
}
