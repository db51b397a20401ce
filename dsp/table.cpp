// SPDX-License-Identifier: MIT
#include "dsp/table.h"

#include "dsp/dsu.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <math.h>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kSqrtHalf = 0.7071067811865476;

// Both ends are included: in a table of 5 entries, entry 1 lies at 0.25 and entry 4 at exactly 1.
float positionOf(int i, int size) {
    // A one-entry table has the single position 0.
    if (size < 2) {
        return 0.0f;
    }
    return static_cast<float>(i) / static_cast<float>(size - 1);
}

float faderValue(float x, float a, float b) {
    const float range = a * b;
    // Zero and negative inputs have no logarithm, so they leave before log10 is reached.
    if (x <= 0.0f) {
        return 0.0f;
    }
    if (range == 0.0f) {
        // No range: the fader is off below the top and full at it.
        return x >= 1.0f ? 1.0f : 0.0f;
    }
    // The input is a linear gain, turned into decibels and placed within the range. With a range
    // of 60, x = 0.1 is -20 dB and gives 0.667; x = 0.001 is -60 dB and gives 0.
    const double value = 20.0 * std::log10(static_cast<double>(x)) / range + 1.0;
    if (value < 0.0) {
        return 0.0f;
    }
    if (value > 1.0) {
        return 1.0f;
    }
    return static_cast<float>(value);
}

} // namespace

// The fields are emptied first, so each early return leaves a table that table_free and
// table_lookup accept. Memory the table already owns is not released here; call table_free before
// a second init.
void table_init(_table_struct* table, unsigned size) {
    table->size = 0;
    table->data = nullptr;
    table->output = 0.0f;
    table->shared = false;
    // Keeps both the size and the guard's index within an int.
    if (size >= static_cast<unsigned>(INT_MAX)) {
        return;
    }
    const size_t count = static_cast<size_t>(size) + 1;
    table->data = static_cast<float*>(dsu_mem_alloc(count * sizeof(float)));
    if (table->data != nullptr) {
        table->size = static_cast<int>(size);
    }
}

void table_free(_table_struct* table) {
    // A shared curve belongs to table_share's list, so only the pointer is dropped. For an owned
    // one, the byte count must match what table_init asked for, so size must not change in
    // between.
    if (table->data != nullptr && !table->shared) {
        dsu_mem_free(table->data, (static_cast<size_t>(table->size) + 1) * sizeof(float));
    }
    table->data = nullptr;
    table->size = 0;
    table->shared = false;
}

void table_fill(_table_struct* table, int kind, float a, float b) {
    float* const data = table->data;
    const int n = table->size;
    if (data == nullptr || table->shared) {
        return;
    }
    switch (kind) {
    case kTableFillExponential: {
        // Computes a * (b / a)^x through powers of two. From 20 to 20000 the middle entry is 20 *
        // sqrt(1000), about 632.5. The ratio must be positive for the logarithm to be finite.
        const double logRatio = std::log(static_cast<double>(b) / static_cast<double>(a));
        for (int i = 0; i < n; ++i) {
            const double x = positionOf(i, n);
            data[i] = static_cast<float>(a * std::pow(2.0, x * logRatio / kLn2));
        }
        break;
    }
    case kTableFillLogarithmic: {
        const double scale = b == 0.0f ? 1.0 : static_cast<double>(b);
        for (int i = 0; i < n; ++i) {
            // The formula is 0 at this end; storing it directly keeps rounding out of the first
            // entry.
            if (i == 0) {
                data[i] = 0.0f;
                continue;
            }
            const double x = positionOf(i, n);
            data[i] = static_cast<float>((std::log10(0.9 * x + 0.1) + 1.0) * scale);
        }
        break;
    }
    case kTableFillDecibel: {
        const float g0 = powf(10.0f, a / 20.0f);
        const float g1 = powf(10.0f, b / 20.0f);
        // Equal steps in decibels are equal ratios in gain: from -60 to 0 the middle is -30 dB,
        // about 0.0316. Starting the loop at 1 also means n - 1 is at least 1 in the division.
        const float logRatio = logf(g1 / g0);
        for (int i = 1; i < n; ++i) {
            data[i] = g0 * expf(static_cast<float>(i) * logRatio / static_cast<float>(n - 1));
        }
        break;
    }
    case kTableFillPanLeft:
    case kTableFillPanRight: {
        const bool left = kind == kTableFillPanLeft;
        for (int i = 0; i < n; ++i) {
            // The angle runs from -45 to 45 degrees. At the centre both sides give 0.707, at an
            // end one gives 1 and the other 0, and the squares of the two sum to 1 throughout.
            const double theta = (positionOf(i, n) - 0.5) * (kPi / 2.0);
            const float c = cosf(static_cast<float>(theta));
            const float s = sinf(static_cast<float>(theta));
            const float sum = left ? c - s : c + s;
            data[i] = static_cast<float>(sum * kSqrtHalf);
        }
        break;
    }
    case kTableFillFader:
        for (int i = 0; i < n; ++i) {
            data[i] = faderValue(positionOf(i, n), a, b);
        }
        break;
    case kTableFillSineBipolar:
        for (int i = 0; i < n; ++i) {
            data[i] = static_cast<float>(std::sin((positionOf(i, n) - 0.5) * kPi));
        }
        break;
    case kTableFillSineRise:
        for (int i = 0; i < n; ++i) {
            data[i] = static_cast<float>(std::sin(positionOf(i, n) * (kPi / 2.0)));
        }
        break;
    case kTableFillCosineFall:
        for (int i = 0; i < n; ++i) {
            data[i] = static_cast<float>(std::cos(positionOf(i, n) * (kPi / 2.0)));
        }
        break;
    case kTableFillSineSquaredRise:
        for (int i = 0; i < n; ++i) {
            const float s = static_cast<float>(std::sin(positionOf(i, n) * (kPi / 2.0)));
            data[i] = s * s;
        }
        break;
    default:
        break;
    }
    // Interpolation reads entry i + 1 even at the last position, so the guard must follow every
    // change to entry n - 1.
    if (n > 0) {
        data[n] = data[n - 1];
    }
    table->output = data[0];
}

