// SPDX-License-Identifier: MIT
// Command line of vorlex-render.
#pragma once

#include "tools/vorlex-render/errors.h"
#include "tools/vorlex-render/events.h"
#include "tools/vorlex-render/output_format.h"
#include "tools/vorlex-render/sources.h"

#include <string>
#include <vector>

namespace vorlex::render {

struct ParamSetting {
    std::string param; // index, name, symbol or long name
    std::string value; // as typed; read against the plug-in's parameters
};

struct Options {
    std::string plugin; // empty: Vorlex.so next to the executable, else the installed one
    bool bypass = false;
    std::vector<std::string> inputs; // one, or several with outputDir; "-" is standard input
    bool generate = false;
    Signal signal = Signal::Drums;
    std::string output; // "-" is standard output
    std::string outputDir;
    FormatChoice format;
    std::string png;
    double tempo = 120;
    bool tempoGiven = false; // else a MIDI file's tempo map applies
    int meterNumerator = 4;  // the time signature in the time record
    int meterDenominator = 4;
    bool noTransport = false; // no time record at all
    double startBeat = 0;
    int sampleRate = 0; // 0: the input's, or 44100 for generated input
    int blockSize = 512;
    double bars = 0; // 0: the input's length (4 bars for generated input)
    std::string program;
    std::vector<ParamSetting> settings;
    std::string loadFxb, loadFxp, saveFxb, saveFxp;
    std::vector<NoteSpec> notes;
    std::string midiFile;
    bool quiet = false;
    bool listPrograms = false;
    bool listParams = false;
    unsigned seed = 1;
    bool help = false;
    bool version = false;
};

// Throws UsageError.
Options parseOptions(const std::vector<std::string>& args);
const char* usageText();
// Every option the parser takes ("--tempo", "-q"), for suggestions and for tests.
std::vector<std::string> optionNames();

// The longest render the options allow, in bars.
constexpr double kMaxBars = 10000;

} // namespace vorlex::render
