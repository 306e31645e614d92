// Loop body cloner: repeated copies of a body in its graph, with inner edges reproduced, leaving edges
// sent to successive in-ports of their merge statements and the exit port left open.
#include <string>
#include <vector>

#include "irutil_fixture.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/dom_core/utility/loopbodycloner.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"

namespace {

using irutiltest::IrText;

// Fixture whose helpers give the tests an independent measure of what the cloner should copy. The
// tests index the statement list directly, so they rely on the statements coming out in source
// order.
class LoopBodyClonerTest : public IrText {
  protected:
    // Counts the node itself plus everything below its data inputs, skipping empty inputs. A node
    // reached by two paths would count twice, so the result matches the size of a node set only
    // for a true tree.
    static int treeSize(CG::Node* aNode) {
        int n = 1;
        for (int i = 0; i < aNode->numInData(); ++i)
            if (aNode->inData(i))
                n += treeSize(aNode->inData(i));
        return n;
    }
    // Follows single successors from the start and leaves out the start and end statements. This
    // suits straight-line code such as kLine; it does not explore branches.
    std::vector<CG::Stmt*> stmts(CG::Fcn* aFcn) {
        std::vector<CG::Stmt*> out;
        for (CG::Stmt* s = aFcn->cfg()->start()->succ(); s && s != aFcn->cfg()->end(); s = s->succ())
            out.push_back(s);
        return out;
    }
};

// Three statements in a row, so s[1] has a neighbour on both sides and s[1] to s[2] can serve as
// an inner edge. For x = 2, y becomes 2, 7, then 5.
constexpr const char* kLine =
    "scope s { fcn f(in x: int32, out y: int32) {\n  y = x;\n  y = y * 3 + 1;\n  y = y - x;\n} }";

TEST_F(LoopBodyClonerTest, OneStatementCopiesItsTreeWithNoEdges) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    CG::Cfg* cfg = f->cfg();
    const int before = cfg->numNodes();
    CG::IdSet<CG::Stmt*> body(cfg->pool());
    body.put(s[1]);
    // Entry and exit are both on s[1]. Its one outgoing edge leaves through the exit port, so no
    // merge map is needed.
    CG::LoopBodyCloner cloner(CG::InPort(s[1], 0), CG::OutPort(s[1], 0), nullptr, &body);
    const int bodySize = cloner.getOriginalBody()->size();
    EXPECT_EQ(bodySize, treeSize(s[1]));
    cloner.clone();
    // The graph's count covers expression nodes too, so it grows by the whole tree and not by one
    // statement.
    EXPECT_EQ(cfg->numNodes(), before + bodySize);
    CG::Stmt* copy = cloner.getCloneOf(s[1]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s[1]);
    EXPECT_EQ(copy->inEdge(0), nullptr);
    EXPECT_EQ(copy->outEdge(0), nullptr);
    EXPECT_EQ(cloner.getClonedEntryPort(), CG::InPort(copy, 0));
    // The copy's tree is its own and has the original's shape.
    CG::Node* tree = copy->inData(0);
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree, s[1]->inData(0));
    EXPECT_EQ(cloner.getCloneOf(s[1]->inData(0)), tree);
    EXPECT_EQ(tree->op(), s[1]->inData(0)->op());
    EXPECT_EQ(tree->inData(1)->op(), s[1]->inData(0)->inData(1)->op());
    // Nothing outside the body has a copy; the original keeps its edges.
    EXPECT_EQ(cloner.getCloneOf(static_cast<CG::Node*>(s[0])), nullptr);
    EXPECT_EQ(s[1]->pred(), s[0]);
    EXPECT_EQ(s[1]->succ(), s[2]);

    // A second copy: the answers are about it alone.
    cloner.clone();
    // The first copy can be told apart here only because its pointer was kept; the cloner now
    // answers with the newer one.
    CG::Stmt* second = cloner.getCloneOf(s[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, copy);
    EXPECT_EQ(cloner.getClonedEntryPort().stmt(), second);
    EXPECT_EQ(cloner.getCloneOf(s[1]->inData(0)), second->inData(0));
    EXPECT_EQ(cloner.cloneCount(), 2);
    EXPECT_EQ(cfg->numNodes(), before + 2 * bodySize);
}

