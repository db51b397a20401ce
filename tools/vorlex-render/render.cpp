#include "tools/vorlex-render/render.h"

#include "effect/vorlex_vendor_calls.h"
#include "tools/vorlex-render/atomic_file.h"
#include "tools/vorlex-render/events.h"
#include "tools/vorlex-render/input_file.h"
#include "tools/vorlex-render/midi_file.h"
#include "tools/vorlex-render/options.h"
#include "tools/vorlex-render/picture.h"
#include "tools/vorlex-render/plugin_host.h"
#include "tools/vorlex-render/preset_file.h"
#include "tools/vorlex-render/sound_writer.h"
#include "tools/vorlex-render/sources.h"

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

// Rendering or writing failed after the arguments were accepted: exit status 1.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

volatile std::sig_atomic_t gStop = 0;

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
    std::string exe(buf, (size_t)n);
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
    Progress(bool enabled, int64_t total)
        : enabled_(enabled), total_(std::max<int64_t>(total, 1)) {}
    void update(int64_t done) {
        if (!enabled_) {
            return;
        }
        const int percent = (int)(done * 100 / total_);
        if (percent == shown_) {
            return;
        }
        shown_ = percent;
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\rvorlex-render [%.*s%.*s] %3d%%", filled,
                     "########################################", width - filled,
                     "........................................", percent);
        std::fflush(stderr);
    }
    void finish() {
        if (enabled_ && shown_ >= 0) {
            std::fprintf(stderr, "\n");
        }
        enabled_ = false;
    }

private:
    bool enabled_;
    int64_t total_;
    int shown_ = -1;
};

// Bytes that are known before rendering but only put in place with everything else.
struct PendingBytes {
    std::unique_ptr<AtomicFile> file = std::make_unique<AtomicFile>();
    std::vector<uint8_t> bytes;
};

void openPending(PendingBytes& p, const std::string& path) {
    std::string error;
    if (!p.file->open(path, error)) {
        throw UsageError(error);
    }
}

void commitPending(PendingBytes& p) {
    std::string error;
    if (!p.file->writeAll(p.bytes.data(), p.bytes.size(), error) || !p.file->commit(error)) {
        throw RenderError(error);
    }
}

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
    if (preset.fxId != host.effect()->uniqueID) {
        throw UsageError("'" + path + "' is for plug-in '" + fourCCText(preset.fxId) + "', not '" +
                         fourCCText(host.effect()->uniqueID) + "'");
    }
    if (!host.setChunk(!bank, preset.chunk)) {
        throw UsageError("the plug-in rejected the " + std::string(what) + " '" + path + "' (" +
                         std::to_string(preset.chunk.size()) + " bytes of state)");
    }
}

std::vector<uint8_t> savePreset(PluginHost& host, bool bank) {
    if (!host.hasChunks()) {
        throw UsageError("the plug-in does not store its state as chunks; it has no " +
                         std::string(bank ? "bank" : "program") + " chunk to save");
    }
    PresetFile preset;
    preset.bank = bank;
    preset.fxId = host.effect()->uniqueID;
    preset.fxVersion = host.effect()->version;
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
    const int current = (int)host.dispatch(effGetProgram);
    for (int i = 0; i < host.numPrograms(); ++i) {
        std::printf("%s%3d  %s\n", i == current ? "*" : " ", i, host.programName(i).c_str());
    }
}

void listParams(PluginHost& host) {
    for (int i = 0; i < host.numParams(); ++i) {
        std::printf("%3d  %-10s %.6f  %s\n", i, host.paramName(i).c_str(), host.getParameter(i),
                    host.paramDisplay(i).c_str());
    }
}

