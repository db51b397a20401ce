// SPDX-License-Identifier: MIT
// The picture that --png writes: input and output waveforms one above the
// other on the bar and sixteenth grid, with marks where the output departs
// from the dry input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::render {

// Finds where the output stops following the dry input. The plug-in's inner
// state is not looked at: the marks are what anyone can hear in the two signals.
// A departure is the first sample, after at least 10 ms of agreement, whose
// output differs from its input by more than 0.001 plus 2 % of the local level.
class DepartureDetector {
public:
    explicit DepartureDetector(double sampleRate);
    // `in` may have fewer channels than `out`; output c compares with input min(c, last).
    void add(const float* const* in, int inChannels, const float* const* out, int outChannels,
             int frames);
    const std::vector<int64_t>& departures() const { return departureFrames; }

private:
    void closeWindow();
    int window;
    int minAgree;
    int agreeWindows;
    bool departed = false;
    int64_t frame = 0;
    std::vector<float> diff;
    std::vector<float> levels;
    std::vector<int64_t> departureFrames;
};

struct PictureLabels {
    std::string title; // plug-in and program
    double tempo = 120;
    double sampleRate = 44100;
    double startBeat = 0; // song position of the first frame
    int numerator = 4;    // the meter: bars from beat 0
    int denominator = 4;
};

class WaveformPicture {
public:
    // `framesPerStep` and `startBeat` place the sixteenth steps for the strip that shows,
    // step by step, how far the output differs from the input.
    WaveformPicture(int64_t totalFrames, int inChannels, int outChannels, double framesPerStep,
                    double startBeat);
    void add(const float* const* in, const float* const* out, int frames);
    // PNG bytes; empty with a message on failure.
    std::vector<uint8_t> png(const PictureLabels& labels, const std::vector<int64_t>& marks,
                             std::string& error) const;

    static constexpr int kWidth = 1600;
    static constexpr int kPlotLeft = 72;
    static constexpr int kPlotRight = 24;

private:
    struct Column {
        float min = 0, max = 0;
        double sumSquares = 0;
        int64_t count = 0;
    };
    int64_t frameCount;
    int inputChannels, outputChannels;
    int columns;
    int64_t frame = 0;
    std::vector<Column> inputColumns, outputColumns; // channel-major
    struct Step {
        double difference = 0, level = 0; // sums of squares
    };
    double stepFrames;
    double firstStep; // sixteenths before the first frame, fractional
    std::vector<Step> steps;
};

// Frees the caches cairo and fontconfig keep for the whole process, so that leak
// checkers see only real leaks. Call once, when no picture is drawn any more.
void releasePictureCaches();

} // namespace vorlex::render
