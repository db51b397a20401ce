// SPDX-License-Identifier: MIT
#include "editions/lv2/lv2_plugin.h"

#include "editions/adapter/host_values.h"
#include "programs/vorlex_program.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorlex::lv2 {
namespace {

// The effect is told this block size unless the host names its own bound;
// longer host blocks are split by the core.
constexpr int32_t kDefaultBlockSize = 4096;

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features && features[i]; ++i) {
        if (features[i]->URI && std::strcmp(features[i]->URI, uri) == 0) {
            return features[i]->data;
        }
    }
    return nullptr;
}

// What a Position property gives: a slot of PositionValues.
enum Slot : uint8_t {
    kFrame,
    kSpeed,
    kBar,
    kBarBeat,
    kBeat,
    kBeatsPerBar,
    kBeatUnit,
    kBeatsPerMinute,
    kNoSlot
};

// How a numeric atom holds its number.
enum Kind : uint8_t { kNoNumber, kFloat, kLong, kDouble, kInt };

Kind kindOf(const LV2_Atom* a, const Urids& u) {
    // In the order hosts' Positions use them most.
    if (a->type == u.atomFloat && a->size >= sizeof(float)) {
        return kFloat;
    }
    if (a->type == u.atomLong && a->size >= sizeof(int64_t)) {
        return kLong;
    }
    if (a->type == u.atomDouble && a->size >= sizeof(double)) {
        return kDouble;
    }
    if (a->type == u.atomInt && a->size >= sizeof(int32_t)) {
        return kInt;
    }
    return kNoNumber;
}

double numberOf(const LV2_Atom* a, uint8_t kind) {
    if (kind == kFloat) {
        return ((const LV2_Atom_Float*)a)->body;
    }
    if (kind == kLong) {
        return (double)((const LV2_Atom_Long*)a)->body;
    }
    if (kind == kDouble) {
        return ((const LV2_Atom_Double*)a)->body;
    }
    return ((const LV2_Atom_Int*)a)->body;
}

Slot slotOf(LV2_URID key, const Urids& u) {
    // Keys in the order Ardour and Carla send them.
    if (key == u.timeFrame) {
        return kFrame;
    }
    if (key == u.timeSpeed) {
        return kSpeed;
    }
    if (key == u.timeBar) {
        return kBar;
    }
    if (key == u.timeBarBeat) {
        return kBarBeat;
    }
    if (key == u.timeBeat) {
        return kBeat;
    }
    if (key == u.timeBeatsPerBar) {
        return kBeatsPerBar;
    }
    if (key == u.timeBeatUnit) {
        return kBeatUnit;
    }
    if (key == u.timeBeatsPerMinute) {
        return kBeatsPerMinute;
    }
    return kNoSlot;
}

// Only finite values count, and a meter only within reason; the core keeps its
// tempo when the host's is unusable.
bool takes(uint8_t slot, double v) {
    if (!std::isfinite(v)) {
        return false;
    }
    if (slot == kBeatsPerBar) {
        return v > 0 && v <= 256;
    }
    if (slot == kBeatUnit) {
        return v >= 1 && v <= 256;
    }
    return true;
}

uint64_t padded(uint32_t size) {
    return ((uint64_t)size + 7u) & ~uint64_t{7};
}

