// SPDX-License-Identifier: MIT
// AudioEffectX: the extended opcodes and the host queries of VST 2.x.
#include "platform/vst/audioeffectx.h"

#include <limits>

#include "platform/vst/vsttext.h"

// Adds the VST 2.x opcodes on top of the base effect: MIDI events, effect and vendor texts,
// capability questions and version numbers. The dispatcher here sees each opcode first, checks its
// arguments, calls the matching virtual method and leaves what it does not know to
// AudioEffect::dispatcher. The host queries at the end go the other way, each a single callHost
// whose integer answer is turned into a bool, a pointer or a number.
AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

namespace {

// Callers must have checked ptr, as it is written either way. A refusal empties the host's buffer
// and returns 0, whatever the effect left in the scratch text.
intptr_t answerText(bool ok, const vsttext::Scratch& s, void* ptr, size_t size) {
    char* out = static_cast<char*>(ptr);
    if (!ok) {
        out[0] = 0;
        return 0;
    }
    copyTextToBuffer(out, size, s.text);
    return 1;
}

} // namespace

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
    switch (opcode) {
    case effProcessEvents: {
        // A null list or a negative count stops here; a list with 0 events still goes through.
        VstEvents* events = static_cast<VstEvents*>(ptr);
        if (!events || events->numEvents < 0) {
            return 0;
        }
        return processEvents(events);
    }
    case effCanBeAutomated:
        return isParamIndex(index) && canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter: {
        if (!ptr || !isParamIndex(index)) {
            return 0;
        }
        // string2parameter takes a writable text, so it works on a copy and cannot change the
        // host's string.
        vsttext::Scratch s;
        copyTextToBuffer(s.text, sizeof(s.text), static_cast<const char*>(ptr));
        return string2parameter(index, s.text) ? 1 : 0;
    }
    case effGetProgramNameIndexed: {
        if (!ptr) {
            return 0;
        }
        vsttext::Scratch s;
        // The host sends the program in index and the category in value, while the method takes
        // the category first. The range test precedes the cast, so an oversized category is
        // refused instead of wrapping round.
        bool ok = isProgramIndex(index) && value >= std::numeric_limits<int32_t>::min() &&
                  value <= std::numeric_limits<int32_t>::max() &&
                  getProgramNameIndexed(static_cast<int32_t>(value), index, s.text);
        return answerText(ok, s, ptr, vsttext::kProgramNameSize);
    }
    case effConnectInput:
    case effConnectOutput:
        return 1;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBlockSizeAndSampleRate:
        // value carries the block size and opt the rate. A bad block size is skipped, but the rate
        // is still passed on.
        if (value > 0 && value <= std::numeric_limits<int32_t>::max()) {
            setBlockSize(static_cast<int32_t>(value));
        }
        setSampleRate(opt);
        return 0;
    case effGetEffectName: {
        if (!ptr) {
            return 0;
        }
        vsttext::Scratch s;
        return answerText(getEffectName(s.text), s, ptr, vsttext::kEffectNameSize);
    }
    case effGetVendorString: {
        if (!ptr) {
            return 0;
        }
        vsttext::Scratch s;
        return answerText(getVendorString(s.text), s, ptr, vsttext::kVendorStringSize);
    }
    case effGetProductString: {
        if (!ptr) {
            return 0;
        }
        vsttext::Scratch s;
        return answerText(getProductString(s.text), s, ptr, vsttext::kProductStringSize);
    }
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo: {
        if (!ptr) {
            return 0;
        }
        vsttext::Scratch s;
        copyTextToBuffer(s.text, sizeof(s.text), static_cast<const char*>(ptr));
        return canDo(s.text);
    }
    case effGetTailSize:
        return getGetTailSize();
    case effGetVstVersion:
        return getVstVersion();
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// Reached when effMainsChanged comes with a nonzero value. An override that does not call this
// leaves the host unasked for MIDI.
void AudioEffectX::resume() {
    wantEvents(1);
}

int32_t AudioEffectX::canHostDo(const char* text) {
    // The callback takes a plain void pointer, hence the const_cast.
    return static_cast<int32_t>(callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    // The host returns the address of its time record as an integer; 0 becomes a null pointer, so
    // callers must test it.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::isInputConnected(int32_t input) {
    // The last argument picks the side, 0 for inputs and 1 for outputs. Since 0 means connected, a
    // pin also counts as connected when there is no callback.
    return callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffectX::isOutputConnected(int32_t output) {
    return callHost(audioMasterPinConnected, output, 1) == 0;
}

bool AudioEffectX::wantEvents(int32_t filter) {
    return callHost(audioMasterWantMidi, 0, filter) != 0;
}

bool AudioEffectX::ioChanged() {
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::updateDisplay() {
    return callHost(audioMasterUpdateDisplay) != 0;
}
