// SPDX-License-Identifier: MIT
#include "parameters/hv_param_manager.h"

#include "dsp/bounded.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Converts parameter values between host position (VST), natural units and DSP units, and formats
// or parses them as text. A setter stores the value it is given and derives the other through the
// conversion pair, which branches on the parameter's type, its range and its host-sync flag. DSP
// values are not stored but worked out on request, from note tables or precomputed curves. A
// parameter must be registered with newParameter before it can be set; setters ignore an unknown
// id and getters answer with a neutral value. Snapshots hold VST values only, and restoring them
// goes back through the setter so that natural values follow.
static_assert(std::atomic<float>::is_always_lock_free, "values are read on the audio thread");
static_assert(std::atomic<long>::is_always_lock_free, "aux values are read on the audio thread");

// Note lengths in quarter-note beats, in the same order as the two name tables below: index 5 is
// 0.5, "1/8". The last entry repeats because a position of exactly 1 gives index 15 when scaled by
// 15, and that index must stay readable.
const float hv_paramManager::gBeatMults[16] = {0.125f,    1.f / 6.f, 0.25f, 1.f / 3.f, 0.375f, 0.5f,
                                               2.f / 3.f, 0.75f,     1.0f,  4.f / 3.f, 1.5f,   2.0f,
                                               8.f / 3.f, 3.0f,      4.0f,  4.0f};
const int hv_paramManager::gNumberOfBeatMults = 15;

// Display forms, padded to five characters. Index 15 repeats the whole note for the same reason as
// in gBeatMults.
const char* const hv_paramManager::beatTimeStr[16] = {
    "1/32 ", "1/16T", "1/16 ", "1/8 T", "1/16.", "1/8  ", "1/4 T", "1/8. ",
    "1/4  ", "1/2 T", "1/4. ", "1/2  ", "1/1 T", "1/2. ", "1/1  ", "1/1  "};
// Names for parsing, without spaces, because matchMetricalStr drops spaces before it compares. An
// index here is valid in the other note tables too.
const char* const hv_paramManager::metricalNames[15] = {"1/32", "1/16T", "1/16", "1/8T", "1/16.",
                                                        "1/8",  "1/4T",  "1/8.", "1/4",  "1/2T",
                                                        "1/4.", "1/2",   "1/1T", "1/2.", "1/1"};
const char* const hv_paramManager::gNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B"};

namespace {

// A table index from a computed value: truncated, kept inside 0 .. last.
int tableIndex(float x, int last) {
    // The comparison is made on the integer, after the conversion, so a small negative such as
    // -0.4 has already become 0.
    const int i = truncToInt(x);
    if (i < 0) {
        return 0;
    }
    return i > last ? last : i;
}

// A NaN fails both comparisons and comes back unchanged, so it has to be kept out before this
// call.
float clampRange(float v, float lo, float hi) {
    if (v > hi) {
        return hi;
    }
    if (v < lo) {
        return lo;
    }
    return v;
}

// Saved ids are 32 bits wide; read them back as signed so that negative ids
// survive a snapshot.
long idOf(uint32_t saved) {
    return static_cast<long>(static_cast<int32_t>(saved));
}

// For these types aux serves as the host-sync flag; for other types it is a free value that
// conversions don't look at.
bool isHostSyncable(hv_paramTypes t) {
    return t == kParamTypeTime || t == kParamTypeRate || t == kParamTypeTimeNormalized ||
           t == kParamTypeRateNormalized;
}

// Drops decimals as the value grows, to keep the text short: 0.5 gives "0.500", 5.25 gives "5.25",
// 50.5 gives "50.5". Negative values take the first branch. buf must hold kWorkBufferSize bytes.
void formatAdaptive(char* buf, float n) {
    if (n < 1.0f) {
        std::snprintf(buf, hv_paramManager::kWorkBufferSize, "%3.3f", n);
    } else if (n < 10.0f) {
        std::snprintf(buf, hv_paramManager::kWorkBufferSize, "%4.2f", n);
    } else if (n < 100.0f) {
        std::snprintf(buf, hv_paramManager::kWorkBufferSize, "%4.1f", n);
    } else {
        std::snprintf(buf, hv_paramManager::kWorkBufferSize, "%4.0f", n);
    }
}

} // namespace