// `data` holds the bytes of `seen` wherever `fixed` is set; `size` is a multiple of 8 and
// `seen` and `fixed` are 16-byte aligned.
bool matches(const uint8_t* data, const uint8_t* seen, const uint8_t* fixed, uint32_t size) {
#if defined(__SSE2__)
    __m128i diff = _mm_setzero_si128();
    const size_t whole = size & ~size_t{15};
    size_t i = 0;
#pragma GCC unroll 4
    for (; i < whole; i += 16) {
        const __m128i d = _mm_loadu_si128((const __m128i*)(data + i));
        const __m128i s = _mm_load_si128((const __m128i*)(seen + i));
        diff = _mm_or_si128(
            diff, _mm_and_si128(_mm_xor_si128(d, s), _mm_load_si128((const __m128i*)(fixed + i))));
    }
    if (i < size) {
        const __m128i d = _mm_loadl_epi64((const __m128i*)(data + i));
        const __m128i s = _mm_loadl_epi64((const __m128i*)(seen + i));
        diff = _mm_or_si128(
            diff, _mm_and_si128(_mm_xor_si128(d, s), _mm_loadl_epi64((const __m128i*)(fixed + i))));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xffff;
#else
    uint64_t diff = 0;
    for (uint32_t i = 0; i < size; i += 8) {
        uint64_t d, s, f;
        std::memcpy(&d, data + i, 8);
        std::memcpy(&s, seen + i, 8);
        std::memcpy(&f, fixed + i, 8);
        diff |= (d ^ s) & f;
    }
    return diff == 0;
#endif
}

// The same for every byte, `Size` a multiple of 8.
template <size_t Size>
[[gnu::always_inline]] inline bool sameBytes(const void* data, const void* seen) {
    static_assert(Size % 8 == 0);
#if defined(__SSE2__)
    const auto* a = (const uint8_t*)data;
    const auto* b = (const uint8_t*)seen;
    __m128i diff = _mm_setzero_si128();
    size_t i = 0;
#pragma GCC unroll 64
    for (; i + 16 <= Size; i += 16) {
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128((const __m128i*)(a + i)),
                                                _mm_load_si128((const __m128i*)(b + i))));
    }
    if (i < Size) {
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadl_epi64((const __m128i*)(a + i)),
                                                _mm_loadl_epi64((const __m128i*)(b + i))));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xffff;
#else
    return std::memcmp(data, seen, Size) == 0;
#endif
}

} // namespace

uint32_t bankChecksum(const uint8_t* data, uint64_t size) {
    return (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), data, (z_size_t)size);
}

void Urids::map(LV2_URID_Map* m) {
    auto u = [m](const char* uri) { return m->map(m->handle, uri); };
    atomBlank = u(LV2_ATOM__Blank);
    atomObject = u(LV2_ATOM__Object);
    atomSequence = u(LV2_ATOM__Sequence);
    atomChunk = u(LV2_ATOM__Chunk);
    atomInt = u(LV2_ATOM__Int);
    atomLong = u(LV2_ATOM__Long);
    atomFloat = u(LV2_ATOM__Float);
    atomDouble = u(LV2_ATOM__Double);
    atomFrameTime = u(LV2_ATOM__frameTime);
    midiEvent = u(LV2_MIDI__MidiEvent);
    timePosition = u(LV2_TIME__Position);
    timeBar = u(LV2_TIME__bar);
    timeBarBeat = u(LV2_TIME__barBeat);
    timeBeat = u(LV2_TIME__beat);
    timeBeatsPerBar = u(LV2_TIME__beatsPerBar);
    timeBeatUnit = u(LV2_TIME__beatUnit);
    timeBeatsPerMinute = u(LV2_TIME__beatsPerMinute);
    timeSpeed = u(LV2_TIME__speed);
    timeFrame = u(LV2_TIME__frame);
    stateBank = u(kStateBankUri);
    stateProgram = u(kStateProgramUri);
    stateVersion = u(kStateVersionUri);
    stateChecksum = u(kStateChecksumUri);
}

Plugin* Plugin::create(double rate, const LV2_Feature* const* features,
                       adapter::EffectEntry entry) {
    auto* map = (LV2_URID_Map*)feature(features, LV2_URID__map);
    if (!std::isfinite(rate) || rate <= 0) {
        return nullptr;
    }
    std::unique_ptr<Plugin> p(new (std::nothrow) Plugin());
    if (!p) {
        return nullptr;
    }
    p->mapped = map != nullptr;
    if (map) {
        p->urids.map(map);
    }

    int32_t blockSize = kDefaultBlockSize;
    auto* options = (const LV2_Options_Option*)feature(features, LV2_OPTIONS__options);
    if (map && options) {
        const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        for (const LV2_Options_Option* o = options; o->key; ++o) {
            if (o->key == maxBlock && o->type == p->urids.atomInt && o->value &&
                *(const int32_t*)o->value > 0) {
                blockSize = *(const int32_t*)o->value;
            }
        }
    }

    adapter::HostConfig config;
    config.sampleRate = rate;
    config.blockSize = std::min(blockSize, adapter::EffectHost::kMaxBlockSize);
    config.hostProduct = "Vorlex LV2";
    p->effectHost = adapter::EffectHost::create(entry, config);
    if (!p->effectHost || p->effectHost->numParams() != (int32_t)kNumControls ||
        p->effectHost->numInputs() != 2 || p->effectHost->numOutputs() != 2) {
        return nullptr;
    }
    p->effectHost->setListener(p.get());
    // Until the host sends a Position its time is unknown (lv2apply sends none).
    p->effectHost->setTimeInfoAvailable(false);
    // The audio ports move only in connect().
    p->effectHost->setBuffersFixed(true);
    for (uint32_t i = 0; i < kNumControls; ++i) {
        p->minimums[i] = hostMin(kVorlexParams[i]);
        p->maximums[i] = hostMax(kVorlexParams[i]);
        // A port left at what the effect holds is no change.
        p->defaults[i] = p->naturalValue(i);
        std::memcpy(&p->lastPort[i], &p->defaults[i], sizeof(float));
        p->controls[i] = &p->defaults[i];
    }
    return p.release();
}

