// One program of the bank: a name, the parameter values (VST scale), the
// MIDI controller bound to each parameter and the seed of its trigger
// pattern. Hosts store programs as chunks that are these records byte for
// byte (one record, or the whole bank as it lies), so the layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "parameters/vorlex_params.h"

constexpr int kNumPrograms = 32;
constexpr int kProgramChunkSize = 228;
constexpr int kBankChunkSize = kNumPrograms * kProgramChunkSize; // 7296

struct VorlexProgram {
    static constexpr int kNumValues = kNumParams;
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
    signed char controllers[kNumValues];
    int32_t seed;
};

static_assert(sizeof(VorlexProgram) == kProgramChunkSize, "chunk format");
static_assert(offsetof(VorlexProgram, name) == 0, "chunk format");
static_assert(offsetof(VorlexProgram, values) == 24, "chunk format");
static_assert(offsetof(VorlexProgram, controllers) == 184, "chunk format");
static_assert(offsetof(VorlexProgram, seed) == 224, "chunk format");
static_assert(std::is_trivially_copyable<VorlexProgram>::value, "bank is copied as bytes");
static_assert(std::is_standard_layout<VorlexProgram>::value, "bank is copied as bytes");
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4, "chunk format");

// Copies a host chunk into the bank: isPreset true replaces bank[current]
// (size must be kProgramChunkSize), false all kNumPrograms records (size must
// be kBankChunkSize). Every record copied is sanitized and written field by
// field (VorlexProgram::assign). data may be the bank itself. Returns false and
// changes nothing for null data, a wrong size or a current index outside the
// bank. The caller then applies bank[current] (values, bindings, seed).
bool loadProgramChunk(VorlexProgram* bank, int current, const void* data, int32_t size,
                      bool isPreset) noexcept;
