// Available expressions on functions written as IR text: which assignments hold at which statement
// through straight lines, joins and loops, the kills by assignments, calls, barriers and scope ends,
// and the analysis manager's cache of the iterator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "krav_xform/analysis/availableexpressions.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

const char kDecls[] = R"(scope s {
  global gv: int32;
  fcn g(in a: int32, out b: int32);
  fcn pure1(in a: int32, out b: int32);
  fcn wall(in a: int32, out b: int32);
  fcn f(in x: int32, in v: int32, out y: int32) {
    local t: int32;
    local u: int32;
    local w: int32;
    local al: int32 [aliased];
    local st: struct S {a: int32, b: int32};
    local un: union U {a: int32, b: int32};
    local pa: ptr<int32>;
    local pb: ptr<int32>;
    local pc: ptr<int32>;
)";

struct Avail : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~Avail() override { cg_ctx_destroy(ctx); }

    Fcn* parse(const std::string& aBody) {
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, std::string(kDecls) + aBody + "\n  }\n}\n");
        Fcn* g = text.findFcn("g");
        EffectTools::markAllEffects(g, Effect::ALWAYS);
        Fcn* pure = text.findFcn("pure1");
        EffectTools::clearAllEffects(pure);
        Fcn* wall = text.findFcn("wall");
        EffectTools::clearAllEffects(wall);
        wall->setHasMoveBarrier(true);
        return text.findFcn("f");
    }
    // The dump without its title line.
    static std::vector<std::string> rows(const std::string& aDump) {
        std::vector<std::string> out;
        std::size_t pos = aDump.find('\n') + 1;
        while (pos < aDump.size()) {
            std::size_t end = aDump.find('\n', pos);
            out.push_back(aDump.substr(pos, end - pos));
            pos = end + 1;
        }
        return out;
    }
};

struct Case {
    const char* fName;
    const char* fBody;
    std::vector<std::string> fRows; // dump rows from topological index 1
};

