// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/render.h"

#include "effect/vorlex_vendor_calls.h"
#include "tools/vorlex-render/atomic_file.h"
#include "tools/vorlex-render/events.h"
#include "tools/vorlex-render/input_file.h"
#include "tools/vorlex-render/midi_file.h"
#include "tools/vorlex-render/options.h"
#include "tools/vorlex-render/output_format.h"
#include "tools/vorlex-render/param_lookup.h"
#include "tools/vorlex-render/picture.h"
#include "tools/vorlex-render/plugin_host.h"
#include "tools/vorlex-render/preset_file.h"
#include "tools/vorlex-render/sound_writer.h"
#include "tools/vorlex-render/sources.h"
#include "tools/vorlex-render/words.h"
#include "vorlex_version.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorlex::render {
namespace {

// Turns command-line arguments into rendered sound, a picture and preset files. runCommandLine
// parses the options and calls run once, or through runBatch once per input. A run settles the
// source, tempo and length first, then loads the plug-in and its state, then moves audio through
// it block by block. Outputs are opened before the render and committed after it, so a bad path
// shows early and a failed render commits nothing. Errors travel up as exceptions and become exit
// codes in runCommandLine. A stop request is only a stored signal number, which the render polls.
volatile std::sig_atomic_t gStop = 0; // the signal that asked to stop

void warn(const std::string& message) {
    std::fprintf(stderr, "vorlex-render: warning: %s\n", message.c_str());
}

// Called before each block and once more before the outputs are committed. Zero means no request,
// as signal numbers start at 1.
void stopIfAsked() {
    if (gStop) {
        throw Interrupted(gStop);
    }
}

// Meant for presets and MIDI files, which are held in memory whole; a file the reader refuses ends
// the run as a usage error, with `what` naming its kind.
std::vector<uint8_t> readWholeFile(const std::string& path, const char* what) {
    std::vector<uint8_t> data;
    std::string error;
    if (!readRegularFile(path, what, kMaxSmallFileBytes, data, error)) {
        throw UsageError(error);
    }
    return data;
}

// Beside the executable in a build tree; once installed, PREFIX/lib/vst for PREFIX/bin, or the
// user's ~/.vst for ~/.local/bin. The first that exists; else the one beside it, for the error.
std::string defaultPluginPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return "Vorlex.so";
    }
    // readlink() writes no NUL, so the string is built from the returned length.
    std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    std::vector<std::string> candidates{dir + "/Vorlex.so", dir + "/../lib/vst/Vorlex.so"};
    if (const char* home = std::getenv("HOME"); home && *home) {
        candidates.push_back(std::string(home) + "/.vst/Vorlex.so");
    }
    for (const std::string& path : candidates) {
        if (access(path.c_str(), R_OK) == 0) {
            return path;
        }
    }
    return candidates.front();
}

class Progress {
public:
    // A total of at least 1 keeps the division in update() away from zero.
    Progress(bool enabled, int64_t total)
        : isEnabled(enabled), totalWork(std::max<int64_t>(total, 1)) {}
    void update(int64_t done) {
        if (!isEnabled) {
            return;
        }
        // Multiplying first keeps the fraction: 3 of 8 gives 300 / 8 = 37, where dividing first
        // would give 0.
        const int percent = static_cast<int>(done * 100 / totalWork);
        // The bar is redrawn only when the whole percentage changes, not for every block. The
        // starting value of -1 lets 0% be drawn.
        if (percent == shown) {
            return;
        }
        shown = percent;
        // At 37% this gives 14 filled cells, and the precision arguments cut 14 characters from
        // the first string and 26 from the second. Both strings must be at least `width` long.
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\rvorlex-render [%.*s%.*s] %3d%%", filled,
                     "########################################", width - filled,
                     "........................................", percent);
        std::fflush(stderr);
    }
    // Ends the bar's line, or replaces it with `line` when one is given.
    void finish(const std::string& line = "") {
        // A bar that was never drawn leaves no line to end or erase.
        if (isEnabled && shown >= 0) {
            std::fprintf(stderr, line.empty() ? "\n" : "\r\033[K");
        }
        if (!line.empty()) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        isEnabled = false;
    }

