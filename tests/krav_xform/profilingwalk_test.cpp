// Block profiling on graphs the text form cannot hold: flow that meets where no if or loop joins it
// takes the topological walk, whose ticks sit on the heads of straight chains and whose loop header
// costs count on both ways into the loop; and the default choice of what to instrument leaves a
// chained graph alone.

#include "irutil_fixture.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/profilinginstrumentation.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace irutiltest {
namespace {

using namespace CG;
using Lines = std::vector<std::string>;

const char kBranches[] = R"(scope p {
  fcn f(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    if (x > 0) {
      a = 1;
      b = a + 2;
    } else {
      if (x > 5) {
        a = 3;
      } else {
        a = 2;
      }
      b = 4;
    }
    while (b > 0) {
      b = b - 1;
    }
    y = a + b;
  }
}
)";

class ProfilingWalk : public IrText {
  protected:
    // The text of a statement, or its kind for those that print nothing.
    std::string name(Stmt* aStmt) {
        if (StartStmt::isa(aStmt))
            return "start";
        if (EndStmt::isa(aStmt))
            return "end";
        if (MergeStmt::isa(aStmt))
            return "merge";
        return PrettyPrinter(fCtx, false).stmtText(aStmt);
    }
    // "source -> destination" of every edge of the graph.
    std::map<Edge*, std::string> edgeNames(Fcn* aFcn) {
        std::map<Edge*, std::string> out;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->isStmt() && !n->markedForDeletion())
                for (int k = 0; k < static_cast<Stmt*>(n)->numOutEdges(); ++k)
                    if (Edge* e = static_cast<Stmt*>(n)->outEdge(k))
                        out[e] = name(e->src()) + " -> " + name(e->dst());
        return out;
    }
    // Every profiling call with the statement it precedes, in the graph's node order.
    Lines profilingCalls(Fcn* aFcn) {
        Lines out;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
            if (!n->isStmt() || n->markedForDeletion())
                continue;
            Stmt* s = static_cast<Stmt*>(n);
            const std::string text = name(s);
            if (text.rfind("profil", 0) == 0 || text.rfind("profileInfo = ", 0) == 0)
                out.push_back(text + " before " + name(s->succ()));
        }
        return out;
    }
    // The if-else whose else arm holds an if whose true arm skips the statement after it: the three
    // ways meet at one merge, which no if of the graph joins.
    Fcn* unstructured() {
        Fcn* f = read(kBranches);
        Cfg* cfg = f->cfg();
        IfStmt* outer = IfStmt::cast(cfg->start()->succ());
        IfStmt* inner = outer ? IfStmt::cast(outer->falseSucc()) : nullptr;
        if (!inner)
            return nullptr;
        Stmt* b1 = outer->trueSucc()->succ();
        Stmt* a3 = inner->trueSucc();
        Stmt* b4 = a3->succ()->succ();
        Stmt* outerMerge = b1->succ();
        const int port = b1->succInPort();
        MergeStmt* m = cfg->createMerge(3);
        cfg->redirectDst(b1->outEdge(0), m, 0);
        cfg->redirectDst(a3->outEdge(0), m, 1);
        cfg->redirectDst(b4->outEdge(0), m, 2);
        cfg->connect(m, 0, outerMerge, port);
        cfg->makeCompact();
        cfg->removeUselessMerges();
        cfg->makeCompact();
        return f;
    }
};

