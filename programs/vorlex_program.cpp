#include "programs/vorlex_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/bounded.h"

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
    const size_t n = boundedTextLength(name, kMaxNameLength);
    std::memcpy(text, name, n);
    text[n] = '\0';
}

void VorlexProgram::setName(const char* text) noexcept {
    if (text == nullptr) {
        return;
    }
    const size_t n = boundedTextLength(text, kMaxNameLength);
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
    for (int k = 0; k < kNumValues; ++k) {
        storeValue(k, other.values[k]);
        storeController(k, other.controllers[k]);
    }
    __atomic_store_n(&seed, other.seed, __ATOMIC_RELAXED);
}

bool loadProgramChunk(VorlexProgram* bank, int current, const void* data, int32_t size,
                      bool isPreset) noexcept {
    if (bank == nullptr || data == nullptr) {
        return false;
    }
    if (isPreset ? size != kProgramChunkSize || current < 0 || current >= kNumPrograms
                 : size != kBankChunkSize) {
        return false;
    }
    const int first = isPreset ? current : 0;
    const int count = isPreset ? 1 : kNumPrograms;
    const char* bytes = static_cast<const char*>(data);
    for (int i = 0; i < count; ++i) {
        // Through a copy: the host's bytes may be anything, and may be our own bank.
        VorlexProgram record;
        std::memcpy(static_cast<void*>(&record), bytes + i * kProgramChunkSize, kProgramChunkSize);
        record.sanitize();
        bank[first + i].assign(record);
    }
    return true;
}
