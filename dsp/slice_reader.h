// SPDX-License-Identifier: MIT
// Reads a captured slice at a rate of its own, forwards or backwards, with band-limited
// interpolation: a Kaiser-windowed sinc of 16 taps, tabled at 256 phases between two taps with
// straight lines between phases. Above rate 1 the kernel widens by the rate, so its cut-off falls
// to the new Nyquist frequency and what lies above it does not fold back.
#pragma once

#include "dsp/always_inline.h"

#include <cstdint>
#include <cstring>

constexpr int kSliceReaderAttrSemitones = 600; // rate as 2^(semitones / 12)
constexpr int kSliceReaderAttrReverse = 601;   // 0 forwards, other values backwards

constexpr float kSliceReaderMinSemitones = -48.0f;
constexpr float kSliceReaderMaxSemitones = 24.0f;

constexpr int kSliceReaderTaps = 16;    // kernel length in samples at rates up to 1
constexpr int kSliceReaderPhases = 256; // table rows between two neighbouring taps
constexpr int kSliceReaderMaxChannels = 2;

namespace slice_reader_detail {
constexpr int kHalf = kSliceReaderTaps / 2;
constexpr int kKernelPoints = kHalf * kSliceReaderPhases + 1; // h(0) .. h(kHalf)
constexpr int kLanes = 4;
// The widest kernel, at the highest rate (4): 2 * kHalf * 4 taps and one more, in lanes of four.
constexpr int kMaxGroups = (2 * kHalf * 4 + 1 + kLanes - 1) / kLanes;
} // namespace slice_reader_detail

// Built once, on the first init, and shared by every record.
struct SliceReaderTables {
    // rows[p][j]: the weight of tap j when the read point lies p / phases past tap kHalf - 1.
    // Each row sums to 1, so a constant reads back unchanged.
    float rows[kSliceReaderPhases + 1][kSliceReaderTaps];
    float rowSteps[kSliceReaderPhases][kSliceReaderTaps]; // rows[p + 1] - rows[p]
    // The kernel at phases-per-tap steps from its centre, for the widened kernel above rate 1,
    // and one entry past its end where both are 0: taps beyond the kernel read that.
    float kernel[slice_reader_detail::kKernelPoints + 1];
    float kernelSteps[slice_reader_detail::kKernelPoints + 1];
};

struct _slice_reader_struct {
    const SliceReaderTables* tables;
    float semitones; // kept within kSliceReaderMinSemitones..kSliceReaderMaxSemitones
    bool reverse;
    double rate;     // source samples per frame read
    float scale;     // kernel stretch: 1 up to rate 1, else 1 / rate
    double reach;    // half the kernel's width in source samples
    uint64_t length; // the slice's length in samples
    double span;     // the same as a double
    uint64_t held;   // the part of it the buffers hold; samples past it read as 0
    double position; // frames read so far times the rate, wrapped into 0..length
    float output;    // first channel of the last frame
};

// Builds the shared tables when none exist yet, so call it away from the audio thread. Starts at
// rate 1, forwards, with an empty slice.
void slice_reader_init(_slice_reader_struct* rec);
void slice_reader_free(_slice_reader_struct* rec);
// Semitones outside the range are held at its ends; NaN is ignored.
void slice_reader_set_attr(_slice_reader_struct* rec, int id, float value);
float slice_reader_get_attr(_slice_reader_struct* rec, int id);
// A new pass over a slice of length samples of which the buffers hold the first held (at most
// length), reading from its start (its end when reverse). Keeps rate and direction.
void slice_reader_start(_slice_reader_struct* rec, uint64_t length, uint64_t held);
float slice_reader_get_output(_slice_reader_struct* rec);
// Back to the slice's start, output 0; keeps the slice, rate and direction.
void slice_reader_clear(_slice_reader_struct* rec);
// The point in the slice the next read is centred on, in samples (backwards: from the end).
inline double slice_reader_read_point(const _slice_reader_struct* rec) {
    return rec->reverse ? rec->span - 1.0 - rec->position : rec->position;
}
// Where the position lands after a step past the slice's end (a slice shorter than the rate).
double slice_reader_wrap(double position, double span);

// Per frame, so defined here where callers can inline it.
namespace slice_reader_detail {

// Four samples side by side, so the sums run in vector registers without reordering a float sum
// behind the compiler's back: the lanes are summed in one fixed order.
using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));

VORLEX_ALWAYS_INLINE Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

