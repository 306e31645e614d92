// The whole-program range analysis: the instance graph's collection of instances no call site
// reaches, the choices of the simple reuse policies, and the analysis of programs written as text
// (instances per policy, merged answers, recursion, unreachable instances, global variables, the
// queries after the control-flow information is gone, and a pool left empty).

#include "krav_xform/analysis/range/globalanalysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "krav_xform/analysis/range/reusepolicy.hpp"
#include "krav_xform/dom_core/analysis/range/env.hpp"
#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"
#include "krav_xform/dom_core/analysis/range/instance.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "krav_xform/dom_core/analysis/range/reusepolicy.hpp"
#include "krav_xform/dom_core/analysis/range/reusepolicyub.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

// ---- instance graph ----------------------------------------------------------------------------

class RangeInstanceGraph : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = mempool_create("instance_graph_test");
        // The graph itself sits in the pool that TearDown counts, so poolDelete has to give back
        // the graph's own block as well as whatever it took for nodes and edges.
        g = new (mempool_alloc_fast(pool, sizeof(InstanceGraph))) InstanceGraph(pool);
    }
    void TearDown() override {
        poolDelete(g);
        EXPECT_EQ(0u, mempool_live_blocks(pool));
        mempool_destroy(pool);
    }
    Instance* ins(int i) { return &fIns[static_cast<size_t>(i)]; }
    // The call sites are addresses of plain longs, good only as identities to compare. A graph
    // method that looked into a call would read memory that is no call expression.
    AbstractCallExpr* call(int i) { return reinterpret_cast<AbstractCallExpr*>(&fCalls[static_cast<size_t>(i)]); }
    // Shows the graph as one character per instance: its letter while the graph contains it, a dot
    // once it is gone. "A.C.." means that 0 and 2 remain out of five.
    std::string live(int aCount) {
        std::string out;
        for (int i = 0; i < aCount; ++i)
            out += g->contains(ins(i)) ? char('A' + i) : '.';
        return out;
    }

    MemPool* pool = nullptr;
    InstanceGraph* g = nullptr;
    // The vector is never resized, so the addresses handed out by ins() stay valid for the whole
    // test; indices run from 0 to 7.
    std::vector<Instance> fIns = std::vector<Instance>(8, Instance(nullptr, nullptr, nullptr));
    std::vector<long> fCalls = std::vector<long>(8);
    AssertionRecorder rec;
};

// A = 0 (entry), B = 1, C = 2, D = 3, E = 4.
TEST_F(RangeInstanceGraph, RedirectedCallSiteDropsWhatOnlyItReached) {
    g->addRoot(ins(0));
    g->addEdge(ins(0), ins(1), call(0)); // A -c0-> B
    g->addEdge(ins(1), ins(3), call(1)); // B -c1-> D
    // Detaching hands back the child and cuts the edge. B and D are dropped by the collection
    // further down, D because B was its one caller.
    EXPECT_EQ(ins(1), g->detachChild(ins(0), call(0)));
    g->addEdge(ins(0), ins(2), call(0)); // A -c0-> C
    g->collectGarbage();
    EXPECT_EQ("A.C..", live(5));
    EXPECT_EQ(ins(2), g->childOf(ins(0), call(0)));
    EXPECT_TRUE(rec.empty());
}

// Between detaching and adding again, B has no incoming edge at all. It survives because instances
// are removed by collectGarbage and not by detachChild, so a call site may let go of an instance
// and take it back before the next collection.
TEST_F(RangeInstanceGraph, CallSiteTakingItsInstanceBackKeepsIt) {
    g->addRoot(ins(0));
    g->addEdge(ins(0), ins(1), call(0));
    EXPECT_EQ(ins(1), g->detachChild(ins(0), call(0)));
    EXPECT_FALSE(g->hasIncomingEdges(ins(1)));
    g->addEdge(ins(0), ins(1), call(0));
    g->collectGarbage();
    EXPECT_EQ("AB", live(2));
    EXPECT_EQ(nullptr, g->detachChild(ins(1), call(5))); // no edge for that call site
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeInstanceGraph, SharedInstanceGoesWhenItsLastCallerLeaves) {
    g->addRoot(ins(0));
    g->addEdge(ins(0), ins(2), call(0)); // A -c0-> C
    g->addEdge(ins(0), ins(2), call(1)); // A -c1-> C: shared
    g->addEdge(ins(2), ins(3), call(2)); // C -c2-> D
    // C loses one of its two call sites here. The edge for c1 still holds it, and D through it, so
    // the first collection removes nothing; the second comes after c1 has moved to B as well and
    // takes both.
    g->detachChild(ins(0), call(0));
    g->addEdge(ins(0), ins(1), call(0));
    g->collectGarbage();
    EXPECT_EQ("ABCD", live(4));
    g->detachChild(ins(0), call(1));
    g->addEdge(ins(0), ins(1), call(1));
    g->collectGarbage();
    EXPECT_EQ("AB..", live(4));
    EXPECT_TRUE(rec.empty());
}

// Counting incoming edges would keep B for ever, since its self edge never goes away. The
// collection therefore has to go by what the roots can reach, and E, called from B alone, leaves
// with it.
TEST_F(RangeInstanceGraph, UnreachableRecursiveInstanceIsSwept) {
    g->addRoot(ins(0));
    g->addEdge(ins(0), ins(1), call(0)); // A -c0-> B
    g->addEdge(ins(1), ins(1), call(1)); // B calls itself
    g->addEdge(ins(1), ins(4), call(2)); // B -c2-> E
    g->detachChild(ins(0), call(0));
    g->addEdge(ins(0), ins(2), call(0));
    EXPECT_TRUE(g->hasIncomingEdges(ins(1))); // its self edge
    g->collectGarbage();
    EXPECT_EQ("A.C..", live(5));
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeInstanceGraph, CallersOfAnInstance) {
    g->addRoot(ins(0));
    g->addRoot(ins(1));
    g->addEdge(ins(0), ins(1), call(0));
    g->addEdge(ins(0), ins(1), call(1));
    g->addEdge(ins(0), ins(1), call(1)); // the same edge again: nothing changes
    g->addEdge(ins(1), ins(1), call(2)); // and itself
    EXPECT_TRUE(g->isRootChild(ins(1)));
    IdMap<Instance*, IdSet<AbstractCallExpr*>*> callers(pool);
    // The last argument names a call site to leave out. B's call of itself through c2 is thus
    // missing from the result, and being a root adds no caller either: what remains is A with the
    // set {c0, c1}.
    g->callersOf(ins(1), callers, pool, call(2));
    ASSERT_EQ(1, callers.size());
    IdSet<AbstractCallExpr*>* calls = callers.get(ins(0));
    ASSERT_NE(nullptr, calls);
    EXPECT_EQ(2, calls->size());
    EXPECT_TRUE(calls->contains(call(0)) && calls->contains(call(1)));
    // The sets in the map belong to whoever asked for them. Left alone, this one would show up as
    // a live block in TearDown.
    poolDelete(calls);
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeInstanceGraph, MisuseIsReported) {
    g->addRoot(ins(0));
    EXPECT_EQ(nullptr, g->childOf(ins(0), call(0)));
    EXPECT_TRUE(rec.contains("edge != 0"));
    rec.clear();
    // A caller the graph does not know is reported, unlike a known caller without an edge for that
    // call site, for which detachChild quietly returns null.
    g->detachChild(ins(3), call(0));
    EXPECT_TRUE(rec.contains("node != 0"));
}

// ---- program fixture ---------------------------------------------------------------------------

const char kProgram[] = R"(scope s {
  global g: int32 = 0;
  global h: int32;
  fcn inc(in a: int32, out r: int32) {
    r = a + 1;
  }
  fcn add8(in a: int8, out r: int8) {
    r = a + 100;
  }
  fcn twice(in a: uint32, in b: uint32, out r: uint32) {
    r = a;
  }
  fcn once(in a: uint32, out r: uint32) {
    r = a;
  }
  fcn three(out r: int32) {
    local p: int32;
    local q: int32;
    local w: int32;
    p = inc(3);
    q = inc(3);
    w = inc(11);
    r = p + q + w;
  }
  fcn contained(in x: int32, out r: int32) {
    local p: int32;
    local q: int32;
    local w: int32;
    p = 0;
    if (x >= 0 && x <= 100) {
      p = inc(x);
    }
    q = inc(5);
    w = inc(200);
    r = p + q + w;
  }
  fcn bounded(in x: uint32, out r: uint32) {
    local p: uint32;
    local q: uint32;
    local s: uint32;
    local t: uint32;
    p = twice(0, x);
    q = twice(0, 10);
    s = once(x);
    t = once(10);
    r = p;
  }
  fcn overflow(out r: int8) {
    local p: int8;
    local q: int8;
    p = add8(10);
    q = add8(100);
    r = p;
  }
  fcn nooverflow(out r: int8) {
    local p: int8;
    local q: int8;
    p = add8(10);
    q = add8(20);
    r = p;
  }
  fcn fact(in n: int32, out r: int32) {
    if (n <= 1) {
      r = 1;
    } else {
      r = fact(n - 1);
      r = r + 1;
    }
  }
  fcn even(in n: int32, out r: int32) {
    if (n > 0) {
      r = odd(n - 1);
    } else {
      r = 1;
    }
  }
  fcn odd(in n: int32, out r: int32) {
    if (n > 0) {
      r = even(n - 1);
    } else {
      r = 0;
    }
  }
  fcn recursion(out r: int32) {
    local a: int32;
    local b: int32;
    a = fact(10);
    b = even(7);
    r = a + b;
  }
  fcn loop(in n: int32, out r: int32) {
    local i: int32;
    local p: int32;
    local q: int32;
    i = 0;
    while (i < n) {
      p = inc(i);
      q = inc(i);
      i = i + 1;
    }
    r = 0;
  }
  fcn setg(in v: int32, out r: int32) {
    g = v;
    r = h;
  }
  fcn globals(out r: int32) {
    local a: int32;
    local b: int32;
    a = setg(5);
    b = setg(9);
    r = g;
  }
  fcn behind(in n: int32, out y: int32) {
    local t: int32;
    local i: int32;
    local z: int32;
    g = 1;
    t = setg(5);
    y = g;
    i = 0;
    while (i < n) {
      z = g;
      t = setg(7);
      i = i + 1;
    }
  }
  fcn unused(in a: int32, out r: int32) {
    r = a;
  }
}
)";

// A policy that counts what the engine tells it, choosing as Equal does.
class CountingEqual : public ReusePolicyEqual {
  public:
    // The counters live in the test and are reached through pointers, because the policy object
    // passes to the analysis and is gone once that is released.
    explicit CountingEqual(int* aCreated, int* aRemoved) : fCreated(aCreated), fRemoved(aRemoved) {}
    void instanceCreated(Fcn*, AbstractCallExpr*, Instance*) override { ++*fCreated; }
    void instanceRemoved(Instance*) override { ++*fRemoved; }

  private:
    int* fCreated;
    int* fRemoved;
};

// A test picks a policy and entry functions, calls run(), and then asks the helpers below, which
// read the analysis kept in ga. Blocks of the analysis come from pool, which must be empty at the
// end; arrays handed to it come from entryPool, which is not counted.
class RangeGlobal : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        text = tyxoTest::TextScope::parse(ctx, kProgram);
        pool = mempool_create("global_analysis_test");
        entryPool = mempool_create("global_analysis_entries");
    }
    void TearDown() override {
        // The analysis goes first: it holds blocks of the pool and refers to functions of the
        // text.
        ga.reset();
        EXPECT_EQ(0u, mempool_live_blocks(pool)) << "blocks left in the analysis pool";
        mempool_destroy(pool);
        mempool_destroy(entryPool);
        // The member outlives TearDown, so it is emptied while the context still exists; otherwise
        // its destructor would run after the context was destroyed.
        text = tyxoTest::IrScope(nullptr);
        cg_ctx_destroy(ctx);
    }
    Fcn* fcn(const char* aName) { return text.findFcn(aName); }
    // The policy must come from pool and is released with the analysis, so each run needs a new
    // one. The new analysis is built before an earlier one in ga is dropped, which is why tests
    // that compare block counts or run twice reset ga first.
    GlobalAnalysis& run(ReusePolicy* aPolicy, std::vector<const char*> aEntries) {
        entries = new (mempool_alloc_fast(entryPool, sizeof(Array<Fcn*>)))
            Array<Fcn*>(entryPool, static_cast<int>(aEntries.size()));
        for (size_t i = 0; i < aEntries.size(); ++i)
            entries->set(static_cast<int>(i), fcn(aEntries[i]));
        ga = std::make_unique<GlobalAnalysis>(pool, aPolicy, entries, nullptr, AllVarsFilter::instance(), nullptr);
        ga->computeRanges();
        return *ga;
    }
    // A function that no entry reaches has no set at all, which counts as zero instances.
    int instances(const char* aFcn) {
        IdSet<Instance*>* set = ga->impl()->getInstances(fcn(aFcn));
        return set ? set->size() : 0;
    }
    int recursive(const char* aFcn) {
        int n = 0;
        if (IdSet<Instance*>* set = ga->impl()->getInstances(fcn(aFcn)))
            for (Instance* i : set->elements())
                n += i->isRecursive() ? 1 : 0;
        return n;
    }
    std::string in(const char* aFcn, int aIndex = 0) {
        return ga->inputVarRange(fcn(aFcn)->inputVar(aIndex)).toString();
    }
    std::string out(const char* aFcn) { return ga->outputVarRange(fcn(aFcn)->outputVar(0)).toString(); }
    // The assignments of aFcn in statement order: their targets and their calls (null when none).
    struct Assignment {
        VarExpr* lhs;
        AbstractCallExpr* call;
        Expr* rhs;
    };
    // Tests address the results by position, as in a[2], so the order has to be that of the
    // statements and the list has to hold the text's own assignments. Assignments whose target is
    // not a plain variable are skipped.
    std::vector<Assignment> assignments(const char* aFcn) {
        std::vector<Assignment> outList;
        Fcn* f = fcn(aFcn);
        // The order array is scratch data from a pool of the context, so it does not disturb the
        // block count of the analysis pool; it is released before its pool.
        MemPool* p = cg_pool_create(ctx);
        Array<Stmt*>* order = f->cfg()->topological(p);
        for (int k = 0; k < order->size(); ++k) {
            ExprStmt* s = ExprStmt::cast(order->get(k));
            AssignExpr* a = s ? AssignExpr::cast(s->expr()) : nullptr;
            if (!a || !VarExpr::isa(a->lhs()))
                continue;
            // Constraint assignments are known only through the control-flow information, so they
            // are filtered out just while an analysis holds it for this function. Lists needed
            // after cleanCfgInfo() are therefore collected before it.
            if (ga && ga->getCfgInfo(f) && ga->getCfgInfo(f)->isConstraintAssignment(s))
                continue;
            outList.push_back({VarExpr::cast(a->lhs()), AbstractCallExpr::cast(a->rhs()), a->rhs()});
        }
        poolDelete(order);
        cg_pool_destroy(ctx, p);
        return outList;
    }
    // Gives entries such as "p=int{4, 4} q=int{4, 4}" in statement order; a variable assigned
    // twice appears twice, each time with the range of that one definition.
    std::string defs(const char* aFcn) {
        std::string outText;
        for (const Assignment& a : assignments(aFcn))
            outText += std::string(outText.empty() ? "" : " ") + a.lhs->var()->name() + "=" +
                       ga->defRange(a.lhs).toString();
        return outText;
    }
    // One letter per assignment that is a call, in statement order; assignments without a call add
    // nothing, so the string is as long as the number of such calls.
    std::string reused(const char* aFcn) {
        std::string outText;
        for (const Assignment& a : assignments(aFcn))
            if (a.call)
                outText += ga->isObtainedFromReuse(a.call) ? 'r' : 'n';
        return outText;
    }

    CG_Ctx* ctx = nullptr;
    tyxoTest::IrScope text{nullptr};
    MemPool* pool = nullptr;
    MemPool* entryPool = nullptr;
    Array<Fcn*>* entries = nullptr;
    std::unique_ptr<GlobalAnalysis> ga;
    AssertionRecorder rec;
};

// ---- policies on programs ----------------------------------------------------------------------

struct PolicyCase {
    const char* policy;
    const char* entry;
    const char* callee;
    int instances;
    const char* input;  // the union over the callee's instances
    const char* defs;   // the entry's definitions
    const char* reused; // per call of the entry: served from an instance as it stood (r) or not (n)
};

// A name other than "always" and "equal" selects containment. The policy is allocated in the pool
// given and is meant to be passed to one analysis.
ReusePolicy* makePolicy(const std::string& aName, MemPool* aPool) {
    if (aName == "always")
        return ReusePolicyFactory::reusePolicyAlways(aPool);
    if (aName == "equal")
        return ReusePolicyFactory::reusePolicyEqual(aPool);
    return ReusePolicyFactory::reusePolicyContain(aPool);
}

// In "three", inc(3) makes an instance, the second inc(3) reuses it and inc(11) needs another, so
// r is 4 + 4 + 12 = 20. Under "always" a single instance takes [3, 11] and returns [4, 12] to all
// three calls, which makes r [12, 36].
TEST_F(RangeGlobal, CallSitesGetInstancesAsThePolicySays) {
    const PolicyCase cases[] = {
        {"equal", "three", "inc", 2, "int{3, 11}", "p=int{4, 4} q=int{4, 4} w=int{12, 12} r=int{20, 20}", "nrn"},
        {"always", "three", "inc", 1, "int{3, 11}", "p=int{4, 12} q=int{4, 12} w=int{4, 12} r=int{12, 36}", "rrr"},
        {"contain", "three", "inc", 2, "int{3, 11}", "p=int{4, 4} q=int{4, 4} w=int{12, 12} r=int{20, 20}", "nrn"},
        // [5, 5] is served by the instance for [0, 100]; [200, 200] is not.
        {"contain", "contained", "inc", 2, "int{0, 200}",
         "p=int{0, 0} p=int{1, 101} q=int{1, 101} w=int{201, 201} r=int{202, 403}", "nrn"},
        {"equal", "contained", "inc", 3, "int{0, 200}",
         "p=int{0, 0} p=int{1, 101} q=int{6, 6} w=int{201, 201} r=int{207, 308}", "nnn"},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " " + c.entry);
        run(makePolicy(c.policy, pool), {c.entry});
        EXPECT_EQ(c.instances, instances(c.callee));
        EXPECT_EQ(c.input, in(c.callee));
        // In "contained" the branch limits x to [0, 100], so p is [0, 101] after the two arms
        // meet. With containment q is read from that same instance as [1, 101], and r runs from 0
        // + 1 + 201 = 202 to 101 + 101 + 201 = 403.
        EXPECT_EQ(c.defs, defs(c.entry));
        EXPECT_EQ(c.reused, reused(c.entry));
        EXPECT_TRUE(rec.empty()) << rec.reports().front().text;
        // Released inside the loop, so that the count below is taken with neither analysis nor
        // policy alive and the next case starts from an empty pool.
        ga.reset();
        EXPECT_EQ(0u, mempool_live_blocks(pool));
    }
}

TEST_F(RangeGlobal, ContainKeepsBoundedSingleInputsApart) {
    // Two inputs: containment alone decides, so [10, 10] reuses the instance for [0, 4294967295]; one
    // input: a bounded call does not.
    run(ReusePolicyFactory::reusePolicyContain(pool), {"bounded"});
    EXPECT_EQ(1, instances("twice"));
    EXPECT_EQ(2, instances("once"));
    // The letters stand for p, q, s and t; r = p is no call and adds none.
    EXPECT_EQ("nrnn", reused("bounded"));
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeGlobal, OverflowVerdictsOfInstancesMustAgree) {
    // add8(10) stays within int8, add8(100) leaves it wholly: the instances disagree.
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"overflow", "nooverflow"});
    Fcn* add8 = fcn("add8");
    // Both entries call add8(10) and share that instance; add8(100) and add8(20) bring the other
    // two. Their sums are 110, 200 and 120, and only 200 exceeds the int8 maximum of 127.
    ASSERT_EQ(3, instances("add8"));
    std::vector<Assignment> a = assignments("add8");
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ("Unknown", std::string(ga->nodeOverflows(a[0].rhs).isUnknown() ? "Unknown" : "known"));
    (void)add8;
    // Without the entry "overflow" the instance for 100 does not arise. The sums 110 and 120 both
    // fit, so the instances agree and the merged verdict is a definite no.
    ga.reset();
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"nooverflow"});
    a = assignments("add8");
    EXPECT_EQ(2, instances("add8"));
    EXPECT_TRUE(ga->nodeOverflows(a[0].rhs).isFalse());
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeGlobal, MergedAnswersAreUnionsAndCached) {
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"three"});
    std::vector<Assignment> a = assignments("inc");
    ASSERT_EQ(1u, a.size());
    // The instances for 3 and 11 define r as 4 and 12. The merged range is the interval spanning
    // both, so it also covers values such as 8 that neither instance produces.
    RangeValue first = ga->defRange(a[0].lhs);
    EXPECT_EQ("int{4, 12}", first.toString());
    // Equal text would not tell a cached answer from one worked out again; the same record does.
    EXPECT_EQ(first.record(), ga->defRange(a[0].lhs).record()) << "the second answer comes from the cache";
    EXPECT_EQ("int{4, 12}", out("inc"));
    RangeValue e1 = ga->exprValueRangeCached(a[0].rhs);
    // exprRange and exprValueRangeCached give the same record for an assignment's right side, so
    // the two queries share one cached answer.
    EXPECT_EQ(e1.record(), ga->exprRange(a[0].rhs).record());
    EXPECT_EQ("int{4, 12}", e1.toString());
    EXPECT_EQ("int{4, 12}", ga->varRange(fcn("inc")->outputVar(0)).toString());
    // A function never reached has no instance: bottom answers, unknown overflow.
    EXPECT_EQ(0, instances("unused"));
    EXPECT_TRUE(ga->inputVarRange(fcn("unused")->inputVar(0)).isBottom());
    std::vector<Assignment> u = assignments("unused");
    EXPECT_TRUE(ga->defRange(u[0].lhs).isBottom());
    EXPECT_TRUE(ga->nodeOverflows(u[0].rhs).isUnknown());
    EXPECT_TRUE(rec.empty());
}

// A client edits a function after the analysis: a node made at the address of a node it freed must
// not take the freed node's merged answer from the cache.
TEST_F(RangeGlobal, NodeMadeWhereAFreedOneWasGetsNoCachedAnswer) {
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"three"});
    std::vector<Assignment> a = assignments("inc");
    ASSERT_EQ(1u, a.size());
    // This query puts the answer for the node into the cache; without it there would be no stale
    // entry for the new node to pick up.
    ASSERT_EQ("int{4, 12}", ga->defRange(a[0].lhs).toString());
    // Kept purely as an address to compare with. The node behind it is released below and must not
    // be read after that; the variable is fetched now for the same reason.
    const Node* freedDef = a[0].lhs;
    Var* r = a[0].lhs->var();
    Fcn* f = fcn("inc");
    remove_sese(a[0].lhs->rootStmt());
    // Removing the statement is not enough: compacting the graph is the step that lets the node's
    // memory be handed out again.
    f->cfg()->makeCompact();
    // The pool hands freed nodes out again.
    NodeFactory nf(f);
    VarExpr* atDef = nullptr;
    // Makes nodes until one lands on the old address, at most 256 of them. If none does, the
    // assertion below fails, so the test cannot pass without having met the case it is about.
    for (int k = 0; k < 256 && !atDef; ++k)
        if (VarExpr* v = nf.varExpr(r); v == freedDef)
            atDef = v;
    ASSERT_NE(atDef, nullptr) << "the pool gave the freed address back";
    // What no instance values: the type's values.
    EXPECT_EQ("int{-2147483648, 2147483647}", ga->defRange(atDef).toString());
}

// An empty entry list is valid input. Nothing is reachable then, so even a function with callers
// in the text has no instance and gets the answers of an unreached one.
TEST_F(RangeGlobal, NoEntryFunctionsGiveBottomEverywhere) {
    run(ReusePolicyFactory::reusePolicyEqual(pool), {});
    EXPECT_EQ(0, ga->impl()->numInstances());
    std::vector<Assignment> a = assignments("inc");
    EXPECT_TRUE(ga->defRange(a[0].lhs).isBottom());
    EXPECT_TRUE(ga->nodeOverflows(a[0].rhs).isUnknown());
    EXPECT_TRUE(rec.empty());
}

