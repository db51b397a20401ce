// SPDX-License-Identifier: MIT
#include "tests/host/vst_test_host.h"

#include <dlfcn.h>

#include <algorithm>

namespace {
// The entry calls the host before the instance exists (or before its user
// field is ours); those calls go to the host that is creating it.
thread_local VstTestHost* creatingHost = nullptr;
} // namespace

// Nothing is loaded yet. load() finds the plug-in's entry, instantiate() makes an instance through
// it, and start() opens and switches that on before process() or sendMidi() are used. What the
// plug-in asks in turn arrives in callback(), and answer() logs it and replies from the host's
// fields.
VstTestHost::VstTestHost() = default;

VstTestHost::~VstTestHost() {
    // close() takes the instance out of the list, so the loop ends. It has to come before dlclose,
    // since closing runs code of the module.
    while (!instances.empty()) {
        close(instances.back());
    }
    if (module) {
        dlclose(module);
    }
}

bool VstTestHost::load(const std::string& path, std::string* error) {
    // Kept mapped after dlclose, as most hosts do: unloading would also unload the
    // plug-in's cairo and fontconfig with their process-wide caches, which leak checks
    // then report as lost.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        if (error) {
            *error = dlerror();
        }
        return false;
    }
    entry = reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain"));
    // The module stays open on this path and is closed by the destructor; with entry null,
    // instantiate() returns null.
    if (!entry) {
        if (error) {
            *error = "no VSTPluginMain in " + path;
        }
        return false;
    }
    return true;
}

// Makes one more instance of the loaded module, or returns null when there is no entry or the
// plug-in refuses. It does not open the instance; start() does.
AEffect* VstTestHost::instantiate() {
    if (!entry) {
        return nullptr;
    }
    // Saved and restored rather than cleared, so a host that creates an instance while another
    // creation is under way on this thread leaves the outer one intact.
    VstTestHost* previous = creatingHost;
    creatingHost = this;
    AEffect* e = entry(&VstTestHost::callback);
    creatingHost = previous;
    if (!e) {
        return nullptr;
    }
    // From here on callback() finds this host through the instance itself.
    e->user = this;
    instances.push_back(e);
    // The first instance becomes main. close() clears it, and the next one created then takes the
    // place.
    if (!main) {
        main = e;
    }
    return e;
}

void VstTestHost::close(AEffect* e) {
    if (!e) {
        return;
    }
    auto it = std::find(instances.begin(), instances.end(), e);
    // The search compares pointers without reading through them, so null, an instance of another
    // host or one already closed is ignored.
    if (it == instances.end()) {
        return;
    }
    instances.erase(it);
    if (main == e) {
        main = nullptr;
    }
    // The plug-in frees the instance on effClose, so nothing may touch e after this; the list and
    // main were updated beforehand.
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}

// Returns copies in the order the calls were made.
std::vector<VstTestHost::HostCall> VstTestHost::callsOf(int32_t opcode) const {
    std::vector<HostCall> out;
    for (const HostCall& c : calls) {
        if (c.opcode == opcode) {
            out.push_back(c);
        }
    }
    return out;
}

intptr_t VstTestHost::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                               void* ptr, float opt) {
    // The plug-in gets a bare function pointer, so the host is found through the instance's user
    // field, or through creatingHost while that is unset. With neither, the answer is 0.
    VstTestHost* host =
        effect && effect->user ? static_cast<VstTestHost*>(effect->user) : creatingHost;
    return host ? host->answer(effect, opcode, index, value, ptr, opt) : 0;
}

intptr_t VstTestHost::answer(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt) {
    (void)ptr;
    // Logged before the switch, so opcodes the host does not know are recorded too. The last field
    // tells whether the call named an instance.
    calls.push_back(HostCall{opcode, index, value, opt, effect != nullptr});
    switch (opcode) {
    case audioMasterVersion:
        return versionAnswer;
    case audioMasterCurrentId:
        return currentIdAnswer;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterWantMidi:
    case audioMasterIOChanged:
    case audioMasterSizeWindow:
    case audioMasterUpdateDisplay:
        return 1;
    case audioMasterGetTime:
        // Hands out the address of the host's own timeInfo, so the plug-in sees later changes to
        // it.
        return timeInfoAvailable ? reinterpret_cast<intptr_t>(&timeInfo) : 0;
    case audioMasterPinConnected: {
        // There are 8 pins each way; others count as not connected, which this opcode reports as
        // 1.
        if (index < 0 || index >= 8) {
            return 1;
        }
        bool connected = value == 0 ? inputConnected[index] : outputConnected[index];
        return connected ? 0 : 1; // 0 means connected
    }
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(hostSampleRate);
    case audioMasterGetBlockSize:
        return hostBlockSize;
    default:
        return 0;
    }
}

intptr_t VstTestHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt,
                               AEffect* e) {
    // The instance is settled first; when there is none the result is 0, the same as a plug-in
    // that ignores the opcode.
    e = pick(e);
    return e ? e->dispatcher(e, opcode, index, value, ptr, opt) : 0;
}

std::string VstTestHost::text(int32_t opcode, int32_t index, intptr_t value, AEffect* e) {
    char buffer[512] = {};
    dispatch(opcode, index, value, buffer, 0, e);
    // Ends the text even if the plug-in filled all 512 bytes without a terminator.
    buffer[sizeof(buffer) - 1] = 0;
    return buffer;
}

