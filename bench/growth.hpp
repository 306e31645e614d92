#pragma once
// Runs the benchmarks of a size series (names ending in /SIZE) and prints, after them, the time ratio
// between each size and the next (10 per 10x more is linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace benchgrowth {

inline int runAndPrintGrowth(int argc, char** argv, const char* aUnit) {
    class Recorder : public benchmark::ConsoleReporter {
      public:
        std::map<int, double> fSeconds;
        void ReportRuns(const std::vector<Run>& aRuns) override {
            for (const Run& r : aRuns)
                fSeconds[std::stoi(r.benchmark_name().substr(r.benchmark_name().find('/') + 1))] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(aRuns);
        }
    };
    benchmark::Initialize(&argc, argv);
    Recorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (auto it = reporter.fSeconds.begin(); it != reporter.fSeconds.end(); ++it)
        if (auto next = std::next(it); next != reporter.fSeconds.end())
            std::printf("growth %d -> %d %s: x%.2f\n", it->first, next->first, aUnit, next->second / it->second);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchgrowth
