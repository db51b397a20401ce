// SPDX-License-Identifier: MIT
#include "tests/compat/compat_support.h"

#include "editions/lv2/vorlex_lv2.h"
#include "tests/clap/clap_test_host.h"
#include "tests/host/vst_test_host.h"
#include "tests/lv2/lv2_urid_map.h"
#include "tests/support/keep_pixman.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace compat {

// ------------------------------------------------------------------ inputs

const char* inputName(Input in) {
    // Builds the test sounds, brings up the plug-in as VST, LV2 or CLAP with a saved state, and
    // turns the rendered sound into text records that can be read back. openPlayer picks a loader,
    // which returns a Player with the state in place; render then feeds the input through
    // playBlocks while the player's songFrame counts on. The output goes to summarize, and
    // formatReferences and parseReferences carry summaries and parameter values to text and back.
    // presetChunk, clapStateBank and lv2StateBank take the saved data out of its container without
    // running the plug-in. Failures come back as null, false or empty bytes.
    return in == Input::Drums ? "drums" : "sine";
}

int64_t inputFrames(Input in) {
    // A 4/4 bar lasts 4 * 60 / kTempo seconds. It is cut to whole frames before the
    // multiplication, so the drums are exactly twice as long as the sine.
    const int64_t bar = static_cast<int64_t>(4 * 60 / kTempo * kRate);
    return (in == Input::Drums ? 4 : 2) * bar;
}

namespace {

// A fixed noise, the same on every machine.
struct Noise {
    // The fixed start value and the unsigned arithmetic, which wraps modulo 2^32, give a new Noise
    // the same sequence on each run. Other constants would change the drum input, and with it the
    // hash of what is rendered from it.
    uint32_t state = 0x1234567u;
    double next() {
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits, which leaves 0 to 16777215, and maps that to -1 up to just
        // below 1: 0 gives -1 and 8388608 gives 0.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

} // namespace

// Kick on every beat, snare on two and four, hats on the eighths; well below full
// scale, so that repeats mixed on top stay clear of the output limit.
Stereo makeInput(Input in) {
    const int64_t n = inputFrames(in);
    Stereo out(2, std::vector<float>(static_cast<size_t>(n)));
    if (in == Input::Sine) {
        for (int64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            out[0][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t));
            // The right channel runs half a radian ahead, so left and right differ and exchanging
            // them would change the summary.
            out[1][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t + 0.5));
        }
        return out;
    }
    Noise noise;
    const double beatFrames = 60 / kTempo * kRate;
    double lastNoise = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double beat = static_cast<double>(i) / beatFrames;
        // Counts beats from 0, so the odd numbers tested for the snare are beats two and four of
        // the bar.
        const int whole = static_cast<int>(beat);
        const double tb = (beat - whole) * 60 / kTempo; // seconds since the beat
        const double eighth = std::fmod(beat, 0.5) * 60 / kTempo;
        // The slope of the phase is the pitch: 50 + 70 * exp(-30 * tb) Hz, which falls from 120 Hz
        // at the beat towards 50 Hz. Integrating the sweep this way keeps the phase continuous,
        // where multiplying a changing frequency by the time would bend the pitch.
        const double kick = 0.35 *
                            std::sin(2 * M_PI * (50 * tb + 70 / 30.0 * (1 - std::exp(-30 * tb)))) *
                            std::exp(-9 * tb);
        // Drawn for each frame, also where no snare sounds, so that the noise at a frame depends
        // on its index and not on which drums are playing.
        const double white = noise.next();
        // The difference of neighbouring noise samples weakens the low frequencies, which leaves
        // the bright sound of a hat.
        const double hiss = white - lastNoise;
        lastNoise = white;
        const double snare =
            whole % 2 == 1
                ? (0.18 * white + 0.12 * std::sin(2 * M_PI * 190 * tb)) * std::exp(-22 * tb)
                : 0.0;
        const double hat = 0.06 * hiss * std::exp(-70 * eighth);
        out[0][i] = static_cast<float>(kick + snare + hat);
        // Snare and hat are quieter on the right, so the drum input is stereo as well.
        out[1][i] = static_cast<float>(kick + 0.9 * snare + 0.6 * hat);
    }
    return out;
}

// ------------------------------------------------------------------ states

const std::vector<StateDef>& stateDefs() {
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid.
    static const std::vector<StateDef> defs = {
        {"factory", 23, {}, {}, true},
        {"edited", 2, {11, 74}, {}, false},
        {"bank", 29, {}, {8, 31}, false},
    };
    return defs;
}

size_t valueOffset(int program, int param) {
    // Programs lie one after another, kProgramBytes apart, and a value takes 4 bytes: program 2,
    // parameter 11 is at 2 * kProgramBytes + kValuesOffset + 44. The indices are not checked here,
    // so a caller must keep them in range.
    return static_cast<size_t>(program) * kProgramBytes + kValuesOffset +
           static_cast<size_t>(param) * 4;
}

size_t controllerOffset(int program, int param) {
    // Controllers take one byte for a parameter, so parameter 11 adds 11 here where valueOffset
    // adds 44.
    return static_cast<size_t>(program) * kProgramBytes + kControllersOffset +
           static_cast<size_t>(param);
}

const char* loadName(Load l) {
    // These names are written into the reference text and matched again by parseLoad, so renaming
    // one makes records that already hold it unreadable.
    switch (l) {
    case Load::VstBank:
        return "vst-bank";
    case Load::VstProgram:
        return "vst-program";
    case Load::Fxb:
        return "fxb";
    case Load::Fxp:
        return "fxp";
    case Load::Lv2:
        return "lv2";
    case Load::Clap:
        return "clap";
    }
    return "?";
}