std::string VstTestHost::programNameIndexed(int32_t index, bool* ok) {
    char buffer[512] = {};
    intptr_t r = dispatch(effGetProgramNameIndexed, index, 0, buffer);
    // Lets a caller tell an empty name from a refusal, as both return an empty string.
    if (ok) {
        *ok = r != 0;
    }
    buffer[sizeof(buffer) - 1] = 0;
    return r ? std::string(buffer) : std::string();
}

void VstTestHost::setProgramName(const std::string& name) {
    // The plug-in gets a writable, terminated copy: "ab" becomes 3 bytes.
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back(0);
    dispatch(effSetProgramName, 0, 0, copy.data());
}

intptr_t VstTestHost::canDo(const std::string& what) {
    std::vector<char> copy(what.begin(), what.end());
    copy.push_back(0);
    return dispatch(effCanDo, 0, 0, copy.data());
}

void VstTestHost::setParameter(int32_t index, float value, AEffect* e) {
    e = pick(e);
    if (e) {
        e->setParameter(e, index, value);
    }
}

float VstTestHost::getParameter(int32_t index, AEffect* e) {
    e = pick(e);
    return e ? e->getParameter(e, index) : 0.f;
}

std::vector<uint8_t> VstTestHost::getChunk(bool program, AEffect* e) {
    void* data = nullptr;
    // The plug-in writes the address of its own data into the pointer and returns the size. The
    // bytes are copied out below, because that memory remains the plug-in's.
    intptr_t size = dispatch(effGetChunk, program ? 1 : 0, 0, &data, 0, e);
    if (size <= 0 || !data) {
        return {};
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t VstTestHost::setChunk(const std::vector<uint8_t>& data, bool program, AEffect* e) {
    std::vector<uint8_t> copy = data; // the plug-in may keep no pointer into it
    return dispatch(effSetChunk, program ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data(),
                    0, e);
}

// The rate and block size are set between opening and switching on, so the plug-in knows both when
// it prepares to process. The rate travels in opt, the block size in value.
void VstTestHost::start(float sampleRate, int32_t blockSize, AEffect* e) {
    dispatch(effOpen, 0, 0, nullptr, 0, e);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate, e);
    dispatch(effSetBlockSize, 0, blockSize, nullptr, 0, e);
    dispatch(effMainsChanged, 0, 1, nullptr, 0, e);
}

void VstTestHost::process(const std::vector<std::vector<float>>& in,
                          std::vector<std::vector<float>>& out, AEffect* e) {
    e = pick(e);
    if (!e) {
        return;
    }
    // The length comes from the first input channel or, with no input, from the first output one,
    // so it must be read before out is resized. Every other input channel must be at least this
    // long, and in needs as many channels as the plug-in reads.
    size_t frames = in.empty() ? (out.empty() ? 0 : out[0].size()) : in[0].size();
    out.resize(static_cast<size_t>(e->numOutputs));
    for (auto& ch : out) {
        // Clears what the caller had in out, so a channel the plug-in leaves alone is silent.
        ch.assign(frames, 0.f);
    }
    std::vector<float*> inPtrs, outPtrs;
    std::vector<std::vector<float>> inCopy = in; // the plug-in gets writable input
    for (auto& ch : inCopy) {
        inPtrs.push_back(ch.data());
    }
    for (auto& ch : out) {
        outPtrs.push_back(ch.data());
    }
    e->processReplacing(e, inPtrs.data(), outPtrs.data(), static_cast<int32_t>(frames));
}

intptr_t VstTestHost::sendMidi(const std::vector<MidiMessage>& messages, AEffect* e) {
    // Sized once and never grown, since the list below holds pointers into it.
    std::vector<VstMidiEvent> events(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        VstMidiEvent& ev = events[i];
        ev = VstMidiEvent{};
        ev.type = kVstMidiType;
        ev.byteSize = sizeof(VstMidiEvent);
        ev.deltaFrames = messages[i].deltaFrames;
        ev.midiData[0] = static_cast<char>(messages[i].status);
        ev.midiData[1] = static_cast<char>(messages[i].data1);
        ev.midiData[2] = static_cast<char>(messages[i].data2);
    }
    // VstEvents with room for every pointer, as hosts build it.
    std::vector<uint8_t> storage(offsetof(VstEvents, events) +
                                 kVstEventsEntrySize * std::max<size_t>(messages.size(), 2));
    VstEvents* list = reinterpret_cast<VstEvents*>(storage.data());
    // The room is for at least two pointers, but this count is the true one: a single message
    // gives 1, and an empty list is sent with 0.
    list->numEvents = static_cast<int32_t>(messages.size());
    list->reserved = 0;
    // The pointer array really has numEvents entries: address it as such.
    VstEvent** slots = reinterpret_cast<VstEvent**>(storage.data() + offsetof(VstEvents, events));
    for (size_t i = 0; i < messages.size(); ++i) {
        slots[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    // The events and the list are locals, so the plug-in must copy what it wants to keep before
    // this call returns.
    return dispatch(effProcessEvents, 0, 0, list, 0, e);
}