// The audio generator starts as this object's own member, so the pointer is valid from the start
// and would point into the wrong object if the manager were copied.
hv_paramManager::hv_paramManager() : mAudioRandom(&mFallbackRandom) {}

// Only records with a curve hold a table reference; each one taken by table_share in newParameter
// is given back here.
hv_paramManager::~hv_paramManager() {
    for (auto& entry : mRecords) {
        if (entry.second.table.data != nullptr) {
            table_free(&entry.second.table);
        }
    }
}

// Ids 0 to 255 are answered from the vector by index, negative and larger ids by a map search. A
// null slot in the vector means the id was never registered. The const_cast lets const readers and
// setters share this one lookup.
hv_paramManager::Record* hv_paramManager::find(long id) const {
    if (id >= 0 && id < kDenseIds) {
        return id < static_cast<long>(mDense.size()) ? mDense[static_cast<size_t>(id)] : nullptr;
    }
    auto it = mRecords.find(id);
    return it == mRecords.end() ? nullptr : const_cast<Record*>(&it->second);
}

float hv_paramManager::readCurve(const Record& r, float p) {
    if (r.table.data == nullptr) {
        return 0.f;
    }
    // A private copy of the record: the lookup writes its output field, which
    // two threads reading the same curve must not share.
    _table_struct reader = r.table;
    return table_lookup(&reader, unitValue(p));
}

// The generator is borrowed, not owned: it must outlive its use here or be replaced by null first.
void hv_paramManager::setRandomGenerator(HvRandom* generator) {
    mAudioRandom = generator != nullptr ? generator : &mFallbackRandom;
}

// Registers an id or redefines an existing one. The range and type are written first because the
// conversions at the end read them, and a curve left from an earlier definition is released before
// a new one is taken.
void hv_paramManager::newParameter(long id, const char* name, const char* shortName,
                                   const char* units, float min, float max, float def,
                                   hv_paramTypes type) {
    Record& r = mRecords[id];
    r.name = name != nullptr ? name : "";
    r.shortName = shortName != nullptr ? shortName : "";
    r.units = units != nullptr ? units : "";
    r.min = min;
    r.max = max;
    r.def = def;
    r.type = type;
    r.randomizable = true;
    r.aux.store(0, std::memory_order_relaxed);
    if (r.table.data != nullptr) {
        table_free(&r.table);
    }
    r.table = _table_struct{0, nullptr, 0.f, false};

    // The vector entry must exist before setHostSynced and setNaturalValue run below: for these
    // ids find looks only here, so without it the default would be silently dropped. The pointer
    // stays good as more parameters arrive, since map nodes do not move.
    if (id >= 0 && id < kDenseIds) {
        if (static_cast<long>(mDense.size()) <= id) {
            mDense.resize(static_cast<size_t>(id) + 1, nullptr);
        }
        mDense[static_cast<size_t>(id)] = &r;
    }

    const bool exponential =
        type == kParamTypeExponential || type == kParamTypeRate || type == kParamTypeRateNormalized;
    // Only these types read a curve. The table is filled from min and max, so changing the range
    // means registering again.
    if (exponential || type == kParamTypeDecibel) {
        table_share(&r.table, kCurvePoints, exponential ? kTableFillExponential : kTableFillDecibel,
                    min, max);
        if (r.table.data == nullptr) {
            throw std::bad_alloc();
        }
    }
    // Derives a natural value from the current position, which the default then overwrites; the
    // order of these two calls matters.
    if (isHostSyncable(type)) {
        setHostSynced(id, false);
    }
    setNaturalValue(id, def);
}