const Case kCases[] = {
    {"StraightLine", "t = x + 1; u = t * 2; y = u;", 
     {"1: t = (@x + 1)", "2: u = (@t * 2) A:{ 1 }", "3: y = @u A:{ 1-2 }", "4: end A:{ 1-3 }"}},
    {"SelfIncrementNeverAvailable", "t = t + 1; u = x; y = u;", 
     {"1: t = (@t + 1)", "2: u = @x", "3: y = @u A:{ 2 }", "4: end A:{ 2-3 }"}},
    {"AssignmentKillsReaders", "t = x + 1; u = t * 2; t = v; y = u;", 
     {"1: t = (@x + 1)", "2: u = (@t * 2) A:{ 1 }", "3: t = @v A:{ 1-2 }", "4: y = @u A:{ 1 3 }", "5: end A:{ 1 3-4 }"}},
    {"InputWriteKillsItsReaders", "t = x + 1; u = v; x = 3; y = t;", 
     {"1: t = (@x + 1)", "2: u = @v A:{ 1 }", "3: x = 3 A:{ 1-2 }", "4: y = @t A:{ 2-3 }", "5: end A:{ 2-4 }"}},
    {"IfElseJoinIntersects", "t = x + 1; if (x > 0) { u = v * 2; w = t; } else { u = v * 2; } y = u;", 
     {"1: t = (@x + 1)", "2: if (@x > 0) A:{ 1 }", "3: u = (@v * 2) A:{ 1 }", "4: w = @t A:{ 1 3 }", "5: u = (@v * 2) A:{ 1 }", "6: merge A:{ 1 }", "7: y = @u A:{ 1 }", "8: end A:{ 1 7 }"}},
    {"IfKillOnOneBranch", "t = x + 1; u = v; if (x > 0) { v = 1; } y = t;", 
     {"1: t = (@x + 1)", "2: u = @v A:{ 1 }", "3: if (@x > 0) A:{ 1-2 }", "4: v = 1 A:{ 1-2 }", "5: merge A:{ 1 }", "6: y = @t A:{ 1 }", "7: end A:{ 1 6 }"}},
    {"LoopBodyKillReachesHeader", "t = x + 1; u = v + 2; while (t > 0) { y = u; v = t; } y = t;", 
     {"1: t = (@x + 1)", "2: u = (@v + 2) A:{ 1 }", "3: merge A:{ 1 }", "4: if (@t > 0) A:{ 1 }", "5: y = @u A:{ 1 }", "6: v = @t A:{ 1 5 }", "7: y = @t A:{ 1 }", "8: end A:{ 1 7 }"}},
    {"LoopWithoutKillKeepsSets", "t = x + 1; while (t > 0) { u = t; } y = t;", 
     {"1: t = (@x + 1)", "2: merge A:{ 1 }", "3: if (@t > 0) A:{ 1 }", "4: u = @t A:{ 1 }", "5: y = @t A:{ 1 }", "6: end A:{ 1 5 }"}},
    {"UnknownCallKillsGlobalReaders", "t = x + 1; u = gv + 1; w = g(t); y = t;", 
     {"1: t = (@x + 1)", "2: u = (@gv + 1) A:{ 1 }", "3: w = g(@t) A:{ 1-2 }", "4: y = @t A:{ 1 }", "5: end A:{ 1 4 }"}},
    {"PureCallKillsNothing", "t = x + 1; u = gv + 1; w = pure1(t); y = t;", 
     {"1: t = (@x + 1)", "2: u = (@gv + 1) A:{ 1 }", "3: w = pure1(@t) A:{ 1-2 }", "4: y = @t A:{ 1-3 }", "5: end A:{ 1-4 }"}},
    {"MoveBarrierKillsEverything", "t = x + 1; u = v; w = wall(t); y = t;", 
     {"1: t = (@x + 1)", "2: u = @v A:{ 1 }", "3: w = wall(@t) A:{ 1-2 }", "4: y = @t A:{ 3 }", "5: end A:{ 3-4 }"}},
    {"MoveBarrierInsideAnExpressionKillsEverything", "t = x + 1; u = v; w = wall(t) + 1; y = t;",
     {"1: t = (@x + 1)", "2: u = @v A:{ 1 }", "3: w = (wall(@t) + 1) A:{ 1-2 }", "4: y = @t A:{ 3 }", "5: end A:{ 3-4 }"}},
    {"MoveBarrierInAnArgumentKillsEverything", "t = x + 1; u = v; w = g(wall(t)); y = u;",
     {"1: t = (@x + 1)", "2: u = @v A:{ 1 }", "3: w = g(wall(@t)) A:{ 1-2 }", "4: y = @u", "5: end A:{ 4 }"}},
    {"MoveBarrierOnOneBranchKillsAtTheJoin", "t = x + 1; if (x > 0) { w = wall(t); } y = t;",
     {"1: t = (@x + 1)", "2: if (@x > 0) A:{ 1 }", "3: w = wall(@t) A:{ 1 }", "4: merge", "5: y = @t", "6: end A:{ 5 }"}},
    {"LiteralTextKillsEverything", "t = x + 1; literal \"asm\"; y = t;", 
     {"1: t = (@x + 1)", "2: literal_text A:{ 1 }", "3: y = @t", "4: end A:{ 3 }"}},
    {"PlainCopyOfAliasedVariableIsACandidate", "t = al; u = al + 1; y = t;", 
     {"1: t = @al", "2: u = (@al + 1) A:{ 1 }", "3: y = @t A:{ 1 }", "4: end A:{ 1 3 }"}},
    {"WriteOfAnotherFieldKeepsTheRead", "t = st.a + 1; *&st->b = 2; u = v; y = t;",
     {"1: t = (member_val(@st, .a) + 1)", "2: member_ref(st, .b) = 2 A:{ 1 }", "3: u = @v A:{ 1-2 }",
      "4: y = @t A:{ 1-3 }", "5: end A:{ 1-4 }"}},
    {"WriteOfTheSameFieldKillsTheRead", "t = st.a + 1; *&st->a = 2; y = t;",
     {"1: t = (member_val(@st, .a) + 1)", "2: member_ref(st, .a) = 2 A:{ 1 }", "3: y = @t A:{ 2 }",
      "4: end A:{ 2-3 }"}},
    // The killed read is not the first candidate, nor is the kill the only thing the statements record.
    {"WriteOfAFieldKillsOnlyItsReadAmongOthers", "u = v; w = x; t = st.a + 1; *&st->a = 2; y = t;",
     {"1: u = @v", "2: w = @x A:{ 1 }", "3: t = (member_val(@st, .a) + 1) A:{ 1-2 }",
      "4: member_ref(st, .a) = 2 A:{ 1-3 }", "5: y = @t A:{ 1-2 4 }", "6: end A:{ 1-2 4-5 }"}},
    // A pointer's value read (not dereferenced) may be written through later: its readers go.
    {"ReadOfAPointerKillsItsReaders", "pb = pa; pc = pa; y = x;",
     {"1: pb = @pa", "2: pc = @pa A:{ 1 }", "3: y = @x A:{ 2 }", "4: end A:{ 2-3 }"}},
    // A loop's entry writes its counter: the readers of the counter go there, those of its bounds stay.
    {"LoopCounterWriteKillsItsReaders", "t = u + 1; w = v + 1; for (u = 0 : 1 : v) { y = t; } y = w;",
     {"1: t = (@u + 1)", "2: w = (@v + 1) A:{ 1 }", "3: for u = range(0, 1, @v) A:{ 2 }", "4: for_exit A:{ 2 }",
      "5: y = @t A:{ 2 }", "6: y = @w A:{ 2 }", "7: end A:{ 2 6 }"}},
    {"WriteOfAUnionMemberKillsEveryRead", "t = un.a + 1; *&un->b = 2; y = t;",
     {"1: t = (member_val(@un, .a) + 1)", "2: member_ref(un, .b) = 2 A:{ 1 }", "3: y = @t A:{ 2 }",
      "4: end A:{ 2-3 }"}},
};

