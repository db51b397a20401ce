// SPDX-License-Identifier: MIT
#include "editions/adapter/effect_host.h"

#include "effect/vorlex_vendor_calls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace vorlex::adapter {
namespace {

// The host being created: the effect calls back before it knows who we are.
thread_local EffectHost* tCreating = nullptr;

constexpr int32_t kEditorScaleIndex = 0x50726553;  // 'PreS'
constexpr intptr_t kEditorScaleValue = 0x41654373; // 'AeCs'
constexpr int32_t kNaturalToVst = 12345;
constexpr int32_t kVstToNatural = 23456;

template <class T> void sortByFrame(T* items, int32_t count) {
    // Stable insertion sort: queues arrive nearly in order and are short.
    for (int32_t i = 1; i < count; ++i) {
        T item = items[i];
        int32_t j = i;
        // The strict comparison keeps entries of equal frame in the order they were queued, so of
        // two changes to one parameter at one frame the later one has the last word.
        while (j > 0 && items[j - 1].frame > item.frame) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

// Only the lower end is limited here; the block's length is not known until process runs, and
// processQueued applies the upper limit.
int32_t clampFrame(int32_t frame) {
    return frame < 0 ? 0 : frame;
}

} // namespace

EffectHost::EffectHost() = default;

// For an entry function the caller already has; no library handle is held. When init fails, the
// host is destroyed on return, and the destructor copes with one that was never opened.
std::unique_ptr<EffectHost> EffectHost::create(EffectEntry entry, const HostConfig& config,
                                               std::string* error) {
    std::unique_ptr<EffectHost> host(new EffectHost());
    if (!host->init(entry, config, error)) {
        return nullptr;
    }
    return host;
}

std::unique_ptr<EffectHost> EffectHost::load(const std::string& path, const HostConfig& config,
                                             std::string* error) {
    // dlopen searches the library path for a bare name; we mean a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    std::unique_ptr<EffectHost> host(new EffectHost());
    // The handle goes into the host at once, so each failing return below closes the library
    // through the destructor. RTLD_NOW makes unresolved symbols fail here instead of at a first
    // call during audio.
    host->library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!host->library) {
        const char* why = dlerror();
        if (error) {
            *error = "cannot load plug-in '" + path + "': " + (why ? why : "unknown reason");
        }
        return nullptr;
    }
    auto entry = reinterpret_cast<EffectEntry>(dlsym(host->library, "VSTPluginMain"));
    if (!entry) {
        // Older plug-ins export their entry as main, so that name is tried second.
        entry = reinterpret_cast<EffectEntry>(dlsym(host->library, "main"));
    }
    if (!entry) {
        if (error) {
            *error = "'" + path + "' is not a VST 2.4 plug-in (no VSTPluginMain)";
        }
        return nullptr;
    }
    if (!host->init(entry, config, error)) {
        if (error) {
            *error = "plug-in '" + path + "': " + *error;
        }
        return nullptr;
    }
    return host;
}

// Takes the effect from entry function to opened but still suspended; the caller resumes it. On
// failure before effOpen, instance is left null, so the destructor sends nothing to the effect.
bool EffectHost::init(EffectEntry entry, const HostConfig& config, std::string* error) {
    std::string ignored;
    // Gives the messages somewhere to go when the caller passed no string.
    std::string& why = error ? *error : ignored;
    if (!entry) {
        why = "no entry function";
        return false;
    }
    hostProduct = config.hostProduct ? config.hostProduct : "";
    offline = config.offline;
    currentSampleRate = config.sampleRate;
    // std::clamp returns a NaN unchanged, so a rate that is not finite has to be replaced before
    // it.
    if (!std::isfinite(currentSampleRate)) {
        currentSampleRate = 44100.0;
    }
    currentSampleRate = std::clamp(currentSampleRate, kMinSampleRate, kMaxSampleRate);
    configuredBlockSize = std::clamp(config.blockSize, 1, kMaxBlockSize);

    // The effect may call back from inside its entry function, when its user field does not point
    // here yet; callback finds the host through tCreating. The outer value is put back afterwards,
    // so one host can be created while another is being created on the same thread.
    EffectHost* outer = tCreating;
    tCreating = this;
    AEffect* effect = entry(&EffectHost::callback);
    tCreating = outer;
    if (!effect) {
        why = "the effect refused to create an instance";
        return false;
    }
    if (effect->magic != kEffectMagic) {
        why = "the entry returned a record without the 'VstP' magic";
        return false;
    }
    // From here on callbacks resolve through the user field, and answer can report the effect's
    // unique ID.
    instance = effect;
    effect->user = this;
    if (!(effect->flags & effFlagsCanReplacing) || !effect->processReplacing ||
        !effect->dispatcher || !effect->setParameter || !effect->getParameter) {
        why = "the effect cannot process replacing";
        instance = nullptr; // never opened: nothing of it is ours to close
        return false;
    }
    if (effect->numInputs < 0 || effect->numInputs > 64 || effect->numOutputs < 1 ||
        effect->numOutputs > 64 || effect->numParams < 0 || effect->numPrograms < 0) {
        why = "the effect declares an unusable layout";
        instance = nullptr;
        return false;
    }
    // A negative count means all of the effect's channels; a larger one is cut to what the effect
    // has. For a stereo effect, -1 and 8 both give 2.
    connectedInputs = config.connectedInputs < 0
                          ? effect->numInputs
                          : std::min(config.connectedInputs, effect->numInputs);
    connectedOutputs = config.connectedOutputs < 0
                           ? effect->numOutputs
                           : std::min(config.connectedOutputs, effect->numOutputs);
    // The list's pointers are set once and stay; sendMidi then only fills the events and their
    // count, with no allocation on the audio thread.
    for (int32_t i = 0; i < kMaxMidiEvents; ++i) {
        eventList.events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    // Needs the channel counts checked above, since they size the buffers.
    allocateScratch();

    dispatch(effOpen);
    // From now on the destructor owes the effect an effClose.
    opened = true;
    dispatch(effSetSampleRate, 0, 0, nullptr, (float)currentSampleRate);
    dispatch(effSetBlockSize, 0, configuredBlockSize);
    dispatch(effSetProcessPrecision, 0, 0); // 32-bit float
    uint64_t ignoredChanges = 0;            // setup's own
    // An answer of 1 settles, for the life of this host, whether drainChanges may ask the effect
    // for its changes.
    effectRecordsChanges =
        dispatch(effVendorSpecific, kVorlexChangedValuesCall, 0, &ignoredChanges) == 1;
    std::atomic<uint64_t>* word = nullptr;
    // With this word in hand, drainChanges reads the effect's changes directly, without a call
    // through the dispatcher.
    if (effectRecordsChanges &&
        dispatch(effVendorSpecific, kVorlexChangedValuesWordCall, 0, &word) == 1) {
        changedWord = word;
    }
    // Derives the timing factors from the anchor and the rate just set, then fills the record, so
    // that it holds a position before the first block.
    anchorMoved();
    buildTimeInfo({anchor.samplePos, anchor.ppq, anchor.barStartPpq}, false);
    return true;
}

// The order matters: editor, processing, then the effect itself, and the library last, because the
// effect's code lives in it and must stay mapped until effClose has returned.
EffectHost::~EffectHost() {
    if (instance) {
        closeEditor();
        suspend();
        if (opened) {
            dispatch(effClose); // the effect deletes itself
        }
        instance = nullptr;
    }
    if (library) {
        dlclose(library);
    }
}

void EffectHost::allocateScratch() {
    // inPtr and outPtr may point into the buffers replaced below, so the next block has to set
    // them again.
    pointersKept = false;
    pointersTrusted = false;
    const size_t n = (size_t)configuredBlockSize;
    silence.reset(new float[n]());
    // One block per input, for copies of aliased inputs, then one per output, for outputs the host
    // does not want. With 2 in, 2 out and 512 frames that is 2048 floats, the outputs starting at
    // 1024.
    scratch.reset(new float[n * (size_t)(instance->numInputs + instance->numOutputs)]());
}

intptr_t EffectHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return instance->dispatcher(instance, opcode, index, value, ptr, opt);
}

// The single function the effect calls for all hosts. It finds the host by the effect's user
// field, or by tCreating while the entry function is still running, and passes the call to answer.
intptr_t EffectHost::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                              void* ptr, float opt) {
    EffectHost* host = (effect && effect->user) ? static_cast<EffectHost*>(effect->user) : nullptr;
    if (opcode == audioMasterGetTime && host) { // every block's call, answered first
        return host->timeQueryAnswer;
    }
    if (!host) {
        host = tCreating;
    }
    if (!host) {
        // With no host to ask, only the version can be told; it must be nonzero, as effects
        // commonly give up on a host that answers 0.
        return opcode == audioMasterVersion ? 2400 : 0;
    }
    return host->answer(opcode, index, value, ptr, opt);
}

