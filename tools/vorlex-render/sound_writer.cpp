#include "tools/vorlex-render/sound_writer.h"

#include "tools/vorlex-render/options.h"
#include "tools/vorlex-render/quiet_stderr.h"

#include <sndfile.h>
#include <stdexcept>

namespace vorlex::render {
namespace {

uint64_t bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 2; // 16-bit, and the compressed kinds, which are smaller
    }
}

// Containers whose sizes are 64-bit, or that have none to overflow.
bool holdsAnyLength(int major) {
    switch (major) {
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_RAW:
        return true;
    default:
        return false;
    }
}

} // namespace

int formatForLength(int format, int channels, int64_t frames, std::string& error) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if (holdsAnyLength(major) || frames <= 0 || channels <= 0) {
        return format;
    }
    const uint64_t perFrame = bytesPerSample(format) * (uint64_t)channels;
    if ((uint64_t)frames <= kMaxClassicBytes / perFrame) {
        return format;
    }
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
        SF_INFO info{};
        info.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
        info.channels = channels;
        info.samplerate = 44100;
        if (sf_format_check(&info)) {
            return info.format;
        }
    }
    error = "the output would pass 4 GiB, which its file format cannot hold; use --float for "
            "a float WAV (written as RF64) or render fewer bars";
    return 0;
}

SoundWriter::~SoundWriter() {
    if (sf_) {
        QuietStderr quiet;
        sf_close(sf_);
    }
}

void SoundWriter::open(const std::string& path, int format, int channels, int sampleRate,
                       int64_t frames) {
    std::string error;
    const int chosen = formatForLength(format, channels, frames, error);
    if (!chosen) {
        throw UsageError(error);
    }
    SF_INFO info{};
    info.format = chosen;
    info.channels = channels;
    info.samplerate = sampleRate;
    if (!sf_format_check(&info)) {
        throw UsageError("the input's file format cannot hold " + std::to_string(channels) +
                         " channels at " + std::to_string(sampleRate) +
                         " Hz; use --float for a float WAV");
    }
    if (!file_.open(path, error)) {
        throw UsageError(error);
    }
    {
        QuietStderr quiet;
        sf_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
    }
    if (!sf_) {
        throw UsageError("cannot write '" + path + "': " + sf_strerror(nullptr));
    }
    if ((chosen & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 &&
        (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RF64) {
        sf_command(sf_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE); // a short render stays WAV
    }
    // The PEAK chunk stamps the time of writing; without it one render gives the same bytes.
    sf_command(sf_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const int sub = chosen & SF_FORMAT_SUBMASK;
    if (sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE) {
        sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE); // no wrap-around
    }
    channels_ = channels;
}

void SoundWriter::write(float* const* planar, int frames) {
    interleaved_.resize((size_t)frames * channels_);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c) {
            interleaved_[(size_t)i * channels_ + c] = planar[c][i];
        }
    }
    sf_count_t written = 0;
    {
        QuietStderr quiet;
        written = sf_writef_float(sf_, interleaved_.data(), frames);
    }
    if (written != frames) {
        throw std::runtime_error("cannot write '" + file_.path() + "': " + sf_strerror(sf_));
    }
}

void SoundWriter::commit() {
    int rc = 0;
    {
        QuietStderr quiet;
        rc = sf_close(sf_);
    }
    sf_ = nullptr;
    std::string error;
    if (rc != 0) {
        throw std::runtime_error("cannot write '" + file_.path() + "': " + sf_error_number(rc));
    }
    if (!file_.commit(error)) {
        throw std::runtime_error(error);
    }
}

} // namespace vorlex::render