private:
    bool isEnabled;
    int64_t totalWork;
    int shown = -1;
};

// Bytes that are known before rendering but only put in place with everything else.
struct PendingBytes {
    std::unique_ptr<AtomicFile> file = std::make_unique<AtomicFile>();
    std::vector<uint8_t> bytes;
};

// Opening happens before the render, so a path that cannot be written fails as a usage error and
// not after a long wait.
void openPending(PendingBytes& p, const std::string& path) {
    std::string error;
    if (!p.file->open(path, error)) {
        throw UsageError(error);
    }
}

void commitPending(PendingBytes& p) {
    std::string error;
    // The file is committed only if every byte was written.
    if (!p.file->writeAll(p.bytes.data(), p.bytes.size(), error) || !p.file->commit(error)) {
        throw WriteError(error);
    }
}

// Checks run from cheap to specific, and the plug-in sees the bytes only at the end: chunk
// support, readable file, valid container, matching plug-in id.
void loadPreset(PluginHost& host, const std::string& path, bool bank) {
    const char* what = bank ? "bank file" : "program file";
    if (!host.hasChunks()) {
        throw UsageError("the plug-in does not store its state as chunks; it cannot load '" + path +
                         "'");
    }
    const std::vector<uint8_t> data = readWholeFile(path, what);
    PresetFile preset;
    std::string error;
    if (!decodePreset(data.data(), data.size(), bank, preset, error)) {
        throw UsageError("'" + path + "': " + error);
    }
    // The chunk is opaque, so the id in the header is the only sign here that it belongs to this
    // plug-in.
    if (preset.fxId != host.effect()->uniqueID) {
        throw UsageError("'" + path + "' is for plug-in '" + fourCCText(preset.fxId) + "', not '" +
                         fourCCText(host.effect()->uniqueID) + "'");
    }
    // The flag is true for a single program, the reverse of `bank`; savePreset() inverts it in the
    // same way.
    if (!host.setChunk(!bank, preset.chunk)) {
        throw UsageError("the plug-in rejected the " + std::string(what) + " '" + path + "' (" +
                         std::to_string(preset.chunk.size()) + " bytes of state)");
    }
}

// Takes the plug-in's state as it is at the time of the call and returns a complete file image,
// without touching the disk.
std::vector<uint8_t> savePreset(PluginHost& host, bool bank) {
    if (!host.hasChunks()) {
        throw UsageError("the plug-in does not store its state as chunks; it has no " +
                         std::string(bank ? "bank" : "program") + " chunk to save");
    }
    PresetFile preset;
    preset.bank = bank;
    preset.fxId = host.effect()->uniqueID;
    preset.fxVersion = host.effect()->version;
    // The field depends on the kind: a bank counts programs, a program file counts parameters.
    preset.count = bank ? host.numPrograms() : host.numParams();
    if (!bank) {
        preset.programName = host.currentProgramName();
    }
    if (!host.getChunk(!bank, preset.chunk)) {
        throw UsageError("the plug-in gave no state to save");
    }
    return encodePreset(preset);
}

void listPrograms(PluginHost& host) {
    const int current = static_cast<int>(host.dispatch(effGetProgram));
    for (int i = 0; i < host.numPrograms(); ++i) {
        std::printf("%s%3d  %s\n", i == current ? "*" : " ", i, host.programName(i).c_str());
    }
}

std::vector<std::string> programNames(PluginHost& host) {
    std::vector<std::string> names;
    // A negative count from the plug-in would become a huge size once cast, so it is raised to
    // zero.
    names.reserve(static_cast<size_t>(std::max(host.numPrograms(), 0)));
    for (int i = 0; i < host.numPrograms(); ++i) {
        names.push_back(host.programName(i));
    }
    return names;
}

