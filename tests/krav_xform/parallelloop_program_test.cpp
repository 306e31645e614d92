// Parallel loops beyond the engine's phases: a body that control can leave other than through the
// loop head (which IR text cannot write: the graph is edited here), the lowering leading such exits
// back to the loop, the private-variable entries over several loops, and the engine's small
// operations (arithmetic, the loop nest's levels, statements on the body's edges, renaming).
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/lowering/parallellooplowering.hpp"
#include "krav_xform/dom_core/lowering/runtimeapi.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tag/irtags.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

// Small functions are parsed from text, changed by the parallel-loop analysis, the lowering or the
// loop engine, and then compared as printed text or as lists of variable names. The fixture holds
// the context and the pool for one test. Parsing stores the scope that the passes are applied to,
// so a test parses before it builds a runtime API or applies a pass. Statements are located by
// their printed form and loops by their position in the graph. The derived fixture edits the graph
// during setup, so its tests start from a body with a second way out.
struct ParLoopFixture : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("parallel-loop test");
    Scope* scope = nullptr;
    // The sets and arrays that live on the pool are locals of the test bodies, so they are gone
    // before the pool is destroyed here. The context goes last, in the reverse of the order of
    // creation.
    ~ParLoopFixture() override {
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    // Each call overwrites scope, so passes applied afterwards work on the text parsed last.
    Fcn* parse(const std::string& aText, const char* aFcn = "f") {
        tyxoTest::IrScope ts = tyxoTest::TextScope::parse(ctx, aText);
        scope = ts.scope();
        return ts.findFcn(aFcn);
    }
    std::string text(Stmt* aStmt) { return PrettyPrinter(ctx, false).stmtText(aStmt); }
    // Matches the whole printed statement, in which a read carries an at sign: the source line "y
    // = t" is looked up as "y = @t". Statements marked for deletion are passed over, and the
    // result is null when nothing matches, so callers check it or rely on the text being there.
    Stmt* find(Fcn* aFcn, const std::string& aText) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (Stmt* s = Stmt::cast(n); s && !s->markedForDeletion() && text(s) == aText)
                return s;
        return nullptr;
    }
    // The counter drops only when the cast succeeds, so other nodes do not use up a position: with
    // aNth 1 the first loop compares 1 with 0 and leaves 0, and the second loop matches. Loops
    // marked for deletion still count, which lets a test ask for such a loop by its old position.
    static ParallelForEntryStmt* parfor(Fcn* aFcn, int aNth = 0) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(n); p && aNth-- == 0)
                return p;
        return nullptr;
    }
    // Joins the names in the order the set yields them, so the expected strings below depend on
    // that order as well as on the contents.
    static std::string names(const IdSet<Var*>& aVars) {
        std::string out;
        for (Var* v : aVars.elements())
            out += (out.empty() ? "" : ",") + std::string(v->name());
        return out;
    }
};

// A loop whose body "if (n > 0) { t = 1; } t = i;" has its true arm leave the loop for the statement
// after it (a break).
struct BreakFixture : ParLoopFixture {
    Fcn* f = nullptr;
    ParallelForEntryStmt* loop = nullptr;
    // The pieces are looked up before any edge moves. A failed assertion here is fatal, so the
    // test body does not run on a half-edited graph.
    void SetUp() override {
        f = parse("scope s {\n  fcn f(in n: int32, out y: int32) {\n    local i: int32;\n    local t: int32;\n"
                  "    t = 0;\n"
                  "    parfor <explicit=1> (&i, range<int32>(0, 1, 9), true, const<int32>(2)) {\n"
                  "      if (n > 0) {\n        t = 1;\n      }\n      t = t + i;\n    }\n    y = t;\n  }\n}\n");
        loop = parfor(f);
        Cfg* cfg = f->cfg();
        Stmt* after = find(f, "y = @t");
        Stmt* leaving = find(f, "t = 1");
        ASSERT_TRUE(after && leaving && loop);
        // The statement after the loop is now reached by two paths, so a merge with two inputs
        // goes in front of it. Input 0 takes the normal loop exit and input 1 the edge out of "t =
        // 1". Moving the loop exit first frees the input of "y = t" that the merge is then
        // connected to.
        MergeStmt* join = cfg->createMerge(2);
        cfg->redirectDst(loop->loopExitEdge(), join, 0);
        cfg->connect(join, 0, after, 0);
        // From here on "t = 1" no longer runs on into "t = t + i", which is left to the iterations
        // where n is not positive.
        cfg->redirectDst(leaving->outEdge(0), join, 1);
        cfg->removeUselessMerges();
        cfg->makeCompact();
    }
};

