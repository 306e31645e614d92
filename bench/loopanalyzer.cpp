// Loop analyzer on generated loop nests of 10^3 to 10^5 statements (10^6 for finding the loops alone,
// which holds about 2.7 GB while it runs): groups of a counted loop holding a counted loop that holds a
// while loop, with straight assignments between them. Each iteration builds an analyzer, finds the
// loops (and, in the second benchmark, reads every statement's references) and destroys it. After the
// runs the time ratio per 10x more statements is printed (10 is linear). BM_TopologicalOrder times the
// graph's topological order alone, the walk over the IR that the loop finder starts with: beyond the last
// cache level (between 10^4 and 10^5 here) it grows with the memory's latency, not with the work.
// BM_NodeListWalk reads only the node list, the floor under that walk on large graphs.
//
// `bench_loopanalyzer --write-c N FILE` writes the same program of N statements as C instead, for the
// comparison with another compiler's loop analysis. `bench_loopanalyzer --builds N K` builds the analyzer
// K times on one program of N statements and prints each build's time and page faults: the first build
// of a process faults its memory in, the later ones take it from the pool's cache.
// `bench_loopanalyzer --references N K` reads every statement's references K times on one program of N
// statements (any N, so that two sizes can be compared by instruction counts) and prints each run's time.
// `bench_loopanalyzer --usedef N` builds that program's use-def chains once and prints their size.
#include "growth.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

constexpr int kVars = 16;

// Both texts of one program; aC selects C. With aArrays (IR only) the assignments in the loops also
// write an element of a matrix and read an element of a vector, for the reference analysis.
std::string generate(int aStatements, bool aC, bool aArrays = false) {
    std::string t;
    auto v = [](int aI) { return "v" + std::to_string(aI % kVars); };
    if (aC) {
        t = "int f(int x) {\n  int i, j";
        for (int k = 0; k < kVars; ++k)
            t += ", " + v(k);
        t += ";\n";
        for (int k = 0; k < kVars; ++k)
            t += "  " + v(k) + " = x + " + std::to_string(k) + ";\n";
    } else {
        t = "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local i: int32;\n    local j: int32;\n";
        if (aArrays)
            t += "    local A: matrix<int32, 10, 10>;\n    local B: matrix<int32, 10>;\n";
        for (int k = 0; k < kVars; ++k)
            t += "    local " + v(k) + ": int32;\n";
    }
    auto assign = [&](int aI) { t += v(aI) + " = " + v(aI * 7 + 1) + " + " + v(aI * 13 + 5) + ";\n"; };
    auto element = [&](int aI, const char* aSubs, const char* aSub) {
        if (aArrays)
            t += std::string("*matref<ptr<int32>>(&A, ") + aSubs + ") = matval<int32>(B, " + aSub + ") + " + v(aI) + ";\n";
        else
            assign(aI);
    };
    int n = 0;
    for (int g = 0; n < aStatements; ++g) {
        const std::string w = v(g);
        if (aC)
            t += "for (i = 0; i <= 9; i += 1) {\n";
        else
            t += "for (i = 0 : 1 : 9) {\n";
        element(n++, "i, 0", "i");
        if (aC)
            t += "for (j = 0; j <= 9; j += 1) {\n";
        else
            t += "for (j = 0 : 1 : 9) {\n";
        element(n++, "i, j", "j");
        t += "while (" + w + " > 0) {\n" + w + " = " + w + " - 1;\n}\n";
        n += 2;
        t += "}\n";
        assign(n++);
        t += "}\n";
        assign(n++);
    }
    t += aC ? "return v0;\n}\n" : "y = v0;\n  }\n}\n";
    return t;
}

// Finds the loops once per iteration. With aCold the caches are emptied of the IR before each run
// (outside the timing), as when the analyzer comes after other work: at every size the IR then comes
// from memory, and the growth shows the work rather than whether the function fits the last cache level.
void loopsRun(benchmark::State& aState, bool aCold) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, false)).findFcn("f");
    std::vector<unsigned char> other(aCold ? std::size_t(96) << 20 : 0); // beyond the last cache level
    long long loops = 0;
    {
        // Once before the timing: the timed builds then find their memory in the pool's cache at every
        // size. At 10^6 the one timed build was otherwise the process's first, which faults all of it in
        // (--builds times that one apart), while at 10^5 it was one of some twenty.
        CG::analysis::LoopAnalyzer la(f, nullptr, nullptr, nullptr);
        la.analyzeLoops();
        benchmark::DoNotOptimize(la.loops().size());
    }
    for (auto _ : aState) {
        if (aCold) {
            aState.PauseTiming();
            for (std::size_t k = 0; k < other.size(); k += 64)
                other[k] = static_cast<unsigned char>(other[k] + 1);
            benchmark::ClobberMemory();
            aState.ResumeTiming();
        }
        CG::analysis::LoopAnalyzer la(f, nullptr, nullptr, nullptr);
        la.analyzeLoops();
        loops += la.loops().size();
    }
    benchmark::DoNotOptimize(loops);
    benchmark::DoNotOptimize(other.data());
    aState.SetItemsProcessed(aState.iterations() * n);
    cg_ctx_destroy(ctx);
}

