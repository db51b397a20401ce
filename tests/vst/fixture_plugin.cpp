// SPDX-License-Identifier: MIT
// A tiny gain effect on our VST layer, loaded by the ABI tests through
// VSTPluginMain. Some of its answers are deliberately too long, and
// vendorSpecific exposes what it saw, so the tests can check the layer.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/vst/audioeffectx.h"
#include "tests/vst/fixture_plugin.h"

namespace {

// Keeps the whole sound state as plain Program records, so the same memory serves parameters,
// audio and saved chunks. createEffectInstance first asks the host how creation should turn out,
// then builds the effect with its programs and editor. After that the base class's curProgram
// picks the record that parameter calls, processReplacing and single-program chunks work on.
// Lifecycle, MIDI and editor calls leave counters behind, which vendorSpecific reads back or, for
// some indices, answers by calling into the layer.
struct Program {
    char name[24];
    float values[fixture::kNumParams];
};
// Chunks are raw copies of this struct, so padding or a new field would change the saved format;
// this stops the build instead.
static_assert(sizeof(Program) == fixture::kProgramChunkSize, "chunk layout");

class FixtureEditor : public AEffEditor {
public:
    explicit FixtureEditor(AudioEffect* effect) : AEffEditor(effect) {
        rect.top = 0;
        rect.left = 0;
        rect.bottom = fixture::kEditorHeight;
        rect.right = fixture::kEditorWidth;
    }
    // Hands out a pointer to the editor's own member, valid only as long as the editor lives; the
    // caller must not free it.
    bool getRect(ERect** r) override {
        *r = &rect;
        return true;
    }
    bool open(void* ptr) override {
        ++opens;
        return AEffEditor::open(ptr);
    }
    void idle() override { ++idles; }
    // Reads the base class's field rather than a copy of open's argument, so a query shows what
    // the layer itself holds.
    void* window() const { return systemWindow; }

    ERect rect;
    int opens = 0;
    int idles = 0;
};

class FixtureGain : public AudioEffectX {
public:
    explicit FixtureGain(audioMasterCallback host)
        : AudioEffectX(host, fixture::kNumPrograms, fixture::kNumParams) {
        setUniqueID(fixture::kUniqueId);
        // Two channels each way, matching the fixed channel loop in processReplacing.
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing();
        programsAreChunks();
        const char* names[fixture::kNumPrograms] = {"Unity", "Half", "Silent"};
        // Stored values are half the gain, since processReplacing doubles them: 0.5 plays at 1,
        // 0.25 at 0.5 and 0 is silence.
        const float gains[fixture::kNumPrograms] = {0.5f, 0.25f, 0.f};
        for (int i = 0; i < fixture::kNumPrograms; ++i) {
            // Clears the bytes after each name's terminator too, so that chunks of a fresh effect
            // have the same content every time.
            std::memset(&bank[i], 0, sizeof(Program));
            std::strcpy(bank[i].name, names[i]);
            bank[i].values[0] = gains[i];
            bank[i].values[1] = 0.5f;
        }
        editorObject = new FixtureEditor(this);
        setEditor(editorObject);
    }
    // Tells the host of the destruction through an idle call carrying a mark. The base class is
    // still intact while this body runs, so callHost still works.
    ~FixtureGain() override { callHost(audioMasterIdle, fixture::kDestroyedMark); }

    void open() override { ++opens; }
    void suspend() override { ++suspends; }
    // Counts, then forwards to the base class, unlike open and suspend, which only count.
    void resume() override {
        ++resumes;
        AudioEffectX::resume();
    }
    void setSampleRate(float rate) override {
        ++sampleRateCalls;
        AudioEffectX::setSampleRate(rate);
    }

