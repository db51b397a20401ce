// SPDX-License-Identifier: MIT
// The kit at device scales above 1: the back buffer, the mouse mapped back to design pixels,
// the wheel, the denser bitmap sets and the desktop's scale.
#include "gui_test_support.h"

#include "platform/gui/vstgui.h"
#include "platform/gui/x11window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frames are reference-counted, so the smart pointer gives its reference back through forget()
// instead of deleting the object.
struct FrameDeleter {
    void operator()(CFrame* f) const { f->forget(); }
};
using FramePtr = std::unique_ptr<CFrame, FrameDeleter>;

// Leaves alpha out, so a test about colour does not depend on it.
bool sameRgb(const CColor& a, const CColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

} // namespace

TEST(FrameScale, ClampsToOneToFourAndNaNToOne) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain pair of limit checks would let it through;
    // here it must become 1. The infinities go to the nearest limit.
    const struct {
        double in, out;
    } cases[] = {{1, 1},    {1.5, 1.5}, {4, 4},   {0.5, 1},  {0, 1},           {-3, 1},
                 {4.01, 4}, {100, 4},   {inf, 4}, {-inf, 1}, {std::nan(""), 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CFrame::clampScale(c.in), c.out) << c.in;
    }
}

TEST(FrameScale, TheBackBufferIsTheRoundedScaledSizeAndFollowsAChange) {
    // 101 * 1.5 = 151.5 and 51 * 1.5 = 76.5 both end in a half, which shows that halves round up
    // to 152 and 77.
    FramePtr frame(CFrame::createOffscreen(101, 51, nullptr, 1.5));
    EXPECT_EQ(frame->getDeviceWidth(), 152); // round(151.5)
    EXPECT_EQ(frame->getDeviceHeight(), 77);
    EXPECT_EQ(frame->getWidth(), 101); // the views' space does not change
    // setScale returns whether the effective scale changed: setting 1.5 again gives false, while
    // NaN turns 1.5 into 1 and gives true.
    EXPECT_FALSE(frame->setScale(1.5));
    EXPECT_TRUE(frame->setScale(std::nan("")));
    EXPECT_EQ(frame->getScale(), 1.0);
    EXPECT_EQ(frame->getDeviceWidth(), 101);
    // 9 is clamped to 4 before it is stored, so the buffer becomes 101 * 4 = 404 wide.
    EXPECT_TRUE(frame->setScale(9));
    EXPECT_EQ(frame->getScale(), 4.0);
    EXPECT_EQ(frame->getDeviceWidth(), 404);
    EXPECT_TRUE(frame->isDirty()); // everything is drawn again
}

TEST(FrameScale, DevicePointsReachTheViewUnderThemInDesignPixels) {
    for (double scale : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        FramePtr frame(CFrame::createOffscreen(40, 40, nullptr, scale));
        auto* view = new RecordingView(CRect(10, 10, 20, 20), kRedCColor);
        frame->addView(view);
        // The first and last device pixels of the view, and their outer neighbours.
        const CCoord first = static_cast<CCoord>(std::ceil(10 * scale));
        const CCoord last = static_cast<CCoord>(std::ceil(20 * scale)) - 1;
        for (CCoord d : {first - 1, first, last, last + 1}) {
            view->events.clear();
            frame->deviceMouseDown(CPoint(d, d), kLButton);
            frame->deviceMouseUp(CPoint(d, d), kLButton);
            const bool inside = d >= first && d <= last;
            // A hit gives two events, press and release; ASSERT guards the access to events[0]
            // below.
            ASSERT_EQ(view->events.size(), inside ? 2u : 0u) << d;
            if (inside) {
                // The view must see design coordinates: at scale 3, device pixel 59 arrives as 19.
                const CCoord design = static_cast<CCoord>(std::floor(d / scale));
                EXPECT_EQ(view->events[0].where, CPoint(design, design));
            }
        }
        // A view's design pixel centre maps into it and back.
        const CPoint centre = frame->designToDevice(CPoint(19, 10));
        EXPECT_EQ(frame->deviceToDesign(centre), CPoint(19, 10));
    }
}