VORLEX_ALWAYS_INLINE float laneSum(Lanes v) {
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// Floor and ceiling for the read points here (above -2^62, below 2^62), without a library call.
VORLEX_ALWAYS_INLINE int64_t floorIndex(double x) {
    const auto i = static_cast<int64_t>(x);
    return static_cast<double>(i) > x ? i - 1 : i;
}

VORLEX_ALWAYS_INLINE int64_t ceilIndex(double x) {
    const auto i = static_cast<int64_t>(x);
    return static_cast<double>(i) < x ? i + 1 : i;
}

VORLEX_ALWAYS_INLINE float sampleAt(const float* buffer, int64_t index, uint64_t held) {
    return index >= 0 && static_cast<uint64_t>(index) < held ? buffer[index] : 0.0f;
}

// The weighted sum of groups * 4 samples from first on, each channel; two sums per channel take
// alternate groups, so one addition need not wait for the one before.
template <int Channels>
VORLEX_ALWAYS_INLINE void applyWeights(const float* const* buffers, uint64_t held, int64_t first,
                                       const Lanes* w, int groups, float* out) {
    const int64_t count = static_cast<int64_t>(groups) * kLanes;
    const bool inside = first >= 0 && static_cast<uint64_t>(first + count) <= held;
    for (int c = 0; c < Channels; ++c) {
        const float* b = buffers[c];
        Lanes even = {0.0f, 0.0f, 0.0f, 0.0f};
        Lanes odd = {0.0f, 0.0f, 0.0f, 0.0f};
        if (inside) {
            const float* s = b + first;
            int g = 0;
            for (; g + 1 < groups; g += 2) {
                even += w[g] * loadLanes(s + g * kLanes);
                odd += w[g + 1] * loadLanes(s + (g + 1) * kLanes);
            }
            if (g < groups) {
                even += w[g] * loadLanes(s + g * kLanes);
            }
        } else {
            for (int g = 0; g < groups; ++g) {
                const int64_t at = first + g * kLanes;
                const Lanes v = {sampleAt(b, at, held), sampleAt(b, at + 1, held),
                                 sampleAt(b, at + 2, held), sampleAt(b, at + 3, held)};
                even += w[g] * v;
            }
        }
        out[c] = laneSum(even + odd);
    }
}

// The same for the 16 taps of a tabled row, written out: the compiler keeps it all in registers.
template <int Channels>
VORLEX_ALWAYS_INLINE void applyRow(const float* const* buffers, uint64_t held, int64_t first,
                                   Lanes w0, Lanes w1, Lanes w2, Lanes w3, float* out) {
    static_assert(kSliceReaderTaps == 4 * kLanes, "a row is four groups");
    if (first >= 0 && static_cast<uint64_t>(first + kSliceReaderTaps) <= held) {
        for (int c = 0; c < Channels; ++c) {
            const float* s = buffers[c] + first;
            const Lanes a = w0 * loadLanes(s) + w1 * loadLanes(s + kLanes);
            const Lanes b = w2 * loadLanes(s + 2 * kLanes) + w3 * loadLanes(s + 3 * kLanes);
            out[c] = laneSum(a + b);
        }
        return;
    }
    const Lanes w[4] = {w0, w1, w2, w3};
    applyWeights<Channels>(buffers, held, first, w, 4, out);
}

// Up to rate 1: one tabled row, the rows either side of the fraction blended.
template <int Channels>
VORLEX_ALWAYS_INLINE void readNarrow(const SliceReaderTables& t, const float* const* buffers,
                                     uint64_t held, double q, float* out) {
    const int64_t index = floorIndex(q);
    const double frac = q - static_cast<double>(index);
    if (frac == 0.0) {
        for (int c = 0; c < Channels; ++c) {
            out[c] = sampleAt(buffers[c], index, held);
        }
        return;
    }
    // frac < 1 and the phase count a power of two, so the row stays below the last.
    const double phase = frac * kSliceReaderPhases;
    const int p = static_cast<int>(phase);
    const auto between = static_cast<float>(phase - p);
    const float* row = t.rows[p];
    const float* step = t.rowSteps[p];
    applyRow<Channels>(buffers, held, index - (kHalf - 1),
                       loadLanes(row) + between * loadLanes(step),
                       loadLanes(row + kLanes) + between * loadLanes(step + kLanes),
                       loadLanes(row + 2 * kLanes) + between * loadLanes(step + 2 * kLanes),
                       loadLanes(row + 3 * kLanes) + between * loadLanes(step + 3 * kLanes), out);
}

// Above rate 1: the kernel widened by the rate, its weights normalised to sum to 1.
template <int Channels>
VORLEX_ALWAYS_INLINE void readWide(const SliceReaderTables& t, const float* const* buffers,
                                   uint64_t held, double q, float scale, double reach, float* out) {
    const int64_t first = ceilIndex(q - reach);
    int64_t count = floorIndex(q + reach) - first + 1;
    if (count > kMaxGroups * kLanes) {
        count = kMaxGroups * kLanes;
    }
    const int groups = static_cast<int>((count + kLanes - 1) / kLanes);
    // Tap distances from the read point in table steps; the lanes past the last tap, and taps
    // past the kernel's end, read the table's zero entry.
    const auto x0 = static_cast<float>(static_cast<double>(first) - q);
    const float toTable = scale * static_cast<float>(kSliceReaderPhases);
    const IntLanes absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const IntLanes end = {kKernelPoints, kKernelPoints, kKernelPoints, kKernelPoints};
    const auto last = static_cast<int32_t>(count);
    Lanes x = Lanes{0.0f, 1.0f, 2.0f, 3.0f} + x0;
    IntLanes j = {0, 1, 2, 3};
    Lanes w[kMaxGroups];
    Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int g = 0; g < groups; ++g) {
        const Lanes u = reinterpret_cast<Lanes>(reinterpret_cast<IntLanes>(x) & absMask) * toTable;
        IntLanes m = __builtin_convertvector(u, IntLanes);
        const IntLanes use = (m < end) & (j < last);
        m = (m & use) | (end & ~use);
        const Lanes between = u - __builtin_convertvector(m, Lanes);
        const Lanes k = {t.kernel[m[0]], t.kernel[m[1]], t.kernel[m[2]], t.kernel[m[3]]};
        const Lanes d = {t.kernelSteps[m[0]], t.kernelSteps[m[1]], t.kernelSteps[m[2]],
                         t.kernelSteps[m[3]]};
        w[g] = k + between * d;
        sum += w[g];
        x += 4.0f;
        j += 4;
    }
    const float norm = 1.0f / laneSum(sum);
    for (int g = 0; g < groups; ++g) {
        w[g] *= norm;
    }
    applyWeights<Channels>(buffers, held, first, w, groups, out);
}

