// The context's alias analysis manager (see aliasanalysismanager.hpp).

#include "krav_xform/analysis/aliasanalysis/aliasanalysismanager.hpp"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/aliasanalysismanager";

bool walkable(const Cfg* aCfg) {
    return aCfg && !aCfg->isChained() && !aCfg->isClassic();
}

// The functions of the scope tree, as the analysis gathers them.
template <class F> void forEachCoreFcn(Scope* aScope, F&& aVisit) {
    forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
        if (Fcn* f = Fcn::cast(aSym); f && walkable(f->cfg()))
            aVisit(f);
    });
}

bool holdsPointer(const Type* aType, int aDepth = 0) {
    if (!aType || aDepth > 64)
        return false;
    if (PointerType::isa(aType))
        return true;
    if (const MatrixType* m = MatrixType::cast(aType))
        return holdsPointer(m->base(), aDepth + 1);
    if (const AggregateType* a = AggregateType::cast(aType)) {
        for (int i = 0; i < a->numFields(); ++i)
            if (holdsPointer(a->fieldType(i), aDepth + 1))
                return true;
    }
    return false;
}
} // namespace

AliasAnalysisManager* AliasAnalysisManager::createAliasAnalysisManager(CG_Ctx* aCtx) {
    if (aCtx->aliasAnalysisManager() != nullptr) {
        client_assertion_failed(kPath, 30, "aCtx->aliasAnalysisManager() == nullptr");
        return aCtx->aliasAnalysisManager();
    }
    auto* manager = new (aCtx->pool0()) AliasAnalysisManager(aCtx);
    aCtx->setAliasAnalysisManager(manager);
    manager->recompute(aCtx->globalScope());
    return manager;
}

void AliasAnalysisManager::destroyAliasAnalysisManager(CG_Ctx* aCtx) {
    AliasAnalysisManager* manager = aCtx ? aCtx->aliasAnalysisManager() : nullptr;
    if (!manager)
        return;
    aCtx->setAliasAnalysisManager(nullptr);
    poolDelete(manager);
}

AliasAnalysisManager::AliasAnalysisManager(CG_Ctx* aCtx)
    : fCtx(aCtx), fStrategy(new PointingToDAGStrategy), fAliasTypeManager(new AliasTypeManager(1, 0)),
      fMadeSafe(Ref<LiveObjMap<Var*, unsigned long long>>::make(aCtx->pool0(), aCtx, "AliasAnalysisManager safe")) {
}

AliasAnalysisManager::~AliasAnalysisManager() {
    fAliasTypeManager.reset();
    fStrategy.reset();
    fAnalyzedFcns = Ref<AnalyzedFcnsMap>();
}

std::uint64_t AliasAnalysisManager::editStamp() const {
    return fCtx->graphEdits() + fCtx->sharedEdits();
}

void AliasAnalysisManager::update(Scope* aScope) {
    if (isResultValidForScope(aScope))
        return;
    recompute(aScope);
}

bool AliasAnalysisManager::isResultValidForScope(Scope* aScope) {
    if (!fHasResult)
        return editStamp() == fFailedStamp;
    bool valid = true;
    forEachCoreFcn(aScope, [&](Fcn* aFcn) {
        if (!valid)
            return;
        const unsigned long long* count = fAnalyzedFcns ? fAnalyzedFcns->lookupValue(aFcn) : nullptr;
        valid = count && *count == aFcn->cfg()->modCount();
    });
    return valid;
}

void AliasAnalysisManager::recompute(Scope* aScope) {
    // Types handed out before live on with their holders; the DAG was keyed on them and no query can
    // reach it through the new ones, so it goes too (or it would grow with every run).
    fAliasTypeManager->clear();
    fStrategy->getDAG().clear();
    ++fComputations;
    Ref<AnalyzedFcnsMap> analyzed;
    bool ok = false;
    {
        AliasAnalysis analysis(aScope, fAliasTypeManager);
        ok = analysis.doit(fStrategy, AliasAnalysis::NoDebugInfo, "");
        analyzed = analysis.getAnalyzedFcns();
    } // compacts the graphs
    if (!ok) {
        // Nothing to write flags from, and the counts of the functions gathered before the failure
        // must not make the result look valid.
        fHasResult = false;
        withdrawAliasSafeFlags();
        fStrategy->getDAG().clear();
        fFailedStamp = editStamp();
        return;
    }
    if (!fAnalyzedFcns)
        fAnalyzedFcns = Ref<AnalyzedFcnsMap>::make(fCtx->pool0(), fCtx, "AliasAnalysisManager analyzed functions");
    fHasResult = true;
    if (analyzed)
        for (auto it = analyzed->iterator(); it.hasCurrent(); it.advance())
            fAnalyzedFcns->set(it.currentKey(), it.currentValue());
    updateAliasSafeFlags(aScope);
    // The compaction and the flags are this run's own edits: the result holds for the counts they left.
    if (analyzed)
        for (auto it = analyzed->iterator(); it.hasCurrent(); it.advance())
            if (Cfg* cfg = it.currentKey()->cfg())
                fAnalyzedFcns->set(it.currentKey(), cfg->modCount());
}

