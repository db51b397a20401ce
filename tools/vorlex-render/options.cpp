// SPDX-License-Identifier: MIT
// Tokens are split by CLI11 (long and short forms, "--name=value", "--", grouped
// short flags). Values are taken as text and read here: CLI11's conversions accept
// 0x10, 0b11 and 010 as numbers, and the renderer takes plain decimal only. The help
// is written by hand, since it explains behaviour rather than listing types.
#include "tools/vorlex-render/options.h"

#include "tools/vorlex-render/words.h"

#include <CLI/CLI.hpp>
#include <cmath>

namespace vorlex::render {
namespace {

// Turns text that is no plain decimal into a UsageError that starts with the option concerned.
// Range checks are left to the caller, as they differ from option to option.
double number(const std::string& text, const std::string& what) {
    double v = 0;
    if (!parseDecimal(text, v)) {
        throw UsageError(what + ": '" + text + "' is not a number");
    }
    return v;
}

// The counterpart of number() for options that count something: a fraction is refused rather than
// rounded.
long integer(const std::string& text, const std::string& what) {
    long v = 0;
    if (!parseWholeNumber(text, v)) {
        throw UsageError(what + ": '" + text + "' is not a whole number");
    }
    return v;
}

// Empty parts are kept, so 60::1 gives three parts with an empty one in the middle, and the caller
// can report the field that lacks a value. The result always has at least one part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        // Without a further separator the count is far too large, which substr cuts down to the
        // rest of the string.
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// For 60:4:0.5:90 this gives note 60 at beat 4 for half a beat with velocity 90. The whole
// argument is put into each message, because --note can be repeated and the user has to see which
// one is wrong.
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
    n.note = static_cast<int>(note);
    n.startBeat = number(f[1], what + ": start beat");
    if (n.startBeat < 0 || n.startBeat > 1e6) {
        throw UsageError(what + ": start beat must be 0 to 1000000");
    }
    n.lengthBeats = number(f[2], what + ": length");
    if (n.lengthBeats <= 0 || n.lengthBeats > 1e6) {
        throw UsageError(what + ": length must be above 0 and at most 1000000 beats");
    }
    // Without a fourth field the velocity keeps the default from NoteSpec, 100. Zero is refused,
    // because a MIDI note-on with velocity 0 means note-off.
    if (f.size() == 4) {
        const long vel = integer(f[3], what + ": velocity");
        if (vel < 1 || vel > 127) {
            throw UsageError(what + ": velocity must be 1 to 127");
        }
        n.velocity = static_cast<int>(vel);
    }
    return n;
}

ParamSetting parseSetting(const std::string& text) {
    // The first equals sign separates the two, so a value may itself contain one. Neither side may
    // be empty; whether the name exists is not checked here.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        throw UsageError("--set " + text + ": expected NAME=VALUE or INDEX=VALUE");
    }
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// The raw text of every option; what each means is read afterwards.
struct Raw {
    // An empty string means that the option was not given, and parseOptions then leaves the
    // default in Options alone.
    std::string plugin, input, output, outputDir, generate, png, tempo, meter, start, sampleRate,
        blockSize, bars, program, loadFxb, loadFxp, saveFxb, saveFxp, midi, seed, format, bits;
    std::vector<std::string> sets, notes, files;
    bool help = false, version = false, quiet = false, floatOutput = false, bypass = false,
         listPrograms = false, listParams = false, noTransport = false;
};

// Registers every option with a reference to its field in Raw, so that object has to live until
// parsing is done. parseOptions and optionNames both call this, which keeps the suggestions for
// mistyped options in step with what is accepted.
void define(CLI::App& app, Raw& r) {
    // Removes CLI11's own help flag, which would end the parse by an exception; -h is an ordinary
    // flag below.
    app.set_help_flag();
    // Unknown options are collected instead of thrown, so that parseOptions can report them with a
    // suggestion.
    app.allow_extras();
    auto text = [&](const char* names, std::string& target) {
        // One value for each time the option is given; a second --tempo is then an error instead
        // of replacing the first.
        app.add_option(names, target)->allow_extra_args(false);
    };
    auto many = [&](const char* names, std::vector<std::string>& target) {
        // A vector option would otherwise also take the arguments after its value: in --set a=1
        // in.wav out.wav both file names would be read as settings.
        app.add_option(names, target)->allow_extra_args(false);
    };
    auto flag = [&](const char* names, bool& target) {
        // Refuses the form --quiet=false, so that a flag is either present or absent.
        app.add_flag(names, target)->disable_flag_override();
    };
    flag("-h,--help", r.help);
    flag("--version", r.version);
    flag("-q,--quiet", r.quiet);
    flag("--float", r.floatOutput);
    flag("--bypass", r.bypass);
    flag("--list-programs", r.listPrograms);
    flag("--list-params", r.listParams);
    text("-i,--input", r.input);
    text("-o,--output", r.output);
    text("--output-dir", r.outputDir);
    text("--format", r.format);
    text("--bits", r.bits);
    text("--generate", r.generate);
    text("--png", r.png);
    text("--plugin", r.plugin);
    text("--tempo", r.tempo);
    text("--meter", r.meter);
    flag("--no-transport", r.noTransport);
    text("--start", r.start);
    text("--sample-rate", r.sampleRate);
    text("--block-size", r.blockSize);
    text("--bars", r.bars);
    text("--program", r.program);
    many("--set", r.sets);
    text("--load-fxb", r.loadFxb);
    text("--load-fxp", r.loadFxp);
    text("--save-fxb", r.saveFxb);
    text("--save-fxp", r.saveFxp);
    many("--note", r.notes);
    text("--midi", r.midi);
    text("--seed", r.seed);
    // Takes the arguments that belong to no option, in their order; parseOptions decides which are
    // inputs and which is the output.
    app.add_option("files", r.files);
}

// CLI11's messages name the option first ("--tempo: 1 required TEXT missing").
std::string optionIn(const std::string& message) {
    const size_t colon = message.find(':');
    return colon == std::string::npos ? message : message.substr(0, colon);
}

} // namespace

