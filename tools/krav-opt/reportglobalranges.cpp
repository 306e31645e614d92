// Prints, to stderr, what the whole-program range analysis finds for each function of the scope: its
// number of instances (and how many are recursive), the union over them of each input and output,
// each definition's range and, per call, whether the analysis served it from an instance as it stood.
// The entry functions are those no call of the scope reaches (the first function when every one is
// called). One pass per reuse policy; the upper-bound one with the instance setting 0 (one strong
// instance per function) and, as ReportGlobalRangesUB4, 4.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "krav_xform/analysis/callgraph.hpp"
#include "krav_xform/analysis/range/globalanalysis.hpp"
#include "krav_xform/analysis/range/rangevaluefactory.hpp"
#include "krav_xform/analysis/range/reusepolicy.hpp"
#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

namespace {

// Visits a scope's own functions before those of its child scopes, and function scopes are entered
// too. A null scope yields no visits. The visitor is passed by value at each level of the
// recursion, so one that gathers results must do so through references, as the lambda in report
// does.
template <class F> void forEachFcn(Scope* aScope, F aVisit) {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s))
            aVisit(f);
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        forEachFcn(c, aVisit);
}

// Unlike forEachFcn, this walk does not descend into a child scope that belongs to a function, so
// only globals declared outside function scopes reach the visitor.
template <class F> void forEachGlobal(Scope* aScope, F aVisit) {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Var* v = Var::cast(s); v && v->isGlobal())
            aVisit(v);
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        if (!c->fcn())
            forEachGlobal(c, aVisit);
}

// UpperBound and UpperBound4 select the same factory in report and differ only in the number
// handed to it.
enum class Policy { Always, Equal, Contain, UpperBound, UpperBound4 };