intptr_t EffectHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterCurrentId:
        // Null while the entry function runs, since the effect's record has not been returned yet.
        return instance ? instance->uniqueID : 0;
    case audioMasterGetTime:
        return timeQueryAnswer;
    case audioMasterPinConnected: {
        const int32_t connected = value == 0 ? connectedInputs : connectedOutputs;
        return (index >= 0 && index < connected) ? 0 : 1; // 0 means connected
    }
    case audioMasterWantMidi:
        return 1;
    case audioMasterGetSampleRate:
        return (intptr_t)currentSampleRate;
    case audioMasterGetBlockSize:
        return configuredBlockSize;
    // Levels of the VST 2.4 interface: 1 is the user thread, 2 the audio thread and 4 offline
    // rendering. The flag is up only while process runs.
    case audioMasterGetCurrentProcessLevel:
        if (!processing.load(std::memory_order_relaxed)) {
            return 1; // the user thread
        }
        return offline ? 4 : 2;
    case audioMasterGetVendorString:
        if (ptr) {
            // Eight bytes: seven letters and the terminator.
            std::memcpy(ptr, "Halvane", 8);
        }
        return 1;
    case audioMasterGetProductString:
        if (ptr) {
            // Cut so that the terminator still fits within the length the interface allows.
            const size_t n = std::min<size_t>(hostProduct.size(), kVstMaxProductStrLen - 1);
            std::memcpy(ptr, hostProduct.data(), n);
            static_cast<char*>(ptr)[n] = '\0';
        }
        return 1;
    case audioMasterGetVendorVersion:
        return 1000;
    case audioMasterAutomate:
        // Without a listener the edit calls are still answered with 1; the notification just goes
        // nowhere.
        if (effectListener) {
            effectListener->automate(index, opt);
        }
        return 1;
    case audioMasterBeginEdit:
        if (effectListener) {
            effectListener->beginEdit(index);
        }
        return 1;
    case audioMasterEndEdit:
        if (effectListener) {
            effectListener->endEdit(index);
        }
        return 1;
    case audioMasterUpdateDisplay:
        if (effectListener) {
            effectListener->updateDisplay();
        }
        return 1;
    case audioMasterSizeWindow:
        return (effectListener && effectListener->sizeWindow(index, (int32_t)value)) ? 1 : 0;
    case audioMasterCanDo: {
        if (!ptr) {
            return 0;
        }
        // Names are matched exactly, and one that is not listed gets 0.
        const char* what = static_cast<const char*>(ptr);
        static const char* const kYes[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                           "sizeWindow", "startStopProcess"};
        for (const char* y : kYes) {
            if (std::strcmp(what, y) == 0) {
                return 1;
            }
        }
        return 0;
    }
    case audioMasterIdle:
    case audioMasterIOChanged:
        return 1;
    default:
        return 0;
    }
}

