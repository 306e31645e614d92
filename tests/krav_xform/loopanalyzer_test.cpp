// Loop analyzer: loop nests found on IR text (counted, while and parallel loops, nests, an irreducible
// cycle, loops left by a branch), edge and body queries, loop fusion, the listing and DOT texts, and what
// destroying the analyzer gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/irhooks.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/symbolicsize.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

struct LoopFixture : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~LoopFixture() override { cg_ctx_destroy(ctx); }

    Fcn* parse(const std::string& aBody) {
        std::string text = "scope s {\n  fcn f(in x: int32, in v: int32, in n: int32, out y: int32) {\n"
                           "    local t: int32;\n    local i: int32;\n    local j: int32;\n" +
                           aBody + "\n  }\n}\n";
        return tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    }
    std::string text(Stmt* aStmt) {
        if (MergeStmt::isa(aStmt) && !AbstractForEntryStmt::isa(aStmt))
            return "merge";
        PrettyPrinter p(ctx, false);
        return p.stmtText(aStmt);
    }
    // The statement whose text is aText (the aNth of them), in topological order.
    Stmt* find(Fcn* aFcn, const std::string& aText, int aNth = 0) {
        MemPool* pool = mempool_create("find");
        Array<Stmt*>* top = aFcn->cfg()->topological(pool);
        Stmt* hit = nullptr;
        for (int i = 0; i < top->size() && !hit; ++i)
            if (text(top->get(i)) == aText && aNth-- == 0)
                hit = top->get(i);
        mempool_destroy(pool);
        return hit;
    }
    // One line per loop in loops() order: kind, depth, header, own statements, parent's header.
    std::vector<std::string> shape(LoopAnalyzer& aLA) {
        std::vector<std::string> out;
        for (auto it = aLA.loops().iterator(); it.hasCurrent(); it.advance()) {
            LoopDesc* l = it.current();
            std::string s = l->loopType() == ForLoopType ? "for" : "while";
            s += " d" + std::to_string(l->depth()) + " [";
            bool first = true;
            for (Stmt* st : l->loopStmts().elements()) {
                s += (first ? "" : " | ") + text(st);
                first = false;
            }
            s += "]";
            if (l->parentLoop())
                s += " in " + text(l->parentLoop()->headerStmt());
            if (l->irreducible())
                s += " irreducible";
            out.push_back(s);
        }
        return out;
    }
};

// Graph edits for shapes the text cannot write: aFrom's out-edge moves to a new in-port of aInto, and
// the merge it left loses that port.
void moveEdge(Fcn* aFcn, Stmt* aFrom, int aOutPort, Stmt* aInto) {
    Edge* e = aFrom->outEdge(aOutPort);
    Stmt* oldDst = e->dst();
    int oldPort = e->dstInIndex();
    aInto->setNumInEdges(aInto->numInEdges() + 1);
    aFcn->cfg()->redirectDst(e, aInto, aInto->numInEdges() - 1);
    if (oldPort == oldDst->numInEdges() - 1)
        oldDst->setNumInEdges(oldDst->numInEdges() - 1);
}

struct NestCase {
    const char* fName;
    const char* fBody;
    std::vector<std::string> fLoops; // loops() order
    // Optional edit: move the out-edge 0 of the statement fFrom into the aNth merge.
    const char* fFrom = nullptr;
    int fIntoMerge = 0;
};