Plugin::~Plugin() {
    magicTag = 0;
    effectHost.reset();
}

float Plugin::naturalValue(uint32_t control) {
    float n = 0;
    if (control >= kNumControls ||
        !adapter::hostValueFromVst(*effectHost, (int32_t)control,
                                   effectHost->getParameter((int32_t)control), n)) {
        return 0.0f;
    }
    return n;
}

void Plugin::connect(uint32_t port, void* data) {
    switch (port) {
    case kPortInL:
    case kPortInR:
        audioIn[port - kPortInL] = (const float*)data;
        effectHost->buffersMoved();
        break;
    case kPortOutL:
    case kPortOutR:
        audioOut[port - kPortOutL] = (float*)data;
        effectHost->buffersMoved();
        break;
    case kPortEvents:
        events = (const LV2_Atom_Sequence*)data;
        break;
    case kPortTransport:
        transportEvents = (const LV2_Atom_Sequence*)data;
        break;
    default:
        if (const uint32_t i = portControl(port); i < kNumControls) {
            // An unconnected control port holds its default.
            controls[i] = data ? (const float*)data : &defaults[i];
            controlsLaidOut = false;
            controlsInOneArray = false;
        }
        break;
    }
}

void Plugin::activate() {
    effectHost->resume();
}

void Plugin::deactivate() {
    effectHost->suspend();
}

void Plugin::readControls() {
    // The usual cycle: ports in one array, none moved.
    if (!(controlsInOneArray && !resyncPorts.load(std::memory_order_relaxed) &&
          sameBytes<sizeof lastPort>(controls[0], lastPort))) {
        takeControls();
    }
}

void Plugin::takeControls() {
    if (resyncPorts.load(std::memory_order_relaxed)) {
        resyncPorts.store(false, std::memory_order_relaxed);
        for (uint32_t i = 0; i < kNumControls; ++i) {
            std::memcpy(&lastPort[i], controls[i], sizeof(float));
        }
        return;
    }
    // Compared as bits: in the usual block where nothing moved, one pass that
    // only gathers differences, and a port stuck at NaN is looked at once.
    if (!controlsLaidOut) {
        controlsInOneArray = true;
        for (uint32_t i = 1; i < kNumControls; ++i) {
            controlsInOneArray = controlsInOneArray && controls[i] == controls[0] + i;
        }
        controlsLaidOut = true;
    }
    if (controlsInOneArray) {
        if (sameBytes<sizeof lastPort>(controls[0], lastPort)) {
            return;
        }
    } else {
        uint32_t moved = 0;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < kNumControls; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, controls[i], sizeof bits);
            moved |= bits ^ lastPort[i];
        }
        if (moved == 0) {
            return;
        }
    }
    for (uint32_t i = 0; i < kNumControls; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, controls[i], sizeof bits);
        if (bits == lastPort[i]) {
            continue;
        }
        lastPort[i] = bits;
        const float port = *controls[i];
        if (!std::isfinite(port)) {
            continue;
        }
        if (held[i].load(std::memory_order_relaxed)) {
            if (std::fabs(port - defaults[i]) <= 1e-4f * (maximums[i] - minimums[i])) {
                continue;
            }
            held[i].store(false, std::memory_order_relaxed);
        }
        const float natural = std::clamp(port, minimums[i], maximums[i]);
        // A state or program may already have given the effect this value
        // exactly; converting it again could only move it by rounding.
        if (naturalValue(i) == natural) {
            continue;
        }
        float vst = 0;
        if (adapter::vstFromHostValue(*effectHost, (int32_t)i, natural, vst)) {
            effectHost->addParameterChange(0, (int32_t)i, vst);
        }
    }
}