// Compares device and inode, so links and different spellings of one path are recognised. An
// output that does not exist yet fails stat() and counts as different, as does "-", the standard
// stream.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return a != "-" && b != "-" && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One render: `input` (empty for generated input) into `output` (empty: none).
// `line` is the progress line for a run of several files.
int run(const Options& o, const std::string& input, const std::string& output,
        const std::string& line) {
    // Seeding in every run gives each file of a batch the same random sequence, whatever was
    // rendered before it.
    std::srand(o.seed);
    if (!input.empty() && !output.empty() && sameFile(input, output)) {
        throw UsageError("'" + output + "' is the input; it would be replaced while being read");
    }

    // The source decides the sample rate, so it comes before the plug-in.
    std::unique_ptr<Source> source;
    // A borrowed pointer to the object that `source` owns. It stays null for generated input, and
    // later steps test it to tell the two cases apart.
    FileSource* file = nullptr;
    if (!input.empty()) {
        std::string error;
        auto f = FileSource::open(input, error);
        if (!f) {
            throw UsageError(error);
        }
        file = f.get();
        source = std::move(f);
    }
    // A file's own rate wins over the option; with neither, 44100 is used.
    const double sampleRate =
        source ? source->sampleRate() : (o.sampleRate ? o.sampleRate : 44100.0);

    // The MIDI file comes first: its tempo map sets the transport.
    std::vector<MidiMessage> midi;
    std::vector<TempoChange> tempos;
    if (!o.midiFile.empty()) {
        const std::vector<uint8_t> data = readWholeFile(o.midiFile, "MIDI file");
        MidiFile parsed;
        std::string error;
        if (!parseMidiFile(data.data(), data.size(), o.tempo, parsed, error)) {
            throw UsageError("'" + o.midiFile + "': " + error);
        }
        midi = std::move(parsed.messages);
        tempos = std::move(parsed.tempos);
    }
    Transport transport;
    // A tempo given on the command line overrides the MIDI file's changes. Otherwise the map
    // starts from 120, the MIDI default until a tempo event arrives.
    if (!o.tempoGiven && !tempos.empty()) {
        transport.tempo = TempoMap(120, tempos, sampleRate);
    } else {
        transport.tempo = TempoMap(o.tempo, sampleRate);
    }
    // Refers into the local `transport`, so that object must outlive all uses of `tempo` below.
    const TempoMap& tempo = transport.tempo;
    transport.numerator = o.meterNumerator;
    transport.denominator = o.meterDenominator;
    transport.present = !o.noTransport;
    // Bar length in quarter notes: 3/4 and 6/8 both give 3.
    const double barBeats = 4.0 * o.meterNumerator / o.meterDenominator;
    transport.startSample = sampleOfBeat(o.startBeat, tempo.firstTempo(), sampleRate);
    // The beat the first sample really falls on, once rounded to a sample.
    const double startBeat =
        static_cast<double>(transport.startSample) * tempo.firstTempo() / (60.0 * sampleRate);
    // The generator needs the final tempo map and the rounded start beat, so it cannot be made
    // where a file source is opened.
    if (o.generate) {
        source = std::make_unique<GeneratedSource>(o.signal, tempo, startBeat);
    }

    // Stays zero for runs that only list or save plug-in state; these need no length.
    int64_t total = 0;
    const bool renders = !output.empty() || !o.png.empty();
    if (renders) {
        if (o.bars > 0) {
            // Bars are converted through the tempo map: 2 bars of 3/4 are 6 beats, which at a
            // steady 120 and 48000 Hz make 144000 frames.
            total = tempo.frameOfBeat(o.bars * barBeats);
        } else if (file) {
            // A length the decoder claims but cannot deliver must not set the render's.
            std::string warning, error;
            if (!file->boundLength(tempo.frameOfBeat(kMaxBars * 4.0), warning, error)) {
                throw UsageError(error);
            }
            if (!warning.empty()) {
                warn(warning);
            }
            total = file->frames();
        } else {
            // Generated input without a bar count runs for 16 beats, four bars of 4/4.
            total = tempo.frameOfBeat(16.0);
        }
        if (total <= 0) {
            throw UsageError("nothing to render: " + (file ? file->name() : std::string("input")) +
                             " is empty (give --bars)");
        }
    }

    std::unique_ptr<PluginHost> host;
    if (!o.bypass) {
        const std::string path = o.plugin.empty() ? defaultPluginPath() : o.plugin;
        std::string error;
        // Loading a FIFO would wait for a writer forever.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            throw UsageError("cannot load plug-in '" + path + "': not a regular file");
        }
        host = PluginHost::load(path, sampleRate, o.blockSize, error);
        if (!host) {
            throw UsageError(error);
        }
        // The transport is set before any state is loaded, and the host keeps its own copy.
        host->setTransport(transport);
        // Vorlex draws from its own generators: the seed reaches them through our call.
        host->dispatch(effVendorSpecific, kVorlexSeedCall, static_cast<intptr_t>(o.seed));
        // State goes from broad to narrow, so that a later step refines an earlier one: the bank,
        // the chosen program, the program file loaded into that selection, then single parameters.
        // Loading a bank last would replace the others.
        if (!o.loadFxb.empty()) {
            loadPreset(*host, o.loadFxb, true);
        }
        if (!o.program.empty()) {
            const int index = host->findProgram(o.program);
            if (index < 0) {
                // Only a failed lookup pays for fetching every program name, to suggest near
                // matches.
                throw UsageError("the plug-in has no program '" + o.program + "'" +
                                 suggestionText(o.program, programNames(*host)) +
                                 " (see --list-programs)");
            }
            host->setProgram(index);
        }
        if (!o.loadFxp.empty()) {
            loadPreset(*host, o.loadFxp, false);
        }
        ParamLookup params(*host);
        for (const ParamSetting& s : o.settings) {
            params.apply(s.param, s.value);
        }
        if (o.listPrograms) {
            listPrograms(*host);
        }
        if (o.listParams) {
            params.list(stdout);
        }
        // Listing ends the run before any output is opened. It comes after the state is loaded, so
        // the lists show the plug-in as the options left it.
        if (o.listPrograms || o.listParams) {
            return 0;
        }
    }

    // The state is captured here, before the first block, so changes the plug-in makes during the
    // render are not saved. The files are opened now and committed at the end.
    PendingBytes fxb, fxp;
    if (!o.saveFxb.empty()) {
        fxb.bytes = savePreset(*host, true);
        openPending(fxb, o.saveFxb);
    }
    if (!o.saveFxp.empty()) {
        fxp.bytes = savePreset(*host, false);
        openPending(fxp, o.saveFxp);
    }

    if (renders) {
        const int srcChannels = source->channels();
        // Without a plug-in the source's channels pass straight through, so inputs and outputs
        // both equal the source's count.
        const int inputs = host ? host->numInputs() : srcChannels;
        const int outputs = host ? host->numOutputs() : srcChannels;
        // A plug-in with no inputs, such as an instrument, is let through here: the source is
        // still read but is not counted against it.
        if (host && inputs > 0 && srcChannels > inputs) {
            throw UsageError("the input has " + std::to_string(srcChannels) +
                             " channels; the plug-in takes at most " + std::to_string(inputs));
        }

        EventSchedule schedule;
        schedule.build(o.notes, midi, tempo, total);

        SoundWriter writer;
        if (!output.empty()) {
            std::string error;
            // The output channel count comes from the plug-in, so the format can be chosen only
            // after loading it. A result of 0 means no format fits.
            const int format = chooseOutputFormat(output, o.format, file ? file->format() : 0,
                                                  outputs, static_cast<int>(sampleRate), error);
            if (!format) {
                throw UsageError(error);
            }
            writer.open(output, format, outputs, static_cast<int>(sampleRate), total);
        }
        PendingBytes png;
        if (!o.png.empty()) {
            openPending(png, o.png);
        }

        const int bs = o.blockSize;
        // One buffer per channel, each a full block long; shorter blocks use only the front part.
        std::vector<std::vector<float>> srcBuf(static_cast<size_t>(srcChannels),
                                               std::vector<float>(static_cast<size_t>(bs)));
        std::vector<std::vector<float>> outBuf(static_cast<size_t>(outputs),
                                               std::vector<float>(static_cast<size_t>(bs)));
        // These point into the buffers above, which must not be resized while the loop runs.
        std::vector<float*> srcPtr, inPtr, outPtr;
        for (auto& b : srcBuf) {
            srcPtr.push_back(b.data());
        }
        for (auto& b : outBuf) {
            outPtr.push_back(b.data());
        }
        // Inputs beyond the file's channels get its last channel: a mono file feeds every slot.
        for (int k = 0; k < std::max(inputs, 1); ++k) {
            // With a mono source and two inputs, both slots point to channel 0. The loop makes at
            // least one entry, so a plug-in without inputs still gets a non-empty list.
            inPtr.push_back(srcPtr[static_cast<size_t>(std::min(k, srcChannels - 1))]);
        }
        if (host) {
            // Only channels the source really has count as connected: mono into a stereo plug-in
            // reports one, though the second slot carries the same samples.
            host->setConnectedInputs(std::min(srcChannels, inputs));
            host->resume();
        }

        // The step of 15 * rate / tempo is a quarter of a beat in samples: at tempo 120 and 48000
        // Hz, 6000.
        WaveformPicture picture(total, srcChannels, outputs, 15.0 * sampleRate / tempo.firstTempo(),
                                startBeat);
        DepartureDetector detector(sampleRate);
        Progress progress(!o.quiet && isatty(2), total);
        int64_t pos = 0;
        while (pos < total) {
            stopIfAsked();
            // The last block may be shorter than the block size.
            int n = static_cast<int>(std::min<int64_t>(bs, total - pos));
            // One tempo per block, so that the time record holds for all of it.
            const int64_t change = tempo.nextChangeAfter(pos);
            // A block that would cross a tempo change is cut there: from 1000 with 512 frames and
            // a change at 1200, 200 frames are rendered and the next block starts on the change. A
            // change exactly at the block's end needs no cut.
            if (change > pos && change < pos + n) {
                n = static_cast<int>(change - pos);
            }
            const int got = source->read(srcPtr.data(), n);
            // Without --bars the file's length is the render's: it ends where the file does.
            if (got < n && file && o.bars <= 0) {
                n = got;
                // Nothing more came from the file, so the render ends short of `total`.
                if (n == 0) {
                    break;
                }
            }
            if (host) {
                // The same `pos` and `n` select the audio, the transport and the events, so
                // shortened blocks keep the three aligned.
                host->process(inPtr.data(), outPtr.data(), n, pos, schedule.block(pos, n));
            } else {
                for (int c = 0; c < outputs; ++c) {
                    std::copy_n(srcPtr[static_cast<size_t>(c)], n, outPtr[static_cast<size_t>(c)]);
                }
            }
            if (!output.empty()) {
                writer.write(outPtr.data(), n);
            }
            // Both take the input beside the output of the same block, so they must run before the
            // source buffers are filled again.
            if (!o.png.empty()) {
                picture.add(srcPtr.data(), outPtr.data(), n);
                detector.add(srcPtr.data(), srcChannels, outPtr.data(), outputs, n);
            }
            // Advances by what was really rendered, which a tempo change or the end of the file
            // may have shortened.
            pos += n;
            progress.update(pos);
        }
        progress.finish();
        if (host) {
            host->suspend();
        }
        // A file that ends early is only a warning; what was rendered is still committed.
        if (file && file->endedEarly()) {
            warn(file->name() + " ended after " + std::to_string(file->framesRead()) + " of the " +
                 std::to_string(file->frames()) + " frames it claims (damaged?); " +
                 (o.bars > 0 ? "the rest of the render is silence in" : "rendered what was read"));
        }
        // Catches a stop request that came during the last block, while nothing has been committed
        // yet.
        stopIfAsked();

        if (!o.png.empty()) {
            PictureLabels labels;
            labels.tempo = o.tempo;
            labels.sampleRate = sampleRate;
            labels.startBeat = startBeat;
            labels.numerator = o.meterNumerator;
            labels.denominator = o.meterDenominator;
            if (host) {
                std::string name = host->effectName();
                if (name.empty()) {
                    name = "plug-in";
                }
                labels.title = name + " \u2014 " + host->currentProgramName();
            } else {
                labels.title = "bypass (no plug-in)";
            }
            std::string error;
            // Empty bytes mean failure. The picture is encoded before the sound is committed, so
            // an encoding error leaves no new sound file behind.
            png.bytes = picture.png(labels, detector.departures(), error);
            if (png.bytes.empty()) {
                throw WriteError(error);
            }
        }
        if (!output.empty()) {
            writer.commit();
        }
        if (!o.png.empty()) {
            commitPending(png);
        }
    }
    // Stands outside the render block because state can be saved without rendering anything.
    if (!o.saveFxb.empty()) {
        commitPending(fxb);
    }
    if (!o.saveFxp.empty()) {
        commitPending(fxp);
    }
    // Printed last, so the line for a file appears only when all its outputs are in place.
    if (!line.empty() && !o.quiet) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return kExitOk;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// DIR/NAME with the extension of --format, or the input's own.
