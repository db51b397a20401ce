#include "tools/vorlex-render/sources.h"

#include "tools/vorlex-render/input_file.h"
#include "tools/vorlex-render/quiet_stderr.h"

#include <cmath>
#include <cstring>
#include <sndfile.h>

namespace vorlex::render {

FileSource::~FileSource() {
    if (file_) {
        QuietStderr quiet;
        sf_close(static_cast<SNDFILE*>(file_));
    }
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string& error) {
    const int fd = openRegularFile(path, "input", error);
    if (fd < 0) {
        return nullptr;
    }
    SF_INFO info{};
    SNDFILE* f = nullptr;
    {
        QuietStderr quiet;
        f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    }
    if (!f) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<FileSource> src(new FileSource());
    src->file_ = f;
    if (info.channels < 1 || info.samplerate < 1 || info.samplerate > 1536000) {
        error = "'" + path + "' has an unusable layout (" + std::to_string(info.channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz)";
        return nullptr;
    }
    src->channels_ = info.channels;
    src->sampleRate_ = info.samplerate;
    src->frames_ = info.frames < 0 ? 0 : (int64_t)info.frames;
    src->format_ = info.format;
    return src;
}

bool FileSource::read(float* const* out, int count) {
    interleaved_.resize((size_t)count * (size_t)channels_);
    sf_count_t got = 0;
    if (position_ < frames_) {
        QuietStderr quiet;
        got = sf_readf_float(static_cast<SNDFILE*>(file_), interleaved_.data(), count);
        if (got < 0) {
            return false;
        }
        // A file shorter than its header claims reads as silence after its end.
        position_ += got;
        if (got == 0) {
            position_ = frames_;
        }
    }
    for (int c = 0; c < channels_; ++c) {
        float* dst = out[c];
        for (sf_count_t i = 0; i < got; ++i) {
            dst[i] = interleaved_[(size_t)i * channels_ + c];
        }
        for (int i = (int)got; i < count; ++i) {
            dst[i] = 0.0f;
        }
    }
    return true;
}

bool parseSignal(const std::string& name, Signal& out) {
    if (name == "drums") {
        out = Signal::Drums;
    } else if (name == "sine") {
        out = Signal::Sine;
    } else if (name == "silence") {
        out = Signal::Silence;
    } else {
        return false;
    }
    return true;
}

GeneratedSource::GeneratedSource(Signal signal, double sampleRate, double tempo, double startBeat)
    : signal_(signal), sampleRate_(sampleRate), tempo_(tempo), startBeat_(startBeat) {}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Noise that depends only on the sample index, so every render of the loop is the
// same; the C library's generator is left alone because plug-ins may draw from it.
float noiseAt(uint64_t n) {
    n += 0x9e3779b97f4a7c15ull;
    n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9ull;
    n = (n ^ (n >> 27)) * 0x94d049bb133111ebull;
    n ^= n >> 31;
    return (float)((double)(n >> 11) * (2.0 / 9007199254740992.0) - 1.0);
}

} // namespace

// One bar of four beats in sixteenths: kick on 1, the "and" of 2 and on 3,
// snare on 2 and 4, closed hats on every eighth with off-beat sixteenths, and an
// open hat leading into the next bar.
float GeneratedSource::drums(double beat, int channel) {
    const double secondsPerBeat = 60.0 / tempo_;
    double barBeat = std::fmod(beat, 4.0);
    if (barBeat < 0) {
        barBeat += 4.0;
    }
    const int sixteenth = (int)std::floor(barBeat * 4.0);
    const double sinceStep = (barBeat - sixteenth * 0.25) * secondsPerBeat; // seconds
    const uint64_t n = (uint64_t)std::llround((beat + 1e6) * secondsPerBeat * sampleRate_);

    auto kickAt = [](int s) { return s == 0 || s == 6 || s == 8 || s == 11; };
    auto snareAt = [](int s) { return s == 4 || s == 12; };
    auto hatAt = [](int s) { return s % 2 == 0 || s == 7 || s == 13; };

    auto kick = [&](double t) {
        if (t > 0.45) {
            return 0.0;
        }
        // Pitch falls from 150 Hz to 48 Hz; the phase is the integral of that sweep.
        const double f0 = 150.0, f1 = 48.0, k = 30.0;
        const double phase = 2 * kPi * (f1 * t + (f0 - f1) * (1 - std::exp(-k * t)) / k);
        return 0.9 * std::sin(phase) * std::exp(-t * 7.0) * std::min(1.0, t * 2000.0);
    };
    auto snare = [&](double t) {
        if (t > 0.3) {
            return 0.0;
        }
        const double body = std::sin(2 * kPi * 185.0 * t) * std::exp(-t * 30.0);
        const double rattle = noiseAt(n * 2 + 1) * std::exp(-t * 18.0);
        return (0.35 * body + 0.45 * rattle) * std::min(1.0, t * 3000.0);
    };
    auto hat = [&](double t, bool open) {
        const double decay = open ? 9.0 : 55.0;
        if (t > (open ? 0.5 : 0.12)) {
            return 0.0;
        }
        // Difference of neighbouring noise samples: a crude high-pass that keeps the sizzle.
        const double hiss = noiseAt(n * 2) - noiseAt(n * 2 - 2);
        return 0.18 * hiss * std::exp(-t * decay);
    };

    // Tails ring over the next steps; half a second covers the longest one.
    double s = 0;
    const int lookBack = (int)std::ceil(0.5 / (0.25 * secondsPerBeat));
    for (int k = 0; k <= lookBack && k < 16; ++k) {
        const int step = ((sixteenth - k) % 16 + 16) % 16;
        const double t = sinceStep + k * 0.25 * secondsPerBeat;
        if (kickAt(step)) {
            s += kick(t);
        }
        if (snareAt(step)) {
            s += snare(t);
        }
        if (step == 14) {
            s += hat(t, true) * (channel == 0 ? 0.8 : 1.0);
        } else if (hatAt(step)) {
            s += hat(t, false) * (step % 4 == 0 ? 1.0 : 0.6) * (channel == 0 ? 1.0 : 0.75);
        }
    }
    return (float)std::tanh(s);
}

bool GeneratedSource::read(float* const* out, int count) {
    for (int i = 0; i < count; ++i) {
        const int64_t frame = position_ + i;
        const double beat = startBeat_ + (double)frame * tempo_ / (60.0 * sampleRate_);
        for (int c = 0; c < 2; ++c) {
            float v = 0.0f;
            switch (signal_) {
            case Signal::Drums:
                v = drums(beat, c);
                break;
            case Signal::Sine:
                v = (float)(0.5 * std::sin(2 * kPi * 220.0 * (double)frame / sampleRate_));
                break;
            case Signal::Silence:
                break;
            }
            out[c][i] = v;
        }
    }
    position_ += count;
    return true;
}

} // namespace vorlex::render
