// SPDX-License-Identifier: MIT
#include "dsp/slice_reader.h"

#include <cmath>

namespace {

using slice_reader_detail::kHalf;
using slice_reader_detail::kKernelPoints;

// Kaiser window shape: the sinc's side lobes and the window's trade image rejection for the width
// of the band around Nyquist where images are only partly rejected.
constexpr double kBeta = 7.0;
constexpr double kPi = 3.14159265358979323846;

// Power series of the modified Bessel function I0. All terms are positive, so the sum cannot
// cancel, and it stops once a term is too small to change a double.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 60 && term > 1e-17 * sum; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The continuous kernel: a sinc with its zeros on the taps, so it passes a sample unchanged at
// the tap itself, windowed to kHalf taps either side.
double kernelAt(double x) {
    const double a = std::fabs(x);
    // Also keeps the square root below from getting a negative argument.
    if (a >= kHalf) {
        return 0.0;
    }
    const double r = a / kHalf;
    // Dividing by the value at kBeta makes the window exactly 1 at the centre.
    const double window = besselI0(kBeta * std::sqrt(1.0 - r * r)) / besselI0(kBeta);
    const double sinc = a == 0.0 ? 1.0 : std::sin(kPi * a) / (kPi * a);
    return sinc * window;
}

// Fills the tables; run once, before any record reads them.
struct TableBuilder : SliceReaderTables {
    TableBuilder() {
        // Runs one row past the last phase, so that the last phase also has a row to blend toward.
        for (int p = 0; p <= kSliceReaderPhases; ++p) {
            const double frac = static_cast<double>(p) / kSliceReaderPhases;
            double w[kSliceReaderTaps];
            double sum = 0.0;
            for (int j = 0; j < kSliceReaderTaps; ++j) {
                // Tap kHalf - 1 is the sample at or before the read point. At p = 128 the read
                // point lies midway, so taps 7 and 8 sit at -0.5 and 0.5 and get equal weights.
                w[j] = kernelAt(static_cast<double>(j - (kHalf - 1)) - frac);
                sum += w[j];
            }
            for (int j = 0; j < kSliceReaderTaps; ++j) {
                rows[p][j] = static_cast<float>(w[j] / sum);
            }
        }
        // On the taps themselves the sinc is exactly 1 and 0, not its rounded values.
        for (int j = 0; j < kSliceReaderTaps; ++j) {
            rows[0][j] = j == kHalf - 1 ? 1.0f : 0.0f;
            rows[kSliceReaderPhases][j] = j == kHalf ? 1.0f : 0.0f;
        }
        // Taken after the normalising and the exact end rows, so a blend arrives at the next row
        // without a jump.
        for (int p = 0; p < kSliceReaderPhases; ++p) {
            for (int j = 0; j < kSliceReaderTaps; ++j) {
                rowSteps[p][j] = rows[p + 1][j] - rows[p][j];
            }
        }
        for (int m = 0; m < kKernelPoints; ++m) {
            // One side is enough, since the kernel is symmetric and readWide looks up absolute
            // distances. It is not normalised here because the sum depends on the rate and the
            // read point; readWide divides by it on each read.
            kernel[m] = static_cast<float>(kernelAt(static_cast<double>(m) / kSliceReaderPhases));
        }
        // Has to be set before the loop below, which reads it for the last kernel point's step.
        kernel[kKernelPoints] = 0.0f;
        for (int m = 0; m < kKernelPoints; ++m) {
            kernelSteps[m] = kernel[m + 1] - kernel[m];
        }
        kernelSteps[kKernelPoints] = 0.0f;
    }
};

const SliceReaderTables* sharedTables() {
    // The language runs this constructor once, even when several threads get here together, and
    // the tables stay valid until the program ends.
    static const TableBuilder tables;
    return &tables;
}

void setSemitones(_slice_reader_struct* rec, float semitones) {
    if (std::isnan(semitones)) {
        return;
    }
    if (semitones < kSliceReaderMinSemitones) {
        semitones = kSliceReaderMinSemitones;
    } else if (semitones > kSliceReaderMaxSemitones) {
        semitones = kSliceReaderMaxSemitones;
    }
    rec->semitones = semitones;
    rec->rate = semitones == 0.0f ? 1.0 : std::exp2(static_cast<double>(semitones) / 12.0);
    // Rate, scale and reach must change together. At 12 semitones they are 2, 0.5 and 16; at -12
    // they are 0.5, 1 and 8, as the kernel never gets narrower than its 16 taps.
    rec->scale = rec->rate > 1.0 ? static_cast<float>(1.0 / rec->rate) : 1.0f;
    rec->reach = rec->rate > 1.0 ? kHalf * rec->rate : kHalf;
}

} // namespace

void slice_reader_init(_slice_reader_struct* rec) {
    rec->tables = sharedTables();
    rec->reverse = false;
    setSemitones(rec, 0.0f);
    rec->length = 0;
    rec->span = 0.0;
    rec->held = 0;
    rec->position = 0.0;
    rec->output = 0.0f;
}

void slice_reader_free(_slice_reader_struct* /*rec*/) {}

void slice_reader_set_attr(_slice_reader_struct* rec, int id, float value) {
    switch (id) {
    case kSliceReaderAttrSemitones:
        setSemitones(rec, value);
        break;
    case kSliceReaderAttrReverse:
        // The position is kept, so a change in mid-slice mirrors the read point: with a span of
        // 100 and a position of 10 it moves from 10 to 89.
        rec->reverse = value != 0.0f;
        break;
    default:
        break;
    }
}

float slice_reader_get_attr(_slice_reader_struct* rec, int id) {
    switch (id) {
    case kSliceReaderAttrSemitones:
        return rec->semitones;
    case kSliceReaderAttrReverse:
        return rec->reverse ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

void slice_reader_start(_slice_reader_struct* rec, uint64_t length, uint64_t held) {
    rec->length = length;
    rec->span = static_cast<double>(length);
    rec->held = held < length ? held : length;
    rec->position = 0.0;
}

double slice_reader_wrap(double position, double span) {
    // Expects a position at or past the span, and a span above 0. One subtraction is enough unless
    // the step was longer than the slice: 6.5 with a span of 3 leaves 3.5, which fmod brings to
    // 0.5.
    position -= span;
    return position < span ? position : std::fmod(position, span);
}

float slice_reader_get_output(_slice_reader_struct* rec) {
    return rec->output;
}

void slice_reader_clear(_slice_reader_struct* rec) {
    rec->position = 0.0;
    rec->output = 0.0f;
}