// ---- Setup

void EffectHost::setSampleRate(double rate) {
    if (!std::isfinite(rate)) {
        return;
    }
    rate = std::clamp(rate, kMinSampleRate, kMaxSampleRate);
    const bool wasResumed = isResumed;
    suspend();
    currentSampleRate = rate;
    // Must follow the assignment: frames per minute and the half-frame tolerance are computed from
    // currentSampleRate.
    anchorMoved();
    // The record holds the sample rate too, and only a full rebuild writes that field.
    timeInfoCurrent = false;
    dispatch(effSetSampleRate, 0, 0, nullptr, (float)rate);
    if (wasResumed) {
        resume();
    }
}

// The effect is suspended before the buffers go, because its last pointers may refer to them. A
// size outside 1..kMaxBlockSize is clamped, not refused.
void EffectHost::setBlockSize(int32_t frames) {
    frames = std::clamp(frames, 1, kMaxBlockSize);
    const bool wasResumed = isResumed;
    suspend();
    // allocateScratch sizes the buffers by this value, so it has to be set first.
    configuredBlockSize = frames;
    allocateScratch();
    dispatch(effSetBlockSize, 0, frames);
    if (wasResumed) {
        resume();
    }
}

void EffectHost::setConnected(int32_t inputs, int32_t outputs) {
    // The counts are stored before the effect is told, so a pin query it makes from within these
    // calls already gets the new answer.
    connectedInputs = std::clamp(inputs, 0, instance->numInputs);
    connectedOutputs = std::clamp(outputs, 0, instance->numOutputs);
    // Each pin is told its state, the unconnected ones included, so lowering a count also switches
    // channels off.
    for (int32_t i = 0; i < instance->numInputs; ++i) {
        dispatch(effConnectInput, i, i < connectedInputs ? 1 : 0);
    }
    for (int32_t i = 0; i < instance->numOutputs; ++i) {
        dispatch(effConnectOutput, i, i < connectedOutputs ? 1 : 0);
    }
}

// Switches the effect on, then starts processing; suspend undoes both in reverse order. The flag
// makes repeated calls harmless, so the effect sees balanced pairs.
void EffectHost::resume() {
    if (isResumed) {
        return;
    }
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    isResumed = true;
}

void EffectHost::suspend() {
    if (!isResumed) {
        return;
    }
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    isResumed = false;
}

// ---- Texts

std::string EffectHost::text(int32_t opcode, int32_t index, size_t limit) {
    // Roomy and zeroed, so an effect that overruns the limits cannot hurt us.
    char buf[512] = {};
    dispatch(opcode, index, 0, buf);
    // Ends the text at the limit even when the effect wrote more or left out the terminator; the
    // cap keeps the index inside the buffer.
    buf[std::min(limit, sizeof buf - 1)] = '\0';
    return buf;
}

std::string EffectHost::effectName() {
    return text(effGetEffectName, 0, kVstMaxEffectNameLen);
}
std::string EffectHost::vendorName() {
    return text(effGetVendorString, 0, kVstMaxVendorStrLen);
}
std::string EffectHost::productName() {
    return text(effGetProductString, 0, kVstMaxProductStrLen);
}
std::string EffectHost::paramName(int32_t index) {
    return index >= 0 && index < numParams() ? text(effGetParamName, index, kParamNameLength)
                                             : std::string();
}
std::string EffectHost::paramLabel(int32_t index) {
    return index >= 0 && index < numParams() ? text(effGetParamLabel, index, kVstMaxParamStrLen)
                                             : std::string();
}
std::string EffectHost::paramDisplay(int32_t index) {
    return index >= 0 && index < numParams() ? text(effGetParamDisplay, index, kVstMaxParamStrLen)
                                             : std::string();
}
std::string EffectHost::programName() {
    return text(effGetProgramName, 0, kVstMaxProgNameLen);
}

std::string EffectHost::programName(int32_t index) {
    if (index < 0 || index >= numPrograms()) {
        return std::string();
    }
    char buf[512] = {};
    // An answer of 0 means the effect has no name to give for this index, and the buffer is not
    // used.
    if (!dispatch(effGetProgramNameIndexed, index, 0, buf)) {
        return std::string();
    }
    buf[kVstMaxProgNameLen] = '\0';
    return buf;
}

int32_t EffectHost::canDo(const char* what) {
    if (!what) {
        return 0;
    }
    std::string copy = what; // the dispatcher takes a non-const pointer
    return (int32_t)dispatch(effCanDo, 0, 0, copy.data());
}

// ---- Parameters

void EffectHost::setParameter(int32_t index, float vstValue) {
    // NaN has to be turned away here, since the clamp below would pass it on. A finite value
    // outside the range is limited instead: 1.5 sets 1.
    if (index < 0 || index >= numParams() || !std::isfinite(vstValue)) {
        return;
    }
    instance->setParameter(instance, index, std::clamp(vstValue, 0.0f, 1.0f));
}

float EffectHost::getParameter(int32_t index) {
    if (index < 0 || index >= numParams()) {
        return 0.0f;
    }
    return instance->getParameter(instance, index);
}

