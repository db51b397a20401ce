// SPDX-License-Identifier: MIT
// vorlex-compat-fixtures: saves the states of tests/compat/fixtures with a given
// build's binaries, as a user's hosts would, and records how each one sounds.
//
//   vorlex-compat-fixtures --build DIR --commit HASH --out DIR
//
// DIR holds that build's Vorlex.so, Vorlex.lv2, Vorlex.clap and vorlex-render.
#include "tests/compat/compat_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace compat;

namespace {

// Every failure in this program ends here, with status 1. std::exit skips the destructors of the
// callers' locals and nothing is tidied up, so files already written stay in the output directory.
// Since it never returns, callers go on to use a pointer right after their null check.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "vorlex-compat-fixtures: %s\n", why.c_str());
    std::exit(1);
}

// Wraps the text in single quotes, inside which a POSIX shell expands nothing. A quote in the text
// has to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Only the renderer's path is quoted here. args reaches the shell as it is, so callers must pass
// each path in it through shellQuoted. Any nonzero result from std::system stops the run,
// including the -1 it returns when no shell could be started.
void runRenderer(const std::string& renderer, const std::string& args) {
    const std::string command = shellQuoted(renderer) + " -q " + args;
    if (std::system(command.c_str()) != 0) {
        fail("failed: " + command);
    }
}

// --set arguments for one program: id=value on the VST scale.
std::string settings(const std::vector<std::pair<int, double>>& values) {
    std::string s;
    char text[48];
    for (const auto& [id, v] : values) {
        // Each setting starts with a space, so the result can follow a program number directly:
        // {2, 0.25} gives " --set 2=0.25". Six significant digits hold every value in the tables
        // above exactly as written.
        std::snprintf(text, sizeof text, " --set %d=%.6g", id, v);
        s += text;
    }
    return s;
}

// The edited program: every one of ids 0-23 away from its default, random
// choices held so that each bar replays the same draws, Mix mode.
const std::vector<std::pair<int, double>> kEdited = {
    {0, 0.3},  {1, 1},    {2, 0.25}, {3, 0.2},  {4, 0.3},   {5, 0.8},  {6, 0.15}, {7, 1},
    {8, 0.35}, {9, 1},    {10, 1},   {11, 0.8}, {12, 0.2},  {13, 0.9}, {14, 0.3}, {15, 1},
    {16, 0.4}, {17, 0.3}, {18, 0.7}, {19, 1},   {20, 0.85}, {21, 0.7}, {22, 0.2}, {23, 0},
    {24, 1},   {25, 0},   {26, 1},   {27, 1},   {28, 0},    {29, 1},   {30, 0},   {31, 1},
    {32, 1},   {33, 0},   {34, 1},   {35, 0},   {36, 1},    {37, 1},   {38, 0},   {39, 1}};

// Three programs of one bank; between them the trigger steps the edited program leaves off.
const std::vector<std::pair<int, std::vector<std::pair<int, double>>>> kBankEdits = {
    {8, {{9, 1}, {21, 0.7}, {25, 1}, {28, 1}, {30, 1}}},
    {31, {{0, 0.7}, {5, 1}, {9, 1}, {24, 1}, {33, 1}}},
    {29, {{9, 1}, {23, 1}, {33, 1}, {35, 1}, {38, 1}, {21, 0.9}}},
};

// Writes a .fxb and .fxp pair under each of the names factory, edited and bank. makeStates later
// looks for a .fxb under each state's name, so these names and those in stateDefs() have to agree.
void makePresetFiles(const std::string& renderer, const std::string& out) {
    const std::string f = out + "/factory", e = out + "/edited", b = out + "/bank";
    runRenderer(renderer, "--program 23 --save-fxb " + shellQuoted(f + ".fxb") + " --save-fxp " +
                              shellQuoted(f + ".fxp"));
    runRenderer(renderer, "--program 2" + settings(kEdited) + " --save-fxb " +
                              shellQuoted(e + ".fxb") + " --save-fxp " + shellQuoted(e + ".fxp"));
    std::string previous;
    // One renderer run edits one program, so the bank is built as a chain: program 8 goes into
    // bank-step0.fxb, that file plus program 31 into bank-step1.fxb, and that plus program 29 into
    // bank.fxb. Without loading the previous step, each run would lose the earlier edits.
    for (size_t i = 0; i < kBankEdits.size(); ++i) {
        const bool last = i + 1 == kBankEdits.size();
        const std::string next =
            last ? b + ".fxb" : out + "/bank-step" + std::to_string(i) + ".fxb";
        std::string args = previous.empty() ? "" : "--load-fxb " + shellQuoted(previous) + " ";
        args += "--program " + std::to_string(kBankEdits[i].first) +
                settings(kBankEdits[i].second) + " --save-fxb " + shellQuoted(next);
        if (last) {
            args += " --save-fxp " + shellQuoted(b + ".fxp");
        }
        runRenderer(renderer, args);
        // The previous step can go only now, after the renderer has read it. The final bank.fxb
        // survives because the loop ends before it could become a previous step to delete.
        if (!previous.empty()) {
            fs::remove(previous);
        }
        previous = next;
    }
}

