// Statement, ordered node, expression, output-variable, piece and node-list iterators.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_builders.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/iterator/expriterator.hpp"
#include "voxr/iterator/exproutputvariterator.hpp"
#include "voxr/iterator/genericpieceiterator.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/iterator/typednodeiterator.hpp"

namespace cfgtest {
namespace {

using Nodes = std::vector<Node*>;

// Runs the iterators over small graphs and expression trees and compares the nodes they yield, in
// order, with a list written out by hand. Two helpers collect the results: one walks the fixture's
// whole graph in order, filtered by node type, and the other empties an iterator the test has
// already made. Misuse is checked with an assertion recorder, which must exist before the
// offending call; since execution goes on after a report, the tests also check the state the
// iterator is left in.
struct Iterators : CfgFixture {
    template <class T> Nodes ordered() {
        Nodes out;
        for (OrderedCfgNodeIterator<T> it(cfg); it.hasCurrent(); it.advance())
            out.push_back(it.current());
        return out;
    }
    template <class It> static Nodes drain(It& aIt) {
        Nodes out;
        for (; aIt.hasCurrent(); aIt.advance())
            out.push_back(aIt.current());
        return out;
    }
};

TEST_F(Iterators, OrderedOnANullGraphIsEmpty) {
    OrderedCfgNodeIterator<Node> all(nullptr);
    EXPECT_FALSE(all.hasCurrent());
    OrderedCfgNodeIterator<VarExpr> vars(nullptr);
    EXPECT_FALSE(vars.hasCurrent());
}

TEST_F(Iterators, OrderedNodesStatementThenItsTreesInPostOrder) {
    // slot 0: P(A, B); slot 1: leaf C.
    InitStmt* s = cfg->create<InitStmt>(CORE_INIT);
    Expr* a = var();
    Expr* b = cst();
    Expr* p = expr(CORE_MATRIX_REF, {a, b});
    Expr* c = cst();
    s->setInData(0, p);
    s->setInData(1, c);
    cfg->appendStmt(s);
    CommentStmt* next = append("next");
    // The statement comes before its trees, slot 0 before slot 1, and within a tree the operands
    // come before their parent: a, b, p, then c. The graph's own start and end statements are part
    // of the walk.
    Nodes expected{cfg->start(), s, a, b, p, c, next, cfg->end()};
    EXPECT_EQ(ordered<Node>(), expected);
    EXPECT_EQ(ordered<Expr>(), (Nodes{a, b, p, c}));
    // The type filter drops nodes without changing the order of the rest; p is passed over, yet
    // its operand b is still reached.
    EXPECT_EQ(ordered<ConstExpr>(), (Nodes{b, c}));
}

TEST_F(Iterators, OrderedTypedWalkSkipsStatementsWithoutMatches) {
    append("no vars");
    ExprStmt* s1 = assignStmt();
    cfg->appendStmt(s1);
    append("still none");
    ExprStmt* s2 = assignStmt();
    cfg->appendStmt(s2);
    Nodes vars = ordered<VarExpr>();
    // Two variables from each of the two assignments; the size is asserted because the checks
    // below index up to 3.
    ASSERT_EQ(vars.size(), 4u);
    for (Node* v : vars)
        EXPECT_TRUE(VarExpr::isa(v));
    EXPECT_EQ(vars[0]->rootStmt(), s1);
    EXPECT_EQ(vars[3]->rootStmt(), s2);
    EXPECT_EQ(ordered<CallExpr>(), Nodes{});
}

TEST_F(Iterators, OrderedFollowsStatementOrderOverIfAndLoops) {
    IfStmt* s = cfg->insertIf(cfg->startEdge(), read());
    ExprStmt* t = assignStmt();
    cfg->insertStmt(s->trueEdge(), t);
    ForEntryStmt* loop = forLoop(s->falseEdge());
    ExprStmt* body = assignStmt();
    cfg->insertStmt(loop->bodyEntryEdge(), body);
    std::vector<Stmt*> stmts;
    for (Node* n : ordered<Node>())
        if (Stmt* st = Stmt::cast(n))
            stmts.push_back(st);
    // The topological order serves as the reference. The array is allocated in the graph's pool
    // and has to be freed by the caller.
    Array<Stmt*>* topo = cfg->topological(cfg->pool());
    // Asserted, not just expected, since the loop indexes stmts by positions of topo.
    ASSERT_EQ(stmts.size(), static_cast<size_t>(topo->size()));
    for (int i = 0; i < topo->size(); ++i)
        EXPECT_EQ(stmts[i], topo->get(i));
    poolDelete(topo);
}

TEST_F(Iterators, EmptySlotsAndDeletedOperandsNeverBecomeCurrent) {
    InitStmt* s = cfg->create<InitStmt>(CORE_INIT);
    Expr* a = var();
    s->setInData(1, a); // slot 0 stays empty
    cfg->appendStmt(s);
    ExprStmt* s2 = assignStmt();
    cfg->appendStmt(s2);
    AssignExpr* assign = AssignExpr::cast(s2->expr());
    assign->rhs()->markForDeletion();
    Nodes exprs = ordered<Expr>();
    // The marked right-hand side is missing along with everything beneath it, while its parent
    // assignment and its sibling still appear.
    EXPECT_EQ(exprs, (Nodes{a, assign->lhs(), assign}));
}

TEST_F(Iterators, OrderedRefusesClassicAndChainedGraphs) {
    // Each row pairs the two graph flags with the exact reports expected from constructing the
    // iterator. The last row, with neither flag, must produce none.
    struct Row {
        bool classic, chained;
        std::vector<AssertionReport> reports;
    } rows[] = {
        {true,
         false,
         {{"voxr/export/include/voxr/iterator/orderedcfgnodeiterator", 150, "! cfg->isClassic()"}}},
        {false,
         true,
         {{"voxr/export/include/voxr/iterator/orderedcfgnodeiterator", 149, "! cfg->isChained()"}}},
        {false, false, {}},
    };
    for (const Row& r : rows) {
        // Both flags are set afresh for every row, as the rows share one graph and would otherwise
        // inherit the flags of the row before.
        r.classic ? cfg->markClassic() : cfg->markCore();
        cfg->markChained(r.chained);
        // Created after the flags are set and anew for each row, so it holds just what the
        // constructor reports.
        AssertionRecorder rec;
        OrderedCfgNodeIterator<Node> it(cfg);
        EXPECT_EQ(rec.reports(), r.reports);
        // The walk still goes on as written when the handler returns.
        EXPECT_TRUE(it.hasCurrent());
    }
}

TEST_F(Iterators, AdvancePastTheEndIsQuiet) {
    OrderedCfgNodeIterator<Node> it(cfg);
    AssertionRecorder rec;
    while (it.hasCurrent())
        it.advance();
    // One step more than the loop needs: it must neither report nor bring a node back.
    it.advance();
    EXPECT_FALSE(it.hasCurrent());
    EXPECT_TRUE(rec.empty());
}

TEST_F(Iterators, PostOrderResetOnNullIsReported) {
    ExprStmt* s = assignStmt();
    cfg->appendStmt(s);
    ExprPostOrderIterator<Expr> it(s);
    EXPECT_TRUE(it.hasCurrent());
    AssertionRecorder rec;
    // The iterator was in the middle of a walk; after the report it must be empty and not continue
    // with the old statement.
    it.reset(nullptr);
    EXPECT_TRUE(
        rec.contains("voxr/export/include/voxr/iterator/exprpostorderiterator", 145, "aStmt != nullptr"));
    EXPECT_FALSE(it.hasCurrent());
}

TEST_F(Iterators, DeepTreesNeedNoRecursion) {
    Expr* e = cst();
    // Each round wraps the tree in one more unary minus, giving 50000 of them over one constant,
    // so 50001 nodes. A walk using a call frame per level could run out of stack at this depth.
    for (int i = 0; i < 50000; ++i)
        e = expr(CORE_UMINUS, {e});
    ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(e);
    cfg->appendStmt(s);
    EXPECT_EQ(ordered<Expr>().size(), 50001u);
    ExprIterator<Expr> pre(e);
    EXPECT_EQ(drain(pre).size(), 50001u);
}

TEST_F(Iterators, PreOrderWithSkip) {
    // add(mul(a, b), c)
    Expr* a = read();
    Expr* b = cst();
    Expr* mul = expr(CORE_MUL, {a, b});
    Expr* c = cst();
    Expr* add = expr(CORE_ADD, {mul, c});
    ExprIterator<Expr> all(add);
    // Parents come before operands, left to right. The read a has an operand of its own, which
    // follows it directly.
    EXPECT_EQ(drain(all), (Nodes{add, mul, a, a->inData(0), b, c}));
    ExprIterator<Expr> skip(add);
    Nodes seen;
    for (; skip.hasCurrent(); skip.advance()) {
        seen.push_back(skip.current());
        // skipChildren applies to the current node, so it is called while mul is current and
        // before advancing; the next node is then c.
        if (skip.current() == mul)
            skip.skipChildren();
    }
    EXPECT_EQ(seen, (Nodes{add, mul, c}));
    // From a node: the node is not walked and its last operand's tree comes first.
    ExprIterator<Expr> operands(static_cast<Node*>(add));
    // Only the operands of add are taken last first; inside the tree of mul the order is again
    // parent, then left to right.
    EXPECT_EQ(drain(operands), (Nodes{c, mul, a, a->inData(0), b}));
    ExprIterator<ConstExpr> consts(add);
    EXPECT_EQ(drain(consts), (Nodes{b, c}));
}

TEST_F(Iterators, OutputVariables) {
    // a[i] = x  defines a, not i.
    VarExpr* arr = var();
    VarExpr* idx = var();
    // The indexed variable is the first operand; idx is merely read to find the element, so it
    // must not be reported as defined.
    Expr* lhs = expr(CORE_MATRIX_REF, {arr, expr(CORE_DEREF, {idx})});
    AssignExpr* assign = AssignExpr::cast(expr(CORE_ASSIGN, {lhs, read()}));
    ExprOutputVarIterator fromAssign(cfg->pool(), assign);
    EXPECT_EQ(fromAssign.current(), arr);
    fromAssign.advance();
    EXPECT_FALSE(fromAssign.hasCurrent());
    // An exhausted iterator returns null from current, so asking is allowed even at the end.
    EXPECT_EQ(fromAssign.current(), nullptr);
    // The right-hand side of an assignment walks the left-hand side.
    ExprOutputVarIterator fromRhs(cfg->pool(), assign->rhs());
    EXPECT_EQ(fromRhs.current(), arr);
    // [o1, o2] = f(in)
    MultiOutputCallExpr* call = cfg->create<MultiOutputCallExpr>(CORE_MULTI_OUTPUT_CALL);
    // The last two of the four slots are outputs: slot 0 holds the callee, slot 1 the input, and
    // slots 2 and 3 hold o1 and o2.
    call->setNumOutputs(2);
    VarExpr* o1 = var();
    VarExpr* o2 = var();
    call->setInData(0, cst());
    call->setInData(1, read());
    call->setInData(2, o1);
    call->setInData(3, o2);
    ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(call);
    ExprOutputVarIterator outs(cfg->pool(), s);
    std::vector<VarExpr*> got;
    for (; outs.hasCurrent(); outs.advance())
        got.push_back(outs.current());
    EXPECT_EQ(got, (std::vector<VarExpr*>{o1, o2}));
    // Neither a call with outputs nor an assignment, nor consumed by one: nothing.
    ExprOutputVarIterator none(cfg->pool(), expr(CORE_ADD, {read(), cst()}));
    EXPECT_FALSE(none.hasCurrent());
    AssertionRecorder rec;
    // A comment statement is not an expression statement, so it is reported and the iterator stays
    // empty.
    ExprOutputVarIterator wrong(cfg->pool(), static_cast<Stmt*>(comment("c")));
    EXPECT_TRUE(
        rec.contains("voxr/export/include/voxr/iterator/exproutputvariterator", 105, "ExprStmt::isa(s)"));
    EXPECT_FALSE(wrong.hasCurrent());
}

TEST_F(Iterators, Pieces) {
    Expr* add = expr(CORE_ADD, {read()});
    Nodes pieces;
    for (GenericPieceIterator it(add); !(it == GenericPieceIterator::end(add)); ++it)
        pieces.push_back(*it);
    // The add was given one operand but has two slots, and the empty one is yielded as null.
    // Unlike the ordered walk, this iterator leaves the null check to its user.
    EXPECT_EQ(pieces, (Nodes{add->inData(0), nullptr}));
    Expr* leaf = cst();
    EXPECT_TRUE(GenericPieceIterator(leaf) == GenericPieceIterator::end(leaf));
    AssertionRecorder rec;
    GenericPieceIterator bad(nullptr);
    EXPECT_TRUE(rec.contains("voxr/export/include/voxr/iterator/genericpieceiterator", 39,
                             "A nullptr was passed as the container to GenericPieceIterator"));
}

TEST_F(Iterators, TypedNodeList) {
    TypedNodeIterator<CallExpr> none(nullptr);
    EXPECT_FALSE(none.hasCurrent());
    TypedNodeIterator<CallExpr> noCalls(cfg);
    EXPECT_FALSE(noCalls.hasCurrent());
    CommentStmt* c1 = append("1");
    // Creates a constant between the comments, so that the typed walk has a node of another type
    // to step over.
    cst();
    CommentStmt* c2 = append("2");
    CommentStmt* c3 = append("3");
    TypedNodeIterator<CommentStmt> it(cfg);
    EXPECT_EQ(it.current(), c1);
    ++it;
    EXPECT_EQ(it.current(), c2);
    it.seek(c3);
    EXPECT_EQ(it.current(), c3);
    // Seeking works backwards as well, here from c3 to c1.
    it.seek(c1);
    c2->markForDeletion();
    // From c1 the next comment is c2, which is marked, so the step lands on c3.
    it.advanceSkippingDeleted();
    EXPECT_EQ(it.current(), c3);
    it.advance();
    EXPECT_FALSE(it.hasCurrent());
    TypedNodeIterator<SeseStmt> sese(cfg);
    // The filter accepts derived types too: asked for SeseStmt, it yields the comment statement
    // c1.
    EXPECT_EQ(sese.current(), c1);
}

TEST_F(Iterators, StatementRanges) {
    CommentStmt* a = append("a");
    CommentStmt* b = append("b");
    append("c");
    // The range runs from one edge to another: starting on the edge leaving a excludes a itself,
    // and b and c remain.
    StmtIterator between(a->outEdge(), cfg->endEdge());
    Nodes got;
    for (; between.hasCurrent(); between.advance())
        got.push_back(between.current());
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], b);
    // With the same edge at both ends no statement lies between, so the range is empty.
    StmtIterator empty(cfg->endEdge(), cfg->endEdge());
    EXPECT_FALSE(empty.hasCurrent());
}

} // namespace
} // namespace cfgtest
