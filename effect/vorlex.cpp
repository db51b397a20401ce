// SPDX-License-Identifier: MIT
// The effect object: construction, lifecycle, parameters, programs and MIDI.
// The repeat engine itself is in vorlex_engine.cpp.
#include "effect/vorlex.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "dsp/bounded.h"
#include "dsp/dsu.h"
#include "parameters/vorlex_param_description.h"
#include "parameters/vorlex_parameter_manager.h"
#include "platform/vst/vsttext.h"
#include "programs/factory_bank.h"

namespace {

constexpr int kPanLawPoints = 1024;
constexpr float kDryRampTime = 0.003f;
// Four seconds of audio at up to 768 kHz: an absurd host rate must not make
// the effect ask for gigabytes.
constexpr uint64_t kMaxBufferLength = 4ull * 768000ull;

// Ids whose change updates the engine at once (at the next block start).
constexpr uint64_t kEngineUpdateIds = paramIdsWith(kEngineUpdate);

// Two effects created one after the other must not share seeds, yet a process
// that creates the same effects in the same order draws the same: renders repeat.
uint32_t instanceSeed() {
    static std::atomic<uint32_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b9u + 0x5eedu;
}

} // namespace

const float kRepLengthMultipliers[kNumRepLengths] = {
    1.f / 128.f, 1.f / 128.f, 1.f / 64.f, 1.f / 64.f, 1.f / 32.f, 1.f / 16.f, 1.f / 16.f,
    1.f / 8.f,   1.f / 8.f,   1.f / 4.f,  1.f / 4.f,  1.f / 2.f,  1.f};

Vorlex::Vorlex(audioMasterCallback audioMaster, VorlexEditorFactory editorFactory)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParameters), uiRng(instanceSeed()) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(vstFourCC('H', 'V', 'v', 'x'));
    canProcessReplacing(true);
    programsAreChunks(true);

    params = std::make_unique<VorlexParameterManager>();
    params->setRandomGenerator(&engine.rng);
    reseed(uiRng.next(), false);
    // Nothing processes yet: the engine takes its seed now.
    engine.rng.seed(static_cast<uint32_t>(pendingEngineSeed.exchange(-1)));

    for (RepeatChain& chain : engine.chain) {
        filter_derez_init(&chain.bitCrusher);
        filter_derez_set_attr(&chain.bitCrusher, kDerezAttrBits, 24.f);
        filter_derez_set_attr(&chain.bitCrusher, kDerezAttrHoldPeriod, 0.f);
        filter_chamberlin_multimode_init(&chain.highPass);
        // The instance's own rate: another instance setting the library's rate must not retune it.
        filter_chamberlin_multimode_set_sampling_rate(&chain.highPass, getSampleRate());
        filter_chamberlin_multimode_set_attr(&chain.highPass, kFilterAttrMode,
                                             static_cast<float>(kFilterModeHighPass));
    }

    table_share(&engine.panLawL, kPanLawPoints, kTableFillPanLeft, 0.f, 1.f);
    table_share(&engine.panLawR, kPanLawPoints, kTableFillPanRight, 0.f, 1.f);

    // Builds the reader's tables here, away from the audio thread.
    slice_reader_init(&engine.reader);
    slice_reader_init(&engine.fading.reader);

    mod_ramp_init(&engine.dryRamp);
    mod_ramp_set_sampling_rate(&engine.dryRamp, getSampleRate());
    mod_ramp_set_attr(&engine.dryRamp, kRampAttrTime, kDryRampTime);
    mod_ramp_set_attr(&engine.dryRamp, kRampAttrValue, 1.f);

    allocateBuffers();

    if (editorFactory) {
        try {
            editorLink = editorFactory(this);
        } catch (...) {
            editorLink = nullptr; // the effect works without its window
        }
        if (editorLink) {
            setEditor(editorLink->asEditor());
        }
    }

    initPresets(programs, uiRng);
    applyProgram(0);
    applyEngineUpdates();
}