// A Position's values by slot; a later property of a slot replaces an earlier one.
struct Plugin::PositionValues {
    double value[kNoSlot];
    uint32_t have = 0; // a bit per slot
    void take(uint8_t slot, double v) {
        if (slot != kNoSlot && takes(slot, v)) {
            value[slot] = v;
            have |= 1u << slot;
        }
    }
};

bool Plugin::readLaidOut(const LV2_Atom_Object_Body* body, uint32_t size,
                         PositionValues& values) const {
    if (size != layout.size) {
        return false;
    }
    // Each property as the layout's lies inside the object, as it did when read.
    const auto* base = (const uint8_t*)body;
    const uint8_t* at = base + sizeof(LV2_Atom_Object_Body);
    for (uint32_t i = 0; i < layout.count; ++i) {
        const LaidOutProperty& p = layout.properties[i];
        uint64_t head[2];
        std::memcpy(head, at, sizeof head);
        if (head[0] != p.head[0] || head[1] != p.head[1]) {
            return false;
        }
        at += p.step;
    }
    double nonFinite = 0; // NaN once any number is not finite
    for (uint32_t i = 0; i < layout.numbers; ++i) {
        const LaidOutNumber& n = layout.number[i];
        const double v = numberOf((const LV2_Atom*)(base + n.at), n.kind);
        values.value[n.slot] = v;
        nonFinite += v * 0.0;
    }
    // Anything a slot would refuse is left to the property by property reading.
    const double* v = values.value;
    const uint32_t have = layout.have;
    if (!(nonFinite == 0) ||
        ((have >> kBeatsPerBar) & 1u && !takes(kBeatsPerBar, v[kBeatsPerBar])) ||
        ((have >> kBeatUnit) & 1u && !takes(kBeatUnit, v[kBeatUnit]))) {
        return false;
    }
    values.have = have;
    return true;
}

void Plugin::readProperties(const LV2_Atom_Object_Body* body, uint32_t size,
                            PositionValues& values) {
    const Urids& u = urids;
    layout.size = 0;
    seen.size = kNoneSeen;
    uint32_t count = 0, numbers = 0, have = 0;
    bool whole = true;
    uint32_t movingAt[3] = {}, movingSize[3] = {}; // the last frame, bar and beat in the bar
    uint8_t movingKind[3] = {};
    // Properties, each read only when it lies wholly inside the object.
    uint64_t offset = sizeof(LV2_Atom_Object_Body);
    while (offset + sizeof(LV2_Atom_Property_Body) <= size) {
        const auto* prop = (const LV2_Atom_Property_Body*)((const uint8_t*)body + offset);
        const uint32_t valueSize = prop->value.size;
        if (valueSize > size - offset - sizeof(LV2_Atom_Property_Body)) {
            whole = false;
            break;
        }
        const Kind kind = kindOf(&prop->value, u);
        const Slot slot = kind == kNoNumber ? kNoSlot : slotOf(prop->key, u);
        if (slot != kNoSlot) {
            values.take(slot, numberOf(&prop->value, kind));
            const int m = slot == kFrame ? 0 : slot == kBar ? 1 : slot == kBarBeat ? 2 : -1;
            if (m >= 0) {
                movingAt[m] = (uint32_t)(offset + offsetof(LV2_Atom_Property_Body, value));
                movingSize[m] = valueSize;
                movingKind[m] = kind;
            }
        }
        // Every offset lies below the object's size, itself 32 bits.
        const uint64_t step = sizeof(LV2_Atom_Property_Body) + padded(valueSize);
        if (count < kMaxLaidOutProperties) {
            LaidOutProperty& p = layout.properties[count];
            std::memcpy(p.head, prop, sizeof p.head);
            p.step = (uint32_t)step;
            if (slot != kNoSlot) {
                layout.number[numbers++] = {
                    (uint32_t)(offset + offsetof(LV2_Atom_Property_Body, value)), slot, kind};
                have |= 1u << slot;
            }
        }
        ++count;
        offset += step;
    }
    if (whole && count <= kMaxLaidOutProperties) {
        layout.count = count;
        layout.numbers = numbers;
        layout.have = have;
        layout.size = size;
        constexpr uint32_t kMoving = 1u << kFrame | 1u << kBar | 1u << kBarBeat;
        if ((have & kMoving) == kMoving && size <= kMaxSeenBytes && size % 8 == 0) {
            keepMask(body, size, movingAt, movingSize, movingKind);
        }
    }
}

