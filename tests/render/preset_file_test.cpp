// SPDX-License-Identifier: MIT
// Program and bank files: their byte layout and the files the reader refuses.
#include "tools/vorlex-render/preset_file.h"

#include <functional>
#include <gtest/gtest.h>

using vorlex::render::decodePreset;
using vorlex::render::encodePreset;
using vorlex::render::PresetFile;

namespace {

// The caller must make sure that four bytes exist from the given offset.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// Copies a byte range, so NUL bytes are kept and padding can be compared too.
std::string text(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::string(b.begin() + (long)at, b.begin() + (long)(at + n));
}

// Makes a preset whose fields can be told apart in the encoded bytes. The id has its first letter
// in the top byte, so big-endian writing spells it in reading order. A bank chunk is 32 * 228 =
// 7296 bytes. The name stays empty for a bank, whose header has no field for it.
PresetFile vorlexLike(bool bank) {
    PresetFile p;
    p.bank = bank;
    p.fxId = 'H' << 24 | 'V' << 16 | 'v' << 8 | 'x';
    p.fxVersion = 1620;
    p.count = bank ? 32 : 40;
    p.programName = bank ? "" : "Basic Four Repeat";
    p.chunk.resize(bank ? 7296 : 228);
    for (size_t i = 0; i < p.chunk.size(); ++i) {
        // Since 7 is odd, the pattern runs through 256 different bytes before it repeats, so a
        // chunk shifted by a few bytes does not compare equal.
        p.chunk[i] = (uint8_t)(i * 7 + 3);
    }
    return p;
}

TEST(PresetFile, ProgramLayoutIsBigEndianWithTheChunkAfterSixtyBytes) {
    const std::vector<uint8_t> b = encodePreset(vorlexLike(false));
    ASSERT_EQ(b.size(), 60u + 228u);
    EXPECT_EQ(text(b, 0, 4), "CcnK");
    // The size field leaves out the magic and itself: 288 - 8 = 280.
    EXPECT_EQ(be32(b, 4), b.size() - 8);
    EXPECT_EQ(text(b, 8, 4), "FPCh");
    EXPECT_EQ(be32(b, 12), 1u);
    EXPECT_EQ(text(b, 16, 4), "HVvx");
    EXPECT_EQ(be32(b, 20), 1620u);
    EXPECT_EQ(be32(b, 24), 40u);
    // 17 letters and 11 NUL bytes fill the 28-byte name field.
    EXPECT_EQ(text(b, 28, 28), std::string("Basic Four Repeat") + std::string(11, '\0'));
    EXPECT_EQ(be32(b, 56), 228u);
    EXPECT_EQ(b[60], 3);
    // 227 * 7 + 3 = 1592, which is 56 modulo 256.
    EXPECT_EQ(b.back(), (uint8_t)(227 * 7 + 3));
}

TEST(PresetFile, BankLayoutHasZeroedReserveAndTheChunkAfter160Bytes) {
    const std::vector<uint8_t> b = encodePreset(vorlexLike(true));
    ASSERT_EQ(b.size(), 160u + 7296u);
    EXPECT_EQ(text(b, 0, 4), "CcnK");
    EXPECT_EQ(be32(b, 4), b.size() - 8);
    EXPECT_EQ(text(b, 8, 4), "FBCh");
    EXPECT_EQ(be32(b, 12), 1u);
    EXPECT_EQ(text(b, 16, 4), "HVvx");
    EXPECT_EQ(be32(b, 24), 32u);
    // The reserve takes the place of the program name: 28 + 128 = 156 is the offset of the chunk
    // size, and the chunk follows 4 bytes later.
    EXPECT_EQ(text(b, 28, 128), std::string(128, '\0'));
    EXPECT_EQ(be32(b, 156), 7296u);
    EXPECT_EQ(b[160], 3);
}

TEST(PresetFile, LongProgramNamesAreCutToFitTheirField) {
    PresetFile p = vorlexLike(false);
    p.programName = std::string(40, 'n');
    const std::vector<uint8_t> b = encodePreset(p);
    PresetFile back;
    std::string error;
    ASSERT_TRUE(decodePreset(b.data(), b.size(), false, back, error)) << error;
    // All 28 bytes of the field are used, so the decoder must stop at the field's end rather than
    // look for a NUL. The chunk check shows that the long name did not spill over.
    EXPECT_EQ(back.programName, std::string(28, 'n'));
    EXPECT_EQ(back.chunk, p.chunk);
}

// A host may fill all 28 name bytes, leaving no NUL: the file must survive a
// load and a save unchanged.
TEST(PresetFile, NamesUpToTheFullFieldSurviveARoundTripByteForByte) {
    // The lengths cover a field of nothing but padding, one with a single NUL, and one with none.
    for (size_t length : {0u, 27u, 28u}) {
        PresetFile p = vorlexLike(false);
        p.programName = std::string(length, 'q');
        const std::vector<uint8_t> first = encodePreset(p);
        PresetFile back;
        std::string error;
        ASSERT_TRUE(decodePreset(first.data(), first.size(), false, back, error)) << error;
        EXPECT_EQ(back.programName, p.programName) << length;
        EXPECT_EQ(encodePreset(back), first) << length;
    }
}

TEST(PresetFile, DecodeGivesBackWhatWasEncoded) {
    for (bool bank : {false, true}) {
        const PresetFile p = vorlexLike(bank);
        const std::vector<uint8_t> b = encodePreset(p);
        PresetFile back;
        std::string error;
        ASSERT_TRUE(decodePreset(b.data(), b.size(), bank, back, error)) << error;
        EXPECT_EQ(back.bank, bank);
        EXPECT_EQ(back.version, 1);
        EXPECT_EQ(back.fxId, p.fxId);
        EXPECT_EQ(back.fxVersion, p.fxVersion);
        EXPECT_EQ(back.count, p.count);
        EXPECT_EQ(back.programName, p.programName);
        EXPECT_EQ(back.chunk, p.chunk);
    }
}

// Each case takes a valid file and lets spoil change it in place, so the refusal can be traced to
// that one change.
struct BadPreset {
    const char* name;
    bool expectBank;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* message;
};

void PrintTo(const BadPreset& c, std::ostream* os) {
    *os << c.name;
}

class PresetFileRefuses : public ::testing::TestWithParam<BadPreset> {};

TEST_P(PresetFileRefuses, WithAMessage) {
    const BadPreset& c = GetParam();
    std::vector<uint8_t> b = encodePreset(vorlexLike(c.expectBank));
    c.spoil(b);
    PresetFile out;
    std::string error;
    EXPECT_FALSE(decodePreset(b.data(), b.size(), c.expectBank, out, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// The counterpart of be32. It overwrites one field and leaves the other sizes in the file as they
// were.
void setBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// A chunk size of 229 is one byte more than the file holds. 0xffffffff tests the arithmetic: added
// to the 160-byte header in 32 bits it would wrap to 159 and seem to fit. The header cut to 100
// bytes still has its magic and kind, so the reader gets far enough to know it is a bank.
const BadPreset kBadPresets[] = {
    {"Empty", false, [](auto& b) { b.clear(); }, "no 'CcnK' header"},
    {"WrongMagic", false, [](auto& b) { b[0] = 'X'; }, "no 'CcnK' header"},
    {"ParameterList", false, [](auto& b) { setBe32(b, 8, 'F' << 24 | 'x' << 16 | 'C' << 8 | 'k'); },
     "'FxCk'"},
    {"BankWhereProgramWanted", false,
     [](auto& b) { setBe32(b, 8, 'F' << 24 | 'B' << 16 | 'C' << 8 | 'h'); }, "this is a bank file"},
    {"ProgramWhereBankWanted", true,
     [](auto& b) { setBe32(b, 8, 'F' << 24 | 'P' << 16 | 'C' << 8 | 'h'); },
     "this is a program file"},
    {"UnknownKind", false, [](auto& b) { setBe32(b, 8, 0x01020304); }, "unknown type 0x01020304"},
    {"TruncatedHeader", true, [](auto& b) { b.resize(100); }, "truncated bank file header"},
    {"TruncatedChunk", false, [](auto& b) { b.resize(b.size() - 1); }, "truncated program file"},
    {"ChunkLargerThanFile", false, [](auto& b) { setBe32(b, 56, 229); }, "does not fit"},
    {"HugeChunkSize", true, [](auto& b) { setBe32(b, 156, 0xffffffffu); }, "does not fit"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PresetFileRefuses, ::testing::ValuesIn(kBadPresets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
