// SPDX-License-Identifier: MIT
#include "platform/gui/vstgui.h"
#include "tests/gui/gui_test_support.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A black 40 x 40 surface and a context over it.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        // A new ARGB32 surface starts fully transparent, so the opaque black paint gives untouched
        // pixels a known colour that tests can compare with kBlackCColor.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
        cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        context = std::make_unique<CDrawContext>(cr);
    }
    void TearDown() override {
        // The drawing context goes first because it was built on cr; then cr itself, and last the
        // surface that cr draws on.
        context.reset();
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Flushes pending drawing before reading memory. A pixel is a native-endian 32-bit word, so
    // the shifts hold for either byte order: 0xffff0000 gives red 255, green 0, blue 0 and alpha
    // 255. The stride counts bytes and is therefore added before the cast. Colours are
    // premultiplied by alpha, and x and y must lie in 0 to 39.
    CColor at(int x, int y) {
        cairo_surface_flush(surface);
        const unsigned char* d = cairo_image_surface_get_data(surface);
        const uint32_t p =
            reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(surface))[x];
        return CColor{static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                      static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 24)};
    }
    // Looks at red alone, so red, white and magenta count as lit while green and blue do not. The
    // threshold makes an antialiased red pixel on black count from about half coverage.
    bool lit(int x, int y) { return at(x, y).red > 127; }
    // Every pixel for which lit() differs from expected(x, y).
    int mismatches(const std::function<bool(int, int)>& expected) {
        int n = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                // The comparison adds 0 or 1, so n counts wrong pixels in both directions: those
                // missing from a shape and those spilled outside it.
                n += lit(x, y) != expected(x, y);
            }
        }
        return n;
    }

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::unique_ptr<CDrawContext> context;
};

TEST_F(Canvas, FillRectCoversExactlyItsPixels) {
    context->setFillColor(kRedCColor);
    // Left and top belong to the rect, right and bottom do not: columns 2 to 4 and rows 3 to 6, 12
    // pixels in all.
    context->fillRect(CRect(2, 3, 5, 7));
    EXPECT_EQ(mismatches([](int x, int y) { return x >= 2 && x < 5 && y >= 3 && y < 7; }), 0);
}

TEST_F(Canvas, OnePixelRectOutlineMarksTheBoundaryPixels) {
    context->setFrameColor(kRedCColor);
    context->setLineWidth(1);
    // The right edge 15 and bottom edge 12 are exclusive, so the outline's last column is 14 and
    // its last row 11. The stroke must lie inside the rect instead of straddling its edge.
    context->drawRect(CRect(5, 5, 15, 12));
    EXPECT_EQ(mismatches([](int x, int y) {
                  const bool inside = x >= 5 && x < 15 && y >= 5 && y < 12;
                  const bool edge = x == 5 || x == 14 || y == 5 || y == 11;
                  return inside && edge;
              }),
              0);
}

TEST_F(Canvas, FilledAndStrokedRectUsesBothColours) {
    context->setFrameColor(kRedCColor);
    context->setFillColor(kBlueCColor);
    context->drawRect(CRect(5, 5, 15, 15), kDrawFilledAndStroked);
    EXPECT_EQ(at(5, 5), kRedCColor);
    EXPECT_EQ(at(10, 10), kBlueCColor);
    // (15, 15) is the excluded corner, so neither the stroke nor the fill may reach it.
    EXPECT_EQ(at(15, 15), kBlackCColor);
}

TEST_F(Canvas, HorizontalLineStaysOnItsRow) {
    context->setFrameColor(kRedCColor);
    context->moveTo(CPoint(3, 8));
    context->lineTo(CPoint(30, 8));
    // The pen stops on the given end point although pixel 30 stays dark: a line includes its start
    // and leaves out its end.
    EXPECT_EQ(context->getPenLocation(), CPoint(30, 8));
    EXPECT_EQ(mismatches([](int x, int y) { return y == 8 && x >= 3 && x < 30; }), 0);
}

