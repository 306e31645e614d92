// The CFG dependency finder on functions written as IR text, seeded with the end statement: the
// statements holding a found node, in topological order. Definitions, controlling branches, joins,
// loop statements, definitions nested in assignments, re-queued nodes, overridden visits, and two
// finders in a row on one graph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/cfgdependencyfinder.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

using namespace CG;

struct Finder : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("finder");
    Fcn* f = nullptr;
    Ref<UseDef> useDef;
    ~Finder() override {
        useDef.reset();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }

    void parse(const std::string& aBody, const char* aLocals = "") {
        f = tyxoTest::TextScope::parse(ctx, std::string("scope s {\n  fcn f(in a: int32, in c: bool, in n: int32, "
                                                        "out y: int32) {\n") +
                                                    aLocals + aBody + "\n  }\n}\n")
                    .findFcn("f");
        ASSERT_NE(f, nullptr);
        UseDefParams params;
        useDef = analysis::AnalysisManager::getUseDef(f, pool, params);
    }
    // The statements that hold a found node, in topological order.
    std::vector<std::string> found(const CfgDependencyFinder& aFinder) {
        IdSet<Stmt*> stmts(pool);
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (aFinder.isFound(n) && n->rootStmt())
                stmts.put(n->rootStmt());
        std::vector<std::string> out;
        PrettyPrinter printer(ctx, false);
        Array<Stmt*>* order = f->cfg()->topological(pool);
        for (int i = 0; i < order->size(); ++i)
            if (stmts.contains(order->get(i)))
                out.push_back(printer.stmtText(order->get(i)));
        poolDelete(order);
        return out;
    }
    std::vector<std::string> fromEnd() {
        CfgDependencyFinder finder(pool, f, useDef.get());
        finder.enqueueIfNew(f->cfg()->end());
        finder.run();
        return found(finder);
    }
};

struct Case {
    const char* fName;
    const char* fLocals;
    const char* fBody;
    std::vector<std::string> fFound;
};

const Case kCases[] = {
        // x is read by the output's assignment, which runs under the branch on c; t feeds nothing.
        {"DefinitionsAndControllingBranch",
         "    local x: int32;\n    local t: int32;\n",
         "x = a; t = 5; if (c) { y = x; }",
         {"start", "x = @a", "if @c", "y = @x", "end"}},
        // Joins are walked through, not found; the branch before the join is met by the walk.
        {"JoinIsWalkedNotFound",
         "    local t: int32;\n",
         "if (c) { t = 1; } else { t = 2; } y = a;",
         {"start", "if @c", "y = @a", "end"}},
        // The loop entry and exit decide whether the body runs; its range reads n.
        {"LoopStatementsControlTheBody",
         "    local i: int32;\n",
         "y = 0; for (i = 0 : 1 : n) { y = y + 1; }",
         {"start", "y = 0", "for i = range(0, 1, @n)", "for_exit", "y = (@y + 1)", "end"}},
        // The definition of m is the variable inside the element reference: its assignment is queued.
        {"DefinitionNestedInAnAssignment",
         "    local m: matrix<int32, 4>;\n",
         "*matref<ptr<int32>>(&m, 1) = a; y = matval<int32>(m, 1);",
         {"start", "matref(m, 1) = @a", "y = matval(@m, 1)", "end"}},
        {"NothingDependsOnDeadCode",
         "    local t: int32;\n",
         "t = a; t = t + 1; y = 3;",
         {"y = 3", "end"}},
};

class FinderTable : public Finder, public ::testing::WithParamInterface<Case> {};

TEST_P(FinderTable, FoundFromTheEnd) {
    const Case& c = GetParam();
    parse(c.fBody, c.fLocals);
    EXPECT_EQ(fromEnd(), c.fFound);
}

// The marks of one finder's walks are its own: a second finder finds the same control dependences.
TEST_P(FinderTable, SecondFinderOnTheSameGraphFindsTheSame) {
    const Case& c = GetParam();
    parse(c.fBody, c.fLocals);
    std::vector<std::string> first = fromEnd();
    EXPECT_EQ(fromEnd(), first);
}

INSTANTIATE_TEST_SUITE_P(Finder, FinderTable, ::testing::ValuesIn(kCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

// Counts the visits and follows no control dependence at all.
struct DataOnly : CfgDependencyFinder {
    using CfgDependencyFinder::CfgDependencyFinder;
    int fData = 0, fControl = 0;
    void visitData(Node* aNode) override {
        ++fData;
        CfgDependencyFinder::visitData(aNode);
    }
    void visitControl(Node*) override { ++fControl; }
};

TEST_F(Finder, OverriddenVisitsAreCalledForEveryNodeTaken) {
    parse("x = a; if (c) { y = x; }", "    local x: int32;\n");
    DataOnly finder(pool, f, useDef.get());
    finder.enqueueIfNew(f->cfg()->end());
    finder.run();
    // Without control walks the branch is not found, though the assignment under it is.
    EXPECT_EQ(found(finder), (std::vector<std::string>{"start", "x = @a", "y = @x", "end"}));
    // Each of end, y = x, x = a, start taken once for control; operands visited for data through the hook.
    EXPECT_EQ(finder.fControl, 4);
    EXPECT_GT(finder.fData, finder.fControl);
}

TEST_F(Finder, NodeQueuedTwiceIsTakenOnceAndCanBeQueuedAgain) {
    parse("y = a;");
    DataOnly finder(pool, f, useDef.get());
    Node* end = f->cfg()->end();
    finder.enqueueIfNew(end);
    finder.enqueueIfNew(end);
    finder.enqueueIfNew(nullptr);
    EXPECT_TRUE(finder.isQueued(end));
    finder.run();
    EXPECT_FALSE(finder.isQueued(end));
    const int control = finder.fControl;
    const int found = finder.numFound();
    // Taken again: the control visit runs again, nothing new is found for data.
    finder.enqueueIfNew(end);
    finder.run();
    EXPECT_EQ(finder.fControl, control + 1);
    EXPECT_EQ(finder.numFound(), found);
}

TEST_F(Finder, MarkFoundRecordsWithoutVisiting) {
    parse("x = a; y = x;", "    local x: int32;\n");
    CfgDependencyFinder finder(pool, f, useDef.get());
    Stmt* first = f->cfg()->start()->succ(0);
    EXPECT_TRUE(finder.markFound(first));
    EXPECT_FALSE(finder.markFound(first));
    EXPECT_TRUE(finder.isFound(first));
    EXPECT_FALSE(finder.isFound(ExprStmt::cast(first)->expr()));
}

TEST_F(Finder, ControlAndDefiningNodes) {
    parse("if (c) { y = a; }");
    Stmt* ifStmt = f->cfg()->start()->succ(0);
    ASSERT_TRUE(IfStmt::isa(ifStmt));
    EXPECT_TRUE(CfgDependencyFinder::isControlNode(ifStmt));
    EXPECT_FALSE(CfgDependencyFinder::isControlNode(f->cfg()->end()));
    EXPECT_TRUE(CfgDependencyFinder::isDefiningNode(ifStmt));
    Expr* assign = ExprStmt::cast(ifStmt->succ(1))->expr();
    ASSERT_TRUE(AssignExpr::isa(assign));
    EXPECT_TRUE(CfgDependencyFinder::isDefiningNode(assign));
    EXPECT_FALSE(CfgDependencyFinder::isDefiningNode(assign->inData(0)));
}

} // namespace