float hv_paramManager::getVSTvalue(long id) {
    const Record* r = find(id);
    return r != nullptr ? r->vst.load(std::memory_order_relaxed) : 0.f;
}

// The position is kept exactly as given, even where the natural value snaps: for an integer of 0
// to 4, 0.3 gives floor(1.2 + 0.5) = 1 while the VST value stays 0.3. The two stores are separate,
// so a reader on another thread must not assume that both values belong to the same call.
void hv_paramManager::setVSTvalue(long id, float v) {
    Record* r = find(id);
    if (r == nullptr) {
        return;
    }
    r->vst.store(v, std::memory_order_relaxed);
    r->natural.store(naturalValueFromVSTvalue(id, v), std::memory_order_relaxed);
}

float hv_paramManager::getNaturalValue(long id) {
    return naturalValueOf(id);
}

float hv_paramManager::naturalOfSparse(long id) const {
    const Record* r = find(id);
    return r != nullptr ? r->natural.load(std::memory_order_relaxed) : 0.f;
}

// The mirror of setVSTvalue: the natural value is stored unclamped, while the derived VST value is
// limited to 0..1.
void hv_paramManager::setNaturalValue(long id, float v) {
    Record* r = find(id);
    if (r == nullptr) {
        return;
    }
    r->natural.store(v, std::memory_order_relaxed);
    r->vst.store(VSTvalueFromNaturalValue(id, v), std::memory_order_relaxed);
}

// Stepped types wrap, so 4 in a range of 0 to 4 goes to 0; a switch flips, and the remaining types
// stop at the maximum.
void hv_paramManager::incrementNaturalValue(long id) {
    const Record* r = find(id);
    if (r == nullptr) {
        return;
    }
    const float n = r->natural.load(std::memory_order_relaxed);
    float result;
    switch (r->type) {
    case kParamTypeInteger:
    case kParamTypeMetrical:
    case kParamTypeMidiNote:
        result = n + 1.f;
        if (result > r->max) {
            result = r->min;
        }
        break;
    case kParamTypeOnOff:
        result = n == 0.f ? 1.f : 0.f;
        break;
    default:
        result = n + 1.f;
        if (result > r->max) {
            result = r->max;
        }
        break;
    }
    setNaturalValue(id, result);
}

// Differs from the increment for MIDI notes, which fall into the default branch and stop at the
// minimum instead of wrapping.
void hv_paramManager::decrementNaturalValue(long id) {
    const Record* r = find(id);
    if (r == nullptr) {
        return;
    }
    const float n = r->natural.load(std::memory_order_relaxed);
    float result;
    switch (r->type) {
    case kParamTypeOnOff:
        result = n == 0.f ? 1.f : 0.f;
        break;
    case kParamTypeMetrical:
    case kParamTypeInteger: // wraps like its increment, so a choice cycles both ways
        result = n - 1.f;
        if (result < r->min) {
            result = r->max;
        }
        break;
    default:
        result = n - 1.f;
        if (result < r->min) {
            result = r->min;
        }
        break;
    }
    setNaturalValue(id, result);
}

void hv_paramManager::setAuxValue(long id, long aux) {
    Record* r = find(id);
    if (r != nullptr) {
        r->aux.store(aux, std::memory_order_relaxed);
    }
}

void hv_paramManager::setHostSynced(long id, bool synced) {
    Record* r = find(id);
    if (r == nullptr || !isHostSyncable(r->type)) {
        return;
    }
    // The flag is stored before the position is set again, because the conversion reads it. The
    // position stays and the natural value changes meaning: with a time range of 0 to 1000 at 0.5,
    // it goes from 500 to floor(7.5) = 7, the index of "1/8.".
    r->aux.store(synced ? 1 : 0, std::memory_order_relaxed);
    setVSTvalue(id, r->vst.load(std::memory_order_relaxed));
}

void hv_paramManager::setRandomizeable(long id, bool randomizable) {
    Record* r = find(id);
    if (r != nullptr) {
        r->randomizable = randomizable;
    }
}

