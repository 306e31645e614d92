// Availability queries of the available-expressions iterator, on functions written as IR text: the
// expression that may replace a read (whole variables, members, elements), the same for a variable used
// as an address, the order-of-execution check around calls and globals, and the sets and dump text of a
// function with a barrier on one arm of a join.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "krav_xform/analysis/availableexpressions.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

const char kDecls[] = R"(scope s {
  global gv: int32;
  fcn g(in a: int32, out b: int32);
  fcn pure1(in a: int32, out b: int32);
  fcn wall(in a: int32, out b: int32);
  fcn h(in a: int32, in p: ptr<int32>, out b: int32);
  fcn k(in p: ptr<int32>, out b: int32);
  fcn f(in x: int32, in v: int32, in i: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local t: int32;
    local u: int32;
    local w: int32;
    local st: struct S {a: int32, b: int32};
    local A: matrix<int32, 3, 4>;
)";

struct AvailQuery : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Fcn* f = nullptr;
    UseDef* useDef = nullptr;
    std::vector<Stmt*> stmts; // the expression statements, in order

    ~AvailQuery() override {
        delete useDef;
        cg_ctx_destroy(ctx);
    }
    // Whole-variable chains let the entry reach a read past a write of one member; access paths do not.
    void parse(const std::string& aBody, UseDefParams::Mode aMode = UseDefParams::WholeVarMode) {
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, std::string(kDecls) + aBody + "\n  }\n}\n");
        EffectTools::markAllEffects(text.findFcn("g"), Effect::ALWAYS);
        EffectTools::clearAllEffects(text.findFcn("pure1"));
        Fcn* wall = text.findFcn("wall");
        EffectTools::clearAllEffects(wall);
        wall->setHasMoveBarrier(true);
        EffectTools::clearAllEffects(text.findFcn("h"));
        EffectTools::clearAllEffects(text.findFcn("k"));
        f = text.findFcn("f");
        useDef = new UseDef(f, UseDefParams::UseDefChains, aMode);
        useDef->doit();
        Array<Stmt*>* order = f->cfg()->topological(f->cfg()->pool());
        for (int n = 1; n < order->size(); ++n)
            if (ExprStmt::isa(order->get(n)))
                stmts.push_back(order->get(n));
    }
    AssignExpr* assign(int aStmt) const { return AssignExpr::cast(stmts.at(aStmt)->inData(0)); }
    // The aNth occurrence (pre-order) of the variable named aName in statement aStmt.
    VarExpr* occurrence(int aStmt, const char* aName, int aNth = 0) const {
        std::vector<Node*> work{stmts.at(aStmt)};
        while (!work.empty()) {
            Node* n = work.back();
            work.pop_back();
            VarExpr* v = VarExpr::cast(n);
            if (v && v->var() && v->var()->name() && std::string(v->var()->name()) == aName && aNth-- == 0)
                return v;
            for (int j = n->numInData() - 1; j >= 0; --j)
                if (n->inData(j))
                    work.push_back(n->inData(j));
        }
        return nullptr;
    }
    static void moveTo(AvailableExpressionsIterator& aIt, Stmt* aStmt) {
        for (aIt.reset(); aIt.hasCurrent() && aIt.currentStmt() != aStmt; aIt.advance()) {
        }
        ASSERT_TRUE(aIt.hasCurrent());
    }
    static std::string text(Expr* aExpr) { return aExpr ? nodeToString(aExpr) : std::string("null"); }
};

TEST_F(AvailQuery, ReadOfAWholeVariable) {
    parse("t = a + b; y = t + 1; t = 3; if (x > 0) { t = 4; } y = t;");
    AvailableExpressionsIterator it(f);
    moveTo(it, stmts[1]);
    VarExpr* use = occurrence(1, "t");
    Pair<Expr*, Expr*> found = it.find_available_expr(use, useDef);
    EXPECT_EQ(found.first(), assign(0)->rhs());
    EXPECT_EQ(found.second(), use->outData());
    // Two definitions reach the last read.
    moveTo(it, stmts[4]);
    found = it.find_available_expr(occurrence(4, "t"), useDef);
    EXPECT_EQ(found.first(), nullptr);
    EXPECT_EQ(found.second(), nullptr);
}