Vorlex::~Vorlex() {
    for (RepeatChain& chain : engine.chain) {
        filter_derez_free(&chain.bitCrusher);
        filter_chamberlin_multimode_free(&chain.highPass);
    }
    table_free(&engine.panLawL);
    table_free(&engine.panLawR);
    mod_ramp_free(&engine.dryRamp);
    // The base deletes the editor afterwards; from here on nothing calls it.
    editorLink = nullptr;
}

// ---------------------------------------------------------------- lifecycle

void Vorlex::allocateBuffers() {
    const float product = getSampleRate() * 4.f;
    if (!(product >= 0.f)) {
        return;
    }
    uint64_t length = product < static_cast<float>(kMaxBufferLength)
                          ? static_cast<uint64_t>(product)
                          : kMaxBufferLength;
    if (length < 1) {
        length = 1; // a running capture always has a sample to write
    }
    CaptureBuffer left(static_cast<float*>(std::calloc(length, sizeof(float))));
    CaptureBuffer right(static_cast<float*>(std::calloc(length, sizeof(float))));
    if (!left || !right) {
        return; // keep the buffers we have; the repeats stay as long as they were
    }
    engine.captureBufferL = std::move(left);
    engine.captureBufferR = std::move(right);
    engine.bufferLength = length;
    engine.playPosition = 0;
    // A running repeat reads only what the new buffers hold.
    if (engine.capturedLength > length) {
        engine.capturedLength = length;
    }
    if (engine.pitched) {
        slice_reader_start(&engine.reader, engine.sliceLength, engine.capturedLength);
    }
    engine.fading.remaining = 0;
    engine.tail.remaining = 0;
}

// Hosts warn about a plug-in that asks for the time without having asked
// whether they send it; the effect asks per block whatever the answer.
void Vorlex::open() {
    canHostDo("sendVstTimeInfo");
}

void Vorlex::setSampleRate(float rate) {
    if (!(std::isfinite(rate) && rate > 0.f)) {
        return;
    }
    dsu_set_attr(kDsuAttrSamplingRate, rate);
    engine.silentChains = false;
    RepeatEngineState& e = engine;
    for (RepeatChain& chain : e.chain) {
        chain.lowPass.setAudioSamplingRate(rate);
    }
    const float hpf = params->getDSPValue(kParamHpfFrequency);
    for (RepeatChain& chain : e.chain) {
        filter_chamberlin_multimode_set_sampling_rate(&chain.highPass, rate);
        filter_chamberlin_multimode_set_attr(&chain.highPass, kFilterAttrFrequency, hpf);
    }
    mod_ramp_set_sampling_rate(&e.dryRamp, rate);
    e.declickLength = static_cast<uint64_t>(rate * 0.001f);
    if (e.declickLength < 1) {
        e.declickLength = 1; // below 1 kHz a millisecond has no sample
    }
    e.captureGainStep = 1.f / static_cast<float>(e.declickLength);
    e.panGlideLeft = 0;
    AudioEffectX::setSampleRate(rate);
    allocateBuffers();
}

void Vorlex::suspend() {
    RepeatEngineState& e = engine;
    e.silentChains = false;
    for (RepeatChain& chain : e.chain) {
        chain.lowPass.clear();
        filter_chamberlin_multimode_clear(&chain.highPass);
    }
    e.fading.remaining = 0;
    e.tail.remaining = 0;
    if (e.captureBufferL) {
        std::memset(e.captureBufferL.get(), 0, e.bufferLength * sizeof(float));
        std::memset(e.captureBufferR.get(), 0, e.bufferLength * sizeof(float));
    }
    e.notes.count = 0;
    e.forcedKey = -1;
    if (editorLink) {
        editorLink->allKeysOff();
    }
    e.dottedHeld = false;
    e.tripletHeld = false;
}

void Vorlex::resume() {
    inputChannels = isInputConnected(1) ? 2 : 1;
    outputChannels = isOutputConnected(1) ? 2 : 1;
    engine.ownFrames = 0;
    engine.ownClockRan = false;
    AudioEffectX::resume();
}

// ---------------------------------------------------------------- fixed answers

bool Vorlex::getEffectName(char* name) {
    copyTextToLength(name, kVstMaxEffectNameLen, "Vorlex");
    return true;
}