// The calls fact(n - 1) carry ranges other than [10, 10], yet one instance remains, because a
// recursive call is served by the instance already being worked on. Were each new range given its
// own instance, the number would grow with the depth of the recursion.
TEST_F(RangeGlobal, RecursionEndsAndMarksTheInstances) {
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"recursion"});
    EXPECT_EQ(1, instances("fact"));
    EXPECT_EQ(1, recursive("fact"));
    EXPECT_GE(recursive("even"), 1);
    // The base cases return 1 in even and 0 in odd, and each function passes on the other's
    // result, so both yield [0, 1]. Running even(7) would give exactly 0; the analysis keeps the
    // wider answer.
    EXPECT_EQ("int{0, 1}", out("even"));
    EXPECT_EQ("int{0, 1}", out("odd"));
    // The recursive call's result came from the instance in progress.
    std::vector<Assignment> a = assignments("recursion");
    EXPECT_EQ("int{0, 1}", ga->defRange(a[1].lhs).toString());
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeGlobal, EntryListedTwiceGetsOneInstance) {
    // "inc" is both an entry and a callee of "three". Under this policy the entry and the calls
    // share its single instance, just as the repeated entry does not get a second one.
    run(ReusePolicyFactory::reusePolicyAlways(pool), {"three", "three", "inc"});
    EXPECT_EQ(1, instances("three"));
    EXPECT_EQ(1, instances("inc"));
    EXPECT_TRUE(rec.empty()) << rec.reports().front().text;
}

TEST_F(RangeGlobal, UnreachableInstancesAreRemovedBeforeNarrowing) {
    int created = 0, removed = 0;
    ReusePolicy* policy = new (mempool_alloc_fast(pool, sizeof(CountingEqual))) CountingEqual(&created, &removed);
    run(policy, {"loop"});
    // Both call sites move on together as i grows; the instances they left behind are gone.
    EXPECT_GT(created, 2);
    // The one subtracted is the instance of the entry "loop" itself, which is counted as created
    // too. The rest are instances of inc, each either removed again or still present.
    EXPECT_EQ(created - 1, removed + instances("inc")) << "every instance of inc but one was removed";
    EXPECT_EQ(1, instances("inc"));
    // The loop condition i < n keeps i at most one below the int32 maximum, which gives the upper
    // bound 2147483646. An abandoned instance still in the graph would add its own input to this
    // union.
    EXPECT_EQ("int{0, 2147483646}", in("inc"));
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeGlobal, GlobalVariables) {
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"globals"});
    Var* g = nullptr;
    Var* h = nullptr;
    for (Symbol* s = text.scope()->head(); s; s = s->next())
        if (Var* v = Var::cast(s))
            (std::string(v->name()) == "g" ? g : h) = v;
    ASSERT_TRUE(g && h);
    IdMap<Var*, RangeValue>* globals = ga->getGlobalVariables();
    // The range unites what the calls store, 5 and 9. The initial value 0 in the text is not part
    // of it: a starting range has to be given through initGlobalVarRange().
    EXPECT_EQ("int{5, 9}", globals->get(g).toString());
    EXPECT_TRUE(globals->get(h).isBottom()) << "read, never written";
    std::vector<Assignment> a = assignments("globals");
    EXPECT_EQ("int{5, 9}", ga->defRange(a[2].lhs).toString());
    EXPECT_TRUE(rec.empty());
}

// The callee's output is known, yet a branch whose condition calls a function that is not intrinsic
// may go either way, wherever in the condition the call stands: both arms are reached.
TEST_F(RangeGlobal, BranchOnACallReachesBothArms) {
    for (const char* cond : {"g(x) > 0", "g(x) + 1 > 0"}) {
        SCOPED_TRACE(cond);
        // The analysis refers to functions of the text it ran on, so it is released before that
        // text is replaced.
        ga.reset();
        text = tyxoTest::TextScope::parse(ctx, std::string("scope c {\n  fcn g(in a: int32, out b: int32) {\n"
                                                           "    b = 5;\n  }\n"
                                                           "  fcn f(in x: int32, out r: int32) {\n"
                                                           "    local t: int32;\n    if (") +
                                                   cond +
                                                   ") {\n      t = 1;\n    } else {\n      t = 2;\n    }\n"
                                                   "    r = t;\n  }\n}\n");
        run(ReusePolicyFactory::reusePolicyEqual(pool), {"f"});
        EXPECT_EQ("int{5, 5}", out("g"));
        // The result of g is exactly 5, so both conditions hold for certain; t = 2 is nevertheless
        // valued, and r unites both arms to [1, 2].
        EXPECT_EQ("t=int{1, 1} t=int{2, 2} r=int{1, 2}", defs("f"));
    }
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeGlobal, GlobalWrittenByACalleeIsSeenByTheCaller) {
    // The use-def chains see g = 1 reach both reads; setg writes 5 and 7 between.
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"behind"});
    std::vector<Assignment> a = assignments("behind");
    // Finds the first assignment to the variable and returns its range as one interval. A name
    // that is not found gives bottom, which holds neither 5 nor 7, so the checks below would fail.
    auto valueOf = [&](const char* aVar) {
        for (const Assignment& x : a)
            if (std::string(x.lhs->var()->name()) == aVar)
                return ga->defRange(x.lhs).getUnitedRange();
        return Range::bottom();
    };
    for (const char* v : {"y", "z"}) {
        SCOPED_TRACE(v);
        // Checked by containment and not by exact text, because the range may hold other values of
        // g too, such as the 1 written by the caller.
        EXPECT_TRUE(valueOf(v).contains(Range(5, 5, false, true)));
        EXPECT_TRUE(valueOf(v).contains(Range(7, 7, false, true)));
    }
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeGlobal, StartingRangeOfAGlobalIsKept) {
    entries = nullptr;
    Array<Fcn*>* list = new (mempool_alloc_fast(entryPool, sizeof(Array<Fcn*>))) Array<Fcn*>(entryPool, 1);
    list->set(0, fcn("globals"));
    // The analysis is built by hand instead of through run(), since the starting range has to be
    // set after construction and before computeRanges().
    ga = std::make_unique<GlobalAnalysis>(pool, ReusePolicyFactory::reusePolicyEqual(pool), list, nullptr,
                                          AllVarsFilter::instance(), nullptr);
    Var* g = nullptr;
    for (Symbol* s = text.scope()->head(); s; s = s->next())
        if (Var* v = Var::cast(s); v && std::string(v->name()) == "g")
            g = v;
    RangeValue zero = ga->getRangeValueFactory()->createPrim(Range(0, 0, false, true));
    ga->initGlobalVarRange(g, zero);
    ga->computeRanges();
    // The starting [0, 0] joins the stored 5 and 9, which gives [0, 9] where a run without a
    // starting range gives [5, 9].
    EXPECT_EQ("int{0, 9}", ga->getGlobalVariables()->get(g).toString());
    std::vector<Assignment> a = assignments("globals");
    EXPECT_EQ("int{0, 9}", ga->defRange(a[2].lhs).toString());
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangeGlobal, QueriesSurviveCleanCfgInfo) {
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"contained"});
    std::vector<Assignment> a = assignments("contained");
    std::vector<Assignment> incs = assignments("inc");
    // The answers are kept as text, not as range values, so they outlast the first analysis and
    // leave no record behind in its pool.
    std::vector<std::string> before;
    auto ask = [&]() {
        std::vector<std::string> outList;
        for (const Assignment& x : a) {
            outList.push_back(ga->defRange(x.lhs).toString());
            outList.push_back(ga->exprValueRangeCached(x.rhs).toString());
        }
        outList.push_back(ga->inputVarRange(fcn("inc")->inputVar(0)).toString());
        // Walks down from the right side of r = a + 1 through the data inputs until it meets a
        // variable, which is the use of a; empty input slots are skipped.
        std::vector<Node*> work{incs[0].rhs};
        VarExpr* use = nullptr;
        while (!work.empty() && !use) {
            Node* n = work.back();
            work.pop_back();
            use = VarExpr::cast(n);
            for (int i = 0; i < n->numInData(); ++i)
                if (n->inData(i))
                    work.push_back(n->inData(i));
        }
        outList.push_back(ga->useRange(use).toString());
        return outList;
    };
    // Asked in one analysis before and in another after: the caches play no part.
    before = ask();
    ASSERT_NE(nullptr, ga->getCfgInfo(fcn("contained")));
    ga.reset();
    EXPECT_EQ(0u, mempool_live_blocks(pool));
    // The nodes collected earlier are still good for this second analysis, since both run on the
    // same program and only the analysis was released.
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"contained"});
    // Called after the ranges are computed and before the first query, so each answer that follows
    // has to do without the control-flow information.
    ga->cleanCfgInfo();
    EXPECT_EQ(nullptr, ga->getCfgInfo(fcn("contained")));
    EXPECT_EQ(before, ask());
    ga->cleanCfgInfo(); // a second time finds nothing to release
    EXPECT_TRUE(rec.empty()) << rec.reports().front().file << ":" << rec.reports().front().line << " "
                             << rec.reports().front().text;
}