class AvailTable : public Avail, public ::testing::WithParamInterface<Case> {};

TEST_P(AvailTable, SetsAtEachStatement) {
    Fcn* f = parse(GetParam().fBody);
    ASSERT_NE(f, nullptr);
    AvailableExpressionsIterator it(f);
    EXPECT_EQ(rows(it.toString()), GetParam().fRows) << it.toString();
}

// Tracking only some candidates (here the plain copies) gives each of them the sets the full analysis
// finds, at every statement; the others are not candidates at all.
TEST_P(AvailTable, FilteredCandidatesHoldWhereTheyDoInTheFullAnalysis) {
    Fcn* f = parse(GetParam().fBody);
    ASSERT_NE(f, nullptr);
    auto copies = [](const Node* aCand) { return AssignExpr::isa(aCand) && DerefExpr::isa(aCand->inData(1)); };
    AvailableExpressionsIterator full(f);
    AvailableExpressionsIterator some(f, copies);
    std::vector<int> inFull;
    for (int k = 0; k < full.numExprs(); ++k)
        if (copies(full.expr(k)))
            inFull.push_back(k);
    ASSERT_EQ(some.numExprs(), static_cast<int>(inFull.size()));
    for (int j = 0; j < some.numExprs(); ++j)
        EXPECT_EQ(some.expr(j), full.expr(inFull[j]));
    for (; full.hasCurrent(); full.advance(), some.advance()) {
        ASSERT_TRUE(some.hasCurrent());
        ASSERT_EQ(some.currentStmt(), full.currentStmt());
        for (int j = 0; j < some.numExprs(); ++j)
            EXPECT_EQ(some.isAvailable(j), full.isAvailable(inFull[j])) << "candidate " << j;
    }
}

// The same with the candidates given as a set (every other one of the full analysis) and the order of
// the statements made by the caller: the iterator walks that order and tracks exactly those.
TEST_P(AvailTable, CandidatesOfASetHoldWhereTheyDoInTheFullAnalysis) {
    Fcn* f = parse(GetParam().fBody);
    ASSERT_NE(f, nullptr);
    AvailableExpressionsIterator full(f);
    PtrSet* chosen = cg_set_create(f->cfg()->pool());
    std::vector<int> inFull;
    for (int k = 1; k < full.numExprs(); k += 2) {
        cg_set_insert(chosen, full.expr(k));
        inFull.push_back(k);
    }
    Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
    AvailableExpressionsIterator some(f, chosen, order);
    ASSERT_EQ(some.numExprs(), static_cast<int>(inFull.size()));
    for (int j = 0; j < some.numExprs(); ++j)
        EXPECT_EQ(some.expr(j), full.expr(inFull[j]));
    for (int i = 0; full.hasCurrent(); full.advance(), some.advance(), ++i) {
        ASSERT_TRUE(some.hasCurrent());
        ASSERT_EQ(some.currentStmt(), order->get(i));
        ASSERT_EQ(some.currentStmt(), full.currentStmt());
        for (int j = 0; j < some.numExprs(); ++j)
            EXPECT_EQ(some.isAvailable(j), full.isAvailable(inFull[j])) << "candidate " << j;
    }
    EXPECT_FALSE(some.hasCurrent());
}