void Plugin::keepMask(const LV2_Atom_Object_Body* body, uint32_t size, const uint32_t* movingAt,
                      const uint32_t* movingSize, const uint8_t* movingKind) {
    const auto* base = (const uint8_t*)body;
    std::memset(seen.fixed, 0xff, size);
    // What no reading looks at may change freely: the padding after each value, and
    // time:beat, which a bar and a beat within it outweigh.
    for (uint64_t offset = sizeof(LV2_Atom_Object_Body);
         offset + sizeof(LV2_Atom_Property_Body) <= size;) { // as readProperties found them
        const auto* prop = (const LV2_Atom_Property_Body*)(base + offset);
        const uint32_t valueSize = prop->value.size;
        const uint64_t body0 = offset + sizeof(LV2_Atom_Property_Body);
        const uint64_t from = prop->key == urids.timeBeat ? body0 : body0 + valueSize;
        std::memset(seen.fixed + from, 0, body0 + padded(valueSize) - from);
        offset = body0 + padded(valueSize);
    }
    for (int m = 0; m < 3; ++m) {
        std::memset(seen.fixed + movingAt[m] + sizeof(LV2_Atom), 0, padded(movingSize[m]));
        seen.at[m] = movingAt[m];
        seen.kind[m] = movingKind[m];
    }
    seen.usualKinds = movingKind[0] == kLong && movingKind[1] == kLong && movingKind[2] == kFloat;
    keepSeen(body, size);
}

void Plugin::keepSeen(const LV2_Atom_Object_Body* body, uint32_t size) {
    std::memcpy(seen.bytes, body, size);
    seen.size = size;
}

void Plugin::takePosition(const PositionValues& values, int32_t frame) {
    Reported& r = reported; // what a property leaves out stays as last reported
    const uint32_t have = values.have;
    const double* v = values.value;
    auto has = [have](Slot slot) { return (have >> slot) & 1u; };
    if (has(kSpeed)) {
        r.speed = v[kSpeed];
    }
    if (has(kBar)) {
        r.bar = v[kBar];
    }
    if (has(kBarBeat)) {
        r.barBeat = v[kBarBeat];
    }
    if (has(kBeatsPerBar)) {
        r.beatsPerBar = v[kBeatsPerBar];
        // In (0, 256]: rounded as lround rounds it, without the library call.
        const double wholeBeats = (double)(int32_t)r.beatsPerBar;
        r.numerator =
            std::max(1, (int32_t)wholeBeats + (r.beatsPerBar - wholeBeats >= 0.5 ? 1 : 0));
    }
    if (has(kBeatUnit)) {
        r.beatUnit = (int32_t)v[kBeatUnit];
        // Beats count the meter's beat unit; the effect counts quarter notes.
        r.quartersPerBeat = 4.0 / r.beatUnit;
    }
    if (has(kBeatsPerMinute)) {
        r.bpm = v[kBeatsPerMinute];
    }
    const bool haveBar = has(kBar), haveBarBeat = has(kBarBeat), haveBeat = has(kBeat),
               haveFrame = has(kFrame);

    // The bar and the beat within it are the position; time:beat is taken
    // only without them, since some hosts send the beat within the bar there.
    // Half a bar position is completed from the last report.
    const bool fromBar = (haveBar && haveBarBeat) || (!haveBeat && (haveBar || haveBarBeat));
    // A bar position and a frame set every field: the running transport is
    // needed only for what the Position leaves out.
    adapter::EffectHost& core = *effectHost;
    adapter::Transport& t = core.reportTransport(frame); // every field set below
    if (!fromBar || !haveFrame) {
        t = core.currentTransport();
        if (t.playing) { // where the running transport stands at this frame
            t.ppq += frame * t.tempo / (60.0 * core.sampleRate());
            t.samplePos += frame;
        }
    }
    t.playing = r.speed > 0;
    // Beats pass at tempo times speed; a stopped or reversed transport keeps the tempo.
    t.tempo = t.playing ? r.bpm * r.speed : r.bpm;
    t.tempoValid = true;
    t.numerator = r.numerator;
    t.denominator = r.beatUnit;
    t.timeSigValid = true;
    const double quartersPerBeat = r.quartersPerBeat;
    if (fromBar) {
        t.barStartPpq = r.bar * r.beatsPerBar * quartersPerBeat;
        t.ppq = t.barStartPpq + r.barBeat * quartersPerBeat;
        t.ppqValid = true;
        t.barsValid = true;
    } else { // t holds the running transport
        if (haveBeat) {
            t.ppq = v[kBeat] * quartersPerBeat;
            t.ppqValid = true;
        }
        const double bar = r.beatsPerBar * quartersPerBeat;
        t.barStartPpq = std::floor(t.ppq / bar) * bar;
    }
    if (haveFrame) {
        t.samplePos = v[kFrame];
    }
    reported.any = true;
    // A report from a bar position and a frame holds nothing of the running transport.
    reportKept = fromBar && haveFrame;
    if (reportKept) {
        lastReport = t;
    }
    core.setTimeInfoAvailable(true);
}