// The value written was no longer available, or the use is no read.
TEST_F(AvailQuery, NothingWhenNotAvailableOrNotARead) {
    parse("t = a + b; a = 1; y = t + 1; u = h(v, &t);");
    AvailableExpressionsIterator it(f);
    moveTo(it, stmts[2]);
    EXPECT_EQ(it.find_available_expr(occurrence(2, "t"), useDef).first(), nullptr);
    moveTo(it, stmts[3]);
    Pair<Expr*, Expr*> found = it.find_available_expr(occurrence(3, "t"), useDef);
    EXPECT_EQ(found.first(), nullptr);
    EXPECT_EQ(found.second(), nullptr);
    EXPECT_EQ(it.find_available_expr(nullptr, useDef).first(), nullptr);
}

TEST_F(AvailQuery, MembersMatchByField) {
    parse("*&st->a = x + 1; y = st.a; y = st.b;", UseDefParams::AccessPathMode);
    AvailableExpressionsIterator it(f);
    moveTo(it, stmts[1]);
    Pair<Expr*, Expr*> found = it.find_available_expr(occurrence(1, "st"), useDef);
    EXPECT_EQ(found.first(), assign(0)->rhs()) << text(found.first());
    EXPECT_EQ(found.second(), assign(1)->rhs()) << text(found.second());
    moveTo(it, stmts[2]);
    found = it.find_available_expr(occurrence(2, "st"), useDef);
    EXPECT_EQ(found.first(), nullptr) << text(found.first());
    EXPECT_EQ(found.second(), nullptr);
}

// The chains do not tell elements apart, so the one definition is given: elements match only when
// constant subscripts name the same element.
TEST_F(AvailQuery, ElementsMatchOnlyByEqualConstants) {
    parse("*matref<ptr<int32>>(&A, 1, 2) = x + 1; *matref<ptr<int32>>(&A, 1, 2) = 7;"
          " *matref<ptr<int32>>(&A, 1, 3) = 8; *matref<ptr<int32>>(&A, i, 2) = 9; *matref<ptr<int32>>(&A, 5) = 9;"
          " y = matval<int32>(A, 1, 2);");
    AvailableExpressionsIterator it(f);
    VarExpr* def = occurrence(0, "A");
    UseDef::NodeList one{def, nullptr};
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        moveTo(it, stmts[n]);
        VarExpr* ref = occurrence(n, "A");
        Pair<Expr*, Expr*> found = it.find_available_expr_for_lvalue(ref, UseDef::NodeIterator(&one));
        EXPECT_EQ(found.first(), n == 1 ? assign(0)->rhs() : nullptr) << text(found.first());
        EXPECT_EQ(found.second(), n == 1 ? assign(1)->lhs() : nullptr) << text(found.second());
    }
    // The entry reaches the read as well: no single definition.
    moveTo(it, stmts[5]);
    EXPECT_EQ(it.find_available_expr(occurrence(5, "A"), useDef).first(), nullptr);
}

// As an address the use side matches references, starting at the occurrence itself.
TEST_F(AvailQuery, AddressUses) {
    parse("*&st->a = x + 1; *&st->a = 5; t = x + 1; u = k(&t);");
    AvailableExpressionsIterator it(f);
    VarExpr* def = occurrence(0, "st");
    UseDef::NodeList one{def, nullptr};
    moveTo(it, stmts[1]);
    VarExpr* ref = occurrence(1, "st");
    Pair<Expr*, Expr*> found = it.find_available_expr_for_lvalue(ref, UseDef::NodeIterator(&one));
    EXPECT_EQ(found.first(), assign(0)->rhs());
    EXPECT_EQ(found.second(), ref->outData());

    VarExpr* tdef = occurrence(2, "t");
    UseDef::NodeList whole{tdef, nullptr};
    moveTo(it, stmts[3]);
    VarExpr* tref = occurrence(3, "t");
    found = it.find_available_expr_for_lvalue(tref, UseDef::NodeIterator(&whole));
    EXPECT_EQ(found.first(), assign(2)->rhs());
    EXPECT_EQ(found.second(), tref);

    // Two definitions, or none, give nothing.
    UseDef::NodeList two{tdef, &whole};
    EXPECT_EQ(it.find_available_expr_for_lvalue(tref, UseDef::NodeIterator(&two)).first(), nullptr);
    EXPECT_EQ(it.find_available_expr_for_lvalue(tref, UseDef::NodeIterator()).first(), nullptr);
}

