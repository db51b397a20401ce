// SPDX-License-Identifier: MIT
#include "programs/vorlex_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Independent of the code under test: FNV-1a as its reference gives it.
uint32_t referenceFnv1a(const unsigned char* data, size_t size) {
    // The arithmetic relies on uint32_t wrapping on overflow, and the XOR has to come before the
    // multiplication; the other order is a different hash.
    uint32_t h = 0x811c9dc5u;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x01000193u;
    }
    return h;
}

// Stores the low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01. The
// four bytes from at must already exist, since the vector is not grown here.
void putLe32(std::vector<unsigned char>& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        out[at + k] = static_cast<unsigned char>(v >> (8 * k));
    }
}

uint32_t getLe32(const unsigned char* p) {
    // Only the top byte needs the cast: promoted to a signed int, a byte of 0x80 or more shifted
    // by 24 would not fit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST(VorlexProgramChunk, StartsWithTheOriginalRecordThenTheExtension) {
    VorlexProgram p;
    p.values[0] = 0.5f;
    p.values[39] = 1.0f;
    p.values[kParamClock] = 0.25f;
    p.values[kParamSwing] = 0.75f;
    p.controllers[kParamBar] = 9;
    p.seed = 0x01020304;
    unsigned char bytes[kProgramChunkSize];
    // Stops on a wrong size, because everything below reads fixed offsets in these bytes.
    ASSERT_EQ(kProgramChunkSize, writeProgramChunk(&p, 1, bytes));
    // A record takes 24 name bytes, 40 values of 4 bytes, 40 controller bytes and a 4-byte seed,
    // together 228. The extension adds a 16-byte header, 6 values, 6 controller bytes and a 4-byte
    // checksum, together 50, which makes 278.
    EXPECT_EQ(278, kProgramChunkSize);
    // The 32 records come first, 32 * 228 = 7296 bytes, then one extension for all of them: 16 +
    // 32 * 30 + 4 = 980.
    EXPECT_EQ(8276, kBankChunkSize);

    // The original 228 bytes, as every released build wrote them.
    EXPECT_EQ(0, std::memcmp(bytes, "init", 4));
    // The name must be filled with zeros up to byte 23, so that equal programs give equal chunks.
    for (int i = 4; i < 24; ++i) {
        EXPECT_EQ(0, bytes[i]) << "name byte " << i;
    }
    float first, last;
    // Copied out and not read through a float pointer, since the byte array promises no alignment
    // for a float.
    std::memcpy(&first, bytes + 24, 4);
    std::memcpy(&last, bytes + 24 + 39 * 4, 4);
    EXPECT_EQ(0.5f, first);
    EXPECT_EQ(1.0f, last);
    // Bar's controller is set, but its id is an appended one, so the original record must not show
    // it: all 40 bytes here stay unbound.
    for (int i = 184; i < 224; ++i) {
        EXPECT_EQ(0xff, bytes[i]) << "controller byte " << i;
    }
    int32_t seed;
    std::memcpy(&seed, bytes + 224, 4);
    EXPECT_EQ(0x01020304, seed);

    // The extension: tag, version, records, values per record, values, controllers, checksum.
    const unsigned char* ext = bytes + 228;
    EXPECT_EQ(0, std::memcmp(ext, "VXex", 4));
    EXPECT_EQ(1u, getLe32(ext + 4));
    EXPECT_EQ(1u, getLe32(ext + 8));
    EXPECT_EQ(6u, getLe32(ext + 12));
    const uint32_t clockBits = getLe32(ext + 16);
    // Swing is the fourth appended value, hence 3 * 4 = 12 bytes behind Clock.
    const uint32_t swingBits = getLe32(ext + 16 + 12);
    float clock, swing;
    std::memcpy(&clock, &clockBits, 4);
    std::memcpy(&swing, &swingBits, 4);
    EXPECT_EQ(0.25f, clock);
    EXPECT_EQ(0.75f, swing);
    // The controller bytes follow the six values of the same record, one per appended id and in
    // the same order, so index 2 belongs to Bar.
    const unsigned char* controllers = ext + 16 + 4 * 6;
    EXPECT_EQ(0xff, controllers[0]);
    EXPECT_EQ(0xff, controllers[1]);
    EXPECT_EQ(9, controllers[2]) << "Bar's controller";
    EXPECT_EQ(0xff, controllers[3]);
    EXPECT_EQ(0xff, controllers[5]);
    // The checksum covers the extension from its tag through the last controller byte, here 278 -
    // 228 - 4 = 46 bytes. It excludes itself and the original record.
    EXPECT_EQ(referenceFnv1a(ext, kProgramChunkSize - 228 - 4),
              getLe32(bytes + kProgramChunkSize - 4));
}

