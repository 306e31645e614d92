// The control/data-flow graph as the tool offers it. ReportCdfg builds the graphs of every function of
// the scope with output temporaries (loop writes included, matrix write-backs element by element) and
// prints each to stderr, node by node in topological order: its data inputs, then the kind and the
// predicate of its control edge; the IR keeps the temporaries and loses its dead code. CdfgOutputTemps
// only rewrites each function with its output temporaries. Both leave out the functions outside the
// graph's domain: loops other than counted ones, unstructured code, stores through pointers.
#include <cstdio>
#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::transform {
namespace {

bool inGraphDomain(Fcn* aFcn, MemPool* aPool) {
    if (!aFcn || !aFcn->cfg())
        return false;
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
        if (AssignExpr* a = AssignExpr::cast(n); a && !a->markedForDeletion())
            if (!VarExpr::isa(ExprTools::getPartiallyReferencedExpr(a->lhs())))
                return false;
    Pst pst(aFcn->cfg(), aPool);
    std::vector<Region*> stack{pst.root()};
    while (!stack.empty()) {
        Region* r = stack.back();
        stack.pop_back();
        if (!r)
            continue;
        if (!(BasicBlockRegion::isa(r) || ChainRegion::isa(r) || IfRegion::isa(r) || SwitchRegion::isa(r) ||
              AbstractForLoopRegion::isa(r)))
            return false;
        for (int i = 0; i < r->numChildren(); ++i)
            stack.push_back(r->child(i));
    }
    return true;
}

} // namespace

class ReportCdfg : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportCdfg"; }
    void processScope(Scope* aScope) const override {
        if (!aScope)
            return;
        MemPool* pool = mempool_create("ReportCdfg");
        {
            // The set lives in the pool: it goes before the pool does.
            IdSet<Fcn*> excluded(pool);
            for (Symbol* sym = aScope->head(); sym; sym = sym->next())
                if (Fcn* f = Fcn::cast(sym); f && !inGraphDomain(f, pool))
                    excluded.put(f);
            IdSet<CDFG*>* graphs =
                cg_construct_CDFG(pool, aScope, nullptr, false, true, true, nullptr, nullptr, &excluded);
            PrettyPrinter p(aScope->ctx());
            for (ConstMapIterator<CDFG*, CDFG*> it(graphs); it.hasCurrent(); it.advance())
                print(*it.currentKey(), p, pool);
            cg_destroy_CDFG(graphs);
        }
        mempool_destroy(pool);
    }

  private:
    static void print(CDFG& aGraph, PrettyPrinter& aPrinter, MemPool* aPool) {
        std::fprintf(stderr, "cdfg %s:\n", aGraph.fcn()->name());
        IdLinkedList<Expr*>* order = aGraph.toposort(aPool);
        for (auto it = order->iterator(); it.hasCurrent(); it.advance()) {
            Expr* e = it.current();
            std::string line = "  " + aPrinter.exprText(e) + " <-";
            for (int i = 0; i < aGraph.numInData(e); ++i)
                line += " [" + aPrinter.exprText(aGraph.inData(e, i)) + "]";
            if (Expr* c = aGraph.inControl(e))
                line += std::string(" ") + CDFG::controlTypeLabel(aGraph.inControlType(e)) + ":" +
                        aPrinter.exprText(c);
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        poolDelete(order);
    }
};

class CdfgOutputTemps : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "CdfgOutputTemps"; }
    void processFcn(Fcn* aFcn) const override {
        MemPool* pool = mempool_create("CdfgOutputTemps");
        if (!inGraphDomain(aFcn, pool)) {
            mempool_destroy(pool);
            return;
        }
        CDFG* g = new (pool) CDFG(aFcn, nullptr, false, true, true, nullptr, nullptr);
        g->runUseDefAnalysis();
        g->generateOutputTemp();
        poolDelete(g);
        mempool_destroy(pool);
    }
};

} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(ReportCdfg)
KRAV_REGISTERED_FCN_TRANSFORM(CdfgOutputTemps)
