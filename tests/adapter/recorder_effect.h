// SPDX-License-Identifier: MIT
// A tiny effect written straight against the ABI that records what its host
// hands it: the length, time record, events and parameter value of every
// processReplacing call. Output = input + 1, so unwritten or misplaced
// samples show.
#pragma once

#include "platform/vst/aeffect.h"

#include <cstring>
#include <vector>

namespace recorder {

// Stands in for a VST 2 plug-in and keeps a log that a test can compare with what its host should
// have sent. entry allocates an Effect, fills in the AEffect function pointers and stores the
// Effect in object, from where the callbacks get it back; gLast gives the test the same pointer.
// Events wait in pending until the next processReplacing moves them into its Call. effClose
// deletes the Effect together with its log, so a test must read calls first.
struct Call {
    int32_t frames;
    VstTimeInfo time;
    bool hadTime;
    std::vector<VstMidiEvent> events;
    float param0;
};

struct Effect {
    AEffect effect{};
    audioMasterCallback host = nullptr;
    float params[3] = {0.25f, 0.5f, 0.75f};
    std::vector<VstMidiEvent> pending;
    std::vector<Call> calls;
    // The length stays 12: effSetChunk takes nothing else, and effGetChunk lends out this storage,
    // which lasts until effClose.
    std::vector<uint8_t> chunk = std::vector<uint8_t>(12);
};

// Set by a test before it creates a host; the entry refuses when told to.
inline Effect* gLast = nullptr;
inline bool gRefuse = false;
inline bool gBadMagic = false;
// Counts effClose calls across instances; nothing here resets it.
inline int gClosed = 0;

inline intptr_t dispatcher(AEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr,
                           float opt);

inline Effect* self(AEffect* e) {
    return static_cast<Effect*>(e->object);
}

inline intptr_t dispatcher(AEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr,
                           float opt) {
    Effect* p = self(e);
    switch (op) {
    case effClose:
        ++gClosed;
        // Closing an older instance leaves gLast on the newer one.
        if (gLast == p) {
            gLast = nullptr;
        }
        delete p;
        return 1;
    case effProcessEvents: {
        auto* list = static_cast<VstEvents*>(ptr);
        for (int32_t i = 0; i < list->numEvents; ++i) {
            // Copied by value, so the log does not depend on the host's list after the call
            // returns.
            p->pending.push_back(*reinterpret_cast<VstMidiEvent*>(list->events[i]));
        }
        return 1;
    }
    case effGetParamName:
        std::strcpy(static_cast<char*>(ptr), "Gain");
        return 0;
    // Index 12345 goes from natural to normalised (5 gives 0.5) and 23456 goes back (0.5 gives 5).
    case effVendorSpecific:
        // Natural = vst * 10 for the tests' conversions.
        if (index == 12345 && ptr) {
            *static_cast<float*>(ptr) = opt / 10.0f;
            return 1;
        }
        if (index == 23456 && ptr) {
            *static_cast<float*>(ptr) = opt * 10.0f;
            return 1;
        }
        return 0;
    case effGetChunk:
        *static_cast<void**>(ptr) = p->chunk.data();
        return (intptr_t)p->chunk.size();
    case effSetChunk:
        if (value != 12) {
            return 0;
        }
        std::memcpy(p->chunk.data(), ptr, 12);
        return 1;
    default:
        (void)opt;
        return 0;
    }
}

inline void setParameter(AEffect* e, int32_t index, float value) {
    if (index >= 0 && index < 3) {
        self(e)->params[index] = value;
    }
}
inline float getParameter(AEffect* e, int32_t index) {
    return index >= 0 && index < 3 ? self(e)->params[index] : 0.0f;
}

inline void processReplacing(AEffect* e, float** in, float** out, int32_t frames) {
    Effect* p = self(e);
    Call call{};
    call.frames = frames;
    auto* t = reinterpret_cast<VstTimeInfo*>(p->host(e, audioMasterGetTime, 0, 0x602, nullptr, 0));
    // A host may answer null; the record then stays zeroed, and hadTime tells that apart from a
    // real time of zero.
    call.hadTime = t != nullptr;
    if (t) {
        call.time = *t;
    }
    // Copying and then clearing puts each event in exactly one Call, that of the first block after
    // it arrived.
    call.events = p->pending;
    p->pending.clear();
    call.param0 = p->params[0];
    p->calls.push_back(call);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            out[c][i] = in[c][i] + 1.0f;
        }
    }
}

inline AEffect* entry(audioMasterCallback host) {
    // The effect does not exist yet, so the version query passes null for it; an answer of 0 is
    // refused.
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0 || gRefuse) {
        return nullptr;
    }
    auto* p = new Effect();
    p->host = host;
    AEffect& e = p->effect;
    e.magic = gBadMagic ? 0 : kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numParams = 3;
    e.numPrograms = 1;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks;
    e.object = p;
    gLast = p;
    return &e;
}

} // namespace recorder