const NestCase kNests[] = {
    {"NoLoops", "    if (x > 0) { t = 1; } y = t;", {}},
    {"Counted", "    for (i = 0 : 1 : 9) { t = t + i; } y = t;",
     {"for d1 [for i = range(0, 1, 9) | for_exit | t = (@t + @i)]"}},
    {"While", "    while (t > 0) { t = t - 1; } y = t;", {"while d1 [merge | if (@t > 0) | t = (@t - 1)]"}},
    {"Parallel", "    parfor (&i, range<int32>(0, 1, n), 4, _) { t = t + i; } y = t;",
     {"for d1 [for i = range(0, 1, @n) | parallel_for_exit | t = (@t + @i)]"}},
    {"BranchInsideTheBody", "    while (t > 0) { if (x > t) { t = t - 2; } t = t - 1; } y = t;",
     {"while d1 [merge | if (@t > 0) | if (@x > @t) | t = (@t - 2) | merge | t = (@t - 1)]"}},
    {"NestedCountedLoops", "    for (i = 0 : 1 : 9) { t = t + i; for (j = 1 : 1 : n) { t = t + j; } } y = t;",
     {"for d2 [for j = range(1, 1, @n) | for_exit | t = (@t + @j)] in for i = range(0, 1, 9)",
      "for d1 [for i = range(0, 1, 9) | for_exit | t = (@t + @i)]"}},
    {"SiblingsInAnOuterLoop",
     "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 3) { t = t + j; } for (j = 4 : 1 : 5) { t = t - j; } } y = t;",
     {"for d2 [for j = range(4, 1, 5) | for_exit | t = (@t - @j)] in for i = range(0, 1, 9)",
      "for d2 [for j = range(0, 1, 3) | for_exit | t = (@t + @j)] in for i = range(0, 1, 9)",
      "for d1 [for i = range(0, 1, 9) | for_exit]"}},
    {"ThreeLevelsMixed",
     "    while (t > 0) { for (i = 0 : 1 : 9) { while (x > i) { t = t - 1; } } t = t - 1; } y = t;",
     {"while d3 [merge | if (@x > @i) | t = (@t - 1)] in for i = range(0, 1, 9)",
      "for d2 [for i = range(0, 1, 9) | for_exit] in merge",
      "while d1 [merge | if (@t > 0) | t = (@t - 1)]"}},
    // Depths start again at every loop outside all others, whatever the nest before it.
    {"ADeepNestThenALoop",
     "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 3) { while (t > j) { t = t - 1; } } } while (t > 0) { t = t - 1; }"
     " y = t;",
     {"while d1 [merge | if (@t > 0) | t = (@t - 1)]",
      "while d3 [merge | if (@t > @j) | t = (@t - 1)] in for j = range(0, 1, 3)",
      "for d2 [for j = range(0, 1, 3) | for_exit] in for i = range(0, 1, 9)", "for d1 [for i = range(0, 1, 9) | for_exit]"}},
    // t = t - 2 goes straight back to the header (a continue): one loop over both bodies.
    {"TwoBackEdgesToOneHeader", "    while (t > 0) { if (x > t) { t = t - 2; } t = t - 1; } y = t;",
     {"while d1 [merge | if (@t > 0) | if (@x > @t) | t = (@t - 2) | merge | t = (@t - 1)]"}, "t = (@t - 2)", 0},
    // t = 1 jumps into the body of the while loop: the loop has a second entry.
    {"IrreducibleCycle",
     "    if (x > 0) { t = 1; } while (t < 5) { if (v > 0) { t = 2; } t = t + 1; } y = t;",
     {"while d1 [merge | if (@t < 5) | if (@v > 0) | t = 2 | merge | t = (@t + 1)] irreducible"}, "t = 1", 2},
    // t = 1 leaves the loop for the merge after it: the loop has a second exit.
    {"LeftByABranch",
     "    for (i = 0 : 1 : 9) { if (v > i) { t = 1; } t = t + i; } if (x > 0) { y = 1; } y = t;",
     {"for d1 [for i = range(0, 1, 9) | for_exit | if (@v > @i) | merge | t = (@t + @i)]"}, "t = 1", 1},
};

class LoopNests : public LoopFixture, public ::testing::WithParamInterface<NestCase> {};