struct NameCase {
    const char* label;
    std::string stored;
    std::string expected;
};

// Names the case instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class ProgramNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgramNameTest, SetNameCutsTo23AndZeroFills) {
    const NameCase& c = GetParam();
    VorlexProgram p;
    // Without this the zero fill could not be told from a field that was zero already.
    std::memset(p.name, 'z', sizeof p.name); // garbage from an earlier, longer name
    p.setName(c.stored.c_str());

    char text[VorlexProgram::kNameSize];
    // Filled with a visible character so that getName has to write the terminator itself.
    std::memset(text, '#', sizeof text);
    p.getName(text);
    EXPECT_EQ(c.expected, std::string(text));
    // Starts right behind the expected text, so it covers the terminator and the whole rest of the
    // field.
    for (size_t i = c.expected.size(); i < sizeof p.name; ++i) {
        EXPECT_EQ('\0', p.name[i]) << "byte " << i;
    }
}

// The field holds 24 bytes with the last kept for the terminator, so 23 characters fit whole, and
// with 24 the last one is cut.
INSTANTIATE_TEST_SUITE_P(
    Names, ProgramNameTest,
    ::testing::Values(NameCase{"plain", "Tidal Shear", "Tidal Shear"}, NameCase{"empty", "", ""},
                      NameCase{"exactly23", std::string(23, 'a'), std::string(23, 'a')},
                      NameCase{"24", std::string(24, 'b'), std::string(23, 'b')},
                      NameCase{"30", "abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvw"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ProgramName, NullNameLeavesTheNameAlone) {
    VorlexProgram p;
    p.setName("Keep");
    // Null is not the same as an empty name: it keeps the old name, while an empty string clears
    // it.
    p.setName(nullptr);
    char text[VorlexProgram::kNameSize];
    p.getName(text);
    EXPECT_STREQ("Keep", text);
}

TEST(ProgramName, FieldWithoutNulReadsAsItsFirst23Characters) {
    VorlexProgram p;
    std::memset(p.name, 'q', sizeof p.name);
    // The 8 extra bytes keep a missing terminator visible: the text would then run on into the '#'
    // characters and fail the comparison.
    char text[VorlexProgram::kNameSize + 8];
    std::memset(text, '#', sizeof text);
    p.getName(text);
    EXPECT_EQ(std::string(23, 'q'), std::string(text));

    char shown[VorlexProgram::kNameSize];
    // The display name goes through the same cut, although it is not Init and gets no number.
    p.getDisplayName(0, shown);
    EXPECT_EQ(std::string(23, 'q'), std::string(shown));

    p.sanitize();
    // Sanitizing repairs the stored field itself by forcing the last byte to zero, which costs the
    // 24th character.
    EXPECT_EQ('\0', p.name[23]);
}

struct DisplayCase {
    const char* name;
    // Counts from 0, while the number shown counts from 1: index 5 gives Init 6.
    int index;
    const char* expected;
};

// Only the whole name, with this capital letter, gets a number. A trailing space or a longer word
// keeps the name as it is, and so does the lower-case init that a new program starts with.
TEST(ProgramName, DisplayNameNumbersOnlyExactlyInit) {
    const DisplayCase cases[] = {
        {"Init", 5, "Init 6"},      {"Init", 0, "Init 1"}, {"Init", 31, "Init 32"},
        {"init", 5, "init"},        {"Init ", 5, "Init "}, {"Initial", 5, "Initial"},
        {"Reversi", 16, "Reversi"}, {"", 3, ""},
    };
    for (const DisplayCase& c : cases) {
        VorlexProgram p;
        p.setName(c.name);
        char text[VorlexProgram::kNameSize];
        p.getDisplayName(c.index, text);
        EXPECT_STREQ(c.expected, text) << '"' << c.name << "\" at " << c.index;
        // The stored name stays as it was.
        char stored[VorlexProgram::kNameSize];
        p.getName(stored);
        EXPECT_STREQ(c.name, stored);
    }
}

TEST(ProgramSanitize, ValuesBecomeFiniteWithinRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in;
        float out;
    } cases[] = {
        {nan, 0.f},
        {-nan, 0.f},
        {inf, 1.f},
        {-inf, 0.f},
        {7.f, 1.f},
        {-0.5f, 0.f},
        {1.0001f, 1.f},
        {0.25f, 0.25f},
        {0.f, 0.f},
        {1.f, 1.f},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
    };
    VorlexProgram p;
    int i = 0;
    for (const auto& c : cases) {
        // Each case takes the value slot of its own position, so one sanitize call handles them
        // all and a mix-up between slots would show too.
        p.values[i++] = c.in;
    }
    p.sanitize();
    i = 0;
    for (const auto& c : cases) {
        // Exact comparison is intended: values already in range, even the smallest denormal, must
        // come back unchanged. No expected value is NaN, so equality can hold.
        EXPECT_EQ(c.out, p.values[i]) << "value " << i << " from " << c.in;
        ++i;
    }
}

TEST(ProgramSanitize, ControllerBytesOutsideRangeBecomeUnbound) {
    const struct {
        signed char in;
        signed char out;
    } cases[] = {{-1, -1}, {0, 0}, {64, 64}, {127, 127}, {-2, -1}, {-128, -1}, {-100, -1}};
    VorlexProgram p;
    int i = 0;
    for (const auto& c : cases) {
        p.controllers[i++] = c.in;
    }
    p.seed = -12345;
    p.sanitize();
    i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.out, p.controllers[i]) << "byte " << i;
        ++i;
    }
    // The seed has no range, so sanitizing must leave even a negative one alone.
    EXPECT_EQ(-12345, p.seed);
}

