// Global use-def summaries: the globals each function of a scope defines, uses, always defines and
// first writes only partly, built callees first from the function's use-def chains; and the engine's
// global variant, which lets a call define and use what its callee's summary says.

#include "krav_xform/analysis/globalusedef.hpp"

#include "krav_xform/analysis/callgraph.hpp"
#include "krav_xform/dom_core/analysis/reachinguses.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

class GlobalUseDefImpl {
  public:
    struct FcnGlobals {
        explicit FcnGlobals(MemPool* aPool)
            : defined(aPool), used(aPool), alwaysDefined(aPool), firstWritePartial(aPool) {}
        IdSet<Var*> defined;
        IdSet<Var*> used;
        IdSet<Var*> alwaysDefined;
        IdSet<Var*> firstWritePartial;
    };

    GlobalUseDefImpl(Scope* aScope, MemPool* aPool, GlobalUseDefParams* aParams)
        : fScope(aScope), fPool(aPool), fParams(aParams), fSummaries(aPool), fEmpty(aPool) {}
    ~GlobalUseDefImpl() { clear(); }

    void doit();
    const IdSet<Var*>* set(Fcn* aFcn, int aWhich) const {
        FcnGlobals* g = aFcn ? fSummaries.get(aFcn) : nullptr;
        if (!g)
            return &fEmpty;
        switch (aWhich) {
        case 0:
            return &g->defined;
        case 1:
            return &g->used;
        case 2:
            return &g->alwaysDefined;
        default:
            return &g->firstWritePartial;
        }
    }
    bool hasSummary(Fcn* aFcn) const { return aFcn && fSummaries.containsKey(aFcn); }

    Scope* fScope;
    MemPool* fPool;
    bool fSuccess = true;
    GlobalUseDefParams* fParams;
    bool fComputed = false;

  private:
    void clear() {
        for (FcnGlobals* g : fSummaries.values())
            poolDelete(g);
        fSummaries.removeAll();
    }
    FcnGlobals* summarise(Fcn* aFcn, UseDef& aUseDef);

    IdMap<Fcn*, FcnGlobals*> fSummaries;
    IdSet<Var*> fEmpty;
};

void GlobalUseDefImpl::doit() {
    if (fComputed)
        return;
    CallGraph graph(fScope);
    Array<Const*>* order = graph.topological(fPool);
    // The order lists callers first; callees must be summarised before their callers.
    for (int k = order->size() - 1; k >= 0; --k) {
        Fcn* f = Fcn::cast(order->get(k));
        if (!f || !f->cfg() || (fParams && !fParams->acceptFcn(f)) || fSummaries.containsKey(f))
            continue;
        if (graph.isFcnInCycle(f)) {
            // No summary: its calls count as touching every global, and so do its callers' calls.
            fSuccess = false;
            continue;
        }
        UseDef ud(f, fParams ? Ref<UseDefParams>::unowned(fParams) : Ref<UseDefParams>());
        ud.doit();
        fSummaries.put(f, summarise(f, ud));
    }
    poolDelete(order);
    fComputed = true;
}

namespace {
// Whether a variable node written first is the whole target of its write: an assignment's target
// or a call's output, also through a reshape. Anything else (an element, a field, the dimensions,
// a write through a cast or a cell, an address handed to a callee) writes only part of it.
bool writesWhole(Node* aVarNode) {
    Node* target = aVarNode;
    Node* parent = target->outData();
    while (parent && MatrixReshapeRefExpr::isa(parent) && parent->inData(0) == target) {
        target = parent;
        parent = parent->outData();
    }
    if (!parent)
        return false;
    if ((AssignExpr::isa(parent) || VirtualAssignExpr::isa(parent)) && parent->inData(0) == target)
        return true;
    if (auto* call = MultiOutputCallExpr::cast(parent))
        for (int i = 0; i < call->numOutputs(); ++i)
            if (call->output(i) == target)
                return true;
    return false;
}
} // namespace

GlobalUseDefImpl::FcnGlobals* GlobalUseDefImpl::summarise(Fcn* aFcn, UseDef& aUseDef) {
    auto* g = new (fPool) FcnGlobals(fPool);
    Cfg* cfg = aFcn->cfg();
    Stmt* start = cfg->start();
    Stmt* end = cfg->end();
    // A global whose value on entry can reach the exit is not always defined.
    IdSet<Var*> entryReachesExit(fPool);
    for (UseDef::NodeIterator it = aUseDef.defs(end); it.hasCurrent(); it.advance()) {
        Var* v = it.currentVar();
        if (!aFcn->isNonLocalVar(v))
            continue;
        if (it.current() == start)
            entryReachesExit.put(v);
        else
            g->defined.put(v);
    }
    addDifference(g->defined, entryReachesExit, g->alwaysDefined);
    for (UseDef::NodeIterator it = aUseDef.uses(start); it.hasCurrent(); it.advance())
        if (aFcn->isNonLocalVar(it.currentVar()) && it.current() != end)
            g->used.put(it.currentVar());
    // The first writes after entry: any write of less than the whole variable, or a call whose
    // callee writes part of the global first (or, without a summary, may do so).
    for (UseDef::NodeIterator it = aUseDef.def_def_invs(start); it.hasCurrent(); it.advance()) {
        Var* v = it.currentVar();
        Node* n = it.current();
        if (!aFcn->isNonLocalVar(v))
            continue;
        if (VarExpr::isa(n)) {
            if (!writesWhole(n))
                g->firstWritePartial.put(v);
        } else if (auto* call = AbstractCallExpr::cast(n)) {
            Fcn* callee = ExprTools::calledFcn(call);
            if (!hasSummary(callee)) {
                g->firstWritePartial.put(v);
                continue;
            }
            const IdSet<Var*>* partial = set(callee, 3);
            if (partial->contains(v))
                g->firstWritePartial.put(v);
        }
    }
    return g;
}

