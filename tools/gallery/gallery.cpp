// SPDX-License-Identifier: MIT
// vorlex-gallery: draws every control of the control library in a few states into one PNG,
// offscreen, with the bundle's fonts.
//
// Usage: vorlex-gallery [OUTPUT.png]   (default vorlex-gallery.png)
#include "controls/controls.h"

#include <cairo.h>

#include <cstdio>
#include <vector>

namespace {

// Serves as the listener for each control that is built with one. Both overloads drop the
// notification, so nothing in this program reacts to a value change. The one instance sits on
// main's stack and is declared before the frame, so it outlives the controls that point to it.
class QuietListener : public CHVControlListener {
public:
    void valueChanged(CControl*) override {}
    void valueChanged(long, float) override {}
};

// Paints with cairo's default operator, so a colour with alpha below 255 blends with what is
// already there and later calls cover earlier ones. Cairo takes channels from 0 to 1, hence the
// division: 30 becomes about 0.118.
void fill(CBitmap* bitmap, double x, double y, double w, double h, CColor c) {
    cairo_t* cr = cairo_create(bitmap->getSurface());
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Finishes any pending cairo drawing, so that code which reads the surface's pixels directly
    // sees it.
    cairo_surface_flush(bitmap->getSurface());
}

void frameRect(CBitmap* bitmap, double x, double y, double w, double h, CColor c) {
    cairo_t* cr = cairo_create(bitmap->getSurface());
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    cairo_set_line_width(cr, 1);
    // A stroke of width 1 is centred on its path, so the half-pixel inset makes it cover whole
    // pixels instead of smearing over two. With x = 19 and w = 102 the path runs from 19.5 to
    // 120.5, and the line fills exactly the first and last pixel columns of the box.
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(bitmap->getSurface());
}

constexpr CColor kPanel = {30, 34, 44, 255};
constexpr CColor kWell = {18, 21, 28, 255};
constexpr CColor kEdge = {70, 80, 100, 255};
constexpr CColor kFilterLine = {112, 143, 195, 125};

// A control's well in the background, so that each control's rect shows.
void well(CBitmap* bg, const CRect& r) {
    fill(bg, r.left, r.top, r.width(), r.height(), kWell);
    // The edge lies one pixel outside the control's rect, so a control that paints its whole rect
    // does not cover it. A rect from 20 to 120 gets a frame from 19 to 121.
    frameRect(bg, r.left - 1, r.top - 1, r.width() + 2, r.height() + 2, kEdge);
}

} // namespace

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "vorlex-gallery.png";
    const CCoord W = 760, H = 470;
    QuietListener listener;
    CFrame* frame = CFrame::createOffscreen(W, H);
    CBitmap* bg = new CBitmap(W, H);
    fill(bg, 0, 0, W, H, kPanel);

    CTypeplateResource* valueFont = new CTypeplateResource(20000, 0);
    CTypeplateResource* labelFont = new CTypeplateResource(20001, 4);
    // A font's alpha is shared by every view that draws with it: the faint row has its own.
    CTypeplateResource* faintFont = new CTypeplateResource(20001, 4);
    // A missing font is only reported. The drawing goes on, and the exit status depends on the PNG
    // alone.
    if (!valueFont->isLoaded() || !labelFont->isLoaded()) {
        std::fprintf(stderr, "vorlex-gallery: a bundle font is missing\n");
    }

    std::vector<CView*> views;
    // Returns a plain CView pointer, so a caller that needs a control's own methods has to keep
    // its own typed pointer or cast.
    auto add = [&](CView* v) {
        views.push_back(v);
        frame->addView(v);
        return v;
    };
    auto label = [&](CCoord x, CCoord y, const char* text) {
        add(new CHVTextDisplay(CRect(x, y, x + 200, y + 10), 0, labelFont, text, 0, 255));
    };

    // Text displays: the three justifications, opaque and at the read-outs' alpha.
    label(20, 14, "CHVTextDisplay: left, centre, right; alpha 255 and 127");
    const short justifications[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        // Columns are 100 wide and 120 apart: the third one, i = 2, spans 260 to 360.
        CRect r(20 + 120 * i, 32, 120 + 120 * i, 42);
        well(bg, r);
        add(new CHVTextDisplay(r, 0, labelFont, "-12.5dB", justifications[i], 255));
        CRect r2(20 + 120 * i, 50, 120 + 120 * i, 57);
        well(bg, r2);
        add(new CHVTextDisplay(r2, 0, faintFont, "100%", justifications[i], 127));
    }
    {
        // setDisplayStringAtPosition: centring measures only the first characters.
        CRect r(380, 32, 480, 42);
        well(bg, r);
        auto* t = new CHVTextDisplay(r, 0, labelFont, "1/16", 1, 255);
        // Position 4 is the length of "1/16", so the suffix goes right after the text given to the
        // constructor.
        t->setDisplayStringAtPosition(" T", 4);
        add(t);
    }

    // Numeric read-outs.
    label(20, 72, "CHVNumerical (text given, decimals + suffix), CHVZ5Numerical");
    {
        CRect r(20, 86, 120, 117);
        well(bg, r);
        auto* n = new CHVNumerical(r, &listener, 0, valueFont, 5, 0, nullptr, kLeftText, false);
        // This read-out shows a given text instead of its number, so rebuilding is switched off
        // before the text is set.
        n->setStringRebuildOnDraw(false);
        n->setValueString("1/16");
        add(n);
        CRect r2(140, 86, 260, 117);
        well(bg, r2);
        auto* d = new CHVNumerical(r2, &listener, 21, valueFont, 3, 1, "dB", kRightText, false);
        // The range goes in before the value, so that -6.5 is not set while the constructor's
        // range still holds.
        d->setMin(-60);
        d->setMax(12);
        d->setValue(-6.5f);
        add(d);
        CRect r3(280, 86, 324, 117);
        well(bg, r3);
        auto* z = new CHVZ5Numerical(r3, &listener, 3, valueFont, 2);
        z->setMax(99);
        z->setValue(7);
        add(z);
        CRect r4(344, 86, 388, 117);
        well(bg, r4);
        add(new CHVNumerical(r4, &listener, 20, valueFont, 2, 0, nullptr, kLeftText, false))
            ->setDirty();
        // The pointer that add returned is a CView, so the control is fetched back and cast to
        // reach setValue. The cast is unchecked and relies on this read-out being the last view
        // added.
        static_cast<CControl*>(views.back())->setValue(16);
    }

    // Filter displays.
    label(20, 132, "CHVFilterControl: low-pass at resonance 0, 0.5, 1; high-pass; dragging");
    const struct {
        int mode;
        float frequency, resonance;
        bool drag;
    } filters[] = {{0, 0.6f, 0.f, false},
                   {0, 0.5f, 0.5f, false},
                   {0, 0.4f, 1.f, false},
                   {1, 0.45f, 0.7f, false},
                   {0, 0.7f, 0.8f, true}};
    CHVFilterControl* dragged = nullptr;
    for (int i = 0; i < 5; ++i) {
        CRect r(20 + 120 * i, 146, 120 + 120 * i, 196);
        well(bg, r);
        auto* f = new CHVFilterControl(r, &listener, 11, 12, kFilterLine, kWhiteCColor);
        f->setResponseMode(filters[i].mode);
        // The two values are addressed by tag. 11 and 12 must be the tags given to the constructor
        // above.
        f->setValue(11L, filters[i].frequency);
        f->setValue(12L, filters[i].resonance);
        add(f);
        if (filters[i].drag) {
            dragged = f;
        }
    }

    // XY pads.
    label(20, 210, "CVMultiXYControl: handle at three places; CMultiXYControl: links 1-4");
    const float places[][2] = {{0.f, 1.f}, {0.5f, 0.5f}, {1.f, 0.f}};
    for (int i = 0; i < 3; ++i) {
        CRect r(20 + 120 * i, 224, 120 + 120 * i, 274);
        well(bg, r);
        auto* p = new CVMultiXYControl(r, &listener, 17, 16, -1);
        p->setValue(17, places[i][0]);
        p->setValue(16, places[i][1]);
        add(p);
    }
    {
        CRect r(380, 224, 740, 324);
        well(bg, r);
        // The casts give both arguments the type of W and H, so the same constructor is chosen as
        // for the background.
        CBitmap* knob = new CBitmap(static_cast<CCoord>(12), static_cast<CCoord>(12));
        cairo_t* cr = cairo_create(knob->getSurface());
        // Radius 5 around (6, 6) leaves a one-pixel margin in the 12 by 12 bitmap. 6.2832 is just
        // over a full turn, so the circle closes.
        cairo_arc(cr, 6, 6, 5, 0, 6.2832);
        cairo_set_source_rgba(cr, 0.53, 0.7, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(knob->getSurface());
        auto* m = new CMultiXYControl(r, &listener, 1, 2, -1, nullptr, knob);
        for (int i = 0; i < 4; ++i) {
            // The constructor made the handle with tags 1 and 2. These four add the pairs 3/4,
            // 5/6, 7/8 and 9/10, five handles in all, one for each entry of xy.
            m->addHandle(3 + 2 * i, 4 + 2 * i, -1, nullptr);
        }
        m->setLinkColor({136, 178, 255, 178});
        const float xy[][2] = {
            {0.05f, 0.5f}, {0.3f, 0.9f}, {0.5f, 0.2f}, {0.75f, 0.85f}, {0.95f, 0.3f}};
        for (int i = 0; i < 5; ++i) {
            m->setValue(1 + 2 * i, xy[i][0]);
            m->setValue(2 + 2 * i, xy[i][1]);
        }
        for (int t = 1; t <= 4; ++t) {
            // Link type t joins one handle to the next, each named by its first tag: t = 1 joins 1
            // to 3, and t = 4 joins 7 to 9. Each of the four types is thus drawn once.
            m->setHandleLink(1 + 2 * (t - 1), 3 + 2 * (t - 1),
                             static_cast<CMultiXYControl::linkTypes>(t));
        }
        add(m);
        knob->forget();
    }

    // Keyboard and momentary button.
    label(20, 336, "CHVKybdControl (keys 0, 4, 7, 13 held), CMomentaryButton up and held");
    {
        CBitmap* keys = new CBitmap(static_cast<CCoord>(151), static_cast<CCoord>(31));
        fill(keys, 0, 0, 151, 31, {235, 235, 230, 255});
        // Separators at 15, 30 and so on up to 150 mark off ten white keys. The pitch of 15 must
        // agree with the 15 passed to the control below.
        for (int x = 15; x < 151; x += 15) {
            fill(keys, x, 0, 1, 31, {120, 120, 120, 255});
        }
        // Each black key is 11 wide and straddles a separator: the one at 10 covers 10 to 21,
        // around the line at 15. The lines at 45 and 105 get none, which gives the usual groups of
        // two and three.
        for (int x : {10, 25, 55, 70, 85, 115, 130}) {
            fill(keys, x, 0, 11, 16, {20, 20, 24, 255});
        }
        CRect r(20, 350, 171, 381);
        auto* k = new CHVKybdControl(r, &listener, 44, 17, 48, 15, 11, 16, keys);
        keys->forget();
        for (int key : {0, 4, 7, 13}) {
            k->setKeyState(static_cast<signed char>(key), true);
        }
        add(k);

        CBitmap* face = new CBitmap(static_cast<CCoord>(50), static_cast<CCoord>(26));
        // Two pictures are stacked in one bitmap, dark above and bright below. Each is 50 by 13,
        // the size of a button's rect.
        fill(face, 0, 0, 50, 13, {60, 70, 90, 255});
        fill(face, 0, 13, 50, 13, {136, 178, 255, 255});
        for (int i = 0; i < 2; ++i) {
            auto* b = new CMomentaryButton(CRect(200 + 70 * i, 358, 250 + 70 * i, 371), &listener,
                                           43, face);
            add(b);
            if (i == 1) {
                // The point lies inside the second button, which spans 270 to 320 across and 358
                // to 371 down. No mouse-up follows, so the button is still held when the frame is
                // rendered.
                CPoint p(300, 360);
                b->onMouseDown(p, kLButton); // held: drawn pressed
            }
        }
        face->forget();
    }

    frame->setBackground(bg);
    // The background is drawn later, in renderAll, so from here on the frame's own reference must
    // keep it alive. The knob, keys and face bitmaps are handed over in the same way.
    bg->forget();
    if (dragged) {
        CPoint c;
        dragged->findHandleCenter(c);
        dragged->onMouseDown(c, 0); // drawn filled, no value change
    }
    frame->renderAll();
    const bool ok = frame->writePNG(out);
    // The image has been written by now, so the frame can go. The fonts follow it because its
    // views draw with them.
    frame->forget();
    valueFont->forget();
    labelFont->forget();
    faintFont->forget();
    if (!ok) {
        std::fprintf(stderr, "vorlex-gallery: cannot write %s\n", out);
        return 1;
    }
    std::printf("%s\n", out);
    return 0;
}
