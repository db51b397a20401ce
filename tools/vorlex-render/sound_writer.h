// SPDX-License-Identifier: MIT
// The rendered sound, written through libsndfile into an AtomicFile.
#pragma once

#include "tools/vorlex-render/atomic_file.h"

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag; // SNDFILE

namespace vorlex::render {

// Headers with 32-bit sizes end a little below 4 GiB.
constexpr uint64_t kMaxClassicBytes = 0xFFFFFFFFull - 64 * 1024;

// The format to write `frames` frames of `channels` channels in, for a wish
// of `format`: a WAV that could pass 4 GiB becomes RF64; other formats whose
// sizes are 32-bit cannot hold it, and 0 comes back with a message.
int formatForLength(int format, int channels, int64_t frames, std::string& error);

class SoundWriter {
public:
    SoundWriter() = default;
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    // `frames` is the length to be written. "-" is standard output: a pipe gets WAV with a
    // header of our own (libsndfile seeks back to write its own), or any format
    // libsndfile streams. Throws UsageError when the output cannot be created,
    // WriteError when writing to it fails.
    void open(const std::string& path, int format, int channels, int sampleRate, int64_t frames);
    // Throw WriteError.
    void write(float* const* planar, int frames);
    // A stream whose header announced more frames than came is filled with silence.
    void commit();

private:
    void writeStreamHeader(int format, int channels, int sampleRate, int64_t frames);
    AtomicFile file;
    sf_private_tag* sndfile = nullptr;
    int channelCount = 0;
    int64_t announcedFrames = -1; // in a header of our own
    int64_t writtenFrames = 0;
    std::vector<float> interleaved;
};

} // namespace vorlex::render
