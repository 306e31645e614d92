#pragma once
// Runs the benchmarks of a size series (names ending in /SIZE) and prints, after them, the time ratio
// between each size and the next (10 per 10x more is linear); several series are told apart by name.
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
        std::map<std::string, std::map<int, double>> fSeconds;
        void ReportRuns(const std::vector<Run>& aRuns) override {
            for (const Run& r : aRuns) {
                const std::string name = r.benchmark_name();
                const std::size_t slash = name.find('/');
                fSeconds[name.substr(0, slash)][std::stoi(name.substr(slash + 1))] = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(aRuns);
        }
    };
    benchmark::Initialize(&argc, argv);
    Recorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, series] : reporter.fSeconds)
        for (auto it = series.begin(); it != series.end(); ++it)
            if (auto next = std::next(it); next != series.end())
                std::printf("growth%s%s %d -> %d %s: x%.2f\n", reporter.fSeconds.size() > 1 ? " " : "",
                            reporter.fSeconds.size() > 1 ? name.c_str() : "", it->first, next->first, aUnit,
                            next->second / it->second);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchgrowth
