// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/plugin_host.h"

#include "editions/adapter/text_match.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace vorlex::render {
namespace {

// Kept bounded: a plug-in that automates on every sample must not eat memory.
constexpr size_t kMaxAutomationRecords = 100000;

using adapter::sameIgnoringCase;
using adapter::trimmed;

// At most nine digits pass, so the largest value handed to std::stoi is 999999999, which fits an
// int. An empty string, a sign or a longer run of digits returns false, and the callers then treat
// the text as a name.
bool allDigits(const std::string& s) {
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Beats become seconds by 60 / tempo, then samples by the rate: beat 4 at tempo 120 and 48000 Hz
// is 4 * 60 * 48000 / 120 = 96000. The tempo must not be zero.
int64_t sampleOfBeat(double beat, double tempo, double sampleRate) {
    return static_cast<int64_t>(std::llround(beat * 60.0 * sampleRate / tempo));
}

adapter::Transport transportAt(const Transport& t, int64_t frame) {
    adapter::Transport out;
    const double pos = static_cast<double>(t.startSample + frame);
    const double rate = t.tempo.sampleRate();
    // The tempo map counts from the first rendered sample, so the lookup takes the render's frame
    // and not the song position.
    const TempoMap::Segment& s = t.tempo.segmentAt(frame);
    out.playing = true;
    out.tempo = s.tempo;
    out.samplePos = pos;
    // From the sample position each time, so no error builds up over a long render.
    if (s.frame == 0) {
        // The song position before the render is measured at the first tempo too, so one formula
        // covers it all: 96000 samples at tempo 120 and 48000 Hz give 4 beats.
        out.ppq = pos * s.tempo / (60.0 * rate);
    } else {
        // After a tempo change three parts add up: the beats before the render, the beats rendered
        // before this segment, and the frames since it began at its own tempo. With 1 beat before
        // the render, a segment starting at beat 4 with tempo 60, and 48000 frames into it at
        // 48000 Hz, the position is 1 + 4 + 1 = 6.
        const double startBeat =
            static_cast<double>(t.startSample) * t.tempo.firstTempo() / (60.0 * rate);
        out.ppq =
            startBeat + s.beat + static_cast<double>(frame - s.frame) * s.tempo / (60.0 * rate);
    }
    // Bar length in quarter notes: 6/8 gives 4 * 6 / 8 = 3, so position 7.5 lies in the bar that
    // starts at floor(2.5) * 3 = 6. Floor also puts the bar start at or before a negative
    // position.
    const double bar = 4.0 * t.numerator / t.denominator;
    out.barStartPpq = std::floor(out.ppq / bar) * bar;
    out.numerator = t.numerator;
    out.denominator = t.denominator;
    return out;
}

std::unique_ptr<PluginHost> PluginHost::load(const std::string& path, double sampleRate,
                                             int blockSize, std::string& error) {
    adapter::HostConfig config;
    config.sampleRate = sampleRate;
    config.blockSize = blockSize;
    config.hostProduct = "vorlex-render";
    config.offline = true;
    std::unique_ptr<PluginHost> host(new PluginHost());
    // Gives process() a usable tempo and sample rate even if setTransport() is not called first.
    host->currentTransport.tempo = TempoMap(120, sampleRate);
    host->effectHost = adapter::EffectHost::load(path, config, &error);
    if (!host->effectHost) {
        return nullptr;
    }
    // The host keeps a raw pointer to the recorder. The recorder lives inside the heap-allocated
    // PluginHost, which cannot be copied, so its address holds when the returned pointer changes
    // owner.
    host->effectHost->setListener(&host->recorder);
    return host;
}

PluginHost::~PluginHost() = default;

// All three callbacks append to one list, which keeps their order and shares one limit. Once it is
// full, new records are dropped without notice and the earliest stay.
void PluginHost::Recorder::automate(int32_t index, float value) {
    if (records.size() < kMaxAutomationRecords) {
        records.push_back({audioMasterAutomate, index, value});
    }
}
void PluginHost::Recorder::beginEdit(int32_t index) {
    if (records.size() < kMaxAutomationRecords) {
        records.push_back({audioMasterBeginEdit, index, 0.0f});
    }
}
void PluginHost::Recorder::endEdit(int32_t index) {
    if (records.size() < kMaxAutomationRecords) {
        records.push_back({audioMasterEndEdit, index, 0.0f});
    }
}

intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effectHost->dispatch(opcode, index, value, ptr, opt);
}

std::string PluginHost::effectName() {
    return effectHost->effectName();
}

std::string PluginHost::programName(int index) {
    return effectHost->programName(index);
}

std::string PluginHost::currentProgramName() {
    return effectHost->programName();
}
std::string PluginHost::paramName(int index) {
    return effectHost->paramName(index);
}

std::string PluginHost::paramDisplay(int index) {
    const std::string display = trimmed(effectHost->paramDisplay(index));
    const std::string label = trimmed(effectHost->paramLabel(index));
    return label.empty() ? display : display + " " + label;
}

// A text of digits is taken only as an index: with 10 programs, "12" gives -1 even if a program
// bears that name.
int PluginHost::findProgram(const std::string& want) {
    if (allDigits(want)) {
        const int n = std::stoi(want);
        return n < numPrograms() ? n : -1;
    }
    // The exact pass covers the whole list before the loose one starts, so "Lead" is not lost to
    // an earlier program called "lead".
    for (int i = 0; i < numPrograms(); ++i) {
        if (programName(i) == want) {
            return i;
        }
    }
    for (int i = 0; i < numPrograms(); ++i) {
        if (sameIgnoringCase(trimmed(programName(i)), trimmed(want))) {
            return i;
        }
    }
    return -1;
}

// Follows the same rules as findProgram(); where names repeat, the lowest index wins.
int PluginHost::findParam(const std::string& want) {
    if (allDigits(want)) {
        const int n = std::stoi(want);
        return n < numParams() ? n : -1;
    }
    for (int i = 0; i < numParams(); ++i) {
        if (paramName(i) == want) {
            return i;
        }
    }
    for (int i = 0; i < numParams(); ++i) {
        if (sameIgnoringCase(trimmed(paramName(i)), trimmed(want))) {
            return i;
        }
    }
    return -1;
}

void PluginHost::setProgram(int index) {
    effectHost->setProgram(index);
}

void PluginHost::setParameter(int index, float value) {
    effectHost->setParameter(index, value);
}

float PluginHost::getParameter(int index) {
    return effectHost->getParameter(index);
}

bool PluginHost::getChunk(bool program, std::vector<uint8_t>& out) {
    return effectHost->getChunk(program, out);
}

bool PluginHost::setChunk(bool program, const std::vector<uint8_t>& data) {
    return effectHost->setChunk(program, data.data(), data.size());
}

void PluginHost::setConnectedInputs(int count) {
    effectHost->setConnected(count, effectHost->numOutputs());
}

void PluginHost::resume() {
    effectHost->resume();
}

void PluginHost::suspend() {
    effectHost->suspend();
}

void PluginHost::process(float** inputs, float** outputs, int frames, int64_t frame,
                         VstEvents* events) {
    // The time record and the MIDI events must be in place before the audio call at the end, since
    // the plug-in may ask for the time while it processes the block.
    effectHost->setTimeInfoAvailable(currentTransport.present);
    effectHost->setTransport(0, transportAt(currentTransport, frame));
    if (events) {
        // Through a pointer: the record declares two slots, the list holds numEvents.
        VstEvent* const* list = events->events;
        for (int32_t i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = list[i];
            // The cast below holds only for MIDI events, so empty slots and other event types are
            // passed over.
            if (!e || e->type != kVstMidiType) {
                continue;
            }
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            const uint8_t bytes[3] = {static_cast<uint8_t>(m->midiData[0]),
                                      static_cast<uint8_t>(m->midiData[1]),
                                      static_cast<uint8_t>(m->midiData[2])};
            effectHost->addMidi(m->deltaFrames, bytes, 3);
        }
    }
    effectHost->process(inputs, outputs, frames);
}

} // namespace vorlex::render
