// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/preset_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorlex::render {
namespace {

// Translates between a PresetFile in memory and the bytes of a VST chunk preset. Encoding writes
// the fixed header fields in order and then the chunk; decoding checks the sizes and type first
// and copies fields out only once everything fits. Both directions handle numbers one byte at a
// time, so the layout does not depend on the machine's byte order. The header sizes declared
// beside PresetFile fix where the chunk begins, so they must agree with the fields written here.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}
constexpr uint32_t kCcnK = fourCC('C', 'c', 'n', 'K');
constexpr uint32_t kFPCh = fourCC('F', 'P', 'C', 'h');
constexpr uint32_t kFBCh = fourCC('F', 'B', 'C', 'h');
constexpr uint32_t kFxCk = fourCC('F', 'x', 'C', 'k');
constexpr uint32_t kFxBk = fourCC('F', 'x', 'B', 'k');
// Each header is seven 32-bit fields, one block of this or the next size, and the chunk size: 28 +
// 28 + 4 = 60 for a program and 28 + 128 + 4 = 160 for a bank.
constexpr size_t kNameField = 28;
constexpr size_t kBankFuture = 128;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Each byte is widened to unsigned before shifting, so a first byte of 0x80 or more does not run
// into the sign bit of an int. The caller must have checked that four bytes are there.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

} // namespace

std::string fourCCText(int32_t id) {
    const uint32_t u = static_cast<uint32_t>(id);
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(u >> shift);
        // One unprintable byte turns the whole id into hex, dropping characters already collected:
        // 0x48560001 gives "0x48560001", not "HV" and a remainder.
        if (c < 0x20 || c > 0x7e) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", u);
            return hex;
        }
        s.push_back(static_cast<char>(c));
    }
    return s;
}

std::vector<uint8_t> encodePreset(const PresetFile& preset) {
    std::vector<uint8_t> out;
    const size_t header = preset.bank ? kBankHeaderSize : kProgramHeaderSize;
    out.reserve(header + preset.chunk.size());
    put32(out, kCcnK);
    // Leaves out the first two fields: a program with a 100-byte chunk stores 60 + 100 - 8 = 152.
    put32(out, static_cast<uint32_t>(header + preset.chunk.size() - 8)); // bytes after this field
    put32(out, preset.bank ? kFBCh : kFPCh);
    put32(out, static_cast<uint32_t>(preset.version));
    put32(out, static_cast<uint32_t>(preset.fxId));
    put32(out, static_cast<uint32_t>(preset.fxVersion));
    put32(out, static_cast<uint32_t>(preset.count));
    if (preset.bank) {
        out.insert(out.end(), kBankFuture, 0);
    } else {
        // A name of all 28 bytes has no NUL, as hosts write it; readers stop at the field's end.
        uint8_t name[kNameField] = {};
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
        std::memcpy(name, preset.programName.data(),
                    std::min(preset.programName.size(), kNameField));
        out.insert(out.end(), name, name + kNameField);
    }
    put32(out, static_cast<uint32_t>(preset.chunk.size()));
    out.insert(out.end(), preset.chunk.begin(), preset.chunk.end());
    return out;
}

bool decodePreset(const uint8_t* data, size_t size, bool expectBank, PresetFile& out,
                  std::string& error) {
    const char* kind = expectBank ? "bank file" : "program file";
    // Twelve bytes cover the two magic numbers read before the full header size is checked. Every
    // failure returns before `out` is touched.
    if (size < 12 || get32(data) != kCcnK) {
        error = std::string("not a VST ") + kind + " (no 'CcnK' header)";
        return false;
    }
    const uint32_t magic = get32(data + 8);
    if (magic == kFxCk || magic == kFxBk) {
        error = "parameter-list presets ('FxCk'/'FxBk') are not supported, only chunk presets";
        return false;
    }
    // The opposite kind gets its own message, so this test must come before the general one for
    // unknown types.
    if (magic == (expectBank ? kFPCh : kFBCh)) {
        error = expectBank ? "this is a program file ('FPCh'), not a bank file"
                           : "this is a bank file ('FBCh'), not a program file";
        return false;
    }
    if (magic != (expectBank ? kFBCh : kFPCh)) {
        error = std::string("not a VST ") + kind + " with a chunk (unknown type " +
                fourCCText(static_cast<int32_t>(magic)) + ")";
        return false;
    }
    const size_t header = expectBank ? kBankHeaderSize : kProgramHeaderSize;
    if (size < header) {
        error = std::string("truncated ") + kind + " header";
        return false;
    }
    // Held in 64 bits because adding 8 to a stored size near the 32-bit limit would wrap to a
    // small number and pass the test. Bytes after the stated end are tolerated.
    const uint64_t byteSize = get32(data + 4);
    if (byteSize + 8 > size) {
        error = std::string("truncated ") + kind + ": header says " + std::to_string(byteSize + 8) +
                " bytes, file has " + std::to_string(size);
        return false;
    }
    // The chunk size is the last header field, at offset 56 or 156. If the stated size gives 160
    // bytes in total, a program chunk of 100 fits and one of 101 does not.
    const uint64_t chunkSize = get32(data + header - 4);
    if (header + chunkSize > byteSize + 8) {
        error = std::string("corrupt ") + kind + ": chunk of " + std::to_string(chunkSize) +
                " bytes does not fit";
        return false;
    }
    // Clears whatever the caller's object held, so a bank does not keep an old program name.
    out = PresetFile{};
    out.bank = expectBank;
    out.version = static_cast<int32_t>(get32(data + 12));
    out.fxId = static_cast<int32_t>(get32(data + 16));
    out.fxVersion = static_cast<int32_t>(get32(data + 20));
    out.count = static_cast<int32_t>(get32(data + 24));
    if (!expectBank) {
        const char* name = reinterpret_cast<const char*>(data + 28);
        // The length is capped at the field, since a 28-character name has no NUL to stop at.
        out.programName.assign(name, strnlen(name, kNameField));
    }
    out.chunk.assign(data + header, data + header + chunkSize);
    return true;
}

} // namespace vorlex::render