// A bank whose records are told apart by name, values, bytes and seed.
class ChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kNumPrograms; ++i) {
            fill(bank[i], i);
        }
    }
    // Works from the tag alone, so a test can rebuild what a slot held without keeping a copy of
    // it.
    static void fill(VorlexProgram& p, int tag) {
        p.setName(("Program " + std::to_string(tag)).c_str());
        for (int k = 0; k < VorlexProgram::kNumValues; ++k) {
            // Gives 0 to 40 divided by 40, so the values lie between 0 and 1 and loading does not
            // alter them. Tag 1 starts at 7 / 40 = 0.175.
            p.values[k] = static_cast<float>((tag * 7 + k) % 41) / 40.f;
            // Binds one parameter per record, the one whose index equals the tag, to the
            // controller of the same number; the others stay unbound.
            p.controllers[k] = static_cast<signed char>(k == tag % 40 ? tag : -1);
        }
        p.seed = 1000 + tag;
    }
    static bool same(const VorlexProgram& a, const VorlexProgram& b) {
        // Compares raw bytes, which is stricter than comparing fields: leftovers behind a name's
        // terminator would count as a difference.
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    static std::vector<unsigned char> chunkOf(const VorlexProgram* records, int count) {
        std::vector<unsigned char> out(static_cast<size_t>(chunkSizeFor(count)));
        // An ASSERT cannot be used here, since it returns without a value and this function
        // returns a vector.
        EXPECT_EQ(static_cast<int32_t>(out.size()), writeProgramChunk(records, count, out.data()));
        return out;
    }
    // A chunk as another version would write it: `values` appended values per
    // record (value k of record i is (i + k + 1) / 64), checksum made anew.
    static std::vector<unsigned char> chunkWithValues(const VorlexProgram* records, int count,
                                                      uint32_t values) {
        std::vector<unsigned char> out = chunkOf(records, count);
        // Keeps the original records and the 16-byte header and drops the rest. The last header
        // field, the number of values per record, is then the final four bytes, which the next
        // line overwrites.
        out.resize(static_cast<size_t>(count) * kOriginalRecordSize + 16);
        putLe32(out, out.size() - 4, values);
        for (int i = 0; i < count; ++i) {
            for (uint32_t k = 0; k < values; ++k) {
                // Sixty-fourths are exact in a float and stay below 1 here, at most (31 + 8 + 1) /
                // 64 = 0.625, so loading must return them bit for bit.
                float v = static_cast<float>(i + k + 1) / 64.f;
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                out.resize(out.size() + 4);
                putLe32(out, out.size() - 4, bits);
            }
            for (uint32_t k = 0; k < values; ++k) {
                // The first appended id of each record is bound to controller 3 and the others are
                // unbound, which shows whether the controller bytes are found behind a different
                // number of values.
                out.push_back(static_cast<unsigned char>(k == 0 ? 3 : 0xff));
            }
        }
        const size_t ext = static_cast<size_t>(count) * kOriginalRecordSize;
        // Taken before the four checksum bytes are appended, so that it covers the extension
        // without them.
        const uint32_t sum = referenceFnv1a(out.data() + ext, out.size() - ext);
        out.resize(out.size() + 4);
        putLe32(out, out.size() - 4, sum);
        return out;
    }
    // The checksum of a bank chunk's extension made to fit again.
    static void resum(std::vector<unsigned char>& chunk) {
        const size_t ext = kOriginalBankChunkSize;
        // The last four bytes are both left out of the sum and overwritten by it. Only bank chunks
        // fit here, as the extension is taken to start behind 32 records.
        putLe32(chunk, chunk.size() - 4,
                referenceFnv1a(chunk.data() + ext, chunk.size() - ext - 4));
    }
    VorlexProgram bank[kNumPrograms];
};