bool hv_paramManager::canRandomize(long id) {
    const Record* r = find(id);
    return r != nullptr && r->randomizable;
}

void hv_paramManager::randomize(long id) {
    const Record* r = find(id);
    if (r == nullptr || !r->randomizable) {
        return;
    }
    // A switch, or a stepped parameter with just the values 0 and 1, is decided by a single bit of
    // the draw and lands exactly on an end of the range.
    const bool twoState = r->type == kParamTypeOnOff ||
                          ((r->type == kParamTypeInteger || r->type == kParamTypeMidiNote) &&
                           r->min == 0.f && r->max == 1.f);
    if (twoState) {
        setVSTvalue(id, (mRandomizeRandom.next() & 1) != 0 ? 1.f : 0.f);
    } else {
        const float u = HvRandom::toUnit(mRandomizeRandom.next());
        // The draw's sign is dropped, since a VST position has no negative half.
        setVSTvalue(id, std::fabs(u));
    }
}

float hv_paramManager::getDSPValue(long id) {
    const Record* r = find(id);
    if (r == nullptr) {
        return 0.f;
    }
    // The decibel curve is indexed by position, so the stored VST value can be used directly
    // instead of being recovered from the natural value.
    if (r->type == kParamTypeDecibel) {
        return readCurve(*r, r->vst.load(std::memory_order_relaxed));
    }
    return dspValueFromNaturalValue(id, r->natural.load(std::memory_order_relaxed));
}

// The offset is in VST units and the sum is limited to 0..1. Going through the natural value keeps
// stepping and sync in force, and nothing is stored: a plain time of 0 to 1000 at 0.5 with offset
// 0.25 gives 750.
float hv_paramManager::getModulatedDSPValue(long id, float offset) {
    const Record* r = find(id);
    if (r == nullptr) {
        return 0.f;
    }
    const float x = unitValue(r->vst.load(std::memory_order_relaxed) + offset);
    return dspValueFromNaturalValue(id, naturalValueFromVSTvalue(id, x));
}

float hv_paramManager::getDefaultValue(long id) {
    const Record* r = find(id);
    return r != nullptr ? r->def : 0.f;
}

float hv_paramManager::getMinimumValue(long id) {
    const Record* r = find(id);
    return r != nullptr ? r->min : 0.f;
}

float hv_paramManager::getMaximumValue(long id) {
    const Record* r = find(id);
    return r != nullptr ? r->max : 0.f;
}

long hv_paramManager::getAuxValue(long id) {
    const Record* r = find(id);
    return r != nullptr ? r->aux.load(std::memory_order_relaxed) : 0;
}

// The type is checked as well as aux, so a nonzero aux on another type does not read as synced.
bool hv_paramManager::getHostSynced(long id) {
    const Record* r = find(id);
    return r != nullptr && isHostSyncable(r->type) && r->aux.load(std::memory_order_relaxed) != 0;
}

hv_paramTypes hv_paramManager::getType(long id) {
    const Record* r = find(id);
    return r != nullptr ? r->type : kParamTypeLinear;
}

void hv_paramManager::getName(long id, char* text, int len) {
    const Record* r = find(id);
    // Lengths up to 8 get the short name, so a caller picks the form by the length it passes.
    const char* src = r == nullptr ? "" : (len <= 8 ? r->shortName.c_str() : r->name.c_str());
    copyTextToLength(text, len, src);
}

std::string hv_paramManager::getName(long id) {
    const Record* r = find(id);
    return r != nullptr ? r->name : std::string();
}

void hv_paramManager::getUnitsName(long id, char* text, int len) {
    const Record* r = find(id);
    if (r == nullptr) {
        copyTextToLength(text, len, "");
        return;
    }
    // A synced time or rate is shown as a note name, so it has no unit.
    const bool synced = getHostSynced(id);
    switch (r->type) {
    case kParamTypeTime:
    case kParamTypeTimeNormalized:
        copyTextToLength(text, len, synced ? "" : (len >= 5 ? "msec" : "ms"));
        break;
    case kParamTypeRate:
    case kParamTypeRateNormalized:
        copyTextToLength(text, len, synced ? "" : "Hz");
        break;
    default:
        copyTextToLength(text, len, r->units.c_str());
        break;
    }
}