// Fills a throwaway parser with the definitions and reads the names back; nothing is parsed. The
// positional files entry has neither a short nor a long name and so adds nothing.
std::vector<std::string> optionNames() {
    CLI::App app;
    Raw r;
    define(app, r);
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& s : o->get_snames()) {
            // CLI11 keeps the names without their dashes, which are put back here so that they
            // compare with what the user typed.
            names.push_back("-" + s);
        }
        for (const std::string& l : o->get_lnames()) {
            names.push_back("--" + l);
        }
    }
    return names;
}

// The ranges and rules in this text are written out by hand and repeat the checks in parseOptions
// and parseNote; a limit changed in one place has to be changed in the other.
const char* usageText() {
    return R"(Usage: vorlex-render [OPTIONS] INPUT OUTPUT
       vorlex-render [OPTIONS] --output-dir DIR INPUT...
       vorlex-render [OPTIONS] --generate KIND OUTPUT
       vorlex-render [OPTIONS] --list-programs | --list-params

Renders audio offline through a VST 2.4 plug-in (by default Vorlex.so next to
this program, else the installed one: ../lib/vst/ from here, or ~/.vst/) on a
transport in 4/4 (or --meter), at one tempo or along a MIDI file's tempo map.

Input and output:
  INPUT, -i, --input FILE  sound file to process (WAV, FLAC, AIFF, Ogg, MP3,
                           anything libsndfile reads); - reads standard input.
                           A mono file is played into the first input only: the
                           host reports the second input pin as not connected
                           (the mono buffer is still passed in every input
                           slot). More channels than the plug-in has inputs is
                           an error. A file that ends before the length its
                           header gives (a damaged one) gets a warning; what
                           could be read is rendered.
  --generate KIND          make the input instead: drums (a kick, snare and hat
                           loop in time with the transport), sine (220 Hz) or
                           silence; stereo
  OUTPUT, -o, --output FILE
                           sound file to write, one channel per plug-in output;
                           - writes standard output (WAV unless --format says
                           otherwise; nothing else goes there). Its extension
                           gives the format: .wav, .flac, .ogg (Vorbis), .opus,
                           .mp3, .aiff, .w64, .rf64, .caf or .au; no extension
                           is WAV. An extension libsndfile cannot write is an
                           error before rendering. The samples are the input's
                           where the format holds them, else 32-bit float (24-bit
                           for FLAC); integer formats clip at full scale. Float
                           WAVs carry the extensible header. A WAV that could
                           pass 4 GiB is written as RF64; other formats that
                           cannot hold the length are an error before rendering.
  --output-dir DIR         render every INPUT into DIR under its own name, with
                           the extension of --format if given; one line per file
                           on stderr. A file that fails gets its error and the
                           others go on.
  --format NAME            write this format whatever the extension: wav, flac,
                           ogg, oga, opus, mp3, aiff, aif, w64, rf64, caf or au
  --bits N                 integer samples of N bits: 8, 16, 24 or 32
  --float                  32-bit float samples
  --png FILE               also draw the input and output waveforms (a lane per
                           channel) on the bar and sixteenth grid (at the first
                           tempo). Marks show where the output departs from the
                           dry input (after 10 ms of agreement, by more than
                           0.001 plus 2 % of the level); a strip shows per
                           sixteenth how far the output differs from the input.
                           Both come from the two signals alone, not from inside
                           the plug-in.
  --sample-rate HZ         sample rate of generated input (default 44100)
  --bars N                 length in bars of the meter, above 0 and at most 10000
                           (default: the input's length, at most 10000 bars; 4
                           for generated input). A longer render than the file
                           continues with silence, so repeats ring out.
  --block-size N           frames per processing block (default 512, 1 to 65536)

Transport:
  --tempo BPM              tempo, 1 to 999 (default: the tempo map of --midi if
                           it has one, else 120)
  --start BEAT             song position of the first sample in beats (default
                           0; may be negative; rounded to the nearest sample).
                           Each block's time record holds its sample position,
                           the quarter-note position computed from that sample
                           position (never accumulated), the tempo, the meter,
                           the bar start and the playing flag. A block never
                           spans a tempo change.
  --meter N/D              time signature, N from 1 to 64 over D of 1, 2, 4, 8,
                           16 or 32 (default 4/4); bars start at beat 0 and
                           every N/D whole notes from there
  --no-transport           give the plug-in no time record at all, as a host
                           without a transport does (Vorlex then runs its own
                           clock at Own Tempo unless Clock is Host); --tempo
                           still times generated input, the picture and MIDI

Plug-in state (applied in this order, before rendering):
  --plugin PATH            the plug-in to load
  --bypass                 load no plug-in: the output is the input
  --load-fxb FILE          load a bank file (chunk bank, 'FBCh')
  --program N|NAME         select a program by number (from 0) or by name
  --load-fxp FILE          load a program file (chunk program, 'FPCh') into the
                           current program
  --set NAME=VALUE         set a parameter; repeatable, applied in order.
                           NAME is an index or the name in the NAME column of
                           --list-params (Vorlex's 8-character names; ignoring
                           case): a bare number is then a value from 0 to 1.
                           For Vorlex, NAME may also be a symbol (loop_length)
                           or a long name (Loop Length, or whole words of it:
                           Mix Mode): a bare number is then the natural value
                           in the unit that --list-params gives
                           (lpf_frequency=800 is 800 Hz), a bit count, or a
                           choice's place from 0.
                           In every form VALUE may be a choice's text
                           (loop_length=1/4, "Mix Mode=Duck", triplets=on) or a
                           number with its unit (volume=-6dB, Volume=-6 dB).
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
                           and system-exclusive events are skipped. Its tempo
                           map (set-tempo events; 120 before the first) drives
                           the transport, the notes and the bars unless --tempo
                           is given; files timed in SMPTE frames play at
                           --tempo.

Information:
  --list-programs          print the plug-in's programs and exit
  --list-params            print the parameters (after the state options) and
                           exit: index, NAME, value from 0 to 1, display text,
                           and for Vorlex the symbol, long name, range, unit
                           and choices
  -q, --quiet              no progress bar or per-file lines (the bar only shows
                           on a terminal anyway); warnings still show
  --version                print the version and exit
  -h, --help               this text

Numbers are plain decimal (1.5, -2, 1e3); 0x10 and the like are errors.

Exit status:
  0    success
  1    writing an output failed (a full disk, a device error); nothing is left
       half-written
  2    a bad argument or an input that cannot be used (nothing is written); with
       --output-dir, any file that failed
  129, 130, 143
       stopped by SIGHUP, SIGINT or SIGTERM; temporary files are removed
Files appear only when complete: each is written to a temporary file beside it
and renamed at the end. An output name that is a symlink writes the file it
points to; a character device (/dev/null) is written directly; a FIFO is
refused. Inputs must be regular files (or - for standard input); MIDI and
preset files at most 64 MB.
)";
}

