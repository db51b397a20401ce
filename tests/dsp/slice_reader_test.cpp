// SPDX-License-Identifier: MIT
#include "dsp/slice_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr double kFs = 44100.0;
constexpr double kTwoPi = 6.283185307179586;

std::vector<float> sine(double hz, uint64_t length) {
    std::vector<float> b(length);
    for (uint64_t i = 0; i < length; ++i) {
        b[i] = static_cast<float>(std::sin(kTwoPi * hz * static_cast<double>(i) / kFs));
    }
    return b;
}

std::vector<float> noise(uint64_t length, uint32_t seed) {
    std::vector<float> b(length);
    for (auto& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return b;
}

struct Reader {
    _slice_reader_struct r{};
    Reader(float semitones, bool reverse) {
        slice_reader_init(&r);
        slice_reader_set_attr(&r, kSliceReaderAttrSemitones, semitones);
        slice_reader_set_attr(&r, kSliceReaderAttrReverse, reverse ? 1.0f : 0.0f);
    }
    ~Reader() { slice_reader_free(&r); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // frames frames of a pass over b (mono), after skipping skip of them.
    std::vector<float> pass(const std::vector<float>& b, size_t frames, size_t skip = 0) {
        slice_reader_start(&r, b.size(), b.size());
        const float* buffers[1] = {b.data()};
        std::vector<float> out(frames);
        float frame[1];
        for (size_t i = 0; i < skip; ++i) {
            slice_reader_read(&r, buffers, 1, frame);
        }
        for (auto& v : out) {
            v = slice_reader_read(&r, buffers, 1, frame);
        }
        return out;
    }
};

// Frequency from the positive-going zero crossings, placed by straight lines between samples.
double measuredHz(const std::vector<float>& x) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) {
                first = t;
            }
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kFs / (last - first) : 0.0;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -kTwoPi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t j = 0; j < len / 2; ++j) {
                const auto u = a[i + j];
                const auto v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

struct Spectrum {
    double toneDb;  // the level around the expected tone, dBFS (a full-scale sine is 0)
    double worstDb; // the highest bin elsewhere, dBFS
};

// A 4-term Blackman-Harris window (side lobes below -92 dB) over x; the tone at hz is everything
// within its main lobe.
Spectrum spectrum(const std::vector<float>& x, double hz) {
    const size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    double windowSum = 0.0;
    double windowPower = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = x[i] * w;
        windowSum += w;
        windowPower += w * w;
    }
    fft(a);
    const double fullScale = windowSum / 2.0;
    const auto tone = static_cast<long>(std::lround(hz / kFs * static_cast<double>(n)));
    double tonePower = 0.0;
    double worst = 0.0;
    for (long k = 1; k < static_cast<long>(n / 2); ++k) {
        const double m = std::abs(a[static_cast<size_t>(k)]);
        if (std::labs(k - tone) <= 5) {
            tonePower += m * m;
        } else {
            worst = std::max(worst, m);
        }
    }
    // The window spreads the tone's power over its main lobe: sum it and undo the window's power
    // (a sine's power, half of it on the positive frequencies).
    const double toneAmplitude = std::sqrt(4.0 * tonePower / windowPower / static_cast<double>(n));
    return {20.0 * std::log10(toneAmplitude + 1e-30), 20.0 * std::log10(worst / fullScale + 1e-30)};
}

TEST(SliceReader, AtRateOneReadsTheStoredSamplesExactlyAndStartsOverAtTheEnd) {
    const std::vector<float> b = noise(1000, 7);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "backwards" : "forwards");
        Reader reader(0.0f, reverse);
        const std::vector<float> out = reader.pass(b, 2500);
        for (size_t i = 0; i < out.size(); ++i) {
            const size_t n = i % b.size();
            ASSERT_EQ(out[i], reverse ? b[b.size() - 1 - n] : b[n]) << "frame " << i;
        }
    }
}

TEST(SliceReader, MeasuredRatesWithinATenthOfACent) {
    const std::vector<float> b = sine(441.0, 176400);
    for (const float semitones : {-48.0f, -12.0f, -7.0f, -5.0f, 7.0f, 12.0f, 24.0f}) {
        SCOPED_TRACE(semitones);
        Reader reader(semitones, false);
        // Whole read within the slice, skipping the kernel's reach into the silence before it.
        const double rate = std::exp2(semitones / 12.0);
        const auto frames = static_cast<size_t>(std::min(160000.0 / rate, 88200.0));
        const double cents =
            1200.0 * std::log2(measuredHz(reader.pass(b, frames, 40)) / (441.0 * rate));
        EXPECT_LT(std::fabs(cents), 0.1);
    }
}