// An analysis that takes the order and what each statement writes from the one before, with nothing
// edited in between, finds the sets its own walk finds, though the one before tracked other candidates
// (the plain copies only).
TEST_P(AvailTable, WritesCarriedFromAnAnalysisOfOtherCandidatesGiveTheSameSets) {
    Fcn* f = parse(GetParam().fBody);
    ASSERT_NE(f, nullptr);
    auto copies = [](const Node* aCand) { return AssignExpr::isa(aCand) && DerefExpr::isa(aCand->inData(1)); };
    AvailableExpressionsCarry carry;
    { AvailableExpressionsIterator first(f, copies, &carry); }
    EXPECT_FALSE(carry.fKillRecords.empty());
    carry.fOrderHolds = true;
    AvailableExpressionsIterator again(f, AvailableExpressionsIterator::CandidateFilter(nullptr), &carry);
    EXPECT_EQ(rows(again.toString()), GetParam().fRows) << again.toString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AvailTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& aInfo) { return std::string(aInfo.param.fName); });

// The iterator's walk gives the sets of the dump; reset starts over with nothing available.
TEST_F(Avail, IteratorWalksTheTopologicalOrder) {
    Fcn* f = parse("t = x + 1; if (x > 0) { u = t; } y = t;");
    AvailableExpressionsIterator it(f);
    ASSERT_EQ(it.numExprs(), 3);
    std::vector<int> counts;
    it.advance();
    it.advance();
    EXPECT_TRUE(it.isAvailable(0));
    it.reset();
    EXPECT_TRUE(StartStmt::isa(it.currentStmt()));
    EXPECT_TRUE(it.current()->isEmpty());
    for (; it.hasCurrent(); it.advance())
        counts.push_back(it.current()->count());
    // start, t =, if, u =, merge, y =, end: u = t holds on one branch only.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 1, 1, 2}));
    EXPECT_EQ(it.expr(0)->rootStmt(), f->cfg()->topological(f->cfg()->pool())->get(1));
}

// What a statement writes is taken from the analysis before unless the caller forgot the statement (or
// all of them) after editing it: here u = v comes to write x, which t = x + 1 reads.
TEST_F(Avail, CarriedWritesFollowTheEditsTheCallerNames) {
    struct EditCase {
        const char* name;
        bool edit;
        bool forgetOne;
        bool forgetAll;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> before{"1: t = (@x + 1)", "2: u = @v A:{ 1 }", "3: y = @t A:{ 1-2 }",
                                          "4: end A:{ 1-3 }"};
    const std::vector<std::string> after{"1: t = (@x + 1)", "2: x = @v A:{ 1 }", "3: y = @t A:{ 2 }",
                                         "4: end A:{ 2-3 }"};
    const EditCase cases[] = {{"unedited", false, false, false, before},
                              {"forgotten", true, true, false, after},
                              {"all forgotten", true, false, true, after}};
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = parse("t = x + 1; u = v; y = t;");
        ASSERT_NE(f, nullptr);
        AvailableExpressionsCarry carry;
        { AvailableExpressionsIterator first(f, AvailableExpressionsIterator::CandidateFilter(nullptr), &carry); }
        Stmt* s = f->cfg()->topological(f->cfg()->pool())->get(2);
        if (c.edit) {
            NodeFactory nf(f);
            Expr* target = Expr::cast(s->inData(0)->inData(0));
            target->markAndReplaceWith(nf.varExpr(f->inputVar(0)));
        }
        if (c.forgetOne)
            carry.forget(s);
        if (c.forgetAll)
            carry.forgetKills();
        carry.fOrderHolds = true;
        AvailableExpressionsIterator again(f, AvailableExpressionsIterator::CandidateFilter(nullptr), &carry);
        AvailableExpressionsIterator fresh(f);
        EXPECT_EQ(rows(fresh.toString()), c.rows);
        EXPECT_EQ(rows(again.toString()), c.rows);
    }
}

