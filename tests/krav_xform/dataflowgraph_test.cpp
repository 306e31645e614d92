// The dataflow graph over variable sets on IR text: straight code with one set of every variable and
// with statements that touch no set, a branch region that touches a set on one arm and one that does
// not touch it, the slot layout of a merge, a variable listed twice, and statements without data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/analysis/cg_dataflow_graph.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

struct Dataflow : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Fcn* f = nullptr;
    ~Dataflow() override { cg_ctx_destroy(ctx); }

    void parse(const std::string& aBody) {
        f = tyxoTest::TextScope::parse(
                ctx, "scope s {\n  fcn f(in x: int32, out y: int32) {\n    local t: int32;\n"
                     "    local v: int32;\n" +
                         aBody + "  }\n}\n")
                .findFcn("f");
    }
    Var* var(const char* aName) {
        for (Scope* sc : {f->ioScope(), f->localScope()})
            for (Symbol* s = sc->head(); s; s = s->next())
                if (std::string(s->name()) == aName)
                    return Var::cast(s);
        return nullptr;
    }
    // Sets of variables by name.
    PtrXarray_struct* sets(std::initializer_list<std::initializer_list<const char*>> aSets) {
        PtrXarray_struct* all = ptr_xarray_create(4, ctx->pool0());
        for (auto& names : aSets) {
            PtrXarray_struct* one = ptr_xarray_create(4, ctx->pool0());
            for (const char* n : names)
                ptr_xarray_append(one, var(n));
            ptr_xarray_append(all, one);
        }
        return all;
    }
    std::string text(const Stmt* aStmt) {
        if (!aStmt)
            return "-";
        PrettyPrinter p(ctx, false);
        return p.stmtText(const_cast<Stmt*>(aStmt));
    }
    Stmt* find(const std::string& aText) {
        ReversePostOrder rpo(f->cfg(), ctx->pool0());
        for (int k = 0; k < rpo.size(); ++k)
            if (text(rpo.get(k)) == aText)
                return rpo.get(k);
        ADD_FAILURE() << "no statement " << aText;
        return nullptr;
    }
    // For set aSet, "stmt: previous < > next" over the statements that touch it, in reverse post-order
    // (first in-edge and first out-edge).
    std::vector<std::string> threads(DataflowGraph& aGraph, std::uint32_t aSet) {
        ReversePostOrder rpo(f->cfg(), ctx->pool0());
        std::vector<std::string> out;
        for (int k = 0; k < rpo.size(); ++k) {
            Stmt* s = rpo.get(k);
            if (!aGraph.touchesSet(s, aSet))
                continue;
            out.push_back(text(s) + ": " + text(aGraph.inSlotSource(s, 0, aSet)) + " < > " +
                          text(aGraph.outSlotDestination(s, 0, aSet)));
        }
        return out;
    }
};

TEST_F(Dataflow, OneSetOfEveryVariableInStraightCode) {
    parse("    t = x;\n    v = t;\n    y = v;\n");
    DataflowGraph g(f->cfg(), ctx, ctx->pool0(), sets({{"x", "y", "t", "v"}}));
    EXPECT_EQ(threads(g, 0), (std::vector<std::string>{
                                 "start: - < > t = @x",
                                 "t = @x: start < > v = @t",
                                 "v = @t: t = @x < > y = @v",
                                 "y = @v: v = @t < > end",
                                 "end: y = @v < > -",
                             }));
    // The recorded edges are the out-edge of the previous statement and the in-edge of the next.
    Stmt* mid = find("v = @t");
    EXPECT_EQ(g.inSlot(mid, 0, 0), find("t = @x")->outEdge(0));
    EXPECT_EQ(g.outSlot(mid, 0, 0), find("y = @v")->inEdge(0));
}

