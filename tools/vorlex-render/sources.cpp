// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/sources.h"

#include "tools/vorlex-render/input_file.h"
#include "tools/vorlex-render/quiet_stderr.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <unistd.h>

namespace vorlex::render {

// Supplies the audio for a render in blocks of one float array per channel, either decoded from a
// sound file or generated in time with a tempo map. FileSource keeps one descriptor for its whole
// life and gives the decoder a duplicate, so boundLength() can decode the file once to count it
// and then start again from the beginning. Its read() fills whatever the file does not provide
// with silence. GeneratedSource::read() turns each frame number into a beat and computes the
// sample from that, or from the frame number alone for the sine. Both sources advance a position,
// so successive reads continue where the last one ended.
FileSource::~FileSource() {
    closeDecoder();
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

namespace {

// Standard input into an unlinked temporary file; -1 with a message.
int spoolStandardInput(std::string& error) {
    if (isatty(0)) {
        error = "cannot read standard input: it is a terminal; pipe a sound file into it";
        return -1;
    }
    std::FILE* spool = std::tmpfile();
    if (!spool) {
        error =
            std::string("cannot read standard input: no temporary file: ") + std::strerror(errno);
        return -1;
    }
    // fclose closes the stream's own descriptor, and the temporary file vanishes with its last
    // one, so a duplicate has to be taken first.
    const int fd = ::dup(fileno(spool));
    std::fclose(spool); // the duplicate keeps the unlinked file
    if (fd < 0) {
        error = std::string("cannot read standard input: ") + std::strerror(errno);
        return -1;
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(0, buf.data(), buf.size());
        // A signal may interrupt the read before any data came; that is no failure, so it is tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        // write may take less than it was offered: if 40000 of 65536 bytes go out, the next turn
        // offers the other 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                error = std::string("cannot read standard input: cannot keep a copy: ") +
                        std::strerror(errno);
                ::close(fd);
                return -1;
            }
            done += w;
        }
    }
    // The offset stands at the end of the copy here; openDecoder() rewinds it before decoding.
    return fd;
}

} // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string& error) {
    const bool standardInput = path == "-";
    const int fd =
        standardInput ? spoolStandardInput(error) : openRegularFile(path, "input", error);
    if (fd < 0) {
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<FileSource> src(new FileSource());
    // Handed over before anything else can fail, so that the destructor closes it on every later
    // return.
    src->descriptor = fd;
    src->displayName = standardInput ? "standard input" : "'" + path + "'";
    if (!src->openDecoder(error)) {
        return nullptr;
    }
    return src;
}

bool FileSource::openDecoder(std::string& error) {
    closeDecoder();
    // Duplicates share one file offset, so seeking this one to the start rewinds them all. That is
    // why the previous decoder is closed first: two at once would disturb each other's position.
    const int fd = ::dup(descriptor);
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        error = "cannot read " + displayName + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    SF_INFO info{};
    SNDFILE* f = nullptr;
    {
        QuietStderr quiet;
        // SF_TRUE makes sf_close close the duplicate; the kept descriptor is not affected.
        f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    }
    if (!f) {
        error = "cannot read " + displayName + ": " + sf_strerror(nullptr);
        return false;
    }
    // Stored before the layout is checked, so a refused file still has its decoder closed by
    // closeDecoder().
    file = f;
    if (info.channels < 1 || info.channels > 1024 || info.samplerate < 1 ||
        info.samplerate > 1536000) {
        error = displayName + " has an unusable layout (" + std::to_string(info.channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz)";
        return false;
    }
    channelCount = info.channels;
    sampleRateHz = info.samplerate;
    frameCount = info.frames < 0 ? 0 : static_cast<int64_t>(info.frames);
    fileFormat = info.format;
    // A reopened decoder starts at frame 0, so the reading state must start over with it.
    position = 0;
    stoppedEarly = false;
    return true;
}

void FileSource::closeDecoder() {
    if (file) {
        QuietStderr quiet;
        sf_close(static_cast<SNDFILE*>(file));
        file = nullptr;
    }
}