TEST_F(RangeGlobal, ExprRangeCachedOfAStatementIsRefused) {
    run(ReusePolicyFactory::reusePolicyEqual(pool), {"three"});
    // The start node of a function is a statement and has no value to give a range for, so the
    // request is reported through the assertion.
    ga->exprRangeCached(fcn("three")->cfg()->start());
    EXPECT_TRUE(rec.contains("passedExpr"));
}

TEST_F(RangeGlobal, DeletingThroughTheInterfaceReleasesEverything) {
    entries = new (mempool_alloc_fast(entryPool, sizeof(Array<Fcn*>))) Array<Fcn*>(entryPool, 1);
    entries->set(0, fcn("recursion"));
    RangeAnalysis* ra =
        new GlobalAnalysis(pool, ReusePolicyFactory::reusePolicyContain(pool), entries, nullptr, nullptr, nullptr);
    ra->computeRanges();
    delete ra;
    EXPECT_EQ(0u, mempool_live_blocks(pool));
    // A fresh analysis never run releases everything too.
    ra = new GlobalAnalysis(pool, ReusePolicyFactory::reusePolicyAlways(pool), entries, nullptr, nullptr, nullptr);
    delete ra;
    EXPECT_EQ(0u, mempool_live_blocks(pool));
    EXPECT_TRUE(rec.empty());
}

// ---- the simple policies alone -----------------------------------------------------------------

class RangePolicies : public RangeGlobal {
  protected:
    RangeValue I(double aLo, double aHi) { return factory().createPrim(Range(aLo, aHi, false, true)); }
    // Made on first use, because the pool does not exist until SetUp has run. A test that makes no
    // values has no factory.
    RangeValueFactory& factory() {
        if (!fFactory)
            fFactory = std::make_unique<RangeValueFactory>(pool);
        return *fFactory;
    }
    // Builds an instance from input ranges alone, with no outputs and no run of the analysis. The
    // same helper serves for candidates and for calls, of which only the env is used. The env
    // stays with the fixture, which frees it at the end.
    Instance* instance(Fcn* aFcn, std::vector<RangeValue> aInputs) {
        Env* e = new (mempool_alloc_fast(pool, sizeof(Env))) Env(&factory(), static_cast<int>(aInputs.size()), 0);
        for (size_t i = 0; i < aInputs.size(); ++i)
            e->setInput(aInputs[i], static_cast<int>(i));
        fEnvs.push_back(e);
        fInstances.push_back(std::make_unique<Instance>(aFcn, e, nullptr));
        return fInstances.back().get();
    }
    void TearDown() override {
        // The envs hold values of the factory and so go before it. Everything has to be returned
        // before the base TearDown, which counts the pool's blocks and destroys it.
        for (Env* e : fEnvs)
            poolDelete(e);
        fInstances.clear();
        fFactory.reset();
        RangeGlobal::TearDown();
    }
    std::unique_ptr<RangeValueFactory> fFactory;
    std::vector<Env*> fEnvs;
    std::vector<std::unique_ptr<Instance>> fInstances;
};