TEST_F(BreakFixture, ControlLeavingTheBodyIsKindThreeAtTheLoop) {
    // The chains are computed after setup has moved the edges, so they describe the edited control
    // flow and not the parsed one.
    UseDef ud(f, UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode);
    ud.doit();
    IdSet<AssignExpr*> reductions(pool);
    const ParallelStatus s = parallelLoopControlFlowAnalysis(loop, &reductions, nullptr, &ud);
    EXPECT_EQ(s.kind(), ParallelStatus::PARALLEL_CONTROL_FLOW);
    EXPECT_EQ(s.node2(), loop);
    // The body still holds "t = t + i", which has the shape of a sum, yet no reduction is reported
    // for a loop with this status.
    EXPECT_EQ(reductions.size(), 0);
}

TEST_F(BreakFixture, TheLoweringLeadsTheExitBackToTheLoop) {
    lowering::LibzubrtAPI zubrt(scope);
    lowering::LibompAPI omp(scope);
    transform::LowerParallelLoop pass(true, false, false, nullptr, nullptr, zubrt, omp);
    pass.apply(scope, DefaultServices());
    // The exit now joins the back edge: both arms end at the loop head, and the text has a form again.
    const std::string out = emitTyxoFcn(f);
    // The sum stands in an else arm because the true arm does not fall through to it. With n = 1
    // each iteration sets t to 1 and goes on to the next, and y still ends as 1, as it would after
    // leaving in the first iteration. The match includes indentation and braces, so a change in
    // the printer's layout fails it too.
    EXPECT_NE(out.find("    for (i = 0 : 1 : 9) {\n      if (n > 0) {\n        t = 1;\n      } else {\n"
                       "        t = t + i;\n      }\n    }\n    y = t;\n"),
              std::string::npos)
        << out;
}

TEST_F(ParLoopFixture, PrivateVariablesPerLoopAndForTheFunction) {
    Fcn* fcn = parse("scope s {\n  fcn f(in n: int32, out y: int32) {\n    local i: int32;\n    local t: int32;\n"
                     "    local c: int32;\n"
                     "    parfor <explicit=1> (&i, range<int32>(0, 1, 9), true, const<int32>(2)) {\n"
                     "      CORE_PARALLEL_VAR_CLASSIFIER<sharing=3>(&c);\n      t = c + i;\n    }\n"
                     "    parfor (&i, range<int32>(0, 1, 9), true, const<int32>(2)) {\n      t = n;\n    }\n"
                     "    parfor (&i, range<int32>(0, 1, 9), true, const<int32>(2)) {\n      y = n;\n    }\n"
                     "    y = t;\n  }\n}\n");
    // The third loop is marked for deletion: no entry looks at it.
    parfor(fcn, 2)->markForDeletion();
    MultiMap<ParallelForEntryStmt*, Var*> perLoop(pool, 5);
    get_loop_to_private_vars_map(fcn, &perLoop);
    // The lambda below dereferences the arrays it is given, so the test stops here if either loop
    // has no entry.
    ASSERT_TRUE(perLoop.get(parfor(fcn, 0)) && perLoop.get(parfor(fcn, 1)));
    // A loop without an entry answers null, not an empty array.
    EXPECT_EQ(perLoop.get(parfor(fcn, 2)), nullptr);
    auto list = [](GrowableArray<Var*>* aVars) {
        std::string out;
        for (Var* v : *aVars)
            out += (out.empty() ? "" : ",") + std::string(v->name());
        return out;
    };
    // c is shared; t is private in both loops.
    EXPECT_EQ(list(perLoop.get(parfor(fcn, 0))), "t,i");
    EXPECT_EQ(list(perLoop.get(parfor(fcn, 1))), "t,n");
    IdSet<Var*> all(pool);
    get_private_parallel_vars(fcn, &all);
    // The union holds t once although both loops list it. The variable y, assigned only in the
    // loop marked for deletion, does not appear.
    EXPECT_EQ(names(all), "t,i,n");
    // A loop that is not explicitly parallel has no read-only variables, with use-def of its own.
    IdSet<Var*> readOnly(pool);
    get_rd_only_parallel_vars(parfor(fcn, 1), nullptr, &readOnly);
    EXPECT_EQ(readOnly.size(), 0);
    // The same set is filled again; it was empty after the call before, so c can only come from
    // this loop, whose body reads c and never assigns it.
    get_rd_only_parallel_vars(parfor(fcn, 0), nullptr, &readOnly);
    EXPECT_EQ(names(readOnly), "c");
}