bool Vorlex::getVendorString(char* text) {
    copyTextToLength(text, kVstMaxVendorStrLen, "Halvane, Inc.");
    return true;
}

bool Vorlex::getProductString(char* text) {
    copyTextToLength(text, kVstMaxProductStrLen, "Vorlex");
    return true;
}

int32_t Vorlex::canDo(char* text) {
    static const char* const kCanDos[] = {"plugAsChannelInsert",
                                          "receiveVstEvents",
                                          "receiveVstMidiEvent",
                                          "receiveVstTimeInfo",
                                          "plugAsSend",
                                          "1in1out",
                                          "1in2out",
                                          "2in2out"};
    if (!text) {
        return -1;
    }
    for (const char* c : kCanDos) {
        if (std::strcmp(text, c) == 0) {
            return 1;
        }
    }
    return -1;
}

void Vorlex::getTransportInfo(bool& playing, float& position, int& step) const {
    playing = engine.transportPlaying.load(std::memory_order_relaxed);
    position = static_cast<float>(engine.barPosition.load(std::memory_order_relaxed));
    step = engine.currentStep.load(std::memory_order_relaxed);
}

int Vorlex::getBarSteps() const {
    return engine.barSteps.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- parameters

void Vorlex::storeProgramValue(int program, int index, float value) {
    programs[program].storeValue(index, value);
}

float Vorlex::loadProgramValue(int program, int index) const {
    float v;
    __atomic_load(&programs[program].values[index], &v, __ATOMIC_RELAXED);
    return v;
}

void Vorlex::storeProgramController(int program, int index, signed char controller) {
    programs[program].storeController(index, controller);
}

void Vorlex::storeValue(int program, int index, float value) {
    float stored = value;
    if ((index == kParamSelectedBeats || index == kParamRandomBeats) &&
        static_cast<double>(value) < 0.03) {
        stored = 0.f; // the lowest percentages snap to off
    }
    storeProgramValue(program, index, stored);
    params->setVSTvalue(index, stored);
    const uint64_t bit = 1ull << index;
    changedValues.fetch_or(bit, std::memory_order_release);
    if (kEngineUpdateIds & bit) {
        pendingUpdates.fetch_or(bit, std::memory_order_acq_rel);
    }
}

void Vorlex::setParameter(int32_t index, float value) {
    if (index < 0) {
        return;
    }
    const float v = unitValue(value);
    if (index < kNumParameters) {
        // Counted before the program is read, so that a program change either
        // sees this call in flight or this call sees the new program.
        valueWriters.fetch_add((1ull << 32) | 1ull, std::memory_order_seq_cst);
        storeValue(currentProgram.load(std::memory_order_seq_cst), index, v);
        valueWriters.fetch_sub(1ull, std::memory_order_seq_cst);
    }
    if (editorLink) {
        editorLink->setParameter(index, v);
    }
}

// A setParameter on another thread may have read the old program and written
// its value after ours: once no call is in flight and none begins during a
// pass, the live values are put back on the record.
void Vorlex::settleProgramValues(int program) {
    // Bounded, so that automation without pause cannot hold the UI thread here;
    // the saved chunk takes the live values anyway.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const uint64_t before = valueWriters.load(std::memory_order_seq_cst);
        if (before & 0xffffffffull) {
            std::this_thread::yield();
            continue;
        }
        for (int k = 0; k < kNumParameters; ++k) {
            const float recorded = loadProgramValue(program, k);
            if (params->getVSTvalue(k) != recorded) {
                storeValue(program, k, recorded);
                if (editorLink) {
                    editorLink->setParameter(k, recorded);
                }
            }
        }
        if (valueWriters.load(std::memory_order_seq_cst) == before) {
            return;
        }
    }
}

