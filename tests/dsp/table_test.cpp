// SPDX-License-Identifier: MIT
#include "dsp/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Checks a lookup table that is filled with a curve, read between its entries by linear
// interpolation and inverted by a separate function. A fixture gives most tests a fresh 1024-entry
// table; the others make tables themselves, where size, freeing or sharing is the subject. A fill
// writes the entries, copies the last one into a guard behind them and sets the output to entry 0;
// a lookup then replaces the output with its own result, so the tests read the output in that
// order.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The unit interval spans 1023 steps, one fewer than the entries, so x = 0.5 lands on index 511.5,
// halfway between entries 511 and 512.
constexpr int kSize = 1024;

class Table : public ::testing::Test {
protected:
    void SetUp() override { table_init(&t, kSize); }
    void TearDown() override { table_free(&t); }
    float entry(int i) const { return t.data[i]; }
    float lookup(float x) { return table_lookup(&t, x); }

    _table_struct t;
};

TEST_F(Table, InitAllocatesZeroedEntriesAndAGuard) {
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.size, kSize);
    EXPECT_EQ(t.output, 0.0f);
    for (int i = 0; i <= kSize; ++i) {
        ASSERT_EQ(entry(i), 0.0f) << "entry " << i;
    }
}

TEST_F(Table, ExponentialSweep) {
    table_fill(&t, kTableFillExponential, 20.0f, 20000.0f);
    EXPECT_EQ(entry(0), 20.0f);
    EXPECT_NEAR(entry(kSize - 1), 20000.0f, 0.01f);
    EXPECT_EQ(entry(kSize), entry(kSize - 1));
    EXPECT_EQ(t.output, 20.0f);
    // The true midpoint is sqrt(20 * 20000) = 632.4555. The table gives the mean of its two
    // neighbours instead, and on a curve that bends upwards this chord lies slightly higher, at
    // 632.459.
    EXPECT_NEAR(lookup(0.5f), 632.459f, 0.01f);
    EXPECT_EQ(t.output, lookup(0.5f));
    EXPECT_NEAR(table_inverse_calculate(kTableFillExponential, 632.455f, 20.0f, 20000.0f), 0.5f,
                1e-6f);
    for (float x : {0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 0.9f, 1.0f}) {
        const float y = lookup(x);
        EXPECT_NEAR(table_inverse_calculate(kTableFillExponential, y, 20.0f, 20000.0f), x, 1e-4f)
            << "x " << x;
    }
}

TEST_F(Table, InterpolatesBetweenNeighbours) {
    table_fill(&t, kTableFillExponential, 20.0f, 20000.0f);
    EXPECT_EQ(lookup(1.0f), entry(kSize - 1));
    EXPECT_EQ(lookup(0.0f), entry(0));
    // The sum is taken in double and rounded to float once, because the comparison is exact;
    // adding in float could round differently.
    EXPECT_EQ(lookup(0.5f), static_cast<float>((static_cast<double>(entry(511)) + entry(512)) / 2));
    // Index 100.25 after scaling by 1023: a quarter of the way from entry 100 to 101, so the
    // weights are 0.75 and 0.25.
    const float x = 100.25f / (kSize - 1);
    EXPECT_NEAR(lookup(x), 0.75f * entry(100) + 0.25f * entry(101), 1e-3f);
}

TEST_F(Table, DecibelSweepLeavesEntryZero) {
    table_fill(&t, kTableFillDecibel, -40.0f, 6.0f);
    // Entry 0 is silence rather than the 0.01 of -40 dB. Entry 1 is one step of 46 / 1023 = 0.045
    // dB above -40 dB, which gives 0.01005.
    EXPECT_EQ(entry(0), 0.0f);
    EXPECT_NEAR(entry(1), 0.0100519f, 1e-7f);
    EXPECT_NEAR(entry(kSize - 1), 1.9952623f, 1e-5f);
    EXPECT_EQ(entry(kSize), entry(kSize - 1));
    for (int i = 2; i < kSize; ++i) {
        ASSERT_GT(entry(i), entry(i - 1)) << "entry " << i;
    }
}

TEST_F(Table, PanLawIsConstantPower) {
    _table_struct right;
    table_init(&right, kSize);
    table_fill(&t, kTableFillPanLeft, 0.0f, 0.0f);
    table_fill(&right, kTableFillPanRight, 0.0f, 0.0f);
    EXPECT_NEAR(right.output, 0.0f, 1e-7f) << "output is entry 0 after a fill";
    const struct {
        float x, left, right;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 0.7071068f, 0.7071068f}, {1.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(lookup(c.x), c.left, 1e-6f) << "x " << c.x;
        EXPECT_NEAR(table_lookup(&right, c.x), c.right, 1e-6f) << "x " << c.x;
    }
    // Checked on the raw entries, since a straight line between two points of the circle falls
    // inside it and would lose a little power.
    for (int i = 0; i < kSize; ++i) {
        const double l = entry(i), r = right.data[i];
        ASSERT_NEAR(l * l + r * r, 1.0, 1e-6) << "entry " << i;
    }
    table_free(&right);
}

