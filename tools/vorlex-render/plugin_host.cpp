#include "tools/vorlex-render/plugin_host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace vorlex::render {
namespace {

// The host being loaded: the plug-in may call back before it is told who we are.
PluginHost* gLoading = nullptr;

// Kept bounded: a plug-in that automates on every sample must not eat memory.
constexpr size_t kMaxAutomationRecords = 100000;

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a]))
        ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    return true;
}

bool allDigits(const std::string& s) {
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

int64_t sampleOfBeat(double beat, double tempo, double sampleRate) {
    return (int64_t)std::llround(beat * 60.0 * sampleRate / tempo);
}

VstTimeInfo timeInfoAt(const Transport& t, int64_t frame, bool playing, bool changed) {
    VstTimeInfo info{};
    const double pos = (double)(t.startSample + frame);
    info.samplePos = pos;
    info.sampleRate = t.sampleRate;
    info.nanoSeconds = pos / t.sampleRate * 1e9;
    // From the sample position each time, so no error builds up over a long render.
    info.ppqPos = pos * t.tempo / (60.0 * t.sampleRate);
    info.tempo = t.tempo;
    info.barStartPos = std::floor(info.ppqPos / 4.0) * 4.0;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.flags =
        kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    if (playing)
        info.flags |= kVstTransportPlaying;
    if (changed)
        info.flags |= kVstTransportChanged;
    return info;
}

std::unique_ptr<PluginHost> PluginHost::load(const std::string& path, double sampleRate,
                                             int blockSize, std::string& error) {
    // dlopen searches the library path for a bare name; we mean a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    std::unique_ptr<PluginHost> host(new PluginHost());
    host->sampleRate_ = sampleRate;
    host->blockSize_ = blockSize;
    host->library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!host->library_) {
        const char* why = dlerror();
        error = "cannot load plug-in '" + path + "': " + (why ? why : "unknown reason");
        return nullptr;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(host->library_, "VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<Entry>(dlsym(host->library_, "main"));
    if (!entry) {
        error = "'" + path + "' is not a VST 2.4 plug-in (no VSTPluginMain)";
        return nullptr;
    }
    gLoading = host.get();
    AEffect* effect = entry(&PluginHost::callback);
    gLoading = nullptr;
    if (!effect) {
        error = "plug-in '" + path + "' refused to create an instance";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        error = "plug-in '" + path + "' returned a record without the 'VstP' magic";
        return nullptr;
    }
    host->effect_ = effect;
    effect->user = host.get();
    if (!(effect->flags & effFlagsCanReplacing) || !effect->processReplacing) {
        error = "plug-in '" + path + "' cannot process replacing";
        return nullptr;
    }
    if (effect->numInputs < 0 || effect->numInputs > 64 || effect->numOutputs < 1 ||
        effect->numOutputs > 64 || effect->numParams < 0 || effect->numPrograms < 0) {
        error = "plug-in '" + path + "' declares an unusable layout (" +
                std::to_string(effect->numInputs) + " inputs, " +
                std::to_string(effect->numOutputs) + " outputs)";
        return nullptr;
    }
    host->connectedInputs_ = effect->numInputs;
    host->dispatch(effOpen);
    host->opened_ = true;
    host->dispatch(effSetSampleRate, 0, 0, nullptr, (float)sampleRate);
    host->dispatch(effSetBlockSize, 0, blockSize);
    host->dispatch(effSetProcessPrecision, 0, 0); // 32-bit float
    host->timeInfo_ = timeInfoAt(host->transport_, 0, false, false);
    return host;
}

PluginHost::~PluginHost() {
    if (effect_) {
        if (resumed_)
            suspend();
        if (opened_)
            dispatch(effClose); // the plug-in deletes itself
        effect_ = nullptr;
    }
    if (library_)
        dlclose(library_);
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

intptr_t PluginHost::callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                              void* ptr, float opt) {
    PluginHost* host = nullptr;
    if (effect && effect->user)
        host = static_cast<PluginHost*>(effect->user);
    else
        host = gLoading;
    if (!host)
        return opcode == audioMasterVersion ? 2400 : 0;
    return host->answer(opcode, index, value, ptr, opt);
}

intptr_t PluginHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterCurrentId:
        return effect_ ? effect_->uniqueID : 0;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&timeInfo_);
    case audioMasterPinConnected: {
        if (!effect_)
            return 1;
        const int connected = value == 0 ? connectedInputs_ : effect_->numOutputs;
        return (index >= 0 && index < connected) ? 0 : 1; // 0 means connected
    }
    case audioMasterWantMidi:
        return 1;
    case audioMasterGetSampleRate:
        return (intptr_t)sampleRate_;
    case audioMasterGetBlockSize:
        return blockSize_;
    case audioMasterGetCurrentProcessLevel:
        return processing_ ? 4 : 1; // offline rendering, else the user thread
    case audioMasterGetVendorString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "Vorlex");
        return 1;
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "vorlex-render");
        return 1;
    case audioMasterGetVendorVersion:
        return 1000;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        if (automation_.size() < kMaxAutomationRecords)
            automation_.push_back({opcode, index, opcode == audioMasterAutomate ? opt : 0.0f});
        return 1;
    case audioMasterCanDo: {
        if (!ptr)
            return 0;
        const char* what = static_cast<const char*>(ptr);
        static const char* const kYes[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                           "startStopProcess"};
        for (const char* y : kYes)
            if (std::strcmp(what, y) == 0)
                return 1;
        return 0;
    }
    case audioMasterIdle:
    case audioMasterUpdateDisplay:
    case audioMasterIOChanged:
        return 1;
    default:
        return 0;
    }
}