void Vorlex::applyEngineUpdates() {
    // Most blocks have none: a plain load costs less than the exchange.
    if (pendingUpdates.load(std::memory_order_relaxed) == 0) {
        return;
    }
    const uint64_t bits = pendingUpdates.exchange(0, std::memory_order_acq_rel);
    if (!bits) {
        return;
    }
    RepeatEngineState& e = engine;
    e.silentChains = false; // settings change: look again
    if (bits & (1ull << kParamLpfResonance)) {
        const float q = params->getDSPValue(kParamLpfResonance);
        for (RepeatChain& chain : e.chain) {
            chain.lowPass.setResonance(q);
        }
    }
    if (bits & (1ull << kParamHpfResonance)) {
        const float r = params->getDSPValue(kParamHpfResonance);
        for (RepeatChain& chain : e.chain) {
            filter_chamberlin_multimode_set_attr(&chain.highPass, kFilterAttrResonance, r);
        }
    }
    if (bits & (1ull << kParamPanDirSpeed)) {
        e.panSpeed = params->getDSPValue(kParamPanDirSpeed);
    }
    if (bits & (1ull << kParamBitResolution)) {
        const float b = params->getDSPValue(kParamBitResolution);
        for (RepeatChain& chain : e.chain) {
            filter_derez_set_attr(&chain.bitCrusher, kDerezAttrBits, b);
        }
    }
    if (bits & (1ull << kParamVolume)) {
        e.volumeGain = params->getDSPValue(kParamVolume);
    }
    if (bits & (1ull << kParamVolumeDecay)) {
        e.decayFactor = params->getDSPValue(kParamVolumeDecay);
        e.repeatGain = e.decayFactor;
    }
    if (bits & (1ull << kParamEffectsMixMode)) {
        const int mode = static_cast<int>(params->getNaturalValue(kParamEffectsMixMode));
        e.mixMode = mode == 0 ? MixMode::Mix : (mode == 1 ? MixMode::Duck : MixMode::Send);
    }
}

void Vorlex::setParameterAutomated(int32_t index, float value) {
    if (index >= 0 && index < kNumParameters && params->controlUsesNaturalValue(index)) {
        value = params->VSTvalueFromNaturalValue(index, value);
    }
    AudioEffectX::setParameterAutomated(index, unitValue(value));
}

float Vorlex::getParameter(int32_t index) {
    return params->getVSTvalue(index);
}

// The long name, which the description keeps within the kit's name buffer.
static_assert(vsttext::kParamNameSize == kVorlexLongNameLength + 1, "long names reach the host");
void Vorlex::getParameterName(int32_t index, char* text) {
    params->getName(index, text, kVorlexLongNameLength);
}

void Vorlex::getParameterLabel(int32_t index, char* label) {
    params->getUnitsName(index, label, kVstMaxParamStrLen);
}

// Without the registry's padding ("  60" is "60"), as in the other editions.
void Vorlex::getParameterDisplay(int32_t index, char* text) {
    if (text == nullptr) {
        return;
    }
    params->getValueString(index, text, kVstMaxParamStrLen);
    size_t lead = 0;
    while (text[lead] == ' ') {
        ++lead;
    }
    if (lead > 0) {
        std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    }
}

intptr_t Vorlex::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
    if (index == kVorlexSeedCall) {
        reseed(static_cast<uint32_t>(value), true);
        return 1;
    }
    if (index == kVorlexChangedValuesWordCall) {
        if (!ptr) {
            return 0;
        }
        *static_cast<std::atomic<uint64_t>**>(ptr) = &changedValues;
        return 1;
    }
    if (index == kVorlexChangedValuesCall) {
        if (!ptr) {
            return 0;
        }
        // Most blocks have none: a plain load costs less than the exchange.
        uint64_t bits = 0;
        if (changedValues.load(std::memory_order_relaxed) != 0) {
            bits = changedValues.exchange(0, std::memory_order_acq_rel);
        }
        std::memcpy(ptr, &bits, sizeof bits);
        return 1;
    }
    // The hosts' editor-scale call: 'PreS', 'AeCs', the factor in opt.
    constexpr int32_t kScaleIndex = 0x50726553;
    constexpr intptr_t kScaleValue = 0x41654373;
    if (index == kScaleIndex && value == kScaleValue) {
        return editorLink && editorLink->setContentScale(opt) ? 1 : 0;
    }
    return params->vendorConvert(index, static_cast<long>(value), static_cast<float*>(ptr), opt);
}

