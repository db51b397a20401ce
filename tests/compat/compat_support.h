// SPDX-License-Identifier: MIT
// Saved states of an earlier release and how they are played: the input
// signals, the states' definitions, one player per edition (each through its
// real entry point) and the reference records. The fixture generator and the
// tests share all of it, so a reference and its check play the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace compat {

using Stereo = std::vector<std::vector<float>>;

constexpr double kRate = 44100;
constexpr double kTempo = 120;
constexpr int kNumParams = 40;
constexpr int kProgramBytes = 228;
constexpr int kBankBytes = 32 * kProgramBytes;
constexpr int kControllersOffset = 184; // in a program record
constexpr int kValuesOffset = 24;

// Inputs of our own, so that a retuned demo signal never moves a reference.
enum class Input { Drums, Sine };
const char* inputName(Input in);
int64_t inputFrames(Input in); // drums 4 bars, sine 2 bars at kTempo
Stereo makeInput(Input in);

// A learned controller: control change `controller` drives parameter `param`.
struct Binding {
    int param = -1;
    int controller = -1;
};

struct StateDef {
    const char* name;
    int program;     // the current program when saved
    Binding binding; // none when param < 0
    // Other programs of the bank rendered after switching to them.
    std::vector<int> otherPrograms;
    // Random choices not held: they repeat only on an instance seeded by the
    // renderer's call, which only the VST 2.4 edition takes.
    bool seeded = false;
};
const std::vector<StateDef>& stateDefs();
// Byte offsets in a bank: a program's value of a parameter, and the controller bound to it.
size_t valueOffset(int program, int param);
size_t controllerOffset(int program, int param);

// How a state reaches an edition.
enum class Load { VstBank, VstProgram, Fxb, Fxp, Lv2, Clap };
const char* loadName(Load l);
bool parseLoad(const std::string& s, Load& out);

// What a fixture folder holds for one state.
struct StateFiles {
    std::vector<uint8_t> bank, program, fxb, fxp, clap;
    std::string lv2Dir; // holds state.ttl
};
StateFiles stateFiles(const std::string& dir, const StateDef& s);
std::vector<uint8_t> readFile(const std::string& path);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The chunk inside an .fxb or .fxp file; empty when the header is not one.
std::vector<uint8_t> presetChunk(const std::vector<uint8_t>& file, bool bank);
// The bank inside a CLAP state (after its 20-byte header) and the program it names;
// empty when the header does not match the bank.
std::vector<uint8_t> clapStateBank(const std::vector<uint8_t>& state, int* program = nullptr);
std::vector<uint8_t> clapState(const std::vector<uint8_t>& bank, int program);

// Output summary: a hash of the exact bits, a few levels and a short excerpt.
struct Summary {
    uint64_t hash = 0;
    float peak = 0;
    double rms = 0;
    int64_t excerptAt = 0;
    std::vector<uint32_t> excerpt; // left then right samples' bits
};
Summary summarize(const Stereo& out);

// One edition's instance with a state loaded, ready to play from the song's start.
class Player {
public:
    virtual ~Player() = default;
    // Plays `in` from beat 0 in blocks of `block` frames on a rolling 4/4 transport.
    virtual Stereo render(const Stereo& in, int block) = 0;
    // The bank and the current program as the edition saves them again.
    virtual std::vector<uint8_t> savedBank() = 0;
    // Sends one control change, then plays a short block of silence.
    virtual void controlChange(int controller, int value) = 0;
};

struct Paths {
    std::string vst, lv2Bundle, clap;
};

// Null with *error set when the edition or the state cannot be loaded.
// `program` >= 0 switches program after loading (VST bank loads only).
// `seed` >= 0 seeds the VST instance first, as the offline renderer does; a
// seeded state's instance always gets seed 1.
std::unique_ptr<Player> openPlayer(const Paths& paths, Load load, const StateFiles& files,
                                   const StateDef& def, int program, std::string* error,
                                   int64_t seed = -1);

// Low-level loaders the generator also uses to make states.
std::unique_ptr<Player> openVstWithBank(const Paths& paths, const std::vector<uint8_t>& bank,
                                        int program, int64_t seed, std::string* error);
std::unique_ptr<Player> openLv2WithBank(const Paths& paths, const std::vector<uint8_t>& bank,
                                        int program, std::string* error);
std::unique_ptr<Player> openClapWithState(const Paths& paths, const std::vector<uint8_t>& state,
                                          std::string* error);
// Saves the LV2 instance's state as a host's session does: Turtle in `dir`.
bool saveLv2State(Player& lv2, const std::string& dir, std::string* error);
// The VST instance's program chunk (effGetChunk for the current program).
std::vector<uint8_t> vstProgramChunk(Player& vst);
// The CLAP instance's state bytes.
std::vector<uint8_t> saveClapState(Player& clap);
// Parameter values: VST scale for VST, natural values for CLAP.
std::vector<double> parameterValues(Player& p);
// The bank inside a saved LV2 state's Turtle and its program.
std::vector<uint8_t> lv2StateBank(const std::string& dir, int* program, std::string* error);

// The reference records: one line each.
struct RenderRef {
    std::string state;
    Load load = Load::VstBank;
    int program = -1; // -1: the state's own
    Input input = Input::Drums;
    int block = 512;
    Summary summary;
};
struct References {
    std::string commit;
    std::vector<RenderRef> renders;
    // Per state: VST values after loading its bank, CLAP values after loading its state,
    // and the value the learned controller gives its parameter (VST scale).
    std::vector<std::pair<std::string, std::vector<double>>> vstValues, clapValues;
    std::vector<std::pair<std::string, double>> learned;
};
std::string formatReferences(const References& r);
bool parseReferences(const std::string& text, References& out, std::string* error);

std::string hex64(uint64_t v);

} // namespace compat