bool FileSource::boundLength(int64_t limit, std::string& warning, std::string& error) {
    warning.clear();
    // A claim within the limit is taken without decoding; if it proves too high, read() ends the
    // file early.
    if (frameCount <= limit) {
        return true;
    }
    const int64_t claimed = frameCount;
    constexpr int kChunk = 65536;
    std::vector<float> buf(static_cast<size_t>(kChunk) * static_cast<size_t>(channelCount));
    int64_t counted = 0;
    {
        QuietStderr quiet;
        // Stops at the first chunk that passes the limit, which is enough to know the file must be
        // cut. With a limit of 100000 frames that is after two chunks, at 131072.
        while (counted <= limit) {
            const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file), buf.data(), kChunk);
            if (got <= 0) {
                break;
            }
            counted += got;
        }
    }
    // Counting used up the decoder. Reopening also sets frameCount back to the claimed length, so
    // the corrected value has to be assigned after this call.
    if (!openDecoder(error)) {
        return false;
    }
    if (counted > limit) {
        frameCount = limit;
        warning = displayName + " is longer than the longest render (" + std::to_string(limit) +
                  " frames); only that much is rendered";
    } else if (counted == 0) {
        error = displayName + " is damaged: it claims " + std::to_string(claimed) +
                " frames, but none could be read";
        return false;
    } else {
        frameCount = counted;
        warning = displayName + " is damaged: it claims " + std::to_string(claimed) +
                  " frames, but only " + std::to_string(counted) +
                  " could be read; those are rendered";
    }
    return true;
}

int FileSource::read(float* const* out, int count) {
    interleaved.resize(static_cast<size_t>(count) * static_cast<size_t>(channelCount));
    sf_count_t got = 0;
    if (position < frameCount && !stoppedEarly) {
        // Keeps to frameCount even if the decoder has more, which is what makes a cut by
        // boundLength() hold. With 1000 frames, position 900 and a count of 256, 100 frames are
        // read, 156 are filled with silence and 100 is returned.
        const int64_t wanted = std::min<int64_t>(count, frameCount - position);
        QuietStderr quiet;
        got = sf_readf_float(static_cast<SNDFILE*>(file), interleaved.data(), wanted);
        // A decoder that stops, or fails, before the length it claimed ends the file there.
        if (got < wanted) {
            // Stays set until the decoder is reopened, so later calls give silence without asking
            // it again.
            stoppedEarly = true;
        }
        // A negative result must not move the position back or reach the copy loops.
        got = std::max<sf_count_t>(got, 0);
        position += got;
    }
    for (int c = 0; c < channelCount; ++c) {
        float* dst = out[c];
        for (sf_count_t i = 0; i < got; ++i) {
            dst[i] = interleaved[static_cast<size_t>(i) * channelCount + c];
        }
        for (int i = static_cast<int>(got); i < count; ++i) {
            dst[i] = 0.0f;
        }
    }
    return static_cast<int>(got);
}

// Names must match exactly; for an unknown one `out` is left as it was.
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

// startBeat is added to the map's beat for each frame, and the pattern repeats every four beats,
// so a start at beat 6 comes in halfway through a bar. The tempo taken here is replaced frame by
// frame in read().
GeneratedSource::GeneratedSource(Signal signal, const TempoMap& tempo, double startBeat)
    : signalKind(signal), tempoMap(tempo), sampleRateHz(tempo.sampleRate()),
      beatsPerMinute(tempo.firstTempo()), firstBeat(startBeat) {}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Noise that depends only on the sample index, so every render of the loop is the
// same; the C library's generator is left alone because plug-ins may draw from it.
float noiseAt(uint64_t n) {
    // The sums and products are meant to wrap at 64 bits; unsigned arithmetic makes that well
    // defined.
    n += 0x9e3779b97f4a7c15ull;
    n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9ull;
    n = (n ^ (n >> 27)) * 0x94d049bb133111ebull;
    n ^= n >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them from -1 to 1; a
    // value of 2^52 gives 0.
    return static_cast<float>(static_cast<double>(n >> 11) * (2.0 / 9007199254740992.0) - 1.0);
}

} // namespace