TEST_F(Canvas, ArcAnglesRunCounterClockwiseFromTwelveOClock) {
    struct Case {
        float from, to;
        bool tl, bl, br, tr; // quadrants that are filled
    };
    // Angle 0 points to 12 o'clock and 90 to 9 o'clock, so 0 to 90 fills the top left quarter.
    // Going below 0 turns the other way, which makes -90 to 0 the same quarter as 270 to 360.
    // Equal angles fill nothing, while 0 to 360 fills the whole disc.
    const Case cases[] = {
        {0, 90, true, false, false, false},    {90, 180, false, true, false, false},
        {180, 270, false, false, true, false}, {-90, 0, false, false, false, true},
        {270, 360, false, false, false, true}, {-90, 90, true, false, false, true},
        {90, 90, false, false, false, false},  {0, 360, true, true, true, true},
    };
    for (const Case& c : cases) {
        // cr is the cairo context under the drawing context, so this wipes the previous case;
        // without it, quarters filled earlier would stay lit.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        context->setFillColor(kRedCColor);
        context->drawArc(CRect(0, 0, 40, 40), c.from, c.to, kDrawFilled);
        // The sample points lie about 8 pixels from the centre (20, 20) on each axis, some 11
        // along the diagonal. That is well inside the radius of 20 and clear of the borders
        // between quarters.
        EXPECT_EQ(lit(12, 12), c.tl) << c.from << ".." << c.to;
        EXPECT_EQ(lit(12, 28), c.bl) << c.from << ".." << c.to;
        EXPECT_EQ(lit(28, 28), c.br) << c.from << ".." << c.to;
        EXPECT_EQ(lit(28, 12), c.tr) << c.from << ".." << c.to;
    }
}

TEST_F(Canvas, StrokedArcFollowsTheEllipseOfItsRect) {
    context->setFrameColor(kRedCColor);
    context->setLineWidth(3);
    context->setDrawMode(kAntialias);
    // The upper half, from 3 o'clock over the top to 9 o'clock.
    context->drawArc(CRect(0, 0, 40, 40), -90, 90);
    // Rows 1 and 38 mirror each other about the centre, so this pair tells the upper half from the
    // lower.
    EXPECT_TRUE(lit(20, 1)) << "top of the circle";
    EXPECT_FALSE(lit(20, 38)) << "bottom is not part of the arc";
    EXPECT_FALSE(lit(20, 20)) << "a stroke, not a fill";
}

TEST_F(Canvas, EllipseFillStaysInsideItsRect) {
    context->setFillColor(kRedCColor);
    context->drawEllipse(CRect(10, 10, 30, 20), kDrawFilled);
    EXPECT_TRUE(lit(20, 15));
    EXPECT_FALSE(lit(10, 10)) << "corners are outside the ellipse";
    // The rect ends before row 20 and column 30, so this point and the next lie just below and
    // just right of it, on the ellipse's axes.
    EXPECT_FALSE(lit(20, 21));
    EXPECT_FALSE(lit(31, 15));
}

TEST_F(Canvas, DashedLineAlternates) {
    context->setFrameColor(kRedCColor);
    context->setLineStyle(kLineOnOffDash);
    context->drawLine(CPoint(0, 5), CPoint(39, 5));
    // The bounds leave the dash length open: 11 to 29 of the 39 pixels must be lit, and at least 4
    // changes rule out one solid piece. The x > 0 test spares the first pixel, which has no left
    // neighbour.
    int on = 0, changes = 0;
    for (int x = 0; x < 39; ++x) {
        on += lit(x, 5);
        changes += x > 0 && lit(x, 5) != lit(x - 1, 5);
    }
    EXPECT_GT(on, 10);
    EXPECT_LT(on, 30);
    EXPECT_GE(changes, 4);
}

TEST_F(Canvas, ClipRectLimitsDrawing) {
    context->setClipRect(CRect(0, 0, 10, 10));
    CRect clip;
    EXPECT_EQ(context->getClipRect(clip), CRect(0, 0, 10, 10));
    context->setFillColor(kRedCColor);
    context->fillRect(CRect(0, 0, 40, 40));
    EXPECT_EQ(mismatches([](int x, int y) { return x < 10 && y < 10; }), 0);
    context->resetClipRect();
    // (20, 20) lay outside the old clip, so this pixel can light up only if resetClipRect lifted
    // it.
    context->fillRect(CRect(20, 20, 21, 21));
    EXPECT_TRUE(lit(20, 20));
}