void BM_LoopAnalyzer(benchmark::State& aState) { loopsRun(aState, false); }
void BM_LoopAnalyzerCold(benchmark::State& aState) { loopsRun(aState, true); }

BENCHMARK(BM_LoopAnalyzer)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopAnalyzerCold)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The graph's topological order alone, which the loop finder starts from.
void BM_TopologicalOrder(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, false)).findFcn("f");
    MemPool* pool = mempool_create("order");
    long long stmts = 0;
    for (auto _ : aState) {
        CG::Array<CG::Stmt*>* top = f->cfg()->topological(pool);
        stmts += top->size();
        poolDelete(top);
    }
    benchmark::DoNotOptimize(stmts);
    aState.SetItemsProcessed(aState.iterations() * n);
    mempool_destroy(pool);
    cg_ctx_destroy(ctx);
}

BENCHMARK(BM_TopologicalOrder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The node list alone, each node's kind read as the order's walk from the list reads it: the part of that
// walk that the memory sets, which no work on the statements can go below.
void BM_NodeListWalk(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, false)).findFcn("f");
    long long stmts = 0;
    for (auto _ : aState) {
        for (const CG::Node* x = f->cfg()->firstNode(); x; x = x->next()) {
            __builtin_prefetch(reinterpret_cast<const char*>(x) + 2048);
            stmts += x->isStmt();
        }
    }
    benchmark::DoNotOptimize(stmts);
    aState.SetItemsProcessed(aState.iterations() * n);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_NodeListWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every loop nest's references, then those of the statements in no loop.
__attribute__((noinline)) void referencesOfAll(CG::analysis::LoopAnalyzer& aLa, CG::Array<CG::Stmt*>* aTop) {
    for (auto it = aLa.loops().iterator(); it.hasCurrent(); it.advance())
        if (!it.current()->parentLoop())
            aLa.analyzeReferences(it.current());
    for (int i = 0; i < aTop->size(); ++i)
        if (!aLa.getLoopDescriptor(aTop->get(i)))
            aLa.analyzeNonLoopStmtRefs(aTop->get(i));
}

// The loops found, then the references of every loop nest and of the statements between them read
// into access descriptors (scalars too), with use-def chains made once beforehand; with aRefsOnly only
// the reference analysis and the destruction of the analyzer are timed.
void referencesRun(benchmark::State& aState, bool aRefsOnly) {
    const int n = static_cast<int>(aState.range(0));
    const bool refsOnly = aRefsOnly;
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, false, true)).findFcn("f");
    auto* ud = new CG::UseDef(f, 3, CG::UseDefParams::WholeVarMode); // goes before the context
    ud->doit();
    MemPool* pool = mempool_create("statements");
    CG::Array<CG::Stmt*>* top = f->cfg()->topological(pool);
    CG::analysis::LoopAnalyzerOptions options;
    options.fCreateAccessesForScalars = true;
    long long accesses = 0;
    {
        // Once before the timing, as for the loops alone: at 10^5 the one timed iteration was otherwise
        // the first build of that size, which faults its memory in (2.5x the later builds' time, see
        // --references).
        CG::analysis::LoopAnalyzer la(f, nullptr, ud, &options);
        la.analyzeLoops();
        referencesOfAll(la, top);
    }
    for (auto _ : aState) {
        if (refsOnly)
            aState.PauseTiming();
        CG::analysis::LoopAnalyzer la(f, nullptr, ud, &options);
        la.analyzeLoops();
        if (refsOnly)
            aState.ResumeTiming();
        referencesOfAll(la, top);
        if (refsOnly)
            aState.PauseTiming();
        for (int i = 0; i < top->size(); ++i)
            accesses += la.getAccessDescListForStmt(top->get(i))->size();
        if (refsOnly)
            aState.ResumeTiming();
    }
    benchmark::DoNotOptimize(accesses);
    aState.SetItemsProcessed(aState.iterations() * n);
    aState.counters["accesses"] = static_cast<double>(accesses) / static_cast<double>(aState.iterations());
    mempool_destroy(pool);
    delete ud;
    cg_ctx_destroy(ctx);
}

void BM_LoopAnalyzerReferences(benchmark::State& aState) { referencesRun(aState, false); }
void BM_ReferencesOnly(benchmark::State& aState) { referencesRun(aState, true); }

