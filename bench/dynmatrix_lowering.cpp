// Dynamic matrix lowering on generated scopes of 10^2 to 10^4 functions that pass dynamic matrices:
// each function takes a two-dimensional dynamic matrix and gives one back, calls the previous function
// on its input (the first copies it), sets its result's sizes from the callee's, and reads and writes
// elements by linear and by two subscripts. Each function has five statements (the loop counts as one);
// the time per statement is the time per item. Every iteration lowers a freshly parsed scope (the parse
// is not timed). BM_NodeWalk visits every node of the same scope once, the floor the lowering is
// measured against (its time over the walk's, at one size, is the cost per node relative to reading
// it). After the runs the time ratio per 10x more functions is printed (10 is linear).
#include "growth.hpp"

#include <string>

#include "krav_xform/dom_core/lowering/dynamicmatrixtypelowering.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

constexpr int kStmtsPerFcn = 5;
constexpr const char* kDyn = "dynmatrix<double, *4, *3>";
constexpr const char* kDims = "CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(t)";

std::string generate(int aFcns) {
    std::string t = "scope b {\n";
    for (int k = 0; k < aFcns; ++k) {
        const std::string id = std::to_string(k);
        t += "  fcn f" + id + "(in a: " + kDyn + ", in s: double, out r: " + kDyn + ") {\n";
        t += "    local i: int32;\n    local t: " + std::string(kDyn) + ";\n";
        t += k == 0 ? "    t = a;\n" : "    t = f" + std::to_string(k - 1) + "(a, s);\n";
        t += "    *CORE_MATRIX_DIMS_REF<ptr<matrix<int32, 2>>>(&r) = " + std::string(kDims) + ";\n";
        t += "    for (i = 0 : 1 : matval<int32>(" + std::string(kDims) + ", 0) * matval<int32>(" + kDims +
             ", 1) - 1) {\n";
        t += "      *matref<ptr<double>>(&r, i) = matval<double>(t, i) * s;\n    }\n";
        t += "    *matref<ptr<double>>(&r, 1, 2) = matval<double>(t, 2, 1);\n  }\n";
    }
    return t + "}\n";
}

void BM_DynamicMatrixTypeLowering(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const std::string text = generate(n);
    for (auto _ : aState) {
        aState.PauseTiming();
        CG_Ctx* ctx = cg_ctx_create();
        CG::Scope* s = CG::tyxoTest::TextScope::parse(ctx, text).scope();
        aState.ResumeTiming();
        cg_dynamic_matrix_type_lowering_scope(s, nullptr, nullptr, nullptr);
        aState.PauseTiming();
        cg_ctx_destroy(ctx);
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * n * kStmtsPerFcn);
}

void BM_NodeWalk(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Scope* s = CG::tyxoTest::TextScope::parse(ctx, generate(n)).scope();
    for (auto _ : aState) {
        std::size_t typed = 0;
        for (CG::Symbol* sym = s->head(); sym; sym = sym->next())
            if (CG::Fcn* f = CG::Fcn::cast(sym); f && f->cfg())
                for (CG::Node* node = f->cfg()->firstNode(); node; node = node->next())
                    typed += node->type() != nullptr;
        benchmark::DoNotOptimize(typed);
    }
    cg_ctx_destroy(ctx);
    aState.SetItemsProcessed(aState.iterations() * n * kStmtsPerFcn);
}

} // namespace

BENCHMARK(BM_NodeWalk)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicMatrixTypeLowering)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "functions");
}
