// SPDX-License-Identifier: MIT
// Beats against sample frames for a render: one tempo, or the tempo changes of a
// MIDI file. Frames and beats both count from the first rendered sample.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlex::render {

struct TempoChange {
    double beat = 0; // where the new tempo starts
    double tempo = 120;
};

class TempoMap {
public:
    TempoMap() = default;
    TempoMap(double tempo, double sampleRate);
    // `changes` in beat order; each starts at its beat, rounded to the nearest frame.
    // Changes at beat 0 or before replace the first tempo.
    TempoMap(double firstTempo, const std::vector<TempoChange>& changes, double sampleRate);

    struct Segment {
        int64_t frame; // first frame at this tempo
        double beat;   // the beat of that frame
        double tempo;
    };
    const std::vector<Segment>& segments() const { return segmentList; }
    bool steady() const { return segmentList.size() == 1; }
    double sampleRate() const { return rate; }
    double firstTempo() const { return segmentList.front().tempo; }

    // The segment that holds `frame`; frames before 0 belong to the first.
    const Segment& segmentAt(int64_t frame) const;
    double tempoAt(int64_t frame) const { return segmentAt(frame).tempo; }
    double beatAt(int64_t frame) const;
    int64_t frameOfBeat(double beat) const;
    // The first segment start after `frame`, or -1 when the tempo stays as it is.
    int64_t nextChangeAfter(int64_t frame) const;

private:
    std::vector<Segment> segmentList{{0, 0.0, 120.0}};
    double rate = 44100;
};

} // namespace vorlex::render