bool parseLoad(const std::string& s, Load& out) {
    // A new Load must be added to this list as well as to loadName, or its records can be written
    // but not parsed. On a name that matches nothing, `out` keeps its old value.
    for (Load l : {Load::VstBank, Load::VstProgram, Load::Fxb, Load::Fxp, Load::Lv2, Load::Clap}) {
        if (s == loadName(l)) {
            out = l;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, just as an empty file does. The loaders
    // further down turn empty bytes into a refusal with an error text.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Replaces what the file held. If it cannot be opened, the write fails too and the result is
    // false.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

StateFiles stateFiles(const std::string& dir, const StateDef& s) {
    // The byte members are read here at once, while the LV2 state is a directory that lilv reads
    // later, so just its path is kept.
    const std::string base = dir + "/" + s.name;
    StateFiles f;
    f.bank = readFile(base + ".bank");
    f.program = readFile(base + ".program");
    f.fxb = readFile(base + ".fxb");
    f.fxp = readFile(base + ".fxp");
    f.clap = readFile(base + ".clapstate");
    f.lv2Dir = base + ".lv2";
    return f;
}

namespace {

uint32_t bigEndian(const uint8_t* p) {
    // The casts come before the shifts because a uint8_t is promoted to a signed int, and a top
    // byte of 0x80 or more would be shifted into its sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t littleEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

} // namespace

// 'CcnK', size, 'FBCh' or 'FPCh', then the header up to the chunk's size field.
std::vector<uint8_t> presetChunk(const std::vector<uint8_t>& file, bool bank) {
    // The size field is the last four bytes of the header: offset 156 in a bank file, 56 in a
    // program file.
    const size_t header = bank ? 160 : 60;
    // The length is tested first, which keeps the two comparisons and the size read below inside
    // the data.
    if (file.size() < header || std::memcmp(file.data(), "CcnK", 4) != 0 ||
        std::memcmp(file.data() + 8, bank ? "FBCh" : "FPCh", 4) != 0) {
        return {};
    }
    const uint32_t size = bigEndian(file.data() + header - 4);
    // The chunk must fill the rest of the file exactly: a bank file of 1060 bytes has to say 900.
    // Cut files and files with bytes behind the chunk both give an empty result.
    if (size != file.size() - header) {
        return {};
    }
    return std::vector<uint8_t>(file.begin() + static_cast<long>(header), file.end());
}

// Magic "VXCS", format version, program, bank size, the bank's FNV-1a hash, then
// the bank; little-endian.
namespace {

uint32_t fnv1a32(const std::vector<uint8_t>& data) {
    uint32_t h = 2166136261u;
    for (uint8_t b : data) {
        // The xor comes before the multiplication, which is what makes it FNV-1a and not FNV-1,
        // and the product wraps at 32 bits. Both clapState and clapStateBank use it, so a change
        // here makes states saved earlier fail the check.
        h = (h ^ b) * 16777619u;
    }
    return h;
}

} // namespace

std::vector<uint8_t> clapStateBank(const std::vector<uint8_t>& state, int* program) {
    // The words sit at offsets 0, 4, 8, 12 and 16, and the bank starts at 20. The length test has
    // to stand first, since size() - 20 is unsigned and would wrap to a huge number for a shorter
    // state.
    if (state.size() < 20 || std::memcmp(state.data(), "VXCS", 4) != 0 ||
        littleEndian(state.data() + 12) != state.size() - 20) {
        return {};
    }
    std::vector<uint8_t> bank(state.begin() + 20, state.end());
    // Hashes the bank as it was read, so a changed byte gives an empty result. `program` is
    // written after this check and keeps its old value on failure.
    if (fnv1a32(bank) != littleEndian(state.data() + 16)) {
        return {};
    }
    if (program) {
        *program = static_cast<int>(littleEndian(state.data() + 8));
    }
    return bank;
}

std::vector<uint8_t> clapState(const std::vector<uint8_t>& bank, int program) {
    // The first word, stored low byte first, comes out as the bytes 56 58 43 53, which are the
    // letters VXCS that clapStateBank looks for. The order of the five words must match the
    // offsets read there.
    const uint32_t header[5] = {0x53435856u, 1u, static_cast<uint32_t>(program),
                                static_cast<uint32_t>(bank.size()), fnv1a32(bank)};
    std::vector<uint8_t> out;
    out.reserve(sizeof header + bank.size());
    for (uint32_t word : header) {
        for (int b = 0; b < 4; ++b) {
            // Shifting writes the low byte first on machines of either byte order: 1 becomes 01 00
            // 00 00.
            out.push_back(static_cast<uint8_t>(word >> (8 * b)));
        }
    }
    out.insert(out.end(), bank.begin(), bank.end());
    return out;
}

// ------------------------------------------------------------------ summary

Summary summarize(const Stereo& out) {
    Summary s;
    uint64_t h = 1469598103934665603ull; // FNV-1a over each frame's two samples
    double sum = 0;
    // Takes the length from the left channel, so `out` needs two channels, with the right one at
    // least as long.
    const size_t n = out[0].size();
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float v = out[c][i];
            uint32_t bits = 0;
            // Hashes the bit pattern and not the number, so a difference in the last bit shows,
            // and 0 and -0 count as different.
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                // Goes through the sample from its low byte up, left before right in a frame.
                // Samples, channels and bytes must keep this order for hashes from earlier records
                // to match.
                h = (h ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
            }
            s.peak = std::max(s.peak, std::fabs(v));
            sum += static_cast<double>(v) * v;
        }
    }
    s.hash = h;
    // The sum runs over both channels, hence 2 * n; empty output gives 0 and not a division by
    // zero.
    s.rms = n ? std::sqrt(sum / (2.0 * static_cast<double>(n))) : 0;
    // Eight frames just past the middle, where repeats of every state are playing.
    s.excerptAt = static_cast<int64_t>(n / 2 + 1234);
    for (int c = 0; c < 2; ++c) {
        // The bound on n keeps short renders inside the buffer. With 2469 frames the excerpt
        // starts at 1234 + 1234 = 2468 and holds one sample of each channel; with 2468 or fewer it
        // is empty. The left samples come first, then the right ones.
        for (int64_t i = s.excerptAt; i < s.excerptAt + 8 && i < static_cast<int64_t>(n); ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &out[c][static_cast<size_t>(i)], sizeof bits);
            s.excerpt.push_back(bits);
        }
    }
    return s;
}

std::string hex64(uint64_t v) {
    char text[24];
    // Pads to 16 digits, so the column keeps its width; with the closing zero that takes 17 of the
    // 24 bytes. parseReferences reads it back in base 16.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// ------------------------------------------------------------------ VST 2.4

namespace {

// Where the song stands at `frame`, as a host's time record gives it.
void timeAt(VstTimeInfo& t, int64_t frame, bool first) {
    const double pos = static_cast<double>(frame);
    // Starts from a cleared record, so fields without a value below hold zero and nothing from the
    // block before remains.
    t = VstTimeInfo{};
    t.samplePos = pos;
    t.sampleRate = kRate;
    t.nanoSeconds = pos / kRate * 1e9;
    t.ppqPos = pos * kTempo / (60.0 * kRate);
    t.tempo = kTempo;
    // Rounds down to a multiple of four beats: position 9.5 gives floor(2.375) * 4 = 8. The tiny
    // addition keeps a bar line that rounding left just under a whole number from falling into the
    // bar before.
    t.barStartPos = std::floor(t.ppqPos / 4.0 + 1e-12) * 4.0;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = kVstNanosValid | kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid |
              kVstBarsValid | kVstTimeSigValid | (first ? kVstTransportChanged : 0);
}

// Runs `frames` of `in` from `offset` through a block callback into `out`.
template <class Block> void playBlocks(const Stereo& in, int block, Stereo& out, Block&& run) {
    // `in` needs two channels of equal length and `block` must be above zero, or the loop would
    // not advance.
    const size_t n = in[0].size();
    out.assign(2, std::vector<float>(n));
    Stereo inBlock(2), outBlock;
    for (size_t at = 0; at < n; at += static_cast<size_t>(block)) {
        // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and 488. The
        // callback gets that length and must leave at least as many frames in both channels of its
        // output.
        const size_t len = std::min(n - at, static_cast<size_t>(block));
        for (int c = 0; c < 2; ++c) {
            inBlock[c].assign(in[c].begin() + static_cast<long>(at),
                              in[c].begin() + static_cast<long>(at + len));
        }
        run(inBlock, outBlock, static_cast<int64_t>(at), static_cast<uint32_t>(len));
        for (int c = 0; c < 2; ++c) {
            std::copy(outBlock[c].begin(), outBlock[c].begin() + static_cast<long>(len),
                      out[c].begin() + static_cast<long>(at));
        }
    }
}

constexpr int32_t kSeedCall = 0x566c5364; // the renderer's seeding call

class VstPlayer : public Player {
public:
    // Loads the module and sets rate and block size before a state goes in. A negative seed skips
    // the seeding call. Processing is not switched on here; resume does that, after the chunk is
    // loaded.
    bool open(const std::string& path, int64_t seed, std::string* error) {
        if (!host.load(path, error) || !host.instantiate()) {
            if (error && error->empty()) {
                *error = "no instance";
            }
            return false;
        }
        host.dispatch(effOpen);
        host.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        host.dispatch(effSetBlockSize, 0, 512);
        if (seed >= 0) {
            host.dispatch(effVendorSpecific, kSeedCall, static_cast<intptr_t>(seed));
        }
        return true;
    }
    bool loadChunk(const std::vector<uint8_t>& chunk, bool program, std::string* error) {
        // An empty chunk, as readFile gives for a missing file and presetChunk for a bad one, is
        // refused without asking the plug-in. `error` must not be null here, unlike in open.
        if (chunk.empty() || host.setChunk(chunk, program) != 1) {
            *error = std::string("the ") + (program ? "program" : "bank") + " chunk was refused";
            return false;
        }
        return true;
    }
    void resume(int block) {
        // Runs once in the life of the player, setting the block size before the mains go on. A
        // later call with another size changes nothing, so the first render or controlChange
        // decides it.
        if (!resumed) {
            host.dispatch(effSetBlockSize, 0, block);
            host.dispatch(effMainsChanged, 0, 1);
            resumed = true;
        }
    }
    void step(const Stereo& in, Stereo& out) {
        // The time record must be set before the block is processed, and songFrame moves on
        // afterwards. The count lasts across calls: a second render continues the song, and the
        // transport-changed flag is given at frame 0 alone.
        timeAt(host.timeInfo, songFrame, songFrame == 0);
        host.process(in, out);
        songFrame += static_cast<int64_t>(in[0].size());
    }
    Stereo render(const Stereo& in, int block) override {
        resume(block);
        Stereo out;
        playBlocks(in, block, out,
                   [&](const Stereo& i, Stereo& o, int64_t, uint32_t) { step(i, o); });
        return out;
    }
    std::vector<uint8_t> savedBank() override { return host.getChunk(false); }
    void controlChange(int controller, int value) override {
        resume(512);
        // 0xB0 is a control change on the first MIDI channel, at the start of the block. The 64
        // silent frames after it let the plug-in process the message, and they also move the song
        // on by 64.
        host.sendMidi({{0, 0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}});
        Stereo silence(2, std::vector<float>(64)), out;
        step(silence, out);
    }
    VstTestHost host;
    bool resumed = false;
    int64_t songFrame = 0;
};

// ------------------------------------------------------------------ LV2

// A property table the plug-in's restore reads from.
struct Property {
    std::vector<uint8_t> bytes;
    uint32_t type;
};
using PropertyTable = std::map<LV2_URID, Property>;

// Answers from the PropertyTable behind the handle. The returned pointer goes into the table's own
// bytes, so the table must stay unchanged while the restore runs. For a missing key the result is
// null and size, type and flags are left alone.
const void* retrieveProperty(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                             uint32_t* flags) {
    auto* table = static_cast<PropertyTable*>(h);
    auto it = table->find(key);
    if (it == table->end()) {
        return nullptr;
    }
    *size = it->second.bytes.size();
    *type = it->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return it->second.bytes.data();
}

template <class T> std::vector<uint8_t> bytesOf(const T& v) {
    // Copies the value in the machine's own byte order, which is how LV2 passes atom values, so T
    // must be trivially copyable.
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

class Lv2World {
public:
    explicit Lv2World(const std::string& bundle) {
        world = lilv_world_new();
        std::string dir = bundle;
        // lilv takes a bundle as a directory URI, which has to end in a slash.
        if (dir.empty() || dir.back() != '/') {
            dir += '/';
        }
        LilvNode* uri = lilv_new_file_uri(world, nullptr, dir.c_str());
        // Loads this one bundle and not the plug-ins installed on the machine, so an installed
        // copy cannot be picked in its place.
        lilv_world_load_bundle(world, uri);
        lilv_node_free(uri);
        LilvNode* pluginUri = lilv_new_uri(world, vorlex::lv2::kPluginUri);
        // Belongs to the world and ends with it; it is null when the bundle does not hold the URI,
        // which Lv2Player::open checks.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
        lilv_node_free(pluginUri);
    }
    ~Lv2World() { lilv_world_free(world); }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

class Lv2Player : public Player {
public:
    static constexpr uint32_t kAtomBytes = 8192;

    explicit Lv2Player(const std::string& bundle) : lv2(bundle) {}
    ~Lv2Player() override {
        // The instance goes first, while the world, the URID map and the port buffers it was given
        // still exist, since members are destroyed after this body. Deactivating comes before
        // freeing, and is done just if activate has run.
        if (instance) {
            if (active) {
                lilv_instance_deactivate(instance);
            }
            lilv_instance_free(instance);
        }
    }
    Lv2Player(const Lv2Player&) = delete;
    Lv2Player& operator=(const Lv2Player&) = delete;

    // Makes the instance and gives control and atom ports their memory; audio ports are sorted
    // here but connected in run. After a failure the player must not be used further, though the
    // destructor still frees an instance that was made.
    bool open(std::string* error) {
        if (!lv2.plugin) {
            *error = "lilv found no plug-in in the bundle";
            return false;
        }
        // The list ends in a null pointer, as LV2 requires. The features live in `urids`, a
        // member, so they stay valid as long as the instance does.
        const LV2_Feature* features[] = {&urids.mapFeature, &urids.unmapFeature, nullptr};
        instance = lilv_plugin_instantiate(lv2.plugin, kRate, features);
        if (!instance) {
            *error = "lilv could not instantiate the plug-in";
            return false;
        }
        keepPixmanLoaded(); // lilv unloads the module with each instance
        // Every port connected, found by its classes as a host finds them.
        const uint32_t n = lilv_plugin_get_num_ports(lv2.plugin);
        std::vector<float> mins(n), maxs(n), defs(n);
        lilv_plugin_get_port_ranges_float(lv2.plugin, mins.data(), maxs.data(), defs.data());
        LilvNode* input = lilv_new_uri(lv2.world, LILV_URI_INPUT_PORT);
        LilvNode* audio = lilv_new_uri(lv2.world, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri(lv2.world, LILV_URI_CONTROL_PORT);
        LilvNode* atom = lilv_new_uri(lv2.world, LV2_ATOM__AtomPort);
        // The tables get their full size before the loop because the plug-in receives the
        // addresses of their elements. Growing one afterwards would move the memory under
        // connected ports.
        controls.assign(n, 0.f);
        atoms.assign(n, std::vector<uint64_t>());
        symbols.assign(n, std::string());
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(lv2.plugin, i);
            symbols[i] = lilv_node_as_string(lilv_port_get_symbol(lv2.plugin, port));
            const bool in = lilv_port_is_a(lv2.plugin, port, input);
            if (lilv_port_is_a(lv2.plugin, port, audio)) {
                (in ? audioIns : audioOuts).push_back(i);
            } else if (lilv_port_is_a(lv2.plugin, port, control)) {
                // lilv reports NaN for a port without a default; such a port starts at 0.
                controls[i] = std::isnan(defs[i]) ? 0.f : defs[i];
                lilv_instance_connect_port(instance, i, &controls[i]);
            } else if (lilv_port_is_a(lv2.plugin, port, atom)) {
                // 8192 / 8 = 1024 words of 64 bits, which gives the buffer the 8-byte alignment
                // that atoms need.
                atoms[i].assign(kAtomBytes / 8, 0);
                lilv_instance_connect_port(instance, i, atoms[i].data());
                if (in) {
                    atomIns.push_back(i);
                } else {
                    atomOuts.push_back(i);
                }
            }
        }
        lilv_node_free(input);
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(atom);
        // run writes to two audio inputs and two outputs by index and forges events into the first
        // atom input, so it relies on these counts.
        if (audioIns.size() != 2 || audioOuts.size() != 2 || atomIns.empty()) {
            *error = "unexpected ports";
            return false;
        }
        clearEvents();
        return true;
    }

    // Hands the plug-in a state made in memory, without lilv's files. An empty bank leaves out
    // both the bank and its checksum, while version and program are still passed. The table lives
    // until restore returns, which covers the pointers retrieveProperty gives out.
    bool restoreBank(const std::vector<uint8_t>& bank, int program, std::string* error) {
        const auto* iface = stateInterface();
        const uint32_t atomInt = urids.id(LV2_ATOM__Int);
        // The properties a saved state of the released format holds.
        PropertyTable table;
        table[urids.id(vorlex::lv2::kStateVersionUri)] = {bytesOf(int32_t{1}), atomInt};
        if (!bank.empty()) {
            table[urids.id(vorlex::lv2::kStateBankUri)] = {bank, urids.id(LV2_ATOM__Chunk)};
            // The checksum is stored as a signed atom Int with the same bits: a CRC of 0xFFFFFFFF
            // is saved as -1.
            const auto sum = static_cast<int32_t>(
                crc32(crc32(0, Z_NULL, 0), bank.data(), static_cast<uInt>(bank.size())));
            table[urids.id(vorlex::lv2::kStateChecksumUri)] = {bytesOf(sum), atomInt};
        }
        table[urids.id(vorlex::lv2::kStateProgramUri)] = {bytesOf(int32_t{program}), atomInt};
        if (!iface || iface->restore(lilv_instance_get_handle(instance), retrieveProperty, &table,
                                     0, nullptr) != LV2_STATE_SUCCESS) {
            *error = "the plug-in refused the state";
            return false;
        }
        return true;
    }

    bool restoreFile(const std::string& dir, std::string* error) {
        const std::string path = dir + "/state.ttl";
        LilvState* state = lilv_state_new_from_file(lv2.world, &urids.map, nullptr, path.c_str());
        if (!state) {
            *error = "lilv could not read " + path;
            return false;
        }
        // lilv passes the plug-in's properties to its restore and calls the lambda for port
        // values. Those are written into `controls`, which the ports are already connected to, so
        // the next run sees them. Values of another type or size are skipped.
        lilv_state_restore(
            state, instance,
            [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
                auto* self = static_cast<Lv2Player*>(user);
                if (type != self->urids.id(LV2_ATOM__Float) || size != sizeof(float)) {
                    return;
                }
                for (size_t i = 0; i < self->symbols.size(); ++i) {
                    if (self->symbols[i] == symbol) {
                        std::memcpy(&self->controls[i], value, sizeof(float));
                    }
                }
            },
            this, 0, nullptr);
        lilv_state_free(state);
        return true;
    }

    bool save(const std::string& dir, std::string* error) {
        // The counterpart of restoreFile: lilv asks the plug-in for its properties and the lambda
        // for port values, then writes state.ttl into `dir`. Files that belong to the state go to
        // the same directory.
        LilvState* state = lilv_state_new_from_instance(
            lv2.plugin, instance, &urids.map, nullptr, dir.c_str(), dir.c_str(), dir.c_str(),
            [](const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
                auto* self = static_cast<Lv2Player*>(user);
                for (size_t i = 0; i < self->symbols.size(); ++i) {
                    // Atom ports have a buffer here and are passed over, since their contents are
                    // events and not a value to save.
                    if (self->symbols[i] == symbol && self->atoms[i].empty()) {
                        *size = sizeof(float);
                        *type = self->urids.id(LV2_ATOM__Float);
                        return &self->controls[i];
                    }
                }
                return nullptr;
            },
            this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        if (!state) {
            *error = "lilv made no state";
            return false;
        }
        // Needs the unmap side as well, to turn the numeric ids in the state back into URIs for
        // the text.
        const int status = lilv_state_save(lv2.world, &urids.map, &urids.unmap, state, nullptr,
                                           dir.c_str(), "state.ttl");
        lilv_state_free(state);
        if (status != 0) {
            *error = "lilv could not save the state";
            return false;
        }
        return true;
    }

    void activate() {
        if (!active) {
            lilv_instance_activate(instance);
            active = true;
        }
    }

    void clearEvents() {
        for (uint32_t i : atomIns) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].data());
            // An atom's size leaves out its own header, so a sequence without events has just the
            // size of its body struct. Unit 0 means that event times are in frames.
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->atom.type = urids.id(LV2_ATOM__Sequence);
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        for (uint32_t i : atomOuts) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].data());
            // An output port tells the plug-in its room this way: a Chunk of 8192 - 8 = 8184
            // bytes. The plug-in writes its own header over it, so this is set again before each
            // run.
            seq->atom.size = kAtomBytes - sizeof(LV2_Atom);
            seq->atom.type = urids.id(LV2_ATOM__Chunk);
        }
    }

    // One run; the first carries the song's start, later ones follow on.
    void run(const Stereo& in, Stereo& out, uint32_t frames, const uint8_t* midi) {
        clearEvents();
        // Other blocks keep the empty sequence from clearEvents. The forge writes over that header
        // when there is a position or a message to send.
        if (songFrame == 0 || midi) {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init(&forge, &urids.map);
            lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atoms[atomIns[0]].data()),
                                      kAtomBytes);
            LV2_Atom_Forge_Frame seq;
            lv2_atom_forge_sequence_head(&forge, &seq, 0);
            // Sends the position at the song's start alone: rolling at speed 1 from bar 0, in 4/4
            // at kTempo. Later blocks carry none, so the plug-in has to count on from here.
            if (songFrame == 0) {
                LV2_Atom_Forge_Frame obj;
                lv2_atom_forge_frame_time(&forge, 0);
                lv2_atom_forge_object(&forge, &obj, 0, urids.id(LV2_TIME__Position));
                lv2_atom_forge_key(&forge, urids.id(LV2_TIME__frame));
                lv2_atom_forge_long(&forge, 0);
                lv2_atom_forge_key(&forge, urids.id(LV2_TIME__speed));
                lv2_atom_forge_float(&forge, 1);
                lv2_atom_forge_key(&forge, urids.id(LV2_TIME__bar));
                lv2_atom_forge_long(&forge, 0);
                lv2_atom_forge_key(&forge, urids.id(LV2_TIME__barBeat));
                lv2_atom_forge_float(&forge, 0);
                lv2_atom_forge_key(&forge, urids.id(LV2_TIME__beatUnit));
                lv2_atom_forge_int(&forge, 4);
                lv2_atom_forge_key(&forge, urids.id(LV2_TIME__beatsPerBar));
                lv2_atom_forge_float(&forge, 4);
                lv2_atom_forge_key(&forge, urids.id(LV2_TIME__beatsPerMinute));
                lv2_atom_forge_float(&forge, static_cast<float>(kTempo));
                lv2_atom_forge_pop(&forge, &obj);
            }
            if (midi) {
                lv2_atom_forge_frame_time(&forge, 0);
                // The header names the true size, 3 bytes; lv2_atom_forge_write then pads the body
                // to 8, so what follows in the sequence stays aligned. Position and message share
                // frame 0, with the position first. `midi` must point to at least 3 bytes.
                lv2_atom_forge_atom(&forge, 3, urids.id(LV2_MIDI__MidiEvent));
                lv2_atom_forge_write(&forge, midi, 3);
            }
            lv2_atom_forge_pop(&forge, &seq);
        }
        // Copies the input because a port takes a non-const pointer, while `in` belongs to the
        // caller.
        inL.assign(in[0].begin(), in[0].begin() + frames);
        inR.assign(in[1].begin(), in[1].begin() + frames);
        out.assign(2, std::vector<float>(frames));
        // Connected again for each run: the assigns above may have moved the buffers, and the
        // output vector can be another one each time.
        lilv_instance_connect_port(instance, audioIns[0], inL.data());
        lilv_instance_connect_port(instance, audioIns[1], inR.data());
        lilv_instance_connect_port(instance, audioOuts[0], out[0].data());
        lilv_instance_connect_port(instance, audioOuts[1], out[1].data());
        lilv_instance_run(instance, frames);
        songFrame += frames;
    }

    Stereo render(const Stereo& in, int block) override {
        activate();
        Stereo out;
        playBlocks(in, block, out, [&](const Stereo& i, Stereo& o, int64_t, uint32_t frames) {
            run(i, o, frames, nullptr);
        });
        return out;
    }

    std::vector<uint8_t> savedBank() override {
        PropertyTable table;
        const auto* iface = stateInterface();
        if (!iface) {
            return {};
        }
        iface->save(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
               uint32_t) {
                const auto* b = static_cast<const uint8_t*>(value);
                (*static_cast<PropertyTable*>(h))[key] = {std::vector<uint8_t>(b, b + size), type};
                return LV2_STATE_SUCCESS;
            },
            &table, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        // operator[] adds an empty entry for a plug-in that stored no bank, so the result is then
        // an empty vector.
        return table[urids.id(vorlex::lv2::kStateBankUri)].bytes;
    }

    void controlChange(int controller, int value) override {
        activate();
        const uint8_t midi[3] = {0xB0, static_cast<uint8_t>(controller),
                                 static_cast<uint8_t>(value)};
        // The message needs a run to reach the plug-in, so 64 frames of silence go with it and
        // move the song on. If this is the player's first run, it carries the start position as
        // well.
        Stereo silence(2, std::vector<float>(64)), out;
        run(silence, out, 64, midi);
    }

    const LV2_State_Interface* stateInterface() const {
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    Lv2World lv2;
    UridMap urids;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<std::string> symbols;
    std::vector<uint32_t> audioIns, audioOuts, atomIns, atomOuts;
    std::vector<float> inL, inR;
    int64_t songFrame = 0;
};

