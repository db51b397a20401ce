// SPDX-License-Identifier: MIT
// Build tool: draws the editor's images bmp10000.png to bmp10012.png (window background,
// slider handle, buttons, mix-mode switch, about image, clock and bar switches) with cairo and
// DejaVu Sans.
//
// Usage: vorlex-artwork OUTDIR VERSION
//
// The background carries every label, section, the keyboard picture and the wheel's
// backdrop; the controls draw themselves over it at the positions below, which are those of
// the editor's layout. Lines are one pixel wide on pixel centres; texts sit on whole pixels.
#include "resources/font_file.h"
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Renders a set of PNG images with cairo, once at each of three pixel densities. main loads the
// fonts and makes the measuring context, then calls drawImages for density 1, 2 and 3; drawImages
// gets a scaled surface from image(), lets a draw function paint it in design pixels, writes it
// and frees it. The fonts, gMeasure and gDensity are shared globals, so they must be set before
// any drawing. useFont has to run before text or textWidth, because both measure with whatever
// font gMeasure holds. Controls with several states are painted as frames stacked from top to
// bottom in one image.
constexpr double kPi = 3.14159265358979323846;

// Edges in design pixels, with r and b just past the last pixel: a box from 15 to 107 covers
// columns 15 to 106 and is 92 wide.
struct Rect {
    double l, t, r, b;
    double w() const { return r - l; }
    double h() const { return b - t; }
};

struct RGBA {
    double r, g, b, a;
};

// Takes colour parts from 0 to 255 but alpha from 0 to 1, so rgb(136, 178, 255, 0.5) becomes about
// (0.533, 0.698, 1, 0.5).
RGBA rgb(int r, int g, int b, double a = 1.0) {
    return RGBA{r / 255.0, g / 255.0, b / 255.0, a};
}

// The palette: blue-black surfaces, the wheel's blue (136, 178, 255) as the accent.
const RGBA kBackTop = rgb(30, 34, 44);
const RGBA kBackBottom = rgb(18, 21, 28);
const RGBA kBand = rgb(13, 15, 20);
const RGBA kPanel = rgb(36, 41, 53);
const RGBA kPanelEdge = rgb(55, 63, 80);
const RGBA kInset = rgb(14, 17, 23);
const RGBA kInsetEdge = rgb(60, 70, 90);
const RGBA kAccent = rgb(136, 178, 255);
const RGBA kLabel = rgb(150, 162, 185);
const RGBA kTitle = rgb(136, 178, 255);
const RGBA kText = rgb(214, 222, 236);
const RGBA kDim = rgb(95, 106, 128);