// Works in stages: CLI11 sorts the tokens into Raw, unknown options are refused, each value is
// read and checked by itself, the positional arguments are given their roles, and last come the
// checks on combinations. The first problem found is thrown as a UsageError, so a caller that gets
// a result has a consistent set of options.
Options parseOptions(const std::vector<std::string>& args) {
    CLI::App app;
    Raw r;
    define(app, r);
    // CLI11 reads a reversed list of arguments, last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // ArgumentMismatch is a kind of ParseError, so its handler has to stand before the general
        // one. CLI11 tells its cases apart only by the wording of the message, which is why the
        // text is searched here.
        const std::string what = e.what();
        const std::string name = optionIn(what);
        // An option that takes one value complains about having at most one when it is given a
        // second time.
        if (what.find("At Most") != std::string::npos) {
            throw UsageError(name + " given twice");
        }
        if (what.find("flag override") != std::string::npos) {
            throw UsageError("--" + name + " takes no value");
        }
        throw UsageError(name + " needs a value");
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    const std::vector<std::string> names = optionNames();
    for (const std::string& extra : app.remaining()) {
        // The separator between options and file names can be left among the extras; it is no
        // unknown option.
        if (extra == "--") {
            continue;
        }
        // The value is cut off before the comparison: --temp=90 is reported and matched as --temp.
        const std::string option = extra.substr(0, extra.find('='));
        throw UsageError("unknown option '" + option + "'" + suggestionText(option, names) +
                         " (see --help)");
    }

    Options o;
    o.help = r.help;
    o.version = r.version;
    // Returns before any value is read, so --help works even next to a bad number such as --bits
    // 7. Unknown options have been refused by then.
    if (o.help || o.version) {
        return o;
    }
    o.quiet = r.quiet;
    o.bypass = r.bypass;
    o.listPrograms = r.listPrograms;
    o.listParams = r.listParams;
    o.format.floatSamples = r.floatOutput;
    o.plugin = r.plugin;
    o.output = r.output;
    o.outputDir = r.outputDir;
    o.png = r.png;
    o.program = r.program;
    o.loadFxb = r.loadFxb;
    o.loadFxp = r.loadFxp;
    o.saveFxb = r.saveFxb;
    o.saveFxp = r.saveFxp;
    o.midiFile = r.midi;
    o.format.format = r.format;
    // From here on each value is read only if it was given; otherwise the default set in Options
    // stands.
    if (!r.bits.empty()) {
        const long b = integer(r.bits, "--bits");
        if (b != 8 && b != 16 && b != 24 && b != 32) {
            throw UsageError("--bits must be 8, 16, 24 or 32");
        }
        o.format.bits = static_cast<int>(b);
    }
    if (!r.generate.empty()) {
        // parseSignal stores the kind in the options; a word it does not know is reported with the
        // nearest match, if there is one to suggest.
        if (!parseSignal(r.generate, o.signal)) {
            throw UsageError("--generate: unknown kind '" + r.generate + "'" +
                             suggestionText(r.generate, {"drums", "sine", "silence"}) +
                             " (drums, sine or silence)");
        }
        o.generate = true;
    }
    if (!r.tempo.empty()) {
        o.tempo = number(r.tempo, "--tempo");
        // The same bounds as kMinTempo and kMaxTempo, which limit the tempo changes of a MIDI
        // file; the two should stay equal.
        if (o.tempo < 1.0 || o.tempo > 999.0) {
            throw UsageError("--tempo must be 1 to 999 beats per minute");
        }
        // Marks a tempo the user chose, which the value alone cannot show: an explicit 120 has to
        // be told from a default.
        o.tempoGiven = true;
    }
    if (!r.meter.empty()) {
        // N/D: a numerator of 1 to 64 over a power of two up to 32.
        const size_t slash = r.meter.find('/');
        // Without a slash the whole text becomes the numerator and the denominator stays empty,
        // which fails the test for digits below.
        const std::string n = r.meter.substr(0, slash);
        const std::string d = slash == std::string::npos ? "" : r.meter.substr(slash + 1);
        // Only one or two digits are let through, so std::stoi can neither throw nor accept a sign
        // or a space.
        const bool digits = !n.empty() && !d.empty() && n.size() <= 2 && d.size() <= 2 &&
                            n.find_first_not_of("0123456789") == std::string::npos &&
                            d.find_first_not_of("0123456789") == std::string::npos;
        // Zero stands for text that is not made of digits and falls to the range check below, so
        // one message covers every bad meter.
        const int num = digits ? std::stoi(n) : 0;
        const int den = digits ? std::stoi(d) : 0;
        // A power of two has a single bit set, so clearing its lowest bit leaves nothing: 8 & 7 is
        // 0, while 6 & 5 is 4 and is refused. Zero would pass that test, hence den < 1 before it.
        if (num < 1 || num > 64 || den < 1 || den > 32 || (den & (den - 1)) != 0) {
            throw UsageError("--meter must be N/D: N from 1 to 64, D 1, 2, 4, 8, 16 or 32 (not '" +
                             r.meter + "')");
        }
        o.meterNumerator = num;
        o.meterDenominator = den;
    }
    o.noTransport = r.noTransport;
    if (!r.start.empty()) {
        o.startBeat = number(r.start, "--start");
        // The limit holds on both sides, since a render may start before beat 0.
        if (std::fabs(o.startBeat) > 1e6) {
            throw UsageError("--start must be within -1000000 to 1000000 beats");
        }
    }
    if (!r.sampleRate.empty()) {
        const long v = integer(r.sampleRate, "--sample-rate");
        if (v < 8000 || v > 384000) {
            throw UsageError("--sample-rate must be 8000 to 384000 Hz");
        }
        o.sampleRate = static_cast<int>(v);
    }
    if (!r.blockSize.empty()) {
        const long v = integer(r.blockSize, "--block-size");
        if (v < 1 || v > 65536) {
            throw UsageError("--block-size must be 1 to 65536 frames");
        }
        o.blockSize = static_cast<int>(v);
    }
    if (!r.bars.empty()) {
        o.bars = number(r.bars, "--bars");
        // The message spells the limit out, so it has to change along with kMaxBars.
        if (o.bars <= 0.0 || o.bars > kMaxBars) {
            throw UsageError("--bars must be above 0 and at most 10000");
        }
    }
    if (!r.seed.empty()) {
        const long v = integer(r.seed, "--seed");
        // The upper bound is the largest 32-bit unsigned value, so the cast below loses nothing.
        if (v < 0 || v > 4294967295L) {
            throw UsageError("--seed must be 0 to 4294967295");
        }
        o.seed = static_cast<unsigned>(v);
    }
    // The order of the command line is kept, because settings are applied one after the other and
    // a later one can override an earlier one.
    for (const std::string& s : r.sets) {
        o.settings.push_back(parseSetting(s));
    }
    for (const std::string& n : r.notes) {
        o.notes.push_back(parseNote(n));
    }

    // Positional arguments: the inputs (one, or all with --output-dir), then OUTPUT.
    const bool batch = !o.outputDir.empty();
    // These two record which roles -i and -o have filled already, so that positional names go only
    // to what is still open.
    bool haveInput = !r.input.empty();
    bool haveOutput = !r.output.empty();
    if (haveInput) {
        o.inputs.push_back(r.input);
    }
    for (const std::string& p : r.files) {
        if (p.empty()) {
            // An empty name, as from an unset shell variable in quotes, would otherwise look like
            // an option not given in the checks below.
            throw UsageError("empty file name");
        }
        // For a.wav b.wav the first name becomes the input and the second the output. After -i or
        // --generate the first name is already the output, and with --output-dir every name is an
        // input.
        if (batch || (!haveInput && !o.generate)) {
            o.inputs.push_back(p);
            haveInput = true;
        } else if (!haveOutput) {
            o.output = p;
            haveOutput = true;
        } else {
            throw UsageError("unexpected argument '" + p +
                             "' (to render several inputs, give --output-dir DIR)");
        }
    }
    // Without --output-dir a positional name is never taken as input next to --generate, so there
    // the clash can only come from -i.
    if (o.generate && haveInput) {
        throw UsageError("give an input file or --generate, not both");
    }
    // Relies on the rate being 0 unless --sample-rate was given; the lowest rate accepted above is
    // 8000.
    if (o.sampleRate != 0 && haveInput) {
        throw UsageError("--sample-rate applies to generated input only; a file keeps its rate");
    }
    // An option that needs a loaded plug-in is refused here rather than ignored, so that nobody
    // expects a preset to be saved or a parameter to be set. An option added for the plug-in's
    // state belongs in this list too.
    if (o.bypass && (!o.plugin.empty() || !o.program.empty() || !o.settings.empty() ||
                     !o.loadFxb.empty() || !o.loadFxp.empty() || !o.saveFxb.empty() ||
                     !o.saveFxp.empty() || o.listPrograms || o.listParams)) {
        throw UsageError("--bypass loads no plug-in; plug-in options make no sense with it");
    }
    const bool listing = o.listPrograms || o.listParams;
    if (batch) {
        // Each of these names a single result or none at all, while a batch has one result per
        // input. With --output-dir only -o can have set haveOutput, since the positional names all
        // became inputs.
        if (haveOutput || !o.png.empty() || !o.saveFxb.empty() || !o.saveFxp.empty() || listing ||
            o.generate) {
            throw UsageError("--output-dir renders input files into DIR; -o, --png, --save-fxb, "
                             "--save-fxp, --generate and the lists do not combine with it");
        }
        if (!haveInput) {
            throw UsageError("--output-dir needs input files");
        }
        // A batch is complete here. The checks below ask for a single output name, which it does
        // not have, and --note and --midi are fine because it always renders.
        return o;
    }
    // A lone file name next to a list option counts as the input and is accepted; only a second
    // name, -o or --png gets here.
    if (listing && (!o.output.empty() || !o.png.empty())) {
        throw UsageError("--list-programs and --list-params do not render; drop the output");
    }
    // A picture alone is enough to make a render, so --png works without an output file.
    const bool renders = !o.output.empty() || !o.png.empty();
    if (renders && !haveInput && !o.generate) {
        throw UsageError("no input: give an input file or --generate KIND");
    }
    // Saving a bank or program is a task of its own: --load-fxb a.fxb --save-fxb b.fxb passes
    // without any audio. When nothing at all is asked for, the message depends on whether an input
    // was given, as then the output is what was forgotten.
    if (!renders && !listing && o.saveFxb.empty() && o.saveFxp.empty()) {
        if (haveInput || o.generate) {
            throw UsageError("no output file given");
        }
        throw UsageError("nothing to do (see --help)");
    }
    // Reached when the options only list or save something, where the notes would have no effect.
    if ((!o.notes.empty() || !o.midiFile.empty()) && !renders) {
        throw UsageError("--note and --midi need an output to render");
    }
    // Two results into one file would leave only one of them.
    const std::vector<const std::string*> outs = {&o.output, &o.png, &o.saveFxb, &o.saveFxp};
    // Goes through each pair of the four names once.
    for (size_t a = 0; a < outs.size(); ++a) {
        for (size_t b = a + 1; b < outs.size(); ++b) {
            // Empty names are passed over, or two options that were both left out would count as
            // the same file.
            if (!outs[a]->empty() && *outs[a] == *outs[b]) {
                throw UsageError("'" + *outs[a] + "' is named for two outputs");
            }
        }
    }
    return o;
}

} // namespace vorlex::render