struct OrderCase {
    const char* name;
    const char* body; // statement 0 is the candidate, the read of t in statement 1 the use
    bool available;
};

const OrderCase kOrderCases[] = {
    {"PlainUse", "t = a + b; y = t * 2;", true},
    // Operands of the call the use is passed to are evaluated before it: a bare &a there is harmless.
    {"BareAddressAmongTheCallsOperands", "t = a + b; y = h(t, &a);", true},
    // Inside a nested call it is not: that call may write a.
    {"BareAddressInANestedCall", "t = a + b; y = h(t, k(&a));", false},
    {"BareAddressBesideTheUse", "t = a + b; y = t + k(&a);", false},
    // The value reads several variables: each is looked for, whichever the address names.
    {"BareAddressOfOneOfManyReadsInANestedCall", "t = x + v + i + a + b; y = h(t, k(&a));", false},
    {"BareAddressOfAnotherOfManyReadsBeside", "t = a + b + x + v + i; y = t + k(&x);", false},
    {"GlobalWithAnImpureCallBeside", "t = gv + 1; y = t + g(x);", false},
    {"GlobalWithAPureCallBeside", "t = gv + 1; y = t + pure1(x);", true},
    {"LocalWithAnImpureCallBeside", "t = a + 1; y = t + g(x);", true},
    // The statement's own target is no conflict.
    {"TargetOfTheUsingStatement", "t = y * 2; y = t + 1;", true},
    {"NoLongerAvailable", "t = a + b; b = 2; y = t;", false},
};

class OrderTable : public AvailQuery, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTable, IsAvailable) {
    parse(GetParam().body);
    AvailableExpressionsIterator it(f);
    const int use = static_cast<int>(stmts.size()) - 1;
    moveTo(it, stmts[use]);
    EXPECT_EQ(it.is_available(assign(0), occurrence(use, "t")), GetParam().available) << it.toString();
}

INSTANTIATE_TEST_SUITE_P(Uses, OrderTable, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& aInfo) { return std::string(aInfo.param.name); });

// A query whose candidate's statement lies a short walk up the flow is answered from the statements
// between the two, before any set is solved; a query past the walk's reach solves them all, in the
// middle of the iterator's walk. Each case asks, in order, at statements reading t (or another variable)
// whether the candidate's assignment holds there, once of a fresh iterator of the candidates asked
// about and once of one whose sets are solved. Queries for different candidates walk the same
// statements: what one walk found a statement kills must answer for each candidate by itself.
struct Ask {
    int at;
    bool available;
    int candidate = -1; // the statement of the assignment asked about, when not the case's
    const char* read = "t";
};

struct ReachCase {
    const char* name;
    std::string body;
    int candidate; // the statement of the assignment asked about
    std::vector<Ask> asked;
};

std::string copiesBetween(const char* aBefore, int aCopies, const char* aAfter) {
    std::string s = aBefore;
    for (int i = 0; i < aCopies; ++i)
        s += " u = v;";
    return s + aAfter;
}