TEST_F(Table, OtherCurves) {
    // Expected values follow from the curves. The logarithmic one at 0.5 is log10(1 + 9 * 0.5) =
    // 0.74036, and b scales its end, with 0 acting as 1. The fader with a = 1 and b = 60 gives 1 +
    // 20 * log10(0.5) / 60 = 0.89966; x = 0.0005 falls between entries 0 and 1, which are both
    // below -60 dB and so held at 0.
    const struct {
        int kind;
        float a, b, x, value, tolerance;
    } cases[] = {
        {kTableFillLogarithmic, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {kTableFillLogarithmic, 0.0f, 1.0f, 0.5f, 0.7403627f, 1e-5f},
        {kTableFillLogarithmic, 0.0f, 1.0f, 1.0f, 1.0f, 1e-6f},
        {kTableFillLogarithmic, 0.0f, 0.0f, 1.0f, 1.0f, 1e-6f},
        {kTableFillLogarithmic, 0.0f, 2.5f, 1.0f, 2.5f, 1e-6f},
        {kTableFillFader, 1.0f, 60.0f, 0.0f, 0.0f, 0.0f},
        {kTableFillFader, 1.0f, 60.0f, 0.5f, 0.8996567f, 1e-5f},
        {kTableFillFader, 2.0f, 30.0f, 1.0f, 1.0f, 0.0f},
        {kTableFillFader, 1.0f, 60.0f, 0.0005f, 0.0f, 0.0f},
        {kTableFillFader, 0.0f, 60.0f, 0.5f, 0.0f, 0.0f},
        {kTableFillFader, 0.0f, 60.0f, 1.0f, 1.0f, 0.0f},
        {kTableFillSineBipolar, 0.0f, 0.0f, 0.0f, -1.0f, 1e-7f},
        {kTableFillSineBipolar, 0.0f, 0.0f, 0.5f, 0.0f, 1e-6f},
        {kTableFillSineBipolar, 0.0f, 0.0f, 1.0f, 1.0f, 1e-7f},
        {kTableFillSineRise, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {kTableFillSineRise, 0.0f, 0.0f, 0.5f, 0.7071068f, 1e-6f},
        {kTableFillSineRise, 0.0f, 0.0f, 1.0f, 1.0f, 1e-7f},
        {kTableFillCosineFall, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
        {kTableFillCosineFall, 0.0f, 0.0f, 1.0f, 0.0f, 1e-7f},
        {kTableFillSineSquaredRise, 0.0f, 0.0f, 0.5f, 0.5f, 1e-6f},
        {kTableFillSineSquaredRise, 0.0f, 0.0f, 1.0f, 1.0f, 1e-7f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << c.kind << " (" << c.a << ", " << c.b << ") at " << c.x);
        // The one table is refilled without being cleared, so a curve that left an entry unwritten
        // would keep the previous case's value there.
        table_fill(&t, c.kind, c.a, c.b);
        EXPECT_NEAR(lookup(c.x), c.value, c.tolerance);
        EXPECT_EQ(entry(kSize), entry(kSize - 1));
        for (int i = 0; i <= kSize; ++i) {
            ASSERT_TRUE(std::isfinite(entry(i))) << "entry " << i;
        }
    }
}

TEST_F(Table, UnknownKindOnlySetsGuardAndOutput) {
    table_fill(&t, kTableFillExponential, 20.0f, 20000.0f);
    // Makes the last entry differ from the guard, so a guard of 5 below can only come from a fresh
    // copy.
    t.data[kSize - 1] = 5.0f;
    const std::vector<float> before(t.data, t.data + kSize);
    for (int kind : {841, 0, 801, 999}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind);
        // Wrong values on purpose: the fill has to restore both even though it recognises no
        // curve.
        t.data[kSize] = 0.0f;
        t.output = -1.0f;
        table_fill(&t, kind, 1.0f, 2.0f);
        EXPECT_EQ(std::vector<float>(t.data, t.data + kSize), before);
        EXPECT_EQ(entry(kSize), 5.0f);
        EXPECT_EQ(t.output, entry(0));
    }
}

TEST_F(Table, LookupOutsideTheUnitIntervalStaysInside) {
    table_fill(&t, kTableFillExponential, 20.0f, 20000.0f);
    const float first = entry(0), last = entry(kSize - 1);
    const struct {
        float x, value;
    } cases[] = {
        {kNaN, first},   {-0.0001f, first}, {-1.0f, first}, {-1e30f, first}, {-kInf, first},
        {1.0001f, last}, {2.0f, last},      {1e30f, last},  {kInf, last},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup(c.x), c.value) << "x " << c.x;
        EXPECT_EQ(t.output, c.value);
    }
}

TEST(TableSizes, TinyAndFreedTablesAreSafe) {
    const struct {
        unsigned size;
        float atZero, atOne;
    } cases[] = {{0, 0.0f, 0.0f}, {1, 20.0f, 20.0f}, {2, 20.0f, 20000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size);
        _table_struct t;
        table_init(&t, c.size);
        table_fill(&t, kTableFillExponential, 20.0f, 20000.0f);
        for (float x : {0.0f, 0.5f, 1.0f, -3.0f, 7.0f, kNaN}) {
            EXPECT_TRUE(std::isfinite(table_lookup(&t, x)));
        }
        EXPECT_EQ(table_lookup(&t, 0.0f), c.atZero);
        EXPECT_NEAR(table_lookup(&t, 1.0f), c.atOne, 0.01f);
        table_free(&t);
        // A second free must find nothing left to release. After it, a fill and a lookup on the
        // null data still have to return, the lookup with 0.
        table_free(&t);
        EXPECT_EQ(t.data, nullptr);
        table_fill(&t, kTableFillPanLeft, 0.0f, 0.0f);
        EXPECT_EQ(table_lookup(&t, 0.5f), 0.0f);
    }
}

// A shared curve holds what a table of its own would, is computed once for equal
// arguments (-0 and 0 apart), survives its users' frees and refuses fills.
TEST(TableShare, SameCurveOnceAndReadOnly) {
    const struct {
        int kind;
        float a, b;
    } curves[] = {{kTableFillExponential, 20.0f, 20000.0f},
                  {kTableFillDecibel, -60.0f, 6.0f},
                  {kTableFillPanRight, 0.0f, 1.0f},
                  {kTableFillPanRight, -0.0f, 1.0f}};
    std::vector<const float*> seen;
    for (const auto& c : curves) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " a " << c.a);
        // second is zeroed because it goes to table_share without table_init; a garbage data
        // pointer there could be taken for an owned table.
        _table_struct own, first, second{};
        table_init(&own, kSize);
        table_fill(&own, c.kind, c.a, c.b);
        table_init(&first, 8); // an owned table given up for the shared one
        table_share(&first, kSize, c.kind, c.a, c.b);
        table_share(&second, kSize, c.kind, c.a, c.b);
        ASSERT_NE(first.data, nullptr);
        EXPECT_TRUE(first.shared);
        EXPECT_EQ(first.data, second.data);
        EXPECT_EQ(first.size, kSize);
        for (int i = 0; i <= kSize; ++i) {
            ASSERT_EQ(first.data[i], own.data[i]) << "entry " << i;
        }
        // Only addresses are compared. The last two curves differ in the sign of zero alone, and
        // must still get separate storage.
        for (const float* other : seen) {
            EXPECT_NE(other, first.data);
        }
        seen.push_back(first.data);
        // Aimed at the shared entries through one user and checked through the other: a fill that
        // went through would change second's middle entry too.
        table_fill(&first, kTableFillSineRise, 0.0f, 1.0f);
        EXPECT_EQ(second.data[kSize / 2], own.data[kSize / 2]);
        table_free(&first);
        EXPECT_EQ(first.data, nullptr);
        EXPECT_EQ(table_lookup(&second, 1.0f), own.data[kSize - 1]);
        table_free(&second);
        table_free(&own);
    }
}

