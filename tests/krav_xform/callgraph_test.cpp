// The call graph of a scope with direct and mutual recursion, an escaping function and functions that
// nothing reaches.

#include "usedef_fixture.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "krav_xform/analysis/callgraph.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/obj/scope.hpp"

namespace analysistest {
namespace {

// main (exported) calls a twice and b; a calls itself; b calls d with the address of c; e and h call
// each other; g stands alone, and so does the fixture's f.
struct CallGraphFixture : FcnFixture {
    Fcn *main_, *a_, *b_, *c_, *d_, *e_, *h_, *g_;
    // The call nodes of main in source order: 0 and 1 call a, 2 calls b.
    std::vector<Node*> mainCalls;

    CallGraphFixture() {
        // All functions exist before the first body is built, because bodies name functions in
        // both directions: e calls h and h calls e.
        main_ = makeFcn("main");
        a_ = makeFcn("a");
        b_ = makeFcn("b");
        c_ = makeFcn("c");
        d_ = makeFcn("d");
        e_ = makeFcn("e");
        h_ = makeFcn("h");
        g_ = makeFcn("g");
        main_->setIsExported(true);
        in(main_, [&] {
            // The repeated a gives main three call nodes but only two different callees, which
            // lets the tests tell nodes from callees.
            for (Fcn* callee : {a_, a_, b_}) {
                mainCalls.push_back(call(callee, {}));
                cfg->appendStmt(stmt(static_cast<Expr*>(mainCalls.back())));
            }
        });
        in(a_, [&] { cfg->appendStmt(stmt(call(a_, {}))); });
        in(b_, [&] {
            // c appears only as a constant argument, never as a callee. That makes it escape
            // without gaining a caller.
            ConstExpr* address = cfg->create<ConstExpr>(CORE_CONST);
            address->setValue(c_);
            cfg->appendStmt(stmt(call(d_, {address})));
        });
        in(e_, [&] { cfg->appendStmt(stmt(call(h_, {}))); });
        in(h_, [&] { cfg->appendStmt(stmt(call(e_, {}))); });
    }
    // Points the fixture's cfg at the body of aFcn while aBuild runs, then puts the old one back;
    // the tests later use cfg as that of the fixture's own function.
    template <class F> void in(Fcn* aFcn, F aBuild) {
        Cfg* saved = cfg;
        cfg = aFcn->cfg();
        aBuild();
        cfg = saved;
    }
    // Compares by name in a sorted set, so the order in which the graph stores its elements does
    // not matter.
    template <class Set> static std::set<std::string> namesOf(const Set* aSet) {
        std::set<std::string> out;
        for (auto* f : aSet->elements())
            out.insert(f->name());
        return out;
    }
};

TEST_F(CallGraphFixture, CallersCalleesAndCallNodes) {
    CallGraph graph(ctx->rootScope());
    EXPECT_EQ(namesOf(graph.getCallees(main_)), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(graph.getCallNodesInCaller(main_)->size(), 3);
    EXPECT_EQ(namesOf(graph.getCallers(a_)), (std::set<std::string>{"a", "main"}));
    // Two calls from main and the one a makes to itself.
    EXPECT_EQ(graph.getCallNodesToCallee(a_)->size(), 3);
    EXPECT_EQ(graph.getCallee(mainCalls[0]), a_);
    EXPECT_EQ(graph.getCaller(mainCalls[2]), main_);
    EXPECT_TRUE(graph.getCallees(c_)->isEmpty());
    AssertionRecorder rec;
    // The start node is not a call, so the lookup finds no edge: it asserts and still returns
    // null, which is why the recorder is set up first.
    EXPECT_EQ(graph.getCallee(cfg->start()), nullptr);
    EXPECT_TRUE(rec.contains("edge != 0"));
}

TEST_F(CallGraphFixture, RootsStartEscapingAndUnreachable) {
    CallGraph graph(ctx->rootScope());
    // A root has no incoming call. c counts although its address is passed on, while e and h rule
    // each other out.
    EXPECT_EQ(namesOf(graph.getRootFcns()), (std::set<std::string>{"f", "main", "c", "g"}));
    EXPECT_FALSE(graph.isFcnRoot(a_)) << "calling itself gives a an incoming edge";
    EXPECT_EQ(namesOf(graph.getStartFcns()), (std::set<std::string>{"main"}));
    EXPECT_EQ(namesOf(graph.getEscapingFcns()), (std::set<std::string>{"c"}));
    // Counted from main over calls alone, which reach a, b and d. Passing the address of c to d
    // does not make c reachable here.
    EXPECT_EQ(namesOf(graph.getUnreachableFcns()), (std::set<std::string>{"f", "c", "e", "h", "g"}));
    // Makes c a start function too. It calls nothing, so it is the only name to leave the
    // unreachable set.
    graph.addEscapingFcnsToStartFcns();
    EXPECT_EQ(namesOf(graph.getUnreachableFcns()), (std::set<std::string>{"f", "e", "h", "g"}));
    // The marks were cleared: the topological order still lists everything.
    EXPECT_EQ(graph.topological(cfg->pool())->size(), graph.numFcns());
}

TEST_F(CallGraphFixture, CyclesOfDirectAndMutualRecursion) {
    CallGraph graph(ctx->rootScope());
    // A set of sets, since neither the order of the cycles nor that of the members within one is
    // fixed.
    std::set<std::set<std::string>> cycles;
    for (PtrXarray_struct* c : graph.getCycles()->elements()) {
        std::set<std::string> members;
        for (int i = 0; i < ptr_xarray_size(c); ++i)
            members.insert(static_cast<Const*>(ptr_xarray_get(c, i))->name());
        cycles.insert(members);
    }
    EXPECT_EQ(cycles, (std::set<std::set<std::string>>{{"a"}, {"e", "h"}}));
    EXPECT_TRUE(graph.isFcnInCycle(a_));
    EXPECT_TRUE(graph.isFcnInCycle(h_));
    EXPECT_FALSE(graph.isFcnInCycle(main_));
}

TEST_F(CallGraphFixture, TopologicalOrderListsCallersFirst) {
    CallGraph graph(ctx->rootScope());
    Array<Const*>* order = graph.topological(cfg->pool());
    ASSERT_EQ(order->size(), graph.numFcns());
    std::map<std::string, int> pos;
    for (int i = 0; i < order->size(); ++i)
        pos[order->get(i)->name()] = i;
    // The eight functions made here plus the fixture's f. A function listed twice would collapse
    // into one key and leave the map smaller than the order.
    EXPECT_EQ(pos.size(), 9u) << "each function once";
    EXPECT_LT(pos["main"], pos["a"]);
    EXPECT_LT(pos["main"], pos["b"]);
    EXPECT_LT(pos["b"], pos["d"]);
    EXPECT_EQ(std::abs(pos["e"] - pos["h"]), 1) << "the cycle no root reaches is placed as one run";

    // Given a function to start from, the order holds just what its calls reach; c stays out,
    // being reached only by address.
    Array<Const*>* fromMain = graph.topological(cfg->pool(), main_);
    std::vector<std::string> names;
    for (int i = 0; i < fromMain->size(); ++i)
        names.push_back(fromMain->get(i)->name());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "main");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"main", "a", "b", "d"}));
}