// The order is taken from the analysis before where the caller vouches for it: the same graph, or one
// whose statements it took out of their blocks and named. The sets are those of a fresh analysis.
TEST_F(Avail, CarriedOrderIsTheGraphsWithoutTheStatementsTakenOut) {
    for (const bool removes : {false, true}) {
        SCOPED_TRACE(removes ? "one taken out" : "unchanged");
        Fcn* f = parse("t = x + 1; u = v; w = t; y = u;");
        ASSERT_NE(f, nullptr);
        AvailableExpressionsCarry carry;
        { AvailableExpressionsIterator first(f, AvailableExpressionsIterator::CandidateFilter(nullptr), &carry); }
        std::vector<Stmt*> removed;
        if (removes) {
            removed.push_back(f->cfg()->topological(f->cfg()->pool())->get(3));
            f->cfg()->removeStmt(SeseStmt::cast(removed.back()));
            f->cfg()->makeCompact();
        }
        carry.orderWithout(removed);
        AvailableExpressionsIterator again(f, AvailableExpressionsIterator::CandidateFilter(nullptr), &carry);
        Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
        ASSERT_EQ(order->size(), removes ? 5 : 6);
        for (int i = 0; i < order->size(); ++i, again.advance()) {
            ASSERT_TRUE(again.hasCurrent());
            EXPECT_EQ(again.currentStmt(), order->get(i));
        }
        EXPECT_FALSE(again.hasCurrent());
        AvailableExpressionsIterator fresh(f);
        EXPECT_EQ(again.toString(), fresh.toString());
    }
}

// Barriers are flagged on the statements, and a plain statement has the flag cleared again.
TEST_F(Avail, BarrierFlagsAreWrittenIntoTheStatements) {
    Fcn* f = parse("t = x + 1; w = wall(t); y = t;");
    Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
    order->get(1)->setFlags(0x100);
    { AvailableExpressionsIterator it(f); }
    EXPECT_FALSE(order->get(1)->flagsTest(0x100));
    EXPECT_TRUE(order->get(2)->flagsTest(0x100));
    EXPECT_FALSE(order->get(3)->flagsTest(0x100));
}

// A barrier call taken out of its statement (still on the graph's node list until the next compaction)
// no longer makes the statement a barrier.
TEST_F(Avail, ReplacedBarrierCallNoLongerCounts) {
    Fcn* f = parse("t = x + 1; w = wall(t); y = t;");
    Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
    Node* call = nullptr;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (CallExpr::isa(n))
            call = n;
    ASSERT_NE(call, nullptr);
    { AvailableExpressionsIterator it(f); }
    EXPECT_TRUE(order->get(2)->flagsTest(0x100));
    NodeFactory nf(f);
    Expr::cast(call)->markAndReplaceWith(nf.targetIntConst(5));
    AvailableExpressionsIterator it(f);
    EXPECT_FALSE(order->get(2)->flagsTest(0x100));
    EXPECT_EQ(rows(it.toString()), (std::vector<std::string>{"1: t = (@x + 1)", "2: w = 5 A:{ 1 }", "3: y = @t A:{ 1-2 }",
                                                             "4: end A:{ 1-3 }"}));
}