// ------------------------------------------------------------------ CLAP

class ClapPlayer : public Player {
public:
    // `error` must not be null: when creation fails, it is read to see whether the host has
    // already given a reason.
    bool open(const std::string& path, std::string* error) {
        if (!host.load(path, error) || !host.create()) {
            if (error->empty()) {
                *error = "no CLAP instance";
            }
            return false;
        }
        return true;
    }
    bool load(const std::vector<uint8_t>& bytes, std::string* error) {
        const auto* state = host.ext<clap_plugin_state>(CLAP_EXT_STATE);
        Reader r{bytes, 0};
        clap_istream in{&r, [](const clap_istream* s, void* buf, uint64_t size) -> int64_t {
                            auto* self = static_cast<Reader*>(s->ctx);
                            // Copies at most what is left, so a read at the end returns 0, which
                            // CLAP takes as the end of the stream.
                            const size_t n = std::min<size_t>(size, self->data.size() - self->pos);
                            std::memcpy(buf, self->data.data() + self->pos, n);
                            self->pos += n;
                            return static_cast<int64_t>(n);
                        }};
        if (!state || bytes.empty() || !state->load(host.plugin(), &in)) {
            *error = "the CLAP state was refused";
            return false;
        }
        return true;
    }
    std::vector<uint8_t> save() {
        const auto* state = host.ext<clap_plugin_state>(CLAP_EXT_STATE);
        std::vector<uint8_t> bytes;
        clap_ostream out{&bytes,
                         [](const clap_ostream* s, const void* buf, uint64_t size) -> int64_t {
                             auto* b = static_cast<std::vector<uint8_t>*>(s->ctx);
                             const auto* p = static_cast<const uint8_t*>(buf);
                             b->insert(b->end(), p, p + size);
                             // Reports the full size as written, so the plug-in has no reason to
                             // send a part again.
                             return static_cast<int64_t>(size);
                         }};
        if (!state || !state->save(host.plugin(), &out)) {
            return {};
        }
        return bytes;
    }
    void activate() {
        if (!active) {
            // 512 is the largest block the plug-in is told to expect, so render must be given
            // blocks of 512 frames or fewer. If activation fails, `active` stays false and the
            // next call tries again.
            active = host.activate(kRate, 512);
        }
    }
    void step(const Stereo& in, Stereo& out, uint32_t frames, const EventList& events) {
        // The song position in beats: kRate * 60 frames make a minute and give kTempo beats. It is
        // taken before songFrame moves on, so it describes the first frame of the block.
        const double beats = static_cast<double>(songFrame) * kTempo / (60.0 * kRate);
        const clap_event_transport t = makeTransport(beats, kTempo);
        host.process(in, out, events, &t, nullptr, frames);
        songFrame += frames;
    }
    Stereo render(const Stereo& in, int block) override {
        activate();
        Stereo out;
        const EventList none;
        playBlocks(in, block, out, [&](const Stereo& i, Stereo& o, int64_t, uint32_t frames) {
            step(i, o, frames, none);
        });
        return out;
    }
    // Goes through clapStateBank, so a saved state with a wrong size or hash shows up here as an
    // empty bank.
    std::vector<uint8_t> savedBank() override { return clapStateBank(save()); }
    void controlChange(int controller, int value) override {
        activate();
        EventList events;
        events.midi(0, 0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value));
        Stereo silence(2, std::vector<float>(64)), out;
        step(silence, out, 64, events);
    }

    struct Reader {
        // A reference and not a copy, so the bytes must outlive the reader; in load both last for
        // the whole call.
        const std::vector<uint8_t>& data;
        size_t pos;
    };
    ClapTestHost host;
    bool active = false;
    int64_t songFrame = 0;
};

} // namespace