TEST_F(Canvas, LentCairoContextDrawsWithTheFrameColourAndGivesStateBack) {
    context->setFrameColor(kRedCColor);
    context->setLineWidth(4);
    cairo_t* c = context->beginCGContext();
    // The lent context is the fixture's own cr, already carrying the line width and, as its
    // source, the frame colour; the stroke below sets neither.
    ASSERT_EQ(c, cr);
    EXPECT_DOUBLE_EQ(cairo_get_line_width(c), 4.0);
    cairo_move_to(c, 0, 20);
    // The start and all control points have y = 20, so the curve is a straight line. At width 4 it
    // covers rows 18 to 21, which leaves row 10 dark.
    cairo_curve_to(c, 10, 20, 30, 20, 40, 20);
    cairo_stroke(c);
    // A width left behind on the lent context must not leak into the drawing context, which still
    // reports 4 after the release.
    cairo_set_line_width(c, 17);
    context->releaseCGContext(c);
    EXPECT_TRUE(lit(20, 20));
    EXPECT_FALSE(lit(20, 10));
    EXPECT_EQ(context->getLineWidth(), 4);
    EXPECT_EQ(context->getFrameColor(), kRedCColor);
}

TEST_F(Canvas, SettingsAreReadable) {
    // The eight channel values all differ, so swapped channels or a mix-up of frame and fill
    // colour would show.
    context->setFrameColor(CColor{1, 2, 3, 4});
    context->setFillColor(CColor{5, 6, 7, 8});
    context->setLineWidth(22);
    context->setDrawMode(kAntialias);
    EXPECT_EQ(context->getFrameColor(), (CColor{1, 2, 3, 4}));
    EXPECT_EQ(context->getFillColor(), (CColor{5, 6, 7, 8}));
    EXPECT_EQ(context->getLineWidth(), 22);
    EXPECT_EQ(context->getDrawMode(), kAntialias);
}

// A 4 x 4 bitmap, top half red, bottom half green, one magenta pixel.
CBitmap* twoFrameBitmap() {
    // The bitmap is reference-counted and is returned with its creator's reference, which the
    // caller must give back with forget().
    auto* b = new CBitmap(4, 4);
    cairo_t* c = cairo_create(b->getSurface());
    cairo_set_source_rgb(c, 1, 0, 0);
    cairo_rectangle(c, 0, 0, 4, 2);
    cairo_fill(c);
    cairo_set_source_rgb(c, 0, 1, 0);
    cairo_rectangle(c, 0, 2, 4, 2);
    cairo_fill(c);
    cairo_set_source_rgb(c, 1, 0, 1);
    cairo_rectangle(c, 3, 3, 1, 1);
    cairo_fill(c);
    cairo_destroy(c);
    cairo_surface_mark_dirty(b->getSurface());
    return b;
}

TEST_F(Canvas, BitmapDrawTakesThePartFromTheOffset) {
    CBitmap* b = twoFrameBitmap();
    // The offset names the source pixel that lands on the rect's top left corner. With (0, 2),
    // target (13, 11) shows source (3, 3), the magenta pixel.
    b->draw(context.get(), CRect(10, 10, 14, 12), CPoint(0, 2));
    EXPECT_EQ(at(10, 10), kGreenCColor);
    EXPECT_EQ(at(13, 11), kMagentaCColor);
    EXPECT_EQ(at(10, 12), kBlackCColor) << "nothing below the rect";
    // The rect is 10 x 10 but the image only 4 x 4. It is neither stretched nor repeated, so (23,
    // 23) shows its last pixel and (25, 25) stays black.
    b->draw(context.get(), CRect(20, 20, 30, 30), CPoint(0, 0));
    EXPECT_EQ(at(23, 23), kMagentaCColor);
    EXPECT_EQ(at(25, 25), kBlackCColor) << "nothing beyond the image";
    // The test sets no transparent colour beforehand, so magenta must be the one keyed by default.
    b->drawTransparent(context.get(), CRect(0, 0, 4, 4));
    EXPECT_EQ(at(3, 3), kBlackCColor) << "the transparent colour is keyed out";
    EXPECT_EQ(at(0, 3), kGreenCColor);
    b->drawAlphaBlend(context.get(), CRect(30, 30, 34, 34), CPoint(0, 0), 128);
    // Red at alpha 128 over black gives 255 * 128 / 255 = 128; the margin of 2 allows for
    // rounding.
    EXPECT_NEAR(at(30, 30).red, 128, 2);
    b->forget();
}

