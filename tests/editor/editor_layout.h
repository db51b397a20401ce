// SPDX-License-Identifier: MIT
// Where the window's parts are, in window pixels (right and bottom exclusive): what the
// editor's tests click and look at, in one place for the offscreen and the X11 tests.
#pragma once

struct LayoutRect {
    int left, top, right, bottom;
    constexpr int centreX() const { return (left + right) / 2; }
    constexpr int centreY() const { return (top + bottom) / 2; }
};

constexpr LayoutRect kWheelLayout{243, 67, 476, 300};
constexpr LayoutRect kPannerLayout{15, 157, 115, 207};
constexpr LayoutRect kAboutDisplayLayout{223, 48, 496, 321};
constexpr LayoutRect kLoopRandomizeSliderLayout{15, 114, 107, 128};
// A point in the band at the top (45 pixels high) whose click opens the about image.
constexpr int kTitleBandClickX = 300;
constexpr int kTitleBandClickY = 20;

// The layout as the GUI kit's rectangle type.
template <class Rect> constexpr Rect asRect(const LayoutRect& r) {
    return Rect(r.left, r.top, r.right, r.bottom);
}