void setColor(cairo_t* cr, const RGBA& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// ------------------------------------------------------------------------------- fonts

FT_Library gFreeType = nullptr;

// cairoFace refers to face without owning it, so the FreeType face must live at least as long as
// cairo may use the font.
struct Font {
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
};

Font gBold, gCondensed, gBook;

bool loadFont(Font& f, const char* pattern) {
    const std::string file = findFontFile(pattern);
    // An empty path ends the test before FreeType is asked to open it. FT_New_Face returns 0 on
    // success, hence the comparison with 0.
    if (file.empty() || FT_New_Face(gFreeType, file.c_str(), 0, &f.face) != 0) {
        std::fprintf(stderr, "vorlex-artwork: no font for %s\n", pattern);
        return false;
    }
    f.cairoFace = cairo_ft_font_face_create_for_ft_face(f.face, 0);
    return true;
}

// Texts are measured at 1x whatever the density drawn, so that every set places each letter
// on the same design pixel.
cairo_t* gMeasure = nullptr;

void applyFont(cairo_t* cr, const Font& f, double size) {
    cairo_set_font_face(cr, f.cairoFace);
    cairo_set_font_size(cr, size);
    // cairo copies the options when they are set, so they can be destroyed at once. With metric
    // hinting on, advances are rounded to device pixels, which are design pixels in the unscaled
    // gMeasure but halves or thirds of one in the denser sets.
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

// Drawing uses the font of cr and spacing uses that of gMeasure, so both change together. Setting
// one alone would place new letters by the old font's widths.
void useFont(cairo_t* cr, const Font& f, double size) {
    applyFont(cr, f, size);
    applyFont(gMeasure, f, size);
}

// Width of a text with extra spacing between letters.
double textWidth(cairo_t* cr, const char* s, double tracking) {
    (void)cr;
    double w = 0;
    const size_t n = std::strlen(s);
    for (size_t i = 0; i < n; ++i) {
        // Measures byte by byte, as text() draws, so strings must be plain ASCII: a UTF-8
        // character of several bytes would be cut apart.
        char one[2] = {s[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(gMeasure, one, &e);
        w += std::round(e.x_advance + tracking);
        // Tracking belongs between letters, so the share added after the last one is taken off
        // again. Two letters with an advance of 5 and a tracking of 1 give 6 + 6 - 1 = 11. An
        // empty string gives 0.
        if (i + 1 == n) {
            w -= std::round(tracking);
        }
    }
    return w;
}

enum Align { kAlignLeft, kAlignCenter, kAlignRight };

// Draws a text on a whole-pixel baseline, starting on a whole pixel.
void text(cairo_t* cr, const char* s, double x, double baseline, Align align, const RGBA& c,
          double tracking = 0) {
    const double w = textWidth(cr, s, tracking);
    double left = x;
    if (align == kAlignCenter) {
        left = x - w / 2;
    } else if (align == kAlignRight) {
        left = x - w;
    }
    // Centring an odd width gives a half pixel: a text 11 wide at x = 359 would start at 353.5 and
    // is moved to 354. Rounding here, before the density scale applies, gives the same start in
    // each set.
    left = std::round(left);
    baseline = std::round(baseline);
    setColor(cr, c);
    const size_t n = std::strlen(s);
    double pen = left;
    for (size_t i = 0; i < n; ++i) {
        char one[2] = {s[i], 0};
        cairo_move_to(cr, pen, baseline);
        cairo_show_text(cr, one);
        cairo_text_extents_t e;
        cairo_text_extents(gMeasure, one, &e);
        // Must round exactly as textWidth does, or the drawn text would drift from the width used
        // to align it.
        pen += std::round(e.x_advance + tracking);
    }
}

// ------------------------------------------------------------------------------- shapes

void roundedPath(cairo_t* cr, double l, double t, double r, double b, double radius) {
    // A new sub-path keeps cairo from joining the first arc to an earlier current point. The arcs
    // run clockwise on screen from the top right corner, and cairo adds the straight sides between
    // them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r - radius, t + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, r - radius, b - radius, radius, 0, kPi / 2);
    cairo_arc(cr, l + radius, b - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, l + radius, t + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// A filled box with a one-pixel edge on the pixel centres of its outermost pixels.
void box(cairo_t* cr, const Rect& r, double radius, const RGBA& fill, const RGBA& edge) {
    roundedPath(cr, r.l, r.t, r.r, r.b, radius);
    setColor(cr, fill);
    cairo_fill(cr);
    // The edge path lies half a pixel further in, so its radius shrinks by the same half to stay
    // parallel to the fill. A radius of 0.5 or less becomes 0 instead of going negative.
    roundedPath(cr, r.l + 0.5, r.t + 0.5, r.r - 0.5, r.b - 0.5, radius > 0.5 ? radius - 0.5 : 0);
    setColor(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void panel(cairo_t* cr, const Rect& r) {
    // The gradient runs from slightly lighter than kPanel at the top to slightly darker at the
    // bottom, and follows the panel's own height.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, r.t, 0, r.b);
    cairo_pattern_add_color_stop_rgba(g, 0, kPanel.r + 0.02, kPanel.g + 0.02, kPanel.b + 0.02, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, kPanel.r - 0.02, kPanel.g - 0.02, kPanel.b - 0.02, 1);
    roundedPath(cr, r.l, r.t, r.r, r.b, 4);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    roundedPath(cr, r.l + 0.5, r.t + 0.5, r.r - 0.5, r.b - 0.5, 3.5);
    setColor(cr, kPanelEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // A faint highlight along the top edge.
    cairo_move_to(cr, r.l + 4, r.t + 1.5);
    cairo_line_to(cr, r.r - 4, r.t + 1.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.05);
    cairo_stroke(cr);
}

void hline(cairo_t* cr, double x0, double x1, double y, const RGBA& c) {
    // y names a pixel row. Half a pixel is added because a line of width 1 centred on a whole
    // coordinate would smear over two rows; vline does the same for columns.
    cairo_move_to(cr, x0, y + 0.5);
    cairo_line_to(cr, x1, y + 0.5);
    setColor(cr, c);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void vline(cairo_t* cr, double x, double y0, double y1, const RGBA& c) {
    cairo_move_to(cr, x + 0.5, y0);
    cairo_line_to(cr, x + 0.5, y1);
    setColor(cr, c);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The groove a slider's handle runs in (the slider has no image of its own).
void sliderTrack(cairo_t* cr, const Rect& s) {
    // For a slider from 114 to 128 the middle is 121 and the groove fills rows 119 to 122. The
    // floor keeps the groove on whole pixels when the height is odd.
    const double mid = std::floor((s.t + s.b) / 2);
    box(cr, Rect{s.l + 1, mid - 2, s.r - 1, mid + 2}, 2, kInset, kInsetEdge);
    // Quarter ticks under the groove.
    for (int i = 0; i <= 4; ++i) {
        // The ticks span the width less 5 pixels at both ends. For a slider from 15 to 107 they
        // fall on columns 20, 41, 61, 82 and 102, the middle one brighter.
        const double x = std::round(s.l + 5 + (s.w() - 10) * i / 4.0);
        vline(cr, x, s.b - 3, s.b - 1, i == 2 ? kLabel : kDim);
    }
}

// A dark display window for a control that draws itself.
void inset(cairo_t* cr, const Rect& r) {
    box(cr, r, 2, kInset, kInsetEdge);
    // A translucent strip two pixels high under the top edge, which makes the window look sunken.
    // It is painted after the box so that it darkens the fill.
    roundedPath(cr, r.l + 1, r.t + 1, r.r - 1, r.t + 3, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
}

// ------------------------------------------------------------------------------- background

// Sets: 1 writes bmpNNNNN.png, 2 and 3 bmpNNNNN@2x.png and bmpNNNNN@3x.png.
int gDensity = 1;

// A failed write is reported and sets status to 1, and nothing sets it back. The remaining images
// are still attempted, and main returns the failure at the end.
void writePng(cairo_surface_t* s, const std::string& dir, int id, int& status) {
    char name[32];
    if (gDensity == 1) {
        std::snprintf(name, sizeof name, "/bmp%05d.png", id);
    } else {
        std::snprintf(name, sizeof name, "/bmp%05d@%dx.png", id, gDensity);
    }
    const std::string path = dir + name;
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "vorlex-artwork: cannot write %s\n", path.c_str());
        status = 1;
    }
}

constexpr int kMargin = 6;
constexpr int kPanelPadding = 9;
// 705 is the right edge of the low-pass window. Padding makes the panel edge 714 and the margin
// makes the image 720 wide; with the strip ending at 364, the height is 370.
constexpr int kRightPanelEdge = 705 + kPanelPadding;
constexpr int kWidth = kRightPanelEdge + kMargin;
// The clock and groove strip runs under the three columns.
constexpr Rect kStrip{6, 324, kRightPanelEdge, 364};
constexpr int kHeight = 364 + kMargin;

void drawTitleBand(cairo_t* cr) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 45);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.075, 0.085, 0.11);
    cairo_pattern_add_color_stop_rgb(g, 1, kBand.r, kBand.g, kBand.b);
    cairo_rectangle(cr, 0, 0, kWidth, 45);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // A light line in the band's last row and a dark one in the row below it give the band a
    // bevelled lower edge.
    hline(cr, 0, kWidth, 44, rgb(136, 178, 255, 0.35));
    hline(cr, 0, kWidth, 45, rgb(0, 0, 0, 0.6));

    // The emblem: a small wheel of sixteen steps, four of them lit.
    const double cx = 28.5, cy = 22.5;
    cairo_set_line_width(cr, 1);
    for (int k = 0; k < 16; ++k) {
        // Angles start at twelve o'clock and grow clockwise, since cairo's y axis points down. A
        // step spans pi / 8, about 0.393 radians; taking 0.05 off both ends leaves a gap between
        // neighbours.
        const double a0 = -kPi / 2 + k * kPi / 8 + 0.05, a1 = a0 + kPi / 8 - 0.1;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 13, a0, a1);
        // Goes back along the inner radius in the opposite direction, so the closed path is a ring
        // sector and not a pie slice.
        cairo_arc_negative(cr, cx, cy, 9, a1, a0);
        cairo_close_path(cr);
        // Lights steps 0, 4, 8 and 12 through the modulo, plus 6 and 11. drawAbout repeats this
        // test, so a change to the emblem has to be made in both places.
        const bool lit = k % 4 == 0 || k == 6 || k == 11;
        setColor(cr, lit ? kAccent : rgb(136, 178, 255, 0.22));
        cairo_fill(cr);
    }
    cairo_arc(cr, cx, cy, 5, 0, 2 * kPi);
    setColor(cr, rgb(136, 178, 255, 0.5));
    cairo_fill(cr);

    useFont(cr, gBold, 21);
    text(cr, "VORLEX", 50, 30, kAlignLeft, kText, 3);
    useFont(cr, gCondensed, 8);
    text(cr, "TEMPO-SYNCED", 176, 21, kAlignLeft, kAccent, 1);
    text(cr, "BEAT REPEATER", 176, 31, kAlignLeft, kLabel, 1);

    useFont(cr, gCondensed, 8);
    // Aligned to kWidth - 15 = 705, in line with the right edge of the low-pass window below.
    text(cr, "HALVANE", kWidth - 15, 21, kAlignRight, kLabel, 2);
    useFont(cr, gBook, 7);
    text(cr, "about", kWidth - 15, 31, kAlignRight, kDim, 1);
}

void label(cairo_t* cr, const char* s, double x, double baseline, Align a = kAlignLeft) {
    // Sets its own font and leaves it selected, as sectionTitle does. Code that calls text()
    // directly after either of them must choose its font again.
    useFont(cr, gCondensed, 7);
    text(cr, s, x, baseline, a, kLabel, 1);
}

void sectionTitle(cairo_t* cr, const char* s, double x, double baseline, Align a = kAlignLeft) {
    useFont(cr, gBold, 7);
    text(cr, s, x, baseline, a, kTitle, 1);
}

void drawWheelBackdrop(cairo_t* cr) {
    const double cx = 359.5, cy = 183.5; // the wheel's centre pixel
    // Disc and a soft shadow ring.
    cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy - 30, 10, cx, cy, 122);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.13, 0.15, 0.20);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.07, 0.08, 0.11);
    cairo_arc(cr, cx, cy, 119, 0, 2 * kPi);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_arc(cr, cx, cy, 119.5, 0, 2 * kPi);
    setColor(cr, rgb(60, 72, 96));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // The switch ring and the semi-slider ring sit a little deeper.
    cairo_set_line_width(cr, 23);
    cairo_arc(cr, cx, cy, 102, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.28);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 23);
    cairo_arc(cr, cx, cy, 53, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.28);
    cairo_stroke(cr);

    // Alternate beats of the switch ring a shade lighter, so the bar's quarters read at a glance.
    for (int beat = 0; beat < 4; beat += 2) {
        const double a0 = -kPi / 2 + beat * kPi / 2, a1 = a0 + kPi / 2;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 113, a0, a1);
        cairo_arc_negative(cr, cx, cy, 91, a1, a0);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 136 / 255.0, 178 / 255.0, 1, 0.045);
        cairo_fill(cr);
    }

    // The sweeper's ring: a tick per step, a longer one per beat.
    for (int k = 0; k < 16; ++k) {
        const double a = -kPi / 2 + k * kPi / 8;
        // Beat ticks run from radius 70 to 86 and the others from 76 to 80, both within the gap
        // between the two darkened rings.
        const double r0 = k % 4 == 0 ? 70 : 76, r1 = k % 4 == 0 ? 86 : 80;
        cairo_move_to(cr, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
        cairo_line_to(cr, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
        setColor(cr, k % 4 == 0 ? rgb(136, 178, 255, 0.45) : rgb(136, 178, 255, 0.18));
        cairo_set_line_width(cr, k % 4 == 0 ? 1.5 : 1);
        cairo_stroke(cr);
    }

    // Step numbers around the outside, at the middle of each switch's sector.
    useFont(cr, gCondensed, 7);
    for (int k = 0; k < 16; ++k) {
        // The added half step puts number 1 at 11.25 degrees past twelve o'clock, between two
        // ticks and not on one.
        const double a = -kPi / 2 + (k + 0.5) * kPi / 8;
        char n[4];
        std::snprintf(n, sizeof n, "%d", k + 1);
        cairo_text_extents_t e;
        cairo_text_extents(gMeasure, n, &e);
        const double r = 123;
        const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        // text() centres across but takes y as the baseline, so half the digit height is added to
        // centre the number vertically as well.
        text(cr, n, x, std::round(y + e.height / 2), kAlignCenter, k % 4 == 0 ? kLabel : kDim);
    }

    // The centre: what the two semi-sliders set.
    useFont(cr, gCondensed, 7);
    // The four baselines end on .5 because cy does, and text() rounds them to 175, 183, 194 and
    // 202.
    text(cr, "SELECTED", cx, cy - 9, kAlignCenter, kLabel, 1);
    text(cr, "BEATS", cx, cy - 1, kAlignCenter, kDim, 1);
    text(cr, "RANDOM", cx, cy + 10, kAlignCenter, kLabel, 1);
    text(cr, "BEATS", cx, cy + 18, kAlignCenter, kDim, 1);
}

// The seventeen keys under the keyboard control (60, 277)-(211, 308): white keys 15 wide,
// black keys 11 x 16.
void drawKeyboard(cairo_t* cr) {
    const double L = 60, T = 277, B = 308;
    // The tray runs from 58 to 213 and must be painted before the keys that lie on it.
    box(cr, Rect{L - 2, T - 2, L + 153, B + 2}, 2, kInset, kInsetEdge);
    for (int i = 0; i < 10; ++i) {
        const double x = L + 15 * i;
        cairo_pattern_t* g = cairo_pattern_create_linear(0, T, 0, B);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.30, 0.34, 0.42);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.22, 0.25, 0.31);
        // Half a pixel is left free at both sides of the 15-pixel pitch, so the tray shows as a
        // thin line between neighbouring white keys.
        roundedPath(cr, x + 0.5, T, x + 14.5, B, 1.5);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        hline(cr, x + 1, x + 14, T, rgb(255, 255, 255, 0.10));
    }
    // Each black key covers the joint of two white ones: 70 to 81 lies over the joint at 75. The
    // joints at 105 and 165 have none, which gives the groups of two, three and two found from C
    // up to E.
    const double blackLeft[7] = {70, 85, 115, 130, 145, 175, 190};
    for (double x : blackLeft) {
        // Painted after the white keys to lie on top of them. The second, smaller shape leaves a
        // dark rim at the sides and a thicker one at the bottom, like the front of a key.
        roundedPath(cr, x, T, x + 11, T + 16, 1.5);
        setColor(cr, rgb(10, 12, 16));
        cairo_fill(cr);
        roundedPath(cr, x + 1.5, T, x + 9.5, T + 14, 1);
        setColor(cr, rgb(40, 45, 56));
        cairo_fill(cr);
    }
    // What each white key plays: a repeat length, dotted or triplet.
    static const char* const kLegends[10] = {"128", "64", "32", "16",  "8",
                                             "4",   "2",  "1",  "DOT", "TRI"};
    useFont(cr, gCondensed, 6);
    for (int i = 0; i < 10; ++i) {
        text(cr, kLegends[i], L + 15 * i + 7.5, 317, kAlignCenter, i < 8 ? kLabel : kTitle, 0);
    }
}