// The barrier marks are left as the analysis before set them only where it found no barrier call, the
// caller vouches for the order and none is to be found now: a call taken out since, or a statement whose
// mark is not the analysis' own (one made since), has its mark written again.
TEST_F(Avail, BarrierMarksAreCarriedOnlyWhereTheyStillHold) {
    struct MarkCase {
        const char* name;
        const char* body;
        bool takeCallOut; // the barrier call of statement 2 goes after the first analysis
        bool orderHolds;
        bool strayMark; // statement 2 comes to bear a mark the first analysis did not set
    };
    const MarkCase cases[] = {{"unedited", "t = x + 1; u = v; y = t;", false, true, false},
                              {"barrier call taken out", "t = x + 1; w = wall(t); y = t;", true, true, false},
                              {"order not vouched for", "t = x + 1; u = v; y = t;", false, false, true}};
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = parse(c.body);
        ASSERT_NE(f, nullptr);
        AvailableExpressionsCarry carry;
        { AvailableExpressionsIterator first(f, AvailableExpressionsIterator::CandidateFilter(nullptr), &carry); }
        Stmt* s = f->cfg()->topological(f->cfg()->pool())->get(2);
        EXPECT_EQ(s->flagsTest(0x100), c.takeCallOut);
        if (c.takeCallOut) {
            Node* call = nullptr;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                if (CallExpr::isa(n))
                    call = n;
            ASSERT_NE(call, nullptr);
            NodeFactory nf(f);
            Expr::cast(call)->markAndReplaceWith(nf.targetIntConst(5));
            carry.forget(s);
        }
        if (c.strayMark)
            s->setFlags(0x100);
        carry.fBarrierCalls = 0; // as a caller that met no barrier call claims
        carry.fOrderHolds = c.orderHolds;
        AvailableExpressionsIterator again(f, AvailableExpressionsIterator::CandidateFilter(nullptr), &carry);
        EXPECT_FALSE(s->flagsTest(0x100));
        AvailableExpressionsIterator fresh(f);
        EXPECT_EQ(again.toString(), fresh.toString());
    }
}

// x = x + 1 is a candidate that never holds: every set stays empty, and the dump shows no set.
TEST_F(Avail, OnlyCandidateNeverHolds) {
    Fcn* f = parse("t = t + 1;");
    AvailableExpressionsIterator it(f);
    EXPECT_EQ(it.numExprs(), 1);
    EXPECT_EQ(rows(it.toString()), (std::vector<std::string>{"1: t = (@t + 1)", "2: end"}));
    EXPECT_TRUE(it.passModRefInfo().isNull());
}

// An initialization is its own candidate; the dump names it by its own statement. Writing the
// initialised variable kills the candidates that read it.
TEST_F(Avail, InitializationIsACandidate) {
    Fcn* f = parse("t = w + 1; y = t;");
    Var* w = cg_var(f->localScope()->findByName("w"));
    ASSERT_NE(w, nullptr);
    NodeFactory nf(f);
    InitStmt* init = nf.initStmt(nf.varExpr(w), nf.targetIntConst(5));
    f->cfg()->insertStmt(f->cfg()->start()->outEdge(0), init);
    Stmt* second = nf.initStmt(nf.varExpr(w), nf.targetIntConst(6));
    f->cfg()->insertStmt(f->cfg()->end()->inEdge(0), SeseStmt::cast(second));
    AvailableExpressionsIterator it(f);
    ASSERT_EQ(it.numExprs(), 4);
    EXPECT_EQ(it.expr(0), init);
    const std::vector<std::string> r = rows(it.toString());
    ASSERT_EQ(r.size(), 5u) << it.toString();
    EXPECT_EQ(r[1].substr(r[1].find(" A:")), " A:{ 1 }");
    EXPECT_EQ(r[3].substr(r[3].find(" A:")), " A:{ 1-3 }");
    // After the second initialization of w, t = w + 1 no longer holds.
    EXPECT_EQ(r[4].substr(r[4].find(" A:")), " A:{ 1 3-4 }");

    // Given as a set, the initializations and the assignment are candidates, each holding where it holds
    // in the full analysis; the set's other nodes (a value, a statement that is no initialization) are not.
    Stmt* read = f->cfg()->end()->pred(0)->pred(0);
    ASSERT_TRUE(ExprStmt::isa(read));
    AssignExpr* readT = AssignExpr::cast(read->inData(0));
    ASSERT_NE(readT, nullptr);
    PtrSet* chosen = cg_set_create(f->cfg()->pool());
    for (const void* n : {static_cast<const void*>(init), static_cast<const void*>(second),
                          static_cast<const void*>(it.expr(1)), static_cast<const void*>(readT->rhs()),
                          static_cast<const void*>(read)})
        cg_set_insert(chosen, n);
    Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
    AvailableExpressionsIterator some(f, chosen, order);
    ASSERT_EQ(some.numExprs(), 3);
    EXPECT_EQ(some.expr(0), init);
    EXPECT_EQ(some.expr(1), it.expr(1));
    EXPECT_EQ(some.expr(2), second);
    for (it.reset(), some.reset(); it.hasCurrent(); it.advance(), some.advance()) {
        ASSERT_TRUE(some.hasCurrent());
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(some.isAvailable(j), it.isAvailable(j == 2 ? 3 : j)) << "candidate " << j;
    }
}