TEST(TableInverse, InvertsTheFillOfTheSameKind) {
    const struct { float b; } scales[] = {{0.0f}, {1.0f}, {2.5f}};
    for (const auto& s : scales) {
        _table_struct t;
        table_init(&t, kSize);
        table_fill(&t, kTableFillLogarithmic, 0.0f, s.b);
        for (float x : {0.2f, 0.5f, 0.8f, 1.0f}) {
            const float y = table_lookup(&t, x);
            EXPECT_NEAR(table_inverse_calculate(kTableFillLogarithmic, y, 0.0f, s.b), x, 1e-4f)
                << "scale " << s.b << " x " << x;
        }
        table_free(&t);
    }
}

TEST(TableInverse, DegenerateAndUnknownKinds) {
    // Equal bounds make the curve constant: ln(b / a) is 0, so no position can be recovered and
    // the result is 0.
    EXPECT_EQ(table_inverse_calculate(kTableFillExponential, 50.0f, 50.0f, 50.0f), 0.0f);
    for (int kind : {kTableFillDecibel, kTableFillPanLeft, 0, 841}) {
        EXPECT_EQ(table_inverse_calculate(kind, 0.5f, 20.0f, 20000.0f), kTableInverseUndefined)
            << kind;
    }
    EXPECT_EQ(kTableInverseUndefined, -999.9f);
}

} // namespace