void drawFilterWindow(cairo_t* cr, const Rect& r) {
    inset(cr, r);
    // Faint grid: octave columns and the pass-band row at 30 % of the height.
    for (int i = 1; i < 5; ++i) {
        // For a window 100 wide the lines fall 20, 40, 60 and 80 pixels from its left edge.
        vline(cr, r.l + std::round(r.w() * i / 5.0), r.t + 2, r.b - 1, rgb(136, 178, 255, 0.07));
    }
    hline(cr, r.l + 1, r.r - 1, r.t + std::floor(r.h() * 0.3), rgb(136, 178, 255, 0.10));
}

void drawBackground(cairo_t* cr) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kHeight);
    cairo_pattern_add_color_stop_rgb(g, 0, kBackTop.r, kBackTop.g, kBackTop.b);
    cairo_pattern_add_color_stop_rgb(g, 1, kBackBottom.r, kBackBottom.g, kBackBottom.b);
    // The opaque gradient covers the whole image, so it has to come first. Below it the same rule
    // holds inside a section: panel first, then windows, grooves and labels.
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);

    drawTitleBand(cr);

    // ---- left column: loop, repeats, pan, direction, keys
    panel(cr, Rect{6, 49, 221, 141});
    vline(cr, 120, 55, 136, kPanelEdge);
    sectionTitle(cr, "LOOP", 14, 59);
    label(cr, "TRIPLETS", 86, 68, kAlignRight);
    label(cr, "LENGTH", 17, 112);
    // The groove rectangles in this function are 92 x 14, as tall as the 9 x 14 handle image. They
    // repeat the controls' positions, so moving a control in the layout means moving its groove
    // and labels here.
    sliderTrack(cr, Rect{15, 114, 107, 128});
    label(cr, "RANDOM", 17, 135);

    sectionTitle(cr, "REPEATS", 126, 59);
    label(cr, "SEQ", 194, 73, kAlignCenter);
    label(cr, "COUNT", 126, 112);
    sliderTrack(cr, Rect{124, 114, 216, 128});
    label(cr, "RANDOM", 126, 135);

    panel(cr, Rect{6, 145, 221, 215});
    sectionTitle(cr, "PAN", 14, 155);
    inset(cr, Rect{15, 157, 115, 207});
    // The pad's centre line, where the pan position is centred.
    vline(cr, 65, 159, 206, rgb(136, 178, 255, 0.10));
    useFont(cr, gCondensed, 6);
    text(cr, "L", 16, 213, kAlignLeft, kDim);
    text(cr, "R", 114, 213, kAlignRight, kDim);
    label(cr, "DIRECTION / SPEED", 126, 155);
    sliderTrack(cr, Rect{124, 157, 216, 171});
    useFont(cr, gCondensed, 6);
    text(cr, "L", 126, 181, kAlignLeft, kDim);
    text(cr, "0", 170, 181, kAlignCenter, kDim);
    text(cr, "R", 214, 181, kAlignRight, kDim);
    label(cr, "PATH STYLE", 162, 210, kAlignCenter);

    panel(cr, Rect{6, 219, 221, 262});
    sectionTitle(cr, "DIRECTION", 14, 228);
    label(cr, "REVERSE", 126, 230);
    sliderTrack(cr, Rect{124, 233, 216, 247});
    label(cr, "RANDOM", 126, 254);
    label(cr, "MODE", 17, 253);

    panel(cr, Rect{6, 266, 221, 320});
    sectionTitle(cr, "KEYS", 14, 285);
    label(cr, "PLAY", 14, 295);
    label(cr, "REPEATS", 14, 304);
    drawKeyboard(cr);

    // ---- centre: the trigger wheel
    sectionTitle(cr, "TRIGGER PATTERN", 359, 56, kAlignCenter);
    drawWheelBackdrop(cr);
    useFont(cr, gBook, 6);
    text(cr, "SHIFT+CTRL-CLICK A CONTROL, THEN MOVE A MIDI CONTROLLER TO LEARN", 359, 317,
         kAlignCenter, kDim, 0);

    // ---- right column: filters, bit crush, output
    panel(cr, Rect{498, 49, kRightPanelEdge, 132});
    // Baseline 54 puts the titles in the rows directly above the windows, which start at 55.
    sectionTitle(cr, "HIGH-PASS", 504, 54);
    sectionTitle(cr, "LOW-PASS", 607, 54);
    drawFilterWindow(cr, Rect{502, 55, 602, 105});
    drawFilterWindow(cr, Rect{605, 55, 705, 105});
    label(cr, "FILTERS", 626, 123, kAlignRight);

    panel(cr, Rect{498, 136, kRightPanelEdge, 215});
    sectionTitle(cr, "BIT CRUSH", 504, 146);
    // A staircase: what fewer bits do to a wave.
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, 510, 188.5);
    for (int i = 0; i < 80; ++i) {
        const double x = 510 + i;
        // Rounding the sine times 3 leaves seven levels, 5 pixels apart. At i = 10 the sine is
        // 0.707, so 2.12 becomes 2 and the line rises 10 pixels; the smooth curve rises about
        // 10.6. Both peak at 15. The base of 188.5 keeps the flat parts on pixel centres.
        const double y = 188.5 - std::round(std::sin(i * 2 * kPi / 80) * 3) * 5;
        cairo_line_to(cr, x + 0.5, y);
    }
    setColor(cr, rgb(136, 178, 255, 0.45));
    cairo_stroke(cr);
    // The unrounded wave with the same length and height, drawn fainter so that the steps stand
    // out against it.
    cairo_move_to(cr, 510, 188.5);
    for (int i = 0; i < 80; ++i) {
        cairo_line_to(cr, 510 + i + 0.5, 188.5 - std::sin(i * 2 * kPi / 80) * 15);
    }
    setColor(cr, rgb(136, 178, 255, 0.15));
    cairo_stroke(cr);
    label(cr, "BITS", 658, 206);

    panel(cr, Rect{498, 219, kRightPanelEdge, 300});
    sectionTitle(cr, "OUTPUT", 504, 228);
    sliderTrack(cr, Rect{504, 233, 596, 247});
    label(cr, "VOLUME", 506, 254);
    sliderTrack(cr, Rect{504, 263, 596, 277});
    label(cr, "DECAY", 506, 284);
    label(cr, "MIX MODE", 632, 227);
    label(cr, "RANDOM", 632, 259);

    // ---- the strip: clock, tempo, bar, swing, pitch
    panel(cr, kStrip);
    sectionTitle(cr, "CLOCK", 14, 334);
    label(cr, "SOURCE", 17, 360);
    // This divider and those at 204, 278 and 402 split the strip into sections. Both pitch sliders
    // share the last one, so no line stands between them.
    vline(cr, 98, 330, 359, kPanelEdge);
    sectionTitle(cr, "OWN TEMPO", 104, 334);
    label(cr, "BPM", 186, 358);
    vline(cr, 204, 330, 359, kPanelEdge);
    sectionTitle(cr, "BAR", 210, 334);
    label(cr, "4/4 OR HOST", 213, 360);
    vline(cr, 278, 330, 359, kPanelEdge);
    sectionTitle(cr, "SWING", 284, 334);
    sliderTrack(cr, Rect{286, 337, 378, 351});
    label(cr, "AMOUNT", 288, 358);
    vline(cr, 402, 330, 359, kPanelEdge);
    sectionTitle(cr, "PITCH", 408, 334);
    sliderTrack(cr, Rect{410, 337, 502, 351});
    label(cr, "PER REPEAT", 412, 358);
    sectionTitle(cr, "PITCH RANDOM", 532, 334);
    sliderTrack(cr, Rect{534, 337, 626, 351});
    label(cr, "SPREAD", 536, 358);
}