// A function of some thousands of candidates, most of them assignments of constants that nothing kills
// (they stay in every set after them), between branches, loops and writes of the input that kill its
// readers. Sets this full are kept in shared pieces; each candidate must still hold exactly where it
// holds when it is tracked in a small group of its own (a set of one word), and every constant assigned
// on the main line holds at the end.
TEST_F(Avail, LargeSetsHoldWhereSmallGroupsOfTheirCandidatesDo) {
    constexpr int kBlocks = 700;
    std::string text = "scope s {\n  fcn f(in x: int32, out y: int32) {\n    local u: int32;\n";
    for (int b = 0; b < kBlocks; ++b)
        for (int k = 0; k < 4; ++k)
            text += "    local c" + std::to_string(4 * b + k) + ": int32;\n";
    std::vector<std::string> mainLine;
    for (int b = 0; b < kBlocks; ++b) {
        const std::string c = "c" + std::to_string(4 * b);
        const std::string n = std::to_string(b);
        text += "    " + c + " = " + n + ";\n";
        mainLine.push_back(c + " = " + n);
        text += "    u = x + " + n + ";\n";
        if (b % 3 == 0)
            text += "    if (x > " + n + ") { c" + std::to_string(4 * b + 1) + " = " + n + "; } else { c" +
                    std::to_string(4 * b + 2) + " = x * 2; }\n";
        if (b % 5 == 1)
            text += "    while (x < " + n + ") { c" + std::to_string(4 * b + 3) + " = 7; x = x + 1; }\n";
        if (b % 7 == 2)
            text += "    x = " + n + ";\n";
    }
    text += "    y = u;\n  }\n}\n";
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = scope.findFcn("f");
    ASSERT_NE(f, nullptr);
    AvailableExpressionsIterator full(f);
    ASSERT_GT(full.numExprs(), 2000);
    std::vector<std::vector<char>> held; // by statement, by candidate
    for (; full.hasCurrent(); full.advance()) {
        held.emplace_back(full.numExprs());
        for (int k = 0; k < full.numExprs(); ++k)
            held.back()[k] = full.isAvailable(k);
    }
    // At the end, every constant of the main line.
    PrettyPrinter printer(ctx, false, false, false, true, 1);
    int found = 0;
    for (int k = 0; k < full.numExprs(); ++k) {
        const std::string stmt = printer.stmtText(full.expr(k)->rootStmt());
        for (const std::string& m : mainLine)
            if (stmt == m) {
                EXPECT_TRUE(held.back()[k]) << stmt;
                ++found;
            }
    }
    EXPECT_EQ(found, kBlocks);
    constexpr int kGroup = 64;
    Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
    for (int from = 0; from < full.numExprs(); from += kGroup) {
        PtrSet* chosen = cg_set_create(f->cfg()->pool());
        for (int k = from; k < std::min(from + kGroup, full.numExprs()); ++k)
            cg_set_insert(chosen, full.expr(k));
        AvailableExpressionsIterator some(f, chosen, order);
        ASSERT_EQ(some.numExprs(), std::min(kGroup, full.numExprs() - from));
        int mismatches = 0;
        for (std::size_t i = 0; some.hasCurrent(); some.advance(), ++i)
            for (int j = 0; j < some.numExprs(); ++j)
                mismatches += some.isAvailable(j) != static_cast<bool>(held[i][from + j]);
        EXPECT_EQ(mismatches, 0) << "candidates from " << from;
    }
}

