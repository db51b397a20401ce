// SPDX-License-Identifier: MIT
// The two length rules of the bounded copies, and the clamps at their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dsp/bounded.h"

namespace {

// Checks text copies that stop at a limit, and clamps that turn odd floats into usable numbers.
// Each copy goes through one helper that fills a buffer with a marker and counts how many bytes
// were overwritten, so the tests see both the text and the exact reach of the write. The two
// copies differ in what their length means, which the two case tables set side by side.
struct CopyCase {
    const char* src;
    int length; // buffer size for copyTextToBuffer, characters for copyTextToLength
    const char* expected;
    int bytesWritten; // the rest of the buffer keeps its filler
};

// The count stops at the first '#', so a source must not contain one, and a length must keep the
// copy within 16 bytes. Reading buf as a string relies on the copy having written its zero.
std::string run(void (*copy)(char*, int, const char*), const CopyCase& c, int& written) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    copy(buf, c.length, c.src);
    written = 0;
    while (written < static_cast<int>(sizeof buf) && buf[written] != '#') {
        ++written;
    }
    return written > 0 ? std::string(buf) : std::string("(untouched)");
}

TEST(BoundedText, BufferSizeCountsTheZero) {
    const CopyCase cases[] = {
        {"Vorlex", 0, "(untouched)", 0}, {"Vorlex", 1, "", 1},        {"Vorlex", 4, "Vor", 4},
        {"Vorlex", 7, "Vorlex", 7},      {"Vorlex", 12, "Vorlex", 7}, {nullptr, 5, "", 1},
    };
    for (const CopyCase& c : cases) {
        int written = 0;
        const std::string got = run(
            [](char* d, int n, const char* s) { copyTextToBuffer(d, static_cast<size_t>(n), s); },
            c, written);
        EXPECT_EQ(c.expected, got) << "size " << c.length;
        EXPECT_EQ(c.bytesWritten, written) << "size " << c.length;
    }
}

// A length of 3 writes 4 bytes, so the destination needs one byte more than the length. A negative
// length writes nothing.
TEST(BoundedText, CharacterCountPutsTheZeroAfterThem) {
    const CopyCase cases[] = {
        {"Vorlex", -1, "(untouched)", 0}, {"Vorlex", 0, "", 1},        {"Vorlex", 3, "Vor", 4},
        {"Vorlex", 6, "Vorlex", 7},       {"Vorlex", 12, "Vorlex", 7}, {nullptr, 5, "", 1},
    };
    for (const CopyCase& c : cases) {
        int written = 0;
        const std::string got = run(copyTextToLength, c, written);
        EXPECT_EQ(c.expected, got) << "length " << c.length;
        EXPECT_EQ(c.bytesWritten, written) << "length " << c.length;
    }
}

TEST(BoundedText, FieldWithoutZeroCountsAsItsLimit) {
    // There is no zero in this array, so only the limit of 4 can stop the search.
    const char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(4u, boundedTextLength(field, 4));
    EXPECT_EQ(2u, boundedTextLength("ab", 4));
    EXPECT_EQ(0u, boundedTextLength(field, 0));
}

// Converting NaN or an out-of-range float to int is undefined in C++, so truncToInt has to sort
// these out before its cast. -3e9 lies below the smallest int and stops there.
TEST(BoundedValues, EdgesAndNonNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(0.f, unitValue(nan));
    EXPECT_EQ(0.f, unitValue(-inf));
    EXPECT_EQ(1.f, unitValue(inf));
    EXPECT_EQ(0.25f, unitValue(0.25f));
    EXPECT_EQ(0, truncToInt(nan));
    EXPECT_EQ(std::numeric_limits<int>::max(), truncToInt(inf));
    EXPECT_EQ(std::numeric_limits<int>::min(), truncToInt(-3e9f));
    EXPECT_EQ(-2, truncToInt(-2.9f));
}

} // namespace