// A tone kept is within 0.1 dB of its level, with nothing else above -70 dBFS; a tone above the
// Nyquist frequency of a faster read is removed to below -70 dBFS rather than folded back.
TEST(SliceReader, NoAliasOrImageAboveMinus70Dbfs) {
    struct Case {
        float semitones;
        double hz;
        bool kept;
    };
    const Case cases[] = {{-12.0f, 1000.0, true},  {12.0f, 1000.0, true},  {-7.0f, 1000.0, true},
                          {7.0f, 1000.0, true},    {-5.0f, 1000.0, true},  {-24.0f, 1000.0, true},
                          {-12.0f, 12000.0, true}, {24.0f, 1000.0, true},  {12.0f, 16000.0, false},
                          {7.0f, 20000.0, false},  {24.0f, 10000.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.semitones << " semitones, " << c.hz << " Hz");
        const std::vector<float> b = sine(c.hz, 100000);
        Reader reader(c.semitones, false);
        const std::vector<float> out = reader.pass(b, 16384, 100);
        const double hz = c.hz * std::exp2(c.semitones / 12.0);
        double folded = std::fmod(hz, kFs);
        folded = folded > kFs / 2 ? kFs - folded : folded;
        const Spectrum s = spectrum(out, folded);
        if (c.kept) {
            EXPECT_NEAR(s.toneDb, 0.0, 0.1);
            EXPECT_LT(s.worstDb, -70.0);
        } else {
            EXPECT_LT(s.toneDb, -70.0);
            EXPECT_LT(s.worstDb, -70.0);
        }
    }
}

TEST(SliceReader, ConstantReadsBackUnchangedAtEveryRate) {
    const std::vector<float> b(4000, 0.5f);
    for (const float semitones : {-48.0f, -7.3f, -0.01f, 0.01f, 5.5f, 24.0f}) {
        SCOPED_TRACE(semitones);
        Reader reader(semitones, false);
        // Past the kernel's reach into the silence before the slice.
        const auto skip = static_cast<size_t>(40.0 / std::min(1.0, std::exp2(semitones / 12.0)));
        for (const float v : reader.pass(b, 50, skip)) {
            ASSERT_NEAR(v, 0.5f, 2e-6f);
        }
    }
}

// A click at sample 100 of a 1000-sample slice, read at 1.5: it comes round again once the read
// starts over, forwards and backwards.
TEST(SliceReader, FasterReadStartsOverAtTheSliceStart) {
    std::vector<float> b(1000, 0.0f);
    b[100] = 1.0f;
    const float semitones = static_cast<float>(12.0 * std::log2(1.5));
    struct Case {
        bool reverse;
        std::vector<double> frames; // where the click sounds
    };
    const Case cases[] = {{false, {100.0 / 1.5, 1100.0 / 1.5, 2100.0 / 1.5}},
                          {true, {899.0 / 1.5, 1899.0 / 1.5, 2899.0 / 1.5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reverse ? "backwards" : "forwards");
        Reader reader(semitones, c.reverse);
        const std::vector<float> out = reader.pass(b, 2000);
        std::vector<double> peaks;
        for (size_t i = 1; i + 1 < out.size(); ++i) {
            if (out[i] > 0.3f && out[i] >= out[i - 1] && out[i] > out[i + 1]) {
                peaks.push_back(static_cast<double>(i));
            }
        }
        const size_t expected = c.frames.back() < 2000.0 ? 3 : 2;
        ASSERT_EQ(peaks.size(), expected);
        for (size_t k = 0; k < peaks.size(); ++k) {
            EXPECT_NEAR(peaks[k], c.frames[k], 0.5);
        }
    }
}

// Backwards over a slice is forwards over its mirror image, at any rate.
TEST(SliceReader, BackwardsReadsTheMirroredSlice) {
    const std::vector<float> b = noise(3000, 11);
    const std::vector<float> mirrored(b.rbegin(), b.rend());
    for (const float semitones : {-7.0f, -0.5f, 7.0f, 19.0f}) {
        SCOPED_TRACE(semitones);
        Reader back(semitones, true);
        Reader forth(semitones, false);
        const std::vector<float> x = back.pass(b, 5000);
        const std::vector<float> y = forth.pass(mirrored, 5000);
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(x[i], y[i], 2e-6f) << "frame " << i;
        }
    }
}