// ---- GlobalUseDef

GlobalUseDef::GlobalUseDef(Scope* aScope, GlobalUseDefParams* aParams)
    : fScope(aScope), fPool(aScope->ctx()),
      fImpl(new (fPool.pool()) GlobalUseDefImpl(aScope, fPool.pool(), aParams)) {}

GlobalUseDef::~GlobalUseDef() {
    poolDelete(fImpl);
}

void GlobalUseDef::doit() {
    fImpl->doit();
}

bool GlobalUseDef::success() const {
    return fImpl->fSuccess;
}

Ref<UseDefParams> GlobalUseDef::getParamsRef() {
    return Ref<UseDefParams>::unowned(fImpl->fParams);
}

GlobalUseDef::GlobalsIterator GlobalUseDef::getDefinedGlobals(Fcn* aFcn) const {
    return GlobalsIterator(fImpl->set(aFcn, 0));
}
GlobalUseDef::GlobalsIterator GlobalUseDef::getUsedGlobals(Fcn* aFcn) const {
    return GlobalsIterator(fImpl->set(aFcn, 1));
}
GlobalUseDef::GlobalsIterator GlobalUseDef::getAlwaysDefinedGlobals(Fcn* aFcn) const {
    return GlobalsIterator(fImpl->set(aFcn, 2));
}
GlobalUseDef::GlobalsIterator GlobalUseDef::getGlobalsWhoseFirstWriteIsPartial(Fcn* aFcn) const {
    return GlobalsIterator(fImpl->set(aFcn, 3));
}
bool GlobalUseDef::isAlwaysDefinedGlobal(Fcn* aFcn, Var* aVar) const {
    return fImpl->set(aFcn, 2)->contains(aVar);
}
bool GlobalUseDef::hasSummary(Fcn* aFcn) const {
    return fImpl->hasSummary(aFcn);
}

// ---- GlobalUseDefParams

GlobalUseDefParams::GlobalUseDefParams(CG_Ctx* aCtx, bool aAcceptLocalsAfterGlobal, int aLocalChainsMode,
                                       Mode aLocalMode, Mode aGlobalMode)
    : UseDefParams(UseDefChains | DefUseChains | DefDefInvChains, aGlobalMode, 0, false), fCtx(aCtx),
      fPool(aCtx), fGlobalMode(aGlobalMode),
      fState(new (fPool.pool()) State{fPool.pool(), aAcceptLocalsAfterGlobal, aLocalChainsMode, aLocalMode, this,
                                      nullptr, false}) {}

GlobalUseDefParams::~GlobalUseDefParams() {
    if (fState->summary)
        poolDelete(fState->summary);
    poolDelete(fState);
}

bool GlobalUseDefParams::accept(Var* aVar, Fcn* aFcn) {
    if (!aFcn)
        return true;
    if (fState->done && fState->acceptLocalsAfterGlobal)
        return true;
    return aFcn->isNonLocalVar(aVar);
}

void GlobalUseDefParams::doGlobalUseDef(Scope* aScope) {
    setChainsMode(UseDefChains | DefUseChains | DefDefInvChains);
    setMode(fGlobalMode);
    if (fState->summary) {
        poolDelete(fState->summary);
        fState->summary = nullptr;
    }
    fState->done = false;
    if (aScope) {
        // Reachable from the parameters while it is computed, so each function's calls see the
        // summaries of the callees done before it.
        fState->summary = new (fState->pool) GlobalUseDef(aScope, this);
        fState->summary->doit();
    }
    fState->done = true;
    setChainsMode(fState->localChainsMode);
    setMode(fState->localMode);
}

GlobalUseDef* GlobalUseDefParams::getGlobalUseDef() const {
    return fState->summary;
}

// ---- the engine's global variant

namespace reachinguses {

void GlobalReachingUses::handleCallGlobals(AbstractCallExpr* aCall, unsigned aPos) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (fParams->shouldAnalyzedFcnBeOpaqueToCaller(callee))
        return;
    GlobalUseDef* summary = fParams->getGlobalUseDef();
    // The callee's writes happen before the statement's later operands are read: those reads are
    // reached by the call too (the escape links), its own reads are recorded before them.
    if (summary && summary->hasSummary(callee)) {
        for (auto it = summary->getUsedGlobals(callee); it.hasCurrent(); it.advance())
            record(it.current(), aCall, false, false, true, false, aPos);
        fEscaping = true;
        for (auto it = summary->getDefinedGlobals(callee); it.hasCurrent(); it.advance())
            record(it.current(), aCall, summary->isAlwaysDefinedGlobal(callee, it.current()), true, false, false,
                   aPos);
        fEscaping = false;
        return;
    }
    // Nothing known of the callee: it may read and write any global, and kills none.
    if (!fGlobalVars)
        return;
    for (Var* v : fGlobalVars->elements())
        record(v, aCall, false, false, true, false, aPos);
    fEscaping = true;
    for (Var* v : fGlobalVars->elements())
        record(v, aCall, false, true, false, false, aPos);
    fEscaping = false;
}

} // namespace reachinguses

} // namespace CG
