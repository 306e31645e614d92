// Use-def on generated functions: straight-line code and loop nests of 10^3 .. 10^6 statements.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <sys/resource.h>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// Page faults and system time per build, beside the time: a build whose memory comes back as fresh pages
// spends much of its time in the kernel.
struct KernelShare {
    rusage fStart{};
    long fFaults = 0;
    double fSys = 0;
    void start() { getrusage(RUSAGE_SELF, &fStart); }
    void stop() {
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        fFaults += now.ru_minflt - fStart.ru_minflt;
        fSys += (now.ru_stime.tv_sec - fStart.ru_stime.tv_sec) + 1e-6 * (now.ru_stime.tv_usec - fStart.ru_stime.tv_usec);
    }
    void report(benchmark::State& aState) const {
        const double n = static_cast<double>(aState.iterations());
        aState.counters["faults"] = benchmark::Counter(static_cast<double>(fFaults) / n);
        aState.counters["sys_ms"] = benchmark::Counter(1e3 * fSys / n);
    }
};

struct Generated {
    CG_Ctx* ctx = cg_ctx_create();
    Fcn* fcn = nullptr;
    Cfg* cfg = nullptr;
    std::vector<Var*> vars;

    explicit Generated(int aNumVars) {
        TypeFactory types(ctx);
        FcnBuilder b(ctx->rootScope(), "gen");
        b.createInput(types.doubleType(), "in");
        b.createOutput(types.doubleType(), "out");
        fcn = b.create();
        for (int i = 0; i < aNumVars; ++i)
            vars.push_back(fcn->createLocalVar(types.doubleType(), nullptr));
        fcn->setCfg(Cfg::create(ctx));
        cfg = fcn->cfg();
    }
    ~Generated() { cg_ctx_destroy(ctx); }

    VarExpr* ref(Var* aVar) {
        VarExpr* v = cfg->create<VarExpr>(CORE_VAR);
        v->setVar(aVar);
        return v;
    }
    Expr* read(Var* aVar) {
        Expr* d = Expr::cast(cfg->createNode(CORE_DEREF));
        d->setInData(0, ref(aVar));
        return d;
    }
    // vars[k] = vars[k-1] + vars[k-2], on aEdge; with aFresh the first two read constants instead, so
    // that nothing is read before it is written.
    void assign(int aK, Edge* aEdge, bool aFresh = false) {
        const int n = static_cast<int>(vars.size());
        Expr* add = Expr::cast(cfg->createNode(CORE_ADD));
        add->setInData(0,
                       aFresh && aK < 1 ? cfg->create<ConstExpr>(CORE_CONST) : read(vars[(aK + n - 1) % n]));
        add->setInData(1,
                       aFresh && aK < 2 ? cfg->create<ConstExpr>(CORE_CONST) : read(vars[(aK + n - 2) % n]));
        Expr* as = Expr::cast(cfg->createNode(CORE_ASSIGN));
        as->setInData(0, ref(vars[aK % n]));
        as->setInData(1, add);
        ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        s->setExpr(as);
        cfg->insertStmt(aEdge, s);
    }
    Expr* range() {
        Expr* v = Expr::cast(cfg->createNode(CORE_MATRIX_VECTOR));
        for (int i = 0; i < 3; ++i)
            v->setInData(i, cfg->create<ConstExpr>(CORE_CONST));
        return v;
    }
};

void straightLine(Generated& aGen, int aStmts) {
    for (int i = 0; i < aStmts; ++i)
        aGen.assign(i, aGen.cfg->endEdge());
}

// Nests of three loops, each innermost body of 8 statements over variables of its own that are
// written before they are read, one nest after another. (Variables shared by all nests would make the
// chains themselves quadratic, since a definition in a loop body never kills on the path that skips
// the loop; variables read before written would be live from the start, so the sets would grow with
// the function.)
void loopNests(Generated& aGen, int aStmts) {
    TypeFactory types(aGen.ctx);
    int placed = 0;
    for (int k = 0; placed < aStmts; ++k) {
        aGen.vars.clear();
        for (int v = 0; v < 8; ++v)
            aGen.vars.push_back(aGen.fcn->createLocalVar(types.doubleType(), nullptr));
        ForEntryStmt* outer = aGen.cfg->insertFor(aGen.cfg->endEdge(), aGen.ref(aGen.vars[0]), aGen.range());
        ForEntryStmt* mid = aGen.cfg->insertFor(outer->bodyEntryEdge(), aGen.ref(aGen.vars[1]), aGen.range());
        ForEntryStmt* inner = aGen.cfg->insertFor(mid->bodyEntryEdge(), aGen.ref(aGen.vars[2]), aGen.range());
        placed += 6;
        // Statements put on one edge stand in the order they were put there.
        Edge* body = inner->bodyEntryEdge();
        for (int i = 0; i < 8 && placed < aStmts; ++i, ++placed)
            aGen.assign(i, body, true);
    }
}