// ------------------------------------------------------------------------------- controls

// A text button frame: dark when off, lit with the accent when on.
void buttonFrame(cairo_t* cr, double y, double w, double h, const char* s, bool on, bool led) {
    // y is the top of the frame within a stacked image, so the off and on states come from the
    // same code at different offsets.
    box(cr, Rect{0, y, w, y + h}, 2.5, on ? rgb(58, 76, 112) : rgb(40, 46, 60),
        on ? kAccent : rgb(74, 84, 104));
    if (on) {
        cairo_move_to(cr, 3, y + 1.5);
        cairo_line_to(cr, w - 3, y + 1.5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    double textCenter = w / 2;
    if (led) {
        cairo_arc(cr, 6.5, y + h / 2, 2, 0, 2 * kPi);
        setColor(cr, on ? rgb(170, 205, 255) : rgb(20, 24, 32));
        cairo_fill(cr);
        // The lamp reaches to 8.5, so the caption is centred in what remains to the right of 9. A
        // button 50 wide centres it at 29.5 instead of 25.
        textCenter = (w + 9) / 2;
    }
    useFont(cr, gCondensed, 7);
    const double room = w - (led ? 12 : 6);
    // Letter spacing is given up when the spaced caption would not fit: 38 pixels are available on
    // a button 50 wide with a lamp, 44 without. useFont must come first, as the width depends on
    // it.
    const double tracking = textWidth(cr, s, 1) <= room ? 1 : 0;
    text(cr, s, textCenter, y + h - 3, kAlignCenter, on ? rgb(240, 245, 255) : kText, tracking);
}

void drawHandle(cairo_t* cr, double w, double h) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.86, 0.89, 0.95);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.58, 0.63, 0.72);
    roundedPath(cr, 0.5, 0.5, w - 0.5, h - 0.5, 2);
    cairo_set_source(cr, g);
    // Keeps the path after filling, so the outline is stroked along the same shape without
    // building it again.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.08, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // For the handle 9 wide this is column 4, with four columns on either side.
    vline(cr, std::floor(w / 2), 3, h - 3, rgb(40, 60, 100));
}

