// The alias analysis of a scope: gathering the assignment constraints between alias types from every
// function, choosing and running a points-to strategy, and the points-to table of the inclusion-based
// run.

#include <array>
#include <unordered_set>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/analysis/aliasanalysis/andersenstrategy.hpp"
#include "krav_xform/analysis/aliasanalysis/pointingtodagstrategy.hpp"
#include "krav_xform/analysis/aliasanalysis/steensgaardstrategy.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/aliasanalysisimpl";

boost::shared_ptr<PointerAnalysisStrategy> makeAndersen() {
    return boost::shared_ptr<PointerAnalysisStrategy>(new AndersenStrategy);
}
boost::shared_ptr<PointerAnalysisStrategy> makeSteensgaard() {
    return boost::shared_ptr<PointerAnalysisStrategy>(new SteensgaardStrategy);
}
boost::shared_ptr<PointerAnalysisStrategy> makePointingToDAG() {
    return boost::shared_ptr<PointerAnalysisStrategy>(new PointingToDAGStrategy);
}

// One maker per kind; a test may put a probe in a slot.
std::array<AliasAnalysisImpl::StrategyFactory, 3>& strategyFactories() {
    static std::array<AliasAnalysisImpl::StrategyFactory, 3> sFactories = {&makeAndersen, &makeSteensgaard,
                                                                           &makePointingToDAG};
    return sFactories;
}

template <class F> void forEachFcn(Scope* aScope, F&& aVisit) {
    forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
        if (Fcn* f = Fcn::cast(aSym))
            aVisit(f);
    });
}

bool walkable(const Cfg* aCfg) {
    return aCfg && !aCfg->isChained() && !aCfg->isClassic();
}
} // namespace

AliasAnalysisImpl::AliasAnalysisImpl(MemPool* aPool, Scope* aScope,
                                     boost::shared_ptr<AliasTypeManager>& aTypeManager)
    : fPool(aPool), fScope(aScope), fTypeManager(aTypeManager) {
    CG_Ctx* ctx = aScope ? aScope->ctx() : nullptr;
    if (ctx)
        fAnalyzedFcns = Ref<AnalyzedFcnsMap>::make(cg_ctx_pool(ctx), ctx, "AliasAnalysis analyzed functions");
}

AliasAnalysisImpl::~AliasAnalysisImpl() {
    compactCfgs();
}

void AliasAnalysisImpl::compactCfgs() {
    forEachFcn(fScope, [](Fcn* aFcn) {
        if (Cfg* cfg = aFcn->cfg())
            cfg->makeCompact();
    });
}

PointsToStrategyKind AliasAnalysisImpl::strategyKindOf(int aAlgorithm) {
    switch (aAlgorithm) {
    case 0:
        return PointsToStrategyKind::Andersen;
    case 1:
    case 3:
        return PointsToStrategyKind::Steensgaard;
    default:
        return PointsToStrategyKind::PointingToDAG;
    }
}

AliasAnalysisImpl::StrategyFactory AliasAnalysisImpl::registerStrategyFactory(PointsToStrategyKind aKind,
                                                                              StrategyFactory aFactory) {
    StrategyFactory& slot = strategyFactories()[static_cast<std::size_t>(aKind)];
    StrategyFactory previous = slot;
    slot = aFactory;
    return previous;
}

void AliasAnalysisImpl::createStrategy(int aAlgorithm) {
    StrategyFactory make = strategyFactories()[static_cast<std::size_t>(strategyKindOf(aAlgorithm))];
    fStrategy = make ? make() : boost::shared_ptr<PointerAnalysisStrategy>();
}

void AliasAnalysisImpl::runStrategy(bool aDump, const std::string& aPrefix) {
    fStrategy->run(*this);
    if (aDump)
        fStrategy->dumpDot(aPrefix);
}

bool AliasAnalysisImpl::doit(const boost::shared_ptr<PointerAnalysisStrategy>& aStrategy, bool aDump,
                             std::string aPrefix) {
    fMode = 1;
    if (!gatherConstraints(2) || !aStrategy)
        return false;
    fStrategy = aStrategy;
    runStrategy(aDump, aPrefix);
    return true;
}

