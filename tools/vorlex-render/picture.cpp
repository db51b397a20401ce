// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/picture.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <fontconfig/fontconfig.h>

namespace vorlex::render {

// Reduces rendered audio to two results: the frames where the output starts to differ from the
// input, and a PNG of both signals. The detector and the picture are fed through separate add
// methods and keep their own frame counters, so each needs its blocks in playing order and without
// gaps. Samples go straight into windows, pixel columns and sixteenth steps, and the audio itself
// is not kept. The drawing reads only those sums and takes the departures as an argument, so it
// comes after the last add.
DepartureDetector::DepartureDetector(double sampleRate) {
    // One window is about 1 ms: 44 samples at 44100 Hz. Below roughly 16 kHz the minimum of 16
    // samples makes it longer, so ten agreeing windows never fall much short of 10 ms.
    window = std::max(16, static_cast<int>(std::lround(sampleRate * 0.001)));
    minAgree = 10;
    agreeWindows = minAgree; // a departure at the very start counts
    diff.reserve(static_cast<size_t>(window));
    levels.reserve(static_cast<size_t>(window));
}

void DepartureDetector::add(const float* const* in, int inChannels, const float* const* out,
                            int outChannels, int frames) {
    for (int i = 0; i < frames; ++i) {
        float d = 0, level = 0;
        for (int c = 0; c < outChannels; ++c) {
            const float o = out[c][i];
            // A mono input is compared with each output channel. Without inputs the reference is
            // silence, so any output above the threshold departs.
            const float x = inChannels > 0 ? in[std::min(c, inChannels - 1)][i] : 0.0f;
            d = std::max(d, std::fabs(o - x));
            level = std::max({level, std::fabs(o), std::fabs(x)});
        }
        if (!std::isfinite(d)) {
            d = 1e9f; // a broken sample is surely a departure
        }
        diff.push_back(d);
        levels.push_back(level);
        // Windows run across calls: a block that ends mid-window leaves its samples here for the
        // next add. A departure is listed only once its window is full.
        if (static_cast<int>(diff.size()) == window) {
            closeWindow();
        }
    }
}

// Judges a full window against one threshold taken from its loudest sample, so a quiet sample just
// before a peak gets the same tolerance as the peak. At a level of 0.5 the threshold is 0.001 +
// 0.01 = 0.011.
void DepartureDetector::closeWindow() {
    float level = 0;
    for (float l : levels) {
        // An infinite level would give an infinite threshold, which no difference could exceed, so
        // it counts as zero here.
        level = std::max(level, std::isfinite(l) ? l : 0.0f);
    }
    const float threshold = 0.001f + 0.02f * level;
    int first = -1;
    for (int i = 0; i < static_cast<int>(diff.size()); ++i) {
        if (diff[static_cast<size_t>(i)] > threshold) {
            first = i;
            break;
        }
    }
    if (first >= 0) {
        if (!departed && agreeWindows >= minAgree) {
            // The frame counter still points at the window's first sample because it advances only
            // at the end. With 44-sample windows, sample 5 of the third window gives 88 + 5 = 93.
            departureFrames.push_back(frame + first);
        }
        departed = true;
        // One differing window restarts the wait. After nine agreeing windows a new difference
        // still belongs to the old departure and adds no mark.
        agreeWindows = 0;
    } else if (++agreeWindows >= minAgree) {
        departed = false;
    }
    frame += static_cast<int64_t>(diff.size());
    diff.clear();
    levels.clear();
}

// Allocates one column per plot pixel and channel: 1600 - 72 - 24 = 1504 columns. The frame count
// is raised to at least 1 because it is a divisor later on.
WaveformPicture::WaveformPicture(int64_t totalFrames, int inChannels, int outChannels,
                                 double framesPerStep, double startBeat)
    : frameCount(std::max<int64_t>(totalFrames, 1)), inputChannels(inChannels),
      outputChannels(outChannels), columns(kWidth - kPlotLeft - kPlotRight),
      stepFrames(framesPerStep), firstStep(startBeat * 4.0) {
    inputColumns.resize(static_cast<size_t>(columns) *
                        static_cast<size_t>(std::max(inputChannels, 0)));
    outputColumns.resize(static_cast<size_t>(columns) * static_cast<size_t>(outputChannels));
    const double last = firstStep + static_cast<double>(frameCount) / stepFrames;
    // Counts every sixteenth the render touches, partial ones included. A start at step 0.5 and a
    // length of 8 steps end at 8.5, which gives 8 - 0 + 1 = 9. A render that ends exactly on a
    // step gets one extra, empty entry, which the drawing skips.
    const double count = std::floor(last) - std::floor(firstStep) + 1;
    // Too many steps to draw would be thinner than a pixel; the strip is left out then.
    if (count > 0 && count <= columns / 2) {
        steps.resize(static_cast<size_t>(count));
    }
}

void WaveformPicture::add(const float* const* in, const float* const* out, int frames) {
    auto accumulate = [](Column& col, float v) {
        // A broken sample counts as silence, since a single NaN would otherwise spoil the column's
        // sum for good.
        if (!std::isfinite(v)) {
            v = 0.0f;
        }
        if (col.count == 0) {
            // The first sample sets both ends, so a column that lies wholly above or below zero is
            // not stretched to the centre line.
            col.min = col.max = v;
        } else {
            col.min = std::min(col.min, v);
            col.max = std::max(col.max, v);
        }
        col.sumSquares += static_cast<double>(v) * v;
        ++col.count;
    };
    for (int i = 0; i < frames; ++i, ++frame) {
        // Frames beyond the announced total are ignored; they would index past the last column.
        if (frame >= frameCount) {
            return;
        }
        // Multiplying before dividing keeps the integer mapping exact. Of 150400 frames, frame 250
        // lands in column 2. With fewer frames than columns some columns stay empty, which their
        // zero count tells the drawing.
        const size_t col = static_cast<size_t>(frame * columns / frameCount);
        for (int c = 0; c < inputChannels; ++c) {
            accumulate(inputColumns[static_cast<size_t>(c) * columns + col], in[c][i]);
        }
        for (int c = 0; c < outputChannels; ++c) {
            accumulate(outputColumns[static_cast<size_t>(c) * columns + col], out[c][i]);
        }
        if (!steps.empty() && inputChannels > 0) {
            const double at = firstStep + static_cast<double>(frame) / stepFrames;
            // Both positions are floored so that a start before beat 0 works too: from step -0.5,
            // position 0.2 gives 0 - (-1) = 1. The upper limit guards against rounding at the very
            // end.
            const size_t s = std::min(steps.size() - 1,
                                      static_cast<size_t>(std::floor(at) - std::floor(firstStep)));
            for (int c = 0; c < outputChannels; ++c) {
                const double x = in[std::min(c, inputChannels - 1)][i], y = out[c][i];
                // A pair with a broken sample is left out of both sums, so that difference and
                // level cover the same samples.
                if (std::isfinite(x) && std::isfinite(y)) {
                    steps[s].difference += (y - x) * (y - x);
                    steps[s].level += x * x;
                }
            }
        }
    }
}

namespace {

struct Rgb {
    double r, g, b;
};
constexpr Rgb kBackground{0.075, 0.082, 0.105};
constexpr Rgb kPanel{0.105, 0.116, 0.148};
constexpr Rgb kText{0.86, 0.88, 0.92};
constexpr Rgb kDim{0.52, 0.56, 0.64};
constexpr Rgb kInput{0.31, 0.76, 0.97};
constexpr Rgb kOutput{1.0, 0.70, 0.30};
constexpr Rgb kMark{1.0, 0.25, 0.51};

void colour(cairo_t* cr, Rgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Cairo hands over the PNG in several pieces, so each is appended. The closure must be the byte
// vector given to the write call.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Changes no member, so it can be called repeatedly. The start beat in the labels must equal the
// one given to the constructor: the grid uses the former, the step strip the latter. The error
// text is written only on failure.
std::vector<uint8_t> WaveformPicture::png(const PictureLabels& labels,
                                          const std::vector<int64_t>& marks,
                                          std::string& error) const {
    const int laneH = 110, header = 64, panelGap = 46, footer = 40;
    const int inLanes = std::max(inputChannels, 0), outLanes = outputChannels;
    const int inTop = header + 22;
    const int outTop = inTop + inLanes * laneH + panelGap;
    // Height follows the lanes. Stereo in and out puts the input at 86, the output at 86 + 220 +
    // 46 = 352, and makes the picture 612 pixels high.
    const int height = outTop + outLanes * laneH + footer;
    const double plotW = columns;
    const double left = kPlotLeft;

    // When creation fails cairo returns a surface in an error state, not null, and drawing on it
    // does nothing. That is why the status is checked once, after all the drawing.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    colour(cr, kBackground);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);

    // Heading: what was rendered, and how.
    cairo_set_font_size(cr, 20);
    colour(cr, kText);
    cairo_move_to(cr, left, 34);
    cairo_show_text(cr, labels.title.c_str());
    const double seconds = static_cast<double>(frameCount) / labels.sampleRate;
    const double beats = seconds * labels.tempo / 60.0;
    // Beats are quarter notes whatever the meter: 6/8 has 3 beats and 12 sixteenths per bar, 7/8
    // has 3.5 and 14.
    const double barBeats = 4.0 * labels.numerator / labels.denominator;
    // Sixteenths per bar, for the bar lines of the grid.
    const long barSixteenths = std::max(1L, std::lround(barBeats * 4.0));
    char info[160];
    std::snprintf(info, sizeof info, "%.6g BPM   %d/%d   %.0f Hz   %.6g bars   %.2f s",
                  labels.tempo, labels.numerator, labels.denominator, labels.sampleRate,
                  beats / barBeats, seconds);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, info, &ext);
    colour(cr, kDim);
    cairo_move_to(cr, kWidth - kPlotRight - ext.x_advance, 34);
    cairo_show_text(cr, info);

    auto xOfBeat = [&](double b) { return left + (b - labels.startBeat) / beats * plotW; };
    auto xOfFrame = [&](double f) { return left + f / static_cast<double>(frameCount) * plotW; };

    auto drawPanel = [&](int top, int lanes, const std::vector<Column>& cols, Rgb wave,
                         const char* name) {
        if (lanes == 0) {
            return;
        }
        const double bottom = top + lanes * laneH;
        colour(cr, kPanel);
        cairo_rectangle(cr, left, top, plotW, lanes * laneH);
        cairo_fill(cr);
        // Grid: sixteenths faint, beats brighter, bars brightest (where they fit).
        const double pxPerBeat = plotW / beats;
        // The first grid line is the first sixteenth at or after the start: beat 1.1 gives
        // ceil(4.4) / 4 = 1.25. The small tolerance keeps a line that rounding puts just before
        // the start. Steps of 0.25 are exact in binary, so the loop does not drift.
        const double first = std::ceil(labels.startBeat * 4.0 - 1e-9) / 4.0;
        for (double b = first; b <= labels.startBeat + beats + 1e-9; b += 0.25) {
            const long q = std::lround(b * 4.0);
            // Bars are tested first because a bar line need not fall on a beat: in 7/8 the second
            // bar starts at sixteenth 14.
            const bool bar = q % barSixteenths == 0, beat = q % 4 == 0;
            double alpha;
            if (bar) {
                alpha = pxPerBeat * barBeats >= 6 ? 0.40 : 0.0;
            } else if (beat) {
                alpha = pxPerBeat >= 6 ? 0.20 : 0.0;
            } else {
                alpha = pxPerBeat / 4 >= 5 ? 0.08 : 0.0;
            }
            if (alpha == 0.0) {
                continue;
            }
            // Cairo's whole coordinates lie between pixels; the half-pixel shift makes a one-pixel
            // line fill a single pixel column.
            const double x = std::round(xOfBeat(b)) + 0.5;
            cairo_set_source_rgba(cr, 1, 1, 1, alpha);
            cairo_set_line_width(cr, 1.0);
            cairo_move_to(cr, x, top);
            cairo_line_to(cr, x, bottom);
            cairo_stroke(cr);
        }
        for (int lane = 0; lane < lanes; ++lane) {
            const double mid = top + lane * laneH + laneH / 2.0;
            const double scale = laneH / 2.0 - 6;
            cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
            cairo_move_to(cr, left, std::round(mid) + 0.5);
            cairo_line_to(cr, left + plotW, std::round(mid) + 0.5);
            cairo_stroke(cr);
            const Column* c = &cols[static_cast<size_t>(lane) * columns];
            // Samples beyond full scale are drawn at the limit, 49 pixels from the centre, so they
            // cannot run into the next lane.
            auto clampY = [&](double v) { return mid - std::clamp(v, -1.0, 1.0) * scale; };
            // Peak envelope as one filled outline, RMS as a brighter band inside it.
            cairo_new_path(cr);
            // The outline runs rightwards along the maxima and back along the minima. Half a pixel
            // is added on each side, so silence still shows as a one-pixel line.
            for (int i = 0; i < columns; ++i) {
                cairo_line_to(cr, left + i + 0.5, clampY(c[i].count ? c[i].max : 0.0) - 0.5);
            }
            for (int i = columns - 1; i >= 0; --i) {
                cairo_line_to(cr, left + i + 0.5, clampY(c[i].count ? c[i].min : 0.0) + 0.5);
            }
            cairo_close_path(cr);
            colour(cr, wave, 0.55);
            cairo_fill(cr);
            cairo_new_path(cr);
            auto rms = [&](int i) {
                return c[i].count ? std::sqrt(c[i].sumSquares / static_cast<double>(c[i].count))
                                  : 0.0;
            };
            for (int i = 0; i < columns; ++i) {
                cairo_line_to(cr, left + i + 0.5, clampY(rms(i)));
            }
            for (int i = columns - 1; i >= 0; --i) {
                cairo_line_to(cr, left + i + 0.5, clampY(-rms(i)));
            }
            cairo_close_path(cr);
            colour(cr, wave, 0.95);
            cairo_fill(cr);
            if (lanes > 1) {
                cairo_set_font_size(cr, 11);
                colour(cr, kDim);
                cairo_move_to(cr, left - 18, mid + 4);
                cairo_show_text(cr, lanes == 2 ? (lane == 0 ? "L" : "R")
                                               : std::to_string(lane + 1).c_str());
            }
        }
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 13);
        colour(cr, wave);
        cairo_move_to(cr, left, top - 7);
        cairo_show_text(cr, name);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        // Bar numbers above the panel.
        if (pxPerBeat * barBeats >= 24) {
            cairo_set_font_size(cr, 11);
            colour(cr, kDim);
            // Bars are counted from beat 0, not from the start of the render. Starting at beat 5
            // in 4/4, the first number stands at beat 8 and reads 3.
            const double firstBar = std::ceil(labels.startBeat / barBeats - 1e-9) * barBeats;
            for (double b = firstBar; b < labels.startBeat + beats - 1e-9; b += barBeats) {
                const std::string n = std::to_string(std::lround(b / barBeats) + 1);
                cairo_move_to(cr, xOfBeat(b) + 4, top - 7);
                // Numbers close to the left edge would overprint the panel's name.
                if (xOfBeat(b) > left + 70) {
                    cairo_show_text(cr, n.c_str());
                }
            }
        }
    };
    drawPanel(inTop, inLanes, inputColumns, kInput, "Input");
    drawPanel(outTop, outLanes, outputColumns, kOutput, "Output");