std::unique_ptr<Player> openVstWithBank(const Paths& paths, const std::vector<uint8_t>& bank,
                                        int program, int64_t seed, std::string* error) {
    auto p = std::make_unique<VstPlayer>();
    if (!p->open(paths.vst, seed, error) || !p->loadChunk(bank, false, error)) {
        return nullptr;
    }
    // Comes after the bank is loaded, so that the number picks a program from that bank.
    p->host.dispatch(effSetProgram, 0, program);
    return p;
}

std::unique_ptr<Player> openLv2WithBank(const Paths& paths, const std::vector<uint8_t>& bank,
                                        int program, std::string* error) {
    auto p = std::make_unique<Lv2Player>(paths.lv2Bundle);
    // The program travels inside the restored state here, where the VST loader selects it with a
    // separate call.
    if (!p->open(error) || !p->restoreBank(bank, program, error)) {
        return nullptr;
    }
    return p;
}

std::unique_ptr<Player> openClapWithState(const Paths& paths, const std::vector<uint8_t>& state,
                                          std::string* error) {
    auto p = std::make_unique<ClapPlayer>();
    // The program is part of the CLAP state's header, so there is no argument for it; clapState
    // builds a state with another one.
    if (!p->open(paths.clap, error) || !p->load(state, error)) {
        return nullptr;
    }
    return p;
}