TEST_P(LoopNests, LoopsDepthsParentsAndStatements) {
    const NestCase& c = GetParam();
    Fcn* f = parse(c.fBody);
    ASSERT_NE(f, nullptr);
    if (c.fFrom) {
        Stmt* from = find(f, c.fFrom);
        Stmt* into = find(f, "merge", c.fIntoMerge);
        ASSERT_TRUE(from && into);
        moveEdge(f, from, 0, into);
    }
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    EXPECT_EQ(shape(la), c.fLoops);
    // Every statement of a loop maps back to it; the header is among its statements.
    for (auto it = la.loops().iterator(); it.hasCurrent(); it.advance()) {
        LoopDesc* l = it.current();
        EXPECT_TRUE(l->loopStmts().contains(l->headerStmt()));
        for (Stmt* s : l->loopStmts().elements())
            EXPECT_EQ(la.getLoopDescriptor(s), l);
        if (l->parentLoop()) {
            EXPECT_EQ(l->depth(), l->parentLoop()->depth() + 1);
        }
    }
    EXPECT_EQ(la.getLoopDescriptor(f->cfg()->start()), nullptr);
    EXPECT_EQ(la.getLoopDescriptor(f->cfg()->end()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoopNests, ::testing::ValuesIn(kNests),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST_F(LoopFixture, SiblingChildrenKeepTheirOrderAndParentForLoopSkipsWhileLoops) {
    Fcn* f = parse("    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 3) { t = t + j; } while (t > i) { t = t - 1; "
                   "for (j = 4 : 1 : 5) { t = t - j; } } } y = t;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    LoopDesc* outer = la.getLoopDescriptor(find(f, "for i = range(0, 1, 9)"));
    ASSERT_NE(outer, nullptr);
    std::vector<std::string> kids;
    for (auto it = outer->childLoops().iterator(); it.hasCurrent(); it.advance())
        kids.push_back(text(it.current()->headerStmt()));
    EXPECT_EQ(kids, (std::vector<std::string>{"for j = range(0, 1, 3)", "merge"}));
    LoopDesc* deep = la.getLoopDescriptor(find(f, "for j = range(4, 1, 5)"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->depth(), 3u);
    EXPECT_EQ(deep->parentForLoop(), outer);
    EXPECT_TRUE(deep->isParentLoop(outer));
    EXPECT_FALSE(deep->isParentLoop(deep));
    EXPECT_FALSE(outer->isParentLoop(deep));
    EXPECT_EQ(outer->parentForLoop(), nullptr);
    AssertionRecorder rec;
    EXPECT_EQ(deep->parentLoop()->castToForLoopDesc(), nullptr);
    EXPECT_TRUE(rec.contains("loopType() == ForLoopType"));
    EXPECT_FALSE(la.loopBodyWillExecute(deep->parentLoop()));
    outer->castToForLoopDesc()->getSTInfo();
    EXPECT_TRUE(rec.contains("fSTInfo.get()"));
}

// In-ports into a loop body that no statement of the walk feeds: an edge from a statement the walk never
// reaches is a second entry; a port with no edge at all is nothing.
TEST_F(LoopFixture, PortsNoReachedStatementFeeds) {
    const std::string body = "    if (x > 0) { t = 1; } while (t < 5) { if (v > 0) { t = 2; } t = t + 1; } y = t;";
    const std::string loop = "while d1 [merge | if (@t < 5) | if (@v > 0) | t = 2 | merge | t = (@t + 1)]";
    struct Case {
        const char* fName;
        bool fUnreachedEntry; // else an empty port on the body's merge
        std::string fLoop;
    };
    for (const Case& c : {Case{"unreached entry", true, loop + " irreducible"}, Case{"empty port", false, loop}}) {
        SCOPED_TRACE(c.fName);
        Fcn* f = parse(body);
        Stmt* inBody = find(f, "merge", 2);
        ASSERT_NE(inBody, nullptr);
        if (c.fUnreachedEntry) {
            // The if no longer leads to t = 1, which then jumps into the loop.
            Stmt* branch = find(f, "if (@x > 0)");
            Stmt* toT1 = find(f, "t = 1");
            ASSERT_TRUE(branch && toT1);
            for (int k = 0; k < branch->numOutEdges(); ++k)
                if (branch->succ(k) == toT1)
                    moveEdge(f, branch, k, find(f, "merge", 0));
            moveEdge(f, toT1, 0, inBody);
            ASSERT_EQ(toT1->numInEdges(), 0);
        } else {
            inBody->setNumInEdges(inBody->numInEdges() + 1);
        }
        LoopAnalyzer la(f, nullptr, nullptr, nullptr);
        la.analyzeLoops();
        EXPECT_EQ(shape(la), std::vector<std::string>{c.fLoop});
    }
}

// A loop that only a statement marked for deletion leads to is in the order but out of the walk's
// reach: it is no loop, also when the analyzer's tables come from memory that a build over the same
// loop, found, left behind.
TEST_F(LoopFixture, LoopBehindAMarkedStatement) {
    Fcn* f = parse("    t = 1; while (t < 5) { t = t + 1; } y = t;");
    {
        LoopAnalyzer before(f, nullptr, nullptr, nullptr);
        before.analyzeLoops();
        ASSERT_EQ(shape(before).size(), 1u);
    }
    Stmt* first = find(f, "t = 1");
    ASSERT_NE(first, nullptr);
    first->markForDeletion();
    for (int build = 0; build < 2; ++build) {
        LoopAnalyzer la(f, nullptr, nullptr, nullptr);
        la.analyzeLoops();
        EXPECT_EQ(shape(la), std::vector<std::string>{});
        EXPECT_EQ(la.getLoopDescriptor(find(f, "if (@t < 5)")), nullptr);
    }
}

TEST_F(LoopFixture, ExitAndBackEdges) {
    Fcn* f = parse("    for (i = 0 : 1 : 9) { while (t > i) { t = t - 1; } } y = t;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    ForLoopDesc* outer = la.getLoopDescriptor(find(f, "for i = range(0, 1, 9)"))->castToForLoopDesc();
    Stmt* cond = find(f, "if (@t > @i)");
    LoopDesc* inner = la.getLoopDescriptor(cond);
    ASSERT_NE(inner, outer);
    Edge* toOuterHeader = cond->outEdge(0); // the while's exit ends the for body
    EXPECT_EQ(toOuterHeader->dst(), outer->headerStmt());
    EXPECT_TRUE(la.isLoopBackEdge(inner, toOuterHeader));
    EXPECT_TRUE(la.isLoopExitEdge(inner, toOuterHeader));
    EXPECT_FALSE(la.isLoopExitEdge(outer, toOuterHeader));
    Edge* innerBack = find(f, "t = (@t - 1)")->outEdge(0);
    EXPECT_TRUE(la.isLoopBackEdge(inner, innerBack));
    EXPECT_FALSE(la.isLoopExitEdge(inner, innerBack));
    Stmt* forExit = find(f, "for_exit");
    EXPECT_FALSE(la.isLoopBackEdge(outer, forExit->outEdge(1)));
    EXPECT_TRUE(la.isLoopExitEdge(outer, forExit->outEdge(0)));
    EXPECT_FALSE(la.hasEarlyExit(outer));
    EXPECT_EQ(la.singleLoopExitEdge(outer), forExit->outEdge(0));
}

TEST_F(LoopFixture, ABranchOutOfTheLoopIsASecondExit) {
    const NestCase* leaving = std::find_if(std::begin(kNests), std::end(kNests), [](const NestCase& aCase) {
        return std::string(aCase.fName) == "LeftByABranch";
    });
    Fcn* f = parse(leaving->fBody);
    moveEdge(f, find(f, "t = 1"), 0, find(f, "merge", 1));
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    ForLoopDesc* loop = la.loops().first()->value()->castToForLoopDesc();
    EXPECT_TRUE(la.hasEarlyExit(loop));
    EXPECT_EQ(la.singleLoopExitEdge(loop), nullptr);
    EXPECT_TRUE(la.isLoopExitEdge(loop, find(f, "if (@v > @i)")->outEdge(1)));
}

struct RunCase {
    const char* fLoop;
    bool fRuns;
};

class BodyWillExecute : public LoopFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(BodyWillExecute, Table) {
    Fcn* f = parse(std::string("    ") + GetParam().fLoop + " { t = t + 1; } y = t;");
    ASSERT_NE(f, nullptr);
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    ASSERT_EQ(la.loops().size(), 1);
    ForLoopDesc* loop = la.loops().first()->value()->castToForLoopDesc();
    la.analyzeLoopBounds(loop);
    EXPECT_EQ(la.loopBodyWillExecute(loop), GetParam().fRuns);
}

INSTANTIATE_TEST_SUITE_P(Bounds, BodyWillExecute,
                         ::testing::Values(RunCase{"for (i = 1 : 1 : 10)", true}, RunCase{"for (i = 10 : 1 : 1)", false},
                                           RunCase{"for (i = 10 : -1 : 1)", true}, RunCase{"for (i = 1 : -1 : 10)", false},
                                           RunCase{"for (i = 1 : 0 : 10)", false}, RunCase{"for (i = 5 : 2 : 5)", true},
                                           RunCase{"for (i = n : 1 : n + 2)", true},
                                           RunCase{"for (i = n + 3 : 1 : n)", false},
                                           RunCase{"for (i = 1 : 1 : n)", false},
                                           RunCase{"for (i = 1 : v : 10)", false},
                                           RunCase{"for (i = 1 : 1 : n * v)", false}));

// Bounds over sizes fixed at generation time: the text reads v and x, which stand for the sizes N
// and M here. A size is never negative, so end - start = N + a with a >= 0 runs the body.
class SizeBodyWillExecute : public LoopFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(SizeBodyWillExecute, Table) {
    Fcn* f = parse(std::string("    ") + GetParam().fLoop + " { t = t + 1; } y = t;");
    ASSERT_NE(f, nullptr);
    NodeFactory nf(f->cfg());
    TypeFactory tf(ctx);
    SymbolicSize* sizes[2] = {const_cast<SymbolicSize*>(SymbolicSizeFactory(ctx).named("N", Size64(16))),
                              const_cast<SymbolicSize*>(SymbolicSizeFactory(ctx).named("M", Size64(16)))};
    std::vector<Node*> reads;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (DerefExpr::isa(n) && VarExpr::isa(n->inData(0)) && n->rootStmt() && AbstractForEntryStmt::isa(n->rootStmt()))
            reads.push_back(n);
    for (Node* r : reads) {
        const std::string name = VarExpr::cast(r->inData(0))->var()->name();
        if (name == "v" || name == "x")
            swap_expr_node(r, nf.symbolicSizeExpr(sizes[name == "x"], tf.sint32T()));
    }
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    ASSERT_EQ(la.loops().size(), 1);
    ForLoopDesc* loop = la.loops().first()->value()->castToForLoopDesc();
    la.analyzeLoopBounds(loop);
    EXPECT_EQ(la.loopBodyWillExecute(loop), GetParam().fRuns) << loop->getLBInfo()->toString() << " : "
                                                              << loop->getUBInfo()->toString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeBodyWillExecute,
                         ::testing::Values(RunCase{"for (i = 0 : 1 : v)", true}, RunCase{"for (i = 1 : 1 : v)", false},
                                           RunCase{"for (i = 0 : 1 : v - 1)", false},
                                           RunCase{"for (i = 3 : 1 : v + 5)", true},
                                           RunCase{"for (i = v : -1 : 0)", true},
                                           RunCase{"for (i = v - 1 : -1 : 0)", false},
                                           RunCase{"for (i = v + 1 : 1 : v + 1)", true},
                                           RunCase{"for (i = 0 : 2 : 2 * v)", true},
                                           RunCase{"for (i = 0 : 1 : 0 - v)", false},
                                           RunCase{"for (i = v : 1 : x)", false},
                                           RunCase{"for (i = 0 : 1 : v + n)", false}));

TEST_F(LoopFixture, BoundFormsUseTheLevelsAroundTheLoop) {
    Fcn* f = parse("    for (i = 0 : 1 : 9) { for (j = i + 1 : 2 : 2 * i + n) { t = t + j; } } y = t;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    ForLoopDesc* inner = la.loops().first()->value()->castToForLoopDesc();
    la.analyzeLoopBounds(inner);
    EXPECT_EQ(inner->getLBInfo()->toString(), "i1 + 1");
    EXPECT_EQ(inner->getSTInfo()->toString(), "2");
    EXPECT_EQ(inner->getUBInfo()->toString(), "2*i1 + (@n)");
    EXPECT_FALSE(inner->analyzed()); // the references are still to be read
    StringBuffer b;
    inner->toStringBuf(false, false, b, 0);
    EXPECT_EQ(b.asString(), "for j = range((@i + 1), 2, ((2 * @i) + @n))\n  LB: i1 + 1\n  ST: 2\n  UB: 2*i1 + (@n)\n");
}

struct BoundCase {
    const char* fLoop;
    const char* fLB;
    const char* fST;
    const char* fUB;
};

class BoundForms : public LoopFixture, public ::testing::WithParamInterface<BoundCase> {};

// The loop around is for i, so i is level 1 in the bounds of the inner loop.
TEST_P(BoundForms, Table) {
    const BoundCase& c = GetParam();
    Fcn* f = parse(std::string("    for (i = 0 : 1 : 9) { ") + c.fLoop + " { t = t + j; } } y = t;");
    ASSERT_NE(f, nullptr);
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    ForLoopDesc* inner = la.loops().first()->value()->castToForLoopDesc();
    la.analyzeLoopBounds(inner);
    EXPECT_EQ(inner->getLBInfo()->toString(), c.fLB);
    EXPECT_EQ(inner->getSTInfo()->toString(), c.fST);
    EXPECT_EQ(inner->getUBInfo()->toString(), c.fUB);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BoundForms,
    ::testing::Values(BoundCase{"for (j = i - i : 3 * 2 : (i + n) - n)", "0", "6", "i1"},
                      BoundCase{"for (j = -7 / 2 : 1 : -7 % 2)", "-4", "1", "1"},
                      BoundCase{"for (j = i / 2 : 1 : i % 3)", "inscrutable", "1", "inscrutable"},
                      BoundCase{"for (j = i * i : -i : n * v)", "inscrutable", "-i1", "inscrutable"},
                      BoundCase{"for (j = 9223372036854775807i64 + 1 : 1 : 1)", "inscrutable", "1", "1"},
                      BoundCase{"for (j = 5 / 0 : 1 : 1)", "inscrutable", "1", "1"}));

// A classifier that reads calls of g as sums of their first two arguments.
struct SumCalls : ParallelOperators {
    Pair<Kind, const char*> getOperatorKind(Node* aNode) override {
        if (AbstractCallExpr::isa(aNode))
            return {Plus, "plus"};
        return ParallelOperators::getOperatorKind(aNode);
    }
};

TEST_F(LoopFixture, OperatorKindsAndTheirUseInIndexForms) {
    Fcn* f = parse("    t = x - v; t = x + v; t = x | v; t = x * v; t = x && v;");
    ParallelOperators ops;
    auto kindOf = [&](const char* aStmt) {
        ExprStmt* s = ExprStmt::cast(find(f, aStmt));
        Node* value = s ? s->expr()->inData(1) : nullptr;
        auto k = ops.getOperatorKind(value);
        return std::to_string(k.first()) + " " + k.second();
    };
    EXPECT_EQ(kindOf("t = (@x - @v)"), "2 minus");
    EXPECT_EQ(kindOf("t = (@x + @v)"), "1 plus");
    EXPECT_EQ(kindOf("t = (@x | @v)"), "0 ");
    EXPECT_EQ(kindOf("t = (@x * @v)"), "4 mtimes");
    EXPECT_EQ(kindOf("t = (@x && @v)"), "5 and");

    Fcn* g = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn h(in a: int32, in b: int32, out c: int32);
  fcn f(in n: int32, out y: int32) {
    local t: int32;
    local i: int32;
    local j: int32;
    for (i = 0 : 1 : 9) { for (j = h(i, 2) : 1 : h(i, n)) { t = t + j; } }
    y = t;
  }
})").findFcn("f");
    ASSERT_NE(g, nullptr);
    SumCalls sums;
    LoopAnalyzer la(g, &sums, nullptr, nullptr);
    la.analyzeLoops();
    ForLoopDesc* inner = la.loops().first()->value()->castToForLoopDesc();
    la.analyzeLoopBounds(inner);
    EXPECT_EQ(inner->getLBInfo()->toString(), "i1 + 2");
    EXPECT_EQ(inner->getUBInfo()->toString(), "i1 + (@n)");
    LoopAnalyzer plain(g, nullptr, nullptr, nullptr);
    plain.analyzeLoops();
    ForLoopDesc* inner2 = plain.loops().first()->value()->castToForLoopDesc();
    plain.analyzeLoopBounds(inner2);
    EXPECT_EQ(inner2->getLBInfo()->toString(), "inscrutable");
}

TEST_F(LoopFixture, FusionMovesStatementsAndChildren) {
    Fcn* f = parse("    for (i = 0 : 1 : 9) { t = t + i; } for (j = 0 : 1 : 9) { t = t - j; while (t > j) { t = t - 1; } } "
                   "y = t;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    Stmt* h1 = find(f, "for i = range(0, 1, 9)");
    Stmt* h2 = find(f, "for j = range(0, 1, 9)");
    ForLoopDesc* l1 = la.getLoopDescriptor(h1)->castToForLoopDesc();
    ForLoopDesc* l2 = la.getLoopDescriptor(h2)->castToForLoopDesc();
    LoopDesc* w = la.getLoopDescriptor(find(f, "if (@t > @j)"));
    Var* kept = l2->loopIndexVar();
    la.recordLoopFusion(l1, l2, kept);
    EXPECT_EQ(la.getLoopDescriptor(h2), nullptr);
    EXPECT_EQ(la.getLoopDescriptor(find(f, "t = (@t - @j)")), l1);
    EXPECT_EQ(w->parentLoop(), l1);
    EXPECT_EQ(l1->loopIndexVar(), kept);
    EXPECT_EQ(shape(la), (std::vector<std::string>{
                             "while d2 [merge | if (@t > @j) | t = (@t - 1)] in for i = range(0, 1, 9)",
                             "for d1 [for i = range(0, 1, 9) | for_exit | t = (@t + @i) | for_exit | t = (@t - @j)]"}));
    std::string dot = la.dumpLoopTreeToDotString();
    EXPECT_EQ(dot.find("for j"), std::string::npos);
    EXPECT_EQ(std::count(dot.begin(), dot.end(), '>'), 1);
}

std::string noAddresses(std::string aText) {
    std::string out;
    for (size_t k = 0; k < aText.size();) {
        if (aText.compare(k, 2, "0x") == 0) {
            out += "P";
            k += 2;
            while (k < aText.size() && std::isxdigit(static_cast<unsigned char>(aText[k])))
                ++k;
        } else {
            out += aText[k++];
        }
    }
    return out;
}

TEST_F(LoopFixture, ListingAndDotTexts) {
    {
        Fcn* f = parse("    y = x;");
        LoopAnalyzer la(f, nullptr, nullptr, nullptr);
        la.analyzeLoops();
        StringBuffer b;
        la.toStringBuf(b, 0);
        EXPECT_EQ(b.asString(), "");
        EXPECT_EQ(la.dumpLoopTreeToDotString(), "digraph G {\nrankdir=TB;\n}\n");
    }
    Fcn* f = parse("    for (i = 0 : 1 : 9) { t = t + i; while (t > 0) { t = t - 1; } } y = t;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    StringBuffer b;
    la.toStringBuf(b, 1);
    EXPECT_EQ(noAddresses(b.asString()), " for i = range(0, 1, 9)\n    while loop P\n   ");
    EXPECT_EQ(noAddresses(la.dumpLoopTreeToDotString()),
              "digraph G {\nrankdir=TB;\n"
              "node_L4 [label=\"WhileLoop idx=4\\nhdr=P\\nstmts: 4 5 6 \",shape=\"box\" ];\n"
              "node_L1 [label=\"ForLoop idx=1\\nhdr=P\\nstmts: 1 2 3 \",shape=\"box\" ];\n"
              "node_L1 -> node_L4 [arrowhead=none]\n}\n");
    StringBuffer s;
    la.loops().last()->value()->toStringBuf(true, false, s, 0);
    EXPECT_EQ(s.asString(), "for i = range(0, 1, 9)\n stmts: {\n  for i = range(0, 1, 9)\n  for_exit\n  t = (@t + @i)\n }\n");
    std::string finder = noAddresses(la.loopFinderDumpString());
    EXPECT_EQ(finder.substr(0, finder.find("Stmts:")), "LoopList:\nH4 *6 5 \nH1 *5 4 3 6 2 \n");
    EXPECT_NE(finder.find("4: S"), std::string::npos);
    EXPECT_NE(finder.find("merge P\n"), std::string::npos);

    // A path in a directory that does not exist: nothing written, nothing reported.
    AssertionRecorder rec;
    la.dumpToFile("/nonexistent-dir/loops.txt");
    la.dumpLoopTreeToDot("/nonexistent-dir/loops.dot");
    EXPECT_TRUE(rec.empty());
    const std::string path = ::testing::TempDir() + "/loops.dot";
    la.dumpLoopTreeToDot(path.c_str());
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), la.dumpLoopTreeToDotString());
}

TEST_F(LoopFixture, DotLabelBreaksAfterEveryEleventhStatement) {
    Fcn* f = parse("    for (i = 0 : 1 : 9) { t = 1; t = 2; t = 3; t = 4; t = 5; t = 6; t = 7; t = 8; t = 9; t = 10; } y = t;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    EXPECT_NE(la.dumpLoopTreeToDotString().find("stmts: 1 2 3 4 5 6 7 8 9 10 11 \\n12 \""), std::string::npos)
        << la.dumpLoopTreeToDotString();
}

TEST_F(LoopFixture, WhileLoopTextAndChildOrder) {
    Fcn* f = parse("    while (t > 0) { t = t - 1; } y = t;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    LoopDesc* w = la.loops().first()->value();
    StringBuffer b;
    w->toStringBuf(false, false, b, 3);
    char expect[64];
    std::snprintf(expect, sizeof expect, "   while loop %p\n   ", static_cast<void*>(w->headerStmt()));
    EXPECT_EQ(b.asString(), expect);
}

// Destroying the analyzer gives back everything but the nested loop descriptors, whose storage goes
// with the analyzer's pool; the pool's leak report shows exactly that.
template <class Work> std::string leakReportAfterWork(CG_Ctx* aCtx, Fcn* aFcn, Work aWork) {
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/PoolLeakReport.txt";
    std::remove(file.c_str());
    const int saved = KQFEAT_KRAVPoolInternalLeakDetection->peekValue();
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(2);
    {
        LoopAnalyzer la(aFcn, nullptr, nullptr, nullptr);
        mempool_set_leak_report_log_dir(la.getPool(), aCtx, dir.c_str());
        aWork(la);
    }
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(saved);
    std::ifstream in(file);
    std::stringstream got;
    got << in.rdbuf();
    return got.str();
}

std::string leakReportAfter(CG_Ctx* aCtx, Fcn* aFcn, bool aAnalyze) {
    return leakReportAfterWork(aCtx, aFcn, [&](LoopAnalyzer& aLa) {
        if (!aAnalyze)
            return;
        aLa.analyzeLoops();
        for (auto it = aLa.loops().iterator(); it.hasCurrent(); it.advance())
            if (it.current()->loopType() == ForLoopType)
                aLa.analyzeLoopBounds(it.current()->castToForLoopDesc());
        aLa.dumpLoopTreeToDotString();
        aLa.loopFinderDumpString();
    });
}

TEST_F(LoopFixture, DestructionReleasesAllButNestedDescriptors) {
    const char* nest = "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 9) { t = t + j; } } y = t;";
    EXPECT_EQ(leakReportAfter(ctx, parse(nest), false), "");
    EXPECT_EQ(leakReportAfter(ctx, parse("    for (i = 0 : 1 : 9) { t = t + i; } while (t > 0) { t = t - 1; } y = t;"), true),
              "");
    std::string nested = leakReportAfter(ctx, parse(nest), true);
    // One nested for loop: its descriptor with its statement set's first table in the same block, its
    // child list's header and its three bound forms.
    EXPECT_EQ(nested.substr(0, nested.find(',')), "ManagedCGPool:0: 5 blocks") << nested;
    EXPECT_EQ(std::count(nested.begin(), nested.end(), '\n'), 1) << nested;
}

// A descriptor's statement set starts in its descriptor's block. A fusion that grows the set past that
// table (or not) leaves the block to the descriptor: the set answers for every statement, and the
// teardown gives back the block and what the set made after it, each once.
TEST_F(LoopFixture, FusedStatementSetsLeaveTheDescriptorsBlockAndAllIsGivenBack) {
    for (int moved : {1, 3, 40}) {
        SCOPED_TRACE(moved);
        std::string body = "    for (i = 0 : 1 : 9) { t = t + i; } for (j = 0 : 1 : 9) {";
        for (int k = 0; k < moved; ++k)
            body += " t = t - " + std::to_string(k) + ";";
        body += " } y = t;";
        Fcn* f = parse(body);
        const std::string report = leakReportAfterWork(ctx, f, [&](LoopAnalyzer& aLa) {
            aLa.analyzeLoops();
            ForLoopDesc* l1 = aLa.getLoopDescriptor(find(f, "for i = range(0, 1, 9)"))->castToForLoopDesc();
            ForLoopDesc* l2 = aLa.getLoopDescriptor(find(f, "for j = range(0, 1, 9)"))->castToForLoopDesc();
            const int before = l1->loopStmts().size() + l2->loopStmts().size() - 1;
            std::vector<Stmt*> own;
            for (Stmt* s : l2->loopStmts().elements())
                own.push_back(s);
            aLa.recordLoopFusion(l1, l2, l1->loopIndexVar());
            EXPECT_EQ(l1->loopStmts().size(), before);
            for (Stmt* s : own)
                if (s != find(f, "for j = range(0, 1, 9)"))
                    EXPECT_TRUE(l1->loopStmts().containsKey(s));
            EXPECT_EQ(aLa.loops().size(), 1);
        });
        EXPECT_EQ(report, "");
    }
}

// The statement map answers for the analysed function's statements only: a twin function's statements
// carry the same serial numbers, and a statement made after the analysis has none the map knows.
TEST_F(LoopFixture, StatementsOfAnotherFunctionOrMadeLaterHaveNoLoop) {
    const char* body = "    for (i = 0 : 1 : 9) { t = t + i; } y = t;";
    Fcn* f = parse(body);
    Fcn* twin = parse(body);
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    Stmt* inLoop = find(f, "t = (@t + @i)");
    Stmt* twinInLoop = find(twin, "t = (@t + @i)");
    ASSERT_TRUE(inLoop && twinInLoop);
    ASSERT_EQ(inLoop->serial(), twinInLoop->serial());
    EXPECT_NE(la.getLoopDescriptor(inLoop), nullptr);
    EXPECT_EQ(la.getLoopDescriptor(twinInLoop), nullptr);
    EXPECT_EQ(la.getLoopDescriptor(find(twin, "for i = range(0, 1, 9)")), nullptr);
    ExprStmt* later = f->cfg()->create<ExprStmt>(CORE_EXPR_STMT);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(la.getLoopDescriptor(later), nullptr);
}

TEST_F(LoopFixture, AnalyzerOnAFunctionWithoutLoopsAnswersNull) {
    Fcn* f = parse("    y = x;");
    LoopAnalyzer la(f, nullptr, nullptr, nullptr);
    la.analyzeLoops();
    la.analyzeLoops(); // a second call changes nothing
    EXPECT_TRUE(la.loops().isEmpty());
    EXPECT_EQ(la.getLoopDescriptor(find(f, "y = @x")), nullptr);
    EXPECT_EQ(la.getFcn(), f);
    EXPECT_EQ(la.toolKit().fcn(), f);
}

} // namespace

namespace {

// A for loop's index variable is the header's, whether the order walked the edges (a small graph) or
// read the node list (a large one, where the variables are noted on the way).
TEST_F(LoopFixture, ForLoopsKeepTheirHeadersIndexVariablesSmallAndLarge) {
    struct Case {
        int groups;
        bool fromList; // whether the graph is large enough for the order to read its node list
    } cases[] = {{3, false}, {12000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groups << " groups");
        std::string body;
        for (int g = 0; g < c.groups; ++g)
            body += g % 2 ? "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : n) { while (t > j) { t = t - 1; } } }\n"
                          : "    for (j = 1 : 1 : 5) { t = t + j; for (i = 0 : 2 : n) { t = t - i; } }\n";
        body += "    y = t;";
        Fcn* f = parse(body);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->cfg()->numNodes() >= Cfg::kNodeListOrderMin, c.fromList) << f->cfg()->numNodes();
        LoopAnalyzer la(f, nullptr, nullptr, nullptr);
        la.analyzeLoops();
        int forLoops = 0;
        for (auto it = la.loops().iterator(); it.hasCurrent(); it.advance()) {
            LoopDesc* l = it.current();
            if (l->loopType() != ForLoopType)
                continue;
            ++forLoops;
            ForLoopDesc* fl = l->castToForLoopDesc();
            ASSERT_NE(fl->loopIndexVar(), nullptr);
            EXPECT_EQ(fl->loopIndexVar(), fl->forLoopStmt()->indexVar());
        }
        EXPECT_EQ(forLoops, 2 * c.groups);
    }
}

} // namespace
