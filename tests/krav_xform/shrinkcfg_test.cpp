// CFG shrinking where krav-opt's pass cannot reach: the mode that keeps every replaced expression as a
// statement of its own (and removes no assignment), an index that the ranges fix at the element count
// of its matrix, and the graph it leaves: whatever its edits let go is freed, and the graph is compact.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/analysis/range/localanalysis.hpp"
#include "krav_xform/dom_core/optimization/shrinkcfgimpl.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using namespace CG;

struct ShrinkCfgCase {
    const char* name;
    const char* fcn; // the text of fcn f
    bool keep;
    const char* present; // in f's text afterwards
    const char* absent;  // not in it (null: nothing checked)
};

std::string shrink(const ShrinkCfgCase& aCase) {
    CG_Ctx* ctx = cg_ctx_create();
    const std::string text = std::string("scope p {\n") + aCase.fcn + "}\n";
    Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    std::string out;
    if (f) {
        ManagedCGPool pool(ctx);
        analysis::range::LocalAnalysis la(f, false);
        la.computeRanges();
        optimization::ShrinkCfgImpl(f, pool.pool(), &la, aCase.keep).run();
        out = emitTyxoFcn(f);
    }
    cg_ctx_destroy(ctx);
    return out;
}

TEST(ShrinkCfg, KeepModeAndIndexBounds) {
    const ShrinkCfgCase cases[] = {
        // A condition of one value is replaced either way; kept, it stays as a statement in front.
        {"condition", "fcn f(in a: uint32, out r: bool) {\n  r = (a & 7u32) < 8u32;\n}\n", false, "r = true;",
         "(a & 7u32) < 8u32;"},
        {"condition kept", "fcn f(in a: uint32, out r: bool) {\n  r = (a & 7u32) < 8u32;\n}\n", true,
         "(a & 7u32) < 8u32;\n    r = true;", nullptr},
        // The value the variable holds already: removed, but not when replaced expressions are kept.
        {"held",
         "fcn f(in a: uint32, out r: uint32) {\n  local v: uint32;\n  v = 5u32;\n  v = 5u32;\n  r = v + "
         "a;\n}\n",
         false, "v = 5u32;\n    r = 5u32 + a;", "v = 5u32;\n    v = 5u32;"},
        {"held kept",
         "fcn f(in a: uint32, out r: uint32) {\n  local v: uint32;\n  v = 5u32;\n  v = 5u32;\n  r = v + "
         "a;\n}\n",
         true, "v = 5u32;\n    v = 5u32;\n    v;", nullptr},
        // An index fixed at the element count is left as it is read; one inside the matrix folds.
        {"index at count",
         "fcn f(in m: matrix<int32, 2>, out r: int32) {\n  local k: int32;\n  k = 2;\n  r = matval<int32>(m, "
         "k);\n}\n",
         false, "matval<int32>(m, k)", nullptr},
        {"index inside",
         "fcn f(in m: matrix<int32, 2>, out r: int32) {\n  local k: int32;\n  k = 1;\n  r = matval<int32>(m, "
         "k);\n}\n",
         false, "matval<int32>(m, 1)", nullptr},
    };
    for (const ShrinkCfgCase& c : cases) {
        const std::string out = shrink(c);
        EXPECT_NE(out.find(c.present), std::string::npos) << c.name << ":\n" << out;
        if (c.absent) {
            EXPECT_EQ(out.find(c.absent), std::string::npos) << c.name << ":\n" << out;
        }
    }
}

// Each way the pass lets nodes go: a tree replaced by a constant (its effects kept in a statement of
// their own, or a dropped choice kept whole), an assignment removed, a check, a call and a mask that give
// way to an operand. The analysis leaves the graph compact, so the pass frees only the nodes it noted
// as it let them go; nothing may be left for a compaction, in either mode.
TEST(ShrinkCfg, LeavesNothingForACompaction) {
    const char* const fcns[] = {
        "fcn f(in a: uint32, out r: uint32) {\n  r = (g(a) & 0u32) + a;\n}\n",
        "fcn f(in a: uint32, out r: uint32) {\n  r = (((a == 0u32) ? g(a) : g(a)) & 0u32) + a;\n}\n",
        "fcn f(in a: uint32, out r: uint32) {\n  local v: uint32;\n  v = 5u32;\n  v = 5u32;\n  r = v + a;\n}\n",
        "fcn f(in a: uint32, out r: uint32) {\n  r = CORE_CHECK<uint32, lo=0, hi=5>(a & 5u32) + 1u32;\n}\n",
        "fcn f(in a: uint32, in b: uint32, out r: uint32) {\n  r = min(a & 7u32, (b & 7u32) + 7u32) + a;\n}\n",
        "fcn f(in a: uint32, out r: uint32) {\n  local x: uint32;\n  x = a & 200u32;\n  r = (x & 255u32) + "
        "(x & 6u32);\n}\n",
    };
    const char* gfcn = "fcn g(in a: uint32, out r: uint32) {\n  r = a + 1u32;\n}\n";
    for (const char* fcn : fcns) {
        for (bool keep : {false, true}) {
            CG_Ctx* ctx = cg_ctx_create();
            const std::string text = std::string("scope p {\n") + gfcn + fcn + "}\n";
            Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
            ASSERT_NE(f, nullptr) << fcn;
            const std::string before = emitTyxoFcn(f);
            {
                ManagedCGPool pool(ctx);
                analysis::range::LocalAnalysis la(f, false);
                la.computeRanges();
                optimization::ShrinkCfgImpl impl(f, pool.pool(), &la, keep);
                impl.run();
                EXPECT_GT(impl.changes(), 0) << fcn;
            }
            EXPECT_NE(emitTyxoFcn(f), before) << fcn;
            EXPECT_FALSE(f->cfg()->hasGarbage()) << (keep ? "kept: " : "") << fcn;
            EXPECT_NE(f->cfg()->compactionMark(), Cfg::kNoCompactionMark) << (keep ? "kept: " : "") << fcn;
            cg_ctx_destroy(ctx);
        }
    }
}

} // namespace
