// SPDX-License-Identifier: MIT
#include "programs/vorlex_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/bounded.h"
#include "parameters/vorlex_param_description.h"

// Holds the fields of a program and turns one program, or the whole bank, into a host's chunk and
// back. Writing puts the original records first, then an extension with the appended ids and a
// checksum over that extension. Loading goes the other way: parseChunk checks the layout, the
// records are read into a local array and sanitized, and assign then stores them in the bank, so a
// refused chunk leaves the bank as it was. chunkValueCount relies on the same layout check.
VorlexProgram::VorlexProgram() noexcept : name{}, values{}, controllers{}, seed(0) {
    std::memcpy(name, "init", 4);
    for (signed char& c : controllers) {
        c = kNoController;
    }
}

void VorlexProgram::getName(char* text) const noexcept {
    if (text == nullptr) {
        return;
    }
    // The limit leaves room for the terminator: a name of 23 characters ends at text[23], the last
    // byte of the caller's buffer.
    const size_t n = boundedTextLength(name, kMaxNameLength);
    std::memcpy(text, name, n);
    text[n] = '\0';
}

void VorlexProgram::setName(const char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    const size_t n = boundedTextLength(text, kMaxNameLength);
    // Zeroing first clears the tail of a longer old name. It also means that text must not point
    // into this name, which is gone before the copy.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text, n);
}

void VorlexProgram::getDisplayName(int index, char* text) const noexcept {
    if (text == nullptr) {
        return;
    }
    getName(text);
    if (std::strcmp(text, "Init") == 0) {
        std::snprintf(text, kNameSize, "Init %d", index + 1);
    }
}

void VorlexProgram::sanitize() noexcept {
    name[kMaxNameLength] = '\0';
    for (float& v : values) {
        // Comparisons with NaN are false, so the negated test catches it; a plain v < 0 would let
        // NaN past both branches.
        if (!(v >= 0.f)) { // NaN and negatives
            v = 0.f;
        } else if (v > 1.f) { // also +inf
            v = 1.f;
        }
    }
    for (signed char& c : controllers) {
        if (c < kNoController) {
            c = kNoController;
        }
    }
}

void VorlexProgram::assign(const VorlexProgram& other) noexcept {
    std::memcpy(name, other.name, sizeof(name));
    // The stores are relaxed and go field by field, so a value is not seen half written, but a
    // concurrent reader may meet old and new fields side by side. Slots past kNumValues are not
    // copied.
    for (int k = 0; k < kNumValues; ++k) {
        storeValue(k, other.values[k]);
        storeController(k, other.controllers[k]);
    }
    __atomic_store_n(&seed, other.seed, __ATOMIC_RELAXED);
}

namespace {

// Little-endian fields, whatever the processor: chunks travel between machines.
void putU32(unsigned char* p, uint32_t v) noexcept {
    // Byte k takes bits 8k to 8k + 7, so 0x78655856 is stored as 56 58 65 78.
    for (int k = 0; k < 4; ++k) {
        p[k] = static_cast<unsigned char>(v >> (8 * k));
    }
}
uint32_t getU32(const unsigned char* p) noexcept {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        v |= static_cast<uint32_t>(p[k]) << (8 * k);
    }
    return v;
}
void putFloat(unsigned char* p, float f) noexcept {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    putU32(p, v);
}
float getFloat(const unsigned char* p) noexcept {
    const uint32_t v = getU32(p);
    float f = 0.f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The original record: its fields lie in the processor's order, as they always have.
constexpr int kNameOffset = 0;
// The name takes 24 bytes, 40 values end at 184, 40 controller bytes at 224 and the seed at 228.
// Moving a field would misread saved chunks, and the assert notices only a changed total.
constexpr int kValuesOffset = 24;
constexpr int kControllersOffset = kValuesOffset + 4 * kNumOriginalParams; // 184
constexpr int kSeedOffset = kControllersOffset + kNumOriginalParams;       // 224
static_assert(kSeedOffset + 4 == kOriginalRecordSize, "chunk format");

void writeOriginal(const VorlexProgram& p, unsigned char* out) noexcept {
    std::memcpy(out + kNameOffset, p.name, VorlexProgram::kNameSize);
    std::memcpy(out + kValuesOffset, p.values, 4 * kNumOriginalParams);
    std::memcpy(out + kControllersOffset, p.controllers, kNumOriginalParams);
    std::memcpy(out + kSeedOffset, &p.seed, 4);
}

void readOriginal(const unsigned char* in, VorlexProgram& p) noexcept {
    // Takes the bytes as they are, perhaps with no NUL in the name or NaN among the values, so the
    // caller must sanitize the record. Appended ids are not touched.
    std::memcpy(p.name, in + kNameOffset, VorlexProgram::kNameSize);
    std::memcpy(p.values, in + kValuesOffset, 4 * kNumOriginalParams);
    std::memcpy(p.controllers, in + kControllersOffset, kNumOriginalParams);
    std::memcpy(&p.seed, in + kSeedOffset, 4);
}

// Where a chunk's extension stands, once checked whole.
struct Extension {
    bool present = false;
    uint32_t valueCount = 0;
    const unsigned char* records = nullptr;
};

// False for a chunk that is neither original nor original records with a whole,
// intact extension of the right record count and a version we read.
bool parseChunk(const unsigned char* bytes, int32_t size, int records, Extension& ext) noexcept {
    const int64_t original = int64_t{records} * kOriginalRecordSize;
    if (size == original) {
        return true;
    }
    const int64_t minimum = original + kChunkExtensionHeaderSize + kChunkExtensionChecksumSize;
    // Must come before the header is read: past this test at least 20 bytes follow the original
    // records (248 in all for one record), so the getU32 calls below stay inside the chunk.
    if (size < minimum) {
        return false;
    }
    const unsigned char* head = bytes + original;
    const uint32_t count = getU32(head + 8);
    const uint32_t values = getU32(head + 12);
    // The value count is limited before it enters the size formula. For one record with N = 2 the
    // size must be exactly 248 + 10 = 258, so neither missing nor trailing bytes pass.
    if (getU32(head) != kChunkExtensionMagic || getU32(head + 4) != kChunkExtensionVersion ||
        count != static_cast<uint32_t>(records) || values > kMaxExtensionValues ||
        int64_t{size} != minimum + int64_t{records} * values * kExtensionBytesPerValue) {
        return false;
    }
    const size_t summed = static_cast<size_t>(size - original) - kChunkExtensionChecksumSize;
    if (getU32(head + summed) != fnv1a(head, summed)) {
        return false;
    }
    ext.present = true;
    ext.valueCount = values;
    ext.records = head + kChunkExtensionHeaderSize;
    return true;
}

} // namespace