int run(const Options& o) {
    if (o.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    std::srand(o.seed);

    // The source decides the sample rate, so it comes before the plug-in.
    std::unique_ptr<Source> source;
    const FileSource* file = nullptr;
    if (!o.input.empty()) {
        std::string error;
        auto f = FileSource::open(o.input, error);
        if (!f) {
            throw UsageError(error);
        }
        file = f.get();
        source = std::move(f);
    }
    const double sampleRate =
        source ? source->sampleRate() : (o.sampleRate ? o.sampleRate : 44100.0);
    Transport transport;
    transport.tempo = o.tempo;
    transport.sampleRate = sampleRate;
    transport.startSample = sampleOfBeat(o.startBeat, o.tempo, sampleRate);
    // The beat the first sample really falls on, once rounded to a sample.
    const double startBeat = (double)transport.startSample * o.tempo / (60.0 * sampleRate);
    if (o.generate) {
        source = std::make_unique<GeneratedSource>(o.signal, sampleRate, o.tempo, startBeat);
    }

    int64_t total = 0;
    const bool renders = !o.output.empty() || !o.png.empty();
    if (renders) {
        if (o.bars > 0) {
            total = (int64_t)std::llround(o.bars * 4.0 * 60.0 / o.tempo * sampleRate);
        } else if (file) {
            total = file->frames();
        } else {
            total = (int64_t)std::llround(4 * 4.0 * 60.0 / o.tempo * sampleRate);
        }
        if (total <= 0) {
            throw UsageError("nothing to render: '" + o.input + "' is empty (give --bars)");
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
        host->setTransport(transport);
        // Vorlex draws from its own generators: the seed reaches them through our call.
        host->dispatch(effVendorSpecific, kVorlexSeedCall, (intptr_t)o.seed);
        if (!o.loadFxb.empty()) {
            loadPreset(*host, o.loadFxb, true);
        }
        if (!o.program.empty()) {
            const int index = host->findProgram(o.program);
            if (index < 0) {
                throw UsageError("the plug-in has no program '" + o.program +
                                 "' (see --list-programs)");
            }
            host->setProgram(index);
        }
        if (!o.loadFxp.empty()) {
            loadPreset(*host, o.loadFxp, false);
        }
        for (const ParamSetting& s : o.settings) {
            const int index = host->findParam(s.param);
            if (index < 0) {
                throw UsageError("the plug-in has no parameter '" + s.param +
                                 "' (see --list-params)");
            }
            host->setParameter(index, (float)s.value);
        }
        if (o.listPrograms) {
            listPrograms(*host);
        }
        if (o.listParams) {
            listParams(*host);
        }
        if (o.listPrograms || o.listParams) {
            return 0;
        }
    }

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
        const int inputs = host ? host->numInputs() : srcChannels;
        const int outputs = host ? host->numOutputs() : srcChannels;
        if (host && inputs > 0 && srcChannels > inputs) {
            throw UsageError("the input has " + std::to_string(srcChannels) +
                             " channels; the plug-in takes at most " + std::to_string(inputs));
        }

        std::vector<MidiMessage> midi;
        if (!o.midiFile.empty()) {
            const std::vector<uint8_t> data = readWholeFile(o.midiFile, "MIDI file");
            MidiFile parsed;
            std::string error;
            if (!parseMidiFile(data.data(), data.size(), o.tempo, parsed, error)) {
                throw UsageError("'" + o.midiFile + "': " + error);
            }
            midi = std::move(parsed.messages);
        }
        EventSchedule schedule;
        schedule.build(o.notes, midi, o.tempo, sampleRate, total);

        SoundWriter writer;
        if (!o.output.empty()) {
            const int format =
                (o.floatOutput || !file) ? (SF_FORMAT_WAV | SF_FORMAT_FLOAT) : file->format();
            writer.open(o.output, format, outputs, (int)sampleRate, total);
        }
        PendingBytes png;
        if (!o.png.empty()) {
            openPending(png, o.png);
        }

        const int bs = o.blockSize;
        std::vector<std::vector<float>> srcBuf((size_t)srcChannels, std::vector<float>((size_t)bs));
        std::vector<std::vector<float>> outBuf((size_t)outputs, std::vector<float>((size_t)bs));
        std::vector<float*> srcPtr, inPtr, outPtr;
        for (auto& b : srcBuf) {
            srcPtr.push_back(b.data());
        }
        for (auto& b : outBuf) {
            outPtr.push_back(b.data());
        }
        // Inputs beyond the file's channels get its last channel: a mono file feeds every slot.
        for (int k = 0; k < std::max(inputs, 1); ++k) {
            inPtr.push_back(srcPtr[(size_t)std::min(k, srcChannels - 1)]);
        }
        if (host) {
            host->setConnectedInputs(std::min(srcChannels, inputs));
            host->resume();
        }

        WaveformPicture picture(total, srcChannels, outputs, 15.0 * sampleRate / o.tempo,
                                startBeat);
        DepartureDetector detector(sampleRate);
        Progress progress(!o.quiet && isatty(2), total);
        for (int64_t pos = 0; pos < total; pos += bs) {
            if (gStop) {
                throw RenderError("interrupted");
            }
            const int n = (int)std::min<int64_t>(bs, total - pos);
            if (!source->read(srcPtr.data(), n)) {
                throw RenderError("cannot read '" + o.input + "'");
            }
            if (host) {
                host->process(inPtr.data(), outPtr.data(), n, pos, schedule.block(pos, n));
            } else {
                for (int c = 0; c < outputs; ++c) {
                    std::copy_n(srcPtr[(size_t)c], n, outPtr[(size_t)c]);
                }
            }
            if (!o.output.empty()) {
                writer.write(outPtr.data(), n);
            }
            if (!o.png.empty()) {
                picture.add(srcPtr.data(), outPtr.data(), n);
                detector.add(srcPtr.data(), srcChannels, outPtr.data(), outputs, n);
            }
            progress.update(pos + n);
        }
        progress.finish();
        if (host) {
            host->suspend();
        }

        if (!o.png.empty()) {
            PictureLabels labels;
            labels.tempo = o.tempo;
            labels.sampleRate = sampleRate;
            labels.startBeat = startBeat;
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
            png.bytes = picture.png(labels, detector.departures(), error);
            if (png.bytes.empty()) {
                throw RenderError(error);
            }
        }
        if (!o.output.empty()) {
            writer.commit();
        }
        if (!o.png.empty()) {
            commitPending(png);
        }
    }
    if (!o.saveFxb.empty()) {
        commitPending(fxb);
    }
    if (!o.saveFxp.empty()) {
        commitPending(fxp);
    }
    return 0;
}

} // namespace

void requestStop() {
    gStop = 1;
}

int runCommandLine(const std::vector<std::string>& args) {
    try {
        return run(parseOptions(args));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vorlex-render: error: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlex-render: error: %s\n", e.what());
        return 1;
    }
}

} // namespace vorlex::render
