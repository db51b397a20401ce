// SPDX-License-Identifier: MIT
// AudioEffect and AEffEditor: the AEffect record, its C trampolines and the
// dispatcher for the opcodes every effect has.
#include "platform/vst/audioeffectx.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/vst/vsttext.h"

namespace {

// Ties the C record a host works with to a C++ effect, in both directions. Host calls enter
// through the function pointers the constructor puts into cEffect; the trampolines find the object
// through the record's object field and call its virtual methods, with the opcodes sorted out in
// dispatcher. Calls to the host leave through callHost. The effect owns its editor, whose open
// flag decides whether close and idle requests reach it. effClose ends the object's life, and the
// record lies inside the object, so neither may be used afterwards.
intptr_t dispatchTrampoline(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) {
    AudioEffect* fx = AudioEffect::fromAeffect(e);
    if (!fx) {
        return 0;
    }
    // Nothing may unwind into the host's C code.
    try {
        if (opcode == effClose) {
            // The host hands the instance back here; it never frees it itself.
            fx->dispatcher(opcode, index, value, ptr, opt);
            delete fx;
            return 1;
        }
        return fx->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// The old accumulating form: no host we support calls it, so it adds nothing.
void processTrampoline(AEffect*, float**, float**, int32_t) {}

// Checks all output channels before the first write, so a refused block is left untouched. Turning
// away counts of zero or less also keeps the size_t cast below from making a huge length out of a
// negative one.
void processReplacingTrampoline(AEffect* e, float** inputs, float** outputs, int32_t frames) {
    AudioEffect* fx = AudioEffect::fromAeffect(e);
    if (!fx || !outputs || frames <= 0) {
        return;
    }
    const AEffect* rec = fx->getAeffect();
    for (int32_t c = 0; c < rec->numOutputs; ++c) {
        if (!outputs[c]) {
            return;
        }
    }
    // One missing input channel silences the block: with 2 inputs and the second null, inputsOk
    // turns false, the outputs are zeroed and the effect is not called.
    bool inputsOk = inputs != nullptr;
    for (int32_t c = 0; inputsOk && c < rec->numInputs; ++c) {
        inputsOk = inputs[c] != nullptr;
    }
    if (!inputsOk) {
        for (int32_t c = 0; c < rec->numOutputs; ++c) {
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        }
        return;
    }
    fx->processReplacing(inputs, outputs, frames);
}

// A change from the host goes straight to setParameter and is not announced back, unlike one made
// through setParameterAutomated.
void setParameterTrampoline(AEffect* e, int32_t index, float value) {
    AudioEffect* fx = AudioEffect::fromAeffect(e);
    // A NaN or infinite value would poison the stored state; drop it.
    if (fx && index >= 0 && index < fx->getNumParams() && std::isfinite(value)) {
        fx->setParameter(index, value);
    }
}

float getParameterTrampoline(AEffect* e, int32_t index) {
    AudioEffect* fx = AudioEffect::fromAeffect(e);
    if (fx && index >= 0 && index < fx->getNumParams()) {
        return fx->getParameter(index);
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------- AEffEditor

AEffEditor::AEffEditor(AudioEffect* effect) : effect(effect) {}

AEffEditor::~AEffEditor() = default;

bool AEffEditor::getRect(ERect** rect) {
    if (rect) {
        *rect = nullptr;
    }
    return false;
}

// The dispatcher sends close and idle only to an editor whose openFlag is set, so an override that
// skips this gets neither.
bool AEffEditor::open(void* ptr) {
    systemWindow = ptr;
    openFlag = true;
    return true;
}

// An override has to end here too; otherwise isOpen() stays true and the host's idle keeps
// reaching a closed editor.
void AEffEditor::close() {
    openFlag = false;
    systemWindow = nullptr;
}

void AEffEditor::idle() {}

// ---------------------------------------------------------------- AudioEffect

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms > 0 ? numPrograms : 0),
      numParams(numParams > 0 ? numParams : 0) {
    // Has to come before the assignments: it empties the flags and gives every field not set below
    // a defined 0.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchTrampoline;
    cEffect.process = processTrampoline;
    cEffect.setParameter = setParameterTrampoline;
    cEffect.getParameter = getParameterTrampoline;
    // The member is meant, not the parameter of the same name: a count of -1 is 0 in the member,
    // and the record must agree with the bounds that isProgramIndex and isParamIndex use.
    cEffect.numPrograms = this->numPrograms;
    cEffect.numParams = this->numParams;
    cEffect.numInputs = 2;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.f;
    // The way back from the record to the object; fromAeffect returns null without it and the
    // trampolines do nothing.
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingTrampoline;
    cEffect.processDoubleReplacing = nullptr;
}

// The subclass part is already destroyed when this runs, so an editor's destructor must not count
// on the effect's overrides.
AudioEffect::~AudioEffect() {
    delete editor;
    editor = nullptr;
    cEffect.object = nullptr;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* e) {
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

// Setting the same editor again must not delete it. An open one is closed before the delete, while
// its own close() override can still run; null removes the editor and clears the flag.
void AudioEffect::setEditor(AEffEditor* newEditor) {
    if (newEditor != editor) {
        if (editor && editor->isOpen()) {
            editor->close();
        }
        delete editor;
        editor = newEditor;
    }
    setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setFlag(int32_t flag, bool state) {
    if (state) {
        cEffect.flags |= flag;
    } else {
        cEffect.flags &= ~flag;
    }
}

// A subclass that overrides this must pass on the opcodes it does not handle, or opening, closing
// and the editor stop working.
intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        // The trampoline deletes the object afterwards, while it is still whole
        // the editor gets its close.
        if (editor && editor->isOpen()) {
            editor->close();
        }
        close();
        return 1;
    case effSetProgram:
        // value is compared at its full width before the cast; narrowed first, 4294967296 would
        // pass as program 0.
        if (isProgramIndex(value)) {
            setProgram(static_cast<int32_t>(value));
        }
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName: {
        if (!ptr) {
            return 0;
        }
        // The effect gets a writable copy of at most 23 characters and the zero, never the host's
        // own buffer.
        char name[vsttext::kProgramNameSize] = {};
        copyTextToBuffer(name, sizeof(name), static_cast<const char*>(ptr));
        setProgramName(name);
        return 0;
    }
    case effGetProgramName: {
        if (!ptr) {
            return 0;
        }
        vsttext::Scratch s;
        getProgramName(s.text);
        copyTextToBuffer(static_cast<char*>(ptr), vsttext::kProgramNameSize, s.text);
        return 0;
    }
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: {
        if (!ptr) {
            return 0;
        }
        // The scratch text starts out zeroed, so a bad index gives the host an empty text rather
        // than leaving its buffer as it was.
        vsttext::Scratch s;
        if (isParamIndex(index)) {
            if (opcode == effGetParamLabel) {
                getParameterLabel(index, s.text);
            } else if (opcode == effGetParamDisplay) {
                getParameterDisplay(index, s.text);
            } else {
                getParameterName(index, s.text);
            }
        }
        // Labels and displays have 9 bytes with the zero, so a display text of 10 characters
        // arrives as its first 8; names have 32 bytes.
        copyTextToBuffer(
            static_cast<char*>(ptr),
            opcode == effGetParamName ? vsttext::kParamNameSize : vsttext::kParamTextSize, s.text);
        return 0;
    }
    case effSetSampleRate:
        // Passed on as it comes: the effect decides what it accepts.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        // Checked before narrowing: a value of 4294967808 would otherwise become a block size of
        // 512.
        if (value > 0 && value <= std::numeric_limits<int32_t>::max()) {
            setBlockSize(static_cast<int32_t>(value));
        }
        return 0;
    case effMainsChanged:
        if (value) {
            resume();
        } else {
            suspend();
        }
        return 0;
    case effEditGetRect: {
        if (!ptr) {
            return 0;
        }
        // ptr is the address of the host's rectangle pointer. It is cleared first and again on
        // failure, so a return of 0 goes with a null rectangle.
        ERect** rect = static_cast<ERect**>(ptr);
        *rect = nullptr;
        if (!editor) {
            return 0;
        }
        if (editor->getRect(rect) && *rect) {
            return 1;
        }
        *rect = nullptr;
        return 0;
    }
    case effEditOpen:
        if (!editor) {
            return 0;
        }
        // A second open without a close would leave the first window's views behind.
        if (editor->isOpen()) {
            editor->close();
        }
        return editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor && editor->isOpen()) {
            editor->close();
            return 1;
        }
        return 0;
    case effEditIdle:
        if (editor && editor->isOpen()) {
            editor->idle();
        }
        return 0;
    case effGetChunk: {
        if (!ptr) {
            return 0;
        }
        void** data = static_cast<void**>(ptr);
        *data = nullptr;
        // A nonzero index arrives as isPreset. The host gets a size and a pointer together or
        // neither: a size without data, or data without a size, is turned into 0 and null.
        int32_t size = getChunk(data, index != 0);
        if (size <= 0 || !*data) {
            *data = nullptr;
            return 0;
        }
        return size;
    }
    case effSetChunk:
        if (!ptr || value <= 0 || value > std::numeric_limits<int32_t>::max()) {
            return 0;
        }
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        return 0;
    }
}

// A refused rate leaves the last good one in place, 44100 at the start.
void AudioEffect::setSampleRate(float rate) {
    if (std::isfinite(rate) && rate > 0) {
        sampleRate = rate;
    }
}

void AudioEffect::setBlockSize(int32_t size) {
    if (size > 0) {
        blockSize = size;
    }
}

// The value is stored before the host hears of it, so a host that reads the parameter back during
// the callback finds the new one.
void AudioEffect::setParameterAutomated(int32_t index, float value) {
    if (!isParamIndex(index)) {
        return;
    }
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setProgram(int32_t program) {
    if (isProgramIndex(program)) {
        curProgram = program;
    }
}

void AudioEffect::getProgramName(char* name) {
    if (name) {
        name[0] = 0;
    }
}

void AudioEffect::getParameterLabel(int32_t, char* label) {
    if (label) {
        label[0] = 0;
    }
}

void AudioEffect::getParameterDisplay(int32_t, char* text) {
    if (text) {
        text[0] = 0;
    }
}

void AudioEffect::getParameterName(int32_t, char* text) {
    if (text) {
        text[0] = 0;
    }
}

// The constructor already writes version 1, so only versionSet can tell an explicit 1 from the
// default.
void AudioEffect::setVersion(int32_t version) {
    cEffect.version = version;
    versionSet = true;
}

void AudioEffect::setNumInputs(int32_t n) {
    cEffect.numInputs = n > 0 ? n : 0;
}

void AudioEffect::setNumOutputs(int32_t n) {
    cEffect.numOutputs = n > 0 ? n : 0;
}

void AudioEffect::canProcessReplacing(bool state) {
    setFlag(effFlagsCanReplacing, state);
}

void AudioEffect::programsAreChunks(bool state) {
    setFlag(effFlagsProgramChunks, state);
}

void AudioEffect::isSynth(bool state) {
    setFlag(effFlagsIsSynth, state);
}

void AudioEffect::noTail(bool state) {
    setFlag(effFlagsNoSoundInStop, state);
}

void AudioEffect::setInitialDelay(int32_t delay) {
    cEffect.initialDelay = delay > 0 ? delay : 0;
}

intptr_t AudioEffect::getMasterVersion() {
    return callHost(audioMasterVersion);
}

// The index test comes first, so a bad index never reaches the host. False can also mean that the
// host answered 0.
bool AudioEffect::beginEdit(int32_t index) {
    return isParamIndex(index) && callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffect::endEdit(int32_t index) {
    return isParamIndex(index) && callHost(audioMasterEndEdit, index) != 0;
}

// Passes the record along so the host can tell which instance is calling. Without a callback the
// answer is 0, which the wrappers hand on as their own result.
intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt) {
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}