void drawTriplets(cairo_t* cr, double y, bool on) {
    // The frame is 11 high, so drawImages puts the on state at y = 11, directly below the off
    // state.
    box(cr, Rect{0, y, 17, y + 11}, 2.5, on ? rgb(58, 76, 112) : rgb(40, 46, 60),
        on ? kAccent : rgb(74, 84, 104));
    useFont(cr, gBold, 7);
    text(cr, "3", 8.5, y + 8, kAlignCenter, on ? rgb(240, 245, 255) : kDim);
}

void drawSequence(cairo_t* cr, double y, bool on) {
    box(cr, Rect{0, y, 28, y + 23}, 3, on ? rgb(58, 76, 112) : rgb(40, 46, 60),
        on ? kAccent : rgb(74, 84, 104));
    // An LED bar, and the mode's name.
    box(cr, Rect{5, y + 4, 23, y + 7}, 1, on ? rgb(170, 205, 255) : rgb(20, 24, 32),
        on ? rgb(200, 220, 255) : rgb(50, 56, 70));
    useFont(cr, gCondensed, 7);
    // The caption changes with the state as well as the colours, so the two frames are not
    // interchangeable.
    text(cr, on ? "IGNR" : "RTRG", 14, y + 18, kAlignCenter, on ? rgb(240, 245, 255) : kText, 0);
}