TEST_F(ChunkTest, RejectedChunksChangeNothing) {
    VorlexProgram before[kNumPrograms];
    std::memcpy(before, bank, sizeof bank);
    // Larger than any positive size in the table, so each size given stays inside the buffer. The
    // fill byte matches no extension tag, so a right size alone is not enough.
    std::vector<unsigned char> data(kBankChunkSize + 16, 0x11);
    const struct {
        const char* label;
        const void* data;
        int32_t size;
        bool isPreset;
        int current;
    } cases[] = {
        {"null program", nullptr, kProgramChunkSize, true, 0},
        {"null bank", nullptr, kBankChunkSize, false, 0},
        {"program 227", data.data(), 227, true, 3},
        {"program 229", data.data(), 229, true, 3},
        {"program junk of the extended size", data.data(), kProgramChunkSize, true, 3},
        {"bank junk of the extended size", data.data(), kBankChunkSize, false, 3},
        {"program of bank size", data.data(), kBankChunkSize, true, 3},
        {"program size 0", data.data(), 0, true, 3},
        {"program size negative", data.data(), -228, true, 3},
        {"bank 7295", data.data(), 7295, false, 3},
        {"bank 7297", data.data(), 7297, false, 3},
        {"bank of program size", data.data(), kProgramChunkSize, false, 3},
        {"current -1", data.data(), kProgramChunkSize, true, -1},
        {"current 32", data.data(), kProgramChunkSize, true, 32},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(loadProgramChunk(bank, c.current, c.data, c.size, c.isPreset)) << c.label;
        // Checked after each case and not once at the end, so a failure names the chunk that wrote
        // something.
        EXPECT_EQ(0, std::memcmp(before, bank, sizeof bank)) << c.label;
    }
}