    // Step strip between the panels: the brighter, the more the output differs from the
    // input in that sixteenth (difference relative to the input's level).
    const bool strip = !steps.empty() && inLanes > 0;
    if (strip) {
        const double y = outTop - 40, h = 9;
        for (size_t i = 0; i < steps.size(); ++i) {
            // The first and last cells are cut to the rendered range. With a start at step 0.5,
            // the first cell would begin half a step early and is moved to frame 0.
            const double from = std::max(
                0.0, ((std::floor(firstStep) + static_cast<double>(i)) - firstStep) * stepFrames);
            const double to = std::min(
                static_cast<double>(frameCount),
                ((std::floor(firstStep) + static_cast<double>(i) + 1) - firstStep) * stepFrames);
            if (to <= from) {
                continue;
            }
            const Step& st = steps[i];
            // The root of the two sums' quotient is an RMS ratio: a difference half as strong as
            // the input gives 0.5 and an opacity of 0.575. Output over a silent input reaches the
            // limit of 1, while silence in both stays 0.
            const double ratio =
                st.difference <= 1e-12
                    ? 0.0
                    : std::min(1.0, std::sqrt(st.difference / std::max(st.level, 1e-12)));
            colour(cr, kPanel);
            cairo_rectangle(cr, xOfFrame(from) + 0.5, y, xOfFrame(to) - xOfFrame(from) - 1, h);
            cairo_fill(cr);
            if (ratio > 0.0) {
                colour(cr, kMark, 0.15 + 0.85 * ratio);
                cairo_rectangle(cr, xOfFrame(from) + 0.5, y, xOfFrame(to) - xOfFrame(from) - 1, h);
                cairo_fill(cr);
            }
        }
    }

