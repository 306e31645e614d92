// checked_cast: which conversions are reported, with which line, and what the cast yields afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "voxr/base/assert.hpp"
#include "voxr/util_prim/checked_cast.hpp"

namespace {

// A table of conversions drives one loop: a row built by an overload of cast holds a name, an
// expected report line and a closure that performs the conversion when called. The loop opens a
// fresh recorder, runs the closure, then compares what was recorded with the row. The line number
// doubles as the key to the expected message, which textOf looks up. Path, line and text are
// compared exactly, so moving or rewording a check in the header means changing the constants
// here.
constexpr const char* kPath = "voxr/export/include/voxr/util_prim/checked_cast";
// Zero cannot clash with the four report lines below, so it can stand for a row that must stay
// silent.
constexpr int kPasses = 0;
constexpr int kNaN = 72, kRoundTrip = 77, kSignedMax = 90, kUnsigned = 96;

// An unlisted number falls through to the unsigned text, so a new rule needs its own case here.
// The loop does not call this for kPasses.
const char* textOf(int aLine) {
    switch (aLine) {
    case kNaN:
        return "CG::checked_cast - NaN input and cast to integer requested";
    case kRoundTrip:
        return "static_cast<Tin>(r) == aX";
    case kSignedMax:
        return "aX <= static_cast<Tin>(std::numeric_limits<Tout>::max())";
    default:
        return "aX>=zero && aX==static_cast<Tin>(r)";
    }
}

template <class T> bool sameValue(T a, T b) {
    // NaN differs from itself, so two NaNs are matched before the plain comparison. That
    // comparison treats +0 and -0 as equal, so a zero's sign goes unchecked.
    if constexpr (std::is_floating_point_v<T>)
        if (a != a && b != b)
            return true;
    return a == b;
}

// The closure hides the source and target types, which lets rows with different types share one
// array.
struct CastCase {
    std::string name;
    int line; // the report expected, kPasses for none
    // The conversion has to wait for the call: run while the table is being built, its report
    // would come before the loop's recorder exists.
    std::function<bool()> yieldsExpected;
};

// A case whose result must be aExpected; without one, any value is accepted (a NaN or out-of-range
// floating input to an integer).
template <class Tout, class Tin>
CastCase cast(const char* aName, Tin aX, int aLine, std::optional<Tout> aExpected) {
    // Capturing by copy keeps the input and the expected value alive after cast returns. Tout is
    // named by the row and Tin is deduced, so the literal's type picks the rule: -1 tests int,
    // i64(-1) a 64-bit source.
    return {aName, aLine, [=] {
                const Tout r = CG::checked_cast<Tout>(aX);
                // The cast runs even when no value is expected, so its report is still recorded.
                return !aExpected || sameValue(r, *aExpected);
            }};
}

// A case whose result is the plain conversion (used only where that conversion is defined).
template <class Tout, class Tin> CastCase cast(const char* aName, Tin aX, int aLine) {
    // This conversion happens while the table is built. A floating value out of an integer's range
    // would be undefined behaviour here, so such rows pass an empty optional instead. The fourth
    // argument selects the other overload, so there is no recursion.
    return cast<Tout>(aName, aX, aLine, std::optional<Tout>(static_cast<Tout>(aX)));
}

using i64 = std::int64_t;
using u64 = std::uint64_t;
// A NaN value, not to be confused with kNaN, which is a report line.
constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// One above the largest i64 and exact as a double, so it must be reported for i64 yet pass for
// u64.
constexpr double k2p63 = 9223372036854775808.0;
// Up to here a double holds every integer; 2^53+1 rounds back to 2^53 and so fails the round trip.
constexpr i64 k2p53 = i64(1) << 53;

TEST(CheckedCastTest, RuleMatrix) {
    // An empty optional must still match Tout, so this one serves the int rows and other targets
    // spell out their own.
    const std::optional<int> any;
    // Rows often sit on both sides of a limit, such as 127 and 128 for signed char. Traced round
    // trips: 2.5 becomes 2, and 2.0 differs from 2.5, so it is reported; -0.0 becomes 0, which
    // equals -0.0, so it passes; u64 2 becomes true, which returns as 1, so it is reported.
    const CastCase cases[] = {
        // unsigned to signed: only the upper bound is checked; the low bits come back
        cast<int>("u64 2^31 -> int", u64(2147483648u), kSignedMax, std::optional<int>(INT32_MIN)),
        cast<int>("u64 2^31-1 -> int", u64(2147483647u), kPasses),
        cast<signed char>("u64 max -> schar", ~u64(0), kSignedMax, std::optional<signed char>(-1)),
        cast<int>("unsigned 3e9 -> int", 3000000000u, kSignedMax),
        cast<i64>("unsigned 4e9 -> i64 widens", 4000000000u, kPasses),
        cast<i64>("u64 2^63 -> i64", u64(1) << 63, kSignedMax),
        // signed to unsigned (bool included): negatives and lost bits
        cast<unsigned char>("i64 -1 -> uchar", i64(-1), kUnsigned),
        cast<unsigned char>("i64 255 -> uchar", i64(255), kPasses),
        cast<unsigned char>("i64 256 -> uchar", i64(256), kUnsigned, std::optional<unsigned char>(0)),
        cast<u64>("int -1 -> u64", -1, kUnsigned),
        cast<u64>("int 5 -> u64", 5, kPasses),
        cast<unsigned>("schar -1 -> unsigned", static_cast<signed char>(-1), kUnsigned),
        cast<bool>("int 2 -> bool", 2, kUnsigned, std::optional<bool>(true)),
        cast<bool>("i64 1 -> bool", i64(1), kPasses),
        // same signedness: the value must survive the round trip
        cast<signed char>("i64 128 -> schar", i64(128), kRoundTrip),
        cast<signed char>("i64 -129 -> schar", i64(-129), kRoundTrip),
        cast<signed char>("i64 -128 -> schar", i64(-128), kPasses),
        cast<signed char>("i64 127 -> schar", i64(127), kPasses),
        cast<int>("i64 2^31 -> int", i64(2147483648LL), kRoundTrip),
        cast<unsigned>("u64 2^32 -> unsigned", u64(1) << 32, kRoundTrip, std::optional<unsigned>(0)),
        cast<bool>("u64 2 -> bool", u64(2), kRoundTrip, std::optional<bool>(true)),
        cast<bool>("u64 0 -> bool", u64(0), kPasses),
        cast<bool>("u64 1 -> bool", u64(1), kPasses),
        cast<i64>("int -5 -> i64 widens", -5, kPasses),
        cast<int>("uchar 200 -> int widens", static_cast<unsigned char>(200), kPasses),
        cast<i64>("i64 min -> i64 itself", INT64_MIN, kPasses),
        // floating to integer: NaN first, then whole numbers in range only
        cast<i64>("2.5 -> i64", 2.5, kRoundTrip, std::optional<i64>(2)),
        cast<i64>("-3.0 -> i64", -3.0, kPasses, std::optional<i64>(-3)),
        cast<i64>("NaN -> i64", kNaNd, kNaN, std::optional<i64>()),
        cast<i64>("+inf -> i64", kInf, kRoundTrip, std::optional<i64>()),
        cast<i64>("-2^63 -> i64", -k2p63, kPasses, std::optional<i64>(INT64_MIN)),
        cast<i64>("2^63 -> i64", k2p63, kRoundTrip, std::optional<i64>()),
        cast<u64>("-1.0 -> u64", -1.0, kRoundTrip, std::optional<u64>()),
        cast<u64>("2^63 -> u64", k2p63, kPasses, std::optional<u64>(u64(1) << 63)),
        cast<u64>("-0.0 -> u64", -0.0, kPasses, std::optional<u64>(0)),
        cast<unsigned char>("-0.5 -> uchar", -0.5, kRoundTrip, std::optional<unsigned char>()),
        cast<int>("3.0f -> int", 3.0f, kPasses, std::optional<int>(3)),
        cast<int>("1e10f -> int", 1e10f, kRoundTrip, any),
        cast<int>("NaN f -> int", kNaNf, kNaN, any),
        cast<bool>("0.5 -> bool", 0.5, kRoundTrip, std::optional<bool>()),
        cast<bool>("1.0 -> bool", 1.0, kPasses, std::optional<bool>(true)),
        // to floating: exact values only; NaN passes
        cast<float>("0.1 -> float", 0.1, kRoundTrip),
        cast<float>("0.5 -> float", 0.5, kPasses),
        cast<float>("NaN -> float", kNaNd, kPasses),
        cast<float>("inf -> float", kInf, kPasses),
        cast<float>("1e300 -> float", 1e300, kRoundTrip,
                    std::optional<float>(std::numeric_limits<float>::infinity())),
        cast<double>("i64 2^53+1 -> double", k2p53 + 1, kRoundTrip),
        cast<double>("i64 2^53 -> double", k2p53, kPasses),
        cast<double>("i64 max -> double", INT64_MAX, kRoundTrip),
        cast<double>("i64 min -> double", INT64_MIN, kPasses),
        cast<float>("u64 max -> float", ~u64(0), kRoundTrip),
        cast<float>("int 2^24+1 -> float", (1 << 24) + 1, kRoundTrip),
        cast<double>("int max -> double widens", INT32_MAX, kPasses),
        cast<double>("float NaN -> double", kNaNf, kPasses),
        cast<double>("float 0.1f -> double widens", 0.1f, kPasses),
    };
    for (const CastCase& c : cases) {
        // A new recorder per row keeps one row's reports out of the next row's count.
        CG::AssertionRecorder rec;
        EXPECT_TRUE(c.yieldsExpected()) << c.name;
        if (c.line == kPasses) {
            // The message is evaluated on failure alone, when at least one report exists, so index
            // 0 is valid.
            EXPECT_TRUE(rec.empty()) << c.name << " reported " << rec.reports()[0].text;
        } else {
            // ASSERT protects the index below; a wrong count ends the test and skips the remaining
            // rows.
            ASSERT_EQ(rec.size(), 1u) << c.name;
            // The extra parentheses stop the macro from splitting the braced list at its commas.
            EXPECT_EQ(rec.reports()[0], (CG::AssertionReport{kPath, c.line, textOf(c.line)})) << c.name;
        }
    }
}

} // namespace