bool Plugin::takeMoved(const LV2_Atom_Object_Body* body, int32_t frame) {
    const auto* base = (const uint8_t*)body;
    if (!reportKept || !matches(base, seen.bytes, seen.fixed, seen.size)) {
        return false;
    }
    double samples, bar, barBeat;
    if (seen.usualKinds) { // frame and bar as longs, the beat within the bar a float
        samples = (double)((const LV2_Atom_Long*)(base + seen.at[0]))->body;
        bar = (double)((const LV2_Atom_Long*)(base + seen.at[1]))->body;
        const float beat = ((const LV2_Atom_Float*)(base + seen.at[2]))->body;
        if (!std::isfinite(beat)) {
            return false; // a value a property would refuse
        }
        barBeat = beat;
    } else {
        samples = numberOf((const LV2_Atom*)(base + seen.at[0]), seen.kind[0]);
        bar = numberOf((const LV2_Atom*)(base + seen.at[1]), seen.kind[1]);
        barBeat = numberOf((const LV2_Atom*)(base + seen.at[2]), seen.kind[2]);
        if (!(samples * 0.0 + bar * 0.0 + barBeat * 0.0 == 0)) {
            return false;
        }
    }
    // As takePosition takes a bar position and a frame.
    Reported& r = reported;
    r.bar = bar;
    r.barBeat = barBeat;
    adapter::EffectHost& core = *effectHost;
    adapter::Transport& t = core.reportMovedTransport(frame);
    t = lastReport;
    const double quartersPerBeat = r.quartersPerBeat;
    t.barStartPpq = r.bar * r.beatsPerBar * quartersPerBeat;
    t.ppq = t.barStartPpq + r.barBeat * quartersPerBeat;
    t.samplePos = samples;
    core.setTimeInfoAvailable(true);
    return true;
}

void Plugin::readPosition(const LV2_Atom_Object_Body* body, uint32_t size, int32_t frame) {
    PositionValues values;
    if (readLaidOut(body, size, values)) {
        if (seen.size == size) { // the layout's moving values are known: only the rest moved
            keepSeen(body, size);
        }
    } else {
        values.have = 0;
        readProperties(body, size, values);
    }
    takePosition(values, frame);
}

namespace {

// Reads one event sequence; every event is taken only when its header and
// body lie inside the sequence.
class EventReader {
public:
    EventReader(const LV2_Atom_Sequence* seq, LV2_URID frameTime, uint32_t frames)
        : lastFrame(frames > 0 ? frames - 1 : 0) {
        if (seq && seq->atom.size >= sizeof(LV2_Atom_Sequence_Body)) {
            base = (const uint8_t*)&seq->body;
            total = seq->atom.size;
            inFrames = seq->body.unit == 0 || seq->body.unit == frameTime;
            advance(sizeof(LV2_Atom_Sequence_Body));
        }
    }
    const LV2_Atom_Event* event() const { return current; }
    int64_t when() const { return at; }
    void next() { advance(offset + sizeof(LV2_Atom_Event) + padded(current->body.size)); }

private:
    void advance(uint64_t to) {
        current = nullptr;
        offset = to;
        if (!base || offset > total || total - offset < sizeof(LV2_Atom_Event)) {
            return;
        }
        const auto* ev = (const LV2_Atom_Event*)(base + offset);
        if (ev->body.size > total - offset - sizeof(LV2_Atom_Event)) {
            return;
        }
        current = ev;
        at = std::clamp<int64_t>(inFrames ? ev->time.frames : 0, 0, lastFrame);
    }

    const uint8_t* base = nullptr;
    uint64_t total = 0, offset = 0;
    bool inFrames = true;
    int64_t lastFrame;
    const LV2_Atom_Event* current = nullptr;
    int64_t at = 0;
};

} // namespace