TEST_F(Dataflow, StatementsThatTouchNoSetAreSkippedAndAnswerNothing) {
    parse("    t = 1;\n    y = 2;\n    v = 3;\n    t = t + 1;\n");
    DataflowGraph g(f->cfg(), ctx, ctx->pool0(), sets({{"t"}, {"v"}}));
    EXPECT_EQ(threads(g, 0),
              (std::vector<std::string>{"start: - < > t = 1", "t = 1: start < > t = (@t + 1)",
                                        "t = (@t + 1): t = 1 < > end", "end: t = (@t + 1) < > -"}));
    EXPECT_EQ(threads(g, 1),
              (std::vector<std::string>{"start: - < > v = 3", "v = 3: start < > end", "end: v = 3 < > -"}));
    Stmt* none = find("y = 2");
    EXPECT_FALSE(g.touchesSet(none, 0));
    EXPECT_FALSE(g.setInSlot(none, 0, 0, none->inEdge(0)));
    EXPECT_FALSE(g.setOutSlot(none, 0, 0, none->outEdge(0)));
    EXPECT_EQ(g.inSlotAddress(none, 0, 0), nullptr);
    EXPECT_EQ(g.outSlotAddress(none, 0, 0), nullptr);
    EXPECT_EQ(g.inSlot(none, 0, 0), nullptr);
    EXPECT_EQ(g.outSlot(none, 0, 0), nullptr);
    EXPECT_EQ(g.inSlotSource(none, 0, 0), nullptr);
    EXPECT_EQ(g.outSlotDestination(none, 0, 0), nullptr);
    // A set a statement does not touch has no slot there either.
    EXPECT_EQ(g.inSlot(find("v = 3"), 0, 0), nullptr);
    VarSetPosition p;
    ASSERT_TRUE(g.position(var("v"), p));
    EXPECT_EQ(p.fSetIndex, 1u);
    EXPECT_EQ(p.fPosition, 0u);
    EXPECT_FALSE(g.position(var("y"), p));
}

TEST_F(Dataflow, RegionsAreSteppedOver) {
    parse("    v = 1;\n    if (x > 0) {\n      t = 1;\n    } else {\n      y = 2;\n    }\n    t = t + v;\n");
    DataflowGraph g(f->cfg(), ctx, ctx->pool0(), sets({{"t"}, {"v"}}));
    Stmt* after = find("t = (@t + @v)");
    Stmt* merge = find("merge");
    // The if touches t on one arm: the next statement that touches t records the region's exit edge,
    // whichever arm ran; the region never touches v, so v's edge from before the region stays.
    EXPECT_EQ(g.inSlot(after, 0, 0), merge->outEdge(0));
    EXPECT_EQ(g.inSlotSource(after, 0, 1), find("v = 1"));
    EXPECT_FALSE(g.touchesSet(merge, 1));
    EXPECT_TRUE(g.touchesSet(merge, 0));
    EXPECT_EQ(g.outSlotDestination(find("v = 1"), 0, 1), after);
    // Inside the region the arm that touches t threads to the merge, the other arm not at all.
    EXPECT_EQ(g.outSlotDestination(find("t = 1"), 0, 0), merge);
    EXPECT_FALSE(g.touchesSet(find("y = 2"), 0));
}

TEST_F(Dataflow, MergeSlotsFollowTheEdgeCounts) {
    parse("    if (x > 0) {\n      t = 1;\n    }\n    t = 2;\n");
    DataflowGraph g(f->cfg(), ctx, ctx->pool0(), sets({{"t"}}));
    Stmt* merge = find("merge");
    ASSERT_EQ(merge->numInEdges(), 2);
    ASSERT_EQ(merge->numOutEdges(), 1);
    // Two in-slots, then the out-slot: out-slot 0 is the row's third.
    EXPECT_EQ(g.outSlotAddress(merge, 0, 0), g.inSlotAddress(merge, 0, 0) + 2);
    EXPECT_EQ(g.inSlotAddress(merge, 1, 0), g.inSlotAddress(merge, 0, 0) + 1);
    EXPECT_EQ(g.outSlotAddress(merge, 1, 0), nullptr);
    EXPECT_TRUE(g.setOutSlot(merge, 0, 0, nullptr));
    EXPECT_EQ(g.outSlot(merge, 0, 0), nullptr);
}

TEST_F(Dataflow, AVariableInTwoSetsIsReported) {
    parse("    t = 1;\n");
    AssertionRecorder asserts;
    DataflowGraph g(f->cfg(), ctx, ctx->pool0(), sets({{"t"}, {"v", "t"}}));
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts.reports()[0].text, "!cg_set_is_member(presentVars, (mVarSets->array[i])->array[j])");
    VarSetPosition p;
    ASSERT_TRUE(g.position(var("t"), p));
    EXPECT_EQ(p.fSetIndex, 0u); // the first place stays
}

TEST_F(Dataflow, LoopsThreadAroundTheirBody) {
    parse("    t = 0;\n    while (x > t) {\n      t = t + 1;\n    }\n    y = t;\n");
    DataflowGraph g(f->cfg(), ctx, ctx->pool0(), sets({{"t"}}));
    Stmt* body = find("t = (@t + 1)");
    // The body follows the loop test and leads back to the loop's merge.
    EXPECT_EQ(g.inSlotSource(body, 0, 0), find("if (@x > @t)"));
    EXPECT_EQ(g.outSlotDestination(body, 0, 0), find("merge"));
    // After the loop, the last touch is the loop's way out.
    EXPECT_EQ(g.inSlotSource(find("y = @t"), 0, 0), find("if (@x > @t)"));
}

} // namespace
