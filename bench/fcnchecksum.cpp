// Function checksums of generated scopes of 10^3 to 10^4 functions: each has two parameters, a local,
// a branch, a loop and calls of the next two functions; every tenth pair calls each other, so the
// search finds cycles throughout. The scope is parsed once; every iteration checksums all functions
// (the functions come out unmarked, so iterations are alike). Items are the IR nodes of the bodies: the
// time per item is the time per node. After the runs the time ratio per 10x more functions is printed
// (10 is linear).
#include "growth.hpp"

#include <string>

#include "krav_xform/dom_core/utility/fcnchecksum.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

std::string generate(int aFcns) {
    std::string t = "scope b {\n  global g: int32 = 3;\n";
    for (int i = 0; i < aFcns; ++i) {
        const std::string id = std::to_string(i);
        t += "  fcn f" + id +
             "(in a: int32, in b: int16, out r: int32) {\n    local t: int32;\n    local k: int32;\n";
        t += "    t = a * " + std::to_string(i % 7 + 1) + " + g;\n";
        t += "    if (t > " + id + ") {\n      t = t - cast<int32>(b);\n    }\n";
        t += "    for (k = 0 : 1 : 3) {\n      t = t + k;\n    }\n";
        std::string calls;
        for (int d = 1; d <= 2; ++d)
            if (i + d < aFcns)
                calls += " + f" + std::to_string(i + d) + "(t, b)";
        // Every tenth function closes a cycle with the one before it.
        if (i % 10 == 9)
            calls += " + f" + std::to_string(i - 1) + "(a, b)";
        t += "    r = t" + calls + ";\n  }\n";
    }
    return t + "}\n";
}

int countNodes(CG::Scope* aScope) {
    int n = 0;
    for (CG::Symbol* s = aScope->head(); s; s = s->next())
        if (CG::Fcn* f = CG::Fcn::cast(s); f && f->cfg())
            for (CG::Node* node = f->cfg()->firstNode(); node; node = node->next())
                ++n;
    return n;
}

void BM_FcnChecksums(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const std::string text = generate(n);
    CG_Ctx* ctx = cg_ctx_create();
    CG::Scope* s = CG::tyxoTest::TextScope::parse(ctx, text).scope();
    const int nodes = countNodes(s);
    MemPool* pool = mempool_create("checksum bench");
    {
        CG::GrowableArray<CG::Fcn*> fcns(pool);
        for (CG::Symbol* sym = s->head(); sym; sym = sym->next())
            if (CG::Fcn* f = CG::Fcn::cast(sym))
                fcns.append(f);
        for (auto _ : aState) {
            CG::GrowableArray<CG::MD5*> sums(pool);
            CG::cg_util_functions_sanity_md5_checksums(&fcns, &sums, pool);
            benchmark::DoNotOptimize(sums.get(0));
            aState.PauseTiming();
            for (int i = 0; i < sums.size(); ++i)
                if (CG::MD5* d = sums.get(i)) {
                    d->~MD5();
                    mempool_recycle(d);
                }
            aState.ResumeTiming();
        }
    }
    aState.SetItemsProcessed(aState.iterations() * nodes);
    aState.counters["nodes"] = nodes;
    mempool_destroy(pool);
    cg_ctx_destroy(ctx);
}

} // namespace

BENCHMARK(BM_FcnChecksums)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "functions");
}