void Plugin::readEvent(const LV2_Atom_Event* ev, int32_t when) {
    const Urids& u = urids;
    const uint32_t size = ev->body.size;
    const auto* bodyBytes = (const uint8_t*)(ev + 1);
    if (ev->body.type == u.midiEvent) {
        effectHost->addMidi(when, bodyBytes, size);
    } else if ((ev->body.type == u.atomObject || ev->body.type == u.atomBlank) &&
               size >= sizeof(LV2_Atom_Object_Body)) {
        const auto* obj = (const LV2_Atom_Object_Body*)bodyBytes;
        if (obj->otype == u.timePosition) {
            readPosition(obj, size, when);
        }
    }
}

void Plugin::readEvents(uint32_t frames) {
    const LV2_Atom_Sequence* other = transportEvents;
    if (!mapped) {
        return;
    }
    if (other && other->atom.size >= sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event)) {
        readBoth(frames);
        return;
    }
    // The usual case: a host sends everything on one input. Read as EventReader reads.
    const LV2_Atom_Sequence* seq = events;
    if (!seq || seq->atom.size < sizeof(LV2_Atom_Sequence_Body)) {
        return;
    }
    const auto* base = (const uint8_t*)&seq->body;
    const uint64_t total = seq->atom.size;
    const bool inFrames = seq->body.unit == 0 || seq->body.unit == urids.atomFrameTime;
    const int64_t lastFrame = frames > 0 ? frames - 1 : 0;
    for (uint64_t offset = sizeof(LV2_Atom_Sequence_Body);
         offset + sizeof(LV2_Atom_Event) <= total;) {
        const auto* ev = (const LV2_Atom_Event*)(base + offset);
        const uint32_t size = ev->body.size;
        if (size > total - offset - sizeof(LV2_Atom_Event)) {
            return;
        }
        int64_t when = inFrames ? ev->time.frames : 0;
        if ((uint64_t)when > (uint64_t)lastFrame) { // before the cycle or after it
            when = when < 0 ? 0 : lastFrame;
        }
        // A Position laid out as the last one, only its position moved: taken here.
        const auto* obj = (const LV2_Atom_Object_Body*)(ev + 1);
        if (!(size == seen.size &&
              (ev->body.type == urids.atomObject || ev->body.type == urids.atomBlank) &&
              obj->otype == urids.timePosition && takeMoved(obj, (int32_t)when))) {
            readEvent(ev, (int32_t)when);
        }
        offset += sizeof(LV2_Atom_Event) + padded(size);
    }
}

void Plugin::readBoth(uint32_t frames) {
    // Both inputs in time order. At the same frame the transport input comes
    // last, so its Position is the one that holds.
    const LV2_Atom_Sequence* other = transportEvents;
    EventReader main(events, urids.atomFrameTime, frames);
    EventReader transport(other, urids.atomFrameTime, frames);
    while (main.event() || transport.event()) {
        if (main.event() && (!transport.event() || main.when() <= transport.when())) {
            readEvent(main.event(), (int32_t)main.when());
            main.next();
        } else {
            readEvent(transport.event(), (int32_t)transport.when());
            transport.next();
        }
    }
}

void Plugin::run(uint32_t frames) {
    runThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    readControls();
    readEvents(frames);
    const int32_t n = (int32_t)std::min<uint32_t>(frames, 1u << 30);
    // Unconnected audio ports: silence in, nowhere out (the core takes null).
    const float* in[2] = {audioIn[0], audioIn[1]};
    float* out[2] = {audioOut[0], audioOut[1]};
    effectHost->process(in, out, n);
    runThread.store(std::thread::id{}, std::memory_order_relaxed);
}

// ---- The effect's calls back

void Plugin::automate(int32_t index, float vstValue) {
    UiLink* ui = uiLink.load();
    if (!ui || inRun()) {
        displayUpdate.store(true); // the UI catches up at its next idle
        return;
    }
    ui->automate(index, vstValue);
}

void Plugin::beginEdit(int32_t index) {
    if (UiLink* ui = uiLink.load(); ui && !inRun()) {
        ui->beginEdit(index);
    }
}

void Plugin::endEdit(int32_t index) {
    if (UiLink* ui = uiLink.load(); ui && !inRun()) {
        ui->endEdit(index);
    }
}

void Plugin::updateDisplay() {
    displayUpdate.store(true);
}

bool Plugin::sizeWindow(int32_t width, int32_t height) {
    UiLink* ui = uiLink.load();
    return ui && !inRun() && ui->sizeWindow(width, height);
}