// A row of segments, one per choice, the chosen one lit; each segment is `segment` wide.
void drawSegments(cairo_t* cr, double y, const char* const* names, int count, double segment,
                  int position) {
    const double w = segment * count;
    box(cr, Rect{0, y, w, y + 13}, 2.5, rgb(32, 37, 48), rgb(74, 84, 104));
    for (int i = 0; i < count; ++i) {
        const double l = i * segment, r = l + segment;
        if (i == position) {
            // Stays one pixel inside the outer frame, which was painted first and remains visible
            // around the lit segment.
            box(cr, Rect{l + 1, y + 1, r - 1, y + 12}, 2, rgb(58, 76, 112), kAccent);
        }
        // A divider is left out where it would touch the lit segment. With three choices and the
        // first one lit, only the line between the second and third is drawn; with the middle one
        // lit, none is.
        if (i > 0 && i != position && i - 1 != position) {
            vline(cr, l, y + 3, y + 10, rgb(74, 84, 104));
        }
        useFont(cr, gCondensed, 7);
        text(cr, names[i], l + segment / 2, y + 10, kAlignCenter,
             i == position ? rgb(240, 245, 255) : kLabel, 0);
    }
}

void drawAbout(cairo_t* cr, const char* version) {
    // Must match the 273 x 273 surface that drawImages makes for this picture.
    const double S = 273;
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, S);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.12, 0.14, 0.19);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.06, 0.07, 0.10);
    // New ARGB surfaces start fully transparent, so the area outside the rounded corners stays
    // see-through.
    roundedPath(cr, 0, 0, S, S, 6);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    roundedPath(cr, 0.5, 0.5, S - 0.5, S - 0.5, 5.5);
    setColor(cr, kAccent);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // The emblem, large: sixteen steps, a beat lit in each bar quarter.
    const double cx = 136.5, cy = 88.5;
    for (int k = 0; k < 16; ++k) {
        const double a0 = -kPi / 2 + k * kPi / 8 + 0.035, a1 = a0 + kPi / 8 - 0.07;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 52, a0, a1);
        cairo_arc_negative(cr, cx, cy, 38, a1, a0);
        cairo_close_path(cr);
        const bool lit = k % 4 == 0 || k == 6 || k == 11;
        setColor(cr, lit ? rgb(136, 178, 255, 0.85) : rgb(136, 178, 255, 0.18));
        cairo_fill(cr);
    }
    cairo_arc(cr, cx, cy, 30, 0, 2 * kPi);
    setColor(cr, rgb(136, 178, 255, 0.35));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 14, -kPi / 2, kPi / 2);
    // The end angle is below the start, so cairo adds a full turn and the arc sweeps the left
    // half. Joined to the arc before it, the filled shape is a disc of radius 14 on the right and
    // 9 on the left.
    cairo_arc(cr, cx, cy, 9, kPi / 2, -kPi / 2);
    setColor(cr, rgb(136, 178, 255, 0.55));
    cairo_fill(cr);

    useFont(cr, gBold, 30);
    text(cr, "Vorlex", S / 2, 182, kAlignCenter, kText, 1);
    useFont(cr, gCondensed, 8);
    text(cr, "TEMPO-SYNCED BEAT REPEATER", S / 2, 198, kAlignCenter, kAccent, 1);
    hline(cr, 60, S - 60, 208, rgb(136, 178, 255, 0.3));
    useFont(cr, gBook, 9);
    // The version is printed as it was given on the command line, and must be plain ASCII like
    // other texts drawn letter by letter.
    const std::string v = std::string("Version ") + version;
    text(cr, v.c_str(), S / 2, 225, kAlignCenter, kLabel);
    useFont(cr, gBold, 10);
    text(cr, "Halvane, Inc.", S / 2, 242, kAlignCenter, kText);
    useFont(cr, gBook, 7);
    text(cr, "click to close", S / 2, 262, kAlignCenter, kDim, 0);
}