TEST_F(RangePolicies, ContainChoosesByContainmentAndBounds) {
    // The largest uint32 and int32 values, the two upper bounds at which the one-input rule is
    // tried.
    const double kU32 = 4294967295.0;
    const double kI32 = 2147483647.0;
    struct Case {
        const char* fcn;
        double lo, hi;       // the existing instance's first input
        double callLo, callHi;
        bool reused;
    } cases[] = {
        {"inc", 0, 100, 5, 6, true},
        {"inc", 0, 100, 0, 200, false},
        {"inc", 0, kU32, 0, 10, false}, // a bounded call of a one-input function
        {"inc", 0, kI32, 0, kI32, true}, // its own bound is not below 2^31 - 1
        {"twice", 0, kU32, 0, 10, true}, // two inputs: containment alone
        {"inc", 0, 10, 0, 10, true},
    };
    ReusePolicyContain contain;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fcn) + " " + std::to_string(c.callHi));
        Fcn* f = fcn(c.fcn);
        std::vector<RangeValue> have{I(c.lo, c.hi)}, want{I(c.callLo, c.callHi)};
        // The second input is [1, 1] on both sides, so for "twice" the first input alone decides
        // the outcome.
        if (f->numInputs() == 2)
            have.push_back(I(1, 1)), want.push_back(I(1, 1));
        Instance* existing = instance(f, have);
        Instance* call = instance(f, want);
        IdSet<Instance*> candidates(pool);
        candidates.put(existing);
        // Null means that no candidate fits and the call needs an instance of its own. For
        // example, [0, 200] is not inside [0, 100], and [0, 10] is refused by the unbounded
        // instance of inc although it lies inside.
        EXPECT_EQ(c.reused ? existing : nullptr, contain.selectInstance(&candidates, call->getEnv(), f, nullptr));
    }
    EXPECT_TRUE(rec.empty());
}

TEST_F(RangePolicies, EqualAndAlways) {
    Fcn* f = fcn("inc");
    Instance* a = instance(f, {I(0, 10)});
    Instance* b = instance(f, {I(0, 11)});
    Instance* call = instance(f, {I(0, 11)});
    IdSet<Instance*> two(pool);
    two.put(a);
    two.put(b);
    ReusePolicyEqual equal;
    // Equality needs the same bounds: [0, 11] matches b and not a, whose range ends at 10, and [0,
    // 12] below matches neither.
    EXPECT_EQ(b, equal.selectInstance(&two, call->getEnv(), f, nullptr));
    EXPECT_EQ(nullptr, equal.selectInstance(&two, instance(f, {I(0, 12)})->getEnv(), f, nullptr));
    EXPECT_FALSE(equal.allowWidening(a));
    EXPECT_TRUE(equal.propagateOutputs(a));
    ReusePolicyAlways always;
    IdSet<Instance*> one(pool);
    one.put(a);
    // The candidate is returned although its [0, 10] does not cover the call's [0, 11]: this
    // policy does not compare ranges. It does insist on exactly one candidate, and the set of two
    // below is reported.
    EXPECT_EQ(a, always.selectInstance(&one, call->getEnv(), f, nullptr));
    EXPECT_TRUE(rec.empty());
    always.selectInstance(&two, call->getEnv(), f, nullptr);
    EXPECT_TRUE(rec.contains("aCandidates->size() == 1"));
}

// ---- the upper-bound policy --------------------------------------------------------------------

namespace ub {

// In main, the results k1 to k4 become the end of a range and so decide the size of v or w, while
// p and q go into a sum alone. That difference is what splits the calls into strong and weak. ping
// and pong do the same while calling each other.
const char kSizes[] = R"(scope s {
  fcn size(in a: int32, out r: int32) {
    r = a + 1;
  }
  fcn wrap(in a: int32, out r: int32) {
    r = size(a);
  }
  fcn main(out y: int32) {
    local v: dynmatrix<int32, *100>;
    local w: dynmatrix<int32, *100>;
    local k1: int32;
    local k2: int32;
    local k3: int32;
    local k4: int32;
    local p: int32;
    local q: int32;
    k1 = size(3);
    v = range<dynmatrix<int32, *100>>(1, 1, k1);
    k2 = size(7);
    v = range<dynmatrix<int32, *100>>(1, 1, k2);
    k3 = size(3);
    v = range<dynmatrix<int32, *100>>(1, 1, k3);
    k4 = wrap(20);
    w = range<dynmatrix<int32, *100>>(1, 1, k4);
    p = size(40);
    q = wrap(50);
    y = p + q;
  }
  fcn ping(in n: int32, out r: int32) {
    local v: dynmatrix<int32, *100>;
    local k: int32;
    r = 0;
    if (n > 0) {
      k = pong(n - 1);
      v = range<dynmatrix<int32, *100>>(1, 1, k);
      r = k;
    }
  }
  fcn pong(in n: int32, out r: int32) {
    local v: dynmatrix<int32, *100>;
    local k: int32;
    r = 0;
    if (n > 0) {
      k = ping(n - 1);
      v = range<dynmatrix<int32, *100>>(1, 1, k);
      r = k;
    }
  }
  fcn cycle(out y: int32) {
    y = ping(4);
  }
}
)";

class RangeUpperBound : public RangeGlobal {
  protected:
    // The base builds the context and pools first; its program is then replaced, which is possible
    // because no analysis has run on it yet.
    void SetUp() override {
        RangeGlobal::SetUp();
        text = tyxoTest::TextScope::parse(ctx, kSizes);
    }
    // The policy is given all functions of the text, while the analysis starts from the one entry.
    // The array comes from entryPool, so it does not count as a block of the analysis.
    GlobalAnalysis& runUB(unsigned int aSetting, const char* aEntry) {
        // Callers before callees, as the call graph's topological order gives them.
        std::vector<const char*> order = {"cycle", "main", "wrap", "size", "ping", "pong"};
        fFunctions = new (mempool_alloc_fast(entryPool, sizeof(Array<Const*>)))
            Array<Const*>(entryPool, static_cast<int>(order.size()));
        for (size_t i = 0; i < order.size(); ++i)
            fFunctions->set(static_cast<int>(i), fcn(order[i]));
        return run(ReusePolicyFactory::reusePolicyUB(pool, fFunctions, aSetting), {aEntry});
    }
    Array<Const*>* fFunctions = nullptr;
};