void hv_paramManager::getValueString(long id, char* text, int len) {
    // Goes through the virtual getter, so a subclass that overrides the natural value also changes
    // the text.
    getValueStringFromNaturalValue(id, text, getNaturalValue(id), len);
}

void hv_paramManager::getValueStringFromNaturalValue(long id, char* text, float n, int len) {
    if (text == nullptr || len <= 0) {
        return;
    }
    char buf[kWorkBufferSize] = {};
    const Record* r = find(id);
    // An unknown id is formatted as linear, which keeps it away from the one branch below that
    // reads the record.
    const hv_paramTypes type = r != nullptr ? r->type : kParamTypeLinear;
    const bool synced = getHostSynced(id);
    switch (type) {
    case kParamTypeOnOff:
        std::snprintf(buf, sizeof buf, "%s", n > 0.5f ? "On" : "Off");
        break;
    case kParamTypeLinearFine:
    case kParamTypeExponential:
        formatAdaptive(buf, n);
        break;
    case kParamTypeInteger:
        std::snprintf(buf, sizeof buf, "%4d", truncToInt(n));
        break;
    case kParamTypeMetrical:
        std::snprintf(buf, sizeof buf, "%s",
                      beatTimeStr[tableIndex(VSTvalueFromNaturalValue(id, n) * 15.f, 15)]);
        break;
    case kParamTypeTime:
        if (synced) {
            // The natural value of a synced time is already the table index, so it needs no
            // conversion.
            std::snprintf(buf, sizeof buf, "%s", beatTimeStr[tableIndex(n, 15)]);
        } else {
            std::snprintf(buf, sizeof buf, "%4.0f", n);
        }
        break;
    case kParamTypeRate:
    case kParamTypeRateNormalized:
        if (synced) {
            std::snprintf(
                buf, sizeof buf, "%s",
                beatTimeStr[tableIndex((1.f - VSTvalueFromNaturalValue(id, n)) * 15.f, 15)]);
        } else {
            formatAdaptive(buf, n);
        }
        break;
    case kParamTypeTimeNormalized:
        if (synced) {
            std::snprintf(buf, sizeof buf, "%s",
                          beatTimeStr[tableIndex(VSTvalueFromNaturalValue(id, n) * 15.f, 15)]);
        } else {
            // The normalized natural value is itself a position, so the milliseconds are worked
            // out only here: 0.5 in a range of 0 to 1000 shows 500.
            std::snprintf(buf, sizeof buf, "%4.0f", r->min + (r->max - r->min) * n);
        }
        break;
    case kParamTypeMidiNote: {
        const int k = truncToInt(n);
        // Below note 0 there is no name.
        if (k < 0) {
            std::snprintf(buf, sizeof buf, "--");
        } else {
            // Octaves are numbered so that note 60 is "C3": 60 % 12 = 0 and 60 / 12 - 2 = 3.
            std::snprintf(buf, sizeof buf, "%s%d", gNoteNames[k % 12], k / 12 - 2);
        }
        break;
    }
    default:
        std::snprintf(buf, sizeof buf, "%4.0f", n);
        break;
    }
    // copyTextToLength puts the terminator at the given length, so passing len - 1 keeps the whole
    // text within len bytes.
    copyTextToLength(text, len - 1, buf);
}

void hv_paramManager::getValueStringFromVSTvalue(long id, char* text, float vst, int len) {
    // Formats for 8 as hosts expect; a smaller caller buffer is never overrun.
    getValueStringFromNaturalValue(id, text, naturalValueFromVSTvalue(id, vst), len < 8 ? len : 8);
}