std::string PluginHost::text(int32_t opcode, int32_t index, intptr_t value) {
    // Plug-ins are meant to stay within short limits; a roomy buffer survives those that don't.
    char buf[512] = {};
    dispatch(opcode, index, value, buf);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

std::string PluginHost::effectName() {
    return text(effGetEffectName, 0);
}

std::string PluginHost::programName(int index) {
    char buf[512] = {};
    if (!dispatch(effGetProgramNameIndexed, index, 0, buf))
        return "";
    buf[sizeof buf - 1] = '\0';
    return buf;
}

std::string PluginHost::currentProgramName() {
    return text(effGetProgramName, 0);
}
std::string PluginHost::paramName(int index) {
    return text(effGetParamName, index);
}

std::string PluginHost::paramDisplay(int index) {
    const std::string display = trimmed(text(effGetParamDisplay, index));
    const std::string label = trimmed(text(effGetParamLabel, index));
    return label.empty() ? display : display + " " + label;
}

int PluginHost::findProgram(const std::string& want) {
    if (allDigits(want)) {
        const int n = std::stoi(want);
        return n < numPrograms() ? n : -1;
    }
    for (int i = 0; i < numPrograms(); ++i)
        if (programName(i) == want)
            return i;
    for (int i = 0; i < numPrograms(); ++i)
        if (sameIgnoringCase(trimmed(programName(i)), trimmed(want)))
            return i;
    return -1;
}

int PluginHost::findParam(const std::string& want) {
    if (allDigits(want)) {
        const int n = std::stoi(want);
        return n < numParams() ? n : -1;
    }
    for (int i = 0; i < numParams(); ++i)
        if (paramName(i) == want)
            return i;
    for (int i = 0; i < numParams(); ++i)
        if (sameIgnoringCase(trimmed(paramName(i)), trimmed(want)))
            return i;
    return -1;
}

void PluginHost::setProgram(int index) {
    dispatch(effBeginSetProgram);
    dispatch(effSetProgram, 0, index);
    dispatch(effEndSetProgram);
}

void PluginHost::setParameter(int index, float value) {
    effect_->setParameter(effect_, index, value);
}

float PluginHost::getParameter(int index) {
    return effect_->getParameter(effect_, index);
}

bool PluginHost::getChunk(bool program, std::vector<uint8_t>& out) {
    void* data = nullptr;
    const intptr_t size = dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.assign(bytes, bytes + size);
    return true;
}

bool PluginHost::setChunk(bool program, const std::vector<uint8_t>& data) {
    if (data.empty())
        return false;
    if (program)
        dispatch(effBeginSetProgram);
    // The plug-in takes a non-const pointer; hand it a copy it may keep until it returns.
    std::vector<uint8_t> copy = data;
    const intptr_t ok = dispatch(effSetChunk, program ? 1 : 0, (intptr_t)copy.size(), copy.data());
    if (program)
        dispatch(effEndSetProgram);
    return ok != 0;
}

void PluginHost::setConnectedInputs(int count) {
    connectedInputs_ = std::clamp(count, 0, effect_->numInputs);
    for (int i = 0; i < effect_->numInputs; ++i)
        dispatch(effConnectInput, i, i < connectedInputs_ ? 1 : 0);
    for (int i = 0; i < effect_->numOutputs; ++i)
        dispatch(effConnectOutput, i, 1);
}

void PluginHost::resume() {
    if (resumed_)
        return;
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    resumed_ = true;
}

void PluginHost::suspend() {
    if (!resumed_)
        return;
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    resumed_ = false;
}

void PluginHost::process(float** inputs, float** outputs, int frames, int64_t frame,
                         VstEvents* events) {
    timeInfo_ = timeInfoAt(transport_, frame, true, frame == 0);
    processing_ = true;
    if (events)
        dispatch(effProcessEvents, 0, 0, events);
    effect_->processReplacing(effect_, inputs, outputs, frames);
    processing_ = false;
}

} // namespace vorlex::render
