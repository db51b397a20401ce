// SPDX-License-Identifier: MIT
// Renders the editor window offscreen, as a host would show it with program 0 while playing,
// into PNG files for the documentation.
//
// Usage: vorlex-editor-screenshot OUT.png [OUT-LEARN.png] [--rects]
//   OUT-LEARN.png  the same window while "Loop Randomize" waits for a MIDI controller
//   --rects        outlines every control's rectangle in red (to check the artwork's layout)
//   --zoom Z.png X Y W H N  also writes the area (X, Y, W, H) enlarged N times
//   --scale S      renders at scale S, as a host with that editor scale shows it
//   --programs     with the program list open
#include "editor_test_support.h"
#include "parameters/vorlex_params.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void outlineControls(CFrame* frame) {
    cairo_surface_t* s = frame->getBackBuffer();
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, frame->getScale(), frame->getScale());
    {
        CDrawContext context(cr, frame);
        context.setFrameColor(CColor{255, 0, 0, 255});
        context.setLineWidth(1);
        for (long i = 0; i < frame->getNbViews(); ++i) {
            context.drawRect(frame->getView(i)->getViewSize(), kDrawStroked);
        }
    }
    cairo_destroy(cr);
}

// Writes the area (x, y, w, h) of the window enlarged by zoom, for a close look.
bool writeZoomed(CFrame* frame, const char* path, int x, int y, int w, int h, int zoom) {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * zoom, h * zoom);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, zoom, zoom);
    cairo_set_source_surface(cr, frame->getBackBuffer(), -x, -y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(out, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string out, outLearn;
    bool rects = false;
    const char* zoomPath = nullptr;
    int zoom[5] = {0, 0, 0, 0, 0};
    double scale = 1.0;
    bool programs = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rects") == 0) {
            rects = true;
        } else if (std::strcmp(argv[i], "--programs") == 0) {
            programs = true;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            scale = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--zoom") == 0 && i + 6 < argc) {
            zoomPath = argv[++i];
            for (int& z : zoom) {
                z = std::atoi(argv[++i]);
            }
        } else if (out.empty()) {
            out = argv[i];
        } else {
            outLearn = argv[i];
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: %s OUT.png [OUT-LEARN.png] [--rects] [--scale S]\n", argv[0]);
        return 2;
    }
    TestHost& host = TestHost::get();
    host.recording = false;
    auto fx = makeVorlex();
    fx->setProgram(0);
    VorlexEditor* editor = editorOf(*fx);
    if (!editor) {
        return 1;
    }
    editor->setContentScale(static_cast<float>(scale));
    if (!editor->open(nullptr)) {
        return 1;
    }

    // Play into the second beat of a bar with a length key held, as in use.
    host.play(0.0);
    processFrames(*fx, 44100 * 5 / 4 / 2 + 300);
    VstMidiEvent note;
    std::memset(&note, 0, sizeof note);
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 53;
    note.midiData[2] = 100;
    VstEvents events;
    std::memset(&events, 0, sizeof events);
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    fx->processEvents(&events);
    processFrames(*fx, 512);
    editor->idle();
    if (programs) {
        editor->getProgramSelector()->openList();
    }
    editor->getFrame()->renderAll();
    if (rects) {
        outlineControls(editor->getFrame());
    }
    if (!editor->getFrame()->writePNG(out.c_str())) {
        return 1;
    }
    if (zoomPath &&
        !writeZoomed(editor->getFrame(), zoomPath, zoom[0], zoom[1], zoom[2], zoom[3], zoom[4])) {
        return 1;
    }

    if (!outLearn.empty()) {
        fx->handleSpecialClick(kParamLoopRandomize);
        editor->idle();
        editor->getFrame()->renderAll();
        if (rects) {
            outlineControls(editor->getFrame());
        }
        if (!editor->getFrame()->writePNG(outLearn.c_str())) {
            return 1;
        }
        fx->handleSpecialClick(kParamLoopRandomize);
    }
    editor->close();
    return 0;
}