void hv_paramManager::getVSTvalueString(long id, char* text) {
    char buf[kWorkBufferSize] = {};
    // Six decimals make a position such as "0.500000" exactly the 8 characters copied below.
    std::snprintf(buf, sizeof buf, "%f", getVSTvalue(id));
    copyTextToLength(text, 8, buf);
}

void hv_paramManager::getTextEditString(long id, char* text, int len) {
    if (text == nullptr || len < 0) {
        return;
    }
    if (len == 0) {
        text[0] = '\0';
        return;
    }
    // The formatted text is built in a local buffer, capped at its size, so a large len from the
    // caller cannot overrun it.
    const int workLen = len < kWorkBufferSize ? len : kWorkBufferSize;
    char temp[kWorkBufferSize + 1] = {};
    getValueString(id, temp, workLen);
    temp[workLen] = '\0';
    int out = 0;
    for (int i = 0; temp[i] != '\0'; ++i) {
        if (temp[i] != ' ') {
            // The write position never passes the read position, so the stripped text is no longer
            // than the formatted one: "1/8 T" becomes "1/8T".
            text[out++] = temp[i];
        }
    }
    text[out] = '\0';
}

float hv_paramManager::VSTvalueFromNaturalValue(long id, float n) {
    const Record* r = find(id);
    if (r == nullptr) {
        return 0.f;
    }
    const float range = r->max - r->min;
    const bool synced = getHostSynced(id);
    // Inverse of the exponential curve: with a range of 20 to 20000, 200 gives log(10) / log(1000)
    // = 1/3. It needs a minimum above 0. Zero, negative and NaN values answer 0 before the
    // logarithm is reached.
    auto logPosition = [r](float value) -> float {
        if (!(value > 0.f)) {
            return 0.f;
        }
        return static_cast<float>(std::log(static_cast<double>(value) / r->min) /
                                  std::log(static_cast<double>(r->max) / r->min));
    };
    float v;
    switch (r->type) {
    case kParamTypeOnOff:
    case kParamTypeTimeNormalized:
    case kParamTypeRateNormalized:
        v = n;
        break;
    case kParamTypeExponential:
        v = logPosition(n);
        break;
    case kParamTypeMetrical:
        v = n / 15.f;
        break;
    case kParamTypeTime:
        v = synced ? n / 15.f : (n - r->min) / range;
        break;
    case kParamTypeRate:
        v = synced ? 1.f - n / 15.f : logPosition(n);
        break;
    default:
        v = (n - r->min) / range;
        break;
    }
    // Limits values outside the range, and turns the NaN from 0 / 0, which a range of equal ends
    // gives at its minimum, into 0.
    return unitValue(v);
}

// Does not limit v: linear types extrapolate beyond 0..1, while the curve reads clamp.
float hv_paramManager::naturalValueFromVSTvalue(long id, float v) {
    const Record* r = find(id);
    if (r == nullptr) {
        return 0.f;
    }
    const float linear = r->min + (r->max - r->min) * v;
    const bool synced = getHostSynced(id);
    switch (r->type) {
    case kParamTypeOnOff:
        return v > 0.5f ? 1.f : 0.f;
    case kParamTypeExponential:
        return readCurve(*r, v);
    case kParamTypeInteger:
    case kParamTypeMidiNote:
        // Rounds to the nearest step, halves upward: 0.4 in a range of 0 to 4 is 1.6, which gives
        // 2.
        return std::floor(linear + 0.5f);
    case kParamTypeMetrical:
        // The factor 0.99 keeps the top position on the last distinct note: 1 gives floor(14.85) =
        // 14, not 15.
        return std::floor(v * 0.99f * 15.f);
    case kParamTypeTime:
        return synced ? std::floor(v * 15.f) : linear;
    case kParamTypeRate:
        return synced ? std::floor((1.f - v) * 15.f) : readCurve(*r, v);
    case kParamTypeTimeNormalized:
    case kParamTypeRateNormalized:
        return v;
    default:
        return linear;
    }
}

