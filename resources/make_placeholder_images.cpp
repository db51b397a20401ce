// Build tool: writes plain stand-in images bmp10000.png to bmp10010.png with the sizes and
// frame layouts the editor expects, for builds without the artwork.
//
// Usage: make_placeholder_images OUTDIR
#include <cairo.h>

#include <cstdio>
#include <string>

namespace {

// Draws each table entry with cairo and writes it as a PNG into the directory given on the command
// line. The main loop makes one surface per entry, tall enough for its stacked frames, and hands
// it to the background painter or, frame by frame, to the button-like painter. A failed write
// doesn't stop the loop; it only turns the exit status to 1.
struct Image {
    int id;
    int width;
    int frameHeight;
    int frames;
};

// Frames stacked vertically, first at the top.
constexpr Image kImages[] = {
    {10000, 720, 330, 1}, {10001, 8, 14, 1},  {10002, 17, 11, 2},   {10003, 28, 23, 2},
    {10004, 70, 13, 2},   {10005, 89, 13, 2}, {10006, 74, 13, 2},   {10007, 50, 13, 2},
    {10008, 50, 13, 2},   {10009, 75, 13, 3}, {10010, 273, 273, 1},
};

void drawFrame(cairo_t* cr, const Image& im, int frame) {
    const double y = frame * im.frameHeight;
    // Brightness runs from 0 for the first frame to 1 for the last, so three frames get 0, 0.5 and
    // 1. A single frame takes 0, which avoids dividing by zero.
    const double lit = im.frames > 1 ? static_cast<double>(frame) / (im.frames - 1) : 0.0;
    cairo_rectangle(cr, 0, y, im.width, im.frameHeight);
    cairo_set_source_rgb(cr, 0.10 + 0.25 * lit, 0.12 + 0.30 * lit, 0.18 + 0.45 * lit);
    cairo_fill(cr);
    // The half-pixel inset centres the one-pixel line on pixel centres, so it fills whole pixels
    // and stays inside this frame.
    cairo_rectangle(cr, 0.5, y + 0.5, im.width - 1, im.frameHeight - 1);
    cairo_set_source_rgba(cr, 0.53, 0.70, 1.0, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (im.frames > 2) {
        // Mark which position each frame shows.
        const double w = static_cast<double>(im.width) / im.frames;
        // For the 75-pixel image with three frames, w is 25, so frame 1 gets a bar from x = 27 to
        // 48.
        cairo_rectangle(cr, frame * w + 2, y + 2, w - 4, im.frameHeight - 4);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
        cairo_fill(cr);
    }
}

void drawBackground(cairo_t* cr, const Image& im) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, im.frameHeight);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.09, 0.10, 0.14);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.04, 0.05, 0.08);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    // The context keeps its own reference to the gradient until the next source is set.
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.04);
    for (int x = 0; x < im.width; x += 16) {
        cairo_rectangle(cr, x, 0, 1, im.frameHeight);
        cairo_fill(cr);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (const Image& im : kImages) {
        cairo_surface_t* s =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, im.width, im.frameHeight * im.frames);
        cairo_t* cr = cairo_create(s);
        if (im.id == 10000) {
            drawBackground(cr, im);
        } else {
            for (int f = 0; f < im.frames; ++f)
                drawFrame(cr, im, f);
        }
        cairo_destroy(cr);
        char name[32];
        std::snprintf(name, sizeof name, "/bmp%05d.png", im.id);
        const std::string path = std::string(argv[1]) + name;
        if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "make_placeholder_images: cannot write %s\n", path.c_str());
            status = 1;
        }
        cairo_surface_destroy(s);
    }
    return status;
}
