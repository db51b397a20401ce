// SPDX-License-Identifier: MIT
// The VST preset containers for plug-ins that store their state as an opaque
// chunk: a program file ('CcnK' ... 'FPCh') and a bank file ('CcnK' ... 'FBCh').
// Every header field is big-endian; the chunk itself is the plug-in's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::render {

struct PresetFile {
    bool bank = false;       // 'FBCh' when true, 'FPCh' otherwise
    int32_t version = 1;     // format version of the container
    int32_t fxId = 0;        // the plug-in's unique id
    int32_t fxVersion = 0;   // the plug-in's version
    int32_t count = 0;       // bank: number of programs; program: number of parameters
    std::string programName; // program files only, at most 28 characters (no NUL then)
    std::vector<uint8_t> chunk;
};

constexpr size_t kProgramHeaderSize = 60;
constexpr size_t kBankHeaderSize = 160;

std::vector<uint8_t> encodePreset(const PresetFile& preset);
// False with a message when the bytes are not a chunk preset of the expected kind.
bool decodePreset(const uint8_t* data, size_t size, bool expectBank, PresetFile& out,
                  std::string& error);

// "HVvx" for 'H'<<24 | 'V'<<16 | 'v'<<8 | 'x'; unprintable bytes as hex.
std::string fourCCText(int32_t id);

} // namespace vorlex::render
