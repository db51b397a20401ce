// SPDX-License-Identifier: MIT
// A small plug-in for the renderer's tests, written straight against the ABI:
// two gains, three named programs stored as chunks, and a record of every time
// record, MIDI event and pin answer it got. Its output depends on all of them,
// so any fault in what the host hands over shows in the audio.
//
// Output: out[c] = in[c] * 2 * gain[c] * level + 0.001 * fract(ppq at block start),
// where level is velocity / 127 from a note-on's frame and 1 again from its note-off.
// With one input connected the right output reads the first input.
#include "platform/vst/aeffect.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kPrograms = 3;
constexpr int kParams = 2;
constexpr size_t kNameLen = 24;

// Raw bytes of this struct are what the chunk opcodes hand out and take in, so its layout is the
// saved format. Reordering or resizing a member changes what stored chunks mean.
struct Program {
    char name[kNameLen];
    float values[kParams];
};
// 24 name bytes plus two 4-byte floats make 32, with no padding. A bank chunk is then 3 * 32 = 96
// bytes.
static_assert(sizeof(Program) == 32, "program chunk layout");

// One instance per VSTPluginMain call. The AEffect given to the host lives inside it, so both
// share one lifetime, which ends at effClose.
struct Plugin {
    AEffect effect{};
    audioMasterCallback host = nullptr;
    Program programs[kPrograms]{};
    int current = 0;
    int inputsConnected = 2;
    // Carries over from block to block, so a note held past a block's end keeps scaling the next
    // one.
    float level = 1.0f;
    // Events received since the last processed block, in arrival order; processReplacing uses and
    // then empties them.
    std::vector<VstMidiEvent> pending;
    std::string log;
    long blocks = 0;
};

Plugin* self(AEffect* e) {
    return static_cast<Plugin*>(e->object);
}

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf. A line over 255 characters is cut.
void appendLog(Plugin* p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendLog(Plugin* p, const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    p->log += line;
    p->log += '\n';
}

// Writes up to max + 1 bytes including the terminator, which is why callers with a kNameLen field
// pass kNameLen - 1. Because strnlen stops at max, a name loaded from a chunk without a terminator
// is not read past its field.
void copyText(void* ptr, const char* text, size_t max) {
    if (!ptr) {
        return;
    }
    // Cut to max characters on purpose: hosts' buffers are that short.
    const size_t n = strnlen(text, max);
    std::memcpy(ptr, text, n);
    static_cast<char*>(ptr)[n] = '\0';
}

// Without the environment variable, or with an empty one, the log is dropped. An existing file is
// overwritten, and a failed open is silent.
void writeLog(Plugin* p) {
    const char* path = std::getenv("VORLEX_TEST_PLUGIN_LOG");
    if (!path || !*path) {
        return;
    }
    // Nine significant digits are enough to recover a float exactly from the text.
    appendLog(p, "final %d %.9g %.9g", p->current, p->programs[p->current].values[0],
              p->programs[p->current].values[1]);
    if (FILE* f = std::fopen(path, "w")) {
        std::fwrite(p->log.data(), 1, p->log.size(), f);
        std::fclose(f);
    }
}

intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt) {
    Plugin* p = self(e);
    (void)opt;
    switch (opcode) {
    case effClose:
        // The log must go out before the delete, which also frees the AEffect that the host's
        // pointer refers to.
        writeLog(p);
        delete p;
        return 1;
    case effSetProgram:
        // An index out of range keeps the current program, though the call still returns 1.
        if (value >= 0 && value < kPrograms) {
            p->current = (int)value;
        }
        return 1;
    case effGetProgram:
        return p->current;
    case effSetProgramName:
        if (ptr) {
            std::strncpy(p->programs[p->current].name, static_cast<char*>(ptr), kNameLen - 1);
            p->programs[p->current].name[kNameLen - 1] = '\0';
        }
        return 1;
    case effGetProgramName:
        copyText(ptr, p->programs[p->current].name, kNameLen - 1);
        return 1;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= kPrograms) {
            return 0;
        }
        copyText(ptr, p->programs[index].name, kNameLen - 1);
        return 1;
    case effGetParamName:
        copyText(ptr, index == 0 ? "Gain" : index == 1 ? "Right" : "", kVstMaxParamStrLen);
        return 1;
    case effGetParamLabel:
        copyText(ptr, "x", kVstMaxParamStrLen);
        return 1;
    case effGetParamDisplay: {
        char text[32] = "";
        if (index >= 0 && index < kParams) {
            // Shows the factor applied to the audio, not the stored value: 0.5 reads "1.00".
            std::snprintf(text, sizeof text, "%.2f", 2.0 * p->programs[p->current].values[index]);
        }
        copyText(ptr, text, kVstMaxParamStrLen);
        return 1;
    }
    case effGetEffectName:
        copyText(ptr, "TestGain", kVstMaxEffectNameLen);
        return 1;
    case effMainsChanged:
        if (value) {
            // Asks the host about input pin 1, the right channel, each time processing is switched
            // on. By VST convention 0 means connected, so any other answer selects the mono path.
            const intptr_t pin = p->host(e, audioMasterPinConnected, 1, 0, nullptr, 0.0f);
            p->inputsConnected = pin == 0 ? 2 : 1;
            appendLog(p, "pins %d", p->inputsConnected);
        }
        return 0;
    // Gives out a pointer into the live programs, not a copy: later parameter changes show through
    // it, and it dies with the plug-in. A non-zero index means the current program (32 bytes),
    // zero the whole bank (96).
    case effGetChunk:
        if (!ptr) {
            return 0;
        }
        *static_cast<void**>(ptr) = index ? (void*)&p->programs[p->current] : (void*)p->programs;
        return index ? (intptr_t)sizeof(Program) : (intptr_t)sizeof p->programs;
    case effSetChunk:
        if (!ptr) {
            return 0;
        }
        // The size must match the kind of chunk exactly; otherwise 0 is returned and the programs
        // stay as they were.
        if (index && value == (intptr_t)sizeof(Program)) {
            std::memcpy(&p->programs[p->current], ptr, sizeof(Program));
        } else if (!index && value == (intptr_t)sizeof p->programs) {
            std::memcpy(p->programs, ptr, sizeof p->programs);
        } else {
            return 0;
        }
        return 1;
    case effProcessEvents: {
        const auto* list = static_cast<const VstEvents*>(ptr);
        if (!list) {
            return 0;
        }
        // The list holds numEvents pointers, which may exceed the array's declared bound, so they
        // are reached by byte offset.
        auto* const* slots = reinterpret_cast<VstEvent* const*>(
            reinterpret_cast<const char*>(list) + offsetof(VstEvents, events));
        for (int i = 0; i < list->numEvents; ++i) {
            const VstEvent* ev = slots[i];
            if (ev->type != kVstMidiType) {
                continue;
            }
            VstMidiEvent m;
            // Copied by value, so nothing here depends on the host's event list after the call
            // returns.
            std::memcpy(&m, ev, sizeof m);
            p->pending.push_back(m);
            // Logged with the number of the block still to come, since the counter rises only
            // after processing. The casts keep status 0x90 as 144 instead of a negative number.
            appendLog(p, "event %ld %d %d %d %d", p->blocks, m.deltaFrames,
                      (unsigned char)m.midiData[0], (unsigned char)m.midiData[1],
                      (unsigned char)m.midiData[2]);
        }
        return 1;
    }
    case effCanDo:
        if (ptr && (!std::strcmp(static_cast<char*>(ptr), "receiveVstMidiEvent") ||
                    !std::strcmp(static_cast<char*>(ptr), "receiveVstTimeInfo"))) {
            return 1;
        }
        return -1;
    case effGetVstVersion:
        return 2400;
    default:
        return 0;
    }
}