Stereo oneBar(Input in) {
    Stereo s = makeInput(in);
    for (auto& c : s) {
        // The length comes from the drum input whichever input is asked for, so a sine bar and a
        // drum bar have the same number of frames.
        c.resize(static_cast<size_t>(inputFrames(Input::Drums) / 4));
    }
    return s;
}

// The session: the bank in each edition, played for a bar, then saved by it.
void makeStates(const Paths& paths, const std::string& out) {
    for (const StateDef& def : stateDefs()) {
        const std::string base = out + "/" + def.name;
        std::vector<uint8_t> bank = presetChunk(readFile(base + ".fxb"), true);
        // The controller's number is written into the bank by offset below, so the size has to be
        // right first. An empty or shortened chunk stops here.
        if (bank.size() != static_cast<size_t>(kBankBytes)) {
            fail(base + ".fxb holds no bank");
        }
        if (def.binding.param >= 0) {
            // What a learn leaves in the program: the controller's number in its slot.
            bank[controllerOffset(def.program, def.binding.param)] =
                static_cast<uint8_t>(def.binding.controller);
        }
        std::string error;
        auto vst = openVstWithBank(paths, bank, def.program, 1, &error);
        if (!vst) {
            fail(error);
        }
        vst->render(oneBar(Input::Drums), 512);
        // This bank, saved after playing and not the one read from the .fxb, is the reference for
        // the rest of the loop: LV2 and CLAP are both opened with it and must give back the same
        // bytes.
        const std::vector<uint8_t> saved = vst->savedBank();
        if (!writeFile(base + ".bank", saved) ||
            !writeFile(base + ".program", vstProgramChunk(*vst))) {
            fail("cannot write " + base);
        }

        auto lv2 = openLv2WithBank(paths, saved, def.program, &error);
        if (!lv2) {
            fail(error);
        }
        lv2->render(oneBar(Input::Drums), 512);
        // Clears what an earlier run left in the state directory, so that the new state isn't
        // mixed with old files. The directory must exist again before saveLv2State writes to it.
        fs::remove_all(base + ".lv2");
        fs::create_directories(base + ".lv2");
        if (!saveLv2State(*lv2, base + ".lv2", &error)) {
            fail(error);
        }
        int program = -1;
        // The bank is read on the left of ||, which fills in program before the right side
        // compares it. Both must match: the right bank with another program selected is still a
        // failure.
        if (lv2StateBank(base + ".lv2", &program, &error) != saved || program != def.program) {
            fail(def.name + std::string(": the LV2 state holds another bank or program"));
        }

        auto clap = openClapWithState(paths, clapState(saved, def.program), &error);
        if (!clap) {
            fail(error);
        }
        clap->render(oneBar(Input::Drums), 512);
        const std::vector<uint8_t> clapBytes = saveClapState(*clap);
        if (clapStateBank(clapBytes, &program) != saved || program != def.program) {
            fail(def.name + std::string(": the CLAP state holds another bank or program"));
        }
        writeFile(base + ".clapstate", clapBytes);
    }
}

// Largest absolute sample difference over both channels; 0.5 against -0.25 counts as 0.75. The
// loop runs over a's length, so b needs at least as many frames in each channel.
double largestChange(const Stereo& a, const Stereo& b) {
    double d = 0;
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < a[c].size(); ++i) {
            d = std::max(d, std::fabs(static_cast<double>(a[c][i]) - b[c][i]));
        }
    }
    return d;
}