std::unique_ptr<Player> openPlayer(const Paths& paths, Load load, const StateFiles& files,
                                   const StateDef& def, int program, std::string* error,
                                   int64_t seed) {
    // A seeded state replaces the caller's seed with 1. The seed reaches the VST loads; the LV2
    // and CLAP branches do not use it.
    if (def.seeded) {
        seed = 1;
    }
    // A negative program means the state's own. `current` matters for the two bank loads; the
    // other kinds take the program from their data.
    const int current = program >= 0 ? program : def.program;
    switch (load) {
    case Load::VstBank:
        return openVstWithBank(paths, files.bank, current, seed, error);
    case Load::Fxb: {
        const std::vector<uint8_t> chunk = presetChunk(files.fxb, true);
        if (chunk.empty()) {
            *error = "not a bank file";
            return nullptr;
        }
        return openVstWithBank(paths, chunk, current, seed, error);
    }
    case Load::VstProgram:
    case Load::Fxp: {
        // An .fxp file that presetChunk rejects gives an empty chunk, which loadChunk below
        // refuses with its own error text.
        const std::vector<uint8_t> chunk =
            load == Load::Fxp ? presetChunk(files.fxp, false) : files.program;
        auto p = std::make_unique<VstPlayer>();
        if (!p->open(paths.vst, seed, error) || !p->loadChunk(chunk, true, error)) {
            return nullptr;
        }
        return p;
    }
    case Load::Lv2: {
        auto p = std::make_unique<Lv2Player>(paths.lv2Bundle);
        if (!p->open(error) || !p->restoreFile(files.lv2Dir, error)) {
            return nullptr;
        }
        return p;
    }
    case Load::Clap:
        return openClapWithState(paths, files.clap, error);
    }
    return nullptr;
}

