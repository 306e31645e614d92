// The chains the dead code elimination pass leaves with a manager that hands results on: those it was
// given, without what it took away, are then what a new build of the graph gives; where an edit could
// change what the chains leave out, none are left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

#include "chainlines.hpp"
#include "keptchains_fixture.hpp"

namespace {

using namespace CG;
using analysis::AnalysisManager;

using DeadCodeEliminationKeptChainsTest = keptchains::KeptChainsTest;

// The lines of the chains and how many reads they hold with one definition: a list left for a node
// that went counts there.
std::vector<std::string> linesOf(Fcn* aFcn, const UseDef& aChains) {
    std::vector<std::string> out = chainlines::sortedDefsOf(aFcn, aChains);
    int single = 0;
    aChains.forEachUseWithOneDef([&](Node*, Node*) { ++single; });
    out.push_back("reads with one definition: " + std::to_string(single));
    return out;
}

TEST_F(DeadCodeEliminationKeptChainsTest, LeftAsBuiltWhereTheRemovalsChangeNoVariableLeftOut) {
    const keptchains::KeptCase cases[] = {
        {"dead statements of a live block", "    t = a + 1;\n    y = b;\n    t = b * 2;\n    y = t;\n", true},
        {"a dead if", "    t = a;\n    if (a > 0) {\n      t = b;\n      z = b;\n    }\n    y = a;\n", true},
        {"a dead if in a live one",
         "    if (a > 0) {\n      y = b;\n      if (b > 1) {\n        t = a;\n      }\n    }\n    z = y;\n", true},
        {"a dead counted loop", "    for (t = 0 : 1 : 3) {\n      z = a;\n    }\n    y = b;\n", true},
        {"a loop live for its body",
         "    y = 0;\n    for (t = 0 : 1 : 3) {\n      y = y + a;\n      z = b;\n    }\n", true},
        // The call's effects keep it: it stays as a statement of its own, the rest goes.
        {"a call rescued from a dead store", "    t = e(a) + 1;\n    y = b;\n", true},
        {"a call without effects in a dead store", "    t = quiet(a) + 1;\n    y = b;\n", true},
        // Read only in the dead code: once it went, the variable is analysed.
        {"an address taken in dead code", "    local p: ptr<int32>;\n    t = a;\n    p = &t;\n    y = b;\n",
         false},
        // The input's value is read nowhere: it is split from the body's uses.
        {"an input read only after it was set", "    b = 3;\n    y = b;\n", false},
    };
    for (const keptchains::KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = keptchains::paddedScope(
            "  fcn e(in a: int32, out r: int32);\n  fcn quiet(in a: int32, out r: int32);\n",
            "f(in a: int32, in b: int32, out y: int32, out z: int32)", "    local t: int32;\n", c.body);
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(fCtx, text);
        scope.findFcn("quiet")->setEffectsMemento(EffectTools::generateMemento(0, Effect::NEVER));
        Fcn* f = scope.findFcn("f");
        ASSERT_NE(f, nullptr);
        AnalysisManager m(fCtx);
        handOver(m, f);
        const std::uint64_t count = f->cfg()->modCount();
        transform::DeadCodeElimination dce;
        DefaultServices services;
        dce.apply(f, services);
        EXPECT_NE(f->cfg()->modCount(), count); // the padding went
        Ref<UseDef> kept = AnalysisManager::useDefAtHand(f);
        EXPECT_EQ(!kept.isNull(), c.kept);
        if (!kept.isNull()) {
            UseDef fresh(f, UseDefParams::UseDefChains, UseDefParams::AccessPathMode);
            fresh.doit();
            EXPECT_EQ(linesOf(f, *kept), linesOf(f, fresh)) << tyxoTest::IrFcn(f).tyxo();
        }
        m.fcnEnd(f);
    }
}

// Without a manager that hands results on, the pass keeps nothing for the next one.
TEST_F(DeadCodeEliminationKeptChainsTest, NoneLeftWithoutHandOvers) {
    const std::string text = keptchains::paddedScope("", "f(in a: int32, in b: int32, out y: int32, out z: int32)",
                                                     "    local t: int32;\n", "    t = a;\n    y = b;\n");
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(fCtx, text);
    Fcn* f = scope.findFcn("f");
    ASSERT_NE(f, nullptr);
    AnalysisManager m(fCtx);
    m.fcnBegin(f);
    UseDefParams params = keptchains::handOverParams();
    ASSERT_FALSE(AnalysisManager::getUseDef(f, f->cfg()->pool(), params).isNull());
    transform::DeadCodeElimination dce;
    DefaultServices services;
    dce.apply(f, services);
    EXPECT_TRUE(AnalysisManager::useDefAtHand(f).isNull());
    m.fcnEnd(f);
}

} // namespace