    // Departures: a line through the output, a faint one through the input, a
    // marker between the panels.
    for (int64_t f : marks) {
        // Marks are frames counted from the start of the render, on the same scale as the columns.
        const double x = std::round(xOfFrame(static_cast<double>(f))) + 0.5;
        cairo_set_line_width(cr, 1.5);
        colour(cr, kMark, 0.9);
        cairo_move_to(cr, x, outTop);
        cairo_line_to(cr, x, outTop + outLanes * laneH);
        cairo_stroke(cr);
        if (inLanes > 0) {
            colour(cr, kMark, 0.30);
            cairo_set_line_width(cr, 1.0);
            cairo_move_to(cr, x, inTop);
            cairo_line_to(cr, x, inTop + inLanes * laneH);
            cairo_stroke(cr);
        }
        colour(cr, kMark);
        cairo_move_to(cr, x - 5, outTop - 12);
        cairo_line_to(cr, x + 5, outTop - 12);
        cairo_line_to(cr, x, outTop - 3);
        cairo_close_path(cr);
        cairo_fill(cr);
    }

    // Legend.
    const double ly = height - 15;
    double lx = left;
    // Draws one entry and moves the pen past its measured text, so an entry that is left out
    // leaves no gap. The font size must be set before measuring.
    auto swatch = [&](Rgb c, const std::string& text, bool triangle) {
        colour(cr, c);
        if (triangle) {
            cairo_move_to(cr, lx, ly - 10);
            cairo_line_to(cr, lx + 10, ly - 10);
            cairo_line_to(cr, lx + 5, ly - 1);
            cairo_close_path(cr);
        } else {
            cairo_rectangle(cr, lx, ly - 10, 10, 10);
        }
        cairo_fill(cr);
        cairo_set_font_size(cr, 13);
        colour(cr, kDim);
        cairo_move_to(cr, lx + 16, ly);
        cairo_show_text(cr, text.c_str());
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.c_str(), &e);
        lx += 16 + e.x_advance + 28;
    };
    if (inLanes > 0) {
        swatch(kInput, "input", false);
    }
    swatch(kOutput, "output (peak and RMS)", false);
    if (inLanes > 0) {
        swatch(kMark, "output departs from the dry input (" + std::to_string(marks.size()) + ")",
               true);
    }
    if (strip) {
        swatch({0.75, 0.30, 0.45}, "strip: output against input, per sixteenth", false);
    }
    swatch({0.6, 0.6, 0.6}, "grid: bars, beats, sixteenths", false);

    cairo_destroy(cr);
    std::vector<uint8_t> bytes;
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot draw the picture: ") + cairo_status_to_string(status);
        // A write that fails midway may have delivered part of a PNG; callers get either a whole
        // file or nothing.
        bytes.clear();
    }
    return bytes;
}

// Cairo goes first because its cached fonts can still hold fontconfig objects. No cairo object may
// be alive at this point.
void releasePictureCaches() {
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace vorlex::render