TEST(FrameScale, ViewsDrawOverTheScaledPixelsOfTheirRect) {
    for (double scale : {1.5, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        FramePtr frame(CFrame::createOffscreen(40, 40, nullptr, scale));
        frame->addView(new RecordingView(CRect(10, 10, 20, 20), kRedCColor));
        frame->renderAll();
        // At these scales both edges fall on whole device pixels, for example 15 and 30 at 1.5.
        // The first and last pixels are therefore fully covered and their outer neighbours
        // untouched, with no blended edge to allow for.
        const CCoord first = static_cast<CCoord>(std::ceil(10 * scale));
        const CCoord last = static_cast<CCoord>(std::ceil(20 * scale)) - 1;
        EXPECT_TRUE(sameRgb(frame->getPixel(first, first), kRedCColor));
        EXPECT_TRUE(sameRgb(frame->getPixel(last, last), kRedCColor));
        EXPECT_FALSE(sameRgb(frame->getPixel(first - 1, first), kRedCColor));
        EXPECT_FALSE(sameRgb(frame->getPixel(last + 1, last), kRedCColor));
    }
}

TEST(FrameWheel, GoesToTheViewUnderThePointerButNotDuringAPressAndOnlyToTheModalView) {
    FramePtr frame(CFrame::createOffscreen(60, 40, nullptr, 2.0));
    auto* a = new RecordingView(CRect(0, 0, 20, 20), kRedCColor);
    auto* b = new RecordingView(CRect(30, 0, 50, 20), kBlueCColor);
    // This view is asked but declines, so the frame has to report the wheel as not handled.
    b->takesWheel = false;
    frame->addView(a);
    frame->addView(b);
    // The device call divides by the scale of 2, so (20, 20) reaches the view as (10, 10). The
    // mouseWheel calls further down take design pixels directly.
    EXPECT_EQ(frame->deviceMouseWheel(CPoint(20, 20), -1.f, kShift), kMouseEventHandled);
    ASSERT_EQ(a->events.size(), 1u);
    EXPECT_EQ(a->events[0].kind, 'w');
    EXPECT_EQ(a->events[0].where, CPoint(10, 10));
    EXPECT_EQ(a->events[0].buttons, long{kShift});
    EXPECT_EQ(a->wheelDistance, -1.f);
    EXPECT_EQ(frame->mouseWheel(CPoint(40, 10), 1.f, 0), kMouseEventNotHandled); // declined
    EXPECT_EQ(frame->mouseWheel(CPoint(55, 30), 1.f, 0), kMouseEventNotHandled); // no view
    // The point lies on the first view, which accepts wheel steps, so it is the NaN distance that
    // gets refused.
    EXPECT_EQ(frame->mouseWheel(CPoint(5, 5), std::nanf(""), 0), kMouseEventNotHandled);
    // While a press is held the wheel does nothing.
    frame->mouseDown(CPoint(5, 5), kLButton);
    EXPECT_EQ(frame->mouseWheel(CPoint(5, 5), 1.f, 0), kMouseEventNotHandled);
    frame->mouseUp(CPoint(5, 5), kLButton);
    // Under a modal view only the modal view gets it.
    auto* modal = new RecordingView(CRect(25, 25, 35, 35), kGreenCColor);
    frame->setModalView(modal);
    a->events.clear();
    // The point lies over the first view but outside the modal one, and no event may leak to the
    // view beneath.
    EXPECT_EQ(frame->mouseWheel(CPoint(5, 5), 1.f, 0), kMouseEventNotHandled);
    EXPECT_TRUE(a->events.empty());
    EXPECT_EQ(frame->mouseWheel(CPoint(30, 30), 1.f, 0), kMouseEventHandled);
    EXPECT_EQ(modal->events.size(), 1u);
    frame->setModalView(nullptr);
    modal->forget();
}

// ---------------------------------------------------------------------------------------------
// Denser bitmap sets.

namespace {

// PNG bytes of a w x h image whose left half is left and right half right.
std::vector<uint8_t> pngOf(int w, int h, CColor left, CColor right) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    for (int half = 0; half < 2; ++half) {
        const CColor c = half ? right : left;
        cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
        cairo_rectangle(cr, half * w / 2, 0, w / 2, h);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::vector<uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // cairo may deliver the file in several pieces, so each one is appended. The callback
            // is a plain C function pointer and cannot capture, which is why the vector travels
            // through closure.
            auto* out = static_cast<std::vector<uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    return bytes;
}

struct BitmapDeleter {
    void operator()(CBitmap* b) const { b->forget(); }
};
using BitmapPtr = std::unique_ptr<CBitmap, BitmapDeleter>;

// Red and yellow halves at 1x, green and cyan at 2x, blue and magenta at 3x.
BitmapPtr threeSets() {
    const std::vector<uint8_t> one = pngOf(4, 2, kRedCColor, kYellowCColor);
    const std::vector<uint8_t> two = pngOf(8, 4, kGreenCColor, kCyanCColor);
    const std::vector<uint8_t> three = pngOf(12, 6, kBlueCColor, kMagentaCColor);
    BitmapPtr b(new CBitmap(one.data(), one.size()));
    EXPECT_TRUE(b->addDensity(2, two.data(), two.size()));
    EXPECT_TRUE(b->addDensity(3, three.data(), three.size()));
    return b;
}

// The device pixel at (x, y) after drawing the bitmap's part from offset into (0, 0, 2, 2) at
// scale.
CColor drawnPixel(CBitmap& b, double scale, CPoint offset, int x, int y,
                  std::vector<BitmapDrawRecord>* log = nullptr) {
    // The surface starts transparent and nothing else paints on it, so alpha 0 means the draw left
    // that pixel alone. At scale 3 the 2 x 2 target takes 6 x 6 device pixels, which leaves room
    // to look past its edge.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 12, 12);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    {
        CDrawContext context(cr);
        // A null log, the default here, means that no draw is recorded.
        context.setBitmapDrawLog(log);
        b.draw(&context, CRect(0, 0, 2, 2), offset);
    }
    cairo_destroy(cr);
    const CColor c = surfacePixel(s, x, y);
    cairo_surface_destroy(s);
    return c;
}

} // namespace