TEST_F(LoopBodyClonerTest, InnerEdgeIsCopiedBetweenTheCopies) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    CG::Cfg* cfg = f->cfg();
    // With s[2] as the exit, the edge from s[1] to s[2] has both ends in the body and must be
    // reproduced.
    CG::LoopBodyCloner cloner(CG::InPort(s[1], 0), CG::OutPort(s[2], 0), nullptr, nullptr);
    cloner.addStatement(s[1]);
    cloner.addStatement(s[2]);
    cloner.clone();
    CG::Stmt* a = cloner.getCloneOf(s[1]);
    CG::Stmt* b = cloner.getCloneOf(s[2]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->succ(), b);
    EXPECT_EQ(a->succInPort(), s[1]->succInPort());
    EXPECT_EQ(b->outEdge(0), nullptr);
    EXPECT_EQ(a->inEdge(0), nullptr);
    // Pasted after the original pair, the copy runs the pair again: y = ((x*3+1-x)*3+1) - x.
    CG::Edge* e = s[2]->outEdge(0);
    // Read the destination before redirecting: afterwards e leads to a, and the end statement
    // could not be found through it.
    CG::Stmt* end = e->dst();
    // Moving the edge also frees in-port 0 of the end statement for the copy's exit.
    cfg->redirectDst(e, a, 0);
    cfg->connect(b, 0, end, 0);
    // With x = 2, y runs through 2, 7, 5, 16 and 14.
    EXPECT_EQ(run(f, 2), std::to_string(((2 * 3 + 1) - 2) * 3 + 1 - 2));
    const std::string text = body(f);
    EXPECT_NE(text.find("y = x;\n    y = y * 3 + 1;\n    y = y - x;\n    y = y * 3 + 1;\n    y = y - x;\n  }"),
              std::string::npos)
        << text;
}

TEST_F(LoopBodyClonerTest, WhileLoopUnrolledByHandRunsLikeThreeRounds) {
    const char* loop = "scope s { fcn f(in x: int32, out y: int32) {\n  y = x;\n"
                       "  while (y < 50) { y = y * 3 + 1; }\n  y = y - 1;\n} }";
    // The reference stops after three rounds even if the condition still holds. For x = 1, y goes
    // 4, 13, 40 and the result is 39, whereas the uncut loop would go on to 121 and return 120.
    const char* cut = "scope s { fcn f(in x: int32, out y: int32) {\n  y = x;\n"
                      "  if (y < 50) { y = y * 3 + 1; if (y < 50) { y = y * 3 + 1; if (y < 50) {"
                      " y = y * 3 + 1; } } }\n  y = y - 1;\n} }";
    CG::Fcn* f = read(loop);
    CG::Cfg* cfg = f->cfg();
    CG::Stmt* init = cfg->start()->succ();
    CG::MergeStmt* head = CG::MergeStmt::cast(init->succ());
    ASSERT_NE(head, nullptr);
    CG::IfStmt* test = CG::IfStmt::cast(head->succ());
    ASSERT_NE(test, nullptr);
    CG::Stmt* step = test->trueSucc();
    ASSERT_EQ(step->succ(), head);
    CG::Stmt* after = test->falseSucc();

    // Three in-ports take the false exits of the three copied tests; the fourth takes the
    // fall-through of the last round.
    CG::MergeStmt* m = cfg->createMerge(4);
    CG::IdMap<CG::Edge*, CG::MergeStmt*> merges(cfg->pool());
    // The key is the original edge. Each clone sends its own copy of that edge to the next
    // in-port, so round k arrives at port k.
    merges.put(test->falseEdge(), m);
    CG::IdSet<CG::Stmt*> body(cfg->pool());
    body.put(test);
    body.put(step);
    // The loop's merge statement stays out of the body. The back edge leaves through the exit
    // port, so each copy ends open instead of jumping to the old head.
    CG::LoopBodyCloner cloner(CG::InPort(test, 0), CG::OutPort(step, 0), &merges, &body);
    // Holds the open end to which the next copy is attached, starting with the statement before
    // the loop.
    CG::OutPort prev(init, 0);
    cfg->disconnect(init->outEdge(0));
    for (int k = 0; k < 3; ++k) {
        cloner.clone();
        EXPECT_EQ(m->pred(k), cloner.getCloneOf(static_cast<CG::Stmt*>(test))) << k;
        EXPECT_EQ(m->predOutPort(k), CG::IfStmt::kFalsePort);
        cfg->connect(prev, cloner.getClonedEntryPort());
        // Must be taken before the next clone(), after which the lookup refers to the new copy.
        prev = CG::OutPort(cloner.getCloneOf(step), 0);
    }
    EXPECT_EQ(m->inEdge(3), nullptr);
    cfg->connect(prev, CG::InPort(m, 3));
    // The original loop now hangs from nothing but the statement after it.
    cfg->disconnect(test->falseEdge());
    // In-port 0 of the following statement is free only once the original false edge has been
    // disconnected.
    cfg->connect(m, 0, after, 0);
    cfg->makeCompact();
    CG::Fcn* ref = read(cut);
    // read() replaced fScope: f lives on in its own scope, which the context still owns.
    for (int x : {-200, -5, 0, 1, 4, 5, 16, 17, 49, 50, 1000})
        EXPECT_EQ(run(f, x), run(ref, x)) << "x = " << x;
}