TEST_F(CallGraphFixture, ReachableFunctionsFollowAddressesToo) {
    Array<Fcn*> roots(cfg->pool(), 1);
    roots.get(0) = main_;
    // Unlike the graph's order from main, this walk also takes in c, whose address b passes to d.
    EXPECT_EQ(namesOf(CallGraph::reachableFcns(roots)), (std::set<std::string>{"main", "a", "b", "c", "d"}));
}

TEST_F(CallGraphFixture, RefreshSeesNewCalls) {
    CallGraph graph(ctx->rootScope());
    // This first query comes before the edit on purpose: it fixes the root set that the next check
    // expects to find unchanged.
    EXPECT_TRUE(graph.isFcnRoot(g_));
    in(c_, [&] { cfg->appendStmt(stmt(call(g_, {}))); });
    EXPECT_TRUE(graph.isFcnRoot(g_)) << "the sets do not follow edits";
    graph.Refresh();
    EXPECT_FALSE(graph.isFcnRoot(g_));
}

TEST_F(CallGraphFixture, EntryFunctionsTakeInOnlyWhatTheyReach) {
    GrowableArray<Fcn*> entries(cfg->pool());
    entries.append(b_);
    CallGraph graph(ctx->rootScope(), &entries, nullptr);
    // Only b and the d it calls. The address of c in the argument adds no function to this graph.
    EXPECT_EQ(graph.numFcns(), 2);
    EXPECT_EQ(namesOf(graph.getCallees(b_)), (std::set<std::string>{"d"}));
}

} // namespace
} // namespace analysistest