uint32_t fnv1a(const unsigned char* data, size_t size) noexcept {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

float valueBeforeAppended(int id) noexcept {
    if (id < kNumOriginalParams || id >= kNumParams) {
        return 0.f;
    }
    const VorlexParamDescription& d = kVorlexParams[id];
    return linearVstValue(d, d.before);
}

int32_t writeProgramChunk(const VorlexProgram* records, int count, unsigned char* out) noexcept {
    if (records == nullptr || out == nullptr || count < 1 || count > kNumPrograms) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        writeOriginal(records[i], out + i * kOriginalRecordSize);
    }
    unsigned char* head = out + count * kOriginalRecordSize;
    putU32(head, kChunkExtensionMagic);
    putU32(head + 4, kChunkExtensionVersion);
    putU32(head + 8, static_cast<uint32_t>(count));
    putU32(head + 12, static_cast<uint32_t>(kNumAppendedParams));
    unsigned char* at = head + kChunkExtensionHeaderSize;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < kNumAppendedParams; ++k) {
            putFloat(at + 4 * k, records[i].values[kNumOriginalParams + k]);
        }
        at += 4 * kNumAppendedParams;
        for (int k = 0; k < kNumAppendedParams; ++k) {
            // The cast keeps the bits: kNoController is written as 255 and comes back as -1
            // through the signed cast in loadProgramChunk.
            at[k] = static_cast<unsigned char>(records[i].controllers[kNumOriginalParams + k]);
        }
        at += kNumAppendedParams;
    }
    // Here at stands just past the last record, so the sum covers the header and the records but
    // not itself.
    putU32(at, fnv1a(head, static_cast<size_t>(at - head)));
    return static_cast<int32_t>(at - out) + kChunkExtensionChecksumSize;
}

int chunkValueCount(const void* data, int32_t size, bool isPreset) noexcept {
    Extension ext;
    if (data == nullptr || !parseChunk(static_cast<const unsigned char*>(data), size,
                                       isPreset ? 1 : kNumPrograms, ext)) {
        return -1;
    }
    return kNumOriginalParams + static_cast<int>(ext.valueCount);
}

bool loadProgramChunk(VorlexProgram* bank, int current, const void* data, int32_t size,
                      bool isPreset) noexcept {
    if (bank == nullptr || data == nullptr ||
        (isPreset && (current < 0 || current >= kNumPrograms))) {
        return false;
    }
    const int count = isPreset ? 1 : kNumPrograms;
    const auto* bytes = static_cast<const unsigned char*>(data);
    Extension ext;
    if (!parseChunk(bytes, size, count, ext)) {
        return false;
    }
    // Read whole before anything changes: the chunk may be our own, saved from this bank.
    static_assert(kNumPrograms * sizeof(VorlexProgram) < 16384, "records fit on the stack");
    VorlexProgram records[kNumPrograms];
    const uint32_t known = static_cast<uint32_t>(kNumAppendedParams);
    const uint32_t stored = ext.present ? ext.valueCount : 0;
    // With 3 ids stored and 5 known, 3 are read and 2 take defaults; with 5 stored and 3 known,
    // the last 2 are ignored.
    const uint32_t taken = stored < known ? stored : known;
    for (int i = 0; i < count; ++i) {
        VorlexProgram& r = records[i];
        readOriginal(bytes + i * kOriginalRecordSize, r);
        // The stride uses stored, not known, so extra ids are stepped over. With 12 stored, record
        // 2 starts 2 * 12 * 5 = 120 bytes in, and its controllers 48 bytes after that.
        const unsigned char* values =
            ext.present ? ext.records + static_cast<size_t>(i) * stored * kExtensionBytesPerValue
                        : nullptr;
        for (uint32_t k = 0; k < known; ++k) {
            const int id = kNumOriginalParams + static_cast<int>(k);
            if (k < taken) {
                r.values[id] = getFloat(values + 4 * k);
                r.controllers[id] = static_cast<signed char>(values[4 * stored + k]);
            } else {
                r.values[id] = valueBeforeAppended(id);
                r.controllers[id] = VorlexProgram::kNoController;
            }
        }
        r.sanitize();
    }
    const int first = isPreset ? current : 0;
    for (int i = 0; i < count; ++i) {
        bank[first + i].assign(records[i]);
    }
    return true;
}