// Returns one bit per parameter, for the first 64, and clears what it returns. An effect that
// keeps no record gets every existing parameter's bit set, so a set bit means the value may have
// changed, not that it did.
uint64_t EffectHost::drainChanges() {
    if (changedWord) {
        // Reading and clearing in one step means a change recorded at the same moment lands either
        // in this answer or in the next.
        return changedWord->exchange(0, std::memory_order_acq_rel);
    }
    uint64_t bits = 0;
    if (effectRecordsChanges &&
        dispatch(effVendorSpecific, kVorlexChangedValuesCall, 0, &bits) == 1) {
        return bits;
    }
    const int32_t n = std::min<int32_t>(numParams(), 64);
    // Three parameters give binary 111. A 64-bit value cannot be shifted by 64, so a full set is
    // written out separately.
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

bool EffectHost::vstFromNatural(int32_t index, float natural, float& out) {
    if (index < 0 || index >= numParams() || !std::isfinite(natural)) {
        return false;
    }
    float result = 0.0f;
    // The call's own number travels as the dispatcher's index, the parameter's as its value. Only
    // an answer of exactly 1 counts, and out is left untouched otherwise.
    if (dispatch(effVendorSpecific, kNaturalToVst, index, &result, natural) != 1) {
        return false;
    }
    out = result;
    return true;
}

bool EffectHost::naturalFromVst(int32_t index, float vst, float& out) {
    if (index < 0 || index >= numParams() || !std::isfinite(vst)) {
        return false;
    }
    float result = 0.0f;
    // The same exchange in the other direction, with the same rules for the answer and for out.
    if (dispatch(effVendorSpecific, kVstToNatural, index, &result, vst) != 1) {
        return false;
    }
    out = result;
    return true;
}

// ---- Programs and chunks

int32_t EffectHost::program() {
    return (int32_t)dispatch(effGetProgram);
}

void EffectHost::setProgram(int32_t index) {
    if (index < 0 || index >= numPrograms()) {
        return;
    }
    // The begin and end calls bracket the change, so the effect can treat the parameter updates in
    // between as one.
    dispatch(effBeginSetProgram);
    dispatch(effSetProgram, 0, index);
    dispatch(effEndSetProgram);
}

bool EffectHost::getChunk(bool program, std::vector<uint8_t>& out) {
    if (!hasChunks()) {
        return false;
    }
    void* data = nullptr;
    // Index 1 asks for the current program, 0 for the whole bank. The effect keeps ownership of
    // the memory it points to, so the bytes are copied out before anything else is called.
    const intptr_t size = dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.assign(bytes, bytes + size);
    return true;
}

bool EffectHost::setChunk(bool program, const void* data, size_t size) {
    // The upper limit keeps the size within 32 bits, signed.
    if (!hasChunks() || !data || size == 0 || size > (size_t)INT32_MAX) {
        return false;
    }
    // The effect takes a non-const pointer; hand it a copy it may keep until it returns.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data),
                              static_cast<const uint8_t*>(data) + size);
    if (program) {
        dispatch(effBeginSetProgram);
    }
    const intptr_t ok = dispatch(effSetChunk, program ? 1 : 0, (intptr_t)size, copy.data());
    // Sent even when the effect refused the chunk, so a begun program change is ended in each
    // case.
    if (program) {
        dispatch(effEndSetProgram);
    }
    return ok != 0;
}

// ---- Editor

bool EffectHost::editorSize(int32_t& width, int32_t& height) {
    if (!hasEditor()) {
        return false;
    }
    // The rectangle belongs to the effect, which only lends a pointer to it.
    ERect* rect = nullptr;
    if (!dispatch(effEditGetRect, 0, 0, &rect) || !rect) {
        return false;
    }
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    // Both outputs have been written by now, also when an empty rectangle makes the answer false.
    return width > 0 && height > 0;
}

bool EffectHost::openEditor(void* parent) {
    if (!hasEditor() || editorIsOpen || !parent) {
        return false;
    }
    // A refused open leaves the flag down, so idleEditor and closeEditor then send nothing.
    editorIsOpen = dispatch(effEditOpen, 0, 0, parent) != 0;
    return editorIsOpen;
}

void EffectHost::closeEditor() {
    if (!editorIsOpen) {
        return;
    }
    dispatch(effEditClose);
    editorIsOpen = false;
}

void EffectHost::idleEditor() {
    if (editorIsOpen) {
        dispatch(effEditIdle);
    }
}

bool EffectHost::setEditorScale(float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) {
        return false;
    }
    return dispatch(effVendorSpecific, kEditorScaleIndex, kEditorScaleValue, nullptr, factor) == 1;
}

// ---- Audio thread

Transport EffectHost::sanitized(const Transport& in, const Transport& previous) {
    Transport t = in;
    if (!std::isfinite(t.tempo) || t.tempo <= 0.0) {
        // The previous tempo comes with its valid flag, so a fallback does not claim more than the
        // earlier report did.
        t.tempo = previous.tempo;
        t.tempoValid = previous.tempoValid;
    }
    t.tempo = std::clamp(t.tempo, kMinTempo, kMaxTempo);
    // Besides rejecting nonsense, this keeps both numbers above zero for the divisions by meter
    // and bar length.
    if (t.numerator < 1 || t.numerator > 256 || t.denominator < 1 || t.denominator > 256) {
        t.numerator = 4;
        t.denominator = 4;
        t.timeSigValid = false;
    }
    if (!std::isfinite(t.ppq) || std::fabs(t.ppq) > 1e12) {
        t.ppq = 0.0;
        t.ppqValid = false;
        t.barsValid = false;
    }
    // A bar cannot start after the position, apart from a little slack for rounding. The
    // replacement counts bars from zero: at 10.5 quarters in 3/4, a bar is 3 quarters and
    // floor(3.5) * 3 gives 9.
    if (!std::isfinite(t.barStartPpq) || t.barStartPpq > t.ppq + 1e-9) {
        const double bar = 4.0 * t.numerator / t.denominator;
        t.barStartPpq = std::floor(t.ppq / bar) * bar;
    }
    if (!std::isfinite(t.samplePos) || std::fabs(t.samplePos) > 1e15) {
        t.samplePos = previous.samplePos;
    }
    return t;
}