    void processReplacing(float** in, float** out, int32_t frames) override {
        // Read once per call, so a parameter change is heard from the next block on.
        float gain = 2.f * bank[curProgram].values[0];
        for (int c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                out[c][i] = in[c][i] * gain;
            }
        }
    }
    int32_t processEvents(VstEvents* events) override {
        // Reaches the pointer array by its byte offset in the struct, so numEvents sets the loop's
        // limit and not the array's declared length.
        auto** list = reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(events) +
                                                   offsetof(VstEvents, events));
        for (int32_t i = 0; i < events->numEvents; ++i) {
            if (list[i] && list[i]->type == kVstMidiType) {
                ++midiEvents;
                // Takes the second MIDI byte without looking at the status: 90 3C 64 (hex) gives
                // 60, and a controller message would give its controller number.
                lastNote = reinterpret_cast<VstMidiEvent*>(list[i])->midiData[1];
            }
        }
        return 1;
    }

    // The index is used as it comes, so it must be below kNumParams; the value is stored
    // unclamped.
    void setParameter(int32_t index, float value) override {
        bank[curProgram].values[index] = value;
    }
    float getParameter(int32_t index) override { return bank[curProgram].values[index]; }
    void setProgramName(char* name) override {
        // Keeps at most 23 characters and always ends the name with a zero.
        std::snprintf(bank[curProgram].name, sizeof(bank[curProgram].name), "%s", name);
    }
    // Unbounded on purpose: the layer cuts the texts to the host's lengths.
    void getProgramName(char* name) override { std::strcpy(name, bank[curProgram].name); }
    // Ignores the category and leaves curProgram alone; index must be a valid program.
    bool getProgramNameIndexed(int32_t, int32_t index, char* text) override {
        std::strcpy(text, bank[index].name);
        return true;
    }
    void getParameterName(int32_t index, char* text) override {
        std::strcpy(text, index == 0 ? "Gain" : "VeryLongParameterNameThatIsCutAtThirtyOne");
    }
    void getParameterLabel(int32_t index, char* text) override {
        std::strcpy(text, index == 0 ? "x" : "percentage");
    }
    void getParameterDisplay(int32_t index, char* text) override {
        // Shows the stored value, not the gain: 0.5 reads "0.500" for parameter 0 and
        // "0.500000000", 11 characters, for the other.
        std::sprintf(text, index == 0 ? "%.3f" : "%.9f", bank[curProgram].values[index]);
    }
    bool string2parameter(int32_t index, char* text) override {
        float v = 0;
        // Text with no leading number, the empty one included, leaves the parameter unchanged;
        // "0.5x" is accepted as 0.5.
        if (std::sscanf(text, "%f", &v) != 1) {
            return false;
        }
        setParameter(index, v);
        return true;
    }

    // Returns the live program memory without copying, so the effect keeps ownership and later
    // parameter changes show through the pointer.
    int32_t getChunk(void** data, bool isPreset) override {
        if (isPreset) {
            *data = &bank[curProgram];
            return sizeof(Program);
        }
        *data = bank;
        return sizeof(bank);
    }
    int32_t setChunk(void* data, int32_t size, bool isPreset) override {
        // Only the exact size of one program or of the whole bank is accepted; anything else
        // returns 0 before any state changes.
        if (isPreset ? size != sizeof(Program) : size != sizeof(bank)) {
            return 0;
        }
        std::memcpy(isPreset ? static_cast<void*>(&bank[curProgram]) : bank, data, size);
        // A chunk may carry a name without a terminator, and getProgramName copies up to the zero,
        // so the last byte is forced to zero.
        for (Program& p : bank) {
            p.name[sizeof(p.name) - 1] = 0;
        }
        return 1;
    }

    bool getEffectName(char* name) override {
        std::strcpy(name, fixture::kLongEffectName);
        return true;
    }
    // The way many effects write it: zero at index 64 of a 64-byte field.
    bool getVendorString(char* text) override {
        // Copies exactly 64 bytes with no regard for a terminator, so kLongVendor must be at least
        // that long.
        std::memcpy(text, fixture::kLongVendor, 64);
        text[64] = 0;
        return true;
    }
    bool getProductString(char* text) override {
        std::strcpy(text, "Fixture");
        return true;
    }
    int32_t getVendorVersion() override { return fixture::kVendorVersion; }
    int32_t getPlugCategory() override { return 1; }
    int32_t canDo(char* text) override {
        // Exact, case-sensitive matches only; everything else is a firm no (-1), not the 0 that
        // means "don't know" in VST.
        return std::strcmp(text, "receiveVstMidiEvent") == 0 ||
                       std::strcmp(text, "receiveVstTimeInfo") == 0
                   ? 1
                   : -1;
    }

    intptr_t vendorSpecific(int32_t index, intptr_t value, void*, float opt) override {
        using namespace fixture;
        switch (index) {
        case kQueryMidiEvents:
            return midiEvents;
        case kQueryLastNote:
            return lastNote;
        case kQueryTempo: {
            VstTimeInfo* t = getTimeInfo(static_cast<int32_t>(value));
            // Tempo travels as an integer in thousandths, so 120.5 comes back as 120500; -1 means
            // the host gave no time info.
            return t ? static_cast<intptr_t>(std::lround(t->tempo * 1000)) : -1;
        }
        case kDoAutomate:
            setParameterAutomated(static_cast<int32_t>(value), opt);
            return 1;
        case kDoBeginEdit:
            return beginEdit(static_cast<int32_t>(value));
        case kDoEndEdit:
            return endEdit(static_cast<int32_t>(value));
        case kQueryInputConnected:
            return isInputConnected(static_cast<int32_t>(value));
        case kQueryOutputConnected:
            return isOutputConnected(static_cast<int32_t>(value));
        case kQuerySampleRate:
            // Drops any fraction of the rate.
            return static_cast<intptr_t>(getSampleRate());
        case kQuerySampleRateCalls:
            return sampleRateCalls;
        case kQueryBlockSize:
            return getBlockSize();
        case kQueryOpens:
            return opens;
        case kQueryResumes:
            return resumes;
        case kQuerySuspends:
            return suspends;
        case kQueryEditorOpens:
            return editorObject ? editorObject->opens : -1;
        case kQueryEditorIdles:
            return editorObject ? editorObject->idles : -1;
        case kQueryEditorWindow:
            return editorObject ? reinterpret_cast<intptr_t>(editorObject->window()) : -1;
        case kDoRemoveEditor:
            // Clears this second pointer as well, so later editor queries answer -1 instead of
            // reading through it.
            editorObject = nullptr;
            setEditor(nullptr);
            return 1;
        default:
            return 0;
        }
    }

private:
    Program bank[fixture::kNumPrograms];
    FixtureEditor* editorObject = nullptr;
    int opens = 0, resumes = 0, suspends = 0, sampleRateCalls = 0;
    int midiEvents = 0;
    // Stays -1 until the first MIDI event arrives.
    int lastNote = -1;
};

} // namespace

AudioEffect* createEffectInstance(audioMasterCallback host) {
    // Runs before any effect exists, hence the null effect pointer. The host's answer to the id
    // question selects an exception, a null result or a working effect, so a test can drive each
    // creation path.
    switch (host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0)) {
    case fixture::kCreateThrows:
        throw std::bad_alloc();
    case fixture::kCreateFails:
        return nullptr;
    default:
        return new FixtureGain(host);
    }
}