TEST(BitmapDensity, ADenserSetMustBeExactlyItsMultipleOfTheSize) {
    const std::vector<uint8_t> one = pngOf(4, 2, kRedCColor, kRedCColor);
    BitmapPtr b(new CBitmap(one.data(), one.size()));
    // The order matters: the valid 2x and 3x sets come first, and the refused attempts after them
    // must leave both in place. A size one row off fails, as does the 2x size offered as 3x.
    // Density 4 is refused even at exactly four times the size.
    const struct {
        int density, w, h;
        bool taken;
    } cases[] = {{2, 8, 4, true},  {3, 12, 6, true},  {2, 8, 5, false}, {3, 8, 4, false},
                 {1, 4, 2, false}, {4, 16, 8, false}, {0, 4, 2, false}, {-2, 8, 4, false}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = pngOf(c.w, c.h, kBlueCColor, kBlueCColor);
        EXPECT_EQ(b->addDensity(c.density, bytes.data(), bytes.size()), c.taken)
            << c.density << " " << c.w << "x" << c.h;
    }
    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_FALSE(b->addDensity(2, garbage, sizeof garbage));
    EXPECT_FALSE(b->addDensity(2, nullptr, 100));
    EXPECT_TRUE(b->hasDensity(2)); // the good one stays
    // The 1x image is what sizes and pixels report.
    EXPECT_EQ(b->getWidth(), 4);
    EXPECT_TRUE(sameRgb(b->getPixel(0, 0), kRedCColor));
    // The cast picks the constructor for bytes. An image that never loaded has no size to
    // multiply, so no denser set can join it.
    BitmapPtr empty(new CBitmap(static_cast<const uint8_t*>(nullptr), 0));
    const std::vector<uint8_t> two = pngOf(8, 4, kRedCColor, kRedCColor);
    EXPECT_FALSE(empty->addDensity(2, two.data(), two.size()));
}