// Recomputes all that is derived from the anchor and the sample rate, so it must run after any
// change to either. At 48000 Hz and 120 beats a minute, framesPerMinute is 2880000 and half a
// frame about 0.00002 quarters.
void EffectHost::anchorMoved() {
    framesPerMinute = 60.0 * currentSampleRate;
    barQuarters = 4.0 * anchor.numerator / anchor.denominator;
    halfFrameQuarters = 0.5 * anchor.tempo / framesPerMinute;
    // Zero makes the cached bar count as expired, so the next moving block calls findBar.
    barUntil = 0;
    lastReportAgrees = false;
    runningInBounds = inBounds({anchor.samplePos, anchor.ppq, anchor.barStartPpq});
}

// One unit inside the limits of sanitized, which leaves room for a report that is up to half a
// frame away from the running position.
bool EffectHost::inBounds(const Position& p) {
    return std::fabs(p.ppq) <= 1e12 - 1 && std::fabs(p.samplePos) <= 1e15 - 1;
}

EffectHost::Position EffectHost::positionAt(int64_t elapsed) const {
    // A stopped transport stays at its anchor although elapsedFrames keeps counting.
    if (!anchor.playing || elapsed == 0) {
        return {anchor.samplePos, anchor.ppq, anchor.barStartPpq};
    }
    Position p;
    p.samplePos = anchor.samplePos + (double)elapsed;
    // From the anchor each time, so no rounding builds up over a long run.
    p.ppq = anchor.ppq + (double)elapsed * anchor.tempo / framesPerMinute;
    // Bars are counted from the anchor's own bar start, so a grid that does not begin at zero is
    // kept.
    p.barStartPpq = anchor.barStartPpq + barIndexAt(elapsed) * barQuarters;
    return p;
}

// Whole bars from the anchor's bar start; playing only. Every step of it rounds
// monotonically, so it never falls as `elapsed` grows.
double EffectHost::barIndexAt(int64_t elapsed) const {
    const double ppq = anchor.ppq + (double)elapsed * anchor.tempo / framesPerMinute;
    // The tiny addition moves a position that rounding left just before a bar line into the new
    // bar. In 4/4 from a bar start of 4, position 8 gives (8 - 4) / 4 = 1.
    return std::floor((ppq - anchor.barStartPpq) / barQuarters + 1e-12);
}

// Caches the start of the current bar and, in barUntil, the first elapsed frame of a later one, so
// recordPosition can go without a floor and a division until that frame is reached.
void EffectHost::findBar(int64_t elapsed) {
    const double index = barIndexAt(elapsed);
    barStart = anchor.barStartPpq + index * barQuarters;
    const Position first = positionAt(elapsed);
    // Gallop from a bar's length of frames to a frame in a later bar, then halve
    // down to the first one; far out, where the beats stop moving, give up.
    constexpr int64_t kFar = int64_t{1} << 40;
    const double barFrames = barQuarters * framesPerMinute / anchor.tempo;
    // At 48000 Hz, 120 beats a minute and 4/4 a bar is 96000 frames. The first step is held
    // between 1 and kFar, so the search moves forward and the conversion to an integer stays in
    // range.
    int64_t step = barFrames < 1.0 ? 1 : barFrames > (double)kFar ? kFar : (int64_t)barFrames;
    int64_t inBar = elapsed, later = elapsed + step;
    // Throughout the search inBar lies in the current bar. A full bar ahead is normally in the
    // next one, so the loop body seldom runs.
    while (barIndexAt(later) == index) {
        inBar = later;
        if (step >= kFar) {
            later = inBar + 1;
            break;
        }
        step *= 2;
        later = inBar + step;
    }
    // Halving works because barIndexAt does not fall as frames grow. It ends with the two frames
    // adjacent; from 96000 apart that takes about 17 rounds.
    while (later - inBar > 1) {
        const int64_t mid = inBar + (later - inBar) / 2;
        (barIndexAt(mid) == index ? inBar : later) = mid;
    }
    barUntil = later;
    // The position only grows over the bar: both ends bound it.
    runningInBounds = inBounds(first) && inBounds(positionAt(later - 1));
}

// The short path's update: it writes only the four fields that move with time and leaves tempo,
// meter and flags as the last full build set them. The sums are those of positionAt, so both paths
// give the same position.
void EffectHost::recordPosition() {
    const int64_t elapsed = elapsedFrames;
    VstTimeInfo& info = timeInfo;
    if (anchor.playing && elapsed != 0) {
        info.samplePos = anchor.samplePos + (double)elapsed;
        info.ppqPos = anchor.ppq + (double)elapsed * anchor.tempo / framesPerMinute;
        // Elapsed frames only grow between anchors, so passing the cached limit is the one moment
        // the bar can change.
        if (elapsed >= barUntil) {
            findBar(elapsed);
        }
        info.barStartPos = barStart;
    } else {
        info.samplePos = anchor.samplePos;
        info.ppqPos = anchor.ppq;
        info.barStartPos = anchor.barStartPpq;
    }
    info.nanoSeconds = info.samplePos / currentSampleRate * 1e9;
}

void EffectHost::rebuildTime() {
    buildTimeInfo(positionAt(elapsedFrames), transportChanged);
    // Read before the flag is cleared. A record built with the changed flag is not kept as
    // current, so the next block builds another without it, and the effect sees the change once.
    timeInfoCurrent = !transportChanged;
    transportChanged = false;
}