void AliasAnalysisManager::withdrawAliasSafeFlags() {
    for (auto it = fMadeSafe->iterator(); it.hasCurrent(); it.advance())
        it.currentKey()->setAliasSafe(false);
    fMadeSafe = Ref<LiveObjMap<Var*, unsigned long long>>::make(fCtx->pool0(), fCtx, "AliasAnalysisManager safe");
}

void AliasAnalysisManager::updateAliasSafeFlags(Scope* aScope) {
    Ref<ModRefInfo> modRef = getModRefInfo(aScope, fCtx->pool0());
    AliasType::UnknownSet discarded;
    // An output a caller binds to its own variable is written in place: a pointer the callee holds to
    // that variable shares memory with the output. The callee sees the destinations among its types.
    std::unordered_map<Fcn*, AliasTypeSet> destinations;
    auto addDestination = [&](Fcn* aCallee, Expr* aDest) {
        if (!aDest)
            return;
        AliasTypePtr t = fAliasTypeManager->getAliasType(aDest, discarded);
        AliasTypeSet& into = destinations[aCallee];
        if (t->getDerefLevel() == 0)
            into.insert(t);
        else
            for (const AliasTypePtr& p : fStrategy->getPointees(t->getBase()))
                into.insert(p);
    };
    forEachCoreFcn(aScope, [&](Fcn* aFcn) {
        if (!fAnalyzedFcns->contains(aFcn))
            return;
        for (OrderedCfgNodeIterator<AbstractCallExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance()) {
            AbstractCallExpr* call = it.current();
            Fcn* callee = ExprTools::calledFcn(call);
            if (!callee || callee->numOutputs() == 0)
                continue;
            if (MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(call)) {
                for (int j = 0; j < multi->numOutputs(); ++j)
                    addDestination(callee, multi->output(j));
            } else if (AssignExpr* assign = AssignExpr::cast(call->outData()); assign && call->outDataDstIndex() == 1) {
                addDestination(callee, Expr::cast(assign->inData(0)));
            }
        }
    });

    std::unordered_set<Var*> seen;
    forEachCoreFcn(aScope, [&](Fcn* aFcn) {
        if (!fAnalyzedFcns->contains(aFcn))
            return;
        AliasTypeSet types;
        Ref<FunctionModRefInfo> info = modRef->lookup(aFcn);
        Ref<GlobalVarSet> globals = info->getGlobals();
        for (OrderedCfgNodeIterator<VarExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance()) {
            VarExpr* ve = it.current();
            Var* v = ve->var();
            if (!v)
                continue;
            types.insert(fAliasTypeManager->getAliasType(v));
            if (v->isAliasFlagSet()) {
                v->setAliasSafe(false);
            } else if (seen.insert(v).second && !v->isGlobal() && !v->isAliasSafe()) {
                v->setAliasSafe(true);
                fMadeSafe->set(v, 1);
            }
            if (isAddressTakenVarArgumentForUnAnalyzedFcn(ve))
                v->setAliasSafe(false);
        }
        auto dest = destinations.find(aFcn);
        if (dest != destinations.end())
            types.insert(dest->second.begin(), dest->second.end());
        fStrategy->markAliasUnsafePointers(types, globals.get());
    });
}

bool AliasAnalysisManager::isAddressTakenVarArgumentForUnAnalyzedFcn(VarExpr* aVarExpr) {
    Node* n = aVarExpr;
    AbstractCallExpr* call = nullptr;
    while (n && n->outData()) {
        Node* consumer = n->outData();
        if ((call = AbstractCallExpr::cast(consumer)))
            break;
        n = consumer;
    }
    if (!call)
        return false;
    if (!holdsPointer(n->type()))
        return false;
    Fcn* callee = ExprTools::calledFcn(call);
    // A call through a pointer may reach any function, which may keep the address.
    if (!callee)
        return true;
    if (fAnalyzedFcns->contains(callee))
        return false;
    return callee->hasStoreAddr();
}

void AliasAnalysisManager::dumpDot(std::string aPrefix) {
    fStrategy->dumpDot(aPrefix);
}

} // namespace CG
