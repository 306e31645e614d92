// Fixed-point value arithmetic beside host integers: the same 1024 operand pairs through an int64_t
// operation, through the value operations (which take the host-integer path for these 32-bit types) and
// through the exact rational path: the four operations, a cast and a comparison. After the runs the time ratios per operation are printed: host path /
// int64_t, exact path / int64_t and exact / host.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../platform/fxp/src/hostpath.hpp"
#include "fxp/fxp.hpp"

namespace {

using FXP::DataType;
using FXP::DataValue;
using FXP::MathMode;
using FXP::detail::ArithOp;

// Must stay a power of two: the benchmarks step their index with & (kPairs - 1), which takes 1023
// back to 0. With another value the mask would skip some pairs.
constexpr int kPairs = 1024;

// type has to be declared before the vectors' contents are made, as the constructor body passes it
// to fromStoredInteger. Both pairs of vectors are filled in step, so index i names the same
// operands in each.
struct Operands {
    // s32 with 16 fraction bits, and the same stored integers as plain integers.
    DataType type = DataType::fixptT(true, 32, -16);
    MathMode mode = MathMode::floorSaturate();
    std::vector<DataValue> left, right;
    std::vector<std::int64_t> leftInt, rightInt;
    Operands() {
        // A constant seed gives the same operands on each run with the same standard library, so
        // timings can be compared between runs.
        std::mt19937 rng(7);
        // Stored values up to 2^20 with 16 fraction bits mean reals from -16 to 16. Sums and
        // products (at most 256) fit the result type, but a quotient may not: 16 divided by
        // 1/65536 is 1048576, past the type's limit of about 32768, so it saturates.
        std::uniform_int_distribution<std::int32_t> stored(-(1 << 20), 1 << 20);
        for (int i = 0; i < kPairs; ++i) {
            std::int32_t l = stored(rng), r = stored(rng);
            // Division by zero is undefined for the integer anchor, so a zero divisor becomes the
            // smallest positive stored value.
            r = r == 0 ? 1 : r;
            left.push_back(DataValue::fromStoredInteger(type, l));
            right.push_back(DataValue::fromStoredInteger(type, r));
            leftInt.push_back(l);
            rightInt.push_back(r);
        }
    }
};

// The static is built on the first call and shared from then on. Each benchmark calls this before
// its loop, so building the operands is not timed.
const Operands& operands() {
    static const Operands sOperands;
    return sOperands;
}

// Works on the stored integers without rescaling, so it is a cost anchor and does not give the
// fixed-point answer. 1.5 * 2.0 is 98304 * 131072 = 12884901888, which would still need dividing
// by 65536 to give the stored form of 3.0.
std::int64_t hostOp(ArithOp aOp, std::int64_t aLeft, std::int64_t aRight) {
    switch (aOp) {
    case ArithOp::Add:
        return aLeft + aRight;
    case ArithOp::Minus:
        return aLeft - aRight;
    case ArithOp::Mul:
        return aLeft * aRight;
    case ArithOp::Div:
        return aLeft / aRight;
    }
    return 0;
}

// Mirrors hostOp on fixed-point values. aType is the type of the result; the benchmarks pass the
// operands' own type, so a product has to be brought back to 16 fraction bits.
DataValue valueOp(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                  const MathMode& aMode) {
    switch (aOp) {
    case ArithOp::Add:
        return aLeft.add(aType, aRight, aMode);
    case ArithOp::Minus:
        return aLeft.minus(aType, aRight, aMode);
    case ArithOp::Mul:
        return aLeft.multiplyBy(aType, aRight, aMode);
    case ArithOp::Div:
        return aLeft.divideBy(aType, aRight, aMode);
    }
    return DataValue();
}

// The op is a template argument, so the int64_t anchor is one instruction, not a switch.
template <ArithOp Op> void BM_Int64(benchmark::State& aState) {
    const Operands& o = operands();
    int i = 0;
    for (auto _ : aState) {
        std::int64_t r = hostOp(Op, o.leftInt[i], o.rightInt[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

template <ArithOp Op> void BM_HostPath(benchmark::State& aState) {
    const Operands& o = operands();
    int i = 0;
    for (auto _ : aState) {
        DataValue r = valueOp(Op, o.left[i], o.right[i], o.type, o.mode);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

template <ArithOp Op> void BM_ExactPath(benchmark::State& aState) {
    const Operands& o = operands();
    int i = 0;
    for (auto _ : aState) {
        // Calls the exact routine directly with the same operands, result type and mode as
        // BM_HostPath, so the two timings differ by the path taken.
        DataValue r = FXP::detail::exactBinary(Op, o.left[i], o.right[i], o.type, o.mode, nullptr);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

// A cast of the same values to s16 with 8 fraction bits, rounding to nearest and saturating.
void BM_Int64Cast(benchmark::State& aState) {
    const Operands& o = operands();
    int i = 0;
    for (auto _ : aState) {
        // Drops 8 of the 16 fraction bits; adding 128, half of 256, first makes the shift round to
        // nearest. Stored 98432 is 384.5 steps of the new type and becomes 385.
        std::int64_t r = (o.leftInt[i] + 128) >> 8;
        // Operands of at most 2^20 shrink to at most 4096, so the clamp does not change a value
        // here. It stays so that the anchor pays for the range check that a saturating cast needs.
        r = r > 32767 ? 32767 : (r < -32768 ? -32768 : r);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

void BM_HostPathCast(benchmark::State& aState) {
    const Operands& o = operands();
    // The target type is built once outside the loop, while the mode is made anew on each
    // iteration. BM_ExactPathCast does the same, so that cost falls on both sides of the ratio.
    const DataType to = DataType::fixptT(true, 16, -8);
    int i = 0;
    for (auto _ : aState) {
        DataValue r = o.left[i].convert(to, MathMode::nearSaturate());
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

void BM_ExactPathCast(benchmark::State& aState) {
    const Operands& o = operands();
    const DataType to = DataType::fixptT(true, 16, -8);
    int i = 0;
    for (auto _ : aState) {
        DataValue r = FXP::detail::exactConvert(o.left[i], to, MathMode::nearSaturate(), nullptr);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

// The order of the two operands.
void BM_Int64Compare(benchmark::State& aState) {
    const Operands& o = operands();
    int i = 0;
    for (auto _ : aState) {
        // Gives 1, 0 or -1. Comparing stored integers orders the values correctly because both
        // operands have the same scaling.
        int r = (o.leftInt[i] > o.rightInt[i]) - (o.leftInt[i] < o.rightInt[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

void BM_HostPathCompare(benchmark::State& aState) {
    const Operands& o = operands();
    int i = 0;
    for (auto _ : aState) {
        int r = o.left[i].compare(o.right[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

void BM_ExactPathCompare(benchmark::State& aState) {
    const Operands& o = operands();
    int i = 0;
    for (auto _ : aState) {
        int r = FXP::detail::exactCompare(o.left[i], o.right[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kPairs - 1);
    }
}

// Registers one operation for the three paths. The part of the name before the slash and the part
// after it are the keys RatioReporter files the time under, so the prefixes must match the strings
// looked up in Finalize.
#define KRAV_BENCH_OP(op)                                                                                    \
    BENCHMARK_TEMPLATE(BM_Int64, ArithOp::op)->Name("Int64/" #op);                                           \
    BENCHMARK_TEMPLATE(BM_HostPath, ArithOp::op)->Name("HostPath/" #op);                                     \
    BENCHMARK_TEMPLATE(BM_ExactPath, ArithOp::op)->Name("ExactPath/" #op)

KRAV_BENCH_OP(Add);
KRAV_BENCH_OP(Minus);
KRAV_BENCH_OP(Mul);
KRAV_BENCH_OP(Div);
BENCHMARK(BM_Int64Cast)->Name("Int64/Cast");
BENCHMARK(BM_HostPathCast)->Name("HostPath/Cast");
BENCHMARK(BM_ExactPathCast)->Name("ExactPath/Cast");
BENCHMARK(BM_Int64Compare)->Name("Int64/Compare");
BENCHMARK(BM_HostPathCompare)->Name("HostPath/Compare");
BENCHMARK(BM_ExactPathCompare)->Name("ExactPath/Compare");

// Prints the usual table, then the ratios of each operation's time.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& aRuns) override {
        ConsoleReporter::ReportRuns(aRuns);
        for (const Run& r : aRuns) {
            // Skips aggregate rows such as mean and standard deviation, which are not times of a
            // single run. With repetitions each run overwrites the one before, so the last one
            // counts.
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.benchmark_name();
            const auto slash = name.find('/');
            // Splits at the first slash: HostPath/Mul is stored under Mul, then HostPath. The
            // benchmarks share one time unit, so the ratios need no conversion.
            fTimes[name.substr(slash + 1)][name.substr(0, slash)] = r.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nsigned 32-bit fixed point (16 fraction bits), %d operand pairs; CPU time ratios:\n", kPairs);
        std::printf("  %-6s %16s %17s %14s\n", "op", "host / int64_t", "exact / int64_t", "exact / host");
        for (const auto& [op, t] : fTimes) {
            // Looks a path up with count first, because at throws on a missing key and a
            // command-line filter can leave paths out.
            const double anchor = t.count("Int64") ? t.at("Int64") : 0;
            const double host = t.count("HostPath") ? t.at("HostPath") : 0;
            const double exact = t.count("ExactPath") ? t.at("ExactPath") : 0;
            // Both values serve as divisors, so a row needs them above zero. Times of 0.5, 5 and
            // 500 print as 10.0, 1000.0 and 100.0.
            if (anchor > 0 && host > 0)
                std::printf("  %-6s %16.1f %17.1f %14.1f\n", op.c_str(), host / anchor, exact / anchor,
                            exact / host);
        }
        std::printf("  a value takes %zu bytes\n", sizeof(DataValue));
    }

  private:
    // Outer key is the operation and inner key the path. Being ordered maps, they print the rows
    // alphabetically by operation, whatever order the benchmarks ran in.
    std::map<std::string, std::map<std::string, double>> fTimes;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is a mistake and ends
    // the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