TEST_F(ChunkTest, ProgramChunkLandsInTheCurrentSlotOnly) {
    const std::vector<unsigned char> saved = chunkOf(&bank[4], 1); // 4 current
    ASSERT_TRUE(loadProgramChunk(bank, 9, saved.data(), kProgramChunkSize, true));
    // Rebuilt by fill and not taken from bank[4], so the comparison does not depend on the bank
    // that was loaded into.
    VorlexProgram four;
    fill(four, 4);
    EXPECT_TRUE(same(four, bank[9]));
    for (int i = 0; i < kNumPrograms; ++i) {
        if (i != 9) {
            VorlexProgram expected;
            fill(expected, i);
            EXPECT_TRUE(same(expected, bank[i])) << "program " << i;
        }
    }
}

TEST_F(ChunkTest, BankChunkFromAnotherInstanceIsIdentical) {
    const std::vector<unsigned char> saved = chunkOf(bank, kNumPrograms);
    VorlexProgram other[kNumPrograms];
    ASSERT_TRUE(loadProgramChunk(other, 0, saved.data(), kBankChunkSize, false));
    // Covers all 32 records at once and needs each bit to survive, including the padding of the
    // names.
    EXPECT_EQ(0, std::memcmp(other, bank, sizeof bank));
}

TEST_F(ChunkTest, ChunkOfOurOwnBankLoadsInPlace) {
    VorlexProgram before[kNumPrograms];
    std::memcpy(before, bank, sizeof bank);
    std::vector<unsigned char> saved = chunkOf(bank, kNumPrograms);
    ASSERT_TRUE(loadProgramChunk(bank, 0, saved.data(), kBankChunkSize, false));
    saved = chunkOf(&bank[7], 1);
    ASSERT_TRUE(loadProgramChunk(bank, 7, saved.data(), kProgramChunkSize, true));
    EXPECT_EQ(0, std::memcmp(before, bank, sizeof bank));
}

// Every chunk saved before the appended ids: the original records alone.
TEST_F(ChunkTest, OriginalChunksLoadTheValuesThatKeepTheirSound) {
    const std::vector<unsigned char> full = chunkOf(bank, kNumPrograms);
    for (const bool isPreset : {true, false}) {
        SCOPED_TRACE(isPreset ? "program" : "bank");
        VorlexProgram loaded[kNumPrograms];
        // The chunk is a complete extended one; passing the shorter size cuts it to its first
        // record or its 32 original records, which is just what the older format held.
        const int32_t size = isPreset ? kOriginalProgramChunkSize : kOriginalBankChunkSize;
        EXPECT_EQ(kNumOriginalParams, chunkValueCount(full.data(), size, isPreset));
        ASSERT_TRUE(loadProgramChunk(loaded, 0, full.data(), size, isPreset));
        const int records = isPreset ? 1 : kNumPrograms;
        for (int i = 0; i < records; ++i) {
            EXPECT_EQ(0, std::memcmp(loaded[i].values, bank[i].values, 4 * kNumOriginalParams));
            EXPECT_EQ(0,
                      std::memcmp(loaded[i].controllers, bank[i].controllers, kNumOriginalParams));
            EXPECT_EQ(bank[i].seed, loaded[i].seed);
            EXPECT_EQ(0.f, loaded[i].values[kParamClock]) << "Host";
            EXPECT_EQ(100.f / 280.f, loaded[i].values[kParamOwnTempo]) << "120 bpm";
            EXPECT_EQ(0.f, loaded[i].values[kParamBar]) << "Four beats";
            EXPECT_EQ(0.f, loaded[i].values[kParamSwing]);
            // Appended ids have no controller byte in such a chunk, so they must load as unbound
            // and not keep or invent a number.
            for (int id = kNumOriginalParams; id < kNumParams; ++id) {
                EXPECT_EQ(-1, loaded[i].controllers[id]) << id;
            }
        }
    }
}