// An image of w x h design pixels at the present density, drawn in design pixels.
cairo_surface_t* image(int w, int h, cairo_t*& cr) {
    // The caller owns both the surface and the context handed back through cr, and must destroy
    // both. The scale lets the draw functions use the same coordinates at each density: at 2 the 9
    // x 14 handle fills 18 x 28 pixels.
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * gDensity, h * gDensity);
    cr = cairo_create(s);
    cairo_scale(cr, gDensity, gDensity);
    return s;
}

// Declared early because main calls it and its body follows main.
void drawImages(const std::string& dir, const char* version, int& status);

} // namespace

int main(int argc, char** argv) {
    // The exit code is 2 for wrong arguments, 1 when FreeType, a font or a write fails, and 0
    // otherwise.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR VERSION\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The chain stops at the first failure. FreeType has to be started first, since loadFont opens
    // its faces through gFreeType.
    if (FT_Init_FreeType(&gFreeType) != 0 || !loadFont(gBold, "DejaVu Sans:style=Bold") ||
        !loadFont(gCondensed, "DejaVu Sans:style=Condensed Bold") ||
        !loadFont(gBook, "DejaVu Sans:style=Book")) {
        return 1;
    }

    // One pixel is enough because nothing is painted here; the context serves to measure text. It
    // stays unscaled while the sets are drawn at 1x, 2x and 3x.
    cairo_surface_t* measureSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    gMeasure = cairo_create(measureSurface);
    int status = 0;
    for (gDensity = 1; gDensity <= 3; ++gDensity) {
        drawImages(dir, argv[2], status);
    }
    cairo_destroy(gMeasure);
    cairo_surface_destroy(measureSurface);
    // The fonts stay loaded until the process ends: cairo may keep them in its caches.
    return status;
}

