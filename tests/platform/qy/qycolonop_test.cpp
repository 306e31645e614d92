// Element counts of colon vectors start:step:end.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qy/colonop.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// std::nan is an ordinary library call, hence const here beside the constexpr kInf. It is defined
// above the suite that uses it, so it is initialised first.
const double kNaN = std::nan("");

// One expression and its expected length. The count is a double so that a case can expect
// infinity, as 1:1:Inf does.
struct ColonCase {
    double fStart;
    double fStep;
    double fEnd;
    double fCount;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ColonCase. A failing case then prints as 0:0.1:0.3 instead of raw bytes.
void PrintTo(const ColonCase& c, std::ostream* aOut) {
    *aOut << c.fStart << ":" << c.fStep << ":" << c.fEnd;
}

class QyColonDouble : public ::testing::TestWithParam<ColonCase> {};

TEST_P(QyColonDouble, Count) {
    const ColonCase& c = GetParam();
    // Compared exactly, with no tolerance: a count is whole or infinite, and being off by one is
    // the very error looked for.
    EXPECT_EQ(qyColonop_size(c.fStart, c.fStep, c.fEnd, qyDOUBLE_CLASS), c.fCount);
}

// Truncating (end - start) / step is not enough. For 0:0.1:0.3 the quotient in double is just
// below 3, which would give 2 + 1 = 3 elements where 4 are expected. A real shortfall still cuts:
// 10:-3:2 gives 2.67, so 2 + 1 = 3.
INSTANTIATE_TEST_SUITE_P(Edges, QyColonDouble,
                         ::testing::Values(
                             // integers
                             ColonCase{1, 1, 10, 10}, ColonCase{1, 1, 1, 1}, ColonCase{0, 2, 9, 5},
                             ColonCase{-3, 3, 3, 3}, ColonCase{1, 1, 10.9, 10},
                             // empty: end before start, step pointing away, zero step
                             ColonCase{1, 1, 0, 0}, ColonCase{5, 1, -5, 0}, ColonCase{1, -1, 10, 0},
                             ColonCase{1, 0, 5, 0}, ColonCase{1, -0.0, 5, 0}, ColonCase{1, 0, 1, 0},
                             // negative steps
                             ColonCase{10, -1, 1, 10}, ColonCase{10, -3, 1, 4}, ColonCase{10, -3, 2, 3},
                             ColonCase{10, -3, 1.5, 3}, ColonCase{1, -0.1, 0, 11}, ColonCase{0, -0.5, -2, 5},
                             // non-integer steps: an end hit up to rounding still counts
                             ColonCase{0, 0.1, 1, 11}, ColonCase{0, 0.1, 0.3, 4}, ColonCase{1.5, 1, 3.4, 2},
                             ColonCase{1, 0.3, 1, 1}, ColonCase{0, 0.3, 1, 4}, ColonCase{-1, 0.2, 1, 11},
                             ColonCase{1, 0.25, 2, 5},
                             // non-finite operands
                             ColonCase{kNaN, 1, 5, 1}, ColonCase{1, kNaN, 5, 1}, ColonCase{1, 1, kNaN, 1},
                             ColonCase{1, kInf, 5, 1}, ColonCase{5, -kInf, 1, 1}, ColonCase{1, kInf, 0, 0},
                             ColonCase{1, 1, kInf, kInf}, ColonCase{-kInf, 1, 5, kInf},
                             ColonCase{kInf, 1, 5, 0}, ColonCase{kInf, 1, kInf, 1},
                             ColonCase{1, -1, -kInf, kInf}));

TEST(QyColon, SingleCountsInSinglePrecision) {
    EXPECT_EQ(qyColonop_size(0, 0.1, 1, qySINGLE_CLASS), 11);
    EXPECT_EQ(qyColonop_size(1, 1, 10, qySINGLE_CLASS), 10);
    EXPECT_EQ(qyColonop_size(10, -1, 1, qySINGLE_CLASS), 10);
    EXPECT_EQ(qyColonop_size(1, 0, 10, qySINGLE_CLASS), 0);
    // NaN gives one element as in double, unlike the integer classes below.
    EXPECT_EQ(qyColonop_size(kNaN, 1, 10, qySINGLE_CLASS), 1);
    // 2^24 + 1 is not a single: the end rounds to 2^24.
    EXPECT_EQ(qyColonop_size(1, 1, 16777217.0, qySINGLE_CLASS), 16777216);
    // In double the same end is exact, so the last element counts too.
    EXPECT_EQ(qyColonop_size(1, 1, 16777217.0, qyDOUBLE_CLASS), 16777217);
    // A double beyond the single range is infinite in single.
    EXPECT_EQ(qyColonop_size(0, 1, 1e300, qySINGLE_CLASS), kInf);
}

TEST(QyColon, IntegerClassesRoundAndSaturate) {
    EXPECT_EQ(qyColonop_size(1, 1, 10, qyINT32_CLASS), 10);
    EXPECT_EQ(qyColonop_size(0.6, 1, 2.4, qyINT32_CLASS), 2); // 1:2
    // The end saturates at 127, the largest int8, and 0 to 127 are 128 values.
    EXPECT_EQ(qyColonop_size(0, 1, 1000, qyINT8_CLASS), 128); // 0:127
    // The end saturates at 0, leaving 5, 4, 3, 2, 1, 0. Were the step saturated as well, it would
    // become 0 and the vector empty.
    EXPECT_EQ(qyColonop_size(5, -1, -3, qyUINT8_CLASS), 6);   // 5:-1:0, the step keeps its sign
    // Unrounded, 2 / 0.4 = 5 steps would give 6 elements.
    EXPECT_EQ(qyColonop_size(1, 0.4, 3, qyINT16_CLASS), 0);   // the step rounds to 0
    EXPECT_EQ(qyColonop_size(kNaN, 1, 3, qyINT16_CLASS), 4);  // NaN is 0 in an integer class
}

TEST(QyColon, OtherClassesAreRefused) {
    // 1:1:2 is valid in itself, so the class alone can cause the error.
    for (qyClassID c : {qyUNKNOWN_CLASS, qyCELL_CLASS, qySTRUCT_CLASS, qyLOGICAL_CLASS, qyCHAR_CLASS}) {
        EXPECT_THROW(qyColonop_size(1, 1, 2, c), Qy::Error);
    }
}

} // namespace
