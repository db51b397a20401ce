#include "tools/vorlex-render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vorlex::render {
namespace {

double number(const std::string& text, const std::string& what) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (text.empty() || end == s || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        throw UsageError(what + ": '" + text + "' is not a number");
    }
    return v;
}

long integer(const std::string& text, const std::string& what) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (text.empty() || end == s || *end != '\0' || errno == ERANGE) {
        throw UsageError(what + ": '" + text + "' is not a whole number");
    }
    return v;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

NoteSpec parseNote(const std::string& text) {
    const std::vector<std::string> f = split(text, ':');
    const std::string what = "--note " + text;
    if (f.size() < 3 || f.size() > 4) {
        throw UsageError(what + ": expected NOTE:START_BEAT:LENGTH_BEATS[:VELOCITY]");
    }
    NoteSpec n;
    const long note = integer(f[0], what + ": note");
    if (note < 0 || note > 127) {
        throw UsageError(what + ": note must be 0 to 127");
    }
    n.note = (int)note;
    n.startBeat = number(f[1], what + ": start beat");
    if (n.startBeat < 0 || n.startBeat > 1e6) {
        throw UsageError(what + ": start beat must be 0 to 1000000");
    }
    n.lengthBeats = number(f[2], what + ": length");
    if (n.lengthBeats <= 0 || n.lengthBeats > 1e6) {
        throw UsageError(what + ": length must be above 0 and at most 1000000 beats");
    }
    if (f.size() == 4) {
        const long vel = integer(f[3], what + ": velocity");
        if (vel < 1 || vel > 127) {
            throw UsageError(what + ": velocity must be 1 to 127");
        }
        n.velocity = (int)vel;
    }
    return n;
}

ParamSetting parseSetting(const std::string& text) {
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0) {
        throw UsageError("--set " + text + ": expected NAME=VALUE or INDEX=VALUE");
    }
    ParamSetting s;
    s.param = text.substr(0, eq);
    s.value = number(text.substr(eq + 1), "--set " + text);
    if (s.value < 0.0 || s.value > 1.0) {
        throw UsageError("--set " + text + ": value must be 0 to 1");
    }
    return s;
}

} // namespace

