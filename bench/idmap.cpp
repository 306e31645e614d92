// CG::IdMap against std::unordered_map on the same million pointer keys: put, get, remove and a full
// walk. Keys are pool blocks, as IR objects are; each operation visits them in a shuffled order. After
// the runs the ratio IdMap / std::unordered_map of each operation's time is printed (below 1 is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace {

// Two adaptor structs give both containers the same static operations, and four benchmark
// templates are instantiated with each, so the timed loops are one source for both. A shared key
// set, built on first use, feeds them all, so both containers see the same pointers in the same
// order. The reporter files each time by container and operation, and divides the pairs once the
// runs are over.
constexpr int kKeys = 1000000;

struct Keys {
    MemPool* pool = mempool_create("bench-keys");
    std::vector<void*> insertOrder;
    std::vector<void*> lookupOrder;
    Keys() {
        insertOrder.reserve(kKeys);
        // Only the addresses matter: nothing writes to the blocks, and they stay allocated until
        // the pool is destroyed, which keeps the million keys distinct.
        for (int i = 0; i < kKeys; ++i)
            insertOrder.push_back(mempool_alloc_fast(pool, 48));
        // The fixed seed repeats the same permutations in every process; the second shuffle goes
        // on from the generator's state, so lookups don't follow insertion order.
        std::mt19937 rng(1);
        std::shuffle(insertOrder.begin(), insertOrder.end(), rng);
        lookupOrder = insertOrder;
        std::shuffle(lookupOrder.begin(), lookupOrder.end(), rng);
    }
    ~Keys() { mempool_destroy(pool); }
};

// Built by the first call, which is why a benchmark must reach this once before its timed part.
const Keys& keys() {
    static const Keys sKeys;
    return sKeys;
}

using Id = CG::IdMap<void*, void*>;
using Std = std::unordered_map<void*, void*>;

// Each key is stored as its own value, so summing the values found gives a result that depends on
// every lookup.
void fill(Id& aMap) {
    for (void* k : keys().insertOrder)
        aMap.put(k, k);
}
void fill(Std& aMap) {
    for (void* k : keys().insertOrder)
        aMap.emplace(k, k);
}

// Each container type gets the same four operations.
struct IdOps {
    static constexpr const char* kName = "IdMap";
    struct Holder {
        MemPool* pool = mempool_create("bench-map");
        Id* map = new (mempool_alloc_fast(pool, sizeof(Id))) Id(pool);
        // The map sits in memory of its own pool, so its destructor has to be called by hand, and
        // before the pool goes.
        ~Holder() {
            map->~Id();
            mempool_destroy(pool);
        }
    };
    static Id& get(Holder& aH) { return *aH.map; }
    static void* lookup(const Id& aMap, void* aKey) { return aMap.get(aKey); }
    static bool erase(Id& aMap, void* aKey) { return aMap.remove(aKey); }
    static size_t walk(Id& aMap) {
        size_t sum = 0;
        for (auto it = aMap.iterator(); it.hasCurrent(); it.advance())
            sum += reinterpret_cast<size_t>(it.currentValue());
        return sum;
    }
};

struct StdOps {
    static constexpr const char* kName = "std::unordered_map";
    struct Holder {
        Std map;
    };
    static Std& get(Holder& aH) { return aH.map; }
    static void* lookup(const Std& aMap, void* aKey) {
        auto it = aMap.find(aKey);
        return it == aMap.end() ? nullptr : it->second;
    }
    static bool erase(Std& aMap, void* aKey) { return aMap.erase(aKey) != 0; }
    static size_t walk(Std& aMap) {
        size_t sum = 0;
        for (auto& e : aMap)
            sum += reinterpret_cast<size_t>(e.second);
        return sum;
    }
};

template <class Ops> void BM_Put(benchmark::State& aState) {
    // Builds the keys now, or the first iteration would be charged for a million allocations and
    // two shuffles.
    keys();
    for (auto _ : aState) {
        // Creating the empty container is timed along with the insertions, so any growth on the
        // way counts; only tearing it down is left out.
        auto* h = new typename Ops::Holder;
        fill(Ops::get(*h));
        benchmark::DoNotOptimize(h);
        aState.PauseTiming();
        delete h;
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * kKeys);
}

template <class Ops> void BM_Get(benchmark::State& aState) {
    typename Ops::Holder h;
    fill(Ops::get(h));
    for (auto _ : aState) {
        size_t sum = 0;
        for (void* k : keys().lookupOrder)
            sum += reinterpret_cast<size_t>(Ops::lookup(Ops::get(h), k));
        benchmark::DoNotOptimize(sum);
    }
    aState.SetItemsProcessed(aState.iterations() * kKeys);
}

template <class Ops> void BM_Remove(benchmark::State& aState) {
    keys();
    for (auto _ : aState) {
        // Removal empties the map, so each iteration needs a freshly filled one, prepared with the
        // clock stopped.
        aState.PauseTiming();
        auto* h = new typename Ops::Holder;
        fill(Ops::get(*h));
        aState.ResumeTiming();
        int removed = 0;
        for (void* k : keys().lookupOrder)
            removed += Ops::erase(Ops::get(*h), k);
        benchmark::DoNotOptimize(removed);
        aState.PauseTiming();
        delete h;
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * kKeys);
}

template <class Ops> void BM_Iterate(benchmark::State& aState) {
    typename Ops::Holder h;
    fill(Ops::get(h));
    for (auto _ : aState)
        benchmark::DoNotOptimize(Ops::walk(Ops::get(h)));
    aState.SetItemsProcessed(aState.iterations() * kKeys);
}

#define KRAV_BENCH_BOTH(fn)                                                                                  \
    BENCHMARK_TEMPLATE(fn, IdOps)->Unit(benchmark::kMillisecond);                                            \
    BENCHMARK_TEMPLATE(fn, StdOps)->Unit(benchmark::kMillisecond)

KRAV_BENCH_BOTH(BM_Put);
KRAV_BENCH_BOTH(BM_Get);
KRAV_BENCH_BOTH(BM_Remove);
KRAV_BENCH_BOTH(BM_Iterate);

// Prints the usual table, then the IdMap / std::unordered_map time ratio per operation.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& aRuns) override {
        ConsoleReporter::ReportRuns(aRuns);
        for (const Run& r : aRuns) {
            // With repetitions, the aggregate rows (mean, deviation) would overwrite a measured
            // time; without them the last repetition stays.
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.benchmark_name();
            // BM_Put<IdOps> is cut to BM_Put and filed under fId; the StdOps run gives the same
            // key in fStd, which lets the two be paired.
            const auto open = name.find('<');
            const std::string op = name.substr(0, open);
            (name.find("IdOps") != std::string::npos ? fId : fStd)[op] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nIdMap / std::unordered_map time, %d pointer keys:\n", kKeys);
        // An operation filtered out on either side prints nothing. The offset of 3 drops "BM_", so
        // 30 ms against 60 ms for BM_Put prints as Put 0.50.
        for (const auto& [op, t] : fId)
            if (auto s = fStd.find(op); s != fStd.end() && s->second > 0)
                std::printf("  %-12s %.2f\n", op.c_str() + 3, t / s->second);
    }

  private:
    std::map<std::string, double> fId, fStd;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