// The anchor with only its position moved on; tempo, meter and flags hold until the next anchor.
Transport EffectHost::transportAt(int64_t elapsed) const {
    Transport t = anchor;
    const Position p = positionAt(elapsed);
    t.samplePos = p.samplePos;
    t.ppq = p.ppq;
    t.barStartPpq = p.barStartPpq;
    return t;
}

Transport EffectHost::currentTransport() const {
    return transportAt(elapsedFrames);
}

void EffectHost::buildTimeInfo(const Position& now, bool changed) {
    const Transport& t = anchor; // the running transport holds the anchor's tempo, meter and flags
    VstTimeInfo& info = timeInfo;
    // Starts from an empty record, so no flag or value of an earlier state survives.
    info = VstTimeInfo{};
    info.samplePos = now.samplePos;
    info.sampleRate = currentSampleRate;
    info.nanoSeconds = now.samplePos / currentSampleRate * 1e9;
    info.ppqPos = now.ppq;
    info.tempo = t.tempo;
    info.barStartPos = now.barStartPpq;
    info.timeSigNumerator = t.numerator;
    info.timeSigDenominator = t.denominator;
    info.flags = kVstNanosValid;
    if (t.playing) {
        info.flags |= kVstTransportPlaying;
    }
    if (changed) {
        info.flags |= kVstTransportChanged;
    }
    if (t.ppqValid) {
        info.flags |= kVstPpqPosValid;
    }
    if (t.tempoValid) {
        info.flags |= kVstTempoValid;
    }
    // The bar start is given in quarters, on the same scale as the position, so it is offered only
    // when the position is valid too.
    if (t.barsValid && t.ppqValid) {
        info.flags |= kVstBarsValid;
    }
    if (t.timeSigValid) {
        info.flags |= kVstTimeSigValid;
    }
}

bool EffectHost::agrees(const Transport& t) const {
    const Transport& running = anchor; // all but the position; that passed sanitized already
    // The running tempo lies in [kMinTempo, kMaxTempo]: equal bits are equal values,
    // and a NaN matches none.
    return t.playing == running.playing &&
           std::memcmp(&t.tempo, &running.tempo, sizeof t.tempo) == 0 &&
           t.tempoValid == running.tempoValid && t.ppqValid == running.ppqValid &&
           t.barsValid == running.barsValid && t.numerator == running.numerator &&
           t.denominator == running.denominator;
}

// Compares with the record rather than the anchor, so recordPosition must have run for this block
// first.
bool EffectHost::near(const Transport& t) const {
    // Near a running position well inside the limits that sanitized keeps, a report
    // is inside them too; NaN is near nothing.
    if (!runningInBounds && !(std::fabs(t.ppq) <= 1e12 && std::fabs(t.samplePos) <= 1e15)) {
        return false;
    }
    return std::fabs(t.ppq - timeInfo.ppqPos) <= halfFrameQuarters &&
           std::fabs(t.samplePos - timeInfo.samplePos) <= 0.5;
}

// Makes a report the new anchor, unless it is soft and says nothing new. Returns whether the
// anchor was replaced, so the caller knows that its own copy of the running transport is out of
// date.
bool EffectHost::applyTransport(const TimedTransport& change, const Transport& running) {
    const Transport t = sanitized(change.transport, running);
    const double halfSample = 0.5 * running.tempo / (60.0 * currentSampleRate);
    // Half a sample is the tolerance, in quarters and in samples: a host's rounding stays below
    // it, while a real move of one sample exceeds it.
    const bool jumped = t.ppqValid != running.ppqValid ||
                        std::fabs(t.ppq - running.ppq) > halfSample ||
                        std::fabs(t.samplePos - running.samplePos) > 0.5;
    const bool started = t.playing != running.playing;
    if (change.soft) {
        const bool same = !jumped && !started && t.tempo == running.tempo &&
                          t.tempoValid == running.tempoValid && t.numerator == running.numerator &&
                          t.denominator == running.denominator && t.barsValid == running.barsValid;
        if (same) {
            // Keeping the old anchor lets the position go on being computed from one origin,
            // instead of taking on the rounding of each report.
            return false;
        }
    }
    Transport next = t;
    if (change.soft) {
        if (!jumped) {
            // A new tempo or meter: the running position is the more precise one.
            next.ppq = running.ppq;
            next.samplePos = running.samplePos;
        }
    }
    if (jumped || started) {
        // Set for jumps, starts and stops, not for a mere change of tempo or meter. It is not
        // cleared in the other case, since an earlier change may still be waiting to be recorded.
        transportChanged = true;
    }
    anchor = next;
    // Frames count from the new anchor, so the count restarts together with it; the old count
    // would add time already played.
    elapsedFrames = 0;
    anchorMoved();
    timeInfoCurrent = false;
    return true;
}

// A split only cuts the block into shorter segments at this frame, so one beyond the limit is left
// out without counting as dropped.
void EffectHost::addSplit(int32_t frame) {
    if (splitCount < kMaxSplits) {
        queueIrregular = true;
        splits[splitCount++] = clampFrame(frame);
    }
}

