// SPDX-License-Identifier: MIT
// Where the audio that goes into the plug-in comes from: a sound file read
// through libsndfile, or a signal made here (a drum loop, a sine, silence).
#pragma once

#include "tools/vorlex-render/tempo_map.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlex::render {

class Source {
public:
    virtual ~Source() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    // Frames the source holds; generated sources are endless (-1).
    virtual int64_t frames() const = 0;
    // Fills `out[c][0 .. count)` for every channel; past the end with silence.
    // Returns how many frames came from the source itself.
    virtual int read(float* const* out, int count) = 0;
};

// A sound file, or standard input for "-" (copied to an unlinked temporary file
// first, so that every format libsndfile reads works and its length is known).
//
// Decoders report lengths they cannot always deliver: a damaged Ogg file may
// claim 2^63 frames. The length is taken as a claim: a claim beyond the longest
// render allowed is counted by decoding, and a file that stops giving frames
// early simply ends there.
class FileSource : public Source {
public:
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    // Null with a message when the file cannot be opened as audio.
    static std::unique_ptr<FileSource> open(const std::string& path, std::string& error);
    int channels() const override { return channelCount; }
    double sampleRate() const override { return sampleRateHz; }
    int64_t frames() const override { return frameCount; }
    int read(float* const* out, int count) override;
    int format() const { return fileFormat; } // libsndfile's major format and subtype
    const std::string& name() const { return displayName; }

    // Makes frames() a length that can be rendered: a claim beyond `limit` frames is
    // counted by decoding up to limit + 1 frames and then cut to `limit`. False with a
    // message when the file cannot be decoded again; `warning` is set when the claim
    // was wrong or the file was cut.
    bool boundLength(int64_t limit, std::string& warning, std::string& error);
    // True once the decoder stopped giving frames before frames() were read.
    bool endedEarly() const { return stoppedEarly; }
    int64_t framesRead() const { return position; }

private:
    FileSource() = default;
    bool openDecoder(std::string& error);
    void closeDecoder();
    int descriptor = -1;  // kept, so that the file can be decoded again from the start
    void* file = nullptr; // SNDFILE*
    std::string displayName;
    int channelCount = 0;
    double sampleRateHz = 0;
    int64_t frameCount = 0;
    int fileFormat = 0;
    int64_t position = 0;
    bool stoppedEarly = false;
    std::vector<float> interleaved;
};

enum class Signal { Drums, Sine, Silence };

// A stereo signal in time with the transport: beat 0 of the pattern falls on
// song position `startBeat`, so the loop lines up with the host's bars, at every
// tempo of the map.
class GeneratedSource : public Source {
public:
    GeneratedSource(Signal signal, const TempoMap& tempo, double startBeat);
    // At one tempo.
    GeneratedSource(Signal signal, double sampleRate, double tempo, double startBeat)
        : GeneratedSource(signal, TempoMap(tempo, sampleRate), startBeat) {}
    int channels() const override { return 2; }
    double sampleRate() const override { return sampleRateHz; }
    int64_t frames() const override { return -1; }
    int read(float* const* out, int count) override;

private:
    float drums(double beat, int channel);
    Signal signalKind;
    TempoMap tempoMap;
    double sampleRateHz;
    double beatsPerMinute;
    double firstBeat;
    int64_t position = 0;
};

bool parseSignal(const std::string& name, Signal& out);

} // namespace vorlex::render