const char* usageText() {
    return R"(Usage: vorlex-render [OPTIONS] INPUT OUTPUT
       vorlex-render [OPTIONS] --generate KIND OUTPUT
       vorlex-render [OPTIONS] --list-programs | --list-params

Renders audio offline through a VST 2.4 plug-in (by default Vorlex.so next to
this program, else the installed one: ../lib/vst/ from here, or ~/.vst/) on a
steady 4/4 transport.

Input and output:
  INPUT, -i, --input FILE  sound file to process (WAV, FLAC, AIFF, Ogg, anything
                           libsndfile reads). A mono file is played into the
                           first input only: the host reports the second input
                           pin as not connected (the mono buffer is still passed
                           in every input slot). More channels than the plug-in
                           has inputs is an error.
  --generate KIND          make the input instead: drums (a kick, snare and hat
                           loop in time with the transport), sine (220 Hz) or
                           silence; stereo
  OUTPUT, -o, --output FILE
                           sound file to write: the input's format and subtype,
                           32-bit float WAV for generated input; one channel per
                           plug-in output. Integer formats clip at full scale.
                           A WAV that could pass 4 GiB is written as RF64;
                           other formats that cannot hold the length are an
                           error before rendering.
  --float                  write 32-bit float WAV whatever the input
  --png FILE               also draw the input and output waveforms (a lane per
                           channel) on the bar and sixteenth grid. Marks show
                           where the output departs from the dry input (after
                           10 ms of agreement, by more than 0.001 plus 2 % of
                           the level); a strip shows per sixteenth how far the
                           output differs from the input. Both come from the two
                           signals alone, not from inside the plug-in.
  --sample-rate HZ         sample rate of generated input (default 44100)
  --bars N                 length in 4/4 bars (default: the input's length;
                           4 for generated input). A longer render than the file
                           continues with silence, so repeats ring out.
  --block-size N           frames per processing block (default 512, 1 to 65536)

Transport:
  --tempo BPM              tempo, 1 to 999 (default 120)
  --start BEAT             song position of the first sample in beats (default
                           0; may be negative; rounded to the nearest sample).
                           Each block's time record holds its sample position,
                           the quarter-note position computed from that sample
                           position (never accumulated), the tempo, 4/4, the
                           bar start and the playing flag.

Plug-in state (applied in this order, before rendering):
  --plugin PATH            the plug-in to load
  --bypass                 load no plug-in: the output is the input
  --load-fxb FILE          load a bank file (chunk bank, 'FBCh')
  --program N|NAME         select a program by number (from 0) or by name
  --load-fxp FILE          load a program file (chunk program, 'FPCh') into the
                           current program
  --set NAME=VALUE         set a parameter (by name as the plug-in gives it,
  --set INDEX=VALUE        ignoring case, or by index) to VALUE from 0 to 1;
                           repeatable
  --save-fxb FILE          save the bank as a bank file
  --save-fxp FILE          save the current program as a program file
  --seed N                 seed the random draws before loading: Vorlex's own
                           (through its seed call) and the C library's generator
                           (default 1); the same seed gives the same render

MIDI (delivered before each block, each event at its frame within the block):
  --note NOTE:START_BEAT:LENGTH_BEATS[:VELOCITY]
                           play a note on channel 1; beats count from the first
                           rendered sample; velocity 1 to 127 (default 100);
                           repeatable
  --midi FILE              play the channel messages of a Standard MIDI File
                           (format 0 or 1) from the first rendered sample; meta
                           and system-exclusive events are skipped. Positions
                           are taken in beats and played at --tempo: the file's
                           tempo map is ignored.

Information:
  --list-programs          print the plug-in's programs and exit
  --list-params            print the parameters (after the state options) and exit
  -q, --quiet              no progress bar (it only shows on a terminal anyway)
  -h, --help               this text

Exit status: 0 on success; 2 for a bad argument or an input that cannot be used
(nothing is written); 1 when rendering or writing fails. Files appear only when
complete: each is written to a temporary file beside it and renamed at the end.
An output name that is a symlink writes the file it points to; a character
device (/dev/null) is written directly; a FIFO is refused. Inputs must be
regular files; MIDI and preset files at most 64 MB.
)";
}

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool haveInput = false, haveOutput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        auto value = [&]() -> std::string {
            if (hasInline) {
                return inlineValue;
            }
            if (i + 1 >= args.size()) {
                throw UsageError(arg + " needs a value");
            }
            return args[++i];
        };
        auto flag = [&](bool& target) {
            if (hasInline) {
                throw UsageError(arg + " takes no value");
            }
            target = true;
        };
        auto once = [&](std::string& target) {
            const std::string v = value();
            if (!target.empty()) {
                throw UsageError(arg + " given twice");
            }
            if (v.empty()) {
                throw UsageError(arg + " needs a value");
            }
            target = v;
        };

        if (arg == "-h" || arg == "--help") {
            flag(o.help);
        } else if (arg == "-q" || arg == "--quiet") {
            flag(o.quiet);
        } else if (arg == "--float") {
            flag(o.floatOutput);
        } else if (arg == "--bypass") {
            flag(o.bypass);
        } else if (arg == "--list-programs") {
            flag(o.listPrograms);
        } else if (arg == "--list-params") {
            flag(o.listParams);
        } else if (arg == "-i" || arg == "--input") {
            once(o.input);
            haveInput = true;
        } else if (arg == "-o" || arg == "--output") {
            once(o.output);
            haveOutput = true;
        } else if (arg == "--generate") {
            const std::string v = value();
            if (o.generate) {
                throw UsageError("--generate given twice");
            }
            if (!parseSignal(v, o.signal)) {
                throw UsageError("--generate: unknown kind '" + v + "' (drums, sine or silence)");
            }
            o.generate = true;
        } else if (arg == "--png") {
            once(o.png);
        } else if (arg == "--plugin") {
            once(o.plugin);
        } else if (arg == "--tempo") {
            o.tempo = number(value(), "--tempo");
            if (o.tempo < 1.0 || o.tempo > 999.0) {
                throw UsageError("--tempo must be 1 to 999 beats per minute");
            }
        } else if (arg == "--start") {
            o.startBeat = number(value(), "--start");
            if (std::fabs(o.startBeat) > 1e6) {
                throw UsageError("--start must be within -1000000 to 1000000 beats");
            }
        } else if (arg == "--sample-rate") {
            const long v = integer(value(), "--sample-rate");
            if (v < 8000 || v > 384000) {
                throw UsageError("--sample-rate must be 8000 to 384000 Hz");
            }
            o.sampleRate = (int)v;
        } else if (arg == "--block-size") {
            const long v = integer(value(), "--block-size");
            if (v < 1 || v > 65536) {
                throw UsageError("--block-size must be 1 to 65536 frames");
            }
            o.blockSize = (int)v;
        } else if (arg == "--bars") {
            o.bars = number(value(), "--bars");
            if (o.bars <= 0.0 || o.bars > 10000.0) {
                throw UsageError("--bars must be above 0 and at most 10000");
            }
        } else if (arg == "--program") {
            once(o.program);
        } else if (arg == "--set") {
            o.settings.push_back(parseSetting(value()));
        } else if (arg == "--load-fxb") {
            once(o.loadFxb);
        } else if (arg == "--load-fxp") {
            once(o.loadFxp);
        } else if (arg == "--save-fxb") {
            once(o.saveFxb);
        } else if (arg == "--save-fxp") {
            once(o.saveFxp);
        } else if (arg == "--note") {
            o.notes.push_back(parseNote(value()));
        } else if (arg == "--midi") {
            once(o.midiFile);
        } else if (arg == "--seed") {
            const long v = integer(value(), "--seed");
            if (v < 0 || v > 4294967295L) {
                throw UsageError("--seed must be 0 to 4294967295");
            }
            o.seed = (unsigned)v;
        } else if (arg == "--") {
            positional.insert(positional.end(), args.begin() + (long)i + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option '" + arg + "' (see --help)");
        } else {
            positional.push_back(arg);
        }
    }
    if (o.help) {
        return o;
    }

    // Positional arguments: INPUT (unless generated or given with -i), then OUTPUT.
    for (const std::string& p : positional) {
        if (p.empty()) {
            throw UsageError("empty file name");
        }
        if (!haveInput && !o.generate) {
            o.input = p;
            haveInput = true;
        } else if (!haveOutput) {
            o.output = p;
            haveOutput = true;
        } else {
            throw UsageError("unexpected argument '" + p + "'");
        }
    }
    if (o.generate && haveInput) {
        throw UsageError("give an input file or --generate, not both");
    }
    if (o.sampleRate != 0 && haveInput) {
        throw UsageError("--sample-rate applies to generated input only; a file keeps its rate");
    }
    if (o.bypass && (!o.plugin.empty() || !o.program.empty() || !o.settings.empty() ||
                     !o.loadFxb.empty() || !o.loadFxp.empty() || !o.saveFxb.empty() ||
                     !o.saveFxp.empty() || o.listPrograms || o.listParams)) {
        throw UsageError("--bypass loads no plug-in; plug-in options make no sense with it");
    }
    const bool listing = o.listPrograms || o.listParams;
    if (listing && (!o.output.empty() || !o.png.empty())) {
        throw UsageError("--list-programs and --list-params do not render; drop the output");
    }
    const bool renders = !o.output.empty() || !o.png.empty();
    if (renders && !haveInput && !o.generate) {
        throw UsageError("no input: give an input file or --generate KIND");
    }
    if (!renders && !listing && o.saveFxb.empty() && o.saveFxp.empty()) {
        if (haveInput || o.generate) {
            throw UsageError("no output file given");
        }
        throw UsageError("nothing to do (see --help)");
    }
    if (!o.notes.empty() || !o.midiFile.empty()) {
        if (!renders) {
            throw UsageError("--note and --midi need an output to render");
        }
    }
    // Two results into one file would leave only one of them.
    const std::vector<const std::string*> outs = {&o.output, &o.png, &o.saveFxb, &o.saveFxp};
    for (size_t a = 0; a < outs.size(); ++a) {
        for (size_t b = a + 1; b < outs.size(); ++b) {
            if (!outs[a]->empty() && *outs[a] == *outs[b]) {
                throw UsageError("'" + *outs[a] + "' is named for two outputs");
            }
        }
    }
    return o;
}

} // namespace vorlex::render