bool AliasAnalysisImpl::doit(int aMode, int aAlgorithm, bool aDump, std::string aPrefix) {
    fMode = aMode;
    if (!gatherConstraints(aAlgorithm))
        return false;
    createStrategy(aAlgorithm);
    // A kind that is not linked in leaves nothing to answer with.
    if (!fStrategy)
        return false;
    runStrategy(aDump, aPrefix);
    return true;
}

bool AliasAnalysisImpl::areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const {
    return !fStrategy || fStrategy->areAliases(aType1, aType2);
}

bool AliasAnalysisImpl::isPointingTo(const AliasTypePtr& aFrom, const AliasTypePtr& aTo) const {
    return !fStrategy || fStrategy->isPointingTo(aFrom, aTo);
}

bool AliasAnalysisImpl::hasAlias(const AliasTypePtr& aType) const {
    return !fStrategy || fStrategy->hasAlias(aType);
}

// ---- gathering

bool AliasAnalysisImpl::isPointerElementType(const Type* aType) {
    return cg_alias_type_is_pointer_valued(aType);
}

bool AliasAnalysisImpl::isPointerVar(const Var* aVar) {
    return aVar && cg_alias_type_is_pointer_valued(aVar->type());
}

bool AliasAnalysisImpl::isPointerRelationshipPossible(const Expr* aExpr) {
    const PointerType* address = aExpr ? PointerType::cast(aExpr->type()) : nullptr;
    const Type* target = address ? address->base() : nullptr;
    if (!target)
        return false;
    if (PointerType::isa(target) || UntypedType::isa(target) || UnknownType::isa(target))
        return true;
    const MatrixType* matrix = MatrixType::cast(target);
    return matrix && PointerType::isa(matrix->base());
}

void AliasAnalysisImpl::addConstraint(const AliasTypePtr& aLeft, const AliasTypePtr& aRight) {
    const AliasTypePtr base = aLeft->getBase();
    if (base->isShared() || base->isBottom())
        return;
    fConstraints[aLeft].insert(aRight);
}

AliasTypePtr AliasAnalysisImpl::gatherType(Expr* aExpr, bool* aTooDeep) {
    return fTypeManager->getAliasType(aExpr, fUnknownKinds, aTooDeep);
}

bool AliasAnalysisImpl::gatherConstraints(int aAlgorithm) {
    if (aAlgorithm != 2)
        forEachSymbolInScopeTree(fScope, [&](Symbol* aSym) {
            Var* v = Var::cast(aSym);
            if (v && isPointerVar(v))
                addConstraint(fTypeManager->getAliasType(v), AliasTypeManager::getBottom());
        });
    bool ok = true;
    forEachFcn(fScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!ok || !cfg)
            return;
        if (cfg->isChained() || cfg->isClassic() || !gatherAssignConstraints(aFcn) ||
            !gatherCallConstraints(aFcn)) {
            ok = false;
            return;
        }
        if (fAnalyzedFcns)
            fAnalyzedFcns->set(aFcn, cfg->modCount());
    });
    if (!ok)
        return false;
    if (fMode == 0)
        connectUnknowns();
    return true;
}

bool AliasAnalysisImpl::gatherAssignConstraints(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg()) {
        client_assertion_failed(kPath, __LINE__, "aFcn->cfg() != 0");
        return true;
    }
    for (OrderedCfgNodeIterator<AssignExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance()) {
        AssignExpr* assign = it.current();
        Expr* lhs = Expr::cast(assign->inData(0));
        Expr* rhs = Expr::cast(assign->inData(1));
        if (!isPointerRelationshipPossible(lhs))
            continue;
        bool tooDeep = false;
        AliasTypePtr left = gatherType(lhs, &tooDeep);
        // A store through a location that is itself loaded through a pointer cannot be followed; one
        // through more loads still is such a store, though its type falls back to a catch-all.
        if (tooDeep || left->getDerefLevel() >= 2)
            return false;
        addConstraint(left, gatherType(rhs));
    }
    return true;
}