// Extensions written by versions that knew fewer or more appended ids.
TEST_F(ChunkTest, ExtensionsOfOtherLengthsTakeWhatTheyHave) {
    // The current count is 6, so 0, 2 and 4 are too few and 9 is too many.
    for (const uint32_t values : {0u, 2u, 4u, 9u}) {
        SCOPED_TRACE(values);
        const std::vector<unsigned char> chunk = chunkWithValues(bank, kNumPrograms, values);
        // The count reports what the chunk holds, not what is used: with 9 appended values it is
        // 49, although only 46 ids exist.
        EXPECT_EQ(kNumOriginalParams + static_cast<int>(values),
                  chunkValueCount(chunk.data(), static_cast<int32_t>(chunk.size()), false));
        VorlexProgram loaded[kNumPrograms];
        ASSERT_TRUE(
            loadProgramChunk(loaded, 0, chunk.data(), static_cast<int32_t>(chunk.size()), false));
        for (int i = 0; i < kNumPrograms; ++i) {
            EXPECT_EQ(0, std::memcmp(loaded[i].values, bank[i].values, 4 * kNumOriginalParams));
            for (int k = 0; k < kNumAppendedParams; ++k) {
                const int id = kNumOriginalParams + k;
                // Ids the chunk does not have take the value from before they existed. With 9
                // values the last three are skipped, yet each record still takes 9 * 5 = 45 bytes,
                // and a loader stepping by 30 would misread the second one.
                if (static_cast<uint32_t>(k) < values) {
                    EXPECT_EQ(static_cast<float>(i + k + 1) / 64.f, loaded[i].values[id]) << id;
                    EXPECT_EQ(k == 0 ? 3 : -1, loaded[i].controllers[id]) << id;
                } else {
                    EXPECT_EQ(valueBeforeAppended(id), loaded[i].values[id]) << id;
                    EXPECT_EQ(-1, loaded[i].controllers[id]) << id;
                }
            }
        }
    }
}

TEST_F(ChunkTest, DamagedExtensionsAreRefusedWhole) {
    const std::vector<unsigned char> good = chunkOf(bank, kNumPrograms);
    const size_t ext = static_cast<size_t>(kOriginalBankChunkSize);
    struct Damage {
        const char* label;
        size_t at;      // byte changed (or, with resum false, any byte: the checksum fails)
        uint32_t value; // written little-endian at `at`
        bool resum;     // the checksum made to fit again, so only the field is wrong
    };
    // In the cases with a renewed checksum, only the check of that one field can refuse the chunk.
    // Five values per record would need 16 + 32 * 25 + 4 = 820 bytes and not the 980 present. The
    // huge count times 5 bytes and 32 records wraps to 0 in 32-bit arithmetic. The changed value
    // is a valid 0.5, so nothing but the checksum can tell.
    const Damage damages[] = {
        {"tag", ext, 0x78655857, true},
        {"version 0", ext + 4, 0, true},
        {"version 2", ext + 4, 2, true},
        {"one record in a bank", ext + 8, 1, true},
        {"values per record beyond the size", ext + 12, 5, true},
        {"values per record huge", ext + 12, 0x40000000, true},
        {"a value's byte", ext + 16, 0x3f000000, false},
        {"the checksum", good.size() - 4, 0, false},
    };
    VorlexProgram before[kNumPrograms];
    std::memcpy(before, bank, sizeof bank);
    for (const Damage& d : damages) {
        std::vector<unsigned char> chunk = good;
        putLe32(chunk, d.at, d.value);
        if (d.resum) {
            resum(chunk);
        }
        EXPECT_EQ(-1, chunkValueCount(chunk.data(), static_cast<int32_t>(chunk.size()), false))
            << d.label;
        EXPECT_FALSE(
            loadProgramChunk(bank, 0, chunk.data(), static_cast<int32_t>(chunk.size()), false))
            << d.label;
        EXPECT_EQ(0, std::memcmp(before, bank, sizeof bank)) << d.label;
    }
    // Cut anywhere inside the extension, or one byte longer.
    for (size_t size = ext + 1; size <= good.size() + 1; ++size) {
        if (size == good.size()) {
            continue;
        }
        std::vector<unsigned char> chunk = good;
        chunk.resize(size, 0);
        EXPECT_FALSE(loadProgramChunk(bank, 0, chunk.data(), static_cast<int32_t>(size), false))
            << size;
    }
    EXPECT_EQ(0, std::memcmp(before, bank, sizeof bank));

    // The original records are not checked: an edited name loads.
    std::vector<unsigned char> renamed = good;
    // Eight bytes include the terminator. The rest of the old name stays behind it, which a string
    // comparison does not see.
    std::memcpy(renamed.data() + kOriginalRecordSize, "Renamed", 8);
    ASSERT_TRUE(loadProgramChunk(bank, 0, renamed.data(), kBankChunkSize, false));
    EXPECT_STREQ("Renamed", bank[1].name);
}