bool saveLv2State(Player& lv2, const std::string& dir, std::string* error) {
    // The cast is not checked at run time, so the player must come from an LV2 loader; another
    // kind would be undefined behaviour. The same holds for the VST and CLAP helpers below, each
    // with its own kind.
    return static_cast<Lv2Player&>(lv2).save(dir, error);
}

std::vector<uint8_t> vstProgramChunk(Player& vst) {
    return static_cast<VstPlayer&>(vst).host.getChunk(true);
}

std::vector<uint8_t> saveClapState(Player& clap) {
    return static_cast<ClapPlayer&>(clap).save();
}

std::vector<double> parameterValues(Player& p) {
    std::vector<double> values;
    // Finds out the real type at run time, so any Player may be passed. An LV2 player matches
    // neither branch and gives an empty list.
    if (auto* vst = dynamic_cast<VstPlayer*>(&p)) {
        for (int k = 0; k < kNumParams; ++k) {
            values.push_back(vst->host.getParameter(k));
        }
    } else if (auto* clap = dynamic_cast<ClapPlayer*>(&p)) {
        for (int k = 0; k < kNumParams; ++k) {
            values.push_back(clap->host.value(static_cast<clap_id>(k)));
        }
    }
    return values;
}

// ------------------------------------------------------------------ LV2 Turtle