namespace {

void drawImages(const std::string& dir, const char* version, int& status) {
    cairo_t* cr = nullptr;
    cairo_surface_t* s = nullptr;

    s = image(kWidth, kHeight, cr);
    drawBackground(cr);
    // The pattern for each image: finish with the context, write the surface, then release it. The
    // surface holds its own reference, so it outlives the context.
    cairo_destroy(cr);
    writePng(s, dir, 10000, status);
    cairo_surface_destroy(s);

    s = image(9, 14, cr);
    drawHandle(cr, 9, 14);
    cairo_destroy(cr);
    writePng(s, dir, 10001, status);
    cairo_surface_destroy(s);

    s = image(17, 22, cr);
    drawTriplets(cr, 0, false);
    drawTriplets(cr, 11, true);
    cairo_destroy(cr);
    writePng(s, dir, 10002, status);
    cairo_surface_destroy(s);

    s = image(28, 46, cr);
    drawSequence(cr, 0, false);
    drawSequence(cr, 23, true);
    cairo_destroy(cr);
    writePng(s, dir, 10003, status);
    cairo_surface_destroy(s);

    // The two captions may differ, as REFLECT and WRAP do, or be the same, as for HOLD. led adds
    // the lamp and shifts the caption.
    struct TextButton {
        int id, width;
        const char* off;
        const char* on;
        bool led;
    };
    const TextButton buttons[] = {
        {10004, 70, "REFLECT", "WRAP", false}, {10005, 89, "SCATTER", "CONSTANT", false},
        {10006, 74, "SWEEP", "STATIC", false}, {10007, 50, "RANDOMIZE", "RANDOMIZE", false},
        {10008, 50, "HOLD", "HOLD", true},
    };
    for (const TextButton& b : buttons) {
        // Two frames of 13 rows make 26: the off state on top and the on state below.
        s = image(b.width, 26, cr);
        buttonFrame(cr, 0, b.width, 13, b.off, false, b.led);
        buttonFrame(cr, 13, b.width, 13, b.on, true, b.led);
        cairo_destroy(cr);
        writePng(s, dir, b.id, status);
        cairo_surface_destroy(s);
    }

    // names has room for three choices. For the switch with two, the third pointer is null and is
    // not read, since the loops stop at count.
    struct Switch {
        int id, count;
        double segment;
        const char* names[3];
    };
    const Switch switches[] = {
        {10009, 3, 25, {"MIX", "DUCK", "SEND"}},
        {10011, 3, 25, {"HOST", "AUTO", "OWN"}},
        {10012, 2, 25, {"4/4", "HOST"}},
    };
    for (const Switch& sw : switches) {
        // The image holds one frame per choice, with frame p showing choice p lit. Three choices
        // give 75 x 39 pixels at 1x, two give 50 x 26.
        s = image(static_cast<int>(sw.segment * sw.count), 13 * sw.count, cr);
        for (int p = 0; p < sw.count; ++p) {
            drawSegments(cr, 13 * p, sw.names, sw.count, sw.segment, p);
        }
        cairo_destroy(cr);
        writePng(s, dir, sw.id, status);
        cairo_surface_destroy(s);
    }

    s = image(273, 273, cr);
    drawAbout(cr, version);
    cairo_destroy(cr);
    writePng(s, dir, 10010, status);
    cairo_surface_destroy(s);
}

} // namespace