template <int Channels>
VORLEX_ALWAYS_INLINE void readFrame(const SliceReaderTables& t, const float* const* buffers,
                                    uint64_t held, double q, double rate, float scale, double reach,
                                    float* out) {
    if (rate > 1.0) {
        readWide<Channels>(t, buffers, held, q, scale, reach, out);
    } else {
        readNarrow<Channels>(t, buffers, held, q, out);
    }
}

} // namespace slice_reader_detail

// Reads one frame from channels buffers (1 or 2) into out and steps on by the rate. A read that
// reaches the slice's end starts over at its start. At rate 1 a frame is the stored samples
// exactly. Samples outside the held part count as 0; an empty slice reads 0.
VORLEX_ALWAYS_INLINE float slice_reader_read(_slice_reader_struct* rec, const float* const* buffers,
                                             int channels, float* out) {
    if (channels < 1) {
        return rec->output;
    }
    if (rec->length == 0 || rec->tables == nullptr) {
        out[0] = 0.0f;
        if (channels > 1) {
            out[1] = 0.0f;
        }
        rec->output = 0.0f;
        return 0.0f;
    }
    const double q = slice_reader_read_point(rec);
    if (channels > 1) {
        slice_reader_detail::readFrame<2>(*rec->tables, buffers, rec->held, q, rec->rate,
                                          rec->scale, rec->reach, out);
    } else {
        slice_reader_detail::readFrame<1>(*rec->tables, buffers, rec->held, q, rec->rate,
                                          rec->scale, rec->reach, out);
    }
    const double next = rec->position + rec->rate;
    rec->position = next < rec->span ? next : slice_reader_wrap(next, rec->span);
    rec->output = out[0];
    return out[0];
}

// A record's reading fields by value, for a caller's loop over many frames: there they stay in
// registers, where stores through the loop's output pointers would send a record's fields back
// through memory.
struct SliceReaderView {
    const SliceReaderTables* tables;
    double rate;
    double span;
    double reach;
    double position;
    uint64_t held;
    float scale;
    float output;
    bool reverse;
};

inline SliceReaderView slice_reader_view(const _slice_reader_struct* rec) {
    return {rec->tables, rec->rate,  rec->span,   rec->reach,  rec->position,
            rec->held,   rec->scale, rec->output, rec->reverse};
}

// One frame of Channels (1 or 2) channels, exactly as slice_reader_read reads it.
template <int Channels>
VORLEX_ALWAYS_INLINE void slice_reader_view_read(SliceReaderView& v, const float* const* buffers,
                                                 float* out) {
    static_assert(Channels == 1 || Channels == 2, "one or two channels");
    if (v.span == 0.0 || v.tables == nullptr) {
        for (int c = 0; c < Channels; ++c) {
            out[c] = 0.0f;
        }
        v.output = 0.0f;
        return;
    }
    const double q = v.reverse ? v.span - 1.0 - v.position : v.position;
    slice_reader_detail::readFrame<Channels>(*v.tables, buffers, v.held, q, v.rate, v.scale,
                                             v.reach, out);
    const double next = v.position + v.rate;
    v.position = next < v.span ? next : slice_reader_wrap(next, v.span);
    v.output = out[0];
}

// Where the view's reads have left the record.
inline void slice_reader_view_store(const SliceReaderView& v, _slice_reader_struct* rec) {
    rec->position = v.position;
    rec->output = v.output;
}