// A synced time comes back in beats and a synced rate in cycles per beat, unsynced ones in the
// parameter's own units, so the caller must check getHostSynced to know which it has. For a synced
// rate, index 5 gives 1 / 0.5 = 2. The divisions cannot meet zero, as the smallest table entry is
// 0.125.
float hv_paramManager::dspValueFromNaturalValue(long id, float n) {
    const Record* r = find(id);
    if (r == nullptr) {
        return 0.f;
    }
    const bool synced = getHostSynced(id);
    switch (r->type) {
    case kParamTypeDecibel:
        return readCurve(*r, (n - r->min) / (r->max - r->min));
    case kParamTypeMetrical:
        return gBeatMults[tableIndex(n, 15)];
    case kParamTypeTime:
        return synced ? gBeatMults[tableIndex(n, 15)] : n;
    case kParamTypeRate:
        return synced ? 1.f / gBeatMults[tableIndex(n, 15)] : n;
    case kParamTypeTimeNormalized:
        return synced ? gBeatMults[tableIndex(n * 15.f, 15)] : r->min + (r->max - r->min) * n;
    case kParamTypeRateNormalized:
        return synced ? 1.f / gBeatMults[tableIndex((1.f - n) * 15.f, 15)] : readCurve(*r, n);
    default: {
        const float clamped = clampRange(n, r->min, r->max);
        // Percentages become factors, so 50 turns into 0.5; the clamp comes first because min and
        // max are in percent.
        return r->type == kParamTypePercent ? clamped * 0.01f : clamped;
    }
    }
}

bool hv_paramManager::naturalValueFromString(long id, const char* text, float& value) {
    const Record* r = find(id);
    if (r == nullptr) {
        return false;
    }
    bool ok = false;
    auto scanNumber = [&]() {
        float parsed = 0.f;
        // A typed "nan" is not a value.
        if (text != nullptr && std::sscanf(text, "%10f", &parsed) == 1 && !std::isnan(parsed)) {
            value = parsed;
            ok = true;
        }
    };
    const bool synced = getHostSynced(id);
    int index = 0;
    switch (r->type) {
    case kParamTypeOnOff:
        break;
    case kParamTypeMetrical:
        if (matchMetricalStr(text, index)) {
            value = static_cast<float>(index);
            ok = true;
        }
        break;
    case kParamTypeTime:
        if (!synced) {
            scanNumber();
        } else if (matchMetricalStr(text, index)) {
            value = static_cast<float>(index);
            ok = true;
        }
        break;
    case kParamTypeRate:
        if (!synced) {
            scanNumber();
        } else if (matchMetricalStr(text, index)) {
            value = static_cast<float>(14 - index);
            ok = true;
        }
        break;
    default:
        scanNumber();
        break;
    }
    // Runs even when nothing was parsed, so value must hold a number on entry and may change
    // although the answer is false. An unregistered id returns earlier and leaves it alone.
    value = clampRange(value, r->min, r->max);
    return ok;
}

int32_t hv_paramManager::getParameterCount() {
    return static_cast<int32_t>(mRecords.size());
}

float hv_paramManager::getControlValue(long id) {
    // A hook for subclasses: overriding controlUsesNaturalValue for an id switches its controls to
    // natural units.
    return controlUsesNaturalValue(id) ? getNaturalValue(id) : getVSTvalue(id);
}

bool hv_paramManager::controlUsesNaturalValue(long) {
    return false;
}

void hv_paramManager::getAllValueStrings(long id, std::list<std::string>& strings) {
    const Record* r = find(id);
    // For other types the caller's list is left as it was, not emptied.
    if (r == nullptr || r->type != kParamTypeInteger) {
        return;
    }
    strings.clear();
    const long lo = truncToInt(r->min);
    const long hi = truncToInt(r->max);
    char buf[kWorkBufferSize];
    for (long k = lo; k <= hi; ++k) {
        std::snprintf(buf, sizeof buf, "%ld", k);
        strings.emplace_back(buf);
    }
}