std::string batchOutput(const Options& o, const std::string& input) {
    std::string name = baseName(input);
    const std::string ext = extensionOf(name);
    if (!o.format.format.empty()) {
        if (!ext.empty()) {
            // The extra 1 removes the dot: "loop.wav" has 8 characters and a 3-character
            // extension, so the cut is at 4, leaving "loop" for the new extension.
            name.erase(name.size() - ext.size() - 1);
        }
        name += "." + o.format.format;
    }
    std::string dir = o.outputDir;
    // Drops trailing slashes but leaves a lone "/" as the root directory.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "/" + name;
}

void report(const std::exception& e) {
    std::fprintf(stderr, "vorlex-render: error: %s\n", e.what());
}

// All names are checked before the first render, so a clash or a misplaced "-" stops the batch
// with nothing written. After that, one file's failure does not stop the others.
int runBatch(const Options& o) {
    struct stat st {};
    if (::stat(o.outputDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw UsageError("--output-dir '" + o.outputDir + "' is not a directory");
    }
    std::vector<std::string> outputs;
    for (const std::string& in : o.inputs) {
        if (in == "-") {
            throw UsageError("standard input has no name to render under; give file names with "
                             "--output-dir");
        }
        const std::string out = batchOutput(o, in);
        // Directories are dropped from the input names, so "a/x.wav" and "b/x.wav" would land on
        // the same output.
        if (std::find(outputs.begin(), outputs.end(), out) != outputs.end()) {
            throw UsageError("two inputs would render to '" + out + "'");
        }
        outputs.push_back(out);
    }
    bool failed = false;
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string line = "vorlex-render: [" + std::to_string(i + 1) + "/" +
                                 std::to_string(o.inputs.size()) + "] " + o.inputs[i] + " -> " +
                                 outputs[i];
        try {
            run(o, o.inputs[i], outputs[i], line);
        } catch (const Interrupted&) {
            // Passed on so that a stop request ends the whole batch; the next handler would report
            // it as one failed file and carry on.
            throw;
        } catch (const std::exception& e) {
            report(e);
            failed = true;
        }
    }
    // One failed file is enough for the usage exit code, even if the failure was in writing.
    return failed ? kExitUsage : kExitOk;
}

} // namespace