// A long straight line of kills that all differ: each candidate t_i reads its own variable v_i, and the
// writes of the v_i come after all of them in order. Before the write of v_j exactly the t_i with i >= j
// hold, and the writes before it: a kill taken from the wrong statement shows at once, however far into
// the function it lies.
TEST_F(Avail, EachOfManyDifferentWritesKillsOnlyItsOwnReader) {
    constexpr int kVars = 1500;
    std::string text = "scope s {\n  fcn f(in x: int32, out y: int32) {\n";
    for (int i = 0; i < kVars; ++i)
        text += "    local v" + std::to_string(i) + ": int32;\n    local t" + std::to_string(i) + ": int32;\n";
    for (int i = 0; i < kVars; ++i)
        text += "    t" + std::to_string(i) + " = v" + std::to_string(i) + " + x;\n";
    for (int i = 0; i < kVars; ++i)
        text += "    v" + std::to_string(i) + " = 0;\n";
    text += "    y = t0;\n  }\n}\n";
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = scope.findFcn("f");
    ASSERT_NE(f, nullptr);
    AvailableExpressionsIterator it(f);
    // Which t_i or which write of v_i each candidate is.
    PrettyPrinter printer(ctx, false, false, false, true, 1);
    std::vector<int> reader(it.numExprs(), -1), write(it.numExprs(), -1);
    for (int k = 0; k < it.numExprs(); ++k) {
        const std::string stmt = printer.stmtText(it.expr(k)->rootStmt());
        if (stmt[0] == 't' || stmt[0] == 'v')
            (stmt[0] == 't' ? reader : write)[k] = std::stoi(stmt.substr(1));
    }
    int writesSeen = 0, mismatches = 0;
    for (; it.hasCurrent(); it.advance()) {
        const std::string stmt = printer.stmtText(it.currentStmt());
        if (stmt.rfind("v", 0) != 0)
            continue;
        const int j = std::stoi(stmt.substr(1));
        ++writesSeen;
        for (int k = 0; k < it.numExprs(); ++k) {
            const bool expected = reader[k] >= 0 ? reader[k] >= j : write[k] >= 0 && write[k] < j;
            mismatches += it.isAvailable(k) != expected;
        }
    }
    EXPECT_EQ(writesSeen, kVars);
    EXPECT_EQ(mismatches, 0);
}

struct AvailManager : Avail {
    CompileTimeEventLog& log = CompileTimeEventLog::instance();
    AvailManager() {
        log.reset();
        log.setRecording(true);
    }
    ~AvailManager() override { log.setRecording(false); }
};

TEST_F(AvailManager, CachedUntilTheGraphChanges) {
    Fcn* f = parse("t = x + 1; u = v; y = t;");
    analysis::AnalysisManager m(ctx);
    m.fcnBegin(f);
    Ref<AvailableExpressionsIterator> first = m.requestAvail();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(log.count(CT_EVENT_AVAIL), 1);
    Ref<AvailableExpressionsIterator> second = analysis::AnalysisManager::getAvail(f, f->cfg()->pool());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(log.count(CT_EVENT_AVAIL_CACHE_HIT), 1);
    EXPECT_EQ(log.count(CT_EVENT_AVAIL), 1);

    // Removing "u = v" is an edit: the next request builds anew, and the old iterator still works.
    Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
    f->cfg()->removeStmt(SeseStmt::cast(order->get(2)));
    Ref<AvailableExpressionsIterator> third = m.requestAvail();
    EXPECT_NE(third.get(), first.get());
    EXPECT_EQ(log.count(CT_EVENT_AVAIL), 2);
    EXPECT_EQ(log.count(CT_EVENT_AVAIL_CACHE_HIT), 1);
    EXPECT_EQ(third->numExprs(), 2);
    EXPECT_EQ(first->numExprs(), 3);

    // With no edit since, the rebuilt iterator is the one answered.
    Ref<AvailableExpressionsIterator> kept = m.requestAvail();
    EXPECT_EQ(kept.get(), third.get());
    EXPECT_EQ(log.count(CT_EVENT_AVAIL_CACHE_HIT), 2);
    m.fcnEnd(f);
    Ref<AvailableExpressionsIterator> none = m.requestAvail();
    EXPECT_TRUE(none.isNull());
}

// Without a manager every request builds a fresh iterator that nobody caches.
TEST_F(AvailManager, WithoutAManagerEachRequestBuilds) {
    Fcn* f = parse("t = x + 1; y = t;");
    Ref<AvailableExpressionsIterator> a = analysis::AnalysisManager::getAvail(f, f->cfg()->pool());
    Ref<AvailableExpressionsIterator> b = analysis::AnalysisManager::getAvail(f, f->cfg()->pool());
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(log.count(CT_EVENT_AVAIL), 2);
    EXPECT_EQ(log.count(CT_EVENT_AVAIL_CACHE_HIT), 0);
}

} // namespace
