// Command line of vorlex-render.
#pragma once

#include "tools/vorlex-render/events.h"
#include "tools/vorlex-render/sources.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace vorlex::render {

// A bad argument or an input that cannot be used: a one-line message, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ParamSetting {
    std::string param; // name or index
    double value = 0;  // 0 ... 1
};

struct Options {
    std::string plugin; // empty: Vorlex.so next to the executable, else the installed one
    bool bypass = false;
    std::string input;
    bool generate = false;
    Signal signal = Signal::Drums;
    std::string output;
    std::string png;
    double tempo = 120;
    double startBeat = 0;
    int sampleRate = 0; // 0: the input's, or 44100 for generated input
    int blockSize = 512;
    double bars = 0; // 0: the input's length (4 bars for generated input)
    std::string program;
    std::vector<ParamSetting> settings;
    std::string loadFxb, loadFxp, saveFxb, saveFxp;
    std::vector<NoteSpec> notes;
    std::string midiFile;
    bool floatOutput = false;
    bool quiet = false;
    bool listPrograms = false;
    bool listParams = false;
    unsigned seed = 1;
    bool help = false;
};

// Throws UsageError.
Options parseOptions(const std::vector<std::string>& args);
const char* usageText();

} // namespace vorlex::render
