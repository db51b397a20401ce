// SPDX-License-Identifier: MIT
// One program of the bank: a name, the parameter values (VST scale), the
// MIDI controller bound to each parameter and the seed of its trigger
// pattern, and the chunks hosts store them in (one program, or the bank).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "parameters/vorlex_params.h"

constexpr int kNumPrograms = 32;

// The original record of a chunk: name, the values and controllers of the
// original ids, seed. Every chunk starts with one per program in it.
constexpr int kOriginalRecordSize = 228;
constexpr int kOriginalProgramChunkSize = kOriginalRecordSize;
constexpr int kOriginalBankChunkSize = kNumPrograms * kOriginalRecordSize; // 7296

// After the original records a chunk carries the appended ids in a tagged,
// versioned extension (all fields little-endian):
//   magic "VXex", version, record count (1 or 32), values per record N,
//   per record N VST values (floats) then N controller bytes,
//   FNV-1a of the extension's bytes before it.
// The original records stay unchecked, as they always were: a host or a user
// may edit a name there. A chunk without the extension (every chunk saved
// before the appended ids) plays as it
// did: each appended id takes its description's `before` value. N may be below
// or above the ids we know: missing ones take `before`, extra ones are skipped.
constexpr uint32_t kChunkExtensionMagic = 0x78655856; // "VXex"
constexpr uint32_t kChunkExtensionVersion = 1;
constexpr int kNumAppendedParams = kNumParams - kNumOriginalParams;
constexpr int kChunkExtensionHeaderSize = 16;
constexpr int kChunkExtensionChecksumSize = 4;
constexpr int kExtensionBytesPerValue = 5; // a float and a controller byte
// A count of values per record beyond this is taken as damage.
constexpr uint32_t kMaxExtensionValues = 1024;

constexpr int chunkSizeFor(int records) {
    return records * kOriginalRecordSize + kChunkExtensionHeaderSize +
           records * kNumAppendedParams * kExtensionBytesPerValue + kChunkExtensionChecksumSize;
}
// The checksum of the chunk's extension, and of the editions' own state headers.
uint32_t fnv1a(const unsigned char* data, size_t size) noexcept;

constexpr int kProgramChunkSize = chunkSizeFor(1);
constexpr int kBankChunkSize = chunkSizeFor(kNumPrograms);

// One program of the bank in memory, every id in id order. Chunks are written
// from it by writeProgramChunk and read into it by loadProgramChunk.
struct VorlexProgram {
    static constexpr int kNumValues = kNumParams;
    // Controller bytes up to the seed's alignment, so that a record holds no padding whose bytes
    // are left undefined: records are compared and copied as bytes. The slots past kNumValues
    // stay kNoController.
    static constexpr int kControllerSlots = (kNumValues + 3) / 4 * 4;
    static constexpr int kNameSize = 24; // bytes, NUL included
    static constexpr int kMaxNameLength = kNameSize - 1;
    static constexpr int kNoController = -1;

    // Name "init" (rest of the name zero), values 0, no controllers, seed 0.
    VorlexProgram() noexcept;

    // The name as at most 23 characters with its NUL; text holds kNameSize bytes.
    // Reads only the 24 name bytes, so a record without a NUL is safe.
    void getName(char* text) const noexcept;
    // Stores text cut to 23 characters; the unused name bytes become zero.
    // A null text leaves the name unchanged.
    void setName(const char* text) noexcept;
    // The name a host shows for the program at index: "Init" becomes
    // "Init <index + 1>", every other name as getName. text holds kNameSize bytes.
    void getDisplayName(int index, char* text) const noexcept;

    // Makes a record that came from outside safe to apply: name terminated at
    // its last byte, every value finite and within 0..1 (NaN as 0), controller
    // bytes outside -1..127 as -1. The seed is used as it is.
    void sanitize() noexcept;

    // Single fields written whole: the audio thread writes values and controller
    // bytes (a learned controller, a moved parameter) while the UI thread may load
    // or read the bank.
    void storeValue(int index, float value) noexcept {
        __atomic_store(&values[index], &value, __ATOMIC_RELAXED);
    }
    void storeController(int index, signed char controller) noexcept {
        __atomic_store_n(&controllers[index], controller, __ATOMIC_RELAXED);
    }
    // Takes every field of other, each written whole as above.
    void assign(const VorlexProgram& other) noexcept;

    char name[kNameSize];
    float values[kNumValues];
    signed char controllers[kControllerSlots];
    int32_t seed;
};

static_assert(sizeof(VorlexProgram) == VorlexProgram::kNameSize + 4 * VorlexProgram::kNumValues +
                                           VorlexProgram::kControllerSlots + 4,
              "a record has no padding");

static_assert(std::is_trivially_copyable<VorlexProgram>::value, "records are copied as bytes");
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4, "chunk format");
static_assert(kNumAppendedParams >= 0, "ids are only appended");

// The VST value that an appended id takes in a chunk saved without it.
float valueBeforeAppended(int id) noexcept;

// Writes records[0..count-1] (count 1 or kNumPrograms) as a chunk into out,
// which holds chunkSizeFor(count) bytes; returns the size written.
int32_t writeProgramChunk(const VorlexProgram* records, int count, unsigned char* out) noexcept;

// Copies a host chunk into the bank: isPreset true replaces bank[current], false
// all kNumPrograms records. Takes a chunk of the original size (no extension) or
// one with a whole extension whose record count fits; every record copied is
// sanitized and written field by field (VorlexProgram::assign). data may be our
// own chunk. Returns false and changes nothing for null data, a wrong size, a
// damaged or unknown extension or a current index outside the bank. The caller
// then applies bank[current] (values, bindings, seed).
bool loadProgramChunk(VorlexProgram* bank, int current, const void* data, int32_t size,
                      bool isPreset) noexcept;

// How many ids a well-formed chunk gives a value for (kNumOriginalParams for an
// original one); -1 for a chunk loadProgramChunk refuses.
int chunkValueCount(const void* data, int32_t size, bool isPreset) noexcept;