// With setting 0 the strong instance of size grows from [3, 3] to [3, 7] and then [3, 20]. k1
// keeps the [4, 4] read before that growth, and k2 and k3 see [4, 8]. The calls feeding no size
// share the weak instance in both cases: 40 and then 50 give p = [41, 41] and q = [41, 51], so y
// is [82, 92].
TEST_F(RangeUpperBound, SizeRelevantCallsGetStrongInstancesUpToTheLimit) {
    struct Case {
        unsigned int setting;
        int sizeInstances; // strong ones and the one weak instance
        const char* defs;
    } cases[] = {
        // One strong instance: [3, 3] and [7, 7] and, through wrap's strong instance, [20, 20] share it.
        {0, 2,
         "k1=int{4, 4} v=D: int{4, 4} = int{1, 4} k2=int{4, 8} v=D: int{4, 8} = int{1, 8} k3=int{4, 8} "
         "v=D: int{4, 8} = int{1, 8} k4=int{4, 21} w=D: int{4, 21} = int{1, 21} p=int{41, 41} q=int{41, 51} "
         "y=int{82, 92}"},
        // A limit of 4 or more: [3, 3], [7, 7] and [20, 20] apart, the third call reuses the first.
        {4, 4,
         "k1=int{4, 4} v=D: int{4, 4} = int{1, 4} k2=int{8, 8} v=D: int{8, 8} = int{1, 8} k3=int{4, 4} "
         "v=D: int{4, 4} = int{1, 4} k4=int{21, 21} w=D: int{21, 21} = int{1, 21} p=int{41, 41} "
         "q=int{41, 51} y=int{82, 92}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        runUB(c.setting, "main");
        EXPECT_EQ(c.sizeInstances, instances("size"));
        // wrap(20) feeds a size, wrap(50) does not: one strong and one weak instance.
        EXPECT_EQ(2, instances("wrap"));
        EXPECT_EQ(c.defs, defs("main"));
        EXPECT_TRUE(rec.empty()) << rec.reports().front().text;
        // The functions array stays in entryPool until TearDown, but the analysis and its policy
        // must be gone before the count below.
        ga.reset();
        EXPECT_EQ(0u, mempool_live_blocks(pool));
    }
}

TEST_F(RangeUpperBound, CallsInACycleOfTheCallGraphEnd) {
    // ping is classified after pong's call of it is seen: that call is filed as one feeding no size.
    runUB(4, "cycle");
    EXPECT_GE(recursive("ping"), 1);
    // Both functions start with r = 0 and otherwise return the other's result, so no value but 0
    // can arise, however deep the recursion goes.
    EXPECT_EQ("int{0, 0}", out("ping"));
    EXPECT_EQ("int{0, 0}", out("pong"));
    EXPECT_TRUE(rec.empty()) << rec.reports().front().text;
}

// Setting 0 gives a limit of 1 whatever the complexity. At setting 4 the limit falls as the
// complexity rises, from 100 at 0 through 10 at 50 to 4 at 400, and in none of these rows is it
// below the setting.
TEST(RangeUpperBoundRules, InstanceLimits) {
    struct Case {
        unsigned int setting;
        int complexity;
        unsigned int limit;
    } cases[] = {{0, 50, 1}, {0, 0, 1}, {4, 50, 10}, {4, 400, 4}, {1, 400, 2}, {4, 0, 100}, {20, 50, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(c.limit, ReusePolicyUB::maxNumInstances(c.setting, c.complexity))
            << c.setting << " " << c.complexity;
}

// Growth is the distance the bound moves, as in 5 - 2 = 3. A NaN on either side counts as infinite
// growth, and two equal infinities as none, where a plain subtraction would give NaN.
TEST(RangeUpperBoundRules, PrecisionGrowth) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double from, to, growth;
    } cases[] = {{2, 2, 0}, {2, 5, 3}, {nan, 1, inf}, {1, nan, inf}, {inf, inf, 0}, {inf, 7, inf}, {1, -inf, inf}};
    for (const Case& c : cases)
        EXPECT_EQ(c.growth, ReusePolicyUB::precisionGrowth(c.from, c.to)) << c.from << " " << c.to;
    AssertionRecorder rec;
    // A finite bound that moves down breaks the precondition and is reported; the rows above that
    // fall from or to an infinity expect infinite growth instead.
    ReusePolicyUB::precisionGrowth(5, 2);
    EXPECT_TRUE(rec.contains("to >= from"));
}

TEST(RangeUpperBoundRules, BoundednessAndDistance) {
    MemPool* pool = mempool_create("ub_rules");
    {
        // The factory and the envs live in this inner block so that they are destroyed before the
        // pool they draw on.
        RangeValueFactory f(pool);
        auto prim = [&](double aLo, double aHi) { return f.createPrim(Range(aLo, aHi, false, true)); };
        // A matrix with elements in [0, 1] and a single dimension whose length lies between 0 and
        // aHi.
        auto dims = [&](double aHi) {
            RangeArray d(pool, 1);
            d.set(0, Range(0, aHi, false, true));
            return f.createDynamicMatrix(prim(0, 1), d);
        };
        Env bounded(&f, 2, 1), unbounded(&f, 2, 1), other(&f, 2, 1);
        bounded.setInput(prim(0, 10), 0), bounded.setInput(dims(100), 1), bounded.setOutput(prim(0, 4), 0);
        // Differs from the first env in the matrix size alone: its upper bound 2147483647 counts
        // as no bound, which is enough for the boundedness to differ. The bounds 100 and 50 of the
        // other pair are different numbers but both count as bounded.
        unbounded.setInput(prim(0, 10), 0), unbounded.setInput(dims(2147483647.0), 1);
        unbounded.setOutput(prim(0, 4), 0);
        other.setInput(prim(20, 30), 0), other.setInput(dims(50), 1), other.setOutput(prim(0, 0), 0);
        EXPECT_FALSE(ReusePolicyUB::haveSameBoundedness(&bounded, &unbounded));
        EXPECT_TRUE(ReusePolicyUB::haveSameBoundedness(&bounded, &other));
        // Output width 4; the first inputs [0, 10] and [20, 30] both grow to [0, 30] (20 + 20); the
        // matrices' elements are equal and the call's size [0, 50] grows to the candidate's [0, 100].
        EXPECT_EQ(4 + 20 + 20 + 50, ReusePolicyUB::envDistance(&bounded, &other));
        Env wide(&f, 2, 1);
        wide.setInput(prim(0, 10), 0), wide.setInput(dims(100), 1);
        // The inputs are those of the first env; the infinite output width alone makes the
        // distance infinite, so such a candidate is never nearer than one at a finite distance.
        wide.setOutput(f.createPrim(Range(0, std::numeric_limits<double>::infinity(), false, true)), 0);
        EXPECT_EQ(std::numeric_limits<double>::infinity(), ReusePolicyUB::envDistance(&wide, &other));
    }
    mempool_destroy(pool);
}

} // namespace ub

} // namespace
