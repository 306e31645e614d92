// A function's body: typed expressions, its tree and statements, and edge splicing.

#include <gtest/gtest.h>

#include "cfg_builders.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/obj/scope.hpp"

namespace cfgtest {
namespace {

// Holds only a context, as these tests make a function themselves and decide whether it gets a
// body.
struct FcnBody : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~FcnBody() override { cg_ctx_destroy(ctx); }
};

TEST_F(FcnBody, NodesKnowTheirFunctionAndTypes) {
    FcnBuilder b(ctx->rootScope(), "f");
    Fcn* f = b.create();
    Cfg* cfg = Cfg::create(ctx);
    f->setCfg(cfg);
    EXPECT_EQ(cfg->fcn(), f);
    TypeFactory t(ctx);
    Expr* c = cfg->create<ConstExpr>(CORE_CONST);
    c->setType(t.doubleType());
    Expr* neg = cfg->create<UnaryMinusExpr>(CORE_UMINUS);
    neg->setInData(0, c);
    EXPECT_EQ(neg->inDataType(0), t.doubleType());
    EXPECT_EQ(static_cast<Node*>(c)->type(), t.doubleType());
    EXPECT_EQ(cfg->start()->type(), nullptr);
    EXPECT_EQ(neg->fcn(), f);
    cfg->appendStmt(cfg->create<CommentStmt>(CORE_COMMENT));
    int n = 0;
    for (StmtIterator it(f); it.hasCurrent(); it.advance())
        ++n;
    // Start, the appended comment and end.
    EXPECT_EQ(n, 3);
    {
        // The inner scope ends the tree before f->destroy() takes away the graph and the pool the
        // tree was built in.
        Pst pst(f, cfg->pool());
        EXPECT_TRUE(ChainRegion::isa(pst.root()));
    }
    // Destroying the function takes its body along.
    const int pools = cg_ctx_num_pools(ctx);
    f->destroy();
    EXPECT_EQ(cg_ctx_num_pools(ctx), pools - 1);
}

TEST_F(FcnBody, APrototypeHasNoStatementsAndAnEmptyTree) {
    FcnBuilder b(ctx->rootScope(), "proto");
    Fcn* f = b.create();
    StmtIterator it(f);
    EXPECT_FALSE(it.hasCurrent());
    // Without a graph there is no graph pool to borrow, so the tree gets one of its own, destroyed
    // only after the tree's scope ends.
    MemPool* pool = cg_pool_create(ctx);
    {
        Pst pst(f, pool);
        EXPECT_EQ(pst.root(), nullptr);
    }
    cg_pool_destroy(ctx, pool);
}

struct LoopCounts : CfgFixture {};

TEST_F(LoopCounts, IterationsOfConstantRanges) {
    ConstFactory k(ctx);
    auto num = [&](double aValue) {
        ConstExpr* e = cst();
        e->setValue(k.doubleConst(aValue));
        return e;
    };
    // The end value counts when a step lands on it: 0, 0.5, 1 makes 3, while 0, 2, 4, 6, 8 makes 5
    // for end 9. From 5 up to 4 nothing runs, so 0, and a zero step gives no count.
    struct Row {
        double start, step, end;
        std::int64_t n; // -1 unknown
    } rows[] = {{1, 1, 10, 10}, {0, 2, 9, 5}, {10, -1, 1, 10}, {5, 1, 4, 0}, {1, 0, 3, -1}, {0, 0.5, 1, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        // Each round adds another loop before the end, so the loops follow one another in one
        // graph.
        ForEntryStmt* loop = cfg->insertFor(
            cfg->endEdge(), var(), expr(CORE_MATRIX_VECTOR, {num(r.start), num(r.step), num(r.end)}));
        EXPECT_EQ(loop->getNumIterations().toInt64(), r.n);
    }
    ForEntryStmt* open = forLoop(cfg->endEdge()); // constants without values
    EXPECT_TRUE(open->getNumIterations().isUnknown());
    cfg->start()->prepare(); // a no-op for this library's statements
}

struct EdgeSplice : CfgFixture {};

TEST_F(EdgeSplice, ConnectEdgesJoinsFirstSourceToSecondDestination) {
    CommentStmt* a = append("a");
    CommentStmt* b = append("b");
    CommentStmt* c = append("c");
    Edge* ab = a->outEdge();
    Edge* bc = b->outEdge();
    // The first edge survives and now runs from a to c, while b loses both its edges.
    EXPECT_EQ(cg_edge_connect_edges(ab, bc), ab);
    EXPECT_EQ(ab->dst(), c);
    EXPECT_EQ(b->inEdge(), nullptr);
    EXPECT_EQ(b->outEdge(), nullptr);
    b->markForDeletion();
    EXPECT_EQ(topo(), (std::vector<std::string>{"CORE_START", "a", "c", "CORE_END"}));
    // remove() joins a to the end and marks c; the node itself stays until a compaction, so c can
    // still be read below.
    c->remove();
    EXPECT_EQ(topo(), (std::vector<std::string>{"CORE_START", "a", "CORE_END"}));
    EXPECT_TRUE(c->markedForDeletion());
}

} // namespace
} // namespace cfgtest
