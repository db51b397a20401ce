// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/sound_writer.h"

#include "tools/vorlex-render/errors.h"
#include "tools/vorlex-render/output_format.h"
#include "tools/vorlex-render/quiet_stderr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sndfile.h>
#include <unistd.h>

namespace vorlex::render {
namespace {

// Writes rendered float audio through libsndfile into an AtomicFile. open() settles the format
// first, moving a WAV that is too long to RF64, then creates the output and attaches libsndfile to
// its descriptor. write() interleaves each block and counts its frames, and commit() closes
// libsndfile before it commits the file, so the calls must come in that order. Where a WAV cannot
// be streamed to a pipe directly, the header is built here from the promised length, the samples
// follow as raw data, and commit() makes up missing frames with silence.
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
    // Ruling out zero channels here also keeps the division below from dividing by zero.
    if (holdsAnyLength(major) || frames <= 0 || channels <= 0) {
        return format;
    }
    const uint64_t perFrame = bytesPerSample(format) * static_cast<uint64_t>(channels);
    // Dividing the limit avoids overflow in frames * perFrame. Stereo float has 8 bytes a frame,
    // so up to 4294901759 / 8 = 536862719 frames keep the wished format, a little over three hours
    // at 48 kHz.
    if (static_cast<uint64_t>(frames) <= kMaxClassicBytes / perFrame) {
        return format;
    }
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
        SF_INFO info{};
        info.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
        info.channels = channels;
        // The check needs some valid rate; open() checks the real one afterwards.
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
    // Still set only when commit() did not get as far as closing it. The AtomicFile member is
    // destroyed after this body, so its descriptor is still there for sf_close.
    if (sndfile) {
        QuietStderr quiet;
        sf_close(sndfile);
    }
}

namespace {

// Low byte first, as RIFF wants; bits above the 16th are dropped, so 0xFFFE goes out as FE FF.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putTag(std::vector<uint8_t>& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}

} // namespace

// RIFF WAVE for a stream: PCM, or the extensible header with a fact chunk for float.
// Sizes that do not fit 32 bits are written as 0xFFFFFFFF, which readers of
// streams take as "to the end".
void SoundWriter::writeStreamHeader(int format, int channels, int sampleRate, int64_t frames) {
    const int sub = format & SF_FORMAT_SUBMASK;
    const bool isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    const uint32_t bytes = static_cast<uint32_t>(bytesPerSample(format));
    const uint32_t blockAlign = bytes * static_cast<uint32_t>(channels);
    const uint64_t data = static_cast<uint64_t>(frames) * blockAlign;
    const uint32_t fmtSize = isFloat ? 40 : 16;
    // Everything after the RIFF size field: "WAVE", the fmt chunk, the 12-byte fact chunk for
    // float, the data chunk's own 8 bytes and the samples. One second of 16-bit stereo at 48 kHz
    // has 192000 data bytes and gives 192036.
    const uint64_t riff = 4 + (8 + fmtSize) + (isFloat ? 12 : 0) + 8 + data;
    auto size32 = [](uint64_t v) {
        return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    };
    std::vector<uint8_t> h;
    putTag(h, "RIFF");
    put32(h, size32(riff));
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put32(h, fmtSize);
    put16(h, isFloat ? 0xFFFE : 1);
    put16(h, static_cast<uint32_t>(channels));
    put32(h, static_cast<uint32_t>(sampleRate));
    put32(h, static_cast<uint32_t>(sampleRate) * blockAlign);
    put16(h, blockAlign);
    put16(h, bytes * 8);
    if (isFloat) {
        // Counts the extension bytes that follow: 2 for the valid bits, 4 for the speaker mask, 16
        // for the GUID. With the 16 basic bytes and this field itself that makes fmtSize 40.
        put16(h, 22);
        put16(h, bytes * 8);
        put32(h, channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0); // front centre; front pair
        // The IEEE float sub-format: 00000003-0000-0010-8000-00aa00389b71.
        const uint8_t guid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        h.insert(h.end(), guid, guid + 16);
        putTag(h, "fact");
        put32(h, 4);
        put32(h, size32(static_cast<uint64_t>(frames)));
    }
    putTag(h, "data");
    put32(h, size32(data));
    std::string error;
    if (!file.writeAll(h.data(), h.size(), error)) {
        throw WriteError(error);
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
    // Comes before file.open(), so an impossible combination is refused without creating any
    // output.
    if (!sf_format_check(&info)) {
        throw UsageError("cannot write " + std::to_string(channels) + " channels at " +
                         std::to_string(sampleRate) + " Hz in the chosen format");
    }
    if (!file.open(path, error)) {
        throw UsageError(error);
    }
    // Only a descriptor that cannot seek counts; standard output redirected to a regular file is
    // written like any other file.
    const bool pipe = ::lseek(file.fd(), 0, SEEK_CUR) < 0 && errno == ESPIPE;
    const int major = chosen & SF_FORMAT_TYPEMASK;
    if (pipe && !writesToPipe(chosen)) {
        if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
            throw UsageError(
                "cannot stream this format to a pipe (it is finished by seeking back); "
                "give --format wav, flac, ogg, opus, mp3 or au, or a file");
        }
        // The header must reach the descriptor before libsndfile writes a sample. From here on
        // libsndfile sees headerless RAW data, so it adds no header of its own.
        writeStreamHeader(chosen, channels, sampleRate, frames);
        announcedFrames = frames;
        const int sub = chosen & SF_FORMAT_SUBMASK;
        info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | sub;
    }
    {
        QuietStderr quiet;
        // SF_FALSE leaves the descriptor open after sf_close, because AtomicFile still needs it to
        // commit.
        sndfile = sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE);
    }
    if (!sndfile) {
        throw WriteError("cannot write '" + file.path() + "': " + sf_strerror(nullptr));
    }
    if (major == SF_FORMAT_RF64 && (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RF64) {
        sf_command(sndfile, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE); // a short render stays WAV
    }
    // The PEAK chunk stamps the time of writing; without it one render gives the same bytes.
    sf_command(sndfile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const int sub = chosen & SF_FORMAT_SUBMASK;
    // Integer samples cannot hold values beyond full scale, so those are clipped; float output
    // keeps them as they are.
    if (sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE) {
        sf_command(sndfile, SFC_SET_CLIPPING, nullptr, SF_TRUE); // no wrap-around
    }
    channelCount = channels;
}

void SoundWriter::write(float* const* planar, int frames) {
    // The buffer is a member, so blocks of the same size reuse its memory.
    interleaved.resize(static_cast<size_t>(frames) * channelCount);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channelCount; ++c) {
            interleaved[static_cast<size_t>(i) * channelCount + c] = planar[c][i];
        }
    }
    sf_count_t written = 0;
    {
        QuietStderr quiet;
        written = sf_writef_float(sndfile, interleaved.data(), frames);
    }
    if (written != frames) {
        throw WriteError("cannot write '" + file.path() + "': " + sf_strerror(sndfile));
    }
    writtenFrames += frames;
}

