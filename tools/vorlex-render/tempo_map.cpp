// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/tempo_map.h"

#include <algorithm>
#include <cmath>

namespace vorlex::render {

TempoMap::TempoMap(double tempo, double sampleRate)
    : segmentList{{0, 0.0, tempo}}, rate(sampleRate) {}

// Segments are built in order, with beats and frames both strictly increasing, which the binary
// searches below rely on.
TempoMap::TempoMap(double firstTempo, const std::vector<TempoChange>& changes, double sampleRate)
    : segmentList{{0, 0.0, firstTempo}}, rate(sampleRate) {
    double seconds = 0; // of the last segment's start, unrounded, so rounding does not add up
    for (const TempoChange& c : changes) {
        Segment& last = segmentList.back();
        if (c.beat <= last.beat) {
            last.tempo = c.tempo; // at the same beat, the later change wins
            continue;
        }
        // The stretch up to this change still runs at the previous tempo: with 120 from beat 0 and
        // a change at beat 4, 4 * 60 / 120 gives 2 seconds, frame 88200 at 44100 Hz.
        seconds += (c.beat - last.beat) * 60.0 / last.tempo;
        const int64_t frame = static_cast<int64_t>(std::llround(seconds * rate));
        if (frame <= last.frame) {
            last.tempo = c.tempo;
            continue;
        }
        segmentList.push_back({frame, c.beat, c.tempo});
    }
}

const TempoMap::Segment& TempoMap::segmentAt(int64_t frame) const {
    // Starting at the second segment keeps `after - 1` valid even for negative frames. A frame
    // equal to a segment's start belongs to that segment.
    const auto after = std::upper_bound(segmentList.begin() + 1, segmentList.end(), frame,
                                        [](int64_t f, const Segment& s) { return f < s.frame; });
    return *(after - 1);
}

double TempoMap::beatAt(int64_t frame) const {
    const Segment& s = segmentAt(frame);
    return s.beat + static_cast<double>(frame - s.frame) * s.tempo / (60.0 * rate);
}

int64_t TempoMap::frameOfBeat(double beat) const {
    // Same search as segmentAt, but keyed on beats; a negative beat falls to the first segment and
    // gives a negative frame.
    const auto after = std::upper_bound(segmentList.begin() + 1, segmentList.end(), beat,
                                        [](double b, const Segment& s) { return b < s.beat; });
    const Segment& s = *(after - 1);
    return s.frame + static_cast<int64_t>(std::llround((beat - s.beat) * 60.0 * rate / s.tempo));
}

int64_t TempoMap::nextChangeAfter(int64_t frame) const {
    // Here the search includes the first segment, so a negative frame yields 0. The result is
    // strictly later than `frame`, so passing it back in steps through the changes.
    const auto after = std::upper_bound(segmentList.begin(), segmentList.end(), frame,
                                        [](int64_t f, const Segment& s) { return f < s.frame; });
    return after == segmentList.end() ? -1 : after->frame;
}

} // namespace vorlex::render
