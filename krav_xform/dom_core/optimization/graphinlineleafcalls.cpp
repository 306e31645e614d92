// Inlines, at the graph level, every call of a function of the scope tree that calls nothing itself:
// the functions go to classic form, each whole-statement call site (a call alone, or assigned to a
// variable) takes a copy of the callee's body, and the functions come back to core form. Calls of
// functions that call others, calls whose value goes anywhere but a variable, and calls whose result
// variable the body may reach otherwise (through an address or as a global), stay.

#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/dom_core/utility/cg_cfg_inline.hpp"
#include "krav_xform/dom_core/utility/cg_classic2core.hpp"
#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

namespace {

bool callsNothing(Cfg* aCfg) {
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        if (!n->markedForDeletion() && (n->op() == CORE_CALL || n->op() == CORE_MULTI_OUTPUT_CALL))
            return false;
    return true;
}

// Variables of aFcn (in core form) that a callee's body may reach other than by name: aliased ones,
// globals, and any whose address is used other than to read or write it in place (handed to a call,
// stored). A result variable among them cannot stand for the callee's output, whose writes the body
// would then see through that other way before the call returns.
void collectReachable(MemPool* aPool, Fcn* aFcn, IdSet<Var*>& aOut) {
    Alias alias(aPool, aFcn, Alias::NonLocalVarsAliased);
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        VarExpr* ve = VarExpr::cast(n);
        if (!ve || !ve->var() || n->markedForDeletion())
            continue;
        Var* v = ve->var();
        if (alias.mayBeAliased(v)) {
            aOut.put(v);
            continue;
        }
        Node* use = n->outData();
        int port = n->outDataDstIndex();
        while (use && port == 0 && (use->op() == CORE_MATRIX_REF || use->op() == CORE_MEMBER_REF)) {
            port = use->outDataDstIndex();
            use = use->outData();
        }
        const bool inPlace = use && (use->op() == CORE_DEREF || (use->op() == CORE_ASSIGN && port == 0));
        if (!inPlace)
            aOut.put(v);
    }
}

} // namespace

class GraphInlineLeafCalls : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "GraphInlineLeafCalls"; }

  protected:
    void processScope(Scope* aScope) const override {
        std::vector<Fcn*> fcns;
        forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
            if (Fcn* f = Fcn::cast(aSym); f && f->cfg() && f->cfg()->isCore())
                fcns.push_back(f);
        });
        MemPool* pool = cg_ctx_pool(aScope->ctx());
        IdSet<Fcn*> leaves(pool);
        for (Fcn* f : fcns)
            if (callsNothing(f->cfg()))
                leaves.put(f);
        IdSet<Var*> reachable(pool);
        for (Fcn* f : fcns)
            if (!leaves.contains(f))
                collectReachable(pool, f, reachable);
        for (Fcn* f : fcns)
            cg_core2classic_no_loop_lowering(f);
        for (Fcn* f : fcns) {
            if (leaves.contains(f))
                continue;
            struct Site {
                Node* fCall;
                Fcn* fCallee;
                Var* fResult;
            };
            std::vector<Site> sites;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
                if (n->markedForDeletion() || n->op() != CORE_CALL)
                    continue;
                Fcn* callee = Fcn::cast(cg_node_in_obj(n, 0));
                if (!callee || !leaves.contains(callee) || callee->numOutputs() > 1)
                    continue;
                Node* up = n->outData();
                Var* result = nullptr;
                if (up && up->op() == CORE_ASSIGN && n->outDataDstIndex() == 1) {
                    result = Var::cast(cg_node_in_data_classic(up, 0));
                    if (!result || up->inData(0) || reachable.contains(result))
                        continue;
                    up = up->outData();
                }
                if (!ExprStmt::isa(up))
                    continue;
                sites.push_back({n, callee, result});
            }
            for (const Site& s : sites)
                cg_fcn_inline_callee(f, s.fCall, s.fCallee, s.fResult);
            if (!sites.empty())
                f->cfg()->makeCompact();
        }
        for (Fcn* f : fcns)
            cg_classic2core(f, true);
    }
};

} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(GraphInlineLeafCalls)