void SoundWriter::commit() {
    // A header already sent down a pipe cannot be corrected, so the missing frames are supplied
    // instead. Without such a header announcedFrames is -1 and this is skipped.
    if (announcedFrames > writtenFrames) {
        std::vector<float> silence(static_cast<size_t>(channelCount) * 4096, 0.0f);
        while (announcedFrames > writtenFrames) {
            // The last piece may be short: 9000 missing frames go out as 4096, 4096 and 808.
            const int n =
                static_cast<int>(std::min<int64_t>(4096, announcedFrames - writtenFrames));
            QuietStderr quiet;
            if (sf_writef_float(sndfile, silence.data(), n) != n) {
                throw WriteError("cannot write '" + file.path() + "': " + sf_strerror(sndfile));
            }
            writtenFrames += n;
        }
    }
    int rc = 0;
    {
        QuietStderr quiet;
        rc = sf_close(sndfile);
    }
    // Cleared before the result is checked, so that a throw below does not make the destructor
    // close the handle a second time.
    sndfile = nullptr;
    std::string error;
    if (rc != 0) {
        // The handle is gone by now, so the text has to come from the error number.
        throw WriteError("cannot write '" + file.path() + "': " + sf_error_number(rc));
    }
    if (!file.commit(error)) {
        throw WriteError(error);
    }
}

} // namespace vorlex::render