// ---- State: the bank chunk, the current program and a version

LV2_State_Status Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (!mapped) {
        return LV2_STATE_ERR_NO_FEATURE;
    }
    std::vector<uint8_t> bank;
    if (!effectHost->getChunk(false, bank)) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    const int32_t program = effectHost->program();
    const int32_t version = kStateVersion;
    const auto checksum = (int32_t)bankChecksum(bank.data(), bank.size());
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    const Urids& u = urids;
    LV2_State_Status s = store(handle, u.stateVersion, &version, sizeof version, u.atomInt, flags);
    if (s == LV2_STATE_SUCCESS) {
        s = store(handle, u.stateBank, bank.data(), bank.size(), u.atomChunk, flags);
    }
    if (s == LV2_STATE_SUCCESS) {
        s = store(handle, u.stateChecksum, &checksum, sizeof checksum, u.atomInt, flags);
    }
    if (s == LV2_STATE_SUCCESS) {
        s = store(handle, u.stateProgram, &program, sizeof program, u.atomInt, flags);
    }
    return s;
}

LV2_State_Status Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (!mapped) {
        return LV2_STATE_ERR_NO_FEATURE;
    }
    const Urids& u = urids;
    auto get = [&](LV2_URID key, size_t& size, uint32_t& type) {
        uint32_t flags = 0;
        size = 0;
        type = 0;
        return retrieve(handle, key, &size, &type, &flags);
    };
    auto intValue = [](const void* data, size_t size, uint32_t type, uint32_t want, int32_t& out) {
        if (!data || type != want || size != sizeof(int32_t)) {
            return false;
        }
        std::memcpy(&out, data, sizeof out);
        return true;
    };

    // Everything is checked before anything changes.
    size_t size = 0;
    uint32_t type = 0;
    const void* data = get(u.stateVersion, size, type);
    int32_t version = 0;
    if (!intValue(data, size, type, u.atomInt, version)) {
        return data ? LV2_STATE_ERR_BAD_TYPE : LV2_STATE_ERR_NO_PROPERTY;
    }
    if (version != kStateVersion && version != kOriginalStateVersion) {
        return LV2_STATE_ERR_UNKNOWN;
    }

    size_t bankSize = 0;
    uint32_t bankType = 0;
    const void* bank = get(u.stateBank, bankSize, bankType);
    if (bank) {
        std::vector<uint8_t> current;
        if (bankType != u.atomChunk) {
            return LV2_STATE_ERR_BAD_TYPE;
        }
        // The first version held the original bank; the chunk says what it holds.
        if (!effectHost->getChunk(false, current) ||
            (version == kOriginalStateVersion ? bankSize != kOriginalBankChunkSize
                                              : bankSize <= kOriginalBankChunkSize)) {
            return LV2_STATE_ERR_UNKNOWN;
        }
        const void* sum = get(u.stateChecksum, size, type);
        int32_t checksum = 0;
        if (!intValue(sum, size, type, u.atomInt, checksum)) {
            return LV2_STATE_ERR_BAD_TYPE;
        }
        if ((uint32_t)checksum != bankChecksum((const uint8_t*)bank, bankSize)) {
            return LV2_STATE_ERR_UNKNOWN; // damaged
        }
    }

    int32_t program = -1;
    data = get(u.stateProgram, size, type);
    if (data) {
        if (!intValue(data, size, type, u.atomInt, program)) {
            return LV2_STATE_ERR_BAD_TYPE;
        }
        if (program < 0 || program >= effectHost->numPrograms()) {
            return LV2_STATE_ERR_UNKNOWN;
        }
    }
    if (!bank && program < 0) {
        return LV2_STATE_ERR_NO_PROPERTY;
    }

    if (bank && !effectHost->setChunk(false, bank, bankSize)) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    const int carried = bank ? chunkValueCount(bank, (int32_t)bankSize, false) : (int)kNumParams;
    for (uint32_t i = 0; i < kNumControls; ++i) {
        held[i].store((int)i >= carried, std::memory_order_relaxed);
    }
    resyncPorts.store(bank && version == kOriginalStateVersion, std::memory_order_relaxed);
    if (program >= 0) {
        effectHost->setProgram(program);
    }
    displayUpdate.store(true); // the UI writes the new values to their ports
    return LV2_STATE_SUCCESS;
}

} // namespace vorlex::lv2