bool EffectHost::addParameterChange(int32_t frame, int32_t index, float vstValue) {
    if (parameterCount >= kMaxParameterChanges) {
        // A full queue refuses the newest change and counts it; those already queued stay.
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Anything queued besides a transport report sends the next block through processQueued.
    queueIrregular = true;
    parameters[parameterCount++] = {clampFrame(frame), index, vstValue};
    return true;
}

bool EffectHost::addMidi(int32_t frame, const uint8_t* bytes, uint32_t size) {
    // Takes one short message that begins with a status byte: no running status, whose first byte
    // would be below 0x80, and no system exclusive, which begins with 0xF0.
    if (!bytes || size < 1 || size > 3 || !(bytes[0] & 0x80) || bytes[0] == 0xF0 ||
        queuedMidiCount >= kMaxMidiEvents) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    queueIrregular = true;
    TimedMidi& m = midi[queuedMidiCount++];
    m.frame = clampFrame(frame);
    m.bytes[0] = bytes[0];
    // Bytes that were not given become zero: a program change C0 05 is stored as C0 05 00.
    m.bytes[1] = size > 1 ? bytes[1] : 0;
    m.bytes[2] = size > 2 ? bytes[2] : 0;
    m.size = (uint8_t)size;
    return true;
}

// Points inPtr and outPtr at the host's buffers from `offset`, or at silence,
// scratch or a copy of an input that is also an output; false when it copied.
bool EffectHost::setPointers(const float* const* in, float* const* out, int32_t offset,
                             int32_t frames) {
    // The silent block and each scratch channel are configuredBlockSize long, so frames must not
    // exceed that; both callers' segments keep to it.
    const int32_t ins = instance->numInputs, outs = instance->numOutputs;
    float* scratchIn = scratch.get();
    float* scratchOut = scratchIn + (size_t)ins * (size_t)configuredBlockSize;
    bool copied = false;
    for (int32_t c = 0; c < ins; ++c) {
        const float* src = in ? in[c] : nullptr;
        if (!src) {
            // Silence is the same everywhere, so it is used from its start whatever the offset.
            inPtr[c] = silence.get();
            continue;
        }
        bool aliased = false;
        if (out) {
            for (int32_t k = 0; k < outs; ++k) {
                aliased |= out[k] == src;
            }
        }
        if (aliased) {
            // The effect reads and writes sample by sample across channels: in place is unsafe.
            float* copy = scratchIn + (size_t)c * (size_t)configuredBlockSize;
            std::memcpy(copy, src + offset, sizeof(float) * (size_t)frames);
            inPtr[c] = copy;
            copied = true;
        } else {
            inPtr[c] = const_cast<float*>(src + offset);
        }
    }
    for (int32_t k = 0; k < outs; ++k) {
        float* dst = out ? out[k] : nullptr;
        // An output the host did not supply is still written by the effect, into its own scratch
        // channel.
        outPtr[k] = dst ? dst + offset : scratchOut + (size_t)k * (size_t)configuredBlockSize;
    }
    return !copied;
}

// Sets the pointers and decides whether the next block may reuse them. That needs a stereo effect,
// a segment at the block's start and no copied input, since a copy holds this block's samples
// only.
void EffectHost::takePointers(const float* const* in, float* const* out, int32_t offset,
                              int32_t frames) {
    const bool stereo =
        offset == 0 && in && out && instance->numInputs == 2 && instance->numOutputs == 2;
    pointersKept = setPointers(in, out, offset, frames) && stereo;
    // With buffers declared fixed, process does not even compare the host's pointers until this
    // flag is cleared.
    pointersTrusted = pointersKept && buffersFixed;
    if (pointersKept) {
        lastIn[0] = in[0];
        lastIn[1] = in[1];
        lastOut[0] = out[0];
        lastOut[1] = out[1];
    }
}

void EffectHost::sendMidi(int32_t offset, int32_t frames, int32_t& midiNext, int32_t midiCount) {
    int32_t n = 0;
    // Takes the events that fall before the segment's end. midiNext belongs to the caller and
    // moves on across segments, so each event is sent once.
    while (midiNext < midiCount && midi[midiNext].frame < offset + frames) {
        const TimedMidi& m = midi[midiNext++];
        VstMidiEvent& e = events[n++];
        // The events are reused from segment to segment; clearing removes what an earlier one left
        // in the fields not set below.
        std::memset(&e, 0, sizeof e);
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        // Times are relative to the segment: an event at frame 300 in a segment starting at 256
        // gets 44.
        e.deltaFrames = m.frame - offset;
        e.midiData[0] = (char)m.bytes[0];
        e.midiData[1] = (char)m.bytes[1];
        e.midiData[2] = (char)m.bytes[2];
    }
    if (n > 0) {
        eventList.numEvents = n;
        eventList.reserved = 0;
        dispatch(effProcessEvents, 0, 0, &eventList);
    }
}

// The time step of the segmented path; the short path does the same through recordPosition and
// rebuildTime.
inline void EffectHost::recordTime(const Position& now) {
    if (timeInfoCurrent) { // never with transportChanged: a change clears it
        timeInfo.samplePos = now.samplePos;
        timeInfo.nanoSeconds = now.samplePos / currentSampleRate * 1e9;
        timeInfo.ppqPos = now.ppq;
        timeInfo.barStartPos = now.barStartPpq;
    } else {
        // A change is reported once: the next record is built again without it.
        buildTimeInfo(now, transportChanged);
        timeInfoCurrent = !transportChanged;
        transportChanged = false;
    }
}

void EffectHost::play(int32_t frames) {
    instance->processReplacing(instance, inPtr, outPtr, frames);
    elapsedFrames += frames; // a stopped transport stays at its anchor whatever this says
}

void EffectHost::runSegment(const float* const* in, float* const* out, int32_t offset,
                            int32_t frames, int32_t& midiNext, int32_t midiCount,
                            const Position& now) {
    // Kept pointers were taken at the start of a block, so a segment further in needs its own.
    if (!(offset == 0 && keeps(in, out))) {
        takePointers(in, out, offset, frames);
    }
    recordTime(now); // before the events: the effect may ask for the time there
    if (midiNext < midiCount) {
        sendMidi(offset, frames, midiNext, midiCount);
    }
    play(frames);
}

// Takes the report at the head of the queue, which stays readable after process has set the count
// to zero.
void EffectHost::reanchor() {
    const Transport& report = transports[0].transport;
    applyTransport(transports[0], transportAt(elapsedFrames));
    // Comes after applyTransport, which clears this flag through anchorMoved. The raw report is
    // compared, so one that had to be repaired, such as a tempo of zero, does not count as
    // agreeing.
    lastReportAgrees = agrees(report);
}

// Plays one block by one of two paths. The short one updates the time record in place and calls
// the effect once; the other sorts the queues and cuts the block into segments. Both leave the
// queues empty.
void EffectHost::process(const float* const* inputs, float* const* outputs, int32_t frames) {
    processing.store(true, std::memory_order_relaxed);
    // The usual block: at most the host's transport at its start, nothing else
    // queued, no longer than the effect takes. One segment, nothing to sort.
    if (!queueIrregular && (uint32_t)(frames - 1) < (uint32_t)configuredBlockSize) {
        if (!pointersTrusted && !keeps(inputs, outputs)) {
            takePointers(inputs, outputs, 0, frames);
        }
        // The running position goes into the record first, for the report to be
        // checked against; a change rebuilds the whole record.
        recordPosition();
        if (transportCount != 0) {
            transportCount = 0;
            const Transport& report = transports[0].transport;
            // A report like the last one in all but its position agrees as that one did.
            if (transports[0].soft == kMovedReport && lastReportAgrees) {
                if (!near(report)) {
                    reanchor();
                }
            } else if (agrees(report)) {
                lastReportAgrees = true;
                if (!near(report)) {
                    reanchor();
                }
            } else {
                reanchor();
            }
        }
        // Down after a new anchor, a new sample rate or a record that carried the changed flag.
        if (!timeInfoCurrent) {
            rebuildTime();
        }
        elapsedFrames += frames; // a stopped transport stays at its anchor whatever this says
        instance->processReplacing(instance, inPtr, outPtr, frames);
    } else {
        processQueued(inputs, outputs, frames);
    }
    processing.store(false, std::memory_order_relaxed);
}

void EffectHost::processQueued(const float* const* inputs, float* const* outputs, int32_t frames) {
    // The loops below walk each queue once from the front, which works only in order of frame.
    sortByFrame(transports, transportCount);
    sortByFrame(parameters, parameterCount);
    sortByFrame(midi, queuedMidiCount);
    std::sort(splits, splits + splitCount);

    if (frames <= 0) {
        // Nothing to play the events on: values and transport still take effect.
        for (int32_t i = 0; i < transportCount; ++i) {
            applyTransport(transports[i], transportAt(elapsedFrames));
        }
        for (int32_t i = 0; i < parameterCount; ++i) {
            setParameter(parameters[i].index, parameters[i].value);
        }
        // Notes without frames have no moment to sound, so they are counted as dropped instead of
        // being carried to the next block.
        dropped.fetch_add((uint64_t)queuedMidiCount, std::memory_order_relaxed);
    } else {
        const int32_t last = frames - 1;
        for (int32_t i = 0; i < transportCount; ++i) {
            // Events past the end move to the last frame: 600 in a block of 512 becomes 511.
            // Otherwise the loop would finish before reaching them, and they would be lost when
            // the queues are emptied.
            transports[i].frame = std::min(transports[i].frame, last);
        }
        for (int32_t i = 0; i < parameterCount; ++i) {
            parameters[i].frame = std::min(parameters[i].frame, last);
        }
        for (int32_t i = 0; i < queuedMidiCount; ++i) {
            midi[i].frame = std::min(midi[i].frame, last);
        }

        int32_t ti = 0, pi = 0, si = 0, mi = 0;
        int32_t pos = 0;
        while (pos < frames) {
            Transport now = transportAt(elapsedFrames);
            // Transport comes before parameters at each segment start. Several reports at one
            // frame are applied in turn, each judged against the result of the one before.
            while (ti < transportCount && transports[ti].frame <= pos) {
                if (applyTransport(transports[ti++], now)) {
                    now = anchor;
                }
            }
            while (pi < parameterCount && parameters[pi].frame <= pos) {
                setParameter(parameters[pi].index, parameters[pi].value);
                ++pi;
            }
            // Splits already reached are passed over, duplicates included; their cut has been
            // made.
            while (si < splitCount && splits[si] <= pos) {
                ++si;
            }
            // The segment ends at the nearest limit. A block of 1000 with size 512 and a parameter
            // change at 300 plays as 0-300, 300-812 and 812-1000. All entries up to pos were used
            // above, so end lies beyond pos and the loop advances.
            int32_t end = std::min(frames, pos + configuredBlockSize);
            if (ti < transportCount) {
                end = std::min(end, transports[ti].frame);
            }
            if (pi < parameterCount) {
                end = std::min(end, parameters[pi].frame);
            }
            if (si < splitCount) {
                end = std::min(end, splits[si]);
            }
            // MIDI does not cut the block: sendMidi passes each event with its frame inside the
            // segment.
            runSegment(inputs, outputs, pos, end - pos, mi, queuedMidiCount,
                       {now.samplePos, now.ppq, now.barStartPpq});
            pos = end;
        }
    }
    transportCount = 0;
    // Lets the next block take the short path again unless something more is queued.
    queueIrregular = false;
    lastReportAgrees = false; // the anchor may have moved without a report to agree with
    parameterCount = 0;
    splitCount = 0;
    queuedMidiCount = 0;
}

} // namespace vorlex::adapter