TEST(SliceReader, BothChannelsReadAtOnePosition) {
    const std::vector<float> left = noise(2000, 3);
    std::vector<float> right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        right[i] = -0.5f * left[i];
    }
    for (const float semitones : {-5.0f, 0.0f, 9.0f}) {
        SCOPED_TRACE(semitones);
        Reader reader(semitones, false);
        slice_reader_start(&reader.r, left.size(), left.size());
        const float* buffers[2] = {left.data(), right.data()};
        for (int i = 0; i < 3000; ++i) {
            float frame[2];
            const float first = slice_reader_read(&reader.r, buffers, 2, frame);
            ASSERT_EQ(first, frame[0]);
            ASSERT_EQ(frame[1], -0.5f * frame[0]) << "frame " << i;
            ASSERT_EQ(slice_reader_get_output(&reader.r), frame[0]);
        }
    }
}

TEST(SliceReader, SettingsOutOfRangeAreHeldOrIgnored) {
    Reader reader(0.0f, false);
    _slice_reader_struct* r = &reader.r;
    struct Case {
        float set;
        float reads;
    };
    const Case cases[] = {{7.0f, 7.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 7.0f},
                          {100.0f, kSliceReaderMaxSemitones},
                          {-1000.0f, kSliceReaderMinSemitones},
                          {std::numeric_limits<float>::infinity(), kSliceReaderMaxSemitones}};
    for (const Case& c : cases) {
        slice_reader_set_attr(r, kSliceReaderAttrSemitones, c.set);
        EXPECT_EQ(slice_reader_get_attr(r, kSliceReaderAttrSemitones), c.reads);
    }
    EXPECT_DOUBLE_EQ(r->rate, 4.0);
    slice_reader_set_attr(r, 12345, 3.0f);
    EXPECT_EQ(slice_reader_get_attr(r, 12345), 0.0f);
    slice_reader_set_attr(r, kSliceReaderAttrReverse, 2.0f);
    EXPECT_EQ(slice_reader_get_attr(r, kSliceReaderAttrReverse), 1.0f);
}

// Slices the engine can hand over at its edges: empty, shorter than a read step, partly held.
TEST(SliceReader, EdgeSlicesReadWithinTheHeldSamples) {
    const std::vector<float> b = noise(64, 5);
    const float* buffers[2] = {b.data(), b.data()};
    float frame[2];

    Reader reader(24.0f, false);
    _slice_reader_struct* r = &reader.r;
    slice_reader_start(r, 0, 64);
    EXPECT_EQ(slice_reader_read(r, buffers, 2, frame), 0.0f);
    EXPECT_EQ(frame[1], 0.0f);
    EXPECT_EQ(r->position, 0.0);

    // One sample, read four at a time: the position stays inside it.
    slice_reader_start(r, 1, 1);
    for (int i = 0; i < 10; ++i) {
        slice_reader_read(r, buffers, 2, frame);
        ASSERT_TRUE(std::isfinite(frame[0]));
        ASSERT_GE(r->position, 0.0);
        ASSERT_LT(r->position, 1.0);
    }

    // A slice longer than the buffers: past the held part it reads silence, at any rate.
    for (const float semitones : {0.0f, -3.0f, 3.0f}) {
        SCOPED_TRACE(semitones);
        slice_reader_set_attr(r, kSliceReaderAttrSemitones, semitones);
        slice_reader_start(r, 1000000, 64);
        for (int i = 0; i < 200; ++i) {
            slice_reader_read(r, buffers, 1, frame);
        }
        EXPECT_EQ(frame[0], 0.0f);
    }
    // More held than the slice has: only the slice is read.
    slice_reader_set_attr(r, kSliceReaderAttrSemitones, 0.0f);
    slice_reader_start(r, 10, 1000);
    EXPECT_EQ(r->held, 10u);

    // Channel counts beyond the two it reads write no more than two frames' samples.
    float wide[3] = {9.0f, 9.0f, 9.0f};
    slice_reader_start(r, 64, 64);
    slice_reader_read(r, buffers, 3, wide);
    EXPECT_EQ(wide[0], b[0]);
    EXPECT_EQ(wide[2], 9.0f);
    EXPECT_EQ(slice_reader_read(r, buffers, 0, wide), b[0]);

    slice_reader_clear(r);
    EXPECT_EQ(r->position, 0.0);
    EXPECT_EQ(slice_reader_get_output(r), 0.0f);
}

} // namespace
