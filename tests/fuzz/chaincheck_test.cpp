// The runner's check of held chains against a new build: it tells chains kept right through an edit
// from chains a keeper got wrong, also where the wrong ones change no result (a gone read left in them).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "chaincheck.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// u is never read: its statement is what a dead code elimination takes away.
const char* const kText = "scope p {\n"
                          "  fcn f(in a: int32, in b: int32, out y: int32, out z: int32) {\n"
                          "    local t: int32;\n"
                          "    local u: int32;\n"
                          "    t = a + b;\n"
                          "    u = a;\n"
                          "    y = t;\n"
                          "    t = b;\n"
                          "    z = t;\n"
                          "  }\n"
                          "}\n";

class HeldChainsCheck : public ::testing::Test {
  protected:
    void SetUp() override { fCtx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(fCtx); }

    // The statement that prints as aText.
    static SeseStmt* stmt(Fcn* aFcn, const std::string& aText) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (SeseStmt* s = SeseStmt::cast(n); s && !n->markedForDeletion() && cg_pps(s).find(aText) == 0)
                return s;
        return nullptr;
    }
    // The occurrence of aVar in aStmt.
    static VarExpr* occurrence(Fcn* aFcn, SeseStmt* aStmt, const std::string& aVar) {
        for (Node* n = aFcn->cfg()->firstNode(); n && aStmt; n = n->next())
            if (VarExpr* v = VarExpr::cast(n); v && n->rootStmt() == aStmt && v->var() && v->var()->name() == aVar)
                return v;
        return nullptr;
    }

    CG_Ctx* fCtx = nullptr;
};

TEST_F(HeldChainsCheck, TellsChainsKeptThroughAnEditFromWrongOnes) {
    struct Case {
        const char* name;
        std::function<void(Fcn*, UseDef&)> edit;
        const char* difference; // the first one the check reports; "" when the chains must pass
    };
    const Case cases[] = {
        {"as built", [](Fcn*, UseDef&) {}, ""},
        {"a read's edge taken out",
         [](Fcn* f, UseDef& c) {
             Node* read = occurrence(f, stmt(f, "y = @t"), "t");
             c.dropReads(&read, 1);
         },
         "the uses of t = (@a + @b) (t): 0 held, 1 in a new build"},
        {"an edge no build gives",
         [](Fcn* f, UseDef& c) { c.addEdge(occurrence(f, stmt(f, "y = @t"), "t"), occurrence(f, stmt(f, "t = @b"), "t")); },
         "the definitions of y = @t (t): 2 held, 1 in a new build (the held ones name more)"},
        {"a dead statement taken away, its read left in the chains",
         [](Fcn* f, UseDef&) {
             f->cfg()->removeStmt(stmt(f, "u = @a"));
             f->cfg()->makeCompact();
         },
         "the uses of start: 4 held, 3 in a new build (the held ones name more)"},
        {"a dead statement taken away and purged",
         [](Fcn* f, UseDef& c) {
             f->cfg()->removeStmt(stmt(f, "u = @a"));
             c.purgeDeletedNodesAround();
             f->cfg()->makeCompact();
         },
         ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(fCtx, kText);
        Fcn* f = scope.findFcn("f");
        ASSERT_NE(f, nullptr);
        ASSERT_NE(stmt(f, "y = @t"), nullptr);
        ASSERT_NE(occurrence(f, stmt(f, "y = @t"), "t"), nullptr);
        ASSERT_NE(stmt(f, "u = @a"), nullptr);
        const UseDefParams params(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false);
        ManagedCGPool pool(fCtx);
        UseDef held(f, Ref<UseDefParams>(pool.pool(), new (pool.pool()) UseDefParams(params)));
        held.doit();
        k.edit(f, held);
        const std::string d = krav_fuzz::heldChainsDiffer(f, held, params);
        EXPECT_EQ(d, k.difference);
    }
}

} // namespace