TEST(FrameRenderTest, ButtonsDrawTheFrameOfTheirValue) {
    CFrame* frame = CFrame::createOffscreen(100, 100);
    CBitmap* b = twoFrameBitmap();
    auto* movie = new CMovieButton(CRect(0, 0, 4, 2), nullptr, 1, 2, b);
    auto* onoff = new COnOffButton(CRect(10, 0, 14, 2), nullptr, 2, b);
    auto* sw = new CHorizontalSwitch(CRect(20, 0, 24, 2), nullptr, 3, 2, 2, 2, b);
    // The test gives up its reference here although the controls draw the bitmap later, so they
    // must hold references of their own.
    b->forget();
    frame->addView(movie);
    frame->addView(onoff);
    frame->addView(sw);
    frame->renderOffscreen();
    // Each x is the left edge of one control. The controls are 2 rows tall over a 4-row bitmap:
    // value 0 shows the red upper half, value 1 the green lower half.
    for (CCoord x : {0, 10, 20}) {
        EXPECT_EQ(frame->getPixel(x, 0), kRedCColor) << x;
    }
    movie->setValue(1.f);
    onoff->setValue(1.f);
    sw->setValue(1.f);
    frame->renderOffscreen();
    for (CCoord x : {0, 10, 20}) {
        EXPECT_EQ(frame->getPixel(x, 0), kGreenCColor) << x;
    }
    frame->forget();
}

TEST(FrameRenderTest, SliderDrawsItsHandleAlongTheRange) {
    CFrame* frame = CFrame::createOffscreen(120, 20);
    auto* handle = new CBitmap(8, 14);
    cairo_t* c = cairo_create(handle->getSurface());
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_mark_dirty(handle->getSurface());
    // The rect is 92 wide and the handle 8, which leaves 84 pixels of travel. The handle's left
    // edge is 15 + value * 84: 15 at 0, 57 at 0.5 and 99 at 1.
    auto* s =
        new CHorizontalSlider(CRect(15, 0, 107, 14), nullptr, 0, CPoint(0, 0), 92, handle, nullptr);
    handle->forget();
    frame->addView(s);
    struct Case {
        float value;
        CCoord left;
    };
    for (const Case& k : {Case{0.f, 15}, Case{1.f, 99}, Case{0.5f, 57}}) {
        s->setValue(k.value);
        frame->renderOffscreen();
        // Checking the handle's first and last column and the pixel beyond each pins both its
        // position and its width of 8.
        EXPECT_EQ(frame->getPixel(k.left, 5), kWhiteCColor) << k.value;
        EXPECT_EQ(frame->getPixel(k.left + 7, 5), kWhiteCColor) << k.value;
        EXPECT_EQ(frame->getPixel(k.left - 1, 5), kBlackCColor) << k.value;
        EXPECT_EQ(frame->getPixel(k.left + 8, 5), kBlackCColor) << k.value;
    }
    frame->forget();
}

TEST(FrameRenderTest, SplashImageShowsOnlyWhileOpen) {
    CFrame* frame = CFrame::createOffscreen(300, 300);
    CBitmap* image = twoFrameBitmap();
    auto* splash =
        new CSplashScreen(CRect(0, 0, 300, 45), nullptr, 41, image, CRect(100, 100, 104, 104));
    image->forget();
    frame->addView(splash);
    frame->renderOffscreen();
    EXPECT_EQ(frame->getPixel(100, 100), kBlackCColor);
    EXPECT_EQ(frame->getPixel(0, 0), kBlackCColor) << "the click area draws nothing";
    frame->mouseDown(CPoint(5, 5), kLButton);
    frame->renderOffscreen();
    EXPECT_EQ(frame->getPixel(100, 100), kRedCColor);
    // This click lies on the image and outside the click area, so the open splash must receive it
    // there in order to close.
    frame->mouseDown(CPoint(101, 101), kLButton);
    frame->renderOffscreen();
    EXPECT_EQ(frame->getPixel(100, 100), kBlackCColor);
    frame->forget();
}

// BMP bytes: 24-bit, uncompressed, bottom-up, given width and height.
std::vector<uint8_t> bmp(int w, int h, int32_t heightField) {
    // BMP rows are padded to a multiple of 4 bytes. For w = 3 the 9 bytes of pixels become 12, so
    // a 3 x 2 file is 54 + 24 = 78 bytes long.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> f(54 + stride * h, 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // The header's height is separate from h, so a test can store a negative, zero or impossible
    // value over the same pixel data.
    put32(22, static_cast<uint32_t>(heightField));
    f[26] = 1;
    f[28] = 24;
    // First stored row: blue (the bottom row of a bottom-up file).
    for (int x = 0; x < w; ++x) {
        // Pixels are stored as blue, green, red, so the first of the three bytes is blue.
        f[54 + x * 3] = 255;
    }
    return f;
}