// Passes build the chains of one function again and again; the first build of a process faults its
// memory in, which BM_UseDefFirst measures alone. Here one build goes before the timed ones, so that every
// size is measured in the same state however few iterations it runs.
template <void (*Build)(Generated&, int)> void BM_UseDef(benchmark::State& aState) {
    Generated gen(64);
    Build(gen, static_cast<int>(aState.range(0)));
    {
        UseDef warm(gen.fcn, 3, UseDefParams::WholeVarMode);
        warm.doit();
    }
    KernelShare kernel;
    kernel.start();
    for (auto _ : aState) {
        UseDef ud(gen.fcn, 3, UseDefParams::WholeVarMode);
        ud.doit();
        benchmark::DoNotOptimize(ud.analyzed(gen.vars[0]));
    }
    kernel.stop();
    kernel.report(aState);
    aState.SetComplexityN(aState.range(0));
}

// The chains as the range analysis asks for them (use-def, def-use, def-def as sets where it can, every
// definition killing), as lists and packed: the bytes the chains' pool holds in use after a build of
// lists and after it is packed, the pool's peak in the build measured, and that build's time: lists alone
// (second argument 0), packed after the build (1) or packed as it builds (2).
template <void (*Build)(Generated&, int)> void BM_UseDefPacked(benchmark::State& aState) {
    Generated gen(64);
    Build(gen, static_cast<int>(aState.range(0)));
    const int chains = UseDefParams::UseDefAndDefUseChains | UseDefParams::DefDefChains | UseDefParams::DefDefSets;
    const bool pack = aState.range(1) == 1, packBuilds = aState.range(1) == 2;
    double lists = 0, packed = 0, peak = 0;
    {
        UseDef warm(gen.fcn, chains, UseDefParams::KillingDefMode);
        warm.doit();
        lists = static_cast<double>(mempool_used_bytes(warm.pool()));
        if (!warm.pack())
            aState.SkipWithError("not packed");
        packed = static_cast<double>(mempool_used_bytes(warm.pool()));
    }
    {
        UseDef measured(gen.fcn, chains, UseDefParams::KillingDefMode);
        if (packBuilds)
            measured.packBuilds();
        measured.doit();
        if (pack)
            measured.pack();
        peak = static_cast<double>(mempool_peak(measured.pool()));
    }
    for (auto _ : aState) {
        UseDef ud(gen.fcn, chains, UseDefParams::KillingDefMode);
        if (packBuilds)
            ud.packBuilds();
        ud.doit();
        benchmark::DoNotOptimize(pack && ud.pack());
    }
    aState.counters["lists_MB"] = benchmark::Counter(lists / 1e6);
    aState.counters["packed_MB"] = benchmark::Counter(packed / 1e6);
    aState.counters["peak_MB"] = benchmark::Counter(peak / 1e6);
}

// The first build in a fresh context: nothing freed before it serves its memory.
template <void (*Build)(Generated&, int)> void BM_UseDefFirst(benchmark::State& aState) {
    KernelShare kernel;
    for (auto _ : aState) {
        aState.PauseTiming();
        auto gen = std::make_unique<Generated>(64);
        Build(*gen, static_cast<int>(aState.range(0)));
        kernel.start();
        aState.ResumeTiming();
        {
            UseDef ud(gen->fcn, 3, UseDefParams::WholeVarMode);
            ud.doit();
            benchmark::DoNotOptimize(ud.analyzed(gen->vars[0]));
        }
        aState.PauseTiming();
        kernel.stop();
        gen.reset();
        aState.ResumeTiming();
    }
    kernel.report(aState);
}

} // namespace

BENCHMARK_TEMPLATE(BM_UseDef, straightLine)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_TEMPLATE(BM_UseDef, loopNests)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_TEMPLATE(BM_UseDefPacked, straightLine)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UseDefPacked, loopNests)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UseDefFirst, straightLine)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