namespace {

// Reads the properties lilv hands a restore, without any plug-in: a descriptor
// of our own whose state interface only copies them out.
struct TurtleReader {
    UridMap* urids = nullptr;
    std::vector<uint8_t> bank;
    // Stays -1 when the state holds no program or one that is not four bytes long.
    int program = -1;
};
// The restore callback gets a null instance handle here, so this pointer is how it finds its
// reader. It is set just around lilv_state_restore, and being thread_local it keeps readers on
// different threads apart.
thread_local TurtleReader* tReader = nullptr;

LV2_State_Status readerRestore(LV2_Handle, LV2_State_Retrieve_Function retrieve,
                               LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
    TurtleReader& r = *tReader;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    if (const void* bank =
            retrieve(handle, r.urids->id(vorlex::lv2::kStateBankUri), &size, &type, &flags)) {
        // Copies the bytes, since the pointer belongs to the lilv state, which is freed before the
        // bank is returned. `size` is used again for the program below.
        r.bank.assign(static_cast<const uint8_t*>(bank), static_cast<const uint8_t*>(bank) + size);
    }
    const void* program =
        retrieve(handle, r.urids->id(vorlex::lv2::kStateProgramUri), &size, &type, &flags);
    if (program && size == sizeof(int32_t)) {
        int32_t v = 0;
        std::memcpy(&v, program, sizeof v);
        r.program = v;
    }
    return LV2_STATE_SUCCESS;
}

const void* readerExtension(const char* uri) {
    static const LV2_State_Interface iface = {nullptr, readerRestore};
    // Offers the state interface alone, with no save function, and answers null to other URIs.
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &iface : nullptr;
}

} // namespace

