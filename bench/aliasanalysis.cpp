// The points-to analysis of generated scopes of 10^2 to 10^4 pointer assignments: functions of 100
// assignments (addresses, copies, loads, stores through pointers) over 16 pointers, each calling the
// next with two of its pointers, so what the first function's input points to flows along the whole
// chain of functions: the answer (points-to facts) grows about as the square of the functions.
// Measured: the gathering alone, the inclusion-based solve by its work list and by passes over every
// constraint, and the whole run of the analysis object; the pointing-to-DAG build of the same scopes;
// the DAG build of scopes of 10^3 to 10^5 assignments whose functions call the next with pointers to
// their own locals, so the answer grows as the scope (passes, nodes and points-to facts as
// counters); and the alias analysis manager's update on an unchanged scope of 10^2 to 10^4 small
// functions (one lookup per function). After the runs the time ratio per 10x more assignments
// (functions for the update) is printed (10 is linear).
#include "growth.hpp"

#include <string>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/analysis/aliasanalysis/aliasanalysismanager.hpp"
#include "krav_xform/analysis/aliasanalysis/andersenstrategy.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/obj/scope.hpp"

namespace {

constexpr int kPerFcn = 100;

// With aForward a function passes its own input on to the next; without, the address of a local.
std::string generate(int aAssignments, bool aForward = true) {
    const int fcns = aAssignments / kPerFcn > 0 ? aAssignments / kPerFcn : 1;
    std::string t = "scope b {\n";
    auto name = [](int aFcn) { return "f" + std::to_string(aFcn); };
    for (int f = 0; f < fcns; ++f)
        t += "  fcn " + name(f) + "(in a: ptr<int32>, in b: ptr<ptr<int32>>, out r: ptr<int32>);\n";
    int n = 0;
    for (int f = 0; f < fcns; ++f) {
        t += "  fcn " + name(f) + "(in a: ptr<int32>, in b: ptr<ptr<int32>>, out r: ptr<int32>) {\n";
        for (int v = 0; v < 8; ++v)
            t += "    local x" + std::to_string(v) + ": int32;\n";
        for (int v = 0; v < 16; ++v)
            t += "    local p" + std::to_string(v) + ": ptr<int32>;\n";
        for (int v = 0; v < 4; ++v)
            t += "    local pp" + std::to_string(v) + ": ptr<ptr<int32>>;\n";
        if (!aForward)
            t += "    local q0: ptr<int32>;\n    local q1: ptr<int32>;\n    local qq: ptr<ptr<int32>>;\n";
        auto p = [](int aI) { return "p" + std::to_string(aI % 16); };
        auto pp = [](int aI) { return "pp" + std::to_string(aI % 4); };
        t += "    p0 = a;\n    pp0 = b;\n";
        n += 2;
        for (int i = 0; i < kPerFcn - 4 && n < aAssignments; ++i, ++n) {
            switch (i % 6) {
            case 0:
                t += "    " + p(i) + " = &x" + std::to_string(i % 8) + ";\n";
                break;
            case 1:
                t += "    " + p(i) + " = " + p(i * 7 + 3) + ";\n";
                break;
            case 2:
                t += "    " + pp(i) + " = &" + p(i * 5 + 1) + ";\n";
                break;
            case 3:
                t += "    " + p(i) + " = *" + pp(i + 1) + ";\n";
                break;
            case 4:
                t += "    *" + pp(i) + " = " + p(i * 3 + 2) + ";\n";
                break;
            default:
                t += "    r = " + p(i * 11) + ";\n";
                break;
            }
        }
        // The chain: what a function's input points to reaches the next function's input.
        if (!aForward) {
            t += "    q0 = &x0;\n    qq = &q0;\n";
            if (f + 1 < fcns)
                t += "    q1 = " + name(f + 1) + "(q0, qq);\n";
        } else {
            t += "    p2 = p0;\n";
            if (f + 1 < fcns)
                t += "    p1 = " + name(f + 1) + "(p2, pp1);\n";
        }
        t += "    r = p3;\n  }\n";
        n += 3;
    }
    t += "}\n";
    return t;
}

struct Fixture {
    explicit Fixture(int aAssignments, bool aForward = true) : ctx(cg_ctx_create()) {
        scope = CG::tyxoTest::TextScope::parse(ctx, generate(aAssignments, aForward)).scope();
    }
    ~Fixture() { cg_ctx_destroy(ctx); }
    CG_Ctx* ctx;
    CG::Scope* scope;
};

void BM_Gather(benchmark::State& aState) {
    Fixture fx(static_cast<int>(aState.range(0)));
    boost::shared_ptr<CG::AliasTypeManager> manager(new CG::AliasTypeManager(0, 1));
    std::size_t constraints = 0;
    for (auto _ : aState) {
        CG::AliasAnalysisImpl impl(fx.scope->pool(), fx.scope, manager);
        impl.gatherConstraints(0);
        constraints = impl.constraints().size();
    }
    aState.counters["lefts"] = static_cast<double>(constraints);
}

template <bool kWorkList> void solveBench(benchmark::State& aState) {
    Fixture fx(static_cast<int>(aState.range(0)));
    boost::shared_ptr<CG::AliasTypeManager> manager(new CG::AliasTypeManager(0, 1));
    CG::AliasAnalysisImpl impl(fx.scope->pool(), fx.scope, manager);
    impl.gatherConstraints(0);
    double work = 0;
    double facts = 0;
    for (auto _ : aState) {
        CG::AndersenStrategy strategy;
        strategy.initialize(impl);
        if constexpr (kWorkList) {
            strategy.solve(impl);
            work = static_cast<double>(strategy.lastSolveApplications());
        } else {
            strategy.PointerAnalysisStrategy::solve(impl);
            work = strategy.lastSolvePasses();
        }
        facts = 0;
        for (const auto& entry : strategy.getNodes())
            facts += static_cast<double>(
                static_cast<CG::PointsToNodeAndersen*>(entry.second.get())->numPointees());
    }
    aState.counters[kWorkList ? "applications" : "passes"] = work;
    // The size of the answer: points-to facts.
    aState.counters["facts"] = facts;
}

void BM_SolveWorkList(benchmark::State& aState) {
    solveBench<true>(aState);
}
void BM_SolvePasses(benchmark::State& aState) {
    solveBench<false>(aState);
}

void BM_Doit(benchmark::State& aState) {
    Fixture fx(static_cast<int>(aState.range(0)));
    for (auto _ : aState) {
        CG::AliasAnalysis aa(fx.scope);
        benchmark::DoNotOptimize(aa.doit(CG::AliasAnalysis::KeepUnknownsApart, CG::AliasAnalysis::Andersen,
                                         CG::AliasAnalysis::NoDebugInfo, ""));
    }
}

template <bool kForward> void dagBuildBench(benchmark::State& aState) {
    Fixture fx(static_cast<int>(aState.range(0)), kForward);
    boost::shared_ptr<CG::AliasTypeManager> manager(new CG::AliasTypeManager(1, 0));
    CG::AliasAnalysisImpl impl(fx.scope->pool(), fx.scope, manager);
    impl.gatherConstraints(2);
    double passes = 0, nodes = 0, facts = 0, steps = 0;
    for (auto _ : aState) {
        CG::PointingToDAGStrategy strategy;
        strategy.run(impl);
        aState.PauseTiming();
        passes = strategy.lastBuildPasses();
        steps = static_cast<double>(strategy.lastBuildSteps());
        nodes = static_cast<double>(strategy.getDAG().numNodes());
        facts = 0;
        for (const auto& entry : strategy.getDAG().pointingToNodes())
            facts += static_cast<double>(strategy.getPointees(entry.first).size());
        aState.ResumeTiming();
    }
    aState.counters["passes"] = passes;
    aState.counters["nodes"] = nodes;
    aState.counters["facts"] = facts;
    // The solve's work, which grows as the answer does.
    aState.counters["steps"] = steps;
}

void BM_DagBuild(benchmark::State& aState) {
    dagBuildBench<true>(aState);
}
void BM_DagBuildLocal(benchmark::State& aState) {
    dagBuildBench<false>(aState);
}

// N functions of one statement each, reading through a pointer input.
void BM_ManagerUpdateUnchanged(benchmark::State& aState) {
    const int fcns = static_cast<int>(aState.range(0));
    std::string t = "scope u {\n";
    for (int f = 0; f < fcns; ++f)
        t += "  fcn g" + std::to_string(f) + "(in a: ptr<int32>, out r: int32) { r = *a; }\n";
    t += "}\n";
    CG_Ctx* ctx = cg_ctx_create();
    CG::tyxoTest::TextScope::parse(ctx, t);
    CG::AliasAnalysisManager* m = CG::AliasAnalysisManager::createAliasAnalysisManager(ctx);
    for (auto _ : aState)
        m->update(ctx->globalScope());
    aState.counters["computations"] = m->numComputations();
    CG::AliasAnalysisManager::destroyAliasAnalysisManager(ctx);
    cg_ctx_destroy(ctx);
}

BENCHMARK(BM_Gather)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveWorkList)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolvePasses)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Doit)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DagBuild)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DagBuildLocal)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerUpdateUnchanged)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "assignments");
}