// Plays each state through each way of loading it, with both inputs and two block sizes, and
// records a summary of each render. An unseeded state with no other programs has 6 plays, so 6 x 2
// x 2 = 24 records, each rendered twice to check that the seed has no effect.
void makeReferences(const Paths& paths, const std::string& out, References& refs) {
    const Stereo inputs[2] = {makeInput(Input::Drums), makeInput(Input::Sine)};
    for (const StateDef& def : stateDefs()) {
        const StateFiles files = stateFiles(out, def);
        std::vector<std::pair<Load, int>> plays;
        for (Load l :
             {Load::VstBank, Load::VstProgram, Load::Fxb, Load::Fxp, Load::Lv2, Load::Clap}) {
            // A seeded state is played only through the four VST-side loads; its LV2 and CLAP
            // plays are left out.
            if (!def.seeded || l == Load::VstBank || l == Load::VstProgram || l == Load::Fxb ||
                l == Load::Fxp) {
                // -1 marks a play that asks for no particular program, unlike those added from
                // def.otherPrograms below.
                plays.emplace_back(l, -1);
            }
        }
        for (int p : def.otherPrograms) {
            plays.emplace_back(Load::VstBank, p);
        }
        for (const auto& [load, program] : plays) {
            for (Input input : {Input::Drums, Input::Sine}) {
                for (int block : {512, 100}) {
                    const Stereo& in = inputs[input == Input::Drums ? 0 : 1];
                    std::string error;
                    auto a = openPlayer(paths, load, files, def, program, &error);
                    if (!a) {
                        fail(def.name + std::string(" ") + loadName(load) + ": " + error);
                    }
                    const Stereo first = a->render(in, block);
                    // A second instance draws from other seeds: the state must not care.
                    auto b = openPlayer(paths, load, files, def, program, &error, 99);
                    const Summary s = summarize(first);
                    const std::string what = def.name + std::string(" ") + loadName(load) + " " +
                                             std::to_string(program) + " " + inputName(input) +
                                             " " + std::to_string(block);
                    if (!b || summarize(b->render(in, block)).hash != s.hash) {
                        fail(what + ": the output depends on the instance's seed");
                    }
                    // The bound itself is refused: a peak of 0.95 fails and 0.94 passes.
                    if (s.peak >= 0.95f) {
                        fail(what + ": peak " + std::to_string(s.peak) + " is too near the limit");
                    }
                    const double change = largestChange(first, in);
                    std::printf("%-40s peak %.3f rms %.4f largest change %.3f\n", what.c_str(),
                                static_cast<double>(s.peak), s.rms, change);
                    // A state that leaves the sound almost as it was would make a weak reference,
                    // because a player that ignored the state could nearly match it. A largest
                    // change of 0.004 is refused.
                    if (change < 0.01) {
                        fail(what + ": the state barely changes the input");
                    }
                    refs.renders.push_back({def.name, load, program, input, block, s});
                }
            }
        }
        std::string error;
        auto vst = openPlayer(paths, Load::VstBank, files, def, -1, &error);
        const std::vector<double> values = parameterValues(*vst);
        // The middle range of parameter 23 is refused, lower bound included: 0.25 fails, while
        // 0.75 passes, as do the 0 and 1 used in the preset tables.
        if (values[23] >= 0.25 && values[23] < 0.75) {
            fail(def.name + std::string(" is in Duck mode"));
        }
        refs.vstValues.emplace_back(def.name, values);
        auto clap = openPlayer(paths, Load::Clap, files, def, -1, &error);
        refs.clapValues.emplace_back(def.name, parameterValues(*clap));
        if (def.binding.param >= 0) {
            // The values were copied before this message, so the recorded table shows the state as
            // loaded and moved shows the effect of the controller alone. The comparison is exact,
            // so a parameter that already sits where 96 puts it counts as unmoved.
            vst->controlChange(def.binding.controller, 96);
            const double moved = parameterValues(*vst)[static_cast<size_t>(def.binding.param)];
            if (moved == values[static_cast<size_t>(def.binding.param)]) {
                fail(def.name + std::string(": the learned controller moves nothing"));
            }
            refs.learned.emplace_back(def.name, moved);
        }
    }
}