TEST_F(ProfilingWalk, UnstructuredFlowTicksOnChainHeads) {
    Fcn* f = unstructured();
    ASSERT_NE(f, nullptr);
    {
        Pst pst(f->cfg(), f->cfg()->pool());
        bool found = false;
        std::vector<Region*> pending{pst.root()};
        while (!pending.empty()) {
            Region* r = pending.back();
            pending.pop_back();
            found = found || UnstructuredRegion::isa(r);
            for (int i = 0; i < r->numChildren(); ++i)
                pending.push_back(r->child(i));
        }
        ASSERT_TRUE(found) << "the graph has no unstructured region";
    }
    std::map<Edge*, std::string> names = edgeNames(f);
    ProfilingInstrumentation state(fCtx, ProfilingInstrumentationParams(), f->scope());
    AssertionRecorder rec;
    state.instrumentFunction(f);
    EXPECT_TRUE(rec.empty());
    Lines costs;
    for (const auto& [e, c] : state.edgeCosts().entries())
        costs.push_back(names[e] + " {" + std::to_string(c.runtimeCost) + ", " + std::to_string(c.dataCopyCost) +
                        "}");
    // Each statement on the head of the chain it ends: a = 1 and b = a + 2 on the edge into a = 1
    // (not on the edge into the merge, as a block would have it), a = 2 and b = 4 likewise. The
    // loop test, charged on its merge's out-edge, moves to the entry edge and to the head of the
    // body's chain, and the merge's out-edge keeps a zero entry.
    const Lines expected = {
        "start -> if (@x > 0) {18, 0}",
        "if (@x > 0) -> a = 1 {48, 8}",
        "if (@x > 0) -> if (@x > 5) {18, 0}",
        "if (@x > 5) -> a = 3 {16, 4}",
        "if (@x > 5) -> a = 2 {32, 8}",
        "merge -> if (@b > 0) {0, 0}",
        "if (@b > 0) -> b = (@b - 1) {50, 4}",
        "if (@b > 0) -> y = (@a + @b) {40, 4}",
        "merge -> merge {18, 0}",
    };
    EXPECT_EQ(costs, expected);
    // One tick per costed edge, numbered in that order; the registration first, the exit last.
    Lines calls = profilingCalls(f);
    std::sort(calls.begin(), calls.end());
    Lines want = {
        "profileInfo = profiling_init(\"f\", 10, 0) before profiling_tick(@profileInfo, 1, 18, 0)",
        "profiling_exit(@profileInfo) before end",
        "profiling_tick(@profileInfo, 1, 18, 0) before if (@x > 0)",
        "profiling_tick(@profileInfo, 2, 48, 8) before a = 1",
        "profiling_tick(@profileInfo, 3, 18, 0) before if (@x > 5)",
        "profiling_tick(@profileInfo, 4, 16, 4) before a = 3",
        "profiling_tick(@profileInfo, 5, 32, 8) before a = 2",
        "profiling_tick(@profileInfo, 6, 0, 0) before if (@b > 0)",
        "profiling_tick(@profileInfo, 7, 50, 4) before b = (@b - 1)",
        "profiling_tick(@profileInfo, 8, 40, 4) before y = (@a + @b)",
        "profiling_tick(@profileInfo, 9, 18, 0) before merge",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(calls, want);
}

// The same function without the extra merge keeps its structure: blocks are charged on their exit
// edges, so the chains' costs land after them.
TEST_F(ProfilingWalk, StructuredFlowChargesBlocksOnTheirExits) {
    Fcn* f = read(kBranches);
    std::map<Edge*, std::string> names = edgeNames(f);
    ProfilingInstrumentation state(fCtx, ProfilingInstrumentationParams(), f->scope());
    AssertionRecorder rec;
    state.instrumentFunction(f);
    EXPECT_TRUE(rec.empty());
    std::map<std::string, std::string> costs;
    for (const auto& [e, c] : state.edgeCosts().entries())
        costs[names[e]] = "{" + std::to_string(c.runtimeCost) + ", " + std::to_string(c.dataCopyCost) + "}";
    EXPECT_EQ(costs["b = (@a + 2) -> merge"], "{48, 8}");
    EXPECT_EQ(costs.count("if (@x > 0) -> a = 1"), 0u);
}

// A chained graph is left as it is by the default choice; once it is not chained, it is instrumented.
TEST_F(ProfilingWalk, DefaultChoiceSkipsChainedGraphs) {
    Fcn* f = read("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = x + 1;\n  }\n}\n");
    const std::string before = body(f);
    ProfilingInstrumentationParams params;
    f->cfg()->markChained();
    EXPECT_FALSE(params.instrumentFcn(f));
    insertProfilingInstrumentationFcn(f, params);
    f->cfg()->markChained(false);
    EXPECT_EQ(body(f), before);
    EXPECT_EQ(cg_scope_find_by_name(f->localScope(), "profileInfo", Scope::kAnyKind), nullptr);
    EXPECT_TRUE(params.instrumentFcn(f));
    insertProfilingInstrumentationFcn(f, params);
    EXPECT_NE(body(f).find("profiling_init(\"f\""), std::string::npos) << body(f);
}

} // namespace
} // namespace irutiltest