// Every draw of the instance follows from one seed: the randomizer's, the engine's
// (taken up by the audio thread at its next block) and, when asked, the factory seeds.
void Vorlex::reseed(uint32_t seed, bool programSeeds) {
    uiRng.seed(seed);
    params->seedRandomize(static_cast<uint32_t>(uiRng.next()));
    pendingEngineSeed.store(static_cast<uint32_t>(uiRng.next()), std::memory_order_release);
    if (programSeeds) {
        for (VorlexProgram& p : programs) {
            __atomic_store_n(&p.seed, uiRng.next(), __ATOMIC_RELAXED);
        }
        randomSeed.store(__atomic_load_n(&programs[currentProgram.load()].seed, __ATOMIC_RELAXED),
                         std::memory_order_relaxed);
    }
}

void Vorlex::randomizeParameters() {
    for (int32_t id = 0; id < kNumParameters; ++id) {
        params->randomize(id);
        const float value = params->controlUsesNaturalValue(id) ? params->getNaturalValue(id)
                                                                : params->getVSTvalue(id);
        setParameterAutomated(id, value);
    }
}

// ---------------------------------------------------------------- programs

void Vorlex::setProgram(int32_t program) {
    if (program < 0 || program >= kNumPrograms) {
        return;
    }
    // Two threads setting one parameter at once may leave the record behind the
    // live value; the program left keeps what was playing.
    const int left = currentProgram.load(std::memory_order_seq_cst);
    for (int k = 0; k < kNumParameters; ++k) {
        storeProgramValue(left, k, params->getVSTvalue(k));
    }
    applyProgram(program);
}

void Vorlex::applyProgram(int program) {
    AudioEffectX::setProgram(program);
    currentProgram.store(program, std::memory_order_seq_cst);
    for (int k = 0; k < kNumParameters; ++k) {
        setParameter(k, loadProgramValue(program, k));
    }
    settleProgramValues(program);
    settleProgramControllers(program);
    randomSeed.store(__atomic_load_n(&programs[program].seed, __ATOMIC_RELAXED),
                     std::memory_order_relaxed);
}

// A learn on the audio thread may have bound the map just before the rebuild
// and written its byte into the program after it was read, or the other way
// round: once no control change is in flight and none begins during a pass,
// the map is put back on the record.
void Vorlex::settleProgramControllers(int program) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const uint64_t before = bindWriters.load(std::memory_order_seq_cst);
        if (before & 0xffffffffull) {
            std::this_thread::yield();
            continue;
        }
        signed char recorded[kNumParameters];
        signed char live[kNumParameters];
        controllerMap.snapshot(live);
        bool same = true;
        for (int k = 0; k < kNumParameters; ++k) {
            const signed char b =
                __atomic_load_n(&programs[program].controllers[k], __ATOMIC_RELAXED);
            recorded[k] = b >= 0 ? b : static_cast<signed char>(ControllerMap::kNone);
            same = same && live[k] == recorded[k];
        }
        if (!same) {
            controllerMap.rebuild(recorded);
        }
        if (bindWriters.load(std::memory_order_seq_cst) == before) {
            return;
        }
    }
}

void Vorlex::setProgramName(char* name) {
    programs[currentProgram.load(std::memory_order_relaxed)].setName(name);
}

void Vorlex::getProgramName(char* name) {
    const int p = currentProgram.load(std::memory_order_relaxed);
    programs[p].getDisplayName(p, name);
}

bool Vorlex::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
    if (index < 0 || index >= kNumPrograms || !text) {
        return false;
    }
    programs[index].getName(text);
    return true;
}

int32_t Vorlex::getChunk(void** data, bool isPreset) {
    if (!data) {
        return 0;
    }
    // Field by field: the audio thread may be storing values and controllers.
    // The current program's values are the live ones, which is what plays.
    const int current = currentProgram.load(std::memory_order_relaxed);
    const int first = isPreset ? current : 0;
    const int count = isPreset ? 1 : kNumPrograms;
    for (int i = 0; i < count; ++i) {
        VorlexProgram& to = savedRecords[i];
        const VorlexProgram& from = programs[first + i];
        std::memcpy(to.name, from.name, sizeof to.name);
        for (int k = 0; k < kNumParameters; ++k) {
            to.values[k] =
                first + i == current ? params->getVSTvalue(k) : loadProgramValue(first + i, k);
            to.controllers[k] = __atomic_load_n(&from.controllers[k], __ATOMIC_RELAXED);
        }
        to.seed = __atomic_load_n(&from.seed, __ATOMIC_RELAXED);
    }
    *data = savedChunk;
    return writeProgramChunk(savedRecords, count, savedChunk);
}