// Writes a 44-byte header and then the interleaved samples. Ten frames take 80 data bytes, which
// gives a RIFF size of 116 and a file of 124 bytes.
void writeFloatWav(const std::string& path, const Stereo& s) {
    const auto frames = static_cast<uint32_t>(s[0].size());
    const uint32_t dataBytes = frames * 8;
    std::vector<uint8_t> out;
    // Appends the lowest byte first, as WAV requires, whatever the host's byte order: 3 in two
    // bytes becomes 03 00.
    auto word = [&](uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            out.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    };
    // Copies exactly four characters without a terminator, which is why "fmt " needs its trailing
    // space.
    auto text = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    text("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's header make 36.
    word(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    word(16, 4);
    word(3, 2); // IEEE float
    word(2, 2);
    word(static_cast<uint32_t>(kRate), 4);
    word(static_cast<uint32_t>(kRate) * 8, 4);
    word(8, 2);
    word(32, 2);
    text("data");
    word(dataBytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            uint32_t bits = 0;
            // Copying the bits keeps each sample exact, which matters because the outputs are
            // later compared by hash.
            std::memcpy(&bits, &s[c][i], sizeof bits);
            word(bits, 4);
        }
    }
    writeFile(path, out);
}

// The samples of a two-channel 32-bit float WAV, found by its chunks.
Stereo readFloatWav(const std::string& path) {
    const std::vector<uint8_t> f = readFile(path);
    Stereo s(2);
    // Skips RIFF, its size and WAVE; the first chunk starts at byte 12.
    size_t at = 12;
    while (at + 8 <= f.size()) {
        uint32_t size = 0;
        std::memcpy(&size, f.data() + at + 4, 4);
        if (std::memcmp(f.data() + at, "data", 4) == 0) {
            // Bounded by both the chunk's stated size and the file's real end, so a cut-off file
            // yields just the whole frames it holds.
            for (size_t i = at + 8; i + 8 <= at + 8 + size && i + 8 <= f.size(); i += 8) {
                for (int c = 0; c < 2; ++c) {
                    float v = 0;
                    std::memcpy(&v, f.data() + i + 4 * c, 4);
                    s[c].push_back(v);
                }
            }
            break;
        }
        // Chunks are padded to an even length and the size doesn't count the pad byte: a chunk of
        // 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return s;
}

// The released renderer plays each bank file as our VST player does.
void compareWithRenderer(const Paths& paths, const std::string& renderer, const std::string& out) {
    const std::string wav = out + "/drums-input.wav", rendered = out + "/rendered.wav";
    const Stereo in = makeInput(Input::Drums);
    writeFloatWav(wav, in);
    for (const StateDef& def : stateDefs()) {
        // Float output keeps the samples from being rounded to integers, which would change the
        // hash compared below.
        runRenderer(renderer, "-i " + shellQuoted(wav) + " --float --load-fxb " +
                                  shellQuoted(out + "/" + def.name + ".fxb") + " --program " +
                                  std::to_string(def.program) + " -o " + shellQuoted(rendered));
        std::string error;
        auto p = openPlayer(paths, Load::Fxb, stateFiles(out, def), def, -1, &error, 1);
        // A player that failed to open makes this false before anything is dereferenced, so it
        // counts as a disagreement.
        const bool same =
            p && summarize(p->render(in, 512)).hash == summarize(readFloatWav(rendered)).hash;
        std::printf("%s: the released vorlex-render %s\n", def.name,
                    same ? "renders the bank file identically"
                         : "renders the bank file DIFFERENTLY");
        if (!same) {
            fail("our VST player and the renderer disagree");
        }
    }
    // Reached only when all states agree. After a disagreement both WAV files stay in the output
    // directory.
    fs::remove(wav);
    fs::remove(rendered);
}

} // namespace

int main(int argc, char** argv) {
    std::string build, commit, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        (arg == "--build"    ? build
         : arg == "--commit" ? commit
         : arg == "--out"    ? out
                             : build) = argv[i + 1];
        // An unknown option has just overwritten build through the last branch above; exiting here
        // keeps that value from being used.
        if (arg != "--build" && arg != "--commit" && arg != "--out") {
            fail("unknown option " + arg);
        }
    }
    // An option given last without its value is skipped by the loop, so its string stays empty and
    // is caught here.
    if (build.empty() || commit.empty() || out.empty()) {
        fail("usage: vorlex-compat-fixtures --build DIR --commit HASH --out DIR");
    }
    build = fs::absolute(build).string();
    fs::create_directories(out);
    const Paths paths{build + "/Vorlex.so", build + "/Vorlex.lv2", build + "/Vorlex.clap"};
    // The order matters: makeStates reads the .fxb files written here, and the later steps load
    // what both have saved. The renderer comparison comes before the references, so a disagreement
    // stops the run before any are recorded.
    makePresetFiles(build + "/vorlex-render", out);
    makeStates(paths, out);
    compareWithRenderer(paths, build + "/vorlex-render", out);
    References refs;
    refs.commit = commit;
    makeReferences(paths, out, refs);
    const std::string text = formatReferences(refs);
    // Written last, so a run that fails an earlier check leaves references.txt untouched,
    // including one from a previous run.
    if (!writeFile(out + "/references.txt", std::vector<uint8_t>(text.begin(), text.end()))) {
        fail("cannot write the references");
    }
    std::printf("%zu renders recorded in %s/references.txt\n", refs.renders.size(), out.c_str());
    return 0;
}