float table_lookup(_table_struct* table, float x) {
    const int n = table->size;
    if (table->data == nullptr || n < 1) {
        table->output = 0.0f;
        return 0.0f;
    }
    // With 5 entries, x = 0.3 gives position 1.2: 0.8 of entry 1 plus 0.2 of entry 2.
    const float last = static_cast<float>(n - 1);
    float pos = last * x;
    // Out-of-range and NaN positions would read outside the entries; pin them to the ends.
    if (!(pos >= 0.0f)) {
        pos = 0.0f;
    } else if (pos > last) {
        pos = last;
    }
    const int i = static_cast<int>(pos);
    const float frac = pos - static_cast<float>(i);
    const float upper = frac * table->data[i + 1];
    const double result = upper + table->data[i] * (1.0 - frac);
    table->output = static_cast<float>(result);
    return table->output;
}

namespace {

// Owns one computed curve, which is why it cannot be copied: two destructors would free the same
// data.
struct SharedCurve {
    unsigned size;
    int kind;
    uint32_t a, b; // the ends' bits: -0 and each NaN are curves of their own
    _table_struct table{0, nullptr, 0.0f, false};
    SharedCurve(unsigned n, int k, uint32_t x, uint32_t y) : size(n), kind(k), a(x), b(y) {}
    SharedCurve(const SharedCurve&) = delete;
    SharedCurve& operator=(const SharedCurve&) = delete;
    ~SharedCurve() {
        // With the flag still set, table_free would only drop the pointer and leak the entries.
        table.shared = false;
        table_free(&table);
    }
};

} // namespace

void table_share(_table_struct* table, unsigned size, int kind, float a, float b) {
    // Every instance of the effect builds the same curves: computed once, they
    // cost one look-up each and no memory per instance.
    static std::mutex lock;
    static std::vector<std::unique_ptr<SharedCurve>> curves;
    uint32_t aBits = 0, bBits = 0;
    // Compared as floats, a NaN end would match no stored curve, and every call would add another.
    std::memcpy(&aBits, &a, sizeof aBits);
    std::memcpy(&bBits, &b, sizeof bBits);
    table_free(table);
    table->output = 0.0f;
    // Held through the fill as well, so two threads wanting the same new curve do not both compute
    // it.
    std::lock_guard<std::mutex> hold(lock);
    const SharedCurve* found = nullptr;
    for (const auto& c : curves) {
        if (c->size == size && c->kind == kind && c->a == aBits && c->b == bBits) {
            found = c.get();
            break;
        }
    }
    if (found == nullptr) {
        std::unique_ptr<SharedCurve> c(new (std::nothrow) SharedCurve(size, kind, aBits, bBits));
        if (c == nullptr) {
            return;
        }
        table_init(&c->table, size);
        if (c->table.data == nullptr) {
            return;
        }
        table_fill(&c->table, kind, a, b);
        // Set only after the fill, because table_fill returns at once for a shared table. The copy
        // handed out carries the flag too.
        c->table.shared = true;
        // The curve stays at its heap address when its owner moves into the list or the list
        // grows.
        found = c.get();
        try {
            curves.push_back(std::move(c));
        } catch (...) {
            return; // the curve is freed; the table stays empty
        }
    }
    *table = found->table;
}

float table_inverse_calculate(int kind, float y, float a, float b) {
    switch (kind) {
    case kTableFillExponential: {
        // Position is ln(y / a) / ln(b / a), so 632.5 between 20 and 20000 gives 0.5. The result
        // is not clamped: a y outside the ends gives a position outside 0..1.
        const double span = std::log(static_cast<double>(b / a));
        if (span == 0.0) {
            // A curve from a to a: every position reaches it, the first one included.
            return 0.0f;
        }
        return static_cast<float>(std::log(static_cast<double>(y / a)) / span);
    }
    case kTableFillLogarithmic: {
        // Same scale as the fill: b = 0 stands for 1.
        const float scale = b == 0.0f ? 1.0f : b;
        // Undoes the fill step by step: with scale 1, y = 0 gives (0.1 - 0.1) / 0.9 = 0 and y = 1
        // gives 0.9 / 0.9 = 1.
        return (powf(10.0f, y / scale - 1.0f) - 0.1f) / 0.9f;
    }
    default:
        return kTableInverseUndefined;
    }
}