// One bar of four beats in sixteenths: kick on 1, the "and" of 2 and on 3,
// snare on 2 and 4, closed hats on every eighth with off-beat sixteenths, and an
// open hat leading into the next bar.
float GeneratedSource::drums(double beat, int channel) {
    const double secondsPerBeat = 60.0 / beatsPerMinute;
    // fmod keeps the sign of its argument, so beat -0.5 gives -0.5 and is moved to 3.5, the end of
    // the bar before.
    double barBeat = std::fmod(beat, 4.0);
    if (barBeat < 0) {
        barBeat += 4.0;
    }
    const int sixteenth = static_cast<int>(std::floor(barBeat * 4.0));
    // Beat 5.3 at 120 BPM is 1.3 beats into its bar: sixteenth 5, which began at 1.25, so 0.05
    // beats or 0.025 seconds have passed.
    const double sinceStep = (barBeat - sixteenth * 0.25) * secondsPerBeat; // seconds
    // The noise index comes from the beat, so the same song position gives the same noise. The
    // million beats added keep it positive for positions before beat 0, as the unsigned cast
    // requires.
    const uint64_t n =
        static_cast<uint64_t>(std::llround((beat + 1e6) * secondsPerBeat * sampleRateHz));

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
        // The last factor fades in over half a millisecond, so the drum starts without a click.
        return 0.9 * std::sin(phase) * std::exp(-t * 7.0) * std::min(1.0, t * 2000.0);
    };
    auto snare = [&](double t) {
        if (t > 0.3) {
            return 0.0;
        }
        const double body = std::sin(2 * kPi * 185.0 * t) * std::exp(-t * 30.0);
        // The snare draws odd noise indices and the hats even ones, so the two do not share their
        // noise.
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
    // A step lasts 0.125 seconds at 120 BPM, which gives 4 steps to look back. The loop stops at
    // 16 so that at very fast tempos no step of the bar is counted twice.
    const int lookBack = static_cast<int>(std::ceil(0.5 / (0.25 * secondsPerBeat)));
    for (int k = 0; k <= lookBack && k < 16; ++k) {
        // % can be negative in C++, hence the second round: from sixteenth 1, three steps back is
        // -2, which becomes 14 of the previous bar.
        const int step = ((sixteenth - k) % 16 + 16) % 16;
        const double t = sinceStep + k * 0.25 * secondsPerBeat;
        if (kickAt(step)) {
            s += kick(t);
        }
        if (snareAt(step)) {
            s += snare(t);
        }
        // Tested before hatAt(), which accepts 14 too, as it does every even step, and would play
        // a closed hat there.
        if (step == 14) {
            s += hat(t, true) * (channel == 0 ? 0.8 : 1.0);
        } else if (hatAt(step)) {
            s += hat(t, false) * (step % 4 == 0 ? 1.0 : 0.6) * (channel == 0 ? 1.0 : 0.75);
        }
    }
    // Voices add up where they overlap; tanh bends the sum smoothly so that it stays within -1 and
    // 1.
    return static_cast<float>(std::tanh(s));
}

int GeneratedSource::read(float* const* out, int count) {
    for (int i = 0; i < count; ++i) {
        const int64_t frame = position + i;
        // drums() reads this member for its step lengths and decay times, so it must be set before
        // the call.
        beatsPerMinute = tempoMap.tempoAt(frame);
        const double beat = firstBeat + tempoMap.beatAt(frame);
        for (int c = 0; c < 2; ++c) {
            float v = 0.0f;
            switch (signalKind) {
            case Signal::Drums:
                v = drums(beat, c);
                break;
            case Signal::Sine:
                // The phase follows the frame number and not the beat, so tempo changes leave the
                // pitch alone.
                v = static_cast<float>(
                    0.5 * std::sin(2 * kPi * 220.0 * static_cast<double>(frame) / sampleRateHz));
                break;
            case Signal::Silence:
                break;
            }
            out[c][i] = v;
        }
    }
    position += count;
    return count;
}

} // namespace vorlex::render