TEST(ParallelForOps, Arithmetic) {
    // The result carries no sign, and a zero operand gives the magnitude of the other: 0 and -12
    // give 12. For -12 and -18 the steps on magnitudes are 18 mod 12 = 6 and 12 mod 6 = 0, hence
    // 6. Two zeros give 0, so a caller that divides by the result has to rule that pair out.
    const struct {
        int a, b, gcd;
    } cases[] = {{0, -12, 12}, {12, 18, 6}, {-7, 0, 7}, {-12, -18, 6}, {1, 2147483647, 1}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParallelFor::gcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
    MemPool* pool = mempool_create("ops");
    {
        // The array lives in its own block so that it ends before its pool is destroyed. An empty
        // array counts as all zero, and one nonzero element after a zero is enough to change the
        // answer.
        GrowableArray<int> v(pool);
        EXPECT_TRUE(ParallelFor::allZero(v));
        v.append(0);
        EXPECT_TRUE(ParallelFor::allZero(v));
        v.append(3);
        EXPECT_FALSE(ParallelFor::allZero(v));
    }
    mempool_destroy(pool);
}

TEST_F(ParLoopFixture, LevelsOfTheNestAndTheLoopStatements) {
    Fcn* fcn = parse("scope s {\n  fcn f(in n: int32, out y: int32) {\n    local i: int32;\n    local j: int32;\n"
                     "    local k: int32;\n    local t: int32;\n"
                     "    parfor <explicit=1> (&i, range<int32>(0, 1, 3), true, const<int32>(2)) {\n"
                     "      for (j = 0 : 1 : 3) {\n        for (k = 0 : 1 : 3) {\n          t = i + j + k;\n"
                     "        }\n      }\n    }\n    y = 0;\n  }\n}\n");
    ParallelForEntryStmt* p = parfor(fcn);
    EXPECT_EQ(ParallelFor::firstParallelFor(p), p);
    // The two inner loops are ordinary for loops, so the search for another parallel loop finds
    // none.
    EXPECT_EQ(ParallelFor::nextParallelFor(p), nullptr);
    ParallelFor engine(p);
    engine.buildLoopNest();
    EXPECT_EQ(engine.loopVar()->name(), std::string("i"));
    ParallelFor::LoopDesc* top = engine.topLoop();
    // These size checks are fatal because the next line dereferences the first child.
    ASSERT_EQ(top->fChildren.size(), 1);
    ParallelFor::LoopDesc* mid = *top->fChildren.elements().begin();
    ASSERT_EQ(mid->fChildren.size(), 1);
    ParallelFor::LoopDesc* inner = *mid->fChildren.elements().begin();
    // Depth counts from 1 at the parallel loop: i is at 1, j at 2 and k at 3.
    EXPECT_EQ(inner->fDepth, 3);
    EXPECT_EQ(ParallelFor::inductionVarAtLevel(inner, 1)->name(), std::string("i"));
    EXPECT_EQ(ParallelFor::inductionVarAtLevel(inner, 2)->name(), std::string("j"));
    EXPECT_EQ(ParallelFor::inductionVarAtLevel(inner, 3)->name(), std::string("k"));
    // A level deeper than the nest gives the innermost variable, not null.
    EXPECT_EQ(ParallelFor::inductionVarAtLevel(inner, 5)->name(), std::string("k"));
    // The question is asked of the inner loop: the call is true when the argument encloses the
    // object it is called on. A loop does not enclose itself.
    EXPECT_TRUE(inner->isEnclosingLoop(top));
    EXPECT_FALSE(inner->isEnclosingLoop(inner));
    EXPECT_FALSE(top->isEnclosingLoop(inner));
    // With the j loop as the current one, i counts as an induction variable because its loop lies
    // around j, while k does not because its loop lies inside.
    engine.fCurrentLoop = mid;
    EXPECT_TRUE(engine.isInductionVar(top->fIndexVar));
    EXPECT_FALSE(engine.isInductionVar(inner->fIndexVar));
    bool isConst = false;
    EXPECT_EQ(ParallelFor::constIntValue(p->inData(3), isConst), 2);
    EXPECT_TRUE(isConst);
    // Operand 0 is the address of i, which is no constant. The 0 returned for it looks like a real
    // constant 0, so a caller has to read the flag. The flag was true from the call before, so the
    // check also shows that it is written on this path.
    EXPECT_EQ(ParallelFor::constIntValue(p->inData(0), isConst), 0);
    EXPECT_FALSE(isConst);
}

TEST_F(ParLoopFixture, StatementsOnTheBodyEdgesKeepTheirOrderAndRenamingRewritesPlaces) {
    Fcn* fcn = parse("scope s {\n  fcn f(in n: int32, out y: int32) {\n    local i: int32;\n    local t: int32;\n"
                     "    local u: int32;\n    local v: int32;\n"
                     "    parfor <explicit=1> (&i, range<int32>(0, 1, 3), true, const<int32>(2)) {\n"
                     "      t = i;\n      u = t + 1;\n    }\n    y = 0;\n  }\n}\n");
    ParallelForEntryStmt* p = parfor(fcn);
    Var* t = fcn->localScope()->findByName("t", CG_VAR) ? Var::cast(fcn->localScope()->findByName("t", CG_VAR)) : nullptr;
    Var* v = Var::cast(fcn->localScope()->findByName("v", CG_VAR));
    ASSERT_TRUE(t && v);
    {
        // The nest is not built here: inserting on the body's edges and renaming need nothing
        // beyond the loop entry itself.
        ParallelFor engine(p);
        NodeFactory& nf = engine.fNodeFactory;
        // The constants 1 to 4 record the order of the calls. A later insertion at the entry lands
        // behind the earlier one but still ahead of "t = i", and one at the exit lands behind
        // everything already in the body.
        engine.insertAtBodyEntry(nf.assignExpr(nf.varExpr(v), nf.targetIntConst(1)));
        engine.insertAtBodyEntry(nf.assignExpr(nf.varExpr(v), nf.targetIntConst(2)));
        engine.insertAtBodyExit(nf.assignExpr(nf.varExpr(v), nf.targetIntConst(3)));
        engine.insertAtBodyExit(nf.assignExpr(nf.varExpr(v), nf.targetIntConst(4)));
        // t = i becomes v = i; the read of t in u = t + 1 becomes a read of v.
        engine.replaceVar(Expr::cast(find(fcn, "t = @i")->inData(0)), v, t);
        // The new variable comes before the one it replaces. Renaming touches just the expression
        // passed in, so each statement needs its own call, and this one can still be found under
        // its old text after the first.
        engine.replaceVar(Expr::cast(find(fcn, "u = (@t + 1)")->inData(0)), v, t);
    }
    fcn->cfg()->makeCompact();
    const std::string out = emitTyxoFcn(fcn);
    // The closing brace is part of the match, so nothing may follow "v = 4" in the body.
    EXPECT_NE(out.find("      v = 1;\n      v = 2;\n      v = i;\n      u = v + 1;\n      v = 3;\n      v = 4;\n    }\n"),
              std::string::npos)
        << out;
}

TEST_F(ParLoopFixture, ThreadSpilledLocalsAreThreadPrivate) {
    Fcn* fcn = parse("scope s {\n  fcn f(in n: int32, out y: int32) {\n    local w: int32;\n    local x: int32;\n"
                     "    y = n;\n  }\n}\n");
    // The tag category is registered with the context before the first tag is requested.
    ParallelClassifierTag::ensureCategoryRegistered(ctx);
    ParallelClassifierTag::getOrCreateTag(Var::cast(fcn->localScope()->findByName("w", CG_VAR)))->fThreadSpilled = true;
    ParallelClassifierTag::getOrCreateTag(Var::cast(fcn->localScope()->findByName("x", CG_VAR)))->fThreadSpilled = true;
    lowering::LibzubrtAPI zubrt(scope);
    lowering::LibompAPI omp(scope);
    transform::LowerParallelLoop pass(false, false, false, nullptr, nullptr, zubrt, omp);
    pass.apply(scope, DefaultServices());
    EXPECT_NE(emitTyxoFcn(fcn).find("literal \"#pragma omp threadprivate(w, x)\";\n    y = n;"), std::string::npos)
        << emitTyxoFcn(fcn);
}

} // namespace