TEST_F(LoopBodyClonerTest, NullBodyOnlyCounts) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    const int before = f->cfg()->numNodes();
    // The ports name s[0], but it is never added to the body, so the entry port has no copy to map
    // to.
    CG::LoopBodyCloner cloner(CG::InPort(s[0], 0), CG::OutPort(s[0], 0), nullptr, nullptr);
    cloner.clone();
    EXPECT_EQ(cloner.cloneCount(), 1);
    EXPECT_EQ(f->cfg()->numNodes(), before);
    EXPECT_EQ(cloner.getMap()->size(), 0);
    CG::AssertionRecorder rec;
    EXPECT_EQ(cloner.getClonedEntryPort().stmt(), nullptr);
    EXPECT_TRUE(rec.contains("Stmt::isa(n)"));
    EXPECT_TRUE(rec.contains("s != 0"));
}

TEST_F(LoopBodyClonerTest, MisuseIsReported) {
    CG::Fcn* f = read(kLine);
    std::vector<CG::Stmt*> s = stmts(f);
    {
        // The same statement twice.
        CG::LoopBodyCloner cloner(CG::InPort(s[0], 0), CG::OutPort(s[0], 0), nullptr, nullptr);
        cloner.addStatement(s[0]);
        CG::AssertionRecorder rec;
        // The rejected second add leaves the body as it was, which the size check below confirms.
        cloner.addStatement(s[0]);
        EXPECT_TRUE(rec.contains("!fOriginalBody.containsKey(node)"));
        EXPECT_EQ(cloner.getOriginalBody()->size(), treeSize(s[0]));
    }
    {
        // An edge out of the body with no merge statement for it; a statement without a copy.
        CG::IdMap<CG::Edge*, CG::MergeStmt*> merges(f->cfg()->pool());
        // Naming out-port 1 as the exit turns the ordinary edge at port 0 into a leaving edge, and
        // the empty map has no merge statement for it. The statement and its tree are still
        // copied, with that port unconnected.
        CG::LoopBodyCloner cloner(CG::InPort(s[0], 0), CG::OutPort(s[0], 1), &merges, nullptr);
        cloner.addStatement(s[0]);
        CG::AssertionRecorder rec;
        cloner.clone();
        EXPECT_TRUE(rec.contains("ms != 0"));
        EXPECT_EQ(cloner.getCloneOf(s[0])->outEdge(0), nullptr);
        EXPECT_NE(cloner.getCloneOf(s[0]->inData(0)), nullptr);
        CG::AssertionRecorder rec2;
        EXPECT_EQ(cloner.getCloneOf(s[1]), nullptr); // a statement outside the body
        EXPECT_TRUE(rec2.contains("Stmt::isa(n)"));
    }
}

} // namespace
