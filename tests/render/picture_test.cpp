// SPDX-License-Identifier: MIT
// Where the picture marks the output departing from the dry input.
#include "tools/vorlex-render/picture.h"

#include <cmath>
#include <gtest/gtest.h>

using vorlex::render::DepartureDetector;

namespace {

constexpr double kRate = 44100;

struct Span {
    int64_t from, to; // output replaced by a different signal in [from, to)
    int channel;      // -1: every channel
};

struct DepartureCase {
    const char* name;
    int inChannels;
    std::vector<Span> spans;
    float offset;               // a constant difference everywhere else
    std::vector<int64_t> marks; // expected, each within a few samples
};

void PrintTo(const DepartureCase& c, std::ostream* os) {
    *os << c.name;
}

class Departures : public ::testing::TestWithParam<DepartureCase> {};

// Builds a dry sine and an output that copies it except inside the spans, feeds both to the
// detector in blocks, and compares the frames it reports with the expected marks.
TEST_P(Departures, AreMarkedOncePerDeparture) {
    const DepartureCase& c = GetParam();
    const int64_t frames = 44100;
    std::vector<std::vector<float>> in((size_t)c.inChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < c.inChannels; ++ch) {
            // The channel number shifts the phase, so left and right differ and a detector that
            // compared the wrong pair would see a departure.
            in[(size_t)ch][(size_t)i] = (float)(0.5 * std::sin(i * 0.05 + ch));
        }
        for (int ch = 0; ch < 2; ++ch) {
            // With a mono input the index is clamped to 0, so both outputs are copies of the one
            // input channel.
            float v = in[(size_t)std::min(ch, c.inChannels - 1)][(size_t)i] + c.offset;
            for (const Span& s : c.spans) {
                if (i >= s.from && i < s.to && (s.channel < 0 || s.channel == ch)) {
                    // The sine peaks at 0.5, so inside a span the two signals are at least 0.3
                    // apart. The offset does not apply here.
                    v = 0.8f; // a level no sine sample matches for long
                }
            }
            out[(size_t)ch][(size_t)i] = v;
        }
    }
    DepartureDetector d(kRate);
    // Odd block sizes so that windows straddle blocks.
    for (int64_t pos = 0; pos < frames; pos += 777) {
        // 56 full blocks cover 43512 frames, which leaves 588 for the last one.
        const int n = (int)std::min<int64_t>(777, frames - pos);
        // The detector gets pointers to the start of the block, yet its departures are checked as
        // frames from the start of the signal, so it has to keep count across calls.
        std::vector<const float*> ip, op;
        for (auto& b : in) {
            ip.push_back(b.data() + pos);
        }
        for (auto& b : out) {
            op.push_back(b.data() + pos);
        }
        d.add(ip.data(), c.inChannels, op.data(), 2, n);
    }
    ASSERT_EQ(d.departures().size(), c.marks.size());
    for (size_t i = 0; i < c.marks.size(); ++i) {
        // A mark may come up to 40 frames late but not early.
        EXPECT_GE(d.departures()[i], c.marks[i]) << i;
        EXPECT_LE(d.departures()[i], c.marks[i] + 40) << i;
    }
}

// The two-span cases differ in the gap: 11000 frames of agreement make the next difference a new
// departure, while 50 frames leave it part of the old one. The constant offset of 0.0004 has to
// stay below what counts as different.
const DepartureCase kCases[] = {
    {"IdenticalSignals", 2, {}, 0.0f, {}},
    {"TinyDifferencesAreNoDeparture", 2, {}, 0.0004f, {}},
    {"OneDeparture", 2, {{10000, 20000, -1}}, 0.0f, {10000}},
    {"TwoDeparturesWithAgreementBetween",
     2,
     {{5000, 9000, -1}, {20000, 22000, -1}},
     0.0f,
     {5000, 20000}},
    {"ABriefAgreementDoesNotMarkAgain", 2, {{5000, 9000, -1}, {9050, 12000, -1}}, 0.0f, {5000}},
    {"OnlyTheRightChannelOfAMonoInput", 1, {{30000, 31000, 1}}, 0.0f, {30000}},
    {"AtTheVeryStart", 2, {{0, 3000, -1}}, 0.0f, {0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Departures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