BENCHMARK(BM_LoopAnalyzerReferences)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencesOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// aBuilds builds on one function of aStatements statements, one after the other: each one's time, page
// faults and growth of the resident memory, and the context's pools before it and at their high-water
// mark since the context was made.
int timeBuilds(int aStatements, int aBuilds) {
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(aStatements, false)).findFcn("f");
    for (int b = 0; b < aBuilds; ++b) {
        auto residentMB = [] {
            long pages = 0, resident = 0;
            if (FILE* in = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(in, "%ld %ld", &pages, &resident) != 2)
                    resident = 0;
                std::fclose(in);
            }
            return resident * (sysconf(_SC_PAGESIZE) >> 10) >> 10;
        };
        const long resident0 = residentMB();
        rusage r0, r1;
        unsigned long long before = 0, peak = 0;
        cg_ctx_pool_stats(ctx, &before, nullptr);
        getrusage(RUSAGE_SELF, &r0);
        const auto t0 = std::chrono::steady_clock::now();
        {
            CG::analysis::LoopAnalyzer la(f, nullptr, nullptr, nullptr);
            la.analyzeLoops();
            benchmark::DoNotOptimize(la.loops().size());
        }
        const auto t1 = std::chrono::steady_clock::now();
        getrusage(RUSAGE_SELF, &r1);
        cg_ctx_pool_stats(ctx, nullptr, &peak);
        std::printf("build %d: %.2f ms, %ld page faults, resident %+ld MB, pools %llu MB before, high-water mark "
                    "%llu MB\n",
                    b + 1, std::chrono::duration<double, std::milli>(t1 - t0).count(), r1.ru_minflt - r0.ru_minflt,
                    residentMB() - resident0, before >> 20, peak >> 20);
    }
    cg_ctx_destroy(ctx);
    return 0;
}

// The references of every statement read aRuns times, as BM_ReferencesOnly reads them, on a program of
// aStatements statements (any size, for the instruction counts of two sizes): each run's time of the
// reference reading alone and of the analyzer's destruction.
int timeReferences(int aStatements, int aRuns) {
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(aStatements, false, true)).findFcn("f");
    auto* ud = new CG::UseDef(f, 3, CG::UseDefParams::WholeVarMode);
    ud->doit();
    MemPool* pool = mempool_create("statements");
    CG::Array<CG::Stmt*>* top = f->cfg()->topological(pool);
    CG::analysis::LoopAnalyzerOptions options;
    options.fCreateAccessesForScalars = true;
    for (int r = 0; r < aRuns; ++r) {
        long long accesses = 0;
        std::chrono::steady_clock::time_point t0, t1, t2;
        {
            CG::analysis::LoopAnalyzer la(f, nullptr, ud, &options);
            la.analyzeLoops();
            t0 = std::chrono::steady_clock::now();
            referencesOfAll(la, top);
            t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < top->size(); ++i)
                accesses += la.getAccessDescListForStmt(top->get(i))->size();
            t2 = std::chrono::steady_clock::now();
        }
        const auto t3 = std::chrono::steady_clock::now();
        std::printf("run %d: references %.2f ms, destruction %.2f ms, %lld accesses\n", r + 1,
                    std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    std::chrono::duration<double, std::milli>(t3 - t2).count(), accesses);
    }
    mempool_destroy(pool);
    delete ud;
    cg_ctx_destroy(ctx);
    return 0;
}

// The whole-variable chains of the reference program, built once: their time, their size and the
// process's peak. Half the variables are written only inside loops, so each definition of them
// reaches every later read: the chains grow with the square of the program.
int timeUseDef(int aStatements) {
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(aStatements, false, true)).findFcn("f");
    const auto t0 = std::chrono::steady_clock::now();
    auto* ud = new CG::UseDef(f, 3, CG::UseDefParams::WholeVarMode);
    ud->doit();
    const auto t1 = std::chrono::steady_clock::now();
    long long defs = 0, uses = 0;
    for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        for (auto it = ud->defs(n); it.hasCurrent(); it.advance())
            ++defs;
        for (auto it = ud->uses(n); it.hasCurrent(); it.advance())
            ++uses;
    }
    struct rusage r;
    getrusage(RUSAGE_SELF, &r);
    std::printf("use-def of %d statements: %.1f ms, %lld defs entries, %lld uses entries, max resident %ld MB\n",
                aStatements, std::chrono::duration<double, std::milli>(t1 - t0).count(), defs, uses,
                r.ru_maxrss >> 10);
    delete ud;
    cg_ctx_destroy(ctx);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--usedef") == 0)
        return timeUseDef(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--builds") == 0)
        return timeBuilds(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--references") == 0)
        return timeReferences(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--write-c") == 0) {
        FILE* out = std::fopen(argv[3], "w");
        if (!out)
            return 1;
        std::fputs(generate(std::atoi(argv[2]), true).c_str(), out);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