TEST_F(ChunkTest, LoadedRecordsAreSanitized) {
    std::vector<unsigned char> data = chunkOf(bank, kNumPrograms);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float seven = 7.f;
    // Program 2: NaN value, out-of-range value, bad controller byte, unterminated name,
    // and in the extension a NaN Swing and a bad controller byte for Clock.
    std::memcpy(data.data() + 2 * kOriginalRecordSize + 24 + 3 * 4, &nan, 4);
    std::memcpy(data.data() + 2 * kOriginalRecordSize + 24 + 5 * 4, &seven, 4);
    data[2 * kOriginalRecordSize + 184 + 6] = 0x80; // -128
    std::memset(data.data() + 2 * kOriginalRecordSize, 'n', 24);
    // Skips the header and the extension parts of programs 0 and 1, each 6 values of 4 bytes and 6
    // controller bytes: 16 + 2 * 30 bytes past the original records.
    const size_t ext2 = kOriginalBankChunkSize + 16 + 2 * kNumAppendedParams * 5;
    std::memcpy(data.data() + ext2 + 4 * (kParamSwing - kNumOriginalParams), &nan, 4);
    // The controller bytes start behind the record's 24 value bytes, and the first belongs to
    // Clock. As a signed char 0x90 is -112, which is out of range.
    data[ext2 + 4 * kNumAppendedParams] = 0x90;
    // Needed because of the two edits in the extension; otherwise the bank would be refused and
    // nothing sanitized. The edits in the original records do not affect the checksum.
    resum(data);

    ASSERT_TRUE(loadProgramChunk(bank, 0, data.data(), kBankChunkSize, false));
    EXPECT_EQ(0.f, bank[2].values[3]);
    EXPECT_EQ(1.f, bank[2].values[5]);
    EXPECT_EQ(0.f, bank[2].values[kParamSwing]);
    EXPECT_EQ(-1, bank[2].controllers[6]);
    EXPECT_EQ(-1, bank[2].controllers[kParamClock]);
    EXPECT_EQ('\0', bank[2].name[23]);
    // All 24 bytes were 'n', so the name keeps 23 of them and gives up the last for the
    // terminator.
    EXPECT_EQ(std::string(23, 'n'), std::string(bank[2].name));
    // The seed next to the repaired fields is untouched: 1000 plus the tag 2.
    EXPECT_EQ(1002, bank[2].seed);

    // The same through an original program chunk.
    ASSERT_TRUE(loadProgramChunk(bank, 5, data.data() + 2 * kOriginalRecordSize,
                                 kOriginalProgramChunkSize, true));
    // Slot 5 now holds the damaged record 2, passed as a lone 228-byte program without an
    // extension, so sanitizing must not depend on the extension being there.
    EXPECT_EQ(0.f, bank[5].values[3]);
    EXPECT_EQ(-1, bank[5].controllers[6]);
    EXPECT_EQ('\0', bank[5].name[23]);
}

} // namespace