int32_t Vorlex::setChunk(void* data, int32_t byteSize, bool isPreset) {
    if (!loadProgramChunk(programs, currentProgram.load(std::memory_order_relaxed), data, byteSize,
                          isPreset)) {
        return 0;
    }
    applyProgram(currentProgram.load(std::memory_order_relaxed));
    return 1;
}

// ---------------------------------------------------------------- MIDI

int32_t Vorlex::processEvents(VstEvents* events) {
    if (!events) {
        return 1;
    }
    // The list is longer than the two slots its type declares: read it through a pointer.
    VstEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = list[i];
        if (!e || e->type != kVstMidiType) {
            continue;
        }
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
        const MidiMessage m = decodeMidi(midi->midiData);
        switch (m.kind) {
        case MidiMessage::kControlChange:
            midiController(m.controller, m.value);
            break;
        case MidiMessage::kNote: {
            // A note plays at its frame within the next block; frame 0 (and a full
            // queue) at once, which is the same sample.
            NoteQueue& q = engine.notes;
            const int32_t frame = e->deltaFrames > 0 ? e->deltaFrames : 0;
            if (frame == 0 || q.count == NoteQueue::kCapacity) {
                applyNoteEvent(m.key, m.on);
            } else {
                int at = q.count;
                while (at > 0 && q.notes[at - 1].frame > frame) {
                    q.notes[at] = q.notes[at - 1];
                    --at;
                }
                q.notes[at] = {frame, static_cast<int8_t>(m.key), m.on};
                ++q.count;
            }
            if (editorLink) {
                editorLink->setKeyOn(static_cast<signed char>(m.key), m.on);
            }
            break;
        }
        case MidiMessage::kIgnored:
            break;
        }
    }
    return 1;
}

void Vorlex::playKey(int key, bool on) {
    if (key < 0 || key > 16) {
        return;
    }
    applyNoteEvent(key, on);
    if (editorLink) {
        editorLink->setKeyOn(static_cast<signed char>(key), on);
    }
}

void Vorlex::midiController(int controller, int value) {
    // Counted before the learn can bind, so that a program change either sees
    // this bind in flight or this bind sees the new program.
    bindWriters.fetch_add((1ull << 32) | 1ull, std::memory_order_seq_cst);
    const MidiLearn::ControllerResult r = midiLearn.controller(controller, value);
    if (r.kind == MidiLearn::ControllerResult::kBound) {
        storeProgramController(currentProgram.load(std::memory_order_seq_cst), r.id,
                               static_cast<signed char>(r.controller));
    }
    bindWriters.fetch_sub(1ull, std::memory_order_seq_cst);
    switch (r.kind) {
    case MidiLearn::ControllerResult::kBound:
        if (editorLink) {
            editorLink->highlightControl(r.id, false);
        }
        break;
    case MidiLearn::ControllerResult::kDrive:
        controllerMap.forEachBoundTo(r.controller, [&](int id) { setParameter(id, r.value); });
        break;
    case MidiLearn::ControllerResult::kIgnored:
    case MidiLearn::ControllerResult::kLearnProgressed:
        break;
    }
}

void Vorlex::handleSpecialClick(long tag) {
    const MidiLearn::ClickResult r = midiLearn.handleSpecialClick(tag);
    if (r.unbound >= 0) {
        storeProgramController(currentProgram.load(std::memory_order_relaxed), r.unbound,
                               VorlexProgram::kNoController);
    }
    if (editorLink) {
        if (r.unhighlight >= 0) {
            editorLink->highlightControl(r.unhighlight, false);
        }
        if (r.highlight >= 0) {
            editorLink->highlightControl(r.highlight, true);
        }
    }
}