TEST(BitmapDecodeTest, BmpBytes) {
    const std::vector<uint8_t> bottomUp = bmp(3, 2, 2);
    CBitmap a(bottomUp.data(), bottomUp.size());
    ASSERT_TRUE(a.isLoaded());
    EXPECT_EQ(a.getWidth(), 3);
    EXPECT_EQ(a.getHeight(), 2);
    EXPECT_EQ(a.getPixel(0, 1), kBlueCColor);
    EXPECT_EQ(a.getPixel(0, 0), kBlackCColor);
    // Reading outside the image yields a fully transparent pixel instead of touching memory beyond
    // it.
    EXPECT_EQ(a.getPixel(5, 5), (CColor{0, 0, 0, 0}));

    // A negative height marks a top-down file, so the same first stored row now appears at y = 0.
    const std::vector<uint8_t> topDown = bmp(3, 2, -2);
    CBitmap b(topDown.data(), topDown.size());
    ASSERT_TRUE(b.isLoaded());
    EXPECT_EQ(b.getPixel(0, 0), kBlueCColor);
}

TEST(BitmapDecodeTest, CorruptImagesAreNotLoaded) {
    std::vector<uint8_t> cut = bmp(3, 2, 2);
    // One byte less than the header promises, so the last row is incomplete.
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> huge = bmp(3, 2, 2);
    // Bytes 18 to 21 hold the width, little-endian: it becomes 0x7fffffff, and computing a row
    // size from it in 32 bits would overflow.
    huge[18] = huge[19] = huge[20] = 0xff;
    huge[21] = 0x7f;
    std::vector<uint8_t> zero = bmp(3, 2, 0);
    std::vector<uint8_t> minHeight = bmp(3, 2, 2);
    // The height becomes 0x80000000, the smallest 32-bit integer, which has no positive
    // counterpart when a decoder negates it.
    minHeight[22] = minHeight[23] = minHeight[24] = 0;
    minHeight[25] = 0x80;
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0};
    // A header claiming 100000 x 100000 pixels is refused before anything is allocated.
    std::vector<uint8_t> hugePng = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0, 0,
                                    13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xa0, 0, 1,
                                    0x86, 0xa0, 8,   6,   0,    0,    0,    0,    0,    0, 0};
    std::vector<uint8_t> junk = {1, 2, 3};
    for (const std::vector<uint8_t>* f : {&cut, &huge, &zero, &minHeight, &png, &hugePng, &junk}) {
        CBitmap b(f->data(), f->size());
        EXPECT_FALSE(b.isLoaded());
        EXPECT_EQ(b.getWidth(), 0);
    }
    // A null pointer with a nonzero length must be refused before the bytes are read.
    CBitmap none(nullptr, 10);
    EXPECT_FALSE(none.isLoaded());
    CBitmap badSize(CCoord(-1), CCoord(5));
    EXPECT_FALSE(badSize.isLoaded());
}

TEST(BitmapDecodeTest, NotLoadedBitmapDrawsNothing) {
    CFrame* frame = CFrame::createOffscreen(10, 10);
    // Paints the whole back buffer first, so the black pixel checked at the end is the frame's own
    // background.
    frame->renderAll();
    cairo_t* c = cairo_create(frame->getBackBuffer());
    {
        // The inner block ends the drawing context's life before the cairo context under it is
        // destroyed.
        CDrawContext context(c, frame);
        CBitmap missing(31337L);
        missing.draw(&context, CRect(0, 0, 10, 10));
        missing.drawTransparent(&context, CRect(0, 0, 10, 10));
        missing.drawAlphaBlend(&context, CRect(0, 0, 10, 10), CPoint(0, 0), 255);
        EXPECT_FALSE(
            missing.drawTransparentAlphaBlend(&context, CRect(0, 0, 10, 10), CPoint(0, 0), 255));
    }
    cairo_destroy(c);
    EXPECT_EQ(frame->getPixel(5, 5), kBlackCColor);
    frame->forget();
}

} // namespace