void setParameter(AEffect* e, int32_t index, float value) {
    Plugin* p = self(e);
    if (index >= 0 && index < kParams) {
        p->programs[p->current].values[index] = value;
    }
}

float getParameter(AEffect* e, int32_t index) {
    Plugin* p = self(e);
    return index >= 0 && index < kParams ? p->programs[p->current].values[index] : 0.0f;
}

void processReplacing(AEffect* e, float** in, float** out, int32_t frames) {
    Plugin* p = self(e);
    const auto* t = reinterpret_cast<const VstTimeInfo*>(
        p->host(e, audioMasterGetTime, 0, 0x602, nullptr, 0.0f));
    float offset = 0.0f;
    // Without a time record the block is not logged and gets no offset.
    if (t) {
        appendLog(p, "block %ld %d %.17g %.17g %.17g %.17g %d %d %d", p->blocks, frames,
                  t->samplePos, t->ppqPos, t->tempo, t->sampleRate, t->flags, t->timeSigNumerator,
                  t->timeSigDenominator);
        // Subtracting the floor keeps the fraction positive even before position zero: -0.25 gives
        // 0.75, so an offset of 0.00075.
        offset = (float)(0.001 * (t->ppqPos - std::floor(t->ppqPos)));
    }
    const float g0 = 2.0f * p->programs[p->current].values[0];
    const float g1 = 2.0f * p->programs[p->current].values[1];
    const float* inR = p->inputsConnected == 2 ? in[1] : in[0];
    size_t next = 0;
    for (int32_t i = 0; i < frames; ++i) {
        // Events take effect before their own frame is computed. The scan goes in list order, so
        // they must be sorted by deltaFrames: with 10 followed by 5, both wait until frame 10.
        while (next < p->pending.size() && p->pending[next].deltaFrames <= i) {
            const VstMidiEvent& m = p->pending[next++];
            const int status = (unsigned char)m.midiData[0] & 0xf0;
            const int velocity = (unsigned char)m.midiData[2];
            // The mask drops the channel, so 0x93 counts as a note-on. Velocity 64 gives a level
            // of about 0.504; a note-on with velocity 0 acts as a note-off.
            if (status == 0x90 && velocity > 0) {
                p->level = velocity / 127.0f;
            } else if (status == 0x80 || status == 0x90) {
                p->level = 1.0f;
            }
        }
        out[0][i] = in[0][i] * g0 * p->level + offset;
        out[1][i] = inR[i] * g1 * p->level + offset;
    }
    // Events at or beyond the block's length are dropped here, not carried into the next block.
    p->pending.clear();
    ++p->blocks;
}

void processAccumulating(AEffect*, float**, float**, int32_t) {}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    // The host is called with a null effect because none exists yet. Refusing before the
    // allocation leaves nothing to free.
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    Plugin* p = new Plugin();
    p->host = host;
    // Stored values are half the resulting gain: 0.5 passes audio unchanged, 0.1 gives 0.2 and 1.0
    // doubles it.
    const Program factory[kPrograms] = {
        {"Unity", {0.5f, 0.5f}}, {"Quiet Left", {0.1f, 0.5f}}, {"Loud Both", {1.0f, 1.0f}}};
    std::memcpy(p->programs, factory, sizeof factory);
    // Up to 1024 events per block fit without a reallocation; more still work.
    p->pending.reserve(1024);
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.process = processAccumulating;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = kPrograms;
    e.numParams = kParams;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks;
    // The way back from the host's AEffect to the instance; self() relies on it in every callback
    // that uses state.
    e.object = p;
    e.uniqueID = vstFourCC('V', 'x', 'T', 'p');
    e.version = 7;
    e.processReplacing = processReplacing;
    return &e;
}