bool AliasAnalysisImpl::gatherCallConstraints(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg()) {
        client_assertion_failed(kPath, __LINE__, "aFcn->cfg() != 0");
        return true;
    }
    for (OrderedCfgNodeIterator<AbstractCallExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance()) {
        AbstractCallExpr* call = it.current();
        Fcn* callee = ExprTools::calledFcn(call);
        if (!callee || callee->numInputs() != call->numInputs())
            continue;
        for (int i = 0; i < call->numInputs(); ++i) {
            Var* formal = callee->inputVar(i);
            if (!formal) {
                client_assertion_failed(kPath, __LINE__, "lhsVar != 0");
                continue;
            }
            if (isPointerVar(formal))
                addConstraint(fTypeManager->getAliasType(formal), gatherType(call->input(i)));
        }
        MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(call);
        if (!multi)
            continue;
        if (callee->numOutputs() != multi->numOutputs()) {
            client_assertion_failed(kPath, __LINE__,
                                    "calleeFcn->numOutputs() == multiOutputCallExpr->numOutputs()");
            continue;
        }
        for (int j = 0; j < multi->numOutputs(); ++j) {
            Expr* lhs = multi->output(j);
            bool tooDeep = false;
            AliasTypePtr left = gatherType(lhs, &tooDeep);
            if (!isPointerVar(callee->outputVar(j)))
                continue;
            if (tooDeep || left->getDerefLevel() >= 2)
                return false;
            if (!isPointerRelationshipPossible(lhs))
                client_assertion_failed(kPath, __LINE__, "isPointerRelationshipPossible(lhsExpr)");
            fUnknownKinds.insert(AliasType::Unknown::FunctionReturn);
            addConstraint(left, AliasTypeManager::getUnknown(AliasType::Unknown::FunctionReturn));
        }
    }
    return true;
}

void AliasAnalysisImpl::connectUnknowns() {
    if (fUnknownKinds.empty())
        return;
    std::vector<AliasTypePtr> toGlobals;
    for (const auto& [left, rights] : fConstraints)
        for (const AliasTypePtr& right : rights) {
            const AliasTypePtr base = right->getBase();
            if (right->getDerefLevel() == 0 && base->isGlobal() && !base->isShared() && !base->isBottom()) {
                toGlobals.push_back(left);
                break;
            }
        }
    for (const AliasTypePtr& left : toGlobals)
        for (AliasType::Unknown kind :
             {AliasType::Unknown::General, AliasType::Unknown::FunctionReturn, AliasType::Unknown::Struct})
            if (fUnknownKinds.count(kind))
                addConstraint(left, AliasTypeManager::getUnknown(kind));
}

void AliasAnalysisImpl::collectVars(Fcn* aFcn, std::set<Var*>& aAll, std::set<Var*>& aPointers) const {
    for (OrderedCfgNodeIterator<VarExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance()) {
        Var* v = it.current()->var();
        if (!v)
            continue;
        aAll.insert(v);
        if (isPointerVar(v))
            aPointers.insert(v);
    }
}

void AliasAnalysisImpl::collectCalleePointerInputs(Fcn* aFcn, std::set<Var*>& aPointers) const {
    for (OrderedCfgNodeIterator<AbstractCallExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance()) {
        Fcn* callee = ExprTools::calledFcn(it.current());
        if (!callee || callee->numInputs() != it.current()->numInputs())
            continue;
        for (int i = 0; i < callee->numInputs(); ++i)
            if (Var* formal = callee->inputVar(i); formal && isPointerVar(formal))
                aPointers.insert(formal);
    }
}

void AliasAnalysisImpl::computePointsTo() {
    if (!fStrategy)
        return;
    forEachFcn(fScope, [&](Fcn* aFcn) {
        if (!walkable(aFcn->cfg()))
            return;
        std::set<Var*> all;
        std::set<Var*> pointers;
        collectVars(aFcn, all, pointers);
        collectCalleePointerInputs(aFcn, pointers);
        // Asked by pointee rather than by every pair: the same entries, in time of the answer's size.
        std::unordered_set<const AliasType*> candidates;
        for (Var* v : all)
            candidates.insert(fTypeManager->getAliasType(v).get());
        std::vector<AliasTypePtr> pointees;
        for (Var* p : pointers) {
            const AliasTypePtr pt = fTypeManager->getAliasType(p);
            pointees.clear();
            fStrategy->collectPointees(pt, pointees);
            for (const AliasTypePtr& vt : pointees)
                if (vt != pt && candidates.count(vt.get()))
                    fPointsTo[pt].insert(vt);
        }
    });
}

} // namespace CG
