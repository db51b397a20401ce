// Where the audio that goes into the plug-in comes from: a sound file read
// through libsndfile, or a signal made here (a drum loop, a sine, silence).
#pragma once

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
    // False on a read error.
    virtual bool read(float* const* out, int count) = 0;
};

class FileSource : public Source {
public:
    ~FileSource() override;
    // Null with a message when the file cannot be opened as audio.
    static std::unique_ptr<FileSource> open(const std::string& path, std::string& error);
    int channels() const override { return channelCount; }
    double sampleRate() const override { return sampleRateHz; }
    int64_t frames() const override { return frameCount; }
    bool read(float* const* out, int count) override;
    int format() const { return fileFormat; } // libsndfile's major format and subtype

private:
    FileSource() = default;
    void* file = nullptr; // SNDFILE*
    int channelCount = 0;
    double sampleRateHz = 0;
    int64_t frameCount = 0;
    int fileFormat = 0;
    int64_t position = 0;
    std::vector<float> interleaved;
};

enum class Signal { Drums, Sine, Silence };

// A stereo signal in time with the transport: beat 0 of the pattern falls on
// song position `startBeat`, so the loop lines up with the host's bars.
class GeneratedSource : public Source {
public:
    GeneratedSource(Signal signal, double sampleRate, double tempo, double startBeat);
    int channels() const override { return 2; }
    double sampleRate() const override { return sampleRateHz; }
    int64_t frames() const override { return -1; }
    bool read(float* const* out, int count) override;

private:
    float drums(double beat, int channel);
    Signal signalKind;
    double sampleRateHz;
    double beatsPerMinute;
    double firstBeat;
    int64_t position = 0;
};

bool parseSignal(const std::string& name, Signal& out);

} // namespace vorlex::render