TEST(BitmapDensity, TheSmallestSetOfAtLeastTheScaleIsChosenElseTheDensest) {
    BitmapPtr all = threeSets();
    const std::vector<uint8_t> one = pngOf(4, 2, kRedCColor, kRedCColor);
    const std::vector<uint8_t> two = pngOf(8, 4, kRedCColor, kRedCColor);
    BitmapPtr only1(new CBitmap(one.data(), one.size()));
    BitmapPtr upTo2(new CBitmap(one.data(), one.size()));
    upTo2->addDensity(2, two.data(), two.size());
    // With all three sets, 1.25 takes 2x, as that is the smallest set not below the scale, and
    // 2.01 already needs 3x. Where no set is dense enough, the densest one present is used: 3x for
    // scale 4, or 1x for the bitmap that has nothing else.
    const struct {
        double scale;
        int all, only1, upTo2;
    } cases[] = {{1, 1, 1, 1},    {1.25, 2, 1, 2}, {1.5, 2, 1, 2}, {2, 2, 1, 2},
                 {2.01, 3, 1, 2}, {3, 3, 1, 2},    {4, 3, 1, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(all->densityForScale(c.scale), c.all) << c.scale;
        EXPECT_EQ(only1->densityForScale(c.scale), c.only1) << c.scale;
        EXPECT_EQ(upTo2->densityForScale(c.scale), c.upTo2) << c.scale;
    }
}

TEST(BitmapDensity, EachScaleDrawsFromItsSetAndTheOffsetCountsInDesignPixels) {
    BitmapPtr b = threeSets();
    const struct {
        double scale;
        CColor left, right;
        int density;
    } cases[] = {{1, kRedCColor, kYellowCColor, 1},
                 {1.5, kGreenCColor, kCyanCColor, 2},
                 {2, kGreenCColor, kCyanCColor, 2},
                 {3, kBlueCColor, kMagentaCColor, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        std::vector<BitmapDrawRecord> log;
        // From offset (0, 0) the left half shows; from (2, 0) the right half.
        EXPECT_TRUE(sameRgb(drawnPixel(*b, c.scale, CPoint(0, 0), 0, 0, &log), c.left));
        // The target is 2 design pixels wide, so its last device column is ceil(2 * scale) - 1:
        // column 1 at scale 1, 2 at 1.5 and 5 at 3.
        const int lastDevice = static_cast<int>(std::ceil(2 * c.scale)) - 1;
        EXPECT_TRUE(sameRgb(drawnPixel(*b, c.scale, CPoint(0, 0), lastDevice, 0), c.left));
        // Offset 2 counts in 1x pixels. In the 8-pixel-wide 2x set it means source column 4, the
        // start of the right half; taken as a raw column it would still show the left half.
        EXPECT_TRUE(sameRgb(drawnPixel(*b, c.scale, CPoint(2, 0), 0, 0), c.right));
        // The log was passed to the first draw alone, so one record is expected.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].bitmap, b.get());
        EXPECT_EQ(log[0].density, c.density);
        EXPECT_EQ(log[0].scale, c.scale);
        // Nothing is drawn outside the destination rect or past the image.
        EXPECT_EQ(drawnPixel(*b, c.scale, CPoint(0, 0), lastDevice + 1, 0).alpha, 0);
        // From offset 3 just one column of the 4-pixel-wide image remains, so the target's second
        // design column stays empty.
        EXPECT_EQ(drawnPixel(*b, c.scale, CPoint(3, 0), lastDevice, 0).alpha, 0);
    }
}

TEST(BitmapDensity, TheKeyedDrawKeysTheDenserSetToo) {
    // The left halves differ between the sets, so green in the result proves that the 2x set was
    // drawn. The magenta half is the same in both and has to vanish.
    const std::vector<uint8_t> one = pngOf(4, 2, kRedCColor, kMagentaCColor);
    const std::vector<uint8_t> two = pngOf(8, 4, kGreenCColor, kMagentaCColor);
    BitmapPtr b(new CBitmap(one.data(), one.size()));
    ASSERT_TRUE(b->addDensity(2, two.data(), two.size()));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 2, 2);
    {
        CDrawContext context(cr);
        b->drawTransparent(&context, CRect(0, 0, 4, 2));
    }
    cairo_destroy(cr);
    EXPECT_TRUE(sameRgb(surfacePixel(s, 1, 1), kGreenCColor));
    // Device column 6 at scale 2 is design column 3, within the magenta half that starts at column
    // 2.
    EXPECT_EQ(surfacePixel(s, 6, 1).alpha, 0); // the magenta half keyed out
    cairo_surface_destroy(s);
}

TEST(BitmapDensity, EveryEmbeddedImageAndFontSheetHasItsDenserSets) {
    for (long id = 10000; id <= 10012; ++id) {
        BitmapPtr b(new CBitmap(id));
        ASSERT_TRUE(b->isLoaded()) << id;
        EXPECT_TRUE(b->hasDensity(2) && b->hasDensity(3)) << id;
    }
    for (const char* sheet : {"20000.png", "20001.png", "20002.png"}) {
        BitmapPtr b(new CBitmap(sheet));
        ASSERT_TRUE(b->isLoaded()) << sheet;
        EXPECT_TRUE(b->hasDensity(2) && b->hasDensity(3)) << sheet;
    }
}

// ---------------------------------------------------------------------------------------------
// The desktop's scale.

TEST(DesktopScale, XftDpiFromTheResourceStringAndGdkScale) {
    // The scale is the dpi divided by 96, then clamped to 1 to 4: 144 gives 1.5, 72 gives 1 and
    // 960 gives 4. A result of 0 means the string holds no usable value, which differs from a
    // valid low dpi. "Xft.dpix" shows that the key must match in full and not just by its
    // beginning.
    const struct {
        const char* resources;
        double scale;
    } xrdb[] = {
        {"Xft.dpi:\t192\n", 2},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi: 96", 1},
        {"Xft.dpi:\t72\n", 1},                // below 1 is 1
        {"Xft.dpi:\t960\n", 4},               // above 4 is 4
        {"Xft.dpi:\t96\nXft.dpi:\t288\n", 3}, // the last one counts
        {"Xft.dpi:\tlarge\n", 0},
        {"Xft.dpi:\t-192\n", 0},
        {"Xft.dpi:\tnan\n", 0},
        {"Xft.dpi:\n", 0},
        {"Xft.dpix:\t192\n", 0},
        {"Xcursor.size:\t48\n", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : xrdb) {
        // Streaming a null char pointer is undefined behaviour, so the failure message prints a
        // word in its place.
        EXPECT_EQ(scaleFromXResources(c.resources), c.scale)
            << (c.resources ? c.resources : "null");
    }
    // Here the value is the factor itself. A finite 8 is clamped to 4, but "inf" counts as
    // unusable and gives 0, like zero, negative numbers, text, an empty string and null.
    const struct {
        const char* value;
        double scale;
    } gdk[] = {{"2", 2},  {"1", 1}, {"3", 3}, {"8", 4},   {"0", 0},
               {"-1", 0}, {"x", 0}, {"", 0},  {"inf", 0}, {nullptr, 0}};
    for (const auto& c : gdk) {
        EXPECT_EQ(scaleFromGdkScale(c.value), c.scale) << (c.value ? c.value : "null");
    }
}