const ReachCase kReachCases[] = {
    {"StraightLine", "t = a + b; u = v; y = t;", 0, {{2, true}}},
    {"KilledOnTheWay", "t = a + b; a = 1; y = t;", 0, {{2, false}}},
    {"KilledOnOneArm", "t = a + b; if (x > 0) { a = 1; } else { u = 2; } y = t;", 0, {{3, false}}},
    {"NeitherArmKills", "t = a + b; if (x > 0) { u = 1; } else { u = 2; } y = t;", 0, {{3, true}}},
    // The start reaches the read past the other arm, where the assignment never ran.
    {"AssignedOnOneArm", "t = 0; if (x > 0) { t = a + b; } y = t;", 1, {{2, false}}},
    // Around the loop the read comes again after the write of b.
    {"KilledLaterInTheLoop", "t = a + b; while (x > 0) { y = t; b = y; }", 0, {{1, false}}},
    {"KilledAfterTheLoop", "t = a + b; while (x > 0) { y = t; u = y; } b = 2; y = t;", 0, {{1, true}, {4, false}}},
    // The loop's test may fail at once: the body's assignment does not hold past it on every path.
    {"AssignedInTheLoopOnly", "while (x > 0) { t = a + b; u = t; } y = t;", 0, {{1, true}, {2, false}}},
    // Read before it in the loop: the first time round it has not run.
    {"ReadBeforeItInTheLoop", "while (x > 0) { y = t; t = a + b; }", 1, {{0, false}}},
    // Reads what it writes: it never holds after itself.
    {"ReadsItsTarget", "t = t + a; y = t;", 0, {{1, false}}},
    {"BarrierBetween", "t = x + 1; w = wall(v); y = t;", 0, {{2, false}}},
    {"ImpureCallBetweenForAGlobal", "t = gv + 1; u = g(x); y = t;", 0, {{2, false}}},
    {"PureCallBetweenForAGlobal", "t = gv + 1; u = pure1(x); y = t;", 0, {{2, true}}},
    // The second query is past the walk's reach: the sets are solved there, the arm before it kills
    // and its own arm's set is the one stored at its head; the third is answered from the sets too.
    {"SolvedInTheMiddle", copiesBetween("t = a + b; y = t;", 200, " if (x > 0) { a = 1; } else { w = t; } y = t;"),
     0, {{1, true}, {203, true}, {204, false}}},
    // A plain assignment on the way kills the reader of its target only, whichever is asked first.
    {"AssignmentKillsTheFirstAskedOnly", "t = a + b; w = x + 1; a = 1; y = t; y = w;", 0,
     {{3, false}, {4, true, 1, "w"}}},
    {"AssignmentKillsTheSecondAskedOnly", "t = a + b; w = x + 1; x = 1; y = t; y = w;", 0,
     {{3, true}, {4, false, 1, "w"}}},
    // An impure call kills the candidate reading a global, not the one reading locals.
    {"CallKillsTheSecondAskedOnly", "t = a + b; w = gv + 1; u = g(x); y = t; y = w;", 0,
     {{3, true}, {4, false, 1, "w"}}},
    {"CallKillsTheFirstAskedOnly", "w = gv + 1; t = a + b; u = g(x); y = w; y = t;", 1,
     {{3, false, 0, "w"}, {4, true}}},
    // A loop's statements write its counter alone.
    {"LoopKillsTheReaderOfItsCounter", "t = a + b; w = x + 1; for (a = 0 : 1 : 3) { u = v; } y = w; y = t;", 0,
     {{3, true, 1, "w"}, {4, false}}},
    {"LoopKeepsTheOtherReader", "w = x + 1; t = a + b; for (a = 0 : 1 : 3) { u = v; } y = t; y = w;", 1,
     {{3, false}, {4, true, 0, "w"}}},
};