void report(Scope* aScope, Policy aPolicy) {
    using namespace CG::analysis::range;
    std::vector<Fcn*> fcns;
    // Functions without a control-flow graph are dropped here, because the printing loop below
    // calls cfg()->topological without a test. The order of this list is also the order of the
    // printed output.
    forEachFcn(aScope, [&](Fcn* f) {
        if (f->cfg())
            fcns.push_back(f);
    });
    // Leaving before the pool exists means there is nothing to release, and it guarantees that
    // fcns.front() below has an element.
    if (fcns.empty())
        return;
    MemPool* pool = cg_pool_create_(aScope->ctx(), "tools/krav-opt/reportglobalranges", 0);
    {
        // The inner block ends the lifetime of the graph, the entry array and the analysis before
        // the pool they were given is destroyed.
        CallGraph graph(aScope);
        IdSet<Const*>* roots = graph.getRootFcns();
        std::vector<Fcn*> entries;
        // Looping over fcns instead of the root set keeps the entries in scope order and leaves
        // out roots that have no control-flow graph.
        for (Fcn* f : fcns)
            if (roots && roots->contains(f))
                entries.push_back(f);
        // This also covers a null root set and one whose roots all lack a body, so the analysis
        // has at least one entry.
        if (entries.empty())
            entries.push_back(fcns.front());
        Array<Fcn*> entryArray(pool, static_cast<int>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i)
            entryArray.set(static_cast<int>(i), entries[i]);
        // Only the two upper-bound choices read this order; the other policies are built from the
        // pool alone.
        Array<Const*>* order = graph.topological(pool);
        // The last branch takes both upper-bound values: UpperBound gives 0, anything else gives
        // 4. A new enumerator without a branch of its own would silently run as UpperBound4.
        ReusePolicy* policy = aPolicy == Policy::Always    ? ReusePolicyFactory::reusePolicyAlways(pool)
                              : aPolicy == Policy::Equal   ? ReusePolicyFactory::reusePolicyEqual(pool)
                              : aPolicy == Policy::Contain ? ReusePolicyFactory::reusePolicyContain(pool)
                                                           : ReusePolicyFactory::reusePolicyUB(
                                                                 pool, order, aPolicy == Policy::UpperBound ? 0 : 4);
        // The analysis gets the address of entryArray, which is declared earlier and therefore
        // destroyed later.
        GlobalAnalysis ga(pool, policy, &entryArray, nullptr, AllVarsFilter::instance(), nullptr);
        // A global starts with its initial value, or anything its type holds.
        forEachGlobal(aScope, [&](Var* v) {
            RangeValueFactory* rf = ga.getRangeValueFactory();
            RangeValue start = v->initialValue() ? rf->r_const(v->initialValue()) : rf->createFromType(v->type());
            ga.initGlobalVarRange(v, start);
        });
        // The starting ranges of the globals have to be set before this call, and the queries
        // below read what it computes.
        ga.computeRanges();
        // The constraint assignments go before the walk; the answers stay.
        ga.cleanCfgInfo();
        for (Fcn* f : fcns) {
            // A null set counts as no instances, so the function is still listed, as "0
            // instances". With three instances, two of them recursive, the line reads "3
            // instances, 2 recursive".
            IdSet<Instance*>* set = ga.impl()->getInstances(f);
            int live = 0, recursive = 0;
            if (set)
                for (Instance* i : set->elements())
                    ++live, recursive += i->isRecursive() ? 1 : 0;
            std::fprintf(stderr, "fcn %s: %d instance%s", f->name(), live, live == 1 ? "" : "s");
            if (recursive)
                std::fprintf(stderr, ", %d recursive", recursive);
            std::fputs("\n", stderr);
            for (int i = 0; i < f->numInputs(); ++i)
                std::fprintf(stderr, "  in %s: %s\n", f->inputVar(i)->name(),
                             ga.inputVarRange(f->inputVar(i)).toString().c_str());
            for (int j = 0; j < f->numOutputs(); ++j)
                std::fprintf(stderr, "  out %s: %s\n", f->outputVar(j)->name(),
                             ga.outputVarRange(f->outputVar(j)).toString().c_str());
            Array<Stmt*>* stmts = f->cfg()->topological(pool);
            for (int k = 0; k < stmts->size(); ++k) {
                // An explicit stack walks the statement's expression in preorder. Inputs are
                // pushed last to first so that they pop first to last: for a node with inputs a
                // and b, inOrder receives the node, a, everything below a, then b. No visited set
                // is kept, so a node reached by two paths is listed twice.
                std::vector<Node*> work{stmts->get(k)};
                std::vector<Node*> inOrder;
                while (!work.empty()) {
                    Node* n = work.back();
                    work.pop_back();
                    inOrder.push_back(n);
                    for (int d = n->numInData() - 1; d >= 0; --d)
                        if (n->inData(d))
                            work.push_back(n->inData(d));
                }
                for (Node* n : inOrder) {
                    // A definition of a non-local variable gets no line here; the else branch
                    // finds no call in it and prints nothing.
                    if (VarExpr* x = VarExpr::cast(n); x && LocalAnalysisCfgInfo::isDefVarExpr(x) && !f->isNonLocalVar(x->var()))
                        std::fprintf(stderr, "  def %s: %s\n", x->var()->name(), ga.defRange(x).toString().c_str());
                    else if (AbstractCallExpr* c = AbstractCallExpr::cast(n)) {
                        // A call with no known callee, or one the analysis cannot handle, is
                        // skipped. No suffix means the call is analyzable but was not served from
                        // reuse.
                        Fcn* callee = ExprTools::calledFcn(c);
                        if (callee && ga.isAnalyzableFcn(callee))
                            std::fprintf(stderr, "  call %s%s\n", callee->name(),
                                         ga.isObtainedFromReuse(c) ? ": reused" : "");
                    }
                }
            }
            poolDelete(stmts);
        }
        std::fputs("globals:", stderr);
        // The entries are collected as text and sorted, so the line does not depend on the map's
        // iteration order. Each entry brings its own leading space, and without globals the line
        // is just "globals:".
        std::vector<std::string> globals;
        for (ConstMapIterator<Var*, RangeValue> it(ga.getGlobalVariables()); it.hasCurrent(); it.advance())
            globals.push_back(std::string(" ") + it.currentKey()->name() + ": " + it.currentValue().toString());
        std::sort(globals.begin(), globals.end());
        for (const std::string& g : globals)
            std::fputs(g.c_str(), stderr);
        std::fputs("\n", stderr);
        poolDelete(order);
    }
    cg_pool_destroy(aScope->ctx(), pool);
}

} // namespace

// The five passes hold no state and differ only in their name and in the policy they hand to
// report. Another policy needs an enumerator, a branch in report, a class like these and a
// registration at the end.
class ReportGlobalRangesAlways : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportGlobalRangesAlways"; }
    void processScope(Scope* aScope) const override { report(aScope, Policy::Always); }
};
class ReportGlobalRangesEqual : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportGlobalRangesEqual"; }
    void processScope(Scope* aScope) const override { report(aScope, Policy::Equal); }
};
class ReportGlobalRangesContain : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportGlobalRangesContain"; }
    void processScope(Scope* aScope) const override { report(aScope, Policy::Contain); }
};
class ReportGlobalRangesUB : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportGlobalRangesUB"; }
    void processScope(Scope* aScope) const override { report(aScope, Policy::UpperBound); }
};
class ReportGlobalRangesUB4 : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportGlobalRangesUB4"; }
    void processScope(Scope* aScope) const override { report(aScope, Policy::UpperBound4); }
};

} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(ReportGlobalRangesAlways)
KRAV_REGISTERED_SCOPE_TRANSFORM(ReportGlobalRangesEqual)
KRAV_REGISTERED_SCOPE_TRANSFORM(ReportGlobalRangesContain)
KRAV_REGISTERED_SCOPE_TRANSFORM(ReportGlobalRangesUB)
KRAV_REGISTERED_SCOPE_TRANSFORM(ReportGlobalRangesUB4)
