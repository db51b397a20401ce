#include "programs/vorlex_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(VorlexProgramRecord, FreshRecordBytesAreTheChunkFormat) {
    VorlexProgram p;
    unsigned char bytes[kProgramChunkSize];
    std::memcpy(bytes, &p, sizeof bytes);

    EXPECT_EQ(0, std::memcmp(bytes, "init", 4));
    for (int i = 4; i < 24; ++i) {
        EXPECT_EQ(0, bytes[i]) << "name byte " << i;
    }
    for (int i = 184; i < 224; ++i) {
        EXPECT_EQ(0xff, bytes[i]) << "controller byte " << i;
    }
    int32_t seed;
    std::memcpy(&seed, bytes + 224, 4);
    EXPECT_EQ(0, seed);

    // Values lie as native floats from offset 24 on.
    p.values[0] = 0.5f;
    p.values[39] = 1.0f;
    std::memcpy(bytes, &p, sizeof bytes);
    float first, last;
    std::memcpy(&first, bytes + 24, 4);
    std::memcpy(&last, bytes + 24 + 39 * 4, 4);
    EXPECT_EQ(0.5f, first);
    EXPECT_EQ(1.0f, last);
}

TEST(VorlexProgramRecord, BankIsContiguousRecords) {
    VorlexProgram bank[kNumPrograms];
    EXPECT_EQ(kBankChunkSize, static_cast<int>(sizeof bank));
    EXPECT_EQ(reinterpret_cast<char*>(&bank[1]) - reinterpret_cast<char*>(&bank[0]),
              kProgramChunkSize);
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
    std::memset(p.name, 'z', sizeof p.name); // garbage from an earlier, longer name
    p.setName(c.stored.c_str());

    char text[VorlexProgram::kNameSize];
    std::memset(text, '#', sizeof text);
    p.getName(text);
    EXPECT_EQ(c.expected, std::string(text));
    for (size_t i = c.expected.size(); i < sizeof p.name; ++i) {
        EXPECT_EQ('\0', p.name[i]) << "byte " << i;
    }
}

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
    p.setName(nullptr);
    char text[VorlexProgram::kNameSize];
    p.getName(text);
    EXPECT_STREQ("Keep", text);
}

TEST(ProgramName, FieldWithoutNulReadsAsItsFirst23Characters) {
    VorlexProgram p;
    std::memset(p.name, 'q', sizeof p.name);
    char text[VorlexProgram::kNameSize + 8];
    std::memset(text, '#', sizeof text);
    p.getName(text);
    EXPECT_EQ(std::string(23, 'q'), std::string(text));

    char shown[VorlexProgram::kNameSize];
    p.getDisplayName(0, shown);
    EXPECT_EQ(std::string(23, 'q'), std::string(shown));

    p.sanitize();
    EXPECT_EQ('\0', p.name[23]);
}

struct DisplayCase {
    const char* name;
    int index;
    const char* expected;
};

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
        p.values[i++] = c.in;
    }
    p.sanitize();
    i = 0;
    for (const auto& c : cases) {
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
    static void fill(VorlexProgram& p, int tag) {
        p.setName(("Program " + std::to_string(tag)).c_str());
        for (int k = 0; k < VorlexProgram::kNumValues; ++k) {
            p.values[k] = static_cast<float>((tag * 7 + k) % 41) / 40.f;
            p.controllers[k] = static_cast<signed char>(k == tag % 40 ? tag : -1);
        }
        p.seed = 1000 + tag;
    }
    static bool same(const VorlexProgram& a, const VorlexProgram& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    VorlexProgram bank[kNumPrograms];
};

TEST_F(ChunkTest, RejectedChunksChangeNothing) {
    VorlexProgram before[kNumPrograms];
    std::memcpy(before, bank, sizeof bank);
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
        EXPECT_EQ(0, std::memcmp(before, bank, sizeof bank)) << c.label;
    }
}

TEST_F(ChunkTest, ProgramChunkLandsInTheCurrentSlotOnly) {
    VorlexProgram saved = bank[4]; // as getChunk would hand it out while 4 is current
    ASSERT_TRUE(loadProgramChunk(bank, 9, &saved, kProgramChunkSize, true));
    EXPECT_TRUE(same(saved, bank[9]));
    for (int i = 0; i < kNumPrograms; ++i) {
        if (i != 9) {
            VorlexProgram expected;
            fill(expected, i);
            EXPECT_TRUE(same(expected, bank[i])) << "program " << i;
        }
    }
}

TEST_F(ChunkTest, BankChunkFromAnotherInstanceIsIdentical) {
    VorlexProgram other[kNumPrograms];
    ASSERT_TRUE(loadProgramChunk(other, 0, bank, kBankChunkSize, false));
    EXPECT_EQ(0, std::memcmp(other, bank, sizeof bank));
}

TEST_F(ChunkTest, ChunkOfOurOwnBankLoadsInPlace) {
    VorlexProgram before[kNumPrograms];
    std::memcpy(before, bank, sizeof bank);
    ASSERT_TRUE(loadProgramChunk(bank, 0, bank, kBankChunkSize, false));
    ASSERT_TRUE(loadProgramChunk(bank, 7, &bank[7], kProgramChunkSize, true));
    EXPECT_EQ(0, std::memcmp(before, bank, sizeof bank));
}

TEST_F(ChunkTest, LoadedRecordsAreSanitized) {
    unsigned char data[kBankChunkSize];
    std::memcpy(data, bank, sizeof data);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float seven = 7.f;
    // Program 2: NaN value, out-of-range value, bad controller byte, unterminated name.
    std::memcpy(data + 2 * kProgramChunkSize + 24 + 3 * 4, &nan, 4);
    std::memcpy(data + 2 * kProgramChunkSize + 24 + 5 * 4, &seven, 4);
    data[2 * kProgramChunkSize + 184 + 6] = 0x80; // -128
    std::memset(data + 2 * kProgramChunkSize, 'n', 24);

    ASSERT_TRUE(loadProgramChunk(bank, 0, data, kBankChunkSize, false));
    EXPECT_EQ(0.f, bank[2].values[3]);
    EXPECT_EQ(1.f, bank[2].values[5]);
    EXPECT_EQ(-1, bank[2].controllers[6]);
    EXPECT_EQ('\0', bank[2].name[23]);
    EXPECT_EQ(std::string(23, 'n'), std::string(bank[2].name));
    EXPECT_EQ(1002, bank[2].seed);

    // The same through a program chunk.
    ASSERT_TRUE(loadProgramChunk(bank, 5, data + 2 * kProgramChunkSize, kProgramChunkSize, true));
    EXPECT_EQ(0.f, bank[5].values[3]);
    EXPECT_EQ(-1, bank[5].controllers[6]);
    EXPECT_EQ('\0', bank[5].name[23]);
}

} // namespace