class ReachTable : public AvailQuery, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(ReachTable, LocalAnswersAreTheSolvedOnes) {
    parse(GetParam().body);
    const auto& asked = GetParam().asked;
    auto candidateOf = [&](const Ask& aAsk) { return assign(aAsk.candidate >= 0 ? aAsk.candidate : GetParam().candidate); };
    // Of a set of candidates nothing is solved before a query needs it.
    PtrSet* candidates = cg_set_create(f->cfg()->pool());
    for (const Ask& a : asked)
        cg_set_insert(candidates, candidateOf(a));
    // Made solved, of the set, and of every candidate solved only where a query needs it.
    enum Made { Solved, OfTheSet, Unsolved };
    for (Made kind : {OfTheSet, Solved, Unsolved}) {
        const bool solvedFirst = kind == Solved;
        std::unique_ptr<AvailableExpressionsIterator> made =
            kind == Solved     ? std::make_unique<AvailableExpressionsIterator>(f)
            : kind == OfTheSet ? std::make_unique<AvailableExpressionsIterator>(f, candidates)
                               : std::make_unique<AvailableExpressionsIterator>(
                                     f, AvailableExpressionsIterator::CandidateFilter(nullptr), nullptr, nullptr);
        AvailableExpressionsIterator& it = *made;
        it.reset();
        std::size_t next = 0;
        for (; it.hasCurrent() && next < asked.size(); it.advance()) {
            const int at = asked[next].at;
            if (it.currentStmt() != stmts.at(at))
                continue;
            EXPECT_EQ(it.is_available(candidateOf(asked[next]), occurrence(at, asked[next].read)), asked[next].available)
                << "statement " << at << (solvedFirst ? ", solved first" : kind == Unsolved ? ", every candidate" : "");
            ++next;
        }
        EXPECT_EQ(next, asked.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Reach, ReachTable, ::testing::ValuesIn(kReachCases),
                         [](const ::testing::TestParamInfo<ReachCase>& aInfo) { return std::string(aInfo.param.name); });

// A statement edited between two queries is walked anew: what it killed before holds no longer.
TEST_F(AvailQuery, LocalAnswersFollowAnEditBetweenQueries) {
    parse("t = a + b; u = v; y = t; y = t;");
    PtrSet* candidates = cg_set_create(f->cfg()->pool());
    cg_set_insert(candidates, assign(0));
    AvailableExpressionsIterator it(f, candidates);
    moveTo(it, stmts[2]);
    EXPECT_TRUE(it.is_available(assign(0), occurrence(2, "t")));
    // u = v becomes a = v, which kills t = a + b.
    NodeFactory nf(f);
    Expr::cast(assign(1)->inData(0))->markAndReplaceWith(nf.varExpr(occurrence(0, "a")->var()));
    moveTo(it, stmts[3]);
    EXPECT_FALSE(it.is_available(assign(0), occurrence(3, "t")));
}

TEST_F(AvailQuery, IsAvailableArguments) {
    parse("t = a + b; y = t;");
    AvailableExpressionsIterator it(f);
    moveTo(it, stmts[1]);
    // Not a candidate: the read itself.
    EXPECT_FALSE(it.is_available(assign(1)->rhs(), occurrence(1, "t")));
    AssertionRecorder rec;
    EXPECT_FALSE(it.is_available(nullptr, occurrence(1, "t")));
    EXPECT_TRUE(rec.contains("aAssignment"));
    EXPECT_FALSE(it.is_available(assign(0), nullptr));
    EXPECT_TRUE(rec.contains("aInsertionPoint"));
}

// A barrier on one arm empties that arm's set; the join keeps what both arms hold.
TEST_F(AvailQuery, BarrierOnOneArmOfAJoin) {
    parse("t = x + 1; u = v; if (x > 0) { w = wall(t); } else { w = v + 2; } y = t;");
    AvailableExpressionsIterator it(f);
    const std::string dump = it.toString();
    EXPECT_EQ(dump, "AvailableExpressions for f:\n"
                    "1: t = (@x + 1)\n"
                    "2: u = @v A:{ 1 }\n"
                    "3: if (@x > 0) A:{ 1-2 }\n"
                    "4: w = wall(@t) A:{ 1-2 }\n"
                    "5: w = (@v + 2) A:{ 1-2 }\n"
                    "6: merge\n"
                    "7: y = @t\n"
                    "8: end A:{ 7 }\n");
}

} // namespace
