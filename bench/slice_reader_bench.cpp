// SPDX-License-Identifier: MIT
// Cost per stereo frame of reading a captured slice at a rate, against a plain copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/slice_reader.h"

namespace {

constexpr uint64_t kSlice = 22050;

void sliceRead(benchmark::State& state) {
    std::vector<float> left(kSlice);
    std::vector<float> right(kSlice);
    for (uint64_t i = 0; i < kSlice; ++i) {
        left[i] = 0.5f * std::sin(static_cast<float>(i) * 0.031f);
        right[i] = 0.5f * std::sin(static_cast<float>(i) * 0.047f);
    }
    _slice_reader_struct r;
    slice_reader_init(&r);
    slice_reader_set_attr(&r, kSliceReaderAttrSemitones, static_cast<float>(state.range(0)));
    slice_reader_start(&r, kSlice, kSlice);
    const float* buffers[2] = {left.data(), right.data()};
    constexpr int kBlock = 512;
    // Interleaved stereo: frame i lands at 2 * i and 2 * i + 1, so the last one, 511, fills 1022
    // and 1023.
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        // The reader is not restarted between iterations, so each block goes on from the state the
        // last one left.
        for (int i = 0; i < kBlock; ++i) {
            slice_reader_read(&r, buffers, 2, &out[2 * i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Rate and invert together turn the frame count into time per frame, in seconds: 1000
    // iterations are 512000 frames, and 5.12 ms spent on them gives 1e-8, or 10 ns.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    slice_reader_free(&r);
}

} // namespace

BENCHMARK(sliceRead)
    ->ArgName("semitones")
    ->Arg(0)
    ->Arg(-7)
    ->Arg(-12)
    ->Arg(-48)
    ->Arg(7)
    ->Arg(12)
    ->Arg(24);

BENCHMARK_MAIN();