// Does nothing but store the number, so it can be called from a signal handler; throwing is left
// to stopIfAsked(). A later signal replaces an earlier one.
void requestStop(int signal) {
    gStop = signal;
}

int runCommandLine(const std::vector<std::string>& args) {
    try {
        const Options o = parseOptions(args);
        if (o.help) {
            std::fputs(usageText(), stdout);
            return kExitOk;
        }
        if (o.version) {
            std::printf("vorlex-render %s\n", kVorlexVersionString);
            return kExitOk;
        }
        for (const std::string* out : {&o.output, &o.png, &o.saveFxb, &o.saveFxp}) {
            if (*out == "-") {
                // Standard output is to carry file data, so it is reserved before a plug-in is
                // loaded or any output opened. Once is enough, however many options name "-".
                AtomicFile::reserveStandardOutput();
                break;
            }
        }
        if (!o.outputDir.empty()) {
            return runBatch(o);
        }
        return run(o, o.inputs.empty() ? std::string() : o.inputs.front(), o.output, "");
    } catch (const Interrupted& e) {
        // The two specific types are handled ahead of std::exception, which would otherwise catch
        // them and give the write-failure code.
        report(e);
        // The signal number is added in, so the caller can tell which signal ended the run.
        return kExitSignal + e.signal;
    } catch (const UsageError& e) {
        report(e);
        return kExitUsage;
    } catch (const std::exception& e) {
        // Writing failed, or the plug-in could not render.
        report(e);
        return kExitWriteFailed;
    }
}

} // namespace vorlex::render
