// SPDX-License-Identifier: MIT
// Which file format the rendered sound is written in: from the output's extension,
// or --format, with the sample format from --bits, --float or the input.
#pragma once

#include <string>
#include <vector>

namespace vorlex::render {

struct FormatChoice {
    std::string format;        // --format NAME, or empty: from the output's extension
    int bits = 0;              // --bits: 8, 16, 24 or 32 (integer samples); 0: not given
    bool floatSamples = false; // --float
};

// The names --format takes, which are also the extensions recognised.
const std::vector<std::string>& formatNames();

// The libsndfile format (major | subtype) to write `path` in ("-": standard output,
// WAV unless --format says otherwise), for `channels` channels at `sampleRate`, given
// the input's libsndfile format (0 for generated input). 0 with a one-line message when
// the name or extension is unknown, or libsndfile cannot write that format here.
int chooseOutputFormat(const std::string& path, const FormatChoice& choice, int inputFormat,
                       int channels, int sampleRate, std::string& error);

// The extension (without the dot) of a format name or of a path; "" when none.
std::string extensionOf(const std::string& path);

// True when libsndfile writes `format` to a pipe itself; WAV is written with a header
// of our own then, other formats that need to seek cannot go to a pipe.
bool writesToPipe(int format);

} // namespace vorlex::render