std::vector<uint8_t> lv2StateBank(const std::string& dir, int* program, std::string* error) {
    LilvWorld* world = lilv_world_new();
    UridMap urids;
    const std::string path = dir + "/state.ttl";
    LilvState* state = lilv_state_new_from_file(world, &urids.map, nullptr, path.c_str());
    TurtleReader reader;
    reader.urids = &urids;
    if (state) {
        LV2_Descriptor descriptor{};
        descriptor.URI = vorlex::lv2::kPluginUri;
        descriptor.extension_data = readerExtension;
        // An instance made by hand from the descriptor, with no plug-in loaded. It lives on the
        // stack and must not go to lilv_instance_free.
        LilvInstance instance{&descriptor, nullptr, nullptr};
        tReader = &reader;
        // The null callback leaves port values aside; just the properties reach readerRestore.
        lilv_state_restore(state, &instance, nullptr, nullptr, 0, nullptr);
        tReader = nullptr;
        lilv_state_free(state);
    } else {
        *error = "lilv could not read " + path;
    }
    // The state is freed before the world it was read with. When the file could not be read, the
    // function still gets here and returns an empty bank, with -1 as program.
    lilv_world_free(world);
    if (program) {
        *program = reader.program;
    }
    return reader.bank;
}

// ------------------------------------------------------------------ records

namespace {

std::string floatBits(double v) {
    // Narrows to float first, which loses nothing for values that began as floats. 1.0 gives
    // 3f800000, and bitsToFloat turns that back into the same number.
    const auto f = static_cast<float>(v);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    char text[12];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

} // namespace

std::string formatReferences(const References& r) {
    // Writes one record to a line with fields split by spaces, so a state's name must not contain
    // one. The order of the fields has to match parseReferences, which skips the lines starting
    // with #.
    std::ostringstream o;
    o << "# Saved states and their sound, made from commit " << r.commit
      << " by vorlex-compat-fixtures.\n"
      << "commit " << r.commit << "\n"
      << "# render STATE LOAD PROGRAM INPUT BLOCK HASH PEAK RMS EXCERPT-FRAME EXCERPT...\n";
    char num[64];
    for (const RenderRef& ref : r.renders) {
        const Summary& s = ref.summary;
        o << "render " << ref.state << ' ' << loadName(ref.load) << ' ' << ref.program << ' '
          << inputName(ref.input) << ' ' << ref.block << ' ' << hex64(s.hash);
        // Nine significant digits bring a float back exactly, so the peak survives the round trip.
        // The rms is a double and is rounded by it, so compare a parsed one with a tolerance.
        std::snprintf(num, sizeof num, " %.9g %.9g %lld", static_cast<double>(s.peak), s.rms,
                      static_cast<long long>(s.excerptAt));
        o << num;
        for (uint32_t e : s.excerpt) {
            std::snprintf(num, sizeof num, " %08x", e);
            o << num;
        }
        o << '\n';
    }
    o << "# vst-values STATE: getParameter of the 40 ids after loading the bank (float bits)\n";
    for (const auto& [state, values] : r.vstValues) {
        o << "vst-values " << state;
        for (double v : values) {
            o << ' ' << floatBits(v);
        }
        o << '\n';
    }
    o << "# clap-values STATE: the 40 values after loading the CLAP state\n";
    for (const auto& [state, values] : r.clapValues) {
        o << "clap-values " << state;
        for (double v : values) {
            // %a writes the double in hexadecimal, which keeps its bits: 0.5 becomes 0x1p-1.
            std::snprintf(num, sizeof num, " %a", v);
            o << num;
        }
        o << '\n';
    }
    o << "# learned STATE VALUE: the bound parameter after its controller sends 96\n";
    for (const auto& [state, value] : r.learned) {
        o << "learned " << state << ' ' << floatBits(value) << '\n';
    }
    return o.str();
}

namespace {

float bitsToFloat(const std::string& hex) {
    // stoul throws on text that is not a number, which the catch in parseReferences turns into an
    // error.
    const auto bits = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

bool parseReferences(const std::string& text, References& out, std::string* error) {
    // Adds to `out` without clearing it, so pass an empty one. After a failure it still holds the
    // records read before the bad line.
    std::istringstream lines(text);
    std::string line;
    try {
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream f(line);
            std::string kind;
            f >> kind;
            if (kind == "commit") {
                f >> out.commit;
            } else if (kind == "render") {
                RenderRef r;
                std::string load, input, hash;
                // The hash is read as text because it is hexadecimal, while the stream would read
                // a number as decimal.
                f >> r.state >> load >> r.program >> input >> r.block >> hash >> r.summary.peak >>
                    r.summary.rms >> r.summary.excerptAt;
                if (!parseLoad(load, r.load) || (input != "drums" && input != "sine")) {
                    throw std::runtime_error(line);
                }
                r.input = input == "drums" ? Input::Drums : Input::Sine;
                r.summary.hash = std::stoull(hash, nullptr, 16);
                std::string e;
                // Reads to the end of the line, so an excerpt may have any length, also none.
                while (f >> e) {
                    r.summary.excerpt.push_back(static_cast<uint32_t>(std::stoul(e, nullptr, 16)));
                }
                out.renders.push_back(r);
            } else if (kind == "vst-values" || kind == "clap-values") {
                std::string state, v;
                f >> state;
                std::vector<double> values;
                while (f >> v) {
                    // Values are read as text first: std::stod understands the hexadecimal form
                    // from %a, which stream input to a double does not do reliably.
                    values.push_back(kind == "vst-values" ? bitsToFloat(v) : std::stod(v));
                }
                (kind == "vst-values" ? out.vstValues : out.clapValues).emplace_back(state, values);
            } else if (kind == "learned") {
                std::string state, v;
                f >> state >> v;
                out.learned.emplace_back(state, bitsToFloat(v));
            } else {
                // An unknown first word fails the whole parse, so a new kind of record has to be
                // added here together with its writer.
                throw std::runtime_error(line);
            }
        }
    } catch (const std::exception& e) {
        *error = std::string("bad reference line: ") + e.what();
        return false;
    }
    return true;
}

} // namespace compat