// Captures the current positions of the given ids and answers the index that saveState and
// restoreState take. That index holds until setMemento replaces the list. An unregistered id is
// recorded as 0.
int hv_paramManager::createState(const std::set<uint32_t>& ids) {
    stateList state;
    state.reserve(ids.size());
    for (uint32_t id : ids) {
        state.push_back(_pr{id, getVSTvalue(idOf(id))});
    }
    mStates.push_back(std::move(state));
    return static_cast<int>(mStates.size()) - 1;
}

// Refreshes the values of a state but keeps its set of ids; a position outside the list is
// ignored.
void hv_paramManager::saveState(int position) {
    if (position < 0 || position >= static_cast<int>(mStates.size())) {
        return;
    }
    for (_pr& entry : mStates[static_cast<size_t>(position)]) {
        entry.value = getVSTvalue(idOf(entry.id));
    }
}

void hv_paramManager::restoreState(int position) {
    if (position < 0 || position >= static_cast<int>(mStates.size())) {
        return;
    }
    for (const _pr& entry : mStates[static_cast<size_t>(position)]) {
        // The natural value is derived again under the sync flag in force now, because states do
        // not record that flag.
        setVSTvalue(idOf(entry.id), entry.value);
    }
}

void hv_paramManager::floatToTimeStr(char* text, float ms, int len) {
    char buf[kWorkBufferSize] = {};
    // From one second upward the text is in seconds: 1500 gives "1.500". The test sees the
    // unrounded value, so 999.7 still prints as "1000".
    if (ms >= 1000.f) {
        std::snprintf(buf, sizeof buf, "%4.3f", ms * 0.001f);
    } else {
        std::snprintf(buf, sizeof buf, "%3.0f", ms);
    }
    copyTextToLength(text, len, buf);
}

bool hv_paramManager::matchMetricalStr(const char* text, int& index) {
    if (text == nullptr) {
        return false;
    }
    char word[7] = {};
    int n = 0;
    // Looks at the first six characters only, which fits the seven-byte word with its terminator;
    // spaces count toward the six but are not copied.
    for (int i = 0; i < 6 && text[i] != '\0'; ++i) {
        if (text[i] != ' ') {
            word[n++] = text[i];
        }
    }
    word[n] = '\0';
    for (int i = 0; i < 15; ++i) {
        // The whole word must match, case included, so "1/1" is not taken for "1/16". On failure
        // index is left untouched.
        if (std::strcmp(word, metricalNames[i]) == 0) {
            index = i;
            return true;
        }
    }
    return false;
}

hv_paramManager::paramMemento* hv_paramManager::createMemento() {
    auto* memento = new paramMemento();
    stateListList& states = memento->getState();
    states.reserve(mStates.size() + 1);
    stateList all;
    all.reserve(mRecords.size());
    for (const auto& entry : mRecords) {
        // Ids are narrowed to 32 bits and widened again by idOf on restore: -1 is saved as
        // 4294967295 and comes back as -1.
        all.push_back(_pr{static_cast<uint32_t>(entry.first),
                          entry.second.vst.load(std::memory_order_relaxed)});
    }
    states.push_back(std::move(all));
    for (const stateList& state : mStates) {
        states.push_back(state);
    }
    return memento;
}

// Null changes nothing, and an empty snapshot drops the saved states but keeps the current values.
// Otherwise parameters not in the snapshot keep their values, and ids no longer registered are
// skipped by setVSTvalue.
void hv_paramManager::setMemento(const paramMemento* memento) {
    if (memento == nullptr) {
        return;
    }
    const stateListList& states = memento->getState();
    if (states.empty()) {
        mStates.clear();
        return;
    }
    for (const _pr& entry : states.front()) {
        setVSTvalue(idOf(entry.id), entry.value);
    }
    // Entry 0 held the current values, so the saved states start at 1 and keep the indexes they
    // had when the snapshot was taken.
    mStates.assign(states.begin() + 1, states.end());
}
